#include "host/ios/StandaloneViewController.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qz::host {
namespace {

// A screen, stage and run loop that write down what the controller does.
class RecordingControllerHost final : public StandaloneControllerHost {
 public:
  double systemVersion() const override { return version; }
  int32_t apiVersion() const override { return api; }
  bool hasDisplayContext() const override { return player; }
  bool padDevice() const override { return pad; }
  std::string machine() const override { return machineName; }
  bool hasInfoKey(const std::string& key) const override { return key == "UIStatusBarHidden" && barHiddenKey; }
  int32_t deviceOrientation() const override { return device; }
  int32_t statusBarOrientation() const override { return barOrientation; }
  double statusBarAnimationSeconds() const override { return 0.25; }
  bool statusBarHidden() const override { return hidden; }
  void setStatusBarHidden(bool on) override { hidden = on; }
  void updateOrientation(int32_t o) override { said("stage view " + std::to_string(o)); }
  bool dispatchOrientationChanging(int32_t before, int32_t after) override {
    said("changing " + std::to_string(before) + ">" + std::to_string(after));
    return preventTurns;
  }
  void dispatchOrientationChange(int32_t before, int32_t after) override {
    said("change " + std::to_string(before) + ">" + std::to_string(after));
  }
  void fullScreenChanged(bool on) override { said(on ? "full screen" : "not full screen"); }
  void layout(bool renderNow) override { said(renderNow ? "layout now" : "layout"); }
  void invalidateStage() override { said("invalidate"); }
  void unhideView() override { said("unhide"); }
  bool pressBegan(const KeyPress& p) override {
    said("down " + p.characters);
    return p.characters == "p";  // the content prevents "p"
  }
  void pressEnded(const KeyPress& p) override { said("up " + p.characters); }
  void post(const char* notification) override { said(notification); }
  void runOnNextTurn(std::function<void()> fn) override { queue.push_back(std::move(fn)); }
  int32_t orientationAtLaunchEnd() override { return launchOrientation; }
  void stageLoaded() override { said("stage loaded"); }

  /// Runs the run loop's turns until nothing is scheduled.
  void settle() {
    while (!queue.empty()) {
      std::function<void()> fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
  void said(const std::string& what) { log.push_back(what); }
  std::vector<std::string> take() { return std::exchange(log, {}); }

  double version = 12.0;
  int32_t api = 82;
  bool player = true;
  bool pad = false;
  std::string machineName = "iPhone9,1";
  bool barHiddenKey = false;
  int32_t device = 1;
  int32_t barOrientation = 1;
  bool hidden = false;
  bool preventTurns = false;
  int32_t launchOrientation = 1;
  std::deque<std::function<void()>> queue;
  std::vector<std::string> log;
};

using ControllerLines = std::vector<std::string>;

// A controller whose stage has shown (launch orientation 1, bounds 320 x 480).
void showControllerStage(StandaloneViewController& c, RecordingControllerHost& h) {
  c.setViewBounds({0, 0, 320, 480});
  c.viewDidLoad();
  c.stageViewDidLoad();
  h.settle();
  ASSERT_TRUE(c.isStageLoaded());
  h.take();
}

class StandaloneViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { StandaloneViewController::resetSharedState(); }
};

// The stage's first content leads to a layout at once and, one run-loop
// turn later, to the stage shown with the orientation content asked for
// meanwhile applied as a turn.
TEST_F(StandaloneViewControllerTest, TheStageShowsOneTurnAfterItsContentLoadedAndTakesThePendingOrientation) {
  RecordingControllerHost h;
  StandaloneViewController c(h);
  c.setViewBounds({0, 0, 320, 480});
  c.viewDidLoad();
  EXPECT_EQ(c.orientation(), 1);
  c.setOrientation(3);  // before the stage shows: only recorded
  EXPECT_EQ(c.pendingOrientation(), 3);
  EXPECT_FALSE(c.isReorienting());
  c.stageViewDidLoad();
  EXPECT_TRUE(c.isStageLoadCodeReady());
  EXPECT_FALSE(c.isStageLoaded());
  EXPECT_EQ(h.take(), (ControllerLines{"layout now"}));
  ASSERT_EQ(h.queue.size(), 1u);
  h.settle();
  EXPECT_TRUE(c.isStageLoaded());
  EXPECT_TRUE(c.listeningForRotation());
  EXPECT_EQ(c.orientation(), 3);
  EXPECT_EQ(h.take(), (ControllerLines{"CTViewWillRotateNotification", "unhide", "stage loaded", "layout", "invalidate",
                             "stage view 3", "change 1>3", "CTViewDidRotateNotification"}));
  // The turn swapped the container's sides.
  EXPECT_EQ(c.viewBounds().width, 480);
  EXPECT_EQ(c.viewBounds().height, 320);
}

// setOrientation only records while a turn runs, for 0 and for the current
// orientation; a new one turns once, the rotation step's time following the
// angle (twice the status bar's for 180 degrees).
TEST_F(StandaloneViewControllerTest, ContentAskedTurnsRunOnceAndOnlyForANewOrientation) {
  RecordingControllerHost h;
  StandaloneViewController c(h);
  showControllerStage(c, h);
  for (int32_t o : {0, 1}) {
    c.setOrientation(o);
    EXPECT_FALSE(c.isReorienting()) << o;
    EXPECT_TRUE(h.take().empty()) << o;
    EXPECT_EQ(c.pendingOrientation(), o);
  }
  c.setOrientation(2);
  EXPECT_TRUE(c.isReorienting());
  EXPECT_TRUE(c.userInitiatedRotation());
  c.setOrientation(4);  // during the turn: recorded only
  EXPECT_EQ(c.pendingOrientation(), 4);
  EXPECT_EQ(c.orientation(), 1);
  h.settle();
  EXPECT_EQ(c.orientation(), 2);
  EXPECT_FALSE(c.isReorienting());
  EXPECT_EQ(h.take(), (ControllerLines{"CTViewWillRotateNotification", "layout", "invalidate", "stage view 2", "change 1>2",
                             "CTViewDidRotateNotification"}));
  // Upside down keeps the container's size.
  EXPECT_EQ(c.viewBounds().width, 320);
  EXPECT_EQ(c.viewBounds().height, 480);
  // A stage that was not full screen has its status bar hidden when the
  // turn ends, until the system's own turn shows it again.
  EXPECT_TRUE(h.hidden);
}

// A full-screen toggle that arrives during a system turn is applied once
// the turn ends, as a toggle of the state then; outside a turn it is
// applied at once and the display context hears of it.
TEST_F(StandaloneViewControllerTest, AFullScreenToggleDuringATurnIsReplayedAfterIt) {
  RecordingControllerHost h;
  StandaloneViewController c(h);
  showControllerStage(c, h);
  c.setAutoOrients(true);
  c.setFullScreen(true);
  EXPECT_TRUE(c.isFullScreen());
  EXPECT_EQ(h.take(), (ControllerLines{"full screen"}));
  c.setFullScreen(true);  // no change
  EXPECT_TRUE(h.take().empty());

  h.device = 3;
  c.willRotateToInterfaceOrientation(3, 0.25);
  ASSERT_TRUE(c.isReorienting());
  c.setFullScreen(false);
  c.setFullScreen(false);
  EXPECT_TRUE(c.isFullScreen()) << "not during the turn";
  EXPECT_TRUE(c.fullScreenChangePending());
  c.didRotateFromInterfaceOrientation(1);
  EXPECT_EQ(c.orientation(), 3);
  EXPECT_FALSE(c.fullScreenChangePending());
  EXPECT_FALSE(c.isFullScreen()) << "one toggle after the turn";
  EXPECT_EQ(h.take(), (ControllerLines{"changing 1>3", "layout", "invalidate", "stage view 3", "change 1>3",
                             "CTViewDidRotateNotification", "not full screen"}));
}

// Which content hears the orientation-changing event, and whether it can
// stop the turn: up to API 23 from the proposal (and a prevented event
// keeps the stage as it is), from 25 when the turn starts (too late to
// stop it), and at 24 never; the change event follows every turn.
TEST_F(StandaloneViewControllerTest, TheOrientationChangingEventFollowsTheContentsApiVersion) {
  struct Row {
    int32_t api;
    bool prevent;
    bool accepted;
    ControllerLines proposal;
    ControllerLines turn;
  };
  const Row rows[] = {
      {23, false, true, {"changing 1>3", "stage view 3"}, {}},
      {23, true, false, {"changing 1>3"}, {}},
      {24, true, true, {"stage view 3"}, {}},
      {25, true, true, {"stage view 3"}, {"changing 1>3"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.api);
    RecordingControllerHost h;
    h.api = r.api;
    h.preventTurns = r.prevent;
    StandaloneViewController c(h);
    showControllerStage(c, h);
    c.setAutoOrients(true);
    EXPECT_EQ(c.shouldAutorotateToInterfaceOrientation(3), r.accepted);
    EXPECT_EQ(h.take(), r.proposal);
    if (!r.accepted) continue;
    c.willRotateToInterfaceOrientation(3, 0.25);
    EXPECT_EQ(h.take(), r.turn);
    c.didRotateFromInterfaceOrientation(1);
    EXPECT_EQ(c.orientation(), 3);
    EXPECT_EQ(h.take(), (ControllerLines{"layout", "invalidate", "stage view 3", "change 1>3", "CTViewDidRotateNotification"}));
  }
}

// The offered orientations: a landscape-only application without
// auto-orients offers its current orientation's bit (landscape right
// before one is known), with auto-orients both landscapes; once the stage
// shows without auto-orients only the current orientation is taken.
TEST_F(StandaloneViewControllerTest, SupportedOrientationsFollowTheAspectRatioAndAutoOrients) {
  RecordingControllerHost h;
  h.launchOrientation = 0;
  StandaloneViewController c(h);
  c.setAspectRatio(2);
  EXPECT_EQ(c.supportedInterfaceOrientations(), 8);
  h.launchOrientation = 4;
  c.viewDidLoad();
  EXPECT_EQ(c.supportedInterfaceOrientations(), 16);
  c.setAutoOrients(true);
  EXPECT_EQ(c.supportedInterfaceOrientations(), 24);
  c.setAutoOrients(false);
  EXPECT_TRUE(c.shouldAutorotate()) << "before the stage shows";
  h.barOrientation = 4;
  c.stageViewDidLoad();
  h.settle();
  h.take();
  EXPECT_FALSE(c.shouldAutorotate());
  EXPECT_FALSE(c.shouldAutorotateToInterfaceOrientation(3));
  EXPECT_TRUE(c.shouldAutorotateToInterfaceOrientation(4));
}

// Every view asks the chain: the stage view's questions reach the root
// controller; a responder outside any controller's chain answers 0, false
// and aspect ratio 3, and its setters go nowhere.
TEST_F(StandaloneViewControllerTest, ResponderChainsEndAtTheRootController) {
  RecordingControllerHost h;
  StandaloneViewController c(h);
  Responder container, stageView, loose;
  container.setNextResponder(&c);
  stageView.setNextResponder(&container);
  c.setAspectRatio(1);
  stageView.setAutoOrients(true);
  stageView.setFullScreen(true);
  EXPECT_TRUE(c.autoOrients());
  EXPECT_TRUE(stageView.isFullScreen());
  EXPECT_TRUE(h.hidden);
  EXPECT_EQ(stageView.aspectRatio(), 1);
  EXPECT_EQ(stageView.orientation(), 0);
  c.viewDidLoad();
  EXPECT_EQ(stageView.orientation(), 1);
  stageView.setOrientation(2);
  EXPECT_EQ(stageView.pendingOrientation(), 2);

  loose.setFullScreen(true);
  loose.setOrientation(3);
  EXPECT_FALSE(loose.isFullScreen());
  EXPECT_EQ(loose.orientation(), 0);
  EXPECT_EQ(loose.pendingOrientation(), 0);
  EXPECT_FALSE(loose.autoOrients());
  EXPECT_FALSE(loose.isReorienting());
  EXPECT_EQ(loose.aspectRatio(), 3);
}

// Key presses go to the stage view; those whose default the content did
// not prevent go on up the chain. Ends and cancels reach the stage view.
TEST_F(StandaloneViewControllerTest, KeyPressesReachTheStageViewAndUnpreventedOnesGoOn) {
  RecordingControllerHost h;
  StandaloneViewController c(h);
  std::vector<KeyPress> presses{{4, "a", {}}, {19, "p", {}}, {5, "b", {}}};
  std::vector<KeyPress> onward = c.pressesBegan(presses);
  ASSERT_EQ(onward.size(), 2u);
  EXPECT_EQ(onward[0].characters, "a");
  EXPECT_EQ(onward[1].characters, "b");
  c.pressesEnded({presses[0]});
  c.pressesCancelled({presses[2]});
  EXPECT_EQ(h.take(), (ControllerLines{"down a", "down p", "down b", "up a", "up b"}));
}

// On the listed notch devices the first landscape-to-portrait turn without
// a remembered portrait state follows the bundle's keys: "UIStatusBarHidden"
// present means the portrait status bar is not restored to full screen.
TEST_F(StandaloneViewControllerTest, NotchDevicesRestoreThePortraitStatusBarByTheBundlesKeys) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key);
    StandaloneViewController::resetSharedState();
    RecordingControllerHost h;
    h.machineName = "iPhone11,2";
    h.barHiddenKey = key;
    h.device = 3;
    StandaloneViewController c(h);
    showControllerStage(c, h);
    c.setAutoOrients(true);
    c.deviceDidRotate();  // the device is in landscape
    h.hidden = true;      // full screen in landscape
    c.willRotateToInterfaceOrientation(1, 0.25);
    h.hidden = false;     // the system showed the bar for portrait
    c.willAnimateRotationToInterfaceOrientation(1, 0.25);
    EXPECT_EQ(h.hidden, !key) << "full screen restored only without the key";
  }
}

// A controller that goes away before its scheduled steps run leaves them
// doing nothing.
TEST_F(StandaloneViewControllerTest, StepsScheduledByAControllerThatWentAwayDoNothing) {
  RecordingControllerHost h;
  {
    StandaloneViewController c(h);
    c.viewDidLoad();
    c.stageViewDidLoad();
  }
  h.take();
  h.settle();
  EXPECT_TRUE(h.take().empty());
}

}  // namespace
}  // namespace qz::host
