// The enhanced microphone's echo cancellation: speech by espeak-ng plays as
// the far end (fed to the echo reference as the mixer feeds it, at 44.1 kHz),
// and the captured file holds its echo through a room of two reflections;
// after the canceller has converged the residual echo is far below the echo.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/microphone/MicrophoneTestSupport.h"
#include "media/microphone/VoiceProcessing.h"

namespace qz::media {
namespace {

using namespace qz::media::testing;

double energy(const std::vector<int16_t>& s, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) e += double(s[i]) * s[i];
  return e;
}

/// One reflection of the room: after `delay` samples (16 kHz), `gain` of the far end.
struct Reflection {
  size_t delay;
  double gain;
};

/// How far below the echo the processed capture lies in the second half;
/// `feed`: the far end reaches the echo reference; `echoPathMs`: the tail
/// the canceller models. The room: 30 ms at half strength, 55 ms at a fifth.
double echoReductionDb(const std::string& dir, bool feed, uint32_t echoPathMs = 128,
                       std::vector<Reflection> room = {{480, 0.5}, {880, 0.2}}) {
  EXPECT_TRUE(run("espeak-ng -w " + dir + "/far.wav 'Seven plus five makes twelve. Nine minus four is five. "
                  "Three times three is nine. Eight and two make ten. Six minus one is five.'"));
  EXPECT_TRUE(run("sox " + dir + "/far.wav " + dir + "/far2.wav repeat 1 && sox " + dir + "/far2.wav -r 16000 " + dir +
                  "/far16.wav && sox " + dir + "/far2.wav -r 44100 " + dir + "/far44.wav"));
  auto far16 = loadWav(dir + "/far16.wav");
  auto far44 = loadWav(dir + "/far44.wav");
  EXPECT_TRUE(far16 && far44);
  if (!far16 || !far44) return 0;
  auto echo = std::make_shared<WavAudio>();
  echo->rate = 16000;
  echo->channels = 1;
  echo->samples.assign(far16->samples.size(), 0);
  for (size_t i = 0; i < echo->samples.size(); ++i) {
    double v = 0;
    for (const Reflection& r : room)
      if (i >= r.delay) v += r.gain * far16->samples[i - r.delay];
    echo->samples[i] = int16_t(std::lround(v));
  }
  VirtualMicClock clock;
  EchoReference::process().clear();
  VoiceProcessingMicrophone mic(std::make_unique<FileMicrophoneSource>(echo, true), echoPathMs);
  EXPECT_TRUE(mic.cancelsEcho());
  constexpr uint32_t kPacket = 640;  // 40 ms at 16 kHz.
  EXPECT_TRUE(mic.open(kPacket * 2, 16000));
  // The canceller models whole packets: the tail rounded up to one.
  EXPECT_GE(mic.echoTailSamples(), int32_t(16 * echoPathMs));
  EXPECT_LT(mic.echoTailSamples(), int32_t(16 * echoPathMs + kPacket));
  EXPECT_TRUE(EchoReference::process().wanted());
  std::vector<int16_t> out;
  std::vector<int16_t> packet(kPacket);
  const size_t played = 44100 * 40 / 1000;
  size_t at44 = 0;
  while (out.size() + kPacket <= echo->samples.size()) {
    // What the mixer plays during the packet reaches the reference first.
    std::vector<int16_t> chunk(played, 0);
    for (size_t i = 0; i < played && at44 + i < far44->samples.size(); ++i) chunk[i] = far44->samples[at44 + i];
    at44 += played;
    std::vector<uint8_t> bytes(chunk.size() * 2);
    std::memcpy(bytes.data(), chunk.data(), bytes.size());
    if (feed) feedEchoReference(bytes.data(), uint32_t(bytes.size()), 1);
    clock.advance(40);
    bool got = false, echoState = false;
    EXPECT_TRUE(mic.read(packet.data(), got, echoState));
    if (!got) return 0;
    out.insert(out.end(), packet.begin(), packet.end());
  }
  mic.close();
  EXPECT_FALSE(EchoReference::process().wanted());
  // The second half, once the canceller has learnt the room.
  const size_t from = out.size() / 2;
  const double before = energy(echo->samples, from, out.size());
  const double after = energy(out, from, out.size());
  EXPECT_GT(before, 0);
  return 10 * std::log10(before / std::max(after, 1.0));
}

TEST(VoiceProcessingTest, EchoOfWhatThePlayerPlaysIsCancelled) {
  std::string dir = makeTempDir();
  const double cancelled = echoReductionDb(dir, true);
  // The same capture with no far end known: only the noise suppressor acts.
  const double unreferenced = echoReductionDb(dir, false);
  std::printf("residual echo %.1f dB below the echo (%.1f dB without the reference)\n", cancelled, unreferenced);
  EXPECT_GE(cancelled, 20.0);
  EXPECT_GE(cancelled, unreferenced + 15.0);
  removeDir(dir);
}

// The enhanced options' echo path is the canceller's reach: an echo 190 ms
// late lies beyond a 128 ms tail and within a 256 ms one.
TEST(VoiceProcessingTest, TheEchoPathBoundsTheEchoTheCancellerReaches) {
  std::string dir = makeTempDir();
  const std::vector<Reflection> late = {{3040, 0.5}};
  const double shortTail = echoReductionDb(dir, true, 128, late);
  const double longTail = echoReductionDb(dir, true, 256, late);
  std::printf("echo 190 ms late: %.1f dB below with a 128 ms path, %.1f dB with 256 ms\n", shortTail, longTail);
  EXPECT_GE(longTail, 20.0);
  EXPECT_GE(longTail, shortTail + 10.0);
  removeDir(dir);
}

// A new echo path while the capture runs takes effect at the next packet.
TEST(VoiceProcessingTest, ANewEchoPathRebuildsTheCancellerAtTheNextPacket) {
  auto audio = std::make_shared<WavAudio>();
  audio->rate = 16000;
  audio->channels = 1;
  audio->samples.assign(16000, 0);
  VirtualMicClock clock;
  EchoReference::process().clear();
  VoiceProcessingMicrophone mic(std::make_unique<FileMicrophoneSource>(audio, true));
  ASSERT_TRUE(mic.open(640 * 2, 16000));
  EXPECT_EQ(mic.echoTailSamples(), 2560);  // 128 ms in whole packets of 640
  mic.setEchoPath(256);
  std::vector<int16_t> packet(640);
  clock.advance(40);
  bool got = false, echoState = false;
  ASSERT_TRUE(mic.read(packet.data(), got, echoState));
  ASSERT_TRUE(got);
  EXPECT_EQ(mic.echoTailSamples(), 4480);
  mic.close();
}

// One enhanced capture reads the far end: a second that opens ends the
// first, which reads nothing more, and the reference keeps one reader.
TEST(VoiceProcessingTest, ASecondEnhancedCaptureEndsTheFirst) {
  auto audio = std::make_shared<WavAudio>();
  audio->rate = 16000;
  audio->channels = 1;
  audio->samples.assign(16000, 100);
  VirtualMicClock clock;
  EchoReference::process().clear();
  VoiceProcessingMicrophone first(std::make_unique<FileMicrophoneSource>(audio, true));
  VoiceProcessingMicrophone second(std::make_unique<FileMicrophoneSource>(audio, true));
  ASSERT_TRUE(first.open(640 * 2, 16000));
  std::vector<int16_t> packet(640);
  bool got = false, echoState = false;
  clock.advance(40);
  ASSERT_TRUE(first.read(packet.data(), got, echoState));
  EXPECT_TRUE(got);
  ASSERT_TRUE(second.open(640 * 2, 16000));
  clock.advance(40);
  EXPECT_FALSE(first.read(packet.data(), got, echoState));
  EXPECT_FALSE(got);
  first.close();
  EXPECT_TRUE(EchoReference::process().wanted()) << "the second still reads";
  EXPECT_TRUE(second.read(packet.data(), got, echoState));
  EXPECT_TRUE(got);
  second.close();
  EXPECT_FALSE(EchoReference::process().wanted());
}

// Without a far end the processor leaves speech audible: noise suppression
// takes no more than a few dB of a clean voice.
TEST(VoiceProcessingTest, NearEndSpeechPassesWithoutFarEnd) {
  std::string dir = makeTempDir();
  ASSERT_TRUE(run("espeak-ng -w " + dir + "/near.wav 'Four plus four is eight.' && sox " + dir + "/near.wav -r 16000 " +
                  dir + "/near16.wav"));
  auto near = loadWav(dir + "/near16.wav");
  ASSERT_TRUE(near);
  VirtualMicClock clock;
  EchoReference::process().clear();
  VoiceProcessingMicrophone mic(std::make_unique<FileMicrophoneSource>(near, true));
  ASSERT_TRUE(mic.open(640 * 2, 16000));
  std::vector<int16_t> out, packet(640);
  while (out.size() + 640 <= near->samples.size()) {
    clock.advance(40);
    bool got = false, echoState = false;
    ASSERT_TRUE(mic.read(packet.data(), got, echoState));
    ASSERT_TRUE(got);
    out.insert(out.end(), packet.begin(), packet.end());
  }
  mic.close();
  const double loss = 10 * std::log10(energy(near->samples, 0, out.size()) / std::max(energy(out, 0, out.size()), 1.0));
  std::printf("near-end speech %.1f dB weaker after processing\n", loss);
  EXPECT_LE(loss, 6.0);
  removeDir(dir);
}

}  // namespace
}  // namespace qz::media
