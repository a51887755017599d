#pragma once
// What the font definition tags leave in a font character's record: views
// of the tag bytes the font engine reads later, and the few tables read at
// once (glyph bounds, kerning, alignment zones).

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "display/swf/SwfRecords.h"

namespace qz {

/// The alignment zones of one glyph: the first two ZoneData entries (each
/// an alignment coordinate and a range, 16 bits each) and the mask.
struct AlignZoneRecord {
  uint32_t first = 0;
  uint32_t second = 0;
  uint8_t mask = 0;
};

struct FontDefinition {
  // Font flags of DefineFont2 and DefineFont3.
  static constexpr uint8_t kHasLayout = 0x80;
  static constexpr uint8_t kShiftJis = 0x40;
  static constexpr uint8_t kSmallText = 0x20;
  static constexpr uint8_t kAnsi = 0x10;
  static constexpr uint8_t kWideOffsets = 0x08;
  static constexpr uint8_t kWideCodes = 0x04;
  static constexpr uint8_t kItalic = 0x02;
  static constexpr uint8_t kBold = 0x01;

  const uint8_t* infoView = nullptr;  ///< DefineFontInfo from its name on; null until one arrives.
  int32_t infoLength = 0;
  int32_t nameFieldSize = 0;          ///< DefineFont2/3: length byte and text.
  const uint8_t* tagView = nullptr;   ///< The tag after the id (DefineFont2/3: from the flags on).
  int32_t tagLength = 0;
  std::vector<SRECT> glyphBounds;     ///< With layout: one per glyph.
  bool hasKerning = false;
  std::unordered_map<uint32_t, int16_t> kerning;  ///< (code1 << 16 | code2) -> adjustment.
  bool hasZones = false;
  std::unordered_map<uint16_t, AlignZoneRecord> zones;  ///< Glyph code -> zones.
  uint32_t thicknessHint = 0;         ///< 0 thin, 1 medium, 2 thick.
  const char* font4Name = nullptr;    ///< DefineFont4: inside the image.
  uint8_t font4 = 0;                  ///< 1 for DefineFont4.
  uint16_t infoTagCode = 0;           ///< 13 or 62: the DefineFontInfo that named the font.
  uint16_t glyphCount = 0;
  uint8_t fontFlags = 0;
  uint8_t language = 0;
  uint8_t deviceTextState = 0;        ///< Whether device fonts draw it: 0 not yet asked, 1 yes, 2 no.
  /// The glyph code's view of the font (display/text), made on first use.
  std::shared_ptr<void> glyphView;
  /// A font a script made from bytes: its name and font data, which body and font4Name point into.
  std::unique_ptr<char[]> ownedName;
  std::vector<uint8_t> ownedData;
};

}  // namespace qz
