# The collector benchmark measures the peer collector on the same scene.
target_link_libraries(bench_memory_CollectorBench PRIVATE gc)
