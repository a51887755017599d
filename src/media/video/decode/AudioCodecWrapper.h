#pragma once
// The decode pipeline's audio adapter over the sound subsystem's decoders.
// It takes compressed FLV audio samples one at a time and hands out 16-bit
// PCM on request. PCM, ADPCM and MP3 are read from the decoder as the
// reader asks; Nellymoser, G.711 and Speex decode a whole packet into a
// block buffer, and the 8 and 16 kHz ones are stretched there by 441/320 to
// 11025 and 22050 Hz, rates the mixer takes.
//
// One thread at a time (the engine's audio decode thread, or the stream's
// own for separate decoding); no lock.

#include <cstdint>
#include <memory>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/video/decode/CodecWrapper.h"

namespace qz {
class Player;
}

namespace qz::media {

class AudioCodecWrapper : public CodecWrapper {
 public:
  /// Block buffer capacity of the block formats, in 4-byte frames.
  static constexpr int32_t kBlockFrames = 8192;

  /// `services`: the player the stream belongs to (kept, not owned; may be null).
  explicit AudioCodecWrapper(Player* services);
  ~AudioCodecWrapper() override;

  /// Only mode 2; false when the sound subsystem has no decoder for the
  /// codec (AAC, MP3 at 8 kHz). `info` comes back with the PCM layout that
  /// `readAudio` hands out.
  bool open(const StreamFormat& format, DecoderOutputInfo& info) override;
  /// Refused while a sample is being decoded or without a decoder.
  bool submitSample(MediaSample* sample, int32_t flag) override;
  /// Tells the stream's sink that the sound has ended once everything
  /// submitted has been handed out (an MP3 decoder's last frame too).
  void endOfInput() override;
  /// A decoder that is busy keeps its format until it is done; otherwise
  /// the format is opened anew.
  bool reopen(const StreamFormat& format, DecoderOutputInfo& info) override;
  /// The next sample starts a fresh stream.
  void seek(int32_t ms) override;
  bool readAudio(PcmReadRequest& request) override;

  const DecoderOutputInfo& outputInfo() const { return info_; }
  Player* services() const { return services_; }

  /// The 16-bit mono frames `in[0..frames)` of a stream that has had
  /// `framesBefore` frames before them, stretched by 441/320 into `out`:
  /// the output frames k of the whole stream whose position k x 320 / 441
  /// lies before the end of these frames, from `outBefore` on, by linear
  /// interpolation (the last frame held past its position). Answers the
  /// frames written; the stream's output count is then `outBefore` plus
  /// that, so that packet after packet the sound neither drifts nor jumps.
  static int32_t stretchPcm(const int16_t* in, int32_t frames, int64_t framesBefore, int64_t outBefore, int16_t* out);
  /// Frames of an SWF ADPCM packet of `length` bytes (the code-size bits
  /// first), counted from its bits.
  static int32_t adpcmFrames(const uint8_t* data, int32_t length, int32_t channels);

 private:
  bool blockFormat() const;
  /// Frames the held packet decodes to, for the read limit and the block
  /// buffer's size check.
  int32_t packetFrames() const;
  /// Done with the held sample (or with the end drain).
  void finishSample();
  /// The end's next step: drain a decoder that keeps input back, or report.
  void continueEnd();
  bool readStream(PcmReadRequest& request);
  bool readBlock(PcmReadRequest& request);

  DecompressorCache decoders_;  ///< One decoder per format family, made on first use.
  SoundDecompressor* decoder_ = nullptr;  ///< From decoders_.
  SoundBlock packet_;           ///< The held sample's codec data.
  int32_t packetTime_ = 2147483647;
  bool firstPacket_ = true;
  StreamFormat format_;
  DecoderOutputInfo info_;
  MediaSample* sample_ = nullptr;  ///< One reference while held.
  Player* services_;
  bool busy_ = false;
  int32_t frameBytes_ = 4;
  bool expandBytes_ = false;  ///< 8-bit PCM made 16-bit on its way out.
  std::unique_ptr<uint8_t[]> block_;
  std::unique_ptr<int16_t[]> stretchInput_;  ///< A packet's frames before stretching.
  int32_t blockCapacity_ = 0;  ///< 4-byte frames.
  int64_t stretchIn_ = 0;   ///< Frames decoded since the stream's start, before stretching.
  int64_t stretchOut_ = 0;  ///< Frames made of them.
  int32_t blockBytes_ = 0;
  int32_t handedOut_ = 0;      ///< Bytes of the held sample handed out.
  /// MP3: the decoder holds back a frame until the next one's header has
  /// come, so what a sample's reads produce first is the previous sample's.
  int32_t carriedTime_ = -1;
  bool endPending_ = false;  ///< The end is to be reported once all is out.
  bool draining_ = false;    ///< Busy with the end drain, no sample held.
  bool drainDone_ = false;
};

}  // namespace qz::media
