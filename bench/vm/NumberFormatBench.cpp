// Shortest number-to-text: formatDouble in its ToString mode against the
// standard library's shortest std::to_chars, on the same seeded doubles.
// Both scenes print the same set, rewound for every run.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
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

}  // namespace

BENCHMARK_MAIN();
