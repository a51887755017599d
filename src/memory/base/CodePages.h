#pragma once
// Legacy 8-bit code pages: the converters between UTF-8 and Windows-1252 or
// Mac Roman, and the process-wide system text encoding that decides which
// bytes start a double-byte character.
//
// On this platform the system's native 8-bit encoding follows the callers'
// flag: Mac Roman by default, Windows-1252 (Windows Latin-1) when the caller
// asks for the Windows code page. The system text encoding is single-byte
// unless set otherwise, so no byte is a lead byte.
#include <cstdint>

namespace qz {

/// Which 8-bit code page stands for "the system's native encoding".
enum class NativeCodePage : uint8_t { MacRoman, WindowsLatin1 };

/// Encoding numbers shared by the converters (convertToUtf8,
/// detectBomEncoding, codePageToUtf8).
enum SourceEncoding : int {
  kEncodingUtf8 = 0,
  kEncodingUtf16BigEndian = 1,
  kEncodingUtf16Native = 2,
  kEncodingWindows1252 = 3,
  kEncodingMacRoman = 4,
  kEncodingWindowsLatin1 = 5,
  kEncodingSystemNative = 6,
};

/// New C string (runtimeAlloc; the caller frees it): empty for null or empty
/// input, a plain copy of 7-bit ASCII text, otherwise the UTF-8 text in the
/// chosen code page with every character it lacks as '?'. Malformed UTF-8
/// becomes '?' too.
char* systemEncodingCopy(const char* utf8, NativeCodePage page);

/// New UTF-8 C string (runtimeAlloc) from code-page text: encoding 3
/// Windows-1252, 4 Mac Roman, 5 Windows Latin-1 (the same code page as 3),
/// 6 the native page chosen by `page`. Empty for null or empty text or for
/// any other encoding number.
char* codePageToUtf8(const char* text, int encoding, NativeCodePage page);

/// The system's text encoding as far as lead bytes are concerned.
enum class SystemTextEncoding : uint8_t { SingleByte, Japanese, TraditionalChinese, Korean, SimplifiedChinese };

/// The process-wide cached system text encoding (SingleByte here).
SystemTextEncoding systemTextEncoding();
/// Replaces the cached system text encoding; for hosts that know better and
/// for tests. Safe from any thread.
void setSystemTextEncoding(SystemTextEncoding encoding);
/// True when the system text encoding is double-byte and `byte` leads a
/// double-byte character in it.
bool isDbcsLeadByte(uint8_t byte);

}  // namespace qz
