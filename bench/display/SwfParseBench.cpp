// Scene: one movie of 10,000 shapes (DefineShape3: one to three solid or
// gradient fills, a line, a seeded outline of straight and curved edges)
// and 1,000 sprites (each placing five shapes over three frames), written
// by the project's SWF writer from one seeded generator. Measured: the
// movie's tags into the dictionary; every sprite's own tags; every shape's
// records through the shape parser.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "display/swf/ShapeParser.h"
#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace {

// Builds one movie in memory and times three ways of reading it back. randomShape draws an
// outline, sceneFile assembles shapes and sprites into bytes once, and defineAll feeds those bytes
// to a SwfContent, which then holds the character dictionary. The first benchmark times that
// loading; the other two load a movie before their timed loops and look characters up in it by id.
// Shapes take ids 1 to 10000 and sprites 10001 to 11000, so both counts together must fit 16-bit
// ids.
constexpr int kShapes = 10000;
constexpr int kSprites = 1000;

qz::swf::Shape randomShape(std::mt19937& rng) {
  using namespace qz::swf;
  Shape s;
  int fills = 1 + int(rng() % 3);
  for (int i = 0; i < fills; ++i) {
    Rgba c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(128 + rng() % 128)};
    if (rng() % 4 == 0)
      s.fills.push_back(FillStyle{.type = 0x10, .matrix = Matrix{.hasScale = true, .scaleX = 0x8000, .scaleY = 0x8000},
                                  .gradient = {{0, c}, {255, Rgba{0, 0, 0, 255}}}});
    else
      s.fills.push_back(FillStyle::solid(c));
  }
  s.lines.push_back(LineStyle{.width = uint16_t(20 + rng() % 40), .color = Rgba{0, 0, 0, 255}});
  // Style indices count from 1: with three fills the index drawn is 1, 2 or 3, and the line is the
  // single one added above.
  s.moveTo(int32_t(rng() % 4000), int32_t(rng() % 4000)).styles(1 + rng() % fills, {}, 1);
  int32_t x = 0, y = 0;
  int edges = 4 + int(rng() % 12);
  for (int i = 0; i < edges; ++i) {
    int32_t dx = int32_t(rng() % 801) - 400, dy = int32_t(rng() % 801) - 400;
    if (rng() % 3 == 0) {
      int32_t cx = int32_t(rng() % 401) - 200, cy = int32_t(rng() % 401) - 200;
      // The end point is relative to the control point, so the pen moves by the sum of both pairs:
      // control (10, 20) and end (30, -40) advance it by (40, -20).
      s.curveBy(cx, cy, dx, dy);
      x += cx + dx;
      y += cy + dy;
    } else {
      s.lineBy(dx, dy);
      x += dx;
      y += dy;
    }
  }
  // x and y hold the pen's offset from the outline's start, so after a total of (140, 30) the
  // closing line is (-140, -30); an outline already back at its start gets no extra edge.
  if (x || y) s.lineBy(-x, -y);
  return s;
}

const std::vector<uint8_t>& sceneFile() {
  static const std::vector<uint8_t> file = [] {
    std::mt19937 rng(20261218);
    qz::test::SwfBuilder swf;
    for (int id = 1; id <= kShapes; ++id) swf.tags.defineShape(uint16_t(id), randomShape(rng), 3);
    for (int i = 0; i < kSprites; ++i) {
      qz::swf::TagStream body;
      for (int frame = 0; frame < 3; ++frame) {
        // Frame 0 places a character at each depth; frames 1 and 2 carry no id and move what
        // stands there, so the depths must match across frames.
        for (int d = 1; d <= 5; ++d)
          body.placeObject2({.move = frame > 0, .depth = uint16_t(d),
                             .characterId = frame == 0 ? std::optional<uint16_t>(uint16_t(1 + rng() % kShapes))
                                                       : std::nullopt,
                             .matrix = qz::swf::Matrix::translate(int32_t(rng() % 2000), int32_t(rng() % 2000))});
        body.showFrame();
      }
      body.end();
      swf.tags.defineSprite(uint16_t(kShapes + 1 + i), 3, body);
    }
    swf.tags.showFrame();
    return swf.bytes();
  }();
  return file;
}

struct Link : qz::SwfPlayerLink {
  bool isContentAborted() const override { return aborted; }
  void setContentAborted(bool on) override { aborted = on; }
  bool aborted = false;
};

// The movie, read to its end: the dictionary every benchmark starts from.
int32_t defineAll(qz::SwfContent& movie) {
  const std::vector<uint8_t>& file = sceneFile();
  if (!movie.openImage(file.data(), int32_t(file.size()))) return -1;
  return qz::test::runToStop(movie, 1 << 20);
}

void BM_SwfDefineTags(benchmark::State& state) {
  Link link;
  {
    qz::SwfContent warm(&link);
    // Loading once here also builds the static scene bytes, which keeps their generation out of
    // the timed loop. The full dictionary is 11000 characters.
    if (defineAll(warm) != qz::SwfContent::kStreamEnded || warm.characterCount() != kShapes + kSprites)
      state.SkipWithError("the scene did not load");
  }
  for (auto _ : state) {
    qz::SwfContent movie(&link);
    benchmark::DoNotOptimize(defineAll(movie));
    benchmark::DoNotOptimize(movie.characterCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sceneFile().size()));
}
BENCHMARK(BM_SwfDefineTags)->Unit(benchmark::kMillisecond);

void BM_SwfSpriteTimelines(benchmark::State& state) {
  Link link;
  qz::SwfContent movie(&link);
  if (defineAll(movie) != qz::SwfContent::kStreamEnded) state.SkipWithError("the scene did not load");
  for (auto _ : state) {
    int32_t frames = 0;
    for (int i = 0; i < kSprites; ++i) {
      qz::SwfContent sprite(&link);
      sprite.attachSprite(&movie, movie.findCharacter(uint16_t(kShapes + 1 + i)));
      qz::test::runToStop(sprite);
      // currentFrame counts from 0: a sprite played through stops at 2 and adds 3, so all sprites
      // together give 3000.
      frames += sprite.currentFrame() + 1;
    }
    if (frames != 3 * kSprites) state.SkipWithError("sprites did not play through");
    benchmark::DoNotOptimize(frames);
  }
}
BENCHMARK(BM_SwfSpriteTimelines)->Unit(benchmark::kMillisecond);

void BM_SwfShapeRecords(benchmark::State& state) {
  Link link;
  qz::SwfContent movie(&link);
  if (defineAll(movie) != qz::SwfContent::kStreamEnded) state.SkipWithError("the scene did not load");
  qz::FixedMatrix m{0x18000, 0, 0, 0x18000, 100, 200, qz::MatrixMode::Fixed16};
  for (auto _ : state) {
    int64_t sum = 0;
    for (int id = 1; id <= kShapes; ++id) {
      const qz::CharacterRecord* r = movie.findCharacter(uint16_t(id));
      qz::ShapeParser p(&movie, static_cast<const uint8_t*>(r->body), 0, r->bodyLength, m);
      // The shapes were written as DefineShape3, whose colours carry alpha; this must be set
      // before readStyles, or the styles and the records after them would be misread.
      p.withAlpha = true;
      p.readStyles();
      qz::ShapeEdge e;
      while (!p.reader().hasError() && p.readRecord(&e) != qz::ShapeParser::kEnd) sum += e.anchor.x;
      if (p.reader().hasError()) state.SkipWithError("a shape failed");
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SwfShapeRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
