// HTTP response header blocks as the status event splits them, and the
// redirect test on two URLs, for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/events/HeaderLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::events;
  if (size > 65536) return -1;
  auto at = [&](int32_t i) { return static_cast<uint32_t>(data[i]); };
  const int32_t n = static_cast<int32_t>(size);
  int32_t last = -1;
  forEachHeaderLine(n, at, [&](const HeaderSpan& h) {
    // In order, inside the block, the name up to the line's first colon,
    // the value trimmed and on the same line.
    bool ok = h.nameStart > last && h.nameStart <= h.nameEnd && h.nameEnd < n && data[h.nameEnd] == ':' &&
              h.valueStart > h.nameEnd && h.valueStart <= h.valueEnd && h.valueEnd <= n;
    for (int32_t i = h.nameStart; ok && i < h.valueEnd; ++i) ok = data[i] != '\n' && (i >= h.nameEnd || data[i] != ':');
    if (ok && h.valueStart < h.valueEnd) {
      ok = data[h.valueStart] != ' ' && data[h.valueStart] != '\t' && data[h.valueEnd - 1] != ' ' &&
           data[h.valueEnd - 1] != '\t';
    }
    if (!ok) std::abort();
    last = h.valueEnd;
  });
  // Two URLs, split at the first zero byte: the test is symmetric and a URL never differs from itself.
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\0');
  std::string a = text.substr(0, cut), b = cut == std::string::npos ? a : text.substr(cut + 1);
  b = b.substr(0, b.find('\0'));
  if (urlsDifferIgnoringQuery(a.c_str(), b.c_str()) != urlsDifferIgnoringQuery(b.c_str(), a.c_str())) std::abort();
  if (urlsDifferIgnoringQuery(a.c_str(), a.c_str())) std::abort();
  return 0;
}
