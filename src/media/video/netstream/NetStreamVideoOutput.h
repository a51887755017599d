#pragma once
// What a NetStream's decoders obtain their pictures' resources from and give
// them back to: bitmaps, YUV frame holders (recycled through a pool, so that
// steady playback allocates no picture memory per frame), GPU surfaces and
// the platform's H.264 decoder. One per stream core, made by its first
// engine start and kept across engine restarts.
//
// Also the picture delivery the video codec adapters share: a decoded
// picture into a frame, as a surface upload when the output has a surface
// of that size, else as a YUV holder that points at the decoder's planes or
// holds a copy of them.
//
// Threads: the decode threads and the player thread. The core's presentLock
// guards the frame pool and the GPU surface; the display context's own lock
// guards surface and decoder creation (presentLock first).
//
// NOTE: this system's display contexts have no accelerated surface factory,
// no video textures and no hardware decoders yet: the GPU paths keep their
// modes and answer null, so every picture takes the YUV holder path.

#include <cstdint>
#include <vector>

#include "media/video/decode/CodecWrapper.h"

namespace qz {
class DisplayContext;
class PlatformCriticalSection;
}  // namespace qz

namespace qz::media {

class SoftwareDecoderHandle;
class YuvFrameHolder;

class NetStreamVideoOutput {
 public:
  static constexpr int32_t kInitialPoolRecords = 8;
  /// `createBitmap` flag: no second try when the first gives none.
  static constexpr uint32_t kBitmapNoRetry = 0x1000;
  /// The platform's H.264 decoder for codec 7 (`second` 2048), or null. Set
  /// by the platform layer's media adapter; null when there is none.
  using PlatformDecoderMaker = CodecWrapper* (*)(int32_t codec, int32_t second, NetStreamVideoOutput& output);
  static void setPlatformDecoderMaker(PlatformDecoderMaker maker);
  /// Whether `platformDecoder` can hand out a decoder for codec 7.
  static bool platformDecoderAvailable();

  /// `presentLock`: the core's (outlives the output). `context`: the display
  /// context of the stage that shows the video, or null.
  NetStreamVideoOutput(PlatformCriticalSection* presentLock, DisplayContext* context);
  /// `releaseAll`, then the pool's storage goes.
  virtual ~NetStreamVideoOutput();
  NetStreamVideoOutput(const NetStreamVideoOutput&) = delete;
  NetStreamVideoOutput& operator=(const NetStreamVideoOutput&) = delete;

  /// A bitmap the decoder draws into (RGB pictures); null when none can be
  /// had. Sets `resourcesHeld` when one is returned.
  virtual bitmap::BitmapSurface* createBitmap(int32_t width, int32_t height, int32_t format, uint32_t flags);
  /// A holder from the pool (the newest recycled one), else a new one. The
  /// size is not used: the holder takes it when a picture goes into it.
  virtual YuvFrameHolder* acquireFrameHolder(int32_t width, int32_t height, int32_t layout);
  /// A GPU surface of that size for `gpuMode` or texture mode; null here.
  virtual void* surfaceForSize(int32_t width, int32_t height);
  /// The texture target's hardware decoder in texture mode; null here.
  virtual CodecWrapper* textureDecoder();
  /// The display context's decoder for `codec`; null when it has none.
  virtual CodecWrapper* createDecoder(int32_t codec);
  /// The platform H.264 decoder: only for codec 7 with `second` 2048.
  virtual CodecWrapper* platformDecoder(int32_t codec, int32_t second);
  virtual void destroyBitmap(bitmap::BitmapSurface* bitmap);
  /// Back into the pool (newest last), for the next acquire.
  virtual void recycleFrameHolder(YuvFrameHolder* holder);
  /// A texture resource back to the surface that gave it.
  virtual void releaseTexture(void* resource);
  /// The frame's holder recycled, bitmap destroyed, texture released; the
  /// frame zeroed (its decoder reference is the engine's to give back).
  virtual void releaseFrame(DecodedVideoFrame& frame);
  DisplayContext* displayContext() const { return displayContext_; }
  void setDisplayContext(DisplayContext* context) { displayContext_ = context; }
  void setTextureMode(uint64_t value) { textureMode_ = value; }
  uint64_t isTextureMode() const { return textureMode_; }
  /// The attached Video's texture target in texture mode; null here.
  void* textureTarget() const { return nullptr; }
  /// The GPU surface the StageVideo plane draws; null here.
  void* gpuSurfaceForDraw();
  /// Deletes a record's holder and bitmap (no recycling) and zeroes it.
  virtual void destroyFrameRecord(DecodedVideoFrame& record);

  /// Every pool record destroyed and the GPU surface dropped.
  void releaseAll();
  /// Holders waiting in the pool.
  size_t pooledHolders() const;

  uint8_t gpuMode = 0;        ///< The attached node is a StageVideo plane.
  uint8_t resourcesHeld = 0;  ///< A surface, texture or decoder went out since `releaseAll`.

 private:
  PlatformCriticalSection* presentLock_;  ///< The core's; not owned.
  std::vector<DecodedVideoFrame> framePool_;  ///< Each record's holder is a recycled one (owned).
  DisplayContext* displayContext_;            ///< Not owned.
  uint64_t textureMode_ = 0;
  void* gpuSurface_ = nullptr;  ///< Made by the display context for `gpuMode`; none in this system.
};

/// `obtainSurface`: a surface of `width` x `height` for the picture from the
/// frame's bitmap or the output (kept as the frame's texture resource);
/// null for a zero size or when neither has one.
void* obtainSurface(DecodedVideoFrame& frame, NetStreamVideoOutput& output, int32_t width, int32_t height);

enum class PictureCopy { Wrap, Copy };
/// `deliverPicture`: `handle`'s current picture into `frame` (sizes of 0 are
/// the handle's), through a surface when one is had, else a fresh holder of
/// the output that takes the frame's colour space and wraps or copies the
/// planes. Answers whether the frame now holds a picture. Decode thread.
bool deliverPicture(DecodedVideoFrame& frame, const SoftwareDecoderHandle& handle, NetStreamVideoOutput& output,
                    int32_t width, int32_t height, PictureCopy copy);

/// The YUV-to-RGB matrix of a picture's colour space and range, rows blue,
/// green, red over (Y - black, Cb - 128, Cr - 128), with the primaries of
/// colour spaces 0 to 3; `black` 16 for video range, 0 for full range.
void buildColourMatrix(int32_t colourSpace, bool fullRange, float matrix[9], int32_t& black);

}  // namespace qz::media
