#include "text/fields/EditTextDefinition.h"

#include <cstring>

#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// Little-endian reads that stay inside the body; a read past its end gives
// 0 and marks the body short.
class BodyReader {
 public:
  BodyReader(const uint8_t* data, int32_t length) : data_(data), length_(length) {}
  uint32_t u8() {
    if (position_ >= length_) {
      markShort();
      return 0;
    }
    return data_[position_++];
  }
  uint32_t u16() {
    if (length_ - position_ < 2) {
      position_ = length_;
      markShort();
      return 0;
    }
    uint32_t v = uint32_t(data_[position_]) | uint32_t(data_[position_ + 1]) << 8;
    position_ += 2;
    return v;
  }
  // The bytes up to the next 0 byte; an unterminated string keeps the bytes
  // to the end and marks the body short.
  std::string string() {
    if (position_ >= length_) {
      markShort();
      return {};
    }
    const uint8_t* start = data_ + position_;
    const void* zero = std::memchr(start, 0, size_t(length_ - position_));
    if (!zero) {
      std::string s(reinterpret_cast<const char*>(start), size_t(length_ - position_));
      position_ = length_;
      markShort();
      return s;
    }
    const size_t n = size_t(static_cast<const uint8_t*>(zero) - start);
    position_ += int32_t(n) + 1;
    return std::string(reinterpret_cast<const char*>(start), n);
  }
  bool wasShort() const { return short_; }

 private:
  void markShort() { short_ = true; }
  const uint8_t* data_;
  int32_t length_;
  int32_t position_ = 0;
  bool short_ = false;
};

}  // namespace

EditTextDefinition readEditTextDefinition(const uint8_t* body, int32_t length) {
  EditTextDefinition d;
  if (!body || length < 1) return d;
  BodyReader r(body, length);
  using F = TextFieldCore;
  d.flags = uint16_t(r.u16());
  // The file holds the font id, then the class name, then one height for either.
  if (d.flags & F::kHasFont) d.fontId = uint16_t(r.u16());
  if (d.flags & F::kHasFontClass) d.fontClass = r.string();
  if (d.flags & (F::kHasFont | F::kHasFontClass)) d.fontHeight = uint16_t(r.u16());
  if (d.flags & F::kHasTextColor) {
    const uint32_t red = r.u8(), green = r.u8(), blue = r.u8(), alpha = r.u8();
    d.textColor = alpha << 24 | red << 16 | green << 8 | blue;
  }
  if (d.flags & F::kHasMaxLength) d.maxLength = uint16_t(r.u16());
  if (d.flags & F::kHasLayout) {
    d.align = uint8_t(r.u8());
    d.leftMargin = uint16_t(r.u16());
    d.rightMargin = uint16_t(r.u16());
    d.indent = int16_t(r.u16());
    d.leading = int16_t(r.u16());
  }
  d.variableName = r.string();
  if (d.flags & F::kHasText) d.initialText = r.string();
  d.status = r.wasShort() ? EditTextDefinition::Status::Truncated : EditTextDefinition::Status::Complete;
  return d;
}

}  // namespace qz
