// The compiled bodies of TextBlock (text_engine_content.as), each under the ActionScript or the native behaviour it
// stands for, and the block's native operations: the paragraph a block prepares from its element tree, the line
// creation, and the doubly linked list of lines with its validity bookkeeping. The lines' own bodies are in
// TextLineBodies.cpp.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "apilib/ContentElement.h"
#include "apilib/EastAsianJustifier.h"
#include "apilib/ElementFormat.h"
#include "apilib/FontDescription.h"
#include "apilib/GraphicElement.h"
#include "apilib/GroupElement.h"
#include "apilib/SpaceJustifier.h"
#include "apilib/TabStop.h"
#include "apilib/TextBlock.h"
#include "apilib/TextElement.h"
#include "apilib/TextJustifier.h"
#include "apilib/TextLine.h"
#include "apilib/TextLineMirrorRegion.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/swf/SwfContent.h"
#include "display/text/engine/ContentTree.h"
#include "display/text/engine/EngineCodes.h"
#include "display/text/engine/FontResolution.h"
#include "display/text/engine/LineDump.h"
#include "display/text/engine/LineShared.h"
#include "display/text/engine/TabStopQuery.h"
#include "display/text/engine/TextBlockObject.h"
#include "display/text/engine/TextLineObject.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/LineProgram.h"
#include "text/engine/Paragraph.h"
#include "text/engine/unicode/Locale.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineContext.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::textengine::api {

// The soft hyphens of the paragraph's text, offered to the composer one overflowing word at a time: each candidate
// is the word made again from the raw text with the soft hyphen replaced by a hyphen-minus, in the formats of its
// elements, analysed and shaped as the paragraph was. The iterator is the word's point list itself.
class SoftHyphenIterator {
 public:
  static constexpr uint16_t kSoftHyphen = 0xAD;

  SoftHyphenIterator() = default;
  SoftHyphenIterator(const SoftHyphenIterator&) = delete;
  SoftHyphenIterator& operator=(const SoftHyphenIterator&) = delete;

  /// What the composer is handed for one line of `paragraph`, shaped with `shaping` as the paragraph was.
  Hyphenator* forLine(const PreparedParagraph* paragraph, uint32_t shaping, bool vertical) {
    paragraph_ = paragraph;
    shaping_ = shaping;
    vertical_ = vertical;
    return &hyphenator_;
  }

 private:
  // The composer's entries.
  static HyphenationPoints* first(Hyphenator* h, uint32_t*, int32_t start, int32_t end) {
    auto* self = static_cast<SoftHyphenIterator*>(h->context);
    if (start + 1 >= end - 1 || end > int32_t(self->paragraph_->rawText.size())) return nullptr;
    for (const auto& [groupBegin, groupEnd] : self->paragraph_->groups)
      if (groupBegin < end && start < groupEnd) return nullptr;
    self->start_ = start;
    self->end_ = end;
    self->current_ = -1;
    return &self->points_.ops;
  }
  static void finish(Hyphenator*, uint32_t*, HyphenationPoints*) {}
  static SoftHyphenIterator* of(HyphenationPoints* points) { return reinterpret_cast<Points*>(points)->owner; }
  static int32_t valid(HyphenationPoints* points, uint32_t*) { return of(points)->after() >= 0 ? 1 : 0; }
  static void next(HyphenationPoints* points, uint32_t*) { of(points)->current_ = of(points)->after(); }
  static GlyphRun* makeCandidate(HyphenationPoints* points, uint32_t* errorOut, int32_t* firstOut, int32_t* endOut) {
    return of(points)->candidate(errorOut, firstOut, endOut);
  }
  static void destroyCandidate(HyphenationPoints*, uint32_t*, GlyphRun* run) { GlyphRun::destroy(run); }

  int32_t find(int32_t from, int32_t limit) const {
    const auto& text = paragraph_->rawText;
    for (int32_t i = std::max(from, 0); i <= limit && size_t(i) < text.size(); ++i)
      if (text[size_t(i)] == kSoftHyphen) return i;
    return -1;
  }
  // The first soft hyphen lies after the word's first unit and before its last; the next at least two on.
  int32_t after() const { return current_ < 0 ? find(start_ + 1, end_ - 2) : find(current_ + 2, end_ - 2); }

  // Appends raw [from, to) span by span, each in its element's format.
  void appendRaw(GlyphRun* run, int32_t from, int32_t to) const {
    const PreparedParagraph& par = *paragraph_;
    for (const auto& span : par.spans) {
      int32_t a = std::max(from, span.begin), b = std::min(to, span.end);
      if (a >= b) continue;
      int32_t at = run->count;
      GlyphRun::appendText(run, par.rawText.data(), a, b, decodeUtf16, a);
      int32_t last = applyItemFormat(run, at, run->count, span.format);
      for (int32_t i = at; i < last; ++i) setJunctionFormat(run, i, span.junction);
    }
  }

  GlyphRun* candidate(uint32_t* errorOut, int32_t* firstOut, int32_t* endOut) const {
    const PreparedParagraph& par = *paragraph_;
    uint32_t error = 0;
    GlyphRun* run = GlyphRun::create(blockAllocator(), &error, par.run->baseLevel);
    if (run == nullptr) {
      *errorOut = error ? error : 1;
      return nullptr;
    }
    appendRaw(run, start_, current_);
    // The hyphen-minus stands at the soft hyphen's index, in its element's format, without ligatures or kerning.
    const uint16_t hyphen = '-';
    int32_t at = run->count;
    GlyphRun::appendText(run, &hyphen, 0, 1, decodeUtf16, current_);
    for (const auto& span : par.spans) {
      if (current_ < span.begin || current_ >= span.end) continue;
      applyItemFormat(run, at, run->count, span.format);
      JunctionFormat j = span.junction;
      j.ligatureLevel = 0;
      j.kerning = 0;
      setJunctionFormat(run, at, j);
      break;
    }
    appendRaw(run, current_ + 1, end_);
    analyseParagraph(run, par.policy);
    prepareLayout(run, vertical_);
    shapeWholeParagraph(run, shaping_);
    if (run->error != 0) {
      *errorOut = run->error;
      GlyphRun::destroy(run);
      return nullptr;
    }
    *firstOut = 0;
    *endOut = run->count;
    return run;
  }

  Hyphenator hyphenator_{first, finish, this};
  // The word's point list, as the composer sees it; `ops` first, so that the composer's pointer is the record's.
  struct Points {
    HyphenationPoints ops;
    SoftHyphenIterator* owner;
  };
  Points points_{{valid, next, makeCandidate, destroyCandidate}, this};
  const PreparedParagraph* paragraph_ = nullptr;
  uint32_t shaping_ = 0;
  bool vertical_ = false;
  int32_t start_ = 0, end_ = 0;  ///< The word's raw text range.
  int32_t current_ = -1;         ///< The soft hyphen of the candidate; -1 before the first.
};

PreparedParagraph::~PreparedParagraph() { GlyphRun::destroy(run); }

TextBlockObject::TextBlockObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
TextBlockObject::~TextBlockObject() {
  paragraph.reset();
  releaseLinePolicy(rules_);
}

// NOTE: not the context's own allocator: a block or a line may be collected after the engine context went (a
// player's globals go before its last objects), and a finaliser must not make a context anew. Nor the page heap's
// fixed blocks: their frees are deferred and sorted inside the entry scopes every line creation runs in, which cost
// a tenth of the creation. The structures hold no script values, so the collector need not see them.
EngineAllocator* blockAllocator() {
  static EngineAllocator allocator{
      [](EngineAllocator*, size_t size) { return std::malloc(size); },
      [](EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); },
      [](EngineAllocator*, void* block) { std::free(block); },
      [](EngineAllocator*, int32_t index) { return engineSwitchValue(index); },
      nullptr};
  return &allocator;
}

}  // namespace qz::textengine::api

namespace qz::abc_apilib {

namespace lines {

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }
void invalidArgument(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }
void indexOutOfBounds(MethodEnv* env) { throwError(env, ErrorId::IndexOutOfBounds); }

void raiseRunError(MethodEnv* env, uint32_t error) {
  if ((error & 0xFF) == 0) return;
  reportEngineStatus(EngineStatus(error), PlayerVmCore::of(env->core()));
  throwError(env, ErrorId::TextLayoutFailed);
}

String* validityName(MethodEnv* env, const char* name) { return env->core()->internLatin1Chars(name); }
bool validityIs(as::TextLine line, const char* name) {
  String* v = line._validity();
  return v && v->equalsCString(name);
}

void setValidity(MethodEnv* env, as::TextLine line, const char* name, MarkBlock mark) {
  line._validity(validityName(env, name));
  if (std::string_view(name) == "static") {
    line._textBlock(as::TextBlock(nullptr));
    return;
  }
  if (as::TextBlock block = line._textBlock(); block.raw() && mark == MarkBlock::Yes)
    nativeOf(block)->markFirstInvalidLineStale();
}

}  // namespace lines

using namespace as;
using namespace content;
using namespace lines;

namespace {

namespace codes = textengine::api;
namespace te = textengine;
using te::api::CreationState;
using te::api::Invalidation;

// The process's settings when they ask for glyphs of fallback fonts to be marked, else null.
const PlayerGlobals* fallbackMarking(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  const PlayerGlobals* globals = player ? player->globals() : nullptr;
  return globals && globals->config.fteShowFontFallbackEnable ? globals : nullptr;
}
using te::api::Quiet;

[[noreturn]] void layoutFailed(MethodEnv* env) { throwError(env, ErrorId::TextLayoutFailed); }

// Shaping with hinted device advances at each size.
constexpr uint32_t kNonLinearScaling = 0x24000;

std::string utf8Of(const String* s) {
  if (!s) return std::string();
  Utf8StringCopy text(const_cast<String*>(s));
  return std::string(text.c_str(), size_t(text.length()));
}

std::vector<uint16_t> utf16UnitsOf(const String* s) {
  std::vector<uint16_t> out;
  if (s)
    for (int32_t i = 0; i < s->length(); ++i) out.push_back(uint16_t(s->charCodeAt(i)));
  return out;
}

int32_t rawTextLengthOfLine(TextLine line) { return line.raw() ? nativeOf(line)->rawTextLength : 0; }

// ---- paragraph preparation ---------------------------------------------------------------------------------

struct Preparation {
  MethodEnv* env;
  TextBlock block;
  te::api::TextBlockObject* native;
  te::GlyphRun* run;
  std::vector<te::api::PreparedParagraph::FormatSpan>* spans;
  std::vector<std::pair<int32_t, int32_t>>* groups;
  ContentElement previousLeaf{nullptr};
};

te::JunctionFormat junctionOf(ElementFormat f) {
  te::JunctionFormat j;
  j.breakOpportunity = uint8_t(f._breakOpportunity());
  j.ligatureLevel = uint8_t(f._ligatureLevel());
  j.kerning = uint8_t(f._kerning());
  return j;
}

const SwfContent* movieOf(MethodEnv* env) { return dynamic_cast<SwfContent*>(topOf(env)->currentMovie()); }

const EngineFont* fontOf(MethodEnv* env, FontDescription fd) {
  bool embedded = fd && fd._fontLookup() == 1;
  return codes::resolveFont(fd ? fd._fontName() : nullptr, fd && fd._fontWeight() == 1, fd && fd._fontPosture() == 1,
                            embedded ? movieOf(env) : nullptr,
                            embedded ? codes::FontLookupKind::EmbeddedCff : codes::FontLookupKind::Device);
}

te::ItemFormat itemFormatOf(MethodEnv* env, ElementFormat f) {
  FontDescription fd = f._fontDescription();
  te::ItemFormat out;
  double size = f._fontSize() == 0 ? 12 : f._fontSize();
  out.font = const_cast<EngineFont*>(fontOf(env, fd));
  out.pointSize = uint32_t(std::max(0, rnd(size * kUnit)));
  double alpha = std::clamp(f._alpha(), 0.0, 1.0);
  out.colour = uint32_t(int32_t(alpha * 255)) << 24 | (f._color() & 0xFFFFFF);
  if (fd) {
    out.bold = uint8_t(fd._fontWeight());
    out.italic = uint8_t(fd._fontPosture());
    out.cffHinting = uint8_t(fd._cffHinting());
    out.renderingMode = uint8_t(fd._renderingMode());
  }
  std::string locale = utf8Of(f._locale());
  out.locale = te::findLocale(locale.data(), int32_t(locale.size()));
  out.digitCase = uint8_t(f._digitCase());
  out.digitWidth = uint8_t(f._digitWidth());
  out.textRotation = uint8_t(f._textRotation());
  out.typographicCase = uint8_t(f._typographicCase());
  out.trackingLeft = rnd(f._trackingLeft() / size * kUnit);
  out.trackingRight = rnd(f._trackingRight() / size * kUnit);
  out.baselineShift = -rnd(f._baselineShift() * kUnit);
  out.dominantBaseline = uint8_t(f._dominantBaseline());
  out.alignmentBaseline = uint8_t(f._alignmentBaseline() == 6 ? f._dominantBaseline() : f._alignmentBaseline());
  return out;
}

bool contains(ContentElement group, ContentElement e) {
  for (ContentElement a = e; a; a = a._groupElement())
    if (a.raw() == group.raw()) return true;
  return false;
}

// The junction values of the item between the previous leaf and `element`: those of the nearest group holding both
// when it has a format, else the previous leaf's.
te::JunctionFormat boundaryJunction(ContentElement previous, ContentElement element) {
  for (GroupElement g = previous._groupElement(); g; g = g._groupElement()) {
    if (!contains(g, element)) continue;
    if (ElementFormat f = g._elementFormat()) return junctionOf(f);
    break;
  }
  return junctionOf(previous._elementFormat());
}

// Writes the element's format into the items [first, end); the new end.
int32_t applyElementFormat(Preparation& p, int32_t first, int32_t end, ContentElement element) {
  ElementFormat f = element._elementFormat();
  te::ItemFormat format = itemFormatOf(p.env, f);
  noteFontOwner(&p.native->fontOwners, format.font);
  end = te::applyItemFormat(p.run, first, end, format);
  te::JunctionFormat own = junctionOf(f);
  if (kindOf(p.env, element.raw()) == ElementKind::Text) {
    int32_t begin = beginIndexInBlock(p.env, element);
    p.spans->push_back({begin, begin + rawTextLengthOf(p.env, element), format, own});
  }
  if (first < end) {
    if (p.previousLeaf) {
      for (int32_t i = first + 1; i < end; ++i) te::setJunctionFormat(p.run, i, own);
      te::setJunctionFormat(p.run, first, boundaryJunction(p.previousLeaf, element));
    } else {
      for (int32_t i = first; i < end; ++i) te::setJunctionFormat(p.run, i, own);
    }
  }
  p.previousLeaf = element;
  return end;
}

[[noreturn]] void nullFormat(MethodEnv* env) { topOf(env)->throwPlayerError(ErrorId::NullElementFormat); }

void addGraphicRun(Preparation& p, GraphicElement element) {
  // A graphic element without a display object adds nothing, unless the caller's content expects its box.
  if (!element._graphic().raw() && !(p.native->behaviourFlags & te::api::TextBlockObject::kBehaviourEmptyGraphics)) return;
  if (!element._elementFormat()) nullFormat(p.env);
  const uint16_t mark = uint16_t(ContentElement::GRAPHIC_ELEMENT);
  int32_t first = p.run->count;
  te::GlyphRun::appendText(p.run, &mark, 0, 1, te::decodeUtf16, beginIndexInBlock(p.env, element));
  if (p.run->count != first + 1) return;
  // NOTE: the element is named, not held: the paragraph is read only while the tree that holds it is the block's.
  te::setInlineObject(p.run, first, rnd(element._elementWidth() * kUnit), rnd(element._elementHeight() * kUnit),
                      element.raw());
  applyElementFormat(p, first, first + 1, element);
  // The element's own turn, not its format's: the box takes as much of the line as it is tall when sideways.
  te::setItemRotation(p.run, first, element._textRotation());
}

// An element turned by its textRotation becomes one rotated group of the items it added, as tall as its baseline
// table and the inline objects in it, each standing on its own baseline, make it.
void rotateElementRange(Preparation& p, ContentElement element, int32_t first) {
  const int32_t rotation = element._textRotation();
  const int32_t end = p.run->count;
  if (rotation == 0 || end <= first) return;
  int32_t extents[te::kBaselineSlots];
  p.native->baselineTable(p.env, p.run, first, end, false, extents);
  for (int32_t i = first; i < end; ++i) {
    if (te::GlyphRun::kind(p.run, i) != te::GlyphBits::kKindGraphic) continue;
    int32_t box[4];  // left, right, top, bottom
    te::GlyphRun::graphicBox(p.run, i, box);
    // A sideways object stands as tall as it is wide.
    const bool sideways = ((p.run->entries[i].flags >> 14) & 1) != 0;
    const int32_t height = sideways ? box[1] - box[0] : box[2] - box[3];
    const te::GlyphExtras& x = *p.run->entries[i].extras;
    const int32_t base = extents[std::min<int32_t>(x.alignmentBaseline, te::kDescent)] + x.baselineShift;
    int32_t bottom = base;
    if (x.dominantBaseline == te::kIdeographicCenter) bottom = base - height / 2;
    else if (x.dominantBaseline == te::kIdeographicTop) bottom = base - height;
    extents[te::kTopReference] = std::max(extents[te::kTopReference], bottom + height);
    extents[te::kBottomReference] = std::min(extents[te::kBottomReference], bottom);
  }
  te::markRotatedGroup(p.run, first, end, rotation, extents);
  raiseRunError(p.env, p.run->error);
  const int32_t begin = beginIndexInBlock(p.env, element);
  p.groups->push_back({begin, begin + rawTextLengthOf(p.env, element)});
}

void addElementRuns(Preparation& p, ContentElement element) {
  if (element._eventMirror().raw()) p.native->hasEventMirror = true;
  switch (kindOf(p.env, element.raw())) {
    case ElementKind::Text: {
      String* t = TextElement(element.raw())._text();
      if (!t || t->length() == 0) return;
      if (!element._elementFormat()) nullFormat(p.env);
      std::vector<uint16_t> units = utf16UnitsOf(t);
      int32_t first = p.run->count;
      te::GlyphRun::appendText(p.run, units.data(), 0, int32_t(units.size()), te::decodeUtf16,
                               beginIndexInBlock(p.env, element));
      if ((p.run->error & 0xFF) == uint32_t(te::GlyphRunError::MalformedText))
        topOf(p.env)->throwPlayerError(ErrorId::UnpairedSurrogate);
      raiseRunError(p.env, p.run->error);
      if (p.run->count - first < int32_t(units.size())) p.native->surrogates = true;
      if (!p.native->hyphenator &&
          std::find(units.begin(), units.end(), te::api::SoftHyphenIterator::kSoftHyphen) != units.end())
        p.native->hyphenator = std::make_unique<te::api::SoftHyphenIterator>();
      applyElementFormat(p, first, p.run->count, element);
      raiseRunError(p.env, p.run->error);
      rotateElementRange(p, element, first);
      return;
    }
    case ElementKind::Group: {
      int32_t first = p.run->count;
      ScriptObject* v = GroupElement(element.raw())._elements();
      for (uint32_t i = 0; i < countOf(v); ++i)
        if (ContentElement c = entryOf(v, i)) addElementRuns(p, c);
      rotateElementRange(p, element, first);
      return;
    }
    case ElementKind::Graphic:
      addGraphicRun(p, GraphicElement(element.raw()));
      return;
    case ElementKind::Other:
      break;
  }
  throwError(p.env, ErrorId::ParameterWrongType);
}

te::LinePolicy* policyOf(MethodEnv* env, TextBlock block, EngineAllocator* allocator) {
  TextJustifier j = block._textJustifier();
  std::string text = utf8Of(j._locale());
  std::string* locale = &text;
  uint32_t error = 0;
  te::LinePolicy* policy = nullptr;
  if (j.raw()->traits() == apiBaseClass(env, kClass_EastAsianJustifier)->instanceTraits()) {
    te::EastAsianJustifierSettings s;
    s.locale = locale->c_str();
    s.style = te::EastAsianStyle(EastAsianJustifier(j.raw())._justificationStyle());
    policy = te::makeEastAsianLinePolicy(allocator, &error, j._lineJustification(), s);
  } else {
    SpaceJustifier sj(j.raw());
    te::SpaceJustifierSettings s;
    s.hasSpacing = true;
    s.minimumSpacing = sj._minimumSpacing();
    s.optimumSpacing = sj._optimumSpacing();
    s.maximumSpacing = sj._maximumSpacing();
    s.letterSpacing = sj._letterSpacing();
    s.locale = locale->c_str();
    policy = te::makeSpaceLinePolicy(allocator, &error, j._lineJustification(), s);
  }
  if (!policy) raiseRunError(env, error ? error : 1);
  return policy;
}

FontEngineContext* engineContext(MethodEnv* env) {
  FontEngineContext* context = fontEngineContext(PlayerVmCore::of(env->core()));
  if (!context) layoutFailed(env);
  return context;
}

void ensurePrepared(MethodEnv* env, TextBlock block) {
  te::api::TextBlockObject* native = nativeOf(block);
  if (native->creationState != CreationState::Nothing && native->paragraph) return;
  native->creationState = CreationState::Nothing;
  native->prepareParagraph(env);
  native->creationState = CreationState::Prepared;
}

void ensureShaped(MethodEnv* env, TextBlock block) {
  ensurePrepared(env, block);
  te::api::TextBlockObject* native = nativeOf(block);
  if (native->creationState == CreationState::Shaped) return;
  te::GlyphRun* run = native->paragraph->run;
  {
    EngineLockScope engine;
    te::prepareLayout(run, block._lineRotation() == 3);
    te::shapeWholeParagraph(run, native->useNonLinearScaling(env) ? kNonLinearScaling : 0);
  }
  raiseRunError(env, run->error);
  native->creationState = CreationState::Shaped;
}

// ---- composer callbacks ------------------------------------------------------------------------------------

struct TabStops {
  te::TabStopProvider provider{next, wrapAtEnd, this};
  std::vector<codes::TabStopSpec> stops;
  std::vector<std::vector<uint16_t>> tokens;
  double lineOffset = 0;
  static int32_t next(te::TabStopProvider* provider, int32_t position, te::TabStopInfo* out) {
    auto* self = static_cast<TabStops*>(provider->context);
    codes::TabStopAnswer a = codes::nextTabStop(self->stops, self->lineOffset, position);
    out->position = a.distance;
    out->alignment = a.kind;
    out->token = nullptr;
    out->tokenLength = 0;
    for (size_t i = 0; i < self->stops.size(); ++i) {
      if (a.token && self->stops[i].token == a.token) {
        out->token = self->tokens[i].data();
        out->tokenLength = int32_t(self->tokens[i].size());
        break;
      }
    }
    return 1;
  }
  const te::api::TextBlockObject* block = nullptr;
  static int32_t wrapAtEnd(te::TabStopProvider* provider, int32_t) {
    return static_cast<TabStops*>(provider->context)->block->behaviourBit() ? 1 : 0;
  }
};

struct TokenMatcher {
  te::DecimalTokenMatcher matcher{matches, this};
  const te::api::TextBlockObject* block = nullptr;
  static int32_t matches(te::DecimalTokenMatcher* m, int32_t index, const uint16_t* token, int32_t length) {
    return static_cast<TokenMatcher*>(m->context)->block->tokenMatchesAt(index, token, length) ? 1 : 0;
  }
};

void loadTabStops(TextBlock block, double lineOffset, TabStops* out) {
  out->block = nativeOf(block);
  out->lineOffset = lineOffset;
  ScriptObject* v = block._tabStops();
  for (uint32_t i = 0; i < countOf(v); ++i) {
    ScriptValue e = static_cast<VectorBaseObject*>(v)->valueAt(i);
    if (!isObjectValue(e) || isNullValue(e)) continue;
    TabStop stop(valueObject(e));
    out->stops.push_back({stop._alignment(), stop._position(), stop._decimalAlignmentToken()});
    out->tokens.push_back(utf16UnitsOf(stop._decimalAlignmentToken()));
  }
}


int32_t composerWidth(double width) {
  if (!(width == width)) return te::kUnlimitedWidth;
  return std::max(0, rnd(width * kUnit));
}

// Whether the junction at the end of a line is a break opportunity; else the composer broke where none was.
bool endsOnBreak(te::GlyphRun* run, int32_t nextStart) {
  if (nextStart >= run->count) return true;
  uint32_t b = te::breakOpportunity(run, nextStart);
  return b == 2 || b == 3;
}

// Composes [begin, end) of the block's paragraph at `width` with the block's tab stops, token matcher and soft
// hyphens; may splice hyphenated words into the run. The new paragraph end.
int32_t composeLine(TextBlock block, int32_t begin, int32_t end, double width, bool fitSomething, double lineOffset,
                    uint32_t shaping, te::LineBreakResult* result) {
  te::api::PreparedParagraph* paragraph = nativeOf(block)->paragraph.get();
  TabStops tabs;
  loadTabStops(block, lineOffset, &tabs);
  TokenMatcher matcher;
  matcher.block = nativeOf(block);
  te::api::SoftHyphenIterator* softHyphens = nativeOf(block)->hyphenator.get();
  EngineLockScope engine;
  return te::fillLine(paragraph->run, begin, end, composerWidth(width), fitSomething ? 1 : 0, 0, paragraph->policy,
                      &tabs.provider, &matcher.matcher, softHyphens ? softHyphens->forLine(paragraph, shaping, block._lineRotation() == 3) : nullptr, result);
}

// Composing a line again takes back the hyphens the lines after it spliced into the paragraph. When the last line
// made lies before `previousLine`, the valid lines between them are composed again from the first one that had
// spliced on, so that the paragraph's items agree with the lines up to `previousLine` again. A last line that another
// block has made again since is that block's, and so are the lines after it: nothing is composed then.
void recomposeSkippedLines(MethodEnv* env, TextBlock block, TextLine previousLine, uint32_t shaping, int32_t* end) {
  TextLine last(nativeOf(block)->lastCreatedLine());
  if (!last.raw() || last._textBlock().raw() != block.raw() ||
      nativeOf(last)->textBlockBeginIndex >= nativeOf(previousLine)->textBlockBeginIndex)
    return;
  te::GlyphRun* run = nativeOf(block)->paragraph->run;
  TextLine stop = previousLine._nextLine();
  bool again = false;
  for (TextLine line = last._nextLine(); line.raw() && isValid(line) && line.raw() != stop.raw();
       line = line._nextLine()) {
    te::api::TextLineObject* l = nativeOf(line);
    if (!again && !l->needsRecompose) continue;
    again = true;
    TextLine before = line._previousLine();
    te::LineBreakResult scratch;
    composeLine(block, before.raw() ? nativeOf(before)->nextStartItem : 0, *end, l->specifiedWidth, l->fitSomething,
                l->lineOffset, shaping, &scratch);
    raiseRunError(env, run->error);
    *end = run->count;
  }
}

TextLine doCreateTextLine(MethodEnv* env, TextBlock block, TextLine previousLine, double width, double lineOffset,
                          bool fitSomething, TextLine reuseLine) {
  // 1. A reused line leaves its block first.
  if (reuseLine.raw())
    if (TextBlock owner = reuseLine._textBlock(); owner.raw()) nativeOf(owner)->releaseLines(env, reuseLine, reuseLine, Quiet::Yes);
  te::api::TextBlockObject* native = nativeOf(block);
  // 3. The caller's compatibility behaviours.
  native->behaviourFlags = te::api::TextBlockObject::behaviourFlagWord(env);
  ContentElement content = block._content();
  bool vertical = block._lineRotation() == 1 || block._lineRotation() == 3;
  // 5. Empty re-creation.
  if (reuseLine.raw() && (!content || (width == 0 && !fitSomething))) {
    if (content) ensureShaped(env, block);
    int32_t baselines[te::kBaselineSlots];
    native->baselineTable(env, nullptr, 0, 0, vertical, baselines);
    setupEmptyLine(env, block, reuseLine, baselines, fitSomething);
    setValidity(env, reuseLine, "invalid", MarkBlock::No);
    if (width == 0) block._textLineCreationResult(env->core()->internLatin1Chars("insufficientWidth"));
    return TextLine(nullptr);
  }
  // 4. The paragraph, prepared and shaped.
  ensureShaped(env, block);
  te::api::PreparedParagraph* paragraph = native->paragraph.get();
  te::GlyphRun* run = paragraph->run;
  int32_t end = run->count;
  // 6. Where the line starts.
  int32_t begin = previousLine.raw() ? nativeOf(previousLine)->nextStartItem : 0;
  if (begin >= end) {
    block._textLineCreationResult(env->core()->internLatin1Chars("complete"));
    return TextLine(nullptr);
  }
  // 7. Lines skipped since the last creation.
  const uint32_t shaping = native->useNonLinearScaling(env) ? kNonLinearScaling : 0;
  if (previousLine.raw()) recomposeSkippedLines(env, block, previousLine, shaping, &end);
  // 8. Compose.
  LineSetup s;
  composeLine(block, begin, end, width, fitSomething, lineOffset, shaping, &s.result);
  raiseRunError(env, run->error);
  if (s.result.nextStart <= begin) {
    block._textLineCreationResult(env->core()->internLatin1Chars("insufficientWidth"));
    return TextLine(nullptr);
  }
  // 9-10. Baselines and the raw text range.
  native->baselineTable(env, run, begin, s.result.nextStart, vertical, s.baselines);
  te::applyBaselines(run, begin, s.result.nextStart, s.baselines);
  int32_t textBegin = te::rawIndexOf(run, begin);
  int32_t textEnd = s.result.nextStart >= run->count ? int32_t(paragraph->rawText.size())
                                                     : te::rawIndexOf(run, s.result.nextStart);
  // 11. The old line that held the new line's end.
  TextLine q(native->lineAtCharIndex(env, textEnd, Quiet::Yes));
  bool replaced = !q.raw() || q.raw() == reuseLine.raw();
  int32_t sumBeforeQ = 0;
  if (!replaced)
    for (TextLine l = block._firstLine(); l.raw() && l.raw() != q.raw(); l = l._nextLine()) sumBeforeQ += rawTextLengthOfLine(l);
  // 12. The lines over the new one's range.
  native->invalidateRange(env, textBegin, textEnd - textBegin, Invalidation::Partial);
  // 13. The line.
  TextLine line = reuseLine;
  if (line.raw()) {
    if (TextLine n = line._nextLine(); n.raw()) n._previousLine(TextLine(nullptr));
    if (TextLine pl = line._previousLine(); pl.raw()) pl._nextLine(TextLine(nullptr));
  } else {
    line = newTextLine(env);
  }
  native->setLastCreatedLine(line);
  // 14. The lines between the previous line and Q drop out.
  if (previousLine.raw())
    if (TextLine old = previousLine._nextLine(); old.raw()) old._previousLine(TextLine(nullptr));
  if (!replaced)
    if (TextLine old = q._previousLine(); old.raw()) old._nextLine(TextLine(nullptr));
  // 15. Set the line up; with the settings' switch on, glyphs of fallback fonts show in its colour.
  if (const PlayerGlobals* globals = fallbackMarking(env))
    te::markFallbackGlyphs(run, begin, s.result.nextStart, globals->config.fteShowFontFallbackColor);
  {
    EngineLockScope engine;
    s.program = te::recordLine(run, begin, s.result.visibleEnd, s.result.nextStart, nullptr);
  }
  raiseRunError(env, run->error);
  s.previous = previousLine;
  s.next = replaced ? TextLine(nullptr) : q;
  s.beginItem = begin;
  s.textBegin = textBegin;
  s.textEnd = textEnd;
  s.width = width;
  s.lineOffset = lineOffset;
  s.fitSomething = fitSomething;
  s.glyphPaths = (native->behaviourFlags & te::api::TextBlockObject::kBehaviourBitmapGlyphs) == 0;
  setupLine(env, block, line, s, reuseLine.raw() != nullptr);
  // 16. The ends of the list and the lengths after the line.
  if (!previousLine.raw()) block._firstLine(line);
  if (replaced) {
    block._lastLine(line);
  } else {
    int32_t t = 0;
    bool allValid = true;
    for (TextLine l = line; l.raw(); l = l._previousLine()) {
      t += rawTextLengthOfLine(l);
      allValid = allValid && isValid(l);
    }
    if (t != sumBeforeQ) {
      nativeOf(q)->rawTextLength = sumBeforeQ + nativeOf(q)->rawTextLength - t;
    } else if (allValid) {
      for (TextLine l = q; l.raw() && validityIs(l, "possiblyInvalid"); l = l._nextLine())
        setValidity(env, l, "valid", MarkBlock::No);
    }
  }
  // 17.
  native->markFirstInvalidLineStale();
  block._textLineCreationResult(
      env->core()->internLatin1Chars(endsOnBreak(run, s.result.nextStart) ? "success" : "emergency"));
  return line;
}

// The common routine of the four boundary queries.
int32_t boundary(MethodEnv* env, TextBlock block, int32_t index, bool next, bool words) {
  ContentElement content = block._content();
  int32_t n = content ? rawTextLengthOf(env, content) : 0;
  if (index < 0 || index >= n) indexOutOfBounds(env);
  if (TextLine line(nativeOf(block)->lineAtCharIndex(env, index, Quiet::Yes)); line.raw() && !isValid(line))
    topOf(env)->throwPlayerError(ErrorId::TextLineInvalid);
  if (nativeOf(block)->creationState == CreationState::Nothing)
    nativeOf(block)->behaviourFlags = te::api::TextBlockObject::behaviourFlagWord(env);
  ensurePrepared(env, block);
  te::GlyphRun* run = nativeOf(block)->paragraph->run;
  int32_t r = next ? te::GlyphRun::nextBoundary(run, index, words) : te::GlyphRun::previousBoundary(run, index, words);
  if (r < 0) indexOutOfBounds(env);
  return r;
}

}  // namespace



// ---- invalidation entry points of the element bodies ---------------------------------------------------------

namespace content {

void invalidateAllLines(MethodEnv* env, TextBlock block) {
  nativeOf(block)->invalidateLines(env, block._firstLine(), block._lastLine(), Invalidation::Full);
}

// A change inside an element can move the break that ends the line before it.
// NOTE: text added after the last line lies in no line, yet the last line no longer ends the text: it is taken as
// the changed line, so that it does not stay "valid".
void invalidateFrom(MethodEnv* env, TextBlock block, int32_t index) {
  te::api::TextLineObject* first = nativeOf(block)->lineAtCharIndex(env, index, Quiet::Yes);
  if (!first) first = block._lastLine();
  nativeOf(block)->invalidateLines(env, first, first, Invalidation::Full);
}

}  // namespace content

// ---- TextBlock -------------------------------------------------------------------------------------------------

TextLine TextBlock_get_firstLine(TextBlock self, MethodEnv*) { return self._firstLine(); }
TextLine TextBlock_get_lastLine(TextBlock self, MethodEnv*) { return self._lastLine(); }
String* TextBlock_get_textLineCreationResult(TextBlock self, MethodEnv*) { return self._textLineCreationResult(); }

TextLine TextBlock_get_firstInvalidLine(TextBlock self, MethodEnv*) {
  te::api::TextBlockObject* native = nativeOf(self);
  if (native->firstInvalidLineStale) {
    native->firstInvalidLineStale = false;
    self._firstInvalidLine(TextLine(nullptr));
    for (TextLine line = self._firstLine(); line.raw(); line = line._nextLine()) {
      if (!isValid(line)) {
        self._firstInvalidLine(line);
        break;
      }
    }
  }
  return self._firstInvalidLine();
}

// public function createTextLine(previousLine = null, width = 1000000, lineOffset = 0, fitSomething = false) {
//   if (!content) return null;
//   if (previousLine && (previousLine.validity != TextLineValidity.VALID || previousLine.textBlock != this))
//     Error.throwError(ArgumentError, 2004);
//   if ((width < 0 && !fitSomething) || width > TextLine.MAX_LINE_WIDTH) Error.throwError(ArgumentError, 2004);
//   if (width == 0 && !fitSomething) return null;
//   return DoCreateTextLine(previousLine, width, lineOffset, fitSomething, null);
// }
TextLine TextBlock_createTextLine(TextBlock self, TextLine previousLine_, double width_, double lineOffset_,
                                  bool fitSomething_, MethodEnv* env) {
  if (!self.content()) return TextLine(nullptr);
  if (previousLine_.raw() && (!isValid(previousLine_) || previousLine_.textBlock().raw() != self.raw())) invalidArgument(env);
  if ((width_ < 0 && !fitSomething_) || width_ > 1000000.0) invalidArgument(env);
  if (width_ == 0 && !fitSomething_) return TextLine(nullptr);
  return self.DoCreateTextLine(previousLine_, width_, lineOffset_, fitSomething_, TextLine(nullptr));
}

// public function recreateTextLine(textLine, previousLine = null, width = 1000000, lineOffset = 0,
//                                  fitSomething = false) {
//   if (!textLine) Error.throwError(ArgumentError, 2004);
//   if (previousLine && (previousLine.validity != TextLineValidity.VALID || previousLine.textBlock != this ||
//                        previousLine == textLine)) Error.throwError(ArgumentError, 2004);
//   if ((width < 0 && !fitSomething) || width > TextLine.MAX_LINE_WIDTH) Error.throwError(ArgumentError, 2004);
//   textLine.userData = null;
//   return DoCreateTextLine(previousLine, width, lineOffset, fitSomething, textLine);
// }
TextLine TextBlock_recreateTextLine(TextBlock self, TextLine textLine_, TextLine previousLine_, double width_,
                                    double lineOffset_, bool fitSomething_, MethodEnv* env) {
  if (!textLine_.raw()) invalidArgument(env);
  if (previousLine_.raw() && (!isValid(previousLine_) || previousLine_.textBlock().raw() != self.raw() ||
                        previousLine_.raw() == textLine_.raw()))
    invalidArgument(env);
  if ((width_ < 0 && !fitSomething_) || width_ > 1000000.0) invalidArgument(env);
  textLine_.userData(kNullValue);
  return self.DoCreateTextLine(previousLine_, width_, lineOffset_, fitSomething_, textLine_);
}

TextLine TextBlock_DoCreateTextLine(TextBlock self, TextLine previousLine_, double width_, double lineOffset_,
                                    bool fitSomething_, TextLine reuseLine_, MethodEnv* env) {
  return doCreateTextLine(env, self, previousLine_, width_, lineOffset_, fitSomething_, reuseLine_);
}

TextLine TextBlock_getTextLineAtCharIndex(TextBlock self, int32_t charIndex_, MethodEnv* env) {
  return TextLine(nativeOf(self)->lineAtCharIndex(env, charIndex_, Quiet::No));
}

int32_t TextBlock_findNextAtomBoundary(TextBlock self, int32_t afterCharIndex_, MethodEnv* env) {
  return boundary(env, self, afterCharIndex_, true, false);
}
int32_t TextBlock_findPreviousAtomBoundary(TextBlock self, int32_t beforeCharIndex_, MethodEnv* env) {
  return boundary(env, self, beforeCharIndex_, false, false);
}
int32_t TextBlock_findNextWordBoundary(TextBlock self, int32_t afterCharIndex_, MethodEnv* env) {
  return boundary(env, self, afterCharIndex_, true, true);
}
int32_t TextBlock_findPreviousWordBoundary(TextBlock self, int32_t beforeCharIndex_, MethodEnv* env) {
  return boundary(env, self, beforeCharIndex_, false, true);
}

void TextBlock_releaseLineCreationData(TextBlock self, MethodEnv*) {
  te::api::TextBlockObject* native = nativeOf(self);
  native->paragraph.reset();
  native->hyphenator.reset();
  native->fontOwners.owners.clear();
  native->creationState = CreationState::Nothing;
}

void TextBlock_releaseLines(TextBlock self, TextLine firstLine_, TextLine lastLine_, MethodEnv* env) {
  nativeOf(self)->releaseLines(env, firstLine_, lastLine_, Quiet::No);
}

String* TextBlock_dump(TextBlock self, MethodEnv* env) {
  std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n";
  for (TextLine line = self._firstLine(); line.raw() && isValid(line); line = line._nextLine())
    out += lines::dumpLine(env, line, 1);
  out += "</block>\n";
  return env->core()->newStringFromCString(out.c_str());
}


}  // namespace qz::abc_apilib

// ---- the block's native operations --------------------------------------------------------------------------

namespace qz::textengine::api {

using namespace abc_apilib::as;
using namespace abc_apilib::content;
using namespace abc_apilib::lines;
using namespace abc_apilib;
namespace te = textengine;

bool TextBlockObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(lastCreatedLine_.get());
  return more;
}

uint32_t TextBlockObject::behaviourFlagWord(MethodEnv* env) {
  VmCore* core = env->core();
  return behaviorFlagWord(core->currentBehaviorFlags(), currentPlayerBehaviorBits(core), 1);
}

bool TextBlockObject::tokenMatchesAt(int32_t index, const uint16_t* token, int32_t length) const {
  if (!paragraph) return false;
  const std::vector<uint16_t>& text = paragraph->rawText;
  if (index < 0 || length < 0 || size_t(index) + size_t(length) > text.size()) return false;
  return std::equal(token, token + length, text.begin() + index);
}

LinePolicy* TextBlockObject::engineRules(MethodEnv* env) {
  if (!rules_) rules_ = policyOf(env, TextBlock(this), blockAllocator());
  return rules_;
}

void TextBlockObject::dropEngineRules() {
  paragraph.reset();
  hyphenator.reset();
  fontOwners.owners.clear();
  creationState = CreationState::Nothing;
  releaseLinePolicy(rules_);
  rules_ = nullptr;
}

bool TextBlockObject::useNonLinearScaling(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  return player && player->supportsNonLinearFontScaling() && TextBlock(this)._applyNonLinearFontScaling();
}

TextLineObject* TextBlockObject::lastCreatedLine() const {
  GCWeakRef* cell = lastCreatedLine_.get();
  return cell ? static_cast<TextLineObject*>(static_cast<ScriptObject*>(cell->get())) : nullptr;
}

void TextBlockObject::setLastCreatedLine(TextLineObject* line) {
  lastCreatedLine_.set(gc(), this, line ? gc()->weakRefFor(static_cast<ScriptObject*>(line)) : nullptr);
}

TextLineObject* TextBlockObject::lineAtCharIndex(MethodEnv* env, int32_t index, Quiet quiet) {
  TextBlock block(this);
  ContentElement content = block._content();
  if (!content) return nullptr;
  int32_t n = rawTextLengthOf(env, content);
  if (index < 0 || index >= n) {
    if (quiet == Quiet::Yes) return nullptr;
    indexOutOfBounds(env);
  }
  int32_t sum = 0;
  for (TextLine line = block._firstLine(); line.raw(); line = line._nextLine()) {
    sum += nativeOf(line)->rawTextLength;
    if (sum > index) return line;
  }
  return quiet == Quiet::Yes ? nullptr : static_cast<TextLineObject*>(block._lastLine());
}

void TextBlockObject::invalidateLines(MethodEnv* env, TextLineObject* firstLine, TextLineObject* lastLine,
                                      Invalidation how) {
  TextBlock block(this);
  TextLine first(firstLine), last(lastLine);
  bool full = how == Invalidation::Full;
  if (first.raw() && last.raw()) {
    // 1. A change inside a line can move the break at the end of the line before it.
    TextLine start = full && first._previousLine().raw() ? first._previousLine() : first;
    // 2. Up to `last` invalid; after it, invalid or possibly invalid.
    bool pastLast = false;
    for (TextLine line = start; line.raw(); line = line._nextLine()) {
      if (pastLast) {
        bool keeps = isValid(line) || validityIs(line, "possiblyInvalid");
        setValidity(env, line, full || !keeps ? "invalid" : "possiblyInvalid", MarkBlock::No);
      } else {
        setValidity(env, line, "invalid", MarkBlock::No);
      }
      if (line.raw() == last.raw()) pastLast = true;
    }
    markFirstInvalidLineStale();
  }
  // 4. The next creation prepares the paragraph again.
  if (full) {
    creationState = CreationState::Nothing;
    block._textLineCreationResult(nullptr);
  }
}

void TextBlockObject::invalidateRange(MethodEnv* env, int32_t beginIndex, int32_t length, Invalidation how) {
  TextLineObject* first = lineAtCharIndex(env, beginIndex, Quiet::Yes);
  TextLineObject* last = lineAtCharIndex(env, length == 0 ? beginIndex : beginIndex + length - 1, Quiet::Yes);
  if (!last) last = TextBlock(this)._lastLine();
  invalidateLines(env, first, last, how);
}

void TextBlockObject::markFirstInvalidLineStale() {
  firstInvalidLineStale = true;
  TextBlock(this)._firstInvalidLine(TextLine(nullptr));
}

void TextBlockObject::releaseLines(MethodEnv* env, TextLineObject* firstLine, TextLineObject* lastLine,
                                   Quiet quiet) {
  TextBlock block(this);
  TextLine first(firstLine), last(lastLine);
  if (!first.raw() || !last.raw()) {
    if (quiet == Quiet::Yes) return;
    throwError(env, ErrorId::NullParameter, first.raw() ? "lastLine" : "firstLine");
  }
  // 2. Both in the list, in list order.
  bool sawFirst = false, sawLast = false;
  for (TextLine line = block._firstLine(); line.raw() && !(sawFirst && sawLast); line = line._nextLine()) {
    if (line.raw() == first.raw()) sawFirst = true;
    if (line.raw() == last.raw()) {
      if (!sawFirst) std::swap(first, last), sawFirst = true;
      else sawLast = true;
      if (first.raw() == last.raw()) sawLast = true;
    }
    if (sawFirst && line.raw() == last.raw()) sawLast = true;
  }
  if (!sawFirst || !sawLast) {
    if (quiet == Quiet::Yes) return;
    invalidArgument(env);
  }
  // 3. Invalid from `first` on; detached up to `last`.
  TextLine before = first._previousLine();
  TextLine after = last._nextLine();
  bool detaching = true;
  for (TextLine line = first; line.raw();) {
    TextLine next = line._nextLine();
    setValidity(env, line, "invalid", MarkBlock::No);
    if (detaching) {
      line._textBlock(TextBlock(nullptr));
      line._nextLine(TextLine(nullptr));
      line._previousLine(TextLine(nullptr));
    }
    if (line.raw() == last.raw()) detaching = false;
    line = next;
  }
  // 4. Relink.
  if (before.raw() && after.raw()) {
    before._nextLine(after);
    after._previousLine(before);
  } else if (before.raw()) {
    block._lastLine(before);
    before._nextLine(TextLine(nullptr));
  } else if (after.raw()) {
    block._firstLine(after);
    after._previousLine(TextLine(nullptr));
  } else {
    block._firstLine(TextLine(nullptr));
    block._lastLine(TextLine(nullptr));
  }
  markFirstInvalidLineStale();
}

// Builds the block's paragraph from its element tree: items with their formats, then the analysis passes.
void TextBlockObject::prepareParagraph(MethodEnv* env) {
  TextBlock block(this);
  TextBlockObject* native = this;
  // 1. The old paragraph goes.
  native->paragraph.reset();
  native->hyphenator.reset();
  native->fontOwners.owners.clear();
  native->surrogates = false;
  native->hasEventMirror = false;
  engineContext(env);
  auto paragraph = std::make_unique<te::api::PreparedParagraph>();
  // 2. A new run at the block's level.
  uint32_t error = 0;
  paragraph->run = te::GlyphRun::create(te::api::blockAllocator(), &error, block._bidiLevel());
  if (!paragraph->run) raiseRunError(env, error ? error : 1);
  paragraph->policy = engineRules(env);
  // 3. The tree, element by element.
  Preparation p{env, block, native, paragraph->run, &paragraph->spans, &paragraph->groups};
  ContentElement content = block._content();
  if (content) {
    addElementRuns(p, content);
    paragraph->rawText = utf16UnitsOf(textOf(env, content, TextForm::Raw));
  }
  // 4. The paragraph's end takes the root group's values, or the last leaf's.
  te::GlyphRun* run = paragraph->run;
  ElementFormat rootFormat = content && kindOf(env, content.raw()) == ElementKind::Group ? content._elementFormat()
                                                                                          : ElementFormat(nullptr);
  if (rootFormat) {
    te::setJunctionFormat(run, 0, junctionOf(rootFormat));
    te::setJunctionFormat(run, run->count, junctionOf(rootFormat));
  } else if (p.previousLeaf) {
    te::setJunctionFormat(run, run->count, junctionOf(p.previousLeaf._elementFormat()));
  }
  // 5. The analysis passes.
  te::analyseParagraph(run, paragraph->policy);
  raiseRunError(env, run->error);
  native->paragraph = std::move(paragraph);
}

void TextBlockObject::baselineTable(MethodEnv* env, const GlyphRun* run, int32_t begin, int32_t end,
                                    bool vertical, int32_t out[kBaselineSlots]) {
  TextBlock block(this);
  EngineFont* font = nullptr;
  uint32_t size = 0;
  if (FontDescription fd = block._baselineFontDescription()) {
    font = const_cast<EngineFont*>(fontOf(env, fd));
    size = uint32_t(std::max(0, rnd(block._baselineFontSize() * kUnit)));
  } else if (run) {
    te::dominantFontOf(run, begin, end, &font, &size);
  }
  uint32_t error = 0;
  {
    EngineLockScope engine;
    te::baselineTable(&error, font, size, block._baselineZero(), vertical, out);
  }
  raiseRunError(env, error);
}

}  // namespace qz::textengine::api
#endif
