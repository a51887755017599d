// The camera encoder: 5 s of 320x240 pictures at 15 a second (a panned test
// card under a zooming fractal, 24-bit RGB from ffmpeg) encoded as H.263 at
// 300 kbit/s with a key picture every 5 s, from RGB conversion to the coded
// bytes. The goal is a fifth of one core at 15 pictures a second: the
// "core_pct_at_15fps" counter is the thread's processor time for one second
// of pictures, in percent of that second. For reference, ffmpeg's own encoder of the format (`-c:v flv`,
// one thread) codes the same pictures at the same bitrate in its own process;
// its time is that of encoding to nothing less that of copying the raw
// pictures to nothing, after an untimed encode into a file whose pictures
// ffprobe counts.
//
//   bench_media_H263EncodeBench [--benchmark_filter=...]
//
// Before timing, our stream is decoded by ffmpeg, which must say nothing
// (no error, no warning), and its PSNR against the input is printed.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "media/video/codecs/h263/H263Encoder.h"

namespace {

using namespace qz::media;

constexpr int kWidth = 320, kHeight = 240, kFps = 15, kPictures = 75;
constexpr uint32_t kBytesPerPicture = 300000 / 8 / kFps;

std::string workDir() {
  static std::string dir = [] {
    char d[] = "/tmp/qzh263encbenchXXXXXX";
    return std::string(mkdtemp(d) ? d : "/tmp");
  }();
  return dir;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string sourcePath() { return workDir() + "/src.bgr"; }

const std::vector<uint8_t>& source() {
  static std::vector<uint8_t> pixels = [] {
    const std::string cmd =
        "ffmpeg -v error -y -filter_complex \"testsrc2=size=640x480:rate=15,crop=320:240:x='trunc(n*3/2)':y='n'[a];"
        "mandelbrot=size=160x120:rate=15[b];[a][b]overlay=x='80+n/2':y=60,format=bgr24\" -frames:v " +
        std::to_string(kPictures) + " -f rawvideo " + sourcePath();
    if (std::system(cmd.c_str()) != 0) return std::vector<uint8_t>();
    return readFile(sourcePath());
  }();
  return pixels;
}

struct Encoded {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int32_t> types;
  size_t bytes = 0;
};

// The whole clip through a new encoder.
bool encodeClip(Encoded& out) {
  const std::vector<uint8_t>& src = source();
  H263Encoder* enc = H263Encoder::create(kWidth, kHeight);
  if (!enc) return false;
  std::vector<uint8_t> buffer(1 << 20);
  out.bytes = 0;
  for (int n = 0; n < kPictures; n++) {
    PixelTarget p;
    p.format = kRgb24;
    p.width = kWidth;
    p.height = kHeight;
    p.stride = kWidth * 3;
    p.pixels = const_cast<uint8_t*>(src.data()) + size_t(n) * kWidth * kHeight * 3;
    int32_t length = int32_t(buffer.size()), type = 0, similarity = 0;
    if (enc->encode(p, n % (5 * kFps) == 0, kBytesPerPicture, 0, buffer.data(), &length, &similarity, kFps, &type)) {
      H263Encoder::destroy(enc);
      return false;
    }
    out.bytes += size_t(length);
    if (out.pictures.size() < size_t(kPictures)) {
      out.pictures.emplace_back(buffer.begin(), buffer.begin() + length);
      out.types.push_back(type);
    }
  }
  H263Encoder::destroy(enc);
  return true;
}

void putFlvTag(std::vector<uint8_t>& f, const std::vector<uint8_t>& data, int32_t type, uint32_t ms) {
  const uint32_t size = uint32_t(data.size()) + 1;
  const uint8_t frame = type == 0 ? 1 : type == 1 ? 2 : 3;
  const uint8_t tag[12] = {9, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(ms >> 16),
                           uint8_t(ms >> 8), uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0, uint8_t(frame << 4 | 2)};
  f.insert(f.end(), tag, tag + 12);
  f.insert(f.end(), data.begin(), data.end());
  const uint32_t prev = size + 11;
  const uint8_t p[4] = {uint8_t(prev >> 24), uint8_t(prev >> 16), uint8_t(prev >> 8), uint8_t(prev)};
  f.insert(f.end(), p, p + 4);
}

// Our stream as FLV through ffmpeg: false when ffmpeg says anything.
bool checkWithFfmpeg(const Encoded& e) {
  std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
  for (size_t n = 0; n < e.pictures.size(); n++)
    if (!e.pictures[n].empty()) putFlvTag(flv, e.pictures[n], e.types[n], uint32_t(n * 1000 / kFps));
  const std::string path = workDir() + "/ours.flv";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flv.data()), std::streamsize(flv.size()));
  const std::string log = workDir() + "/ffmpeg.txt";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string cmd = "ffmpeg -nostdin -v warning -i " + path + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                          workDir() + "/ours.yuv -y 2>" + log;
  if (std::system(cmd.c_str()) != 0) return false;
  const std::vector<uint8_t> said = readFile(log);
  if (!said.empty()) {
    std::fprintf(stderr, "ffmpeg warned about our stream: %.*s\n", int(said.size()), reinterpret_cast<const char*>(said.data()));
    return false;
  }
  const std::string psnr = "ffmpeg -nostdin -v info -f rawvideo -pix_fmt yuv420p -s " + size + " -i " + workDir() +
                           "/ours.yuv -f rawvideo -pix_fmt bgr24 -s " + size + " -i " + sourcePath() +
                           " -lavfi \"[1]format=yuv420p[s];[0][s]psnr\" -f null - 2>&1 | grep -o 'average:[0-9.]*'";
  std::printf("our stream: %zu bytes (%.0f kbit/s), ffmpeg decodes it without a word; PSNR against the source ",
              e.bytes, e.bytes * 8.0 * kFps / kPictures / 1000.0);
  std::fflush(stdout);
  return std::system(psnr.c_str()) == 0;
}

void BM_OursH263Encode(benchmark::State& state) {
  if (source().size() != size_t(kWidth) * kHeight * 3 * kPictures) {
    state.SkipWithError("ffmpeg made no source pictures");
    return;
  }
  Encoded e;
  // Checked once (the library runs the function more than once).
  static const bool right = encodeClip(e) && checkWithFfmpeg(e);
  if (!right) {
    state.SkipWithError("our stream is not right");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    if (!encodeClip(e)) state.SkipWithError("encoding failed");
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    cpu += double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    benchmark::DoNotOptimize(e.bytes);
  }
  const double perPicture = cpu / double(state.iterations()) / kPictures;
  state.counters["ms_a_picture"] = perPicture * 1000.0;
  // Seconds of encoding per second of pictures, in percent of one core.
  state.counters["core_pct_at_15fps"] = perPicture * kFps * 100.0;
}
BENCHMARK(BM_OursH263Encode)->Unit(benchmark::kMillisecond);

double runSeconds(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_FfmpegFlvEncode(benchmark::State& state) {
  if (source().empty()) {
    state.SkipWithError("ffmpeg made no source pictures");
    return;
  }
  const std::string in = "ffmpeg -nostdin -v error -threads 1 -f rawvideo -pix_fmt bgr24 -s 320x240 -r 15 -i " +
                         sourcePath();
  const std::string encode = in + " -threads 1 -c:v flv -b:v 300k -g 75 -f null -";
  const std::string copy = in + " -c:v copy -f rawvideo -y /dev/null";
  {
    // Untimed, as our encoder's first clip: the same encode into a file, whose pictures ffprobe counts.
    const std::string file = workDir() + "/ffmpeg.flv";
    if (runSeconds(in + " -threads 1 -c:v flv -b:v 300k -g 75 -y " + file) < 0 || runSeconds(copy) < 0)
      return state.SkipWithError("ffmpeg failed");
    int pictures = -1;
    if (FILE* p = popen(("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                         "-of csv=p=0 " + file).c_str(), "r")) {
      if (std::fscanf(p, "%d", &pictures) != 1) pictures = -1;
      pclose(p);
    }
    if (pictures != kPictures) return state.SkipWithError("ffmpeg's stream does not hold every picture");
  }
  for (auto _ : state) {
    const double a = runSeconds(encode), b = runSeconds(copy);
    if (a < 0 || b < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(std::max(a - b, 1e-6));
  }
}
BENCHMARK(BM_FfmpegFlvEncode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)std::system(("rm -rf " + workDir()).c_str());
  return 0;
}
