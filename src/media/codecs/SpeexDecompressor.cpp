// Speex wideband (16 kHz mono) through libspeex: 320-sample frames with
// perceptual enhancement, the library's own concealment for lost packets.

#include <speex/speex.h>

#include <algorithm>
#include <cstring>

#include "media/codecs/internal/Decoders.h"

namespace qz::media {
namespace {

// Hands out any number of samples from fixed 320-sample frames: bits_ holds the packet being
// decoded, frame_ the last decoded frame, and position_ the next sample of it to deliver.
class SpeexDecompressor final : public SoundDecompressor {
 public:
  static constexpr int kFrame = 320;

  SpeexDecompressor() {
    state_ = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    if (state_) {
      int on = 1;
      speex_decoder_ctl(state_, SPEEX_SET_ENH, &on);
    }
    speex_bits_init(&bits_);
  }
  ~SpeexDecompressor() override {
    speex_bits_destroy(&bits_);
    if (state_) speex_decoder_destroy(state_);
  }
  SpeexDecompressor(const SpeexDecompressor&) = delete;
  SpeexDecompressor& operator=(const SpeexDecompressor&) = delete;

  // Only marks the packet as not yet read. The next decompress() loads it, so the block's data
  // must stay valid until then; samples still in frame_ are kept and come out first.
  bool setup(SoundBlock* block, bool rewind, bool scanFrames) override {
    loaded_ = false;
    return SoundDecompressor::setup(block, rewind, scanFrames);
  }

  // With a null `out` the samples are decoded and skipped. The result is below `count` when the
  // packet runs out.
  int32_t decompress(void* out, int32_t count) override {
    if (!state_ || !block_ || count <= 0) return 0;
    // 1.
    if (!loaded_) {
      loaded_ = true;
      if (block_->data && block_->length > 0) {
        speex_bits_read_from(&bits_, reinterpret_cast<const char*>(block_->data), block_->length);
      } else {
        speex_bits_reset(&bits_);
      }
    }
    // 2.
    int16_t scratch[kFrame];
    int16_t* to = out ? static_cast<int16_t*>(out) : nullptr;
    int32_t done = 0;
    while (done < count) {
      if (position_ < kFrame) {
        // Asked for 500 with an empty buffer, this delivers 320, then 180 of the next frame; the
        // other 140 wait for the next call.
        int32_t k = std::min(count - done, int32_t(kFrame - position_));
        if (to) std::memcpy(to + done, frame_ + position_, size_t(k) * 2);
        position_ += k;
        done += k;
        continue;
      }
      if (speex_bits_remaining(&bits_) < 20) break;
      std::memset(frame_, 0, sizeof frame_);
      // On failure position_ stays at kFrame, so the zeroed frame is not delivered.
      if (speex_decode_int(state_, &bits_, scratch) != 0) break;
      std::memcpy(frame_, scratch, sizeof frame_);
      position_ = 0;
    }
    // 3.
    if (speex_bits_remaining(&bits_) > 10000) speex_bits_reset(&bits_);
    return done;
  }

  int32_t conceal(void* out, int32_t count) override {
    if (!state_ || !out || count <= 0) return 0;
    int16_t scratch[kFrame];
    // Null bits tell libspeex that the packet was lost, and it extrapolates from its decoder
    // state.
    speex_decode_int(state_, nullptr, scratch);
    std::memcpy(frame_, scratch, sizeof frame_);
    int32_t k = std::min(count, int32_t(kFrame));
    std::memcpy(out, frame_, size_t(k) * 2);
    // The rest of the concealed frame goes out through the next decompress().
    position_ = k;
    return k;
  }

  int32_t activity() const override {
    int value = 100;
    if (state_) speex_decoder_ctl(state_, SPEEX_GET_ACTIVITY, &value);
    return value;
  }

 private:
  void* state_ = nullptr;
  SpeexBits bits_{};
  int16_t frame_[kFrame] = {};
  int position_ = kFrame;  ///< kFrame: the frame buffer is empty.
  bool loaded_ = false;
};

}  // namespace

namespace internal {
std::unique_ptr<SoundDecompressor> makeSpeexDecompressor() { return std::make_unique<SpeexDecompressor>(); }
}  // namespace internal

}  // namespace qz::media
