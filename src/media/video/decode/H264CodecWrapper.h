#pragma once
// The platform H.264 decoder as the decode pipeline sees it: the object the
// stream's video output hands out for codec 7 and the engine's decoder
// table tries first. It takes FLV-style H.264 samples (the AVC sequence
// header, NAL unit samples with their composition offsets, the end of
// sequence) and hands out one decoded picture at a time, in presentation
// order, as a YUV frame holder.
//
// Failures: a configuration record the platform decoder cannot take is
// reported to the event sink as failure (9, 3) and the sample is refused,
// so the engine moves on to its next decoder with the retained record. A
// damaged NAL unit sample gives no picture and is taken, as the software
// adapters do; the stream recovers at the next key frame.
//
// Threads: samples and frame takes come from the video decode thread;
// releases may come from the player thread. The wrapper's own lock is the
// innermost.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/video/decode/CodecWrapper.h"

namespace qz::platform {
class H264DecoderSession;
}

namespace qz::media {

class H264CodecWrapper final : public CodecWrapper {
 public:
  /// Reported with `reportFailure` (kind 9) when the stream cannot be
  /// decoded here: the engine tries its next decoder.
  static constexpr int32_t kFailureTryNextDecoder = 3;
  static constexpr int32_t kVideoKind = 9;
  static constexpr int32_t kCodecAvc = 7;

  H264CodecWrapper();
  ~H264CodecWrapper() override;

  bool getCapabilities(NetStreamVideoOutput* videoOutput, CodecCapabilities& caps) override;
  /// Mode 2 with video codec 7 and no audio, else false.
  bool open(const StreamFormat& format, DecoderOutputInfo& info) override;
  bool submitSample(MediaSample* sample, int32_t flag) override;
  /// Pictures held back for reordering come out; the sink hears of the end
  /// once the last one has been handed out.
  void endOfInput() override;
  bool setDisplayFlags(uint32_t flags) override;
  /// Drops the pending picture and what the decoder holds; pictures of
  /// samples before `ms` are decoded but not handed out.
  void seek(int32_t ms) override;
  bool getVideoFrame(int32_t ms, DecodedVideoFrame& frame, bool force) override;
  void releaseVideoFrame(DecodedVideoFrame& frame) override;
  void getVideoSize(int32_t& width, int32_t& height) override;
  bool describe(PryleString& out) override;

  /// Pictures decoded (handed out or not).
  int32_t decodedPictures() const;

 private:
  /// Takes the decoder's next picture into the pending frame; false when it
  /// has none. Caller holds `lock_`.
  bool takePicture();
  void giveBack(DecodedVideoFrame& frame);
  void reportEndOnce();

  mutable std::mutex lock_;
  StreamFormat format_;
  bool opened_ = false;
  std::unique_ptr<platform::H264DecoderSession> session_;
  std::vector<uint8_t> record_;  ///< The configuration the session was made from.
  DecodedVideoFrame pending_;
  bool hasPending_ = false;
  int32_t seekTime_ = 0;
  bool inputEnded_ = false, endReported_ = false;
  bool draining_ = false;  ///< A new record waits for the old session's last pictures.
  int32_t width_ = 0, height_ = 0;
  int32_t decoded_ = 0;
};

/// A new platform H.264 decoder (one reference, the caller's): what the
/// video output's platform-decoder operation hands out for codec 7.
CodecWrapper* createPlatformH264Decoder();
/// Makes the video outputs hand out the platform H.264 decoder (the host
/// calls it at start; any thread, any number of times).
void installPlatformH264Decoder();

}  // namespace qz::media
