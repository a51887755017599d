/*
 * Walks an AMF0 body front to back with one cursor, keeping the numbers found under four keys and
 * stepping over the rest. readMetaDataFields checks the call name and the container type, then
 * reads key, marker and value in turn. A value it has no use for goes to skipValue, which handles
 * nested objects by way of skipProperties and itself. The cursor must end exactly behind each
 * value, or the next key would be read from the middle of one.
 */
#include "media/video/netstream/MetaDataFields.h"

#include <cstring>
#include <string_view>

namespace qz::media {
namespace {

class Scanner {
 public:
  Scanner(const uint8_t* p, uint32_t n) : p_(p), n_(n) {}
  bool take(uint32_t count, const uint8_t*& at) {
    // pos_ never exceeds n_, so this subtraction cannot wrap, while pos_ + count could with a
    // 32-bit length from the body. With 3 bytes left, take(4) fails and leaves the cursor in
    // place.
    if (n_ - pos_ < count) return false;
    at = p_ + pos_;
    pos_ += count;
    return true;
  }
  bool u8(uint8_t& v) {
    const uint8_t* at;
    if (!take(1, at)) return false;
    v = *at;
    return true;
  }
  bool u16(uint32_t& v) {
    const uint8_t* at;
    if (!take(2, at)) return false;
    v = uint32_t(at[0]) << 8 | at[1];
    return true;
  }
  bool u32(uint32_t& v) {
    const uint8_t* at;
    if (!take(4, at)) return false;
    v = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    return true;
  }
  bool number(double& v) {
    const uint8_t* at;
    if (!take(8, at)) return false;
    uint64_t bits = 0;
    // Building the integer from big-endian bytes first makes the copy independent of the host's
    // byte order: 40 74 and six zero bytes give 320.
    for (int i = 0; i < 8; ++i) bits = bits << 8 | at[i];
    std::memcpy(&v, &bits, 8);
    return true;
  }
  bool shortString(std::string_view& s) {
    uint32_t len;
    const uint8_t* at;
    if (!u16(len) || !take(len, at)) return false;
    s = std::string_view(reinterpret_cast<const char*>(at), len);
    return true;
  }

  /// Skips one value of type `marker`; nested values to a bounded depth.
  bool skipValue(uint8_t marker, int depth) {
    if (depth > 32) return false;
    const uint8_t* at;
    uint32_t v;
    std::string_view s;
    double d;
    switch (marker) {
      case 0x00: return number(d);
      case 0x01: return take(1, at);
      case 0x02: return shortString(s);
      case 0x03: return skipProperties(depth + 1);
      case 0x05:
      case 0x06: return true;
      case 0x07: return u16(v);
      // The count is read only to get past it; the end marker closes the pairs.
      case 0x08: return u32(v) && skipProperties(depth + 1);
      case 0x0A: {
        if (!u32(v)) return false;
        for (uint32_t i = 0; i < v; ++i) {
          uint8_t m;
          // Each element uses up at least its marker byte, so a huge count stops when the body
          // runs out.
          if (!u8(m) || !skipValue(m, depth + 1)) return false;
        }
        return true;
      }
      case 0x0B: return take(10, at);
      case 0x0C:
      case 0x0F: return u32(v) && take(v, at);
      default: return false;
    }
  }
  /// Name/value pairs up to the end marker (an empty name, then 9).
  bool skipProperties(int depth) {
    for (;;) {
      std::string_view name;
      uint8_t m;
      if (!shortString(name) || !u8(m)) return false;
      if (name.empty() && m == 0x09) return true;
      if (!skipValue(m, depth)) return false;
    }
  }

 private:
  const uint8_t* p_;
  uint32_t n_;
  uint32_t pos_ = 0;
};

}  // namespace

MetaDataFields readMetaDataFields(const uint8_t* body, uint32_t length) {
  MetaDataFields out;
  if (!body) return out;
  Scanner s(body, length);
  uint8_t m;
  std::string_view name;
  if (!s.u8(m) || m != 0x02 || !s.shortString(name) || name != "onMetaData") return out;
  if (!s.u8(m)) return out;
  uint32_t count;
  if (m == 0x08) {
    if (!s.u32(count)) return out;
  } else if (m != 0x03) {
    return out;
  }
  out.isMetaData = true;
  bool haveFrameRate = false;
  double videoFrameRate = 0;
  bool haveVideoFrameRate = false;
  for (;;) {
    std::string_view key;
    if (!s.shortString(key) || !s.u8(m)) break;
    if (key.empty() && m == 0x09) break;
    if (m == 0x00) {
      double v;
      if (!s.number(v)) break;
      if (key == "width") {
        out.hasWidth = true;
        out.width = v;
      } else if (key == "height") {
        out.hasHeight = true;
        out.height = v;
      } else if (key == "framerate") {
        haveFrameRate = true;
        out.frameRate = v;
      } else if (key == "videoframerate") {
        haveVideoFrameRate = true;
        videoFrameRate = v;
      }
    } else if (!s.skipValue(m, 0)) {
      break;
    }
  }
  // "framerate" wins in either order: 25 there and 30 under "videoframerate" give 25. A scan cut
  // short also gets here.
  if (!haveFrameRate && haveVideoFrameRate) out.frameRate = videoFrameRate;
  out.hasFrameRate = haveFrameRate || haveVideoFrameRate;
  return out;
}

}  // namespace qz::media
