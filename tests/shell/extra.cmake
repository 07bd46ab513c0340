# The integration tests start the real program: build it first and tell the tests where it, the updater it
# carries (the stripped copy beside it, shell/CMakeLists.txt) and the demo shop are.
if(TARGET test_shell AND TARGET Quillon)
  add_dependencies(test_shell Quillon)
  target_compile_definitions(test_shell PRIVATE QN_QUILLON_EXE="$<TARGET_FILE:Quillon>"
                                                QN_UPDATER_EXE="$<TARGET_FILE_DIR:Quillon>/Quillon_Update"
                                                QN_SOURCE_DIR_BUILT_IN="${CMAKE_SOURCE_DIR}")
endif()
# The upload runs open a real design, which the demo shop's content tool writes.
if(TARGET test_shell AND TARGET demo_shop_content)
  add_dependencies(test_shell demo_shop_content)
  target_compile_definitions(test_shell PRIVATE QN_DEMO_CONTENT_EXE="$<TARGET_FILE:demo_shop_content>")
endif()
# The main window under Xvfb with openbox; its pictures after maximise and restore stay in the build folder.
if(TARGET test_shell)
  add_test(NAME shell_window_manager
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/wm_check.sh $<TARGET_FILE:test_shell> ${CMAKE_BINARY_DIR})
  set_tests_properties(shell_window_manager PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 120 RUN_SERIAL TRUE
                       LABELS "shell;screen")
endif()
# The main road end to end with the real program under Xvfb against the demo shop (tools/main-road.sh);
# the picture of the editor with the opened design stays in the build folder as quillon-editor.png.
# It answers the program's file dialogs through the environment, which only a QN_TEST_SEAMS build reads.
if(TARGET Quillon AND TARGET demo_shop_content AND QN_TEST_SEAMS)
  add_test(NAME main_road COMMAND bash ${CMAKE_SOURCE_DIR}/tools/main-road.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(main_road PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 300 RUN_SERIAL TRUE
                       LABELS "shell;screen")
endif()
# The window through a design download and an order upload over a slow line, with the real program under
# Xvfb with openbox against the demo shop behind a throttling proxy (tools/live-window.sh): repaints, the bar,
# the close question within a second, No going on and Yes stopping. About a minute.
if(TARGET Quillon AND TARGET demo_shop_content)
  add_test(NAME live_window COMMAND bash ${CMAKE_SOURCE_DIR}/tools/live-window.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(live_window PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 300 RUN_SERIAL TRUE
                       LABELS "shell;screen")
endif()
