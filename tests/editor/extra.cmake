# The screenshot program of the canvas (scripts/canvas-screenshot.sh runs it under Xvfb).
add_executable(canvas_screenshot ${CMAKE_CURRENT_SOURCE_DIR}/editor/canvas_screenshot.cpp)
target_link_libraries(canvas_screenshot PRIVATE qn_editor)
target_include_directories(canvas_screenshot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/editor)
# The demo shop's designs and resources, made by our own writer (tools/demo-shop/make_content.cpp).
add_executable(demo_shop_content ${CMAKE_SOURCE_DIR}/tools/demo-shop/make_content.cpp)
target_link_libraries(demo_shop_content PRIVATE qn_editor)
# The background-removal tool's stand-in that the demo shop's remover package carries.
add_executable(rmbg_standin ${CMAKE_SOURCE_DIR}/tools/demo-shop/rmbg_standin.cpp)
target_link_libraries(rmbg_standin PRIVATE Qt6::Gui)
add_dependencies(demo_shop_content rmbg_standin)
if(TARGET test_editor)
  add_dependencies(test_editor demo_shop_content)
endif()

# The screenshot program of the editor's small windows (scripts/dialog-screenshots.sh runs it under Xvfb).
add_executable(dialog_screenshots ${CMAKE_CURRENT_SOURCE_DIR}/editor/dialog_screenshots.cpp
                                  ${CMAKE_CURRENT_SOURCE_DIR}/editor/dialog_screenshots_ai.cpp)
target_link_libraries(dialog_screenshots PRIVATE qn_editor Qt6::Test)

# The screenshot program of the whole editor (scripts/editor-screenshot.sh runs it under Xvfb).
add_executable(editor_screenshot ${CMAKE_CURRENT_SOURCE_DIR}/editor/editor_screenshot.cpp)
target_link_libraries(editor_screenshot PRIVATE qn_editor Qt6::Test)
target_include_directories(editor_screenshot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/editor)

# A palette drag with the real pointer under Xvfb with openbox (the same runner as the main window's).
if(TARGET test_editor)
  add_test(NAME editor_drops_x11
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/wm_check.sh $<TARGET_FILE:test_editor> ${CMAKE_BINARY_DIR}
                   DropsX11.*)
  set_tests_properties(editor_drops_x11 PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 120 RUN_SERIAL TRUE
                       LABELS "editor;screen")
endif()

# The background-removal dialog after a failed install, with the real pointer under Xvfb with openbox.
if(TARGET test_editor)
  add_test(NAME editor_removebg_x11
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/wm_check.sh $<TARGET_FILE:test_editor> ${CMAKE_BINARY_DIR}
                   RemoveBGX11.*)
  set_tests_properties(editor_removebg_x11 PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 180 RUN_SERIAL TRUE
                       LABELS "editor;screen")
endif()
