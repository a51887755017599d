#pragma once
// Helpers over plain NUL-terminated C strings and 16-bit unit strings.
// Case-insensitive means ASCII only: 'A'-'Z' fold to 'a'-'z' and every other
// byte stays as it is, whatever the locale. Every function that returns a new
// string allocates it zero-filled from the runtime allocator; the caller
// frees it with runtimeFree.
#include <cstddef>
#include <cstdint>

namespace qz {

class String;  // the VM's string; its text is reached through the hooks below
class VmCore;

/// ASCII case tables: 'A'-'Z' <-> 'a'-'z', every other byte unchanged.
uint8_t asciiToLower(uint8_t c);
uint8_t asciiToUpper(uint8_t c);

/// Equal ignoring ASCII case; false when either is null.
bool equalsIgnoreCase(const char* a, const char* b);
/// Flags for cStringEquals.
enum CStringCompareFlags : uint32_t { kCompareCaseSensitive = 1 };
/// Bit 0 of `flags` set: exact equality; clear: equalsIgnoreCase. False when
/// either is null.
bool cStringEquals(const char* a, const char* b, uint32_t flags);
/// Difference of the first differing lower-cased bytes (0-255); 0 when
/// equal. Both must be non-null.
int compareIgnoreCase(const char* a, const char* b);
/// As compareIgnoreCase over at most n bytes; 0 for n = 0.
int compareIgnoreCaseN(const char* a, const char* b, size_t n);

/// Position in `text` just after `prefix` when it matches the start exactly;
/// null otherwise or when either is null.
const char* matchPrefix(const char* text, const char* prefix);
const char* matchPrefixIgnoreCase(const char* text, const char* prefix);
/// skipWhiteSpace, then matchPrefixIgnoreCase.
const char* matchPrefixIgnoreCaseAfterSpace(const char* text, const char* prefix);
/// The same over 16-bit text with an ASCII prefix; the result points into
/// the 16-bit text.
const char16_t* matchPrefixUtf16(const char16_t* text, const char* prefix);
const char16_t* matchPrefixIgnoreCaseUtf16(const char16_t* text, const char* prefix);

/// First character that is not C-locale white space; null for null.
const char* skipWhiteSpace(const char* text);
/// Past one or two leading '/' (never more than two); null stays null.
const char* skipLeadingSlashes(const char* text);

/// Optional '-', then decimal digits up to the first non-digit, wrapping in
/// 32 bits; 0 for null or no digits.
int32_t parseDecimalInt(const char* text);
/// The same reading at most n bytes, the sign included; 0 for null or n = 0.
int32_t parseDecimalIntN(const char* text, size_t n);
int32_t parseDecimalIntUtf16(const char16_t* text);

/// New string a followed by b; null when either is null.
char* concatCStrings(const char* a, const char* b);
/// New copy; null for null.
char* copyCString(const char* s);
/// New NUL-terminated copy of the first n bytes (embedded 0 bytes kept);
/// null for null.
char* copyCStringN(const char* p, size_t n);

/// How the memory layer reads a VM String's text. The VM fills this in at
/// start; until it does, every String reads as empty text.
struct VmStringTextAccess {
  /// New UTF-8 copy (runtimeAlloc) of the String's text; null for null.
  char* (*utf8Copy)(String* s) = nullptr;
  /// New NUL-terminated UTF-16 copy (runtimeAlloc) with its unit count;
  /// null for null.
  char16_t* (*utf16Copy)(String* s, int32_t* count) = nullptr;
  /// A new String of `count` units; null when the VM cannot make one.
  String* (*fromUtf16)(VmCore* core, const char16_t* units, int32_t count) = nullptr;
};
void setVmStringTextAccess(const VmStringTextAccess& access);
const VmStringTextAccess& vmStringTextAccess();
/// New UTF-8 copy of a VM String (an empty copy for null or without access).
char* vmStringToCString(String* s);

/// First occurrence of the byte, or null; the terminator is never found.
const char* findChar(const char* s, char c);
/// Index of the first occurrence, or -1.
int32_t indexOfChar(const char* s, char c);
/// Last occurrence, or null (also for an empty string).
const char* findLastChar(const char* s, char c);
/// First occurrence of t in s; s itself when t is null or empty.
const char* findSubstring(const char* s, const char* t);
const char* findSubstringIgnoreCase(const char* s, const char* t);

/// '0'-'9' or 'A'-'F' for the low 4 bits of v.
char hexDigitChar(uint32_t v);
/// 0-15 for a hexadecimal digit character, -1 otherwise.
int hexDigitValue(int c);
bool isHexDigit(int c);
/// 2 with the byte stored through `out`; 0 when c1 is no hex digit; 1 when
/// c2 is none (out untouched).
int decodeHexPair(int c1, int c2, uint8_t* out);

}  // namespace qz
