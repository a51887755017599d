#pragma once
// Advanced anti-aliasing settings: the tables of distance cutoffs per font
// name and style (entries per size and colour class), the built-in set, the
// choice of a font's table, the interpolation between sizes with the
// per-text thickness and sharpness, and the per-text settings record of
// the CSMTextSettings tag.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz {

struct CsmTableEntry {
  float fontSize = 16.0f;  ///< Pixels.
  int32_t colorClass = 0;  ///< 0 dark text, 1 light text.
  float insideCutoff = 0.5f;
  float outsideCutoff = -0.56f;
  float weight = 1.0f;
  float finalInside = 0, finalOutside = 0;  ///< Set by interpolateCsmEntry.
};

struct CsmTable {
  std::optional<std::string> name;  ///< Bytes; none for a nameless table.
  int32_t style = 0;                ///< 0 regular, 1 bold, 2 italic, 3 bold italic.
  std::vector<CsmTableEntry> entries;

  struct Bracket {
    const CsmTableEntry* lower = nullptr;
    const CsmTableEntry* upper = nullptr;
  };
  /// The entries of `colorClass` around `size`: the largest size not above
  /// it (the later of equal ones) and the smallest above it (the earlier).
  Bracket bracket(int32_t colorClass, float size) const;
};

class CsmTableList {
 public:
  /// The first table of exactly `name` and `style`; else, for a style that
  /// is not 0, the last bold-italic table of the name; else null.
  CsmTable* find(const std::optional<std::string>& name, int32_t style) const;
  /// Appends a new empty table and returns it.
  CsmTable* add(std::optional<std::string> name, int32_t style);
  size_t size() const { return tables_.size(); }
  const CsmTable& at(size_t i) const { return *tables_[i]; }

 private:
  std::vector<std::unique_ptr<CsmTable>> tables_;
};

/// Fills an empty list with the 49 built-in tables; a list that has tables is left alone.
void loadBuiltinCsmTables(CsmTableList& list);

/// One entry content registers: the size (pixels) and the two cutoffs.
struct CsmSettingsValues {
  float fontSize = 16.0f;
  float insideCutoff = 0.5f;
  float outsideCutoff = -0.56f;
};

/// Registers a table: the table `find` gives for `name` and `style` (a
/// bold-italic one stands in for bold or italic), else a new one, emptied
/// and given one entry of `colorClass` per value, in order, weight 1.
CsmTable* replaceCsmTable(CsmTableList& list, const std::optional<std::string>& name, int32_t style,
                          int32_t colorClass, const std::vector<CsmSettingsValues>& values);

/// A movie's own anti-aliasing settings: the tables its content registered
/// (the built-in ones stay with the font manager), its override and its
/// maximal level.
struct MovieCsmSettings {
  CsmTableList tables;
  int32_t antiAliasOverride = 999;  ///< 999 default, 1 on, 0 off.
  int32_t maxLevel = 4;             ///< 3, 4 or 7; drawing does not read it.

  /// Stores 3, 4 or 7; false for any other level and for the level it has.
  bool setMaxLevel(int32_t level);
};

/// What a font brings to the choice of its table.
struct CsmFontFacts {
  std::optional<std::string> name;  ///< From the font's header; none without one.
  bool bold = false, italic = false;
  uint32_t tableHint = 1;  ///< 0 thin, 1 medium, 2 thick (DefineFontAlignZones).
  bool engineFont = false;  ///< DefineFont4.
};

/// The table for a font: the movie's or the built-in table of its name and
/// style, then of its name in regular style, then by its thickness hint.
/// DefineFont4 fonts follow the same tables for their name and fall back to
/// the built-in "Arial" regular table.
const CsmTable* resolveCsmTable(const CsmTableList* movieTables, const CsmTableList& globalTables,
                                const CsmFontFacts& font);

/// The per-text settings of a CSMTextSettings tag.
struct CsmTextSettings {
  int32_t useAdvanced = 3;  ///< 0 normal, 1 advanced, 3 unspecified.
  int32_t gridFit = 7;      ///< 0 none, 1 pixel, 2 sub-pixel, 7 unspecified.
  float thickness = 0;
  float sharpness = 0;
  uint32_t characterId = 0;

  /// 0 or 1: the movie's override (unless 999), the record's value (unless 3), else by version (above 7: 1).
  int32_t advanced(int32_t movieOverride, int32_t swfVersion) const;
  /// 0, 1 or 2: the record's value unless 7, else the manager's default (999 reads as 1).
  int32_t effectiveGridFit(uint32_t managerDefault) const;
};

/// The settings of a CSMTextSettings tag from its bytes after the id; no
/// bytes: normal anti-aliasing.
CsmTextSettings parseCsmTextSettings(const uint8_t* body, int32_t length, uint32_t characterId);

/// Light text: 30R + 59G + 11B above 20000.
int32_t csmColorClass(uint32_t argb);

/// The final cutoffs of a glyph `sizePixels` high in colour class `colorClass`
/// from `table` (and the built-in table of its name and style when the
/// movie's override is set or this table has no entry), with the text's
/// thickness and sharpness.
CsmTableEntry csmCutoffs(const CsmTable* table, const CsmTableList& globalTables, bool overrideSet,
                         int32_t colorClass, float sizePixels, float thickness, float sharpness);

/// Interpolates between two bracketing entries (either may be null) and
/// applies thickness and sharpness; the result's final cutoffs are set.
CsmTableEntry interpolateCsmEntry(const CsmTableEntry* lower, const CsmTableEntry* upper, float size,
                                  float thickness, float sharpness);

}  // namespace qz
