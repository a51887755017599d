// Zip archives: the end record and the central directory, then every
// entry's local header and data, stored or inflated, with its size and
// CRC-32 checked. What reads is written again and must read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/zip/ZipFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::storage::zip;
  if (size > (1u << 20)) return -1;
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
