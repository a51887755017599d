#include "media/video/decode/VideoCodecWrappers.h"

#include <algorithm>
#include <cstring>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/screen/ScreenVideoDecoder.h"
#include "media/video/codecs/vp6/Vp6Decoder.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "memory/base/PryleString.h"
#include "render/bitmap/BitmapSurface.h"

namespace qz::media {

namespace {

constexpr int32_t kAdapterH263Codec = 2;
constexpr int32_t kAdapterScreenVideoCodec = 3;
constexpr int32_t kAdapterVp6Codec = 4;
constexpr int32_t kAdapterVp6AlphaCodec = 5;
constexpr int32_t kAdapterScreenVideo2Codec = 6;
constexpr int32_t kAdapterLargestH263Side = 32766;
/// Bitmap requests of screen video: opaque 32-bit pixels, flag 256.
constexpr int32_t kAdapterOpaqueBitmap = 1;
constexpr uint32_t kAdapterScreenBitmapFlags = 256;

// The codec counts the users of its shared tables under a lock of its own.
H263Decoder* makeH263Decoder(int32_t width, int32_t height) { return H263Decoder::create(width, height); }

void dropH263Decoder(H263Decoder* decoder) {
  if (decoder) H263Decoder::destroy(decoder);
}

/// The picture fields of a frame cleared, the rest kept.
void clearAdapterFrame(DecodedVideoFrame& f) { f = DecodedVideoFrame{}; }

}  // namespace

// ---- VideoCodecWrapper

VideoCodecWrapper::VideoCodecWrapper(Player* services) : services_(services) {}

VideoCodecWrapper::~VideoCodecWrapper() {
  std::lock_guard<std::mutex> hold(pendingLock_);
  givePendingBack();
}

void VideoCodecWrapper::givePendingBack() {
  if (pendingSet_ && format_.videoOutput) format_.videoOutput->releaseFrame(pending_);
  clearAdapterFrame(pending_);
  pendingSet_ = false;
}

bool VideoCodecWrapper::getCapabilities(NetStreamVideoOutput*, CodecCapabilities& caps) {
  caps.flags = 2;
  caps.adapterFlags = 2;
  return true;
}

bool VideoCodecWrapper::open(const StreamFormat& format, DecoderOutputInfo&) {
  {
    std::lock_guard<std::mutex> hold(pendingLock_);
    givePendingBack();
    endSignalled_ = endReported_ = false;
    if (format.mode != StreamFormat::kFramesInMemory || format.audioCodec != kNoCodec) return false;
    format_ = format;
  }
  return prepare(format);
}

int32_t VideoCodecWrapper::seekTimeMs() const {
  std::lock_guard<std::mutex> hold(pendingLock_);
  return seekTimeMs_;
}

int32_t VideoCodecWrapper::displayFlags() const {
  std::lock_guard<std::mutex> hold(pendingLock_);
  return format_.displayFlags;
}

bool VideoCodecWrapper::submitSample(MediaSample* sample, int32_t) {
  if (!sample) return true;
  if (sample->kind == MediaSample::kVideoCodecChange) {
    sample->release();
    return true;
  }
  {
    std::lock_guard<std::mutex> hold(pendingLock_);
    if (pendingSet_) return false;
  }
  DecodedVideoFrame frame;
  (void)decodeSample(*sample, frame);
  sample->release();
  if (frame.valid()) {
    std::lock_guard<std::mutex> hold(pendingLock_);
    pending_ = frame;
    pendingSet_ = true;
  }
  return true;
}

bool VideoCodecWrapper::getVideoFrame(int32_t, DecodedVideoFrame& frame, bool) {
  std::unique_lock<std::mutex> hold(pendingLock_);
  if (!pendingSet_) {
    // The end goes out once the last picture was taken and its record freed.
    const bool report = endSignalled_ && !endReported_;
    endReported_ = endReported_ || report;
    hold.unlock();
    if (report) reportEnd();
    return false;
  }
  frame = pending_;
  clearAdapterFrame(pending_);
  pendingSet_ = false;
  return true;
}

void VideoCodecWrapper::releaseVideoFrame(DecodedVideoFrame& frame) {
  if (format_.videoOutput) format_.videoOutput->releaseFrame(frame);
}

bool VideoCodecWrapper::setDisplayFlags(uint32_t flags) {
  std::lock_guard<std::mutex> hold(pendingLock_);
  format_.displayFlags = int32_t(flags);
  return true;
}

void VideoCodecWrapper::seek(int32_t ms) {
  std::lock_guard<std::mutex> hold(pendingLock_);
  givePendingBack();
  seekTimeMs_ = ms;
  endSignalled_ = endReported_ = false;
}

void VideoCodecWrapper::endOfInput() {
  {
    // Reported with a picture still pending, the stream would end before
    // showing it: the take that finds none left reports it.
    std::lock_guard<std::mutex> hold(pendingLock_);
    endSignalled_ = true;
    if (pendingSet_ || endReported_) return;
    endReported_ = true;
  }
  reportEnd();
}

void VideoCodecWrapper::reportEnd() {
  if (format_.eventSink) format_.eventSink->reportEnded(MediaSample::kVideoData);
}

// ---- H263CodecWrapper

H263CodecWrapper::H263CodecWrapper(Player* services) : VideoCodecWrapper(services) {
  H263DequantTable::acquire();
  listenedHeap_ = PageHeap::instance();
  if (listenedHeap_) listenedHeap_->addStatusListener(this);
}

H263CodecWrapper::~H263CodecWrapper() {
  if (listenedHeap_ && PageHeap::instance() == listenedHeap_) listenedHeap_->removeStatusListener(this);
  H263Decoder::destroy(handle_);
  H263DequantTable::release();
}

void H263CodecWrapper::memoryStatusChanged(MemoryStatus, MemoryStatus) {}

bool H263CodecWrapper::describe(PryleString& out) {
  out = "Software,Sorenson,Sorenson,,";
  return true;
}

bool H263CodecWrapper::prepare(const StreamFormat& format) {
  if (format.videoCodec != kAdapterH263Codec) return false;
  dropH263Decoder(handle_);
  const bool sized = format.width > 0 && format.height > 0;
  handle_ = makeH263Decoder(sized ? format.width : 320, sized ? format.height : 240);
  return handle_ != nullptr;
}

bool H263CodecWrapper::decodeSample(MediaSample& sample, DecodedVideoFrame& frame) {
  // 1. A frame type of at least 1, and codec data after the header bytes.
  if (!handle_ || !sample.payload || sample.length <= sample.headerLength || sample.payload[0] <= 15) return false;
  // 2. The Video object's deblocking: 0 follows the picture header, 1 is off, the rest on.
  const int32_t d = deblocking();
  const int32_t mode = d == 0 ? H263Decoder::kDeblockFollowHeader : d == 1 ? H263Decoder::kDeblockNever
                                                                           : H263Decoder::kDeblockAlways;
  if (handle_->setOption({H263Decoder::kOptionDeblocking, mode}) != kH263Ok) return false;
  // 3. Decode; a picture of another size makes a decoder of that size.
  const uint8_t* data = sample.payload + sample.headerLength;
  const int32_t length = sample.length - sample.headerLength;
  int32_t width = 0, height = 0;
  (void)H263Decoder::parseHeader(data, length, nullptr, &width, &height);
  int32_t status = handle_->decode(data, length);
  if (status == kH263SizeChanged) {
    if (width <= 0 || height <= 0 || width > kAdapterLargestH263Side || height > kAdapterLargestH263Side) return false;
    dropH263Decoder(handle_);
    handle_ = makeH263Decoder(width, height);
    if (!handle_) return false;
    if (handle_->setOption({H263Decoder::kOptionDeblocking, mode}) != kH263Ok) return false;
    status = handle_->decode(data, length);
  }
  if (status != kH263Ok) return false;
  // 4. Earlier than the seek position: decoded for the references, no frame.
  if (sample.time >= seekTimeMs() && format().videoOutput) {
    (void)deliverPicture(frame, *handle_, *format().videoOutput, 0, 0, PictureCopy::Copy);
    frame.width = handle_->width();
    frame.height = handle_->height();
    frame.timeMs = sample.time;
  }
  framesDecoded_++;
  return true;
}

// ---- Vp6CodecWrapper

Vp6CodecWrapper::Vp6CodecWrapper(Player* services) : VideoCodecWrapper(services) {}

Vp6CodecWrapper::~Vp6CodecWrapper() {
  Vp6Decoder::destroy(colour_);
  Vp6Decoder::destroy(alpha_);
}

bool Vp6CodecWrapper::describe(PryleString& out) {
  out = "Software,VP6,On2,,";
  return true;
}

bool Vp6CodecWrapper::prepare(const StreamFormat& format) {
  hasAlpha_ = format.videoCodec == kAdapterVp6AlphaCodec;
  return format.videoCodec == kAdapterVp6Codec || format.videoCodec == kAdapterVp6AlphaCodec;
}

bool Vp6CodecWrapper::decodeSample(MediaSample& sample, DecodedVideoFrame& frame) {
  const uint8_t* p = sample.payload;
  const int32_t length = sample.length;
  // 1. The adjustments, then at least the frame data.
  if (!p || length < 2) return false;
  adjustX_ = p[1] >> 4;
  adjustY_ = p[1] & 15;
  const int32_t remaining = length - 2;
  const int32_t mode = deblocking();
  const uint8_t* colourData;
  int32_t colourLength;
  // 2. With alpha: the offset of the alpha stream, then the alpha picture.
  if (hasAlpha_) {
    if (length < 5) return false;
    const int32_t offset = int32_t(p[2]) << 16 | int32_t(p[3]) << 8 | p[4];
    if (remaining < offset + 3) return false;
    if (!alpha_ && !(alpha_ = Vp6Decoder::create())) return false;
    alpha_->setPostProcessing(mode, 0);
    const uint8_t* alphaData = p + 5 + offset;
    const int32_t alphaLength = length - offset - 5;
    if (length > 5 && !(p[5] & 0x80)) {
      int32_t w = 0, h = 0;
      if (alpha_->peekDimensions(alphaData, alphaLength, &w, &h) == kVp6Ok) {
        width_ = w - adjustX_;
        height_ = h - adjustY_;
      }
    }
    if (alpha_->decodeFrame(alphaData, alphaLength) != kVp6Ok) return false;
    if (alpha_->finishFrame(nullptr, width_, height_) != kVp6Ok) return false;
    colourData = p + 5;
    colourLength = offset;
  } else {
    colourData = p + 2;
    colourLength = remaining;
  }
  // 3. The colour decoder, and the size from a key frame.
  if (!colour_) {
    if (!(colour_ = Vp6Decoder::create())) return false;
    colour_->setPostProcessing(-1, 0);
  }
  colour_->setPostProcessing(mode, 0);
  if (colourLength > 0 && !(colourData[0] & 0x80)) {
    int32_t w = 0, h = 0;
    if (colour_->peekDimensions(colourData, colourLength, &w, &h) == kVp6Ok) {
      width_ = w - adjustX_;
      height_ = h - adjustY_;
    }
  }
  // 4. The alpha picture lent to the colour decoder, then the colour picture.
  if (colour_->attachAlpha(hasAlpha_ ? alpha_ : nullptr) != kVp6Ok) return false;
  if (colour_->decodeFrame(colourData, colourLength) != kVp6Ok) return false;
  if (width_ <= 0 || height_ <= 0) return false;
  if (colour_->finishFrame(nullptr, width_, height_) != kVp6Ok) return false;
  // Earlier than the seek position: decoded for the references, no frame.
  if (sample.time >= seekTimeMs() && format().videoOutput) {
    // 5. The picture goes out as a copy.
    (void)deliverPicture(frame, *colour_, *format().videoOutput, width_, height_, PictureCopy::Copy);
    frame.width = width_;
    frame.height = height_;
    frame.timeMs = sample.time;
  }
  framesDecoded_++;
  return true;
}

// ---- ScreenVideoCodecWrapper

ScreenVideoCodecWrapper::ScreenVideoCodecWrapper(Player* services)
    : VideoCodecWrapper(services), decoder_(new ScreenVideoBlockDecoder) {}

ScreenVideoCodecWrapper::~ScreenVideoCodecWrapper() { delete decoder_; }

bool ScreenVideoCodecWrapper::prepare(const StreamFormat& format) {
  return format.videoCodec == kAdapterScreenVideoCodec || format.videoCodec == kAdapterScreenVideo2Codec;
}

bool ScreenVideoCodecWrapper::decodeSample(MediaSample& sample, DecodedVideoFrame& frame) {
  // 1. More than the 5 header bytes after the codec byte, and a frame type.
  const uint8_t* p = sample.payload;
  if (!p || sample.length <= 6 || (p[0] >> 4) == 0) return false;
  // 2. Block and image sizes: high nibble + 1 in 16-pixel steps, 12-bit sides.
  const int32_t blockWidth = ((p[1] >> 4) + 1) * 16, width = (p[1] & 0x0F) * 256 + p[2];
  const int32_t blockHeight = ((p[3] >> 4) + 1) * 16, height = (p[3] & 0x0F) * 256 + p[4];
  if (width == 0 || height == 0) return false;
  // 3. The block grid keeps unchanged blocks from packet to packet.
  if (!decoder_->configure(width, height, blockWidth, blockHeight)) return false;
  if (decoder_->decodePacket(p, sample.length, p[0] & 0x0F) < 0) return false;
  // 4. At or after the seek position the picture goes into a bitmap of the output.
  NetStreamVideoOutput* output = format().videoOutput;
  if (sample.time >= seekTimeMs() && output) {
    if (bitmap::BitmapSurface* bitmap =
            output->createBitmap(width, height, kAdapterOpaqueBitmap, kAdapterScreenBitmapFlags)) {
      copyBlocks(*bitmap);
      frame.bitmap = bitmap;
      frame.width = width;
      frame.height = height;
      frame.timeMs = sample.time;
    }
  }
  framesDecoded_++;
  return true;
}

void ScreenVideoCodecWrapper::copyBlocks(bitmap::BitmapSurface& bitmap) const {
  const BlockGrid& g = decoder_->grid();
  if (!bitmap.lock(nullptr)) return;
  const int32_t rows = std::min(g.height(), bitmap.height()), columns = std::min(g.width(), bitmap.width());
  uint8_t* first = bitmap.pixels();
  int64_t stride = bitmap.stride();
  if (bitmap.isBottomUp()) {
    first += int64_t(bitmap.height() - 1) * stride;
    stride = -stride;
  }
  // The grid's first row is the picture's bottom, and each block's lines go
  // from its bottom up: the topmost block row comes first.
  int32_t cursor = -1;
  for (int32_t r = g.rows() - 1; r >= 0; r--) {
    cursor += g.block(r, 0).height;
    for (int32_t c = 0; c < g.columns(); c++) {
      const GridBlock& b = g.block(r, c);
      const int32_t x0 = c * g.blockWidth();
      const int32_t rowBytes = b.width * 3;
      for (int32_t j = 0; j < b.height; j++) {
        const int32_t y = cursor - j;
        if (y < 0 || y >= rows) continue;
        uint8_t* out = first + int64_t(y) * stride + int64_t(x0) * 4;
        const int32_t have = std::clamp(b.byteCount - j * rowBytes, 0, rowBytes) / 3;
        const int32_t room = std::max(0, std::min(b.width, columns - x0));
        const uint8_t* in = have ? b.pixels.data() + size_t(j) * size_t(rowBytes) : nullptr;
        int32_t x = 0;
        for (; x < std::min(have, room); x++, in += 3, out += 4) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = 255;
        }
        for (; x < room; x++, out += 4) {
          out[0] = out[1] = out[2] = 0;
          out[3] = 255;
        }
      }
    }
  }
  bitmap.unlock(false);
}

}  // namespace qz::media
