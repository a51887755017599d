#pragma once
// The video surface a GL display context hands out: decoded pictures go
// into one of 24 frame slots as a luminance plane and an interleaved chroma
// plane, uploaded on the player's thread when drawn and converted by the
// blit programs' YUV form with the surface's colour matrix and black level.
// The slots are the surface's ring of frame buffers: a decoder may also
// acquire a free buffer after the one shown, fill its planes, present and
// release it; the texture renderer draws the ring's buffers, not copies.
// It is a plane of its display context while its geometry shows it, and one
// of the context's GPU resources: a lost context releases its textures and
// the next draw uploads the planes again from their CPU copies.
//
// A decoder thread delivers while the player's thread draws: both hold the
// surface's lock. A display context that goes first detaches its surfaces:
// they keep their CPU planes and draw nothing from then on, unless a display
// context made in its place (a resize) takes them: the next frame uploads
// their planes again there.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/driver/VideoSurface.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/video/GlVideoTextures.h"

namespace qz::gl {

class GlVideoSurface final : public FrameRingSurface, public GpuResource {
 public:
  /// Registers with `display`'s resources (not owned; outlives this).
  explicit GlVideoSurface(GlDisplayContext& display);
  ~GlVideoSurface() override;

  int32_t surfaceKind() const override { return kGpuKind; }
  /// Any thread: the picture's planes into slot `index`, which becomes current.
  bool deliverPicture(int32_t index, const VideoPicture& picture) override;

  /// Plane textures for frame slot `index` of a frame's size (a new ring
  /// buffer in that slot).
  bool createPlaneTextures(int32_t index, int32_t width, int32_t height);
  void destroyPlaneTextures(int32_t index);
  /// Makes slot `index` the frame shown; false when it holds none.
  bool selectFrame(int32_t index);
  /// The planes ring slot `index` holds; null for none.
  GlVideoPlaneTextures* planes(int32_t index) const;

  // The ring: the buffer shown is the texture renderer's slot too.
  bool present(VideoRingBuffer* buffer) override;
  bool resizeAllBuffers(int32_t width, int32_t height) override;
  /// Draws the current frame over the applied geometry's viewport: planes
  /// bound from unit 0, one opaque quad, the textures unbound; then the
  /// frame buffer's rectangles over it. `beneath` puts both under what the
  /// frame holds there (showing where that is not opaque). False when
  /// there is nothing to draw or the planes cannot be bound. Player's
  /// thread, context current.
  bool drawPlane(GlBlitProgramSet& programs, const float projection[4], bool beneath = false);
  /// The frames a decoder writes as RGBA rectangles (up to four pairs of a
  /// source in the buffer and a destination from the viewport's origin),
  /// drawn over the surface's picture by the plane pass.
  GlVideoFrameBuffer& frameBuffer() { return frameBuffer_; }
  /// Shows the rectangles the decoder wrote into the frame buffer's hidden
  /// buffer from the next frame on.
  void commitFrameBuffer(const VideoRect* sources, const VideoRect* destinations, int32_t count);
  /// Draws the frame buffer's rectangles from the viewport's origin, over
  /// what is drawn or beneath it. False without rectangles or geometry.
  bool drawFrameBuffer(bool beneath = false);
  /// The size the geometry takes while the surface shows the frame
  /// buffer's rectangles without a picture of its own.
  bool resize(int32_t width, int32_t height) override;
  /// A picture or rectangles not drawn yet.
  bool hasNewPicture() const;
  /// Every slot's textures and the converted texture go; CPU planes stay.
  void releaseTextures();
  GlVideoTextureRenderer& textures() { return textures_; }
  /// Null once the display context went.
  GlDisplayContext* display() const;
  /// The display context goes: the textures are released (context
  /// current) and the surface draws nothing from now on.
  void detachDisplay();
  /// A detached surface joins `display` (not owned; outlives this or
  /// detaches it): one of its resources, a plane again where its geometry
  /// shows it, its current frame drawn anew by the next frame.
  void attachDisplay(GlDisplayContext& display);
  /// The current frame's picture, its chroma taken apart into `storage`
  /// (which the picture's planes point into); false without one. Also
  /// once detached: the CPU planes stay.
  bool currentPicture(VideoPicture& out, std::vector<uint8_t>& storage) const;
  /// The blit record of the colour matrix and black level.
  PlaneColourRecord colourRecord() const;

  // GpuResource.
  void release() override { releaseTextures(); }
  bool restore() override { return true; }

 protected:
  /// Registers the surface as a plane of its display while it shows.
  bool apply(const VideoGeometry& geometry) override;
  /// Planes of that size for the slot, drawn by the texture renderer; null
  /// once detached (no display to make textures for).
  std::unique_ptr<VideoRingBuffer> createBuffer(int32_t slot, int32_t width, int32_t height) override;
  /// The slot's textures and planes go.
  void destroyBuffer(int32_t slot) override;

 private:
  GlDisplayContext* display_;
  GlVideoTextureRenderer textures_;
  /// The picture alone.
  bool drawPicture(GlBlitProgramSet& programs, const float projection[4], bool beneath);
  /// The area's alpha made 1: what it holds shows over black.
  void opaqueOverBlack(const SRECT& area);

  mutable GlVideoFrameBuffer frameBuffer_;
};

}  // namespace qz::gl
