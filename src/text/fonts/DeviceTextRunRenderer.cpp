#include "text/fonts/DeviceTextRunRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "memory/base/CodePages.h"
#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "player/PlayerCharsets.h"
#include "text/fields/TextFieldCore.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/DeviceEFont.h"
#include "text/fonts/DeviceFonts.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/FontCache.h"
#include "text/fonts/engine/SystemFont.h"

namespace qz {

namespace {

constexpr int32_t kShiftJisPage = 932;
constexpr int32_t kLatin1Page = 1252;

uint32_t styleOf(const ECharFormat& f) {
  return (f.bold() ? DeviceFontCache::kBold : 0) | (f.italic() ? DeviceFontCache::kItalic : 0);
}

// The engine's font of a platform font: its own face first, then its family
// in the style, then the device's default family.
// NOTE: the family alone would give the regular face with a synthetic style
// where the platform drew a real bold or italic face.
EngineFont* engineFontFor(FontCache* cache, CTFont* font, bool bold, bool italic) {
  if (!cache || !font) return nullptr;
  EngineLockScope engine;
  auto open = [cache](const std::string& name, int32_t b, int32_t i) -> EngineFont* {
    if (name.empty()) return nullptr;
    std::u16string wide;
    for (unsigned char ch : name) wide.push_back(char16_t(ch));  // platform names are ASCII here
    const FontRequest request{wide.data(), int32_t(wide.size()), b, i};
    EngineStatus status = 0;
    EngineFont* found = FontCache::findOrCreate(&status, cache, &request);
    return status == 0 ? found : nullptr;
  };
  if (EngineFont* own = open(CTFontCopyPostScriptName(font), 0, 0)) return own;
  if (EngineFont* family = open(CTFontCopyFamilyName(font), bold, italic)) return family;
  return open("Helvetica", bold, italic);
}

std::u16string unitsOf(const CharRecord* records, int32_t count) {
  std::u16string out;
  if (!records || count <= 0) return out;
  // Written in place: a push per unit, unoptimised, was a tenth of a text field's layout.
  out.resize(size_t(count));
  char16_t* to = out.data();
  for (int32_t i = 0; i < count; ++i) to[i] = char16_t(records[i].code);
  return out;
}

// Content before SWF 6 stores bytes of the system's code pages: a code of 256 or more is two bytes.
std::u16string legacyUnits(const CharRecord* records, int32_t count, bool doubleByte) {
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t c = records[i].code;
    if (c >= 256) bytes.push_back(uint8_t(c >> 8));
    bytes.push_back(uint8_t(c));
  }
  const bool eastAsian = systemTextEncoding() != SystemTextEncoding::SingleByte;
  const int32_t page = doubleByte || eastAsian ? kShiftJisPage : kLatin1Page;
  // A 0 byte would end the conversion: each piece between them converts alone.
  std::u16string out;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != 0) continue;
    if (i > start) out += decodeCharset(page, bytes.data() + start, i - start);
    if (i < bytes.size()) out.push_back(u'\0');
    start = i + 1;
  }
  return out;
}

void setFill(CGContext* c, uint32_t argb) {
  CGContextSetRGBFillColor(c, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                           (argb >> 24) / 255.0);
}

void setStroke(CGContext* c, uint32_t argb) {
  CGContextSetRGBStrokeColor(c, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                             (argb >> 24) / 255.0);
}

// The families are read once per process, on the first metrics query.
void readFamiliesOnce() {
  static const bool read = [] {
    (void)deviceFontFamilies();
    return true;
  }();
  (void)read;
}

}  // namespace

DeviceTextRunRenderer::DeviceTextRunRenderer(TextFieldCore* field, DeviceTextServices* services)
    : TextRunRenderer(field), fontCache(services) {}

DeviceTextRunRenderer::~DeviceTextRunRenderer() {
  CTFontRelease(lineFont_);
  CTFontRelease(platformFont);
}

const TextFieldCore& DeviceTextRunRenderer::field() const {
  static const TextFieldCore none;
  return textField ? *textField : none;
}

uint32_t DeviceTextRunRenderer::transformed(uint32_t color) const {
  const ColorTransformRecord& ct = field().colorTransform;
  return ct.flags ? ColorTransformRecord::applyToColor(ct, color) : color;
}

void DeviceTextRunRenderer::clearFormatState() {
  CTFontRelease(lineFont_);
  lineFont_ = nullptr;
  CTFontRelease(platformFont);
  platformFont = nullptr;
  engineFont = nullptr;
  hasFormat = false;
  resolved_ = false;
}

void DeviceTextRunRenderer::applyFormat(const ECharFormat& format, int32_t swfVersion) {
  // 1. The same format again changes nothing (once its font is resolved where one is needed).
  if (hasFormat && ECharFormat::equals(format, currentFormat) && (mode != kDevice || resolved_)) return;
  // 2. The copy and its size in device pixels.
  if (&format != &currentFormat) currentFormat = format;
  hasFormat = true;
  resolved_ = false;
  CTFontRelease(lineFont_);
  lineFont_ = nullptr;
  auto* face = static_cast<DeviceEFont*>(currentFormat.font);
  pixelSize = face->platformPixelSize(field());
  // 3. The player's copy of the last format.
  if (fontCache && (!fontCache->lastFormat || !ECharFormat::sameFont(*fontCache->lastFormat, format)))
    fontCache->lastFormat = std::make_unique<ECharFormat>(format);
  // 4. The platform font and its engine font, in device mode only.
  if (mode != kDevice || !fontCache) return;
  CTFont* font = face->resolvePlatformFont(fontCache->fontCache, field(), swfVersion);
  CTFontRetain(font);
  CTFontRelease(platformFont);
  platformFont = font;
  resolved_ = true;
  const float size = float(pixelSize);
  const uint32_t style = styleOf(currentFormat);
  engineFont = fontCache->fontCache.engineFont(font, size, style);
  if (!engineFont && font) {
    engineFont = engineFontFor(fontCache->engineFonts, font, currentFormat.bold(), currentFormat.italic());
    fontCache->fontCache.setEngineFont(font, size, style, engineFont);
  }
}

int32_t DeviceTextRunRenderer::measureDeviceRun(const CharRecord* records, int32_t count, int32_t swfVersion,
                                                double* height, CGContext* context) {
  // 1. Without a platform font nothing measures.
  if (height) *height = 0;
  if (!platformFont) return 0;
  if (height) *height = double(float(CTFontGetAscent(platformFont)) + float(CTFontGetDescent(platformFont)));
  if (!engineFont || !records || count <= 0) return 0;
  // 2.-6. Engine advances, fallback fonts, whole-pixel spaces, letter spacing from SWF 8.
  const double spacing = swfVersion >= 8 ? double(field().toLayoutUnits(currentFormat.letterSpacing, false)) : 0;
  RegistryDeviceFallback fallback(fontCache ? fontCache->engineFonts : nullptr,
                                  fontCache ? fontCache->fallbacks : nullptr,
                                  fontCache ? fontCache->fallbackLanguage : std::string());
  const std::u16string text = unitsOf(records, count);
  const DeviceRunLayout layout = qz::measureDeviceRun(engineFont, pixelSize, text, spacing, swfVersion, &fallback);
  // Each piece in its engine font's platform font, from its origin (truncated) on the baseline.
  if (context) {
    for (const DeviceRunPiece& piece : layout.pieces) {
      CGFont* cgFont = nullptr;
      {
        EngineLockScope engine;
        if (systemCGFont(piece.font, &cgFont) != 1) continue;
      }
      // Surrogate pairs' low halves hold no glyph.
      std::vector<uint16_t> glyphs;
      std::vector<CGPoint> pens;
      for (size_t k = 0; k < piece.glyphs.size(); ++k)
        if (piece.glyphs[k] != kNoDeviceGlyph) {
          glyphs.push_back(piece.glyphs[k]);
          pens.push_back({piece.pens[k], 0});
        }
      CGContextSaveGState(context);
      CGContextSetFont(context, cgFont);
      CGContextSetFontSize(context, pixelSize);
      CGContextSetTextPosition(context, std::trunc(piece.origin), 0);
      CGContextShowGlyphsAtPositions(context, glyphs.data(), pens.data(), pens.size());
      CGContextRestoreGState(context);
      CGFontRelease(cgFont);
    }
  }
  return layout.width;
}

bool DeviceTextRunRenderer::measureDeviceRunStarts(const CharRecord* records, int32_t count, int32_t swfVersion,
                                                  int32_t* widths) {
  if (count <= 0) return true;
  std::fill(widths, widths + count, 0);
  if (!platformFont || !engineFont || !records) return true;
  const double spacing = swfVersion >= 8 ? double(field().toLayoutUnits(currentFormat.letterSpacing, false)) : 0;
  RegistryDeviceFallback fallback(fontCache ? fontCache->engineFonts : nullptr,
                                  fontCache ? fontCache->fallbacks : nullptr,
                                  fontCache ? fontCache->fallbackLanguage : std::string());
  const DeviceRunLayout layout =
      qz::measureDeviceRun(engineFont, pixelSize, unitsOf(records, count), spacing, swfVersion, &fallback);
  // A start measured alone ends where the whole run's pen is before its next glyph: at that
  // glyph's piece origin plus its pen, the same sum the shorter run ends on.
  auto whole = [](double w) { return std::isfinite(w) && std::fabs(w) < 2e9 ? int32_t(w) : 0; };
  int32_t i = 0;
  for (const DeviceRunPiece& piece : layout.pieces)
    for (double pen : piece.pens) {
      if (i > 0) widths[i - 1] = whole(piece.origin + pen);
      ++i;
    }
  if (i == count) widths[count - 1] = layout.width;
  return true;
}

CTFont* DeviceTextRunRenderer::lineFont(int32_t swfVersion) {
  if (lineFont_) return lineFont_;
  // The face list (or "Times New Roman"), piece by piece: the first installed
  // piece, in the style; when none is, the font the run was measured with.
  // NOTE: the device's default font for an unknown name could be another
  // face than the one the field's language chose for measuring.
  const PryleString& face = currentFormat.font->faceFor(swfVersion);
  std::string_view list = face.length() > 0 ? std::string_view(face.text(), size_t(face.length())) : "Times New Roman";
  if (list.size() > 255) list = list.substr(0, 255);
  const bool bold = currentFormat.bold(), italic = currentFormat.italic();
  while (!lineFont_) {
    const size_t comma = list.find(',');
    const std::string piece(mapGenericFontName(list.substr(0, comma), GenericNames::TextFields));
    // A name that is not UTF-8 names no installed font and is skipped.
    if (!piece.empty() && isValidUtf8(piece)) lineFont_ = CTFontCreateWithName(piece, pixelSize, bold, italic);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (!lineFont_) lineFont_ = CTFontRetain(platformFont);
  return lineFont_;
}

void DeviceTextRunRenderer::drawDeviceRun(const CharRecord* records, int32_t count, uint32_t color,
                                          int32_t swfVersion, int32_t x, int32_t y) {
  CGContext* c = graphics_ ? graphics_->context() : nullptr;
  if (!surface || !c || !platformFont || !records || count <= 0) return;
  CTFont* font = lineFont(swfVersion);
  if (!font) return;
  // 1. Baseline origin on the surface, y up.
  CGContextSaveGState(c);
  CGContextSetTextDrawingMode(c, kCGTextFill);
  CGContextTranslateCTM(c, double(x) - graphics_->originX(),
                        double(graphics_->height()) - (double(y) - graphics_->originY()));
  CGContextSetTextMatrix(c, {});
  // 2. The field's colour transform applies unless the GPU draws the application.
  const uint32_t argb = fontCache && fontCache->gpuRenderMode ? color : transformed(color);
  // 3. The text as UTF-16.
  const std::u16string text =
      swfVersion >= 6 ? unitsOf(records, count)
                      : legacyUnits(records, count, (currentFormat.flags & ECharFormat::kDoubleByte) != 0);
  // 4. Letter-spaced text character by character, each at the running x.
  if (swfVersion >= 8 && currentFormat.letterSpacing != 0) {
    double pen = 0;
    for (size_t i = 0; i < text.size();) {
      const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF;
      const size_t n = pair ? 2 : 1;
      CGContextSetTextPosition(c, pen, 0);
      CTLineDrawInContext(c, font, text.data() + i, n, &argb);
      pen += measureDeviceRun(records + i, int32_t(n), swfVersion);
      i += n;
    }
  } else {
    CGContextSetTextPosition(c, 0, 0);
    CTLineDrawInContext(c, font, text.data(), text.size(), &argb);
  }
  // 5.
  CGContextRestoreGState(c);
}

void DeviceTextRunRenderer::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int32_t width) {
  CGContext* c = graphics_ ? graphics_->context() : nullptr;
  if (mode != kDevice || !c) return;
  // Through pixel centres: the surface's y runs up.
  const double ox = graphics_->originX(), oy = graphics_->originY(), h = graphics_->height();
  const CGPoint points[2] = {{x1 + 0.5 - ox, h - (y1 - oy) - 0.5}, {x2 + 0.5 - ox, h - (y2 - oy) - 0.5}};
  CGContextSaveGState(c);
  setStroke(c, transformed(color));
  CGContextSetLineWidth(c, width);
  CGContextStrokeLineSegments(c, points, 2);
  CGContextRestoreGState(c);
}

void DeviceTextRunRenderer::fillDeviceRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color) {
  CGContext* c = graphics_ ? graphics_->context() : nullptr;
  if (mode != kDevice || !c) return;
  const double ox = graphics_->originX(), oy = graphics_->originY(), h = graphics_->height();
  CGContextSaveGState(c);
  setFill(c, transformed(color));
  CGContextFillRect(c, {x1 - ox, h - (double(y2) - oy), double(x2) - x1, double(y2) - y1});
  CGContextRestoreGState(c);
}

void DeviceTextRunRenderer::deviceFormatMetrics(int32_t* ascent, int32_t* descent, int32_t* tabUnit) {
  readFamiliesOnce();
  if (!platformFont) return;
  *ascent = int32_t(CTFontGetAscent(platformFont));
  *descent = int32_t(std::fabs(CTFontGetDescent(platformFont)));
  *tabUnit = int32_t(CTFontGetSize(platformFont));
}

void DeviceTextRunRenderer::currentFormatMetrics(int32_t swfVersion) { currentFormat.computeMetrics(*this, swfVersion); }

FontCharacter* DeviceTextRunRenderer::fontRecord(uint32_t* codeTableOffset) {
  return fontRecordFor(currentFormat, codeTableOffset);
}

uint16_t* DeviceTextRunRenderer::glyphIndices(const CharRecord* records, int32_t count) {
  return glyphIndicesFor(currentFormat, records, count);
}

const void* DeviceTextRunRenderer::kerningTable() { return kerningTableFor(currentFormat); }

void DeviceTextRunRenderer::setClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  CGContext* c = graphics_ ? graphics_->context() : nullptr;
  if (mode != kDevice || !c) return;
  const int32_t ox = graphics_->originX(), oy = graphics_->originY(), h = graphics_->height();
  CGContextClipToRect(c, {double(x1 - ox), double(h - (y2 - oy)), double(x2) - x1, double(y2) - y1});
}

void DeviceTextRunRenderer::beginDevice(const TextDrawTarget* target) {
  graphics_ = target ? target->graphics : nullptr;
  surface = graphics_ ? graphics_->surface() : nullptr;
  if (graphics_ && graphics_->context()) CGContextSaveGState(graphics_->context());
}

void DeviceTextRunRenderer::end() {
  const bool outermostDevice = nesting == 1 && mode == kDevice;
  TextRunRenderer::end();
  if (!outermostDevice) return;
  if (graphics_ && graphics_->context()) {
    CGContextFlush(graphics_->context());
    CGContextRestoreGState(graphics_->context());
  }
  graphics_ = nullptr;
  surface = nullptr;
  clearFormatState();
}

void DeviceTextRunRenderer::drawEngineGlyphRun(const EngineGlyphBatch& batch) {
  CGContext* c = graphics_ ? graphics_->context() : nullptr;
  if (!c || !batch.font || !batch.entries || batch.count == 0 || !(batch.renderScale > 0)) return;
  CGFont* cgFont = nullptr;
  {
    EngineLockScope engine;
    if (systemCGFont(batch.font, &cgFont) != 1) return;
  }
  CGContextSaveGState(c);
  CGContextSetTextDrawingMode(c, kCGTextFill);
  // A face asked for in italic that has none is leaned by the text matrix: x grows by a fifth of the height.
  const double lean = syntheticItalicOf(batch.font) != 0 ? 0.2 : 0;
  CGContextSetTextMatrix(c, {1, 0, lean, 1, 0, 0});
  CGContextSetCharacterSpacing(c, 0);
  // The line's twips to rasteriser units, as line pixels to surface pixels with y up.
  const double* m = batch.lineMatrix;
  const double k = 20 / batch.renderScale;
  CGContextConcatCTM(c, {m[0] * k, -m[1] * k, -m[2] * k, m[3] * k, m[4] / batch.renderScale - graphics_->originX(),
                         graphics_->height() - (m[5] / batch.renderScale - graphics_->originY())});
  CGContextSetFont(c, cgFont);
  CGContextSetFontSize(c, batch.size / 2048.0);
  setFill(c, batch.colorTransform && batch.colorTransform->flags
                 ? ColorTransformRecord::applyToColor(*batch.colorTransform, batch.color)
                 : batch.color);
  // A rotated run turns its glyphs clockwise; its positions are turned back so they stay where they were.
  const int32_t turns = ((batch.rotation % 4) + 4) % 4;
  static constexpr double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, -1, 0, 1};
  const double cs = kCos[turns], sn = kSin[turns];
  if (turns != 0) CGContextConcatCTM(c, {cs, sn, -sn, cs, 0, 0});
  std::vector<uint16_t> glyphs;
  std::vector<CGPoint> positions;
  glyphs.reserve(batch.count);
  positions.reserve(batch.count);
  for (size_t i = 0; i < batch.count; ++i) {
    const int32_t* e = batch.entries + 3 * i;
    if (uint32_t(e[2]) > 0xFFFF) continue;
    const double px = e[0] / 2048.0, py = e[1] / 2048.0;
    // The inverse turn of (cs, sn).
    glyphs.push_back(uint16_t(e[2]));
    // The text matrix leans the positions too: a pen off the baseline is taken back.
    const double u = cs * px + sn * py, v = -sn * px + cs * py;
    positions.push_back({u - lean * v, v});
  }
  CGContextShowGlyphsAtPositions(c, glyphs.data(), positions.data(), glyphs.size());
  CGContextRestoreGState(c);
  CGFontRelease(cgFont);
}

}  // namespace qz
