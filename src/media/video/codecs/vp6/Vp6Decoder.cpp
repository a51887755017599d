/*
 * Wraps the VP6 engine in a decode-then-finish protocol. decodeFrame feeds the engine and records
 * in it whether that failed; finishFrame reads the record, publishes the engine's picture as plane
 * pointers and converts it if asked. The planes are lent and not copied, for the picture as well
 * as for an attached alpha decoder, so the order of calls decides what the pointers show.
 */
#include "media/video/codecs/vp6/Vp6Decoder.h"

#include <new>

#include "media/video/codecs/vp6/internal/Vp6Engine.h"

namespace qz::media {

Vp6Decoder* Vp6Decoder::create() {
  Vp6Decoder* d = new (std::nothrow) Vp6Decoder;
  if (!d) return nullptr;
  // Colour space 0 (BT.601) in video range.
  d->converter_ = YuvToRgbConverter::create(0, false);
  d->engine_ = Vp6DecodeEngine::create(0, 0);
  if (!d->converter_ || !d->engine_) {
    destroy(d);
    return nullptr;
  }
  return d;
}

Vp6Decoder::~Vp6Decoder() {
  YuvToRgbConverter::destroy(converter_);
  converter_ = nullptr;
  Vp6DecodeEngine::destroy(engine_);
}

void Vp6Decoder::destroy(Vp6Decoder* decoder) { delete decoder; }

void Vp6Decoder::clearPicture() {
  planes_.y = planes_.u = planes_.v = nullptr;
  planes_.yStride = planes_.chromaStride = 0;
  width_ = height_ = 0;
}

int32_t Vp6Decoder::attachAlpha(Vp6Decoder* alpha) {
  if (!alpha) {
    alpha_ = nullptr;
    alphaStride_ = 0;
    expectedAlphaWidth_ = expectedAlphaHeight_ = 0;
    return kVp6Ok;
  }
  if (width_ && height_ && (width_ != alpha->width_ || height_ != alpha->height_)) {
    alpha_ = nullptr;
    alphaStride_ = 0;
    return kVp6SizeMismatch;
  }
  // Takes the alpha decoder's plane pointer as it is now, so the alpha frame must be finished
  // first and attached again after each one. If this decoder has no size yet, the size check falls
  // to finishFrame.
  alpha->engine_->setLumaOnly();
  expectedAlphaWidth_ = alpha->width_;
  expectedAlphaHeight_ = alpha->height_;
  alphaStride_ = alpha->planes_.yStride;
  alpha_ = alpha->planes_.y;
  return kVp6Ok;
}

int32_t Vp6Decoder::setPostProcessing(int32_t mode, int32_t) {
  postProcessing_ = mode == -1 ? 0 : mode;
  return kVp6Ok;
}

int32_t Vp6Decoder::decodeFrame(const uint8_t* data, int32_t length) {
  if (engine_->decode(data, length) != 0) {
    engine_->lastDecodeFailed = true;
    return kVp6DecodeFailed;
  }
  engine_->lastDecodeFailed = false;
  return kVp6Ok;
}

int32_t Vp6Decoder::finishFrame(const PixelTarget* target, int32_t width, int32_t height, void* rowSink,
                                RowCallback rows) {
  if (expectedAlphaWidth_ && expectedAlphaHeight_ &&
      (expectedAlphaWidth_ != width || expectedAlphaHeight_ != height))
    return kVp6SizeMismatch;
  // From here on a failing return leaves no picture behind; the size mismatch above still keeps
  // the last one.
  clearPicture();
  if (engine_->lastDecodeFailed) return kVp6DecodeFailed;
  engine_->releaseRetired();
  const Vp6FrameDescription f = engine_->getFrame();
  if (!f.y) return kVp6DecodeFailed;
  // The callback gets the full coded height, and it runs before the requested size is checked.
  if (rows) rows(rowSink, 0, f.height, f.y, f.cb, f.cr, alpha_, f.lumaStride, f.chromaStride);
  if (width <= 0 || height <= 0 || f.width < width || f.height < height) return kVp6DecodeFailed;
  planes_.y = f.y;
  planes_.u = f.cb;
  planes_.v = f.cr;
  planes_.yStride = f.lumaStride;
  planes_.chromaStride = f.chromaStride;
  width_ = width;
  height_ = height;
  // The planes and size must be set by now, as the conversion is passed only the target. A picture
  // without chroma skips it and still succeeds.
  if (target && f.cb && convertToArgb(target) != 0) return kVp6ConvertFailed;
  return kVp6Ok;
}

int32_t Vp6Decoder::peekDimensions(const uint8_t* data, int32_t length, int32_t* width, int32_t* height) {
  clearPicture();
  if (engine_->parseHeader(data, length) != 0) return kVp6BadHeader;
  // The engine counts in 8-pixel blocks, so 40 columns mean a width of 320.
  if (width) *width = engine_->blockColumns() * 8;
  if (height) *height = engine_->blockRows() * 8;
  return kVp6Ok;
}

int32_t Vp6Decoder::getPlanes(YuvPlanes* planes, const uint8_t** alpha, int32_t* lumaStride, int32_t* chromaStride,
                              int32_t* alphaStride) const {
  if (planes) *planes = planes_;
  if (alpha) *alpha = alpha_;
  if (lumaStride) *lumaStride = planes_.yStride;
  if (chromaStride) *chromaStride = planes_.chromaStride;
  if (alphaStride) *alphaStride = alphaStride_;
  return kVp6Ok;
}

}  // namespace qz::media
