// Video playback as content drives it: a SWF whose own script block makes a
// NetConnection, connects it to null, plays an ffmpeg-made clip (FLV of
// H.263 or screen video, MP4 of H.264) through a NetStream shown in a Video
// on the stage, and traces the status events, metadata and async errors it
// hears. The host plays it headless; its frames show ffmpeg's decode of the
// clip, the sound its device plays is ffmpeg's decode of the clip's, and a
// second run of the same input shows the same pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "abcgen/AbcWriter.h"
#include "host/ios/AppController.h"
#include "host/ios/AudioOutput.h"
#include "host/ios/HostOptions.h"
#include "host/ios/StageSurface.h"
#include "platform/security/Crypto.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "support/media/SoundOffset.h"
#include "support/media/VideoClipReference.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "support/vm/ByteCodeAssembler.h"
#include "support/vm/StubbedAbcBlock.h"
#include "vm/abc/AotAbcInfo.h"

namespace qz {
namespace {

using namespace qz::abcgen;

constexpr int32_t kStageW = 160, kStageH = 120;
constexpr int32_t kVideoX = 24, kVideoY = 16;
constexpr int32_t kClipW = 64, kClipH = 48, kClipFrames = 12;

// The metadata keys the content traces, one line each.
const char* const kMetaKeys[] = {"duration", "width", "height", "framerate", "videoframerate", "videocodecid",
                                 "audiocodecid", "audiosamplerate"};

// The document class's block: the constructor plays `clipName` through a
// stream on a null connection into a Video on the stage; onStatus,
// onMetaData (the stream's client is the document) and onAsyncError trace
// what they hear.
std::vector<uint8_t> videoDocBlock(const std::string& clipName) {
  AbcWriter w{AbcWriter::kVersion46_16};
  test::Symbols s;
  const uint32_t pub = w.ns(NsKind::Package, "");
  auto name = [&](const char* text) { return s[text] = w.qname(pub, w.string(text)); };
  auto api = [&](const char* package, const char* text) {
    return s[text] = w.qname(w.ns(NsKind::Package, package), w.string(text));
  };
  auto str = [&](const std::string& key, const std::string& text) { s[key] = w.string(text); };
  // The base chain, outermost first: the class scope a compiler gives the document class.
  const std::pair<const char*, const char*> chain[] = {
      {"", "Object"},          {"pryle.events", "EventDispatcher"},       {"pryle.display", "DisplayObject"},
      {"pryle.display", "InteractiveObject"}, {"pryle.display", "DisplayObjectContainer"},
      {"pryle.display", "Sprite"}, {"pryle.display", "MovieClip"}};
  std::string classScope;
  for (const auto& [package, text] : chain) {
    api(package, text);
    classScope += std::string("getlex ") + text + "\npushscope\n";
  }
  api("pryle.net", "NetConnection");
  api("pryle.net", "NetStream");
  api("pryle.media", "Video");
  for (const char* n : {"VideoDoc", "trace", "onAsyncError", "errorID", "error", "text", "connect", "client", "addEventListener", "onStatus", "onMetaData",
                        "attachNetStream", "addChild", "play", "info", "code", "x", "y", "nc", "ns", "video"})
    name(n);
  for (const char* k : kMetaKeys) name(k);
  str("s_netStatus", "netStatus");
  str("s_asyncError", "asyncError");
  str("s_async", "async ");
  str("s_space", " ");
  str("s_clip", clipName);
  str("s_status", "status ");
  for (const char* k : kMetaKeys) str(std::string("s_") + k, std::string("meta ") + k + "=");

  auto body = [&](uint32_t method, uint32_t params, const std::string& code) {
    const test::Assembly a = test::assemble(code, s);
    w.body({.method = method, .maxStack = 8, .localCount = params + 5, .initScopeDepth = 0, .maxScopeDepth = 10,
            .code = a.code});
  };
  const uint32_t iinit = w.method({.name = w.string("VideoDoc")});
  body(iinit, 0, R"(
      getlocal0
      pushscope
      getlocal0
      constructsuper 0
      getlocal0
      findpropstrict NetConnection
      constructprop NetConnection 0
      setproperty nc
      getlocal0
      getproperty nc
      pushnull
      callpropvoid connect 1
      getlocal0
      findpropstrict NetStream
      getlocal0
      getproperty nc
      constructprop NetStream 1
      setproperty ns
      getlocal0
      getproperty ns
      getlocal0
      setproperty client
      getlocal0
      getproperty ns
      pushstring s_netStatus
      getlocal0
      getproperty onStatus
      callpropvoid addEventListener 2
      getlocal0
      getproperty ns
      pushstring s_asyncError
      getlocal0
      getproperty onAsyncError
      callpropvoid addEventListener 2
      getlocal0
      findpropstrict Video
      pushshort 64
      pushshort 48
      constructprop Video 2
      setproperty video
      getlocal0
      getproperty video
      pushshort 24
      setproperty x
      getlocal0
      getproperty video
      pushshort 16
      setproperty y
      getlocal0
      getproperty video
      getlocal0
      getproperty ns
      callpropvoid attachNetStream 1
      getlocal0
      getlocal0
      getproperty video
      callpropvoid addChild 1
      getlocal0
      getproperty ns
      pushstring s_clip
      callpropvoid play 1
      returnvoid)");
  const uint32_t onStatus = w.method({.paramTypes = {0}, .name = w.string("onStatus")});
  body(onStatus, 1, R"(
      findpropstrict trace
      pushstring s_status
      getlocal1
      getproperty info
      getproperty code
      add
      callpropvoid trace 1
      returnvoid)");
  // "async <its error's errorID> <the event's text>".
  const uint32_t onAsyncError = w.method({.paramTypes = {0}, .name = w.string("onAsyncError")});
  body(onAsyncError, 1, R"(
      findpropstrict trace
      pushstring s_async
      getlocal1
      getproperty error
      getproperty errorID
      add
      pushstring s_space
      add
      getlocal1
      getproperty text
      add
      callpropvoid trace 1
      returnvoid)");
  std::string meta;
  for (const char* k : kMetaKeys)
    meta += std::string("findpropstrict trace\npushstring s_") + k + "\ngetlocal1\ngetproperty " + k +
            "\nadd\ncallpropvoid trace 1\n";
  const uint32_t onMetaData = w.method({.paramTypes = {0}, .name = w.string("onMetaData")});
  body(onMetaData, 1, meta + "returnvoid");
  const uint32_t cinit = w.method({.name = w.string("")});
  body(cinit, 0, "getlocal0\npushscope\nreturnvoid");
  const uint32_t doc = w.addClass({.name = s["VideoDoc"],
                                   .base = s["MovieClip"],
                                   .flags = kSealed,
                                   .init = iinit,
                                   .traits = {Trait::slot(s["nc"], 0, 0), Trait::slot(s["ns"], 0, 0),
                                              Trait::slot(s["video"], 0, 0), Trait::method(s["onStatus"], onStatus),
                                              Trait::method(s["onMetaData"], onMetaData),
                                              Trait::method(s["onAsyncError"], onAsyncError)}},
                                  {.init = cinit});
  s["doc"] = doc;
  const uint32_t sinit = w.method({.name = w.string("")});
  std::string popScopes;
  for (size_t i = 0; i < std::size(chain); ++i) popScopes += "popscope\n";
  body(sinit, 0,
       "getlocal0\npushscope\ngetscopeobject 0\n" + classScope + "getlex MovieClip\nnewclass doc\n" + popScopes +
           "initproperty VideoDoc\nreturnvoid");
  w.script({.init = sinit, .traits = {Trait::classSlot(s["VideoDoc"], 1, doc)}});
  return w.finish();
}

struct ContentBlock : test::StubbedAbcBlock {
  explicit ContentBlock(const std::string& clipName) : StubbedAbcBlock(videoDocBlock(clipName), 6) {}
};

std::vector<uint8_t> videoDocSwf(const ContentBlock& block) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kStageW * 20, 0, kStageH * 20};
  swf.file.frameRate = uint16_t(20 << 8);
  swf.tags.setBackgroundColor({40, 80, 120});
  swf.tags.doAbc(block.stub());
  swf.tags.symbolClass({{0, "VideoDoc"}});
  swf.tags.showFrame();
  return swf.bytes();
}

// One headless run: every tick's frame and the trace lines.
struct ContentRun {
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int16_t> sound;  ///< What the device played: 44.1 kHz stereo.
  std::vector<std::string> lines;
  std::string log;
};

class NetStreamContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qznscontent-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The bundle `name`: the document's SWF and the clip beside it.
  std::string bundle(const std::string& name, const ContentBlock& block, const std::string& clip) {
    const std::string folder = dir_ + "/" + name;
    mkdir(folder.c_str(), 0755);
    const std::vector<uint8_t> bytes = videoDocSwf(block);
    std::ofstream(folder + "/main.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    (void)std::system(("cp '" + clip + "' '" + folder + "/'").c_str());
    return folder;
  }

  ContentRun run(const std::string& folder, ContentBlock& block, int ticks) {
    ContentRun out;
    HostOptions o;
    o.bundle = folder;
    o.headless = true;
    o.dataDir = folder + "-data";
    AppController app(o, true, [&](const std::string& line) {
      out.log += line + "\n";
      out.lines.push_back(line);
    });
    if (!app.launch()) {
      ADD_FAILURE() << "the content did not start: " << out.log;
      return out;
    }
    auto* device = dynamic_cast<VirtualClockAudioDevice*>(app.audioDevice());
    if (!device) {
      ADD_FAILURE() << "a headless run plays on the virtual clock's device";
      return out;
    }
    device->setTap([&out](const PcmFormat& f, const uint8_t* bytes, uint32_t count) {
      EXPECT_TRUE(f.rate == 44100 && f.channels == 2 && f.bits == 16) << f.rate << " " << f.channels << " " << f.bits;
      const size_t at = out.sound.size();
      out.sound.resize(at + count / 2);
      std::memcpy(out.sound.data() + at, bytes, count / 2 * 2);
    });
    for (int i = 0; i < ticks; ++i) {
      app.tick();
      out.frames.emplace_back(app.surface().pixels(),
                              app.surface().pixels() + size_t(app.surface().width()) * size_t(app.surface().height()));
    }
    // The record lists the pool of this run's core, which goes with the run.
    if (app.player() && app.player()->vmCore()) aotForgetCore(&block.record, app.player()->vmCore());
    return out;
  }

  std::string dir_;
};

// The lines of `run` that start with `prefix`, the prefix cut off.
std::vector<std::string> linesAfter(const ContentRun& run, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : run.lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

std::string ffprobeValue(const std::string& file, const std::string& entry) {
  std::string out;
  if (FILE* p = ::popen(("ffprobe -v error -select_streams " + entry + " -of default=nw=1:nk=1 '" + file + "'").c_str(),
                        "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The clip's picture at the Video's place in `frame` (a stage frame): the
// one picture of the clip it shows within the tolerance, -1 for the stage's
// background alone, -2 for anything else.
// The tolerance: the stream's pictures are converted as the timeline's
// are, two levels more where the Video's deblocking differs from ffmpeg's
// decode; the next picture of the clip is 26 levels away or more. Screen
// video's pictures are RGB already: exact.
constexpr int kInside = 8, kOutside = 12;
int shownPicture(const test::VideoClipReference& clip, const std::vector<uint32_t>& frame, bool exact) {
  int matches = 0, which = -2;
  for (size_t k = 0; k < clip.frameCount(); ++k) {
    int inside = 0, outside = 0;
    clip.worstAgainst(frame.data(), size_t(kStageW), kVideoX, kVideoY, k, inside, outside);
    if (exact ? inside == 0 && outside == 0 : inside <= kInside && outside <= kOutside) ++matches, which = int(k);
  }
  if (matches == 1) return which;
  bool background = true;
  for (int32_t y = kVideoY; y < kVideoY + kClipH; ++y)
    for (int32_t x = kVideoX; x < kVideoX + kClipW; ++x)
      background = background && (frame[size_t(y) * kStageW + size_t(x)] & 0xFFFFFFu) == 0x285078u;
  return background && matches == 0 ? -1 : -2;
}

// The Video's area of `frame` beside ffmpeg's picture k, for a look.
void writeShownBesideReference(const test::VideoClipReference& clip, const std::vector<uint32_t>& frame, size_t k,
                               const std::string& name) {
  std::vector<uint32_t> shown, reference;
  for (int32_t y = 0; y < kClipH; ++y)
    for (int32_t x = 0; x < kClipW; ++x) {
      shown.push_back(frame[size_t(kVideoY + y) * kStageW + size_t(kVideoX + x)] | 0xFF000000u);
      const uint8_t* r = clip.rgbFrame(k) + (size_t(y) * kClipW + size_t(x)) * 3;
      reference.push_back(0xFF000000u | uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2]);
    }
  EXPECT_FALSE(rastertest::writeSideBySidePng(shown, reference, kClipW, kClipH, name).empty());
}

struct ClipCase {
  const char* name;
  const char* file;   // the clip's name: its ending is its container
  const char* video;  // ffmpeg's encoder and options
  uint8_t codec;      // the video codec id (7: H.264)
  const char* audio;  // ffmpeg's sound input and encoder
  const char* videoCodecId, *audioCodecId;  // onMetaData's codec ids
  double minSnr;      // the played sound against ffmpeg's decode, dB
};

std::string ffprobeValue(const std::string& file, const std::string& entry);

// Where ffmpeg's decode of `file` (44.1 kHz stereo) begins in `got`, and how
// far from it the rest is: the offset with the least difference over a
// tenth of a second half a second in, then the whole decode from there but
// the mixer's first buffer, which fades in as every starting channel does.
double soundAgainstFfmpeg(const std::string& folder, const std::string& file, const std::vector<int16_t>& got,
                          size_t* offset) {
  const std::string raw = folder + "/ref.raw";
  std::string error;
  // Mono plays at full level on both sides (ffmpeg's own up-mix lowers it by 3 dB).
  const bool mono = ffprobeValue(folder + "/" + file, "a:0 -show_entries stream=channels") == "1";
  if (!test::videoclip::run("ffmpeg -v error -y -i " + folder + "/" + file + " -f s16le -ar 44100 " +
                                (mono ? "-af 'pan=stereo|c0=c0|c1=c0' " : "-ac 2 ") + raw,
                            folder, error)) {
    ADD_FAILURE() << error;
    return 0;
  }
  const std::vector<uint8_t> bytes = test::videoclip::readFile(raw);
  std::vector<int16_t> want(bytes.size() / 2);
  std::memcpy(want.data(), bytes.data(), want.size() * 2);
  const size_t frames = got.size() / 2, wanted = want.size() / 2;
  auto compare = [&](size_t at, size_t from, size_t n) {
    double err = 0, sig = 0;
    for (size_t f = from; f < from + n; ++f)
      for (size_t c = 0; c < 2; ++c) {
        const double w = want[f * 2 + c], d = double(got[(at + f) * 2 + c]) - w;
        err += d * d;
        sig += w * w;
      }
    return std::pair{err, sig};
  };
  const size_t window = std::min<size_t>(1024, wanted / 4), from = std::min<size_t>(22050, wanted / 3), head = 1024;
  if (wanted < 8192) {
    ADD_FAILURE() << "ffmpeg decoded " << wanted << " frames";
    return 0;
  }
  const size_t best = ::qz::test::leastDifferenceOffset(want, 2, got, from, window, 22050);
  *offset = best;
  if (frames < best + wanted) {
    ADD_FAILURE() << "the sound did not play to its end: " << frames - best << " of " << wanted << " frames";
    return 0;
  }
  const auto [err, sig] = compare(best, head, wanted - head);
  return err > 0 ? 10 * std::log10(sig / err) : 200;
}

class NetStreamContentClipTest : public NetStreamContentTest, public ::testing::WithParamInterface<ClipCase> {};

// Content's own script plays the clip: the status events it hears come in
// order, its onMetaData values are ffprobe's, every picture of the clip
// shows in turn, 100 ms apart on the virtual clock, as ffmpeg decodes it,
// and a second run of the same input gives the same frames and lines.
TEST_P(NetStreamContentClipTest, ContentPlaysTheClipIntoAVideoOnTheStageAsFfmpegDecodesIt) {
  const ClipCase& c = GetParam();
  test::VideoClipReference clip;
  ASSERT_TRUE(test::encodeVideoClip(dir_, c.video, c.codec, kClipW, kClipH, kClipFrames, clip, c.audio, c.file))
      << clip.error;
  ContentBlock block(c.file);
  const std::string folder = bundle(c.name, block, dir_ + "/" + c.file);
  const bool silent = *c.audio == 0;
  constexpr int kTicks = 150;  // 2.5 s at 60 ticks a second, the clip 1.2 s
  const ContentRun first = run(folder, block, kTicks);
  ASSERT_EQ(first.frames.size(), size_t(kTicks)) << first.log;

  // The status events, each once, in order (the picture's size whenever the
  // first picture is decoded); nothing thrown on the way.
  const std::vector<std::string> codes = linesAfter(first, "status ");
  std::vector<std::string> order;
  for (const std::string& code : codes)
    if (code != "NetStream.Video.DimensionChange") order.push_back(code);
  EXPECT_EQ(codes.size() - order.size(), 1u) << first.log;
  EXPECT_EQ(order, (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Buffer.Full", "NetStream.Buffer.Flush",
                                             "NetStream.Buffer.Empty", "NetStream.Play.Stop"}))
      << first.log;
  // The document has no onPlayStatus: the call at the end is the stream's
  // asyncError 2095 carrying the ReferenceError, and nothing goes uncaught.
  EXPECT_EQ(linesAfter(first, "async "), std::vector<std::string>{"1069 Error #2095"}) << first.log;
  for (const std::string& l : first.lines)
    if (l.rfind("async ", 0) != 0) {
      EXPECT_EQ(l.find("Error #"), std::string::npos) << l;
    }

  // onMetaData: what ffprobe reads of the same file.
  std::map<std::string, std::string> meta;
  for (const std::string& l : linesAfter(first, "meta ")) meta[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
  const std::string flv = folder + "/" + c.file;
  EXPECT_DOUBLE_EQ(std::atof(meta["duration"].c_str()), std::atof(ffprobeValue(flv, "v:0 -show_entries format=duration").c_str()));
  EXPECT_EQ(meta["width"], ffprobeValue(flv, "v:0 -show_entries stream=width"));
  EXPECT_EQ(meta["height"], ffprobeValue(flv, "v:0 -show_entries stream=height"));
  // An FLV's writer names the rate "framerate"; an MP4's metadata has it as
  // "videoframerate", from the track's first sample duration.
  EXPECT_EQ(meta[c.codec == 7 ? "videoframerate" : "framerate"] + "/1",
            ffprobeValue(flv, "v:0 -show_entries stream=r_frame_rate"));
  EXPECT_EQ(meta["audiosamplerate"], silent ? "undefined" : ffprobeValue(flv, "a:0 -show_entries stream=sample_rate"));
  EXPECT_EQ(meta["videocodecid"], c.videoCodecId);
  EXPECT_EQ(meta["audiocodecid"], c.audioCodecId);

  // Every tick shows the background or one of the clip's pictures, in
  // order; each picture first shows 100 ms after the one before, within a
  // frame of the stage (3 ticks); the last stays.
  std::vector<int> firstTick(clip.frameCount(), -1);
  int last = -1;
  for (int i = 0; i < kTicks; ++i) {
    const int k = shownPicture(clip, first.frames[size_t(i)], c.codec == 3);
    ASSERT_NE(k, -2) << "tick " << i << " shows no picture of the clip";
    ASSERT_GE(k, last) << "tick " << i;
    if (k >= 0 && firstTick[size_t(k)] < 0) firstTick[size_t(k)] = i;
    last = k;
  }
  EXPECT_EQ(last, kClipFrames - 1);
  for (size_t k = 0; k < firstTick.size(); ++k) ASSERT_GE(firstTick[k], 0) << "picture " << k << " never showed";
  // The first picture shows at once; with sound the clock starts when the
  // first sound is heard, the output's latency later.
  EXPECT_GE(firstTick[1] - firstTick[0], 2);
  EXPECT_LE(firstTick[1] - firstTick[0], silent ? 9 : 15);
  // Every picture to the last at its time, also those due while the last
  // of the sound is still being heard: the clock stays with the listener
  // to the end of the sound, not with what the mixer took.
  for (size_t k = 2; k < firstTick.size(); ++k) EXPECT_NEAR(firstTick[k] - firstTick[1], int(k - 1) * 6, 3) << "picture " << k;
  std::string ticks;
  for (int f : firstTick) ticks += " " + std::to_string(f);
  std::printf("[ frames   ] %s: each picture's first tick:%s\n", c.name, ticks.c_str());
  for (size_t k : {size_t(0), size_t(5), clip.frameCount() - 1})
    writeShownBesideReference(clip, first.frames[size_t(firstTick[k])], k,
                              std::string("netstream_content_") + c.name + "_picture_" + std::to_string(k));

  // The same input, the same run.
  const ContentRun second = run(bundle(std::string(c.name) + "-again", block, flv), block, kTicks);
  ASSERT_EQ(second.frames.size(), first.frames.size());
  // Each picture shows with the same pixels, first at the same tick, loaded
  // or not.
  std::vector<int> againTick(clip.frameCount(), -1);
  for (int i = 0; i < kTicks; ++i) {
    const int k = shownPicture(clip, second.frames[size_t(i)], c.codec == 3);
    ASSERT_NE(k, -2) << "tick " << i << " of the second run";
    if (k >= 0 && againTick[size_t(k)] < 0) againTick[size_t(k)] = i;
  }
  for (size_t k = 0; k < againTick.size(); ++k) {
    ASSERT_GE(againTick[k], 0) << "picture " << k << " never showed in the second run";
    EXPECT_EQ(againTick[k], firstTick[k]) << "picture " << k;
    EXPECT_TRUE(second.frames[size_t(againTick[k])] == first.frames[size_t(firstTick[k])]) << "picture " << k;
  }
  EXPECT_EQ(linesAfter(second, "status "), codes);


  // The sound the mixer played is ffmpeg's decode of the clip's.
  if (silent) {
    for (const ContentRun* r : {&first, &second})
      EXPECT_TRUE(std::all_of(r->sound.begin(), r->sound.end(), [](int16_t v) { return v == 0; }));
  } else {
    for (const ContentRun* r : {&first, &second}) {
      size_t offset = 0;
      const double snr = soundAgainstFfmpeg(folder, c.file, r->sound, &offset);
      std::printf("[ sound    ] %s: ffmpeg's decode starts %zu frames into the device's, %.1f dB\n", c.name, offset, snr);
      EXPECT_GT(snr, c.minSnr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, NetStreamContentClipTest,
    ::testing::Values(
        ClipCase{"h263_silent", "clip.flv", "-c:v flv -g 5", 2, "", "2", "undefined", 0},
        ClipCase{"h263_adpcm", "clip.flv", "-c:v flv -g 5", 2,
                 "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.2 -c:a adpcm_swf -ac 1", "2", "1", 60},
        ClipCase{"screen_mp3", "clip.flv", "-c:v flashsv", 3,
                 "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=1.2 -c:a libmp3lame -ac 2", "3", "2", 60},
        ClipCase{"h264_aac", "clip.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 0 -g 5", 7,
                 "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.2 -c:a aac -ac 2", "avc1", "mp4a", 30}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
