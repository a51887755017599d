// Shader fills: a program copying its input image paints what a nearest,
// clamped bitmap fill of that image through the same matrix paints; a
// program storing its coordinates shows where each pixel centre lands in
// shader space; identical on one band and on eight workers; colour
// transforms apply; a program without code leaves the fill unprepared.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/ShaderFill.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;
using shaders::ShaderRecord;

// Prepends the header record and serialises everything for fromBytes. The header's dest field is
// the record count with the header itself included, so the five records of copyBody give 6 and 120
// bytes; its b field carries the register count.
std::shared_ptr<const shaders::ShaderProgram> program(std::vector<ShaderRecord> body, int32_t registers = 16) {
  std::vector<ShaderRecord> all{ShaderRecord{shaders::kOpHeader, 0, 0, 0, int32_t(body.size() + 1), 0, registers, 0}};
  all.insert(all.end(), body.begin(), body.end());
  std::vector<uint8_t> bytes;
  for (const ShaderRecord& r : all) {
    // Each record takes 20 bytes: four single-byte fields, then four 32-bit integers in host byte
    // order from offset 4. Writing field by field keeps the bytes independent of how the struct is
    // laid out in memory.
    uint8_t rec[20] = {r.opcode, r.modifier, r.mask, r.slot};
    const int32_t f[4] = {r.dest, r.a, r.b, r.extra};
    std::memcpy(rec + 4, f, 16);
    bytes.insert(bytes.end(), rec, rec + 20);
  }
  return shaders::ShaderProgram::fromBytes(bytes.data(), bytes.size());
}

// The slot comes last here although it precedes dest in the record; the modifier is 0 and the mask
// has all four low bits set.
ShaderRecord rec(uint8_t op, int32_t d, int32_t a = 0, int32_t b = 0, int32_t extra = 0, uint8_t slot = 0) {
  return ShaderRecord{op, 0, 0xF, slot, d, a, b, extra};
}

// The output's coordinates, slot 1 sampled there, stored.
std::vector<ShaderRecord> copyBody() {
  // The sample reads its coordinates from registers 1 and 2 and its result starts at register 3,
  // where the store picks it up. Slot 1 is the single image the test pushes into inputs, although
  // its vector index is 0.
  return {rec(shaders::kOpCoordX, 1), rec(shaders::kOpCoordY, 2), rec(shaders::kOpSample, 3, 1, 2, 0, 1),
          rec(shaders::kOpStore, 3), rec(shaders::kOpEndGroup, 0)};
}

// Red and green are the coordinates, blue 0, alpha 1.
std::vector<ShaderRecord> coordinateBody() {
  // The store reads four consecutive registers from 1 as red, green, blue and alpha, so the
  // constants must sit in 3 and 4. A constant travels as the bit pattern of a float in the extra
  // field.
  return {rec(shaders::kOpCoordX, 1), rec(shaders::kOpCoordY, 2),
          rec(shaders::kOpConstant, 3, 0, 0, std::bit_cast<int32_t>(0.0f)),
          rec(shaders::kOpConstant, 4, 0, 0, std::bit_cast<int32_t>(1.0f)), rec(shaders::kOpStore, 1),
          rec(shaders::kOpEndGroup, 0)};
}

std::vector<uint32_t> texels() {
  std::vector<uint32_t> px;
  const uint32_t palette[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF202020, 0x80400000, 0xFFFFC000};
  // The index moves by 3 along a row and by 2 (16 modulo 7) down a column, so neighbouring texels
  // always differ and sampling one texel off changes the colour.
  for (int i = 0; i < 5 * 4; i++) px.push_back(palette[(i * 3 + i / 5) % 7]);
  return px;
}

std::unique_ptr<CpuBitmapSurface> paint(FillStyle& fill, int W, int H, RenderWorkerPool* pool = nullptr) {
  auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
  // Pixels the fill leaves alone stay 0, which the last test relies on.
  s->fill(0);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  ctx.workerPool = pool;
  // With no minimum, even these small surfaces qualify for the pool when one is given.
  ctx.parallelMinPixels = 0;
  std::vector<EdgeRecord> e;
  const double w = W, h = H;
  appendEdges(e, {{0, 0}, {w, 0}, {w, h}, {0, h}}, 4, &fill, kRuleEvenOdd);
  EXPECT_TRUE(ctx.addEdges(chain(e)));
  ctx.paint();
  return s;
}

TEST(ShaderFillTest, ACopyingProgramPaintsItsInputAsANearestBitmapFill) {
  std::vector<uint32_t> px = texels();
  auto source = std::make_shared<ShaderFillSource>();
  source->program = program(copyBody());
  shaders::ImageSlot image;
  image.width = 5;
  image.height = 4;
  // The low byte is the pixel format and the bits above it hold the row stride: 5 texels of 4
  // bytes, the same 20 that BitmapSource gets below.
  image.format = shaders::kImage8 | uint32_t(5 * 4) << 8;
  image.data = reinterpret_cast<uint8_t*>(px.data());
  source->inputs.push_back(image);
  // The image covers x 3.3 to 39.55 and y 2.1 to 28.1, leaving margins on the 48 by 32 surface
  // where clamping shows. No texel edge falls on a pixel centre, so rounding cannot decide which
  // texel is nearest.
  const double m[6] = {7.25, 0, 0, 6.5, 3.3, 2.1};
  FillStyle shaded;
  setShaderFill(shaded, source, FixedMatrix{}, nullptr);
  ASSERT_TRUE(prepareShaderFill(shaded, m));
  auto ours = paint(shaded, 48, 32);
  writePng(*ours, "shader_fill_copy");

  BitmapSource bitmap{reinterpret_cast<const uint8_t*>(px.data()), 5, 4, 20};
  FillStyle plain;
  plain.kind = FillStyle::Kind::Bitmap;
  plain.type = uint8_t(0x40 | kBitmapClipped | kBitmapNotSmoothed);
  ASSERT_TRUE(prepareBitmapFill(plain, &bitmap, m, true));
  auto want = paint(plain, 48, 32);
  int differ = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 48; x++) differ += ours->row32(y)[x] != want->row32(y)[x];
  EXPECT_EQ(differ, 0);

  // The same on eight workers, each running the program in a state of its own.
  RenderWorkerPool pool(8);
  auto banded = paint(shaded, 48, 32, &pool);
  differ = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 48; x++) differ += ours->row32(y)[x] != banded->row32(y)[x];
  EXPECT_EQ(differ, 0);
}

TEST(ShaderFillTest, PixelCentresLandInShaderSpaceThroughTheInverse) {
  auto source = std::make_shared<ShaderFillSource>();
  source->program = program(coordinateBody());
  // Shader space 0..1 spans 64 by 32 pixels, moved 4 pixels right.
  const double m[6] = {64, 0, 0, 32, 4, 0};
  ColorTransformRecord halfBlue{};
  halfBlue.blueOffset = 128;
  halfBlue.flags = 2;
  const ColorTransformRecord* transforms[] = {nullptr, &halfBlue};
  for (const ColorTransformRecord* ct : transforms) {
    FillStyle fill;
    setShaderFill(fill, source, FixedMatrix{}, ct);
    ASSERT_TRUE(prepareShaderFill(fill, m));
    auto s = paint(fill, 70, 32);
    if (!ct) writePng(*s, "shader_fill_coordinates");
    for (int y : {0, 7, 31}) {
      for (int x : {4, 20, 67}) {
        const uint32_t p = s->row32(y)[x];
        // Column 20 gives 16.5 / 64 = 0.258, so red is 66; row 7 gives 7.5 / 32 = 0.234, so green
        // is 60. Columns 4 and 67 are the first and last whose centres lie within 0..1.
        const double u = std::clamp((x + 0.5 - 4) / 64, 0.0, 1.0), v = (y + 0.5) / 32;
        EXPECT_EQ((p >> 16) & 255, uint32_t(std::nearbyint(u * 255))) << x << "," << y;
        EXPECT_EQ((p >> 8) & 255, uint32_t(std::nearbyint(v * 255))) << x << "," << y;
        // The program stores blue 0, so the transform's offset alone gives 128, while the other
        // channels must match the untransformed pass.
        EXPECT_EQ(p & 255, ct ? 128u : 0u);
        EXPECT_EQ(p >> 24, 255u);
      }
    }
  }
}

TEST(ShaderFillTest, FillsThatCannotRunAreNotPrepared) {
  const double m[6] = {1, 0, 0, 1, 0, 0}, flat[6] = {1, 0, 2, 0, 0, 0};
  auto empty = std::make_shared<ShaderFillSource>();
  empty->program = program({}, 0x7FFFFFFF);  // no state that large: no code
  FillStyle fill;
  setShaderFill(fill, empty, FixedMatrix{}, nullptr);
  EXPECT_FALSE(prepareShaderFill(fill, m));
  setShaderFill(fill, nullptr, FixedMatrix{}, nullptr);
  EXPECT_FALSE(prepareShaderFill(fill, m));
  auto copy = std::make_shared<ShaderFillSource>();
  copy->program = program(coordinateBody());
  setShaderFill(fill, copy, FixedMatrix{}, nullptr);
  // The determinant is 1 * 0 - 0 * 2 = 0, so there is no inverse to take pixels back to shader
  // space. The same program prepares with the invertible matrix of the test above.
  EXPECT_FALSE(prepareShaderFill(fill, flat));
  // A program that stops early paints nothing.
  auto broken = std::make_shared<ShaderFillSource>();
  // Register 99 lies outside the 4 declared, yet preparation succeeds: the failure only appears
  // when the program runs.
  broken->program = program({rec(shaders::kOpCoordX, 99), rec(shaders::kOpEndGroup, 0)}, 4);
  setShaderFill(fill, broken, FixedMatrix{}, nullptr);
  ASSERT_TRUE(prepareShaderFill(fill, m));
  EXPECT_EQ(paint(fill, 4, 4)->row32(1)[1], 0u);
}

}  // namespace
}  // namespace qz
