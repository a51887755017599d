// The display-list renderer on Mesa: every program key it can make links,
// frames clear and fill what they should, blend modes match their
// definitions where the fixed-function blender is exact, stencil masks
// clip, and the GL state shadow skips redundant calls.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/GlPlatform.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlslProgramBuilder.h"
#include "render/gl/mesh/Paint.h"

namespace qz::gl {
namespace {

// A current context, a display context on the headless stage, a renderer and
// a W x H layer as the frame's target; pixels read back top row first.
class RendererFixture : public rtest::RendererWorld {
 protected:
  // Width and height differ, so swapped axes show up in the pixel checks.
  static constexpr int W = 32, H = 24;
  void SetUp() override {
    openWorld(W, H);
    if (!worldReady()) return;
  }
  void TearDown() override {
    closeWorld();
  }
  // Opens a frame over the whole layer. SRECT is in the order xmin, xmax, ymin, ymax. The clear is
  // only requested here and runs with the first draw or, at the latest, in endRender, which has to
  // come before pixels are read.
  bool begin(uint32_t clearColour = 0xFF000000u) {
    SRECT all{0, W, 0, H};
    return renderer->beginRenderRects(frame.get(), &all, 1, clearColour);
  }
  // 0xAARRGGBB of pixel (x, y), y down.
  uint32_t pixel(int x, int y) {
    // Binds the framebuffer directly, outside the renderer, so the tests read pixels only after
    // endRender. The y goes to GL unflipped because the layer's row 0 is the top row of the
    // picture.
    glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  static TransformState identity() {
    TransformState ts;
    TransformState::setIdentity(ts, MatrixMode::Float);
    return ts;
  }
  // Takes a straight colour and draws one rectangle through the solid paint. A colour of alpha 0
  // does not suit it, since setupPaint answers false for that. The ASSERT leaves only this helper,
  // so a test goes on after a failed set-up.
  void fill(float x0, float y0, float x1, float y1, uint32_t argb, const TransformState* ts = nullptr) {
    SolidPaint p;
    p.setColor(argb);
    TransformState id = identity();
    ASSERT_TRUE(renderer->setupPaint(ts ? ts : &id, nullptr, 0, &p, nullptr, 0, nullptr));
    renderer->drawRect(x0, y0, x1, y1);
  }

};

// Every key the renderer's set-ups can produce: paint kinds with their
// options, stroke kinds and blend modes, and the fixed programs.
std::vector<GlProgramKey> everyKey(const void* owner) {
  // Each blend mode gives 6 textured keys, 4 fixed ones and, for each of 6 strokes times 3
  // geometries, 1 solid, 3 gradient and 45 bitmap keys: 6 + 4 + 18 * 49 = 892. Over 16 modes that
  // makes 14272 keys.
  std::vector<GlProgramKey> keys;
  auto add = [&](uint32_t kind, uint32_t options) {
    GlProgramKey k;
    k.kind = kind;
    k.options = options;
    k.owner = owner;
    keys.push_back(k);
  };
  // Alpha-only refines the colour transform and is not listed without it. In the same way the
  // nine-slice mapping comes only with nine-slice, and per-vertex UVT only with projective
  // coordinates.
  const uint32_t ctOptions[] = {0, GlProgramKey::kColourTransform, GlProgramKey::kColourTransform | GlProgramKey::kAlphaOnly};
  for (int32_t mode = 0; mode <= 15; ++mode) {
    uint32_t b = GlProgramKey::blendBits(mode);
    for (uint32_t ct : ctOptions) {
      add(GlProgramKey::kTexturedQuad, ct | b);
      add(GlProgramKey::kTexturedRects, ct | b);
    }
    add(GlProgramKey::kVertexColour, b);
    add(GlProgramKey::kGlyphCoverage, b);
    add(GlProgramKey::kBatchedSolid, b);
    add(GlProgramKey::kBatchedSolid, b | GlProgramKey::kFramedFills);
    for (int32_t stroke : {0, 2, 3, 4, 5, 6})
      for (uint32_t geometry : {0u, uint32_t(GlProgramKey::kNineSlice),
                                uint32_t(GlProgramKey::kNineSlice | GlProgramKey::kNineSliceMapping)}) {
        uint32_t common = b | geometry | GlProgramKey::strokeBits(stroke);
        add(GlProgramKey::kSolidPaint, common);
        for (int32_t g = 0; g < 3; ++g) add(GlProgramKey::kGradientPaint, common | GlProgramKey::gradientBits(g));
        for (uint32_t coords : {0u, uint32_t(GlProgramKey::kProjective),
                                uint32_t(GlProgramKey::kProjective | GlProgramKey::kPerVertexUvt)})
          for (uint32_t sampling : {0u, uint32_t(GlProgramKey::kRepeat), uint32_t(GlProgramKey::kSwapRedBlue),
                                    uint32_t(GlProgramKey::kVideoOpaque),
                                    uint32_t(GlProgramKey::kVideoAlpha | GlProgramKey::kFullRangeVideo)})
            for (uint32_t ct : ctOptions) add(GlProgramKey::kBitmapPaint, common | coords | sampling | ct);
      }
  }
  return keys;
}

TEST_F(RendererFixture, EveryProgramKeyCompilesAndLinks) {
  std::vector<GlProgramKey> keys = everyKey(renderer.get());
  // Keys whose texts agree are one program: link each text once.
  std::map<std::pair<std::string, std::string>, const GlProgramKey*> texts;
  // emplace keeps the first key for a pair of vertex and fragment texts and drops later ones, so a
  // failure below is reported under the first key that made the text.
  for (const GlProgramKey& k : keys) {
    GlslProgramBuilder b;
    ASSERT_TRUE(renderer->generateProgram(k, b));
    texts.emplace(std::make_pair(b.stageSource(0), b.stageSource(1)), &k);
  }
  // Guards the test itself: if options stopped reaching the shader text, the keys would collapse
  // into few programs and the link loop would prove little.
  EXPECT_GT(texts.size(), 300u);
  int failed = 0;
  for (const auto& [text, key] : texts) {
    GlslProgramBuilder b;
    renderer->generateProgram(*key, b);
    std::unique_ptr<GlProgramObject> p = b.link();
    // The counter moves only when a link fails. All failures are counted, but only the first three
    // print their sources, which keeps the log readable.
    if (!p && ++failed <= 3)
      ADD_FAILURE() << std::hex << "kind 0x" << key->kind << " options 0x" << key->options << "\n"
                    << b.infoText() << "\n" << text.first << "\n" << text.second;
  }
  EXPECT_EQ(failed, 0);
  GlslProgramBuilder none;
  GlProgramKey bad;
  // A kind that no set-up uses has to be refused, not turned into an empty program.
  bad.kind = 0x40000;
  EXPECT_FALSE(renderer->generateProgram(bad, none));
}

TEST_F(RendererFixture, ProgramsAreCachedByKeyAndSwitchedOnlyWhenTheyDiffer) {
  ASSERT_TRUE(begin());
  fill(0, 0, 4, 4, 0xFFFF0000u);
  fill(4, 0, 8, 4, 0xFF00FF00u);  // same program, other colour
  EXPECT_EQ(renderer->cachedPrograms(), 1u);
  // The colour is a uniform and not part of the key, so two opaque fills cost one program and one
  // switch.
  EXPECT_EQ(renderer->stats().programSwitches, 1u);
  fill(8, 0, 12, 4, 0x80FFFFFFu);  // translucent: blend bits differ
  EXPECT_EQ(renderer->cachedPrograms(), 2u);
  renderer->endRender();
  EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(5, 1), 0xFF00FF00u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFixture, OneRectangleClearsThroughTheDeferredClear) {
  // Covers x 4 to 11 and y 2 to 9, the upper edges being exclusive. Pixels 12 and 3 in x are the
  // first ones outside.
  SRECT r{4, 12, 2, 10};
  ASSERT_TRUE(renderer->beginRenderRects(frame.get(), &r, 1, 0xFF2040C0u));
  // Nothing drawn: the clear still happens when the target is popped.
  EXPECT_EQ(renderer->stats().clears, 0u);
  renderer->endRender();
  EXPECT_EQ(pixel(4, 2), 0xFF2040C0u);
  EXPECT_EQ(pixel(11, 9), 0xFF2040C0u);
  // Nothing gave the rest of the layer a known colour in this test, so the check can only say that
  // it is not the clear colour.
  EXPECT_NE(pixel(12, 9), 0xFF2040C0u);
  EXPECT_NE(pixel(3, 2), 0xFF2040C0u);
}

class RendererRectClears : public RendererFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RendererRectClears, TwoOrThreeRectanglesFillExactlyThoseRectangles) {
  renderer->setRenderScale(GetParam());
  // The whole layer first, then three rectangles over it.
  ASSERT_TRUE(begin(0xFF000000u));
  // This first frame has to end before the second begins. It gives the area between the rectangles
  // a known black, so that a clear that spills over is counted as a miss.
  renderer->endRender();
  // Their areas are 4 * 4 = 16, 4 * 5 = 20 and 10 * 7 = 70 pixels. They do not overlap, so 106
  // pixels must be yellow and the other 662 of 768 black, at each render scale.
  SRECT rects[3] = {{2, 6, 2, 6}, {10, 14, 3, 8}, {20, 30, 15, 22}};
  ASSERT_TRUE(renderer->beginRenderRects(frame.get(), rects, 3, 0xFFFFFF00u));
  renderer->endRender();
  int inside = 0, outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool in = false;
      for (const SRECT& r : rects) in |= x >= r.xmin && x < r.xmax && y >= r.ymin && y < r.ymax;
      uint32_t p = pixel(x, y);
      if (in) inside += p == 0xFFFFFF00u;
      else outside += p == 0xFF000000u;
    }
  EXPECT_EQ(inside, 16 + 20 + 70);
  EXPECT_EQ(outside, W * H - (16 + 20 + 70));
  // Whatever clipping the fill used for several rectangles has to be undone by the end of the
  // frame, or the next frame would start masked.
  EXPECT_EQ(renderer->maskDepth(), 0);
}

// The render scale multiplies world units, not target pixels.
INSTANTIATE_TEST_SUITE_P(RenderScales, RendererRectClears, ::testing::Values(1, 2, 4));

TEST_F(RendererFixture, OnlyEmptyRectanglesOpenNothing) {
  SRECT rects[2] = {emptyRect(), emptyRect()};
  // A false answer means that no target was pushed, so the caller must not call endRender for it.
  EXPECT_FALSE(renderer->beginRenderRects(frame.get(), rects, 2, 0));
  EXPECT_EQ(renderer->targetDepth(), 0u);
  EXPECT_FALSE(renderer->isFrameOpen());
}

TEST_F(RendererFixture, ClearAndDepthUnderOneClipAreOneGlClear) {
  ASSERT_TRUE(begin());
  // Colour, depth and stencil requested under the whole target: one clear.
  fill(0, 0, 1, 1, 0xFFFFFFFFu);
  // The requests are gathered until a draw needs them. The first fill then runs them together, and
  // a count of 2 would mean that colour and depth were cleared apart.
  EXPECT_EQ(renderer->stats().clears, 1u);
  renderer->endRender();
}

TEST_F(RendererFixture, EmptyScissorSkipsEveryDraw) {
  ASSERT_TRUE(begin());
  fill(0, 0, W, H, 0xFF0000FFu);
  renderer->pushClip(SRECT{40, 50, 40, 50});  // outside: empty
  // Taken after the blue fill and after the clip is pushed, so that only draws made under the
  // empty clip could raise it.
  uint64_t draws = renderer->stats().drawCalls;
  SolidPaint p;
  p.setColor(0xFFFF0000u);
  TransformState id = identity();
  EXPECT_TRUE(renderer->setupPaint(&id, nullptr, 0, &p, nullptr, 0, nullptr));
  // Set-up and draws still answer true under an empty scissor: nothing to draw is not a failure.
  // Callers can go on as usual, and only the draw counter tells that GL was left alone.
  EXPECT_TRUE(renderer->skipDraw());
  EXPECT_TRUE(renderer->drawRect(0, 0, W, H));
  EXPECT_TRUE(renderer->drawUnitQuad());
  EXPECT_EQ(renderer->stats().drawCalls, draws);
  renderer->popClip();
  renderer->endRender();
  EXPECT_EQ(pixel(5, 5), 0xFF0000FFu);
}

// The two clips meet in x 10 to 19 and y 4 to 7. The pixels checked are two corners of that area
// and the neighbours just past its right, lower and left edges.
TEST_F(RendererFixture, ClipRectanglesNestAndIntersect) {
  ASSERT_TRUE(begin());
  renderer->pushClip(SRECT{4, 20, 4, 20});
  renderer->pushClip(SRECT{10, 30, 0, 8});
  fill(0, 0, W, H, 0xFFFF0000u);
  renderer->popClip();
  renderer->popClip();
  renderer->endRender();
  EXPECT_EQ(pixel(10, 4), 0xFFFF0000u);
  EXPECT_EQ(pixel(19, 7), 0xFFFF0000u);
  EXPECT_EQ(pixel(20, 7), 0xFF000000u);
  EXPECT_EQ(pixel(10, 8), 0xFF000000u);
  EXPECT_EQ(pixel(9, 5), 0xFF000000u);
}

TEST_F(RendererFixture, StencilClippingPlatformsClipThroughTheStencil) {
  // Set before the frame opens, so that the clip pushed below goes to the stencil instead of the
  // scissor.
  renderer->capabilities().stencilClipping = true;
  ASSERT_TRUE(begin());
  renderer->pushClip(SRECT{4, 12, 6, 14});
  // Kind 1 marks a clip drawn into the stencil. It takes a mask bit like a mask does, so popClip
  // has to give that bit back as well as drop the rectangle.
  EXPECT_EQ(renderer->currentTarget()->clipKinds.back(), 1);
  EXPECT_NE(renderer->maskBitsInUse(), 0u);
  fill(0, 0, W, H, 0xFFFF0000u);
  renderer->popClip();
  EXPECT_EQ(renderer->maskDepth(), 0);
  fill(20, 0, 24, 4, 0xFF00FF00u);  // after the clip: everywhere again
  renderer->endRender();
  EXPECT_EQ(pixel(4, 6), 0xFFFF0000u);
  EXPECT_EQ(pixel(11, 13), 0xFFFF0000u);
  EXPECT_EQ(pixel(12, 13), 0xFF000000u);
  EXPECT_EQ(pixel(4, 5), 0xFF000000u);
  EXPECT_EQ(pixel(21, 1), 0xFF00FF00u);
}

TEST_F(RendererFixture, NestedMasksUseTheirOwnBitsAndClipToBoth) {
  ASSERT_TRUE(begin());
  TransformState id = identity();
  // Mask 1: the left half; mask 2: the top half.
  renderer->beginMask(SRECT{0, W, 0, H});
  EXPECT_TRUE(renderer->isDrawingMask());
  // Levels take their bits downwards from 0x40: the second mask gets 0x20, and with both defined
  // the test bits are 0x40 | 0x20 = 0x60. A pixel is drawn only where both bits are set.
  EXPECT_EQ(renderer->currentTarget()->levelBit, 0x40u);
  // A mask needs only a shape, so the set-up gets no paint. What is drawn between beginMask and
  // endMaskDefinition marks the stencil and leaves no colour.
  ASSERT_TRUE(renderer->setupPaint(&id, nullptr, 0, nullptr, nullptr, 0, nullptr));
  renderer->drawRect(0, 0, W / 2, H);
  // Ends the drawing of the shape and starts testing against it. Without this call the fills that
  // follow would add to the mask instead of being clipped by it.
  renderer->endMaskDefinition();
  renderer->beginMask(SRECT{0, W, 0, H});
  EXPECT_EQ(renderer->currentTarget()->levelBit, 0x20u);
  ASSERT_TRUE(renderer->setupPaint(&id, nullptr, 0, nullptr, nullptr, 0, nullptr));
  renderer->drawRect(0, 0, W, H / 2);
  renderer->endMaskDefinition();
  EXPECT_EQ(renderer->currentTarget()->maskTestBits, 0x60u);
  fill(0, 0, W, H, 0xFF00FF00u);
  // Lets go of the inner mask only. The second fill covers the lower half and is clipped by mask 1
  // alone, so it lands in the lower left quarter.
  renderer->popMask();
  // Only the first mask now.
  fill(0, H / 2, W, H, 0xFF0000FFu);
  renderer->popMask();
  EXPECT_EQ(renderer->maskDepth(), 0);
  renderer->endRender();
  EXPECT_EQ(pixel(2, 2), 0xFF00FF00u);              // both
  EXPECT_EQ(pixel(W - 2, 2), 0xFF000000u);          // top only
  EXPECT_EQ(pixel(2, H - 2), 0xFF0000FFu);          // left only, second fill
  EXPECT_EQ(pixel(W - 2, H - 2), 0xFF000000u);      // neither
}

TEST_F(RendererFixture, AxisAlignedRectangleMaskOnlyScissors) {
  ASSERT_TRUE(begin());
  FixedMatrix scale;
  FixedMatrix::setScaleFloat(scale, 2, 2);
  // Scaled by 2, the rectangle 1 to 5 becomes 2 to 10 on both axes. It is still parallel to the
  // axes, so a scissor describes it exactly and no stencil bit is spent, but it is popped like any
  // other mask.
  renderer->pushRectMask(SRECT{1, 5, 1, 5}, &scale);
  EXPECT_EQ(renderer->maskBitsInUse(), 0u);
  EXPECT_EQ(renderer->currentTarget()->maskTestBits, 0u);
  fill(0, 0, W, H, 0xFFFF00FFu);
  renderer->popMask();
  renderer->endRender();
  EXPECT_EQ(pixel(2, 2), 0xFFFF00FFu);
  EXPECT_EQ(pixel(9, 9), 0xFFFF00FFu);
  EXPECT_EQ(pixel(10, 10), 0xFF000000u);
  EXPECT_EQ(pixel(1, 1), 0xFF000000u);
}

TEST_F(RendererFixture, ThousandDepthLayersWrapAboveMinusOne) {
  ASSERT_TRUE(begin());
  for (int i = 0; i < 1000; ++i) {
    renderer->beginDepthLayer();
    // Each layer gets its own depth value, and GL's clip volume ends at -1. Steps that simply went
    // on would leave that range in a long frame, so the value has to start over before it gets
    // there.
    EXPECT_GT(renderer->currentTarget()->depthValue, -1.0f);
    renderer->endDepthLayer();
  }
  renderer->endRender();
}

TEST_F(RendererFixture, OverlappingTranslucentStrokesInADepthLayerBlendOnce) {
  ASSERT_TRUE(begin(0xFF000000u));
  renderer->beginDepthLayer();
  // White at alpha 0x80 over black gives about 0x80. Blended twice it would be about 0xC0, so
  // equal pixels in the overlap and in both single parts show that the depth test let one stroke
  // through per pixel.
  fill(0, 0, 20, 10, 0x80FFFFFFu);
  fill(10, 0, 30, 10, 0x80FFFFFFu);  // overlaps the first in x 10..20
  renderer->endDepthLayer();
  renderer->endRender();
  EXPECT_EQ(pixel(5, 5), pixel(15, 5));
  EXPECT_EQ(pixel(25, 5), pixel(15, 5));
}

TEST_F(RendererFixture, LayersComposeTheirPixelsBack) {
  ASSERT_TRUE(begin(0xFF000000u));
  // Each pushLayer needs its own popLayer before endRender. The fill in between goes to the layer,
  // and the pop draws it to the target below with the blend mode given, here 1, normal.
  ASSERT_TRUE(renderer->pushLayer(nullptr));
  fill(2, 2, 10, 10, 0xFFFF0000u);
  ASSERT_TRUE(renderer->popLayer(1));
  // An untouched layer draws nothing and goes back to its pool.
  ASSERT_TRUE(renderer->pushLayer(nullptr));
  ASSERT_TRUE(renderer->popLayer(1));
  renderer->endRender();
  // One pooled layer after two pushes shows that the second push took the layer the first pop gave
  // back. A count of 2 would mean that layers pile up within a frame.
  EXPECT_EQ(renderer->pooledLayers(), 1u);
  EXPECT_EQ(pixel(3, 3), 0xFFFF0000u);
  EXPECT_EQ(pixel(9, 9), 0xFFFF0000u);
  EXPECT_EQ(pixel(10, 10), 0xFF000000u);
  EXPECT_EQ(pixel(0, 0), 0xFF000000u);
}

TEST_F(RendererFixture, LayersAtHigherRenderScalesResolveBeforeTheyAreDrawn) {
  // Scale 2 asks for anti-aliased layers: drawn multisampled where the GL
  // offers it, resolved into their texture when popped.
  renderer->setRenderScale(2);
  ASSERT_TRUE(begin(0xFF000000u));
  ASSERT_TRUE(renderer->pushLayer(nullptr));
  // fillRect takes target pixels: at render scale 2 the rectangle still ends at 10, so pixel 9 is
  // green and pixel 10 is black.
  renderer->fillRect(SRECT{2, 10, 2, 10}, 0xFF00FF00u);
  ASSERT_TRUE(renderer->popLayer(1));
  renderer->endRender();
  EXPECT_EQ(pixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(pixel(9, 9), 0xFF00FF00u);
  EXPECT_EQ(pixel(10, 10), 0xFF000000u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFixture, AttributeShadowSkipsRepeatsAndBufferMeshesResetIt) {
  ASSERT_TRUE(begin());
  SolidPaint p;
  p.setColor(0xFFFFFFFFu);
  TransformState id = identity();
  ASSERT_TRUE(renderer->setupPaint(&id, nullptr, 0, &p, nullptr, 0, nullptr));
  renderer->drawUnitQuad();
  // Read after the first quad, which had to set its pointer. Later counts are measured from here.
  uint64_t calls = renderer->stats().attributePointerCalls;
  renderer->drawUnitQuad();  // the same constant array: no pointer call
  EXPECT_EQ(renderer->stats().attributePointerCalls, calls);
  GLBufferObject* vb = renderer->createBufferObject();
  GLBufferObject* ib = renderer->createBufferObject();
  const float v[6] = {0, 0, 4, 0, 0, 4};
  const uint16_t idx[3] = {0, 1, 2};
  vb->setVertexData(4, 2, 3, v);
  ib->setIndexData(3, idx);
  renderer->drawBufferMesh(vb, nullptr, nullptr, ib);
  renderer->drawUnitQuad();
  // One call points the position attribute into the mesh's buffer and one points it back at the
  // quad's constant array. If the shadow did not notice the buffer mesh, the quad would be skipped
  // as a repeat and read its corners from the wrong place.
  EXPECT_EQ(renderer->stats().attributePointerCalls, calls + 2);
  // Texture coordinates without colours leave location 3 off.
  const float tc[6] = {0, 0, 1, 0, 0, 1};
  renderer->drawTexturedTriangles(v, tc, nullptr, idx, 3);
  // Starts at 1 so that the first expected 0 must come from GL. A location left enabled without
  // data of its own would make later draws read an old array.
  GLint on = 1;
  glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  EXPECT_EQ(on, 0);
  glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  EXPECT_EQ(on, 0);
  renderer->endRender();
  // The caller owns what createBufferObject returns. Both are deleted only after endRender and
  // while the context is still current.
  delete vb;
  delete ib;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFixture, UvtTrianglesCullByTheSign) {
  // The sign picks the faces that stay: 0 draws both, 1 keeps the front faces and -1 the back
  // faces.
  struct Case {
    int32_t culling;
    bool frontDrawn, backDrawn;
  };
  // Front faces wind counter-clockwise in GL's window space.
  for (Case c : {Case{0, true, true}, Case{1, true, false}, Case{-1, false, true}}) {
    ASSERT_TRUE(begin(0xFF000000u));
    BitmapPaint paint;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    GlTextureRef ref(tex, 1, 1, 0);
    paint.texture = &ref;
    paint.perVertexUvt = 1;
    const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    paint.setMatrix3D(identity4);
    paint.perVertexUvt = 1;
    TransformState id = identity();
    ASSERT_TRUE(renderer->setupPaint(&id, nullptr, 0, &paint, nullptr, 0, nullptr));
    // Left: counter-clockwise in GL's y-up space; right: clockwise.
    const float vtx[30] = {0, 0, 0, 0, 1, 8, 0, 0, 0, 1, 0, 8, 0, 0, 1,
                           16, 0, 0, 0, 1, 16, 8, 0, 0, 1, 24, 0, 0, 0, 1};
    // Six vertices of five floats each: the position x, y, then u, v and t, with t = 1 so that the
    // divide changes nothing. Pixel (1, 1) lies in the left triangle and pixel (17, 1) in the
    // right one.
    renderer->drawUvtTriangles(vtx, 6, nullptr, 0, c.culling);
    renderer->endRender();
    // Deleted after endRender, when no draw of the frame needs the texture any more.
    glDeleteTextures(1, &tex);
    EXPECT_EQ(pixel(1, 1) == 0xFFFFFFFFu, c.frontDrawn) << c.culling;
    EXPECT_EQ(pixel(17, 1) == 0xFFFFFFFFu, c.backDrawn) << c.culling;
  }
}

TEST_F(RendererFixture, BlendModeStateIdsAreSharedAndFetchNeverBlends) {
  ASSERT_TRUE(begin());
  // Set by hand because the GL running the test may offer framebuffer fetch, and then no
  // fixed-function state would be chosen.
  renderer->capabilities().framebufferFetch = false;
  renderer->setGlBlendState(5);
  uint64_t changes = renderer->stats().blendStateChanges;
  renderer->setGlBlendState(8);
  // Modes 5 and 8 map to the same state, number 3, so going from one to the other must cost no GL
  // call.
  EXPECT_EQ(renderer->stats().blendStateChanges, changes);
  EXPECT_EQ(renderer->blendStateId(), 3);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  // Screen blends exactly, in a state of its own.
  renderer->setGlBlendState(4);
  EXPECT_EQ(renderer->stats().blendStateChanges, changes + 1);
  EXPECT_NE(renderer->blendStateId(), 3);
  renderer->capabilities().framebufferFetch = true;
  renderer->setGlBlendState(1);
  // With fetch the shader reads the destination and does the blending itself. If GL blended as
  // well, the source would be applied twice.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  renderer->capabilities().framebufferFetch = false;
  renderer->endRender();
}

// Either coherent form of framebuffer fetch the GL lists is taken, and its
// programs read the destination through that form's name, the extension
// line ahead of every declaration.
TEST_F(RendererFixture, FramebufferFetchOfEitherFormIsUsed) {
  if (!worldReady()) return;
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_NE(ext, nullptr);
  // Whole names matter here: the non-coherent extension starts with the same words as the EXT form
  // and must not count as it.
  const bool nv = GLPlatform::hasExtension(ext, "GL_NV_shader_framebuffer_fetch");
  const bool extForm = GLPlatform::hasExtension(ext, "GL_EXT_shader_framebuffer_fetch");
  EXPECT_EQ(renderer->capabilities().framebufferFetch, nv || extForm);
  // The EXT flag is set only when NV is missing, so with both listed the NV form is the one used.
  EXPECT_EQ(renderer->capabilities().framebufferFetchExt, !nv && extForm);
  if (!renderer->capabilities().framebufferFetch) GTEST_SKIP() << "no framebuffer fetch here";
  GlslProgramBuilder b;
  GlProgramKey k;
  k.kind = GlProgramKey::kSolidPaint;
  // Mode 5 makes the program read the destination, so the name of the fetched colour has to show
  // up in its text.
  k.options = GlProgramKey::blendBits(5);
  ASSERT_TRUE(renderer->generateProgram(k, b));
  const std::string fs = b.stageSource(1);
  // GLSL ES wants extension directives ahead of all other tokens, hence position 0 and not just
  // somewhere in the text.
  EXPECT_EQ(fs.find(nv ? "#extension GL_NV_shader_framebuffer_fetch" : "#extension GL_EXT_shader_framebuffer_fetch"),
            0u);
  EXPECT_NE(fs.find(nv ? "gl_LastFragColor" : "gl_LastFragData[0]"), std::string::npos);
  EXPECT_NE(b.link(), nullptr) << b.infoText();
}

// The CPU's definitions of the modes the fixed-function blender does
// exactly, on premultiplied 8-bit channels.
struct BlendCase {
  const char* name;
  int32_t mode;
  uint32_t src, dst;  // straight ARGB; src drawn over a cleared dst
  // Gets both colours straight and answers the premultiplied pixel, the form in which the target
  // holds it.
  uint32_t (*expected)(uint32_t src, uint32_t dst);
};

// Rounds to nearest by adding 127 before dividing by 255. 0x80FF8000 becomes 0x80804000: red (255
// * 128 + 127) / 255 = 128, green (128 * 128 + 127) / 255 = 64.
uint32_t premul(uint32_t c) {
  uint32_t a = c >> 24;
  auto ch = [&](int s) { return (((c >> s) & 255) * a + 127) / 255; };
  return a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}
// Signed, so that a subtraction of channels can go below zero and be clamped by pack, as GL clamps
// when it writes to an 8-bit target.
int chan(uint32_t c, int s) { return int(c >> s & 255); }
uint32_t pack(int a, int r, int g, int b) {
  auto k = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return k(a) << 24 | k(r) << 16 | k(g) << 8 | k(b);
}
// Source plus destination times (1 - source alpha). For 0x80FF8000 over 0xFF204080, red is 128 +
// (32 * 127 + 127) / 255 = 144, and the whole pixel is 0xFF906040.
uint32_t normalOver(uint32_t s, uint32_t d) {
  s = premul(s), d = premul(d);
  int sa = chan(s, 24);
  auto o = [&](int sh) { return chan(s, sh) + (chan(d, sh) * (255 - sa) + 127) / 255; };
  return pack(o(24), o(16), o(8), o(0));
}
// Relies on pack to saturate: alpha 128 + 255 ends at 255, while red 128 + 32 = 160 passes
// unchanged.
uint32_t addModes(uint32_t s, uint32_t d) {
  s = premul(s), d = premul(d);
  return pack(chan(s, 24) + chan(d, 24), chan(s, 16) + chan(d, 16), chan(s, 8) + chan(d, 8), chan(s, 0) + chan(d, 0));
}
// Colours are destination minus source, but alpha is still added, so an opaque destination stays
// opaque. For the case below red is 160 - 128 = 32, green 192 - 64 = 128 and blue 224 - 0 = 224.
uint32_t subtractModes(uint32_t s, uint32_t d) {
  s = premul(s), d = premul(d);
  return pack(chan(s, 24) + chan(d, 24), chan(d, 16) - chan(s, 16), chan(d, 8) - chan(s, 8), chan(d, 0) - chan(s, 0));
}
// Scales the whole destination by the source's alpha and leaves the source's colour out. With
// alpha 128 an opaque pixel drops to alpha 128 and its red from 64 to 32. eraseMode is the
// counterpart and scales by 255 - alpha.
uint32_t alphaMode(uint32_t s, uint32_t d) {
  s = premul(s), d = premul(d);
  int sa = chan(s, 24);
  auto o = [&](int sh) { return (chan(d, sh) * sa + 127) / 255; };
  return pack(o(24), o(16), o(8), o(0));
}
uint32_t eraseMode(uint32_t s, uint32_t d) {
  s = premul(s), d = premul(d);
  int sa = chan(s, 24);
  auto o = [&](int sh) { return (chan(d, sh) * (255 - sa) + 127) / 255; };
  return pack(o(24), o(16), o(8), o(0));
}
// Answers alpha 255 without computing it, so it holds only for cases with an opaque destination.
// With an opaque source the second term vanishes, and red 0x80 times 0x80 gives 64.
uint32_t multiplyOpaque(uint32_t s, uint32_t d) {
  // Opaque destination: s*d + d*(1 - sa).
  s = premul(s), d = premul(d);
  int sa = chan(s, 24);
  auto o = [&](int sh) { return (chan(s, sh) * chan(d, sh) + 127) / 255 + (chan(d, sh) * (255 - sa) + 127) / 255; };
  return pack(255, o(16), o(8), o(0));
}
// Mixes the destination with its inverse by the source's alpha; the source's colour plays no part.
// Red 64 at alpha 128 gives (191 * 128 + 64 * 127 + 127) / 255 = 128. Also for opaque destinations
// only.
uint32_t invertOpaque(uint32_t s, uint32_t d) {
  s = premul(s), d = premul(d);
  int sa = chan(s, 24);
  auto o = [&](int sh) { return ((255 - chan(d, sh)) * sa + chan(d, sh) * (255 - sa) + 127) / 255; };
  return pack(255, o(16), o(8), o(0));
}

class RendererBlend : public RendererFixture, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(RendererBlend, FixedFunctionMatchesTheDefinition) {
  const BlendCase& c = GetParam();
  // The clear colour is passed as it stands. The cases use destinations of alpha 0xFF or plain
  // zero, for which straight and premultiplied values are the same.
  ASSERT_TRUE(begin(c.dst));
  TransformState ts = identity();
  // The mode reaches the renderer through a group of the transform state, the way nested content
  // carries it, and not through a direct call.
  ts.groupDepth = 1;
  ts.groupBlendModes[0] = uint8_t(c.mode);
  fill(0, 0, W, H, c.src, &ts);
  renderer->endRender();
  uint32_t got = pixel(W / 2, H / 2), want = c.expected(c.src, c.dst);
  // GL may round differently from the integer formulas, so each channel may be off by 2.
  for (int s : {24, 16, 8, 0}) EXPECT_NEAR(chan(got, s), chan(want, s), 2) << c.name << std::hex << " got " << got << " want " << want;
}

INSTANTIATE_TEST_SUITE_P(Modes, RendererBlend,
                         ::testing::Values(BlendCase{"normal", 1, 0x80FF8000u, 0xFF204080u, normalOver},
                                           BlendCase{"normalOverTransparent", 1, 0x80FF8000u, 0x00000000u, normalOver},
                                           BlendCase{"multiply", 3, 0xFF8040C0u, 0xFF80FF40u, multiplyOpaque},
                                           BlendCase{"multiplyTranslucent", 3, 0x808040C0u, 0xFF80FF40u, multiplyOpaque},
                                           BlendCase{"add", 8, 0x80FF8000u, 0xFF204080u, addModes},
                                           BlendCase{"subtract", 9, 0x80FF8000u, 0xFFA0C0E0u, subtractModes},
                                           BlendCase{"invert", 10, 0x80000000u, 0xFF40C080u, invertOpaque},
                                           BlendCase{"alpha", 11, 0x80000000u, 0xFF40C080u, alphaMode},
                                           BlendCase{"erase", 12, 0x80000000u, 0xFF40C080u, eraseMode}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RendererBlendModes, EffectiveModeOfTheGroups) {
  TransformState ts;
  // Without a state, or with a state that has no groups, the default given by the caller is used.
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(nullptr, 7), 7);
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 5), 5);
  ts.groupDepth = 1;
  ts.groupBlendModes[0] = 3;
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 1), 3);
  ts.groupBlendModes[0] = 1;
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 8), 1);
  // A trailing run with a non-zero key skips its first entry.
  ts.groupDepth = 3;
  // Entries 1 and 2 share key 7 and form the trailing run. Its first entry, mode 3, is skipped,
  // which leaves entry 2 to decide: first mode 1, then 6 once it is changed.
  ts.groupIds[0] = 0, ts.groupIds[1] = 7, ts.groupIds[2] = 7;
  ts.groupBlendModes[0] = 4, ts.groupBlendModes[1] = 3, ts.groupBlendModes[2] = 1;
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 1), 1);
  ts.groupBlendModes[2] = 6;
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 0), 6);
  // A default above normal wins.
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 2), 2);
  // Zero keys: the whole stack counts, up to the first layer mode.
  ts.groupIds[1] = ts.groupIds[2] = 0;
  // Counted from the bottom, mode 1 is passed over as normal and mode 3 is the first that needs a
  // layer, so the 9 above it is not reached.
  ts.groupBlendModes[0] = 1, ts.groupBlendModes[1] = 3, ts.groupBlendModes[2] = 9;
  EXPECT_EQ(GlDisplayListRenderer::effectiveBlendMode(&ts, 0), 3);
}

TEST(RendererBlendModes, LayersOnlyForModesTheBlenderApproximates) {
  GlDisplayListRenderer r(nullptr);
  TransformState ts;
  ts.groupDepth = 1;
  for (int mode = 0; mode <= 14; ++mode) {
    ts.groupBlendModes[0] = uint8_t(mode);
    // Modes 0 to 2, 11 and 12 are drawn straight into the target; 3 to 10, 13 and 14 ask for a
    // layer. With true as the last argument each of the modes tried here needs one.
    bool want = mode > 2 && mode != 11 && mode != 12;
    EXPECT_EQ(r.blendNeedsLayer(&ts, 0, false), want) << mode;
    EXPECT_TRUE(r.blendNeedsLayer(&ts, 0, true)) << mode;
  }
}

TEST(RendererBlendModes, InvertWithoutFetchTurnsAlphaIntoColour) {
  GlDisplayListRenderer r(nullptr);
  GlslProgramBuilder b;
  GlProgramKey k;
  k.kind = GlProgramKey::kSolidPaint;
  // Inverting adds (1 - destination) times the source's alpha. The fixed-function blender can only
  // multiply by the source's colour there, so the shader has to put alpha into the colour
  // channels.
  k.options = GlProgramKey::blendBits(10);
  ASSERT_TRUE(r.generateProgram(k, b));
  std::string fs = b.stageSource(1);
  size_t line = fs.find("cur_color.rgb = cur_color.aaa;\n"), out = fs.find("gl_FragColor = cur_color;");
  ASSERT_NE(line, std::string::npos);
  // The replacement has to come before the output line, or the plain colour would be written.
  EXPECT_LT(line, out);
  // The same renderer now makes a different text: generateProgram reads the capability on each
  // call. Keys do not show this difference, so flipping it while programs are cached could bring
  // back a program made for the other setting.
  r.capabilities().framebufferFetch = true;
  GlslProgramBuilder f;
  k.options = GlProgramKey::blendBits(1);
  ASSERT_TRUE(r.generateProgram(k, f));
  EXPECT_NE(f.stageSource(1).find("#extension GL_NV_shader_framebuffer_fetch : enable"), std::string::npos);
  EXPECT_NE(f.stageSource(1).find("gl_LastFragColor * a + cur_color"), std::string::npos);
}

TEST_F(RendererFixture, InvisibleSolidsDrawNothingButOpaqueOnesDo) {
  ASSERT_TRUE(begin());
  SolidPaint clear;
  clear.setColor(0x00FF0000u);
  TransformState id = identity();
  // False tells the caller to leave out the draw, since a colour of alpha 0 changes nothing in
  // normal blending.
  EXPECT_FALSE(renderer->setupPaint(&id, nullptr, 0, &clear, nullptr, 0, nullptr));
  // A transparent colour under an opaque group mode still draws.
  id.groupDepth = 1;
  id.groupBlendModes[0] = 0;
  // Clears by hand the flag belonging to the colour's alpha, so that the paint counts as opaque
  // and has to be drawn.
  clear.translucent = 0;
  EXPECT_TRUE(renderer->setupPaint(&id, nullptr, 0, &clear, nullptr, 0, nullptr));
  // A bitmap paint without a texture: no draw, no program.
  BitmapPaint bitmap;
  uint64_t programs = renderer->cachedPrograms();
  EXPECT_FALSE(renderer->setupPaint(&id, nullptr, 0, &bitmap, nullptr, 0, nullptr));
  // The missing texture has to be noticed before a program is looked up, or a useless one would be
  // built and cached.
  EXPECT_EQ(renderer->cachedPrograms(), programs);
  renderer->endRender();
}

// Resources let go while a framed fill waits in the batch take its frame with the rest: the next batch's
// plain fill shows its own colour, not the old frame's.
TEST_F(RendererFixture, ABatchLetGoKeepsNoFrameOfItsFills) {
  if (!worldReady()) return;
  ASSERT_TRUE(begin(0xFF000000u));
  TransformState id = identity();
  const float outer[4] = {0, 0, float(W), float(H)}, inner[4] = {15, 11, 17, 13};
  // The fill only waits in the batch here, so the release below meets it undrawn. The batch and
  // its per-fill frame values have to be emptied together.
  ASSERT_TRUE(renderer->batchFramedFill(&id, 0xFF00FF00u, 0xFFFF0000u, outer, inner));
  renderer->releaseGpuResources();
  renderer->endRender();
  ASSERT_TRUE(begin(0xFF000000u));
  SolidPaint blue;
  blue.setColor(0xFF0000FFu);
  const float quad[8] = {0, 0, float(W), 0, 0, float(H), float(W), float(H)};
  const uint16_t indices[6] = {0, 1, 2, 1, 2, 3};
  ASSERT_TRUE(renderer->batchSolidFill(&id, blue, quad, indices, 6));
  renderer->endRender();
  // The points near the corners lie in the old frame's red band and (16, 12) in its inner
  // rectangle. A frame left over from the dropped batch would colour at least one of them.
  for (auto [x, y] : {std::pair{2, 2}, std::pair{16, 12}, std::pair{W - 2, H - 2}})
    EXPECT_EQ(pixel(x, y), 0xFF0000FFu) << x << "," << y;
}

TEST_F(RendererFixture, ColourTransformValuesReachTheTexturedQuad) {
  // A 1x1 texture (200, 100, 50, 255), drawn with transforms.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t texel[4] = {200, 100, 50, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  GlTextureRef ref(tex, 1, 1, TextureSource::kTransparent);
  struct Case {
    ColorTransformRecord ct;
    uint32_t want;
  };
  ColorTransformRecord half;
  // A multiplier of 128 stands for a half. The texel (200, 100, 50, 255) keeps its straight
  // colour, and premultiplying by that half gives 0x80643219.
  half.flags = 1, half.alphaMultiplier = 128;
  ColorTransformRecord red;
  // Red becomes 200 * 0 + 255 = 255, while green 100 and blue 50 pass unchanged: 0xFFFF6432.
  red.flags = 3, red.redMultiplier = 0, red.redOffset = 255, red.alphaOffset = 0;
  for (Case c : {Case{half, 0x80643219u}, Case{red, 0xFFFF6432u}}) {
    ASSERT_TRUE(begin(0x00000000u));
    TransformState ts = identity();
    ts.colorTransform = c.ct;
    // Only sets up the program, texture and mapping from source to destination. The draw itself is
    // the unit quad that follows.
    ASSERT_TRUE(renderer->drawTexturedRect(&ref, SRECT{0, 1, 0, 1}, SRECT{0, W, 0, H}, &ts, 0));
    renderer->drawUnitQuad();
    renderer->endRender();
    uint32_t got = pixel(3, 3);
    for (int s : {24, 16, 8, 0}) EXPECT_NEAR(chan(got, s), chan(c.want, s), 2) << std::hex << got;
  }
  // Alpha-only and full transforms are two programs; values are uniforms.
  EXPECT_EQ(renderer->cachedPrograms(), 2u);
  glDeleteTextures(1, &tex);
}

TEST_F(RendererFixture, VertexColoursTimesAnAlphaTexture) {
  // Device text: colours per vertex (bytes B, G, R, A), coverage from an
  // alpha texture of two texels: full and a quarter.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t alpha[2] = {255, 64};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 2, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
  GlTextureRef ref(tex, 2, 1, 0);
  ASSERT_TRUE(begin(0x00000000u));
  TransformState id = identity();
  renderer->setBlendMode(nullptr, 1);
  ASSERT_TRUE(renderer->setupVertexColorProgram(&id, &ref));
  // Two quads: left samples texel 0, right texel 1 (coordinates in texels).
  const float pos[16] = {0, 0, 16, 0, 0, 24, 16, 24, 16, 0, 32, 0, 16, 24, 32, 24};
  // Both quads hold their coordinate constant at a texel's centre, 0.5 or 1.5, so filtering cannot
  // mix the two coverages.
  const float uv[16] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 1.5f, 0.5f, 1.5f, 0.5f, 1.5f, 0.5f};
  uint8_t colours[32];
  for (int v = 0; v < 8; ++v) colours[4 * v] = 0x20, colours[4 * v + 1] = 0x80, colours[4 * v + 2] = 0xFF, colours[4 * v + 3] = 255;
  const uint16_t idx[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  renderer->drawTexturedTriangles(pos, uv, colours, idx, 12);
  renderer->endRender();
  glDeleteTextures(1, &tex);
  EXPECT_EQ(pixel(4, 4), 0xFFFF8020u);
  // Coverage 64 of 255 scales the premultiplied colour along with alpha: 255 becomes 64, 128
  // becomes 32 and 32 becomes 8.
  uint32_t q = pixel(24, 4);  // a quarter of (255, 128, 32), premultiplied
  EXPECT_NEAR(int(q >> 24), 64, 1);
  EXPECT_NEAR(int(q >> 16 & 255), 64, 1);
  EXPECT_NEAR(int(q >> 8 & 255), 32, 1);
  EXPECT_NEAR(int(q & 255), 8, 1);
}

TEST_F(RendererFixture, OutlinesAndLinesExtrudeAlongTheirNormals) {
  ASSERT_TRUE(begin(0xFF000000u));
  SolidPaint ink;
  ink.setColor(0xFFFFFFFFu);
  StrokeStyle style;
  style.setWidth(4);  // 4 px wide at the identity: 2 on each side
  TransformState id = identity();
  ASSERT_TRUE(renderer->setupPaint(&id, nullptr, 3, &ink, &style, 0, nullptr));
  // The left side at x = 8 covers pixels 6 to 9 and the top side at y = 6 covers rows 4 to 7. The
  // inside stays black because only the band is drawn.
  renderer->drawRectOutline(false, 8, 6, 24, 18);
  renderer->drawLine(FloatPoint{4, 21}, FloatPoint{28, 21}, false);
  renderer->endRender();
  // The band runs from 2 px outside to 2 px inside each side.
  EXPECT_EQ(pixel(6, 12), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(9, 12), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(11, 12), 0xFF000000u);
  EXPECT_EQ(pixel(5, 12), 0xFF000000u);
  EXPECT_EQ(pixel(16, 5), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(16, 12), 0xFF000000u);
  // The line: 2 px above and below y = 21.
  EXPECT_EQ(pixel(4, 19), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(27, 22), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(16, 23), 0xFF000000u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererFixture, CachedSurfacesDrawScaledAndFlipped) {
  // A 2 x 2 texture: top row red, bottom row blue (rows as uploaded).
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t texels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // With repeat, smoothing near the top edge would blend in the bottom row and the other way
  // round, and the exact colours below would fail.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GlTextureRef ref(tex, 2, 2, 0);
  for (bool flipped : {false, true}) {
    ASSERT_TRUE(begin(0xFF000000u));
    TransformState id = identity();
    // Scale 8 takes the 2 texels to 16 pixels, with the rows' centres at y = 4 and y = 12. Pixel
    // rows 2 and 13 lie outside those centres, so they show one pure colour each.
    ASSERT_TRUE(renderer->drawTextureScaled(&ref, &id, 8, flipped));
    renderer->endRender();
    // 16 x 16 pixels, smoothed; the texture's first row on top unless
    // flipped. Rows 0-3 and 12-15 lie beyond the texel centres: clamped.
    uint32_t top = pixel(4, 2), bottom = pixel(4, 13);
    EXPECT_EQ(top, flipped ? 0xFF0000FFu : 0xFFFF0000u) << flipped;
    EXPECT_EQ(bottom, flipped ? 0xFFFF0000u : 0xFF0000FFu) << flipped;
    EXPECT_EQ(pixel(17, 2), 0xFF000000u) << flipped;
  }
  glDeleteTextures(1, &tex);
}

TEST(RendererSettings, TextureFormatsFollowThePlatform) {
  GlDisplayListRenderer plain(nullptr);
  ASSERT_TRUE(plain.initialize());
  // The alias names the format that is stored instead: 0 is kept as 11. Index 16 lies past the
  // usable formats and answers 0.
  EXPECT_EQ(plain.textureFormat(0).alias, 11);
  EXPECT_EQ(plain.textureFormat(14).format, uint32_t(GL_ALPHA));
  EXPECT_EQ(plain.textureFormat(16).format, 0u);
  // 16-bit preference: the byte layouts and 11, 12 store as 4-4-4-4.
  GlDisplayListRenderer sixteen(nullptr);
  // Capabilities have to be set before initialize, which builds the format table from them.
  sixteen.capabilities().preferSixteenBit = true;
  ASSERT_TRUE(sixteen.initialize());
  for (int i : {0, 1, 2, 3, 11, 12}) EXPECT_EQ(sixteen.textureFormat(i).alias, 4) << i;
  EXPECT_FALSE(sixteen.formatNeedsSwizzle(0));  // takes its alias's flag
  // BGRA uploads need no swizzle.
  GlDisplayListRenderer bgra(nullptr);
  bgra.capabilities().bgraTextures = true;
  ASSERT_TRUE(bgra.initialize());
  EXPECT_EQ(bgra.textureFormat(11).format, uint32_t(GL_BGRA_EXT));
  EXPECT_FALSE(bgra.formatNeedsSwizzle(11));
  // Format 0 aliases 11, so it follows the change to BGRA and needs no swizzle either.
  EXPECT_FALSE(bgra.formatNeedsSwizzle(0));
  EXPECT_TRUE(bgra.formatNeedsSwizzle(10));  // RGB stored from RGBA bytes
}

TEST_F(RendererFixture, TexturedRectanglesCarryTheirOffsetPerVertex) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t green[4] = {0, 255, 0, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
  GlTextureRef ref(tex, 1, 1, 0);
  ASSERT_TRUE(begin(0xFF000000u));
  // Rectangles of 4 x 4: each vertex is its rectangle's offset and a unit corner.
  ASSERT_TRUE(renderer->drawTexturedRects(&ref, SRECT{0, 4, 0, 4}, nullptr, 1));
  // A vertex lands at its offset plus its corner times the 4 x 4 size: (2, 2) with corner (1, 1)
  // gives (6, 6). Many rectangles of one size can so share a single set-up. Twelve vertices make
  // two rectangles of two triangles.
  const float v[48] = {2, 2, 0, 0, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 1, 1, 2, 2, 0, 1,
                       20, 10, 0, 0, 20, 10, 1, 0, 20, 10, 0, 1, 20, 10, 1, 0, 20, 10, 1, 1, 20, 10, 0, 1};
  renderer->drawTriangles4(v, 12);
  renderer->endRender();
  glDeleteTextures(1, &tex);
  EXPECT_EQ(pixel(2, 2), 0xFF00FF00u);
  EXPECT_EQ(pixel(5, 5), 0xFF00FF00u);
  EXPECT_EQ(pixel(6, 6), 0xFF000000u);
  EXPECT_EQ(pixel(21, 11), 0xFF00FF00u);
  EXPECT_EQ(pixel(24, 14), 0xFF000000u);
}

TEST_F(RendererFixture, EagerStencilClearsRunWithTheFirstDraw) {
  renderer->capabilities().eagerStencilClear = true;
  SRECT all{0, W, 0, H};
  ASSERT_TRUE(renderer->beginRender(frame.get(), all, true));  // depth and stencil kept otherwise
  // beginRender only notes the clear. The first draw has to run it and drop the request, or the
  // next draw would wipe the stencil again.
  EXPECT_TRUE(renderer->currentTarget()->clearsRequested & RenderTargetState::kClearStencil);
  fill(0, 0, 1, 1, 0xFFFFFFFFu);
  EXPECT_EQ(renderer->stats().clears, 1u);
  EXPECT_FALSE(renderer->currentTarget()->clearsRequested & RenderTargetState::kClearStencil);
  renderer->endRender();
}

TEST_F(RendererFixture, TexturedPolygonsMapTheirTextureProjectively) {
  // A 2 x 1 texture, left red, right blue; a square fan of 4 points whose
  // 4x4 texture matrix takes pixels to (x / 16, y / 16) with the divisor,
  // 1, in the third component.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GlTextureRef ref(tex, 2, 1, 0);
  ASSERT_TRUE(begin(0xFF000000u));
  FixedMatrix id;
  FixedMatrix::setIdentity(id, MatrixMode::Float);
  // Stored by columns: the point (x, y, 0, 1) becomes (x / 16, y / 16, 1, 1). Pixel 1 then samples
  // at about 0.09 and pixel 14 at about 0.91, both outside the texel centres 0.25 and 0.75, so
  // neither colour is mixed.
  const float m[16] = {1.0f / 16, 0, 0, 0, 0, 1.0f / 16, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1};
  const float square[8] = {0, 0, 16, 0, 16, 16, 0, 16};
  ASSERT_TRUE(renderer->drawTexturedPolygon(&ref, id, 4, square, m));
  renderer->endRender();
  glDeleteTextures(1, &tex);
  EXPECT_EQ(pixel(1, 8), 0xFFFF0000u);
  EXPECT_EQ(pixel(14, 8), 0xFF0000FFu);
  EXPECT_EQ(pixel(17, 8), 0xFF000000u);
}

TEST(RendererUniformValues, SolidColoursArePremultiplied) {
  float c[4];
  GlDisplayListRenderer::solidColourValues(0x80FF4000u, c);
  EXPECT_NEAR(c[0], 128.0f / 255, 1e-6);
  // The green byte is divided by 255, and so is alpha, hence 255 * 255 = 65025 below the product:
  // 64 * 128 / 65025 is about 0.126.
  EXPECT_NEAR(c[1], 64.0f * 128 / 65025, 1e-6);
  EXPECT_NEAR(c[3], 128.0f / 255, 1e-6);
}

TEST(RendererSettings, RenderScaleGivesQualityAndScaleLevels) {
  GlDisplayListRenderer r(nullptr);
  // Has to be set before setRenderScale, which caps the quality with it: scale 8 still gives
  // quality 2.
  r.capabilities().maxAntialiasLevel = 2;
  struct Case {
    int32_t s, quality, level;
  };
  // The scale level is the whole part of the base-2 logarithm: 2 and 3 give 1, 4 and 7 give 2, and
  // 8 gives 3.
  for (Case c : {Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 2, 1}, Case{4, 2, 2}, Case{7, 2, 2}, Case{8, 2, 3}}) {
    r.setRenderScale(c.s);
    EXPECT_EQ(r.qualityLevel(), c.quality) << c.s;
    EXPECT_EQ(r.scaleLevel(), c.level) << c.s;
  }
  ASSERT_TRUE(r.initialize());
  int32_t w = 10, h = 100000;
  // Each side is cut by itself, not in proportion: the width of 10 stays while the height falls to
  // the limit.
  r.clampToMaxTextureSize(w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, r.maxTextureSize());
  EXPECT_TRUE(r.formatNeedsSwizzle(0));  // aliases 11
  EXPECT_FALSE(r.formatNeedsSwizzle(4));
}

TEST(RendererSettings, NothingIsSetUpOutsideAFrameOrWithoutAContext) {
  GlDisplayListRenderer r(nullptr);
  ASSERT_TRUE(r.initialize());
  SolidPaint paint;
  TransformState ts;
  EXPECT_FALSE(r.setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  // The texture name 1 belongs to nothing. That does no harm because the calls below have to give
  // up before they reach GL, which has no current context here.
  GlTextureRef ref(1, 1, 1, 0);
  EXPECT_FALSE(r.drawTexturedRect(&ref, SRECT{0, 1, 0, 1}, SRECT{0, 1, 0, 1}, nullptr, 1));
  EXPECT_FALSE(r.setupVertexColorProgram(&ts, &ref));
  GpuLayer layer(nullptr);
  SRECT all{0, 4, 0, 4};
  EXPECT_FALSE(r.beginRenderRects(&layer, &all, 1, 0));
  EXPECT_FALSE(r.isFrameOpen());
}

TEST(RendererSettings, PolygonsNeedThreeToSixteenPoints) {
  GlDisplayListRenderer r(nullptr);
  GlTextureRef ref(1, 1, 1, 0);
  // Forty floats hold 20 points, so even the refused count of 17 would stay within the array.
  const float pts[40] = {};
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  FixedMatrix id;
  EXPECT_FALSE(r.drawTexturedPolygon(&ref, id, 2, pts, m));
  EXPECT_FALSE(r.drawTexturedPolygon(&ref, id, 17, pts, m));
}

}  // namespace
}  // namespace qz::gl
