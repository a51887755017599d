/*
 * Checks namespaces and namespace sets directly on a test collector, with no script world around
 * them. Strings made by the fixture go into Namespace::create, and the tests then look at how the
 * object packs its fields, when two namespaces count as equal, and what enumeration yields. The
 * set tests build on these namespaces, and the last test runs the collector to show that a set
 * keeps its namespaces, and through them their strings, alive.
 */
#include "vm/names/Namespace.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory/TestGC.h"
#include "vm/core/String.h"
#include "vm/names/NamespaceSet.h"

namespace qz {
namespace {

class NamespaceTest : public test::TestGCFixture {
 protected:
  // Makes an 8-bit string from the bytes of text. It is not interned, which the usable-prefix test
  // depends on, and its reference count starts at zero, so one holder brings it to 1.
  String* str(const std::string& text) {
    return String::create(gc(), text.data(), static_cast<int32_t>(text.size()), StringWidth::Bits8, true);
  }
};

TEST_F(NamespaceTest, FieldsAndValueForm) {
  String* uri = str("http://x");
  String* prefix = str("x");
  Namespace* ns = Namespace::create(gc(), stringToValue(prefix), uri, NamespaceKind::Explicit, 12);
  EXPECT_EQ(ns->uri(), uri);
  EXPECT_EQ(ns->kind(), NamespaceKind::Explicit);
  // The kind shares a word with the URI pointer: Explicit appears as 4 in the low bits. This works
  // only while string addresses have those bits clear.
  EXPECT_EQ(ns->uriAndKind(), reinterpret_cast<uintptr_t>(uri) | 4);
  EXPECT_EQ(ns->apiVersion(), 12);
  EXPECT_EQ(ns->prefix(), stringToValue(prefix));
  // The value form is the object's address with the namespace tag in its low bits, so the address
  // must leave the tag bits free.
  EXPECT_EQ(ns->toValue(), reinterpret_cast<ScriptValue>(ns) | TAG_NAMESPACE);
  EXPECT_EQ(ns->identity(), ns);
  // The namespace holds counted references to its URI and prefix.
  EXPECT_EQ(uri->refCount(), 1u);
  EXPECT_EQ(prefix->refCount(), 1u);
  // The sampled size charges the namespace with both strings it refers to, on top of its own
  // memory.
  EXPECT_EQ(ns->sampledSize(), ns->memorySize() + uri->memorySize() + prefix->memorySize());
}

TEST_F(NamespaceTest, PublicMeansKindZeroAndEmptyUriInAnyVersion) {
  String* empty = str("");
  // The API version plays no part in the answer: 0, 5 and 82 all give a public namespace.
  for (int32_t v : {0, 5, 82}) EXPECT_TRUE(Namespace::create(gc(), kUndefinedValue, empty, NamespaceKind::Public, v)->isPublic());
  // The three refusals depart from the public form in turn: a non-empty URI with the public kind,
  // then the empty URI with the protected kind and with the private kind.
  EXPECT_FALSE(Namespace::create(gc(), kUndefinedValue, str("u"), NamespaceKind::Public, 0)->isPublic());
  EXPECT_FALSE(Namespace::create(gc(), kUndefinedValue, empty, NamespaceKind::Protected, 0)->isPublic());
  EXPECT_FALSE(Namespace::create(gc(), kNullValue, empty, NamespaceKind::Private, 0)->isPublic());
}

// All five namespaces share one URI string, so each differs from a only in prefix, version or
// kind. An undefined prefix and the string prefix "p" compare equal in both directions, because
// the prefix text does not count. A null-string prefix does count: such a namespace equals itself
// and not a.
TEST_F(NamespaceTest, EqualityNeedsPrefixWordsOnBothSides) {
  String* uri = str("u");
  Namespace* a = Namespace::create(gc(), kUndefinedValue, uri, NamespaceKind::Public, 3);
  Namespace* b = Namespace::create(gc(), stringToValue(str("p")), uri, NamespaceKind::Public, 3);
  Namespace* otherVersion = Namespace::create(gc(), kUndefinedValue, uri, NamespaceKind::Public, 4);
  Namespace* otherKind = Namespace::create(gc(), kUndefinedValue, uri, NamespaceKind::Protected, 3);
  Namespace* priv1 = Namespace::create(gc(), kNullStringValue, uri, NamespaceKind::Public, 3);
  EXPECT_TRUE(a->equals(b));
  EXPECT_TRUE(b->equals(a));
  EXPECT_FALSE(a->equals(otherVersion));
  EXPECT_FALSE(a->equals(otherKind));
  EXPECT_FALSE(a->equals(priv1));
  EXPECT_FALSE(priv1->equals(a));
  // The same null-string prefix that fails against a passes here, since both sides are one object.
  EXPECT_TRUE(priv1->equals(priv1));
  EXPECT_FALSE(a->equals(nullptr));
}

TEST_F(NamespaceTest, UsablePrefixIsANonEmptyInternedString) {
  String* uri = str("u");
  String* p = str("p");
  EXPECT_FALSE(Namespace::create(gc(), kUndefinedValue, uri, NamespaceKind::Public, 0)->hasUsablePrefix());
  // Not interned: not usable (the core's interning is tested with the core).
  EXPECT_FALSE(Namespace::create(gc(), stringToValue(p), uri, NamespaceKind::Public, 0)->hasUsablePrefix());
}

TEST_F(NamespaceTest, EnumerationGivesUriThenPrefix) {
  String* uri = str("u");
  ScriptValue prefix = stringToValue(str("p"));
  Namespace* ns = Namespace::create(gc(), prefix, uri, NamespaceKind::Public, 0);
  // Index 0 both starts and ends the walk: 0 leads to 1 (the URI), 1 to 2 (the prefix), and 2 back
  // to 0. A loop must therefore stop when it gets 0 again.
  int32_t i = Namespace::nextEnumerationIndex(0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(ns->enumerationValueAt(i), stringToValue(uri));
  i = Namespace::nextEnumerationIndex(i);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(ns->enumerationValueAt(i), prefix);
  EXPECT_EQ(Namespace::nextEnumerationIndex(i), 0);
  // An index past the two entries gives undefined and does not fail.
  EXPECT_EQ(ns->enumerationValueAt(3), kUndefinedValue);
}

TEST_F(NamespaceTest, SetsNoteThePublicNamespace) {
  Namespace* pub = Namespace::create(gc(), kUndefinedValue, str(""), NamespaceKind::Public, 0);
  Namespace* u = Namespace::create(gc(), kUndefinedValue, str("u"), NamespaceKind::Public, 0);
  NamespaceSet* one = NamespaceSet::create(gc(), pub);
  EXPECT_EQ(one->count(), 1u);
  EXPECT_TRUE(one->containsPublic());
  EXPECT_EQ(one->namespaceAt(0), pub);
  EXPECT_FALSE(NamespaceSet::create(gc(), u)->containsPublic());
  // A set made by count starts with slots to be filled, and containsPublic follows the filling: it
  // stays false after u goes into slot 0 and turns true once pub is in slot 1.
  NamespaceSet* two = NamespaceSet::create(gc(), 2);
  EXPECT_FALSE(two->containsPublic());
  two->setNamespaceAt(0, u);
  EXPECT_FALSE(two->containsPublic());
  two->setNamespaceAt(1, pub);
  EXPECT_TRUE(two->containsPublic());
  EXPECT_EQ(two->count(), 2u);
  // The u suffix picks the overload taking a count. A plain 0 is also a null pointer constant and
  // would match the overload taking a Namespace* equally well.
  EXPECT_EQ(NamespaceSet::create(gc(), 0u)->count(), 0u);
}

TEST_F(NamespaceTest, CollectionKeepsReachableNamespacesAndTheirStrings) {
  String* uri = str("kept");
  Namespace* ns = Namespace::create(gc(), stringToValue(str("pfx")), uri, NamespaceKind::Public, 0);
  NamespaceSet* set = NamespaceSet::create(gc(), ns);
  // volatile stops the compiler from dropping this word, so the set's address stays in memory
  // across the collections. With ns and uri cleared below, the path under test runs from the set
  // to the namespace and on to its strings.
  volatile uintptr_t keep = reinterpret_cast<uintptr_t>(set);
  ns = nullptr;
  uri = nullptr;
  gc()->collect();
  // The second collection checks that what survived the first is still held properly afterwards.
  gc()->collect();
  auto* back = reinterpret_cast<NamespaceSet*>(keep)->namespaceAt(0);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->uri()->equalsCString("kept"));
  EXPECT_TRUE(valueString(back->prefix())->equalsCString("pfx"));
}

}  // namespace
}  // namespace qz
