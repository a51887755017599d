/*
 * Manages what a GL frame draws into: a stack of render targets with their clips and deferred
 * clears, and the off-screen layers that are lent out, composited and reused. A frame starts in
 * beginRender or beginRenderRects, which share openRenderTarget, and ends in endRender; layers
 * pushed in between must be popped in reverse order. Drawing is batched, so methods that change
 * the target or clip flush the batch first. Layers move as unique_ptrs between the pools, the
 * in-use stack, the surfaces handed out and the kept surfaces, so each has one owner at a time.
 * Other caches are made on first use, and releaseGpuResources empties them all.
 */
#include "render/gl/GlRenderer.h"

#include <algorithm>
#include <cmath>

#include "render/gl/BitmapTextureCache.h"
#include "render/gl/DeviceTextCache.h"
#include "render/gl/GlPlatform.h"
#include "render/gl/GlyphAtlas.h"
#include "render/gl/GradientRampTexture.h"
#include "render/gl/MeshCache.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"
#include "render/gl/video/GlVideoNodeTextures.h"

namespace qz::gl {

// Copies what the renderer needs out of the platform's probe. With no platform the defaults stand,
// and a render size or vendor class of 0 also leaves its default in place.
RendererCapabilities RendererCapabilities::of(const GLPlatform* p) {
  RendererCapabilities c;
  if (!p) return c;
  c.framebufferFetch = p->shaderFramebufferFetch_ != 0;
  c.framebufferFetchExt = p->shaderFramebufferFetch_ == kExt;
  c.repeatAnySize = p->majorVersion_ >= 3;
  c.coverageClear = p->coverageOnScreen_;
  c.stencilClipping = p->stencilClipping_;
  c.eagerStencilClear = p->eagerStencilClear_;
  c.resetStateBeforeDraw = p->resetStateBeforeDraw_;
  c.directClears = p->directBackBufferClear_;
  c.preferSixteenBit = p->preferSixteenBitColor_;
  c.bgraTextures = p->bgra_ != 0;
  c.maxAntialiasLevel = p->maxAntialiasLevel_;
  c.standardDerivatives = GLPlatform::hasExtension(p->extensions_.c_str(), "GL_OES_standard_derivatives");
  if (p->maxRenderSize_ > 0) c.maxRenderSize = p->maxRenderSize_;
  if (p->vendorClass_) c.vendorClass = p->vendorClass_;
  return c;
}

ProgramCacheKey GlProgramKey::cacheKey() const {
  ProgramCacheKey k;
  k.k0 = kind;
  k.k1 = options;
  k.k2 = uint32_t(reinterpret_cast<uintptr_t>(owner));
  k.hasExtra = !extra.empty();
  k.extra = extra;
  return k;
}

// Texture interfaces.

bool GlTextureRef::bind(GlDisplayListRenderer&, int32_t unit, int32_t, int32_t filterMode) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, name_);
  // Mode 2 filters linearly and every other value picks nearest. The filter belongs to the texture
  // object, so it is set at each bind rather than inherited from the last user.
  GLint f = filterMode == 2 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  return true;
}

void GlTextureRef::unbind(GlDisplayListRenderer&, int32_t unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool RenderTargetState::prepare(GlDisplayListRenderer&, bool, int32_t) {
  depthTesting = false;
  clips.clear();
  clipKinds.clear();
  // SRECT fields run xmin, xmax, ymin, ymax, so this covers the full width and height.
  bounds = SRECT{0, width(), 0, height()};
  return true;
}

bool RenderTargetState::bind(GlDisplayListRenderer& renderer) {
  GlDisplayContext* c = renderer.displayContext();
  // The top entry alone is enough for the scissor, because pushClip stores each clip already
  // intersected with the one below it.
  if (clips.empty()) {
    c->setScissor(nullptr);
  } else {
    SRECT r = clips.back();
    if (renderer.flipY() && !isEmptyRect(r)) {
      int32_t h = height();
      // Flipping swaps the two edges: at a height of 100, rows 10 to 30 become 70 to 90.
      r = SRECT{r.xmin, r.xmax, h - r.ymax, h - r.ymin};
    }
    GlRect g{r.xmin, r.xmax, r.ymin, r.ymax};
    c->setScissor(&g);
  }
  renderer.updateGlState();
  return true;
}

bool GpuLayer::bind(GlDisplayListRenderer& renderer) {
  if (!target_.bind(nullptr, false)) return false;
  GlDisplayContext* c = renderer.displayContext();
  // The target bound its framebuffer itself: the context's cache follows.
  c->forgetFramebuffer(c->boundFramebuffer());
  c->bindFramebuffer(target_.framebuffer());
  // A super-sampled target's scissors scale with it.
  c->setViewport(GlRect{0, target_.renderWidth(), 0, target_.renderHeight()}, target_.scale());
  return RenderTargetState::bind(renderer);
}

// Reports the size of the last texture the target holds, which can differ from its logical width;
// a target without textures yet answers with the logical width.
int32_t GpuLayer::allocWidth() const {
  int32_t n = target_.textureCount();
  return n > 0 ? target_.textureWidth(n - 1) : target_.width();
}

int32_t GpuLayer::allocHeight() const {
  int32_t n = target_.textureCount();
  return n > 0 ? target_.textureHeight(n - 1) : target_.height();
}

// Resolves only the innermost clip when there is one, else the whole layer. It runs after
// popTarget, which leaves the layer's clip stack in place for this.
bool GpuLayer::finish() {
  if (clips.empty() || isEmptyRect(clips.back())) return target_.resolve(nullptr);
  const SRECT& c = clips.back();
  GlRect r{c.xmin, c.xmax, c.ymin, c.ymax};
  return target_.resolve(&r);
}

bool GpuLayer::bind(GlDisplayListRenderer&, int32_t unit, int32_t, int32_t filterMode) {
  return target_.bindResultTexture(unit, filterMode == 2 ? 2 : 1);
}

void GpuLayer::unbind(GlDisplayListRenderer&, int32_t unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The renderer.

GlDisplayListRenderer::GlDisplayListRenderer(GlDisplayContext* context)
    : context_(context), caps_(RendererCapabilities::of(context ? context->platformGl() : nullptr)) {
  clearPaint_ = std::make_unique<SolidPaint>();
  forgetAttributes();
}

GlDisplayListRenderer::~GlDisplayListRenderer() {
  // The cached ramps unregister themselves and delete their textures while
  // the context is still ours.
  if (ramps_) ramps_->clear();
  // Set before the release, because from here on unregisterResource blanks an entry instead of
  // erasing it from the list being walked.
  tearingDown_ = true;
  releaseGpuResources();
}

bool GlDisplayListRenderer::initialize() {
  // Entries 0-3 (palette and byte layouts) alias 11; 16 ends the table.
  const RendererTextureFormat table[17] = {
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 1, 1},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 2, 1},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 4, 1},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 8, 1},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4, 16, 0},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 5, 16, 0},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 6, 16, 0},
      {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, 16, 0},
      {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, 16, 0},
      {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 9, 24, 0},
      {GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, 10, 32, 1},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 32, 1},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 12, 32, 1},
      {GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, 13, 32, 0},
      {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 14, 8, 0},
      {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 15, 32, 0},
      {0, 0, 0, 0, 0, 0},
  };
  std::copy(std::begin(table), std::end(table), formats_);
  // These entries then share the 4444 layout of entry 4 in place of 32-bit storage.
  if (caps_.preferSixteenBit)
    for (int i : {0, 1, 2, 3, 11, 12}) formats_[i].alias = 4;
  // Only byte formats that are RGBA on both sides switch to BGRA and drop the swizzle. Entry 10
  // pairs RGB with RGBA, so it keeps its swizzle.
  if (caps_.bgraTextures)
    for (RendererTextureFormat& f : formats_)
      if (f.type == GL_UNSIGNED_BYTE && f.needsSwizzle && f.internalFormat == GL_RGBA && f.format == GL_RGBA) {
        f.internalFormat = f.format = GL_BGRA_EXT;
        f.needsSwizzle = 0;
      }
  // An aliased entry takes the swizzle flag of the entry it stands for, so this must follow both
  // adjustments above. One pass is enough, as each alias points at an entry that aliases itself.
  // Entry 3 takes it from 11, or from 4 when sixteen-bit colour is preferred.
  for (int i = 0; i < 16; ++i)
    if (formats_[i].alias != i) formats_[i].needsSwizzle = formats_[formats_[i].alias].needsSwizzle;
  maxTextureSize_ = caps_.maxRenderSize;
  return true;
}

void GlDisplayListRenderer::prepareFrame() {
  // Inside an open frame the context is current already, so it is made current only between
  // frames.
  if (!frameOpen_ && context_) context_->makeCurrent();
}

void GlDisplayListRenderer::setRenderScale(int32_t s) {
  if (context_) context_->setAntialiasLevel(s, false);
  renderScale_ = s;
  // A scale of 1 or less gives level 0, 2 gives 1 and anything above gives 2, then capped at the
  // platform's highest level; a negative cap counts as 0.
  qualityLevel_ = s <= 1 ? 0 : s == 2 ? 1 : 2;
  qualityLevel_ = std::min(qualityLevel_, std::max(0, caps_.maxAntialiasLevel));
  // Counts halvings: scales 2 and 3 give 1, 4 gives 2, 8 gives 3 and 16 gives 4. Scales up to 1
  // stay at 0.
  scaleLevel_ = 0;
  if (s > 1) {
    uint32_t v = uint32_t(s);
    scaleLevel_ = 1;
    while (v > 3) {
      v /= 2;
      ++scaleLevel_;
    }
  }
}

// Opens the target for a single rectangle without clearing its colour; endRender must follow if
// this returns true.
bool GlDisplayListRenderer::beginRender(RenderTargetState* target, const SRECT& rect, bool keepDepthStencil) {
  return openRenderTarget(target, &rect, 1, keepDepthStencil, 0, false);
}

bool GlDisplayListRenderer::beginRenderRects(RenderTargetState* target, const SRECT* rects, int32_t count,
                                             uint32_t clearColor) {
  // A stage frame: what changed in its bitmaps goes up before anything is drawn.
  prepareFrame();
  if (bitmapTextures_ && !frameOpen_) bitmapTextures_->uploadChanged();
  return openRenderTarget(target, rects, count, false, clearColor, true);
}

SRECT GlDisplayListRenderer::toTarget(const SRECT& r) const {
  // Device pixels of the target already; the render scale is in the caller's rectangles.
  return r;
}

// On false the target is off the stack and the display surface is given back, so the caller must
// not call endRender. On true, the usage taken here is held until endRender.
bool GlDisplayListRenderer::openRenderTarget(RenderTargetState* target, const SRECT* rects, int32_t count,
                                             bool keepDepthStencil, uint32_t clearColor, bool clearFlag) {
  // 1. Current context; no multi-rectangle clear pending yet.
  prepareFrame();
  clearByMaskPending_ = false;
  openingClear_ = OpeningClear{};
  forgetClearedArea();
  // 2. The non-empty rectangles and their union.
  SRECT kept[kMaxRects];
  int32_t n = 0;
  SRECT all = emptyRect();
  // Empty and inverted rectangles are dropped, and at most kMaxRects are kept; the union covers
  // just the kept ones.
  for (int32_t i = 0; i < count && n < kMaxRects; ++i) {
    if (isEmptyRect(rects[i]) || rects[i].xmin >= rects[i].xmax || rects[i].ymin >= rects[i].ymax) continue;
    kept[n++] = rects[i];
    // The first rectangle is copied instead of merged, since the empty marker must not take part
    // in the min and max.
    if (isEmptyRect(all)) {
      all = rects[i];
    } else {
      all.xmin = std::min(all.xmin, rects[i].xmin), all.xmax = std::max(all.xmax, rects[i].xmax);
      all.ymin = std::min(all.ymin, rects[i].ymin), all.ymax = std::max(all.ymax, rects[i].ymax);
    }
  }
  if (n == 0 || !target || !context_) return false;
  // 3. The display surface is ours until endRender.
  context_->takeUsage(this, 1);
  // Only for the outermost target: with others already on the stack, the cached state is left as
  // it is.
  if (caps_.resetStateBeforeDraw && targets_.empty()) context_->markStateDirty();
  // 4. Prepare and push.
  if (!target->prepare(*this, keepDepthStencil, 0) || !pushTarget(target)) {
    context_->takeUsage(nullptr, 0);
    return false;
  }
  usageLocked_ = true;
  // 5. The frame's rectangles; colour clears allowed.
  rectCount_ = n;
  for (int32_t i = 0; i < n; ++i) rects_[i] = toTarget(kept[i]);
  // Has to come after pushTarget, which resets clearsEnabled to 0.
  target->clearsEnabled |= RenderTargetState::kClearColour;
  // 6. A scaled target whose platform clears directly: one glClear of the
  //    colour, scissored to the union when the frame covers only part of it
  //    (the rest keeps the last frame).
  if (clearFlag && target->isScaled() && caps_.directClears) {
    if (const SRECT u = toTarget(all); !(u == target->bounds)) pushClip(u, true);
    // Depth and stencil as below: cleared once a depth layer or a mask
    // needs them (most frames need neither). The colour clear is held until
    // the first draw, which may cover it.
    requestDepthStencilClears(keepDepthStencil);
    // Records the clip as it stands after the pushClip above, so the held clear stays within the
    // frame's union. pushTarget runs it before another target is bound.
    openingClear_ = OpeningClear{target, true, clearColor, target->currentClip()};
    openClearedArea(clearColor);
    frameOpen_ = true;
    return true;
  }
  // 7. Scissor to the union unless it is the whole target.
  SRECT u = toTarget(all);
  if (!(u == target->bounds)) pushClip(u, true);
  // 8. Depth and stencil start clean.
  requestDepthStencilClears(keepDepthStencil);
  // 9. The clear itself: one rectangle through the deferred clear, two or
  //    three filled through a stencil mask that endRender pops.
  if (clearFlag) {
    // With one rectangle the clip already equals it, so the clear needs no rectangle of its own.
    if (n == 1) {
      clear(nullptr, clearColor);
      openClearedArea(clearColor);
    } else {
      // Set before the mask begins, so that endRender pops the mask on the failure path below as
      // well.
      clearByMaskPending_ = true;
      TransformState ts;
      TransformState::setIdentity(ts, MatrixMode::Float);
      FixedMatrix::setScaleFloat(ts.matrix, float(std::max(1, renderScale_)), float(std::max(1, renderScale_)));
      clearByMask_ = true;
      clearPaint_->setColor(clearColor);
      clearPaint_->translucent = 0;
      beginMask(u);
      if (!setupPaint(&ts, nullptr, 0, nullptr, nullptr, 0, nullptr)) {
        // The mask definition is closed first; endRender then pops the mask and the target and
        // gives back the usage, leaving nothing for the caller to undo.
        endMaskDefinition();
        endRender();
        return false;
      }
      // The state's scale takes target pixels to world units.
      for (int32_t i = 0; i < n; ++i)
        drawRect(float(rects_[i].xmin), float(rects_[i].ymin), float(rects_[i].xmax), float(rects_[i].ymax));
      endMaskDefinition();
    }
  }
  frameOpen_ = true;
  return true;
}

// keepDepthStencil holds back the ordinary depth and stencil requests, but not the eager stencil
// clear, which is asked for either way.
void GlDisplayListRenderer::requestDepthStencilClears(bool keepDepthStencil) {
  // Some platforms clear the whole stencil at once.
  if (caps_.eagerStencilClear) {
    if (RenderTargetState* t = currentTarget()) t->clearsEnabled |= RenderTargetState::kClearStencil;
    requestStencilClear(0xFFFFFFFFu);
  }
  if (!keepDepthStencil) {
    requestDepthClear(0);
    if (caps_.hasStencil) requestStencilClear(255);
  }
}

// The order matters: batched geometry must land in this target and under its mask, the mask must
// go while the target is still on the stack, and finish() resolves what has been drawn. Only then
// is the display surface given up.
void GlDisplayListRenderer::endRender() {
  flushBatch();
  if (clearByMaskPending_) {
    popMask();
    clearByMaskPending_ = false;
  }
  if (RenderTargetState* t = popTarget()) t->finish();
  if (usageLocked_) context_->takeUsage(nullptr, 0);
  usageLocked_ = false;
  frameOpen_ = false;
}

// Makes `t` the current target. The batch and the held opening clear belong to the target below,
// so both are dealt with before the logical size and binding change.
bool GlDisplayListRenderer::pushTarget(RenderTargetState* t) {
  flushBatch();
  forgetClearedArea();
  // The target below gets its opening clear before another is bound.
  runOpeningClear();
  // All three clears start as pending, but none is requested or enabled. Callers add those bits
  // after the push, because any set earlier are wiped here.
  t->pendingClears = RenderTargetState::kClearColour | RenderTargetState::kClearDepth | RenderTargetState::kClearStencil;
  t->clearsEnabled = t->clearsRequested = 0;
  t->maskLevel = 0;
  t->levelBit = 0;
  t->maskWriteBits = t->maskTestBits = t->modeWriteBits = t->modeTestBits = 0;
  t->depthValue = 0.999f;
  context_->setLogicalSize(t->width(), t->height(), t->isScaled());
  targets_.push_back(t);
  // The target is already on the stack here, so code that bind() reaches through the renderer sees
  // it as current. On failure it comes off again and the logical size of the target below is
  // restored.
  if (!t->bind(*this)) {
    targets_.pop_back();
    if (!targets_.empty()) {
      RenderTargetState* back = targets_.back();
      context_->setLogicalSize(back->width(), back->height(), back->isScaled());
    }
    return false;
  }
  resetGlState();
  updateGlState();
  return true;
}

// Returns the popped target without finishing it; callers call finish() themselves. Null means the
// stack was empty.
RenderTargetState* GlDisplayListRenderer::popTarget() {
  flushBatch();
  forgetClearedArea();
  if (targets_.empty()) return nullptr;
  // Clears still owed are flushed while the target is bound. popLayer drops the colour bit
  // beforehand when it knows the layer will not be shown.
  flushClears();
  if (openingClear_.target == targets_.back()) openingClear_ = OpeningClear{};
  RenderTargetState* t = targets_.back();
  targets_.pop_back();
  if (!targets_.empty()) {
    RenderTargetState* back = targets_.back();
    // The logical size is restored before bind(), which sets a scissor in terms of this target.
    context_->setLogicalSize(back->width(), back->height(), back->isScaled());
    back->bind(*this);
  }
  return t;
}

// Puts GL and the renderer's record of it into the same known state: blending off, with the
// factors for source-over on premultiplied colour, and no buffers or program remembered. Resetting
// only one side would make later state changes be skipped wrongly.
void GlDisplayListRenderer::resetGlState() {
  forgetAttributes();
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
  blendEnabled_ = false;
  blendStateId_ = -1;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  currentProgram_ = nullptr;
}

void GlDisplayListRenderer::applyScissor(const SRECT* r) {
  if (!r) {
    context_->setScissor(nullptr);
    return;
  }
  SRECT s = *r;
  RenderTargetState* t = currentTarget();
  if (flipY_ && t && !isEmptyRect(s)) s = SRECT{s.xmin, s.xmax, t->height() - s.ymax, t->height() - s.ymin};
  GlRect g{s.xmin, s.xmax, s.ymin, s.ymax};
  context_->setScissor(&g);
}

// Narrows drawing to `rect`, through a stencil mask where the platform clips that way, else
// through the scissor. clipKinds remembers which (1 or 0) so that popClip undoes the right one.
// The batch goes out first because it was built under the old clip.
void GlDisplayListRenderer::pushClip(const SRECT& rect, bool forceScissor) {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t) return;
  if (caps_.stencilClipping && !forceScissor) {
    t->clipKinds.push_back(1);
    pushRectMask(rect, nullptr);
    return;
  }
  SRECT r = toTarget(rect);
  SRECT top = t->currentClip();
  SRECT out = emptyRect();
  if (!isEmptyRect(r) && !isEmptyRect(top)) {
    // A current clip of 0 to 100 and a new one of 50 to 200 leave 50 to 100. Clips that do not
    // overlap are stored as the empty rectangle, so later pushes stay empty too.
    out = SRECT{std::max(r.xmin, top.xmin), std::min(r.xmax, top.xmax), std::max(r.ymin, top.ymin),
                std::min(r.ymax, top.ymax)};
    if (out.xmin >= out.xmax || out.ymin >= out.ymax) out = emptyRect();
  }
  t->clipKinds.push_back(0);
  t->clips.push_back(out);
  applyScissor(&out);
}

void GlDisplayListRenderer::popClip() {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t || t->clipKinds.empty()) return;
  uint8_t kind = t->clipKinds.back();
  t->clipKinds.pop_back();
  // Deferred clears run before the clip is undone, so that they cover only the area they were
  // requested under.
  flushClears();
  if (kind == 1) {
    popMask();
    return;
  }
  if (!t->clips.empty()) t->clips.pop_back();
  if (t->clips.empty())
    applyScissor(nullptr);
  else
    applyScissor(&t->clips.back());
}

// Lends a layer of w by h, reusing the pooled one whose size is closest. Ownership sits in
// layersInUse_, and the returned pointer stays valid as the unique_ptr moves between lists.
GpuLayer* GlDisplayListRenderer::takeLayer(int32_t w, int32_t h, bool plain) {
  auto& pool = plain ? plainLayerPool_ : layerPool_;
  int32_t best = 0xfffffff;
  size_t found = pool.size();
  for (size_t i = 0; i < pool.size(); ++i) {
    uint32_t lw = uint32_t(pool[i]->width()), lh = uint32_t(pool[i]->height());
    // 32-bit arithmetic: sizes are bounded by the GL's limit.
    int32_t score = int32_t(3u * std::max(uint32_t(w), lw) * std::max(uint32_t(h), lh) - uint32_t(w) * uint32_t(h) -
                            2u * lw * lh);
    if (score < best) best = score, found = i;
  }
  std::unique_ptr<GpuLayer> layer;
  if (found < pool.size()) {
    layer = std::move(pool[found]);
    // The last entry fills the gap, since the pool's order carries no meaning.
    pool[found] = std::move(pool.back());
    pool.pop_back();
  } else {
    layer = std::make_unique<GpuLayer>(context_->platformGl());
  }
  // A pooled layer still has the settings of its last use, so all of them are set again.
  layer->renderTarget().setPlain(plain);
  layer->renderTarget().setAntialiasLevel(qualityLevel_);
  layer->setSize(w, h);
  layersInUse_.push_back(std::move(layer));
  return layersInUse_.back().get();
}

// Starts an off-screen group as large as the current target, so a pixel has the same coordinates
// in both. Only after true may popLayer be called; a layer that could not be bound returns to the
// pool.
bool GlDisplayListRenderer::pushLayer(const SRECT* clipRect) {
  RenderTargetState* outer = currentTarget();
  if (!outer) return false;
  // Read before the push, while the outer target is still the current one.
  SRECT clip = outer->currentClip();
  if (clipRect && !isEmptyRect(clip)) {
    SRECT c = toTarget(*clipRect);
    clip = isEmptyRect(c) ? emptyRect()
                          : SRECT{std::max(clip.xmin, c.xmin), std::min(clip.xmax, c.xmax),
                                  std::max(clip.ymin, c.ymin), std::min(clip.ymax, c.ymax)};
    if (!isEmptyRect(clip) && (clip.xmin >= clip.xmax || clip.ymin >= clip.ymax)) clip = emptyRect();
  }
  GpuLayer* layer = takeLayer(outer->width(), outer->height(), false);
  if (!layer->prepare(*this, false, 0) || !pushTarget(layer)) {
    layerPool_.push_back(std::move(layersInUse_.back()));
    layersInUse_.pop_back();
    return false;
  }
  // The clip is carried over as a scissor even on platforms that clip by stencil, so popLayer can
  // read the composited area from currentClip().
  pushClip(clip, true);
  layer->clearsEnabled |= RenderTargetState::kClearColour;
  clear(nullptr, 0);
  requestDepthClear(0);
  return true;
}

// Ends the group begun by pushLayer and draws it into the target below with the blend mode and
// optional tint. False when the current target is not the innermost layer in use, in which case
// nothing is popped.
bool GlDisplayListRenderer::popLayer(int32_t blendMode, const ColorTransformRecord* tint) {
  // What the batch holds belongs in the layer (and tells it it was drawn into).
  flushBatch();
  if (layersInUse_.empty() || currentTarget() != layersInUse_.back().get()) return false;
  std::unique_ptr<GpuLayer> layer = std::move(layersInUse_.back());
  layersInUse_.pop_back();
  // Nothing drawn: the colour clear is still pending.
  bool untouched = (layer->pendingClears & layer->clearsRequested & RenderTargetState::kClearColour) != 0;
  // Dropping the bit spares popTarget from clearing a layer that nobody will look at.
  if (untouched) layer->pendingClears &= ~RenderTargetState::kClearColour;
  SRECT s = layer->currentClip();
  popTarget();
  finishPopped(*layer);
  bool ok = true;
  // NOTE: layers are drawn in the same orientation as their target, so the
  // source and destination rectangles are the same pixels.
  if (!untouched && !isEmptyRect(s)) {
    TransformState tinted;
    if (tint) {
      TransformState::setIdentity(tinted, MatrixMode::Float);
      tinted.colorTransform = *tint;
    }
    const TransformState* state = tint ? &tinted : nullptr;
    // A blend mode that needs the destination's colour cannot read it without framebuffer fetch,
    // so the layer is combined with a copy of the backdrop. If that does not succeed, the plain
    // textured draw below takes over.
    const bool copied = !fetchBlending() && blendReadsDestination(blendMode) &&
                        drawLayerOverBackdrop(layer.get(), s, state, blendMode);
    if (!copied) {
      ok = drawTexturedRect(layer.get(), s, s, state, blendMode);
      if (ok) ok = drawUnitQuad();
    }
  }
  // Returned only after the draw that samples it, so it cannot be lent out again in the meantime.
  layerPool_.push_back(std::move(layer));
  return ok;
}

void GlDisplayListRenderer::finishPopped(RenderTargetState& popped) {
  popped.finish();
  // A multisampled layer resolves through framebuffers of its own: the
  // target below is bound again for what is drawn next.
  if (RenderTargetState* back = currentTarget()) {
    context_->markStateDirty();
    back->bind(*this);
  }
}

// Starts a layer with a size of its own, cleared to `clearColor` and not tied to the outer clip.
// Sides above the texture limit are cut, so the layer can be smaller than asked for. Pair it with
// popSurfaceLayer.
bool GlDisplayListRenderer::pushSurfaceLayer(int32_t width, int32_t height, uint32_t clearColor) {
  if (!currentTarget() || width <= 0 || height <= 0) return false;
  clampToMaxTextureSize(width, height);
  GpuLayer* layer = takeLayer(width, height, false);
  if (!layer->prepare(*this, false, 0) || !pushTarget(layer)) {
    layerPool_.push_back(std::move(layersInUse_.back()));
    layersInUse_.pop_back();
    return false;
  }
  layer->clearsEnabled |= RenderTargetState::kClearColour;
  clear(nullptr, clearColor);
  requestDepthClear(0);
  return true;
}

// Unlike popLayer this draws nothing: the finished layer is handed to the caller, who uses it as a
// texture and then passes it to releaseSurfaceLayer or keepSurfaceLayer. Until then surfacesOut_
// owns it.
GpuLayer* GlDisplayListRenderer::popSurfaceLayer() {
  flushBatch();
  if (layersInUse_.empty() || currentTarget() != layersInUse_.back().get()) return nullptr;
  popTarget();
  GpuLayer* layer = layersInUse_.back().get();
  finishPopped(*layer);
  surfacesOut_.push_back(std::move(layersInUse_.back()));
  layersInUse_.pop_back();
  return layer;
}

// Gives a popped surface back to the pool for reuse. A pointer that is not among the surfaces
// handed out is ignored.
void GlDisplayListRenderer::releaseSurfaceLayer(GpuLayer* layer) {
  for (size_t i = surfacesOut_.size(); i-- > 0;) {
    if (surfacesOut_[i].get() != layer) continue;
    layerPool_.push_back(std::move(surfacesOut_[i]));
    surfacesOut_.erase(surfacesOut_.begin() + ptrdiff_t(i));
    return;
  }
}

// Moves a popped surface into the kept list, where later frames find it by key and generation.
// There is one entry per key: a newer surface replaces the old one, whose layer goes to the pool.
void GlDisplayListRenderer::keepSurfaceLayer(const void* key, uint64_t generation, GpuLayer* layer) {
  std::unique_ptr<GpuLayer> taken;
  for (size_t i = surfacesOut_.size(); i-- > 0;) {
    if (surfacesOut_[i].get() != layer) continue;
    taken = std::move(surfacesOut_[i]);
    surfacesOut_.erase(surfacesOut_.begin() + ptrdiff_t(i));
    break;
  }
  if (!taken) return;
  for (KeptSurface& k : keptSurfaces_) {
    if (k.key != key) continue;
    layerPool_.push_back(std::move(k.layer));
    k.layer = std::move(taken);
    k.generation = generation;
    k.lastUse = keptFrame_;
    return;
  }
  keptSurfaces_.push_back(KeptSurface{key, std::move(taken), generation, keptFrame_});
}

GpuLayer* GlDisplayListRenderer::keptSurfaceLayer(const void* key, uint64_t generation) {
  for (KeptSurface& k : keptSurfaces_) {
    if (k.key != key) continue;
    // A stale entry is not marked as used, so unless it is replaced it ages until
    // endFrameKeptSurfaces drops it.
    if (k.generation != generation) return nullptr;
    k.lastUse = keptFrame_;
    return k.layer.get();
  }
  return nullptr;
}

namespace {

uint64_t keptLayerBytes(const GpuLayer& layer) {
  // Four bytes for each allocated pixel, widened to 64 bits before multiplying: 1024 x 512 counts
  // as 2097152 bytes.
  return uint64_t(std::max(layer.allocWidth(), 0)) * uint64_t(std::max(layer.allocHeight(), 0)) * 4;
}

}  // namespace

uint64_t GlDisplayListRenderer::keptSurfaceBytes() const {
  uint64_t total = 0;
  for (const KeptSurface& k : keptSurfaces_) total += keptLayerBytes(*k.layer);
  return total;
}

// Call once per frame. The counter advances first, so a surface used in the frame just ended has
// an age of 1.
void GlDisplayListRenderer::endFrameKeptSurfaces() {
  ++keptFrame_;
  auto bytesOf = [](const KeptSurface& k) { return keptLayerBytes(*k.layer); };
  uint64_t total = keptSurfaceBytes();
  while (!keptSurfaces_.empty()) {
    // The least recently asked for goes first.
    auto oldest = std::min_element(keptSurfaces_.begin(), keptSurfaces_.end(),
                                   [](const KeptSurface& a, const KeptSurface& b) { return a.lastUse < b.lastUse; });
    // The entry tested has the greatest age, so once it is recent enough and the total fits the
    // budget, no other needs to go. Over budget, even a surface used in this frame can be dropped.
    if (keptFrame_ - oldest->lastUse <= kKeptSurfaceIdleFrames && total <= keptBudget_) break;
    total -= bytesOf(*oldest);
    // The layer is pooled, not destroyed, so its storage can serve the next takeLayer.
    layerPool_.push_back(std::move(oldest->layer));
    keptSurfaces_.erase(oldest);
  }
}

bool GlDisplayListRenderer::readLayerPixels(GpuLayer& layer, std::vector<uint32_t>& out) {
  const int32_t w = layer.width(), h = layer.height();
  // A multisampled layer is read where it resolved to.
  if (w <= 0 || h <= 0 || !layer.renderTarget().resultFramebuffer()) return false;
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  GLint before = 0;
  // The binding is asked from GL and put back below, so the context's own record of the bound
  // framebuffer stays true.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
  glBindFramebuffer(GL_FRAMEBUFFER, layer.renderTarget().resultFramebuffer());
  // Rows are w * 4 bytes long, so a pack alignment of 4 adds no padding between them.
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(before));
  out.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    // With flipY_ the rows are read in reverse: at a height of 4, output row 0 comes from row 3.
    // Each pixel is repacked as ARGB, so the bytes 11 22 33 FF (hex) become 0xFF112233.
    const uint8_t* p = &rgba[size_t(flipY_ ? h - 1 - y : y) * size_t(w) * 4];
    uint32_t* row = &out[size_t(y) * size_t(w)];
    for (int32_t x = 0; x < w; ++x, p += 4)
      row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  return glGetError() == GL_NO_ERROR;
}

void GlDisplayListRenderer::fillRect(const SRECT& rect, uint32_t argb) {
  SolidPaint paint;
  paint.setColor(argb);
  paint.translucent = (argb >> 24) != 255;
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  if (!setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr)) return;
  // The rectangle is given before render scaling: at a scale of 4, an edge at 10 is drawn at 40.
  // Scales below 1 count as 1.
  float s = float(std::max(1, renderScale_));
  drawRect(float(rect.xmin) * s, float(rect.ymin) * s, float(rect.xmax) * s, float(rect.ymax) * s);
}

bool GlDisplayListRenderer::drawSurface(TextureSource* texture, const SRECT& srcRect, const SRECT& dstRect,
                                        const TransformState* state) {
  if (!texture) return false;
  return drawTexturedRect(texture, srcRect, dstRect, state, 1);
}

bool GlDisplayListRenderer::drawTextureScaled(TextureSource* texture, const TransformState* state, float scale,
                                              bool flipped) {
  if (!texture) return false;
  BitmapPaint paint;
  uint32_t f = texture->flags(*this);
  float w = float(texture->allocWidth()), h = float(texture->allocHeight());
  float cw = float(texture->contentWidth()), ch = float(texture->contentHeight());
  // Flipping negates y and shifts it by the scaled content height: with a height of 50 and a scale
  // of 2, y = 0 maps to 100 and y = 50 to 0.
  FloatMatrix m{scale, 0, 0, flipped ? -scale : scale, 0, flipped ? ch * scale : 0};
  if (f & TextureSource::kContentSmaller) {
    // Corrects for content that fills only part of its allocation: 100 pixels of content in a
    // 128-pixel texture scale x by 0.78125.
    m.a *= cw / w;
    m.d *= ch / h;
  }
  paint.setMatrix(m);
  paint.repeat = 0;
  paint.smooth = 1;
  paint.translucent = (f & TextureSource::kTransparent) ? 1 : 0;
  paint.texture = texture;
  if (!setupPaint(state, nullptr, 0, &paint, nullptr, 0, nullptr)) return false;
  // skipDraw_ is read after setupPaint; when it is set, there is nothing to draw and the call
  // still counts as a success.
  if (skipDraw_) return true;
  return drawRect(0, 0, cw * scale, ch * scale);
}

// Wraps the bare matrix in a state that is otherwise identity, keeping the matrix's own mode, and
// lets the overload below draw.
bool GlDisplayListRenderer::drawTexturedPolygon(TextureSource* texture, const FixedMatrix& matrix, int32_t pointCount,
                                                const float* points, const float textureMatrix[16]) {
  TransformState ts;
  TransformState::setIdentity(ts, matrix.mode);
  ts.matrix = matrix;
  return drawTexturedPolygon(texture, ts, pointCount, points, textureMatrix);
}

bool GlDisplayListRenderer::drawTexturedPolygon(TextureSource* texture, const TransformState& state,
                                                int32_t pointCount, const float* points,
                                                const float textureMatrix[16], const float* clampBox) {
  // Sixteen x, y pairs are what the 32-float copy below holds. The points are drawn as a fan
  // around the first one, so they should form a convex outline in order.
  if (pointCount < 3 || pointCount > 16 || !texture) return false;
  BitmapPaint paint;
  paint.smooth = 1;
  if (clampBox) {
    paint.clamped = 1;
    std::copy(clampBox, clampBox + 4, paint.clampBox);
  }
  paint.translucent = (texture->flags(*this) & TextureSource::kTransparent) ? 1 : 0;
  paint.setMatrix3D(textureMatrix);
  paint.texture = texture;
  if (!setupPaint(&state, nullptr, 0, &paint, nullptr, 0, nullptr)) return false;
  if (skipDraw_) return true;
  float copy[32];
  std::copy(points, points + 2 * pointCount, copy);
  setAttribute(0, copy, 2, GL_FLOAT, false, 0);
  // This draw bypasses the batch, so the clears owed to the target must be carried out by hand
  // first, and the record of a freshly cleared area stops being true.
  flushClears();
  forgetClearedArea();
  glDrawArrays(GL_TRIANGLE_FAN, 0, pointCount);
  ++stats_.drawCalls;
  return true;
}

// Each side is limited on its own, so the proportions can change: with a limit of 4096, 5000 x
// 1000 becomes 4096 x 1000.
void GlDisplayListRenderer::clampToMaxTextureSize(int32_t& width, int32_t& height) const {
  width = std::min(width, maxTextureSize_);
  height = std::min(height, maxTextureSize_);
}

// A texture set directly on the paint wins over its bitmap; null when the paint has neither.
TextureSource* GlDisplayListRenderer::textureForBitmap(const BitmapPaint& paint) {
  if (paint.texture) return paint.texture;
  // The paint only reads the store; its texture is the cache's to keep current.
  return paint.bitmap ? bitmapTextures().textureFor(const_cast<BitmapCharacter*>(paint.bitmap)) : nullptr;
}

// Made at the first call, like the other caches and helpers below, so a renderer that never needs
// one pays nothing. Code that must not create them, such as releaseGpuResources, tests the pointer
// instead.
GlyphAtlasCache& GlDisplayListRenderer::glyphAtlas() {
  if (!glyphAtlas_) glyphAtlas_ = std::make_unique<GlyphAtlasCache>(this);
  return *glyphAtlas_;
}

DeviceTextCache& GlDisplayListRenderer::deviceTextCache() {
  // Its scratch surface bounds the area of the runs it keeps.
  if (!deviceText_) deviceText_ = std::make_unique<DeviceTextCache>(this, nullptr, 1024, 256);
  return *deviceText_;
}

// Dereferences the context, so it may only be called on a renderer that was built with one.
GlVideoNodeTextures& GlDisplayListRenderer::videoNodeTextures() {
  if (!videoNodeTextures_) videoNodeTextures_ = std::make_unique<GlVideoNodeTextures>(*context_);
  return *videoNodeTextures_;
}

BitmapTextureCache& GlDisplayListRenderer::bitmapTextures() {
  if (!bitmapTextures_) bitmapTextures_ = std::make_unique<BitmapTextureCache>(this);
  return *bitmapTextures_;
}

TextureSource* GlDisplayListRenderer::rampTextureFor(const GradientPaint& paint, const ColorTransformRecord& ct) {
  return ramps().lookup(paint, &ct, gpuVendorClass() == 3);
}

ShapeBuilder& GlDisplayListRenderer::shapeBuilder() {
  if (!shapeBuilder_) shapeBuilder_ = std::make_unique<ShapeBuilder>();
  return *shapeBuilder_;
}

MorphShapeRecorder& GlDisplayListRenderer::pathSink() {
  // The recorder keeps working on the renderer's shared builder; asking through shapeBuilder()
  // makes sure that exists first.
  if (!pathSink_) pathSink_ = std::make_unique<MorphShapeRecorder>(&shapeBuilder());
  return *pathSink_;
}

MeshCache& GlDisplayListRenderer::meshCache() {
  if (!meshes_) {
    meshes_ = std::make_unique<MeshCache>();
    meshes_->setBudget(MeshCache::kRendererBudget);
  }
  return *meshes_;
}

GradientRampCache& GlDisplayListRenderer::ramps() {
  if (!ramps_) ramps_ = std::make_unique<GradientRampCache>();
  return *ramps_;
}

// Registering twice has no effect, so a resource is released once per pass. The list holds bare
// pointers: a resource has to unregister before it is destroyed.
void GlDisplayListRenderer::registerResource(GpuResource* r) {
  if (!isRegistered(r)) resources_.push_back(r);
}

void GlDisplayListRenderer::unregisterResource(GpuResource* r) {
  auto it = std::find(resources_.begin(), resources_.end(), r);
  if (it == resources_.end()) return;
  // During teardown releaseGpuResources is walking this list, and erasing would invalidate its
  // iterator. The slot is blanked instead, and the walk skips null entries.
  if (tearingDown_)
    *it = nullptr;
  else
    resources_.erase(it);
}

bool GlDisplayListRenderer::isRegistered(GpuResource* r) const {
  return std::find(resources_.begin(), resources_.end(), r) != resources_.end();
}

// Gives up everything held on the GPU, at teardown or while the renderer lives on, in which case
// the caches fill again on demand. Batched geometry is dropped, not drawn. Pointers to layers
// obtained earlier are invalid afterwards, as the pools, surfaces handed out and kept surfaces are
// all emptied.
void GlDisplayListRenderer::releaseGpuResources() {
  batchPositions_.clear();
  batchColours_.clear();
  batchFrameColours_.clear();
  batchEdges_.clear();
  batchIndices_.clear();
  batchMode_ = -1;
  deferred_ = nullptr;
  forgetClearedArea();
  // The lists' owners forget them; their buffers give back their names below.
  if (meshes_) meshes_->clear();
  if (bitmapTextures_) bitmapTextures_->releaseAll();
  if (videoNodeTextures_) videoNodeTextures_->releaseAll();
  filterClients_.releaseAll();
  for (auto& l : scratch_)
    if (l) l->releaseGpuData();
  if (backdrop_) backdrop_->releaseGpuData();
  programs_.clear();
  // Points into the programs just cleared, so it must not outlive them.
  currentProgram_ = nullptr;
  // Newest first. Outside teardown the entries stay registered, so the same objects are released
  // again by a later call.
  for (auto it = resources_.rbegin(); it != resources_.rend(); ++it)
    if (*it) (*it)->release();
  if (tearingDown_) resources_.clear();
  // Buffers give their names back, so meshes upload again into new ones.
  bufferNames_.releaseAll();
  bufferNames_.deleteFreeNames();
  for (auto* pool : {&layerPool_, &plainLayerPool_, &layersInUse_, &surfacesOut_}) {
    for (auto& l : *pool) l->releaseGpuData();
    pool->clear();
  }
  for (KeptSurface& k : keptSurfaces_) k.layer->releaseGpuData();
  keptSurfaces_.clear();
  // What was remembered of GL's blend and attribute state no longer holds, so the next draw sets
  // it afresh.
  blendStateId_ = -1;
  blendEnabled_ = false;
  forgetAttributes();
}

}  // namespace qz::gl
