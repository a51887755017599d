# The hit-test benchmark writes its shapes with the project's SWF writer and,
# when Debian's libcairo2-dev is installed, asks cairo's in-fill test the same
# points in the same run.
target_link_libraries(bench_display_HitTestBench PRIVATE qz_swfwriter)
target_include_directories(bench_display_HitTestBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_path(QZ_BENCH_CAIRO_INCLUDE cairo.h PATH_SUFFIXES cairo)
find_library(QZ_BENCH_CAIRO cairo)
if(QZ_BENCH_CAIRO_INCLUDE AND QZ_BENCH_CAIRO)
  target_include_directories(bench_display_HitTestBench PRIVATE ${QZ_BENCH_CAIRO_INCLUDE})
  target_link_libraries(bench_display_HitTestBench PRIVATE ${QZ_BENCH_CAIRO})
  target_compile_definitions(bench_display_HitTestBench PRIVATE QZ_HAVE_CAIRO=1)
endif()
