# Text fields: a device-font paragraph against the reference layout library (Debian's libpango1.0-dev, drawn
# with cairo), and embedded-font labels made from the tests' free-font source with the SWF writer's font tags.
target_link_libraries(bench_text_TextFieldBench PRIVATE qz_swfwriter)
target_include_directories(bench_text_TextFieldBench PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(bench_text_TextFieldBench PRIVATE QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_PANGOCAIRO QUIET IMPORTED_TARGET pangocairo)
endif()
if(QZ_PANGOCAIRO_FOUND)
  target_link_libraries(bench_text_TextFieldBench PRIVATE PkgConfig::QZ_PANGOCAIRO)
  target_compile_definitions(bench_text_TextFieldBench PRIVATE QZ_HAVE_PANGO=1)
endif()
