# The debugger's call loop writes its block with the block writer and the
# tests' assembler over the VM benchmarks' builtin world.
target_link_libraries(bench_diagnostics_DebuggerCallBench PRIVATE qz_abcwriter)
target_sources(bench_diagnostics_DebuggerCallBench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/vm/ByteCodeAssembler.cpp)
target_include_directories(bench_diagnostics_DebuggerCallBench PRIVATE ${PROJECT_SOURCE_DIR}/bench/vm
                           ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
