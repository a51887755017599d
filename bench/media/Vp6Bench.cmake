# The stream comes from the VP6 test encoder (a header of the tests).
target_include_directories(bench_media_Vp6Bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
