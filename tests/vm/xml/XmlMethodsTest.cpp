// The XML methods that reshape trees (insertion, normalize, names and
// namespaces, replace), the change notifications, and the prototype
// functions that forward to the AS3 methods.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Namespace.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/ScriptObject.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {
namespace {

std::string utf8(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>"); }

// A function that logs each notification: "holder command target".
class Recorder : public FunctionObject {
 public:
  Recorder(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  static std::vector<std::string>& log() {
    static std::vector<std::string> lines;
    return lines;
  }
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    auto nameOf = [](ScriptValue v) {
      XMLObject* x = XMLObject::ofValue(v);
      return x && x->node() && x->node()->localName() ? utf8(x->node()->localName()) : std::string("-");
    };
    std::string line = argc >= 3 ? nameOf(argv[1]) + " " + utf8(valueString(argv[2])) + " " + nameOf(argv[3]) : "?";
    log().push_back(line);
    return kUndefinedValue;
  }
};

// A function that logs each notification: "command value detail", XML
// values by their local names.
class NoticeLog : public FunctionObject {
 public:
  NoticeLog(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  static std::vector<std::string>& log() {
    static std::vector<std::string> lines;
    return lines;
  }
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    auto show = [](ScriptValue v) {
      if (XMLObject* x = XMLObject::ofValue(v)) {
        return x->node() && x->node()->localName() ? utf8(x->node()->localName()) : std::string("-");
      }
      return isStringValue(v) ? utf8(valueString(v)) : std::string("u");
    };
    log().push_back(argc >= 5 ? utf8(valueString(argv[2])) + " " + show(argv[4]) + " " + show(argv[5]) : "?");
    return kUndefinedValue;
  }
};

// A function that runs the test's hook on every call and answers what it answers.
class Hook : public FunctionObject {
 public:
  Hook(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  static std::function<ScriptValue()>& body() {
    static std::function<ScriptValue()> f;
    return f;
  }
  ScriptValue call(int32_t, ScriptValue*) override { return body() ? body()() : kUndefinedValue; }
};

class XmlMethodsTest : public test::BuiltinWorld {
 protected:
  void SetUp() override {
    BuiltinWorld::SetUp();
    set(classValue(BuiltinClass::XML), "prettyPrinting", kFalseValue);
    Recorder::log().clear();
    NoticeLog::log().clear();
  }
  ScriptValue xml(const char* text) { return construct(BuiltinClass::XML, {s(text)}); }
  std::string xs(ScriptValue v) { return text(callAs3(v, "toXMLString")); }
  ScriptValue first(ScriptValue x, const char* name) { return get(get(x, name), "0"); }
  template <class F>
  ScriptValue function() {
    FunctionObject* model = valueObject(get(get(classValue(BuiltinClass::Object), "prototype"), "valueOf"))
                                ->asFunctionObject();
    return ClassClosure::allocate<F>(model->dispatchTable(), model->functionMethodEnv())->toValue();
  }
  ScriptValue recorder() { return function<Recorder>(); }
  void TearDown() override {
    Hook::body() = nullptr;
    BuiltinWorld::TearDown();
  }
};

TEST_F(XmlMethodsTest, InsertChildAfterAndBefore) {
  struct Row {
    const char* method;
    const char* ref;  // child name, or nullptr for null
    const char* expected;
  };
  const Row rows[] = {
      {"insertChildAfter", "b", "<a><b/><x/><c/></a>"},
      {"insertChildBefore", "c", "<a><b/><x/><c/></a>"},
      {"insertChildAfter", nullptr, "<a><x/><b/><c/></a>"},
      {"insertChildBefore", nullptr, "<a><b/><c/><x/></a>"},
  };
  for (const Row& row : rows) {
    ScriptValue a = xml("<a><b/><c/></a>");
    ScriptValue ref = row.ref ? first(a, row.ref) : kNullObjectValue;
    ScriptValue r = callAs3(a, row.method, {ref, xml("<x/>")});
    EXPECT_EQ(r, a) << row.method;
    EXPECT_EQ(xs(a), row.expected) << row.method << " " << (row.ref ? row.ref : "null");
  }
  // A reference that is no child, and a receiver that is no element, give undefined.
  ScriptValue a = xml("<a><b/></a>");
  EXPECT_EQ(callAs3(a, "insertChildAfter", {xml("<b/>"), xml("<x/>")}), kUndefinedValue);
  ScriptValue t = get(callAs3(xml("<a>t</a>"), "children"), "0");
  EXPECT_EQ(callAs3(t, "insertChildAfter", {kNullObjectValue, xml("<x/>")}), kUndefinedValue);
  EXPECT_EQ(xs(a), "<a><b/></a>");
}

TEST_F(XmlMethodsTest, NormalizeMergesTextAndDropsBlankText) {
  ScriptValue a = xml("<a>x<b/></a>");
  ScriptValue b = first(a, "b");
  // Raw values: appended as text nodes, no parse.
  callAs3(a, "appendChild", {s("y")});
  callAs3(a, "appendChild", {s("z")});
  callAs3(b, "appendChild", {s(" \t")});
  EXPECT_EQ(number(callAs3(callAs3(a, "children"), "length")), 4);
  EXPECT_EQ(callAs3(a, "normalize"), a);
  EXPECT_EQ(number(callAs3(callAs3(a, "children"), "length")), 3);
  EXPECT_EQ(text(get(callAs3(a, "text"), "1")), "yz");
  EXPECT_EQ(xs(a), "<a>x<b/>yz</a>");
  // The blank text under b is gone, not kept as an empty line.
  EXPECT_EQ(number(callAs3(callAs3(b, "children"), "length")), 0);
}

TEST_F(XmlMethodsTest, NormalizeSurvivesAHandlerThatDetachesElementsStillToBeWalked) {
  // normalize walks a's children before theirs; the handler fires on a's
  // first merge, cuts b and c (still waiting to be walked) out of the tree
  // and collects. Fresh elements then take whatever memory came free, so a
  // walk over a lost pointer would merge their texts.
  ScriptValue a = xml("<a><b/><c/></a>");
  for (const char* t : {"p", "q"}) callAs3(a, "appendChild", {s(t)});
  for (const char* e : {"b", "c"}) {
    ScriptValue child = first(a, e);
    for (const char* t : {"x", "y"}) callAs3(child, "appendChild", {s(t)});
  }
  ScriptValue fresh = xml("<h/>");
  int calls = 0;
  Hook::body() = [&] {
    if (calls++) return kUndefinedValue;
    XmlElementNode* e = XMLObject::ofValue(a)->node()->asElement();
    e->removeChild(1);
    e->removeChild(0);
    core()->gc()->collect();
    core()->gc()->collect();
    for (int i = 0; i < 200; ++i) {
      ScriptValue v = xml("<v>s</v>");
      callAs3(v, "appendChild", {s("t")});
      callAs3(fresh, "appendChild", {v});
    }
    return kUndefinedValue;
  };
  callAs3(a, "setNotification", {function<Hook>()});
  callAs3(a, "normalize");
  // a's own merge only: nodeRemoved, then textSet; b and c are out of a's tree.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(xs(a), "<a>pq</a>");
  ScriptValue vs = callAs3(fresh, "children");
  ASSERT_EQ(number(callAs3(vs, "length")), 200);
  for (int i = 0; i < 200; ++i) {
    ScriptValue v = get(vs, std::to_string(i).c_str());
    EXPECT_EQ(number(callAs3(callAs3(v, "children"), "length")), 2) << i;
  }
}

TEST_F(XmlMethodsTest, ListIndexAssignmentChangesTheTreeAndAnnouncesIt) {
  struct Row {
    const char* query;  // on <a><b/><c/></a>
    const char* index;
    const char* value;  // XML text, a list as "<>...</>", or plain text after "="
    const char* tree;
    int length;  // of the list afterwards
    std::vector<std::string> notices;
  };
  const Row rows[] = {
      // An item replaced by XML, by a list of two, by text (its children).
      {"b", "0", "<x/>", "<a><x/><c/></a>", 1, {"nodeAdded x u"}},
      {"b", "0", "<><p/><q/></>", "<a><p/><q/><c/></a>", 2, {"nodeChanged p b", "nodeAdded q u"}},
      {"b", "0", "=t", "<a><b>t</b><c/></a>", 1, {}},
      // Past the end: a new node right after the last item, named as the
      // value or the query.
      {"b", "1", "<z/>", "<a><b/><z/><c/></a>", 2, {"nodeAdded z u"}},
      {"b", "1", "=w", "<a><b/><b>w</b><c/></a>", 2, {}},
      // An attribute query: announced when made, then added by the assignment.
      {"@k", "0", "=v", "<a k=\"v\"><b/><c/></a>", 1, {"attributeAdded k ", "attributeAdded k v"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.query) + "[" + row.index + "] = " + row.value);
    NoticeLog::log().clear();
    ScriptValue a = xml("<a><b/><c/></a>");
    callAs3(a, "setNotification", {function<NoticeLog>()});
    ScriptValue list = get(a, row.query);
    ScriptValue value;
    if (row.value[0] == '=') {
      value = s(row.value + 1);
    } else if (row.value[1] == '>') {
      value = construct(BuiltinClass::XMLList, {s(row.value)});
    } else {
      value = xml(row.value);
    }
    set(list, row.index, value);
    EXPECT_EQ(xs(a), row.tree);
    EXPECT_EQ(number(callAs3(list, "length")), row.length);
    EXPECT_EQ(NoticeLog::log(), row.notices);
  }
}

TEST_F(XmlMethodsTest, AListAssignedIntoItsOwnItemIsReadOnce) {
  // The list's items are taken before it changes, so this ends.
  ScriptValue a = xml("<a><b>1</b><b>2</b></a>");
  ScriptValue list = get(a, "b");
  set(list, "0", list);
  EXPECT_EQ(number(callAs3(list, "length")), 3);
  EXPECT_EQ(text(get(list, "2")), "2");
}

TEST_F(XmlMethodsTest, NamesAndLocalNames) {
  ScriptValue a = xml("<a x='1'><b/>t</a>");
  callAs3(a, "setLocalName", {s("r")});
  EXPECT_EQ(text(callAs3(a, "localName")), "r");
  callAs3(first(a, "@x"), "setName", {s("y")});
  EXPECT_EQ(xs(a), "<r y=\"1\"><b/>t</r>");
  // Text nodes keep no name; invalid names raise 1117.
  ScriptValue t = get(callAs3(a, "text"), "0");
  callAs3(t, "setName", {s("n")});
  EXPECT_EQ(callAs3(t, "name"), kNullObjectValue);
  const char* bad[] = {"1x", "a b", "", "*"};
  for (const char* name : bad) {
    EXPECT_EQ(thrown([&] { callAs3(a, "setLocalName", {s(name)}); }).id, 1117) << name;
    EXPECT_EQ(thrown([&] { callAs3(a, "setName", {s(name)}); }).id, 1117) << name;
  }
  // A QName with a URI moves the element into that namespace and declares it.
  ScriptValue q = construct(BuiltinClass::QName, {s("urn:q"), s("e")});
  callAs3(first(a, "b"), "setName", {q});
  EXPECT_EQ(xs(a), "<r y=\"1\"><e xmlns=\"urn:q\"/>t</r>");
}

TEST_F(XmlMethodsTest, NamespacesInScopeDeclaredAndRemoved) {
  ScriptValue a = xml("<a xmlns:p='urn:p'><p:b/><c/></a>");
  ScriptValue b = get(callAs3(a, "children"), "0");
  EXPECT_EQ(text(get(callAs3(a, "namespace", {s("p")}), "uri")), "urn:p");
  EXPECT_EQ(callAs3(a, "namespace", {s("none")}), kUndefinedValue);
  EXPECT_EQ(text(get(callAs3(a, "namespace"), "uri")), "");
  EXPECT_EQ(text(get(callAs3(b, "namespace"), "prefix")), "p");
  // The prototype function keeps "no argument" apart from null.
  EXPECT_EQ(text(get(call(b, "namespace"), "uri")), "urn:p");
  EXPECT_EQ(call(b, "namespace", {kNullObjectValue}), kUndefinedValue);
  // So do the AS3 methods, and a list's on its one item.
  EXPECT_EQ(callAs3(b, "namespace", {kNullObjectValue}), kUndefinedValue);
  ScriptValue one = construct(BuiltinClass::XMLList, {b});
  EXPECT_EQ(text(get(callAs3(one, "namespace"), "uri")), "urn:p");
  EXPECT_EQ(callAs3(one, "namespace", {kNullObjectValue}), kUndefinedValue);
  EXPECT_EQ(text(get(call(one, "namespace"), "uri")), "urn:p");
  EXPECT_EQ(call(one, "namespace", {kNullObjectValue}), kUndefinedValue);
  EXPECT_EQ(text(get(call(one, "namespace", {s("p")}), "uri")), "urn:p");
  EXPECT_EQ(number(get(callAs3(a, "namespaceDeclarations"), "length")), 1);
  EXPECT_EQ(number(get(callAs3(b, "namespaceDeclarations"), "length")), 0);
  EXPECT_EQ(number(get(callAs3(b, "inScopeNamespaces"), "length")), 1);
  callAs3(a, "addNamespace", {construct(BuiltinClass::Namespace, {s("q"), s("urn:q")})});
  EXPECT_EQ(number(get(callAs3(a, "namespaceDeclarations"), "length")), 2);
  callAs3(a, "removeNamespace", {s("urn:q")});
  EXPECT_EQ(number(get(callAs3(a, "namespaceDeclarations"), "length")), 1);
  // A namespace the element's own name uses stays.
  ScriptValue d = xml("<p:d xmlns:p='urn:p'/>");
  callAs3(d, "removeNamespace", {s("urn:p")});
  EXPECT_EQ(number(get(callAs3(d, "namespaceDeclarations"), "length")), 1);
  // setNamespace moves a name and declares the namespace.
  ScriptValue c = get(callAs3(a, "children"), "1");
  callAs3(c, "setNamespace", {construct(BuiltinClass::Namespace, {s("r"), s("urn:r")})});
  EXPECT_EQ(xs(c), "<r:c xmlns:r=\"urn:r\" xmlns:p=\"urn:p\"/>");
}

TEST_F(XmlMethodsTest, ReplaceByIndexAndByName) {
  ScriptValue a = xml("<a><b>1</b><c/><b>2</b></a>");
  callAs3(a, "replace", {num(1), xml("<x/>")});
  EXPECT_EQ(xs(a), "<a><b>1</b><x/><b>2</b></a>");
  // By name: the first match survives and is replaced, later ones go.
  callAs3(a, "replace", {s("b"), xml("<y/>")});
  EXPECT_EQ(xs(a), "<a><y/><x/></a>");
  // Without a match nothing changes.
  callAs3(a, "replace", {s("none"), xml("<z/>")});
  EXPECT_EQ(xs(a), "<a><y/><x/></a>");
}

TEST_F(XmlMethodsTest, NotificationsReachEveryWatchingAncestorNearestFirst) {
  ScriptValue a = xml("<a><b><c/></b></a>");
  ScriptValue b = first(a, "b");
  ScriptValue c = first(b, "c");
  ScriptValue f = recorder();
  EXPECT_EQ(callAs3(a, "setNotification", {f}), kUndefinedValue);
  callAs3(b, "setNotification", {f});
  EXPECT_EQ(callAs3(a, "notification"), f);
  callAs3(c, "appendChild", {xml("<d/>")});
  set(c, "@k", s("v"));
  set(c, "@k", s("w"));
  callAs3(c, "setLocalName", {s("e")});
  std::vector<std::string> expected = {"b nodeAdded c",        "a nodeAdded c",        "b attributeAdded c",
                                       "a attributeAdded c",   "b attributeChanged c", "a attributeChanged c",
                                       "b nameSet e",          "a nameSet e"};
  EXPECT_EQ(Recorder::log(), expected);
  // Unwatched trees make no calls; a non-function is refused with 1508.
  Recorder::log().clear();
  callAs3(xml("<q/>"), "appendChild", {xml("<r/>")});
  EXPECT_TRUE(Recorder::log().empty());
  EXPECT_EQ(thrown([&] { callAs3(a, "setNotification", {s("f")}); }).id, 1508);
  callAs3(a, "setNotification", {kNullObjectValue});
  EXPECT_EQ(callAs3(a, "notification"), kNullObjectValue);
}

TEST_F(XmlMethodsTest, ForwardingPrototypeFunctions) {
  ScriptValue a = xml("<a><b/>t</a>");
  EXPECT_EQ(number(call(call(a, "children"), "length")), 2);
  EXPECT_EQ(text(call(a, "nodeKind")), "element");
  EXPECT_EQ(number(call(a, "length")), 1);
  EXPECT_EQ(text(call(call(a, "elements"), "toXMLString")), "<b/>");
  // Another receiver type is refused with 1034.
  ScriptValue children = get(get(classValue(BuiltinClass::XML), "prototype"), "children");
  EXPECT_EQ(thrown([&] { callFunction(children, s("x")); }).id, 1034);
  // XMLList forwards too, and its single-item methods need one item (1086).
  ScriptValue list = callAs3(a, "children");
  EXPECT_EQ(thrown([&] { call(list, "name"); }).id, 1086);
  EXPECT_EQ(thrown([&] { callAs3(list, "setName", {s("x")}); }).id, 1086);
  EXPECT_EQ(text(call(call(list, "copy"), "toXMLString")), "<b/>\nt");
  EXPECT_EQ(number(callAs3(get(callAs3(a, "elements"), "0"), "childIndex")), 0);
  EXPECT_EQ(number(callAs3(callAs3(a, "elements"), "childIndex")), 0);
}

TEST_F(XmlMethodsTest, EveryForwardingPrototypeFunctionRefusesOtherReceivers) {
  const char* names[] = {"addNamespace", "appendChild", "attribute", "attributes", "child", "childIndex",
                         "children", "comments", "contains", "copy", "descendants", "elements",
                         "hasComplexContent", "hasSimpleContent", "inScopeNamespaces", "insertChildAfter",
                         "insertChildBefore", "length", "localName", "name", "namespace",
                         "namespaceDeclarations", "nodeKind", "normalize", "parent", "processingInstructions",
                         "prependChild", "removeNamespace", "replace", "setChildren", "setLocalName", "setName",
                         "setNamespace", "text", "toXMLString"};
  for (BuiltinClass c : {BuiltinClass::XML, BuiltinClass::XMLList}) {
    ScriptValue proto = get(classValue(c), "prototype");
    for (const char* name : names) {
      SCOPED_TRACE(std::string(c == BuiltinClass::XML ? "XML " : "XMLList ") + name);
      ScriptValue f = get(proto, name);
      ASSERT_TRUE(isObjectValue(f) && valueObject(f)->asFunctionObject());
      EXPECT_EQ(thrown([&] { callFunction(f, s("x")); }).id, 1034);
    }
    // The ones that answer on the prototype itself.
    EXPECT_EQ(text(callFunction(get(proto, "toString"), proto)), "");
    EXPECT_EQ(callFunction(get(proto, "hasOwnProperty"), proto, {s("toString")}), kTrueValue);
    EXPECT_EQ(text(callFunction(get(proto, "toJSON"), s("x"), {s("")})), c == BuiltinClass::XML ? "XML" : "XMLList");
  }
  // Each name reaches its own method: one receiver, every answer of its kind.
  ScriptValue a = xml("<a><b/></a>");
  EXPECT_EQ(text(call(a, "nodeKind")), "element");
  EXPECT_EQ(text(call(a, "localName")), "a");
  EXPECT_EQ(number(call(a, "childIndex")), -1);
  EXPECT_EQ(number(call(call(a, "children"), "length")), 1);
  EXPECT_EQ(text(call(call(a, "children"), "name")), "b");
  EXPECT_EQ(number(call(call(a, "children"), "childIndex")), 0);
}

// The prototype functions pass on the receiver itself: an XMLList is no XML
// to them (nor the other way), so no receiver is made that only the call
// holds. An argument whose conversion collects and fills the freed memory
// with fresh trees leaves the receiver and its namespaces whole.
TEST_F(XmlMethodsTest, ForwardedCallsKeepTheirReceiverThroughACollection) {
  ScriptValue list = get(xml("<r><a xmlns:p='urn:p'/></r>"), "a");
  ScriptValue xmlNamespace = get(get(classValue(BuiltinClass::XML), "prototype"), "namespace");
  ScriptValue listNamespace = get(get(classValue(BuiltinClass::XMLList), "prototype"), "namespace");
  EXPECT_EQ(thrown([&] { callFunction(xmlNamespace, list, {s("p")}); }).id, 1034);
  EXPECT_EQ(thrown([&] { callFunction(listNamespace, get(list, "0"), {s("p")}); }).id, 1034);

  ScriptValue fresh = xml("<h/>");
  int calls = 0;
  Hook::body() = [&] {
    ++calls;
    core()->gc()->collect();
    core()->gc()->collect();
    for (int i = 0; i < 200; ++i) callAs3(fresh, "appendChild", {xml("<v xmlns:q='urn:q'>s</v>")});
    return s("p");
  };
  ScriptValue prefix = construct(BuiltinClass::Object);
  set(prefix, "toString", function<Hook>());
  for (BuiltinClass c : {BuiltinClass::XMLList, BuiltinClass::XML}) {
    SCOPED_TRACE(c == BuiltinClass::XML ? "XML" : "XMLList");
    ScriptValue as = get(xml("<r><a xmlns:p='urn:p'/></r>"), "a");
    ScriptValue receiver = c == BuiltinClass::XML ? get(as, "0") : as;
    ScriptValue ns = call(receiver, "namespace", {prefix});
    EXPECT_EQ(text(get(ns, "uri")), "urn:p");
    EXPECT_EQ(text(get(ns, "prefix")), "p");
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(number(callAs3(callAs3(fresh, "children"), "length")), 400);
}

// A function called with null or undefined gets the global object as its
// receiver, which every prototype function refuses with 1034.
TEST_F(XmlMethodsTest, PrototypeFunctionsRefuseNullAndUndefinedReceivers) {
  const char* names[] = {"toString", "toXMLString", "length", "hasOwnProperty", "propertyIsEnumerable", "children",
                         "namespace", "setName"};
  for (BuiltinClass c : {BuiltinClass::XML, BuiltinClass::XMLList}) {
    ScriptValue proto = get(classValue(c), "prototype");
    for (const char* name : names) {
      for (ScriptValue receiver : {kNullObjectValue, kUndefinedValue}) {
        SCOPED_TRACE(std::string(c == BuiltinClass::XML ? "XML " : "XMLList ") + name);
        Thrown t = thrown([&] { callFunction(get(proto, name), receiver, {s("x")}); });
        EXPECT_EQ(t.id, 1034);
        EXPECT_EQ(t.className, "TypeError");
      }
    }
  }
}

TEST_F(XmlMethodsTest, DescendantsByNameAgreeWithTheReference) {
  // Counts from python3's xml.etree on the same text: root.iter("item") and
  // root.iter("{urn:p}item") (the root is no item). The PI named item is no
  // element; "*" adds the text node and the PI to the six elements.
  set(classValue(BuiltinClass::XML), "ignoreProcessingInstructions", kFalseValue);
  ScriptValue r = xml(
      "<r xmlns:p='urn:p'><item/><p:item/><x><item>t</item><?item pi?><p:item/></x><item a='1'/></r>");
  set(classValue(BuiltinClass::XML), "ignoreProcessingInstructions", kTrueValue);
  ScriptValue plain = callAs3(r, "descendants", {s("item")});
  EXPECT_EQ(number(callAs3(plain, "length")), 3);
  EXPECT_EQ(text(get(plain, "1")), "t");
  EXPECT_EQ(text(get(get(plain, "2"), "@a")), "1");
  ScriptValue p = construct(BuiltinClass::QName, {s("urn:p"), s("item")});
  EXPECT_EQ(number(callAs3(callAs3(r, "descendants", {p}), "length")), 2);
  EXPECT_EQ(number(callAs3(callAs3(r, "descendants", {s("*")}), "length")), 8);
  EXPECT_EQ(number(callAs3(callAs3(r, "descendants", {s("@a")}), "length")), 1);
}

TEST_F(XmlMethodsTest, AFrameWithItsOwnDefaultNamespaceParsesInIt) {
  std::string inside, printed;
  inScript([&] {
    AotFrame frame(env());
    aotSetDefaultXmlNamespace(frame, core(), s("urn:d"));
    ClassClosure* c = cls(BuiltinClass::XML);
    ScriptValue argv[2] = {c->toValue(), s("<a><b/></a>")};
    ScriptValue x = c->construct(1, argv);
    inside = text(get(callAs3(x, "name"), "uri"));
    printed = xs(x);
  });
  EXPECT_EQ(inside, "urn:d");
  EXPECT_EQ(printed, "<a xmlns=\"urn:d\"><b/></a>");
  // Outside that frame the method's own (public) namespace holds again.
  EXPECT_EQ(text(get(callAs3(xml("<a/>"), "name"), "uri")), "");
}

TEST_F(XmlMethodsTest, QueryListsWrapEachNodeOnceAndKeepTheirNodes) {
  ScriptValue bs = get(xml("<a><b>1</b><b><c>2</c></b></a>"), "b");
  ScriptValue d = callAs3(xml("<a><b>1</b><b><c>2</c></b></a>"), "descendants", {s("*")});
  // Nothing but the lists holds the trees now.
  core()->gc()->collect();
  core()->gc()->collect();
  EXPECT_EQ(get(bs, "0"), get(bs, "0"));
  EXPECT_NE(get(bs, "0"), get(bs, "1"));
  EXPECT_EQ(xs(bs), "<b>1</b>\n<b><c>2</c></b>");
  EXPECT_EQ(number(callAs3(d, "length")), 5);
  EXPECT_EQ(text(get(d, "3")), "2");
}

TEST_F(XmlMethodsTest, Amf3CarriesXmlValues) {
  ScriptValue a = xml("<a k='v'><b>t &amp; u</b></a>");
  ScriptValue bytes = construct(BuiltinClass::ByteArray);
  call(bytes, "writeObject", {a});
  set(bytes, "position", num(0));
  ScriptValue back = call(bytes, "readObject");
  EXPECT_NE(back, a);
  EXPECT_EQ(xs(back), "<a k=\"v\"><b>t &amp; u</b></a>");
}

}  // namespace
}  // namespace qz
