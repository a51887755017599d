#pragma once
// SwfBodyInflater: decodes the body of a compressed SWF file ("CWS" zlib,
// "ZWS" LZMA) piece by piece, straight into the uncompressed image that the
// loaded-movie stream allocated, so that the image can be read while the
// rest of the file is still arriving. Owned by one stream; a failed call
// leaves it unusable (the stream then fails the load).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz {

/// What one decode call did. `consumed` input bytes were taken (the text
/// guard examines exactly those) and `produced` bytes written.
struct InflateStep {
  bool ok = false;
  size_t consumed = 0;
  size_t produced = 0;
};

class SwfBodyInflater {
 public:
  enum class Kind : int32_t { Zlib = 0, Lzma = 1 };
  /// The 4-byte compressed length and the 5 property bytes that open an LZMA body.
  static constexpr size_t kLzmaPrefixLength = 9;

  explicit SwfBodyInflater(Kind kind);
  ~SwfBodyInflater();
  SwfBodyInflater(const SwfBodyInflater&) = delete;
  SwfBodyInflater& operator=(const SwfBodyInflater&) = delete;

  Kind kind() const { return kind_; }
  /// The zlib stream reached its end, or the LZMA body its end mark.
  bool finished() const { return finished_; }

  /// One zlib piece into `out` (`space` bytes free). After the end of the
  /// stream nothing more is taken (trailing bytes are not the body's);
  /// input left over because the output was full makes the next call fail.
  [[nodiscard]] InflateStep inflateZlib(const uint8_t* in, size_t length, uint8_t* out, size_t space);

  /// The LZMA prefix, before the first inflateLzma. `outputLimit` is the
  /// whole uncompressed body: no match reaches further back, so the
  /// decoder's dictionary never needs to be larger (a header cannot make
  /// it allocate more than the body it describes).
  void setLzmaPrefix(const uint8_t (&prefix)[kLzmaPrefixLength], uint32_t outputLimit);
  /// One LZMA piece into `out` (`space` bytes free).
  [[nodiscard]] InflateStep inflateLzma(const uint8_t* in, size_t length, uint8_t* out, size_t space);

  /// The image is full: whether the rest of the body, decoded into a small
  /// scratch area, still gives bytes (the body is longer than its header
  /// says). Input the full image left over is forgiven here; trailing
  /// checksum and end-mark bytes give none.
  bool decodesPastEnd(const uint8_t* in, size_t length);

  /// Frees the decoder states and clears the counters.
  void reset();

 private:
  struct State;
  Kind kind_;
  bool finished_ = false;
  bool failed_ = false;
  size_t pendingInput_ = 0;  ///< Input the last zlib call left (not 0: the next call fails).
  uint8_t lzmaPrefix_[kLzmaPrefixLength] = {};
  uint32_t outputLimit_ = 0;
  uint64_t consumed_ = 0;  ///< Compressed bytes taken so far.
  std::unique_ptr<State> state_;
};

/// Whether `bytes` are valid UTF-8 as far as they go; `pending` carries the
/// continuation bytes still due from one call to the next (start at 0).
/// The lead bytes of the old five- and six-byte forms count as text.
bool isUtf8Text(const uint8_t* bytes, size_t length, int32_t& pending);

}  // namespace qz
