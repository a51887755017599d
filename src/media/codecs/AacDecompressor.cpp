// AAC of FLV and MP4 streams through the platform's AAC converter. Each
// block is one packet after the FLV sound byte: its first byte 0 makes the
// converter from the AudioSpecificConfig that follows, 1 decodes the raw
// frame that follows. Whatever the stream's rate and channels, the frames
// come out as 44.1 kHz 16-bit stereo, the layout the stream pipeline
// announces for AAC. An empty complete block ends the stream: the frames the
// rate conversion still holds come out.

#include <algorithm>
#include <vector>

#include "media/codecs/internal/Decoders.h"
#include "platform/audiotoolbox/AacConverter.h"

namespace qz::media {
namespace {

class AacDecompressor final : public SoundDecompressor {
 public:
  static constexpr int32_t kRate = 44100;
  static constexpr int32_t kChannels = 2;

  bool setup(SoundBlock* block, bool rewind, bool scanFrames) override {
    // A packet that starts playback over drops what was decoded before it.
    if (rewind && converter_) {
      converter_->reset();
      drained_ = false;
    }
    return SoundDecompressor::setup(block, rewind, scanFrames);
  }

  void rewind(SoundBlock* block) override {
    (void)block;
    if (converter_) converter_->reset();
    drained_ = false;
  }

  int32_t decompress(void* out, int32_t count) override {
    if (!converter_ || count <= 0) return 0;
    return converter_->read(static_cast<int16_t*>(out), count);
  }

  int32_t availableSamples() const override { return converter_ ? converter_->buffered() : 0; }

 protected:
  bool configure(SoundBlock* block) override {
    // The end of the stream (an empty block that is complete): what the rate
    // conversion still holds comes out.
    if (block->length == 0 && block->complete) {
      if (converter_ && !drained_) converter_->drain();
      drained_ = converter_ != nullptr;
      return converter_ != nullptr;
    }
    if (!block->data || block->length < 2) return false;
    // A drained rate conversion takes no more input: a stream that goes on
    // after its end starts over (what the drain gave has been read by then).
    if (drained_ && converter_) converter_->reset();
    drained_ = false;
    const uint8_t* body = block->data + 1;
    const size_t length = size_t(block->length - 1);
    if (block->data[0] == 0) {
      // A repeated configuration keeps the decoder and what it holds.
      if (converter_ && config_.size() == length && std::equal(config_.begin(), config_.end(), body)) return true;
      converter_ = platform::AacConverter::create(body, length, kRate, kChannels, nullptr);
      config_.assign(body, body + (converter_ ? length : 0));
      return converter_ != nullptr;
    }
    if (block->data[0] != 1 || !converter_) return false;
    return converter_->decode(body, length) == platform::kAudioDecodeOk;
  }

 private:
  std::unique_ptr<platform::AacConverter> converter_;
  std::vector<uint8_t> config_;
  bool drained_ = false;
};

}  // namespace

std::unique_ptr<SoundDecompressor> createAacDecompressor() { return std::make_unique<AacDecompressor>(); }

}  // namespace qz::media
