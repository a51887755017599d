// Nellymoser: 64-byte packets of 256 mono samples, two MDCT sub-frames of
// 128 coefficients sharing one spectral envelope of 23 bands, the bits of
// each coefficient given by an allocation the encoder computes the same way.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/codecs/internal/Decoders.h"
#include "media/codecs/NellymoserCodec.h"

namespace qz::media {
namespace {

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
  void decodePacket(const uint8_t* packet) { decoder_.decode(packet, buffer_); }

  int16_t buffer_[kSamples] = {};
  int position_ = kSamples;
  int32_t offset_ = 0;
  NellymoserDecoder decoder_;  ///< Carries one packet into the next across blocks.
};

}  // namespace

namespace internal {
std::unique_ptr<SoundDecompressor> makeNellymoserDecompressor() { return std::make_unique<NellymoserDecompressor>(); }
}  // namespace internal

}  // namespace qz::media
