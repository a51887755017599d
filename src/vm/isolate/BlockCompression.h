#pragma once
// Compression of 32-bit bitmaps into DXT1 (BC1) or DXT5 (BC3) blocks for
// compressed textures, split over the render workers when a pool is given.

#include <cstdint>

namespace qz {

/// The workers a compression may borrow (the render worker pool serves it).
class BlockWorkerPool {
 public:
  /// Idle workers now, at most `limit`.
  virtual int32_t idleWorkers(int32_t limit) = 0;
  /// Claims up to `count` idle workers; answers how many, numbered from 0.
  virtual int32_t claim(int32_t count) = 0;
  /// Runs `job(context)` on claimed worker `index`.
  virtual void post(int32_t index, void (*job)(void*), void* context) = 0;
  /// Waits until claimed worker `index` is done and gives it back.
  virtual void wait(int32_t index) = 0;

 protected:
  ~BlockWorkerPool() = default;
};

/// Formats 1 and 2: BC1 (8-byte blocks); 5: BC3 (16-byte blocks).
/// `pixels`: rows of 32-bit pixels in memory order blue, green, red, alpha,
/// `stride` bytes apart (negative for bottom-up rows; at least 4 * width in
/// size). On success `*out` is a new zero-filled buffer of exactly the
/// blocks (free it with freeCompressedBlocks) and `*outLength` its size.
/// False, with nothing allocated, for bad arguments.
bool compressBlocks(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t format,
                    uint8_t** out, uint32_t* outLength, BlockWorkerPool* pool);
void freeCompressedBlocks(uint8_t* blocks);

/// One 4x4 block from its top-left pixel: 8 bytes of BC1 colour.
void encodeColorBlock(const uint8_t* topLeft, int32_t stride, uint8_t* dest);
/// 8 bytes of BC3 alpha, then the colour block: 16 bytes.
void encodeAlphaColorBlock(const uint8_t* topLeft, int32_t stride, uint8_t* dest);

}  // namespace qz
