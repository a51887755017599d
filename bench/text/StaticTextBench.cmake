# Static text with advanced anti-aliasing against the reference library rendering the same glyphs; the
# font is made from the tests' free-font source with the SWF writer's font tags.
target_link_libraries(bench_text_StaticTextBench PRIVATE qz_swfwriter)
target_include_directories(bench_text_StaticTextBench PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(bench_text_StaticTextBench PRIVATE QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
find_package(Freetype QUIET)
if(FREETYPE_FOUND)
  target_link_libraries(bench_text_StaticTextBench PRIVATE Freetype::Freetype)
  target_compile_definitions(bench_text_StaticTextBench PRIVATE QZ_HAVE_FREETYPE=1)
endif()
