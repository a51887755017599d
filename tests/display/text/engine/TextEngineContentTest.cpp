// The element tree of the text engine as scripts build and edit it, and the TextBlock that holds one: raw text
// and indexes, the group edits with their refusals, rotation nesting, and the block's settings with the private
// copies it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Fixture for the content tests. The tests run their bodies inside inPlayer and treat the engine
// as a script would: objects come from make, properties go through get and set, and methods
// through call, so that argument conversion and thrown errors are exercised too.
class TextEngineContentTest : public test::ApiMessagesTest {
 protected:
  // Answers the class object itself, which serves for reading constants such as GRAPHIC_ELEMENT
  // and for comparing with an object's constructor property.
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  ScriptValue n(double d) { return doubleToValue(core, d); }
  ScriptValue i(int32_t v) { return intToValue(v); }
  double number(ScriptValue v) { return valueToNumber(v); }
  // A null pointer passes a script null as the text, which is a different case from an empty
  // string.
  ScriptValue textElement(const char* t) { return make(kClass_TextElement, {t ? s(t) : kNullValue}); }
  /// A Vector of the API class `element` holding `items`.
  ScriptValue vectorOf(int32_t element, std::initializer_list<ScriptValue> items) {
    // The Vector is created at its final length, so the loop below stores into slots that already
    // exist. convertAndStore takes each item by index, and k must therefore advance exactly once
    // per item.
    VectorBaseObject* v =
        VectorClass::createVector(top, top->apiClasses()->get(uint32_t(element)), uint32_t(items.size()));
    uint32_t k = 0;
    for (ScriptValue e : items) v->convertAndStore(k++, e);
    return objectToValue(v);
  }
  ScriptValue elements(std::initializer_list<ScriptValue> items) { return vectorOf(kClass_ContentElement, items); }
  std::string raw(ScriptValue e) { return text(get(e, "rawText")); }
  int32_t count(ScriptValue g) { return valueToInt32(get(g, "elementCount")); }

  // Both texts carry the error's class name as well as its message, so they match only what thrown
  // answers with Form::NameAndMessage.
  const char* kBounds = "RangeError: Error #2006: The supplied index is out of bounds.";
  const char* kInvalid = "ArgumentError: Error #2004: One of the parameters is invalid.";
};

// Builds a nested tree, first detached and then inside a block, to pin down how raw offsets are
// counted. The raw text has six units: "ab" at 0 and 1, "cd" at 2 and 3, the graphic at 4 and "e"
// at 5.
TEST_F(TextEngineContentTest, RawTextJoinsTheLeavesAndAGraphicCountsAsOneMark) {
  inPlayer(world.player(), [&] {
    ScriptValue g = make(kClass_GraphicElement);
    EXPECT_EQ(number(get(g, "elementWidth")), 15);
    EXPECT_EQ(number(get(g, "elementHeight")), 15);
    EXPECT_TRUE(isNullValue(get(g, "graphic")));
    ScriptValue inner = make(kClass_GroupElement, {elements({textElement("cd"), g})});
    // The null-text leaf sits between "ab" and the inner group on purpose: it adds nothing to the
    // raw text, so the group after it still begins at 2.
    ScriptValue root = make(kClass_GroupElement, {elements({textElement("ab"), textElement(nullptr), inner,
                                                            textElement("e")})});
    // The three escaped bytes are U+FDEF in UTF-8, the mark of the graphic. The literal is split
    // before "e" because e is a hex digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(raw(root), "abcd\xEF\xB7\xAF" "e");
    // The text property leaves the graphic's mark out where rawText includes it, so the two differ
    // in length and offsets into one do not fit the other.
    EXPECT_EQ(text(get(root, "text")), "abcde");
    EXPECT_EQ(text(get(g, "text")), "");
    EXPECT_EQ(number(get(cls(kClass_ContentElement), "GRAPHIC_ELEMENT")), 0xFDEF);
    // Detached: no index. In a block: the root at 0, the others at their raw offsets.
    EXPECT_EQ(valueToInt32(get(g, "textBlockBeginIndex")), -1);
    ScriptValue block = make(kClass_TextBlock, {root});
    EXPECT_EQ(valueObject(get(g, "textBlock")), valueObject(block));
    EXPECT_EQ(valueToInt32(get(root, "textBlockBeginIndex")), 0);
    EXPECT_EQ(valueToInt32(get(inner, "textBlockBeginIndex")), 2);
    EXPECT_EQ(valueToInt32(get(g, "textBlockBeginIndex")), 4);
    // A group answers its direct child. Index 3 falls on the "d" of "cd", yet the root answers the
    // inner group and not the leaf inside it.
    EXPECT_EQ(valueObject(call(root, "getElementAtCharIndex", {i(3)})), valueObject(inner));
    // The index counts from the start of the group that is asked: the graphic is at 2 within
    // inner, though its offset in the block is 4.
    EXPECT_EQ(valueObject(call(inner, "getElementAtCharIndex", {i(2)})), valueObject(g));
    // Valid indexes run from 0 to 5, so 6, the raw length, is the first one refused.
    EXPECT_EQ(thrown([&] { call(root, "getElementAtCharIndex", {i(6)}); }, Form::NameAndMessage), kBounds);
    // A new content leaves the old tree without a block.
    set(block, "content", textElement("x"));
    EXPECT_TRUE(isNullValue(get(g, "textBlock")));
    EXPECT_EQ(valueToInt32(get(g, "textBlockBeginIndex")), -1);
  });
}

// Covers the limits of the begin and end indexes, on a group that starts empty and then grows to
// three children. The steps build on each other, so the expected child counts depend on their
// order.
TEST_F(TextEngineContentTest, AGroupWithoutChildrenTakesItsFirstOnlyAtZero) {
  inPlayer(world.player(), [&] {
    ScriptValue g = make(kClass_GroupElement);
    EXPECT_EQ(count(g), 0);
    EXPECT_EQ(thrown([&] { call(g, "getElementAt", {i(0)}); }, Form::NameAndMessage), kBounds);
    // With no children the end index may be no more than 0, so the range 0 to 1 is refused even
    // though there is something to insert.
    EXPECT_EQ(thrown([&] { call(g, "replaceElements", {i(0), i(1), elements({textElement("a")})}); },
                     Form::NameAndMessage),
              kBounds);
    // The range 0 to 0 removes nothing, so both elements go in and the call answers null.
    EXPECT_TRUE(isNullValue(call(g, "replaceElements", {i(0), i(0), elements({textElement("a"), textElement("b")})})));
    EXPECT_EQ(raw(g), "ab");
    // Nothing to remove and nothing to insert: nothing happens, even out of range.
    EXPECT_TRUE(isNullValue(call(g, "replaceElements", {i(9), i(9), kNullValue})));
    EXPECT_TRUE(isNullValue(call(g, "replaceElements", {i(9), i(9), elements({})})));
    // An empty Vector keeps the old children.
    call(g, "setElements", {elements({})});
    EXPECT_EQ(raw(g), "ab");
    // Appending at the end is a replace; grouping there is refused.
    call(g, "replaceElements", {i(2), i(2), elements({textElement("c")})});
    // The group had two children, so the range 2 to 2 lay just behind the last one and "c" was
    // appended there.
    EXPECT_EQ(raw(g), "abc");
    // The same kind of empty range at the end, now 3 to 3 for three children, is an error for
    // groupElements, because there is no child at 3 to start a group from.
    EXPECT_EQ(thrown([&] { call(g, "groupElements", {i(3), i(3)}); }, Form::NameAndMessage), kBounds);
    // An end before the begin is refused before anything changes.
    EXPECT_EQ(thrown([&] { call(g, "replaceElements", {i(2), i(1), kNullValue}); }, Form::NameAndMessage), kBounds);
    // The merge refuses a reversed range in the same way. The raw text read afterwards shows that
    // neither refused call took out a child.
    EXPECT_EQ(thrown([&] { call(g, "mergeTextElements", {i(2), i(1)}); }, Form::NameAndMessage), kBounds);
    EXPECT_EQ(raw(g), "abc");
  });
}

// Walks one block's tree through grouping, ungrouping, merging, splitting and text replacement.
// Each step starts from the children the previous one left, and the root's raw text stays "Hello,
// wide world" until replaceText at the end.
TEST_F(TextEngineContentTest, EditsRegroupMergeAndSplitKeepingTheText) {
  inPlayer(world.player(), [&] {
    ScriptValue a = textElement("Hello, ");
    ScriptValue b = textElement("wide ");
    ScriptValue c = textElement("world");
    ScriptValue root = make(kClass_GroupElement, {elements({a, b, c})});
    ScriptValue block = make(kClass_TextBlock, {root});

    // The end index is exclusive: 1 to 3 moves b and c into a new group, which takes their place
    // at index 1. The root is left with a and that group, hence the count of 2.
    ScriptValue grouped = call(root, "groupElements", {i(1), i(3)});
    EXPECT_EQ(count(root), 2);
    EXPECT_EQ(valueObject(get(b, "groupElement")), valueObject(grouped));
    EXPECT_EQ(valueObject(get(grouped, "groupElement")), valueObject(root));
    // Moving one level down does not take an element out of the block; c still finds it through
    // its new parent.
    EXPECT_EQ(valueObject(get(c, "textBlock")), valueObject(block));
    EXPECT_EQ(raw(root), "Hello, wide world");
    EXPECT_EQ(valueToInt32(call(root, "getElementIndex", {grouped})), 1);
    // getElementIndex looks at direct children. b is now inside the new group, so the root answers
    // -1 although b is still in its tree.
    EXPECT_EQ(valueToInt32(call(root, "getElementIndex", {b})), -1);

    call(root, "ungroupElements", {i(1)});
    EXPECT_EQ(count(root), 3);
    EXPECT_EQ(valueObject(get(b, "groupElement")), valueObject(root));
    // The emptied group is cut loose altogether: it loses its parent and with it the block, while
    // its former children are back under the root.
    EXPECT_TRUE(isNullValue(get(grouped, "groupElement")));
    EXPECT_TRUE(isNullValue(get(grouped, "textBlock")));
    // There is a child at 0, but it is a text element and not a group, so the error is the invalid
    // parameter and not the index out of bounds.
    EXPECT_EQ(thrown([&] { call(root, "ungroupElements", {i(0)}); }, Form::NameAndMessage), kInvalid);

    // Merging the same index answers the element; merging a range joins into the first.
    EXPECT_EQ(valueObject(call(root, "mergeTextElements", {i(1), i(1)})), valueObject(b));
    // The range 0 to 2 covers a and b and leaves c alone. a takes in the text of b and keeps its
    // identity, so a script's reference to a stays good while b is detached.
    ScriptValue merged = call(root, "mergeTextElements", {i(0), i(2)});
    EXPECT_EQ(valueObject(merged), valueObject(a));
    EXPECT_EQ(raw(a), "Hello, wide ");
    EXPECT_EQ(count(root), 2);
    EXPECT_TRUE(isNullValue(get(b, "groupElement")));
    EXPECT_TRUE(isNullValue(get(b, "textBlock")));

    // Splitting puts the first part before the element, with its format.
    ScriptValue format = make(kClass_ElementFormat);
    set(c, "elementFormat", format);
    // Splitting "world" at 3 puts a new element holding "wor" at index 1 and moves c, now "ld", to
    // index 2. The call answers the original element, not the new one.
    EXPECT_EQ(valueObject(call(root, "splitTextElement", {i(1), i(3)})), valueObject(c));
    EXPECT_EQ(count(root), 3);
    ScriptValue first = call(root, "getElementAt", {i(1)});
    EXPECT_EQ(raw(first), "wor");
    EXPECT_EQ(raw(c), "ld");
    // The new element shares the very same format object; it is not given a clone.
    EXPECT_EQ(valueObject(get(first, "elementFormat")), valueObject(format));
    EXPECT_EQ(raw(root), "Hello, wide world");
    // A split at 0 is allowed and gives an empty first part. That part takes index 2, and c moves
    // on to index 3.
    call(root, "splitTextElement", {i(2), i(0)});
    EXPECT_EQ(raw(call(root, "getElementAt", {i(2)})), "");
    // c holds the two characters "ld", so a split at 2, its length, is already out of bounds.
    EXPECT_EQ(thrown([&] { call(root, "splitTextElement", {i(3), i(2)}); }, Form::NameAndMessage), kBounds);

    // The text range is half open as well: 0 to 1 replaces just the "l" of "ld", which gives
    // "L!d".
    call(c, "replaceText", {i(0), i(1), s("L!")});
    EXPECT_EQ(raw(c), "L!d");
    // The text is now three characters long, so an end of 4 lies beyond it.
    EXPECT_EQ(thrown([&] { call(c, "replaceText", {i(0), i(4), s("x")}); }, Form::NameAndMessage), kBounds);
  });
}

// An element has at most one place, either under one parent or as the content of one block. The
// cases below break that rule one at a time and expect the same error from setElements,
// replaceElements and the TextBlock constructor.
TEST_F(TextEngineContentTest, NewChildrenMustBeFreeDistinctElements) {
  inPlayer(world.player(), [&] {
    ScriptValue a = textElement("a");
    // Gives a its parent, which is what makes it unusable for other and, further down, as a
    // block's content.
    ScriptValue g = make(kClass_GroupElement, {elements({a})});
    ScriptValue other = make(kClass_GroupElement);
    // Already a child, twice in one Vector, null, the group itself, some block's content.
    EXPECT_EQ(thrown([&] { call(other, "setElements", {elements({a})}); }, Form::NameAndMessage), kInvalid);
    ScriptValue b = textElement("b");
    EXPECT_EQ(thrown([&] { call(other, "setElements", {elements({b, b})}); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(thrown([&] { call(other, "setElements", {elements({b, kNullValue})}); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(thrown([&] { call(other, "setElements", {elements({other})}); }, Form::NameAndMessage), kInvalid);
    // This element has no parent group, so it is its place as a block's content that gets it
    // refused as a child.
    ScriptValue content = textElement("c");
    make(kClass_TextBlock, {content});
    EXPECT_EQ(thrown([&] { call(other, "replaceElements", {i(0), i(0), elements({content})}); }, Form::NameAndMessage),
              kInvalid);
    // None of the refused calls left a child behind, not even those whose Vector began with the
    // free element b.
    EXPECT_EQ(count(other), 0);
    // A group may not adopt the root of its own tree: the tree would become a cycle.
    ScriptValue inner = make(kClass_GroupElement);
    ScriptValue outer = make(kClass_GroupElement, {elements({inner})});
    // outer has no parent and no block, so it would pass as a free element; it is refused because
    // inner already lies beneath it.
    EXPECT_EQ(thrown([&] { call(inner, "setElements", {elements({outer})}); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(raw(outer), "");
    // The block takes a free element as its content, not a child.
    EXPECT_EQ(thrown([&] { make(kClass_TextBlock, {a}); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(thrown([&] { make(kClass_ContentElement); }, Form::NameAndMessage),
              "ArgumentError: Error #2012: ContentElement class cannot be instantiated.");
    (void)g;
  });
}

// Only one level of a tree may carry a rotation. The check is made from both sides: when a
// rotation is set and when children are added.
TEST_F(TextEngineContentTest, RotationDoesNotNest) {
  inPlayer(world.player(), [&] {
    ScriptValue a = make(kClass_TextElement, {s("a"), kNullValue, kNullValue, s("rotate90")});
    EXPECT_EQ(text(get(a, "textRotation")), "rotate90");
    // "auto" is a legal textRotation for an ElementFormat, but an element's own property does not
    // take it.
    EXPECT_EQ(thrown([&] { set(a, "textRotation", s("auto")); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter textRotation must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { set(a, "textRotation", kNullValue); }, Form::NameAndMessage),
              "TypeError: Error #2007: Parameter textRotation must be non-null.");
    ScriptValue g = make(kClass_GroupElement, {elements({a})});
    // A group above rotated text takes no rotation...
    EXPECT_EQ(thrown([&] { set(g, "textRotation", s("rotate180")); }, Form::NameAndMessage), kInvalid);
    // ...and a rotated group takes no rotated text.
    ScriptValue rotated = make(kClass_GroupElement, {kNullValue, kNullValue, kNullValue, s("rotate270")});
    ScriptValue b = make(kClass_TextElement, {s("b"), kNullValue, kNullValue, s("rotate90")});
    // b is free and would be accepted by an unrotated group; the clash between its rotate90 and
    // the parent's rotate270 is what refuses it.
    EXPECT_EQ(thrown([&] { call(rotated, "setElements", {elements({b})}); }, Form::NameAndMessage), kInvalid);
    ScriptValue plain = textElement("p");
    call(rotated, "setElements", {elements({plain})});
    // Under a rotated parent even "rotate0" is refused.
    EXPECT_EQ(thrown([&] { set(plain, "textRotation", s("rotate0")); }, Form::NameAndMessage), kInvalid);
    // The refused calls have not touched the rotation of the group itself.
    EXPECT_EQ(text(get(rotated, "textRotation")), "rotate270");
  });
}

// Handing a format to an element locks the format, here already through the constructor argument.
// The element holds the caller's own object and not a copy, so the lock is visible through f.
TEST_F(TextEngineContentTest, AssigningAFormatLocksIt) {
  inPlayer(world.player(), [&] {
    ScriptValue f = make(kClass_ElementFormat);
    ScriptValue e = make(kClass_TextElement, {s("x"), f});
    EXPECT_TRUE(valueToBoolean(get(f, "locked")));
    EXPECT_EQ(valueObject(get(e, "elementFormat")), valueObject(f));
    set(e, "elementFormat", kNullValue);
    // Null is a legal value here and clears the format, unlike textRotation, which refuses null.
    EXPECT_TRUE(isNullValue(get(e, "elementFormat")));
    // A userData that was never set reads as undefined, not null.
    EXPECT_TRUE(isUndefinedValue(get(e, "userData")));
  });
}

// Goes through the block's settings. Tab stops and the justifier are copied, so later changes to a
// caller's object do not reach the block, and refused values are checked next to the accepted
// ones.
TEST_F(TextEngineContentTest, ABlockKeepsCopiesOfItsStopsAndJustifier) {
  inPlayer(world.player(), [&] {
    ScriptValue block = make(kClass_TextBlock);
    EXPECT_TRUE(isNullValue(get(block, "content")));
    EXPECT_TRUE(isNullValue(get(block, "tabStops")));
    EXPECT_EQ(text(get(block, "lineRotation")), "rotate0");
    EXPECT_EQ(text(get(block, "baselineZero")), "roman");
    EXPECT_EQ(number(get(block, "baselineFontSize")), 12);
    EXPECT_TRUE(valueToBoolean(get(block, "applyNonLinearFontScaling")));
    ScriptValue j = get(block, "textJustifier");
    EXPECT_EQ(valueObject(get(j, "constructor")), valueObject(cls(kClass_SpaceJustifier)));
    EXPECT_EQ(text(get(j, "locale")), "en");
    // Each read hands out another object, so a script that changes the justifier it was given has
    // to assign it back for the block to notice.
    EXPECT_NE(valueObject(get(block, "textJustifier")), valueObject(j));

    ScriptValue stop = make(kClass_TabStop, {s("end"), n(40)});
    set(block, "tabStops", vectorOf(kClass_TabStop, {make(kClass_TabStop, {s("start"), n(10)}),
                                                     make(kClass_TabStop, {s("center"), n(10)}), stop}));
    set(stop, "position", n(5));
    ScriptValue stops = get(block, "tabStops");
    EXPECT_EQ(valueToInt32(get(stops, "length")), 3);
    // The third stop was moved to 5 by the caller after the assignment. The block still answers
    // 40, from the copy it made when it was set.
    ScriptValue third = valueObject(stops)->getByIndex(2);
    EXPECT_EQ(number(get(third, "position")), 40);
    EXPECT_EQ(text(get(third, "alignment")), "end");
    // Positions must not fall from one stop to the next: 20 followed by 10 is refused, while the
    // 10, 10, 40 above was accepted, so equal neighbours are fine.
    EXPECT_EQ(thrown([&] {
                set(block, "tabStops", vectorOf(kClass_TabStop, {make(kClass_TabStop, {s("start"), n(20)}),
                                                                 make(kClass_TabStop, {s("start"), n(10)})}));
              }, Form::NameAndMessage),
              kInvalid);
    // The refused Vector replaced nothing; the three earlier stops are still there.
    EXPECT_EQ(valueToInt32(get(get(block, "tabStops"), "length")), 3);
    set(block, "tabStops", kNullValue);
    EXPECT_TRUE(isNullValue(get(block, "tabStops")));

    ScriptValue east = make(kClass_EastAsianJustifier, {s("ja"), s("allIncludingLast")});
    set(block, "textJustifier", east);
    set(east, "lineJustification", s("unjustified"));
    // east was changed to "unjustified" after it was assigned, and the block's copy keeps the
    // value from the moment of assignment.
    EXPECT_EQ(text(get(get(block, "textJustifier"), "lineJustification")), "allIncludingLast");
    EXPECT_EQ(thrown([&] { set(block, "textJustifier", kNullValue); }, Form::NameAndMessage),
              "TypeError: Error #2007: Parameter textJustifier must be non-null.");

    EXPECT_EQ(thrown([&] { set(block, "bidiLevel", i(-1)); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(thrown([&] { set(block, "baselineFontSize", n(-2)); }, Form::NameAndMessage), kInvalid);
    EXPECT_EQ(thrown([&] { set(block, "lineRotation", s("auto")); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter lineRotation must be one of the accepted values.");
    // The block's zero line needs a baseline of its own, so the value that defers to the dominant
    // one is refused, though a format's alignmentBaseline accepts it.
    EXPECT_EQ(thrown([&] { set(block, "baselineZero", s("useDominantBaseline")); }, Form::NameAndMessage),
              "ArgumentError: Error #2008: Parameter baselineZero must be one of the accepted values.");
    set(block, "lineRotation", s("rotate90"));
    set(block, "baselineZero", s("ideographicTop"));
    EXPECT_EQ(text(get(block, "lineRotation")), "rotate90");
    EXPECT_EQ(text(get(block, "baselineZero")), "ideographicTop");
  });
}

}  // namespace
}  // namespace qz
