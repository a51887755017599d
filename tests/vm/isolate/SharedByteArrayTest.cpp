// Byte arrays between isolates: a shareable array travels as its buffer,
// another as a copy; the word compare-and-swap is atomic under contention
// (threads count through it and beside it in shadow counters) and checks
// its range.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/isolate/IsolateFixtures.h"
#include "vm/isolate/SharedByteArray.h"
#include "vm/core/VmCore.h"

namespace qz {
namespace {

class SharedByteArrayTest : public test::BuiltinWorld {
 protected:
  ScriptValue bytes(uint32_t length, bool shareable) {
    ScriptValue v = construct(BuiltinClass::ByteArray);
    inScript([&] {
      ByteArrayCore& c = ByteArrayObject::ofValue(v)->core();
      c.setLength(length);
      for (uint32_t i = 0; i < length; ++i) c.contents()[i] = static_cast<uint8_t>(i);
      if (shareable) c.makeShareable();
    });
    return v;
  }
  ScriptValue travel(ScriptValue v) {
    ScriptValue out = kUndefinedValue;
    inScript([&] {
      std::unique_ptr<MessageItem> item = makeBaseMessageItem(top(), v);
      ASSERT_EQ(item->kind(), MessageItem::Kind::ByteArray);
      out = item->toValue(top());
    });
    return out;
  }
  /// The script method, on the isolate's own thread.
  int32_t cas(ScriptValue v, int32_t offset, int32_t expected, int32_t desired) {
    return static_cast<int32_t>(
        number(call(v, "atomicCompareAndSwapIntAt", {num(offset), num(expected), num(desired)})));
  }
  /// A second ByteArray over v's buffer (a copy of its bytes unless
  /// shareable), as a receiving isolate makes it.
  ScriptValue elsewhere(ScriptValue v) {
    ScriptValue out = kUndefinedValue;
    inScript([&] { out = ByteArrayItem(core(v).buffer(), core(v).isShareable()).toValue(top()); });
    return out;
  }
  static ByteArrayCore& core(ScriptValue v) { return ByteArrayObject::ofValue(v)->core(); }
};

TEST_F(SharedByteArrayTest, AShareableArraySharesItsBytesAnotherArrivesAsACopy) {
  ScriptValue shared = bytes(64, true);
  ScriptValue copied = bytes(64, false);
  // A buffer this isolate has no object for yet (as in a receiving isolate).
  ScriptValue sharedThere = elsewhere(shared);
  ScriptValue copiedThere = elsewhere(copied);
  ASSERT_NE(sharedThere, shared);
  // Sent back, it is the object the isolate has for that buffer.
  EXPECT_EQ(travel(sharedThere), sharedThere);
  EXPECT_EQ(core(sharedThere).buffer(), core(shared).buffer());
  EXPECT_TRUE(core(sharedThere).isShareable());
  EXPECT_NE(core(copiedThere).buffer(), core(copied).buffer());
  EXPECT_EQ(core(copiedThere).length(), 64u);
  EXPECT_EQ(core(copiedThere).bytes()[63], 63);
  inScript([&] {
    core(shared).contents()[5] = 99;
    core(copied).contents()[5] = 99;
  });
  EXPECT_EQ(core(sharedThere).bytes()[5], 99);
  EXPECT_EQ(core(copiedThere).bytes()[5], 5);
}

// The tables of one toplevel: a copy that returns to its sender, or is read
// twice where it arrived, is one object; each new copy is a new object.
TEST_F(SharedByteArrayTest, OneCopyGivesOneObjectPerToplevel) {
  ScriptValue copied = bytes(8, false);
  EXPECT_EQ(travel(copied), copied);
  ScriptValue there = kUndefinedValue;
  ScriptValue again = kUndefinedValue;
  inScript([&] {
    ByteArrayItem item(core(copied).buffer(), false);
    there = item.toValue(top());
    again = item.toValue(top());
  });
  EXPECT_NE(there, copied);
  EXPECT_EQ(again, there);
  EXPECT_NE(elsewhere(copied), there);
}

TEST_F(SharedByteArrayTest, CompareAndSwapChecksItsRange) {
  ScriptValue v = bytes(16, true);
  struct Row {
    int32_t offset;
    bool ok;
  } rows[] = {{0, true}, {12, true}, {13, false}, {2, false}, {16, false}, {-4, false}};
  for (const Row& r : rows) {
    auto t = thrown([&] { (void)cas(v, r.offset, 0, 0); });
    EXPECT_EQ(t.thrown, !r.ok) << r.offset;
    if (t.thrown) {
      EXPECT_EQ(t.id, 1506);
    }
  }
  ScriptValue tiny = bytes(3, false);
  EXPECT_EQ(thrown([&] { (void)cas(tiny, 0, 0, 0); }).id, 1506);
  // The word found is answered; the swap happens only when it was expected.
  const int32_t word = cas(v, 4, 0, 0);
  EXPECT_EQ(cas(v, 4, word + 1, 7), word);
  EXPECT_EQ(cas(v, 4, word, 7), word);
  EXPECT_EQ(cas(v, 4, 7, 8), 7);
}

TEST_F(SharedByteArrayTest, CompareAndSwapIsAtomicAcrossThreadsOfOneSharedBuffer) {
  ScriptValue v = bytes(8, true);
  ScriptValue there = elsewhere(v);
  (void)cas(v, 0, 0x03020100, 0);
  ByteArrayBuffer* buffer = core(there).buffer();
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<int64_t> shadow(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        int32_t seen = compareAndSwapWord(buffer, 0, 0, 0);
        for (;;) {
          const int32_t found = compareAndSwapWord(buffer, 0, seen, seen + 1);
          if (found == seen) break;
          seen = found;
        }
        ++shadow[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  int64_t total = 0;
  for (int64_t s : shadow) total += s;
  EXPECT_EQ(cas(v, 0, 0, 0), total);
  EXPECT_EQ(total, int64_t{kThreads} * kRounds);
}

// A thread of another isolate reads the shared bytes whenever it is not at
// a safepoint; growing the array moves the block, which must happen only
// while that thread stands still (the sanitizers see any overlap). The
// length compare-and-swap grows it the same way, in one task.
TEST_F(SharedByteArrayTest, GrowingASharedArrayWaitsUntilTheOtherIsolateStandsStill) {
  for (const char* grower : {"length", "atomicCompareAndSwapLength"}) {
    SCOPED_TRACE(grower);
    test::AggregateHolder holder;
    holder.aggregate->attachCore(holder.primordial.get(), BuiltinWorld::core());
    Counted<Isolate> other = holder.aggregate->newIsolate(holder.primordial.get());
    ScriptValue v = bytes(16, true);
    ScriptValue there = elsewhere(v);
    ByteArrayBuffer* buffer = core(there).buffer();
    std::atomic<int32_t> word{0};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::atomic<int> served{0};
    std::thread reader([&] {
      SafepointRecordScope scope(other.get(), &word);
      int64_t sum = 0;
      while (!stop.load()) {
        int32_t asked = kInterruptSafepoint;
        if (word.compare_exchange_strong(asked, 0)) {
          serveSafepoint(currentSafepointRecord());
          served.fetch_add(1);
        }
        sum += buffer->data()[15];
        reads.fetch_add(1);
      }
      EXPECT_GE(sum, 0);
    });
    while (reads.load() < 100) std::this_thread::yield();
    {
      SafepointRecordScope mine(holder.primordial.get(), BuiltinWorld::core()->interruptWord());
      if (std::string(grower) == "length") {
        set(v, "length", num(1 << 20));
      } else {
        // A stale expectation changes nothing and answers the length found.
        EXPECT_EQ(number(call(v, grower, {num(8), num(1 << 19)})), 16);
        EXPECT_EQ(number(call(v, grower, {num(16), num(1 << 20)})), 16);
      }
    }
    const int64_t after = reads.load();
    while (reads.load() < after + 100) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_GE(served.load(), 1);
    EXPECT_EQ(core(there).length(), 1u << 20);
    EXPECT_EQ(core(there).bytes()[15], 15);
    holder.aggregate->detachCore(holder.primordial.get());
    holder.aggregate->isolateFinished(holder.primordial.get());
  }
}

}  // namespace
}  // namespace qz
