find_package(ZLIB REQUIRED)
target_link_libraries(bench_net_InflateBench PRIVATE ZLIB::ZLIB)
