// The font definition tags (DefineFont, DefineFont2, DefineFont3,
// DefineFont4, DefineFontInfo, DefineFontInfo2, DefineFontAlignZones) and
// the movie's fonts by name.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "memory/base/StringHashTable.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

namespace {

// Bits of the style byte that goes into a font's name key. DefineFontInfo keeps its flags in other
// positions, so defineFontInfo shifts them into this layout first.
constexpr uint8_t kStyleBold = 0x01;
constexpr uint8_t kStyleItalic = 0x02;
constexpr uint8_t kStyleSmall = 0x40;

// The font record's own definition, made on first use.
FontDefinition& fontOf(CharacterRecord* r) {
  if (!r->definition.font) r->definition.font = new FontDefinition();
  return *r->definition.font;
}

// A key: the style byte plus 0x20, then the name.
char* makeKey(uint8_t style, const char* name) {
  // Room for the style byte, the name and its terminator. The 0x20 keeps the first byte from being
  // zero for the regular style: "Arial" becomes " Arial" when regular and "!Arial" when bold (0x01
  // + 0x20). The caller owns the key until a table takes it.
  size_t n = std::strlen(name);
  auto* key = static_cast<char*>(runtimeAlloc(n + 2));
  key[0] = char(style + 0x20);
  std::memcpy(key + 1, name, n + 1);
  return key;
}

// Enters the key unless the table has it: the first font of a name and style wins.
void registerKey(StringHashTable*& table, uint8_t style, const char* name, CharacterRecord* r) {
  if (!table) table = new StringHashTable(16, StringHashTable::kExactMatch | StringHashTable::kOwnsKeys);
  char* key = makeKey(style, name);
  void* existing = nullptr;
  // The table owns a key only once put has accepted it. If the name is already there, or put
  // fails, the key is still ours and is freed here.
  if (table->get(key, &existing) || !table->put(key, r)) runtimeFree(key);
}

}  // namespace

// Reads a length byte and that many characters. The length is at most 255, so the terminator fits
// in the 256 bytes. Either failure aborts the content, and callers must return at once without
// registering the name.
bool SwfContent::readFontName(char (&name)[256]) {
  name[0] = 0;
  if (reader_.position() >= reader_.readLimit()) {
    player_->abortContent();
    return false;
  }
  int32_t length = reader_.readU8();
  int32_t copied = reader_.readBytes(name, length);
  name[copied] = 0;
  if (copied != length || reader_.hasError()) {
    player_->setContentAborted(true);
    return false;
  }
  return true;
}

void SwfContent::registerFontName(CharacterRecord* record, uint8_t style, const char* name) {
  registerKey(movie_->fontsByName_, style, name, record);
}

// The offset table has one entry more than the font has glyphs, and that last entry gives the code
// table's offset from the body start. With 3 glyphs it lies at byte 6 for 2-byte entries and at
// byte 12 for 4-byte ones. Returns -1 when the font or body is missing or the entry does not fit
// in the body.
int32_t SwfContent::fontCodeTableOffset(const CharacterRecord* record) {
  const FontDefinition* font = record->definition.font;
  if (!font || !record->body) return -1;
  int32_t entry = (font->fontFlags & FontDefinition::kWideOffsets) ? 4 : 2;
  int64_t at = int64_t(font->glyphCount) * entry;
  if (at + entry > record->bodyLength) return -1;
  const auto* p = static_cast<const uint8_t*>(record->body) + at;
  uint32_t offset = entry == 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                               : uint32_t(p[0] | p[1] << 8);
  // A 4-byte offset of 2^31 or more is clamped, so it reads as far too large and not as the
  // negative "no table" answer.
  return offset > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(offset);
}

// A DefineFont tag carries neither name nor style, so nothing is registered here; a later
// DefineFontInfo for the same id does that.
void SwfContent::defineFont() {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Font;
  r->tagCode = tag::kDefineFont;
  FontDefinition& font = fontOf(r);
  font.thicknessHint = 1;
  font.tagView = reader_.data() + reader_.position();
  font.tagLength = std::max(0, reader_.end() - reader_.position());
  // Only that the position lies inside the tag and the buffer.
  if (!reader_.checkOffsetTable(0, 0)) {
    player_->setContentAborted(true);
    return;
  }
  setBody(r);
}

void SwfContent::defineFont2(int32_t code) {
  // 1.
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Font;
  r->tagCode = uint16_t(code);
  FontDefinition& font = fontOf(r);
  font.tagView = reader_.data() + reader_.position();
  font.tagLength = std::max(0, reader_.end() - reader_.position());
  // The flags and language bytes must both be there before either is read.
  if (int64_t(reader_.position()) + 2 > reader_.readLimit()) {
    player_->abortContent();
    return;
  }
  // 2. Flags and language.
  font.fontFlags = reader_.readU8();
  font.language = reader_.readU8();
  // Up to version 5 the language byte is replaced by one derived from the flags; from version 6 on
  // it is kept, except that 0 becomes 1.
  if (movie_->swfVersion_ <= 5)
    font.language = (font.fontFlags & FontDefinition::kShiftJis) ? 2 : 1;
  else if (font.language == 0)
    font.language = 1;
  // 3. Name and style, glyph count.
  char name[256];
  if (!readFontName(name)) return;
  registerFontName(r, uint8_t(font.fontFlags & 0x43), name);
  font.nameFieldSize = 1 + int32_t(std::strlen(name));
  font.glyphCount = reader_.readU16();
  // 4. The offset table must lie inside the tag and point inside it.
  if (!reader_.checkOffsetTable(font.glyphCount, font.fontFlags)) {
    player_->setContentAborted(true);
    return;
  }
  // 5.
  setBody(r);
  // Without layout data the font is complete here, with no glyph bounds and no kerning.
  if (reader_.hasError() || !(font.fontFlags & FontDefinition::kHasLayout)) return;
  // 6. The layout: step over codes, metrics and advances to the bounds.
  int32_t codeTable = fontCodeTableOffset(r);
  if (codeTable > r->bodyLength) {
    player_->abortContent();
    return;
  }
  // This also catches a length still at its unset value of 0x7FFFFFFF, before it is added to the
  // body start below.
  if (r->bodyLength >= movie_->dataLength_) {
    player_->setContentAborted(true);
    return;
  }
  int32_t bodyStart = reader_.position();
  SwfReader layout;
  // The layout gets its own reader, so reader_ stays at the body. A missing code table (-1) is
  // attached as 0 for now and rejected after the skips.
  layout.attachShared(reader_.buffer(), bodyStart + std::max(0, codeTable), bodyStart + r->bodyLength);
  int32_t glyphs = font.glyphCount;
  // Codes take one or two bytes per glyph, the three metrics six bytes together, and the advances
  // two bytes per glyph. Ten glyphs with wide codes put the bounds 20 + 6 + 20 = 46 bytes after
  // the start of the code table.
  layout.skip((font.fontFlags & FontDefinition::kWideCodes) ? glyphs * 2 : glyphs);
  layout.skip(6);
  layout.skip(glyphs * 2);
  if (codeTable < 0 || layout.hasError()) {
    player_->abortContent();
    return;
  }
  font.glyphBounds.reserve(size_t(glyphs));
  // A tag that ends early leaves fewer rectangles than glyphs, so check the size of glyphBounds
  // before indexing it by glyph.
  for (int32_t i = 0; i < glyphs && layout.position() < layout.end() && !layout.hasError(); ++i) {
    SRECT rect;
    layout.readRect(&rect);
    font.glyphBounds.push_back(rect);
  }
  uint32_t kerningCount = layout.readU16();
  if (layout.hasError() || kerningCount == 0) return;
  bool wide = font.fontFlags & FontDefinition::kWideCodes;
  // Two character codes and a 16-bit adjustment: 2 + 2 + 2 bytes wide, 1 + 1 + 2 narrow.
  int32_t recordSize = wide ? 6 : 4;
  // NOTE: the table is sized by the records that fit in the tag, not by the
  // count it claims: two bytes must not buy a table of 65535 buckets.
  int64_t fit = std::max<int64_t>(0, layout.end() - layout.position()) / recordSize;
  font.hasKerning = true;
  font.kerning.reserve(size_t(std::min<int64_t>(kerningCount, fit)));
  for (uint32_t i = 0; i < kerningCount; ++i) {
    // Stops at the first record that is not wholly inside the tag; the pairs read so far stay.
    if (int64_t(layout.position()) + recordSize > layout.end()) break;
    uint32_t a = wide ? layout.readU16() : layout.readU8();
    uint32_t b = wide ? layout.readU16() : layout.readU8();
    int16_t adjust = layout.readS16();
    // Codes 65 and 86 make the key 0x00410056. A pair listed twice keeps its last adjustment.
    font.kerning[a << 16 | b] = adjust;
  }
}

void SwfContent::defineFont4() {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Font;
  r->tagCode = tag::kDefineFont4;
  FontDefinition& font = fontOf(r);
  font.font4 = 1;
  font.fontFlags = reader_.readU8();
  font.thicknessHint = 1;
  font.font4Name = reader_.readString();
  if (reader_.hasError() || !font.font4Name) {
    player_->setContentAborted(true);
    return;
  }
  // DefineFont4 fonts have a table of their own, so one name can stand for a font in each. Only
  // bold and italic go into these keys.
  registerKey(movie_->fonts4ByName_, uint8_t(font.fontFlags & 3), font.font4Name, r);
  // Bit 2 says a font program follows the name. Without it the record is known by name but gets no
  // body here.
  if (font.fontFlags & 0x04) setBody(r);
  // No engine handle is kept here: the engine-font characters open the font
  // program on first use (display/text/EngineFontCharacters.h).
}

// Makes a font from a script's bytes. The name and data are copied into the definition, so the
// caller may free its own. The record goes into the movie's scriptFonts_ list and is not entered
// under an id through addCharacter.
CharacterRecord* SwfContent::addScriptFont4(const char* name, uint8_t style, const uint8_t* data, uint32_t length) {
  auto* r = new CharacterRecord();
  r->init(movie_, kScriptFont4Id, CharacterKind::Font, tag::kDefineFont4);
  movie_->scriptFonts_.push_back(r);
  FontDefinition& font = fontOf(r);
  font.font4 = 1;
  // Bit 2 says the body holds the font program.
  font.fontFlags = uint8_t((style & 3) | 0x04);
  font.glyphCount = 1;
  font.thicknessHint = 1;
  const size_t n = std::strlen(name);
  font.ownedName.reset(new char[n + 1]);
  std::memcpy(font.ownedName.get(), name, n + 1);
  font.font4Name = font.ownedName.get();
  font.ownedData.assign(data, data + length);
  // The body points into ownedData, which must therefore not be resized or reassigned while the
  // record is in use.
  r->body = font.ownedData.data();
  r->bodyLength = int32_t(length);
  // If an earlier font has this name and style, that one stays the answer to lookups by name, and
  // the new record is reached only through the returned pointer.
  registerKey(movie_->fonts4ByName_, uint8_t(style & 3), font.font4Name, r);
  return r;
}

void SwfContent::defineFontInfo(int32_t code) {
  CharacterRecord* r = movie_->findCharacter(reader_.readU16());
  if (!r || reader_.hasError() || r->kind != CharacterKind::Font) return;
  FontDefinition& font = fontOf(r);
  // Only the first info tag sets the view. Later ones still update the tag code and language and
  // may register a further name.
  if (!font.infoView) {
    font.infoView = reader_.data() + reader_.position();
    font.infoLength = std::max(0, reader_.end() - reader_.position());
  }
  font.infoTagCode = uint16_t(code);
  char name[256];
  if (!readFontName(name)) return;
  uint8_t flags = reader_.readU8();
  // Moves bold from 0x02 to 0x01, italic from 0x04 to 0x02 and small text from 0x20 to 0x40. Flags
  // of 0x26 give style 0x43.
  uint8_t style = uint8_t(((flags >> 1) & 3) | ((flags << 1) & 0x40));
  if (code == tag::kDefineFontInfo2)
    font.language = reader_.readU8();
  else
    font.language = (flags & 0x40) ? 2 : 1;
  if (reader_.hasError()) return;
  registerFontName(r, style, name);
}

void SwfContent::defineFontAlignZones() {
  CharacterRecord* r = movie_->findCharacter(reader_.readU16());
  if (!r || reader_.hasError() || r->kind != CharacterKind::Font) return;
  FontDefinition& font = fontOf(r);
  // The hint is the top two bits, so a byte of 0x40 gives 1. It is taken even when the zones below
  // are skipped because the font already has some.
  font.thicknessHint = reader_.readU8() >> 6;
  if (font.hasZones || font.glyphCount == 0 || reader_.hasError()) return;
  int32_t codeTable = fontCodeTableOffset(r);
  if (codeTable < 0 || codeTable > r->bodyLength) {
    player_->abortContent();
    return;
  }
  const auto* body = static_cast<const uint8_t*>(r->body);
  SwfReader codes;
  // Zone records carry no glyph codes. They follow the order of the code table, so this second
  // reader walks that table in step with reader_.
  codes.attach(body, codeTable, r->bodyLength);
  bool wide = font.fontFlags & FontDefinition::kWideCodes;
  font.hasZones = true;
  for (uint32_t i = 0; i < font.glyphCount && !codes.hasError() && !reader_.hasError(); ++i) {
    uint16_t glyphCode = wide ? codes.readU16() : codes.readU8();
    AlignZoneRecord zone;
    uint32_t count = reader_.readU8();
    // Each zone entry is 4 bytes and only the first two are kept. A count of 3 skips 4 bytes at
    // the end; a count below 2 keeps neither and leaves both at zero. The mask follows in every
    // case.
    if (count < 2) {
      reader_.skip(int32_t(count) * 4);
    } else {
      zone.first = reader_.readU32();
      zone.second = reader_.readU32();
      reader_.skip(int32_t(count - 2) * 4);
    }
    zone.mask = reader_.readU8();
    if (!codes.hasError() && !reader_.hasError()) font.zones[glyphCode] = zone;
  }
  // Damage in either stream drops all zones and also takes the body and glyphs from the font, so
  // fontCodeTableOffset answers -1 for it from then on.
  if (codes.hasError() || reader_.hasError()) {
    font.zones.clear();
    font.hasZones = false;
    r->body = nullptr;
    r->bodyLength = 0;
    font.glyphCount = 0;
    player_->setContentAborted(true);
  }
}

// ---- Fonts by name -----------------------------------------------------------------------------

namespace {
// One hook shared by all movies. Its release store pairs with the acquire load in findFontByName.
std::atomic<SwfContent::RegisteredFontHook> registeredFontHook{nullptr};
}  // namespace

// Looks in this movie's table, then through its imports, then asks the hook. The depth limit ends
// the walk when movies import each other in a circle.
CharacterRecord* SwfContent::findFontByName(const char* name, uint8_t style, FontTable table, bool tryVariants,
                                            int depth) const {
  if (!name || depth > kMaxImportDepth) return nullptr;
  StringHashTable* names = table == FontTable::Font4 ? fonts4ByName_ : fontsByName_;
  uint8_t base = style & (kStyleBold | kStyleItalic);
  uint8_t small = style & kStyleSmall;
  // The other faces to try, in order, after the one asked for.
  static constexpr uint8_t kVariants[4][3] = {
      {kStyleBold, kStyleItalic, kStyleBold | kStyleItalic},  // regular
      {0, kStyleBold | kStyleItalic, kStyleItalic},           // bold
      {0, kStyleBold | kStyleItalic, kStyleBold},             // italic
      {0, kStyleBold, kStyleItalic},                          // bold italic
  };
  // Other faces are tried from version 9 on. Bold (1) looks for 1, 0, 3, 2 in turn. The small text
  // bit stays in every key, so a small text request is not met by a font registered without it.
  int tries = tryVariants && swfVersion_ >= 9 ? 4 : 1;
  for (int i = 0; i < tries && names; ++i) {
    uint8_t face = i == 0 ? base : kVariants[base][i - 1];
    char* key = makeKey(uint8_t(face | small), name);
    void* value = nullptr;
    bool found = names->get(key, &value) && value;
    runtimeFree(key);
    if (found) return static_cast<CharacterRecord*>(value);
  }
  if (swfVersion_ >= 9) {
    // Imports are asked only after every face failed here, so another face in this movie wins over
    // the exact face in an imported one.
    for (SwfContent* imported : importedMovies_)
      if (CharacterRecord* r = imported->findFontByName(name, style, table, tryVariants, depth + 1)) return r;
  }
  // Registered fonts once, from the top of the import walk.
  RegisteredFontHook registered = registeredFontHook.load(std::memory_order_acquire);
  if (depth > 0 || !usesActionScript3_ || !registered) return nullptr;
  static const char* const kStyleNames[4] = {"regular", "bold", "italic", "boldItalic"};
  for (int i = 0; i < tries; ++i) {
    uint8_t face = i == 0 ? base : kVariants[base][i - 1];
    // The hook sees the face as part of the name: "Arial" with style 3 is asked for as "Arial
    // boldItalic".
    std::string fullName = std::string(name) + " " + kStyleNames[face];
    if (CharacterRecord* r = registered(this, fullName.c_str(), table == FontTable::Font4)) return r;
  }
  return nullptr;
}

void SwfContent::setRegisteredFontHook(RegisteredFontHook hook) {
  registeredFontHook.store(hook, std::memory_order_release);
}

// The fallback movie is asked only when the own movie finds nothing, not even in another face.
CharacterRecord* SwfContent::findFont(const char* name, uint8_t style, FontTable table) const {
  if (movie_)
    if (CharacterRecord* r = movie_->findFontByName(name, style, table, true)) return r;
  return fallbackMovie_ ? fallbackMovie_->findFontByName(name, style, table, true) : nullptr;
}

}  // namespace qz
