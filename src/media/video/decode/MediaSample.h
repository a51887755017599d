#pragma once
// One compressed sample on its way from a stream's queues to a decoder. A
// sample made from a queue message points into that message's payload and,
// once handed over, owns the message: the last release deletes it. A
// sample may also carry a payload of its own (decoded PCM), or none at all
// (gap markers and format or codec changes).
//
// Reference counts change atomically: samples are made on the feeder
// thread, queued by the engine and released on its decode threads.

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/video/decode/AudioFormat.h"

namespace qz::media {

class RtmpMessage;

class MediaSample {
 public:
  enum Kind : int32_t {
    kAudioData = 8,
    kVideoData = 9,
    kAudioGap = 10,  ///< Also the end marker of a track.
    kAudioFormatChange = 11,
    kVideoCodecChange = 12,
  };
  enum FrameClass : int32_t {
    kNoFrameClass = 0,  ///< Audio, or video of an unknown frame type.
    kKeyframe = 1,
    kInterFrame = 2,
    kDisposableFrame = 3,
    kConfiguration = 4,  ///< AVC or AAC sequence header, AVC end of sequence.
  };

  /// A sample over `message`'s payload that owns the message: kind = the
  /// message type, time = its timestamp, length = its data size, no frame
  /// class, header length 0 (the caller classifies). Null without memory.
  /// The caller keeps the message in its queue until the engine took the
  /// sample, holding a reference of its own meanwhile; a refused sample is
  /// deleted directly, which leaves the message where it is.
  static MediaSample* fromMessage(RtmpMessage* message);
  /// A sample with a zeroed payload of its own of `length` bytes; null
  /// without memory or for a negative length.
  static MediaSample* withOwnPayload(int32_t kind, int32_t time, int32_t length);
  /// A gap (or end) marker at `time`.
  static MediaSample* gapMarker(int32_t time);
  /// The audio format changes to `codec` with `format` at `time`.
  static MediaSample* audioFormatChange(int32_t time, int32_t codec, const PcmFormat& format);
  /// The video codec changes to `codec`; a configuration sample.
  static MediaSample* videoCodecChange(int32_t time, int32_t codec);

  /// Deleting a sample directly frees it and its own payload; an owner
  /// message is left alone (the path of a sample the engine refused).
  ~MediaSample();
  MediaSample(const MediaSample&) = delete;
  MediaSample& operator=(const MediaSample&) = delete;

  void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  /// The last release deletes the owner message (if any) and the sample.
  void release();
  int32_t refCount() const { return refCount_.load(std::memory_order_relaxed); }

  /// The owner's presentation time (timestamp plus the AVC composition
  /// offset) when there is an owner, else `time`.
  int64_t presentationTime() const;

  RtmpMessage* owner() const { return owner_; }
  bool ownsPayload() const { return ownedPayload_ != nullptr; }

  int32_t kind = 0;
  int32_t time = 0;        ///< ms; the feeder may re-stamp it.
  int32_t length = 0;      ///< Payload bytes, header bytes included; 0 for kinds 10-12.
  int32_t frameClass = kNoFrameClass;
  uint8_t* payload = nullptr;  ///< The FLV audio or video header byte first; null for kinds 10-12.
  int32_t newCodec = 0;        ///< Kinds 11 and 12: the codec changed to.
  PcmFormat newFormat;         ///< Kind 11: the PCM layout from here on.
  /// Payload bytes before the codec data: 0 for kind 10, 5 for AVC video, 1
  /// for other video, 2 for AAC and sound format 13, 1 for other audio.
  uint8_t headerLength = 0;

 private:
  MediaSample() = default;

  std::atomic<int32_t> refCount_{1};
  RtmpMessage* owner_ = nullptr;  ///< Deleted by the last release.
  std::unique_ptr<uint8_t[]> ownedPayload_;
};

}  // namespace qz::media
