#include "text/engine/LineDump.h"

#include <cstdio>

#include "text/engine/GlyphRun.h"
#include "text/engine/LineFrame.h"
#include "text/engine/LineProgram.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz::textengine {

namespace {

struct Writer {
  LineSink sink{};
  std::string* out;
  const DumpQueries* queries;
  int32_t depth = 0;
  LineFrame frame;

  void indent() { out->append(size_t(depth) * 2, ' '); }
  void line(const std::string& text) {
    indent();
    *out += text;
    *out += '\n';
  }
  static std::string attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "='" + value + "'";
  }
  static std::string rotationValue(int32_t r) {
    r &= 3;
    return std::to_string(r == 0 ? 0 : 360 - 90 * r);
  }
  std::string position(int32_t x, int32_t y) const {
    // y is written downwards.
    const RotatedPoint p = frame.map(x, y);
    return attr("x", dumpFixed(p.x)) + attr("y", dumpFixed(-p.y));
  }
  void openLine(int32_t ascent, int32_t descent, int32_t rotation) {
    line("<line" + attr("ascent", dumpFixed(ascent)) + attr("descent", dumpFixed(descent)) +
         attr("rotation", rotationValue(rotation)) + ">");
  }

  static Writer* of(LineSink* s) { return static_cast<Writer*>(s->context); }

  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t rotation) {
    Writer* w = of(s);
    std::string name;
    bool bold = false, italic = false;
    bool known = w->queries->fontName && w->queries->fontName(w->queries->context, font, &name, &bold, &italic);
    if (!known) name.clear(), bold = italic = false;
    if (name.size() > 99) name.resize(99);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08X", style ? style->colour : 0u);
    bool embedded = font != nullptr && !isSystemFont(font);
    w->line("<glyph" + attr("isEmbedded", embedded ? "y" : "n") + attr("fontName", name) +
            attr("isBold", bold ? "y" : "n") + attr("isItalic", italic ? "y" : "n") +
            attr("gid", std::to_string(int32_t(glyphId))) + attr("pointSize", dumpFixed(int32_t(pointSize))) +
            w->position(x, y) + attr("rotation", rotationValue(w->frame.rotation() + rotation)) +
            attr("color", colour) + "/>");
  }

  static void graphic(LineSink* s, uint64_t, const GlyphStyle* style, int32_t x, int32_t y, int32_t rotation) {
    Writer* w = of(s);
    int32_t child = w->queries->graphicChild ? w->queries->graphicChild(w->queries->context, style) : -1;
    w->line("<graphic" + attr("child", std::to_string(child)) + w->position(x, y) +
            attr("rotation", rotationValue(w->frame.rotation() + rotation)) + "/>");
  }

  static int64_t beginEmbedded(LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                               int32_t descent) {
    Writer* w = of(s);
    w->line("<embeddedRun" + w->position(x, y) + ">");
    w->frame.enter(x, y, rotation);
    ++w->depth;
    w->openLine(ascent, -descent, w->frame.rotation());
    ++w->depth;
    w->line("<elements>");
    ++w->depth;
    return 0;
  }

  static void endEmbedded(LineSink* s, int64_t) {
    Writer* w = of(s);
    --w->depth;
    w->line("</elements>");
    --w->depth;
    w->line("</line>");
    w->frame.leave();
    --w->depth;
    w->line("</embeddedRun>");
  }

  static void cluster(LineSink* s, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t d, int32_t e, int32_t f,
                      int32_t g, int32_t) {
    Writer* w = of(s);
    auto flag = [](int32_t v) { return std::string(v != 0 ? "y" : "n"); };
    w->line("<cluster" + attr("xLeft", dumpFixed(xLeft)) + attr("xCenter", dumpFixed(xCenter)) +
            attr("xRight", dumpFixed(xRight)) + attr("cursorOnLeft", flag(d)) + attr("cursorOnRight", flag(e)) +
            attr("wordBoundaryOnLeft", flag(f)) + attr("wordBoundaryOnRight", flag(g)) + "/>");
  }
};

}  // namespace

std::string dumpFixed(int32_t v) {
  int64_t m = v < 0 ? -int64_t(v) : int64_t(v);
  // 2048 = 2^11 and 10^11 = 2^11 x 5^11: the 11 digits of the fraction are exact.
  int64_t digits = (m & 2047) * 48828125;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%lld.%011lld", v < 0 ? "-" : "", static_cast<long long>(m >> 11),
                static_cast<long long>(digits));
  return buffer;
}

void dumpLine(std::string* out, const LineProgram* program, int32_t ascent, int32_t descent, int32_t rotation,
              int32_t depth, const DumpQueries& queries) {
  Writer w;
  w.out = out;
  w.queries = &queries;
  w.depth = depth;
  w.frame = LineFrame(rotation);
  w.sink.context = &w;
  // 1. The line.
  w.openLine(ascent, descent, rotation);
  ++w.depth;
  // 2. Its elements.
  w.line("<elements>");
  ++w.depth;
  w.sink.glyph = &Writer::glyph;
  w.sink.graphic = &Writer::graphic;
  w.sink.beginEmbedded = &Writer::beginEmbedded;
  w.sink.endEmbedded = &Writer::endEmbedded;
  if (program != nullptr) playLine(program, &w.sink);
  --w.depth;
  w.line("</elements>");
  // 3. Its clusters.
  w.line("<clusters>");
  ++w.depth;
  w.sink = LineSink{};
  w.sink.context = &w;
  w.sink.cluster = &Writer::cluster;
  w.frame = LineFrame(rotation);
  if (program != nullptr) playLine(program, &w.sink);
  --w.depth;
  w.line("</clusters>");
  // 4.
  --w.depth;
  w.line("</line>");
}

}  // namespace qz::textengine
