# The screenshot program of the canvas (scripts/canvas-screenshot.sh runs it under Xvfb).
add_executable(canvas_screenshot ${CMAKE_CURRENT_SOURCE_DIR}/editor/canvas_screenshot.cpp)
target_link_libraries(canvas_screenshot PRIVATE qn_editor)
target_include_directories(canvas_screenshot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/editor)
# The screenshot program of the editor's small windows (scripts/dialog-screenshots.sh runs it under Xvfb).
add_executable(dialog_screenshots ${CMAKE_CURRENT_SOURCE_DIR}/editor/dialog_screenshots.cpp)
target_link_libraries(dialog_screenshots PRIVATE qn_editor Qt6::Test)
