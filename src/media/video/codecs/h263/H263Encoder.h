#pragma once
// The encoder of FLV video codec 2 for publishing camera pictures: 24-bit or
// 32-bit RGB pictures to H.263 pictures of the FLV form (format version 1),
// as key (I), P or disposable P pictures, at a budget of bytes per picture or
// a quality of 0 ... 100. The caller wraps each picture into a video tag.
//
// The handle holds the process-wide quantisation tables while it lives;
// creating and destroying encoders and decoders is not thread-safe. One
// encoder is used by one thread at a time.

#include <cstdint>

#include "media/video/codecs/SoftwareDecoderHandle.h"

namespace qz::media {

class H263EncodeEngine;

/// The options record, exchanged by value; `size` must be 48.
struct H263EncoderOptions {
  int32_t size = 48;
  /// Disposable P pictures before each P picture that stays the reference.
  int32_t disposableRun = 0;
  /// Non-zero: pictures may be skipped by the rate control and the
  /// quantiser is capped from `capQuality`.
  int64_t capEnabled = 0;
  int32_t capQuality = 0;
  int32_t reserved = 0;
  /// No motion search: every inter macroblock uses the zero vector.
  int64_t zeroMotionOnly = 0;
  /// Written into every picture header.
  int64_t deblocking = 0;
  /// Non-zero: I pictures start from the quantiser derived for the next
  /// intra picture; zero: from the average of the last picture.
  int64_t intraQuantiserRule = 1;
};
static_assert(sizeof(H263EncoderOptions) == 48);

class H263Encoder {
 public:
  static constexpr int32_t kBadSource = 6;
  static constexpr int32_t kBadOptions = 16;
  static constexpr int32_t kNoEngine = 49;

  /// Null when memory ran out; a picture size the engine refuses leaves the
  /// engine null and every call answers 49.
  static H263Encoder* create(int32_t width, int32_t height);
  static void destroy(H263Encoder* encoder);

  /// One picture of the encoder's size (format 2 or 3, else 6) into
  /// `output`, whose capacity `*length` holds on entry and which then holds
  /// the bytes written (0 for a picture the rate control skipped). A budget
  /// of 0 bytes selects quality mode. `similarity` and `pictureType` may be
  /// null; they are left unchanged for a skipped picture.
  int32_t encode(const PixelTarget& source, bool key, uint32_t bytesPerPicture, int32_t quality, uint8_t* output,
                 int32_t* length, int32_t* similarity, double framesPerSecond, int32_t* pictureType);

  int32_t setOptions(const H263EncoderOptions& options);
  int32_t getOptions(H263EncoderOptions& options) const;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  H263EncodeEngine* engine() const { return engine_; }
  /// The last picture's input planes (aligned width bytes a row; chroma half).
  const uint8_t* inputY() const { return y_; }
  const uint8_t* inputCb() const { return cb_; }
  const uint8_t* inputCr() const { return cr_; }
  int32_t alignedWidth() const { return alignedWidth_; }
  int32_t alignedHeight() const { return alignedHeight_; }

 private:
  H263Encoder() = default;
  ~H263Encoder();

  H263EncodeEngine* engine_ = nullptr;
  YuvToRgbConverter* converter_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  int32_t alignedWidth_ = 0, alignedHeight_ = 0;
  uint8_t* y_ = nullptr;
  uint8_t* cb_ = nullptr;
  uint8_t* cr_ = nullptr;
  bool holdsTables_ = false;
};

}  // namespace qz::media
