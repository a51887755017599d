// Loading rules: version words, records parsed once per core, stubs matched
// by digest, the run-time list of a record under concurrent appends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "memory/gc/internal/GCInternals.h"
#include "support/vm/AbcBlockFixture.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/core/String.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qz::test {
namespace {

using namespace qz::abcgen;

class AbcLoadTest : public AbcBlockFixture {
 protected:
  /// A record of the basic block with a digest whose bytes are all `fill`,
  /// registered in the stub list.
  AotAbcInfo* stubRecord(uint8_t fill) {
    AotAbcInfo* r = makeRecord(basicBlock().finish());
    std::memset(r->digest, fill, sizeof r->digest);
    registerAotStubRecord(r);
    return r;
  }
  static std::vector<uint8_t> stubBytes(uint8_t fill, size_t length = kAotStubLength) {
    std::vector<uint8_t> bytes(length, fill);
    std::memset(bytes.data(), 0, 4);
    return bytes;
  }
  static std::vector<uint8_t> withVersion(std::vector<uint8_t> bytes, uint32_t version) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(version >> (8 * i));
    return bytes;
  }
  std::string described(Traits* t) {
    StringBuilder b(core());
    t->describe(b);
    return b.text();
  }
  /// Parses the record's block without keeping the pool; checks that the
  /// pool's string `index` is `s` and answers a weak reference to the pool.
  [[gnu::noinline]] GCWeakRef* parseUnkept(AotAbcInfo* record, uint32_t index, String* s) {
    NativeLinkage linkage(core(), nullptr, record, 64, 16);
    AbcPool* pool = parseAbcBlock(core(), record->abcData, static_cast<uint32_t>(record->abcLength), nullptr,
                                  nullptr, &linkage, 0);
    EXPECT_EQ(pool->stringAt(index), s);
    return gc()->weakRefFor(pool);
  }
  /// A pool of `record` that nothing keeps; its side arrays' size to `*sideBytes`.
  [[gnu::noinline]] GCWeakRef* parseDropped(AotAbcInfo* record, size_t* sideBytes = nullptr) {
    NativeLinkage linkage(core(), nullptr, record, 64, 16);
    AbcPool* pool = parseAbcBlock(core(), record->abcData, static_cast<uint32_t>(record->abcLength), nullptr,
                                  nullptr, &linkage, 0);
    if (sideBytes) *sideBytes = pool->sideBytes();
    return gc()->weakRefFor(pool);
  }
  /// A record of the basic block with `count` more integer constants: side
  /// arrays far larger than the pool's collected part.
  AotAbcInfo* constantHeavyRecord(int32_t count) {
    AbcWriter w = basicBlock();
    for (int32_t i = 0; i < count; ++i) w.intConst(100000 + i);
    return makeRecord(w.finish());
  }
  uint64_t outsideMemory() { return gc()->internals().external[1]; }
};

TEST_F(AbcLoadTest, VersionWords) {
  struct Case {
    uint32_t version;
    int32_t error;
  };
  const Case cases[] = {
      {0x002E0010, 0},    {0x002F000C, 0},    {0x002F000F, 0},    {0x002F0010, 0},
      {0x002F0011, 1042}, {0x002E000F, 1042}, {0x002F000B, 1042}, {0x00010000, 1042},
  };
  std::vector<uint8_t> block = basicBlock().finish();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    uint32_t word = 0;
    EXPECT_EQ(checkAbcVersion(withVersion(block, c.version).data(), static_cast<uint32_t>(block.size()), &word),
              c.error);
    EXPECT_EQ(word, c.version);
    // 47.16 blocks carry a float pool the basic block lacks.
    if (c.error == 0 && c.version != 0x002F0010) {
      EXPECT_EQ(errorOf([&] { parseRecord(withVersion(block, c.version)); }), 0);
    }
    if (c.error) {
      EXPECT_EQ(errorOf([&] { parseRecord(withVersion(block, c.version)); }), c.error);
    }
  }
  EXPECT_EQ(checkAbcVersion(block.data(), 3, nullptr), 1107);
  EXPECT_EQ(errorOf([&] { load({0x10, 0x00, 0x2E}); }), 1107);
  EXPECT_EQ(errorOf([&] { load({}); }), 1107);
}

TEST_F(AbcLoadTest, ARefusedVersionNamesMajorAndMinor) {
  attachQuietDebugger();
  std::vector<uint8_t> block = withVersion(basicBlock().finish(), 0x002F0011);
  EXPECT_EQ(errorOf([&] { load(block); }), 1042);
  EXPECT_EQ(lastMessage(), "Error #1042: Not an ABC file.  major_version=47 minor_version=17.");
  block = withVersion(block, 0x002E000F);
  EXPECT_EQ(errorOf([&] { load(block); }), 1042);
  EXPECT_EQ(lastMessage(), "Error #1042: Not an ABC file.  major_version=46 minor_version=15.");
}

TEST_F(AbcLoadTest, ByteCodeWithoutARecordIsRefused) {
  EXPECT_EQ(errorOf([&] { load(basicBlock().finish()); }), 1107);
  EXPECT_EQ(errorOf([&] { load(withVersion(basicBlock().finish(), 0x002F0010)); }), 1107);
}

TEST_F(AbcLoadTest, AStubLoadsItsRecordOncePerCore) {
  AotAbcInfo* record = stubRecord(0xA5);
  AbcPool* pool = load(stubBytes(0xA5));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->aotInfo(), record);
  EXPECT_EQ(pool->abcStart(), record->abcData);
  EXPECT_FALSE(pool->isLibraryPool());
  EXPECT_EQ(pool->classCount(), 1u);
  EXPECT_EQ(aotLoadedPoolCount(record), 1u);
  EXPECT_EQ(aotFindLoadedPool(record, core()), pool);
  // The second load parses nothing.
  EXPECT_EQ(load(stubBytes(0xA5)), pool);
  EXPECT_EQ(aotLoadedPoolCount(record), 1u);
}

// A string whose characters lie in a block's string section outlives the
// block's pool: the sweep that takes the pool gives the string its own copy
// first, so the block's bytes may go with the pool.
TEST_F(AbcLoadTest, AStringBorrowingTheBlockKeepsItsTextWhenThePoolDies) {
  AbcWriter w = basicBlock();
  const std::string text = "characters of the block";
  uint32_t index = w.string(text);
  AotAbcInfo* record = makeRecord(w.finish());
  auto* bytes = const_cast<uint8_t*>(record->abcData);
  uint8_t* end = bytes + record->abcLength;
  uint8_t* at = std::search(bytes, end, text.begin(), text.end());
  ASSERT_NE(at, end);
  // Interned over the block's own bytes first: the pool's constant is this string.
  String* s = keep(core()->internUtf8Text(at, static_cast<int32_t>(text.size()), true));
  ASSERT_TRUE(s->isStatic());
  size_t holders = core()->poolHolderCount();
  GCWeakRef* pool = parseUnkept(record, index, s);
  EXPECT_EQ(core()->poolHolderCount(), holders + 1);
  // Nothing refers to the pool but possibly stale stack words; collect until it is gone.
  for (int i = 0; i < 4 && pool->referent_; ++i) gc()->collect(false);
  ASSERT_EQ(pool->referent_, nullptr);
  EXPECT_EQ(core()->poolHolderCount(), holders);
  EXPECT_FALSE(s->isStatic());
  std::memset(bytes, 'X', record->abcLength);
  EXPECT_EQ(utf8(s), text);
}

// Types describe themselves with their domain: its name when the core has
// one for it, else its address.
TEST_F(AbcLoadTest, TypesDescribeTheirDomain) {
  core()->initBuiltinPool(0);
  Traits* builtin = core()->builtinPool()->instanceTraitsAt(0);
  ASSERT_NE(builtin, nullptr);
  EXPECT_NE(described(builtin).find(",domain:builtin"), std::string::npos) << described(builtin);
  DomainManager* domain = keep(DomainManager::create(core(), nullptr));
  AbcPool* pool = parseRecord(makeRecord(basicBlock().finish()), nullptr, nullptr, domain);
  char address[32];
  std::snprintf(address, sizeof address, ",domain:@%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(domain)));
  std::string text = described(pool->instanceTraitsAt(objectClass));
  EXPECT_EQ(text.substr(text.size() - std::strlen(address)), address);
  EXPECT_EQ(text.substr(0, text.find(",domain")), "::Object, type:instance");
}

TEST_F(AbcLoadTest, StubsThatMatchNoRecordAreRefused) {
  stubRecord(0xA5);
  EXPECT_EQ(errorOf([&] { load(stubBytes(0x5A)); }), 1107);
  EXPECT_EQ(errorOf([&] { load(stubBytes(0xA5, 23)); }), 1107);
  EXPECT_EQ(errorOf([&] { load(stubBytes(0xA5, 25)); }), 1107);
  std::vector<uint8_t> oneOff = stubBytes(0xA5);
  oneOff[23] ^= 1;
  EXPECT_EQ(errorOf([&] { load(oneOff); }), 1107);
}

TEST_F(AbcLoadTest, TheFirstRegisteredRecordOfADigestWins) {
  AotAbcInfo* application = stubRecord(0x11);
  AotAbcInfo* worker = makeRecord(basicBlock().finish());
  std::memset(worker->digest, 0x11, sizeof worker->digest);
  registerAotStubRecord(worker);
  uint8_t digest[20];
  std::memset(digest, 0x11, sizeof digest);
  EXPECT_EQ(findAotStubRecord(digest), application);
  unregisterAotStubRecord(application);
  EXPECT_EQ(findAotStubRecord(digest), worker);
}

TEST_F(AbcLoadTest, ARecordIsParsedOncePerCoreAndNumbersItsMethods) {
  AotAbcInfo* first = makeRecord(basicBlock().finish());
  AotAbcInfo* second = makeRecord(basicBlock().finish());
  AbcPool* a = parseRecord(first);
  EXPECT_EQ(parseRecord(first), a);
  AbcPool* b = parseRecord(second);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->methodNumberBase(), a->methodNumberBase() + static_cast<int32_t>(a->methodCount()));
}

TEST_F(AbcLoadTest, AFailedParseIsNotHandedOutLater) {
  std::vector<uint8_t> bytes = basicBlock().finish();
  bytes.pop_back();
  AotAbcInfo* record = makeRecord(bytes);
  EXPECT_EQ(errorOf([&] { parseRecord(record); }), 1107);
  EXPECT_EQ(aotLoadedPoolCount(record), 0u);
  EXPECT_EQ(errorOf([&] { parseRecord(record); }), 1107);
}

TEST_F(AbcLoadTest, AVersionZeroBlockThroughALinkageIsRefused) {
  std::vector<uint8_t> block = withVersion(basicBlock().finish(), 0);
  EXPECT_EQ(errorOf([&] { parseRecord(block); }), 1107);
}

TEST(AotRecordListTest, CoresAppendingAtOnceKeepEveryPair) {
  AotAbcInfo record{};
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  // Stand-in cores and pools: only their addresses are kept.
  static char cores[kThreads];
  static char pools[kThreads][kEach];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&record, t] {
      auto* core = reinterpret_cast<VmCore*>(&cores[t]);
      for (int i = 0; i < kEach; ++i) {
        auto* pool = reinterpret_cast<AbcPool*>(&pools[t][i]);
        aotAppendLoadedPool(&record, pool, core);
        EXPECT_EQ(aotFindLoadedPool(&record, core), reinterpret_cast<AbcPool*>(&pools[t][0]));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(aotLoadedPoolCount(&record), size_t{kThreads} * kEach);
  for (int t = 0; t < kThreads; ++t) {
    auto* core = reinterpret_cast<VmCore*>(&cores[t]);
    EXPECT_EQ(aotFindLoadedPool(&record, core), reinterpret_cast<AbcPool*>(&pools[t][0]));
  }
  aotRemoveLoadedPool(&record, reinterpret_cast<AbcPool*>(&pools[0][0]));
  EXPECT_EQ(aotFindLoadedPool(&record, reinterpret_cast<VmCore*>(&cores[0])), reinterpret_cast<AbcPool*>(&pools[0][1]));
  for (int t = 0; t < kThreads; ++t) aotForgetCore(&record, reinterpret_cast<VmCore*>(&cores[t]));
  EXPECT_EQ(aotLoadedPoolCount(&record), 0u);
  EXPECT_EQ(record.runtimeBegin, nullptr);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

TEST_F(AbcLoadTest, ASecondCoreParsesTheRecordAgain) {
  AotAbcInfo* record = stubRecord(0x3C);
  AbcPool* first = load(stubBytes(0x3C));
  // A worker's core: its own pools, its own pair in the record's list.
  auto* worker = new TestVmCore(gc());
  AbcPool* second = nullptr;
  {
    const std::vector<uint8_t> stub = stubBytes(0x3C);
    second = keep(parseAbcBlock(worker, stub.data(), static_cast<uint32_t>(stub.size()), nullptr, nullptr, nullptr, 0));
  }
  EXPECT_NE(second, first);
  EXPECT_EQ(second->core(), worker);
  EXPECT_EQ(aotLoadedPoolCount(record), 2u);
  EXPECT_EQ(aotFindLoadedPool(record, worker), second);
  EXPECT_EQ(aotFindLoadedPool(record, core()), first);
  aotForgetCore(record, worker);
  EXPECT_EQ(aotLoadedPoolCount(record), 1u);
  delete worker;
}

// A pool's side arrays count as the collector's outside memory while it
// lives, and no longer once it is collected.
TEST_F(AbcLoadTest, APoolsSideArraysCountAsOutsideMemoryWhileItLives) {
  AotAbcInfo* record = constantHeavyRecord(2000);
  uint64_t before = outsideMemory();
  size_t side = 0;
  GCWeakRef* pool = parseDropped(record, &side);
  EXPECT_GE(side, 2000 * sizeof(int32_t));
  EXPECT_EQ(outsideMemory(), before + side);
  for (int i = 0; i < 4 && pool->referent_; ++i) gc()->collect(false);
  ASSERT_EQ(pool->referent_, nullptr);
  EXPECT_EQ(outsideMemory(), before);
}

}  // namespace
}  // namespace qz::test
