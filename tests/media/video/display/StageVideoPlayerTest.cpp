// A stage video played by the platform's own video view: what the view is
// told, and what its callbacks become for the stream and the StageVideo.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "media/video/display/StageVideoObject.h"
#include "media/video/display/StageVideoPlayer.h"
#include "apilib_classes.h"
#include "display/list/MainStage.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformVideoView.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace {

using video::StageVideoObject;
using video::StageVideoPlayer;

// Every call the player makes of its view, as text.
struct View final : PlatformVideoView {
  std::vector<std::string>* calls;
  bool seekable = true;
  explicit View(std::vector<std::string>* log) : calls(log) {}
  void note(const std::string& s) { calls->push_back(s); }
  void setListener(PlatformVideoListener* l) override { note(l ? "listener" : "no listener"); }
  void placeBehindStage() override { note("behind"); }
  void removeFromStage() override { note("removed"); }
  void play(const std::string& url) override { note("play " + url); }
  void stop() override { note("stop"); }
  void pause(bool p) override { note(p ? "pause" : "resume"); }
  void setVolume(int32_t v) override { note("volume " + std::to_string(v)); }
  bool seek(double s) override {
    note("seek " + std::to_string(int(s)));
    return seekable;
  }
  double currentTime() override { return 0; }
  int64_t bytesTotal() override { return 0; }
  double duration() override { return 0; }
  void setHidden(bool h) override { note(h ? "hidden" : "shown"); }
  void setStageOpaque(bool o) override { note(o ? "opaque" : "see-through"); }
  void setFrame(double x, double y, double w, double h) override {
    note("frame " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " + std::to_string(int(w)) + " " +
         std::to_string(int(h)));
  }
};

struct VideoPlayerPlatform final : HeadlessPlatform {
  std::vector<std::string> calls;
  bool hasView = true;
  PlatformVideoView* createVideoView() override { return hasView ? new View(&calls) : nullptr; }
};

struct Stream final : video::StageVideoStream {
  std::vector<std::string> heard;
  void onStatus(const char* code, const char* level) override { heard.push_back(std::string(code) + " " + level); }
  void platformVideoSize(int32_t w, int32_t h) override { heard.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void postPlayComplete() override { heard.push_back("complete"); }
};

struct VideoPlayerWorld {
  StageWorld w{stageLayerContent()};
  VideoPlayerPlatform* platform;
  Stream stream;
  StageVideoObject* video = nullptr;
  ScriptValue log = kNullObjectValue;
  CollectorRoot hold{w.world.player().collector(), &log, sizeof log};
  VideoPlayerWorld() {
    auto p = std::make_unique<VideoPlayerPlatform>();
    platform = p.get();
    w.world.player().setPlatform(std::move(p));
    w.tick();
    in([&] {
      ScriptValue list = w.get(w.object(w.stage->stageNode()), "stageVideos");
      video = dynamic_cast<StageVideoObject*>(valueObject(w.top()->getPublicProperty(list, w.core()->internUintString(0))));
      video->setStream(&stream);
      log = w.listen(objectToValue(video), {"renderState"});
    });
  }
  template <class F>
  void in(F&& f) {
    test::inPlayer(w.world.player(), f);
  }
  std::string calls() {
    std::string out;
    for (const std::string& c : platform->calls) out += (out.empty() ? "" : ", ") + c;
    platform->calls.clear();
    return out;
  }
  std::string heard() {
    std::string out;
    for (const std::string& c : stream.heard) out += (out.empty() ? "" : ", ") + c;
    stream.heard.clear();
    return out;
  }
};

// Playback as the view reports it: the plane shows, the stage lets the
// video through, "renderState" says accelerated (no codec text for content
// from elsewhere than the maker's domain), the stream hears its statuses;
// a second stop changes nothing.
TEST(StageVideoPlayerTest, TheViewsCallbacksReachTheStreamAndTheStageVideo) {
  VideoPlayerWorld p;
  p.in([&] {
    std::unique_ptr<StageVideoPlayer> player = StageVideoPlayer::create(&p.w.world.player(), p.video);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(p.video->platformPlayer(), player.get());
    player->attachToStage();
    player->play("  http://media.example/clip.mp4");
    EXPECT_EQ(p.calls(), "listener, behind, play http://media.example/clip.mp4");
    player->resize(320, 240);
    player->onVideoSizeKnown();
    player->onPlaybackStarted();
    EXPECT_EQ(p.calls(), "see-through, shown");
    EXPECT_TRUE(p.video->visible());
    EXPECT_EQ(p.heard(), "size 320x240, NetStream.Play.Start status");
    ASSERT_EQ(valueToInt32(p.w.get(p.log, "length")), 1);
    ScriptValue e = p.w.top()->getPublicProperty(p.log, p.w.core()->internUintString(0));
    EXPECT_EQ(test::textOf(valueToString(p.w.core(), p.w.get(e, "status"))), "accelerated");
    EXPECT_EQ(test::textOf(valueToString(p.w.core(), p.w.get(e, "colorSpace"))), "Unknown");
    EXPECT_TRUE(isNullValue(p.w.get(e, "codecInfo")));
    p.w.heard(p.log);
    player->onRenderStateChanged(false);
    EXPECT_EQ(p.w.heard(p.log), "renderState");

    player->stop();
    EXPECT_EQ(p.calls(), "stop, opaque, hidden");
    EXPECT_FALSE(p.video->visible());
    EXPECT_EQ(p.heard(), "NetStream.Play.Stop status, complete");
    player->stop();
    EXPECT_EQ(p.calls(), "");
    EXPECT_EQ(p.heard(), "");
    player.reset();
    EXPECT_EQ(p.calls(), "no listener, removed");
    EXPECT_EQ(p.video->platformPlayer(), nullptr);
  });
}

// Root content of the maker's own domain gets the codec text with
// "renderState"; the same stage of any other root does not.
TEST(StageVideoPlayerTest, OnlyTheMakersRootContentHearsTheCodecText) {
  VideoPlayerWorld p;
  p.in([&] {
    SecurityContextRegistry& registry = p.w.world.player().securityRegistry();
    SecurityContext* root = registry.rootContext();
    for (const char* url : {"https://media.qz.invalid/main.swf", "https://media.example/main.swf"}) {
      const bool maker = std::string(url).find(".qz.invalid/") != std::string::npos;
      registry.setRootContext(registry.contextForUrl(url, 30, true));
      std::unique_ptr<StageVideoPlayer> player = StageVideoPlayer::create(&p.w.world.player(), p.video);
      ASSERT_NE(player, nullptr);
      p.w.heard(p.log);
      player->onPlaybackStarted();
      ASSERT_EQ(valueToInt32(p.w.get(p.log, "length")), 1) << url;
      ScriptValue e = p.w.top()->getPublicProperty(p.log, p.w.core()->internUintString(0));
      ScriptValue codec = p.w.get(e, "codecInfo");
      EXPECT_EQ(p.w.heard(p.log), "renderState") << url;
      if (maker) {
        EXPECT_EQ(test::textOf(valueToString(p.w.core(), codec)), "iOS,H264,,,StageVideo") << url;
      } else {
        EXPECT_TRUE(isNullValue(codec)) << url;
      }
      player.reset();
    }
    registry.setRootContext(root);
  });
}

// URLs: an app:/ or app-storage:/ URL in any case names a file of the
// application (none is there in this test), an unparsable one nothing; both are
// "StreamNotFound". Seeks past the item are "InvalidTime".
TEST(StageVideoPlayerTest, UnusableUrlsAndSeeksAreReportedToTheStream) {
  VideoPlayerWorld p;
  p.in([&] {
    std::unique_ptr<StageVideoPlayer> player = StageVideoPlayer::create(&p.w.world.player(), p.video);
    ASSERT_NE(player, nullptr);
    p.calls();
    for (const char* url : {"APP:/clip.mp4", " app-storage:/clip.mp4", "no url", ""}) {
      SCOPED_TRACE(url);
      player->play(url);
      EXPECT_EQ(p.heard(), "NetStream.Play.StreamNotFound error");
      EXPECT_FALSE(player->playing());
    }
    EXPECT_EQ(p.calls(), "");
    EXPECT_TRUE(player->seek(2500));
    EXPECT_EQ(p.heard(), "NetStream.Seek.Notify status");
  });
}

// The view is placed where the plane's layout puts it, scaled to the part
// of the video shown; an empty viewport hides it.
TEST(StageVideoPlayerTest, TheViewFollowsThePlanesLayout) {
  VideoPlayerWorld p;
  std::unique_ptr<StageVideoPlayer> player;
  p.in([&] {
    player = StageVideoPlayer::create(&p.w.world.player(), p.video);
    player->play("file:///clip.mp4");
    player->resize(32, 24);
    player->onPlaybackStarted();
    p.calls();
    ScriptValue r = p.w.make(abc_apilib::kClass_Rectangle);
    for (auto [name, v] : {std::pair{"x", 40.0}, {"y", 30.0}, {"width", 64.0}, {"height", 48.0}})
      p.w.set(r, name, doubleToValue(p.w.core(), v));
    p.w.set(objectToValue(p.video), "viewPort", r);
  });
  p.w.world.run(1, 100);
  p.in([&] {
    EXPECT_EQ(p.calls(), "frame 40 30 64 48");
    player->apply(SRECT{40, 40, 30, 78}, SRECT{0, 32, 0, 24});
    EXPECT_EQ(p.calls(), "opaque, hidden");
    player.reset();
  });
}

// An item that played to its end told the stream; the stream's stop after
// that stops the view without a second "NetStream.Play.Stop".
TEST(StageVideoPlayerTest, AStopAfterTheEndIsNotASecondStop) {
  VideoPlayerWorld p;
  p.in([&] {
    std::unique_ptr<StageVideoPlayer> player = StageVideoPlayer::create(&p.w.world.player(), p.video);
    player->play("http://media.example/clip.mp4");
    player->onPlaybackStarted();
    p.heard();
    p.calls();
    player->onPlaybackEnded();
    EXPECT_EQ(p.heard(), "NetStream.Play.Stop status, complete");
    player->stop();
    EXPECT_EQ(p.calls(), "stop, opaque, hidden");
    EXPECT_EQ(p.heard(), "");
    // A new item ends again once.
    player->play("http://media.example/clip.mp4");
    player->stop();
    EXPECT_EQ(p.heard(), "NetStream.Play.Stop status, complete");
  });
}

// A platform without a video view gives no player.
TEST(StageVideoPlayerTest, NoViewNoPlayer) {
  VideoPlayerWorld p;
  p.platform->hasView = false;
  p.in([&] { EXPECT_EQ(StageVideoPlayer::create(&p.w.world.player(), p.video), nullptr); });
}

}  // namespace
}  // namespace qz::test
