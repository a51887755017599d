#include "net/loading/WrappedContent.h"

#include <algorithm>
#include <cstdlib>

#include "media/codecs/Mp3FrameHeader.h"

namespace qz {

namespace {

int bitLength(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// A valid frame header at `at` whose frame ends at the end of the data or
// is followed by another valid header.
bool frameStartsAt(const uint8_t* data, size_t length, size_t at, media::Mp3FrameInfo& info) {
  if (at + 4 > length || data[at] != 0xFF || !media::parseMp3FrameHeader(data + at, info)) return false;
  size_t end = at + size_t(info.frameBits / 8);
  if (end == length) return true;
  media::Mp3FrameInfo next;
  return end + 4 <= length && media::parseMp3FrameHeader(data + end, next);
}

}  // namespace

void SwfTagWriter::writeByte(uint8_t v) {
  flushBits();
  data_.push_back(v);
}

void SwfTagWriter::writeU16(uint16_t v) {
  writeByte(uint8_t(v));
  writeByte(uint8_t(v >> 8));
}

void SwfTagWriter::writeU32(uint32_t v) {
  writeU16(uint16_t(v));
  writeU16(uint16_t(v >> 16));
}

void SwfTagWriter::writeBytes(const uint8_t* data, size_t length) {
  flushBits();
  data_.insert(data_.end(), data, data + length);
}

void SwfTagWriter::writeBits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    pending_ = uint8_t(pending_ | (((value >> i) & 1u) << (freeBits_ - 1)));
    if (--freeBits_ == 0) {
      data_.push_back(pending_);
      pending_ = 0;
      freeBits_ = 8;
    }
  }
}

void SwfTagWriter::flushBits() {
  if (freeBits_ == 8) return;
  data_.push_back(pending_);
  pending_ = 0;
  freeBits_ = 8;
}

void SwfTagWriter::writeRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  uint32_t largest = 0;
  for (int32_t v : {xmin, xmax, ymin, ymax}) largest = std::max(largest, uint32_t(std::abs(int64_t(v))));
  int bits = 1 + std::max(14, bitLength(largest));
  writeBits(uint32_t(bits), 5);
  for (int32_t v : {xmin, xmax, ymin, ymax}) writeBits(uint32_t(v), bits);
  flushBits();
}

void SwfTagWriter::writeStraightEdge(int32_t delta, bool vertical) {
  // Deltas that need more than 15 bits go as several edges of 32767.
  while (std::abs(int64_t(delta)) >= 32768) {
    int32_t step = delta < 0 ? -32767 : 32767;
    writeStraightEdge(step, vertical);
    delta -= step;
  }
  int n = std::max(1, bitLength(uint32_t(std::abs(int64_t(delta)))));
  writeBits(1, 1);  // edge
  writeBits(1, 1);  // straight
  writeBits(uint32_t(n - 1), 4);
  writeBits(0, 1);  // not a general line
  writeBits(vertical ? 1 : 0, 1);
  writeBits(uint32_t(delta), n + 1);
}

void SwfTagWriter::writeScale20Matrix() {
  for (uint8_t b : {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00}) writeByte(b);
}

void SwfTagWriter::beginTag(uint16_t code, bool longHeader) {
  flushBits();
  tagCode_ = code;
  tagStart_ = data_.size();
  tagLong_ = longHeader;
  data_.insert(data_.end(), longHeader ? 6 : 2, uint8_t(0));
}

void SwfTagWriter::endTag() {
  flushBits();
  size_t headerLength = tagLong_ ? 6 : 2;
  size_t length = data_.size() - tagStart_ - headerLength;
  uint16_t word = uint16_t(tagCode_ << 6 | (tagLong_ ? 0x3F : (length & 0x3F)));
  data_[tagStart_] = uint8_t(word);
  data_[tagStart_ + 1] = uint8_t(word >> 8);
  if (tagLong_) {
    for (int i = 0; i < 4; ++i) data_[tagStart_ + 2 + i] = uint8_t(length >> (8 * i));
  }
}

void SwfTagWriter::patchU32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) data_[offset + i] = uint8_t(v >> (8 * i));
}

bool isMp3Stream(const uint8_t* bytes, size_t length) {
  if (length < 4 || (bytes[0] == 'R' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == 'F')) return false;
  media::Mp3FrameInfo info;
  for (size_t at = 0; at + 4 <= length; ++at)
    if (frameStartsAt(bytes, length, at, info)) return true;
  return false;
}

std::vector<uint8_t> wrapMp3Sound(const uint8_t* data, size_t length, uint8_t version) {
  // 1. The first frame, then the frames that follow it while their headers hold.
  size_t first = length;
  media::Mp3FrameInfo info;
  for (size_t at = 0; at + 4 <= length; ++at) {
    if (frameStartsAt(data, length, at, info)) {
      first = at;
      break;
    }
  }
  uint32_t samples = 0;
  if (first < length) {
    const int32_t rate = info.sampleRate;
    int64_t frameSamples = 0;
    size_t at = first;
    media::Mp3FrameInfo frame;
    while (length - at > 3 && media::parseMp3FrameHeader(data + at, frame)) {
      frameSamples += frame.samplesPerFrame;
      at += size_t(frame.frameBits / 8);
      if (frame.frameBits <= 0 || at > length) break;
    }
    samples = uint32_t(double(frameSamples) * 44100.0 / double(rate) + 0.5);
  } else {
    first = 0;
  }
  // 2. A one-pixel stage at 12 frames per second, one frame.
  SwfTagWriter w;
  w.writeBytes(reinterpret_cast<const uint8_t*>("FWS"), 3);
  w.writeByte(version);
  w.writeU32(0);
  w.writeRect(0, 20, 0, 20);
  w.writeU16(0x0C00);
  w.writeU16(1);
  // 3. The sound: MP3, 44 kHz, 16-bit, stereo; its samples; no seek.
  w.beginTag(SwfTagWriter::kLoadedMp3Sound, true);
  w.writeU16(1);
  w.writeBits(2, 4);
  w.writeBits(3, 2);
  w.writeBits(1, 1);
  w.writeBits(1, 1);
  w.writeU32(samples);
  w.writeU16(0);
  w.writeBytes(data + first, length - first);
  w.endTag();
  w.patchU32(4, uint32_t(w.bytes().size()));
  return std::move(w.bytes());
}

}  // namespace qz
