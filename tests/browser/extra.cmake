# The browser's screenshot program (tools/screenshot-browser.sh) and, with QN_SANITIZE, the cache-file tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, over the sanitized print engine copy.
add_executable(browser_gallery ${CMAKE_CURRENT_SOURCE_DIR}/browser/gallery/browser_gallery.cpp)
target_link_libraries(browser_gallery PRIVATE qn_browser)

# The cache records hold the print engine's photo record, whose long names live in the print engine.
if(QN_SANITIZE AND TARGET qn_printengine_san)
  add_executable(test_browser_cache_sanitized ${CMAKE_SOURCE_DIR}/browser/VCL_CacheDB.cpp
                                              ${CMAKE_SOURCE_DIR}/printengine/VCL_DSP_Effect_LongNames.cpp
                                              ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_CacheDB.cpp)
  target_include_directories(test_browser_cache_sanitized PRIVATE ${CMAKE_SOURCE_DIR}/browser)
  target_link_libraries(test_browser_cache_sanitized PRIVATE qn_printengine_san qn_test_main)
  add_test(NAME browser_cache_sanitized COMMAND test_browser_cache_sanitized)
  set_tests_properties(browser_cache_sanitized PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 300
                       LABELS "browser;sanitizer")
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
                                                ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_Photo_Browser_Items.cpp
                                                ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_Photo_Browser_Input.cpp)
  target_include_directories(test_browser_removal_sanitized PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/browser)
  target_link_libraries(test_browser_removal_sanitized PRIVATE qn_browser_san qn_test_main)
  set(qn_browser_san_env ${QN_TEST_ENV}
      "ASAN_OPTIONS=detect_leaks=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  add_test(NAME browser_removal_sanitized COMMAND test_browser_removal_sanitized
           --gtest_filter=PhotoBrowser.SelectionOperations:PhotoItems.DeletionAsksAndMovesToTheTrash:PhotoItems.DeletionTheTrashRefusesSaysWhy:PhotoKeys.GuardsHoldBackTheEditingAndDeletingKeys)
  set_tests_properties(browser_removal_sanitized PROPERTIES ENVIRONMENT "${qn_browser_san_env}" TIMEOUT 300
                       LABELS "browser;sanitizer")
endif()

# The photo browser's worker pools and the codec they call, under ThreadSanitizer: the units a worker thread
# reaches (the JPEG codec, colour management, the retouch tables and engine, the resampler, the other
# pictures' loaders and sizes with the file-kind detection, the HEIF unit, the print engine and the browser)
# and the document model's start-up worker (the model's records and the shell's starter) compiled again
# with the sanitizer, linked before the ordinary libraries so that their copies replace the plain objects,
# and the codec, browser and model tests run over them. Everything else stays plain, so the build adds only
# these units. Files built with target_clones must not be instrumented. The model's start writes its two
# documents under the sanitizer's books: the run peaks at about 1.7 GB while it does, for some seconds.
if(QN_SANITIZE)
  set(qn_tsan_flags -fsanitize=thread -fno-omit-frame-pointer)
  set(qn_tsan_srcs
      ${CMAKE_SOURCE_DIR}/foundation/VCL_JpegTurbo.cpp ${CMAKE_SOURCE_DIR}/foundation/VCL_JpegTurbo_Info.cpp
      ${CMAKE_SOURCE_DIR}/foundation/VCL_JpegTurbo_Exif.cpp ${CMAKE_SOURCE_DIR}/foundation/VCL_JpegTurbo_Transform.cpp
      ${CMAKE_SOURCE_DIR}/foundation/_xGraphics_CMS.cpp ${CMAKE_SOURCE_DIR}/foundation/VCL_DSP_Effect_Retouch.cpp
      ${CMAKE_SOURCE_DIR}/foundation/_xGraphics_Effects.cpp ${CMAKE_SOURCE_DIR}/foundation/_xGraphics_Resample.cpp
      ${CMAKE_SOURCE_DIR}/foundation/_xGraphics.cpp ${CMAKE_SOURCE_DIR}/foundation/_xGraphics_Image.cpp
      ${CMAKE_SOURCE_DIR}/foundation/_xGraphics_Png.cpp ${CMAKE_SOURCE_DIR}/foundation/_xGraphics_Size.cpp
      ${CMAKE_SOURCE_DIR}/foundation/VCL_Tiff.cpp ${CMAKE_SOURCE_DIR}/foundation/VCL_WebP.cpp
      ${CMAKE_SOURCE_DIR}/foundation/VCL_heif.cpp ${CMAKE_SOURCE_DIR}/foundation/_xSysUtils.cpp
      ${CMAKE_SOURCE_DIR}/platform/AutoCorrect.cpp ${CMAKE_SOURCE_DIR}/document/VCL_DivIvivad_Base.cpp
      ${CMAKE_SOURCE_DIR}/foundation/VCL_DivIvivad_Base_Param.cpp ${CMAKE_SOURCE_DIR}/shell/Shell_Model.cpp)
  file(GLOB qn_tsan_upper CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/printengine/*.cpp ${CMAKE_SOURCE_DIR}/printengine/*.h
       ${CMAKE_SOURCE_DIR}/browser/*.cpp ${CMAKE_SOURCE_DIR}/browser/*.h)
  add_executable(test_threads_tsan ${qn_tsan_srcs} ${qn_tsan_upper}
                 ${CMAKE_CURRENT_SOURCE_DIR}/foundation/test_VCL_JpegTurbo.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/foundation/test_VCL_JpegTurbo_Threads.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/foundation/test_VCL_DSP_Effect_Retouch.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/foundation/test_VCL_heif.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/shell/test_Shell_Model.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_Photo_Browser.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_Photo_Browser_Short.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/browser/test_VCL_CacheDB.cpp)
  target_include_directories(test_threads_tsan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/foundation ${CMAKE_SOURCE_DIR}/shell)
  target_compile_options(test_threads_tsan PRIVATE ${qn_tsan_flags})
  target_link_options(test_threads_tsan PRIVATE ${qn_tsan_flags})
  # The HEIF unit opens libheif itself; its test makes its fixtures with libheif directly.
  target_include_directories(test_threads_tsan PRIVATE $<TARGET_PROPERTY:heif,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(test_threads_tsan PRIVATE qn_browser qn_test_main heif)
  # Qt and the other plain libraries are not instrumented; the suppressions name the reports that come from
  # inside them.
  set(qn_tsan_env ${QN_TEST_ENV}
      "TSAN_OPTIONS=halt_on_error=0:exitcode=66:die_after_fork=0:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/browser/tsan.supp")
  # The 150-megapixel decode only measures the memory bound; under the sanitizer it takes minutes. The
  # comparison with jpegtran starts a process from a program whose threads are running, which the sanitizer
  # does not follow (its books are wrong afterwards); it runs in the plain tests.
  add_test(NAME threads_tsan COMMAND test_threads_tsan --gtest_filter=-*150Megapixels*:*Jpegtran*)
  set_tests_properties(threads_tsan PROPERTIES ENVIRONMENT "${qn_tsan_env}" TIMEOUT 600
                       LABELS "browser;sanitizer")
endif()

# The browser's double click, numeric pad and the modifiers let go at a question, with the real pointer and
# keyboard under Xvfb with openbox (the same runner as the main window's).
if(TARGET test_browser)
  add_test(NAME browser_input_x11
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/wm_check.sh $<TARGET_FILE:test_browser> ${CMAKE_BINARY_DIR}
                   PhotoBrowserX11.*)
  set_tests_properties(browser_input_x11 PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" TIMEOUT 180 RUN_SERIAL TRUE
                       LABELS "browser;screen")
endif()
