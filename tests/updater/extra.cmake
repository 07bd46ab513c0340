# The updater's tests. test_updater holds the units, run in this process; test_updater_run starts the real
# programs (Quillon, Quillon_Update, the demo shop). The updater ends every "Quillon" it sees, as it must, so
# the tests that run it are in qn_own_namespace_tests_updater (tests/CMakeLists.txt): each runs in a process
# namespace of its own and can run beside the others.
file(GLOB updater_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/updater/test_*.cpp)
add_executable(test_updater ${updater_tests})
target_link_libraries(test_updater PRIVATE qn_updater qn_test_main)
target_include_directories(test_updater PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/updater)
target_compile_definitions(test_updater PRIVATE QN_CMAKE_COMMAND="${CMAKE_COMMAND}"
                           QN_SWITCH_REPRO_DIR="${CMAKE_CURRENT_SOURCE_DIR}/updater/corpus/repro"
                           QN_UPDATER_EXE="$<TARGET_FILE:Quillon_Update>")
add_dependencies(test_updater Quillon_Update)
qn_discover_tests(test_updater updater "${qn_slow_tests_updater}")

if(TARGET Quillon)
  add_executable(test_updater_run ${CMAKE_CURRENT_SOURCE_DIR}/updater/run_Update_Round_Trip.cpp)
  target_link_libraries(test_updater_run PRIVATE qn_updater qn_test_main)
  target_include_directories(test_updater_run PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/updater)
  # The updater of the round trip is the one Quillon carries, the stripped copy beside it
  # (shell/CMakeLists.txt): the one it writes into its folder and the one a package of a new build holds.
  add_dependencies(test_updater_run Quillon)
  target_compile_definitions(test_updater_run PRIVATE QN_QUILLON_EXE="$<TARGET_FILE:Quillon>"
                             QN_UPDATER_EXE="$<TARGET_FILE_DIR:Quillon>/Quillon_Update")
  qn_discover_tests(test_updater_run updater "*")
endif()

# The crash tests of the folder switch: a real unpack in a helper process, killed at chosen steps, and the
# updater and Quillon started again over what it left.
if(TARGET Quillon)
  add_executable(update_unpack_helper ${CMAKE_CURRENT_SOURCE_DIR}/updater/update_unpack_helper.cpp)
  target_link_libraries(update_unpack_helper PRIVATE qn_updater)
  add_executable(test_updater_crash ${CMAKE_CURRENT_SOURCE_DIR}/updater/crash_Update_Switch.cpp)
  target_link_libraries(test_updater_crash PRIVATE qn_updater qn_test_main)
  target_include_directories(test_updater_crash PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/updater)
  add_dependencies(test_updater_crash update_unpack_helper Quillon Quillon_Update)
  target_compile_definitions(test_updater_crash PRIVATE QN_UNPACK_HELPER="$<TARGET_FILE:update_unpack_helper>"
                             QN_UPDATER_EXE="$<TARGET_FILE:Quillon_Update>" QN_QUILLON_EXE="$<TARGET_FILE:Quillon>")
  qn_discover_tests(test_updater_crash updater "*")
endif()

# The folder switch's recovery over the planted journals of corpus/repro again under AddressSanitizer and
# UndefinedBehaviorSanitizer: the unit needs only the standard library and one header of the platform layer,
# so it is compiled alone.
if(QN_SANITIZE)
  set(qn_switch_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_executable(test_updater_switch_sanitized ${CMAKE_SOURCE_DIR}/updater/Update_Switch.cpp
                                               ${CMAKE_CURRENT_SOURCE_DIR}/updater/test_Update_Switch.cpp)
  target_include_directories(test_updater_switch_sanitized PRIVATE ${CMAKE_SOURCE_DIR}/updater
                                                             ${CMAKE_SOURCE_DIR}/platform)
  target_compile_options(test_updater_switch_sanitized PRIVATE ${qn_switch_san_flags})
  target_link_options(test_updater_switch_sanitized PRIVATE ${qn_switch_san_flags})
  target_link_libraries(test_updater_switch_sanitized PRIVATE GTest::gtest_main)
  target_compile_definitions(test_updater_switch_sanitized
                             PRIVATE QN_SWITCH_REPRO_DIR="${CMAKE_CURRENT_SOURCE_DIR}/updater/corpus/repro")
  add_test(NAME updater_switch_sanitized COMMAND test_updater_switch_sanitized)
  set_tests_properties(updater_switch_sanitized PROPERTIES
                       ENVIRONMENT "${QN_TEST_ENV};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                       TIMEOUT 120 LABELS "updater;sanitizer")
endif()
