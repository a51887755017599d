# The bidi benchmark measures fribidi on the same paragraphs when its development package is installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_BENCH_FRIBIDI QUIET IMPORTED_TARGET fribidi)
  if(QZ_BENCH_FRIBIDI_FOUND)
    target_link_libraries(bench_text_ParagraphAnalysisBench PRIVATE PkgConfig::QZ_BENCH_FRIBIDI)
    target_compile_definitions(bench_text_ParagraphAnalysisBench PRIVATE QZ_HAVE_FRIBIDI=1)
  endif()
endif()
