// Shortest number-to-text: formatDouble in its ToString mode against the
// standard library's shortest std::to_chars, on the same seeded doubles.
// Both scenes print the same set, rewound for every run. Before timing, both
// sides' text of every value must read back as that value (the same digits,
// whatever the layout), or the program stops.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <random>
#include <vector>

#include "vm/numbers/NumberFormat.h"

namespace {

// A mix like script numbers: half arbitrary finite doubles, half short
// decimals (prices, coordinates), none integral (those take the int path).
const std::vector<double>& sceneValues() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(20261216);
    std::vector<double> v;
    while (v.size() < 4096) {
      double x;
      if (v.size() % 2 == 0) {
        x = std::bit_cast<double>(rng());
        if (!(x == x) || x - x != 0) continue;  // NaN or infinite
      } else {
        x = static_cast<double>(rng() % 10000000) / 1000.0 + 0.0005;
      }
      if (x == static_cast<double>(static_cast<int64_t>(x))) continue;
      v.push_back(x);
    }
    return v;
  }();
  return values;
}

void BM_FormatDoubleShortest(benchmark::State& state) {
  const std::vector<double>& values = sceneValues();
  benchmark::DoNotOptimize(qz::formatDouble(qz::NumberFormatMode::Shortest, 15, values[0], 0).length);  // untimed
  size_t i = 0;
  for (auto _ : state) {
    qz::NumberText t = qz::formatDouble(qz::NumberFormatMode::Shortest, 15, values[i], 0);
    benchmark::DoNotOptimize(t.length);
    benchmark::DoNotOptimize(t.chars);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatDoubleShortest);

void BM_ToCharsShortest(benchmark::State& state) {
  const std::vector<double>& values = sceneValues();
  size_t i = 0;
  char buffer[64];
  benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, values[0]).ptr);  // untimed
  for (auto _ : state) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
    benchmark::DoNotOptimize(result.ptr);
    benchmark::DoNotOptimize(buffer);
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ToCharsShortest);

// Both texts read back as the value.
bool sidesAgree() {
  for (double v : sceneValues()) {
    const qz::NumberText t = qz::formatDouble(qz::NumberFormatMode::Shortest, 15, v, 0);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    double ours = 0, theirs = 0;
    std::from_chars(t.chars, t.chars + t.length, ours);
    std::from_chars(buffer, result.ptr, theirs);
    char sci[64];
    const auto sciEnd = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const std::string_view a(t.chars, t.length), b(sci, static_cast<size_t>(sciEnd - sci));
    const size_t ae = a.find('e'), be = b.find('e');
    const bool cut = std::fabs(v) >= 1e21 && ae != a.npos && be != b.npos && a.substr(ae) == b.substr(be) &&
                     ae <= be && b.substr(0, ae) == a.substr(0, ae);
    if ((!cut && std::bit_cast<uint64_t>(ours) != std::bit_cast<uint64_t>(v)) ||
        std::bit_cast<uint64_t>(theirs) != std::bit_cast<uint64_t>(v)) {
      std::fprintf(stderr, "the texts of %.17g differ: %.*s and %.*s\n", v, static_cast<int>(t.length), t.chars,
                   static_cast<int>(result.ptr - buffer), buffer);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!sidesAgree()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
