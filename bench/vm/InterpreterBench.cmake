# The interpreter benchmark writes its block with the block writer and the
# tests' assembler.
target_link_libraries(bench_vm_InterpreterBench PRIVATE qz_abcwriter)
target_sources(bench_vm_InterpreterBench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/vm/ByteCodeAssembler.cpp)
target_include_directories(bench_vm_InterpreterBench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
