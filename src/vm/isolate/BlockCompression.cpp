/*
 * Encodes a bitmap as 4x4 blocks with integer arithmetic. compressBlocks checks the arguments,
 * copies the pixels into a padded buffer if they cannot be read in place, and cuts the block rows
 * into strips. encodePart walks one strip and calls the chosen block encoder. Strips read shared
 * pixels but write separate ranges of the output, so they need no lock; every posted strip must be
 * waited for before the buffers are released.
 */
#include "vm/isolate/BlockCompression.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qz {

namespace {

// Pixels 0 to 15 run row by row: pixel 6 lies in row 1, column 2, at stride + 8 bytes. The signed
// offset lets a negative stride work.
const uint8_t* pixelAt(const uint8_t* topLeft, int32_t stride, int32_t i) {
  return topLeft + static_cast<intptr_t>(i / 4) * stride + (i % 4) * 4;
}

// Blue takes the low 5 bits, green 6, red the top 5. Blue 255, green 128, red 64 give 31 + 1024 +
// 16384 = 17439.
uint16_t pack565(const int32_t c[3]) {
  return static_cast<uint16_t>((c[0] >> 3) | ((c[1] >> 2) << 5) | ((c[2] >> 3) << 11));
}

// Writes the low byte first whatever the byte order of the host.
void putLE(uint8_t* dest, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) dest[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One strip of block rows. Workers receive a pointer to it, so it must live until they have been
// waited for.
struct Part {
  int32_t blockRows;
  int32_t blocksPerRow;
  int32_t blockSize;  // bytes
  uint8_t* dest;
  const uint8_t* source;
  int32_t stride;
  void (*encoder)(const uint8_t*, int32_t, uint8_t*);
};

void encodePart(void* p) {
  const Part& part = *static_cast<const Part*>(p);
  const uint8_t* row = part.source;
  uint8_t* dest = part.dest;
  for (int32_t r = 0; r < part.blockRows; ++r) {
    const uint8_t* block = row;
    for (int32_t b = 0; b < part.blocksPerRow; ++b) {
      part.encoder(block, part.stride, dest);
      // Four pixels of 4 bytes each; the row pointer likewise moves down four pixel rows at a
      // time.
      block += 16;
      dest += part.blockSize;
    }
    row += static_cast<intptr_t>(4) * part.stride;
  }
}

}  // namespace

// Picks two end colours along the channel with the widest range, then gives each pixel the nearest
// of four steps between them.
void encodeColorBlock(const uint8_t* topLeft, int32_t stride, uint8_t* dest) {
  // Channels in memory order: blue, green, red.
  int32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t* p = pixelAt(topLeft, stride, i);
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min<int32_t>(lo[c], p[c]);
      hi[c] = std::max<int32_t>(hi[c], p[c]);
    }
  }
  const int32_t range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  // Red must be strictly widest to win, and green must beat blue; with all ranges equal the axis
  // is blue.
  const int axis = (range[2] > range[1] && range[2] > range[0]) ? 2 : (range[1] > range[0] ? 1 : 0);
  const int32_t blockRange = range[axis];
  int32_t low[3], high[3];
  if (blockRange > 2) {
    // The minimum is never above mid and the maximum always is, so both groups have at least one
    // pixel and the divisions below cannot be by zero. For 10 and 13, mid is 11.
    const int32_t mid = (lo[axis] + hi[axis]) / 2;
    int32_t lowMin[3] = {255, 255, 255}, highMax[3] = {0, 0, 0};
    int32_t lowSum[3] = {0, 0, 0}, highSum[3] = {0, 0, 0};
    int32_t lowCount = 0, highCount = 0;
    for (int32_t i = 0; i < 16; ++i) {
      const uint8_t* p = pixelAt(topLeft, stride, i);
      const bool up = p[axis] > mid;
      for (int c = 0; c < 3; ++c) {
        if (up) {
          highMax[c] = std::max<int32_t>(highMax[c], p[c]);
          highSum[c] += p[c];
        } else {
          lowMin[c] = std::min<int32_t>(lowMin[c], p[c]);
          lowSum[c] += p[c];
        }
      }
      (up ? highCount : lowCount) += 1;
    }
    for (int c = 0; c < 3; ++c) {
      // Narrow blocks use the extremes of each group, wide ones the group averages, which a few
      // outlying pixels shift less.
      if (blockRange < 65) {
        low[c] = lowMin[c];
        high[c] = highMax[c];
      } else {
        low[c] = lowSum[c] / lowCount;
        high[c] = highSum[c] / highCount;
      }
    }
  } else {
    std::copy(lo, lo + 3, low);
    std::copy(hi, hi + 3, high);
  }
  const uint16_t packedLow = pack565(low), packedHigh = pack565(high);
  // Both ends round to one 565 value, so index 0 for every pixel selects it.
  if (packedLow == packedHigh) {
    putLE(dest, packedLow, 2);
    putLE(dest + 2, 0, 2);
    putLE(dest + 4, 0, 4);
    return;
  }
  const int32_t d[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
  const int32_t v = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  uint32_t indices = 0;
  if (v != 0) {
    static const uint32_t kOrder[4] = {0, 2, 3, 1};
    // Scales a projection to 0..3 with 27 fraction bits; adding 1 << 26 rounds to nearest. The
    // minus sign cancels that of dot, which is taken as low minus pixel. With d = (100, 0, 0), v
    // is 10000 and factor -40265; a pixel 40 above low has dot -4000, giving t = 1 and index 2.
    const int32_t factor = -(3 * (1 << 27)) / v;
    for (int32_t i = 0; i < 16; ++i) {
      const uint8_t* p = pixelAt(topLeft, stride, i);
      const int32_t dot = d[0] * (low[0] - p[0]) + d[1] * (low[1] - p[1]) + d[2] * (low[2] - p[2]);
      // 32-bit signed arithmetic that wraps, without undefined overflow.
      const auto wrapped = static_cast<int32_t>(
          static_cast<uint32_t>(static_cast<int64_t>(dot) * factor) + (uint32_t{1} << 26));
      const int32_t t = std::clamp(wrapped >> 27, 0, 3);
      indices |= kOrder[t] << (2 * i);
    }
  }
  uint16_t color0 = packedHigh, color1 = packedLow;
  // BC1 uses four opaque colours when color0 is the larger value. kOrder assumes low is color0;
  // when high takes that place, the XOR swaps index 0 with 1 and 2 with 3.
  if (packedHigh < packedLow) {
    color0 = packedLow;
    color1 = packedHigh;
  } else {
    indices ^= 0x55555555u;
  }
  putLE(dest, color0, 2);
  putLE(dest + 2, color1, 2);
  putLE(dest + 4, indices, 4);
}

// The larger alpha goes first, which selects the eight-value mode of BC3. Indices of 3 bits follow
// the two end bytes, from bit 16 to 63. For alphas from 0 to 255, factor is 28784, so alpha 128
// gives q = 4 and index 4.
void encodeAlphaColorBlock(const uint8_t* topLeft, int32_t stride, uint8_t* dest) {
  int32_t lo = 255, hi = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t a = pixelAt(topLeft, stride, i)[3];
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  uint64_t block = 0;
  if (lo == hi) {
    // Zero indices make all pixels use the first end value.
    block = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(lo) << 8);
  } else {
    static const uint64_t kOrder[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    block = static_cast<uint64_t>(hi) | (static_cast<uint64_t>(lo) << 8);
    const int32_t factor = (7 * (1 << 20)) / (hi - lo);
    for (int32_t i = 0; i < 16; ++i) {
      const int32_t a = pixelAt(topLeft, stride, i)[3];
      const int32_t q = ((a - lo) * factor + (1 << 19)) >> 20;
      block |= kOrder[std::clamp(q, 0, 7)] << (16 + 3 * i);
    }
  }
  putLE(dest, block, 8);
  encodeColorBlock(topLeft, stride, dest + 8);
}

bool compressBlocks(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t format,
                    uint8_t** out, uint32_t* outLength, BlockWorkerPool* pool) {
  if (!pixels || width <= 0 || height <= 0 || !out || !outLength) return false;
  if (format != 1 && format != 2 && format != 5) return false;
  // Widened before negation, as the lowest int32_t has no positive counterpart. The test below
  // also limits width to 2^29, so width + 3 cannot overflow.
  const int64_t absStride = stride < 0 ? -int64_t{stride} : int64_t{stride};
  if (absStride < int64_t{4} * width) return false;
  const int32_t blocksPerRow = (width + 3) / 4, blockRows = (height + 3) / 4;
  const int32_t blockSize = format == 5 ? 16 : 8;
  const uint64_t length = uint64_t{static_cast<uint32_t>(blocksPerRow)} * static_cast<uint32_t>(blockRows) * blockSize;
  if (length > 0xFFFFFFFFu) return false;
  auto* blocks = static_cast<uint8_t*>(std::calloc(length, 1));
  if (!blocks) return false;

  const uint8_t* source = pixels;
  int32_t sourceStride = stride;
  uint8_t* scratch = nullptr;
  const bool aligned = width % 4 == 0 && height % 4 == 0 && stride % 16 == 0 &&
                       reinterpret_cast<uintptr_t>(pixels) % 16 == 0;
  if (!aligned) {
    // Pad to whole blocks: rows repeat their last pixel, the last row repeats.
    const int32_t paddedWidth = blocksPerRow * 4, paddedHeight = blockRows * 4;
    const size_t rowBytes = static_cast<size_t>(paddedWidth) * 4;
    // The size is rounded up to a multiple of 16, as aligned_alloc requires.
    scratch = static_cast<uint8_t*>(std::aligned_alloc(16, (rowBytes * paddedHeight + 15) / 16 * 16));
    if (!scratch) {
      std::free(blocks);
      return false;
    }
    for (int32_t y = 0; y < paddedHeight; ++y) {
      uint8_t* row = scratch + rowBytes * y;
      // Row height - 1 is already padded at this point because rows are filled in ascending order.
      if (y >= height) {
        std::memcpy(row, scratch + rowBytes * (height - 1), rowBytes);
        continue;
      }
      // A negative stride is resolved here; the copy itself has a positive one.
      const uint8_t* src = pixels + static_cast<intptr_t>(y) * stride;
      std::memcpy(row, src, static_cast<size_t>(width) * 4);
      for (int32_t x = width; x < paddedWidth; ++x) std::memcpy(row + x * 4, src + (width - 1) * 4, 4);
    }
    source = scratch;
    sourceStride = static_cast<int32_t>(rowBytes);
  }

  void (*encoder)(const uint8_t*, int32_t, uint8_t*) = format == 5 ? &encodeAlphaColorBlock : &encodeColorBlock;
  int32_t parts = 1;
  if (pool) {
    // Two strips per idle worker, at most 15 to fit the array below. With 64 by 64 blocks and 4
    // idle workers, 8 strips of 8 block rows result.
    parts = std::min({blockRows, blocksPerRow, 2 * pool->idleWorkers(15), 15});
    parts = std::max(parts, 1);
  }
  const int32_t rowsPerPart = blockRows / parts;
  Part all[15];
  for (int32_t i = 0; i < parts; ++i) {
    const int32_t firstRow = i * rowsPerPart;
    // The last strip takes the remainder: 10 block rows in 4 parts are split 2, 2, 2, 4.
    all[i] = Part{i == parts - 1 ? blockRows - firstRow : rowsPerPart,
                  blocksPerRow,
                  blockSize,
                  blocks + static_cast<size_t>(firstRow) * blocksPerRow * blockSize,
                  source + static_cast<intptr_t>(firstRow) * 4 * sourceStride,
                  sourceStride,
                  encoder};
  }
  if (parts == 1) {
    encodePart(&all[0]);
  } else {
    int32_t next = 0;
    while (next < parts) {
      const int32_t claimed = pool->claim(parts - next);
      for (int32_t w = 0; w < claimed; ++w) pool->post(w, &encodePart, &all[next++]);
      // The calling thread encodes a strip in each round too, so the loop advances even when no
      // worker can be claimed.
      if (next < parts) encodePart(&all[next++]);
      for (int32_t w = 0; w < claimed; ++w) pool->wait(w);
    }
  }
  // Safe to release now that all workers were waited for; scratch is null when the pixels were
  // read in place.
  std::free(scratch);
  *out = blocks;
  *outLength = static_cast<uint32_t>(length);
  return true;
}

void freeCompressedBlocks(uint8_t* blocks) { std::free(blocks); }

}  // namespace qz
