/*
 * Carries out clear and draw commands in OpenGL ES and manages the render targets they go to. GL
 * work is bracketed by `enterGl` and `leaveGl`; `execute` binds the command's target, sets the
 * viewport and hands over to `clearTarget` or `drawCommand`. `Cache` mirrors the GL state so that
 * unchanged state is not sent again, so code that changes GL behind it must call the matching
 * `forget` method. `GlRenderTargets3D` shares that cache and postpones multisample resolves until
 * the target changes or the frame is presented. Commands may run on a submission worker, and the
 * context is then lent between threads.
 */
#include "gpu3d/GlDevice3D.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "gpu3d/GlslProgram.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/stage3d/ShareGroupUploadContext.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

namespace qz::gpu3d {

namespace {

// Marks a cache field whose GL value is not known. It has the same bits as the 0xFF bytes
// `Cache::forget` writes, so the next comparison finds a difference and the state is sent.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// Indexed by the command's blend factor modulo 10, so the order of the entries is part of the
// command format and must not change.
const GLenum kBlendFactors[10] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,           GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,     GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                                  GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_COLOR};
// Indexed by `culling & 3`, where 0 turns culling off. The two tables trade front and back because
// drawing into a texture flips the picture and so the winding: culling 1 removes GL_FRONT in a
// texture but GL_BACK on the back buffer.
const GLenum kCullToTexture[4] = {0, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
const GLenum kCullBackBuffer[4] = {0, GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
// Entry 0 is GL_ALWAYS; `drawCommand` relies on that when it leaves the depth test off for compare
// 0 without depth writes. Both this table and the stencil actions have eight entries because they
// are indexed with `& 7`.
const GLenum kCompare[8] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL};
const GLenum kStencilActions[8] = {GL_KEEP, GL_ZERO, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP,
                                   GL_REPLACE};

// glGetString returns null when it fails, for example without a current context, and a std::string
// must not be built from null. Callers then see an empty string.
std::string glText(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

// The value stays 0 when GL rejects the name, so a limit the context does not know reads as
// "none".
GLint glInteger(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

}  // namespace

// --- Layer

OffscreenStage3DLayer::OffscreenStage3DLayer(int apiLevel) : apiLevel_(apiLevel) {}
OffscreenStage3DLayer::~OffscreenStage3DLayer() = default;

// Made at the first request. Both settings are passed on again at each call, since the usable flag
// or the context may have changed after the upload context was made.
UploadContext3D* OffscreenStage3DLayer::uploadContext() {
  if (!upload_) upload_ = std::make_unique<gl::ShareGroupUploadContext>(apiLevel_);
  upload_->setUsable(usable_.load());
  // With threaded submission the layer's context may be with the submission worker now.
  upload_->setGroup(context_);
  return upload_.get();
}

// Remembers the context current on the calling thread, so it has to be called while the layer's
// own context is current there. `uploadContext` passes it on from then on.
void OffscreenStage3DLayer::enableThreadedSubmission() { context_ = eagl::Context::current(); }

int OffscreenStage3DLayer::uploadRuns() const { return upload_ ? upload_->runs() : 0; }

void OffscreenStage3DLayer::setUsable(bool usable) {
  usable_.store(usable);
  if (upload_) upload_->setUsable(usable);
}

// `forced` tells the device that someone else has used the GL and its cached state is void. The
// flag is reported once and then cleared. When the layer is not usable neither value is touched,
// so the notice is kept for the next acquire that succeeds.
bool OffscreenStage3DLayer::acquire(bool& forced) {
  if (!usable_.load()) return false;
  forced = foreign_;
  // Written only when it changes: the submission worker acquires for every record, and the player's thread reads
  // the layer's first line whenever it queues one.
  if (forced) foreign_ = false;
  return true;
}

// --- Capabilities, profile and quirks

bool GlCapabilities3D::hasExtension(const char* name) const {
  const size_t n = std::strlen(name);
  size_t at = 0;
  while ((at = extensions.find(name, at)) != std::string::npos) {
    const bool start = at == 0 || extensions[at - 1] == ' ';
    const bool end = at + n == extensions.size() || extensions[at + n] == ' ';
    if (start && end) return true;
    at += n;
  }
  return false;
}

namespace {

// Decides whether profile 3 can be had. API level 3 is enough by itself; below it the uniform
// space, filterable half-float textures and shader derivatives are needed together. The two exempt
// renderers skip the uniform count but not the extensions.
bool extendedCapabilities(const GlCapabilities3D& caps) {
  if (caps.apiLevel >= 3) return true;
  const bool exempt = caps.vendor == "Imagination Technologies" &&
                      (caps.renderer == "PowerVR SGX 543" || caps.renderer == "PowerVR SGX 554");
  const bool uniforms = exempt || (caps.maxVertexUniformVectors > 250 && caps.maxFragmentUniformVectors > 64);
  const bool halfFloat =
      caps.hasExtension("GL_OES_texture_half_float") && caps.hasExtension("GL_OES_texture_half_float_linear");
  return uniforms && halfFloat && caps.hasExtension("GL_OES_standard_derivatives");
}

// Needed for the profiles above 4. The 200 fragment vectors equal the number of fragment registers
// `drawCommand` may send.
bool enhancedCapabilities(const GlCapabilities3D& caps) {
  return caps.maxVertexAttribs >= 16 && caps.maxFragmentUniformVectors >= 200;
}

}  // namespace

// Returns the profile to use, or -2 when the context cannot provide it. A negative request picks
// one automatically: a 2048 texture limit gives 1, a 4096 limit at API level 2 gives 2 or 3, and
// API level 3 gives 4 or 6. An explicit request is granted exactly or refused, never lowered.
int32_t chooseProfile3D(const GlCapabilities3D& caps, int32_t requested) {
  const bool extended = extendedCapabilities(caps);
  if (requested < 0) {
    if (caps.maxTextureSize < 2048) return -2;
    if (caps.maxTextureSize <= 4095) return 1;
    if (caps.apiLevel < 3) return extended ? 3 : 2;
    return enhancedCapabilities(caps) ? 6 : 4;
  }
  // Requests 0 and 1 need textures of 2048, higher ones 4096. The later tests are independent of
  // each other: 3 needs the extended set, 4 and up need API level 3, and 5 and up need the
  // enhanced limits as well.
  const int32_t textureLimit = requested <= 1 ? 2048 : 4096;
  if (caps.maxTextureSize < textureLimit) return -2;
  if (caps.apiLevel < 3 && requested > 3) return -2;
  if (requested == 3 && !extended) return -2;
  if (requested > 4 && !enhancedCapabilities(caps)) return -2;
  return requested;
}

// Works from the vendor and renderer strings alone. Some tests want the whole string and others a
// part of it: "PowerVR SGX 543MP2" sets `cubeMip`, which searches, but would not satisfy a
// comparison with ==.
GlQuirks3D detectQuirks3D(const GlCapabilities3D& caps) {
  GlQuirks3D q;
  const bool imagination = caps.vendor == "Imagination Technologies";
  const bool qualcomm = caps.vendor.find("Qualcomm") != std::string::npos;
  const bool adreno = caps.renderer.find("Adreno") != std::string::npos;
  q.cubeFlush = imagination && caps.renderer == "PowerVR SGX 540";
  q.tileBased = (imagination && caps.renderer.find("PowerVR") != std::string::npos) ||
                (caps.vendor == "Qualcomm" && adreno);
  q.cubeMip = imagination && caps.renderer.find("PowerVR SGX 543") != std::string::npos;
  q.adreno = qualcomm && adreno;
  // The translation's workarounds match whole strings. A context that names no renderer leaves the
  // normalise workaround as the program builder has it.
  const bool nvidia = caps.vendor == "NVIDIA Corporation";
  q.zekl.highPrecisionFragments = nvidia && (caps.renderer == "NVIDIA Tegra" || caps.renderer == "NVIDIA Tegra 3");
  q.zekl.killWorkaround = nvidia && caps.renderer == "NVIDIA Tegra";
  if (!caps.renderer.empty())
    q.zekl.normaliseWorkaround = caps.renderer == "Adreno (TM) 330" || caps.renderer == "Adreno (TM) 320";
  return q;
}

// Builds the bit word `glFormat` picks compressed formats by. The low four bits serve formats 6
// and 12, the high four serve 8 and 13, and within each half the bits stand for DXT, PVRTC and
// ETC2.
uint32_t compressedFormatWord3D(const GlCapabilities3D& caps) {
  uint32_t word = 0;
  if (caps.hasExtension("GL_IMG_texture_compression_pvrtc")) word |= 0x44;
  if (caps.apiLevel >= 3) word |= 0x88;
  if (caps.hasExtension("GL_EXT_texture_compression_s3tc")) word |= 0x11;
  if (caps.hasExtension("GL_EXT_texture_compression_dxt1")) word |= 0x01;
  if (caps.hasExtension("GL_EXT_texture_compression_dxt5")) word |= 0x10;
  // DXT5 displaces PVRTC for the formats with alpha, while the PVRTC bit of the opaque formats
  // stays. With PVRTC and S3TC at API level 2 the word is 0x44 | 0x11 = 0x55 and becomes 0x15.
  if (word & 0x10) word &= ~0x40u;
  return word;
}

// --- The state cache

struct GlDevice3D::Cache {
  // A field holds the value last given to GL, or `kUnknown`. Whoever calls GL directly has to
  // update the field or mark it unknown, otherwise a later draw skips a call it needs.
  uint32_t program;
  uint32_t textures[32];
  uint32_t activeUnit;
  uint32_t arrayBuffer, elementBuffer, framebuffer;
  int32_t viewport[4];
  int32_t scissor[4];
  uint32_t scissorOn;
  uint32_t blend[2];
  uint32_t blendOn;
  uint32_t cull;
  uint32_t colourMask;
  uint32_t depthTest, depthFunc, depthMask;
  uint32_t stencilOn;
  // Everything the stencil calls depend on, packed by `drawCommand`. Slot 10 is the write mask;
  // clears overwrite it with `kUnknown` because they open the mask.
  uint32_t stencilKey[12];
  struct Attribute {
    uint32_t enabled, buffer, offset, size, type, normalised, stride, divisor;
    // An offset into the bound buffer, or an address in client memory when `buffer` is 0. Both
    // have to match before glVertexAttribPointer may be skipped.
    const void* pointer;
  };
  Attribute attributes[16];
  uint32_t toTexture;
  // False until a draw has sent a full set of constants since the last `forget`.
  bool constantsKnown;
  /// The state serial of the last draw whose state is in the GL now, and the GL entry it ran in (0: none). A
  /// queued draw of the same serial in the next entry sets only its registers and indices.
  uint32_t drawnSerial;
  // Compared with `glEntries_`: a draw may build on the one before only if its own entry directly
  // follows this one.
  uint64_t drawnEntry;
  // Filling with 0xFF makes the 32-bit fields `kUnknown` or -1 in one go. That works only while
  // the struct is made of plain data. The two assignments come afterwards because 0xFF is no valid
  // bool and a serial needs 0 to mean "none".
  void forget() {
    std::memset(this, 0xFF, sizeof *this);
    constantsKnown = false;
    drawnSerial = 0;
  }
};

// --- The device

GlDevice3D::GlDevice3D(Stage3DDeviceInterface* layer, int32_t profile, int32_t appVersion)
    : Device3D(profile, appVersion), layer_(layer), cache_(std::make_unique<Cache>()) {
  // The cache starts out unknown, so the first draw sends its whole state.
  cache_->forget();
  targets_ = std::make_unique<GlRenderTargets3D>(this);
  targets_->roundTo32 = true;
}

GlDevice3D::~GlDevice3D() {
  // The worker executes this device's records: it ends first, and the context comes back here.
  stopThreadedSubmission();
  // Resources are released even if the GL cannot be entered, but the render targets' GL names are
  // deleted only with the context current, and `leaveGl` pairs only with an entry that succeeded.
  const bool gl = enterGl();
  releaseAll();
  if (gl) {
    targets_->release();
    leaveGl();
  }
}

// Opens a stretch of GL use. True obliges the caller to call `leaveGl`; after false it must make
// no GL calls and must not leave. The worker acquires through `acquireQueued`, since the context
// has been lent to it and must not be reclaimed in the middle of its records.
bool GlDevice3D::enterGl() {
  // GL of the player's thread waits for queued records and takes the context back from their worker.
  reclaimSubmissionContext();
  // Counts attempts, including failed ones. An upload or read-back between two draws therefore
  // breaks the chain `drawCommand` checks before it reuses the last draw's state.
  ++glEntries_;
  bool forced = false;
  if (!layer_ || !(onSubmissionThread() ? layer_->acquireQueued(forced) : layer_->acquire(forced))) {
    contextFailed_ = true;
    return false;
  }
  if (contextFailed_) contextFailed_ = false;
  // Another user has been at the context, so nothing in the cache can be relied on any more.
  if (forced) {
    cache_->forget();
    // Whatever another user left in the generic attributes, unset streams read (0, 0, 0, 1).
    const int32_t n = std::min(caps_.maxVertexAttribs > 0 ? caps_.maxVertexAttribs : 8, 16);
    for (int32_t l = 0; l < n; ++l) glVertexAttrib4f(GLuint(l), 0, 0, 0, 1);
  }
  return true;
}

void GlDevice3D::leaveGl() { layer_->releaseAcquire(); }

std::string GlDevice3D::driverInfo() const { return contextFailed_ ? "OpenGL (Context Failed)" : "OpenGL"; }

int32_t GlDevice3D::maxTextureSize() const {
  const int32_t base = Device3D::maxTextureSize();
  // `maxSize_` is 0 until `initialize` has read the limits; until then the base class's limit
  // stands.
  return maxSize_ ? std::min(base, maxSize_) : base;
}

// Reads the driver's limits, settles the profile and derives the quirks and formats from them. The
// limits must be read first, because the choice of profile and each later field depend on them.
// False means that the GL was not available, the profile was refused or the usable size is too
// small.
bool GlDevice3D::initialize() {
  if (!enterGl()) return false;
  GlCapabilities3D& c = caps_;
  c.vendor = glText(GL_VENDOR);
  c.renderer = glText(GL_RENDERER);
  c.extensions = glText(GL_EXTENSIONS);
  c.apiLevel = layer_->apiLevel();
  c.maxTextureSize = glInteger(GL_MAX_TEXTURE_SIZE);
  c.maxCubeMapSize = glInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
  c.maxRenderbufferSize = glInteger(GL_MAX_RENDERBUFFER_SIZE);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, c.maxViewport);
  c.maxVertexUniformVectors = glInteger(GL_MAX_VERTEX_UNIFORM_VECTORS);
  c.maxFragmentUniformVectors = glInteger(GL_MAX_FRAGMENT_UNIFORM_VECTORS);
  c.maxVertexAttribs = glInteger(GL_MAX_VERTEX_ATTRIBS);
  apiLevel_ = c.apiLevel;
  const int32_t chosen = chooseProfile3D(c, profile_);
  bool ok = chosen >= 0;
  if (ok) {
    profile_ = chosen;
    maxCubeSize_ = std::min(c.maxCubeMapSize, 1024);
    // A back buffer has to fit as a texture, a renderbuffer and a viewport, so the smallest limit
    // counts. With textures of 8192 but renderbuffers of 4096 the result is 4096; below 2048
    // initialisation fails.
    maxSize_ = std::min({c.maxTextureSize, 16384, c.maxRenderbufferSize, c.maxViewport[0], c.maxViewport[1]});
    quirks_ = detectQuirks3D(c);
    // On Adreno with Qualcomm as vendor, vertices and indices are drawn from client memory.
    // `drawCommand` has a branch for either case.
    glBuffers_ = !quirks_.adreno;
    ok = maxSize_ >= 2048;
    compressedFormats_ = compressedFormatWord3D(c);
    bgraTextures_ =
        c.hasExtension("GL_EXT_texture_format_BGRA8888") || c.hasExtension("GL_APPLE_texture_format_BGRA8888");
  }
  cache_->forget();
  leaveGl();
  initialised_ = ok;
  // Where the layer lets its context move, clears and draws are submitted from a worker.
  if (ok && layer_->movableContext()) enableThreadedSubmission();
  return ok;
}

// Translates a texture format into GL's internal format, format and type. Compressed formats have
// no use for the last two and leave them 0. `encoding` uses the bits of `compressedFormatWord3D`;
// if several are set the first test wins, so DXT goes before PVRTC and ETC2. An empty result means
// that there is no GL format for the request.
GlFormat3D GlDevice3D::glFormat(int format, uint8_t encoding) const {
  switch (format) {
    case 1:
    case 11:  // sRGB content is stored as plain bytes: an internal format of BGRA with RGBA data is invalid GL
      if (bgraTextures_) return {GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE};
      return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
    case 2:
      // OpenGL ES 3 takes a sized internal format here, while the ES 2 extension wants the unsized
      // one. GL_HALF_FLOAT and GL_HALF_FLOAT_OES are different values and cannot be swapped.
      return apiLevel_ >= 3 ? GlFormat3D{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}
                            : GlFormat3D{GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES};
    case 9: return {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case 10: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
    case 6:
    case 12:
      if (encoding & 0x01) return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0};
      if (encoding & 0x04) return {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0};
      if (encoding & 0x08) return {format == 12 ? GLenum(GL_COMPRESSED_SRGB8_ETC2) : GLenum(GL_COMPRESSED_RGB8_ETC2), 0, 0};
      return {};
    case 8:
    case 13:
      if (encoding & 0x10) return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0};
      if (encoding & 0x40) return {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0};
      if (encoding & 0x80)
        return {format == 13 ? GLenum(GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC) : GLenum(GL_COMPRESSED_RGBA8_ETC2_EAC), 0,
                0};
      return {};
    default: return {};
  }
}

// Whatever changes GL state behind the cache also ends the state the last draw left (see `drawnSerial`).
void GlDevice3D::forgetBoundBuffers() {
  cache_->arrayBuffer = cache_->elementBuffer = kUnknown;
  cache_->drawnSerial = 0;
}
// Clears the name from whichever units hold it. GL may give a deleted name to a new texture, and a
// unit still cached under that name would skip the bind the new texture needs.
void GlDevice3D::forgetTexture(uint32_t name) {
  for (uint32_t& t : cache_->textures)
    if (t == name) t = kUnknown;
  cache_->drawnSerial = 0;
}
void GlDevice3D::forgetUnitZero() {
  // Records unit 0 as active instead of unknown, so the caller must have left GL_TEXTURE0 active.
  cache_->activeUnit = 0;
  cache_->textures[0] = kUnknown;
  cache_->drawnSerial = 0;
}
void GlDevice3D::forgetProgram() {
  cache_->program = kUnknown;
  cache_->drawnSerial = 0;
}
void GlDevice3D::forgetFramebuffer() {
  cache_->drawnSerial = 0;
  cache_->framebuffer = kUnknown;
  // A width or height is never -1, so the next command sends its viewport and scissor rectangle
  // again.
  std::fill(std::begin(cache_->viewport), std::end(cache_->viewport), -1);
  std::fill(std::begin(cache_->scissor), std::end(cache_->scissor), -1);
}

// --- Factories

DeviceTexture* GlDevice3D::createTexture(uint32_t width, uint32_t height, int format, bool, int streamingLevels) {
  auto* t = new GlTexture3D(this, width, height, format, streamingLevels);
  // The GL object is made in a second step because a constructor cannot report failure. On failure
  // the object is given up through `release`, not delete, and the caller gets null. The other
  // factories with an `allocate` step work the same way.
  if (!t->allocate()) {
    t->release();
    return nullptr;
  }
  return t;
}

DeviceCubeTexture* GlDevice3D::createCubeTexture(uint32_t size, int format, bool, int streamingLevels) {
  auto* t = new GlCubeTexture3D(this, size, format, streamingLevels);
  if (!t->allocate()) {
    t->release();
    return nullptr;
  }
  return t;
}

DeviceRectangleTexture* GlDevice3D::createRectangleTexture(uint32_t width, uint32_t height, int format, bool) {
  auto* t = new GlRectangleTexture3D(this, width, height, format);
  if (!t->allocate()) {
    t->release();
    return nullptr;
  }
  return t;
}

DeviceVideoTexture* GlDevice3D::createVideoTexture() {
  auto* t = new GlVideoTexture3D(this);
  if (!t->allocate()) {
    t->release();
    return nullptr;
  }
  return t;
}

// There is no GL step that could fail here. A program that has not been given its GL program yet
// is turned away by `drawCommand`.
DeviceProgram* GlDevice3D::createProgram() { return new GlProgram3D(this); }

DeviceIndexBuffer* GlDevice3D::createIndexBuffer(uint32_t count, bool dynamic) {
  auto* b = new GlIndexBuffer3D(this, count, dynamic);
  if (!b->allocate()) {
    b->release();
    return nullptr;
  }
  return b;
}

DeviceVertexBuffer* GlDevice3D::createVertexBuffer(uint32_t vertices, uint32_t data32, bool dynamic,
                                                   uint32_t instancesPerElement) {
  auto* b = new GlVertexBuffer3D(this, vertices, data32, dynamic, instancesPerElement);
  if (!b->allocate()) {
    b->release();
    return nullptr;
  }
  return b;
}

// --- Back buffer, present, read-back

bool GlDevice3D::configurePlatform(const Device3DCommand::Target& target) {
  if (!enterGl()) return false;
  // May delete and remake the back buffer, so the GL must be entered and any earlier contents are
  // lost, unless the rounded size and the settings are unchanged.
  const bool ok = targets_->configure(target.width, target.height, target.antialias, target.depthAndStencil);
  leaveGl();
  return ok;
}

bool GlDevice3D::presentPlatform() {
  if (!enterGl()) return false;
  // Samples still waiting go into their textures first, then the back buffer's own samples go into
  // its colour texture, the one handed to the layer in the frame. Without the second step a
  // multisampled frame would not show this frame's drawing.
  targets_->resolveTextures();
  targets_->resolve();
  Stage3DFrame frame;
  frame.native = targets_->native();
  frame.texture = targets_->colourTexture();
  // The visible size is what was asked for and the configured size is what was allocated. They
  // differ when `roundedSize` rounded up, and the layer gets both.
  frame.width = targets_->visibleWidth();
  frame.height = targets_->visibleHeight();
  frame.textureWidth = targets_->configuredWidth();
  frame.textureHeight = targets_->configuredHeight();
  const bool ok = layer_->present(frame);
  leaveGl();
  return ok;
}

bool GlDevice3D::readBackPlatform(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!enterGl()) return false;
  const bool ok = targets_->readBack(pixels, width, height, stride);
  leaveGl();
  return ok;
}

bool GlDevice3D::drawToBitmapData(bitmap::BitmapSurface& surface, Device3DErrors* errors) {
  // The read-back check comes first, so a refused call neither waits for the worker nor touches
  // the GL.
  if (!layer_ || !readBackAllowed(errors)) return false;
  // The layer's scope uses the GL here: queued records are carried out first.
  reclaimSubmissionContext();
  return layer_->drawToBitmapData(*targets_, surface);
}

// --- Execution

bool GlDevice3D::execute(const Device3DCommand& c) {
  if (!enterGl()) return false;
  Cache& k = *cache_;
  const bool toTexture = bool(c.targets[0].texture);
  bool ok = (!toTexture && targets_->backBufferBound(k.framebuffer)) || targets_->bind(c);
  if (ok) {
    const int32_t w = c.active.width, h = c.active.height;
    // In the layer's framebuffer the back buffer lies at the layer's origin.
    const bool native = !toTexture && targets_->native();
    const int32_t x = native ? layer_->originX() : 0, y = native ? layer_->originY() : 0;
    if (k.viewport[0] != x || k.viewport[1] != y || k.viewport[2] != w || k.viewport[3] != h) {
      glViewport(x, y, w, h);
      k.viewport[0] = x, k.viewport[1] = y, k.viewport[2] = w, k.viewport[3] = h;
    }
    ok = c.kind == Device3DCommand::kClear ? clearTarget(c, toTexture) : drawCommand(c, toTexture);
  }
  // A draw that stopped early may not have sent its constants: the next one sends them all.
  if (!ok && c.program) static_cast<GlProgram3D*>(c.program.get())->sentValid = false;
  if (!ok) k.drawnSerial = 0;
  leaveGl();
  return ok;
}

// The layer's context moves on loan: the player's thread lends it when it queues the first record, and any
// later making-current of it there (ours or the display's) takes it back from the worker first.
bool GlDevice3D::takeSubmissionContext() {
  eagl::Context* context = layer_ ? layer_->movableContext() : nullptr;
  if (!context) return false;
  if (!onSubmissionThread()) context->endLoan();
  return context->makeCurrent();
}

// The other half of the exchange. The worker merely lets go of the context, and only if it is the
// one current there. The player's thread lends it to this device and then clears it from itself,
// so that the worker can make it current.
void GlDevice3D::releaseSubmissionContext() {
  eagl::Context* context = layer_ ? layer_->movableContext() : nullptr;
  if (!context) return;
  if (onSubmissionThread()) {
    if (eagl::Context::current() == context) eagl::Context::clearCurrent();
    return;
  }
  // Current here first: another device's worker may have it on loan, and gives it back now.
  context->makeCurrent();
  context->lend(this);
  eagl::Context::clearCurrent();
}

// `clearMask` has 1 for colour, 2 for depth and 4 for stencil. Depth and stencil are ignored when
// the target has neither. glClear obeys the write masks and the scissor, so the masks of the
// planes to be cleared are opened first and the cache is told.
bool GlDevice3D::clearTarget(const Device3DCommand& c, bool toTexture) {
  Cache& k = *cache_;
  // The masks and the scissor change below, so the next draw cannot take over the state of the
  // last one.
  k.drawnSerial = 0;
  GLbitfield bits = 0;
  const bool depthStencil = c.active.depthAndStencil;
  if ((c.clearMask & 2) && depthStencil) {
    glClearDepthf(c.clearDepth);
    glDepthMask(GL_TRUE);
    k.depthMask = 1;
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if ((c.clearMask & 4) && depthStencil) {
    glClearStencil(c.clearStencil);
    glStencilMask(0xFF);
    // The next draw that uses the stencil compares unequal here and sets its own write mask again.
    k.stencilKey[10] = kUnknown;
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (c.clearMask & 1) {
    glClearColor(c.clearColour[0], c.clearColour[1], c.clearColour[2], c.clearColour[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    k.colourMask = 0xF;
    bits |= GL_COLOR_BUFFER_BIT;
  }
  // The layer's framebuffer holds more than the back buffer: the clear keeps to the layer's rectangle.
  const bool native = !toTexture && targets_->native();
  if (native && bits) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(layer_->originX(), layer_->originY(), c.active.width, c.active.height);
    glClear(bits);
    glDisable(GL_SCISSOR_TEST);
    k.scissorOn = 0;
    std::fill(std::begin(k.scissor), std::end(k.scissor), -1);
    return true;
  }
  // A scissor left by a draw would cut the clear short. The test also holds for `kUnknown`, so the
  // scissor is turned off whenever it is not known to be off.
  if (k.scissorOn != 0) {
    glDisable(GL_SCISSOR_TEST);
    k.scissorOn = 0;
  }
  if (bits) glClear(bits);
  return true;
}

// Sets filter and wrap on the texture bound to the active unit, so the caller must have bound `t`
// there. In GL these parameters belong to the texture object, which is why the last word is kept
// with the texture and not in the device cache.
void GlDevice3D::applySampler(GlTextureStorage3D& t, uint32_t target, uint64_t state, bool cube) {
  // The top twelve bits are three fields of four: filter, mip and wrap, from high to low. The word
  // 0x121 means filter 1, mip 2 and wrap 1, which gives GL_LINEAR_MIPMAP_LINEAR and repeats in
  // both directions.
  const uint64_t word = state >> 52;
  if (t.cachedSampler == word) return;
  t.cachedSampler = word;
  const uint32_t wrap = uint32_t(state >> 52) & 0xF, mip = uint32_t(state >> 56) & 0xF,
                 filter = uint32_t(state >> 60) & 0xF;
  const bool linear = filter >= 1;
  GLenum minFilter;
  if (mip == 0) minFilter = linear ? GL_LINEAR : GL_NEAREST;
  else if (mip == 1) minFilter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else minFilter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  if (cube && mip == 0 && quirks_.cubeMip) minFilter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
  if (cube) {
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    // Wrap 1 repeats both ways, 2 repeats T only, 3 repeats S only, and anything else clamps. Cube
    // maps clamp whatever the state says.
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap == 1 || wrap == 3 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap == 1 || wrap == 2 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  }
}

namespace {

// The casts rely on `kind()` matching the object's class. For an unknown kind the result is null
// and `target` is left as it was, so callers test the pointer before they use either.
GlTextureStorage3D* storageOf(DeviceTextureBase* t, GLenum& target) {
  switch (t->kind()) {
    case ResourceKind::Texture: target = GL_TEXTURE_2D; return &static_cast<GlTexture3D*>(t)->storage();
    case ResourceKind::CubeTexture:
      target = GL_TEXTURE_CUBE_MAP;
      return &static_cast<GlCubeTexture3D*>(t)->storage();
    case ResourceKind::RectangleTexture:
      target = GL_TEXTURE_2D;
      return &static_cast<GlRectangleTexture3D*>(t)->storage();
    case ResourceKind::VideoTexture:
      target = GL_TEXTURE_2D;
      return &static_cast<GlVideoTexture3D*>(t)->storage();
    default: return nullptr;
  }
}

// Sends what a shadowed buffer holds but GL does not yet.
void flushShadow(GlBufferStorage3D& s, GLenum target) {
  // The buffer must already be bound to `target`. `pending` counts bytes from the start: with 4096
  // bytes of memory and 1024 pending the first 1024 are sent. If everything is pending,
  // glBufferData replaces the store, so the driver need not wait for draws that still read the old
  // one.
  if (!s.shadowed || s.pending == 0) return;
  if (s.pending >= s.memory.size()) glBufferData(target, GLsizeiptr(s.memory.size()), s.memory.data(), GL_DYNAMIC_DRAW);
  else glBufferSubData(target, 0, GLsizeiptr(s.pending), s.memory.data());
  s.pending = 0;
}

}  // namespace

// Sets what differs from the cache and draws. A false return makes `execute` void the program's
// sent constants, so leaving early needs no tidying up here.
bool GlDevice3D::drawCommand(const Device3DCommand& c, bool toTexture) {
  Cache& k = *cache_;
  auto* program = static_cast<GlProgram3D*>(c.program.get());
  if (!program || !program->hasGlProgram()) return false;
  // The state of the draw before, with no other GL use since (a frame's draws mostly change a few registers and
  // nothing else): what the state sets is in the GL already, only the registers and the indices are the draw's.
  const bool sameState = c.stateSerial != 0 && c.stateSerial == k.drawnSerial && k.drawnEntry + 1 == glEntries_;
  const uint32_t rtt = toTexture ? 1 : 0;
  bool shadowedStream = false;
  if (!sameState) {

  // Textures and samplers: sampler i on unit i, as the translation binds the sampler uniforms.
  for (int i = 0; i < 16; ++i) {
    DeviceTextureBase* t = c.textures[i].get();
    if (!t) continue;
    GLenum target = 0;
    GlTextureStorage3D* s = storageOf(t, target);
    // A texture without a GL name is passed over, and the unit keeps what it had.
    if (!s || !s->name) continue;
    if (k.activeUnit != uint32_t(i)) {
      glActiveTexture(GLenum(GL_TEXTURE0 + i));
      k.activeUnit = uint32_t(i);
    }
    if (k.textures[i] != s->name) {
      glBindTexture(target, s->name);
      k.textures[i] = s->name;
    }
    // A sampler only the vertex program reads (enhanced profile) samples with the vertex sampler state.
    const bool vertexOnly = i < 4 && uint8_t(c.samplers[i] >> 32) != kZeklSampler &&
                            uint8_t(c.vertexSamplers[i] >> 32) == kZeklSampler;
    const uint64_t state = vertexOnly ? c.vertexSamplers[i] : c.samplers[i];
    const uint32_t mip = uint32_t(state >> 56) & 0xF;
    // Drawing into a texture marks its mipmaps stale. They are made here, at the first draw that
    // samples them, so a texture used with mip 0 never pays for them. glGenerateMipmap works on
    // the texture just bound.
    if (s->mipmapsStale && mip != 0) {
      glGenerateMipmap(target);
      s->mipmapsStale = false;
    }
    applySampler(*s, target, state, t->kind() == ResourceKind::CubeTexture);
  }

  // Render to texture flips the picture and so the faces.
  if (k.toTexture != rtt) {
    k.toTexture = rtt;
    k.cull = kUnknown;
    k.scissorOn = kUnknown;
    std::fill(std::begin(k.scissor), std::end(k.scissor), -1);
  }

  // Blend.
  const uint32_t src = kBlendFactors[c.blendSource % 10], dst = kBlendFactors[c.blendDestination % 10];
  // Factors one and zero replace the destination, which is the same as no blending, so blending is
  // turned off. `k.blend` is left alone then, because GL keeps the old factors too.
  const uint32_t blendOn = (src == GL_ONE && dst == GL_ZERO) ? 0 : 1;
  if (k.blendOn != blendOn) {
    blendOn ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    k.blendOn = blendOn;
  }
  if (blendOn && (k.blend[0] != src || k.blend[1] != dst)) {
    glBlendFunc(src, dst);
    k.blend[0] = src, k.blend[1] = dst;
  }

  // Cull.
  const uint32_t cull = (toTexture ? kCullToTexture : kCullBackBuffer)[c.culling & 3];
  if (k.cull != cull) {
    if (cull == 0) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(cull);
    }
    k.cull = cull;
  }

  // Depth.
  const bool depthTarget = c.active.depthAndStencil;
  const uint32_t depthWrite = (c.colourMask & 0x10) ? 1 : 0;
  // GL writes depth only while the depth test is enabled. A draw with compare 0 (always) and depth
  // writes therefore still needs the test; without writes it can do without.
  const uint32_t depthTest = depthTarget && (c.depthCompare != 0 || depthWrite) ? 1 : 0;
  if (k.depthTest != depthTest) {
    depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    k.depthTest = depthTest;
  }
  if (depthTest) {
    const uint32_t func = kCompare[c.depthCompare & 7];
    if (k.depthFunc != func) glDepthFunc(func), k.depthFunc = func;
    if (k.depthMask != depthWrite) glDepthMask(depthWrite ? GL_TRUE : GL_FALSE), k.depthMask = depthWrite;
  }

  // Stencil.
  const int use = stencilUse(c);
  const uint32_t stencilOn = use != 0 ? 1 : 0;
  if (k.stencilOn != stencilOn) {
    stencilOn ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    k.stencilOn = stencilOn;
  }
  if (stencilOn) {
    const Device3DCommand::StencilSet& back = c.stencil[0];
    const Device3DCommand::StencilSet& front = c.stencil[1];
    // One comparison stands for all the stencil calls. The three actions and the compare function
    // take four bits each: compare 2 with `bothPass` 7 and zeros elsewhere packs to 0x72. The
    // render-to-texture flag belongs to the key because it swaps the faces.
    const uint32_t key[12] = {uint32_t(use), rtt, c.stencilReference, c.stencilReadMask,
                              uint32_t(back.compare | back.bothPass << 4 | back.depthFail << 8 | back.depthPassStencilFail << 12),
                              uint32_t(front.compare | front.bothPass << 4 | front.depthFail << 8 | front.depthPassStencilFail << 12),
                              0, 0, 0, 0, c.stencilWriteMask, 0};
    if (std::memcmp(key, k.stencilKey, sizeof key) != 0) {
      std::memcpy(k.stencilKey, key, sizeof key);
      auto apply = [&](GLenum face, const Device3DCommand::StencilSet& s) {
        glStencilFuncSeparate(face, kCompare[s.compare & 7], c.stencilReference, c.stencilReadMask);
        // GL's order is stencil fail, depth fail, both pass, which is not the order of the fields
        // in the command.
        glStencilOpSeparate(face, kStencilActions[s.depthPassStencilFail & 7], kStencilActions[s.depthFail & 7],
                            kStencilActions[s.bothPass & 7]);
      };
      if (use == 3) {
        // The API's front faces are GL's back faces on the back buffer, and GL's front faces in a texture.
        apply(toTexture ? GL_FRONT : GL_BACK, front);
        apply(toTexture ? GL_BACK : GL_FRONT, back);
      } else {
        apply(GL_FRONT_AND_BACK, use == 2 ? front : back);
      }
      glStencilMask(c.stencilWriteMask);
    }
  }

  // Colour mask.
  const uint32_t colour = c.colourMask & 0xF;
  if (k.colourMask != colour) {
    glColorMask(colour & 1, (colour >> 1) & 1, (colour >> 2) & 1, (colour >> 3) & 1);
    k.colourMask = colour;
  }
  }

  // Program and constants.
  GlslProgram* gp = program->glProgram();
  // While the program stays current only the registers set since the last command can differ from what it has.
  int vertexFrom = c.vertexDirty[0], vertexTo = c.vertexDirty[1];
  int fragmentFrom = c.fragmentDirty[0], fragmentTo = c.fragmentDirty[1];
  // Uniform values belong to a GL program, and the dirty ranges say only what changed since the
  // last command, perhaps drawn with another program. After a switch all 250 vertex and 200
  // fragment registers are compared with what this program was last sent.
  if (k.program != gp->program()) {
    gp->use();
    k.program = gp->program();
    vertexFrom = 0, vertexTo = 250, fragmentFrom = 0, fragmentTo = 200;
  }
  if (!program->sentValid || !k.constantsKnown) {
    // 0xFF bytes form a NaN, which differs bitwise from ordinary register values, so the registers
    // the program reads are sent. A `sentYflip` of 0 does the same, since the uniform is always 1
    // or -1.
    std::memset(program->sentVertex, 0xFF, sizeof program->sentVertex);
    std::memset(program->sentFragment, 0xFF, sizeof program->sentFragment);
    program->sentYflip = 0;
    program->sentValid = true;
    k.constantsKnown = true;
    vertexFrom = 0, vertexTo = 250, fragmentFrom = 0, fragmentTo = 200;
  }
  {
    const float (*vc)[4] = c.vertexConstants;
    const float (*fc)[4] = c.fragmentConstants;
    const int32_t* vl = program->vertexLocations();
    int r = vertexFrom;
    while (r < vertexTo) {
      // A negative location is a register the program does not read. The comparison is bitwise, so
      // -0 and 0 count as different, which costs one call at most.
      if (vl[r] < 0 || std::memcmp(program->sentVertex[r], vc[r], 16) == 0) {
        ++r;
        continue;
      }
      int end = r + 1;
      // Neighbouring registers can go in one call only when they are elements of one uniform
      // array. If 4, 5 and 6 changed and 7 did not, one call sends three vectors and 48 bytes are
      // recorded. Otherwise each register has its own call.
      if (program->vertexArray())
        while (end < vertexTo && vl[end] >= 0 && std::memcmp(program->sentVertex[end], vc[end], 16) != 0)
          ++end;
      glUniform4fv(vl[r], end - r, vc[r]);
      std::memcpy(program->sentVertex[r], vc[r], size_t(end - r) * 16);
      r = end;
    }
    const int32_t* fl = program->fragmentLocations();
    for (int f = fragmentFrom; f < fragmentTo; ++f) {
      if (fl[f] < 0 || std::memcmp(program->sentFragment[f], fc[f], 16) == 0) continue;
      glUniform4fv(fl[f], 1, fc[f]);
      std::memcpy(program->sentFragment[f], fc[f], 16);
    }
    // The sign by which the vertex program flips the picture. It depends on the target and not on
    // the program, so a program used for both kinds of target gets it again at each change.
    const float yflip = toTexture ? -1.0f : 1.0f;
    if (program->sentYflip != yflip) {
      static const char* const kYflip = "yflip";
      gp->setFloat(kYflip, yflip);
      program->sentYflip = yflip;
    }
  }

  if (!sameState) {
  // Vertex streams.
  uint32_t used = 0;
  for (int i = 0; i < 16; ++i) {
    const Device3DCommand::Stream& st = c.streams[i];
    if (!st.buffer || !st.format) continue;
    // Streams are numbered by the API and attributes by the linked program, so the attribute cache
    // is indexed by location. A stream the program does not read has no location.
    const int32_t location = program->attributeLocation(i);
    if (location < 0 || location >= 16) continue;
    auto* vb = static_cast<GlVertexBuffer3D*>(st.buffer.get());
    GlBufferStorage3D& s = vb->storage();
    Cache::Attribute& a = k.attributes[location];
    const void* pointer;
    uint32_t buffer = 0;
    if (s.glBuffer) {
      buffer = s.name;
      // glVertexAttribPointer records the array buffer bound at that moment, so the right one must
      // be bound before the pointer is set.
      if (k.arrayBuffer != buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        k.arrayBuffer = buffer;
      }
      flushShadow(s, GL_ARRAY_BUFFER);
      // An upload into the shadow reaches GL only at a draw: such draws never take the short way.
      shadowedStream = shadowedStream || s.shadowed;
      pointer = reinterpret_cast<const void*>(uintptr_t(st.offset));
    } else {
      // With a buffer bound, GL would read the pointer below as an offset. Unbinding makes it an
      // address in client memory.
      if (k.arrayBuffer != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        k.arrayBuffer = 0;
      }
      pointer = s.memory.data() + st.offset;
    }
    if (a.enabled != 1) {
      glEnableVertexAttribArray(GLuint(location));
      a.enabled = 1;
    }
    // Format 65 is four unsigned bytes normalised to 0..1. Otherwise the format divided by 16 is
    // the number of floats: 48 gives 3. Normalising follows from the type, so the cache need not
    // compare it separately.
    const uint32_t size = st.format == 65 ? 4 : uint32_t(st.format >> 4);
    const uint32_t type = st.format == 65 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    // The vertex size is kept in 32-bit units and GL wants bytes: 5 units make a stride of 20.
    const uint32_t stride = vb->data32PerVertex() * 4;
    if (a.buffer != buffer || a.pointer != pointer || a.size != size || a.type != type || a.stride != stride) {
      glVertexAttribPointer(GLuint(location), GLint(size), type, st.format == 65 ? GL_TRUE : GL_FALSE, GLsizei(stride),
                            pointer);
      a.buffer = buffer, a.pointer = pointer, a.size = size, a.type = type, a.stride = stride;
    }
    const uint32_t divisor = vb->instancesPerElement();
    if (apiLevel_ >= 3 && a.divisor != divisor) {
      glVertexAttribDivisor(GLuint(location), divisor);
      a.divisor = divisor;
    }
    used |= 1u << location;
  }
  for (int l = 0; l < 16; ++l) {
    // An array that stayed enabled would still be fetched from its old buffer or address. After a
    // `forget` the unknown value also counts as enabled.
    if (!(used & (1u << l)) && k.attributes[l].enabled != 0) {
      glDisableVertexAttribArray(GLuint(l));
      k.attributes[l].enabled = 0;
    }
  }

  // Scissor, in pixels of the target; the back buffer's rows run bottom-up in GL.
  if (c.scissor[2] > 0 && c.scissor[3] > 0) {
    // Clipped to the target first, then turned over for the back buffer. In a target of 400 x 300
    // the rectangle 10, 20, 100, 50 ends at y 70, so GL gets y 300 - 70 = 230 there, but 20 in a
    // texture.
    int32_t x0 = std::max(c.scissor[0], 0), y0 = std::max(c.scissor[1], 0);
    int32_t x1 = std::min(c.scissor[0] + c.scissor[2], c.active.width);
    int32_t y1 = std::min(c.scissor[1] + c.scissor[3], c.active.height);
    // A rectangle wholly outside the target becomes empty and nothing is drawn. A negative size
    // would be a GL error, and the old scissor would stay in force.
    x1 = std::max(x1, x0), y1 = std::max(y1, y0);
    int32_t rect[4] = {x0, toTexture ? y0 : c.active.height - y1, x1 - x0, y1 - y0};
    if (!toTexture && targets_->native()) rect[0] += layer_->originX(), rect[1] += layer_->originY();
    if (k.scissorOn != 1) glEnable(GL_SCISSOR_TEST), k.scissorOn = 1;
    if (std::memcmp(rect, k.scissor, sizeof rect) != 0) {
      glScissor(rect[0], rect[1], rect[2], rect[3]);
      std::memcpy(k.scissor, rect, sizeof rect);
    }
  } else if (k.scissorOn != 0) {
    glDisable(GL_SCISSOR_TEST);
    k.scissorOn = 0;
  }
  }

  // Indices.
  auto* ib = static_cast<GlIndexBuffer3D*>(c.indexBuffer.get());
  GlBufferStorage3D& is = ib->storage();
  const void* indices;
  if (is.glBuffer) {
    if (k.elementBuffer != is.name) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, is.name);
      k.elementBuffer = is.name;
    }
    flushShadow(is, GL_ELEMENT_ARRAY_BUFFER);
    // Indices are 16 bits wide, so the first index is doubled to give a byte offset: index 300
    // starts at byte 600.
    indices = reinterpret_cast<const void*>(uintptr_t(c.firstIndex) * 2);
  } else {
    if (k.elementBuffer != 0) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      k.elementBuffer = 0;
    }
    indices = is.memory.data() + size_t(c.firstIndex) * 2;
  }
  const GLsizei count = GLsizei(3 * c.triangles);
  // A queued record's constants were marked sent when it was queued.
  if (&c == &state()) constantsSent();
  if (c.instances > 1 && apiLevel_ >= 3) glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices, c.instances);
  else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
  // A shadowed stream stores 0, which keeps the next draw from skipping the loop that flushes it.
  // On the short way the serial is already right, and moving the entry on lets a whole run of such
  // draws continue.
  if (!sameState) k.drawnSerial = shadowedStream ? 0 : c.stateSerial;
  k.drawnEntry = glEntries_;
  return true;
}

// --- Render targets

GlRenderTargets3D::~GlRenderTargets3D() = default;

// True when the layer's own framebuffer is to serve as the back buffer. It can change with the
// layer, so `configure` asks anew each time.
bool GlRenderTargets3D::useNative() const {
  return nativeWanted && device_->layer() && device_->layer()->hasFramebuffer();
}

// The size to allocate for a requested size. Powers of two come first, if the layer needs them,
// then multiples of 32: 500 x 375 becomes 512 x 384 by the second rule alone. The result is never
// smaller than the request.
void GlRenderTargets3D::roundedSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight) const {
  outWidth = width, outHeight = height;
  if (device_->layer() && device_->layer()->needsPowerOfTwo()) {
    auto pow2 = [](int32_t v) {
      int32_t p = 1;
      while (p < v) p <<= 1;
      return p;
    };
    outWidth = pow2(width), outHeight = pow2(height);
  }
  // The layer's framebuffer is not made for the back buffer: nothing to round for.
  if (roundTo32 && !useNative()) outWidth = (outWidth + 31) & ~31, outHeight = (outHeight + 31) & ~31;
}

// Deletes the GL objects and returns the fields to their starting values, so it may be called
// twice. The context must be current. Samples still waiting for their textures are dropped, not
// resolved.
void GlRenderTargets3D::release() {
  device_->forgetFramebuffer();
  if (device_->layer()) device_->layer()->prepare();
  for (uint32_t* f : {&framebuffer_, &resolveFramebuffer_, &textureFramebuffer_, &msaaFramebuffer_, &resolveRead_,
                      &resolveDraw_})
    if (*f) glDeleteFramebuffers(1, f), *f = 0;
  for (uint32_t* r : {&msaaColour_[0], &msaaColour_[1], &msaaColour_[2], &msaaColour_[3], &msaaDepth_, &resolveColour_})
    if (*r) glDeleteRenderbuffers(1, r), *r = 0;
  msaaWidth_ = msaaHeight_ = msaaSamples_ = 0;
  pendingAny_ = false;
  for (PendingResolve& p : pending_) p = PendingResolve();
  // The cache forgets the name before it is deleted, since GL may give the same name to the next
  // texture.
  if (colour_) device_->forgetTexture(colour_), glDeleteTextures(1, &colour_), colour_ = 0;
  for (uint32_t* r : {&multisample_, &depthStencil_, &depth_, &stencil_, &textureDepthStencil_})
    if (*r) glDeleteRenderbuffers(1, r), *r = 0;
  samples_ = 0;
  width_ = height_ = 0;
  antialias_ = -1;
  visibleWidth_ = visibleHeight_ = 0;
  textureDepthWidth_ = textureDepthHeight_ = 0;
  // The framebuffer these names were attached to is gone. A new one starts without attachments, so
  // the first bind must attach again.
  std::fill(std::begin(attached_), std::end(attached_), 0);
  firstBind_ = true;
  // The layer's framebuffer is the layer's to keep.
  native_ = false;
  nativeFramebuffer_ = 0;
  nativeSamples_ = 0;
}

bool GlRenderTargets3D::configure(int32_t width, int32_t height, int32_t antialias, bool depth) {
  int32_t w = 0, h = 0;
  roundedSize(width, height, w, h);
  const bool native = useNative();
  // Nothing is remade when the rounded size and the settings are the same. With rounding to 32, a
  // change from 500 to 510 wide stays at 512, and only the visible size moves. On this way the
  // contents are kept and `firstBind_` is not set.
  if ((native ? native_ : framebuffer_ != 0) && w == width_ && h == height_ && antialias == antialias_ &&
      depth == depthWanted_) {
    visibleWidth_ = width, visibleHeight_ = height;
    return true;
  }
  // A failure may leave some objects made, and `release` takes them down. The previous back buffer
  // is gone by then as well, because both ways of making one start with a release.
  if (!(native ? createNative(w, h, antialias, depth) : create(w, h, antialias, depth))) {
    release();
    return false;
  }
  visibleWidth_ = width, visibleHeight_ = height;
  return true;
}

// Makes the back buffer as a framebuffer with a colour texture, optional samples and depth. With
// samples the drawing goes to a renderbuffer and the texture is filled by `resolve`; without them
// the texture is drawn to directly. On false the caller has to call `release`.
bool GlRenderTargets3D::create(int32_t width, int32_t height, int32_t antialias, bool depth) {
  release();
  // Old errors are read away, so that the checks below report on this method's own allocations.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenFramebuffers(1, &framebuffer_);
  if (!framebuffer_) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glGenTextures(1, &colour_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, colour_);
  // The binding was made behind the cache. `forgetUnitZero` may record unit 0 as active because it
  // was selected above.
  device_->forgetTexture(colour_);
  device_->forgetUnitZero();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  // Multisampling: level n asks for 1 << n samples (4 above level 2), halved while the GL refuses.
  int32_t samples = 0;
  if (antialias > 0 && device_->apiLevel() >= 3) {
    const GLint max = glInteger(GL_MAX_SAMPLES);
    samples = std::min<int32_t>(max, antialias > 2 ? 4 : 1 << antialias);
  }
  while (samples >= 2) {
    glGenRenderbuffers(1, &multisample_);
    glBindRenderbuffer(GL_RENDERBUFFER, multisample_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    if (glGetError() == GL_NO_ERROR) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, multisample_);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) break;
      // The refused renderbuffer has replaced the texture as attachment. The texture is put back,
      // so the framebuffer is usable if no smaller count succeeds either. Starting at 4 the loop
      // tries 4, then 2, and then gives up multisampling.
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    }
    glDeleteRenderbuffers(1, &multisample_);
    multisample_ = 0;
    samples /= 2;
  }
  samples_ = multisample_ ? samples : 0;
  if (depth) {
    glGenRenderbuffers(1, &depthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    // GL wants one sample count for all attachments of a framebuffer, so the depth buffer follows
    // the count the colour buffer was granted and is made after it.
    if (samples_) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, width, height);
    else glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    if (glGetError() == GL_NO_ERROR) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    } else {
      // The packed format was refused: depth and stencil get a renderbuffer each. If the driver
      // does not take the two together, the stencil is given up and the depth stays.
      glDeleteRenderbuffers(1, &depthStencil_);
      depthStencil_ = 0;
      const bool depth24 = device_->capabilities().hasExtension("GL_OES_depth24") || device_->apiLevel() >= 3;
      glGenRenderbuffers(1, &depth_);
      glBindRenderbuffer(GL_RENDERBUFFER, depth_);
      glRenderbufferStorage(GL_RENDERBUFFER, depth24 ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
      glGenRenderbuffers(1, &stencil_);
      glBindRenderbuffer(GL_RENDERBUFFER, stencil_);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &stencil_);
        stencil_ = 0;
      }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  if (samples_) {
    // A second framebuffer around the colour texture, as the destination of the blit in `resolve`.
    // Its completeness is tested here because the final check below sees only the drawing
    // framebuffer.
    glGenFramebuffers(1, &resolveFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    const bool resolveComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (!resolveComplete) return false;
  }
  device_->forgetFramebuffer();
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Leaves nothing of the target bound. The cache was told to forget the framebuffer, so the first
  // `bind` binds it again.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) return false;
  width_ = width, height_ = height, antialias_ = antialias, depthWanted_ = depth;
  firstBind_ = true;
  return true;
}

// Lets the layer make its own framebuffer and keeps only the settings. `framebuffer_` and
// `samples_` stay 0 from the release, and `resolve` then has nothing to do.
bool GlRenderTargets3D::createNative(int32_t width, int32_t height, int32_t antialias, bool depth) {
  release();
  Stage3DDeviceInterface* layer = device_->layer();
  if (!layer->configureFramebuffer(width, height, antialias, depth) || !layer->setSamples(antialias)) return false;
  native_ = true;
  nativeSamples_ = antialias > 0 ? (antialias > 2 ? 4 : 1 << antialias) : 0;
  width_ = width, height_ = height, antialias_ = antialias, depthWanted_ = depth;
  // Bound at the first use (`bind`).
  firstBind_ = true;
  return true;
}

// Makes the command's target the bound framebuffer, by one of four ways: the layer's framebuffer,
// the device's own back buffer, a texture, or multisampled buffers that stand in for textures. On
// the first three, samples waiting from an earlier target are resolved first. That step changes
// the binding, so it has to come before the cached name is compared.
bool GlRenderTargets3D::bind(const Device3DCommand& c) {
  GlDevice3D::Cache& k = device_->cache();
  if (!c.targets[0].texture && native_) {
    resolveTextures();
    if (firstBind_ || k.framebuffer != nativeFramebuffer_) {
      if (!device_->layer()->bindFramebuffer()) return false;
      GLint bound = 0;
      // The layer chooses the framebuffer, so its name is read back from GL. `forgetFramebuffer`
      // also wipes the cached name, which is why the name is stored after that call.
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
      nativeFramebuffer_ = uint32_t(bound);
      device_->forgetFramebuffer();
      k.framebuffer = nativeFramebuffer_;
    }
    firstBind_ = false;
    return true;
  }
  if (!c.targets[0].texture) {
    resolveTextures();
    if (!framebuffer_) return false;
    if (k.framebuffer != framebuffer_) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
      device_->forgetFramebuffer();
      k.framebuffer = framebuffer_;
    }
    // Runs once after a back buffer is made. glClear obeys masks and scissor, so these are opened
    // and the scissor is turned off; the cache is updated to match, and slot 10 makes the next
    // stencil draw set its mask again.
    if (firstBind_ && (depthStencil_ || stencil_)) {
      // A new depth/stencil buffer starts at 0.
      glClearStencil(0);
      glStencilMask(0xFF);
      glClearDepthf(0);
      glDepthMask(GL_TRUE);
      glClearColor(0, 0, 0, 1);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      if (k.scissorOn != 0) glDisable(GL_SCISSOR_TEST), k.scissorOn = 0;
      glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      k.colourMask = 0xF, k.depthMask = 1, k.stencilKey[10] = 0xFFFFFFFFu;
      k.drawnSerial = 0;
    }
    if (firstBind_) firstBind_ = false;
    return true;
  }
  // The first target's level decides for all of them. If the GL grants fewer than 2 samples, the
  // plain way below is taken.
  const int32_t antialias = c.targets[0].antialias;
  if (antialias > 0 && device_->apiLevel() >= 3) {
    const int32_t samples = std::min<int32_t>(glInteger(GL_MAX_SAMPLES), antialias > 2 ? 4 : 1 << antialias);
    if (samples >= 2) return bindMultisampled(c, samples);
  }
  resolveTextures();
  if (!textureFramebuffer_) glGenFramebuffers(1, &textureFramebuffer_);
  if (!textureFramebuffer_) return false;
  if (k.framebuffer != textureFramebuffer_) {
    glBindFramebuffer(GL_FRAMEBUFFER, textureFramebuffer_);
    device_->forgetFramebuffer();
    k.framebuffer = textureFramebuffer_;
  }
  GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  int highest = 0;
  for (int i = 0; i < 4; ++i) {
    DeviceTextureBase* t = c.targets[i].texture.get();
    uint32_t name = 0, target = GL_TEXTURE_2D;
    if (t) {
      GLenum kindTarget = 0;
      GlTextureStorage3D* s = storageOf(t, kindTarget);
      name = s ? s->name : 0;
      // The cube face enumerators follow one another from positive X, so face 3 is
      // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y.
      if (t->kind() == ResourceKind::CubeTexture) target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(c.targets[i].surface % 6);
      // Only the base level is drawn to. The other levels are made again when a draw next samples
      // them with mipmaps.
      if (s) s->mipmapsStale = true;
      buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
      highest = i;
    }
    // Plain OpenGL ES 2 has a single colour attachment.
    if (i > 0 && device_->apiLevel() < 3) continue;
    // Attaching is skipped when the same texture and face are there already. This holds only as
    // long as `dropTexture` is told of deleted names.
    if (attached_[i] != name || attachedTargets_[i] != target) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), target, name, 0);
      attached_[i] = name, attachedTargets_[i] = target;
    }
  }
  // The list runs up to the highest target in use, with GL_NONE in the gaps: targets 0 and 2 give
  // three entries, the middle one GL_NONE.
  if (device_->apiLevel() >= 3) glDrawBuffers(highest + 1, buffers);
  // Depth and stencil of the target's size, made when first needed.
  const bool depth = c.targets[0].depthAndStencil;
  const int32_t w = c.targets[0].width, h = c.targets[0].height;
  // One depth and stencil buffer serves whichever texture is the target. A change of size
  // allocates it anew, and its contents are lost.
  if (depth && (textureDepthWidth_ != w || textureDepthHeight_ != h || !textureDepthStencil_)) {
    // Sized exactly: OpenGL ES 2 wants every attachment of one size.
    if (!textureDepthStencil_) glGenRenderbuffers(1, &textureDepthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, textureDepthStencil_);
    textureDepthWidth_ = w, textureDepthHeight_ = h;
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  // Without depth the name 0 detaches what the last target used. A buffer left over from a target
  // of another size could make the framebuffer incomplete.
  const uint32_t ds = depth ? textureDepthStencil_ : 0;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ds);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ds);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GlRenderTargets3D::dropTexture(uint32_t texture) {
  for (int i = 0; i < 4; ++i) {
    // A name GL hands out again must not look attached already.
    if (attached_[i] == texture) attached_[i] = 0, attachedTargets_[i] = 0;
    if (pending_[i].texture == texture) pending_[i] = PendingResolve();
  }
  // Counted afresh, because other slots may still wait for their resolve.
  pendingAny_ = false;
  for (const PendingResolve& p : pending_) pendingAny_ = pendingAny_ || p.texture != 0;
}

// True while drawing meant for this texture still sits in the multisampled buffers and has not
// reached the texture itself.
bool GlRenderTargets3D::resolvePending(uint32_t texture) const {
  if (!pendingAny_) return false;
  for (const PendingResolve& p : pending_)
    if (p.texture == texture) return true;
  return false;
}

// Draws into multisampled renderbuffers in place of the textures and notes in `pending_` where the
// samples belong. `resolveTextures` carries them over later, when another target is bound or the
// frame is presented.
bool GlRenderTargets3D::bindMultisampled(const Device3DCommand& c, int32_t samples) {
  GlDevice3D::Cache& k = device_->cache();
  const int32_t w = c.targets[0].width, h = c.targets[0].height;
  PendingResolve wanted[4];
  for (int i = 0; i < 4; ++i) {
    DeviceTextureBase* t = c.targets[i].texture.get();
    if (!t) continue;
    GLenum kindTarget = 0;
    GlTextureStorage3D* s = storageOf(t, kindTarget);
    if (!s || !s->name) return false;
    wanted[i].texture = s->name;
    wanted[i].target = t->kind() == ResourceKind::CubeTexture
                           ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(c.targets[i].surface % 6))
                           : GLenum(GL_TEXTURE_2D);
    s->mipmapsStale = true;
  }
  // Drawing on into the same textures keeps the samples; anything else resolves what was drawn before.
  const bool same = pendingAny_ && msaaWidth_ == w && msaaHeight_ == h && msaaSamples_ == samples &&
                    std::memcmp(wanted, pending_, sizeof wanted) == 0;
  // Must come before the buffers are resized or attached differently, since the resolve reads them
  // at their old size.
  if (!same) resolveTextures();
  if (!msaaFramebuffer_) glGenFramebuffers(1, &msaaFramebuffer_);
  if (k.framebuffer != msaaFramebuffer_) {
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    device_->forgetFramebuffer();
    k.framebuffer = msaaFramebuffer_;
  }
  // The attachments are still those of the last command, so drawing goes on without touching them.
  if (same) return true;
  // Size and sample count are shared by all these buffers, so a change of either discards the
  // whole set. The intermediate colour buffer goes too, as it has the same size. They are made
  // again below, or in `resolveTextures`, when needed.
  if (msaaWidth_ != w || msaaHeight_ != h || msaaSamples_ != samples) {
    for (uint32_t* r : {&msaaColour_[0], &msaaColour_[1], &msaaColour_[2], &msaaColour_[3], &msaaDepth_, &resolveColour_})
      if (*r) glDeleteRenderbuffers(1, r), *r = 0;
    msaaWidth_ = w, msaaHeight_ = h, msaaSamples_ = samples;
  }
  GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  int highest = 0;
  for (int i = 0; i < 4; ++i) {
    if (wanted[i].texture && !msaaColour_[i]) {
      glGenRenderbuffers(1, &msaaColour_[i]);
      glBindRenderbuffer(GL_RENDERBUFFER, msaaColour_[i]);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
                              wanted[i].texture ? msaaColour_[i] : 0);
    if (wanted[i].texture) buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i), highest = i;
  }
  glDrawBuffers(highest + 1, buffers);
  const bool depth = c.targets[0].depthAndStencil;
  if (depth && !msaaDepth_) {
    glGenRenderbuffers(1, &msaaDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth ? msaaDepth_ : 0);
  std::memcpy(pending_, wanted, sizeof wanted);
  pendingAny_ = true;
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Brings the waiting samples into their textures by way of two framebuffers and one single-sampled
// renderbuffer. Afterwards framebuffer 0 is bound and the cache knows of no framebuffer, so
// callers have to bind their target again.
void GlRenderTargets3D::resolveTextures() {
  if (!pendingAny_) return;
  pendingAny_ = false;
  GlDevice3D::Cache& k = device_->cache();
  k.drawnSerial = 0;
  // glBlitFramebuffer obeys the scissor, and one left on would cut the copy.
  if (k.scissorOn != 0) glDisable(GL_SCISSOR_TEST), k.scissorOn = 0;
  if (!resolveRead_) glGenFramebuffers(1, &resolveRead_);
  if (!resolveDraw_) glGenFramebuffers(1, &resolveDraw_);
  if (!resolveColour_) {
    glGenRenderbuffers(1, &resolveColour_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, msaaWidth_, msaaHeight_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  const GLenum first = GL_COLOR_ATTACHMENT0;
  for (int i = 0; i < 4; ++i) {
    if (!pending_[i].texture) continue;
    // 1. Samples to one value each, in the renderbuffers' own format.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFramebuffer_);
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + i));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveRead_);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
    glDrawBuffers(1, &first);
    glBlitFramebuffer(0, 0, msaaWidth_, msaaHeight_, 0, 0, msaaWidth_, msaaHeight_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // 2. Into the texture, whose format may differ.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveRead_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveDraw_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, pending_[i].target, pending_[i].texture, 0);
    glDrawBuffers(1, &first);
    glBlitFramebuffer(0, 0, msaaWidth_, msaaHeight_, 0, 0, msaaWidth_, msaaHeight_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached at once, so the texture is not held by this framebuffer when it is deleted later.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFramebuffer_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  device_->forgetFramebuffer();
  for (PendingResolve& p : pending_) p = PendingResolve();
}

// Does nothing for a back buffer without samples, whose texture was drawn to directly. Otherwise
// it fills the colour texture and leaves the drawing framebuffer bound, so drawing can go on. The
// multisampled contents are not changed.
void GlRenderTargets3D::resolve() {
  if (!samples_ || !resolveFramebuffer_) return;
  GlDevice3D::Cache& k = device_->cache();
  k.drawnSerial = 0;
  if (k.scissorOn != 0) glDisable(GL_SCISSOR_TEST), k.scissorOn = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  k.framebuffer = framebuffer_;
}

// Copies the visible part of the back buffer into `pixels` with the bottom row first. `stride` is
// in bytes. `opaque` forces alpha to 255. An empty area succeeds without writing anything.
bool GlRenderTargets3D::readBackRows(uint32_t* pixels, int32_t width, int32_t height, int32_t stride, bool opaque) {
  if (!(native_ || framebuffer_) || !pixels) return false;
  GlDevice3D::Cache& k = device_->cache();
  k.drawnSerial = 0;
  // Clipped to the visible size, so the padding that rounding added is not read.
  const int32_t w = std::min(width, visibleWidth_), h = std::min(height, visibleHeight_);
  int32_t x0 = 0, y0 = 0;
  uint32_t temporaryFramebuffer = 0, temporaryColour = 0;
  if (native_) {
    if (!device_->layer()->bindFramebuffer()) return false;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    nativeFramebuffer_ = uint32_t(bound);
    k.framebuffer = nativeFramebuffer_;
    // GL reads no multisampled framebuffer: its samples go to a single-sampled copy of the back buffer's area.
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    x0 = device_->layer()->originX(), y0 = device_->layer()->originY();
    if (sampleBuffers > 0 && w > 0 && h > 0) {
      // A multisampled source is blitted to the same rectangle only: the copy reaches the back buffer's far corner.
      glGenRenderbuffers(1, &temporaryColour);
      glBindRenderbuffer(GL_RENDERBUFFER, temporaryColour);
      // Source and destination rectangles must be equal, so the copy includes the space below and
      // left of the origin. With an origin of 20, 30 and an area of 100 x 50 it is 120 x 80.
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, x0 + w, y0 + h);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      glGenFramebuffers(1, &temporaryFramebuffer);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temporaryFramebuffer);
      glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, temporaryColour);
      if (k.scissorOn != 0) glDisable(GL_SCISSOR_TEST), k.scissorOn = 0;
      glBlitFramebuffer(x0, y0, x0 + w, y0 + h, x0, y0, x0 + w, y0 + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, temporaryFramebuffer);
      k.framebuffer = temporaryFramebuffer;
    }
  } else {
    resolve();
    // With samples the picture is read from the framebuffer just resolved into, without them from
    // the drawing framebuffer itself.
    const uint32_t source = samples_ ? resolveFramebuffer_ : framebuffer_;
    glBindFramebuffer(GL_FRAMEBUFFER, source);
    k.framebuffer = source;
  }
  bool ok = true;
  if (w > 0 && h > 0) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    // Rows of four-byte pixels are multiples of 4 already, so this alignment adds no padding and
    // `rgba` can be exactly w * h * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Bytes red, green, blue, alpha become 0xAARRGGBB, in GL's row order.
    const uint32_t alpha = opaque ? 0xFF000000u : 0;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = rgba.data() + size_t(y) * size_t(w) * 4;
      uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * size_t(stride));
      for (int32_t x = 0; x < w; ++x, in += 4)
        out[x] = (uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2]) | alpha;
    }
    ok = glGetError() == GL_NO_ERROR;
  }
  if (temporaryFramebuffer) {
    // The layer's framebuffer is bound again before the temporary one goes. Deleting a bound
    // framebuffer would leave 0 bound, and the cache would not know.
    glBindFramebuffer(GL_FRAMEBUFFER, nativeFramebuffer_);
    k.framebuffer = nativeFramebuffer_;
    glDeleteFramebuffers(1, &temporaryFramebuffer);
    glDeleteRenderbuffers(1, &temporaryColour);
  }
  return ok;
}

// Like `readBackRows`, but with the top row first and alpha kept as drawn. The rows are turned
// over in place, so no second buffer is needed.
bool GlRenderTargets3D::readBack(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!readBackRows(pixels, width, height, stride, false)) return false;
  // GL rows run bottom-up: the top row first here.
  const int32_t w = std::min(width, visibleWidth_), h = std::min(height, visibleHeight_);
  if (w <= 0 || h <= 0) return true;
  auto* base = reinterpret_cast<uint8_t*>(pixels);
  // Half the rows are enough, since each swap settles two. With 5 rows, 0 trades with 4 and 1 with
  // 3, and row 2 stays. Only w pixels of a row move; the rest of the stride is left alone.
  for (int32_t y = 0; y < h / 2; ++y) {
    auto* a = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(stride));
    auto* b = reinterpret_cast<uint32_t*>(base + size_t(h - 1 - y) * size_t(stride));
    std::swap_ranges(a, a + w, b);
  }
  return true;
}

}  // namespace qz::gpu3d
