/*
 * Draws the glyphs of a DefineText by handing their character codes to the platform's text drawer
 * instead of filling outlines. A text has to pass its tag and remembered state, then a check of
 * the combined transform, then a probe of its fonts, whose answers stay in the text and font
 * records. The drawing walk then gathers neighbouring glyphs into runs, and a pending run goes out
 * through the current drawer before that drawer is replaced. Positions travel as steps between
 * pens, so the drawer needs no advances of its own.
 */
#include "display/text/StaticDeviceText.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/FontViews.h"
#include "display/text/StaticText.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "player/PlayerCharsets.h"
#include "render/driver/Geometry.h"
#include "text/fonts/DeviceFonts.h"

namespace qz {

namespace {

constexpr uint16_t kDefineText = 11;
constexpr uint16_t kDefineFont = 10;
constexpr int32_t kShiftJisPage = 932;
// Code bytes the platform's drawer takes in one call.
constexpr size_t kRunBytes = 126;

// Flags bytes of fonts the device draws: Shift-JIS set, small text and the reserved bits clear.
bool deviceFlags(uint8_t flags) { return flags >= 16 && flags <= 31; }

// A font name as the platform looks it up: UTF-8 as it stands, else its Shift-JIS bytes converted.
std::string nameAsUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::u16string units = decodeCharset(kShiftJisPage, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  // Each UTF-16 unit is encoded by itself. U+30A2 takes the three-byte form: 0xE0 | 0x03, 0x80 |
  // 0x02 and 0x80 | 0x22 give E3 82 A2.
  for (char16_t u : units) {
    const uint32_t c = u;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

struct DeviceFontInfo {
  std::string name;  ///< The DefineFontInfo name's bytes.
  uint8_t flags = 0;
};

// The DefineFontInfo name and flags byte of a DefineFont font; none for any other font.
std::optional<DeviceFontInfo> deviceFontInfo(const CharacterRecord* font) {
  const FontDefinition* def = font && font->kind == CharacterKind::Font ? font->definition.font : nullptr;
  if (!def || font->tagCode != kDefineFont || !def->infoView) return std::nullopt;
  std::optional<std::string> name = lengthPrefixedName(def->infoView, def->infoLength);
  // The flags byte follows the length byte and the name: a five-byte name puts it at index 6. A
  // view that ends before that index is read gives no info.
  const int32_t at = 1 + def->infoView[0];
  if (!name || at >= def->infoLength) return std::nullopt;
  return DeviceFontInfo{std::move(*name), def->infoView[at]};
}

// A font without a movie counts as version 0, so setFont treats its name like that of older
// content.
int32_t versionOf(const CharacterRecord* c) { return c->movie ? c->movie->swfVersion() : 0; }

// Whether every font the text's glyphs use is an installed Shift-JIS device
// font; each font's answer is kept in its record.
bool probeFonts(const CharacterRecord* text) {
  StaticTextWalker walker(text);
  StaticGlyph g;
  const CharacterRecord* last = nullptr;
  while (walker.next(&g)) {
    // Testing g.font as well keeps a leading glyph without a font from matching the null `last`;
    // it has to reach the check below and fail the text.
    if (g.font == last && g.font) continue;
    last = g.font;
    std::optional<DeviceFontInfo> info = deviceFontInfo(g.font);
    if (!info) return false;
    FontDefinition* def = g.font->definition.font;
    // The answer sits in the font's record, so another text in the same font does not ask the
    // catalogue again. The size 24 plays no part in a probe.
    if (def->deviceTextState == kDeviceTextUnknown) {
      std::unique_ptr<DeviceTextDrawer> probe;
      const bool missing = DeviceTextDrawer::setFont(probe, 24, info->name, info->flags, true, versionOf(g.font));
      def->deviceTextState = !missing && deviceFlags(info->flags) ? kDeviceTextDrawable : kDeviceTextNotDrawable;
    }
    if (def->deviceTextState != kDeviceTextDrawable) return false;
  }
  // A text without glyphs passes; one whose records are damaged does not, even when its fonts are
  // installed.
  return !walker.damaged();
}

// One run on its way to the drawer: glyphs of one record in one font.
struct PendingRun {
  const CharacterRecord* font = nullptr;
  int32_t record = -1;
  double size = 0, x = 0, y = 0, lastX = 0;
  int32_t horizontalScale = 0x10000;
  // `sourceColor` is the record's colour before the transform. Runs are split by it, so the
  // transform is worked out once per run.
  uint32_t color = 0, sourceColor = 0;
  std::vector<uint8_t> codes;
  std::vector<double> steps;
};

}  // namespace

DeviceTextDrawer::~DeviceTextDrawer() { CTFontRelease(font_); }

bool DeviceTextDrawer::setFont(std::unique_ptr<DeviceTextDrawer>& slot, double size, std::string_view name,
                               uint8_t flags, bool probe, int32_t swfVersion) {
  // Emptied first, so a return of true cannot leave the caller with the previous font's drawer.
  slot.reset();
  // Names of content before SWF 6 are in the font's own encoding; a name that is neither form finds nothing.
  std::string family = swfVersion >= 6 || isValidUtf8(name) ? std::string(name) : nameAsUtf8(name);
  family = std::string(mapGenericFontName(family, GenericNames::TextFields));
  if (!DeviceFontAvailability(systemFontCatalog()).isAvailable(family)) return true;
  auto drawer = std::make_unique<DeviceTextDrawer>();
  drawer->family_ = std::move(family);
  drawer->flags_ = flags;
  // Opening the font now turns one that is listed but will not open into a missing one.
  if (!probe && !drawer->fontAt(size)) return true;
  slot = std::move(drawer);
  return false;
}

CTFont* DeviceTextDrawer::fontAt(double size) {
  // The negated comparison also refuses a NaN size.
  if (!(size > 0) || size > 4096) return nullptr;
  // One size is held open at a time; asking for another releases it and opens the font anew.
  if (font_ && fontSize_ == size) return font_;
  CTFontRelease(font_);
  // Bits 0x02 and 0x04 of the DefineFontInfo flags are bold and italic.
  font_ = CTFontCreateWithName(family_, size, (flags_ & 0x02) != 0, (flags_ & 0x04) != 0);
  fontSize_ = font_ ? size : 0;
  return font_;
}

void DeviceTextDrawer::drawRun(double size, int32_t horizontalScale, double x, double y, uint32_t argb,
                               const uint8_t* codes, size_t codeBytes, const double* steps, size_t count,
                               CGBitmapContext& context) {
  CTFont* font = fontAt(size);
  if (!font || !codes || !steps) return;
  const bool wide = flags_ & 0x01;
  const double saved[4] = {context.textMatrix[0], context.textMatrix[1], context.textMatrix[2], context.textMatrix[3]};
  context.textMatrix[0] = horizontalScale / 65536.0;
  context.textMatrix[1] = context.textMatrix[2] = 0;
  context.textMatrix[3] = 1;
  double pen = x;
  size_t at = 0;
  for (size_t i = 0; i < count && at < codeBytes; ++i) {
    // The pen moves before the glyph is decoded, so a code that yields nothing still leaves the
    // following glyphs in place.
    pen += steps[i];
    // A wide code is two bytes: one Shift-JIS character, or a single-byte one after a zero.
    uint8_t bytes[2];
    size_t n = 0;
    if (wide && at + 1 < codeBytes) {
      // The bytes 00 41 decode as the single byte 41, while 82 A0 go in together as one two-byte
      // character.
      if (codes[at]) bytes[n++] = codes[at];
      bytes[n++] = codes[at + 1];
      at += 2;
    } else {
      bytes[n++] = codes[at++];
    }
    std::u16string units = decodeCharset(kShiftJisPage, bytes, n);
    if (units.empty()) continue;
    std::vector<CTLineGlyph> shaped = CTLineCreateGlyphs(font, units.data(), units.size(), nullptr);
    if (shaped.empty()) continue;
    const uint32_t glyph = shaped[0].glyph;
    const double origin[2] = {0, 0};
    CTFontDrawGlyphs(font, &glyph, origin, 1, argb, context, pen, y);
  }
  for (int k = 0; k < 4; ++k) context.textMatrix[k] = saved[k];
}

bool renderDeviceText(const DisplayNode* node, const double matrix[6], CGBitmapContext& context) {
  return node && renderDeviceText(node->character(), matrix, context);
}

bool mayRenderDeviceText(const CharacterRecord* text) {
  return text && text->kind == CharacterKind::StaticText && text->tagCode == kDefineText &&
         text->definition.deviceTextState != kDeviceTextNotDrawable;
}

bool deviceTextDrawable(const CharacterRecord* text) {
  if (!mayRenderDeviceText(text)) return false;
  // The record serves as the cache, so it is written through a const pointer. The state leaves
  // kDeviceTextUnknown once and is not asked again.
  CharacterRecord* record = const_cast<CharacterRecord*>(text);
  if (record->definition.deviceTextState == kDeviceTextUnknown)
    record->definition.deviceTextState = probeFonts(text) ? kDeviceTextDrawable : kDeviceTextNotDrawable;
  return record->definition.deviceTextState == kDeviceTextDrawable;
}

bool renderDeviceText(const CharacterRecord* text, const double matrix[6], CGBitmapContext& context,
                      const ColorTransformRecord* colorTransform) {
  if (!mayRenderDeviceText(text)) return false;
  // 1. Axis-aligned with positive scales only.
  StaticTextWalker transformWalker(text);
  // A unit glyph at the origin has scale 1, which makes `t` simply the text matrix followed by
  // `matrix`.
  double t[6];
  StaticGlyph unit;
  unit.height = unit.em = 1;
  staticGlyphMatrix(unit, transformWalker.textMatrix(), matrix, t);
  if (t[1] != 0 || t[2] != 0 || !(t[0] > 0) || !(t[3] > 0)) return false;
  // 2. The fonts, once per text.
  if (!deviceTextDrawable(text)) return false;
  // 3. Runs of each record's glyphs, each font's drawer set when the font changes.
  std::unique_ptr<DeviceTextDrawer> drawer;
  const CharacterRecord* drawerFont = nullptr;
  PendingRun run;
  auto flush = [&] {
    if (!run.codes.empty() && drawer)
      drawer->drawRun(run.size, run.horizontalScale, run.x, run.y, run.color, run.codes.data(), run.codes.size(),
                      run.steps.data(), run.steps.size(), context);
    run.codes.clear();
    run.steps.clear();
  };
  StaticTextWalker walker(text);
  StaticGlyph g;
  while (walker.next(&g)) {
    uint32_t code = 0;
    // A glyph left out here does not shift the others: the next step is measured from the last
    // glyph that was kept.
    if (staticGlyphCode(g.font, g.index, &code) != 1) continue;
    std::optional<DeviceFontInfo> info = deviceFontInfo(g.font);
    if (!info) continue;
    double m[6];
    staticGlyphMatrix(g, walker.textMatrix(), matrix, m);
    // m[3] holds height / em, so multiplying by em gives the height in pixels: 240 twips at a
    // scale of 0.05 are 12 pixels.
    const double size = m[3] * g.em;
    if (!(size > 0)) continue;
    const bool wide = info->flags & 0x01;
    const size_t bytes = wide ? 2 : 1;
    // With two-byte codes a run holds 63 glyphs; the 64th would pass 126 bytes and starts a new
    // run.
    if (g.font != run.font || g.record != run.record || g.color != run.sourceColor || size != run.size ||
        run.codes.size() + bytes > kRunBytes) {
      flush();
      // The drawer is replaced after the flush, because the pending glyphs still need the old
      // font.
      if (g.font != drawerFont) {
        DeviceTextDrawer::setFont(drawer, 1024, info->name, info->flags, false, versionOf(g.font));
        drawerFont = g.font;
      }
      run.font = g.font;
      run.record = g.record;
      run.sourceColor = g.color;
      run.color = colorTransform && colorTransform->flags ? ColorTransformRecord::applyToColor(*colorTransform, g.color)
                                                          : g.color;
      run.size = size;
      // Width relative to height in 16.16: m[0] at half of m[3] gives 0x8000. Very large ratios
      // stop at the int32 limit.
      const double ratio = m[0] / m[3];
      run.horizontalScale = ratio * 65536 >= 2147483647.0 ? 0x7FFFFFFF : int32_t(std::lround(ratio * 65536));
      run.x = run.lastX = m[4];
      run.y = m[5];
    }
    run.steps.push_back(m[4] - run.lastX);
    run.lastX = m[4];
    // High byte first, the order in which drawRun takes a wide code apart.
    if (wide) run.codes.push_back(uint8_t(code >> 8));
    run.codes.push_back(uint8_t(code));
  }
  flush();
  return !walker.damaged();
}

}  // namespace qz
