#pragma once
// The software decoder of FLV video codec 2: H.263 baseline pictures behind
// the FLV form of the picture header, decoded into a two-picture frame store
// and handed out as 4:2:0 planes through the software decoder handle. Each
// call takes one video tag's payload without its first (frame type and
// codec) byte.
//
// The dequantisation table is shared by the process and held by the
// decoder's owners (acquire before the first decode, release after the
// last); creating and destroying decoders and the table is not thread-safe.

#include <cstdint>

#include "media/video/codecs/SoftwareDecoderHandle.h"

namespace qz::media {

class H263DecodeEngine;

/// Status codes of the decoder; 0 is success.
enum H263Status : int32_t {
  kH263Ok = 0,
  kH263CreateFailed = 1,
  kH263DataEnded = 4,
  kH263InvalidData = 12,
  kH263BadOption = 16,
  kH263SizeChanged = 30,
  kH263BadMacroblock = 44,
  kH263NoEngine = 49,
};

/// Picture types of the header.
enum H263PictureType : int32_t { kH263Intra = 0, kH263Inter = 1, kH263Disposable = 2, kH263Reserved = 3 };

/// The process-wide table of inverse quantisation, counted by its users.
struct H263DequantTable {
  static void acquire();
  static void release();
  /// Null while no user holds it.
  static const int16_t* table();
};

class H263Decoder final : public SoftwareDecoderHandle {
 public:
  /// Deblocking modes: follow the picture header, never, always.
  static constexpr int32_t kDeblockFollowHeader = 0;
  static constexpr int32_t kDeblockNever = 1;
  static constexpr int32_t kDeblockAlways = 2;
  static constexpr int32_t kOptionDeblocking = 8;

  struct Option {
    int32_t key = 0;
    int32_t value = 0;
  };

  static H263Decoder* create(int32_t width, int32_t height);
  static void destroy(H263Decoder* decoder);

  /// Decodes one picture, then converts it into `target` when one is given.
  int32_t decode(const uint8_t* data, int32_t length, const PixelTarget* target = nullptr);
  /// The picture header's type and size; any output may be null.
  static int32_t parseHeader(const uint8_t* data, int32_t length, int32_t* type, int32_t* width, int32_t* height);
  int32_t setOption(const Option& option);

  H263DecodeEngine* engine() const { return engine_; }

 private:
  H263Decoder() = default;
  ~H263Decoder() override;
  H263DecodeEngine* engine_ = nullptr;
};

}  // namespace qz::media
