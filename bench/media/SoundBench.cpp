// Sound: 60 s of 44.1 kHz stereo MP3 decoded through the Sound path (the
// decompressor the mixer uses) against a plain loop over libmad's calls on
// the same file and against ffmpeg decoding it on one thread; and 60 s of
// 8 and 32 channels mixed against a numpy mix of the same PCM.
//
//   bench_media_SoundBench [--benchmark_filter=...]
//
// The fixtures are made once (ffmpeg encodes a seeded signal); each pair is
// checked to agree before it is timed.

#include <benchmark/benchmark.h>
#include <mad.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/codecs/SoundDecompressor.h"
#include "media/sound/SoftwareMixer.h"

namespace {

using namespace qz::media;
using qz::SoundTransformRecord;

constexpr int kSeconds = 60;
constexpr int kRate = 44100;

std::string workDir() {
  // Made once per process and then reused, so every fixture lands in the same folder. mkdtemp
  // rewrites the X characters in place, which is why the template is a local array; if it fails,
  // the files go straight into /tmp.
  static std::string dir = [] {
    char d[] = "/tmp/qzsoundbenchXXXXXX";
    return std::string(mkdtemp(d) ? d : "/tmp");
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers must test
// the size or compare contents.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A seeded stereo signal: tones, a sweep and noise.
std::vector<int16_t> signal(int seconds, uint32_t seed) {
  // The generator is local and seeded by the caller, so the same seed gives the same samples on
  // each call.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 800);
  // Samples are interleaved left and right, so the loop below counts frames, half the vector's
  // size.
  std::vector<int16_t> s(size_t(seconds) * kRate * 2);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    double t = double(i) / kRate;
    for (int c = 0; c < 2; ++c) {
      // The first tone is 261.6 Hz on the left and 391.6 Hz on the right, so swapped channels
      // would show. The second term's phase grows with t squared: its frequency is 100 + 80t Hz,
      // from 100 Hz at the start to 4900 Hz at 60 s.
      double v = 6000 * std::sin(2 * M_PI * (261.6 + 130 * c) * t) + 3000 * std::sin(2 * M_PI * (100 + 40 * t) * t);
      // Clamped while still a double, because converting an out-of-range value to int16_t would
      // not saturate.
      s[2 * i + size_t(c)] = int16_t(std::clamp(v + noise(rng), -32768.0, 32767.0));
    }
  }
  return s;
}

const std::string& mp3Path() {
  static std::string path = [] {
    std::string raw = workDir() + "/in.raw", mp3 = workDir() + "/in.mp3";
    std::vector<int16_t> s = signal(kSeconds, 11);
    // The temporary stream closes at the end of this statement, so the samples are on disk before
    // ffmpeg opens the file.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
    std::string cmd = "ffmpeg -v error -y -f s16le -ar 44100 -ac 2 -i " + raw +
                      " -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 " + mp3;
    // A failure is only printed here. The path is still returned, and the agreement checks are
    // what stop the benchmarks, since they refuse empty output.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ffmpeg could not make the MP3 fixture\n");
    return mp3;
  }();
  return path;
}

/// Decodes the whole file through the Sound path.
std::vector<int16_t> decodeSoundPath(const std::vector<uint8_t>& mp3, bool keep) {
  // The block only points at the caller's bytes, so mp3 must stay alive and unchanged until the
  // loop ends.
  SoundBlock b;
  b.format = 0x20 | 0xF;
  b.data = mp3.data();
  b.length = int32_t(mp3.size());
  b.complete = 1;
  auto d = createSoundDecompressor(0x20);
  d->setup(&b, true, false);
  // Room for 4096 stereo frames, the count asked of decompress below. Its answer n is in frames
  // too, hence the 2 * n samples copied.
  std::vector<int16_t> out, buf(2 * 4096);
  int64_t sum = 0;
  for (;;) {
    int32_t n = d->decompress(buf.data(), 4096);
    if (n <= 0) break;
    // One sample of each chunk goes into a sum that is later handed to DoNotOptimize, so the
    // result counts as used even when keep is false.
    sum += buf[0];
    if (keep) out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
  }
  benchmark::DoNotOptimize(sum);
  return out;
}

// libmad's fixed point has 28 fractional bits, so dropping 13 leaves a 16-bit sample. Adding 4096,
// half of 1 << 13, rounds to nearest, and the sum is 64-bit so that it cannot overflow. For
// example 0.5 is 134217728; plus 4096 and shifted it gives 16384. Full scale and above gives
// 32767. The rounding must match the Sound path's exactly, as the outputs are compared for
// equality.
inline int16_t scale(mad_fixed_t s) {
  int64_t v = int64_t(s) + 4096;
  if (v > 0x0FFFFFFF) return 32767;
  if (v < -0x0FFFFFFF) v = -0x0FFFFFFF;
  return int16_t(std::clamp<int64_t>(v >> 13, -32768, 32767));
}

/// The floor: libmad's calls in a plain loop over the whole file.
std::vector<int16_t> decodePlainLibmad(const std::vector<uint8_t>& mp3, bool keep) {
  std::vector<uint8_t> input(mp3);
  // libmad needs MAD_BUFFER_GUARD bytes after the last frame to decode it. Without this padding
  // the final frame would be missing and the two outputs would differ in length.
  input.resize(mp3.size() + MAD_BUFFER_GUARD, 0);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  // The stream keeps a pointer into input and does not copy it, so the vector must not be resized
  // or freed before the loop is done.
  mad_stream_buffer(&stream, input.data(), input.size());
  std::vector<int16_t> out;
  int64_t sum = 0;
  for (;;) {
    if (mad_frame_decode(&frame, &stream) == -1) {
      // A recoverable error, such as lost sync, only costs the current frame, and the next call
      // moves on. Running out of input is not recoverable, and that is how the loop normally ends.
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    mad_synth_frame(&synth, &frame);
    // An MPEG audio frame yields at most 1152 samples per channel.
    int16_t pcm[2 * 1152];
    for (unsigned i = 0; i < synth.pcm.length; ++i) {
      pcm[2 * i] = scale(synth.pcm.samples[0][i]);
      // Mono input is written to both sides, so the output is stereo either way.
      pcm[2 * i + 1] = scale(synth.pcm.samples[synth.pcm.channels > 1 ? 1 : 0][i]);
    }
    sum += pcm[0];
    if (keep) out.insert(out.end(), pcm, pcm + 2 * synth.pcm.length);
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  benchmark::DoNotOptimize(sum);
  return out;
}

void checkDecodersAgree(benchmark::State& state, const std::vector<uint8_t>& mp3) {
  // -1 means not yet checked. The library may call a benchmark function several times and both MP3
  // benchmarks come here, so the full comparison runs once and its result is kept.
  static int agreed = -1;
  if (agreed < 0) {
    std::vector<int16_t> a = decodeSoundPath(mp3, true), b = decodePlainLibmad(mp3, true);
    // Two empty outputs would compare equal, so emptiness is tested first; otherwise a missing
    // fixture would pass as agreement.
    agreed = !a.empty() && a == b;
  }
  if (!agreed) state.SkipWithError("the Sound path and the plain libmad loop disagree");
}

void BM_Mp3_SoundPath(benchmark::State& state) {
  std::vector<uint8_t> mp3 = readFile(mp3Path());
  checkDecodersAgree(state, mp3);
  decodeSoundPath(mp3, false);  // warm-up
  for (auto _ : state) decodeSoundPath(mp3, false);
  state.counters["audio_s"] = kSeconds;
}
BENCHMARK(BM_Mp3_SoundPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mp3_PlainLibmad(benchmark::State& state) {
  std::vector<uint8_t> mp3 = readFile(mp3Path());
  checkDecodersAgree(state, mp3);
  decodePlainLibmad(mp3, false);
  for (auto _ : state) decodePlainLibmad(mp3, false);
}
BENCHMARK(BM_Mp3_PlainLibmad)->Unit(benchmark::kMillisecond)->UseRealTime();

// ffmpeg as its own process on one thread (its start-up is part of the time). Its untimed first run's samples
// against the Sound path's: as many, each within kFfmpegTolerance (its decoder computes in floating point, libmad
// in fixed point).
constexpr int kFfmpegTolerance = 2;

void BM_Mp3_FfmpegOneThread(benchmark::State& state) {
  const std::string raw = workDir() + "/ffmpeg.raw";
  std::string cmd = "ffmpeg -v error -threads 1 -y -i " + mp3Path() + " -f s16le " + raw;
  if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  static int agreed = -1;
  if (agreed < 0) {
    const std::vector<uint8_t> bytes = readFile(raw);
    const std::vector<int16_t> ours = decodeSoundPath(readFile(mp3Path()), true);
    int worst = 0;
    // Only the part both outputs share is compared here, each sample built from two little-endian
    // bytes. A difference in length is caught by the size test below.
    for (size_t i = 0; i < ours.size() && 2 * i + 1 < bytes.size(); ++i)
      worst = std::max(worst, std::abs(int(int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8)) - int(ours[i])));
    std::fprintf(stderr, "ffmpeg: %zu samples, the Sound path %zu; largest sample difference %d (tolerance %d)\n",
                 bytes.size() / 2, ours.size(), worst, kFfmpegTolerance);
    agreed = !ours.empty() && bytes.size() == ours.size() * 2 && worst <= kFfmpegTolerance;
  }
  if (!agreed) return state.SkipWithError("ffmpeg's samples and the Sound path's differ");
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_Mp3_FfmpegOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Mixing ----------------------------------------------------------------------------------------

/// The mixer without a device: each filled buffer is handed back at once.
class BenchMixer final : public SoftwareMixer {
 public:
  // Comes with no device to attach, so nothing here waits on playback and mixing runs as fast as
  // fillBuffer is called.
  BenchMixer() { attach(nullptr); }
  bool open() override { return open_ = true; }
  bool close() override {
    open_ = false;
    return true;
  }
  bool isOpen() const override { return open_; }
  void queryFormat(uint32_t& format, int32_t& count, int32_t& bytes) override {
    format = 0xF;
    count = 8;
    // 4096 bytes are 1024 stereo frames, or 2048 samples, of 16 bits. mixScene relies on these
    // numbers, so the two must change together.
    bytes = 4096;
  }
  void submitBuffer(BufferHeader& b) override {
    // Points into the mixer's own buffer and is not a copy, so mixScene reads it before the next
    // fill.
    last = b.data;
    bufferDone(b.index, 0);
  }
  uint8_t* last = nullptr;

 private:
  bool open_ = false;
};

// The blocks hold raw pointers into pcm, so pcm must not change once they are set. All entries at
// one index belong to the same channel.
struct MixScene {
  std::vector<std::vector<int16_t>> pcm;
  std::vector<SoundBlock> blocks;
  std::vector<SoundTransformRecord> transforms;
};

MixScene& scene(int channels) {
  // Indexed directly by channel count, so 32 is the largest scene; a larger Arg needs a larger
  // vector. The scenes are kept because generating the signals is slow compared with looking them
  // up.
  static std::vector<MixScene> scenes(33);
  MixScene& s = scenes[size_t(channels)];
  if (s.pcm.empty()) {
    std::mt19937 rng(99);
    for (int c = 0; c < channels; ++c) {
      s.pcm.push_back(signal(kSeconds, uint32_t(c + 1)));
      int v = 20 + int(rng() % 80);
      // The fields are volume, then left and right input into the left output, then left and right
      // input into the right output, the order the numpy script unpacks. For c = 5 the left output
      // takes 80 and 20, the right 5 and 95.
      s.transforms.push_back({v, 100 - c % 3 * 10, c % 3 * 10, c % 4 * 5, 100 - c % 4 * 5});
    }
    s.blocks.resize(size_t(channels));
    for (int c = 0; c < channels; ++c) {
      SoundBlock& b = s.blocks[size_t(c)];
      b.format = 0x30 | 0xF;
      b.data = reinterpret_cast<const uint8_t*>(s.pcm[size_t(c)].data());
      // The length is in bytes and sampleCount in stereo frames: 60 s is 10584000 bytes and
      // 2646000 frames.
      b.length = int32_t(s.pcm[size_t(c)].size() * 2);
      b.sampleCount = uint32_t(s.pcm[size_t(c)].size() / 2);
      b.complete = 1;
    }
  }
  return s;
}

/// Mixes the whole scene; the checksum of every output buffer.
uint64_t mixScene(MixScene& s, std::vector<int16_t>* keep) {
  BenchMixer mixer;
  std::vector<MixerChannel*> chans;
  for (size_t c = 0; c < s.blocks.size(); ++c) {
    auto* ch = new MixerChannel(nullptr, nullptr);
    ch->block = &s.blocks[c];
    ch->setTransform(s.transforms[c]);
    // Holds a reference of our own, matched by the release after stopAllChannels, so the pointers
    // in chans stay valid whatever the mixer lets go of.
    ch->retain();
    mixer.addChannel(ch, 10);
    chans.push_back(ch);
  }
  uint64_t sum = 0;
  // Whole buffers only: 2646000 / 1024 gives 2583, leaving the last 1008 frames unmixed.
  int buffers = kSeconds * kRate / 1024;
  for (int i = 0; i < buffers; ++i) {
    mixer.fillBuffer(0, false);
    const int16_t* o = reinterpret_cast<const int16_t*>(mixer.last);
    // Takes one sample from each buffer, at a position that moves on by one each time and wraps
    // after 2048. This keeps the result in use at little cost.
    sum += uint64_t(uint16_t(o[i % 2048]));
    if (keep) keep->insert(keep->end(), o, o + 2048);
  }
  mixer.stopAllChannels();
  for (MixerChannel* ch : chans) ch->release();
  return sum;
}

// The reference mix. Files are loaded before the clock starts, so only arithmetic is timed. td
// divides towards zero as C does, where numpy's // rounds down: -7 by 2 gives -3, not -4. Each
// channel is clipped before it is added and the total is clipped again; both steps matter for a
// byte-exact match.
const char* kNumpyMix = R"PY(
import sys, time
import numpy as np
n, frames = int(sys.argv[1]), int(sys.argv[2])
raw = np.fromfile(sys.argv[3], dtype='<i2').reshape(n, frames, 2).astype(np.int64)
t = np.fromfile(sys.argv[4], dtype='<i4').reshape(n, 5).astype(np.int64)
def td(a, d):
    return np.where(a < 0, -((-a) // d), a // d)
best = 1e9
for _ in range(3):
    start = time.perf_counter()
    acc = np.zeros((frames, 2), dtype=np.int64)
    for c in range(n):
        v, ll, rl, lr, rr = t[c]
        L, R = raw[c, :, 0], raw[c, :, 1]
        acc[:, 0] += np.clip(td(v * (ll * L + rl * R), 10000), -32768, 32767)
        acc[:, 1] += np.clip(td(v * (lr * L + rr * R), 10000), -32768, 32767)
    out = np.clip(acc, -32768, 32767).astype('<i2')
    best = min(best, time.perf_counter() - start)
out.tofile(sys.argv[5])
print(best)
)PY";

/// The numpy mix's best time of three (s), checked against ours.
double numpySeconds(MixScene& s, int channels, bool& agrees) {
  std::string dir = workDir();
  std::string py = dir + "/mix.py", in = dir + "/mix_in.raw", tr = dir + "/mix_t.raw", out = dir + "/mix_out.raw";
  std::ofstream(py) << kNumpyMix;
  {
    std::ofstream f(in, std::ios::binary);
    for (auto& p : s.pcm) f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size() * 2));
    std::ofstream g(tr, std::ios::binary);
    // Written as raw memory, so the record must stay five 32-bit integers without padding for the
    // script's reshape to fit. The enclosing block closes both files before python reads them.
    for (auto& t : s.transforms) g.write(reinterpret_cast<const char*>(&t), sizeof t);
  }
  // The script mixes all 2646000 frames but mixScene only whole buffers, so the comparison covers
  // the 2644992 frames both have, at 4 bytes each.
  int frames = kSeconds * kRate / 1024 * 1024;
  std::string cmd = "/usr/bin/python3 " + py + " " + std::to_string(channels) + " " + std::to_string(kSeconds * kRate) +
                    " " + in + " " + tr + " " + out;
  FILE* p = popen(cmd.c_str(), "r");
  double seconds = -1;
  if (p) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  std::vector<int16_t> ours;
  mixScene(s, &ours);
  std::vector<uint8_t> theirs = readFile(out);
  // The size is tested before memcmp, so a short or absent output file counts as disagreement and
  // is never read past its end.
  agrees = seconds > 0 && theirs.size() >= size_t(frames) * 4 &&
           std::memcmp(theirs.data(), ours.data(), size_t(frames) * 4) == 0;
  return seconds;
}

void BM_Mix60s(benchmark::State& state) {
  int channels = int(state.range(0));
  MixScene& s = scene(channels);
  bool agrees = false;
  double numpy = numpySeconds(s, channels, agrees);
  // After this the timed loop runs no iterations, so runs stays 0, which the division below allows
  // for.
  if (!agrees) state.SkipWithError("the mix and the numpy mix disagree");
  mixScene(s, nullptr);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(mixScene(s, nullptr));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  double ours = runs ? total / double(runs) : 0;
  state.counters["numpy_s"] = numpy;
  // Our mean time over numpy's best, so below 1 means ours is faster.
  state.counters["vs_numpy"] = numpy > 0 ? ours / numpy : 0;
  // Wall time for the scene over its 60 s of sound: 0.6 s of mixing would be 1 percent.
  state.counters["core_pct"] = ours / kSeconds * 100;
}
BENCHMARK(BM_Mix60s)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
