# The conversion's peer: swscale's YUV 4:2:0 to BGRA of the same planes (libswscale-dev), in this program only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QZ_BENCH_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
target_link_libraries(bench_media_VideoBench PRIVATE PkgConfig::QZ_BENCH_SWSCALE)
