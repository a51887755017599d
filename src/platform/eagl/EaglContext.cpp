#include "platform/eagl/EaglContext.h"

#include <algorithm>
#include <atomic>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <mutex>

namespace qz::eagl {

namespace {

// Whether the display below was asked for: before that no context of ours
// exists, so none can be current.
std::atomic<bool> gDisplayOpened{false};

// One display for the process, initialised on first use and kept: ending
// it would pull the ground from under contexts of other threads.
EGLDisplay sharedDisplay() {
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::once_flag once;
  std::call_once(once, [] {
    gDisplayOpened.store(true, std::memory_order_release);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) display = d;
  });
  return display;
}

thread_local Context* tCurrent = nullptr;

EGLConfig configFor(EGLDisplay display, int api) {
  EGLint renderable = api == 1 ? EGL_OPENGL_ES_BIT : api == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES3_BIT;
  // No window surface is ever made (the default type asks for one): the
  // context draws into framebuffers of its own.
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                               EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

}  // namespace

std::unique_ptr<Context> Context::create(int api, const Context* share) {
  if (api < 1 || api > 3) return nullptr;
  EGLDisplay display = sharedDisplay();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_ES_API)) return nullptr;
  EGLConfig config = configFor(display, api);
  if (!config) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, api, EGL_NONE};
  EGLContext shareContext = share ? static_cast<EGLContext>(share->context_) : EGL_NO_CONTEXT;
  EGLContext context = eglCreateContext(display, config, shareContext, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  return std::unique_ptr<Context>(new Context(display, context, api));
}

Context::~Context() {
  if (tCurrent == this) clearCurrent();
  eglDestroyContext(display_, context_);
}

bool Context::makeCurrent() {
  // Already current on this thread: no switch (a switch costs microseconds).
  if (tCurrent == this && eglGetCurrentContext() == static_cast<EGLContext>(context_)) return true;
  // On loan to another thread: it comes back first (EGL refuses a context current elsewhere).
  if (ContextLender* lender = loan_.load(std::memory_order_acquire)) {
    lender->reclaim();
    if (tCurrent == this && eglGetCurrentContext() == static_cast<EGLContext>(context_)) return true;
  }
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_))) return false;
  tCurrent = this;
  return true;
}

Context* Context::current() { return tCurrent; }

void Context::clearCurrent() {
  // Opening the display only to clear it would load the GL driver (some
  // 50 MB resident with the software one) into a process that draws on the CPU.
  if (!gDisplayOpened.load(std::memory_order_acquire)) {
    tCurrent = nullptr;
    return;
  }
  EGLDisplay display = sharedDisplay();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  tCurrent = nullptr;
}

std::string Context::describeCurrent() {
  if (!tCurrent) return "";
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(renderer ? renderer : "?") + ", " + (version ? version : "?");
}

RenderTarget createRenderTarget(int32_t width, int32_t height) {
  RenderTarget t;
  if (!tCurrent || tCurrent->api() < 2) return t;
  glGenFramebuffers(1, &t.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  glGenRenderbuffers(1, &t.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, t.colour);
  // RGBA8 is core in API 3 and the OES name in API 2; both are 0x8058.
  glRenderbufferStorage(GL_RENDERBUFFER, 0x8058, width, height);
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  t.width = w;
  t.height = h;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour);
  t.colourStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glGenRenderbuffers(1, &t.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
  // DEPTH_COMPONENT24 (0x81A6), core in API 3, an extension's in API 2.
  glRenderbufferStorage(GL_RENDERBUFFER, 0x81A6, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  t.depthStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Errors of a refused size are read by the status; none is left behind.
  while (glGetError() != GL_NO_ERROR) {
  }
  return t;
}

void deleteRenderTarget(RenderTarget& t) {
  if (tCurrent && tCurrent->api() >= 2) {
    if (t.colour) glDeleteRenderbuffers(1, &t.colour);
    if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    if (t.framebuffer) glDeleteFramebuffers(1, &t.framebuffer);
  }
  t = RenderTarget{};
}

bool renderbufferStorageFromDrawable(Layer* layer) {
  if (!tCurrent || tCurrent->api() < 2) return false;
  GLint bound = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  if (!layer) {
    if (bound) glRenderbufferStorage(GL_RENDERBUFFER, 0x8058, 0, 0);
    return true;
  }
  if (!bound || layer->width_ <= 0 || layer->height_ <= 0) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  // RGB565 is core in both APIs; RGBA8 (0x8058) as above.
  glRenderbufferStorage(GL_RENDERBUFFER, layer->rgb565_ ? GL_RGB565 : 0x8058, layer->width_, layer->height_);
  if (glGetError() != GL_NO_ERROR) return false;
  layer->storage_ = GLuint(bound);
  return true;
}

bool presentRenderbuffer(Layer* layer) {
  if (!tCurrent || tCurrent->api() < 2 || !layer || !layer->storage_) return false;
  GLint previousFramebuffer = 0, previousRenderbuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, layer->storage_);
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  bool ok = w > 0 && h > 0;
  // The area to read: the changed part of a frame of the same size, else all.
  int32_t x0 = 0, x1 = w, y0 = 0, y1 = h;
  const bool partial = layer->hasChanged_ && layer->frameWidth_ == w && layer->frameHeight_ == h &&
                       layer->frame_.size() == size_t(w) * size_t(h);
  if (partial) {
    x0 = std::clamp(layer->changed_[0], 0, int32_t(w)), x1 = std::clamp(layer->changed_[1], x0, int32_t(w));
    y0 = std::clamp(layer->changed_[2], 0, int32_t(h)), y1 = std::clamp(layer->changed_[3], y0, int32_t(h));
  }
  layer->hasChanged_ = false;
  if (ok) {
    // The screen's stand-in: read the renderbuffer back through a
    // framebuffer of its own.
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layer->storage_);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
      // A whole read overwrites every pixel: the frame is only sized, and
      // the read-back buffer is kept, so a large present touches no fresh
      // pages.
      if (!partial) layer->frame_.resize(size_t(w) * size_t(h));
      const int32_t aw = x1 - x0, ah = y1 - y0;
      if (aw > 0 && ah > 0) {
        std::vector<uint8_t>& rgba = layer->readBack_;
        if (rgba.size() < size_t(aw) * size_t(ah) * 4) rgba.resize(size_t(aw) * size_t(ah) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // GL's rows run bottom-up.
        glReadPixels(x0, h - y1, aw, ah, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int32_t y = y0; y < y1; ++y) {
          const uint8_t* src = rgba.data() + size_t(y1 - 1 - y) * size_t(aw) * 4;
          uint32_t* dst = layer->frame_.data() + size_t(y) * size_t(w) + size_t(x0);
          for (int32_t x = 0; x < aw; ++x, src += 4) {
            uint32_t a = layer->opaque_ ? 255 : src[3];
            dst[x] = a << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
          }
        }
        layer->pixelsRead_ += int64_t(aw) * ah;
      }
      layer->frameWidth_ = w;
      layer->frameHeight_ = h;
      ++layer->presents_;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteFramebuffers(1, &fb);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
  return ok;
}

void* procAddress(const char* name) {
  if (!tCurrent || !name) return nullptr;
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

uint32_t readPixel(int32_t x, int32_t y) {
  if (!tCurrent || tCurrent->api() < 2) return 0;
  uint8_t p[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void clearColour(float r, float g, float b, float a) {
  if (!tCurrent || tCurrent->api() < 2) return;
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace qz::eagl
