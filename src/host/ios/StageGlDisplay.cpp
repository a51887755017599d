/*
 * Draws the stage through an OpenGL ES display context into an in-memory layer and copies
 * presented rows from there to the host's surface. openFirst makes the first context with the main
 * GL context current; ensureDisplay replaces it once the surface's size differs from the layer's,
 * carrying stage videos and Stage3D layers across. Stage videos that GL cannot show move to CPU
 * surfaces through one helper, picked by a predicate. The display, its platform pointer and the
 * layer's size belong together and change together in ensureDisplay.
 */
#include "host/ios/StageGlDisplay.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "media/video/display/StageVideoObject.h"
#include "host/ios/GlContexts.h"
#include "host/ios/StageSurface.h"
#include "platform/eagl/EaglContext.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlStage3DLayer.h"
#include "render/gl/video/GlVideoSurface.h"

namespace qz::host {

// `surface` is read at once for the layer's first size, so it must not be null. Both pointers are
// kept without ownership, and `contexts` has to outlive this object because the destructor uses
// it. A render scale below 1 becomes 1.
StageGlDisplay::StageGlDisplay(int32_t mode, bool keepsFrames, GlContexts* contexts, StageSurface* surface,
                               int32_t renderScale)
    : mode_(mode), keepsFrames_(keepsFrames), contexts_(contexts), surface_(surface),
      renderScale_(std::max(1, renderScale)), layer_(surface->width(), surface->height()) {
  layer_.setOpaque(true);
}

StageGlDisplay::~StageGlDisplay() {
  // The context's GL objects go while it is current.
  MainContextScope current(contexts_);
  // Reset by hand: left to member destruction, the display would go only after this body, and
  // `current` with it, had ended.
  display_.reset();
}

bool StageGlDisplay::openFirst(StageGlDisplay& display, GlContexts* contexts, std::string& error) {
  const std::string mode = std::to_string(display.mode_);
  error.clear();
  if (!contexts || contexts->mainApi() < 2) {
    error = "rendering mode " + mode + " unavailable (no OpenGL ES 2 or 3 context): rendering on the CPU";
    return false;
  }
  bool made;
  {
    MainContextScope current(contexts);
    // The && skips ensureDisplay when the context is not current; `error` is then still empty and
    // gets its text below, while a message from ensureDisplay is kept.
    made = current.current() && display.ensureDisplay(error);
  }
  if (made) return true;
  if (error.empty())
    error = "rendering mode " + mode + " unavailable (the OpenGL ES context cannot be made current): rendering on the CPU";
  return false;
}

std::unique_ptr<gl::GLPlatform> StageGlDisplay::createPlatformGl() {
  auto platform = std::make_unique<gl::EAGLPlatform>(this);
  platform->setKeepsFrames(keepsFrames_);
  // The caller owns the platform. The plain pointer kept here is cleared by ensureDisplay after
  // the old display goes and before the next one is opened.
  platform_ = platform.get();
  return platform;
}

bool StageGlDisplay::fillDisplayConfiguration(gl::DisplayConfiguration& out) {
  out.view = &layer_;
  out.pixelWidth = layer_.width();
  out.pixelHeight = layer_.height();
  out.enabled = 1;
  out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
  return true;
}

std::unique_ptr<VideoSurface> StageGlDisplay::createVideoSurface() {
  if (!display_) return nullptr;
  return display_->createVideoSurface();
}

namespace {

// Each of `context`'s stage videos a GL surface shows, and `which` picks,
// goes to a CPU surface carrying its current picture.
void handVideosToCpu(DisplayContext& context, const std::function<bool(const gl::GlVideoSurface&)>& which) {
  for (int32_t i = 0; i < context.stageVideoCount(); ++i) {
    StageVideo* v = context.stageVideoAt(i);
    auto* gpu = v ? dynamic_cast<gl::GlVideoSurface*>(v->surface.get()) : nullptr;
    // An empty `which` takes every GL surface; a video already on a CPU surface is passed over.
    if (!gpu || (which && !which(*gpu))) continue;
    std::unique_ptr<SoftwareVideoSurface> cpu = context.createSoftwareVideoSurface();
    VideoPicture picture;
    std::vector<uint8_t> chroma;
    const VideoColorSpace cs = gpu->colorSpace();
    cpu->setColorSpace(cs.matrix, cs.fullRange);
    // Without a current picture the new surface starts with the colour space alone. A negative
    // frame index is delivered as 0.
    if (gpu->currentPicture(picture, chroma)) cpu->deliverPicture(std::max(0, gpu->currentFrameIndex()), picture);
    // The GL surface is moved out instead of destroyed because its address is compared below; it
    // goes at the end of this pass of the loop.
    std::unique_ptr<VideoSurface> old = std::move(v->surface);
    v->surface = std::move(cpu);
    // The stage controller lists each plane by its script object, which
    // holds the surface as the plane's and (while pictures show) as the
    // one showing it.
    if (auto* o = static_cast<video::StageVideoObject*>(const_cast<void*>(v->key))) {
      // Each pointer changes only if it names the surface that is leaving, so a script object
      // showing another surface keeps that one.
      if (o->planeSurface() == old.get()) o->setPlaneSurface(v->surface.get());
      if (o->surface() == old.get()) o->setSurface(v->surface.get());
    }
    if (PlayerStage* stage = context.stage()) {
      // A copy, so that scaling to the stage's render scale leaves the entry's own viewport as it
      // was.
      SRECT r = v->viewport;
      rect::multiplyByFactor(r, stage->renderScale());
      stage->invalidateRect(r);
    }
  }
}

}  // namespace

void StageGlDisplay::handStageVideosToCpu(DisplayContext& context) { handVideosToCpu(context, nullptr); }

std::string StageGlDisplay::oversizedPicture(const gl::GlVideoSurface& surface) {
  const int32_t limit = display_ ? display_->maxTextureSize() : 0;
  // Without a display the limit is 0 and nothing counts as too large. With a limit of 2048, a
  // picture of 1920 x 1080 passes, a side of exactly 2048 still fits, and 4096 x 2160 gives a
  // reason.
  if (limit <= 0 || (surface.width() <= limit && surface.height() <= limit)) return {};
  return "a stage video's picture of " + std::to_string(surface.width()) + " x " + std::to_string(surface.height()) +
         " is larger than the OpenGL ES textures (" + std::to_string(limit) + ")";
}

std::string StageGlDisplay::oversizedStageVideo(DisplayContext& context) {
  for (int32_t i = 0; i < context.stageVideoCount(); ++i) {
    StageVideo* v = context.stageVideoAt(i);
    auto* gpu = v ? dynamic_cast<gl::GlVideoSurface*>(v->surface.get()) : nullptr;
    if (std::string why = gpu ? oversizedPicture(*gpu) : std::string(); !why.empty()) return why;
  }
  return {};
}

void StageGlDisplay::handOversizedStageVideosToCpu(DisplayContext& context) {
  if (!display_ || context.stageVideoCount() == 0) return;
  handVideosToCpu(context, [&](const gl::GlVideoSurface& s) {
    const std::string why = oversizedPicture(s);
    if (why.empty()) return false;
    // The predicate also sends the notice, so there is one for each video handed over, sent before
    // its surface is exchanged.
    if (onNotice) onNotice("rendering mode " + std::to_string(mode_) + ": " + why + ": the CPU draws it");
    return true;
  });
}

eagl::Context* StageGlDisplay::glContext() { return contexts_->mainContext(); }

bool StageGlDisplay::ensureDisplay(std::string& error) {
  const int32_t w = surface_->width(), h = surface_->height();
  // display_ is tested as well as the size: after a failed open the layer already has the new
  // size, and only the null display makes the next call try again.
  if (display_ && layer_.width() == w && layer_.height() == h) return true;
  // A new size: a new drawable and display context, and a whole frame.
  // The stage videos' surfaces go over to the new context (their textures
  // released with the old one, their planes uploaded again there); without
  // one they stay detached, for the CPU to take over.
  // So do the Stage3D layers of mode 4 (the devices' GL objects live on the
  // main context, which stays).
  std::vector<gl::GlVideoSurface*> videos;
  std::vector<gl::GlStage3DLayer*> layers;
  // Videos and layers are taken out before the reset, while the old display is still there to give
  // them up. The list of layers stays empty when the display is not a GlDirectDisplayContext.
  if (display_) videos = display_->takeVideoSurfaces();
  if (auto* direct = dynamic_cast<gl::GlDirectDisplayContext*>(display_.get())) layers = direct->takeStage3DLayers();
  display_.reset();
  platform_ = nullptr;
  // The layer gets its size before the open, since fillDisplayConfiguration reports the layer's
  // width and height to the platform.
  layer_.setSize(w, h);
  display_ = gl::openGlDisplayContext(mode_, this, w, h, error);
  needsWholeFrame_ = true;
  if (!display_) {
    // Nothing to draw through: the layers' devices have lost their GL.
    for (gl::GlStage3DLayer* l : layers) l->setDisabled(true);
    return false;
  }
  // A new display does not know a limit set earlier; it is told before the videos come over.
  display_->limitTextureSize(textureSizeLimit_);
  display_->adoptVideoSurfaces(videos);
  if (auto* direct = dynamic_cast<gl::GlDirectDisplayContext*>(display_.get())) direct->adoptStage3DLayers(layers);
  return true;
}

void StageGlDisplay::limitTextureSize(int32_t side) {
  // A negative side counts as 0, no limit. The value is stored even without a display, for
  // ensureDisplay to apply later.
  textureSizeLimit_ = std::max(0, side);
  if (display_) display_->limitTextureSize(textureSizeLimit_);
  needsWholeFrame_ = true;
}

bool StageGlDisplay::fail(const char* why) {
  // A null `why` leaves the text already in error_ to be reported. The result is false in either
  // case, so a caller can return it directly.
  if (why) error_ = why;
  if (onFailure) onFailure("rendering mode " + std::to_string(mode_) + " stopped (" + error_ + "): rendering on the CPU");
  return false;
}

void StageGlDisplay::copyPresented(const SRECT& area) {
  const std::vector<uint32_t>& shown = layer_.presentedFrame();
  const int32_t w = layer_.presentedWidth(), h = layer_.presentedHeight();
  // After a resize the last presented frame may still have the old size; its rows would then not
  // line up with the surface's, so nothing is copied.
  if (w != surface_->width() || h != surface_->height() || shown.size() < size_t(w) * size_t(h)) return;
  // The upper bound is clamped from x0 up, so the count is never negative. In a frame 100 wide,
  // -10 to 250 becomes 0 to 100, and 120 to 130 becomes the empty 100 to 100.
  const int32_t x0 = std::clamp(area.xmin, 0, w), x1 = std::clamp(area.xmax, x0, w);
  const int32_t y0 = std::clamp(area.ymin, 0, h), y1 = std::clamp(area.ymax, y0, h);
  for (int32_t y = y0; y < y1; ++y)
    std::copy_n(shown.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x0)), size_t(x1 - x0),
                surface_->pixels() + size_t(y) * size_t(w) + size_t(x0));
}

}  // namespace qz::host
