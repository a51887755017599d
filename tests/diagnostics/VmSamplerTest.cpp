// The VM sampler's records: CPU samples stamped a millisecond apart on a
// virtual clock, allocation, typed allocation and deletion records with their
// ids, sizes and stacks, pause, clear and stop, the full buffer, the labels,
// and the address tables against a plain map.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/sampler/VmSampler.h"
#include "memory/gc/GC.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/DeadStack.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/StackTrace.h"

namespace qz {
namespace {

using diagnostics::AddressTable;
using diagnostics::SampleRecord;
using diagnostics::VmSampler;

uint64_t virtualClock(void* data) { return *static_cast<uint64_t*>(data); }

class VmSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override { core = test::vmCoreOf(world.player()); }

  /// Runs `body` in the player with a sampler of the core on the virtual
  /// clock, ticked by hand; the sampler goes before the player is left.
  template <class Body>
  void withSampler(Body&& body, size_t bufferLimit = VmSampler::kDefaultBuffer) {
    test::inPlayer(world.player(), [&] {
      VmSampler sampler(core, true, bufferLimit);
      core->setSampler(&sampler);
      sampler.setClock(virtualClock, &clock);
      sampler.setManualTicks(true);
      body(sampler);
      core->setSampler(nullptr);
    });
  }
  std::vector<SampleRecord> records(const VmSampler& s) {
    std::vector<SampleRecord> out;
    const uint8_t* cursor = s.bufferBase();
    SampleRecord r;
    while (s.readRecord(&cursor, &r)) out.push_back(r);
    return out;
  }
  std::vector<std::string> names(const VmSampler& s, const SampleRecord& r) {
    std::vector<std::string> out;
    for (const SampleRecord::Frame& f : r.frames) out.push_back(s.text(f.name));
    return out;
  }

  test::PlayerWorld world;
  PlayerVmCore* core = nullptr;
  uint64_t clock = 10'000'000;
};

// Script that runs 5 ms without reaching a sample point gives 5 samples 1 ms
// apart, the last at the sample point; a tick with no script running gives
// none but realigns the clock.
TEST_F(VmSamplerTest, OverdueTicksGiveOneSamplePerMillisecondStampedBackwards) {
  withSampler([&](VmSampler& s) {
    s.startSampling();
    ASSERT_TRUE(s.isSampling());
    EXPECT_TRUE(core->isSampling());
    // No script on the stack: nothing.
    clock += 3'400;
    s.markSampleDue();
    s.takePendingSamples();
    EXPECT_EQ(s.sampleCount(), 0u);
    EXPECT_FALSE(s.sampleDue());
    StackTraceNode node;
    node.enterName(core, s.lookupFrameLabel("[enter-frame]"));
    clock += 5'000;
    s.markSampleDue();
    s.takePendingSamples();
    node.exit();
    ASSERT_EQ(s.sampleCount(), 5u);
    std::vector<SampleRecord> rs = records(s);
    ASSERT_EQ(rs.size(), 5u);
    for (size_t i = 0; i < rs.size(); ++i) {
      EXPECT_EQ(rs[i].kind, VmSampler::kCpuSample);
      EXPECT_EQ(rs[i].time, clock - (4 - i) * 1000) << i;
      EXPECT_EQ(names(s, rs[i]), std::vector<std::string>{"[enter-frame]"});
      EXPECT_EQ(rs[i].frames[0].method, 0u);
    }
    // A due flag that is not set takes nothing.
    s.takePendingSamples();
    EXPECT_EQ(s.sampleCount(), 5u);
  });
}

// Nested pseudo-frames come innermost first.
TEST_F(VmSamplerTest, TheStackIsRecordedInnermostFirst) {
  withSampler([&](VmSampler& s) {
    s.startSampling();
    StackTraceNode outer;
    outer.enterName(core, s.lookupFrameLabel("[render]"));
    {
      StackTraceNode inner;
      inner.enterName(core, s.lookupFrameLabel("[mouseEvent]"));
      s.markSampleDue();
      s.takePendingSamples();
    }
    outer.exit();
    std::vector<SampleRecord> rs = records(s);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(names(s, rs[0]), (std::vector<std::string>{"[mouseEvent]", "[render]"}));
  });
}

TEST_F(VmSamplerTest, OnlyRegisteredLabelsAreFound) {
  withSampler([&](VmSampler& s) {
    EXPECT_NE(s.lookupFrameLabel("[render]"), nullptr);
    EXPECT_NE(s.lookupFrameLabel("[connectEvent]"), nullptr);
    EXPECT_EQ(s.lookupFrameLabel("[renderEvent]"), nullptr);
    EXPECT_EQ(s.lookupFrameLabel("[no-such-label]"), nullptr);
    EXPECT_EQ(s.lookupFrameLabel(nullptr), nullptr);
    // A null label links no pseudo-frame.
    StackTraceNode node;
    node.enterName(core, s.lookupFrameLabel("[renderEvent]"));
    EXPECT_FALSE(node.isLinked());
  });
}

// Internal allocations reach the sampler through the memory system's hooks:
// an allocation and its free give records of one id.
TEST_F(VmSamplerTest, AnAllocationAndItsFreeShareAnId) {
  withSampler([&](VmSampler& s) {
    s.startSampling();
    static char blockA[48], blockB[16];
    Sampler::notifyAlloc(blockA, sizeof blockA);  // not recorded: internal allocations are off
    EXPECT_EQ(s.sampleCount(), 0u);
    s.setRecordInternalAllocations(true);
    Sampler::notifyAlloc(blockA, sizeof blockA);
    Sampler::notifyAlloc(blockB, sizeof blockB);
    Sampler::notifyFree(blockA, sizeof blockA);
    Sampler::notifyFree(blockA, sizeof blockA);  // unknown by now: nothing
    std::vector<SampleRecord> rs = records(s);
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].kind, VmSampler::kAllocation);
    EXPECT_EQ(rs[0].object, reinterpret_cast<uintptr_t>(blockA));
    EXPECT_EQ(rs[0].size, 48u);
    EXPECT_EQ(rs[0].type, VmSampler::kPlainType);
    EXPECT_EQ(rs[1].size, 16u);
    EXPECT_NE(rs[0].id, rs[1].id);
    EXPECT_EQ(rs[2].kind, VmSampler::kDeletion);
    EXPECT_EQ(rs[2].id, rs[0].id);
    EXPECT_EQ(rs[2].size, 48u);
    EXPECT_TRUE(rs[2].frames.empty());
  });
}

// A script object made through its class while sampling is a typed
// allocation of that class and its collector size; once freed its record
// stays with the object word 0.
TEST_F(VmSamplerTest, ANewObjectIsATypedAllocationWhoseObjectWordClearsWhenFreed) {
  withSampler([&](VmSampler& s) {
    PlayerToplevel* top = static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr));
    ClassClosure* objectClass = top->builtinClass(builtinClassIndex(BuiltinClass::Dictionary));
    ScriptValue argv[1] = {objectToValue(objectClass)};
    objectClass->construct(0, argv);  // not sampling: no record
    s.startSampling();
    StackTraceNode node;
    node.enterName(core, s.lookupFrameLabel("[enter-frame]"));
    ScriptObject* made = valueObject(objectClass->construct(0, argv));
    node.exit();
    std::vector<SampleRecord> rs = records(s);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].kind, VmSampler::kTypedAllocation);
    EXPECT_EQ(rs[0].object, reinterpret_cast<uintptr_t>(made));
    EXPECT_EQ(rs[0].type, reinterpret_cast<uintptr_t>(objectClass));
    EXPECT_EQ(rs[0].size, GC::sizeOf(made));
    EXPECT_EQ(names(s, rs[0]), std::vector<std::string>{"[enter-frame]"});
    // The free as the collector reports it.
    s.recordFree(made, GC::sizeOf(made));
    rs = records(s);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].object, 0u);
    EXPECT_EQ(rs[1].kind, VmSampler::kDeletion);
    EXPECT_EQ(rs[1].id, rs[0].id);
  });
}

// Makes `n` objects of `cls` that nothing keeps, in a frame of its own.
[[gnu::noinline]] void makeGarbage(ClassClosure* cls, int n) {
  ScriptValue argv[1] = {objectToValue(cls)};
  for (int i = 0; i < n; ++i) cls->construct(0, argv);
}

// Objects the collector frees, by its reaps of unreferenced objects or its
// sweep, are deletion records of their allocations' ids and sizes, and
// their object words clear.
TEST_F(VmSamplerTest, ObjectsTheCollectorFreesAreDeletions) {
  withSampler([&](VmSampler& s) {
    PlayerToplevel* top = static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr));
    ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::Dictionary));
    s.startSampling();
    constexpr int kMade = 40;
    makeGarbage(cls, kMade);
    test::clearDeadStack();
    world.player().collector()->collect();
    std::vector<SampleRecord> rs = records(s);
    std::map<uint64_t, uint64_t> made;  // id -> size
    int deleted = 0;
    for (const SampleRecord& r : rs) {
      if (r.kind == VmSampler::kTypedAllocation && r.type == reinterpret_cast<uintptr_t>(cls)) made[r.id] = r.size;
      if (r.kind != VmSampler::kDeletion || !made.count(r.id)) continue;
      EXPECT_EQ(r.size, made[r.id]);
      EXPECT_EQ(s.liveObject(r.id), nullptr);  // its weak hold let go
      EXPECT_TRUE(r.frames.empty());
      ++deleted;
    }
    EXPECT_EQ(made.size(), size_t(kMade));
    // The conservative stack scan may keep one or two.
    EXPECT_GE(deleted, kMade - 2);
    int alive = 0;
    for (const SampleRecord& r : rs)
      alive += r.kind == VmSampler::kTypedAllocation && r.type == reinterpret_cast<uintptr_t>(cls) && r.object;
    EXPECT_LE(alive, kMade - deleted);
  });
}

TEST_F(VmSamplerTest, PauseKeepsTheSamplesClearAndStopDropThem) {
  withSampler([&](VmSampler& s) {
    static char block[8];
    s.setRecordInternalAllocations(true);
    s.startSampling();
    s.recordAllocation(block, 8);
    s.pauseSampling();
    EXPECT_FALSE(core->isSampling());
    s.recordAllocation(block + 1, 8);  // paused: not recorded
    s.startSampling();
    s.recordAllocation(block + 2, 8);
    EXPECT_EQ(records(s).size(), 2u);
    EXPECT_EQ(s.sampleCount(), 2u);
    const uint64_t generation = s.generation();
    s.clearSamples();
    EXPECT_EQ(s.sampleCount(), 0u);
    EXPECT_TRUE(records(s).empty());
    EXPECT_GT(s.generation(), generation);
    s.recordAllocation(block + 3, 8);
    EXPECT_EQ(records(s).size(), 1u);
    s.stopSampling();
    EXPECT_FALSE(s.isSampling());
    EXPECT_EQ(s.bufferBase(), nullptr);
    EXPECT_EQ(s.sampleCount(), 0u);
    EXPECT_TRUE(records(s).empty());
    // A free of an object whose typed record went with the buffer writes nothing.
    s.recordFree(block + 3, 8);
  });
}

// A full buffer stops sampling and discards what it held.
TEST_F(VmSamplerTest, AFullBufferStopsSampling) {
  withSampler(
      [&](VmSampler& s) {
        static char block[1];
        s.setRecordInternalAllocations(true);
        s.startSampling();
        ASSERT_EQ(s.bufferSize(), 4096u);
        int written = 0;
        while (s.isSampling() && written < 1000) {
          s.recordAllocation(block, 1);
          ++written;
        }
        EXPECT_FALSE(s.isSampling());
        EXPECT_EQ(written, 4096 / 48 + 1);  // 48-byte records without a stack
        EXPECT_EQ(s.sampleCount(), 0u);
        EXPECT_TRUE(s.enabled());
        s.startSampling();  // a new buffer
        EXPECT_TRUE(s.isSampling());
      },
      4096);
}

// The tick thread raises the due flag; stopping joins it.
TEST_F(VmSamplerTest, TheTickThreadRaisesTheDueFlagUntilStopped) {
  test::inPlayer(world.player(), [&] {
    VmSampler s(core, true, 1 << 20);
    s.startSampling();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s.sampleDue() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(s.sampleDue());
    s.stopSampling();
    EXPECT_FALSE(s.isSampling());
  });
}

TEST_F(VmSamplerTest, ADisabledSamplerNeverSamples) {
  test::inPlayer(world.player(), [&] {
    VmSampler s(core, false);
    s.startSampling();
    EXPECT_FALSE(s.isSampling());
    EXPECT_EQ(s.bufferBase(), nullptr);
  });
}

// The address table under random insertions and removals answers as a map
// does, through growth, tombstones and shrinking.
TEST(AddressTableTest, AnswersAsAMapDoes) {
  AddressTable table(16);
  std::map<uint64_t, uint64_t> model;
  std::mt19937_64 random(7);
  for (int step = 0; step < 20000; ++step) {
    const uint64_t key = (random() % 3000 + 1) * 8;
    const int op = int(random() % (step < 10000 ? 3 : 5));
    if (op == 0 || op == 1) {
      table.insert(key, uint64_t(step));
      model[key] = uint64_t(step);
    } else {
      EXPECT_EQ(table.remove(key), model.erase(key) == 1);
    }
    ASSERT_EQ(table.size(), model.size());
  }
  for (uint64_t key = 8; key <= 3000 * 8; key += 8) {
    const uint64_t* v = table.find(key);
    auto it = model.find(key);
    ASSERT_EQ(v != nullptr, it != model.end()) << key;
    if (v) {
      EXPECT_EQ(*v, it->second);
    }
  }
  EXPECT_GE(table.capacity(), 16u);
}

}  // namespace
}  // namespace qz
