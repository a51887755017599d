#include "image/GifDecoder.h"

#include <cstring>

namespace qz {

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeWidth = 12;
// Minimum code sizes above 8 would produce literal codes that are not bytes.
constexpr int kMaxMinCodeSize = 8;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

struct GifDecoder::Work {
  uint16_t prefix[kMaxCodes];
  uint8_t suffix[kMaxCodes];
  uint8_t stack[kMaxCodes + 1];
  uint8_t block[255];
  uint16_t blockPos;  ///< Next byte to take from `block`.
  uint16_t blockLen;  ///< Bytes in `block`.
  uint32_t acc;       ///< Bits taken from `block` but not yet from a code, low bits first.
  int accBits;
};

GifDecoder::GifDecoder(const uint8_t* data, int32_t size, PaletteImage* image)
    : size_(size < 0 || !data ? 0 : size), data_(data), image_(image), work_(new Work{}) {}

GifDecoder::~GifDecoder() = default;

int GifDecoder::readSubBlock(uint8_t* out) {
  if (position_ >= uint32_t(size_)) return -1;
  const uint32_t length = data_[position_++];
  if (length == 0) return 0;
  if (uint32_t(size_) - position_ < length) return -1;
  if (out) std::memcpy(out, data_ + position_, length);
  position_ += length;
  return int(length);
}

bool GifDecoder::readColorTable(uint32_t count, PaletteBlock* palette) {
  *palette = PaletteBlock{};
  if (count > 256) return false;
  palette->count = count;
  if (uint32_t(size_) - position_ < 3 * count) {
    position_ = uint32_t(size_);
    return false;
  }
  const uint8_t* p = data_ + position_;
  for (uint32_t i = 0; i < count; ++i, p += 3)
    palette->entries[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  position_ += 3 * count;
  return true;
}

int GifDecoder::readCode(int width) {
  Work& w = *work_;
  while (w.accBits < width) {
    if (w.blockPos == w.blockLen) {
      const int n = readSubBlock(w.block);
      if (n == 0) return -1;
      if (n < 0) return -2;
      w.blockPos = 0;
      w.blockLen = uint16_t(n);
    }
    w.acc |= uint32_t(w.block[w.blockPos++]) << w.accBits;
    w.accBits += 8;
  }
  const int code = int(w.acc & ((1u << width) - 1));
  w.acc >>= width;
  w.accBits -= width;
  return code;
}

bool GifDecoder::skipSubBlocks() {
  for (;;) {
    const int n = readSubBlock(nullptr);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

bool GifDecoder::readHeader() {
  if (size_ < 13) return false;
  if (std::memcmp(data_, "GIF87a", 6) != 0 && std::memcmp(data_, "GIF89a", 6) != 0) return false;
  const uint8_t* d = data_ + 6;
  screenWidth_ = le16(d);
  screenHeight_ = le16(d + 2);
  const uint8_t packed = d[4];
  background_ = uint16_t(d[5] | d[6] << 8);
  globalTableSize_ = uint16_t(2 << (packed & 7));
  position_ = 13;
  if ((packed & 0x80) && !readColorTable(globalTableSize_, &globalPalette_)) return false;
  headerRead_ = true;
  return true;
}

bool GifDecoder::decode() {
  if (!headerRead_ && !readHeader()) return false;
  uint8_t block[255];
  for (;;) {
    if (position_ >= uint32_t(size_)) return false;
    const uint8_t introducer = data_[position_++];
    if (introducer == 0x21) {
      if (position_ >= uint32_t(size_)) return false;
      const uint8_t label = data_[position_++];
      if (label == 0xF9) {
        if (readSubBlock(block) != 4) return false;
        if (block[0] & 1) transparentIndex_ = block[3];
      }
      if (!skipSubBlocks()) return false;
      continue;
    }
    if (introducer != 0x2C) return false;
    if (uint32_t(size_) - position_ < 9) return false;
    const uint8_t* d = data_ + position_;
    const uint32_t left = le16(d), top = le16(d + 2), width = le16(d + 4), height = le16(d + 6);
    const uint8_t packed = d[8];
    position_ += 9;
    PaletteBlock local;
    const PaletteBlock* palette = &globalPalette_;
    if (packed & 0x80) {
      if (!readColorTable(2u << (packed & 7), &local)) return false;
      palette = &local;
    }
    return decodeImage(left, top, width, height, *palette, (packed & 0x40) != 0);
  }
}

bool GifDecoder::decodeImage(uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                             const PaletteBlock& palette, bool interlaced) {
  uint8_t* screen = nullptr;
  const uint32_t screenW = screenWidth_, screenH = screenHeight_;
  // 1. Allocate the screen with the image's palette, its transparent entry cleared.
  if (image_) {
    if (!image_->holdsPixels()) {
      PaletteBlock pal = palette;
      if (transparentIndex_ < 0x8000) pal.entries[transparentIndex_ & 0xFF] = 0;
      if (!image_->allocate(screenW, screenH, pal)) return false;
      image_->hasAlpha = transparentIndex_ < 0x8000;
    }
    // NOTE: an image that already holds pixels of another size is not ours to
    // reshape; writing the screen into it would run past its end.
    if (!image_->holdsPixels() || image_->width != screenW || image_->height != screenH)
      return false;
    screen = image_->pixels.data();
    // 2. The whole screen starts as the background index.
    std::memset(screen, background_ & 0xFF, size_t{screenW} * screenH);
  }

  // 3. LZW set-up.
  if (position_ >= uint32_t(size_)) return false;
  const int minCodeSize = data_[position_++];
  if (minCodeSize > kMaxMinCodeSize) return false;
  const int clear = 1 << minCodeSize, end = clear + 1, firstFree = clear + 2;
  int nextFree = firstFree;
  int width_bits = minCodeSize + 1;
  Work& w = *work_;
  w.blockPos = w.blockLen = 0;
  w.acc = 0;
  w.accBits = 0;

  const uint8_t mask = uint8_t(palette.count - 1);  // a count of 0 or 256 masks nothing
  uint32_t x = 0, y = 0;
  int pass = interlaced ? 0 : -1;
  static constexpr uint32_t kPassStart[4] = {0, 4, 2, 1};
  static constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};

  int prev = -1;  // -1: no previous code, no table entry to add
  uint8_t prevFirst = 0;
  // 4. Codes until the end code or the block terminator.
  for (;;) {
    const int code = readCode(width_bits);
    if (code == -1) return true;
    if (code == -2) return false;
    if (code == end) {
      w.blockPos = w.blockLen;
      return skipSubBlocks();
    }
    if (code == clear) {
      width_bits = minCodeSize + 1;
      nextFree = firstFree;
      prev = -1;
      continue;
    }
    int sp = 0;
    int cur = code;
    if (code >= nextFree) {
      // Not yet in the table: the previous string plus its own first byte.
      if (prev < 0) return false;
      w.stack[sp++] = prevFirst;
      cur = prev;
    }
    while (cur >= firstFree) {
      if (sp >= kMaxCodes - 1) return false;  // the string would pass 4096 bytes
      w.stack[sp++] = w.suffix[cur];
      cur = w.prefix[cur];
    }
    if (cur >= clear) return false;  // a chain ending in the clear or end code is corrupt
    const uint8_t first = uint8_t(cur);
    w.stack[sp++] = first;

    if (prev >= 0 && nextFree < kMaxCodes) {
      w.prefix[nextFree] = uint16_t(prev);
      w.suffix[nextFree] = first;
      ++nextFree;
      if (nextFree >= (1 << width_bits) && width_bits < kMaxCodeWidth) ++width_bits;
    }
    prev = code;
    prevFirst = first;

    if (!screen) continue;
    // Fast path: the whole string lands inside the current row of the
    // image and of the screen.
    if (pass < 0 && y < height && top + y < screenH && x + uint32_t(sp) < width &&
        left + x + uint32_t(sp) <= screenW) {
      uint8_t* dst = screen + size_t{top + y} * screenW + left + x;
      for (int i = 0; i < sp; ++i) dst[i] = w.stack[sp - 1 - i] & mask;
      x += uint32_t(sp);
      continue;
    }
    while (sp > 0) {
      const uint8_t index = w.stack[--sp] & mask;
      // NOTE: pixels beyond the image's own rectangle are dropped too, not
      // only those beyond the screen: extra data must not paint other rows.
      if (y < height) {
        const uint32_t px = left + x, py = top + y;
        if (px < screenW && py < screenH) screen[size_t{py} * screenW + px] = index;
      }
      if (++x < width) continue;
      x = 0;
      if (pass < 0) {
        ++y;
        continue;
      }
      y += kPassStep[pass];
      while (y >= height && pass < 3) y = kPassStart[++pass];
    }
  }
}

}  // namespace qz
