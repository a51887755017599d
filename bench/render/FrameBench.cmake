# The frame benchmarks fill the same outlines with cairo (Debian libcairo2-dev)
# in the same run when it is installed.
find_path(QZ_BENCH_CAIRO_INCLUDE cairo.h PATH_SUFFIXES cairo)
find_library(QZ_BENCH_CAIRO cairo)
if(QZ_BENCH_CAIRO_INCLUDE AND QZ_BENCH_CAIRO)
  target_include_directories(bench_render_FrameBench PRIVATE ${QZ_BENCH_CAIRO_INCLUDE})
  target_link_libraries(bench_render_FrameBench PRIVATE ${QZ_BENCH_CAIRO})
  target_compile_definitions(bench_render_FrameBench PRIVATE QZ_HAVE_CAIRO=1)
endif()
