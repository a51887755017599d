/*
 * Sorts a run's drawable glyph images by top row, frames them with two vertical edges and
 * composites them over colours already painted. GlyphRun::prepare has to come first, since the
 * cursor searches with the row order and greatest height it leaves. For a row, the cursor narrows
 * the run to a list sorted by x, picks the glyphs reaching a pixel or stretch, and blends them in
 * drawing order. The row list and the last decoded LCD row stay cached in the cursor, so a run
 * changed after being read needs a reset.
 */
#include "render/raster/GlyphRun.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/raster/RenderContext.h"

namespace qz {

namespace {

constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;
constexpr int32_t kMaxGlyphSide = 32767;
constexpr int32_t kMaxGlyphOrigin = 1 << 24;

inline uint32_t lane(uint64_t e, int i) { return uint32_t(e >> (16 * i)) & 0xff; }
// Works on all four lanes in one multiplication, which needs each lane of below under 256: 255 *
// 256 still fits 16 bits. The mask removes the bits that the shift pushes into the lane beneath.
// At top alpha 128 a lane of 200 keeps 200 * 128 >> 8 = 100.
inline uint64_t over(uint64_t top, uint64_t below) {
  return top + (((below * (256 - lane(top, 3))) >> 8) & kLaneMask);
}

// Gamma 1.8 tables: decode g[i] = 255 (i / 255)^1.8, encode the inverse, rounded half up.
struct GammaTables {
  uint8_t decode[256], encode[256];
  GammaTables() {
    for (int i = 0; i < 256; i++) {
      decode[i] = uint8_t(std::floor(255.0 * std::pow(i / 255.0, 1.8) + 0.5));
      encode[i] = uint8_t(std::floor(255.0 * std::pow(i / 255.0, 1 / 1.8) + 0.5));
    }
  }
};
// The tables are built on the first call; the language runs that initialisation once even when
// several painting threads arrive together.
const GammaTables& gamma() {
  static const GammaTables t;
  return t;
}

bool usable(const GlyphEntry& g) {
  // These limits keep later sums such as x0 + width and y0 + height far inside 32 bits.
  const GlyphImage& im = g.image;
  if (!im.data || im.width <= 0 || im.height <= 0 || im.width > kMaxGlyphSide || im.height > kMaxGlyphSide)
    return false;
  if (g.x0 < -kMaxGlyphOrigin || g.x0 > kMaxGlyphOrigin || g.y0 < -kMaxGlyphOrigin || g.y0 > kMaxGlyphOrigin)
    return false;
  switch (im.format) {
    case GlyphImage::kCoverage: return im.stride >= im.width;
    case GlyphImage::kColor: return im.stride >= 4 * im.width;
    // An LCD row is run-length words, so its stride has no fixed relation to the width; it only
    // has to hold one word.
    case GlyphImage::kLcd: return im.stride >= 4 && g.lcdPhase <= 2;
    default: return false;
  }
}

// The premultiplied text colour.
uint64_t textColour(uint32_t argb) {
  uint32_t a = argb >> 24;
  // Rounds to nearest: channel 200 at alpha 128 gives (25600 + 127) / 255 = 100.
  auto pm = [a](uint32_t c) { return uint64_t((c * a + 127) / 255); };
  return pm(argb & 0xff) | pm((argb >> 8) & 0xff) << 16 | pm((argb >> 16) & 0xff) << 32 | uint64_t(a) << 48;
}

// Colour lane `i` mixed towards the text colour by coverage k in gamma
// space, over an opaque pixel.
uint32_t gammaMix(uint32_t l, uint32_t c, uint32_t k) {
  const GammaTables& t = gamma();
  int32_t gl = t.decode[l], gc = t.decode[c];
  // The shift rounds down, so black at k = 255 over white reaches 255 + (-65025 >> 8) = 0. At k =
  // 128 the mix is 255 - 128 = 127, which encodes to 173, lighter than the 127 a plain mix would
  // give.
  return t.encode[std::clamp(gl + ((int32_t(k) * (gc - gl)) >> 8), 0, 255)];
}

// Coverage k of the text colour over `below`.
uint64_t coverageOver(const GlyphEntry& g, uint32_t k, uint64_t below) {
  if (k == 0) return below;
  const uint64_t c = textColour(g.argb);
  // Gamma mixing reads the lanes as plain colours, which holds only where alpha is 255;
  // premultiplied lanes of a translucent pixel would decode to the wrong brightness.
  if (g.gammaBlend && lane(below, 3) == 255) {
    const uint32_t ca = g.argb >> 24;
    uint64_t out = uint64_t(255) << 48;
    for (int i = 0; i < 3; i++) {
      uint32_t l = lane(below, i), cc = lane(c, i);
      // A translucent text colour is first laid over the pixel as if fully covered, and coverage
      // then mixes towards that result, so the text's alpha counts once.
      if (ca != 255) cc = std::min<uint32_t>(255, cc + (((256 - ca) * l) >> 8));
      out |= uint64_t(gammaMix(l, cc, k)) << (16 * i);
    }
    return out;
  }
  uint64_t src = 0;
  // Alpha is scaled along with the colours, so the source stays premultiplied as over expects.
  for (int i = 0; i < 4; i++) src |= uint64_t((lane(c, i) * k + 127) / 255) << (16 * i);
  return over(src, below);
}

}  // namespace

int32_t GlyphRun::span(const GlyphEntry& g) {
  return g.image.width + (g.image.format == GlyphImage::kLcd && g.lcdPhase != 0 ? 1 : 0);
}

void GlyphRun::prepare() {
  byRow_.clear();
  bounds_ = emptyRect();
  tallest_ = 0;
  for (size_t i = 0; i < glyphs.size(); i++) {
    const GlyphEntry& g = glyphs[i];
    if (!usable(g)) continue;
    // Indices rather than copies are stored, so inserting, removing or moving glyphs afterwards
    // makes the order point at the wrong entries.
    byRow_.push_back(int32_t(i));
    SRECT r{g.x0, g.x0 + span(g), g.y0, g.y0 + g.image.height};
    // The first usable glyph replaces the empty rectangle instead of merging with it, so the
    // placeholder's corners never widen the bounds.
    if (isEmptyRect(bounds_)) {
      bounds_ = r;
    } else {
      bounds_.xmin = std::min(bounds_.xmin, r.xmin), bounds_.xmax = std::max(bounds_.xmax, r.xmax);
      bounds_.ymin = std::min(bounds_.ymin, r.ymin), bounds_.ymax = std::max(bounds_.ymax, r.ymax);
    }
    tallest_ = std::max(tallest_, g.image.height);
  }
  // The binary search in seekRow depends on this ascending y0; the stable sort leaves glyphs with
  // equal tops in drawing order.
  std::stable_sort(byRow_.begin(), byRow_.end(),
                   [this](int32_t a, int32_t b) { return glyphs[size_t(a)].y0 < glyphs[size_t(b)].y0; });
}

void setGlyphRunFill(FillStyle& fill, const GlyphRun* run, bool lcd) {
  fill.kind = lcd ? FillStyle::Kind::LcdGlyphs : FillStyle::Kind::GreyGlyphs;
  // Only the pointer is kept, so the run has to outlive every painting of this fill.
  fill.glyphRun = run;
  fill.transparent = true;
}

bool glyphRunEdges(GlyphRun& run, FillStyle* fill, int32_t renderScale, EdgeRecord out[2]) {
  run.prepare();
  const SRECT& b = run.bounds();
  if (isEmptyRect(b) || !fill) return false;
  const int64_t s = std::clamp(renderScale, 1, 16);
  for (int i = 0; i < 2; i++) {
    EdgeRecord& e = out[i];
    e = EdgeRecord{};
    // Both edges carry the same fill under the even-odd rule, so the left one opens the rectangle
    // and the right one closes it. Bounds from x = 10 to 50 at scale 4 give edges at 40 and 200.
    e.fill0 = fill;
    e.rule = kRuleEvenOdd;
    e.x0 = e.x1 = e.cx = int32_t(int64_t(i == 0 ? b.xmin : b.xmax) * s);
    e.y0 = int32_t(int64_t(b.ymin) * s);
    e.y1 = int32_t(int64_t(b.ymax) * s);
    e.cy = e.y0;
  }
  out[0].next = &out[1];
  out[1].next = nullptr;
  return true;
}

void GlyphRowCursor::seekRow(const GlyphRun& run, int32_t y) {
  // The cache is keyed on the run's address and the row, so a run edited in place looks unchanged
  // here until reset clears the key.
  if (&run == run_ && y == row_) return;
  run_ = &run;
  row_ = y;
  list_.clear();
  widest_ = 0;
  const std::vector<int32_t>& order = run.byRow();
  // Glyphs whose top lies in (y - tallest, y].
  auto first = std::lower_bound(order.begin(), order.end(), int64_t(y) - run.tallest() + 1,
                                [&](int32_t i, int64_t v) { return run.glyphs[size_t(i)].y0 < v; });
  // With tallest 12 and y = 100 the search starts at y0 = 89, because a glyph with its top at 88
  // ends at row 99 at the latest.
  for (auto it = first; it != order.end() && run.glyphs[size_t(*it)].y0 <= y; ++it) {
    const GlyphEntry& g = run.glyphs[size_t(*it)];
    // The window is sized for the tallest glyph, so shorter ones inside it may already have ended
    // above this row.
    if (y >= g.y0 + g.image.height) continue;
    list_.push_back(*it);
    widest_ = std::max(widest_, GlyphRun::span(g));
  }
  // The x order is what composite and compositeRow search by; the index breaks ties because
  // std::sort does not keep equal elements in order.
  std::sort(list_.begin(), list_.end(), [&](int32_t a, int32_t b) {
    int32_t xa = run.glyphs[size_t(a)].x0, xb = run.glyphs[size_t(b)].x0;
    return xa != xb ? xa < xb : a < b;
  });
}

void GlyphRowCursor::rowColumns(const FillStyle& fill, int32_t y, int32_t& lo, int32_t& hi) {
  lo = hi = 0;
  if (!fill.glyphRun) return;
  const GlyphRun& run = *fill.glyphRun;
  seekRow(run, y);
  if (list_.empty()) return;
  lo = run.glyphs[size_t(list_.front())].x0;  // the list is in x order
  hi = lo;
  // The rightmost column need not belong to the last glyph: a wide one starting earlier can reach
  // past it, so each end is compared.
  for (int32_t gi : list_) {
    const GlyphEntry& g = run.glyphs[size_t(gi)];
    hi = std::max(hi, g.x0 + GlyphRun::span(g));
  }
}

uint64_t GlyphRowCursor::composite(const FillStyle& fill, int32_t x, int32_t y, uint64_t below) {
  if (!fill.glyphRun) return below;
  const GlyphRun& run = *fill.glyphRun;
  seekRow(run, y);
  if (list_.empty()) return below;
  // Glyphs starting in (x - widest, x] that reach x, in drawing order.
  auto it = std::lower_bound(list_.begin(), list_.end(), int64_t(x) - widest_ + 1,
                             [&](int32_t i, int64_t v) { return run.glyphs[size_t(i)].x0 < v; });
  hits_.clear();
  for (; it != list_.end() && run.glyphs[size_t(*it)].x0 <= x; ++it)
    if (x < run.glyphs[size_t(*it)].x0 + GlyphRun::span(run.glyphs[size_t(*it)])) hits_.push_back(*it);
  // Hits arrive in x order; sorting the indices restores drawing order, which decides the colour
  // where glyphs overlap.
  std::sort(hits_.begin(), hits_.end());
  uint64_t colour = below;
  for (int32_t gi : hits_) colour = glyphOver(run, gi, x, y, colour);
  return colour;
}

void GlyphRowCursor::compositeRow(const FillStyle& fill, int32_t x0, int32_t x1, int32_t y, uint64_t* colours) {
  if (!fill.glyphRun || x1 <= x0) return;
  const GlyphRun& run = *fill.glyphRun;
  seekRow(run, y);
  if (list_.empty()) return;
  // Glyphs starting in (x0 - widest, x1) that reach x0 or beyond, in drawing order: each pixel meets the ones
  // over it in the order composite takes them.
  auto it = std::lower_bound(list_.begin(), list_.end(), int64_t(x0) - widest_ + 1,
                             [&](int32_t i, int64_t v) { return run.glyphs[size_t(i)].x0 < v; });
  hits_.clear();
  for (; it != list_.end() && run.glyphs[size_t(*it)].x0 < x1; ++it)
    if (x0 < run.glyphs[size_t(*it)].x0 + GlyphRun::span(run.glyphs[size_t(*it)])) hits_.push_back(*it);
  std::sort(hits_.begin(), hits_.end());
  for (int32_t gi : hits_) {
    const GlyphEntry& g = run.glyphs[size_t(gi)];
    const int32_t from = std::max(x0, g.x0), to = std::min<int64_t>(x1, int64_t(g.x0) + GlyphRun::span(g));
    // This shortcut covers plain coverage images only; gamma-mixed, colour and LCD glyphs go pixel
    // by pixel through glyphOver below.
    if (g.image.format == GlyphImage::kCoverage && !g.gammaBlend) {
      // Coverage over what lies below, with the text colour's lanes scaled once a glyph: what coverageOver
      // gives, uncovered pixels skipped and full ones taking the colour as it is.
      const uint8_t* k = g.image.data + int64_t(y - g.y0) * g.image.stride;
      const uint64_t c = textColour(g.argb);
      int32_t x = from;
#if defined(__SSE2__)
      // Two pixels a step where the colours below have every lane under 256 (as any pixel of a picture has):
      // coverage k gives the lanes (c k + 127) / 255, the division exact as a product's high half.
      const __m128i colour = _mm_set1_epi64x(int64_t(c)), high = _mm_set1_epi16(int16_t(0xff00));
      for (; x + 2 <= to; x += 2) {
        // Sixteen uncovered pixels are passed at once.
        while (x + 16 <= to && _mm_movemask_epi8(_mm_cmpeq_epi8(
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + (x - g.x0))),
                                   _mm_setzero_si128())) == 0xffff)
          x += 16;
        // The skip above can stop with fewer than two pixels left, and reading a pair would then
        // run past the stretch.
        if (x + 2 > to) break;
        const uint32_t k0 = k[x - g.x0], k1 = k[x - g.x0 + 1];
        if ((k0 | k1) == 0) continue;
        uint64_t* at = colours + (x - x0);
        const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // A lane of 256 or more could overflow the 16-bit products below, so such a pair goes
        // through the 64-bit scalar path instead.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(below, high), _mm_setzero_si128())) != 0xffff) {
          for (int32_t j = 0; j < 2; j++) at[j] = coverageOver(g, k[x + j - g.x0], at[j]);
          continue;
        }
        const __m128i cover = _mm_set_epi16(int16_t(k1), int16_t(k1), int16_t(k1), int16_t(k1), int16_t(k0),
                                             int16_t(k0), int16_t(k0), int16_t(k0));
        // The largest sum is 255 * 255 + 127 = 65152, which still fits an unsigned 16-bit lane.
        const __m128i scaled = _mm_add_epi16(_mm_mullo_epi16(colour, cover), _mm_set1_epi16(127));
        // Multiplying by 0x8081 and shifting by 16 + 7 bits divides by 255: 25727 gives 100, as
        // the integer division does.
        const __m128i src = _mm_srli_epi16(_mm_mulhi_epu16(scaled, _mm_set1_epi16(int16_t(0x8081))), 7);
        // Copies each pixel's alpha into all four of its lanes, so the next step can weigh every
        // lane of the pixel below by it.
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xff), 0xff);
        const __m128i kept = _mm_srli_epi16(_mm_mullo_epi16(below, _mm_sub_epi16(_mm_set1_epi16(256), alpha)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi16(src, kept));
      }
#endif
      // Finishes the odd pixel the paired loop leaves, or the whole stretch where SSE2 is absent.
      for (; x < to; x++) {
        const uint32_t cover = k[x - g.x0];
        if (cover == 0) continue;
        uint64_t src = c;
        // Scaling by 255 would return the same lanes, since (c * 255 + 127) / 255 = c, so full
        // coverage can skip it.
        if (cover != 255) {
          src = 0;
          for (int i = 0; i < 4; i++) src |= uint64_t((lane(c, i) * cover + 127) / 255) << (16 * i);
        }
        colours[x - x0] = over(src, colours[x - x0]);
      }
      continue;
    }
    for (int32_t x = from; x < to; x++) colours[x - x0] = glyphOver(run, gi, x, y, colours[x - x0]);
  }
}

// Callers pass only pixels within the glyph's rows and span. For a shifted LCD glyph col may
// therefore equal the image width, one past its last column.
uint64_t GlyphRowCursor::glyphOver(const GlyphRun& run, int32_t gi, int32_t x, int32_t y, uint64_t colour) {
  const GlyphEntry& g = run.glyphs[size_t(gi)];
  const GlyphImage& im = g.image;
  const int32_t col = x - g.x0, r = y - g.y0;
  const uint8_t* rowBytes = im.data + int64_t(r) * im.stride;
  switch (im.format) {
    case GlyphImage::kCoverage:
      colour = coverageOver(g, rowBytes[col], colour);
      break;
    // The image brings its own colour, so the entry's argb plays no part here.
    case GlyphImage::kColor: {
      uint32_t v = reinterpret_cast<const uint32_t*>(rowBytes)[col];
      uint32_t a = v >> 24;
      // Colour lanes above alpha are not premultiplied pixels: clamp them.
      uint64_t src = uint64_t(a) << 48;
      for (int i = 0; i < 3; i++) src |= uint64_t(std::min((v >> (8 * i)) & 0xff, a)) << (16 * i);
      colour = over(src, colour);
      break;
    }
    default: {  // LCD
      // Neighbouring pixels of one glyph row share the decoded words, so the run-length data is
      // unpacked once and not for each pixel.
      if (lcdGlyph_ != gi || lcdRow_ != r || &run != lcdRun_) {
        lcdGlyph_ = gi, lcdRow_ = r, lcdRun_ = &run;
        // Starting from zeros gives skipped pixels, and any after the last word, no coverage.
        lcdWords_.assign(size_t(im.width), 0);
        const uint32_t* w = reinterpret_cast<const uint32_t*>(rowBytes);
        const int32_t words = im.stride / 4;
        // Words 0x00FF8000, 0x02000000, 0x000000FF fill pixel 0, skip pixels 1 to 3 and fill pixel
        // 4. A skip may run past the width, which ends the loop.
        for (int32_t i = 0, px = 0; i < words && px < im.width; i++) {
          if (w[i] < 0x1000000u) lcdWords_[size_t(px++)] = w[i];
          else px += int32_t(w[i] >> 24) + 1;
        }
      }
      const uint32_t cur = col < im.width ? lcdWords_[size_t(col)] : 0;
      const uint32_t prev = col > 0 ? lcdWords_[size_t(col - 1)] : 0;
      uint32_t k[3];  // red, green, blue
      // Phases 1 and 2 move the samples right by one or two sub-pixels, borrowing from the
      // previous word. With words 0x102030 and 0x405060, phase 1 gives the second pixel 0x30,
      // 0x40, 0x50. In the extra column cur is 0, leaving only the previous word's remainder.
      if (g.lcdPhase == 0) k[0] = (cur >> 16) & 0xff, k[1] = (cur >> 8) & 0xff, k[2] = cur & 0xff;
      else if (g.lcdPhase == 1) k[0] = prev & 0xff, k[1] = (cur >> 16) & 0xff, k[2] = (cur >> 8) & 0xff;
      else k[0] = (prev >> 8) & 0xff, k[1] = prev & 0xff, k[2] = (cur >> 16) & 0xff;
      if (lane(colour, 3) != 255) {
        // Sub-pixel mixing needs an opaque pixel under it; elsewhere the
        // glyph blends as plain coverage.
        colour = coverageOver(g, (k[0] + k[1] + k[2] + 1) / 3, colour);
        break;
      }
      const uint64_t c = textColour(g.argb);
      const uint32_t ca = g.argb >> 24;
      uint64_t out = uint64_t(255) << 48;
      for (int i = 0; i < 3; i++) {
        uint32_t l = lane(colour, i), cc = lane(c, i);
        if (ca != 255) cc = std::min<uint32_t>(255, cc + (((256 - ca) * l) >> 8));
        // Coverage runs red, green, blue while the lanes run blue, green, red, hence k[2 - i].
        // Over an opaque pixel this mix is in gamma space whatever gammaBlend says.
        out |= uint64_t(gammaMix(l, cc, k[2 - i])) << (16 * i);
      }
      colour = out;
      break;
    }
  }
  return colour;
}

}  // namespace qz
