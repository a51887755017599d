/*
 * Turns each camera frame into one H.263 message, keeping the codec, its output buffer and the
 * derived settings between calls. `encode` rebuilds the codec when the geometry changes, works out
 * a quality or a byte target, compresses, and applies the bandwidth cap before wrapping the bytes.
 * `frameCounter_` ties these steps together: at 0 the next frame is a key frame, and both a
 * rebuild and a dropped frame put it back there.
 */
#include "media/camera/CameraVideoEncoder.h"

#include "media/video/codecs/h263/H263Encoder.h"
#include "memory/heap/PlatformServices.h"

namespace qz::media {

CameraVideoEncoder::CameraVideoEncoder(CameraClock clock, void* clockContext)
    : clock_(clock), clockContext_(clockContext) {}

CameraVideoEncoder::~CameraVideoEncoder() { H263Encoder::destroy(codec_); }

std::unique_ptr<RtmpMessage> CameraVideoEncoder::encode(const CameraFrameRecord& record, int32_t& similarity) {
  // 1.
  if (!record.pixels || record.width <= 0 || record.height <= 0) return nullptr;
  const int64_t now = clock_ ? clock_(clockContext_) : int64_t(monotonicMillis());
  // 2. A new geometry builds the codec afresh and starts with a key frame.
  if (record.width != width_ || record.height != height_ || record.bytesPerPixel != bytesPerPixel_) {
    H263Encoder::destroy(codec_);
    codec_ = nullptr;
    output_.clear();
    width_ = record.width;
    height_ = record.height;
    bytesPerPixel_ = record.bytesPerPixel;
    frameCounter_ = 0;
    codec_ = H263Encoder::create(width_, height_);
    if (codec_) {
      H263EncoderOptions o;
      codec_->getOptions(o);
      o.disposableRun = 1;
      o.capEnabled = 0;
      o.capQuality = 0;
      o.zeroMotionOnly = 1;
      o.deblocking = 0;
      o.intraQuantiserRule = 1;
      codec_->setOptions(o);
    }
    // Room for 4 bytes a pixel with both sides rounded up to 16, plus 1024: 160 by 120 gives 4 *
    // 160 * 128 + 1024 = 82944 bytes.
    const uint64_t bytes = 4ull * ((uint64_t(width_) + 15) & ~15ull) * ((uint64_t(height_) + 15) & ~15ull) + 1024;
    output_.assign(size_t(bytes), 0);
  }
  if (output_.empty()) {
    similarity = 0;
    return nullptr;
  }
  // 3. Quality, or bytes a frame out of the bandwidth.
  if (record.bandwidth != lastBandwidth_ || record.quality != lastQuality_) {
    lastBandwidth_ = record.bandwidth;
    lastQuality_ = record.quality;
    if (record.quality > 0) {
      byteTarget_ = 0;
      targetQuality_ = record.quality;
    } else {
      // A bandwidth of 16384 at 15 frames a second gives 1092 bytes a frame. A rate of 0 or less
      // counts as 1, which keeps the division defined.
      const float fps = record.frameRate > 0 ? record.frameRate : 1.0f;
      byteTarget_ = uint32_t(float(record.bandwidth) / fps);
      targetQuality_ = 0;
    }
  }
  // 4.
  const bool key = frameCounter_ == 0;
  // With an interval of 15 the counter runs from 0 to 14, so every fifteenth frame is a key; an
  // interval of 1 makes each frame one.
  frameCounter_ = (frameCounter_ + 1) % (record.keyFrameInterval > 0 ? record.keyFrameInterval : 1);
  // 5.
  PixelTarget src;
  src.format = record.bytesPerPixel == 3 ? kRgb24 : PixelTarget::kArgb32;
  src.width = width_;
  src.height = height_;
  src.bottomUp = 1;
  src.stride = width_ * record.bytesPerPixel;
  src.pixels = const_cast<uint8_t*>(record.pixels);
  // Goes in as the buffer's capacity and comes back as the encoded size.
  int32_t length = int32_t(output_.size());
  int32_t sim = lastSimilarity_, type = 0;
  const int32_t rc = codec_ ? codec_->encode(src, key, byteTarget_, targetQuality_, output_.data(), &length, &sim,
                                             double(record.frameRate), &type)
                            : H263Encoder::kNoEngine;
  if (rc != 0 || length <= 0) {
    if (rc != 0) length = 0;
    similarity = lastSimilarity_;
  } else {
    lastSimilarity_ = sim;
    similarity = sim;
  }
  // 6. The bandwidth cap holds only with both a bandwidth and a quality.
  if (record.bandwidth <= 0 || record.quality <= 0) {
    history_.clear();
  } else {
    double fps = 0, rate = 0;
    history_.measure(fps, rate);
    if (rate > double(record.bandwidth)) {
      history_.record(0, record.frameRate, now);
      // The codec has already encoded this frame but the receiver will not get it, so the next one
      // must not depend on it. The 0 recorded above lets the measured rate fall.
      frameCounter_ = 0;
      return nullptr;
    }
    history_.record(length, record.frameRate, now);
  }
  // 7.
  auto message = RtmpMessage::create(9, uint32_t(length) + 1, uint32_t(now));
  if (!message) return nullptr;
  uint8_t* p = message->payload();
  // Frame type in the high four bits, codec 2 in the low four: type 0 gives 18 (0x12), type 1
  // gives 34 (0x22).
  p[0] = type >= 0 && type <= 2 ? uint8_t((type + 1) * 16 + 2) : 2;
  for (int32_t i = 0; i < length; i++) p[1 + i] = output_[size_t(i)];
  return message;
}

}  // namespace qz::media
