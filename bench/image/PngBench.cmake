# The PNG benchmark measures libpng (Debian libpng-dev) on the same files.
find_package(PNG)
if(PNG_FOUND)
  target_link_libraries(bench_image_PngBench PRIVATE PNG::PNG)
  target_compile_definitions(bench_image_PngBench PRIVATE QZ_HAVE_LIBPNG=1)
endif()
