// The compiled bodies of TextBlock's line creation and of TextLine (text_engine_content.as), each under the
// ActionScript or the native behaviour it stands for: the paragraph a block prepares from its element tree, the
// doubly linked list of lines with its validity bookkeeping, and what a line answers about its atoms.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "apilib/ComposedLine.h"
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
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/swf/SwfContent.h"
#include "display/text/engine/ContentTree.h"
#include "display/text/engine/EngineCodes.h"
#include "display/text/engine/FontResolution.h"
#include "display/text/engine/LineDrawing.h"
#include "display/text/engine/LineDump.h"
#include "display/list/DisplayNode.h"
#include "display/text/engine/TabStopQuery.h"
#include "display/text/engine/TextBlockObject.h"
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

// The run and the policy are raw pointers owned by this struct. prepareParagraph keeps a fresh
// paragraph in a unique_ptr until its last step, so an exception halfway through the element tree
// releases both through here as well.
PreparedParagraph::~PreparedParagraph() {
  GlyphRun::destroy(run);
  releaseLinePolicy(policy);
}

TextBlockObject::TextBlockObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
TextBlockObject::~TextBlockObject() = default;

ComposedLineObject::ComposedLineObject(DispatchTable* table, ScriptObject* delegate)
    : ScriptObject(table, delegate) {}
// The record owns the drawing program that setupLine hands it. The program goes back through the
// process-wide allocator, so a line can be collected after its block's paragraph has been dropped.
ComposedLineObject::~ComposedLineObject() { releaseLine(blockAllocator(), program); }

// NOTE: not the context's own allocator: a block or a line may be collected after the engine context went (a
// player's globals go before its last objects), and a finaliser must not make a context anew. Nor the page heap's
// fixed blocks: their frees are deferred and sorted inside the entry scopes every line creation runs in, which cost
// a tenth of the creation. The structures hold no script values, so the collector need not see them.
EngineAllocator* blockAllocator() {
  // A function-local static is built once, on the first call, and its address stays the same
  // afterwards. Structures made and freed at different times therefore meet the same allocator.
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
using namespace as;
using namespace content;

namespace {

namespace codes = textengine::api;
namespace te = textengine;
using te::api::CreationState;

constexpr int32_t kUnit = 2048;  // the composer's units per pixel

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }
// These three do not return, so callers put no return after them. atomAt and boundary, for
// instance, go straight on to use an index once the range check is behind them.
[[noreturn]] void invalidArgument(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }
[[noreturn]] void indexOutOfBounds(MethodEnv* env) { throwError(env, ErrorId::IndexOutOfBounds); }
[[noreturn]] void layoutFailed(MethodEnv* env) { throwError(env, ErrorId::TextLayoutFailed); }

// rnd(x): the integer part of x + 0.5, as the composer's units are made.
int32_t rnd(double x) {
  // NaN is sorted out first because converting it to an integer is undefined, as is converting a
  // value beyond the int32 range; both ends are clamped instead. The cast drops the fraction
  // towards zero: 2.5 gives 3, 2.4 gives 2, and -1.7 becomes -1.2 and gives -1.
  double v = x + 0.5;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// A null string becomes an empty one. The length is passed on, so the copy does not depend on a
// terminating zero.
std::string utf8Of(const String* s) {
  if (!s) return std::string();
  Utf8StringCopy text(const_cast<String*>(s));
  return std::string(text.c_str(), size_t(text.length()));
}

// One entry for one UTF-16 unit, so a position in the vector is the same number as a raw text
// index. The spans, the soft hyphen search and the decimal token matcher all count on that. Null
// gives an empty vector.
std::vector<uint16_t> unitsOf(const String* s) {
  std::vector<uint16_t> out;
  if (s)
    for (int32_t i = 0; i < s->length(); ++i) out.push_back(uint16_t(s->charCodeAt(i)));
  return out;
}

te::api::TextBlockObject* nativeOf(TextBlock block) { return block.operator->(); }

// Engine failures that reach script: out of memory (kind 1) as error 1000, any other kind as 2161.
void raiseRunError(MethodEnv* env, uint32_t error) {
  // The low byte of the error word holds the kind, and zero there means that nothing failed.
  // Callers that got no object and no code pass 1, because 0 would go through here as success.
  if ((error & 0xFF) == 0) return;
  reportEngineStatus(EngineStatus(error), PlayerVmCore::of(env->core()));
  layoutFailed(env);
}

// ---- the line list -----------------------------------------------------------------------------------------

String* validityName(MethodEnv* env, const char* name) { return env->core()->internLatin1Chars(name); }
// A line whose validity was not set yet matches no name, so it counts as not valid.
bool validityIs(TextLine line, const char* name) {
  String* v = line._validity();
  return v && v->equalsCString(name);
}
bool isValid(TextLine line) { return validityIs(line, "valid"); }

// Clears the cached line and leaves the search to TextBlock_get_firstInvalidLine, which walks the
// list on the next read. Marking many lines in a row thus costs one walk at most.
void markFirstInvalidLineStale(TextBlock block) {
  nativeOf(block)->firstInvalidLineStale = true;
  block._firstInvalidLine(TextLine(nullptr));
}

// The validity a line gets from its block (no further marking); a static line leaves its block.
void setValidity(MethodEnv* env, TextLine line, const char* name, bool markBlock) {
  line._validity(validityName(env, name));
  // Only the line's own reference to its block is cleared. Its links to its neighbours are left as
  // they are. For the other names, callers that mark lines in a loop pass markBlock as false and
  // mark the block themselves once at the end.
  if (std::string_view(name) == "static") {
    line._textBlock(TextBlock(nullptr));
    return;
  }
  if (TextBlock block = line._textBlock(); block.raw() && markBlock) markFirstInvalidLineStale(block);
}

// A line without a composed record counts as no text, which keeps the sums over the list defined.
int32_t rawTextLengthOfLine(TextLine line) { return line._composed().raw() ? line._composed()->rawTextLength : 0; }

// The line holding raw text `index`; out of range: null when quiet, else RangeError 2006.
enum class Quiet : uint8_t { No, Yes };
TextLine lineAtCharIndex(MethodEnv* env, TextBlock block, int32_t index, Quiet quiet) {
  // Finds the line by adding up raw text lengths from the head of the list. With lines of 5, 4 and
  // 6 units, index 5 is not below the first sum of 5 but is below 9, so the second line holds it.
  // A block without content gives null in both modes.
  ContentElement content = block._content();
  if (!content) return TextLine(nullptr);
  int32_t n = rawTextLengthOf(env, content);
  if (index < 0 || index >= n) {
    if (quiet == Quiet::Yes) return TextLine(nullptr);
    indexOutOfBounds(env);
  }
  int32_t sum = 0;
  for (TextLine line = block._firstLine(); line.raw(); line = line._nextLine()) {
    sum += rawTextLengthOfLine(line);
    if (sum > index) return line;
  }
  // Reached when the index lies in the text but the lines made so far do not extend to it. A quiet
  // caller learns that no line holds it; a script query gets the last line.
  return quiet == Quiet::Yes ? TextLine(nullptr) : block._lastLine();
}

void invalidateLines(MethodEnv* env, TextBlock block, TextLine first, TextLine last, bool full) {
  // With either end null no line is marked, yet a full change still drops the paragraph below.
  // That case arises when the content changes before the first line has been made.
  if (first.raw() && last.raw()) {
    // 1. A change inside a line can move the break at the end of the line before it.
    TextLine start = full && first._previousLine().raw() ? first._previousLine() : first;
    // 2. Up to `last` invalid; after it, invalid or possibly invalid.
    bool pastLast = false;
    for (TextLine line = start; line.raw(); line = line._nextLine()) {
      // After `last`, a line that was already invalid must not come back as merely possibly
      // invalid, hence the test of its present state. A full change makes these lines invalid too.
      // pastLast is raised at the foot of the loop, so `last` itself still counts as inside the
      // range.
      if (pastLast) {
        bool keeps = isValid(line) || validityIs(line, "possiblyInvalid");
        setValidity(env, line, full || !keeps ? "invalid" : "possiblyInvalid", false);
      } else {
        setValidity(env, line, "invalid", false);
      }
      if (line.raw() == last.raw()) pastLast = true;
    }
    markFirstInvalidLineStale(block);
  }
  // 4. The next creation prepares the paragraph again.
  if (full) {
    // Resetting the state is enough to outdate the paragraph: ensurePrepared looks at it first and
    // builds a new one. The old paragraph object stays in place until prepareParagraph resets it.
    nativeOf(block)->creationState = CreationState::Nothing;
    block._textLineCreationResult(nullptr);
  }
}

void invalidateRange(MethodEnv* env, TextBlock block, int32_t begin, int32_t length, bool full) {
  TextLine first = lineAtCharIndex(env, block, begin, Quiet::Yes);
  // The end is inclusive here: begin 10 and length 5 cover the indices 10 to 14. An empty range
  // stands for the line that holds `begin`, since subtracting one would name the line before it.
  // An end past the existing lines is taken as the last line.
  TextLine last = lineAtCharIndex(env, block, length == 0 ? begin : begin + length - 1, Quiet::Yes);
  if (!last.raw()) last = block._lastLine();
  invalidateLines(env, block, first, last, full);
}

// The lines from `first` to `last` (in either order) leave the block; the lines after them become invalid.
void releaseLines(MethodEnv* env, TextBlock block, TextLine first, TextLine last, Quiet quiet) {
  if (!first.raw() || !last.raw()) {
    if (quiet == Quiet::Yes) return;
    throwError(env, ErrorId::NullParameter, first.raw() ? "lastLine" : "firstLine");
  }
  // One walk checks that both lines are in this block's list and also puts them in list order. For
  // the list A, B, C with first = C and last = A, the walk meets A before C, swaps the two and
  // finishes at C. When both name one line, a single step sets both flags.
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
  // At least one of the two is not in this block's list. Nothing has been changed up to here, so
  // the quiet caller can simply carry on.
  if (!sawFirst || !sawLast) {
    if (quiet == Quiet::Yes) return;
    invalidArgument(env);
  }
  // Both neighbours are read before the loop, which cuts the links they are found through.
  TextLine before = first._previousLine();
  TextLine after = last._nextLine();
  bool detaching = true;
  for (TextLine line = first; line.raw();) {
    // The successor has to be fetched first, because a detached line loses its links in this very
    // step. The loop runs to the end of the list: lines after `last` also become invalid, but they
    // keep their block and their links.
    TextLine next = line._nextLine();
    setValidity(env, line, "invalid", false);
    if (detaching) {
      line._textBlock(TextBlock(nullptr));
      line._nextLine(TextLine(nullptr));
      line._previousLine(TextLine(nullptr));
    }
    if (line.raw() == last.raw()) detaching = false;
    line = next;
  }
  // Closes the gap. The block's first and last references change only where the released range
  // touched that end of the list, and releasing the whole list empties both.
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
  markFirstInvalidLineStale(block);
}

// ---- paragraph preparation ---------------------------------------------------------------------------------

struct Preparation {
  MethodEnv* env;
  TextBlock block;
  te::api::TextBlockObject* native;
  te::GlyphRun* run;
  std::vector<te::api::PreparedParagraph::FormatSpan>* spans;
  // The last element whose format went into the run, null before the first one. Elements that add
  // no items do not count, so the junction in front of a new element is worked out against the
  // text or graphic that really stands there.
  ContentElement previousLeaf{nullptr};
};

te::JunctionFormat junctionOf(ElementFormat f) {
  te::JunctionFormat j;
  j.breakOpportunity = uint8_t(f._breakOpportunity());
  j.ligatureLevel = uint8_t(f._ligatureLevel());
  j.kerning = uint8_t(f._kerning());
  return j;
}

// The cast gives null when the current movie is not SWF content; resolveFont then gets no movie
// for an embedded font.
const SwfContent* movieOf(MethodEnv* env) { return dynamic_cast<SwfContent*>(topOf(env)->currentMovie()); }

const EngineFont* fontOf(MethodEnv* env, FontDescription fd) {
  // A missing description is looked up as a device font with no name, neither bold nor italic. The
  // movie is passed only for the embedded lookup.
  bool embedded = fd && fd._fontLookup() == 1;
  return codes::resolveFont(fd ? fd._fontName() : nullptr, fd && fd._fontWeight() == 1, fd && fd._fontPosture() == 1,
                            embedded ? movieOf(env) : nullptr,
                            embedded ? codes::FontLookupKind::EmbeddedCff : codes::FontLookupKind::Device);
}

te::ItemFormat itemFormatOf(MethodEnv* env, ElementFormat f) {
  FontDescription fd = f._fontDescription();
  te::ItemFormat out;
  // Size 0 is taken as 12. Besides giving the text a usable size, this keeps the tracking
  // divisions below from dividing by zero.
  double size = f._fontSize() == 0 ? 12 : f._fontSize();
  out.font = const_cast<EngineFont*>(fontOf(env, fd));
  out.pointSize = uint32_t(std::max(0, rnd(size * kUnit)));
  // The format's alpha goes into the top byte above the 24 colour bits. Alpha 0.5 gives 127, so
  // red 0xFF0000 becomes 0x7FFF0000. Without the clamp, a value above 1 would spill out of its
  // byte.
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
  // Tracking is stored relative to the font size, not in pixels: 1 pixel at size 16 is 1/16 of
  // 2048, which makes 128. The baseline shift below stays in pixel units and changes its sign, so
  // a shift of 2 is stored as -4096.
  out.trackingLeft = rnd(f._trackingLeft() / size * kUnit);
  out.trackingRight = rnd(f._trackingRight() / size * kUnit);
  out.baselineShift = -rnd(f._baselineShift() * kUnit);
  out.dominantBaseline = uint8_t(f._dominantBaseline());
  // Code 6 names no baseline of its own in this step: the element is aligned on its dominant
  // baseline.
  out.alignmentBaseline = uint8_t(f._alignmentBaseline() == 6 ? f._dominantBaseline() : f._alignmentBaseline());
  return out;
}

bool contains(ContentElement group, ContentElement e) {
  // Climbs from the element through its parents, starting with the element itself, so a group also
  // contains itself.
  for (ContentElement a = e; a; a = a._groupElement())
    if (a.raw() == group.raw()) return true;
  return false;
}

// The junction values of the item between the previous leaf and `element`: those of the nearest group holding both
// when it has a format, else the previous leaf's.
te::JunctionFormat boundaryJunction(ContentElement previous, ContentElement element) {
  // Climbs from the previous leaf to the nearest group that also holds the new element. In
  // G1(G2(a, b), c), the junction between a and b asks G2, and the one between b and c asks G1.
  // Groups further out are not asked when the nearest common one has no format.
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
  // The end is taken from applyItemFormat and not from the caller, so the junction loops below
  // cover the items as they stand after the format was applied.
  end = te::applyItemFormat(p.run, first, end, format);
  te::JunctionFormat own = junctionOf(f);
  // Text elements are also remembered by their raw text range. SoftHyphens::appendRaw builds words
  // again from these spans, long after the walk over the elements is over.
  if (kindOf(p.env, element.raw()) == ElementKind::Text) {
    int32_t begin = beginIndexInBlock(p.env, element);
    p.spans->push_back({begin, begin + rawTextLengthOf(p.env, element), format, own});
  }
  if (first < end) {
    // Junction i lies in front of item i. Those inside the element take its own values, while the
    // one at `first` belongs to two elements and goes through boundaryJunction. The first element
    // has nothing before it and uses its own values there as well.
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
  // A graphic element without a display object adds nothing.
  if (!element._graphic()) return;
  // Checked after the test for a display object, so a missing format is an error only for an
  // element that adds something to the paragraph.
  if (!element._elementFormat()) nullFormat(p.env);
  const uint16_t mark = uint16_t(ContentElement::GRAPHIC_ELEMENT);
  int32_t first = p.run->count;
  te::GlyphRun::appendText(p.run, &mark, 0, 1, te::decodeUtf16, beginIndexInBlock(p.env, element));
  // Without exactly one new item there is nothing to attach the graphic to. The run's error word
  // is looked at in prepareParagraph after the analysis.
  if (p.run->count != first + 1) return;
  // NOTE: the element is named, not held: the paragraph is read only while the tree that holds it is the block's.
  te::setInlineObject(p.run, first, rnd(element._elementWidth() * kUnit), rnd(element._elementHeight() * kUnit),
                      element.raw());
  applyElementFormat(p, first, first + 1, element);
}

void addElementRuns(Preparation& p, ContentElement element) {
  // Noted for elements of every kind and before the empty text is skipped. Lines of a block
  // without mirrors skip the region walk altogether.
  if (element._eventMirror()) p.native->hasEventMirror = true;
  switch (kindOf(p.env, element.raw())) {
    case ElementKind::Text: {
      String* t = TextElement(element.raw())._text();
      // An empty element leaves before the format check, so it may go without a format. It also
      // does not become the previous leaf.
      if (!t || t->length() == 0) return;
      if (!element._elementFormat()) nullFormat(p.env);
      std::vector<uint16_t> units = unitsOf(t);
      int32_t first = p.run->count;
      te::GlyphRun::appendText(p.run, units.data(), 0, int32_t(units.size()), te::decodeUtf16,
                               beginIndexInBlock(p.env, element));
      // Malformed text is singled out before the general check, so script gets the error for an
      // unpaired surrogate and not the general layout error.
      if ((p.run->error & 0xFF) == uint32_t(te::GlyphRunError::MalformedText))
        topOf(p.env)->throwPlayerError(ErrorId::UnpairedSurrogate);
      raiseRunError(p.env, p.run->error);
      // A surrogate pair takes two units but makes one item: a letter followed by one pair is 3
      // units and 2 items. From then on item indices and raw text indices differ, and rawIndexOf
      // has to translate between them.
      if (p.run->count - first < int32_t(units.size())) p.native->surrogates = true;
      applyElementFormat(p, first, p.run->count, element);
      // Checked a second time because applying the format works on the same run and can leave an
      // error of its own.
      raiseRunError(p.env, p.run->error);
      return;
    }
    case ElementKind::Group: {
      // Children are visited in order and depth first, so the items follow the raw text. Null
      // entries are skipped.
      ScriptObject* v = GroupElement(element.raw())._elements();
      for (uint32_t i = 0; i < countOf(v); ++i)
        if (ContentElement c = entryOf(v, i)) addElementRuns(p, c);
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

te::LinePolicy* policyOf(MethodEnv* env, TextBlock block, EngineAllocator* allocator, std::string* locale) {
  TextJustifier j = block._textJustifier();
  *locale = utf8Of(j._locale());
  uint32_t error = 0;
  te::LinePolicy* policy = nullptr;
  // Compares the exact class. A justifier that is not an EastAsianJustifier itself is read as a
  // SpaceJustifier.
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
  // Failure without a code is raised as 1, because raiseRunError would let 0 pass and a null
  // policy would be returned.
  if (!policy) raiseRunError(env, error ? error : 1);
  return policy;
}

FontEngineContext* engineContext(MethodEnv* env) {
  FontEngineContext* context = fontEngineContext(PlayerVmCore::of(env->core()));
  if (!context) layoutFailed(env);
  return context;
}

// Builds the block's paragraph from its element tree: items with their formats, then the analysis passes.
void prepareParagraph(MethodEnv* env, TextBlock block) {
  te::api::TextBlockObject* native = nativeOf(block);
  // 1. The old paragraph goes.
  native->paragraph.reset();
  native->surrogates = false;
  native->hasEventMirror = false;
  // The result is not needed here. The call makes sure that a font engine context exists and
  // raises the layout error before a run or a policy is allocated.
  engineContext(env);
  auto paragraph = std::make_unique<te::api::PreparedParagraph>();
  // 2. A new run at the block's level.
  uint32_t error = 0;
  paragraph->run = te::GlyphRun::create(te::api::blockAllocator(), &error, block._bidiLevel());
  // As with the policy, a run that could not be made is an error even when no code came with it.
  if (!paragraph->run) raiseRunError(env, error ? error : 1);
  std::string locale;
  paragraph->policy = policyOf(env, block, te::api::blockAllocator(), &locale);
  // 3. The tree, element by element.
  Preparation p{env, block, native, paragraph->run, &paragraph->spans};
  ContentElement content = block._content();
  if (content) {
    addElementRuns(p, content);
    paragraph->rawText = unitsOf(textOf(env, content, TextForm::Raw));
  }
  // 4. The paragraph's end takes the root group's values, or the last leaf's.
  te::GlyphRun* run = paragraph->run;
  // Only a root that is a group can speak for the paragraph's edges. With a single text or graphic
  // element as the content, the format is null and the last leaf decides.
  ElementFormat rootFormat = content && kindOf(env, content.raw()) == ElementKind::Group ? content._elementFormat()
                                                                                          : ElementFormat(nullptr);
  if (rootFormat) {
    // Junction 0 lies before the first item and junction `count` after the last. This comes after
    // the walk on purpose, since the first element has already written its own values at junction
    // 0.
    te::setJunctionFormat(run, 0, junctionOf(rootFormat));
    te::setJunctionFormat(run, run->count, junctionOf(rootFormat));
  } else if (p.previousLeaf) {
    te::setJunctionFormat(run, run->count, junctionOf(p.previousLeaf._elementFormat()));
  }
  // 5. The analysis passes.
  te::analyseParagraph(run, paragraph->policy);
  raiseRunError(env, run->error);
  // The finished paragraph is handed over only after the analysis has passed its error check.
  native->paragraph = std::move(paragraph);
}

void ensurePrepared(MethodEnv* env, TextBlock block) {
  te::api::TextBlockObject* native = nativeOf(block);
  // Both tests are needed: invalidateLines resets the state but leaves the old paragraph, whereas
  // a preparation that threw leaves a null paragraph.
  if (native->creationState != CreationState::Nothing && native->paragraph) return;
  native->creationState = CreationState::Nothing;
  prepareParagraph(env, block);
  // Set last, so an exception in prepareParagraph leaves the block unprepared. ensureShaped raises
  // the state one step further.
  native->creationState = CreationState::Prepared;
}

void ensureShaped(MethodEnv* env, TextBlock block) {
  ensurePrepared(env, block);
  te::api::TextBlockObject* native = nativeOf(block);
  if (native->creationState == CreationState::Shaped) return;
  te::GlyphRun* run = native->paragraph->run;
  {
    // The engine lock covers the shaping alone. The scope closes before the error is raised, so no
    // script error is made while the lock is held. The other calls into the engine follow the same
    // pattern.
    EngineLockScope engine;
    te::shapeWholeParagraph(run, 0);
  }
  raiseRunError(env, run->error);
  native->creationState = CreationState::Shaped;
}

void lineBaselines(MethodEnv* env, TextBlock block, te::GlyphRun* run, int32_t begin, int32_t end,
                   int32_t out[te::kBaselineSlots]) {
  EngineFont* font = nullptr;
  uint32_t size = 0;
  // The block's own baseline font wins. Otherwise the dominant font of the items [begin, end) is
  // used. An empty line passes a null run and, without a baseline font, asks for the table with no
  // font and size 0.
  if (FontDescription fd = block._baselineFontDescription()) {
    font = const_cast<EngineFont*>(fontOf(env, fd));
    size = uint32_t(std::max(0, rnd(block._baselineFontSize() * kUnit)));
  } else if (run) {
    te::dominantFontOf(run, begin, end, &font, &size);
  }
  // Codes 1 and 3 are the quarter turns, the ones GraphicPlacer maps to 270 and 90 degrees.
  bool vertical = block._lineRotation() == 1 || block._lineRotation() == 3;
  uint32_t error = 0;
  {
    EngineLockScope engine;
    te::baselineTable(&error, font, size, block._baselineZero(), vertical, out);
  }
  raiseRunError(env, error);
}

// ---- composer callbacks ------------------------------------------------------------------------------------

struct TabStops {
  // The provider carries the address of the object it sits in, so a TabStops must stay where it
  // was built: a copy would still call back into the original. The same holds for TokenMatcher and
  // SoftHyphens, which is why doCreateTextLine makes all three as locals and passes their
  // addresses.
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
    // The answer names its token as a script string, but the composer wants UTF-16 units. The
    // string is found by identity among the stops, and `tokens` holds the units at the same
    // position. When two stops share a string the first one is taken, which has the same units.
    for (size_t i = 0; i < self->stops.size(); ++i) {
      if (a.token && self->stops[i].token == a.token) {
        out->token = self->tokens[i].data();
        out->tokenLength = int32_t(self->tokens[i].size());
        break;
      }
    }
    return 1;
  }
  static int32_t wrapAtEnd(te::TabStopProvider*, int32_t) { return 0; }
};

struct TokenMatcher {
  te::DecimalTokenMatcher matcher{matches, this};
  const std::vector<uint16_t>* text = nullptr;
  static int32_t matches(te::DecimalTokenMatcher* m, int32_t index, const uint16_t* token, int32_t length) {
    const auto& u = *static_cast<TokenMatcher*>(m->context)->text;
    // The sum is made in size_t after the negative values are ruled out, so it cannot overflow
    // int32. A token reaching past the end of the text does not match; an empty one matches
    // wherever the index is in range.
    if (index < 0 || length < 0 || size_t(index) + size_t(length) > u.size()) return 0;
    return std::equal(token, token + length, u.begin() + index) ? 1 : 0;
  }
};

// The soft hyphens of a word: each candidate is the word made again from the raw text with the soft hyphen
// replaced by a hyphen-minus, in the formats of its elements, analysed and shaped as the paragraph was.
struct SoftHyphens {
  te::Hyphenator hyphenator{begin, end, this};
  const te::api::PreparedParagraph* paragraph = nullptr;
  struct Points {
    // Must stay the first member: the callbacks get a pointer to `ops` and cast it back to the
    // Points around it.
    te::HyphenationPoints ops;
    SoftHyphens* owner;
    int32_t start, end;  // raw text range of the word
    // Raw text index of the soft hyphen now chosen, or -1 before the first one.
    int32_t current = -1;
  };
  static constexpr uint16_t kSoftHyphen = 0xAD;

  int32_t find(int32_t from, int32_t limit) const {
    const auto& text = paragraph->rawText;
    // The limit is included in the search. A range that is empty from the start gives -1, like a
    // range without a soft hyphen.
    for (int32_t i = std::max(from, 0); i <= limit && size_t(i) < text.size(); ++i)
      if (text[size_t(i)] == kSoftHyphen) return i;
    return -1;
  }
  // The first soft hyphen lies after the word's first unit and before its last.
  int32_t after(const Points* p) const {
    // For a word of 5 units at 0 with a soft hyphen at 2, the first search covers 1 to 3 and finds
    // 2. The next would cover 4 to 3 and finds nothing. Going on at current + 2 also passes over a
    // soft hyphen that directly follows the chosen one.
    return p->current < 0 ? find(p->start + 1, p->end - 2) : find(p->current + 2, p->end - 2);
  }
  static te::HyphenationPoints* begin(te::Hyphenator* h, uint32_t*, int32_t start, int32_t end) {
    auto* self = static_cast<SoftHyphens*>(h->context);
    // A word needs at least 3 units to have one strictly inside: with start 0, end 2 is refused
    // and end 3 is accepted. Null tells the composer that there are no points, and `end` deletes
    // the object made here.
    if (start + 1 >= end - 1 || end > int32_t(self->paragraph->rawText.size())) return nullptr;
    auto* p = new Points{{more, next, makeRun, releaseRun}, self, start, end};
    return &p->ops;
  }
  static void end(te::Hyphenator*, uint32_t*, te::HyphenationPoints* points) {
    delete reinterpret_cast<Points*>(points);
  }
  // Looks ahead without moving. `next` then steps to the same soft hyphen, and makeRun needs that
  // step first because it reads `current`.
  static int32_t more(te::HyphenationPoints* points, uint32_t*) {
    auto* p = reinterpret_cast<Points*>(points);
    return p->owner->after(p) >= 0 ? 1 : 0;
  }
  static void next(te::HyphenationPoints* points, uint32_t*) {
    auto* p = reinterpret_cast<Points*>(points);
    p->current = p->owner->after(p);
  }
  // Appends raw [from, to) span by span, each in its element's format.
  static void appendRaw(te::GlyphRun* run, const te::api::PreparedParagraph& par, int32_t from, int32_t to) {
    for (const auto& span : par.spans) {
      // Cuts the wanted range with each span. For spans [0, 4) and [4, 10), the range [2, 7) is
      // appended as [2, 4) in the first format and [4, 7) in the second. The text is passed with
      // its raw index, so the items still point at their place in the block.
      int32_t a = std::max(from, span.begin), b = std::min(to, span.end);
      if (a >= b) continue;
      int32_t first = run->count;
      te::GlyphRun::appendText(run, par.rawText.data(), a, b, te::decodeUtf16, a);
      int32_t last = te::applyItemFormat(run, first, run->count, span.format);
      for (int32_t i = first; i < last; ++i) te::setJunctionFormat(run, i, span.junction);
    }
  }
  static te::GlyphRun* makeRun(te::HyphenationPoints* points, uint32_t* errorOut, int32_t* firstOut,
                               int32_t* endOut) {
    auto* p = reinterpret_cast<Points*>(points);
    const te::api::PreparedParagraph& par = *p->owner->paragraph;
    uint32_t error = 0;
    // Uses the paragraph's level, so the word built again is ordered in the same base direction as
    // the text around it.
    te::GlyphRun* run = te::GlyphRun::create(te::api::blockAllocator(), &error, par.run->baseLevel);
    if (run == nullptr) {
      *errorOut = error ? error : 1;
      return nullptr;
    }
    appendRaw(run, par, p->start, p->current);
    // The hyphen-minus stands at the soft hyphen's index, in its element's format, without ligatures or kerning.
    const uint16_t hyphen = '-';
    int32_t at = run->count;
    // The new run holds the whole word and not just the part before the break: "co", soft hyphen,
    // "op" becomes "co-op". Since the hyphen-minus takes the soft hyphen's index, the items after
    // it keep their own raw indices.
    te::GlyphRun::appendText(run, &hyphen, 0, 1, te::decodeUtf16, p->current);
    for (const auto& span : par.spans) {
      if (p->current < span.begin || p->current >= span.end) continue;
      te::applyItemFormat(run, at, run->count, span.format);
      te::JunctionFormat j = span.junction;
      j.ligatureLevel = 0;
      j.kerning = 0;
      te::setJunctionFormat(run, at, j);
      break;
    }
    appendRaw(run, par, p->current + 1, p->end);
    // The same passes as for the paragraph, with the same policy. No lock is taken here, because
    // the composer calls this from inside fillLine, which doCreateTextLine runs under its own lock
    // scope.
    te::analyseParagraph(run, par.policy);
    te::shapeWholeParagraph(run, 0);
    // An error goes back through errorOut and is not thrown, since the caller is the composer. The
    // unfinished run is destroyed on the spot; a good one belongs to the composer until it calls
    // releaseRun.
    if (run->error != 0) {
      *errorOut = run->error;
      te::GlyphRun::destroy(run);
      return nullptr;
    }
    *firstOut = 0;
    *endOut = run->count;
    return run;
  }
  static void releaseRun(te::HyphenationPoints*, uint32_t*, te::GlyphRun* run) { te::GlyphRun::destroy(run); }
};

void loadTabStops(TextBlock block, double lineOffset, TabStops* out) {
  out->lineOffset = lineOffset;
  ScriptObject* v = block._tabStops();
  for (uint32_t i = 0; i < countOf(v); ++i) {
    ScriptValue e = static_cast<VectorBaseObject*>(v)->valueAt(i);
    // Entries without a tab stop are left out of both vectors, so a stop and its token units keep
    // the same position.
    if (!isObjectValue(e) || isNullValue(e)) continue;
    TabStop stop(valueObject(e));
    out->stops.push_back({stop._alignment(), stop._position(), stop._decimalAlignmentToken()});
    out->tokens.push_back(unitsOf(stop._decimalAlignmentToken()));
  }
}

// ---- line setup ----------------------------------------------------------------------------------------------

bool gMakingLine = false;

void markLineForDrawing(DisplayNode* node);

TextLine newTextLine(MethodEnv* env) {
  AotBody cx(env);
  // TextLine_ctor refuses to run unless this flag is up, which keeps script from making lines with
  // `new`. The flag is raised for this one construction, and the catch lowers it before passing
  // the exception on. Otherwise one failed construction would leave the class open to script.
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

ComposedLine newComposedLine(MethodEnv* env) {
  AotBody cx(env);
  return ComposedLine(valueObject(cx.construct(apiBaseClass(env, kClass_ComposedLine))));
}

struct LineSetup {
  TextLine previous{nullptr}, next{nullptr};
  // beginItem counts items of the run, whereas textBegin and textEnd are raw text indices. The two
  // scales drift apart as soon as the text holds a surrogate pair.
  int32_t beginItem = 0, textBegin = 0, textEnd = 0;
  double width = 0;
  int32_t baselines[te::kBaselineSlots] = {};
  te::LineBreakResult result;
  bool fitSomething = false;
  te::LineProgram* program = nullptr;  // handed to the line
};

// The item's rotation code at each atom: that of the first item of the atom's text.
void atomRotations(te::GlyphRun* run, int32_t beginItem, int32_t endItem, int32_t textBegin, int32_t textEnd,
                   const std::vector<te::LineAtom>& atoms, std::vector<int32_t>* rotations) {
  // A table over the line's raw text, -1 where no item begins. The first item at an index wins,
  // and its rotation code is read from two bits of the entry's flags.
  std::vector<int8_t> byText(size_t(std::max(0, textEnd - textBegin)), -1);
  for (int32_t i = beginItem; i < endItem; ++i) {
    int32_t t = te::rawIndexOf(run, i) - textBegin;
    if (t >= 0 && size_t(t) < byText.size() && byText[size_t(t)] < 0)
      byText[size_t(t)] = int8_t((run->entries[i].flags >> 14) & 3);
  }
  for (const te::LineAtom& a : atoms) {
    // Atoms know their raw text index and not their item, hence the way through the table. An atom
    // at whose start no item begins gets code 0.
    int32_t t = a.begin - textBegin;
    rotations->push_back(t >= 0 && size_t(t) < byText.size() && byText[size_t(t)] >= 0 ? byText[size_t(t)] : 0);
  }
}

// ---- mirror regions ------------------------------------------------------------------------------------------

struct RegionBuilder {
  MethodEnv* env;
  TextLine line;
  TextLine previousLine;
  // The raw text range [b0, b1) that may get regions.
  int32_t b0, b1;
  double top, bottom;  // the line's extent, pixels, y down
  // The groups with a mirror that enclose the element being visited, outermost first. walkRegions
  // uses it as a stack, and emitBounds makes a region for each entry.
  std::vector<ContentElement> mirroredGroups;
  // Stays null until the first region is made, so a line without mirrored elements answers null
  // for its regions.
  ScriptObject* regions = nullptr;
};

struct Box {
  double left, top, right, bottom;
};

// The last region of `element` made on this line, or else on the previous line when that one is valid.
TextLineMirrorRegion previousRegionOf(RegionBuilder& r, ContentElement element) {
  for (TextLine l : {r.line, r.previousLine}) {
    if (!l.raw() || (l.raw() != r.line.raw() && !isValid(l))) continue;
    // The regions of the line being built are still in the builder; they are stored on the line
    // when the walk is over. Searching from the back finds the latest region of the element, which
    // is the one to link to.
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

void makeRegion(RegionBuilder& r, ContentElement element, ScriptObject* bounds) {
  AotBody cx(r.env);
  TextLineMirrorRegion previous = previousRegionOf(r, element);
  TextLineMirrorRegion region(valueObject(cx.construct(apiBaseClass(r.env, kClass_TextLineMirrorRegion))));
  region._textLine(r.line);
  region._previousRegion(previous);
  region._mirror(element._eventMirror());
  region._element(element);
  region._bounds(bounds);
  // Links both ways, so the regions of one element form a chain that can run from a line into the
  // next.
  if (previous.raw()) previous._nextRegion(region);
  if (!r.regions)
    r.regions = VectorClass::createVector(r.env->toplevel(), apiBaseClass(r.env, kClass_TextLineMirrorRegion), 0);
  auto* v = static_cast<VectorBaseObject*>(r.regions);
  uint32_t n = v->getLength();
  // The vector grows by one first, so that index n exists when the region is stored there.
  v->setLength(n + 1);
  v->convertAndStore(n, region.value());
}

void emitBounds(RegionBuilder& r, ContentElement element, const Box& b) {
  AotBody cx(r.env);
  ScriptObject* rect = valueObject(cx.construct(apiBaseClass(r.env, kClass_Rectangle), b.left, b.top,
                                                b.right - b.left, b.bottom - b.top));
  // One Rectangle object serves the regions of the enclosing groups and of the element itself. The
  // groups come first, so their regions precede the element's in the vector.
  for (ContentElement g : r.mirroredGroups) makeRegion(r, g, rect);
  if (element._eventMirror()) makeRegion(r, element, rect);
}

// Atoms that touch within 0.1 pixel form one region: a right-to-left run grows to the left.
void textRegions(RegionBuilder& r, ContentElement element, int32_t e0, int32_t e1) {
  const auto& atoms = r.line._composed()->atoms;
  // The part of the element that lies on this line. An element can begin on an earlier line or run
  // on into the next.
  int32_t lo = std::max(r.b0, e0), hi = std::min(r.b1, e1);
  constexpr double kTouch = 0.1;
  bool open = false;
  Box run{};
  for (const te::LineAtom& a : atoms) {
    // An atom of another element closes the open run. An element whose atoms are split by foreign
    // ones therefore gets several regions.
    if (a.begin < lo || a.begin >= hi) {
      if (open) emitBounds(r, element, run);
      open = false;
      continue;
    }
    Box box{double(a.left) / kUnit, r.top, double(a.right) / kUnit, r.bottom};
    // Atoms spanning 0 to 10, 10 to 18 and 30 to 40 pixels give two boxes, 0 to 18 and 30 to 40.
    // The loop emits a box when the next one does not touch it, so the last box is left for the
    // statement after the loop.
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
  // Elements come in text order, so once one starts at or after the line's end, its later siblings
  // do too. The false travels up through the groups and ends the whole walk. An element that ends
  // before the line is merely skipped.
  if (e0 >= r.b1) return false;
  if (e1 <= r.b0) return true;
  switch (kindOf(r.env, element.raw())) {
    case ElementKind::Group: {
      bool mirrored = element._eventMirror() != nullptr;
      // The group stays on the stack for its own subtree. It is popped even when the walk stops
      // early.
      if (mirrored) r.mirroredGroups.push_back(element);
      ScriptObject* v = GroupElement(element.raw())._elements();
      bool going = true;
      for (uint32_t i = 0; going && i < countOf(v); ++i)
        if (ContentElement c = entryOf(v, i)) going = walkRegions(r, c);
      if (mirrored) r.mirroredGroups.pop_back();
      return going;
    }
    case ElementKind::Text:
      if (element._eventMirror() || !r.mirroredGroups.empty()) textRegions(r, element, e0, e1);
      return true;
    case ElementKind::Graphic: {
      if ((!element._eventMirror() && r.mirroredGroups.empty()) || !GraphicElement(element.raw())._graphic()) return true;
      for (const te::LineAtom& a : r.line._composed()->atoms) {
        // A graphic is a single unit of raw text, so its atom is the one that begins where the
        // element begins.
        if (a.begin != e0) continue;
        // Edges on whole twips.
        auto twips = [](double px) { return std::trunc(px * 20) / 20; };
        emitBounds(r, element, Box{twips(double(a.left) / kUnit), twips(r.top), twips(double(a.right) / kUnit),
                                   twips(r.bottom)});
        break;
      }
      return true;
    }
    case ElementKind::Other:
      break;
  }
  return true;
}

// textContentEnd is where the visible part of the line ends. When items trail behind it, such as
// those between visibleEnd and nextStart, setupLine passes the raw index of visibleEnd and they
// get no region.
void buildMirrorRegions(MethodEnv* env, TextBlock block, TextLine line, TextLine previousLine, int32_t textBegin,
                        int32_t textContentEnd) {
  const auto& c = *line._composed().operator->();
  // Baseline values grow upwards and regions are measured downwards, so both extents change sign:
  // a top reference of 10 pixels gives a top of -10.
  RegionBuilder r{env, line, previousLine, textBegin, textContentEnd,
                  -double(c.baselines[te::kTopReference]) / kUnit, -double(c.baselines[te::kBottomReference]) / kUnit,
                  {}};
  walkRegions(r, block._content());
  line._mirrorRegions(r.regions);
}

// Each inline graphic's holder becomes a child of the line, standing on the baseline at its pen position, turned by
// the line's and its element's rotation, in its format's alpha; the graphics widen the line's extents.
struct GraphicPlacer {
  te::LineSink sink{};
  MethodEnv* env;
  ScriptObject* line;
  te::api::ComposedLineObject* composed;
  static void graphic(te::LineSink* s, uint64_t, const te::GlyphStyle* style, int32_t x, int32_t y, int32_t) {
    auto* p = static_cast<GraphicPlacer*>(s->context);
    // The owner is the element pointer that addGraphicRun stored with setInlineObject. Styles
    // without an owner have no display object to place.
    if (!style || !style->owner) return;
    AotBody cx(p->env);
    GraphicElement element(static_cast<ScriptObject*>(style->owner));
    ScriptValue holder = objectToValue(element._holder());
    // The holder may still be a child of the line that showed it before. It is taken out there
    // first and then added to this line.
    ScriptValue parent = cx.get(holder, "parent"_name);
    if (!isNullValue(parent)) cx.call(parent, "removeChild"_name, holder);
    double height = element._elementHeight();
    // Rotation codes add up in quarter turns and wrap at four: a line code of 1 and an element
    // code of 3 give 4 & 3 = 0, so the graphic stands upright.
    int32_t r = (p->composed->lineRotation + element._textRotation()) & 3;
    static constexpr double kDegrees[] = {0, 270, 180, 90};
    cx.set(holder, "x"_name, double(x) / kUnit);
    // The pen stands on the baseline while a display object hangs down from its origin, so the
    // height is subtracted to put the lower edge on the baseline.
    cx.set(holder, "y"_name, double(y) / kUnit - height);
    cx.set(holder, "rotation"_name, kDegrees[r]);
    cx.set(holder, "alpha"_name, double(style->colour >> 24) / 255);
    cx.call(p->line, "addChild"_name, holder);
    // Back to upward values for the extents. A graphic 20 pixels high on the baseline gives a top
    // of 40960 and a bottom of 0, which TextLine_get_totalAscent and TextLine_get_totalDescent
    // compare with the font's.
    int32_t top = rnd(height * kUnit) - y, bottom = -y;
    p->composed->ink.graphicTop = std::max(p->composed->ink.graphicTop, top);
    p->composed->ink.graphicBottom = std::min(p->composed->ink.graphicBottom, bottom);
  }
};

void placeGraphics(MethodEnv* env, TextLine line) {
  te::api::ComposedLineObject* c = line._composed().operator->();
  // The count comes from setupLine. Without graphics there is no need to play the program, and an
  // empty line has none to play.
  if (c->graphicCount == 0 || !c->program) return;
  GraphicPlacer p;
  p.env = env;
  p.line = line.raw();
  p.composed = c;
  p.sink.graphic = &GraphicPlacer::graphic;
  p.sink.context = &p;
  // Plays the recorded line into a sink that sets a graphic callback; `p` lives on the stack for
  // the length of this call.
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

void setupLine(MethodEnv* env, TextBlock block, TextLine line, const LineSetup& s, bool reused) {
  // A line gets a new record each time it is set up, also when it is reused. The earlier record,
  // with its program and atoms, is left to the collector.
  ComposedLine data = newComposedLine(env);
  te::api::ComposedLineObject* c = data.operator->();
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
  line._previousLine(s.previous);
  // The neighbours are pointed back at the line here. doCreateTextLine has cut their old links
  // beforehand, so this is what joins the new line to the list.
  if (s.previous.raw()) s.previous._nextLine(line);
  line._nextLine(s.next);
  if (s.next.raw()) s.next._previousLine(line);
  // 3-4. What the composer reported.
  c->beginItem = s.beginItem;
  c->contentEndItem = s.result.visibleEnd;
  c->nextStartItem = s.result.nextStart;
  c->fitSomething = s.fitSomething;
  // The composer reports widths in 1/2048 pixel; script reads pixels, so 20480 becomes 10.
  c->unjustifiedTextWidth = double(s.result.naturalWidth) / kUnit;
  c->textWidth = double(s.result.justifiedWidth) / kUnit;
  c->hasTabs = s.result.hasTabs != 0;
  std::copy(s.baselines, s.baselines + te::kBaselineSlots, c->baselines);
  c->lineRotation = block._lineRotation();
  line._mirrorRegions(nullptr);
  // 6-7. The drawing program and what follows from it.
  c->program = s.program;
  // The atoms and the ink extent are taken from the recorded program, so the getters can answer
  // after the paragraph has been released.
  c->atoms = te::lineAtoms(s.program);
  c->ink = te::inkExtentOf(s.program);
  // Rotations and the count of graphics need the run's items. A block that has lost its content
  // may have no paragraph, and the line then keeps the empty defaults.
  if (te::api::PreparedParagraph* p = nativeOf(block)->paragraph.get()) {
    std::vector<int32_t> rotations;
    atomRotations(p->run, s.beginItem, s.result.nextStart, s.textBegin, s.textEnd, c->atoms, &rotations);
    // Counts up to nextStart, so a graphic behind the visible end of the line is included.
    for (int32_t i = s.beginItem; i < s.result.nextStart; ++i)
      if (te::GlyphRun::kind(p->run, i) == te::GlyphBits::kKindGraphic) ++c->graphicCount;
    c->rotations = std::move(rotations);
  }
  // Stored before the steps below, because placeGraphics and buildMirrorRegions find the record
  // through the line.
  line._composed(data);
  // Has to come before the graphics are placed: it removes the line's children, and the new
  // graphic holders become children in the next step.
  if (reused) resetDisplay(env, line);
  line._validity(validityName(env, "valid"));
  // 8. The inline graphics.
  placeGraphics(env, line);
  // 6. The glyphs are drawn when the line is first shown.
  if (DisplayNode* node = static_cast<DisplayObject*>(line.raw())->node()) markLineForDrawing(node);
  // 9. The regions of mirrored elements.
  if (nativeOf(block)->hasEventMirror && content.raw())
    buildMirrorRegions(env, block, line, s.previous, s.textBegin,
                       s.result.nextStart > s.result.visibleEnd && nativeOf(block)->paragraph
                           ? te::rawIndexOf(nativeOf(block)->paragraph->run, s.result.visibleEnd)
                           : s.textEnd);
}

// The line with no content: no links, no text, the given baselines.
void setupEmptyLine(MethodEnv* env, TextBlock block, TextLine line, const int32_t baselines[te::kBaselineSlots],
                    bool fitSomething) {
  // The defaults stand for a line without neighbours, text or program. Only a reused line gets
  // here, so setupLine is told to reset its display state.
  LineSetup s;
  std::copy(baselines, baselines + te::kBaselineSlots, s.baselines);
  s.fitSomething = fitSomething;
  setupLine(env, block, line, s, true);
  line._previousLine(TextLine(nullptr));
  line._nextLine(TextLine(nullptr));
}

int32_t composerWidth(double width) {
  // NaN means no width limit. A negative width, which the callers let through together with
  // fitSomething, becomes 0. The largest width they accept, 1000000 pixels, makes 2048000000 units
  // and still fits into int32.
  if (!(width == width)) return te::kUnlimitedWidth;
  return std::max(0, rnd(width * kUnit));
}

// Whether the junction at the end of a line is a break opportunity; else the composer broke where none was.
bool endsOnBreak(te::GlyphRun* run, int32_t nextStart) {
  // The end of the paragraph counts as a proper break. Elsewhere the junction in front of the next
  // line's first item is asked, and the values 2 and 3 are the ones taken as a break.
  if (nextStart >= run->count) return true;
  uint32_t b = te::breakOpportunity(run, nextStart);
  return b == 2 || b == 3;
}

TextLine doCreateTextLine(MethodEnv* env, TextBlock block, TextLine previousLine, double width, double lineOffset,
                          bool fitSomething, TextLine reuseLine) {
  // 1. A reused line leaves its block first.
  if (reuseLine.raw())
    if (TextBlock owner = reuseLine._textBlock(); owner.raw()) releaseLines(env, owner, reuseLine, reuseLine, Quiet::Yes);
  te::api::TextBlockObject* native = nativeOf(block);
  ContentElement content = block._content();
  // 5. Empty re-creation.
  if (reuseLine.raw() && (!content || (width == 0 && !fitSomething))) {
    // Shaping is not needed for the empty line itself, but errors in the content are raised here
    // as they are for an ordinary line.
    if (content) ensureShaped(env, block);
    int32_t baselines[te::kBaselineSlots];
    lineBaselines(env, block, nullptr, 0, 0, baselines);
    setupEmptyLine(env, block, reuseLine, baselines, fitSomething);
    // setupLine has just called the line valid, so this must follow it. The line covers no text,
    // and the caller gets null although the reused line was cleared.
    setValidity(env, reuseLine, "invalid", false);
    if (width == 0) block._textLineCreationResult(env->core()->internLatin1Chars("insufficientWidth"));
    return TextLine(nullptr);
  }
  // 4. The paragraph, prepared and shaped.
  ensureShaped(env, block);
  te::api::PreparedParagraph* paragraph = native->paragraph.get();
  te::GlyphRun* run = paragraph->run;
  int32_t end = run->count;
  // 6. Where the line starts.
  int32_t begin = previousLine.raw() && previousLine._composed().raw() ? previousLine._composed()->nextStartItem : 0;
  // The previous line's nextStartItem is an index into the current run, which is why callers
  // insist on a valid previous line: a change of the text makes the lines from there on invalid.
  // Nothing is left when that line ended the paragraph or when the paragraph is empty.
  if (begin >= end) {
    block._textLineCreationResult(env->core()->internLatin1Chars("complete"));
    return TextLine(nullptr);
  }
  // 8. Compose.
  TabStops tabs;
  loadTabStops(block, lineOffset, &tabs);
  // The matcher, like the tab stops and the soft hyphens, is read only while fillLine runs, so all
  // of them can point into the paragraph without copying it.
  TokenMatcher matcher;
  matcher.text = &paragraph->rawText;
  SoftHyphens softHyphens;
  softHyphens.paragraph = paragraph;
  // Looked up once over the raw text. Without a soft hyphen the composer gets no hyphenator and
  // asks for no candidates.
  bool hasSoftHyphen = std::find(paragraph->rawText.begin(), paragraph->rawText.end(), SoftHyphens::kSoftHyphen) !=
                       paragraph->rawText.end();
  LineSetup s;
  {
    EngineLockScope engine;
    te::fillLine(run, begin, end, composerWidth(width), fitSomething ? 1 : 0, 0, paragraph->policy, &tabs.provider,
                 &matcher.matcher, hasSoftHyphen ? &softHyphens.hyphenator : nullptr, &s.result);
  }
  raiseRunError(env, run->error);
  // No item was consumed. This is caught before the list is touched, because a line that does not
  // advance would be made again and again at the same place.
  if (s.result.nextStart <= begin) {
    block._textLineCreationResult(env->core()->internLatin1Chars("insufficientWidth"));
    return TextLine(nullptr);
  }
  // 9-10. Baselines and the raw text range.
  lineBaselines(env, block, run, begin, s.result.nextStart, s.baselines);
  // Items are translated to raw text. If the text is one surrogate pair followed by "ab", items 0,
  // 1 and 2 stand at raw indices 0, 2 and 3. At the end of the run no item is left to ask, so the
  // size of the raw text is used.
  int32_t textBegin = te::rawIndexOf(run, begin);
  int32_t textEnd = s.result.nextStart >= run->count ? int32_t(paragraph->rawText.size())
                                                     : te::rawIndexOf(run, s.result.nextStart);
  // 11. The old line that held the new line's end.
  TextLine q = lineAtCharIndex(env, block, textEnd, Quiet::Yes);
  // True when no old line remains after the new one, which then becomes the block's last line.
  // Otherwise q is the old line holding the first unit after the new line, and sumBeforeQ is the
  // text before q, measured before the list is changed.
  bool replaced = !q.raw() || q.raw() == reuseLine.raw();
  int32_t sumBeforeQ = 0;
  if (!replaced)
    for (TextLine l = block._firstLine(); l.raw() && l.raw() != q.raw(); l = l._nextLine()) sumBeforeQ += rawTextLengthOfLine(l);
  // 12. The lines over the new one's range.
  invalidateRange(env, block, textBegin, textEnd - textBegin, false);
  // 13. The line.
  TextLine line = reuseLine;
  if (line.raw()) {
    // A reused line is cut loose from its former neighbours on both sides. setupLine then gives it
    // new links.
    if (TextLine n = line._nextLine(); n.raw()) n._previousLine(TextLine(nullptr));
    if (TextLine pl = line._previousLine(); pl.raw()) pl._nextLine(TextLine(nullptr));
  } else {
    line = newTextLine(env);
  }
  // 14. The lines between the previous line and Q drop out.
  if (previousLine.raw())
    if (TextLine old = previousLine._nextLine(); old.raw()) old._previousLine(TextLine(nullptr));
  // The old lines between previousLine and q are now cut off at both ends, and setupLine puts the
  // new line in their place. If q followed previousLine directly, the first cut has already
  // cleared q's link and there is nothing left to do here.
  if (!replaced)
    if (TextLine old = q._previousLine(); old.raw()) old._nextLine(TextLine(nullptr));
  // 15. Set the line up.
  {
    EngineLockScope engine;
    // Records the positioned glyphs into a program of its own, so the line can be drawn later
    // without the run.
    s.program = te::recordLine(run, begin, s.result.visibleEnd, s.result.nextStart, nullptr);
  }
  raiseRunError(env, run->error);
  s.previous = previousLine;
  s.next = replaced ? TextLine(nullptr) : q;
  s.beginItem = begin;
  s.textBegin = textBegin;
  s.textEnd = textEnd;
  s.width = width;
  s.fitSomething = fitSomething;
  setupLine(env, block, line, s, reuseLine.raw() != nullptr);
  // 16. The ends of the list and the lengths after the line.
  if (!previousLine.raw()) block._firstLine(line);
  // Lines that followed earlier have dropped out of the list, so the new line is its end.
  if (replaced) {
    block._lastLine(line);
  } else {
    int32_t t = 0;
    bool allValid = true;
    // Walks back from the new line to the head, adding up the text now covered and noting whether
    // the lines so far are all valid.
    for (TextLine l = line; l.raw(); l = l._previousLine()) {
      t += rawTextLengthOfLine(l);
      allValid = allValid && isValid(l);
    }
    // The new line ends inside q. With old lines of 10 units each, a second line made again with 7
    // gives t = 17 against sumBeforeQ = 10, so q shrinks to 10 + 10 - 17 = 3 units and the lengths
    // still add up to the same text.
    if (t != sumBeforeQ) {
      q._composed()->rawTextLength = sumBeforeQ + q._composed()->rawTextLength - t;
    } else if (allValid) {
      for (TextLine l = q; l.raw() && validityIs(l, "possiblyInvalid"); l = l._nextLine())
        setValidity(env, l, "valid", false);
    }
  }
  // 17.
  markFirstInvalidLineStale(block);
  // "emergency" tells script that the line was cut where the text offers no break, for example
  // inside a word too long for the width.
  block._textLineCreationResult(
      env->core()->internLatin1Chars(endsOnBreak(run, s.result.nextStart) ? "success" : "emergency"));
  return line;
}

// The common routine of the four boundary queries.
int32_t boundary(MethodEnv* env, TextBlock block, int32_t index, bool next, bool words) {
  ContentElement content = block._content();
  // Without content the length is 0, so the range check rejects whatever index was passed.
  int32_t n = content ? rawTextLengthOf(env, content) : 0;
  if (index < 0 || index >= n) indexOutOfBounds(env);
  // Only an existing line that is not valid raises the error. Text that no line covers yet passes,
  // so boundaries can be asked before lines are made.
  if (TextLine line = lineAtCharIndex(env, block, index, Quiet::Yes); line.raw() && !isValid(line))
    topOf(env)->throwPlayerError(ErrorId::TextLineInvalid);
  // Boundaries come from the analysis passes, so the paragraph is prepared but not shaped.
  ensurePrepared(env, block);
  te::GlyphRun* run = nativeOf(block)->paragraph->run;
  int32_t r = next ? te::GlyphRun::nextBoundary(run, index, words) : te::GlyphRun::previousBoundary(run, index, words);
  // A negative answer means that there is no boundary in that direction.
  if (r < 0) indexOutOfBounds(env);
  return r;
}

}  // namespace

// ---- drawing -------------------------------------------------------------------------------------------------

namespace {

// Only lines are marked, so the node's object is a TextLine.
void drawPendingLine(DisplayNode* node) {
  DisplayObject* object = DisplayObject::ofNode(node);
  // The node can be drawn when its object is gone or when the line has no record; either way
  // nothing is drawn.
  if (!object) return;
  ComposedLine c = TextLine(object)._composed();
  if (!c.raw()) return;
  te::api::drawLineOutlines(object->graphicsTarget(), c->program);
}

void markLineForDrawing(DisplayNode* node) {
  // The hook is installed by the initialiser of a static, so it is set once, when the first line
  // is marked.
  static const bool installed = [] {
    DisplayNode::setPendingDrawingHook(&drawPendingLine);
    return true;
  }();
  (void)installed;
  // The flag leaves the glyphs to the hook, and invalidating the node asks for it to be drawn.
  // Lines that are made but not shown thus cost no outlines.
  node->setFlags(nodeflag::kPendingDrawing);
  node->invalidate();
}

}  // namespace


// ---- invalidation entry points of the element bodies ---------------------------------------------------------

namespace content {

void invalidateAllLines(MethodEnv* env, TextBlock block) {
  // In a block without lines both ends are null. No line is marked then, but the paragraph is
  // still dropped.
  invalidateLines(env, block, block._firstLine(), block._lastLine(), true);
}

// A change inside an element can move the break that ends the line before it.
// NOTE: text added after the last line lies in no line, yet the last line no longer ends the text: it is taken as
// the changed line, so that it does not stay "valid".
void invalidateFrom(MethodEnv* env, TextBlock block, int32_t index) {
  TextLine first = lineAtCharIndex(env, block, index, Quiet::Yes);
  if (!first.raw()) first = block._lastLine();
  // The one line is passed as both ends. Because the change is a full one, the line before it and
  // the lines after it become invalid too.
  invalidateLines(env, block, first, first, true);
}

}  // namespace content

// ---- TextBlock -------------------------------------------------------------------------------------------------

TextLine TextBlock_get_firstLine(TextBlock self, MethodEnv*) { return self._firstLine(); }
TextLine TextBlock_get_lastLine(TextBlock self, MethodEnv*) { return self._lastLine(); }
String* TextBlock_get_textLineCreationResult(TextBlock self, MethodEnv*) { return self._textLineCreationResult(); }

TextLine TextBlock_get_firstInvalidLine(TextBlock self, MethodEnv*) {
  te::api::TextBlockObject* native = nativeOf(self);
  // The walk happens only when something has marked the answer stale. Null is an answer as well
  // and means that no line needs to be made again; the flag, not the pointer, tells whether it is
  // current.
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
  // A negative width is accepted together with fitSomething. NaN fails both comparisons, passes,
  // and reaches composerWidth as no limit.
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
  // Cleared after the checks, so a refused call leaves the line's user data as it was.
  textLine_.userData(kNullValue);
  return self.DoCreateTextLine(previousLine_, width_, lineOffset_, fitSomething_, textLine_);
}

TextLine TextBlock_DoCreateTextLine(TextBlock self, TextLine previousLine_, double width_, double lineOffset_,
                                    bool fitSomething_, TextLine reuseLine_, MethodEnv* env) {
  return doCreateTextLine(env, self, previousLine_, width_, lineOffset_, fitSomething_, reuseLine_);
}

TextLine TextBlock_getTextLineAtCharIndex(TextBlock self, int32_t charIndex_, MethodEnv* env) {
  // Not quiet: an index outside the text raises the range error, while one inside the text but
  // beyond the existing lines gives the last line.
  return lineAtCharIndex(env, self, charIndex_, Quiet::No);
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
  // Existing lines are not affected, as they carry their own program and atoms. The next line or
  // boundary query prepares the paragraph again.
  native->paragraph.reset();
  native->creationState = CreationState::Nothing;
}

void TextBlock_releaseLines(TextBlock self, TextLine firstLine_, TextLine lastLine_, MethodEnv* env) {
  releaseLines(env, self, firstLine_, lastLine_, Quiet::No);
}

String* TextBlock_dump(TextBlock self, MethodEnv* env) {
  std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n";
  // Stops at the first line that is not valid, so the dump can hold fewer lines than the block.
  for (TextLine line = self._firstLine(); line.raw() && isValid(line); line = line._nextLine())
    out += textengine::api::dumpLine(line._composed().operator->(), 1);
  out += "</block>\n";
  return env->core()->newStringFromCString(out.c_str());
}

// ---- ComposedLine ----------------------------------------------------------------------------------------------

void ComposedLine_ctor(ComposedLine, MethodEnv*) {}

// ---- TextLine ----------------------------------------------------------------------------------------------------

// public function TextLine() { userData = undefined; super(); }
// Only a TextBlock makes lines.
void TextLine_ctor(TextLine self, MethodEnv* env) {
  AotBody cx(env);
  // newTextLine raises the flag around its own construction; at other times the constructor ends
  // here.
  if (!gMakingLine) throwError(env, ErrorId::CannotInstantiateClass, "TextLine");
  self.userData(kUndefinedValue);
  cx.constructSuper(self.raw());
}

namespace {

// Lines are set up before script sees them; a missing record raises the null-reference error through `->`.
const te::api::ComposedLineObject& composed(TextLine line) { return *line._composed().operator->(); }

double pixels(int32_t v) { return double(v) / kUnit; }

const te::LineAtom& atomAt(MethodEnv* env, TextLine line, int32_t index) {
  const auto& atoms = composed(line).atoms;
  // Shared range check of the atom queries. The reference points into the line's record and must
  // not be kept beyond the next setup of the line, which replaces that record.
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
  // Setting the present value again is accepted before the order is looked at, so "invalid" on an
  // invalid line raises nothing.
  if (now && value_->equals(now)) return;
  static constexpr const char* kOrder[] = {"valid", "possiblyInvalid", "invalid", "static"};
  int32_t from = -1, to = -1;
  // Turns both names into positions in kOrder. From "valid" (0), "invalid" (2) is allowed and
  // "possiblyInvalid" (1) is refused; from "static" (3), "invalid" is refused. Names not in the
  // table leave `to` at -1 and are refused as well.
  for (int32_t i = 0; i < 4; ++i) {
    if (now && now->equalsCString(kOrder[i])) from = i;
    if (value_->equalsCString(kOrder[i])) to = i;
  }
  bool allowed = to == 3 || (to == 2 && from < 2);
  if (to < 0 || !allowed) throwError(env, ErrorId::ParameterNotAccepted, "validity");
  // Here the block is marked too, since a single change by script has no caller that would do it
  // afterwards.
  setValidity(env, self, kOrder[to], true);
}

bool TextLine_get_hasGraphicElement(TextLine self, MethodEnv*) { return composed(self).graphicCount != 0; }
bool TextLine_get_hasTabs(TextLine self, MethodEnv*) { return composed(self).hasTabs; }
double TextLine_get_ascent(TextLine self, MethodEnv*) { return pixels(composed(self).baselines[te::kTopReference]); }
double TextLine_get_descent(TextLine self, MethodEnv*) {
  // The reference below the baseline is negative in the table, so -3 pixels is answered as a
  // descent of 3. The ascent is read without a change of sign.
  return -pixels(composed(self).baselines[te::kBottomReference]);
}
double TextLine_get_textHeight(TextLine self, MethodEnv* env) {
  return TextLine_get_ascent(self, env) + TextLine_get_descent(self, env);
}
double TextLine_get_textWidth(TextLine self, MethodEnv*) { return composed(self).textWidth; }
double TextLine_get_totalAscent(TextLine self, MethodEnv* env) {
  // Graphics can only extend the line beyond its font's ascent. The descent below works the same
  // way with the sign turned.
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
  // NaN coordinates count as 0.
  double x = std::isnan(stageX_) ? 0 : stageX_, y = std::isnan(stageY_) ? 0 : stageY_;
  double lx = 0, ly = 0;
  auto* object = static_cast<DisplayObject*>(self.raw());
  // The display list works in twips, 20 to a pixel, and the fraction of a twip is dropped. When
  // the point cannot be converted, the answer is -1, as for a miss.
  if (!object->stageToLocal(double(int32_t(x * 20)), double(int32_t(y * 20)), &lx, &ly)) return -1;
  // From local twips to the units of the atoms: 200 twips are 10 pixels and become 20480.
  int32_t px = rnd(lx / 20 * kUnit), py = rnd(ly / 20 * kUnit);
  const auto& c = composed(self);
  int32_t top = -c.baselines[te::kTopReference], bottom = -c.baselines[te::kBottomReference];
  for (size_t i = 0; i < c.atoms.size(); ++i) {
    const te::LineAtom& a = c.atoms[i];
    // Both edges belong to the atom, so a point on the edge shared by two atoms goes to the one
    // that comes first. Above or below the line's references there is no hit.
    if (px >= a.left && px <= a.right && py >= top && py <= bottom) return int32_t(i);
  }
  return -1;
}

int32_t TextLine_getAtomIndexAtCharIndex(TextLine self, int32_t charIndex_, MethodEnv*) {
  const auto& atoms = composed(self).atoms;
  // The index counts in the block's raw text, not from the start of the line. An atom's end is
  // exclusive, and an index outside the line gives -1 without an error.
  for (size_t i = 0; i < atoms.size(); ++i)
    if (charIndex_ >= atoms[i].begin && charIndex_ < atoms[i].end) return int32_t(i);
  return -1;
}

ScriptObject* TextLine_getAtomBounds(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  AotBody cx(env);
  const te::LineAtom& a = atomAt(env, self, atomIndex_);
  const auto& c = composed(self);
  // Top and bottom come from the line and not from the glyphs, so the atoms of one line share the
  // same top and height. The rectangle is in the line's own coordinates, in pixels.
  double top = -pixels(c.baselines[te::kTopReference]), bottom = -pixels(c.baselines[te::kBottomReference]);
  return valueObject(cx.construct(apiBaseClass(env, kClass_Rectangle), pixels(a.left), top,
                                  pixels(a.right) - pixels(a.left), bottom - top));
}

int32_t TextLine_getAtomBidiLevel(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  return atomAt(env, self, atomIndex_).bidiLevel;
}

String* TextLine_getAtomTextRotation(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  // Called for its range check alone. The code is read from the separate rotations vector, which
  // can be empty, and then counts as 0.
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
  return pixels(atomAt(env, self, atomIndex_).center);
}
bool TextLine_getAtomWordBoundaryOnLeft(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  return atomAt(env, self, atomIndex_).wordBoundaryOnLeft;
}

// The graphic of the GraphicElement that the atom stands for, or null.
DisplayObject* TextLine_getAtomGraphic(TextLine self, int32_t atomIndex_, MethodEnv* env) {
  const te::LineAtom& a = atomAt(env, self, atomIndex_);
  // A static line has left its block, so it finds no content and answers null.
  TextBlock block = self._textBlock();
  ContentElement e = block.raw() ? block._content() : ContentElement(nullptr);
  while (e && kindOf(env, e.raw()) == ElementKind::Group) {
    GroupElement g(e.raw());
    int32_t base = beginIndexInBlock(env, g);
    // The search goes down through nested groups with an index relative to the current one: an
    // atom at 12 in a group beginning at 10 asks for the child at 2. It reads the element tree as
    // it is now, so an atom that no longer falls into the group gives null.
    if (a.begin - base < 0 || a.begin - base >= rawTextLengthOf(env, g)) return nullptr;
    e = g.getElementAtCharIndex(a.begin - base);
  }
  if (!e || kindOf(env, e.raw()) != ElementKind::Graphic) return nullptr;
  return static_cast<DisplayObject*>(GraphicElement(e.raw())._graphic());
}

double TextLine_getBaselinePosition(TextLine self, String* baseline_, MethodEnv* env) {
  if (!baseline_) throwError(env, ErrorId::NullParameter, "baseline");
  int32_t code = codes::kDominantBaseline.codeOf(baseline_);
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, "baseline");
  // The baseline's code is also its index in the table. The sign is turned because positions are
  // answered with y growing downwards.
  return -pixels(composed(self).baselines[code]);
}

String* TextLine_dump(TextLine self, MethodEnv* env) {
  if (!isValid(self)) return nullptr;
  std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n";
  out += textengine::api::dumpLine(self._composed().operator->(), 0);
  return env->core()->newStringFromCString(out.c_str());
}

// public function getMirrorRegion(mirror:EventDispatcher):TextLineMirrorRegion {
//   var regions:Vector.<TextLineMirrorRegion> = mirrorRegions;
//   for (var i:int = 0; regions && i < regions.length; i++) if (regions[i].mirror == mirror) return regions[i];
//   return null;
// }
TextLineMirrorRegion TextLine_getMirrorRegion(TextLine self, events::EventDispatcherObject* mirror_, MethodEnv*) {
  ScriptObject* regions = self.mirrorRegions();
  for (uint32_t i = 0; i < countOf(regions); ++i) {
    ScriptValue v = static_cast<VectorBaseObject*>(regions)->valueAt(i);
    if (!isObjectValue(v) || isNullValue(v)) continue;
    TextLineMirrorRegion r(valueObject(v));
    // An element split into several runs has several regions with the same mirror; the first in
    // vector order is returned.
    if (r.mirror() == mirror_) return r;
  }
  return TextLineMirrorRegion(nullptr);
}

void TextLine_flushAtomData(TextLine, MethodEnv*) {}

namespace {
// Shared by the setters below, which raise this error whatever value they are given.
[[noreturn]] void refused(MethodEnv* env) { topOf(env)->throwPlayerError(ErrorId::TextLineMemberRefused); }
}  // namespace

void TextLine_set_focusRect(TextLine, ScriptValue, MethodEnv* env) { refused(env); }
void TextLine_set_tabChildren(TextLine, bool, MethodEnv* env) { refused(env); }
void TextLine_set_tabEnabled(TextLine, bool, MethodEnv* env) { refused(env); }
void TextLine_set_tabIndex(TextLine, int32_t, MethodEnv* env) { refused(env); }
void TextLine_set_contextMenu(TextLine, menus::MenuObject*, MethodEnv* env) { refused(env); }

// ---- TextLineMirrorRegion ------------------------------------------------------------------------------------

void TextLineMirrorRegion_ctor(TextLineMirrorRegion, MethodEnv*) {}
TextLine TextLineMirrorRegion_get_textLine(TextLineMirrorRegion self, MethodEnv*) { return self._textLine(); }
TextLineMirrorRegion TextLineMirrorRegion_get_nextRegion(TextLineMirrorRegion self, MethodEnv*) {
  return self._nextRegion();
}
TextLineMirrorRegion TextLineMirrorRegion_get_previousRegion(TextLineMirrorRegion self, MethodEnv*) {
  return self._previousRegion();
}
events::EventDispatcherObject* TextLineMirrorRegion_get_mirror(TextLineMirrorRegion self, MethodEnv*) {
  return self._mirror();
}
ContentElement TextLineMirrorRegion_get_element(TextLineMirrorRegion self, MethodEnv* env) {
  TextLine line = self._textLine();
  // The element is answered only while the line is valid, because the content may have changed
  // since the region was made. The other getters here answer without that check.
  if (!line.raw() || !isValid(line)) topOf(env)->throwPlayerError(ErrorId::TextLineInvalid);
  return self._element();
}
ScriptObject* TextLineMirrorRegion_get_bounds(TextLineMirrorRegion self, MethodEnv*) { return self._bounds(); }

}  // namespace qz::abc_apilib
#endif
