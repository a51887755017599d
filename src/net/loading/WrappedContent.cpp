/*
 * Builds a SWF movie in memory by appending to one byte vector. Whole bytes and single bits share
 * that vector: bits collect in pending_ and the byte writers flush it first, so byte data starts
 * on a byte boundary. A tag is opened with a blank header that endTag fills in once the body's
 * length is known, so tags cannot be nested. wrapHtml runs the writer through the header, the code
 * block, the page and the class bindings, then patches the total length.
 */
#include "net/loading/WrappedContent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "htmlpage_block.h"
#include "vm/abc/AotAbcInfo.h"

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
    // Bits fill each byte from the top down: with freeBits_ at 8 the next bit lands in bit 7. A
    // negative value cast to unsigned keeps its two's complement low bits, which is what signed
    // fields need.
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
  // The extra bit is the sign. A width of 550 pixels is 11000 units, which takes 14 bits, so the
  // fields are 15 wide; 1000 pixels is 20000 units and gives 16.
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
  // The width is stored as n - 1 in four bits, which is why n stays within 1 to 15. A delta of
  // 40000 becomes an edge of 32767 and one of 7233, the latter with n = 13 and a 14-bit signed
  // field.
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
  // An offset and not a pointer, because the vector may reallocate while the body is written.
  tagStart_ = data_.size();
  tagLong_ = longHeader;
  data_.insert(data_.end(), longHeader ? 6 : 2, uint8_t(0));
}

void SwfTagWriter::endTag() {
  flushBits();
  size_t headerLength = tagLong_ ? 6 : 2;
  size_t length = data_.size() - tagStart_ - headerLength;
  // The low six bits hold the length, and 0x3F there announces a 32-bit length after the word, so
  // a short header suits only bodies under 63 bytes. Code 69 with a long header gives 0x117F,
  // stored as 7F 11.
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

std::vector<uint8_t> wrapHtml(const uint8_t* bytes, size_t length, int32_t stageWidth, int32_t stageHeight) {
  // The movie's block is compiled: its stub names the record, which the
  // loader finds once it is registered (registering twice is harmless).
  registerAotStubRecord(&qz_aot_htmlpage_record);
  SwfTagWriter w;
  const uint8_t head[] = {'F', 'W', 'S', kWrappedHtmlVersion};
  w.writeBytes(head, sizeof head);
  // Holds the place of the file length, patched at offset 4 once everything is written.
  w.writeU32(0);
  w.writeRect(0, std::max(stageWidth, 0) * 20, 0, std::max(stageHeight, 0) * 20);
  w.writeU16(0x1800);  // 24 frames a second
  w.writeU16(1);
  // FileAttributes: ActionScript 3.
  w.beginTag(69, true);
  w.writeU32(8);
  w.endTag();
  // DoABC: flags 1 (lazy), the name, the block.
  w.beginTag(82, true);
  w.writeU32(1);
  static const char kName[] = "merged";
  // sizeof counts the terminating zero, which the format needs to end the name.
  w.writeBytes(reinterpret_cast<const uint8_t*>(kName), sizeof kName);
  w.writeBytes(qz_aot_htmlpage_stub, kAotStubLength);
  w.endTag();
  // DefineBinaryData 1: the page.
  w.beginTag(87, true);
  w.writeU16(1);
  w.writeU32(0);
  if (length) w.writeBytes(bytes, length);
  w.endTag();
  // SymbolClass: the page's class, then the document class.
  w.beginTag(76, true);
  w.writeU16(2);
  // Binds the class to character 1, the id given to the page's data above.
  w.writeU16(1);
  w.writeBytes(reinterpret_cast<const uint8_t*>(kWrappedHtmlPageClass), sizeof kWrappedHtmlPageClass);
  static const char kMain[] = "Main";
  // Id 0 stands for the movie itself, which makes this the document class.
  w.writeU16(0);
  w.writeBytes(reinterpret_cast<const uint8_t*>(kMain), sizeof kMain);
  w.endTag();
  w.beginTag(1, false);
  w.endTag();
  w.beginTag(0, false);
  w.endTag();
  w.patchU32(4, static_cast<uint32_t>(w.bytes().size()));
  // bytes() returns a reference, so the move is what avoids copying the whole movie.
  return std::move(w.bytes());
}

}  // namespace qz
