/*
 * Decodes screen-video packets and hands out the picture as an opaque 32-bit bitmap. Timeline data
 * goes through decodeFrame(), which rebuilds the missing frame byte, while a message's payload
 * already starts with one; both end in decodePacket(), which notes a picture only on success.
 * currentBitmap() copies the pixels when asked, and only if the picture serial differs from the
 * one last copied.
 */
#include "media/video/decode/ScreenVideoNodeDecoder.h"

#include <algorithm>
#include <cstring>

#include "media/video/containers/RtmpMessage.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::media {

namespace {
int32_t be16(const uint8_t* p) { return int32_t(p[0]) << 8 | p[1]; }
}  // namespace

bool ScreenVideoNodeDecoder::packetIsKeyFrame(const uint8_t* data, int32_t length, int32_t codec) {
  if (!data || length < 4) return false;
  // The low 12 bits are a side, the top 4 the block size: bytes 31 40 30 F0 (hex) give 320 by 240
  // in blocks of 64, so 5 columns by 4 rows, 20 blocks, partial ones included.
  const int32_t w = be16(data) & 0xFFF, h = be16(data + 2) & 0xFFF;
  const int32_t bw = 16 * ((data[0] >> 4) + 1), bh = 16 * ((data[2] >> 4) + 1);
  if (w == 0 || h == 0) return false;
  const int32_t blocks = ((w + bw - 1) / bw) * ((h + bh - 1) / bh);
  int32_t at = 4;
  if (codec == 6) {
    if (length < 5) return false;
    const uint8_t flags = data[at++];
    if (flags & 1) {  // palette: its size and its bytes
      if (length - at < 2) return false;
      // A palette size past the end makes length - at negative, which the first block's check
      // refuses.
      at += 2 + be16(data + at);
    }
  }
  for (int32_t i = 0; i < blocks; ++i) {
    if (length - at < 2) return false;
    const int32_t size = be16(data + at);
    at += 2;
    // Size 0 marks an unchanged block, which needs the last picture; a size beyond the remaining
    // bytes means a cut packet.
    if (size == 0 || size > length - at) return false;
    // Codec 6: a block of changed rows, or one primed from the last picture's data, needs that picture.
    if (codec == 6 && (data[at] & 0x05)) return false;
    at += size;
  }
  return true;
}

bool ScreenVideoNodeDecoder::isKeyFrame(DisplayNode*, const uint8_t* data, int32_t length) {
  return packetIsKeyFrame(data, length, codec_);
}

bool ScreenVideoNodeDecoder::decodePacket(const uint8_t* packet, int32_t length) {
  if (!screen_.decode(packet, length)) return false;
  notePicture();
  return true;
}

bool ScreenVideoNodeDecoder::decodeFrame(DisplayNode*, const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return false;
  packet_.resize(size_t(length) + 1);
  // A codec 6 key frame gets 0x16, other codec 6 frames 0x26.
  packet_[0] = uint8_t((isKeyFrame(nullptr, data, length) ? 0x10 : 0x20) | codec_);
  std::memcpy(packet_.data() + 1, data, size_t(length));
  return decodePacket(packet_.data(), int32_t(packet_.size()));
}

int32_t ScreenVideoNodeDecoder::decodeMessage(DisplayNode*, const RtmpMessage& message, bool, bool) {
  const int32_t size = int32_t(message.dataSize());
  if (size < 2 || !message.payload() || (message.payload()[0] & 0x0F) != codec_) return 0;
  return decodePacket(message.payload(), size) ? 1 : 0;
}

std::shared_ptr<const CpuBitmapSurface> ScreenVideoNodeDecoder::currentBitmap() {
  if (pictureSerial() == 0) return nullptr;
  if (bitmapSerial_ == pictureSerial() && bitmap_) return bitmap_;
  const int32_t w = screen_.width(), h = screen_.height();
  if (w <= 0 || h <= 0) return bitmap_;
  // A bitmap that someone else still holds is not drawn over: its holder keeps the old picture and
  // a new bitmap is made.
  if (!bitmap_ || bitmap_.use_count() > 1 || bitmap_->width() != w || bitmap_->height() != h)
    bitmap_ = CpuBitmapSurface::create(w, h, kPixelOpaque32);
  if (!bitmap_ || !bitmap_->ensurePixels()) return nullptr;
  const std::vector<uint32_t>& frame = screen_.frame();
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(frame.begin() + ptrdiff_t(y) * w, size_t(w), bitmap_->row32(y));
  // Set only after the copy, so a call that failed to get pixels is tried again.
  bitmapSerial_ = pictureSerial();
  return bitmap_;
}

}  // namespace qz::media
