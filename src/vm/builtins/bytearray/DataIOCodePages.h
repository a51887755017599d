#pragma once
// The text conversions behind the data streams when the embedding installs
// none of its own: lenient UTF-8 with the byte-order-mark rule, and a small
// table of character sets (UTF-8, US-ASCII, ISO-8859-1, UTF-16 in both byte
// orders). For src/vm/builtins only.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class DataReader;
class DataWriter;

namespace textcodepages {

inline constexpr int32_t kUtf8 = 65001;
inline constexpr int32_t kUsAscii = 20127;
inline constexpr int32_t kLatin1 = 28591;
inline constexpr int32_t kUtf16Le = 1200;
inline constexpr int32_t kUtf16Be = 1201;

/// `n` bytes as lenient UTF-8: three leading bytes EF BB BF (n >= 3) are
/// skipped; the text ends at the first 0 byte or after n bytes.
String* decodeUtf8Text(VmCore* core, const uint8_t* bytes, uint32_t n);

/// The code page of a character-set name (case-insensitive), 0 when unknown.
int32_t codePageOf(String* charSet);
/// Reads `count` bytes from `source` and decodes them in `codePage` (code
/// page 0 and unknown pages as UTF-8); decoding stops at a 0 unit.
String* readCodePage(Toplevel* toplevel, DataReader& source, uint32_t count, int32_t codePage);
/// Writes `text` in `codePage` without a terminator; characters the page
/// lacks become "?".
void writeCodePage(DataWriter& sink, String* text, int32_t codePage);

}  // namespace textcodepages
}  // namespace qz
