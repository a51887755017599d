// One whole frame of 1,000 shapes placed by a SWF timeline, 400 x 300
// pixels at four sub-pixels per pixel.
// BM_TreeFrame: the draw walk over the display tree files each node's
//   retained edges (built once) and the rasteriser paints them.
// BM_DirectEdges (the peer): the same edge chains, collected from the nodes
//   beforehand, filed straight into the same context and painted.
// BM_TreeFrameRebuilt: the walk with every node's edges and fills built
//   again (the cost of a frame in which everything changed).
// The pictures of all three are checked to be identical before timing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/render/NodeRender.h"
#include "display/render/StageTreeNodes.h"
#include "memory/gc/GC.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/swf/SwfBuilder.h"

namespace {

constexpr int32_t kW = 400, kH = 300, kShapes = 1000;

qz::swf::Shape blob(int k) {
  // A rounded quadrilateral with one curved side, in a colour of its own.
  qz::swf::Shape s;
  s.fills.push_back(qz::swf::FillStyle::solid({uint8_t(40 * k), uint8_t(255 - 25 * k), 120, uint8_t(k % 2 ? 255 : 160)}));
  int32_t w = 300 + 60 * k, h = 200 + 40 * k;
  s.moveTo(0, 0).styles(1u, std::nullopt, std::nullopt).lineBy(w, 0).curveBy(w / 3, h / 2, -w / 3, h / 2).lineBy(-w, 0).lineBy(0, -h);
  return s;
}

struct Scene {
  Scene() : gc(nullptr), enter(&gc), list(&gc, &link) {
    qz::test::SwfBuilder swf(10);
    swf.file.frame = {0, kW * 20, 0, kH * 20};
    for (int k = 0; k < 10; ++k) swf.tags.defineShape(uint16_t(k + 1), blob(k), 3);
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int32_t> x(-200, kW * 20), y(-200, kH * 20);
    for (int i = 0; i < kShapes; ++i)
      swf.tags.placeObject2({.depth = uint16_t(i + 1), .characterId = uint16_t(i % 10 + 1),
                             .matrix = qz::swf::Matrix::translate(x(rng), y(rng))});
    swf.tags.showFrame();
    image = swf.bytes();
    movie = std::make_unique<qz::NodeTimeline>(&link, &list);
    movie->openImage(image.data(), int32_t(image.size()));
    movie->gotoFrame(0, false);
    stageNode = qz::DisplayNode::create(&gc);
    stageNode->setFlags(qz::nodeflag::kVisible);
    list.setStageNode(stageNode);
    stageNode->linkChildBefore(movie->node(), nullptr);
    tree = std::make_unique<qz::NodeStageTree>(stageNode, &link);
    surface = qz::CpuBitmapSurface::create(kW, kH, qz::kPixelPremultiplied32);
    qz::TransformState::setIdentity(root, qz::MatrixMode::Fixed16);
    // Twips to sub-pixels at scale 4: x 4 / 20.
    qz::FixedMatrix::setScaleFixed(0x10000 / 5, 0x10000 / 5, root.matrix);
    // The update pass gives every node its device bounds.
    tree->update(stage, root);
  }
  ~Scene() { tree.reset(); }
  void begin(qz::RenderContext& ctx) {
    ctx.setTarget(surface.get(), nullptr, 4);
    ctx.reset();
    ctx.paintBackground(0xF0F0E0, false);
  }
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    for (int32_t r = 0; r < kH; ++r) out.insert(out.end(), surface->row32(r), surface->row32(r) + kW);
    return out;
  }

  qz::test::TestPlayerLink link;
  qz::GC gc;
  qz::GCEnterScope enter;
  qz::DisplayList list;
  std::vector<uint8_t> image;
  std::unique_ptr<qz::NodeTimeline> movie;
  qz::DisplayNode* stageNode = nullptr;
  std::unique_ptr<qz::NodeStageTree> tree;
  qz::PlayerStage stage;
  qz::TransformState root;
  std::unique_ptr<qz::CpuBitmapSurface> surface;
};

Scene& scene() {
  static Scene s;
  return s;
}

void treeFrame(Scene& s, qz::RenderContext& ctx, bool rebuild) {
  s.begin(ctx);
  if (rebuild) s.tree->releaseRenderData();
  s.tree->paint(s.stage, ctx, s.root);
  ctx.paint();
}

std::vector<const qz::EdgeRecord*> chains(Scene& s) {
  std::vector<const qz::EdgeRecord*> out;
  for (qz::DisplayNode* n = s.movie->node()->firstChild(); n; n = n->nextSibling())
    if (auto* data = static_cast<qz::NodeRenderData*>(n->renderCache()); data && data->edges()) out.push_back(data->edges());
  return out;
}

void directFrame(Scene& s, qz::RenderContext& ctx, const std::vector<const qz::EdgeRecord*>& edges) {
  s.begin(ctx);
  for (const qz::EdgeRecord* e : edges) ctx.addEdges(e);
  ctx.paint();
}

// The three pictures agree, or the run stops.
void checkAgreement() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  Scene& s = scene();
  qz::RenderContext ctx;
  treeFrame(s, ctx, true);
  std::vector<uint32_t> rebuilt = s.pixels();
  treeFrame(s, ctx, false);
  std::vector<uint32_t> cached = s.pixels();
  std::vector<const qz::EdgeRecord*> edges = chains(s);
  directFrame(s, ctx, edges);
  std::vector<uint32_t> direct = s.pixels();
  if (edges.size() < size_t(kShapes) * 9 / 10 || cached != direct || rebuilt != direct) {
    std::fprintf(stderr, "the frames disagree (%zu chains)\n", edges.size());
    std::abort();
  }
}

void BM_TreeFrame(benchmark::State& state) {
  checkAgreement();
  Scene& s = scene();
  qz::RenderContext ctx;
  for (auto _ : state) {
    treeFrame(s, ctx, false);
    benchmark::DoNotOptimize(s.surface->row32(kH / 2)[kW / 2]);
  }
}
BENCHMARK(BM_TreeFrame)->Unit(benchmark::kMillisecond);

void BM_DirectEdges(benchmark::State& state) {
  checkAgreement();
  Scene& s = scene();
  qz::RenderContext ctx;
  std::vector<const qz::EdgeRecord*> edges = chains(s);
  for (auto _ : state) {
    directFrame(s, ctx, edges);
    benchmark::DoNotOptimize(s.surface->row32(kH / 2)[kW / 2]);
  }
}
BENCHMARK(BM_DirectEdges)->Unit(benchmark::kMillisecond);

void BM_TreeFrameRebuilt(benchmark::State& state) {
  checkAgreement();
  Scene& s = scene();
  qz::RenderContext ctx;
  for (auto _ : state) {
    treeFrame(s, ctx, true);
    benchmark::DoNotOptimize(s.surface->row32(kH / 2)[kW / 2]);
  }
}
BENCHMARK(BM_TreeFrameRebuilt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
