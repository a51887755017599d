# The streams run on a test player and fetch from the URL stream tests' python server.
target_link_libraries(bench_net_UrlStreamBench PRIVATE qz_player_testsupport)
target_include_directories(bench_net_UrlStreamBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_net_UrlStreamBench PRIVATE
  QZ_HTTP_SERVER="${PROJECT_SOURCE_DIR}/tests/net/http/http_fixture_server.py")
