# The whole flush runs the script class in a test player.
target_link_libraries(bench_storage_SharedObjectFlushBench PRIVATE qz_player_testsupport)
target_include_directories(bench_storage_SharedObjectFlushBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# The whole flush's records are checked with the independent reader of the tests.
target_compile_definitions(bench_storage_SharedObjectFlushBench PRIVATE
  QZ_SOL_TOOL="${PROJECT_SOURCE_DIR}/tests/storage/sharedobject/sol_tool.py")
