// Playback as a whole, headless on the virtual clock: clips ffmpeg makes
// play through the real stream core, feeder, media player, mixer channel
// and video output (PlaybackRig.h). The sound the mixer plays and the
// pictures on screen stay within one frame of each other over a minute; two
// runs of one input show the same pictures at the same ticks; the pictures
// are ffmpeg's decode of the same file; an MP4 with H.264 and AAC comes in
// through the progressive download source and plays in a plain Video.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/decode/H264CodecWrapper.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "media/video/netstream/PlaybackRig.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "security/UrlRecord.h"
#include "support/media/SoundOffset.h"
#include "support/memory/TestHeap.h"

namespace qz::media::playback {
namespace {

/// The picture as `path`.png, through ffmpeg's conversion of its planes.
void writePicturePng(const std::string& path, const YuvFrameHolder& h) {
  std::vector<uint8_t> planes;
  const YuvFrameHolder::Planes& p = h.planes();
  const int32_t w = h.width(), rows = h.height();
  for (int32_t y = 0; y < rows; ++y) planes.insert(planes.end(), p.y + size_t(y) * p.yStride, p.y + size_t(y) * p.yStride + w);
  for (const auto& [base, stride] : {std::pair{p.cb, p.cbStride}, std::pair{p.cr, p.crStride}})
    for (int32_t y = 0; y < rows / 2; ++y) planes.insert(planes.end(), base + size_t(y) * stride, base + size_t(y) * stride + w / 2);
  FILE* f = std::fopen((path + ".yuv").c_str(), "wb");
  if (!f) return;
  std::fwrite(planes.data(), 1, planes.size(), f);
  std::fclose(f);
  const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                          std::to_string(rows) + " -i " + path + ".yuv " + path + ".png";
  (void)std::system(cmd.c_str());
}

/// The stream core as a download source's host: the source fills the
/// core's playback queue and wakes its feeder.
class CoreDownloadHost final : public DownloadSourceHost {
 public:
  explicit CoreDownloadHost(NetStreamCore& core) : core_(core) {}
  PlaybackMessageQueue& playQueue() override { return core_.playQueue(); }
  void wakeFeeder() override { core_.feederWake.signal(); }
  void postStatus(const char* code, const char*, const std::string&) override { codes.push_back(code ? code : ""); }
  std::vector<std::string> codes;

 private:
  NetStreamCore& core_;
};

class PlaybackWholeTest : public ::testing::Test {
 protected:
  qz::test::TestHeap heap;
  VideoFixtures fx;

  std::vector<TickRecord> play(PlaybackRig& rig, int32_t maxTicks) {
    std::vector<TickRecord> ticks;
    EXPECT_TRUE(rig.run(maxTicks, [&](const TickRecord& r) { ticks.push_back(r); })) << "a handshake timed out";
    EXPECT_TRUE(rig.stopped()) << "played to the end";
    return ticks;
  }
};

TEST_F(PlaybackWholeTest, SoundAndPicturesStayWithinOneFrameOverAMinute) {
  // A 1 kHz beep of 50 ms at each whole second; the pictures are 30 a second.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=60 -f lavfi -i "
                     "\"aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.5*sin(2*PI*1000*t)\\,0)':s=44100:d=60\" "
                     "-c:v flv -q:v 6 -c:a adpcm_swf -ar 44100 -ac 1 " +
                     fx.path("sync.flv")));
  PlaybackRig rig;
  rig.queueAll(flvTags(fx.read("sync.flv")));
  std::vector<TickRecord> ticks = play(rig, 30 * 65);
  if (const char* look = std::getenv("QZ_VIDEO_LOOK")) rig.capture.writeWav(std::string(look) + "/playback_sync.wav");
  // Where each beep begins in what the device played (stereo frames).
  std::vector<int16_t> s = rig.capture.samples();
  std::vector<uint64_t> onsets;
  int64_t lastLoud = -44100;
  for (int64_t f = 0; f < int64_t(s.size() / 2); ++f) {
    const bool loud = std::abs(int(s[2 * f])) > 4000;
    if (loud && f >= lastLoud + 22050) onsets.push_back(uint64_t(f));
    if (loud) lastLoud = f;
  }
  ASSERT_GE(onsets.size(), 58u) << "the beeps of a minute";
  // At the tick whose sound holds beep k, the picture on screen is the one
  // of second k, within a frame: the clock follows what the device plays,
  // not what the mixer queued ahead of it.
  int32_t worstLead = 0;
  for (size_t k = 0; k < onsets.size(); ++k) {
    const auto at =
        std::find_if(ticks.begin(), ticks.end(), [&](const TickRecord& r) { return r.framesHeard > onsets[k]; });
    ASSERT_NE(at, ticks.end());
    const int32_t heardMs = int32_t(std::lround(double(onsets[k] - onsets[0]) / 44.1));
    EXPECT_NEAR(heardMs, int32_t(k) * 1000, 10) << "the device played the sound at its pace";
    const int32_t lead = at->frameMs - int32_t(k) * 1000;
    worstLead = std::max(worstLead, lead);
    EXPECT_GE(lead, -34) << "beep " << k << " heard with the picture of " << at->frameMs << " ms";
    EXPECT_LE(lead, 34) << "beep " << k << " heard with the picture of " << at->frameMs << " ms";
  }
  std::printf("the picture leads the heard beep by at most %d ms\n", worstLead);
  // Through the mixer's clock, at every tick: the picture on screen is the
  // newest one due (within one frame of the clock), none shown early.
  int pictures = 0;
  for (const TickRecord& r : ticks) {
    pictures += r.presented;
    if (r.frameMs < 0 || r.frameMs >= 59900) continue;
    EXPECT_LT(std::abs(r.clockMs - r.frameMs), 34) << "tick " << r.tick;
  }
  // The clock moves in the mixer's buffers and its drift corrections, so a
  // picture now and then falls between two ticks.
  EXPECT_GE(pictures, 30 * 60 - 60) << "hardly a picture skipped";
}


TEST_F(PlaybackWholeTest, TwoRunsOfOneInputShowTheSamePictures) {
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=8 -f lavfi -i "
                     "sine=frequency=300:sample_rate=22050:duration=8 -c:v flv -q:v 5 -c:a adpcm_swf -ar 22050 " +
                     fx.path("twice.flv")));
  const std::vector<uint8_t> file = fx.read("twice.flv");
  struct Shown {
    int32_t tick, frameMs;
    uint64_t hash;
  };
  auto shown = [&] {
    std::vector<Shown> out;
    PlaybackRig rig;
    rig.queueAll(flvTags(file));
    for (const TickRecord& r : play(rig, 30 * 12)) {
      if (r.presented) out.push_back({r.tick, r.frameMs, r.pictureHash});
    }
    return out;
  };
  const std::vector<Shown> first = shown();
  const std::vector<Shown> second = shown();
  // Every picture both runs showed is the same picture at the same time.
  std::map<int32_t, uint64_t> byTime;
  for (const Shown& p : first) byTime[p.frameMs] = p.hash;
  int common = 0;
  for (const Shown& p : second) {
    const auto at = byTime.find(p.frameMs);
    if (at == byTime.end()) continue;
    EXPECT_EQ(at->second, p.hash) << "the picture at " << p.frameMs << " ms";
    ++common;
  }
  EXPECT_GE(first.size(), size_t(30 * 8 * 9 / 10));
  EXPECT_GE(second.size(), size_t(30 * 8 * 9 / 10));
  EXPECT_GE(common, 30 * 8 * 8 / 10);
  // Tick for tick: the same pictures come at the same ticks.
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].tick, second[i].tick) << "picture " << i << " at " << first[i].frameMs << " ms";
    EXPECT_EQ(first[i].frameMs, second[i].frameMs) << "picture " << i;
  }
}

TEST_F(PlaybackWholeTest, PicturesOnScreenAreFfmpegsDecodeOfTheClip) {
  constexpr int kW = 640, kH = 480;
  constexpr size_t kFrameBytes = size_t(kW) * kH * 3 / 2;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=30:duration=4 -f lavfi -i "
                     "sine=frequency=500:sample_rate=44100:duration=4 -c:v flv -q:v 4 -c:a adpcm_swf -ar 44100 " +
                     fx.path("vga.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -threads 1 -i " + fx.path("vga.flv") +
                     " -f rawvideo -pix_fmt yuv420p " + fx.path("vga.yuv")));
  const std::vector<uint8_t> reference = fx.read("vga.yuv");
  std::vector<int32_t> times;
  for (const std::string& line : splitLines(fx.output("ffprobe -v error -select_streams v -show_entries "
                                                       "packet=pts_time -of csv=p=0 " + fx.path("vga.flv"))))
    times.push_back(int32_t(std::lround(std::stod(line) * 1000)));
  ASSERT_EQ(times.size() * kFrameBytes, reference.size());

  PlaybackRig rig;
  rig.queueAll(flvTags(fx.read("vga.flv")));
  int compared = 0, worst = 0;
  size_t differing = 0;
  bool wrote = false;
  ASSERT_TRUE(rig.run(30 * 8, [&](const TickRecord& r) {
    if (!r.presented) return;
    const YuvFrameHolder* h = rig.core->currentFrame().yuvHolder;
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->width(), kW);
    ASSERT_EQ(h->height(), kH);
    const auto at = std::find(times.begin(), times.end(), r.frameMs);
    ASSERT_NE(at, times.end()) << "a picture at " << r.frameMs << " ms, which ffprobe does not list";
    const uint8_t* ref = reference.data() + size_t(at - times.begin()) * kFrameBytes;
    const YuvFrameHolder::Planes& p = h->planes();
    const uint8_t* planes[3] = {p.y, p.cb, p.cr};
    const int32_t strides[3] = {p.yStride, p.cbStride, p.crStride};
    for (int k = 0; k < 3; ++k) {
      const int w = k ? kW / 2 : kW, rows = k ? kH / 2 : kH;
      for (int y = 0; y < rows; ++y, ref += w) {
        const uint8_t* row = planes[k] + size_t(y) * size_t(strides[k]);
        // A row equal to ffmpeg's adds nothing to either count: only the others are compared pixel by pixel.
        if (std::memcmp(row, ref, size_t(w)) == 0) continue;
        for (int x = 0; x < w; ++x) {
          const int d = std::abs(int(row[x]) - int(ref[x]));
          worst = std::max(worst, d);
          differing += d != 0;
        }
      }
    }
    ++compared;
    if (!wrote && r.frameMs >= 2000) {
      if (const char* look = std::getenv("QZ_VIDEO_LOOK")) writePicturePng(std::string(look) + "/playback_vga", *h);
      wrote = true;
    }
  }));
  EXPECT_GE(compared, 30 * 4 - 4);
  // The inverse transforms differ by a step now and then (see the decoder's tests).
  EXPECT_LE(worst, 6);
  EXPECT_LE(double(differing), 0.1 * double(compared) * double(kFrameBytes));
}

struct SoundRow {
  const char* name;
  const char* codec;  ///< ffmpeg's options for the clip's sound.
  int rate, channels;
  double minSnr;      ///< dB against ffmpeg's decode.
  int videoSeconds = 5;  ///< The sound lasts 5 s.
};

class PlaybackSoundTest : public PlaybackWholeTest, public ::testing::WithParamInterface<SoundRow> {};

// A clip plays to its end with its sound, whatever the sound's codec and
// layout and whether it outlasts the pictures: the pictures run to the last,
// the sound to its last frame, and what the device played is
// ffmpeg's decode of the same file brought to 44.1 kHz by ffmpeg (a mono
// clip's in both of the mixer's channels, which ffmpeg's upmix would lower
// by 3 dB), within what the decoders and resamplers agree to. A rising tone
// leaves one place where the two line up.
TEST_P(PlaybackSoundTest, ClipPlaysToItsEndWithItsSound) {
  const SoundRow& row = GetParam();
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=" +
                     std::to_string(row.videoSeconds) + " -f lavfi -i "
                     "\"aevalsrc='0.4*sin(2*PI*(200+150*t)*t)|0.3*sin(2*PI*(900-60*t)*t)':s=" +
                     std::to_string(row.rate) + ":d=5\" -ac " + std::to_string(row.channels) +
                     " -c:v flv -q:v 6 " + row.codec + " " + fx.path("clip.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.flv") + " -f s16le -ar 44100 " + fx.path("ref.raw")));
  const std::vector<uint8_t> raw = fx.read("ref.raw");
  std::vector<int16_t> want(raw.size() / 2);
  std::memcpy(want.data(), raw.data(), want.size() * 2);
  const size_t ch = size_t(row.channels);
  ASSERT_GT(want.size(), ch * 44100 * 4);

  PlaybackRig rig;
  rig.queueAll(flvTags(fx.read("clip.flv")));
  const int32_t lastVideoMs = rig.videoTimes().back();
  int32_t lastShown = -1;
  std::vector<TickRecord> ticks;
  EXPECT_TRUE(rig.run(30 * 10, [&](const TickRecord& r) {
    if (r.presented) lastShown = r.frameMs;
    ticks.push_back(r);
  })) << "a handshake timed out";
  EXPECT_TRUE(rig.stopped()) << "played to the end";
  EXPECT_FALSE(rig.owner.saw("NetStream.Play.Failed"));
  EXPECT_GE(lastShown, lastVideoMs - 100) << "the pictures ran to the last";
  // The buffers the device still held when the stream stopped.
  rig.capture.pump(8 * uint32_t(PlaybackRig::kDeviceFrames));
  if (const char* look = std::getenv("QZ_VIDEO_LOOK"))
    rig.capture.writeWav(std::string(look) + "/playback_" + row.name + ".wav");

  // Where ffmpeg's decode begins in what the mixer played (stereo frames):
  // the offset with the least difference over a tenth of a second.
  const std::vector<int16_t> got = rig.capture.samples();
  const size_t frames = got.size() / 2, wanted = want.size() / ch;
  ASSERT_GT(frames, wanted / 2) << "the mixer played the sound";
  auto compare = [&](size_t at, size_t from, size_t n, size_t step) {
    double err = 0, sig = 0;
    for (size_t f = from; f < from + n; f += step) {
      for (size_t c = 0; c < ch; ++c) {
        const double w = want[f * ch + c], d = double(got[(at + f) * 2 + c]) - w;
        err += d * d;
        sig += w * w;
      }
    }
    return std::pair{err, sig};
  };
  const size_t window = 4410, from = 22050;
  const size_t best = ::qz::test::leastDifferenceOffset(want, ch, got, from, window, 44100);
  // The whole sound to its last frame, even where it outlasts the pictures;
  // but the first mixer buffer, which the mixer fades in as it does for
  // every channel that starts: there (at 44.1 kHz, with nothing resampled)
  // it is ffmpeg's decode under a linear ramp.
  const size_t head = 1024;
  ASSERT_GE(frames - best, wanted) << "the sound played to its end";
  // To its end the stream's clock is what the device has played of the
  // sound, within a frame; once the sound heard passes the newest sample fed
  // (the last of it is still heard) the clock may stand at that sample, but
  // never runs ahead of the listener. The tick of the stop moves the time to
  // the end of the input.
  const double newestMs = std::max(lastVideoMs, rig.lastAudioMs());
  for (const TickRecord& r : ticks) {
    if (r.framesHeard <= best || &r == &ticks.back()) continue;
    const double heardMs = double(r.framesHeard - best) / 44.1;
    EXPECT_GE(r.clockMs, std::min(heardMs, newestMs) - 34) << "tick " << r.tick;
    EXPECT_LE(r.clockMs, heardMs + 34) << "tick " << r.tick;
  }
  // The stream stops once the device has played the sound to its end, within
  // a frame, not when the mixer has taken the last of it (seven of the
  // device's buffers, 163 ms, earlier).
  const double heardAtStopMs = (double(ticks.back().framesHeard) - double(best)) / 44.1;
  const double soundMs = double(wanted) / 44.1;
  std::printf("%s: the stream stops with %.0f of %.0f ms of its sound heard\n", row.name, heardAtStopMs, soundMs);
  EXPECT_GE(heardAtStopMs, soundMs - 34) << "the stop came before the sound was heard";
  EXPECT_LE(heardAtStopMs, soundMs + 100) << "the stop came late";
  if (row.rate == 44100) {
    int worstRamp = 0;
    for (size_t f = 0; f < head; ++f) {
      for (size_t c = 0; c < ch; ++c) {
        const int ramped = (int(want[f * ch + c]) * int(32 * f)) >> 15;
        worstRamp = std::max(worstRamp, std::abs(int(got[(best + f) * 2 + c]) - ramped));
      }
    }
    EXPECT_LE(worstRamp, 2) << "the first buffer is the decode faded in";
  }
  const size_t n = wanted - head;
  const auto [err, sig] = compare(best, head, n, 1);
  const double snr = err > 0 ? 10 * std::log10(sig / err) : 200;
  std::printf("%s: the sound starts %zu frames into the device's, %.1f dB against ffmpeg over %.2f s\n", row.name,
              best, snr, double(n) / 44100);
  EXPECT_GT(snr, row.minSnr);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PlaybackSoundTest,
    ::testing::Values(SoundRow{"adpcm_44k_stereo", "-c:a adpcm_swf", 44100, 2, 90},
                      SoundRow{"mp3_44k_stereo", "-c:a libmp3lame -b:a 128k", 44100, 2, 60},
                      SoundRow{"mp3_22k_mono", "-c:a libmp3lame -b:a 64k", 22050, 1, 40},
                      SoundRow{"adpcm_sound_outlasts_pictures", "-c:a adpcm_swf", 44100, 2, 90, 4},
                      SoundRow{"aac_48k_stereo", "-c:a aac -aac_pns 0 -b:a 128k", 48000, 2, 60}),
    [](const auto& info) { return std::string(info.param.name); });

struct Mp4Row {
  bool platformDecoder;
};

class PlaybackMp4Test : public PlaybackWholeTest, public ::testing::WithParamInterface<Mp4Row> {
 protected:
  void TearDown() override { NetStreamVideoOutput::setPlatformDecoderMaker(nullptr); }
};

// An MP4 of H.264 and AAC comes through the progressive download source into
// the engine: it plays in a plain Video where the video output has the
// platform's H.264 decoder, with ffmpeg's pictures, and fails where it has none.
TEST_P(PlaybackMp4Test, H264AndAacFromTheDownloadSource) {
  constexpr int kW = 320, kH = 240;
  constexpr size_t kFrameBytes = size_t(kW) * kH * 3 / 2;
  // NOTE: the sound outlasts the pictures: the end of a stream comes when
  // the mixer has taken the last sound, before it is heard, and the clock
  // then jumps past the last pictures, which the edit list's start (the
  // pictures move on by the sound's priming) would otherwise make fall there.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=4 -f lavfi -i "
                     "sine=frequency=440:sample_rate=44100:duration=4.2 -c:v libx264 -pix_fmt yuv420p -bf 0 -g 30 "
                     "-c:a aac -ac 2 -f mp4 " + fx.path("clip.mp4")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.mp4") + " -f rawvideo -pix_fmt yuv420p " +
                     fx.path("clip.yuv")));
  const std::vector<uint8_t> reference = fx.read("clip.yuv");
  // The pictures' times are those of ffmpeg's copy of the packets into an
  // FLV: the edit lists applied, all moved on so the sound's priming starts at 0.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.mp4") + " -c copy " + fx.path("clip.flv")));
  std::vector<int32_t> times;
  for (const std::string& line : splitLines(fx.output("ffprobe -v error -select_streams v -show_entries "
                                                       "frame=pts_time -of csv=p=0 " + fx.path("clip.flv"))))
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
      times.push_back(int32_t(std::lround(std::stod(line) * 1000)));
  ASSERT_EQ(times.size() * kFrameBytes, reference.size());
  if (GetParam().platformDecoder) installPlatformH264Decoder();
  else NetStreamVideoOutput::setPlatformDecoderMaker(nullptr);

  PlaybackRig rig;
  rig.expectMedia(times, 3900);
  CoreDownloadHost downloadHost(*rig.core);
  auto* source = new ProgressiveDownloadSource(&downloadHost, 30, false);
  ASSERT_TRUE(source->open(UrlRecord("http://127.0.0.1/clip.mp4")));
  const std::vector<uint8_t> file = fx.read("clip.mp4");
  for (size_t at = 0; at < file.size(); at += 65536)
    source->appendData(file.data() + at, uint32_t(std::min<size_t>(65536, file.size() - at)), int64_t(file.size()));
  source->appendData(nullptr, 0, 0);
  rig.beforeService = [&] {
    ASSERT_TRUE(source->waitUntilIdle(60000));
    source->serviceStatus();
  };
  int compared = 0, worst = 0;
  bool wrote = false;
  int32_t lastShown = -1, lastClock = 0;
  const bool intact = rig.run(30 * 8, [&](const TickRecord& r) {
    lastClock = r.clockMs;
    if (r.presented) lastShown = r.frameMs;
    if (!r.presented || rig.owner.saw("NetStream.Play.Failed")) return;
    const YuvFrameHolder* h = rig.core->currentFrame().yuvHolder;
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->width(), kW);
    const auto at = std::find(times.begin(), times.end(), r.frameMs);
    ASSERT_NE(at, times.end()) << r.frameMs;
    const uint8_t* ref = reference.data() + size_t(at - times.begin()) * kFrameBytes;
    const YuvFrameHolder::Planes& p = h->planes();
    const uint8_t* planes[3] = {p.y, p.cb, p.cr};
    const int32_t strides[3] = {p.yStride, p.cbStride, p.crStride};
    for (int k = 0; k < 3; ++k) {
      const int w = k ? kW / 2 : kW, rows = k ? kH / 2 : kH;
      for (int y = 0; y < rows; ++y, ref += w) {
        const uint8_t* row = planes[k] + size_t(y) * size_t(strides[k]);
        if (std::memcmp(row, ref, size_t(w)) == 0) continue;
        for (int x = 0; x < w; ++x) worst = std::max(worst, std::abs(int(row[x]) - int(ref[x])));
      }
    }
    ++compared;
    if (!wrote && r.frameMs >= 1500) {
      if (const char* look = std::getenv("QZ_VIDEO_LOOK")) writePicturePng(std::string(look) + "/playback_h264", *h);
      wrote = true;
    }
  });
  rig.beforeService = nullptr;
  if (GetParam().platformDecoder) {
    EXPECT_TRUE(intact) << "a handshake timed out";
    EXPECT_TRUE(rig.stopped());
    EXPECT_GE(lastShown, times[times.size() * 3 / 4]) << "played on to the end (clock " << lastClock << " ms)";
    EXPECT_FALSE(rig.owner.saw("NetStream.Play.Failed"));
    // One may fall between two ticks where the clock moves a little more than a frame.
    EXPECT_GE(compared, int(times.size()) - 1) << "pictures shown";
    EXPECT_EQ(worst, 0) << "the platform decoder's pictures are ffmpeg's";
    EXPECT_GT(rig.capture.played.size(), size_t(3 * 44100 * 4)) << "the AAC sound played";
  } else {
    EXPECT_TRUE(rig.owner.saw("NetStream.Play.Failed"));
    EXPECT_EQ(compared, 0);
  }
  source->release();  // Its worker wakes the core's feeder as it ends.
}

INSTANTIATE_TEST_SUITE_P(Decoders, PlaybackMp4Test, ::testing::Values(Mp4Row{true}, Mp4Row{false}),
                         [](const auto& info) { return info.param.platformDecoder ? "PlatformDecoder" : "NoDecoder"; });

}  // namespace
}  // namespace qz::media::playback
