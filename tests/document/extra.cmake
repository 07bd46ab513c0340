# The window of drawn controls the screenshot script photographs (tools/screenshot-controls.sh).
if(TARGET qn_document)
  add_executable(controls_showcase ${CMAKE_CURRENT_SOURCE_DIR}/document/controls_showcase.cpp)
  target_link_libraries(controls_showcase PRIVATE qn_document)
endif()
