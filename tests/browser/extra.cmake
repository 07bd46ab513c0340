# The browser's screenshot program (tools/screenshot-browser.sh) and, with QN_SANITIZE, the cache-file tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, over the sanitized foundation copy.
add_executable(browser_gallery ${CMAKE_CURRENT_SOURCE_DIR}/browser/gallery/browser_gallery.cpp)
target_link_libraries(browser_gallery PRIVATE qn_browser)

if(QN_SANITIZE AND TARGET qn_foundation_san)
  add_executable(test_browser_cache_sanitized ${CMAKE_SOURCE_DIR}/browser/VCL_CacheDB.cpp
                                              ${CMAKE_SOURCE_DIR}/printengine/VCL_DSP_Effect_LongNames.cpp
                                              ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_CacheDB.cpp)
  target_include_directories(test_browser_cache_sanitized PRIVATE ${CMAKE_SOURCE_DIR}/browser
                                                                  ${CMAKE_SOURCE_DIR}/printengine)
  target_link_libraries(test_browser_cache_sanitized PRIVATE qn_foundation_san qn_test_main)
  add_test(NAME browser_cache_sanitized COMMAND test_browser_cache_sanitized)
  set_tests_properties(browser_cache_sanitized PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 300
                       LABELS sanitizer)
endif()

# The trim dialog's screenshot program (tools/screenshot-trim.sh).
add_executable(trim_shot ${CMAKE_CURRENT_SOURCE_DIR}/browser/trim_shot/trim_shot.cpp)
target_link_libraries(trim_shot PRIVATE qn_browser)
