#include "host/ios/SwfImage.h"

#include "vm/builtins/bytearray/InflateToLength.h"

namespace qz::host {

bool swfImageFromFile(const uint8_t* data, size_t size, const std::string& what, std::vector<uint8_t>& image,
                      std::string& error) {
  if (!data || size < 8 || data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C' && data[0] != 'Z')) {
    error = what + " is not a SWF file";
    return false;
  }
  if (size > kMaxSwfImage) {
    error = what + " is too large to be a SWF file";
    return false;
  }
  if (data[0] == 'Z') {
    error = what + " is LZMA-compressed, which the host does not read; write it uncompressed or with zlib";
    return false;
  }
  if (data[0] == 'F') {
    image.assign(data, data + size);
    return true;
  }
  uint32_t length = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
  if (length < 8 || length > kMaxSwfImage) {
    error = what + " has a bad length in its header";
    return false;
  }
  // The header's length counts the 8 header bytes too; the stream must
  // end right there.
  std::vector<uint8_t> out(data, data + 8);
  out[0] = 'F';
  switch (inflateToLength(data + 8, size - 8, length, out, true)) {
    case InflateResult::Ok:
      break;
    case InflateResult::NoDecoder:
      error = "cannot inflate " + what;
      return false;
    case InflateResult::Damaged:
      error = what + " has damaged compressed data";
      return false;
  }
  image = std::move(out);
  return true;
}

}  // namespace qz::host
