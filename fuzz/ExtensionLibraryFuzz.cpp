// An extension package's library SWF (plain, zlib or LZMA): any bytes give
// their DoABC and DoABC2 bodies or nothing at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/extensions/ExtensionLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  std::vector<std::string> blocks;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (qz::extensions::readLibraryBlocks(bytes, blocks)) {
    size_t total = 0;
    for (const std::string& b : blocks) total += b.size();
    // The bodies lie inside the uncompressed image.
    if (total > qz::extensions::kMaxLibraryImageBytes) __builtin_trap();
  } else if (!blocks.empty()) {
    __builtin_trap();
  }
  return 0;
}
