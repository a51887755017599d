#pragma once
// A ZTF file shown as a bitmap: an atlas of the largest level with the
// smaller levels in a row below it, cube faces in a cross, and for block
// files the level chain three times side by side (decompressed from the
// DXT, the PVRTC and the ETC1 data).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/ImageBuffers.h"

namespace qz {

class ZtfDecoder;

class ZtfImageDecoder {
 public:
  /// Decodes `data` at once (32-bit pixels from the first family present);
  /// `data` must outlive the decoder.
  ZtfImageDecoder(const uint8_t* data, size_t length);
  ~ZtfImageDecoder();
  ZtfImageDecoder(const ZtfImageDecoder&) = delete;
  ZtfImageDecoder& operator=(const ZtfImageDecoder&) = delete;

  /// The atlas size and alpha; false for a file the decoder refused.
  /// Alpha is provisional: only a full decode tells.
  bool querySize();
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool alpha() const { return alpha_; }
  /// Allocates `target` at the atlas size and fills it. False for a failed
  /// family decode or a level that would not fit; what was written stays.
  bool decodeInto(ArgbImage* target);

 private:
  bool copyFamily(ArgbImage* target, uint32_t column);

  std::unique_ptr<ZtfDecoder> decoder_;
  bool headerOk_ = false;
  uint32_t width_ = 0, height_ = 0;
  bool alpha_ = false;
};

}  // namespace qz
