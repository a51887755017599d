// unescapeMultiByte's decoder over any text (it must never read past its
// end), and escaping followed by unescaping, which must give back the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/api/MultiByteEscapes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  std::string decoded = qz::unescapeMultiByteText(data, size);
  if (decoded.size() > size) std::abort();
  std::string escaped = qz::escapeMultiByteText(data, size);
  std::string back = qz::unescapeMultiByteText(reinterpret_cast<const uint8_t*>(escaped.data()), escaped.size());
  if (back != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
