// GL storage of the device's programs, textures and buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "gpu3d/GlDevice3D.h"
#include "gpu3d/GlslProgram.h"
#include "gpu3d/LevelReduction.h"
#include "gpu3d/NativeLimitCounter.h"
#include "gpu3d/ZeklGlProgramBuilder.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

namespace qz::gpu3d {

namespace {

/// Enters GL use for the scope; `ok` false when GL may not be used.
class GlUse3D {
 public:
  // A null device gives `ok` false without calling enterGl, so callers need just the one test of
  // `ok`. The object must stay in scope until the last GL call, because its destructor leaves GL.
  explicit GlUse3D(GlDevice3D* device) : device_(device), ok(device && device->enterGl()) {}
  ~GlUse3D() {
    // Leaving is paired with a successful enter: a failed enterGl is not balanced by leaveGl.
    // Copying is deleted for the same reason, since a copy would leave twice.
    if (ok) device_->leaveGl();
  }
  GlUse3D(const GlUse3D&) = delete;
  GlUse3D& operator=(const GlUse3D&) = delete;

 private:
  GlDevice3D* device_;

 public:
  const bool ok;
};

// GL can hold several error flags and returns one per call, hence the loop. Draining old errors
// first makes the glGetError at the end of an operation speak for that operation alone.
void clearGlErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

/// Bytes of one compressed level: 4x4 blocks (at least 2 x 2 for PVRTC, 1 x 1 otherwise).
size_t compressedLevelSize(uint32_t width, uint32_t height, uint32_t internalFormat) {
  const bool pvrtc = internalFormat == GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG ||
                     internalFormat == GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
  const bool sixteen = internalFormat == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT ||
                       internalFormat == GL_COMPRESSED_RGBA8_ETC2_EAC ||
                       internalFormat == GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC;
  const uint32_t least = pvrtc ? 2 : 1;
  // Sizes round up to whole blocks: a 5 x 5 level takes 2 x 2 blocks, so 32 bytes at 8 per block
  // or 64 at 16. A 4 x 4 PVRTC level is one block by rounding, but the minimum raises it to 2 x 2,
  // again 32 bytes.
  const size_t across = std::max((width + 3) / 4, least), down = std::max((height + 3) / 4, least);
  return across * down * (sixteen ? 16 : 8);
}

// Converts a float to a 16-bit half by moving the bits, with the extra mantissa bits cut off
// rather than rounded. The sign bit is lost in the cast, and exponents outside the half range are
// not handled, so inputs must be zero or positive normal values. The caller passes 0 to 1 in steps
// of 1/255, which fits.
uint16_t toHalf(float f) {
  if (f == 0.0f) return 0;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  // Adding 0x4000 rebases the exponent from 127 to 15 once the result is cut to 16 bits. For 1.0f
  // the bits are 0x3F800000, shifted to 0x1FC00, plus 0x4000 is 0x23C00, stored as 0x3C00, which
  // is 1.0 as a half.
  return uint16_t((bits >> 13) + 0x4000);
}

/// Converts `width` x `height` source pixels (bgra words, or the texture's own layout) into the GL layout of
/// `format`, clipped or zero-padded to the level size. False when there is no conversion.
bool convertLevel(int format, int sourceFormat, const uint8_t* pixels, int32_t stride, uint32_t width,
                  uint32_t height, bool bottomUp, uint32_t lw, uint32_t lh, bool bgra, std::vector<uint8_t>& out) {
  const TextureFormatInfo* info = textureFormatInfo(format);
  if (!info) return false;
  // `own` means that the source pixels already have the texture's layout. Formats 1 and 11 both
  // take source format 1 as their own, since they share the 4-byte bgra word.
  const bool own = sourceFormat == format || (sourceFormat == 1 && (format == 1 || format == 11));
  const int outBytes = format == 1 || format == 11 ? 4 : info->bytes;
  if (!own && sourceFormat != 1) return false;
  const int inBytes = own ? outBytes : 4;
  // A stride of 0 means tightly packed source rows, measured in the source's pixel size and not in
  // the output's.
  if (stride == 0) stride = int32_t(width) * inBytes;
  const uint32_t w = std::min(width, lw), h = std::min(height, lh);
  const size_t size = size_t(lw) * lh * size_t(outBytes);
  // `out` may be a reused scratch buffer. When the source is smaller than the level, the uncovered
  // margin must be cleared or pixels of an earlier upload would show there.
  if (w == lw && h == lh) out.resize(size);  // every byte is written below
  else out.assign(size, 0);
  if (format == 1 || format == 11) {
    // The common case on its own: a red/blue swap per word.
    for (uint32_t y = 0; y < h; ++y) {
      // Bottom-up rows count from the full source height, not the clipped `h`, so clipping keeps
      // the top of the picture: with height 4 and two rows wanted, rows 3 and 2 are read. The
      // 64-bit product also lets a negative stride work.
      const uint8_t* in = pixels + int64_t(bottomUp ? height - 1 - y : y) * stride;
      uint8_t* o = out.data() + size_t(y) * lw * 4;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, in + size_t(x) * 4, 4);
        // Green and alpha stay in place while red and blue trade bytes: 0xFF112233 becomes
        // 0xFF332211. Where the GL stores bgra itself, the word is copied as it is.
        if (!bgra) v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
        std::memcpy(o + size_t(x) * 4, &v, 4);
      }
    }
    return true;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = pixels + int64_t(bottomUp ? height - 1 - y : y) * stride;
    uint8_t* o = out.data() + size_t(y) * lw * size_t(outBytes);
    for (uint32_t x = 0; x < w; ++x, in += inBytes, o += outBytes) {
      // Channels of bgra source pixels only: a pixel in the format's own
      // layout may be two bytes long.
      uint8_t b = 0, g = 0, r = 0, a = 0;
      if (!own) b = in[0], g = in[1], r = in[2], a = in[3];
      switch (format) {
        case 1:
        case 11:  // bgra bytes to the RGBA the GL stores
          o[0] = r, o[1] = g, o[2] = b, o[3] = a;
          break;
        case 9: {
          if (own) {
            std::memcpy(o, in, 2);
            break;
          }
          // Packs 5, 6 and 5 bits by dropping the low bits of each channel: r 255, g 128, b 0
          // gives 0xF800 | 0x0400 = 0xFC00.
          const uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
          std::memcpy(o, &v, 2);
          break;
        }
        case 10: {
          uint16_t v;
          if (own) {
            // Script data is A4R4G4B4; the GL reads R4G4B4A4.
            std::memcpy(&v, in, 2);
            // Rotates the word left by four bits so that alpha moves from the top nibble to the
            // bottom one: 0xF123 becomes 0x123F. The cast drops the bits shifted past 16.
            v = uint16_t(v << 4 | v >> 12);
          } else {
            v = uint16_t((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
          }
          std::memcpy(o, &v, 2);
          break;
        }
        case 2: {
          if (own) {
            std::memcpy(o, in, 8);
            break;
          }
          // Each channel is scaled by 1/255 and stored as a half in r, g, b, a order, 8 bytes per
          // pixel. A channel of 255 ends as 0x3C00, exactly 1.0, as the cut in toHalf removes the
          // tiny excess of the scale factor.
          const uint16_t v[4] = {toHalf(0.003921569f * r), toHalf(0.003921569f * g), toHalf(0.003921569f * b),
                                 toHalf(0.003921569f * a)};
          std::memcpy(o, v, 8);
          break;
        }
        default:
          // The remaining formats have no conversion from bgra words; they accept data in their
          // own layout and copy it pixel by pixel.
          if (!own) return false;
          std::memcpy(o, in, size_t(outBytes));
      }
    }
  }
  return true;
}

// Defines the levels from `firstLevel` up to `levels` for the texture bound by the caller. It
// returns true whatever the GL says, so the caller must clear errors before and read glGetError
// after.
bool defineLevels(GLenum target, const GlFormat3D& f, uint32_t width, uint32_t height, int levels,
                  int firstLevel) {
  std::vector<uint8_t> zeros;
  for (int level = firstLevel; level < levels; ++level) {
    const uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
    // GL levels count from the first one stored: with a width of 256 and `firstLevel` 1, the
    // 128-wide level 1 becomes GL level 0.
    const GLint at = level - firstLevel;
    // A transfer format of 0 marks a compressed texture throughout these functions: it is defined
    // here from zero blocks, and the pixel upload refuses it while the compressed upload requires
    // it.
    if (f.format == 0) {
      const size_t size = compressedLevelSize(w, h, f.internalFormat);
      // The first level is the largest, so its zero buffer serves the smaller ones too.
      if (zeros.size() < size) zeros.assign(size, 0);
      glCompressedTexImage2D(target, at, f.internalFormat, GLsizei(w), GLsizei(h), 0, GLsizei(size), zeros.data());
    } else {
      glTexImage2D(target, at, GLint(f.internalFormat), GLsizei(w), GLsizei(h), 0, f.format, f.type, nullptr);
    }
  }
  return true;
}

/// The GL form of a texture, settling the compressed encoding first.
GlFormat3D chooseFormat(GlDevice3D* device, DeviceTextureBase* t) {
  // The selector is settled once and kept on the texture, so a later call gets the same encoding.
  // If the device offers none of the three candidates it stays 0, and the allocate methods fail
  // should glFormat then report an internal format of 0.
  if (compressedTextureFormat(t->format()) && t->encodingSelector() == 0) {
    const bool alpha = t->format() == 8 || t->format() == 13;
    const uint32_t word = device->compressedFormats();
    // DXT first where the device has it, else whichever the device offers.
    const uint32_t order[3] = {alpha ? 0x10u : 0x01u, alpha ? 0x80u : 0x08u, alpha ? 0x40u : 0x04u};
    for (uint32_t bit : order)
      if (word & bit) {
        t->setEncodingSelector(uint8_t(bit));
        break;
      }
  }
  return device->glFormat(t->format(), t->encodingSelector());
}

// Must run with GL entered. It leaves the texture bound, and the callers bind 0 again when they
// are done.
void bindOnUnitZero(GlDevice3D* device, GLenum target, uint32_t name) {
  // The device's cache must learn that unit 0 is active and holds something else now.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(target, name);
  device->forgetTexture(name);
  device->forgetUnitZero();
}

// `alive` tells whether the device still exists. If it does not, or if GL cannot be entered, no GL
// call is made and just the name is cleared. A storage without a name is left alone, so a second
// call does nothing.
void deleteTextureStorage(GlDevice3D* device, bool alive, GlTextureStorage3D& s) {
  if (!s.name) return;
  if (alive) {
    GlUse3D use(device);
    if (use.ok) {
      device->layer()->prepare();
      // The device's cache and the render targets must drop the name before it is deleted: GL may
      // hand the same number to a new texture, which would then be mistaken for the old one.
      device->forgetTexture(s.name);
      device->renderTargets().dropTexture(s.name);
      glDeleteTextures(1, &s.name);
    }
  }
  s.name = 0;
}

}  // namespace

// --- Programs

GlProgram3D::GlProgram3D(GlDevice3D* device) : DeviceProgram(device), gl_(device) {
  // -1 is GL's own answer for a name that is not found, and glUniform calls ignore it, so unset
  // slots behave like slots the program does not use.
  std::fill(std::begin(attributeLocations_), std::end(attributeLocations_), -1);
  std::fill(std::begin(vertexLocations_), std::end(vertexLocations_), -1);
  std::fill(std::begin(fragmentLocations_), std::end(fragmentLocations_), -1);
}

GlProgram3D::~GlProgram3D() { releaseGl(); }

// GL objects are released before the base handles the loss, because releaseGl reads device() to
// decide whether names can still be deleted.
void GlProgram3D::deviceGone() {
  releaseGl();
  DeviceProgram::deviceGone();
}

void GlProgram3D::releaseGl() {
  if (!program_) return;
  // The test is on device(), not on `gl_`: that raw pointer is never cleared here and must not be
  // used once the device is gone.
  if (!device()) {
    // The context went with the device: the names are gone with it.
    program_->abandonNames();
    program_.reset();
    return;
  }
  GlUse3D use(gl_);
  if (use.ok) {
    gl_->layer()->prepare();
    gl_->forgetProgram();
  } else {
    // A lost context: the names cannot be deleted, the object's memory still goes.
    program_->abandonNames();
  }
  // This runs while `use` is still in scope, so GL is entered when the program object is
  // destroyed.
  program_.reset();
  sentValid = false;
}

bool GlProgram3D::uploadPlatform(const uint8_t* vertex, size_t vertexLength, const uint8_t* fragment,
                                 size_t fragmentLength, ZeklValidationError& record) {
  // 1.-3. Drop the old program; GL must be usable.
  releaseGl();
  if (!device()) return false;
  GlUse3D use(gl_);
  if (!use.ok) return false;
  // releaseGl returns early when there was no program, so the device's cached program is forgotten
  // here as well: linking below changes the current program without telling the device.
  gl_->forgetProgram();
  sentValid = false;
  // 4. The programs passed validation and the pair check (the base did both).
  // 5. Native limits on the two lowest profiles: the vertex program first, and only when it fits the fragment one.
  const int profile = gl_->profile();
  if (profile == 0 || profile == 1) {
    NativeLimitCounter counter(profile == 0);
    ZeklProgramSummary usage;
    // The check applies when the counting translation succeeds with 1. If it does not, the limits
    // are passed over and the real translation below decides.
    if (counter.translateZekl(kZeklVertex, vertex, vertexLength, usage) == 1 &&
        !NativeLimitCounter::check(counter.statistics(), record, true))
      return false;
    NativeLimitCounter fragmentCounter(profile == 0);
    if (fragmentCounter.translateZekl(kZeklFragment, fragment, fragmentLength, usage) == 1 &&
        !NativeLimitCounter::check(fragmentCounter.statistics(), record, false))
      return false;
  }
  // 6.-7. Translate both stages and link.
  ZeklGlProgramBuilder builder;
  builder.device = gl_->quirks().zekl;
  builder.apiLevel = gl_->apiLevel();
  builder.loweringOption = (gl_->compressedFormats() & 0x20) != 0;
  builder.reset(nullptr);
  // The builder gets copies of the summaries, so the ones kept in `pair_` stay as the base left
  // them.
  ZeklProgramSummary vertexUsage = pair_.vertex, fragmentUsage = pair_.fragment;
  // One builder translates both stages, vertex first; a vertex failure skips the fragment stage.
  const bool translated = builder.translateZekl(kZeklVertex, vertex, vertexLength, &vertexUsage) == 1 &&
                          builder.translateZekl(kZeklFragment, fragment, fragmentLength, &fragmentUsage) == 1;
  if (translated) {
    auto program = std::make_unique<GlslProgram>();
    program->setVertexText(builder.stageSource(kZeklVertex));
    program->setFragmentText(builder.stageSource(kZeklFragment));
    std::vector<std::pair<int32_t, std::string>> attributes;
    for (const auto& a : builder.attributes()) attributes.emplace_back(a.value, a.name);
    if (program->link(attributes)) {
      // glUniform1i writes to the current program, so it must be made current before the samplers
      // are assigned. Their values stay with the linked program and need no resending at each
      // draw.
      program->use();
      for (const auto* list : {&builder.samplersA(), &builder.samplersB()})
        for (const auto& s : *list) glUniform1i(glGetUniformLocation(program->program(), s.name), s.value);
      const GLuint p = program->program();
      char name[32];
      for (int i = 0; i < 16; ++i) {
        std::snprintf(name, sizeof name, "a%d", i);
        // Slots the linked program does not use come back as -1, overwriting the location of an
        // earlier program.
        attributeLocations_[i] = glGetAttribLocation(p, name);
      }
      // The builder decides whether vertex constants are one array or separate uniforms, and the
      // names must match: slot 7 is "vcarrr[7]" in the first case and "vc7" in the second.
      vertexArray_ = builder.constantsAsArray;
      for (int i = 0; i < 250; ++i) {
        std::snprintf(name, sizeof name, vertexArray_ ? "vcarrr[%d]" : "vc%d", i);
        vertexLocations_[i] = glGetUniformLocation(p, name);
      }
      for (int i = 0; i < 200; ++i) {
        std::snprintf(name, sizeof name, "fc%d", i);
        fragmentLocations_[i] = glGetUniformLocation(p, name);
      }
      // The member is set after linking and all lookups, so a non-null `program_` means that the
      // location tables belong to it.
      program_ = std::move(program);
    } else {
      builder.clear();
      // A link failure reports the program's log, whereas a translation failure further down
      // reports the builder's text. Both are written just when the record has an owner.
      if (record.owner) setZeklTextError(record, 3614, program->log());
      return false;
    }
  }
  // 8. No program: the native compilation failed.
  if (!program_) {
    if (record.owner) setZeklTextError(record, 3614, builder.infoText());
    return false;
  }
  return true;
}

// --- Textures

GlTexture3D::GlTexture3D(GlDevice3D* device, uint32_t width, uint32_t height, int format, int streamingLevels)
    : DeviceTexture(device, width, height, format, streamingLevels), device3D_(device) {}

// A non-null device() stands for a context that still exists. After deviceGone the name is already
// 0 and this does nothing.
GlTexture3D::~GlTexture3D() { deleteTextureStorage(device3D_, device() != nullptr, gl_); }


void GlTexture3D::deviceGone() {
  deleteTextureStorage(device3D_, device() != nullptr, gl_);
  if (device()) DeviceTexture::deviceGone();
}

// Creates the storage on the first call and returns true at once on later ones. Each failure
// leaves the name at 0, so the call can be repeated.
bool GlTexture3D::allocate() {
  if (gl_.name) return true;
  if (!valid()) return false;
  gl_.format = chooseFormat(device3D_, this);
  if (gl_.format.internalFormat == 0) return false;
  // All ones is the value set wherever the texture's storage changes, so that no earlier sampler
  // state is taken as still applied.
  gl_.cachedSampler = ~uint64_t(0);
  GlUse3D use(device3D_);
  if (!use.ok) return false;
  clearGlErrors();
  glGenTextures(1, &gl_.name);
  bindOnUnitZero(device3D_, GL_TEXTURE_2D, gl_.name);
  defineLevels(GL_TEXTURE_2D, gl_.format, width_, height_, levels_, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Covers every GL call since clearGlErrors, including running out of memory in defineLevels. A
  // half-defined texture is deleted, not kept.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &gl_.name);
    gl_.name = 0;
    return false;
  }
  return true;
}

namespace {

/// The level's data in the stored layout: the pixels themselves when a whole top-down level already has it, else
/// their conversion in `converted`; null when there is none.
const uint8_t* levelData(const GlTextureStorage3D& s, int format, uint32_t lw, uint32_t lh, const uint8_t* pixels,
                         int32_t stride, int sourceFormat, uint32_t width, uint32_t height, bool bottomUp,
                         std::vector<uint8_t>& converted) {
  const bool bgra = s.format.format == GL_BGRA_EXT;
  // Passing the pixels through needs a GL that stores bgra, and a source with the level's exact
  // size, row order and packing: a 64-wide level needs a stride of 0 or 256. The pointer returned
  // is then the caller's own, otherwise it points into `converted` and lives as long as that
  // vector.
  const bool direct = bgra && (sourceFormat == 1) && width == lw && height == lh && !bottomUp &&
                      (stride == 0 || uint32_t(stride) == lw * 4);
  if (direct) return pixels;
  if (!convertLevel(format, sourceFormat, pixels, stride, width, height, bottomUp, lw, lh, bgra, converted))
    return nullptr;
  return converted.data();
}

/// Writes a level into the texture bound at `bindTarget` of the current context.
bool writeBoundLevel(const GlTextureStorage3D& s, int format, GLenum target, int level, uint32_t lw, uint32_t lh,
                     const uint8_t* data) {
  // Rows are tightly packed, and GL must be told so: three 2-byte pixels make 6 bytes, but with an
  // alignment of 4 GL would step 8 bytes per row and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, format == 9 || format == 10 ? 2 : 4);
  glTexSubImage2D(target, level, 0, 0, GLsizei(lw), GLsizei(lh), s.format.format, s.format.type, data);
  return glGetError() == GL_NO_ERROR;
}

// `bindTarget` and `target` differ for cubes: the cube map is bound, but one face is written. For
// a 2D texture they are the same.
bool uploadTextureLevel(GlDevice3D* device, GlTextureStorage3D& s, int format, GLenum bindTarget, GLenum target,
                        int level, uint32_t lw, uint32_t lh, const uint8_t* pixels, int32_t stride, int sourceFormat,
                        uint32_t width, uint32_t height, bool bottomUp) {
  if (!s.name || s.format.format == 0) return false;
  // Conversion happens before GL is entered and uses the device's shared scratch buffer. The data
  // must stay untouched until glTexSubImage2D has copied it.
  const uint8_t* data =
      levelData(s, format, lw, lh, pixels, stride, sourceFormat, width, height, bottomUp, device->scratch());
  if (!data) return false;
  GlUse3D use(device);
  if (!use.ok) return false;
  clearGlErrors();
  bindOnUnitZero(device, bindTarget, s.name);
  const bool ok = writeBoundLevel(s, format, target, level, lw, lh, data);
  glBindTexture(bindTarget, 0);
  s.cachedSampler = ~uint64_t(0);
  s.mipmapsStale = false;
  return ok;
}

/// The same from an upload worker, in its own context of the share group: no device state is touched (the
/// player's thread forgets the binding when it collects the job).
bool uploadTextureLevelOnWorker(const GlTextureStorage3D& s, int format, GLenum bindTarget, GLenum target, int level,
                                uint32_t lw, uint32_t lh, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                uint32_t width, uint32_t height) {
  if (!s.name || s.format.format == 0) return false;
  // A local buffer is used because the device's scratch buffer belongs to the player's thread,
  // which may be converting another level at the same time.
  std::vector<uint8_t> converted;
  const uint8_t* data = levelData(s, format, lw, lh, pixels, stride, sourceFormat, width, height, false, converted);
  if (!data) return false;
  clearGlErrors();
  glActiveTexture(GL_TEXTURE0);
  // Binding here changes the worker context's own state, so the device's binding cache stays
  // right.
  glBindTexture(bindTarget, s.name);
  const bool ok = writeBoundLevel(s, format, target, level, lw, lh, data);
  glBindTexture(bindTarget, 0);
  // The player's context may sample the level once the worker has ended.
  glFinish();
  return ok;
}

void storageChangedElsewhere(GlDevice3D* device, GlTextureStorage3D& s) {
  // Another context wrote the texture: the player's context sees it only once it binds it again.
  device->forgetTexture(s.name);
  s.cachedSampler = ~uint64_t(0);
  s.mipmapsStale = false;
}

bool uploadCompressedLevel(GlDevice3D* device, GlTextureStorage3D& s, GLenum bindTarget, GLenum target, int level,
                           uint32_t lw, uint32_t lh, const uint8_t* data, size_t size) {
  if (!s.name || s.format.format != 0) return false;
  const size_t expected = compressedLevelSize(lw, lh, s.format.internalFormat);
  // Short data is refused, as GL would read past its end. Longer data is accepted, and just the
  // expected bytes are handed over.
  if (size < expected) return false;
  GlUse3D use(device);
  if (!use.ok) return false;
  clearGlErrors();
  bindOnUnitZero(device, bindTarget, s.name);
  // The level is defined anew with the same size and format as in defineLevels, replacing its zero
  // blocks.
  glCompressedTexImage2D(target, level, s.format.internalFormat, GLsizei(lw), GLsizei(lh), 0, GLsizei(expected), data);
  glBindTexture(bindTarget, 0);
  s.cachedSampler = ~uint64_t(0);
  return glGetError() == GL_NO_ERROR;
}

// One level of a 2D texture with edge clamping and linear filters (rectangle
// and video textures).
bool defineClampedTexture(GlDevice3D* device, GlTextureStorage3D& gl, int format, uint32_t width, uint32_t height) {
  gl.format = device->glFormat(format, 0);
  if (gl.format.internalFormat == 0) return false;
  GlUse3D use(device);
  if (!use.ok) return false;
  clearGlErrors();
  glGenTextures(1, &gl.name);
  bindOnUnitZero(device, GL_TEXTURE_2D, gl.name);
  defineLevels(GL_TEXTURE_2D, gl.format, width, height, 1, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // GL's default minifying filter expects mipmaps. With a single level the texture would be
  // incomplete and could not be sampled properly, so a plain linear filter is set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.cachedSampler = ~uint64_t(0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &gl.name);
    gl.name = 0;
    return false;
  }
  return true;
}

}  // namespace

bool GlTexture3D::storeLevel(int, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
                             uint32_t height, bool bottomUp) {
  return uploadTextureLevel(device3D_, gl_, format_, GL_TEXTURE_2D, GL_TEXTURE_2D, level, levelWidth(level),
                            levelHeight(level), pixels, stride, sourceFormat, width, height, bottomUp);
}

bool GlTexture3D::storeLevelOnWorker(int, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                     uint32_t width, uint32_t height) {
  return uploadTextureLevelOnWorker(gl_, format_, GL_TEXTURE_2D, GL_TEXTURE_2D, level, levelWidth(level),
                                    levelHeight(level), pixels, stride, sourceFormat, width, height);
}

void GlTexture3D::storageChangedOnWorker() { storageChangedElsewhere(device3D_, gl_); }

bool GlTexture3D::storeCompressed(int, int level, const uint8_t* data, size_t size) {
  return uploadCompressedLevel(device3D_, gl_, GL_TEXTURE_2D, GL_TEXTURE_2D, level, levelWidth(level),
                               levelHeight(level), data, size);
}

GlCubeTexture3D::GlCubeTexture3D(GlDevice3D* device, uint32_t size, int format, int streamingLevels)
    : DeviceCubeTexture(device, size, format, streamingLevels), device3D_(device) {}

GlCubeTexture3D::~GlCubeTexture3D() { deleteTextureStorage(device3D_, device() != nullptr, gl_); }

void GlCubeTexture3D::deviceGone() {
  deleteTextureStorage(device3D_, device() != nullptr, gl_);
  if (device()) DeviceCubeTexture::deviceGone();
}

bool GlCubeTexture3D::allocate() {
  if (gl_.name) return true;
  if (!valid()) return false;
  gl_.format = chooseFormat(device3D_, this);
  if (gl_.format.internalFormat == 0) return false;
  // Larger cubes than the GPU takes keep their smaller levels only.
  levelOffset_ = 0;
  uint32_t stored = width_;
  // The floor of 1 keeps a zero or negative limit from shrinking the size to 0 or turning into a
  // huge unsigned number.
  const uint32_t limit = uint32_t(std::max(device3D_->maxCubeSize(), 1));
  while (stored > limit) stored >>= 1, ++levelOffset_;
  gl_.cachedSampler = ~uint64_t(0);
  GlUse3D use(device3D_);
  if (!use.ok) return false;
  clearGlErrors();
  glGenTextures(1, &gl_.name);
  bindOnUnitZero(device3D_, GL_TEXTURE_CUBE_MAP, gl_.name);
  for (int face = 0; face < 6; ++face)
    defineLevels(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), gl_.format, width_, height_, levels_, levelOffset_);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &gl_.name);
    gl_.name = 0;
    return false;
  }
  return true;
}

bool GlCubeTexture3D::storeLevel(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                 uint32_t width, uint32_t height, bool bottomUp) {
  // With an offset of 2, level 0 is halved twice and level 1 once, and both land in GL level 0.
  // Level 2 goes there directly, so whichever is stored last stays.
  if (level < levelOffset_) {
    // A level larger than the stored top one is halved with a 2 x 2 box filter down to the stored size, in the
    // layout it came in (bgra words or the texture's own); the conversion to the stored layout comes after.
    const int layout = sourceFormat == 1 ? 1 : format_;
    const int bytes = reducibleLayoutBytes(layout);
    if (bytes == 0 || (sourceFormat != 1 && sourceFormat != format_)) return false;
    uint32_t w = levelWidth(level), h = levelHeight(level);
    if (stride == 0) stride = int32_t(width) * bytes;
    // A tightly packed copy of the whole level, zero where the source is smaller, gives the
    // halving steps exact dimensions to work on.
    std::vector<uint8_t> image(size_t(w) * h * size_t(bytes), 0);
    for (uint32_t y = 0; y < std::min(h, height); ++y)
      std::memcpy(image.data() + size_t(y) * w * size_t(bytes),
                  pixels + int64_t(bottomUp ? height - 1 - y : y) * stride, size_t(std::min(w, width)) * size_t(bytes));
    for (int step = level; step < levelOffset_; ++step)
      if (!halveLevel(layout, image, w, h)) return false;
    // After the loop `w` and `h` are the halved sizes, so they give both the new stride and the
    // source size. Rows were put top-down by the copy above, hence false for `bottomUp`.
    return uploadTextureLevel(device3D_, gl_, format_, GL_TEXTURE_CUBE_MAP,
                              GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, levelWidth(levelOffset_),
                              levelHeight(levelOffset_), image.data(), int32_t(w) * bytes, sourceFormat, w, h, false);
  }
  return uploadTextureLevel(device3D_, gl_, format_, GL_TEXTURE_CUBE_MAP, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                            level - levelOffset_, levelWidth(level), levelHeight(level), pixels, stride, sourceFormat,
                            width, height, bottomUp);
}

bool GlCubeTexture3D::storeCompressed(int face, int level, const uint8_t* data, size_t size) {
  // Compressed blocks are not halved, so levels above the stored top one are dropped. This counts
  // as success, letting a caller that sends every level carry on to those that are kept.
  if (level < levelOffset_) return true;
  return uploadCompressedLevel(device3D_, gl_, GL_TEXTURE_CUBE_MAP, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                               level - levelOffset_, levelWidth(level), levelHeight(level), data, size);
}

GlRectangleTexture3D::GlRectangleTexture3D(GlDevice3D* device, uint32_t width, uint32_t height, int format)
    : DeviceRectangleTexture(device, width, height, format), device3D_(device) {}

GlRectangleTexture3D::~GlRectangleTexture3D() { deleteTextureStorage(device3D_, device() != nullptr, gl_); }

void GlRectangleTexture3D::deviceGone() {
  deleteTextureStorage(device3D_, device() != nullptr, gl_);
  if (device()) DeviceRectangleTexture::deviceGone();
}

bool GlRectangleTexture3D::allocate() {
  if (gl_.name) return true;
  // Compressed formats are refused because the shared helper asks for the format without choosing
  // an encoding.
  if (!valid() || compressedTextureFormat(format_)) return false;
  return defineClampedTexture(device3D_, gl_, format_, width_, height_);
}

bool GlRectangleTexture3D::storeLevel(int, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                      uint32_t width, uint32_t height, bool bottomUp) {
  if (level != 0) return false;
  return uploadTextureLevel(device3D_, gl_, format_, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, width_, height_, pixels, stride,
                            sourceFormat, width, height, bottomUp);
}

bool GlRectangleTexture3D::storeLevelOnWorker(int, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                              uint32_t width, uint32_t height) {
  if (level != 0) return false;
  return uploadTextureLevelOnWorker(gl_, format_, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, width_, height_, pixels, stride,
                                    sourceFormat, width, height);
}

void GlRectangleTexture3D::storageChangedOnWorker() { storageChangedElsewhere(device3D_, gl_); }

GlVideoTexture3D::GlVideoTexture3D(GlDevice3D* device) : DeviceVideoTexture(device), device3D_(device) {}

GlVideoTexture3D::~GlVideoTexture3D() { deleteTextureStorage(device3D_, device() != nullptr, gl_); }

void GlVideoTexture3D::deviceGone() {
  deleteTextureStorage(device3D_, device() != nullptr, gl_);
  if (device()) DeviceVideoTexture::deviceGone();
}

bool GlVideoTexture3D::allocate() {
  if (gl_.name) return true;
  // True with no storage is a normal result here: until a size is known the name stays 0 and
  // storeLevel returns false.
  if (!valid()) return false;
  // Storage comes with the first frame's size.
  if (width_ == 0 || height_ == 0) return true;
  return defineClampedTexture(device3D_, gl_, format_, width_, height_);
}

// A frame of another size: storage of that size in place of the old.
bool GlVideoTexture3D::resizeStorage() {
  // The name must be 0 before allocate, which would otherwise return early and keep storage of the
  // old size.
  deleteTextureStorage(device3D_, device() != nullptr, gl_);
  return allocate();
}

bool GlVideoTexture3D::storeLevel(int, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                  uint32_t width, uint32_t height, bool bottomUp) {
  if (level != 0) return false;
  return uploadTextureLevel(device3D_, gl_, format_, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, width_, height_, pixels, stride,
                            sourceFormat, width, height, bottomUp);
}

// --- Buffers

namespace {

// Releases whichever kind of storage is in use. Client memory goes in each case, while the GL
// buffer is deleted just when the device lives and GL can be entered.
void deleteBufferStorage(GlDevice3D* device, bool alive, GlBufferStorage3D& s) {
  if (s.name && alive) {
    GlUse3D use(device);
    if (use.ok) {
      device->layer()->prepare();
      device->forgetBoundBuffers();
      glDeleteBuffers(1, &s.name);
    }
  }
  s.name = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep its capacity.
  std::vector<uint8_t>().swap(s.memory);
  s.pending = 0;
}

// Picks one of three forms: plain memory when the device uses no GL buffers, a GL buffer alone, or
// a GL buffer with a memory shadow. The shadow needs both the caller's `shadow` request and a
// tile-based GPU.
bool allocateBufferStorage(GlDevice3D* device, GlBufferStorage3D& s, GLenum target, size_t size, bool dynamic,
                           bool shadow) {
  s.glBuffer = device->usesGlBuffers();
  if (!s.glBuffer) {
    try {
      s.memory.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  GlUse3D use(device);
  if (!use.ok) return false;
  s.shadowed = shadow && device->quirks().tileBased;
  if (s.shadowed) s.memory.assign(size, 0);
  clearGlErrors();
  glGenBuffers(1, &s.name);
  device->forgetBoundBuffers();
  glBindBuffer(target, s.name);
  glBufferData(target, GLsizeiptr(size), nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  glBindBuffer(target, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteBuffers(1, &s.name);
    s.name = 0;
    return false;
  }
  return true;
}

// `offset + bytes` must lie within the allocated size, since the memory forms copy without
// checking. With a plain GL buffer the result tells whether GL could be entered, not whether the
// upload raised an error.
bool storeBufferRange(GlDevice3D* device, GlBufferStorage3D& s, GLenum target, size_t offset, const void* data,
                      size_t bytes, bool whole) {
  if (!s.glBuffer) {
    std::memcpy(s.memory.data() + offset, data, bytes);
    return true;
  }
  if (s.shadowed) {
    std::memcpy(s.memory.data() + offset, data, bytes);
    // `pending` is the end of the furthest write not yet sent, not a list of ranges: 50 bytes at
    // offset 100 make it 150, and a later 20 bytes at 0 leave it at 150.
    s.pending = std::max<uint64_t>(s.pending, offset + bytes);
    return true;
  }
  GlUse3D use(device);
  if (!use.ok) return false;
  device->forgetBoundBuffers();
  glBindBuffer(target, s.name);
  // Replacing the whole store lets the driver supply fresh memory instead of waiting for draws
  // that still read the old contents.
  if (whole) glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
  else glBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes), data);
  return true;
}

}  // namespace

GlIndexBuffer3D::GlIndexBuffer3D(GlDevice3D* device, uint32_t count, bool dynamic)
    : DeviceIndexBuffer(device, count, dynamic), device3D_(device) {}

GlIndexBuffer3D::~GlIndexBuffer3D() { deleteBufferStorage(device3D_, device() != nullptr, gl_); }

void GlIndexBuffer3D::deviceGone() {
  deleteBufferStorage(device3D_, device() != nullptr, gl_);
  if (device()) DeviceIndexBuffer::deviceGone();
}

bool GlIndexBuffer3D::allocate() {
  if (count_ == 0) return false;
  // Indices are 16 bits wide, hence two bytes each. A shadow is requested below 16384 indices,
  // which is 32 KB, the same size limit as for vertex buffers.
  return allocateBufferStorage(device3D_, gl_, GL_ELEMENT_ARRAY_BUFFER, size_t(count_) * 2, dynamic_, count_ < 16384);
}

bool GlIndexBuffer3D::storeIndices(const uint16_t* indices, uint32_t first, uint32_t count) {
  if (count == 0) return true;
  // Six indices in and three long means byte offset 12 and 6 bytes. A range covering the full
  // count replaces the whole store.
  return storeBufferRange(device3D_, gl_, GL_ELEMENT_ARRAY_BUFFER, size_t(first) * 2, indices, size_t(count) * 2,
                          first == 0 && count == count_);
}

GlVertexBuffer3D::GlVertexBuffer3D(GlDevice3D* device, uint32_t vertices, uint32_t data32, bool dynamic,
                                   uint32_t instances)
    : DeviceVertexBuffer(device, vertices, data32, dynamic, instances), device3D_(device) {}

GlVertexBuffer3D::~GlVertexBuffer3D() { deleteBufferStorage(device3D_, device() != nullptr, gl_); }

void GlVertexBuffer3D::deviceGone() {
  deleteBufferStorage(device3D_, device() != nullptr, gl_);
  if (device()) DeviceVertexBuffer::deviceGone();
}

bool GlVertexBuffer3D::allocate() {
  // The product is taken in 64 bits: 65536 vertices of 65536 words would wrap to 0 in 32 bits.
  // Empty buffers and those above 2^30 words are refused.
  const uint64_t words = uint64_t(vertices_) * data32_;
  if (words == 0 || words > (uint64_t(1) << 30)) return false;
  return allocateBufferStorage(device3D_, gl_, GL_ARRAY_BUFFER, size_t(words) * 4, dynamic_, words < 8192);
}

bool GlVertexBuffer3D::storeVertices(const uint8_t* data, uint32_t first, uint32_t count) {
  if (count == 0) return true;
  // `data32_` counts 32-bit words per vertex: with 8 words the stride is 32 bytes, and vertex 10
  // starts at byte 320.
  const size_t stride = size_t(data32_) * 4;
  return storeBufferRange(device3D_, gl_, GL_ARRAY_BUFFER, size_t(first) * stride, data, size_t(count) * stride,
                          first == 0 && count == vertices_);
}

}  // namespace qz::gpu3d
