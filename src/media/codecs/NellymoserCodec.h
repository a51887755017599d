#pragma once
// The Nellymoser decoder of one stream, and the small handle API over the
// encoder and the decoder that the microphone and stream audio use: each
// handle carries a magic word and its kind, and every call checks its
// arguments first and answers a numeric code (0 for success).

#include <cstdint>

namespace qz::media {

/// One stream's decoder: 64-byte packets into 256 samples. Its 64 saved
/// values carry one packet's second half into the next.
class NellymoserDecoder {
 public:
  static constexpr int kSamples = 256;
  static constexpr int kPacketBytes = 64;

  void decode(const uint8_t* packet, int16_t* out);

 private:
  /// Repeatable runs: a seeded generator stands in for the clock's hash.
  int32_t noise();

  float saved_[64] = {};
  uint32_t seed_ = 1;
};

/// Answers of the handle API.
namespace nellymosercode {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoMemory = 6000;
inline constexpr int32_t kBadHandle = 6100;
inline constexpr int32_t kNotAnEncoder = 6110;
inline constexpr int32_t kNotADecoder = 6115;
inline constexpr int32_t kNoPcm = 6125;
inline constexpr int32_t kNoPacket = 6130;
inline constexpr int32_t kBadReadBit = 6135;
inline constexpr int32_t kBadWriteBit = 6140;
inline constexpr int32_t kBadReadPosition = 6145;
inline constexpr int32_t kBadWritePosition = 6150;
inline constexpr int32_t kNoDescriptor = 6170;
}  // namespace nellymosercode

/// What encode and decode work on: the packet bytes are a ring of
/// `packetLength` bytes; positions and bits advance with each packet.
struct NellymoserPacket {
  int16_t* pcm = nullptr;  ///< 256 samples.
  int32_t decodedCount = 0;  ///< 256 after a decode.
  uint8_t* packet = nullptr;
  uint16_t packetLength = 0;
  uint16_t readPosition = 0;
  uint8_t readBit = 0;
  uint16_t writePosition = 0;
  uint8_t writeBit = 0;
};

struct NellymoserCodec;

int32_t createNellymoserEncoder(NellymoserCodec** out);
int32_t createNellymoserDecoder(NellymoserCodec** out);
/// NOTE: a destroyed handle must not be passed again: its record is freed.
int32_t destroyNellymoserCodec(NellymoserCodec* codec);
/// One 64-byte packet from the 256 samples, at the write position.
int32_t nellymoserEncode(NellymoserCodec* codec, NellymoserPacket* p);
/// One packet at the read position into the 256 samples.
int32_t nellymoserDecode(NellymoserCodec* codec, NellymoserPacket* p);

}  // namespace qz::media
