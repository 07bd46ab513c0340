# The browser's screenshot program (tools/screenshot-browser.sh) and, with QN_SANITIZE, the cache-file tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, over the sanitized print engine copy.
add_executable(browser_gallery ${CMAKE_CURRENT_SOURCE_DIR}/browser/gallery/browser_gallery.cpp)
target_link_libraries(browser_gallery PRIVATE qn_browser)

# The cache records hold the print engine's photo record, whose long names live in the print engine.
if(QN_SANITIZE AND TARGET qn_printengine_san)
  add_executable(test_browser_cache_sanitized ${CMAKE_SOURCE_DIR}/browser/VCL_CacheDB.cpp
                                              ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_CacheDB.cpp)
  target_include_directories(test_browser_cache_sanitized PRIVATE ${CMAKE_SOURCE_DIR}/browser)
  target_link_libraries(test_browser_cache_sanitized PRIVATE qn_printengine_san qn_test_main)
  add_test(NAME browser_cache_sanitized COMMAND test_browser_cache_sanitized)
  set_tests_properties(browser_cache_sanitized PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 300
                       LABELS sanitizer)
endif()

# The trim dialog's screenshot program (tools/screenshot-trim.sh).
add_executable(trim_shot ${CMAKE_CURRENT_SOURCE_DIR}/browser/trim_shot/trim_shot.cpp)
target_link_libraries(trim_shot PRIVATE qn_browser)

# The photo browser's removal of photos under UndefinedBehaviorSanitizer and AddressSanitizer: the browser's
# sources compiled again over the sanitized print engine, and the tests that take photos out of the table.
if(QN_SANITIZE AND TARGET qn_printengine_san)
  file(GLOB qn_browser_san_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/browser/*.cpp ${CMAKE_SOURCE_DIR}/browser/*.h
       ${CMAKE_SOURCE_DIR}/browser/*.qrc)
  add_library(qn_browser_san STATIC ${qn_browser_san_srcs})
  target_include_directories(qn_browser_san PUBLIC ${CMAKE_SOURCE_DIR}/browser)
  target_link_libraries(qn_browser_san PUBLIC qn_printengine_san Qt6::PrintSupport)
  add_executable(test_browser_removal_sanitized ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_Photo_Browser.cpp
                                                ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_Photo_Browser_Items.cpp)
  target_include_directories(test_browser_removal_sanitized PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/browser)
  target_link_libraries(test_browser_removal_sanitized PRIVATE qn_browser_san qn_test_main)
  set(qn_browser_san_env ${QN_TEST_ENV}
      "ASAN_OPTIONS=detect_leaks=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  add_test(NAME browser_removal_sanitized COMMAND test_browser_removal_sanitized
           --gtest_filter=PhotoBrowser.SelectionOperations:PhotoItems.DeletionAsksAndMovesToTheTrash)
  set_tests_properties(browser_removal_sanitized PROPERTIES ENVIRONMENT "${qn_browser_san_env}" TIMEOUT 300
                       LABELS sanitizer)
endif()
