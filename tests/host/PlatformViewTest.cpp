#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ios/PlatformView.h"

namespace qz::host {
namespace {

struct FakeStageView : StageView {
  bool fullScreen = false;
  int32_t interfaceOrientation = 1, pending = 1, aspect = 0;
  bool autoOrient = false;
  double width = 160.5, height = 240.9;
  std::vector<int32_t> orientationsSent;
  std::vector<bool> fullScreenSent;
  DisplayTarget* target = nullptr;
  int displays = 0, editingEnded = 0;
  bool isFullScreen() const override { return fullScreen; }
  void setFullScreen(bool on) override { fullScreenSent.push_back(on), fullScreen = on; }
  int32_t orientation() const override { return interfaceOrientation; }
  int32_t pendingOrientation() const override { return pending; }
  void setOrientation(int32_t o) override { orientationsSent.push_back(o); }
  void setAspectRatio(int32_t a) override { aspect = a; }
  bool autoOrients() const override { return autoOrient; }
  void setAutoOrients(bool v) override { autoOrient = v; }
  double contentWidth() const override { return width; }
  double contentHeight() const override { return height; }
  void setNeedsDisplay() override { ++displays; }
  void setDisplayTarget(DisplayTarget* t) override { target = t; }
  void endEditing() override { ++editingEnded; }
};

struct Target : DisplayTarget {
  bool ok = true;
  bool initialise() override { return ok; }
};

class PlatformViewTest : public ::testing::Test {
 protected:
  std::unique_ptr<IosPlatformView> make(IosPlatformView::Descriptor d = {}) {
    return std::make_unique<IosPlatformView>(&owner, &stage, nullptr, d);
  }
  ViewOwner owner;
  FakeStageView stage;
};

TEST_F(PlatformViewTest, OrientationNamesBothWays) {
  auto v = make();
  struct Row {
    int32_t interface;
    const char* name;
  };
  for (Row r : {Row{0, "unknown"}, Row{1, "default"}, Row{2, "upsideDown"}, Row{3, "rotatedRight"},
                Row{4, "rotatedLeft"}, Row{5, "default"}, Row{6, "default"}}) {
    stage.interfaceOrientation = r.interface;
    EXPECT_EQ(v->orientation(), r.name) << r.interface;
  }
  // A device's left and right are the interface's other way round.
  for (Row r : {Row{3, "rotatedLeft"}, Row{4, "rotatedRight"}, Row{5, "default"}, Row{0, "unknown"}}) {
    owner.deviceOrientation = [r] { return r.interface; };
    EXPECT_EQ(v->deviceOrientation(), r.name) << r.interface;
  }
  stage.orientationsSent.clear();
  for (const char* name : {"default", "upsideDown", "rotatedRight", "rotatedLeft", "sideways", ""}) v->setOrientation(name);
  EXPECT_EQ(stage.orientationsSent, (std::vector<int32_t>{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(v->supportedOrientations(),
            (std::vector<std::string>{"default", "rotatedLeft", "rotatedRight", "upsideDown"}));
}

TEST_F(PlatformViewTest, AspectRatiosTurnOlderContentAtOnceAndNewerOnlyAcross) {
  struct Row {
    const char* name;
    int32_t api, pending;
    int32_t aspect;
    std::vector<int32_t> sent;
  };
  const Row rows[] = {
      {"landscape", 20, 3, 2, {3}},  {"landscape", 21, 3, 2, {}},  {"landscape", 21, 4, 2, {}},
      {"landscape", 21, 2, 2, {3}},  {"portrait", 20, 1, 1, {1}},  {"portrait", 21, 1, 1, {}},
      {"portrait", 82, 4, 1, {1}},   {"any", 20, 3, 3, {}},        {"Portrait", 20, 3, 3, {}},
  };
  auto v = make();
  for (const Row& r : rows) {
    owner.apiVersion = r.api;
    stage.pending = r.pending;
    stage.orientationsSent.clear();
    v->setAspectRatio(r.name);
    EXPECT_EQ(stage.aspect, r.aspect) << r.name << " " << r.api << " " << r.pending;
    EXPECT_EQ(stage.orientationsSent, r.sent) << r.name << " " << r.api << " " << r.pending;
  }
}

TEST_F(PlatformViewTest, ConstructionTakesTheDescriptorsRatioAndAutoOrientation) {
  owner.apiVersion = 20;
  auto v = make({false, true, true});
  EXPECT_EQ(stage.aspect, 2);
  EXPECT_EQ(stage.orientationsSent, std::vector<int32_t>{3});
  EXPECT_TRUE(v->autoOrients());
  make({true, true, false});
  EXPECT_EQ(stage.aspect, 1) << "portrait first";
  EXPECT_FALSE(stage.autoOrient);
  make({});
  EXPECT_EQ(stage.aspect, 3);
}

TEST_F(PlatformViewTest, ViewSizeInFullScreenIsTheSourceRectangles) {
  owner.screenScale = 2.0;
  auto v = make();
  SRECT r;
  v->viewSize(&r);
  EXPECT_EQ(r, (SRECT{0, 321, 0, 481})) << "truncated after scaling";
  owner.fullScreenSourceRect = SRECT{10, 650, 20, 500};
  v->viewSize(&r);
  EXPECT_EQ(r, (SRECT{0, 321, 0, 481})) << "not in full screen";
  v->setFullScreen(true, false);
  v->visibleViewSize(&r);
  EXPECT_EQ(r, (SRECT{0, 640, 0, 480}));
  EXPECT_FALSE(v->isFullScreenInteractive());
  owner.fullScreenSourceRect = SRECT{0x7FFFFFF, 0, 0, 0};
  v->viewSize(&r);
  EXPECT_EQ(r, (SRECT{0, 321, 0, 481})) << "no source rectangle";
}

TEST_F(PlatformViewTest, FullScreenIsSentOnlyWhenItChanges) {
  auto v = make();
  EXPECT_FALSE(v->isFullScreenInteractive()) << "interactive, but not in full screen";
  v->setFullScreen(false, true);
  EXPECT_TRUE(stage.fullScreenSent.empty());
  v->setFullScreen(true, true);
  v->setFullScreen(true, true);
  EXPECT_EQ(stage.fullScreenSent, std::vector<bool>{true});
  EXPECT_TRUE(v->isFullScreenInteractive());
}

TEST_F(PlatformViewTest, FirstPresentOncePerViewAndPasswordsMasked) {
  auto v = make();
  EXPECT_TRUE(v->takeFirstPresent());
  EXPECT_FALSE(v->takeFirstPresent());
  EXPECT_TRUE(make()->takeFirstPresent()) << "a new view";
  std::u16string text = u"secret";
  v->maskPasswordCharacters(text.data(), 4);
  EXPECT_EQ(text, u"\u25CF\u25CF\u25CF\u25CFet");
  v->hideSoftKeyboard();
  EXPECT_EQ(stage.editingEnded, 1);
  EXPECT_FALSE(v->isSoftKeyboardActive()) << "no editor";
}

TEST_F(PlatformViewTest, DisplayTargetsByEngineType) {
  int made = 0;
  bool initialises = true;
  owner.makeCpuTarget = [&](int32_t w, int32_t h, int32_t format) -> std::unique_ptr<DisplayTarget> {
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(format, 2);
    ++made;
    auto t = std::make_unique<Target>();
    t->ok = initialises;
    return t;
  };
  auto v = make();
  auto target = v->createDisplayContext(9, 9, 320, 480);
  ASSERT_TRUE(target);
  EXPECT_EQ(stage.target, target.get());
  EXPECT_FALSE(v->usesHardwareRendering());
  initialises = false;
  stage.target = nullptr;
  EXPECT_EQ(v->createDisplayContext(0, 0, 320, 480), nullptr);
  EXPECT_EQ(stage.target, nullptr) << "a target that fails is not given to the stage view";
  for (int32_t engine : {3, 4}) {
    owner.renderingEngineType = engine;
    EXPECT_EQ(v->createDisplayContext(0, 0, 320, 480), nullptr) << "no GL context here";
    EXPECT_TRUE(v->usesHardwareRendering());
  }
  EXPECT_EQ(made, 2);
}

TEST_F(PlatformViewTest, TheWorkersViewHasNoScreen) {
  WorkerPlatformView w(&owner);
  SRECT r;
  w.viewSize(&r);
  EXPECT_EQ(r, (SRECT{0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF}));
  w.visibleViewSize(&r);
  EXPECT_EQ(r, (SRECT{0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF, 0x7FFFFFF}));
  EXPECT_EQ(w.platformName(), "UNKNOWN");
  EXPECT_TRUE(w.isSoftKeyboardActive());
  EXPECT_FALSE(w.isFullScreenInteractive());
  EXPECT_FALSE(w.takeFirstPresent());
  owner.makeCpuTarget = [](int32_t, int32_t, int32_t) { return std::make_unique<Target>(); };
  EXPECT_NE(w.createDisplayContext(0, 0, 8, 8), nullptr);
  owner.renderingEngineType = 3;
  EXPECT_EQ(w.createDisplayContext(0, 0, 8, 8), nullptr);
  // The numbered queries: the device's view and the worker's.
  auto v = make();
  struct Row {
    int32_t op, device, worker;
  };
  for (Row r : {Row{4, 0, 0}, Row{5, 0, 1}, Row{13, 1, 1}, Row{27, 4, 1}, Row{35, 1, 0}, Row{37, 0, 1},
                Row{38, 1, 1}, Row{51, 1, 0}, Row{52, 1, 0}, Row{61, 0, 0}, Row{63, 0, 0}, Row{72, 0, 0}}) {
    EXPECT_EQ(v->platformQuery(r.op), r.device) << r.op;
    EXPECT_EQ(w.platformQuery(r.op), r.worker) << r.op;
  }
}

}  // namespace
}  // namespace qz::host
