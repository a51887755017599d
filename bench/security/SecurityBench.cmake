# The crypto benchmarks measure OpenSSL called directly on the same buffers.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bench_security_SecurityBench PRIVATE OpenSSL::Crypto)
