#pragma once
// Splits a fuzz input into the choices a target makes (modes, sizes) and the
// bytes its parser reads. Choices come from the front, so the parser's bytes
// stay one contiguous tail the fuzzer can grow and shrink freely.

#include <cstddef>
#include <cstdint>

namespace qz::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  /// The next byte, 0 once the input is used up.
  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  /// A little-endian 16-bit value from the next two bytes.
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  /// The bytes not yet taken (they stay the caller's).
  const uint8_t* rest() const { return data_; }
  size_t restSize() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace qz::fuzz
