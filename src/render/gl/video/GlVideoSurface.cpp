/*
 * Keeps decoded video pictures in a ring of plane buffers and draws the current one into the
 * display's framebuffer, above or beneath what is already there. A delivered picture is copied
 * into a ring slot and made current; a later draw binds that slot's planes, converts their colours
 * in the blit program and adds the committed rectangles. The recursive lock guards the ring, the
 * texture slots and the display pointer, and lets the methods call one another while holding it.
 * Drawing also holds the frame's own mutex, taken after the surface lock. Calls into the display's
 * plane list are made without the surface lock.
 */
#include "render/gl/video/GlVideoSurface.h"

#include <algorithm>
#include <mutex>

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

GlVideoSurface::GlVideoSurface(GlDisplayContext& display) : display_(&display), textures_(display) {
  display_->addResource(this);
}

GlVideoSurface::~GlVideoSurface() {
  GlDisplayContext* d = display();
  if (!d) return;
  // Called before the lock is taken, since the plane list's lock must not be acquired under this
  // one. Once the plane is out of the list, the textures can go.
  d->removePlane(this);
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // GL names can only be deleted with their context current. When it cannot be made current, the
    // release is skipped and the surface is still taken off the display's lists below.
    if (d->makeCurrent()) releaseTextures();
  }
  d->removeResource(this);
  d->forgetVideoSurface(this);
}

GlDisplayContext* GlVideoSurface::display() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return display_;
}

// Must run with the display's context current, because unlike the destructor it does not make it
// so. The textures go before the pointer is cleared: releaseTextures does nothing without a
// display. A second call is harmless, and the destructor later returns early.
void GlVideoSurface::detachDisplay() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!display_) return;
  releaseTextures();
  display_ = nullptr;
}

// Does nothing while a display is still attached, so moving to another one takes detachDisplay
// first. Visibility is read under the lock but acted on after it, to keep the lock order.
void GlVideoSurface::attachDisplay(GlDisplayContext& display) {
  bool shown;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (display_) return;
    display_ = &display;
    textures_.setDisplay(display);
    textures_.markStale();
    shown = geometry().visible;
    // Its textures went with the last display: the next frame draws it anew.
    if (planes(currentFrameIndex()))
      setCurrentFrame(currentFrameIndex(), width(), height());
  }
  display.addResource(this);
  // The plane list's lock is never taken under a surface's.
  if (shown) display.setPlane(this, true);
}

// Gives the current frame as separate Y, U and V planes for a caller that draws the video itself.
// The luma is not copied: out points into the ring buffer, while u and v point into storage. The
// result therefore holds only as long as that buffer is neither rewritten nor replaced and storage
// is left alone.
bool GlVideoSurface::currentPicture(VideoPicture& out, std::vector<uint8_t>& storage) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  GlVideoPlaneTextures* frame = planes(currentFrameIndex());
  if (!frame) return false;
  std::lock_guard<std::mutex> held(frame->mutex());
  const int32_t w = frame->frameWidth(), h = frame->frameHeight();
  if (w <= 0 || h <= 0 || frame->frameFormat() != GlVideoPlaneStore::kYuv420 || frame->planeCount() < 2)
    return false;
  const GlVideoPlaneStore::Plane& luma = frame->plane(0);
  const GlVideoPlaneStore::Plane& chroma = frame->plane(1);
  // Chroma pairs (Cb, Cr) interleaved at half size, rounded up.
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // A 5x3 picture has cw 3 and ch 2: each chroma row needs 6 bytes, storage gets 12, with u in
  // bytes 0 to 5 and v from byte 6.
  if (!luma.pixels || !chroma.pixels || luma.stride < w || chroma.stride < cw * 2) return false;
  storage.assign(size_t(cw) * size_t(ch) * 2, 0);
  uint8_t* u = storage.data();
  uint8_t* v = u + size_t(cw) * size_t(ch);
  for (int32_t r = 0; r < ch; ++r) {
    const uint8_t* row = chroma.pixels + size_t(r) * size_t(chroma.stride);
    for (int32_t c = 0; c < cw; ++c) {
      u[size_t(r) * size_t(cw) + size_t(c)] = row[2 * c];
      v[size_t(r) * size_t(cw) + size_t(c)] = row[2 * c + 1];
    }
  }
  const VideoColorSpace cs = colorSpace();
  out.planes = YuvPlanes{luma.pixels, u, v, luma.stride, cw};
  out.width = w, out.height = h;
  out.matrix = cs.matrix, out.fullRange = cs.fullRange;
  return true;
}

GlVideoPlaneTextures* GlVideoSurface::planes(int32_t index) const {
  // Every buffer of this ring is planes (createBuffer makes them).
  return static_cast<GlVideoPlaneTextures*>(buffer(index));
}

std::unique_ptr<VideoRingBuffer> GlVideoSurface::createBuffer(int32_t slot, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!display_ || slot < 0 || slot >= kFrames) return nullptr;
  auto p = std::make_unique<GlVideoPlaneTextures>(&textures_, display_->platformGl(), width, height);
  p->allocatePlanes();
  // The renderer gets a bare pointer while the ring owns the planes, which is why destroyBuffer
  // detaches the slot before freeing them.
  textures_.attachSlot(slot, p.get());
  return p;
}

void GlVideoSurface::destroyBuffer(int32_t slot) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The renderer lets go of the planes (and their textures) before they go.
  textures_.detachSlot(slot);
  FrameRingSurface::destroyBuffer(slot);
}

// Finds the buffer's slot by comparing pointers. A null buffer or one that is not in the ring
// changes nothing and answers false.
bool GlVideoSurface::present(VideoRingBuffer* buffer) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int32_t i = 0; buffer && i < kFrames; i++) {
    if (this->buffer(i) != buffer) continue;
    textures_.selectSlot(i);
    // The slot may be the one already selected but with new contents, so the textures are marked
    // stale even when the index stays the same.
    textures_.markStale();
    return FrameRingSurface::present(buffer);
  }
  return false;
}

bool GlVideoSurface::resizeAllBuffers(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const bool resized = FrameRingSurface::resizeAllBuffers(width, height);
  // Slots run from 0 to kFrames - 1, so -1 matches none of them; the next present selects one
  // again.
  textures_.selectSlot(-1);
  return resized;
}

bool GlVideoSurface::createPlaneTextures(int32_t index, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!display_ || index < 0 || index >= kFrames) return false;
  // New planes in the slot, whatever it held.
  destroyBuffer(index);
  // createBuffer may answer null; the slot then stays empty, as the old planes are already gone.
  buffers_[index] = createBuffer(index, width, height);
  return buffers_[index] != nullptr;
}

void GlVideoSurface::destroyPlaneTextures(int32_t index) { destroyBuffer(index); }

bool GlVideoSurface::selectFrame(int32_t index) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  VideoRingBuffer* b = buffer(index);
  return b && present(b);
}

bool GlVideoSurface::deliverPicture(int32_t index, const VideoPicture& picture) {
  if (index < 0 || index >= kFrames || picture.width <= 0 || picture.height <= 0 || !picture.planes.y ||
      picture.planes.yStride < picture.width)
    return false;
  // Held until present returns, so a draw cannot pair the new colour space with the old picture or
  // meet a half-written slot.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!display_) return false;
  const VideoColorSpace cs = colorSpace();
  if (cs.matrix != picture.matrix || cs.fullRange != picture.fullRange)
    setColorSpace(picture.matrix, picture.fullRange);
  // The slot's buffer at the picture's size. The player's thread may hold
  // textures of an old size: it draws under this lock, so they go here,
  // before the new planes.
  GlVideoPlaneTextures* slot = static_cast<GlVideoPlaneTextures*>(reuseBuffer(index, picture.width, picture.height));
  if (!slot) return false;
  const VideoPlaneRecord record{picture.planes.y, picture.planes.u, picture.planes.v, nullptr};
  slot->lock(&picture);
  slot->writeYuvRows(record, 0, picture.height, picture.planes.yStride, picture.planes.chromaStride, 0);
  // The slot's own lock ends before present; the surface lock still keeps drawPlane out.
  slot->unlock();
  return present(slot);
}

void GlVideoSurface::commitFrameBuffer(const VideoRect* sources, const VideoRect* destinations, int32_t count) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  frameBuffer_.commit(sources, destinations, count);
  markRedraw();
}

// Only stores the size, with negatives stored as 0. The ring's buffers follow the picture's size
// in deliverPicture.
bool GlVideoSurface::resize(int32_t width, int32_t height) {
  storeSize(std::max(0, width), std::max(0, height));
  return true;
}

bool GlVideoSurface::hasNewPicture() const { return needsRedraw() || frameBuffer_.changed(); }

PlaneColourRecord GlVideoSurface::colourRecord() const {
  PlaneColourRecord r{};
  colorMatrix(r.m);
  r.blackLevel = blackLevel();
  return r;
}

bool GlVideoSurface::apply(const VideoGeometry& geometry) {
  if (display_) display_->setPlane(this, geometry.visible);
  return geometry.visible;
}

#ifdef QZ_HAVE_GLES2

bool GlVideoSurface::drawPlane(GlBlitProgramSet& programs, const float projection[4], bool beneath) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Taken before drawing, whether or not something is drawn below.
  takeRedraw();
  // The rectangles lie over the picture: beneath the frame they go first.
  if (beneath) {
    const bool rects = drawFrameBuffer(true);
    if (drawPicture(programs, projection, true)) return true;
    // Without a picture the area is black, as a hole of the CPU frame shows:
    // what lies in it already stays, over black, and the background drawn
    // beneath the frame does not show through.
    if (rects) opaqueOverBlack(geometry().viewport);
    return rects;
  }
  const bool picture = drawPicture(programs, projection, false);
  // drawFrameBuffer comes first in the expression: the other way round, || would skip the
  // rectangles whenever a picture was drawn.
  return drawFrameBuffer(false) || picture;
}

void GlVideoSurface::opaqueOverBlack(const SRECT& d) {
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  GLint view[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, view);
  // The box in framebuffer pixels: a screen drawn at twice its size has
  // two a pixel of the box.
  const float k = display_ ? display_->viewportScale() : 1;
  // GL rows count from the bottom, so ymax gives the lower edge. With a view 800 high and k 2,
  // ymin 10 and ymax 60 become y1 780 and y0 680.
  GLint x0 = GLint(float(d.xmin) * k), y0 = view[3] - GLint(float(d.ymax) * k), x1 = GLint(float(d.xmax) * k),
        y1 = view[3] - GLint(float(d.ymin) * k);
  if (scissored) {
    x0 = std::max(x0, box[0]), y0 = std::max(y0, box[1]);
    x1 = std::min(x1, box[0] + box[2]), y1 = std::min(y1, box[1] + box[3]);
  }
  glEnable(GL_SCISSOR_TEST);
  // The intersection may be empty and its size negative, which glScissor refuses, leaving the old
  // box in force. Clamped to 0, the clear touches nothing.
  glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
  // Premultiplied colours with alpha 1 are themselves over black.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glScissor(box[0], box[1], box[2], box[3]);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  // The box and the scissor switch are put back, but the clear colour is not, so the display's
  // cached state no longer holds.
  if (display_) display_->markStateDirty();
}

bool GlVideoSurface::drawPicture(GlBlitProgramSet& programs, const float projection[4], bool beneath) {
  const VideoGeometry g = geometry();
  GlVideoPlaneTextures* frame = planes(currentFrameIndex());
  if (!display_ || !g.visible || !frame || frame->frameWidth() <= 0) return false;
  const SRECT& d = g.viewport;
  const SRECT& s = g.source;
  // Keeps the planes from being rewritten between binding and drawing; held until the method
  // returns.
  std::lock_guard<std::mutex> held(frame->mutex());
  // Shown at its own size every sample is one texel: nearest keeps the
  // chroma of each pair as the picture has it; scaled, samples blend.
  const bool oneToOne = d.xmax - d.xmin == s.xmax - s.xmin && d.ymax - d.ymin == s.ymax - s.ymin;
  frame->setFilter(oneToOne ? GL_NEAREST : GL_LINEAR);
  // Leaves before scissor, mask or clear colour change, so there is nothing to restore on this
  // path.
  if (!frame->bindPlanes(0, oneToOne ? 1 : 2)) return false;
  const float sx = frame->texelScaleX(), sy = frame->texelScaleY();
  const float x0 = float(d.xmin), x1 = float(d.xmax), y0 = float(d.ymin), y1 = float(d.ymax);
  // Source edges are in picture pixels and are scaled to texture coordinates: with sx 1/640, an
  // xmax of 320 gives u1 0.5.
  const float u0 = float(s.xmin) * sx, u1 = float(s.xmax) * sx, v0 = float(s.ymin) * sy, v1 = float(s.ymax) * sy;
  // Four corners of x, y, u, v: ymin left and right, then ymax left and right.
  const float vertices[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
  const PlaneColourRecord colour = colourRecord();
  // The conversion leaves alpha 0; the picture is opaque: its area's alpha
  // is set to 1 (first, or after it went beneath) and kept while the
  // colours are drawn.
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  GLint view[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, view);
  const GLint h = view[3];
  const float k = display_->viewportScale();
  GLint ax0 = GLint(float(d.xmin) * k), ay0 = h - GLint(float(d.ymax) * k), ax1 = GLint(float(d.xmax) * k),
        ay1 = h - GLint(float(d.ymin) * k);
  if (scissored) {
    ax0 = std::max(ax0, box[0]), ay0 = std::max(ay0, box[1]);
    ax1 = std::min(ax1, box[0] + box[2]), ay1 = std::min(ay1, box[1] + box[3]);
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(ax0, ay0, std::max(0, ax1 - ax0), std::max(0, ay1 - ay0));
  glClearColor(0, 0, 0, 1);
  if (beneath) {
    // Blending beneath depends on the alpha already in the target. Setting it to 1 before this
    // quad would hide the picture completely, so the clear follows.
    programs.drawQuad(projection, vertices, &colour, GlBlitProgramSet::Blend::kBeneath, frame->programType(),
                      colour.blackLevel);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
  } else {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
    // Alpha writes are off for the quad, or the conversion's 0 would replace the 1 just cleared
    // in.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    programs.drawQuad(projection, vertices, &colour, false, frame->programType(), colour.blackLevel);
  }
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glScissor(box[0], box[1], box[2], box[3]);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  frame->unbindPlanes(0);
  display_->markStateDirty();
  return true;
}

bool GlVideoSurface::drawFrameBuffer(bool beneath) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const VideoGeometry g = geometry();
  if (!display_ || !g.visible || !frameBuffer_.hasRects()) return false;
  // Passes only the viewport's corner, not its size.
  frameBuffer_.draw(float(g.viewport.xmin), float(g.viewport.ymin), display_->blitPrograms(), display_->projection(),
                    beneath ? GlBlitProgramSet::Blend::kBeneath : GlBlitProgramSet::Blend::kOver);
  glDisable(GL_BLEND);
  display_->markStateDirty();
  return true;
}

// Needs the context current.
void GlVideoSurface::releaseTextures() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!display_) return;
  textures_.releaseGl();
  frameBuffer_.releaseGl();
}

#else

// Without GLES2 nothing is drawn and no GL is called here; the ring and currentPicture code above
// is built unchanged.
bool GlVideoSurface::drawPlane(GlBlitProgramSet&, const float*, bool) { return false; }
bool GlVideoSurface::drawPicture(GlBlitProgramSet&, const float*, bool) { return false; }
void GlVideoSurface::opaqueOverBlack(const SRECT&) {}
bool GlVideoSurface::drawFrameBuffer(bool) { return false; }
void GlVideoSurface::releaseTextures() {}

#endif

}  // namespace qz::gl
