// What a stream measures, on the virtual clock: the byte meters of the
// messages it takes in against ffprobe's packets of the same file, the
// engine-input meters, the presented frame rate, the statistics line of
// the stream's log category, and the picture size onMetaData gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/netstream/MetaDataFields.h"
#include "media/video/netstream/NetStreamWorld.h"
#include "memory/platform/CategoryLog.h"

namespace qz::media::netstream_test {
namespace {

/// ffprobe's packets of one stream of a file: sizes (without the FLV tag's
/// one-byte codec header) and times in ms.
struct ProbedPackets {
  double bytes = 0;
  int count = 0;
  int32_t firstMs = 0, lastMs = 0;
};

ProbedPackets probePackets(const VideoFixtures& fx, const std::string& file, const char* stream) {
  ProbedPackets p;
  const std::string csv = fx.output(std::string("ffprobe -v error -select_streams ") + stream +
                                    " -show_entries packet=pts_time,size -of csv=p=0 " + fx.path(file));
  for (const std::string& line : splitLines(csv)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 2) continue;
    const int32_t ms = int32_t(std::lround(std::stod(f[0]) * 1000));
    if (p.count == 0) p.firstMs = ms;
    p.lastMs = ms;
    p.bytes += std::stod(f[1]);
    ++p.count;
  }
  return p;
}

std::mutex gLogLock;
std::vector<std::string> gLogLines;
void captureLine(int category, const char* line) {
  std::lock_guard<std::mutex> hold(gLogLock);
  if (category == NetStreamCore::kStatisticsLogCategory) gLogLines.emplace_back(line);
}

class NetStreamStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(gLogLock);
    gLogLines.clear();
  }
  void TearDown() override {
    setLogCategoryEnabled(NetStreamCore::kStatisticsLogCategory, false);
    setCategoryLogSink(nullptr);
  }

  /// Three seconds at 20 pictures a second, H.263 with SWF ADPCM sound.
  std::vector<std::unique_ptr<RtmpMessage>> clip() {
    EXPECT_TRUE(w.clips.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=20 -f lavfi -i "
                            "sine=frequency=440:sample_rate=22050 -t 3 -c:v flv -c:a adpcm_swf " +
                            w.clips.path("stats.flv")));
    return flvMessages(w.clips.read("stats.flv"));
  }

  /// Plays the whole clip, one service every 50 ms (each presents the next
  /// picture); the number of pictures presented.
  int playThrough(std::vector<std::unique_ptr<RtmpMessage>>& messages) {
    w.play();
    w.queue(messages);
    w.core->playQueue().markEnded();
    int presented = 0;
    for (int i = 0; i < 5 && !w.core->engine; ++i) presented += w.tick(50);
    EXPECT_NE(w.core->engine, nullptr);
    if (!w.core->engine) return presented;
    w.feed();
    for (int i = 0; i < 70; ++i) presented += w.tick(50);
    return presented;
  }

  NetStreamWorld w;
};

TEST_F(NetStreamStatisticsTest, InfoCountsTheBytesFfprobeFindsAndRatesFollowTheMeters) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  const ProbedPackets video = probePackets(w.clips, "stats.flv", "v");
  const ProbedPackets audio = probePackets(w.clips, "stats.flv", "a");
  ASSERT_EQ(video.count, 60);
  ASSERT_GT(audio.count, 5);
  double dataBytes = 0;
  for (const auto& m : messages) {
    if (m->type() == 18) dataBytes += m->dataSize();
  }
  ASSERT_GT(dataBytes, 0);
  // Each FLV tag carries one codec byte ffprobe does not count.
  const double videoBytes = video.bytes + video.count, audioBytes = audio.bytes + audio.count;

  NetStreamCore& c = *w.core;
  const int32_t arrival = w.host.clock;
  const int presented = playThrough(messages);
  EXPECT_EQ(c.byteCount(9), videoBytes);
  EXPECT_EQ(c.byteCount(8), audioBytes);
  EXPECT_EQ(c.byteCount(18), dataBytes);
  EXPECT_EQ(c.byteCount(0), videoBytes + audioBytes + dataBytes);
  EXPECT_EQ(c.byteCount(5), 0);
  // Everything came in one moment more than two seconds ago: no current rate.
  ASSERT_GT(w.host.clock - arrival, 2000);
  EXPECT_EQ(c.bytesPerSecond(0), 0);
  EXPECT_EQ(c.bytesPerSecond(9), 0);
  // One arrival time is no span: the highest rate is the current one.
  EXPECT_EQ(c.maxBytesPerSecond(), 0);
  // The engine's input over the media times of the frames handed to it.
  const double expected = videoBytes * 1000 / (video.lastMs - video.firstMs) +
                          audioBytes * 1000 / (audio.lastMs - audio.firstMs);
  EXPECT_NEAR(c.playbackBytesPerSecond(), expected, 1e-6);
  // Every picture was presented, one per service at the clip's rate.
  EXPECT_EQ(presented, video.count);
  EXPECT_EQ(c.decodedFrames, uint32_t(video.count));
  (void)c.service();  // Still within four seconds of the last picture.
  EXPECT_GT(c.readCurrentFps(), 0);
}

// What a stream holds buffered (telemetry's network figure) is the bytes of
// the messages queued and not yet played: all of ffprobe's packets of the
// clip with their codec bytes and the data messages, then less as it plays.
TEST_F(NetStreamStatisticsTest, BufferedBytesAreTheQueuedMessagesOfTheClip) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  const ProbedPackets video = probePackets(w.clips, "stats.flv", "v");
  const ProbedPackets audio = probePackets(w.clips, "stats.flv", "a");
  double dataBytes = 0;
  for (const auto& m : messages)
    if (m->type() == 18) dataBytes += m->dataSize();
  NetStreamCore& c = *w.core;
  EXPECT_EQ(c.bufferedBytes(), 0u);
  w.play();
  w.queue(messages);
  EXPECT_EQ(double(c.bufferedBytes()), video.bytes + video.count + audio.bytes + audio.count + dataBytes);
  c.playQueue().markEnded();
  for (int i = 0; i < 5 && !c.engine; ++i) w.tick(50);
  ASSERT_NE(c.engine, nullptr);
  w.feed();
  for (int i = 0; i < 70; ++i) w.tick(50);
  EXPECT_LT(double(c.bufferedBytes()), video.bytes / 2);
}

TEST_F(NetStreamStatisticsTest, RatesOfMessagesArrivingNowAndInTheLastTwoSeconds) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  NetStreamCore& c = *w.core;
  w.play();
  // Half now, half 1500 ms later: the older half weighs half.
  const size_t half = messages.size() / 2;
  double first = 0, second = 0;
  for (size_t i = 0; i < messages.size(); ++i) (i < half ? first : second) += messages[i]->dataSize();
  w.queue(messages, 0, half);
  EXPECT_EQ(c.bytesPerSecond(0), first);  // Within a second the span is a second.
  EXPECT_EQ(c.maxBytesPerSecond(), first);
  w.host.clock += 1500;
  w.queue(messages, half);
  EXPECT_NEAR(c.bytesPerSecond(0), (first * 0.5 + second) * 1000 / 1500, 1e-6);
  // The whole span less a pause of 1000 ms between the two halves.
  c.addBufferMarker(ByteRateMeter::kPauseStart);
  w.host.clock += 1000;
  c.addBufferMarker(ByteRateMeter::kResume);
  EXPECT_NEAR(c.maxBytesPerSecond(), (first + second) * 1000 / 1500, 1e-6);
}

TEST_F(NetStreamStatisticsTest, CurrentFpsIsTheClipsFrameRate) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  const std::string rate = w.clips.output("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate "
                                          "-of csv=p=0 " + w.clips.path("stats.flv"));
  const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
  NetStreamCore& c = *w.core;
  w.play();
  w.queue(messages);
  for (int i = 0; i < 5 && !c.engine; ++i) (void)w.tick(50);
  ASSERT_NE(c.engine, nullptr);
  w.feed();
  // Fewer than sixteen pictures: no rate yet; then the clip's.
  for (int i = 0; i < 40 && c.decodedFrames < 16; ++i) {
    EXPECT_EQ(c.readCurrentFps(), 0) << c.decodedFrames;
    (void)w.tick(50);
  }
  ASSERT_EQ(c.decodedFrames, 16u);
  EXPECT_DOUBLE_EQ(c.readCurrentFps(), fps);
  // Four seconds without a picture end the count.
  w.host.clock += 4001;
  c.countFrame(false);
  EXPECT_EQ(c.readCurrentFps(), 0);
  EXPECT_EQ(c.decodedFrames, 0u);
}

TEST_F(NetStreamStatisticsTest, TheStatisticsLineGoesToItsLogAtClose) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  const ProbedPackets video = probePackets(w.clips, "stats.flv", "v");
  const ProbedPackets audio = probePackets(w.clips, "stats.flv", "a");
  setCategoryLogSink(&captureLine);
  setLogCategoryEnabled(NetStreamCore::kStatisticsLogCategory, true);
  const int32_t start = w.host.clock;
  ASSERT_EQ(playThrough(messages), video.count);
  NetStreamCore& c = *w.core;
  // The presented-frame meter has the arrivals on the player clock.
  EXPECT_EQ(c.meters[NetStreamCore::kRenderedVideoMeter].count(), uint32_t(video.count));
  const int32_t startTime = c.meters[NetStreamCore::kRenderedVideoMeter].firstTime();
  EXPECT_GT(startTime, start);
  c.close(false);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(gLogLock);
    lines = gLogLines;
  }
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  auto twoDecimals = [](double x) { return std::floor((x + 0.005) * 100) / 100; };
  auto number = [](double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", x);
    return std::string(b);
  };
  const double spanV = video.lastMs - video.firstMs, spanA = audio.lastMs - audio.firstMs;
  std::string expected = "videoStartTime=" + std::to_string(startTime) +
                         ",encodedFPS=" + number(twoDecimals(video.count * 1000.0 / spanV)) +
                         ",renderingFPS=20,droppedFrames=0,codec=sorenson" + ",encodedVideoBitrate=" +
                         std::to_string(int64_t((video.bytes + video.count) * 1000 / spanV) >> 7) + "k";
  EXPECT_EQ(line.substr(0, expected.size()), expected) << line;
  // The pictures arrived in one moment: no rendering bit rate; the CPU
  // average is the process's, so only its presence is checked.
  EXPECT_EQ(line.find("renderingVideoBitrate"), std::string::npos) << line;
  EXPECT_NE(line.find(",averageCPUUsage="), std::string::npos) << line;
  // The memory average is the page heap's pages in use, in bytes.
  const size_t memoryAt = line.find(",averageMemoryUsage=");
  ASSERT_NE(memoryAt, std::string::npos) << line;
  EXPECT_GT(std::stod(line.substr(memoryAt + 20)), 4096.0) << line;
  const std::string tail = ",width=64,height=48,encodedAudioBitrate=" +
                           std::to_string(int64_t((audio.bytes + audio.count) * 1000 / spanA) >> 7) +
                           "k,hardwareDecode=no,render=Video,url=\r\n";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  // Closing emptied the meters.
  EXPECT_EQ(c.byteCount(0), 0);
  EXPECT_EQ(c.meters[NetStreamCore::kRenderedVideoMeter].count(), 0u);
}

TEST_F(NetStreamStatisticsTest, WithItsLogOffNoLineIsWrittenAndThePresentedMeterStaysEmpty) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  setCategoryLogSink(&captureLine);
  (void)playThrough(messages);
  NetStreamCore& c = *w.core;
  EXPECT_EQ(c.meters[NetStreamCore::kRenderedVideoMeter].count(), 0u);
  EXPECT_GT(c.meters[NetStreamCore::kVideoInputMeter].count(), 0u);
  c.close(false);
  std::lock_guard<std::mutex> hold(gLogLock);
  EXPECT_TRUE(gLogLines.empty());
}

TEST_F(NetStreamStatisticsTest, WithoutAnEngineTheLineTakesTheAudioFrameRate) {
  setLogCategoryEnabled(NetStreamCore::kStatisticsLogCategory, true);
  NetStreamCore& c = *w.core;
  ASSERT_EQ(c.engine, nullptr);
  // Sixteen pictures 40 ms apart: 25 a second.
  for (int i = 0; i < 17; ++i) {
    w.host.clock += 40;
    c.countFrame(true);
  }
  EXPECT_EQ(c.readCurrentFps(), 25);
  // Audio frames over two seconds, 100 ms apart: 21 frames of 100 bytes.
  for (int i = 0; i <= 20; ++i) c.countEngineInput(100, i * 100, 8);
  EXPECT_EQ(c.statisticsLine(),
            "encodedFPS=10.5,droppedFrames=0,encodedAudioBitrate=" + std::to_string((2100 * 1000 / 2000) >> 7) +
                "k,hardwareDecode=no,render=Video,url=\r\n");
}

TEST_F(NetStreamStatisticsTest, OnMetaDataGivesTheVideoSize) {
  ASSERT_TRUE(w.clips.run("ffmpeg -v error -y -f lavfi -i testsrc=size=80x60:rate=10 -t 0.5 -c:v flv " +
                          w.clips.path("meta.flv")));
  const std::string size = w.clips.output("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                          "-of csv=p=0 " + w.clips.path("meta.flv"));
  std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(w.clips.read("meta.flv"));
  ASSERT_EQ(messages.front()->type(), 18);
  NetStreamCore& c = *w.core;
  VideoStreamFeed& feed = c;  // What an attached Video's videoWidth reads.
  EXPECT_EQ(feed.videoWidth(), 0);
  (void)c.deliverDataMessage(messages.front().get());  // The owner here takes no data messages.
  EXPECT_EQ(std::to_string(feed.videoWidth()) + "," + std::to_string(feed.videoHeight()), splitLines(size)[0]);
  EXPECT_EQ(c.metadataFrameRate, 10);
}

/// An onMetaData body (AMF0) of an ECMA array with number fields.
std::vector<uint8_t> metaDataBody(const std::vector<std::pair<std::string, double>>& fields) {
  std::vector<uint8_t> b = {0x02, 0, 10};
  for (char ch : std::string("onMetaData")) b.push_back(uint8_t(ch));
  b.insert(b.end(), {0x08, 0, 0, 0, uint8_t(fields.size())});
  for (const auto& [name, value] : fields) {
    b.push_back(0);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0x00);
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 7; i >= 0; --i) b.push_back(uint8_t(bits >> (8 * i)));
  }
  b.insert(b.end(), {0, 0, 0x09});
  return b;
}

TEST_F(NetStreamStatisticsTest, MetaDataSizeRules) {
  struct Row {
    std::vector<std::pair<std::string, double>> fields;
    int32_t width, height;
    double frameRate;
  };
  const Row rows[] = {
      {{{"width", -1}, {"height", 48}}, 0, 0, 0},  // A negative side resets both.
      {{{"width", 320.9}, {"height", 240}, {"videoframerate", 12}}, 320, 240, 12},
      {{{"videoframerate", 12}, {"framerate", 25}}, 0, 0, 25},  // "framerate" first.
  };
  for (const Row& r : rows) {
    NetStreamWorld world;
    const std::vector<uint8_t> body = metaDataBody(r.fields);
    world.core->takeMetaDataFields(body.data(), uint32_t(body.size()));
    EXPECT_EQ(world.core->videoWidth(), r.width);
    EXPECT_EQ(world.core->videoHeight(), r.height);
    EXPECT_EQ(world.core->metadataFrameRate, r.frameRate);
  }
  // A size already known stays; every cut of a body ends with the fields before the cut.
  NetStreamWorld world;
  std::vector<uint8_t> body = metaDataBody({{"width", 100}, {"height", 50}});
  world.core->takeMetaDataFields(body.data(), uint32_t(body.size()));
  body = metaDataBody({{"width", 200}, {"height", 70}});
  world.core->takeMetaDataFields(body.data(), uint32_t(body.size()));
  EXPECT_EQ(world.core->videoWidth(), 100);
  // (The height's number ends before the three bytes of the end marker.)
  for (uint32_t cut = 0; cut < body.size(); ++cut) {
    const MetaDataFields f = readMetaDataFields(body.data(), cut);
    EXPECT_EQ(f.hasHeight, cut >= body.size() - 3) << cut;
    EXPECT_EQ(f.hasWidth, cut >= body.size() - 3 - 17) << cut;
  }
}

}  // namespace
}  // namespace qz::media::netstream_test
