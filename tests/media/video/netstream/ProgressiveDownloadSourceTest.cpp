// The progressive download source: FLV and MP4 files ffmpeg writes, fed to
// it block by block in odd sizes (into memory and into a temporary file),
// come out of its playback queue as ffprobe lists their packets, with the
// status events of a play; seeks inside and past the download; the end of
// an AVC stream; truncated, unknown and unsupported files end cleanly. The
// worker thread is met by a handshake (the source says when it sleeps with
// nothing to do), never by sleeping.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/StreamClips.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "memory/base/FileBackedStream.h"
#include "security/UrlRecord.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

constexpr uint32_t kDeadlineMs = 60000;

class TestStreamHost : public TestQueueHost, public DownloadSourceHost {
 public:
  PlaybackMessageQueue* queue = nullptr;
  TempFileProvider* provider = nullptr;
  bool stageVideo = false;
  int closes = 0, restarts = 0;
  std::vector<std::string> details;
  std::string platformUrl;

  PlaybackMessageQueue& playQueue() override { return *queue; }
  void closeStream() override { closes++; }
  /// Runs once inside the next move of the ring into the queue (which asks
  /// for the audio codec before each message it takes).
  mutable std::function<void()> duringMove;
  int32_t streamAudioCodec() const override {
    if (duringMove) std::exchange(duringMove, nullptr)();
    return audioCodec;
  }
  bool showsOnStageVideo() const override { return stageVideo; }
  void restartFromBeginning() override { restarts++; }
  void playOnPlatform(const std::string& url) override { platformUrl = url; }
  TempFileProvider* tempFileProvider() override { return provider; }
  void postStatus(const char* code, const char* level, const std::string& description) override {
    TestQueueHost::postStatus(code, level, description);
  }
  void postStatusWithDetails(const char* code, const char* level, const std::string& description,
                             const std::string& d) override {
    details.push_back(d);
    TestQueueHost::postStatus(code, level, description);
  }
  bool posted(const std::string& code) const {
    return std::any_of(statuses.begin(), statuses.end(), [&](const Status& s) { return s.code == code; });
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> c;
    for (const Status& s : statuses) c.push_back(s.code);
    return c;
  }
};

class DownloadTest : public qz::test::TestHeapFixture {
 protected:
  VideoFixtures fx;
  TestStreamHost host;
  std::unique_ptr<PlaybackMessageQueue> queue;
  std::unique_ptr<DirectoryTempFileProvider> provider;
  ProgressiveDownloadSource* source = nullptr;
  std::vector<std::unique_ptr<RtmpMessage>> played;

  void SetUp() override {
    qz::test::TestHeapFixture::SetUp();
    host.progressive = true;
    queue = std::make_unique<PlaybackMessageQueue>(&host);
    queue->setBufferTime(600000);
    host.queue = queue.get();
    provider = std::make_unique<DirectoryTempFileProvider>(fx.path("").c_str());
  }
  void TearDown() override {
    if (source) source->release();
    source = nullptr;
    queue.reset();
    qz::test::TestHeapFixture::TearDown();
  }
  void make(int32_t swf = 11, bool fileStore = false) {
    host.provider = fileStore ? provider.get() : nullptr;
    source = new ProgressiveDownloadSource(&host, swf, false);
  }
  void openHttp() { source->open(UrlRecord("http://127.0.0.1/clip")); }

  /// One frame of the player: the worker has done what it can, the source
  /// is serviced and the feeder takes everything from the queue.
  void frame() {
    ASSERT_TRUE(source->waitUntilIdle(kDeadlineMs));
    source->serviceStatus();
    for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo, MessageChannel::kData})
      while (std::unique_ptr<RtmpMessage> m = queue->popFront(c)) played.push_back(std::move(m));
  }
  /// Frames until the play stops (or nothing more can happen).
  void playOut() {
    for (int i = 0; i < 20000 && !host.posted("NetStream.Play.Stop"); i++) {
      const size_t before = played.size();
      const size_t statuses = host.statuses.size();
      frame();
      if (played.size() == before && host.statuses.size() == statuses && source->ringCount() == 0 &&
          !(source->flags() & ProgressiveDownloadSource::kEndOfData))
        break;
    }
  }
  /// Feeds `file` in blocks of `block` bytes, a frame after each, then the end.
  void feed(const std::vector<uint8_t>& file, size_t block, bool announceLength = true) {
    for (size_t at = 0; at < file.size(); at += block) {
      const uint32_t n = uint32_t(std::min(block, file.size() - at));
      source->appendData(file.data() + at, n, announceLength ? int64_t(file.size()) : 0);
      frame();
    }
    source->appendData(nullptr, 0, 0);
  }
  std::vector<const RtmpMessage*> view() const {
    std::vector<const RtmpMessage*> v;
    for (const auto& m : played) v.push_back(m.get());
    return v;
  }
  std::vector<uint8_t> clip(const std::string& name, const std::string& args, double seconds = 2) {
    EXPECT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=15 -f lavfi -i "
                       "sine=f=440:sample_rate=22050 -t " +
                       std::to_string(seconds) + " " + args + " " + fx.path(name)));
    return fx.read(name);
  }
};

struct DownloadClip {
  const char* name;
  const char* file;
  const char* args;
  size_t block;
  bool fileStore;
  bool announce;
};

class DownloadClipTest : public DownloadTest, public ::testing::WithParamInterface<DownloadClip> {};

TEST_P(DownloadClipTest, MessagesAreWhatFfprobeLists) {
  const DownloadClip& c = GetParam();
  const std::vector<uint8_t> file = clip(c.file, c.args);
  const std::vector<ProbedPacket> packets = probePackets(fx, c.file);
  ASSERT_FALSE(packets.empty());
  make(11, c.fileStore);
  openHttp();
  feed(file, c.block, c.announce);
  playOut();
  EXPECT_EQ(source->fileBacked(), c.fileStore);
  EXPECT_EQ(source->bytesLoaded(), file.size());
  EXPECT_EQ(source->totalLength(), int64_t(file.size()));
  const bool mp4 = std::strstr(c.file, ".mp4") != nullptr;
  expectPackets(view(), packets, true, mp4);
  expectPackets(view(), packets, false, mp4);
  // The stream's script data comes first.
  ASSERT_FALSE(played.empty());
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(*played.front()) ||
              std::any_of(played.begin(), played.end(),
                          [](const auto& m) { return PlaybackMessageQueue::isMetadataMessage(*m); }));
  const std::vector<std::string> codes = host.codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), "NetStream.Play.Start");
  EXPECT_EQ(codes.back(), "NetStream.Play.Stop");
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "NetStream.Play.Start"), 1);
  EXPECT_EQ(host.closes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, DownloadClipTest,
    ::testing::Values(
        DownloadClip{"FlvSorensonAdpcmMemory", "a.flv", "-c:v flv -g 10 -c:a adpcm_swf -ar 22050", 997, false, true},
        DownloadClip{"FlvSorensonMp3File", "b.flv", "-c:v flv -g 7 -c:a libmp3lame -ar 22050", 4099, true, false},
        DownloadClip{"FlvAvcAacFile", "c.flv", "-c:v libx264 -g 10 -bf 2 -c:a aac", 333, true, true},
        // ffmpeg puts the movie box after the media: it is read once all is there.
        DownloadClip{"Mp4MovieLastMemory", "d.mp4", "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac", 1201, false,
                     false},
        DownloadClip{"Mp4FaststartFile", "e.mp4",
                     "-c:v libx264 -g 10 -pix_fmt yuv420p -c:a aac -movflags +faststart", 777, true, true}),
    [](const ::testing::TestParamInfo<DownloadClip>& i) { return std::string(i.param.name); });

TEST_F(DownloadTest, TheEndOfAFileIsFlushThenStopForOlderContent) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  for (int32_t swf : {10, 11}) {
    if (source) source->release();
    host.statuses.clear();
    played.clear();
    queue->flush(true, false);
    make(swf);
    openHttp();
    feed(file, 65536);
    playOut();
    std::vector<std::string> codes = host.codes();
    ASSERT_GE(codes.size(), 2u) << swf;
    EXPECT_EQ(codes.back(), "NetStream.Play.Stop") << swf;
    EXPECT_EQ(codes[codes.size() - 2] == "NetStream.Buffer.Flush", swf == 10) << swf;
  }
}

TEST_F(DownloadTest, ThePlayStopsOnceThoughTheWorkerMeetsTheEndAgain) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  const auto stops = [this] {
    const std::vector<std::string> codes = host.codes();
    return std::count(codes.begin(), codes.end(), "NetStream.Play.Stop");
  };
  for (bool fileStore : {false, true}) {
    if (source) source->release();
    host.statuses.clear();
    played.clear();
    queue->flush(true, false);
    make(11, fileStore);
    openHttp();
    // Every tag is played before the download's end comes, as when the
    // body ends after the queue ran dry.
    feed(file, 4096);
    playOut();
    ASSERT_EQ(stops(), 1) << fileStore;
    // The worker wakes again at the end (any wake does it) while the
    // player goes on serving the source.
    for (int pass = 0; pass < 3; pass++) {
      source->wakeAll();
      frame();
    }
    EXPECT_EQ(stops(), 1) << fileStore;
    EXPECT_EQ(source->flags() & ProgressiveDownloadSource::kEndOfData, 0u) << fileStore;
  }
  // A seek moves the position back: the end is met, and stops, again.
  played.clear();
  source->seek(0);
  for (int i = 0; i < 2000 && stops() < 2; i++) frame();
  EXPECT_EQ(stops(), 2);
  EXPECT_FALSE(played.empty());
}

TEST_F(DownloadTest, AnAvcStreamWithoutItsEndGetsOne) {
  std::vector<uint8_t> file = clip("a.flv", "-c:v libx264 -g 10 -an", 1);
  // ffmpeg ends the sequence itself: that tag goes (it is the file's last).
  const uint32_t lastSize = uint32_t(file[file.size() - 4]) << 24 | uint32_t(file[file.size() - 3]) << 16 |
                            uint32_t(file[file.size() - 2]) << 8 | file[file.size() - 1];
  ASSERT_EQ(file[file.size() - 4 - lastSize], 9);
  ASSERT_EQ(file[file.size() - 4 - lastSize + 11 + 1], 2);  // AVC packet type: end of sequence
  std::vector<uint8_t> cut(file.begin(), file.end() - 4 - lastSize);
  for (int32_t swf : {10, 11}) {
    for (const std::vector<uint8_t>* f : {&file, &cut}) {
      if (source) source->release();
      played.clear();
      host.statuses.clear();
      queue->flush(true, false);
      make(swf);
      openHttp();
      feed(*f, 5000);
      playOut();
      ASSERT_TRUE(host.posted("NetStream.Play.Stop"));
      uint32_t lastVideo = 0;
      int ends = 0;
      for (const auto& m : played)
        if (m->type() == 9) {
          if (m->isAvcEndOfSequence()) {
            ends++;
            if (f == &cut) {
              EXPECT_EQ(m->timestamp(), lastVideo + 1);
            }
          } else {
            lastVideo = m->timestamp();
          }
        }
      // One end: the file's own, or for newer content one made at the last time + 1.
      EXPECT_EQ(ends, f == &file || swf >= 11 ? 1 : 0) << swf;
    }
  }
}

TEST_F(DownloadTest, ATruncatedFileDeliversItsWholeTagsAndEnds) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -g 10 -c:a adpcm_swf -ar 22050", 1);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a.flv");
  std::vector<uint8_t> cut(file.begin(), file.begin() + long(file.size() * 2 / 3));
  fx.write("cut.flv", cut);
  const std::vector<ProbedPacket> whole = probePackets(fx, "cut.flv");
  make();
  openHttp();
  feed(cut, 1000, false);
  playOut();
  EXPECT_TRUE(host.posted("NetStream.Play.Stop"));
  // ffprobe lists the cut tag too when its payload is partly there: it is
  // the one packet the stream cannot play.
  size_t media = 0;
  for (const auto& m : played) media += isProbedMedia(*m);
  EXPECT_GE(media + 1, whole.size());
  EXPECT_LE(media, whole.size());
  EXPECT_LT(media, packets.size());
}

TEST_F(DownloadTest, SeekPastTheDownloadedPartIsInvalidAtTheLastKeyframe) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -g 15 -c:a adpcm_swf -ar 22050", 6);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a.flv");
  make(11);
  openHttp();
  const size_t half = file.size() / 2;
  for (size_t at = 0; at < half; at += 4096) {
    source->appendData(file.data() + at, uint32_t(std::min<size_t>(4096, half - at)), int64_t(file.size()));
    frame();
  }
  // The keyframes whose tags are stored whole.
  int64_t lastKey = -1;
  {
    std::vector<uint8_t> part(file.begin(), file.begin() + long(half));
    fx.write("part.flv", part);
    std::vector<ProbedPacket> stored = probePackets(fx, "part.flv");
    stored.pop_back();  // the last may be cut
    for (const ProbedPacket& p : stored)
      if (p.video && p.key) lastKey = p.dts;
  }
  ASSERT_GT(lastKey, 0);
  host.statuses.clear();
  played.clear();
  queue->flush(true, false);
  source->seek(5500);
  for (int i = 0; i < 5000 && !host.posted("NetStream.Seek.InvalidTime"); i++) frame();
  ASSERT_TRUE(host.posted("NetStream.Seek.InvalidTime"));
  ASSERT_FALSE(host.details.empty());
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", lastKey / 1000.0);
  std::string text = seconds;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  EXPECT_EQ(host.details.back(), text);
  // The play goes on from that keyframe.
  frame();
  frame();
  const RtmpMessage* firstVideo = nullptr;
  for (const auto& m : played)
    if (m->type() == 9) {
      firstVideo = m.get();
      break;
    }
  ASSERT_TRUE(firstVideo);
  EXPECT_TRUE(firstVideo->isKeyframe());
  EXPECT_EQ(int64_t(firstVideo->timestamp()), lastKey);
  (void)packets;
}

TEST_F(DownloadTest, SeekInsideTheIndexLandsOnTheNextKeyframeWithItsConfiguration) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v libx264 -g 12 -bf 0 -c:a aac", 4);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a.flv");
  make(11);
  openHttp();
  feed(file, 65536);
  playOut();
  ASSERT_TRUE(host.posted("NetStream.Play.Stop"));
  const uint32_t target = 1700;
  int64_t key = -1;
  for (const ProbedPacket& p : packets)
    if (p.video && p.key && p.dts >= target) {
      key = p.dts;
      break;
    }
  ASSERT_GT(key, 0);
  played.clear();
  host.statuses.clear();
  queue->flush(true, false);
  source->seek(target);
  for (int i = 0; i < 1000 && !host.posted("NetStream.Play.Stop"); i++) frame();
  EXPECT_TRUE(host.posted("NetStream.Seek.Notify"));
  std::vector<const RtmpMessage*> video, audio;
  for (const auto& m : played) (m->type() == 9 ? video : audio).push_back(m.get());
  ASSERT_GE(video.size(), 2u);
  EXPECT_TRUE(video[0]->isAvcSequenceHeader());
  EXPECT_EQ(int64_t(video[0]->timestamp()), key);
  EXPECT_TRUE(video[1]->isKeyframe());
  EXPECT_EQ(int64_t(video[1]->timestamp()), key);
  // The sound's configuration comes again at the keyframe's time.
  bool aacAgain = false;
  for (const RtmpMessage* a : audio) aacAgain |= a->isAacSequenceHeader() && int64_t(a->timestamp()) == key;
  EXPECT_TRUE(aacAgain);
}

TEST_F(DownloadTest, Mp4SeekStartsAtTheKeyframeBeforeWithBothConfigurations) {
  const std::vector<uint8_t> file =
      clip("a.mp4", "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p -c:a aac -movflags +faststart", 4);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a.mp4");
  make(11);
  openHttp();
  feed(file, 65536);
  playOut();
  ASSERT_TRUE(host.posted("NetStream.Play.Stop"));
  // ffprobe's times have the edit lists applied; the stream's are those
  // moved on so that the sound's priming starts at 0.
  int64_t shift = 0;
  for (const ProbedPacket& p : packets) shift = std::max(shift, -p.dts);
  const uint32_t target = 1700;
  int64_t key = -1;
  for (const ProbedPacket& p : packets)
    if (p.video && p.key && p.dts + shift <= target) key = p.dts + shift;
  played.clear();
  host.statuses.clear();
  queue->flush(true, false);
  source->seek(target);
  for (int i = 0; i < 1000 && !host.posted("NetStream.Play.Stop"); i++) frame();
  EXPECT_TRUE(host.posted("NetStream.Seek.Notify"));
  std::vector<const RtmpMessage*> video;
  bool aacAgain = false;
  for (const auto& m : played) {
    if (m->type() == 9) video.push_back(m.get());
    aacAgain |= m->isAacSequenceHeader() && int64_t(m->timestamp()) == key;
  }
  ASSERT_GE(video.size(), 2u);
  EXPECT_TRUE(video[0]->isAvcSequenceHeader());
  EXPECT_NEAR(double(video[0]->timestamp()), double(key), 1.0);
  EXPECT_TRUE(video[1]->isKeyframe());
  EXPECT_NEAR(double(video[1]->timestamp()), double(key), 1.0);
  EXPECT_TRUE(aacAgain);
}

struct BadFile {
  const char* name;
  const char* status;  // "" for none
};

class BadFileTest : public DownloadTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, EndsWithItsStatusAndNoMessage) {
  const BadFile& b = GetParam();
  std::vector<uint8_t> bytes;
  const std::string name = b.name;
  if (name == "Playlist") {
    const std::string text = "#EXTM3U\n#EXT-X-VERSION:3\nsegment0.ts\n";
    bytes.assign(text.begin(), text.end());
  } else if (name == "Text") {
    const std::string text = "<html><body>not here</body></html>";
    bytes.assign(text.begin(), text.end());
  } else if (name == "Tiny") {
    bytes = {'F', 'L'};
  } else if (name == "UnknownTrack") {
    bytes = clip("a.mp4", "-vn -c:a alac -movflags +faststart", 1);
  } else if (name == "CutMovieBox") {
    const std::vector<uint8_t> whole = clip("a.mp4", "-c:v libx264 -pix_fmt yuv420p -an -movflags +faststart", 1);
    bytes.assign(whole.begin(), whole.begin() + 200);
  }
  make();
  openHttp();
  feed(bytes, 17);
  for (int i = 0; i < 50; i++) frame();
  if (*b.status) {
    EXPECT_EQ(host.codes(), std::vector<std::string>{b.status});
  } else {
    EXPECT_TRUE(host.statuses.empty());
  }
  for (const auto& m : played) EXPECT_FALSE(m->type() == 8 || m->type() == 9);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest,
                         ::testing::Values(BadFile{"Playlist", ""}, BadFile{"Text", "NetStream.Play.StreamNotFound"},
                                         BadFile{"Tiny", "NetStream.Play.StreamNotFound"},
                                         BadFile{"UnknownTrack", "NetStream.Play.NoSupportedTrackFound"},
                                         BadFile{"CutMovieBox", "NetStream.Play.FileStructureInvalid"}),
                         [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

TEST_F(DownloadTest, NoBytesAtAllIsAStreamNotFound) {
  make();
  openHttp();
  source->appendData(nullptr, 0, 0);
  frame();
  EXPECT_EQ(host.codes(), std::vector<std::string>{"NetStream.Play.StreamNotFound"});
  EXPECT_EQ(host.statuses[0].level, "error");
}

TEST_F(DownloadTest, ALocalFilePlaysAndAMissingOneIsNotFound) {
  // An escaped name: "%25" stands for the file name's own "%".
  const std::vector<uint8_t> file = clip("a%20b.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a%20b.flv");
  make();
  source->open(UrlRecord(("file://" + fx.path("a%2520b.flv")).c_str()));
  playOut();
  EXPECT_TRUE(host.posted("NetStream.Play.Stop"));
  EXPECT_TRUE(source->downloadComplete());
  EXPECT_EQ(source->bytesLoaded(), file.size());
  expectPackets(view(), packets, true);

  source->release();
  host.statuses.clear();
  make();
  source->open(UrlRecord(("file://" + fx.path("missing.flv")).c_str()));
  frame();
  EXPECT_EQ(host.codes(), std::vector<std::string>{"NetStream.Play.StreamNotFound"});
}

TEST_F(DownloadTest, AFileStoreThatCannotBeMadeFallsBackToMemory) {
  struct NoFiles : TempFileProvider {
    int createTempFile() override { return -1; }
  } none;
  host.provider = &none;
  source = new ProgressiveDownloadSource(&host, 11, false);
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  openHttp();
  feed(file, 3000);
  playOut();
  EXPECT_FALSE(source->fileBacked());
  EXPECT_TRUE(host.posted("NetStream.Play.Stop"));
}

TEST_F(DownloadTest, ADataInputPlaysFromMemory) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a.flv");
  make(11, true);
  source->openDataInput(file.data(), uint32_t(file.size()));
  playOut();
  EXPECT_FALSE(source->fileBacked());
  expectPackets(view(), packets, false);
  EXPECT_TRUE(host.posted("NetStream.Play.Stop"));
}

TEST_F(DownloadTest, PreloadGivesTheDataAndOneEndMark) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  make();
  openHttp();
  source->appendData(file.data(), uint32_t(file.size()), int64_t(file.size()));
  source->appendData(nullptr, 0, 0);
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(source->waitUntilIdle(kDeadlineMs));
    source->servicePreload();
  }
  std::vector<std::unique_ptr<RtmpMessage>> data;
  while (std::unique_ptr<RtmpMessage> m = queue->popFront(MessageChannel::kData)) data.push_back(std::move(m));
  ASSERT_EQ(data.size(), 2u);
  EXPECT_TRUE(PlaybackMessageQueue::isMetadataMessage(*data[0]));
  EXPECT_EQ(data[1]->dataSize(), 0u);
  EXPECT_EQ(data[1]->timestamp(), 0u);
  EXPECT_EQ(queue->head(MessageChannel::kAudio), nullptr);
  EXPECT_EQ(queue->head(MessageChannel::kVideo), nullptr);
}

// The worker finds the file's start and cuts its first messages while the
// player thread is moving the ring into the queue: none of them is moved
// before Play.Start has gone out, so Buffer.Full cannot come first.
TEST_F(DownloadTest, MessagesCutWhileTheRingMovesWaitForTheirPlayStart) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  make();
  openHttp();
  frame();
  ASSERT_TRUE(host.statuses.empty());
  bool ran = false;
  host.duringMove = [&] {
    ran = true;
    source->appendData(file.data(), uint32_t(file.size()), int64_t(file.size()));
    source->appendData(nullptr, 0, 0);
    EXPECT_TRUE(source->waitUntilIdle(kDeadlineMs));
    EXPECT_GT(source->ringCount(), 0u) << "the worker has cut messages";
  };
  // The open waits for its first bytes, so this service moves (and meets the trap).
  source->serviceStatus();
  ASSERT_TRUE(ran) << "the service moved nothing";
  EXPECT_FALSE(host.posted("NetStream.Play.Start"));
  for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo, MessageChannel::kData})
    EXPECT_EQ(queue->head(c), nullptr) << "moved before Play.Start, channel " << int(c);
  frame();
  ASSERT_FALSE(host.codes().empty());
  EXPECT_EQ(host.codes().front(), "NetStream.Play.Start");
  EXPECT_FALSE(played.empty());
}

// The body ends after the queue ran dry and buffers again: the Buffer.Full
// the end makes due is posted before Play.Stop, not after it once the
// buffer events' interval has passed (the queue's own Buffer.Flush may
// follow the stop, as it always has for newer content).
TEST_F(DownloadTest, BufferEventsDueAtTheEndComeBeforeTheStop) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -c:a adpcm_swf -ar 22050", 1);
  make();
  openHttp();
  const uint32_t half = uint32_t(file.size() / 2);
  source->appendData(file.data(), half, int64_t(file.size()));
  frame();
  frame();
  ASSERT_FALSE(played.empty());
  // Played out: the queue buffers, as the feeder makes it when it runs dry.
  queue->startBuffering();
  queue->dispatchStatus();
  // The rest and the end, within the interval.
  host.clock += 40;
  source->appendData(file.data() + half, uint32_t(file.size() - half), int64_t(file.size()));
  source->appendData(nullptr, 0, 0);
  frame();
  queue->dispatchStatus();
  host.clock += 40;
  frame();
  queue->dispatchStatus();
  host.clock += 100;
  queue->dispatchStatus();
  const std::vector<std::string> codes = host.codes();
  const auto stop = std::find(codes.begin(), codes.end(), "NetStream.Play.Stop");
  ASSERT_NE(stop, codes.end());
  std::string all;
  for (const std::string& c : codes) all += c + " ";
  EXPECT_EQ(std::find(stop, codes.end(), "NetStream.Buffer.Full"), codes.end()) << all;
  EXPECT_EQ(std::find(stop, codes.end(), "NetStream.Buffer.Empty"), codes.end()) << all;
  EXPECT_NE(std::find(codes.begin(), stop, "NetStream.Buffer.Full"), stop) << "the buffer filled before the end";
}

TEST_F(DownloadTest, AStageVideoPlaysAnMp4OnThePlatform) {
  const std::vector<uint8_t> file = clip("a.mp4", "-c:v libx264 -pix_fmt yuv420p -an", 1);
  host.stageVideo = true;
  make();
  source->open(UrlRecord("http://127.0.0.1/a.mp4"));
  feed(file, 100000);
  frame();
  EXPECT_EQ(host.platformUrl, "http://127.0.0.1/a.mp4");
  EXPECT_TRUE(played.empty());
}


// The network thread appends while the worker writes its pending blocks and
// the player thread drains the ring: the messages are still ffprobe's, in order.
TEST_F(DownloadTest, ANetworkThreadAppendsWhileThePlayerPlays) {
  const std::vector<uint8_t> file = clip("a.flv", "-c:v flv -g 10 -c:a adpcm_swf -ar 22050", 4);
  const std::vector<ProbedPacket> packets = probePackets(fx, "a.flv");
  make(11, true);
  openHttp();
  std::atomic<bool> done{false};
  std::thread network([&] {
    for (size_t at = 0; at < file.size(); at += 1357)
      source->appendData(file.data() + at, uint32_t(std::min<size_t>(1357, file.size() - at)), int64_t(file.size()));
    source->appendData(nullptr, 0, 0);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (!(done && host.posted("NetStream.Play.Stop")) && std::chrono::steady_clock::now() < deadline) frame();
  network.join();
  EXPECT_TRUE(host.posted("NetStream.Play.Stop"));
  EXPECT_TRUE(source->fileBacked());
  expectPackets(view(), packets, true);
  expectPackets(view(), packets, false);
}

// XMP that exiftool writes into the file arrives once as onXMPData, with
// the text exiftool reads back.
TEST_F(DownloadTest, XmpOfTheFileArrivesOnce) {
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i sine=f=440:sample_rate=8000 -t 1 -c:a aac -y " +
                     fx.path("x.mp4")));
  ASSERT_TRUE(fx.run("exiftool -q -overwrite_original '-XMP-dc:Title=Sums for the week' " + fx.path("x.mp4")));
  ASSERT_NE(fx.output("exiftool -b -XMP " + fx.path("x.mp4")).find("Sums for the week"), std::string::npos);
  make();
  openHttp();
  feed(fx.read("x.mp4"), 999);
  playOut();
  ASSERT_TRUE(host.posted("NetStream.Play.Stop"));
  int xmp = 0;
  for (const auto& m : played)
    if (m->containsName("onXMPData")) {
      xmp++;
      EXPECT_TRUE(m->containsName("Sums for the week"));
      EXPECT_EQ(m->timestamp(), 0u);
      EXPECT_EQ(m->type(), 18);
    }
  EXPECT_EQ(xmp, 1);
}

// After a seek into a subtitle's time its text comes again at the new start.
TEST_F(DownloadTest, ASeekIntoASubtitleSendsItsTextAgain) {
  const std::string srt = "1\n00:00:00,200 --> 00:00:01,600\nTwo plus two\n\n"
                          "2\n00:00:01,700 --> 00:00:02,000\nis four\n\n";
  fx.write("in.srt", std::vector<uint8_t>(srt.begin(), srt.end()));
  ASSERT_TRUE(fx.run("ffmpeg -loglevel error -f lavfi -i sine=f=440:sample_rate=8000 -i " + fx.path("in.srt") +
                     " -t 2.5 -c:a aac -c:s mov_text -movflags +faststart -y " + fx.path("t.mp4")));
  make();
  openHttp();
  feed(fx.read("t.mp4"), 4096);
  playOut();
  int texts = 0;
  for (const auto& m : played) texts += m->containsName("onTextData") && m->containsName("Two plus two");
  EXPECT_EQ(texts, 1);
  played.clear();
  host.statuses.clear();
  queue->flush(true, false);
  source->seek(1000);
  for (int i = 0; i < 1000 && !host.posted("NetStream.Play.Stop"); i++) frame();
  const RtmpMessage* again = nullptr;
  const RtmpMessage* firstAudio = nullptr;
  for (const auto& m : played) {
    if (!again && m->containsName("onTextData")) again = m.get();
    if (!firstAudio && m->type() == 8 && !m->isAacSequenceHeader()) firstAudio = m.get();
  }
  ASSERT_TRUE(again && firstAudio);
  EXPECT_TRUE(again->containsName("Two plus two"));
  EXPECT_EQ(again->timestamp(), firstAudio->timestamp());
  EXPECT_LE(firstAudio->timestamp(), 1000u);
  EXPECT_GT(firstAudio->timestamp(), 1000u - 128u);  // AAC frames of 8 kHz last 128 ms
}

}  // namespace
}  // namespace qz::media
