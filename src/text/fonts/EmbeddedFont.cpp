/*
 * Turns the bytes of an embedded font into a cache key, character codes, glyph outlines and a
 * layout table. For tags 10, 48 and 75 the readers start from offsetTable, which validates where
 * the code table lies, and codeTable, which clips that table to the data; both are worked out
 * afresh on each call. Tag 91 fonts go to the font engine for lookups and outlines instead. Both
 * outline paths end in the same em scale with y up. Only the key is kept between calls, so zones
 * must be set before key() or changed through replaceZones, which drops the kept key.
 */
#include "text/fonts/EmbeddedFont.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "text/fonts/FontDigest.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace qz {

namespace {

// Little-endian, put together byte by byte, so the pointer needs no alignment. The caller checks
// the bounds.
uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t readU32(const uint8_t* p) { return readU16(p) | readU16(p + 2) << 16; }

void reportDamaged(const EmbeddedFont& font) {
  if (font.owner) font.owner->fontDataDamaged();
}

// Where a font's character codes are: `count` entries of 1 or 2 bytes.
struct CodeTable {
  const uint8_t* p = nullptr;
  uint32_t count = 0;
  uint32_t width = 1;
  // Does not check `i`: callers keep it below `count`, which codeTable has clipped to the data.
  uint32_t code(uint32_t i) const { return width == 2 ? readU16(p + 2 * i) : p[i]; }
};

// Glyph i's shape lies from offset(i) up to the code table (tags 48, 75) or
// the data end (tag 10).
struct OffsetTable {
  uint32_t width = 2;
  bool valid = false;
  int64_t codeOffset = -1;  ///< Tags 48 and 75; the data length for tag 10.
};

// The table holds one offset per glyph, and for tags 48 and 75 one more entry that gives the code
// table's offset. With 3 glyphs and 2-byte offsets that entry is at bytes 6 and 7. `valid` stays
// false when the entry does not fit or points outside the data, and callers must test it before
// using `codeOffset`.
OffsetTable offsetTable(const EmbeddedFont& font) {
  OffsetTable t;
  if (!font.glyphData || font.glyphCount == 0 || font.tagCode == EmbeddedFont::kDefineFont4) return t;
  t.width = (font.flags & EmbeddedFont::kWideOffsets) && font.tagCode != EmbeddedFont::kDefineFont ? 4 : 2;
  uint64_t at = uint64_t(font.glyphCount) * t.width;
  // Tag 10 has no entry for a code table, so the data end bounds its shapes and only the offsets
  // themselves must fit.
  if (font.tagCode == EmbeddedFont::kDefineFont) {
    if (at > font.glyphDataLength) return t;
    t.codeOffset = font.glyphDataLength;
    t.valid = true;
    return t;
  }
  if (at + t.width > font.glyphDataLength) return t;
  const uint8_t* p = font.glyphData + at;
  // Wide offsets are read as signed, so a value with the top bit set turns negative and is refused
  // by the next check.
  int64_t c = t.width == 4 ? int64_t(int32_t(readU32(p))) : int64_t(readU16(p));
  if (c < 0 || c > int64_t(font.glyphDataLength)) return t;
  t.codeOffset = c;
  t.valid = true;
  return t;
}

// The code table, clipped to what the data holds.
CodeTable codeTable(const EmbeddedFont& font, const OffsetTable& offsets) {
  CodeTable t;
  t.width = font.wideCodes() ? 2 : 1;
  // Tag 10 takes its codes from separate info data and ignores `offsets`. Until that data arrives
  // the table is empty and lookups find nothing.
  if (font.tagCode == EmbeddedFont::kDefineFont) {
    if (!font.infoCodes) return t;
    t.p = font.infoCodes;
    t.count = std::min<uint32_t>(font.glyphCount, font.infoCodesLength / t.width);
    return t;
  }
  if (!offsets.valid) return t;
  t.p = font.glyphData + offsets.codeOffset;
  // Whole codes only: 10 glyphs with 2-byte codes and 15 bytes left give 7 codes. Glyphs past the
  // count have no code and cannot be found.
  t.count = std::min<uint64_t>(font.glyphCount, (font.glyphDataLength - uint64_t(offsets.codeOffset)) / t.width);
  return t;
}

// Bits of a SHAPE, most significant first; reading past the end sets the error.
class BitReader {
 public:
  BitReader(const uint8_t* p, uint64_t length) : p_(p), bits_(length * 8) {}
  uint32_t ub(int n) {
    if (n == 0) return 0;
    // A read that would overrun consumes the rest and returns 0, so later reads of one or more
    // bits fail too. The error is never cleared, which lets callers check once after several
    // reads.
    if (position_ + uint64_t(n) > bits_) {
      error_ = true;
      position_ = bits_;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++position_) v = v << 1 | ((p_[position_ >> 3] >> (7 - (position_ & 7))) & 1);
    return v;
  }
  int32_t sb(int n) {
    uint32_t v = ub(n);
    // Copies the sign bit upwards: the 3 bits 101 read as 5 and become -3. The limits on `n` keep
    // both shifts within the 32-bit width.
    if (n > 0 && n < 32 && (v >> (n - 1)) & 1) v |= ~0u << n;
    return int32_t(v);
  }
  bool error() const { return error_; }

 private:
  const uint8_t* p_;
  uint64_t bits_;
  uint64_t position_ = 0;
  bool error_ = false;
};

enum class ShapeResult { Ok, Damaged };

// The records of one glyph shape into `out` (shape units, y down).
ShapeResult readGlyphShape(const uint8_t* p, uint64_t length, GlyphOutline* out, double divisor) {
  BitReader bits(p, length);
  int fillBits = int(bits.ub(4));
  int lineBits = int(bits.ub(4));
  int64_t x = 0, y = 0;
  bool remembering = false;
  int64_t rememberedX = 0, rememberedY = 0;
  int64_t minX = std::numeric_limits<int64_t>::max(), minY = minX;
  int64_t maxX = std::numeric_limits<int64_t>::min(), maxY = maxX;
  // Bounds are gathered in whole shape units and scaled at the end. Control points count as well,
  // so the box encloses a curve but may be larger than it.
  auto merge = [&](int64_t px, int64_t py) {
    minX = std::min(minX, px), maxX = std::max(maxX, px);
    minY = std::min(minY, py), maxY = std::max(maxY, py);
  };
  auto point = [divisor](int64_t v) { return float(double(v) / divisor); };
  while (true) {
    if (bits.ub(1) == 0) {
      uint32_t flags = bits.ub(5);
      if (bits.error()) return ShapeResult::Damaged;
      if (flags == 0) break;
      // Glyph shapes have no style arrays to switch to.
      if (flags & 0x10) return ShapeResult::Damaged;
      if (flags & 0x01) {
        int n = int(bits.ub(5));
        // Moves are absolute from the shape's origin, unlike the edges below, which are relative
        // to the pen.
        x = bits.sb(n);
        y = bits.sb(n);
        if (bits.error()) return ShapeResult::Damaged;
        // The first move's point is remembered until a move returns to exactly that point. The
        // returning move sets the pen but adds no element and no contour, and the next move after
        // it is remembered in turn.
        if (remembering && x == rememberedX && y == rememberedY) {
          remembering = false;
        } else {
          if (!remembering) rememberedX = x, rememberedY = y, remembering = true;
          out->elements.push_back({GlyphElement::kMove, point(x), -point(y), 0, 0});
          ++out->contourCount;
        }
      }
      // The style numbers are not used, but their bits must be consumed or the next record would
      // start at the wrong bit. An overrun here is caught by the next record's error check.
      if (flags & 0x02) bits.ub(fillBits);
      if (flags & 0x04) bits.ub(fillBits);
      if (flags & 0x08) bits.ub(lineBits);
      continue;
    }
    bool straight = bits.ub(1);
    // Stored less 2, so edge values are 2 to 17 bits wide.
    int n = int(bits.ub(4)) + 2;
    // The start point joins the bounds here and not at the move, so a move with no edge after it
    // does not widen the box.
    merge(x, y);
    if (straight) {
      int64_t dx = 0, dy = 0;
      // A set bit means both deltas follow. Otherwise a second bit picks one axis, vertical if
      // set, horizontal if clear, and the other delta stays 0.
      if (bits.ub(1)) {
        dx = bits.sb(n);
        dy = bits.sb(n);
      } else if (bits.ub(1)) {
        dy = bits.sb(n);
      } else {
        dx = bits.sb(n);
      }
      if (bits.error()) return ShapeResult::Damaged;
      x += dx, y += dy;
      merge(x, y);
      out->elements.push_back({GlyphElement::kLine, point(x), -point(y), 0, 0});
    } else {
      // The control point is relative to the pen and the end point to the control point. From (10,
      // 10) the deltas 5, 0, 5, 5 give control (15, 10) and end (20, 15). The element stores the
      // end point first.
      int64_t cx = x + bits.sb(n);
      int64_t cy = y + bits.sb(n);
      x = cx + bits.sb(n);
      y = cy + bits.sb(n);
      if (bits.error()) return ShapeResult::Damaged;
      merge(cx, cy);
      merge(x, y);
      out->elements.push_back({GlyphElement::kQuad, point(x), -point(y), point(cx), -point(cy)});
    }
  }
  // False when no edge was read; the outline's bounds then stay as they were. Negating y swaps the
  // extremes, so the largest y down becomes `yMin`.
  if (minX <= maxX) {
    out->xMin = point(minX), out->xMax = point(maxX);
    out->yMin = -point(maxY), out->yMax = -point(minY);
  }
  return ShapeResult::Ok;
}

// Shared by all fonts, so damaged fonts keyed on different threads still get different numbers.
std::atomic<uint64_t> nextIdentity{1};

}  // namespace

// Sign, 5 exponent bits, 10 fraction bits. There is no implied leading 1: the value is fraction /
// 1024 times 2^(exponent - 16), so 0x4600 has exponent 17 and fraction 512 and gives 0.5 * 2 =
// 1.0.
float decodeZoneFloat(uint16_t bits) {
  int e = (bits >> 10) & 0x1F;
  float v = std::ldexp(float(bits & 0x3FF) / 1024.0f, e - 16);
  return (bits & 0x8000) ? -v : v;
}

// The inverse of decodeZoneFloat. frexp gives a fraction from 0.5 up to 1, which always fits the
// 10 bits; finer bits are cut off. 1.5 is 0.75 * 2^1 and encodes as 0x4700. Magnitudes of 32768
// and more, or below 2^-17, become 0 and are not clamped.
uint16_t encodeZoneFloat(float value) {
  if (value == 0 || !std::isfinite(value)) return 0;
  int x = 0;
  float f = std::frexp(std::fabs(value), &x);
  if (x >= 16 || x < -16) return 0;
  uint16_t code = uint16_t((x + 16) << 10 | uint32_t(f * 1024.0f));
  return value < 0 ? uint16_t(code | 0x8000) : code;
}

const FontKey& EmbeddedFont::key() {
  if (key_) {
    if (key_->words[0] == 2) reportDamaged(*this);
    return *key_;
  }
  Sha256 digest;
  // Only the two width flags enter the digest, since they decide how the bytes are read. Fonts
  // that differ just in bold, italic or layout flags can therefore share a key.
  uint8_t head[6] = {uint8_t(tagCode), uint8_t(tagCode >> 8), uint8_t(flags & (kWideCodes | kWideOffsets)),
                     uint8_t(glyphCount), uint8_t(glyphCount >> 8), 0};
  bool sound = glyphData != nullptr;
  if (tagCode == kDefineFont4) {
    digest.update(head, sizeof head);
    if (sound) digest.update(glyphData, glyphDataLength);
  } else {
    OffsetTable offsets = offsetTable(*this);
    CodeTable codes = codeTable(*this, offsets);
    // The code table must not begin inside the offset table, or the digest would miss part of the
    // offsets.
    sound = offsets.valid && offsets.codeOffset >= int64_t(glyphCount) * offsets.width;
    if (sound) {
      digest.update(head, sizeof head);
      // Shapes and the code table: the same code may name another shape in
      // a font whose shapes are the same bytes.
      digest.update(glyphData, size_t(offsets.codeOffset));
      digest.update(codes.p, size_t(codes.count) * codes.width);
      // Zones move the fitted outlines: fonts of other zones are other fonts.
      for (const GlyphZones& z : zones) {
        // Written out byte by byte, so neither struct padding nor the machine's byte order reaches
        // the digest.
        const uint8_t bytes[11] = {uint8_t(z.code), uint8_t(z.code >> 8), uint8_t(z.words[0]), uint8_t(z.words[0] >> 8),
                                   uint8_t(z.words[1]), uint8_t(z.words[1] >> 8), uint8_t(z.words[2]),
                                   uint8_t(z.words[2] >> 8), uint8_t(z.words[3]), uint8_t(z.words[3] >> 8), z.mask};
        digest.update(bytes, sizeof bytes);
      }
    }
  }
  FontKey k;
  if (sound) {
    auto d = digest.finish();
    k.words[0] = 1;
    // Takes the first 16 bytes of the digest. Word 0 holds the kind, so a digest key never equals
    // an identity key even if the other words match.
    for (int i = 1; i < FontKey::kWords; ++i) std::memcpy(&k.words[i], d.data() + 4 * (i - 1), 4);
    key_ = k;
    return *key_;
  }
  // Damaged: reported every time, keyed by this font alone.
  reportDamaged(*this);
  // Relaxed order is enough: the number only has to be unique and publishes no other data.
  uint64_t identity = nextIdentity.fetch_add(1, std::memory_order_relaxed);
  k.words[0] = 2;
  k.words[1] = uint32_t(identity);
  k.words[2] = uint32_t(identity >> 32);
  key_ = k;
  return *key_;
}

int32_t codeTableOffset(const EmbeddedFont& font) {
  if (font.tagCode == EmbeddedFont::kDefineFont4) return 0;
  OffsetTable t = offsetTable(font);
  // Tag 10 has a valid offset table too, but its codes are not in the glyph data, hence -1.
  return t.valid && font.tagCode != EmbeddedFont::kDefineFont ? int32_t(t.codeOffset) : -1;
}

std::vector<uint32_t> fontCodes(const EmbeddedFont& font) {
  std::vector<uint32_t> out;
  if (font.tagCode == EmbeddedFont::kDefineFont4) return out;
  CodeTable t = codeTable(font, offsetTable(font));
  out.reserve(t.count);
  for (uint32_t i = 0; i < t.count; ++i) out.push_back(t.code(i));
  return out;
}

int32_t glyphIndexForCode(const EmbeddedFont& font, uint32_t code) {
  if (font.tagCode == EmbeddedFont::kDefineFont4) {
    if (!font.engineFont) return -1;
    EngineStatus status = 0;
    uint32_t glyph = glyphForChar(&status, font.engineFont, code);
    // An engine error and ids from 0xFFFF up both count as no glyph.
    return status != 0 || glyph >= 0xFFFF ? -1 : int32_t(glyph);
  }
  CodeTable t = codeTable(font, offsetTable(font));
  // Binary search, so the codes must ascend. For a repeated code it may return any of the entries,
  // whereas shapeGlyphOutline takes the first. The bounds are signed because an empty table starts
  // with `hi` at -1.
  int64_t lo = 0, hi = int64_t(t.count) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint32_t c = t.code(uint32_t(mid));
    if (code == c) return int32_t(mid);
    if (code < c)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

std::optional<GlyphOutline> shapeGlyphOutline(EmbeddedFont& font, uint32_t code) {
  if (font.tagCode == EmbeddedFont::kDefineFont4 || !font.glyphData) return std::nullopt;
  OffsetTable offsets = offsetTable(font);
  if (!offsets.valid) {
    reportDamaged(font);
    return std::nullopt;
  }
  // The first glyph of the code, scanning in order.
  CodeTable codes = codeTable(font, offsets);
  uint32_t index = 0;
  while (index < codes.count && codes.code(index) != code) ++index;
  if (index >= codes.count) return std::nullopt;
  const uint8_t* entry = font.glyphData + uint64_t(index) * offsets.width;
  int64_t start = offsets.width == 4 ? int64_t(int32_t(readU32(entry))) : int64_t(readU16(entry));
  // Offsets count from the start of the glyph data, and a shape may not start beyond the code
  // table.
  if (start < 0 || start > offsets.codeOffset) {
    reportDamaged(font);
    return std::nullopt;
  }
  GlyphOutline outline;
  outline.code = code;
  double divisor = font.shapeUnitsPerEm() / GlyphOutline::kUnitsPerEm;
  // The shape's own end record stops the reading; the limit passed is the code table, not the next
  // glyph's offset.
  if (readGlyphShape(font.glyphData + start, uint64_t(offsets.codeOffset - start), &outline, divisor) !=
      ShapeResult::Ok) {
    reportDamaged(font);
    return std::nullopt;
  }
  // A blank glyph, such as a space, ends here without being reported as damage.
  if (outline.elements.size() < 2) return std::nullopt;
  // Relies on the zones being sorted by code. Without an entry for this code the outline's zone
  // fields keep their defaults.
  auto z = std::lower_bound(font.zones.begin(), font.zones.end(), code,
                            [](const EmbeddedFont::GlyphZones& a, uint32_t c) { return a.code < c; });
  if (z != font.zones.end() && z->code == code) {
    for (int i = 0; i < 4; ++i) outline.zoneWords[i] = z->words[i];
    outline.zoneFlags = z->mask & 3;
  }
  return outline;
}

std::optional<GlyphOutline> engineGlyphOutline(EmbeddedFont& font, uint32_t code, float size, bool syntheticItalic) {
  if (font.tagCode != EmbeddedFont::kDefineFont4 || !font.engineFont) return std::nullopt;
  int32_t glyph = glyphIndexForCode(font, code);
  if (glyph < 0) return std::nullopt;
  std::optional<GlyphOutline> outline = engineGlyphOutlineById(font, uint32_t(glyph), size, syntheticItalic);
  // The outline comes back with the glyph id as its code, so the character code is put in its
  // place.
  if (outline) outline->code = code;
  return outline;
}

std::optional<GlyphOutline> engineGlyphOutlineById(EmbeddedFont& font, uint32_t glyph, float size,
                                                   bool syntheticItalic) {
  // Written as a negated range so that a NaN size is refused too. The upper limit also keeps the
  // 16.16 size within 32 bits: 2000 * 65536 is 131072000.
  if (font.tagCode != EmbeddedFont::kDefineFont4 || !font.engineFont || !(size > 0 && size <= 2000) ||
      glyph >= 0xFFFF)
    return std::nullopt;
  EngineAllocator* allocator = font.engineFont->allocator;
  EngineStatus status = 0;
  GlyphScaler* scaler = createGlyphScaler(allocator, &status, font.engineFont, allocator, kRenderGray, 0);
  if (!scaler) return std::nullopt;
  setOutlineMode(scaler, &status, kOutlineQuadratic);
  const Fixed s = Fixed(std::lround(double(size) * 65536.0));
  // A slant of a fifth of the size: at 12 pixels per em, 2.4 pixels or 157286 in 16.16.
  const Fixed shear = syntheticItalic ? Fixed(std::lround(0.2 * size * 65536.0)) : 0;
  EngineGlyphOutline path{};
  getGlyphOutline(scaler, &status, uint32_t(glyph), GlyphTransform{s, 0, shear, s, 0, 0}, &path);
  destroyGlyphScaler(scaler);
  std::optional<GlyphOutline> result;
  if (status == 0 && path.moveCount + path.lineCount + path.quadCount > 0) {
    // 16.16 pixels, y up, to 1024 units per em.
    const double k = GlyphOutline::kUnitsPerEm / (double(size) * 65536.0);
    // At 12 pixels per em a coordinate of 6 pixels is 393216 and becomes 512, half an em.
    auto unit = [k](int32_t v) { return float(v * k); };
    GlyphOutline outline;
    outline.code = glyph;
    bool ok = true;
    for (uint32_t i = 0; i < path.wordCount && ok;) {
      int32_t kind = path.buffer[i];
      uint32_t words = kind == kSegmentQuad ? 5 : 3;
      // Checks that the whole segment fits before its coordinates are read. A bad segment leaves
      // by `break`, not `return`, so that the engine's buffer is still released below.
      if (i + words > path.wordCount || (kind != kSegmentMove && kind != kSegmentLine && kind != kSegmentQuad)) {
        ok = false;
        break;
      }
      const int32_t* w = path.buffer + i + 1;
      if (kind == kSegmentQuad) {
        // The engine lists the control point first, while a GlyphElement takes the end point
        // first.
        outline.elements.push_back({GlyphElement::kQuad, unit(w[2]), unit(w[3]), unit(w[0]), unit(w[1])});
      } else {
        outline.elements.push_back(
            {kind == kSegmentMove ? GlyphElement::kMove : GlyphElement::kLine, unit(w[0]), unit(w[1]), 0, 0});
        outline.contourCount += kind == kSegmentMove;
      }
      i += words;
    }
    outline.xMin = unit(path.xMin), outline.yMin = unit(path.yMin);
    outline.xMax = unit(path.xMax), outline.yMax = unit(path.yMax);
    if (ok && outline.elements.size() >= 2) result = std::move(outline);
  }
  // The path buffer outlives the scaler and belongs to this function, so each way out after
  // getGlyphOutline must pass here.
  if (path.buffer) allocator->release(allocator, path.buffer);
  return result;
}

int32_t FontLayout::kerningFor(uint16_t first, uint16_t second) const {
  // The comparison must match the sort order in readFontLayout. Pairs are unique there, so one
  // probe settles it.
  auto it = std::lower_bound(kerning.begin(), kerning.end(), Kerning{first, second, 0}, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return it != kerning.end() && it->first == first && it->second == second ? it->adjustment : 0;
}

std::optional<FontLayout> readFontLayout(EmbeddedFont& font) {
  if (!(font.flags & EmbeddedFont::kHasLayout) || font.tagCode == EmbeddedFont::kDefineFont ||
      font.tagCode == EmbeddedFont::kDefineFont4)
    return std::nullopt;
  OffsetTable offsets = offsetTable(font);
  uint64_t n = font.glyphCount;
  uint64_t codeWidth = font.wideCodes() ? 2 : 1;
  uint64_t at = offsets.valid ? uint64_t(offsets.codeOffset) + n * codeWidth : 0;
  uint64_t end = font.glyphDataLength;
  // One check covers the three 2-byte metrics and all the advances, which is why the reads below
  // need none.
  if (!offsets.valid || at + 6 + 2 * n > end) {
    reportDamaged(font);
    return std::nullopt;
  }
  const uint8_t* p = font.glyphData;
  FontLayout layout;
  layout.ascent = int32_t(readU16(p + at));
  layout.descent = int32_t(readU16(p + at + 2));
  layout.leading = int16_t(readU16(p + at + 4));
  at += 6;
  layout.advances.resize(n);
  for (uint64_t i = 0; i < n; ++i, at += 2) layout.advances[i] = int16_t(readU16(p + at));
  // The bounds: one RECT per glyph, each from a byte boundary.
  for (uint64_t i = 0; i < n; ++i) {
    if (at >= end) {
      reportDamaged(font);
      return std::nullopt;
    }
    // The first five bits give the width of each of four values; the RECT is stepped over, not
    // kept. Width 11 takes 5 + 44 = 49 bits, rounded up to 7 bytes.
    uint32_t bitsPerValue = p[at] >> 3;
    at += (5 + 4 * bitsPerValue + 7) / 8;
  }
  if (at + 2 > end) {
    // Fonts without a kerning count end here.
    return layout;
  }
  uint32_t count = readU16(p + at);
  at += 2;
  uint64_t recordSize = codeWidth * 2 + 2;
  // Limits the reservation to the records that can fit, whatever count the data claims. A table
  // cut short keeps its whole pairs.
  uint64_t fit = (end - std::min(at, end)) / recordSize;
  layout.kerning.reserve(std::min<uint64_t>(count, fit));
  for (uint32_t i = 0; i < count && at + recordSize <= end; ++i, at += recordSize) {
    FontLayout::Kerning k;
    k.first = uint16_t(codeWidth == 2 ? readU16(p + at) : p[at]);
    k.second = uint16_t(codeWidth == 2 ? readU16(p + at + 2) : p[at + 1]);
    k.adjustment = int16_t(readU16(p + at + codeWidth * 2));
    layout.kerning.push_back(k);
  }
  // The last pair of a repeated (first, second) wins.
  std::stable_sort(layout.kerning.begin(), layout.kerning.end(),
                   [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });
  // The stable sort leaves equal pairs in file order, and unique, run backwards, keeps the first
  // it meets, which is the last in the file. Survivors gather at the vector's end, so the front is
  // erased: with adjustments -10 then -20 for one pair, -20 stays.
  auto last = std::unique(layout.kerning.rbegin(), layout.kerning.rend(),
                          [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
  layout.kerning.erase(layout.kerning.begin(), last.base());
  return layout;
}

}  // namespace qz
