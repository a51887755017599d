#pragma once
// A SWF 6 movie with DejaVu Sans as font 1 and a multiline field of it,
// 12 pixels, showing a given text: what the older script layer's text
// extent is measured against.

#include <string>

#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace qz::legacytest {

inline const swf::FontSource& dejaVuSource() {
  static const swf::FontSource source =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  return source;
}

struct LegacyExtentMovie {
  explicit LegacyExtentMovie(const std::string& text) : swf(6) {
    swf::FontTagOptions options;
    swf.tags.tag(75, swf::defineFontBody(1, dejaVuSource(), options));
    swf::EditText e;
    e.id = 2;
    e.bounds = swf::Rect{0, 20000, 0, 4000};
    e.flags = 0x0100 | 0x0020 | 0x0008;  // embedded fonts, multiline, read-only
    e.fontId = 1;
    e.fontHeight = 240;
    e.text = text;
    swf.tags.defineEditText(e);
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  test::SwfBuilder swf;
  test::TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

}  // namespace qz::legacytest
