# The draw benchmark builds its sprite with the display list from SWF tags written by the project's SWF writer
# and, when Debian's libcairo2-dev is installed, times cairo filling the same outlines in the same run.
target_link_libraries(bench_bitmap_DrawBench PRIVATE qz_display qz_swfwriter)
target_include_directories(bench_bitmap_DrawBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_path(QZ_BENCH_CAIRO_INCLUDE cairo.h PATH_SUFFIXES cairo)
find_library(QZ_BENCH_CAIRO cairo)
if(QZ_BENCH_CAIRO_INCLUDE AND QZ_BENCH_CAIRO)
  target_include_directories(bench_bitmap_DrawBench PRIVATE ${QZ_BENCH_CAIRO_INCLUDE})
  target_link_libraries(bench_bitmap_DrawBench PRIVATE ${QZ_BENCH_CAIRO})
  target_compile_definitions(bench_bitmap_DrawBench PRIVATE QZ_HAVE_CAIRO=1)
endif()
