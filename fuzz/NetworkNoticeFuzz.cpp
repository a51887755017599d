// Routing-socket notices as the network monitor reads them: any run of
// netlink records, read only as far as each record's length fits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/NetworkInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return -1;
  // A copy of exactly the input's size: the sanitizer sees any read past it.
  std::vector<uint8_t> bytes(data, data + size);
  (void)qz::net::netlinkAnnouncesChange(bytes.data(), bytes.size());
  return 0;
}
