#pragma once
// Font characters as the glyph code reads them: the embedded-font view of a
// DefineFont, DefineFont2 or DefineFont3 character (its glyph data, code
// table and anti-aliasing facts), made once and kept with the definition.

#include <cstdint>
#include <optional>
#include <string>

#include "text/fonts/CsmTables.h"
#include "text/fonts/EmbeddedFont.h"

namespace qz {

struct CharacterRecord;

struct FontView final : FontDataOwner {
  EmbeddedFont font;
  const CharacterRecord* record = nullptr;
  CsmFontFacts facts;
  const CsmTable* table = nullptr;
  bool tableResolved = false;

  /// Damaged glyph data aborts the content of the font's movie.
  void fontDataDamaged() override;
};

/// The view of a font character, made on first use; null for DefineFont4,
/// other characters, and a DefineFont without its DefineFontInfo yet (no
/// codes to look glyphs up by).
FontView* fontView(const CharacterRecord* record);

/// A length-prefixed name (trailing NULs dropped); none when cut short.
std::optional<std::string> lengthPrefixedName(const uint8_t* p, int32_t available);

}  // namespace qz
