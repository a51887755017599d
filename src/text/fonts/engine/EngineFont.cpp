/*
 * Builds a font object from the tables of a data provider and answers queries about it from the
 * stored values. EngineFont::create works through the tables in a fixed order, because later steps
 * use earlier results: head gives the units per em that scale the defaults, and the line metrics
 * feed the baselines. One status word runs through the steps; once it is set, the remaining ones
 * do nothing useful and the partly built font is destroyed at the end. Table readers kept in the
 * font are shared by the objects built on them and are released after those objects in destroy.
 */
#include "text/fonts/engine/EngineFont.h"

#include <cstring>

#include "text/fonts/engine/Baseline.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/Kerning.h"
#include "text/fonts/engine/OtLayout.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

namespace {

// Location numbers are unique only within a module: 1 means a missing provider in the font module
// but a bad version in the head or horizontal header module.
enum : uint32_t {
  kLocNoProvider = 1,
  kLocAlloc = 2,
  kLocNoHead = 3,
  kLocNoCmapRecord = 4,
  kLocNoCmap = 5,
  kLocHeadVersion = 1,
  kLocHheaVersion = 1,
  kLocVheaVersion = 2,
};

// Defaults in 1/2048 em.
constexpr int32_t kDefaultAscender = 1481;
constexpr int32_t kDefaultDescender = -558;
constexpr int32_t kDefaultLineGap = 410;
constexpr int32_t kDefaultXHeight = 897;
constexpr int32_t kDefaultCapHeight = 1333;

// The character-map preference list of (platform, encoding).
constexpr uint32_t kCmapPreference[][2] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {3, 0}};

// The tag is an array of five characters, four plus the terminator, so short names need their
// padding, as in "cvt " and "CFF ". The callers treat a null result as a missing table.
TableReader* reader(EngineFont* font, EngineStatus* status, const char (&tag)[5]) {
  return font->provider->makeTableReader(font->allocator, status, font->face, tableTag(tag));
}

// Takes the pointer by reference and nulls it, so releasing the same slot twice does nothing the
// second time.
void releaseReader(TableReader*& r) {
  if (r != nullptr) r->release();
  r = nullptr;
}

// A horizontal or vertical header with its metrics table. The header reader is kept by the caller until
// creation ends (the line metrics read it again).
void readMetricsHeader(EngineFont* font, EngineStatus* status, TableReader* header, uint32_t location,
                       const char (&metricsTag)[5], TableReader** metricsReader, MetricsTable** metrics) {
  // A missing header is not an error; the metrics pointers simply stay null.
  if (header == nullptr || *status != 0) return;
  // Offset 0 is the major version. Both headers report under the same module, and the location
  // tells them apart: 1 for hhea, 2 for vhea.
  if (header->readU16(status, 0) != 1) {
    setEngineStatus(status, location, kModuleHorizontalHeader, kEngineBadFontData);
    return;
  }
  // Both header tables keep the number of full advance-and-bearing entries at offset 34; the
  // metrics table can't be split without it.
  uint32_t count = header->readU16(status, 34);
  if (*status != 0) return;
  *metricsReader = reader(font, status, metricsTag);
  if (*metricsReader != nullptr) *metrics = MetricsTable::create(font->allocator, status, *metricsReader, count);
}

// Unlike the other tables read for font-wide values, head is required, since everything else is
// measured in its units per em.
void readHead(EngineFont* font, EngineStatus* status, TableReader* head, const FontRequest* request) {
  if (head == nullptr) {
    setEngineStatus(status, kLocNoHead, kModuleFont, kEngineBadFontData);
    return;
  }
  if (head->readU16(status, 0) != 1) {
    setEngineStatus(status, kLocHeadVersion, kModuleHead, kEngineBadFontData);
    return;
  }
  font->headFlags = head->readU16(status, 16);
  font->unitsPerEm = head->readU16(status, 18);
  // Four signed values in table order: xMin, yMin, xMax, yMax.
  font->fontBox = FontBox{head->readS16(status, 36), head->readS16(status, 38), head->readS16(status, 40),
                          head->readS16(status, 42)};
  font->macStyle = head->readU16(status, 44);
  font->indexToLocFormat = head->readU16(status, 50);
  if (request != nullptr) {
    // Styles are synthesised only when asked for and not already in the design. Bit 0 of macStyle
    // is bold and bit 1 italic: a bold request on a font with macStyle 1 gives 0, on one with
    // macStyle 2 it gives 1. Without a request both stay 0.
    font->syntheticBold = request->bold != 0 && (font->macStyle & 1) == 0 ? 1 : 0;
    font->syntheticItalic = request->italic != 0 && (font->macStyle & 2) == 0 ? 1 : 0;
  }
}

// Picks ascender, descender and line gap from one source as a set: OS/2 typographic values first,
// then hhea, then scaled defaults. Needs unitsPerEm, so readHead must have run.
void readLineMetrics(EngineFont* font, EngineStatus* status, TableReader* hhea, TableReader* os2) {
  uint32_t upem = font->unitsPerEm;
  int32_t hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0;
  if (hhea != nullptr) {
    hheaAscender = hhea->readS16(status, 4);
    hheaDescender = hhea->readS16(status, 6);
    hheaLineGap = hhea->readS16(status, 8);
    // Kept apart from descender, which may come from OS/2 instead; hheaDescenderOf returns this
    // one.
    font->hheaDescender = hheaDescender;
  } else {
    font->hheaDescender = scaleFrom2048(kDefaultDescender, upem);
  }
  int32_t typoAscender = 0, typoDescender = 0;
  if (os2 != nullptr) {
    typoAscender = os2->readS16(status, 68);
    typoDescender = os2->readS16(status, 70);
  }
  // The typographic values count only when the descender lies below the ascender, so a table with
  // both at 0 falls through to hhea. With 750 and 250 in OS/2 and -250 in hhea, the set is
  // accepted and the descender becomes -250.
  if (os2 != nullptr && typoDescender < typoAscender) {
    font->ascender = typoAscender;
    font->descender = typoDescender;
    font->lineGap = os2->readS16(status, 72);
    // Some fonts give a positive typographic descender; the header's sign is the one meant.
    if (hhea != nullptr && typoDescender >= 1 && hheaDescender < 0) font->descender = -typoDescender;
  } else if (hhea != nullptr) {
    font->ascender = hheaAscender;
    font->descender = hheaDescender;
    font->lineGap = hheaLineGap;
  } else {
    // For a font of 1000 units per em, 1481 becomes about 723 and -558 about -272.
    font->ascender = scaleFrom2048(kDefaultAscender, upem);
    font->descender = scaleFrom2048(kDefaultDescender, upem);
    font->lineGap = scaleFrom2048(kDefaultLineGap, upem);
  }
  // These two hold for a font without OS/2; readOs2 runs afterwards and overwrites them when the
  // table is there.
  font->embeddingFlags = 0;
  font->serifStyle = 0;
}

void readOs2(EngineFont* font, EngineStatus* status, TableReader* os2) {
  uint32_t upem = font->unitsPerEm;
  if (os2 != nullptr) {
    // Offsets 33 and 36 are the serif-style and contrast bytes of the PANOSE block that starts at
    // 32. Contrast 5 to 9 sets highContrast, which makes emboldenStrength choose the weaker
    // emboldening.
    uint32_t contrast = os2->readU8(status, 36);
    font->highContrast = contrast >= 5 && contrast <= 9 ? 1 : 0;
    font->serifStyle = os2->readU8(status, 33);
    font->subscript = ScriptMetrics{os2->readS16(status, 10), os2->readS16(status, 12), os2->readS16(status, 14),
                                    os2->readS16(status, 16)};
    font->superscript = ScriptMetrics{os2->readS16(status, 18), os2->readS16(status, 20), os2->readS16(status, 22),
                                      os2->readS16(status, 24)};
    // The table stores the size at 26 ahead of the position at 28, the reverse of the order here.
    font->strikeoutPosition = os2->readS16(status, 28);
    font->strikeoutSize = os2->readS16(status, 26);
    // The x-height and cap height exist from version 2 on, whose table is 96 bytes long. The
    // length is tested too, so a short table that claims version 2 isn't read past its end.
    if (os2->readU16(status, 0) >= 2 && os2->length() >= 96) {
      font->xHeight = os2->readS16(status, 86);
      font->capHeight = os2->readS16(status, 88);
    } else {
      font->xHeight = 0;
      font->capHeight = 0;
    }
    font->weightClass = static_cast<int32_t>(os2->readU16(status, 4));
    font->embeddingFlags = os2->readS16(status, 8);
  } else {
    // The defaults are fractions of the em: 1229 of 2048 is about 0.6, so a 1000-unit font gets a
    // subscript width of about 600.
    auto s = [upem](int32_t v) { return scaleFrom2048(v, upem); };
    font->subscript = ScriptMetrics{s(1229), s(1331), s(0), s(154)};
    font->superscript = ScriptMetrics{s(1229), s(1331), s(0), s(717)};
    font->strikeoutPosition = s(537);
    font->strikeoutSize = s(102);
    // Marks the weight as unknown, which 0 or a real class could not.
    font->weightClass = -1;
  }
  // Catches three cases at once: no OS/2 table, one too old to have the value, and a stored value
  // of zero or less. At 1000 units per em the x-height then becomes about 438.
  if (font->xHeight < 1) font->xHeight = scaleFrom2048(kDefaultXHeight, upem);
  if (font->capHeight < 1) font->capHeight = scaleFrom2048(kDefaultCapHeight, upem);
}

void readPost(EngineFont* font, EngineStatus* status, TableReader* post) {
  if (post != nullptr) {
    font->underlinePosition = post->readS16(status, 8);
    font->underlineThickness = post->readS16(status, 10);
    // The angle is a 16.16 fixed number and only its upper half is read, giving whole degrees
    // rounded down: -12.5 is stored as FFF38000 and reads as -13.
    font->italicAngle = post->readS16(status, 4);
    font->isFixedPitch = post->readU32(status, 12);
  } else {
    // The italic angle and the fixed-pitch flag keep their initial zero in this case.
    font->underlinePosition = scaleFrom2048(-153, font->unitsPerEm);
    font->underlineThickness = scaleFrom2048(102, font->unitsPerEm);
  }
}

// The subtables were created from the character map, so they are destroyed before it. cmapReader
// is left alone and goes with the other readers in destroy.
void dropCharacterMap(EngineFont* font) {
  if (font->variationSubtable != nullptr) VariationSubtable::destroy(font->variationSubtable);
  if (font->unicodeSubtable != nullptr) CmapSubtable::destroy(font->unicodeSubtable);
  if (font->characterMap != nullptr) CharacterMap::destroy(font->characterMap);
  font->variationSubtable = nullptr;
  font->unicodeSubtable = nullptr;
  font->characterMap = nullptr;
}

// Selects one Unicode or symbol subtable, adds the optional variation subtable and fills the ASCII
// glyph table. If the status is set on the way, the pieces made so far are dropped together.
void buildCharacterMap(EngineFont* font, EngineStatus* status) {
  font->cmapReader = reader(font, status, "cmap");
  if (*status != 0) return;
  if (font->cmapReader == nullptr) {
    setEngineStatus(status, kLocNoCmap, kModuleFont, kEngineBadFontData);
    return;
  }
  font->characterMap = CharacterMap::create(font->allocator, status, font->cmapReader);
  if (font->characterMap == nullptr) {
    dropCharacterMap(font);
    return;
  }
  int32_t chosen = -1;
  // The first pair found wins. The list starts with the full-repertoire maps (3,10) and (0,4),
  // then the basic-plane ones; (3,0) comes last, so a font is marked as a symbol font only when it
  // has none of the others.
  for (const auto& pair : kCmapPreference) {
    chosen = font->characterMap->findRecord(status, pair[0], pair[1]);
    if (*status != 0) break;
    if (chosen >= 0) {
      font->isSymbolFont = pair[0] == 3 && pair[1] == 0 ? 1 : 0;
      break;
    }
  }
  // A font with none of the listed maps is rejected, since characters could not be turned into
  // glyphs.
  if (*status == 0 && chosen < 0) setEngineStatus(status, kLocNoCmapRecord, kModuleFont, kEngineBadFontData);
  if (*status == 0) font->unicodeSubtable = CmapSubtable::create(font->characterMap, status, chosen);
  if (*status == 0) {
    // Record (0,5) holds variation sequences, not ordinary mappings, so it is looked up apart from
    // the preference list. Lacking it is normal and leaves variationSubtable null.
    int32_t variations = font->characterMap->findRecord(status, 0, 5);
    if (variations >= 0 && *status == 0) {
      font->variationSubtable = VariationSubtable::create(font->characterMap, status, variations);
    }
  }
  if (*status == 0 && font->unicodeSubtable != nullptr) {
    // Looks up the 96 codes from 32 to 127 in advance, stored from index 0: 'A' is 65 and lands at
    // 33.
    for (uint32_t c = 32; c < 128 && *status == 0; ++c) {
      font->asciiGlyphs[c - 32] = static_cast<uint16_t>(font->unicodeSubtable->glyphFor(status, c));
    }
  }
  if (*status != 0) dropCharacterMap(font);
}

}  // namespace

// Returns a complete font or null with the status set. A status already set on entry returns null
// at once, before anything is allocated.
EngineFont* EngineFont::create(EngineAllocator* allocator, EngineStatus* status, FontDataProvider* provider,
                               uint32_t face, const FontRequest* request) {
  if (*status != 0) return nullptr;
  // 1. The font object.
  if (provider == nullptr) {
    setEngineStatus(status, kLocNoProvider, kModuleFont, kEngineBadArgument);
    return nullptr;
  }
  void* block = engineAllocate(allocator, sizeof(EngineFont));
  if (block == nullptr) {
    setEngineStatus(status, kLocAlloc, kModuleFont, kEngineOutOfMemory);
    return nullptr;
  }
  auto* font = new (block) EngineFont();  // every field zero
  font->allocator = allocator;
  // The font borrows the provider: destroy doesn't release it, so whoever made the provider must
  // keep it until the font is gone.
  font->provider = provider;
  font->face = face;

  // 2-3. Horizontal and vertical headers with their metrics.
  TableReader* hhea = reader(font, status, "hhea");
  // hhea stays open until the end of creation because readLineMetrics reads it again.
  readMetricsHeader(font, status, hhea, kLocHheaVersion, "hmtx", &font->hmtxReader, &font->horizontalMetrics);
  TableReader* vhea = nullptr;
  if (*status == 0) vhea = reader(font, status, "vhea");
  readMetricsHeader(font, status, vhea, kLocVheaVersion, "vmtx", &font->vmtxReader, &font->verticalMetrics);

  // 4-10. Font-wide values from head, OS/2 and post.
  if (*status == 0) {
    TableReader* head = reader(font, status, "head");
    TableReader* os2 = reader(font, status, "OS/2");
    TableReader* post = reader(font, status, "post");
    // head comes first, as the three steps after it scale their defaults by unitsPerEm. OS/2 and
    // post may be null.
    if (*status == 0) readHead(font, status, head, request);
    if (*status == 0) readLineMetrics(font, status, hhea, os2);
    if (*status == 0) readOs2(font, status, os2);
    if (*status == 0) readPost(font, status, post);
    releaseReader(head);
    releaseReader(os2);
    releaseReader(post);
  }

  // 11. Character map.
  if (*status == 0) buildCharacterMap(font, status);

  // 12. Kerning (makeTableReader gives nothing once the status is set).
  font->kernReader = reader(font, status, "kern");
  if (font->kernReader != nullptr) {
    if (font->kernReader->length() != 0) {
      font->kerning = KernTable::create(allocator, status, font->kernReader);
    } else {
      releaseReader(font->kernReader);
    }
  }

  // 13-14. Glyph classes and baselines.
  if (*status == 0) {
    font->gdefReader = reader(font, status, "GDEF");
    if (font->gdefReader != nullptr)
      font->glyphClassCache = GlyphClassCache::create(allocator, status, font->gdefReader);
  }
  if (*status == 0) {
    TableReader* base = reader(font, status, "BASE");
    // Uses the ascender and descender chosen by readLineMetrics. A missing BASE table is passed on
    // as null and does not stop creation here.
    computeBaselines(allocator, status, base, font->ascender, font->descender, font->unitsPerEm, font->baselines);
    releaseReader(base);
  }

  // 15. Outline tables: TrueType with both loca and glyf, else CFF.
  if (*status == 0) {
    font->locaReader = reader(font, status, "loca");
    // glyf is opened only when loca exists. If either is missing the CFF table is tried, and
    // having no outline table at all does not set the status here.
    if (font->locaReader != nullptr) font->glyfReader = reader(font, status, "glyf");
    if (font->locaReader != nullptr && font->glyfReader != nullptr) {
      font->cvtReader = reader(font, status, "cvt ");
      font->prepReader = reader(font, status, "prep");
      font->fpgmReader = reader(font, status, "fpgm");
      font->maxpReader = reader(font, status, "maxp");
      // Offset 4 of maxp is the glyph count. It is read only on the TrueType path; a font with CFF
      // outlines leaves create with glyphCount 0.
      if (font->maxpReader != nullptr) font->glyphCount = static_cast<uint16_t>(font->maxpReader->readU16(status, 4));
      if (*status == 0) {
        font->glyphLocations = GlyphLocationIndex::create(allocator, status, font->locaReader, font->glyfReader);
      }
    } else {
      font->cffReader = reader(font, status, "CFF ");
    }
  }

  // 16. Layout and naming tables.
  font->gsubReader = reader(font, status, "GSUB");
  font->gposReader = reader(font, status, "GPOS");
  font->vorgReader = reader(font, status, "VORG");
  font->nameReader = reader(font, status, "name");
  font->hdmxReader = reader(font, status, "hdmx");

  // 17. Colour and bitmap tables never fail the font.
  if (*status == 0) {
    // A separate status collects errors from these four tables and is then discarded, so a damaged
    // colour table costs the font its colour glyphs and nothing more.
    EngineStatus own = 0;
    font->colrReader = reader(font, &own, "COLR");
    font->cpalReader = reader(font, &own, "CPAL");
    font->cblcReader = reader(font, &own, "CBLC");
    font->cbdtReader = reader(font, &own, "CBDT");
  }

  // 18-19.
  font->productionMarker = -1;
  // Released before the status test so that both outcomes give the two temporary readers back.
  releaseReader(hhea);
  releaseReader(vhea);
  if (*status != 0) {
    // Works on a half-built font because every field started at zero and destroy skips null
    // members.
    destroy(font);
    return nullptr;
  }
  return font;
}

// Runs the user-data callback first, while the font is still whole, then the objects built on the
// tables, and the readers last.
void EngineFont::destroy(EngineFont* font) {
  if (font == nullptr) return;
  if (font->userDataRelease != nullptr && font->userData != nullptr) font->userDataRelease(font->userData);
  if (font->glyphLocations != nullptr) GlyphLocationIndex::destroy(font->glyphLocations);
  dropCharacterMap(font);
  if (font->horizontalMetrics != nullptr) MetricsTable::destroy(font->horizontalMetrics);
  if (font->verticalMetrics != nullptr) MetricsTable::destroy(font->verticalMetrics);
  if (font->kerning != nullptr) KernTable::destroy(font->kerning);
  if (font->glyphClassCache != nullptr) GlyphClassCache::destroy(font->glyphClassCache);
  destroyLookupSequenceCache(font->lookupSequences);
  TableReader** readers[] = {
      &font->cmapReader, &font->hmtxReader, &font->vmtxReader, &font->gsubReader, &font->gposReader, &font->gdefReader,
      &font->vorgReader, &font->kernReader, &font->nameReader, &font->cffReader,  &font->locaReader, &font->glyfReader,
      &font->hdmxReader, &font->cvtReader,  &font->prepReader, &font->fpgmReader, &font->maxpReader, &font->colrReader,
      &font->cpalReader, &font->cblcReader, &font->cbdtReader};
  // Only now, because the metrics, kerning, glyph-class and character-map objects were created on
  // these readers.
  for (TableReader** r : readers) releaseReader(*r);
  engineRelease(font->allocator, font);
}

// Replaces the attached data, first releasing the old through its own callback. With a null
// callback the font never frees the data, and its owner has to.
void EngineFont::setUserData(EngineFont* font, void* data, UserDataRelease release) {
  if (font == nullptr) return;
  if (font->userData != nullptr && font->userDataRelease != nullptr) font->userDataRelease(font->userData);
  font->userData = data;
  font->userDataRelease = release;
}

// Drops cached bytes but keeps the reader objects, so pointers to them stay valid and the table
// queries below give the same answers.
void EngineFont::purgeTableData(EngineFont* font) {
  if (font == nullptr) return;
  TableReader* readers[] = {font->cmapReader, font->hmtxReader, font->vmtxReader, font->gsubReader, font->gposReader,
                            font->gdefReader, font->vorgReader, font->kernReader, font->nameReader, font->cffReader,
                            font->locaReader, font->glyfReader, font->hdmxReader, font->cvtReader,  font->prepReader,
                            font->fpgmReader, font->maxpReader};
  for (TableReader* r : readers) {
    if (r != nullptr) r->purge();
  }
  if (font->provider != nullptr) font->provider->purge();
}

// Accepts a null font and returns 0; the accessors below dereference theirs, so callers must pass
// a real one.
uint32_t unitsPerEm(const EngineFont* font) { return font == nullptr ? 0 : font->unitsPerEm; }
bool isSystemFont(const EngineFont* font) { return font->provider != nullptr && font->provider->isSystemFont != 0; }
bool isSymbolFont(const EngineFont* font) { return font->isSymbolFont != 0; }
// cffReader is opened only when the loca and glyf pair is incomplete, so a true result also means
// the TrueType path was not taken.
bool hasCffOutlines(const EngineFont* font) { return font->cffReader != nullptr; }
bool hasSubstitutions(const EngineFont* font) { return font->gsubReader != nullptr; }
bool hasPositioning(const EngineFont* font) { return font->gposReader != nullptr; }
bool hasKerning(const EngineFont* font) { return font->kernReader != nullptr; }
bool hasVerticalMetrics(const EngineFont* font) { return font->vmtxReader != nullptr; }

LineMetrics lineMetrics(const EngineFont* font) { return LineMetrics{font->ascender, font->descender, font->lineGap}; }
FontBox fontBoxOf(const EngineFont* font) { return font->fontBox; }
ScriptMetrics subscriptMetrics(const EngineFont* font) { return font->subscript; }
ScriptMetrics superscriptMetrics(const EngineFont* font) { return font->superscript; }
LineDecoration underlineMetrics(const EngineFont* font) {
  return LineDecoration{font->underlinePosition, font->underlineThickness};
}
LineDecoration strikeoutMetrics(const EngineFont* font) {
  return LineDecoration{font->strikeoutPosition, font->strikeoutSize};
}

// The first index of baselines is the direction, 0 horizontal and 1 vertical, as in baseline().
// The result lists vertical before horizontal, bottoms before tops.
IdeographicBounds ideographicBounds(const EngineFont* font) {
  return IdeographicBounds{font->baselines[1][kBaselineIdeographicBottom],
                           font->baselines[0][kBaselineIdeographicBottom], font->baselines[1][kBaselineIdeographicTop],
                           font->baselines[0][kBaselineIdeographicTop]};
}

int32_t baseline(EngineStatus* status, const EngineFont* font, uint32_t index, bool vertical) {
  // Valid indexes are 0 to 5. The index is unsigned, so a negative value converted by the caller
  // is large and fails this test too.
  if (index > 5) {
    setEngineStatus(status, 6, kModuleFont, kEngineBadArgument);
    return 0;
  }
  return font->baselines[vertical ? 1 : 0][index];
}

uint32_t indexToLocFormatOf(const EngineFont* font) { return font->indexToLocFormat; }
// Bit 3 of the head flags asks for whole pixel sizes per em in scaling.
bool forcesIntegerPpem(const EngineFont* font) { return (font->headFlags & 8) != 0; }
int32_t hheaDescenderOf(const EngineFont* font) { return font->hheaDescender; }
int32_t weightClassOf(const EngineFont* font) { return font->weightClass; }
int32_t syntheticBoldOf(const EngineFont* font) { return font->syntheticBold; }
int32_t syntheticItalicOf(const EngineFont* font) { return font->syntheticItalic; }

int32_t syntheticBoldOffset(const EngineFont* font) {
  // Three percent of the em, multiplied before dividing so that little is lost: 1000 units give
  // 30, 2048 give 61.
  return font->syntheticBold != 0 ? static_cast<int32_t>(font->unitsPerEm * 3 / 100) : 0;
}

int32_t emboldenStrength(const EngineFont* font) {
  if (font->syntheticBold == 0) return 0;
  // High-contrast designs get half the strength, as their thin strokes would fill in faster: 2048
  // units give 20 for them and 40 for others.
  return static_cast<int32_t>(font->highContrast != 0 ? font->unitsPerEm / 100 : font->unitsPerEm * 2 / 100);
}

// This and the getters below lend the font's own reader, or null when the table is absent. The
// caller must not release it, and it is valid only until the font is destroyed.
TableReader* cffTable(const EngineFont* font) { return font->cffReader; }
TableReader* maxpTable(const EngineFont* font) { return font->maxpReader; }
TableReader* glyfTable(const EngineFont* font) { return font->glyfReader; }
TableReader* fpgmTable(const EngineFont* font) { return font->fpgmReader; }
TableReader* prepTable(const EngineFont* font) { return font->prepReader; }
TableReader* locaTable(const EngineFont* font) { return font->locaReader; }
TableReader* cvtTable(const EngineFont* font) { return font->cvtReader; }
TableReader* hdmxTable(const EngineFont* font) { return font->hdmxReader; }

}  // namespace qz
