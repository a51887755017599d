// Drawing commands as a script sends them (any numbers, any order, paths
// with any command words and data, triangles with any indices and texture
// coordinates over a small bitmap), turned into fills, edges and strokes
// under a chosen matrix (and sometimes through a scaling grid of any lines)
// and painted into a small picture; then copied, their exact stroke bounds
// taken and, sometimes, read back as graphics data.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/vector/GraphicsDataExport.h"
#include "render/vector/GraphicsEdges.h"
#include "render/vector/Scale9Mapping.h"

namespace {

// Stands in for whatever holds the drawing: change notices are dropped, and the entry point
// overwrites the version with 13 or 7 before the command list receives this object.
struct Owner : qz::VectorListOwner {
  void drawingChanged() override {}
  int32_t swfVersion() const override { return version; }
  int32_t version = 51;
};

int32_t i32(qz::fuzz::FuzzInput& in) { return int32_t(uint32_t(in.u16()) | uint32_t(in.u16()) << 16); }

// Assembles the double from its lowest byte up, so any bit pattern can appear, NaN and infinities
// included. Bytes 00 00 00 00 00 00 F0 3F give 1.0.
double f64(qz::fuzz::FuzzInput& in) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++) bits |= uint64_t(in.byte()) << (8 * i);
  return std::bit_cast<double>(bits);
}

float f32(qz::fuzz::FuzzInput& in) { return std::bit_cast<float>(i32(in)); }

// A 2 x 2 bitmap for bitmap fills and textured triangles.
const uint32_t kTexels[4] = {0xFFFF0000u, 0x800000FFu, 0x00000000u, 0xFF00FF00u};
// Two texels of four bytes make the 8-byte row. It points into a static array, so the address
// handed out by pixels() stays valid throughout.
const qz::BitmapSource kBitmap{reinterpret_cast<const uint8_t*>(kTexels), 2, 2, 8};

// Has no state of its own, so a copy for another owner is simply a new object over the same static
// bitmap.
struct BitmapUse : qz::VectorBitmapUse {
  std::unique_ptr<qz::VectorBitmapUse> copyFor(qz::VectorListOwner*) const override {
    return std::make_unique<BitmapUse>();
  }
  const qz::BitmapSource* pixels() const override { return &kBitmap; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 tells libFuzzer to keep the input out of the corpus.
  if (size > 4096) return -1;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  Owner owner;
  owner.version = (choice & 1) ? 13 : 7;
  qz::VectorCommandList list(&owner);
  qz::GraphicsWalk walk;
  // Bits 1 and 2 give a scale of 1, 2, 4 or 8; a choice byte of 0x04 gives 4.
  walk.renderScale = 1 << ((choice >> 1) & 3);
  walk.strokePassAll = (choice & 8) != 0;
  walk.clipLayer = (choice & 16) != 0;
  walk.swfVersion = owner.version;
  if (choice & 32) {
    walk.matrix = qz::FixedMatrix{i32(in), i32(in), i32(in), i32(in), i32(in), i32(in), qz::MatrixMode::Fixed16};
  } else {
    // The matrix fields are integers, so Float mode takes the bit pattern of k rather than its
    // rounded value. A render scale of 4 gives k = 0.2.
    const float k = float(walk.renderScale) / 20;
    walk.matrix = qz::FixedMatrix{std::bit_cast<int32_t>(k), 0, 0, std::bit_cast<int32_t>(k), 0, 0,
                                  qz::MatrixMode::Float};
  }
  // Declared outside the branch because walk keeps its address until the edges are built. A grid
  // that fails to build leaves walk.scale9 untouched.
  qz::Scale9Mapping grid;
  if (choice & 64) {
    const qz::SRECT lines{i32(in), i32(in), i32(in), i32(in)}, bounds{i32(in), i32(in), i32(in), i32(in)};
    const qz::FixedMatrix own{i32(in), i32(in), i32(in), i32(in), i32(in), i32(in), qz::MatrixMode(in.byte() & 1)};
    if (grid.build(lines, bounds, own, walk.matrix)) walk.scale9 = &grid;
  }
  for (int n = 0; n < 64 && in.restSize() > 0; n++) {
    // Remainder 10 falls to the default case, the triangles; a byte of 21 lands there.
    switch (in.byte() % 11) {
      case 0: list.beginFill(&owner, i32(in), in.byte() & 1, f32(in)); break;
      case 1: {
        // At most 17 stops, which is exactly what the three arrays hold; raising the modulus means
        // enlarging them too.
        uint32_t count = in.byte() % 18, ratios[17], colours[17];
        float alphas[17];
        for (uint32_t i = 0; i < count; i++) {
          ratios[i] = in.byte();
          ratios[i] |= uint32_t(in.byte() & 1) << 8;  // sometimes past 255
          colours[i] = uint32_t(i32(in));
          alphas[i] = f32(in);
        }
        const qz::FixedMatrix m{i32(in), i32(in), i32(in), i32(in), i32(in), i32(in), qz::MatrixMode(in.byte() & 1)};
        list.beginGradientFill(&owner, in.byte() & 1, count, ratios, alphas, colours, m, in.byte() & 1, i32(in),
                               in.byte() & 1);
        break;
      }
      case 2: list.moveTo(&owner, i32(in), i32(in), in.byte() & 1); break;
      case 3: list.lineTo(&owner, i32(in), i32(in)); break;
      case 4: list.curveTo(&owner, i32(in), i32(in), i32(in), i32(in)); break;
      case 5: list.cubicCurveTo(&owner, i32(in), i32(in), i32(in), i32(in), i32(in), i32(in)); break;
      case 6: list.lineStyle(&owner, in.byte(), uint32_t(i32(in)), in.byte() & 1, in.u16(), i32(in), f32(in)); break;
      case 7: list.endFill(&owner); break;
      case 8: {
        const qz::FixedMatrix m{i32(in), i32(in), i32(in), i32(in), i32(in), i32(in), qz::MatrixMode(in.byte() & 1)};
        std::unique_ptr<qz::VectorBitmapUse> use;
        // Otherwise the fill starts with a null bitmap use.
        if (in.byte() & 1) use = std::make_unique<BitmapUse>();
        list.beginBitmapFill(&owner, std::move(use), m, in.byte() & 1, in.byte() & 1, in.byte() & 1);
        break;
      }
      case 9: {
        std::vector<int32_t> cmds(in.byte() % 12);
        // The signed cast lets command words run from -128 to 127, so 0xFF becomes -1. The number
        // of values is drawn independently, so a path may have too few or too many coordinates.
        for (int32_t& c : cmds) c = int8_t(in.byte());
        std::vector<double> values(in.byte() % 24);
        for (double& v : values) v = (in.byte() & 1) ? f64(in) : double(int8_t(in.byte()));
        list.drawPath(&owner, cmds.data(), uint32_t(cmds.size()), values.data(), uint32_t(values.size()),
                      1 + (in.byte() & 1));
        break;
      }
      default: {
        // The three lengths are independent: odd coordinate counts, negative indices and
        // mismatched texture data all reach the call. Empty index or texture lists go in as null.
        std::vector<double> v(in.byte() % 13);
        for (double& x : v) x = double(int8_t(in.byte()));
        std::vector<int32_t> indices(in.byte() % 10);
        for (int32_t& i : indices) i = int8_t(in.byte());
        std::vector<double> uvt(in.byte() % 19);
        for (double& u : uvt) u = (in.byte() & 1) ? f64(in) : double(int8_t(in.byte())) / 64;
        // The remainder of a signed byte makes the last argument -1, 0 or 1.
        list.drawTriangles(&owner, v.data(), uint32_t(v.size()), indices.empty() ? nullptr : indices.data(),
                           uint32_t(indices.size()), uvt.empty() ? nullptr : uvt.data(), uint32_t(uvt.size()),
                           int8_t(in.byte()) % 2);
        break;
      }
    }
  }
  qz::GraphicsRenderData out;
  qz::buildGraphicsEdges(list, walk, out);
  auto surface = qz::CpuBitmapSurface::create(24, 24, qz::kPixelPremultiplied32);
  if (surface) {
    surface->fill(0);
    qz::RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, walk.renderScale);
    // Painting needs both a non-null edge chain and a context that accepted it; a drawing without
    // edges leaves the picture cleared.
    if (const qz::EdgeRecord* e = out.chain())
      if (ctx.addEdges(e)) ctx.paint();
  }
  // Stroke bounds are computed on the copy, so the copied commands get walked too, while the
  // export below reads the original list.
  auto copy = qz::VectorCommandList::copy(list, &owner);
  qz::computeExactStrokeBounds(*copy);
  if (choice & 128) {
    qz::GraphicsDataExport back;
    qz::exportGraphicsData(list, walk.matrix, qz::ColorTransformRecord{}, owner.version, back);
  }
  return 0;
}
