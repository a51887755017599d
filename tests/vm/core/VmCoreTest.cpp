// The core's lifecycle and configuration: construction on a GC, sweeps,
// pool holders, behaviour flags, verbose flags and the caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/heap/FixedMalloc.h"
#include "support/vm/TestCore.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/text/TextWriter.h"
#include "vm/core/VmCore.h"
#include "vm/core/internal/CoreRecords.h"
#include "vm/core/MetadataCache.h"

namespace qz {
namespace {

using test::TestCoreFixture;
using test::TestCounted;
using test::TestNode;
using test::TestVmCore;

class VmCoreTest : public TestCoreFixture {};

TEST_F(VmCoreTest, CoreIsTheClientOfItsGcAndTheCurrentCore) {
  EXPECT_EQ(gc()->client(), core());
  EXPECT_EQ(VmCore::currentCore(), core());
  EXPECT_EQ(core()->apiSeries(), 0);
  // The bit is 1 shifted by the series: series 0 gives 1, and the second core in the teardown
  // test, built with series 1, gives 2.
  EXPECT_EQ(core()->apiSeriesBit(), 1u);
  // The core lives in FixedMalloc memory, which its root covers.
  void* start = nullptr;
  size_t size = 0;
  ASSERT_TRUE(FixedMalloc::instance()->findAllocation(core(), &start, &size));
  // The lookup must give the core's own address as the start of the block, with a size that spans
  // the whole derived object.
  EXPECT_EQ(start, static_cast<void*>(core()));
  EXPECT_GE(size, sizeof(TestVmCore));
}

TEST_F(VmCoreTest, OneCharacterStringsAreInternedAtConstruction) {
  String* a = core()->charString(65);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->equalsCString("A"));
  // Interning the same character by text gives the identical pointer, so such strings can be
  // compared by address.
  EXPECT_EQ(core()->internLatin1Chars("A", 1), a);
  gc()->collect();
  EXPECT_EQ(core()->internLatin1Chars("A", 1), a);
}

// Collects everything written to it in one string, so a test can compare the output exactly.
// `writeText` needs terminated text, while `writeBytes` takes its length from the caller.
struct CapturedOutput : OutputStream {
  void writeText(const char* text) override { text_ += text; }
  void writeBytes(const char* bytes, size_t length) override { text_.append(bytes, length); }
  std::string text_;
};

TEST_F(VmCoreTest, VerboseLinesGoToTheConsoleOutput) {
  CapturedOutput out;
  core()->setConsoleOutput(&out);
  core()->setCacheSize(4, 1, 8);
  // Without the traits flag the resize is silent; the same call prints its line once the flag is
  // set.
  EXPECT_EQ(out.text_, "");
  core()->setVerboseFlags(kVerboseTraits);
  core()->setCacheSize(4, 0, 8);
  EXPECT_EQ(out.text_, "setCacheSize: bindings 4 metadata 0\n");
  // `out` is a local while the core lives until the fixture's teardown, so it must be detached
  // before the test returns.
  core()->setConsoleOutput(nullptr);
}

TEST_F(VmCoreTest, TeardownLeavesTheGcWithoutClient) {
  auto* second = new TestVmCore(gc(), 1);
  // The newer core replaces the fixture's core as client of the shared GC.
  EXPECT_EQ(gc()->client(), second);
  EXPECT_EQ(second->apiSeriesBit(), 2u);
  delete second;
  // Deleting it clears the client; the fixture's core is not put back.
  EXPECT_EQ(gc()->client(), nullptr);
}

TEST_F(VmCoreTest, ObjectsHeldInCoreFieldsSurviveCollection) {
  core()->initBuiltinPool(0);
  BehaviorFlags* flags = core()->defaultBehaviorFlags();
  ASSERT_NE(flags, nullptr);
  gc()->collect();
  gc()->collect();
  // 0x3FFFFF is also what the version table below expects for versions 12 and 37. Reading it after
  // two collections checks that the record is intact and still the current one.
  EXPECT_EQ(flags->bits(), 0x3FFFFFu);
  EXPECT_EQ(core()->currentBehaviorFlags(), 0x3FFFFFu);
}

TEST_F(VmCoreTest, WeakListOfTheCoreOutlivesCollections) {
  TestNode* kept = TestNode::make(gc(), 1);
  core()->weakPointers().add(kept);
  for (int i = 0; i < 3; ++i) gc()->collect();
  ASSERT_EQ(core()->weakPointers().length(), 1u);
  EXPECT_EQ(core()->weakPointers().at(0), kept);  // the stack keeps it
  // An intact canary shows that the node's memory was not reclaimed and reused.
  EXPECT_EQ(kept->canary, test::kTestCanary);
}

TEST_F(VmCoreTest, WeakValueTablesGiveBackStringsAndNamespacesWithTheirOwnTags) {
  WeakValueTable* t = WeakValueTable::create(gc(), 2);
  String* s = core()->internLatin1Chars("kept");
  Namespace* ns = core()->publicNamespace();
  t->add(intToValue(1), stringToValue(s), nullptr);
  t->add(intToValue(2), namespaceToValue(ns), nullptr);
  // Whole words are compared, tag included: the right pointer under the wrong tag would fail here.
  EXPECT_EQ(t->get(intToValue(1)), stringToValue(s));
  EXPECT_EQ(t->get(intToValue(2)), namespaceToValue(ns));
}

TEST_F(VmCoreTest, DomainNameIsBuiltinOnlyForTheBuiltinDomain) {
  // Made-up addresses are enough because the test needs only distinct identities; nothing may
  // dereference them.
  auto* builtin = reinterpret_cast<DomainManager*>(uintptr_t{0x1000});
  auto* other = reinterpret_cast<DomainManager*>(uintptr_t{0x2000});
  core()->setBuiltinDomain(builtin);
  EXPECT_STREQ(core()->domainName(builtin), "builtin");
  EXPECT_EQ(core()->domainName(other), nullptr);
  EXPECT_EQ(core()->domainName(nullptr), nullptr);
  // Takes the made-up address out of the core before the fixture tears it down.
  core()->setBuiltinDomain(nullptr);
}

TEST_F(VmCoreTest, ProfilerHostEnablesAndStopsSampling) {
  core()->setSampling(true);
  EXPECT_TRUE(core()->isSampling());
  int host = 0;
  // Any non-null address serves as the host here. Setting it turns off the sampling that was
  // switched on above.
  core()->setProfilerHost(&host);
  EXPECT_FALSE(core()->isSampling());
}

// --- Behaviour flags -------------------------------------------------------

struct FlagsRow {
  int32_t version;
  uint32_t bits;
};

class BehaviorFlagsTest : public TestCoreFixture, public ::testing::WithParamInterface<FlagsRow> {};

// Checks the same row twice, through the record the core creates and through the free function, so
// the two cannot drift apart.
TEST_P(BehaviorFlagsTest, RecordHoldsTheBitsOfItsVersion) {
  BehaviorFlags* flags = core()->createBehaviorFlags(GetParam().version);
  EXPECT_EQ(flags->bits(), GetParam().bits);
  EXPECT_EQ(behaviorBitsForVersion(GetParam().version), GetParam().bits);
}

// The bits change in steps and hold until the next one: 6 and 8 share 0x07FFFF, 9 and 11 share
// 0x0FFFFF. Versions below 2, negative ones included, give 0, and 37 keeps the bits of 12.
INSTANTIATE_TEST_SUITE_P(Versions, BehaviorFlagsTest,
                         ::testing::Values(FlagsRow{-3, 0}, FlagsRow{1, 0}, FlagsRow{2, 0x00EEDF}, FlagsRow{3, 0x00EEDF},
                                           FlagsRow{4, 0x01FFDF}, FlagsRow{5, 0x05FFDF}, FlagsRow{6, 0x07FFFF},
                                           FlagsRow{8, 0x07FFFF}, FlagsRow{9, 0x0FFFFF}, FlagsRow{11, 0x0FFFFF},
                                           FlagsRow{12, 0x3FFFFF}, FlagsRow{37, 0x3FFFFF}));

// --- Verbose flags ---------------------------------------------------------

struct VerboseRow {
  const char* text;
  uint32_t flags;
  // Null and "" differ: the empty text must report a non-null item of length 0.
  const char* unmatched;  ///< null: none
};

class VerboseFlagsTest : public ::testing::TestWithParam<VerboseRow> {};

TEST_P(VerboseFlagsTest, ParsesItemsByPrefix) {
  const char* unmatched = nullptr;
  size_t length = 0;
  EXPECT_EQ(parseVerboseFlags(GetParam().text, &unmatched, &length), GetParam().flags);
  if (GetParam().unmatched) {
    ASSERT_NE(unmatched, nullptr);
    // The item comes back as a pointer and a length, so the string is built from both and not from
    // a terminator.
    EXPECT_EQ(std::string(unmatched, length), GetParam().unmatched);
  } else {
    EXPECT_EQ(unmatched, nullptr);
  }
}

// An item may run on past a known word, so "verifyx" counts as verify. An unknown item does not
// stop the parse: in "parse,zz,traits,yy" both known words add up, 0x40000000 + 0x04000000, and
// the last unknown one, "yy", is reported.
INSTANTIATE_TEST_SUITE_P(
    Items, VerboseFlagsTest,
    ::testing::Values(VerboseRow{"parse,interp", 0x50000000u, nullptr}, VerboseRow{"verifyx", 0x20000000u, nullptr},
                      VerboseRow{"bogus", 0, "bogus"}, VerboseRow{"parse,zz,traits,yy", 0x44000000u, "yy"},
                      VerboseRow{"builtins,execpolicy", 0x82000000u, nullptr},
                      // A control character ends the list.
                      VerboseRow{"verify\nparse", 0x20000000u, nullptr}, VerboseRow{"", 0, ""}));

// Matches a subject whose text equals the rule's name exactly.
class FixedRule : public ExecPolicyRule {
 public:
  explicit FixedRule(std::string name) : name_(std::move(name)) {}
  // The subject arrives untyped and is read as terminated text, so callers using this rule must
  // pass a C string.
  bool matches(const void* subject) const override { return name_ == static_cast<const char*>(subject); }
  const char* text() const override { return name_.c_str(); }

 private:
  std::string name_;
};

// Rules are lower-case words; anything else does not parse.
ExecPolicyRule* parseWordRule(const char** cursor) {
  const char* p = *cursor;
  const char* start = p;
  while (*p >= 'a' && *p <= 'z') ++p;
  // A word must be followed by a comma or the end. With "alpha,beta" the scan stops at the comma
  // and yields "alpha"; "42" fails at once because no letter was read. On failure the caller's
  // cursor stays where it was.
  if (p == start || (*p != ',' && *p != '\0')) return nullptr;
  *cursor = p;
  return new FixedRule(std::string(start, p));
}

TEST_F(VmCoreTest, VerboseOnlyRulesRestrictSubjects) {
  // The parser is set through a free function and not on the core, so it is reset at the end to
  // keep it from later tests.
  setExecPolicyRuleParser(parseWordRule);
  core()->setVerboseFlags(kVerboseInterp);
  const char* alpha = "alpha";
  const char* gamma = "gamma";
  // No rule text: every subject.
  EXPECT_TRUE(core()->isVerbose(kVerboseInterp, gamma));
  EXPECT_FALSE(core()->isVerbose(kVerboseParse, gamma));
  // The quotes are part of the text. The word parser would reject a leading quote, so they have to
  // be removed before it runs for "alpha" to match.
  core()->setVerboseOnlyRules("\"alpha,beta\"");
  EXPECT_TRUE(core()->isVerbose(kVerboseInterp, alpha));
  EXPECT_FALSE(core()->isVerbose(kVerboseInterp, gamma));
  EXPECT_TRUE(core()->isVerbose(kVerboseInterp));  // without a subject the flags answer
  // Text that parses to no rule: false for every subject.
  core()->setVerboseOnlyRules("42");
  // Rule text that yields no rule is not the same as no rule text: it shuts out even "alpha",
  // which matched before.
  EXPECT_FALSE(core()->isVerbose(kVerboseInterp, alpha));
  EXPECT_FALSE(core()->isVerbose(kVerboseInterp, gamma));
  setExecPolicyRuleParser(nullptr);
}

// --- Regular-expression cache ------------------------------------------------

class RegExpCacheTest : public TestCoreFixture {
 protected:
  // Counted objects stand in for the pattern strings (keys compare by pointer).
  String* key(uint64_t id) { return reinterpret_cast<String*>(TestCounted::make(gc(), id)); }
};

TEST_F(RegExpCacheTest, HitAfterStoreAndEvictionOfTheOldest) {
  // Five patterns are one more than the cache holds, as the fifth store below evicts.
  String* keys[5];  // on the stack, so a reap spares them
  for (int i = 0; i < 5; ++i) keys[i] = key(i);
  bool hit = true;
  // A miss still returns an entry: the one the caller is to fill with `storeRegExpEntry`. Lookup
  // and store therefore go in pairs.
  RegExpCacheEntry* e = core()->lookupRegExpCache(&hit, keys[0], nullptr);
  EXPECT_FALSE(hit);
  core()->storeRegExpEntry(e, keys[0], nullptr, nullptr, 3, true);
  // The entry holds a count on its pattern, which eviction gives back, as the last check shows.
  EXPECT_EQ(reinterpret_cast<TestCounted*>(keys[0])->refCount(), 1u);
  EXPECT_TRUE(core()->isRegExpCached(keys[0], nullptr));
  RegExpCacheEntry* again = core()->lookupRegExpCache(&hit, keys[0], nullptr);
  EXPECT_TRUE(hit);
  EXPECT_EQ(again, e);
  EXPECT_EQ(again->options, 3);
  // Two after the store and one later hit.
  EXPECT_EQ(again->hits, 2);
  for (int i = 1; i < 4; ++i) {
    // The inner lookup runs first and picks the entry that the store then fills. Keys 1 to 3 join
    // key 0 and fill the cache.
    core()->storeRegExpEntry(core()->lookupRegExpCache(&hit, keys[i], nullptr), keys[i], nullptr, nullptr, 0, false);
  }
  // Key 0 used again, so a fifth pattern evicts key 1, the least recently used.
  core()->lookupRegExpCache(&hit, keys[0], nullptr);
  EXPECT_TRUE(hit);
  core()->storeRegExpEntry(core()->lookupRegExpCache(&hit, keys[4], nullptr), keys[4], nullptr, nullptr, 0, false);
  EXPECT_TRUE(core()->isRegExpCached(keys[0], nullptr));
  EXPECT_FALSE(core()->isRegExpCached(keys[1], nullptr));
  EXPECT_EQ(reinterpret_cast<TestCounted*>(keys[1])->refCount(), 0u);
}

// Cycling five keys through four entries is the worst case for least-recently-used eviction: key 4
// evicts key 0, which is wanted next and in turn evicts key 1, so no lookup ever hits.
TEST_F(RegExpCacheTest, RotationDisablesTheCacheUntilTheNextSweep) {
  String* keys[5];  // on the stack, so a reap spares them
  for (int i = 0; i < 5; ++i) keys[i] = key(i);
  RegExpCache& cache = core()->regExpCache();
  bool hit = false;
  int lookups = 0;
  // The limit of 2000 only ends the loop if the cache never disables itself; the assertion after
  // it then fails.
  while (!cache.disabled && lookups < 2000) {
    String* k = keys[lookups % 5];
    RegExpCacheEntry* e = core()->lookupRegExpCache(&hit, k, nullptr);
    EXPECT_FALSE(hit);
    core()->storeRegExpEntry(e, k, nullptr, nullptr, 0, false);
    ++lookups;
  }
  ASSERT_TRUE(cache.disabled);
  // Disabled at the first miss after the clock passed 1000.
  EXPECT_EQ(lookups, 1002);
  RegExpCacheEntry* first = core()->lookupRegExpCache(&hit, keys[0], nullptr);
  EXPECT_FALSE(hit);
  // A disabled cache still hands out an entry, the first one, so callers need no special path.
  EXPECT_EQ(first, &cache.entries[0]);
  EXPECT_FALSE(core()->isRegExpCached(keys[0], nullptr));
  gc()->collect();
  // The collection is what enables the cache again, and it restarts the clock from 0.
  EXPECT_FALSE(cache.disabled);
  EXPECT_EQ(cache.clock, 0u);
}

// --- Metadata caches ---------------------------------------------------------

struct TestItem : MetadataCacheItem {
  // Allocated as pointer-holding memory because the items of a cache are chained through one
  // another and the collector has to follow those links.
  static TestItem* make(GC* gc) { return new (gc, HoldsPointers) TestItem(); }
};

class MetadataCacheTest : public TestCoreFixture {};

TEST_F(MetadataCacheTest, FullCacheEvictsOneRandomItem) {
  MetadataCache cache(3, gc());
  TestItem* items[3];
  for (int i = 0; i < 3; ++i) {
    items[i] = TestItem::make(gc());
    // `add` returns null while there is room and the evicted item once the cache is full.
    EXPECT_EQ(cache.add(items[i]), nullptr);
  }
  TestItem* fourth = TestItem::make(gc());
  MetadataCacheItem* victim = cache.add(fourth);
  ASSERT_NE(victim, nullptr);
  // The choice is random, so the test accepts any of the three older items but not the new one.
  EXPECT_TRUE(victim == items[0] || victim == items[1] || victim == items[2]);
  // The victim leaves with its link cut, so it no longer leads into the list.
  EXPECT_EQ(victim->cacheNext(), nullptr);
  EXPECT_EQ(cache.count(), 3);
  EXPECT_EQ(cache.head(), fourth);
  EXPECT_FALSE(cache.contains(victim));
  for (TestItem* item : items) {
    if (item != victim) {
      EXPECT_TRUE(cache.contains(item));
    }
  }
}

TEST_F(MetadataCacheTest, ZeroCapacityNeverEvictsAndSetCapacityEmpties) {
  MetadataCache cache(0, gc());
  EXPECT_EQ(cache.capacity(), MetadataCache::kUnlimited);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(cache.add(TestItem::make(gc())), nullptr);
  EXPECT_EQ(cache.count(), 50);
  // Kept from before the resize: with 50 items this head had a successor, so a null link
  // afterwards shows that the chain was taken apart.
  MetadataCacheItem* head = cache.head();
  cache.setCapacity(2);
  // Setting a capacity drops all 50 items; it does not trim the list to the newest two.
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(cache.head(), nullptr);
  EXPECT_EQ(head->cacheNext(), nullptr);
  EXPECT_EQ(cache.capacity(), 2u);
}

TEST_F(MetadataCacheTest, CoreCachesHaveTheirCapacitiesAndResize) {
  EXPECT_EQ(core()->bindingsCache().capacity(), 32u);
  EXPECT_EQ(core()->metadataCache().capacity(), 1u);
  EXPECT_EQ(core()->methodSignatureCache().capacity(), 32u);
  core()->metadataCache().add(TestItem::make(gc()));
  // The arguments go to bindings, metadata and method signatures in that order. The 0 makes the
  // metadata cache unlimited, and the item added just before is gone after the resize.
  core()->setCacheSize(4, 0, 8);
  EXPECT_EQ(core()->bindingsCache().capacity(), 4u);
  EXPECT_EQ(core()->metadataCache().capacity(), MetadataCache::kUnlimited);
  EXPECT_EQ(core()->metadataCache().count(), 0);
  EXPECT_EQ(core()->methodSignatureCache().capacity(), 8u);
}

TEST_F(MetadataCacheTest, CachedItemsSurviveCollection) {
  MetadataCache& cache = core()->bindingsCache();
  // Ten items stay below the default capacity of 32, so none is evicted. The test keeps no
  // pointers to them, so they have to survive through the cache.
  for (int i = 0; i < 10; ++i) cache.add(TestItem::make(gc()));
  gc()->collect(false);
  int n = 0;
  // Walks the links instead of asking for the count, so a broken chain would show.
  for (MetadataCacheItem* p = cache.head(); p; p = p->cacheNext()) ++n;
  EXPECT_EQ(n, 10);
}

}  // namespace
}  // namespace qz
