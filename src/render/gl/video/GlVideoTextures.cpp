/*
 * Keeps decoded video pictures in CPU planes and turns them into GL textures on demand. Writers
 * fill the planes and mark them dirty; the next bind creates missing textures and uploads, so
 * writing rows into allocated planes makes no GL call. Because the CPU copies outlive the
 * textures, releasing GL objects costs only a fresh upload later. A texture renderer holds the
 * frame slots and converts the current YUV frame into one RGBA texture when it is stale, while a
 * separate double-buffered RGBA frame buffer is drawn as rectangles. Calls that create, bind, draw
 * or delete textures need a current GL context.
 */
#include "render/gl/video/GlVideoTextures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "memory/heap/PageHeap.h"
#include "render/gl/GlPlatform.h"

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

namespace {

// Spelled out here because the plane store's constructor and allocatePlanes() also compile in
// builds without the GLES2 header.
constexpr uint32_t kGlLinear = 0x2601;
constexpr uint32_t kGlNearest = 0x2600;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlLuminance = 0x1909;
constexpr uint32_t kGlLuminanceAlpha = 0x190A;

// The next multiple of 32, with multiples kept: 1080 gives 1088 and 1088 stays. The sum is made in
// 64 bits so that a value near the int32 limit does not overflow before the mask.
int32_t roundUp32(int32_t v) { return int32_t((int64_t(v) + 31) & ~int64_t(31)); }

// The smallest power of two not below v: 720 gives 1024 and 1024 stays. The shift stops at 1 <<
// 30, the largest power an int32_t holds.
int32_t roundUpPow2(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

// Ends the process, through the page heap's own abort where a heap exists. Callers rely on it not
// returning: they go straight on to allocate the size they checked.
[[noreturn]] void tooLarge() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  std::abort();
}

}  // namespace

// Only records the size, negative values becoming 0. The planes are made by the first call that
// needs them, so a store that is never written or bound holds no pixel memory.
GlVideoPlaneStore::GlVideoPlaneStore(const GLPlatform* platform, int32_t width, int32_t height, uint32_t flags)
    : platform_(platform),
      frameWidth_(std::max(0, width)),
      frameHeight_(std::max(0, height)),
      filter_(kGlLinear),
      flags_(flags) {}

GlVideoPlaneStore::~GlVideoPlaneStore() = default;

// Drops the CPU planes but leaves the texture names in place; callers that want those gone call
// releaseTextures() too. The count must return to 0, as allocatePlanes() does nothing while it is
// above that.
void GlVideoPlaneStore::freePlanes() {
  for (Plane& p : planes_) {
    p.raw.reset();
    p.pixels = nullptr;
    p.width = p.height = p.stride = p.bytesPerTexel = 0;
  }
  planeCount_ = 0;
}

// Idempotent: existing planes keep their contents, and an empty frame gets none, which callers
// notice by the plane count. A 1920x1080 YUV frame without alpha gets a 1920x1088 luminance plane
// and a 960x544 chroma plane of two bytes a texel.
void GlVideoPlaneStore::allocatePlanes() {
  if (planeCount_ > 0 || frameWidth_ <= 0 || frameHeight_ <= 0) return;
  int32_t w = frameWidth_, h = frameHeight_;
  // Powers of two first, then the multiple of 32: 1280x720 becomes 2048x1024 here, while a frame
  // 10 wide becomes 16 and then 32.
  if (platform_ && platform_->powerOfTwoTextures_) w = roundUpPow2(w), h = roundUpPow2(h);
  textureWidth_ = roundUp32(w);
  textureHeight_ = roundUp32(h);
  // Multiplying a frame coordinate by these gives a texture coordinate, so the frame's far edge
  // falls short of 1 where the texture was rounded up.
  texelScale_[0] = 1.0f / float(textureWidth_);
  texelScale_[1] = 1.0f / float(textureHeight_);
  auto make = [&](int32_t width, int32_t height, uint32_t format, int32_t bytes) {
    Plane& p = planes_[planeCount_++];
    p.width = width;
    p.height = height;
    p.glFormat = format;
    p.bytesPerTexel = bytes;
    int64_t stride = int64_t(width) * bytes;
    // Computed in 64 bits and checked before anything is narrowed; the 32 taken off the limit
    // leaves room for the alignment bytes added below.
    int64_t size = stride * height + kPlanePadding;
    if (size > int64_t(UINT32_MAX) - 32) tooLarge();
    p.stride = int32_t(stride);
    p.raw.reset(new uint8_t[size_t(size) + 32]);
    // Moves the start up to a 32-byte boundary. That skips at most 31 bytes, which the 32 extra
    // ones cover, so the full size still fits behind it. `raw` keeps the address to free.
    uintptr_t at = (reinterpret_cast<uintptr_t>(p.raw.get()) + 31) & ~uintptr_t(31);
    p.pixels = reinterpret_cast<uint8_t*>(at);
    // The same filler createTextures() writes into textures it does not define from the planes, so
    // both sides agree before the first picture.
    std::memset(p.pixels, 127, size_t(size));
  };
  if (frameFormat_ == kRgba) {
    make(textureWidth_, textureHeight_, kGlRgba, 4);
  } else {
    // The alpha plane has no texture of its own: it shares the luminance plane as a second byte
    // per texel, so a YUV frame has two planes either way.
    if (hasAlphaPlane())
      make(textureWidth_, textureHeight_, kGlLuminanceAlpha, 2);
    else
      make(textureWidth_, textureHeight_, kGlLuminance, 1);
    // Both sizes are multiples of 32, so the halves are exact and one set of texture coordinates
    // fits luminance and chroma alike.
    make(textureWidth_ / 2, textureHeight_ / 2, kGlLuminanceAlpha, 2);
  }
}

// Copies rows `first` to `first + count` from a picture whose plane pointers name row 0, not the
// first row delivered. Chroma rows are counted in pairs of luma rows: 16 rows from row 32 bring
// chroma rows 16 to 23.
void GlVideoPlaneStore::writeYuvRows(const VideoPlaneRecord& frame, int32_t first, int32_t count, int32_t lumaStride,
                                     int32_t chromaStride, int32_t alphaStride) {
  // 1. Nothing to read; rows clipped to the frame.
  if (lumaStride <= 0 || !frame.luma || frameFormat_ != kYuv420) return;
  allocatePlanes();
  if (planeCount_ < 2 || first < 0 || first >= frameHeight_ || count <= 0) return;
  // With a frame 1080 high, 16 rows from row 1072 are cut to 8, which keeps reads and writes
  // inside the picture.
  count = std::min(count, frameHeight_ - first);
  const int32_t width = frameWidth_;
  // With an alpha plane in the store but none in the picture, the rows are still written, each
  // pixel with alpha 255.
  bool alpha = hasAlphaPlane() && frame.alpha && alphaStride > 0;
  Plane& luma = planes_[0];
  const int32_t bpp = luma.bytesPerTexel;
  // 2. Luminance, one texel past each row repeating its last pixel.
  auto lumaRow = [&](int32_t sourceRow, int32_t destRow) {
    const uint8_t* src = frame.luma + int64_t(sourceRow) * lumaStride;
    uint8_t* dst = luma.pixels + int64_t(destRow) * luma.stride;
    if (bpp == 2) {
      const uint8_t* a = alpha ? frame.alpha + int64_t(sourceRow) * alphaStride : nullptr;
      for (int32_t x = 0; x < width; ++x) dst[2 * x] = src[x], dst[2 * x + 1] = a ? a[x] : 255;
    } else {
      std::memcpy(dst, src, size_t(width));
    }
    // Linear filtering at the right edge reads one texel beyond the picture. For a width of 853 in
    // a texture 864 wide, texel 853 repeats texel 852; otherwise the filler would bleed into the
    // last column.
    if (width < luma.width) std::memcpy(dst + int64_t(width) * bpp, dst + int64_t(width - 1) * bpp, size_t(bpp));
  };
  // Equal strides allow one copy for all rows. It reads the full stride of every row, the last one
  // included, so the source must hold that many bytes there.
  if (bpp == 1 && width % 2 == 0 && lumaStride == luma.stride) {
    std::memcpy(luma.pixels + int64_t(first) * luma.stride, frame.luma + int64_t(first) * lumaStride,
                size_t(count) * size_t(luma.stride));
  } else {
    for (int32_t r = 0; r < count; ++r) lumaRow(first + r, first + r);
  }
  bool reachesEnd = first + count == frameHeight_;
  // An odd height has half a chroma row's worth of luma missing at the bottom: with 5 rows, row 4
  // is written again as row 5.
  if (frameHeight_ % 2 == 1 && reachesEnd && frameHeight_ < luma.height) lumaRow(frameHeight_ - 1, frameHeight_);
  // 3. Chroma pairs at half size, each row's last pair repeated past it.
  Plane& chroma = planes_[1];
  // A single row written alone still brings its chroma row when it is the
  // odd last one (a picture one row high has no other).
  if (frame.firstChroma && frame.secondChroma && chromaStride > 0) {
    // Rounded up, so an odd last column keeps its chroma: a width of 5 has 3 pairs.
    const int32_t cw = (width + 1) / 2;
    auto chromaRow = [&](int32_t row) {
      if (row >= chroma.height) return;
      const uint8_t* cb = frame.firstChroma + int64_t(row) * chromaStride;
      const uint8_t* cr = frame.secondChroma + int64_t(row) * chromaStride;
      uint8_t* dst = chroma.pixels + int64_t(row) * chroma.stride;
      for (int32_t x = 0; x < cw; ++x) dst[2 * x] = cb[x], dst[2 * x + 1] = cr[x];
      if (cw < chroma.width) dst[2 * cw] = dst[2 * cw - 2], dst[2 * cw + 1] = dst[2 * cw - 1];
    };
    int32_t c0 = first / 2, n = count / 2;
    // With 5 rows from row 0, this writes chroma rows 0 and 1; the odd last luma row adds chroma
    // row 2 below.
    for (int32_t k = 0; k < n; ++k) chromaRow(c0 + k);
    // The odd last luma row has a chroma row of its own in the picture.
    if (frameHeight_ % 2 == 1 && reachesEnd) chromaRow(frameHeight_ / 2);
  }
  // 4. Uploaded on the next bind.
  planesDirty_ = true;
}

// Takes a whole picture rather than a range of rows, and only once switchToRgba() has been called;
// a YUV store ignores it. `stride` is in bytes, and three-byte pixels gain an alpha of 255.
void GlVideoPlaneStore::writeRgbRows(const uint8_t* pixels, int32_t stride, bool threeBytePixels) {
  if (!pixels || frameFormat_ != kRgba) return;
  allocatePlanes();
  if (planeCount_ < 1) return;
  Plane& p = planes_[0];
  for (int32_t y = 0; y < frameHeight_; ++y) {
    const uint8_t* src = pixels + int64_t(y) * stride;
    uint8_t* dst = p.pixels + int64_t(y) * p.stride;
    if (!threeBytePixels) {
      std::memcpy(dst, src, size_t(frameWidth_) * 4);
      continue;
    }
    // Three bytes a pixel: never a byte past the row's last pixel.
    for (int32_t x = 0; x < frameWidth_; ++x, src += 3, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
  }
  planesDirty_ = true;
}

// One way: no code here returns to YUV. The old planes must be freed first, or allocatePlanes()
// would keep their YUV layout; the picture they held is lost.
void GlVideoPlaneStore::switchToRgba() {
  if (frameFormat_ == kRgba) return;
  releaseTextures();
  freePlanes();
  frameFormat_ = kRgba;
  allocatePlanes();
}

#ifdef QZ_HAVE_GLES2

// Makes one texture per plane, at the plane's rounded size. Later uploads only replace texels, so
// the storage has to be defined here.
bool GlVideoPlaneStore::createTextures() {
  if (texturesCreated_) return true;
  allocatePlanes();
  if (planeCount_ == 0) return false;
  // Errors left by earlier GL calls are drained, so that the check after each plane reports only
  // this plane's own.
  while (glGetError() != GL_NO_ERROR) {
  }
  for (int32_t i = 0; i < planeCount_; ++i) {
    Plane& p = planes_[i];
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return false;
    p.texture = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter_));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter_));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are packed without gaps, and a source row can have any byte length, so GL must not
    // assume its default four-byte row alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (definesFromBuffers()) {
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(p.glFormat), p.width, p.height, 0, p.glFormat, GL_UNSIGNED_BYTE, p.pixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(p.glFormat), p.width, p.height, 0, p.glFormat, GL_UNSIGNED_BYTE, nullptr);
      // Storage defined from null has undefined contents; it is filled row by row from one small
      // buffer rather than a second plane-sized one.
      std::vector<uint8_t> row(size_t(p.width) * size_t(p.bytesPerTexel), 127);
      for (int32_t y = 0; y < p.height; ++y)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, p.width, 1, p.glFormat, GL_UNSIGNED_BYTE, row.data());
    }
    if (glGetError() != GL_NO_ERROR) {
      glBindTexture(GL_TEXTURE_2D, 0);
      return false;
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  texturesCreated_ = true;
  return true;
}

// Sends every plane whole, however few rows were written. The textures must exist already, since
// glTexSubImage2D cannot define storage; bindPlanes() sees to that order.
bool GlVideoPlaneStore::uploadPlanes() {
  for (int32_t i = 0; i < planeCount_; ++i) {
    const Plane& p = planes_[i];
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, p.glFormat, GL_UNSIGNED_BYTE, p.pixels);
    if (glGetError() != GL_NO_ERROR) return false;
  }
  return true;
}

// Brings the textures up to date and binds plane i to unit `firstUnit + i`, leaving unit 0 active.
// Allocation, creation and upload happen here when needed, so a caller needs no set-up call. False
// means there is nothing to draw with, as for an empty frame.
bool GlVideoPlaneStore::bindPlanes(int32_t firstUnit, int32_t quality) {
  allocatePlanes();
  if (planeCount_ == 0 || !createTextures()) return false;
  if (planesDirty_) {
    planesDirty_ = false;
    if (!uploadPlanes()) return false;
  }
  for (int32_t i = 0; i < planeCount_; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + firstUnit + i));
    glBindTexture(GL_TEXTURE_2D, planes_[i].texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter_));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter_));
  }
  glActiveTexture(GL_TEXTURE0);
  filter_ = quality == 2 ? kGlLinear : kGlNearest;
  return true;
}

void GlVideoPlaneStore::unbindPlanes(int32_t firstUnit) {
  for (int32_t i = 0; i < planeCount_; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + firstUnit + i));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

// The CPU planes stay and are marked dirty if there are any, so the next bindPlanes() makes
// textures and uploads the same picture again. A second call finds no names and deletes nothing.
void GlVideoPlaneStore::releaseTextures() {
  for (Plane& p : planes_) {
    if (p.texture) {
      GLuint name = p.texture;
      glDeleteTextures(1, &name);
    }
    p.texture = 0;
  }
  texturesCreated_ = false;
  planesDirty_ = planeCount_ > 0;
}

#else

// Without GLES2 the CPU planes can still be written, but no texture is made and each bind reports
// failure.
bool GlVideoPlaneStore::createTextures() { return false; }
bool GlVideoPlaneStore::uploadPlanes() { return false; }
bool GlVideoPlaneStore::bindPlanes(int32_t, int32_t) { return false; }
void GlVideoPlaneStore::unbindPlanes(int32_t) {}
void GlVideoPlaneStore::releaseTextures() {
  for (Plane& p : planes_) p.texture = 0;
  texturesCreated_ = false;
}

#endif

// ---- Frame textures ------------------------------------------------------------------------

GlVideoFrameTextures::GlVideoFrameTextures(GlDisplayContext& display, int32_t width, int32_t height, uint32_t flags)
    : GlVideoPlaneStore(display.platformGl(), width, height, flags), display_(display) {
  display_.addResource(this);
}

// The textures go while the store is still registered; removal from the display's resources comes
// last, before the object is gone, so the display keeps no pointer to it.
GlVideoFrameTextures::~GlVideoFrameTextures() {
  releaseTextures();
  display_.removeResource(this);
}

bool GlVideoFrameTextures::setUp() {
  allocatePlanes();
  return planeCount_ > 0 && createTextures();
}

// Adds to the base version a report to the display when creation fails.
bool GlVideoFrameTextures::createTextures() {
  if (texturesCreated_) return true;
  bool ok = GlVideoPlaneStore::createTextures();
  if (!ok) display_.checkGlError();
  return ok;
}

void GlVideoFrameTextures::release() { releaseTextures(); }

// A store without planes has nothing to bring back and counts as restored.
bool GlVideoFrameTextures::restore() { return planeCount_ == 0 || createTextures(); }

// ---- Plane textures of a frame slot --------------------------------------------------------

GlVideoPlaneTextures::GlVideoPlaneTextures(GlVideoTextureRenderer* owner, const GLPlatform* platform, int32_t width,
                                           int32_t height)
    : GlVideoPlaneStore(platform, width, height, 0), owner_(owner) {}

// The frame and flag are written only while the mutex is held, and unlock() clears them before
// letting go. It must be paired with unlock() on the same thread, and a second lock() by that
// thread would block on itself.
void GlVideoPlaneTextures::lock(const void* frame) {
  mutex_.lock();
  lockedFrame_ = frame;
  locked_ = true;
}

void GlVideoPlaneTextures::unlock() {
  locked_ = false;
  lockedFrame_ = nullptr;
  mutex_.unlock();
}

// The same size keeps picture and textures. Another size discards both and starts with filler
// planes, so the owner is told that its converted texture no longer matches.
void GlVideoPlaneTextures::resize(int32_t width, int32_t height) {
  if (width == frameWidth_ && height == frameHeight_) return;
  releaseTextures();
  freePlanes();
  frameWidth_ = std::max(0, width);
  frameHeight_ = std::max(0, height);
  allocatePlanes();
  if (owner_) owner_->markStale();
}

// ---- Frame buffer --------------------------------------------------------------------------

GlVideoFrameBuffer::~GlVideoFrameBuffer() { releaseGl(); }

// Only notes the wish. pixelsFor() applies it to the hidden buffer when asked for pixels, so the
// buffer on show is not reallocated under the draw.
void GlVideoFrameBuffer::setSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> hold(mutex_);
  requestedWidth_ = std::max(0, width);
  requestedHeight_ = std::max(0, height);
}

// Where the decoder writes a rectangle in the hidden buffer. With a stride of 2560, a rectangle at
// x 8, y 2 starts at byte 2 * 2560 + 8 * 4 = 5152. The lock ends with the call: the pointer holds
// until this buffer is reallocated or cleared.
uint8_t* GlVideoFrameBuffer::pixelsFor(const VideoRect& rect, int32_t& stride) {
  std::lock_guard<std::mutex> hold(mutex_);
  Buffer& b = buffers_[1 - shownBuffer_];
  // Buffers are replaced only when too small in some direction; a smaller request keeps the larger
  // buffer. Replacement zeroes the pixels, so earlier rectangles in it are lost.
  if (b.width < requestedWidth_ || b.height < requestedHeight_ || b.pixels.empty()) {
    uint64_t bytes = uint64_t(requestedWidth_) * uint64_t(requestedHeight_) * 4;
    if (bytes > uint64_t(UINT32_MAX) - 1) tooLarge();
    b.pixels.assign(size_t(bytes), 0);
    b.width = requestedWidth_;
    b.height = requestedHeight_;
    b.stride = requestedWidth_ * 4;
    b.sizeChanged = true;
  }
  stride = b.stride;
  // A rectangle not inside the buffer would let the decoder write beyond
  // it (its far edges too): it gets nothing.
  if (rect.xmin < 0 || rect.ymin < 0 || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax || rect.xmax > b.width ||
      rect.ymax > b.height || b.pixels.empty())
    return nullptr;
  return b.pixels.data() + int64_t(rect.ymin) * b.stride + int64_t(rect.xmin) * 4;
}

// Swaps the buffers and copies the rectangles under one lock, so a draw sees pixels and rectangles
// that belong together. The buffer handed to the decoder next holds an older frame, not the one
// just committed. A count of 0 or less hides the frame buffer.
void GlVideoFrameBuffer::commit(const VideoRect* sources, const VideoRect* destinations, int32_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  shownBuffer_ = 1 - shownBuffer_;
  buffers_[shownBuffer_].dirty = true;
  rectCount_ = std::clamp(count, 0, kMaxRects);
  for (int32_t i = 0; i < rectCount_; ++i) sources_[i] = sources[i], destinations_[i] = destinations[i];
}

bool GlVideoFrameBuffer::hasRects() {
  std::lock_guard<std::mutex> hold(mutex_);
  return rectCount_ > 0;
}

bool GlVideoFrameBuffer::changed() {
  std::lock_guard<std::mutex> hold(mutex_);
  return rectCount_ > 0 && buffers_[shownBuffer_].dirty;
}

// Swapping with an empty vector gives the memory back, which a plain clear() need not do. No GL
// call is made: the texture names stay until releaseGl().
void GlVideoFrameBuffer::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (Buffer& b : buffers_) {
    std::vector<uint8_t>().swap(b.pixels);
    b.width = b.height = b.stride = 0;
    b.sizeChanged = true;
    b.dirty = false;
  }
  rectCount_ = 0;
}

#ifdef QZ_HAVE_GLES2

// Draws the shown buffer's rectangles as one quad each, holding the lock so that no commit can
// swap buffers midway. The offset moves destinations only; sources stay in buffer pixels.
void GlVideoFrameBuffer::draw(float offsetX, float offsetY, GlBlitProgramSet& programs, const float projection[4],
                              GlBlitProgramSet::Blend blend) {
  std::lock_guard<std::mutex> hold(mutex_);
  Buffer& b = buffers_[shownBuffer_];
  if (rectCount_ == 0 || b.pixels.empty()) return;
  glActiveTexture(GL_TEXTURE0);
  bool fresh = !b.texture;
  if (fresh) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return;
    b.texture = name;
  }
  glBindTexture(GL_TEXTURE_2D, b.texture);
  // The whole buffer is sent again after a commit, a reallocation or a release, and not for a
  // repeated draw. Redefining the storage also covers a changed size.
  if (fresh || b.sizeChanged || b.dirty) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, b.width, b.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.pixels.data());
    b.sizeChanged = b.dirty = false;
  }
  float bw = float(b.width), bh = float(b.height);
  for (int32_t i = 0; i < rectCount_; ++i) {
    const VideoRect& s = sources_[i];
    const VideoRect& d = destinations_[i];
    float x0 = float(d.xmin) + offsetX, x1 = float(d.xmax) + offsetX;
    float y0 = float(d.ymin) + offsetY, y1 = float(d.ymax) + offsetY;
    // Buffer pixels become texture coordinates: in a buffer 640 wide, a source from 160 to 480
    // spans 0.25 to 0.75.
    float u0 = float(s.xmin) / bw, u1 = float(s.xmax) / bw, v0 = float(s.ymin) / bh, v1 = float(s.ymax) / bh;
    const float vertices[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
    programs.drawQuad(projection, vertices, nullptr, blend, 1, 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Pixels and rectangles stay, so the next draw makes the textures and uploads again.
void GlVideoFrameBuffer::releaseGl() {
  for (Buffer& b : buffers_) {
    if (b.texture) {
      GLuint name = b.texture;
      glDeleteTextures(1, &name);
    }
    b.texture = 0;
    b.sizeChanged = true;
  }
}

#else

void GlVideoFrameBuffer::draw(float, float, GlBlitProgramSet&, const float*, GlBlitProgramSet::Blend) {}
void GlVideoFrameBuffer::releaseGl() {}

#endif

// ---- Texture renderer ----------------------------------------------------------------------

GlVideoTextureRenderer::GlVideoTextureRenderer(GlDisplayContext& display) : display_(&display) {}

// Slots held for others are updated as well as owned ones. Planes already allocated keep their
// size.
void GlVideoTextureRenderer::setDisplay(GlDisplayContext& display) {
  display_ = &display;
  for (auto& s : slots_)
    if (s) s->setPlatform(display.platformGl());
}

GlVideoTextureRenderer::~GlVideoTextureRenderer() { releaseGl(); }

// The order matters: attachSlot() still uses the old planes and then frees them if owned. Storing
// the new ones in `owned_` first would destroy the old ones while `slots_` still pointed to them.
bool GlVideoTextureRenderer::createSlot(int32_t index, int32_t width, int32_t height) {
  if (index < 0 || index >= kSlots) return false;
  auto planes = std::make_unique<GlVideoPlaneTextures>(this, display_->platformGl(), width, height);
  planes->allocatePlanes();
  attachSlot(index, planes.get());
  owned_[index] = std::move(planes);
  return true;
}

void GlVideoTextureRenderer::destroySlot(int32_t index) { detachSlot(index); }

void GlVideoTextureRenderer::attachSlot(int32_t index, GlVideoPlaneTextures* planes) {
  if (index < 0 || index >= kSlots) return;
  GlVideoPlaneTextures* old = slots_[index];
  if (old == planes) return;
  // Planes in the place of others: the old ones' textures go; the slot
  // stays the one shown.
  if (old) old->releaseTextures();
  if (owned_[index].get() == old) owned_[index].reset();
  // Adds 1 for filling an empty slot, 0 for a replacement and -1 for null in place of planes.
  slotCount_ += (planes != nullptr) - (old != nullptr);
  slots_[index] = planes;
  if (index == currentSlot_) renderStale_ = true;
}

// Unlike a replacement, this leaves no slot current when the shown one goes. Textures are released
// before an owned object is destroyed.
void GlVideoTextureRenderer::detachSlot(int32_t index) {
  if (index < 0 || index >= kSlots || !slots_[index]) return;
  slots_[index]->releaseTextures();
  slots_[index] = nullptr;
  owned_[index].reset();
  --slotCount_;
  if (index == currentSlot_) currentSlot_ = -1;
}

GlVideoPlaneTextures* GlVideoTextureRenderer::slot(int32_t index) const {
  return index >= 0 && index < kSlots ? slots_[index] : nullptr;
}

// An empty or invalid slot selects none. The converted texture is marked stale even when the index
// is unchanged, because the slot may hold a new picture.
void GlVideoTextureRenderer::selectSlot(int32_t index) {
  currentSlot_ = (index >= 0 && index < kSlots && slots_[index]) ? index : -1;
  renderStale_ = true;
}

#ifdef QZ_HAVE_GLES2

// Converts the current YUV frame into the RGBA texture. False covers both failure and nothing new
// to convert, so it does not mean that no converted texture exists.
bool GlVideoTextureRenderer::renderToTexture(const PlaneColourRecord& colour, int32_t quality) {
  GlVideoPlaneTextures* frame = slot(currentSlot_);
  // RGBA frames are sampled as they are.
  if (!frame || frame->frameFormat() == GlVideoPlaneStore::kRgba) return false;
  // Held through the upload and the draw, so a decoder that takes the frame's lock cannot change
  // the planes halfway.
  std::lock_guard<std::mutex> hold(frame->mutex());
  // 1. Only a new frame is converted.
  if (!renderStale_) return false;
  renderStale_ = false;
  int32_t fw = frame->frameWidth(), fh = frame->frameHeight();
  if (fw <= 0 || fh <= 0) return false;
  // 2. The converted texture, of the frame's size rounded up to 32.
  bool newTexture = false;
  if (fw != width_ || fh != height_) {
    if (renderedTexture_) {
      GLuint name = renderedTexture_;
      glDeleteTextures(1, &name);
      renderedTexture_ = 0;
    }
    width_ = fw, height_ = fh;
    renderedWidth_ = roundUp32(fw);
    renderedHeight_ = roundUp32(fh);
  }
  if (!renderedTexture_) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return false;
    renderedTexture_ = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, renderedWidth_, renderedHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    newTexture = true;
  }
  // 3. Its framebuffer; a texture made anew is attached again (the old
  // attachment named a deleted texture).
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  if (!framebuffer_) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    if (!name) return false;
    framebuffer_ = name;
    newTexture = true;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (newTexture) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderedTexture_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return false;
  }
  // 4. Plain state for one opaque quad.
  if (!programs_) {
    programs_ = std::make_unique<GlBlitProgramSet>();
    programs_->forgetNames();
  }
  // The scissor test would clip the clear below as well as the quad.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glViewport(0, 0, renderedWidth_, renderedHeight_);
  // NOTE: the conversion programs leave alpha at 0; a frame without an
  // alpha plane is opaque, so alpha is cleared to 1 and kept.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  // 5. The frame's planes over the whole texture.
  bool drawn = frame->bindPlanes(0, quality);
  if (drawn) {
    // Only the part of the planes the frame fills is sampled, stretched over the whole target. A
    // height of 720 in a plane 736 high gives v = 0.978, so readers of the converted texture can
    // use 0 to 1.
    float u = float(fw) * frame->texelScaleX(), v = float(fh) * frame->texelScaleY();
    float rw = float(renderedWidth_), rh = float(renderedHeight_);
    const float vertices[16] = {0, 0, 0, 0, rw, 0, u, 0, 0, rh, 0, v, rw, rh, u, v};
    // Scale and offset to clip space: x from 0 to rw becomes -1 to 1, and y from 0 to rh becomes 1
    // to -1.
    const float proj[4] = {2.0f / rw, -2.0f / rh, -1.0f, 1.0f};
    programs_->drawQuad(proj, vertices, &colour, false, frame->programType(), colour.blackLevel);
    frame->unbindPlanes(0);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // 6. Back to the framebuffer bound before.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  // The tests, viewport, bindings and clear colour were changed directly, so the display must not
  // count on the state it last set.
  display_->markStateDirty();
  return drawn;
}

// Prefers the converted texture. Without one, the frame's planes are bound from `unit` and left
// bound, and plane 0 is returned: the whole picture for RGBA, luminance only for YUV.
uint32_t GlVideoTextureRenderer::currentTexture(int32_t unit) {
  if (renderedTexture_) return renderedTexture_;
  GlVideoPlaneTextures* frame = slot(currentSlot_);
  if (!frame) return 0;
  std::lock_guard<std::mutex> hold(frame->mutex());
  if (!frame->bindPlanes(unit, 2)) return 0;
  return frame->plane(0).texture;
}

// Each slot keeps its CPU planes. The display is touched only when a framebuffer exists, so a
// second call, as from the destructor, does not use it. The stale mark makes the next
// renderToTexture() build everything again.
void GlVideoTextureRenderer::releaseGl() {
  for (auto& s : slots_)
    if (s) s->releaseTextures();
  width_ = 0;
  if (renderedTexture_) {
    GLuint name = renderedTexture_;
    glDeleteTextures(1, &name);
  }
  if (framebuffer_) {
    GLuint name = framebuffer_;
    glDeleteFramebuffers(1, &name);
    display_->forgetFramebuffer(framebuffer_);
  }
  renderedTexture_ = framebuffer_ = 0;
  if (programs_) programs_->release();
  renderStale_ = true;
}

#else

bool GlVideoTextureRenderer::renderToTexture(const PlaneColourRecord&, int32_t) { return false; }
uint32_t GlVideoTextureRenderer::currentTexture(int32_t) { return 0; }
void GlVideoTextureRenderer::releaseGl() {}

#endif

}  // namespace qz::gl
