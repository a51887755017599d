/*
 * Turns a recorded line into indented XML by replaying it twice into a sink whose callbacks append
 * to the output string. dumpLine owns the one Writer, and the static callbacks get it back through
 * the sink's context. The first replay writes glyphs, graphics and embedded runs, with the
 * LineFrame mapping group positions to the line; the second writes the clusters. A tag is opened,
 * given its attributes and then closed, and each rise in depth needs a matching drop, or the
 * indentation drifts.
 */
#include "text/engine/LineDump.h"

#include <cstdio>
#include <string_view>

#include "text/engine/GlyphRun.h"
#include "text/engine/LineFrame.h"
#include "text/engine/LineProgram.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz::textengine {

namespace {

// dumpFixed's text into `buffer`; returns its length.
size_t formatFixed(char (&buffer)[40], int32_t v) {
  // Widening before the negation keeps INT32_MIN representable. For -3072, m is 3072, the fraction
  // is 1024 x 48828125 = 50000000000, and the text is "-1.50000000000".
  int64_t m = v < 0 ? -int64_t(v) : int64_t(v);
  // 2048 = 2^11 and 10^11 = 2^11 x 5^11: the 11 digits of the fraction are exact.
  int64_t digits = (m & 2047) * 48828125;
  return size_t(std::snprintf(buffer, sizeof buffer, "%s%lld.%011lld", v < 0 ? "-" : "", static_cast<long long>(m >> 11),
                              static_cast<long long>(digits)));
}

// Writes straight into the output: a dump has an element for every glyph and cluster, and building each from
// string temporaries made a dozen allocations an element.
struct Writer {
  // Its context points back at this Writer, so the object must not move while a replay runs.
  LineSink sink{};
  std::string* out;
  const DumpQueries* queries;
  int32_t depth = 0;
  LineFrame frame;
  // The last font asked about: a line's glyphs mostly share one, and a device font's name is read from its tables.
  EngineFont* namedFont = nullptr;
  bool nameKnown = false, nameBold = false, nameItalic = false;
  std::string fontName;

  // Leaves the tag unfinished so that attributes can follow; close supplies its end.
  void open(const char* tag) {
    out->append(size_t(depth) * 2, ' ');
    *out += '<';
    *out += tag;
  }
  void close(const char* end) {
    *out += end;
    *out += '\n';
  }
  // The text brings its own closing bracket and, for an end tag, its leading slash.
  void line(const char* text) {
    open(text);
    close("");
  }
  void attr(const char* name, std::string_view value) {
    *out += ' ';
    *out += name;
    *out += "='";
    *out += value;
    *out += '\'';
  }
  void fixedAttr(const char* name, int32_t v) {
    char buffer[40];
    attr(name, std::string_view(buffer, formatFixed(buffer, v)));
  }
  void intAttr(const char* name, int32_t v) {
    char buffer[16];
    attr(name, std::string_view(buffer, size_t(std::snprintf(buffer, sizeof buffer, "%d", v))));
  }
  void flagAttr(const char* name, bool v) { attr(name, v ? "y" : "n"); }
  // Codes 0, 1, 2 and 3 come out as 0, 270, 180 and 90 degrees. The mask lets callers pass an
  // unreduced sum: 3 + 2 counts as code 1.
  void rotationAttr(int32_t r) {
    r &= 3;
    intAttr("rotation", r == 0 ? 0 : 360 - 90 * r);
  }
  // Takes a point of the group being walked, so it must run while the frame still stands for that
  // group.
  void position(int32_t x, int32_t y) {
    // y is written downwards.
    const RotatedPoint p = frame.map(x, y);
    fixedAttr("x", p.x);
    fixedAttr("y", -p.y);
  }
  void openLine(int32_t ascent, int32_t descent, int32_t rotation) {
    open("line");
    fixedAttr("ascent", ascent);
    fixedAttr("descent", descent);
    rotationAttr(rotation);
    close(">");
  }

  static Writer* of(LineSink* s) { return static_cast<Writer*>(s->context); }

  void nameFont(EngineFont* font) {
    // A null font is never a hit: namedFont is null before the first query and would match without
    // a name having been asked for.
    if (font == namedFont && font != nullptr) return;
    namedFont = font;
    fontName.clear();
    nameBold = nameItalic = false;
    nameKnown = queries->fontName && queries->fontName(queries->context, font, &fontName, &nameBold, &nameItalic);
    // A failed query may have written some of its answers, so they are dropped.
    if (!nameKnown) fontName.clear(), nameBold = nameItalic = false;
    if (fontName.size() > 99) fontName.resize(99);
  }

  static void glyph(LineSink* s, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                    int32_t x, int32_t y, int32_t rotation) {
    Writer* w = of(s);
    w->nameFont(font);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08X", style ? style->colour : 0u);
    // A null font is reported as not embedded.
    bool embedded = font != nullptr && !isSystemFont(font);
    w->open("glyph");
    w->flagAttr("isEmbedded", embedded);
    w->attr("fontName", w->fontName);
    w->flagAttr("isBold", w->nameBold);
    w->flagAttr("isItalic", w->nameItalic);
    w->intAttr("gid", int32_t(glyphId));
    w->fixedAttr("pointSize", int32_t(pointSize));
    w->position(x, y);
    w->rotationAttr(w->frame.rotation() + rotation);
    w->attr("color", colour);
    w->close("/>");
  }

  static void graphic(LineSink* s, uint64_t, const GlyphStyle* style, int32_t x, int32_t y, int32_t rotation) {
    Writer* w = of(s);
    // Without a query callback the index is -1, as for a graphic that has no holder.
    int32_t child = w->queries->graphicChild ? w->queries->graphicChild(w->queries->context, style) : -1;
    w->open("graphic");
    w->intAttr("child", child);
    w->position(x, y);
    w->rotationAttr(w->frame.rotation() + rotation);
    w->close("/>");
  }

  // Opens three levels (the run, its line, the line's elements) that endEmbedded closes in reverse
  // order. The returned 0 carries no information, since endEmbedded ignores its second argument.
  static int64_t beginEmbedded(LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                               int32_t descent) {
    Writer* w = of(s);
    w->open("embeddedRun");
    // The origin belongs to the surrounding group, so it is written before the frame enters the
    // new one. The rotation passed to openLine is read after that and so includes the group's own
    // turn.
    w->position(x, y);
    w->close(">");
    w->frame.enter(x, y, rotation);
    ++w->depth;
    w->openLine(ascent, -descent, w->frame.rotation());
    ++w->depth;
    w->line("elements>");
    ++w->depth;
    return 0;
  }

  // Depth drops before each end tag so that the tag lines up with its start tag.
  static void endEmbedded(LineSink* s, int64_t) {
    Writer* w = of(s);
    --w->depth;
    w->line("/elements>");
    --w->depth;
    w->line("/line>");
    w->frame.leave();
    --w->depth;
    w->line("/embeddedRun>");
  }

  // The edges are written as reported, without going through the frame.
  static void cluster(LineSink* s, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t d, int32_t e, int32_t f,
                      int32_t g, int32_t) {
    Writer* w = of(s);
    w->open("cluster");
    w->fixedAttr("xLeft", xLeft);
    w->fixedAttr("xCenter", xCenter);
    w->fixedAttr("xRight", xRight);
    w->flagAttr("cursorOnLeft", d != 0);
    w->flagAttr("cursorOnRight", e != 0);
    w->flagAttr("wordBoundaryOnLeft", f != 0);
    w->flagAttr("wordBoundaryOnRight", g != 0);
    w->close("/>");
  }
};

}  // namespace

std::string dumpFixed(int32_t v) {
  char buffer[40];
  return std::string(buffer, formatFixed(buffer, v));
}

// A null program still gives a complete line element, with empty elements and clusters.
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
  w.line("elements>");
  ++w.depth;
  w.sink.glyph = &Writer::glyph;
  w.sink.graphic = &Writer::graphic;
  w.sink.beginEmbedded = &Writer::beginEmbedded;
  w.sink.endEmbedded = &Writer::endEmbedded;
  if (program != nullptr) playLine(program, &w.sink);
  --w.depth;
  w.line("/elements>");
  // 3. Its clusters.
  w.line("clusters>");
  ++w.depth;
  // Clearing the sink removes the glyph, graphic and group callbacks, so the second replay adds
  // clusters alone. It clears the context too, which must be set again before playing.
  w.sink = LineSink{};
  w.sink.context = &w;
  w.sink.cluster = &Writer::cluster;
  w.frame = LineFrame(rotation);
  if (program != nullptr) playLine(program, &w.sink);
  --w.depth;
  w.line("/clusters>");
  // 4.
  --w.depth;
  w.line("/line>");
}

}  // namespace qz::textengine
