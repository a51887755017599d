// The CPU video surface: YUV 4:2:0 pictures converted to opaque 32-bit
// frames against python3 converting the same samples with each matrix and
// range; the matrix a coefficient stands for; pictures of 64 rows or more
// shared with the render workers, the same pixels either way; frames and
// the bitmaps fetched from them (alive until the next fetch), markers, the
// pixels decoders write themselves. The shared base: its colour matrices
// against python inverting the standard forward matrices, the colour
// spaces offered, and the geometry (zoom, pan, insets, z-order, clipping,
// applied only on change).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render/bitmap/PythonRef.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {
namespace {

struct Picture {
  int32_t w, h;
  std::vector<uint8_t> y, u, v;
  VideoPicture record(VideoMatrix m, bool full) const {
    VideoPicture p;
    p.planes = YuvPlanes{y.data(), u.data(), v.data(), w, w / 2};
    p.width = w, p.height = h, p.matrix = m, p.fullRange = full;
    return p;
  }
};

// Samples across the whole range, extremes included.
Picture picture(int32_t w, int32_t h) {
  Picture p{w, h, {}, {}, {}};
  uint32_t seed = 7;
  auto next = [&] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (int32_t i = 0; i < w * h; i++) p.y.push_back(i % 17 == 0 ? 0 : i % 19 == 0 ? 255 : next());
  for (int32_t i = 0; i < (w / 2) * ((h + 1) / 2); i++) {
    p.u.push_back(i % 13 == 0 ? 0 : next());
    p.v.push_back(i % 11 == 0 ? 255 : next());
  }
  return p;
}

const char* kReference = R"(
import sys
data = sys.stdin.buffer.read()
w, h, matrix, full = data[0] | data[1] << 8, data[2] | data[3] << 8, data[4], data[5]
kr, kb = [(0.299, 0.114), (0.2126, 0.0722), (0.212, 0.087)][matrix]
kg = 1 - kr - kb
o = 6
Y = data[o:o + w * h]; o += w * h
cw, ch = w // 2, (h + 1) // 2
U = data[o:o + cw * ch]; o += cw * ch
V = data[o:o + cw * ch]
out = bytearray()
for r in range(h):
    for x in range(w):
        y, u, v = Y[r * w + x], U[(r // 2) * cw + x // 2], V[(r // 2) * cw + x // 2]
        if full:
            l, cb, cr = y, u - 128, v - 128
        else:
            l, cb, cr = (y - 16) * 255 / 219, (u - 128) * 255 / 224, (v - 128) * 255 / 224
        rgb = (l + 2 * (1 - kr) * cr, l - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr, l + 2 * (1 - kb) * cb)
        for c in rgb:
            out.append(max(0, min(255, int(c + 0.5) if c >= 0 else 0)))
sys.stdout.buffer.write(bytes(out))
)";

struct Space {
  VideoMatrix matrix;
  bool fullRange;
};

class VideoConversionTest : public ::testing::TestWithParam<Space> {};

TEST_P(VideoConversionTest, PicturesAgreeWithPython) {
  const Space sp = GetParam();
  const Picture pic = picture(16, 9);
  SoftwareVideoSurface surface;
  SoftwareVideoFrame* f = surface.createFrame(0, 2, 2);
  ASSERT_TRUE(f->deliver(pic.record(sp.matrix, sp.fullRange)));
  EXPECT_EQ(surface.colorSpace().matrix, sp.matrix) << "the picture's space became the surface's";
  ASSERT_TRUE(surface.selectFrame(f));
  std::shared_ptr<const CpuBitmapSurface> bitmap = surface.fetchCurrentBitmap();
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->width(), 16);
  ASSERT_EQ(bitmap->height(), 9);
  std::vector<uint8_t> in = {uint8_t(pic.w), uint8_t(pic.w >> 8), uint8_t(pic.h), uint8_t(pic.h >> 8),
                             uint8_t(sp.matrix), uint8_t(sp.fullRange)};
  in.insert(in.end(), pic.y.begin(), pic.y.end());
  in.insert(in.end(), pic.u.begin(), pic.u.end());
  in.insert(in.end(), pic.v.begin(), pic.v.end());
  const std::vector<uint8_t> want = bitmap::testing::runPython(kReference, in);
  ASSERT_EQ(want.size(), size_t(16 * 9 * 3));
  int worst = 0;
  for (int32_t r = 0; r < 9; r++)
    for (int32_t x = 0; x < 16; x++) {
      const uint32_t p = bitmap->row32(r)[x];
      EXPECT_EQ(p >> 24, 255u);
      const uint8_t* w = &want[size_t(r * 16 + x) * 3];
      worst = std::max({worst, std::abs(int((p >> 16) & 255) - w[0]), std::abs(int((p >> 8) & 255) - w[1]),
                        std::abs(int(p & 255) - w[2])});
    }
  EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Spaces, VideoConversionTest,
                         ::testing::Values(Space{VideoMatrix::Bt601, true}, Space{VideoMatrix::Bt601, false},
                                           Space{VideoMatrix::Bt709, false}, Space{VideoMatrix::Smpte240m, true}));

TEST(VideoSurfaceTest, CoefficientsNameTheirMatrix) {
  EXPECT_EQ(conversionModeFor(2.1124, 16.0), VideoMatrix::Bt709);
  EXPECT_EQ(conversionModeFor(2.1124, 0.0), VideoMatrix::Bt601);
  EXPECT_EQ(conversionModeFor(1.8556, 0.0), VideoMatrix::Bt709);
  EXPECT_EQ(conversionModeFor(1.826, 0.0), VideoMatrix::Smpte240m);
  for (VideoMatrix m : {VideoMatrix::Bt601, VideoMatrix::Bt709, VideoMatrix::Smpte240m})
    for (bool full : {true, false}) {
      const VideoColorSpace cs{m, full};
      EXPECT_EQ(conversionModeFor(cs.cbToBlue(), cs.lumaOffset()), m);
    }
}

TEST(VideoSurfaceTest, TallPicturesShareTheirRowsWithTheWorkers) {
  RenderWorkerPool pool(8);
  if (pool.disabled()) GTEST_SKIP() << "no workers on this machine";
  SoftwareVideoSurface shared(&pool), alone;
  for (int32_t rows : {63, 64, 200}) {
    const Picture pic = picture(40, rows);
    SoftwareVideoFrame* a = shared.frameOfSize(1, 40, rows);
    SoftwareVideoFrame* b = alone.frameOfSize(1, 40, rows);
    ASSERT_TRUE(a->deliver(pic.record(VideoMatrix::Bt709, false)));
    ASSERT_TRUE(b->deliver(pic.record(VideoMatrix::Bt709, false)));
    if (rows < 64) {
      EXPECT_EQ(a->lastWorkers(), 0) << rows;
    } else {
      EXPECT_GT(a->lastWorkers(), 0) << rows;
    }
    auto pa = a->fetchBitmap(), pb = b->fetchBitmap();
    EXPECT_EQ(std::memcmp(pa->pixels(), pb->pixels(), size_t(pa->byteSize())), 0) << rows;
  }
}

TEST(VideoSurfaceTest, FramesAndTheirFetchedBitmaps) {
  SoftwareVideoSurface surface;
  EXPECT_EQ(surface.fetchCurrentBitmap(), nullptr) << "no frame yet";
  SoftwareVideoFrame* f = surface.frameOfSize(3, 8, 4);
  EXPECT_FALSE(surface.selectFrame(nullptr));
  ASSERT_TRUE(surface.selectFrame(f));
  EXPECT_EQ(surface.width(), 8);
  std::shared_ptr<const CpuBitmapSurface> first = surface.fetchCurrentBitmap();
  ASSERT_TRUE(first);
  // Resized in place: the fetched bitmap lives on with its old size until the next fetch.
  EXPECT_EQ(surface.frameOfSize(3, 6, 2), f);
  EXPECT_EQ(first->width(), 8);
  EXPECT_EQ(first->row32(3)[7], 0xFF000000u);
  std::shared_ptr<const CpuBitmapSurface> second = surface.fetchCurrentBitmap();
  EXPECT_EQ(second->width(), 6);
  surface.forgetFrame(f);
  EXPECT_EQ(surface.fetchCurrentBitmap(), nullptr) << "a forgotten frame is not shown";

  // Converting without a begun frame changes nothing but marks the frame converted.
  const Picture pic = picture(6, 2);
  YuvPlanes planes{pic.y.data(), pic.u.data(), pic.v.data(), 6, 3};
  EXPECT_TRUE(f->convertRows(planes, 0, 2));
  EXPECT_TRUE(f->converted());
  EXPECT_EQ(second->row32(0)[0], 0xFF000000u);
  EXPECT_TRUE(f->convertRows(planes, 5, 10)) << "rows past the frame: nothing to do";

  // Three-byte RGB rows are widened; markers mark the finished frame.
  const uint8_t rgb[2][18] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {}};
  ASSERT_TRUE(f->copyRgbRows(&rgb[0][0], 18, true));
  EXPECT_EQ(second->row32(0)[1], 0xFF060504u);
  EXPECT_EQ(second->row32(1)[0], 0xFF000000u);
  surface.setMarkers(true);
  f->finishFrame(0);
  EXPECT_TRUE(f->markerDrawn());
  EXPECT_EQ(second->row32(1)[0], 0xFFFFFFFFu);
  EXPECT_EQ(second->row32(1)[5], 0xFFFFFFFFu);
  EXPECT_EQ(second->row32(0)[0], 0xFF030201u) << "row 0 keeps its pixel";
  surface.deleteFrame(3);
  EXPECT_EQ(surface.frame(3), nullptr);
  EXPECT_EQ(second->width(), 6) << "still held here";
}

TEST(VideoSurfaceTest, DecodersWritingTheirOwnPixels) {
  SoftwareVideoSurface surface;
  ASSERT_TRUE(surface.setFrameSize(4, 3));
  uint8_t* px = nullptr;
  int32_t stride = 0;
  ASSERT_TRUE(surface.lockFrame(SRECT{1, 4, 2, 3}, &px, &stride));
  EXPECT_EQ(stride, 16);
  std::memcpy(px, "\x10\x20\x30\xFF", 4);
  surface.commitFrame();
  EXPECT_EQ(surface.fetchDeliveredBitmap(), nullptr) << "no planes set";
  const SRECT dst[2] = {{0, 4, 0, 3}, {0, 2, 0, 1}}, src[2] = {{0, 4, 0, 3}, {0, 2, 0, 2}};
  surface.setPlanes(dst, src, 2);
  SRECT d[4], s[4];
  ASSERT_EQ(surface.planes(d, s), 2);
  EXPECT_EQ(s[1].ymax, 2);
  auto shown = surface.fetchDeliveredBitmap();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->row32(2)[1], 0xFF302010u);
  // Pixels only for a rectangle inside the frame: one reaching past an edge
  // would have the decoder write beyond it.
  struct Row {
    SRECT rect;
    bool given;
  } rows[] = {
      {{0, 4, 0, 3}, true},   {{3, 4, 2, 3}, true},   {{4, 5, 0, 1}, false},  {{2, 5, 0, 1}, false},
      {{0, 4, 1, 4}, false},  {{-1, 2, 0, 1}, false}, {{0, 1, -1, 1}, false}, {{2, 2, 0, 1}, false},
      {{0, 1, 2, 1}, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(surface.lockFrame(r.rect, &px, &stride), r.given)
        << r.rect.xmin << "," << r.rect.xmax << " " << r.rect.ymin << "," << r.rect.ymax;
  surface.releaseFrames();
  EXPECT_EQ(surface.planes(nullptr, nullptr), 0);
  EXPECT_EQ(shown->row32(2)[1], 0xFF302010u) << "the fetched bitmap outlives its frame";
}

// A decoder thread delivers while this one fetches: every fetched bitmap is
// whole (every pixel of one picture).
TEST(VideoSurfaceTest, DeliveryAndFetchOnTwoThreads) {
  SoftwareVideoSurface surface;
  SoftwareVideoFrame* f = surface.createFrame(0, 8, 8);
  ASSERT_TRUE(surface.selectFrame(f));
  std::vector<Picture> pics;
  for (uint8_t luma : {40, 200}) {
    Picture p{8, 8, std::vector<uint8_t>(64, luma), std::vector<uint8_t>(16, 128), std::vector<uint8_t>(16, 128)};
    pics.push_back(p);
  }
  std::thread decoder([&] {
    for (int i = 0; i < 200; i++) f->deliver(pics[size_t(i % 2)].record(VideoMatrix::Bt601, true));
  });
  for (int i = 0; i < 200; i++) {
    std::lock_guard<std::recursive_mutex> hold(surface.lock());
    auto b = surface.fetchCurrentBitmap();
    ASSERT_TRUE(b);
    const uint32_t first = b->row32(0)[0];
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x < 8; x++) ASSERT_EQ(b->row32(y)[x], first);
  }
  decoder.join();
}

// Odd sides: the last column and row take the chroma sample of their own
// (chroma planes round up), none stays black.
TEST(VideoSurfaceTest, OddSizedPicturesConvertEveryPixel) {
  for (auto [w, h] : {std::pair{5, 3}, std::pair{17, 9}, std::pair{1, 1}}) {
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> y(size_t(w * h), 180), u(size_t(cw * ch), 128), v(size_t(cw * ch), 128);
    u.back() = 40;  // the last chroma sample: blue-less
    VideoPicture p;
    p.planes = YuvPlanes{y.data(), u.data(), v.data(), w, cw};
    p.width = w, p.height = h;
    SoftwareVideoSurface surface;
    ASSERT_TRUE(surface.deliverPicture(2, p));
    EXPECT_EQ(surface.currentFrameIndex(), 2);
    EXPECT_EQ(surface.width(), w);
    auto b = surface.fetchCurrentBitmap();
    ASSERT_TRUE(b);
    YuvConversion c;
    c.build(VideoMatrix::Bt601, true);
    EXPECT_EQ(b->row32(h - 1)[w - 1], c.convert(180, 40, 128)) << w << "x" << h;
    EXPECT_EQ(b->row32(0)[0], w == 1 ? c.convert(180, 40, 128) : c.convert(180, 128, 128)) << w << "x" << h;
  }
}

// The forward matrices of each standard (R, G, B to Y, Cb, Cr), inverted in
// python, give the matrix the surface hands the GPU programs.
TEST(VideoSurfaceTest, ColourMatricesInvertTheStandardForwardMatrices) {
  const char* kInverse = R"(
import struct, sys
out = b''
for kr, kb in [(0.299, 0.114), (0.2126, 0.0722), (0.212, 0.087)]:
    for full in (1, 0):
        kg = 1 - kr - kb
        # rows Y, Cr, Cb (on 0..1, chroma centred) from R, G, B
        f = [[kr, kg, kb],
             [0.5, -0.5 * kg / (1 - kr), -0.5 * kb / (1 - kr)],
             [-0.5 * kr / (1 - kb), -0.5 * kg / (1 - kb), 0.5]]
        if not full:
            f = [[c * 219 / 255 for c in f[0]], [c * 224 / 255 for c in f[1]], [c * 224 / 255 for c in f[2]]]
        a = [row[:] + [1.0 if i == j else 0.0 for j in range(3)] for i, row in enumerate(f)]
        for i in range(3):
            p = max(range(i, 3), key=lambda r: abs(a[r][i]))
            a[i], a[p] = a[p], a[i]
            a[i] = [x / a[i][i] for x in a[i]]
            for r in range(3):
                if r != i:
                    a[r] = [x - a[r][i] * y for x, y in zip(a[r], a[i])]
        for i in range(3):
            out += struct.pack('<3d', *a[i][3:])
sys.stdout.buffer.write(out)
)";
  const std::vector<uint8_t> got = bitmap::testing::runPython(kInverse, {});
  ASSERT_EQ(got.size(), size_t(6 * 9 * 8));
  const double* want = reinterpret_cast<const double*>(got.data());
  SoftwareVideoSurface surface;
  int n = 0;
  for (VideoMatrix m : {VideoMatrix::Bt601, VideoMatrix::Bt709, VideoMatrix::Smpte240m})
    for (bool full : {true, false}) {
      surface.setColorSpace(m, full);
      float mat[9];
      surface.colorMatrix(mat);
      for (int i = 0; i < 9; i++) EXPECT_NEAR(mat[i], want[n * 9 + i], 1e-5) << int(m) << full << " m" << i;
      EXPECT_EQ(surface.blackLevel(), full ? 0.0f : 16.0f);
      n++;
    }
  int32_t code = -5;
  std::vector<int32_t> codes;
  for (int32_t i = 0; VideoSurface::colorSpaceAt(i, code); i++) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 16, 1, 17, 2, 18, 3, 19}));
  code = -5;
  EXPECT_FALSE(VideoSurface::colorSpaceAt(8, code));
  EXPECT_EQ(code, -5) << "left alone";
}

// Which part of the picture shows where: zoom and pan choose the part, the
// insets crop it, a hidden one is never visible, a destination sticking out
// of the visible area trims the source in proportion, and the geometry is
// applied only when it changed (every time when forced).
TEST(VideoSurfaceTest, GeometryFollowsViewportZoomPanAndClip) {
  SoftwareVideoSurface s;
  std::vector<uint8_t> y(320 * 240, 100), c(160 * 120, 128);
  VideoPicture p;
  p.planes = YuvPlanes{y.data(), c.data(), c.data(), 320, 160};
  p.width = 320, p.height = 240;
  s.setViewport(SRECT{0, 320, 0, 240});
  s.setClip(SRECT{0, 1000, 0, 1000});
  ASSERT_TRUE(s.deliverPicture(0, p));
  EXPECT_EQ(s.geometryApplies(), 1) << "a new size computes the geometry";
  EXPECT_EQ(s.geometry().source, (SRECT{0, 320, 0, 240}));
  EXPECT_TRUE(s.geometry().visible);
  struct Case {
    double zx, zy, px, py;
    SRECT source;
  } cases[] = {
      {2, 2, 1, 0, {160, 320, 60, 180}},  {2, 2, -1, 0, {0, 160, 60, 180}}, {12, 12, 0, 0, {140, 180, 105, 135}},
      {8, 8, 0, 0, {140, 180, 105, 135}}, {0.5, 0.5, 0, 0, {0, 320, 0, 240}}, {2, 2, 3, 0, {160, 320, 60, 180}},
  };
  for (const Case& k : cases) {
    s.setZoomAndPan(k.zx, k.zy, k.px, k.py);
    EXPECT_TRUE(s.updateGeometry(false));
    EXPECT_EQ(s.geometry().source, k.source) << k.zx << " " << k.px;
  }
  s.setZoomAndPan(1, 1, 0, 0);
  s.setInsets(10, 20, 30, 40);
  s.updateGeometry(false);
  EXPECT_EQ(s.geometry().source, (SRECT{10, 290, 20, 200}));
  s.setInsets(0, 0, 0, 0);
  // Nothing changed: not applied again; forced: applied every time.
  s.updateGeometry(false);
  const int32_t applies = s.geometryApplies();
  EXPECT_TRUE(s.updateGeometry(false));
  EXPECT_EQ(s.geometryApplies(), applies);
  s.updateGeometry(true);
  s.updateGeometry(true);
  EXPECT_EQ(s.geometryApplies(), applies + 2);
  // Ten pixels out to the left of a 100-pixel clip: the source loses a tenth.
  s.setClip(SRECT{0, 100, 0, 100});
  s.setViewport(SRECT{-10, 90, 0, 100});
  s.updateGeometry(false);
  EXPECT_EQ(s.geometry().viewport, (SRECT{0, 90, 0, 100}));
  EXPECT_EQ(s.geometry().source, (SRECT{32, 320, 0, 240}));
  // Out on every side.
  s.setViewport(SRECT{-50, 150, -100, 200});
  s.updateGeometry(false);
  EXPECT_EQ(s.geometry().viewport, (SRECT{0, 100, 0, 100}));
  EXPECT_EQ(s.geometry().source, (SRECT{80, 240, 80, 160}));
  // Wholly outside, hidden, or without a clip: not visible.
  s.setViewport(SRECT{100, 150, 0, 50});
  EXPECT_FALSE(s.updateGeometry(false));
  s.setViewport(SRECT{0, 50, 0, 50});
  EXPECT_TRUE(s.updateGeometry(false));
  s.setZOrder(-1);
  EXPECT_FALSE(s.updateGeometry(false));
  EXPECT_FALSE(s.geometry().visible);
  s.setZOrder(0);
  s.setClip(emptyRect());
  EXPECT_FALSE(s.updateGeometry(false));
}

// A surface answering the layout flags it is given.
class FlagSurface final : public VideoSurface {
 public:
  explicit FlagSurface(int32_t flags) : flags_(flags) {}
  int32_t surfaceKind() const override { return kSoftwareKind; }
  bool deliverPicture(int32_t, const VideoPicture&) override { return false; }

 protected:
  int32_t layoutFlags() const override { return flags_; }

 private:
  int32_t flags_;
};

// In full screen with a source rectangle, the stage's picture is that
// rectangle fitted into the video area: a plane's viewport (screen pixels
// of the stage's 1:1 layout, whose matrix put the rectangle's corner at the
// origin already) is carried into the fitted part, whole or by its origin,
// unless the surface keeps its size or a display-list renderer placed the
// stage already. The numbers are python's (video_geometry_ref.py prints the rows
// from the written rules), not the runtime's.
TEST(VideoSurfaceTest, FullScreenGeometryMatchesTheWorkedNumbers) {
  struct Case {
    const char* name;
    int32_t flags;
    bool mapFull, fullScreen;
    SRECT source;
    bool renderer;
    SRECT area;
    int32_t offsetX, offsetY;
    SRECT view, viewport;
    SRECT wantViewport, wantSource;
    bool visible;
  } cases[] = {
      {"pillarbox", 0x2, true, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {220, 700, 45, 405}, {0, 320, 0, 240}, true},
      {"letterbox", 0x2, true, true, {100, 740, 50, 530}, false, {0, 640, 0, 960}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {40, 360, 270, 510}, {0, 320, 0, 240}, true},
      {"truncated toward zero", 0x2, true, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {-7, 313, 5, 245}, {150, 629, 7, 367}, {0, 320, 0, 240}, true},
      {"trimmed at the edge", 0x2, true, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {-200, 440, 0, 480}, {0, 820, 0, 720}, {46, 320, 0, 240}, true},
      {"origin only", 0x2, false, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {220, 860, 45, 525}, {0, 320, 0, 240}, true},
      {"size kept", 0x12, true, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {40, 360, 30, 270}, {0, 320, 0, 240}, true},
      {"size kept, origin only", 0x12, false, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {40, 680, 30, 510}, {0, 320, 0, 240}, true},
      {"renderer places it", 0x2, true, true, {0, 640, 0, 480}, true, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {40, 360, 30, 270}, {0, 320, 0, 240}, true},
      {"no source rectangle", 0x2, true, true, emptyRect(), false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {40, 360, 30, 270}, {0, 320, 0, 240}, true},
      {"area moved to the origin", 0x2, true, true, {0, 640, 0, 480}, false, {100, 1380, 50, 770}, 5, 7, {0, 640, 0, 480}, {40, 360, 30, 270}, {125, 605, 2, 362}, {0, 320, 0, 240}, true},
      {"offset kept", 0x3, true, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 5, 7, {0, 640, 0, 480}, {40, 360, 30, 270}, {225, 705, 52, 412}, {0, 320, 0, 240}, true},
      {"flipped", 0x6, true, true, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 0, 0, {0, 640, 0, 480}, {40, 360, 30, 270}, {220, 700, 315, 675}, {0, 320, 0, 240}, true},
      {"outside full screen", 0x2, true, false, {0, 640, 0, 480}, false, {0, 1280, 0, 720}, 5, 7, {0, 640, 0, 480}, {40, 360, 30, 270}, {40, 360, 30, 270}, {0, 320, 0, 240}, true},
      {"square source, wide area", 0x2, true, true, {10, 17, 0, 3}, false, {0, 1000, 0, 1000}, 0, 0, {0, 7, 0, 3}, {1, 6, 0, 3}, {142, 857, 285, 714}, {0, 320, 0, 240}, true},
      {"tall source", 0x2, true, true, {0, 3, 0, 7}, false, {0, 1000, 0, 1000}, 0, 0, {0, 3, 0, 7}, {0, 3, 1, 6}, {285, 714, 142, 857}, {0, 320, 0, 240}, true},
  };
  for (const Case& k : cases) {
    FlagSurface s(k.flags);
    ASSERT_TRUE(s.setCurrentFrame(0, 320, 240));
    VideoDisplayState d;
    d.fullScreen = k.fullScreen;
    d.fullScreenSource = k.source;
    d.stageRenderer = k.renderer;
    d.area = k.area;
    d.offsetX = k.offsetX, d.offsetY = k.offsetY;
    d.viewBounds = k.view;
    s.setDisplayState(d);
    s.setViewport(k.viewport);
    EXPECT_EQ(s.updateGeometry(false, k.mapFull), k.visible) << k.name;
    const VideoGeometry g = s.geometry();
    EXPECT_EQ(g.visible, k.visible) << k.name;
    if (!k.visible) continue;
    EXPECT_EQ(g.viewport, k.wantViewport) << k.name << ": " << g.viewport.xmin << "," << g.viewport.xmax << ","
                                          << g.viewport.ymin << "," << g.viewport.ymax;
    EXPECT_EQ(g.source, k.wantSource) << k.name;
  }
}

// The fitted part of an area: full width with bars above and below, or
// full height with bars at the sides, relative to the area's origin; none
// outside full screen, without a source rectangle or with one of no area.
TEST(VideoSurfaceTest, TheFullScreenSourceIsFittedAndCentred) {
  struct Case {
    SRECT clip, source, want;
  } cases[] = {
      {{0, 1280, 0, 720}, {0, 640, 0, 480}, {160, 1120, 0, 720}},
      {{0, 640, 0, 960}, {0, 640, 0, 480}, {0, 640, 240, 720}},
      {{0, 1000, 0, 1000}, {0, 7, 0, 3}, {0, 1000, 285, 714}},
      {{0, 1000, 0, 1000}, {0, 3, 0, 7}, {285, 714, 0, 1000}},
      {{30, 830, 20, 620}, {0, 1920, 0, 1080}, {0, 800, 75, 525}},
  };
  FlagSurface s(VideoSurface::kClipSource);
  VideoDisplayState d;
  d.fullScreen = true;
  for (const Case& k : cases) {
    d.fullScreenSource = k.source;
    s.setDisplayState(d);
    SRECT out = emptyRect();
    ASSERT_TRUE(s.letterboxFullScreenSource(k.clip, out));
    EXPECT_EQ(out, k.want) << out.xmin << "," << out.xmax << "," << out.ymin << "," << out.ymax;
  }
  const SRECT untouched{1, 2, 3, 4};
  for (const VideoDisplayState& state : {
           VideoDisplayState{false, {0, 640, 0, 480}},
           VideoDisplayState{true, emptyRect()},
           VideoDisplayState{true, {10, 10, 0, 480}},
           VideoDisplayState{true, {0, 640, 480, 470}},
       }) {
    s.setDisplayState(state);
    SRECT out = untouched;
    EXPECT_FALSE(s.letterboxFullScreenSource(SRECT{0, 1280, 0, 720}, out));
    EXPECT_EQ(out, untouched);
    // And the viewport is not mapped.
    s.setViewport(SRECT{40, 360, 30, 270});
    VideoDisplayState shown = state;
    shown.area = shown.viewBounds = SRECT{0, 1280, 0, 720};
    s.setDisplayState(shown);
    ASSERT_TRUE(s.setCurrentFrame(0, 320, 240));
    s.updateGeometry(true);
    EXPECT_EQ(s.geometry().viewport, (SRECT{40, 360, 30, 270}));
  }
}

}  // namespace
}  // namespace qz
