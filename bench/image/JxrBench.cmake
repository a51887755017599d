# The JPEG XR benchmark measures the reference codec library (Debian
# libjxr-dev) on the same work when it is installed.
find_library(QZ_BENCH_JXRLIB jpegxr)
if(QZ_BENCH_JXRLIB)
  target_link_libraries(bench_image_JxrBench PRIVATE ${QZ_BENCH_JXRLIB})
  target_compile_definitions(bench_image_JxrBench PRIVATE QZ_HAVE_JXRLIB=1)
endif()
