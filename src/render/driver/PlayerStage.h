#pragma once
// The display root of one window: the view matrix that maps the content's
// twips onto the window's sub-pixels, the stage's render record with its
// dirty region, the background, and the per-frame driver that collects the
// changed rectangles, paints them through the CPU rasteriser into the
// stage's screen surface and hands them to the display context to present.
//
// The display tree stays on the display side: the stage reaches it only
// through StageTree, which the display list implements.

#include <cstdint>
#include <vector>

#include "image/TextFocusSnapshot.h"
#include "render/driver/Geometry.h"
#include "render/driver/RenderTarget.h"

namespace qz {

class DisplayContext;
class DisplaySurface;
class PlayerStage;
class RenderContext;
struct StageVideo;

/// What the stage learns about one node while collecting the areas a
/// changed-areas presentation shows. Rectangles in sub-pixels.
struct NodeAreaFacts {
  bool ownSurface = false;  ///< The node renders into a layer surface of its own.
  SRECT surfaceRect = emptyRect();  ///< Where that surface lies (ownSurface).
  bool noBounds = false;    ///< The node contributes no bounds of its own.
  SRECT bounds = emptyRect();  ///< Device bounds of the node's content.
};

/// Receives the nodes of a StageTree walk; see StageTree::walkNodeAreas.
class NodeAreaSink {
 public:
  virtual ~NodeAreaSink() = default;
  /// One node at `depth` (the root is 0). Answers whether the walk should
  /// visit the node's attached children.
  virtual bool node(int32_t depth, const NodeAreaFacts& facts) = 0;
};

/// The display tree as the stage sees it.
/// A text node whose layout depends on the device scale (text in device
/// fonts): the stage lays it out again when that scale changes.
class DeviceScaleText {
 public:
  virtual ~DeviceScaleText() = default;
  /// Lays the text out again for `context` under `transform`.
  virtual void relayout(RenderContext& context, const TransformState& transform) = 0;
  bool needsLayout = false;
};

class StageTree {
 public:
  virtual ~StageTree() = default;
  /// The update pass: brings the nodes' render data up to date under
  /// `root` and adds what changed (sub-pixels) with PlayerStage::invalidateRect.
  virtual void update(PlayerStage& stage, const TransformState& root) = 0;
  /// Files the tree's edges and fills into `context` under `root`.
  virtual void paint(PlayerStage& stage, RenderContext& context, const TransformState& root) = 0;
  /// Walks the root and its attached descendants depth first, calling
  /// sink.node for each and descending only where it answers true.
  virtual void walkNodeAreas(NodeAreaSink& sink) { (void)sink; }
  /// Drops every node's cached render data.
  virtual void releaseRenderData() {}
};

/// What the stage asks of the player. Defaults: a running player in 16.16
/// geometry that draws on screen.
class StageHost {
 public:
  virtual ~StageHost() = default;
  virtual MatrixMode numberMode() { return MatrixMode::Fixed16; }
  /// Non-zero inside BitmapData.draw and similar software draws.
  virtual bool drawingInSoftware() { return false; }
  virtual bool contentAborted() { return false; }
  virtual bool showRedrawRegions() { return false; }
  /// The player's debug-marker setting: a red square marks CPU-painted frames.
  virtual bool showsModeMarker() { return false; }
};

class PlayerStage {
 public:
  static constexpr int kMaxPresented = 4;
  static constexpr int kMaxNodeAreas = 256;

  explicit PlayerStage(StageHost* host = nullptr);
  ~PlayerStage();
  PlayerStage(const PlayerStage&) = delete;
  PlayerStage& operator=(const PlayerStage&) = delete;

  void setTree(StageTree* tree) { tree_ = tree; }
  StageTree* tree() const { return tree_; }
  StageHost* host() const { return host_; }

  // Render record and target.
  /// Makes the surface's screen surface the render target (null: none).
  void setRenderer(DisplaySurface* surface);
  /// The display surface, or null while the player draws in software.
  DisplaySurface* renderer() const;
  void setDisplayContext(DisplayContext* context) { displayContext_ = context; }
  DisplayContext* displayContext() const { return displayContext_; }
  RenderTargetRecord& renderRecord() { return *record_; }
  RenderContext& renderContext() { return record_->context; }
  int32_t renderScale() const { return record_->context.renderScale(); }

  // Invalidation.
  void invalidateAll() { record_->invalidateAll(); }
  /// `rect` in sub-pixels; grown by two pixels.
  void invalidateRect(const SRECT& rect) { record_->addDirtyRect(rect, true); }
  void markNeedsUpdate() { needsUpdatePass = 1; }
  /// A colour set with a higher priority wins over later lower ones; -1 always applies.
  void setBackgroundColor(uint32_t argb, int32_t priority);

  // Layout.
  /// View matrix and render scale for the content's `frame` (twips) in the
  /// `view` (pixels) at render scale 1 << scaleShift; flags: scale mode
  /// (low 4 bits) and alignment (0x10 left, 0x20 right, 0x40 top, 0x80
  /// bottom, 0x100 anchored at the negated view origin).
  void updateViewMatrix(const SRECT& frame, const SRECT& view, int32_t scaleShift, uint32_t flags);
  /// After a layout change: new bounds, everything dirty.
  void relayout();

  // The frame.
  /// Runs the update pass and answers the rectangles to present (pixels, at most 4).
  int32_t collectDirtyRects(SRECT out[kMaxPresented]);
  void addPresentedRect(const SRECT& rect);
  void resetPresented() { presentedCount = 0; }
  void calculate();
  /// Paints every dirty rectangle.
  void render();
  /// Paints n pixel rectangles (1 on the CPU path).
  void paintRects(const SRECT* rects, int32_t n);
  /// The areas a changed-areas presentation shows; see nodeAreas.
  void buildNodeAreas(const SRECT& bounds);
  /// The display context's stage videos, the bottom one first, as the next layers of `ctx`.
  void addStageVideoLayers(RenderContext& ctx);
  void addStageVideoLayer(RenderContext& ctx, const StageVideo& plane);
  /// The display context's first 3D context as the next layer of `ctx`.
  void addStage3DLayer(RenderContext& ctx);

  // Text laid out for the device scale. A registered text is laid out at
  // the next paint and again whenever the device scale changes; it stays
  // the caller's and must be unregistered before it goes.
  void registerDeviceText(DeviceScaleText* text);
  void unregisterDeviceText(DeviceScaleText* text);
  /// Lays out what waits, all of it when the device scale changed.
  void refreshDeviceText(RenderContext& context, const TransformState& transform);

  // Fields, public as the display list and the host read them.
  uint8_t transparent = 0;
  TransformState rootTransform;
  uint8_t layoutLocked = 0;
  uint32_t backgroundColor = 0xFFFFFFFF;
  int32_t backgroundPriority = 0;
  SRECT presentedRects[kMaxPresented] = {};
  int64_t presentedAreas[kMaxPresented] = {};
  int32_t presentedCount = 0;
  uint8_t needsUpdatePass = 0;
  std::vector<SRECT> nodeAreas;
  uint32_t redrawRegionColor = 0xFFFF0000;
  float viewScale = 1.0f;
  /// The bars (target pixels) left around a full-screen source rectangle
  /// that the stage's matrix fits into the view itself (a renderer that
  /// draws the display list): painted black over the frame.
  SRECT letterboxBars[2] = {};
  int32_t letterboxBarCount = 0;
  /// Content scale factors (contentsScaleFactor, browser zoom) and their product.
  float contentScale[3] = {1.0f, 1.0f, 1.0f};
  uint8_t rendering = 0;
  /// Raised around every paint of the display list.
  int32_t renderDepth = 0;
  /// Set when the resize handling picks lower quality; chooses the context's quality bits.
  uint8_t qualityFlagA = 0;
  /// The player's setting: anti-aliasing at render scales 8 and 16 sums in linear light.
  bool linearLight = false;
  uint8_t qualityFlagB = 0;
  /// Quality bits last given to the render context.
  int32_t qualityBits = 0;
  /// The focused text field's editing state across a timeline frame step
  /// (the display side fills and reads it; the stage frees what it holds).
  TextFocusSnapshot textFocus;

 private:
  bool drawingInSoftware() const { return host_->drawingInSoftware(); }

  StageHost defaultHost_;
  StageHost* host_;
  StageTree* tree_ = nullptr;
  RenderTargetRecord* record_;
  DisplayContext* displayContext_ = nullptr;
  DisplaySurface* displaySurface_ = nullptr;
  std::vector<DeviceScaleText*> deviceText_, pendingDeviceText_;
  double deviceScaleX_ = 0, deviceScaleY_ = 0;
};

}  // namespace qz
