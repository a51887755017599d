# The TrueType glyph benchmark measures the reference rasteriser on the same glyphs when its
# development package is installed.
find_package(Freetype QUIET)
if(FREETYPE_FOUND)
  target_link_libraries(bench_text_TtGlyphBench PRIVATE Freetype::Freetype)
  target_compile_definitions(bench_text_TtGlyphBench PRIVATE QZ_HAVE_FREETYPE=1)
endif()
