#pragma once
// Text drawn from rasterised glyph images reaches the GPU as textured quads
// from a few shared coverage textures, the atlas pages. Glyph draws are queued
// while text is laid out and flushed in one batch per page: pending glyphs
// are packed tallest first into free space, new glyph images uploaded, and
// each page drawn with one call of the renderer's glyph program.
// A glyph's page holds and its quad covers only the image's inked box: the
// empty margins would blend nothing, yet a software GL shades every pixel.
//
// The cache keeps at most `pageBudget` pages: a new page past it takes the
// place of the page drawn least recently (its glyphs are let go and packed
// again when drawn again), so changing text never grows the atlas without
// bound. Used on the rendering thread with the GL context current.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/GlTexture.h"

namespace qz::fonts {
class GlyphImage;
}

namespace qz::gl {

class GlyphAtlasPage;

/// Free rectangles largest first; a request takes the smallest that fits
/// and is cut so that remainders narrower than 8 pixels are not kept.
class RectPacker {
 public:
  struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
  };
  explicit RectPacker(int32_t side = 512) { reset(side); }
  /// One free square of `side`; nothing used.
  void reset(int32_t side);
  /// The place of a w x h rectangle; false when none fits.
  bool allocate(int32_t w, int32_t h, Rect& out);
  const std::list<Rect>& freeRects() const { return free_; }
  /// Used bounds (0 x 0 when empty).
  int32_t usedWidth() const { return xmax_; }
  int32_t usedHeight() const { return ymax_; }
  int32_t side() const { return side_; }

 private:
  void insertFree(const Rect& r);
  void cut(Rect& r, int32_t w, int32_t h);

  std::list<Rect> free_;  ///< Sorted by area, descending; equal areas in insertion order.
  int32_t xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
  bool empty_ = true;
  int32_t side_ = 512;
};

/// One glyph image in the atlas; holds a reference to it.
struct GlyphEntry {
  fonts::GlyphImage* glyph = nullptr;
  /// The image's inked box (its pixels that are not 0); empty for a blank
  /// glyph, which is never placed nor drawn.
  RectPacker::Rect ink{};
  RectPacker::Rect node{};  ///< The ink's place in the page.
  GlyphAtlasPage* page = nullptr;  ///< Null until placed.
  bool needsUpload = true;
};

/// One coverage texture of the atlas with its packer and the batch of quads
/// queued on it this flush.
class GlyphAtlasPage final : public TextureSource {
 public:
  static constexpr int32_t kSide = 1024;
  explicit GlyphAtlasPage(GlDisplayListRenderer* renderer) : renderer_(renderer) {}
  ~GlyphAtlasPage() override;

  bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) override;
  void unbind(GlDisplayListRenderer& renderer, int32_t unit) override;
  void releaseGpuData() override;
  int32_t allocWidth() const override { return texture_ ? texture_->allocWidth() : 0; }
  int32_t allocHeight() const override { return texture_ ? texture_->allocHeight() : 0; }
  uint32_t flags(GlDisplayListRenderer&) const override { return 0; }

  /// Queues a quad of `entry` (placed here) over `dst` in `argb`, cut to
  /// `clip` when given (as a scissor would, for quads on whole pixels).
  void appendQuad(const GlyphEntry& entry, const SRECT& dst, uint32_t argb, const SRECT* clip = nullptr);
  /// Uploads what is new and draws the batch with one call; false when the
  /// texture could not be made (nothing drawn).
  bool draw(const FixedMatrix& matrix);
  size_t quadCount() const { return indices_.size() / 6; }
  /// The area of the queued quads, device pixels.
  uint64_t queuedPixels() const { return queuedPixels_; }

  std::vector<GlyphEntry*> glyphs;  ///< Placed here, tallest first.
  RectPacker packer{kSide};
  bool drawnThisFrame = false;
  uint64_t lastDrawn = 0;   ///< Frame of the last draw; the least recent page goes first.
  uint32_t uploads = 0;     ///< Glyph uploads (tests read it).
  uint32_t allocations = 0; ///< Texture (re)allocations.

 private:
  GlDisplayListRenderer* renderer_;
  std::unique_ptr<GLTexture> texture_;
  std::vector<float> positions_, texCoords_;
  std::vector<uint8_t> colours_;
  std::vector<uint16_t> indices_;
  uint64_t queuedPixels_ = 0;
};

/// One glyph of a text's run: its image over `rect` (device pixels, the
/// run's own origin) in straight ARGB.
struct RunGlyph {
  fonts::GlyphImage* image = nullptr;
  SRECT rect{};
  uint32_t argb = 0;
};

/// The GPU renderer's glyph atlas; a resource of its display context, so
/// a context loss releases the page textures (glyphs upload again).
class GlyphAtlasCache final : public GpuResource, public DeferredDraw {
 public:
  static constexpr int32_t kMaxGlyphSide = 512;
  static constexpr size_t kDefaultPageBudget = 2;
  /// A strip's widest run of glyphs, pixels.
  static constexpr int32_t kStripWidth = 256;
  /// Strips of runs not drawn for this many frames are let go.
  static constexpr uint64_t kStripFrames = 16;
  /// `renderer` outlives the cache.
  explicit GlyphAtlasCache(GlDisplayListRenderer* renderer);
  ~GlyphAtlasCache() override;
  GlyphAtlasCache(const GlyphAtlasCache&) = delete;
  GlyphAtlasCache& operator=(const GlyphAtlasCache&) = delete;

  /// Queues one glyph image over `rect` (device pixels) in `argb`, what of
  /// it lies inside `clip` (device pixels) when given. False for images
  /// outside 1..512 pixels a side: the caller draws those.
  bool queueGlyph(fonts::GlyphImage* glyph, const SRECT& rect, uint32_t argb, const SRECT* clip = nullptr);
  /// Queues a text's run moved by (dx, dy), what lies inside `clip` when
  /// given. Neighbouring glyphs of one colour drawn texel for pixel go as
  /// strips: their coverage composed once into one image, drawn as one
  /// quad (a software GL pays for every quad, and twice for the pixel
  /// blocks its two triangles share). `key` names the run: its glyphs
  /// are the same whenever it comes again (strips are kept for it while
  /// it is drawn; other glyphs are checked against them).
  void queueRun(uint64_t key, const RunGlyph* glyphs, size_t count, int32_t dx, int32_t dy,
                const SRECT* clip = nullptr);
  /// reserveGlyph for what queueRun will queue of the run.
  void reserveRun(uint64_t key, const RunGlyph* glyphs, size_t count);
  size_t stripRunCount() const { return strips_.size(); }
  /// Places the pending glyphs and draws every page with a batch.
  void flush();
  void drawDeferred() override { flush(); }
  /// Conservative, by cells of 8 pixels the queued quads touch.
  bool mayOverlap(float x0, float y0, float x1, float y1) const override;
  /// Before a frame draws: `glyph` is to be drawn in it. The reserved
  /// glyphs take their places at placeReserved, tallest first, so that the
  /// frame's flushes find them placed and no page is written after it was
  /// drawn. False for images queueGlyph refuses.
  bool reserveGlyph(fonts::GlyphImage* glyph);
  void placeReserved();
  /// Called once a frame by the render driver: pages drawn become open
  /// again, and after pages were added, small pages are merged in pairs.
  void frameReset();
  /// The pixel scale of the stage: device pixels per position unit.
  void setPixelScale(float scale) { pixelScale_ = scale; }
  void setPageBudget(size_t pages) { pageBudget_ = pages < 1 ? 1 : pages; }

  void release() override;
  bool restore() override { return true; }

  const std::vector<std::unique_ptr<GlyphAtlasPage>>& pages() const { return pages_; }
  size_t glyphCount() const { return table_.size(); }
  const GlyphEntry* entryFor(const fonts::GlyphImage* glyph) const;
  uint64_t pagesEvicted() const { return pagesEvicted_; }
  uint64_t drawCalls() const { return drawCalls_; }
  /// Quads drawn and the pixels they covered, since the cache was made.
  uint64_t quadsDrawn() const { return quadsDrawn_; }
  uint64_t pixelsDrawn() const { return pixelsDrawn_; }

 private:
  struct Pending {
    GlyphEntry* entry;
    SRECT rect;
    uint32_t argb;
    bool clipped;
    SRECT clip;
  };
  /// The entry of `glyph`, made (its ink measured) when missing.
  GlyphEntry* entryOf(fonts::GlyphImage* glyph);
  /// What a run draws as: strips and glyphs alone, each image held once.
  struct RunStrips {
    std::vector<RunGlyph> parts;
    uint64_t check = 0;  ///< Of the glyphs the parts were made from.
    uint64_t lastUsed = 0;
    RunStrips() = default;
    RunStrips(const RunStrips&) = delete;
    RunStrips& operator=(const RunStrips&) = delete;
    ~RunStrips();
  };
  const RunStrips& stripsOf(uint64_t key, const RunGlyph* glyphs, size_t count);
  void dropUnusedStrips();
  void markCells(const SRECT& quad);
  void clearCells();
  bool placeGlyph(GlyphEntry* entry);
  void releaseEntry(GlyphEntry* entry);
  void evictPage(GlyphAtlasPage* page);
  void consolidate();
  bool mergePages(size_t into, size_t from);

  GlDisplayListRenderer* renderer_;
  std::unordered_map<const fonts::GlyphImage*, std::unique_ptr<GlyphEntry>> table_;
  std::vector<Pending> pending_;  ///< Sorted by glyph height, then width, descending.
  /// Not yet placed, tallest first. Held by the texts that reserved them
  /// (their entries may go with an evicted page while others are placed).
  std::vector<fonts::GlyphImage*> reserved_;
  std::vector<std::unique_ptr<GlyphAtlasPage>> pages_;  ///< Newest at the front.
  std::unordered_map<uint64_t, std::unique_ptr<RunStrips>> strips_;
  size_t pageBudget_ = kDefaultPageBudget;
  float pixelScale_ = 1;
  uint64_t frame_ = 0;
  uint64_t pagesEvicted_ = 0;
  uint64_t drawCalls_ = 0;
  uint64_t quadsDrawn_ = 0, pixelsDrawn_ = 0;
  bool hasPending_ = false, pageDrawnThisFrame_ = false, pagesAdded_ = false;
  /// The cells of kCell pixels queued quads touch since the last flush, a
  /// bit each; places beyond the grid fall on its edge cells.
  static constexpr int32_t kCell = 8, kGridSide = 256;
  std::vector<uint64_t> cells_ = std::vector<uint64_t>(size_t(kGridSide) * (kGridSide / 64));
  int32_t cellRowMin_ = kGridSide, cellRowMax_ = -1;
};

}  // namespace qz::gl
