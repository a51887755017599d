// WebSocket echo round trips over the loopback: the script WebSocket of a
// test player (its frames read and written on the player's tick) against
// Debian's websockets client, both talking to the same websockets echo
// server, one 64-byte binary message in flight at a time, timed from the
// open connection on. Both sides digest every echo they get, and the digests
// must agree before anything is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../text/RunTimesReporter.h"
#include "net/socket/PeerProcess.h"
#include "net/socket/SocketWorld.h"
#include "platform/security/Crypto.h"

namespace {

using namespace qz;
using namespace qz::test;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kRoundTrips = 2000;
constexpr uint32_t kMessageBytes = 64;

std::string hexOf(const uint8_t* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {kHex[p[i] >> 4], kHex[p[i] & 15]};
  return out;
}

std::string folder() {
  static const std::string f = [] {
    std::string path = (std::filesystem::temp_directory_path() / ("qz-ws-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return f;
}

// The echo server, for the whole program.
struct Server {
  Server() : port(freeLoopbackPort()), process({kPython, QZ_WEBSOCKET_PEER, "server", std::to_string(port),
                                                folder() + "/server.log"},
                                               "listening") {}
  uint16_t port;
  PeerProcess process;
};
Server& server() {
  static Server s;
  return s;
}

// A test player with one connected WebSocket that counts and digests echoes.
class Rig : public SocketWorld {
 public:
  void TestBody() override {}
  void start() {
    SetUp();
    as([&] { ws_ = keep(make(abc_apilib::kClass_WebSocket)); });
    as([&] {
      call(ws_, "addEventListener", {s("connect"), listener([this](ScriptValue) { open_ = true; })});
      call(ws_, "addEventListener", {s("websocketData"), listener([this](ScriptValue e) {
             const std::string data = contentOf(get(e, "data"));
             echoed_ += data;
             ++echoes_;
           })});
      call(ws_, "connect", {s(("ws://127.0.0.1:" + std::to_string(server().port) + "/bench").c_str())});
    });
    message_ = bytesOf(message());
    if (!pumpUntil([&] { return open_; })) std::abort();
  }
  void stop() {
    as([&] { call(ws_, "close"); });
    TearDown();
  }
  // `count` round trips; the digest of the echoes.
  std::string roundTrips(int count) {
    echoes_ = 0;
    echoed_.clear();
    for (int i = 0; i < count; ++i) {
      as([&] { call(ws_, "sendMessage", {doubleToValue(core, 2), message_}); });
      if (!pumpUntil([&] { return echoes_ == i + 1; })) std::abort();
    }
    uint8_t digest[32];
    platform::digest(platform::DigestKind::Sha256, echoed_.data(), echoed_.size(), digest);
    return hexOf(digest, sizeof digest);
  }
  static std::string message() {
    std::string m(kMessageBytes, '\0');
    for (uint32_t i = 0; i < kMessageBytes; ++i) m[i] = char(i & 255);
    return m;
  }

 private:
  ScriptValue ws_ = 0, message_ = 0;
  bool open_ = false;
  int echoes_ = 0;
  std::string echoed_;
};

// The package's client in its own process; its own timing and digest.
std::pair<double, std::string> peerRoundTrips(int count) {
  const std::string log = folder() + "/client.log";
  std::filesystem::remove(log);
  {
    PeerProcess client({kPython, QZ_WEBSOCKET_PEER, "bench", std::to_string(server().port), log,
                        std::to_string(count), std::to_string(kMessageBytes)},
                       "started");
    if (client.waitExit() != 0) std::abort();
  }
  std::ifstream in(log);
  std::string word, digest;
  double seconds = 0;
  in >> word >> seconds >> digest;
  if (word != "elapsed") std::abort();
  return {seconds, digest};
}

std::string expectedDigest(int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += Rig::message();
  uint8_t digest[32];
  platform::digest(platform::DigestKind::Sha256, all.data(), all.size(), digest);
  return hexOf(digest, sizeof digest);
}

void BM_PlayerWebSocketEcho(benchmark::State& state) {
  Rig rig;
  rig.start();
  // Untimed first run, checked against the peer's.
  const std::string ours = rig.roundTrips(kRoundTrips);
  if (ours != expectedDigest(kRoundTrips) || ours != peerRoundTrips(kRoundTrips).second) {
    std::fprintf(stderr, "the player's echoes differ from the package client's\n");
    std::exit(1);
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string digest = rig.roundTrips(kRoundTrips);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(digest);
  }
  state.counters["round_trips_per_s"] =
      benchmark::Counter(double(kRoundTrips) * double(state.iterations()), benchmark::Counter::kIsRate);
  rig.stop();
}

void BM_PackageClientEcho(benchmark::State& state) {
  (void)peerRoundTrips(kRoundTrips);  // untimed
  for (auto _ : state) {
    const auto [seconds, digest] = peerRoundTrips(kRoundTrips);
    if (digest != expectedDigest(kRoundTrips)) std::exit(1);
    state.SetIterationTime(seconds);
  }
  state.counters["round_trips_per_s"] =
      benchmark::Counter(double(kRoundTrips) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlayerWebSocketEcho)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackageClientEcho)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_PlayerWebSocketEcho"), peer = reporter.time("BM_PackageClientEcho");
  if (ours > 0 && peer > 0)
    std::printf("%d round trips, the player's WebSocket / the package's client: %.2f\n", kRoundTrips, ours / peer);
  benchmark::Shutdown();
  return 0;
}
