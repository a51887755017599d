// Display lists of SWF movies drawn by both frame drivers: the CPU paint of
// the stage and the GPU paint of the same tree through the GPU renderer,
// compared pixel by pixel. The GPU draws one sample a pixel, so its frame
// is drawn at four times the size and box-filtered (16 samples a pixel, as
// the CPU's render scale 4 gives); edge pixels differ by the sampling.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "RendererStage.h"
#include "display/api/BitmapNode.h"
#include "display/api/NodeEffects.h"
#include "display/list/DisplayList.h"
#include "display/render/GpuTreePaint.h"
#include "display/render/Node3D.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/CharacterRecord.h"
#include "memory/platform/Telemetry.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/RecordingTelemetry.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/driver/RectOps.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/GlGpuDisplayContext.h"
#include "render/gl/GlPlatform.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/RenderTarget.h"
#include "render/gl/GlyphAtlas.h"
#include "swf/FontTags.h"
#include "render/gl/MeshCache.h"
#include "render/gl/mesh/GpuShapeSink.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/vector/GpuPathSink.h"
#include "render/vector/VectorCommandList.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/GpuStageScene.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;
using CpuScene = test::StageScene;
using StageFrame = std::vector<uint32_t>;  // premultiplied 0xAARRGGBB, top row first

constexpr int32_t kSW = CpuScene::kW, kSH = CpuScene::kH, kSamples = 4;

// The same movie drawn by the GPU painter into a layer four times the stage's size.
using GpuScene = test::GpuStageScene;

class GpuStageFrames : public gl::rtest::RendererWorld {
 protected:
  void SetUp() override {
    gc_ = std::make_unique<test::TestGC>();
    openWorld(kSW * kSamples, kSH * kSamples);
  }
  void TearDown() override {
    closeWorld();
    gc_.reset();
  }
  GC* gc() const { return gc_->gc(); }

  // The layer's pixels, box-filtered to the stage's size. The read buffer is kept from frame to frame, and the
  // filter adds whole pixels, two channels to a word: unoptimised, a fresh buffer and a read per channel byte took a
  // quarter of the run.
  StageFrame readFrame() { return readFrame(*frame); }
  StageFrame readFrame(gl::GpuLayer& layer) {
    static_assert(std::endian::native == std::endian::little, "a read pixel is R, G, B, A from the low byte up");
    const int w = kSW * kSamples, h = kSH * kSamples;
    readBuffer_.resize(size_t(w) * size_t(h));
    glBindFramebuffer(GL_FRAMEBUFFER, layer.renderTarget().framebuffer());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, readBuffer_.data());
    StageFrame out(size_t(kSW) * kSH);
    uint32_t* to = out.data();
    // Sixteen samples of at most 255 fit a 16-bit lane.
    constexpr uint32_t kLanes = 0x00FF00FF, kHalf = kSamples * kSamples / 2, kArea = kSamples * kSamples;
    for (int y = 0; y < kSH; ++y) {
      uint32_t redBlue[kSW] = {}, greenAlpha[kSW] = {};
      for (int j = 0; j < kSamples; ++j) {
        const uint32_t* p = readBuffer_.data() + size_t(y * kSamples + j) * size_t(w);
        for (int x = 0; x < kSW; ++x) {
          uint32_t rb = 0, ga = 0;
          for (int i = 0; i < kSamples; ++i, ++p) {
            rb += *p & kLanes;
            ga += *p >> 8 & kLanes;
          }
          redBlue[x] += rb;
          greenAlpha[x] += ga;
        }
      }
      for (int x = 0; x < kSW; ++x) {
        const uint32_t r = ((redBlue[x] & 0xFFFF) + kHalf) / kArea, b = ((redBlue[x] >> 16) + kHalf) / kArea;
        const uint32_t g = ((greenAlpha[x] & 0xFFFF) + kHalf) / kArea, a = ((greenAlpha[x] >> 16) + kHalf) / kArea;
        *to++ = a << 24 | r << 16 | g << 8 | b;
      }
    }
    return out;
  }
  // A layer of the stage's own size, read as drawn (where a multisampled one resolved to).
  static StageFrame readStageSized(gl::GpuLayer& layer) {
    StageFrame out(size_t(kSW) * kSH);
    std::vector<uint8_t> rgba(size_t(kSW) * kSH * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, layer.renderTarget().resultFramebuffer());
    glReadPixels(0, 0, kSW, kSH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
               rgba[i * 4 + 2];
    return out;
  }
  StageFrame gpuFrame(GpuScene& scene) {
    EXPECT_EQ(scene.frame(*renderer, *frame), GpuFrameResult::kDrawn);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return readFrame();
  }
  // Worst channel difference and the share of pixels more than 8 apart.
  static std::pair<int, double> compare(const StageFrame& a, const StageFrame& b) {
    int worst = 0, far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int d = 0;
      for (int s : {24, 16, 8, 0}) d = std::max(d, std::abs(int(a[i] >> s & 255) - int(b[i] >> s & 255)));
      worst = std::max(worst, d);
      far += d > 8;
    }
    return {worst, double(far) / double(a.size())};
  }
  static void writeSideBySide(const StageFrame& cpu, const StageFrame& gpu, const std::string& name) {
    auto s = CpuBitmapSurface::create(kSW * 2 + 2, kSH, kPixelPremultiplied32);
    s->fill(0xFFFF00FFu);
    for (int y = 0; y < kSH; ++y)
      for (int x = 0; x < kSW; ++x) {
        s->row32(y)[x] = cpu[size_t(y) * kSW + size_t(x)];
        s->row32(y)[x + kSW + 2] = gpu[size_t(y) * kSW + size_t(x)];
      }
    rastertest::writePng(*s, "gpu_stage_" + name);
  }

  // What a frame drawing one change alone drew and left out.
  struct ChangeDrawn {
    uint64_t skipped = 0;  ///< Nodes (or subtrees) left out as outside its area.
    int32_t shapes = 0;    ///< Nodes it drew.
    SRECT area = emptyRect();  ///< What it drew, target pixels.
    uint64_t wholeSkipped = 0;  ///< Those the whole frame drawn after it left out (off the target).
    int32_t wholeShapes = 0;
  };
  // Moves `moved` by (dx, dy) twips and draws the change alone: the same
  // pixels as the whole frame drawn again right after it.
  ChangeDrawn expectChangeDrawsAsWholeFrame(GpuScene& gpu, DisplayNode* moved, int32_t dx, int32_t dy) {
    FixedMatrix m = moved->matrix();
    m.tx += dx, m.ty += dy;
    moved->setMatrix(m);
    moved->invalidate(nodeflag::kPositionChanged);
    ChangeDrawn out;
    const uint64_t before = renderer->stats().nodesSkipped;
    EXPECT_EQ(gpu.frame(*renderer, *frame, false), GpuFrameResult::kDrawn);
    out.skipped = renderer->stats().nodesSkipped - before;
    out.shapes = gpu.shapes;
    out.area = gpu.area;
    StageFrame partial = readFrame();
    const uint64_t wholeBefore = renderer->stats().nodesSkipped;
    StageFrame whole = gpuFrame(gpu);
    out.wholeSkipped = renderer->stats().nodesSkipped - wholeBefore;
    out.wholeShapes = gpu.shapes;
    EXPECT_EQ(compare(partial, whole).first, 0);
    return out;
  }

  std::unique_ptr<test::TestGC> gc_;
  std::vector<uint32_t> readBuffer_;  // RGBA bytes of the layer, a pixel a word
};

// The tests give nodes their effects here, as script would.
std::map<const DisplayNode*, NodeEffects>& gpuEffectsTable() {
  static std::map<const DisplayNode*, NodeEffects> table;
  return table;
}
const NodeEffects* gpuTestEffects(const DisplayNode* node) {
  auto it = gpuEffectsTable().find(node);
  return it == gpuEffectsTable().end() ? nullptr : &it->second;
}
// Gives `node` the effects `e`, as script setting them would.
void setEffects(DisplayNode* node, NodeEffects e) {
  gpuEffectsTable()[node] = std::move(e);
  node->invalidate(nodeflag::kChanged);
}
// A blur of `radius` pixels both ways after the filters `e` holds.
void addBlur(NodeEffects& e, double radius) {
  auto blur = std::make_unique<filters::BlurFilterRecord>();
  blur->blurX = blur->blurY = radius;
  e.filters.append(std::move(blur));
}
// A node's subtree blurred by `radius` pixels, or (not `blurred`) cached; `extra` flags besides.
NodeEffects blurredOrCached(bool blurred, double radius, uint8_t extra = 0) {
  NodeEffects e;
  e.flags = extra | (blurred ? NodeEffects::kFilters : NodeEffects::kCacheAsBitmap);
  if (blurred) addBlur(e, radius);
  return e;
}

// A movie and what its frame needs once both stages hold it (a script's mask).
struct StageCase {
  const char* name;
  std::function<test::SwfBuilder()> movie;
  std::function<void(DisplayNode* root)> prepare;
  int worst;         ///< Worst channel difference allowed.
  double farShare;   ///< Share of pixels allowed more than 8 apart.
  bool effects = false;  ///< The trees read the nodes' effects from gpuEffectsTable.
};

// Failures name the row.
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

swf::Rgba rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return swf::Rgba{r, g, b, a}; }

Shape triangle(swf::Rgba colour) {
  Shape t;
  t.fills.push_back(swf::FillStyle::solid(colour));
  t.moveTo(400, 200).styles(1, {}, {}).lineBy(2000, 400).lineBy(-1400, 1600).lineBy(-600, -2000);
  return t;
}

// `mask` masks `masked`, as script setting it would.
void linkMask(DisplayNode* masked, DisplayNode* mask) {
  masked->setMaskLink(mask);
  mask->setMaskLink(masked);
  mask->setFlags(nodeflag::kIsMask);
  masked->invalidate(nodeflag::kChanged | nodeflag::kMaskChanged);
}

void maskWithDepth5(DisplayNode* root) { linkMask(root->childAtDepth(2), root->childAtDepth(5)); }

// A sprite holding a 16 x 12 checkerboard bitmap, six stage pixels a
// texel, unsmoothed, at (30, 24) pixels (`twice`: another at (80, 24)).
test::SwfBuilder checkerSprite(bool twice = false) {
  constexpr int bw = 16, bh = 12;
  std::vector<uint32_t> texels;
  for (int y = 0; y < bh; y++)
    for (int x = 0; x < bw; x++) texels.push_back((x ^ y) & 1 ? 0xFF283C8Cu : 0xFFF0C850u);
  test::SwfBuilder swf(10);
  swf.tags.defineBitsLossless(5, bw, bh, texels, false);
  Shape pic;
  pic.fills.push_back(swf::FillStyle{.type = 0x43,
                                     .matrix = Matrix{.hasScale = true, .scaleX = 120 << 16, .scaleY = 120 << 16},
                                     .bitmapId = 5});
  pic.moveTo(0, 0).styles({}, 1, {}).lineBy(bw * 120, 0).lineBy(0, bh * 120).lineBy(-bw * 120, 0).lineBy(0, -bh * 120);
  swf.tags.defineShape(1, pic, 1);
  swf::TagStream sprite;
  sprite.placeObject2({.depth = 1, .characterId = 1});
  sprite.showFrame();
  swf.tags.defineSprite(3, 1, sprite);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(600, 480)});
  if (twice) swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(1600, 480)});
  swf.tags.showFrame();
  return swf;
}

std::vector<StageCase> stageCases() {
  std::vector<StageCase> out;
  out.push_back({"shapes", [] {
                   test::SwfBuilder swf(10);
                   swf.tags.defineShape(1, Shape::rectangle(0, 0, 800, 600, rgb(200, 40, 40)), 1);
                   Shape curved;
                   curved.fills.push_back(swf::FillStyle::solid(rgb(30, 60, 200, 160)));
                   curved.moveTo(0, 0).styles(1, {}, {}).lineBy(1200, 0).curveBy(400, 600, -400, 600).lineBy(-1200, 0)
                       .lineBy(0, -1200);
                   swf.tags.defineShape(2, curved, 3);
                   swf::TagStream sprite;
                   sprite.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100)});
                   sprite.showFrame();
                   swf.tags.defineSprite(3, 1, sprite);
                   swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 300)});
                   swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(600, 500)});
                   swf.tags.placeObject2({.depth = 3, .characterId = 3,
                                          .matrix = Matrix{.hasScale = true, .scaleX = 0x8000, .scaleY = 0x18000,
                                                           .tx = 2000, .ty = 200}});
                   // The same rectangle again, tinted: one definition, two nodes.
                   swf::ColorTransform tint{.hasMult = true, .mult = {64, 256, 256, 256}};
                   swf.tags.placeObject2({.depth = 4, .characterId = 1, .matrix = Matrix::translate(2200, 1600),
                                          .colorTransform = tint});
                   swf.tags.showFrame();
                   return swf;
                 },
                 nullptr, 32, 0.02});
  // The same shapes with the sprite turned about y and pushed back: a node
  // in 3D goes through its projection on the GPU as on the CPU (its picture
  // is composed whole pixels over the frame, so edges differ a little more).
  out.push_back({"threeD", out.back().movie,
                 [](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   Transform3DState* t = make3D(sprite);
                   Matrix3D::prependAxisRotation(t->local, 1, 40 * 3.14159265358979 / 180);
                   t->local.m[14] += 400;
                 },
                 40, 0.02});
  // A sprite of two shapes over a stripe, for the nodes in 3D that draw
  // through more than one picture: the sprite in 3D with a 3D child, a 3D
  // child in a cached sprite, and a 3D sprite in a blend group of its own;
  // and one that masks.
  // (`outsideMask`: a triangle at the root's depth 5, outside the sprite, to mask nodes of it; `wrapped`: the sprite
  // at depth 1 of another, with the rectangle again at depth 2 to its right, in its place; `clipLayer`: the
  // sprite's rectangle clips its curved shape.)
  auto spriteOverStripe = [](uint8_t blendMode, bool outsideMask = false, bool wrapped = false,
                             bool clipLayer = false) {
    return [=] {
      test::SwfBuilder swf(10);
      swf.tags.defineShape(1, Shape::rectangle(0, 0, 800, 600, rgb(200, 40, 40)), 1);
      Shape curved;
      curved.fills.push_back(swf::FillStyle::solid(rgb(30, 60, 200, 160)));
      curved.moveTo(0, 0).styles(1, {}, {}).lineBy(1000, 0).curveBy(300, 500, -300, 500).lineBy(-1000, 0)
          .lineBy(0, -1000);
      swf.tags.defineShape(2, curved, 3);
      swf.tags.defineShape(4, Shape::rectangle(0, 0, 3200, 1000, rgb(60, 170, 90)), 1);
      swf::TagStream sprite;
      sprite.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 100),
                           .clipDepth = uint16_t(clipLayer ? 2 : 0)});
      sprite.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(700, 400)});
      sprite.showFrame();
      swf.tags.defineSprite(3, 1, sprite);
      if (wrapped) {
        swf::TagStream outer;
        outer.placeObject2({.depth = 1, .characterId = 3});
        outer.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(1500, 0)});
        outer.showFrame();
        swf.tags.defineSprite(7, 1, outer);
      }
      swf.tags.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(0, 1100)});
      swf.tags.placeObject2({.version = 3, .depth = 3, .characterId = uint16_t(wrapped ? 7 : 3),
                             .matrix = Matrix::translate(wrapped ? 300 : 700, 300), .blendMode = blendMode});
      if (outsideMask) {
        swf.tags.defineShape(6, triangle(rgb(0, 0, 0)), 1);
        swf.tags.placeObject2({.depth = 5, .characterId = 6, .matrix = Matrix::translate(300, 100)});
      }
      swf.tags.showFrame();
      return swf;
    };
  };
  auto turn = [](DisplayNode* n, int axis, double degrees, float back) {
    ASSERT_NE(n, nullptr);
    Transform3DState* t = make3D(n);
    Matrix3D::prependAxisRotation(t->local, axis, degrees * 3.14159265358979 / 180);
    t->local.m[14] += back;
  };
  // The nested rows' turns: `sprite` 30 degrees about y and 300 back, its child at `depth` 40 degrees about x.
  auto turnNested = [=](DisplayNode* sprite, int32_t depth = 2) {
    turn(sprite, 1, 30, 300);
    turn(sprite->childAtDepth(depth), 0, 40, 0);
  };
  out.push_back({"nestedThreeD", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   turnNested(sprite);
                 },
                 64, 0.02});
  // The same drawn node by node with a drawing of the sprite's own under its
  // children (in the sprite's plane), and with its 3D child masked by its
  // flat one (the mask's outline as projected).
  out.push_back({"nestedThreeDDrawn", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   VectorCommandList& g = sprite->graphics();
                   VectorListOwner* owner = sprite->graphicsOwner();
                   g.beginFill(owner, 0xE0B020, false, 100);
                   g.moveTo(owner, -200, -100);
                   g.lineTo(owner, 1500, -100);
                   g.curveTo(owner, 1900, 500, 1500, 1100);
                   g.lineTo(owner, -200, 1100);
                   g.lineTo(owner, -200, -100);
                   g.endFill(owner);
                   sprite->invalidate(nodeflag::kChanged);
                   turnNested(sprite);
                 },
                 // (The CPU projects the drawing's curve by its control points, half a pixel off the exact
                 // perspective the GPU's texels follow, along its right edge.)
                 100, 0.02});
  out.push_back({"nestedThreeDBlurredChild", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   turnNested(sprite);
                   setEffects(sprite->childAtDepth(1), blurredOrCached(true, 6));
                 },
                 64, 0.02, true});
  // A sprite holding a 3D child over an opaque background of its own: drawn node by node, the background a quad
  // of its box in its plane below its children.
  out.push_back({"nestedThreeDFilled", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   NodeEffects e;
                   e.flags = NodeEffects::kOpaqueBackground;
                   e.red = 240, e.green = 200, e.blue = 40;
                   setEffects(sprite, std::move(e));
                   turnNested(sprite);
                 },
                 64, 0.02, true});
  // A sprite holding a 3D child scrolled by its own rectangle: its content moved back and cut by the box in its
  // plane, the child in its own plane inside that cut; again over a background filling the box.
  for (bool filled : {false, true}) {
    out.push_back({filled ? "nestedThreeDScrolledFilled" : "nestedThreeDScrolled", spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     ASSERT_NE(sprite, nullptr);
                     NodeEffects e;
                     e.flags = NodeEffects::kScrollRect | (filled ? NodeEffects::kOpaqueBackground : 0);
                     e.scrollX = 200, e.scrollY = 160, e.scrollWidth = 1300, e.scrollHeight = 800;
                     e.red = 240, e.green = 200, e.blue = 40;
                     setEffects(sprite, std::move(e));
                     turnNested(sprite);
                   },
                   64, 0.02, true});
  }
  // The scrolled sprite turned inside another turned about y, beside the rectangle there: its box cuts its content
  // in its plane, within the other's.
  for (bool filled : {false, true}) {
    out.push_back({filled ? "nestedThreeDScrolledInsideFilled" : "nestedThreeDScrolledInside",
                   spriteOverStripe(1, false, true),
                   [=](DisplayNode* root) {
                     DisplayNode* outer = root->childAtDepth(3);
                     ASSERT_NE(outer, nullptr);
                     DisplayNode* sprite = outer->childAtDepth(1);
                     ASSERT_NE(sprite, nullptr);
                     NodeEffects e;
                     e.flags = NodeEffects::kScrollRect | (filled ? NodeEffects::kOpaqueBackground : 0);
                     e.scrollX = 200, e.scrollY = 160, e.scrollWidth = 1300, e.scrollHeight = 800;
                     e.red = 240, e.green = 200, e.blue = 40;
                     setEffects(sprite, std::move(e));
                     turn(outer, 1, 30, 300);
                     turn(sprite, 1, -20, 0);
                     turn(sprite->childAtDepth(2), 0, 40, 0);
                   },
                   64, 0.02, true});
  }
  out.push_back({"nestedThreeDMasked", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   turnNested(sprite);
                   DisplayNode* masked = sprite->childAtDepth(2);
                   DisplayNode* mask = sprite->childAtDepth(1);
                   linkMask(masked, mask);
                 },
                 64, 0.02});
  // Nodes of a 3D sprite masked by the triangle outside it. Drawn as one picture, the sprite's flat subtree holds the
  // mask where it lies beside the sprite's own flat place, and the turn takes both; drawn node by node (a 3D child),
  // the mask clips the masked part on the stage, as its parts show there.
  auto maskFromOutside = [](DisplayNode* masked, DisplayNode* mask) {
    ASSERT_NE(masked, nullptr);
    ASSERT_NE(mask, nullptr);
    linkMask(masked, mask);
  };
  out.push_back({"threeDMaskedFromOutside", spriteOverStripe(1, true),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   maskFromOutside(sprite->childAtDepth(2), root->childAtDepth(5));
                   turn(sprite, 1, 40, 300);
                 },
                 66, 0.02});
  for (int32_t depth : {1, 2}) {
    out.push_back({depth == 1 ? "nestedThreeDFlatMaskedFromOutside" : "nestedThreeDChildMaskedFromOutside",
                   spriteOverStripe(1, true),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     ASSERT_NE(sprite, nullptr);
                     turnNested(sprite);
                     maskFromOutside(sprite->childAtDepth(depth), root->childAtDepth(5));
                   },
                   64, 0.02});
  }
  // The sprite in 3D inside another cached one, its curved shape masked from outside both: the sprite's picture,
  // turned into the other's, holds the mask beside its own flat place, as one alone does.
  out.push_back({"nestedCachedChildMaskedFromOutside", spriteOverStripe(1, true, true),
                 [=](DisplayNode* root) {
                   DisplayNode* outer = root->childAtDepth(3);
                   ASSERT_NE(outer, nullptr);
                   NodeEffects cached;
                   cached.flags = NodeEffects::kCacheAsBitmap;
                   setEffects(outer, cached);
                   turn(outer, 1, 30, 300);
                   DisplayNode* sprite = outer->childAtDepth(1);
                   ASSERT_NE(sprite, nullptr);
                   turn(sprite, 0, 30, 0);
                   maskFromOutside(sprite->childAtDepth(2), root->childAtDepth(5));
                 },
                 96, 0.02, true});
  // The sprite flat in another, beside a 3D rectangle there, the other turned about y: drawn node by node, the flat
  // sprite's rectangle, masked from outside, is cut on the stage, the curved shape beside it in their plane.
  out.push_back({"nestedThreeDDeepMaskedFromOutside", spriteOverStripe(1, true, true),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   turnNested(sprite);
                   ASSERT_NE(sprite->childAtDepth(1), nullptr);
                   maskFromOutside(sprite->childAtDepth(1)->childAtDepth(1), root->childAtDepth(5));
                 },
                 64, 0.02});
  // The sprite flat in another turned about y, with effects of its own and its curved shape turned about x: drawn
  // node by node, the flat sprite is one part with its effects in its plane, its 3D shape turned into its surface.
  struct PartEffects {
    const char* name;
    uint8_t flags;
  };
  for (const PartEffects& row : {PartEffects{"nestedThreeDBlurredPartHolding3D", NodeEffects::kFilters},
                                 PartEffects{"nestedThreeDCachedPartHolding3D", NodeEffects::kCacheAsBitmap},
                                 PartEffects{"nestedThreeDScrolledPartHolding3D", NodeEffects::kScrollRect},
                                 PartEffects{"nestedThreeDFilledPartHolding3D", NodeEffects::kOpaqueBackground}}) {
    out.push_back({row.name, spriteOverStripe(1, false, true),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     ASSERT_NE(sprite, nullptr);
                     DisplayNode* part = sprite->childAtDepth(1);
                     ASSERT_NE(part, nullptr);
                     NodeEffects e;
                     e.flags = row.flags;
                     e.scrollX = 200, e.scrollY = 100, e.scrollWidth = 1200, e.scrollHeight = 800;
                     e.red = 240, e.green = 200, e.blue = 40;
                     if (row.flags & NodeEffects::kFilters) addBlur(e, 6);
                     setEffects(part, std::move(e));
                     turn(sprite, 1, 30, 300);
                     turn(part->childAtDepth(2), 0, 40, 0);
                   },
                   64, 0.02, true});
  }
  // (Their pictures' vertical edges, the CPU's projected texels painted into
  // a picture four times the size, differ more than a shape's edges.)
  out.push_back({"threeDInCachedSprite", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   NodeEffects cached;
                   cached.flags = NodeEffects::kCacheAsBitmap;
                   setEffects(sprite, cached);
                   turn(sprite->childAtDepth(2), 1, 40, 200);
                 },
                 64, 0.02, true});
  // A 3D sprite that is itself cached or filtered: its subtree cached and
  // filtered flat, then turned (30 degrees about x, then about y).
  for (int axis : {0, 1}) {
    for (int effect : {0, 1, 2}) {
      static const char* const kNames[2][3] = {{"threeDCachedX", "threeDBlurredX", "threeDShadowedX"},
                                               {"threeDCachedY", "threeDBlurredY", "threeDShadowedY"}};
      out.push_back({kNames[axis][effect], spriteOverStripe(1),
                     [=](DisplayNode* root) {
                       DisplayNode* sprite = root->childAtDepth(3);
                       NodeEffects e;
                       if (effect < 2) {
                         e = blurredOrCached(effect == 1, 8);
                       } else {
                         e.filters.append(std::make_unique<filters::DropShadowFilterRecord>());
                         e.flags = NodeEffects::kFilters;
                       }
                       setEffects(sprite, std::move(e));
                       turn(sprite, axis, 30, 300);
                     },
                     // (A sprite's flat surface is the target's size on the GPU and the stage's on the CPU:
                     // turned, the CPU's edges come out softer, and its filters run over fewer pixels, so a
                     // blur's ramps and a shadow's dark edges differ by a few levels over a wider band.)
                     effect == 0 ? 96 : effect == 1 ? 64 : 88, effect == 0 ? 0.02 : 0.035, true});
    }
  }
  // The same with a scroll rectangle of its own, which moves the content and
  // cuts it off in the sprite's plane before the turn.
  for (int effect : {0, 1}) {
    out.push_back({effect == 0 ? "threeDCachedScrolledX" : "threeDBlurredScrolledX", spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     NodeEffects e = blurredOrCached(effect == 1, 8, NodeEffects::kScrollRect);
                     e.scrollX = 200, e.scrollY = 100, e.scrollWidth = 1200, e.scrollHeight = 700;
                     setEffects(sprite, std::move(e));
                     turn(sprite, 0, 30, 300);
                   },
                   64, 0.02, true});
  }
  // A blurred or cached 3D sprite with a 3D child, flattened into its picture.
  for (bool blurred : {true, false}) {
    out.push_back({blurred ? "nestedBlurred" : "nestedCached", spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     setEffects(sprite, blurredOrCached(blurred, 8));
                     turnNested(sprite);
                   },
                   // (Cached, the CPU's softer edges show as in the cached rows above.)
                   blurred ? 64 : 96, 0.02, true});
  }
  // The same scrolled by its own rectangle: the 3D child moves back with the flat one, cut by the box.
  for (bool blurred : {true, false}) {
    out.push_back({blurred ? "nestedBlurredScrolled" : "nestedCachedScrolled", spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     NodeEffects e = blurredOrCached(blurred, 8, NodeEffects::kScrollRect);
                     e.scrollX = 200, e.scrollY = 100, e.scrollWidth = 1300, e.scrollHeight = 800;
                     setEffects(sprite, std::move(e));
                     turnNested(sprite);
                   },
                   blurred ? 64 : 96, 0.02, true});
  }
  // A cached 3D sprite whose 3D rectangle comes before its blurred curved shape: the shape after the rectangle
  // turned into the sprite's surface is still blurred there.
  out.push_back({"nestedCachedThenBlurred", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   NodeEffects cached;
                   cached.flags = NodeEffects::kCacheAsBitmap;
                   gpuEffectsTable()[sprite] = std::move(cached);
                   setEffects(sprite->childAtDepth(2), blurredOrCached(true, 8));
                   turnNested(sprite, 1);
                 },
                 96, 0.02, true});
  // A cached or blurred 3D sprite whose curved shape, turned about x and moved over its rectangle, masks the
  // rectangle: the mask's outline, as its projection shows it in the sprite's surface, cuts the rectangle there.
  for (bool blurred : {false, true}) {
    out.push_back({blurred ? "nestedBlurredThreeDMask" : "nestedCachedThreeDMask", spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     setEffects(sprite, blurredOrCached(blurred, 4));
                     turn(sprite, 1, 30, 300);
                     DisplayNode* mask = sprite->childAtDepth(2);
                     turn(mask, 0, 40, 0);
                     transform3DOf(mask)->local.m[12] -= 400;
                     DisplayNode* masked = sprite->childAtDepth(1);
                     linkMask(masked, mask);
                   },
                   blurred ? 64 : 96, 0.02, true});
  }
  // A cached 3D sprite whose rectangle, turned about x, is a clip layer of its curved shape: the clip's outline, as
  // its projection shows it in the sprite's surface, cuts the shape there.
  out.push_back({"nestedCachedThreeDClipLayer", spriteOverStripe(1, false, false, true),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   NodeEffects e;
                   e.flags = NodeEffects::kCacheAsBitmap;
                   setEffects(sprite, std::move(e));
                   turn(sprite, 1, 30, 300);
                   DisplayNode* clip = sprite->childAtDepth(1);
                   turn(clip, 0, 30, 0);
                   transform3DOf(clip)->local.m[12] += 500;
                   transform3DOf(clip)->local.m[13] += 300;
                 },
                 96, 0.02, true});
  // A cached 3D sprite holding the sprite, blurred or in 3D, whose curved shape is masked by the rectangle beside
  // it, turned: in the blurred sprite's surface the mask's outline is projected where that surface lies; inside the
  // 3D one's picture the mask lies flat beside its flat place, as the CPU's picture of it holds it.
  for (bool turned : {false, true}) {
    out.push_back({turned ? "nestedCachedThreeDMaskOfThreeD" : "nestedCachedThreeDMaskOfBlurred",
                   spriteOverStripe(1, false, true),
                   [=](DisplayNode* root) {
                     DisplayNode* outer = root->childAtDepth(3);
                     ASSERT_NE(outer, nullptr);
                     NodeEffects cached;
                     cached.flags = NodeEffects::kCacheAsBitmap;
                     setEffects(outer, cached);
                     turn(outer, 1, 30, 300);
                     DisplayNode* sprite = outer->childAtDepth(1);
                     ASSERT_NE(sprite, nullptr);
                     if (turned) {
                       turn(sprite, 0, 30, 0);
                     } else {
                       setEffects(sprite, blurredOrCached(true, 4));
                     }
                     DisplayNode* mask = outer->childAtDepth(2);
                     turn(mask, 1, 30, 0);
                     transform3DOf(mask)->local.m[12] -= 900;
                     transform3DOf(mask)->local.m[13] += 400;
                     DisplayNode* masked = sprite->childAtDepth(2);
                     linkMask(masked, mask);
                   },
                   // (In 3D, its picture turned into the other's, the CPU's edges come out softer twice over.)
                   turned ? 128 : 96, 0.02, true});
  }
  // A 3D sprite with a scroll rectangle of its own, plain and cached: its
  // content scrolled, cut (and cached) in its plane, then turned.
  for (bool cached : {false, true}) {
    out.push_back({cached ? "threeDScrolledCached" : "threeDScrolled", spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     NodeEffects e;
                     e.flags = NodeEffects::kScrollRect | (cached ? NodeEffects::kCacheAsBitmap : 0);
                     e.scrollX = 200, e.scrollY = 160, e.scrollWidth = 1300, e.scrollHeight = 700;
                     setEffects(sprite, std::move(e));
                     turn(sprite, 1, 30, 300);
                   },
                   64, 0.02, true});
  }
  // A 3D sprite over an opaque background of its own: the background fills its box in its plane.
  out.push_back({"threeDFilled", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   NodeEffects e;
                   e.flags = NodeEffects::kOpaqueBackground;
                   e.red = 240, e.green = 200, e.blue = 40;
                   setEffects(sprite, std::move(e));
                   turn(sprite, 1, 30, 300);
                 },
                 // (The CPU's softer edges over the background, as in the cached rows above.)
                 96, 0.03, true});
  // A checkerboard of six-pixel squares on a sprite turned 60 degrees
  // about y: its flat surface, drawn as large as the projection shows it on
  // the target, gives the frame the squares the CPU's picture gives. (The
  // CPU's surface, as large as the projection shows it on the stage, takes
  // the squares' edges a pixel apart here and there: most far pixels are
  // those. A GPU surface a quarter of the size, the stage's, blurs every
  // edge: worst 179, 11.4 %.)
  out.push_back({"threeDChecker", [] { return checkerSprite(); },
                 [=](DisplayNode* root) { turn(root->childAtDepth(1), 1, -60, 200); }, 128, 0.1});
  // A 3D sprite whose curved shape is masked by its rectangle: the mask
  // clips in the sprite's plane, before the turn.
  out.push_back({"threeDMaskInside", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   DisplayNode* masked = sprite->childAtDepth(2);
                   DisplayNode* mask = sprite->childAtDepth(1);
                   linkMask(masked, mask);
                   turn(sprite, 1, 40, 300);
                 },
                 64, 0.02});
  // The same with a scroll rectangle of its own: the mask moves back with the content it masks.
  out.push_back({"threeDScrolledMaskInside", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   NodeEffects e;
                   e.flags = NodeEffects::kScrollRect;
                   e.scrollX = 300, e.scrollY = 200, e.scrollWidth = 1300, e.scrollHeight = 700;
                   gpuEffectsTable()[sprite] = std::move(e);
                   DisplayNode* masked = sprite->childAtDepth(2);
                   DisplayNode* mask = sprite->childAtDepth(1);
                   linkMask(masked, mask);
                   turn(sprite, 1, 40, 300);
                 },
                 64, 0.02, true});
  // A 3D sprite whose curved child caches itself: caching shows nothing,
  // the child draws in the sprite's plane as any other.
  out.push_back({"threeDCachedChild", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   NodeEffects cached;
                   cached.flags = NodeEffects::kCacheAsBitmap;
                   setEffects(sprite->childAtDepth(2), cached);
                   turn(sprite, 1, 40, 300);
                 },
                 66, 0.02, true});
  // A 3D sprite whose curved child filters itself, scrolls by its own
  // rectangle or draws an opaque background: each applies in the sprite's
  // plane, before the turn.
  struct ChildEffects {
    const char* name;
    uint8_t flags;
    int worst;
  };
  for (const ChildEffects& row : {ChildEffects{"threeDBlurredChild", NodeEffects::kFilters, 64},
                                  ChildEffects{"threeDScrolledChild", NodeEffects::kScrollRect, 64},
                                  // (The CPU's softer edges, its surface the stage's size, meet the background's
                                  // top edge at a slant.)
                                  ChildEffects{"threeDBackgroundChild", NodeEffects::kOpaqueBackground, 80},
                                  ChildEffects{"threeDScrolledBackgroundChild",
                                               NodeEffects::kScrollRect | NodeEffects::kOpaqueBackground, 64},
                                  ChildEffects{"threeDBlurredScrolledChild",
                                               NodeEffects::kFilters | NodeEffects::kScrollRect |
                                                   NodeEffects::kOpaqueBackground,
                                               64}}) {
    out.push_back({row.name, spriteOverStripe(1),
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     ASSERT_NE(sprite, nullptr);
                     DisplayNode* child = sprite->childAtDepth(2);
                     NodeEffects e;
                     e.flags = row.flags;
                     e.scrollX = 200, e.scrollY = 100, e.scrollWidth = 900, e.scrollHeight = 700;
                     e.red = 240, e.green = 200, e.blue = 40;
                     if (row.flags & NodeEffects::kFilters) addBlur(e, 6);
                     setEffects(child, std::move(e));
                     turn(sprite, 1, 40, 300);
                   },
                   row.worst, 0.02, true});
  }
  out.push_back({"threeDMultiplied", spriteOverStripe(3),
                 [=](DisplayNode* root) { turn(root->childAtDepth(3), 1, 40, 300); }, 66, 0.02});
  // The 3D sprite's rectangle as the stripe's mask: the stripe shows through the rectangle's outline as projected,
  // the sprite's curved shape drawn flat and turned.
  out.push_back({"threeDHoldingAMaskOfOutside", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* sprite = root->childAtDepth(3);
                   ASSERT_NE(sprite, nullptr);
                   turn(sprite, 1, 40, 300);
                   DisplayNode* masked = root->childAtDepth(1);
                   DisplayNode* mask = sprite->childAtDepth(1);
                   transform3DOf(sprite)->local.m[13] += 600;
                   linkMask(masked, mask);
                 },
                 64, 0.02});
  // The 3D sprite as the stripe's mask: the stripe shows through its outline as projected.
  out.push_back({"threeDMask", spriteOverStripe(1),
                 [=](DisplayNode* root) {
                   DisplayNode* masked = root->childAtDepth(1);
                   DisplayNode* mask = root->childAtDepth(3);
                   turn(mask, 1, 40, 300);
                   linkMask(masked, mask);
                 },
                 40, 0.02});
  // Masks whose projected outline has level edges (turned about x, only
  // pushed back, turned about x and y): the GPU's mark needs them, as
  // closed outlines, though the CPU's rasteriser does not.
  auto maskTurned = [=](std::vector<std::pair<int, double>> turns, float back) {
    return [=](DisplayNode* root) {
      DisplayNode* masked = root->childAtDepth(1);
      DisplayNode* mask = root->childAtDepth(3);
      ASSERT_NE(mask, nullptr);
      Transform3DState* t = make3D(mask);
      for (auto [axis, degrees] : turns) Matrix3D::prependAxisRotation(t->local, axis, degrees * 3.14159265358979 / 180);
      t->local.m[14] += back;
      linkMask(masked, mask);
    };
  };
  out.push_back({"threeDMaskAboutX", spriteOverStripe(1), maskTurned({{0, 30}}, 0), 40, 0.02});
  out.push_back({"threeDMaskPushedBack", spriteOverStripe(1), maskTurned({}, 400), 40, 0.02});
  out.push_back({"threeDMaskAboutXAndY", spriteOverStripe(1), maskTurned({{0, 30}, {1, 25}}, 200), 40, 0.02});
  out.push_back({"morph", [] {
                   test::SwfBuilder swf(10);
                   swf::MorphShape morph;
                   swf::MorphFillStyle fill;
                   fill.startColor = {200, 0, 0};
                   fill.endColor = {0, 0, 200};
                   morph.fills.push_back(fill);
                   morph.start.moveTo(200, 200).styles({}, 1, {}).lineBy(800, 0).lineBy(0, 400).lineBy(-800, 0)
                       .lineBy(0, -400);
                   morph.end.moveTo(1000, 600).lineBy(1600, 0).lineBy(0, 1200).lineBy(-1600, 0).lineBy(0, -1200);
                   swf.tags.defineMorphShape(1, morph, 1);
                   swf.tags.placeObject2({.depth = 1, .characterId = 1, .ratio = 32768});
                   swf.tags.placeObject2({.depth = 2, .characterId = 1, .matrix = Matrix::translate(400, 0),
                                          .ratio = 0});
                   swf.tags.showFrame();
                   return swf;
                 },
                 nullptr, 32, 0.02});
  auto clipped = [](bool clipLayer, bool emptyClip) {
    return [=] {
      test::SwfBuilder swf(10);
      swf.tags.defineShape(1, triangle(rgb(0, 0, 0)), 1);
      swf.tags.defineShape(2, Shape::rectangle(100, 100, 2400, 2000, rgb(220, 30, 30)), 1);
      swf.tags.defineShape(3, Shape::rectangle(1000, 1200, 400, 400, rgb(30, 30, 220)), 1);
      swf.tags.defineShape(4, Shape::rectangle(2600, 400, 400, 400, rgb(30, 30, 220)), 1);
      swf.tags.defineShape(5, Shape{}, 1);
      if (clipLayer) {
        swf.tags.placeObject2({.depth = 1, .characterId = uint16_t(emptyClip ? 5 : 1), .clipDepth = uint16_t(3)});
        swf.tags.placeObject2({.depth = 2, .characterId = 2});
      } else {
        swf.tags.placeObject2({.depth = 2, .characterId = 2});
        swf.tags.placeObject2({.depth = 5, .characterId = 1});
      }
      swf.tags.placeObject2({.depth = 3, .characterId = 3});
      swf.tags.placeObject2({.depth = 4, .characterId = 4});
      swf.tags.showFrame();
      return swf;
    };
  };
  out.push_back({"clipLayer", clipped(true, false), nullptr, 32, 0.02});
  out.push_back({"emptyClipLayer", clipped(true, true), nullptr, 32, 0.02});
  out.push_back({"scriptMask", clipped(false, false), maskWithDepth5, 32, 0.02});
  // A mask covers where its lines are drawn as well as its fills: one only
  // a thick open line (bends and a curve), one a triangle with a thick
  // outline. The GPU's round joins and caps are polygons, so the lines'
  // edge pixels differ more than a fill's.
  auto strokedMask = [](bool withFill) {
    return [=] {
      test::SwfBuilder swf(10);
      Shape mask;
      mask.lines.push_back(swf::LineStyle{.width = 240, .color = rgb(0, 0, 0)});
      if (withFill) {
        mask.fills.push_back(swf::FillStyle::solid(rgb(0, 0, 0)));
        mask.moveTo(800, 500).styles(1, {}, 1).lineBy(1600, 300).lineBy(-1000, 1300).lineBy(-600, -1600);
      } else {
        mask.moveTo(400, 300).styles({}, {}, 1).lineBy(2000, 500).lineBy(-1400, 1200).curveBy(-500, 0, -300, -500);
      }
      swf.tags.defineShape(1, mask, 1);
      swf.tags.defineShape(2, Shape::rectangle(100, 100, 2800, 2100, rgb(220, 30, 30)), 1);
      swf.tags.placeObject2({.depth = 2, .characterId = 2});
      swf.tags.placeObject2({.depth = 5, .characterId = 1});
      swf.tags.showFrame();
      return swf;
    };
  };
  out.push_back({"strokeMask", strokedMask(false), maskWithDepth5, 80, 0.03});
  out.push_back({"filledStrokeMask", strokedMask(true), maskWithDepth5, 80, 0.03});
  // The same in 3D, turned about x: the lines' outlines through the projection close as the fills' do.
  out.push_back({"threeDStrokeMask", strokedMask(true),
                 [](DisplayNode* root) {
                   Transform3DState* t = make3D(root->childAtDepth(5));
                   Matrix3D::prependAxisRotation(t->local, 0, 30 * 3.14159265358979 / 180);
                   maskWithDepth5(root);
                 },
                 80, 0.03});
  // Every mode a node may have, its rectangle over another and the background.
  for (uint8_t mode = 3; mode <= 14; ++mode) {
    static const char* const names[] = {"",           "",      "",         "multiply", "screen", "lighten",
                                        "darken",     "difference", "add", "subtract", "invert", "alpha",
                                        "erase",      "overlay", "hardlight"};
    out.push_back({names[mode], [mode] {
                     test::SwfBuilder swf(10);
                     swf.tags.defineShape(1, Shape::rectangle(200, 200, 1600, 1200, rgb(200, 100, 40)), 1);
                     swf.tags.defineShape(2, Shape::rectangle(1000, 600, 1600, 1200, rgb(100, 200, 250)), 1);
                     swf.tags.placeObject2({.depth = 1, .characterId = 1});
                     swf.tags.placeObject2({.version = 3, .depth = 2, .characterId = 2, .blendMode = mode});
                     swf.tags.showFrame();
                     return swf;
                   },
                   nullptr, 32, 0.02});
  }
  // A row for each blend mode and its name, the movie made for that mode,
  // with the default tolerances.
  auto perMode = [&out](std::initializer_list<std::pair<uint8_t, const char*>> modes,
                        std::function<test::SwfBuilder(uint8_t)> movie) {
    for (const auto& row : modes)
      out.push_back({row.second, [mode = row.first, movie] { return movie(mode); }, nullptr, 32, 0.02});
  };
  // A sprite of two overlapping opaque rectangles at half alpha: as a layer
  // the upper one hides the lower; without it the lower shows through.
  perMode({{uint8_t(2), "tintedLayer"}, {uint8_t(1), "tintedSprite"}}, [](uint8_t mode) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(200, 200, 1600, 1200, rgb(200, 100, 40)), 1);
    swf.tags.defineShape(2, Shape::rectangle(1000, 600, 1600, 1200, rgb(100, 200, 250)), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.depth = 2, .characterId = 2});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf::ColorTransform half{.hasMult = true, .mult = {256, 256, 256, 128}};
    swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 3, .colorTransform = half, .blendMode = mode});
    swf.tags.showFrame();
    return swf;
  });
  // Bitmap fills: an unsmoothed clipped bitmap four pixels a texel, and a
  // repeated smoothed one, whose tiles blend across their seams (the last
  // texel into the first) as the CPU's do.
  for (bool smooth : {false, true}) {
    out.push_back({smooth ? "bitmapFillSmoothed" : "bitmapFill", [smooth] {
                     constexpr int bw = 8, bh = 6;
                     std::vector<uint32_t> texels;
                     for (int y = 0; y < bh; y++)
                       for (int x = 0; x < bw; x++)
                         texels.push_back(0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 0x40u);
                     test::SwfBuilder swf(10);
                     swf.tags.defineBitsLossless(5, bw, bh, texels, false);
                     Shape pic;
                     swf::FillStyle fill{.type = uint8_t(smooth ? 0x40 : 0x43),
                                         .matrix = Matrix{.hasScale = true, .scaleX = 80 << 16, .scaleY = 80 << 16},
                                         .bitmapId = 5};
                     pic.fills.push_back(fill);
                     const int32_t w = smooth ? bw * 80 * 2 : bw * 80, h = smooth ? bh * 80 * 2 : bh * 80;
                     pic.moveTo(0, 0).styles({}, 1, {}).lineBy(w, 0).lineBy(0, h).lineBy(-w, 0).lineBy(0, -h);
                     swf.tags.defineShape(1, pic, 1);
                     swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(400, 200)});
                     swf.tags.showFrame();
                     return swf;
                   },
                   nullptr, 32, 0.02});
  }
  // Children that erase or keep by their alpha the picture of the layer they lie in.
  perMode({{uint8_t(12), "eraseInLayer"}, {uint8_t(11), "alphaInLayer"}}, [](uint8_t mode) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(400, 400, 1600, 1200, rgb(200, 40, 40)), 1);
    swf.tags.defineShape(2, Shape::rectangle(1000, 800, 1600, 1200, rgb(20, 60, 200, 153)), 3);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.version = 3, .depth = 2, .characterId = 2, .blendMode = mode});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 3, .blendMode = 2});
    swf.tags.showFrame();
    return swf;
  });
  // Erase and alpha with no layer above them up to the stage (one at the
  // root, one in a plain sprite) draw nothing: the stage keeps its picture.
  perMode({{uint8_t(12), "eraseAtTheRoot"}, {uint8_t(11), "alphaAtTheRoot"}}, [](uint8_t mode) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(200, 200, 2600, 1800, rgb(200, 40, 40)), 1);
    swf.tags.defineShape(2, Shape::rectangle(600, 400, 1200, 1000, rgb(20, 60, 200, 153)), 3);
    swf.tags.defineShape(4, Shape::rectangle(1600, 1000, 1400, 1000, rgb(20, 60, 200)), 1);
    swf::TagStream body;
    body.placeObject2({.version = 3, .depth = 1, .characterId = 4, .blendMode = mode});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf.tags.placeObject2({.depth = 1, .characterId = 1});
    swf.tags.placeObject2({.version = 3, .depth = 2, .characterId = 2, .blendMode = mode});
    swf.tags.placeObject2({.depth = 3, .characterId = 3});
    swf.tags.showFrame();
    return swf;
  });
  // The same at the top of a cached sprite's picture, the sprite over a
  // rectangle in a layer: the picture keeps what lies under them.
  for (uint8_t mode : {uint8_t(12), uint8_t(11)}) {
    out.push_back({mode == 12 ? "eraseInACachedSprite" : "alphaInACachedSprite",
                   [mode] {
                     test::SwfBuilder swf(10);
                     swf.tags.defineShape(1, Shape::rectangle(400, 400, 1600, 1200, rgb(200, 40, 40)), 1);
                     swf.tags.defineShape(2, Shape::rectangle(1000, 800, 1600, 1200, rgb(20, 60, 200, 153)), 3);
                     swf.tags.defineShape(4, Shape::rectangle(200, 1000, 3000, 600, rgb(40, 160, 60)), 1);
                     swf::TagStream body;
                     body.placeObject2({.depth = 1, .characterId = 1});
                     body.placeObject2({.version = 3, .depth = 2, .characterId = 2, .blendMode = mode});
                     body.showFrame();
                     swf.tags.defineSprite(3, 1, body);
                     swf::TagStream layer;
                     layer.placeObject2({.depth = 1, .characterId = 4});
                     layer.placeObject2({.depth = 2, .characterId = 3});
                     layer.showFrame();
                     swf.tags.defineSprite(5, 1, layer);
                     swf.tags.placeObject2({.version = 3, .depth = 1, .characterId = 5, .blendMode = 2});
                     swf.tags.showFrame();
                     return swf;
                   },
                   [](DisplayNode* root) {
                     NodeEffects cached;
                     cached.flags = NodeEffects::kCacheAsBitmap;
                     setEffects(root->childAtDepth(1)->childAtDepth(2), cached);
                   },
                   32, 0.02, true});
  }
  return out;
}

// A filtered 3D strip far wider than a texture (6000 stage pixels, of which the stage shows a part): its flat
// surface is as wide as a texture may be, and its filter runs over all of it, each kind content can give.
// (The CPU's surface is capped at an eighth of that width, so its vertical edges come out far softer; a
// convolution and a displacement map, which act on the surface's pixels, are left out for that.)
std::vector<StageCase> wideFilterCases() {
  std::vector<StageCase> out;
  struct WideFilter {
    const char* name;
    std::function<std::unique_ptr<filters::FilterRecord>()> make;
    int worst;
    double farShare;
    std::function<std::unique_ptr<filters::FilterRecord>()> then = nullptr;  ///< A second filter after it.
  };
  auto shadow = [] {
    auto r = std::make_unique<filters::DropShadowFilterRecord>();
    r->distance = 30;
    return r;
  };
  // Cast far to the left and up, twice as far as the first reaches.
  auto farShadow = [] {
    auto r = std::make_unique<filters::DropShadowFilterRecord>();
    r->distance = 60;
    r->angle = 3.92699081699;
    return r;
  };
  auto blur = [] {
    auto r = std::make_unique<filters::BlurFilterRecord>();
    r->blurX = r->blurY = 20;
    return r;
  };
  const WideFilter wideFilters[] = {
      {"threeDWideBlurred",
       [] {
         auto r = std::make_unique<filters::BlurFilterRecord>();
         r->blurX = r->blurY = 6;
         return r;
       },
       80, 0.03},
      {"threeDWideShadowed",
       [] {
         auto r = std::make_unique<filters::DropShadowFilterRecord>();
         r->distance = 30;
         return r;
       },
       96, 0.05},
      {"threeDWideGlowing",
       [] {
         auto r = std::make_unique<filters::GlowFilterRecord>();
         r->color = 0xFFFFE000u;
         r->blurX = r->blurY = 10;
         return r;
       },
       128, 0.05},
      {"threeDWideBevelled", [] { return std::make_unique<filters::BevelFilterRecord>(); }, 144, 0.04},
      {"threeDWideGradientGlow",
       [] {
         auto r = std::make_unique<filters::GradientFilterRecord>(false);
         r->gradient.count = 2;
         const uint8_t ratios[2] = {0, 255};
         const uint32_t colours[2] = {0x00FFFFFFu, 0xFF8000FFu};
         std::copy(ratios, ratios + 2, r->gradient.ratios);
         std::copy(colours, colours + 2, r->gradient.colors);
         r->rebuildRamp();
         return r;
       },
       160, 0.02},
      {"threeDWideColorMatrix",
       [] {
         auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
         const float m[20] = {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
         std::copy(m, m + 20, r->matrix.begin());
         r->prepareMatrix();
         return r;
       },
       120, 0.025},
      // Each filter grows what the next one filters.
      {"threeDWideShadowedTwice", shadow, 100, 0.06, farShadow},
      {"threeDWideBlurredThenShadowed", blur, 96, 0.06, shadow},
  };
  for (const WideFilter& f : wideFilters) {
    out.push_back({f.name,
                   [] {
                     test::SwfBuilder swf(10);
                     swf.tags.defineShape(1, Shape::rectangle(0, 0, 60000, 500, rgb(200, 40, 40)), 1);
                     swf.tags.defineShape(2, Shape::rectangle(0, 0, 1000, 400, rgb(30, 60, 200)), 1);
                     swf.tags.defineShape(4, Shape::rectangle(0, 0, 3200, 1000, rgb(60, 170, 90)), 1);
                     swf::TagStream strip;
                     strip.placeObject2({.depth = 1, .characterId = 1,
                                         .matrix = Matrix{.hasScale = true, .scaleX = 2 << 16, .scaleY = 1 << 16}});
                     strip.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(60400, 300)});
                     strip.showFrame();
                     swf.tags.defineSprite(3, 1, strip);
                     swf.tags.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(0, 1100)});
                     swf.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = Matrix::translate(-59000, 400)});
                     swf.tags.showFrame();
                     return swf;
                   },
                   [=](DisplayNode* root) {
                     DisplayNode* sprite = root->childAtDepth(3);
                     NodeEffects e;
                     e.flags = NodeEffects::kFilters;
                     e.filters.append(f.make());
                     if (f.then) e.filters.append(f.then());
                     setEffects(sprite, std::move(e));
                     Transform3DState* t = make3D(sprite);
                     Matrix3D::prependAxisRotation(t->local, 0, 30 * 3.14159265358979 / 180);
                     t->local.m[14] += 300;
                   },
                   f.worst, f.farShare, true});
  }
  return out;
}

class GpuStageScenes : public GpuStageFrames, public ::testing::WithParamInterface<StageCase> {};

TEST_P(GpuStageScenes, DrawTheFrameTheCpuPaintDraws) {
  if (!worldReady()) return;
  const StageCase& c = GetParam();
  test::SwfBuilder cpuMovie = c.movie(), gpuMovie = c.movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  if (c.effects) {
    cpu.tree().setEffectsLookup(gpuTestEffects);
    gpu.tree().setEffectsLookup(gpuTestEffects);
  }
  if (c.prepare) {
    c.prepare(cpu.root());
    c.prepare(gpu.root());
  }
  cpu.frame();
  StageFrame drawn = gpuFrame(gpu);
  gpuEffectsTable().clear();
  auto [worst, far] = compare(cpu.pixels, drawn);
  writeSideBySide(cpu.pixels, drawn, c.name);
  std::printf("[ frame    ] %-14s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
  EXPECT_LE(worst, c.worst) << c.name;
  EXPECT_LE(far, c.farShare) << c.name;
  EXPECT_GT(gpu.shapes, 0) << c.name;
}

// A frame after a small change draws only the changed area, clipped, over
// what the target kept: the same pixels as drawing the whole frame again.
TEST_P(GpuStageScenes, ASmallChangeRedrawsItsAreaAsAWholeFrameWould) {
  if (!worldReady()) return;
  const StageCase& c = GetParam();
  test::SwfBuilder movie = c.movie();
  GpuScene gpu(gc(), movie);
  if (c.effects) gpu.tree().setEffectsLookup(gpuTestEffects);
  if (c.prepare) c.prepare(gpu.root());
  struct ClearEffects {
    ~ClearEffects() { gpuEffectsTable().clear(); }
  } clearEffects;
  gpuFrame(gpu);
  const SRECT all{0, kSW * kSamples, 0, kSH * kSamples};
  EXPECT_EQ(gpu.area, all) << c.name;
  // The topmost node that shows moves by 3 x 2 stage pixels.
  DisplayNode* moved = nullptr;
  for (DisplayNode* n = gpu.root()->firstChild(); n; n = n->nextSibling())
    if (!n->hasFlag(nodeflag::kIsMask)) moved = n;
  ASSERT_NE(moved, nullptr);
  SCOPED_TRACE(c.name);
  const ChangeDrawn change = expectChangeDrawsAsWholeFrame(gpu, moved, 60, 40);
  const SRECT part = change.area;
  // Every node the change left out is one the whole frame draws.
  EXPECT_EQ(change.shapes + int64_t(change.skipped), change.wholeShapes + int64_t(change.wholeSkipped));
  ASSERT_TRUE(rect::hasArea(part)) << c.name;
  EXPECT_LT(rect::area(part), rect::area(all)) << c.name;
  SRECT inside;
  rect::intersect(inside, part, all);
  EXPECT_EQ(inside, part) << c.name;
  // Nothing changed since: nothing is drawn.
  EXPECT_EQ(gpu.frame(*renderer, *frame, false), GpuFrameResult::kUnchanged) << c.name;
  EXPECT_TRUE(isEmptyRect(gpu.area)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Movies, GpuStageScenes, ::testing::ValuesIn(stageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A mask in 3D inside a scrolled sprite clips where it shows: the scroll
// moves it as it moves the sprite's flat content. A mask given a 3D
// transform that turns it by a hair clips as the same mask flat, on both
// frame drivers.
TEST_F(GpuStageFrames, AThreeDMaskInAScrolledSpriteClipsWhereItShows) {
  if (!worldReady()) return;
  auto movie = [](bool masked) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 800, rgb(200, 40, 40)), 1);
    swf.tags.defineShape(2, Shape::rectangle(100, 100, 3000, 2200, rgb(200, 40, 40)), 1);
    swf::TagStream inner, scrolled;
    inner.placeObject2({.depth = 1, .characterId = 1});
    inner.showFrame();
    swf.tags.defineSprite(3, 1, inner);
    scrolled.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(900, 700)});
    scrolled.showFrame();
    swf.tags.defineSprite(4, 1, scrolled);
    if (masked) swf.tags.placeObject2({.depth = 1, .characterId = 2});
    swf.tags.placeObject2({.depth = 3, .characterId = 4, .matrix = Matrix::translate(300, 200)});
    swf.tags.showFrame();
    return swf;
  };
  NodeEffects scroll;
  scroll.flags = NodeEffects::kScrollRect;
  scroll.scrollX = 500, scroll.scrollY = 300, scroll.scrollWidth = 2600, scroll.scrollHeight = 2000;
  auto prepare = [&](NodeStageTree& tree, DisplayNode* root, bool masked, bool threeD) {
    tree.setEffectsLookup(gpuTestEffects);
    DisplayNode* sprite = root->childAtDepth(3);
    setEffects(sprite, scroll);
    DisplayNode* mask = sprite->childAtDepth(1);
    if (threeD) {
      // Turned by a hair: no edge of its outline lies level, and the
      // outline is within a fraction of a pixel of the flat one.
      Transform3DState* t = make3D(mask);
      Matrix3D::prependAxisRotation(t->local, 0, 2 * 3.14159265358979 / 180);
      Matrix3D::prependAxisRotation(t->local, 1, 2 * 3.14159265358979 / 180);
    }
    if (!masked) return;
    DisplayNode* content = root->childAtDepth(1);
    linkMask(content, mask);
  };
  test::SwfBuilder flatMovie = movie(true), cpuMovie = movie(true), gpuMovie = movie(true);
  CpuScene flat(gc(), flatMovie), cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  prepare(flat.tree(), flat.root(), true, false);
  prepare(cpu.tree(), cpu.root(), true, true);
  prepare(gpu.tree(), gpu.root(), true, true);
  flat.frame();
  cpu.frame();
  StageFrame drawn = gpuFrame(gpu);
  gpuEffectsTable().clear();
  writeSideBySide(flat.pixels, cpu.pixels, "scrolledThreeDMaskCpu");
  writeSideBySide(flat.pixels, drawn, "scrolledThreeDMaskGpu");
  for (const StageFrame* f : {&cpu.pixels, &drawn}) {
    auto [worst, far] = compare(flat.pixels, *f);
    const char* name = f == &drawn ? "GPU" : "CPU";
    std::printf("[ frame    ] scrolled 3D mask (%s) worst %3d, %.1f%% of pixels more than 8 apart\n", name, worst,
                100 * far);
    EXPECT_LE(worst, 128) << name;  // the hair's turn moves edge pixels
    EXPECT_LE(far, 0.01) << name;
  }
}

// A node in 3D inside a scrolled sprite shows where the scroll moves it, as
// the flat node does, on both frame drivers: turned by a hair, it lies on
// the flat one. Each row: the scrolled sprite's effects, whether a second
// scrolled sprite holds it, and whether the node is masked by a sibling in
// 3D (mask and content then move together); the last rows turn the scrolled
// sprite itself, which scrolls and cuts its content in its plane.
TEST_F(GpuStageFrames, AThreeDNodeInAScrolledSpriteShowsWhereTheScrollPutsIt) {
  if (!worldReady()) return;
  struct Row {
    const char* name;
    uint32_t effects;  // of the inner scrolled sprite
    bool nested;       // an outer sprite, scrolled too, holds it
    bool masked;       // a sibling in 3D masks the node
    bool own = false;  // the scrolled sprite is the node in 3D
  };
  const Row rows[] = {
      {"scrolled", NodeEffects::kScrollRect, false, false},
      {"scrolledCached", NodeEffects::kScrollRect | NodeEffects::kCacheAsBitmap, false, false},
      {"nestedScrolls", NodeEffects::kScrollRect, true, false},
      {"nestedScrollsCached", NodeEffects::kScrollRect | NodeEffects::kCacheAsBitmap, true, false},
      {"maskedInScroll", NodeEffects::kScrollRect, false, true},
      {"maskedInCachedScroll", NodeEffects::kScrollRect | NodeEffects::kCacheAsBitmap, false, true},
      {"maskedInNestedScrolls", NodeEffects::kScrollRect, true, true},
      {"maskedInNestedScrollsCached", NodeEffects::kScrollRect | NodeEffects::kCacheAsBitmap, true, true},
      {"ownScroll", NodeEffects::kScrollRect, false, false, true},
      {"ownScrollNested", NodeEffects::kScrollRect, true, false, true},
      {"ownScrollCached", NodeEffects::kScrollRect | NodeEffects::kCacheAsBitmap, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto movie = [&] {
      test::SwfBuilder swf(10);
      swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 800, rgb(200, 40, 40)), 1);
      swf.tags.defineShape(2, Shape::rectangle(200, 150, 700, 500, rgb(0, 0, 0)), 1);
      swf::TagStream inner, scrolled, outer;
      inner.placeObject2({.depth = 1, .characterId = 1});
      inner.showFrame();
      swf.tags.defineSprite(3, 1, inner);
      scrolled.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(900, 700)});
      if (row.masked) scrolled.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(900, 700)});
      scrolled.showFrame();
      swf.tags.defineSprite(4, 1, scrolled);
      outer.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(200, 100)});
      outer.showFrame();
      swf.tags.defineSprite(5, 1, outer);
      swf.tags.placeObject2({.depth = 3, .characterId = uint16_t(row.nested ? 5 : 4),
                             .matrix = Matrix::translate(300, 200)});
      swf.tags.showFrame();
      return swf;
    };
    NodeEffects scroll;
    scroll.flags = row.effects;
    scroll.scrollX = 500, scroll.scrollY = 300, scroll.scrollWidth = 2600, scroll.scrollHeight = 2000;
    NodeEffects outerScroll;
    outerScroll.flags = NodeEffects::kScrollRect;
    outerScroll.scrollX = 140, outerScroll.scrollY = 60, outerScroll.scrollWidth = 2900, outerScroll.scrollHeight = 2200;
    auto prepare = [&](NodeStageTree& tree, DisplayNode* root, bool threeD) {
      tree.setEffectsLookup(gpuTestEffects);
      DisplayNode* sprite = root->childAtDepth(3);
      if (row.nested) {
        setEffects(sprite, outerScroll);
        sprite = sprite->childAtDepth(1);
      }
      setEffects(sprite, scroll);
      DisplayNode* shown = row.own ? sprite : sprite->childAtDepth(1);
      DisplayNode* mask = row.masked ? sprite->childAtDepth(2) : nullptr;
      for (DisplayNode* n : {shown, mask}) {
        // Turned by a hair: within a fraction of a pixel of the flat node.
        if (!n || !threeD) continue;
        Transform3DState* t = make3D(n);
        Matrix3D::prependAxisRotation(t->local, 0, 2 * 3.14159265358979 / 180);
        Matrix3D::prependAxisRotation(t->local, 1, 2 * 3.14159265358979 / 180);
      }
      if (!mask) return;
      linkMask(shown, mask);
    };
    test::SwfBuilder flatMovie = movie(), cpuMovie = movie(), gpuMovie = movie();
    CpuScene flat(gc(), flatMovie), cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    prepare(flat.tree(), flat.root(), false);
    prepare(cpu.tree(), cpu.root(), true);
    prepare(gpu.tree(), gpu.root(), true);
    flat.frame();
    cpu.frame();
    StageFrame drawn = gpuFrame(gpu);
    writeSideBySide(flat.pixels, cpu.pixels, std::string("scrolledThreeD_") + row.name + "_cpu");
    writeSideBySide(flat.pixels, drawn, std::string("scrolledThreeD_") + row.name + "_gpu");
    for (const StageFrame* f : {&cpu.pixels, &drawn}) {
      auto [worst, far] = compare(flat.pixels, *f);
      const char* name = f == &drawn ? "GPU" : "CPU";
      std::printf("[ frame    ] %s (%s) worst %3d, %.1f%% of pixels more than 8 apart\n", row.name, name, worst,
                  100 * far);
      // The hair's turn moves edge pixels; a picture cut in its plane has
      // its cut's edge rows resampled through the projection too.
      EXPECT_LE(worst, row.own ? 160 : 128) << name;
      EXPECT_LE(far, row.own ? 0.02 : 0.01) << name;
    }
    // Turned further, the node repaints where it showed and where it shows:
    // the frame of that change alone is the whole frame drawn afresh.
    auto turnFurther = [&](DisplayNode* root) {
      DisplayNode* sprite = root->childAtDepth(3);
      if (row.nested) sprite = sprite->childAtDepth(1);
      DisplayNode* shown = row.own ? sprite : sprite->childAtDepth(1);
      Matrix3D::prependAxisRotation(transform3DOf(shown)->local, 1, 25 * 3.14159265358979 / 180);
      shown->invalidate(nodeflag::kChanged);
    };
    test::SwfBuilder againMovie = movie();
    CpuScene again(gc(), againMovie);
    prepare(again.tree(), again.root(), true);
    turnFurther(again.root());
    again.frame();
    turnFurther(cpu.root());
    cpu.frame();
    turnFurther(gpu.root());
    EXPECT_EQ(gpu.frame(*renderer, *frame, false), GpuFrameResult::kDrawn);
    const StageFrame partial = readFrame();
    const StageFrame whole = gpuFrame(gpu);
    gpuEffectsTable().clear();
    writeSideBySide(again.pixels, cpu.pixels, std::string("scrolledThreeD_") + row.name + "_turnedCpu");
    writeSideBySide(whole, partial, std::string("scrolledThreeD_") + row.name + "_turnedGpu");
    EXPECT_EQ(compare(again.pixels, cpu.pixels).first, 0) << "CPU, turned";
    EXPECT_EQ(compare(whole, partial).first, 0) << "GPU, turned";
  }
}

// A node in 3D draws from the GPU surfaces kept of it while its subtree and
// its placement stay as they were: frames that change nothing of it (a whole
// frame again, a change elsewhere) draw none; a change inside its subtree
// or of its own 3D matrix draws the surfaces of the parts it changes (of a
// flat part in its own plane, not the 3D node beside it; of a 3D node
// turned into a surface, as large there as the surface changed). No picture
// of it is painted by the CPU, and the surfaces cover the boxes the parts
// show in, not the frame.
TEST_F(GpuStageFrames, AnUnchangedThreeDNodeDrawsFromItsKeptPicture) {
  if (!worldReady()) return;
  std::vector<StageCase> cases = stageCases();
  // A 3D sprite with a 3D child (drawn node by node: its flat rectangle in
  // its plane, the child in its own; again scrolled by its own rectangle, its
  // box cutting both in its plane, and over its background there; with its
  // flat child or its 3D child masked from outside, and with a flat sprite
  // whose rectangle is, each of that sprite's shapes in its plane; with that
  // sprite blurred or scrolled, its 3D shape turned into its surface; with
  // that sprite in 3D, scrolled, its box cutting its parts within the other's), one that is itself
  // filtered, and one
  // filtered with a 3D child (turned into its surface), again cached and scrolled,
  // and cached or filtered with a 3D mask or clip layer inside (its outline
  // marked in the surface, or in a blurred sprite's there, or flat in a 3D one's).
  struct Row {
    const char* name;
    uint64_t parts, inside, turned;
  };
  for (const Row& r :
       {Row{"nestedThreeD", 2, 1, 2}, Row{"nestedThreeDScrolled", 2, 1, 2}, Row{"nestedThreeDScrolledFilled", 2, 1, 2},
        Row{"nestedThreeDFlatMaskedFromOutside", 2, 1, 2}, Row{"nestedThreeDChildMaskedFromOutside", 2, 1, 2},
        Row{"nestedThreeDDeepMaskedFromOutside", 3, 2, 3}, Row{"nestedThreeDBlurredPartHolding3D", 3, 3, 3},
        Row{"nestedThreeDScrolledPartHolding3D", 3, 3, 3}, Row{"nestedCachedScrolled", 2, 1, 2},
        Row{"nestedThreeDScrolledInside", 3, 3, 3}, Row{"nestedThreeDScrolledInsideFilled", 3, 3, 3},
        Row{"nestedCachedThreeDMask", 1, 1, 1}, Row{"nestedBlurredThreeDMask", 1, 1, 1},
        Row{"nestedCachedChildMaskedFromOutside", 2, 2, 2}, Row{"nestedCachedThreeDClipLayer", 1, 1, 1},
        Row{"nestedCachedThreeDMaskOfBlurred", 1, 1, 1}, Row{"nestedCachedThreeDMaskOfThreeD", 2, 2, 2},
        Row{"threeDBlurredY", 1, 1, 1},
        Row{"nestedBlurred", 2, 2, 2}}) {
    const char* name = r.name;
    const uint64_t parts = r.parts;
    SCOPED_TRACE(name);
    auto row = std::find_if(cases.begin(), cases.end(), [&](const StageCase& c) { return c.name == std::string(name); });
    ASSERT_NE(row, cases.end());
    test::SwfBuilder movie = row->movie();
    GpuScene gpu(gc(), movie);
    if (row->effects) gpu.tree().setEffectsLookup(gpuTestEffects);
    row->prepare(gpu.root());
    struct ClearEffects {
      ~ClearEffects() { gpuEffectsTable().clear(); }
    } clearEffects;
    DisplayNode* sprite = gpu.root()->childAtDepth(3);
    const uint64_t& paints = renderer->stats().projectedSurfaces;
    const uint64_t cpuPictures = renderer->stats().projectedPaints;
    uint64_t before = paints;
    const uint64_t bytes = renderer->keptSurfaceBytes();
    const StageFrame first = gpuFrame(gpu);
    EXPECT_EQ(paints - before, parts);
    // Signed: an earlier row's nodes, collected meanwhile (at any allocation under a collecting hunt), give
    // their kept surfaces back during this frame, so the total can fall.
    EXPECT_LT(int64_t(renderer->keptSurfaceBytes()) - int64_t(bytes),
              int64_t(parts * uint64_t(kSW * kSamples * kSH * kSamples * 4 / 2)));
    before = paints;
    EXPECT_EQ(compare(gpuFrame(gpu), first).first, 0);
    EXPECT_EQ(paints - before, 0u);
    SCOPED_TRACE("elsewhere");
    expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(1), 0, 40);
    EXPECT_EQ(paints - before, 0u);
    SCOPED_TRACE("inside");
    expectChangeDrawsAsWholeFrame(gpu, sprite->childAtDepth(1), 100, 0);
    EXPECT_EQ(paints - before, r.inside);
    before = paints;
    SCOPED_TRACE("turned");
    Matrix3D::prependAxisRotation(transform3DOf(sprite)->local, 1, 10 * 3.14159265358979 / 180);
    sprite->invalidate(nodeflag::kChanged);
    const StageFrame turned = gpuFrame(gpu);
    EXPECT_EQ(paints - before, r.turned);
    EXPECT_GT(compare(turned, first).first, 100);
    EXPECT_EQ(renderer->stats().projectedPaints, cpuPictures);
  }
}

// A mask outside a 3D node that moves moves its cut of the node's masked
// nodes: the next frame, on the CPU and on the GPU, is the frame of a scene
// whose mask lay there from the start, whether the node is one picture or
// drawn node by node.
TEST_F(GpuStageFrames, AMaskFromOutsideAThreeDNodeThatMovesCutsWhereItMovedTo) {
  if (!worldReady()) return;
  std::vector<StageCase> cases = stageCases();
  for (const char* name :
       {"threeDMaskedFromOutside", "nestedThreeDFlatMaskedFromOutside", "nestedThreeDChildMaskedFromOutside",
        "nestedThreeDDeepMaskedFromOutside", "nestedCachedChildMaskedFromOutside"}) {
    SCOPED_TRACE(name);
    auto row = std::find_if(cases.begin(), cases.end(), [&](const StageCase& c) { return c.name == std::string(name); });
    ASSERT_NE(row, cases.end());
    auto move = [](DisplayNode* root) {
      DisplayNode* mask = root->childAtDepth(5);
      FixedMatrix m = mask->matrix();
      m.tx += 300, m.ty += 160;
      mask->setMatrix(m);
      mask->invalidate(nodeflag::kPositionChanged);
    };
    test::SwfBuilder cpuMovie = row->movie(), gpuMovie = row->movie(), movedMovie = row->movie();
    CpuScene cpu(gc(), cpuMovie), moved(gc(), movedMovie);
    GpuScene gpu(gc(), gpuMovie);
    struct ClearEffects {
      ~ClearEffects() { gpuEffectsTable().clear(); }
    } clearEffects;
    if (row->effects) {
      cpu.tree().setEffectsLookup(gpuTestEffects);
      moved.tree().setEffectsLookup(gpuTestEffects);
      gpu.tree().setEffectsLookup(gpuTestEffects);
    }
    row->prepare(cpu.root());
    row->prepare(gpu.root());
    row->prepare(moved.root());
    move(moved.root());
    moved.frame();
    cpu.frame();
    const StageFrame before = gpuFrame(gpu);
    move(cpu.root());
    cpu.frame();
    move(gpu.root());
    EXPECT_EQ(gpu.frame(*renderer, *frame, false), GpuFrameResult::kDrawn);
    const StageFrame after = readFrame();
    writeSideBySide(moved.pixels, after, std::string(name) + "_maskMoved");
    EXPECT_EQ(compare(cpu.pixels, moved.pixels).first, 0) << "CPU";
    EXPECT_GT(compare(after, before).first, 100) << "GPU, the cut moved";
    auto [worst, far] = compare(moved.pixels, after);
    EXPECT_LE(worst, row->worst);
    EXPECT_LE(far, row->farShare);
    EXPECT_EQ(compare(gpuFrame(gpu), after).first, 0) << "GPU, whole frame";
  }
}

// A node in 3D whose subtree the GPU draws (shapes, bitmaps; the node may
// cache or scroll itself) is drawn flat into a surface on the GPU and
// turned there: no picture of it is painted by the CPU. The surface is kept while the subtree stays as it was (a
// whole frame again, a change elsewhere draw none); a change inside it or
// of the node's turn draws it again.
// While telemetry captures display objects the GPU's draw walk sends the regions the CPU's does: a cached sprite's
// surface where it lies on the target, the object drawn into it through the surface's offset, a clip layer's
// bracket; a session that does not capture hears of none.
TEST_F(GpuStageFrames, RegionsOfTheDrawWalkWhileTelemetryCapturesDisplayObjects) {
  if (!worldReady()) return;
  test::SwfBuilder movie(10);
  movie.tags.defineShape(1, swf::Shape::rectangle(0, 0, 400, 200, {200, 40, 40}), 1);
  swf::TagStream cached;
  cached.placeObject2({.depth = 1, .characterId = 1, .matrix = swf::Matrix::translate(100, 100), .name = "box"});
  cached.showFrame();
  movie.tags.defineSprite(2, 1, cached);
  movie.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = swf::Matrix::translate(200, 200), .name = "cached"});
  movie.tags.placeObject2({.depth = 2, .characterId = 1, .matrix = swf::Matrix::translate(2000, 200), .name = "clipper",
                           .clipDepth = 3});
  movie.tags.placeObject2(
      {.depth = 3, .characterId = 1, .matrix = swf::Matrix::translate(2100, 300), .name = "clipped"});
  movie.tags.showFrame();
  GpuScene gpu(gc(), movie);
  gpu.tree().setEffectsLookup(gpuTestEffects);
  struct ClearEffects {
    ~ClearEffects() { gpuEffectsTable().clear(); }
  } clearEffects;
  DisplayNode* sprite = gpu.root()->childAtDepth(1);
  gpuEffectsTable()[sprite].flags = NodeEffects::kCacheAsBitmap;
  sprite->invalidate();
  static test::RecordingTelemetry* recording = nullptr;
  test::RecordingTelemetry session(true), plain(false);
  recording = &session;
  setTelemetrySessionLookup([]() -> TelemetrySession* { return recording; });
  gpuFrame(gpu);
  recording = &plain;
  gpu.root()->childAtDepth(3)->invalidate();
  gpuFrame(gpu);
  setTelemetrySessionLookup(nullptr);
  for (const auto& s : plain.sent) EXPECT_EQ(s.name.rfind(".rend.update.", 0), std::string::npos) << s.name;
  auto find = [&](const std::string& name, const std::string& instance) -> const test::RecordingTelemetry::Sent* {
    for (const auto& s : session.sent)
      if (s.name == name && s.instance == instance) return &s;
    return nullptr;
  };
  // Target pixels are a quarter of a stage pixel: the box at (15, 15) on the stage, 20 x 10.
  const auto* box = find(".rend.update.object", "box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->divisor, 1);
  EXPECT_EQ((SRECT{box->area.xmin + box->offsetX, box->area.xmax + box->offsetX, box->area.ymin + box->offsetY,
                   box->area.ymax + box->offsetY}),
            (SRECT{60, 140, 60, 100}));
  EXPECT_NE(box->offsetX, 0);
  const auto* surface = find(".rend.update.surface", "cached");
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->offsetX, 0);
  EXPECT_EQ(surface->area.xmin, 60);
  EXPECT_EQ(surface->area.ymin, 60);
  EXPECT_EQ(find(".rend.update.object", "cached"), nullptr);
  const auto* bracket = find(".rend.update.object.clipbracket", "clipper");
  ASSERT_NE(bracket, nullptr);
  EXPECT_EQ(bracket->area, (SRECT{400, 480, 40, 80}));
  const auto* clipped = find(".rend.update.object", "clipped");
  ASSERT_NE(clipped, nullptr);
  EXPECT_EQ(clipped->area, (SRECT{420, 500, 60, 100}));
  EXPECT_TRUE(session.offsets.empty());
}

TEST_F(GpuStageFrames, APlainThreeDNodeIsDrawnFlatOnTheGpuThenTurned) {
  if (!worldReady()) return;
  std::vector<StageCase> cases = stageCases();
  // Plain, in a blend group, with a mask or a cached, filtered or scrolled child inside, scrolled by its own
  // rectangle, cached, with a child masked from outside.
  for (const char* name :
       {"threeD", "threeDChecker", "threeDMultiplied", "threeDMaskInside", "threeDCachedChild", "threeDBlurredChild",
        "threeDScrolledBackgroundChild", "threeDBlurredScrolledChild", "threeDScrolled", "threeDFilled", "threeDCachedX",
        "threeDMaskedFromOutside", "threeDHoldingAMaskOfOutside"}) {
    SCOPED_TRACE(name);
    auto row = std::find_if(cases.begin(), cases.end(), [&](const StageCase& c) { return c.name == std::string(name); });
    ASSERT_NE(row, cases.end());
    test::SwfBuilder movie = row->movie();
    GpuScene gpu(gc(), movie);
    if (row->effects) gpu.tree().setEffectsLookup(gpuTestEffects);
    row->prepare(gpu.root());
    struct ClearEffects {
      ~ClearEffects() { gpuEffectsTable().clear(); }
    } clearEffects;
    DisplayNode* sprite = nullptr;
    for (DisplayNode* n = gpu.root()->firstChild(); n; n = n->nextSibling())
      if (transform3DOf(n)) sprite = n;
    ASSERT_NE(sprite, nullptr);
    const gl::RendererStats& stats = renderer->stats();
    const uint64_t paints = stats.projectedPaints;
    // The surfaces kept for the cases before go first. One is kept under the address of its node's 3D state until
    // it idles; once the collector has freed an earlier case's nodes, a state of this case made at that address
    // takes the entry over (drawing its own picture, as its change serial differs), one short of a count from theirs.
    renderer->setKeptSurfaceBudget(0);
    renderer->endFrameKeptSurfaces();
    renderer->setKeptSurfaceBudget(gl::GlDisplayListRenderer::kKeptSurfaceBudget);
    ASSERT_EQ(renderer->keptSurfaceLayers(), 0u);
    uint64_t before = stats.projectedSurfaces;
    const StageFrame first = gpuFrame(gpu);
    EXPECT_EQ(stats.projectedSurfaces - before, 1u);
    EXPECT_EQ(renderer->keptSurfaceLayers(), 1u);
    before = stats.projectedSurfaces;
    EXPECT_EQ(compare(gpuFrame(gpu), first).first, 0);
    EXPECT_EQ(stats.projectedSurfaces - before, 0u);
    SCOPED_TRACE("elsewhere");
    if (DisplayNode* other = gpu.root()->firstChild(); other != sprite) {
      expectChangeDrawsAsWholeFrame(gpu, other, 0, 40);
      EXPECT_EQ(stats.projectedSurfaces - before, 0u);
    }
    SCOPED_TRACE("inside");
    expectChangeDrawsAsWholeFrame(gpu, sprite->firstChild(), 100, 0);
    EXPECT_EQ(stats.projectedSurfaces - before, 1u);
    before = stats.projectedSurfaces;
    SCOPED_TRACE("turned");
    Matrix3D::prependAxisRotation(transform3DOf(sprite)->local, 1, 10 * 3.14159265358979 / 180);
    sprite->invalidate(nodeflag::kChanged);
    const StageFrame turned = gpuFrame(gpu);
    EXPECT_EQ(stats.projectedSurfaces - before, 1u);
    EXPECT_GT(compare(turned, first).first, 100);
    EXPECT_EQ(stats.projectedPaints, paints);
    EXPECT_EQ(renderer->keptSurfaceLayers(), 1u);
  }
}

// A 3D node filtered over a flat surface as wide as a texture may be is filtered on the GPU, whatever its filter:
// the surface leaves room for the frames the filters' passes draw around it. No picture of the CPU's is painted.
// (A shadow, glow or bevel there had been left to such a picture: its passes reached past a texture's side.)
TEST_F(GpuStageFrames, AThreeDNodeFilteredOverAWholeTextureIsFilteredOnTheGpu) {
  if (!worldReady()) return;
  for (const StageCase& c : wideFilterCases()) {
    SCOPED_TRACE(c.name);
    test::SwfBuilder cpuMovie = c.movie(), gpuMovie = c.movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    cpu.tree().setEffectsLookup(gpuTestEffects);
    gpu.tree().setEffectsLookup(gpuTestEffects);
    c.prepare(cpu.root());
    c.prepare(gpu.root());
    struct ClearEffects {
      ~ClearEffects() { gpuEffectsTable().clear(); }
    } clearEffects;
    cpu.frame();
    const gl::RendererStats& stats = renderer->stats();
    const uint64_t paints = stats.projectedPaints, surfaces = stats.projectedSurfaces;
    const StageFrame drawn = gpuFrame(gpu);
    EXPECT_EQ(stats.projectedSurfaces - surfaces, 1u) << "drawn flat on the GPU, filtered and turned";
    EXPECT_EQ(stats.projectedPaints, paints) << "no CPU picture";
    auto [worst, far] = compare(cpu.pixels, drawn);
    writeSideBySide(cpu.pixels, drawn, c.name);
    std::printf("[ frame    ] %-14s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(far, c.farShare);
  }
}

// A flat node below a 3D node drawn node by node whose effects went, as script clearing its filters, cacheAsBitmap,
// scrollRect or opaqueBackground leaves it, keeps no layer: whether the effects came while its ancestor was flat
// (they made it a layer) or below the turned one (they made it one flat part), the frame after takes the layer
// away, and the GPU draws the 3D node node by node, with no picture of the CPU's, as the CPU draws it. So does a
// flat node with a blend mode of its own there, which is no layer. (The GPU leaves a 3D node holding a node with a
// layer but no effects to the CPU's picture: no content makes one.) The CPU's frame after the change is a fresh
// scene's, all flat too: a background filled in place (a layer without a surface) had stayed on the target.
TEST_F(GpuStageFrames, AFlatNodeWhoseEffectsWentLeavesNoLayerBelowAThreeDNode) {
  if (!worldReady()) return;
  std::vector<StageCase> cases = stageCases();
  auto row = std::find_if(cases.begin(), cases.end(),
                          [](const StageCase& c) { return c.name == std::string("nestedThreeDCachedPartHolding3D"); });
  ASSERT_NE(row, cases.end());
  struct Step {
    const char* name;
    uint8_t flags;      ///< The part's effects before they go.
    uint8_t blendMode;  ///< The part's blend mode (with no effects); 0: none set.
  };
  auto partOf = [](DisplayNode* root) { return root->childAtDepth(3)->childAtDepth(1); };
  auto turnAll = [](DisplayNode* root) {
    DisplayNode* sprite = root->childAtDepth(3);
    Transform3DState* t = make3D(sprite);
    Matrix3D::prependAxisRotation(t->local, 1, 30 * 3.14159265358979 / 180);
    t->local.m[14] += 300;
    Matrix3D::prependAxisRotation(make3D(sprite->childAtDepth(1)->childAtDepth(2))->local, 0,
                                  40 * 3.14159265358979 / 180);
    sprite->invalidate(nodeflag::kChanged);
  };
  for (const Step& step : {Step{"filters", NodeEffects::kFilters, 0}, Step{"cached", NodeEffects::kCacheAsBitmap, 0},
                           Step{"scrolled", NodeEffects::kScrollRect, 0},
                           Step{"filled", NodeEffects::kOpaqueBackground, 0}, Step{"multiplied", 0, 3},
                           Step{"layerBlend", 0, 2}}) {
    // The sprite turned before the effects went, in the same frame, or never (all flat).
    enum class Turn { Before, With, Never };
    for (Turn when : {Turn::Before, Turn::With, Turn::Never}) {
      const char* whenName = when == Turn::Before ? "_turned" : when == Turn::With ? "_flat" : "_neverTurned";
      SCOPED_TRACE(std::string(step.name) + whenName);
      test::SwfBuilder cpuMovie = row->movie(), gpuMovie = row->movie();
      CpuScene cpu(gc(), cpuMovie);
      GpuScene gpu(gc(), gpuMovie);
      cpu.tree().setEffectsLookup(gpuTestEffects);
      gpu.tree().setEffectsLookup(gpuTestEffects);
      struct ClearEffects {
        ~ClearEffects() { gpuEffectsTable().clear(); }
      } clearEffects;
      for (DisplayNode* root : {cpu.root(), gpu.root()}) {
        DisplayNode* part = partOf(root);
        ASSERT_NE(part, nullptr);
        if (step.flags) {
          NodeEffects e;
          e.flags = step.flags;
          e.scrollX = 200, e.scrollY = 100, e.scrollWidth = 1200, e.scrollHeight = 800;
          e.red = 240, e.green = 200, e.blue = 40;
          if (step.flags & NodeEffects::kFilters) addBlur(e, 6);
          setEffects(part, std::move(e));
        }
        if (when == Turn::Before) turnAll(root);
      }
      cpu.frame();
      gpuFrame(gpu);
      if (step.flags && when != Turn::Before) {
        EXPECT_NE(partOf(gpu.root())->layer(), nullptr) << "its effects made a layer";
      }
      // The effects go (a record with none, as script leaves it), or the blend mode comes.
      for (DisplayNode* root : {cpu.root(), gpu.root()}) {
        DisplayNode* part = partOf(root);
        if (step.flags) setEffects(part, NodeEffects{});
        if (step.blendMode) {
          part->setBlendMode(step.blendMode);
          part->invalidate(nodeflag::kChanged);
        }
        if (when == Turn::With) turnAll(root);
      }
      cpu.frame();
      // The CPU's frame is a fresh scene's of the same state.
      {
        test::SwfBuilder freshMovie = row->movie();
        CpuScene fresh(gc(), freshMovie);
        fresh.tree().setEffectsLookup(gpuTestEffects);
        DisplayNode* part = partOf(fresh.root());
        if (step.blendMode) part->setBlendMode(step.blendMode);
        if (when != Turn::Never) turnAll(fresh.root());
        fresh.frame();
        EXPECT_EQ(compare(cpu.pixels, fresh.pixels).first, 0) << "the CPU's frame after the change";
        writeSideBySide(fresh.pixels, cpu.pixels, std::string("effectsGone_") + step.name + whenName + "_cpu");
      }
      const gl::RendererStats& stats = renderer->stats();
      const uint64_t paints = stats.projectedPaints;
      const StageFrame drawn = gpuFrame(gpu);
      EXPECT_EQ(partOf(gpu.root())->layer(), nullptr);
      EXPECT_EQ(partOf(cpu.root())->layer(), nullptr);
      EXPECT_EQ(stats.projectedPaints, paints) << "no picture of the CPU's";
      auto [worst, far] = compare(cpu.pixels, drawn);
      writeSideBySide(cpu.pixels, drawn, std::string("effectsGone_") + step.name + whenName);
      EXPECT_LE(worst, 64);
      EXPECT_LE(far, 0.02);
    }
  }
}

// A floor of ten bands laid flat just below the eye and running past it,
// behind the viewer: the GPU draws it itself, cut at the near plane, as the
// CPU's frame shows it (a reference of its own checks that against rays cast
// through each pixel). Given a 3D child of its own (wholly behind the
// viewer), the floor is drawn node by node, each band a quad in its plane
// cut there too, and again with the bands its own drawing: the same frames,
// on the CPU and on the GPU. No picture of the CPU's is painted.
// (A node reaching behind the viewer had been left to such a picture.)
TEST_F(GpuStageFrames, AThreeDNodeReachingBehindTheViewerIsCutAtTheNearPlane) {
  if (!worldReady()) return;
  enum Drawn { kOneQuad, kParts, kOwn };
  const uint32_t colours[3] = {0xFA0000, 0x0000FA, 0x00A000};
  auto movie = [&](Drawn drawn) {
    test::SwfBuilder swf(10);
    // The stage's size: the projection's centre is its middle, (80, 60).
    swf.file.frame = {0, kSW * 20, 0, kSH * 20};
    for (uint16_t k = 0; k < 3; ++k)
      swf.tags.defineShape(1 + k, Shape::rectangle(0, 0, 800, 600,
                                                   rgb(uint8_t(colours[k] >> 16), uint8_t(colours[k] >> 8),
                                                       uint8_t(colours[k]))),
                           1);
    swf.tags.defineShape(5, Shape::rectangle(0, 0, 200, 200, rgb(200, 200, 0)), 1);
    swf::TagStream floor;
    if (drawn != kOwn)
      for (uint16_t k = 0; k < 10; ++k)
        floor.placeObject2({.depth = uint16_t(k + 1), .characterId = uint16_t(1 + k % 3),
                            .matrix = Matrix::translate(0, 600 * k)});
    if (drawn != kOneQuad) floor.placeObject2({.depth = 20, .characterId = 5});
    floor.showFrame();
    swf.tags.defineSprite(4, 1, floor);
    swf.tags.placeObject2({.depth = 1, .characterId = 4});
    swf.tags.showFrame();
    return swf;
  };
  // Local x along the stage's, local y towards the viewer; 150 pixels away at (60, 62), 2 pixels below the eye
  // (the near plane's line at row 100).
  auto lay = [&](DisplayNode* root, Drawn drawn) {
    DisplayNode* floor = root->childAtDepth(1);
    ASSERT_NE(floor, nullptr);
    if (drawn == kOwn) {
      VectorCommandList& g = floor->graphics();
      VectorListOwner* owner = floor->graphicsOwner();
      for (int32_t k = 0; k < 10; ++k) {
        g.beginFill(owner, colours[k % 3], false, 100);
        g.moveTo(owner, 0, 600 * k);
        g.lineTo(owner, 800, 600 * k);
        g.lineTo(owner, 800, 600 * k + 600);
        g.lineTo(owner, 0, 600 * k + 600);
        g.lineTo(owner, 0, 600 * k);
        g.endFill(owner);
      }
    }
    Transform3DState* t = make3D(floor);
    const float m[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1200, 1240, 3000, 1};
    std::copy(m, m + 16, t->local.m);
    floor->invalidate(nodeflag::kChanged);
    if (drawn != kOneQuad) make3D(floor->childAtDepth(20))->local.m[14] = -40000;
  };
  const gl::RendererStats& stats = renderer->stats();
  const uint64_t paints = stats.projectedPaints;
  StageFrame alone;
  for (Drawn drawn : {kOneQuad, kParts, kOwn}) {
    const char* name = drawn == kOneQuad ? "threeDBehindViewer"
                       : drawn == kParts ? "threeDBehindViewerParts"
                                         : "threeDBehindViewerOwn";
    SCOPED_TRACE(name);
    test::SwfBuilder cpuMovie = movie(drawn), gpuMovie = movie(drawn);
    CpuScene cpu(gc(), cpuMovie);
    lay(cpu.root(), drawn);
    cpu.frame();
    GpuScene gpu(gc(), gpuMovie);
    lay(gpu.root(), drawn);
    const StageFrame frame = gpuFrame(gpu);
    auto [worst, far] = compare(cpu.pixels, frame);
    writeSideBySide(cpu.pixels, frame, name);
    // From row 65 down, nearer than the first bands squeezed towards the horizon (whose pixels each sampler
    // averages otherwise), the frames agree as other turned scenes do.
    const StageFrame cpuNear(cpu.pixels.begin() + 65 * kSW, cpu.pixels.end());
    const StageFrame gpuNear(frame.begin() + 65 * kSW, frame.end());
    const int nearWorst = compare(cpuNear, gpuNear).first;
    std::printf("[ frame    ] %-14s worst %3d (%d below row 65), %.1f%% of pixels more than 8 apart\n", name, worst,
                nearWorst, 100 * far);
    EXPECT_LE(worst, 192);
    EXPECT_LE(nearWorst, 64);
    EXPECT_LE(far, 0.03);
    EXPECT_EQ(stats.projectedPaints, paints);
    // Node by node, the CPU's frame below the horizon rows is the one of the floor alone.
    if (drawn == kOneQuad) alone = cpu.pixels;
    const StageFrame aloneNear(alone.begin() + 65 * kSW, alone.end());
    EXPECT_LE(compare(cpuNear, aloneNear).first, 64);
    // Below the near plane's line (row 100) nothing shows; above it the band it cuts (the last, red) spans the stage.
    for (const StageFrame* f : {static_cast<const StageFrame*>(&cpu.pixels), &frame})
      for (int32_t x : {0, 80, 159}) {
        EXPECT_EQ((*f)[size_t(104) * kSW + size_t(x)], CpuScene::kBackground) << x;
        EXPECT_EQ((*f)[size_t(96) * kSW + size_t(x)], 0xFFFA0000u) << x;
      }
  }
}

// A renderer that draws y flipped (a window's) mirrors the flat surfaces and
// their texture coordinates alike: the 3D rows' frames, read back mirrored,
// are the unflipped frames. A surface kept from the unflipped frame is not
// reused flipped.
TEST_F(GpuStageFrames, ThreeDNodesDrawTheSameWithYFlipped) {
  if (!worldReady()) return;
  std::vector<StageCase> cases = stageCases();
  for (const char* name : {"threeD", "threeDChecker", "threeDMaskInside", "threeDBlurredY", "threeDScrolledCached",
                           "threeDBlurredScrolledChild", "nestedThreeDDrawn", "nestedThreeDMasked",
                           "nestedBlurred", "nestedThreeDBlurredChild", "threeDMaskedFromOutside",
                           "nestedThreeDFlatMaskedFromOutside", "nestedThreeDBlurredPartHolding3D",
                           "nestedThreeDScrolledInside"}) {
    SCOPED_TRACE(name);
    auto row = std::find_if(cases.begin(), cases.end(), [&](const StageCase& c) { return c.name == std::string(name); });
    ASSERT_NE(row, cases.end());
    test::SwfBuilder movie = row->movie();
    GpuScene gpu(gc(), movie);
    if (row->effects) gpu.tree().setEffectsLookup(gpuTestEffects);
    row->prepare(gpu.root());
    struct ClearEffects {
      gl::GlDisplayListRenderer& r;
      ~ClearEffects() {
        gpuEffectsTable().clear();
        r.setFlipY(false);
      }
    } clearEffects{*renderer};
    const StageFrame plain = gpuFrame(gpu);
    renderer->setFlipY(true);
    const StageFrame flipped = gpuFrame(gpu);
    renderer->setFlipY(false);
    StageFrame mirrored(flipped.size());
    for (int y = 0; y < kSH; ++y)
      std::copy_n(flipped.begin() + ptrdiff_t(kSH - 1 - y) * kSW, kSW, mirrored.begin() + ptrdiff_t(y) * kSW);
    auto [worst, far] = compare(plain, mirrored);
    writeSideBySide(plain, mirrored, std::string("flipped_") + name);
    // (The unsmoothed checkerboard's texels fall on the other side of a tie here and there; a surface drawn or
    // sampled the wrong way up would swap its squares' colours.)
    EXPECT_LE(worst, 64);
    EXPECT_LE(far, 0.01);
  }
}

// A kept surface not asked for in a while goes back to the renderer's pool.
TEST_F(GpuStageFrames, AKeptSurfaceOfANodeNoLongerDrawnIsLetGo) {
  if (!worldReady()) return;
  test::SwfBuilder movie = checkerSprite();
  GpuScene gpu(gc(), movie);
  DisplayNode* sprite = gpu.root()->childAtDepth(1);
  ASSERT_NE(sprite, nullptr);
  make3D(sprite);
  Matrix3D::prependAxisRotation(transform3DOf(sprite)->local, 1, 0.5);
  gpuFrame(gpu);
  EXPECT_EQ(renderer->keptSurfaceLayers(), 1u);
  sprite->clearFlags(nodeflag::kVisible);
  sprite->invalidate(nodeflag::kChanged);
  for (uint64_t i = 0; i <= gl::GlDisplayListRenderer::kKeptSurfaceIdleFrames; ++i) gpu.frame(*renderer, *frame);
  EXPECT_EQ(renderer->keptSurfaceLayers(), 0u);
}

// Kept surfaces past the byte budget go, the least recently drawn first: two
// 3D sprites each kept while both fit, only the one drawn last once the
// budget holds one.
TEST_F(GpuStageFrames, KeptSurfacesStayWithinTheirBudget) {
  if (!worldReady()) return;
  test::SwfBuilder movie = checkerSprite(true);
  GpuScene gpu(gc(), movie);
  DisplayNode* first = gpu.root()->childAtDepth(1);
  DisplayNode* second = gpu.root()->childAtDepth(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (DisplayNode* n : {first, second}) Matrix3D::prependAxisRotation(make3D(n)->local, 1, 0.5);
  const size_t kept = renderer->keptSurfaceLayers();
  gpuFrame(gpu);
  EXPECT_EQ(renderer->keptSurfaceLayers(), kept + 2);
  struct RestoreBudget {
    gl::GlDisplayListRenderer& r;
    ~RestoreBudget() { r.setKeptSurfaceBudget(gl::GlDisplayListRenderer::kKeptSurfaceBudget); }
  } restore{*renderer};
  // Room for one sprite's surface (with its texture's rounding), not two.
  renderer->setKeptSurfaceBudget(uint64_t(kSW * kSamples) * uint64_t(kSH * kSamples) * 4 / 2);
  second->clearFlags(nodeflag::kVisible);
  second->invalidate(nodeflag::kChanged);
  gpuFrame(gpu);
  EXPECT_EQ(renderer->keptSurfaceLayers(), kept + 1);
  // The sprite drawn stays kept: a frame again draws no surface.
  const uint64_t before = renderer->stats().projectedSurfaces;
  gpuFrame(gpu);
  EXPECT_EQ(renderer->stats().projectedSurfaces, before);
}

// A grid of 48 squares eight pixels apart, one of which moves by a pixel:
// the frame draws that square alone and leaves the others out, yet shows
// what the whole frame shows. Nothing moved, nothing is left out of a
// whole frame.
TEST_F(GpuStageFrames, ASmallChangeDrawsOnlyTheNodesItsAreaMeets) {
  if (!worldReady()) return;
  constexpr int kColumns = 8, kRows = 6;
  test::SwfBuilder movie(10);
  movie.tags.defineShape(1, Shape::rectangle(0, 0, 240, 240, rgb(40, 90, 200)), 1);
  for (int i = 0; i < kColumns * kRows; ++i)
    movie.tags.placeObject2({.depth = uint16_t(i + 1), .characterId = 1,
                             .matrix = Matrix::translate(80 + 400 * (i % kColumns), 80 + 400 * (i / kColumns))});
  movie.tags.showFrame();
  GpuScene gpu(gc(), movie);
  const uint64_t before = renderer->stats().nodesSkipped;
  gpuFrame(gpu);
  EXPECT_EQ(gpu.shapes, kColumns * kRows);
  EXPECT_EQ(renderer->stats().nodesSkipped, before);
  const ChangeDrawn change = expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(20), 20, 20);
  EXPECT_EQ(change.shapes, 1);
  EXPECT_EQ(change.skipped, uint64_t(kColumns * kRows - 1));
  EXPECT_EQ(change.wholeSkipped, 0u);
}

// A definition's meshes are imported once and kept with it; an evicted
// list leaves the definition without one and is imported again at the
// next draw, which draws the same frame.
TEST_F(GpuStageFrames, RenderListsStayWithTheirDefinitionsUntilEvicted) {
  if (!worldReady()) return;
  auto movie = [] {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 800, 600, rgb(200, 40, 40)), 1);
    swf.tags.defineShape(2, triangle(rgb(20, 160, 60, 180)), 3);
    swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 300)});
    swf.tags.placeObject2({.depth = 2, .characterId = 2});
    swf.tags.placeObject2({.depth = 3, .characterId = 1, .matrix = Matrix::translate(2000, 1200)});
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder swf = movie();
  GpuScene scene(gc(), swf);
  gl::MeshCache& cache = renderer->meshCache();
  StageFrame first = gpuFrame(scene);
  EXPECT_EQ(scene.shapes, 3);
  // Two definitions, two lists, whatever the number of nodes.
  EXPECT_EQ(cache.entryCount(), 2u);
  CharacterRecord* rect = scene.root()->childAtDepth(1)->character();
  CharacterRecord* tri = scene.root()->childAtDepth(2)->character();
  ASSERT_NE(rect->definition.gpuList.list, nullptr);
  ASSERT_NE(tri->definition.gpuList.list, nullptr);
  gl::MeshCacheEntry* kept = rect->definition.gpuList.list;
  StageFrame again = gpuFrame(scene);
  EXPECT_EQ(rect->definition.gpuList.list, kept);
  EXPECT_EQ(compare(first, again).first, 0);
  // Nothing changed: no frame unless forced; a move draws one.
  EXPECT_EQ(scene.frame(*renderer, *frame, false), GpuFrameResult::kUnchanged);
  DisplayNode* moved = scene.root()->childAtDepth(3);
  moved->setMatrix(FixedMatrix{0x10000, 0, 0, 0x10000, 2100, 1300});
  moved->invalidate(nodeflag::kPositionChanged);
  EXPECT_EQ(scene.frame(*renderer, *frame, false), GpuFrameResult::kDrawn);
  EXPECT_EQ(scene.frame(*renderer, *frame, false), GpuFrameResult::kUnchanged);
  moved->setMatrix(FixedMatrix{0x10000, 0, 0, 0x10000, 2000, 1200});
  moved->invalidate(nodeflag::kPositionChanged);
  // A budget below one list: each insert evicts the other definition's.
  cache.setBudget(1);
  cache.clear();
  EXPECT_EQ(rect->definition.gpuList.list, nullptr);
  EXPECT_EQ(tri->definition.gpuList.list, nullptr);
  StageFrame evicted = gpuFrame(scene);
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_TRUE((rect->definition.gpuList.list == nullptr) != (tri->definition.gpuList.list == nullptr));
  EXPECT_EQ(compare(first, evicted).first, 0);
  // The renderer's resources going empties the cache and every slot.
  cache.setBudget(gl::MeshCache::kRendererBudget);
  gpuFrame(scene);
  renderer->releaseGpuResources();
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(rect->definition.gpuList.list, nullptr);
  EXPECT_EQ(tri->definition.gpuList.list, nullptr);
  StageFrame restored = gpuFrame(scene);
  EXPECT_EQ(compare(first, restored).first, 0);
}

// A movie of one blue rectangle, for scenes whose bitmaps and drawings lie
// over it.
test::SwfBuilder rectangleMovie() {
  test::SwfBuilder swf(10);
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 1400, 900, rgb(30, 90, 200)), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(300, 200)});
  swf.tags.showFrame();
  return swf;
}

// A Bitmap node on a root, showing `core` through `m` (below the root's
// other children with `first`).
struct ShownBitmap {
  ShownBitmap(GC* gc, DisplayNode* root, bitmap::BitmapDataCore* core, const FixedMatrix& m, bool smoothing,
              bool first = false) {
    character.init(nullptr, 0xFFFF, CharacterKind::BitmapData, 255);
    character.bounds = character.edgeBounds = SRECT{0, core->width() * 20, 0, core->height() * 20};
    node = DisplayNode::create(gc, &character);
    hold = std::make_unique<CollectorRoot>(gc, &node, sizeof node);
    source = std::make_unique<BitmapNodeSource>(core, node);
    source->smoothing = smoothing;
    character.body = source.get();
    node->setFlags(nodeflag::kVisible);
    node->setMatrix(m);
    root->linkChildBefore(node, first ? root->firstChild() : nullptr);
  }
  ~ShownBitmap() {
    node->tearDown();
    source.reset();
  }
  CharacterRecord character;
  DisplayNode* node = nullptr;
  std::unique_ptr<CollectorRoot> hold;
  std::unique_ptr<BitmapNodeSource> source;
};

// A node with drawing commands is drawn from GPU shapes exported from its
// commands, no picture of the CPU's paint: the shape is kept with the
// commands and in the mesh cache while the drawing stays, released when it
// changes (the cache holds one list for it, never two) and when the node goes.
TEST_F(GpuStageFrames, DrawingsAreGpuShapesKeptUntilTheyChange) {
  if (!worldReady()) return;
  auto movie = rectangleMovie;
  auto draw = [](VectorCommandList& g, VectorListOwner* owner, int32_t right) {
    g.clear(owner);
    g.beginFill(owner, 0x14A05A, false, 70);
    g.moveTo(owner, 400, 300);
    g.lineTo(owner, right, 300);
    g.curveTo(owner, right + 600, 700, right, 1100);
    g.lineTo(owner, 400, 1100);
    g.lineTo(owner, 400, 300);
    g.endFill(owner);
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  DisplayNode* drawn[2] = {DisplayNode::create(gc()), DisplayNode::create(gc())};
  CollectorRoot hold(gc(), drawn, sizeof drawn);
  DisplayNode* roots[2] = {cpu.root(), gpu.root()};
  for (int i = 0; i < 2; ++i) {
    drawn[i]->setFlags(nodeflag::kVisible);
    FixedMatrix m;
    FixedMatrix::set(m, 200, 100, std::cos(0.2), std::sin(0.2), -std::sin(0.2), std::cos(0.2));
    drawn[i]->setMatrix(m);
    draw(drawn[i]->graphics(), drawn[i]->graphicsOwner(), 1600);
    roots[i]->linkChildBefore(drawn[i], nullptr);
  }
  gl::BitmapTextureCache& textures = renderer->bitmapTextures();
  gl::MeshCache& cache = renderer->meshCache();
  VectorCommandList& list = drawn[1]->graphics();
  cpu.frame();
  StageFrame first = gpuFrame(gpu);
  auto [worst, far] = compare(cpu.pixels, first);
  writeSideBySide(cpu.pixels, first, "drawing");
  std::printf("[ frame    ] drawing        worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  EXPECT_LE(worst, 32);
  EXPECT_LE(far, 0.02);
  EXPECT_EQ(textures.textureCount(), 0u);
  // The rectangle's list and the drawing's.
  EXPECT_EQ(cache.entryCount(), 2u);
  ASSERT_NE(list.gpuShape, nullptr);
  EXPECT_EQ(list.gpuShape->cache, &cache);
  EXPECT_EQ(list.hasGpuCache, 1);
  const gl::MeshCacheEntry* kept = list.gpuShape;
  // The same drawing: the same shape.
  EXPECT_EQ(compare(first, gpuFrame(gpu)).first, 0);
  EXPECT_EQ(list.gpuShape, kept);
  // A changed drawing lets its shape go at once and is built again at its next draw.
  for (int i = 0; i < 2; ++i) draw(drawn[i]->graphics(), drawn[i]->graphicsOwner(), 2200);
  EXPECT_EQ(list.gpuShape, nullptr);
  EXPECT_EQ(list.hasGpuCache, 0);
  EXPECT_EQ(cache.entryCount(), 1u);
  cpu.frame();
  StageFrame changed = gpuFrame(gpu);
  EXPECT_EQ(cache.entryCount(), 2u);
  EXPECT_EQ(textures.textureCount(), 0u);
  std::tie(worst, far) = compare(cpu.pixels, changed);
  writeSideBySide(cpu.pixels, changed, "drawingChanged");
  EXPECT_LE(worst, 32);
  EXPECT_LE(far, 0.02);
  // An append alone lets it go too (what it changes shows at the next draw).
  list.lineStyle(drawn[1]->graphicsOwner(), 2, 0, false, 0, 0, 100);
  EXPECT_EQ(list.gpuShape, nullptr);
  EXPECT_EQ(cache.entryCount(), 1u);
  gpuFrame(gpu);
  EXPECT_EQ(cache.entryCount(), 2u);
  // The node's going takes its shape out of the cache.
  for (DisplayNode* n : drawn) n->tearDown();
  EXPECT_EQ(cache.entryCount(), 1u);
}

// The cache letting a drawing's shape go (past its budget) leaves the
// commands without it; the next draw builds it again.
TEST_F(GpuStageFrames, AnEvictedDrawingShapeIsBuiltAgain) {
  if (!worldReady()) return;
  test::SwfBuilder gpuMovie = rectangleMovie();
  GpuScene gpu(gc(), gpuMovie);
  DisplayNode* drawn = DisplayNode::create(gc());
  CollectorRoot hold(gc(), &drawn, sizeof drawn);
  drawn->setFlags(nodeflag::kVisible);
  VectorCommandList& g = drawn->graphics();
  VectorListOwner* owner = drawn->graphicsOwner();
  g.beginFill(owner, 0xC03020, false, 100);
  g.moveTo(owner, 200, 200);
  g.lineTo(owner, 1800, 400);
  g.lineTo(owner, 900, 1600);
  g.endFill(owner);
  gpu.root()->linkChildBefore(drawn, nullptr);
  const StageFrame first = gpuFrame(gpu);
  gl::MeshCache& cache = renderer->meshCache();
  ASSERT_NE(g.gpuShape, nullptr);
  cache.clear();
  EXPECT_EQ(g.gpuShape, nullptr);
  EXPECT_EQ(g.hasGpuCache, 0);
  EXPECT_EQ(compare(first, gpuFrame(gpu)).first, 0);
  EXPECT_NE(g.gpuShape, nullptr);
  renderer->releaseGpuResources();
  EXPECT_EQ(g.gpuShape, nullptr);
  drawn->tearDown();
}

// The digits and signs of a sum in DejaVu Sans, and a blue line of one sum
// in them (font character 1).
struct SumText {
  swf::FontSource font = swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  std::vector<uint16_t> codes = {'+', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '='};
  swf::TextRecord line() const {
    swf::TextRecord r;
    r.fontId = 1;
    r.color = rgb(20, 40, 160);
    r.x = 60;
    r.y = 580;
    r.height = 480;
    r.glyphs = swf::layOutText(font, u"12+34=46", 480, codes);
    return r;
  }
};

// Static text with advanced anti-aliasing: its glyph images go through the
// glyph atlas, one draw call a text, placed on the pixels the CPU paint
// places them on (drawn at the stage's size and the CPU's render scale, so
// the images are the same ones); a tint reaches the glyphs. Every glyph of
// the frame is placed before the first text draws.
TEST_F(GpuStageFrames, TextGlyphImagesAreDrawnFromTheAtlas) {
  if (!worldReady()) return;
  const SumText sum;
  const swf::FontSource& font = sum.font;
  const std::vector<uint16_t>& codes = sum.codes;
  auto movie = [&] {
    test::SwfBuilder swf(10);
    swf.tags.tag(75, swf::defineFontBody(1, font, swf::FontTagOptions{}, codes));
    swf::TextRecord line = sum.line();
    swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {line}, 2));
    swf::TextRecord small = line;
    small.height = 360;
    small.glyphs = swf::layOutText(font, u"12+34=46", 360, codes);
    swf.tags.tag(33, swf::defineTextBody(4, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {small}, 2));
    // Advanced anti-aliasing, pixel grid fitting.
    for (uint8_t id : {2, 4})
      swf.tags.tag(74, std::vector<uint8_t>{id, 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    swf.tags.defineShape(3, Shape::rectangle(0, 0, 1200, 500, rgb(240, 200, 60)), 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(200, 1300)});
    swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(200, 400)});
    swf::ColorTransform red{.hasMult = true, .mult = {256, 64, 64, 256}};
    swf.tags.placeObject2({.depth = 3, .characterId = 2, .matrix = Matrix::translate(200, 1200), .colorTransform = red});
    swf.tags.placeObject2({.depth = 4, .characterId = 4, .matrix = Matrix::translate(200, 1800)});
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie, 1);
  gl::GpuLayer small(display->platformGl());
  small.renderTarget().setPlain(true);
  small.setSize(kSW, kSH);
  cpu.frame();
  // One page for the whole frame: each text's glyphs are drawn before the
  // next text's new ones are placed, so the page must hold them all already.
  gl::GlyphAtlasCache& atlas = renderer->glyphAtlas();
  atlas.setPageBudget(1);
  ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
  StageFrame drawn = readStageSized(small);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  small.releaseGpuData();
  auto [worst, far] = compare(cpu.pixels, drawn);
  writeSideBySide(cpu.pixels, drawn, "text");
  std::printf("[ frame    ] text           worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  // Each text's glyphs of one colour go as one strip, the tinted copy's
  // too (a strip belongs to its text's run; it does not share them).
  EXPECT_EQ(atlas.stripRunCount(), 3u);
  EXPECT_EQ(atlas.glyphCount(), 3u);
  EXPECT_EQ(atlas.pages().size(), 1u);
  // The three texts follow each other: one draw for the run (a shape
  // drawn between two would split it, the glyphs drawn in their place).
  EXPECT_EQ(atlas.drawCalls(), 1u);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, 0.01);
}

// Width-0 lines are hairlines one pixel wide at any scale (here 1, 1/4 and
// 4), on the GPU as lines of one pixel, on the CPU as one-pixel strokes.
// Compared at the stage's size as a user sees it (drawn four times larger,
// a GPU line is a quarter of a pixel): the lines along the axes, on pixel
// centres, are the same pixels; the GPU's slanted line is aliased, so only
// its ink is compared. The CPU used to draw none.
TEST_F(GpuStageFrames, HairlinesAreOnePixelWideAsTheCpuDrawsThem) {
  if (!worldReady()) return;
  const double scales[] = {1, 0.25, 4};
  auto movie = [&] {
    test::SwfBuilder swf(10);
    for (int i = 0; i < 3; i++) {
      const double k = scales[i];
      Shape line;
      line.lines.push_back(swf::LineStyle{.width = 0, .color = rgb(0, 0, 0)});
      line.moveTo(0, 0).styles({}, {}, 1).lineBy(int32_t(800 / k), 0).lineBy(0, int32_t(800 / k))
          .lineBy(int32_t(-700 / k), int32_t(1000 / k));
      swf.tags.defineShape(uint16_t(i + 1), line, 1);
      const int32_t f = int32_t(k * 65536);
      swf.tags.placeObject2({.depth = uint16_t(i + 1), .characterId = uint16_t(i + 1),
                             .matrix = Matrix{.hasScale = true, .scaleX = f, .scaleY = f,
                                              .tx = 130 + 1000 * i, .ty = 210}});
    }
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie, 1);
  gl::GpuLayer small(display->platformGl());
  small.renderTarget().setPlain(true);
  small.setSize(kSW, kSH);
  cpu.frame();
  ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
  StageFrame drawn = readStageSized(small);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  small.releaseGpuData();
  writeSideBySide(cpu.pixels, drawn, "hairlines");
  // Ink from the red channel, black over the stage's 0xF0.
  auto ink = [](uint32_t p) { return double(240 - int(p >> 16 & 255)) / 240; };
  for (int i = 0; i < 3; ++i) {
    // The slanted line, 35 pixels across 50 rows: one pixel a row on the GPU
    // (aliased), 61/50 of one on the CPU (one pixel wide across the slant;
    // its sub-pixel offsets make it a tenth wider, as any one-pixel line).
    double cpuLeast = 9, cpuMost = 0, gpuLeast = 9, gpuMost = 0;
    for (int32_t y = 53; y < 98; ++y) {
      double c = 0, g = 0;
      for (int32_t x = 50 * i; x < 50 * i + 50; ++x) {
        c += ink(cpu.pixels[size_t(y) * kSW + size_t(x)]);
        g += ink(drawn[size_t(y) * kSW + size_t(x)]);
      }
      cpuLeast = std::min(cpuLeast, c), cpuMost = std::max(cpuMost, c);
      gpuLeast = std::min(gpuLeast, g), gpuMost = std::max(gpuMost, g);
    }
    std::printf("[ frame    ] hairline at %.2f: ink a row CPU %.2f to %.2f, GPU %.2f to %.2f\n", scales[i], cpuLeast,
                cpuMost, gpuLeast, gpuMost);
    EXPECT_GE(cpuLeast, 1.1) << scales[i];
    EXPECT_LE(cpuMost, 1.45) << scales[i];
    EXPECT_GE(gpuLeast, 0.95) << scales[i];
    EXPECT_LE(gpuMost, 1.05) << scales[i];
    // The line along x (row 10) and along y (column 46 + 50 i), away from the ends.
    const int32_t left = 6 + 50 * i, right = left + 40;
    for (int32_t x = left + 2; x < right - 2; ++x)
      EXPECT_EQ(cpu.pixels[size_t(10) * kSW + size_t(x)], drawn[size_t(10) * kSW + size_t(x)]) << x;
    for (int32_t y = 13; y < 48; ++y)
      EXPECT_EQ(cpu.pixels[size_t(y) * kSW + size_t(right)], drawn[size_t(y) * kSW + size_t(right)]) << y;
  }
}

// A thousand frames of changing content within a small budget: the mesh
// cache never holds more than its budget (but for the one list just made),
// every list the cache let go left its definition without one, and a frame
// drawn after all that is the CPU's.
TEST_F(GpuStageFrames, AThousandFramesOfChangingShapesStayWithinTheMeshBudget) {
  if (!worldReady()) return;
  constexpr int kShapes = 40;
  auto movie = [] {
    test::SwfBuilder swf(10);
    for (int i = 0; i < kShapes; ++i) {
      Shape star;
      star.fills.push_back(swf::FillStyle::solid(rgb(uint8_t(40 + 5 * i), uint8_t(200 - 4 * i), 90, 200)));
      star.moveTo(0, 0).styles(1, {}, {});
      int32_t x = 0, y = 0;
      for (int k = 1; k <= 10 + i % 7; ++k) {
        const int32_t dx = (k % 2 ? 300 : -200) + i, dy = (k % 3 ? 150 : -250) + k * 10;
        star.lineBy(dx, dy);
        x += dx, y += dy;
      }
      star.lineBy(-x, -y);
      swf.tags.defineShape(uint16_t(1 + i), star, 3);
      swf.tags.placeObject2({.depth = uint16_t(1 + i), .characterId = uint16_t(1 + i),
                             .matrix = Matrix::translate(100 + (i % 8) * 350, 100 + (i / 8) * 450)});
    }
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder gpuMovie = movie();
  GpuScene gpu(gc(), gpuMovie);
  gl::MeshCache& cache = renderer->meshCache();
  // Room for about six of the forty lists.
  gpuFrame(gpu);
  const uint32_t budget = cache.totalSize() * 6 / kShapes;
  cache.setBudget(budget);
  cache.clear();
  auto show = [&](DisplayNode* root, int step) {
    for (int i = 0; i < kShapes; ++i) {
      DisplayNode* n = root->childAtDepth(1 + i);
      // Five shapes a frame, moving through the forty.
      const bool on = (i - step % kShapes + kShapes) % kShapes < 5;
      if (on == n->hasFlag(nodeflag::kVisible)) continue;
      if (on)
        n->setFlags(nodeflag::kVisible);
      else
        n->clearFlags(nodeflag::kVisible);
      n->invalidate(nodeflag::kChanged);
    }
  };
  for (int f = 0; f < 1000; ++f) {
    show(gpu.root(), f * 3);
    ASSERT_EQ(gpu.frame(*renderer, *frame, false), GpuFrameResult::kDrawn) << f;
    ASSERT_TRUE(cache.totalSize() <= budget || cache.entryCount() == 1) << f;
    size_t held = 0;
    for (int i = 0; i < kShapes; ++i) held += gpu.root()->childAtDepth(1 + i)->character()->definition.gpuList.list != nullptr;
    ASSERT_EQ(held, cache.entryCount()) << f;
  }
  test::SwfBuilder cpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  show(cpu.root(), 999 * 3);
  cpu.frame();
  StageFrame last = gpuFrame(gpu);
  auto [worst, far] = compare(cpu.pixels, last);
  writeSideBySide(cpu.pixels, last, "thousandFrames");
  EXPECT_LE(worst, 40);
  EXPECT_LE(far, 0.02);
}

// Glyphs wait to be drawn with the texts after them, never past a shape:
// a text under an opaque bar and another over it are two atlas draws, the
// bar hiding the first text where it covers it.
TEST_F(GpuStageFrames, TextsDrawInTheirPlaceAmongShapes) {
  if (!worldReady()) return;
  const SumText sum;
  const swf::FontSource& font = sum.font;
  const std::vector<uint16_t>& codes = sum.codes;
  auto movie = [&] {
    test::SwfBuilder swf(10);
    swf.tags.tag(75, swf::defineFontBody(1, font, swf::FontTagOptions{}, codes));
    swf::TextRecord line = sum.line();
    swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {line}, 2));
    swf.tags.tag(74, std::vector<uint8_t>{2, 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    swf.tags.defineShape(3, Shape::rectangle(0, 0, 1400, 300, rgb(240, 200, 60)), 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(200, 400)});
    swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(300, 640)});
    swf.tags.placeObject2({.depth = 3, .characterId = 2, .matrix = Matrix::translate(400, 1100)});
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie, 1);
  gl::GpuLayer small(display->platformGl());
  small.renderTarget().setPlain(true);
  small.setSize(kSW, kSH);
  cpu.frame();
  gl::GlyphAtlasCache& atlas = renderer->glyphAtlas();
  const uint64_t before = atlas.drawCalls();
  ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
  StageFrame drawn = readStageSized(small);
  small.releaseGpuData();
  EXPECT_EQ(atlas.drawCalls() - before, 2u);
  auto [worst, far] = compare(cpu.pixels, drawn);
  writeSideBySide(cpu.pixels, drawn, "textAmongShapes");
  std::printf("[ frame    ] textAmongShapes worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, 0.01);
}

// A fill clear of the glyphs queued before it joins the batch of fills,
// which draws before them: a text, a bar below it, the text again over the
// bar and a bar beside both are one batch and one atlas draw. The frame is
// the one drawn with every fill on its own, and the CPU's.
TEST_F(GpuStageFrames, FillsClearOfQueuedGlyphsJoinTheBatchDrawnBeforeThem) {
  if (!worldReady()) return;
  const SumText sum;
  auto movie = [&] {
    test::SwfBuilder swf(10);
    swf.tags.tag(75, swf::defineFontBody(1, sum.font, swf::FontTagOptions{}, sum.codes));
    swf::TextRecord line = sum.line();
    swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {line}, 2));
    swf.tags.tag(74, std::vector<uint8_t>{2, 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    swf.tags.defineShape(3, Shape::rectangle(0, 0, 2600, 500, rgb(240, 200, 60)), 1);
    swf.tags.defineShape(4, Shape::rectangle(0, 0, 300, 1800, rgb(60, 160, 90, 160)), 3);
    swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(200, 400)});
    swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(200, 1300)});
    swf.tags.placeObject2({.depth = 3, .characterId = 2, .matrix = Matrix::translate(200, 1150)});
    swf.tags.placeObject2({.depth = 4, .characterId = 4, .matrix = Matrix::translate(2900, 200)});
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie, 1);
  gl::GpuLayer small(display->platformGl());
  small.renderTarget().setPlain(true);
  small.setSize(kSW, kSH);
  cpu.frame();
  gl::RendererStats& stats = renderer->stats();
  gl::GlyphAtlasCache& atlas = renderer->glyphAtlas();
  ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);  // glyphs placed and uploaded
  const uint64_t draws0 = stats.drawCalls, atlas0 = atlas.drawCalls();
  ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
  StageFrame batched = readStageSized(small);
  EXPECT_EQ(stats.drawCalls - draws0, 2u);
  EXPECT_EQ(atlas.drawCalls() - atlas0, 1u);
  renderer->setBatching(false);
  ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
  StageFrame alone = readStageSized(small);
  renderer->setBatching(true);
  small.releaseGpuData();
  auto [same, sameFar] = compare(alone, batched);
  EXPECT_EQ(same, 0) << "the batched frame is the one of fills drawn alone";
  EXPECT_EQ(sameFar, 0);
  auto [worst, far] = compare(cpu.pixels, batched);
  writeSideBySide(cpu.pixels, batched, "fillsClearOfGlyphs");
  std::printf("[ frame    ] fillsClearOfGlyphs worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  EXPECT_LE(worst, 24);
  EXPECT_LE(far, 0.01);
}

// A fill of the stage's colour over nothing drawn this frame changes no pixel of the cleared stage and is left
// out; over a fill, a gradient or glyphs drawn before it, it is drawn. Each frame is the one drawn with every
// fill on its own, and the CPU's.
TEST_F(GpuStageFrames, FillsOfTheStageColourOverNothingDrawnAreLeftOut) {
  if (!worldReady()) return;
  const SumText sum;
  const swf::Rgba stage = rgb(0xF0, 0xF0, 0xE0);
  Shape ramp = Shape::rectangle(0, 0, 1000, 600, rgb(0, 0, 0));
  ramp.fills[0] = swf::FillStyle{.type = 0x10,
                                 .matrix = Matrix{.hasScale = true, .scaleX = 0x4000, .scaleY = 0x4000, .tx = 500,
                                                  .ty = 300},
                                 .gradient = {{0, rgb(255, 255, 0)}, {255, rgb(0, 120, 255)}}};
  enum Under { kNothing, kFill, kGradient, kText };
  struct Case {
    const char* name;
    Under under;      ///< What lies under the stage-coloured rectangle, drawn before it.
    bool redOver;     ///< A red rectangle over it after.
    uint64_t onClear;
  };
  const Case cases[] = {
      {"alone", kNothing, false, 1},      {"underAFill", kNothing, true, 1}, {"overAFill", kFill, false, 0},
      {"overAGradient", kGradient, false, 0}, {"overText", kText, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto movie = [&] {
      test::SwfBuilder swf(10);
      swf.tags.tag(75, swf::defineFontBody(1, sum.font, swf::FontTagOptions{}, sum.codes));
      swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {sum.line()}, 2));
      swf.tags.tag(74, std::vector<uint8_t>{2, 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
      swf.tags.defineShape(3, Shape::rectangle(0, 0, 1000, 600, rgb(200, 40, 40)), 1);
      swf.tags.defineShape(4, ramp, 3);
      swf.tags.defineShape(5, Shape::rectangle(0, 0, 1400, 700, stage), 1);
      const uint16_t under = k.under == kFill ? 3 : k.under == kGradient ? 4 : k.under == kText ? 2 : 0;
      if (under) swf.tags.placeObject2({.depth = 1, .characterId = under, .matrix = Matrix::translate(200, 200)});
      swf.tags.placeObject2({.depth = 2, .characterId = 5, .matrix = Matrix::translate(500, 400)});
      if (k.redOver) swf.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = Matrix::translate(900, 700)});
      // Apart from all of them, so that the frame has ink whatever the case.
      swf.tags.placeObject2({.depth = 4, .characterId = 3, .matrix = Matrix::translate(2000, 1600)});
      swf.tags.showFrame();
      return swf;
    };
    test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie, 1);
    gl::GpuLayer small(display->platformGl());
    small.renderTarget().setPlain(true);
    small.setSize(kSW, kSH);
    cpu.frame();
    gl::RendererStats& stats = renderer->stats();
    ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);  // glyphs placed and uploaded
    const uint64_t onClear0 = stats.fillsOnClear;
    ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
    StageFrame batched = readStageSized(small);
    EXPECT_EQ(stats.fillsOnClear - onClear0, k.onClear);
    renderer->setBatching(false);
    ASSERT_EQ(gpu.frame(*renderer, small), GpuFrameResult::kDrawn);
    StageFrame alone = readStageSized(small);
    renderer->setBatching(true);
    small.releaseGpuData();
    auto [same, sameFar] = compare(alone, batched);
    EXPECT_EQ(same, 0) << "the batched frame is the one of fills drawn alone";
    EXPECT_EQ(sameFar, 0);
    auto [worst, far] = compare(cpu.pixels, batched);
    writeSideBySide(cpu.pixels, batched, std::string("stageColoured_") + k.name);
    EXPECT_LE(worst, 24);
    EXPECT_LE(far, 0.01);
  }
}

// Texts apart from a change are left out of its frame with their glyphs;
// one it meets draws in its place. Either way the frame is the whole one.
TEST_F(GpuStageFrames, TextsApartFromAChangeAreLeftOut) {
  if (!worldReady()) return;
  const SumText sum;
  const swf::FontSource& font = sum.font;
  const std::vector<uint16_t>& codes = sum.codes;
  test::SwfBuilder movie(10);
  movie.tags.tag(75, swf::defineFontBody(1, font, swf::FontTagOptions{}, codes));
  swf::TextRecord line = sum.line();
  movie.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 3000, 0, 700}, swf::Matrix{}, {line}, 2));
  movie.tags.tag(74, std::vector<uint8_t>{2, 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
  movie.tags.defineShape(3, Shape::rectangle(0, 0, 200, 200, rgb(240, 200, 60)), 1);
  movie.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(100, 0)});
  movie.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(100, 1300)});
  movie.tags.placeObject2({.depth = 3, .characterId = 3, .matrix = Matrix::translate(2800, 2100)});
  movie.tags.showFrame();
  GpuScene gpu(gc(), movie);
  gl::GlyphAtlasCache& atlas = renderer->glyphAtlas();
  gpuFrame(gpu);
  uint64_t before = atlas.drawCalls();
  SCOPED_TRACE("apart");
  const ChangeDrawn apart = expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(3), 40, -20);
  EXPECT_EQ(apart.shapes, 1);
  EXPECT_EQ(apart.skipped, 2u);
  // The whole frame drawn after it draws both texts in one run.
  EXPECT_EQ(atlas.drawCalls() - before, 1u);
  before = atlas.drawCalls();
  SCOPED_TRACE("met");
  const ChangeDrawn met = expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(2), 20, 0);
  EXPECT_EQ(met.shapes, 1);
  EXPECT_EQ(met.skipped, 2u);
  // One run for the text it met, one for the whole frame's two.
  EXPECT_EQ(atlas.drawCalls() - before, 2u);
}

// A 3D sprite holding a text over a rectangle is drawn flat on the GPU too:
// the text's picture and glyph images go into the sprite's surface (the
// glyphs through the atlas), which is then turned, as the CPU shows it.
TEST_F(GpuStageFrames, TextInAThreeDSpriteIsDrawnFlatThenTurned) {
  if (!worldReady()) return;
  const SumText sum;
  auto movie = [&] {
    test::SwfBuilder swf(10);
    swf.tags.tag(75, swf::defineFontBody(1, sum.font, swf::FontTagOptions{}, sum.codes));
    swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {sum.line()}, 2));
    swf.tags.defineShape(3, Shape::rectangle(0, 0, 2400, 900, rgb(240, 200, 60)), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 3});
    body.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(100, 100)});
    body.showFrame();
    swf.tags.defineSprite(4, 1, body);
    swf.tags.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(400, 600)});
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  for (DisplayNode* root : {cpu.root(), gpu.root()}) {
    Transform3DState* t = make3D(root->childAtDepth(1));
    Matrix3D::prependAxisRotation(t->local, 1, 30 * 3.14159265358979 / 180);
    t->local.m[14] += 300;
  }
  cpu.frame();
  const gl::RendererStats& stats = renderer->stats();
  const uint64_t paints = stats.projectedPaints, surfaces = stats.projectedSurfaces;
  StageFrame drawn = gpuFrame(gpu);
  EXPECT_EQ(stats.projectedPaints, paints);
  EXPECT_EQ(stats.projectedSurfaces, surfaces + 1);
  auto [worst, far] = compare(cpu.pixels, drawn);
  writeSideBySide(cpu.pixels, drawn, "threeDText");
  std::printf("[ frame    ] threeDText     worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  // (The GPU's surface holds the glyphs rasterised at the target's size, the CPU's at the stage's: their edges
  // differ most.)
  EXPECT_LE(worst, 96);
  EXPECT_LE(far, 0.05);
  // Kept: a frame again draws the same pixels and no surface.
  EXPECT_EQ(compare(gpuFrame(gpu), drawn).first, 0);
  EXPECT_EQ(stats.projectedSurfaces, surfaces + 1);
}

// A sprite's scroll rectangle shows only its box of the content, scrolled
// to its place; an opaque background fills the box (or the bounds) below
// the content; turned, the box turns with it. As the CPU paint draws them.
TEST_F(GpuStageFrames, ScrollRectanglesAndBackgroundsClipAndFillAsTheCpuDraws) {
  if (!worldReady()) return;
  auto movie = [] {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1000, 800, rgb(210, 30, 30)), 1);
    swf.tags.defineShape(2, Shape::rectangle(600, 400, 800, 700, rgb(30, 30, 210)), 1);
    swf.tags.defineShape(3, Shape::rectangle(1600, 0, 300, 1100, rgb(30, 170, 60)), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.depth = 2, .characterId = 2});
    body.placeObject2({.depth = 3, .characterId = 3});
    body.showFrame();
    swf.tags.defineSprite(4, 1, body);
    swf.tags.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(400, 300)});
    // Apart from the sprite: its move leaves the sprite's subtree out.
    swf.tags.defineShape(5, Shape::rectangle(0, 0, 200, 200, rgb(90, 90, 90)), 1);
    swf.tags.placeObject2({.depth = 2, .characterId = 5, .matrix = Matrix::translate(2600, 1800)});
    swf.tags.showFrame();
    return swf;
  };
  NodeEffects scroll;
  scroll.flags = NodeEffects::kScrollRect;
  scroll.scrollX = 500, scroll.scrollY = 200, scroll.scrollWidth = 1200, scroll.scrollHeight = 700;
  NodeEffects scrollOnBackground = scroll;
  scrollOnBackground.flags |= NodeEffects::kOpaqueBackground;
  scrollOnBackground.red = 0xC8, scrollOnBackground.green = 0xB4;
  NodeEffects background;
  background.flags = NodeEffects::kOpaqueBackground;
  background.red = 0xC8, background.green = 0xB4;
  // A background without a scroll rectangle fills the layer's bounds,
  // which the layer pads by one step of the stage's render scale: a pixel
  // for the CPU at scale 4, a quarter of one for the GPU drawn four times
  // the size at scale 1; its right and bottom edges are that far apart.
  struct Case {
    const char* name;
    NodeEffects effects;
    double turn;
    int worst;
    double farShare;
  } cases[] = {{"scroll", scroll, 0, 40, 0.02},
               {"scrollTurned", scroll, 0.3, 40, 0.02},
               {"scrollOnBackground", scrollOnBackground, 0, 40, 0.02},
               {"background", background, 0, 255, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    cpu.tree().setEffectsLookup(gpuTestEffects);
    gpu.tree().setEffectsLookup(gpuTestEffects);
    for (DisplayNode* root : {cpu.root(), gpu.root()}) {
      DisplayNode* sprite = root->childAtDepth(1);
      gpuEffectsTable()[sprite] = c.effects;
      if (c.turn != 0) {
        FixedMatrix m;
        FixedMatrix::set(m, 900, 300, std::cos(c.turn), std::sin(c.turn), -std::sin(c.turn), std::cos(c.turn));
        sprite->setMatrix(m);
      }
      sprite->invalidate(nodeflag::kChanged);
    }
    cpu.frame();
    StageFrame drawn = gpuFrame(gpu);
    auto [worst, far] = compare(cpu.pixels, drawn);
    writeSideBySide(cpu.pixels, drawn, c.name);
    std::printf("[ frame    ] %-18s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(far, c.farShare);
    // The scroll rectangle bounds the sprite's subtree: a change apart
    // from it leaves the subtree out (a background alone bounds nothing).
    const ChangeDrawn change = expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(2), 40, -20);
    EXPECT_EQ(change.shapes, 1);
    EXPECT_EQ(change.skipped, c.effects.flags & NodeEffects::kScrollRect ? 1u : 3u);
    gpuEffectsTable().clear();
  }
}

// A filter only the CPU draws (a kind the GPU has no filter for): it
// inverts the colours and grows nothing.
class CpuOnlyInvert final : public filters::FilterRecord {
 public:
  /// `fails`: the CPU cannot run it either (its apply answers false).
  explicit CpuOnlyInvert(bool fails = false) : fails_(fails) {}
  int32_t filterKind() const override { return filters::kShader; }
  int32_t legacyObjectKind() const override { return 0; }
  const char* apiClassName() const override { return "test.CpuOnlyInvert"; }
  bool filterRect(const SRECT&, const SRECT& in, SRECT* out, int32_t, const filters::FilterScale&) override {
    *out = in;
    return true;
  }
  bool apply(bitmap::BitmapSurface* source, const SRECT& r, bitmap::BitmapSurface* dest, const SRECT& d,
             const SRECT&, const filters::FilterScale&) override {
    if (fails_ || !source->lock(nullptr)) return false;
    if (!dest->lock(nullptr)) {
      source->unlock(false);
      return false;
    }
    for (int32_t y = r.ymin; y < r.ymax; ++y)
      for (int32_t x = r.xmin; x < r.xmax; ++x) {
        const uint32_t p = source->row32(y)[x], a = p >> 24;
        const uint32_t q = a << 24 | (a - (p >> 16 & 255)) << 16 | (a - (p >> 8 & 255)) << 8 | (a - (p & 255));
        dest->row32(y - r.ymin + (r.ymin - d.ymin))[x - r.xmin + (r.xmin - d.xmin)] = q;
      }
    dest->unlock(true);
    source->unlock(false);
    return true;
  }
  bool applyBand(const filters::FilterBand&) override { return false; }
  std::unique_ptr<filters::FilterRecord> clone() const override { return std::make_unique<CpuOnlyInvert>(fails_); }
  bool equals(const filters::FilterRecord& o) const override { return o.filterKind() == filterKind(); }

 private:
  bool fails_;
};

// A sprite of a red bar under a translucent blue curve, given filters or
// a cached surface and drawn by both paints: the GPU draws the subtree into
// a surface of its own, runs its GPU filters (four times the size, at four
// times the filters' scale) and composes the result where the CPU puts its
// filtered layer. Blurred edges are sampled differently (the GPU's taps
// over halved images against the CPU's box passes), so each case states
// how far apart the two may be.
TEST_F(GpuStageFrames, FilteredAndCachedSpritesComposeWhereTheCpuPutsThem) {
  if (!worldReady()) return;
  auto movie = [](bool withMask) {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1200, 500, rgb(210, 30, 30)), 1);
    Shape curved;
    curved.fills.push_back(swf::FillStyle::solid(rgb(30, 60, 200, 160)));
    curved.moveTo(0, 0).styles(1, {}, {}).lineBy(900, 0).curveBy(300, 500, -300, 500).lineBy(-900, 0).lineBy(0, -1000);
    swf.tags.defineShape(2, curved, 3);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(500, 200)});
    body.showFrame();
    swf.tags.defineSprite(3, 1, body);
    swf.tags.defineShape(4, Shape::rectangle(0, 0, 3200, 400, rgb(40, 160, 60)), 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 4, .matrix = Matrix::translate(0, 1000)});
    swf.tags.placeObject2({.depth = 2, .characterId = 3, .matrix = Matrix::translate(700, 500)});
    if (withMask) {
      swf.tags.defineShape(5, triangle(rgb(0, 0, 0)), 1);
      swf.tags.placeObject2({.depth = 5, .characterId = 5, .matrix = Matrix::translate(300, 300)});
    }
    // Two small squares: one within reach of the sprite's filters (two pixels
    // below its box), one apart from everything.
    swf.tags.defineShape(6, Shape::rectangle(0, 0, 160, 160, rgb(90, 90, 90)), 1);
    swf.tags.placeObject2({.depth = 3, .characterId = 6, .matrix = Matrix::translate(1400, 1760)});
    swf.tags.placeObject2({.depth = 4, .characterId = 6, .matrix = Matrix::translate(2800, 2050)});
    swf.tags.showFrame();
    return swf;
  };
  auto blur = [](double b, int32_t q) {
    auto r = std::make_unique<filters::BlurFilterRecord>();
    r->blurX = r->blurY = b, r->quality = q;
    return r;
  };
  auto sepia = [] {
    auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
    const float m[20] = {0.39f, 0.77f, 0.19f, 0, 10, 0.35f, 0.69f, 0.17f, 0, -20, 0.27f, 0.53f, 0.13f, 0, 0,
                         0,     0,     0,     0.8f, 0};
    std::copy(m, m + 20, r->matrix.begin());
    r->prepareMatrix();
    return r;
  };
  auto effects = [](std::vector<std::unique_ptr<filters::FilterRecord>> list, uint8_t extra = 0) {
    NodeEffects e;
    e.flags = uint8_t((list.empty() ? 0 : NodeEffects::kFilters) | extra);
    for (auto& r : list) e.filters.append(std::move(r));
    return e;
  };
  auto one = [](std::unique_ptr<filters::FilterRecord> r) {
    std::vector<std::unique_ptr<filters::FilterRecord>> v;
    v.push_back(std::move(r));
    return v;
  };
  auto two = [](std::unique_ptr<filters::FilterRecord> a, std::unique_ptr<filters::FilterRecord> b) {
    std::vector<std::unique_ptr<filters::FilterRecord>> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  };
  struct Case {
    const char* name;
    NodeEffects effects;
    bool halfAlpha;
    int worst;
    double farShare;
    bool onCpu;  ///< The GPU has no filter for it: run by the CPU.
    bool masked = false;  ///< A script mask shapes the filtered sprite.
    double turn = 0;      ///< Radians the sprite is turned by.
  };
  std::vector<Case> cases;
  cases.push_back({"cached", effects({}, NodeEffects::kCacheAsBitmap), false, 40, 0.02, false});
  cases.push_back({"cachedHalfAlpha", effects({}, NodeEffects::kCacheAsBitmap), true, 40, 0.02, false});
  cases.push_back({"colourMatrix", effects(one(sepia())), false, 40, 0.02, false});
  cases.push_back({"blurBox", effects(one(blur(6, 1))), false, 24, 0.05, false});
  cases.push_back({"blurQ3", effects(one(blur(8, 3))), false, 24, 0.05, false});
  cases.push_back({"dropShadow", effects(one(std::make_unique<filters::DropShadowFilterRecord>())), false, 48,
                   0.05, false});
  cases.push_back({"glowHalfAlpha", effects(one(std::make_unique<filters::GlowFilterRecord>())), true, 40, 0.05,
                   false});
  cases.push_back({"bevel", effects(one(std::make_unique<filters::BevelFilterRecord>())), false, 64, 0.05, false});
  cases.push_back({"blurThenShadow", effects(two(blur(4, 1), std::make_unique<filters::DropShadowFilterRecord>())),
                   false, 48, 0.05, false});
  cases.push_back({"cpuOnly", effects(one(std::make_unique<CpuOnlyInvert>())), false, 40, 0.02, true});
  cases.push_back({"blurMasked", effects(one(blur(6, 1))), false, 40, 0.05, false, true});
  // Turned over its opaque background: the background is the sprite's box,
  // turned with it. The turned surface lands a fraction of a pixel apart
  // from the CPU's (its content's edges differ as much), which the long
  // edges of the box show on more pixels.
  NodeEffects onBackground = effects({}, NodeEffects::kCacheAsBitmap | NodeEffects::kOpaqueBackground);
  onBackground.red = 0xC8, onBackground.green = 0xB4;
  cases.push_back({"cachedTurnedOnBackground", onBackground, false, 80, 0.03, false, false, 0.3});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SwfBuilder cpuMovie = movie(c.masked), gpuMovie = movie(c.masked);
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    cpu.tree().setEffectsLookup(gpuTestEffects);
    gpu.tree().setEffectsLookup(gpuTestEffects);
    for (DisplayNode* root : {cpu.root(), gpu.root()}) {
      DisplayNode* sprite = root->childAtDepth(2);
      gpuEffectsTable()[sprite] = c.effects;
      if (c.masked) {
        DisplayNode* mask = root->childAtDepth(5);
        sprite->setMaskLink(mask);
        mask->setMaskLink(sprite);
        mask->setFlags(nodeflag::kIsMask);
      }
      if (c.turn != 0) {
        FixedMatrix m;
        FixedMatrix::set(m, 900, 300, std::cos(c.turn), std::sin(c.turn), -std::sin(c.turn), std::cos(c.turn));
        sprite->setMatrix(m);
      }
      if (c.halfAlpha) {
        ColorTransformRecord ct;
        ct.alphaMultiplier = 128;
        ColorTransformRecord::updateFlags(ct);
        sprite->setColorTransform(ct);
      }
      sprite->invalidate(nodeflag::kChanged);
    }
    const uint64_t fallbacks = renderer->stats().cpuFilterFallbacks;
    cpu.frame();
    StageFrame drawn = gpuFrame(gpu);
    auto [worst, far] = compare(cpu.pixels, drawn);
    writeSideBySide(cpu.pixels, drawn, std::string("filter_") + c.name);
    std::printf("[ frame    ] %-18s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst, 100 * far);
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(far, c.farShare);
    EXPECT_EQ(renderer->stats().cpuFilterFallbacks - fallbacks, c.onCpu ? 1u : 0u);
    // A change where the filters reach past the sprite's box redraws the
    // sprite there; one apart from it leaves the sprite out.
    expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(3), 20, 20);
    const ChangeDrawn apart = expectChangeDrawsAsWholeFrame(gpu, gpu.root()->childAtDepth(4), 40, -20);
    if (!c.masked) {
      EXPECT_EQ(apart.shapes, 1);
    }
    EXPECT_GE(apart.skipped, 2u);
    gpuEffectsTable().clear();
  }
}

// At the stage's own size, as a user sees it: the frame multisampled as the
// stage's quality asks, and a cached or filtered sprite's surface as well,
// so a turned sprite's edges are as smooth through its surface as drawn
// plainly (and as the CPU draws them), not stepped.
TEST_F(GpuStageFrames, SurfacesAreAntiAliasedAsTheFrameIs) {
  if (!worldReady()) return;
  auto movie = [] {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 1400, 900, rgb(30, 60, 200)), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.showFrame();
    swf.tags.defineSprite(2, 1, body);
    swf.tags.placeObject2({.depth = 1, .characterId = 2});
    swf.tags.showFrame();
    return swf;
  };
  auto colourMatrix = [] {
    auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
    r->prepareMatrix();
    return r;
  };
  const int level = std::min(2, renderer->capabilities().maxAntialiasLevel);
  if (level < 1) GTEST_SKIP() << "no multisampling here";
  // The frame as the stage shows it: the stage's size, multisampled.
  gl::GpuLayer shown(display->platformGl());
  shown.renderTarget().setPlain(false);
  shown.renderTarget().setAntialiasLevel(level);
  shown.setSize(kSW, kSH);
  struct Case {
    const char* name;
    uint8_t flags;  ///< 0: drawn plainly.
  };
  for (const Case& c : {Case{"plain", 0}, Case{"cached", NodeEffects::kCacheAsBitmap},
                        Case{"filtered", NodeEffects::kFilters}}) {
    SCOPED_TRACE(c.name);
    test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie, 1);
    cpu.tree().setEffectsLookup(gpuTestEffects);
    gpu.tree().setEffectsLookup(gpuTestEffects);
    for (DisplayNode* root : {cpu.root(), gpu.root()}) {
      FixedMatrix m;
      const double turn = 0.35;
      FixedMatrix::set(m, 900, 200, std::cos(turn), std::sin(turn), -std::sin(turn), std::cos(turn));
      root->childAtDepth(1)->setMatrix(m);
      root->childAtDepth(1)->invalidate(nodeflag::kChanged);
    }
    if (c.flags) {
      for (DisplayNode* root : {cpu.root(), gpu.root()}) {
        NodeEffects e;
        e.flags = c.flags;
        if (c.flags & NodeEffects::kFilters) e.filters.append(colourMatrix());
        gpuEffectsTable()[root->childAtDepth(1)] = std::move(e);
        root->childAtDepth(1)->invalidate(nodeflag::kChanged);
      }
    }
    cpu.frame();
    ASSERT_EQ(gpu.frame(*renderer, shown), GpuFrameResult::kDrawn);
    const StageFrame drawn = readStageSized(shown);
    gpuEffectsTable().clear();
    auto [worst, far] = compare(cpu.pixels, drawn);
    writeSideBySide(cpu.pixels, drawn, std::string("shown_") + c.name);
    // Edge pixels: how many take neither colour, of those the CPU shows so.
    int cpuSoft = 0, gpuSoft = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      auto soft = [](uint32_t p) { return p != CpuScene::kBackground && p != 0xFF1E3CC8u; };
      cpuSoft += soft(cpu.pixels[i]);
      gpuSoft += soft(drawn[i]);
    }
    std::printf("[ frame    ] shown %-10s worst %3d, %.1f%% of pixels more than 8 apart, soft edge pixels %d of %d\n",
                c.name, worst, 100 * far, gpuSoft, cpuSoft);
    // Four samples a pixel against the CPU's sixteen: edge pixels differ by
    // a sixteenth or so; a single-sampled surface steps them (0 or 255).
    EXPECT_LE(worst, 72);
    EXPECT_LE(far, 0.02);
    EXPECT_GE(gpuSoft, cpuSoft / 2);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  shown.releaseGpuData();
}

// A filter neither the GPU nor the CPU can run leaves its subtree shown
// unfiltered, as its cached surface alone shows it, not left out.
TEST_F(GpuStageFrames, AFilterThatFailsOnTheCpuTooShowsItsSubtreeUnfiltered) {
  if (!worldReady()) return;
  test::SwfBuilder movie(10);
  movie.tags.defineShape(1, Shape::rectangle(0, 0, 1200, 500, rgb(210, 30, 30)), 1);
  swf::TagStream body;
  body.placeObject2({.depth = 1, .characterId = 1});
  body.showFrame();
  movie.tags.defineSprite(2, 1, body);
  movie.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(700, 500)});
  movie.tags.showFrame();
  GpuScene gpu(gc(), movie);
  gpu.tree().setEffectsLookup(gpuTestEffects);
  DisplayNode* sprite = gpu.root()->childAtDepth(1);
  NodeEffects failing;
  failing.flags = NodeEffects::kFilters;
  failing.filters.append(std::make_unique<CpuOnlyInvert>(true));
  setEffects(sprite, std::move(failing));
  const uint64_t fallbacks = renderer->stats().cpuFilterFallbacks;
  const StageFrame failed = gpuFrame(gpu);
  EXPECT_EQ(renderer->stats().cpuFilterFallbacks - fallbacks, 1u);
  NodeEffects cached;
  cached.flags = NodeEffects::kCacheAsBitmap;
  setEffects(sprite, std::move(cached));
  const StageFrame unfiltered = gpuFrame(gpu);
  gpuEffectsTable().clear();
  EXPECT_EQ(compare(failed, unfiltered).first, 0);
  // The bar shows (red, not the background).
  EXPECT_EQ(failed[size_t(40) * kSW + 60], 0xFFD21E1Eu);
}

// Solid fills drawn one after another with the same blend state go out as
// one draw call: a program of another paint (a gradient) or another blend
// mode (add) between them splits the run. Opaque and translucent fills
// share a run (source over at full alpha replaces). The batched frame is
// the unbatched one, and both the CPU's.
TEST_F(GpuStageFrames, ConsecutiveSolidFillsAreOneDrawCallPerRun) {
  if (!worldReady()) return;
  constexpr int kRun = 12;
  auto movie = [] {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 500, 400, rgb(200, 40, 40)), 1);
    swf.tags.defineShape(2, Shape::rectangle(0, 0, 400, 500, rgb(40, 40, 200, 140)), 3);
    Shape ramp = Shape::rectangle(0, 0, 900, 600, rgb(0, 0, 0));
    ramp.fills[0] = swf::FillStyle{.type = 0x10,
                                   .matrix = Matrix{.hasScale = true, .scaleX = 0x4000, .scaleY = 0x4000,
                                                    .tx = 450, .ty = 300},
                                   .gradient = {{0, rgb(255, 255, 0)}, {255, rgb(0, 120, 255)}}};
    swf.tags.defineShape(3, ramp, 3);
    uint16_t depth = 1;
    auto run = [&](int32_t y) {
      for (int i = 0; i < kRun; ++i)
        swf.tags.placeObject2({.depth = depth++, .characterId = uint16_t(1 + i % 2),
                               .matrix = Matrix::translate(100 + 240 * i, y + 37 * (i % 3))});
    };
    run(100);
    swf.tags.placeObject2({.depth = depth++, .characterId = 3, .matrix = Matrix::translate(300, 500)});
    run(900);
    swf.tags.placeObject2({.version = 3, .depth = depth++, .characterId = 1, .matrix = Matrix::translate(1500, 700),
                           .blendMode = 8});
    run(1500);
    swf.tags.showFrame();
    return swf;
  };
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  cpu.frame();
  gl::RendererStats& stats = renderer->stats();
  const uint64_t draws0 = stats.drawCalls, fills0 = stats.batchedFills;
  StageFrame batched = gpuFrame(gpu);
  const uint64_t draws = stats.drawCalls - draws0;
  EXPECT_EQ(gpu.shapes, 3 * kRun + 2);
  // Three runs, the gradient, and the added fill a run of its own in the
  // layer its mode is composed through, and that layer's composite.
  EXPECT_EQ(draws, 6u);
  EXPECT_EQ(stats.batchedFills - fills0, uint64_t(3 * kRun + 1));
  renderer->setBatching(false);
  const uint64_t draws1 = stats.drawCalls;
  StageFrame unbatched = gpuFrame(gpu);
  renderer->setBatching(true);
  EXPECT_EQ(stats.drawCalls - draws1, uint64_t(3 * kRun + 3));
  auto [same, sameFar] = compare(unbatched, batched);
  EXPECT_LE(same, 1) << "the batched frame is the unbatched one";
  EXPECT_EQ(sameFar, 0);
  auto [worst, far] = compare(cpu.pixels, batched);
  writeSideBySide(cpu.pixels, batched, "batched");
  std::printf("[ frame    ] batched        worst %3d, %.1f%% of pixels more than 8 apart, %d draws for %d shapes\n",
              worst, 100 * far, int(draws), gpu.shapes);
  EXPECT_LE(worst, 40);
  EXPECT_LE(far, 0.02);
}

// A bitmap fill's hold on a bitmap data, as the drawing API's fill keeps it.
class CoreUse final : public VectorBitmapUse {
 public:
  explicit CoreUse(bitmap::BitmapDataCore* core) : core_(core) {}
  std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner*) const override { return std::make_unique<CoreUse>(core_); }
  const BitmapSource* pixels() const override {
    source_ = BitmapSource{reinterpret_cast<const uint8_t*>(core_->readRow(0)), core_->width(), core_->height(),
                           core_->stridePixels() * 4};
    return &source_;
  }
  bool hasAlpha() const override { return core_->transparent(); }
  bitmap::BitmapDataCore* core() const override { return core_; }

 private:
  bitmap::BitmapDataCore* core_;
  mutable BitmapSource source_;
};

// A drawing that masks a shape marks the stencil with its shapes (a curved
// fill and a bitmap fill: a mask takes only where it covers, whatever it
// paints) and with its lines (a thick one alone, bent).
TEST_F(GpuStageFrames, ADrawingMasksThroughItsShapes) {
  if (!worldReady()) return;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(4, 4, true, 0, 10));
  ASSERT_TRUE(core->hasPixels());
  test::SwfBuilder cpuMovie = rectangleMovie(), gpuMovie = rectangleMovie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  DisplayNode* drawn[2] = {DisplayNode::create(gc()), DisplayNode::create(gc())};
  CollectorRoot hold(gc(), drawn, sizeof drawn);
  DisplayNode* roots[2] = {cpu.root(), gpu.root()};
  for (int i = 0; i < 2; ++i) {
    drawn[i]->setFlags(nodeflag::kVisible);
    VectorCommandList& g = drawn[i]->graphics();
    VectorListOwner* o = drawn[i]->graphicsOwner();
    g.beginFill(o, 0xFFFFFF, false, 100);
    g.moveTo(o, 500, 300);
    g.curveTo(o, 1600, 0, 1500, 900);
    g.lineTo(o, 600, 1000);
    g.endFill(o);
    FixedMatrix m;
    FixedMatrix::set(m, 0, 0, 80, 0, 0, 80);
    g.beginBitmapFill(o, std::make_unique<CoreUse>(core.get()), m, 0, 0, 0);
    g.moveTo(o, 1200, 200);
    g.lineTo(o, 1800, 200);
    g.lineTo(o, 1800, 700);
    g.endFill(o);
    g.lineStyle(o, 10, 0x000000, false, 0, 0, 100);
    g.moveTo(o, 350, 500);
    g.lineTo(o, 420, 1020);
    g.lineTo(o, 1650, 980);
    roots[i]->linkChildBefore(drawn[i], nullptr);
    DisplayNode* masked = roots[i]->childAtDepth(1);
    linkMask(masked, drawn[i]);
  }
  cpu.frame();
  StageFrame frame = gpuFrame(gpu);
  auto [worst, far] = compare(cpu.pixels, frame);
  writeSideBySide(cpu.pixels, frame, "drawingMask");
  std::printf("[ frame    ] drawing mask   worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  EXPECT_LE(worst, 64);
  EXPECT_LE(far, 0.02);
  EXPECT_NE(drawn[1]->graphics().gpuShape, nullptr);
  for (DisplayNode* n : drawn) n->tearDown();
}

// Drawings of every kind of command, drawn by the GPU from the shapes
// exported from their commands and by the CPU paint, compared pixel by
// pixel. Edges differ by the sampling (the GPU's 16 samples a pixel are a
// grid, the CPU's coverage is exact).
struct DrawingCase {
  const char* name;
  std::function<void(VectorCommandList&, VectorListOwner*, bitmap::BitmapDataCore*)> draw;
  int worst;        ///< Worst channel difference allowed.
  double farShare;  ///< Share of pixels allowed more than 8 apart.
};

FixedMatrix gradientBox(int32_t x, int32_t y, int32_t w, int32_t h, double turn = 0) {
  // The gradient square is 32768 twips wide, about its centre.
  FixedMatrix m;
  const double sx = w / 32768.0, sy = h / 32768.0;
  FixedMatrix::set(m, x + w / 2, y + h / 2, sx * std::cos(turn), sx * std::sin(turn), -sy * std::sin(turn),
                   sy * std::cos(turn));
  return m;
}

void rectangle(VectorCommandList& g, VectorListOwner* o, int32_t x, int32_t y, int32_t w, int32_t h) {
  g.moveTo(o, x, y);
  g.lineTo(o, x + w, y);
  g.lineTo(o, x + w, y + h);
  g.lineTo(o, x, y + h);
  g.lineTo(o, x, y);
}

void gradient(VectorCommandList& g, VectorListOwner* o, bool linear, const FixedMatrix& m, int32_t flags,
              uint8_t lineFill = 0) {
  const uint32_t ratios[3] = {0, 128, 255}, colours[3] = {0xE02020, 0xF0D040, 0x2040C0};
  float alphas[3] = {100, 60, 100};
  g.beginGradientFill(o, linear, 3, ratios, alphas, colours, m, 0, flags, lineFill);
}

// A zigzag of three segments from (x, y), open.
void zigzag(VectorCommandList& g, VectorListOwner* o, int32_t x, int32_t y) {
  g.moveTo(o, x, y);
  g.lineTo(o, x + 300, y + 500);
  g.lineTo(o, x + 600, y);
  g.lineTo(o, x + 700, y + 400);
}

std::vector<DrawingCase> drawingCases() {
  using G = VectorCommandList;
  using O = VectorListOwner;
  using B = bitmap::BitmapDataCore;
  std::vector<DrawingCase> out;
  out.push_back({"solid", [](G& g, O* o, B*) {
                   // Half alpha over the rectangle; a triangle left open is closed; a move in a fill closes its subpath.
                   g.beginFill(o, 0xD02060, false, 50);
                   rectangle(g, o, 200, 200, 1200, 800);
                   g.beginFill(o, 0x20A040, false, 100);
                   g.moveTo(o, 1600, 300);
                   g.lineTo(o, 2800, 500);
                   g.lineTo(o, 2000, 1500);
                   g.moveTo(o, 400, 1400);
                   g.lineTo(o, 1400, 1500);
                   g.lineTo(o, 700, 2200);
                   g.endFill(o);
                 },
                 32, 0.02});
  out.push_back({"linearGradient", [](G& g, O* o, B*) {
                   gradient(g, o, true, gradientBox(200, 200, 2400, 800, 0.3), 0);
                   rectangle(g, o, 200, 200, 2400, 1800);
                   g.endFill(o);
                 },
                 32, 0.02});
  out.push_back({"radialReflect", [](G& g, O* o, B*) {
                   gradient(g, o, false, gradientBox(800, 600, 1800, 1400), 0x800);
                   rectangle(g, o, 200, 200, 2600, 2000);
                   g.endFill(o);
                 },
                 32, 0.04});
  out.push_back({"radialFocal", [](G& g, O* o, B*) {
                   // Focal point at 0.5 (128 of 255) along the gradient's axis; interpolated in linear RGB.
                   gradient(g, o, false, gradientBox(400, 300, 2200, 1800), 128 | 0x200);
                   rectangle(g, o, 200, 200, 2600, 2000);
                   g.endFill(o);
                 },
                 32, 0.06});
  out.push_back({"bitmapRepeated", [](G& g, O* o, B* core) {
                   FixedMatrix m;
                   FixedMatrix::set(m, 300, 300, 80, 0, 0, 80);
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 0, 0, 0);
                   rectangle(g, o, 200, 200, 2400, 1600);
                   g.endFill(o);
                 },
                 32, 0.02});
  out.push_back({"bitmapClampedSmooth", [](G& g, O* o, B* core) {
                   FixedMatrix m;
                   FixedMatrix::set(m, 400, 300, 100.0 * std::cos(0.25), 100.0 * std::sin(0.25),
                                    -100.0 * std::sin(0.25), 100.0 * std::cos(0.25));
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 1, 1, 0);
                   rectangle(g, o, 200, 200, 2600, 2000);
                   g.endFill(o);
                 },
                 128, 0.06});
  // Stroked rows: the GPU's round joins and caps are polygons and its
  // stroke edges are sampled on a grid, so an edge pixel may be a quarter apart.
  constexpr int kStroked = 64;
  static const char* const joins[] = {"Round", "Bevel", "Miter"};
  for (uint16_t j = 0; j < 3; ++j) {
    out.push_back({joins[j], [j](G& g, O* o, B*) {
                     // The three caps: round, none, square; one line translucent.
                     const uint16_t caps[3] = {0, 0x140, 0x280};
                     for (int k = 0; k < 3; ++k) {
                       g.lineStyle(o, 10, k == 1 ? 0x2060E0 : 0xE04020, false, uint16_t(caps[k] | j << 4),
                                   j == 2 ? 768 : 0, k == 2 ? 60 : 100);
                       zigzag(g, o, 300 + 900 * k, 400 + 500 * k);
                     }
                   },
                   kStroked, 0.02});
  }
  out.push_back({"closedStrokeAndFill", [](G& g, O* o, B*) {
                   // A filled square stroked all round (its corners joined), then a fill over its line.
                   g.lineStyle(o, 8, 0x202020, false, 0x20, 512, 100);
                   g.beginFill(o, 0xF0C030, false, 100);
                   rectangle(g, o, 300, 300, 1200, 1000);
                   g.endFill(o);
                   g.lineStyle(o, 0, 0, true, 0, 0, 100);
                   g.beginFill(o, 0x3070D0, false, 80);
                   rectangle(g, o, 1200, 900, 1400, 1000);
                   g.endFill(o);
                 },
                 kStroked, 0.02});
  out.push_back({"curves", [](G& g, O* o, B*) {
                   g.lineStyle(o, 4, 0x103060, false, 0, 0, 100);
                   g.beginFill(o, 0x60C0A0, false, 100);
                   g.moveTo(o, 300, 1200);
                   g.curveTo(o, 800, 100, 1500, 1200);
                   g.cubicCurveTo(o, 2000, 2300, 2600, 200, 2900, 1800);
                   g.lineTo(o, 300, 2200);
                   g.endFill(o);
                 },
                 kStroked, 0.02});
  out.push_back({"lineGradient", [](G& g, O* o, B*) {
                   g.lineStyle(o, 16, 0, false, 0, 0, 100);
                   gradient(g, o, true, gradientBox(200, 200, 2800, 400), 0, 1);
                   zigzag(g, o, 400, 600);
                   g.curveTo(o, 2400, 2200, 1200, 2000);
                 },
                 kStroked, 0.02});
  for (int32_t winding : {1, 2}) {
    out.push_back({winding == 1 ? "pathEvenOdd" : "pathNonZero", [winding](G& g, O* o, B*) {
                     // Two squares wound the same way, overlapping, and a curve: the rule decides their overlap.
                     const int32_t commands[] = {1, 2, 2, 2, 2, 1, 2, 2, 2, 2, 1, 3, 2};
                     const double data[] = {10, 10, 80, 10, 80, 80, 10, 80, 10, 10, 40, 40, 120, 40, 120, 110,
                                            40,  110, 40, 40, 20, 100, 60, 60, 100, 115, 20, 115};
                     g.lineStyle(o, 2, 0x000000, false, 0, 0, 100);
                     g.beginFill(o, 0x8040C0, false, 100);
                     g.drawPath(o, commands, 13, data, 28, winding);
                     g.endFill(o);
                   },
                   kStroked, 0.02});
  }
  // Triangle lists: overlapping ones under one fill, opaque and translucent
  // (an overlap painted twice), stroked; textured through per-vertex
  // coordinates with a line; and between fills of plain commands.
  static const double kTriangles[] = {10, 10, 90, 20, 40, 90, 60, 30, 140, 40, 80, 110};
  for (int alpha : {100, 50}) {
    out.push_back({alpha == 100 ? "trianglesSolid" : "trianglesTranslucent", [alpha](G& g, O* o, B*) {
                     g.lineStyle(o, 2, 0x202020, false, 0, 0, 100);
                     g.beginFill(o, 0xC04080, false, float(alpha));
                     g.drawTriangles(o, kTriangles, 12, nullptr, 0, nullptr, 0, 0);
                     g.endFill(o);
                   },
                   // The sharpest corner's round join is a polygon of few sides on the GPU.
                   80, 0.02});
  }
  out.push_back({"trianglesTextured", [](G& g, O* o, B* core) {
                   FixedMatrix m;
                   FixedMatrix::set(m, 0, 0, 80, 0, 0, 80);
                   g.lineStyle(o, 1, 0x000000, false, 0, 0, 100);
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 1, 0, 0);
                   const double uv[] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
                   g.drawTriangles(o, kTriangles, 12, nullptr, 0, uv, 12, 0);
                   g.endFill(o);
                 },
                 128, 0.04});
  out.push_back({"trianglesBetweenFills", [](G& g, O* o, B* core) {
                   g.beginFill(o, 0x40A040, false, 100);
                   rectangle(g, o, 100, 1000, 2800, 800);
                   FixedMatrix m;
                   FixedMatrix::set(m, 200, 200, 80, 0, 0, 80);
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 0, 0, 0);
                   g.drawTriangles(o, kTriangles, 12, nullptr, 0, nullptr, 0, 0);
                   g.beginFill(o, 0x2040F0, false, 70);
                   rectangle(g, o, 1600, 1400, 1200, 800);
                   g.endFill(o);
                 },
                 32, 0.02});
  return out;
}

FixedMatrix stretched3x2();

// A drawing case drawn on both drivers and compared: the bitmap its fills
// take, one drawn node a stage (under the grid when one is given), the PNG
// pair, and shapes rather than a picture on the GPU (at most the given
// number of textures: the bitmap's).
class GpuDrawingFrames : public GpuStageFrames {
 protected:
  void drawAndCompare(const DrawingCase& c, const char* kind, const SRECT* grid, size_t textureLimit) {
    constexpr int32_t kBw = 8, kBh = 6;
    bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, true, 0, 10));
    ASSERT_TRUE(core->hasPixels());
    for (int32_t y = 0; y < kBh; y++)
      for (int32_t x = 0; x < kBw; x++)
        core->row(y)[x] = (x + y) % 3 ? 0xFF000000u | uint32_t(30 * x) << 16 | uint32_t(40 * y) << 8 | 0x60u
                                      : 0x80402010u;
    test::SwfBuilder cpuMovie = rectangleMovie(), gpuMovie = rectangleMovie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    DisplayNode* drawn[2] = {DisplayNode::create(gc()), DisplayNode::create(gc())};
    CollectorRoot hold(gc(), drawn, sizeof drawn);
    DisplayNode* roots[2] = {cpu.root(), gpu.root()};
    for (int i = 0; i < 2; ++i) {
      drawn[i]->setFlags(nodeflag::kVisible);
      c.draw(drawn[i]->graphics(), drawn[i]->graphicsOwner(), core.get());
      if (grid) {
        drawn[i]->setMatrix(stretched3x2());
        drawn[i]->setScale9Grid(*grid);
      }
      roots[i]->linkChildBefore(drawn[i], nullptr);
    }
    gl::BitmapTextureCache& textures = renderer->bitmapTextures();
    cpu.frame();
    StageFrame frame = gpuFrame(gpu);
    auto [worst, far] = compare(cpu.pixels, frame);
    writeSideBySide(cpu.pixels, frame, std::string(kind) + "_" + c.name);
    std::printf("[ frame    ] %s %-20s worst %3d, %.1f%% of pixels more than 8 apart\n", kind, c.name, worst,
                100 * far);
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(far, c.farShare);
    EXPECT_NE(drawn[1]->graphics().gpuShape, nullptr);
    EXPECT_LE(textures.textureCount(), textureLimit);
    for (DisplayNode* n : drawn) n->tearDown();
  }
};

class GpuDrawingScenes : public GpuDrawingFrames, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(GpuDrawingScenes, DrawTheFrameTheCpuPaintDraws) {
  if (!worldReady()) return;
  drawAndCompare(GetParam(), "drawing", nullptr, 1);
}

INSTANTIATE_TEST_SUITE_P(Drawings, GpuDrawingScenes, ::testing::ValuesIn(drawingCases()),
                         [](const ::testing::TestParamInfo<DrawingCase>& info) { return std::string(info.param.name); });

// Textured triangles drawn while a line is current are closed paths, each
// filled by a perspective copy of the bitmap fill mapped from its own
// vertices (no triangle mesh): a quad of two triangles whose far side has
// t of a third (as a perspective shrinks it), and a triangle whose three
// vertices have three different t, stroked; against the CPU's perspective
// fills.
TEST_F(GpuStageFrames, TexturedTrianglesWithALineArePerspectivePaths) {
  if (!worldReady()) return;
  constexpr int32_t kBw = 16, kBh = 16;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, true, 0, 10));
  ASSERT_TRUE(core->hasPixels());
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++)
      core->row(y)[x] = (x / 4 + y / 4) % 2 ? 0xFF000000u | uint32_t(15 * x) << 16 | uint32_t(12 * y) << 8 | 0x90u
                                            : 0xFFF0E040u;
  test::SwfBuilder cpuMovie = rectangleMovie(), gpuMovie = rectangleMovie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  DisplayNode* drawn[2] = {DisplayNode::create(gc()), DisplayNode::create(gc())};
  CollectorRoot hold(gc(), drawn, sizeof drawn);
  DisplayNode* roots[2] = {cpu.root(), gpu.root()};
  for (int i = 0; i < 2; ++i) {
    drawn[i]->setFlags(nodeflag::kVisible);
    VectorCommandList& g = drawn[i]->graphics();
    VectorListOwner* o = drawn[i]->graphicsOwner();
    g.lineStyle(o, 1, 0x202020, false, 0, 0, 100);
    FixedMatrix m;
    FixedMatrix::set(m, 0, 0, 80, 0, 0, 80);
    g.beginBitmapFill(o, std::make_unique<CoreUse>(core.get()), m, 1, 0, 0);
    // The quad's top edge lies three times as far: its t is a third.
    const double quad[] = {20, 10, 80, 10, 100, 70, 0, 70};
    const int32_t quadIndices[] = {0, 1, 2, 0, 2, 3};
    const double quadUvt[] = {0, 0, 1 / 3.0, 1, 0, 1 / 3.0, 1, 1, 1, 0, 1, 1};
    g.drawTriangles(o, quad, 8, quadIndices, 6, quadUvt, 12, 0);
    const double tri[] = {110, 15, 150, 30, 120, 100};
    const double triUvt[] = {0, 0, 1, 2, 0, 0.25, 0, 2, 0.6};
    g.drawTriangles(o, tri, 6, nullptr, 0, triUvt, 9, 0);
    g.endFill(o);
    roots[i]->linkChildBefore(drawn[i], nullptr);
  }
  cpu.frame();
  StageFrame frame = gpuFrame(gpu);
  auto [worst, far] = compare(cpu.pixels, frame);
  writeSideBySide(cpu.pixels, frame, "drawing_trianglesPerspectiveLined");
  std::printf("[ frame    ] perspective triangles, lined  worst %3d, %.1f%% of pixels more than 8 apart\n", worst,
              100 * far);
  // Texel edges and the triangles' sampled edges (as the textured rows of the drawing table).
  EXPECT_LE(worst, 128);
  EXPECT_LE(far, 0.04);
  // Paths with a fill each, no triangle mesh.
  const GpuShapeList* shapes = drawn[1]->graphics().gpuShape;
  ASSERT_NE(shapes, nullptr);
  for (const auto& part : shapes->parts) EXPECT_EQ(dynamic_cast<const gl::GpuTrianglePart*>(part.get()), nullptr);
  // The two commands' three triangles, each its own perspective fill.
  size_t perspective = 0;
  for (const auto& part : shapes->parts)
    if (const auto* filled = dynamic_cast<const gl::GpuMeshPart*>(part.get()))
      for (const gl::Paint* p : filled->mesh().fillPaints)
        perspective += p && p->kind == gl::Paint::kBitmap && static_cast<const gl::BitmapPaint*>(p)->matrix3D;
  EXPECT_EQ(perspective, 3u);
  EXPECT_EQ(shapes->bitmapFills.size(), 3u);
  for (DisplayNode* n : drawn) n->tearDown();
}

// Drawings under a scaling grid: the GPU draws their shapes (meshes, no
// picture of the CPU's paint), its vertex program mapping every point
// through the cells the CPU's paint maps it through. The drawing is
// 800 x 600 twips with a grid leaving 200-twip margins, stretched three
// times wide and twice tall: the corners keep their size.
void roundedBox(VectorCommandList& g, VectorListOwner* o) {
  g.moveTo(o, 300, 100);
  g.lineTo(o, 700, 100);
  g.curveTo(o, 900, 100, 900, 300);
  g.lineTo(o, 900, 500);
  g.curveTo(o, 900, 700, 700, 700);
  g.lineTo(o, 300, 700);
  g.curveTo(o, 100, 700, 100, 500);
  g.lineTo(o, 100, 300);
  g.curveTo(o, 100, 100, 300, 100);
}

constexpr SRECT kDrawnGrid{300, 700, 300, 500};

FixedMatrix stretched3x2() {
  FixedMatrix m;
  FixedMatrix::set(m, 200, 100, 3, 0, 0, 2);
  return m;
}

std::vector<DrawingCase> gridCases() {
  using G = VectorCommandList;
  using O = VectorListOwner;
  using B = bitmap::BitmapDataCore;
  std::vector<DrawingCase> out;
  out.push_back({"roundedBox", [](G& g, O* o, B*) {
                   g.beginFill(o, 0x3080C0, false, 100);
                   roundedBox(g, o);
                   g.endFill(o);
                 },
                 32, 0.02});
  out.push_back({"gradient", [](G& g, O* o, B*) {
                   // Across the whole box, so each cell shows its own part of the ramp.
                   gradient(g, o, true, gradientBox(100, 100, 800, 600, 0.2), 0);
                   roundedBox(g, o);
                   g.endFill(o);
                 },
                 32, 0.06});
  out.push_back({"strokes", [](G& g, O* o, B*) {
                   // A stroked box (its corners in cells that keep their size), a line along the
                   // stretched middle with miter joins, and a zigzag through every column.
                   g.lineStyle(o, 4, 0x202020, false, 0, 0, 100);
                   g.beginFill(o, 0xF0C040, false, 100);
                   roundedBox(g, o);
                   g.endFill(o);
                   g.lineStyle(o, 4, 0x2040C0, false, 0x140 | 0x20, 768, 100);
                   g.moveTo(o, 200, 400);
                   g.lineTo(o, 800, 400);
                   g.lineTo(o, 800, 600);
                   g.lineStyle(o, 6, 0xC02020, false, 0, 0, 100);
                   g.moveTo(o, 150, 600);
                   g.lineTo(o, 500, 200);
                   g.lineTo(o, 850, 600);
                 },
                 // The zigzag's round join is laid out for its corner's cell while its segments
                 // reach into others: a few pixels of the join differ.
                 128, 0.02});
  out.push_back({"bitmap", [](G& g, O* o, B* core) {
                   FixedMatrix m;
                   FixedMatrix::set(m, 100, 100, 80, 0, 0, 80);
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 0, 0, 0);
                   roundedBox(g, o);
                   g.endFill(o);
                 },
                 128, 0.04});
  out.push_back({"trianglesTextured", [](G& g, O* o, B* core) {
                   // Inside the box, one triangle in a corner cell and one across the middle.
                   g.beginFill(o, 0x40A040, false, 100);
                   roundedBox(g, o);
                   FixedMatrix m;
                   FixedMatrix::set(m, 0, 0, 80, 0, 0, 80);
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 1, 0, 0);
                   const double v[] = {7, 7, 14, 7, 7, 14, 12, 20, 38, 12, 25, 32};
                   const double uv[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1};
                   g.drawTriangles(o, v, 12, nullptr, 0, uv, 12, 0);
                   g.endFill(o);
                 },
                 128, 0.04});
  out.push_back({"trianglesOfTheFill", [](G& g, O* o, B* core) {
                   // Bitmap triangles without texture coordinates: the fill's matrix places the bitmap.
                   g.beginFill(o, 0x40A040, false, 100);
                   roundedBox(g, o);
                   FixedMatrix m;
                   FixedMatrix::set(m, 0, 0, 80, 0, 0, 80);
                   g.beginBitmapFill(o, std::make_unique<CoreUse>(core), m, 0, 0, 0);
                   const double v[] = {7, 7, 14, 7, 7, 14, 12, 20, 38, 12, 25, 32};
                   g.drawTriangles(o, v, 12, nullptr, 0, nullptr, 0, 0);
                   g.endFill(o);
                 },
                 128, 0.04});
  return out;
}

class GpuGridDrawings : public GpuDrawingFrames, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(GpuGridDrawings, DrawTheFrameTheCpuPaintDraws) {
  if (!worldReady()) return;
  const DrawingCase& c = GetParam();
  // Shapes through the grid, no picture: the bitmap's texture at most.
  const bool noBitmap = c.name == std::string("roundedBox") || c.name == std::string("gradient") ||
                        c.name == std::string("strokes");
  drawAndCompare(c, "grid", &kDrawnGrid, noBitmap ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Grids, GpuGridDrawings, ::testing::ValuesIn(gridCases()),
                         [](const ::testing::TestParamInfo<DrawingCase>& info) { return std::string(info.param.name); });

// A shape of the movie under its parent's scaling grid is drawn from the
// definition's meshes through the grid, as the CPU paints it: a stroked,
// rounded box stretched three times wide and twice tall, and a stroked
// morph shape halfway between two boxes.
TEST_F(GpuStageFrames, ShapesUnderAGridAreMeshesThroughIt) {
  if (!worldReady()) return;
  auto shapeMovie = [] {
    test::SwfBuilder swf(10);
    Shape box;
    box.fills.push_back(swf::FillStyle::solid(rgb(60, 160, 90)));
    box.lines.push_back(swf::LineStyle{.width = 30, .color = rgb(20, 20, 60)});
    box.moveTo(300, 100).styles(1, std::nullopt, 1);
    box.lineBy(400, 0).curveBy(200, 0, 0, 200).lineBy(0, 200).curveBy(0, 200, -200, 0).lineBy(-400, 0);
    box.curveBy(-200, 0, 0, -200).lineBy(0, -200).curveBy(0, -200, 200, 0);
    swf.tags.defineShape(1, box, 3);
    swf.tags.placeObject2({.depth = 1, .characterId = 1});
    swf.tags.showFrame();
    return swf;
  };
  auto morphMovie = [] {
    test::SwfBuilder swf(10);
    swf::MorphShape morph;
    swf::MorphFillStyle fill;
    fill.startColor = {200, 40, 0};
    fill.endColor = {0, 40, 200};
    morph.fills.push_back(fill);
    morph.lines.push_back(swf::MorphLineStyle{.startWidth = 20, .endWidth = 40, .startColor = {20, 20, 20},
                                              .endColor = {20, 20, 20}});
    morph.start.moveTo(100, 100).styles({}, 1, 1).lineBy(800, 0).lineBy(0, 600).lineBy(-800, 0).lineBy(0, -600);
    morph.end.moveTo(50, 50).lineBy(900, 0).lineBy(0, 700).lineBy(-900, 0).lineBy(0, -700);
    swf.tags.defineMorphShape(1, morph, 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 1, .ratio = 32768});
    swf.tags.showFrame();
    return swf;
  };
  for (bool morph : {false, true}) {
    SCOPED_TRACE(morph ? "morph" : "shape");
    test::SwfBuilder cpuMovie = morph ? morphMovie() : shapeMovie(), gpuMovie = morph ? morphMovie() : shapeMovie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    for (DisplayNode* root : {cpu.root(), gpu.root()}) {
      root->setMatrix(stretched3x2());
      root->setScale9Grid(kDrawnGrid);
      root->invalidate();
    }
    cpu.frame();
    StageFrame frame = gpuFrame(gpu);
    auto [worst, far] = compare(cpu.pixels, frame);
    writeSideBySide(cpu.pixels, frame, morph ? "grid_morph" : "grid_shape");
    std::printf("[ frame    ] grid %-5s           worst %3d, %.1f%% of pixels more than 8 apart\n",
                morph ? "morph" : "shape", worst, 100 * far);
    EXPECT_LE(worst, 64);
    EXPECT_LE(far, 0.02);
    EXPECT_EQ(renderer->bitmapTextures().textureCount(), 0u);
    EXPECT_EQ(renderer->meshCache().entryCount(), 1u);
    // The lists name the movie's definitions: they go before it does.
    renderer->meshCache().clear();
  }
}

// A drawing a script changes every frame: each frame's shape is built from
// the new commands and the last one let go, and the frame is the CPU's.
TEST_F(GpuStageFrames, ADrawingChangedEveryFrameIsRebuiltAsShapes) {
  if (!worldReady()) return;
  test::SwfBuilder cpuMovie = rectangleMovie(), gpuMovie = rectangleMovie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  DisplayNode* drawn[2] = {DisplayNode::create(gc()), DisplayNode::create(gc())};
  CollectorRoot hold(gc(), drawn, sizeof drawn);
  DisplayNode* roots[2] = {cpu.root(), gpu.root()};
  auto draw = [](DisplayNode* n, int f) {
    VectorCommandList& g = n->graphics();
    VectorListOwner* o = n->graphicsOwner();
    g.clear(o);
    g.lineStyle(o, 6, 0x102040, false, 0, 0, 100);
    g.beginFill(o, uint32_t(0x204080 + f * 0x030201), false, 90);
    const int32_t r = 400 + 20 * f;
    g.moveTo(o, 1600 + r, 1200);
    for (int k = 1; k <= 10; ++k) {
      const double a = k * 2 * 3.14159265358979 / 10 + f * 0.05, d = k % 2 ? r / 2.0 : r;
      g.lineTo(o, 1600 + int32_t(d * std::cos(a)), 1200 + int32_t(d * std::sin(a)));
    }
    g.endFill(o);
  };
  for (int i = 0; i < 2; ++i) {
    drawn[i]->setFlags(nodeflag::kVisible);
    roots[i]->linkChildBefore(drawn[i], nullptr);
  }
  gl::MeshCache& cache = renderer->meshCache();
  gpuFrame(gpu);
  for (int f = 0; f < 30; ++f) {
    draw(drawn[1], f);
    ASSERT_EQ(gpu.frame(*renderer, *frame, false), GpuFrameResult::kDrawn) << f;
    // The rectangle's list and this frame's drawing.
    ASSERT_EQ(cache.entryCount(), 2u) << f;
  }
  draw(drawn[0], 29);
  cpu.frame();
  const StageFrame last = readFrame();
  auto [worst, far] = compare(cpu.pixels, last);
  writeSideBySide(cpu.pixels, last, "drawingEveryFrame");
  std::printf("[ frame    ] drawing every frame  worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  // Stroked: a stroke's edge pixel may be a quarter apart (as in the drawing table).
  EXPECT_LE(worst, 64);
  EXPECT_LE(far, 0.02);
  EXPECT_EQ(renderer->bitmapTextures().textureCount(), 0u);
  for (DisplayNode* n : drawn) n->tearDown();
}

// Triangle lists of the drawing API under a bitmap fill are drawn by the
// GPU from their own geometry (a GPU triangle mesh each, no picture of the
// CPU's paint): texture coordinates of two and of three values a vertex
// (the third divides, as a perspective does), culling of either facing,
// the fill's own matrix where no coordinates are given, repeated. The
// bitmap's texels are four pixels wide: where a texel edge crosses a pixel
// the two samplers may pick neighbouring texels, and triangle edges are
// sampled differently, so a few pixels are a texel step apart.
TEST_F(GpuStageFrames, DrawnTrianglesAreGpuMeshesOfTheirBitmapFill) {
  if (!worldReady()) return;
  constexpr int32_t kBw = 16, kBh = 12;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, true, 0, 10));
  ASSERT_TRUE(core->hasPixels());
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++)
      core->row(y)[x] = (x / 4 + y / 4) % 2 ? 0xFF000000u | uint32_t(15 * x) << 16 | uint32_t(20 * y) << 8 | 0x90u
                                            : 0xFFF0E040u;
  auto movie = [] {
    test::SwfBuilder swf(10);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 3000, 400, rgb(30, 90, 200)), 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(100, 1900)});
    swf.tags.showFrame();
    return swf;
  };
  // Two quads side by side (the second mirrored: its triangles wind the
  // other way), one a trapezium whose third coordinates foreshorten it.
  const double quads[] = {10, 10, 70, 14, 66, 60, 8, 56, 80, 10, 140, 10, 140, 70, 80, 70};
  const int32_t indices[] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};
  const double uv[] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1};
  const double uvt[] = {0, 0, 1, 1, 0, 0.6, 1, 1, 0.6, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  struct Case {
    const char* name;
    bool uvs;
    bool perspective;
    int32_t culling;
    bool clamp;
  } cases[] = {{"uv", true, false, 0, true},          {"uvt", true, true, 0, true},
               {"cullBack", true, false, 1, true},    {"cullFront", true, false, -1, true},
               {"fillMatrix", false, false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie);
    DisplayNode* drawn[2] = {DisplayNode::create(gc()), DisplayNode::create(gc())};
    CollectorRoot hold(gc(), drawn, sizeof drawn);
    DisplayNode* roots[2] = {cpu.root(), gpu.root()};
    for (int i = 0; i < 2; ++i) {
      drawn[i]->setFlags(nodeflag::kVisible);
      FixedMatrix place;
      FixedMatrix::set(place, 0, 0, 1, 0, 0, 1);
      drawn[i]->setMatrix(place);
      VectorCommandList& g = drawn[i]->graphics();
      VectorListOwner* owner = drawn[i]->graphicsOwner();
      // Texels to twips: 4 pixels a texel, from (10, 10).
      FixedMatrix m;
      FixedMatrix::set(m, 200, 200, 80, 0, 0, 80);
      g.beginBitmapFill(owner, std::make_unique<CoreUse>(core.get()), m, c.clamp ? 1 : 0, 0, 0);
      g.drawTriangles(owner, quads, 16, indices, 12, c.uvs ? (c.perspective ? uvt : uv) : nullptr,
                      c.uvs ? (c.perspective ? 24 : 16) : 0, c.culling);
      g.endFill(owner);
      roots[i]->linkChildBefore(drawn[i], nullptr);
    }
    gl::BitmapTextureCache& textures = renderer->bitmapTextures();
    const uint64_t pictures = textures.textureCount();
    cpu.frame();
    StageFrame frame = gpuFrame(gpu);
    auto [worst, far] = compare(cpu.pixels, frame);
    writeSideBySide(cpu.pixels, frame, std::string("triangles_") + c.name);
    std::printf("[ frame    ] triangles %-10s worst %3d, %.1f%% of pixels more than 8 apart\n", c.name, worst,
                100 * far);
    EXPECT_LE(worst, 200);
    EXPECT_LE(far, 0.03);
    // The bitmap's texture only: no picture of the drawing.
    EXPECT_LE(textures.textureCount(), pictures + 1);
    for (DisplayNode* n : drawn) n->tearDown();
  }
}

// A bitmap data's texture is uploaded once, again only when its pixels
// change (the rows it reports changed, everything after a change it does
// not report), and both frames match the CPU paint; the renderer's
// resources going take every texture. The picture is turned and not smoothed: where
// a texel boundary crosses a pixel the two pick the neighbouring texel at
// different samples, so a pixel may be up to one texel step apart (the
// white row's is the largest); few pixels are.
TEST_F(GpuStageFrames, BitmapTexturesFollowTheirPixels) {
  if (!worldReady()) return;
  constexpr int32_t kBw = 12, kBh = 9;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, true, 0, 10));
  ASSERT_TRUE(core->hasPixels());
  for (int32_t y = 0; y < kBh; y++)
    for (int32_t x = 0; x < kBw; x++)
      core->row(y)[x] = (x + y) % 3 ? 0xFF000000u | uint32_t(20 * x) << 16 | uint32_t(25 * y) << 8 | 0x80u
                                    : 0x80402010u;  // premultiplied, half transparent
  auto movie = rectangleMovie;
  FixedMatrix m;
  FixedMatrix::set(m, 600, 300, 4.0 * std::cos(0.3), 4.0 * std::sin(0.3), -4.0 * std::sin(0.3), 4.0 * std::cos(0.3));
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  ShownBitmap onCpu(gc(), cpu.root(), core.get(), m, false), onGpu(gc(), gpu.root(), core.get(), m, false);
  gl::BitmapTextureCache& textures = renderer->bitmapTextures();
  cpu.frame();
  StageFrame drawn = gpuFrame(gpu);
  auto [worst, far] = compare(cpu.pixels, drawn);
  writeSideBySide(cpu.pixels, drawn, "bitmapNode");
  std::printf("[ frame    ] bitmapNode     worst %3d, %.1f%% of pixels more than 8 apart\n", worst, 100 * far);
  EXPECT_LE(worst, 160);
  EXPECT_LE(far, 0.05);
  EXPECT_EQ(textures.uploads(), 1u);
  EXPECT_EQ(textures.textureCount(), 1u);
  // Unchanged pixels: drawn again from the same texture.
  gpuFrame(gpu);
  EXPECT_EQ(textures.uploads(), 1u);
  // Changed pixels reach the next frame.
  for (int32_t x = 0; x < kBw; x++) core->row(4)[x] = 0xFFFFFFFFu;
  core->markDirty(SRECT{0, kBw, 4, 5});
  cpu.frame();
  drawn = gpuFrame(gpu);
  // The reported row alone goes up again, before the frame's first draw
  // (the shape beneath is drawn first): only the first upload was between draws.
  EXPECT_EQ(textures.uploads(), 2u);
  EXPECT_EQ(textures.rowUploads(), 1u);
  EXPECT_EQ(textures.uploadsInOpenFrames(), 1u);
  std::tie(worst, far) = compare(cpu.pixels, drawn);
  writeSideBySide(cpu.pixels, drawn, "bitmapNodeChanged");
  EXPECT_LE(worst, 160);
  EXPECT_LE(far, 0.05);
  // A change the bitmap data does not report (it is locked): the whole texture.
  core->lockUpdates();
  core->setPixel32(0, 0, 0xFF00FF00u);
  gpuFrame(gpu);
  EXPECT_EQ(textures.uploads(), 3u);
  EXPECT_EQ(textures.rowUploads(), 1u);
  core->unlockUpdates(nullptr);
  renderer->releaseGpuResources();
  EXPECT_EQ(textures.textureCount(), 0u);
  EXPECT_EQ(textures.totalBytes(), 0u);
  drawn = gpuFrame(gpu);
  EXPECT_EQ(textures.uploads(), 4u);
  EXPECT_LE(compare(cpu.pixels, drawn).second, 0.05);
}

// A frame target the renderer takes for a scaled drawable, as the
// display's back buffer is: its frames open with the platform's direct clear.
class DirectlyClearedLayer final : public gl::GpuLayer {
 public:
  using gl::GpuLayer::GpuLayer;
  bool isScaled() const override { return true; }
};

// Where transparent black adds nothing only the box of a bitmap's other
// texels is drawn, and a clear an opaque bitmap covers is left out: the
// frames are the ones drawn without either, pixel for pixel, on a target
// with deferred clears and on one cleared directly.
TEST_F(GpuStageFrames, BitmapsDrawWhatShowsAndLeaveOutTheClearTheyCover) {
  if (!worldReady()) return;
  // Opaque pixels in a bitmap of transparent format (a decoded picture's).
  bitmap::CoreRef cover(bitmap::BitmapDataCore::createBlank(40, 30, true, 0, 10));
  for (int32_t y = 0; y < 30; y++)
    for (int32_t x = 0; x < 40; x++) cover->row(y)[x] = 0xFF000000u | uint32_t(6 * x) << 16 | uint32_t(8 * y) << 8 | 0x60u;
  // A board: transparent but for a stroke, half of it half transparent.
  bitmap::CoreRef board(bitmap::BitmapDataCore::createBlank(64, 48, true, 0, 10));
  for (int32_t y = 8; y < 15; y++)
    for (int32_t x = 40; x < 51; x++) board->row(y)[x] = x < 45 ? 0xFF2040C0u : 0x80102060u;
  bitmap::CoreRef empty(bitmap::BitmapDataCore::createBlank(30, 30, true, 0, 10));
  auto movie = rectangleMovie;
  FixedMatrix over, turned, beside;
  FixedMatrix::set(over, -40, -40, double(kSW + 4) / 40, 0, 0, double(kSH + 4) / 30);
  FixedMatrix::set(turned, 900, 150, 1.7 * std::cos(0.4), 1.7 * std::sin(0.4), -1.7 * std::sin(0.4), 1.7 * std::cos(0.4));
  FixedMatrix::set(beside, 200, 1200, 1.3, 0, 0, 1.3);
  test::SwfBuilder cpuMovie = movie(), gpuMovie = movie();
  CpuScene cpu(gc(), cpuMovie);
  GpuScene gpu(gc(), gpuMovie);
  struct Shown {
    ShownBitmap cover, board, tinted, empty;
    Shown(GC* gc, DisplayNode* root, bitmap::BitmapDataCore* c, bitmap::BitmapDataCore* b, bitmap::BitmapDataCore* e,
          const FixedMatrix& over, const FixedMatrix& turned, const FixedMatrix& beside)
        : cover(gc, root, c, over, true, true), board(gc, root, b, turned, true), tinted(gc, root, b, beside, false),
          empty(gc, root, e, beside, true) {
      // A transform that adds colour: the whole bitmap is drawn.
      ColorTransformRecord tint;
      tint.alphaMultiplier = 200;
      tint.redOffset = 40;
      ColorTransformRecord::updateFlags(tint);
      tinted.node->setColorTransform(tint);
    }
  };
  Shown onCpu(gc(), cpu.root(), cover.get(), board.get(), empty.get(), over, turned, beside);
  Shown onGpu(gc(), gpu.root(), cover.get(), board.get(), empty.get(), over, turned, beside);
  cpu.frame();
  DirectlyClearedLayer direct(display->platformGl());
  direct.renderTarget().setPlain(true);
  direct.setSize(kSW * kSamples, kSH * kSamples);
  // Each target's frame with and without the savings: the same pixels, one
  // clear fewer and no draw for the empty bitmap.
  auto expectSameFrames = [&](gl::GpuLayer& target, const char* name, bool covered) {
    const gl::RendererStats before = renderer->stats();
    EXPECT_EQ(gpu.frame(*renderer, target), GpuFrameResult::kDrawn);
    const StageFrame saved = readFrame(target);
    const gl::RendererStats mid = renderer->stats();
    renderer->setPixelSaving(false);
    EXPECT_EQ(gpu.frame(*renderer, target), GpuFrameResult::kDrawn);
    renderer->setPixelSaving(true);
    const StageFrame plain = readFrame(target);
    const gl::RendererStats after = renderer->stats();
    EXPECT_EQ(compare(saved, plain).first, 0) << name;
    EXPECT_EQ(mid.clearsDropped - before.clearsDropped, covered ? 1u : 0u) << name;
    EXPECT_EQ(after.clearsDropped, mid.clearsDropped) << name;
    EXPECT_EQ(mid.clears - before.clears + (covered ? 1u : 0u), after.clears - mid.clears) << name;
    EXPECT_EQ(mid.drawCalls - before.drawCalls + 1, after.drawCalls - mid.drawCalls) << name;
    auto [worst, far] = compare(cpu.pixels, saved);
    writeSideBySide(cpu.pixels, saved, name);
    std::printf("[ frame    ] %-14s worst %3d, %.1f%% of pixels more than 8 apart\n", name, worst, 100 * far);
    EXPECT_LE(far, 0.05) << name;
    return saved;
  };
  expectSameFrames(*frame, "bitmapsCover", true);
  expectSameFrames(direct, "bitmapsCoverDirect", true);
  // Moved off the stage's left edge, the cover leaves the background there.
  over.tx += 200;
  for (DisplayNode* n : {onCpu.cover.node, onGpu.cover.node}) {
    n->setMatrix(over);
    n->invalidate(nodeflag::kPositionChanged);
  }
  cpu.frame();
  for (gl::GpuLayer* target : {frame.get(), static_cast<gl::GpuLayer*>(&direct)}) {
    const StageFrame drawn = expectSameFrames(*target, target == frame.get() ? "bitmapsBeside" : "bitmapsBesideDirect", false);
    EXPECT_EQ(drawn[size_t(kSH / 2) * kSW + 3], CpuScene::kBackground);
  }
  // The board's ink moves with its reported rows: a stroke far from the
  // first, then the first rubbed out.
  for (int32_t y = 40; y < 46; y++)
    for (int32_t x = 2; x < 7; x++) board->row(y)[x] = 0xC0802000u;
  board->markDirty(SRECT{2, 7, 40, 46});
  cpu.frame();
  expectSameFrames(*frame, "boardStroke", false);
  for (int32_t y = 8; y < 15; y++)
    for (int32_t x = 40; x < 51; x++) board->row(y)[x] = 0;
  board->markDirty(SRECT{40, 51, 8, 15});
  cpu.frame();
  expectSameFrames(*frame, "boardRubbed", false);
  EXPECT_EQ(renderer->bitmapTextures().textureFor(board.get())->inkBox(), (SRECT{2, 7, 40, 46}));
  direct.releaseGpuData();
}

// A SWF bitmap's pixel store holds this renderer's texture while it is
// cached; past the budget the least recently drawn textures go and the
// characters forget them.
TEST_F(GpuStageFrames, BitmapFillTexturesStayWithinTheirBudget) {
  if (!worldReady()) return;
  test::SwfBuilder swf(10);
  for (uint16_t id = 1; id <= 3; ++id) {
    std::vector<uint32_t> texels(16 * 16, 0xFF000000u | uint32_t(id * 70) << 16);
    swf.tags.defineBitsLossless(uint16_t(10 + id), 16, 16, texels, false);
    Shape pic;
    pic.fills.push_back(swf::FillStyle{
        .type = 0x43, .matrix = Matrix{.hasScale = true, .scaleX = 20 << 16, .scaleY = 20 << 16},
        .bitmapId = uint16_t(10 + id)});
    pic.moveTo(0, 0).styles({}, 1, {}).lineBy(320, 0).lineBy(0, 320).lineBy(-320, 0).lineBy(0, -320);
    swf.tags.defineShape(id, pic, 1);
    swf.tags.placeObject2({.depth = id, .characterId = id, .matrix = Matrix::translate(400 * id, 400)});
  }
  swf.tags.showFrame();
  GpuScene scene(gc(), swf);
  gl::BitmapTextureCache& textures = renderer->bitmapTextures();
  StageFrame all = gpuFrame(scene);
  EXPECT_EQ(textures.textureCount(), 3u);
  EXPECT_EQ(textures.totalBytes(), 3u * 16 * 16 * 4);
  // Room for two: the third upload of a frame keeps what this frame drew.
  textures.setBudget(2 * 16 * 16 * 4);
  StageFrame again = gpuFrame(scene);
  EXPECT_EQ(compare(all, again).first, 0);
  EXPECT_LE(textures.totalBytes(), 3u * 16 * 16 * 4);
  textures.endFrame();
  EXPECT_LE(textures.totalBytes(), 2u * 16 * 16 * 4);
  renderer->releaseGpuResources();
  EXPECT_EQ(textures.textureCount(), 0u);
  // Drawn again from fresh uploads.
  StageFrame restored = gpuFrame(scene);
  EXPECT_EQ(compare(all, restored).first, 0);
}

// The GPU's frames against the CPU's at the stage's own size, as a user
// sees them (the frame and every layer multisampled as the stage's quality
// asks), scene kind by scene kind: the PSNR of each kind's worst scene, the
// table printed with the worst pixel of each kind (where it is, both
// colours, and whether it lies on an edge, where the GPU's samples meet the
// CPU's sixteen). Blend modes are measured on a renderer that may read the
// destination in its programs and one that may not (into multisampled
// targets both blend in the GL's blender or through the copy).
class GpuFidelity : public GpuDrawingFrames {
 protected:
  struct Measure {
    double psnr = 1e9;
    double fine = 1e9;  ///< The worst scene's PSNR drawn at four times the size, box-filtered (16 samples).
    double fineWorst = 1e9;  ///< The kind's worst at 16 samples.
    std::string scene;
    int x = 0, y = 0;
    uint32_t cpu = 0, gpu = 0;
    bool edge = false;
  };
  static double psnrOf(const StageFrame& a, const StageFrame& b, size_t& worstAt) {
    double sum = 0;
    int worst = -1;
    for (size_t i = 0; i < a.size(); ++i) {
      int d = 0;
      for (int s : {24, 16, 8, 0}) {
        const int e = int(a[i] >> s & 255) - int(b[i] >> s & 255);
        sum += double(e * e);
        d = std::max(d, std::abs(e));
      }
      if (d > worst) worst = d, worstAt = i;
    }
    const double mse = sum / double(a.size() * 4);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  }
  // Whether the CPU's pixel lies where a 3 x 3 neighbour is more than a
  // gradient's step apart (an edge, not a ramp).
  static bool onEdge(const StageFrame& cpu, int x, int y) {
    const uint32_t p = cpu[size_t(y) * kSW + size_t(x)];
    for (int j = std::max(0, y - 1); j <= std::min(kSH - 1, y + 1); ++j)
      for (int i = std::max(0, x - 1); i <= std::min(kSW - 1, x + 1); ++i)
        for (int s : {24, 16, 8, 0})
          if (std::abs(int(cpu[size_t(j) * kSW + size_t(i)] >> s & 255) - int(p >> s & 255)) > 24) return true;
    return false;
  }
  void note(Measure& m, const std::string& scene, const StageFrame& cpu, const StageFrame& gpu,
            const StageFrame& fine) {
    size_t at = 0, fineAt = 0;
    const double p = psnrOf(cpu, gpu, at), f = psnrOf(cpu, fine, fineAt);
    std::printf("[ fidelity ]   %-28s %6.2f dB, %6.2f dB at 16 samples\n", scene.c_str(), p, f);
    m.fineWorst = std::min(m.fineWorst, f);
    if (p >= m.psnr) return;
    m.psnr = p;
    m.fine = f;
    m.scene = scene;
    m.x = int(at % kSW), m.y = int(at / kSW);
    m.cpu = cpu[at], m.gpu = gpu[at];
    m.edge = onEdge(cpu, m.x, m.y);
  }
  // The GPU's frame of `scene` at the stage's size, multisampled.
  StageFrame shownFrame(GpuScene& scene) {
    EXPECT_EQ(scene.frame(*renderer, *shown_), GpuFrameResult::kDrawn);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return readStageSized(*shown_);
  }
  void measureStage(Measure& m, const StageCase& c) {
    test::SwfBuilder cpuMovie = c.movie(), gpuMovie = c.movie(), fineMovie = c.movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie, 1), fine(gc(), fineMovie);
    if (c.effects) {
      cpu.tree().setEffectsLookup(gpuTestEffects);
      gpu.tree().setEffectsLookup(gpuTestEffects);
      fine.tree().setEffectsLookup(gpuTestEffects);
    }
    if (c.prepare) {
      c.prepare(cpu.root());
      c.prepare(gpu.root());
      c.prepare(fine.root());
    }
    cpu.frame();
    const StageFrame drawn = shownFrame(gpu);
    const StageFrame fineFrame = gpuFrame(fine);
    gpuEffectsTable().clear();
    writeSideBySide(cpu.pixels, drawn, std::string("fidelity_") + c.name);
    note(m, c.name, cpu.pixels, drawn, fineFrame);
  }
  void measureDrawing(Measure& m, const DrawingCase& c) {
    constexpr int32_t kBw = 8, kBh = 6;
    bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(kBw, kBh, true, 0, 10));
    ASSERT_TRUE(core->hasPixels());
    for (int32_t y = 0; y < kBh; y++)
      for (int32_t x = 0; x < kBw; x++)
        core->row(y)[x] = (x + y) % 3 ? 0xFF000000u | uint32_t(30 * x) << 16 | uint32_t(40 * y) << 8 | 0x60u
                                      : 0x80402010u;
    test::SwfBuilder cpuMovie = rectangleMovie(), gpuMovie = rectangleMovie(), fineMovie = rectangleMovie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene gpu(gc(), gpuMovie, 1), fine(gc(), fineMovie);
    DisplayNode* drawn[3] = {DisplayNode::create(gc()), DisplayNode::create(gc()), DisplayNode::create(gc())};
    CollectorRoot hold(gc(), drawn, sizeof drawn);
    DisplayNode* roots[3] = {cpu.root(), gpu.root(), fine.root()};
    for (int i = 0; i < 3; ++i) {
      drawn[i]->setFlags(nodeflag::kVisible);
      c.draw(drawn[i]->graphics(), drawn[i]->graphicsOwner(), core.get());
      roots[i]->linkChildBefore(drawn[i], nullptr);
    }
    cpu.frame();
    const StageFrame frame = shownFrame(gpu);
    const StageFrame fineFrame = gpuFrame(fine);
    writeSideBySide(cpu.pixels, frame, std::string("fidelity_drawing_") + c.name);
    note(m, std::string("drawing ") + c.name, cpu.pixels, frame, fineFrame);
    for (DisplayNode* n : drawn) n->tearDown();
  }
  std::unique_ptr<gl::GpuLayer> shown_;
};

TEST_F(GpuFidelity, EverySceneKindIsWithinItsFloorOfTheCpu) {
  if (!worldReady()) return;
  const int level = std::min(2, renderer->capabilities().maxAntialiasLevel);
  if (level < 1) GTEST_SKIP() << "no multisampling here";
  shown_ = std::make_unique<gl::GpuLayer>(display->platformGl());
  shown_->renderTarget().setPlain(false);
  shown_->renderTarget().setAntialiasLevel(level);
  shown_->setSize(kSW, kSH);
  std::map<std::string, StageCase> stage;
  for (StageCase& c : stageCases()) stage.emplace(c.name, std::move(c));
  // Text: two static texts of glyph images (one tinted) and a smaller one, over a rectangle.
  const SumText sum;
  auto textMovie = [&sum] {
    test::SwfBuilder swf(10);
    swf.tags.tag(75, swf::defineFontBody(1, sum.font, swf::FontTagOptions{}, sum.codes));
    swf::TextRecord line = sum.line();
    swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {line}, 2));
    swf::TextRecord small = line;
    small.height = 360;
    small.glyphs = swf::layOutText(sum.font, u"12+34=46", 360, sum.codes);
    swf.tags.tag(33, swf::defineTextBody(4, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {small}, 2));
    for (uint8_t id : {2, 4})
      swf.tags.tag(74, std::vector<uint8_t>{id, 0, uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    swf.tags.defineShape(3, Shape::rectangle(0, 0, 1200, 500, rgb(240, 200, 60)), 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(200, 1300)});
    swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = Matrix::translate(200, 400)});
    swf::ColorTransform red{.hasMult = true, .mult = {256, 64, 64, 256}};
    swf.tags.placeObject2(
        {.depth = 3, .characterId = 2, .matrix = Matrix::translate(200, 1200), .colorTransform = red});
    swf.tags.placeObject2({.depth = 4, .characterId = 4, .matrix = Matrix::translate(200, 1800)});
    swf.tags.showFrame();
    return swf;
  };
  stage.emplace("text", StageCase{"text", textMovie, nullptr, 0, 0});
  std::map<std::string, DrawingCase> drawings;
  for (DrawingCase& c : drawingCases()) drawings.emplace(c.name, std::move(c));
  // Floors: as shown (the stage's best quality samples a pixel sixteen
  // times as the CPU does: the GL's four here at twice the size, box-
  // filtered), and drawn at four times the size as a check of the scenes
  // (40 dB for every kind but text, whose glyph images are made for the
  // size drawn). Figures here (llvmpipe), as shown, the worst scene's
  // worst pixel (CPU / GPU):
  //   shapes      40.41  curves (121,58) 2C4870 / 8090A0, a thin curve's edge
  //   gradients   40.12  radialReflect (11,26) E02321 / E12F26, inside: the ramp's steps
  //   bitmaps     57.57  bitmapClampedSmooth (54,22) 962269 / 992269, a smoothed edge
  //   masks       40.74  strokeMask (22,97) E1524E / EED6C8, the stroke mask's edge
  //   filters     41.67  nestedCached (45,24) D77770 / C82828, the corner of a
  //               turned cached surface (its outline a fraction of a pixel up and left)
  //   text        65.94  text (18,31) C8CBD4 / C9CCD5
  //   blend modes 56.49  screen (50,30) DDDDFA / DEDEFB, both ways (multisampled, the
  //               GL's blender and the copy blend: a program reading the destination
  //               would run once a sample)
  // (As the GL's four samples alone drew them: 38.16, 40.07, 57.61, 38.15,
  // 35.06 (a nested surface's resolve cut by the scissor; a turned surface
  // magnified by a texel), 64.80, 56.49.)
  struct Kind {
    const char* name;
    double floor, fineFloor;
    std::vector<const char*> stageScenes, drawingScenes;
    bool copied = false;  ///< Blend modes through the copy of the target.
  };
  const std::vector<const char*> blends = {"multiply", "screen",   "lighten", "darken",  "difference", "add",
                                           "subtract", "invert",   "alpha",   "erase",   "overlay",    "hardlight",
                                           "tintedLayer", "tintedSprite", "eraseInLayer", "alphaInLayer",
                                           "eraseAtTheRoot", "alphaAtTheRoot"};
  std::vector<Kind> kinds = {
      {"shapes", 40, 40, {"shapes", "morph"},
       {"solid", "curves", "pathEvenOdd", "pathNonZero", "closedStrokeAndFill"}},
      {"gradients", 40, 40, {}, {"linearGradient", "radialReflect", "radialFocal", "lineGradient"}},
      {"bitmaps", 55, 40, {"bitmapFill", "bitmapFillSmoothed"}, {"bitmapRepeated", "bitmapClampedSmooth"}},
      {"masks", 40, 40, {"clipLayer", "scriptMask", "strokeMask", "filledStrokeMask"}, {}},
      {"filters", 40, 40, {"nestedBlurred", "nestedCached", "nestedBlurredScrolled", "nestedCachedThenBlurred"}, {}},
      {"text", 60, 0, {"text"}, {}},
      {"blend modes", 50, 40, blends, {}},
      {"blend modes (copy)", 50, 40, blends, {}, true},
  };
  std::vector<Measure> measured(kinds.size());
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Kind& kind = kinds[k];
    SCOPED_TRACE(kind.name);
    // A renderer of its own for the other path (programs are kept by key alone).
    if (kind.copied) {
      renderer = std::make_unique<gl::GlDisplayListRenderer>(display.get());
      ASSERT_TRUE(renderer->initialize());
      renderer->capabilities().framebufferFetch = false;
    }
    for (const char* name : kind.stageScenes) {
      ASSERT_TRUE(stage.count(name)) << name;
      measureStage(measured[k], stage.at(name));
    }
    for (const char* name : kind.drawingScenes) {
      ASSERT_TRUE(drawings.count(name)) << name;
      measureDrawing(measured[k], drawings.at(name));
    }
  }
  std::printf("[ fidelity ] %-19s %8s %9s  %-28s %s\n", "kind", "PSNR dB", "16 smp dB", "worst scene (16 smp dB)",
              "worst pixel (CPU / GPU)");
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Measure& m = measured[k];
    const std::string worst = m.scene + " (" + std::to_string(int(std::lround(m.fine))) + ")";
    std::printf("[ fidelity ] %-19s %8.2f %9.2f  %-28s (%d,%d) %08X / %08X %s\n", kinds[k].name, m.psnr, m.fineWorst,
                worst.c_str(), m.x, m.y, m.cpu, m.gpu, m.edge ? "on an edge" : "inside");
    EXPECT_GE(m.psnr, kinds[k].floor) << kinds[k].name << ": " << m.scene;
    if (kinds[k].fineFloor > 0) {
      EXPECT_GE(m.fineWorst, kinds[k].fineFloor) << kinds[k].name;
    }
  }
  shown_->releaseGpuData();
}


// A multisampled layer resolves whole, whatever scissor the last drawing
// into it left on: the blits of its resolve are cut by the scissor else,
// and a nested surface lost the part of its picture outside the clip of
// the surface it was drawn in. At the stage's best quality, where the GL
// has fewer samples than the CPU's sixteen, the layer draws at twice its
// size and resolves in two steps (at that size, then scaled down).
TEST_F(GpuStageFrames, AMultisampledLayerResolvesWholeUnderTheScissorItsDrawingLeft) {
  if (!worldReady()) return;
  const gl::AntialiasMode& mode = display->platformGl()->antialiasTable_[0][2];
  if (mode.samples < 2) GTEST_SKIP() << "no multisampled layers here";
  gl::GpuLayer layer(display->platformGl());
  layer.renderTarget().setPlain(false);
  layer.renderTarget().setAntialiasLevel(2);
  layer.setSize(40, 30);
  ASSERT_TRUE(layer.renderTarget().bind(nullptr, true));
  if (mode.samples < 16) {
    EXPECT_EQ(layer.renderTarget().scale(), 2.0f);
    EXPECT_EQ(layer.renderTarget().stepCount(), 2);
    EXPECT_EQ(layer.renderTarget().renderWidth(), 80);
  }
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(2, 3, 5, 4);
  ASSERT_TRUE(layer.renderTarget().resolve());
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  glDisable(GL_SCISSOR_TEST);
  std::vector<uint8_t> rgba(40 * 30 * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, layer.renderTarget().resultFramebuffer());
  glReadPixels(0, 0, 40, 30, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  int32_t red = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) red += rgba[i] == 255 && rgba[i + 1] == 0 && rgba[i + 3] == 255;
  EXPECT_EQ(red, 40 * 30);
  layer.releaseGpuData();
}

// The host's frame in the GPU mode at the stage's best quality, as the
// window and the screenshots show it: the display context's screen drawn
// through its render target (twice the size where the GL has fewer samples
// than the CPU's sixteen, scaled down into the drawable), presented, within
// 40 dB of the CPU's frame, a bitmap drawn texel for pixel as the CPU draws
// it; a frame drawing only a change resolves and presents that area alone,
// the rest of the kept drawable as it was.
class ScreenAtTheStagesQuality : public gl::rtest::RendererStage {
 public:
  ScreenAtTheStagesQuality(std::shared_ptr<eagl::Context> kept, int32_t w, int32_t h)
      : RendererStage(std::move(kept), w, h) {}
  int32_t integerRenderScale() override { return 4; }
};

TEST_F(GpuFidelity, TheScreensFrameAtTheStagesBestQualityIsWithinFortyDecibelsOfTheCpu) {
  if (!worldReady()) return;
  if (display->platformGl()->antialiasTable_[1][2].samples < 2) GTEST_SKIP() << "no multisampling here";
  ScreenAtTheStagesQuality screen(keptContext(), kSW, kSH);
  ASSERT_NE(screen.context, nullptr);
  std::string log;
  std::unique_ptr<gl::GlDisplayContext> context = gl::openGlDisplayContext(3, &screen, kSW, kSH, log);
  ASSERT_NE(context, nullptr) << log;
  auto* gpu = static_cast<gl::GlGpuDisplayContext*>(context.get());
  gl::GlDisplayListRenderer* r = gpu->renderer();
  ASSERT_NE(r, nullptr);
  if (display->platformGl()->antialiasTable_[1][2].samples < 16) {
    EXPECT_TRUE(gpu->usingRenderTarget());
  }
  auto* platform = static_cast<gl::EAGLPlatform*>(gpu->platformGl());
  std::map<std::string, StageCase> stage;
  for (StageCase& c : stageCases()) stage.emplace(c.name, std::move(c));
  // A smoothed bitmap drawn texel for pixel, as the application's pictures are.
  stage.emplace("bitmapTexelForPixel", StageCase{"bitmapTexelForPixel", [] {
                  constexpr int bw = 16, bh = 12;
                  std::vector<uint32_t> texels;
                  for (int y = 0; y < bh; y++)
                    for (int x = 0; x < bw; x++)
                      texels.push_back((x * 7 + y * 3) % 5 < 2 ? 0xFF283C8Cu : 0xFF000000u | uint32_t(x * 15) << 16 |
                                                                                  uint32_t(y * 20) << 8 | 0x40u);
                  test::SwfBuilder swf(10);
                  swf.tags.defineBitsLossless(5, bw, bh, texels, false);
                  Shape pic;
                  pic.fills.push_back(swf::FillStyle{
                      .type = 0x41, .matrix = Matrix{.hasScale = true, .scaleX = 20 << 16, .scaleY = 20 << 16},
                      .bitmapId = 5});
                  pic.moveTo(0, 0).styles({}, 1, {}).lineBy(bw * 20, 0).lineBy(0, bh * 20).lineBy(-bw * 20, 0).lineBy(
                      0, -bh * 20);
                  swf.tags.defineShape(1, pic, 1);
                  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(600, 480)});
                  swf.tags.showFrame();
                  return swf;
                }, nullptr, 0, 0});
  for (const char* name : {"strokeMask", "nestedBlurredScrolled", "bitmapFillSmoothed", "bitmapTexelForPixel"}) {
    SCOPED_TRACE(name);
    const StageCase& c = stage.at(name);
    test::SwfBuilder cpuMovie = c.movie(), gpuMovie = c.movie();
    CpuScene cpu(gc(), cpuMovie);
    GpuScene onScreen(gc(), gpuMovie, 1);
    if (c.effects) {
      cpu.tree().setEffectsLookup(gpuTestEffects);
      onScreen.tree().setEffectsLookup(gpuTestEffects);
    }
    if (c.prepare) {
      c.prepare(cpu.root());
      c.prepare(onScreen.root());
    }
    cpu.frame();
    ASSERT_TRUE(gpu->beginFrame());
    ASSERT_EQ(onScreen.frame(*r, *gpu->backBuffer()), GpuFrameResult::kDrawn);
    ASSERT_TRUE(gpu->present());
    StageFrame shown(screen.layer.presentedFrame().begin(), screen.layer.presentedFrame().end());
    ASSERT_EQ(shown.size(), cpu.pixels.size());
    writeSideBySide(cpu.pixels, shown, std::string("screen_") + name);
    size_t at = 0;
    const double psnr = psnrOf(cpu.pixels, shown, at);
    std::printf("[ screen   ] %-22s %6.2f dB, worst (%d,%d) %08X / %08X\n", name, psnr, int(at % kSW),
                int(at / kSW), cpu.pixels[at], shown[at]);
    EXPECT_GE(psnr, 40.0);
    // Looked up once a pixel as the CPU does, not four times between texels.
    if (std::string(name) == "bitmapTexelForPixel") {
      EXPECT_LE(compare(cpu.pixels, shown).first, 1);
    }
    // Nothing changed: a frame of no area leaves the presented pixels.
    ASSERT_TRUE(gpu->beginFrame());
    EXPECT_EQ(onScreen.frame(*r, *gpu->backBuffer(), false), GpuFrameResult::kUnchanged);
    // A node moved: the frame draws, resolves and presents its area alone,
    // the rest of the kept drawable as it was: the same pixels as a whole
    // frame of the moved stage, which the CPU draws too.
    for (DisplayNode* root : {cpu.root(), onScreen.root()}) {
      DisplayNode* moved = root->firstChild();
      ASSERT_NE(moved, nullptr);
      FixedMatrix m = moved->matrix();
      m.tx += 130, m.ty += 50;
      moved->setMatrix(m);
      moved->invalidate(nodeflag::kPositionChanged);
    }
    cpu.frame();
    platform->setKeepsFrames(true);
    ASSERT_TRUE(gpu->beginFrame());
    ASSERT_EQ(onScreen.frame(*r, *gpu->backBuffer(), false), GpuFrameResult::kDrawn);
    const SRECT a = onScreen.area;
    EXPECT_LT(int64_t(a.xmax - a.xmin) * (a.ymax - a.ymin), int64_t(kSW) * kSH);
    platform->setPresentArea(a.xmin, a.xmax, a.ymin, a.ymax);
    ASSERT_TRUE(gpu->present());
    const StageFrame partial(screen.layer.presentedFrame().begin(), screen.layer.presentedFrame().end());
    platform->setKeepsFrames(false);
    ASSERT_TRUE(gpu->beginFrame());
    ASSERT_EQ(onScreen.frame(*r, *gpu->backBuffer()), GpuFrameResult::kDrawn);
    ASSERT_TRUE(gpu->present());
    const StageFrame whole(screen.layer.presentedFrame().begin(), screen.layer.presentedFrame().end());
    writeSideBySide(partial, whole, std::string("screen_partial_") + name);
    EXPECT_LE(compare(partial, whole).first, 2);
    EXPECT_GE(psnrOf(cpu.pixels, partial, at), 40.0);
    gpuEffectsTable().clear();
  }
  EXPECT_EQ(gpu->checkGlError(), 0u);
  context.reset();
}

// A screen the host opened before the stage's layout, at the medium quality:
// the stage's best quality, which the frames then draw at, is followed.
class ScreenOpenedAtMediumQuality : public gl::rtest::RendererStage {
 public:
  ScreenOpenedAtMediumQuality(std::shared_ptr<eagl::Context> kept, int32_t w, int32_t h)
      : RendererStage(std::move(kept), w, h) {}
  int32_t integerRenderScale() override { return 2; }
};

// On a screen of the application's size, a smoothed, translucent bitmap
// drawn texel for pixel shows its texels as they are (the CPU's lookup at
// each pixel's centre), near the top and bottom of the frame, whatever
// quality the screen was opened at: looked up at the framebuffer's
// half-precision position on a frame twice the screen's size, or once a
// sample by a program reading the destination, its lookups fell between
// texels.
TEST_F(GpuFidelity, ABitmapTexelForPixelOnAScreenOfTheApplicationsSizeShowsItsTexels) {
  if (!worldReady()) return;
  constexpr int32_t W = 1280, H = 800;
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(48, 48, true, 0, 10));
  ASSERT_TRUE(core->hasPixels());
  for (int32_t y = 0; y < 48; y++)
    for (int32_t x = 0; x < 48; x++) core->row(y)[x] = (x * 7 + y * 3) % 5 < 2 ? 0xFF283C8Cu : 0xFFF0C850u;
  for (bool openedAtMedium : {false, true}) {
    std::unique_ptr<gl::rtest::RendererStage> screen;
    if (openedAtMedium)
      screen = std::make_unique<ScreenOpenedAtMediumQuality>(keptContext(), W, H);
    else
      screen = std::make_unique<ScreenAtTheStagesQuality>(keptContext(), W, H);
    std::string log;
    std::unique_ptr<gl::GlDisplayContext> context = gl::openGlDisplayContext(3, screen.get(), W, H, log);
    ASSERT_NE(context, nullptr) << log;
    auto* gpu = static_cast<gl::GlGpuDisplayContext*>(context.get());
    gl::GlDisplayListRenderer* r = gpu->renderer();
    ASSERT_NE(r, nullptr);
    test::SwfBuilder movie = rectangleMovie();
    GpuScene onScreen(gc(), movie, 1, W, H);
    const std::pair<int32_t, int32_t> places[] = {{30, 20}, {1086, 47}, {600, 700}};
    std::vector<std::unique_ptr<ShownBitmap>> shown;
    for (auto [x, y] : places) {
      FixedMatrix m;
      FixedMatrix::set(m, x * 20, y * 20, 1, 0, 0, 1);
      shown.push_back(std::make_unique<ShownBitmap>(gc(), onScreen.root(), core.get(), m, true));
    }
    ASSERT_TRUE(gpu->beginFrame());
    ASSERT_EQ(onScreen.frame(*r, *gpu->backBuffer()), GpuFrameResult::kDrawn);
    ASSERT_TRUE(gpu->present());
    if (openedAtMedium && display->platformGl()->antialiasTable_[1][2].superSample >= 2) {
      EXPECT_EQ(gpu->levelInUse(), 2);
    }
    const std::vector<uint32_t>& frame = screen->layer.presentedFrame();
    ASSERT_EQ(frame.size(), size_t(W) * H);
    for (auto [px, py] : places) {
      int worst = 0;
      for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 48; x++) {
          const uint32_t a = frame[size_t(py + y) * W + size_t(px + x)], e = core->row(y)[x];
          for (int sh : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> sh & 255) - int(e >> sh & 255)));
        }
      EXPECT_LE(worst, 1) << (openedAtMedium ? "opened at medium, " : "") << "at " << px << "," << py;
    }
    for (auto& b : shown) b.reset();
    context.reset();
  }
}
}  // namespace
}  // namespace qz
