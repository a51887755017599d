# The array benchmark writes its comparators' block with the block writer.
target_link_libraries(bench_vm_ArrayBench PRIVATE qz_abcwriter)
