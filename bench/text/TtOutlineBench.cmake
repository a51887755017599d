# The outline benchmark measures the reference library on the same glyphs when its
# development package is installed.
find_package(Freetype QUIET)
if(FREETYPE_FOUND)
  target_link_libraries(bench_text_TtOutlineBench PRIVATE Freetype::Freetype)
  target_compile_definitions(bench_text_TtOutlineBench PRIVATE QZ_HAVE_FREETYPE=1)
endif()
