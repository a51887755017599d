#pragma once
// The decisions of the "NetStreamDataFeeder" thread that depend only on the
// queue heads and a few stream fields, apart from the loop that takes the
// locks and talks to the engine: which channel is fed next, where a resync
// starts (and whether feeding starts with a gap marker before the first
// sound), when a video-only progressive stream has jumped, when a sound
// track has ended before its video, and how a queue message is classified
// into a sample.

#include <cstdint>

namespace qz::media {

class MediaSample;
class RtmpMessage;

/// The channel fed next: video unless it is done or empty, or an audio
/// message (of a channel not done) is stamped earlier. Equal stamps go to
/// video, so a picture never waits behind the sound of its own moment.
enum class FeedChannel : int32_t { kAudio = 0, kVideo = 1 };
FeedChannel nextFeedChannel(const RtmpMessage* audioHead, const RtmpMessage* videoHead, bool audioDone,
                            bool videoDone);

/// Feeding may start this far before the first sound after a resync.
inline constexpr int32_t kGapLeadMs = 500;

/// What the resync-target choice reads of the stream.
struct ResyncState {
  bool directMode = false;
  uint32_t bufferTimeMs = 0;  ///< The playback queue's.
  bool buffering = false;     ///< The playback queue is buffering.
  bool ended = false;         ///< The stream's input ended.
  bool streamHasAudio = true;  ///< `streamFormat` audio codec not 2048.
  bool fileSource = false;
  int32_t completionTargetMs = -1;
  bool inputEndSignalled = false;
  int32_t lastFrameMs = -1;
  int32_t lastAudioReadMs = 0;
};

/// Where a resync starts; `gapMarker`: a gap marker at `targetMs` goes to
/// the pending samples first and `audioGapMarker` is set.
struct ResyncChoice {
  bool hasTarget = false;
  int32_t targetMs = -1;
  bool gapMarker = false;
};

ResyncChoice chooseResyncTarget(const ResyncState& s, const RtmpMessage* audioHead, const RtmpMessage* videoHead,
                                const RtmpMessage* dataHead);

/// A video-only progressive stream whose next picture lies more than this
/// after the clock has jumped: the resync goes to that picture.
inline constexpr int32_t kVideoJumpMs = 10000;
bool isVideoJump(bool hasDownloadSource, bool streamHasAudio, bool resyncRequested, int32_t lastVideoFedMs,
                 uint32_t videoTimestamp, int32_t clockMs);

/// After the engine refused a video message stamped `videoTimestamp`: the
/// sound has played out before the video, so the stream goes on with
/// video-only timing instead of waiting for sound that never comes.
struct AudioEndState {
  bool audioQueued = false;  ///< An audio message is queued.
  bool audioDone = false;
  bool streamHasAudio = true;
  int32_t lastAudioFedMs = 0;
  bool resyncRequested = false;
  uint32_t streamMode = 2;
  double timeSeconds = 0;
  bool audioGapMarker = false;
};
bool audioEndedBeforeVideo(const AudioEndState& s, uint32_t videoTimestamp);

/// How `pushSample` classifies the sample made of a queue message.
enum class SampleClass : int32_t {
  kMedia,         ///< Audio or video data, classified in place.
  kAudioEnd,      ///< An empty audio message: the end (gap) marker.
  kVideoInfo,     ///< A video info frame (frame type 5): consumed by the feeder.
};
/// Sets the frame class, the header length and, for an empty audio
/// message, the kind 10 of `sample` made from `message`. `aacConfig` and
/// `avcConfig` say whether it is a codec configuration.
SampleClass classifySample(MediaSample& sample, const RtmpMessage& message, bool& aacConfig, bool& avcConfig);

}  // namespace qz::media
