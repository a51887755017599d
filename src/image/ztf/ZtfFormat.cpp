#include "image/ztf/ZtfFormat.h"

namespace qz {

namespace {

// Reads big-endian fields; a byte past the end reads as 0 and the cursor
// stops at the end, so a short header fails on its values, never reads out.
struct HeaderReader {
  const uint8_t* data;
  size_t length;
  size_t pos;

  bool has(size_t n) const { return pos <= length && length - pos >= n; }
  uint32_t byte() {
    if (pos >= length) return 0;
    return data[pos++];
  }
  uint64_t be(uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | byte();
    return v;
  }
};

}  // namespace

bool ztfIsBlockCode(uint32_t code) { return (code >= 2 && code <= 5) || (code >= 10 && code <= 13); }

uint32_t ZtfHeader::levelWidth(int level) const {
  const uint32_t w = (1u << log2Width) >> level;
  return w ? w : 1;
}

uint32_t ZtfHeader::levelHeight(int level) const {
  const uint32_t h = (1u << log2Height) >> level;
  return h ? h : 1;
}

bool readZtfHeader(const uint8_t* data, size_t length, const ZtfHeaderRules& rules, ZtfHeader* out) {
  *out = ZtfHeader{};
  // 1. Signature.
  if (data == nullptr || length < 7 || data[0] != 'Z' || data[1] != 'T' || data[2] != 'F') return false;
  HeaderReader r{data, length, 3};
  // 2. The new layout carries its own version after a marker byte.
  const bool newLayout = length >= 8 && data[6] == 0xFF;
  uint8_t version = rules.presetVersion;
  if (newLayout) {
    if (rules.apiVersion < 30) return false;
    version = data[7];
    if (rules.apiVersion <= 45 && version > 2) return false;
    r.pos = 8;
  }
  // 3. ETC2 blocks exist only in version 3 files.
  if (rules.wantsEtc2 && version < 3) return false;
  // 4. The whole payload must be present.
  const uint64_t payload = r.be(version == 0 ? 3 : 4);
  const uint64_t headerBytes = newLayout ? 12 : 6;
  if (payload > uint64_t(length) || uint64_t(length) - payload < headerBytes) return false;
  // 5. Format code by version.
  const uint32_t formatByte = r.byte();
  const uint32_t code = formatByte & 0x7F;
  if (code > (version >= 3 ? 13u : 11u)) return false;
  // 6. Sizes.
  const uint32_t log2w = r.byte(), log2h = r.byte();
  if (log2w > 12 || log2h > 12) return false;
  // 7. Levels: a chain no longer than the longer side allows.
  if (!r.has(1)) return false;
  const uint32_t levels = r.byte();
  if (levels < 1 || levels > 13) return false;
  if (levels - 1 > log2w && levels - 1 > log2h) return false;
  // 8. Large block textures need at least one smaller level.
  const bool blocks = ztfIsBlockCode(code);
  if (blocks && (log2w >= 11 || log2h >= 11) && levels < 2) return false;
  // 9. Codes 4 and 5 only for callers that take them.
  if ((code == 4 || code == 5) && rules.codes45 != ZtfCodes45::Allowed) return false;

  out->version = version;
  out->formatByte = formatByte;
  out->log2Width = log2w;
  out->log2Height = log2h;
  out->levelCount = int32_t(levels);
  out->payloadLength = payload;
  out->levelDataOffset = r.pos;
  out->alpha = code == 1 || code == 6 || code == 4 || code == 5 || code == 10 || code == 11 || code == 13;
  out->etc2Format = code == 12 || code == 13;
  return true;
}

}  // namespace qz
