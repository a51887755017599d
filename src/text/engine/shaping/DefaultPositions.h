#pragma once
// Placement of glyphs before and after line composition. Default positions
// run inside every shaping pass, between substitution and positioning, and
// work in font units; baseline offsets run per composed line on scaled
// values and put each entry's dominant baseline on the line's baseline.

#include <cstdint>

namespace qz {
class EngineFont;
}

namespace qz::textengine {

struct GlyphRun;

/// One 21.11 value per alignment baseline (0 ideographic top .. 5 descent);
/// nested runs use their eight group metrics. Indices past the table read 0.
struct BaselineTable {
  const int32_t* values = nullptr;
  int32_t count = 0;
  int32_t at(uint32_t index) const { return index < static_cast<uint32_t>(count) ? values[index] : 0; }
};

/// a * b / c to the nearest integer, saturated to 32 bits; 0 when c is 0.
int32_t scaleRounded(int64_t a, int64_t b, int64_t c);

/// scaleRounded(a, b, c) for one b and c and many a: where the rounded product fits 32 bits the division by c
/// is a multiplication by its exact reciprocal (a 64-bit division per glyph was most of scaling's time).
class RoundedScale {
 public:
  RoundedScale(int64_t b, int64_t c);
  // Inline: scaling asks it two or three times a glyph.
  int32_t operator()(int64_t a) const {
    if (a == 0) return 0;
    // |a * b| + c / 2 below 2^32 takes the reciprocal; scaleRounded rounds halves away from zero the same way.
    if (exact_ && a > -(int64_t{1} << 32) && a < (int64_t{1} << 32)) {
      const int64_t p = a * b_;  // below 2^63: |a| < 2^32, b < 2^31
      const uint64_t n = static_cast<uint64_t>(p >= 0 ? p : -p) + static_cast<uint64_t>(c_ / 2);
      if (n < (uint64_t{1} << 32)) {
        // Below 2^32: only the positive side can pass the 32-bit limit.
        // The product's bits from 32 up fit 64 (n < 2^32, reciprocal < 2^33); shift < 32 as c < 2^31.
        const auto high = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * reciprocal_) >> 32);
        const auto q = static_cast<int64_t>(high >> shift_);
        if (q > INT32_MAX) return p >= 0 ? INT32_MAX : INT32_MIN;
        return static_cast<int32_t>(p >= 0 ? q : -q);
      }
    }
    return scaleRounded(a, b_, c_);
  }

 private:
  int64_t b_, c_;
  uint64_t reciprocal_ = 0;  ///< ceil(2^(32 + shift) / c): floor(n / c) is n * reciprocal >> (32 + shift) for n < 2^32.
  uint32_t shift_ = 0;
  bool exact_ = false;  ///< 0 < b, c < 2^31: the reciprocal serves.
};

/// Gives [first, end) its advances and nominal placement in font units. The
/// rotation of `first` holds for the whole stretch. Font errors go to the
/// run's error word.
void setDefaultGlyphPositions(GlyphRun* run, int32_t first, int32_t end, EngineFont* font, uint32_t resolution);

/// Sets every entry's baselineOffset from the line's table; nested runs are
/// entered with their own group metrics as table.
void applyBaselineOffsets(GlyphRun* run, int32_t first, int32_t end, const BaselineTable& table);

/// Space before + advance + space after of every entry that is not a line or
/// paragraph separator (composition class 2).
int32_t nestedRunWidth(const GlyphRun* run, int32_t first, int32_t end);

}  // namespace qz::textengine
