# Every function and loop of the call scene on a line of its own: otherwise
# where the linker happens to put a caller beside its neighbours moves a
# call's cost by a quarter of a nanosecond, more than the gaps measured.
target_compile_options(bench_vm_CompiledCallBench PRIVATE -falign-functions=64 -falign-loops=64)
