/*
 * Checks how a Multiname, a name with one namespace or a set of them, is read, matched against a
 * binding's name and printed. Printing goes through a TextWriter into a string stream, so each
 * form can be compared as plain text. The fixture creates a few shared strings and namespaces and
 * registers them with the collector, because it is not on the scanned stack itself. The last test
 * stores names inside a collected object and follows the reference counts that this adds and
 * removes.
 */
#include "vm/names/Multiname.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/memory/TestGC.h"
#include "vm/core/String.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/text/TextWriter.h"

namespace qz {
namespace {

// writeText stops at the terminating zero, while writeBytes takes a length and so keeps zero
// bytes.
struct StdStringStream : OutputStream {
  std::string text;
  void writeText(const char* t) override { text += t; }
  void writeBytes(const char* b, size_t n) override { text.append(b, n); }
};

class MultinameTest : public test::TestGCFixture {
 protected:
  String* str(const std::string& text) {
    return String::create(gc(), text.data(), static_cast<int32_t>(text.size()), StringWidth::Bits8, true);
  }
  Namespace* ns(String* uri, NamespaceKind kind = NamespaceKind::Public) {
    return Namespace::create(gc(), kUndefinedValue, uri, kind, 0);
  }
  NamespaceSet* setOf(std::initializer_list<Namespace*> members) {
    NamespaceSet* set = NamespaceSet::create(gc(), static_cast<uint32_t>(members.size()));
    uint32_t i = 0;
    for (Namespace* m : members) set->setNamespaceAt(i++, m);
    return set;
  }
  std::string print(const Multiname& m, MultinameForm form) {
    StdStringStream out;
    TextWriter w(&out);
    m.print(w, form);
    // The text is read while the writer is still alive, so the writer must have handed everything
    // to the stream by then.
    return out.text;
  }
  template <class F>
  std::string capture(F f) {
    StdStringStream out;
    TextWriter w(&out);
    f(w);
    return out.text;
  }
  void SetUp() override {
    TestGCFixture::SetUp();
    // The fixture is not on the scanned stack and nothing counts these.
    root_ = std::make_unique<CollectorRoot>(gc(), &empty, sizeof(void*) * 5, CollectorRoot::kStackLike);
    // The root is registered first, so each object is covered as soon as it is stored and a later
    // allocation cannot lose it.
    empty = str("");
    u = str("u");
    n = str("n");
    pub = ns(empty);
    uNs = ns(u);
  }
  void TearDown() override {
    // The root was made for this collector, so it is released before the base class tears down.
    root_.reset();
    TestGCFixture::TearDown();
  }
  // The root spans five pointers starting at this field. These members must stay adjacent and in
  // front; a further one is covered only if the size in SetUp grows too.
  String* empty = nullptr;
  String* u = nullptr;
  String* n = nullptr;
  Namespace* pub = nullptr;
  Namespace* uNs = nullptr;
  std::unique_ptr<CollectorRoot> root_;  ///< over the five above
};

// Each flag is a bit of its own, so they can be combined with | as the tests below do.
TEST_F(MultinameTest, FlagsHaveTheirValues) {
  EXPECT_EQ(Multiname::kAttribute, 0x01);
  EXPECT_EQ(Multiname::kQualified, 0x02);
  EXPECT_EQ(Multiname::kRuntimeNamespace, 0x04);
  EXPECT_EQ(Multiname::kRuntimeName, 0x08);
  EXPECT_EQ(Multiname::kNamespaceSet, 0x10);
  EXPECT_EQ(Multiname::kTypeParameter, 0x20);
}

TEST_F(MultinameTest, NamespaceAccessOfSetsAndSingles) {
  NamespaceSet* set = setOf({pub, uNs});
  Multiname withSet(set, n);
  EXPECT_EQ(withSet.namespaceCount(), 2u);
  EXPECT_EQ(withSet.namespaceAt(1), uNs);
  Multiname single(uNs, n);
  EXPECT_EQ(single.namespaceCount(), 1u);
  EXPECT_EQ(single.namespaceAt(5), uNs);  // whatever the index
  Multiname noSet;
  // The flag says set but none was given. The count is still 1 and the one namespace is null, so a
  // loop over the count must be ready for null.
  noSet.setFlags(Multiname::kNamespaceSet);
  EXPECT_EQ(noSet.namespaceCount(), 1u);
  EXPECT_EQ(noSet.namespaceAt(0), nullptr);
}

TEST_F(MultinameTest, Matches) {
  Multiname target(uNs, n);
  Multiname attrTarget(uNs, n, Multiname::kAttribute);

  Multiname anyName;  // unqualified "*"
  // With neither name nor namespace the pattern matches even a missing target, but it does not
  // reach attributes: the attribute flag has to agree.
  EXPECT_TRUE(anyName.matches(nullptr));
  EXPECT_TRUE(anyName.matches(&target));
  EXPECT_FALSE(anyName.matches(&attrTarget));

  Multiname qualifiedAny(uNs, nullptr);
  // Once a namespace is given there must be a target to compare it with, so null no longer matches
  // although the name is still a wildcard.
  EXPECT_FALSE(qualifiedAny.matches(nullptr));
  EXPECT_TRUE(qualifiedAny.matches(&target));

  Multiname nameAnyNs;
  nameAnyNs.setName(n);
  EXPECT_TRUE(nameAnyNs.matches(&target));
  EXPECT_FALSE(nameAnyNs.matches(nullptr));

  Multiname other(uNs, str("m"));
  EXPECT_FALSE(other.matches(&target));

  EXPECT_TRUE(Multiname(setOf({pub, uNs}), n).matches(&target));
  EXPECT_FALSE(Multiname(setOf({pub}), n).matches(&target));
  // Same URI string under another kind is another namespace.
  EXPECT_FALSE(Multiname(ns(u, NamespaceKind::Protected), n).matches(&target));
  // A different namespace object of the same URI and kind matches.
  EXPECT_TRUE(Multiname(ns(u), n).matches(&target));

  Multiname runtimeName;
  runtimeName.setFlags(Multiname::kRuntimeName | Multiname::kQualified);
  // The namespace agrees with the target, so the false result comes from the name, which is not
  // yet known and thus matches nothing.
  runtimeName.setNamespace(uNs);
  EXPECT_FALSE(runtimeName.matches(&target));
}

TEST_F(MultinameTest, PrintForms) {
  NamespaceSet* set = setOf({pub, uNs});
  struct Case {
    Multiname name;
    const char* full;
    const char* message;
  };
  Multiname rtns;
  rtns.setFlags(Multiname::kRuntimeNamespace | Multiname::kQualified | Multiname::kAttribute);
  rtns.setName(n);
  Multiname rtAll;
  rtAll.setFlags(Multiname::kRuntimeNamespace | Multiname::kRuntimeName | Multiname::kQualified);
  Multiname anyNs;
  anyNs.setName(n);
  Multiname unqualifiedSingle(uNs, n);
  // Constructing from a single namespace sets kQualified, so it is cleared here. The Message form
  // then drops the namespace and prints "n", while Full shows it in braces as "{u}::n".
  unqualifiedSingle.setQualified(false);
  // The reverse case: a set marked as qualified prints its only member like a single namespace,
  // without braces, in both forms.
  Multiname qualifiedSetOfOne(setOf({uNs}), n, Multiname::kQualified);
  Multiname rtnameSet(set, nullptr, Multiname::kRuntimeName);
  const Case cases[] = {
      {rtns, "@[]::n", "@[]::n"},
      {rtAll, "[]::[]", "[]::[]"},
      {anyNs, "*::n", "*::n"},
      {Multiname(), "*::*", "*::*"},
      {Multiname(pub, n), "n", "n"},
      {Multiname(uNs, n), "u::n", "u::n"},
      {Multiname(uNs, n, Multiname::kAttribute), "u::@n", "u::@n"},
      {Multiname(set, n), "{public,u}::n", "n"},
      {Multiname(set, n, Multiname::kAttribute), "@{public,u}::n", "n"},
      {rtnameSet, "{public,u}::[]", "[]"},
      {unqualifiedSingle, "{u}::n", "n"},
      {qualifiedSetOfOne, "u::n", "u::n"},
  };
  // Full keeps the whole lookup set, whereas Message shortens an unqualified name to the name
  // alone, dropping even the attribute sign: "@{public,u}::n" becomes "n".
  for (const Case& c : cases) {
    EXPECT_EQ(print(c.name, MultinameForm::Full), c.full);
    EXPECT_EQ(print(c.name, MultinameForm::Message), c.message);
  }
}

TEST_F(MultinameTest, PairAndSetPrinters) {
  Namespace* priv = ns(u, NamespaceKind::Private);
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printNamespaceAndName(w, pub, n); }), "n");
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printNamespaceAndName(w, uNs, n); }), "u::n");
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printNamespaceAndName(w, priv, n); }), "n");

  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printQualifiedName(w, pub, n, true, false); }), "n");
  // Here the attribute sign comes before the namespace, unlike "u::@n" from Multiname::print. For
  // the public namespace with the empty URI, above, no sign is printed at all.
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printQualifiedName(w, uNs, n, true, false); }), "@u::n");
  // The last argument hides the namespace only when it is not public: the private one vanishes
  // here and shows as "u::n" when the argument is false, while uNs prints either way.
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printQualifiedName(w, priv, n, false, true); }), "n");
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printQualifiedName(w, priv, n, false, false); }), "u::n");
  EXPECT_EQ(capture([&](TextWriter& w) { Multiname::printQualifiedName(w, uNs, n, false, true); }), "u::n");

  EXPECT_EQ(capture([&](TextWriter& w) { printNamespaceSet(w, setOf({pub, uNs})); }), "{public,u}");
  EXPECT_EQ(capture([&](TextWriter& w) { printNamespaceSet(w, nullptr); }), "null");
  // Writing a Multiname straight to the writer gives the Full form, as the braces show.
  EXPECT_EQ(capture([&](TextWriter& w) { w.write(Multiname(setOf({pub, uNs}), n)); }), "{public,u}::n");
}

// Places a StoredMultiname inside a collected object. The destructor clears the name so that the
// counts it holds are given back when the object dies.
struct NameHolder : FinalizableObject {
  static NameHolder* make(GC* gc) { return new (gc, HoldsPointers) NameHolder(); }
  ~NameHolder() override { name.clear(); }
  uint64_t pad = 0;
  StoredMultiname name;
};

TEST_F(MultinameTest, StoredMultinameCountsItsReferences) {
  NameHolder* h = NameHolder::make(gc());
  h->name.assign(Multiname(uNs, n, Multiname::kAttribute));
  EXPECT_EQ(h->name.name(), n);
  EXPECT_EQ(h->name.singleNamespace(), uNs);
  EXPECT_EQ(h->name.flags(), Multiname::kQualified | Multiname::kAttribute);
  // The fixture's own pointers are not counted, so the single count is the one held by the stored
  // name.
  EXPECT_EQ(n->refCount(), 1u);
  EXPECT_EQ(uNs->refCount(), 1u);

  // Switching to a set drops the namespace's count; the set is not counted.
  NamespaceSet* set = setOf({pub});
  Multiname typed(set, n);
  // Setting the index also turns on the type parameter flag, which assign must carry over together
  // with the index.
  typed.setTypeParameterIndex(9);
  h->name.assign(typed);
  EXPECT_EQ(uNs->refCount(), 0u);
  // The same name is assigned again, so taking the new reference and dropping the old one must
  // balance: 1, not 2 or 0.
  EXPECT_EQ(n->refCount(), 1u);
  EXPECT_EQ(h->name.namespaceSet(), set);
  EXPECT_TRUE(h->name.isTypeParameter());
  EXPECT_EQ(h->name.typeParameterIndex(), 9u);

  // And back: the set reference is simply replaced.
  h->name.assign(Multiname(uNs, n));
  EXPECT_EQ(uNs->refCount(), 1u);
  EXPECT_FALSE(h->name.isNamespaceSet());

  h->name.clear();
  // The objects can still be read at count 0 because the fixture's root reaches them.
  EXPECT_EQ(n->refCount(), 0u);
  EXPECT_EQ(uNs->refCount(), 0u);
  EXPECT_EQ(h->name.name(), nullptr);
  EXPECT_EQ(h->name.flags(), 0);
}

}  // namespace
}  // namespace qz
