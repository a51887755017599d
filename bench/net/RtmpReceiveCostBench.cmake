# nginx and the play client come from the tests' RTMP support; the FLV reader from the media library.
target_link_libraries(bench_net_RtmpReceiveCostBench PRIVATE qz_media)
target_include_directories(bench_net_RtmpReceiveCostBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
