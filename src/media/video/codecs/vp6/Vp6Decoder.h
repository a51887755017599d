#pragma once
// The software decoder of FLV video codecs 4 (VP6) and 5 (VP6 with alpha):
// one compressed frame at a time into a frame store of three bordered
// pictures (previous, current, golden), delivered as 4:2:0 planes through the
// software decoder handle. The caller crops: the decoder always delivers the
// coded size, a multiple of 16 each way.
//
// Alpha is a second decoder of the alpha stream: the caller decodes and
// finishes the alpha frame, attaches that decoder to the colour one (which
// makes the alpha decoder luma only and lends its luma plane as alpha), then
// decodes and finishes the colour frame.
//
// A decoder is used by one thread at a time; its tables are built once per
// process on first use and only read afterwards.

#include <cstdint>

#include "media/video/codecs/SoftwareDecoderHandle.h"

namespace qz::media {

class Vp6DecodeEngine;

/// Status codes of the decoder; 0 is success.
enum Vp6Status : int32_t {
  kVp6Ok = 0,
  kVp6BadHeader = 5,
  kVp6ConvertFailed = 6,
  kVp6DecodeFailed = 7,
  kVp6SizeMismatch = 12,
};

class Vp6Decoder final : public SoftwareDecoderHandle {
 public:
  /// Called once per finished frame with all its rows (first row 0).
  using RowCallback = void (*)(void* sink, int32_t firstRow, int32_t rows, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, const uint8_t* alpha, int32_t lumaStride, int32_t chromaStride);

  /// Null when the engine cannot be made.
  static Vp6Decoder* create();
  static void destroy(Vp6Decoder* decoder);

  /// Null detaches. 12 when this decoder has a size and the alpha decoder's differs.
  int32_t attachAlpha(Vp6Decoder* alpha);
  /// Recorded only: the decoder has no post-processing stage.
  int32_t setPostProcessing(int32_t mode, int32_t flag);
  int32_t postProcessing() const { return postProcessing_; }
  /// 7 for a rejected frame (the pictures stay as they were).
  int32_t decodeFrame(const uint8_t* data, int32_t length);
  /// Hands out the last decoded picture at `width` x `height` (no larger than
  /// the coded size), converted into `target` when one is given: 0, 6
  /// (conversion failed), 7 (last decode failed, picture too small) or 12
  /// (an attached alpha picture of another size).
  int32_t finishFrame(const PixelTarget* target, int32_t width, int32_t height, void* rowSink = nullptr,
                      RowCallback rows = nullptr);
  /// The coded size a frame's header names (a key frame of a new size
  /// resizes the engine now); 5 for a rejected header.
  int32_t peekDimensions(const uint8_t* data, int32_t length, int32_t* width, int32_t* height);
  /// The planes of the last finished picture and their strides.
  int32_t getPlanes(YuvPlanes* planes, const uint8_t** alpha, int32_t* lumaStride, int32_t* chromaStride,
                    int32_t* alphaStride) const;

  Vp6DecodeEngine* engine() const { return engine_; }

 private:
  Vp6Decoder() = default;
  ~Vp6Decoder() override;
  void clearPicture();

  Vp6DecodeEngine* engine_ = nullptr;
  int32_t expectedAlphaWidth_ = 0, expectedAlphaHeight_ = 0;
  int32_t postProcessing_ = 0;
};

}  // namespace qz::media
