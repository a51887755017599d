# The WebSocket runs on a test player against the WebSocket tests' python peers.
target_link_libraries(bench_net_WebSocketEchoBench PRIVATE qz_player_testsupport GTest::gtest)
target_include_directories(bench_net_WebSocketEchoBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_net_WebSocketEchoBench PRIVATE
  QZ_WEBSOCKET_PEER="${PROJECT_SOURCE_DIR}/tests/net/socket/websocket_peer.py")
