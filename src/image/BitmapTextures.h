#pragma once
// A bitmap's links to the renderers and the platform: the texture a
// renderer draws it through (level choice, upload, change notices), the
// platform images and video frames it can stand for or be filled from, and
// the proxy that only describes a bitmap surface's pixels.

#include <cstdint>

#include "image/BitmapCharacter.h"

namespace qz {

class ZtfWorkers;

/// A decoded video frame as the video layer hands it over.
class BitmapVideoFrame {
 public:
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
  /// 2 when the frame carries alpha.
  virtual int32_t alphaKind() = 0;
  virtual void frameInfo(int32_t info[4], int32_t scale[2]) = 0;
  /// Converts rows [firstRow, endRow) into 32-bit pixels. Any thread.
  virtual void convertRows(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t firstRow, int32_t endRow) = 0;
  /// One use of the frame less.
  virtual void releaseUse() = 0;

 protected:
  ~BitmapVideoFrame() = default;
};

/// A source of frames that copies them itself or offers a platform image.
class BitmapFrameSource {
 public:
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
  virtual BitmapPlatformImage* platformImage() = 0;
  virtual void copyFrame(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) = 0;

 protected:
  ~BitmapFrameSource() = default;
};

/// A bitmap surface a proxy describes.
class BitmapSurfaceView {
 public:
  /// The surface's format is its alpha format.
  virtual bool alphaFormat() = 0;
  /// The surface's pixel format, pixel pointer and row bytes.
  virtual void describe(int32_t* format, uint8_t** pixels, int32_t* rowBytes) = 0;

 protected:
  ~BitmapSurfaceView() = default;
};

/// Render flags the character sets.
enum BitmapRenderFlags : uint32_t {
  kRenderFlagAlpha = 0x4,
  kRenderFlagHalvable = 0x20,
};

/// Draws through the texture of the level `levelsDown` halvings down (as
/// far as levels can be made), falling back to the character itself and
/// then each smaller level.
bool prepareTexture(BitmapCharacter& character, BitmapTextureOwner* renderer, void* drawArg, int levelsDown,
                    void* drawArg2);
/// Uploads `level` to its texture unless it is current, then draws.
bool uploadLevelTexture(BitmapCharacter& level, BitmapTextureOwner* renderer, void* drawArg, void* drawArg2,
                        int32_t formatCode);
/// The renderer's flags for the format, with halvability and alpha.
uint32_t renderFlags(BitmapCharacter& character, BitmapTextureOwner* renderer);
/// pixelsChanged on the character and every half-size level.
void notifyChainChanged(BitmapCharacter& character);
/// Hands a change record to every texture of the chain.
void syncChainTextures(BitmapCharacter& character, const void* change);

/// Stands for `image`: re-described as format 6 of its size unless it
/// already matches. The caller hands the image to its display node.
bool attachPlatformImageSource(BitmapCharacter& character, BitmapPlatformImage* image);
/// Takes the source's next frame: attaches its platform image when there
/// is no main renderer to copy for, else copies the frame into the pixels.
bool copyFromFrameSource(BitmapCharacter& character, BitmapFrameSource* source, bool hasMainRenderer);
/// Converts a decoded frame into 32-bit pixels in bands of at least 64
/// rows on up to 15 borrowed workers (null: all on this thread) and the
/// calling thread. `stageHasRenderer` forces a fresh allocation.
bool convertVideoFrame(BitmapCharacter& character, BitmapVideoFrame* frame, ZtfWorkers* workers,
                       bool stageHasRenderer);
/// Makes the character describe `surface`'s pixels (or, without one, an
/// empty 32-bit picture of the size) with its lock count pinned at 1.
void resetAsSurfaceProxy(BitmapCharacter& character, BitmapSurfaceView* surface, int32_t width, int32_t height);

}  // namespace qz
