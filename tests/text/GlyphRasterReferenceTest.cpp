// The glyph rasteriser against a plain reference of the same mathematics, one sample at a time: for each
// sample every segment whose row range holds it (its projection t and normal distance n stepped along the
// row from the first sample the row's bounds admit, as the rasteriser steps them), then every vertex, then
// the crossings left of it for the winding, then the ramp (and for LCD the sub-pixel filter). The
// rasteriser works row by row, several rows, columns and samples at a time, and keeps its grids between
// glyphs; the images must match byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "swf/FontTags.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/GlyphRaster.h"

namespace qz {
namespace {

struct Pt {
  float x, y;  // x in samples, y in pixels (rows)
};

class ReferenceRaster {
 public:
  ReferenceRaster(const NormalizedOutline& outline, const GlyphRasterParams& p, int32_t width, int32_t height)
      : p_(p), lcd_(p.layout == 1), sx_(lcd_ ? 1.0f / 3.0f : 1.0f), w_(lcd_ ? width * 3 : width), h_(height) {
    band_ = std::max(std::fabs(p.outsideCutoff), std::fabs(p.insideCutoff));
    flatten(outline);
  }

  // What may reach row r, in the rasteriser's order: segments, vertices (repeats left out), crossing lines.
  struct Row {
    std::vector<std::pair<Pt, Pt>> segments, lines;
    std::vector<Pt> vertices;
  };
  Row row(int32_t r) const {
    Row out;
    const float y = float(r);
    for (const auto& c : contours_)
      for (size_t i = 1; i < c.size(); ++i)
        if (y + 1 >= std::min(c[i - 1].y, c[i].y) - band_ && y - 1 <= std::max(c[i - 1].y, c[i].y) + band_)
          out.segments.push_back({c[i - 1], c[i]});
    for (const auto& c : contours_)
      for (size_t i = 0; i < c.size(); ++i)
        if (!(i > 0 && c[i].x == c[i - 1].x && c[i].y == c[i - 1].y) && std::fabs(y - c[i].y) <= band_ + 1)
          out.vertices.push_back(c[i]);
    for (const auto& c : contours_)
      for (size_t i = 0; i < c.size(); ++i) {
        const Pt p0 = c[i], p1 = c[(i + 1) % c.size()];
        if (y + 1 >= std::min(p0.y, p1.y) && y - 1 <= std::max(p0.y, p1.y)) out.lines.push_back({p0, p1});
      }
    return out;
  }

  // The signed distance of sample (col, r): positive inside.
  float value(int32_t col, int32_t r, const Row& row) const {
    float g = -1000.0f;
    for (const auto& [a, b] : row.segments) segment(a, b, col, r, g);
    for (const Pt& v : row.vertices) vertex(v, col, r, g);
    return winding(col, r, row) ? -g : g;
  }

  // The image's bytes.
  std::vector<uint8_t> pixels(int32_t width, int32_t height) const {
    fonts::GlyphImage img(lcd_ ? 1 : 0, uint16_t(width), uint16_t(height));
    for (int32_t r = 0; r < h_; ++r) {
      const Row lists = row(r);
      auto value = [&](int32_t col) { return this->value(col, r, lists); };
      if (!lcd_) {
        for (int32_t col = 0; col < w_; ++col) img.row8(h_ - 1 - r)[col] = uint8_t(ramp(value(col)));
        continue;
      }
      const int32_t limit = int32_t((1.0f - p_.filterStrength) * 64.0f);
      int32_t red = 0;
      for (int32_t i = 0; i < width; ++i) {
        const float s0 = value(3 * i), s1 = value(3 * i + 1), s2 = value(3 * i + 2);
        int32_t r8 = red, g8 = ramp(s0), b8 = ramp(s1);
        uint32_t px = 0;
        if (!(red == 0 && s0 < p_.outsideCutoff && s1 < p_.outsideCutoff)) {
          if (p_.lcdFilter && !(r8 == g8 && g8 == b8)) {
            int32_t y = int32_t(0.299f * float(r8)) + int32_t(0.587f * float(g8)) + int32_t(0.114f * float(b8));
            int32_t dr = r8 - y, dg = g8 - y, db = b8 - y;
            int32_t sum = std::abs(dr) + std::abs(dg) + std::abs(db);
            if (sum > limit) r8 = y + limit * dr / sum, g8 = y + limit * dg / sum, b8 = y + limit * db / sum;
          }
          px = 0xFF000000u | uint32_t(r8) << 16 | uint32_t(g8) << 8 | uint32_t(b8);
        }
        img.row32(h_ - 1 - r)[i] = px;
        red = ramp(s2);
      }
    }
    return img.pixels;
  }

 private:
  void flatten(const NormalizedOutline& o) {
    const float toSamples = 1.0f / sx_;
    auto map = [&](float x, float y) {
      return Pt{(p_.a * x + p_.c * y + p_.tx) * toSamples, p_.b * x + p_.d * y + p_.ty};
    };
    Pt at{0, 0};
    for (const GlyphElement& e : o.elements) {
      const Pt end = map(e.x, e.y);
      if (e.kind == GlyphElement::kMove) {
        contours_.push_back({end});
        at = end;
        continue;
      }
      if (contours_.empty()) contours_.push_back({at});
      if (e.kind == GlyphElement::kQuad) {
        const Pt c = map(e.cx, e.cy);
        const float dev = std::hypot((c.x - (at.x + end.x) / 2) / toSamples, c.y - (at.y + end.y) / 2);
        const int k = int(std::floor(std::sqrt(5.0f * dev)));
        if (k == 1) contours_.back().push_back({(at.x + 2 * c.x + end.x) / 4, (at.y + 2 * c.y + end.y) / 4});
        float t = 1.0f / float(k + 1);
        for (int i = 0; k >= 2 && i < k; ++i, t += 1.0f / float(k + 1)) {
          const float u = 1 - t;
          contours_.back().push_back(
              {u * u * at.x + 2 * t * u * c.x + t * t * end.x, u * u * at.y + 2 * t * u * c.y + t * t * end.y});
        }
      }
      contours_.back().push_back(end);
      at = end;
    }
  }

  // The bounds of a row: no sample before `lo` or after `hi` is looked at (one more each way than the
  // quotients say, for rounding).
  static void within(float& lo, float& hi, float start, float step, float a, float b, float first, float last) {
    if (step == 0) {
      if (start < a || start > b) hi = -1;
      return;
    }
    lo = std::max(lo, std::floor((first - start) / step) - 1);
    hi = std::min(hi, std::ceil((last - start) / step) + 1);
  }

  void segment(Pt a, Pt b, int32_t col, int32_t r, float& g) const {
    const float x0 = a.x * sx_, y0 = a.y, x1 = b.x * sx_, y1 = b.y;
    const int32_t row0 = std::max(0, int32_t(std::ceil(std::min(y0, y1) - band_)));
    const int32_t row1 = std::min(h_, int32_t(std::ceil(std::max(y0, y1) + band_)));
    const float inv = 1.0f / sx_;
    const int32_t col0 = std::max(0, int32_t(std::ceil((std::min(x0, x1) - band_) * inv)));
    const int32_t col1 = std::min(w_, int32_t(std::ceil((std::max(x0, x1) + band_) * inv)));
    if (r < row0 || r >= row1 || col < col0 || col >= col1) return;
    const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return;
    const float ux = dx / len, uy = dy / len;
    const float sx0 = float(col0) * sx_ - x0, ry = float(r) - y0;
    const float dt = sx_ * ux, dn = sx_ * uy;
    const float t0 = sx0 * ux + ry * uy, n0 = sx0 * uy - ry * ux;
    float lo = 0, hi = float(col1 - col0 - 1);
    within(lo, hi, t0, dt, 0, len, dt > 0 ? 0 : len, dt > 0 ? len : 0);
    within(lo, hi, n0, dn, -band_, band_, dn > 0 ? -band_ : band_, dn > 0 ? band_ : -band_);
    const int32_t k = col - col0;
    if (hi < lo || k < int32_t(lo) || k > int32_t(hi)) return;
    float t = t0 + float(int32_t(lo)) * dt, n = n0 + float(int32_t(lo)) * dn;
    for (int32_t j = int32_t(lo); j < k; ++j) t += dt, n += dn;
    if (t < 0 || t > len) return;
    const float d = std::fabs(n);
    if (d <= band_ && -d > g) g = -d;
  }

  void vertex(Pt v, int32_t col, int32_t r, float& g) const {
    const float px = v.x * sx_, py = v.y;
    if (float(r) < py - band_ || float(r) > py + band_) return;
    // Columns from the band's edges in samples, as the rasteriser bounds them.
    const float inv = 1.0f / sx_;
    if (float(col) < (px - band_) * inv || float(col) > (px + band_) * inv) return;
    const float rx = float(col) * sx_ - px, ry = float(r) - py;
    const float d2 = rx * rx + ry * ry;
    if (d2 < g * g) g = -std::sqrt(d2);
  }

  // Non-zero winding from the crossings of row r filed at or left of the sample.
  bool winding(int32_t col, int32_t r, const Row& row) const {
    auto lower = [](float v) { return std::fabs(v - std::nearbyint(v)) < 1e-8f ? v - 0.001f : v; };
    uint8_t sum = 0;
    for (const auto& [p0, p1] : row.lines) {
      const float y0 = lower(p0.y), y1 = lower(p1.y);
      if (y0 == y1 || float(r) < std::min(y0, y1) || float(r) >= std::max(y0, y1)) continue;
      const float x = p0.x + (float(r) - y0) * ((p1.x - p0.x) / (y1 - y0));
      const int32_t filed = std::max(0, int32_t(std::floor(x + 1)));
      if (filed < w_ && filed <= col) sum = uint8_t(sum + (y1 > y0 ? 1 : 255));
    }
    return sum != 0;
  }

  int32_t ramp(float v) const {
    const float out = p_.outsideCutoff, in = p_.insideCutoff;
    if (v < out) return 0;
    if (v >= in || in == out) return 255;
    return int32_t((v - out) / (in - out) * 255.0f);
  }

  GlyphRasterParams p_;
  bool lcd_;
  float sx_;
  int32_t w_, h_;
  float band_ = 0;
  std::vector<std::vector<Pt>> contours_;
};

struct Draw {
  float pixels;
  uint32_t displayMode, gridFit;
  float outside, inside, rotation, x, y;
};

class GlyphRasterReferenceTest : public testing::TestWithParam<Draw> {};

TEST_P(GlyphRasterReferenceTest, ImagesMatchThePlainReferenceByteForByte) {
  static const swf::FontSource source =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  static const std::vector<uint8_t> body = swf::defineFontBody(1, source, swf::FontTagOptions{});
  EmbeddedFont font;
  const size_t at = 5 + body[4];
  font.tagCode = 75;
  font.flags = body[2];
  font.glyphCount = uint16_t(body[at] | body[at + 1] << 8);
  font.glyphData = body.data() + at + 2;
  font.glyphDataLength = uint32_t(body.size() - at - 2);
  const Draw& d = GetParam();
  for (const swf::FontSource::Glyph& glyph : source.glyphs) {
    // Every glyph small, every other one large.
    if (d.pixels > 40 && glyph.code % 2) continue;
    SCOPED_TRACE(testing::Message() << "code " << glyph.code);
    std::optional<GlyphOutline> outline = shapeGlyphOutline(font, glyph.code);
    if (!outline || outline->elements.size() < 2) continue;
    std::unique_ptr<NormalizedOutline> n(normalizeOutline(*outline));
    GlyphDrawParams draw;
    draw.pointSize = d.pixels;
    draw.displayMode = d.displayMode;
    draw.gridFit = d.gridFit;
    draw.outsideCutoff = d.outside;
    draw.insideCutoff = d.inside;
    draw.rotation = d.rotation;
    draw.x = d.x;
    draw.y = d.y;
    const GlyphPlacement place = GlyphPlacement::setup(*n, draw, true);
    fonts::GlyphImage img(uint16_t(d.displayMode), place.width, place.height);
    std::fill(img.pixels.begin(), img.pixels.end(), uint8_t(0xC3));
    rasterizeGlyph(n.get(), place.params, img);
    // Stem hinting moves the outline first, in image pixels; the reference takes the moved outline.
    NormalizedOutline moved;
    moved.elements = n->elements;
    GlyphRasterParams params = place.params;
    if (params.hintingMode == 3) {
      for (GlyphElement& e : moved.elements) {
        const GlyphElement o = e;
        e.x = params.a * o.x + params.c * o.y + params.tx, e.y = params.b * o.x + params.d * o.y + params.ty;
        e.cx = params.a * o.cx + params.c * o.cy + params.tx, e.cy = params.b * o.cx + params.d * o.cy + params.ty;
      }
      ASSERT_TRUE(hintStems(moved.elements, params.pixelsPerEm));
      params.a = 1, params.b = 0, params.c = 0, params.d = 1, params.tx = 0, params.ty = 0;
    }
    const std::vector<uint8_t> expected =
        ReferenceRaster(moved, params, place.width, place.height).pixels(place.width, place.height);
    ASSERT_EQ(img.pixels.size(), expected.size());
    size_t differ = 0;
    while (differ < expected.size() && img.pixels[differ] == expected[differ]) ++differ;
    EXPECT_EQ(differ, img.pixels.size()) << "first difference at byte " << differ << " of a " << place.width << "x"
                                         << place.height << " image";
    // Some ink.
    EXPECT_LT(size_t(std::count(img.pixels.begin(), img.pixels.end(), uint8_t(0))), img.pixels.size());
  }
}

// Small (every sample taken) and larger grey images (marked samples only), LCD, the grid-fit modes,
// cutoffs wide, narrow, equal, both inside and the wrong way round, rotations and sub-pixel origins. Where the stepping's
// rounding shows in a byte is mostly in large and LCD images.
INSTANTIATE_TEST_SUITE_P(Table, GlyphRasterReferenceTest,
                         testing::Values(Draw{12, 0, 1, -0.56f, 0.5f, 0, 3.375f, 12},
                                         Draw{9, 0, 0, -1.0f, 1.0f, 0, 0.3f, 0.7f},
                                         Draw{34, 0, 1, -0.56f, 0.5f, 0, 0.5f, 2},
                                         Draw{30, 0, 3, -0.75f, 0.25f, 0, 1, 1},
                                         Draw{24, 0, 2, 0.25f, 0.25f, 0.4f, 0.61f, 0.37f},
                                         Draw{16, 0, 1, 0, 0, 0, 0, 0},
                                         Draw{14, 1, 2, -0.56f, 0.5f, 0, 0.12f, 0},
                                         Draw{22, 1, 0, -1.5f, 0.3f, 0.3f, 0.9f, 0.2f},
                                         Draw{100, 0, 1, -1.0f, 1.0f, 0, 0.25f, 0.5f},
                                         Draw{72, 0, 0, -2.0f, 0.3f, 2.5f, 0.37f, 0.61f},
                                         Draw{60, 1, 0, -0.56f, 0.5f, 0.6f, 0.2f, 0.7f},
                                         Draw{48, 1, 2, 0.2f, 1.7f, 0, 0.8f, 0.1f},
                                         Draw{40, 0, 1, 0.5f, -0.56f, 0, 0.25f, 0.5f}));

}  // namespace
}  // namespace qz
