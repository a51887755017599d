#pragma once
// Text forms of byte arrays: the whole-array text of toString (byte-order
// marks, the system code page, lenient UTF-8), base64 and hexadecimal in
// both directions. For src/vm/builtins only.

#include <cstdint>
#include <vector>

#include "vm/core/VmFwd.h"

namespace qz::bytearraytext {

/// The text of `length` bytes: UTF-16 after FF FE or FE FF, UTF-8 after
/// EF BB BF (only for 3 bytes or more); otherwise the system code page when
/// the embedding's hook gives a text, else lenient UTF-8 of every byte.
String* wholeText(Toplevel* toplevel, VmCore* core, const uint8_t* bytes, uint32_t length);

/// Standard base64 with "=" padding, no line breaks, as an 8-bit string;
/// null when the text would be too long for a string.
String* encodeBase64(VmCore* core, const uint8_t* bytes, uint32_t length);
/// Two upper-case hexadecimal digits per byte; null when too long.
String* encodeHex(VmCore* core, const uint8_t* bytes, uint32_t length);

/// Decodes base64 ("+" or "-" for 62, "/" or "_" for 63). "=" pads only the
/// end of the last group of four; a final group of 2 or 3 characters has
/// none. False (and `out` unspecified) for any other text.
bool decodeBase64(String* text, std::vector<uint8_t>& out);
/// Pairs of hexadecimal digits (either case); false for an odd length or
/// any other character.
bool decodeHex(String* text, std::vector<uint8_t>& out);

}  // namespace qz::bytearraytext
