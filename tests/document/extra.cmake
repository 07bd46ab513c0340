# The window of drawn controls the screenshot script photographs (tools/screenshot-controls.sh).
if(TARGET qn_document)
  add_executable(controls_showcase ${CMAKE_CURRENT_SOURCE_DIR}/document/controls_showcase.cpp)
  target_link_libraries(controls_showcase PRIVATE qn_document)
endif()

# The document readers under AddressSanitizer and UndefinedBehaviorSanitizer, on top of the sanitized
# foundation copy: the component and document sources compiled again with the sanitizer flags, and a program
# that writes good documents with our writer, builds older-version files by hand, damages both and runs every
# document reader over the results.
if(QN_SANITIZE AND TARGET qn_foundation_san)
  file(GLOB qn_doc_san_srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/components/*.cpp ${CMAKE_SOURCE_DIR}/components/*.h ${CMAKE_SOURCE_DIR}/components/*.qrc
       ${CMAKE_SOURCE_DIR}/document/*.cpp ${CMAKE_SOURCE_DIR}/document/*.h ${CMAKE_SOURCE_DIR}/document/*.qrc)
  add_library(qn_document_san STATIC ${qn_doc_san_srcs})
  target_include_directories(qn_document_san PUBLIC ${CMAKE_SOURCE_DIR}/components ${CMAKE_SOURCE_DIR}/document)
  get_target_property(qn_doc_san_comp_deps qn_components INTERFACE_LINK_LIBRARIES)
  list(REMOVE_ITEM qn_doc_san_comp_deps qn_foundation qn_platform qn_platform_web)
  target_link_libraries(qn_document_san PUBLIC qn_foundation_san ${qn_doc_san_comp_deps})

  add_executable(test_document_corpus ${CMAKE_CURRENT_SOURCE_DIR}/document/corpus/test_Corpus.cpp)
  target_include_directories(test_document_corpus PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/document)
  target_link_libraries(test_document_corpus PRIVATE qn_document_san qn_test_main)
  # The largest block a document reader may make is one decoded page record or one image block; an
  # allocation above 512 MB is a reader that trusted a count or a length.
  set(qn_doc_san_env ${QN_TEST_ENV}
      "ASAN_OPTIONS=max_allocation_size_mb=512:allocator_may_return_null=0:detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/foundation/corpus/lsan.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  add_test(NAME document_corpus_sanitized COMMAND test_document_corpus)
  set_tests_properties(document_corpus_sanitized PROPERTIES ENVIRONMENT "${qn_doc_san_env}" TIMEOUT 600
                       LABELS "document;sanitizer")
endif()
