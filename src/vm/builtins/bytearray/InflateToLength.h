#pragma once
// A zlib stream inflated to a length known beforehand (a SWF header's).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

enum class InflateResult : uint8_t {
  Ok,
  NoDecoder,   ///< the decoder could not be set up
  Damaged,     ///< damaged, or cut off before its end and short of the length
  EndedEarly,  ///< a whole stream that ended short of the length: `out` holds what it gave
};

/// Inflates the zlib stream `data` onto the end of `out` until `out` holds
/// `length` bytes. `out` grows as the data inflates, so a length that
/// claims more than the data holds costs no more than the data gives.
/// Bytes after the stream's end are ignored. With `mustEnd` the stream
/// must end right at the length: one that goes on past it, or has no end,
/// is damaged. A stream that ends before the length gives EndedEarly,
/// loose or strict: other producers write a header's length too large.
InflateResult inflateToLength(const uint8_t* data, size_t size, size_t length, std::vector<uint8_t>& out,
                              bool mustEnd);

}  // namespace qz
