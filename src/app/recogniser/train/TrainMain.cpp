// qz_recogniser_train MODEL_FILE [LETTERS_FILE]
// Makes the recogniser's digit templates from its own training writing
// (TrainingShapes.cpp): many varied samples of every form of every digit,
// reduced per form to a few cluster centres; the reject distance is set
// from fresh samples of the same writing. Templates of letters follow, each
// letter's varied samples reduced to a few centres, so that a letter nearer
// them than any digit is refused: the training writing's own letter forms,
// and those of LETTERS_FILE (made by content/app/recogniser/make_letters.py
// from stroke fonts, one message of the channel's form per letter).
// Deterministic: the same file on every build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../DigitModel.h"
#include "../MessageJson.h"
#include "../Recogniser.h"
#include "TrainingShapes.h"

namespace {

using namespace qz::recogniser;

constexpr int kSamplesPerForm = 300;
constexpr int kCentresPerForm = 12;
constexpr int kIterations = 12;
constexpr int kSamplesPerLetter = 150;
constexpr int kCentresPerLetter = 6;

float distance2(const float* a, const float* b) {
  float d = 0;
  for (int k = 0; k < kFeatureDims; ++k) {
    float e = a[k] - b[k];
    d += e * e;
  }
  return d;
}

// k-means with k-means++ seeding over `data` (n x dims); appends the centres.
void clusters(const std::vector<float>& data, int k, std::mt19937& random, std::vector<float>& centres) {
  const size_t n = data.size() / kFeatureDims;
  std::vector<float> c;
  std::vector<float> nearest(n, 1e30f);
  size_t first = std::uniform_int_distribution<size_t>(0, n - 1)(random);
  c.insert(c.end(), data.begin() + std::ptrdiff_t(first * kFeatureDims), data.begin() + std::ptrdiff_t((first + 1) * kFeatureDims));
  while (int(c.size() / kFeatureDims) < k) {
    const float* last = c.data() + c.size() - kFeatureDims;
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
      nearest[i] = std::min(nearest[i], distance2(data.data() + i * kFeatureDims, last));
      total += nearest[i];
    }
    double pick = std::uniform_real_distribution<double>(0, total)(random);
    size_t chosen = n - 1;
    for (size_t i = 0; i < n; ++i) {
      pick -= nearest[i];
      if (pick <= 0) {
        chosen = i;
        break;
      }
    }
    c.insert(c.end(), data.begin() + std::ptrdiff_t(chosen * kFeatureDims), data.begin() + std::ptrdiff_t((chosen + 1) * kFeatureDims));
  }
  std::vector<int> owner(n);
  for (int it = 0; it < kIterations; ++it) {
    for (size_t i = 0; i < n; ++i) {
      float best = 1e30f;
      for (int j = 0; j < k; ++j) {
        float d = distance2(data.data() + i * kFeatureDims, c.data() + size_t(j) * kFeatureDims);
        if (d < best) {
          best = d;
          owner[i] = j;
        }
      }
    }
    std::vector<double> sum(size_t(k) * kFeatureDims, 0.0);
    std::vector<int> count(size_t(k), 0);
    for (size_t i = 0; i < n; ++i) {
      ++count[size_t(owner[i])];
      for (int d = 0; d < kFeatureDims; ++d) sum[size_t(owner[i]) * kFeatureDims + size_t(d)] += data[i * kFeatureDims + size_t(d)];
    }
    for (int j = 0; j < k; ++j)
      if (count[size_t(j)] > 0)
        for (int d = 0; d < kFeatureDims; ++d)
          c[size_t(j) * kFeatureDims + size_t(d)] = float(sum[size_t(j) * kFeatureDims + size_t(d)] / count[size_t(j)]);
  }
  centres.insert(centres.end(), c.begin(), c.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qz_recogniser_train MODEL_FILE [LETTERS_FILE]\n");
    return 2;
  }
  std::mt19937 random(20261228);
  DigitModel model;
  float f[kFeatureDims];
  for (int digit = 0; digit < 10; ++digit) {
    for (int form = 0; form < train::formCount(digit); ++form) {
      std::vector<float> data;
      for (int i = 0; i < kSamplesPerForm; ++i) {
        digitFeatures(train::digitSample(digit, form, random), f);
        data.insert(data.end(), f, f + kFeatureDims);
      }
      size_t before = model.templates.size();
      clusters(data, kCentresPerForm, random, model.templates);
      model.labels.insert(model.labels.end(), (model.templates.size() - before) / kFeatureDims, digit);
    }
  }
  // The reject distance: a little beyond the farthest of nearly all fresh digit samples.
  model.rejectDistance = 1e30f;
  std::vector<float> seen;
  std::vector<double> ink[10];
  int right = 0, total = 0;
  for (int digit = 0; digit < 10; ++digit) {
    for (int form = 0; form < train::formCount(digit); ++form) {
      for (int i = 0; i < 60; ++i) {
        Strokes sample = train::digitSample(digit, form, random);
        ink[digit].push_back(inkPerSize(sample));
        digitFeatures(sample, f);
        Classification c = model.classify(f);
        seen.push_back(c.distance);
        right += c.digit == digit;
        ++total;
      }
    }
  }
  std::sort(seen.begin(), seen.end());
  // The ink limit of each digit: a fifth beyond nearly all of its samples.
  for (int digit = 0; digit < 10; ++digit) {
    std::sort(ink[digit].begin(), ink[digit].end());
    model.maxInk[digit] = float(ink[digit][size_t(double(ink[digit].size() - 1) * 0.995)] * 1.2);
  }
  int rejected = 0;
  std::vector<float> scribbles;
  for (int i = 0; i < 500; ++i) {
    qz::recogniser::Strokes s = train::scribbleSample(random);
    digitFeatures(s, f);
    scribbles.push_back(model.classify(f).distance);
  }
  std::sort(scribbles.begin(), scribbles.end());
  // The reject distance: halfway between the farthest of nearly all digits and the nearest of most scribbles.
  model.rejectDistance = 0.5f * (seen[size_t(double(seen.size() - 1) * 0.999)] + scribbles[scribbles.size() / 20]);
  for (float d : scribbles) rejected += d > model.rejectDistance;
  for (double q : {0.5, 0.9, 0.99, 0.999})
    std::printf("digits q%.3f %.4f\n", q, seen[size_t(double(seen.size() - 1) * q)]);
  for (double q : {0.0, 0.01, 0.05, 0.1, 0.5})
    std::printf("scribbles q%.3f %.4f\n", q, scribbles[size_t(double(scribbles.size() - 1) * q)]);
  for (int digit = 0; digit < 10; ++digit)
    std::printf("digit %d: ink up to %.2f\n", digit, model.maxInk[digit]);
  // The letters, with random numbers of their own, so that the digits' templates and limits stay as they were: the
  // training writing's own forms, and the fonts' letters where a file of them is given.
  std::vector<Strokes> glyphs;
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::vector<Area>> letters;
    std::string error;
    if (!in || !readMessages(text, letters, &error)) {
      std::fprintf(stderr, "qz_recogniser_train: %s: %s\n", argv[2], in ? error.c_str() : "cannot read");
      return 1;
    }
    for (const auto& message : letters) {
      Strokes glyph;
      for (const Area& area : message)
        for (const auto& flat : area.strokes) {
          std::vector<Point> s;
          for (size_t i = 0; i + 1 < flat.size(); i += 2) s.push_back({flat[i], flat[i + 1]});
          if (s.size() >= 2) glyph.push_back(std::move(s));
        }
      if (!glyph.empty()) glyphs.push_back(std::move(glyph));
    }
  }
  std::mt19937 letterRandom(20270102);
  const size_t before = model.templates.size();
  const int forms = int(glyphs.size()) + train::letterFormCount();
  for (int form = 0; form < forms; ++form) {
    std::vector<float> data;
    for (int i = 0; i < kSamplesPerLetter; ++i) {
      digitFeatures(form < int(glyphs.size()) ? train::letterSample(glyphs[size_t(form)], letterRandom)
                                              : train::letterFormSample(form - int(glyphs.size()), letterRandom),
                    f);
      data.insert(data.end(), f, f + kFeatureDims);
    }
    clusters(data, kCentresPerLetter, letterRandom, model.templates);
  }
  model.labels.insert(model.labels.end(), (model.templates.size() - before) / kFeatureDims, kLetterLabel);
  std::printf("qz_recogniser_train: %zu letters of the fonts and %d forms of its own, %zu templates of letters\n",
              glyphs.size(), train::letterFormCount(), (model.templates.size() - before) / kFeatureDims);
  std::vector<uint8_t> bytes = model.write();
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "qz_recogniser_train: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("qz_recogniser_train: %zu templates, training writing %d of %d right, %d of 500 scribbles refused\n",
              model.labels.size(), right, total, rejected);
  return 0;
}
