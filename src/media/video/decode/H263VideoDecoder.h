#pragma once
// The Sorenson H.263 decoder of a video display node (FLV codec 2): video a
// SWF timeline carries and the camera's compressed loop-back pictures. A
// platform decoder first when there is one; otherwise, and from the first
// frame it refuses on, the software decoder, whose handle is remade at a
// new size when the stream's picture size changes.

#include <cstdint>
#include <string>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/decode/VideoDecoderBase.h"
#include "memory/heap/PageHeap.h"

namespace qz::media {

class H263VideoDecoder final : public VideoDecoderBase, private MemoryStatusListener {
 public:
  /// Sizes above this end the output until a smaller picture arrives.
  static constexpr int32_t kMaxSide = 32766;

  explicit H263VideoDecoder(DisplayNode* node, VideoDecoderPlayer* player = nullptr);
  /// The page heap this decoder listens to (while it decodes in software).
  PageHeap* listenedHeap() const { return listenedHeap_; }

  int32_t codecId(int32_t variant) const override { return variant == 0 ? 2 : -1; }
  int32_t decodeMessage(DisplayNode* node, const RtmpMessage& message, bool accelerate, bool skipPresent) override;
  /// A frame tag's payload (the picture header at byte 0).
  bool decodeFrame(DisplayNode* node, const uint8_t* data, int32_t length) override;
  /// True without a software decoder (a platform decoder decodes); else
  /// whether the picture header says intra.
  bool isKeyFrame(DisplayNode* node, const uint8_t* data, int32_t length) override;
  const SoftwareDecoderHandle* softwareHandle() const override { return handle_; }
  bool describe(std::string& out) const override;

 private:
  ~H263VideoDecoder() override;
  bool decodeSoftware(DisplayNode* node, const uint8_t* data, int32_t length);
  /// A handle of this size in place of the current one; false (and no
  /// handle) for a size too large or when it cannot be made.
  bool remakeHandle(int32_t width, int32_t height);
  /// Memory pressure frees nothing here: the decoder's tables are shared
  /// and go only with the last decoder, also when memory ran out.
  void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) override;
  void listenToHeap();
  PageHeap* listenedHeap_ = nullptr;
  H263Decoder* handle_ = nullptr;
  bool tableHeld_ = false;
};

}  // namespace qz::media
