// The memory tracker over a session on a recording transport and a virtual
// clock: objects made by compiled code (blocks/samplertest.as) become
// ".memory.newObject" records of their class with stack ids whose stacks go
// once in ".memory.stackIdMap"; deletions go at once; the threshold of
// internal allocations; accounting.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/SamplerBlockTestSupport.h"
#include "diagnostics/blocks/SamplerTestHooks.h"
#include "diagnostics/sampler/TelemetryMemoryTracker.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"
#include "memory/gc/GC.h"
#include "player/PlayerVmCore.h"
#include "samplertest_block.h"
#include "support/GcSchedule.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

using diagnostics::TelemetryMemoryTracker;
using tlm::TelemetryValue;

class TelemetryMemoryTrackerTest : public test::SamplerBlockTest {
 protected:
  /// Calls samplertest.<name>(arg) from the block's movie; `body` runs after, in the player.
  void inBlock(const char* name, int32_t arg, const std::function<void(ScriptValue, Toplevel*)>& body) {
    callBlock(name, arg, body);
  }
  /// Starts `tracker` on the session with manual ticks; the steps counted
  /// here see no collection of the tests' stepping.
  void startTracker(TelemetryMemoryTracker& tracker) {
    test::inPlayer(world.player(), [&] { test::keepBudgetedCollections(world.player().collector()); });
    tracker.setManualTicks(true);
    tracker.start(&session);
  }
  /// Then object traces from the player, the tracker as the VM's sampler,
  /// and the records sent so far read away.
  void traceObjects(TelemetryMemoryTracker& tracker) {
    startTracker(tracker);
    test::inPlayer(world.player(), [&] { ASSERT_TRUE(tracker.startObjectTraces()); });
    core->setSampler(&tracker);
    newRecords();
  }
  static int64_t intOf(const TelemetryValue& v) { return v.type == 4 ? v.i : int64_t(v.d); }
  static uint64_t idOf(const TelemetryValue& record) { return std::bit_cast<uint64_t>(record.object->member("id")->d); }
};

// Two objects from one call stack share a stack id, sent once; the ids are
// the objects' addresses, the sizes their collector sizes, the type their class.
TEST_F(TelemetryMemoryTrackerTest, ObjectsFromOneStackShareAStackIdSentOnce) {
  TelemetryMemoryTracker tracker(core);
  traceObjects(tracker);
  std::vector<uint64_t> addresses;
  std::vector<uint32_t> sizes;
  inBlock("makeKnown", 2, [&](ScriptValue made, Toplevel* top) {
    for (int i = 0; i < 2; ++i) {
      Multiname mn(core->publicNamespace(), core->internLatin1Chars(std::to_string(i).c_str()));
      ScriptObject* o = valueObject(top->getProperty(made, &mn, top->dispatchTableOf(made)));
      addresses.push_back(reinterpret_cast<uintptr_t>(o));
      sizes.push_back(uint32_t(GC::sizeOf(o)));
    }
    EXPECT_EQ(tracker.bufferedEvents(), 2u);
    tracker.flushEvents();
  });
  core->setSampler(nullptr);
  std::vector<TelemetryValue> recs = newRecords();
  std::vector<TelemetryValue> made = named(recs, ".memory.newObject");
  ASSERT_EQ(made.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(made[i].object->traits->className, ".memory.objectAllocation");
    EXPECT_EQ(made[i].object->traits->members, (std::vector<std::string>{"time", "id", "size", "stackid", "type"}));
    EXPECT_EQ(idOf(made[i]), addresses[i]);
    EXPECT_EQ(intOf(*made[i].object->member("size")), sizes[i]);
    EXPECT_EQ(made[i].object->member("type")->s, "[object Known]");
  }
  const int64_t stack = intOf(*made[0].object->member("stackid"));
  EXPECT_GT(stack, 0);
  EXPECT_EQ(intOf(*made[1].object->member("stackid")), stack);
  std::vector<TelemetryValue> stacks = named(recs, ".memory.stackIdMap");
  ASSERT_EQ(stacks.size(), 1u);
  ASSERT_GE(stacks[0].dense().size(), 2u);
  EXPECT_EQ(intOf(stacks[0].dense()[0]), int64_t(stacks[0].dense().size()) - 1);  // one record: depth, then the ids
  std::vector<TelemetryValue> names = named(recs, ".sampler.methodNameMap");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].text().find("makeKnown"), std::string::npos);
  tracker.stop();
}

// An object deleted before the flush: the deletion goes first, then its
// creation with the final size.
TEST_F(TelemetryMemoryTrackerTest, ADeletionBeforeTheFlushGoesFirstAndGivesTheFinalSize) {
  TelemetryMemoryTracker tracker(core);
  traceObjects(tracker);
  uint64_t address = 0;
  inBlock("makeKnown", 1, [&](ScriptValue made, Toplevel* top) {
    Multiname mn(core->publicNamespace(), core->internLatin1Chars("0"));
    ScriptObject* o = valueObject(top->getProperty(made, &mn, top->dispatchTableOf(made)));
    address = reinterpret_cast<uintptr_t>(o);
    tracker.recordFree(o, 24);  // as the collector reports it
    tracker.recordFree(o, 24);  // no longer tracked: nothing
    tracker.flushEvents();
  });
  core->setSampler(nullptr);
  std::vector<TelemetryValue> recs = newRecords();
  std::vector<std::string> order;
  for (const TelemetryValue& r : recs)
    if (nameOf(r).rfind(".memory.", 0) == 0 && nameOf(r) != ".memory.stackIdMap") order.push_back(nameOf(r));
  EXPECT_EQ(order, (std::vector<std::string>{".memory.deleteObject", ".memory.newObject"}));
  std::vector<TelemetryValue> deleted = named(recs, ".memory.deleteObject");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].object->traits->className, ".memory.deallocation");
  EXPECT_EQ(idOf(deleted[0]), address);
  std::vector<TelemetryValue> made = named(recs, ".memory.newObject");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(intOf(*made[0].object->member("size")), 24);
  tracker.stop();
}

// The collector's phases flush the buffered events: objects made before a
// collection are sent without a flush of their own.
TEST_F(TelemetryMemoryTrackerTest, TheCollectorsPhasesFlushTheEvents) {
  TelemetryMemoryTracker tracker(core);
  traceObjects(tracker);
  inBlock("makeKnown", 2, [&](ScriptValue, Toplevel*) {
    EXPECT_EQ(tracker.bufferedEvents(), 2u);
    world.player().collector()->collect();
    EXPECT_EQ(tracker.bufferedEvents(), 0u);
  });
  core->setSampler(nullptr);
  int known = 0;
  for (const TelemetryValue& v : named(newRecords(), ".memory.newObject")) known += v.object->member("type")->s == "[object Known]";
  EXPECT_EQ(known, 2);
  tracker.stop();
}

// A resize reported under an alias of a tracked object updates that object;
// an address that stands for nothing sent updates nothing.
TEST_F(TelemetryMemoryTrackerTest, AResizeThroughAnAliasUpdatesTheTrackedObject) {
  TelemetryMemoryTracker tracker(core);
  traceObjects(tracker);
  static char moved[16], stray[16];
  uint64_t address = 0;
  size_t objectSize = 0;
  inBlock("makeKnown", 1, [&](ScriptValue made, Toplevel* top) {
    Multiname mn(core->publicNamespace(), core->internLatin1Chars("0"));
    ScriptObject* o = valueObject(top->getProperty(made, &mn, top->dispatchTableOf(made)));
    address = reinterpret_cast<uintptr_t>(o);
    objectSize = GC::sizeOf(o);
    tracker.recordAlias(o, moved);  // not sent yet: no alias
    tracker.flushEvents();
    tracker.recordAlias(o, moved);
    tracker.recordResize(moved, 4096);
    tracker.recordResize(stray, 64);
  });
  core->setSampler(nullptr);
  std::vector<TelemetryValue> updates = named(newRecords(), ".memory.updateObject");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].object->traits->className, ".memory.reallocation");
  EXPECT_EQ(idOf(updates[0]), address);
  // The alias is a part of the object: its bytes come beside the object's block.
  EXPECT_EQ(intOf(*updates[0].object->member("size")), int64_t(objectSize) + 4096);
  tracker.stop();
}

// A ByteArray whose bytes change after its creation was sent is updated:
// its embedded core reports the bytes and stands for it from the flush on.
TEST_F(TelemetryMemoryTrackerTest, AByteArrayWhoseBytesChangeAfterItsCreationWasSentIsUpdated) {
  TelemetryMemoryTracker tracker(core);
  traceObjects(tracker);
  uint64_t address = 0;
  size_t objectSize = 0;
  uint32_t grown = 0;
  inBlock("makeKnown", 0, [&](ScriptValue, Toplevel* top) {
    ClassClosure* c = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(c)};
    auto* bytes = static_cast<ByteArrayObject*>(valueObject(c->construct(0, argv)));
    address = reinterpret_cast<uintptr_t>(bytes);
    objectSize = GC::sizeOf(bytes);
    bytes->core().setLength(100);  // its creation is not sent yet: nothing to update
    tracker.flushEvents();
    bytes->core().setLength(100000);
    grown = bytes->core().capacity();
    bytes->core().clear();
  });
  core->setSampler(nullptr);
  std::vector<TelemetryValue> recs = newRecords();
  std::vector<TelemetryValue> made = named(recs, ".memory.newObject");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(idOf(made[0]), address);
  EXPECT_EQ(made[0].object->member("type")->s, "[object ByteArray]");
  std::vector<TelemetryValue> updates = named(recs, ".memory.updateObject");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_GE(grown, 100000u);
  for (const TelemetryValue& u : updates) EXPECT_EQ(idOf(u), address);
  EXPECT_EQ(intOf(*updates[0].object->member("size")), int64_t(objectSize + grown));
  EXPECT_EQ(intOf(*updates[1].object->member("size")), int64_t(objectSize));
  tracker.stop();
}

// Internal allocations below the threshold give nothing; at it, "[Internal Object]".
TEST_F(TelemetryMemoryTrackerTest, InternalAllocationsFromTheThresholdOn) {
  TelemetryMemoryTracker tracker(core);
  startTracker(tracker);
  tracker.startObjectTraces();
  tracker.startAllocationTraces(1024);
  static char blocks[2][8];
  tracker.recordAllocation(blocks[0], 1023);
  tracker.recordAllocation(blocks[1], 1024);
  EXPECT_EQ(tracker.bufferedEvents(), 1u);
  tracker.flushEvents();
  std::vector<TelemetryValue> made = named(newRecords(), ".memory.newObject");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].object->member("type")->s, "[Internal Object]");
  EXPECT_EQ(idOf(made[0]), reinterpret_cast<uintptr_t>(blocks[1]));
  EXPECT_EQ(intOf(*made[0].object->member("stackid")), 0);  // no script on the stack
  tracker.recordFree(blocks[1], 1024);
  EXPECT_EQ(named(newRecords(), ".memory.deleteObject").size(), 1u);
}

// While accounting, allocations add to the counter and their frees take it
// back to where it started; no event is recorded.
TEST_F(TelemetryMemoryTrackerTest, AccountingCountsAndRecordsNothing) {
  TelemetryMemoryTracker tracker(core);
  startTracker(tracker);
  tracker.startObjectTraces();
  tracker.startAllocationTraces(1);
  int64_t counter = 100;
  static char blocks[2][8];
  tracker.beginAccounting(&counter);
  tracker.recordAllocation(blocks[0], 4000);
  tracker.recordAllocation(blocks[1], 96);
  EXPECT_EQ(counter, 4196);
  tracker.recordFree(blocks[0], 4000);
  tracker.recordFree(blocks[1], 96);
  EXPECT_EQ(counter, 100);
  tracker.endAccounting();
  EXPECT_EQ(tracker.bufferedEvents(), 0u);
  // Traces off: nothing at all.
  TelemetryMemoryTracker idle(core);
  idle.recordAllocation(blocks[0], 4000);
  EXPECT_EQ(idle.bufferedEvents(), 0u);
  EXPECT_FALSE(idle.startObjectTraces());  // no session
}

}  // namespace
}  // namespace qz
