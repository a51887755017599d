#include "platform/coregraphics/CGContext.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/coregraphics/CoreTextFonts.h"
#include "platform/coregraphics/internal/FontFaces.h"

namespace qz {

namespace {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

// A side of a clip rectangle turned by the transform: a x + b y + c is the
// distance inside it of a device point (rows top down).
struct ClipEdge {
  double a, b, c;
};

struct GState {
  CGAffineTransform ctm;
  int32_t clip[4] = {0, 0, 0, 0};  // device pixels, rows top down
  std::vector<ClipEdge> edges;     // the sides of turned clip rectangles, inside the box above
  Color fill, stroke;
  double lineWidth = 1;
  CGAffineTransform textMatrix;
  CGPoint textPosition;
  double characterSpacing = 0;
  CGTextDrawingMode mode = kCGTextFill;
  std::string fontPath;
  int fontIndex = -1;
  double fontSize = 0;
};

CGAffineTransform multiply(const CGAffineTransform& first, const CGAffineTransform& then) {
  return {first.a * then.a + first.b * then.c,
          first.a * then.b + first.b * then.d,
          first.c * then.a + first.d * then.c,
          first.c * then.b + first.d * then.d,
          first.tx * then.a + first.ty * then.c + then.tx,
          first.tx * then.b + first.ty * then.d + then.ty};
}

CGPoint apply(const CGAffineTransform& m, double x, double y) {
  return {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

bool finite(const CGAffineTransform& m) {
  for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
    if (!std::isfinite(v) || std::fabs(v) > 1e7) return false;
  return true;
}

double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

// How much of the pixel at (x, y) lies inside the turned sides, 0..256: each
// side takes off what of the pixel's width lies beyond it.
uint32_t insideEdges(const std::vector<ClipEdge>& edges, int64_t x, int64_t y) {
  double inside = 1;
  for (const ClipEdge& e : edges) {
    const double d = e.a * (double(x) + 0.5) + e.b * (double(y) + 0.5) + e.c + 0.5;
    if (d <= 0) return 0;
    if (d < 1) inside *= d;
  }
  return uint32_t(std::lround(inside * 256));
}

}  // namespace

struct CGContext {
  uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  GState state;
  std::vector<GState> saved;
  FT_Library library = nullptr;
  // The face of the state's font, opened on first use and kept while the font stays.
  FT_Face face = nullptr;
  std::string facePath;
  int faceIndex = -1;

  ~CGContext() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

struct SpanTarget {
  CGContext* context;
  Color color;
  int32_t clip[4];
  const std::vector<ClipEdge>* edges;
};

// A straight colour at each coverage, premultiplied: the pixel it leaves on
// transparent ground, its alpha in the top byte. Made once per colour.
struct CoverColors {
  Color color{-1, -1, -1, -1};
  uint32_t premultiplied[256];

  static const CoverColors& of(const Color& c) {
    thread_local CoverColors table;
    if (table.color.r != c.r || table.color.g != c.g || table.color.b != c.b || table.color.a != c.a) {
      table.color = c;
      for (uint32_t cover = 0; cover < 256; ++cover) {
        const double alpha = unit(c.a) * cover / 255.0;
        const uint32_t a = uint32_t(std::lround(alpha * 255));
        const uint32_t r = uint32_t(std::lround(unit(c.r) * alpha * 255)),
                       g = uint32_t(std::lround(unit(c.g) * alpha * 255)),
                       b = uint32_t(std::lround(unit(c.b) * alpha * 255));
        table.premultiplied[cover] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    return table;
  }
};

// `source` (premultiplied) over a premultiplied pixel.
inline uint32_t over(uint32_t source, uint32_t d) {
  const uint32_t keep = 255 - (source >> 24);
  if (keep == 255) return d;
  if (keep == 0 || d == 0) return source;
  auto mix = [keep](uint32_t s, uint32_t dc) { return s + (dc * keep + 127) / 255; };
  return mix(source >> 24, d >> 24) << 24 | mix((source >> 16) & 0xFF, (d >> 16) & 0xFF) << 16 |
         mix((source >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 | mix(source & 0xFF, d & 0xFF);
}

// Coverage `cover` of a straight colour over premultiplied pixels.
void blendSpan(uint32_t* px, int count, const Color& c, uint32_t cover) {
  const uint32_t source = CoverColors::of(c).premultiplied[std::min(cover, 255u)];
  if ((source >> 24) == 0) return;
  for (int i = 0; i < count; ++i) px[i] = over(source, px[i]);
}

// FreeType's spans count rows from the bottom (y up).
void spans(int y, int count, const FT_Span* span, void* user) {
  auto* t = static_cast<SpanTarget*>(user);
  CGContext* c = t->context;
  const int32_t row = c->height - 1 - y;
  if (row < t->clip[1] || row >= t->clip[3]) return;
  for (int i = 0; i < count; ++i) {
    const int32_t x0 = std::max<int32_t>(span[i].x, t->clip[0]);
    const int32_t x1 = std::min<int32_t>(int32_t(span[i].x) + span[i].len, t->clip[2]);
    if (x0 >= x1) continue;
    uint32_t* px = c->pixels + size_t(row) * size_t(c->stride);
    if (t->edges->empty()) {
      blendSpan(px + size_t(x0), x1 - x0, t->color, span[i].coverage);
      continue;
    }
    for (int32_t x = x0; x < x1; ++x)
      if (const uint32_t in = insideEdges(*t->edges, x, row)) blendSpan(px + x, 1, t->color, span[i].coverage * in >> 8);
  }
}

// Fills an outline whose points are device pixels (26.6, y up) with `color`, inside the clip.
void fillOutline(CGContext* c, FT_Outline& outline, const Color& color) {
  SpanTarget target{c, color, {c->state.clip[0], c->state.clip[1], c->state.clip[2], c->state.clip[3]},
                    &c->state.edges};
  if (target.clip[0] >= target.clip[2] || target.clip[1] >= target.clip[3] || unit(color.a) == 0) return;
  if (!c->library && FT_Init_FreeType(&c->library) != 0) {
    c->library = nullptr;
    return;
  }
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = spans;
  params.user = &target;
  params.clip_box = {target.clip[0], c->height - target.clip[3], target.clip[2], c->height - target.clip[1]};
  FT_Outline_Render(c->library, &outline, &params);
}

FT_Pos toPos(double v) { return FT_Pos(std::lround(v * 64)); }

// A closed polygon of user-space points, filled through the transform.
void fillPolygon(CGContext* c, const CGPoint* points, size_t count, const Color& color) {
  const CGAffineTransform& m = c->state.ctm;
  if (!finite(m) || count < 3) return;
  std::vector<FT_Vector> device(count);
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || std::fabs(points[i].x) > 1e7 ||
        std::fabs(points[i].y) > 1e7)
      return;
    const CGPoint p = apply(m, points[i].x, points[i].y);
    device[i] = {toPos(p.x), toPos(p.y)};
  }
  std::vector<char> tags(count, FT_CURVE_TAG_ON);
  short last = short(count - 1);
  FT_Outline outline{};
  outline.n_points = short(count);
  outline.n_contours = 1;
  outline.points = device.data();
  outline.tags = tags.data();
  outline.contours = &last;
  fillOutline(c, outline, color);
}

// Opens the state's font face when it is not the one open.
FT_Face stateFace(CGContext* c) {
  if (c->state.fontPath.empty()) return nullptr;
  if (c->face && c->facePath == c->state.fontPath && c->faceIndex == c->state.fontIndex) return c->face;
  if (c->face) FT_Done_Face(c->face);
  c->face = nullptr;
  if (!c->library && FT_Init_FreeType(&c->library) != 0) {
    c->library = nullptr;
    return nullptr;
  }
  if (FT_New_Face(c->library, c->state.fontPath.c_str(), c->state.fontIndex, &c->face) != 0) c->face = nullptr;
  c->facePath = c->state.fontPath;
  c->faceIndex = c->state.fontIndex;
  return c->face;
}

// Coverage images of glyphs, kept with their face (freed by FreeType with it)
// and made once per linear transform and quarter-pixel offset: text draws the
// same few glyphs many times. NOTE: positions are taken to the nearest
// quarter pixel, as cairo's glyph cache does; re-rasterising each outline at
// its exact position was the alternative, many times slower.
struct GlyphImage {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;  // FreeType pixel space (y up) at the offset
  std::vector<uint8_t> coverage;                  // rows from y0 upwards
};

struct GlyphImageKey {
  uint32_t glyph;
  double a, b, c, d;
  int32_t fx, fy;  // quarters of a pixel
  bool operator<(const GlyphImageKey& o) const {
    if (glyph != o.glyph) return glyph < o.glyph;
    if (fx != o.fx) return fx < o.fx;
    if (fy != o.fy) return fy < o.fy;
    if (a != o.a) return a < o.a;
    if (b != o.b) return b < o.b;
    if (c != o.c) return c < o.c;
    return d < o.d;
  }
};

struct FaceGlyphImages {
  std::map<GlyphImageKey, GlyphImage> images;
  size_t bytes = 0;
};

constexpr size_t kGlyphImageBytes = 4u << 20;  // per face; the images start over beyond it

std::mutex gGlyphImagesLock;

void freeFaceGlyphImages(void* object) {
  auto* face = static_cast<FT_Face>(object);
  delete static_cast<FaceGlyphImages*>(face->generic.data);
  face->generic.data = nullptr;
}

FaceGlyphImages& imagesOf(FT_Face face) {
  if (!face->generic.data) {
    face->generic.data = new FaceGlyphImages();
    face->generic.finalizer = freeFaceGlyphImages;
  }
  return *static_cast<FaceGlyphImages*>(face->generic.data);
}

struct CoverageTarget {
  GlyphImage* image;
};

void coverageSpans(int y, int count, const FT_Span* span, void* user) {
  GlyphImage& g = *static_cast<CoverageTarget*>(user)->image;
  const int32_t row = y - g.y0;
  if (row < 0 || row >= g.height) return;
  for (int i = 0; i < count; ++i) {
    const int32_t x0 = std::max<int32_t>(span[i].x - g.x0, 0);
    const int32_t x1 = std::min<int32_t>(span[i].x + span[i].len - g.x0, g.width);
    for (int32_t x = x0; x < x1; ++x) g.coverage[size_t(row) * size_t(g.width) + size_t(x)] = span[i].coverage;
  }
}

// The glyph rasterised through `m` (linear part) moved by (fx, fy) quarters of a pixel.
bool makeGlyphImage(CGContext* c, FT_Face face, uint32_t glyph, const CGAffineTransform& m, int32_t fx, int32_t fy,
                    GlyphImage* out) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  const FT_Outline& src = face->glyph->outline;
  if (src.n_points <= 0 || src.n_contours <= 0) return false;
  std::vector<FT_Vector> points(size_t(src.n_points));
  for (short i = 0; i < src.n_points; ++i) {
    const double x = m.a * src.points[i].x + m.c * src.points[i].y + fx / 4.0;
    const double y = m.b * src.points[i].x + m.d * src.points[i].y + fy / 4.0;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6) return false;
    points[size_t(i)] = {toPos(x), toPos(y)};
  }
  FT_Outline outline = src;
  outline.points = points.data();
  outline.flags &= ~FT_OUTLINE_OWNER;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  out->x0 = int32_t(box.xMin >> 6);
  out->y0 = int32_t(box.yMin >> 6);
  out->width = int32_t(((box.xMax + 63) >> 6) - (box.xMin >> 6));
  out->height = int32_t(((box.yMax + 63) >> 6) - (box.yMin >> 6));
  if (out->width <= 0 || out->height <= 0 || int64_t(out->width) * out->height > (1 << 22)) return false;
  out->coverage.assign(size_t(out->width) * size_t(out->height), 0);
  if (!c->library && FT_Init_FreeType(&c->library) != 0) {
    c->library = nullptr;
    return false;
  }
  CoverageTarget target{out};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = coverageSpans;
  params.user = &target;
  params.clip_box = {out->x0, out->y0, out->x0 + out->width, out->y0 + out->height};
  FT_Outline_Render(c->library, &outline, &params);
  return true;
}

// One glyph of `face` in font units, through `m` (font units to device pixels, y up).
void fillGlyph(CGContext* c, FT_Face face, uint32_t glyph, const CGAffineTransform& m, const Color& color) {
  if (!face || !finite(m) || std::fabs(m.tx) > 1e7 || std::fabs(m.ty) > 1e7) return;
  const int32_t clip[4] = {c->state.clip[0], c->state.clip[1], c->state.clip[2], c->state.clip[3]};
  if (clip[0] >= clip[2] || clip[1] >= clip[3] || unit(color.a) == 0) return;
  // The translation in quarters of a pixel: whole pixels move the image, the rest picks it.
  const int64_t qx = std::llround(m.tx * 4), qy = std::llround(m.ty * 4);
  const int64_t ix = qx >= 0 ? qx / 4 : -((-qx + 3) / 4), iy = qy >= 0 ? qy / 4 : -((-qy + 3) / 4);
  const GlyphImageKey key{glyph, m.a, m.b, m.c, m.d, int32_t(qx - ix * 4), int32_t(qy - iy * 4)};
  std::lock_guard<std::mutex> hold(gGlyphImagesLock);
  FaceGlyphImages& cache = imagesOf(face);
  auto found = cache.images.find(key);
  if (found == cache.images.end()) {
    GlyphImage made;
    if (!makeGlyphImage(c, face, glyph, m, key.fx, key.fy, &made)) made = GlyphImage{};
    if (cache.bytes + made.coverage.size() > kGlyphImageBytes) {
      cache.images.clear();
      cache.bytes = 0;
    }
    cache.bytes += made.coverage.size() + sizeof(GlyphImage);
    found = cache.images.emplace(key, std::move(made)).first;
  }
  const GlyphImage& g = found->second;
  const std::vector<ClipEdge>& edges = c->state.edges;
  // Rows of the image from the top; FreeType's y counts up from the context's bottom row.
  const CoverColors& colors = CoverColors::of(color);
  const int64_t left = std::max<int64_t>(ix + g.x0, clip[0]), right = std::min<int64_t>(ix + g.x0 + g.width, clip[2]);
  if (left >= right) return;
  for (int32_t by = g.height - 1; by >= 0; --by) {
    const int64_t row = int64_t(c->height) - 1 - (iy + g.y0 + by);
    if (row < clip[1] || row >= clip[3]) continue;
    uint32_t* line = c->pixels + size_t(row) * size_t(c->stride);
    const uint8_t* cover = g.coverage.data() + size_t(by) * size_t(g.width);
    if (edges.empty()) {
      for (int64_t x = left; x < right; ++x)
        if (const uint8_t v = cover[x - ix - g.x0]) line[x] = over(colors.premultiplied[v], line[x]);
      continue;
    }
    for (int64_t x = left; x < right; ++x)
      if (const uint8_t v = cover[x - ix - g.x0])
        if (const uint32_t in = insideEdges(edges, x, row)) line[x] = over(colors.premultiplied[v * in >> 8], line[x]);
  }
}

// From a glyph of `unitsPerEm` units at `size`, placed at `at` in text space, to device pixels.
CGAffineTransform glyphToDevice(const GState& s, double size, uint32_t unitsPerEm, const CGPoint& at) {
  const double k = unitsPerEm ? size / unitsPerEm : 0;
  CGAffineTransform glyph{k, 0, 0, k, at.x, at.y};
  CGAffineTransform text = s.textMatrix;
  text.tx += s.textPosition.x;
  text.ty += s.textPosition.y;
  return multiply(multiply(glyph, text), s.ctm);
}

Color fromArgb(uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0};
}

}  // namespace

CGContextRef CGBitmapContextCreateOverPixels(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!pixels || width <= 0 || height <= 0 || stride < width || width > 32767 || height > 32767) return nullptr;
  auto* c = new CGContext();
  c->pixels = pixels;
  c->width = width, c->height = height, c->stride = stride;
  c->state.clip[2] = width, c->state.clip[3] = height;
  return c;
}

void CGContextRelease(CGContextRef context) { delete context; }

void CGContextSaveGState(CGContextRef c) {
  if (c) c->saved.push_back(c->state);
}

void CGContextRestoreGState(CGContextRef c) {
  if (!c || c->saved.empty()) return;
  c->state = std::move(c->saved.back());
  c->saved.pop_back();
}

size_t CGContextGetGStateDepth(CGContextRef c) { return c ? c->saved.size() : 0; }

void CGContextTranslateCTM(CGContextRef c, double tx, double ty) { CGContextConcatCTM(c, {1, 0, 0, 1, tx, ty}); }

void CGContextConcatCTM(CGContextRef c, const CGAffineTransform& t) {
  if (c) c->state.ctm = multiply(t, c->state.ctm);
}

CGAffineTransform CGContextGetCTM(CGContextRef c) { return c ? c->state.ctm : CGAffineTransform{}; }

void CGContextClipToRect(CGContextRef c, const CGRect& r) {
  if (!c) return;
  int32_t* clip = c->state.clip;
  const CGAffineTransform& m = c->state.ctm;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (CGPoint corner : {CGPoint{r.x, r.y}, CGPoint{r.x + r.width, r.y}, CGPoint{r.x, r.y + r.height},
                         CGPoint{r.x + r.width, r.y + r.height}}) {
    const CGPoint p = apply(m, corner.x, corner.y);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  if (!finite(m) || !(x0 <= x1) || !(y0 <= y1) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
    clip[2] = clip[0], clip[3] = clip[1];  // nothing drawable
    return;
  }
  // Rows top down: device y (up) from the bottom edge.
  const auto px = [](double v) { return int32_t(std::clamp(std::round(v), -1e8, 1e8)); };
  // A turned rectangle also clips to its own sides.
  if (m.b != 0 || m.c != 0) {
    CGPoint q[4];
    const CGPoint corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
    for (int i = 0; i < 4; ++i) {
      const CGPoint p = apply(m, corners[i].x, corners[i].y);
      q[i] = {p.x, c->height - p.y};
    }
    double area = 0;
    for (int i = 0; i < 4; ++i) area += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
    for (int i = 0; i < 4; ++i) {
      const CGPoint p = q[i], n = q[(i + 1) % 4];
      const double dx = n.x - p.x, dy = n.y - p.y, length = std::hypot(dx, dy);
      if (!(length > 0)) continue;
      // The inward normal: left of each side for a counter-clockwise quad (in rows top down, y grows down).
      const double sign = area > 0 ? 1 : -1;
      const double a = -dy / length * sign, b = dx / length * sign;
      c->state.edges.push_back({a, b, -(a * p.x + b * p.y)});
    }
  }
  clip[0] = std::max(clip[0], px(x0));
  clip[2] = std::min(clip[2], px(x1));
  clip[1] = std::max(clip[1], px(c->height - y1));
  clip[3] = std::min(clip[3], px(c->height - y0));
  if (clip[2] < clip[0]) clip[2] = clip[0];
  if (clip[3] < clip[1]) clip[3] = clip[1];
}

void CGContextGetClipPixels(CGContextRef c, int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = c ? c->state.clip[i] : 0;
}

void CGContextSetRGBFillColor(CGContextRef c, double r, double g, double b, double a) {
  if (c) c->state.fill = {r, g, b, a};
}

void CGContextSetRGBStrokeColor(CGContextRef c, double r, double g, double b, double a) {
  if (c) c->state.stroke = {r, g, b, a};
}

void CGContextSetLineWidth(CGContextRef c, double width) {
  if (c && std::isfinite(width) && width >= 0) c->state.lineWidth = width;
}

void CGContextFillRect(CGContextRef c, const CGRect& r) {
  if (!c) return;
  const CGPoint corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
  fillPolygon(c, corners, 4, c->state.fill);
}

void CGContextStrokeLineSegments(CGContextRef c, const CGPoint* points, size_t count) {
  if (!c || !points) return;
  const double half = c->state.lineWidth / 2;
  for (size_t i = 0; i + 1 < count; i += 2) {
    const CGPoint p = points[i], q = points[i + 1];
    const double dx = q.x - p.x, dy = q.y - p.y, length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length) || half <= 0) continue;
    const double nx = -dy / length * half, ny = dx / length * half;
    const CGPoint quad[4] = {{p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}};
    fillPolygon(c, quad, 4, c->state.stroke);
  }
}

void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) {
  if (c) c->state.mode = mode;
}

void CGContextSetTextMatrix(CGContextRef c, const CGAffineTransform& m) {
  if (c) c->state.textMatrix = m;
}

void CGContextSetTextPosition(CGContextRef c, double x, double y) {
  if (c) c->state.textPosition = {x, y};
}

void CGContextSetCharacterSpacing(CGContextRef c, double spacing) {
  if (c && std::isfinite(spacing)) c->state.characterSpacing = spacing;
}

void CGContextSetFont(CGContextRef c, CGFont* font) {
  if (!c) return;
  c->state.fontPath.clear();
  c->state.fontIndex = -1;
  if (font) cgFontFile(font, &c->state.fontPath, &c->state.fontIndex);
}

void CGContextSetFontSize(CGContextRef c, double size) {
  if (c && std::isfinite(size) && size >= 0 && size < 1e5) c->state.fontSize = size;
}

void CGContextShowGlyphsAtPositions(CGContextRef c, const uint16_t* glyphs, const CGPoint* positions, size_t count) {
  if (!c || !glyphs || !positions || c->state.mode == kCGTextInvisible) return;
  FT_Face face = stateFace(c);
  if (!face) return;
  const Color color = c->state.fill;
  for (size_t i = 0; i < count; ++i) {
    const CGPoint at{positions[i].x + c->state.characterSpacing * double(i), positions[i].y};
    fillGlyph(c, face, glyphs[i], glyphToDevice(c->state, c->state.fontSize, face->units_per_EM, at), color);
  }
}

namespace {

// The font a code point is drawn with: `font` when it has a glyph, else the
// device's font for the character (opened once per line), as the platform's
// lines cascade to other fonts.
struct LineFonts {
  CTFont* font;
  std::vector<std::pair<std::string, CTFont*>> others;

  ~LineFonts() {
    for (auto& o : others) CTFontRelease(o.second);
  }
  CTFont* fontFor(uint32_t code) {
    FT_Face face = ctFontFace(font);
    if (!face || code < 0x20 || FT_Get_Char_Index(face, code) != 0) return font;
    const std::string name = fontNameForCharacter(code, "");
    if (name.empty()) return font;
    for (auto& o : others)
      if (o.first == name) return o.second ? o.second : font;
    CTFont* other = CTFontCreateWithName(name, CTFontGetSize(font));
    others.emplace_back(name, other);
    return other ? other : font;
  }
};

}  // namespace

double CTLineDrawInContext(CGContextRef c, CTFont* font, const char16_t* text, size_t count, const uint32_t* argb) {
  if (!font || !text || count == 0 || count > (1u << 24)) return 0;
  const Color color = argb ? fromArgb(*argb) : c ? c->state.fill : Color{};
  const bool draw = c && c->state.mode != kCGTextInvisible;
  LineFonts fonts{font, {}};
  double pen = 0;
  size_t start = 0;
  CTFont* runFont = nullptr;
  // Runs of one font each, shaped alone and set one after the other.
  auto flush = [&](size_t end) {
    if (end <= start || !runFont) return;
    double advance = 0;
    std::vector<CTLineGlyph> line = CTLineCreateGlyphs(runFont, text + start, end - start, &advance);
    FT_Face face = ctFontFace(runFont);
    if (draw && face) {
      // The shaped positions are y down.
      for (const CTLineGlyph& g : line)
        fillGlyph(c, face, g.glyph,
                  glyphToDevice(c->state, CTFontGetSize(runFont), face->units_per_EM, {pen + g.x, -g.y}), color);
    }
    pen += advance;
  };
  for (size_t i = 0; i < count;) {
    uint32_t code = text[i];
    size_t n = 1;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      n = 2;
    }
    CTFont* f = fonts.fontFor(code);
    if (f != runFont) {
      flush(i);
      start = i;
      runFont = f;
    }
    i += n;
  }
  flush(count);
  return pen;
}

void CGContextFlush(CGContextRef) {}

}  // namespace qz
