// Stencil masks, deferred clears and depth layers. The state lives in the
// current target's record and a few renderer fields; `updateGlState` turns
// it into colour-mask, depth and stencil calls after every change.
//
// Stencil bits: level L of nested masks (1 to 7) owns bit 1 << (7 - L);
// bit 0x80 is never a level bit and serves the winding modes.

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/driver/RectOps.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/internal/Gles.h"
#include "render/gl/mesh/Paint.h"

namespace qz::gl {

void GlDisplayListRenderer::clear(const SRECT* rect, uint32_t argb) {
  flushBatch();
  forgetClearedArea();
  RenderTargetState* t = currentTarget();
  if (!t) return;
  flushClears();
  t->pendingClears |= RenderTargetState::kClearColour;
  if (rect) pushClip(*rect, true);
  if (!context_->scissorEmpty()) {
    t->clearsEnabled |= RenderTargetState::kClearColour;
    t->clearsRequested |= RenderTargetState::kClearColour;
    t->clearColor = argb;
    t->colorClearRect = t->currentClip();
  }
  if (rect) popClip();
}

void GlDisplayListRenderer::openClearedArea(uint32_t colour) {
  RenderTargetState* t = currentTarget();
  cleared_.target = t && (colour >> 24) == 0xFF ? t : nullptr;
  if (!cleared_.target) return;
  cleared_.colour = colour;
  // Rows of 32 pixels: a box is looked for among those it spans.
  const float scale = float(renderScale_ > 0 ? renderScale_ : 1);
  cleared_.top = float(t->bounds.ymin) * scale;
  cleared_.rowHeight = 32 * scale;
  const size_t rows = size_t(std::max(0, t->bounds.ymax - t->bounds.ymin)) / 32 + 1;
  cleared_.rows.resize(rows);
  for (auto& row : cleared_.rows) row.clear();
  cleared_.last = {INFINITY, INFINITY, -INFINITY, -INFINITY};
}

namespace {

// The rows a box spans, clamped to the first and last.
std::pair<size_t, size_t> rowsOf(float y0, float y1, float top, float height, size_t rows) {
  auto at = [&](float y) {
    const float r = std::floor((y - top) / height);
    return r <= 0 ? size_t(0) : r >= float(rows - 1) ? rows - 1 : size_t(r);
  };
  return {at(y0), at(y1)};
}

}  // namespace

bool GlDisplayListRenderer::onClearedArea(const float box[4], uint32_t colour) const {
  if (!cleared_.target || cleared_.target != currentTarget() || colour != cleared_.colour) return false;
  if (!(box[0] <= box[2] && box[1] <= box[3])) return false;
  // Queued text draws after the batch but lies under what follows it.
  if (deferred_ && deferred_->mayOverlap(box[0], box[1], box[2], box[3])) return false;
  // Past this many boxes the fill is drawn: many fills of the cleared colour over a crowded area cost a
  // short look-up each, not one through every box of the frame.
  constexpr size_t kBoxesLookedAt = 1024;
  const auto [from, to] = rowsOf(box[1], box[3], cleared_.top, cleared_.rowHeight, cleared_.rows.size());
  size_t looked = 0;
  for (size_t r = from; r <= to; ++r) {
    looked += cleared_.rows[r].size();
    if (looked > kBoxesLookedAt) return false;
    for (const std::array<float, 4>& d : cleared_.rows[r])
      if (d[0] <= box[2] && box[0] <= d[2] && d[1] <= box[3] && box[1] <= d[3]) return false;
  }
  return true;
}

void GlDisplayListRenderer::markDrawn(const float box[4]) {
  if (!cleared_.target) return;
  if (!(box[0] <= box[2] && box[1] <= box[3])) {
    forgetClearedArea();
    return;
  }
  // Within the box kept last (a field's border within its background) it adds nothing to look through.
  const std::array<float, 4>& last = cleared_.last;
  if (last[0] <= box[0] && last[1] <= box[1] && box[2] <= last[2] && box[3] <= last[3]) return;
  cleared_.last = {box[0], box[1], box[2], box[3]};
  const auto [from, to] = rowsOf(box[1], box[3], cleared_.top, cleared_.rowHeight, cleared_.rows.size());
  for (size_t r = from; r <= to; ++r) cleared_.rows[r].push_back({box[0], box[1], box[2], box[3]});
}

bool GlDisplayListRenderer::dropCoveredClear(const SRECT& rect) {
  constexpr uint32_t C = RenderTargetState::kClearColour;
  RenderTargetState* t = currentTarget();
  if (!t || !pixelSaving_) return false;
  const bool opening = openingClear_.target == t && openingClear_.colour;
  if (!opening && !(t->pendingClears & t->clearsRequested & t->clearsEnabled & C)) return false;
  // A draw the stencil or depth test thins out leaves pixels as they were;
  // what is queued would draw first, over pixels the clear never reached.
  if (drawingMask_ || maskMode_ != 0 || t->maskTestBits || t->modeTestBits || depthLayerActive_ || t->depthTesting ||
      deferred_ || !batchIndices_.empty())
    return false;
  const SRECT& c = opening ? openingClear_.rect : t->colorClearRect;
  const SRECT clip = t->currentClip();
  auto within = [&c](const SRECT& r) {
    return r.xmin <= c.xmin && r.ymin <= c.ymin && c.xmax <= r.xmax && c.ymax <= r.ymax;
  };
  if (!rect::hasArea(c) || !within(rect) || !within(clip)) return false;
  forgetClearedArea();
  if (opening) {
    openingClear_.colour = false;
  } else {
    t->pendingClears &= ~C;
    t->clearsRequested &= ~C;
  }
  ++stats_.clearsDropped;
  return true;
}

void GlDisplayListRenderer::runOpeningClear() {
  RenderTargetState* t = currentTarget();
  if (!t || openingClear_.target != t) return;
  const OpeningClear c = openingClear_;
  openingClear_ = OpeningClear{};
  if (!c.colour) return;
  const bool scissorOn = !t->clips.empty();
  const SRECT remembered = t->currentClip();
  if (scissorOn) applyScissor(&c.rect);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(float(c.color >> 16 & 255) / 255.0f, float(c.color >> 8 & 255) / 255.0f, float(c.color & 255) / 255.0f,
               float(c.color >> 24) / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ++stats_.clears;
  updateGlState();
  if (scissorOn) applyScissor(&remembered);
}

void GlDisplayListRenderer::requestDepthClear(uint32_t value) {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t || !(t->pendingClears & RenderTargetState::kClearDepth)) return;
  if (context_->scissorEmpty()) return;
  t->clearsRequested |= RenderTargetState::kClearDepth;
  t->depthClearFlag = value;
  t->depthClearRect = t->currentClip();
}

void GlDisplayListRenderer::requestStencilClear(uint32_t value) {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t || !(t->pendingClears & RenderTargetState::kClearStencil)) return;
  if (t->clearsRequested & RenderTargetState::kClearStencil) return;
  t->clearsRequested |= RenderTargetState::kClearStencil;
  t->stencilClearMask = value;
  t->stencilClearRect = t->currentClip();
}

void GlDisplayListRenderer::clearWithBits(uint32_t bits) {
  RenderTargetState* t = currentTarget();
  GLbitfield gl = 0;
  if (bits & RenderTargetState::kClearColour) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    uint32_t c = t->clearColor;
    glClearColor(float(c >> 16 & 255) / 255.0f, float(c >> 8 & 255) / 255.0f, float(c & 255) / 255.0f,
                 float(c >> 24) / 255.0f);
    gl |= GL_COLOR_BUFFER_BIT;
    // NOTE: the coverage bit (0x8000) exists only on platforms with
    // coverage sampling, which this GL never reports.
  }
  if (bits & RenderTargetState::kClearDepth) {
    float x = t->depthClearFlag ? 1.0f - t->depthStep : 1.0f;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClearDepthf((x + 1.0f) * 0.5f);
    t->depthValue = x - t->depthStep;
    gl |= GL_DEPTH_BUFFER_BIT;
  }
  if (bits & RenderTargetState::kClearStencil) {
    glStencilMask(t->stencilClearMask);
    glClearStencil(0);
    gl |= GL_STENCIL_BUFFER_BIT;
  }
  glClear(gl);
  ++stats_.clears;
  updateGlState();
  t->pendingClears &= ~bits;
  t->clearsRequested &= ~bits;
}

void GlDisplayListRenderer::flushClears() {
  RenderTargetState* t = currentTarget();
  if (!t) return;
  runOpeningClear();
  uint32_t due = t->pendingClears & t->clearsRequested & t->clearsEnabled;
  if (!due) return;
  const bool scissorOn = !t->clips.empty();
  const SRECT remembered = t->currentClip();
  auto scissorTo = [&](const SRECT& r) {
    if (scissorOn) applyScissor(&r);
  };
  constexpr uint32_t C = RenderTargetState::kClearColour, D = RenderTargetState::kClearDepth,
                     S = RenderTargetState::kClearStencil;
  // 1. Colour, with depth and stencil of the same rectangle.
  if (due & C) {
    uint32_t bits = C;
    if ((due & D) && t->depthClearRect == t->colorClearRect) bits |= D;
    if ((due & S) && t->stencilClearRect == t->colorClearRect) bits |= S;
    scissorTo(t->colorClearRect);
    clearWithBits(bits);
    due &= ~bits;
  }
  // 2. Depth, with stencil of the same rectangle.
  if (due & D) {
    uint32_t bits = D;
    if ((due & S) && t->stencilClearRect == t->depthClearRect) bits |= S;
    scissorTo(t->depthClearRect);
    clearWithBits(bits);
    due &= ~bits;
  }
  // 3. Stencil alone.
  if (due & S) {
    scissorTo(t->stencilClearRect);
    clearWithBits(S);
  }
  // 4. The clip as it was.
  if (scissorOn) applyScissor(&remembered);
}

void GlDisplayListRenderer::maskLevelSetup() {
  RenderTargetState* t = currentTarget();
  maskBitsInUse_ |= currentMaskBit_;
  t->clearsEnabled |= RenderTargetState::kClearStencil;
  t->maskLevel += 1;
  t->levelBit = levelBitOf(t->maskLevel);
  t->maskWriteBits = t->levelBit;
  requestStencilClear(stencilAllBits_ & ~t->maskTestBits);
}

void GlDisplayListRenderer::beginMask(const SRECT& rect) {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (drawingMask_ || !t) return;
  if (!caps_.stencilClipping) pushClip(rect, true);
  uint32_t bit = maskDepth_ < 31 ? 1u << maskDepth_ : 0u;
  maskDepth_ += 1;
  currentMaskBit_ = bit;
  drawingMask_ = true;
  if (!context_->scissorEmpty()) {
    maskLevelSetup();
    updateGlState();
  }
}

void GlDisplayListRenderer::endMaskDefinition() {
  flushBatch();
  if (!drawingMask_) return;
  drawingMask_ = false;
  clearByMask_ = false;
  RenderTargetState* t = currentTarget();
  if (t && (maskBitsInUse_ & currentMaskBit_)) {
    t->maskWriteBits = 0;
    t->maskTestBits |= t->levelBit;
  }
  updateGlState();
}

void GlDisplayListRenderer::pushRectMask(const SRECT& rect, const FixedMatrix* matrix) {
  flushBatch();
  flushClears();
  RenderTargetState* t = currentTarget();
  if (drawingMask_ || !t) return;
  auto bookkeeping = [&] {
    uint32_t bit = maskDepth_ < 31 ? 1u << maskDepth_ : 0u;
    maskDepth_ += 1;
    currentMaskBit_ = bit;
  };
  if (!caps_.stencilClipping) {
    SRECT box = rect;
    // NOTE: the scissor box is scaled by the render scale while the
    // stencil form draws under the matrix alone; the two agree at scale 1,
    // and the frame driver that passes these matrices decides which holds.
    if (matrix) {
      FixedMatrix::transformRect(*matrix, rect, box);
      int32_t s = std::max(1, renderScale_);
      box = SRECT{box.xmin * s, box.xmax * s, box.ymin * s, box.ymax * s};
    }
    pushClip(box, true);
    bookkeeping();
    bool axisAligned = !matrix || (matrix->b == 0 && matrix->c == 0) || (matrix->a == 0 && matrix->d == 0);
    if (axisAligned) return;
  } else {
    bookkeeping();
  }
  // A rotated or skewed rectangle: drawn into the stencil.
  maskLevelSetup();
  drawingMask_ = true;
  updateGlState();
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  if (matrix)
    ts.matrix = *matrix;
  else
    FixedMatrix::setScaleFloat(ts.matrix, float(std::max(1, renderScale_)), float(std::max(1, renderScale_)));
  if (setupPaint(&ts, nullptr, 0, nullptr, nullptr, 0, nullptr))
    drawRect(float(rect.xmin), float(rect.ymin), float(rect.xmax), float(rect.ymax));
  drawingMask_ = false;
  t->maskWriteBits = 0;
  t->maskTestBits |= t->levelBit;
  updateGlState();
}

void GlDisplayListRenderer::popMask() {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t || maskDepth_ <= 0) return;
  if (maskBitsInUse_ & currentMaskBit_) {
    t->maskTestBits &= ~t->levelBit;
    t->pendingClears |= RenderTargetState::kClearStencil;
    t->maskLevel = std::max(0, t->maskLevel - 1);
    t->levelBit = levelBitOf(t->maskLevel);
    if (t->maskLevel == 0 && maskMode_ == 0) t->clearsEnabled &= ~RenderTargetState::kClearStencil;
    updateGlState();
    maskBitsInUse_ &= ~currentMaskBit_;
  }
  if (!caps_.stencilClipping) popClip();
  maskDepth_ -= 1;
  currentMaskBit_ = maskDepth_ == 0 ? 0 : maskDepth_ - 1 < 31 ? 1u << (maskDepth_ - 1) : 0u;
}

void GlDisplayListRenderer::beginMaskMode1(uint8_t value) {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t) return;
  flushClears();
  maskMode_ = 1;
  maskValue_ = value;
  t->modeWriteBits = stencilAllBits_ & ~(t->maskWriteBits | t->maskTestBits);
  t->clearsEnabled |= RenderTargetState::kClearStencil;
  if (drawingMask_) t->maskWriteBits = 0;
  updateGlState();
}

void GlDisplayListRenderer::setMaskMode2() {
  flushBatch();
  maskMode_ = 2;
  updateGlState();
}

void GlDisplayListRenderer::setMaskMode3() {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t) return;
  maskMode_ = 3;
  t->modeTestBits = t->modeWriteBits;
  t->modeWriteBits = 0;
  if (drawingMask_) t->maskWriteBits = t->levelBit;
  updateGlState();
}

void GlDisplayListRenderer::endMaskMode() {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t) return;
  maskMode_ = 0;
  t->modeTestBits = 0;
  t->pendingClears |= RenderTargetState::kClearStencil;
  if (t->maskLevel == 0) t->clearsEnabled &= ~RenderTargetState::kClearStencil;
  updateGlState();
}

void GlDisplayListRenderer::beginDepthLayer() {
  flushBatch();
  RenderTargetState* t = currentTarget();
  if (!t) return;
  t->clearsEnabled |= RenderTargetState::kClearDepth;
  // The first layer's depth clear resets the depth value: it runs before
  // the layer takes its value, so every draw of the layer shares it.
  flushClears();
  t->depthValue -= t->depthStep;
  if (t->depthValue <= -1.0f) t->depthValue = 1.0f - 2.0f * t->depthStep;
  depthLayerActive_ = true;
  updateGlState();
}

void GlDisplayListRenderer::endDepthLayer() {
  flushBatch();
  depthLayerActive_ = false;
  updateGlState();
}

void GlDisplayListRenderer::updateGlState() {
  RenderTargetState* t = currentTarget();
  if (!t) return;
  const int32_t mode = maskMode_;
  // 1. Drawing into the stencil: colour only for mask clears and mode 3.
  if (drawingMask_ || mode == 1 || mode == 2) {
    GLboolean c = (clearByMask_ || mode == 3) ? GL_TRUE : GL_FALSE;
    glColorMask(c, c, c, c);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
  } else {
    // 2. Colour on; the depth test of layers.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (t->depthTesting || depthLayerActive_) {
      glDepthMask(GL_TRUE);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(depthLayerActive_ ? GL_NOTEQUAL : GL_ALWAYS);
    } else {
      glDepthMask(GL_FALSE);
      glDisable(GL_DEPTH_TEST);
    }
  }
  // 3. No stencil bits: no test.
  uint32_t write = t->modeWriteBits | t->maskWriteBits;
  uint32_t test = t->modeTestBits | t->maskTestBits;
  if (write == 0 && test == 0) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  // 4. Pass where every enclosing level bit is set (or the count is non-zero).
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(t->modeTestBits ? GL_LESS : GL_EQUAL, GLint(t->maskWriteBits | t->maskTestBits), test);
  glStencilMask(write);
  // 5. What a drawn fragment does to the bits.
  if (mode == 2 && maskValue_ == 0) {
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
  } else if (mode == 2) {
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  } else if (mode == 1) {
    glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
  } else {
    glStencilOp(GL_KEEP, GL_KEEP, drawingMask_ ? GL_REPLACE : GL_KEEP);
  }
}

}  // namespace qz::gl
