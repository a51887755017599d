// Bytes of any character set to UTF-16 and back: the first two input bytes
// pick the charset name's length and a code page; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/PlayerCharsets.h"

namespace {

constexpr int32_t kPages[] = {0,     65001, 20127, 28591, 1200,  1201,  932,   936,   949,   950,   51932,
                              51949, 54936, 50220, 50225, 65000, 37,    1140,  20290, 437,   866,   10000,
                              1252,  1361,  20106, 874,   28598, 52936, 57002};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return -1;
  const size_t nameLength = data[0] % 24;
  const int32_t page = kPages[data[1] % (sizeof kPages / sizeof kPages[0])];
  data += 2;
  size -= 2;
  // A name from the input: unknown names give 0, never a crash.
  std::u16string name;
  for (size_t i = 0; i < nameLength && i < size; ++i) name.push_back(char16_t(data[i]));
  if (qz::charsetIndexOf(name.data(), name.size()) < 0) std::abort();
  std::u16string text = qz::decodeCharset(page, data, size);
  // Every byte gives at most one unit (a stateful page's shifts give none).
  if (text.size() > size) std::abort();
  std::string bytes;
  if (!qz::encodeCharset(page, text.data(), text.size(), bytes) && !bytes.empty()) std::abort();
  // Two-byte units go out as they came in, up to the first 0 unit.
  if (qz::isSixteenBitCharset(page) && bytes.size() != text.size() * 2) std::abort();
  return 0;
}
