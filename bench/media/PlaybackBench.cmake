# The playback benchmark runs the playback tests' rig (a header) over the test heap's sources.
target_sources(bench_media_PlaybackBench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/memory/TestHeap.cpp)
target_include_directories(bench_media_PlaybackBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
