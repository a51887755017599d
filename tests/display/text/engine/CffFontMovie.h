#pragma once
// A movie whose one character is the CFF font "Heros" (DefineFont4, id 1) made from a free font file, for the
// text lines' tests in embedded fonts.

#include <cstdint>
#include <string>

#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace qz::test {

/// The font files: the test data's subset, and the whole font of Debian's package (with its ligatures).
inline std::string heros(const char* textTestData) { return std::string(textTestData) + "/fonts/TeXGyreHeros-Regular.otf"; }
inline const char* const kWholeHeros = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";

/// Its stage is `width` x `height` pixels; with `italic` the font says it is italic (whatever its file says).
inline SwfBuilder cffFontMovie(const std::string& fontFile, int32_t width = 100, int32_t height = 100,
                               bool italic = false) {
  SwfBuilder swf(10, true);
  swf.file.frame = {0, width * 20, 0, height * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.tag(91, swf::defineFont4Body(1, "Heros", swf::readFileBytes(fontFile), false, italic));
  swf.tags.showFrame();
  return swf;
}

}  // namespace qz::test
