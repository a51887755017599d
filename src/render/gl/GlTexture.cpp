/*
 * Keeps a 2D GL texture in one of sixteen storage formats and moves client pixels into it.
 * Allocation resolves the requested layout to a storage format, caps the size at the host's limit
 * and specifies empty storage; upload then depends on the name, sizes and format recorded there.
 * Upload passes rows straight through when the GL can read them as they lie, and otherwise
 * converts them into a temporary block. The unpack settings it changes are context-wide, so they
 * are put back afterwards. Builds without QZ_HAVE_GLES2 get stubs that report failure.
 */
#include "render/gl/GlTexture.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "render/gl/PixelRows.h"

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {

namespace {
// GL enums spelled out so the table is known without a GL header.
constexpr uint32_t kRgba = 0x1908, kRgb = 0x1907, kLuminance = 0x1909, kUnsignedByte = 0x1401;
constexpr uint32_t k4444 = 0x8033, k565 = 0x8363;
// The fourth column points at the entry that really gets stored, and each such target points at
// itself. A request for 5 resolves to 15, one for 7 resolves to 8, while 4 stays 4.
const TextureFormat kFormats[16] = {
    {kRgba, kRgba, kUnsignedByte, 15, 32},  // palettes: stored as RGBA bytes
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kRgba, kRgba, k4444, 4, 16},
    {kRgba, kRgba, kUnsignedByte, 15, 32},  // 1-5-5-5: no GL form of this bit order
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kRgb, kRgb, k565, 8, 16},              // 5-5-5: widened to 5-6-5
    {kRgb, kRgb, k565, 8, 16},
    {kRgb, kRgb, kUnsignedByte, 9, 24},
    {kRgba, kRgba, kUnsignedByte, 15, 32},  // blue-first bytes: reordered
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kRgba, kRgba, kUnsignedByte, 15, 32},
    {kLuminance, kLuminance, kUnsignedByte, 14, 8},
    {kRgba, kRgba, kUnsignedByte, 15, 32},
};
}  // namespace

// An index outside 0 to 15 falls back to the 32-bit RGBA entry, so the reference is valid for any
// input.
const TextureFormat& defaultTextureFormat(int32_t index) { return kFormats[index < 0 || index > 15 ? 15 : index]; }

// OR-ing the two values keeps a low bit set if either has it, so the low three bits give the
// alignment both share. Address 0x1004 with 12-byte rows leaves 4, giving 4; a 6-byte row at an
// address divisible by 8 leaves 6, giving 2.
int32_t GLTexture::unpackAlignment(uintptr_t address, int32_t rowBytes) {
  static const int32_t kAlign[8] = {8, 1, 2, 1, 4, 1, 2, 1};
  return kAlign[(address | uintptr_t(uint32_t(rowBytes))) % 8];
}

#ifdef QZ_HAVE_GLES2

// Bad arguments also drop the texture already held. A request that matches the current storage and
// size keeps the name and its contents.
bool GLTexture::allocate(GlTextureHost& host, int32_t width, int32_t height, int32_t format) {
  host.prepareFrame();
  if (width < 1 || height < 1 || format < 0 || format > 15) {
    release(host, false);
    return false;
  }
  int32_t storage = host.textureFormat(format).alias;
  if (name_) {
    if (storage == format_ && width == width_ && height == height_) {
      lost_ = false;
      return true;
    }
    // The existing name is kept; glTexImage2D below replaces its storage.
    format_ = storage;
  } else {
    format_ = storage;
    GLuint n = 0;
    glGenTextures(1, &n);
    if (!n) return false;
    name_ = n;
  }
  // width_ and height_ keep the requested size even when the storage is capped, since upload needs
  // both to scale its rectangles.
  width_ = allocWidth_ = width;
  height_ = allocHeight_ = height;
  int32_t max = host.maxTextureSize();
  if (max > 0) {
    allocWidth_ = std::min(allocWidth_, max);
    allocHeight_ = std::min(allocHeight_, max);
  }
  const TextureFormat& f = host.textureFormat(format_);
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internalFormat), allocWidth_, allocHeight_, 0, f.format, f.type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter_));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter_));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  lost_ = false;
  return true;
}

bool GLTexture::upload(GlTextureHost& host, int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
                       int32_t rowBytes, int32_t sourceType, const uint32_t* palette) {
  host.prepareFrame();
  if (!pixels || !name_ || w < 1 || h < 1 || sourceType < 0 || sourceType > 15) return false;
  bool clamped = allocWidth_ != width_ || allocHeight_ != height_;
  int32_t xs = x, ys = y, ws = w, hs = h;
  if (clamped) {
    // Maps logical coordinates to storage. With 4096 requested and 2048 allocated, x = 100 becomes
    // 50. The 64-bit product keeps large values from overflowing before the division.
    auto scale = [](int32_t v, int32_t num, int32_t den) { return den ? int32_t(int64_t(v) * num / den) : 0; };
    xs = scale(x, allocWidth_, width_);
    ws = scale(w, allocWidth_, width_);
    ys = scale(y, allocHeight_, height_);
    hs = scale(h, allocHeight_, height_);
    // A thin rectangle can shrink to nothing: one column at half scale gives 0.
    if (ws < 1 || hs < 1) return false;
  }
  const TextureFormat& f = host.textureFormat(format_);
  int32_t bpp = f.bitsPerPixel;
  bool tight = int64_t(rowBytes) * 8 == int64_t(bpp) * ws;
  // A row length counts whole pixels: a stride that is not a multiple of
  // the pixel size cannot be described to the GL and is copied instead.
  bool rowsInPixels = bpp >= 8 && rowBytes % (bpp / 8) == 0;
  // sourceType is compared with the resolved storage format, so layout 5 uploaded to a texture
  // stored as 15 is converted even though 5 was requested.
  bool convert = sourceType != format_ || clamped || (!tight && (!host.canSetRowLength() || !rowsInPixels));
  std::vector<uint8_t> block;
  const void* data = pixels;
  int32_t dataRow = rowBytes;
  bool rowLengthSet = false;
  if (convert) {
    // Converted rows are packed without padding. The total is checked in 64 bits before it is
    // narrowed to size_t.
    uint64_t rowSize = uint64_t(bpp) * uint64_t(ws) / 8;
    if (rowSize * uint64_t(hs) > 0xFFFFFFFEull) throw std::length_error("texture upload too large");
    block.assign(size_t(rowSize * uint64_t(hs)), 0);
    auto from = createPixelRowConverter(sourceType, const_cast<void*>(pixels), size_t(rowBytes), w, h, palette);
    auto to = createPixelRowConverter(format_, block.data(), size_t(rowSize), ws, hs, nullptr);
    if (!from || !to) return false;
    scaleConvert(*from, *to);
    data = block.data();
    dataRow = int32_t(rowSize);
  } else if (!tight) {
    // The GL wants the stride in pixels: 16-byte rows at 16 bits per pixel give 8, even if only 6
    // of them are uploaded.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes * 8 / bpp);
    rowLengthSet = true;
  }
  // Computed from the data actually sent, which may be the converted block. Because it divides the
  // row size, the GL adds no padding of its own between rows.
  lastAlignment_ = unpackAlignment(reinterpret_cast<uintptr_t>(data), dataRow);
  glPixelStorei(GL_UNPACK_ALIGNMENT, lastAlignment_);
  glBindTexture(GL_TEXTURE_2D, name_);
  // Compared with the allocated size, not the requested one, because the rectangle is already in
  // storage coordinates.
  lastWhole_ = xs == 0 && ys == 0 && ws == allocWidth_ && hs == allocHeight_;
  lastConverted_ = convert;
  if (lastWhole_)
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internalFormat), ws, hs, 0, f.format, f.type, data);
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, xs, ys, ws, hs, f.format, f.type, data);
  uint32_t error = host.checkGlError();
  // Restored whether or not the upload failed, as a row length left behind would skew later
  // uploads in this context.
  if (rowLengthSet) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The GL's default back: other uploads of the context send rows of whole words of any width, which a wider
  // alignment left here made the GL read past their last row.
  if (lastAlignment_ != 4) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return error == 0;
}

bool GLTexture::bind(GlTextureHost& host, int32_t unit, int32_t filterKind) {
  host.prepareFrame();
  if (!name_) return false;
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, name_);
  // Only kind 2 selects linear filtering; any other value means nearest.
  uint32_t filter = filterKind == 2 ? GL_LINEAR : GL_NEAREST;
  // Filters belong to the texture object, not the unit, so the cached value holds whichever unit
  // is used. allocate applies the same value to new storage.
  if (filter != filter_) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    filter_ = filter;
  }
  bound_ = true;
  return true;
}

void GLTexture::unbind(GlTextureHost& host, int32_t unit) {
  host.prepareFrame();
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Pass nameGone when the context has been lost: the name no longer belongs to this texture, and
// deleting it could hit an unrelated one that a new context gave the same number.
void GLTexture::release(GlTextureHost& host, bool nameGone) {
  host.prepareFrame();
  if (name_ && !nameGone) {
    GLuint n = name_;
    glDeleteTextures(1, &n);
  }
  name_ = 0;
  // 16 lies outside the table, so it marks that no storage format is set.
  format_ = 16;
  width_ = height_ = allocWidth_ = allocHeight_ = 0;
  filter_ = GL_NEAREST;
}

#else

bool GLTexture::allocate(GlTextureHost&, int32_t, int32_t, int32_t) { return false; }
bool GLTexture::upload(GlTextureHost&, int32_t, int32_t, int32_t, int32_t, const void*, int32_t, int32_t,
                       const uint32_t*) {
  return false;
}
bool GLTexture::bind(GlTextureHost&, int32_t, int32_t) { return false; }
void GLTexture::unbind(GlTextureHost&, int32_t) {}
// With no GL calls available, only the name is cleared.
void GLTexture::release(GlTextureHost&, bool) { name_ = 0; }

#endif

}  // namespace qz::gl
