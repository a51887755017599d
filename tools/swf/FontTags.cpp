/*
 * Turns a plain-text description of a font's outlines into the bodies of SWF font, alignment-zone
 * and text tags. readFontSource parses the text and sorts the glyphs by code, and the other
 * functions rely on that order. defineFontBody and outlineZones take their glyphs from one helper,
 * and layOutText numbers characters by the same code order, so glyph indices agree as long as the
 * same codes are passed to each. The builders measure first and write second, because offsets and
 * bit widths precede the data they describe. The tag bodies come back without a tag header, which
 * the caller adds.
 */
#include "swf/FontTags.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qz::swf {

// Binary search, so glyphs must be sorted by code, as readFontSource leaves them. Returns null for
// a code the font lacks; the pointer is into the vector and lasts only until that changes.
const FontSource::Glyph* FontSource::glyph(uint16_t code) const {
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code, [](const Glyph& g, uint16_t c) { return g.code < c; });
  return it != glyphs.end() && it->code == code ? &*it : nullptr;
}

FontSource readFontSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read font source " + path);
  FontSource source;
  std::string line;
  FontSource::Glyph* glyph = nullptr;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    // Z stores nothing, so a contour's closing edge exists only where the source spells it out as
    // an L or Q.
    if (word.empty() || word == "Z") continue;
    if (word == "font") {
      s >> source.unitsPerEm >> source.ascent >> source.descent >> source.leading;
    } else if (word == "name") {
      // Takes the rest of the line after the blanks, so a name may contain spaces.
      std::getline(s >> std::ws, source.name);
    } else if (word == "glyph") {
      FontSource::Glyph g;
      s >> g.code >> g.advance;
      source.glyphs.push_back(g);
      // A later push_back may move the vector, but the pointer is taken again right after each
      // one, so a stale one is not used.
      glyph = &source.glyphs.back();
    } else if (word == "end") {
      glyph = nullptr;
    } else if (word == "kern") {
      FontSource::Kerning k;
      s >> k.first >> k.second >> k.value;
      source.kerning.push_back(k);
    } else if (glyph && (word == "M" || word == "L" || word == "Q")) {
      // Segments count only between glyph and end; elsewhere they fall through to the error. A Q
      // line gives the control point before the end point.
      FontSource::Segment seg;
      seg.kind = word[0];
      if (seg.kind == 'Q') s >> seg.cx >> seg.cy;
      s >> seg.x >> seg.y;
      glyph->segments.push_back(seg);
    } else {
      throw std::runtime_error("bad font source line: " + line);
    }
    // Catches missing or non-numeric fields and codes beyond 16 bits. Reaching the end of the line
    // after the last field is not a failure.
    if (s.fail()) throw std::runtime_error("bad font source line: " + line);
  }
  // The scales computed later divide by this value.
  if (source.unitsPerEm <= 0) throw std::runtime_error("font source without units per em");
  std::sort(source.glyphs.begin(), source.glyphs.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  return source;
}

// Rounds absolute positions and takes the differences, so rounding errors do not add up along a
// contour. At scale 0.5, x = 0, 3, 6 rounds to 0, 2, 3 and gives steps 2 and 1; rounding each step
// of 1.5 would give 2 and 2 and end at 4.
Shape glyphShape(const FontSource::Glyph& glyph, double scale) {
  Shape shape;
  int32_t x = 0, y = 0;
  bool first = true;
  auto px = [scale](double v) { return int32_t(std::lround(v * scale)); };
  auto py = [scale](double v) { return int32_t(std::lround(-v * scale)); };
  for (const auto& s : glyph.segments) {
    int32_t nx = px(s.x), ny = py(s.y);
    if (s.kind == 'M') {
      shape.moveTo(nx, ny);
      // Fill 1 is set on the first move only and stays selected for the later contours.
      if (first) shape.records.back().fill1 = 1;
      first = false;
    } else if (s.kind == 'L') {
      // A line whose ends round to the same point is dropped.
      if (nx != x || ny != y) shape.lineBy(nx - x, ny - y);
    } else {
      int32_t cx = px(s.cx), cy = py(s.cy);
      // The control point is relative to the start and the end point relative to the control
      // point: start (0,0), control (10,0), end (10,10) gives 10, 0, 0, 10.
      shape.curveBy(cx - x, cy - y, nx - cx, ny - cy);
    }
    x = nx, y = ny;
  }
  return shape;
}

namespace {

// The glyphs of `codes` that the source has (all of them when empty), in code order: the font's glyph order.
std::vector<const FontSource::Glyph*> fontGlyphs(const FontSource& source, const std::vector<uint16_t>& codes) {
  std::vector<const FontSource::Glyph*> glyphs;
  if (codes.empty()) {
    for (const auto& g : source.glyphs) glyphs.push_back(&g);
  } else {
    // Codes the source lacks are skipped without an error.
    for (uint16_t c : codes)
      if (const auto* g = source.glyph(c)) glyphs.push_back(g);
    std::sort(glyphs.begin(), glyphs.end(), [](auto a, auto b) { return a->code < b->code; });
  }
  return glyphs;
}

// The player's 16-bit zone float: sign, a 5-bit exponent biased by 16 and a
// 10-bit mantissa without a hidden one; 0 for what it cannot hold.
uint16_t zoneFloat(double v) {
  if (v == 0 || !std::isfinite(v)) return 0;
  int exponent = 0;
  const double f = std::frexp(std::fabs(v), &exponent);
  // Exponents -16 to 15 map to the stored 0 to 31.
  if (exponent >= 16 || exponent < -16) return 0;
  // frexp leaves f in [0.5, 1), so the mantissa is 512 to 1023 and its top bit stays explicit. 0.5
  // has f 0.5 and exponent 0, giving 16 << 10 | 512 = 0x4200; -0.25 has exponent -1 and gives
  // 0xBE00.
  return uint16_t((v < 0 ? 0x8000 : 0) | (exponent + 16) << 10 | int(f * 1024));
}

}  // namespace

std::vector<GlyphZones> outlineZones(const FontSource& source, const std::vector<uint16_t>& codes) {
  std::vector<GlyphZones> zones;
  for (const FontSource::Glyph* g : fontGlyphs(source, codes)) {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool any = false;
    auto merge = [&](double x, double y) {
      // The first point seeds the box, so the initial zeros do not stretch it to the origin.
      if (!any) x0 = x1 = x, y0 = y1 = y, any = true;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    };
    // On-curve points, and where a curve turns between them.
    double px = 0, py = 0;
    for (const auto& s : g->segments) {
      if (s.kind == 'Q') {
        for (int axis = 0; axis < 2; ++axis) {
          const double a = axis ? py : px, c = axis ? s.cy : s.cx, b = axis ? s.y : s.x;
          // A quadratic turns where its derivative is zero, at t = (a - c) / (a - 2c + b). With a
          // = 0, c = 10, b = 0, d is -20 and t is 0.5, so the curve peaks at 5, not at the control
          // point's 10. Zero d means no turn, and a t outside (0, 1) leaves the end points as the
          // extremes.
          const double d = a - 2 * c + b;
          if (d == 0) continue;
          const double t = (a - c) / d;
          if (t <= 0 || t >= 1) continue;
          merge((1 - t) * (1 - t) * px + 2 * t * (1 - t) * s.cx + t * t * s.x,
                (1 - t) * (1 - t) * py + 2 * t * (1 - t) * s.cy + t * t * s.y);
        }
      }
      merge(s.x, s.y);
      px = s.x, py = s.y;
    }
    GlyphZones z;
    // Glyphs without an area keep the default zones with mask 0, yet still get an entry, so the
    // list stays parallel to the font's glyphs.
    if (any && x1 > x0 && y1 > y0) {
      const double em = source.unitsPerEm;
      // Descenders are cut at the baseline: an outline from -200 to 500 in a 1000-unit em gives y
      // 0 and height 0.5, one from 100 to 500 gives 0.1 and 0.4.
      const double bottom = y0 > 0 ? y0 : 0;
      z = GlyphZones{x0 / em, (x1 - x0) / em, bottom / em, (y1 - bottom) / em, 3};
    }
    zones.push_back(z);
  }
  return zones;
}

std::vector<uint8_t> defineFontAlignZonesBody(uint16_t fontId, uint8_t thicknessHint,
                                              const std::vector<GlyphZones>& glyphs) {
  if (thicknessHint > 2) throw std::invalid_argument("thickness hint 0, 1 or 2");
  ByteWriter w;
  w.u16(fontId);
  // The hint fills the top two bits, hence the limit of 2 above: hint 2 gives 0x80.
  w.u8(uint32_t(thicknessHint) << 6);
  for (const GlyphZones& z : glyphs) {
    w.u8(2);
    // Both zones are written even for mask 0, as zeros, so each glyph takes ten bytes.
    for (double v : {z.x, z.width, z.y, z.height}) w.u16(z.mask ? zoneFloat(v) : 0);
    w.u8(z.mask & 3);
  }
  return w.data();
}

std::vector<uint8_t> defineFontBody(uint16_t id, const FontSource& source, const FontTagOptions& options,
                                    const std::vector<uint16_t>& codes) {
  if (options.tagCode != 48 && options.tagCode != 75) throw std::invalid_argument("DefineFont2 or DefineFont3 only");
  const std::vector<const FontSource::Glyph*> glyphs = fontGlyphs(source, codes);
  double em = options.tagCode == 75 ? 20480.0 : 1024.0;
  double scale = em / source.unitsPerEm;
  // The shapes, then the offsets to them.
  std::vector<std::vector<uint8_t>> shapes;
  size_t shapeBytes = 0;
  for (const auto* g : glyphs) {
    ByteWriter w;
    writeGlyphShape(w, glyphShape(*g, scale));
    shapes.push_back(w.data());
    shapeBytes += shapes.back().size();
  }
  size_t n = glyphs.size();
  // The sum is the last and largest offset a table of 16-bit entries would hold. 100 glyphs with
  // 65400 shape bytes need 202 + 65400 = 65602, which is over 65535, so the entries grow to 32
  // bits.
  bool wideOffsets = options.wideOffsets || (n + 1) * 2 + shapeBytes > 0xFFFF;
  size_t entry = wideOffsets ? 4 : 2;
  ByteWriter table;
  // Offsets count from the start of the table, so the first equals the table's size; the extra
  // last one points past the shapes to the codes. Two shapes of 10 and 12 bytes with short entries
  // give 6, 16, 28.
  size_t offset = (n + 1) * entry;
  for (size_t i = 0; i <= n; ++i) {
    if (wideOffsets) table.u32(uint32_t(offset)); else table.u16(uint32_t(offset));
    if (i < n) offset += shapes[i].size();
  }
  uint8_t flags = uint8_t((options.layout ? 0x80 : 0) | (wideOffsets ? 0x08 : 0) | (options.wideCodes ? 0x04 : 0) |
                          (options.italic ? 0x02 : 0) | (options.bold ? 0x01 : 0));
  std::string name = options.name.empty() ? source.name : options.name;
  ByteWriter w;
  w.u16(id);
  w.u8(flags);
  w.u8(options.language);
  w.u8(uint32_t(name.size()));
  w.bytes(name.data(), name.size());
  w.u16(uint32_t(n));
  w.bytes(table.data());
  for (const auto& s : shapes) w.bytes(s);
  for (const auto* g : glyphs) {
    if (options.wideCodes) w.u16(g->code); else w.u8(g->code);
  }
  if (options.layout) {
    auto scaled = [scale](double v) { return int32_t(std::lround(v * scale)); };
    w.u16(uint32_t(scaled(source.ascent)));
    w.u16(uint32_t(scaled(source.descent)));
    w.s16(scaled(source.leading));
    // At 20480 units per em, an advance above about 1.6 em exceeds a signed 16-bit field; clamping
    // keeps it from wrapping.
    for (const auto* g : glyphs) w.s16(std::clamp(scaled(g->advance), -32768, 32767));
    for (const auto* g : glyphs) {
      Rect r{};
      bool any = false;
      auto merge = [&](double x, double y) {
        // lround rounds halves away from zero on both sides, so negating afterwards matches the y
        // values of glyphShape.
        int32_t px = scaled(x), py = -scaled(y);
        if (!any) r = Rect{px, px, py, py}, any = true;
        r.xmin = std::min(r.xmin, px), r.xmax = std::max(r.xmax, px);
        r.ymin = std::min(r.ymin, py), r.ymax = std::max(r.ymax, py);
      };
      for (const auto& s : g->segments) {
        merge(s.x, s.y);
        // Control points count too, so the box holds the curve without solving for its turns, but
        // may be larger than the ink.
        if (s.kind == 'Q') merge(s.cx, s.cy);
      }
      writeRect(w, r);
    }
    std::vector<FontSource::Kerning> pairs;
    // A pair is kept only when both of its characters are in the written subset.
    for (const auto& k : source.kerning)
      if (std::any_of(glyphs.begin(), glyphs.end(), [&](auto g) { return g->code == k.first; }) &&
          std::any_of(glyphs.begin(), glyphs.end(), [&](auto g) { return g->code == k.second; }))
        pairs.push_back(k);
    w.u16(uint32_t(pairs.size()));
    for (const auto& k : pairs) {
      if (options.wideCodes) {
        w.u16(k.first);
        w.u16(k.second);
      } else {
        w.u8(k.first);
        w.u8(k.second);
      }
      w.s16(std::clamp(scaled(k.value), -32768, 32767));
    }
  }
  return w.data();
}

std::vector<uint8_t> defineFont4Body(uint16_t id, const std::string& name, const std::vector<uint8_t>& fontFile,
                                     bool bold, bool italic) {
  ByteWriter w;
  w.u16(id);
  w.u8(uint32_t((fontFile.empty() ? 0 : 0x04) | (italic ? 0x02 : 0) | (bold ? 0x01 : 0)));
  w.string(name);
  // The font file has no length field; it runs to the end of the body.
  w.bytes(fontFile);
  return w.data();
}

std::vector<uint8_t> defineTextBody(uint16_t id, const Rect& bounds, const Matrix& matrix,
                                    const std::vector<TextRecord>& records, int version) {
  // The two widths are written once in the header and serve each record, so all glyphs are
  // measured before anything is written.
  int glyphBits = 0, advanceBits = 0;
  for (const auto& r : records)
    for (auto [index, advance] : r.glyphs) {
      glyphBits = std::max(glyphBits, unsignedBits(index));
      advanceBits = std::max(advanceBits, signedBits(advance));
    }
  ByteWriter w;
  w.u16(id);
  writeRect(w, bounds);
  writeMatrix(w, matrix);
  w.u8(uint32_t(glyphBits));
  w.u8(uint32_t(advanceBits));
  for (const auto& r : records) {
    // The top bit keeps the flags nonzero even for a record that sets nothing, as a zero byte ends
    // the list. Y has the higher bit, but X is written first.
    uint32_t flags = 0x80 | (r.fontId ? 0x08 : 0) | (r.color ? 0x04 : 0) | (r.y ? 0x02 : 0) | (r.x ? 0x01 : 0);
    w.u8(flags);
    if (r.fontId) w.u16(*r.fontId);
    if (r.color) writeColor(w, *r.color, version >= 2);
    if (r.x) w.s16(*r.x);
    if (r.y) w.s16(*r.y);
    // The height belongs to the font flag but comes after the offsets.
    if (r.fontId) w.u16(r.height);
    if (r.glyphs.size() > 255) throw std::invalid_argument("more than 255 glyphs in a text record");
    w.u8(uint32_t(r.glyphs.size()));
    for (auto [index, advance] : r.glyphs) {
      w.ub(index, glyphBits);
      w.sb(advance, advanceBits);
    }
    // Each record starts on a byte boundary.
    w.flushBits();
  }
  w.u8(0);
  return w.data();
}

std::vector<std::pair<uint32_t, int32_t>> layOutText(const FontSource& source, std::u16string_view text,
                                                      uint16_t height, const std::vector<uint16_t>& codes) {
  // Position in this list is the glyph index, which holds because the source's glyphs are in code
  // order.
  std::vector<uint16_t> order;
  for (const auto& g : source.glyphs)
    if (codes.empty() || std::find(codes.begin(), codes.end(), g.code) != codes.end()) order.push_back(g.code);
  std::vector<std::pair<uint32_t, int32_t>> out;
  double scale = double(height) / source.unitsPerEm;
  for (size_t i = 0; i < text.size(); ++i) {
    auto it = std::find(order.begin(), order.end(), uint16_t(text[i]));
    if (it == order.end()) throw std::invalid_argument("a character the font lacks");
    double advance = source.glyph(text[i])->advance;
    // Kerning goes into the left glyph's advance: 600 with a kern of -50 in a 1000-unit em at
    // height 200 gives 550 * 0.2 = 110.
    if (i + 1 < text.size())
      for (const auto& k : source.kerning)
        if (k.first == text[i] && k.second == text[i + 1]) advance += k.value;
    out.emplace_back(uint32_t(it - order.begin()), int32_t(std::lround(advance * scale)));
  }
  return out;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qz::swf
