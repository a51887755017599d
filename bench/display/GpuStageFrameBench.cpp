// Whole frames of a SWF display list through the stage's frame drivers, on
// this machine: the GPU frame driver in rendering mode 3 (on whatever GL ES
// the system's EGL gives: a software renderer where no GPU is present)
// against the CPU paint at render scale 4, each over its own copy of the
// same movie.
// - shapes: the 10,000-shape scene (seeded stars and blobs, half of them
//   translucent), one definition each;
// - text: 60 lines of 60 characters of static text with advanced
//   anti-aliasing (glyph images through the atlas on the GPU);
// - fields: 480 bordered text fields of eight characters each, as labels
//   (backgrounds and borders as fills, glyph images through the atlas).
// A frame is the whole stage redrawn (nothing changed: the nodes' meshes,
// pictures and edges are kept), and on the GPU a one-pixel read that waits
// for the GL. Before timing, both frames are compared pixel by pixel: the
// GPU samples one point a pixel, the CPU sixteen, so edges differ; inside
// shapes and glyphs the two agree to rounding.
// Counters: draw calls, program switches and blend-state changes a frame,
// the shapes each draw call carries, and the glyph quads the atlas drew a
// frame with the pixels they covered (what a software GL shades for text).
// A drawing changed every frame: a script's star of 64 points, filled and
// stroked, drawn again turned a little each frame (the GPU exports it to
// shapes again, the CPU builds its edges again), whole frames.
// A small change: in the 10,000-shape scene the topmost shape moves by a
// pixel each frame, and each frame driver draws only the changed area (the
// CPU paint culls the nodes outside it; the GPU frame driver leaves them
// out, counted as nodes skipped). Before timing, the GPU's frames after a
// few such changes are compared with the CPU's, and the CPU's with its own
// whole frame.
// A sprite in 3D: 2,000 of the scene's shapes in a sprite turned 25 degrees
// about y and pushed back, and a small square over it. Either the square
// moves by a pixel each frame (the sprite unchanged: the GPU draws it from
// the picture it keeps, the CPU from its kept projected surface), or the
// sprite turns by a degree each frame (both paint its picture again).
// Before timing, the GPU's frame after such changes is compared with the CPU's.

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../render/GlBenchWorld.h"
#include "../render/ShapeScene.h"
#include "display/list/DisplayList.h"
#include "display/render/Node3D.h"
#include "display/render/GpuTreePaint.h"
#include "display/render/StageTreeNodes.h"
#include "memory/gc/GC.h"
#include "render/driver/RectOps.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/GlyphAtlas.h"
#include "render/gl/MeshCache.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "render/vector/VectorCommandList.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace {

using namespace qz;

constexpr int32_t kW = bench::kSceneW, kH = bench::kSceneH;

// The scene's shape `i` as a solid-filled outline, every other one translucent.
swf::Shape sceneShape(const bench::SceneShape& s, size_t i) {
  auto tw = [](double v) { return int32_t(std::lround(v * 20)); };
  const uint32_t w = s.colourWord;
  swf::Shape shape;
  shape.fills.push_back(swf::FillStyle::solid(
      {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(i % 2 ? 255 : 128)}));
  // Deltas between the rounded points, so the outline closes exactly.
  int32_t x = tw(s.path[0].x), y = tw(s.path[0].y);
  shape.moveTo(x, y).styles(1u, std::nullopt, std::nullopt);
  for (size_t k = 1; k <= s.path.size(); ++k) {
    const bench::SceneVertex& q = s.path[k % s.path.size()];
    const int32_t nx = tw(q.x), ny = tw(q.y);
    if (q.curve) {
      const int32_t cx = tw(q.cx), cy = tw(q.cy);
      shape.curveBy(cx - x, cy - y, nx - cx, ny - cy);
    } else {
      shape.lineBy(nx - x, ny - y);
    }
    x = nx, y = ny;
  }
  return shape;
}

test::SwfBuilder shapesMovie() {
  test::SwfBuilder swf(10);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  std::vector<bench::SceneShape> scene = bench::makeShapeScene();
  for (size_t i = 0; i < scene.size(); ++i) swf.tags.defineShape(uint16_t(i + 1), sceneShape(scene[i], i), 3);
  for (size_t i = 0; i < scene.size(); ++i)
    swf.tags.placeObject2({.depth = uint16_t(i + 1), .characterId = uint16_t(i + 1)});
  swf.tags.showFrame();
  return swf;
}

constexpr int kThreeDShapes = 2000;

test::SwfBuilder threeDMovie() {
  // The sprite holds the scene's first shapes, the square lies over it.
  test::SwfBuilder out(10);
  out.file.frame = {0, kW * 20, 0, kH * 20};
  std::vector<bench::SceneShape> scene = bench::makeShapeScene();
  swf::TagStream sprite;
  for (int i = 0; i < kThreeDShapes; ++i) {
    out.tags.defineShape(uint16_t(i + 1), sceneShape(scene[size_t(i)], size_t(i)), 3);
    sprite.placeObject2({.depth = uint16_t(i + 1), .characterId = uint16_t(i + 1)});
  }
  sprite.showFrame();
  const uint16_t spriteId = kThreeDShapes + 1, squareId = kThreeDShapes + 2;
  out.tags.defineSprite(spriteId, 1, sprite);
  out.tags.defineShape(squareId, swf::Shape::rectangle(0, 0, 400, 400, {20, 20, 20, 255}), 1);
  out.tags.placeObject2({.depth = 1, .characterId = spriteId});
  out.tags.placeObject2({.depth = 2, .characterId = squareId, .matrix = swf::Matrix::translate(kW * 10, kH * 10)});
  out.tags.showFrame();
  return out;
}

// The movie's sprite turned by `degrees` more about y (pushed back the first time).
void turnSprite(DisplayNode* root, double degrees) {
  DisplayNode* sprite = root->childAtDepth(1);
  const bool first = !transform3DOf(sprite);
  Transform3DState* t = make3D(sprite);
  if (first) t->local.m[14] += 4000;
  Matrix3D::prependAxisRotation(t->local, 1, degrees * 3.14159265358979 / 180);
  sprite->invalidate(nodeflag::kChanged);
}

constexpr int kLines = 60, kColumns = 60;

// DejaVu Sans from the tests' free-font source.
const swf::FontSource& benchFont() {
  static const swf::FontSource font =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  return font;
}

std::vector<uint16_t> codesOf(const std::u16string& chars) {
  std::vector<uint16_t> codes(chars.begin(), chars.end());
  std::sort(codes.begin(), codes.end());
  return codes;
}

// A movie of the stage's size with font 1 holding `codes` (sorted).
test::SwfBuilder movieWithFont(const std::vector<uint16_t>& codes) {
  test::SwfBuilder swf(10);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.tag(75, swf::defineFontBody(1, benchFont(), swf::FontTagOptions{}, codes));
  return swf;
}

test::SwfBuilder textMovie() {
  const std::u16string alphabet = u" abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-=";
  const std::vector<uint16_t> codes = codesOf(alphabet);
  test::SwfBuilder swf = movieWithFont(codes);
  const swf::FontSource& font = benchFont();
  uint32_t seed = 7;
  for (int l = 0; l < kLines; ++l) {
    std::u16string text;
    for (int c = 0; c < kColumns; ++c) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    swf::TextRecord line;
    line.fontId = 1;
    line.color = swf::Rgba{uint8_t(20 + l * 3), 30, 90, 255};
    line.x = 0;
    line.y = 240;
    line.height = 300;
    line.glyphs = swf::layOutText(font, text, 300, codes);
    const uint16_t id = uint16_t(2 + l);
    swf.tags.tag(33, swf::defineTextBody(id, swf::Rect{0, kW * 20, 0, 360}, swf::Matrix{}, {line}, 2));
    // Advanced anti-aliasing, pixel grid fitting.
    swf.tags.tag(74, std::vector<uint8_t>{uint8_t(id), uint8_t(id >> 8), uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0, 0,
                                          0, 0, 0});
    swf.tags.placeObject2({.depth = uint16_t(1 + l), .characterId = id,
                           .matrix = swf::Matrix::translate(200 + 37 * (l % 5), 100 + l * 355)});
  }
  swf.tags.showFrame();
  return swf;
}

constexpr int kFieldColumns = 20, kFieldRows = 24;

// Labels as the application sets them: text fields of an embedded font with
// advanced anti-aliasing, a background and a border each.
test::SwfBuilder fieldsMovie() {
  const std::u16string digits = u"0123456789+-=";
  test::SwfBuilder swf = movieWithFont(codesOf(digits));
  uint32_t seed = 11;
  for (int i = 0; i < kFieldColumns * kFieldRows; ++i) {
    std::string text;
    for (int c = 0; c < 8; ++c) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(char(digits[(seed >> 16) % digits.size()]));
    }
    swf::EditText e;
    e.id = uint16_t(2 + i);
    e.bounds = swf::Rect{0, 1800, 0, 800};
    e.flags = uint16_t(0x0100 | 0x0008 | 0x0800);  // embedded fonts, read-only, border
    e.fontId = 1;
    e.fontHeight = 320;
    e.color = swf::Rgba{uint8_t(20 + i % 200), 30, 90, 255};
    e.text = text;
    swf.tags.defineEditText(e);
    swf.tags.tag(74, std::vector<uint8_t>{uint8_t(e.id), uint8_t(e.id >> 8), uint8_t(1 << 6 | 1 << 3), 0, 0, 0, 0, 0,
                                          0, 0, 0, 0});
    swf.tags.placeObject2({.depth = uint16_t(1 + i), .characterId = e.id,
                           .matrix = swf::Matrix::translate(100 + (i % kFieldColumns) * 1900,
                                                            100 + (i / kFieldColumns) * 890)});
  }
  swf.tags.showFrame();
  return swf;
}

// One copy of a movie on a display list of its own under a stage node.
struct StageMovie {
  StageMovie(GC* gc, test::SwfBuilder& swf, bool gpu) : list(gc, &link) {
    image = swf.bytes();
    movie = std::make_unique<NodeTimeline>(&link, &list);
    movie->openImage(image.data(), int32_t(image.size()));
    movie->gotoFrame(0, false);
    stageNode = DisplayNode::create(gc);
    stageNode->setFlags(nodeflag::kVisible);
    list.setStageNode(stageNode);
    stageNode->linkChildBefore(movie->node(), nullptr);
    tree = std::make_unique<NodeStageTree>(stageNode, &link);
    stage.setTree(tree.get());
    // The GPU draws one sample a pixel at render scale 1; the CPU four sub-pixels a pixel.
    stage.updateViewMatrix(SRECT{0, kW * 20, 0, kH * 20}, SRECT{0, kW, 0, kH}, gpu ? 0 : 2, 0);
    stage.backgroundColor = 0xFFFFFFFFu;
    if (!gpu) {
      // The stage's record keeps the dirty rectangles of later changes.
      RenderTargetRecord& record = stage.renderRecord();
      record.dirtyTracking = 1;
      record.fullBounds = SRECT{0, kW * 4, 0, kH * 4};
      tree->noteChanges(stage);
      tree->update(stage, stage.rootTransform);
      record.clearDirty();
    }
  }
  // The topmost shape moves a pixel right on even frames and back on odd ones.
  void moveTopmost() {
    DisplayNode* top = movie->node()->firstChild();
    while (top->nextSibling()) top = top->nextSibling();
    FixedMatrix m = top->matrix();
    m.tx += (moves++ % 2) ? -20 : 20;
    top->setMatrix(m);
    top->invalidate(nodeflag::kPositionChanged);
  }
  int64_t moves = 0;
  int64_t turns = 0;  ///< Of the 3D scene's sprite.
  ~StageMovie() { tree.reset(); }

  test::TestPlayerLink link;
  DisplayList list;
  std::vector<uint8_t> image;
  std::unique_ptr<NodeTimeline> movie;
  DisplayNode* stageNode = nullptr;
  std::unique_ptr<NodeStageTree> tree;
  PlayerStage stage;
};

// The star of frame `f`, in `node`'s drawing.
void drawStar(DisplayNode* node, int64_t f) {
  VectorCommandList& g = node->graphics();
  VectorListOwner* o = node->graphicsOwner();
  g.clear(o);
  g.lineStyle(o, 3, 0x203050, false, 0, 0, 100);
  g.beginFill(o, 0x40A0E0, false, 80);
  constexpr int kPoints = 64;
  const double cx = kW * 10.0, cy = kH * 10.0, r = std::min(kW, kH) * 9.0, turn = double(f % 360) * 0.01;
  for (int k = 0; k <= 2 * kPoints; ++k) {
    const double a = k * 3.14159265358979 / kPoints + turn, d = k % 2 ? r * 0.55 : r;
    const int32_t x = int32_t(cx + d * std::cos(a)), y = int32_t(cy + d * std::sin(a));
    if (k == 0)
      g.moveTo(o, x, y);
    else
      g.lineTo(o, x, y);
  }
  g.endFill(o);
}

// A panel drawn once under a scaling grid: a rounded box with a gradient
// and a border, 4000 x 3000 twips, whose corners (800 twips) keep their size.
void drawPanel(DisplayNode* node) {
  VectorCommandList& g = node->graphics();
  VectorListOwner* o = node->graphicsOwner();
  g.lineStyle(o, 4, 0x203050, false, 0, 0, 100);
  const uint32_t ratios[2] = {0, 255}, colours[2] = {0xF0F4FF, 0x7090C0};
  float alphas[2] = {100, 100};
  FixedMatrix m;
  FixedMatrix::set(m, 2000, 1500, 0, 3000.0 / 32768, -4000.0 / 32768, 0);
  g.beginGradientFill(o, true, 2, ratios, alphas, colours, m, 0, 0, 0);
  const int32_t w = 4000, h = 3000, r = 600;
  g.moveTo(o, r, 0);
  g.lineTo(o, w - r, 0);
  g.curveTo(o, w, 0, w, r);
  g.lineTo(o, w, h - r);
  g.curveTo(o, w, h, w - r, h);
  g.lineTo(o, r, h);
  g.curveTo(o, 0, h, 0, h - r);
  g.lineTo(o, 0, r);
  g.curveTo(o, 0, 0, r, 0);
  g.endFill(o);
  node->setScale9Grid(SRECT{800, w - 800, 800, h - 800});
}

// Frame f's width: 4 to 8 times the drawing's, as a window being resized.
void stretchPanel(DisplayNode* node, int64_t f) {
  FixedMatrix m;
  const int64_t k = f % 32;
  FixedMatrix::set(m, 2000, 1000, 4 + double(k < 16 ? k : 32 - k) / 4, 0, 0, 6);
  node->setMatrix(m);
  node->invalidate(nodeflag::kPositionChanged);
}

test::SwfBuilder emptyMovie() {
  test::SwfBuilder swf(10);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.showFrame();
  return swf;
}

struct World : bench::GlBenchWorld {
  GC gc{nullptr};
  GCEnterScope enter{&gc};
  std::unique_ptr<CpuBitmapSurface> surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  RenderContext ctx;

  World() : GlBenchWorld(kW, kH) {}

  uint32_t gpuFrame(StageMovie& m) {
    drawGpuStageFrame(m.stage, *m.tree, *renderer, target.get(), true);
    return readPixel(kW / 2, kH / 2);
  }
  // One small change drawn alone.
  uint32_t gpuChangeFrame(StageMovie& m) {
    m.moveTopmost();
    drawGpuStageFrame(m.stage, *m.tree, *renderer, target.get(), false);
    return readPixel(kW / 2, kH / 2);
  }
  uint32_t cpuChangeFrame(StageMovie& m) {
    m.moveTopmost();
    return cpuChangedFrame(m);
  }
  // The changes made since the last frame drawn alone.
  uint32_t cpuChangedFrame(StageMovie& m) {
    m.tree->noteChanges(m.stage);
    m.tree->update(m.stage, m.stage.rootTransform);
    RenderTargetRecord& record = m.stage.renderRecord();
    SRECT area = emptyRect();
    for (int32_t i = 0; i < record.dirtyCount; ++i)
      if (!isEmptyRect(record.dirtyRects[i])) rect::unionWith(area, area, record.dirtyRects[i]);
    record.clearDirty();
    if (isEmptyRect(area)) return 0;
    // Sub-pixels to the pixels covering them; the clip culls what lies outside.
    const SRECT pixels{area.xmin >> 2, (area.xmax + 3) >> 2, area.ymin >> 2, (area.ymax + 3) >> 2};
    ctx.setTarget(surface.get(), &pixels, 4);
    ctx.reset();
    ctx.compositeOverTarget = true;
    ctx.paintBackground(0xFFFFFF, false);
    m.tree->paint(m.stage, ctx, m.stage.rootTransform);
    ctx.paint();
    return surface->row32(kH / 2)[kW / 2];
  }
  // The CPU's change pass (the GPU's frame driver runs its own).
  void cpuChanges(StageMovie& m) {
    m.tree->noteChanges(m.stage);
    m.tree->update(m.stage, m.stage.rootTransform);
    m.stage.renderRecord().clearDirty();
  }
  uint32_t cpuFrame(StageMovie& m) {
    ctx.setTarget(surface.get(), nullptr, 4);
    ctx.reset();
    ctx.compositeOverTarget = false;
    ctx.paintBackground(0xFFFFFF, false);
    m.tree->paint(m.stage, ctx, m.stage.rootTransform);
    ctx.paint();
    return surface->row32(kH / 2)[kW / 2];
  }
};

World& world() {
  static World w;
  return w;
}

// A scene's two copies, made on first use.
struct Scene {
  // The renderer's meshes and pictures name the movie's definitions and nodes: they go first.
  ~Scene() {
    if (world().renderer) world().renderer->releaseGpuResources();
  }
  std::unique_ptr<StageMovie> gpu, cpu;
  int verdict = -1;  ///< 1 when the frames agree.
};

enum SceneKind { kShapes, kText, kFields, kDrawing, kThreeD, kPanel };
const char* const kSceneNames[] = {"shapes", "text", "fields", "drawing", "threeD", "panel"};

test::SwfBuilder movieOf(int kind) {
  return kind == kText      ? textMovie()
         : kind == kFields  ? fieldsMovie()
         : kind == kDrawing || kind == kPanel ? emptyMovie()
         : kind == kThreeD  ? threeDMovie()
                            : shapesMovie();
}

Scene& scene(int kind) {
  world();  // made first, so that it outlives the scenes
  static Scene scenes[6];
  Scene& s = scenes[kind];
  if (!s.gpu) {
    test::SwfBuilder a = movieOf(kind), b = movieOf(kind);
    s.gpu = std::make_unique<StageMovie>(&world().gc, a, true);
    s.cpu = std::make_unique<StageMovie>(&world().gc, b, false);
    if (kind == kThreeD) {
      turnSprite(s.gpu->movie->node(), 25);
      turnSprite(s.cpu->movie->node(), 25);
    }
    if (kind == kDrawing) {
      // Rooted by the movies' display lists once linked.
      for (StageMovie* m : {s.gpu.get(), s.cpu.get()}) {
        DisplayNode* n = DisplayNode::create(&world().gc);
        n->setFlags(nodeflag::kVisible);
        m->movie->node()->linkChildBefore(n, nullptr);
        drawStar(n, 0);
      }
    }
    if (kind == kPanel) {
      for (StageMovie* m : {s.gpu.get(), s.cpu.get()}) {
        DisplayNode* n = DisplayNode::create(&world().gc);
        n->setFlags(nodeflag::kVisible);
        m->movie->node()->linkChildBefore(n, nullptr);
        drawPanel(n);
        stretchPanel(n, 0);
      }
    }
  }
  return s;
}

// Both pictures of the same frame must agree before either is timed.
bool framesAgree(Scene& s, const char* name) {
  if (s.verdict >= 0) return s.verdict == 1;
  World& w = world();
  w.gpuFrame(*s.gpu);
  w.cpuFrame(*s.cpu);
  bench::FrameDifference d = bench::compareFrames(w.pixels(), *w.surface, kW, kH);
  std::printf("%s frames agree: %.2f%% of pixels more than 24 apart (edges), worst %d; at most %.0f%% of one "
              "%d-pixel tile's (at %d,%d)\n", name, 100 * d.farShare, d.worst, 100 * d.worstTileShare, bench::kTile,
              d.worstTileX, d.worstTileY);
  // Tiles of small glyphs are mostly edge.
  const bool glyphs = std::strcmp(name, "text") == 0 || std::strcmp(name, "fields") == 0;
  s.verdict = d.agrees(glyphs ? bench::kTextTileShare : bench::kTileShare) ? 1 : 0;
  return s.verdict == 1;
}

void gpuFrames(benchmark::State& state, int kind) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("no OpenGL ES context");
    return;
  }
  Scene& s = scene(kind);
  if (!framesAgree(s, kSceneNames[kind])) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  w.gpuFrame(*s.gpu);  // warm-up: programs linked, meshes and pictures made and uploaded
  const gl::RendererStats before = w.renderer->stats();
  const gl::GlyphAtlasCache& atlas = w.renderer->glyphAtlas();
  const uint64_t quads0 = atlas.quadsDrawn(), pixels0 = atlas.pixelsDrawn();
  int64_t frames = 0;
  int32_t shapes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.gpuFrame(*s.gpu));
    ++frames;
  }
  // The timed frames' counts; the shapes of one more frame.
  const gl::RendererStats after = w.renderer->stats();
  const uint64_t quads = atlas.quadsDrawn() - quads0, pixels = atlas.pixelsDrawn() - pixels0;
  drawGpuStageFrame(s.gpu->stage, *s.gpu->tree, *w.renderer, w.target.get(), true, &shapes);
  const double n = double(frames);
  const double draws = double(after.drawCalls - before.drawCalls) / n;
  state.counters["draws/frame"] = draws;
  state.counters["programs/frame"] = double(after.programSwitches - before.programSwitches) / n;
  state.counters["blendChanges/frame"] = double(after.blendStateChanges - before.blendStateChanges) / n;
  state.counters["stateChanges/frame"] =
      double(after.programSwitches - before.programSwitches + after.blendStateChanges - before.blendStateChanges) / n;
  state.counters["shapes"] = shapes;
  state.counters["shapes/draw"] = draws > 0 ? shapes / draws : 0;
  state.counters["batchedFills/frame"] = double(after.batchedFills - before.batchedFills) / n;
  state.counters["fillsOnClear/frame"] = double(after.fillsOnClear - before.fillsOnClear) / n;
  state.counters["glyphQuads/frame"] = double(quads) / n;
  state.counters["glyphPixels/frame"] = double(pixels) / n;
  state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
}

void cpuFrames(benchmark::State& state, int kind) {
  World& w = world();
  Scene& s = scene(kind);
  if (w.ok && !framesAgree(s, kSceneNames[kind])) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  w.cpuFrame(*s.cpu);  // warm-up: edges and fills built
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.cpuFrame(*s.cpu));
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The small change's frames agree: the GPU's with the CPU's, and the CPU's
// drawn in parts with its whole frame.
bool changesAgree(Scene& s) {
  static int verdict = -1;
  if (verdict >= 0) return verdict == 1;
  World& w = world();
  w.gpuFrame(*s.gpu);
  w.cpuFrame(*s.cpu);
  for (int i = 0; i < 3; ++i) {
    w.gpuChangeFrame(*s.gpu);
    w.cpuChangeFrame(*s.cpu);
  }
  bench::FrameDifference d = bench::compareFrames(w.pixels(), *w.surface, kW, kH);
  std::vector<uint32_t> parts(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) std::copy_n(w.surface->row32(y), kW, parts.begin() + ptrdiff_t(y) * kW);
  w.cpuFrame(*s.cpu);
  size_t differing = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) differing += parts[size_t(y) * kW + size_t(x)] != w.surface->row32(y)[x];
  std::printf("small change: GPU against CPU %.2f%% of pixels more than 24 apart (edges), worst %d, at most %.0f%% of "
              "one %d-pixel tile's; the CPU's parts against its whole frame: %zu pixels not equal\n",
              100 * d.farShare, d.worst, 100 * d.worstTileShare, bench::kTile, differing);
  verdict = d.agrees() && differing == 0 ? 1 : 0;
  return verdict == 1;
}

void BM_GpuStage_10000ShapesOneMoves(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("no OpenGL ES context");
    return;
  }
  Scene& s = scene(kShapes);
  if (!changesAgree(s)) {
    state.SkipWithError("the small change's frames differ");
    return;
  }
  w.gpuChangeFrame(*s.gpu);  // warm-up
  const gl::RendererStats before = w.renderer->stats();
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.gpuChangeFrame(*s.gpu));
    ++frames;
  }
  const gl::RendererStats& after = w.renderer->stats();
  state.counters["draws/frame"] = double(after.drawCalls - before.drawCalls) / double(frames);
  state.counters["skipped/frame"] = double(after.nodesSkipped - before.nodesSkipped) / double(frames);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_CpuStage_10000ShapesOneMoves(benchmark::State& state) {
  World& w = world();
  Scene& s = scene(kShapes);
  if (w.ok && !changesAgree(s)) {
    state.SkipWithError("the small change's frames differ");
    return;
  }
  w.cpuChangeFrame(*s.cpu);  // warm-up
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.cpuChangeFrame(*s.cpu));
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

DisplayNode* drawnNode(StageMovie& m) { return m.movie->node()->firstChild(); }

// Frame f of the changing drawing on both, compared before either is timed.
void BM_GpuStage_DrawingChanged(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("no OpenGL ES context");
    return;
  }
  Scene& s = scene(kDrawing);
  drawStar(drawnNode(*s.gpu), 1);
  drawStar(drawnNode(*s.cpu), 1);
  w.cpuChanges(*s.cpu);
  if (!framesAgree(s, kSceneNames[kDrawing])) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  int64_t f = 2;
  drawStar(drawnNode(*s.gpu), f++);
  w.gpuFrame(*s.gpu);  // warm-up
  const gl::RendererStats before = w.renderer->stats();
  int64_t frames = 0;
  for (auto _ : state) {
    drawStar(drawnNode(*s.gpu), f++);
    benchmark::DoNotOptimize(w.gpuFrame(*s.gpu));
    ++frames;
  }
  const gl::RendererStats& after = w.renderer->stats();
  state.counters["draws/frame"] = double(after.drawCalls - before.drawCalls) / double(frames);
  state.counters["meshes"] = double(w.renderer->meshCache().entryCount());
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_CpuStage_DrawingChanged(benchmark::State& state) {
  World& w = world();
  Scene& s = scene(kDrawing);
  drawStar(drawnNode(*s.gpu), 1);
  drawStar(drawnNode(*s.cpu), 1);
  w.cpuChanges(*s.cpu);
  if (w.ok && !framesAgree(s, kSceneNames[kDrawing])) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  int64_t f = 2;
  drawStar(drawnNode(*s.cpu), f++);
  w.cpuChanges(*s.cpu);
  w.cpuFrame(*s.cpu);  // warm-up
  int64_t frames = 0;
  for (auto _ : state) {
    drawStar(drawnNode(*s.cpu), f++);
    w.cpuChanges(*s.cpu);
    benchmark::DoNotOptimize(w.cpuFrame(*s.cpu));
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// A panel under a scaling grid stretched to a new width every frame (both
// copies at frame 1 compared first). The GPU draws the drawing's one shape
// through the grid each frame; before, it painted the stretched panel on
// the CPU into a picture and uploaded it.
void BM_GpuStage_GridPanelStretched(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("no OpenGL ES context");
    return;
  }
  Scene& s = scene(kPanel);
  stretchPanel(drawnNode(*s.gpu), 1);
  stretchPanel(drawnNode(*s.cpu), 1);
  w.cpuChanges(*s.cpu);
  if (!framesAgree(s, kSceneNames[kPanel])) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  int64_t f = 2;
  stretchPanel(drawnNode(*s.gpu), f++);
  w.gpuFrame(*s.gpu);  // warm-up
  const gl::RendererStats before = w.renderer->stats();
  const size_t texturesBefore = w.renderer->bitmapTextures().textureCount();
  int64_t frames = 0;
  for (auto _ : state) {
    stretchPanel(drawnNode(*s.gpu), f++);
    benchmark::DoNotOptimize(w.gpuFrame(*s.gpu));
    ++frames;
  }
  const gl::RendererStats& after = w.renderer->stats();
  state.counters["draws/frame"] = double(after.drawCalls - before.drawCalls) / double(frames);
  state.counters["meshes"] = double(w.renderer->meshCache().entryCount());
  state.counters["textures"] = double(w.renderer->bitmapTextures().textureCount() - texturesBefore);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_CpuStage_GridPanelStretched(benchmark::State& state) {
  World& w = world();
  Scene& s = scene(kPanel);
  stretchPanel(drawnNode(*s.gpu), 1);
  stretchPanel(drawnNode(*s.cpu), 1);
  w.cpuChanges(*s.cpu);
  if (w.ok && !framesAgree(s, kSceneNames[kPanel])) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  int64_t f = 2;
  stretchPanel(drawnNode(*s.cpu), f++);
  w.cpuChanges(*s.cpu);
  w.cpuFrame(*s.cpu);  // warm-up
  int64_t frames = 0;
  for (auto _ : state) {
    stretchPanel(drawnNode(*s.cpu), f++);
    w.cpuChanges(*s.cpu);
    benchmark::DoNotOptimize(w.cpuFrame(*s.cpu));
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void moveSquare(StageMovie& m) { m.moveTopmost(); }
void turnByADegree(StageMovie& m) { turnSprite(m.movie->node(), (m.turns++ % 2) ? -1 : 1); }

// The 3D scene's frames after a few changes of `change` agree.
template <class Change>
bool threeDAgrees(Scene& s, const char* name, Change change) {
  static std::map<std::string, bool> verdicts;
  if (auto it = verdicts.find(name); it != verdicts.end()) return it->second;
  World& w = world();
  // The two copies as far along: the square on the same side, the sprite at the same turn.
  if (s.gpu->moves % 2 != s.cpu->moves % 2) s.cpu->moveTopmost();
  if (s.gpu->turns % 2 != s.cpu->turns % 2) turnByADegree(*s.cpu);
  w.gpuFrame(*s.gpu);
  w.cpuFrame(*s.cpu);
  for (int i = 0; i < 3; ++i) {
    change(*s.gpu);
    drawGpuStageFrame(s.gpu->stage, *s.gpu->tree, *w.renderer, w.target.get(), false);
    change(*s.cpu);
    w.cpuChangedFrame(*s.cpu);
  }
  w.readPixel(kW / 2, kH / 2);
  bench::FrameDifference d = bench::compareFrames(w.pixels(), *w.surface, kW, kH);
  std::printf("%s: GPU against CPU %.2f%% of pixels more than 24 apart (edges), worst %d, at most %.0f%% of one "
              "%d-pixel tile's\n", name, 100 * d.farShare, d.worst, 100 * d.worstTileShare, bench::kTile);
  return verdicts[name] = d.agrees();
}


template <class Change>
void gpuThreeD(benchmark::State& state, const char* name, Change change) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError("no OpenGL ES context");
    return;
  }
  Scene& s = scene(kThreeD);
  if (!threeDAgrees(s, name, change)) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  change(*s.gpu);
  drawGpuStageFrame(s.gpu->stage, *s.gpu->tree, *w.renderer, w.target.get(), false);  // warm-up
  const gl::RendererStats before = w.renderer->stats();
  int64_t frames = 0;
  for (auto _ : state) {
    change(*s.gpu);
    drawGpuStageFrame(s.gpu->stage, *s.gpu->tree, *w.renderer, w.target.get(), false);
    benchmark::DoNotOptimize(w.readPixel(kW / 2, kH / 2));
    ++frames;
  }
  const gl::RendererStats& after = w.renderer->stats();
  state.counters["draws/frame"] = double(after.drawCalls - before.drawCalls) / double(frames);
  state.counters["pictures/frame"] = double(after.projectedPaints - before.projectedPaints) / double(frames);
  state.counters["surfaces/frame"] = double(after.projectedSurfaces - before.projectedSurfaces) / double(frames);
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

template <class Change>
void cpuThreeD(benchmark::State& state, const char* name, Change change) {
  World& w = world();
  Scene& s = scene(kThreeD);
  if (w.ok && !threeDAgrees(s, name, change)) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  change(*s.cpu);
  w.cpuChangedFrame(*s.cpu);  // warm-up
  int64_t frames = 0;
  for (auto _ : state) {
    change(*s.cpu);
    benchmark::DoNotOptimize(w.cpuChangedFrame(*s.cpu));
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_GpuStage_ThreeDSquareMoves(benchmark::State& state) { gpuThreeD(state, "threeD, square moves", moveSquare); }
void BM_CpuStage_ThreeDSquareMoves(benchmark::State& state) { cpuThreeD(state, "threeD, square moves", moveSquare); }
void BM_GpuStage_ThreeDTurns(benchmark::State& state) { gpuThreeD(state, "threeD, sprite turns", turnByADegree); }
void BM_CpuStage_ThreeDTurns(benchmark::State& state) { cpuThreeD(state, "threeD, sprite turns", turnByADegree); }
BENCHMARK(BM_GpuStage_ThreeDSquareMoves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_ThreeDSquareMoves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuStage_ThreeDTurns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_ThreeDTurns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuStage_10000Shapes(benchmark::State& state) { gpuFrames(state, kShapes); }
void BM_CpuStage_10000Shapes(benchmark::State& state) { cpuFrames(state, kShapes); }
void BM_GpuStage_Text(benchmark::State& state) { gpuFrames(state, kText); }
void BM_CpuStage_Text(benchmark::State& state) { cpuFrames(state, kText); }
void BM_GpuStage_480Fields(benchmark::State& state) { gpuFrames(state, kFields); }
void BM_CpuStage_480Fields(benchmark::State& state) { cpuFrames(state, kFields); }
BENCHMARK(BM_GpuStage_10000Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_10000Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuStage_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuStage_10000ShapesOneMoves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_10000ShapesOneMoves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuStage_480Fields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_480Fields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuStage_DrawingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_DrawingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuStage_GridPanelStretched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuStage_GridPanelStretched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
