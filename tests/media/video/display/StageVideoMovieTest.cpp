// Stage video played by this machine's platform player: an MP4 (H.264 and
// AAC) and an HTTP live-streaming playlist, both made by ffmpeg and served
// by the standard library's file server on 127.0.0.1, shown on the stage's
// plane beneath the display list. The pictures drawn are compared with
// ffmpeg's own decoding of the same frames.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "media/video/display/StageVideoObject.h"
#include "platform/avfoundation/MoviePlayer.h"
#include "media/video/display/StageVideoPlayer.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/MovieVideoView.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/media/ServedClips.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace stage_video_movie {
namespace {

using video::StageVideoObject;
using video::StageVideoPlayer;

using served_clips::clips;
using served_clips::kClipH;
using served_clips::kClipW;
using served_clips::kFps;
using served_clips::kSeconds;
// Where the script puts the plane: stage pixels.
constexpr int32_t kPlaneX = 40, kPlaneY = 20;
// Generous: the worker decodes from a loaded machine's network.
constexpr int32_t kDeadlineMs = 30000;

struct MoviePlatform final : HeadlessPlatform {
  std::vector<MovieVideoView*> views;
  PlatformVideoView* createVideoView() override {
    auto* v = new MovieVideoView();
    views.push_back(v);
    return v;
  }
};

struct Stream final : video::StageVideoStream {
  std::vector<std::string> heard;
  void onStatus(const char* code, const char* level) override { heard.push_back(std::string(code) + " " + level); }
  void platformVideoSize(int32_t w, int32_t h) override {
    heard.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void postPlayComplete() override { heard.push_back("complete"); }
  std::string take() {
    std::string out;
    for (const std::string& h : heard) out += (out.empty() ? "" : ", ") + h;
    heard.clear();
    return out;
  }
};

struct MovieWorld {
  StageWorld w;
  MoviePlatform* platform;
  Stream stream;
  StageVideoObject* video = nullptr;
  ScriptValue log = kNullObjectValue;
  CollectorRoot hold{w.world.player().collector(), &log, sizeof log};
  std::unique_ptr<StageVideoPlayer> player;

  // `rootUrl`: where the root content comes from (a stream's play checks its URL against it).
  explicit MovieWorld(const char* rootUrl = "app:/main.swf", StageWorld::View view = StageWorld::View::Plain)
      : w(stageLayerContent(), 120, 90, view, rootUrl) {
    auto p = std::make_unique<MoviePlatform>();
    platform = p.get();
    w.world.player().setPlatform(std::move(p));
    w.tick();
    in([&] {
      ScriptValue list = w.get(w.object(w.stage->stageNode()), "stageVideos");
      video = dynamic_cast<StageVideoObject*>(valueObject(w.top()->getPublicProperty(list, w.core()->internUintString(0))));
      video->setStream(&stream);
      log = w.listen(objectToValue(video), {"renderState"});
      setViewport(kPlaneX, kPlaneY, kClipW, kClipH);
    });
  }
  ~MovieWorld() {
    in([&] { player.reset(); });
  }
  template <class F>
  void in(F&& f) {
    test::inPlayer(w.world.player(), f);
  }
  void setViewport(double x, double y, double width, double height) {
    ScriptValue r = w.make(abc_apilib::kClass_Rectangle);
    for (auto [name, v] : {std::pair{"x", x}, {"y", y}, {"width", width}, {"height", height}})
      w.set(r, name, doubleToValue(w.core(), v));
    w.set(objectToValue(video), "viewPort", r);
  }
  void setPoint(const char* property, double x, double y) {
    in([&] {
      ScriptValue p = w.make(abc_apilib::kClass_Point);
      w.set(p, "x", doubleToValue(w.core(), x));
      w.set(p, "y", doubleToValue(w.core(), y));
      w.set(objectToValue(video), property, p);
    });
  }
  void play(const std::string& url) {
    in([&] {
      player = StageVideoPlayer::create(&w.world.player(), video);
      ASSERT_NE(player, nullptr);
      player->attachToStage();
      player->play(url);
    });
  }
  MovieVideoView& view() { return *platform->views.back(); }
  // One frame of 100 ms, once the picture due at its end is decoded.
  void step(double itemSeconds) {
    ASSERT_TRUE(view().movie().waitForDecoded(itemSeconds, kDeadlineMs));
    w.world.run(1, 1000 / kFps);
  }
  // Steps until the view reported the item started.
  void startPlaying() {
    for (int i = 0; i < 50 && !view().movie().currentTime() && stream.heard.size() < 3; i++) {
      ASSERT_TRUE(view().movie().waitForDecoded(0, kDeadlineMs));
      w.world.run(1, 1000 / kFps);
    }
  }
  std::string renderStates() {
    std::string out;
    in([&] {
      const int32_t n = valueToInt32(w.get(log, "length"));
      for (int32_t i = 0; i < n; i++) {
        ScriptValue e = w.top()->getPublicProperty(log, w.core()->internUintString(uint32_t(i)));
        out += (out.empty() ? "" : ", ") + textOf(valueToString(w.core(), w.get(e, "status")));
      }
      w.heard(log);
    });
    return out;
  }
};

// The mean difference per channel between the plane on the stage and
// ffmpeg's RGB of the same frame, the two written side by side.
double planeDifference(MovieWorld& m, const std::vector<uint8_t>& rgb, const std::string& png) {
  if (rgb.size() != size_t(kClipW) * kClipH * 3) return 1e9;
  std::vector<uint32_t> expected = m.w.pixels;
  double sum = 0;
  for (int32_t y = 0; y < kClipH; y++)
    for (int32_t x = 0; x < kClipW; x++) {
      const uint8_t* e = &rgb[(size_t(y) * kClipW + x) * 3];
      const uint32_t got = m.w.at(kPlaneX + x, kPlaneY + y);
      for (int c = 0; c < 3; c++) sum += std::abs(int(got >> (16 - 8 * c) & 255) - int(e[c]));
      expected[size_t(kPlaneY + y) * m.w.kW + kPlaneX + x] =
          0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
  if (!png.empty()) rastertest::writeSideBySidePng(m.w.pixels, expected, m.w.kW, m.w.kH, png);
  return sum / (kClipW * kClipH * 3);
}

class StageVideoMovieTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(clips().made) << "ffmpeg made no clips";
    ASSERT_NE(clips().server->port(), 0);
  }
};

// The item plays on the plane: the stream hears its size and statuses, the
// StageVideo "accelerated", each frame's picture is ffmpeg's frame of the
// same time, under the stage; at the end the stream hears the stop.
TEST_P(StageVideoMovieTest, PlaysOnThePlaneBeneathTheStage) {
  MovieWorld m;
  m.play(clips().url(GetParam()));
  m.startPlaying();
  EXPECT_EQ(m.stream.take(), "size 64x48, NetStream.Play.Start status, NetStream.Buffer.Full status");
  EXPECT_EQ(m.renderStates(), "accelerated");
  m.in([&] {
    EXPECT_TRUE(m.video->visible());
    EXPECT_EQ(valueToInt32(m.w.get(objectToValue(m.video), "videoWidth")), kClipW);
    EXPECT_EQ(valueToInt32(m.w.get(objectToValue(m.video), "videoHeight")), kClipH);
  });
  // The clock started at the first picture: step k shows frame k.
  const std::string name = std::string(GetParam()).find(".m3u8") != std::string::npos ? "hls" : "mp4";
  for (int k = 1; k <= 12; k++) m.step(k / double(kFps));
  const double shown = planeDifference(m, clips().reference(GetParam(), 12), "stage_video_" + name + "_frame12");
  EXPECT_LT(shown, 3.0);
  // The frames beside it are further off: it is frame 12 that shows.
  for (int other : {11, 13}) EXPECT_GT(planeDifference(m, clips().reference(GetParam(), other), ""), shown) << other;
  // The stage's own shape still covers its corner; the plane sits beneath.
  EXPECT_EQ(m.w.at(15, 15) & 0xFFFFFF, 0xFA0000u);
  for (int k = 13; k <= kFps * kSeconds + 2; k++) m.step(k / double(kFps));
  EXPECT_EQ(m.stream.take(), "NetStream.Play.Stop status, complete");
  m.in([&] { m.player->stop(); });
  EXPECT_EQ(m.stream.take(), "");
}

// Zoom 2 with pan (1, 1) shows the picture's bottom right quarter over the
// whole viewport; a zoom of 16 shows what 8 shows.
TEST_P(StageVideoMovieTest, ZoomAndPanShowPartOfThePicture) {
  MovieWorld m;
  m.play(clips().url(GetParam()));
  m.startPlaying();
  m.setPoint("zoom", 2, 2);
  m.setPoint("pan", 1, 1);
  for (int k = 1; k <= 5; k++) m.step(k / double(kFps));
  // ffmpeg's frame 5, its quarter scaled up by pixel repetition.
  const std::vector<uint8_t> whole = clips().reference(GetParam(), 5);
  ASSERT_EQ(whole.size(), size_t(kClipW) * kClipH * 3);
  std::vector<uint8_t> quarter(whole.size());
  for (int32_t y = 0; y < kClipH; y++)
    for (int32_t x = 0; x < kClipW; x++)
      for (int c = 0; c < 3; c++)
        quarter[(size_t(y) * kClipW + x) * 3 + c] =
            whole[(size_t(kClipH / 2 + y / 2) * kClipW + kClipW / 2 + x / 2) * 3 + c];
  const std::string name = std::string(GetParam()).find(".m3u8") != std::string::npos ? "hls" : "mp4";
  const double zoomed = planeDifference(m, quarter, "stage_video_" + name + "_zoom2_pan11");
  EXPECT_LT(zoomed, 12.0);
  EXPECT_GT(planeDifference(m, whole, ""), zoomed);
  // Paused, the same picture at zoom 16 and at zoom 8.
  m.in([&] { m.player->pause(true); });
  m.setPoint("zoom", 16, 16);
  m.step(0.6);
  const std::vector<uint32_t> at16 = m.w.pixels;
  m.setPoint("zoom", 8, 8);
  m.step(0.6);
  EXPECT_EQ(m.w.pixels, at16);
}

// A NetStream attached to the plane hands the movie URL to the plane's
// platform player: its script hears the statuses, the plane shows the
// pictures; close stops the player.
TEST_P(StageVideoMovieTest, ANetStreamOnThePlanePlaysThroughThePlatformPlayer) {
  MovieWorld m;
  ScriptValue held[3] = {kNullObjectValue, kNullObjectValue, kNullObjectValue};
  CollectorRoot root(m.w.world.player().collector(), held, sizeof held);
  ScriptValue& ns = held[0];
  ScriptValue& statuses = held[1];
  test::ApiCalls calls;
  std::string metaData;
  m.in([&] {
    // The calls come from the application's own content.
    SecurityContext* app = m.w.world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&m.w.world.player(), app);
    m.video->setStream(nullptr);
    ScriptValue nc = m.w.make(abc_apilib::kClass_NetConnection);
    held[2] = nc;
    m.w.call(nc, "connect", {kNullObjectValue});
    ns = m.w.make(abc_apilib::kClass_NetStream, {nc});
    statuses = m.w.listen(ns, {"netStatus"});
    // The client hears the onMetaData the platform's size makes.
    calls.core = m.w.core();
    calls.top = m.w.top();
    ScriptValue client = calls.object();
    calls.set(client, "onMetaData", calls.method([&](const std::vector<ScriptValue>& args) {
      if (args.size() == 1)
        metaData = calls.text(calls.get(args[0], "width")) + "x" + calls.text(calls.get(args[0], "height")) + " " +
                   calls.text(calls.get(args[0], "duration"));
      return kUndefinedValue;
    }));
    m.w.set(ns, "client", client);
    m.w.call(objectToValue(m.video), "attachNetStream", {ns});
    m.w.call(ns, "play", {stringToValue(m.w.str(clips().url(GetParam()).c_str()))});
  });
  const auto codes = [&] {
    std::string out;
    m.in([&] {
      const int32_t n = valueToInt32(m.w.get(statuses, "length"));
      for (int32_t i = 0; i < n; i++) {
        ScriptValue e = m.w.top()->getPublicProperty(statuses, m.w.core()->internUintString(uint32_t(i)));
        out += (out.empty() ? "" : ", ") + textOf(valueToString(m.w.core(), m.w.get(m.w.get(e, "info"), "code")));
      }
      m.w.heard(statuses);
    });
    return out;
  };
  ASSERT_FALSE(m.platform->views.empty()) << "no platform player was made";
  std::string heard;
  for (int i = 0; i < 50 && heard.find("Play.Start") == std::string::npos; i++) {
    ASSERT_TRUE(m.view().movie().waitForDecoded(0, kDeadlineMs));
    m.w.world.run(1, 1000 / kFps);
    heard += codes();
  }
  EXPECT_EQ(heard, "NetStream.Play.Start, NetStream.Buffer.Full");
  for (int k = 1; k <= 12; k++) m.step(k / double(kFps));
  EXPECT_LT(planeDifference(m, clips().reference(GetParam(), 12), ""), 3.0);
  // ffprobe's duration of the item is the reference for onMetaData's.
  const std::string probed = served_clips::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                                 clips().dir + "/" + GetParam() + "'");
  ASSERT_FALSE(metaData.empty()) << "no onMetaData";
  EXPECT_EQ(metaData.substr(0, metaData.find(' ')), "64x48");
  EXPECT_NEAR(std::stod(metaData.substr(metaData.find(' ') + 1)), std::stod(probed), 0.05) << metaData;
  m.in([&] {
    EXPECT_EQ(valueToInt32(m.w.get(objectToValue(m.video), "videoWidth")), kClipW);
    auto* source = dynamic_cast<media::NetStreamObject*>(valueObject(ns));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->streamCore()->platformPlaybackActive());
    // The stream's time is the platform player's, 12 frames in; its size the item's.
    EXPECT_NEAR(valueToNumber(m.w.get(ns, "time")), 1.2, 1e-6);
    const double bytes = valueToNumber(m.w.get(ns, "bytesTotal"));
    if (std::string(GetParam()) == "clip.mp4") {
      EXPECT_EQ(bytes, double(clips().size("clip.mp4")));
    }
    m.w.call(ns, "close");
  });
  EXPECT_EQ(codes(), "NetStream.Play.Stop");
  m.in([&] { EXPECT_FALSE(m.video->visible()); });
}

// A stream that lets go of the player from inside one of its callbacks
// (a status handler closing the stream) frees it once the service is out
// of it; the callbacks that were still due are not made.
TEST_P(StageVideoMovieTest, APlayerReleasedFromItsOwnCallbackGoesAfterTheService) {
  MovieWorld m;
  struct Closing final : video::StageVideoStream {
    std::unique_ptr<StageVideoPlayer>* player = nullptr;
    std::vector<std::string> heard;
    void onStatus(const char* code, const char*) override {
      heard.push_back(code);
      if (std::string(code) == "NetStream.Play.Start") StageVideoPlayer::release(std::move(*player));
    }
    void platformVideoSize(int32_t, int32_t) override {}
    void postPlayComplete() override {}
  } closing;
  m.in([&] { m.video->setStream(&closing); });
  closing.player = &m.player;
  m.play(clips().url(GetParam()));
  for (int i = 0; i < 50 && m.player; i++) {
    ASSERT_TRUE(m.view().movie().waitForDecoded(0, kDeadlineMs));
    m.w.world.run(1, 1000 / kFps);
  }
  EXPECT_EQ(m.player, nullptr);
  // The stop the release made is heard; "Buffer.Full", due after the start, is not.
  ASSERT_FALSE(closing.heard.empty());
  EXPECT_EQ(closing.heard.front(), "NetStream.Play.Start");
  EXPECT_EQ(std::count(closing.heard.begin(), closing.heard.end(), "NetStream.Buffer.Full"), 0);
  m.w.world.run(2, 1000 / kFps);
  m.in([&] { EXPECT_FALSE(m.video->visible()); });
}

// Two planes, ordered by depth, the bottom one drawn first: where their
// viewports overlap the plane of the greater depth shows, and a new depth
// puts the other on top. The lower plane shows the whole picture, the
// upper one its top left quarter (zoom 2, pan -1, -1).
TEST_P(StageVideoMovieTest, PlanesOverlapInTheOrderOfTheirDepths) {
  MovieWorld m("app:/main.swf", StageWorld::View::TwoVideoPlanes);
  StageVideoObject* planes[2] = {m.video, nullptr};
  Stream second;
  m.in([&] {
    ScriptValue list = m.w.get(m.w.object(m.w.stage->stageNode()), "stageVideos");
    ASSERT_EQ(valueToInt32(m.w.get(list, "length")), 2);
    planes[1] = dynamic_cast<StageVideoObject*>(
        valueObject(m.w.top()->getPublicProperty(list, m.w.core()->internUintString(1))));
    ASSERT_NE(planes[1], nullptr);
    planes[1]->setStream(&second);
  });
  ASSERT_NE(planes[1], nullptr);
  // Plane 0 at (40, 20), plane 1 at (56, 32): they overlap on (56..104, 32..68).
  m.in([&] {
    std::swap(m.video, planes[1]);
    m.setViewport(56, 32, kClipW, kClipH);
    m.w.set(objectToValue(m.video), "depth", intToValue(1));
    std::swap(m.video, planes[1]);
  });
  {
    StageVideoObject* keep = m.video;
    m.video = planes[1];
    m.setPoint("zoom", 2, 2);
    m.setPoint("pan", -1, -1);
    m.video = keep;
  }
  std::unique_ptr<StageVideoPlayer> upper;
  m.play(clips().url(GetParam()));
  m.in([&] {
    upper = StageVideoPlayer::create(&m.w.world.player(), planes[1]);
    ASSERT_NE(upper, nullptr);
    upper->attachToStage();
    upper->play(clips().url(GetParam()));
  });
  MovieVideoView* views[2] = {m.platform->views[0], m.platform->views[1]};
  // Both start with the same frame: each steps once its picture is decoded.
  for (int i = 0; i < 50 && (m.stream.heard.size() < 3 || second.heard.size() < 3); i++) {
    for (MovieVideoView* v : views) ASSERT_TRUE(v->movie().waitForDecoded(0, kDeadlineMs));
    m.w.world.run(1, 1000 / kFps);
  }
  ASSERT_EQ(m.stream.take(), second.take());
  for (int k = 1; k <= 4; k++) {
    for (MovieVideoView* v : views) ASSERT_TRUE(v->movie().waitForDecoded(k / double(kFps), kDeadlineMs));
    m.w.world.run(1, 1000 / kFps);
  }
  // Both show frame 4: the whole picture below, its quarter above.
  const std::vector<uint8_t> whole = clips().reference(GetParam(), 4);
  ASSERT_EQ(whole.size(), size_t(kClipW) * kClipH * 3);
  // What a stage pixel shows of each plane: the RGB of the picture it samples.
  const auto lowerAt = [&](int32_t x, int32_t y) { return &whole[(size_t(y - 20) * kClipW + (x - 40)) * 3]; };
  const auto upperAt = [&](int32_t x, int32_t y) { return &whole[(size_t((y - 32) / 2) * kClipW + (x - 56) / 2) * 3]; };
  const auto overlapOff = [&](bool upperOnTop) {
    double sum = 0;
    int n = 0;
    for (int32_t y = 32; y < 68; y++)
      for (int32_t x = 56; x < 104; x++, n++) {
        const uint8_t* e = upperOnTop ? upperAt(x, y) : lowerAt(x, y);
        const uint32_t got = m.w.at(x, y);
        for (int c = 0; c < 3; c++) sum += std::abs(int(got >> (16 - 8 * c) & 255) - int(e[c]));
      }
    return sum / (n * 3);
  };
  std::vector<uint32_t> before = m.w.pixels;
  EXPECT_LT(overlapOff(true), 14.0);
  EXPECT_GT(overlapOff(false), overlapOff(true));
  // Depth 2 for the lower plane puts it on top.
  m.in([&] {
    ASSERT_TRUE(m.video->visible());
    m.w.set(objectToValue(m.video), "depth", intToValue(2));
    m.player->pause(true);
    upper->pause(true);
  });
  m.w.world.run(1, 1000 / kFps);
  EXPECT_LT(overlapOff(false), 3.0);
  EXPECT_GT(overlapOff(true), overlapOff(false));
  const std::string name = std::string(GetParam()).find(".m3u8") != std::string::npos ? "hls" : "mp4";
  rastertest::writeSideBySidePng(before, m.w.pixels, m.w.kW, m.w.kH, "stage_video_" + name + "_two_planes");
  m.in([&] { upper.reset(); });
}

// The item's sound plays through the player's mixer: what the device hears
// (written as a WAV file) is ffmpeg's decode of the item's AAC in length and
// in frequency, at the volume the stream sets.
class StageVideoSoundTest : public ::testing::TestWithParam<const char*> {
 protected:
  media::testing::PcmCapture capture;
};

// Frames of 44.1 kHz stereo from the first to the last 10 ms window whose
// level passes `floor`, and the tone's frequency from the left channel's
// zero crossings over the middle second.
struct Heard {
  double seconds = 0, hertz = 0;
};
Heard measureHeard(const std::vector<int16_t>& s, double floor) {
  constexpr size_t kWindow = 441;
  const size_t frames = s.size() / 2;
  size_t first = SIZE_MAX, last = 0;
  for (size_t w = 0; w + kWindow <= frames; w += kWindow) {
    double sum = 0;
    for (size_t i = w; i < w + kWindow; i++) sum += double(s[2 * i]) * s[2 * i];
    if (std::sqrt(sum / kWindow) > floor) {
      first = std::min(first, w);
      last = w + kWindow;
    }
  }
  Heard h;
  if (first == SIZE_MAX) return h;
  h.seconds = double(last - first) / 44100;
  const size_t mid = (first + last) / 2, from = mid > 22050 ? mid - 22050 : 0, to = std::min(frames, from + 44100);
  int crossings = 0;
  for (size_t i = from + 1; i < to; i++) crossings += (s[2 * i - 2] < 0) != (s[2 * i] < 0);
  h.hertz = crossings / 2.0 / (double(to - from) / 44100);
  return h;
}

double rmsOf(const std::vector<int16_t>& s, double fromSeconds, double toSeconds) {
  const size_t from = size_t(fromSeconds * 44100), to = std::min(s.size() / 2, size_t(toSeconds * 44100));
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += double(s[2 * i]) * s[2 * i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

TEST_P(StageVideoSoundTest, TheItemsSoundIsHeardThroughTheMixer) {
  ASSERT_TRUE(clips().made);
  const std::string decoded = served_clips::shell("ffmpeg -v error -i '" + clips().dir + "/" + GetParam() +
                                                  "' -vn -ac 2 -ar 44100 -f s16le -");
  std::vector<int16_t> reference(decoded.size() / 2);
  std::memcpy(reference.data(), decoded.data(), reference.size() * 2);
  const Heard want = measureHeard(reference, 300);
  ASSERT_GT(want.seconds, 1.5);
  const double fullLevel = rmsOf(reference, 0.5, 1.0);
  ASSERT_GT(fullLevel, 1000);

  MovieWorld m;
  m.w.world.player().setAudioHooks(&media::mixerPlayerHooks());
  m.play(clips().url(GetParam()));
  m.startPlaying();
  // Each frame of the clock, once its sound is decoded, the device plays as much.
  constexpr uint32_t kFrameSound = 44100 / kFps;
  const int frames = kFps * kSeconds + 10;
  for (int k = 1; k <= frames; k++) {
    ASSERT_TRUE(m.view().movie().waitForSound(kFrameSound, kDeadlineMs));
    if (k == kFps * 3 / 2) m.in([&] { m.player->setVolume(50); });
    m.step(std::min(k, kFps * kSeconds) / double(kFps));
    capture.pump(kFrameSound);
  }
  m.in([&] { m.player.reset(); });
  m.in([&] { media::mixerPlayerHooks().playerClosing(m.w.world.player()); });
  media::closeProcessAudioOutput();
  const std::string name = std::string(GetParam()).find(".m3u8") != std::string::npos ? "hls" : "mp4";
  ASSERT_TRUE(capture.writeWav(clips().dir + "/heard_" + name + ".wav"));
  const std::vector<int16_t> heard = capture.samples();
  const Heard got = measureHeard(heard, 300);
  EXPECT_NEAR(got.seconds, want.seconds, 0.06) << "ffmpeg decodes " << want.seconds << " s";
  EXPECT_NEAR(got.hertz, want.hertz, want.hertz * 0.01);
  EXPECT_NEAR(want.hertz, 440, 5);
  // Where the sound starts, and its level before and after the volume went to 50.
  size_t start = 0;
  while (start < heard.size() / 2 && std::abs(heard[2 * start]) < 300) start++;
  const double at = double(start) / 44100;
  const double before = rmsOf(heard, at + 0.5, at + 1.0), after = rmsOf(heard, at + 1.8, at + 1.95);
  EXPECT_NEAR(before / fullLevel, 1.0, 0.05);
  EXPECT_NEAR(after / before, 0.5, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Items, StageVideoSoundTest, ::testing::Values("clip.mp4", "live.m3u8"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Mp4" : "Hls"); });

// A NetStream that decodes its stream itself (FLV bytes appended: ffmpeg's
// Sorenson H.263 of the clip) shows on the plane it is attached to: the
// StageVideo turns visible and reports "software", each frame's plane is
// one of ffmpeg's decoded frames, the pictures move on with the stream, and
// closing the stream clears the plane.
TEST(StageVideoStreamTest, ADecodedStreamShowsOnThePlane) {
  ASSERT_TRUE(clips().made);
  const std::string flv = clips().dir + "/decoded.flv";
  const std::string encode = "ffmpeg -v error -y -i '" + clips().dir + "/clip.mp4' -an -c:v flv -q:v 2 '" + flv + "'";
  ASSERT_EQ(std::system(encode.c_str()), 0);
  std::vector<uint8_t> file;
  {
    std::ifstream in(flv, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(file.size(), 13u);
  std::vector<std::vector<uint8_t>> reference;
  for (int n = 0; n < kFps * kSeconds; n++) reference.push_back(clips().reference("decoded.flv", n));
  // The ffmpeg frame the plane shows: the closest, and how close.
  const auto closest = [&](MovieWorld& m) {
    std::pair<int, double> best{-1, 1e9};
    for (int n = 0; n < int(reference.size()); n++)
      if (double d = planeDifference(m, reference[size_t(n)], ""); d < best.second) best = {n, d};
    return best;
  };
  // The codec text goes to the maker's own root content only.
  for (const char* rootUrl : {"app:/main.swf", "https://media.qz.invalid/main.swf"}) {
    SCOPED_TRACE(rootUrl);
    const bool maker = std::string(rootUrl).find(".qz.invalid/") != std::string::npos;
    MovieWorld m(rootUrl);
    ScriptValue held[2] = {kNullObjectValue, kNullObjectValue};
    CollectorRoot root(m.w.world.player().collector(), held, sizeof held);
    ScriptValue& ns = held[0];
    m.in([&] {
      m.video->setStream(nullptr);
      ScriptValue nc = m.w.make(abc_apilib::kClass_NetConnection);
      held[1] = nc;
      m.w.call(nc, "connect", {kNullObjectValue});
      ns = m.w.make(abc_apilib::kClass_NetStream, {nc});
      m.w.call(objectToValue(m.video), "attachNetStream", {ns});
      m.w.call(ns, "play", {kNullObjectValue});
      m.w.call(ns, "appendBytesAction", {stringToValue(m.w.str("resetBegin"))});
      ClassClosure* c = m.w.top()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
      ScriptValue argv[1] = {objectToValue(c)};
      ScriptValue bytes = c->construct(0, argv);
      static_cast<ByteArrayObject*>(valueObject(bytes))->core().write(file.data(), uint32_t(file.size()));
      m.w.call(ns, "appendBytes", {bytes});
      m.w.call(ns, "appendBytesAction", {stringToValue(m.w.str("endSequence"))});
    });
    // Frames, each once the stream's threads did what is due by its time.
    const auto frame = [&] {
      EXPECT_TRUE(media::NetStreamService::settleStreams(&m.w.world.player()));
      m.w.world.run(1, 1000 / kFps);
    };
    bool shown = false;
    for (int i = 0; i < 40 && !shown; i++) {
      frame();
      m.in([&] { shown = m.video->visible(); });
    }
    ASSERT_TRUE(shown) << "the plane never showed the stream";
    std::string codec = "(none)";
    m.in([&] {
      ASSERT_EQ(valueToInt32(m.w.get(m.log, "length")), 1);
      ScriptValue e = m.w.top()->getPublicProperty(m.log, m.w.core()->internUintString(0));
      ScriptValue c = m.w.get(e, "codecInfo");
      codec = isNullValue(c) ? "null" : textOf(valueToString(m.w.core(), c));
    });
    EXPECT_EQ(codec, maker ? "Software,Sorenson,Sorenson,," : "null");
    EXPECT_EQ(m.renderStates(), "software");
    const auto first = closest(m);
    EXPECT_LT(first.second, 3.0) << "frame " << first.first;
    (void)planeDifference(m, reference[size_t(first.first)], "stage_video_flv_shown");
    m.in([&] {
      EXPECT_EQ(valueToInt32(m.w.get(objectToValue(m.video), "videoWidth")), kClipW);
      EXPECT_EQ(valueToInt32(m.w.get(objectToValue(m.video), "videoHeight")), kClipH);
    });
    // Each frame shows ffmpeg's frame of the stream's time.
    for (int i = 0; i < 5; i++) {
      frame();
      double t = 0;
      m.in([&] { t = valueToNumber(m.w.get(ns, "time")); });
      const auto at = closest(m);
      EXPECT_EQ(at.first, int(std::lround(t * kFps))) << t;
      EXPECT_LT(at.second, 3.0) << t;
    }
    EXPECT_GT(closest(m).first, first.first) << "the pictures move on";
    // The stage's own shape still covers its corner; the plane sits beneath.
    EXPECT_EQ(m.w.at(15, 15) & 0xFFFFFF, 0xFA0000u);
    m.in([&] { m.w.call(ns, "close"); });
    frame();
    m.in([&] { EXPECT_FALSE(m.video->visible()); });
  }
}

// An "app:/" URL in any case plays the file of the application folder; one
// that names no file there is not found.
TEST(StageVideoMovieAppUrlTest, AnAppUrlPlaysTheApplicationsFile) {
  ASSERT_TRUE(clips().made);
  MovieWorld m;
  m.w.world.player().setApplicationFolders(clips().dir, clips().dir);
  m.play(" APP:/none.mp4");
  EXPECT_EQ(m.stream.take(), "NetStream.Play.StreamNotFound error");
  m.in([&] { m.player->play("App:/clip.mp4"); });
  m.startPlaying();
  EXPECT_EQ(m.stream.take(), "size 64x48, NetStream.Play.Start status, NetStream.Buffer.Full status");
}

// Items the player cannot play: a URL the server does not have, and an MP4
// cut short before its movie box. The stream hears "NetStream.Play.Failed"
// and the StageVideo "unavailable"; nothing shows.
TEST(StageVideoMovieFailureTest, AnItemThatCannotPlayFails) {
  ASSERT_TRUE(clips().made);
  {
    std::ifstream in(clips().dir + "/clip.mp4", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(clips().dir + "/cut.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 40));
  }
  for (const char* name : {"missing.mp4", "cut.mp4"}) {
    SCOPED_TRACE(name);
    MovieWorld m;
    m.play(clips().url(name));
    for (int i = 0; i < 100 && m.stream.heard.empty(); i++) {
      ASSERT_TRUE(m.view().movie().waitForDecoded(0, kDeadlineMs));
      m.w.world.run(1, 1000 / kFps);
    }
    EXPECT_EQ(m.stream.take(), "NetStream.Play.Failed error");
    EXPECT_EQ(m.renderStates(), "unavailable");
    m.in([&] { EXPECT_FALSE(m.video->visible()); });
  }
}

// A playlist from the network whose segment names a local file is refused:
// the movie fails without a picture, while the same segment served over
// HTTP plays.
TEST(StageVideoMovieSafetyTest, ANetworkPlaylistReadsNoLocalFile) {
  ASSERT_TRUE(clips().made);
  const struct {
    const char* name;
    std::string segment;
    bool plays;
  } rows[] = {
      {"local.m3u8", "file://" + clips().dir + "/live0.ts", false},
      {"served.m3u8", clips().url("live0.ts"), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(clips().dir + "/" + row.name) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                                    "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n"
                                                << row.segment << "\n#EXT-X-ENDLIST\n";
    platform::MoviePlayer movie;
    movie.play(clips().url(row.name));
    bool failed = false, pictured = false;
    for (int i = 0; i < 200 && !failed && !pictured; i++) {
      ASSERT_TRUE(movie.waitForDecoded(0, kDeadlineMs));
      std::vector<platform::MovieEvent> events;
      const platform::MovieFrame* frame = nullptr;
      movie.service(i * 100, events, &frame);
      pictured = frame != nullptr;
      for (platform::MovieEvent e : events) failed |= e == platform::MovieEvent::kFailed || e == platform::MovieEvent::kEnded;
    }
    EXPECT_EQ(pictured, row.plays);
    EXPECT_EQ(failed, !row.plays);
  }
}

// Which URLs the platform player takes: movie names and playlists, in any
// case, before a query; not FLV files.
TEST(StageVideoPlatformUrlTest, MovieNamesSelectThePlatformPlayer) {
  const struct {
    const char* url;
    bool platform;
  } rows[] = {{"http://a.example/clip.MP4?start=1", true}, {"live.m3u8", true}, {"http://a/x.M3U8?t=2", true},
              {"a.mov", true}, {"a.m4v", true}, {"a.f4v", true}, {"a.3gp", true}, {"a.3g2", true},
              {"a.m4a", true}, {".mp4", false}, {"clip.flv", false}, {"clip.mp4.flv", false},
              {"clip?name=x.mp4", false}, {"", false}};
  for (const auto& row : rows)
    EXPECT_EQ(media::ProgressiveStreamSource::selectsPlatform(row.url), row.platform) << row.url;
}

// A seek past the end is refused with InvalidTime; one inside the item is
// notified and the picture then shown is ffmpeg's frame of that time.
TEST_P(StageVideoMovieTest, SeeksInsideTheItemShowItsFrameThere) {
  MovieWorld m;
  m.play(clips().url(GetParam()));
  m.startPlaying();
  m.stream.take();
  m.in([&] {
    EXPECT_FALSE(m.player->seek(kSeconds * 1000 + 500));
    EXPECT_TRUE(m.player->seek(1500));
  });
  EXPECT_EQ(m.stream.take(), "NetStream.Seek.InvalidTime error, NetStream.Seek.Notify status");
  // The clock is at 1.5 s, a frame later at 1.6 s: the key picture before
  // and the ones after it up to there go at once, frame 16 shows, then 17.
  const auto shows = [&](int n) {
    const double at = planeDifference(m, clips().reference(GetParam(), n), "");
    EXPECT_LT(at, 3.0) << n;
    for (int other : {n - 1, n + 1}) EXPECT_GT(planeDifference(m, clips().reference(GetParam(), other), ""), at) << n;
  };
  m.step(1.6);
  shows(16);
  m.step(1.7);
  shows(17);
}

INSTANTIATE_TEST_SUITE_P(Items, StageVideoMovieTest, ::testing::Values("clip.mp4", "live.m3u8"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Mp4" : "Hls"); });

}  // namespace
}  // namespace stage_video_movie
}  // namespace qz::test
