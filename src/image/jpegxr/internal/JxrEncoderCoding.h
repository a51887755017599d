#pragma once
// The parts of the encoder's macroblock coding that carry no variable-length
// code of their own: splitting values by the model bits, the refinement and
// flexbits bits below them, and the adaptive scan of a block into run-level
// pairs, which moves the scan order exactly as the decoder's placement does.

#include <cstdint>

namespace qz {

class JxrBitWriter;
struct JxrScanOrder;

/// One run-level pair: `run` zeros in scan order, then `level` (not 0).
struct JxrRunLevel {
  int32_t run;
  int32_t level;
};

/// Shifts `count` values right by `bits` (magnitudes; the sign is kept) into
/// `out`; answers how many results are not 0.
int32_t splitByModelBits(const int32_t* values, int count, uint32_t bits, int32_t* out);

/// The low `bits` bits of |value|, most significant first, then a sign bit
/// (1 negative) when the part above them is 0 and the value is not.
void writeRefinementBits(JxrBitWriter& writer, int32_t value, uint32_t bits);

/// Flexbits of one block's 15 highpass values (stored positions 1-15 at
/// [0, 14]) with model bits `bits` and trim `trim`: nothing when trim >= bits;
/// otherwise, in the order of positions 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14,
/// 3, 7, 11, 15, bits trim to bits - 1 of the magnitude and, when the
/// magnitude has nothing above bit bits - 1 and those bits are not all 0,
/// the sign.
void writeFlexbits(JxrBitWriter& writer, const int32_t* highpass, uint32_t bits, uint32_t trim);

/// Walks the 15 coefficients of a block (raster positions 1-15, value of
/// position p at values[p - 1]) in the scan's current order, turns them into
/// run-level pairs and updates the scan at every non-zero coefficient as the
/// decoder does when it places one. Answers the number of pairs (at most 15).
int jxrScanRunLevels(JxrScanOrder& scan, const int32_t* values, JxrRunLevel pairs[16]);

}  // namespace qz
