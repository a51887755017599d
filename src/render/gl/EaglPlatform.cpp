/*
 * Draws GL content onto an EAGL layer: the colour renderbuffer takes its storage from the layer,
 * and with one or more samples present() resolves separate multisample buffers into it.
 * attachLayer() fetches the context and layer from the host, ensureBuffers() makes the GL objects,
 * and attachRenderTarget() hands the buffer to draw into to the render target. A new layer,
 * drawable configuration or sample count only sets storageDirty_, and the next ensureBuffers()
 * rebuilds the storage. A count given to applySamples() while buffers exist waits for a successful
 * present. Without QZ_HAVE_GLES2 the GL methods are stubs that fail or do nothing.
 */
#include "render/gl/EaglPlatform.h"

#include <algorithm>
#include <cstring>

#include "render/gl/RenderTarget.h"

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {

// r, g, b, a, bits per pixel, depth, stencil, samples, coverage, retained, id
const FramebufferConfig EAGLPlatform::kConfigs[32] = {
    {8, 8, 8, 8, 32, 24, 8, 2, 0, 0, 0},   {8, 8, 8, 8, 32, 24, 8, 1, 0, 0, 1},
    {8, 8, 8, 8, 32, 24, 8, 0, 0, 0, 2},   {8, 8, 8, 8, 32, 24, 8, 2, 0, 1, 3},
    {8, 8, 8, 8, 32, 24, 8, 1, 0, 1, 4},   {8, 8, 8, 8, 32, 24, 8, 0, 0, 1, 5},
    {5, 6, 5, 0, 16, 24, 8, 2, 0, 0, 6},   {5, 6, 5, 0, 16, 24, 8, 1, 0, 0, 7},
    {5, 6, 5, 0, 16, 24, 8, 0, 0, 0, 8},   {5, 6, 5, 0, 16, 24, 8, 2, 0, 1, 9},
    {5, 6, 5, 0, 16, 24, 8, 1, 0, 1, 10},  {5, 6, 5, 0, 16, 24, 8, 0, 0, 1, 11},
    {8, 8, 8, 8, 32, 0, 0, 2, 0, 0, 12},   {8, 8, 8, 8, 32, 0, 0, 1, 0, 0, 13},
    {8, 8, 8, 8, 32, 0, 0, 0, 0, 0, 14},   {8, 8, 8, 8, 32, 0, 0, 2, 0, 1, 15},
    {8, 8, 8, 8, 32, 0, 0, 1, 0, 1, 16},   {8, 8, 8, 8, 32, 0, 0, 0, 0, 1, 17},
    {5, 6, 5, 0, 16, 0, 0, 2, 0, 0, 18},   {5, 6, 5, 0, 16, 0, 0, 1, 0, 0, 19},
    {5, 6, 5, 0, 16, 0, 0, 0, 0, 0, 20},   {5, 6, 5, 0, 16, 0, 0, 2, 0, 1, 21},
    {5, 6, 5, 0, 16, 0, 0, 1, 0, 1, 22},   {5, 6, 5, 0, 16, 0, 0, 0, 0, 1, 23},
    {8, 8, 8, 8, 32, 24, 8, 4, 0, 0, 24},  {8, 8, 8, 8, 32, 0, 0, 4, 0, 0, 25},
    {8, 8, 8, 8, 32, 24, 8, 4, 0, 1, 26},  {8, 8, 8, 8, 32, 0, 0, 4, 0, 1, 27},
    {5, 6, 5, 0, 32, 24, 8, 4, 0, 0, 28},  {5, 6, 5, 0, 32, 0, 0, 4, 0, 0, 29},
    {5, 6, 5, 0, 32, 24, 8, 4, 0, 1, 30},  {5, 6, 5, 0, 32, 0, 0, 4, 0, 1, 31},
};

// Repeats the retained column of kConfigs as a list of ids, so a change to that column has to be
// made here as well. Ids outside the table give false.
bool EAGLPlatform::configIsRetained(int id) {
  switch (id) {
    case 3: case 4: case 5: case 9: case 10: case 11: case 15: case 16: case 17:
    case 21: case 22: case 23: case 26: case 27: case 30: case 31:
      return true;
    default:
      return false;
  }
}

// Follows the rows of kConfigs that have 16 bits per pixel: 6 to 11 with depth and stencil, 18 to
// 23 without.
bool EAGLPlatform::configIsRgb565(int id) { return (id >= 6 && id <= 11) || (id >= 18 && id <= 23); }

EAGLPlatform::EAGLPlatform(EaglHost* host) : GLPlatform(host), host_(host) {}

// Deletes no GL objects. releaseBuffers() does that, and it needs the context to be current.
EAGLPlatform::~EAGLPlatform() = default;

// The kind is ignored: each caller gets the same static table, which it must not free.
const FramebufferConfig* EAGLPlatform::framebufferConfigs(int, int& count) {
  count = 32;
  return kConfigs;
}

// An index outside 0 to 3 is not remembered, yet the layer still takes the properties of `id` and
// the call succeeds. The layer reads them when storage is allocated, hence the dirty flag.
bool EAGLPlatform::setDrawableConfig(int index, int id) {
  if (index >= 0 && index < 4) drawableConfigIds_[index] = id;
  layer_ = host_ ? host_->stageLayer() : nullptr;
  if (layer_) layer_->setDrawableProperties(configIsRetained(id), configIsRgb565(id));
  storageDirty_ = true;
  return true;
}

// Fetches both pointers anew, so it can be called again when the host's layer or context has
// changed. A missing layer does not fail it; a missing context does.
bool EAGLPlatform::attachLayer() {
  context_ = host_ ? host_->glContext() : nullptr;
  layer_ = host_ ? host_->stageLayer() : nullptr;
  if (layer_) layer_->setOpaque(true);
  storageDirty_ = true;
  // The probe that follows asks the current context: without the player's
  // own it would describe whatever another user left current.
  return context_ && context_->makeCurrent();
}

bool EAGLPlatform::makeCurrent() { return context_ && context_->makeCurrent(); }

// Only the names listed here are looked up; any other gives null, even if the GL has it.
void* EAGLPlatform::entryPoint(const char* name) {
  static const char* const kKnown[] = {"glRenderbufferStorageMultisampleAPPLE", "glResolveMultisampleFramebufferAPPLE",
                                       "glDiscardFramebufferEXT",               "glRenderbufferStorageMultisample",
                                       "glInvalidateFramebuffer",               "glBlitFramebuffer"};
  for (const char* known : kKnown)
    if (std::strcmp(name, known) == 0) return eagl::procAddress(name);
  return nullptr;
}

bool EAGLPlatform::attachRenderTarget(RenderTarget* target) {
  // True only for the first attach after ensureBuffers() gave the renderbuffer new storage.
  // Reading the flag clears it, even when `target` is null.
  bool fresh = storageAttached_;
  storageAttached_ = false;
  renderTarget_ = target;
  if (!target) return false;
  // With multisampling the target draws into the multisample colour buffer, and the layer's own
  // renderbuffer is reached only through the resolve in present().
  return target->attachDrawableRenderbuffer(samples_ <= 0 ? colorRenderbuffer_ : msaaColorRenderbuffer_, fresh);
}

// Only records the count. present() applies it after showing a frame, so buffers are not replaced
// under a frame being drawn.
void EAGLPlatform::requestSamples(int count) {
  pendingSamples_ = count;
  samplesChangePending_ = true;
}

void EAGLPlatform::applySamples(int count) {
  // An equal count still goes on while another is pending: with 2 samples now and 4 pending, a
  // call with 2 must replace the 4.
  if (count == samples_ && !samplesChangePending_) return;
  // Before any buffer exists there is nothing to swap, so the count takes effect at once and the
  // first ensureBuffers() uses it.
  if (colorRenderbuffer_ || msaaFramebuffer_) {
    requestSamples(count);
    return;
  }
  samples_ = count;
  storageDirty_ = true;
}

#ifdef QZ_HAVE_GLES2

bool EAGLPlatform::applyPlatformRules() {
  requireExactColorBits_ = requireExactAlphaBits_ = false;
  maxAntialiasLevel_ = 2;
  multisampleOnScreen_ = true;
  coverageOnScreen_ = multisampleOffScreen_ = coverageOffScreen_ = superSampleFallback_ = false;
  // Layers and surfaces take the stage's multisampling where a blit
  // resolves them: drawn single-sampled, their edges would be stepped on a
  // smooth stage.
  multisampleOffScreen_ = framebufferBlit_ != 0 && framebufferMultisample_ != 0;
  // The stage's best quality samples edges as finely as the CPU's does.
  superSampleToCpuSamples_ = multisampleOffScreen_;
  preferSixteenBitColor_ = sixteenBitRenderTargets_ = false;
  renderToTexture_ = true;
  directBackBufferClear_ = true;
  // Textures of any size need ES 2 or later, or Apple's limited NPOT extension. Otherwise the
  // renderer's name decides, and a null name leaves the restriction off.
  if (majorVersion_ > 1 || probeExtension(extensions_.c_str(), "texture_2D_limited_npot") == kApple) {
    powerOfTwoTextures_ = false;
  } else {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    powerOfTwoTextures_ = renderer && (std::strstr(renderer, "PowerVR") || std::strstr(renderer, "Apple Software"));
  }
  packedDepthStencil_ = true;
  allowRetainedBacking_ = false;
  bgraUpload_ = 0;
  // Either the EXT entry point or the core one will do; with neither, present() skips the discard.
  discardOnPresent_ = discardFramebuffer_ == kExt || discardFramebuffer_ == kCore;
  // Without a host the version is unknown and counts as earlier than 6.
  preIOS6_ = !(host_ && host_->systemVersion() >= 6.0);
  return true;
}

// Takes the layer's storage away from the colour renderbuffer by storing from a null drawable. The
// call acts on the bound renderbuffer, so the caller's binding is saved and put back.
void EAGLPlatform::detachStorage() {
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
  eagl::renderbufferStorageFromDrawable(nullptr);
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
}

// Makes whatever is missing and rebuilds storage if it is dirty; with nothing to do it is cheap
// enough to repeat. On false the dirty flag stays set wherever storage failed, so a later call
// tries again.
bool EAGLPlatform::ensureBuffers() {
  // These names are made once and survive a change of count: going from 2 samples to 4 only gives
  // the same renderbuffers new storage below.
  if (samples_ >= 1 && !msaaFramebuffer_) {
    glGenFramebuffers(1, &resolveFramebuffer_);
    glGenFramebuffers(1, &msaaFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    glGenRenderbuffers(1, &msaaColorRenderbuffer_);
    glGenRenderbuffers(1, &msaaDepthStencilRenderbuffer_);
  }
  if (colorRenderbuffer_ && storageDirty_) {
    // Submits the commands already queued for the old storage before it is detached.
    glFlush();
    detachStorage();
  } else if (!colorRenderbuffer_) {
    // Drains older errors, so that the check after glGenRenderbuffers sees only its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenRenderbuffers(1, &colorRenderbuffer_);
    if (glGetError() != GL_NO_ERROR || !colorRenderbuffer_) {
      colorRenderbuffer_ = 0;
      return false;
    }
  }
  if (storageDirty_) {
    storageDirty_ = false;
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    bool stored = eagl::renderbufferStorageFromDrawable(layer_);
    // Stays set until attachRenderTarget() reads it, which tells the target that the storage is
    // new.
    if (stored) storageAttached_ = true;
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    if (!stored) {
      // Asked again next time: the layer may have a size by then.
      storageDirty_ = true;
      return false;
    }
    if (samples_ >= 1) {
      // The layer decides the size, so it is read back from the new storage. The multisample
      // buffers must match it, as the resolve copies between equal rectangles.
      drawableSize(drawableWidth_, drawableHeight_);
      while (glGetError() != GL_NO_ERROR) {
      }
      glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaColorRenderbuffer_);
      renderbufferStorageAny(GL_RENDERBUFFER, 0, samples_, GL_RGBA8, drawableWidth_, drawableHeight_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColorRenderbuffer_);
      if (packedDepthStencil_) {
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepthStencilRenderbuffer_);
        renderbufferStorageAny(GL_RENDERBUFFER, 0, samples_, GL_DEPTH24_STENCIL8, drawableWidth_, drawableHeight_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  msaaDepthStencilRenderbuffer_);
      }
      glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
      bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      while (glGetError() != GL_NO_ERROR) {
      }
      if (!complete) {
        // The layer's storage was made, but the multisample framebuffer is unusable; marking it
        // dirty makes the next call rebuild both.
        storageDirty_ = true;
        return false;
      }
    }
  }
  // Reached only on success, so a failed call leaves the change flags standing.
  changeFlags_ = 0;
  return true;
}

void EAGLPlatform::releaseBuffers() {
  // Whatever the count is now: a change to no multisampling leaves the
  // old buffers behind until here.
  {
    // The colour, depth-stencil and framebuffer names are made together, so one test covers them.
    if (msaaFramebuffer_) {
      glDeleteRenderbuffers(1, &msaaColorRenderbuffer_);
      glDeleteRenderbuffers(1, &msaaDepthStencilRenderbuffer_);
      glDeleteFramebuffers(1, &msaaFramebuffer_);
      msaaColorRenderbuffer_ = msaaDepthStencilRenderbuffer_ = msaaFramebuffer_ = 0;
    }
    if (resolveFramebuffer_) {
      glDeleteFramebuffers(1, &resolveFramebuffer_);
      resolveFramebuffer_ = 0;
    }
  }
  if (colorRenderbuffer_) {
    detachStorage();
    glDeleteRenderbuffers(1, &colorRenderbuffer_);
    colorRenderbuffer_ = 0;
    // A renderbuffer made later has no storage; without this flag ensureBuffers() would skip
    // allocating it.
    storageDirty_ = true;
  }
}

// Asks the GL for the renderbuffer's size in pixels. Without a renderbuffer it returns false and
// leaves both outputs untouched.
bool EAGLPlatform::drawableSize(int32_t& width, int32_t& height) {
  if (!colorRenderbuffer_) return false;
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  width = w;
  height = h;
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
  return true;
}

// Resolves, discards and presents in that order, then applies a pending sample count. If the
// present fails, the pending count is kept for a later one.
bool EAGLPlatform::present() {
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  // A kept drawable presents only the frame's area (GL rows run bottom-up).
  const bool partial = keepsFrames_ && hasPresentArea_;
  // The area serves one present only; a frame that sets none is presented whole.
  hasPresentArea_ = false;
  const int32_t* a = presentArea_;
  if (partial && layer_) layer_->setChangedArea(a[0], a[1], a[2], a[3]);
  GLint scissorBox[4] = {0, 0, 0, 0};
  GLboolean scissorOn = GL_FALSE;
  if (samples_ >= 1 && !samplesChangePending_) {
    if (partial) {
      // The caller's scissor comes back after the resolve.
      glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
      scissorOn = glIsEnabled(GL_SCISSOR_TEST);
      glEnable(GL_SCISSOR_TEST);
      // The area is stored as xmin, xmax, ymin, ymax from the top. With a height of 100, the area
      // 5, 25, 10, 30 becomes the scissor x 5, y 70, 20 by 20. The clamps keep an inverted area
      // from giving a negative size, which GL rejects.
      glScissor(a[0], drawableHeight_ - a[3], std::max(0, a[1] - a[0]), std::max(0, a[3] - a[2]));
    }
    // NOTE: the resolve target is not cleared first: the resolve writes
    // every pixel a clear under the same scissor would, and on a software
    // GL the clear is a pass of its own that the present waits for.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    // ensureBuffers() makes this framebuffer without attaching anything, so the resolve's
    // destination is attached here.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFramebuffer_);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColorRenderbuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFramebuffer_);
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint major = 0;
    // An ES 2 context does not know this query: it raises an error and leaves `major` at 0, which
    // selects Apple's resolve call instead of the blit.
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    if (glGetError() == GL_NO_ERROR && major >= 3)
      callBlitFramebuffer(0, 0, drawableWidth_, drawableHeight_, 0, 0, drawableWidth_, drawableHeight_,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
      callResolveMultisample();
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
    if (partial) {
      glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
      if (!scissorOn) glDisable(GL_SCISSOR_TEST);
    }
  }
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
  // Depth and stencil are not shown, so the driver may drop them. Colour is left off the list
  // because the present still needs it.
  if (discardOnPresent_) {
    const uint32_t attachments[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    callDiscardFramebuffer(GL_FRAMEBUFFER, 2, attachments);
  }
  bool presented = eagl::presentRenderbuffer(layer_);
  if (presented) {
    // A kept frame is the next one's start.
    if (samples_ >= 1 && !samplesChangePending_ && !keepsFrames_) {
      glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (samplesChangePending_) {
      samples_ = pendingSamples_;
      storageDirty_ = true;
      // Must run before the target is attached again: going from 0 samples to 2, the multisample
      // renderbuffer has no name until this call makes it.
      ensureBuffers();
      if (renderTarget_) {
        renderTarget_->setScreenSamples(samples_);
        renderTarget_->markDrawableChanged(true);
      }
      samplesChangePending_ = false;
      if (renderTarget_)
        renderTarget_->attachDrawableRenderbuffer(samples_ > 0 ? msaaColorRenderbuffer_ : colorRenderbuffer_, true);
    }
  }
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
  return presented;
}

#else

// Builds without GLES2 still link, but applyPlatformRules() and ensureBuffers() report failure, so
// no drawing can start.
bool EAGLPlatform::applyPlatformRules() { return false; }
void EAGLPlatform::detachStorage() {}
bool EAGLPlatform::ensureBuffers() { return false; }
void EAGLPlatform::releaseBuffers() {}
bool EAGLPlatform::drawableSize(int32_t&, int32_t&) { return false; }
bool EAGLPlatform::present() { return false; }

#endif

}  // namespace qz::gl
