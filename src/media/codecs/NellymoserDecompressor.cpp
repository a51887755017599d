// Nellymoser: 64-byte packets of 256 mono samples, two MDCT sub-frames of
// 128 coefficients sharing one spectral envelope of 23 bands, the bits of
// each coefficient given by an allocation the encoder computes the same way.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/codecs/internal/Decoders.h"
#include "media/codecs/internal/Nellymoser.h"

namespace qz::media {
namespace {

using namespace nellymoser;

class NellymoserDecompressor final : public SoundDecompressor {
 public:
  static constexpr int kPacket = 64;
  static constexpr int kSamples = 256;

  int32_t decompress(void* out, int32_t count) override {
    if (!block_ || !block_->data || count <= 0) return 0;
    int16_t* to = static_cast<int16_t*>(out);
    int32_t done = 0;
    while (done < count) {
      if (position_ < kSamples) {
        int32_t k = std::min(count - done, int32_t(kSamples - position_));
        if (to) std::memcpy(to + done, buffer_ + position_, size_t(k) * 2);
        position_ += k;
        done += k;
        continue;
      }
      // NOTE: a block that ends inside a packet ends the call with what it
      // delivered so far, so that the frames before the end still play.
      if (block_->length - offset_ < kPacket) break;
      const uint8_t* packet = block_->data + offset_;
      offset_ += kPacket;
      position_ = 0;
      if (!to && count - done > kSamples) {
        done += kSamples;
        position_ = kSamples;
        continue;
      }
      decodePacket(packet);
    }
    return done;
  }

 protected:
  bool configure(SoundBlock* block) override {
    (void)block;
    offset_ = 0;
    return true;
  }

 private:
  int32_t noise() {
    // Repeatable runs: a seeded generator stands in for the clock's hash.
    seed_ = seed_ * 1103515245u + 12345u;
    return int32_t((seed_ >> 16) & 0x7FFF);
  }

  void decodePacket(const uint8_t* packet) {
    const Tables& t = tables();
    BitReader in(packet, kPacket);
    // 1.
    int32_t bandEnergy[kBands];
    bandEnergy[0] = kInitialEnergy[in.read(6)];
    for (int i = 1; i < kBands; ++i) bandEnergy[i] = bandEnergy[i - 1] + kDelta[in.read(5)];
    int32_t energy[kCoefficients];
    float amplitude[kCoefficients];
    for (int i = 0, j = 0; i < kBands; ++i) {
      float a = float(std::exp2(bandEnergy[i] / 2048.0));
      for (; j < kBandEnds[i]; ++j) {
        energy[j] = bandEnergy[i];
        amplitude[j] = a;
      }
    }
    // 2.
    int bits[kCoefficients];
    allocateBits(energy, bits);
    int used = 0;
    for (int b : bits) used += b;
    for (int sub = 0; sub < 2; ++sub) {
      // 3.
      float x[kSubFrame] = {};
      for (int j = 0; j < kCoefficients; ++j) {
        int b = bits[j];
        if (b > 0) {
          x[j] = amplitude[j] * kDequant[b][in.read(b)];
        } else {
          x[j] = (noise() < 16385 ? -0.7071f : 0.7071f) * amplitude[j];
        }
      }
      for (int pad = kDetailBits - used; pad > 0; pad -= std::min(pad, 8)) in.read(std::min(pad, 8));
      // 4.
      float c[kSubFrame];
      for (int m = 0; m < kSubFrame; ++m) {
        float acc = 0;
        for (int k = 0; k < kCoefficients; ++k) acc += x[k] * t.cosines[m][k];
        c[m] = acc;
      }
      int16_t* out = buffer_ + sub * kSubFrame;
      for (int j = 0; j < 64; ++j) {
        float u = c[64 + j];
        float a = u * t.window[j] + saved_[j] * t.window[127 - j];
        float b = saved_[j] * t.window[j] - u * t.window[127 - j];
        // 5.
        out[j] = toSample(a);
        out[127 - j] = toSample(b);
        saved_[j] = -c[63 - j];
      }
    }
  }

  static int16_t toSample(float v) {
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return int16_t(v);
  }

  int16_t buffer_[kSamples] = {};
  int position_ = kSamples;
  int32_t offset_ = 0;
  float saved_[64] = {};
  uint32_t seed_ = 1;
};

}  // namespace

namespace internal {
std::unique_ptr<SoundDecompressor> makeNellymoserDecompressor() { return std::make_unique<NellymoserDecompressor>(); }
}  // namespace internal

}  // namespace qz::media
