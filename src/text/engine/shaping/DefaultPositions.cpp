/*
 * Places glyphs in two stages that must run in order, because they work in different units. The
 * first pass writes advances and nominal placement in font units; the second runs on a composed
 * line, after those values have been scaled, and sets vertical offsets, calling itself for nested
 * runs. Both convert through scaleRounded, which RoundedScale prepares a faster route for and
 * falls back to. Font errors are recorded on the run and the loops carry on with the next entry.
 */
#include "text/engine/shaping/DefaultPositions.h"

#include <limits>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/GlyphMetrics.h"

namespace qz::textengine {

namespace {

using namespace GlyphBits;
using namespace shaping;



int32_t saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}


}  // namespace

int32_t scaleRounded(int64_t a, int64_t b, int64_t c) {
  // Most offsets are zero: no division for them (a 64-bit one is slow).
  if (c == 0 || a == 0) return 0;
  // Flipping both signs keeps the quotient and makes c / 2 a positive rounding term.
  if (c < 0) {
    a = -a;
    c = -c;
  }
  // Sizes times font units fit 64 bits; only saturated values need the slow 128-bit division.
  int64_t p = 0, q = 0;
  // The 2^62 bound leaves room for adding c / 2, itself at most 2^62, without overflowing 64 bits.
  if (!__builtin_mul_overflow(a, b, &p) && p < (int64_t{1} << 62) && p > -(int64_t{1} << 62)) {
    // Rounding the magnitude and then restoring the sign takes halves away from zero: with c = 2,
    // 7 gives 4 and -7 gives -4.
    q = p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
    return saturate(q);
  }
  __int128 wide = static_cast<__int128>(a) * b;
  __int128 r = wide >= 0 ? (wide + c / 2) / c : -((-wide + c / 2) / c);
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

RoundedScale::RoundedScale(int64_t b, int64_t c) : b_(b), c_(c) {
  // Outside these limits shift_ and reciprocal_ stay 0 and each call goes through scaleRounded.
  // The bound on c also keeps shift_ at 31 or less, so the power below is at most 2^63.
  exact_ = b > 0 && c > 0 && b < (int64_t{1} << 31) && c < (int64_t{1} << 31);
  if (!exact_) return;
  while ((int64_t{1} << shift_) < c) ++shift_;  // 2^(shift - 1) < c <= 2^shift
  const unsigned __int128 power = static_cast<unsigned __int128>(1) << (32 + shift_);
  // Adding c - 1 rounds the reciprocal up; rounded down, exact multiples of c could come out one
  // too small. For c = 1000, shift_ is 10 and the reciprocal 4398046512.
  reciprocal_ = static_cast<uint64_t>((power + static_cast<uint64_t>(c) - 1) / static_cast<uint64_t>(c));
}

void setDefaultGlyphPositions(GlyphRun* run, int32_t first, int32_t end, EngineFont* font, uint32_t resolution) {
  // An empty range must leave here, since the rotation is read from the first entry.
  if (first >= end) return;
  const uint32_t rotation = rotationOf(run->entries[first]) & 3;
  const bool sideways = (rotation & 1) != 0;
  const int32_t em = static_cast<int32_t>(unitsPerEm(font));
  // TrueType outlines carry hinted pixel advances (hdmx, else the rounded scaled advance).
  const bool deviceMetrics = resolution != 0 && glyfTable(font) != nullptr;
  const GlyphExtras* shared = &GlyphRun::defaultExtras();
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& e = run->entries[i];
    // 1. Every glyph may anchor a cursive chain until positioning moves it vertically.
    e.flags2 |= kChainAnchor;
    // Links from an earlier pass are dropped here, before positioning can set new ones.
    run->charMap[i].charFlags &= static_cast<uint16_t>(~kCursiveLink);
    if (GlyphRun::kind(run, i) == 3) continue;
    EngineStatus status = 0;
    const bool zeroWidth = (e.flags & kZeroWidth) != 0;
    int32_t advance = 0, nominalX = 0, nominalAdvance = 0;
    if (sideways) {
      // 2. The vertical advance and origin stand in for the horizontal ones.
      int32_t origin = verticalOriginY(&status, font, e.glyph);
      advance = zeroWidth ? 0 : static_cast<int32_t>(advanceHeight(&status, font, e.glyph));
      // In both directions nominalX + nominalAdvance equals advance; a quarter turn the other way
      // swaps the two parts. The steps below keep this balance.
      nominalX = rotation == 1 ? origin : advance - origin;
      nominalAdvance = rotation == 1 ? advance - origin : origin;
    } else {
      // 3. Design advance, or the hinted pixel advance carried back into font units.
      advance = zeroWidth ? 0 : static_cast<int32_t>(advanceWidth(&status, font, e.glyph));
      if (deviceMetrics && !zeroWidth && em > 0) {
        // A resolution of 0x24000 leaves the size unchanged: 24576 then rounds to (24576 + 1024)
        // >> 11 = 12 pixels per em. If that gives 0, the design advance stays.
        int64_t pixelSize21 = static_cast<int64_t>(e.pointSize) * resolution / 0x24000;
        uint32_t ppem = static_cast<uint32_t>((pixelSize21 + 1024) >> 11);
        if (ppem > 0) {
          uint32_t pixels = deviceAdvance(&status, font, e.glyph, ppem);
          // Back to font units, so later scaling treats it like a design advance: 7 pixels at 12
          // per em with an em of 2048 become 1195.
          advance = scaleRounded(pixels, em, ppem);
        }
      }
      nominalX = rotation == 0 ? 0 : advance;
      nominalAdvance = rotation == 0 ? advance : 0;
    }
    // 4. Full-width punctuation keeps the half its orientation class names.
    const uint32_t orientation = e.flags2 & 3;
    // Only an advance of exactly one em is halved, so zero-width marks and narrower glyphs pass
    // untouched. With an em of 1000 the advance becomes 500, and the 500 removed comes off
    // nominalX, off nominalAdvance, or 250 off each.
    if (em > 0 && advance == em && orientation != 3) {
      const int32_t half = em / 2, quarter = em / 4;
      advance -= half;
      if (orientation == 0) {
        nominalX -= half;
      } else if (orientation == 1) {
        nominalX -= quarter;
        nominalAdvance -= quarter;
      } else {
        nominalAdvance -= half;
      }
    }
    // 5. Most glyphs have no offsets, before and after (most share the default extras): only their advances are
    // written.
    const GlyphExtras& x = *e.extras;
    // Old offsets must be zero too, or values left from an earlier pass would survive the short
    // path. The pointer comparison comes first to spare reading the fields of the shared extras.
    if (nominalX == 0 &&
        (&x == shared || (x.xOffset == 0 && x.yOffset == 0 && x.advanceY == 0 && x.nominalXOffset == 0))) {
      e.advance = advance;
      e.nominalAdvance = nominalAdvance;
    } else {
      GlyphRun::setPlacement(run, i, nominalX, 0, advance, 0);
      GlyphRun::setNominalPlacement(run, i, nominalX, nominalAdvance);
    }
    if (status != 0) GlyphRun::setError(run, static_cast<uint32_t>(status));
  }
}

// Sums in 64 bits so that a very long run clamps at the end instead of wrapping.
int32_t nestedRunWidth(const GlyphRun* run, int32_t first, int32_t end) {
  int64_t width = 0;
  for (int32_t i = first; i < end; ++i) {
    const GlyphEntry& e = run->entries[i];
    if (((e.flags >> kCompositionShift) & 0x7F) == 2) continue;
    width += static_cast<int64_t>(e.extras->spaceBefore) + e.advance + e.spaceAfter;
  }
  return saturate(width);
}

// An entry's offset moves its own dominant baseline to zero, then adds the line's value for its
// alignment baseline; text and graphics add their baselineShift as well. Sums are made in 64 bits
// before clamping.
void applyBaselineOffsets(GlyphRun* run, int32_t first, int32_t end, const BaselineTable& table) {
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& e = run->entries[i];
    const GlyphExtras& x = *e.extras;
    const uint32_t kind = GlyphRun::kind(run, i);
    const uint32_t rotation = rotationOf(e) & 3;
    const int32_t shift = x.baselineShift;
    const uint32_t dominant = x.dominantBaseline;
    if (kind <= 3) {
      EngineFont* font = fontOf(e);
      EngineStatus status = 0;
      int32_t offset = 0;
      const int32_t em = static_cast<int32_t>(unitsPerEm(font));
      if (rotation & 1) {
        // A glyph on its side has its width standing vertically, so the offset comes from the
        // advance width: all of it for dominant 0, half for 1, none otherwise.
        int32_t w = scaleRounded(advanceWidth(&status, font, e.glyph), e.pointSize, em);
        offset = dominant == 0 ? -w : dominant == 1 ? -w / 2 : 0;
      } else if (dominant < 6) {
        // A baseline at -200 units in an em of 1000, at size 24576, scales to -4915 and gives an
        // offset of 4915. Codes from 6 up leave the offset at 0.
        offset = -scaleRounded(baseline(&status, font, dominant, false), e.pointSize, em);
      }
      if (status != 0) GlyphRun::setError(run, static_cast<uint32_t>(status));
      GlyphRun::setBaselineOffset(run, i, saturate(int64_t{offset} + shift + table.at(x.alignmentBaseline)));
    } else if (kind == kKindGraphic) {
      int32_t box[4];
      GlyphRun::graphicBox(run, i, box);
      // Top and bottom are read after the turn, so the offset follows the box as it stands on the
      // line.
      rotateQuad(static_cast<int32_t>(rotation), &box[0], &box[1], &box[2], &box[3]);
      const int32_t top = box[2], bottom = box[3];
      int64_t offset = 0;
      if (dominant == 2 || dominant == 3 || dominant == 5) {
        offset = -int64_t{bottom};
      } else if (dominant == 0 || dominant == 4) {
        offset = -int64_t{top};
      } else if (dominant == 1) {
        // Centres the box: a top of 4096 and a bottom of 0 give -2048.
        offset = -(int64_t{top} + bottom) / 2;
      }
      GlyphRun::setBaselineOffset(run, i, saturate(offset + shift + table.at(x.alignmentBaseline)));
    } else if (kind == kKindNested) {
      GlyphRun* nested = GlyphRun::nestedRun(run, i);
      uint32_t metrics[8] = {};
      const bool hasMetrics = GlyphRun::groupMetrics(run, i, metrics);
      // A group is placed as a whole against slot 1 of the table; its entry's own alignment
      // baseline and shift are not used.
      int32_t offset = 0;
      if (rotation & 1) {
        // Halves the nested run's current advances, so these must already be scaled like the
        // table.
        int32_t half = nested ? nestedRunWidth(nested, 0, nested->count) / 2 : 0;
        offset = rotation == 1 ? -half : half;
      } else {
        int32_t second = static_cast<int32_t>(metrics[1]);
        offset = rotation == 0 ? -second : second;
      }
      GlyphRun::setBaselineOffset(run, i, saturate(int64_t{offset} + table.at(1)));
      if (nested) {
        int32_t values[8];
        for (int k = 0; k < 8; ++k) values[k] = static_cast<int32_t>(metrics[k]);
        // Without metrics the count of 0 makes every lookup in the nested run read 0. The table
        // only points at the local array, which outlives the call below.
        BaselineTable own{hasMetrics ? values : nullptr, hasMetrics ? 8 : 0};
        applyBaselineOffsets(nested, 0, nested->count, own);
      }
    }
  }
}

}  // namespace qz::textengine
