// Sound.load over the URL streams: a local file and a loopback HTTP server
// (tests/media/sound_http_server.py, started by the suite) whose download
// stalls exactly where the test says. MP3 files are made by sox and lame;
// lengths are checked against ffprobe's frames, what played against
// ffmpeg's decoding, tags against what lame wrote.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "memory/base/PlayerAsync.h"
#include "net/http/PlatformUrlStream.h"
#include "player/PlayerHooks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/PythonServer.h"

namespace qz::test {
namespace {

using abc_apilib::kClass_Sound;
using abc_apilib::kClass_URLRequest;

// The suite's folder, made anew by each set-up of the suite (a repeated run
// sets it up again after the last tear-down removed it).
std::string& folder() {
  static std::string dir;
  return dir;
}
std::string path(const std::string& n) { return folder() + "/" + n; }
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
std::vector<uint8_t> readFile(const std::string& n) {
  std::ifstream in(path(n), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::vector<int16_t> readRaw(const std::string& n) {
  std::vector<uint8_t> b = readFile(n);
  std::vector<int16_t> s(b.size() / 2);
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}
// The samples of every frame ffprobe finds.
long ffprobeSamples(const std::string& n) {
  std::string cmd = "ffprobe -v error -select_streams a -show_frames -show_entries frame=nb_samples -of csv=p=0 " +
                    path(n);
  FILE* p = popen(cmd.c_str(), "r");
  long total = 0, v = 0;
  while (p && fscanf(p, "%ld", &v) == 1) total += v;
  if (p) pclose(p);
  return total;
}

// The server runs until this object goes.
class SoundServer {
 public:
  SoundServer() : server_(QZ_SOUND_HTTP_SERVER, {folder()}) {}
  /// Lets one held response send the rest of its file.
  void release() { server_.writeLine("release"); }
  std::string url(const std::string& p) const { return "http://127.0.0.1:" + std::to_string(port()) + p; }
  int port() const { return server_.port(); }

 private:
  PythonServer server_;
};

class SoundLoadTest : public ApiPlayerTest {
 protected:
  static void SetUpTestSuite() {
    char d[] = "/tmp/qzsoundloadXXXXXX";
    folder() = mkdtemp(d) ? d : "";
    // Three seconds of a tone, stereo at 44.1 kHz with both tag versions; one second mono at 22.05 kHz.
    made_ = !folder().empty() &&
            run("sox -n -r 44100 -c 2 -b 16 " + path("tone.wav") + " synth 3 sine 440 sine 660 gain -6") &&
            run("lame --silent -t -b 128 --add-id3v2 --tt Counting --ta Tester --ty 2026 " + path("tone.wav") +
                " " + path("tone.mp3")) &&
            run("ffmpeg -v error -y -i " + path("tone.mp3") + " -f s16le -ac 2 " + path("tone.raw")) &&
            run("sox -n -r 22050 -c 1 -b 16 " + path("low.wav") + " synth 1 sine 300 gain -6") &&
            run("lame --silent -t -b 32 " + path("low.wav") + " " + path("low.mp3"));
  }
  static void TearDownTestSuite() {
    if (!folder().empty()) (void)run("rm -rf " + folder());
    folder().clear();
  }

  void SetUp() override {
    ApiPlayerTest::SetUp();
    ASSERT_TRUE(made_) << "sox, lame or ffmpeg failed";
    world.player().setAudioHooks(&media::mixerPlayerHooks());
    // "app:/" names the test's folder.
    savedRoots_ = net::LocalUrlRoots::instance().resolve;
    net::LocalUrlRoots::instance().resolve = [](const std::string& url, std::string* p) {
      if (url.compare(0, 5, "app:/") != 0) return false;
      *p = path(url.substr(5));
      return true;
    };
  }
  void TearDown() override {
    inPlayer(world.player(), [&] {
      for (int i = 0; i < keptCount_; ++i) releaseCountedRef(&kept_[i]);
      media::mixerPlayerHooks().playerClosing(world.player());
    });
    media::closeProcessAudioOutput();
    net::LocalUrlRoots::instance().resolve = savedRoots_;
    net::HttpSessionSettings::instance().defaultIdleTimeoutMs = net::HttpSessionSettings::kDefaultIdleTimeoutMs;
    ApiPlayerTest::TearDown();
  }
  std::function<bool(const std::string&, std::string*)> savedRoots_;
  // Runs `body` as code of application content.
  void asApp(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), app);
      body();
    });
  }
  ScriptValue keep(ScriptValue v) {
    kept_[keptCount_] = valueObject(v);
    retainCountedRef(&kept_[keptCount_++]);
    return v;
  }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  double number(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  // A Sound loading `url` (with a buffer time in ms when not 0), its events kept as words.
  ScriptValue load(const std::string& url, double bufferTime = 0) {
    ScriptValue sound = keep(make(kClass_Sound));
    for (const char* type : {"open", "progress", "id3", "complete", "ioError", "securityError"}) {
      call(sound, "addEventListener", {s(type), listener([this, type](ScriptValue e) {
             std::string word = type;
             if (word == "ioError" || word == "securityError") {
               word += ":" + text(get(e, "errorID"));
               errorText = text(get(e, "text"));
             }
             if (!heard.empty() && word == "progress" && heard.back() == "progress") return;
             heard.push_back(word);
           })});
    }
    ScriptValue request = make(kClass_URLRequest, {s(url.c_str())});
    if (bufferTime > 0) {
      call(sound, "load", {request, make(abc_apilib::kClass_SoundLoaderContext, {num(bufferTime)})});
    } else {
      call(sound, "load", {request});
    }
    return sound;
  }
  // The stream's messages and a frame (its request step opens what load
  // queued; the mixer's step starts channels whose data arrived), until
  // `done` (a wall-time guard only: nothing here waits on a clock).
  void runUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return ADD_FAILURE() << "the load did not get there";
      inPlayer(world.player(), [&] {
        world.player().serviceAsyncMessages(1000);
        world.player().processFrame();
        media::mixerPlayerHooks().dispatchCompletions(world.player());
      });
      std::this_thread::yield();
    }
  }
  // A frame, and the mixer's part of the frame step (deferred starts, completions).
  void frame() {
    inPlayer(world.player(), [&] {
      world.player().processFrame();
      media::mixerPlayerHooks().dispatchCompletions(world.player());
    });
  }
  bool heardWord(const std::string& w) const { return std::find(heard.begin(), heard.end(), w) != heard.end(); }
  std::string words() const {
    std::string out;
    for (const std::string& w : heard) out += (out.empty() ? "" : " ") + w;
    return out;
  }
  static bool made_;
  std::vector<std::string> heard;
  std::string errorText;
  ScriptObject* kept_[8] = {};
  int keptCount_ = 0;
  CollectorRoot keepRoot_{world.player().collector(), kept_, sizeof kept_};
  media::testing::PcmCapture capture;
};
bool SoundLoadTest::made_ = false;

// A whole file of the application's folder: the events in order, the byte counts,
// the length from every frame (ffprobe's count, converted to 44.1 kHz for
// the 22.05 kHz file), the tags lame wrote, and what plays after "complete"
// is ffmpeg's decoding of the file.
TEST_F(SoundLoadTest, ALocalFileLoadsWithItsEventsLengthAndTags) {
  struct Row {
    const char* name;
    const char* events;
    int rate;
  } rows[] = {
      // "id3" once the ID3v2 tag is in, and again at the end for the ID3v1 tag.
      {"tone.mp3", "open progress id3 progress id3 complete", 44100},
      {"low.mp3", "open progress complete", 22050},
  };
  ScriptValue tone;
  for (const Row& row : rows) {
    heard.clear();
    ScriptValue sound;
    asApp([&] { sound = load(std::string("app:/") + row.name); });
    if (row.rate == 44100) tone = sound;
    EXPECT_EQ(words(), "") << "nothing happens inside load";
    runUntil([&] { return heardWord("complete") || heardWord("ioError:2032"); });
    EXPECT_EQ(words(), row.events) << row.name;
    double size = double(readFile(row.name).size());
    long samples = ffprobeSamples(row.name);
    ASSERT_GT(samples, 0);
    asApp([&] {
      EXPECT_EQ(number(sound, "bytesLoaded"), size);
      EXPECT_EQ(number(sound, "bytesTotal"), size);
      EXPECT_FALSE(valueToBoolean(get(sound, "isBuffering")));
      EXPECT_NEAR(number(sound, "length"), samples * 1000.0 / row.rate, 1e-6) << row.name;
      EXPECT_EQ(text(get(sound, "url")), std::string("app:/") + row.name);
    });
  }
  asApp([&] {
    ScriptValue id3 = get(tone, "id3");
    EXPECT_EQ(text(get(id3, "songName")), "Counting");
    EXPECT_EQ(text(get(id3, "artist")), "Tester");
    EXPECT_EQ(text(get(id3, "year")), "2026");
    EXPECT_EQ(text(get(id3, "TIT2")), "Counting") << "the ID3v2 frames by their ids";

    ScriptValue channel = call(tone, "play");
    ASSERT_FALSE(isNullValue(channel));

  });
  frame();  // channels of a loaded Sound start on the next frame
  std::vector<int16_t> want = readRaw("tone.raw");
  capture.pump(uint32_t(7 * 1024 + want.size() / 2 + 4096));
  ASSERT_TRUE(capture.writeWav(path("local_tone.wav")));
  std::vector<int16_t> played = capture.samples();
  // The output's first buffers were mixed before the frame started the channel.
  size_t start = 0;
  while (start < played.size() && played[start] == 0) ++start;
  start &= ~size_t(1);
  ASSERT_LT(start, played.size());
  double signal = 0, noise = 0;
  size_t lead = 0;
  while (lead < want.size() && want[lead] == 0) ++lead;
  lead &= ~size_t(1);
  for (size_t i = lead; i < want.size() && start + i - lead < played.size(); ++i) {
    double d = double(played[start + i - lead]) - want[i];
    signal += double(want[i]) * want[i];
    noise += d * d;
  }
  EXPECT_GT(signal, 1e9) << "the tone is heard";
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0) << "against ffmpeg's decoding";
}

// A file as lame writes it by default, an "Info" frame with the encoder's
// delay and padding first: its length is ffprobe's duration (the info frame
// no part of it; it read 26 ms longer), and what plays is ffmpeg's decoding
// sample for sample (within libmad's rounding), from the first sample after
// the encoder's delay to the last before its padding, where it used to
// begin with 1152 samples of silence.
TEST_F(SoundLoadTest, AnEncodersInfoFrameIsNotPlayedAndItsGapsAreDropped) {
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + path("gapless.wav") + " synth 2 sine 300 sine 500 gain -6"));
  ASSERT_TRUE(run("lame --silent -b 128 " + path("gapless.wav") + " " + path("gapless.mp3")));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + path("gapless.mp3") + " -f s16le -ac 2 " + path("gapless.raw")));
  const std::string probe = "ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 " +
                            path("gapless.mp3");
  FILE* p = popen(probe.c_str(), "r");
  double duration = 0;
  ASSERT_TRUE(p && fscanf(p, "%lf", &duration) == 1);
  pclose(p);
  ScriptValue sound;
  asApp([&] { sound = load("app:/gapless.mp3"); });
  runUntil([&] { return heardWord("complete") || heardWord("ioError:2032"); });
  ASSERT_TRUE(heardWord("complete")) << words();
  ScriptValue channel;
  asApp([&] {
    EXPECT_NEAR(number(sound, "length"), duration * 1000, 0.001) << "ffprobe's duration";
    channel = keep(call(sound, "play"));
    ASSERT_FALSE(isNullValue(channel));
  });
  frame();  // channels of a loaded Sound start on the next frame
  const std::vector<int16_t> want = readRaw("gapless.raw");
  ASSERT_EQ(want.size(), 2u * 88200) << "ffmpeg decodes the two seconds lame was given";
  capture.pump(uint32_t(8 * 1024 + want.size() / 2 + 4096));
  ASSERT_TRUE(capture.writeWav(path("gapless_played.wav")));
  const std::vector<int16_t> played = capture.samples();
  // The channel starts at a buffer's edge after the buffers mixed before the frame.
  size_t start = 0;
  while (start < played.size() && played[start] == 0) ++start;
  size_t lead = 0;
  while (lead < want.size() && want[lead] == 0) ++lead;
  ASSERT_EQ(lead % 2, start % 2);
  ASSERT_GE(start, lead);
  start -= lead;
  ASSERT_EQ(start % 2048, 0u) << "the sound begins where a buffer begins, its first sample at once";
  ASSERT_GE(played.size(), start + want.size() + 16);
  size_t mismatched = 0;
  for (size_t i = 0; i < want.size(); ++i) mismatched += std::abs(int(played[start + i]) - want[i]) > 1;
  EXPECT_EQ(mismatched, 0u) << "against ffmpeg's decoding";
  for (size_t i = start + want.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << "past the padding, at " << i;
}

// A channel started before any data waits; it starts once the first frame
// is in and a bufferTime (500 ms) of sound has arrived, overtakes the
// download (which stalls where the server holds it), sets isBuffering and
// plays silence; the rest of the file clears it and the sound goes on from
// the frame where it stopped. Without the gap, what
// played is ffmpeg's decoding of the file.
TEST_F(SoundLoadTest, PlayingWhileLoadingWaitsForDataAndBuffersWhenItOvertakes) {
  SoundServer server;
  ASSERT_GT(server.port(), 0);
  std::vector<uint8_t> file = readFile("tone.mp3");
  const size_t first = file.size() / 3;
  ScriptValue sound, channel;
  asApp([&] {
    sound = load(server.url("/held/tone.mp3?first=" + std::to_string(first)), 500);
    channel = keep(call(sound, "play"));
    ASSERT_FALSE(isNullValue(channel)) << "a loading Sound plays";
    EXPECT_EQ(number(sound, "length"), 0) << "no frame yet";
  });
  runUntil([&] {
    double n = 0;
    asApp([&] { n = number(sound, "bytesLoaded"); });
    return n >= double(first);
  });
  asApp([&] {
    EXPECT_EQ(number(sound, "bytesTotal"), double(file.size()));
    EXPECT_GT(number(sound, "length"), 900) << "the length counted so far";
    EXPECT_LT(number(sound, "length"), 1100);
  });
  frame();
  // About a second arrived; two seconds of output overtake it.
  capture.pump(7 * 1024 + 2 * 44100);
  asApp([&] { EXPECT_TRUE(valueToBoolean(get(sound, "isBuffering"))); });
  server.release();
  runUntil([&] { return heardWord("complete"); });
  EXPECT_EQ(heard.front(), "open");
  asApp([&] {
    EXPECT_FALSE(valueToBoolean(get(sound, "isBuffering"))) << "the data ran a bufferTime ahead again";
    EXPECT_NEAR(number(sound, "length"), ffprobeSamples("tone.mp3") / 44.1, 1e-6);
  });
  capture.pump(4 * 44100);
  ASSERT_TRUE(capture.writeWav(path("stalled_tone.wav")));

  std::vector<int16_t> played = capture.samples();
  std::vector<int16_t> want = readRaw("tone.raw");
  // Leading silence, the first part, the gap, the rest: the gap is the
  // longest run of silent frames after sound began.
  size_t begin = 0;
  while (begin < played.size() && played[begin] == 0) ++begin;
  begin &= ~size_t(1);
  size_t gapAt = 0, gapLength = 0;
  for (size_t i = begin; i + 1 < played.size();) {
    size_t j = i;
    while (j + 1 < played.size() && played[j] == 0 && played[j + 1] == 0) j += 2;
    if (j - i > gapLength && j + 1 < played.size()) {
      gapAt = i;
      gapLength = j - i;
    }
    i = j == i ? i + 2 : j;
  }
  ASSERT_GT(gapLength, size_t(2 * 4410)) << "a silence of more than 100 ms while the download stalled";
  std::vector<int16_t> joined(played.begin() + long(begin), played.begin() + long(gapAt));
  joined.insert(joined.end(), played.begin() + long(gapAt + gapLength), played.end());
  size_t lead = 0;
  while (lead < want.size() && want[lead] == 0) ++lead;
  lead &= ~size_t(1);
  ASSERT_GE(joined.size() + lead, want.size());
  double signal = 0, noise = 0;
  for (size_t i = lead; i < want.size(); ++i) {
    double d = double(joined[i - lead]) - want[i];
    signal += double(want[i]) * want[i];
    noise += d * d;
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0) << "nothing lost or repeated across the stall";
}

// close in the middle of a download: no event follows, and what arrived
// keeps playing. A missing file and a refused connection end in "ioError"
// 2032 naming the URL, and no "complete".
TEST_F(SoundLoadTest, CloseStopsTheEventsAndAFailedDownloadReportsAnIoError) {
  SoundServer server;
  ASSERT_GT(server.port(), 0);
  const size_t first = readFile("tone.mp3").size() / 3;
  ScriptValue sound, channel;
  asApp([&] {
    sound = load(server.url("/held/tone.mp3?first=" + std::to_string(first)), 500);
    channel = keep(call(sound, "play"));
  });
  runUntil([&] {
    double n = 0;
    asApp([&] { n = number(sound, "bytesLoaded"); });
    return n >= double(first);
  });
  frame();
  asApp([&] { call(sound, "close"); });
  heard.clear();
  server.release();
  // A second load over the same server ends after the first's rest was sent.
  ScriptValue after;
  asApp([&] { after = load(server.url("/file/low.mp3")); });
  runUntil([&] { return heardWord("complete"); });
  EXPECT_EQ(words(), "open progress complete") << "nothing after close, only the second load's events";
  capture.pump(7 * 1024 + 44100 / 2);
  size_t sounding = 0;
  for (int16_t v : capture.samples()) sounding += v != 0;
  EXPECT_GT(sounding, size_t(44100 / 4)) << "the data loaded before close plays";

  for (std::string url : {server.url("/file/missing.mp3"), std::string("http://127.0.0.1:1/refused.mp3")}) {
    heard.clear();
    asApp([&] { load(url); });
    runUntil([&] { return heardWord("ioError:2032"); });
    EXPECT_FALSE(heardWord("complete")) << url;
    EXPECT_NE(errorText.find(url), std::string::npos) << errorText;
  }
}

// A download that stops in the middle of the file ends in ioError 2032
// once nothing has arrived for the idle time-out (shortened here from the
// default minute), where it heard "open" and progress and then nothing for
// ever; what arrived stays the Sound's.
TEST_F(SoundLoadTest, ADownloadThatStopsEndsInAnIoErrorAfterTheTimeOut) {
  SoundServer server;
  ASSERT_GT(server.port(), 0);
  net::HttpSessionSettings::instance().defaultIdleTimeoutMs = 300;
  const size_t first = readFile("tone.mp3").size() / 3;
  ScriptValue sound;
  asApp([&] { sound = load(server.url("/held/tone.mp3?first=" + std::to_string(first))); });
  runUntil([&] { return heardWord("complete") || heardWord("ioError:2032"); });
  net::HttpSessionSettings::instance().defaultIdleTimeoutMs = net::HttpSessionSettings::kDefaultIdleTimeoutMs;
  server.release();
  EXPECT_EQ(words(), "open progress id3 progress ioError:2032");
  asApp([&] {
    EXPECT_EQ(number(sound, "bytesLoaded"), double(first));
    EXPECT_GT(number(sound, "length"), 0) << "the data that arrived";
  });
}

}  // namespace
}  // namespace qz::test
