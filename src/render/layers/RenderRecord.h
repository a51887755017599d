#pragma once
// The render record of a display node that is a layer (cacheAsBitmap,
// opaqueBackground, scrollRect, filters or a 3D transform): the layer
// surface its subtree is rendered into, the filter surface holding the
// filtered result, their sizes and reallocation rules, and the per-frame
// geometry that decides where the layer lies in its parent target, with
// which matrices it is rendered and composited, and what must be redrawn
// or re-composited. What changed becomes dirty rectangles in the layer's
// own list and in its parent target's.
//
// The node side stays with the display list: the record learns what it
// needs of a node through LayerNode.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/driver/RenderTarget.h"

namespace qz {

class CpuBitmapSurface;
class RenderCacheManager;
namespace filters {
class FilterList;
class FilterRecord;
}  // namespace filters
struct BitmapSource;
class RenderRecord;

/// Layer options of a node instance.
enum RenderOptionFlags : int32_t {
  kOptCacheAsBitmap = 0x02,
  kOptOpaqueBackground = 0x04,
  kOptScrollRect = 0x08,
  kOptFilters = 0x10,
  kOpt3D = 0x20,
  kOptLayer = 0x3e,  ///< Any of these makes the node a layer.
};

struct RenderOptions {
  int32_t flags = 0;
  int32_t scrollX = 0, scrollY = 0, scrollWidth = 0, scrollHeight = 0;  ///< Twips.
  int32_t background = -1;  ///< 0xRRGGBB of the opaque background; -1 none.
  friend bool operator==(const RenderOptions&, const RenderOptions&) = default;
};

/// `layerState` bits.
enum LayerStateBits : uint32_t {
  kLayerGpu = 0x001,
  kLayerCreateFailed = 0x002,
  kLayerWasVisible = 0x004,
  kLayerFiltersChanged = 0x008,
  kLayerHadFilters = 0x010,
  kLayerMustRender = 0x020,
  kLayerWarned = 0x040,
  kLayerSurfaceLocked = 0x080,
  kLayerFilterSurfaceLocked = 0x100,
  kLayer3DBoundsPending = 0x200,
};

/// Node flag bits the geometry reads.
enum LayerNodeFlags : uint32_t {
  kNodeContentChanged = 0x00000001,
  kNodeSubtreeChanged = 0x00000002,
  kNodeBitmapChanged = 0x08000000,
};

/// Surface size limits by the content's SWF version.
bool surfaceSizeAllowed(int32_t swfVersion, int32_t width, int32_t height);

/// A filter as the layer geometry uses it: it grows a rectangle by how far
/// it spreads. False when it cannot.
class LayerFilter {
 public:
  virtual ~LayerFilter() = default;
  virtual bool growBounds(SRECT& rect, int32_t renderScale, double stageScaleX, double stageScaleY) = 0;
  /// The script class the filter stands for (telemetry names its runs by it).
  virtual const char* className() const { return ""; }
  /// Filters `sourceRect` (pixels) of `source` into `dest`: `destRect` is
  /// what growBounds made of it at scale 1, in the source's coordinates;
  /// the result's top-left lands in `dest` at destRect's top-left plus the
  /// growth. False (dest unchanged) when it cannot.
  virtual bool apply(CpuBitmapSurface* source, const SRECT& sourceRect, CpuBitmapSurface* dest, const SRECT& destRect,
                     const SRECT& sourceBounds, double stageScaleX, double stageScaleY) {
    (void)source, (void)sourceRect, (void)dest, (void)destRect, (void)sourceBounds, (void)stageScaleX,
        (void)stageScaleY;
    return false;
  }
};

/// Layer filters over copies of `list`'s filter records.
std::vector<std::unique_ptr<LayerFilter>> layerFiltersOf(const filters::FilterList& list);

/// What a layer asks of the display side while its surface is rendered:
/// file the node's own content and its children's.
class LayerPainter {
 public:
  virtual ~LayerPainter() = default;
  /// `state` maps the subtree into the layer surface; `clip` is a clip of
  /// `context` (RenderContext::kNoClip when none) the content must file with.
  virtual void paintSubtree(RenderContext& context, const TransformState& state, int32_t clip) = 0;
};

/// What the layer geometry asks of a display node.
class LayerNode {
 public:
  virtual ~LayerNode() = default;
  virtual uint32_t nodeFlags() const = 0;
  /// Character kind of the definition: 6 and 97 sprite-like, 9 text field; -1 none.
  virtual int32_t characterKind() const = 0;
  virtual bool isMask() const { return false; }
  virtual bool hasMask() const { return false; }
  /// The instance holds vector drawing of its own.
  virtual bool holdsOwnDrawing() const { return false; }
  /// Moves the layer rectangles of the descendants that draw into `record`.
  virtual void offsetChildLayerRects(RenderTargetRecord* record, int32_t dx, int32_t dy) {
    (void)record, (void)dx, (void)dy;
  }
  /// The filterRect of the outermost active layer above the node, or empty.
  virtual SRECT outermostActiveLayerRect() const { return emptyRect(); }
  /// The running code's choice for a scrolled non-sprite layer: redraw it whole.
  virtual bool scrollRedrawsWhole() const { return true; }
  virtual int32_t swfVersion() const { return 10; }
};

/// Reports a layer whose surface size was refused (98: with a 3D
/// transform, 99: the filter surface) with the sizes as text.
class LayerWarnings {
 public:
  virtual ~LayerWarnings() = default;
  virtual void warning(int32_t code, const char* width, const char* height) = 0;
};

/// Edge records of a quadrilateral's sides (horizontal ones skipped,
/// coordinates clamped to +-32767, each ordered top to bottom, winding +1)
/// chained into `block`; answers how many (0 to 4).
int32_t buildQuadEdges(const SPOINT corners[4], FillStyle* fill, EdgeRecord block[4]);
/// The same for a closed polygon of `n` corners; `block` holds `n` records.
int32_t buildPolygonEdges(const SPOINT* corners, int32_t n, FillStyle* fill, EdgeRecord* block);

class RenderRecord : public RenderTargetRecord {
 public:
  RenderRecord(PlayerStage* stage, const RenderOptions* options, bool gpuMode = false);
  ~RenderRecord() override;

  // Surfaces.
  /// The format a new layer surface gets.
  int32_t wantedFormat(const RenderTargetRecord* parent, bool offAxis) const;
  bool surfaceNeedsRealloc(const RenderTargetRecord* parent, bool offAxis, bool exact);
  bool filterSurfaceNeedsRealloc(bool exact);
  /// Creates the surfaces that need it; false when the layer surface was not made.
  bool ensureSurfaces(RenderTargetRecord* parent, int32_t characterKind, bool offAxis, bool wantLayer,
                      bool wantFilter, uint32_t layerFlags, uint32_t filterFlags);
  /// Drops surfaces that no longer fit; true when the layer surface was
  /// dropped or a filter surface must be made.
  bool dropMisfitSurfaces(const RenderTargetRecord* parent, bool offAxis);
  /// Deletes both surfaces; with `reset` the layer also becomes inactive.
  void releaseSurfaces(bool reset);
  /// No caching options, a failed creation, refused or empty sizes.
  bool cannotCache(int32_t swfVersion) const;
  CpuBitmapSurface* filterSurface() const { return filterSurface_.get(); }

  // Geometry.
  /// The layer's content matrix and bounds from the bounds pass; `bounds`
  /// becomes what the caller adds to its own. False when a filter fails.
  bool setContentBounds(const FixedMatrix& M, SRECT& bounds, bool byCacheMatrix, int32_t swfVersion);
  /// The per-frame update before the children; `state` becomes the
  /// children's. True when the subtree must be walked and re-rendered.
  bool updateLayer(LayerNode& node, RenderTargetRecord* parentRecord, TransformState& state, bool visibleNow);
  /// Hands the layer's dirty rectangles to its parent target.
  void propagateDirty(RenderTargetRecord* parentRecord);
  void offsetRects(int32_t dx, int32_t dy);

  // Rendering and compositing the surfaces (CPU).
  /// Moves the layer surface's pixels by the pending scroll.
  void applyPendingScroll();
  /// Multiplies the layer surface by `mask`'s surface where they overlap
  /// and clears the rest (`maskInside`: the mask lies in the layer's space).
  void applyMaskSurface(RenderRecord& mask, bool maskInside);
  /// Whether compositing can be a plain pixel copy into the context's target.
  bool canBlitToParent(const RenderContext& context, const TransformState& state, bool hasClip,
                       bool byCacheMatrix) const;
  /// Copies the surface (source-over) into the context's target, inside
  /// `clip` (pixels; null: no clip).
  bool blitToParent(RenderContext& context, const SRECT* clip);
  /// Composites the surface through a smoothed, clamped bitmap fill inside
  /// `clip` and blend `group` (ids of `context`).
  bool paintSurfaceAsBitmap(RenderContext& context, int32_t clip = RenderContext::kNoClip,
                            int32_t group = RenderContext::kNoGroup);
  /// After updateLayer: renders the surface's dirty rectangles through
  /// `painter` at `caller`'s render scale (`state`: the children's state
  /// updateLayer gave) and runs the filters. True when something was
  /// rendered; false also when the surface could not be made (the layer
  /// then turns inactive and its subtree is drawn into the parent).
  bool renderSurface(RenderContext& caller, const TransformState& state, LayerPainter& painter, int32_t characterKind);
  /// Composites the rendered layer into `context`: a pixel copy when the
  /// geometry allows it (no clip, no group, whole pixels, no colour
  /// transform), else a bitmap fill inside `clip` and `group`. `state` is
  /// the caller's (before updateLayer).
  bool compositeLayer(RenderContext& context, const TransformState& state, int32_t clip = RenderContext::kNoClip,
                      int32_t group = RenderContext::kNoGroup);
  /// Runs every filter from the layer surface into the filter surface, then
  /// the content's colour transform over it. False when a filter failed.
  bool runFilterChain(double stageScaleX, double stageScaleY);
  /// One filter over the dirty rectangles only.
  bool runFilterOnDirtyRects(double stageScaleX, double stageScaleY);
  /// The scrollRect box under `state` as a new clip of `context` inside
  /// `parentClip` (a box without height gives a clip that shows nothing).
  int32_t addScrollClip(const TransformState& state, RenderContext& context, int32_t parentClip);
  /// The scrollRect box under `state` as clip edges (`clipEdges`); files
  /// them unless buildOnly. False when the box has no height.
  bool buildScrollClipEdges(const TransformState& state, RenderContext& context, bool buildOnly);
  /// Maps a device point into the layer for hit testing; false when it
  /// lies outside the layer's clip.
  bool hitTestClip(FixedMatrix& matrix, SPOINT& point, bool skipBoundsTest) const;
  /// The draw state of the layer's children: `in` through the placement,
  /// without blend groups.
  void surfaceDrawState(const TransformState& in, TransformState& out) const;
  /// Files the opaque background: the layer's box (useBox) or the whole surface.
  void drawBackground(const TransformState& state, RenderContext& context, bool useBox);
  /// 1, 1 without stage scaling; else the stage's zoom on each axis.
  void stageScale(double& x, double& y) const;
  bool isOnView(const LayerNode& node, int32_t shift) const;

  /// The render scale's log2 as the layer code uses it.
  int32_t shift() const;

  // Fields.
  std::unique_ptr<FillStyle> backgroundFill, clipFill, surfaceFill;
  EdgeRecord backgroundEdges[4] = {};
  EdgeRecord surfaceEdges[4] = {};
  EdgeRecord clipEdges[4] = {};
  int32_t clipEdgeCount = 0;
  int32_t layerWidth = -1, layerHeight = -1;
  int32_t allocWidth = -1, allocHeight = -1;
  int32_t pendingScrollX = 0, pendingScrollY = 0;
  SRECT layerRect = emptyRect();
  SRECT contentBounds = emptyRect();
  SRECT prevContentBounds = emptyRect();
  TransformState contentTransform;
  TransformState compositeTransform;
  int32_t layerOriginX = 0, layerOriginY = 0;
  RenderOptions prevOptions;
  TransformState renderedTransform;
  TransformState compositedTransform;
  RenderTargetRecord* parent = nullptr;  ///< Counted.
  SRECT scrollClip = emptyRect();
  uint32_t layerState = 0;
  FixedMatrix placement;
  FixedMatrix scrollMatrix;
  RenderOptions options;
  std::vector<std::unique_ptr<LayerFilter>> filters;
  SRECT filterBounds = emptyRect();
  int32_t filterOriginX = 0, filterOriginY = 0;
  SRECT filterRect = emptyRect();
  SRECT visibleRect = emptyRect();
  int32_t phaseX = 0, phaseY = 0;
  uint8_t phaseLocked = 0;
  int32_t filterWidth = 0, filterHeight = 0;
  int32_t filterAllocWidth = -1, filterAllocHeight = -1;
  uint8_t rendering = 0;
  uint8_t gpuRenderFailed = 0;

  /// Where surfaces are accounted (null: nowhere).
  RenderCacheManager* cache = nullptr;
  LayerWarnings* warnings = nullptr;
  /// Matrices of new transforms take this mode.
  MatrixMode numberMode = MatrixMode::Fixed16;

  class SurfaceItem;

 private:
  void dropLayerSurface();
  void dropFilterSurface();
  std::unique_ptr<CpuBitmapSurface> filterSurface_;
  std::unique_ptr<BitmapSource> surfaceSource_;
  std::unique_ptr<SurfaceItem> layerItem_, filterItem_;
};

}  // namespace qz
