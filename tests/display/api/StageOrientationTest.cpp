// The view's turns reach the stage as its orientation events: the
// cancelable "orientationChanging", whose prevented default stops the turn,
// and "orientationChange" after it, with the stage's orientation names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "render/driver/DisplayContext.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using test::StageWorld;

// Frame bounds are in twips, 20 to a pixel, so 120 * 20 is 2400 for a 120 pixel width. Nothing is
// placed on the single frame because the test uses only the stage itself.
test::SwfBuilder emptyContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  return swf;
}

TEST(StageOrientationTest, TurnsArriveAsTheStagesOrientationEvents) {
  StageWorld w(emptyContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    test::ApiCalls api;
    api.core = w.core();
    api.top = w.top();
    ScriptValue stage = w.object(w.stage->stageNode());
    std::vector<std::string> seen;
    bool prevent = false;
    // Each event becomes one line such as "orientationChanging default>rotatedLeft cancelable".
    // The line is stored before preventDefault is called, so a prevented event is logged like the
    // others.
    ScriptValue listener = api.listener([&](ScriptValue e) {
      seen.push_back(api.text(api.get(e, "type")) + " " + api.text(api.get(e, "beforeOrientation")) + ">" +
                     api.text(api.get(e, "afterOrientation")) +
                     (valueToBoolean(api.get(e, "cancelable")) ? " cancelable" : ""));
      if (prevent) api.call(e, "preventDefault");
    });
    for (const char* type : {"orientationChanging", "orientationChange"})
      api.call(stage, "addEventListener", {api.s(type), listener});
    DisplayContext& context = w.stage->displayContext();
    // The numbers are orientation codes, before and after. The expected lines below show their
    // names: 0 is unknown, 1 default, 2 upsideDown, 3 rotatedRight and 4 rotatedLeft. The result
    // is true only when a listener prevented the event.
    EXPECT_FALSE(context.dispatchOrientationChanging(1, 4));
    EXPECT_FALSE(context.dispatchOrientationChange(1, 4));
    prevent = true;
    // The flag stays set for the dispatch after this one too. The listener therefore calls
    // preventDefault on an event that is not cancelable, and that call must leave the result
    // false.
    EXPECT_TRUE(context.dispatchOrientationChanging(4, 2));
    // The turn that happened cannot be prevented.
    EXPECT_FALSE(context.dispatchOrientationChange(3, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"orientationChanging default>rotatedLeft cancelable",
                                              "orientationChange default>rotatedLeft",
                                              "orientationChanging rotatedLeft>upsideDown cancelable",
                                              "orientationChange rotatedRight>unknown"}));
  });
}

}  // namespace
}  // namespace qz
