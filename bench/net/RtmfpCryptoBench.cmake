# The peer library's own AES and SHA-256 against OpenSSL's on the same bytes.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bench_net_RtmfpCryptoBench PRIVATE OpenSSL::Crypto)
