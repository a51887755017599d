# The statements run in a test player with the API block.
target_link_libraries(bench_storage_SqlStatementBench PRIVATE qz_player_testsupport)
target_include_directories(bench_storage_SqlStatementBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
