// Request header text as script gives it: every kind of block over any
// text, and the simple-header test over each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/RequestHeaderBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  // The blocks read C strings: the text ends at its first 0 byte.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  for (int kind = 0; kind < 4; ++kind) {
    qz::RequestHeaderBlock block(text.c_str(), kind);
    bool multipart = false;
    bool simple = block.isSimple(&multipart);
    if (multipart && !simple) std::abort();
    if (!block.hasText()) {
      if (!block.text().empty()) std::abort();
      continue;
    }
    const std::string& made = block.text();
    // Blocks of the first two kinds end with a line break; the third is
    // what follows the first line.
    if (kind < 2 && made.back() != '\r' && made.back() != '\n') std::abort();
    if (kind == 2 && (made.empty() || text.size() < made.size() ||
                      text.compare(text.size() - made.size(), made.size(), made) != 0))
      std::abort();
  }
  return 0;
}
