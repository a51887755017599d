// Clip actions of placed clips: the records of a PlaceObject block read by
// version (16-bit flags before SWF 6), which records an event queues, the
// key code of key-press records, corrupt sizes that abort the content, the
// event indices and handler names, and the one-time event mask.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyClipActions.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "support/player/FakeClipHost.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

// A clip-actions field: reserved word, all-events flags, records (flags,
// size, [key], actions), end flags; flags of `wide` bytes.
struct ActionBlock {
  int wide;
  std::vector<uint8_t> bytes;
  explicit ActionBlock(int32_t version) : wide(version < 6 ? 2 : 4) { bytes = {0, 0}; }
  void u(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  ActionBlock& all(uint32_t flags) {
    u(flags, wide);
    return *this;
  }
  ActionBlock& record(uint32_t flags, std::vector<uint8_t> actions, int key = -1, int64_t size = -1) {
    u(flags, wide);
    const uint32_t n = uint32_t(actions.size() + (key >= 0 ? 1 : 0));
    u(size >= 0 ? uint32_t(size) : n, 4);
    if (key >= 0) bytes.push_back(uint8_t(key));
    bytes.insert(bytes.end(), actions.begin(), actions.end());
    return *this;
  }
  ActionBlock& end() {
    u(0, wide);
    return *this;
  }
};

struct ClipWorld {
  explicit ClipWorld(int32_t version) : host(version) {
    test::inPlayer(world.player(), [&] {
      rt = world.player().legacyRuntime();
      rt->setClipHost(&host);
      context = world.player().securityRegistry().contextForUrl("http://a.example/a.swf", version, false);
      LegacyRuntime::ContextScope scope(*rt, context);
      clip = host.add("c", host.root());
      (void)rt->movieObject(clip);
      rt->actionQueued = [this](const LegacyRuntime::QueuedAction& a) { queued.push_back(a); };
    });
  }
  ~ClipWorld() {
    rt->actionQueued = nullptr;
    rt->setClipHost(nullptr);
  }
  test::PlayerWorld world;
  test::FakeClipHost host;
  LegacyRuntime* rt = nullptr;
  SecurityContext* context = nullptr;
  SwfContent* clip = nullptr;
  std::vector<LegacyRuntime::QueuedAction> queued;
};

TEST(LegacyClipActionsTest, EventsQueueTheActionsOfTheirRecords) {
  using namespace ClipEvent;
  for (int32_t version : {5, 6}) {
    ClipWorld w(version);
    // Key press (bit 17) needs the 32-bit flags of SWF 6.
    const bool keys = version >= 6;
    ActionBlock b(version);
    b.all(kLoad | kEnterFrame | (keys ? kKeyPress : 0) | kInitialize)
        .record(kLoad, {0x07, 0x00})
        .record(kEnterFrame | kLoad, {0x06, 0x06, 0x00});
    if (keys) b.record(kKeyPress, {0x81, 0x00}, 13);
    b.record(kInitialize, {0x00}).end();
    ClipActionList list(*w.rt, w.clip, version, nullptr);
    ASSERT_TRUE(list.attach(b.bytes.data(), int32_t(b.bytes.size()), 1000));
    EXPECT_EQ(list.allEvents(), kLoad | kEnterFrame | (keys ? kKeyPress : 0) | kInitialize);
    struct Row {
      uint32_t bit;
      uint8_t key;
      bool late;
      std::vector<int32_t> lengths;  // of the queued blocks, in order
      int queue;
    } rows[] = {
        {kLoad, 0, false, {2, 3}, LegacyRuntime::kMainQueue},
        {kEnterFrame, 0, true, {3}, LegacyRuntime::kLateQueue},
        {kKeyPress, 13, false, {2}, LegacyRuntime::kMainQueue},
        {kKeyPress, 14, false, {}, 0},
        {kInitialize, 0, false, {1}, LegacyRuntime::kInitQueue},
        {kMouseDown, 0, false, {}, 0},
    };
    for (const Row& r : rows) {
      if (r.bit == kKeyPress && !keys) continue;
      w.queued.clear();
      EXPECT_EQ(list.queueActions(r.bit, r.key, r.late), !r.lengths.empty()) << version << " " << r.bit;
      ASSERT_EQ(w.queued.size(), r.lengths.size()) << version << " " << r.bit;
      for (size_t i = 0; i < r.lengths.size(); ++i) {
        EXPECT_EQ(w.queued[i].length, r.lengths[i]);
        EXPECT_EQ(w.queued[i].queue, r.queue);
        EXPECT_EQ(w.queued[i].timeline, w.clip);
        EXPECT_EQ(w.queued[i].context, w.context);
      }
    }
    // The first record's actions start after the reserved word, the two
    // flags fields and the size.
    w.queued.clear();
    list.queueActions(kLoad);
    ASSERT_FALSE(w.queued.empty());
    EXPECT_EQ(w.queued[0].offset, 1000 + 2 + 2 * (version < 6 ? 2 : 4) + 4);
    EXPECT_TRUE(list.isLoadOrUnloadAction(b.bytes.data() + 2 + 2 * b.wide + 4, -1));
    EXPECT_FALSE(list.isLoadOrUnloadAction(b.bytes.data() + 3, -1));
    EXPECT_TRUE(list.isLoadOrUnloadAction(nullptr, 2));
    EXPECT_FALSE(list.isLoadOrUnloadAction(nullptr, 1));
  }
}

// A record whose size runs past its block aborts the content; what was
// queued before stays.
TEST(LegacyClipActionsTest, ARecordPastItsBlockAbortsTheContent) {
  using namespace ClipEvent;
  ClipWorld w(6);
  ActionBlock b(6);
  b.all(kLoad).record(kLoad, {0x07, 0x00}).record(kLoad, {0x00}, -1, 500).end();
  ClipActionList* list = w.rt->clipActionsOf(w.clip, true, 6);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->attach(b.bytes.data(), int32_t(b.bytes.size()), 0));
  EXPECT_TRUE(w.rt->deliverClipEvent(w.clip, kLoad));
  EXPECT_EQ(w.queued.size(), 1u);
  EXPECT_TRUE(w.world.player().isContentAborted());
  // Every clip with clip actions hears a broadcast; one that went does not.
  EXPECT_TRUE(w.rt->broadcastClipEvent(kLoad));
  w.host.remove(w.clip);
  EXPECT_FALSE(w.rt->broadcastClipEvent(kLoad));
  EXPECT_EQ(w.rt->clipActionsOf(w.clip), nullptr);
}

// In the restricted input mode pointer and key events reach only the clips
// of application content whose object exists; other events reach every
// clip. Out of the mode every clip hears them all.
TEST(LegacyClipActionsTest, TheRestrictedInputModeKeepsInputEventsFromOtherContent) {
  using namespace ClipEvent;
  ClipWorld w(6);
  ActionBlock b(6);
  b.all(kMouseDown | kEnterFrame).record(kMouseDown, {0x07, 0x00}).record(kEnterFrame, {0x06, 0x00}).end();
  SecurityContext* application = nullptr;
  SwfContent *app = nullptr, *bare = nullptr;
  test::inPlayer(w.world.player(), [&] {
    application = w.world.player().securityRegistry().contextForUrl("app:/sums.swf", 6, false);
    // A level of the application's own content.
    SwfContent* level = w.host.addLevel(1);
    w.host.of(level)->context = application;
    app = w.host.add("app", level);
    (void)w.rt->movieObject(app);
    bare = w.host.add("bare", w.host.root());  // of the remote content, as w.clip
  });
  ASSERT_TRUE(application->isApplicationContent());
  for (SwfContent* c : {w.clip, app, bare}) {
    ClipActionList* list = w.rt->clipActionsOf(c, true, 6);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->attach(b.bytes.data(), int32_t(b.bytes.size()), 0));
  }
  auto heard = [&](uint32_t bit) {
    w.queued.clear();
    w.rt->broadcastClipEvent(bit);
    return w.queued.size();
  };
  EXPECT_EQ(heard(kMouseDown), 3u);
  w.rt->restrictedInputMode = true;
  ASSERT_EQ(heard(kMouseDown), 1u) << "only the application's clip";
  EXPECT_EQ(w.queued[0].timeline, app);
  EXPECT_EQ(heard(kEnterFrame), 3u);
  w.rt->restrictedInputMode = false;
  EXPECT_EQ(heard(kMouseDown), 3u);
}

TEST(LegacyClipActionsTest, IndicesHandlerNamesAndTheOneTimeMask) {
  EXPECT_EQ(clipEventIndex(0x20000), 17);
  EXPECT_EQ(clipEventIndex(1), 0);
  EXPECT_EQ(clipEventIndex(1u << 21), 21);
  EXPECT_EQ(clipEventIndex(3), -1);
  EXPECT_EQ(clipEventIndex(1u << 22), -1);
  EXPECT_EQ(clipEventIndex(0), -1);
  EXPECT_EQ(clipEventIndexOfHandlerName("onConstruct"), 18);
  EXPECT_EQ(clipEventIndexOfHandlerName("onLoad"), 0);
  EXPECT_EQ(clipEventIndexOfHandlerName("onDragOut"), 16);
  EXPECT_EQ(clipEventIndexOfHandlerName("onChanged"), -1);
  EXPECT_EQ(clipEventIndexOfHandlerName("onLoadInit"), -1);
  EXPECT_EQ(clipEventIndexOfHandlerName(""), -1);
  EXPECT_STREQ(clipEventHandlerName(25), "onLoadInit");
  EXPECT_STREQ(clipEventHandlerName(17), "");
  EXPECT_EQ(clipEventHandlerName(26), nullptr);
  using namespace ClipEvent;
  uint32_t mask = 0;
  for (uint32_t once : {kLoad, kEnterFrame, kUnload, kData, kInitialize, kConstruct}) {
    EXPECT_FALSE(ClipEventMask::seen(mask, once));
    ClipEventMask::add(&mask, once);
    EXPECT_TRUE(ClipEventMask::seen(mask, once));
  }
  for (uint32_t input : {kMouseMove, kKeyUp, kPress, kKeyPress, 1u << 19, 1u << 21}) {
    ClipEventMask::add(&mask, input);
    EXPECT_FALSE(ClipEventMask::seen(mask, input)) << input;
  }
  EXPECT_TRUE(ClipEventMask::seen(0, 3));
  EXPECT_TRUE(ClipEventMask::seen(0, 1u << 25));
}

}  // namespace
}  // namespace qz::legacy
