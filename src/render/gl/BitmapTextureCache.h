#pragma once
// The GPU copies of the bitmaps the renderer samples: a bitmap character's
// pixel store (the fills of SWF shapes) or a bitmap data's pixels (Bitmap
// nodes) becomes one texture, uploaded on its first draw and again only
// when the pixels changed (the character's change notice, the bitmap
// data's generation). Textures not drawn for a while, and the least
// recently drawn ones past the byte budget, are deleted; all of them go
// when the renderer lets its GL objects go. Player's thread only, with the
// renderer's GL context current.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "image/BitmapCharacter.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/gl/GlRenderer.h"

namespace qz::gl {

class BitmapTextureCache;

/// One bitmap's texture.
class BitmapTextureEntry final : public TextureSource, public BitmapTexture, public bitmap::BitmapDataUser {
 public:
  explicit BitmapTextureEntry(BitmapTextureCache* cache) : cache_(cache) {}
  BitmapTextureEntry(const BitmapTextureEntry&) = delete;
  BitmapTextureEntry& operator=(const BitmapTextureEntry&) = delete;

  // TextureSource.
  bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) override;
  void unbind(GlDisplayListRenderer& renderer, int32_t unit) override;
  int32_t allocWidth() const override { return width_; }
  int32_t allocHeight() const override { return height_; }
  uint32_t flags(GlDisplayListRenderer& renderer) const override;

  // BitmapTexture: what the character tells its texture.
  void pixelsChanged(BitmapTextureOwner* owner, int32_t arg) override;
  void release() override;
  BitmapCharacter* lockForWriting(BitmapCharacter*) override { return nullptr; }
  bool isCurrentFor(BitmapTextureOwner* owner) override;
  // BitmapDataUser: what a bitmap data tells of its changes.
  void bitmapDataChanged(const SRECT& rect) override;

  uint32_t name() const { return name_; }
  bool current() const { return current_; }
  /// Texels outside this box (texel coordinates) are all 0, transparent
  /// black: the whole bitmap when it is opaque, empty when nothing shows.
  /// Kept with every upload of a bitmap data's pixels.
  const SRECT& inkBox() const { return ink_; }
  /// Whether every texel is opaque (an opaque bitmap, or a transparent one
  /// whose pixels all are).
  bool allOpaque() const { return allOpaque_; }
  uint64_t bytes() const { return uint64_t(width_) * uint64_t(height_) * 4; }

 private:
  friend class BitmapTextureCache;
  BitmapTextureCache* cache_;
  BitmapCharacter* character_ = nullptr;      ///< Not owned; null once it let go.
  bitmap::BitmapDataCore* core_ = nullptr;    ///< One reference held while cached.
  uint32_t generation_ = 0;                   ///< The core's, at the last upload.
  SRECT changed_ = emptyRect();               ///< Pixels the core reported changed since then.
  uint32_t notices_ = 0;                      ///< Reports since then (each change bumps the generation once).
  uint64_t keyedGeneration_ = 0;              ///< A keyed picture's, at the last upload.
  bool keyed_ = false;                        ///< A picture the caller names.
  uint32_t name_ = 0;
  int32_t width_ = 0, height_ = 0;
  bool current_ = false;
  bool transparent_ = true;
  uint64_t lastUse_ = 0;
  /// Per row of a transparent bitmap data: its first texel that is not 0,
  /// one past its last (both 0 for an empty row), and 1 when every texel
  /// of the row is opaque.
  std::vector<int32_t> inkRows_;
  SRECT ink_ = emptyRect();
  bool allOpaque_ = false;
};

class BitmapTextureCache final : public BitmapTextureOwner {
 public:
  /// Texture bytes kept at most (past it the least recently drawn go).
  static constexpr uint64_t kDefaultBudget = 64ull << 20;
  /// Frames a texture stays without being drawn.
  static constexpr uint64_t kIdleFrames = 120;

  explicit BitmapTextureCache(GlDisplayListRenderer* renderer) : renderer_(renderer) {}
  ~BitmapTextureCache();
  BitmapTextureCache(const BitmapTextureCache&) = delete;
  BitmapTextureCache& operator=(const BitmapTextureCache&) = delete;

  /// The texture of a character's pixels, uploaded when missing or
  /// changed; null when the character holds no pixels or the GL gives no texture.
  TextureSource* textureFor(BitmapCharacter* character);
  /// The texture of a bitmap data's pixels, likewise (its entry's, so that
  /// callers can read the ink box).
  BitmapTextureEntry* textureFor(bitmap::BitmapDataCore* core);
  /// The caller's picture named `key` when it holds `generation` (null
  /// otherwise: the caller makes the pixels and hands them to storeKeyed).
  TextureSource* keyedTexture(const void* key, uint64_t generation);
  /// Uploads `words` (premultiplied 0xAARRGGBB rows of `stride`) as the
  /// picture named `key` at `generation`; null when the GL gives no texture.
  /// A 0 x 0 picture keeps no texture (its allocWidth is 0) but counts as current.
  TextureSource* storeKeyed(const void* key, uint64_t generation, const uint32_t* words, int32_t width,
                            int32_t height, int32_t stride);
  /// Before a frame's first draw: the changed pixels of the bitmap data
  /// drawn in the last frame are uploaded now. A software GL makes an
  /// upload into a texture a recent frame sampled wait for the frame being
  /// drawn, so an upload between two draws costs a rasteriser pass of its
  /// own; before the first draw there is nothing to wait for.
  void uploadChanged();
  /// Once a frame: textures idle too long, and the oldest past the budget, go.
  void endFrame();
  /// Deletes every texture; characters and bitmap data are let go.
  void releaseAll();

  void setBudget(uint64_t bytes) { budget_ = bytes; }
  uint64_t totalBytes() const { return total_; }
  size_t textureCount() const { return entries_.size(); }
  /// Uploads so far (tests count them), and those of changed rows only.
  uint64_t uploads() const { return uploads_; }
  uint64_t rowUploads() const { return rowUploads_; }
  /// Uploads made while a frame was open, between its draws (a bitmap's first).
  uint64_t uploadsInOpenFrames() const { return uploadsInOpenFrames_; }

  // BitmapTextureOwner.
  void forgetCharacter(BitmapCharacter* character) override;
  uint32_t formatFlags(int32_t) override { return 0; }

 private:
  friend class BitmapTextureEntry;
  BitmapTextureEntry* entryFor(const void* key, bool& fresh);
  /// Writes `words` (premultiplied 0xAARRGGBB rows of `width`) into the entry's texture.
  bool upload(BitmapTextureEntry& e, const uint32_t* words, int32_t width, int32_t height, int32_t stride);
  /// Rows y0..y1 of a texture of `width` texels again.
  bool uploadRows(BitmapTextureEntry& e, const uint32_t* firstRow, int32_t width, int32_t y0, int32_t y1,
                  int32_t stride);
  /// The ink of rows y0..y1 of a bitmap data's pixels found again (all of
  /// them after a whole upload), and the entry's box with them.
  static void noteInk(BitmapTextureEntry& e, bitmap::BitmapDataCore& core, int32_t y0, int32_t y1, bool whole);
  void drop(BitmapTextureEntry* e);
  void detach(BitmapTextureEntry& e);
  void trim(uint64_t budget, uint64_t idleBefore);

  GlDisplayListRenderer* renderer_;
  std::unordered_map<const void*, std::unique_ptr<BitmapTextureEntry>> entries_;
  std::vector<uint32_t> scratch_;
  uint64_t budget_ = kDefaultBudget;
  uint64_t total_ = 0;
  uint64_t frame_ = 1;
  uint64_t uploads_ = 0;
  uint64_t rowUploads_ = 0;
  uint64_t uploadsInOpenFrames_ = 0;
};

}  // namespace qz::gl
