#include "display/swf/SwfReader.h"

#include <algorithm>
#include <cstring>

#include "memory/base/SharedByteBuffer.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

SwfReader::~SwfReader() { setBuffer(nullptr); }

void SwfReader::setBuffer(SharedByteBuffer* buffer) {
  if (buffer) buffer->retain();
  if (buffer_) buffer_->release();
  buffer_ = buffer;
}

void SwfReader::detach() {
  setBuffer(nullptr);
  position_ = tagStart_ = end_ = 0;
  tagCode_ = 0;
  error_ = 0;
  bitBuffer_ = 0;
  bitCount_ = realBits_ = 0;
}

void SwfReader::attach(const uint8_t* bytes, int32_t position, int32_t length) {
  // NOTE: a negative length once meant "no bound", which let every read run
  // past the bytes. Nothing is readable instead.
  bool unknown = length < 0;
  SharedByteBuffer* record = nullptr;
  replaceBufferRecord(&record, const_cast<uint8_t*>(bytes), unknown ? 0 : length);
  setBuffer(record);
  record->release();
  position_ = position;
  end_ = unknown ? 0 : length;
  bitBuffer_ = 0;
  bitCount_ = realBits_ = 0;
  if (unknown) error_ = 1;
}

void SwfReader::attachShared(SharedByteBuffer* buffer, int32_t position, int32_t end) {
  setBuffer(buffer);
  position_ = position;
  end_ = end < 0 ? kUnboundedEnd : end;
  end_ = std::min(end_, bufferLength());
  bitBuffer_ = 0;
  bitCount_ = realBits_ = 0;
}

const uint8_t* SwfReader::data() const { return buffer_ ? buffer_->data : nullptr; }

int32_t SwfReader::bufferLength() const {
  // A length below 0 once meant an unbounded buffer; it bounds nothing now.
  return buffer_ && buffer_->data && buffer_->length > 0 ? buffer_->length : 0;
}

int32_t SwfReader::readLimit() const { return std::max(0, std::min(end_, bufferLength())); }

bool SwfReader::holds(int32_t size) const {
  return position_ >= 0 && int64_t(position_) + size <= readLimit();
}

int32_t SwfReader::readTagHeader(int32_t limit, int32_t* outLength) {
  int32_t length = bufferLength();
  // 1. A reader in error, or a position outside the buffer.
  if (error_ || position_ < 0 || position_ > length) {
    error_ = 1;
    return kTagBroken;
  }
  // 2. The header's two bytes must be available.
  tagStart_ = position_;
  bitBuffer_ = 0;
  bitCount_ = realBits_ = 0;
  if (int64_t(limit) - position_ < 2) return kTagIncomplete;
  const uint8_t* p = data();
  // 3. Available but not in the buffer: an End with the error flag.
  uint32_t word = 0;
  int32_t bodyLength = 0;
  if (int64_t(position_) + 2 > length) {
    error_ = 1;
    tagCode_ = 0;
    end_ = position_;
    if (outLength) *outLength = 0;
    return 0;
  }
  // 4. The short form.
  word = uint32_t(p[position_]) | uint32_t(p[position_ + 1]) << 8;
  position_ += 2;
  bodyLength = int32_t(word & 0x3F);
  // 5. The long form.
  if (bodyLength == 0x3F) {
    if (int64_t(limit) - position_ <= 3) {
      position_ = tagStart_;
      return kTagIncomplete;
    }
    if (int64_t(position_) + 4 > length) {
      error_ = 1;
      bodyLength = 0;
    } else {
      bodyLength = int32_t(uint32_t(p[position_]) | uint32_t(p[position_ + 1]) << 8 |
                           uint32_t(p[position_ + 2]) << 16 | uint32_t(p[position_ + 3]) << 24);
      position_ += 4;
      if (bodyLength < 0) return kTagBroken;
    }
  }
  // 6. The whole body must lie below the limit. The sum is taken wide: a
  // length near 2^31 must not wrap round to a small end.
  int64_t tagEnd = int64_t(position_) + bodyLength;
  end_ = int32_t(std::min<int64_t>(tagEnd, INT32_MAX));
  if (tagEnd > limit) {
    position_ = tagStart_;
    return kTagIncomplete;
  }
  // 7. The code.
  if (outLength) *outLength = bodyLength;
  tagCode_ = uint16_t(word >> 6);
  return int32_t(word >> 6);
}

uint8_t SwfReader::readU8() {
  if (error_) return 0;
  if (!holds(1)) {
    error_ = 1;
    return 0;
  }
  return data()[position_++];
}

uint16_t SwfReader::readU16() {
  if (error_) return 0;
  if (!holds(2)) {
    error_ = 1;
    return 0;
  }
  const uint8_t* p = data() + position_;
  position_ += 2;
  return uint16_t(p[0] | p[1] << 8);
}

uint32_t SwfReader::readU32() {
  if (error_) return 0;
  if (!holds(4)) {
    error_ = 1;
    return 0;
  }
  const uint8_t* p = data() + position_;
  position_ += 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t SwfReader::readBytes(void* destination, int32_t n) {
  if (error_ || n <= 0) return 0;
  int32_t count = int32_t(std::min<int64_t>(n, int64_t(end_) - position_));
  if (count <= 0) return 0;
  if (position_ < 0 || int64_t(position_) + count > bufferLength()) {
    error_ = 1;
    return 0;
  }
  std::memcpy(destination, data() + position_, size_t(count));
  position_ += count;
  return count;
}

void SwfReader::skip(int32_t n) {
  if (error_) return;
  if (n < 0 || !holds(n)) {
    error_ = 1;
    return;
  }
  position_ += n;
}

const char* SwfReader::readString() {
  if (error_) return nullptr;
  int32_t limit = readLimit();
  if (position_ < 0 || position_ >= limit) {
    error_ = 1;
    return nullptr;
  }
  const uint8_t* p = data();
  const void* zero = std::memchr(p + position_, 0, size_t(limit - position_));
  if (!zero) {
    error_ = 1;
    return nullptr;
  }
  const char* text = reinterpret_cast<const char*>(p + position_);
  position_ = int32_t(static_cast<const uint8_t*>(zero) - p) + 1;
  return text;
}

char* SwfReader::copyString() {
  const char* text = readString();
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(runtimeAlloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

uint32_t SwfReader::readEncodedU32() {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    uint32_t byte = readU8();
    if (error_) return 0;
    // The fifth byte adds all its bits at 28; those above bit 31 are lost.
    value |= (i < 4 ? (byte & 0x7F) : byte) << (7 * i);
    if (!(byte & 0x80)) break;
  }
  return value;
}

uint32_t SwfReader::readColor(bool withAlpha) {
  uint32_t r = readU8(), g = readU8(), b = readU8();
  uint32_t a = withAlpha ? readU8() : 0xFF;
  return a << 24 | r << 16 | g << 8 | b;
}

void SwfReader::readColorChannels(ColorChannels* out, bool withAlpha) {
  out->red = readU8();
  out->green = readU8();
  out->blue = readU8();
  out->alpha = withAlpha ? readU8() : 255;
}

uint32_t SwfReader::takeBits(int n) {
  if (n <= 0 || n > 32) return 0;
  uint32_t result;
  if (bitCount_ >= n) {
    if (n > realBits_) error_ = 1;
    result = n == 32 ? bitBuffer_ : bitBuffer_ >> (32 - n);
    bitBuffer_ = n == 32 ? 0 : bitBuffer_ << n;
    bitCount_ -= n;
    realBits_ = std::max(0, realBits_ - n);
  } else {
    // The remaining bits are the high part; the rest comes from a refill of
    // four bytes, those outside the limit reading as 0.
    int have = bitCount_;
    if (have > realBits_) error_ = 1;
    uint32_t high = have ? bitBuffer_ >> (32 - have) : 0;
    int need = n - have;
    uint32_t word = 0;
    int wordReal = 0;
    int32_t limit = readLimit();
    if (position_ < 0 || position_ > limit) {
      error_ = 1;
    } else {
      const uint8_t* p = data();
      for (int i = 0; i < 4; ++i) {
        word <<= 8;
        if (position_ + i < limit) {
          word |= p[position_ + i];
          wordReal += 8;
        }
      }
      position_ += 4;
    }
    if (need > wordReal) error_ = 1;
    result = (have ? high << need : 0) | (word >> (32 - need));
    bitBuffer_ = need == 32 ? 0 : word << need;
    bitCount_ = 32 - need;
    realBits_ = std::max(0, wordReal - need);
  }
  return error_ ? 0 : result;
}

uint32_t SwfReader::readBitField(int n) { return n <= 0 ? 0 : takeBits(std::min(n, 32)); }

int32_t SwfReader::readSBits(int n) {
  if (n <= 0) return 0;
  n = std::min(n, 32);
  uint32_t v = takeBits(n);
  if (n < 32 && (v & (uint32_t(1) << (n - 1)))) v |= ~uint32_t(0) << n;
  return int32_t(v);
}

void SwfReader::alignToByte() {
  bitBuffer_ = 0;
  bitCount_ = 0;
  realBits_ = 0;
}

void SwfReader::returnUnusedBitBytes() {
  if (bitCount_ >= 8) {
    position_ -= bitCount_ / 8;
    bitCount_ %= 8;
    realBits_ = std::min(realBits_, bitCount_);
  }
}

void SwfReader::readRect(SRECT* out) {
  alignToByte();
  int n = int(readUBits(5));
  out->xmin = readSBits(n);
  out->xmax = readSBits(n);
  out->ymin = readSBits(n);
  out->ymax = readSBits(n);
  returnUnusedBitBytes();
}

void SwfReader::readMatrix(FixedMatrix* out) {
  alignToByte();
  *out = FixedMatrix{};
  if (readBit()) {
    int n = int(readUBits(5));
    out->a = readSBits(n);
    out->d = readSBits(n);
  }
  if (readBit()) {
    int n = int(readBitField(5));
    out->b = readSBits(n);
    out->c = readSBits(n);
  }
  int n = int(readUBits(5));
  out->tx = readSBits(n);
  out->ty = readSBits(n);
  returnUnusedBitBytes();
  if (position_ > bufferLength()) error_ = 1;
}

bool SwfReader::readMatrixChecked(FixedMatrix* out) {
  if (error_ || position_ < 0 || position_ > bufferLength()) {
    error_ = 1;
    *out = FixedMatrix{};
    return false;
  }
  readMatrix(out);
  if (position_ > end_) error_ = 1;
  return !error_;
}

void SwfReader::readColorTransform(ColorTransformRecord* out, bool withAlpha) {
  alignToByte();
  *out = ColorTransformRecord{};
  uint32_t flags = readUBits(2);
  bool hasAdd = flags & 2, hasMult = flags & 1;
  out->flags = int32_t(flags);
  int n = int(readUBits(4));
  if (hasMult) {
    out->redMultiplier = int16_t(readSBits(n));
    out->greenMultiplier = int16_t(readSBits(n));
    out->blueMultiplier = int16_t(readSBits(n));
    if (withAlpha) out->alphaMultiplier = int16_t(readSBits(n));
  }
  if (hasAdd) {
    out->redOffset = int16_t(readSBits(n));
    out->greenOffset = int16_t(readSBits(n));
    out->blueOffset = int16_t(readSBits(n));
    if (withAlpha) out->alphaOffset = int16_t(readSBits(n));
  }
  returnUnusedBitBytes();
}

bool SwfReader::readColorTransformChecked(ColorTransformRecord* out, bool withAlpha) {
  if (error_ || position_ < 0 || position_ > bufferLength()) {
    error_ = 1;
    *out = ColorTransformRecord{};
    return false;
  }
  readColorTransform(out, withAlpha);
  if (position_ > bufferLength() || position_ > end_) error_ = 1;
  return !error_;
}

void SwfReader::readSoundInfo(SoundInfo* out) {
  SoundInfo scratch;
  SoundInfo* info = out ? out : &scratch;
  *info = SoundInfo{};
  uint8_t flags = readU8();
  info->syncFlags = uint8_t((flags >> 4) & 3);
  if (flags & 0x01) info->inPoint = readU32();
  if (flags & 0x02) info->outPoint = readU32();
  if (flags & 0x04) info->loopCount = readU16();
  if (flags & 0x08) {
    info->envelopeCount = readU8();
    for (int i = 0; i < info->envelopeCount && !error_; ++i) {
      SoundEnvelopePoint point;
      point.position44 = readU32();
      point.leftLevel = readU16();
      point.rightLevel = readU16();
      if (i < 8) info->envelope[i] = point;
    }
  }
}

int SwfReader::checkOffsetTable(int32_t n, uint8_t fontFlags) {
  int32_t entry = (fontFlags & 0x08) ? 4 : 2;
  int32_t length = bufferLength();
  int64_t tableEnd = int64_t(position_) + int64_t(n) * entry;
  bool valid = !error_ && n >= 0 && position_ >= 0 && tableEnd <= end_ && tableEnd < length;
  if (valid) {
    int64_t bound = std::min(end_, length);
    const uint8_t* p = data() + position_;
    for (int32_t i = 0; i < n && valid; ++i) {
      const uint8_t* e = p + int64_t(i) * entry;
      uint32_t offset = entry == 4 ? uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24
                                   : uint32_t(e[0] | e[1] << 8);
      valid = int64_t(offset) + position_ < bound;
    }
  }
  if (!valid) {
    error_ = 1;
    return 0;
  }
  return 1;
}

}  // namespace qz
