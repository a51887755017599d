#include "image/jpegxr/internal/JxrEncoderCoding.h"

#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"

namespace qz {

namespace {

uint32_t magnitude(int32_t v) { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

}  // namespace

int32_t splitByModelBits(const int32_t* values, int count, uint32_t bits, int32_t* out) {
  int32_t nonZero = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t high = magnitude(values[i]) >> bits;
    // Negated as an unsigned word: INT32_MIN keeps its own value.
    out[i] = int32_t(values[i] < 0 ? 0u - high : high);
    if (high != 0) ++nonZero;
  }
  return nonZero;
}

void writeRefinementBits(JxrBitWriter& writer, int32_t value, uint32_t bits) {
  if (bits == 0) return;
  const uint32_t m = magnitude(value);
  writer.putBits(m & ((1u << bits) - 1), int(bits));
  if ((m >> bits) == 0 && m != 0) writer.putBit(value < 0 ? 1 : 0);
}

void writeFlexbits(JxrBitWriter& writer, const int32_t* highpass, uint32_t bits, uint32_t trim) {
  static constexpr int kOrder[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  if (trim >= bits) return;
  const uint32_t n = bits - trim;
  for (int position : kOrder) {
    const int32_t v = highpass[position - 1];
    const uint32_t m = magnitude(v);
    const uint32_t refinement = (m >> trim) & ((1u << n) - 1);
    writer.putBits(refinement, int(n));
    if ((m >> bits) == 0 && refinement != 0) writer.putBit(v < 0 ? 1 : 0);
  }
}

int jxrScanRunLevels(JxrScanOrder& scan, const int32_t* values, JxrRunLevel pairs[16]) {
  int count = 0;
  int32_t run = 0;
  for (int k = 0; k < 15; ++k) {
    const int32_t v = values[scan.order[k] - 1];
    if (v == 0) {
      ++run;
      continue;
    }
    pairs[count++] = {run, v};
    run = 0;
    // The decoder moves the order after placing this coefficient; the swap
    // touches only indices k - 1 and k, which this walk has passed.
    updateScanOrder(scan, k);
  }
  return count;
}

}  // namespace qz
