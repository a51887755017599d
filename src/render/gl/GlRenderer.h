#pragma once
// The GPU renderer of the display list: it opens render targets for a
// frame, clips with scissor rectangles and stencil masks, composes groups
// in pooled off-screen layers, sets up a generated GLSL program per paint
// and issues the draw primitives. It keeps a shadow of the GL state it
// changes (blend state, vertex attribute pointers) so that redundant GL
// calls are skipped, and a cache of linked programs by key.
//
// Coordinates: rectangles are device pixels of the current target with y
// growing downwards; mesh positions are twips mapped by the draw's matrix.
// Everything runs on the player's thread with the display context's GL
// context current.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/filters/FilterRecord.h"
#include "render/gl/GlBufferObject.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlProgramObject.h"
#include "render/gl/ProgramCache.h"
#include "render/gl/RenderTarget.h"

namespace qz::gl {

class GlDisplayListRenderer;
class GradientRampCache;
class MeshCache;
class BitmapTextureCache;
class GlVideoNodeTextures;
class GlyphAtlasCache;
class DeviceTextCache;
class ShapeBuilder;
class MorphShapeRecorder;
class GlslProgramBuilder;
class Paint;
class SolidPaint;
class BitmapPaint;
class GradientPaint;
class StrokeStyle;
class GpuFilter;

/// The nine-slice record of a display object with a scaling grid.
struct NineSliceRecord {
  SRECT inner{};
  FixedMatrix slices[9];
  FixedMatrix toRoot;
  FixedMatrix composite;
};

/// What the renderer samples: a bitmap's texture, a layer, a ramp.
class TextureSource {
 public:
  /// Flag bits.
  static constexpr uint32_t kSwapRedBlue = 0x1, kTransparent = 0x4, kVideoOpaque = 0x8, kVideoAlpha = 0x10,
                            kLodBias = 0x20, kContentSmaller = 0x40, kFullRange = 0x400;
  virtual ~TextureSource() = default;
  /// Filter modes: 1 textured quads, 2 smoothed, 3 not smoothed.
  virtual bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) = 0;
  virtual void unbind(GlDisplayListRenderer& renderer, int32_t unit) = 0;
  virtual void releaseGpuData() {}
  /// The allocation's size in texels.
  virtual int32_t allocWidth() const = 0;
  virtual int32_t allocHeight() const = 0;
  virtual uint32_t flags(GlDisplayListRenderer& renderer) const = 0;
  /// The used part of the allocation.
  virtual int32_t contentWidth() const { return allocWidth(); }
  virtual int32_t contentHeight() const { return allocHeight(); }
};

/// A texture interface over an existing GL texture.
class GlTextureRef : public TextureSource {
 public:
  GlTextureRef(uint32_t name, int32_t width, int32_t height, uint32_t flags)
      : name_(name), width_(width), height_(height), flags_(flags) {}
  bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) override;
  void unbind(GlDisplayListRenderer& renderer, int32_t unit) override;
  int32_t allocWidth() const override { return width_; }
  int32_t allocHeight() const override { return height_; }
  uint32_t flags(GlDisplayListRenderer&) const override { return flags_; }

 private:
  uint32_t name_;
  int32_t width_, height_;
  uint32_t flags_;
};

/// The clip and clear record of one render target, and what the renderer
/// asks of every target. Fields belong to the renderer while the target is
/// on its stack.
class RenderTargetState {
 public:
  static constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100, kClearStencil = 0x400;
  virtual ~RenderTargetState() = default;
  /// True when the target can be rendered into.
  virtual bool prepare(GlDisplayListRenderer& renderer, bool flag, int32_t options);
  virtual bool finish() { return true; }
  virtual bool bind(GlDisplayListRenderer& renderer);
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  virtual bool isScaled() const { return false; }
  /// The texture a layer's pixels can be drawn with (null for others).
  virtual TextureSource* targetTexture() { return nullptr; }

  /// Top of the clip stack, else the bounds.
  SRECT currentClip() const { return clips.empty() ? bounds : clips.back(); }

  SRECT bounds{};
  std::vector<SRECT> clips;
  std::vector<uint8_t> clipKinds;  ///< 0 scissor, 1 stencil.
  bool depthTesting = false;
  uint32_t pendingClears = 0;
  uint32_t clearColor = 0;
  uint32_t depthClearFlag = 0;
  uint32_t stencilClearMask = 0;
  uint32_t clearsEnabled = 0, clearsRequested = 0;
  SRECT colorClearRect{}, depthClearRect{}, stencilClearRect{};
  float depthValue = 0.999f;
  float depthStep = 0.001f;
  int32_t maskLevel = 0;
  uint32_t levelBit = 0;
  uint32_t maskWriteBits = 0, maskTestBits = 0;
  uint32_t modeWriteBits = 0, modeTestBits = 0;
};

/// An off-screen layer: a render target that always ends in a texture,
/// sampled like a bitmap once drawn.
class GpuLayer : public RenderTargetState, public TextureSource {
 public:
  /// Layers always draw into a texture, with depth and stencil for masks.
  explicit GpuLayer(GLPlatform* platform) : target_(platform, false) {
    target_.setForceTextureAttachment(true);
    target_.setDepthStencil(true);
  }
  void setSize(int32_t width, int32_t height) { target_.setOffscreenSize(width, height); }
  RenderTarget& renderTarget() { return target_; }

  bool bind(GlDisplayListRenderer& renderer) override;
  /// The drawn pixels reach the layer's texture.
  bool finish() override;
  int32_t width() const override { return target_.width(); }
  int32_t height() const override { return target_.height(); }
  TextureSource* targetTexture() override { return this; }
  int32_t allocWidth() const override;
  int32_t allocHeight() const override;
  /// The drawn part: the target's size (a flipped draw mirrors within it).
  int32_t contentWidth() const override { return target_.width(); }
  int32_t contentHeight() const override { return target_.height(); }

  bool bind(GlDisplayListRenderer& renderer, int32_t unit, int32_t lodBias, int32_t filterMode) override;
  void unbind(GlDisplayListRenderer& renderer, int32_t unit) override;
  void releaseGpuData() override { target_.releaseGlObjects(); }
  uint32_t flags(GlDisplayListRenderer&) const override { return kTransparent; }

 private:
  RenderTarget target_;
};

/// Drawing a caller has queued to go out with the renderer's batch (the
/// glyph atlas's quads): it draws when the batch is next drawn, so that
/// consecutive texts are one draw, in their place among the shapes.
class DeferredDraw {
 public:
  virtual ~DeferredDraw() = default;
  /// Draws what is queued (through the renderer's set-ups and primitives).
  virtual void drawDeferred() = 0;
  /// Whether what is queued may touch the box (x0, y0)-(x1, y1) in the
  /// batch's units (the target's, before the view transform). A fill that
  /// touches nothing queued joins the batch of fills, which draws first.
  virtual bool mayOverlap(float x0, float y0, float x1, float y1) const {
    (void)x0, (void)y0, (void)x1, (void)y1;
    return true;
  }
};

/// Selects a program: kind, options, the renderer that made it, and extra
/// words some programs carry.
struct GlProgramKey {
  enum Kind : uint32_t {
    kTexturedQuad = 0x1000000,
    kTexturedRects = 0x1000001,
    kVertexColour = 0x2000000,
    kBatchedSolid = 0x2000001,
    kGlyphCoverage = 0x2000002,
    kSolidPaint = 0x10000,
    kBitmapPaint = 0x20000,
    kGradientPaint = 0x30000,
  };
  enum Option : uint32_t {
    kColourTransform = 0x1,
    kNineSlice = 0x2,
    kProjective = 0x4,
    kRepeat = 0x8,
    kSwapRedBlue = 0x10,
    kNineSliceMapping = 0x20,
    kVideoOpaque = 0x40,
    kVideoAlpha = 0x80,
    kFullRangeVideo = 0x100,
    kClampedLookup = 0x200,  ///< Projective lookups held to a box of the texture (`u_texClamp`).
    kPixelCentreLookup = 0x400,  ///< Texels looked up once a target's pixel, at its centre (`u_superSample`).
    kPerVertexUvt = 0x1000,
    kAlphaOnly = 0x2000,
    kFramedFills = 0x4000,  ///< Batched fills with a frame of another colour.
    kBackdrop = 0x8000,     ///< A textured quad blended against a copy of the target.
  };
  uint32_t kind = 0;
  uint32_t options = 0;
  const void* owner = nullptr;
  std::vector<uint32_t> extra;

  static uint32_t blendBits(int32_t mode) { return uint32_t(mode & 0xff) << 16; }
  static uint32_t gradientBits(int32_t kind) { return uint32_t(kind & 0xf) << 24; }
  static uint32_t strokeBits(int32_t kind) { return uint32_t(kind & 0xf) << 28; }
  int32_t blendMode() const { return int32_t(options >> 16 & 0xff); }
  int32_t gradientKind() const { return int32_t(options >> 24 & 0xf); }
  int32_t strokeKind() const { return int32_t(options >> 28 & 0xf); }
  ProgramCacheKey cacheKey() const;
};

/// What the renderer knows of the GL implementation (from the platform
/// object, or set by tests).
struct RendererCapabilities {
  /// Fragment programs read the destination and blend themselves.
  bool framebufferFetch = false;
  /// The destination is read through the EXT form (`gl_LastFragData`).
  bool framebufferFetchExt = false;
  bool coverageClear = false;
  bool stencilClipping = false;
  bool eagerStencilClear = false;
  bool resetStateBeforeDraw = false;
  bool directClears = false;
  bool preferSixteenBit = false;
  bool bgraTextures = false;
  bool projectiveLookups = true;
  /// Fragment programs take derivatives (GLSL ES 1.00 with the extension).
  bool standardDerivatives = false;
  /// Textures of any size may wrap (a version-3 GL).
  bool repeatAnySize = false;
  bool hasStencil = true;
  int32_t maxAntialiasLevel = 0;
  int32_t maxRenderSize = 4096;
  uint32_t vendorClass = 1;
  static RendererCapabilities of(const GLPlatform* platform);
};

/// One entry of the renderer's texture-format table.
struct RendererTextureFormat {
  uint32_t internalFormat = 0, format = 0, type = 0;
  int32_t alias = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t needsSwizzle = 0;
};

/// Draw counters the benchmarks and tests read.
struct RendererStats {
  uint64_t drawCalls = 0;
  uint64_t programSwitches = 0;
  uint64_t blendStateChanges = 0;
  uint64_t attributePointerCalls = 0;
  uint64_t clears = 0;
  uint64_t clearsDropped = 0;       ///< Colour clears left out: the first draw covered them opaquely.
  uint64_t cpuFilterFallbacks = 0;  ///< Filter lists the frame driver ran on the CPU instead.
  uint64_t nodesSkipped = 0;        ///< Nodes (or whole subtrees) the frame driver left out: outside the frame's area.
  uint64_t projectedPaints = 0;     ///< Pictures of nodes in 3D the frame driver painted (unchanged ones are kept).
  uint64_t projectedSurfaces = 0;   ///< Flat subtrees of nodes in 3D the frame driver drew into surfaces (likewise).
  uint64_t batchedFills = 0;        ///< Solid fills gathered into batches.
  uint64_t fillsOnClear = 0;        ///< Fills of the cleared colour over nothing else: left out, or drawn at their frame.
  uint64_t batches = 0;             ///< Batches drawn (one draw call each).
  uint64_t programsLinked = 0;
};

class GlDisplayListRenderer : public filters::GpuFilterMaker {
 public:
  static constexpr int32_t kMaxRects = 3;
  static constexpr int kAttributes = 6;

  /// `context` outlives the renderer and holds the GL current while it draws.
  explicit GlDisplayListRenderer(GlDisplayContext* context);
  virtual ~GlDisplayListRenderer();
  GlDisplayListRenderer(const GlDisplayListRenderer&) = delete;
  GlDisplayListRenderer& operator=(const GlDisplayListRenderer&) = delete;

  // Frames and targets.
  bool initialize();
  void prepareFrame();
  void setFlipY(bool on) { flipY_ = on; }
  bool flipY() const { return flipY_; }
  /// Opens `target` for drawing in `rect`, no colour clear.
  bool beginRender(RenderTargetState* target, const SRECT& rect, bool keepDepthStencil);
  /// Opens `target` for drawing in up to three rectangles cleared to
  /// `clearColor` (ARGB), depth and stencil cleared too.
  bool beginRenderRects(RenderTargetState* target, const SRECT* rects, int32_t count, uint32_t clearColor);
  void endRender();
  void resetGlState();
  void setRenderScale(int32_t scale);
  int32_t renderScale() const { return renderScale_; }
  int32_t qualityLevel() const { return qualityLevel_; }
  /// Whether programs blend with the destination they read themselves.
  /// Not into multisampled targets: a program that reads the destination
  /// runs once a sample there, and its texels, looked up at every sample,
  /// blur what it draws (the GL's blender blends each sample of one run).
  bool fetchBlending() const { return caps_.framebufferFetch && qualityLevel_ == 0; }
  /// Set in a program's cache key when it blends with what it read.
  static constexpr uint32_t kFetchBlendKeyBit = 0x800;
  int32_t scaleLevel() const { return scaleLevel_; }
  bool isFrameOpen() const { return frameOpen_; }
  int32_t dirtyRectCount() const { return rectCount_; }
  const SRECT* dirtyRects() const { return rects_; }
  RenderTargetState* currentTarget() const { return targets_.empty() ? nullptr : targets_.back(); }
  size_t targetDepth() const { return targets_.size(); }

  // Clips and layers.
  void pushClip(const SRECT& rect, bool forceScissor = false);
  void popClip();
  bool pushLayer(const SRECT* clipRect);
  /// Composes the layer back with `blendMode`, its pixels passed through
  /// `tint` when given (a group's colour transform).
  bool popLayer(int32_t blendMode, const ColorTransformRecord* tint = nullptr);
  /// Draws `rect` of `layer` over the current target in a mode that reads
  /// the destination, blended in the shader against a copy of the target's
  /// pixels there (for GLs without framebuffer fetch). False when no copy
  /// can be made.
  bool drawLayerOverBackdrop(GpuLayer* layer, const SRECT& rect, const TransformState* state, int32_t blendMode);
  size_t pooledLayers() const { return layerPool_.size() + plainLayerPool_.size(); }
  /// Opens a layer of `width` x `height` pixels as the current target,
  /// cleared to `clearColor` (premultiplied ARGB), depth and stencil
  /// cleared: the surface a display object's subtree is drawn into before
  /// it is filtered or composed. False when none can be had.
  bool pushSurfaceLayer(int32_t width, int32_t height, uint32_t clearColor);
  /// Closes the surface layer opened last (null when the current target is
  /// not one). Its pixels stay in its texture until releaseSurfaceLayer.
  GpuLayer* popSurfaceLayer();
  /// Hands a popped surface layer back to the pool.
  void releaseSurfaceLayer(GpuLayer* layer);
  /// A popped surface layer the caller keeps between frames under `key` at
  /// `generation` (what its pixels were drawn from); one kept there before
  /// goes back to the pool.
  void keepSurfaceLayer(const void* key, uint64_t generation, GpuLayer* layer);
  /// The layer kept under `key` when it holds `generation`, else null.
  GpuLayer* keptSurfaceLayer(const void* key, uint64_t generation);
  /// Once a frame: kept layers not asked for in kKeptSurfaceIdleFrames, and
  /// the least recently asked for past the byte budget, go back to the pool.
  void endFrameKeptSurfaces();
  static constexpr uint64_t kKeptSurfaceIdleFrames = 120;
  static constexpr uint64_t kKeptSurfaceBudget = 64ull << 20;
  void setKeptSurfaceBudget(uint64_t bytes) { keptBudget_ = bytes; }
  size_t keptSurfaceLayers() const { return keptSurfaces_.size(); }
  /// The bytes the kept layers take (what the budget counts).
  uint64_t keptSurfaceBytes() const;
  /// `layer`'s drawn pixels as premultiplied 0xAARRGGBB words, top row
  /// first (rows as drawn: a flipped renderer's come mirrored back).
  bool readLayerPixels(GpuLayer& layer, std::vector<uint32_t>& out);

  // Paints and programs.
  /// Selects and configures the program of `paint` (the clear paint when
  /// null or while a mask is drawn); false when nothing can show or no
  /// program links. The draw's mode comes from the state's blend groups
  /// and the paint's translucency; `blendMode` is what callers pass (0).
  bool setupPaint(const TransformState* state, const NineSliceRecord* nineSlice, int32_t strokeKind,
                  Paint* paint, const StrokeStyle* stroke, int32_t blendMode, const FixedMatrix* nineSliceMapping);
  bool setupVertexColorProgram(const TransformState* state, TextureSource* alphaTexture);
  /// The glyph atlas's program: coverage read from any channel of
  /// `coverageTexture` times the vertex colour, premultiplied per vertex.
  bool setupGlyphProgram(const TransformState* state, TextureSource* coverageTexture);
  bool drawSurface(TextureSource* texture, const SRECT& srcRect, const SRECT& dstRect, const TransformState* state);
  bool drawTexturedRect(TextureSource* texture, const SRECT& srcRect, const SRECT& dstRect,
                        const TransformState* state, int32_t blendMode);
  bool drawTexturedRects(TextureSource* texture, const SRECT& rect, const TransformState* state, int32_t blendMode);
  void fillRect(const SRECT& rect, uint32_t argb);
  bool drawTextureScaled(TextureSource* texture, const TransformState* state, float scale, bool flipped);
  bool drawTexturedPolygon(TextureSource* texture, const FixedMatrix& matrix, int32_t pointCount, const float* points,
                           const float textureMatrix[16]);
  /// The same in `state`'s blend groups, its colours through the state's colour transform; with
  /// `clampBox` (u0, v0, u1, v1) the lookups are held to it.
  bool drawTexturedPolygon(TextureSource* texture, const TransformState& state, int32_t pointCount,
                           const float* points, const float textureMatrix[16], const float* clampBox = nullptr);
  /// The program for a key, generated and cached on first use; null when
  /// it does not link. Makes it current.
  GlProgramObject* selectProgram(const GlProgramKey& key);
  /// The program of a textured quad or of textured rectangles (`kind`) over
  /// `box` (target pixels), current with its view, model and depth uniforms
  /// set; null when it does not link. `ct` and `mode` answer the colour
  /// transform and blend mode it was chosen for.
  GlProgramObject* texturedBoxProgram(uint32_t kind, const SRECT& box, const TransformState* state, int32_t blendMode,
                                      const ColorTransformRecord*& ct, int32_t& mode);
  /// Writes the text of a key's program into `builder` (false: no such kind).
  bool generateProgram(const GlProgramKey& key, GlslProgramBuilder& builder) const;
  uint64_t cachedPrograms() const { return programs_.entryCount(); }
  GlProgramObject* currentProgram() const { return currentProgram_; }

  // Blend modes.
  static int32_t effectiveBlendMode(const TransformState* state, int32_t defaultMode);
  void setBlendMode(const TransformState* state, int32_t defaultMode) {
    blendMode_ = effectiveBlendMode(state, defaultMode);
  }
  int32_t blendMode() const { return blendMode_; }
  bool blendNeedsLayer(const TransformState* state, int32_t defaultMode, bool force) const;
  void addBlendFragment(GlslProgramBuilder& builder, int32_t mode) const;
  /// The exact blend of `mode` against the target's copy (`kBackdrop` programs).
  void addBackdropBlendFragment(GlslProgramBuilder& builder, int32_t mode) const;
  /// Modes no fixed-function state gives exactly: without framebuffer
  /// fetch their layers are blended against a copy of the target.
  static bool blendReadsDestination(int32_t mode);
  void setGlBlendState(int32_t mode);
  int32_t blendStateId() const { return blendStateId_; }

  // Draw primitives (each returns at once while the scissor is empty).
  bool drawUnitQuad();
  bool drawRect(float x0, float y0, float x1, float y1);
  bool drawRectOutline(bool hairline, float x0, float y0, float x1, float y1);
  bool drawLine(const FloatPoint& from, const FloatPoint& to, bool hairline);
  bool drawIndexedTriangles(const float* positions, const float* normals, const uint16_t* indices, int32_t count);
  bool drawIndexedLines(const float* positions, const uint16_t* indices, int32_t count);
  bool drawTexturedTriangles(const float* positions, const float* texCoords, const uint8_t* colors,
                             const uint16_t* indices, int32_t count);
  bool drawUvtTriangles(const float* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                        int32_t culling);
  bool drawTriangles4(const float* vertices, int32_t vertexCount);
  bool drawBufferMesh(GLBufferObject* positions, GLBufferObject* normals, GLBufferObject* bytes,
                      GLBufferObject* indices);
  bool skipDraw() const { return skipDraw_; }

  // Batching. Solid fills drawn one after another with the same blend state
  // into the same target, clip and mask go out as one draw call: their
  // triangles are taken to the target's sub-pixels here and coloured per
  // vertex. Whatever else changes GL state or draws first draws the batch.
  /// Whether a solid fill drawn now may join the batch.
  bool canBatchFill() const { return batchingEnabled_ && !drawingMask_ && maskMode_ == 0 && !depthLayerActive_; }
  /// Adds a solid fill's triangles (`positions` in the space `state`'s
  /// matrix maps to the target) to the batch; false when the fill cannot
  /// join (the caller draws it itself) or shows nothing.
  bool batchSolidFill(const TransformState* state, const SolidPaint& paint, const float* positions,
                      const uint16_t* indices, int32_t count);
  /// Adds a framed rectangle to the batch as one quad: `fill` inside `inner`, the opaque `frame` colour
  /// between `inner` and `outer` (both in the space `state`'s matrix maps to the target), the pixels of a
  /// fill of `outer` with a frame of four rectangles over it; false when it cannot join (the frame would
  /// not be opaque) or the fill's colour lies under it since the clear: the caller draws the rectangles
  /// (the fill among them then left out).
  /// Boxes are x0, y0, x1, y1.
  bool batchFramedFill(const TransformState* state, uint32_t fill, uint32_t frame, const float outer[4],
                       const float inner[4]);
  /// Draws the batch gathered so far, then the deferred drawing (nothing
  /// when both are empty).
  void flushBatch();
  /// Queues `draw` to draw with the next flush, after the fills gathered
  /// so far; another deferred drawing draws first. `draw` outlives the frame.
  void deferDraw(DeferredDraw* draw) {
    if (deferred_ && deferred_ != draw) flushBatch();
    deferred_ = draw;
  }
  /// Off: every fill is a draw call of its own (tests compare the two).
  void setBatching(bool on) {
    flushBatch();
    batchingEnabled_ = on;
  }
  bool batching() const { return batchingEnabled_; }
  /// Off: bitmaps are drawn whole, transparent texels too, and no clear is
  /// left out under an opaque draw (tests compare the two).
  void setPixelSaving(bool on) { pixelSaving_ = on; }
  bool pixelSaving() const { return pixelSaving_; }

  // Stencil masks, deferred clears, depth layers.
  void clear(const SRECT* rect, uint32_t argb);
  /// Called when the next draw paints every pixel of `rect` (target pixels)
  /// opaque whatever lies beneath (set up, nothing queued before it): a
  /// colour clear pending within `rect` and the current clip is then
  /// needless, and is dropped. True when it was.
  bool dropCoveredClear(const SRECT& rect);
  void requestDepthClear(uint32_t value);
  void requestStencilClear(uint32_t value);
  void flushClears();
  void beginMask(const SRECT& rect);
  void endMaskDefinition();
  void pushRectMask(const SRECT& rect, const FixedMatrix* matrix);
  void popMask();
  void beginMaskMode1(uint8_t value);
  void setMaskMode2();
  void setMaskMode3();
  void endMaskMode();
  void beginDepthLayer();
  void endDepthLayer();
  void updateGlState();
  bool isDrawingMask() const { return drawingMask_; }
  int32_t maskDepth() const { return maskDepth_; }
  int32_t maskMode() const { return maskMode_; }
  uint8_t maskValue() const { return maskValue_; }
  bool depthLayerActive() const { return depthLayerActive_; }
  uint32_t maskBitsInUse() const { return maskBitsInUse_; }
  /// The stencil bit of mask level `level` (1 to 7; 0 for others).
  static uint32_t levelBitOf(int32_t level) { return level >= 1 && level <= 7 ? 1u << (7 - level) : 0u; }

  // Uniforms.
  void setViewUniforms(GlProgramObject& program, bool quad);
  void setModelUniforms(GlProgramObject& program, const FixedMatrix* matrix);
  void setColorTransformUniforms(const ColorTransformRecord& ct);
  void setNineSliceUniforms(const NineSliceRecord& nineSlice, const FixedMatrix* mapping);
  void setStrokeUniforms(const FixedMatrix& matrix, const StrokeStyle& style, int32_t strokeKind);
  bool setGradientUniforms(const GradientPaint& paint, const FixedMatrix& model, bool worldSpace,
                           const ColorTransformRecord* ct);
  bool setBitmapUniforms(BitmapPaint& paint, TextureSource* texture, const FixedMatrix& model, bool worldSpace,
                         const ColorTransformRecord* ct);
  static void solidColourValues(uint32_t argb, float out[4]);

  // Resources.
  void registerResource(GpuResource* r);
  void unregisterResource(GpuResource* r);
  bool isRegistered(GpuResource* r) const;
  GLBufferObject* createBufferObject() { return bufferNames_.createBufferObject(); }
  void destroyBufferObject(GLBufferObject* b) { bufferNames_.destroyBufferObject(b); }
  GlBufferNames& bufferNames() { return bufferNames_; }
  void releaseGpuResources();
  void clampToMaxTextureSize(int32_t& width, int32_t& height) const;
  int32_t maxTextureSize() const { return maxTextureSize_; }
  /// Entry 16 (all zero) answers for indices outside the table.
  const RendererTextureFormat& textureFormat(int32_t index) const {
    return formats_[index >= 0 && index < 16 ? index : 16];
  }
  bool formatNeedsSwizzle(int32_t index) const { return textureFormat(index).needsSwizzle != 0; }
  uint32_t gpuVendorClass() const { return caps_.vendorClass; }
  GlDisplayContext* displayContext() const { return context_; }

  /// The texture a bitmap paint samples (null: not drawable yet): the
  /// paint's own, else the bitmap texture cache's copy of its pixel store.
  virtual TextureSource* textureForBitmap(const BitmapPaint& paint);
  /// The textures of the bitmaps drawn (made on first request; emptied when
  /// GL resources go).
  BitmapTextureCache& bitmapTextures();
  /// The video textures of the pictures the display list draws (made on
  /// first request; emptied when GL resources go).
  GlVideoNodeTextures& videoNodeTextures();
  /// The glyph atlas text is drawn from (made on first request; its pages
  /// go when GL resources go).
  GlyphAtlasCache& glyphAtlas();
  /// The textures device-font text runs are drawn from (made on first
  /// request; its entries go when GL resources go).
  DeviceTextCache& deviceTextCache();
  /// The ramp texture of a gradient under a colour transform, from the
  /// renderer's ramp cache (made on first request, reused after).
  virtual TextureSource* rampTextureFor(const GradientPaint& paint, const ColorTransformRecord& ct);
  GradientRampCache& ramps();
  /// The one builder shapes, glyphs and drawings are tessellated through,
  /// and the recorder morph shapes are recorded with (it replays into the
  /// builder). Made on first request; live as long as the renderer.
  ShapeBuilder& shapeBuilder();
  MorphShapeRecorder& pathSink();
  /// The render lists of the shapes drawn, within their byte budget (made
  /// on first request; emptied, their owners told, when GL resources go).
  MeshCache& meshCache();

  // GPU filters (render/gl/filters/).
  /// Draws `srcRect` of `source` through the list's filters into the
  /// current target, the input placed at `dstRect` (device pixels); the
  /// last pass takes `drawState`'s colour transform and blend mode. False
  /// when the first record has no GPU filter or there is no source; true
  /// without drawing for an empty rectangle.
  bool applyFilters(TextureSource* source, const SRECT& srcRect, const SRECT& dstRect,
                    const filters::FilterList& list, const TransformState* drawState, float scaleX, float scaleY);
  /// By the record's kind; null for the shader filter and unknown kinds.
  std::unique_ptr<filters::GpuFilterObject> createGpuFilter(filters::FilterRecord& record) override;
  filters::GpuFilterClients& gpuFilterClients() override { return filterClients_; }
  /// The filters' intermediate targets (0 keeps a copy, 1 and 2 ping-pong).
  GpuLayer* scratchLayer(int i);

  RendererCapabilities& capabilities() { return caps_; }
  RendererStats& stats() { return stats_; }

 protected:
  struct AttributeShadow {
    const void* pointer = nullptr;
    int32_t components = 0;
    int32_t stride = 0;
    uint32_t type = 0;
    uint8_t normalized = 0;
    uint8_t enabled = 0;
  };
  void setAttribute(int location, const void* pointer, int32_t components, uint32_t type, bool normalized,
                    int32_t stride);
  void disableAttribute(int location);
  void forgetAttributes();
  void issueDraw(uint32_t mode, int32_t count, const uint16_t* indices);

  bool openRenderTarget(RenderTargetState* target, const SRECT* rects, int32_t count, bool keepDepthStencil,
                        uint32_t clearColor, bool clearFlag);
  bool pushTarget(RenderTargetState* t);
  RenderTargetState* popTarget();
  /// Carries a popped layer's pixels into its texture, the target below bound again.
  void finishPopped(RenderTargetState& popped);
  SRECT toTarget(const SRECT& r) const;
  void applyScissor(const SRECT* r);
  GpuLayer* takeLayer(int32_t width, int32_t height, bool plain);
  void clearWithBits(uint32_t bits);
  /// Runs the frame's opening clear when one is held for the current target.
  void runOpeningClear();
  /// Asks for the current target's depth and stencil clears (unless kept):
  /// they run once a depth layer or a mask enables them.
  void requestDepthStencilClears(bool keepDepthStencil);
  void maskLevelSetup();

  GlDisplayContext* context_;
  RendererCapabilities caps_;
  RendererStats stats_;
  std::vector<RenderTargetState*> targets_;
  std::vector<std::unique_ptr<GpuLayer>> layerPool_, plainLayerPool_;
  std::vector<std::unique_ptr<GpuLayer>> layersInUse_;
  std::vector<std::unique_ptr<GpuLayer>> surfacesOut_;  ///< Popped surface layers not yet released.
  struct KeptSurface {
    const void* key = nullptr;
    std::unique_ptr<GpuLayer> layer;
    uint64_t generation = 0;
    uint64_t lastUse = 0;
  };
  std::vector<KeptSurface> keptSurfaces_;  ///< Few: one a node in 3D drawn flat on the GPU.
  uint64_t keptFrame_ = 0;
  uint64_t keptBudget_ = kKeptSurfaceBudget;
  int32_t rectCount_ = 0;
  SRECT rects_[kMaxRects]{};
  /// The opening clear of a frame on a target the platform clears directly,
  /// held until the frame's first draw (or its end): a draw that covers it
  /// opaquely takes its colour part away (dropCoveredClear).
  struct OpeningClear {
    RenderTargetState* target = nullptr;  ///< Null: none held.
    bool colour = false;
    uint32_t color = 0;
    SRECT rect{};  ///< The frame's area on the target.
  };
  OpeningClear openingClear_;
  bool frameOpen_ = false, flipY_ = false, tearingDown_ = false, skipDraw_ = false, blendEnabled_ = false;
  bool depthLayerActive_ = false, drawingMask_ = false, clearByMask_ = false, clearByMaskPending_ = false;
  int32_t maskMode_ = 0;
  uint8_t maskValue_ = 0;
  int32_t maskDepth_ = 0;
  uint32_t currentMaskBit_ = 0, maskBitsInUse_ = 0;
  uint32_t stencilBits_ = 8, stencilAllBits_ = 255;
  int32_t blendStateId_ = -1;
  int32_t blendMode_ = 1;
  int32_t renderScale_ = 0;
  int32_t qualityLevel_ = 0;
  int32_t scaleLevel_ = 0;
  GlProgramObject* currentProgram_ = nullptr;
  ProgramCacheTable<std::unique_ptr<GlProgramObject>> programs_{16};
  int32_t maxTextureSize_ = 0;
  AttributeShadow attributes_[kAttributes];
  std::vector<GpuResource*> resources_;
  GlBufferNames bufferNames_;
  std::unique_ptr<SolidPaint> clearPaint_;
  std::unique_ptr<GradientRampCache> ramps_;  ///< Owned; emptied before the registry goes.
  std::unique_ptr<ShapeBuilder> shapeBuilder_;      ///< Owned.
  std::unique_ptr<MorphShapeRecorder> pathSink_;    ///< Owned; replays into shapeBuilder_.
  std::unique_ptr<MeshCache> meshes_;               ///< Owned; emptied before the buffer names go.
  std::unique_ptr<BitmapTextureCache> bitmapTextures_;  ///< Owned; emptied with the GL resources.
  std::unique_ptr<GlVideoNodeTextures> videoNodeTextures_;  ///< Owned; emptied with the GL resources.
  std::unique_ptr<GlyphAtlasCache> glyphAtlas_;  ///< Owned; a registered resource, released with the others.
  std::unique_ptr<DeviceTextCache> deviceText_;  ///< Owned; a registered resource, released with the others.
  RendererTextureFormat formats_[17];
  bool usageLocked_ = false;
  std::unique_ptr<GpuLayer> scratch_[3];  ///< Made on first use; plain, colour only.
  std::unique_ptr<GpuLayer> backdrop_;    ///< The target's copy blends read; made on first use.
  uint32_t quadOptions_ = 0;              ///< Key options the next textured quad adds.
  // The batch: positions in target sub-pixels, straight 0xAARRGGBB words
  // per vertex, 16-bit indices; all drawn with `batchMode_`.
  std::vector<float> batchPositions_;
  std::vector<uint32_t> batchColours_;
  // With a framed fill in the batch: per vertex its frame's colour and where it lies across the inner box
  // (-1 to 1 inside, in x and y; two values interpolate for less than four distances would).
  std::vector<uint32_t> batchFrameColours_;
  std::vector<float> batchEdges_;
  void keepFramesAlong();  ///< Gives the batch's vertices without a frame their frame words.
  enum class Gathered { kRefused, kHidden, kAdded, kOnClear };
  /// batchSolidFill's work; kOnClear: the fill's colour lies under it since the clear (a plain fill is then
  /// left out, a `framed` one not taken).
  Gathered gatherFill(const TransformState* state, const SolidPaint& paint, const float* positions,
                      const uint16_t* indices, int32_t count, bool framed);
  std::vector<uint16_t> batchIndices_;
  int32_t batchMode_ = -1;
  bool batchingEnabled_ = true;
  bool pixelSaving_ = true;
  bool flushingBatch_ = false;
  DeferredDraw* deferred_ = nullptr;  ///< Not owned; drawn by the next flush.
  bool drawingBatch_ = false;         ///< The batch's own draw call is going out.
  // What the frame's target holds where nothing has been drawn since its opening clear: the clear's colour.
  // Known while only batched fills have drawn there (their boxes kept by rows of the target); any other draw,
  // clear or target forgets it.
  struct ClearedArea {
    RenderTargetState* target = nullptr;  ///< Null: nothing known.
    uint32_t colour = 0;                  ///< Opaque 0xAARRGGBB.
    float top = 0, rowHeight = 1;         ///< The rows, in the batch's units.
    std::vector<std::vector<std::array<float, 4>>> rows;  ///< Boxes drawn, x0, y0, x1, y1.
    std::array<float, 4> last{};                          ///< The box kept last.
  };
  ClearedArea cleared_;
  /// Knows `colour` over the current target (the frame's opening clear); nothing when it is not opaque.
  void openClearedArea(uint32_t colour);
  void forgetClearedArea() { cleared_.target = nullptr; }
  /// Whether the box (the batch's units) holds `colour` since the clear: nothing drawn there nor queued.
  bool onClearedArea(const float box[4], uint32_t colour) const;
  void markDrawn(const float box[4]);
  filters::GpuFilterClients filterClients_;  ///< Records holding our GPU filters.

 private:
  bool setupVertexColourKind(uint32_t kind, const TransformState* state, TextureSource* alphaTexture);
  friend class GpuFilter;  // draws its passes with the renderer's state and programs
};

}  // namespace qz::gl
