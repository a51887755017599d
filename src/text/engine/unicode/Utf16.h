#pragma once
// UTF-16 decoding for the text engine; the glyph run's appendText uses it.

#include <cstdint>

namespace qz::textengine {

/// The next code point of units[*position..count), advancing *position.
/// -1 at the end; -2 for an unpaired surrogate, after which *position stands
/// after the bad unit and any low surrogates that follow it.
int32_t decodeUtf16(const uint16_t* units, int32_t* position, int32_t count);

}  // namespace qz::textengine
