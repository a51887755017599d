#include "memory/base/internal/XmlCodePage.h"

#include <cstring>

#include "memory/base/internal/StreamRuntime.h"

namespace qz::base_internal {

// FIXME: goes through the text encodings' convertToUtf8 (native 8-bit
// encoding) once they land; Latin-1 meanwhile.
char* xmlCodePageToUtf8(const char* bytes) {
  size_t n = std::strlen(bytes);
  auto* out = static_cast<char*>(rtAlloc(2 * n + 1, 0));
  char* o = out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p) {
    if (*p < 0x80) {
      *o++ = char(*p);
    } else {
      *o++ = char(0xC0 | (*p >> 6));
      *o++ = char(0x80 | (*p & 0x3F));
    }
  }
  *o = 0;
  return out;
}

}  // namespace qz::base_internal
