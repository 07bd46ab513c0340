# The reader corpus under AddressSanitizer and UndefinedBehaviorSanitizer: a sanitized copy of the platform
# and foundation libraries (the same sources, compiled again with the sanitizer flags) and a test program that
# builds good files with the codecs, damages them and runs every reader over the results.
if(QN_SANITIZE)
  set(qn_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  file(GLOB qn_san_srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/platform/*.qrc
       ${CMAKE_SOURCE_DIR}/foundation/*.cpp ${CMAKE_SOURCE_DIR}/foundation/*.h ${CMAKE_SOURCE_DIR}/foundation/*.qrc)
  list(FILTER qn_san_srcs EXCLUDE REGEX "/main\\.cpp$")
  # The zip extractor reads hostile archives too, with the unpacking it asks for; they need nothing beyond
  # the unpacking program they carry.
  file(GLOB qn_san_unpack_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/components/VCL_Unpack*.cpp)
  list(APPEND qn_san_srcs ${CMAKE_SOURCE_DIR}/components/VCL_Helper_Zip.cpp ${qn_san_unpack_srcs})
  add_library(qn_foundation_san STATIC ${qn_san_srcs})
  target_include_directories(qn_foundation_san PUBLIC ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/foundation
                                                      ${CMAKE_SOURCE_DIR}/components)
  target_compile_options(qn_foundation_san PUBLIC ${qn_san_flags})
  target_link_options(qn_foundation_san PUBLIC ${qn_san_flags})
  # The link lines of both libraries, taken from the targets so a new dependency reaches the copy too.
  # The copy holds both platform libraries; a program that never calls the browser pulls nothing of it.
  get_target_property(qn_san_platform_deps qn_platform INTERFACE_LINK_LIBRARIES)
  get_target_property(qn_san_platform_web_deps qn_platform_web INTERFACE_LINK_LIBRARIES)
  get_target_property(qn_san_foundation_deps qn_foundation INTERFACE_LINK_LIBRARIES)
  list(REMOVE_ITEM qn_san_platform_web_deps qn_platform)
  list(REMOVE_ITEM qn_san_foundation_deps qn_platform)
  target_link_libraries(qn_foundation_san PUBLIC ${qn_san_platform_deps} ${qn_san_platform_web_deps}
                                                 ${qn_san_foundation_deps} qn_unpack_program)

  add_executable(test_foundation_corpus ${CMAKE_CURRENT_SOURCE_DIR}/foundation/corpus/test_Corpus.cpp)
  target_include_directories(test_foundation_corpus PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/foundation)
  target_link_libraries(test_foundation_corpus PRIVATE qn_foundation_san qn_test_main LibArchive::LibArchive heif)
  target_compile_definitions(test_foundation_corpus
                             PRIVATE QN_CORPUS_REPRO_DIR="${CMAKE_CURRENT_SOURCE_DIR}/foundation/corpus/repro"
                                     QN_CORPUS_GOOD_DIR="${CMAKE_CURRENT_SOURCE_DIR}/foundation/corpus/good")
  # The largest block a reader may make is a bitmap of 1 GiB (Image_Limits.h); one allocation above 1,100 MB
  # is a reader that trusted a header, and the allocator limit ends the run.
  set(qn_san_env ${QN_TEST_ENV}
      "ASAN_OPTIONS=max_allocation_size_mb=1100:allocator_may_return_null=0:detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/foundation/corpus/lsan.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # One ctest entry for the whole corpus: gtest_discover_tests would flatten the environment list.
  add_test(NAME foundation_corpus_sanitized COMMAND test_foundation_corpus)
  set_tests_properties(foundation_corpus_sanitized PROPERTIES ENVIRONMENT "${qn_san_env}" TIMEOUT 300
                       LABELS "foundation;sanitizer")
endif()

# The case-only rename on a file system that folds letter case, mounted by the test itself (FUSE).
if(TARGET test_foundation)
  add_test(NAME foundation_case_folding
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/foundation/casefold_check.sh $<TARGET_FILE:test_foundation>)
  # The wrapper ends with 77 where the user may not use FUSE (outside CI): a skip, with its reason.
  set_tests_properties(foundation_case_folding PROPERTIES ENVIRONMENT "${QN_TEST_ENV}" LABELS "foundation;quick"
                       SKIP_RETURN_CODE 77)
  # The clean-up after a test program that left the file system busy ends: the timeout fails a hung one.
  add_test(NAME foundation_case_folding_busy_cleanup
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/foundation/casefold_check.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/foundation/casefold_busy_standin.sh)
  set_tests_properties(foundation_case_folding_busy_cleanup PROPERTIES ENVIRONMENT "${QN_TEST_ENV}"
                       LABELS "foundation;quick" TIMEOUT 60 SKIP_RETURN_CODE 77)
endif()
