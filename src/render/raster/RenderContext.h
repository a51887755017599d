#pragma once
// The working context of the CPU span rasteriser. Producers file edge
// records carrying fill styles; paint turns them into pixels of the target
// surface, a pixel row at a time from renderScale sub-scanlines, shared in
// horizontal bands among the render workers.
//
// Geometry is in sub-pixels: device pixels times renderScale. Each sample
// lies at the centre of its sub-pixel; an edge's crossing of a sub-scanline
// is computed exactly from its end points (no accumulated stepping), so a
// picture comes out the same whatever the band split, the thread count or
// the clip it is painted through.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/raster/FillStyle.h"

namespace qz {

class BlendShader;
struct BitmapSource;
class CpuBitmapSurface;
class RenderCacheManager;
class RenderWorkerPool;

/// One edge as the edge builders produce it; arrays of them are chained
/// through `next`.
struct EdgeRecord {
  EdgeRecord* next = nullptr;
  FillStyle* fill0 = nullptr;
  FillStyle* fill1 = nullptr;
  int32_t x0 = 0, y0 = 0;  ///< Start, sub-pixels.
  int32_t cx = 0, cy = 0;  ///< Control point (curves).
  int32_t x1 = 0, y1 = 0;  ///< End.
  uint8_t straight = 1;    ///< 1 line, 0 quadratic curve.
  uint8_t rule = 0;        ///< 0 two-fill, 1 even-odd on fill0, 2 non-zero on fill0.
  int8_t direction = 1;    ///< +1 or -1 for rule 2.
};

enum EdgeRule : uint8_t { kRuleTwoFill = 0, kRuleEvenOdd = 1, kRuleNonZero = 2 };

class RenderContext {
 public:
  RenderContext();
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  /// Target, clip in pixels (null: the whole surface) and render scale
  /// (1, 2, 4, 8 or 16; 0 keeps the current one). The clip becomes the one
  /// dirty rectangle.
  void setTarget(CpuBitmapSurface* target, const SRECT* clip, int32_t scale);
  /// A new render scale (1, 2, 4, 8 or 16; others are ignored) for the
  /// current target and clip.
  void setRenderScale(int32_t scale);
  CpuBitmapSurface* target() const { return target_; }
  /// Forgets the filed edges; fills stay the caller's.
  void reset();
  /// Bytes of working memory (edges, bands and their buffers) the context
  /// keeps between paints.
  size_t keptBytes() const;
  /// Up to three, in pixels.
  void setDirtyRects(const SRECT* rects, int n);
  /// Whether `r` (sub-pixels) touches a dirty rectangle.
  bool intersectsDirtyRects(const SRECT& r) const;

  /// Files a chain of edge records as the next layer, shown only where
  /// `clip` (and every clip it lies in) is inside. False when nothing was
  /// filed: no visible fill, a record without fill0 (filing stops), or a
  /// clip this picture does not have.
  bool addEdges(const EdgeRecord* edges, int32_t clip = kNoClip, int32_t group = kNoGroup);

  // Clips (masks, clip layers, scroll rectangles). A clip is a region of
  // the picture inside a parent clip; content filed with it shows only
  // where both are inside. Ids live until reset() or setTarget().
  static constexpr int32_t kNoClip = -1;
  /// A new clip, empty until edges widen it. A parent this picture does
  /// not have makes a clip that never shows.
  int32_t newClip(int32_t parentClip = kNoClip);
  /// Widens `clip` by where any fill of `edges` is inside, under the
  /// edges' own rules. The fills are never painted; their kind does not
  /// matter. False when nothing was filed (no edges, a record without
  /// fill0, a clip this picture does not have).
  bool addClipEdges(int32_t clip, const EdgeRecord* edges);

  // Blend groups (display objects with a blend mode, or whose content is
  // composited as one before a colour transform). Content filed with a
  // group is composited on its own; the group's colour transform applies
  // to the result, which is blended with the group's mode (BlendMode) onto
  // what lies below. Ids live until reset() or setTarget().
  static constexpr int32_t kNoGroup = -1;
  /// A group inside `parentGroup` (a parent this picture does not have
  /// counts as none). Groups nest kBlendGroupDepth deep; deeper ones answer
  /// their parent. `shader` (mode kBlendShader) is the caller's.
  int32_t newBlendGroup(uint8_t mode, const ColorTransformRecord* transform = nullptr, int32_t parentGroup = kNoGroup,
                        BlendShader* shader = nullptr);
  /// Alpha and erase groups at the top take effect (drawing into a layer
  /// of its own); elsewhere content in them is not painted. Inside another
  /// group they always act on that group's picture.
  bool alphaModesApply = false;
  /// A background under everything: opaque colour (0xRRGGBB) or, when
  /// `transparent`, transparent black. An opaque one leaves `clearRects`
  /// (pixels; what shows through it, such as stage video) transparent.
  void paintBackground(uint32_t rgb, bool transparent, const SRECT* clearRects = nullptr, int clearCount = 0);
  /// A rectangle of pixels showing a rectangle of a bitmap (texels).
  struct BitmapRect {
    SRECT rect;
    SRECT source;
  };
  /// The next layer: each non-empty rectangle filled from its bitmap
  /// (stretched from the source rectangle; null: opaque black). At most
  /// kMaxRectFills live until releaseRectFills; the bitmaps' pixels stay the
  /// caller's (alive until then).
  static constexpr int kMaxRectFills = 16;
  void addBitmapRects(const BitmapRect* rects, const BitmapSource* const* bitmaps, int n, bool smoothing);
  void releaseRectFills();
  /// A rectangle of pixels filled with `fill` (the caller's, alive until
  /// the paint) as the next layer.
  void addPixelRect(const SRECT& pixels, FillStyle* fill);

  /// Paints the filed edges into the target.
  void paint();
  /// Paints, forgets the edges (and the clip and group ids) and composites
  /// later paints over what is there.
  void flush();

  int32_t renderScale() const { return renderScale_; }
  const SRECT& clip() const { return clip_; }
  const SRECT& clipSub() const { return clipSub_; }

  // Paint options.
  /// Pixels are composited over what the target holds (off: the first
  /// paint stores its pixels as they are).
  bool compositeOverTarget = false;
  /// Where resources the nodes keep for their paints into this context are
  /// accounted, so that the cache can give them back (null: nowhere).
  std::shared_ptr<RenderCacheManager> cacheManager;
  /// Bitmap sampling the fills filed from now on may use: kQualitySmoothing
  /// lets smoothed bitmaps filter, kQualityDownscale averages the texels
  /// under each pixel of a shrunk one (content of version 8 on).
  static constexpr uint32_t kQualitySmoothing = 1;
  static constexpr uint32_t kQualityDownscale = 4;
  uint32_t qualityFlags = kQualitySmoothing;
  /// Pixels written to a 16-bit target go through the ordered dither.
  bool dither = true;
  /// At render scales 8 and 16, anti-aliasing sums colours in linear light.
  bool linearLight = false;
  /// Whole pixels that every sub-scanline of a row covers with the same
  /// colours are written as those colours instead of being summed (32-bit
  /// targets without linear light). The picture is the same either way.
  bool wholePixelRuns = true;
  /// The sub-scanlines of a row are walked as one as far as they meet edges
  /// of the same fills in the same order (the fill list then changes alike
  /// on all of them). The picture is the same either way.
  bool sharedSublines = true;
  /// Worker pool for bands (null: paint on the calling thread only).
  RenderWorkerPool* workerPool = nullptr;
  /// Share the work only for areas above this many pixels.
  int64_t parallelMinPixels = 5000;
  /// Claim at most this many workers.
  int maxWorkers = 15;
  /// How many bands the last paint used.
  int lastBandCount = 0;

  struct Band;
  struct LineEdge;

 private:
  friend struct Band;
  bool fileEdges(const EdgeRecord* edges, bool asClip);
  void fileLine(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int32_t f0, int32_t f1, uint8_t rule, int8_t dir);
  int32_t slotOf(FillStyle* f, bool asClip);
  void paintBand(Band& band, int32_t start, int32_t end);

  CpuBitmapSurface* target_ = nullptr;
  int32_t renderScale_ = 2;
  int32_t scaleShift_ = 1;
  SRECT clip_ = emptyRect();
  SRECT clipSub_ = emptyRect();
  int dirtyCount_ = 0;
  SRECT dirtyRects_[3] = {};
  uint64_t depthCounter_ = 0;  ///< The next layer's number, above the low 16 bits.
  int32_t edgeYMin_ = INT32_MAX, edgeYMax_ = INT32_MIN;
  std::vector<FillStyle*> fills_;
  std::unordered_map<FillStyle*, int32_t> slots_;
  std::unordered_map<FillStyle*, int32_t> clipSlots_;
  /// Per slot: the clip a content fill shows in, or the clip a clip fill
  /// widens (kNoClip for unclipped content); and whether it is a clip fill.
  std::vector<int32_t> slotClip_;
  std::vector<uint8_t> slotIsClip_;
  std::vector<uint8_t> seeThrough_;  ///< Per slot, set at paint.
  std::vector<int64_t> slotDepth_;   ///< Per slot: its fill's depth, copied at paint.
  std::vector<uint8_t> slotFlags_;   ///< Per slot, set at paint (SlotFlags).
  std::vector<uint64_t> slotColour_;  ///< Per slot: its plain colour, expanded, set at paint.
  std::vector<int32_t> slotGroup_;  ///< Per slot: its blend group (kNoGroup none).
  struct Group;
  std::vector<Group> groups_;
  std::vector<int32_t> glyphCursor_;  ///< Per slot: its row cursor in each band (-1: not glyphs).
  int32_t glyphFillCount_ = 0;
  /// Per clip: its parent (kNoClip at the top, kDeadClip for a clip that never shows).
  std::vector<int32_t> clipParents_;
  std::vector<LineEdge> lines_;
  /// Per sub-scanline of the clip: edges lying right of it that were left out, as starts and ends, and (at
  /// paint) how many cover the sub-scanline.
  std::vector<int32_t> rightEdgeRows_;
  std::vector<int32_t> rightEdgeCover_;
  std::vector<LineEdge> sortedLines_;  ///< Scratch of the sort, kept between paints.
  std::vector<int32_t> rowStarts_;
  void sortLinesByRow();
  std::vector<std::unique_ptr<Band>> bands_;  ///< Kept between paints.
  FillStyle background_;
  FillStyle clearFill_;
  std::vector<std::unique_ptr<FillStyle>> rectFills_;
  std::vector<std::unique_ptr<BitmapSource>> rectSources_;
};

}  // namespace qz
