/*
 * Shows a software-rendered image by uploading its rows into a texture, drawing that as one strip
 * into an offscreen framebuffer and reading the result back into frame_. Creation checks the
 * extensions, loads the entry points and sets up the framebuffer under one current context; later
 * calls make the context current for themselves and clear it on return. The order is
 * createTexture, uploadRows as pixels change, then drawAndPresent. When the context cannot be made
 * current, a call returns without GL work. Builds without the ES 1 library get stubs whose
 * create() returns null.
 */
#include "render/bitmap/GlesScreenGl.h"

#ifdef QZ_HAVE_GLES1
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>
#include <string>

#include "platform/eagl/EaglContext.h"
#endif

namespace qz::bitmap {

#ifdef QZ_HAVE_GLES1

// The extension entry points the screen uses, looked up once per screen.
struct GlesScreenGl::Calls {
  PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer = nullptr;
  PFNGLDISCARDFRAMEBUFFEREXTPROC discardFramebuffer = nullptr;  // optional

  template <class F>
  static bool find(F& f, const char* name) {
    f = reinterpret_cast<F>(eglGetProcAddress(name));
    return f != nullptr;
  }
  bool load() {
    // The chain stops at the first missing function and leaves the later pointers null, so nothing
    // may be called through this struct when load() returns false.
    bool ok = find(genFramebuffers, "glGenFramebuffersOES") && find(deleteFramebuffers, "glDeleteFramebuffersOES") &&
              find(bindFramebuffer, "glBindFramebufferOES") && find(genRenderbuffers, "glGenRenderbuffersOES") &&
              find(deleteRenderbuffers, "glDeleteRenderbuffersOES") &&
              find(bindRenderbuffer, "glBindRenderbufferOES") &&
              find(renderbufferStorage, "glRenderbufferStorageOES") &&
              find(framebufferRenderbuffer, "glFramebufferRenderbufferOES");
    // The result is ignored on purpose: drawAndPresent() tests the pointer before using it.
    find(discardFramebuffer, "glDiscardFramebufferEXT");
    return ok;
  }
};

namespace {
// The screen's context is current for one piece of GL work and no longer:
// a context left current would get in the way of the host's own GL.
class CurrentFor {
 public:
  explicit CurrentFor(eagl::Context& c) : ok_(c.makeCurrent()) {}
  // Clears the current context instead of restoring an earlier one, so these guards must not be
  // nested: the inner one would leave the outer without a context.
  ~CurrentFor() { eagl::Context::clearCurrent(); }
  CurrentFor(const CurrentFor&) = delete;
  CurrentFor& operator=(const CurrentFor&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

bool hasExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  // Spaces around both the list and the name make only whole names match; a plain search would
  // also find a name that is the beginning of a longer one.
  const std::string list = std::string(" ") + all + " ";
  return list.find(std::string(" ") + name + " ") != std::string::npos;
}
}  // namespace

std::unique_ptr<GlesScreenGl> GlesScreenGl::create(int32_t screenWidth, int32_t screenHeight) {
  if (screenWidth <= 0 || screenHeight <= 0) return nullptr;
  std::unique_ptr<eagl::Context> context = eagl::Context::create(1, nullptr);
  // The context stays current from here until the explicit clear on each path below, because the
  // extension query, the loader and setUpFramebuffer() need it.
  if (!context || !context->makeCurrent()) return nullptr;
  auto calls = std::make_unique<Calls>();
  // Extensions are tested before the lookup because eglGetProcAddress may return an address even
  // for a function the context does not support.
  const bool usable = hasExtension("GL_OES_framebuffer_object") && hasExtension("GL_EXT_texture_format_BGRA8888") &&
                      calls->load();
  if (!usable) {
    eagl::Context::clearCurrent();
    return nullptr;
  }
  std::unique_ptr<GlesScreenGl> gl(new GlesScreenGl(std::move(context), std::move(calls), screenWidth, screenHeight));
  gl->setUpFramebuffer();
  eagl::Context::clearCurrent();
  return gl;
}

GlesScreenGl::GlesScreenGl(std::unique_ptr<eagl::Context> context, std::unique_ptr<Calls> calls, int32_t width,
                           int32_t height)
    : context_(std::move(context)), calls_(std::move(calls)), width_(width), height_(height) {}

GlesScreenGl::~GlesScreenGl() {
  // The context must be current for the deletes to reach its objects. context_ is a member, so it
  // is destroyed only after this body and the guard have finished.
  CurrentFor current(*context_);
  if (!current.ok()) return;
  if (texture_) glDeleteTextures(1, &texture_);
  calls_->bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
  calls_->bindRenderbuffer(GL_RENDERBUFFER_OES, 0);
  if (framebuffer_) calls_->deleteFramebuffers(1, &framebuffer_);
  if (colour_) calls_->deleteRenderbuffers(1, &colour_);
}

// Expects the context to be current already. Storage and attachment act on the bound objects, so
// both binds come first.
void GlesScreenGl::setUpFramebuffer() {
  // The colour renderbuffer takes the place of the view's drawable.
  calls_->genFramebuffers(1, &framebuffer_);
  calls_->genRenderbuffers(1, &colour_);
  calls_->bindFramebuffer(GL_FRAMEBUFFER_OES, framebuffer_);
  calls_->bindRenderbuffer(GL_RENDERBUFFER_OES, colour_);
  calls_->renderbufferStorage(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width_, height_);
  calls_->framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colour_);
  // Blending and viewport are context state, so setting them once here holds for later draws.
  glDisable(GL_BLEND);
  glViewport(0, 0, width_, height_);
}

// Each call makes the context current for itself.
void GlesScreenGl::makeCurrent() {}

void GlesScreenGl::createTexture(int32_t texWidth, int32_t texHeight) {
  CurrentFor current(*context_);
  if (!current.ok()) return;
  // Overwrites texture_, so an existing texture must be deleted first; ScreenSurface::resize()
  // keeps that order.
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // The default minifying filter expects mipmaps; with only level 0 supplied the texture would
  // count as incomplete and not be drawn.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // ES wants the internal format to be the data's: BGRA with this extension.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, texWidth, texHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
}

void GlesScreenGl::deleteTexture() {
  CurrentFor current(*context_);
  if (!current.ok()) return;
  glBindTexture(GL_TEXTURE_2D, 0);
  if (texture_) glDeleteTextures(1, &texture_);
  // Zero tells drawAndPresent() to show plain black and the destructor that nothing is left to
  // delete.
  texture_ = 0;
}

void GlesScreenGl::uploadRows(int32_t y, int32_t width, int32_t rows, const uint8_t* pixels, int32_t stride) {
  // The rows are packed (stride = width x 4): no row length to set.
  if (stride != width * 4 || rows <= 0) return;
  CurrentFor current(*context_);
  if (!current.ok()) return;
  glBindTexture(GL_TEXTURE_2D, texture_);
  // `pixels` points at the first row to upload, not at row 0 of the surface; `y` only places the
  // rows in the texture.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, rows, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
}

void GlesScreenGl::drawAndPresent(float u1, float v1) {
  // Counts the call even if the context cannot be made current; frame_ then keeps the previous
  // picture.
  presents_++;
  CurrentFor current(*context_);
  if (!current.ok()) return;
  // Bound anew each time because the previous present ended by binding 0.
  calls_->bindFramebuffer(GL_FRAMEBUFFER_OES, framebuffer_);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (texture_) {
    // Texture row 0 (the top of the pixels) at the top of the screen.
    const GLfloat vertices[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
    // The corners run top left, top right, bottom left, bottom right. u1 and v1 cut off the
    // texture's padding: 320 x 480 pixels in a 512 x 512 texture give 0.625 and 0.9375.
    const GLfloat coordinates[] = {0, 0, u1, 0, 0, v1, u1, v1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Nothing here changes the projection matrix from its initial identity, so resetting the
    // modelview makes the vertices plain -1..1 screen coordinates.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // GL reads these local arrays during glDrawArrays, so they must live until then; the client
    // states are switched off afterwards.
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (calls_->discardFramebuffer) {
    // Only depth is named: the colour contents are still needed by glReadPixels below.
    const GLenum depth = GL_DEPTH_ATTACHMENT_OES;
    calls_->discardFramebuffer(GL_FRAMEBUFFER_OES, 1, &depth);
  }
  // The frame as shown: read back bottom row first, kept top row first.
  std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  frame_.resize(size_t(width_) * size_t(height_));
  for (int32_t y = 0; y < height_; y++) {
    // With a height of 480, output row 0 takes read-back row 479.
    const uint8_t* s = &rgba[size_t(height_ - 1 - y) * size_t(width_) * 4];
    uint32_t* d = &frame_[size_t(y) * size_t(width_)];
    // Bytes 0x11, 0x22, 0x33 become 0xFF112233; the alpha read back is ignored.
    for (int32_t x = 0; x < width_; x++, s += 4) d[x] = 0xFF000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
  }
  calls_->bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
}

#else  // no OpenGL ES 1 library

struct GlesScreenGl::Calls {};

// The constructor is private and this returns null, so no object exists in this build; the bodies
// below only complete the class for the linker.
std::unique_ptr<GlesScreenGl> GlesScreenGl::create(int32_t, int32_t) { return nullptr; }
GlesScreenGl::GlesScreenGl(std::unique_ptr<eagl::Context> context, std::unique_ptr<Calls> calls, int32_t width,
                           int32_t height)
    : context_(std::move(context)), calls_(std::move(calls)), width_(width), height_(height) {}
GlesScreenGl::~GlesScreenGl() = default;
void GlesScreenGl::setUpFramebuffer() {}
void GlesScreenGl::makeCurrent() {}
void GlesScreenGl::createTexture(int32_t, int32_t) {}
void GlesScreenGl::deleteTexture() {}
void GlesScreenGl::uploadRows(int32_t, int32_t, int32_t, const uint8_t*, int32_t) {}
void GlesScreenGl::drawAndPresent(float, float) {}

#endif

}  // namespace qz::bitmap
