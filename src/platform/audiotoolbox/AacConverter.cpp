/*
 * Turns AAC frames into interleaved 16-bit samples at a chosen or stream-given rate and channel
 * count, using a separately loaded decoder module. create checks the configuration and opens the
 * decoder. Each decode then sends one frame and runs convert on whatever comes back, which appends
 * to pcm_; read takes samples from there, with readAt_ marking how far it got. drain fetches what
 * the rate conversion still holds, and reset drops the decoder's state and the unread samples
 * together.
 */
#include "platform/audiotoolbox/AacConverter.h"

#include <algorithm>
#include <cstring>

#include "platform/decodermodule/DecoderModule.h"

namespace qz::platform {

namespace {
// Indexed by the configuration's four-bit rate index. 13 and 14 have no entry and leave the rate
// at 0, which is refused; 15 means the rate is written out in 24 bits.
constexpr int32_t kIndexRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

class BitCursor {
 public:
  BitCursor(const uint8_t* data, size_t length) : data_(data), bits_(length * 8) {}
  // Reads the highest bit first. When fewer than n bits are left, neither v nor the position
  // changes.
  bool read(int n, uint32_t& v) {
    if (bits_ - at_ < size_t(n)) return false;
    v = 0;
    for (int i = 0; i < n; ++i, ++at_) v = v << 1 | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t bits_, at_ = 0;
};
}  // namespace

// The decoder and the rate conversion live in the decoder module
// (DecoderModule.h), opened when the first converter is made.
struct AacConverter::Codec {
  const AacModuleApi* api = nullptr;
  void* handle = nullptr;
  // The rate and channels the decoder reported when opened (0: unknown).
  int32_t rate = 0, channels = 0;
  // The handle is null when open failed in create, and then there is nothing to close.
  ~Codec() {
    if (handle) api->close(handle);
  }
};

// The bytes 0x12 0x10 split into 00010, 0100 and 0010: type 2, index 4 for 44100, channel
// configuration 2. Type 31 is an escape, with the real type being 32 plus the next six bits. `out`
// may be null to check only, and is written only on success.
int32_t parseAacConfiguration(const uint8_t* config, size_t length, AacConfiguration* out) {
  if (!config || length < 2) return kAudioDecodeBadConfiguration;
  BitCursor bits(config, length);
  uint32_t type = 0, index = 0, rate = 0, channels = 0;
  if (!bits.read(5, type)) return kAudioDecodeBadConfiguration;
  if (type == 31) {
    uint32_t more = 0;
    if (!bits.read(6, more)) return kAudioDecodeBadConfiguration;
    type = 32 + more;
  }
  if (type == 0 || !bits.read(4, index)) return kAudioDecodeBadConfiguration;
  if (index == 15) {
    if (!bits.read(24, rate)) return kAudioDecodeBadConfiguration;
  } else if (index < 13) {
    rate = uint32_t(kIndexRates[index]);
  }
  if (rate == 0 || rate > 192000 || !bits.read(4, channels) || channels > 7) return kAudioDecodeBadConfiguration;
  if (out) *out = AacConfiguration{int32_t(type), int32_t(rate), int32_t(channels)};
  return kAudioDecodeOk;
}

std::unique_ptr<AacConverter> AacConverter::create(const uint8_t* config, size_t length, int32_t rate,
                                                   int32_t channels, int32_t* status) {
  int32_t ignored = 0;
  int32_t& result = status ? *status : ignored;
  AacConfiguration parsed;
  result = parseAacConfiguration(config, length, &parsed);
  if (result != kAudioDecodeOk) return nullptr;
  // 0 is valid for both and means to follow the stream.
  if (rate < 0 || rate > 192000 || channels < 0 || channels > 2) {
    result = kAudioDecodeBadConfiguration;
    return nullptr;
  }
  // Without the module the machine has no AAC decoder.
  const AacModuleApi* api = decoderModule().aac;
  if (!api) {
    result = kAudioDecodeBadConfiguration;
    return nullptr;
  }
  auto codec = std::make_unique<Codec>();
  codec->api = api;
  // On failure the caller gets the status that open stored in result.
  codec->handle = api->open(config, length, &result, &codec->rate, &codec->channels);
  if (!codec->handle) return nullptr;
  return std::unique_ptr<AacConverter>(new AacConverter(std::move(codec), parsed, rate, channels));
}

AacConverter::AacConverter(std::unique_ptr<Codec> codec, const AacConfiguration& config, int32_t rate,
                           int32_t channels)
    : codec_(std::move(codec)), config_(config) {
  fixedRate_ = rate != 0;
  fixedChannels_ = channels != 0;
  const Codec& c = *codec_;
  // A rate asked for wins, then the one the decoder reported, then the configuration's.
  outRate_ = fixedRate_ ? rate : (c.rate > 0 ? c.rate : config.sampleRate);
  const int streamChannels = c.channels > 0 ? c.channels : config.channelConfiguration;
  // Output is mono or stereo: a channel configuration of 0 becomes 1, and 7 becomes 2.
  outChannels_ = fixedChannels_ ? channels : std::clamp(streamChannels, 1, 2);
}

AacConverter::~AacConverter() = default;

int32_t AacConverter::decode(const uint8_t* frame, size_t length) {
  if (!frame || length == 0 || length > 0x100000) return kAudioDecodeBadData;
  const AacModuleApi& api = *codec_->api;
  const int32_t sent = api.send(codec_->handle, frame, length);
  if (sent != kAudioDecodeOk) return sent;
  int32_t result = kAudioDecodeOk;
  int32_t rate = 0, channels = 0, frames = 0, got = 0;
  // One frame sent may yield several decoded ones or none. The loop goes on after a failed
  // conversion so that the decoder is emptied, and the last such error is returned.
  while ((got = api.receive(codec_->handle, &rate, &channels, &frames)) > 0) {
    if (frames > 0 && rate > 0 && channels > 0) {
      const int32_t r = convert(rate, channels);
      if (r != kAudioDecodeOk) result = r;
    }
  }
  return got == 0 ? result : kAudioDecodeBadData;
}

int32_t AacConverter::convert(int32_t frameRate, int32_t frameChannels) {
  const AacModuleApi& api = *codec_->api;
  // The output format may change only while no samples are held here and pending reports a
  // negative value; otherwise pcm_ would mix two formats.
  const bool nothingOut = pcm_.empty() && readAt_ == 0 && api.pending(codec_->handle) < 0;
  if (nothingOut) {
    // The first decoded frame fixes what "its own" format means.
    if (!fixedRate_) outRate_ = frameRate;
    if (!fixedChannels_) outChannels_ = std::clamp(frameChannels, 1, 2);
  }
  const int32_t room = api.prepare(codec_->handle, outRate_, outChannels_);
  // A negative room is an error code with its sign flipped.
  if (room < 0) return -room;
  // Read samples are erased once they make up at least half the buffer, so no more samples are
  // moved than removed.
  if (readAt_ > 0 && readAt_ * 2 >= pcm_.size()) {
    pcm_.erase(pcm_.begin(), pcm_.begin() + std::ptrdiff_t(readAt_));
    readAt_ = 0;
  }
  const size_t at = pcm_.size();
  // Grows to the largest possible result, then shrinks to the frames made. If conversion fails,
  // max(made, 0) brings the size back to what it was.
  pcm_.resize(at + size_t(room) * size_t(outChannels_));
  const int32_t made = api.convert(codec_->handle, pcm_.data() + at, room, true);
  pcm_.resize(at + size_t(std::max(made, 0)) * size_t(outChannels_));
  return made < 0 ? kAudioDecodeBadData : kAudioDecodeOk;
}

void AacConverter::drain() {
  const AacModuleApi& api = *codec_->api;
  const int32_t room = api.pending(codec_->handle);
  // Covers both nothing left and the negative result.
  if (room <= 0) return;
  const size_t at = pcm_.size();
  pcm_.resize(at + size_t(room) * size_t(outChannels_));
  // Passes false where convert passes true, as no newly decoded frame goes in here.
  const int32_t made = api.convert(codec_->handle, pcm_.data() + at, room, false);
  pcm_.resize(at + size_t(std::max(made, 0)) * size_t(outChannels_));
}

int32_t AacConverter::read(int16_t* out, int32_t frames) {
  const int32_t n = std::clamp(frames, 0, buffered());
  // readAt_ and pcm_ count samples, not frames: 100 stereo frames are 200 samples.
  const size_t samples = size_t(n) * size_t(outChannels_);
  // With a null `out` the frames are skipped but still count as read.
  if (out && n) std::memcpy(out, pcm_.data() + readAt_, samples * sizeof(int16_t));
  readAt_ += samples;
  // Going back to an empty buffer with readAt_ at 0 is part of what convert requires before it
  // adopts a new format.
  if (readAt_ == pcm_.size()) {
    pcm_.clear();
    readAt_ = 0;
  }
  return n;
}

void AacConverter::reset() {
  // outRate_ and outChannels_ keep their values until convert next finds it may replace them.
  codec_->api->reset(codec_->handle);
  pcm_.clear();
  readAt_ = 0;
}

}  // namespace qz::platform
