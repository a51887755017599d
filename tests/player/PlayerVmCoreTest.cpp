#include "player/PlayerVmCore.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "apilib_block.h"
#include "memory/gc/Rooted.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "player/PlayerConstantStrings.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiClasses.h"
#include "support/memory/ThreadExitProbe.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::PlayerWorld;
using test::StepLog;
using test::TestPlayer;

using test::inPlayer;

std::string text(String* s) { return test::textOf(s); }
PlayerVmCore* coreOf(Player& player) { return test::vmCoreOf(player); }

TEST(PlayerVmCoreTest, InternsTheConstantStringsOnce) {
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  ASSERT_NE(core, nullptr);
  inPlayer(world.player(), [&] {
    EXPECT_EQ(text(core->constantString(0)), "");
    EXPECT_EQ(text(core->constantString(kStrWebMessage)), "webMessage");
    EXPECT_EQ(core->constantString(kPlayerConstantStringCount), nullptr);
    // Two entries of the same text are one interned String.
    EXPECT_EQ(text(core->constantString(85)), "unknown");
    EXPECT_EQ(core->constantString(85), core->constantString(124));
    // A String made at run time interns to the constant.
    EXPECT_EQ(core->internLatin1Chars("enterFrame"), core->constantString(kStrEnterFrame));
  });
}

// The constants outlive a reap of the zero-count table and a collection:
// each is still the interned String of its text, whatever else let go of
// the texts (a reap without a stack scan frees what nothing counts).
TEST(PlayerVmCoreTest, TheConstantStringsOutliveAReap) {
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  ASSERT_NE(core, nullptr);
  inPlayer(world.player(), [&] {
    core->gc()->reap(false);
    core->gc()->collect(false);
    size_t moved = 0;
    for (size_t i = 0; i < kPlayerConstantStringCount; ++i) {
      String* constant = core->constantString(i);
      ASSERT_NE(constant, nullptr) << i;
      if (core->internLatin1Chars(PLAYER_CONSTANT_STRINGS[i]) != constant) ++moved;
    }
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(text(core->constantString(kStrResize)), "resize");
  });
}

// The stack base is asked of the system once per thread; each thread that
// enters still gets its own.
TEST(PlayerVmCoreTest, TheStackLimitIsTheEnteringThreadsOwn) {
  test::PlayerWorld world;
  PlayerVmCore* core = test::vmCoreOf(world.player());
  auto check = [&]() -> uintptr_t {
    uintptr_t low = 0;
    size_t size = 0;
    EXPECT_TRUE(VmCore::threadStack(&low, &size));
    for (int i = 0; i < 3; ++i) {
      core->setStackLimitFromCurrentThread();
      EXPECT_EQ(core->stackBase(), low);
    }
    return low;
  };
  uintptr_t mainLow = check();
  uintptr_t otherLow = 0;
  std::thread other([&] { otherLow = check(); });
  other.join();
  EXPECT_NE(mainLow, otherLow);
  check();
}

TEST(PlayerVmCoreTest, PlayerBehaviourBitsByLevel) {
  struct Case {
    int32_t level;
    uint64_t bits;
  };
  const Case cases[] = {
      {0, 0},         {1, 0},          {2, 0x3f},          {3, 0x7f},          {4, 0x7ffff},
      {8, 0x7fffffffffULL},            {11, 0x7ffffffffffULL},                 {12, 0x7ffffffffffULL},
      {13, 0xfffffffffffULL},          {16, 0xfffffffffffULL},                 {17, 0x1fffffffffffULL},
      {28, 0x1fffffffffffULL},         {29, 0x3fffffffffffULL},                {82, 0x3fffffffffffULL},
  };
  for (const Case& c : cases) EXPECT_EQ(playerBehaviorBitsForLevel(c.level), c.bits) << "level " << c.level;

  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  inPlayer(world.player(), [&] {
    auto* flags = static_cast<PlayerBehaviorFlags*>(core->createBehaviorFlags(12));
    EXPECT_EQ(flags->playerBits, 0x7ffffffffffULL);
    EXPECT_EQ(flags->bits(), behaviorBitsForVersion(12));
  });
}

// The record's flag bytes: the VM's 16-bit word and byte (bytes 0-2), byte
// 3 empty, the player's 64-bit word from byte 4. Each row is one flag as
// two readers name it: by its bit in a word, and by byte and bit.
TEST(PlayerVmCoreTest, TheFlagBytesAreTheVmBitsThenThePlayerWord) {
  struct Row {
    const char* what;
    uint32_t vm;
    uint64_t player;
    int32_t byte, bit;
    bool set;
  };
  const Row rows[] = {
      {"VM bit 0", 0x000001, 0, 0, 0, true},
      {"VM bit 9", 0x000200, 0, 1, 1, true},
      {"sealed Array subclasses: 0x10000 is bit 0 of byte 2", 0x010000, 0, 2, 0, true},
      {"VM bit 21 is bit 0x20 of the third byte", 0x200000, 0, 2, 5, true},
      {"byte 3 holds no flag", 0xFFFFFF, ~0ULL, 3, 0, false},
      {"nor does its top bit", 0xFFFFFF, ~0ULL, 3, 7, false},
      {"player bit 0 is byte 4's first", 0, 1, 4, 0, true},
      {"the VM's bits are not the player word's", 0xFFFFFF, 0, 4, 0, false},
      {"allComplete's player bit 14 is bit 0x40 of byte 5", 0, 1ULL << 14, 5, 6, true},
      {"bit 34 of the word from byte 4 is byte 8's bit 2", 0, 1ULL << 34, 8, 2, true},
      {"record bit 75 is byte 9 with mask 8", 0, 1ULL << 43, 9, 3, true},
      {"the word's top bit", 0, 1ULL << 63, 11, 7, true},
      {"beyond the record", 0xFFFFFF, ~0ULL, 12, 0, false},
      {"no ninth bit of a byte", 0xFFFFFF, ~0ULL, 4, 8, false},
      {"no byte before the first", 0xFFFFFF, ~0ULL, -1, 0, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(behaviorFlagByteBit(r.vm, r.player, r.byte, r.bit), r.set) << r.what;
  const auto bytes = behaviorFlagBytes(0x3FFFFF, 0x3fffffffffffULL);
  const std::array<uint8_t, kBehaviorFlagByteCount> expected{0xFF, 0xFF, 0x3F, 0, 0xFF, 0xFF,
                                                              0xFF, 0xFF, 0xFF, 0x3F, 0, 0};
  EXPECT_EQ(bytes, expected);
}

// Each flag read by byte and bit comes with the content level whose player
// word first holds it (the words of the levels are cumulative), as the
// record of content of that level carries it.
TEST(PlayerVmCoreTest, EachNamedFlagComesWithItsLevel) {
  struct Flag {
    const char* name;
    BehaviorFlagBit flag;
    int32_t firstLevel;
  };
  const Flag flags[] = {
      {"strict length (bit 7 of the seventh byte)", kBehaviorStrictLength, 5},
      {"keyboard after the button point (bit 0 of the eighth byte)", kBehaviorKeyboardAfterButtonPoint, 5},
      {"keyboard rect (bit 1 of the eighth byte)", kBehaviorKeyboardRect, 5},
      {"select all (bit 3 of the eighth byte)", kBehaviorSelectAll, 6},
      {"always deactivate (bit 7 of the eighth byte)", kBehaviorAlwaysDeactivate, 6},
      {"descriptor depth check (byte 8, bit 0)", kBehaviorDescriptorDepthCheck, 6},
      {"compatibility query (byte 8, bit 0x02)", kBehaviorWatson, 7},
  };
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  inPlayer(world.player(), [&] {
    for (const Flag& f : flags) {
      for (int32_t level : {f.firstLevel - 1, f.firstLevel, 30}) {
        auto* record = static_cast<PlayerBehaviorFlags*>(core->createBehaviorFlags(level));
        EXPECT_EQ(behaviorFlag(record->bits(), record->playerBits, f.flag), level >= f.firstLevel)
            << f.name << " at level " << level;
      }
    }
  });
}

TEST(PlayerVmCoreTest, TheApiLibraryGivesItsNumberedClasses) {
  EXPECT_EQ(apiClassBlockIndex(ApiClass::StackOverflowError), abc_apilib::kClass_StackOverflowError);
  EXPECT_EQ(apiClassBlockIndex(ApiClass::ScriptTimeoutError), abc_apilib::kClass_ScriptTimeoutError);
  EXPECT_EQ(apiClassBlockIndex(kApiClassCount - 1), -1);  // no class has that number yet
  EXPECT_EQ(apiClassBlockIndex(kApiClassCount), -1);
  EXPECT_EQ(apiClassBlockIndex(-1), -1);

  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  inPlayer(world.player(), [&] {
    ASSERT_NE(core->apiPool(), nullptr);
    EXPECT_EQ(core->apiPool()->classCount(), static_cast<uint32_t>(abc_apilib::kClassCount));
    PlayerToplevel* top = core->makeToplevelForDomain(nullptr);
    ASSERT_NE(top->apiClasses(), nullptr);
    EXPECT_EQ(top->apiClasses()->count(), core->apiPool()->classCount());
    ClassClosure* overflow = top->apiClass(ApiClass::StackOverflowError);
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(top->apiClass(ApiClass::StackOverflowError), overflow);  // cached
    EXPECT_EQ(text(overflow->instanceTraits()->name()), "StackOverflowError");
    EXPECT_EQ(top->apiClass(kApiClassCount - 1), nullptr);

    // Constructed without arguments: an Error with an empty message and id 0.
    ScriptValue argv[3] = {objectToValue(overflow)};
    ScriptValue error = overflow->construct(0, argv);
    ASSERT_TRUE(isObjectValue(error));
    ClassClosure* errorClass = top->builtinClass(builtinClassIndex(BuiltinClass::Error));
    EXPECT_TRUE(valueIsType(error, errorClass->instanceTraits()));
    EXPECT_EQ(text(valueToString(core, top->getPublicProperty(error, core->internLatin1Chars("message")))), "");
    EXPECT_EQ(valueToNumber(top->getPublicProperty(error, core->internLatin1Chars("errorID"))), 0);

    ClassClosure* timeout = top->apiClass(ApiClass::ScriptTimeoutError);
    ASSERT_NE(timeout, nullptr);
    argv[0] = objectToValue(timeout);
    argv[1] = stringToValue(core->internLatin1Chars("late"));
    argv[2] = intToValue(1502);
    error = timeout->construct(2, argv);
    EXPECT_EQ(text(valueToString(core, top->getPublicProperty(error, core->internLatin1Chars("message")))), "late");
    EXPECT_EQ(valueToNumber(top->getPublicProperty(error, core->internLatin1Chars("errorID"))), 1502);
  });
}

// The toplevel's cache of numbered classes counts nothing: what it names is held by the toplevel's class table, whose
// filled slots are counted and never change, so a cached class outlives the reaps that scan no stack (the one at the
// player's leave among them) while only the cache and the table name it.
TEST(PlayerVmCoreTest, ACachedApiClassIsHeldByTheTableThroughReaps) {
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  Rooted<PlayerToplevel*> top;
  uintptr_t cached = 0;  // a word no scan takes for a reference
  inPlayer(world.player(), [&] {
    top = core->makeToplevelForDomain(nullptr);
    ClassClosure* cls = top->apiClass(ApiClass::ScriptTimeoutError);
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->refCount() >= 1 || cls->isSticky()) << "the table's counted slot";
    EXPECT_EQ(top->apiClasses()->peek(uint32_t(apiClassBlockIndex(ApiClass::ScriptTimeoutError))), cls);
    cached = reinterpret_cast<uintptr_t>(cls) ^ 1;
  });
  inPlayer(world.player(), [&] {
    world.player().collector()->reap(false);
    world.player().collector()->collect();
    world.player().collector()->reap(false);
  });
  inPlayer(world.player(), [&] {
    ClassClosure* cls = top->apiClass(ApiClass::ScriptTimeoutError);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cls) ^ 1, cached);
    EXPECT_EQ(text(cls->instanceTraits()->name()), "ScriptTimeoutError");
  });
}

// ---- per-domain toplevels ----

using test::TestScriptMovie;

TEST(PlayerVmCoreTest, OneToplevelPerSecurityDomain) {
  PlayerWorld world;
  Player& player = world.player();
  PlayerVmCore* core = coreOf(player);
  inPlayer(player, [&] {
    GC* gc = player.collector();
    ScriptDomainRecord domainA(gc);
    ScriptDomainRecord domainB(gc);
    TestScriptMovie first(gc, &player, &domainA);
    TestScriptMovie second(gc, &player, &domainA);
    TestScriptMovie other(gc, &player, &domainB);
    Toplevel* a = core->toplevelForMovie(&first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(domainA.toplevel(), a);
    ASSERT_NE(first.scriptState().domainEnvironment(), nullptr);
    EXPECT_EQ(first.scriptState().domainEnvironment(), domainA.environment());
    EXPECT_EQ(first.scriptState().domainEnvironment()->toplevel(), a);
    // A second movie of the domain shares its toplevel and environment.
    EXPECT_EQ(core->toplevelForMovie(&second), a);
    EXPECT_EQ(second.scriptState().domainEnvironment(), domainA.environment());
    Toplevel* b = core->toplevelForMovie(&other);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Content domains lie over the API library's domain, which lies over the builtin one.
    DomainManager* contentDomain = domainB.environment()->domain();
    ASSERT_GE(contentDomain->chainLength(), 3u);
    EXPECT_EQ(contentDomain->chainAt(1), core->apiPool()->domain());
    EXPECT_EQ(contentDomain->chainAt(2), core->builtinDomain());
    // Every API class of a toplevel is that toplevel's own.
    auto* pa = static_cast<PlayerToplevel*>(a);
    auto* pb = static_cast<PlayerToplevel*>(b);
    EXPECT_NE(pa->apiClass(ApiClass::StackOverflowError), pb->apiClass(ApiClass::StackOverflowError));
  });
}

TEST(PlayerVmCoreTest, NoToplevelWithoutRootOrDomainRecord) {
  PlayerWorld world;
  Player& player = world.player();
  PlayerVmCore* core = coreOf(player);
  inPlayer(player, [&] {
    GC* gc = player.collector();
    ScriptDomainRecord domain(gc);
    TestScriptMovie noRecord(gc, &player, nullptr);
    TestScriptMovie noRoot(gc, &player, &domain);
    noRoot.hasRoot = false;
    TestScriptMovie elsewhere(gc, nullptr, &domain);
    EXPECT_EQ(core->toplevelForMovie(nullptr), nullptr);
    EXPECT_EQ(core->toplevelForMovie(&noRecord), nullptr);
    EXPECT_EQ(core->toplevelForMovie(&noRoot), nullptr);
    EXPECT_EQ(core->toplevelForMovie(&elsewhere), nullptr);
    EXPECT_EQ(domain.toplevel(), nullptr);
  });
}

// ---- the watchdog ----

TestPlayer* gWorkerRoot = nullptr;

Player* constructCoreWorker(void* storage, PlayerGlobals* globals, GC* gc, void* host) {
  return new (storage) TestPlayer(globals, gc, gWorkerRoot, static_cast<StepLog*>(host));
}

TEST(PlayerVmCoreTest, OnlyTheRootPlayersCoreHasAWatchdog) {
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  EXPECT_TRUE(core->hasWatchdog());
  gWorkerRoot = &world.player();
  Player* worker = PlayerHost::createPlayer(&world.globals, nullptr, &world.steps(),
                                            PlayerFactory{sizeof(TestPlayer), constructCoreWorker});
  gWorkerRoot = nullptr;
  ASSERT_NE(worker, nullptr);
  ASSERT_FALSE(worker->isRootPlayer());
  PlayerVmCore* workerCore = coreOf(*worker);
  ASSERT_NE(workerCore, nullptr);
  EXPECT_FALSE(workerCore->hasWatchdog());
  Player::destroy(worker);
}

// Records the watchdog thread's end, and that of its system thread.
struct EndProbe {
  std::atomic<bool> ended{false};
  test::ThreadExitProbe exit;
  static void run(void* context, int phase) {
    auto* self = static_cast<EndProbe*>(context);
    if (phase == 0) self->exit.arm();
    if (phase == 1) self->ended = true;
  }
};

TEST(PlayerVmCoreTest, TeardownWakesTheSleepingWatchdogAtOnce) {
  // With a period of an hour, a watchdog that has ended when teardown
  // returns was woken, not timed out. Teardown waits a minute here, not its
  // usual 2 s: a loaded machine can keep a woken thread off its core longer.
  EndProbe probe;
  PlayerVmCore::setWatchdogProbe(&EndProbe::run, &probe);
  PlayerVmCore::setWatchdogPeriod(3600u * 1000u);
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  PlayerVmCore::setWatchdogProbe(nullptr, nullptr);
  PlayerVmCore::setWatchdogPeriod(0);
  ASSERT_TRUE(core->hasWatchdog());
  core->setWatchdogStopWait(60000);
  world.destroyPlayer();
  EXPECT_TRUE(probe.ended);
  // Waited for to its very end: none of ours is still exiting at process end.
  EXPECT_TRUE(probe.exit.exited);
  EXPECT_FALSE(probe.exit.detachedAtExit);
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), world.baselineBytes());
  // The library records name no pool of the dead core.
  EXPECT_EQ(aotLoadedPoolCount(&qz_aot_apilib_record), 0u);
  EXPECT_EQ(aotLoadedPoolCount(VmCore::builtinBlock()->record), 0u);
}

// A watchdog that does not end within its stop wait is left behind: the
// teardown returns in bounded time and the thread, when it comes back,
// touches nothing that was freed (the address sanitizer watches).
struct StuckProbe {
  std::mutex lock;
  std::condition_variable changed;
  bool stuck = false;
  bool release = false;
  bool ended = false;
  static void run(void* context, int phase) {
    auto* p = static_cast<StuckProbe*>(context);
    std::unique_lock<std::mutex> guard(p->lock);
    if (phase == 1) {
      p->ended = true;
      p->changed.notify_all();
      return;
    }
    p->stuck = true;
    p->changed.notify_all();
    p->changed.wait(guard, [&] { return p->release; });
  }
};

TEST(PlayerVmCoreTest, AStuckWatchdogIsNotTornDownUnderItself) {
  StuckProbe probe;
  PlayerVmCore::setWatchdogProbe(&StuckProbe::run, &probe);
  {
    PlayerWorld world;
    PlayerVmCore* core = coreOf(world.player());
    PlayerVmCore::setWatchdogProbe(nullptr, nullptr);
    ASSERT_NE(core, nullptr);
    core->setWatchdogStopWait(20);
    {
      std::unique_lock<std::mutex> guard(probe.lock);
      probe.changed.wait(guard, [&] { return probe.stuck; });
    }
    // Teardown returns while the thread is still stuck (the test would hang otherwise).
    world.destroyPlayer();
    {
      std::lock_guard<std::mutex> guard(probe.lock);
      EXPECT_FALSE(probe.ended);
    }
    EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), world.baselineBytes());
  }
  std::unique_lock<std::mutex> guard(probe.lock);
  probe.release = true;
  probe.changed.notify_all();
  probe.changed.wait(guard, [&] { return probe.ended; });
}

// The timer on a virtual clock: the watchdog asks for the timeout only
// past the deadline, not while paused, and paused time does not count.
std::atomic<int32_t> gClock{0};
int32_t readClock(void*) { return gClock.load(); }

TEST(PlayerVmCoreTest, TheWatchdogRequestsTheTimeoutPastTheDeadlineOnly) {
  // The passes are the test's own: the root core's watchdog thread must not
  // run one of its own in between. Its first pass comes as soon as it starts,
  // which under load can fall anywhere in the test, so it is held before that
  // pass until the test's passes are done; the long period keeps it from a
  // second one. The thread starts with the core, which the world makes on
  // first use: the probe stays in place until the core is made.
  StuckProbe held;
  // A thread that took the probe reads it until it ends, which the world's
  // teardown does not wait for under load.
  struct Drain {
    StuckProbe& p;
    ~Drain() {
      std::unique_lock<std::mutex> guard(p.lock);
      p.changed.wait(guard, [&] { return !p.stuck || p.ended; });
    }
  } drain{held};
  PlayerVmCore::setWatchdogProbe(&StuckProbe::run, &held);
  PlayerVmCore::setWatchdogPeriod(3600u * 1000u);
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  PlayerVmCore::setWatchdogProbe(nullptr, nullptr);
  PlayerVmCore::setWatchdogPeriod(0);
  ASSERT_NE(core, nullptr);
  // Let go before the world's teardown stops the thread. The timer is
  // stopped by then: the thread's pass asks for nothing.
  struct LetGo {
    StuckProbe& p;
    ~LetGo() {
      {
        std::lock_guard<std::mutex> guard(p.lock);
        p.release = true;
      }
      p.changed.notify_all();
    }
  } letGo{held};
  {
    std::unique_lock<std::mutex> guard(held.lock);
    ASSERT_TRUE(held.changed.wait_for(guard, std::chrono::seconds(30), [&] { return held.stuck; }))
        << "the watchdog thread does not wait at its probe";
  }
  core->setTimerClock(&readClock, nullptr);
  gClock = 1000;
  core->startScriptTimer(15000);
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptNone);
  gClock = 10000;
  core->pauseScriptTimer();
  gClock = 30000;  // 20 s held: not counted
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptNone);
  core->resumeScriptTimer();
  gClock = 35000;  // 5 s + 5 s of script time since the start
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptNone);
  gClock = 36001;
  world.player().setSuspended(true);  // halted in the debugger
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptNone);
  world.player().setSuspended(false);
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptScriptTimeout);
  core->clearInterrupt();
  core->stopScriptTimer();
  gClock = 90000;
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptNone);
  core->setTimerClock(nullptr, nullptr);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The time a player spends halted in the debugger does not count against
// its script's limit.
TEST(PlayerVmCoreTest, HaltedTimeDoesNotCountAgainstTheScript) {
  PlayerWorld world;
  PlayerVmCore* core = coreOf(world.player());
  core->setTimerClock(&readClock, nullptr);
  gClock = 1000;
  core->startScriptTimer(15000);
  gClock = 10000;
  world.player().setSuspended(true);
  world.player().setSuspended(true);  // a second halt changes nothing
  gClock = 60000;
  world.player().setSuspended(false);
  gClock = 65000;  // 14 s of script time
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptNone);
  gClock = 66001;
  core->runWatchdogPass();
  EXPECT_EQ(core->interruptState(), VmCore::kInterruptScriptTimeout);
  core->clearInterrupt();
  core->stopScriptTimer();
  core->setTimerClock(nullptr, nullptr);
}

}  // namespace
}  // namespace qz
