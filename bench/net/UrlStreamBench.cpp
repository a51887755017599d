// Loading over loopback HTTP: the platform URL streams against the curl
// command fetching the same URLs in the same run, one connection at a time
// on both sides. Scenes: one 200 MB file; 2,000 files of 4 KB. Both sides
// count and checksum the bytes (each weighed by its place), and the checks
// must agree before timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "net/http/HttpFixture.h"
#include "net/http/PlatformUrlStream.h"

namespace {

using qz::net::PlatformUrlStream;
using qz::net::UrlStreamRequest;

struct Totals {
  uint64_t bytes = 0;
  uint64_t sum = 0;
  bool operator==(const Totals& o) const { return bytes == o.bytes && sum == o.sum; }
};

// Each byte weighed by its place in all the bodies one after the other, so that bytes out of order show.
void add(Totals& t, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) t.sum += uint64_t(p[i]) * (t.bytes + i + 1);
  t.bytes += n;
}

class CountingClient final : public qz::net::UrlStreamClient {
 public:
  bool opened() override { return true; }
  void responseReceived(int64_t) override {}
  void dataReceived(const uint8_t* bytes, size_t length) override { add(totals, bytes, length); }
  void completed() override { ended = ok = true; }
  void failed() override { ended = true; }
  Totals totals;
  bool ended = false, ok = false;
};

qz::net::test::FixtureServer& server() {
  static qz::net::test::FixtureServer s;
  return s;
}

// The streams: each URL in turn, the player running its messages meanwhile.
Totals loadWithStreams(qz::test::PlayerWorld& world, const std::vector<std::string>& urls) {
  Totals all;
  for (const std::string& url : urls) {
    CountingClient client;
    client.totals = all;  // the bodies so far, as curl's one output holds them
    auto* stream = new PlatformUrlStream(&world.player(), &client);
    UrlStreamRequest r;
    r.url = url;
    stream->setRequest(r);
    stream->start();
    while (!client.ended) {
      world.player().serviceAsyncMessages(1000);
      std::this_thread::yield();
    }
    stream->cancel();
    if (!client.ok) return {};
    all = client.totals;
  }
  qz::PlayerAsyncRegistry::instance().reapFinished(nullptr);
  return all;
}

// The curl command: one process for all URLs, which keeps its connection.
Totals loadWithCurl(const std::vector<std::string>& urls) {
  std::string list = "/tmp/qz_bench_urls.txt";
  if (FILE* f = std::fopen(list.c_str(), "w")) {
    for (const std::string& u : urls) std::fprintf(f, "url = \"%s\"\noutput = \"/dev/stdout\"\n", u.c_str());
    std::fclose(f);
  }
  Totals t;
  if (FILE* p = popen(("curl -s -K " + list).c_str(), "r")) {
    std::vector<uint8_t> buf(1 << 16);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) add(t, buf.data(), n);
    pclose(p);
  }
  return t;
}

std::vector<std::string> largeFile() { return {server().url("/bytes?n=209715200")}; }
std::vector<std::string> smallFiles() {
  std::vector<std::string> urls;
  for (int i = 0; i < 2000; ++i) urls.push_back(server().url("/bytes?n=4096&i=" + std::to_string(i)));
  return urls;
}

void runStreams(benchmark::State& state, const std::vector<std::string>& urls) {
  qz::test::PlayerWorld world;
  Totals reference = loadWithCurl(urls);
  Totals first = loadWithStreams(world, urls);  // untimed warm-up, and the check
  if (!(first == reference) || first.bytes == 0) {
    state.SkipWithError("the streams and curl disagree on the bytes");
    return;
  }
  for (auto _ : state) {
    Totals t = loadWithStreams(world, urls);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * first.bytes));
}

void runCurl(benchmark::State& state, const std::vector<std::string>& urls) {
  Totals first = loadWithCurl(urls);  // untimed warm-up
  if (first.bytes == 0) {
    state.SkipWithError("curl fetched nothing");
    return;
  }
  for (auto _ : state) {
    Totals t = loadWithCurl(urls);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * first.bytes));
}

void BM_LargeFile_Streams(benchmark::State& state) { runStreams(state, largeFile()); }
void BM_LargeFile_Curl(benchmark::State& state) { runCurl(state, largeFile()); }
void BM_SmallFiles_Streams(benchmark::State& state) { runStreams(state, smallFiles()); }
void BM_SmallFiles_Curl(benchmark::State& state) { runCurl(state, smallFiles()); }

BENCHMARK(BM_LargeFile_Streams)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeFile_Curl)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SmallFiles_Streams)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SmallFiles_Curl)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
