#pragma once
// Text in code pages: the system code page (Mac Roman, as on the device),
// Windows-1252 by tables of our own, and other Windows code pages through
// the C library's converters.

#include <cstdint>
#include <string>

// The encoding numbers (3 Windows-1252 by tables, 4 Mac Roman, 5 Windows
// Latin-1, 6 the system code page) are the memory layer's.
#include "memory/base/CodePages.h"

namespace qz {

/// UTF-16 text as bytes of Windows code page `codePage` (1200 and 1201 are
/// UTF-16 in little- and big-endian order); characters the page lacks
/// become "?". An unknown page is Mac Roman.
std::string encodeToCodePage(const std::u16string& text, int codePage);
/// Bytes of `codePage` as UTF-16; bytes that do not decode are read as UTF-8.
std::u16string decodeFromCodePage(const std::string& bytes, int codePage);
/// The system's code page: Mac Roman (10000).
int systemCodePage();

/// UTF-8 as bytes of encoding `n`: Windows-1252 for 3 and 5 or with
/// `windows`, else Mac Roman (empty when a character has no Mac Roman byte).
std::string utf8ToPlatformBytes(const std::string& utf8, int n, bool windows);
/// UTF-8 in the system encoding: ASCII as it is, else utf8ToPlatformBytes(6).
std::string systemEncodingCopy(const std::string& utf8, bool windows);
/// Bytes of encoding `n` (3 to 6) as UTF-8; any other n gives "".
std::string platformBytesToUtf8(const std::string& bytes, int n, bool windows);
/// Single bytes as UTF-16: Windows-1252 for 3 and 5 or with `windows`, else Mac Roman.
std::u16string singleByteToUtf16(const std::string& bytes, int n, bool windows);
/// Replaces each byte from 0x80 up by its Mac Roman byte.
void windows1252ToMacRoman(std::string& text);

}  // namespace qz
