#pragma once
// Video a SWF timeline carries: a DefineVideoStream character whose frames
// the VideoFrame tags give, shown by a video node at the frame its ratio
// names. The display list decides which frames to decode (from the last key
// frame at or below the one due, or on from the one shown); the decoder
// behind the node, made by the video subsystem through the hooks below,
// decodes them and hands the picture to the renderers. Without the hooks a
// timeline video shows nothing.

#include <cstdint>
#include <memory>

#include "display/list/DisplayNode.h"

namespace qz {

class CpuBitmapSurface;
struct CharacterRecord;
struct VideoPicture;

/// The decoder behind one timeline video node (the node's platform image).
class TimelineVideoDecoder : public NodePlatformImage {
 public:
  /// Whether `data` (a VideoFrame tag's payload) starts a picture that needs no other.
  virtual bool isKeyFrame(DisplayNode* node, const uint8_t* data, int32_t length) = 0;
  /// Decodes one VideoFrame payload; false leaves the previous picture.
  virtual bool decodeFrame(DisplayNode* node, const uint8_t* data, int32_t length) = 0;
  /// The node's embedded player plays or stops with its timeline.
  virtual void setPlaying(bool play) = 0;
  virtual bool playing() const = 0;
  /// The current picture as YUV planes, valid until the next decode; false
  /// without one or for a decoder whose pictures are RGB.
  virtual bool currentPicture(VideoPicture& out) const = 0;
  /// The current picture as opaque 32-bit pixels for the CPU paint; null before the first.
  virtual std::shared_ptr<const CpuBitmapSurface> currentBitmap() = 0;
  /// Changes with every decoded picture.
  virtual uint64_t pictureSerial() const = 0;
  /// The pictures decoded for the frame due are now the node's.
  virtual void placed(DisplayNode* node) { (void)node; }

  /// A video's clear: the picture shown is not drawn again; the next one
  /// decoded (the frame due once the timeline moves on) is.
  void clearPicture() {
    clearedSerial_ = pictureSerial();
    cleared_ = true;
  }
  bool pictureCleared() const { return cleared_ && clearedSerial_ == pictureSerial(); }

 protected:
  ~TimelineVideoDecoder() override = default;

 private:
  uint64_t clearedSerial_ = 0;
  bool cleared_ = false;
};

struct TimelineVideoHooks {
  /// The decoder of a video character (kind 10) by its codec, holding one
  /// reference for the caller; null for a codec without a decoder.
  TimelineVideoDecoder* (*create)(DisplayNode* node, const CharacterRecord* character) = nullptr;
};
/// Installed once by the video subsystem, process-wide.
void setTimelineVideoHooks(const TimelineVideoHooks& hooks);

/// Whether `c` is a video stream with a codec, a frame count and frames.
bool isTimelineVideo(const CharacterRecord* c);

/// The decoder of a timeline video node, made on first use (null without hooks or for another node).
TimelineVideoDecoder* timelineVideoDecoder(DisplayNode* node);

/// Brings the node's picture to the frame due (the definition's fixed frame,
/// else the node's ratio, modulo the frame count, moved down to the nearest
/// frame with data). From a key frame at or below it, or on from the frame
/// shown when the walk down reaches the frame after it; nothing when the
/// walk reaches frame 0 without a key frame. Answers whether the picture
/// changed.
bool updateTimelineVideo(DisplayNode* node);

/// Tells the embedded players of `node` and of its direct children that
/// show timeline video to play or stop.
void setEmbeddedVideoPlaying(DisplayNode* node, bool play);

}  // namespace qz
