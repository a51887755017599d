// The compiled bodies of TextLine and TextLineMirrorRegion (text_engine_content.as), each under the ActionScript or
// the native behaviour it stands for, and the native side of a line: its setup from a composition, its inline
// graphics, its mirror regions, the lazy drawing of its glyphs, and what it answers about its atoms.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "apilib/ContentElement.h"
#include "apilib/GraphicElement.h"
#include "apilib/GroupElement.h"
#include "apilib/Rectangle.h"
#include "apilib/TextBlock.h"
#include "apilib/TextElement.h"
#include "apilib/TextLine.h"
#include "apilib/TextLineMirrorRegion.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "display/events/PointerEvents.h"
#include "display/list/DisplayNode.h"
#include "display/render/HitTest.h"
#include "display/text/engine/ContentTree.h"
#include "display/text/engine/EngineCodes.h"
#include "display/text/engine/LineDrawing.h"
#include "display/text/engine/LineDump.h"
#include "display/text/engine/LineShared.h"
#include "display/text/engine/TextBlockObject.h"
#include "display/text/engine/TextLineObject.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineFrame.h"
#include "text/engine/LineProgram.h"
#include "text/engine/Paragraph.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/containers/VmLists.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"

namespace qz::textengine::api {

TextLineObject::TextLineObject(DispatchTable* table, ScriptObject* delegate) : DisplayObject(table, delegate) {}
TextLineObject::~TextLineObject() { releaseLine(blockAllocator(), program); }

size_t TextLineObject::memorySize() { return qz::DisplayObject::memorySize() + lineNodeMemorySize(node()); }

namespace {
ScriptObject* createTextLineObject(ClassClosure* cls) {
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(TextLineObject) ? size - sizeof(TextLineObject) : 0;
  return qz::DisplayObject::linkMade(cls, new (ivt->gc(), ScriptObject::kAllocFlags, extra) TextLineObject(ivt, cls->prototype()));
}
}  // namespace

ClassClosure* TextLineClass::create(DispatchTable* classTable) { return allocate<TextLineClass>(classTable); }
TextLineClass::TextLineClass(DispatchTable* classTable) : ClassClosure(classTable, &createTextLineObject) {
  createPrototypeObject();
}

}  // namespace qz::textengine::api

namespace qz::abc_apilib {
using namespace as;
using namespace content;
using namespace lines;

namespace {

namespace codes = textengine::api;
namespace te = textengine;
using te::api::TextLineObject;

bool gMakingLine = false;

void markLineForDrawing(DisplayNode* node);

// The rotation code of each raw text index the items [first, end) show: the item's own, added to that of the rotated
// groups it stands in (quarter turns add up).
void itemRotations(const te::GlyphRun* run, int32_t first, int32_t end, int32_t textBegin, int32_t outer,
                   std::vector<int8_t>* byText) {
  for (int32_t i = first; i < end; ++i) {
    const int32_t rotation = (outer + int32_t((run->entries[i].flags >> 14) & 3)) & 3;
    if (te::GlyphRun::kind(run, i) == te::GlyphBits::kKindNested) {
      if (const te::GlyphRun* nested = te::GlyphRun::nestedRun(run, i))
        itemRotations(nested, 0, nested->count, textBegin, rotation, byText);
      continue;
    }
    int32_t t = te::rawIndexOf(run, i) - textBegin;
    if (t >= 0 && size_t(t) < byText->size() && (*byText)[size_t(t)] < 0) (*byText)[size_t(t)] = int8_t(rotation);
  }
}

// The item's rotation code at each atom: that of the first item of the atom's text.
void atomRotations(te::GlyphRun* run, int32_t beginItem, int32_t endItem, int32_t textBegin, int32_t textEnd,
                   const std::vector<te::LineAtom>& atoms, std::vector<int32_t>* rotations) {
  std::vector<int8_t> byText(size_t(std::max(0, textEnd - textBegin)), -1);
  itemRotations(run, beginItem, endItem, textBegin, 0, &byText);
  for (const te::LineAtom& a : atoms) {
    int32_t t = a.begin - textBegin;
    rotations->push_back(t >= 0 && size_t(t) < byText.size() && byText[size_t(t)] >= 0 ? byText[size_t(t)] : 0);
  }
}

// The inline objects of the items [first, end), those in rotated groups included.
int32_t graphicsIn(const te::GlyphRun* run, int32_t first, int32_t end) {
  int32_t n = 0;
  for (int32_t i = first; i < end; ++i) {
    uint32_t kind = te::GlyphRun::kind(run, i);
    if (kind == te::GlyphBits::kKindGraphic) ++n;
    if (kind != te::GlyphBits::kKindNested) continue;
    if (const te::GlyphRun* nested = te::GlyphRun::nestedRun(run, i)) n += graphicsIn(nested, 0, nested->count);
  }
  return n;
}

// ---- mirror regions ------------------------------------------------------------------------------------------

struct RegionBuilder {
  MethodEnv* env;
  TextLine line;
  TextLine previousLine;
  int32_t b0, b1;
  std::vector<ContentElement> mirroredGroups;
  ScriptObject* regions = nullptr;
};

struct Box {
  double left, top, right, bottom;
};

// An atom's box as the line shows it (pixels, y down): from its start to its end pen position along its group and
// from the line's top reference to its bottom reference, turned with its group and the line.
Box atomBox(const TextLineObject& line, const te::LineAtom& a) {
  Box box{1e300, 1e300, -1e300, -1e300};
  auto unite = [&](RotatedPoint inLine) {
    const RotatedPoint p = offsetByRotation(0, 0, line.lineRotation, inLine.x, inLine.y);
    const double px = double(p.x) / kUnit, py = -double(p.y) / kUnit;
    box.left = std::min(box.left, px), box.right = std::max(box.right, px);
    box.top = std::min(box.top, py), box.bottom = std::max(box.bottom, py);
  };
  for (const int32_t x : {a.left, a.right})
    for (const int32_t y : {line.baselines[te::kTopReference], line.baselines[te::kBottomReference]})
      unite(offsetByRotation(a.groupX, a.groupY, a.groupRotation, x, y));
  // An inline graphic's atom also holds the graphic's box.
  for (const TextLineObject::GraphicBox& g : line.graphicBoxes) {
    if (g.rawIndex != a.begin) continue;
    unite({g.x0, g.y0});
    unite({g.x1, g.y1});
  }
  return box;
}

// The last region of `element` made on this line, or else on the previous line when that one is valid.
TextLineMirrorRegion previousRegionOf(RegionBuilder& r, ContentElement element) {
  for (TextLine l : {r.line, r.previousLine}) {
    if (!l.raw() || (l.raw() != r.line.raw() && !isValid(l))) continue;
    ScriptObject* v = l.raw() == r.line.raw() ? r.regions : l._mirrorRegions();
    for (uint32_t i = countOf(v); i > 0; --i) {
      ScriptValue e = static_cast<VectorBaseObject*>(v)->valueAt(i - 1);
      if (!isObjectValue(e) || isNullValue(e)) continue;
      TextLineMirrorRegion region(valueObject(e));
      if (region._element().raw() == element.raw()) return region;
    }
  }
  return TextLineMirrorRegion(nullptr);
}

void makeRegion(RegionBuilder& r, ContentElement element, Rectangle bounds) {
  AotBody cx(r.env);
  TextLineMirrorRegion previous = previousRegionOf(r, element);
  TextLineMirrorRegion region(valueObject(cx.construct(apiBaseClass(r.env, kClass_TextLineMirrorRegion))));
  region._textLine(r.line);
  region._previousRegion(previous);
  region._mirror(element._eventMirror());
  region._element(element);
  region._bounds(bounds);
  if (previous.raw()) previous._nextRegion(region);
  if (!r.regions)
    r.regions = VectorClass::createVector(r.env->toplevel(), apiBaseClass(r.env, kClass_TextLineMirrorRegion), 0);
  auto* v = static_cast<VectorBaseObject*>(r.regions);
  uint32_t n = v->getLength();
  v->setLength(n + 1);
  v->convertAndStore(n, region.value());
}

void emitBounds(RegionBuilder& r, ContentElement element, const Box& b) {
  AotBody cx(r.env);
  Rectangle rect = Rectangle::make(cx, b.left, b.top, b.right - b.left, b.bottom - b.top);
  for (ContentElement g : r.mirroredGroups) makeRegion(r, g, rect);
  if (element._eventMirror().raw()) makeRegion(r, element, rect);
}

// Atoms that touch within 0.1 pixel form one region: a right-to-left run grows to the left.
void textRegions(RegionBuilder& r, ContentElement element, int32_t e0, int32_t e1) {
  const auto& atoms = nativeOf(r.line)->atoms;
  int32_t lo = std::max(r.b0, e0), hi = std::min(r.b1, e1);
  constexpr double kTouch = 0.1;
  bool open = false;
  Box run{};
  for (const te::LineAtom& a : atoms) {
    if (a.begin < lo || a.begin >= hi) {
      if (open) emitBounds(r, element, run);
      open = false;
      continue;
    }
    Box box = atomBox(*nativeOf(r.line), a);
    if (!open) {
      run = box;
      open = true;
    } else if (std::fabs(box.right - run.left) <= kTouch) {
      run.left = box.left;
    } else if (std::fabs(box.left - run.right) <= kTouch) {
      run.right = box.right;
    } else if (std::fabs(box.bottom - run.top) <= kTouch) {
      run.top = box.top;
    } else if (std::fabs(box.top - run.bottom) <= kTouch) {
      run.bottom = box.bottom;
    } else {
      emitBounds(r, element, run);
      run = box;
    }
  }
  if (open) emitBounds(r, element, run);
}

// False when the walk stops (the element starts after the line).
bool walkRegions(RegionBuilder& r, ContentElement element) {
  int32_t e0 = beginIndexInBlock(r.env, element);
  int32_t e1 = e0 + rawTextLengthOf(r.env, element);
  if (e0 >= r.b1) return false;
  if (e1 <= r.b0) return true;
  switch (kindOf(r.env, element.raw())) {
    case ElementKind::Group: {
      bool mirrored = element._eventMirror().raw() != nullptr;
      if (mirrored) r.mirroredGroups.push_back(element);
      ScriptObject* v = GroupElement(element.raw())._elements();
      bool going = true;
      for (uint32_t i = 0; going && i < countOf(v); ++i)
        if (ContentElement c = entryOf(v, i)) going = walkRegions(r, c);
      if (mirrored) r.mirroredGroups.pop_back();
      return going;
    }
    case ElementKind::Text:
      if (element._eventMirror().raw() || !r.mirroredGroups.empty()) textRegions(r, element, e0, e1);
      return true;
    case ElementKind::Graphic: {
      if ((!element._eventMirror().raw() && r.mirroredGroups.empty()) || !GraphicElement(element.raw())._graphic().raw()) return true;
      for (const te::LineAtom& a : nativeOf(r.line)->atoms) {
        if (a.begin != e0) continue;
        // Edges on whole twips.
        auto twips = [](double px) { return std::trunc(px * 20) / 20; };
        const Box b = atomBox(*nativeOf(r.line), a);
        emitBounds(r, element, Box{twips(b.left), twips(b.top), twips(b.right), twips(b.bottom)});
        break;
      }
      return true;
    }
    case ElementKind::Other:
      break;
  }
  return true;
}

// Each inline graphic's holder becomes a child of the line, standing on the baseline at its pen position, turned
// with the group it is in and the line, and by its element's rotation, in its format's alpha; the graphics widen
// the line's extents, and each one's box widens its atom.
struct GraphicPlacer {
  te::LineSink sink{};
  MethodEnv* env;
  ScriptObject* line;
  TextLineObject* composed;
  te::LineFrame frame;  ///< The groups entered, in the line's own direction.
  static void graphic(te::LineSink* s, uint64_t, const te::GlyphStyle* style, int32_t x, int32_t y,
                      int32_t rotation) {
    auto* p = static_cast<GraphicPlacer*>(s->context);
    if (!style || !style->owner) return;
    AotBody cx(p->env);
    GraphicElement element(static_cast<ScriptObject*>(style->owner));
    const int32_t w = rnd(element._elementWidth() * kUnit), h = rnd(element._elementHeight() * kUnit);
    // The walk is y up. The composer turned the box about the pen position by the item's rotation: upright it
    // spans [x, x + w] x [y, y + h], and the holder's origin, its top left corner, turns with it.
    int32_t box[4] = {0, w, h, 0};  // left, right, top, bottom
    rotateQuad(rotation & 3, &box[0], &box[1], &box[2], &box[3]);
    if (ScriptObject* shown = element._graphic().raw() ? element._holder().raw() : nullptr) {
      ScriptValue holder = objectToValue(shown);
      ScriptValue parent = cx.get(holder, "parent"_name);
      if (!isNullValue(parent)) cx.call(parent, "removeChild"_name, holder);
      const RotatedPoint corner = offsetByRotation(x, y, rotation & 3, 0, h);
      const RotatedPoint inLine = p->frame.map(corner.x, corner.y);
      const RotatedPoint at = offsetByRotation(0, 0, p->composed->lineRotation, inLine.x, inLine.y);
      const int32_t r = addRotation(addRotation(p->composed->lineRotation, p->frame.rotation()), rotation);
      static constexpr double kDegrees[] = {0, 270, 180, 90};
      cx.set(holder, "x"_name, double(at.x) / kUnit);
      cx.set(holder, "y"_name, -double(at.y) / kUnit);
      cx.set(holder, "rotation"_name, kDegrees[r]);
      cx.set(holder, "alpha"_name, double(style->colour >> 24) / 255);
      cx.call(p->line, "addChild"_name, holder);
    }
    // The box as the line stands it, above and below its baseline.
    const RotatedPoint a = p->frame.map(x + box[0], y + box[3]), b = p->frame.map(x + box[1], y + box[2]);
    p->composed->ink.graphicTop = std::max({p->composed->ink.graphicTop, a.y, b.y});
    p->composed->ink.graphicBottom = std::min({p->composed->ink.graphicBottom, a.y, b.y});
    p->composed->graphicBoxes.push_back({beginIndexInBlock(p->env, element), std::min(a.x, b.x), std::min(a.y, b.y),
                                         std::max(a.x, b.x), std::max(a.y, b.y)});
  }
  static int64_t beginEmbedded(te::LineSink* s, uint64_t, int32_t x, int32_t y, int32_t rotation, int32_t, int32_t) {
    static_cast<GraphicPlacer*>(s->context)->frame.enter(x, y, rotation);
    return 0;
  }
  static void endEmbedded(te::LineSink* s, int64_t) { static_cast<GraphicPlacer*>(s->context)->frame.leave(); }
};

void placeGraphics(MethodEnv* env, TextLine line) {
  TextLineObject* c = nativeOf(line);
  c->graphicBoxes.clear();
  if (c->graphicCount == 0 || !c->program) return;
  GraphicPlacer p;
  p.env = env;
  p.line = line.raw();
  p.composed = c;
  p.sink.graphic = &GraphicPlacer::graphic;
  p.sink.beginEmbedded = &GraphicPlacer::beginEmbedded;
  p.sink.endEmbedded = &GraphicPlacer::endEmbedded;
  p.sink.context = &p;
  te::playLine(c->program, &p.sink);
}

// A line made again starts as a new one shows: no children, no effects, the identity transform, fully visible.
void resetDisplay(MethodEnv* env, TextLine line) {
  AotBody cx(env);
  ScriptObject* self = line.raw();
  cx.call(self, "removeChildren"_name);
  cx.set(self, "accessibilityProperties"_name, kNullValue);
  cx.set(self, "mask"_name, kNullValue);
  cx.set(self, "scale9Grid"_name, kNullValue);
  cx.set(self, "filters"_name, kNullValue);
  cx.set(self, "blendMode"_name, cx.str("normal"_str));
  cx.set(self, "alpha"_name, 1.0);
  cx.set(self, "scaleX"_name, 1.0);
  cx.set(self, "scaleY"_name, 1.0);
  cx.set(self, "rotation"_name, 0.0);
  cx.set(self, "x"_name, 0.0);
  cx.set(self, "y"_name, 0.0);
  cx.set(self, "visible"_name, true);
  ScriptValue transform = cx.get(self, "transform"_name);
  cx.set(transform, "colorTransform"_name, cx.construct(apiBaseClass(env, kClass_ColorTransform)));
}

}  // namespace

namespace lines {

TextLine newTextLine(MethodEnv* env) {
  AotBody cx(env);
  gMakingLine = true;
  ScriptValue made;
  try {
    made = cx.construct(apiBaseClass(env, kClass_TextLine));
  } catch (...) {
    gMakingLine = false;
    throw;
  }
  gMakingLine = false;
  return TextLine(valueObject(made));
}

void setupLine(MethodEnv* env, TextBlock block, TextLine line, const LineSetup& s, bool reused) {
  TextLineObject* c = nativeOf(line);
  // 0. What a reused line kept of its last composition goes.
  te::releaseLine(te::api::blockAllocator(), c->program);
  c->program = nullptr;
  c->graphicCount = 0;
  c->graphicBoxes.clear();
  c->rotations.clear();
  // 1. The block and the raw text the line covers.
  line._textBlock(block);
  c->textBlockBeginIndex = s.textBegin;
  c->rawTextLength = s.textEnd - s.textBegin;
  ContentElement content = block._content();
  line._rawText(nullptr);
  if (content && c->rawTextLength > 0)
    line._rawText(textOf(env, content, TextForm::Raw)->substring(s.textBegin, s.textEnd));
  // 2. Width and links.
  c->specifiedWidth = s.width;
  c->lineOffset = s.lineOffset;
  line._previousLine(s.previous);
  if (s.previous.raw()) s.previous._nextLine(line);
  line._nextLine(s.next);
  if (s.next.raw()) s.next._previousLine(line);
  // 3-4. What the composer reported.
  c->beginItem = s.beginItem;
  c->contentEndItem = s.result.visibleEnd;
  c->nextStartItem = s.result.nextStart;
  c->fitSomething = s.fitSomething;
  c->unjustifiedTextWidth = double(s.result.naturalWidth) / kUnit;
  c->textWidth = double(s.result.justifiedWidth) / kUnit;
  c->hasTabs = s.result.hasTabs != 0;
  std::copy(s.baselines, s.baselines + te::kBaselineSlots, c->baselines);
  c->lineRotation = block._lineRotation();
  c->needsRecompose = s.result.spliced != 0;
  c->glyphPaths = s.glyphPaths;
  line._mirrorRegions(nullptr);
  // 6-7. The drawing program and what follows from it.
  c->program = s.program;
  te::LineSummary summary = te::summarizeLine(s.program, c->lineRotation);
  c->atoms = std::move(summary.atoms);
  c->ink = summary.ink;
  if (te::api::PreparedParagraph* p = nativeOf(block)->paragraph.get()) {
    std::vector<int32_t> rotations;
    atomRotations(p->run, s.beginItem, s.result.nextStart, s.textBegin, s.textEnd, c->atoms, &rotations);
    c->graphicCount = graphicsIn(p->run, s.beginItem, s.result.nextStart);
    c->rotations = std::move(rotations);
  }
  if (reused) resetDisplay(env, line);
  line._validity(validityName(env, "valid"));
  // 8. The inline graphics.
  placeGraphics(env, line);
  // 6. The glyphs are drawn when the line is first shown.
  if (DisplayNode* node = static_cast<qz::DisplayObject*>(line.raw())->node()) markLineForDrawing(node);
  // 9. The regions of mirrored elements.
  if (nativeOf(block)->hasEventMirror && content.raw())
    c->buildMirrorRegions(env, content.raw(), s.textBegin,
                          s.result.nextStart > s.result.visibleEnd && nativeOf(block)->paragraph
                              ? te::rawIndexOf(nativeOf(block)->paragraph->run, s.result.visibleEnd)
                              : s.textEnd,
                          s.previous.raw() ? nativeOf(s.previous) : nullptr);
}

void setupEmptyLine(MethodEnv* env, TextBlock block, TextLine line, const int32_t baselines[te::kBaselineSlots],
                    bool fitSomething) {
  LineSetup s;
  std::copy(baselines, baselines + te::kBaselineSlots, s.baselines);
  s.fitSomething = fitSomething;
  setupLine(env, block, line, s, true);
  line._previousLine(TextLine(nullptr));
  line._nextLine(TextLine(nullptr));
}

namespace {

struct DumpedLine {
  MethodEnv* env;
  ScriptObject* line;
};

// var graphic:DisplayObject = element.graphic;
// if (!graphic || !graphic.parent) return -1;
// try { return line.getChildIndex(graphic.parent); } catch (e:*) { return -1; }
int32_t graphicChildIndex(void* context, const te::GlyphStyle* style) {
  auto* d = static_cast<DumpedLine*>(context);
  if (!style || !style->owner) return -1;
  AotBody cx(d->env);
  ScriptValue graphic = cx.get(objectToValue(static_cast<ScriptObject*>(style->owner)), "graphic"_name);
  if (isNullValue(graphic) || isUndefinedValue(graphic)) return -1;
  ScriptValue parent = cx.get(graphic, "parent"_name);
  if (isNullValue(parent) || isUndefinedValue(parent)) return -1;
  return cx.tryCatch([&] { return valueToInt32(cx.call(objectToValue(d->line), "getChildIndex"_name, parent)); },
                     catchAs(kAnyType, [&](ScriptValue) { return -1; }));
}

}  // namespace

std::string dumpLine(MethodEnv* env, TextLine line, int32_t depth) {
  DumpedLine d{env, line.raw()};
  return te::api::dumpLine(nativeOf(line), depth, &graphicChildIndex, &d);
}

}  // namespace lines

// ---- drawing -------------------------------------------------------------------------------------------------

namespace {

// Only lines are marked, so the node's object is a TextLine.
void drawPendingLine(DisplayNode* node) {
  qz::DisplayObject* object = qz::DisplayObject::ofNode(node);
  if (!object) return;
  auto* line = static_cast<TextLineObject*>(object);
  te::api::drawLineOutlines(object->graphicsTarget(), line->program, line->lineRotation);
}

void markLineForDrawing(DisplayNode* node) {
  static const bool installed = [] {
    DisplayNode::setPendingDrawingHook(&drawPendingLine);
    return true;
  }();
  (void)installed;
  node->setFlags(nodeflag::kPendingDrawing);
  te::api::markGlyphLine(node);
  node->invalidate();
}

}  // namespace

// ---- TextLine ----------------------------------------------------------------------------------------------------

// public function TextLine() { userData = undefined; super(); }
// Only a TextBlock makes lines.
void TextLine_ctor(TextLine self, MethodEnv* env) {
  AotBody cx(env);
  if (!gMakingLine) throwError(env, ErrorId::CannotInstantiateClass, "TextLine");
  self.userData(kUndefinedValue);
  cx.constructSuper(self.raw());
}

namespace {

// Lines are set up before script sees them.
const TextLineObject& composed(TextLine line) { return *nativeOf(line); }


const te::LineAtom& atomAt(MethodEnv* env, TextLine line, int32_t index) {
  const auto& atoms = composed(line).atoms;
  if (index < 0 || size_t(index) >= atoms.size()) indexOutOfBounds(env);
  return atoms[size_t(index)];
}

}  // namespace

TextBlock TextLine_get_textBlock(TextLine self, MethodEnv*) { return self._textBlock(); }
TextLine TextLine_get_nextLine(TextLine self, MethodEnv*) { return self._nextLine(); }
TextLine TextLine_get_previousLine(TextLine self, MethodEnv*) { return self._previousLine(); }
String* TextLine_get_validity(TextLine self, MethodEnv*) { return self._validity(); }
ScriptObject* TextLine_get_mirrorRegions(TextLine self, MethodEnv*) { return self._mirrorRegions(); }

// A line goes from valid or possibly invalid to invalid, and from anything to static; never back.
void TextLine_set_validity(TextLine self, String* value_, MethodEnv* env) {
  if (!value_) throwError(env, ErrorId::NullParameter, "validity");
  String* now = self._validity();
  if (now && value_->equals(now)) return;
  static constexpr const char* kOrder[] = {"valid", "possiblyInvalid", "invalid", "static"};
  int32_t from = -1, to = -1;
  for (int32_t i = 0; i < 4; ++i) {
    if (now && now->equalsCString(kOrder[i])) from = i;
    if (value_->equalsCString(kOrder[i])) to = i;
  }
  bool allowed = to == 3 || (to == 2 && from < 2);
  if (to < 0 || !allowed) throwError(env, ErrorId::ParameterNotAccepted, "validity");
  setValidity(env, self, kOrder[to], MarkBlock::Yes);
}

bool TextLine_get_hasGraphicElement(TextLine self, MethodEnv*) { return composed(self).graphicCount != 0; }
bool TextLine_get_hasTabs(TextLine self, MethodEnv*) { return composed(self).hasTabs; }
double TextLine_get_ascent(TextLine self, MethodEnv*) { return pixels(composed(self).baselines[te::kTopReference]); }
double TextLine_get_descent(TextLine self, MethodEnv*) {
  return -pixels(composed(self).baselines[te::kBottomReference]);
}
double TextLine_get_textHeight(TextLine self, MethodEnv* env) {
  return TextLine_get_ascent(self, env) + TextLine_get_descent(self, env);
}
double TextLine_get_textWidth(TextLine self, MethodEnv*) { return composed(self).textWidth; }
double TextLine_get_totalAscent(TextLine self, MethodEnv* env) {
  return std::max(TextLine_get_ascent(self, env), pixels(composed(self).ink.graphicTop));
}
double TextLine_get_totalDescent(TextLine self, MethodEnv* env) {
  return std::max(TextLine_get_descent(self, env), -pixels(composed(self).ink.graphicBottom));
}
double TextLine_get_totalHeight(TextLine self, MethodEnv* env) {
  return TextLine_get_totalAscent(self, env) + TextLine_get_totalDescent(self, env);
}
double TextLine_get_specifiedWidth(TextLine self, MethodEnv*) { return composed(self).specifiedWidth; }
double TextLine_get_unjustifiedTextWidth(TextLine self, MethodEnv*) { return composed(self).unjustifiedTextWidth; }
int32_t TextLine_get_textBlockBeginIndex(TextLine self, MethodEnv*) { return composed(self).textBlockBeginIndex; }
int32_t TextLine_get_rawTextLength(TextLine self, MethodEnv*) { return composed(self).rawTextLength; }
int32_t TextLine_get_atomCount(TextLine self, MethodEnv*) { return int32_t(composed(self).atoms.size()); }

int32_t TextLine_getAtomIndexAtPoint(TextLine self, double stageX_, double stageY_, MethodEnv*) {
  double x = std::isnan(stageX_) ? 0 : stageX_, y = std::isnan(stageY_) ? 0 : stageY_;
  double lx = 0, ly = 0;
  auto* object = static_cast<qz::DisplayObject*>(self.raw());
  if (!object->stageToLocal(double(int32_t(x * 20)), double(int32_t(y * 20)), &lx, &ly)) return -1;
  // On the line's grid of 1/2048 pixel, edges included.
  const double px = rnd(lx / 20 * kUnit) / double(kUnit), py = rnd(ly / 20 * kUnit) / double(kUnit);
  const auto& c = composed(self);
  for (size_t i = 0; i < c.atoms.size(); ++i) {
    const Box b = atomBox(c, c.atoms[i]);
    if (px >= b.left && px <= b.right && py >= b.top && py <= b.bottom) return int32_t(i);
  }
  return -1;
}

int32_t TextLine_getAtomIndexAtCharIndex(TextLine self, int32_t charIndex_, MethodEnv*) {
  const auto& atoms = composed(self).atoms;
  for (size_t i = 0; i < atoms.size(); ++i)
    if (charIndex_ >= atoms[i].begin && charIndex_ < atoms[i].end) return int32_t(i);
  return -1;
}

Rectangle TextLine_getAtomBounds(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  AotBody cx(env);
  const Box b = atomBox(composed(self), atomAt(env, self, atomIndex_));
  return Rectangle::make(cx, b.left, b.top, b.right - b.left, b.bottom - b.top);
}

int32_t TextLine_getAtomBidiLevel(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  return atomAt(env, self, atomIndex_).bidiLevel;
}

String* TextLine_getAtomTextRotation(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  atomAt(env, self, atomIndex_);
  const auto& r = composed(self).rotations;
  int32_t code = size_t(atomIndex_) < r.size() ? r[size_t(atomIndex_)] : 0;
  const char* name = codes::kElementRotation.nameOf(code);
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}

int32_t TextLine_getAtomTextBlockBeginIndex(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  return atomAt(env, self, atomIndex_).begin;
}
int32_t TextLine_getAtomTextBlockEndIndex(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  return atomAt(env, self, atomIndex_).end;
}
double TextLine_getAtomCenter(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  // Along the line: an atom of a sideways group stands where the group's baseline crosses the line.
  const te::LineAtom& a = atomAt(env, self, atomIndex_);
  return pixels(offsetByRotation(a.groupX, a.groupY, a.groupRotation, a.center, 0).x);
}
bool TextLine_getAtomWordBoundaryOnLeft(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  return atomAt(env, self, atomIndex_).wordBoundaryOnLeft;
}

// The graphic of the GraphicElement that the atom stands for, or null.
DisplayObject TextLine_getAtomGraphic(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  const te::LineAtom& a = atomAt(env, self, atomIndex_);
  TextBlock block = self._textBlock();
  ContentElement e = block.raw() ? block._content() : ContentElement(nullptr);
  while (e && kindOf(env, e.raw()) == ElementKind::Group) {
    GroupElement g(e.raw());
    int32_t base = beginIndexInBlock(env, g);
    if (a.begin - base < 0 || a.begin - base >= rawTextLengthOf(env, g)) return nullptr;
    e = g.getElementAtCharIndex(a.begin - base);
  }
  if (!e || kindOf(env, e.raw()) != ElementKind::Graphic) return nullptr;
  return GraphicElement(e.raw())._graphic();
}

double TextLine_getBaselinePosition(TextLine self, String* baseline_, MethodEnv* env) {
  if (!baseline_) throwError(env, ErrorId::NullParameter, "baseline");
  int32_t code = codes::kDominantBaseline.codeOf(baseline_);
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, "baseline");
  return -pixels(composed(self).baselines[code]);
}

String* TextLine_dump(TextLine self, MethodEnv* env) {
  if (!isValid(self)) return nullptr;
  std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n";
  out += abc_apilib::lines::dumpLine(env, self, 0);
  return env->core()->newStringFromCString(out.c_str());
}

// public function getMirrorRegion(mirror:EventDispatcher):TextLineMirrorRegion {
//   var regions:Vector.<TextLineMirrorRegion> = mirrorRegions;
//   for (var i:int = 0; regions && i < regions.length; i++) if (regions[i].mirror == mirror) return regions[i];
//   return null;
// }
TextLineMirrorRegion TextLine_getMirrorRegion(TextLine self, EventDispatcher mirror_, MethodEnv*) {
  ScriptObject* regions = self.mirrorRegions();
  for (uint32_t i = 0; i < countOf(regions); ++i) {
    ScriptValue v = static_cast<VectorBaseObject*>(regions)->valueAt(i);
    if (!isObjectValue(v) || isNullValue(v)) continue;
    TextLineMirrorRegion r(valueObject(v));
    if (r.mirror().raw() == mirror_.raw()) return r;
  }
  return TextLineMirrorRegion(nullptr);
}

void TextLine_flushAtomData(TextLine, MethodEnv*) {}

namespace {
[[noreturn]] void refused(MethodEnv* env) { topOf(env)->throwPlayerError(ErrorId::TextLineMemberRefused); }
}  // namespace

void TextLine_set_focusRect(TextLine, ScriptValue, MethodEnv* env) { refused(env); }
void TextLine_set_tabChildren(TextLine, bool, MethodEnv* env) { refused(env); }
void TextLine_set_tabEnabled(TextLine, bool, MethodEnv* env) { refused(env); }
void TextLine_set_tabIndex(TextLine, int32_t, MethodEnv* env) { refused(env); }
void TextLine_set_contextMenu(TextLine, NativeMenu, MethodEnv* env) { refused(env); }

// ---- TextLineMirrorRegion ------------------------------------------------------------------------------------

void TextLineMirrorRegion_ctor(TextLineMirrorRegion, MethodEnv*) {}
TextLine TextLineMirrorRegion_get_textLine(TextLineMirrorRegion self, MethodEnv*) { return self._textLine(); }
TextLineMirrorRegion TextLineMirrorRegion_get_nextRegion(TextLineMirrorRegion self, MethodEnv*) {
  return self._nextRegion();
}
TextLineMirrorRegion TextLineMirrorRegion_get_previousRegion(TextLineMirrorRegion self, MethodEnv*) {
  return self._previousRegion();
}
EventDispatcher TextLineMirrorRegion_get_mirror(TextLineMirrorRegion self, MethodEnv*) {
  return self._mirror();
}
ContentElement TextLineMirrorRegion_get_element(TextLineMirrorRegion self, MethodEnv* env) {
  TextLine line = self._textLine();
  if (!line.raw() || !isValid(line)) topOf(env)->throwPlayerError(ErrorId::TextLineInvalid);
  return self._element();
}
Rectangle TextLineMirrorRegion_get_bounds(TextLineMirrorRegion self, MethodEnv*) { return self._bounds(); }

}  // namespace qz::abc_apilib

namespace qz::textengine::api {

void TextLineObject::buildMirrorRegions(MethodEnv* env, ScriptObject* content, int32_t textBegin,
                                        int32_t textContentEnd, TextLineObject* previousLine) {
  using namespace abc_apilib;
  TextLine line(this);
  RegionBuilder r{env, line, TextLine(previousLine), textBegin, textContentEnd, {}};
  walkRegions(r, ContentElement(content));
  line._mirrorRegions(r.regions);
}

namespace {
using abc_apilib::as::TextLineMirrorRegion;

bool typeIs(String* type, const char* name) { return type && type->equalsCString(name); }

// The regions of a line, in order; the vector may hold nulls a script stored.
template <class Visit>
void eachRegion(ScriptObject* regions, Visit visit) {
  for (uint32_t i = 0, n = abc_apilib::content::countOf(regions); i < n; ++i) {
    ScriptValue e = static_cast<VectorBaseObject*>(regions)->valueAt(i);
    if (isObjectValue(e) && !isNullValue(e)) visit(TextLineMirrorRegion(valueObject(e)));
  }
}

bool regionContains(TextLineMirrorRegion region, double x, double y) {
  ScriptObject* b = region._bounds();
  if (!b) return false;
  using namespace abc_apilib::Rectangle_;
  double left = get_x(b), top = get_y(b);
  return left <= x && x < left + get_width(b) && top <= y && y < top + get_height(b);
}
}  // namespace

bool TextLineObject::hasListener(String* type, bool checkAccess) {
  ScriptObject* regions = abc_apilib::as::TextLine(this)._mirrorRegions();
  if (regions && type) {
    // Mouse moves and roll-outs keep the regions' inside flags current.
    if (typeIs(type, "mouseMove") || typeIs(type, "rollOut")) return true;
    bool heard = false;
    eachRegion(regions, [&](TextLineMirrorRegion r) {
      if (!heard && r._mirror().raw() && r._mirror()->hasListener(type)) heard = true;
    });
    if (heard) return true;
  }
  return qz::DisplayObject::hasListener(type, checkAccess);
}

namespace {
// The display object inside `line` (its inline graphics and what they hold) that `target` is, or null.
qz::DisplayObject* insideLine(TextLineObject* line, ScriptObject* target) {
  auto* object = dynamic_cast<qz::DisplayObject*>(target);
  if (!object || object == line) return nullptr;
  for (events::EventDispatcherObject* p = object->propagationParent(); p; p = p->propagationParent())
    if (p == line) return object;
  return nullptr;
}

// The point (x, y) of `from` in the line's own pixels, through the stage's twips.
void pointInLine(TextLineObject* line, qz::DisplayObject* from, double* x, double* y) {
  DisplayNode* node = from->node();
  if (!node) return;
  double e[6];
  FixedMatrix::toDoubles(e, drawnConcatenatedMatrix(node));
  const double tx = *x * 20, ty = *y * 20;
  double lx = 0, ly = 0;
  if (!line->stageToLocal(e[0] * tx + e[2] * ty + e[4], e[1] * tx + e[3] * ty + e[5], &lx, &ly)) return;
  *x = lx / 20, *y = ly / 20;
}
}  // namespace

void TextLineObject::invokeListeners(events::EventObject* event, bool checkAccess) {
  qz::DisplayObject::invokeListeners(event, checkAccess);
  abc_apilib::as::TextLine line(this);
  ScriptObject* regions = line._mirrorRegions();
  if (event->stopped() || !regions || !abc_apilib::lines::isValid(line)) return;
  // Aimed at the line, or bubbling up from an inline graphic: a graphic that takes the mouse is the target of what
  // happens over it, and its region's mirror hears it as the line's other regions' mirrors hear theirs.
  qz::DisplayObject* inner = event->target() == this || event->eventPhase != events::kBubblingPhase
                             ? nullptr
                             : insideLine(this, event->target());
  if (event->target() != this && !inner) return;
  String* type = event->type();
  // Collected first: the listeners may set the line up again, which drops its regions.
  GcPointerList notify(gc(), 0), entered(gc(), 0), left(gc(), 0);
  auto* mouse = isEventOfClass(event, events::EventClassId::MouseEvent) ? static_cast<events::MouseEventObject*>(event)
                                                                         : nullptr;
  double x = mouse ? mouse->localX : 0, y = mouse ? mouse->localY : 0;
  if (mouse && inner) pointInLine(this, inner, &x, &y);
  if (!mouse) {
    eachRegion(regions, [&](TextLineMirrorRegion r) { notify.add(r.raw()); });
  } else if (!typeIs(type, "mouseOver") && !typeIs(type, "mouseOut") && !typeIs(type, "rollOver")) {
    const bool move = typeIs(type, "mouseMove"), rollOut = typeIs(type, "rollOut") && !inner;
    eachRegion(regions, [&](TextLineMirrorRegion r) {
      const bool under = regionContains(r, x, y);
      if (move) {
        if (under) notify.add(r.raw());
        if (under && !r._mouseInside()) {
          r._mouseInside(true);
          entered.add(r.raw());
        } else if (!under && r._mouseInside()) {
          r._mouseInside(false);
          left.add(r.raw());
        }
      } else if (rollOut) {
        if (r._mouseInside()) {
          r._mouseInside(false);
          left.add(r.raw());
        }
      } else if (under) {
        notify.add(r.raw());
      }
    });
  }
  for (uint32_t i = 0; i < notify.length(); ++i) {
    events::EventDispatcherObject* mirror = TextLineMirrorRegion(static_cast<ScriptObject*>(notify.at(i)))._mirror();
    if (mirror && mirror->hasListener(type)) mirror->invokeListeners(event, false);
    if (event->stopImmediatePropagation) break;
  }
  if (!mouse) return;
  // The made-up events stand at the point in the line and carry the player's pointer state: its button, and no
  // modifier key held, as the platform answers for every mouse event.
  const bool buttonDown = events::EventHost::of(core())->mouseButtonDown(this);
  auto crossing = [&](GcPointerList& list, const char* name) {
    String* crossingType = core()->internLatin1Chars(name);
    for (uint32_t i = 0; i < list.length(); ++i) {
      events::EventDispatcherObject* mirror = TextLineMirrorRegion(static_cast<ScriptObject*>(list.at(i)))._mirror();
      if (!mirror || !mirror->hasListener(crossingType)) continue;
      const ScriptValue args[] = {stringToValue(crossingType),
                                  kFalseValue,
                                  kFalseValue,
                                  doubleToValue(core(), x),
                                  doubleToValue(core(), y),
                                  objectToValue(this),
                                  kFalseValue,
                                  kFalseValue,
                                  kFalseValue,
                                  booleanToValue(buttonDown),
                                  intToValue(0)};
      events::EventObject* made = constructEventArgs(events::EventClassId::MouseEvent, args, 11);
      if (!made) return;
      made->setTarget(this);
      made->eventPhase = events::kAtTarget;
      mirror->invokeListeners(made, false);
    }
  };
  crossing(left, "mouseOut");
  crossing(entered, "mouseOver");
}

}  // namespace qz::textengine::api
#endif
