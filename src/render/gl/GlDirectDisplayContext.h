#pragma once
// The display surface of rendering mode 4: the CPU rasteriser draws the
// stage into the back buffer, a texture surface whose CPU pixels are a
// staging block holding only the rectangle being redrawn, and each unlock
// uploads that rectangle. A back buffer larger than the GL's largest
// texture is held as tiles, each its own texture, uploaded and drawn apart. Presenting clears the drawable, draws what lies
// beneath the stage (the Stage3D layer's frame) and then the back buffer
// over it, blended where something was drawn beneath.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/gl/GlTextureSurface.h"
#include "render/gl/stage3d/GlContextScope.h"

namespace qz::gl {

class GlDirectDisplayContext;
class GlStage3DLayer;

/// Creation flags of the direct back buffer.
enum GlDirectBackBufferFlags : uint32_t {
  kSurfaceExternalPixels = 0x40,
  kDirectBackBufferFlags = kSurfaceRenderable | kSurfaceBackBuffer | kSurfaceExternalPixels,
};

/// One texture of the back buffer: the part `area` (surface pixels) from
/// its texel (0, 0).
struct GlBackBufferTile {
  GlRect area;
  uint32_t texture = 0;
  int32_t textureWidth = 0, textureHeight = 0;
};

/// The back buffer: `frameBuffer` holds the packed rows of the rectangle
/// being redrawn (its rows from the block's start, `width` x 4 bytes each).
class GlDirectBackBuffer final : public GlTextureSurface {
 public:
  GlDirectBackBuffer(GlDirectDisplayContext* owner, int32_t width, int32_t height, uint32_t flags);
  ~GlDirectBackBuffer() override;
  int64_t byteSize() const override;
  bool hasPixels() const override { return texture_ != 0; }
  /// The textures (tiles of at most the context's `tileSide`), then
  /// (without own CPU pixels) a frame block of the surface's size. False
  /// when either cannot be had.
  bool createTexture() override;
  /// Frees the frame block, then the texture.
  void releaseTexture() override;
  const uint8_t* frameBuffer() const { return frameBuffer_.get(); }
  /// The whole texture read back into `destination` (rows top first,
  /// `stride` bytes apart, the surface's BGRA words); false without a
  /// texture or when the GL cannot read it. The context must be current.
  bool readPixels(uint8_t* destination, int32_t stride);
  /// The textures, row by row from the top left; the first is `texture()`.
  /// Empty without textures.
  const std::vector<GlBackBufferTile>& tiles() const { return tiles_; }
  /// The largest tile side the textures were made for (0 before).
  int32_t tileSide() const { return tileSide_; }

 protected:
  bool lockHook() override;
  void flush(bool discard) override;

 private:
  void deleteTiles();

  GlDirectDisplayContext* direct_;
  std::unique_ptr<uint8_t[]> frameBuffer_;  ///< Owned; null without a texture.
  size_t frameBytes_ = 0;
  std::vector<GlBackBufferTile> tiles_;
  int32_t tileSide_ = 0;
  std::vector<uint8_t> repacked_;  ///< A rectangle's part within one tile, where it spans several.
};

/// What the direct mode draws beneath the stage: a Stage3D layer.
class GlDirectPlane {
 public:
  virtual ~GlDirectPlane() = default;
  /// Draws the plane's last frame into the bound drawable; false when it
  /// has none to show.
  virtual bool drawPlane() = 0;
  /// The plane's device draws into the drawable itself, and its present
  /// puts the stage over that: there is no frame to compose again.
  virtual bool drawsIntoDrawable() const { return false; }
};

/// What one frame presents: the parts of the back buffer and of the
/// drawable (pixels, y down) and the stage's dirty rectangles.
struct GlDirectPresentation {
  GlRect source;
  GlRect destination;
  std::vector<GlRect> dirty;
  std::vector<GlRect> bars;  ///< Letterbox left around a scaled destination: painted black.
};

class GlDirectDisplayContext final : public GlDisplayContext {
 public:
  /// `width` x `height` is the drawable's size; the back buffer has the
  /// same size until `resize`. Its texture is made by `initialize`.
  GlDirectDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height);
  ~GlDirectDisplayContext() override;

  /// The base initialisation, then the back buffer's texture.
  bool initialize() override;
  /// The common resize; a back buffer of another size is made again.
  bool resize(int32_t width, int32_t height);
  /// A back buffer of `width` x `height` without touching the drawable (the
  /// CPU screen it uploads may hold a full-screen source rectangle larger
  /// than the drawable); kept when it has that size and tiles, else made
  /// again empty (`remade` tells). False when the GL cannot make its
  /// textures (it then has none).
  bool sizeBackBuffer(int32_t width, int32_t height, bool* remade = nullptr);
  /// The side the back buffer is cut at: the largest texture the GL takes,
  /// down to a side its textures are made at without padding.
  int32_t tileSide();
  /// The context is lost: the player is told, the back buffer emptied.
  void releaseGlResources() override;

  GlDirectBackBuffer* backBuffer() const { return backBuffer_.get(); }
  bitmap::BitmapSurface* backingSurface() override { return backBuffer_.get(); }
  /// As the GPU mode, with this context current for the textures.
  std::unique_ptr<GlVideoFrameTextures> createVideoTexture(int32_t width, int32_t height, uint32_t flags) override;
  /// The frame's presentation rectangles and dirty rectangles; a present
  /// uses them once (without them it draws the whole back buffer).
  void setPresentation(const GlDirectPresentation& p) { presentation_ = p, hasPresentation_ = true; }

  /// Whether the next present must compose the whole drawable: nothing was
  /// composed whole since the back buffer was made or its GL objects went,
  /// the back buffer is drawn scaled, or what lies beneath changed (a
  /// Stage3D layer came, went, moved or presented a frame) since then.
  bool mustComposeWhole() const;
  /// Only `area` (drawable pixels, y down) changed since the last present:
  /// the next present clears, draws beneath and blends the back buffer
  /// there alone, the rest of the drawable keeping the last frame. Ignored
  /// when the present must compose whole; null asks for the whole. Used once.
  void composeOnly(const GlRect* area) {
    hasComposeArea_ = area != nullptr;
    if (area) composeArea_ = *area;
  }
  /// What the last present composed (the whole drawable or the area).
  const GlRect& lastComposed() const { return lastComposed_; }
  /// Something beneath the stage changed: the next present composes whole.
  void planeChanged() { ++planeGeneration_; }
  void planesChanged() override { planeChanged(); }

  // The Stage3D layers. The primary one is drawn beneath the stage.
  void registerStage3DLayer(GlDirectPlane* layer);
  void unregisterStage3DLayer(GlDirectPlane* layer);
  GlDirectPlane* primaryStage3DLayer() const { return primaryStage3DLayer_; }
  /// Every Stage3D layer drawing through this display, the primary one
  /// among them (the layers add and remove themselves).
  void addStage3DLayer(GlStage3DLayer* layer);
  void removeStage3DLayer(GlStage3DLayer* layer);
  /// The display is about to go for one made in its place: its Stage3D
  /// layers let go of it (drawing nothing meanwhile) and are handed to the
  /// caller, for `adoptStage3DLayers` of the new one. A display that goes
  /// leaves its layers none.
  std::vector<GlStage3DLayer*> takeStage3DLayers();
  /// Layers of the display this one replaces draw through this one.
  void adoptStage3DLayers(const std::vector<GlStage3DLayer*>& layers);
  int32_t stage3DLayerCount() const { return primaryStage3DLayer_ ? 1 : 0; }
  /// While set the layer's present shows the frames: the display's own
  /// present does nothing.
  bool stage3DPresents = false;

  /// The Stage3D layer's present: the whole drawable composed and presented
  /// (under the usage lock, which the caller holds). `overDrawn`: the 3D
  /// device drew into the drawable itself, and the stage goes over that.
  /// Asked for the stage alone while such a layer presents, it does nothing:
  /// the stage's change shows with the layer's next frame.
  bool presentStage3DFrame(bool overDrawn = false);
  /// The level the Stage3D layer's device antialiases at is above 0.
  bool stage3DAntialias = false;
  /// Before a Stage3D layer's device draws into the drawable itself: the
  /// drawable cleared and the video planes drawn in their holes, the stage's
  /// bottom (the device's rectangle then lies over them, the stage over
  /// all). Whether a plane was drawn. Context current, drawable bound.
  bool drawPlanesBeneathStage3D();
  /// The two present steps, public for the Stage3D layer's present.
  bool presentPlanes() override;
  bool presentBackBuffer() override;
  /// Whether the last `presentPlanes` drew something beneath.
  bool blendsBackBuffer() const { return blendBackBuffer_; }
  // Its texture holds the whole frame (the CPU pixels only the rectangle
  // last redrawn): a snapshot reads the texture back.
  bool hasPixelReader() override { return backBuffer_ && backBuffer_->texture() != 0; }
  bool readBackingPixels(uint8_t* destination, int32_t stride) override {
    return backBuffer_ && backBuffer_->readPixels(destination, stride);
  }
  /// Quads the last `presentBackBuffer` drew.
  int32_t quadsDrawn() const { return quadsDrawn_; }

 private:
  /// `source` (back-buffer pixels) into `destination` (drawable pixels),
  /// a quad per tile it covers. Each drawable pixel takes the texel under
  /// its centre, as the CPU's scaled present does, and lies in one quad.
  void drawBackBufferRect(const GlRect& source, const GlRect& destination);
  /// The video planes' areas cleared to transparent black.
  void clearPlaneAreas();
  void scissorToComposeArea();
  /// The present's composition ends; `whole`: the whole back buffer was
  /// drawn (a composition of the area keeps what the last one made).
  void finishComposition(bool whole);

  std::unique_ptr<GlDirectBackBuffer> backBuffer_;
  bool blendBackBuffer_ = false;
  bool inLayerPresent_ = false;
  bool overStage3D_ = false;
  GlDirectPlane* primaryStage3DLayer_ = nullptr;
  std::vector<GlStage3DLayer*> stage3DLayers_;
  GlDirectPresentation presentation_;
  bool hasPresentation_ = false;
  int32_t quadsDrawn_ = 0;
  GlRect composeArea_;
  bool hasComposeArea_ = false;
  bool composing_ = false;           ///< The present under way composes `composeArea_` alone.
  GlRect lastComposed_;
  bool composedWhole_ = false;       ///< A whole composition since the back buffer or its texture was made.
  /// Changes beneath the stage; a decoder thread's new frame size counts one.
  std::atomic<uint64_t> planeGeneration_{0};
  uint64_t composedGeneration_ = 0;  ///< `planeGeneration_` at the last whole composition.
};

}  // namespace qz::gl
