// The camera's frames to a bitmap: a 640x480 Y4M clip (4:2:0, from ffmpeg)
// as the camera, each picture taken as the frame step takes it (the clip's
// next frame read, converted from YUV into the back frame buffer) and then
// copied into 640x480 bitmap rows as drawToBitmapData does. The goal is a
// tenth of one core at 30 pictures a second: "core_pct_at_30fps" is the
// thread's processor time for one second of pictures, in percent.
//
//   bench_media_CameraFrameBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/camera/CoreCamera.h"
#include "media/camera/PlatformCamera.h"
#include "platform/avfoundation/CaptureDevice.h"

namespace {

using namespace qz::media;

constexpr int kWidth = 640, kHeight = 480, kFps = 30;

struct BenchClock {
  int64_t now = 1000;
  static int64_t read(void* c) { return static_cast<BenchClock*>(c)->now; }
};

std::string clipPath() {
  static std::string path = [] {
    char d[] = "/tmp/qzcamerabenchXXXXXX";
    const std::string dir = mkdtemp(d) ? d : "/tmp";
    const std::string p = dir + "/cam.y4m";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v 60 -pix_fmt yuv420p "
                            "-f yuv4mpegpipe " + p;
    return std::system(cmd.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_CameraFrameToBitmap(benchmark::State& state) {
  const std::string clip = clipPath();
  if (clip.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  BenchClock clock;
  CoreCamera core("0", &BenchClock::read, &clock);
  auto device = makeDeviceCamera(qz::platform::makeClipCamera(clip), &BenchClock::read, &clock);
  core.attachPlatform(device.get());
  core.setMode(kWidth, kHeight, true, kFps);
  core.changeConsumers(1);
  std::vector<uint32_t> bitmap(size_t(kWidth) * kHeight);
  int64_t pictures = 0;
  const double cpu0 = threadSeconds();
  for (auto _ : state) {
    clock.now += 1000 / kFps + 1;
    device->yield();
    device->copyFrame(core.buffer(0));
    copyFrameToBitmap(core.buffer(0), kWidth, kHeight, reinterpret_cast<uint8_t*>(bitmap.data()), kWidth, kHeight,
                      kWidth * 4);
    benchmark::DoNotOptimize(bitmap.data());
    pictures++;
  }
  const double cpu = threadSeconds() - cpu0;
  state.counters["core_pct_at_30fps"] = pictures ? cpu / double(pictures) * kFps * 100 : 0;
}
BENCHMARK(BM_CameraFrameToBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
