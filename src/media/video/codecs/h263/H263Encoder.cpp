/*
 * Turns RGB pictures into H.263 ones in two stages: encode checks the source, converts it into
 * three 4:2:0 planes owned by the encoder, and passes those planes to the engine, which writes the
 * bits. The planes are allocated once at the size rounded up to whole macroblocks and overwritten
 * by each conversion. The options calls only pass a record to and from the engine. Without an
 * engine the encoder still exists, but holds no planes and cannot encode.
 */
#include "media/video/codecs/h263/H263Encoder.h"

#include <cstdlib>
#include <new>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/h263/internal/H263EncodeEngine.h"

namespace qz::media {

H263Encoder* H263Encoder::create(int32_t width, int32_t height) {
  H263Encoder* e = new (std::nothrow) H263Encoder;
  if (!e) return nullptr;
  H263QuantTable::acquire();
  H263DequantTable::acquire();
  // Set before the first step that can fail, so that every early destroy below also gives both
  // tables back.
  e->holdsTables_ = true;
  e->width_ = width;
  e->height_ = height;
  if (H263EncodeEngine::create(width, height, &e->engine_) != kH263Ok) e->engine_ = nullptr;
  // Colour space 0 (BT.601) in video range, as the decoders.
  e->converter_ = YuvToRgbConverter::create(0, false);
  if (!e->converter_) {
    destroy(e);
    return nullptr;
  }
  if (e->engine_) {
    // Rounds up to multiples of 16: 180 x 120 becomes 192 x 128, which takes 24576 luma bytes and
    // 6144 for each chroma plane.
    e->alignedWidth_ = (width + 15) & ~15;
    e->alignedHeight_ = (height + 15) & ~15;
    const size_t luma = size_t(e->alignedWidth_) * size_t(e->alignedHeight_);
    e->y_ = static_cast<uint8_t*>(std::calloc(luma, 1));
    e->cb_ = static_cast<uint8_t*>(std::calloc(luma / 4, 1));
    e->cr_ = static_cast<uint8_t*>(std::calloc(luma / 4, 1));
    if (!e->y_ || !e->cb_ || !e->cr_) {
      destroy(e);
      return nullptr;
    }
  }
  return e;
}

H263Encoder::~H263Encoder() {
  H263EncodeEngine::destroy(engine_);
  YuvToRgbConverter::destroy(converter_);
  std::free(y_);
  std::free(cb_);
  std::free(cr_);
  if (holdsTables_) {
    H263QuantTable::release();
    H263DequantTable::release();
  }
}

void H263Encoder::destroy(H263Encoder* encoder) { delete encoder; }

int32_t H263Encoder::encode(const PixelTarget& source, bool key, uint32_t bytesPerPicture, int32_t quality,
                            uint8_t* output, int32_t* length, int32_t* similarity, double framesPerSecond,
                            int32_t* pictureType) {
  if (!engine_) return kNoEngine;
  if (source.format != kRgb24 && source.format != PixelTarget::kArgb32) return kBadSource;
  // A picture of another size would be read past its end (or converted into
  // the wrong place): the owner re-creates the encoder for a new size.
  if (source.width != width_ || source.height != height_ || !source.pixels || !length) return kBadSource;
  const int32_t bpp = source.format == kRgb24 ? 3 : 4;
  // Compared in 64 bits so that the product cannot overflow; a 24-bit row of 180 pixels needs a
  // stride of at least 540.
  if (source.stride < int64_t(width_) * bpp) return kBadSource;
  if (!convertRgbToYuv420(source, alignedWidth_, alignedHeight_, y_, cb_, cr_)) return kBadSource;
  return engine_->encodePicture({y_, cb_, cr_}, key, bytesPerPicture, quality, output, length, similarity,
                                framesPerSecond, pictureType);
}

int32_t H263Encoder::setOptions(const H263EncoderOptions& o) {
  // The size is tested before the engine, and nothing is applied when either test fails.
  if (o.size != 48) return kBadOptions;
  if (!engine_) return kNoEngine;
  engine_->setDisposableRun(o.disposableRun);
  engine_->setCap(o.capEnabled, o.capQuality);
  engine_->setZeroMotionOnly(o.zeroMotionOnly);
  engine_->setDeblocking(o.deblocking);
  engine_->setIntraQuantiserRule(o.intraQuantiserRule);
  return kH263Ok;
}

int32_t H263Encoder::getOptions(H263EncoderOptions& o) const {
  // The caller sets `size` before the call; `size` and `reserved` are not written here.
  if (o.size != 48) return kBadOptions;
  if (!engine_) return kNoEngine;
  o.disposableRun = engine_->disposableRun();
  o.capEnabled = engine_->capEnabled();
  o.capQuality = engine_->capQuality();
  o.zeroMotionOnly = engine_->zeroMotionOnly();
  o.deblocking = engine_->deblocking();
  o.intraQuantiserRule = engine_->intraQuantiserRule();
  return kH263Ok;
}

}  // namespace qz::media
