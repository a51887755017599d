// The frame of shared-object files.
#include "storage/sharedobject/SharedObjectFile.h"

#include <cstring>

#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {

namespace {

constexpr uint8_t kMagic[4] = {'T', 'C', 'S', 'O'};

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

/// A block header at `at`: its tag, the body's start and length; false when
/// the header or body runs past `length`.
bool blockAt(const uint8_t* data, size_t length, size_t at, uint32_t* tag, size_t* body, size_t* bodyLength) {
  // Ruling out a length below 2 first keeps length - 2 from wrapping. An `at` equal to `length` is
  // allowed and answers false.
  if (length < 2 || at > length - 2) return false;
  uint32_t word = be16(data + at);
  *tag = word >> 6;
  // The word packs the tag above a six-bit length: 0x0085 gives tag 2 and length 5. When the six
  // bits equal kLongLengthMark, the real length follows as four big-endian bytes.
  size_t n = word & 0x3F;
  size_t start = at + 2;
  if (n == TaggedBlockBuffer::kLongLengthMark) {
    if (start > length || length - start < 4) return false;
    n = be32(data + start);
    start += 4;
  }
  // The long form allows n up to 0xFFFFFFFF, so it is compared with the bytes left and not added
  // to start.
  if (start > length || n > length - start) return false;
  *body = start;
  *bodyLength = n;
  return true;
}

}  // namespace

bool readSharedObjectFileFrame(const uint8_t* data, size_t length, SharedObjectFileFrame* out) {
  if (!data || length < 10) return false;
  uint32_t tag = 0;
  size_t body = 0, bodyLength = 0;
  if (!blockAt(data, length, 0, &tag, &body, &bodyLength) || tag != kSharedObjectFileTag) return false;
  const size_t end = body + bodyLength;
  size_t p = body;
  // From here on fields are measured against the end of the block, not of the file. Each step of p
  // is checked first, so p never passes end and end - p cannot wrap.
  if (end - p < 6 || std::memcmp(data + p, kMagic, 4) != 0) return false;
  p += 4;
  out->version = be16(data + p);
  p += 2;
  if (out->version < 2 || out->version > 4) return false;
  out->reservedWord = 0;
  if (out->version == 4) {
    if (end - p < 4) return false;
    out->reservedWord = be32(data + p);
    p += 4;
  }
  if (end - p < 2) return false;
  size_t nameLength = be16(data + p);
  p += 2;
  if (end - p < nameLength) return false;
  out->name.assign(reinterpret_cast<const char*>(data + p), nameLength);
  p += nameLength;
  if (end - p < 4) return false;
  // recordsStart is the offset of the encoding word itself, so p is not moved past it.
  out->recordsStart = p;
  out->encodingWord = be32(data + p);
  out->blockEnd = end;
  out->longNameKey.clear();
  // The key block is optional; a damaged one only loses the key.
  if (blockAt(data, length, end, &tag, &body, &bodyLength) && tag == kSharedObjectKeyTag && bodyLength >= 2) {
    // tag, body and bodyLength now describe the second block, which starts where the main one
    // ends.
    size_t keyLength = be16(data + body);
    if (keyLength <= bodyLength - 2) out->longNameKey.assign(reinterpret_cast<const char*>(data + body + 2), keyLength);
  }
  return true;
}

bool sharedObjectNameMatches(const std::string& stored, const std::string& name) {
  if (stored.size() != name.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    // Only A to Z are folded; the bytes of a letter outside ASCII must match exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(stored[i])) != lower(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

bool writeSharedObjectFile(TaggedBlockBuffer& buffer, uint32_t reservedWord, const std::string& name,
                           const std::string& longNameKey,
                           const std::function<bool(TaggedBlockBuffer&)>& writeRecords) {
  buffer.beginBlock(kSharedObjectFileTag, true);
  buffer.writeBytes(kMagic, 4);
  buffer.writeU16(kSharedObjectFileVersion);
  buffer.writeU32(reservedWord);
  buffer.writeStringBytes(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()),
                          TaggedBlockBuffer::kShortString);
  bool wrote = writeRecords(buffer);
  // The main block is closed before the key block begins, so the key block follows it, at the
  // offset where the reader looks for it.
  buffer.endBlock();
  if (!longNameKey.empty()) {
    buffer.beginBlock(kSharedObjectKeyTag, true);
    buffer.writeStringBytes(reinterpret_cast<const uint8_t*>(longNameKey.data()),
                            static_cast<uint32_t>(longNameKey.size()), TaggedBlockBuffer::kShortString);
    buffer.endBlock();
  }
  // The frame and the key block are in the buffer even when this is false, so the caller has to
  // look at the result before storing the image.
  return wrote;
}

}  // namespace qz
