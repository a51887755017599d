#pragma once
// Variable-length unsigned integers (7 value bits per byte, most significant
// group first, bit 7 set on every byte but the last), option records
// {VLU length, VLU type, value}, and the 16-bit ones'-complement checksum in
// front of each packet body.

#include <cstddef>
#include <cstdint>

namespace qz::net::rtmfp {

class ByteBuffer;

constexpr int kVluMaxBytes = 10;

/// Writes the encoding of `value` (when `destination` is not null) and
/// returns its length, 1 to 10.
int encodeVlu(uint64_t value, uint8_t* destination);
/// Reads one VLU: the bytes consumed, 0 for null data, data not below a
/// non-null end, or an end reached before the last byte. Without an end the
/// read is unbounded (only for data known to be terminated). Values past 64
/// bits saturate to 2^64 - 1. Stores the value on success when given.
size_t decodeVlu(const uint8_t* data, uint64_t* result, const uint8_t* end);
/// decodeVlu whose result is written only on success.
size_t readVlu(const uint8_t* data, uint64_t* result, const uint8_t* end);
/// A VLU length that must fit in the bytes after it: 0 when end is null or
/// below data, the VLU cannot be read or the length runs past end.
size_t readVluLength(const uint8_t* data, uint32_t* result, const uint8_t* end);
bool appendVlu(uint64_t value, ByteBuffer* buffer);
/// VLU(length of VLU(type) + n), VLU(type), the n value bytes; on failure
/// the buffer is cut back to its old length.
bool appendVluOption(uint64_t type, const uint8_t* value, uint32_t n, ByteBuffer* buffer);

/// Sum of the big-endian 16-bit words; an odd trailing byte is added as it
/// stands (NOT shifted into a word's high half: the wire format's rule);
/// folded twice; complemented.
uint16_t packetChecksum(const uint8_t* bytes, size_t n);

}  // namespace qz::net::rtmfp
