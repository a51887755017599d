/*
 * Caches one video texture per source key. A request creates or resizes the entry's texture,
 * uploads planes only when the generation differs from the stored one, and stamps the entry with
 * the current frame so that the end-of-frame sweep keeps it.
 */
#include "render/gl/video/GlVideoNodeTextures.h"

namespace qz::gl {

GlVideoFrameTextures* GlVideoNodeTextures::textureFor(const void* key, uint64_t generation,
                                                      const VideoPicture& picture) {
  const YuvPlanes& p = picture.planes;
  if (!p.y || !p.u || !p.v || picture.width <= 0 || picture.height <= 0) return nullptr;
  Entry& e = entries_[key];
  e.lastFrame = frame_;
  if (e.texture && (e.texture->width() != picture.width || e.texture->height() != picture.height)) e.texture.reset();
  if (!e.texture) {
    e.texture = makeVideoFrameTextures(display_, picture.width, picture.height, 0x1000);
    if (!e.texture) {
      // Drops the entry just made, so no key stays without a texture.
      entries_.erase(key);
      return nullptr;
    }
    e.generation = 0;
  }
  if (e.generation != generation) {
    VideoPlaneRecord planes;
    planes.luma = p.y;
    planes.firstChroma = p.u;
    planes.secondChroma = p.v;
    e.texture->writeYuvRows(planes, 0, picture.height, p.yStride, p.chromaStride, 0);
    e.generation = generation;
    ++writes_;
  }
  return e.texture.get();
}

void GlVideoNodeTextures::endFrame() {
  ++frame_;
  // Last drawn in frame 10, an entry survives frame 70 and goes at 71.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = frame_ - it->second.lastFrame > kIdleFrames ? entries_.erase(it) : std::next(it);
}

}  // namespace qz::gl
