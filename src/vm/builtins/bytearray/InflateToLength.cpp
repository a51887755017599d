/*
 * Inflates a zlib stream in growing steps, then sorts the outcome by how the stream ended and how
 * much it gave.
 */
#include "vm/builtins/bytearray/InflateToLength.h"

#include <zlib.h>

#include <algorithm>

namespace qz {

InflateResult inflateToLength(const uint8_t* data, size_t size, size_t length, std::vector<uint8_t>& out,
                              bool mustEnd) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return InflateResult::NoDecoder;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = uInt(size);
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < length) {
    size_t have = out.size();
    // With a length of 200000 and an empty start, full steps bring the output to 65536, 131072 and
    // 200000.
    size_t step = std::min<size_t>(length - have, std::max<size_t>(have, size_t(1) << 16));
    out.resize(have + step);
    z.next_out = out.data() + have;
    z.avail_out = uInt(step);
    rc = inflate(&z, Z_SYNC_FLUSH);
    // Drops the part of the step that inflate left unfilled.
    out.resize(have + (step - z.avail_out));
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ended early
  }
  // The output can be full before inflate has reached the stream's end, leaving rc at Z_OK.
  if (mustEnd && rc == Z_OK && out.size() == length) {
    // One byte more than the length would be a stream that goes on.
    uint8_t probe;
    z.next_out = &probe;
    z.avail_out = 1;
    rc = inflate(&z, Z_SYNC_FLUSH);
    if (z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  if (rc == Z_STREAM_END && out.size() < length) return InflateResult::EndedEarly;
  bool ended = rc == Z_STREAM_END || (!mustEnd && rc == Z_OK);
  return ended && out.size() == length ? InflateResult::Ok : InflateResult::Damaged;
}

}  // namespace qz
