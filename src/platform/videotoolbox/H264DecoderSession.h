#pragma once
// The platform's H.264 decompression session as the video pipeline calls it:
// made from an AVC configuration record (the "avcC" payload, which FLV
// carries as its sequence header), fed access units of length-prefixed NAL
// units with their decode and presentation times, and asked for decoded
// 8-bit 4:2:0 pictures in presentation order. Pictures held back for
// reordering come out after finish(); flush() drops everything in flight.
//
// Input is checked before the library sees it: a record that does not hold
// at least one SPS and one PPS inside its bytes, and an access unit whose
// length prefixes run past its end, are refused with a status. One thread
// at a time (the video decode thread).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/videotoolbox/PlanarPicture.h"

namespace qz::platform {

/// Results of the session calls (0 is success).
enum : int32_t {
  kVideoDecodeOk = 0,
  /// The configuration record is malformed or names nothing this decoder reads.
  kVideoDecodeBadConfiguration = 1,
  /// The access unit's NAL framing is broken or the decoder rejected its data.
  kVideoDecodeBadData = 2,
  /// Decoded pictures wait: take them with nextPicture, then offer the data again.
  kVideoDecodeBusy = 3,
  /// A picture that is not 8-bit 4:2:0 was decoded and dropped.
  kVideoDecodeUnsupportedPicture = 4,
  kVideoDecodeNoMemory = 5,
  /// nextPicture: none is ready.
  kVideoDecodeNoPicture = 6,
};

/// One decoded picture. The planes belong to the session and stay valid
/// until its next call.
struct H264Picture : PlanarPicture {
  /// The presentation time handed in with the access unit it came from.
  int64_t presentationTime = 0;
  bool keyFrame = false;
};

/// What a configuration record says, read without decoding anything. Its
/// first SPS must be readable up to the picture size and describe 8-bit
/// 4:2:0 pictures.
struct AvcConfiguration {
  uint8_t profile = 0, compatibility = 0, level = 0;
  /// Bytes of each NAL unit's length prefix: 1, 2 or 4.
  int32_t lengthSize = 0;
  int32_t spsCount = 0, ppsCount = 0;
  /// The picture size of the first SPS, cropping applied.
  int32_t width = 0, height = 0;
};

/// kVideoDecodeOk and the record's fields, or kVideoDecodeBadConfiguration.
int32_t parseAvcConfiguration(const uint8_t* record, size_t length, AvcConfiguration* out);

class H264DecoderSession {
 public:
  /// Pictures of more pixels than 4096 x 2304 are not decoded.
  static constexpr int64_t kMaxPixels = 4096 * 2304;

  /// A session for the stream the record describes; null with the reason
  /// in `status` (which may be null). A first SPS larger than kMaxPixels is
  /// a bad configuration.
  static std::unique_ptr<H264DecoderSession> create(const uint8_t* record, size_t length, int32_t* status);
  ~H264DecoderSession();
  H264DecoderSession(const H264DecoderSession&) = delete;
  H264DecoderSession& operator=(const H264DecoderSession&) = delete;

  const AvcConfiguration& configuration() const { return config_; }

  /// Takes one access unit. kVideoDecodeBusy leaves it untaken. After
  /// finish(), the next access unit starts a new run of the stream.
  int32_t decode(const uint8_t* data, size_t length, int64_t decodeTime, int64_t presentationTime);
  /// The next picture in presentation order: kVideoDecodeOk and `out`, or
  /// kVideoDecodeNoPicture, or kVideoDecodeUnsupportedPicture (dropped; ask again).
  int32_t nextPicture(H264Picture* out);
  /// No more input for now: the pictures held back become ready.
  int32_t finish();
  /// Drops pictures ready and in flight, keeping the configuration (a seek).
  void flush();

  /// The decoder's description: "kind,codec,maker,,".
  static const char* description();

 private:
  struct Codec;
  H264DecoderSession(std::unique_ptr<Codec> codec, const AvcConfiguration& config);

  std::unique_ptr<Codec> codec_;
  AvcConfiguration config_;
  bool finished_ = false;
};

}  // namespace qz::platform
