# The integration tests start the real program: build it first and tell the tests where it and the
# demo shop are.
if(TARGET test_shell AND TARGET Quillon)
  add_dependencies(test_shell Quillon)
  target_compile_definitions(test_shell PRIVATE QN_QUILLON_EXE="$<TARGET_FILE:Quillon>"
                                                QN_SOURCE_DIR_BUILT_IN="${CMAKE_SOURCE_DIR}")
endif()
