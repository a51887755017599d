#pragma once
// The AS1/AS2 TextFormat class: native class 110. A TextFormat object is
// kind 18 whose native data is its format record: the values and a flag
// per property that holds one. Measuring text (index 43, getTextExtent)
// and applying a record to fields belong to the text fields' floor.

#include <cstdint>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyTextFormatClassId = 110;
constexpr uint8_t kLegacyTextFormatKind = 18;

struct LegacyTextFormatRecord {
  // Set-flag bits (display has none).
  static constexpr uint32_t kFont = 0x1, kSize = 0x2, kColor = 0x4, kBold = 0x8, kItalic = 0x10, kUnderline = 0x20,
                            kUrl = 0x40, kTarget = 0x80, kAlign = 0x100, kLeftMargin = 0x200, kRightMargin = 0x400,
                            kIndent = 0x800, kLeading = 0x1000, kBlockIndent = 0x2000, kTabStops = 0x4000,
                            kBullet = 0x8000, kKerning = 0x20000, kLetterSpacing = 0x40000;
  std::string font;  ///< UTF-8
  int32_t size = 0;  ///< pixels
  int32_t color = 0;
  std::string url, target;
  bool bold = false, italic = false, underline = false;
  uint8_t align = 0;  ///< 0 left, 1 right, 2 center, 3 justify
  int32_t leftMargin = 0, rightMargin = 0, indent = 0, blockIndent = 0, leading = 0;  ///< pixels
  bool bullet = false;
  uint32_t flags = 0;
  bool kerning = false;
  int32_t display = 0;  ///< 0 block, 1 inline, 2 none
  double letterSpacing = 0;
  std::vector<int32_t> tabStops;  ///< pixels
};

/// Measures `text` (UTF-8) in `record` for getTextExtent, `width` the
/// field width asked for (0: none): out = text width, text height, ascent,
/// descent in pixels. False when nothing can be measured (the call then
/// answers undefined). The text fields' floor installs it.
using LegacyTextExtentMeasure = bool (*)(LegacyNativeCall* call, const LegacyTextFormatRecord& record,
                                         const std::string& text, int32_t width, double out[4]);
void setLegacyTextExtentMeasure(LegacyTextExtentMeasure measure);

/// The dispatcher of class 110 (0 the constructor, 2k + 1 and 2k + 2 the
/// getter and setter of property k, 43 getTextExtent through the measure).
void legacyTextFormatDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 110 (once).
void ensureLegacyTextFormatNatives();
/// Stores the global "TextFormat" class (a global installer).
void installLegacyTextFormatClass(LegacyRuntime& rt);
/// The record of a TextFormat object; null for other objects.
LegacyTextFormatRecord* legacyTextFormatOf(LegacyObject* object);

}  // namespace qz::legacy
