// Layers rendered into their surfaces, filtered and composited into the
// stage: the same pixels as drawing the content straight into the stage
// (or through a blend group carrying the same colour transform), filter
// chains against the colours they must give, and a single filter re-run on
// dirty rectangles only giving what the whole chain gives.

#include <gtest/gtest.h>

#include <cstring>

#include "render/driver/PlayerStage.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/FilterRecord.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/BlendModes.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "memory/platform/Telemetry.h"
#include "render/bitmap/RecordingTelemetry.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

struct Box {
  int32_t x0, y0, x1, y1;  // twips
  uint32_t argb;           // straight
};

// Files rectangles given in the node's twips through the state's matrix and
// colour transform.
struct BoxPainter : LayerPainter {
  std::vector<Box> boxes;
  int32_t group = RenderContext::kNoGroup;
  std::vector<FillStyle> fills;
  std::vector<std::vector<EdgeRecord>> edges;
  int calls = 0;
  void paintSubtree(RenderContext& ctx, const TransformState& st, int32_t clip) override {
    calls++;
    fills.assign(boxes.size(), FillStyle{});
    edges.assign(boxes.size(), {});
    for (size_t i = 0; i < boxes.size(); i++) {
      const Box& b = boxes[i];
      uint32_t c = st.colorTransform.flags ? ColorTransformRecord::applyToColor(st.colorTransform, b.argb) : b.argb;
      fills[i] = rastertest::solidFill(c);
      const SPOINT corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
      SPOINT p[4];
      for (int k = 0; k < 4; k++) FixedMatrix::transformPoint(st.matrix, corners[k], p[k]);
      for (int k = 0; k < 4; k++) {
        EdgeRecord e;
        e.fill0 = &fills[i];
        e.rule = kRuleNonZero;
        e.x0 = p[k].x, e.y0 = p[k].y, e.x1 = p[(k + 1) % 4].x, e.y1 = p[(k + 1) % 4].y;
        e.cx = (e.x0 + e.x1) / 2, e.cy = (e.y0 + e.y1) / 2;
        edges[i].push_back(e);
      }
      ctx.addEdges(rastertest::chain(edges[i]), clip, group);
    }
  }
};

struct NodeStub : LayerNode {
  uint32_t nodeFlags() const override { return 0; }
  int32_t characterKind() const override { return 97; }
};

// A stage of 120 x 90 pixels at render scale 2 with one layer whose content
// is two overlapping boxes, placed at whole or half pixels.
struct Scene {
  explicit Scene(int32_t optionFlags) {
    screen = CpuBitmapSurface::create(120, 90, kPixelPremultiplied32);
    stage.renderContext().setRenderScale(2);
    stage.renderRecord().setTarget(screen.get(), true);
    RenderOptions o;
    o.flags = optionFlags;
    record = std::make_unique<RenderRecord>(&stage, &o);
    record->context.setRenderScale(2);
    painter.boxes = {{40, 60, 700, 500, 0xFFD02020}, {300, 200, 900, 700, 0x902050F0}};
  }
  TransformState callerState(int32_t txSub, int32_t tySub, int16_t alpha = 256) const {
    TransformState st;
    TransformState::setIdentity(st, MatrixMode::Fixed16);
    st.matrix.a = st.matrix.d = 0x10000 / 10;  // twips to sub-pixels at scale 2
    st.matrix.tx = txSub;
    st.matrix.ty = tySub;
    st.colorTransform.alphaMultiplier = alpha;
    ColorTransformRecord::updateFlags(st.colorTransform);
    return st;
  }
  // One frame: bounds, update, surface render, composite over a white stage.
  void frameCached(const TransformState& caller) {
    // The content's bounds in sub-pixels, with room for a sub-pixel phase:
    // the layer's origin is the whole pixel at or left of the content.
    SRECT b{0, 92, 0, 72};
    b.xmin += caller.matrix.tx, b.xmax += caller.matrix.tx, b.ymin += caller.matrix.ty, b.ymax += caller.matrix.ty;
    record->setContentBounds(caller.matrix, b, false, 10);
    TransformState child = caller;
    record->updateLayer(node, &stage.renderRecord(), child, true);
    RenderContext& ctx = stage.renderContext();
    ctx.setTarget(screen.get(), nullptr, 2);
    rendered = record->renderSurface(ctx, child, painter, 97);
    ctx.paintBackground(0xFFFFFF, false);
    composited = record->compositeLayer(ctx, caller);
    ctx.paint();
  }
  // The same content drawn straight into a white stage.
  std::unique_ptr<CpuBitmapSurface> direct(const TransformState& caller, int32_t group = -1,
                                           const ColorTransformRecord* groupTransform = nullptr) {
    auto out = CpuBitmapSurface::create(120, 90, kPixelPremultiplied32);
    RenderContext ctx;
    ctx.setTarget(out.get(), nullptr, 2);
    ctx.paintBackground(0xFFFFFF, false);
    BoxPainter p = painter;
    if (group >= 0) p.group = ctx.newBlendGroup(kBlendLayer, groupTransform);
    p.paintSubtree(ctx, caller, RenderContext::kNoClip);
    ctx.paint();
    return out;
  }
  PlayerStage stage;
  std::unique_ptr<CpuBitmapSurface> screen;
  std::unique_ptr<RenderRecord> record;
  BoxPainter painter;
  NodeStub node;
  bool rendered = false, composited = false;
};

int worstDiff(const CpuBitmapSurface& a, const CpuBitmapSurface& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++)
      for (int k = 0; k < 32; k += 8)
        worst = std::max(worst, std::abs(int((a.row32(y)[x] >> k) & 255) - int((b.row32(y)[x] >> k) & 255)));
  return worst;
}

TEST(LayerRenderTest, CachedLayersLookLikeTheirContentDrawnStraight) {
  struct Case {
    const char* name;
    int32_t tx, ty;
    int16_t alpha;
  } cases[] = {
      {"whole_pixels", 20, 30, 256},   // a pixel copy
      {"half_pixels", 21, 31, 256},    // still whole surface pixels: the layer origin moves with the phase
      {"faded", 20, 30, 128},          // through a bitmap fill with the fade
  };
  for (const Case& c : cases) {
    Scene s(kOptCacheAsBitmap);
    const TransformState caller = s.callerState(c.tx, c.ty, c.alpha);
    s.frameCached(caller);
    EXPECT_TRUE(s.rendered) << c.name;
    EXPECT_TRUE(s.composited) << c.name;
    rastertest::writePng(*s.screen, std::string("layer_") + c.name);
    // A fade applies to the layer as a whole: the reference is a group with the same transform.
    ColorTransformRecord fade;
    fade.alphaMultiplier = c.alpha;
    ColorTransformRecord::updateFlags(fade);
    auto want = c.alpha == 256 ? s.direct(caller) : s.direct(s.callerState(c.tx, c.ty), 0, &fade);
    EXPECT_LE(worstDiff(*s.screen, *want), 2) << c.name;
    // The next frame, unchanged, composites without rendering the content again.
    const int calls = s.painter.calls;
    s.frameCached(caller);
    EXPECT_FALSE(s.rendered) << c.name;
    EXPECT_EQ(s.painter.calls, calls) << c.name;
    EXPECT_LE(worstDiff(*s.screen, *want), 2) << c.name;
  }
}

std::unique_ptr<filters::ColorMatrixFilterRecord> colorMatrix(std::array<float, 20> m) {
  auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
  r->matrix = m;
  r->prepareMatrix();
  return r;
}

// Two colour matrices in a row (red and blue swapped, then green dropped)
// give the content in those colours; the content's fade applies after them.
TEST(LayerRenderTest, FilterChainsRunInOrder) {
  Scene s(kOptCacheAsBitmap | kOptFilters);
  filters::FilterList list;
  list.append(colorMatrix({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  s.record->filters = layerFiltersOf(list);
  ASSERT_EQ(s.record->filters.size(), 2u);
  const TransformState caller = s.callerState(20, 30);
  s.frameCached(caller);
  EXPECT_TRUE(s.rendered);
  rastertest::writePng(*s.screen, "layer_filters");
  Scene ref(kOptCacheAsBitmap);
  ref.painter.boxes = {{40, 60, 700, 500, 0xFF2000D0}, {300, 200, 900, 700, 0x90F00020}};
  auto want = ref.direct(caller);
  EXPECT_LE(worstDiff(*s.screen, *want), 2);
}

// A blur re-run on a dirty rectangle only leaves the filter surface as the
// whole chain made it.
TEST(LayerRenderTest, OneFilterReRunsOnDirtyRectanglesOnly) {
  Scene s(kOptCacheAsBitmap | kOptFilters);
  filters::FilterList list;
  auto blur = std::make_unique<filters::BlurFilterRecord>();
  blur->blurX = blur->blurY = 6;
  blur->quality = 2;
  list.append(std::move(blur));
  s.record->filters = layerFiltersOf(list);
  const TransformState caller = s.callerState(40, 40);
  s.frameCached(caller);
  ASSERT_TRUE(s.rendered);
  CpuBitmapSurface* f = s.record->filterSurface();
  ASSERT_NE(f, nullptr);
  rastertest::writePng(*s.screen, "layer_blur");
  std::vector<uint8_t> whole(f->pixels(), f->pixels() + f->byteSize());
  // The composite shows the blur: soft edges spread left of the content (which starts at x = 22).
  EXPECT_NE(s.screen->row32(30)[20], 0xFFFFFFFFu);
  // Dirty a corner of the content and render it again.
  const int calls = s.painter.calls;
  RenderContext& ctx = s.stage.renderContext();
  TransformState child = caller;
  s.record->updateLayer(s.node, &s.stage.renderRecord(), child, true);
  s.record->addDirtyRect(SRECT{10, 30, 14, 40}, false);
  EXPECT_TRUE(s.record->renderSurface(ctx, child, s.painter, 97));
  EXPECT_EQ(s.painter.calls, calls + 1);
  EXPECT_EQ(0, std::memcmp(whole.data(), f->pixels(), whole.size()));
}

test::RecordingTelemetry* gFilterTelemetry = nullptr;
TelemetrySession* filterTelemetry() { return gFilterTelemetry; }

// Every run of a filter, over the whole layer or over a dirty rectangle, is
// one ".rend.surface.filter" span carrying the filter's class name; nothing
// is sent while the session does not record.
TEST(LayerRenderTest, EachFilterRunIsASpanNamedByItsClass) {
  test::RecordingTelemetry telemetry(false);
  gFilterTelemetry = &telemetry;
  setTelemetrySessionLookup(filterTelemetry);
  Scene s(kOptCacheAsBitmap | kOptFilters);
  filters::FilterList list;
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  auto blur = std::make_unique<filters::BlurFilterRecord>();
  blur->blurX = blur->blurY = 4;
  list.append(std::move(blur));
  s.record->filters = layerFiltersOf(list);
  const TransformState caller = s.callerState(40, 40);
  s.frameCached(caller);
  ASSERT_TRUE(s.rendered);
  std::vector<std::string> spans;
  for (const auto& sent : telemetry.sent) {
    if (sent.name != ".rend.surface.filter") continue;
    spans.push_back(sent.text);
    EXPECT_LT(sent.start, sent.end);
  }
  EXPECT_EQ(spans, (std::vector<std::string>{"pryle.filters.ColorMatrixFilter", "pryle.filters.BlurFilter"}));

  // One filter re-run on two dirty rectangles: two spans.
  Scene one(kOptCacheAsBitmap | kOptFilters);
  filters::FilterList single;
  auto b = std::make_unique<filters::BlurFilterRecord>();
  b->blurX = b->blurY = 4;
  single.append(std::move(b));
  one.record->filters = layerFiltersOf(single);
  one.frameCached(caller);
  telemetry.sent.clear();
  TransformState child = caller;
  one.record->updateLayer(one.node, &one.stage.renderRecord(), child, true);
  one.record->addDirtyRect(SRECT{10, 30, 14, 40}, false);
  one.record->addDirtyRect(SRECT{64, 84, 52, 70}, false);
  ASSERT_TRUE(one.record->renderSurface(one.stage.renderContext(), child, one.painter, 97));
  size_t runs = 0;
  for (const auto& sent : telemetry.sent)
    if (sent.name == ".rend.surface.filter" && sent.text == "pryle.filters.BlurFilter") ++runs;
  EXPECT_EQ(runs, 2u);

  telemetry.setActive(false);
  telemetry.sent.clear();
  Scene quiet(kOptCacheAsBitmap | kOptFilters);
  quiet.record->filters = layerFiltersOf(list);
  quiet.frameCached(caller);
  EXPECT_TRUE(telemetry.sent.empty());
  setTelemetrySessionLookup(nullptr);
  gFilterTelemetry = nullptr;
}

TEST(LayerRenderTest, InactiveLayersAreLeftToTheCaller) {
  Scene s(0);  // no caching options
  const TransformState caller = s.callerState(20, 30);
  s.frameCached(caller);
  EXPECT_FALSE(s.rendered);
  EXPECT_FALSE(s.composited);
  EXPECT_EQ(s.painter.calls, 0);
}

}  // namespace
}  // namespace qz
