#pragma once
// Where a classic text field may break a line: three rule sets over the
// pair of characters around the break (by the governing SWF version), with
// the Unicode and the double-byte code-page tables of characters that may
// not end or start a line, or sit apart from a digit. Between two letters
// of Thai, Lao, Khmer or Myanmar the placement asks ICU's line iterator
// instead (text/internal/DictionaryBreaks.h): no pair tells a word's end.

#include <cstdint>

namespace qz {

/// Content below SWF 6: codes of the system's multibyte code page; the
/// double-byte flag is the format bit of the character before the break.
bool legacyBreakAllowed(uint32_t previous, uint32_t next, bool doubleByte);
/// Content of SWF 6 and later; `languageCode` 0 breaks only after spaces and hyphens.
bool breakAllowed(uint32_t previous, uint32_t next, int32_t languageCode);
/// The line placement of SWF 8 and later: not before a hyphen between simple
/// characters, and never inside a surrogate pair.
bool breakAllowedSwf8(uint32_t previous, uint32_t next, int32_t languageCode);

}  // namespace qz
