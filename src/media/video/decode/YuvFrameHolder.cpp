/*
 * Holds one decoded picture either as borrowed plane pointers or as a private copy, with ownsCopy_
 * telling the two apart. wrap and copyFrom both settle the size first, and copyFrom then reuses
 * its buffer or has allocate lay out a new one. Freeing the storage clears pointers and layout
 * together, so the drawing side finds no stale plane. The colour converter lives apart from the
 * picture and changes only with the colour space or range.
 */
#include "media/video/decode/YuvFrameHolder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/video/codecs/SoftwareDecoderHandle.h"

namespace qz::media {

namespace {

// Chroma is rounded up so that an odd last row or column keeps its sample: 5 gives 3, 4 gives 2.
int32_t halfUp(int32_t v) { return (v + 1) / 2; }

void copyRows(uint8_t* to, int32_t toStride, const uint8_t* from, int32_t fromStride, int32_t bytes, int32_t rows) {
  for (int32_t r = 0; r < rows; r++)
    std::memcpy(to + int64_t(r) * toStride, from + int64_t(r) * fromStride, size_t(bytes));
}

}  // namespace

YuvFrameHolder::YuvFrameHolder() = default;

YuvFrameHolder::~YuvFrameHolder() {
  freeStorage();
  YuvToRgbConverter::destroy(converter_);
}

void YuvFrameHolder::takeSize(const SoftwareDecoderHandle& handle, int32_t width, int32_t height) {
  // A request can shrink the picture but never enlarge it: for a 1920x1088 handle, a height of
  // 1080 stays 1080, while 2000 becomes 1088.
  width_ = width > 0 ? std::min(width, handle.width()) : handle.width();
  height_ = height > 0 ? std::min(height, handle.height()) : handle.height();
  aspectNumerator_ = aspectDenominator_ = 1;
}

void YuvFrameHolder::wrap(const SoftwareDecoderHandle& handle, int32_t width, int32_t height) {
  // Only an owned copy needs freeing; borrowed pointers are simply overwritten below.
  if (ownsCopy_) freeStorage();
  takeSize(handle, width, height);
  const YuvPlanes& p = handle.planes();
  planes_.y = p.y;
  planes_.cb = p.u;
  planes_.cr = p.v;
  planes_.alpha = handle.alphaStride() ? handle.alphaPlane() : nullptr;
  planes_.yStride = p.yStride;
  planes_.cbStride = planes_.crStride = p.chromaStride;
  planes_.alphaStride = planes_.alpha ? handle.alphaStride() : 0;
  layout_ = !p.y ? kLayoutNone : planes_.alpha ? kLayoutYuvAlpha : kLayoutYuv420;
  ownsCopy_ = false;
}

bool YuvFrameHolder::copyFrom(const SoftwareDecoderHandle& handle, int32_t width, int32_t height) {
  takeSize(handle, width, height);
  const YuvPlanes& p = handle.planes();
  const uint8_t* alpha = handle.alphaStride() ? handle.alphaPlane() : nullptr;
  const int32_t alphaStride = alpha ? handle.alphaStride() : 0;
  if (!p.y || !p.u || !p.v || width_ <= 0 || height_ <= 0) {
    freeStorage();
    return false;
  }
  // Width is not compared, because rows are spaced by stride and a new width fits the same layout.
  // A borrowed picture always leads to a fresh buffer, so the decoder's planes are never written
  // to.
  if (!ownsCopy_ || planes_.yStride != p.yStride || planes_.cbStride != p.chromaStride ||
      planes_.alphaStride != alphaStride || bufferHeight_ != height_) {
    if (!allocate(p.yStride, p.chromaStride, alphaStride, 4)) return false;
  }
  // The plane pointers are const for the borrowed case; at this point they lead into buffer_,
  // which makes writing through them valid.
  auto* y = const_cast<uint8_t*>(planes_.y);
  auto* cb = const_cast<uint8_t*>(planes_.cb);
  auto* cr = const_cast<uint8_t*>(planes_.cr);
  copyRows(y, planes_.yStride, p.y, p.yStride, width_, height_);
  copyRows(cb, planes_.cbStride, p.u, p.chromaStride, halfUp(width_), halfUp(height_));
  copyRows(cr, planes_.crStride, p.v, p.chromaStride, halfUp(width_), halfUp(height_));
  if (alpha) copyRows(const_cast<uint8_t*>(planes_.alpha), alphaStride, alpha, alphaStride, width_, height_);
  layout_ = alpha ? kLayoutYuvAlpha : kLayoutYuv420;
  return true;
}

bool YuvFrameHolder::allocate(int32_t yStride, int32_t chromaStride, int32_t alphaStride, int32_t alignment) {
  // Clears the old planes before any check, so every failure leaves the holder empty. width_ and
  // height_ survive, and the layout below depends on height_.
  freeStorage();
  if (yStride <= 0 || chromaStride <= 0 || alphaStride < 0 || alignment <= 0 || height_ <= 0) return false;
  const int64_t chromaRows = halfUp(height_);
  // Up to alignment - 1 spare bytes allow the start to move. Height 5, strides 8 and 4, no alpha
  // and alignment 4 give 4 + 40 + 24 - 1 = 67. The sum is 64-bit so that the limit check below
  // sees the true size.
  const int64_t size = int64_t(alignment) + int64_t(height_) * (int64_t(yStride) + alphaStride) +
                       2 * int64_t(chromaStride) * chromaRows - 1;
  if (size > int64_t(0x7FFFFFFF)) return false;
  buffer_.reset(new (std::nothrow) uint8_t[size_t(size)]);
  if (!buffer_) return false;
  const auto base = reinterpret_cast<uintptr_t>(buffer_.get());
  const uintptr_t a = uintptr_t(alignment);
  // Rounds the address up to the next multiple: a base ending in 2 with alignment 4 moves on by 2
  // bytes. Only Y is aligned; the other planes follow without gaps.
  uint8_t* y = buffer_.get() + ((base + a - 1) / a * a - base);
  uint8_t* cb = y + int64_t(height_) * yStride;
  uint8_t* cr = cb + chromaRows * chromaStride;
  planes_.y = y;
  planes_.cb = cb;
  planes_.cr = cr;
  planes_.alpha = alphaStride ? cr + chromaRows * chromaStride : nullptr;
  planes_.yStride = yStride;
  planes_.cbStride = planes_.crStride = chromaStride;
  planes_.alphaStride = alphaStride;
  alignment_ = alignment;
  bufferHeight_ = height_;
  ownsCopy_ = true;
  layout_ = alphaStride ? kLayoutYuvAlpha : kLayoutYuv420;
  return true;
}

void YuvFrameHolder::freeStorage() {
  buffer_.reset();
  bufferHeight_ = 0;
  ownsCopy_ = false;
  planes_ = Planes{};
  layout_ = kLayoutNone;
}

void YuvFrameHolder::setColourSpace(int32_t space, bool fullRange) {
  // Mapped before the comparison, so that -1 on a holder already at 0 keeps its converter.
  if (space == -1) space = 0;
  if (space == colourSpace_ && fullRange == fullRange_) return;
  colourSpace_ = space;
  fullRange_ = fullRange;
  // A pointer obtained earlier from converter() is invalid after this; the next call there builds
  // one for the new settings.
  YuvToRgbConverter::destroy(converter_);
  converter_ = nullptr;
}

YuvToRgbConverter* YuvFrameHolder::converter() {
  if (!converter_) converter_ = YuvToRgbConverter::create(colourSpace_, fullRange_);
  return converter_;
}

const YuvFrameHolder::Planes& YuvFrameHolder::planesForDrawing() {
  useCount_++;
  return planes_;
}

}  // namespace qz::media
