// XML tree nodes: child storage, names and records, in-scope namespaces,
// copies, structural equality and memory sizes.
#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/xml/XmlClass.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {
namespace {

// Builds small trees, by hand or from XML literals, applies one node operation and checks the
// links, counts and names it leaves. Hand-built nodes start loose and get a parent when appended,
// whereas a parsed root stays attached to the parser's wrapper, so lookups that climb through
// parents also reach the wrapper. Node work runs inside inScript; calls expected to raise go
// through thrown, which hands back the error id.
class XmlTreeNodeTest : public test::BuiltinWorld {
 protected:
  // The null namespace is stored as such; a reader supplies the default, as the getQName calls
  // below do.
  XmlElementNode* element(const char* name) {
    XmlElementNode* e = XmlElementNode::create(gc(), nullptr);
    e->setQName(core(), str(name), nullptr);
    return e;
  }
  XmlTreeNode* text(const char* value) {
    return XmlTreeNode::createValue(gc(), XmlNodeKind::Text, nullptr, str(value));
  }
  // Fixes both prefix and URI, unlike namespaceFromValue, whose result has no prefix. Declaration
  // lookups treat the two differently.
  Namespace* ns(const char* prefix, const char* uri) {
    return core()->newNamespace(s(prefix), s(uri), static_cast<uint32_t>(NamespaceKind::Public));
  }
  XmlTreeNode* parse(const char* xml) {
    // With the three ignore settings off, comments, PIs and blank text stay in the tree and count
    // in child indexes.
    XmlTreeNode* wrapper = parseXmlText(top(), str(xml), XmlParseSettings{false, false, false},
                                        core()->publicNamespace());
    // Takes whatever comes first in the wrapper, so a literal must open with its root element, not
    // with a comment or blank.
    return wrapper->childAt(0);
  }
};

TEST_F(XmlTreeNodeTest, ChildStorageGrowsAndShrinks) {
  inScript([&] {
    XmlElementNode* e = element("a");
    XmlTreeNode* x = text("x");
    e->appendChild(x);
    EXPECT_EQ(e->childCount(), 1u);
    EXPECT_EQ(x->parent(), e);
    // Writing past the end stretches the list: one child plus index 3 gives a count of 4, with
    // null holes at 1 and 2. Reading index 4 gives null too, so only childCount tells a hole from
    // the end.
    e->setChildAt(3, text("y"));
    EXPECT_EQ(e->childCount(), 4u);
    EXPECT_EQ(e->childAt(1), nullptr);
    EXPECT_EQ(e->childAt(2), nullptr);
    EXPECT_EQ(e->childAt(4), nullptr);
    // Removal closes the gap instead of leaving a null, so the count drops from 4 to 3 and later
    // children shift down.
    e->removeChild(0);
    EXPECT_EQ(x->parent(), nullptr);
    EXPECT_EQ(e->childCount(), 3u);
    EXPECT_EQ(x->childIndex(), -1);
  });
}

TEST_F(XmlTreeNodeTest, NamesUseARecordOnlyWhenNeeded) {
  inScript([&] {
    XmlElementNode* e = element("a");
    EXPECT_EQ(e->nameRecord(), nullptr);
    Multiname name;
    ASSERT_TRUE(e->getQName(name, core()->publicNamespace()));
    EXPECT_EQ(name.singleNamespace(), core()->publicNamespace());
    EXPECT_TRUE(name.isQualified());
    // A namespace doesn't fit in the bare name, so this call is what brings the record into being.
    e->setQName(core(), str("b"), ns("p", "urn:x"));
    ASSERT_NE(e->nameRecord(), nullptr);
    EXPECT_TRUE(e->localName()->equalsCString("b"));
    // A notification function keeps the record; its name changes in place.
    XmlElementNode* f = element("c");
    ScriptObject* fn = valueObject(construct(BuiltinClass::Object));
    f->setNotification(core(), fn, core()->publicNamespace());
    EXPECT_EQ(f->notification(), fn);
    // A name without a namespace needs no record by itself, but dropping the record here would
    // lose the notification function.
    f->setQName(core(), str("d"), nullptr);
    EXPECT_EQ(f->notification(), fn);
    EXPECT_TRUE(f->localName()->equalsCString("d"));
    // Attributes carry the attribute flag.
    XmlTreeNode* at = XmlTreeNode::createValue(gc(), XmlNodeKind::Attribute, e, str("1"));
    at->setQName(core(), str("k"), nullptr);
    Multiname an;
    ASSERT_TRUE(at->getQName(an, core()->publicNamespace()));
    EXPECT_TRUE(an.isAttribute());
    // Unnamed nodes have no QName.
    EXPECT_FALSE(text("t")->getQName(an, core()->publicNamespace()));
  });
}

TEST_F(XmlTreeNodeTest, PrefixDeclaredAgainMovesTheElementName) {
  inScript([&] {
    XmlElementNode* e = XmlElementNode::create(gc(), nullptr);
    Namespace* old = ns("p", "urn:old");
    e->addInScopeNamespace(core(), old);
    e->setQName(core(), str("a"), old);
    // The new binding takes over the single entry for "p". The element's name still belongs to
    // urn:old, so it keeps that URI but gives up the prefix; otherwise "p" would stand for two
    // URIs on one element.
    e->addInScopeNamespace(core(), ns("p", "urn:new"));
    ASSERT_EQ(e->namespaceCount(), 1u);
    EXPECT_TRUE(valueString(e->namespaceAt(0)->prefix())->equalsCString("p"));
    EXPECT_TRUE(e->namespaceAt(0)->uri()->equalsCString("urn:new"));
    Namespace* moved = e->storedNamespace();
    EXPECT_TRUE(moved->uri()->equalsCString("urn:old"));
    EXPECT_TRUE(isUndefinedValue(moved->prefix()));
    // Declaring the same binding twice changes nothing.
    e->addInScopeNamespace(core(), ns("p", "urn:new"));
    EXPECT_EQ(e->namespaceCount(), 1u);
  });
}

TEST_F(XmlTreeNodeTest, InScopeNamespacesNearestFirstWithoutRepeats) {
  inScript([&] {
    XmlTreeNode* c = parse("<a xmlns:p='u1' xmlns:q='u2'><b xmlns:p='u3'><c/></b></a>")->childAt(0)->childAt(0);
    XmlNamespaceList list(gc());
    collectInScopeNamespaces(c, list);
    // b's p, then a's q, then the wrapper's default; a's p is shadowed.
    ASSERT_EQ(list.count(), 3u);
    EXPECT_TRUE(list.at(0)->uri()->equalsCString("u3"));
    EXPECT_TRUE(list.at(1)->uri()->equalsCString("u2"));
    EXPECT_TRUE(list.at(2)->uri()->isEmpty());
  });
}

TEST_F(XmlTreeNodeTest, RemoveNamespaceFindsTheDeclaration) {
  inScript([&] {
    XmlElementNode* e = parse("<a xmlns:p='u1' xmlns:q='u2'/>")->asElement();
    EXPECT_EQ(findNamespaceDeclaration(e, ns("q", "u2")), 1);
    // The URI matches entry 1, but an explicit prefix has to match as well.
    EXPECT_EQ(findNamespaceDeclaration(e, ns("r", "u2")), -1);
    // Without a prefix the URI alone decides, so "u1" finds the declaration at index 0.
    Namespace* anyPrefix = core()->namespaceFromValue(s("u1"), 0);
    EXPECT_EQ(findNamespaceDeclaration(e, anyPrefix), 0);
  });
}

TEST_F(XmlTreeNodeTest, CopyFollowsTheCommentAndPISettings) {
  inScript([&] {
    XmlTreeNode* a = parse("<a x='1'><!--c--><?p q?><b>t</b></a>");
    XmlTreeNode* all = deepCopyNode(core(), a, core()->publicNamespace(), XmlCopyOptions{false, false});
    EXPECT_EQ(all->childCount(), 3u);
    EXPECT_EQ(all->parent(), nullptr);
    EXPECT_TRUE(deepEqualsNodes(core(), a, all));
    // The first option drops comments: of comment, PI and b, two remain and the PI moves to index
    // 0.
    XmlTreeNode* some = deepCopyNode(core(), a, core()->publicNamespace(), XmlCopyOptions{true, false});
    EXPECT_EQ(some->childCount(), 2u);
    EXPECT_EQ(some->childAt(0)->kind(), XmlNodeKind::ProcessingInstruction);
    // A copied attribute must point at the copy; a parent link back to the source would tie the
    // two trees together.
    EXPECT_EQ(some->attributeAt(0)->parent(), some);
    EXPECT_FALSE(deepEqualsNodes(core(), a, some));
  });
}

TEST_F(XmlTreeNodeTest, EqualityIgnoresDeclarationsAndAttributeOrder) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  // Names compare by URI, so p:a and q:a bound to "u" are equal while p:a bound to "u" and to "v"
  // are not. Attribute order is free, child order is not.
  const Row rows[] = {
      {"<a x='1' y='2'/>", "<a y='2' x='1'/>", true},
      {"<a xmlns:p='u'><b/></a>", "<a><b/></a>", true},
      {"<p:a xmlns:p='u'/>", "<q:a xmlns:q='u'/>", true},
      {"<p:a xmlns:p='u'/>", "<p:a xmlns:p='v'/>", false},
      {"<a>x</a>", "<a>y</a>", false},
      {"<a><b/><c/></a>", "<a><c/><b/></a>", false},
      {"<a x='1'/>", "<a x='2'/>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    inScript([&] { EXPECT_EQ(deepEqualsNodes(core(), parse(row.a), parse(row.b)), row.equal); });
  }
}

TEST_F(XmlTreeNodeTest, MemorySizeCountsEveryNodeOnce) {
  inScript([&] {
    XmlElementNode* lone = element("a");
    EXPECT_EQ(lone->memorySize(), lone->baseMemorySize());
    XmlTreeNode* t = text("hello");
    lone->appendChild(t);
    EXPECT_EQ(lone->memorySize(), lone->baseMemorySize() + t->memorySize());
    XmlTreeNode* tree = parse("<a xmlns:p='u' k='v'><p:b>x</p:b><c/></a>");
    uint64_t sum = 0;
    // Adds up the same total independently, one node at a time. The lambda receives itself as an
    // argument because it can't name itself while its type is being deduced.
    auto visit = [&](auto& self, const XmlTreeNode* n) -> void {
      sum += n->baseMemorySize();
      if (n->value()) sum += n->value()->memorySize();
      for (uint32_t i = 0; i < n->namespaceCount(); ++i) sum += n->namespaceAt(i)->sampledSize();
      for (uint32_t i = 0; i < n->attributeCount(); ++i) self(self, n->attributeAt(i));
      for (uint32_t i = 0; i < n->childCount(); ++i) self(self, n->childAt(i));
    };
    visit(visit, tree);
    EXPECT_EQ(tree->memorySize(), sum);
    // One namespace declared twice counts twice.
    XmlElementNode* twice = element("d");
    Namespace* n = ns("p", "u");
    // This call appends without looking for an equal entry, unlike addInScopeNamespace, so the
    // list holds n twice.
    twice->addNamespaceDeclaration(n);
    twice->addNamespaceDeclaration(n);
    EXPECT_EQ(twice->memorySize(), twice->baseMemorySize() + 2 * n->sampledSize());
  });
}

TEST_F(XmlTreeNodeTest, DisposeCutsEveryNodeBelowLooseAndKeepsTheTopsLists) {
  inScript([&] {
    XmlTreeNode* top = parse("<a k='v'><b m='n'><c>t</c></b><d/></a>");
    // Pointers are taken before dispose, because afterwards c and t can no longer be reached from
    // the top.
    XmlTreeNode* b = top->childAt(0);
    XmlTreeNode* c = b->childAt(0);
    XmlTreeNode* t = c->childAt(0);
    XmlTreeNode* d = top->childAt(1);
    top->dispose();
    EXPECT_EQ(top->childCount(), 2u);
    EXPECT_EQ(top->attributeCount(), 1u);
    for (XmlTreeNode* n : {b, c, t, d}) EXPECT_EQ(n->parent(), nullptr);
    EXPECT_EQ(b->childCount(), 0u);
    EXPECT_EQ(c->childCount(), 0u);
    EXPECT_EQ(b->attributeCount(), 1u) << "attributes stay";
    // Text has nothing below it to cut.
    t->dispose();
    EXPECT_EQ(t->value()->length(), 1);
    // Deep trees are walked without recursion.
    std::string deep;
    // At this depth, one native stack frame per level could exhaust the stack.
    for (int i = 0; i < 50000; ++i) deep += "<e>";
    for (int i = 0; i < 50000; ++i) deep += "</e>";
    XmlTreeNode* tower = parse(deep.c_str());
    XmlTreeNode* inner = tower->childAt(0)->childAt(0);
    tower->dispose();
    EXPECT_EQ(inner->parent(), nullptr);
    EXPECT_EQ(tower->childAt(0)->childCount(), 0u);
  });
}

TEST_F(XmlTreeNodeTest, PrefixResolutionErrors) {
  struct Row {
    const char* name;
    int32_t error;
  };
  // ":a" has an empty prefix; "p:a" has one that the bare element doesn't declare.
  const Row rows[] = {{":a", 1084}, {"p:a", 1083}};
  for (const Row& row : rows) {
    Thrown t = thrown([&] {
      String* name = str(row.name);
      // The name goes in by address because the call cuts it down to its local part.
      resolvePrefix(element("e"), top(), &name, XmlNameMode::Element);
    });
    EXPECT_EQ(t.id, row.error) << row.name;
  }
  inScript([&] {
    String* name = str("xml:lang");
    Namespace* x = resolvePrefix(element("e"), top(), &name, XmlNameMode::Attribute);
    ASSERT_NE(x, nullptr);
    // Compares pointers, so the URI must be the core's own string, not merely equal text.
    EXPECT_EQ(x->uri(), core()->xmlNamespaceUriStr);
    EXPECT_TRUE(name->equalsCString("lang"));
    String* plain = str("k");
    // An unprefixed attribute name resolves to null, not to a default namespace.
    EXPECT_EQ(resolvePrefix(element("e"), top(), &plain, XmlNameMode::Attribute), nullptr);
  });
}

}  // namespace
}  // namespace qz
