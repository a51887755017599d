#pragma once
// Host names to their ASCII form before the embedded web view loads a URL:
// each label holding non-ASCII characters goes through nameprep (the full
// case folding, NFKC on the Unicode 3.2 data, the prohibited and
// bidirectional checks), the STD3 ASCII rules and Punycode behind "xn--".
// Unassigned code points are let through, as a lookup does. On any failure
// the caller keeps the host it had.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::media {

/// Result codes (0 success).
enum HostNameResult : int32_t {
  kIdnOk = 0,
  kIdnBadArgument = 1,  ///< Missing argument, empty input, or too little room for the Punycode digits.
  kIdnTooLong = 3,      ///< A size limit exceeded, or an overflow in Punycode.
  kIdnFailed = 4,       ///< What hostNameToAscii answers on failure; the detail goes to the error record.
  kIdnProhibited = 201,
  kIdnZeroCodePoint = 202,
  kIdnRightToLeftPlacement = 203,
  kIdnMixedDirection = 204,
  kIdnEmptyAtNormalisation = 205,
  kIdnDecompositionSize = 207,
  kIdnEmptyAtMapping = 208,
  kIdnBeyondUnicode = 209,
  kIdnDisallowedAscii = 300,
  kIdnHyphenAtEdge = 301,
  kIdnAlreadyEncoded = 302,
  kIdnLabelLength = 303,
  kIdnUnpairedSurrogate = 400,
};

/// The error record of hostNameToAscii.
struct HostNameError {
  int32_t code = 0;
  uint32_t codePoint = 0;  ///< The prohibited code point, for kIdnProhibited.
};

/// The whole host: `count` UTF-16 `units` into `output` (`*capacity` bytes,
/// at least 256); on success 0 with the length in `*capacity`, otherwise
/// kIdnBadArgument for bad arguments, or kIdnFailed with the detail in
/// `error`. The output is zero-filled first and holds no partial result.
int32_t hostNameToAscii(const uint16_t* units, int32_t count, char* output, int32_t* capacity, HostNameError* error);

/// Labels split at U+002E, U+3002, U+FF0E and U+FF61, each written followed
/// by "." where a separator was. Capacity at least 1024, count at most 1024.
int32_t domainToAscii(const uint16_t* units, int32_t count, char* output, int32_t* capacity,
                      uint32_t* reported = nullptr);

/// One label (at most 128 units) into `output` (more than 255 bytes).
int32_t labelToAscii(const uint16_t* units, int32_t count, char* output, int32_t* capacity,
                     uint32_t* reported = nullptr);

/// Nameprep of one label into at most `*count` code points of `out`.
int32_t nameprepLabel(const uint16_t* units, int32_t unitCount, uint32_t* out, int32_t* count, uint32_t* reported);

/// Punycode digits of `count` code points into `output` (`*capacity` bytes
/// in, the length written out).
int32_t punycodeEncode(const uint32_t* codePoints, int32_t count, int32_t* capacity, char* output);

/// The ASCII form of a UTF-16 host, or nothing (with the code in `code`).
std::optional<std::string> hostNameToAscii(std::u16string_view host, int32_t* code = nullptr);

}  // namespace qz::media
