#include "host/ios/SwfImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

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
  // The header's length counts the 8 header bytes too. The output grows
  // as the data inflates, so a header that claims more than the data holds
  // costs no more than the data gives.
  std::vector<uint8_t> out(data, data + 8);
  out[0] = 'F';
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "cannot inflate " + what;
    return false;
  }
  z.next_in = const_cast<uint8_t*>(data + 8);
  z.avail_in = uInt(size - 8);
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < length) {
    size_t have = out.size();
    size_t step = std::min<size_t>(length - have, std::max<size_t>(have, size_t(1) << 16));
    out.resize(have + step);
    z.next_out = out.data() + have;
    z.avail_out = uInt(step);
    rc = inflate(&z, Z_SYNC_FLUSH);
    out.resize(have + (step - z.avail_out));
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ended early
  }
  // A stream that goes on past the header's length is damaged too.
  if (rc == Z_OK && out.size() == length) {
    uint8_t probe;
    z.next_out = &probe;
    z.avail_out = 1;
    rc = inflate(&z, Z_SYNC_FLUSH);
    if (z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || out.size() != length) {
    error = what + " has damaged compressed data";
    return false;
  }
  image = std::move(out);
  return true;
}

}  // namespace qz::host
