#pragma once
// The decoder behind a video display node: video a SWF timeline carries
// (DefineVideoStream characters and their frame tags) or the camera's
// loop-back pictures. It decodes one stream's compressed frames on the
// player's thread and hands the picture to the renderers; it is the node's
// platform image, counted by the node and its other owners.
//
// A platform decoder (hardware) is tried first when the platform offers one
// for the codec; a frame it refuses goes to the software decoder, which
// keeps the stream from then on. NetStream playback does not use this
// family (it has its own codec adapters).

#include <cstdint>
#include <memory>
#include <string>

#include "display/swf/TimelineVideo.h"

namespace qz {
class DisplayNode;
}

namespace qz::media {

class RtmpMessage;
class SoftwareDecoderHandle;

/// A platform decoder's own conversion of its picture (its device's, where
/// the picture never comes back to memory as planes). Each answers false
/// when it wrote nothing.
class HardwarePictureConverter {
 public:
  virtual ~HardwarePictureConverter() = default;
  /// The whole picture into 32-bit ARGB pixels.
  virtual bool convert32(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) = 0;
  /// The whole picture into 16-bit RGB565 pixels.
  virtual bool convert16(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) = 0;
  /// `x`, `y` in 16.16, as the software handle's reads.
  virtual bool readArgbSpan(int32_t x, int32_t y, int32_t count, uint32_t* out) = 0;
  virtual bool readArgbPixel(int32_t x, int32_t y, uint32_t* out) = 0;
  /// `rgb555` set: RGB555, clear: RGB565.
  virtual bool readRgb16Span(int32_t x, int32_t y, int32_t count, uint16_t* out, bool rgb555) = 0;
  virtual bool readRgb16Pixel(int32_t x, int32_t y, uint16_t* out, bool rgb555) = 0;
};

/// A platform decoder of one stream; the installed factory makes them
/// (the display list's decoders install the platform's, `PlatformVideoDecoder`).
class HardwareVideoDecoder {
 public:
  virtual ~HardwareVideoDecoder() = default;
  /// Decodes one frame; mode 3 is a frame tag's payload. False refuses it.
  virtual bool decode(const uint8_t* data, int32_t length, int32_t mode) = 0;
  /// Takes the stream's configuration record before a frame (VP6 frame tags).
  virtual void configure(const uint8_t* record, int32_t length) {
    (void)record;
    (void)length;
  }
  /// Takes a setting pair (its meaning is the platform's).
  virtual void takeSetting(int32_t first, int32_t second) {
    (void)first;
    (void)second;
  }
  /// The five-field description of the decoder ("Hardware,...").
  virtual std::string describe() const = 0;
  /// Its last picture as planes, when it keeps one in memory; else null.
  virtual const SoftwareDecoderHandle* picture() const { return nullptr; }
  /// Its own conversion of the picture, when it offers one; else null.
  virtual HardwarePictureConverter* converter() const { return nullptr; }
  /// Its picture's size; 0 x 0 before it has one. By default the size of `picture()`.
  virtual void pictureSize(int32_t* width, int32_t* height) const;
  /// Lets go of the node it shows on; false when it was not attached.
  virtual bool detach(DisplayNode* node) {
    (void)node;
    return false;
  }
  /// How its pictures are to be drawn: 3 accelerated, 2 not, 1 as the
  /// picture's size decides, any other value as decided before.
  virtual int32_t accelerationMode() const { return 1; }
};

/// What a video decoder needs of the player it works for; the player fills
/// it in (null: a decoder of no player, counted nowhere).
class VideoDecoderPlayer {
 public:
  virtual ~VideoDecoderPlayer() = default;
  /// Counts (on) or uncounts one active video decoder.
  virtual void countVideoDecoder(bool on) = 0;
  /// The player's screen, width times height, in pixels.
  virtual int64_t screenPixels() const = 0;
  /// The setting that makes timeline video restart at key frames.
  virtual bool keyFrameSwitch() const = 0;
  /// The node is shown on a StageVideo plane.
  virtual bool shownOnStageVideo(const DisplayNode* node) const {
    (void)node;
    return false;
  }
};

/// Where a decoder's render-state notice goes: the node's Video object
/// hears "accelerated" or "software" with the decoder's description (the
/// Video's side decides who may read that). Installed by the Video class;
/// player's thread.
using VideoRenderStateSink = void (*)(DisplayNode* node, bool accelerated, const std::string& codec);
void setVideoRenderStateSink(VideoRenderStateSink sink);
VideoRenderStateSink videoRenderStateSink();

/// Answers a platform decoder for a codec (2 H.263, 4 VP6), `variant` 1 first then 0; null: none.
using HardwareVideoDecoderFactory = std::unique_ptr<HardwareVideoDecoder> (*)(int32_t codec, int32_t variant);
/// Installs (null removes) the factory. Player's thread.
void setHardwareVideoDecoderFactory(HardwareVideoDecoderFactory factory);
HardwareVideoDecoderFactory hardwareVideoDecoderFactory();

class VideoDecoder : public TimelineVideoDecoder {
 public:
  /// The codec of `variant` (0 or 1); -1 for a variant it does not decode.
  virtual int32_t codecId(int32_t variant) const = 0;
  /// Decodes one FLV video message (its payload's first byte the frame
  /// type and codec); 1 when a picture was decoded, 0 when not.
  virtual int32_t decodeMessage(DisplayNode* node, const RtmpMessage& message, bool accelerate,
                                bool skipPresent) = 0;
  /// The software decoder's picture; null before it has one or without one.
  virtual const SoftwareDecoderHandle* softwareHandle() const = 0;
  /// Passes a setting pair to the platform decoder; true when one took it.
  virtual bool forwardHardwareSetting(int32_t first, int32_t second) = 0;
  /// The five-field description ("Software,Sorenson,Sorenson,,"); false for none.
  virtual bool describe(std::string& out) const = 0;
  /// The picture needs placing again (the node's bitmap went).
  virtual void markStale(DisplayNode* node) = 0;
  /// The platform decoder lets go of the node, then goes.
  virtual void dropHardwareDecoder(DisplayNode* node) = 0;
  /// The software decoder takes the stream over: the platform decoder's
  /// last picture stays shown until the next is decoded, then it goes.
  virtual void takeOverFromHardware(DisplayNode* node) = 0;
  virtual void releaseHardwareDecoder() = 0;

 protected:
  ~VideoDecoder() override = default;
};

/// Makes the display list's timeline videos decode through the decoders of
/// this folder, which ask the platform's hardware decoders first
/// (`PlatformVideoDecoder`) unless a factory is installed already. Once,
/// any time before the first frame is drawn.
void installTimelineVideoDecoders();

}  // namespace qz::media
