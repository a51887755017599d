/*
 * Holds the feeder's decisions as functions without state of their own: which queue to feed from
 * next, where to start after a resync, whether video has jumped or audio has run out, and how a
 * tag is to be handled. They look only at the queue heads and state passed in. Only classifySample
 * writes to its arguments.
 */
#include "media/video/netstream/FeederRules.h"

#include <algorithm>

#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"

namespace qz::media {

namespace {
// Formats 10 and 13 left in the high nibble (10 * 16 = 160), to be compared with the masked header
// byte unshifted.
constexpr int32_t kAacFormat = 160;
constexpr int32_t kFormat13 = 208;
constexpr int32_t kInfoFrame = 5;
}  // namespace

// The earlier head wins and a tie goes to video: audio at 39 precedes video at 40, audio at 40
// does not. kAudio is also the answer when both heads are null, so it doesn't promise a waiting
// tag.
FeedChannel nextFeedChannel(const RtmpMessage* audioHead, const RtmpMessage* videoHead, bool audioDone,
                            bool videoDone) {
  if (videoDone || !videoHead) return FeedChannel::kAudio;
  if (!audioDone && audioHead && audioHead->timestamp() < videoHead->timestamp()) return FeedChannel::kAudio;
  return FeedChannel::kVideo;
}

ResyncChoice chooseResyncTarget(const ResyncState& s, const RtmpMessage* a, const RtmpMessage* v,
                                const RtmpMessage* d) {
  ResyncChoice c;
  const bool ready = s.directMode || (s.bufferTimeMs != 0 && (!s.buffering || s.ended));
  // A live stream that completes a seek or step starts at that target.
  auto target = [&](int32_t t) {
    c.hasTarget = true;
    // A completionTargetMs of -1 means no seek or step is completing.
    c.targetMs = !s.fileSource && s.completionTargetMs != -1 ? s.completionTargetMs : t;
  };
  if (!s.streamHasAudio) {
    // Video comes first, audio stands in only once ready, and data is the last resort.
    const RtmpMessage* h = v ? v : ready && a ? a : d;
    if (h) {
      target(int32_t(h->timestamp()));
    } else if (s.inputEndSignalled) {
      target(s.lastFrameMs);
    }
    return c;
  }
  int32_t t;
  if (a) {
    t = int32_t(a->timestamp());
  } else if (s.inputEndSignalled) {
    t = s.lastAudioReadMs;
  } else {
    // No sound yet: feeding starts with a gap at the first picture (or data).
    const RtmpMessage* h = v ? v : d;
    // Until ready, no target is set, which leaves time for sound to arrive.
    if (h && ready) {
      c.hasTarget = true;
      c.targetMs = int32_t(h->timestamp());
      c.gapMarker = true;
    }
    return c;
  }
  c.hasTarget = true;
  c.targetMs = std::max(t, 0);
  if (v) {
    const int32_t tv = int32_t(v->timestamp());
    // Sound at 2000 with a half second lead: a first picture at 1800 starts at 1800, one at 1200
    // starts at 1500. Pictures before the completion target don't pull the start back.
    if (tv < c.targetMs && tv >= s.completionTargetMs) {
      // Pictures before the first sound: start up to half a second earlier.
      c.targetMs = std::max(tv, c.targetMs - kGapLeadMs);
      c.gapMarker = true;
    }
  }
  return c;
}

// A lastVideoFedMs of 0 counts as nothing fed yet, so the first picture is no jump. The 64-bit
// subtraction keeps a picture behind the clock negative: 1000 against 1040 gives -40.
bool isVideoJump(bool hasDownloadSource, bool streamHasAudio, bool resyncRequested, int32_t lastVideoFedMs,
                 uint32_t videoTimestamp, int32_t clockMs) {
  return hasDownloadSource && !streamHasAudio && !resyncRequested && lastVideoFedMs != 0 &&
         int64_t(videoTimestamp) - clockMs > kVideoJumpMs;
}

bool audioEndedBeforeVideo(const AudioEndState& s, uint32_t videoTimestamp) {
  const double nowMs = s.timeSeconds * 1000;
  // The sound already fed must end before this picture and less than 100 ms ahead of the stream
  // time: at 10 s, audio fed up to 10050 qualifies, up to 10200 does not.
  return !s.audioQueued && !s.audioDone && s.streamHasAudio && int64_t(s.lastAudioFedMs) < int64_t(videoTimestamp) &&
         !s.resyncRequested && s.streamMode == 2 && s.lastAudioFedMs < nowMs + 100 && !s.audioGapMarker;
}

SampleClass classifySample(MediaSample& sample, const RtmpMessage& m, bool& aacConfig, bool& avcConfig) {
  aacConfig = avcConfig = false;
  const uint8_t* p = m.payload();
  const uint32_t size = m.dataSize();
  const uint8_t h = size ? p[0] : 0;
  if (m.type() == uint8_t(TagType::kAudio)) {
    if (size == 0) {
      sample.kind = MediaSample::kAudioGap;
      sample.frameClass = MediaSample::kNoFrameClass;
      sample.headerLength = 0;
      return SampleClass::kAudioEnd;
    }
    const int32_t format = h & 0xF0;
    aacConfig = format == kAacFormat && size >= 2 && p[1] == 0;
    sample.frameClass = aacConfig ? MediaSample::kConfiguration : MediaSample::kNoFrameClass;
    sample.headerLength = format == kAacFormat || format == kFormat13 ? 2 : 1;
    return SampleClass::kMedia;
  }
  const int32_t frameType = h >> 4;
  const int32_t codec = h & 0x0F;
  // Tested before the codec, so a first byte of 0x57 is an info frame and not AVC; the sample is
  // left untouched.
  if (frameType == kInfoFrame) return SampleClass::kVideoInfo;
  if (codec == int32_t(VideoCodecId::kAvc)) {
    // A tag too short to hold a packet type gets -1, which matches neither configuration nor end
    // of sequence.
    const int32_t packet = size >= 2 ? p[1] : -1;
    avcConfig = packet == 0;
    const bool endOfSequence = packet == 2;
    // An end of sequence shares the configuration class, but avcConfig stays false for it.
    if (avcConfig || endOfSequence) {
      sample.frameClass = MediaSample::kConfiguration;
    } else {
      sample.frameClass = frameType >= 1 && frameType <= 3 ? frameType : MediaSample::kNoFrameClass;
    }
    sample.headerLength = 5;
    return SampleClass::kMedia;
  }
  sample.frameClass = frameType >= 1 && frameType <= 3 ? frameType : MediaSample::kNoFrameClass;
  sample.headerLength = 1;
  return SampleClass::kMedia;
}

}  // namespace qz::media
