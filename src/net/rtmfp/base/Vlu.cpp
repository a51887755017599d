/*
 * Encodes and decodes integers in seven-bit groups, builds option records from them and computes
 * the packet checksum. The readers all go through decodeVlu and report failure as 0 bytes
 * consumed, a count no successful read returns. The append functions go through encodeVlu and
 * report failure as false.
 */
#include "net/rtmfp/base/Vlu.h"

#include "net/rtmfp/base/ByteBuffer.h"

namespace qz::net::rtmfp {

int encodeVlu(uint64_t value, uint8_t* destination) {
  int count = 1;
  for (uint64_t rest = value >> 7; rest; rest >>= 7) ++count;
  if (destination) {
    for (int i = count - 1; i >= 0; --i) {
      // For 300 the count is 2: the first group is 300 >> 7 = 2, written as 0x82, and the last is
      // 44, written as 0x2c without the continuation bit.
      uint8_t group = static_cast<uint8_t>((value >> (7 * (count - 1 - i))) & 0x7f);
      destination[i] = i == count - 1 ? group : static_cast<uint8_t>(group | 0x80);
    }
  }
  return count;
}

size_t decodeVlu(const uint8_t* data, uint64_t* result, const uint8_t* end) {
  if (!data || (end && data >= end)) return 0;
  uint64_t value = 0;
  bool overflow = false;
  for (const uint8_t* p = data;; ++p) {
    if (end && p >= end) return 0;
    // The next shift would push out the top seven bits, so a loss is noted beforehand. Reading
    // goes on to the final byte, so the consumed count still covers the whole encoding.
    if (value >> 57) overflow = true;
    value = (value << 7) | (*p & 0x7fu);
    if (!(*p & 0x80)) {
      if (result) *result = overflow ? UINT64_MAX : value;
      return static_cast<size_t>(p - data) + 1;
    }
  }
}

size_t readVlu(const uint8_t* data, uint64_t* result, const uint8_t* end) {
  uint64_t value = 0;
  size_t consumed = decodeVlu(data, &value, end);
  if (consumed && result) *result = value;
  return consumed;
}

size_t readVluLength(const uint8_t* data, uint32_t* result, const uint8_t* end) {
  if (!data || !end || end < data) return 0;
  uint64_t value = 0;
  size_t consumed = decodeVlu(data, &value, end);
  if (!consumed) return 0;
  // Cannot go below zero, since decodeVlu never consumes bytes at or past end.
  auto available = static_cast<uint64_t>(end - data) - consumed;
  if (value > available) return 0;
  if (result) *result = static_cast<uint32_t>(value);
  return consumed;
}

bool appendVlu(uint64_t value, ByteBuffer* buffer) {
  if (!buffer) return false;
  uint8_t bytes[kVluMaxBytes];
  int n = encodeVlu(value, bytes);
  return buffer->append(bytes, static_cast<uint32_t>(n));
}

bool appendVluOption(uint64_t type, const uint8_t* value, uint32_t n, ByteBuffer* buffer) {
  if (!buffer) return false;
  uint32_t old = buffer->length();
  // The length counts the type as well as the value: type 10 with 4 value bytes gives length 5,
  // and the record takes 6 bytes.
  uint64_t length = static_cast<uint64_t>(encodeVlu(type, nullptr)) + n;
  if (appendVlu(length, buffer) && appendVlu(type, buffer) && buffer->append(value, n)) return true;
  // The length or type may already be in the buffer, and a partial record would be misread as a
  // whole one.
  buffer->setLength(old);
  return false;
}

uint16_t packetChecksum(const uint8_t* bytes, size_t n) {
  // NOTE: a 32-bit sum as the wire format has it; packets are far below the
  // 128 KiB where it could wrap.
  uint32_t s = 0;
  size_t i = 0;
  // Comparing i + 1 with n, rather than i with n - 1, keeps n = 0 from wrapping; empty input
  // yields 0xffff.
  for (; i + 1 < n; i += 2) s += (uint32_t{bytes[i]} << 8) | bytes[i + 1];
  if (i < n) s += bytes[i];
  // One fold can leave a new carry: 0x1ffff becomes 0x10000, and the second fold brings that to
  // 0x10001, whose low 16 bits are the sum 1.
  s = (s & 0xffffu) + (s >> 16);
  s = s + (s >> 16);
  return static_cast<uint16_t>(~s);
}

}  // namespace qz::net::rtmfp
