# The tests' vector-backed glyph run.
target_include_directories(bench_text_ShapeBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The shaping benchmark measures the reference shaper on the same paragraphs when its development package
# is installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QZ_SHAPE_HARFBUZZ QUIET IMPORTED_TARGET harfbuzz)
  if(QZ_SHAPE_HARFBUZZ_FOUND)
    target_link_libraries(bench_text_ShapeBench PRIVATE PkgConfig::QZ_SHAPE_HARFBUZZ)
    target_compile_definitions(bench_text_ShapeBench PRIVATE QZ_HAVE_HARFBUZZ=1)
  endif()
endif()
