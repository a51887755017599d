// The application's frame with telemetry streaming to a local receiver
// against the same frame without telemetry: headless at 1280 x 800 on the
// virtual clock, the first screen invalidated and painted again each frame
// (logic, the player's tick and the CPU render). The receiver is a thread
// of this program that accepts on 127.0.0.1 and reads everything it is sent.
// Before timing, both sides must show the same picture and the receiver
// must have read the stream's header.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_block.h"
#include "diagnostics/telemetry/TelemetryConfig.h"
#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "player/Player.h"
#include "vm/abc/AotAbcInfo.h"

namespace {

struct AppBlockRegistration {
  AppBlockRegistration() { qz::registerAotStubRecord(&qz_aot_app_record); }
} registration;

// Accepts one connection at a time and reads it to its end.
class DrainReceiver {
 public:
  DrainReceiver() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) return;
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~DrainReceiver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  uint64_t bytes() const { return bytes_.load(); }

 private:
  void run() {
    std::vector<uint8_t> buffer(1 << 16);
    int conn = -1;
    while (!stop_) {
      pollfd p{conn >= 0 ? conn : listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (conn < 0) {
        conn = ::accept(listener_, nullptr, nullptr);
        continue;
      }
      const ssize_t got = ::read(conn, buffer.data(), buffer.size());
      if (got <= 0) {
        ::close(conn);
        conn = -1;
        continue;
      }
      bytes_ += uint64_t(got);
    }
    if (conn >= 0) ::close(conn);
  }
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

DrainReceiver& receiver() {
  static DrainReceiver r;
  return r;
}

qz::HostOptions appOptions() {
  qz::HostOptions o;
  o.bundle = QZ_APP_BUNDLE_DIR;
  o.headless = true;
  o.width = 1280;
  o.height = 800;
  return o;
}

// The application on its first screen, with telemetry to the receiver or without.
std::unique_ptr<qz::AppController> startApp(bool telemetry) {
  qz::tlm::TelemetryConfig& config = qz::tlm::sharedTelemetryConfig();
  config = qz::tlm::TelemetryConfig();
  if (telemetry) {
    config.address = "127.0.0.1";
    config.port = uint32_t(receiver().port());
  }
  auto app = std::make_unique<qz::AppController>(appOptions(), true, [](const std::string&) {});
  if (!app->launch()) return nullptr;
  for (int i = 0; i < 120; ++i) app->tick();  // the screen settles; the stream's header leaves
  return app;
}

// One frame: the stage invalidated, ticked until it painted again.
void frame(qz::AppController& app) {
  qz::MainStage* stage = app.mainStage();
  const int32_t before = stage->framesRendered();
  stage->playerStage().invalidateAll();
  while (stage->framesRendered() == before) app.tick();
}

std::vector<uint32_t> pixels(const qz::AppController& app) {
  const qz::StageSurface& s = app.surface();
  return std::vector<uint32_t>(s.pixels(), s.pixels() + size_t(s.width()) * size_t(s.height()));
}

void frames(benchmark::State& state, bool telemetry) {
  auto app = startApp(telemetry);
  if (!app || !app->mainStage()) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 30; ++i) frame(*app);  // warm-up, untimed
  for (auto _ : state) {
    frame(*app);
    benchmark::DoNotOptimize(app->surface().pixel(640, 400));
  }
}

void BM_FrameWithoutTelemetry(benchmark::State& state) { frames(state, false); }
void BM_FrameWithTelemetry(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_FrameWithoutTelemetry)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FrameWithTelemetry)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Both sides paint the same picture, and the stream reaches the receiver.
bool sidesAgree() {
  std::vector<uint32_t> off, on;
  {
    auto app = startApp(false);
    if (!app) return false;
    frame(*app);
    off = pixels(*app);
  }
  const uint64_t before = receiver().bytes();
  {
    auto app = startApp(true);
    if (!app) return false;
    frame(*app);
    on = pixels(*app);
  }
  // The close hands over what is buffered; give the receiver its read.
  for (int i = 0; i < 200 && receiver().bytes() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (off != on) {
    std::fprintf(stderr, "the frames with and without telemetry differ\n");
    return false;
  }
  if (receiver().bytes() == before) {
    std::fprintf(stderr, "the receiver read nothing of the stream\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (receiver().port() <= 0) {
    std::fprintf(stderr, "no receiver socket\n");
    return 1;
  }
  if (!sidesAgree()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
