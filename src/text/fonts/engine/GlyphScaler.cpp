#include "text/fonts/engine/GlyphScaler.h"

#include <algorithm>
#include <cstring>

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/internal/CffFont.h"
#include "text/fonts/engine/internal/GlyphScalerState.h"
#include "text/fonts/engine/internal/TtOutline.h"

namespace qz {

namespace {

constexpr uint32_t kModuleGlyphScaler = 45;

enum : uint32_t {
  kLocCreate = 1,
  kLocMode,
  kLocGlyph,
  kLocSetup,
  kLocLoad,
  kLocGrowth,
  kLocLimit,
};

constexpr Fixed fx(int32_t v) { return v * kFixedOne; }

int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

void fail(GlyphScaler* s, uint32_t location, uint32_t kind) {
  setEngineStatus(&s->status, location, kModuleGlyphScaler, kind);
}

// A table the scaler cannot work without has no reader.
constexpr uint32_t kEngineNoTable = 5;

// Status kinds of the TrueType load results: the loader's own error codes count as failed loads, a table
// read that failed as memory.
uint32_t kindOfLoadCode(int32_t code) {
  if (code == kTtLoadFailed) return kEngineInvalidGlyph;
  if (code == kTtLoadMemory || code == ttGlyphCode(TtGlyphError::TableReadFailed)) return kEngineOutOfMemory;
  if (code == kTtLoadCannotOpen) return kEngineBadFontData;
  if (code == kTtLoadOutOfRange) return kEngineValueOutOfRange;
  if (code > 0) return kEngineInvalidGlyph;
  return kEngineBadArgument;
}

// Kind of a TrueType font that cannot be opened: `maxp` without a reader, or not the 32-byte version 1.0
// record, before anything else; then memory, or bad font data.
uint32_t trueTypeOpenKind(EngineFont* font, int32_t openCode) {
  TableReader* maxp = maxpTable(font);
  if (maxp == nullptr) return kEngineNoTable;
  EngineStatus status = 0;
  const bool valid = maxp->length() == 32 && maxp->readU32(&status, 0) == 0x00010000u;
  if (engineStatusKind(status) == kEngineOutOfMemory || (valid && openCode == kTtLoadMemory)) {
    return kEngineOutOfMemory;
  }
  return valid && openCode == 0 ? 0 : kEngineBadFontData;
}

// Darkening of a stem `w` (font units per 1000 em, 16.16) at `ppem` (16.16), per 1000 em.
Fixed ttDarkeningAmount(Fixed w, Fixed ppem) {
  const int64_t strength = (int64_t{w} * ppem) >> 16;
  if (strength < int64_t{500} << 16) return fixedDiv(fx(300), ppem);
  if (strength < int64_t{1000} << 16) return fixedDiv(fx(350), ppem) - fixedMul(w, 6554);
  if (strength < int64_t{1667} << 16) return fixedDiv(fx(250), ppem);
  if (strength < int64_t{2333} << 16) return fixedDiv(fx(875), ppem) - fixedMul(w, 24576);
  return 0;
}

// The recorder's handlers on a whole glyph.
void recordContours(OutlineSink* sink, const QuadraticContours& contours) {
  recordQuadraticContours(static_cast<OutlineRecorder*>(sink), contours);
}

// The converter's own handlers on a glyph its limits need not check, whole.
void drawUncheckedContours(OutlineSink* sink, const QuadraticContours& contours) {
  drawQuadraticContours(static_cast<ScanConverter*>(sink), contours);
}

bool setupTt(GlyphScaler* s, const GlyphTransform& t, int32_t oversample, int32_t multiplier) {
  const bool changed = s->needsSetup || !s->haveTransform || t.a != s->lastA || t.b != s->lastB || t.c != s->lastC ||
                       t.d != s->lastD || oversample != s->lastOversample || s->renderMode != s->lastMode ||
                       multiplier != 1;
  if (!changed) return true;
  // A new transform or mode makes the cached program results stale; returning from a doubled-scale retry
  // does not.
  const bool baseChanged = !s->haveTransform || t.a != s->lastA || t.b != s->lastB || t.c != s->lastC ||
                           t.d != s->lastD || oversample != s->lastOversample || s->renderMode != s->lastMode;
  if (baseChanged) markCvtCacheDirty(s->tt);
  s->tt->cvtSlot = multiplier != 1 ? 1 : 0;
  if (configureTtOptions(&s->ttOptions, s->renderMode) != 0) {
    fail(s, kLocSetup, kEngineBadFontData);
    return false;
  }
  const int32_t code =
      setupTrueTypeSize(s->tt, &s->ttOptions, saturate(int64_t{t.a} * multiplier), saturate(int64_t{t.b} * multiplier),
                        saturate(int64_t{t.c} * multiplier), saturate(int64_t{t.d} * multiplier));
  if (code != 0) {
    fail(s, kLocSetup, kEngineBadArgument);  // the size of an opened font: only a broken state fails
    return false;
  }
  // A doubled-scale size is set up again for the next request, keeping the cached program results.
  s->needsSetup = multiplier != 1;
  s->haveTransform = true;
  s->lastA = t.a, s->lastB = t.b, s->lastC = t.c, s->lastD = t.d;
  s->lastOversample = oversample;
  s->lastMode = s->renderMode;
  return true;
}

// Loads, finishes and emits one TrueType glyph into `sink`, restarting the sink through `restart` before each
// emission. The advance (16.16, before the translation) goes to `advance`.
template <typename Restart>
bool renderTt(GlyphScaler* s, uint32_t glyph, const GlyphTransform& t, int32_t oversample, FixedPoint origin,
              OutlineSink* sink, Restart restart, FixedPoint* advance) {
  if (glyph >= s->tt->maxp.numGlyphs) {
    fail(s, kLocGlyph, kEngineBadArgument);
    return false;
  }
  const bool hintingRequested = (s->renderFlags & kRenderHinting) != 0;
  // Darkening amounts in pixels: x from stem darkening or synthetic bold, y from synthetic bold, and a
  // second y amount from stem darkening for glyphs the hinter did not fit.
  // The vertical scale in the glyph's own frame: a rotation keeps the size its hinting and darkening see.
  const Fixed ppemY = decomposeGlyphTransform(t.a, t.b, t.c, t.d, oversample).scaleY;
  s->ppemY = ppemY;
  const Fixed ppem = ppemY > fx(4) ? ppemY : fx(4);
  const int64_t upem = s->tt->unitsPerEm;
  const bool darkening = (s->renderFlags & kRenderStemDarkening) != 0;
  Fixed emboldenX = s->emboldenX;
  if (emboldenX > 0) {
    const Fixed least = fixedDiv(saturate(upem << 16), ppem);
    if (emboldenX < least) emboldenX = least;
  }
  const int32_t weight = weightClassOf(s->font);
  const Fixed stem = weight >= 50 && weight <= 350 ? fx(50) : (weight >= 650 && weight <= 950 ? fx(110) : fx(75));
  Fixed darkenX = darkening && emboldenX == 0 ? ttDarkeningAmount(stem, ppem) : 0;
  darkenX = saturate((int64_t{darkenX} + int64_t{emboldenX} * 1000 / upem) / 2);
  const Fixed darkenY = saturate(int64_t{s->emboldenY} * 1000 / upem / 2);
  const Fixed darkenY2 = darkening && s->emboldenY == 0 ? ttDarkeningAmount(fx(110), ppem) / 2 : darkenY;
  const bool darkenActive = darkenX != 0;
  // Thin stems at small sizes, darkened or not, would break up at the middle threshold of 1-bit coverage.
  const int64_t stemPixels = (int64_t{stem} + darkenX) * ppemY >> 16;
  const int64_t threshold = (255 * stemPixels / 1000 / 2 + 0x8000) >> 16;
  s->threshold = static_cast<int32_t>(threshold < 128 ? threshold : 128);
  auto toPixels = [&](Fixed v) { return static_cast<Fixed>(int64_t{fixedMul(v, ppemY)} / 1000); };
  Fixed pixelsX = -toPixels(darkenX), pixelsY = toPixels(darkenY), pixelsY2 = toPixels(darkenY2);
  bool reversed = false;
  int32_t multiplier = 1;
  s->ttOptions.optionWord = 0x180 | (hintingRequested ? kTtOptionNeedsFineAxisHinting : 0u);
  for (int32_t attempt = 0; attempt < 4; ++attempt) {
    if (!setupTt(s, t, oversample, multiplier)) return false;
    s->ttOptions.status &= ~0xFFu;
    bool hinted = hintingRequested;
    int32_t code = loadTrueTypeGlyph(s->tt, &s->ttOptions, glyph, hinted);
    if (code != 0 && hinted) {
      hinted = false;
      code = loadTrueTypeGlyph(s->tt, &s->ttOptions, glyph, false);
    }
    if (code != 0) {
      fail(s, kLocLoad, kindOfLoadCode(code));
      return false;
    }
    restart();
    int64_t momentum = 0;
    TtFinishRequest request{origin.x,   origin.y,     false,   false,   hintingRequested, ppemY,    multiplier,
                            oversample, darkenActive, pixelsX, pixelsY, pixelsY2,         &momentum};
    if (sink == &s->converter) {
      // A glyph inside what the limits' last passing check allowed skips the check of every segment.
      request.uncheckedBox = &s->converter.allowed;
      request.uncheckedHandlers = s->converter.inner;
      request.uncheckedContours = drawUncheckedContours;
    } else if (sink == &s->recorder) {
      request.ownContours = recordContours;
    }
    code = finishTrueTypeGlyph(s->tt, &s->ttOptions, request, hinted, sink, advance);
    s->scanType = hinted ? s->tt->scanType : uint16_t{2};
    if (code == 0 && darkenActive && momentum > 0 && !reversed) {
      // The contours run the other way round: darken towards the other side.
      reversed = true;
      pixelsX = -pixelsX, pixelsY = -pixelsY, pixelsY2 = -pixelsY2;
      continue;
    }
    if (code == 0) return true;
    if (code == kTtLoadRetryUnhinted) {
      s->ttOptions.optionWord &= ~uint32_t{kTtOptionNeedsFineAxisHinting};
    } else if (code == kTtLoadRetryDoubled) {
      s->ttOptions.optionWord = 0;
      multiplier = 2;
    } else {
      fail(s, kLocLoad, kindOfLoadCode(code));
      return false;
    }
  }
  fail(s, kLocLoad, kEngineInvalidGlyph);
  return false;
}

bool growBitmap(GlyphScaler* s, EngineGlyphBitmap* bitmap, uint64_t bytes) {
  if (bytes <= bitmap->capacity && bitmap->buffer != nullptr) return true;
  if (bytes > kMaxCoverageBytes) {
    fail(s, kLocLimit, kEngineOutOfMemory);
    return false;
  }
  EngineAllocator* a = s->bufferAllocator;
  void* grown =
      bytes <= SIZE_MAX && a != nullptr ? a->reallocate(a, bitmap->buffer, size_t(bytes == 0 ? 1 : bytes)) : nullptr;
  if (grown == nullptr) {
    fail(s, kLocGrowth, kEngineGrowthFailed);
    return false;
  }
  bitmap->buffer = static_cast<uint8_t*>(grown);
  bitmap->capacity = bytes == 0 ? 1 : bytes;
  return true;
}

// Columns of padding the LCD filter may add on both sides, rounded out to whole pixels.
constexpr int64_t kLcdPadding = 8;

// Whether drawing from the converter's current point through `points` keeps the coverage within the limits.
// Curves lie inside their control points, so checking those bounds the flattened lines too.
bool withinCoverageLimit(const ScanConverter* conv, const FixedPoint* points, int32_t count) {
  int64_t xMin = conv->last.x, xMax = conv->last.x, yMin = conv->last.y, yMax = conv->last.y;
  const OutlineBox& b = conv->box;
  if (b.xMin <= b.xMax) {
    xMin = std::min<int64_t>(xMin, b.xMin), xMax = std::max<int64_t>(xMax, b.xMax);
    yMin = std::min<int64_t>(yMin, b.yMin), yMax = std::max<int64_t>(yMax, b.yMax);
  }
  for (int32_t i = 0; i < count; ++i) {
    xMin = std::min<int64_t>(xMin, points[i].x), xMax = std::max<int64_t>(xMax, points[i].x);
    yMin = std::min<int64_t>(yMin, points[i].y), yMax = std::max<int64_t>(yMax, points[i].y);
  }
  // Whole pixels around the box: at most 2^16 + 9 each way, so the product cannot overflow.
  const int64_t columns = ((xMax + 0xFFFF) >> 16) - (xMin >> 16) + kLcdPadding;
  const int64_t rows = ((yMax + 0xFFFF) >> 16) - (yMin >> 16);
  return columns <= kMaxCoverageSide && rows <= kMaxCoverageSide &&
         static_cast<uint64_t>(columns * rows) <= kMaxCoverageBytes;
}

bool insideBox(const OutlineBox& b, FixedPoint p) {
  return p.x >= b.xMin && p.x <= b.xMax && p.y >= b.yMin && p.y <= b.yMax;
}

// Half the side of the allowed square: any box inside a square of 4096 pixels keeps within the limits
// (4105 x 4097 cells with the LCD padding).
constexpr int64_t kAllowedHalfSide = int64_t{2048} << 16;

// After a passing check of `points` with the box drawn so far: a square around them that any glyph may
// draw in unchecked, or, when they are too spread out for one, the drawn box (what was checked).
void widenAllowed(LimitedScanConverter* conv, const FixedPoint* points, int32_t count) {
  OutlineBox b = conv->box;
  addToBox(&b, conv->last);
  for (int32_t i = 0; i < count; ++i) addToBox(&b, points[i]);
  if (int64_t{b.xMax} - b.xMin > kAllowedHalfSide || int64_t{b.yMax} - b.yMin > kAllowedHalfSide) {
    conv->allowed = b;
    return;
  }
  const int64_t cx = (int64_t{b.xMin} + b.xMax) / 2, cy = (int64_t{b.yMin} + b.yMax) / 2;
  auto clampFixed = [](int64_t v) { return Fixed(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  conv->allowed = OutlineBox{clampFixed(cx - kAllowedHalfSide), clampFixed(cy - kAllowedHalfSide),
                             clampFixed(cx + kAllowedHalfSide), clampFixed(cy + kAllowedHalfSide)};
}

template <int32_t kKind>
void limitedSegment(OutlineSink* sink, const PathSegment& segment) {
  auto* conv = static_cast<LimitedScanConverter*>(sink);
  if (*conv->status != 0) return;
  const FixedPoint points[3] = {segment.p1, segment.p2, segment.p3};
  constexpr int32_t kCount = kKind == kSegmentLine ? 1 : (kKind == kSegmentQuad ? 2 : 3);
  // Most segments stay inside the box a passed check allowed; only one that leaves it needs the full check.
  // The current point is in the box drawn once its contour has drawn: the converter adds every end point.
  bool leaves = !insideBox(conv->allowed, conv->last);
  for (int32_t i = 0; i < kCount; ++i) leaves = leaves || !insideBox(conv->allowed, points[i]);
  if (leaves) {
    if (!withinCoverageLimit(conv, points, kCount)) {
      setEngineStatus(conv->status, kLocLimit, kModuleGlyphScaler, kEngineOutOfMemory);
      return;
    }
    widenAllowed(conv, points, kCount);
  }
  conv->inner[kKind - kSegmentMove](sink, segment);
  // The box bounds the pieces of one segment, not of a glyph made of very many of them.
  if (heldPieces(conv) > kMaxCoveragePieces) {
    setEngineStatus(conv->status, kLocLimit, kModuleGlyphScaler, kEngineOutOfMemory);
  }
}

}  // namespace

void initLimitedScanConverter(LimitedScanConverter* conv, EngineAllocator* allocator, EngineStatus* status) {
  initScanConverter(conv, allocator, status);
  conv->linesFirst = true;
  conv->pieceLimit = kMaxCoveragePieces;
  conv->allowed = kEmptyOutlineBox;
  conv->inner[0] = conv->moveTo;
  conv->inner[1] = conv->lineTo;
  conv->inner[2] = conv->quadTo;
  conv->inner[3] = conv->cubicTo;
  // A move draws nothing: the next drawing segment starts from it and is checked with it.
  conv->lineTo = limitedSegment<kSegmentLine>;
  conv->quadTo = limitedSegment<kSegmentQuad>;
  conv->cubicTo = limitedSegment<kSegmentCubic>;
}

GlyphScaler* createGlyphScaler(EngineAllocator* allocator, EngineStatus* status, EngineFont* font,
                               EngineAllocator* bufferAllocator, int32_t mode, int32_t flags) {
  if (mode < 0 || mode > 2 || flags < 0 || flags > 15 || font == nullptr) {
    setEngineStatus(status, kLocCreate, kModuleGlyphScaler, kEngineBadArgument);
    return nullptr;
  }
  auto* s = static_cast<GlyphScaler*>(engineAllocate(allocator, sizeof(GlyphScaler)));
  if (s == nullptr) {
    setEngineStatus(status, kLocCreate, kModuleGlyphScaler, kEngineOutOfMemory);
    return nullptr;
  }
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->allocator = allocator;
  s->bufferAllocator = bufferAllocator;
  s->font = font;
  s->renderMode = mode;
  s->renderFlags = flags;
  s->outlineMode = kOutlineQuadratic;
  s->emboldenX = syntheticBoldOffset(font) * kFixedOne;
  s->emboldenY = emboldenStrength(font) * kFixedOne;
  initOutlineRecorder(&s->recorder, allocator, &s->status);
  initLimitedScanConverter(&s->converter, allocator, &s->status);
  if (hasCffOutlines(font)) {
    s->kind = kScalerCff;
    s->cffReader = font->provider->makeTableReader(allocator, &s->status, font->face, tableTag("CFF "));
    if (s->cffReader != nullptr) s->cff = openCffFont(allocator, &s->status, s->cffReader);
    if (s->cff == nullptr) {
      setEngineStatus(&s->status, kLocCreate, kModuleGlyphScaler, kEngineBadFontData);
    } else {
      const LineMetrics lm = lineMetrics(font);
      initCffGlyphState(&s->cffState, allocator, &s->status, s->cff, int32_t(unitsPerEm(font)), lm.ascender * kFixedOne,
                        lm.descender * kFixedOne);
      initCffCharstringWork(&s->cffWork, allocator, &s->status);
      s->cffState.work = &s->cffWork;
      s->cffState.emboldenX = s->emboldenX;
      s->cffState.emboldenY = s->emboldenY;
    }
  } else {
    s->kind = kScalerTrueType;
    s->tt = static_cast<TtFontInfo*>(engineAllocate(allocator, sizeof(TtFontInfo)));
    if (s->tt == nullptr) {
      setEngineStatus(&s->status, kLocCreate, kModuleGlyphScaler, kEngineOutOfMemory);
    } else {
      const uint32_t kind = trueTypeOpenKind(font, openTrueTypeFont(s->tt, allocator, font));
      if (kind != 0) setEngineStatus(&s->status, kLocCreate, kModuleGlyphScaler, kind);
    }
    s->needsSetup = true;
  }
  if (s->status != 0) {
    setEngineStatus(status, s->status);
    destroyGlyphScaler(s);
    return nullptr;
  }
  return s;
}

void destroyGlyphScaler(GlyphScaler* s) {
  if (s == nullptr) return;
  destroyCffCharstringWork(&s->cffWork, s->allocator);  // zeroed when never set up: nothing to free
  if (s->cff != nullptr) closeCffFont(s->cff);
  if (s->cffReader != nullptr) s->cffReader->release();
  if (s->tt != nullptr) {
    closeTrueTypeFont(s->tt);
    engineRelease(s->allocator, s->tt);
  }
  destroyOutlineRecorder(&s->recorder);
  destroyScanConverter(&s->converter);
  engineRelease(s->allocator, s);
}

void setRenderMode(GlyphScaler* s, EngineStatus* status, int32_t mode) {
  if (mode < 0 || mode > 2) return setEngineStatus(status, kLocMode, kModuleGlyphScaler, kEngineBadArgument);
  if (mode != s->renderMode) {
    s->needsSetup = true;
    if (s->tt != nullptr) markCvtCacheDirty(s->tt);
  }
  s->renderMode = mode;
}

void setRenderFlags(GlyphScaler* s, EngineStatus* status, int32_t flags) {
  if (flags < 0 || flags > 15) return setEngineStatus(status, kLocMode, kModuleGlyphScaler, kEngineBadArgument);
  if (flags != s->renderFlags) {
    s->needsSetup = true;
    if (s->tt != nullptr) markCvtCacheDirty(s->tt);
  }
  s->renderFlags = flags;
}

void setOutlineMode(GlyphScaler* s, EngineStatus* status, int32_t mode) {
  if (mode < 0 || mode > 3) return setEngineStatus(status, kLocMode, kModuleGlyphScaler, kEngineBadArgument);
  s->outlineMode = mode;
}

uint32_t scalerGlyphCount(const GlyphScaler* s) {
  if (s == nullptr) return 0;
  if (s->kind == kScalerCff) return s->cff != nullptr ? charStringsCount(s->cff) : 0;
  return s->tt != nullptr ? s->tt->maxp.numGlyphs : 0;
}

void getGlyphOutline(GlyphScaler* s, EngineStatus* status, uint32_t glyph, const GlyphTransform& t,
                     EngineGlyphOutline* outline) {
  s->status = 0;
  glyph &= 0xFFFF;
  if (s->kind == kScalerCff) {
    s->cffState.renderFlags = s->renderFlags;
    cffGlyphOutline(&s->cffState, glyph, t, s->outlineMode, &s->recorder, s->bufferAllocator, outline);
  } else {
    outline->advanceX = t.tx;
    outline->advanceY = t.ty;
    const int32_t mode = s->outlineMode == kOutlineNative ? kOutlineQuadratic : s->outlineMode;
    FixedPoint advance{};
    bool ok = checkGlyphTransform(&s->status, t) && renderTt(
                                                        s, glyph, t, 1, FixedPoint{t.tx, t.ty}, &s->recorder,
                                                        [&] { startOutline(&s->recorder, outline, mode); }, &advance);
    if (ok && s->status == 0) finishOutline(&s->recorder, s->bufferAllocator, outline);
    if (!ok || s->status != 0) {
      clearOutlineResult(outline);
    } else {
      outline->advanceX = saturate(int64_t{t.tx} + advance.x);
      outline->advanceY = saturate(int64_t{t.ty} + advance.y);
    }
  }
  if (s->status != 0) setEngineStatus(status, s->status);
}

void getGlyphBitmap(GlyphScaler* s, EngineStatus* status, uint32_t glyph, const GlyphTransform& t,
                    EngineGlyphBitmap* bitmap) {
  s->status = 0;
  glyph &= 0xFFFF;
  if (s->kind == kScalerCff) {
    s->cffState.renderFlags = s->renderFlags;
    cffGlyphBitmap(&s->cffState, glyph, t, s->renderMode, &s->converter, s->bufferAllocator, bitmap);
    if (s->status != 0) setEngineStatus(status, s->status);
    return;
  }
  auto empty = [&] {
    bitmap->width = bitmap->height = bitmap->left = bitmap->bottom = bitmap->stride = 0;
    bitmap->advanceX = t.tx;
    bitmap->advanceY = t.ty;
    setEngineStatus(status, s->status);
  };
  if (!checkGlyphTransform(&s->status, t)) return empty();
  const int32_t oversample = s->renderMode == kRenderLcd ? 3 : 1;
  // Only the fractions of the translation go into the outline; whole pixels move the bitmap.
  const FixedPoint origin{(t.tx & 0xFFFF) * oversample, t.ty & 0xFFFF};
  FixedPoint advance{};
  if (!renderTt(
          s, glyph, t, oversample, origin, &s->converter, [&] { resetConverter(&s->converter); }, &advance) ||
      s->status != 0) {
    return empty();
  }
  // Glyphs that skipped the segments' checks have their pieces checked here: the box they keep to bounds
  // each segment, and the glyph's points bound the segments.
  if (heldPieces(&s->converter) > kMaxCoveragePieces) {
    fail(s, kLocLimit, kEngineOutOfMemory);
    return empty();
  }
  finishConverter(&s->converter);
  padForLcd(&s->converter, s->renderMode, s->renderFlags);
  if (!growBitmap(s, bitmap, coverageBytes(&s->converter))) return empty();
  renderCoverage(&s->converter, bitmap);
  // A stem thinner than a pixel after hinting can fall between the pixels the threshold sets; the glyph's
  // program asks for dropout control to keep it.
  if (s->renderMode == kRenderMono) fillDropouts(&s->converter, bitmap, s->threshold, s->scanType);
  if (s->status != 0) return empty();
  placeGlyphBitmap(bitmap, s->renderMode, s->renderFlags, t, advance.x, advance.y);
  if (s->renderMode == kRenderMono) toMono(s->threshold, bitmap);
}

}  // namespace qz
