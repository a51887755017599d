#pragma once
// The platform's AAC audio converter as the sound pipeline calls it: made
// from an AudioSpecificConfig (the "esds" decoder configuration, which FLV
// carries as its AAC sequence header), fed raw AAC frames one at a time,
// and read as interleaved 16-bit PCM at the rate and channel count asked
// for at creation (0: the stream's own). The stream's rate may turn out
// higher than its configuration says (implicit SBR); the output format
// stays as asked.
//
// One thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz::platform {

/// Results of the converter calls (0 is success).
enum : int32_t {
  kAudioDecodeOk = 0,
  /// The AudioSpecificConfig is malformed or names nothing this decoder reads.
  kAudioDecodeBadConfiguration = 1,
  /// The frame was rejected; nothing was added to the output.
  kAudioDecodeBadData = 2,
  kAudioDecodeNoMemory = 3,
};

/// What an AudioSpecificConfig says.
struct AacConfiguration {
  int32_t objectType = 0;
  int32_t sampleRate = 0;
  /// 0: the channels come from a program configuration element.
  int32_t channelConfiguration = 0;
};

/// kAudioDecodeOk and the fields, or kAudioDecodeBadConfiguration.
int32_t parseAacConfiguration(const uint8_t* config, size_t length, AacConfiguration* out);

class AacConverter {
 public:
  /// Output of `rate` Hz and `channels` channels (1 or 2; 0 for either: the
  /// stream's own, two at most). Null with the reason in `status` (may be null).
  static std::unique_ptr<AacConverter> create(const uint8_t* config, size_t length, int32_t rate, int32_t channels,
                                              int32_t* status);
  ~AacConverter();
  AacConverter(const AacConverter&) = delete;
  AacConverter& operator=(const AacConverter&) = delete;

  const AacConfiguration& configuration() const { return config_; }
  int32_t outputRate() const { return outRate_; }
  int32_t outputChannels() const { return outChannels_; }

  /// Decodes one raw frame; its PCM joins the output.
  int32_t decode(const uint8_t* frame, size_t length);
  /// End of the stream: what the rate conversion still holds joins the output.
  void drain();
  /// Frames of output waiting to be read.
  int32_t buffered() const { return int32_t(pcm_.size() - readAt_) / outChannels_; }
  /// Copies up to `frames` frames into `out` (null: drops them); answers how many.
  int32_t read(int16_t* out, int32_t frames);
  /// Drops buffered output and the decoder's state (a seek); the
  /// configuration stays.
  void reset();

 private:
  struct Codec;
  AacConverter(std::unique_ptr<Codec> codec, const AacConfiguration& config, int32_t rate, int32_t channels);
  int32_t convert(int32_t frameRate, int32_t frameChannels);

  std::unique_ptr<Codec> codec_;
  AacConfiguration config_;
  int32_t outRate_ = 0, outChannels_ = 0;
  bool fixedRate_ = false, fixedChannels_ = false;
  std::vector<int16_t> pcm_;
  size_t readAt_ = 0;
};

}  // namespace qz::platform
