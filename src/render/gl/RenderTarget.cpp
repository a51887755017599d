/*
 * Drawing goes into the first of up to three framebuffers, and recorded steps then carry the
 * pixels to the screen's framebuffer or to a texture, resolving samples and scaling down on the
 * way. The setters make no GL calls: they store what is wanted and raise dirty_ when something
 * changes. bind() rebuilds a dirty target and binds the framebuffer to draw into, and resolve()
 * runs the steps afterwards and refuses while dirty_ is set. An on-screen target also needs a
 * successful attachDrawableRenderbuffer() first, because its size and its final framebuffer come
 * from there. GL work needs the owning context to be current, destruction included. Builds without
 * GLES2 get stubs that report failure.
 */
#include "render/gl/RenderTarget.h"

#include <algorithm>

#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlPlatform.h"

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {

namespace {

// The core GLES3 header holds no vendor extension tokens, so the two that the coverage slot needs
// are declared here.
constexpr uint32_t kCoverageAttachmentNv = 0x8ED2;
constexpr uint32_t kCoverageComponent4Nv = 0x8ED1;

// Doubles p until it reaches v: 300 gives 512, 256 stays 256, and zero or a negative value gives
// 1. The cap at 1 << 30 stops the shift before it would overflow, so a larger v comes back as 1 <<
// 30.
int32_t roundUpPow2(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

// Clearing the lowest set bit leaves zero only when there was a single one: 256 & 255 is 0, while
// 300 & 299 is 296. Zero would pass that test too, hence v > 0.
bool isPow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Adding 31 and clearing the low five bits moves up to the next multiple of 32: 300 becomes 320,
// and 320 stays 320.
int32_t roundUp32(int32_t v) { return (v + 31) & ~31; }

// Positions arrive as fractions of the viewport from 0 to 1 and are stretched to clip space from
// -1 to 1, so drawScaled() can divide pixels by the target size and needs no matrix.
const char kRtVertexShader[] =
    "attribute vec2 posAttr;\nattribute vec2 texAttr;\nvarying vec2   texVary;\nvoid main() {\n  gl_Position.xy = "
    "2.0*posAttr - 1.0;\n  gl_Position.zw = vec2(0.0, 1.0);\n  texVary = texAttr;\n}\n";
const char kRtFragmentShader[] =
    "precision mediump float;\nvarying vec2      texVary;\nuniform sampler2D img;\nvoid main() {\n  gl_FragColor = "
    "texture2D(img, texVary);\n}\n";

}  // namespace

// No GL object is made here, so a target can be constructed before a context is current. The
// platform is borrowed and not deleted, so it has to outlive the use of this target.
RenderTarget::RenderTarget(GLPlatform* platform, bool onScreen) : platform_(platform), onScreen_(onScreen) {}

RenderTarget::~RenderTarget() { releaseGlObjects(); }

// Writes into the platform's own table, in the on-screen row at level 0, so other targets that
// share the platform see the new count as well.
void RenderTarget::setScreenSamples(int32_t count) {
  if (platform_) platform_->antialiasTable_[1][0].samples = count;
}

// Records the screen size apart from width_ and height_, which for the screen are read from the
// drawable in attachDrawableRenderbuffer(). Coming from off-screen use, it also forgets the
// caller's texture, as a chain ending there no longer applies.
void RenderTarget::setScreenSize(int32_t width, int32_t height) {
  if (!onScreen_) {
    onScreen_ = true;
    attachTextureDirectly_ = false;
    callerTexture_ = 0;
    dirty_ = true;
  }
  if (width != screenWidth_ || height != screenHeight_) dirty_ = true;
  screenWidth_ = width;
  screenHeight_ = height;
}

// Makes the target draw into textures or renderbuffers of its own. Leaving the screen or a
// caller's texture forces a rebuild even at an unchanged size, because the end of the chain
// differs.
void RenderTarget::setOffscreenSize(int32_t width, int32_t height) {
  if (onScreen_ || callerTexture_) {
    onScreen_ = false;
    callerTexture_ = 0;
    dirty_ = true;
  }
  if (width != width_ || height != height_) dirty_ = true;
  width_ = width;
  height_ = height;
}

// The texture stays the caller's property: its name is stored and attached, but it is never
// deleted here. Calling again with identical arguments leaves dirty_ alone, so a caller may repeat
// this for each frame without a rebuild.
void RenderTarget::setTexture(uint32_t texture, int32_t width, int32_t height, bool attachDirectly) {
  if (onScreen_ || texture != callerTexture_ || width != width_ || height != height_ ||
      attachDirectly != attachTextureDirectly_)
    dirty_ = true;
  onScreen_ = false;
  callerTexture_ = texture;
  width_ = width;
  height_ = height;
  attachTextureDirectly_ = attachDirectly;
}

// Compares with the value the last successful rebuild used, not with the last request. Since
// dirty_ is raised here but not lowered, switching there and back before a rebuild still leaves
// the target dirty.
void RenderTarget::setPlain(bool plain) {
  requestedPlain_ = plain;
  if (plain != appliedPlain_) dirty_ = true;
}

void RenderTarget::setAntialiasLevel(int32_t level) {
  requestedLevel_ = level;
  if (level != appliedLevel_) dirty_ = true;
}

void RenderTarget::setDepthStencil(bool on) {
  requestedDepthStencil_ = on;
  if (on != appliedDepthStencil_) dirty_ = true;
}

// There is no applied copy of this flag, so the comparison must come before the assignment.
void RenderTarget::setForceTextureAttachment(bool on) {
  if (on != forceTextureAttachment_) dirty_ = true;
  forceTextureAttachment_ = on;
}

// Keeps one rectangle, so a second request before the next bind() replaces the first. The order
// changes to x range then y range, the layout that resolve() uses for its areas too.
void RenderTarget::requestCopyBack(const GlRect& rect) {
  copyBackPending_ = true;
  copyBackRect_[0] = rect.xmin;
  copyBackRect_[1] = rect.xmax;
  copyBackRect_[2] = rect.ymin;
  copyBackRect_[3] = rect.ymax;
}

// Tells whether a framebuffer may have a texture as its colour. When false, a caller's texture is
// filled by a copy in resolve(), and the framebuffer that would end in it gets the
// kSlotTextureColour renderbuffer.
bool RenderTarget::texAttach() const {
  return attachTextureDirectly_ || forceTextureAttachment_ || (platform_ && platform_->renderToTexture_);
}

// The result is the caller's texture if there is one, otherwise the last texture of the chain.
// Zero means that the result is not in a texture.
uint32_t RenderTarget::texture() const {
  if (callerTexture_) return callerTexture_;
  return textureCount_ > 0 ? textures_[textureCount_ - 1] : 0;
}

// This is where drawing goes: the head of the chain or, without a chain, the screen itself.
uint32_t RenderTarget::framebuffer() const {
  if (framebufferCount_ > 0) return framebuffers_[0];
  return onScreen_ ? screenFramebuffer_ : 0;
}

// Steps store indices rather than GL names. With framebufferCount_ at 2, a step whose destination
// is 2 reaches the screen's framebuffer on screen and name 0 otherwise.
uint32_t RenderTarget::framebufferName(int32_t index) const {
  if (index < 0) return 0;
  // One past the chain: the screen's framebuffer.
  if (index >= framebufferCount_) return onScreen_ ? screenFramebuffer_ : 0;
  return framebuffers_[index];
}

// Works like framebufferName(): the index just past the owned textures stands for the caller's
// texture, which is why rebuildChain() can drop the last texture from the count without changing
// the steps.
uint32_t RenderTarget::textureName(int32_t index) const {
  if (index < 0) return 0;
  if (index >= textureCount_) return callerTexture_;
  return textures_[index];
}

// With a 4-sample mode and a blit, framebuffer 1 draws into texture 0. Once the caller's texture
// takes over that place textureCount_ is 0, so framebufferTexture_[1] == 0 matches. A framebuffer
// without a texture holds -1 and cannot match.
bool RenderTarget::framebufferEndsInCallerTexture(int32_t fb) const {
  return callerTexture_ != 0 && fb < framebufferCount_ && framebufferTexture_[fb] == textureCount_;
}

#ifdef QZ_HAVE_GLES2

// Puts the platform's renderbuffer behind the screen's framebuffer, gives it matching depth and
// stencil, then rebuilds the chain in front of it. An unchanged renderbuffer on a target that is
// not dirty returns at once unless force is set. The renderbuffer binding is restored, the
// framebuffer binding is not.
bool RenderTarget::attachDrawableRenderbuffer(uint32_t renderbuffer, bool force) {
  if (!force && screenRenderbuffer_ == renderbuffer && screenFramebuffer_ && !dirty_) return true;
  // Errors left by earlier GL calls are drained here, otherwise the check after the attachments
  // would blame this method for them.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!screenFramebuffer_) glGenFramebuffers(1, &screenFramebuffer_);
  if (!screenFramebuffer_) return false;
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  GLint w = 0, h = 0, samples = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
  glBindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  // Depth and stencil follow the colour's size and sample count.
  if (w > 0 && h > 0 &&
      (!screenDepthStencil_ || w != screenDepthWidth_ || h != screenDepthHeight_ || samples != screenDepthSamples_)) {
    // The name is made once and kept. Later changes of size or sample count give the same
    // renderbuffer new storage.
    if (!screenDepthStencil_) glGenRenderbuffers(1, &screenDepthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, screenDepthStencil_);
    GLPlatform::renderbufferStorageAny(GL_RENDERBUFFER, 0, samples, GL_DEPTH24_STENCIL8, w, h);
    screenDepthSamples_ = samples;
    screenDepthWidth_ = w;
    screenDepthHeight_ = h;
  }
  if (screenDepthStencil_) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, screenDepthStencil_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, screenDepthStencil_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
  status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  bool error = glGetError() != GL_NO_ERROR;
  if (error || status_ != GL_FRAMEBUFFER_COMPLETE) {
    // A failed attachment is taken off again and the name forgotten, so the early return above
    // cannot mistake it for a working one on the next call.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    screenRenderbuffer_ = 0;
    dirty_ = true;
    return false;
  }
  // This has to be set before rebuild(), which turns down an on-screen target that has no
  // renderbuffer.
  screenRenderbuffer_ = renderbuffer;
  // The size comes from the renderbuffer, not from setScreenSize(). Copying it to the screen size
  // as well means that a later setScreenSize() with the same numbers does not raise dirty_.
  width_ = w;
  height_ = h;
  screenWidth_ = w;
  screenHeight_ = h;
  attachingDrawable_ = true;
  bool built = rebuild();
  attachingDrawable_ = false;
  if (!built) {
    dirty_ = true;
    return false;
  }
  // Until this is cleared, bind() fails on a dirty target instead of rebuilding against the old
  // drawable.
  drawableChanged_ = false;
  return true;
}

// On screen without super-sampling no chain is kept: framebufferCount_ is 0, framebuffer() yields
// the screen's own framebuffer, and resolve() has no steps to run. An off-screen target goes
// through rebuildChain() in each case.
bool RenderTarget::rebuild() {
  if (onScreen_) {
    if (!screenRenderbuffer_ && !attachingDrawable_) return false;
    // The drawable carries the level's multisampling itself (the platform
    // resolves it at present); only super-sampling needs a chain here.
    int32_t level = requestedPlain_ ? 0 : std::clamp(requestedLevel_, 0, 3);
    if (platform_ && platform_->antialiasTable_[1][level].superSample >= 2) {
      if (!rebuildChain()) return false;
    } else {
      releaseChain();
      scale_ = 1.0f;
      renderWidth_ = outputWidth_ = width_;
      renderHeight_ = outputHeight_ = height_;
    }
    dirty_ = false;
    // These copies are what the setters compare with, so they change only when a rebuild has
    // succeeded.
    appliedLevel_ = requestedLevel_;
    appliedPlain_ = requestedPlain_;
    appliedDepthStencil_ = requestedDepthStencil_;
    return true;
  }
  return rebuildChain();
}

// Deletes the chain but leaves the screen's framebuffer and its depth buffer, which belong to the
// drawable. Names and sizes are zeroed together, since rebuildChain() takes a nonzero name as an
// object it may keep.
void RenderTarget::releaseChain() {
  for (uint32_t& fb : framebuffers_)
    if (fb) glDeleteFramebuffers(1, &fb), fb = 0;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    if (renderbuffers_[slot]) glDeleteRenderbuffers(1, &renderbuffers_[slot]);
    renderbuffers_[slot] = 0;
    renderbufferSizes_[slot][0] = renderbufferSizes_[slot][1] = 0;
  }
  for (int32_t i = 0; i < 3; ++i) {
    if (textures_[i]) glDeleteTextures(1, &textures_[i]);
    textures_[i] = 0;
    textureSizes_[i][0] = textureSizes_[i][1] = 0;
  }
  framebufferCount_ = textureCount_ = stepCount_ = 0;
}

// Expects an empty slot, as the old name would be overwritten; rebuildChain() deletes it first.
// Formats are tried in order until the GL accepts one, and size and counts are recorded only then.
// The new renderbuffer stays bound, and the caller restores the binding.
bool RenderTarget::makeRenderbuffer(int32_t slot, int32_t width, int32_t height, int32_t samples, int32_t coverage) {
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glGenRenderbuffers(1, &name);
  if (!name || glGetError() != GL_NO_ERROR) return false;
  // Stored before any storage is allocated, so that after a failure releaseChain() finds the name
  // and deletes it.
  renderbuffers_[slot] = name;
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  GLenum formats[3] = {GL_NONE, GL_NONE, GL_NONE};
  switch (slot) {
    case kSlotColour:
    case kSlotTextureColour:
      // The 16-bit flag only changes which format is tried first, so a refused one still falls
      // back to the other depth.
      if (platform_->sixteenBitRenderTargets_) {
        formats[0] = GL_RGBA4, formats[1] = GL_RGBA8, formats[2] = GL_RGBA;
      } else {
        formats[0] = GL_RGBA8, formats[1] = GL_RGBA4, formats[2] = GL_RGBA;
      }
      break;
    case kSlotDepth: formats[0] = GL_DEPTH_COMPONENT16, formats[1] = GL_DEPTH_COMPONENT; break;
    case kSlotStencil: formats[0] = GL_STENCIL_INDEX8; break;
    case kSlotDepthStencil: formats[0] = GL_DEPTH24_STENCIL8; break;
    case kSlotCoverage: formats[0] = kCoverageComponent4Nv; break;
    default: return false;
  }
  for (GLenum format : formats) {
    if (format == GL_NONE) break;
    if (samples < 1 && coverage < 1)
      glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    else
      GLPlatform::renderbufferStorageAny(GL_RENDERBUFFER, coverage, samples, format, width, height);
    if (glGetError() == GL_NO_ERROR) {
      renderbufferSizes_[slot][0] = width;
      renderbufferSizes_[slot][1] = height;
      renderbufferSamples_[slot] = samples;
      renderbufferCoverage_[slot] = coverage;
      return true;
    }
  }
  return false;
}

// The chain follows the level's anti-aliasing mode: which framebuffers
// exist, what each draws into, and the steps that carry pixels onwards.
bool RenderTarget::rebuildChain() {
  if (!platform_) return false;
  // 1. Nothing to draw into.
  if (width_ <= 0 || height_ <= 0) return false;
  // Only the counts restart. The GL names and their sizes stay, so the later stages can keep the
  // objects that still suit.
  framebufferCount_ = textureCount_ = stepCount_ = 0;
  // 2. The mode of the level.
  int32_t level = requestedPlain_ ? 0 : std::clamp(requestedLevel_, 0, 3);
  // Row 0 of the table is for off-screen targets and row 1 for the screen. The level was clamped
  // to 0 to 3, and a plain target uses level 0.
  const AntialiasMode mode = platform_->antialiasTable_[onScreen_ ? 1 : 0][level];
  // NOTE: an on-screen chain draws into textures and ends in the screen's
  // framebuffer, which the platform's renderbuffer is attached to apart
  // from the chain; within the chain no screen renderbuffer is attached.
  const bool screenAttached = false;
  // 3. Reuse policy.
  bool fit = (!requestedPlain_ && platform_->framebufferObjectNonOES_ == 0) ? true
                                                                            : (onScreen_ ? screenAttached : false);
  // 4., 5. What the mode needs.
  bool ms = mode.samples > 1, cov = mode.coverageSamples > 1, ss = mode.superSample >= 2;
  // Multisampled or coverage-sampled pixels have to be resolved before they can be used. Without
  // either, and without super-sampling, a second pass is still wanted when an attachable caller's
  // texture has a side such as 300 on a platform that works with power-of-two textures.
  bool needResolve = ms || cov;
  bool ta = texAttach();
  if (!ss && !ms && !cov)
    needResolve = ta && callerTexture_ && fit && platform_->powerOfTwoTextures_ && (!isPow2(width_) || !isPow2(height_));
  // 6. The first framebuffer.
  auto newTexture = [this] { return textureCount_++; };
  auto addFramebuffer = [&](bool withTexture) {
    int32_t i = framebufferCount_++;
    // The value -1 marks a framebuffer whose colour is a renderbuffer.
    framebufferTexture_[i] = withTexture ? newTexture() : -1;
    return i;
  };
  // A multisampled first framebuffer needs a renderbuffer for its colour. Otherwise drawing goes
  // straight into a texture, provided a caller's texture, the force flag or the platform asks for
  // it.
  bool firstIsTexture = mode.samples < 2 && (mode.coverageSamples < 2 || mode.isCoverageSample) &&
                        (callerTexture_ || forceTextureAttachment_ || platform_->renderToTexture_);
  addFramebuffer(firstIsTexture && (!onScreen_ || !screenAttached));
  // 7. Resolve steps.
  const bool apple = platform_->framebufferMultisample_ == kApple;
  if (platform_->framebufferBlit_) {
    // A multisampled frame at twice the size resolves at that size first:
    // a blit cannot resolve and scale at once.
    if ((ms || cov) && ss) {
      // Example for the screen with 4 samples at twice the size: framebuffer 0 is a renderbuffer,
      // this step resolves 0 into framebuffer 1 with texture 0, and the scaled draw takes texture
      // 0 to framebuffer 2. Stage 8 then drops framebuffer 2, so index 2 means the screen.
      int32_t source = framebufferCount_ - 1;
      int32_t destination = addFramebuffer(true);
      steps_[stepCount_++] = {kStepResolveBlit, source, destination, -1};
    }
    if (ss) needResolve = true;
    if ((ms || cov) && ss && onScreen_) {
      // Drawn down into the screen, which may be multisampled itself (a
      // blit could not write into it).
      int32_t texture = textureCount_ - 1;
      int32_t destination = addFramebuffer(true);
      steps_[stepCount_++] = {kStepScaledDraw, -1, destination, texture};
    } else if (needResolve) {
      int32_t source = framebufferCount_ - 1;
      int32_t destination = addFramebuffer(true);
      steps_[stepCount_++] = {kStepBlit, source, destination, -1};
    }
  } else if (apple) {
    if (needResolve) {
      int32_t source = framebufferCount_ - 1;
      int32_t destination = addFramebuffer(!onScreen_ || !screenAttached);
      steps_[stepCount_++] = {kStepAppleResolve, source, destination, -1};
    }
    if (ss) {
      int32_t texture = textureCount_ - 1;
      int32_t destination = addFramebuffer(true);
      steps_[stepCount_++] = {kStepScaledDraw, -1, destination, texture};
    }
  } else {
    // Without a blit or the Apple resolve, the pixels are copied from the last framebuffer into a
    // new texture. The destination of -1 tells resolve() to bind just the source.
    if (needResolve) steps_[stepCount_++] = {kStepCopyToTexture, framebufferCount_ - 1, -1, newTexture()};
    if (ss || onScreen_) {
      int32_t texture = textureCount_ - 1;
      int32_t destination = addFramebuffer(true);
      steps_[stepCount_++] = {kStepScaledDraw, -1, destination, texture};
    }
  }
  // 8. On screen the last step writes to the screen's framebuffer.
  if (framebufferCount_ > 1 && ((onScreen_ && !apple) || (drawableChanged_ && apple))) {
    // The step keeps its destination index, which is now one past the chain and so resolves to the
    // screen in framebufferName(). The texture planned for the dropped framebuffer goes with it.
    --framebufferCount_;
    if (framebufferTexture_[framebufferCount_] >= 0) --textureCount_;
  }
  // 9. The caller's texture is the last one.
  bool callerColourRenderbuffer = false;
  if (callerTexture_ && textureCount_ > 0) {
    // Dropping the last texture from the owned ones leaves its index equal to textureCount_, which
    // is how textureName() and framebufferEndsInCallerTexture() recognise the caller's texture.
    --textureCount_;
    callerColourRenderbuffer = !ta;
  }
  // 10. Which renderbuffer slots the chain uses.
  std::fill(std::begin(slotUsed_), std::end(slotUsed_), false);
  // The first framebuffer needs a colour renderbuffer exactly when it has no texture.
  slotUsed_[kSlotColour] = framebufferTexture_[0] < 0;
  slotUsed_[kSlotTextureColour] = callerColourRenderbuffer;
  // Depth and stencil are left out only for a plain target that did not ask for them. A target
  // that is not plain gets them regardless of the request.
  if (!(requestedPlain_ && !requestedDepthStencil_)) {
    if (platform_->packedDepthStencil_) {
      slotUsed_[kSlotDepthStencil] = true;
    } else {
      slotUsed_[kSlotDepth] = slotUsed_[kSlotStencil] = true;
    }
  }
  slotUsed_[kSlotCoverage] = mode.isCoverageSample;
  // 11. Render size and allocation size.
  if (!ss) {
    scale_ = 1.0f;
    renderWidth_ = width_;
    renderHeight_ = height_;
  } else {
    // With a limit of 4096, a longer side of 2000 draws at 4000. A side of 3000 would need 6000,
    // so the integer division 4096 / 3000 gives a scale of 1. In this branch the quotient cannot
    // exceed 1, so the scale ends up as either 2 or 1.
    int32_t m = std::max(width_, height_);
    scale_ = 2.0f;
    // NOTE: a side above the GL's limit would give a factor of 0 and an
    // empty frame; it draws unscaled instead (and fails on the size).
    if (platform_->maxRenderSize_ < 2 * m) scale_ = float(std::max(1, platform_->maxRenderSize_ / m));
    renderWidth_ = int32_t(scale_ * float(width_));
    renderHeight_ = int32_t(scale_ * float(height_));
  }
  // The allocation may exceed the render size: 300 by 200 becomes 320 by 224, or 512 by 256 with
  // power-of-two textures. Code that samples or reports sizes therefore has to tell the two apart.
  int32_t allocW = renderWidth_, allocH = renderHeight_;
  if (!onScreen_) {
    if (platform_->powerOfTwoTextures_) allocW = roundUpPow2(allocW), allocH = roundUpPow2(allocH);
    // With fit set, a kept buffer must match exactly further down. Taking over the size of a
    // larger buffer with equal sample counts makes it match, so a shrinking target does not
    // reallocate. Only the first existing buffer among the used slots is consulted.
    if (fit && !framebufferEndsInCallerTexture(0)) {
      for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (slot == kSlotScreen || !slotUsed_[slot] || !renderbuffers_[slot]) continue;
        if (renderbufferSizes_[slot][0] >= allocW && renderbufferSizes_[slot][1] >= allocH &&
            renderbufferSamples_[slot] == mode.samples && renderbufferCoverage_[slot] == mode.coverageSamples) {
          allocW = renderbufferSizes_[slot][0];
          allocH = renderbufferSizes_[slot][1];
        }
        break;
      }
    }
  }
  allocW = roundUp32(allocW);
  allocH = roundUp32(allocH);

  GLint previousTexture = 0, previousRenderbuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
  // Covers the texture and renderbuffer bindings. The framebuffer binding is left on the chain,
  // and bind() sets it afterwards.
  auto restoreBindings = [&] {
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
  };
  // Failures from here on drop the whole chain, so no later call meets a half-built one.
  auto failAll = [&] {
    restoreBindings();
    releaseChain();
    return false;
  };
  // 12. Exactly framebufferCount framebuffers, detached.
  for (int32_t i = 0; i < 3; ++i) {
    if (i < framebufferCount_ && !framebuffers_[i]) {
      glGenFramebuffers(1, &framebuffers_[i]);
      if (!framebuffers_[i]) {
        restoreBindings();
        return false;
      }
    } else if (i >= framebufferCount_ && framebuffers_[i]) {
      glDeleteFramebuffers(1, &framebuffers_[i]);
      framebuffers_[i] = 0;
    }
  }
  // Deleting a renderbuffer detaches it only from the framebuffer bound at that moment. Detaching
  // everything first keeps old buffers from living on as attachments, and clears what a new mode
  // no longer uses.
  for (int32_t i = 0; i < framebufferCount_; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    if (i == 0) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      if (platform_->coverageSample_) glFramebufferRenderbuffer(GL_FRAMEBUFFER, kCoverageAttachmentNv, GL_RENDERBUFFER, 0);
    }
  }
  // 13. Renderbuffers by slot; those that still fit stay.
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    if (slot == kSlotScreen || !slotUsed_[slot]) continue;
    // The colour that ends in the caller's texture is copied from, so it
    // is never multisampled.
    int32_t samples = slot == kSlotTextureColour ? 0 : mode.samples;
    int32_t coverage = slot == kSlotTextureColour ? 0 : mode.coverageSamples;
    if (renderbuffers_[slot]) {
      int32_t w = renderbufferSizes_[slot][0], h = renderbufferSizes_[slot][1];
      bool counts = renderbufferSamples_[slot] == samples && renderbufferCoverage_[slot] == coverage;
      // With fit set only an exact size stays, otherwise a larger buffer will do. The sample
      // counts must agree in both cases, because attachments with different counts make a
      // framebuffer incomplete.
      bool stays = fit ? (w == allocW && h == allocH && counts) : (w >= allocW && h >= allocH && counts);
      if (stays) {
        // Every attachment of the first framebuffer keeps one size.
        allocW = std::max(allocW, w), allocH = std::max(allocH, h);
        continue;
      }
      // Even a buffer that has to go, for instance over its sample count, passes on its size here,
      // so the allocation does not shrink.
      if (!fit) allocW = std::max(allocW, w), allocH = std::max(allocH, h);
      glDeleteRenderbuffers(1, &renderbuffers_[slot]);
      renderbuffers_[slot] = 0;
    }
    if (!makeRenderbuffer(slot, allocW, allocH, samples, coverage)) return failAll();
  }
  // A kept colour larger than a new depth buffer: make them agree.
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    if (slot == kSlotScreen || !slotUsed_[slot] || !renderbuffers_[slot]) continue;
    // The allocation can grow while the slots are walked. If one buffer was made at 320 by 224 and
    // a later slot kept 512 by 256, the first is made again here at the larger size.
    if (renderbufferSizes_[slot][0] != allocW || renderbufferSizes_[slot][1] != allocH) {
      int32_t samples = renderbufferSamples_[slot], coverage = renderbufferCoverage_[slot];
      glDeleteRenderbuffers(1, &renderbuffers_[slot]);
      renderbuffers_[slot] = 0;
      if (!makeRenderbuffer(slot, allocW, allocH, samples, coverage)) return failAll();
    }
  }
  // 14. Textures.
  uint32_t filter = scale_ == 1.0f ? GL_NEAREST : GL_LINEAR;
  for (int32_t i = 0; i < textureCount_; ++i) {
    // Texture 0 takes the allocated size, to agree with the renderbuffers. A later texture has the
    // render size, except that the last one of an off-screen target without a caller's texture has
    // the final, unscaled size.
    int32_t w = renderWidth_, h = renderHeight_;
    if (i == 0) {
      w = allocW, h = allocH;
    } else if (i == textureCount_ - 1 && !onScreen_ && !callerTexture_) {
      w = width_, h = height_;
    }
    if (textures_[i]) {
      int32_t tw = textureSizes_[i][0], th = textureSizes_[i][1];
      // The first texture shares the framebuffer with the renderbuffers,
      // so it has exactly their size; later ones stay while they fit.
      if (i == 0 ? (tw == w && th == h) : (tw >= w && th >= h)) continue;
      // A later texture only grows, each side separately, so alternating between two sizes settles
      // on storage that holds both.
      if (i != 0) w = std::max(w, tw), h = std::max(h, th);
    }
    if (!textures_[i]) glGenTextures(1, &textures_[i]);
    if (!textures_[i]) return failAll();
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA,
                 platform_->sixteenBitRenderTargets_ ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter reads mipmaps, and none are made here, so the texture would be
    // incomplete without this. Clamping is also what GLES2 demands of textures whose sides are not
    // powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textureSizes_[i][0] = w;
    textureSizes_[i][1] = h;
  }
  textureFilter_ = filter;
  // Textures beyond the new count are deleted here, after a mode with fewer passes or once the
  // caller's texture has taken the last place.
  for (int32_t i = textureCount_; i < 3; ++i) {
    if (textures_[i]) glDeleteTextures(1, &textures_[i]);
    textures_[i] = 0;
    textureSizes_[i][0] = textureSizes_[i][1] = 0;
  }
  // 15., 16. Attachments; every framebuffer must be complete.
  bool outOfMemory = false;
  for (int32_t i = 0; i < framebufferCount_; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
    // Depth, stencil and coverage belong to the first framebuffer only, since the scene is drawn
    // there and the others just receive finished colour.
    if (i == 0) {
      if (slotUsed_[kSlotDepth])
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[kSlotDepth]);
      if (slotUsed_[kSlotStencil])
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[kSlotStencil]);
      if (slotUsed_[kSlotCoverage])
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, kCoverageAttachmentNv, GL_RENDERBUFFER, renderbuffers_[kSlotCoverage]);
      // A packed buffer is attached at both points, which GLES2 with the packed format accepts as
      // well as GLES3.
      if (slotUsed_[kSlotDepthStencil]) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[kSlotDepthStencil]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[kSlotDepthStencil]);
      }
    }
    if (i == 0 && slotUsed_[kSlotColour]) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[kSlotColour]);
    } else if (framebufferEndsInCallerTexture(i) && !ta) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                renderbuffers_[kSlotTextureColour]);
    } else if (framebufferTexture_[i] >= 0) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName(framebufferTexture_[i]),
                             0);
    }
    status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Reads all pending errors, so an out-of-memory error from an earlier texture allocation shows
    // up here too. Other error codes are left to the completeness check.
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) outOfMemory |= e == GL_OUT_OF_MEMORY;
    if (outOfMemory || status_ != GL_FRAMEBUFFER_COMPLETE) return failAll();
  }
  restoreBindings();
  // 17. Output size.
  if (textureCount_ == 0 && !callerTexture_) {
    // With nothing but renderbuffers, the output size is that of the first used slot, and so the
    // allocated size rather than width_ by height_.
    outputWidth_ = outputHeight_ = 0;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
      if (slot == kSlotScreen || !slotUsed_[slot]) continue;
      outputWidth_ = renderbufferSizes_[slot][0];
      outputHeight_ = renderbufferSizes_[slot][1];
      break;
    }
  } else if (callerTexture_) {
    outputWidth_ = width_;
    outputHeight_ = height_;
  } else {
    outputWidth_ = textureSizes_[textureCount_ - 1][0];
    outputHeight_ = textureSizes_[textureCount_ - 1][1];
    // The only texture is the one drawn at the scaled size.
    if (ss && textureCount_ == 1 && framebufferTexture_[0] == 0) {
      // Without power-of-two rounding, a width of 300 renders at 600 and is allocated as 608, so
      // the reported width is 304.
      outputWidth_ = int32_t(float(outputWidth_) / scale_);
      outputHeight_ = int32_t(float(outputHeight_) / scale_);
    }
  }
  // 18. Applied.
  dirty_ = false;
  appliedLevel_ = requestedLevel_;
  appliedPlain_ = requestedPlain_;
  appliedDepthStencil_ = requestedDepthStencil_;
  return true;
}

// Returns false when nothing can be drawn yet: the drawable changed and has not been attached
// again, the rebuild failed, or a framebuffer is incomplete. On success the framebuffer to draw
// into is bound.
bool RenderTarget::bind(const GlRect* rect, bool setViewport) {
  // 1. Rebuild.
  if (dirty_ && (drawableChanged_ || !rebuild())) return false;
  if (onScreen_ && !screenRenderbuffer_) return false;
  // 2. The caller's texture on the framebuffers that end in it.
  bool ta = texAttach();
  // The caller owns this texture and can give it new storage between frames, so it is attached and
  // checked at each bind and not just at a rebuild.
  for (int32_t i = 0; i < framebufferCount_; ++i) {
    if (!framebufferEndsInCallerTexture(i)) continue;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
    if (ta)
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, callerTexture_, 0);
    else
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                renderbuffers_[kSlotTextureColour]);
    status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status_ != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  // 3. The screen's pixels back into the frame before drawing over part
  // of it. GL rows run bottom-up.
  if (copyBackPending_ && stepCount_ > 0 && onScreen_ && textureCount_ > 0) {
    // The requested rows count from the top, so they are flipped for GL: in a height of 480, rows
    // 100 to 150 become 330 to 380. An empty or inverted rectangle copies nothing.
    const int32_t* r = copyBackRect_;
    int32_t w = r[1] - r[0], h = r[3] - r[2];
    if (w > 0 && h > 0) {
      if (scale_ == 1.0f) {
        glBindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer_);
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, textures_[0]);
        // Reads from the framebuffer bound just above, so the order of the two binds matters.
        // Source and destination sit at the same place because at scale 1 the render height equals
        // height_.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, r[0], renderHeight_ - r[3], r[0], height_ - r[3], w, h);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
      } else if (platform_->framebufferBlit_) {
        // A scaled frame cannot take a plain copy: scale it up instead.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[0]);
        // At scale 2 the rows 330 to 380 of a 480-high screen land on 660 to 760 of the 960-high
        // frame, and the linear filter fills in between.
        int32_t y0 = height_ - r[3], y1 = height_ - r[2];
        GLPlatform::callBlitFramebuffer(r[0], y0, r[1], y1, int32_t(float(r[0]) * scale_),
                                        renderHeight_ - int32_t(float(r[3]) * scale_), int32_t(float(r[1]) * scale_),
                                        renderHeight_ - int32_t(float(r[2]) * scale_), GL_COLOR_BUFFER_BIT,
                                        GL_LINEAR);
      }
    }
  }
  // The request is dropped whether or not a copy was possible. The failing returns above leave it
  // pending for the next bind().
  copyBackPending_ = false;
  // 4. The first framebuffer, and the viewport.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
  status_ = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status_ != GL_FRAMEBUFFER_COMPLETE) return false;
  // A given rectangle goes to GL unchanged, with no scale_ applied, so it has to be in render
  // pixels. Without one the viewport covers the whole scaled frame and not the larger allocation.
  if (setViewport) {
    if (rect)
      glViewport(rect->xmin, rect->ymin, rect->xmax - rect->xmin, rect->ymax - rect->ymin);
    else
      glViewport(0, 0, renderWidth_, renderHeight_);
  }
  return true;
}

// Copies from the bound read framebuffer to the same position in the bound texture. The area holds
// x range then y range in unscaled pixels. Dirty rectangles are cut to the area: at scale 2, an x
// range of 10 to 60 in an area of 0 to 40 copies 20 to 80. If none overlaps, nothing is copied.
void RenderTarget::copyIntoBoundTexture(const int32_t area[4], const GlRect* dirtyRects, int32_t dirtyCount) {
  int32_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = int32_t(float(area[i]) * scale_);
  if (dirtyRects && dirtyCount > 0) {
    for (int32_t i = 0; i < dirtyCount; ++i) {
      const GlRect& d = dirtyRects[i];
      int32_t x0 = std::max(int32_t(float(d.xmin) * scale_), s[0]);
      int32_t x1 = std::min(int32_t(float(d.xmax) * scale_), s[1]);
      int32_t y0 = std::max(int32_t(float(d.ymin) * scale_), s[2]);
      int32_t y1 = std::min(int32_t(float(d.ymax) * scale_), s[3]);
      if (x1 > x0 && y1 > y0) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x0, y0, x1 - x0, y1 - y0);
    }
    return;
  }
  if (s[1] > s[0] && s[3] > s[2]) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, s[0], s[2], s[0], s[2], s[1] - s[0], s[3] - s[2]);
}

// Draws a textured quad over the area of the destination that resolve() has bound, with the source
// texture bound on unit 0. The viewport, the program and the disabled blend, depth and stencil
// tests are left as set here, so later drawing has to set its own.
void RenderTarget::drawScaled(const Step& step, const int32_t area[4], const int32_t scaled[4]) {
  glViewport(0, 0, width_, height_);
  glEnable(GL_SCISSOR_TEST);
  glScissor(area[0], area[2], area[1] - area[0], area[3] - area[2]);
  // The program is built at first use and kept until releaseGlObjects(), so its objects belong to
  // the context current at that moment.
  if (!blitProgram_) {
    blitVertexShader_ = glCreateShader(GL_VERTEX_SHADER);
    const char* vs = kRtVertexShader;
    glShaderSource(blitVertexShader_, 1, &vs, nullptr);
    glCompileShader(blitVertexShader_);
    blitFragmentShader_ = glCreateShader(GL_FRAGMENT_SHADER);
    const char* fs = kRtFragmentShader;
    glShaderSource(blitFragmentShader_, 1, &fs, nullptr);
    glCompileShader(blitFragmentShader_);
    blitProgram_ = glCreateProgram();
    glAttachShader(blitProgram_, blitVertexShader_);
    glAttachShader(blitProgram_, blitFragmentShader_);
    glLinkProgram(blitProgram_);
    posAttrLocation_ = glGetAttribLocation(blitProgram_, "posAttr");
    texAttrLocation_ = glGetAttribLocation(blitProgram_, "texAttr");
    imgLocation_ = glGetUniformLocation(blitProgram_, "img");
  }
  float w = float(width_), h = float(height_);
  // The four corners run left-bottom, left-top, right-bottom, right-top, the order a triangle
  // strip needs. The coordinates below must keep the same order.
  float positions[8] = {float(area[0]) / w, float(area[2]) / h, float(area[0]) / w, float(area[3]) / h,
                        float(area[1]) / w, float(area[2]) / h, float(area[1]) / w, float(area[3]) / h};
  int32_t t = std::clamp(step.texture, 0, 2);
  // Divides by the allocated texture size, since the frame may fill only part of it: 600 used
  // pixels of 608 end at about 0.987. Dividing by the render size would pull unused texels into
  // the picture. The lower bound of 1 avoids a division by zero.
  float tw = float(std::max(1, textureSizes_[t][0])), th = float(std::max(1, textureSizes_[t][1]));
  float coords[8] = {float(scaled[0]) / tw, float(scaled[2]) / th, float(scaled[0]) / tw, float(scaled[3]) / th,
                     float(scaled[1]) / tw, float(scaled[2]) / th, float(scaled[1]) / tw, float(scaled[3]) / th};
  // The vertex data lies on the stack. With a buffer bound, GL would read the pointers below as
  // offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(blitProgram_);
  glUniform1i(imgLocation_, 0);
  if (posAttrLocation_ < 0 || texAttrLocation_ < 0) return;
  glVertexAttribPointer(GLuint(posAttrLocation_), 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(GLuint(texAttrLocation_), 2, GL_FLOAT, GL_FALSE, 0, coords);
  glEnableVertexAttribArray(GLuint(posAttrLocation_));
  glEnableVertexAttribArray(GLuint(texAttrLocation_));
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(GLuint(posAttrLocation_));
  glDisableVertexAttribArray(GLuint(texAttrLocation_));
  glDisable(GL_SCISSOR_TEST);
}

// Call after drawing and before changing any setting: a dirty target returns false, as its steps
// may no longer fit what is wanted. The rectangle goes to GL without a vertical flip, so its rows
// count from the bottom, and null means the whole target.
bool RenderTarget::resolve(const GlRect* rect, const GlRect* dirtyRects, int32_t dirtyCount) {
  if (dirty_) return false;
  // 1. The area, and the area in render pixels.
  int32_t area[4] = {0, width_, 0, height_};
  if (rect) area[0] = rect->xmin, area[1] = rect->xmax, area[2] = rect->ymin, area[3] = rect->ymax;
  int32_t scaled[4];
  for (int i = 0; i < 4; ++i) scaled[i] = int32_t(float(area[i]) * scale_);
  // 2. A caller's texture that is not attached takes a copy.
  if (callerTexture_ && !texAttach()) {
    glBindTexture(GL_TEXTURE_2D, callerTexture_);
    copyIntoBoundTexture(area, dirtyRects, dirtyCount);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // 3. The steps. A blit is cut by the scissor: the one a drawing into the
  // target left (its last clip) would keep part of the frame from the result.
  const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
  for (int32_t i = 0; i < stepCount_; ++i) {
    const Step& step = steps_[i];
    // a. Framebuffers.
    if (step.source < 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(step.destination));
    } else if (step.destination < 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(step.source));
    } else {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferName(step.source));
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebufferName(step.destination));
    }
    // b. The step's texture on unit 0.
    if (step.texture >= 0) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, textureName(step.texture));
    }
    // c. The step itself.
    if (scissored && (step.kind == kStepBlit || step.kind == kStepResolveBlit)) glDisable(GL_SCISSOR_TEST);
    switch (step.kind) {
      case kStepBlit:
        // This blit resolves and shrinks as needed: at scale 2, an area of 0 to 300 reads 0 to
        // 600. At scale 1 the sizes are equal, and the nearest filter copies pixels exactly.
        GLPlatform::callBlitFramebuffer(scaled[0], scaled[2], scaled[1], scaled[3], area[0], area[2], area[1], area[3],
                                        GL_COLOR_BUFFER_BIT, scale_ == 1.0f ? GL_NEAREST : GL_LINEAR);
        break;
      case kStepResolveBlit:
        // Source and destination rectangles are the same, as GLES3 requires when the source is
        // multisampled. The reduction in size is left to the next step.
        GLPlatform::callBlitFramebuffer(scaled[0], scaled[2], scaled[1], scaled[3], scaled[0], scaled[2], scaled[1],
                                        scaled[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
        break;
      case kStepAppleResolve:
        glScissor(scaled[0], scaled[2], scaled[1] - scaled[0], scaled[3] - scaled[2]);
        GLPlatform::callResolveMultisample();
        break;
      case kStepCopyToTexture: copyIntoBoundTexture(area, dirtyRects, dirtyCount); break;
      case kStepScaledDraw:
        if (step.texture >= 0) drawScaled(step, area, scaled);
        break;
      default: break;
    }
    // This also covers the scaled draw, which ends with the scissor test off. The caller gets the
    // test back as it was.
    if (scissored) glEnable(GL_SCISSOR_TEST);
    // d. Depth, stencil and multisample colour are not needed any more.
    if (step.source >= 0 && onScreen_ && platform_->discardFramebuffer_) {
      // Discarding must come after the step, which still reads the colour. It spares tile-based
      // GPUs from writing these buffers back to memory. Three entries suffice: depth, stencil and
      // colour at most.
      uint32_t attachments[3];
      int32_t n = 0;
      if (renderbuffers_[kSlotDepthStencil]) {
        attachments[n++] = GL_DEPTH_ATTACHMENT;
        attachments[n++] = GL_STENCIL_ATTACHMENT;
      } else {
        if (renderbuffers_[kSlotDepth]) attachments[n++] = GL_DEPTH_ATTACHMENT;
        if (renderbuffers_[kSlotStencil]) attachments[n++] = GL_STENCIL_ATTACHMENT;
      }
      // A super-sampled frame's samples are its only full copy: a kept
      // frame redraws only what changed over them.
      if (renderbuffers_[kSlotColour] && !superSampled()) attachments[n++] = GL_COLOR_ATTACHMENT0;
      if (n) GLPlatform::callDiscardFramebuffer(step.destination < 0 ? GL_FRAMEBUFFER : GL_READ_FRAMEBUFFER, n, attachments);
    }
  }
  // Without a chain the drawing already went to the screen's framebuffer, so there was nothing to
  // carry over.
  if (onScreen_ && framebufferCount_ == 0) return screenFramebuffer_ != 0;
  return true;
}

// Makes the result available for sampling and leaves the given unit active. It fails when the
// result lies in renderbuffers only. A filterKind of 2 selects linear filtering, any other value
// nearest.
bool RenderTarget::bindResultTexture(int32_t unit, int32_t filterKind) {
  if (dirty_ && !rebuild()) return false;
  uint32_t name = texture();
  if (!name) return false;
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, name);
  uint32_t filter = filterKind == 2 ? GL_LINEAR : GL_NEAREST;
  if (filter != textureFilter_) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    textureFilter_ = filter;
  }
  return true;
}

// Takes the caller's texture off the chain so that the caller can delete it: GL keeps a deleted
// texture alive while a framebuffer that is not bound still has it attached. The framebuffer
// binding is restored.
void RenderTarget::detachTexture() {
  if (!callerTexture_) return;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  bool ta = texAttach();
  for (int32_t i = 0; i < framebufferCount_; ++i) {
    if (!framebufferEndsInCallerTexture(i) || !framebuffers_[i]) continue;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
    if (ta) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    } else {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  // Cleared last, because framebufferEndsInCallerTexture() answers false as soon as the name is 0
  // and the loop would then find nothing to detach.
  callerTexture_ = 0;
  dirty_ = true;
}

// Deletes the chain, the screen's objects and the blit program. The names are zeroed and dirty_ is
// raised, so the target can build itself again, and a second call has nothing left to delete. The
// drawable's own renderbuffer is only forgotten, as it belongs to the platform.
void RenderTarget::releaseGlObjects() {
  releaseChain();
  if (screenFramebuffer_) glDeleteFramebuffers(1, &screenFramebuffer_);
  if (screenDepthStencil_) glDeleteRenderbuffers(1, &screenDepthStencil_);
  screenFramebuffer_ = screenDepthStencil_ = screenRenderbuffer_ = 0;
  // No sample count reported by GL equals -1, so the next drawable gets fresh depth storage.
  screenDepthSamples_ = -1;
  screenDepthWidth_ = screenDepthHeight_ = 0;
  if (blitProgram_) glDeleteProgram(blitProgram_);
  if (blitVertexShader_) glDeleteShader(blitVertexShader_);
  if (blitFragmentShader_) glDeleteShader(blitFragmentShader_);
  blitProgram_ = blitVertexShader_ = blitFragmentShader_ = 0;
  dirty_ = true;
}

#else

// The setters, the constructor and the destructor are compiled in both builds, so these bodies
// must exist. Operations that return a result report failure, which means a target is never bound
// here.
bool RenderTarget::attachDrawableRenderbuffer(uint32_t, bool) { return false; }
bool RenderTarget::bind(const GlRect*, bool) { return false; }
bool RenderTarget::resolve(const GlRect*, const GlRect*, int32_t) { return false; }
bool RenderTarget::bindResultTexture(int32_t, int32_t) { return false; }
void RenderTarget::releaseGlObjects() {}
void RenderTarget::releaseChain() {}
// Still forgets the name, so that texture() stops returning a texture the caller has taken back.
void RenderTarget::detachTexture() { callerTexture_ = 0; }
bool RenderTarget::rebuild() { return false; }
bool RenderTarget::rebuildChain() { return false; }
bool RenderTarget::makeRenderbuffer(int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
void RenderTarget::copyIntoBoundTexture(const int32_t*, const GlRect*, int32_t) {}
void RenderTarget::drawScaled(const Step&, const int32_t*, const int32_t*) {}

#endif

}  // namespace qz::gl
