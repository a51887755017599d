# Line composition measured against Pango's layout of the same paragraphs when its development package
# (libpango1.0-dev) is installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_LINE_COMPOSITION_PANGO QUIET IMPORTED_TARGET pangoft2)
  if(QZ_LINE_COMPOSITION_PANGO_FOUND)
    target_link_libraries(bench_text_LineCompositionBench PRIVATE PkgConfig::QZ_LINE_COMPOSITION_PANGO)
    target_compile_definitions(bench_text_LineCompositionBench PRIVATE QZ_HAVE_PANGO=1)
  endif()
endif()
