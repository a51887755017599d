# The Socket class runs in a test player; the plain loop is in the same program.
target_link_libraries(bench_net_SocketThroughputBench PRIVATE qz_player_testsupport GTest::gtest)
target_include_directories(bench_net_SocketThroughputBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
