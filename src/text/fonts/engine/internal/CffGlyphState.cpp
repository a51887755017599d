/*
 * Turns one CFF glyph and a transform into an outline or a coverage bitmap, with its advance. Both
 * request functions check the transform, run setupCffGlyph, open the charstring, interpret it into
 * a sink and then finish and place the result. CffGlyphState links these steps: scales, darkening
 * and blue zones stay from glyph to glyph and are rebuilt when the FD, matrix, oversampling or
 * darkening flag changes. Errors travel through the shared EngineStatus, which is tested between
 * stages, so a status already set on entry gives a cleared result.
 */
#include "text/fonts/engine/internal/CffGlyphState.h"

#include <cstring>

#include "text/fonts/engine/internal/CffCharstring.h"

namespace qz {

namespace {

enum : uint32_t {
  kLocTransform = 1,
  kLocCharstring,
  kLocBitmapGrowth,
};

// In 16.16 both limits fit an int32_t (24000 is 1,572,864,000), and a sum of two products of
// matrix entries stays far inside int64_t, which decomposeGlyphTransform relies on.
constexpr Fixed kMaxMatrixEntry = 2000 * kFixedOne;
constexpr Fixed kMaxTranslation = 24000 * kFixedOne;

// INT32_MIN has no positive counterpart, so callers must rule it out first.
Fixed absFixed(Fixed v) { return v < 0 ? -v : v; }
int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

}  // namespace

void initCffGlyphState(CffGlyphState* state, EngineAllocator* allocator, EngineStatus* status, CffFont* font,
                       int32_t unitsPerEm, Fixed ascender, Fixed descender) {
  // Zeroing leaves haveSetup false, so the first setupCffGlyph computes everything, and work null.
  // Render flags, embolden offsets and work memory must therefore be set after this call.
  std::memset(static_cast<void*>(state), 0, sizeof(*state));
  state->allocator = allocator;
  state->status = status;
  state->font = font;
  state->unitsPerEm = unitsPerEm;
  state->ascender = ascender;
  state->descender = descender;
}

void initCffCharstringWork(CffCharstringWork* work, EngineAllocator* allocator, EngineStatus* status) {
  initArray(&work->hStems, allocator, status, sizeof(StemHint));
  initArray(&work->vStems, allocator, status, sizeof(StemHint));
  initArray(&work->hintMoves, allocator, status, sizeof(HintMove));
  work->stack = nullptr;
  work->counterMap = nullptr;
}

void destroyCffCharstringWork(CffCharstringWork* work, EngineAllocator* allocator) {
  freeArray(&work->hStems);
  freeArray(&work->vStems);
  freeArray(&work->hintMoves);
  engineRelease(allocator, work->stack);
  engineRelease(allocator, work->counterMap);
  work->stack = nullptr;
  work->counterMap = nullptr;
}

bool checkGlyphTransform(EngineStatus* status, const GlyphTransform& t) {
  const Fixed m[4] = {t.a, t.b, t.c, t.d};
  bool ok = true;
  // The INT32_MIN test comes first so that && keeps that value away from absFixed.
  for (Fixed v : m) ok = ok && v != INT32_MIN && absFixed(v) <= kMaxMatrixEntry;
  ok = ok && t.tx != INT32_MIN && t.ty != INT32_MIN && absFixed(t.tx) <= kMaxTranslation &&
       absFixed(t.ty) <= kMaxTranslation;
  if (!ok) setEngineStatus(status, kLocTransform, kModuleCharstring, kEngineValueOutOfRange);
  return ok;
}

// With f = |(a, b)|, R's first column is (a, b) / f and its second is perpendicular to it; scaleC
// and scaleY are (c, d) projected on those columns. For (3, 4, -4, 3), f is 5, R's first column is
// (0.6, 0.8), scaleC is 0 and scaleY is 25 / 5 = 5.
TransformParts decomposeGlyphTransform(Fixed a, Fixed b, Fixed c, Fixed d, int32_t oversample) {
  TransformParts p{};
  if (b != 0 && a != 0) {
    const Fixed f = sqrt64(int64_t(a) * a + int64_t(b) * b);
    p.scaleX = f;
    p.scaleC = divide64(int64_t(a) * c + int64_t(b) * d, f);
    p.scaleY = divide64(int64_t(a) * d - int64_t(b) * c, f);
    p.r00 = fixedDiv(a, f);
    p.r10 = fixedDiv(b, f);
    p.r01 = -p.r10;
    p.r11 = p.r00;
  } else if (b != 0) {
    // A quarter turn needs no square root or division, so the parts are exact: c = r01 * scaleY =
    // -1 * -c.
    p.scaleX = b, p.scaleC = d, p.scaleY = saturate(-int64_t(c));
    p.r00 = 0, p.r10 = kFixedOne, p.r01 = -kFixedOne, p.r11 = 0;
  } else {
    p.scaleX = a, p.scaleC = c, p.scaleY = d;
    p.r00 = kFixedOne, p.r10 = 0, p.r01 = 0, p.r11 = kFixedOne;
  }
  // A negative scale moves into R by negating the matching column, which leaves the product
  // unchanged. For scaleX the sign of scaleC must flip too, since both multiply R's first column.
  if (p.scaleY < 0) {
    p.scaleY = saturate(-int64_t(p.scaleY));
    p.r01 = -p.r01;
    p.r11 = -p.r11;
  }
  if (p.scaleX < 0) {
    p.scaleX = saturate(-int64_t(p.scaleX));
    p.scaleC = saturate(-int64_t(p.scaleC));
    p.r00 = -p.r00;
    p.r10 = -p.r10;
  }
  // Only the row that produces device x is stretched, so the scales and ppemY are the same with
  // and without oversampling.
  if (oversample > 1) {
    p.r00 = saturate(int64_t(p.r00) * oversample);
    p.r01 = saturate(int64_t(p.r01) * oversample);
  }
  return p;
}

void decomposeTransform(CffGlyphState* s, Fixed a, Fixed b, Fixed c, Fixed d, int32_t oversample) {
  const TransformParts p = decomposeGlyphTransform(a, b, c, d, oversample);
  s->scaleX = p.scaleX, s->scaleB = 0, s->scaleC = p.scaleC, s->scaleY = p.scaleY;
  s->r00 = p.r00, s->r10 = p.r10, s->r01 = p.r01, s->r11 = p.r11;
  s->ppemY = p.scaleY;
}

// Works in thousandths of an em: w is the stem width in that unit and s is w times ppem, so 1000
// means a stem one pixel wide. The amount falls as stems get wider in pixels, and the pieces meet
// at their borders. A 75-unit stem at 10 ppem with emRatio 1 gives s = 750, amount 52.5 - 18.75 =
// 33.75 and 16.875 units per side.
Fixed computeDarkening(Fixed emRatio, Fixed ppem, Fixed stemWidth, Fixed bolden, bool on) {
  // 655 is about 0.01 in 16.16; smaller ratios, zero and negative ones included, get no darkening
  // or emboldening and never reach the division by emRatio.
  if (emRatio < 655 || (bolden == 0 && !on)) return 0;
  Fixed result = 0;
  if (on) {
    const Fixed w = fixedMul(saturate(int64_t(stemWidth) + bolden), emRatio);
    const Fixed s = fixedMul(w, ppem);
    Fixed amount = 0;
    if (s < 500 * kFixedOne) {
      amount = fixedDiv(400 * kFixedOne, ppem);
    } else if (s < 1000 * kFixedOne) {
      amount = fixedDiv(525 * kFixedOne, ppem) - fixedMul(kFixedOne / 4, w);
    } else if (s < 1667 * kFixedOne) {
      amount = fixedDiv(275 * kFixedOne, ppem);
    } else if (s < 2333 * kFixedOne) {
      amount = fixedDiv(963 * kFixedOne, ppem) - fixedMul(27066, w);
    }
    // Dividing by emRatio returns to font units, and the factor 2 splits the amount between the
    // two sides of the stem.
    result = fixedDiv(amount, saturate(2 * int64_t(emRatio)));
  }
  return saturate(int64_t(result) + bolden / 2);
}

void setupCffGlyph(CffGlyphState* s, uint32_t glyph, const GlyphTransform& t, int32_t oversample) {
  CffFont* font = s->font;
  // 1. CID fonts: the glyph's FD; a new one needs new darkening and zones.
  bool rebuild = font->isCid && selectFdForGlyph(font, glyph);
  // The FD has to be selected before fontMatrix is read below, because an FD can replace that
  // matrix.
  if (*s->status != 0) return;
  // 2.
  s->hinting = (s->renderFlags & kRenderHinting) != 0;
  const bool darkening = (s->renderFlags & kRenderStemDarkening) != 0;
  // 3.
  const FontMatrix& fm = font->fontMatrix;
  // The translation is not part of the key, so the same glyph size at another position reuses the
  // setup.
  if (!s->haveSetup || t.a != s->lastA || t.b != s->lastB || t.c != s->lastC || t.d != s->lastD ||
      oversample != s->lastOversample || std::memcmp(&fm, &s->savedMatrix, sizeof(FontMatrix)) != 0) {
    s->haveSetup = true;
    s->lastA = t.a, s->lastB = t.b, s->lastC = t.c, s->lastD = t.d;
    s->lastOversample = oversample;
    s->savedMatrix = fm;
    decomposeTransform(s, t.a, t.b, t.c, t.d, oversample);
    EngineMatrix2x3 out{};
    // From here the scales are pixels per font unit, while ppemY keeps the value from before the
    // font matrix.
    concatFontMatrix(&out, fm, EngineMatrix{s->scaleX, 0, s->scaleC, s->scaleY});
    s->scaleX = out.xx, s->scaleB = out.xy, s->scaleC = out.yx, s->scaleY = out.yy;
    s->darkeningOn = darkening;
    rebuild = true;
  } else if (darkening != s->darkeningOn) {
    s->darkeningOn = darkening;
    rebuild = true;
  }
  // 4. Darkening amounts and zones.
  if (rebuild) {
    const Fixed emRatioX = fracMul(1000 * kFixedOne, fm.a);
    const Fixed emRatioY = fracMul(1000 * kFixedOne, fm.d);
    // The floor of 4 bounds the amounts, which grow as ppem shrinks, and keeps ppem from being a
    // zero divisor.
    const Fixed ppem = s->ppemY > 4 * kFixedOne ? s->ppemY : 4 * kFixedOne;
    // Without a usable StdVW the stem is taken as 75 thousandths of an em, about 154 units in a
    // 2048-unit font.
    s->stdVW = font->stdVW > 0 ? font->stdVW : fixedDiv(75 * kFixedOne, emRatioX);
    if (s->emboldenX <= 0) {
      s->darkenX = computeDarkening(emRatioX, ppem, s->stdVW, 0, s->darkeningOn);
    } else {
      const int32_t upem = s->unitsPerEm == 0 ? 1000 : s->unitsPerEm;
      Fixed embolden = s->emboldenX;
      // One pixel in font units is the least emboldening: 1000 units at 20 ppem gives 50, so
      // darkenX is 25. This replaces the stem darkening in x, whereas emboldenY is added to it in
      // y.
      const Fixed least = fixedDiv(upem * kFixedOne, ppem);
      if (embolden < least) embolden = least;
      s->darkenX = emRatioX >= 655 ? embolden / 2 : 0;
    }
    // The font's own StdHW only picks between the two assumed widths; it is not used as the width
    // itself.
    s->stdHW = fixedDiv((isThinHorizontalStem(font) ? 75 : 110) * kFixedOne, emRatioY);
    s->darkenY = computeDarkening(emRatioY, ppem, s->stdHW, s->emboldenY, s->darkeningOn);
    s->darkeningActive = s->darkenX != 0 || s->darkenY != 0;
    s->reverseWinding = false;
    initBlueZones(&s->blues, s);
  }
  // 5. 1-bit threshold.
  const Fixed pixelsX = fracMul(s->ppemY, fm.a), pixelsY = fracMul(s->ppemY, fm.d);
  // Half the vertical stem's width and the whole height of the horizontal stem, in pixels, compete
  // for the threshold, so thin stems lower it. In a 1000-unit font at 10 ppem, an undarkened
  // 75-unit stem gives 0.375, hence 96; at 20 ppem the 0.75 would give 191 and is capped at 128.
  const Fixed across = fixedMul(saturate(int64_t(s->stdVW) + s->darkenX), pixelsX) / 2;
  const Fixed along = fixedMul(saturate(int64_t(s->stdHW) + s->darkenY), pixelsY);
  const int64_t least = across < along ? across : along;
  const int64_t threshold = (255 * least + 0x8000) >> 16;
  s->threshold = int32_t(threshold < 128 ? threshold : 128);
}

namespace {

// Interprets the glyph into `sink`, a second time with the winding reversed when darkening finds the
// outer contours wound the other way. `restart` empties the sink between the two runs.
template <typename Restart>
Fixed interpretWithWinding(CffGlyphState* s, CharstringReader* reader, OutlineSink* sink, FixedPoint origin,
                           Restart restart) {
  Fixed width = 0;
  // NOTE: the winding is decided per glyph; a flag left set by an earlier glyph would push this glyph's
  // stems the wrong way.
  s->reverseWinding = false;
  // Interpreting advances the reader, so a copy of its starting position is kept for a possible
  // second run. The copies share the mapped bytes, and the caller closes its own reader once.
  const CharstringReader start = *reader;
  interpretCharstring(s, reader, sink, origin, &width);
  if (*s->status == 0 && s->darkeningActive && sink->momentum < 0) {
    s->reverseWinding = true;
    restart();
    CharstringReader again = start;
    interpretCharstring(s, &again, sink, origin, &width);
  }
  return width;
}

}  // namespace

void cffGlyphOutline(CffGlyphState* s, uint32_t glyph, const GlyphTransform& t, int32_t mode, OutlineRecorder* recorder,
                     EngineAllocator* bufferAllocator, EngineGlyphOutline* outline) {
  EngineStatus* status = s->status;
  outline->advanceX = t.tx;
  outline->advanceY = t.ty;
  if (*status != 0 || !checkGlyphTransform(status, t)) {
    clearOutlineResult(outline);
    return;
  }
  // Only the low 16 bits count, and an index past the last charstring falls back to glyph 0.
  glyph &= 0xFFFF;
  if (glyph >= charStringsCount(s->font)) glyph = 0;
  setupCffGlyph(s, glyph, t, 1);
  CharstringReader reader;
  if (*status == 0 && openGlyphCharstring(s->font, glyph, &reader) != 0) {
    setEngineStatus(status, kLocCharstring, kModuleCharstring, kEngineBadFontData);
  }
  if (*status != 0) {
    clearOutlineResult(outline);
    return;
  }
  const int32_t outlineMode = mode == kOutlineNative ? kOutlineCubic : mode;
  startOutline(recorder, outline, outlineMode);
  const Fixed width = interpretWithWinding(s, &reader, recorder, FixedPoint{t.tx, t.ty},
                                           [&] { startOutline(recorder, outline, outlineMode); });
  // Closed before the status is tested, so the bytes are also unlocked when interpretation failed.
  reader.close();
  if (*status == 0) finishOutline(recorder, bufferAllocator, outline);
  if (*status != 0) {
    clearOutlineResult(outline);
    return;
  }
  // The width is scaled along the unrotated baseline and then turned by R's first column. A width
  // of 500 at 0.02 pixels per unit is 10, which a quarter turn makes (0, 10).
  const Fixed advance = fixedMul(s->scaleX, width);
  outline->advanceX = saturate(int64_t(t.tx) + fixedMul(s->r00, advance));
  outline->advanceY = saturate(int64_t(t.ty) + fixedMul(s->r10, advance));
}

void cffGlyphBitmap(CffGlyphState* s, uint32_t glyph, const GlyphTransform& t, int32_t mode, ScanConverter* converter,
                    EngineAllocator* bufferAllocator, EngineGlyphBitmap* bitmap) {
  EngineStatus* status = s->status;
  auto empty = [&] {
    bitmap->width = bitmap->height = bitmap->left = bitmap->bottom = bitmap->stride = 0;
    bitmap->advanceX = t.tx;
    bitmap->advanceY = t.ty;
  };
  if (*status != 0 || !checkGlyphTransform(status, t)) return empty();
  glyph &= 0xFFFF;
  if (glyph >= charStringsCount(s->font)) glyph = 0;
  const int32_t oversample = mode == kRenderLcd ? 3 : 1;
  setupCffGlyph(s, glyph, t, oversample);
  CharstringReader reader;
  if (*status == 0 && openGlyphCharstring(s->font, glyph, &reader) != 0) {
    setEngineStatus(status, kLocCharstring, kModuleCharstring, kEngineBadFontData);
  }
  if (*status != 0) return empty();
  // Only the fractions of the translation go into the outline; whole pixels move the bitmap.
  const Fixed fracX = t.tx & 0xFFFF, fracY = t.ty & 0xFFFF;
  const FixedPoint origin{fracX * oversample, fracY};
  resetConverter(converter);
  const Fixed width = interpretWithWinding(s, &reader, converter, origin, [&] { resetConverter(converter); });
  reader.close();
  if (*status != 0) return empty();
  finishConverter(converter);
  const Fixed advance = fixedMul(s->scaleX, width);
  Fixed advanceX = fixedMul(s->r00, advance), advanceY = fixedMul(s->r10, advance);
  padForLcd(converter, mode, s->renderFlags);
  const uint64_t bytes = coverageBytes(converter);
  // The buffer only grows and is reused while it fits. At least one byte is requested, so an empty
  // glyph still gets a real buffer; when growth fails, the old pointer and capacity are kept.
  if (bytes > bitmap->capacity || bitmap->buffer == nullptr) {
    void* grown = bytes <= SIZE_MAX && bufferAllocator != nullptr
                      ? bufferAllocator->reallocate(bufferAllocator, bitmap->buffer, size_t(bytes == 0 ? 1 : bytes))
                      : nullptr;
    if (grown == nullptr) {
      setEngineStatus(status, kLocBitmapGrowth, kModuleCharstring, kEngineGrowthFailed);
      return empty();
    }
    bitmap->buffer = static_cast<uint8_t*>(grown);
    bitmap->capacity = bytes == 0 ? 1 : bytes;
  }
  renderCoverage(converter, bitmap);
  if (*status != 0) return empty();
  placeGlyphBitmap(bitmap, mode, s->renderFlags, t, advanceX, advanceY);
  if (mode == kRenderMono) toMono(s->threshold, bitmap);
}

void placeGlyphBitmap(EngineGlyphBitmap* bitmap, int32_t mode, int32_t flags, const GlyphTransform& t, Fixed advanceX,
                      Fixed advanceY) {
  if (mode == kRenderLcd) {
    if ((flags & kRenderNoLcdFilter) == 0) {
      if ((flags & kRenderLightLcdFilter) != 0) {
        lcdFilterLight(bitmap);
      } else {
        lcdFilter(bitmap);
      }
    }
    // Filtering must come first, as it works on the three-per-pixel samples that this division
    // turns into whole pixels.
    bitmap->width /= 3;
    bitmap->left /= 3;
    // R's stretched first row made this advance three times too long. The translation was never
    // stretched, so it is added only after the division.
    advanceX = (advanceX + 2) / 3;
  }
  bitmap->left += t.tx >> 16;
  bitmap->bottom += t.ty >> 16;
  bitmap->advanceX = saturate(int64_t(advanceX) + t.tx);
  bitmap->advanceY = saturate(int64_t(advanceY) + t.ty);
}

}  // namespace qz
