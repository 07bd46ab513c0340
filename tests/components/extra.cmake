# The control gallery: one window holding the drawn controls in a few states, saved as a screenshot by
# tools/screenshot-inputs.sh (under Xvfb).
add_executable(control_gallery ${CMAKE_CURRENT_SOURCE_DIR}/components/gallery/control_gallery.cpp)
target_link_libraries(control_gallery PRIVATE qn_components)
