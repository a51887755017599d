#pragma once
// The player's character sets: the process-wide table from charset names
// to Windows code pages, and the conversions between a code page and
// UTF-16 behind ByteArray's readMultiByte and writeMultiByte (the C
// library's converters do the work).

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

/// The code page stored for exactly `name` (names are lower case), -1 when
/// the table has none. The table is built on first use and kept for the
/// process.
int32_t charsetCodePageFor(const char* name);

/// A name of `codePage`: of its names, the first the table's iteration
/// order meets (not the first in the list); null when it has none.
const char* charsetNameFor(int32_t codePage);

/// The code page of a charset name as scripts give it: ASCII letters are
/// compared without case; an unknown name (or null) gives 0.
int32_t charsetIndexOf(const char16_t* name, size_t length);

/// Code pages of two-byte units (UTF-16 in either byte order).
bool isSixteenBitCharset(int32_t codePage);

/// Whether the platform converts `codePage` (0 and pages without a
/// converter are read and written as UTF-8).
bool hasCharsetConverter(int32_t codePage);

/// Bytes of `codePage` as UTF-16. The text ends at the first 0 byte (the
/// first 0 unit for two-byte sets); a sequence the page does not define
/// becomes U+FFFD and decoding goes on after its first byte.
std::u16string decodeCharset(int32_t codePage, const uint8_t* bytes, size_t length);

/// UTF-16 text as bytes of `codePage`; false (and `out` empty) when a
/// character has no form in the page.
bool encodeCharset(int32_t codePage, const char16_t* units, size_t length, std::string& out);

}  // namespace qz
