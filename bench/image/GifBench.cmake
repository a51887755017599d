# The GIF benchmark builds its scene with the test fixtures' GIF writer and,
# when giflib (libgif-dev) is installed, measures giflib on the same file.
target_sources(bench_image_GifBench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/image/GifFixtures.cpp)
target_include_directories(bench_image_GifBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_path(QZ_BENCH_GIFLIB_INCLUDE gif_lib.h)
find_library(QZ_BENCH_GIFLIB gif)
if(QZ_BENCH_GIFLIB_INCLUDE AND QZ_BENCH_GIFLIB)
  target_include_directories(bench_image_GifBench PRIVATE ${QZ_BENCH_GIFLIB_INCLUDE})
  target_link_libraries(bench_image_GifBench PRIVATE ${QZ_BENCH_GIFLIB})
  target_compile_definitions(bench_image_GifBench PRIVATE QZ_HAVE_GIFLIB=1)
endif()
