// Event sounds of SWF timelines: DefineSound characters started by StartSound
// tags play through the process-wide mixer into a test PCM device paced by
// the test, with their SOUNDINFO's loops, sync flags and envelope; formats no
// decoder reads leave no character; button sound slots read as the
// transitions select them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"
#include "media/PcmCapture.h"
#include "media/codecs/Mp3FrameHeader.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "player/PlayerHooks.h"
#include "support/swf/SwfBuilder.h"

namespace qz::media {
namespace {

constexpr int kSamples = 3000;

int16_t inputSample(int i) { return int16_t(std::lround(6000 * std::sin(i * 0.037) + 1500 * std::sin(i * 0.61))); }

// DefineSound 5: raw little-endian PCM, 22050 Hz, 16-bit, mono.
std::vector<uint8_t> defineSoundBody(uint8_t flags = 0x3A) {
  std::vector<uint8_t> b = {5, 0, flags, uint8_t(kSamples & 0xff), uint8_t(kSamples >> 8), 0, 0};
  for (int i = 0; i < kSamples; ++i) {
    uint16_t v = uint16_t(inputSample(i));
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  return b;
}

// StartSound of character 5 with a SOUNDINFO: sync bits, loops when > 0, and
// one envelope point muting the left side when asked.
std::vector<uint8_t> startSound(uint8_t sync, uint16_t loops, bool muteLeft) {
  uint8_t flags = uint8_t(sync << 4) | (loops ? 0x04 : 0) | (muteLeft ? 0x08 : 0);
  std::vector<uint8_t> b = {5, 0, flags};
  if (loops) b.insert(b.end(), {uint8_t(loops), uint8_t(loops >> 8)});
  if (muteLeft) b.insert(b.end(), {1, 0, 0, 0, 0, 0, 0, 0x00, 0x80});
  return b;
}

// A temporary folder for the outside tools' files (sox, lame, ffmpeg): each
// command runs with "@" standing for the folder; the folder goes with it.
class ToolFolder {
 public:
  ToolFolder() {
    std::string pattern = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp") + "/toolsXXXXXX";
    if (mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~ToolFolder() {
    if (!dir_.empty()) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  const std::string& dir() const { return dir_; }
  bool run(std::string command) const {
    if (dir_.empty()) return false;
    for (size_t at = command.find('@'); at != std::string::npos; at = command.find('@', at + dir_.size()))
      command.replace(at, 1, dir_);
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::vector<uint8_t> read(const char* name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // A file of 16-bit little-endian samples.
  std::vector<int16_t> samples(const char* name) const {
    std::vector<uint8_t> raw = read(name);
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
  }

 private:
  std::string dir_;
};

class TimelineSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)mixerPlayerHooks(); }  // installs the timeline sounds' host
  void TearDown() override { closeProcessAudioOutput(); }
  testing::PcmCapture capture;
};

// One frame's StartSound tags against what the device then plays: each
// second output frame is the input sample times the channels that play it
// (two plain starts mix twice the sound, a no-multiple start joins none, a
// stop start stops the sound), loops repeat the range, and an envelope
// point at level 0 on the left mutes that side.
TEST_F(TimelineSoundsTest, StartSoundTagsPlayTheirCharacterWithTheirSoundInfo) {
  struct Row {
    const char* name;
    std::vector<std::vector<uint8_t>> starts;
    int copies;
    int loops;
    bool leftMuted;
  };
  const std::vector<Row> rows = {
      {"one start", {startSound(0, 0, false)}, 1, 1, false},
      {"two starts mix", {startSound(0, 0, false), startSound(0, 0, false)}, 2, 1, false},
      {"no multiple while playing", {startSound(0, 0, false), startSound(1, 0, false)}, 1, 1, false},
      {"a stop start stops it", {startSound(0, 10, false), startSound(2, 0, false)}, 0, 1, false},
      {"loops and envelope", {startSound(0, 2, true)}, 1, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::SwfBuilder swf;
    swf.tags.tag(14, defineSoundBody());
    for (const auto& s : row.starts) swf.tags.tag(15, s);
    swf.tags.showFrame();
    test::TestPlayerLink link;
    SwfContent movie(&link);
    ASSERT_TRUE(swf.open(movie));
    EXPECT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);
    ASSERT_FALSE(link.aborted);
    capture.played.clear();
    capture.pump(7 * 1024 + 2 * kSamples * row.loops + 2048);
    ASSERT_TRUE(capture.writeWav(std::string("timeline_sound_") + std::to_string(&row - rows.data()) + ".wav"));
    std::vector<int16_t> out = capture.samples();
    const size_t start = 7 * 1024 * 2;
    ASSERT_GE(out.size(), start + size_t(4 * kSamples * row.loops));
    size_t mismatched = 0;
    for (int loop = 0; loop < row.loops; ++loop) {
      for (int i = 0; i < kSamples; ++i) {
        size_t at = start + size_t(loop * kSamples + i) * 4 + 2;
        int32_t want = inputSample(i) * row.copies;
        mismatched += out[at] != (row.leftMuted ? 0 : want) || out[at + 1] != want;
      }
    }
    EXPECT_EQ(mismatched, 0u);
    for (size_t i = start + size_t(4 * kSamples * row.loops) + 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    closeProcessAudioOutput();
  }
}

// Formats no decoder reads (9, 10, anything above 191) leave no character;
// an MP3 sound reads its seek samples, and one cut before them aborts the
// content.
TEST_F(TimelineSoundsTest, DefineSoundKeepsOnlyFormatsThatDecode) {
  struct Row {
    uint8_t flags;
    bool kept;
  };
  for (Row row : {Row{0x3A, true}, Row{0x0E, true}, Row{0x9A, false}, Row{0xAA, false}, Row{0xC2, false},
                  Row{0x2E, true}}) {
    SCOPED_TRACE(int(row.flags));
    test::SwfBuilder swf;
    swf.tags.tag(14, defineSoundBody(row.flags));
    swf.tags.showFrame();
    test::TestPlayerLink link;
    SwfContent movie(&link);
    ASSERT_TRUE(swf.open(movie));
    test::runToStop(movie);
    const CharacterRecord* r = movie.findCharacter(5);
    EXPECT_EQ(r != nullptr, row.kept);
    if (r) {
      EXPECT_EQ(r->kind, CharacterKind::Sound);
    }
    EXPECT_FALSE(link.aborted);
  }
  test::SwfBuilder cut;
  cut.tags.tag(14, {5, 0, 0x2E, 1, 0, 0, 0, 9});
  cut.tags.showFrame();
  test::TestPlayerLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(cut.open(movie));
  test::runToStop(movie);
  EXPECT_TRUE(link.aborted);
  EXPECT_EQ(movie.findCharacter(5), nullptr);
}

// The four DefineButtonSound slots as the transitions pick them.
TEST_F(TimelineSoundsTest, ButtonTransitionsReadTheirSoundSlot) {
  // Slot 0: none; slot 1: sound 7 looping 3 times; slot 2: sound 8 plain; slot 3: none.
  const std::vector<uint8_t> body = {0, 0, 7, 0, 0x04, 3, 0, 8, 0, 0x00, 0, 0};
  struct Row {
    int transition;
    int slot;
    uint16_t id;
    uint16_t loops;
  };
  for (Row row : {Row{0, 1, 7, 3}, Row{1, 0, 0, 0}, Row{2, 2, 8, 0}, Row{3, 3, 0, 0}, Row{6, 0, 0, 0},
                  Row{7, 1, 7, 3}, Row{8, 0, 0, 0}, Row{4, -1, 0, 0}}) {
    SCOPED_TRACE(row.transition);
    EXPECT_EQ(buttonSoundSlot(row.transition), row.slot);
    uint16_t id = 99;
    SoundInfo info;
    bool read = readButtonSound(body.data(), int32_t(body.size()), buttonSoundSlot(row.transition), id, info);
    EXPECT_EQ(read, row.slot >= 0);
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(info.loopCount, row.loops);
  }
  uint16_t id = 0;
  SoundInfo info;
  EXPECT_FALSE(readButtonSound(body.data(), 5, 1, id, info)) << "a slot cut inside its SOUNDINFO";
}

// Stream sound: a SoundStreamHead and one SoundStreamBlock a frame; the
// first block met while playing starts the timeline's stream channel, which
// then reads the blocks ahead itself (each frame's service): after the
// fade-in of its first buffer each second output frame is the input sample,
// the blocks in their order, and once the stream's data has ended and
// played, the channel stops.
TEST_F(TimelineSoundsTest, StreamBlocksPlayInOrderAndTheStreamStopsAtItsEnd) {
  constexpr int kPerFrame = 735;  // 22050 Hz at 30 frames a second
  constexpr int kFrames = 12;
  test::SwfBuilder swf;
  // PlaybackSoundFormat and StreamSoundFormat: raw little-endian PCM, 22050 Hz, 16-bit, mono.
  swf.tags.tag(18, {0x3A, 0x3A, uint8_t(kPerFrame & 0xff), uint8_t(kPerFrame >> 8)});
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> block;
    for (int i = 0; i < kPerFrame; ++i) {
      uint16_t v = uint16_t(inputSample(f * kPerFrame + i));
      block.push_back(uint8_t(v));
      block.push_back(uint8_t(v >> 8));
    }
    swf.tags.tag(19, block);
    swf.tags.showFrame();
  }
  test::TestPlayerLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);
  IosAudioOutput* out = existingAudioOutput();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->firstChannel(), nullptr) << "the first block started the stream";
  EXPECT_EQ(out->firstChannel()->next, nullptr) << "the blocks that followed started nothing more";
  // The stream as the frame loop's pacing reads it: its frame grows with
  // what the device plays, up to the stream's last frame.
  StreamSoundPacing* pace = timelineSoundHost()->streamPacing(movie);
  ASSERT_NE(pace, nullptr);
  EXPECT_TRUE(pace->isPlaying());
  EXPECT_EQ(pace->samplesPerFrame(), uint32_t(kPerFrame));
  EXPECT_EQ(pace->rateCode(), 2);
  int32_t lastFrame = pace->playedFrame();
  EXPECT_LE(lastFrame, 1) << "nothing played yet";
  int32_t pumped = 0;
  for (int i = 0; i < 40 && out->firstChannel(); ++i) {
    capture.pump(1024);
    ++pumped;
    serviceTimelineStreams();
    if (!out->firstChannel()) break;
    int32_t frame = pace->playedFrame();
    EXPECT_GE(frame, lastFrame) << "the played frame never goes back";
    EXPECT_LE(frame, pumped * 1024 / (2 * kPerFrame) + 2) << "never ahead of what the device took";
    lastFrame = frame;
  }
  EXPECT_GE(lastFrame, kFrames - 2) << "the whole stream played";
  EXPECT_EQ(timelineSoundHost()->streamPacing(movie), nullptr) << "no pacing once the stream stopped";
  EXPECT_EQ(out->firstChannel(), nullptr) << "the stream stopped after its last block";
  capture.pump(8 * 1024);  // the buffers mixed ahead of the device
  ASSERT_TRUE(capture.writeWav("timeline_stream.wav"));
  std::vector<int16_t> got = capture.samples();
  const size_t start = 7 * 1024 * 2;
  ASSERT_GE(got.size(), start + size_t(4 * kPerFrame * kFrames));
  size_t mismatched = 0;
  for (int i = 512; i < kPerFrame * kFrames; ++i) {  // past the first buffer's fade-in
    size_t at = start + size_t(i) * 4 + 2;
    mismatched += got[at] != inputSample(i) || got[at + 1] != inputSample(i);
  }
  EXPECT_EQ(mismatched, 0u);
}

// A stream SWF made by ffmpeg (its own SoundStreamHead2 and one MP3 frame a
// block) plays as ffmpeg decodes the same file, to its last sample: the
// last block finishes its frame on the end-of-data padding the decoder
// needs, where it used to play that frame as silence.
TEST_F(TimelineSoundsTest, AStreamSwfMadeByFfmpegPlaysAsFfmpegDecodesItToTheEnd) {
  ToolFolder tools;
  ASSERT_TRUE(tools.run("sox -n -r 22050 -c 1 -b 16 @/t.wav synth 1.5 sine 300:900 gain -4"));
  ASSERT_TRUE(tools.run("ffmpeg -v error -y -i @/t.wav -c:a libmp3lame -b:a 64k -f swf @/t.swf"));
  ASSERT_TRUE(tools.run("ffmpeg -v error -y -i @/t.swf -f s16le -ac 1 @/t.raw"));
  std::vector<uint8_t> file = tools.read("t.swf");
  std::vector<int16_t> want = tools.samples("t.raw");
  ASSERT_GT(want.size(), 20000u);

  test::TestPlayerLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(movie.openImage(file.data(), int32_t(file.size())));
  EXPECT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);
  IosAudioOutput* out = existingAudioOutput();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out->firstChannel(), nullptr) << "the first block started the stream";
  for (int i = 0; i < 200 && out->firstChannel(); ++i) {
    capture.pump(1024);
    serviceTimelineStreams();
  }
  EXPECT_EQ(out->firstChannel(), nullptr) << "the stream stopped after its last block";
  capture.pump(8 * 1024);  // the buffers mixed ahead of the device
  ASSERT_TRUE(capture.writeWav(tools.dir() + "/played.wav"));
  std::vector<int16_t> got = capture.samples();
  // Each second output frame is the decoded sample at 22050 Hz (past the
  // first buffer's fade-in), within the one step libmad's rounding and
  // ffmpeg's differ by; then silence.
  const size_t start = 7 * 1024 * 2;
  ASSERT_GE(got.size(), start + 4 * want.size() + 64);
  size_t mismatched = 0, lastHeard = 0;
  for (size_t i = 512; i < want.size(); ++i) {
    int16_t l = got[start + 4 * i + 2], r = got[start + 4 * i + 3];
    mismatched += std::abs(l - want[i]) > 1 || r != l;
    if (l != 0) lastHeard = i;
  }
  EXPECT_EQ(mismatched, 0u);
  EXPECT_GT(lastHeard, want.size() - 64) << "the last frame is heard";
  for (size_t i = start + 4 * want.size() + 8; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

// A loader's wrapped sound file (the internal sound tag around a whole MP3
// file, here lame's with its info frame first) plays as ffmpeg decodes the
// file: the info frame is not played and the encoder's delay its tag names
// is dropped, as for a Sound's loaded file, where it began with 1152
// samples of silence and the encoder's delay.
TEST_F(TimelineSoundsTest, ALoadersWrappedMp3FilePlaysAsFfmpegDecodesIt) {
  ToolFolder tools;
  ASSERT_TRUE(tools.run("sox -n -r 44100 -c 2 -b 16 @/t.wav synth 1 sine 440 sine 660 gain -6"));
  ASSERT_TRUE(tools.run("lame --silent -b 128 @/t.wav @/t.mp3"));
  ASSERT_TRUE(tools.run("ffmpeg -v error -y -i @/t.mp3 -f s16le -ac 2 @/t.raw"));
  std::vector<uint8_t> mp3 = tools.read("t.mp3");
  std::vector<int16_t> want = tools.samples("t.raw");
  ASSERT_EQ(want.size(), 2u * 44100);
  // As the loader wraps it: id 5, MP3 at 44 kHz, 16-bit, stereo, every frame's samples, no seek samples.
  const uint32_t counted = uint32_t(scanMp3Frames(mp3.data(), int64_t(mp3.size())).samples + 1152);
  std::vector<uint8_t> body = {5, 0, 0x2F, uint8_t(counted), uint8_t(counted >> 8), uint8_t(counted >> 16),
                               uint8_t(counted >> 24), 0, 0};
  body.insert(body.end(), mp3.begin(), mp3.end());
  test::SwfBuilder swf;
  swf.tags.tag(1022, body);
  swf.tags.tag(15, startSound(0, 0, false));
  swf.tags.showFrame();
  test::TestPlayerLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(test::runToStop(movie), SwfContent::kStreamEnded);
  capture.played.clear();
  capture.pump(uint32_t(7 * 1024 + counted + 2048));
  std::vector<int16_t> out = capture.samples();
  const size_t start = 7 * 1024 * 2;
  ASSERT_GE(out.size(), start + want.size());
  size_t mismatched = 0;
  for (size_t i = 0; i < want.size(); ++i) mismatched += std::abs(out[start + i] - want[i]) > 1;
  EXPECT_EQ(mismatched, 0u) << "against ffmpeg's decoding of the file";
  for (size_t i = start + want.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// An MP3 stream (lame's frames, two a SWF frame): the first block's
// SeekSamples (the encoder's delay) are dropped from the sound. Played with
// and without them, both are ffmpeg's decoding of the file, the first that
// many samples further on. A stop of the timeline stops its stream channel
// at once.
TEST_F(TimelineSoundsTest, AnMp3StreamDropsItsFirstSeekSamplesAndStopsWithItsTimeline) {
  ToolFolder tools;
  ASSERT_TRUE(tools.run("sox -n -r 22050 -c 1 -b 16 @/t.wav synth 2 sine 300:900 gain -4"));
  ASSERT_TRUE(tools.run("lame --silent -t -b 64 @/t.wav @/t.mp3"));
  ASSERT_TRUE(tools.run("ffmpeg -v error -y -i @/t.mp3 -f s16le -ac 1 @/t.raw"));
  std::vector<uint8_t> mp3 = tools.read("t.mp3");
  std::vector<int16_t> want = tools.samples("t.raw");
  // The file's frames, as the blocks carry them.
  std::vector<std::pair<size_t, size_t>> frames;
  Mp3FrameInfo info;
  for (size_t at = 0; at + 4 <= mp3.size();) {
    if (parseMp3FrameHeader(mp3.data() + at, info) && at + size_t(info.frameBits / 8) <= mp3.size()) {
      frames.emplace_back(at, size_t(info.frameBits / 8));
      at += size_t(info.frameBits / 8);
    } else {
      ++at;
    }
  }
  ASSERT_GT(frames.size(), 40u);
  ASSERT_EQ(info.samplesPerFrame, 576);
  constexpr int kSeek = 1105;  // lame's delay: 576 + 529
  constexpr int kPumps = 24;
  // Plays the stream with `seek` in its first block, stops the timeline
  // after kPumps buffers; answers each second output frame (the decoded samples).
  auto play = [&](int firstSeek, bool* stopped, bool* silentAfter) {
    test::SwfBuilder swf;
    // MP3, 22050 Hz, 16-bit, mono; 1152 samples a frame; LatencySeek 0.
    swf.tags.tag(18, {0x2A, 0x2A, 0x80, 0x04, 0, 0});
    for (size_t f = 0; f + 1 < frames.size(); f += 2) {
      int seek = f == 0 ? firstSeek : 0;
      std::vector<uint8_t> block = {0x80, 0x04, uint8_t(seek), uint8_t(seek >> 8)};
      block.insert(block.end(), mp3.begin() + long(frames[f].first),
                   mp3.begin() + long(frames[f + 1].first + frames[f + 1].second));
      swf.tags.tag(19, block);
      swf.tags.showFrame();
    }
    // Each run opens the output afresh: the same buffers primed before the stream.
    closeProcessAudioOutput();
    test::TestPlayerLink link;
    SwfContent movie(&link);
    std::vector<int16_t> samples;
    if (!swf.open(movie) || test::runToStop(movie) != SwfContent::kStreamEnded) return samples;
    IosAudioOutput* out = existingAudioOutput();
    if (!out || !out->firstChannel()) return samples;
    size_t before = capture.played.size();
    for (int i = 0; i < kPumps; ++i) {
      capture.pump(1024);
      serviceTimelineStreams();
    }
    timelineSoundHost()->stopStreamSound(movie);
    *stopped = out->firstChannel() == nullptr;
    capture.pump(16 * 1024);
    std::vector<int16_t> got = capture.samples();
    got.erase(got.begin(), got.begin() + long(before / 2));
    // What was mixed before the stop plays (the primed buffers and those
    // queued ahead); after it, silence.
    *silentAfter = true;
    for (size_t i = size_t(kPumps + 8) * 1024 * 2; i < got.size(); ++i) *silentAfter &= got[i] == 0;
    for (size_t k = 1; 2 * k < got.size() / 2; ++k) samples.push_back(got[4 * k + 2]);
    return samples;
  };
  // The offset of `got` into ffmpeg's decoding over samples 6000 to 9000
  // (past the primed buffers), and its signal-to-noise ratio there.
  auto align = [&](const std::vector<int16_t>& got, int* offset) {
    double best = -1e9;
    for (int o = -5000; o <= 2000; ++o) {
      double signal = 0, noise = 0;
      for (int k = 6000; k < 9000; ++k) {
        if (k + o < 0 || size_t(k + o) >= want.size() || size_t(k) >= got.size()) return best;
        double r = want[size_t(k + o)];
        signal += r * r;
        noise += (got[size_t(k)] - r) * (got[size_t(k)] - r);
      }
      double snr = 10 * std::log10(signal / std::max(noise, 1.0));
      if (snr > best) {
        best = snr;
        *offset = o;
      }
    }
    return best;
  };
  bool stopped = false, silent = false;
  std::vector<int16_t> plain = play(0, &stopped, &silent);
  EXPECT_TRUE(stopped) << "the stop stopped the stream channel";
  EXPECT_TRUE(silent) << "nothing of the stream is mixed after the stop";
  std::vector<int16_t> seeking = play(kSeek, &stopped, &silent);
  ASSERT_TRUE(capture.writeWav("timeline_mp3_stream.wav"));
  int plainOffset = 0, seekOffset = 0;
  EXPECT_GT(align(plain, &plainOffset), 40.0) << "against ffmpeg's decoding";
  EXPECT_GT(align(seeking, &seekOffset), 40.0) << "against ffmpeg's decoding";
  EXPECT_EQ(seekOffset - plainOffset, kSeek) << plainOffset << " " << seekOffset;
}

}  // namespace
}  // namespace qz::media
