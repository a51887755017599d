# The JPEG XR benchmark measures the reference codec library (Debian
# libjxr-dev) on the same work when it is installed: its block routines for
# the transforms, its glue interface for the whole-file encodes and decodes.
find_library(QZ_BENCH_JXRLIB jpegxr)
find_library(QZ_BENCH_JXRGLUE jxrglue)
find_path(QZ_BENCH_JXRGLUE_INCLUDE JXRGlue.h PATH_SUFFIXES jxrlib)
if(QZ_BENCH_JXRLIB)
  target_link_libraries(bench_image_JxrBench PRIVATE ${QZ_BENCH_JXRLIB})
  target_compile_definitions(bench_image_JxrBench PRIVATE QZ_HAVE_JXRLIB=1)
endif()
if(QZ_BENCH_JXRLIB AND QZ_BENCH_JXRGLUE AND QZ_BENCH_JXRGLUE_INCLUDE)
  target_include_directories(bench_image_JxrBench SYSTEM PRIVATE ${QZ_BENCH_JXRGLUE_INCLUDE})
  target_link_libraries(bench_image_JxrBench PRIVATE ${QZ_BENCH_JXRGLUE} ${QZ_BENCH_JXRLIB})
  target_compile_definitions(bench_image_JxrBench PRIVATE QZ_HAVE_JXRGLUE=1 __ANSI__ DISABLE_PERF_MEASUREMENT)
endif()
