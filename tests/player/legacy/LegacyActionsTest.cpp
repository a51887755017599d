// Which action entries the player's queues take: an action block of any
// timeline with a context, a handler call of SWF 6 and later timelines
// only, nothing without a context; and the frame's flush drops them all.

#include <gtest/gtest.h>

#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "support/player/FakeClipHost.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

TEST(LegacyActionsTest, TheQueuesTakeEntriesWithAContext) {
  test::PlayerWorld world;
  test::inPlayer(world.player(), [&] {
    LegacyRuntime& rt = *world.player().legacyRuntime();
    SecurityContext* context = world.player().securityRegistry().contextForUrl("http://a.example/a.swf", 6, false);
    std::vector<LegacyRuntime::QueuedAction> seen;
    rt.actionQueued = [&](const LegacyRuntime::QueuedAction& a) { seen.push_back(a); };
    struct Row {
      int32_t version;
      int32_t eventIndex;
      bool withContext;
      bool queued;
    } rows[] = {
        {5, -1, true, true},  {5, 2, true, false}, {6, 2, true, true},
        {7, 0, true, true},   {6, -1, false, false},
    };
    for (const Row& r : rows) {
      test::FakeClipHost host(r.version);
      rt.setClipHost(&host);
      SwfContent* clip = host.add("c", host.root());
      seen.clear();
      const size_t before = rt.queuedActions();
      {
        LegacyRuntime::ContextScope scope(rt, r.withContext ? context : nullptr);
        EXPECT_EQ(rt.queueTimelineAction(LegacyRuntime::kMainQueue, clip, 100, 7, r.eventIndex), r.queued)
            << r.version << " " << r.eventIndex;
      }
      EXPECT_EQ(rt.queuedActions(), before + (r.queued ? 1 : 0));
      if (r.queued) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].timeline, clip);
        EXPECT_EQ(seen[0].context, context);  // the timeline's object's
        EXPECT_EQ(seen[0].offset, 100);
        EXPECT_EQ(seen[0].length, 7);
        EXPECT_EQ(seen[0].eventIndex, r.eventIndex);
      }
      rt.setClipHost(nullptr);
    }
    // Without a timeline a context is needed; an unknown queue takes nothing.
    EXPECT_FALSE(rt.queueTimelineAction(LegacyRuntime::kInitQueue, nullptr, 0, 1));
    EXPECT_TRUE(rt.queueTimelineAction(LegacyRuntime::kInitQueue, nullptr, 0, 1, -1, context));
    EXPECT_FALSE(rt.queueTimelineAction(5, nullptr, 0, 1, -1, context));
    // The end of a frame drops them: nothing runs them.
    EXPECT_GT(rt.queuedActions(), 0u);
    world.player().processFrame();
    EXPECT_EQ(rt.queuedActions(), 0u);
  });
}

}  // namespace
}  // namespace qz::legacy

namespace qz::legacy {
namespace {

int gConstructed = 0;
LegacyValue gConstructedThis = kLegacyUndefined;
void recordConstruct(LegacyNativeCall* call) {
  ++gConstructed;
  gConstructedThis = call->thisValue;
  EXPECT_TRUE(call->construct);
}

// registerClass builds a placed clip's object through its class: the
// object is an instance of the class and the class runs as its
// constructor; a clip whose export name has no class is a MovieClip and
// runs none.
TEST(LegacyClipObjectTest, ARegisteredClassBuildsThePlacedClipsObject) {
  for (int32_t version : {6, 7}) {
    test::FakeClipHost host(version);
    LegacyRuntime rt;
    rt.setRootVersion(version);
    rt.setClipHost(&host);
    LegacyObject* cls = rt.newObject();
    cls->setNativeFunction(&recordConstruct);
    LegacyObject* proto = rt.newObject();
    proto->setMemberByCString("kind", rt.string("star"));
    cls->setMemberByCString("prototype", rt.fromObject(proto));
    rt.global()->setMemberByCString("Star", rt.fromObject(cls));
    ASSERT_TRUE(rt.registerClass("Star", cls));
    SwfContent* star = host.add("s", host.root());
    SwfContent* plain = host.add("p", host.root());
    gConstructed = 0;
    EXPECT_TRUE(rt.constructClipObject(star, 6, "Star"));
    EXPECT_EQ(gConstructed, 1);
    LegacyObject* o = rt.movieObject(star);
    EXPECT_EQ(rt.objectOfValue(gConstructedThis), o);  // the clip's own object
    EXPECT_EQ(o->prototypeLink(), proto);
    LegacyValue v = kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(o, "kind", &v));
    EXPECT_EQ(rt.toText(v), "star");
    // Unregistered, or no export name: a MovieClip, no constructor.
    EXPECT_FALSE(rt.constructClipObject(plain, 6, "Moon"));
    EXPECT_FALSE(rt.constructClipObject(plain, 6, nullptr));
    EXPECT_EQ(gConstructed, 1);
    LegacySlot* movieClip = rt.global()->findMemberByCString("MovieClip");
    ASSERT_NE(movieClip, nullptr);
    LegacySlot* mcProto = legacyObjectOf(movieClip->value)->findMemberByCString("prototype");
    EXPECT_EQ(rt.movieObject(plain)->prototypeLink(), legacyObjectOf(mcProto->value));
    // A registration removed builds no more through it.
    ASSERT_TRUE(rt.registerClass("Star", nullptr));
    SwfContent* later = host.add("l", host.root());
    EXPECT_FALSE(rt.constructClipObject(later, 6, "Star"));
    EXPECT_EQ(gConstructed, 1);
    rt.setClipHost(nullptr);
  }
}

}  // namespace
}  // namespace qz::legacy
