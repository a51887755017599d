#pragma once
// The 10,000-shape scene the render benchmarks share: seeded stars and curved blobs over a 1920 x 1080 stage, and
// for each shape the random word its colour is made from, drawn in the same sequence as the paths.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qz::bench {

constexpr int kSceneW = 1920, kSceneH = 1080, kSceneShapes = 10000;

struct SceneVertex {
  double x, y;
  bool curve;
  double cx, cy;
};

struct SceneShape {
  std::vector<SceneVertex> path;
  uint32_t colourWord;
  double cx, cy, r;
};

inline std::vector<SceneShape> makeShapeScene() {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> ux(-30, kSceneW + 30), uy(-30, kSceneH + 30), ur(4, 40), ua(0, 6.28);
  std::vector<SceneShape> shapes(kSceneShapes);
  for (int i = 0; i < kSceneShapes; i++) {
    SceneShape& s = shapes[size_t(i)];
    double cx = ux(rng), cy = uy(rng), r = ur(rng), turn = ua(rng);
    int points = 3 + i % 5;
    bool blob = i % 3 == 0;
    for (int k = 0; k < points * 2; k++) {
      double a = turn + M_PI * k / points, rr = (k & 1) ? r * 0.5 : r;
      SceneVertex v{cx + rr * std::cos(a), cy + rr * std::sin(a), false, 0, 0};
      if (blob) {
        if (k & 1) continue;
        double am = a - M_PI / points;
        v.curve = true;
        v.cx = cx + r * 1.3 * std::cos(am);
        v.cy = cy + r * 1.3 * std::sin(am);
      }
      s.path.push_back(v);
    }
    s.colourWord = uint32_t(rng());
    s.cx = cx, s.cy = cy, s.r = r;
  }
  return shapes;
}

}  // namespace qz::bench
