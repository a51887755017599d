// The compiled bodies of text_engine_content.as, each under the ActionScript it stands for: the element tree
// (its raw text, its edits and their checks) and the TextBlock that owns one tree. Every check of an edit comes
// before its first store, so a refused edit changes nothing.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <unordered_set>

#include "apilib/ContentElement.h"
#include "apilib/EastAsianJustifier.h"
#include "apilib/ElementFormat.h"
#include "apilib/FontDescription.h"
#include "apilib/GraphicElement.h"
#include "apilib/GroupElement.h"
#include "apilib/SpaceJustifier.h"
#include "apilib/Sprite.h"
#include "apilib/TabStop.h"
#include "apilib/TextBlock.h"
#include "apilib/TextElement.h"
#include "apilib/TextJustifier.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/text/engine/ContentTree.h"
#include "display/text/engine/EngineCodes.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;

namespace content {

namespace codes = textengine::api;

// ElementKind is declared in ContentTree.h.

// The three element classes are final: an exact class test is an `is` test.
ElementKind kindOf(MethodEnv* env, const ScriptObject* e) {
  const Traits* t = e->traits();
  if (t == apiBaseClass(env, kClass_TextElement)->instanceTraits()) return ElementKind::Text;
  if (t == apiBaseClass(env, kClass_GraphicElement)->instanceTraits()) return ElementKind::Graphic;
  if (t == apiBaseClass(env, kClass_GroupElement)->instanceTraits()) return ElementKind::Group;
  return ElementKind::Other;
}

VectorBaseObject* asVector(ScriptObject* v) { return static_cast<VectorBaseObject*>(v); }

uint32_t countOf(ScriptObject* v) { return v ? asVector(v)->getLength() : 0; }

// Entry `i` of a Vector of ContentElement; null entries stay null.
ContentElement entryOf(ScriptObject* v, uint32_t i) {
  ScriptValue e = asVector(v)->valueAt(i);
  return ContentElement(isObjectValue(e) && !isNullValue(e) ? valueObject(e) : nullptr);
}

ScriptObject* newElementVector(MethodEnv* env, uint32_t length) {
  return VectorClass::createVector(env->toplevel(), apiBaseClass(env, kClass_ContentElement), length);
}

[[noreturn]] void outOfBounds(MethodEnv* env) { throwError(env, ErrorId::IndexOutOfBounds); }
[[noreturn]] void invalid(MethodEnv* env) { throwError(env, ErrorId::InvalidParameter); }

int32_t rawTextLengthOf(MethodEnv* env, ContentElement e) {
  switch (kindOf(env, e.raw())) {
    case ElementKind::Text: {
      String* t = TextElement(e.raw())._text();
      return t ? t->length() : 0;
    }
    case ElementKind::Graphic:
      return 1;
    case ElementKind::Group: {
      ScriptObject* v = GroupElement(e.raw())._elements();
      int32_t n = 0;
      for (uint32_t i = 0; i < countOf(v); ++i)
        if (ContentElement c = entryOf(v, i)) n += rawTextLengthOf(env, c);
      return n;
    }
    case ElementKind::Other:
      break;
  }
  return 0;
}


// A leaf's text, or a group's children's texts in order. A graphic holds U+FDEF in the raw text, nothing in the
// shown text.
String* textOf(MethodEnv* env, ContentElement e, TextForm form) {
  VmCore* core = env->core();
  switch (kindOf(env, e.raw())) {
    case ElementKind::Text:
      return TextElement(e.raw())._text();
    case ElementKind::Graphic: {
      if (form == TextForm::Shown) return core->internLatin1Chars("");
      const char16_t mark[1] = {char16_t(ContentElement::GRAPHIC_ELEMENT)};
      return core->internUtf16Chars(mark, 1);
    }
    case ElementKind::Group: {
      ScriptObject* v = GroupElement(e.raw())._elements();
      String* out = core->internLatin1Chars("");
      for (uint32_t i = 0; i < countOf(v); ++i) {
        ContentElement c = entryOf(v, i);
        if (!c) continue;
        String* part = textOf(env, c, form);
        if (part && part->length() > 0) out = String::concatenate(out, part);
      }
      return out;
    }
    case ElementKind::Other:
      break;
  }
  return nullptr;
}

void setTextBlockOf(MethodEnv* env, ContentElement e, TextBlock block) {
  e._textBlock(block);
  if (kindOf(env, e.raw()) != ElementKind::Group) return;
  ScriptObject* v = GroupElement(e.raw())._elements();
  for (uint32_t i = 0; i < countOf(v); ++i)
    if (ContentElement c = entryOf(v, i)) setTextBlockOf(env, c, block);
}

// The raw text offset of `child` in its group: the raw lengths of the siblings before it.
int32_t offsetOfChild(MethodEnv* env, GroupElement group, ContentElement child) {
  ScriptObject* v = group._elements();
  int32_t n = 0;
  for (uint32_t i = 0; i < countOf(v); ++i) {
    ContentElement c = entryOf(v, i);
    if (c.raw() == child.raw()) break;
    if (c) n += rawTextLengthOf(env, c);
  }
  return n;
}

int32_t beginIndexInBlock(MethodEnv* env, ContentElement e) {
  GroupElement parent = e._groupElement();
  if (!parent) return e._textBlock().raw() ? 0 : -1;
  int32_t base = beginIndexInBlock(env, parent);
  return base < 0 ? -1 : base + offsetOfChild(env, parent, e);
}

}  // namespace content

namespace {
using namespace content;

bool hasRotatedText(MethodEnv* env, ScriptObject* v) {
  for (uint32_t i = 0; i < countOf(v); ++i) {
    ContentElement c = entryOf(v, i);
    if (!c) continue;
    ElementKind k = kindOf(env, c.raw());
    if (k == ElementKind::Group && hasRotatedText(env, GroupElement(c.raw())._elements())) return true;
    if (k == ElementKind::Text && c._textRotation() != 0) return true;
  }
  return false;
}

bool selfOrAncestorRotated(ContentElement e) {
  for (ContentElement a = e; a; a = a._groupElement())
    if (a._textRotation() != 0) return true;
  return false;
}

ContentElement rootOf(ContentElement e) {
  while (GroupElement parent = e._groupElement()) e = parent;
  return e;
}

// The lines of `block` from the one holding `firstIndex` on no longer show its text; the block prepares its
// paragraph again.
void linesChanged(MethodEnv* env, TextBlock block, int32_t firstIndex) { invalidateFrom(env, block, firstIndex); }

// True when `v` may not become children of `group`: null or foreign entries, an entry that is some block's
// content, has a parent, appears twice, or would close a cycle (the root of the group's own tree); rotated text
// under a rotated group.
bool refusesNewChildren(MethodEnv* env, GroupElement group, ScriptObject* v) {
  if (countOf(v) == 0) return false;
  std::unordered_set<const ScriptObject*> seen;
  ContentElement root = rootOf(group);
  for (uint32_t i = 0; i < countOf(v); ++i) {
    ContentElement c = entryOf(v, i);
    if (!c || c.raw() == group.raw() || kindOf(env, c.raw()) == ElementKind::Other) return true;
    TextBlock block = c._textBlock();
    if (block.raw() && block._content().raw() == c.raw()) return true;
    if (c._groupElement()) return true;
    // NOTE: a detached group could otherwise adopt the root of its own tree, and every walk would then recurse
    // without end.
    if (c.raw() == root.raw()) return true;
    if (!seen.insert(c.raw()).second) return true;
  }
  return hasRotatedText(env, v) && selfOrAncestorRotated(group);
}

void adopt(GroupElement group, ContentElement child, MethodEnv* env) {
  child._groupElement(group);
  if (TextBlock block = group._textBlock(); block.raw()) setTextBlockOf(env, child, block);
}

void setElementsOf(MethodEnv* env, GroupElement self, ScriptObject* value) {
  if (refusesNewChildren(env, self, value)) invalid(env);
  if (!value) {
    self._elements(nullptr);
  } else if (countOf(value) > 0) {
    uint32_t n = countOf(value);
    ScriptObject* copy = newElementVector(env, n);
    for (uint32_t i = 0; i < n; ++i) {
      ContentElement c = entryOf(value, i);
      asVector(copy)->convertAndStore(i, c.value());
      if (c) adopt(self, c, env);
    }
    // The previous children keep their parent and block: they are not detached.
    self._elements(copy);
  }
  TextBlock block = self._textBlock();
  if (block.raw() && rawTextLengthOf(env, self) != 0) linesChanged(env, block, beginIndexInBlock(env, self));
}

enum class Invalidate : uint8_t { No, Yes };
enum class Detach : uint8_t { No, Yes };

// The core of the group edits: replaces elements [begin, end) by `newElements`; returns the removed ones.
ScriptObject* replaceRange(MethodEnv* env, GroupElement self, int32_t begin, int32_t end, ScriptObject* newElements,
                           Invalidate invalidate, Detach detach) {
  ScriptObject* elements = self._elements();
  // 1. A group without children takes the new ones as its first.
  if (!elements) {
    if (begin == 0 && end == 0) {
      setElementsOf(env, self, newElements);
      return nullptr;
    }
    outOfBounds(env);
  }
  // 2. Nothing to remove and nothing to insert.
  if (begin == end && countOf(newElements) == 0) return nullptr;
  // 3. The range, ordered and within the children.
  int32_t count = int32_t(countOf(elements));
  if (begin < 0 || begin > count || end < 0 || end > count || begin > end) outOfBounds(env);
  // 4. The removed elements, detached when asked; the first index of the change.
  ScriptObject* removed = newElementVector(env, uint32_t(end - begin));
  int32_t firstIndex = -1;
  for (int32_t i = 0; i < end - begin; ++i) {
    ContentElement e = entryOf(elements, uint32_t(begin + i));
    asVector(removed)->convertAndStore(uint32_t(i), e.value());
    if (!e) continue;
    if (firstIndex < 0) firstIndex = beginIndexInBlock(env, e);
    if (detach == Detach::Yes) {
      e._groupElement(nullptr);
      setTextBlockOf(env, e, nullptr);
    }
  }
  // 5. The new ones join.
  uint32_t added = countOf(newElements);
  for (uint32_t i = 0; i < added; ++i) {
    ContentElement e = entryOf(newElements, i);
    if (!e) continue;
    adopt(self, e, env);
    if (firstIndex < 0) firstIndex = beginIndexInBlock(env, e);
  }
  // 6. Splice; the new entries are read before the gap opens, in case newElements is the group's own Vector.
  std::vector<ScriptValue> incoming;
  for (uint32_t i = 0; i < added; ++i) incoming.push_back(entryOf(newElements, i).value());
  asVector(elements)->openGap(uint32_t(begin), added, uint32_t(end - begin));
  for (uint32_t i = 0; i < added; ++i) asVector(elements)->convertAndStore(uint32_t(begin) + i, incoming[i]);
  // 7. The lines from the first changed index on.
  TextBlock block = self._textBlock();
  if (block.raw() && invalidate == Invalidate::Yes && firstIndex >= 0) linesChanged(env, block, firstIndex);
  return removed;
}

// The text between begin and end replaced by newText.
void replaceTextRange(MethodEnv* env, TextElement self, int32_t begin, int32_t end, String* newText,
                      Invalidate invalidate) {
  String* text = self._text();
  if (!text) {
    if (begin == 0 && end == 0) {
      self.text(newText);
      return;
    }
    outOfBounds(env);
  }
  if (begin == end && (!newText || newText->length() == 0)) return;
  int32_t len = text->length();
  if (begin < 0 || begin > len || end < 0 || end > len || begin > end) outOfBounds(env);
  String* out = text->substring(0, begin);
  if (newText) out = String::concatenate(out, newText);
  self._text(String::concatenate(out, text->substring(end, len)));
  TextBlock block = self._textBlock();
  if (block.raw() && invalidate == Invalidate::Yes) linesChanged(env, block, beginIndexInBlock(env, self) + begin);
}

void checkBlockChild(MethodEnv* env, ContentElement value) {
  if (value && (kindOf(env, value.raw()) == ElementKind::Other || value._groupElement())) invalid(env);
}

}  // namespace

// ---- ContentElement --------------------------------------------------------------------------------

// public function ContentElement(elementFormat = null, eventMirror = null, textRotation = "rotate0") {
//   userData = undefined;
//   if (getQualifiedClassName(this) == "pryle.text.engine::ContentElement")
//     Error.throwError(ArgumentError, 2012, "ContentElement");
//   this.elementFormat = elementFormat; this.eventMirror = eventMirror; this.textRotation = textRotation;
// }
void ContentElement_ctor(ContentElement self, ElementFormat elementFormat_, EventDispatcher eventMirror_,
                         String* textRotation_, MethodEnv* env) {
  self.userData(kUndefinedValue);
  if (self.raw()->traits() == apiBaseClass(env, kClass_ContentElement)->instanceTraits())
    throwError(env, ErrorId::CannotInstantiateClass, "ContentElement");
  self.elementFormat(elementFormat_);
  self.eventMirror(eventMirror_);
  self.textRotation(textRotation_);
}

TextBlock ContentElement_get_textBlock(ContentElement self, MethodEnv*) { return self._textBlock(); }
int32_t ContentElement_get_textBlockBeginIndex(ContentElement self, MethodEnv* env) {
  return beginIndexInBlock(env, self);
}

ElementFormat ContentElement_get_elementFormat(ContentElement self, MethodEnv*) { return self._elementFormat(); }
// A format in use is locked: a change of format reaches the lines only by a new assignment, which invalidates them.
void ContentElement_set_elementFormat(ContentElement self, ElementFormat value_, MethodEnv* env) {
  int32_t n = rawTextLengthOf(env, self);
  if (TextBlock block = self._textBlock(); block.raw() && n != 0) linesChanged(env, block, beginIndexInBlock(env, self));
  self._elementFormat(value_);
  if (value_ && !value_.locked()) value_.locked(true);
}

EventDispatcher ContentElement_get_eventMirror(ContentElement self, MethodEnv*) {
  return self._eventMirror();
}
void ContentElement_set_eventMirror(ContentElement self, EventDispatcher value_, MethodEnv*) {
  self._eventMirror(value_);
}

GroupElement ContentElement_get_groupElement(ContentElement self, MethodEnv*) { return self._groupElement(); }
String* ContentElement_get_rawText(ContentElement self, MethodEnv* env) { return textOf(env, self, TextForm::Raw); }
String* ContentElement_get_text(ContentElement self, MethodEnv* env) { return textOf(env, self, TextForm::Shown); }

String* ContentElement_get_textRotation(ContentElement self, MethodEnv* env) {
  const char* name = codes::kElementRotation.nameOf(self._textRotation());
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}

// Rotation does not nest: no rotated element under a rotated group.
void ContentElement_set_textRotation(ContentElement self, String* value_, MethodEnv* env) {
  // 1. Null is refused first.
  if (!value_) throwError(env, ErrorId::NullParameter, "textRotation");
  // 2. Under a rotated ancestor even "rotate0" is refused.
  for (GroupElement a = self._groupElement(); a; a = a._groupElement())
    if (a._textRotation() != 0) invalid(env);
  // 3. A group with rotated text below it takes no rotation.
  if (kindOf(env, self.raw()) == ElementKind::Group && hasRotatedText(env, GroupElement(self.raw())._elements()))
    invalid(env);
  // 4. The four rotations; "auto" belongs to ElementFormat only.
  int32_t code = codes::kElementRotation.codeOf(value_);
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, "textRotation");
  // 5. Store; the element's lines change.
  self._textRotation(code);
  if (TextBlock block = self._textBlock(); block.raw() && rawTextLengthOf(env, self) != 0)
    linesChanged(env, block, beginIndexInBlock(env, self));
}

// ---- TextElement -----------------------------------------------------------------------------------

// public function TextElement(text = null, elementFormat = null, eventMirror = null, textRotation = "rotate0") {
//   super(elementFormat, eventMirror, textRotation); this.text = text;
// }
void TextElement_ctor(TextElement self, String* text_, ElementFormat elementFormat_,
                      EventDispatcher eventMirror_, String* textRotation_, MethodEnv* env) {
  ContentElement::constructSuper(env, self, elementFormat_, eventMirror_, textRotation_);
  self.text(text_);
}

void TextElement_set_text(TextElement self, String* value_, MethodEnv* env) {
  self._text(value_);
  if (TextBlock block = self._textBlock(); block.raw()) linesChanged(env, block, beginIndexInBlock(env, self));
}

void TextElement_replaceText(TextElement self, int32_t beginIndex_, int32_t endIndex_, String* newText_,
                             MethodEnv* env) {
  replaceTextRange(env, self, beginIndex_, endIndex_, newText_, Invalidate::Yes);
}

// ---- GraphicElement --------------------------------------------------------------------------------

// public function GraphicElement(graphic = null, elementWidth = 15, elementHeight = 15, elementFormat = null,
//                                eventMirror = null, textRotation = "rotate0") {
//   _holder = new Sprite();
//   super(elementFormat, eventMirror, textRotation);
//   this.elementWidth = elementWidth; this.elementHeight = elementHeight; this.graphic = graphic;
// }
void GraphicElement_ctor(GraphicElement self, DisplayObject graphic_, double elementWidth_, double elementHeight_,
                         ElementFormat elementFormat_, EventDispatcher eventMirror_,
                         String* textRotation_, MethodEnv* env) {
  AotBody cx(env);
  self._holder(Sprite::make(cx));
  ContentElement::constructSuper(env, self, elementFormat_, eventMirror_, textRotation_);
  self.elementWidth(elementWidth_);
  self.elementHeight(elementHeight_);
  self.graphic(graphic_);
}

DisplayObject GraphicElement_get_graphic(GraphicElement self, MethodEnv*) { return self._graphic(); }
// The holder shows the graphic in a line; the line places and turns the holder, never the graphic itself.
void GraphicElement_set_graphic(GraphicElement self, DisplayObject value_, MethodEnv* env) {
  AotBody cx(env);
  Sprite holder = self._holder();
  if (DisplayObject old = self._graphic(); old.raw() && valueToInt32(cx.get(holder, "numChildren"_name)) > 0)
    cx.call(holder, "removeChild"_name, old);
  self._graphic(value_);
  if (value_.raw()) cx.call(holder, "addChild"_name, value_);
}

double GraphicElement_get_elementHeight(GraphicElement self, MethodEnv*) { return self._elementHeight(); }
void GraphicElement_set_elementHeight(GraphicElement self, double value_, MethodEnv* env) {
  self._elementHeight(value_);
  if (TextBlock block = self._textBlock(); block.raw()) linesChanged(env, block, beginIndexInBlock(env, self));
}
double GraphicElement_get_elementWidth(GraphicElement self, MethodEnv*) { return self._elementWidth(); }
void GraphicElement_set_elementWidth(GraphicElement self, double value_, MethodEnv* env) {
  self._elementWidth(value_);
  if (TextBlock block = self._textBlock(); block.raw()) linesChanged(env, block, beginIndexInBlock(env, self));
}

// ---- GroupElement ----------------------------------------------------------------------------------

// public function GroupElement(elements = null, elementFormat = null, eventMirror = null, textRotation = "rotate0") {
//   super(elementFormat, eventMirror, textRotation); setElements(elements);
// }
void GroupElement_ctor(GroupElement self, ScriptObject* elements_, ElementFormat elementFormat_,
                       EventDispatcher eventMirror_, String* textRotation_, MethodEnv* env) {
  ContentElement::constructSuper(env, self, elementFormat_, eventMirror_, textRotation_);
  self.setElements(elements_);
}

int32_t GroupElement_get_elementCount(GroupElement self, MethodEnv*) { return int32_t(countOf(self._elements())); }

ContentElement GroupElement_getElementAt(GroupElement self, int32_t index_, MethodEnv* env) {
  ScriptObject* v = self._elements();
  if (index_ < 0 || !v || uint32_t(index_) >= countOf(v)) outOfBounds(env);
  return entryOf(v, uint32_t(index_));
}

void GroupElement_setElements(GroupElement self, ScriptObject* value_, MethodEnv* env) {
  setElementsOf(env, self, value_);
}

// Wraps children [begin, end) into a new group in their place; the text does not change, so no line does.
GroupElement GroupElement_groupElements(GroupElement self, int32_t beginIndex_, int32_t endIndex_, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* v = self._elements();
  int32_t count = int32_t(countOf(v));
  if (endIndex_ < beginIndex_ || !v) outOfBounds(env);
  if (beginIndex_ < 0 || beginIndex_ >= count || endIndex_ < 0 || endIndex_ > count) outOfBounds(env);
  ScriptObject* moved = newElementVector(env, uint32_t(endIndex_ - beginIndex_));
  for (int32_t i = beginIndex_; i < endIndex_; ++i) {
    ContentElement c = entryOf(v, uint32_t(i));
    if (c) c._groupElement(nullptr);
    asVector(moved)->convertAndStore(uint32_t(i - beginIndex_), c.value());
  }
  GroupElement group = GroupElement::make(cx, moved);
  ScriptObject* one = newElementVector(env, 1);
  asVector(one)->convertAndStore(0, group.value());
  replaceRange(env, self, beginIndex_, endIndex_, one, Invalidate::No, Detach::No);
  return group;
}

// The group at groupIndex gives its children to the receiver, in its place.
void GroupElement_ungroupElements(GroupElement self, int32_t groupIndex_, MethodEnv* env) {
  ScriptObject* v = self._elements();
  if (!v || groupIndex_ < 0 || uint32_t(groupIndex_) >= countOf(v)) outOfBounds(env);
  ContentElement e = entryOf(v, uint32_t(groupIndex_));
  if (!e || kindOf(env, e.raw()) != ElementKind::Group) invalid(env);
  GroupElement g(e.raw());
  if (countOf(g._elements()) < 1) return;
  ScriptObject* children = g._elements();
  // The children leave g before the receiver adopts them.
  for (uint32_t i = 0; i < countOf(children); ++i)
    if (ContentElement c = entryOf(children, i)) c._groupElement(nullptr);
  replaceRange(env, self, groupIndex_, groupIndex_ + 1, children, Invalidate::No, Detach::Yes);
}

// Joins the text elements [begin, end) into the first of them.
TextElement GroupElement_mergeTextElements(GroupElement self, int32_t beginIndex_, int32_t endIndex_, MethodEnv* env) {
  ScriptObject* v = self._elements();
  int32_t count = int32_t(countOf(v));
  if (!v) outOfBounds(env);
  if (beginIndex_ < 0 || beginIndex_ >= count || endIndex_ < 0 || endIndex_ > count) outOfBounds(env);
  // NOTE: an end before the begin would leave no element to merge into.
  if (endIndex_ < beginIndex_) outOfBounds(env);
  if (beginIndex_ == endIndex_) {
    ContentElement e = entryOf(v, uint32_t(beginIndex_));
    if (!e || kindOf(env, e.raw()) != ElementKind::Text) invalid(env);
    return TextElement(e.raw());
  }
  String* merged = env->core()->internLatin1Chars("");
  for (int32_t i = beginIndex_; i < endIndex_; ++i) {
    ContentElement e = entryOf(v, uint32_t(i));
    if (!e || kindOf(env, e.raw()) != ElementKind::Text) invalid(env);
    String* raw = TextElement(e.raw())._text();
    if (raw && raw->length() > 0) merged = String::concatenate(merged, raw);
  }
  TextElement first(entryOf(v, uint32_t(beginIndex_)).raw());
  replaceRange(env, self, beginIndex_ + 1, endIndex_, nullptr, Invalidate::No, Detach::Yes);
  first.text(merged);
  return first;
}

// Splits a text element at splitIndex: a new element before it takes the first part.
TextElement GroupElement_splitTextElement(GroupElement self, int32_t elementIndex_, int32_t splitIndex_,
                                          MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* v = self._elements();
  if (!v || elementIndex_ < 0 || uint32_t(elementIndex_) >= countOf(v)) outOfBounds(env);
  ContentElement e = entryOf(v, uint32_t(elementIndex_));
  if (!e || kindOf(env, e.raw()) != ElementKind::Text) invalid(env);
  TextElement te(e.raw());
  String* t = te._text();
  if (!t || splitIndex_ < 0 || splitIndex_ >= t->length()) outOfBounds(env);
  TextElement first = TextElement::make(cx, t->substring(0, splitIndex_), te._elementFormat());
  replaceTextRange(env, te, 0, splitIndex_, nullptr, Invalidate::No);
  ScriptObject* one = newElementVector(env, 1);
  asVector(one)->convertAndStore(0, first.value());
  replaceRange(env, self, elementIndex_, elementIndex_, one, Invalidate::No, Detach::Yes);
  return te;
}

ScriptObject* GroupElement_replaceElements(GroupElement self, int32_t beginIndex_, int32_t endIndex_,
                                           ScriptObject* newElements_, MethodEnv* env) {
  if (refusesNewChildren(env, self, newElements_)) invalid(env);
  return replaceRange(env, self, beginIndex_, endIndex_, newElements_, Invalidate::Yes, Detach::Yes);
}

// The child whose raw text holds charIndex, counted in the group's own raw text.
ContentElement GroupElement_getElementAtCharIndex(GroupElement self, int32_t charIndex_, MethodEnv* env) {
  ScriptObject* v = self._elements();
  if (charIndex_ < 0 || !v) outOfBounds(env);
  int32_t sum = 0;
  for (uint32_t i = 0; i < countOf(v); ++i) {
    ContentElement c = entryOf(v, i);
    if (!c) continue;
    sum += rawTextLengthOf(env, c);
    if (sum > charIndex_) return c;
  }
  outOfBounds(env);
}

// public function getElementIndex(element:ContentElement):int {
//   for (var i:int = 0; i < elementCount; i++) if (getElementAt(i) == element) return i;
//   return -1;
// }
int32_t GroupElement_getElementIndex(GroupElement self, ContentElement element_, MethodEnv*) {
  for (int32_t i = 0; i < self.elementCount(); i++)
    if (self.getElementAt(i).raw() == element_.raw()) return i;
  return -1;
}

// ---- TextBlock -------------------------------------------------------------------------------------

// public function TextBlock(content = null, tabStops = null, textJustifier = null, lineRotation = "rotate0",
//                           baselineZero = "roman", bidiLevel = 0, applyNonLinearFontScaling = true,
//                           baselineFontDescription = null, baselineFontSize = 12) {
//   userData = undefined;
//   if (content) this.content = content;
//   if (tabStops) this.tabStops = tabStops;
//   this.textJustifier = textJustifier ? textJustifier : TextJustifier.getJustifierForLocale("en");
//   this.lineRotation = lineRotation;
//   if (baselineZero) this.baselineZero = baselineZero;
//   this.bidiLevel = bidiLevel; this.applyNonLinearFontScaling = applyNonLinearFontScaling;
//   if (baselineFontDescription) {
//     this.baselineFontDescription = baselineFontDescription; this.baselineFontSize = baselineFontSize;
//   }
// }
void TextBlock_ctor(TextBlock self, ContentElement content_, ScriptObject* tabStops_, TextJustifier textJustifier_,
                    String* lineRotation_, String* baselineZero_, int32_t bidiLevel_, bool applyNonLinearFontScaling_,
                    FontDescription baselineFontDescription_, double baselineFontSize_, MethodEnv* env) {
  AotBody cx(env);
  self.userData(kUndefinedValue);
  if (content_) self.content(content_);
  if (tabStops_) self.tabStops(tabStops_);
  self.textJustifier(textJustifier_ ? textJustifier_
                                    : TextJustifierClass::of(cx).getJustifierForLocale(cx.str("en"_str)));
  self.lineRotation(lineRotation_);
  if (baselineZero_ && baselineZero_->length() > 0) self.baselineZero(baselineZero_);
  self.bidiLevel(bidiLevel_);
  self.applyNonLinearFontScaling(applyNonLinearFontScaling_);
  if (baselineFontDescription_) {
    self.baselineFontDescription(baselineFontDescription_);
    self.baselineFontSize(baselineFontSize_);
  }
}

ContentElement TextBlock_get_content(TextBlock self, MethodEnv*) { return self._content(); }
// The root of a block's tree has no parent; the old tree leaves the block.
void TextBlock_set_content(TextBlock self, ContentElement value_, MethodEnv* env) {
  checkBlockChild(env, value_);
  if (ContentElement old = self._content()) setTextBlockOf(env, old, nullptr);
  self._content(value_);
  if (value_) setTextBlockOf(env, value_, self);
  invalidateAllLines(env, self);
}

String* TextBlock_get_lineRotation(TextBlock self, MethodEnv* env) {
  const char* name = codes::kElementRotation.nameOf(self._lineRotation());
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}
void TextBlock_set_lineRotation(TextBlock self, String* value_, MethodEnv* env) {
  if (!value_) throwError(env, ErrorId::NullParameter, "lineRotation");
  int32_t code = codes::kElementRotation.codeOf(value_);
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, "lineRotation");
  self._lineRotation(code);
  invalidateAllLines(env, self);
}

String* TextBlock_get_baselineZero(TextBlock self, MethodEnv* env) {
  const char* name = codes::kDominantBaseline.nameOf(self._baselineZero());
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}
// The lines keep their places: a new zero baseline shows in lines made after it.
void TextBlock_set_baselineZero(TextBlock self, String* value_, MethodEnv* env) {
  if (!value_) throwError(env, ErrorId::NullParameter, "baselineZero");
  int32_t code = codes::kDominantBaseline.codeOf(value_);
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, "baselineZero");
  self._baselineZero(code);
}

int32_t TextBlock_get_bidiLevel(TextBlock self, MethodEnv*) { return self._bidiLevel(); }
void TextBlock_set_bidiLevel(TextBlock self, int32_t value_, MethodEnv* env) {
  if (value_ < 0) invalid(env);
  self._bidiLevel(value_);
  invalidateAllLines(env, self);
}

bool TextBlock_get_applyNonLinearFontScaling(TextBlock self, MethodEnv*) { return self._applyNonLinearFontScaling(); }
void TextBlock_set_applyNonLinearFontScaling(TextBlock self, bool value_, MethodEnv*) {
  self._applyNonLinearFontScaling(value_);
}

FontDescription TextBlock_get_baselineFontDescription(TextBlock self, MethodEnv*) {
  return self._baselineFontDescription();
}
void TextBlock_set_baselineFontDescription(TextBlock self, FontDescription value_, MethodEnv*) {
  self._baselineFontDescription(value_);
}

double TextBlock_get_baselineFontSize(TextBlock self, MethodEnv*) { return self._baselineFontSize(); }
// An ordered comparison: NaN passes and is kept.
void TextBlock_set_baselineFontSize(TextBlock self, double value_, MethodEnv* env) {
  if (value_ < 0) invalid(env);
  self._baselineFontSize(value_);
}

namespace {

// A Vector of new TabStops equal to those of `stops`, read one by one (its length read again each time). A null
// entry raises the null-reference error of reading its alignment.
ScriptObject* copyOfStops(AotBody& cx, ScriptObject* stops) {
  MethodEnv* env = cx.env();
  ScriptObject* out = VectorClass::createVector(env->toplevel(), apiBaseClass(env, kClass_TabStop), 0);
  for (uint32_t i = 0; i < asVector(stops)->getLength(); ++i) {
    ScriptValue e = asVector(stops)->valueAt(i);
    TabStop stop(isObjectValue(e) && !isNullValue(e) ? valueObject(e) : nullptr);
    String* alignment = stop.alignment();
    double position = stop.position();
    TabStop copy = TabStop::make(cx, alignment, position, stop.decimalAlignmentToken());
    asVector(out)->setLength(i + 1);
    asVector(out)->convertAndStore(i, copy.value());
  }
  return out;
}

}  // namespace

// public function get tabStops():Vector.<TabStop> { ... a copy of getTabStops() ... }
ScriptObject* TextBlock_get_tabStops(TextBlock self, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* stops = self.getTabStops();
  return stops ? copyOfStops(cx, stops) : nullptr;
}
// The block keeps copies, so no script can move a stop behind its lines.
void TextBlock_set_tabStops(TextBlock self, ScriptObject* value_, MethodEnv* env) {
  AotBody cx(env);
  self.setTabStops(value_ ? copyOfStops(cx, value_) : nullptr);
}

// public function get textJustifier():TextJustifier { return getTextJustifier().clone(); }
TextJustifier TextBlock_get_textJustifier(TextBlock self, MethodEnv*) { return self.getTextJustifier().clone(); }
// public function set textJustifier(value:TextJustifier):void { setTextJustifier(value ? value.clone() : null); }
void TextBlock_set_textJustifier(TextBlock self, TextJustifier value_, MethodEnv*) {
  self.setTextJustifier(value_ ? value_.clone() : TextJustifier(nullptr));
}

ScriptObject* TextBlock_getTabStops(TextBlock self, MethodEnv*) { return self._tabStops(); }
// Positions may repeat but not go back.
void TextBlock_setTabStops(TextBlock self, ScriptObject* value_, MethodEnv* env) {
  if (value_) {
    double highest = -INFINITY;
    for (uint32_t i = 0; i < countOf(value_); ++i) {
      ScriptValue e = asVector(value_)->valueAt(i);
      if (!isObjectValue(e) || isNullValue(e)) invalid(env);
      double position = TabStop(valueObject(e))._position();
      if (position < highest) invalid(env);
      if (position > highest) highest = position;
    }
  }
  self._tabStops(value_);
  invalidateAllLines(env, self);
}

TextJustifier TextBlock_getTextJustifier(TextBlock self, MethodEnv*) { return self._textJustifier(); }
void TextBlock_setTextJustifier(TextBlock self, TextJustifier value_, MethodEnv* env) {
  if (!value_) throwError(env, ErrorId::NullParameter, "textJustifier");
  const Traits* t = value_.raw()->traits();
  if (t != apiBaseClass(env, kClass_SpaceJustifier)->instanceTraits() &&
      t != apiBaseClass(env, kClass_EastAsianJustifier)->instanceTraits())
    invalid(env);
  self._textJustifier(value_);
  self.operator->()->dropEngineRules();
  invalidateAllLines(env, self);
}

}  // namespace qz::abc_apilib
#endif
