#pragma once
// A glyph's coverage image, as the text engine rasterises it and the GL
// renderer's glyph atlas uploads it, and the counted base every value of the
// text engine's glyph caches shares. Declared here, below the text engine,
// so that the renderer draws glyphs without reaching up into it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

/// A cached value. Owning caches delete their values when an entry goes;
/// shared caches hold one reference and refuse to evict a value someone
/// else still references.
class GlyphCacheValue {
 public:
  virtual ~GlyphCacheValue() = default;
  /// Bytes the value counts against the budget; fixed while it is cached.
  virtual uint32_t byteSize() const = 0;
  void addReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  /// Drops a reference; deletes the value at 0.
  void release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t references() const { return references_.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> references_{0};
};

namespace fonts {

/// A glyph's pixels: format 0 one coverage byte per pixel, format 1 one
/// 0xAARRGGBB word per pixel (LCD), rows top to bottom without padding,
/// with the placement summary that produced it. (Its own namespace: the
/// rasteriser's glyph runs have an image record of that name too.)
class GlyphImage final : public GlyphCacheValue {
 public:
  static constexpr int32_t kMaxSide = 1023;
  GlyphImage(uint16_t format, uint16_t width, uint16_t height)
      : format(format), width(width), height(height), pixels(size_t(width) * height * (format == 1 ? 4 : 1), 0) {}
  uint16_t format, width, height;
  uint32_t extra[12] = {};
  std::vector<uint8_t> pixels;  ///< width × height × (4 for format 1, else 1) bytes.

  uint32_t byteSize() const override { return uint32_t(width) * height * (format == 1 ? 4 : 1) + 12 * 4 + 32; }
  uint32_t* row32(int32_t y) { return reinterpret_cast<uint32_t*>(pixels.data()) + size_t(y) * width; }
  uint8_t* row8(int32_t y) { return pixels.data() + size_t(y) * width; }
};

}  // namespace fonts
}  // namespace qz
