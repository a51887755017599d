#pragma once
// The display-list renderer's texture: allocated in one of the renderer's
// storage formats, filled from any pixel layout (converted on the CPU
// where the layout, size or row padding asks for it), bound with a filter
// set only when it changes, released with the context.

#include <cstdint>

namespace qz::gl {

/// One storage format of the renderer's table.
struct TextureFormat {
  uint32_t internalFormat;
  uint32_t format;
  uint32_t type;
  int32_t alias;  // the entry whose storage a request for this one uses
  int32_t bitsPerPixel;
};

/// What a texture asks of the renderer that owns it.
class GlTextureHost {
 public:
  virtual ~GlTextureHost() = default;
  virtual void prepareFrame() {}
  virtual const TextureFormat& textureFormat(int32_t index) = 0;
  virtual int32_t maxTextureSize() = 0;
  /// Rows of any length can be uploaded in place.
  virtual bool canSetRowLength() = 0;
  /// Reads the pending GL errors; the last of them, 0 when none.
  virtual uint32_t checkGlError() = 0;
};

/// The storage formats on OpenGL ES 2 and 3, indexed by pixel layout: the
/// palette and byte layouts are stored as RGBA bytes, the 16-bit ones in
/// their own packed form where the GL has it.
const TextureFormat& defaultTextureFormat(int32_t index);

class GLTexture {
 public:
  GLTexture() = default;
  /// Forgets the name without deleting it: owners release first.
  ~GLTexture() = default;
  GLTexture(const GLTexture&) = delete;
  GLTexture& operator=(const GLTexture&) = delete;

  bool isValid() const { return name_ != 0 && !lost_; }
  bool allocate(GlTextureHost& host, int32_t width, int32_t height, int32_t format);
  bool upload(GlTextureHost& host, int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels,
              int32_t rowBytes, int32_t sourceType, const uint32_t* palette);
  bool bind(GlTextureHost& host, int32_t unit, int32_t filterKind);
  void unbind(GlTextureHost& host, int32_t unit);
  void release(GlTextureHost& host, bool nameGone);
  void onContextLost(GlTextureHost& host) { release(host, true); }
  void markLost() { lost_ = true; }

  uint32_t name() const { return name_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t allocWidth() const { return allocWidth_; }
  int32_t allocHeight() const { return allocHeight_; }
  int32_t format() const { return format_; }
  bool bound() const { return bound_; }
  /// How the last upload reached the GL: whole storage or a part, and
  /// whether its rows were converted first (tests read it).
  bool lastUploadWhole() const { return lastWhole_; }
  bool lastUploadConverted() const { return lastConverted_; }
  int32_t lastUnpackAlignment() const { return lastAlignment_; }

  /// The largest of 8, 4, 2, 1 that divides both the address and the row.
  static int32_t unpackAlignment(uintptr_t address, int32_t rowBytes);

 private:
  uint32_t name_ = 0;
  bool lost_ = false;
  bool bound_ = false;
  int32_t format_ = 16;
  int32_t allocWidth_ = 0, allocHeight_ = 0;
  int32_t width_ = 0, height_ = 0;
  uint32_t filter_ = 0x2600;  // GL_NEAREST
  bool lastWhole_ = false, lastConverted_ = false;
  int32_t lastAlignment_ = 0;
};

}  // namespace qz::gl
