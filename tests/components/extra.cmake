# The control gallery: one window holding the drawn controls in a few states, saved as a screenshot by
# tools/screenshot-inputs.sh (under Xvfb).
add_executable(control_gallery ${CMAKE_CURRENT_SOURCE_DIR}/components/gallery/control_gallery.cpp)
target_link_libraries(control_gallery PRIVATE qn_components)

# A stand-in for the unpacking program that does what its "archive" tells it, under the real program's
# confinement when told: the unpacking's tests start it in the real one's place to see what the component
# takes from a program that went wrong, and what the confinement refuses.
add_executable(fake_unpacker ${CMAKE_CURRENT_SOURCE_DIR}/components/standins/fake_unpacker.cpp)
target_link_libraries(fake_unpacker PRIVATE qn_unpack_confine)
add_executable(unpack_once ${CMAKE_CURRENT_SOURCE_DIR}/components/standins/unpack_once.cpp)
target_link_libraries(unpack_once PRIVATE qn_components)

# The downloads that once ran past their caps or counts, again under AddressSanitizer and
# UndefinedBehaviorSanitizer over the sanitized component copy (made with the document readers' copy, in
# tests/document/extra.cmake): a reply past 2 GiB, files past their caps, a picture named like a zip, an AI
# package that streams on past the size it announced; and the archives whose decoders or tables would ask for
# gigabytes (tests/components/corpus/repro, tests/foundation/corpus/repro), which the unpacking program's
# memory limit refuses (an allocation over 1,100 MB in the tested program itself ends the run), beside the
# good ones that must still unpack (tests/components/corpus/good).
if(QN_SANITIZE)
  add_executable(test_downloads_sanitized
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_XferHttp.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_WinHttp.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_AI_Txt2Img.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_RemoveBG.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_Unpack.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_AI_Env_Install.cpp)
  target_include_directories(test_downloads_sanitized PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
  target_link_libraries(test_downloads_sanitized PRIVATE qn_document_san qn_test_main)
  add_test(NAME downloads_sanitized
           COMMAND test_downloads_sanitized
                   --gtest_filter=XferHttpShop.ProgressCountsPastTwoGiB:WinHttpShop.FileCap*:WinHttpShop.FileGetUnpacksOnly*:Txt2ImgFixture.HostilePictureDownloads:RemoveBG.PackagePastItsCapIsRefused:RemoveBG.DecodersPastTheLimitAreRefusedBeforeUnpacking:RemoveBG.CorpusReproducersAreRefused:RemoveBG.Bcj2SubStreamsPastTheLimitAreRefused:RemoveBG.CountsPastTheLimitAreRefused:RemoveBG.HeaderHiddenInThePropertiesBlockIsRefused:RemoveBG.CorpusGoodPackagesUnpackWhole:ArchiveUnpack.*:AiPackageCap.*)
  set_tests_properties(downloads_sanitized PROPERTIES
                       ENVIRONMENT "${QN_TEST_ENV};ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=1100:allocator_may_return_null=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                       TIMEOUT 300 LABELS "components;sanitizer")
endif()

# The transfers' threads under ThreadSanitizer: the work relay, the uploader, the two HTTP components and the
# chat client compiled again with the sanitizer and linked before the ordinary libraries, under their tests
# (the modal windows among them). Qt and GLib stay plain; the suppressions (components/tsan.supp) leave the
# reports from inside them to them. The chat client's tests start and look for llama-servers: the entry runs
# in a process namespace of its own.
if(QN_SANITIZE)
  set(qn_xfer_tsan_flags -fsanitize=thread -fno-omit-frame-pointer)
  add_executable(test_transfers_tsan
                 ${CMAKE_SOURCE_DIR}/platform/WorkRelay.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_WebXfer.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_WebXfer_Socket.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_WebXfer_Log.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_XferHttp.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_SimpleFTP_wininetcontrol.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_WinHttp.cpp
                 ${CMAKE_SOURCE_DIR}/components/VCL_AI_LLM.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/platform/test_WorkRelay.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_WebXfer.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_WebXfer_Modal.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_XferHttp.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_XferHttp_Modal.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_WinHttp.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_WinHttp_Modal.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_VCL_AI_LLM.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/components/test_WorkRelay_Users.cpp)
  target_include_directories(test_transfers_tsan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/components)
  target_compile_options(test_transfers_tsan PRIVATE ${qn_xfer_tsan_flags})
  target_link_options(test_transfers_tsan PRIVATE ${qn_xfer_tsan_flags})
  target_link_libraries(test_transfers_tsan PRIVATE qn_components qn_test_main)
  add_test(NAME transfers_tsan COMMAND test_transfers_tsan)
  set_tests_properties(transfers_tsan PROPERTIES
                       ENVIRONMENT "${QN_TEST_ENV};${QN_TEST_OWN_NAMESPACE};TSAN_OPTIONS=halt_on_error=0:exitcode=66:die_after_fork=0:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/components/tsan.supp"
                       TIMEOUT 600 LABELS "components;sanitizer")
endif()

# The zip tests make zstd frames of every shape with the library libarchive decodes them with.
pkg_check_modules(QN_TEST_ZSTD REQUIRED IMPORTED_TARGET libzstd)
target_link_libraries(test_components PRIVATE PkgConfig::QN_TEST_ZSTD)

# The unpacking's tests find the stand-ins by their paths.
foreach(t test_components test_downloads_sanitized)
  if(TARGET ${t})
    add_dependencies(${t} fake_unpacker unpack_once)
    target_compile_definitions(${t} PRIVATE QN_FAKE_UNPACKER="$<TARGET_FILE:fake_unpacker>"
                                            QN_UNPACK_ONCE="$<TARGET_FILE:unpack_once>")
  endif()
endforeach()
