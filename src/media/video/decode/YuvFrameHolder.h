#pragma once
// A decoded 4:2:0 picture (with an optional full-size alpha plane) on its way
// from a software decoder to the screen. The stream's video output owns the
// holders and recycles them; a codec adapter fills one per frame, either by
// pointing at the decoder's own planes (valid until the decoder's next
// picture) or by copying them into a buffer of its own, and the bitmap
// drawing of a Video node converts it when the node is drawn.
//
// Invariant: the plane pointers are all null or all point at one picture of
// `width` x `height`; with an owned copy they point into `buffer_`.

#include <cstdint>
#include <memory>

namespace qz::media {

class SoftwareDecoderHandle;
class YuvToRgbConverter;

class YuvFrameHolder {
 public:
  static constexpr int32_t kLayoutNone = 0;
  static constexpr int32_t kLayoutYuv420 = 1;
  static constexpr int32_t kLayoutYuvAlpha = 2;

  /// The picture as the drawing reads it; alpha null without an alpha plane.
  struct Planes {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    const uint8_t* alpha = nullptr;
    int32_t yStride = 0;
    int32_t cbStride = 0;
    int32_t crStride = 0;
    int32_t alphaStride = 0;
  };

  YuvFrameHolder();
  ~YuvFrameHolder();
  YuvFrameHolder(const YuvFrameHolder&) = delete;
  YuvFrameHolder& operator=(const YuvFrameHolder&) = delete;

  /// Points at `handle`'s current picture without copying; a size of 0 means
  /// the handle's. An owned copy is freed first.
  void wrap(const SoftwareDecoderHandle& handle, int32_t width, int32_t height);
  /// Copies `handle`'s current picture into storage of its own (reused while
  /// the strides and the height stay); a size of 0 means the handle's. False,
  /// with no picture, when the handle has none or storage cannot be had.
  bool copyFrom(const SoftwareDecoderHandle& handle, int32_t width, int32_t height);
  /// One buffer for the planes at these strides for the current height, the
  /// Y plane at an `alignment`-aligned address. False (everything freed) when
  /// the memory cannot be had.
  bool allocate(int32_t yStride, int32_t chromaStride, int32_t alphaStride, int32_t alignment);
  /// Frees an owned copy; the holder then shows nothing.
  void freeStorage();

  /// -1 stands for 0 (BT.601); a change drops the converter.
  void setColourSpace(int32_t space, bool fullRange);
  /// The colour table of the current space and range, made on first use.
  YuvToRgbConverter* converter();
  /// The planes for one drawing; counts the use.
  const Planes& planesForDrawing();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t layout() const { return layout_; }
  bool ownsCopy() const { return ownsCopy_; }
  int32_t useCount() const { return useCount_; }
  int32_t colourSpace() const { return colourSpace_; }
  bool fullRange() const { return fullRange_; }
  int32_t aspectNumerator() const { return aspectNumerator_; }
  int32_t aspectDenominator() const { return aspectDenominator_; }
  const Planes& planes() const { return planes_; }

 private:
  /// Width and height from the arguments, 0 taking the handle's; the height
  /// never exceeds the handle's picture, so no copy reads past its planes.
  void takeSize(const SoftwareDecoderHandle& handle, int32_t width, int32_t height);

  int32_t useCount_ = 0;  ///< Drawings since the holder was made; player thread only.
  int32_t width_ = 0, height_ = 0;
  int32_t alignment_ = 0;
  Planes planes_;
  YuvToRgbConverter* converter_ = nullptr;  ///< Owned.
  int32_t layout_ = kLayoutNone;
  bool ownsCopy_ = false;
  int32_t colourSpace_ = 0;
  bool fullRange_ = false;
  std::unique_ptr<uint8_t[]> buffer_;  ///< The owned copy's storage.
  int32_t bufferHeight_ = 0;           ///< The height `buffer_` was laid out for.
  int32_t aspectNumerator_ = 1, aspectDenominator_ = 1;
};

}  // namespace qz::media
