# The JPEG benchmark measures libjpeg-turbo's own TurboJPEG path (Debian
# libturbojpeg0-dev) on the same file.
find_path(QZ_BENCH_TURBOJPEG_INCLUDE turbojpeg.h)
find_library(QZ_BENCH_TURBOJPEG turbojpeg)
if(QZ_BENCH_TURBOJPEG_INCLUDE AND QZ_BENCH_TURBOJPEG)
  target_include_directories(bench_image_JpegBench PRIVATE ${QZ_BENCH_TURBOJPEG_INCLUDE})
  target_link_libraries(bench_image_JpegBench PRIVATE ${QZ_BENCH_TURBOJPEG})
  target_compile_definitions(bench_image_JpegBench PRIVATE QZ_HAVE_TURBOJPEG=1)
endif()
