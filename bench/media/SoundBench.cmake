# The MP3 benchmark's floor: a plain loop over libmad's own calls on the same file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QZ_BENCH_MAD REQUIRED IMPORTED_TARGET mad)
target_link_libraries(bench_media_SoundBench PRIVATE PkgConfig::QZ_BENCH_MAD)
