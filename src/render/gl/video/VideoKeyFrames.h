#pragma once
// Which stored frames of an embedded video are key frames, decided from the
// frame's first bytes by the decoder's codec, and the decoder's current
// decoded frame as the video display object and the stage-video size
// queries read it.
//
// Frame bytes are a VideoFrame tag's video data: for Sorenson H.263 the
// picture header starts at byte 0, for VP6 the frame header does.

#include <cstdint>
#include <vector>

namespace qz::gl {

/// Codec ids of embedded video.
enum VideoCodecId : uint32_t { kCodecSorensonH263 = 2, kCodecVp6 = 4 };

/// A decoded picture a decoder keeps: its size and its pixel store.
struct DecodedVideoFrame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  ///< Empty until something was decoded into it.
};

/// What every video decoder answers about itself; the decoders fill it.
class VideoDecoder {
 public:
  explicit VideoDecoder(uint32_t codecId) : codecId_(codecId) {}
  virtual ~VideoDecoder() = default;
  uint32_t codecId() const { return codecId_; }
  /// The current decoded frame, or null before the first.
  const DecodedVideoFrame* currentFrame() const { return current_; }
  void setCurrentFrame(const DecodedVideoFrame* frame) { current_ = frame; }

 private:
  uint32_t codecId_;
  const DecodedVideoFrame* current_ = nullptr;  ///< Owned by the decoder's frame store.
};

/// The fields of a Sorenson H.263 picture header.
struct SorensonPictureHeader {
  int32_t version = 0;
  int32_t temporalReference = 0;
  int32_t width = 0, height = 0;
  int32_t pictureType = 0;  ///< 0 intra, 1 inter, 2 disposable inter
};

/// Reads the picture header at the start of `bytes`; false when the start
/// code is missing, the size code is reserved or the header runs past
/// `length`. Never reads beyond `length`.
bool readSorensonHeader(const uint8_t* bytes, int32_t length, SorensonPictureHeader& out);

/// True when a frame of `decoder`'s codec can be decoded on its own:
/// VP6 by the frame-mode bit, H.263 by the picture type; every frame of
/// other codecs counts as one.
bool isKeyFrame(const VideoDecoder& decoder, const uint8_t* bytes, int32_t length);
bool isKeyFrame(uint32_t codecId, const uint8_t* bytes, int32_t length);

/// The size of the decoder's current decoded frame; 0 without one.
int32_t decodedWidth(const VideoDecoder& decoder);
int32_t decodedHeight(const VideoDecoder& decoder);
/// The current decoded frame when it holds pixels, else null.
const DecodedVideoFrame* readyFrame(const VideoDecoder& decoder);

}  // namespace qz::gl
