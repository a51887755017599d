// XML, XMLList and QName through the real builtin library: construction,
// queries, assignment, the settings functions and the prototype functions.
#include <gtest/gtest.h>

#include <string>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ScriptObject.h"
#include "vm/builtins/xml/XmlClass.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {
namespace {

// Fixture for the cases below. Scripts reach XML settings as properties of the XML class, so one
// set by setSetting acts on trees that already exist when they are printed, while a parse setting
// such as ignoreComments has to be in place before xml() runs.
class XmlObjectTest : public test::BuiltinWorld {
 protected:
  // Strings go through an explicit UTF-8 copy, so expected texts with characters beyond ASCII
  // compare byte for byte; a value that is no string, such as a null URI, falls back to text().
  std::string utf8(ScriptValue v) {
    return isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : text(v);
  }
  // Malformed text raises a script error out of this call, which is what ParseErrorsReachScripts
  // catches.
  ScriptValue xml(const char* text) { return construct(BuiltinClass::XML, {s(text)}); }
  std::string xmlString(ScriptValue v) { return text(callAs3(v, "toXMLString")); }
  void setSetting(const char* name, ScriptValue value) { set(classValue(BuiltinClass::XML), name, value); }
};

TEST_F(XmlObjectTest, ParsesAndPrintsWithTheSettings) {
  ScriptValue a = xml("<a><b>x</b></a>");
  EXPECT_EQ(xmlString(a), "<a>\n  <b>x</b>\n</a>");
  // The tree is not parsed again: the same object prints on one line as soon as the setting
  // changes.
  setSetting("prettyPrinting", kFalseValue);
  EXPECT_EQ(xmlString(a), "<a><b>x</b></a>");
  setSetting("prettyPrinting", kTrueValue);
  // A negative indent is stored as given, yet prints the same as prettyPrinting turned off.
  setSetting("prettyIndent", intToValue(-1));
  EXPECT_EQ(xmlString(a), "<a><b>x</b></a>");
  EXPECT_EQ(number(get(classValue(BuiltinClass::XML), "prettyIndent")), -1);
}

TEST_F(XmlObjectTest, ChildrenAttributesAndDescendants) {
  ScriptValue a = xml("<a k='v'><b>1</b><c><b>2</b></c><b>3</b></a>");
  // A name query looks at direct children only: it finds the b elements holding 1 and 3. The one
  // holding 2 sits under c and is counted only by descendants, which gives 3.
  ScriptValue bs = get(a, "b");
  EXPECT_EQ(number(callAs3(bs, "length")), 2);
  EXPECT_EQ(text(bs), "<b>1</b>\n<b>3</b>");
  EXPECT_EQ(text(get(a, "@k")), "v");
  EXPECT_EQ(text(callAs3(a, "attribute", {s("k")})), "v");
  EXPECT_EQ(number(callAs3(callAs3(a, "descendants", {s("b")}), "length")), 3);
  EXPECT_EQ(number(callAs3(callAs3(a, "children"), "length")), 3);
  EXPECT_EQ(text(callAs3(a, "nodeKind")), "element");
  EXPECT_EQ(text(callAs3(a, "localName")), "a");
  // Index 0 is the object itself, 1 is nothing.
  ScriptObject* o = valueObject(a);
  EXPECT_EQ(o->getByIndex(0), a);
  EXPECT_EQ(o->getByIndex(1), kUndefinedValue);
  EXPECT_TRUE(o->deleteByIndex(0));
  // A single XML object refuses assignment by index, unlike an XMLList, whose items can be
  // replaced that way.
  EXPECT_EQ(thrown([&] { o->setByIndex(0, s("x")); }).id, 1087);
}

TEST_F(XmlObjectTest, AssigningAStringKeepsTheFirstMatch) {
  ScriptValue a = xml("<a><b><c/></b><b>second</b></a>");
  set(a, "b", s("t"));
  // The first b stays in place and its child c gives way to the text; the second b is removed.
  EXPECT_EQ(text(callAs3(a, "toXMLString")), "<a>\n  <b>t</b>\n</a>");
  set(a, "b", s(""));
  EXPECT_EQ(xmlString(a), "<a>\n  <b/>\n</a>");
  // A new name appends an element.
  set(a, "d", num(5));
  EXPECT_EQ(text(get(a, "d")), "5");
  // Names that are no XML names are ignored.
  set(a, "1x", num(5));
  // The two children are b and d, so the assignment to 1x added nothing.
  EXPECT_EQ(number(callAs3(callAs3(a, "children"), "length")), 2);
}

TEST_F(XmlObjectTest, AssigningToAttributes) {
  ScriptValue a = xml("<a x='1'><p>u</p><p>w</p></a>");
  // An element's string form: the text of its (here no) children.
  set(a, "@x", xml("<e/>"));
  EXPECT_EQ(text(get(a, "@x")), "");
  set(a, "@x", xml("<e>t</e>"));
  EXPECT_EQ(text(get(a, "@x")), "t");
  set(a, "@y", callAs3(a, "children"));
  // A list assigned to an attribute becomes its items' texts joined by one space: "u" and "w" give
  // "u w".
  EXPECT_EQ(text(get(a, "@y")), "u w");
}

TEST_F(XmlObjectTest, EmptyQueryAssignmentCreatesTheElement) {
  ScriptValue a = xml("<a/>");
  // The query matches nothing, but the empty list remembers a as its target and b as the name.
  // Assigning c on it therefore first creates b inside a, then c inside b.
  ScriptValue b = get(a, "b");
  EXPECT_EQ(number(callAs3(b, "length")), 0);
  set(b, "c", num(1));
  setSetting("prettyPrinting", kFalseValue);
  EXPECT_EQ(xmlString(a), "<a><b><c>1</c></b></a>");
}

// A node appended on its own makes the list's target follow it: its parent
// and name, where a later assignment past the end adds the new element.
TEST_F(XmlObjectTest, AListTakesItsTargetFromTheLastNodeAppended) {
  setSetting("prettyPrinting", kFalseValue);
  ScriptValue x = xml("<x><a/></x>");
  ScriptValue y = xml("<y><c/></y>");
  ScriptValue list = get(x, "a");
  // The list now holds x's a at 0 and y's c at 1, so index 2 is just past the end. The new element
  // takes the name c and lands in y, and x stays as it was.
  XMLListObject::ofValue(list)->append(get(get(y, "c"), "0"));
  set(list, "2", s("v"));
  EXPECT_EQ(xmlString(y), "<y><c/><c>v</c></y>");
  EXPECT_EQ(xmlString(x), "<x><a/></x>");
  // A list appended gives its own target back.
  XMLListObject::ofValue(list)->append(get(x, "a"));
  set(list, "4", s("w"));
  // The list held three items before x's query result was appended at index 3, so index 4 is past
  // the end again, this time with x and the name a as target.
  EXPECT_EQ(xmlString(x), "<x><a/><a>w</a></x>");
}

TEST_F(XmlObjectTest, StringMethodsWorkOnSimpleContent) {
  ScriptValue a = xml("<a>hello</a>");
  // toUpperCase belongs to String; an element with simple content passes the call on to its text.
  EXPECT_EQ(text(call(a, "toUpperCase")), "HELLO");
  EXPECT_EQ(text(callAs3(a, "toString")), "hello");
}

TEST_F(XmlObjectTest, ToStringSkipsCommentsOfSimpleContent) {
  // This must come before the parse: with the default setting the comment would be dropped there
  // and toString would have nothing to skip.
  setSetting("ignoreComments", kFalseValue);
  ScriptValue a = xml("<a>1<!--c-->2</a>");
  EXPECT_EQ(text(a), "12");
  ScriptValue lt = xml("<a>&lt;</a>");
  // toXMLString escapes the text node again, while toString returns the bare character.
  ScriptValue t = callAs3(callAs3(lt, "text"), "toXMLString");
  EXPECT_EQ(text(t), "&lt;");
  EXPECT_EQ(text(callAs3(callAs3(lt, "text"), "toString")), "<");
}

TEST_F(XmlObjectTest, AppendChildAndCopy) {
  ScriptValue a = xml("<a/>");
  // Text is parsed unless the calling code keeps values raw.
  withBehaviorFlags(0, 0x0001, [&] { callAs3(a, "appendChild", {s("<b/>")}); });
  callAs3(a, "appendChild", {xml("<c>t</c>")});
  setSetting("prettyPrinting", kFalseValue);
  EXPECT_EQ(xmlString(a), "<a><b/><c>t</c></a>");
  ScriptValue c = callAs3(a, "copy");
  EXPECT_EQ(xmlString(c), "<a><b/><c>t</c></a>");
  // c is a separate copy and no child of a, so contains and the equality below succeed by
  // comparing content, not identity.
  EXPECT_TRUE(valueToBoolean(callAs3(a, "contains", {c})));
  EXPECT_EQ(valueEquals(core(), a, c), kTrueValue);
  // A cycle is refused.
  ScriptValue b = get(get(a, "b"), "0");
  // b is already a child of a, so taking a in would make a its own descendant.
  EXPECT_EQ(thrown([&] { callAs3(b, "appendChild", {a}); }).id, 1118);
  // Raw values become text.
  ScriptValue r = xml("<r/>");
  callAs3(r, "appendChild", {s("<b/>")});
  // The string was stored as one text node, so its angle brackets come out escaped and no b
  // element exists.
  EXPECT_EQ(xmlString(r), "<r>&lt;b/&gt;</r>");
}

TEST_F(XmlObjectTest, AppendChildMovesANodeOnlyWithTheDetachFlag) {
  setSetting("prettyPrinting", kFalseValue);
  ScriptValue a = xml("<a><m/></a>");
  ScriptValue m = get(get(a, "m"), "0");
  ScriptValue b = xml("<b/>");
  // The first argument turns flag bits on, the second turns them off. With the bit off, m shows up
  // under b and still prints under a.
  withBehaviorFlags(0, 0x100000, [&] { callAs3(b, "appendChild", {m}); });
  EXPECT_EQ(xmlString(a), "<a><m/></a>");
  EXPECT_EQ(xmlString(b), "<b><m/></b>");
  ScriptValue c = xml("<c/>");
  withBehaviorFlags(0x100000, 0, [&] { callAs3(c, "appendChild", {m}); });
  // The earlier append made b the parent of m, so the move takes m out of b.
  EXPECT_EQ(xmlString(b), "<b/>");
  EXPECT_EQ(xmlString(c), "<c><m/></c>");
}

TEST_F(XmlObjectTest, SettingsFunctions) {
  ScriptValue x = classValue(BuiltinClass::XML);
  ScriptValue o = construct(BuiltinClass::Object);
  set(o, "ignoreWhitespace", kFalseValue);
  set(o, "prettyIndent", s("4"));
  call(x, "setSettings", {o});
  ScriptValue now = call(x, "settings");
  EXPECT_FALSE(valueToBoolean(get(now, "ignoreWhitespace")));
  EXPECT_TRUE(valueToBoolean(get(now, "ignoreComments")));
  // A setting of the wrong type is skipped: the string "4" leaves the indent at 2, while the
  // Boolean beside it was taken.
  EXPECT_EQ(number(get(now, "prettyIndent")), 2);
  set(o, "prettyIndent", num(4.7));
  call(x, "setSettings", {o});
  // A fraction is cut off, so 4.7 is stored as 4.
  EXPECT_EQ(number(get(call(x, "settings"), "prettyIndent")), 4);
  // Called without an argument, setSettings restores the defaults, undoing the false that
  // ignoreWhitespace got from o.
  call(x, "setSettings");
  EXPECT_TRUE(valueToBoolean(get(call(x, "settings"), "ignoreWhitespace")));
  EXPECT_EQ(number(get(call(x, "defaultSettings"), "prettyIndent")), 2);
}

TEST_F(XmlObjectTest, ParseErrorsReachScripts) {
  struct Row {
    const char* text;
    int32_t id;
  };
  // In order: an unclosed element, an unquoted attribute value, a second root, text beside the
  // root, and an unterminated comment. Both kinds of extra content at the top level share 1088.
  const Row rows[] = {{"<a>", 1085}, {"<a t=x/>", 1090}, {"<a/><b/>", 1088}, {"x<a/>", 1088}, {"<a><!--</a>", 1094}};
  for (const Row& row : rows) {
    Thrown t = thrown([&] { xml(row.text); });
    EXPECT_EQ(t.id, row.id) << row.text;
    EXPECT_EQ(t.className, "TypeError") << row.text;
  }
}

TEST_F(XmlObjectTest, XMLListFromTextAndLists) {
  // The nameless <>...</> wrapper lets text and elements stand side by side without a root, and it
  // does not become an item itself.
  ScriptValue list = construct(BuiltinClass::XMLList, {s("<>x<b/></>")});
  ASSERT_EQ(number(callAs3(list, "length")), 2);
  EXPECT_EQ(text(callAs3(get(list, "0"), "nodeKind")), "text");
  EXPECT_EQ(text(callAs3(get(list, "1"), "nodeKind")), "element");
  // Calling XMLList as a function hands a list back unchanged, whereas constructing one from it
  // makes a new list with the same items.
  ScriptValue same = callFunction(classValue(BuiltinClass::XMLList), kUndefinedValue, {list});
  EXPECT_EQ(same, list);
  ScriptValue shared = construct(BuiltinClass::XMLList, {list});
  EXPECT_NE(shared, list);
  EXPECT_EQ(number(callAs3(shared, "length")), 2);
  EXPECT_EQ(thrown([&] { callAs3(list, "name"); }).id, 1086);
  // This list has two items, so there is no single element that could receive the property q.
  EXPECT_EQ(thrown([&] { set(list, "q", num(1)); }).id, 1089);
  // Query results hand out the same wrapper each time.
  auto* l = static_cast<XMLListObject*>(valueObject(list));
  EXPECT_EQ(l->xmlAt(1), l->xmlAt(1));
}

TEST_F(XmlObjectTest, QNames) {
  // A null namespace means any namespace, which is not the same as the empty URI that a plain name
  // gets below.
  ScriptValue q = construct(BuiltinClass::QName, {kNullObjectValue, s("n")});
  EXPECT_TRUE(isNullValue(get(q, "uri")));
  EXPECT_EQ(text(call(q, "toString")), "*::n");
  ScriptValue plain = construct(BuiltinClass::QName, {s("n")});
  EXPECT_EQ(text(get(plain, "uri")), "");
  EXPECT_EQ(text(call(plain, "toString")), "n");
  // The name "*" alone stands for any name in any namespace, hence the null uri.
  ScriptValue any = construct(BuiltinClass::QName, {s("*")});
  EXPECT_EQ(text(get(any, "localName")), "*");
  EXPECT_TRUE(isNullValue(get(any, "uri")));
  ScriptValue u = construct(BuiltinClass::QName, {s("urn:u"), s("n")});
  EXPECT_EQ(text(call(u, "toString")), "urn:u::n");
  // A QName built from a QName is the same object, even with construct; XMLList makes a new list
  // in that case.
  EXPECT_EQ(construct(BuiltinClass::QName, {u}), u);
  EXPECT_EQ(callFunction(classValue(BuiltinClass::QName), kUndefinedValue, {u}), u);
  ScriptValue name = callAs3(xml("<p:a xmlns:p='urn:p'/>"), "name");
  EXPECT_EQ(text(get(name, "uri")), "urn:p");
  EXPECT_EQ(text(get(name, "localName")), "a");
}

TEST_F(XmlObjectTest, PlusOfTwoXmlValuesIsAList) {
  ScriptValue a = xml("<a/>");
  ScriptValue list = construct(BuiltinClass::XMLList, {s("<>x<b/></>")});
  ScriptValue sum = kUndefinedValue;
  inScript([&] { sum = valueAdd(core(), a, list); });
  ASSERT_NE(XMLListObject::ofValue(sum), nullptr);
  // One item from a plus two from the list; the first is a itself, not a copy.
  EXPECT_EQ(number(callAs3(sum, "length")), 3);
  EXPECT_EQ(get(sum, "0"), a);
}

TEST_F(XmlObjectTest, ToJSONAndLength) {
  ScriptValue a = xml("<a/>");
  // An XML object counts as a list of one, however many children it has.
  EXPECT_EQ(number(callAs3(a, "length")), 1);
  EXPECT_EQ(text(call(a, "toJSON", {s("k")})), "XML");
}

// A QName prints "uri::local", the local name alone for the empty URI, "*::"
// for any namespace, and without a trailing private-use character (a version mark).
TEST_F(XmlObjectTest, QNamePrintsItsUriWithoutAVersionMark) {
  struct Row {
    ScriptValue uri;
    const char* printed;
  };
  auto u8 = [&](const char* t) { return stringToValue(core()->newStringFromCString(t)); };
  // U+E000 and U+F8FF are the first and last characters of the private use area and are dropped;
  // U+F900 lies just past it and is printed. A URI that is nothing but a mark prints like an empty
  // one.
  const Row rows[] = {
      {s(""), "n"},
      {kNullObjectValue, "*::n"},
      {s("urn:u"), "urn:u::n"},
      {u8("urn:u\uE000"), "urn:u::n"},
      {u8("urn:u\uF8FF"), "urn:u::n"},
      {u8("urn:u\uF900"), "urn:u\uF900::n"},
      {u8("\uE000"), "n"},
  };
  for (const Row& row : rows) {
    ScriptValue q = construct(BuiltinClass::QName, {row.uri, s("n")});
    // The AS3 method and the prototype function are separate entries and must agree on each row.
    EXPECT_EQ(utf8(callAs3(q, "toString")), row.printed) << utf8(row.uri);
    EXPECT_EQ(utf8(call(q, "toString")), row.printed) << utf8(row.uri);
  }
  // The prototype function: "" on the prototype, 1004 on anything but a QName.
  ScriptValue proto = get(classValue(BuiltinClass::QName), "prototype");
  EXPECT_EQ(text(callFunction(get(proto, "toString"), proto)), "");
  Thrown t = thrown([&] { callFunction(get(proto, "toString"), s("x")); });
  EXPECT_EQ(t.id, 1004);
  EXPECT_EQ(t.className, "TypeError");
  ScriptValue q = construct(BuiltinClass::QName, {s("n")});
  EXPECT_EQ(callAs3(q, "valueOf"), q);
}

// The AS3 toJSON calls the public toJSON late bound: the prototype function
// answers, even over a child element of that name, unless a script replaced it.
TEST_F(XmlObjectTest, As3ToJSONCallsThePublicToJSON) {
  ScriptValue a = xml("<a><toJSON>c</toJSON></a>");
  EXPECT_EQ(text(callAs3(a, "toJSON", {s("k")})), "XML");
  ScriptValue list = callAs3(a, "children");
  EXPECT_EQ(text(callAs3(list, "toJSON", {s("k")})), "XMLList");
  // JSON finds the AS3 toJSON first.
  ScriptValue json = classValue(BuiltinClass::JSON);
  // JSON text carries the class name as a quoted string, not the markup.
  EXPECT_EQ(text(call(json, "stringify", {xml("<b/>")})), "\"XML\"");
  EXPECT_EQ(text(call(json, "stringify", {list})), "\"XMLList\"");
  // With nodeKind in its place the answer becomes "element", which shows that the function is
  // looked up at call time. The change affects the shared prototype, so it comes after the checks
  // that expect "XML".
  ScriptValue proto = get(classValue(BuiltinClass::XML), "prototype");
  set(proto, "toJSON", get(proto, "nodeKind"));
  EXPECT_EQ(text(callAs3(a, "toJSON", {s("k")})), "element");
}

}  // namespace
}  // namespace qz
