/*
 * Puts the H.263 engine behind the software decoder handle. decode runs the engine on one payload,
 * publishes the returned planes and strides in the handle's fields, then converts them if a target
 * is given. A decoder may exist without an engine: decode then answers 49, as does setOption for
 * the deblocking key, while parseHeader works without any instance.
 */
#include "media/video/codecs/h263/H263Decoder.h"

#include <new>

#include "media/video/codecs/h263/internal/H263Engine.h"

namespace qz::media {

H263Decoder* H263Decoder::create(int32_t width, int32_t height) {
  H263Decoder* d = new (std::nothrow) H263Decoder;
  if (!d) return nullptr;
  d->width_ = width;
  d->height_ = height;
  if (H263DecodeEngine::create(width, height, &d->engine_) != kH263Ok) d->engine_ = nullptr;
  // Colour space 0 (BT.601) in video range.
  d->converter_ = YuvToRgbConverter::create(0, false);
  if (!d->converter_) {
    destroy(d);
    return nullptr;
  }
  return d;
}

H263Decoder::~H263Decoder() { H263DecodeEngine::destroy(engine_); }

void H263Decoder::destroy(H263Decoder* decoder) { delete decoder; }

int32_t H263Decoder::decode(const uint8_t* data, int32_t length, const PixelTarget* target) {
  if (!engine_) return kH263NoEngine;
  const uint8_t* planes[3];
  int32_t lumaStride, chromaStride;
  const int32_t r = engine_->decodePicture(data, length, planes, &lumaStride, &chromaStride);
  if (r != kH263Ok) return r;
  // Reached only on success, so a failed decode leaves the handle's previous plane pointers and
  // strides in place.
  planes_.y = planes[0];
  planes_.u = planes[1];
  planes_.v = planes[2];
  planes_.yStride = lumaStride;
  planes_.chromaStride = chromaStride;
  // The conversion result is dropped: an unsupported target format does not turn a decoded picture
  // into an error.
  if (target) (void)convertToArgb(target);
  return kH263Ok;
}

int32_t H263Decoder::parseHeader(const uint8_t* data, int32_t length, int32_t* type, int32_t* width,
                                 int32_t* height) {
  return H263DecodeEngine::parseHeader(data, length, type, width, height);
}

int32_t H263Decoder::setOption(const Option& option) {
  if (option.key != kOptionDeblocking) return kH263BadOption;
  if (!engine_) return kH263NoEngine;
  return engine_->setDeblockingMode(option.value);
}

}  // namespace qz::media
