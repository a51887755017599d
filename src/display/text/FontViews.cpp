/*
 * Builds the view through which glyph code reads a classic embedded font, on the first request,
 * and keeps it in the font's definition so that later requests return the same object. Glyph bytes
 * come from the record's body, while name, style and code table come from the separate info block
 * for tag 10 and from the font's own tag otherwise. The view points into the record's and
 * definition's bytes instead of copying them, so it must not be used after they are gone.
 */
#include "display/text/FontViews.h"

#include <algorithm>
#include <memory>

#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"

namespace qz {

namespace {
constexpr uint16_t kDefineFont = 10;
}  // namespace

void FontView::fontDataDamaged() {
  if (record && record->movie && record->movie->playerLink()) record->movie->playerLink()->abortContent();
}

// The length byte counts towards `available`: a length of 5 followed by "Sans\0" needs 6 bytes and
// gives "Sans". A zero length gives an empty name, not nullopt.
std::optional<std::string> lengthPrefixedName(const uint8_t* p, int32_t available) {
  if (!p || available < 1 || p[0] + 1 > available) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(p + 1), p[0]);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

FontView* fontView(const CharacterRecord* record) {
  FontDefinition* def = record ? record->definition.font : nullptr;
  if (!def || !record->body || record->kind != CharacterKind::Font || def->font4) return nullptr;
  if (def->glyphView) return static_cast<FontView*>(def->glyphView.get());
  auto view = std::make_shared<FontView>();
  EmbeddedFont& f = view->font;
  view->record = record;
  f.owner = view.get();
  f.tagCode = record->tagCode;
  f.glyphCount = def->glyphCount;
  f.glyphData = static_cast<const uint8_t*>(record->body);
  // A negative length becomes 0 here; cast directly, it would turn into a huge unsigned size.
  f.glyphDataLength = uint32_t(std::max(record->bodyLength, 0));
  f.thicknessHint = def->hasZones ? def->thicknessHint : 1;
  if (record->tagCode == kDefineFont) {
    if (!def->infoView || def->infoLength < 2) return nullptr;
    // DefineFontInfo: name, flags (bit 0 wide codes, bit 1 bold, bit 2 italic), [language], codes.
    int32_t at = 1 + def->infoView[0];
    if (at >= def->infoLength) return nullptr;
    const uint8_t flags = def->infoView[at++];
    if (def->infoTagCode == 62 && record->movie && record->movie->swfVersion() >= 6) ++at;
    // Equality passes and leaves an empty code table. With a 4-byte name the flags are at 5 and
    // the codes at 6, or 7 after a language byte.
    if (at > def->infoLength) return nullptr;
    f.flags = (flags & 0x01) ? EmbeddedFont::kWideCodes : 0;
    f.infoCodes = def->infoView + at;
    f.infoCodesLength = uint32_t(def->infoLength - at);
    view->facts.name = lengthPrefixedName(def->infoView, def->infoLength);
    view->facts.bold = flags & 0x02;
    view->facts.italic = flags & 0x04;
  } else {
    f.flags = def->fontFlags;
    // From the flags on: flags, language, then the length-prefixed name.
    if (def->tagView && def->tagLength > 2) view->facts.name = lengthPrefixedName(def->tagView + 2, def->tagLength - 2);
    view->facts.bold = def->fontFlags & FontDefinition::kBold;
    view->facts.italic = def->fontFlags & FontDefinition::kItalic;
  }
  view->facts.tableHint = f.thicknessHint;
  // Zone data: an alignment coordinate and a range per direction, as 16-bit floats.
  for (const auto& [code, zone] : def->zones) {
    if (!(zone.mask & 3)) continue;  // no zone applies
    EmbeddedFont::GlyphZones z;
    z.code = code;
    // The halves interleave: first 0xBBBBAAAA and second 0xDDDDCCCC give AAAA, CCCC, BBBB, DDDD.
    z.words[0] = uint16_t(zone.first), z.words[2] = uint16_t(zone.first >> 16);
    z.words[1] = uint16_t(zone.second), z.words[3] = uint16_t(zone.second >> 16);
    z.mask = zone.mask;
    f.zones.push_back(z);
  }
  std::sort(f.zones.begin(), f.zones.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  // Stored only once complete, so an early null return caches nothing and the next call tries
  // again.
  def->glyphView = view;
  return view.get();
}

}  // namespace qz
