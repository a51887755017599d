// The core's namespace interning, API versions and public namespaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GcSchedule.h"
#include "support/vm/TestCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"

namespace qz {
namespace {

// The core's makeNamespace, namespaceFromValue and newNamespace take the kind as a plain number,
// while Namespace::create takes the enumeration.
constexpr uint32_t kPublic = static_cast<uint32_t>(NamespaceKind::Public);

// Tests reach the core through three makers. Strings from intern can be compared by pointer, and
// fresh builds a namespace without entering it in the core's table, so a test decides when
// uniqueNamespace sees it.
class ApiVersionNamespaceTest : public test::TestCoreFixture {
 protected:
  String* intern(const char* text) { return core()->internLatin1Chars(text); }
  Namespace* fresh(String* uri, NamespaceKind kind, int32_t version, ScriptValue prefix = kUndefinedValue) {
    return Namespace::create(gc(), prefix, uri, kind, version);
  }
  // For names that contain units outside Latin-1, such as the version marks.
  String* units(std::u16string text) {
    return core()->internUtf16Chars(text.data(), static_cast<int32_t>(text.size()));
  }
};

TEST_F(ApiVersionNamespaceTest, CoreStartsWithThePublicNamespaces) {
  Namespace* pub = core()->publicNamespace();
  ASSERT_NE(pub, nullptr);
  EXPECT_TRUE(pub->isPublic());
  EXPECT_EQ(pub->apiVersion(), 0);
  EXPECT_EQ(pub->uri(), core()->emptyStr);
  // A new object with the same uri, kind and version must resolve to the namespace the core
  // already has.
  EXPECT_EQ(core()->uniqueNamespace(fresh(core()->emptyStr, NamespaceKind::Public, 0)), pub);

  NamespaceSet* set = core()->publicNamespaces();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count(), 83u);
  EXPECT_TRUE(set->containsPublic());
  // Slots are numbered by index, 0 to 82, and the namespace's version is what apiVersionFor makes
  // of that index in series 0. Two slots can therefore hold the same object.
  for (uint32_t v = 0; v < 83; ++v) {
    Namespace* ns = set->namespaceAt(v);
    ASSERT_NE(ns, nullptr);
    EXPECT_TRUE(ns->isPublic());
    EXPECT_EQ(ns->apiVersion(), apiVersionFor(static_cast<int32_t>(v), 0));
    EXPECT_EQ(core()->uniqueNamespace(ns), ns);
  }
  // Series 0 folds index 2 into version 3.
  EXPECT_EQ(set->namespaceAt(2), set->namespaceAt(3));
  EXPECT_EQ(set->namespaceAt(0), pub);
  EXPECT_TRUE(core()->isVersionedUri(core()->emptyStr));
}

TEST_F(ApiVersionNamespaceTest, MakeNamespaceMapsTheIndexAndSetsThePrefix) {
  String* u = intern("u");
  // The last argument is an index, not a version: index 2 becomes version 3 here.
  Namespace* a = core()->makeNamespace(u, kPublic, 2);
  EXPECT_EQ(a->apiVersion(), 3);
  EXPECT_EQ(a->prefix(), kUndefinedValue);
  EXPECT_EQ(a->uri(), u);
  // An empty uri gets the empty string as its prefix, whereas the non-empty uri above left the
  // prefix undefined.
  Namespace* e = core()->makeNamespace(core()->emptyStr, static_cast<uint32_t>(NamespaceKind::Protected), 0);
  EXPECT_EQ(e->prefix(), stringToValue(core()->emptyStr));
  EXPECT_EQ(e->kind(), NamespaceKind::Protected);
  // Not interned: a second one is another object until interned.
  Namespace* b = core()->makeNamespace(u, kPublic, 3);
  EXPECT_NE(a, b);
  // Indexes 2 and 3 both give version 3, so a and b have equal keys. The one interned first
  // becomes the shared object, and b resolves to it.
  EXPECT_EQ(core()->uniqueNamespace(a), a);
  EXPECT_EQ(core()->uniqueNamespace(b), a);
}

TEST_F(ApiVersionNamespaceTest, SeriesOneMapsOddIndexesToTheNewestVersion) {
  // The second argument selects series 1. There index 1 becomes version 82 and index 2 stays 2,
  // while series 0 turns 2 into 3.
  auto* other = new test::TestVmCore(gc(), 1);
  String* u = other->internLatin1Chars("u");
  EXPECT_EQ(other->makeNamespace(u, kPublic, 1)->apiVersion(), 82);
  EXPECT_EQ(other->makeNamespace(u, kPublic, 2)->apiVersion(), 2);
  EXPECT_EQ(other->publicNamespaces()->namespaceAt(1), other->publicNamespaces()->namespaceAt(82));
  delete other;
}

TEST_F(ApiVersionNamespaceTest, InterningKeysOnUriKindAndVersion) {
  String* u = intern("urn:k");
  // The table holds its entries weakly: these keep the three it counts.
  Namespace* held[3] = {};
  CollectorRoot holdRoot(gc(), held, sizeof held, CollectorRoot::kStackLike);
  // The table already holds the core's own public namespaces, so the test counts from here instead
  // of from zero.
  uint32_t before = core()->internedNamespaceCount();
  Namespace* a = held[0] = core()->uniqueNamespace(fresh(u, NamespaceKind::Public, 4));
  EXPECT_EQ(core()->internedNamespaceCount(), before + 1);
  // The prefix is not part of the key: the same uri, kind and version with prefix "p" still
  // answers a, and the count does not grow.
  EXPECT_EQ(core()->uniqueNamespace(fresh(u, NamespaceKind::Public, 4, stringToValue(intern("p")))), a);
  held[1] = core()->uniqueNamespace(fresh(u, NamespaceKind::Public, 5));
  EXPECT_NE(held[1], a);
  held[2] = core()->uniqueNamespace(fresh(u, NamespaceKind::Explicit, 4));
  EXPECT_NE(held[2], a);
  EXPECT_EQ(core()->internedNamespaceCount(), before + 3);
  // Private namespaces (no prefix word) stay unique and out of the table.
  Namespace* priv = fresh(u, NamespaceKind::Private, 0, kNullStringValue);
  EXPECT_EQ(core()->uniqueNamespace(priv), priv);
  EXPECT_EQ(core()->uniqueNamespace(fresh(u, NamespaceKind::Private, 0, kNullStringValue)) == priv, false);
  EXPECT_EQ(core()->internedNamespaceCount(), before + 3);
  // Null passes through unchanged, so callers may intern an absent namespace.
  EXPECT_EQ(core()->uniqueNamespace(nullptr), nullptr);
}

TEST_F(ApiVersionNamespaceTest, TableDoublesAndKeepsEveryEntry) {
  uint32_t capacity = core()->namespaceTableCapacity();
  EXPECT_EQ(capacity, 1024u);
  // Held where the collector sees them: the table holds its entries weakly.
  std::vector<Namespace*> interned(1000, nullptr);
  // The vector's storage has to be registered as a root for the collector to see it. It gets its
  // full size first because the root keeps this address and length, and growing the vector later
  // would move the block.
  CollectorRoot keep(gc(), interned.data(), interned.size() * sizeof(Namespace*));
  for (int i = 0; i < 1000; ++i) {
    String* u = intern(("urn:n" + std::to_string(i)).c_str());
    interned[i] = core()->uniqueNamespace(fresh(u, NamespaceKind::Public, 0));
  }
  // A thousand entries on top of the core's own no longer fit a table of 1024 at its allowed load,
  // so it has doubled once.
  EXPECT_EQ(core()->namespaceTableCapacity(), 2048u);
  for (int i = 0; i < 1000; ++i) {
    String* u = intern(("urn:n" + std::to_string(i)).c_str());
    // The lookup uses a new equal namespace instead of the stored one, so it succeeds only if
    // growing the table put each entry where its key is searched.
    ASSERT_EQ(core()->uniqueNamespace(fresh(u, NamespaceKind::Public, 0)), interned[i]) << i;
  }
}

TEST_F(ApiVersionNamespaceTest, VersionNamespaceOnlyForPublicVersionedUris) {
  String* plain = intern("urn:plain");
  Namespace* p = core()->makeNamespace(plain, kPublic, 0);
  // A uri that is not versioned gives back the same namespace, whatever index is asked for.
  EXPECT_EQ(core()->versionNamespace(p, 10), p);
  Namespace* pub = core()->publicNamespace();
  EXPECT_EQ(core()->versionNamespace(pub, 10), core()->publicNamespaces()->namespaceAt(10));
  EXPECT_EQ(core()->versionNamespace(pub, 2)->apiVersion(), 3);

  // The list carries no count; the null pointer ends it.
  const char* uris[] = {"pryle.display", "pryle.events", nullptr};
  core()->addVersionedUris(uris);
  String* display = intern("pryle.display");
  EXPECT_TRUE(core()->isVersionedUri(display));
  EXPECT_TRUE(core()->isVersionedUri(intern("pryle.events")));
  EXPECT_FALSE(core()->isVersionedUri(plain));
  Namespace* d0 = core()->uniqueNamespace(core()->makeNamespace(display, kPublic, 0));
  Namespace* d12 = core()->versionNamespace(d0, 12);
  EXPECT_NE(d12, d0);
  // Index 12 becomes version 13 in series 0. The result is interned, so asking again below answers
  // the same object.
  EXPECT_EQ(d12->apiVersion(), 13);
  EXPECT_EQ(core()->versionNamespace(d0, 12), d12);
  Namespace* internal = core()->makeNamespace(display, static_cast<uint32_t>(NamespaceKind::PackageInternal), 0);
  // The uri is versioned, but only the Public kind gets versions, so a package-internal namespace
  // comes back as it is.
  EXPECT_EQ(core()->versionNamespace(internal, 12), internal);
}

TEST_F(ApiVersionNamespaceTest, SplitVersionedName) {
  // A version mark is the last unit of the name, and its distance from U+E294 is the index. Here
  // the distance is 0, and removing the mark leaves the empty string.
  String* name = units(u"\uE294");
  int32_t index = -1;
  EXPECT_TRUE(core()->splitVersionedName(&name, &index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(name, core()->emptyStr);

  // E2A0 minus E294 is hexadecimal C, so the index is 12 and the rest of the name is "abc".
  name = units(u"abc\uE2A0");
  EXPECT_TRUE(core()->splitVersionedName(&name, &index));
  EXPECT_EQ(index, 12);
  EXPECT_EQ(name, intern("abc"));

  // E2E7 minus E294 is 83, one past the last index 82, so this unit is an ordinary character. On
  // failure, neither the name nor the index is written.
  String* unmarked = units(u"a\uE2E7");
  name = unmarked;
  index = -1;
  EXPECT_FALSE(core()->splitVersionedName(&name, &index));
  EXPECT_EQ(name, unmarked);
  EXPECT_EQ(index, -1);
  name = core()->emptyStr;
  EXPECT_FALSE(core()->splitVersionedName(&name, &index));
}

TEST_F(ApiVersionNamespaceTest, NamespaceFromValue) {
  // Set to something other than 0 so that the tests below can tell the current version from the
  // version a source namespace carries.
  core()->setApiVersion(7);
  // Null is converted like any other value, giving a namespace whose uri is the text "null".
  Namespace* fromNull = core()->namespaceFromValue(kNullValue, kPublic);
  EXPECT_EQ(fromNull->uri(), intern("null"));
  EXPECT_EQ(fromNull->prefix(), kUndefinedValue);
  EXPECT_EQ(fromNull->apiVersion(), 7);

  Namespace* fromEmpty = core()->namespaceFromValue(stringToValue(core()->emptyStr), kPublic);
  EXPECT_EQ(fromEmpty->prefix(), stringToValue(core()->emptyStr));
  EXPECT_TRUE(fromEmpty->isPublic());

  Namespace* source = fresh(intern("urn:s"), NamespaceKind::Public, 0, stringToValue(intern("s")));
  // A namespace value is not returned as it is: uri and prefix are copied, but the version becomes
  // the current 7 instead of the source's 0.
  Namespace* copy = core()->namespaceFromValue(source->toValue(), kPublic);
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->uri(), source->uri());
  EXPECT_EQ(copy->prefix(), source->prefix());
  EXPECT_EQ(copy->apiVersion(), 7);

  Namespace* fromInt = core()->namespaceFromValue(intToValue(42), kPublic);
  EXPECT_EQ(fromInt->uri(), intern("42"));
}

TEST_F(ApiVersionNamespaceTest, NewNamespaceChecksThePrefix) {
  String* u = intern("urn:u");
  // A non-empty prefix cannot be bound to the empty uri, and the refusal is a null result. Callers
  // have to check for it.
  EXPECT_EQ(core()->newNamespace(stringToValue(intern("a")), stringToValue(core()->emptyStr), kPublic), nullptr);
  Namespace* unnamed = core()->newNamespace(stringToValue(core()->emptyStr), stringToValue(core()->emptyStr), kPublic);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->prefix(), stringToValue(core()->emptyStr));
  EXPECT_TRUE(unnamed->isPublic());
  // With the empty uri an undefined prefix turns into the empty string; with a non-empty uri,
  // further down, it stays undefined.
  Namespace* noPrefix = core()->newNamespace(kUndefinedValue, stringToValue(core()->emptyStr), kPublic);
  ASSERT_NE(noPrefix, nullptr);
  EXPECT_EQ(noPrefix->prefix(), stringToValue(core()->emptyStr));

  // A name cannot start with a digit. Such a prefix is not an error: the namespace is still made,
  // with its prefix undefined.
  Namespace* digit = core()->newNamespace(stringToValue(intern("1abc")), stringToValue(u), kPublic);
  EXPECT_EQ(digit->prefix(), kUndefinedValue);
  // The prefix is passed as a string that was not interned, yet it must compare equal to the
  // interned "pfx": the namespace stores the interned string.
  Namespace* named = core()->newNamespace(stringToValue(core()->makeStringFromLatin1("pfx", 3)), stringToValue(u), kPublic);
  EXPECT_EQ(named->prefix(), stringToValue(intern("pfx")));
  EXPECT_TRUE(named->hasUsablePrefix());
  EXPECT_EQ(named->uri(), u);
  Namespace* undef = core()->newNamespace(kUndefinedValue, stringToValue(u), kPublic);
  EXPECT_EQ(undef->prefix(), kUndefinedValue);
  EXPECT_FALSE(undef->hasUsablePrefix());
  Namespace* emptyPrefix = core()->newNamespace(stringToValue(core()->emptyStr), stringToValue(u), kPublic);
  EXPECT_EQ(emptyPrefix->prefix(), stringToValue(core()->emptyStr));
  // The empty prefix and the undefined one stay distinct values, but neither counts as usable.
  EXPECT_FALSE(emptyPrefix->hasUsablePrefix());
}

TEST_F(ApiVersionNamespaceTest, CurrentApiVersionDecidesVisibility) {
  core()->setApiVersion(10);
  EXPECT_EQ(core()->currentApiVersion(), 10);
  EXPECT_EQ(core()->publicNamespaceForCurrentApi(), core()->publicNamespaces()->namespaceAt(10));
  String* u = intern("urn:v");
  // Visibility compares the namespace's version with the current number 10 directly: 10 is visible
  // and 11 is not. Setting a multiname's uri below goes through the series mapping instead.
  EXPECT_TRUE(core()->isNamespaceVisible(fresh(u, NamespaceKind::Public, 10)));
  EXPECT_FALSE(core()->isNamespaceVisible(fresh(u, NamespaceKind::Public, 11)));

  Multiname name;
  name.setName(intern("x"));
  // Leaves the multiname qualified by exactly one public namespace, which is also returned.
  Namespace* ns = core()->setMultinamePublicUri(name, u);
  EXPECT_TRUE(name.isQualified());
  EXPECT_EQ(name.singleNamespace(), ns);
  EXPECT_EQ(ns->uri(), u);
  EXPECT_EQ(ns->kind(), NamespaceKind::Public);
  EXPECT_EQ(ns->apiVersion(), 11);  // index 10 is version 11 in series 0
  Multiname byValue;
  // The uri may be any script value and is converted to a string first, so 5 becomes "5".
  core()->setMultinamePublicUri(byValue, intToValue(5));
  EXPECT_EQ(byValue.singleNamespace()->uri(), intern("5"));
}

// A code context with a fixed version, standing in for running code. The frames point to it, so it
// has to outlive them.
struct FixedContext : CodeContext {
  explicit FixedContext(int32_t v) : version(v) {}
  int32_t apiVersion() const override { return version; }
  int32_t version;
};

TEST_F(ApiVersionNamespaceTest, InnermostCodeContextGivesTheVersion) {
  core()->setApiVersion(4);
  FixedContext outer(20);
  FixedContext inner(30);
  CallFrame outerFrame;
  outerFrame.setCodeContext(&outer);
  // Entering makes this the innermost frame, and its context's version 20 now overrides the core's
  // own 4.
  outerFrame.enter(core());
  EXPECT_EQ(core()->currentApiVersion(), 20);
  {
    CallFrame innerFrame;
    innerFrame.setCodeContext(&inner);
    innerFrame.enter(core());
    EXPECT_EQ(core()->currentApiVersion(), 30);
    EXPECT_EQ(core()->publicNamespaceForCurrentApi(), core()->publicNamespaces()->namespaceAt(30));
    // Frames must be left in the reverse order of entering. After this exit the outer frame's 20
    // applies again, and after the outer exit the core's 4.
    innerFrame.exit(core());
  }
  EXPECT_EQ(core()->currentApiVersion(), 20);
  outerFrame.exit(core());
  EXPECT_EQ(core()->currentApiVersion(), 4);
}

// Interns `count` namespaces nobody keeps; out of line so that their
// addresses are gone from the test's frame when it collects.
__attribute__((noinline)) void internUnkept(VmCore* core, int count) {
  for (int i = 0; i < count; ++i) {
    // Each pass needs its own uri; equal keys would resolve to one entry, and the count would not
    // rise by the full number.
    String* u = core->internLatin1Chars(("urn:gone" + std::to_string(i)).c_str());
    core->uniqueNamespace(Namespace::create(core->gc(), kUndefinedValue, u, NamespaceKind::Public, 0));
  }
}

TEST_F(ApiVersionNamespaceTest, SweepDropsUnmarkedNamespacesAndRebuilds) {
  test::keepBudgetedCollections(gc());
  String* keptUri = intern("urn:kept");
  Namespace* kept = core()->uniqueNamespace(fresh(keptUri, NamespaceKind::Public, 0));
  // Held by a collected set that the stack reaches.
  NamespaceSet* holder = NamespaceSet::create(gc(), kept);
  // Taken after the kept namespace is interned, so the entries counted here are ones that must
  // survive the collections.
  uint32_t base = core()->internedNamespaceCount();
  internUnkept(core(), 200);
  EXPECT_EQ(core()->internedNamespaceCount(), base + 200);
  gc()->collect();
  gc()->collect();
  // Conservative stack words may keep a few; most must go.
  EXPECT_LT(core()->internedNamespaceCount(), base + 50);
  // The sweep may drop only unreachable entries, so the count cannot fall below those that were
  // held before.
  EXPECT_GE(core()->internedNamespaceCount(), base);
  EXPECT_EQ(core()->namespaceTableCapacity(), 1024u);
  // Every remaining entry is still found after the rebuild.
  EXPECT_EQ(core()->uniqueNamespace(fresh(keptUri, NamespaceKind::Public, 0)), kept);
  // Using the set after the collections also keeps its pointer alive until then, and with it the
  // kept namespace.
  EXPECT_EQ(holder->namespaceAt(0), kept);
  for (uint32_t v = 0; v < 83; ++v) {
    Namespace* pub = core()->publicNamespaces()->namespaceAt(v);
    // The public namespaces are looked up by key as well: a rebuild that left an entry in the
    // wrong place would make a second object for the same version.
    EXPECT_EQ(core()->uniqueNamespace(fresh(core()->emptyStr, NamespaceKind::Public, pub->apiVersion())), pub);
  }
}

TEST_F(ApiVersionNamespaceTest, EnumerationNamesAreTheCoreConstants) {
  // Enumeration indexes start at 1, and a null name marks the end after uri and prefix.
  EXPECT_EQ(Namespace::enumerationNameAt(core(), 1), core()->uriStr);
  EXPECT_EQ(Namespace::enumerationNameAt(core(), 2), core()->prefixStr);
  EXPECT_EQ(Namespace::enumerationNameAt(core(), 3), nullptr);
  EXPECT_TRUE(core()->uriStr->equalsCString("uri"));
}

}  // namespace
}  // namespace qz
