# The text engine's shaping measured against the reference shaper on the same paragraphs when its development
# package is installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_TEXT_SHAPING_HARFBUZZ QUIET IMPORTED_TARGET harfbuzz)
  if(QZ_TEXT_SHAPING_HARFBUZZ_FOUND)
    target_link_libraries(bench_text_TextShapingBench PRIVATE PkgConfig::QZ_TEXT_SHAPING_HARFBUZZ)
    target_compile_definitions(bench_text_TextShapingBench PRIVATE QZ_HAVE_HARFBUZZ=1)
  endif()
endif()
# The complex-script scenes draw their words from the shaping tests' word lists.
target_compile_definitions(bench_text_TextShapingBench PRIVATE QZ_BENCH_WORDS="${PROJECT_SOURCE_DIR}/tests/support/text/words")
