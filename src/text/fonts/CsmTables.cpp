/*
 * Keeps tables of inside and outside cutoffs by font name and style, and works out the pair to use
 * for a text's size and colour. Built-in tables fill the global list, content can replace a
 * table's entries, and a lookup falls from the movie's tables to the global ones and then to a
 * stock font. The chosen table goes to csmCutoffs, which brackets the pixel size, interpolates and
 * adds thickness and sharpness. The built-in load skips a list that already holds a table, so it
 * has to come before other additions to that list.
 */
#include "text/fonts/CsmTables.h"

#include <algorithm>
#include <cstring>

namespace qz {

namespace {

// A built-in entry as the source lists it: size in points, cutoffs.
struct SourceEntry {
  float points;
  float inside, outside;
};
// Entries of one class may repeat a size, as the light half of list M does at 6 points, so their
// order matters to bracket(). lightFirst only decides which class is stored first; lookups filter
// by class and give the same cutoffs either way.
struct SourceList {
  std::vector<SourceEntry> dark, light;
  bool lightFirst = false;
};

// The letter is the index, 'C' - 'A' = 2, so the lists must stay in letter order without gaps and
// a key may use only 'A' to 'Q'.
const SourceList& sourceList(char letter) {
  static const SourceList lists[] = {
      /*A*/ {{{16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}, {16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}},
             {{16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}, {16, 0.5f, -0.56f}, {32, 0.8f, -0.8f}},
             true},
      /*B*/ {{{6, 0.304f, -0.405f}, {8, 0.373f, -0.407f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
             {{6, 0.075f, -0.675f}, {9, 0.255f, -0.595f}, {12, 0.4f, -0.54f}, {20, 0.65f, -0.55f}}},
      /*C*/ {{{6, 0.436f, -0.44f}, {8, 0.494f, -0.43f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
             {{6, 0.075f, -0.675f}, {9, 0.305f, -0.545f}, {12, 0.44f, -0.5f}, {20, 0.65f, -0.55f}}},
      /*D*/ {{{6, 0.316f, -0.416f}, {12, 0.516f, -0.416f}, {20, 0.65f, -0.55f}},
             {{6, 0.065f, -0.685f}, {9, 0.155f, -0.695f}, {12, 0.32f, -0.62f}, {20, 0.55f, -0.65f}}},
      /*E*/ {{{6, 0.56f, -0.42f}, {12, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
             {{6, 0.175f, -0.575f}, {9, 0.455f, -0.395f}, {12, 0.52f, -0.42f}, {20, 0.65f, -0.55f}}},
      /*F*/ {{{6, 0.77f, -0.29f}, {12, 0.54f, -0.44f}, {20, 0.65f, -0.55f}},
             {{6, 0.393f, -0.473f}, {12, 0.498f, -0.443f}, {20, 0.695f, -0.637f}}},
      /*G*/ {{{6, 0.336f, -0.485f}, {12, 0.54f, -0.44f}, {20, 0.65f, -0.55f}},
             {{6, 0.105f, -0.765f}, {9, 0.195f, -0.835f}, {12, 0.32f, -0.76f}, {20, 0.4f, -0.8f}}},
      /*H*/ {{{6, 0.25f, -0.53f}, {9, 0.2f, -0.44f}, {10, 0.238f, -0.438f}, {20, 0.4f, -0.6f}},
             {{6, 0.075f, -0.825f}, {9, 0.025f, -0.825f}, {12, 0.12f, -0.82f}, {20, 0.34f, -0.86f}}},
      /*I*/ {{{6, 0.33f, -0.45f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
             {{6, 0.035f, -0.715f}, {9, 0.115f, -0.735f}, {12, 0.29f, -0.65f}, {20, 0.54f, -0.66f}}},
      /*J*/ {{{6, 0.365f, -0.415f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
             {{6, 0.075f, -0.675f}, {9, 0.305f, -0.545f}, {12, 0.44f, -0.5f}, {20, 0.65f, -0.55f}}},
      /*K*/ {{{6, 0.336f, -0.485f}, {10, 0.238f, -0.438f}, {20, 0.4f, -0.6f}},
             {{6, 0.01f, -0.781f}, {10, 0.059f, -0.824f}, {20, 0.34f, -0.86f}}},
      /*L*/ {{{6, 0.56f, -0.5f}, {8, 0.56f, -0.5f}, {9, 0.55f, -0.48f}, {10, 0.575f, -0.475f}, {20, 0.65f, -0.55f}},
             {{6, 0.025f, -0.725f}, {9, 0.155f, -0.895f}, {12, 0.235f, -0.815f}, {20, 0.41f, -0.79f}}},
      /*M*/ {{{6, 0.315f, -0.465f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
             {{6, 0.025f, -0.725f}, {6, 0.105f, -0.745f}, {12, 0.18f, -0.76f}, {20, 0.41f, -0.79f}}},
      /*N*/ {{{6, 0.373f, -0.407f}, {8, 0.49f, -0.39f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
             {{6, 0.075f, -0.675f}, {9, 0.255f, -0.595f}, {12, 0.39f, -0.55f}, {20, 0.65f, -0.55f}}},
      /*O*/ {{{6, 0.77f, -0.29f}, {20, 0.77f, -0.29f}},
             {{6, 0.075f, -0.675f}, {9, 0.45f, -0.405f}, {12, 0.57f, -0.37f}, {20, 0.7f, -0.5f}}},
      /*P*/ {{{6, 0.337f, -0.437f}, {12, 0.53f, -0.43f}, {20, 0.65f, -0.55f}},
             {{6, 0.015f, -0.735f}, {9, 0.065f, -0.785f}, {12, 0.21f, -0.73f}, {20, 0.32f, -0.88f}}},
      /*Q*/ {{{6, 0.42f, -0.36f}, {8, 0.49f, -0.39f}, {9, 0.56f, -0.42f}, {13, 0.56f, -0.42f}, {20, 0.61f, -0.47f}},
             {{6, 0.075f, -0.675f}, {9, 0.255f, -0.595f}, {12, 0.44f, -0.5f}, {20, 0.65f, -0.55f}}},
  };
  return lists[letter - 'A'];
}

// The style uses the codes of resolveCsmTable: 0 plain, 1 bold, 2 italic, 3 both.
struct BuiltinKey {
  const char* name;
  int32_t style;
  char list;
};

// Names are compared exactly. The plain rows "default", "Arial", "Arial Black" and "Courier New"
// are also the last resort of resolveCsmTable, which returns null if the one it wants is gone.
constexpr BuiltinKey kBuiltinKeys[] = {
    {"default", 0, 'A'}, {"Andale Mono IPA", 0, 'B'}, {"Arial", 0, 'C'}, {"Arial Italic", 0, 'C'},
    {"Arial", 2, 'D'}, {"Arial Black", 0, 'E'}, {"Bell MT", 0, 'B'}, {"Bernard MT Condensed", 0, 'F'},
    {"Bodoni MT", 0, 'G'}, {"Bookman OS", 0, 'C'}, {"Calisto MT", 0, 'B'}, {"Castellar", 0, 'H'},
    {"Centaur", 0, 'G'}, {"Century Gothic", 0, 'I'}, {"Century Schoolbook", 0, 'C'}, {"Colona MT", 0, 'B'},
    {"Comic Sans MS", 0, 'J'}, {"Courier New", 0, 'H'}, {"Curlz MT", 0, 'K'}, {"Engravers MT", 0, 'G'},
    {"Felix Titling", 0, 'G'}, {"Footlight MT Light", 0, 'G'}, {"Forte", 0, 'E'}, {"Garamond", 0, 'G'},
    {"Georgia", 0, 'L'}, {"Georgia", 2, 'M'}, {"Gill Sans MT", 0, 'C'}, {"Helvetica", 0, 'N'},
    {"Impact", 0, 'O'}, {"Imprint MT Shadow", 0, 'G'}, {"Lucida Console", 0, 'C'}, {"Lucida Sans Regular", 0, 'C'},
    {"Matura MT Script Capitals", 0, 'E'}, {"OCR A Extended", 0, 'C'}, {"Old English Text MT", 0, 'C'},
    {"Onyx", 0, 'C'}, {"Palace Script MT", 0, 'G'}, {"Perpetua", 0, 'G'}, {"Perpetua Titling MT Light", 0, 'H'},
    {"Rockwell", 0, 'C'}, {"Script MT Bold", 0, 'E'}, {"Tahoma", 0, 'C'}, {"Times New Roman", 0, 'G'},
    {"Times New Roman", 2, 'P'}, {"Trebuchet MS", 0, 'Q'}, {"Tw Cen MT", 0, 'C'}, {"Verdana", 0, 'B'},
    {"Webdings", 0, 'E'}, {"Windgdings", 0, 'E'},
};
static_assert(sizeof(kBuiltinKeys) / sizeof(kBuiltinKeys[0]) == 49);

}  // namespace

// Finds the nearest entries of one class around a size: the largest at or below it and the
// smallest above it. Entries need no sorting, and a side without a match stays null. With the dark
// half of list D, stored at about 8, 16 and 26.7 pixels, a size of 12 gives 8 and 16. The pointers
// lead into `entries` and last only until that vector changes.
CsmTable::Bracket CsmTable::bracket(int32_t colorClass, float size) const {
  Bracket b;
  for (const CsmTableEntry& e : entries) {
    if (e.colorClass != colorClass) continue;
    if (e.fontSize <= size) {
      // Among equal sizes the last entry wins as lower and the first as upper. In the light half
      // of list M, sizes from 8 pixels up start from the second 6-point entry, while smaller sizes
      // use the first.
      if (!b.lower || e.fontSize >= b.lower->fontSize) b.lower = &e;
    } else if (!b.upper || e.fontSize < b.upper->fontSize) {
      b.upper = &e;
    }
  }
  return b;
}

// An exact style wins wherever it stands in the list. Failing that, a bold or italic request takes
// the bold-italic table of the same name, but a plain request gets null. An absent name matches
// only tables that have no name.
CsmTable* CsmTableList::find(const std::optional<std::string>& name, int32_t style) const {
  CsmTable* boldItalic = nullptr;
  for (const auto& t : tables_) {
    if (t->name != name) continue;
    if (t->style == style) return t.get();
    if (t->style == 3) boldItalic = t.get();
  }
  return style != 0 ? boldItalic : nullptr;
}

// Does not look for an existing table: of two with the same name and style, find() returns the
// earlier. Each table is allocated on its own, so the returned pointer survives later additions.
CsmTable* CsmTableList::add(std::optional<std::string> name, int32_t style) {
  auto table = std::make_unique<CsmTable>();
  table->name = std::move(name);
  table->style = style;
  tables_.push_back(std::move(table));
  return tables_.back().get();
}

void loadBuiltinCsmTables(CsmTableList& list) {
  if (list.size() != 0) return;
  constexpr float kPixelsPerPoint = 1.3333334f;
  for (const BuiltinKey& key : kBuiltinKeys) {
    CsmTable* table = list.add(std::string(key.name), key.style);
    const SourceList& source = sourceList(key.list);
    auto append = [table](const std::vector<SourceEntry>& entries, int32_t colorClass) {
      for (const SourceEntry& s : entries) {
        CsmTableEntry e;
        // Lookups work in pixels, so 12 points are stored as 16.
        e.fontSize = s.points * kPixelsPerPoint;
        e.colorClass = colorClass;
        e.insideCutoff = s.inside;
        e.outsideCutoff = s.outside;
        table->entries.push_back(e);
      }
    };
    if (source.lightFirst) {
      append(source.light, 1);
      append(source.dark, 0);
    } else {
      append(source.dark, 0);
      append(source.light, 1);
    }
  }
}

// The list keeps ownership of the returned table. An empty `values` leaves a table without
// entries, for which csmCutoffs turns to the global one.
CsmTable* replaceCsmTable(CsmTableList& list, const std::optional<std::string>& name, int32_t style,
                          int32_t colorClass, const std::vector<CsmSettingsValues>& values) {
  CsmTable* table = list.find(name, style);
  if (!table) table = list.add(name, style);
  // Entries of both colour classes go, not just those of `colorClass`. Lookups for the other class
  // then rely on the fallbacks in csmCutoffs.
  table->entries.clear();
  for (const CsmSettingsValues& v : values) {
    CsmTableEntry e;
    e.fontSize = v.fontSize;
    e.colorClass = colorClass;
    e.insideCutoff = v.insideCutoff;
    e.outsideCutoff = v.outsideCutoff;
    table->entries.push_back(e);
  }
  return table;
}

// True only when the level really changes; an unsupported or equal level leaves the setting alone.
bool MovieCsmSettings::setMaxLevel(int32_t level) {
  if ((level != 3 && level != 4 && level != 7) || level == maxLevel) return false;
  maxLevel = level;
  return true;
}

// Tries the exact style in the movie's tables, then in the global ones, before repeating both with
// the plain style. Bold Verdana has no built-in table of its own, so unless content registered one
// it ends at the plain Verdana table.
const CsmTable* resolveCsmTable(const CsmTableList* movieTables, const CsmTableList& globalTables,
                                const CsmFontFacts& font) {
  int32_t style = font.bold && font.italic ? 3 : font.italic ? 2 : font.bold ? 1 : 0;
  // NOTE: DefineFont4 fonts once took the built-in "Arial" table at once,
  // ignoring a table content registered for their name.
  for (int32_t s : {style, 0}) {
    if (movieTables)
      if (const CsmTable* t = movieTables->find(font.name, s)) return t;
    if (const CsmTable* t = globalTables.find(font.name, s)) return t;
    // A plain font has already been looked up with style 0, so a second pass would repeat the
    // first.
    if (style == 0) break;
  }
  const char* fallback = "default";
  if (font.engineFont)
    fallback = "Arial";
  else if (font.tableHint == 2)
    fallback = "Arial Black";
  else if (font.tableHint == 1)
    fallback = "Arial";
  else if (font.tableHint == 0)
    fallback = "Courier New";
  return globalTables.find(std::string(fallback), 0);
}

// The top two bits of the first byte are useAdvanced and the next three gridFit: 0x48 gives 1 and
// 1. Thickness needs 5 bytes and sharpness 9; a shorter body leaves them at their defaults. An
// empty body turns advanced off.
CsmTextSettings parseCsmTextSettings(const uint8_t* body, int32_t length, uint32_t characterId) {
  CsmTextSettings s;
  s.characterId = characterId;
  if (!body || length <= 0) {
    s.useAdvanced = 0;
    return s;
  }
  s.useAdvanced = body[0] >> 6;
  s.gridFit = (body[0] >> 3) & 7;
  if (length >= 5) std::memcpy(&s.thickness, body + 1, 4);
  if (length >= 9) std::memcpy(&s.sharpness, body + 5, 4);
  return s;
}

// An override other than 999 decides alone. Otherwise a stored 3 leaves it to the movie's version:
// 8 gives 1, 7 gives 0.
int32_t CsmTextSettings::advanced(int32_t movieOverride, int32_t swfVersion) const {
  if (movieOverride != 999) return movieOverride == 1 ? 1 : 0;
  if (useAdvanced != 3) return useAdvanced == 1 ? 1 : 0;
  return swfVersion > 7 ? 1 : 0;
}

// A stored 7 defers to the manager's default, where 999 means unset and gives 1.
int32_t CsmTextSettings::effectiveGridFit(uint32_t managerDefault) const {
  if (gridFit != 7) return gridFit;
  return managerDefault == 999 ? 1 : int32_t(managerDefault);
}

// The weights add up to 100, so the sum runs from 0 to 25500. Grey 200 gives exactly 20000 and
// stays dark (0); grey 201 gives 20100 and is light (1). Alpha plays no part.
int32_t csmColorClass(uint32_t argb) {
  uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return 30 * r + 59 * g + 11 * b > 20000 ? 1 : 0;
}

// With both neighbours, the upper size must be greater than the lower, as bracket() ensures, or
// the division fails. Halfway between 8 and 16 pixels, inside cutoffs 0.316 and 0.516 give 0.416.
// With one neighbour its cutoffs are used unchanged, without extrapolation.
CsmTableEntry interpolateCsmEntry(const CsmTableEntry* lower, const CsmTableEntry* upper, float size,
                                  float thickness, float sharpness) {
  CsmTableEntry result;
  if (lower && upper) {
    result = *lower;
    float t = (size - lower->fontSize) / (upper->fontSize - lower->fontSize);
    result.insideCutoff = lower->insideCutoff + t * (upper->insideCutoff - lower->insideCutoff);
    result.outsideCutoff = lower->outsideCutoff + t * (upper->outsideCutoff - lower->outsideCutoff);
  } else if (lower || upper) {
    result = lower ? *lower : *upper;
  }
  // Sharpness counts up to 400 either way and thickness up to 200. Thickness moves both cutoffs
  // together, while sharpness moves them in opposite directions. At size 10, thickness 100 and
  // sharpness 200 give c = 0.02 and d = -0.01: inside drops by 0.2 and outside stays.
  float c = std::clamp(sharpness / 10000.0f, -0.04f, 0.04f);
  float d = -std::clamp(thickness / 10000.0f, -0.02f, 0.02f);
  result.finalInside = result.insideCutoff + (d - c / 2) * size;
  result.finalOutside = result.outsideCutoff + (d + c / 2) * size;
  return result;
}

// A null table is allowed and ends at the default entry, still adjusted for thickness and
// sharpness.
CsmTableEntry csmCutoffs(const CsmTable* table, const CsmTableList& globalTables, bool overrideSet,
                         int32_t colorClass, float sizePixels, float thickness, float sharpness) {
  auto bracketWithGlobal = [&](int32_t cls) {
    CsmTable::Bracket b;
    if (!table) return b;
    const CsmTable* global = globalTables.find(table->name, table->style);
    // With the override set, the table's own entries are ignored even when the global list has no
    // counterpart.
    if (overrideSet) return global ? global->bracket(cls, sizePixels) : b;
    b = table->bracket(cls, sizePixels);
    // The global table steps in only when both sides are missing; one neighbour is enough to keep
    // the table's own result.
    if (!b.lower && !b.upper && global) b = global->bracket(cls, sizePixels);
    return b;
  };
  CsmTable::Bracket b = bracketWithGlobal(colorClass);
  // A table filled for one colour class serves the other too.
  if (!b.lower && !b.upper) b = bracketWithGlobal(1 - colorClass);
  static const CsmTableEntry kDefault{};
  if (!b.lower && !b.upper) b.lower = &kDefault;
  return interpolateCsmEntry(b.lower, b.upper, sizePixels, thickness, sharpness);
}

}  // namespace qz
