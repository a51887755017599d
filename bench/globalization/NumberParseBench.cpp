// One scene: 1000 numbers drawn from one seeded generator, formatted by the platform's decimal formatter for en-US
// and de-DE, then read back by our scan (whole text) and by the platform's own parser. Both sides read the same
// texts after the same warm-up, and their values must agree before anything is timed.
#include <benchmark/benchmark.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "services/globalization/NumberFormat.h"

namespace {

using qz::services::NumberFormatEngine;
using qz::services::NumberParse;
using qz::services::ParseMode;

// Times two parsers over the same formatted numbers. makeScene keeps each text beside the double
// it was formatted from; each benchmark builds its own scene, first parses the texts untimed and
// compares the results with those doubles, and only then runs the timed loop. The benchmark
// argument picks the locale, 0 for en-US and 1 for de-DE.
struct Scene {
  std::vector<std::u16string> texts;
  std::vector<double> values;
};

Scene makeScene(const char* locale) {
  std::mt19937 random(20261229);
  std::uniform_int_distribution<int64_t> cents(-100000000, 100000000);
  UErrorCode error = U_ZERO_ERROR;
  UNumberFormat* f = unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &error);
  unum_setAttribute(f, UNUM_MAX_FRACTION_DIGITS, 2);
  Scene scene;
  for (int i = 0; i < 1000; ++i) {
    // Whole cents divided by 100 fit the two fraction digits allowed above, so no text loses
    // precision: 123456 gives 1234.56, written 1,234.56 in en-US and 1.234,56 in de-DE. Reading
    // the text back can therefore be checked for exact equality.
    double v = double(cents(random)) / 100.0;
    UChar buffer[64];
    int32_t n = unum_formatDouble(f, v, buffer, 64, nullptr, &error);
    scene.texts.emplace_back(reinterpret_cast<const char16_t*>(buffer), size_t(n));
    scene.values.push_back(v);
  }
  unum_close(f);
  return scene;
}

// The engine is given the hyphenated tag and ICU the underscored name; both functions must map an
// index to the same locale, or the texts would not suit the parser.
const char* localeOf(int64_t index) { return index == 0 ? "en-US" : "de-DE"; }
const char* platformLocaleOf(int64_t index) { return index == 0 ? "en_US" : "de_DE"; }

void BM_OurScan(benchmark::State& state) {
  Scene scene = makeScene(platformLocaleOf(state.range(0)));
  NumberFormatEngine engine;
  int32_t status = 0;
  if (!engine.init(localeOf(state.range(0)), &status)) state.SkipWithError("no engine");
  NumberParse parsed;
  for (size_t i = 0; i < scene.texts.size(); ++i) {
    if (!engine.parse(scene.texts[i], 0, ParseMode::Whole, parsed, &status) || parsed.value != scene.values[i]) {
      state.SkipWithError("our scan disagrees with the values");
      return;
    }
  }
  // The result of each parse needs no check here, since the same texts passed above; the sum keeps
  // the values in use.
  for (auto _ : state) {
    double sum = 0;
    for (const auto& text : scene.texts) {
      engine.parse(text, 0, ParseMode::Whole, parsed, &status);
      sum += parsed.value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.texts.size()));
}

void BM_PlatformParse(benchmark::State& state) {
  Scene scene = makeScene(platformLocaleOf(state.range(0)));
  UErrorCode error = U_ZERO_ERROR;
  UNumberFormat* f = unum_open(UNUM_DECIMAL, nullptr, 0, platformLocaleOf(state.range(0)), nullptr, &error);
  for (size_t i = 0; i < scene.texts.size(); ++i) {
    // ICU functions return at once when handed a failure code, so without this reset one failed
    // text would make every later one fail too.
    error = U_ZERO_ERROR;
    double v = unum_parseDouble(f, reinterpret_cast<const UChar*>(scene.texts[i].data()),
                                int32_t(scene.texts[i].size()), nullptr, &error);
    if (U_FAILURE(error) || v != scene.values[i]) {
      state.SkipWithError("the platform's parser disagrees with the values");
      unum_close(f);
      return;
    }
  }
  for (auto _ : state) {
    double sum = 0;
    for (const auto& text : scene.texts) {
      error = U_ZERO_ERROR;
      sum += unum_parseDouble(f, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), nullptr, &error);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.texts.size()));
  unum_close(f);
}

BENCHMARK(BM_OurScan)->Arg(0)->Arg(1);
BENCHMARK(BM_PlatformParse)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  UErrorCode error = U_ZERO_ERROR;
  uloc_setDefault("en_US", &error);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
