// Block texture compression: argument checks, the block layouts of the
// edge cases, identical output over worker threads, and the pictures read
// back by Pillow's DXT1/DXT5 decoder (a DDS file around our blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "render/bitmap/PythonRef.h"
#include "vm/isolate/BlockCompression.h"

namespace qz {
namespace {

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, stored little-endian: B, G, R, A

// Runs the compressor on a tightly packed picture and returns the blocks as a vector, releasing
// the compressor's own buffer on the way. The tests build on this: they inspect single blocks byte
// by byte, compare whole outputs with and without worker threads or padding, and have Pillow
// decode the result. Format 1 yields 8 bytes for each block of 4 by 4 pixels, format 5 yields 16,
// with alpha in the first half.
std::vector<uint8_t> compress(const Pixels& px, int32_t w, int32_t h, int32_t format,
                              BlockWorkerPool* pool = nullptr) {
  uint8_t* out = nullptr;
  uint32_t length = 0;
  EXPECT_TRUE(compressBlocks(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, format, &out, &length, pool));
  std::vector<uint8_t> blocks(out, out + length);
  freeCompressedBlocks(out);
  return blocks;
}

// Reads n bytes, at most 4, as a little-endian number by starting at the highest byte: 0x34 0x12
// gives 0x1234.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

/// Runs posted parts on threads of its own.
class ThreadPool final : public BlockWorkerPool {
 public:
  explicit ThreadPool(int32_t n) : idle_(n) {}
  int32_t idleWorkers(int32_t limit) override { return std::min(idle_, limit); }
  // Sizes the thread list to what is granted, so later indices must stay below the returned count.
  int32_t claim(int32_t count) override {
    threads_.resize(std::min(count, idle_));
    return static_cast<int32_t>(threads_.size());
  }
  // Each posted index needs its wait() before the slot is reused or the pool goes away, since
  // destroying or overwriting a joinable std::thread ends the process.
  void post(int32_t index, void (*job)(void*), void* context) override {
    threads_[index] = std::thread([job, context] { job(context); });
    ++posted;
  }
  void wait(int32_t index) override { threads_[index].join(); }
  // Counted by the thread that posts, not by the started thread, so a plain int is enough.
  int posted = 0;

 private:
  int32_t idle_;
  std::vector<std::thread> threads_;
};

TEST(BlockCompressionTest, BadArgumentsAllocateNothing) {
  Pixels px(16, 0xFF336699u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data());
  uint8_t* out = nullptr;
  uint32_t length = 0;
  // The rows vary a valid 4 by 4 picture with stride 16: formats 3 and 4, no out pointer, a stride
  // of 12 where a row takes 16 bytes, no pixels, zero width and negative height.
  struct Row {
    const uint8_t* pixels;
    int32_t w, h, stride, format;
    bool outGiven;
  } rows[] = {
      {p, 4, 4, 16, 3, true}, {p, 4, 4, 16, 4, true}, {p, 4, 4, 16, 1, false}, {p, 4, 4, 12, 1, true},
      {nullptr, 4, 4, 16, 1, true}, {p, 0, 4, 16, 1, true}, {p, 4, -1, 16, 5, true},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(compressBlocks(r.pixels, r.w, r.h, r.stride, r.format, r.outGiven ? &out : nullptr, &length, nullptr));
    EXPECT_EQ(out, nullptr);
  }
}

TEST(BlockCompressionTest, OnePixelFillsItsBlockAndAUniformBlockHasNoIndices) {
  const Pixels one{0x80FF8040u};  // A 0x80, R 0xFF, G 0x80, B 0x40
  // Blue 8, green 32 and red 31 in 5, 6 and 5 bits: 0x0008 + 0x0400 + 0xF800 = 0xFC08.
  const uint32_t packed = (0x40 >> 3) | ((0x80 >> 2) << 5) | ((0xFF >> 3) << 11);
  std::vector<uint8_t> bc1 = compress(one, 1, 1, 1);
  ASSERT_EQ(bc1.size(), 8u);
  EXPECT_EQ(le(bc1, 0, 2), packed);
  // With one colour, the second endpoint stays 0 and all index bits are 0, so each pixel selects
  // colour 0.
  EXPECT_EQ(le(bc1, 2, 2), 0u);
  EXPECT_EQ(le(bc1, 4, 4), 0u);
  std::vector<uint8_t> bc3 = compress(one, 1, 1, 5);
  ASSERT_EQ(bc3.size(), 16u);
  EXPECT_EQ(bc3[0], 0x80);
  EXPECT_EQ(bc3[1], 0x80);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(bc3[i], 0) << i;
  // The second half of a BC3 block is a colour block, here identical to the BC1 result.
  EXPECT_EQ(std::vector<uint8_t>(bc3.begin() + 8, bc3.end()), bc1);
}

TEST(BlockCompressionTest, TwoColoursUseOnlyTheEndpointIndices) {
  Pixels px(16);
  // The remainder is 0 only when i is a multiple of 3, so six pixels get one colour and ten the
  // other.
  for (int i = 0; i < 16; ++i) px[i] = (i * 7) % 3 ? 0xFF2040E0u : 0xFFE0C020u;
  std::vector<uint8_t> b = compress(px, 4, 4, 2);
  EXPECT_GT(le(b, 0, 2), le(b, 2, 2));  // colour 0 above colour 1: four-colour mode
  const uint32_t indices = le(b, 4, 4);
  // Each pixel has a 2-bit index; 0 and 1 are the endpoints, 2 and 3 are blends that neither
  // source colour needs.
  for (int i = 0; i < 16; ++i) EXPECT_LE((indices >> (2 * i)) & 3u, 1u) << i;
}

// Builds a repeatable picture: red rises with x, green with y, alpha along the diagonal, each of
// red and green with noise from 0 to 7. Blue alternates in squares of 8 pixels, whose edges fall
// on block borders.
Pixels picture(int32_t w, int32_t h) {
  Pixels px(static_cast<size_t>(w) * h);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t noise = (seed >> 16) & 7;
      // The clamp matters at the bright edge: for w = 64, x = 63 gives 251, and noise of 7 would
      // make 258, spilling into the next channel.
      const uint32_t r = std::min<uint32_t>(255, x * 255 / w + noise);
      const uint32_t g = std::min<uint32_t>(255, y * 255 / h + noise);
      const uint32_t b = (x / 8 + y / 8) % 2 ? 200 : 40;
      const uint32_t a = std::min<uint32_t>(255, (x + y) * 255 / (w + h));
      px[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return px;
}

TEST(BlockCompressionTest, WorkerThreadsGiveTheSameBlocks) {
  const int32_t w = 64, h = 40;
  Pixels px = picture(w, h);
  for (int32_t format : {1, 5}) {
    ThreadPool pool(4);
    EXPECT_EQ(compress(px, w, h, format, &pool), compress(px, w, h, format)) << format;
    // Without this check the comparison could pass with no work ever handed to a thread.
    EXPECT_GT(pool.posted, 0);
  }
}

TEST(BlockCompressionTest, AnUnalignedPictureIsPaddedByRepeatingItsEdges) {
  const int32_t w = 5, h = 6;
  Pixels px = picture(w, h);
  Pixels padded(8 * 8);
  for (int32_t y = 0; y < 8; ++y) {
    // Columns 5 to 7 repeat column 4, and rows 6 and 7 repeat row 5.
    for (int32_t x = 0; x < 8; ++x) padded[y * 8 + x] = px[std::min(y, h - 1) * w + std::min(x, w - 1)];
  }
  EXPECT_EQ(compress(px, w, h, 5), compress(padded, 8, 8, 5));
}

// Pillow reads a DDS file around our blocks; the picture must come back
// close to the source (BC1 colour, BC3 colour and alpha).
TEST(BlockCompressionTest, PillowDecodesTheBlocksCloseToTheSource) {
  const int32_t w = 64, h = 40;
  Pixels px = picture(w, h);
  const char* script = R"(
import io, struct, sys
from PIL import Image
data = sys.stdin.buffer.read()
w, h, fourcc = struct.unpack('<II4s', data[:12])
blocks = data[12:]
hdr = struct.pack('<4sIIIIIII44sII4sIIIIIIIIII', b'DDS ', 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000, h, w,
                  len(blocks), 0, 1, b'\0' * 44, 32, 0x4, fourcc, 0, 0, 0, 0, 0, 0x1000, 0, 0, 0, 0)
img = Image.open(io.BytesIO(hdr + blocks)).convert('RGBA')
sys.stdout.buffer.write(img.tobytes())
)";
  for (int32_t format : {1, 5}) {
    std::vector<uint8_t> blocks = compress(px, w, h, format);
    // The script expects 12 bytes ahead of the blocks: width, height and the four-character format
    // code, both numbers little-endian.
    std::vector<uint8_t> input(12);
    std::memcpy(input.data(), &w, 4);
    std::memcpy(input.data() + 4, &h, 4);
    std::memcpy(input.data() + 8, format == 5 ? "DXT5" : "DXT1", 4);
    input.insert(input.end(), blocks.begin(), blocks.end());
    std::vector<uint8_t> rgba = bitmap::testing::runPython(script, input);
    // Stops here on short output, as the loop below indexes four bytes per source pixel.
    ASSERT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4) << format;
    int64_t total = 0;
    int32_t worst = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      const uint32_t s = px[i];
      // Pillow returns R, G, B, A, so the packed source is split in that order. Alpha comes last
      // and can be left out of the BC1 comparison.
      const int32_t want[4] = {int32_t(s >> 16 & 255), int32_t(s >> 8 & 255), int32_t(s & 255), int32_t(s >> 24)};
      for (int c = 0; c < (format == 5 ? 4 : 3); ++c) {
        const int32_t e = std::abs(int32_t{rgba[i * 4 + c]} - want[c]);
        total += e;
        worst = std::max(worst, e);
      }
    }
    const double mean = double(total) / (px.size() * (format == 5 ? 4 : 3));
    EXPECT_LT(mean, 5.0) << format;
    // The mean alone would hide a single bad block: an error of 100 throughout one of the 160
    // blocks adds only 0.625 to it.
    EXPECT_LT(worst, 32) << format;
  }
}

}  // namespace
}  // namespace qz
