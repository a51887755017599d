#pragma once
// The video textures of pictures the display list draws itself (video a
// SWF timeline carries): one YUV 4:2:0 texture per source, its planes
// written again only when the source's picture changed and made anew when
// its size did, sampled by the renderer's bitmap paint, which converts the
// planes with the video colour matrix. A texture not drawn for a while goes.
//
// Player's thread, the display context's GL context current.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "render/driver/VideoSurface.h"
#include "render/gl/video/GlVideoTextures.h"

namespace qz::gl {

class GlVideoNodeTextures {
 public:
  /// Frames a texture stays without being drawn.
  static constexpr uint64_t kIdleFrames = 60;

  explicit GlVideoNodeTextures(GlDisplayContext& display) : display_(display) {}
  GlVideoNodeTextures(const GlVideoNodeTextures&) = delete;
  GlVideoNodeTextures& operator=(const GlVideoNodeTextures&) = delete;

  /// The texture of `key`'s picture at `generation` (the picture's planes
  /// written when the generation is new to it); null for a picture without
  /// planes or when the GL gives no texture.
  GlVideoFrameTextures* textureFor(const void* key, uint64_t generation, const VideoPicture& picture);
  /// Once a frame: textures idle too long go.
  void endFrame();
  void releaseAll() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  /// Picture writes so far (tests count them).
  uint64_t writes() const { return writes_; }

 private:
  struct Entry {
    std::unique_ptr<GlVideoFrameTextures> texture;
    uint64_t generation = 0;
    uint64_t lastFrame = 0;
  };
  GlDisplayContext& display_;
  std::unordered_map<const void*, Entry> entries_;
  uint64_t frame_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace qz::gl
