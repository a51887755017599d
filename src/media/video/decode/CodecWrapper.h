#pragma once
// The decode-pipeline interface. A NetStream drives its decoding engine (the
// two-thread media player), a single-codec adapter or the bare default
// object through one set of operations; the plain records here describe a
// stream to a decoder, what the decoder reports back, one decoded picture
// and one read of decoded sound.
//
// The bare `CodecWrapper` is a usable object: it accepts nothing (its
// `open` fails), which is how a stream whose codecs no engine lists ends
// its play with a clear failure.

#include <atomic>
#include <cstdint>

#include "media/video/decode/AudioFormat.h"

namespace qz {
class PryleString;
}
namespace qz::bitmap {
class BitmapSurface;
}

namespace qz::media {

class CodecWrapper;
class MediaSample;
class NetStreamVideoOutput;
class YuvFrameHolder;

/// Codec lists an implementation accepts. The caller gives the room (16
/// entries per list is always enough); an implementation copies at most
/// the room but reports its full counts.
struct CodecCapabilities {
  int32_t* videoCodecs = nullptr;
  int32_t videoCapacity = 0;
  int32_t videoCount = 0;
  int32_t* audioCodecs = nullptr;
  int32_t audioCapacity = 0;
  int32_t audioCount = 0;
  int32_t flags = 0;         ///< Read by the stream's state machine.
  int32_t adapterFlags = 0;  ///< Set by the video codec adapters only.
};

class DecodeEventSink;

/// What a stream is, as handed to `open` and `reopen` (copied by value).
struct StreamFormat {
  /// `mode` values.
  static constexpr int32_t kPlatformPlayback = 1;  ///< Played by the platform; the media player refuses it.
  static constexpr int32_t kFramesInMemory = 2;
  /// `flags` bit: a decoder whose vendor text contains "Broadcom" is not accepted.
  static constexpr int32_t kRejectBroadcomDecoder = 1;

  int32_t videoCodec = kNoCodec;  ///< FLV video codec id.
  int32_t audioCodec = kNoCodec;  ///< FLV sound format << 4 (160 is AAC).
  int32_t width = 0;
  int32_t height = 0;
  int32_t queueLimitMs = 0;  ///< 0: no limit.
  int32_t unused = 0;
  DecodeEventSink* eventSink = nullptr;           ///< Not owned.
  NetStreamVideoOutput* videoOutput = nullptr;    ///< Not owned: the stream's picture output.
  int32_t mode = 0;
  int32_t flags = 0;
  int32_t displayFlags = 0;  ///< The attached Video object's flag byte.
  uint8_t noPlatformDecoder = 0;  ///< Nonzero: skip the platform H.264 decoder.
};

/// What a decoder reports about its output; in/out of `open` and `reopen`.
struct DecoderOutputInfo {
  /// `decodeStatus` values.
  static constexpr int32_t kSoftwareDecoding = 1;  ///< What every video decoder starts with.
  static constexpr int32_t kHardwareDecoding = 2;
  static constexpr int32_t kHardwareDecodingAlt = 3;
  /// `flags` bit: frames are handed out only on request, so the video
  /// thread must not fetch frames ahead. Other bits belong to the stream.
  static constexpr int32_t kFramesOnRequest = 1;
  static constexpr int32_t kVendorBytes = 32;

  PcmFormat format;  ///< Of the decoded sound.
  int32_t statusDetail = 0;
  int32_t decodeStatus = 0;
  int32_t flags = 0;
  int32_t voice = 0;  ///< Set by the audio adapter for G.711 and Speex.
  char vendor[kVendorBytes] = {};  ///< Zero-terminated.
};

/// Something that decides whether a decoded frame may be shown yet.
class DecodedFrameCheck {
 public:
  virtual ~DecodedFrameCheck() = default;
  virtual bool mayShow() const = 0;
};

/// One decoded picture (copied by value). The picture resources go back to
/// the video output when the frame is released; all-zero means empty.
struct DecodedVideoFrame {
  int32_t timeMs = 0;
  YuvFrameHolder* yuvHolder = nullptr;
  bitmap::BitmapSurface* bitmap = nullptr;
  void* textureResource = nullptr;  ///< A GPU texture resource of the video output.
  void* stageSurface = nullptr;     ///< Taken from the texture resource by the presentation.
  int32_t colorSpace = 0;
  uint8_t fullRange = 0;
  uint64_t pictureWord = 0;          ///< A further picture; nonzero counts as one.
  DecodedFrameCheck* check = nullptr;  ///< Owned by the decoder that made it.
  int32_t width = 0;
  int32_t height = 0;
  /// The decoder that made the frame; holds one reference while the frame
  /// is out (given back with the frame).
  CodecWrapper* decoder = nullptr;
  uint64_t reserved = 0;
  void* legacyImageSource = nullptr;
  void* platformImage = nullptr;

  /// Any picture word set.
  bool valid() const {
    return yuvHolder || bitmap || textureResource || stageSurface || pictureWord || check || legacyImageSource ||
           platformImage;
  }
};

/// One read of decoded PCM.
struct PcmReadRequest {
  uint8_t* destination = nullptr;
  int32_t capacity = 0;  ///< Bytes.
  int32_t produced = 0;  ///< Out: bytes written.
  int32_t timeMs = 0;    ///< Out: stream time of the first byte written.
};

/// What `getStatistics` adds to.
struct DecoderStatistics {
  uint32_t queuedAudioBytes = 0;
  uint32_t queuedVideoBytes = 0;
  int32_t droppedFrames = 0;
  int32_t reserved = 0;  ///< Cleared by the engine.
};

/// The decoders' report channel to the stream. Calls come from the decode
/// threads; an implementation only stores values (and may wake a thread).
/// Every operation does nothing unless overridden.
class DecodeEventSink {
 public:
  virtual ~DecodeEventSink() = default;
  virtual void reportDecodeStatus(int32_t detail, int32_t status) {
    (void)detail;
    (void)status;
  }
  /// `kind`: 8 audio, 9 video.
  virtual void reportEnded(int32_t kind) { (void)kind; }
  virtual void reportVideoSize(int32_t width, int32_t height) {
    (void)width;
    (void)height;
  }
  virtual void reportAudioFormat(int32_t timeMs, const PcmFormat& format) {
    (void)timeMs;
    (void)format;
  }
  virtual void reportFailure(int32_t kind, int32_t code) {
    (void)kind;
    (void)code;
  }
  virtual void reportState(int32_t value) { (void)value; }
  virtual void reportValue(int32_t value) { (void)value; }
  virtual void requestFlush() {}
  virtual void requestRedraw() {}
  virtual void reportDecoderSwitch() {}
  virtual void reportFirstFrame() {}
  virtual void setFrameGate(int32_t value) { (void)value; }
};

/// The interface, and its bare default object: `getCapabilities` and
/// `resume` answer true, every other answer is false or 0 and every other
/// operation does nothing. Reference-counted (atomically; the count starts
/// at 1, the last `release` deletes).
///
/// Sample ownership: a sample that `submitSample` accepts passes one
/// reference to the callee; a refused one stays with the caller, which
/// offers it again later.
class CodecWrapper {
 public:
  CodecWrapper() = default;
  virtual ~CodecWrapper();
  CodecWrapper(const CodecWrapper&) = delete;
  CodecWrapper& operator=(const CodecWrapper&) = delete;

  virtual void addRef();
  virtual void release();
  /// Fills `caps` with the codecs accepted (the default leaves it alone).
  virtual bool getCapabilities(NetStreamVideoOutput* videoOutput, CodecCapabilities& caps);
  /// Prepares decoding of `format`; `info` is in and out.
  virtual bool open(const StreamFormat& format, DecoderOutputInfo& info);
  /// False: not accepted now, offer it again later. `flag` is always 1.
  virtual bool submitSample(MediaSample* sample, int32_t flag);
  virtual void getStatistics(DecoderStatistics& stats);
  /// No further samples will come: decode what is buffered.
  virtual void endOfInput();
  virtual void finishVideo();
  /// Limit of queued sample time.
  virtual void setQueueLimit(int32_t ms);
  /// The format changed after `open`.
  virtual bool reopen(const StreamFormat& format, DecoderOutputInfo& info);
  virtual bool setDisplayFlags(uint32_t flags);
  /// Restart decoding at `ms`.
  virtual void seek(int32_t ms);
  virtual bool stop(bool flag);
  virtual bool resume();
  /// The frame due at `ms` (2147483647: the next one at once).
  virtual bool getVideoFrame(int32_t ms, DecodedVideoFrame& frame, bool force);
  virtual void releaseVideoFrame(DecodedVideoFrame& frame);
  virtual bool readAudio(PcmReadRequest& request);
  /// Position of a player that keeps its own clock.
  virtual int32_t playbackPosition(int32_t expectedMs, int32_t scale);
  virtual void pause();
  /// 0..255, for a player that plays its own sound.
  virtual void setVolume(int32_t volume);
  /// The display object was detached from the stream.
  virtual void detachDisplay();
  /// The size known to the decoder; left alone when it knows none.
  virtual void getVideoSize(int32_t& width, int32_t& height);
  /// The decoder description, e.g. "Software,Sorenson,Sorenson,,".
  virtual bool describe(PryleString& out);

  int32_t refCount() const { return refCount_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> refCount_{1};
};

}  // namespace qz::media
