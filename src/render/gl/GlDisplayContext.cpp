/*
 * Turns a mode number into a working OpenGL ES display and then keeps its framebuffer, cached GL
 * state and video planes consistent from one present to the next. Set-up runs in a fixed order:
 * the constructor obtains the platform GL object, then initialize() rebuilds, which chooses
 * configurations, applies one and makes the buffers, and after that binds, clears and restores the
 * registered resources. A frame ends in present(), which resolves the render target where one is
 * in use and calls the mode's two virtual steps. The usage lock records who used the GL last,
 * which tells present() whether the state can be relied on. A separate mutex guards the two video
 * lists, because decoder threads change them too.
 */
#include "render/gl/GlDisplayContext.h"

#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/GlGpuDisplayContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "memory/platform/Telemetry.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/gl/PixelRows.h"
#include "render/gl/video/GlVideoSurface.h"

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

// Matching is exact and case-sensitive. The fallback 1 is not a GL mode: openGlDisplayContext()
// answers null for it and leaves the log empty.
int32_t renderingModeFor(const std::string& renderMode) {
  if (renderMode == "direct") return 4;
  if (renderMode == "gpu") return 3;
  return 1;
}

// An empty log beside a null result means the mode was not a GL one; a filled log means a GL mode
// was tried and failed. initialize() is virtual and is called here, after construction, so that
// the mode's own override runs.
std::unique_ptr<GlDisplayContext> openGlDisplayContext(int32_t mode, GlDisplayOwner* owner, int32_t width,
                                                       int32_t height, std::string& log) {
  log.clear();
  if (mode != 3 && mode != 4) return nullptr;
  std::unique_ptr<GlDisplayContext> context;
  if (mode == 3)
    context = std::make_unique<GlGpuDisplayContext>(owner, width, height);
  else
    context = std::make_unique<GlDirectDisplayContext>(owner, width, height);
  // The order matters: initialize() is tried only once a platform object is known to exist. A null
  // `why` is the success case.
  const char* why = !context->platformGl() ? "no OpenGL ES 2 or 3 context"
                    : !context->initialize() ? "its framebuffer could not be made"
                                             : nullptr;
  if (!why) return context;
  log = std::string("rendering mode ") + std::to_string(mode) + " unavailable (" + why + "): rendering on the CPU";
  return nullptr;
}

std::unique_ptr<GlVideoFrameTextures> GlDisplayContext::createVideoTexture(int32_t, int32_t, uint32_t) {
  return nullptr;
}

// Only bit 0x1000 of the flags is tested here: 0x1004 passes, 0x0004 gives null. All the flags are
// handed on to the object. When setUp() fails, the half-made object is destroyed on return.
std::unique_ptr<GlVideoFrameTextures> makeVideoFrameTextures(GlDisplayContext& display, int32_t width, int32_t height,
                                                             uint32_t flags) {
  if (!(flags & 0x1000) || width <= 0 || height <= 0) return nullptr;
  auto textures = std::make_unique<GlVideoFrameTextures>(display, width, height, flags);
  if (!textures->setUp()) return nullptr;
  return textures;
}

// The caller owns the surface; the context keeps a plain pointer in videoSurfaces_. A surface
// destroyed before the context must therefore be taken out with forgetVideoSurface(), or
// detachVideoSurfaces() would call into freed memory.
std::unique_ptr<GlVideoSurface> GlDisplayContext::createVideoSurface() {
  if (!platformGl_) return nullptr;
  auto s = std::make_unique<GlVideoSurface>(*this);
  std::lock_guard<std::mutex> hold(planesLock_);
  videoSurfaces_.push_back(s.get());
  return s;
}

void GlDisplayContext::forgetVideoSurface(GlVideoSurface* surface) {
  std::lock_guard<std::mutex> hold(planesLock_);
  videoSurfaces_.erase(std::remove(videoSurfaces_.begin(), videoSurfaces_.end(), surface), videoSurfaces_.end());
}

// Both lists are emptied under the lock, but the surfaces are called after it is let go, since a
// surface's own lock must not be taken under planesLock_. Callers make the GL context current
// first so that textures can be deleted.
void GlDisplayContext::detachVideoSurfaces() {
  std::vector<GlVideoSurface*> surfaces;
  {
    std::lock_guard<std::mutex> hold(planesLock_);
    surfaces.swap(videoSurfaces_);
    planes_.clear();
  }
  for (GlVideoSurface* s : surfaces) {
    removeResource(s);
    s->detachDisplay();
  }
}

std::vector<GlVideoSurface*> GlDisplayContext::takeVideoSurfaces() {
  std::vector<GlVideoSurface*> surfaces;
  {
    std::lock_guard<std::mutex> hold(planesLock_);
    // Copied before detachVideoSurfaces() swaps the member list away; afterwards there would be
    // nothing left to hand over.
    surfaces = videoSurfaces_;
  }
  if (platformGl_) makeCurrent();
  detachVideoSurfaces();
  return surfaces;
}

void GlDisplayContext::adoptVideoSurfaces(const std::vector<GlVideoSurface*>& surfaces) {
  for (GlVideoSurface* s : surfaces) {
    // A surface that still has a display is skipped, so adopting the same list twice does not
    // register a surface twice.
    if (!s || s->display()) continue;
    {
      std::lock_guard<std::mutex> hold(planesLock_);
      videoSurfaces_.push_back(s);
    }
    s->attachDisplay(*this);
  }
}

// Adding a plane already listed, or removing one that is not, leaves the list as it is.
// planesChanged() is a virtual hook and runs after the lock is released: the mutex is not
// recursive, so an override that asked for the planes would otherwise deadlock.
void GlDisplayContext::setPlane(GlVideoSurface* plane, bool shown) {
  if (!plane) return;
  {
    std::lock_guard<std::mutex> hold(planesLock_);
    auto at = std::find(planes_.begin(), planes_.end(), plane);
    if (shown && at == planes_.end()) planes_.push_back(plane);
    if (!shown && at != planes_.end()) planes_.erase(at);
  }
  // Also when shown again: its geometry changed.
  planesChanged();
}

void GlDisplayContext::removePlane(GlVideoSurface* plane) { setPlane(plane, false); }

int32_t GlDisplayContext::planeCount() const {
  std::lock_guard<std::mutex> hold(planesLock_);
  return int32_t(planes_.size());
}

std::vector<GlVideoSurface*> GlDisplayContext::planesNow() const {
  // A surface's own lock is never taken under this one: a decoder thread
  // showing a frame holds its surface's lock when the plane list changes.
  std::lock_guard<std::mutex> hold(planesLock_);
  return planes_;
}

bool GlDisplayContext::planesNeedRedraw() const {
  // Works on a copy of the list, so hasNewPicture() is called without planesLock_ held.
  const std::vector<GlVideoSurface*> planes = planesNow();
  return std::any_of(planes.begin(), planes.end(), [](const GlVideoSurface* p) { return p->hasNewPicture(); });
}

namespace {

// Bottom first; the order of registration among equals.
std::vector<GlVideoSurface*> byZOrder(std::vector<GlVideoSurface*> planes) {
  std::stable_sort(planes.begin(), planes.end(),
                   [](const GlVideoSurface* a, const GlVideoSurface* b) { return a->zOrder() < b->zOrder(); });
  return planes;
}

}  // namespace

// Planes with z orders 0, 2, 1 are drawn 0, 1, 2. With `beneath` the order turns to 2, 1, 0,
// because each plane then goes under what is already there and the topmost must come first.
bool GlDisplayContext::drawPlanes(bool beneath) {
  std::vector<GlVideoSurface*> planes = byZOrder(planesNow());
  if (beneath) std::reverse(planes.begin(), planes.end());
  bool drawn = false;
  // `|=` does not short-circuit, so every plane gets its draw call even after one has answered
  // true.
  for (GlVideoSurface* p : planes) drawn |= p->drawPlane(blitPrograms_, projection_, beneath);
  return drawn;
}

std::vector<GlRect> GlDisplayContext::planeAreas() const {
  const std::vector<GlVideoSurface*> planes = byZOrder(planesNow());
  std::vector<GlRect> out;
  for (const GlVideoSurface* p : planes) {
    const VideoGeometry g = p->geometry();
    if (g.visible) out.push_back(GlRect{g.viewport.xmin, g.viewport.xmax, g.viewport.ymin, g.viewport.ymax});
  }
  return out;
}

// A platform object that fails to initialize is dropped at once, so a null platformGl_ is the one
// sign of "no GL" that the other methods test. The projection is set only for a positive size,
// because it divides by both sides.
GlDisplayContext::GlDisplayContext(GlDisplayOwner* owner, int32_t width, int32_t height, int32_t rendererKind)
    : owner_(owner), width_(width), height_(height), rendererKind_(rendererKind) {
  std::memset(&configuration_, 0, sizeof configuration_);
  if (owner_) platformGl_ = owner_->createPlatformGl();
  if (platformGl_ && !platformGl_->initialize(configuration_)) platformGl_.reset();
  if (platformGl_) needsRenderTarget_ = platformGl_->providesScreenTarget();
  if (width > 0 && height > 0) setProjection();
}

GlDisplayContext::~GlDisplayContext() {
  // Surfaces that outlive the context let go of their textures while it is current.
  if (platformGl_) makeCurrent();
  detachVideoSurfaces();
  // The qualified call names this class's version: the derived part is already gone when a base
  // destructor runs. Pooled targets and the screen's target are destroyed while the context is
  // current, as their GL names can be deleted only there.
  if (platformGl_ && makeCurrent()) {
    GlDisplayContext::releaseGlResources();
    while (!renderTargetPool_.empty()) renderTargetPool_.pop_back();
    renderTarget_.reset();
  } else {
    // No context to delete in: the names die with it.
    for (auto& t : renderTargetPool_) t.release();
    renderTarget_.release();
  }
}

// Scale x, scale y, offset x, offset y, taking pixels with y downwards to GL clip space. At 800 by
// 600, x 0, 400 and 800 become -1, 0 and 1, while y 0 becomes 1 and y 600 becomes -1. Both sides
// must be non-zero.
void GlDisplayContext::setProjection() {
  projection_[0] = 2.0f / float(width_);
  projection_[1] = -2.0f / float(height_);
  projection_[2] = -1;
  projection_[3] = 1;
}

void GlDisplayContext::stopOnce() {
  if (toldOutOfMemory_) return;
  // Set before the owner is called, so another out-of-memory report during that call returns
  // early.
  toldOutOfMemory_ = true;
  if (owner_) owner_->stopAfterOutOfMemory();
}

bool GlDisplayContext::makeCurrent() { return platformGl_ && platformGl_->makeCurrent(); }

// Drops the first matching entry and returns straight away, since erase() invalidates the
// iterator. An unregistered resource is ignored.
void GlDisplayContext::removeResource(GpuResource* r) {
  for (auto it = resources_.begin(); it != resources_.end(); ++it)
    if (*it == r) {
      resources_.erase(it);
      return;
    }
}

// The resources stay registered, so restoreAll() can later walk the same list. release() must not
// add or remove entries, as that would invalidate the loop.
void GlDisplayContext::releaseAll() {
  for (GpuResource* r : resources_) r->release();
}

// Restores in order of registration and stops at the first failure, leaving the resources after it
// untouched.
bool GlDisplayContext::restoreAll() {
  for (GpuResource* r : resources_)
    if (!r->restore()) return false;
  return true;
}

uint64_t GlDisplayContext::byteSize() const {
  uint64_t n = 0;
  for (const GpuResource* r : resources_) n += r->gpuByteSize();
  return n;
}

bool GlDisplayContext::needsResize() {
  if (!platformGl_) return false;
  uint32_t v = platformGl_->updateConfiguration(configuration_);
  // The no-configuration bit outweighs any change bits that come with it: there is nothing to
  // resize to.
  if (v & kNoConfiguration) return false;
  if (v) return true;
  return false;
}

// Maps the requested value to level 0, 1 or 2 and then caps it at what the platform offers: 1
// gives 0, 2 gives 1, 4 gives 2, or 1 where the platform's maximum is 1. An unchanged level
// returns true without touching anything.
bool GlDisplayContext::setAntialiasLevel(int32_t value, bool rebuildNow) {
  int32_t level = value < 2 ? 0 : value == 2 ? 1 : 2;
  if (platformGl_ && level > platformGl_->maxAntialiasLevel_) level = platformGl_->maxAntialiasLevel_;
  if (level < 0) level = 0;
  if (level == antialiasLevel_) return true;
  antialiasLevel_ = level;
  if (rebuildNow) return rebuild(false, true);
  // A screen drawn through its render target follows the stage's quality
  // at once: its chain is made again at the next bind (the frame after is
  // drawn whole), the drawable as it is.
  if (usingRenderTarget_ && renderTarget_ && needsRenderTarget_) {
    // A table entry serves level l only when its own `level` field equals l. With 2 wanted, entry
    // 2 holding level 1 and entry 1 holding level 1, the search ends at 1; at 0 anti-aliasing is
    // off. antialiasLevel_ keeps the wanted level, levelInUse_ the one found.
    int32_t l = level;
    while (l > 0 && platformGl_->antialiasTable_[1][l].level != l) --l;
    coverageSampling_ = l > 0 && platformGl_->antialiasTable_[1][l].isCoverageSample;
    superSampledScreen_ = l > 0 && platformGl_->antialiasTable_[1][l].superSample >= 2;
    renderTarget_->setAntialiasLevel(l);
    levelInUse_ = l;
  }
  return true;
}

// `choose` asks the platform for its configurations again; without it the earlier choice is
// reused. `releaseFirst` goes through the virtual releaseGlResources(), so a mode can drop its own
// objects too. Success leaves the context current.
bool GlDisplayContext::rebuild(bool choose, bool releaseFirst) {
  if (releaseFirst) releaseGlResources();
  ScopedCriticalSection hold(usageLock_);
  // Recording no user makes the next present() see a foreign one and reset the GL state, which a
  // rebuild may have disturbed.
  usageLock_.take(0, nullptr);
  if (!platformGl_) return false;
  // Short-circuiting keeps the order: buffers are made only after a configuration has been
  // applied, and one is applied only after any requested choice has succeeded.
  bool ok = (!choose || chooseConfigurations()) && applyConfiguration() && platformGl_->ensureBuffers();
  if (ok) return makeCurrent();
  if (platformGl_->takeFatalFlag()) stopOnce();
  return false;
}

bool GlDisplayContext::chooseConfigurations() {
  int kind = configuration_.fullScreen ? 1 : configuration_.enabled ? 0 : 2;
  int count = 0;
  const FramebufferConfig* configs = platformGl_->framebufferConfigs(kind, count);
  if (!configs || count <= 0) {
    if (platformGl_->takeFatalFlag()) stopOnce();
    return false;
  }
  // Slots 0 to 2 hold the choice for the level of that number, and slot 4 the drawable used
  // together with a render target. -1 means no candidate fitted.
  for (int i = 0; i < 5; ++i) chosenConfig_[i] = -1;
  for (int32_t level = 0; level <= platformGl_->maxAntialiasLevel_ && level <= 2; ++level) {
    chosenConfig_[level] = bestConfig(level, 0, configs, count);
    // The record is copied as well as its index, so applyConfiguration() can read its fields
    // without fetching the platform's list again.
    if (chosenConfig_[level] >= 0) chosenConfigRecords_[level] = configs[chosenConfig_[level]];
  }
  chosenConfig_[4] = bestConfig(2, 1, configs, count);
  // A missing slot 4 is fatal only where the platform requires a render target; elsewhere levels
  // can still be drawn directly. configKind_ is assigned last, once the choice has succeeded.
  if (chosenConfig_[4] >= 0) chosenConfigRecords_[4] = configs[chosenConfig_[4]];
  else if (needsRenderTarget_) return false;
  configKind_ = kind;
  return true;
}

// One pass over the candidates: hard requirements drop some, the level's sample ranges drop more,
// and the rest are compared with the best so far. Variant 1 asks for depth and stencil only when
// the owner does; variant 0 also asks for 8 bits of each for renderer kind 2.
int32_t GlDisplayContext::bestConfig(int32_t level, int32_t variant, const FramebufferConfig* configs, int count) {
  const GLPlatform& p = *platformGl_;
  bool ds = owner_ && owner_->depthAndStencil();
  int32_t wantStencil = ds ? 8 : (variant == 0 && rendererKind_ == 2) ? 8 : 0;
  int32_t wantDepth = ds ? 24 : (variant == 0 && rendererKind_ == 2) ? 8 : 0;
  const DisplayConfiguration& c = configuration_;
  // How far `have` falls short of `want`: under(8, 5) is 3, under(5, 8) is 0. Swapping the
  // arguments measures the excess instead.
  auto under = [](int32_t want, int32_t have) { return want > have ? want - have : 0; };
  int32_t best = -1, bestSamples = 0, bestCoverage = 0;
  bool bestRetained = false;
  int32_t bestDiff[8] = {9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999};
  for (int i = 0; i < count; ++i) {
    const FramebufferConfig& f = configs[i];
    // Shortfall then excess, for colour, alpha, stencil and depth in turn. The order is the
    // priority, as the arrays are compared lexicographically. With 8 bits wanted per channel, a
    // 5-6-5 candidate without alpha scores 3+2+3 = 8 in the first place and loses to an 8-8-8-8
    // one, which scores 0, whatever follows.
    int32_t d[8] = {under(c.redBits, f.redBits) + under(c.greenBits, f.greenBits) + under(c.blueBits, f.blueBits),
                    under(f.redBits, c.redBits) + under(f.greenBits, c.greenBits) + under(f.blueBits, c.blueBits),
                    under(c.alphaBits, f.alphaBits), under(f.alphaBits, c.alphaBits),
                    under(wantStencil, f.stencilBits), under(f.stencilBits, wantStencil),
                    under(wantDepth, f.depthBits), under(f.depthBits, wantDepth)};
    if (p.requireExactColorBits_ && (d[0] || d[1])) continue;
    if (p.requireExactAlphaBits_ && (d[2] || d[3])) continue;
    // Any non-zero stencil or depth passes when one is wanted; having too few bits only worsens
    // the score.
    if (wantStencil > 0 && f.stencilBits <= 0) continue;
    if (wantDepth > 0 && f.depthBits <= 0) continue;
    if (f.coverageSamples > 0 && !p.coverageOnScreen_) continue;
    if (f.retained && !p.allowRetainedBacking_) continue;
    int32_t s = f.samples, cv = f.coverageSamples;
    // Level 0 takes only candidates without samples. The ranges of levels 1 and 2 overlap: 4
    // samples without coverage samples fits both, 2 samples fits only level 1 and 8 only level 2.
    bool fits = level == 0   ? s <= 0 && cv <= 0
                : level == 1 ? (s >= 2 && s <= 4 && cv < 6) || (s < 2 && cv >= 2 && cv <= 5)
                             : (s >= 4 && s <= 16 && cv < 17) || (s < 4 && cv >= 6 && cv <= 16);
    if (!fits) continue;
    bool take;
    // Retained contents outrank everything below: a retained candidate replaces one that is not,
    // and is not replaced by one.
    if (best >= 0 && bool(f.retained) != bestRetained) {
      take = f.retained != 0;
    } else if (best < 0 && f.retained) {
      take = true;
    } else if (level == 0 || (s == bestSamples && cv == bestCoverage)) {
      // The comparison is strict, so of two equal candidates the earlier in the list stays. The
      // 9999 start values let the first real candidate win.
      take = std::lexicographical_compare(d, d + 8, bestDiff, bestDiff + 8);
    } else if (s == bestSamples) {
      take = cv > bestCoverage;
    } else if (bestSamples < 4 && s > bestSamples) {
      take = true;
    } else if (s <= 3 && bestSamples > s) {
      take = false;
    } else if (cv != bestCoverage) {
      take = cv > bestCoverage;
    } else if (level == 2 && bestCoverage < s) {
      // At level 2 with no coverage samples on either side, 8 samples replace 4. Once the coverage
      // count is at least the candidate's samples, the next branch prefers fewer: at 16 coverage
      // samples each, 4 samples replace 8.
      take = s > bestSamples;
    } else {
      take = s <= bestSamples;
    }
    if (!take) continue;
    best = i;
    bestSamples = s;
    bestCoverage = cv;
    bestRetained = f.retained != 0;
    std::memcpy(bestDiff, d, sizeof d);
  }
  return best;
}

// Walks down from the wanted level until one can be drawn, either straight into the drawable or
// through the render target. With level 2 wanted, no configuration in slot 2 and table entry 2 not
// holding level 2, it goes on to level 1. Level 0 needs no table entry.
bool GlDisplayContext::applyConfiguration() {
  // -1 stands for no choice made since the last release. There is nothing to apply, and that
  // counts as success.
  if (configKind_ == -1) return true;
  for (int32_t level = antialiasLevel_; level >= 0; --level) {
    bool renderTargetPath;
    if (level == 0) {
      renderTargetPath = needsRenderTarget_;
    } else if (!needsRenderTarget_ && chosenConfig_[level] != -1 &&
               platformGl_->antialiasTable_[1][level].superSample < 2) {
      renderTargetPath = false;
    } else if (platformGl_->antialiasTable_[1][level].level == level) {
      renderTargetPath = true;
    } else {
      continue;
    }
    if (!renderTargetPath) {
      if (chosenConfig_[level] < 0) continue;
      // Drawing goes straight to the drawable now, so the target's GL objects are given up while
      // the object itself stays for later use.
      if (renderTarget_) renderTarget_->releaseGlObjects();
      const FramebufferConfig& f = chosenConfigRecords_[level];
      keepsContents_ = f.retained != 0;
      coverageSampling_ = f.coverageSamples >= 2 && f.samples <= 0;
      usingRenderTarget_ = superSampledScreen_ = false;
      levelInUse_ = level;
      return platformGl_->setDrawableConfig(configKind_, chosenConfig_[level]);
    }
    // Made on first need and reused afterwards; the setters below bring it to the current level
    // each time.
    if (!renderTarget_) renderTarget_ = std::make_unique<RenderTarget>(platformGl_.get(), true);
    keepsContents_ = chosenConfigRecords_[4].retained != 0;
    coverageSampling_ = platformGl_->antialiasTable_[1][level].isCoverageSample;
    renderTarget_->setPlain(rendererKind_ == 1);
    renderTarget_->setAntialiasLevel(level);
    renderTarget_->setDepthStencil(owner_ && owner_->depthAndStencil());
    usingRenderTarget_ = true;
    levelInUse_ = level;
    // The drawable's multisampling stands for the level's mode; a frame
    // drawn at twice the size carries the samples itself and is scaled
    // down into a plain drawable.
    const AntialiasMode& mode = platformGl_->antialiasTable_[1][level];
    superSampledScreen_ = level > 0 && mode.superSample >= 2;
    platformGl_->applySamples(level > 0 && !superSampledScreen_ ? mode.samples : 0);
    return platformGl_->setDrawableConfig(configKind_, chosenConfig_[4]);
  }
  return false;
}

bool GlDisplayContext::bindRenderFramebuffer(bool resize, const GlRect* viewport, bool setViewportToo, bool) {
  if (usingRenderTarget_ && renderTarget_) {
    if (resize) {
      // The size is set before the target is attached and bound, so both work with the new
      // dimensions.
      renderTarget_->setScreenSize(width_, height_);
      if ((needsRenderTarget_ || superSampledScreen_) && !platformGl_->attachRenderTarget(renderTarget_.get()))
        return false;
    }
    if (!renderTarget_->bind()) return false;
    // The target binds its framebuffer itself, bypassing bindFramebuffer(), so the cached name and
    // its dirty bit are brought up to date by hand. Otherwise a later bindFramebuffer() could skip
    // a bind that is needed.
    boundFramebuffer_ = renderTarget_->framebuffer();
    dirtyState_ &= ~1u;
    if (setViewportToo) {
      // Drawn at the target's scale, scissors included.
      const float s = renderTarget_->scale();
      // Without a viewport the whole screen is used. At scale 2 a 400 by 300 screen becomes 0 to
      // 800 by 0 to 600.
      GlRect r = viewport ? *viewport : GlRect{0, width_, 0, height_};
      if (s != 1.0f)
        r = GlRect{int32_t(float(r.xmin) * s), int32_t(float(r.xmax) * s), int32_t(float(r.ymin) * s),
                   int32_t(float(r.ymax) * s)};
      setViewport(r, s);
    }
    return true;
  }
  bindFramebuffer(0);
  if (setViewportToo) setViewport(viewport ? *viewport : GlRect{0, width_, 0, height_}, 1);
  return true;
}

bool GlDisplayContext::commonResize(int32_t width, int32_t height) {
  if (!platformGl_) return false;
  uint32_t v = platformGl_->updateConfiguration(configuration_);
  if (v & kNoConfiguration) return false;
  if (v) {
    // A new size or pixel format keeps the context: the resources stay, and
    // releasing them here would leave them lost, as nothing restores them.
    const bool keepsContext = (v & ~uint32_t(kChangeFormat | kChangeSize)) == 0;
    // A change of size alone gives rebuild(false, false), a change of format rebuild(true, false).
    // Any other bit gives rebuild(true, true), and the released resources are then restored below.
    if (!rebuild((v & ~uint32_t(kChangeSize)) != 0, !keepsContext)) return false;
    if (!keepsContext) {
      restoreAll();
      if (owner_) owner_->notifyGpuContextRestored();
    }
  }
  if (width > 0 && height > 0) {
    width_ = width;
    height_ = height;
    if (!bindRenderFramebuffer(true, nullptr, true, true)) return false;
    // Without this, setScissor(nullptr) would trust its cache and skip glDisable whenever the
    // scissor is believed to be off.
    markStateDirty();
    setScissor(nullptr);
  }
  clearFrame();
  int32_t w = 0, h = 0;
  if (platformGl_->drawableSize(w, h) && w > 0 && h > 0) {
    // The drawable's own size replaces the requested one, and the projection has to follow it.
    width_ = w;
    height_ = h;
    setProjection();
  }
  return true;
}

// Takes the cheapest matching target from the pool, or makes a new one, and passes ownership to
// the caller, who returns it through releaseRenderTarget(). Plain targets all cost 0, so the first
// plain one is taken.
std::unique_ptr<RenderTarget> GlDisplayContext::acquireRenderTarget(bool plain, int32_t width, int32_t height) {
  size_t found = renderTargetPool_.size();
  // A pooled target that costs this much or more is passed over and a new one is made.
  int32_t bound = 0x0fffffff;
  for (size_t i = 0; i < renderTargetPool_.size(); ++i) {
    const RenderTarget& t = *renderTargetPool_[i];
    if (t.plain() != plain) continue;
    int32_t cost = 0;
    if (!plain) {
      int32_t w = t.width(), h = t.height();
      uint32_t mw = uint32_t(std::max(width, w)), mh = uint32_t(std::max(height, h));
      // 32-bit arithmetic, as the sizes are bounded by the GL's limit.
      cost = int32_t(mw * mh * 3u - uint32_t(width) * uint32_t(height) - 2u * uint32_t(w) * uint32_t(h));
    }
    if (cost < bound) {
      bound = cost;
      found = i;
    }
  }
  std::unique_ptr<RenderTarget> t;
  if (found < renderTargetPool_.size()) {
    t = std::move(renderTargetPool_[found]);
    // The last entry fills the gap, which avoids shifting the rest; the pool's order carries no
    // meaning.
    renderTargetPool_[found] = std::move(renderTargetPool_.back());
    renderTargetPool_.pop_back();
  } else {
    t = std::make_unique<RenderTarget>(platformGl_.get(), false);
  }
  // A pooled target still has its last user's settings, so every one of them is set again.
  t->setOffscreenSize(width, height);
  t->setPlain(plain);
  t->setAntialiasLevel(antialiasLevel_);
  t->setDepthStencil(owner_ && owner_->depthAndStencil());
  return t;
}

void GlDisplayContext::releaseRenderTarget(std::unique_ptr<RenderTarget> target) {
  if (!target) return;
  // Room is made in steps, first for 16 targets and then for double the number held.
  if (renderTargetPool_.capacity() == renderTargetPool_.size())
    renderTargetPool_.reserve(std::max<size_t>(16, renderTargetPool_.size() * 2));
  renderTargetPool_.push_back(std::move(target));
}

void GlDisplayContext::setLogicalSize(int32_t width, int32_t height, bool on) {
  logicalWidth_ = width;
  logicalHeight_ = height;
  scaleScissor_ = on;
}

#ifdef QZ_HAVE_GLES2

bool GlDisplayContext::initialize() {
  if (!platformGl_) return false;
  // The level is only recorded here; the rebuild below chooses and applies the configurations for
  // it.
  setAntialiasLevel(owner_ ? owner_->integerRenderScale() : 1, false);
  if (platformGl_->updateConfiguration(configuration_) & kNoConfiguration) return false;
  if (!rebuild(true, true)) return false;
  if (!bindRenderFramebuffer(true, nullptr, true, true)) return false;
  markStateDirty();
  setScissor(nullptr);
  clearFrame();
  int32_t w = 0, h = 0;
  if (platformGl_->drawableSize(w, h)) {
    width_ = w;
    height_ = h;
    if (w > 0 && h > 0) setProjection();
  }
  blitPrograms_.forgetNames();
  // glGetString() may answer null, from which a std::string must not be built.
  auto str = [](GLenum name) {
    const char* s = reinterpret_cast<const char*>(glGetString(name));
    return std::string(s ? s : "unknown");
  };
  std::string vendor = str(GL_VENDOR), renderer = str(GL_RENDERER), version = str(GL_VERSION),
              shading = str(GL_SHADING_LANGUAGE_VERSION);
  const std::pair<const char*, const std::string*> metrics[] = {
      {".platform.gpu.vendor", &vendor},
      {".platform.gpu.renderer", &renderer},
      {".platform.gpu.version", &version},
      {".platform.gpu.shadinglanguageversion", &shading}};
  if (owner_ && owner_->telemetryEnabled()) {
    owner_->sendMetric(".platform.gpu.kind", "opengles2");
    for (const auto& m : metrics) {
      // Asked again before each metric, so sending stops as soon as the owner turns telemetry off.
      if (!owner_->telemetryEnabled()) break;
      owner_->sendMetric(m.first, *m.second);
    }
  }
  // A resource that cannot be restored makes the whole initialisation fail.
  return restoreAll();
}

// Skips the GL call when the cached name is known to hold. In dirtyState_, bit 1 stands for the
// framebuffer, 2 for the viewport scale, 4 for the viewport and 8 for the scissor;
// markStateDirty() sets all four.
void GlDisplayContext::bindFramebuffer(uint32_t name) {
  if (name == boundFramebuffer_ && !(dirtyState_ & 1)) return;
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  boundFramebuffer_ = name;
  dirtyState_ &= ~1u;
}

// For a framebuffer about to go or already deleted: GL can hand the same name out again, and a
// cached match would then skip a bind that is needed.
void GlDisplayContext::forgetFramebuffer(uint32_t name) {
  if (name == boundFramebuffer_) dirtyState_ |= 1;
}

void GlDisplayContext::setViewport(const GlRect& rect, float scale) {
  // This bit outlives the call. The scissor box is multiplied by the viewport scale, so a new
  // scale must make the next setScissor() issue its box again even for an unchanged rectangle.
  if (scale != viewportScale_) dirtyState_ |= 2;
  if (!(rect == viewport_)) dirtyState_ |= 4;
  viewportScale_ = scale;
  viewport_ = rect;
  glViewport(rect.xmin, rect.ymin, rect.xmax - rect.xmin, rect.ymax - rect.ymin);
  dirtyState_ &= ~4u;
}

void GlDisplayContext::setScissor(const GlRect* rect) {
  if (!rect) {
    if (scissorEnabled_ || (dirtyState_ & (2 | 8))) {
      glDisable(GL_SCISSOR_TEST);
      dirtyState_ &= ~uint32_t(2 | 8);
    }
    scissorEnabled_ = false;
    return;
  }
  if (scissorEnabled_ && *rect == scissor_ && !(dirtyState_ & (2 | 8))) return;
  // The cache keeps the caller's unscaled rectangle, so the early return above compares like with
  // like. Scaling is done on the copy `r`.
  scissor_ = *rect;
  scissorEmpty_ = rect->xmin == 0x7ffffff;
  GlRect r = *rect;
  if (!scissorEmpty_ && scaleScissor_ && logicalWidth_ && logicalHeight_) {
    float sx = float(width_) / float(logicalWidth_), sy = float(height_) / float(logicalHeight_);
    // Edges are rounded rather than sizes, so two rectangles that share an edge still share it
    // after scaling. With a logical width of 400 on 800 pixels, 10 to 50 becomes 20 to 100.
    r.xmin = int32_t(std::nearbyint(float(r.xmin) * sx));
    r.xmax = int32_t(std::nearbyint(float(r.xmax) * sx));
    r.ymin = int32_t(std::nearbyint(float(r.ymin) * sy));
    r.ymax = int32_t(std::nearbyint(float(r.ymax) * sy));
  }
  glEnable(GL_SCISSOR_TEST);
  scissorEnabled_ = true;
  float s = viewportScale_;
  // The viewport scale comes on top: at scale 2 those edges give x 40 and width 160.
  glScissor(GLint(float(r.xmin) * s), GLint(float(r.ymin) * s), GLsizei(float(r.xmax - r.xmin) * s),
            GLsizei(float(r.ymax - r.ymin) * s));
  dirtyState_ &= ~uint32_t(2 | 8);
}

// Mode 5 clears to transparent black, a stage to its opaque background, anything else to opaque
// white. For 0xFF8000 that is 1, 128/255 and 0. glClear obeys the scissor, so it has to be off for
// the whole frame to be cleared, as initialize() arranges.
void GlDisplayContext::clearFrame() {
  float r = 1, g = 1, b = 1, a = 1;
  if (owner_ && owner_->renderModeValue() == 5) {
    r = g = b = a = 0;
  } else if (owner_ && owner_->hasStage()) {
    uint32_t c = owner_->stageBackground();
    r = float(c >> 16 & 255) / 255.0f;
    g = float(c >> 8 & 255) / 255.0f;
    b = float(c & 255) / 255.0f;
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GlDisplayContext::clearBuffers(bool depth, bool stencil, int32_t stencilValue, float r, float g, float b,
                                    float a, float depthValue) {
  // glClear obeys the write masks, so each buffer's mask is opened before it is cleared. The
  // masks, and the depth test with GL_ALWAYS, stay that way for the draws that follow.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(r, g, b, a);
  GLbitfield bits = GL_COLOR_BUFFER_BIT;
  if (depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClearDepthf(depthValue);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (stencil) {
    glStencilMask(255);
    glClearStencil(stencilValue);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  glClear(bits);
}

// Brings the GL back to known values after another user. The framebuffer binding and the viewport
// are left alone, which lets present() call this after binding its target.
void GlDisplayContext::resetGlState() {
  int units = rendererKind_ == 1 ? 3 : 16;
  GLint maxUnits = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &maxUnits);
  if (units > maxUnits) units = maxUnits;
  for (int i = 0; i < units; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, 0);
    if (rendererKind_ == 1) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
  }
  glUseProgram(0);
  glDisable(GL_BLEND);
  glCullFace(GL_BACK);
  glDisable(GL_CULL_FACE);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glStencilMask(0xFFFFFFFF);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  // Keeps the cache in step with the glDisable above.
  scissorEnabled_ = false;
  glActiveTexture(GL_TEXTURE0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  GLint attributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
  for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
}

bool GlDisplayContext::present() {
  if (!configuration_.enabled) return false;
  TelemetrySpan screen(".rend.screen", currentCollectorTelemetrySession(), true);
  // Held to the drawable's present: no other GL user of this surface
  // comes in between, and one that came before resets the GL state.
  ScopedCriticalSection hold(usageLock_);
  // Read before take() overwrites them; they decide below whether the GL state must be reset.
  const void* previousUser = usageLock_.owner();
  const int32_t previousUsage = usageLock_.usage();
  usageLock_.take(4, this);
  if (!makeCurrent()) return false;
  GlRect full{0, width_, 0, height_};
  if (!bindRenderFramebuffer(false, &full, true, false)) return false;
  if (usingRenderTarget_ && renderTarget_) {
    // A kept drawable takes only what the frame changed: a frame drawn at
    // twice the size resolves and scales four times the pixels.
    int32_t a[4];
    GlRect changed{0, width_, 0, height_};
    if (platformGl_->keptFrameChange(a))
      changed = GlRect{std::clamp(a[0], 0, width_), std::clamp(a[1], 0, width_), std::clamp(height_ - a[3], 0, height_),
                       std::clamp(height_ - a[2], 0, height_)};
    if (changed.xmin < changed.xmax && changed.ymin < changed.ymax && !renderTarget_->resolve(&changed)) return false;
  }
  // When the last use was this context's own present, the state is still as it was left and the
  // reset is saved.
  if (previousUser != this || previousUsage != 4) resetGlState();
  if (!presentPlanes() || !presentBackBuffer()) return false;
  // An error found here does not hold back the frame; running out of memory stops the player
  // through stopOnce().
  checkGlError();
  TelemetrySpan swap(".rend.gl.swap", currentCollectorTelemetrySession());
  return platformGl_->present();
}

uint32_t GlDisplayContext::checkGlError() {
  uint32_t last = 0;
  // GL can hold several error flags at once, so one call would not be enough.
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) {
    last = e;
    if (e == GL_OUT_OF_MEMORY) stopOnce();
  }
  return last;
}

std::string GlDisplayContext::describeRenderer() {
  std::string text = "OpenGLES2,";
  ScopedCriticalSection hold(usageLock_);
  const void* user = usageLock_.owner();
  const int32_t usage = usageLock_.usage();
  usageLock_.take(14, this);
  // If the context cannot be made current, the text stays at its bare prefix.
  if (makeCurrent()) {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    text += std::string(r ? r : "") + "," + (v ? v : "");
  }
  // Describing is not drawing: the present's trust in the GL state stays.
  usageLock_.take(usage, user);
  return text;
}

bool GlDisplayContext::readBoundFramebuffer(uint8_t* destination, int32_t stride, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  // Errors left by earlier calls are read off first, so the check after glReadPixels speaks for
  // this read alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (glGetError() != GL_NO_ERROR) return false;
  rgbaReadBackToBgra(rgba.data(), width, height, destination, stride);
  return true;
}

// The GL's answer is cached, but 0 is not taken as an answer: after a failed makeCurrent() the
// next call asks again. The limit is applied on each call, so 4096 with a limit of 2048 gives
// 2048, and lifting the limit takes effect at once.
int32_t GlDisplayContext::maxTextureSize() {
  if (!maxTextureSize_ && makeCurrent()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  return textureSizeLimit_ && maxTextureSize_ ? std::min(maxTextureSize_, textureSizeLimit_) : maxTextureSize_;
}

// Programs are deleted only with a current context, but the resources are told to release either
// way. The platform's buffers go last, after everything drawn with them.
void GlDisplayContext::releaseGlResources() {
  ScopedCriticalSection hold(usageLock_);
  usageLock_.take(0, nullptr);
  if (makeCurrent()) blitPrograms_.release();
  releaseAll();
  configKind_ = -1;
  if (platformGl_) platformGl_->releaseBuffers();
}

#else

// Without OpenGL ES in the build this answer makes openGlDisplayContext() return null for a mode
// that relies on it, and the caller draws on the CPU.
bool GlDisplayContext::initialize() { return false; }
void GlDisplayContext::bindFramebuffer(uint32_t) {}
void GlDisplayContext::forgetFramebuffer(uint32_t) {}
void GlDisplayContext::setViewport(const GlRect&, float) {}
void GlDisplayContext::setScissor(const GlRect*) {}
void GlDisplayContext::clearFrame() {}
void GlDisplayContext::clearBuffers(bool, bool, int32_t, float, float, float, float, float) {}
void GlDisplayContext::resetGlState() {}
bool GlDisplayContext::present() { return false; }
uint32_t GlDisplayContext::checkGlError() { return 0; }
std::string GlDisplayContext::describeRenderer() { return "OpenGLES2,"; }
bool GlDisplayContext::readBoundFramebuffer(uint8_t*, int32_t, int32_t, int32_t) { return false; }
int32_t GlDisplayContext::maxTextureSize() { return 0; }
void GlDisplayContext::releaseGlResources() {
  // Resources are still released here, so their own bookkeeping does not depend on the build.
  releaseAll();
  configKind_ = -1;
}

#endif

// `rect` matters only for the view; the copy covers the whole back buffer.
std::unique_ptr<bitmap::BitmapSurface> GlDisplayContext::snapshotBackingSurface(const SRECT* rect) {
  bitmap::BitmapSurface* back = backingSurface();
  if (!back) return nullptr;
  if (!hasPixelReader()) return std::make_unique<bitmap::SurfaceView>(back, rect);
  std::unique_ptr<bitmap::MemoryBitmapSurface> copy =
      bitmap::MemoryBitmapSurface::create(back->width(), back->height(), bitmap::kFormatPremultiplied, 0x100);
  if (!copy || !copy->lock(nullptr)) return nullptr;
  bool read;
  {
    // Reading binds framebuffers of its own: the next present cannot trust
    // the GL state it left.
    ScopedCriticalSection hold(usageLock_);
    // Usage 0 differs from the 4 that present() looks for, so the next present resets the GL state
    // although the user is the same.
    usageLock_.take(0, this);
    read = makeCurrent() && readBackingPixels(copy->pixels(), copy->stride());
    markStateDirty();
  }
  // Unlocked on failure too, before the copy is dropped.
  copy->unlock(false);
  if (!read) return nullptr;
  return copy;
}

}  // namespace qz::gl
