#include "text/fonts/ZoneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace qz {

namespace {

// The profile grid: lines across the measured axis, positions along it.
constexpr int kLines = 100;
constexpr int kPositions = 220;
// A position whose lines cross an edge in more than this share of the lines is an edge.
constexpr float kEdgeStrength = 0.04f;
// Edges closer than this share of the extent are one edge; a stem thinner is no stem.
constexpr float kMergeFraction = 0.02f;
// A reference height below this share of its glyph's height is implausible.
constexpr float kReferenceShare = 0.7f;

struct Segment {
  float x0, y0, x1, y1;
};

// The outline as line segments, quadratics split into eight, in (along, across) of `axis`.
std::vector<Segment> segments(const GlyphOutline& o, ProfileAxis axis) {
  std::vector<Segment> out;
  float cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  auto add = [&](float x0, float y0, float x1, float y1) {
    if (axis == ProfileAxis::X)
      out.push_back({x0, y0, x1, y1});
    else
      out.push_back({y0, x0, y1, x1});
  };
  auto close = [&] {
    if (open && (cx != sx || cy != sy)) add(cx, cy, sx, sy);
  };
  for (const GlyphElement& e : o.elements) {
    if (e.kind == GlyphElement::kMove) {
      close();
      cx = sx = e.x, cy = sy = e.y;
      open = true;
      continue;
    }
    if (e.kind == GlyphElement::kLine) {
      add(cx, cy, e.x, e.y);
    } else {
      float px = cx, py = cy;
      for (int k = 1; k <= 8; ++k) {
        float t = k / 8.0f, u = 1 - t;
        float qx = u * u * cx + 2 * t * u * e.cx + t * t * e.x, qy = u * u * cy + 2 * t * u * e.cy + t * t * e.y;
        add(px, py, qx, qy);
        px = qx, py = qy;
      }
    }
    cx = e.x, cy = e.y;
  }
  close();
  return out;
}

}  // namespace

EdgeProfile measureProfile(const GlyphOutline& outline, ProfileAxis axis, int wanted) {
  EdgeProfile result;
  wanted = std::clamp(wanted, 1, EdgeProfile::kMaxEdges);
  const std::vector<Segment> segs = segments(outline, axis);
  if (segs.empty()) return result;
  // Along: the measured coordinate (x for the X axis); across: the lines.
  float alongMin = segs[0].x0, alongMax = alongMin, acrossMin = segs[0].y0, acrossMax = acrossMin;
  for (const Segment& s : segs) {
    alongMin = std::min({alongMin, s.x0, s.x1}), alongMax = std::max({alongMax, s.x0, s.x1});
    acrossMin = std::min({acrossMin, s.y0, s.y1}), acrossMax = std::max({acrossMax, s.y0, s.y1});
  }
  const float extent = alongMax - alongMin, height = acrossMax - acrossMin;
  if (!(extent > 0) || !(height > 0) || !std::isfinite(extent) || !std::isfinite(height)) return result;
  const float step = extent / (kPositions - 1);
  std::vector<float> strength(kPositions, 0), sum(kPositions, 0);
  std::vector<std::pair<float, int>> crossings;
  for (int line = 0; line < kLines; ++line) {
    // Line centres, so that no line runs along a horizontal edge exactly.
    const float y = acrossMin + height * (line + 0.5f) / kLines;
    crossings.clear();
    for (const Segment& s : segs) {
      if ((s.y0 <= y) == (s.y1 <= y)) continue;
      float x = s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
      crossings.emplace_back(x, s.y1 > s.y0 ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    // Nonzero winding: an edge wherever the inside begins or ends.
    int winding = 0;
    for (const auto& [x, dir] : crossings) {
      const bool wasInside = winding != 0;
      winding += dir;
      if (wasInside == (winding != 0)) continue;
      int at = std::clamp(int(std::lround((x - alongMin) / step)), 0, kPositions - 1);
      strength[size_t(at)] += 1.0f / kLines;
      sum[size_t(at)] += x / kLines;
    }
  }
  // Peaks: runs of strong positions joined when closer than the merge distance.
  struct Peak {
    float strength = 0, weighted = 0;
    int last = -1000;
  };
  std::vector<Peak> peaks;
  const int merge = std::max(1, int(std::lround(kMergeFraction * (kPositions - 1))));
  for (int i = 0; i < kPositions; ++i) {
    // Slanted edges cross each position in a few lines only: no edge there.
    if (strength[size_t(i)] < kEdgeStrength / 2) continue;
    if (peaks.empty() || i - peaks.back().last > merge) peaks.emplace_back();
    peaks.back().strength += strength[size_t(i)];
    peaks.back().weighted += sum[size_t(i)];
    peaks.back().last = i;
  }
  peaks.erase(std::remove_if(peaks.begin(), peaks.end(), [](const Peak& p) { return p.strength <= kEdgeStrength; }),
              peaks.end());
  if (int(peaks.size()) > wanted) {
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.strength > b.strength; });
    peaks.resize(size_t(wanted));
  }
  for (const Peak& p : peaks) result.edges[result.count++] = p.weighted / p.strength;
  std::sort(result.edges, result.edges + result.count);
  return result;
}

namespace {

std::optional<GlyphOutline> outlineOf(EmbeddedFont& font, uint32_t code) { return shapeGlyphOutline(font, code); }

// The band of two horizontal edges of a reference glyph, kept when it spans most of the glyph.
float referenceHeight(EmbeddedFont& font, uint32_t code) {
  std::optional<GlyphOutline> o = outlineOf(font, code);
  if (!o) return 0;
  EdgeProfile p = measureProfile(*o, ProfileAxis::Y, EdgeProfile::kMaxEdges);
  if (p.count < 2) return 0;
  const float band = p.edges[p.count - 1] - p.edges[0];
  return band >= kReferenceShare * (o->yMax - o->yMin) ? p.edges[p.count - 1] : 0;
}

// The first stem from the left: its two edges.
bool firstStem(const GlyphOutline& o, float* left, float* width) {
  EdgeProfile p = measureProfile(o, ProfileAxis::X, EdgeProfile::kMaxEdges);
  if (p.count == 0) return false;
  *left = p.edges[0];
  *width = p.count > 1 ? p.edges[1] - p.edges[0] : 0;
  return true;
}

float referenceStem(EmbeddedFont& font, uint32_t code) {
  std::optional<GlyphOutline> o = outlineOf(font, code);
  float left = 0, width = 0;
  return o && firstStem(*o, &left, &width) ? width : 0;
}

enum class Script { Latin, Devanagari, Arabic, Hebrew, Thai, None };

struct Measures {
  Script script = Script::None;
  bool stem = false;     ///< Measure the first vertical stem.
  bool capital = false;  ///< Capitals and digits stand on the cap height, lower case on the x height.
};

bool inSet(std::string_view set, uint32_t code) { return code < 0x80 && set.find(char(code)) != std::string_view::npos; }

// Latin letters and digits: which have a vertical stem to fit; the rest
// (round and diagonal shapes) keep their Y zone only.
Measures measuresOf(uint32_t code) {
  Measures m;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
    m.script = Script::Latin;
    m.capital = true;
    m.stem = inSet("BDEFHIKLMNPRTU1", code);
  } else if (code >= 'a' && code <= 'z') {
    m.script = Script::Latin;
    m.stem = inSet("bdhijklmnpqru", code);
  } else if (code >= 0xC0 && code <= 0x17F && code != 0xD7 && code != 0xF7) {
    // Latin-1 and Extended-A: accented letters, measured like their bases, without a stem guess.
    m.script = Script::Latin;
    m.capital = code < 0xDF || (code >= 0x100 && code % 2 == 0);
  } else if (code >= 0x900 && code <= 0x97F) {
    m.script = Script::Devanagari;
    m.stem = true;
  } else if ((code >= 0x600 && code <= 0x6FF) || (code >= 0x750 && code <= 0x77F) || (code >= 0xFB50 && code <= 0xFDFF) ||
             (code >= 0xFE70 && code <= 0xFEFF)) {
    m.script = Script::Arabic;
    m.stem = true;
  } else if ((code >= 0x5D0 && code <= 0x5F4) || (code >= 0xFB1D && code <= 0xFB4F)) {
    m.script = Script::Hebrew;
    m.stem = true;
  } else if ((code >= 0xE01 && code <= 0xE30) || code == 0xE32 || code == 0xE33 || (code >= 0xE40 && code <= 0xE46) ||
             (code >= 0xE4F && code <= 0xE5B)) {
    m.script = Script::Thai;
    m.stem = true;
  }
  return m;
}

}  // namespace

ZoneAnalyser analyseFontZones(EmbeddedFont& font) {
  ZoneAnalyser a;
  a.capHeight = referenceHeight(font, 'Z');
  a.xHeight = referenceHeight(font, 'z');
  a.capStem = referenceStem(font, 'L');
  a.lowerStem = referenceStem(font, 'l');
  a.devanagariHeight = referenceHeight(font, 0x915);
  a.hebrewHeight = referenceHeight(font, 0x5D3);
  a.thaiHeight = referenceHeight(font, 0xE1E);
  return a;
}

bool analyseGlyphZones(const ZoneAnalyser& a, GlyphOutline& o) {
  const Measures m = measuresOf(o.code);
  if (m.script == Script::None) return false;
  float top = 0;
  switch (m.script) {
    case Script::Latin: top = m.capital ? a.capHeight : a.xHeight; break;
    case Script::Devanagari: top = a.devanagariHeight; break;
    case Script::Hebrew: top = a.hebrewHeight; break;
    case Script::Thai: top = a.thaiHeight; break;
    default: break;
  }
  uint16_t words[4] = {0, 0, 0, 0};
  uint32_t flags = 0;
  const float em = GlyphOutline::kUnitsPerEm;
  float left = 0, width = 0;
  if (m.stem && firstStem(o, &left, &width)) {
    if (width < kMergeFraction * (o.xMax - o.xMin)) width = 0;
    if (width == 0) width = m.capital ? a.capStem : a.lowerStem;
    words[0] = encodeZoneFloat(left / em);
    words[2] = encodeZoneFloat(width / em);
    flags |= 1;
  }
  // The Y zone from the baseline: the measured top when the glyph stands on
  // the baseline and reaches the reference height (or, without a reference,
  // whatever top it has), else the reference.
  EdgeProfile rows = measureProfile(o, ProfileAxis::Y, EdgeProfile::kMaxEdges);
  const float tolerance = 0.05f * (top > 0 ? top : o.yMax - o.yMin);
  const bool standing = rows.count >= 2 && std::fabs(rows.edges[0]) < tolerance;
  const float highest = rows.count > 0 ? rows.edges[rows.count - 1] : 0;
  if (top == 0 && m.script == Script::Latin && standing) top = highest;
  if (top > 0) {
    float height = top;
    if (standing && std::fabs(highest - top) < tolerance) height = highest;
    words[1] = 0;
    words[3] = encodeZoneFloat(height / em);
    flags |= 2;
  }
  if (!flags) return false;
  for (int i = 0; i < 4; ++i) o.zoneWords[i] = words[i];
  o.zoneFlags = flags;
  return true;
}

void computeAutomaticZones(EmbeddedFont& font) {
  if (font.zonesAnalysed) return;
  font.zonesAnalysed = true;
  if (font.tagCode == EmbeddedFont::kDefineFont4) return;
  const ZoneAnalyser analyser = analyseFontZones(font);
  std::vector<EmbeddedFont::GlyphZones> zones;
  for (uint32_t code : fontCodes(font)) {
    std::optional<GlyphOutline> o = shapeGlyphOutline(font, code);
    if (!o || !analyseGlyphZones(analyser, *o)) continue;
    EmbeddedFont::GlyphZones z;
    z.code = uint16_t(code);
    for (int i = 0; i < 4; ++i) z.words[i] = o->zoneWords[i];
    z.mask = uint8_t(o->zoneFlags);
    zones.push_back(z);
  }
  std::sort(zones.begin(), zones.end(), [](const auto& x, const auto& y) { return x.code < y.code; });
  zones.erase(std::unique(zones.begin(), zones.end(), [](const auto& x, const auto& y) { return x.code == y.code; }),
              zones.end());
  font.replaceZones(std::move(zones));
}

}  // namespace qz
