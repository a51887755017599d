/*
 * Turns 64-byte Nellymoser packets into 16-bit samples and puts a checked handle around the
 * decoder and the encoder. A decode reads band energies, derives from them how many bits each
 * coefficient takes, rebuilds two sub-frames of coefficients and overlaps their transforms. The
 * overlap and the noise seed live in the decoder, so a stream's packets must go through one
 * decoder in order. The handle functions copy packets bit by bit between the caller's ring and a
 * local buffer, which lets a packet start in mid-byte.
 */
#include "media/codecs/NellymoserCodec.h"

#include <cmath>
#include <cstring>
#include <new>

#include "media/codecs/NellymoserEncoder.h"
#include "media/codecs/internal/Nellymoser.h"

namespace qz::media {

namespace {

using namespace nellymoser;

// A packet whose band energies add up past the float range makes infinite
// amplitudes, and their products NaN: silence, never a conversion of NaN.
int16_t toSample(float v) {
  // Comparisons with NaN are false, so NaN passes both limits and reaches the third test. Values
  // in range lose their fraction: 1.9 becomes 1.
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  if (!(v == v)) return 0;
  return int16_t(v);
}

// Half a window carried to the next packet: a broken one does not outlive its packet.
float carried(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// A linear congruential step on unsigned arithmetic, which wraps by definition. The result is 0 to
// 32767; from seed 1 the first value is 16838.
int32_t NellymoserDecoder::noise() {
  seed_ = seed_ * 1103515245u + 12345u;
  return int32_t((seed_ >> 16) & 0x7FFF);
}

void NellymoserDecoder::decode(const uint8_t* packet, int16_t* outSamples) {
  const Tables& t = tables();
  BitReader in(packet, kPacketBytes);
  // 1.
  int32_t bandEnergy[kBands];
  bandEnergy[0] = kInitialEnergy[in.read(6)];
  // Each band is a difference from the one before, so the bands must be read in order.
  for (int i = 1; i < kBands; ++i) bandEnergy[i] = bandEnergy[i - 1] + kDelta[in.read(5)];
  int32_t energy[kCoefficients];
  float amplitude[kCoefficients];
  for (int i = 0, j = 0; i < kBands; ++i) {
    // Energies are base-2 logarithms in steps of 1/2048: 2048 gives amplitude 2, 4096 gives 4.
    float a = float(std::exp2(bandEnergy[i] / 2048.0));
    for (; j < kBandEnds[i]; ++j) {
      energy[j] = bandEnergy[i];
      amplitude[j] = a;
    }
  }
  // 2.
  int bits[kCoefficients];
  // The bit widths follow from the energies alone, and both sub-frames share them.
  allocateBits(energy, bits);
  int used = 0;
  for (int b : bits) used += b;
  for (int sub = 0; sub < 2; ++sub) {
    // 3.
    float x[kSubFrame] = {};
    for (int j = 0; j < kCoefficients; ++j) {
      int b = bits[j];
      if (b > 0) {
        // The width selects both the table row and how many bits to read.
        x[j] = amplitude[j] * kDequant[b][in.read(b)];
      } else {
        // A coefficient with no bits keeps its band's level with a random sign. Each one advances
        // the seed, so the second sub-frame draws new signs.
        x[j] = (noise() < 16385 ? -0.7071f : 0.7071f) * amplitude[j];
      }
    }
    // Skips the unused detail bits so that the second sub-frame starts at its own data. With 20
    // left over, the reads are 8, 8 and 4.
    for (int pad = kDetailBits - used; pad > 0; pad -= std::min(pad, 8)) in.read(std::min(pad, 8));
    // 4.
    float c[kSubFrame];
    for (int m = 0; m < kSubFrame; ++m) {
      float acc = 0;
      for (int k = 0; k < kCoefficients; ++k) acc += x[k] * t.cosines[m][k];
      c[m] = acc;
    }
    int16_t* out = outSamples + sub * kSubFrame;
    for (int j = 0; j < 64; ++j) {
      float u = c[64 + j];
      // Both outputs mix the upper half of this transform with the half saved from the previous
      // sub-frame, and must be computed before saved_ is overwritten below.
      float a = u * t.window[j] + saved_[j] * t.window[127 - j];
      float b = saved_[j] * t.window[j] - u * t.window[127 - j];
      // 5.
      out[j] = toSample(a);
      out[127 - j] = toSample(b);
      // The lower half, reversed and negated, waits for the next sub-frame; after the second one
      // it waits for the next packet.
      saved_[j] = carried(-c[63 - j]);
    }
  }
}


// ---- The handle API ------------------------------------------------------------------------------

struct NellymoserCodec {
  static constexpr uint16_t kMagic = 0xFACE;
  static constexpr uint8_t kEncoder = 10;
  static constexpr uint8_t kDecoder = 11;
  uint16_t magic = kMagic;
  uint8_t kind = 0;
  NellymoserEncoder* encoder = nullptr;  ///< Owned (encoders).
  NellymoserDecoder* decoder = nullptr;  ///< Owned (decoders).
};

namespace {

int32_t create(NellymoserCodec** out, uint8_t kind) {
  if (!out) return nellymosercode::kNoDescriptor;
  *out = nullptr;
  auto* c = new (std::nothrow) NellymoserCodec;
  if (!c) return nellymosercode::kNoMemory;
  c->kind = kind;
  if (kind == NellymoserCodec::kEncoder) {
    c->encoder = new (std::nothrow) NellymoserEncoder;
  } else {
    c->decoder = new (std::nothrow) NellymoserDecoder;
  }
  // Only the pointer matching the kind is ever set, so both being null means the allocation
  // failed. The caller's handle then stays null.
  if (!c->encoder && !c->decoder) {
    delete c;
    return nellymosercode::kNoMemory;
  }
  *out = c;
  return nellymosercode::kOk;
}

// The checks in their order; 0 when the call may go on.
int32_t check(const NellymoserCodec* c, uint8_t kind, const NellymoserPacket* p) {
  using namespace nellymosercode;
  if (!c || c->magic != NellymoserCodec::kMagic) return kBadHandle;
  if (c->kind != kind) return kind == NellymoserCodec::kEncoder ? kNotAnEncoder : kNotADecoder;
  if (!p) return kNoDescriptor;
  if (!p->packet) return kNoPacket;
  if (!p->pcm) return kNoPcm;
  // This also turns away an empty ring: with packetLength 0, position 0 already fails. Both
  // positions are checked whichever way the call goes, so a decode needs a valid write position
  // too.
  if (p->readPosition >= p->packetLength) return kBadReadPosition;
  if (p->writePosition >= p->packetLength) return kBadWritePosition;
  if (p->readBit > 7) return kBadReadBit;
  if (p->writeBit > 7) return kBadWriteBit;
  return kOk;
}

}  // namespace

int32_t createNellymoserEncoder(NellymoserCodec** out) { return create(out, NellymoserCodec::kEncoder); }

int32_t createNellymoserDecoder(NellymoserCodec** out) { return create(out, NellymoserCodec::kDecoder); }

int32_t destroyNellymoserCodec(NellymoserCodec* c) {
  if (!c) return nellymosercode::kNoDescriptor;
  if (c->magic != NellymoserCodec::kMagic) return nellymosercode::kBadHandle;
  if (c->kind != NellymoserCodec::kEncoder && c->kind != NellymoserCodec::kDecoder) return nellymosercode::kNotAnEncoder;
  c->magic = 0;
  c->kind = 0;
  // One of the two pointers is null, and deleting null does nothing.
  delete c->encoder;
  delete c->decoder;
  delete c;
  return nellymosercode::kOk;
}

int32_t nellymoserEncode(NellymoserCodec* c, NellymoserPacket* p) {
  if (int32_t rc = check(c, NellymoserCodec::kEncoder, p)) return rc;
  uint8_t bytes[NellymoserEncoder::kPacketBytes];
  c->encoder->encode(p->pcm, bytes);
  // The packet's 512 bits go into the ring from the write position on.
  for (int bit = 0; bit < NellymoserEncoder::kPacketBytes * 8; ++bit) {
    uint8_t& at = p->packet[p->writePosition];
    uint8_t mask = uint8_t(1u << p->writeBit);
    // Bits go lowest first, and the other bits of the byte are kept. With writeBit 3, the packet's
    // first bit lands in bit 3, and after 512 bits writeBit is 3 again.
    at = uint8_t((bytes[bit >> 3] >> (bit & 7)) & 1 ? at | mask : at & ~mask);
    if (++p->writeBit == 8) {
      p->writeBit = 0;
      if (++p->writePosition == p->packetLength) p->writePosition = 0;
    }
  }
  return nellymosercode::kOk;
}

int32_t nellymoserDecode(NellymoserCodec* c, NellymoserPacket* p) {
  if (int32_t rc = check(c, NellymoserCodec::kDecoder, p)) return rc;
  uint8_t bytes[NellymoserDecoder::kPacketBytes] = {};
  for (int bit = 0; bit < NellymoserDecoder::kPacketBytes * 8; ++bit) {
    // Only ones are stored, which relies on the buffer starting out zeroed.
    if ((p->packet[p->readPosition] >> p->readBit) & 1) bytes[bit >> 3] = uint8_t(bytes[bit >> 3] | (1u << (bit & 7)));
    if (++p->readBit == 8) {
      p->readBit = 0;
      if (++p->readPosition == p->packetLength) p->readPosition = 0;
    }
  }
  c->decoder->decode(bytes, p->pcm);
  p->decodedCount = NellymoserDecoder::kSamples;
  return nellymosercode::kOk;
}

}  // namespace qz::media
