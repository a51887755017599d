// The XML class object over a stand-in XML subsystem: settings, the choice
// of the node a text stands for, lists, copies, and the errors.
#include "vm/builtins/xml/XmlClass.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vm/core/ValueConversions.h"
#include "vm/names/Namespace.h"
#include "support/vm/ClassClosureTestWorld.h"

namespace qz::test {
namespace {

// The stand-in tree: "<x/>" is an element, any other run of text a text node.
struct FakeNode {
  // A fresh node is a text node with no parent, so code that wants an element has to set the kind.
  uint32_t kind = kXmlNodeText;
  std::string text;
  // Raw links only: FakeXml::nodes owns the nodes, so neither parent nor children may outlive that
  // FakeXml.
  FakeNode* parent = nullptr;
  std::vector<FakeNode*> children;
};

// Holds the whole state behind the service callbacks: the nodes, the map from script objects to
// nodes, and the counters the tests read. Nodes sit behind unique_ptr, so the FakeNode pointers in
// nodeOf and in the tree stay valid while the vector grows.
struct FakeXml {
  std::vector<std::unique_ptr<FakeNode>> nodes;
  std::map<ScriptObject*, FakeNode*> nodeOf;
  std::vector<ScriptObject*> listItems;  // the one stand-in list's items
  DispatchTable* xmlTable = nullptr;
  int parses = 0;
  int copies = 0;
  Namespace* lastNamespace = nullptr;

  FakeNode* node(uint32_t kind, std::string text) {
    nodes.push_back(std::make_unique<FakeNode>());
    nodes.back()->kind = kind;
    nodes.back()->text = std::move(text);
    return nodes.back().get();
  }
  // Needs xmlTable, which SetUp fills in once the XML class is resolved. Several objects may be
  // mapped to one node.
  ScriptObject* xmlOf(FakeNode* n) {
    ScriptObject* o = ScriptObject::create(xmlTable, nullptr);
    nodeOf[o] = n;
    return o;
  }
};
// The service callbacks are captureless lambdas and plain functions, so this pointer is how they
// reach the running test's FakeXml. It is null outside SetUp and TearDown.
FakeXml* gXml = nullptr;

// Splits the text into a flat list of children under a "top" element and returns the object for
// that top node, not for a child. " <a/>x" gives three children: text " ", element "a", text "x".
// Empty text skips the loop and leaves top childless.
ScriptObject* fakeFromString(ClassClosure*, String* text, Namespace* ns) {
  ++gXml->parses;
  gXml->lastNamespace = ns;
  std::string t = utf8Of(text);
  FakeNode* top = gXml->node(kXmlNodeElement, "top");
  size_t i = 0;
  while (i < t.size()) {
    // A "<" with no "/>" after it leaves close at npos and is taken as ordinary text.
    size_t close = t.compare(i, 1, "<") == 0 ? t.find("/>", i) : std::string::npos;
    FakeNode* n;
    if (close != std::string::npos) {
      // For "<a/>" at i = 0, close is 2, so the name is the one character at index 1 and the scan
      // resumes at 4.
      n = gXml->node(kXmlNodeElement, t.substr(i + 1, close - i - 1));
      i = close + 2;
    } else {
      // Searching from i + 1 makes each text run at least one character long, even when it starts
      // with "<", so the loop always advances.
      size_t next = t.find('<', i + 1);
      if (next == std::string::npos) next = t.size();
      n = gXml->node(kXmlNodeText, t.substr(i, next - i));
      i = next;
    }
    n->parent = top;
    top->children.push_back(n);
  }
  return gXml->xmlOf(top);
}

const XmlClassServices kFakeServices = [] {
  XmlClassServices s;
  s.fromString = fakeFromString;
  // The map's operator[] adds a null entry for an unknown object, so such an object reads as
  // having no node.
  s.nodeOf = [](ScriptObject* xml) -> void* { return gXml->nodeOf[xml]; };
  // Points an existing object at another node; the tree itself is untouched.
  s.setNode = [](ScriptObject* xml, void* node) { gXml->nodeOf[xml] = static_cast<FakeNode*>(node); };
  s.childCount = [](void* node) { return static_cast<uint32_t>(static_cast<FakeNode*>(node)->children.size()); };
  s.childAt = [](void* node, uint32_t i) -> void* { return static_cast<FakeNode*>(node)->children[i]; };
  s.nodeKind = [](void* node) { return static_cast<FakeNode*>(node)->kind; };
  s.textOf = [](void* node) {
    return VmCore::currentCore()->internLatin1Chars(static_cast<FakeNode*>(node)->text.c_str());
  };
  // Clears the child's upward link only; the old parent still lists it. The tests tell a detached
  // node by its null parent.
  s.detach = [](void* node) { static_cast<FakeNode*>(node)->parent = nullptr; };
  s.newTextNode = [](VmCore*, String* text) -> void* { return gXml->node(kXmlNodeText, utf8Of(text)); };
  // Copies kind and text into a new parentless node under a new object. Children are not copied,
  // which is enough for the childless nodes these tests copy.
  s.deepCopy = [](ScriptObject* xml) {
    ++gXml->copies;
    FakeNode* n = gXml->nodeOf[xml];
    return gXml->xmlOf(gXml->node(n->kind, n->text));
  };
  return s;
}();

XmlValueServices listServices() {
  XmlValueServices s{};
  s.listLength = [](ScriptObject*) { return static_cast<uint32_t>(gXml->listItems.size()); };
  // The list argument is ignored: whichever list is asked about, the items are those in
  // FakeXml::listItems.
  s.listItem = [](ScriptObject*, uint32_t i) { return gXml->listItems[i]; };
  return s;
}
const XmlValueServices kListServices = listServices();

class XmlClassTest : public ClassWorldTest {
 protected:
  // The order matters: the Object class must exist before the two classes built on it, and
  // xmlTable must be set before any service call creates an XML object.
  void SetUp() override {
    ClassWorldTest::SetUp();
    gXml = &xml;
    makeObjectClass();
    makeErrorClasses();
    attachDebugger();
    auto name = static_cast<WorldName>(src_->name("XML"));
    xmlClass_ = makeClass(name, &object_, BuiltinType::XML, sizeof(XMLClass));
    resolve(xmlClass_, &object_);
    xml.xmlTable = xmlClass_.ivt;
    auto listName = static_cast<WorldName>(src_->name("XMLList"));
    list_ = makeClass(listName, &object_, BuiltinType::XMLList, sizeof(ClassClosure));
    resolve(list_, &object_);
    cls_ = static_cast<XMLClass*>(keepClass(XMLClass::create(xmlClass_.cvt)));
    setXmlClassServices(&kFakeServices);
    setXmlValueServices(&kListServices);
  }
  // The service tables are reached through process-wide setters, so they are withdrawn here while
  // gXml still points at this fixture's member.
  void TearDown() override {
    setXmlClassServices(nullptr);
    setXmlValueServices(nullptr);
    gXml = nullptr;
    ClassWorldTest::TearDown();
  }

  ScriptValue text(const char* t) { return stringToValue(core()->internLatin1Chars(t)); }
  /// call or construct with `argc` arguments of `arg`.
  ScriptValue run(bool construct, int32_t argc, ScriptValue arg = kUndefinedValue) {
    // Slot 0 is the receiver and argc counts only what follows it, so with argc 0 the value in
    // slot 1 is not an argument.
    ScriptValue argv[2] = {kNullObjectValue, arg};
    return construct ? cls_->construct(argc, argv) : cls_->call(argc, argv);
  }
  FakeNode* nodeOfValue(ScriptValue v) { return isObjectValue(v) ? xml.nodeOf[valueObject(v)] : nullptr; }

  FakeXml xml;
  WorldClass xmlClass_;
  WorldClass list_;
  XMLClass* cls_ = nullptr;
};

TEST_F(XmlClassTest, FreshClassHasEverySettingAndIndentTwo) {
  EXPECT_EQ(cls_->settings(), XMLClass::kDefaultSettings);
  for (uint8_t bit : {XMLClass::kIgnoreComments, XMLClass::kIgnoreProcessingInstructions,
                      XMLClass::kIgnoreWhitespace, XMLClass::kPrettyPrinting}) {
    EXPECT_TRUE(cls_->setting(bit)) << int(bit);
  }
  EXPECT_EQ(cls_->prettyIndent(), 2);
  EXPECT_EQ(cls_->lengthValue(), kNullObjectValue);
  ASSERT_NE(cls_->prototype(), nullptr);
  cls_->setSetting(XMLClass::kIgnoreWhitespace, false);
  // 11 is 8 + 2 + 1: clearing one flag leaves the other three set.
  EXPECT_EQ(cls_->settings(), 11);
}

TEST_F(XmlClassTest, MissingNullOrUndefinedGiveAnEmptyTextNode) {
  const struct {
    int32_t argc;
    ScriptValue arg;
  } rows[] = {{0, kUndefinedValue}, {1, kUndefinedValue}, {1, kNullObjectValue}, {1, kNullValue}};
  for (bool construct : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(testing::Message() << construct << " " << r.argc << " " << r.arg);
      ScriptValue v = run(construct, r.argc, r.arg);
      FakeNode* n = nodeOfValue(v);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->kind, kXmlNodeText);
      EXPECT_EQ(n->text, "");
      EXPECT_EQ(n->parent, nullptr);
    }
  }
  // Even construct makes its node directly here, without going through deepCopy.
  EXPECT_EQ(xml.copies, 0);
  EXPECT_EQ(xml.lastNamespace, core()->publicNamespace());  // no frames: the public namespace
}

TEST_F(XmlClassTest, TheOneElementAmongBlankText) {
  // The third text parses to blank text, element, blank text, and the element is picked; "x" has
  // no element, but a sole child is accepted as it is.
  for (const char* t : {"<a/>", "<a/>  \n", " \t\r\n<a/> ", "x"}) {
    SCOPED_TRACE(t);
    FakeNode* n = nodeOfValue(run(false, 1, text(t)));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->parent, nullptr);  // detached from the parse's top node
    if (std::string(t) == "x") {
      EXPECT_EQ(n->kind, kXmlNodeText);
    } else {
      EXPECT_EQ(n->kind, kXmlNodeElement);
      EXPECT_EQ(n->text, "a");
    }
  }
}

TEST_F(XmlClassTest, MarkupThatIsNotOneElementRaises1088) {
  for (const char* t : {"<a/><b/>", "x<a/>", "<a/>y", "  <a/> <b/>", " \n"}) {
    SCOPED_TRACE(t);
    // " \n" alone is one text node and is fine; blank text beside nothing is not.
    if (std::string(t) == " \n") {
      EXPECT_EQ(nodeOfValue(run(true, 1, text(t)))->kind, kXmlNodeText);
      continue;
    }
    ErrorSeen e = seen(thrown([&] { run(true, 1, text(t)); }));
    EXPECT_EQ(e.type, "TypeError");
    EXPECT_EQ(e.id, 1088);
  }
  ErrorSeen blanks = seen(thrown([&] {
    ScriptObject* fake = xml.xmlOf(xml.node(kXmlNodeElement, "top"));
    xml.nodeOf[fake]->children = {xml.node(kXmlNodeText, " "), xml.node(kXmlNodeText, "\n")};
    // Two blank text nodes and no element.
    XmlClassServices s = kFakeServices;
    // Static, so that the lambda below can read it without a capture and still convert to a
    // function pointer.
    static ScriptObject* parsed;
    parsed = fake;
    s.fromString = [](ClassClosure*, String*, Namespace*) { return parsed; };
    setXmlClassServices(&s);
    run(false, 1, text("ignored"));
  }));
  // The table installed above was a local of the lambda that has just been left, so the file-wide
  // one must be back before any further conversion.
  setXmlClassServices(&kFakeServices);
  EXPECT_EQ(blanks.id, 1088);
}

TEST_F(XmlClassTest, XmlValuesAreKeptByCallAndCopiedByConstruct) {
  ScriptValue original = run(false, 1, text("<a/>"));
  // Call hands back the very same value; the single copy counted below is therefore construct's.
  EXPECT_EQ(run(false, 1, original), original);
  ScriptValue copy = run(true, 1, original);
  EXPECT_NE(copy, original);
  EXPECT_EQ(xml.copies, 1);
  EXPECT_EQ(nodeOfValue(copy)->text, "a");
}

TEST_F(XmlClassTest, ListsStandForTheirOnlyItem) {
  ScriptValue item = run(false, 1, text("<a/>"));
  ScriptObject* list = ScriptObject::create(list_.ivt, nullptr);
  // One item makes the list stand for that item: call returns it unchanged, construct returns a
  // copy of it.
  xml.listItems = {valueObject(item)};
  EXPECT_EQ(run(false, 1, list->toValue()), item);
  ScriptValue copied = run(true, 1, list->toValue());
  EXPECT_NE(copied, item);
  EXPECT_EQ(xml.copies, 1);
  for (size_t n : {size_t{0}, size_t{2}}) {
    // Zero items and two items are both refused, even though the two are the same object.
    xml.listItems.assign(n, valueObject(item));
    ErrorSeen e = seen(thrown([&] { run(false, 1, list->toValue()); }));
    EXPECT_EQ(e.id, 1088) << n;
  }
}

TEST_F(XmlClassTest, UndefinedAndNullHaveNoXml) {
  // toXML refuses both values, with different ids, whereas call and construct turn them into an
  // empty text node.
  ErrorSeen u = seen(thrown([&] { cls_->toXML(kUndefinedValue); }));
  EXPECT_EQ(u.type, "TypeError");
  EXPECT_EQ(u.id, 1010);
  ErrorSeen n = seen(thrown([&] { cls_->toXML(kNullObjectValue); }));
  EXPECT_EQ(n.id, 1009);
}

TEST_F(XmlClassTest, WithoutTheXmlSubsystemTextCannotBeConverted) {
  // Set after SetUp has installed the table, so this conversion finds no parser and raises an
  // error.
  setXmlClassServices(nullptr);
  ErrorSeen e = seen(thrown([&] { run(false, 1, text("<a/>")); }));
  EXPECT_EQ(e.type, "VerifyError");
  EXPECT_EQ(e.id, 1107);
}

// ---- the name record ----

TEST_F(XmlClassTest, NameRecordHoldsItsThreeReferences) {
  Namespace* ns = src_->keep(Namespace::create(gc(), stringToValue(core()->internLatin1Chars("p")),
                                               core()->internLatin1Chars("urn:x"), NamespaceKind::Public, 0));
  String* local = core()->internLatin1Chars("item");
  ScriptObject* f = ScriptObject::create(object_.ivt, nullptr);
  XmlNameRecord* r = src_->keep(XmlNameRecord::create(gc(), local, ns, f));
  EXPECT_EQ(r->localName(), local);
  EXPECT_EQ(r->ns(), ns);
  EXPECT_EQ(r->notification(), f);
  // The record's size includes the strings, namespace and object it refers to; a null
  // notification, as set below, adds nothing.
  EXPECT_EQ(r->memorySize(), GC::sizeOf(r) + local->memorySize() + ns->memorySize() + f->memorySize());
  r->setNotification(nullptr);
  EXPECT_EQ(r->memorySize(), GC::sizeOf(r) + local->memorySize() + ns->memorySize());
  uintptr_t word = r->toWord();
  EXPECT_TRUE(XmlNameRecord::isRecordWord(word));
  EXPECT_EQ(XmlNameRecord::ofWord(word), r);
  // A plain String pointer is not a record word, so ofWord answers null instead of treating the
  // string as a record.
  EXPECT_EQ(XmlNameRecord::ofWord(reinterpret_cast<uintptr_t>(local)), nullptr);
}

TEST_F(XmlClassTest, WhichNamespacesNeedANameRecord) {
  auto make = [&](const char* prefix, const char* uri, NamespaceKind kind) {
    // A null C pointer stands for a namespace whose prefix is the null value, as distinct from one
    // with a string prefix.
    ScriptValue p = prefix ? stringToValue(core()->internLatin1Chars(prefix)) : kNullValue;
    return src_->keep(Namespace::create(gc(), p, core()->internLatin1Chars(uri), kind, 0));
  };
  EXPECT_FALSE(XmlNameRecord::namespaceNeedsRecord(nullptr));
  EXPECT_FALSE(XmlNameRecord::namespaceNeedsRecord(core()->publicNamespace()));
  EXPECT_FALSE(XmlNameRecord::namespaceNeedsRecord(make("", "", NamespaceKind::Explicit)));
  EXPECT_TRUE(XmlNameRecord::namespaceNeedsRecord(make("p", "urn:x", NamespaceKind::Public)));
  EXPECT_TRUE(XmlNameRecord::namespaceNeedsRecord(make("", "urn:x", NamespaceKind::Public)));
  // Same URI and kind as the Explicit case above; the null prefix alone makes a record necessary.
  EXPECT_TRUE(XmlNameRecord::namespaceNeedsRecord(make(nullptr, "", NamespaceKind::Explicit)));
}

}  // namespace
}  // namespace qz::test
