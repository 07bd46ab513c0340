# The print engine under AddressSanitizer and UndefinedBehaviorSanitizer, on top of the sanitized document
# copy: its sources compiled again with the sanitizer flags, and a program that starts it (the paper catalogue
# is built then) and runs its readers over the minimized inputs in corpus/repro.
if(QN_SANITIZE AND TARGET qn_document_san)
  file(GLOB qn_print_san_srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/printengine/*.cpp ${CMAKE_SOURCE_DIR}/printengine/*.h ${CMAKE_SOURCE_DIR}/printengine/*.qrc)
  add_library(qn_printengine_san STATIC ${qn_print_san_srcs})
  target_include_directories(qn_printengine_san PUBLIC ${CMAKE_SOURCE_DIR}/printengine)
  target_link_libraries(qn_printengine_san PUBLIC qn_document_san)

  add_executable(test_printengine_corpus ${CMAKE_CURRENT_SOURCE_DIR}/printengine/corpus/test_Corpus.cpp)
  target_link_libraries(test_printengine_corpus PRIVATE qn_printengine_san qn_test_main)
  target_compile_definitions(test_printengine_corpus
                             PRIVATE QN_PRINT_CORPUS_REPRO_DIR="${CMAKE_CURRENT_SOURCE_DIR}/printengine/corpus/repro")
  set(qn_print_san_env ${QN_TEST_ENV}
      "ASAN_OPTIONS=max_allocation_size_mb=512:allocator_may_return_null=0:detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/foundation/corpus/lsan.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  add_test(NAME printengine_corpus_sanitized COMMAND test_printengine_corpus)
  set_tests_properties(printengine_corpus_sanitized PROPERTIES ENVIRONMENT "${qn_print_san_env}" TIMEOUT 300
                       LABELS "printengine;sanitizer")
endif()
