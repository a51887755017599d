/*
 * Exercises the chained pointer table and the C-string table built on it: growth, replacement,
 * removal, traversal, failing allocation and key ownership. Small subclasses override the hash,
 * disposal and allocation hooks to count or break what the table does internally. Those hooks are
 * virtual, so the subclasses call destroy() from their own destructors, while their overrides
 * still apply. The string tests add the case-folding hash and the flags that choose exact matching
 * and owned keys.
 */
#include "memory/base/HashTable.h"
#include "memory/base/StringHashTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {
namespace {

// Turns a number into a pointer that is compared and hashed but never dereferenced. Zero gives the
// null pointer, which several tests use as an ordinary key.
void* key(uintptr_t i) { return reinterpret_cast<void*>(i); }

// Counts disposals; optional constant hash to force every key into one chain.
class CountingTable : public PointerHashTable {
 public:
  explicit CountingTable(int32_t buckets, bool collide = false) : PointerHashTable(buckets), collide_(collide) {}
  // By the time the base destructor runs, virtual calls no longer reach this class, so entries
  // left until then would not be counted.
  ~CountingTable() override { destroy(); }
  int disposed = 0;
  std::vector<std::pair<void*, void*>> disposedPairs;

 protected:
  // A constant puts all keys in the same bucket whatever the bucket count.
  uintptr_t hash(const void* k) const override { return collide_ ? 7 : PointerHashTable::hash(k); }
  void disposeEntry(void* k, void* v) override {
    ++disposed;
    disposedPairs.emplace_back(k, v);
  }

 private:
  bool collide_;
};

// Allocators that can be told to fail.
class FailingTable : public PointerHashTable {
 public:
  explicit FailingTable(int32_t buckets) : PointerHashTable(buckets) {}
  ~FailingTable() override { destroy(); }
  bool failNodes = false;
  bool failBuckets = false;

 protected:
  Node* allocNode() override { return failNodes ? nullptr : PointerHashTable::allocNode(); }
  Node** allocBuckets(int32_t count) override { return failBuckets ? nullptr : PointerHashTable::allocBuckets(count); }
};

// Growth is decided by integer division after the insert: 15 / 2 is 7, so six entries stay and the
// seventh doubles the buckets to 30.
TEST(HashTableTest, RehashesWhenEntriesReachHalfTheBuckets) {
  PointerHashTable t(15);
  for (uintptr_t i = 1; i <= 6; ++i) ASSERT_TRUE(t.put(key(i), key(i + 100)));
  EXPECT_EQ(t.bucketCount(), 15);
  ASSERT_TRUE(t.put(key(7), key(107)));  // 7 is not below 15 / 2
  EXPECT_EQ(t.bucketCount(), 30);
  for (uintptr_t i = 1; i <= 7; ++i) {
    void* v = nullptr;
    ASSERT_TRUE(t.get(key(i), &v));
    EXPECT_EQ(v, key(i + 100));
  }
}

TEST(HashTableTest, TableWithoutBucketsRefusesEverything) {
  PointerHashTable t(0);
  void* v = key(99);
  EXPECT_FALSE(t.put(key(1), key(2)));
  EXPECT_FALSE(t.get(key(1), &v));
  // A failed get leaves the output value untouched.
  EXPECT_EQ(v, key(99));
  EXPECT_FALSE(t.remove(key(1)));
  EXPECT_EQ(t.entries(), 0);
}

TEST(HashTableTest, GrowthAndRemovalMatchAReferenceMap) {
  PointerHashTable t(4);
  std::unordered_map<uintptr_t, uintptr_t> ref;
  // The fixed seed makes a failing sequence repeatable. About a third of the steps remove, and
  // with 5000 possible keys both replacements and removals of absent keys occur.
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    uintptr_t k = rng() % 5000;
    if (rng() % 3 == 0) {
      EXPECT_EQ(t.remove(key(k)), ref.erase(k) == 1);
    } else {
      uintptr_t v = rng();
      ASSERT_TRUE(t.put(key(k), key(v)));
      ref[k] = v;
    }
    ASSERT_EQ(t.entries(), int32_t(ref.size()));
  }
  // Follows from the growth rule: entries stay below half the buckets after a put, and removals
  // only lower them.
  EXPECT_GT(t.bucketCount(), 2 * t.entries());
  for (uintptr_t k = 0; k < 5000; ++k) {
    void* v = nullptr;
    auto it = ref.find(k);
    ASSERT_EQ(t.get(key(k), &v), it != ref.end());
    if (it != ref.end()) {
      EXPECT_EQ(v, key(it->second));
    }
  }
}

TEST(HashTableTest, CollidingKeysShareOneChainNewestFirst) {
  // Twenty entries stay below 64 / 2, so no rehash takes place and the order seen comes from the
  // inserts alone.
  CountingTable t(64, /*collide=*/true);
  for (uintptr_t i = 1; i <= 20; ++i) ASSERT_TRUE(t.put(key(i), key(i * 10)));
  std::vector<uintptr_t> order;
  t.forEach([](void* k, void*, void* ud) { static_cast<std::vector<uintptr_t>*>(ud)->push_back(uintptr_t(k)); },
            &order);
  ASSERT_EQ(order.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(order[i], 20 - i);  // head insertion
  // Remove from the head, the middle and the tail of the chain.
  EXPECT_TRUE(t.remove(key(20)));
  EXPECT_TRUE(t.remove(key(10)));
  EXPECT_TRUE(t.remove(key(1)));
  EXPECT_FALSE(t.remove(key(10)));
  EXPECT_EQ(t.entries(), 17);
  for (uintptr_t i = 1; i <= 20; ++i) {
    void* v = nullptr;
    bool present = i != 20 && i != 10 && i != 1;
    ASSERT_EQ(t.get(key(i), &v), present) << i;
    if (present) {
      EXPECT_EQ(v, key(i * 10));
    }
  }
  // The second attempt to remove key 10 found nothing and so disposed nothing.
  EXPECT_EQ(t.disposed, 3);
}

TEST(HashTableTest, ReplacingDisposesTheOldPairAndKeepsTheCount) {
  CountingTable t(16);
  ASSERT_TRUE(t.put(key(5), key(50)));
  ASSERT_TRUE(t.put(key(5), key(51)));
  EXPECT_EQ(t.entries(), 1);
  ASSERT_EQ(t.disposed, 1);
  // Disposal receives the old key as well as the old value, which a table that owns its keys
  // depends on.
  EXPECT_EQ(t.disposedPairs[0], std::make_pair(key(5), key(50)));
  void* v = nullptr;
  ASSERT_TRUE(t.get(key(5), &v));
  EXPECT_EQ(v, key(51));
}

TEST(HashTableTest, RemoveAllAndDestructionDisposeEveryEntry) {
  int disposedAtEnd = 0;
  {
    CountingTable t(8);
    for (uintptr_t i = 0; i < 50; ++i) ASSERT_TRUE(t.put(key(i), key(i)));
    // removeAll keeps the buckets, so the puts below still work; destroy() gives them up, and a
    // later put is refused.
    t.removeAll();
    EXPECT_EQ(t.disposed, 50);
    EXPECT_EQ(t.entries(), 0);
    for (uintptr_t i = 0; i < 5; ++i) ASSERT_TRUE(t.put(key(i), key(i)));
    // Read after the refill and before destroy(), to show that inserting fresh keys disposes
    // nothing: still 50, then 55.
    disposedAtEnd = t.disposed;
    t.destroy();
    EXPECT_EQ(t.disposed, 55);
    EXPECT_FALSE(t.put(key(1), key(1)));  // no buckets any more
  }
  EXPECT_EQ(disposedAtEnd, 50);
}

TEST(HashTableTest, CallbackMayRemoveTheEntryItVisits) {
  PointerHashTable t(8);
  for (uintptr_t i = 1; i <= 300; ++i) ASSERT_TRUE(t.put(key(i), key(i)));
  // The callbacks capture nothing, so the table and the counter travel through the user data
  // pointer.
  struct Ctx {
    PointerHashTable* t;
    int visited = 0;
  } ctx{&t};
  t.forEach(
      [](void* k, void*, void* ud) {
        auto* c = static_cast<Ctx*>(ud);
        ++c->visited;
        // Removing the visited entry frees the node the traversal stands on, so forEach must not
        // need that node after the callback returns.
        if (uintptr_t(k) % 2 == 0) {
          EXPECT_TRUE(c->t->remove(k));
        }
      },
      &ctx);
  EXPECT_EQ(ctx.visited, 300);
  EXPECT_EQ(t.entries(), 150);
  t.forEachValue([](void* v, void*) { EXPECT_EQ(uintptr_t(v) % 2, 1u); }, nullptr);
}

TEST(HashTableTest, ForEachUntilStopsAtFalse) {
  PointerHashTable t(8);
  for (uintptr_t i = 1; i <= 10; ++i) ASSERT_TRUE(t.put(key(i), key(i)));
  int calls = 0;
  // The calls count 1, 2, 3 and the third answers false, so the call that stops the walk is itself
  // counted.
  t.forEachUntil([](void*, void*, void* ud) { return ++*static_cast<int*>(ud) < 3; }, &calls);
  EXPECT_EQ(calls, 3);
}

TEST(HashTableTest, FailingNodeAllocationChangesNothing) {
  FailingTable t(8);
  ASSERT_TRUE(t.put(key(1), key(1)));
  t.failNodes = true;
  EXPECT_FALSE(t.put(key(2), key(2)));
  EXPECT_EQ(t.entries(), 1);
  EXPECT_TRUE(t.put(key(1), key(3)));  // replacing needs no node
  // The output pointer may be null when just the presence of a key matters.
  EXPECT_FALSE(t.get(key(2), nullptr));
}

TEST(HashTableTest, FailingRehashKeepsTheOldBuckets) {
  FailingTable t(4);
  t.failBuckets = true;
  // Growth is attempted and refused here, yet put still succeeds: the entries merely share longer
  // chains in the four old buckets.
  for (uintptr_t i = 0; i < 40; ++i) ASSERT_TRUE(t.put(key(i), key(i + 1)));
  EXPECT_EQ(t.bucketCount(), 4);
  for (uintptr_t i = 0; i < 40; ++i) {
    void* v = nullptr;
    ASSERT_TRUE(t.get(key(i), &v));
    EXPECT_EQ(v, key(i + 1));
  }
  t.failBuckets = false;
  // The next put tries the rehash again. It doubles once, from 4 to 8, even though 41 entries
  // would call for far more.
  ASSERT_TRUE(t.put(key(100), key(1)));
  EXPECT_EQ(t.bucketCount(), 8);
}

// A table whose nodes and buckets come from its own pools: every block it
// frees must be one it allocated.
class PooledTable : public PointerHashTable {
 public:
  // The base gets zero buckets because its constructor cannot reach the overrides below. Calling
  // initBuckets here makes the first array come from this class too, so freeBuckets never meets a
  // foreign block.
  PooledTable() : PointerHashTable(0) { initBuckets(8); }
  ~PooledTable() override { destroy(); }
  int liveNodes = 0;
  int liveBucketArrays = 0;
  int bucketArraysMade = 0;

 protected:
  Node* allocNode() override {
    ++liveNodes;
    return static_cast<Node*>(std::calloc(1, sizeof(Node)));
  }
  void freeNode(Node* node) override {
    --liveNodes;
    std::free(node);
  }
  Node** allocBuckets(int32_t count) override {
    ++liveBucketArrays;
    ++bucketArraysMade;
    // Not zeroed, unlike the nodes, so the table has to clear a new array itself.
    return static_cast<Node**>(std::malloc(size_t(count) * sizeof(Node*)));
  }
  void freeBuckets(Node** buckets) override {
    --liveBucketArrays;
    std::free(buckets);
  }
};

TEST(HashTableTest, SubclassAllocatorsServeEveryNodeAndBucketArray) {
  PooledTable t;
  EXPECT_EQ(t.bucketCount(), 8);
  for (uintptr_t i = 0; i < 100; ++i) ASSERT_TRUE(t.put(key(i), key(i)));
  EXPECT_EQ(t.liveNodes, 100);
  // Each rehash must free the array it replaces, leaving one alive.
  EXPECT_EQ(t.liveBucketArrays, 1);
  // The last doubling comes at 64 entries, when 128 / 2 is reached; 100 stays below 256 / 2. Five
  // doublings and the first array make six.
  EXPECT_EQ(t.bucketArraysMade, 6);  // 8 -> 16 -> 32 -> 64 -> 128 -> 256
  for (uintptr_t i = 0; i < 50; ++i) ASSERT_TRUE(t.remove(key(i)));
  EXPECT_EQ(t.liveNodes, 50);
  t.destroy();
  EXPECT_EQ(t.liveNodes, 0);
  EXPECT_EQ(t.liveBucketArrays, 0);
}

TEST(HashTableDeathTest, HugeBucketCountIsTooLarge) {
  EXPECT_DEATH({ PointerHashTable t(int32_t(1) << 29); }, "");
}

// ---- C-string table ----

TEST(StringHashTableTest, HashFoldsAsciiLettersToUpperCase) {
  // 'A' is 0x41; shifted left by four bits it is 0x410, and XOR with 'B' (0x42) gives 0x452.
  EXPECT_EQ(hashCString("ab"), 0x452u);
  EXPECT_EQ(hashCString("AB"), 0x452u);
  EXPECT_EQ(hashCString("Content-Type"), hashCString("CONTENT-type"));
  EXPECT_NE(hashCString("a"), hashCString("b"));
  EXPECT_EQ(hashCString(""), 0u);
  EXPECT_EQ(hashCString(nullptr), 0u);
  // Non-letters are not folded: '[' (0x5B) and '{' (0x7B) stay apart.
  EXPECT_NE(hashCString("["), hashCString("{"));
}

TEST(StringHashTableTest, HashMatchesIndependentFormula) {
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    char text[24];
    size_t len = rng() % 23;
    // Bytes run from 1 to 255: a zero would end the string early, and values above 127 reveal a
    // hash that sign-extends its characters.
    for (size_t i = 0; i < len; ++i) text[i] = char(1 + rng() % 255);
    text[len] = 0;
    uint32_t h = 0;
    for (size_t i = 0; i < len; ++i) {
      uint32_t c = uint8_t(text[i]);
      if (c >= 'a' && c <= 'z') c -= 32;
      // Rotates the running hash left by four bits, then mixes in the character.
      h = c ^ ((h << 4) | (h >> 28));
    }
    EXPECT_EQ(hashCString(text), h);
  }
}

TEST(StringHashTableTest, CaseInsensitiveTableTreatsCaseVariantsAsOneKey) {
  StringHashTable t(16, 0);
  char a[] = "Content-Type";
  char b[] = "content-type";
  ASSERT_TRUE(t.put(a, key(1)));
  void* v = nullptr;
  ASSERT_TRUE(t.get(b, &v));
  EXPECT_EQ(v, key(1));
  ASSERT_TRUE(t.put(b, key(2)));
  EXPECT_EQ(t.entries(), 1);
  // Differs from the stored key in its last letter alone, so a comparison that stops early would
  // wrongly match.
  char c[] = "Content-Typf";
  EXPECT_FALSE(t.get(c, nullptr));
}

TEST(StringHashTableTest, ExactTableKeepsCaseVariantsApartInOneBucket) {
  StringHashTable t(16, StringHashTable::kExactMatch);
  char a[] = "Content-Type";
  char b[] = "content-type";
  ASSERT_TRUE(t.put(a, key(1)));
  ASSERT_TRUE(t.put(b, key(2)));
  EXPECT_EQ(t.entries(), 2);
  void* v = nullptr;
  ASSERT_TRUE(t.get(a, &v));
  EXPECT_EQ(v, key(1));
  ASSERT_TRUE(t.get(b, &v));
  EXPECT_EQ(v, key(2));
  // Same hash, so the same bucket: both come out of one chain, newest first.
  std::vector<void*> keys;
  t.forEach([](void* k, void*, void* ud) { static_cast<std::vector<void*>*>(ud)->push_back(k); }, &keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], static_cast<void*>(b));
  EXPECT_EQ(keys[1], static_cast<void*>(a));
}

// Makes a heap key that a table with kOwnsKeys can free. A literal or a stack array must not be
// handed to such a table.
char* ownedCopy(const char* s) {
  size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(base_internal::rtAlloc(n, 0));
  std::memcpy(p, s, n);
  return p;
}

TEST(StringHashTableTest, OwningTableFreesReplacedKeysAndKeepsTheNewPointer) {
  // Leaks or double frees of the keys show under the sanitizer build.
  auto* t = new StringHashTable(8, StringHashTable::kOwnsKeys);
  char* first = ownedCopy("Name");
  char* second = ownedCopy("NAME");
  ASSERT_TRUE(t->put(first, key(1)));
  ASSERT_TRUE(t->put(second, key(2)));  // frees first
  EXPECT_EQ(t->entries(), 1);
  void* stored = nullptr;
  t->forEach([](void* k, void*, void* ud) { *static_cast<void**>(ud) = k; }, &stored);
  // Compares addresses, because the two texts are equal to this table and would not tell which key
  // was kept.
  EXPECT_EQ(stored, static_cast<void*>(second));
  for (int i = 0; i < 100; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "key%d", i);
    ASSERT_TRUE(t->put(ownedCopy(buf), key(uintptr_t(i))));
  }
  // A stack array will do here, since the key passed to remove is used for the lookup and not
  // taken over.
  char probe[] = "KEY42";
  ASSERT_TRUE(t->remove(probe));  // frees the stored "key42"
  // One entry from before, plus 100 new ones, less the one removed.
  EXPECT_EQ(t->entries(), 100);
  delete t;  // frees the remaining keys
}

TEST(StringHashTableTest, NullKeysNeverMatch) {
  StringHashTable t(8, 0);
  // The null key is accepted and counted, but lookup never treats it as equal, so it cannot be
  // found again.
  ASSERT_TRUE(t.put(nullptr, key(1)));
  EXPECT_FALSE(t.get(nullptr, nullptr));
  EXPECT_EQ(t.entries(), 1);
}

}  // namespace
}  // namespace qz
