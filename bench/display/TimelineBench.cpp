// Scene: one frame placing 1,000 sprite clips, each of which places five
// shapes in its first frame and moves them in its second and third, looping.
// Measured: 100 frames of play through the display list (nodes placed,
// moved, and at each loop a backward seek that keeps every instance), and
// as the peer the same sprite tags stepped as bare timelines without nodes.
// Both read the same tags over the same 100 frames; their frame counters
// are checked to agree before timing, and every shape of the display list
// to stand where its clip's frame puts it.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "display/list/DisplayList.h"
#include "memory/gc/GC.h"
#include "support/swf/SwfBuilder.h"

namespace {

constexpr int kClips = 1000;
constexpr int kFrames = 100;
constexpr uint16_t kShapeId = 1;
constexpr uint16_t kSpriteId = 2;

// Where each of a clip's five shapes stands in each of its three frames (twips), drawn from one seed in a fixed
// order: x, then y.
struct Spot {
  int32_t x, y;
};
const std::vector<std::vector<Spot>>& spots() {
  static const std::vector<std::vector<Spot>> out = [] {
    std::mt19937 rng(20261218);
    std::vector<std::vector<Spot>> v(3);
    for (auto& frame : v)
      for (int d = 1; d <= 5; ++d) {
        const int32_t x = int32_t(rng() % 2000);
        frame.push_back({x, int32_t(rng() % 2000)});
      }
    return v;
  }();
  return out;
}

const std::vector<uint8_t>& sceneFile() {
  static const std::vector<uint8_t> file = [] {
    qz::test::SwfBuilder swf(10, false);
    swf.tags.defineShape(kShapeId, qz::swf::Shape::rectangle(0, 0, 400, 400, {0, 128, 255}), 1);
    qz::swf::TagStream body;
    for (int frame = 0; frame < 3; ++frame) {
      for (int d = 1; d <= 5; ++d) {
        const Spot& at = spots()[size_t(frame)][size_t(d - 1)];
        body.placeObject2({.move = frame > 0, .depth = uint16_t(d),
                           .characterId = frame == 0 ? std::optional<uint16_t>(kShapeId) : std::nullopt,
                           .matrix = qz::swf::Matrix::translate(at.x, at.y)});
      }
      body.showFrame();
    }
    body.end();
    swf.tags.defineSprite(kSpriteId, 3, body);
    for (int i = 0; i < kClips; ++i)
      swf.tags.placeObject2({.depth = uint16_t(i + 1), .characterId = kSpriteId,
                             .matrix = qz::swf::Matrix::translate(int32_t(i % 40) * 400, int32_t(i / 40) * 400)});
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

struct World {
  World() : gc(nullptr), enter(&gc) {}
  qz::GC gc;
  qz::GCEnterScope enter;
};

// Sum of the clips' frame counters after `frames` frames through the display list; with `misplaced`, also the
// shapes not where their clip's frame puts them (untimed).
int64_t playDisplayList(World& w, int frames, int* misplaced = nullptr) {
  Link link;
  qz::DisplayList list(&w.gc, &link);
  qz::NodeTimeline movie(&link, &list);
  const std::vector<uint8_t>& file = sceneFile();
  if (!movie.openImage(file.data(), int32_t(file.size()))) return -1;
  movie.gotoFrame(0, false);
  for (int i = 0; i < frames; ++i) list.advanceFrame(movie.node());
  int64_t sum = 0;
  for (qz::DisplayNode* c = movie.node()->firstChild(); c; c = c->nextSibling()) {
    const int32_t frame = c->timeline()->currentFrame();
    sum += frame;
    for (int d = 1; misplaced && d <= 5; ++d) {
      const qz::DisplayNode* shape = c->childAtDepth(d);
      const bool right = shape && frame >= 0 && frame < 3 &&
                         shape->matrix().tx == spots()[size_t(frame)][size_t(d - 1)].x &&
                         shape->matrix().ty == spots()[size_t(frame)][size_t(d - 1)].y;
      *misplaced += !right;
    }
  }
  return link.aborted ? -1 : sum;
}

// The same sprite tags stepped as bare timelines: a frame is read on, the
// end goes back to the start.
int64_t playBare(int frames) {
  Link link;
  qz::SwfContent movie(&link);
  const std::vector<uint8_t>& file = sceneFile();
  if (!movie.openImage(file.data(), int32_t(file.size()))) return -1;
  qz::test::runToStop(movie);
  std::vector<std::unique_ptr<qz::SwfContent>> clips;
  for (int i = 0; i < kClips; ++i) {
    clips.push_back(std::make_unique<qz::SwfContent>(&link));
    clips.back()->attachSprite(&movie, movie.findCharacter(kSpriteId));
    while (clips.back()->currentFrame() < 0 && clips.back()->processNextTag() == qz::SwfContent::kHandled) {
    }
  }
  for (int f = 0; f < frames; ++f) {
    for (auto& c : clips) {
      int32_t target = c->currentFrame() + 1;
      int32_t r = qz::SwfContent::kHandled;
      while (c->currentFrame() < target && (r = c->processNextTag()) == qz::SwfContent::kHandled) {
      }
      if (r == qz::SwfContent::kStreamEnded) {
        c->rewindToStart();
        while (c->currentFrame() < 0 && c->processNextTag() == qz::SwfContent::kHandled) {
        }
      }
    }
  }
  int64_t sum = 0;
  for (auto& c : clips) sum += c->currentFrame();
  return link.aborted ? -1 : sum;
}

// Both sides at the same frames, and every shape of the display list where its frame puts it.
bool sidesAgree(World& w) {
  int misplaced = 0;
  return playDisplayList(w, kFrames, &misplaced) == playBare(kFrames) && misplaced == 0;
}

void BM_TimelineDisplayList(benchmark::State& state) {
  World w;
  if (!sidesAgree(w)) state.SkipWithError("the two sides disagree");
  for (auto _ : state) benchmark::DoNotOptimize(playDisplayList(w, kFrames));
}
BENCHMARK(BM_TimelineDisplayList)->Unit(benchmark::kMillisecond);

void BM_TimelineBareTags(benchmark::State& state) {
  World w;
  if (!sidesAgree(w)) state.SkipWithError("the two sides disagree");
  for (auto _ : state) benchmark::DoNotOptimize(playBare(kFrames));
}
BENCHMARK(BM_TimelineBareTags)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
