// The software mixer through the output device and the audio queue, played
// into a capture paced by the test as a virtual clock would pace it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <random>

#include "media/PcmCapture.h"
#include "media/codecs/SampleDataRing.h"
#include "media/sound/IosAudioOutput.h"
#include "render/bitmap/PythonRef.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using bitmap::testing::asBytes;
using bitmap::testing::fromBytes;
using bitmap::testing::runPython;
using testing::PcmCapture;

constexpr int kPrimed = 7;  // Buffers filled at open, before any channel is linked.

uint32_t pcmFormat(int rateIndex, bool stereo, bool sixteen) {
  return (format::kPcmLittleEndian << 4) | uint32_t(rateIndex << 2) | (sixteen ? 2u : 0u) | (stereo ? 1u : 0u);
}

/// A sound, its block and a channel playing it.
struct TestSound {
  std::vector<uint8_t> bytes;
  SoundBlock block;
  MixerChannel* channel = nullptr;
};

class SoftwareMixerTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    device_ = std::make_unique<IosAudioOutput>();
    device_->attach(&lock_);
    device_->setClock([this] { return clockMs_; });
  }
  void TearDown() override {
    device_->stopAllChannels();
    device_->dispatchCompletions(nullptr);
    device_->close();
    device_.reset();
    for (MixerChannel* ch : channels_) ch->release();
    test::TestHeapFixture::TearDown();
  }

  TestSound& addSound(uint32_t fmt, std::vector<uint8_t> bytes) {
    auto s = std::make_unique<TestSound>();
    s->bytes = std::move(bytes);
    s->block.format = fmt;
    s->block.data = s->bytes.data();
    s->block.length = int32_t(s->bytes.size());
    s->block.sampleCount = uint32_t(s->bytes.size() / size_t(format::bytesPerFrame(fmt)));
    s->block.complete = 1;
    sounds_.push_back(std::move(s));
    return *sounds_.back();
  }

  MixerChannel* newChannel(TestSound& s, int32_t version = 10) {
    auto* ch = new MixerChannel(nullptr, nullptr);
    ch->block = &s.block;
    ch->globalTransform = &global_;
    ch->contentVersion = version;
    ch->retain();
    s.channel = ch;
    channels_.push_back(ch);
    return ch;
  }

  /// Plays `buffers` buffers of 1024 frames, advancing the clock.
  void play(int buffers) {
    for (int i = 0; i < buffers; ++i) {
      capture_.pump(1024);
      clockMs_ += 23;
    }
  }

  PcmCapture capture_;
  std::recursive_mutex lock_;
  std::unique_ptr<IosAudioOutput> device_;
  SoundTransformRecord global_;
  int32_t clockMs_ = 1000;
  std::vector<std::unique_ptr<TestSound>> sounds_;
  std::vector<MixerChannel*> channels_;  ///< The test's references.
};

// The numpy reference mixes whole sounds at once: rate doubling with the
// previous frame's midpoint, 8-bit to 16-bit, mono to both sides, the
// composed transform with truncation, the sum clipped to 16 bits.
const char* kMixReference = R"PY(
import sys
import numpy as np
b = sys.stdin.buffer.read()
pos = 0
def ints(n):
    global pos
    v = np.frombuffer(b, dtype='<i4', count=n, offset=pos)
    pos += 4 * n
    return [int(x) for x in v]
def td(a, d):
    a = np.asarray(a, dtype=np.int64)
    return np.where(a < 0, -((-a) // d), a // d)
def compose(c, g):
    return [int(td(c[0] * g[0], 100)),
            int(td(c[1] * g[1] + c[2] * g[3], 100)), int(td(c[1] * g[2] + c[2] * g[4], 100)),
            int(td(c[3] * g[1] + c[4] * g[3], 100)), int(td(c[3] * g[2] + c[4] * g[4], 100))]
nch, nbuf = ints(2)
G = ints(5)
total = nbuf * 1024
acc = np.zeros((total, 2), dtype=np.int64)
for _ in range(nch):
    ri, st, sx, frames, loops, ht, *C = ints(11)
    width = 2 if st else 1
    if sx:
        x = np.frombuffer(b, dtype='<i2', count=frames * width, offset=pos).astype(np.int64)
        pos += 2 * frames * width
    else:
        x = np.frombuffer(b, dtype='u1', count=frames * width, offset=pos).astype(np.int64)
        pos += frames * width
    x = np.tile(x.reshape(frames, width), (loops, 1))
    shift = 3 - ri
    own = total >> shift
    silence = 0 if sx else 128
    if len(x) < own:
        x = np.concatenate([x, np.full((own - len(x), width), silence, dtype=np.int64)])
    x = x[:own]
    for _ in range(shift):
        prev = np.concatenate([x[:1], x[:-1]])
        y = np.empty((2 * len(x), width), dtype=np.int64)
        y[0::2] = td(x + prev, 2)
        y[1::2] = x
        x = y
    if not sx:
        x = (x << 8) ^ 0x8000
        x = np.where(x >= 32768, x - 65536, x)
    if width == 1:
        x = np.repeat(x, 2, axis=1)
    T = compose(C, G) if ht else G
    if T != [100, 100, 0, 0, 100]:
        L, R = x[:, 0], x[:, 1]
        x = np.stack([td(T[0] * (T[1] * L + T[2] * R), 10000), td(T[0] * (T[3] * L + T[4] * R), 10000)], axis=1)
        x = np.clip(x, -32768, 32767)
    acc += x
out = np.clip(acc, -32768, 32767).astype('<i2')
sys.stdout.buffer.write(out.tobytes())
)PY";

struct ChannelCase {
  int rateIndex;
  bool stereo;
  bool sixteen;
  int32_t frames;
  int32_t loops;
  bool hasTransform;
  SoundTransformRecord transform;
  int amplitude;  ///< Of the 16-bit range; 8-bit sounds scale it.
};

TEST_F(SoftwareMixerTest, MixesEveryRateSizeAndLayoutLikeTheNumpyReference) {
  // Every rate, mono and stereo, 8 and 16 bit, with volume, pan and loops;
  // the loud ones saturate where they overlap.
  const ChannelCase cases[] = {
      {0, false, false, 1500, 1, false, {}, 20000},
      {1, true, true, 7000, 1, true, {50, 100, 0, 0, 100}, 30000},
      {2, false, false, 9000, 1, false, {}, 32000},
      {3, true, true, 30000, 1, true, {100, 0, 100, 100, 0}, 32767},
      {2, true, false, 4000, 2, false, {}, 25000},
      {1, false, true, 3000, 3, true, {80, 70, 0, 30, 100}, 32767},
      {3, false, false, 20000, 1, true, {100, 100, 0, 0, 20}, 28000},
      {0, true, true, 2000, 2, true, {120, 60, 40, 40, 60}, 32767},
  };
  global_ = {90, 100, 0, 0, 100};
  const int buffers = 40;
  std::mt19937 rng(4711);
  std::vector<int32_t> header = {int32_t(std::size(cases)), buffers, global_.volume, global_.leftToLeft,
                                 global_.rightToLeft, global_.leftToRight, global_.rightToRight};
  std::vector<uint8_t> input = asBytes(header);
  for (const ChannelCase& c : cases) {
    int width = c.stereo ? 2 : 1;
    std::vector<uint8_t> bytes;
    // A tone with noise on top, so that midpoints and the sides differ.
    std::uniform_int_distribution<int> noise(-c.amplitude / 4, c.amplitude / 4);
    for (int32_t i = 0; i < c.frames; ++i) {
      for (int side = 0; side < width; ++side) {
        double tone = std::sin(i * (0.05 + 0.03 * side)) * c.amplitude * 0.75;
        int v = std::clamp(int(tone) + noise(rng), -32768, 32767);
        if (c.sixteen) {
          bytes.push_back(uint8_t(v & 0xff));
          bytes.push_back(uint8_t((v >> 8) & 0xff));
        } else {
          bytes.push_back(uint8_t((v >> 8) + 128));
        }
      }
    }
    const SoundTransformRecord& t = c.transform;
    std::vector<int32_t> row = {c.rateIndex, c.stereo, c.sixteen, c.frames, c.loops, c.hasTransform,
                                t.volume, t.leftToLeft, t.rightToLeft, t.leftToRight, t.rightToRight};
    std::vector<uint8_t> rowBytes = asBytes(row);
    input.insert(input.end(), rowBytes.begin(), rowBytes.end());
    input.insert(input.end(), bytes.begin(), bytes.end());
    TestSound& s = addSound(pcmFormat(c.rateIndex, c.stereo, c.sixteen), bytes);
    MixerChannel* ch = newChannel(s);
    ch->loops = c.loops;
    ch->client = nullptr;
    if (c.hasTransform) ch->setTransform(t);
    ASSERT_EQ(device_->addChannel(ch, 10), 1);
  }
  play(kPrimed + buffers);
  ASSERT_TRUE(capture_.writeWav("mixer_reference.wav"));

  std::vector<int16_t> got = capture_.samples();
  ASSERT_EQ(got.size(), size_t(kPrimed + buffers) * 2048);
  for (size_t i = 0; i < size_t(kPrimed) * 2048; ++i) ASSERT_EQ(got[i], 0) << "primed buffers are silent, at " << i;
  std::vector<int16_t> want = fromBytes<int16_t>(runPython(kMixReference, input));
  ASSERT_EQ(want.size(), size_t(buffers) * 2048);
  int saturated = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[size_t(kPrimed) * 2048 + i], want[i]) << "sample " << i << " (frame " << i / 2 << ")";
    saturated += want[i] == 32767 || want[i] == -32768;
  }
  EXPECT_GT(saturated, 100) << "the case should reach the clipping edges";
}

TEST_F(SoftwareMixerTest, MonoEightBitHalfRateDoublesWithMidpoints) {
  // 22050 Hz 8-bit mono: each buffer holds 1024 output frames from 512
  // input frames, every other one the midpoint of its neighbours.
  std::vector<uint8_t> bytes(512 * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 % 256);
  TestSound& s = addSound(pcmFormat(2, false, false), bytes);
  ASSERT_EQ(device_->addChannel(newChannel(s), 10), 1);
  play(kPrimed + 2);
  std::vector<int16_t> got = capture_.samples();
  auto expand = [](int b) { return int16_t(uint16_t((b << 8) ^ 0x8000)); };
  for (int i = 0; i < 1024; ++i) {
    int prev = bytes[i == 0 ? 0 : i - 1], cur = bytes[i];
    size_t at = size_t(kPrimed) * 2048 + size_t(i) * 4;
    EXPECT_EQ(got[at], expand((prev + cur) / 2)) << i;
    EXPECT_EQ(got[at + 1], got[at]) << "mono plays on both sides";
    EXPECT_EQ(got[at + 2], expand(cur)) << i;
  }
}

TEST_F(SoftwareMixerTest, ComposesChannelAndGlobalTransformsWithTruncation) {
  struct Row {
    SoundTransformRecord channel, global, want;
  };
  const Row rows[] = {
      {{50, 100, 0, 0, 100}, {50, 100, 0, 0, 100}, {25, 100, 0, 0, 100}},
      {{100, 100, 0, 0, 100}, {100, 100, 0, 0, 100}, {100, 100, 0, 0, 100}},
      // A pan composed with the identity stays unchanged.
      {{100, 0, 0, 0, 100}, {100, 100, 0, 0, 100}, {100, 0, 0, 0, 100}},
      // Swapped sides twice are the identity; 33 x 33 / 100 truncates.
      {{33, 0, 100, 100, 0}, {33, 0, 100, 100, 0}, {10, 100, 0, 0, 100}},
      {{100, 70, 30, 30, 70}, {100, 50, 50, 0, 100}, {100, 35, 65, 15, 85}},
  };
  for (const Row& r : rows) EXPECT_EQ(SoftwareMixer::compose(r.channel, r.global), r.want);
  int16_t stereo[] = {30000, 30000, -30000, -30000, 1001, -999};
  SoftwareMixer::applyTransform(format::kOutput44Stereo16, stereo, 3, {200, 100, 0, 0, 50});
  const int16_t want[] = {32767, 30000, -32768, -30000, 2002, -999};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stereo[i], want[i]) << i;
}

TEST_F(SoftwareMixerTest, RefusesTheChannelsBeyondTheLimits) {
  std::vector<uint8_t> bytes(4096, 100);
  TestSound& s = addSound(pcmFormat(3, false, false), bytes);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(device_->addChannel(newChannel(s), 10), 1) << i;
  MixerChannel* extra = newChannel(s);
  EXPECT_EQ(device_->addChannel(extra, 10), 0) << "a 33rd channel";
  device_->stopAllChannels();

  // Eight channels of version 7 fill the old content's share; version 8
  // content still plays.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(device_->addChannel(newChannel(s), 7), 1);
  MixerChannel* ninth = newChannel(s);
  EXPECT_EQ(device_->addChannel(ninth, 7), 0);
  MixerChannel* newer = newChannel(s);
  EXPECT_EQ(device_->addChannel(newer, 8), 1);
  device_->stopAllChannels();
}

struct CompletionLog final : MixerChannelClient {
  void soundCompleted(MixerChannel&) override { ++completed; }
  void channelReleased(MixerChannel&) override { ++released; }
  int completed = 0;
  int released = 0;
};

TEST_F(SoftwareMixerTest, OnlyNaturalEndsComplete) {
  std::vector<uint8_t> bytes(3000 * 2, 0x10);
  TestSound& a = addSound(pcmFormat(3, false, true), bytes);
  TestSound& b = addSound(pcmFormat(3, false, true), bytes);
  CompletionLog endsNaturally, stopped;
  MixerChannel* ca = newChannel(a);
  ca->client = &endsNaturally;
  MixerChannel* cb = newChannel(b);
  cb->client = &stopped;
  ASSERT_EQ(device_->addChannel(ca, 10), 1);
  ASSERT_EQ(device_->addChannel(cb, 10), 1);
  device_->stopChannel(cb);
  play(kPrimed + 4);
  EXPECT_EQ(endsNaturally.completed, 0) << "completions wait for the frame step";
  device_->dispatchCompletions(nullptr);
  device_->dispatchCompletions(nullptr);
  EXPECT_EQ(endsNaturally.completed, 1);
  EXPECT_EQ(stopped.completed, 0);
  EXPECT_EQ(stopped.released, 1);

  // A closing player's undelivered completions go without being dispatched.
  TestSound& c = addSound(pcmFormat(3, false, true), bytes);
  CompletionLog closing;
  MixerChannel* cc = newChannel(c);
  cc->client = &closing;
  ASSERT_EQ(device_->addChannel(cc, 10), 1);
  play(4);
  device_->discardCompletions(nullptr);
  device_->dispatchCompletions(nullptr);
  EXPECT_EQ(closing.completed, 0);
  EXPECT_EQ(closing.released, 1);

  // Content whose context is dropped never completes, even an end it
  // reached before the drop; other content's ends are still told.
  int contextA = 0, contextB = 0;
  auto* ctxA = reinterpret_cast<SecurityContext*>(&contextA);  // compared, never read
  auto* ctxB = reinterpret_cast<SecurityContext*>(&contextB);
  CompletionLog droppedEnd, keptEnd;
  MixerChannel* cd = newChannel(c);
  cd->client = &droppedEnd;
  cd->context = ctxA;
  MixerChannel* ck = newChannel(c);
  ck->client = &keptEnd;
  ck->context = ctxB;
  ASSERT_EQ(device_->addChannel(cd, 10), 1);
  ASSERT_EQ(device_->addChannel(ck, 10), 1);
  play(kPrimed + 4);
  device_->reap();
  device_->dropContext(ctxA);
  device_->dispatchCompletions(nullptr);
  EXPECT_EQ(droppedEnd.completed, 0);
  EXPECT_EQ(droppedEnd.released, 1);
  EXPECT_EQ(keptEnd.completed, 1);

  // An in-point beyond the sound is refused and never completes.
  CompletionLog late;
  MixerChannel* cl = newChannel(a);
  cl->client = &late;
  cl->inPoint = 3000 * 2;
  EXPECT_EQ(device_->addChannel(cl, 10), 0);
  play(2);
  device_->dispatchCompletions(nullptr);
  EXPECT_EQ(late.completed, 0);
}

TEST_F(SoftwareMixerTest, LoopsRestartThePlayedTotalFromVersionTen) {
  // 1024 frames played three times: at version 10 the total restarts with
  // each loop, at version 9 it keeps growing.
  std::vector<uint8_t> bytes(1024 * 2, 0x20);
  for (int version : {9, 10}) {
    TestSound& s = addSound(pcmFormat(3, false, true), bytes);
    CompletionLog log;
    MixerChannel* ch = newChannel(s, version);
    ch->client = &log;
    ch->loops = 3;
    ASSERT_EQ(device_->addChannel(ch, version), 1);
    std::vector<int32_t> totals;
    for (int i = 0; i < kPrimed + 4; ++i) {
      play(1);
      totals.push_back(ch->samplesPlayed);
    }
    device_->dispatchCompletions(nullptr);
    EXPECT_EQ(log.completed, 1) << version;
    if (version >= 10) {
      EXPECT_LE(*std::max_element(totals.begin(), totals.end()), 1024) << "version " << version;
    } else {
      EXPECT_EQ(*std::max_element(totals.begin(), totals.end()), 3 * 1024) << "version " << version;
    }
  }
}

TEST_F(SoftwareMixerTest, StreamingChannelsFadeInOverTheirFirstBuffer) {
  // A streaming channel at full scale: its first buffer ramps from 0 to
  // unity over 1024 frames; the next plays at full level.
  std::vector<uint8_t> bytes(4096 * 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    bytes[i] = 0x00;
    bytes[i + 1] = 0x40;  // 16384
  }
  TestSound& s = addSound(pcmFormat(3, false, true), bytes);
  s.block.declaredFormatHolds = 0;
  MixerChannel* ch = newChannel(s);
  int pulls = 0;
  ch->pull = [&pulls](MixerChannel&) { return pulls++ == 0; };
  ASSERT_EQ(device_->addChannel(ch, 10), 1);
  play(kPrimed + 2);
  std::vector<int16_t> got = capture_.samples();
  size_t first = size_t(kPrimed) * 2048;
  EXPECT_EQ(got[first], 0);
  // level 32768 x i / 1024, applied as (s x (level >> 15)) >> 15 after the slope's rounding.
  for (int i = 1; i < 1024; i += 97) {
    int64_t level = ((int64_t(32768) << 15) / 1024) * i;
    EXPECT_EQ(got[first + size_t(i) * 2], int16_t((int64_t(16384) * (level >> 15)) >> 15)) << i;
  }
  EXPECT_EQ(got[first + 2048], 16384) << "full level from the second buffer";
}

// The stream clock of video audio (its catch-up period).
struct TestStreamClock final : CatchUpClock {
  int32_t period = 0;
  int32_t catchUpPeriod() const override { return period; }
};

// Video audio whose stream is catching up plays faster at the same pitch:
// a 1 kHz tone through a period of 16 is used up 16/15 as fast as it plays,
// numpy's FFT still finds 1 kHz, and the splices make no clicks. A stream
// that does not catch up plays its samples untouched.
TEST_F(SoftwareMixerTest, VideoAudioCatchesUpFasterAtTheSamePitch) {
  const int32_t frames = 44100 * 3;
  std::vector<uint8_t> bytes(size_t(frames) * 2);
  for (int32_t i = 0; i < frames; ++i) {
    auto v = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
    bytes[size_t(i) * 2] = uint8_t(uint16_t(v) & 0xff);
    bytes[size_t(i) * 2 + 1] = uint8_t(uint16_t(v) >> 8);
  }
  constexpr int kBuffers = 60;
  struct Run {
    int32_t period = 0;
    int32_t consumed = 0;
    std::vector<int16_t> left;
  };
  std::vector<Run> runs(2);
  runs[1].period = 16;
  for (Run& run : runs) {
    TestSound& s = addSound(pcmFormat(3, false, true), bytes);
    s.block.declaredFormatHolds = 0;
    MixerChannel* ch = newChannel(s);
    TestStreamClock clock;
    clock.period = run.period;
    ch->mediaStream = &clock;
    int pulls = 0;
    ch->pull = [&pulls](MixerChannel&) { return pulls++ == 0; };
    const size_t from = capture_.samples().size();
    ASSERT_EQ(device_->addChannel(ch, 10), 1);
    play(kBuffers);
    run.consumed = frames - ch->blockSamplesLeft;
    device_->stopChannel(ch);
    device_->reap();
    play(kPrimed + 1);  // what was queued plays out
    std::vector<int16_t> got = capture_.samples();
    for (size_t i = from; i + 1 < got.size(); i += 2) run.left.push_back(got[i]);
  }
  // Untouched: the tone as it was, after the first buffer's fade-in.
  // (the channel's first frame follows the buffers queued before it came.)
  const std::vector<int16_t>& plain = runs[0].left;
  const size_t start = size_t(kPrimed) * 1024;
  ASSERT_LT(start + 40000, plain.size());
  for (size_t i = 2048; i < 40000; ++i) {
    auto want = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
    ASSERT_EQ(plain[start + i], want) << i;
  }
  EXPECT_EQ(runs[0].consumed, runs[0].consumed / 1024 * 1024) << "a frame used for each played";
  // Caught up: 16/15 of the played frames used.
  const double ratio = double(runs[1].consumed) / double(runs[0].consumed);
  EXPECT_NEAR(ratio, 16.0 / 15.0, 0.02);
  std::vector<int16_t> fast(runs[1].left.begin() + long(start) + 4096, runs[1].left.begin() + long(start) + 4096 + 32768);
  // A splice that breaks the waveform bends it: the tone's own second
  // difference is at most 12000 x (2 pi 1000 / 44100)^2, about 244.
  int bend = 0;
  for (size_t i = 1; i + 1 < fast.size(); ++i) {
    bend = std::max(bend, std::abs(int(fast[i + 1]) - 2 * int(fast[i]) + int(fast[i - 1])));
  }
  EXPECT_LT(bend, 400) << "a click at a splice";
  std::vector<uint8_t> peak = runPython(R"PY(
import sys
import numpy as np
x = np.frombuffer(sys.stdin.buffer.read(), dtype='<i2').astype(np.float64)
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
sys.stdout.write('%.1f' % (np.argmax(spectrum) * 44100.0 / len(x)))
)PY", asBytes(fast));
  EXPECT_NEAR(std::stod(std::string(peak.begin(), peak.end())), 1000.0, 3.0);
}

TEST_F(SoftwareMixerTest, NeitherLoadingDataNorEndlessLoopsOfNothingHoldTheMix) {
  // A sound still loading whose data has run out plays silence and says it
  // is buffering; a sound looping a million times whose decoder gives
  // nothing ends instead of restarting forever inside one buffer.
  std::vector<uint8_t> some(500 * 2, 0x11);
  TestSound& loading = addSound(pcmFormat(3, false, true), some);
  loading.block.complete = 0;
  CompletionLog loadingLog;
  MixerChannel* waitingForData = newChannel(loading);
  waitingForData->client = &loadingLog;
  ASSERT_EQ(device_->addChannel(waitingForData, 10), 1);

  std::vector<uint8_t> junk = {0x00};
  TestSound& empty = addSound((format::kAdpcm << 4) | 0xE, junk);
  empty.block.sampleCount = 4096;
  MixerChannel* looping = newChannel(empty);
  looping->loops = 1000000;
  CompletionLog log;
  looping->client = &log;
  ASSERT_EQ(device_->addChannel(looping, 10), 1);
  play(kPrimed + 3);
  EXPECT_EQ(loading.block.buffering, 1);
  std::vector<int16_t> got = capture_.samples();
  size_t first = size_t(kPrimed) * 2048;
  EXPECT_EQ(got[first], 0x1111);
  EXPECT_EQ(got[first + 2 * 600], 0) << "silence past the data that has arrived";
  device_->dispatchCompletions(nullptr);
  EXPECT_EQ(log.completed, 1);
  EXPECT_EQ(loadingLog.completed, 0) << "a sound still loading has not ended";
  device_->stopAllChannels();  // before the logs go
}

TEST_F(SoftwareMixerTest, ADynamicSoundPlaysItsRingAndCompletesWhenItEnds) {
  TestSound& s = addSound(271, {});
  s.block.data = nullptr;
  s.block.length = INT32_MAX;
  s.block.sampleCount = INT32_MAX;
  s.block.buffering = 1;
  CompletionLog log;
  MixerChannel* ch = newChannel(s);
  ch->client = &log;
  ASSERT_EQ(device_->addChannel(ch, 10), 1);
  auto* ring = dynamic_cast<SampleDataRing*>(ch->decoder.get());
  ASSERT_NE(ring, nullptr);
  // 2047 frames of a script's floats, then a short write ends the sound.
  std::vector<uint8_t> bytes;
  auto put = [&bytes](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 24; k >= 0; k -= 8) bytes.push_back(uint8_t(u >> k));
  };
  for (int i = 0; i < 2047; ++i) {
    put(0.25f);
    put(-0.5f);
  }
  ring->write(bytes.data(), int32_t(bytes.size()), false);
  ring->setEnded();
  play(kPrimed + 3);
  std::vector<int16_t> got = capture_.samples();
  size_t first = size_t(kPrimed) * 2048;
  for (size_t i = 0; i < 2047; ++i) {
    ASSERT_EQ(got[first + 2 * i], 8192) << i;
    ASSERT_EQ(got[first + 2 * i + 1], -16384) << i;
  }
  for (size_t i = 2047; i < 3 * 1024; ++i) ASSERT_EQ(got[first + 2 * i], 0) << i;
  device_->dispatchCompletions(nullptr);
  EXPECT_EQ(log.completed, 1);
}

// The stop orders of movies, streams and legacy sounds each stop exactly the
// channels they name; a timeline that goes hands its channels to its movie;
// suspending for the only player stops the output, resuming starts it again
// with a fade-in.
TEST_F(SoftwareMixerTest, StopOrdersReachTheChannelsTheyName) {
  std::vector<uint8_t> bytes(44100 * 2, 0x10);
  int movieA = 0, movieB = 0, stream = 0;  // stand-ins for timelines and a stream key
  auto* ctxA = reinterpret_cast<SecurityContext*>(&movieA);  // compared, never read
  struct Row {
    const char* name;
    std::function<void(IosAudioOutput&, TestSound&, TestSound&)> order;
    std::vector<bool> stopped;  // movie A's, movie B's, context A's, the stream's
  };
  const std::vector<Row> rows = {
      {"stop by owner", [&](IosAudioOutput& d, TestSound&, TestSound&) { d.stopByOwner(&movieA, ctxA); }, {true, false, true, false}},
      {"drop context A", [&](IosAudioOutput& d, TestSound&, TestSound&) { d.dropContext(ctxA); }, {false, false, true, false}},
      {"drop no context", [&](IosAudioOutput& d, TestSound&, TestSound&) { d.dropContext(nullptr); }, {false, false, false, false}},
      {"stop the stream", [&](IosAudioOutput& d, TestSound&, TestSound&) { d.stopStream(&stream); }, {false, false, false, true}},
      {"stop a null stream", [&](IosAudioOutput& d, TestSound&, TestSound&) { d.stopStream(nullptr); }, {false, false, false, false}},
      {"stop B's character", [&](IosAudioOutput& d, TestSound& s, TestSound&) { d.stopCharacter(&movieB, &s.block); },
       {false, true, false, false}},
      {"stop B's other character", [&](IosAudioOutput& d, TestSound&, TestSound& o) { d.stopCharacter(&movieB, &o.block); },
       {false, false, false, false}},
      {"stop all of B", [&](IosAudioOutput& d, TestSound&, TestSound&) { d.stopCharacter(&movieB, nullptr); }, {false, true, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestSound& s = addSound(pcmFormat(3, false, true), bytes);
    TestSound& streamed = addSound(pcmFormat(3, false, true), bytes);
    TestSound& other = addSound(pcmFormat(3, false, true), bytes);
    streamed.block.streamKey = &stream;
    MixerChannel* a = newChannel(s);
    a->ownerMovie = &movieA;
    MixerChannel* b = newChannel(s);
    b->ownerMovie = &movieB;
    MixerChannel* c = newChannel(s);
    c->context = ctxA;
    MixerChannel* d = newChannel(streamed);
    for (MixerChannel* ch : {a, b, c, d}) ASSERT_EQ(device_->addChannel(ch, 10), 1);
    row.order(*device_, s, other);
    std::vector<bool> stopped;
    for (MixerChannel* ch : {a, b, c, d}) stopped.push_back(ch->mixer == nullptr);
    EXPECT_EQ(stopped, row.stopped);
    device_->stopAllChannels();
  }

  // A timeline that goes: its channels play on under its movie, without a display owner.
  TestSound& s = addSound(pcmFormat(3, false, true), bytes);
  MixerChannel* ch = newChannel(s);
  ch->ownerMovie = &movieB;
  ASSERT_EQ(device_->addChannel(ch, 10), 1);
  device_->detachMovie(&movieB, &movieA);
  EXPECT_EQ(ch->ownerMovie, &movieA);
  EXPECT_NE(ch->mixer, nullptr);
  device_->detachMovie(&movieA, &movieA);
  EXPECT_EQ(ch->ownerMovie, nullptr) << "the root movie's channels lose their owner";

  // Suspend and resume for the only player (null here).
  ASSERT_TRUE(device_->isOpen());
  device_->suspendFor(nullptr);
  EXPECT_FALSE(device_->isOpen());
  ch->fadeInPending = 0;
  device_->resumeFor(nullptr);
  EXPECT_TRUE(device_->isOpen());
  EXPECT_EQ(ch->fadeInPending, 1);
  device_->stopAllChannels();
}

}  // namespace
}  // namespace qz::media
