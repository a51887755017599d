// Class 800 of the older layer (Key) over the key dispatch of a player's
// main stage, called through the class table as the player calls it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MainStagePlayerTest.h"
#include "display/events/LegacyKeyNatives.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

class LegacyKeyNativesTest : public test::MainStagePlayerTest {
 protected:
  void SetUp() override {
    MainStagePlayerTest::SetUp();
    openStage(std::make_unique<BufferStageView>(PresentBuffer{pixels, 2, 2, 2}));
  }
  legacy::LegacyValue key(uint32_t index) {
    legacy::LegacyNativeCall call;
    call.runtime = world.player().legacyRuntime();
    call.index = index;
    legacy::legacyNativeDispatcher(800)(&call);
    return call.result;
  }
  void press(events::KeyEventRecord k) {
    bool prevented = false;
    stage->input().keyDown(k, &prevented);
  }

  uint32_t pixels[4] = {};
};

TEST_F(LegacyKeyNativesTest, LastKeyCodesAndTheirAccessCheck) {
  // Keys reach the dispatch only once a movie plays.
  test::SwfBuilder swf;
  swf.tags.showFrame();
  const std::vector<uint8_t> image = swf.bytes();
  test::inPlayer(world.player(), [&] {
    ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), 2, 2));
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    struct Row {
      uint32_t code;
      bool isKeyType;
      int32_t charCode;
    };
    // Escape, tab and delete are mapped; enter stays; other special keys give 0.
    for (const Row& r : {Row{19, true, 27}, Row{18, true, 9}, Row{6, true, 127}, Row{13, true, 13},
                         Row{1, true, 0}, Row{'a', false, 'a'}}) {
      events::KeyEventRecord k;
      k.code = r.code;
      k.isKeyType = r.isKeyType;
      press(k);
      EXPECT_EQ(rt.toNumber(key(0)), r.charCode) << r.code;
      events::KeyEventRecord again = k;
      EXPECT_EQ(rt.toNumber(key(1)), again.keyCode()) << r.code;
    }
    EXPECT_EQ(key(2), legacy::kLegacyFalse);
    EXPECT_EQ(key(3), legacy::kLegacyFalse);
    EXPECT_EQ(key(4), legacy::kLegacyTrue);
    EXPECT_EQ(key(5), legacy::kLegacyUndefined);
    // A key typed into a field of another domain's content reads as none.
    SecurityContextRegistry& registry = world.player().securityRegistry();
    SecurityContext* mine = registry.contextForUrl("http://a.example.test/main.swf", 10, true);
    SecurityContext* theirs = registry.contextForUrl("http://b.example.test/main.swf", 10, true);
    events::KeyEventRecord k;
    k.code = 'q';
    k.securityContext = theirs;
    press(k);
    legacy::LegacyRuntime::ContextScope scope(rt, mine);
    EXPECT_EQ(rt.toNumber(key(0)), 0);
    EXPECT_EQ(rt.toNumber(key(1)), 0);
    EXPECT_EQ(key(4), legacy::kLegacyFalse);
    k.securityContext = mine;
    press(k);
    EXPECT_EQ(rt.toNumber(key(0)), 'q');
  });
}

}  // namespace
}  // namespace qz
