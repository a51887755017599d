#pragma once
// The software video decoders as decode-pipeline adapters, one per codec
// family: Sorenson H.263 (codec 2), VP6 with and without alpha (4 and 5) and
// the two screen-video codecs (3 and 6).
// The media player's video thread hands each one compressed sample at a
// time; decoding happens inside `submitSample`, and the picture waits as the
// one pending frame until `getVideoFrame` takes it. Pictures go out through
// the stream's video output: YUV pictures by its shared delivery (a copy in a
// frame holder, or a GPU surface), screen video into a bitmap.
//
// Threads: `submitSample` runs on the video decode thread; `getVideoFrame`,
// `releaseVideoFrame`, `setDisplayFlags` and `seek` may come from other
// threads under the media player's decoder lock. The pending frame is
// exchanged under the adapter's own lock as well, so a caller that takes
// frames without the player's lock cannot see half a frame.

#include <cstdint>
#include <mutex>

#include "media/video/decode/CodecWrapper.h"
#include "memory/heap/PageHeap.h"

namespace qz {
class Player;
}
namespace qz::bitmap {
class BitmapSurface;
}

namespace qz::media {

class H263Decoder;
class ScreenVideoBlockDecoder;
class Vp6Decoder;

/// What the adapters share: the stream format, the seek position and the
/// one pending frame. Only subclasses are made.
class VideoCodecWrapper : public CodecWrapper {
 public:
  ~VideoCodecWrapper() override;

  bool getCapabilities(NetStreamVideoOutput* videoOutput, CodecCapabilities& caps) override;
  /// Needs mode 2 (frames in memory) and no audio; then `prepare`.
  bool open(const StreamFormat& format, DecoderOutputInfo& info) override;
  /// Decodes the sample at once. False only while a frame is pending; an
  /// undecodable sample is taken and gives no frame.
  bool submitSample(MediaSample* sample, int32_t flag) override;
  bool getVideoFrame(int32_t ms, DecodedVideoFrame& frame, bool force) override;
  void releaseVideoFrame(DecodedVideoFrame& frame) override;
  bool setDisplayFlags(uint32_t flags) override;
  /// Drops a pending frame; samples before `ms` are decoded without frames.
  void seek(int32_t ms) override;
  /// Reports the end at once, or, with a picture pending, at the first take
  /// that finds none.
  void endOfInput() override;

  const StreamFormat& format() const { return format_; }
  int32_t seekTimeMs() const;
  int32_t framesDecoded() const { return framesDecoded_; }

 protected:
  explicit VideoCodecWrapper(Player* services);

  /// Decodes `sample` into `frame` (picture fields clear on entry); true
  /// when decoding went well, whether or not a picture came out.
  virtual bool decodeSample(MediaSample& sample, DecodedVideoFrame& frame) = 0;
  /// Whether the adapter decodes `format`'s video codec; readies itself.
  virtual bool prepare(const StreamFormat& format) = 0;

  /// The attached Video object's deblocking setting (its flag bits 1 to 3).
  int32_t deblocking() const { return (displayFlags() >> 1) & 7; }
  int32_t displayFlags() const;

  Player* const services_;  ///< Not owned.
  int32_t framesDecoded_ = 0;

 private:
  void givePendingBack();
  void reportEnd();

  mutable std::mutex pendingLock_;  ///< Guards the pending frame, the end flags and the display flags.
  StreamFormat format_;
  int32_t seekTimeMs_ = 0;
  DecodedVideoFrame pending_;
  bool pendingSet_ = false;
  bool endSignalled_ = false, endReported_ = false;
};

/// FLV codec 2.
class H263CodecWrapper final : public VideoCodecWrapper, private MemoryStatusListener {
 public:
  explicit H263CodecWrapper(Player* services);
  ~H263CodecWrapper() override;

  bool describe(PryleString& out) override;

  H263Decoder* handle() const { return handle_; }

 protected:
  bool decodeSample(MediaSample& sample, DecodedVideoFrame& frame) override;
  bool prepare(const StreamFormat& format) override;

 private:
  /// The decoder's shared code trees belong to its engines and go with the
  /// last one, so a memory warning (or abort) frees nothing here.
  void memoryStatusChanged(MemoryStatus oldStatus, MemoryStatus newStatus) override;

  H263Decoder* handle_ = nullptr;  ///< Owned.
  PageHeap* listenedHeap_ = nullptr;
};

/// FLV codecs 4 (VP6) and 5 (VP6 with alpha: a second decoder for the alpha
/// stream). The payload's second byte crops the coded size: high nibble from
/// the width, low nibble from the height.
class Vp6CodecWrapper final : public VideoCodecWrapper {
 public:
  explicit Vp6CodecWrapper(Player* services);
  ~Vp6CodecWrapper() override;

  bool describe(PryleString& out) override;

  Vp6Decoder* handle() const { return colour_; }
  Vp6Decoder* alphaHandle() const { return alpha_; }
  bool hasAlpha() const { return hasAlpha_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 protected:
  bool decodeSample(MediaSample& sample, DecodedVideoFrame& frame) override;
  bool prepare(const StreamFormat& format) override;

 private:
  Vp6Decoder* colour_ = nullptr;  ///< Owned.
  Vp6Decoder* alpha_ = nullptr;   ///< Owned.
  int32_t width_ = 0, height_ = 0;
  int32_t adjustX_ = 0, adjustY_ = 0;
  bool hasAlpha_ = false;
};

/// FLV codecs 3 (screen video) and 6 (screen video 2).
class ScreenVideoCodecWrapper final : public VideoCodecWrapper {
 public:
  explicit ScreenVideoCodecWrapper(Player* services);
  ~ScreenVideoCodecWrapper() override;

 protected:
  bool decodeSample(MediaSample& sample, DecodedVideoFrame& frame) override;
  bool prepare(const StreamFormat& format) override;

 private:
  /// The block grid into a bitmap: rows top down, 255 alpha, blocks without
  /// pixels opaque black.
  void copyBlocks(bitmap::BitmapSurface& bitmap) const;

  ScreenVideoBlockDecoder* decoder_;  ///< Owned.
};

}  // namespace qz::media
