// Zip archives: the end record and the central directory, then every
// entry's local header and data, stored or inflated, with its size and
// CRC-32 checked. What reads is written again and must read back alike.
// First input byte: bit 0 makes every entry's CRC-32 right first, so that
// mutated entries reach the inflate and the rewrite instead of stopping at
// the checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/zip/ZipFormat.h"

namespace {

using namespace qz::storage::zip;

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Writes each entry's CRC-32 of what its data decodes to into the field the
// reader takes it from: the local header's, or the central record's where
// the local header leaves it to a data descriptor or 0.
void fixEntryCrcs(std::vector<uint8_t>& zip) {
  Directory dir;
  if (readDirectory(zip.data(), zip.size(), &dir) != ZipError::None) return;
  for (const CentralRecord& record : dir.entries) {
    StoredData stored;
    if (locateData(zip.data(), zip.size(), record, &stored) != ZipError::None) continue;
    std::vector<uint8_t> bytes;
    if (stored.method == kMethodDeflated) {
      if (!inflateRaw(stored.bytes, stored.compressedSize, stored.uncompressedSize, &bytes)) continue;
    } else {
      bytes.assign(stored.bytes, stored.bytes + stored.compressedSize);
    }
    const uint32_t crc = crc32Of(bytes.data(), bytes.size());
    uint8_t* local = zip.data() + record.localHeaderOffset;
    const bool described = (stored.generalFlags & kFlagDataDescriptor) != 0;
    const bool fromLocal = !described && (local[14] | local[15] | local[16] | local[17]) != 0;
    if (fromLocal) put32(local + 14, crc);
    else put32(zip.data() + size_t{dir.centralOffset} + record.recordOffset + 16, crc);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  std::vector<uint8_t> fixed;
  if (data[0] & 1) {
    fixed.assign(data + 1, data + size);
    fixEntryCrcs(fixed);
  }
  ++data, --size;
  if (!fixed.empty()) data = fixed.data();
  Directory dir;
  if (readDirectory(data, size, &dir) != ZipError::None) return 0;
  std::vector<uint8_t> rewritten;
  Writer writer(&rewritten);
  std::vector<std::vector<uint8_t>> decoded;
  for (const CentralRecord& record : dir.entries) {
    if (decoded.size() == 64) break;
    (void)flagsFromAttributes(record.externalAttributes);
    StoredData stored;
    std::vector<uint8_t> bytes;
    if (locateData(data, size, record, &stored) != ZipError::None) continue;
    if (decodeData(stored, &bytes) != ZipError::None) {
      if (!bytes.empty()) std::abort();  // a refused entry answers nothing
      continue;
    }
    if (bytes.size() != stored.uncompressedSize) std::abort();
    // The unchecked inflate a script's read of a deflated entry makes.
    std::vector<uint8_t> raw;
    if (stored.method == kMethodDeflated) (void)inflateRaw(stored.bytes, stored.compressedSize, 1u << 24, &raw);
    const bool compress = decoded.size() % 2 == 0;
    if (writer.add({record.name, compress, record.externalAttributes, {record.time, record.date}, bytes.data(),
                    bytes.size()}) != ZipError::None)
      std::abort();
    decoded.push_back(std::move(bytes));
  }
  uint32_t written = 0;
  if (writer.finish(&written) != ZipError::None) std::abort();
  Directory again;
  if (readDirectory(rewritten.data(), rewritten.size(), &again) != ZipError::None) std::abort();
  if (again.entries.size() != decoded.size()) std::abort();
  for (size_t i = 0; i < decoded.size(); ++i) {
    StoredData stored;
    std::vector<uint8_t> bytes;
    if (locateData(rewritten.data(), rewritten.size(), again.entries[i], &stored) != ZipError::None) std::abort();
    if (decodeData(stored, &bytes) != ZipError::None || bytes != decoded[i]) std::abort();
  }
  return 0;
}
