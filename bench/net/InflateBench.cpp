// Inflating a 100 MB "CWS" body through the loaded-movie stream, in the
// 64 KiB pieces a file stream delivers, against python's zlib.decompress
// of the same file in the same run. Both decode the same bytes; the image
// each makes is checked against the original before anything is timed.
//
//   bench_net_InflateBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory/base/SharedByteBuffer.h"
#include "net/loading/LoadedMovieStream.h"

namespace {

constexpr size_t kBodyBytes = 100u << 20;
constexpr size_t kPiece = 65536;

struct Scene {
  std::vector<uint8_t> raw;  ///< the uncompressed file, "FWS" header first
  std::vector<uint8_t> cws;  ///< the same, zlib body
  std::string path;          ///< cws on disk, for python
};

// A movie of 100 frames, each a binary-data tag of about 1 MB of seeded
// bytes (half of them in runs, so that it compresses about as real content
// does) and a ShowFrame.
const Scene& scene() {
  static Scene s = [] {
    Scene made;
    std::mt19937 random(51);
    std::vector<uint8_t>& out = made.raw;
    out.reserve(kBodyBytes + 8);
    auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out.insert(out.end(), {'F', 'W', 'S', 15, 0, 0, 0, 0});
    out.push_back(0);  // a frame rectangle of 0-bit fields
    u16(24 << 8);
    u16(100);
    u16(69 << 6 | 4);  // FileAttributes: ActionScript 3
    u32(8);
    const size_t frameBytes = (kBodyBytes - 32) / 100 - 16;
    for (uint16_t frame = 1; frame <= 100; ++frame) {
      u16(87 << 6 | 0x3F);  // DefineBinaryData, long form
      u32(uint32_t(frameBytes + 6));
      u16(frame);
      u32(0);
      for (size_t i = 0; i < frameBytes; i += 64) {
        uint32_t word = random();
        size_t n = std::min<size_t>(64, frameBytes - i);
        for (size_t j = 0; j < n; ++j) out.push_back((word & 1) ? uint8_t(random()) : uint8_t(word >> 8));
      }
      u16(1 << 6);  // ShowFrame
    }
    u16(0);
    uint32_t length = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(length >> (8 * i));
    const size_t bodyBytes = out.size() - 8;
    uLongf packed = compressBound(uLong(bodyBytes));
    made.cws.resize(8 + packed);
    compress2(made.cws.data() + 8, &packed, made.raw.data() + 8, uLong(bodyBytes), 6);
    made.cws.resize(8 + packed);
    std::memcpy(made.cws.data(), made.raw.data(), 8);
    made.cws[0] = 'C';
    char name[] = "/tmp/qz-inflate-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      FILE* f = fdopen(fd, "wb");
      std::fwrite(made.cws.data(), 1, made.cws.size(), f);
      std::fclose(f);
      made.path = name;
    }
    return made;
  }();
  return s;
}

struct CleanUp {
  ~CleanUp() {
    if (!scene().path.empty()) std::remove(scene().path.c_str());
  }
};

bool streamOnce(const Scene& s, uint8_t* lastByte) {
  qz::LoadedMovieStream stream(nullptr);
  for (size_t at = 0; at < s.cws.size(); at += kPiece)
    stream.receiveData(s.cws.data() + at, std::min(kPiece, s.cws.size() - at));
  stream.dataComplete();
  if (!stream.imageComplete()) {
    std::fprintf(stderr, "status %d, %d of %d bytes, aborted %d\n", int(stream.loadStatus()), stream.bytesInImage(),
                 stream.imageLength(), int(stream.contentAborted()));
    return false;
  }
  *lastByte = stream.image()->data[stream.bytesInImage() - 1];
  return true;
}

void BM_LoadedMovieStream(benchmark::State& state) {
  const Scene& s = scene();
  {
    // Checked once, untimed: the image is the original file.
    qz::LoadedMovieStream stream(nullptr);
    stream.receiveData(s.cws.data(), s.cws.size());
    if (!stream.imageComplete() || std::memcmp(stream.image()->data, s.raw.data(), s.raw.size()) != 0) {
      state.SkipWithError("the stream's image differs from the original");
      return;
    }
  }
  uint8_t last = 0;
  streamOnce(s, &last);  // warm-up
  for (auto _ : state) {
    if (!streamOnce(s, &last)) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(last);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.raw.size()));
}

// python's zlib.decompress of the same body: python times its own call
// (reading the file is not counted) and checks the CRC of what it made.
void BM_PythonZlibDecompress(benchmark::State& state) {
  const Scene& s = scene();
  if (s.path.empty()) return state.SkipWithError("no temporary file");
  uint32_t crc = uint32_t(crc32(0, s.raw.data() + 8, uInt(s.raw.size() - 8)));
  std::string command = "python3 -c \"import sys,time,zlib\nd=open(sys.argv[1],'rb').read()[8:]\n"
                        "zlib.decompress(d)\nt=time.perf_counter()\no=zlib.decompress(d)\n"
                        "e=time.perf_counter()\nprint(e-t, zlib.crc32(o))\" " +
                        s.path;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    unsigned long got = 0;
    if (!pipe || std::fscanf(pipe, "%lf %lu", &seconds, &got) != 2) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0 || got != crc) return state.SkipWithError("python gave no result or another body");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.raw.size()));
}

CleanUp gCleanUp;

}  // namespace

BENCHMARK(BM_LoadedMovieStream)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PythonZlibDecompress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
