/*
 * Finds out what the GL library can do and turns it into a table of antialias modes, by level, for
 * drawing off and on screen. initialize sets defaults, attaches the layer, probes, applies the
 * platform rules and builds the table last, because the table reads what the earlier steps leave.
 * updateConfiguration compares a fresh configuration with the stored one and gathers change bits.
 * Entry points found by the probe sit in process-wide variables behind static wrappers, which do
 * nothing while their entry is null. Without QZ_HAVE_GLES2 the probe fails and the wrappers are
 * empty.
 */
#include "render/gl/GlPlatform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#ifdef QZ_HAVE_GLES2
#include <GLES3/gl3.h>
#endif

namespace qz::gl {

namespace {

using BlitFn = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t);
using StorageMsFn = void (*)(uint32_t, int32_t, uint32_t, int32_t, int32_t);
using StorageCoverageFn = void (*)(uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t);
using ResolveFn = void (*)();
using DiscardFn = void (*)(uint32_t, int32_t, const uint32_t*);

// Process-wide: the last probe wins, as every context of the process
// talks to the same GL library.
BlitFn glEntryBlitFramebuffer = nullptr;
StorageMsFn glEntryRenderbufferStorageMultisample = nullptr;
StorageCoverageFn glEntryRenderbufferStorageMultisampleCoverage = nullptr;
ResolveFn glEntryResolveMultisample = nullptr;
DiscardFn glEntryDiscardFramebuffer = nullptr;

// Indexed by the suffix constants, so both must keep the same order. Core functions have no
// suffix: kCore looks up glBlitFramebuffer, kNv glBlitFramebufferNV.
const char* const kSuffixNames[] = {"", "", "ARB", "OES", "EXT", "NV", "APPLE"};

}  // namespace

GLPlatform::GLPlatform(DisplayConfigurationSource* source) : source_(source) {}

GLPlatform::~GLPlatform() = default;

// Reading clears the flag, so one failure is reported once.
bool GLPlatform::takeFatalFlag() {
  bool f = fatalFlag_;
  fatalFlag_ = false;
  return f;
}

bool GLPlatform::initialize(DisplayConfiguration& out) {
  // Cleared first, so a field the source leaves alone is zero here and in the comparison
  // updateConfiguration makes later.
  std::memset(&out, 0, sizeof out);
  if (!source_ || !source_->fillDisplayConfiguration(out)) return false;
  configuration_ = out;
  // Every default is set again before the probe, so a second initialisation does not start from
  // the results of the first.
  requireExactColorBits_ = requireExactAlphaBits_ = false;
  maxAntialiasLevel_ = 1;
  multisampleOnScreen_ = true;
  coverageOnScreen_ = out.allowCoverage != 0;
  multisampleOffScreen_ = coverageOffScreen_ = true;
  superSampleFallback_ = superSampleToCpuSamples_ = false;
  preferSixteenBitColor_ = sixteenBitRenderTargets_ = false;
  renderToTexture_ = true;
  powerOfTwoTextures_ = resetStateBeforeDraw_ = packedDepthStencil_ = false;
  allowRetainedBacking_ = out.allowRetained != 0;
  stencilClipping_ = eagerStencilClear_ = false;
  defaultClearColor_ = 0xFFFFFFFF;
  directBackBufferClear_ = false;
  preIOS6_ = true;
  // The first step that fails stops the rest, and willDestroy then clears up after whichever steps
  // had run.
  if (!attachLayer() || !probeCapabilities() || !applyPlatformRules()) {
    willDestroy();
    return false;
  }
  buildAntialiasTable();
  return true;
}

// Bits gather in changeFlags_ over several calls; apart from kNoConfiguration none is cleared
// here, so the answer may hold changes from earlier calls.
uint32_t GLPlatform::updateConfiguration(DisplayConfiguration& out) {
  std::memset(&out, 0, sizeof out);
  // On failure the stored configuration stays, so the next successful call is compared with the
  // last one that was valid.
  if (!source_ || !source_->fillDisplayConfiguration(out)) {
    changeFlags_ |= kNoConfiguration;
    releaseBuffers();
    return changeFlags_;
  }
  changeFlags_ &= ~uint32_t(kNoConfiguration);
  if (std::memcmp(&out, &configuration_, sizeof out) == 0 && !out.forceUpdate) return changeFlags_;
  // A reference, not a copy: storing the new configuration before the comparisons would make them
  // find no difference.
  const DisplayConfiguration& was = configuration_;
  if (out.displayHandle != was.displayHandle) changeFlags_ |= kChangeHandle;
  // A forced update reports a changed view even when every field is equal.
  if (out.view != was.view || out.forceUpdate) changeFlags_ |= kChangeView;
  if (out.enabled != was.enabled) changeFlags_ |= kChangeEnabled;
  if (out.fullScreen != was.fullScreen) changeFlags_ |= kChangeFullScreen;
  if (out.redBits != was.redBits || out.greenBits != was.greenBits || out.blueBits != was.blueBits ||
      out.alphaBits != was.alphaBits || out.wantsDepthStencil != was.wantsDepthStencil ||
      out.allowRetained != was.allowRetained || out.hostModeFlag != was.hostModeFlag ||
      out.allowCoverage != was.allowCoverage)
    changeFlags_ |= kChangeFormat;
  if (out.pixelWidth != was.pixelWidth || out.pixelHeight != was.pixelHeight) changeFlags_ |= kChangeSize;
  configuration_ = out;
  return changeFlags_;
}

// Reads the first dot that has a digit on both sides, so "OpenGL ES 3.2 build 7.1" gives 3 and 2.
// Null, or text without such a dot, gives 0 and 0.
void GLPlatform::parseVersion(const char* version, int32_t& major, int32_t& minor) {
  major = minor = 0;
  if (!version) return;
  size_t n = std::strlen(version);
  // Starts at 1 and ends one short of the last character, so both neighbours of the dot exist.
  for (size_t i = 1; i + 1 < n; ++i) {
    if (version[i] != '.' || !std::isdigit(uint8_t(version[i - 1])) || !std::isdigit(uint8_t(version[i + 1])))
      continue;
    // Walks back to the first digit of the major number, so "12.4" gives 12 and not 2.
    size_t b = i;
    while (b > 0 && std::isdigit(uint8_t(version[b - 1]))) --b;
    // Digits only: a long run saturates rather than overflowing.
    for (size_t k = b; k < i; ++k) major = major > 100000 ? major : major * 10 + (version[k] - '0');
    for (size_t k = i + 1; k < n && std::isdigit(uint8_t(version[k])); ++k)
      minor = minor > 100000 ? minor : minor * 10 + (version[k] - '0');
    return;
  }
}

// Looks for case-sensitive substrings, and the first match decides. Null counts as kVendorOther.
uint32_t GLPlatform::vendorClassOf(const char* vendor) {
  if (!vendor) return kVendorOther;
  if (std::strstr(vendor, "NVIDIA")) return kVendorNvidia;
  if (std::strstr(vendor, "Qualcomm")) return kVendorQualcomm;
  if (std::strstr(vendor, "Imagination Technologies") || std::strstr(vendor, "Apple Computer, Inc.") ||
      std::strstr(vendor, "QNX Software Systems"))
    return kVendorTileBased;
  if (std::strstr(vendor, "ARM")) return kVendorArm;
  return kVendorOther;
}

// Answers with the first suffix, from kArb to kApple, under which the name occurs. The text need
// only begin this way, so longer names match too; hasExtension compares whole words. kCore is
// never answered: the caller sets it from the version.
uint32_t GLPlatform::probeExtension(const char* extensions, const char* name) {
  if (!extensions || !name) return kAbsent;
  for (uint32_t s = kArb; s <= kApple; ++s) {
    std::string full = std::string("GL_") + kSuffixNames[s] + "_" + name;
    if (std::strstr(extensions, full.c_str())) return s;
  }
  return kAbsent;
}

bool GLPlatform::hasExtension(const char* extensions, const char* name) {
  // An empty name would be found at every position, the terminator included, and the search from
  // at + 1 would then leave the string.
  if (!extensions || !name || !*name) return false;
  const size_t n = std::strlen(name);
  // A hit inside a longer name is passed over and the search goes on:
  // GL_EXT_shader_framebuffer_fetch does not match where an underscore follows it.
  for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
    const bool starts = at == extensions || at[-1] == ' ';
    const bool ends = at[n] == '\0' || at[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

void* GLPlatform::lookupEntryPoint(const char* name, uint32_t suffix) {
  // Also keeps the index within kSuffixNames.
  if (suffix == kAbsent || suffix > kApple) return nullptr;
  std::string full = std::string(name) + kSuffixNames[suffix];
  return entryPoint(full.c_str());
}

// Ranks samples s and coverage samples c from 0, no antialiasing, to 3. Without coverage, 2
// samples give 1, 4 give 2 and 8 give 3. With coverage, 4 samples give level 2 at 8 coverage
// samples and level 3 at 16.
int32_t GLPlatform::levelOf(int32_t s, int32_t c) {
  if (c <= 1) {
    if (s < 2) return 0;
    if (s == 2) return 1;
    if (s <= 4) return 2;
    return 3;
  }
  if (c <= 4) return s <= 2 ? 1 : s <= 4 ? 2 : 3;
  if (c <= 8) return s <= 4 ? 2 : 3;
  return 3;
}

// Starts from an empty table, offers every mode to placeMode, then doubles the render size where
// the GL's samples fall short of the CPU's.
void GLPlatform::buildAntialiasTable() {
  for (auto& row : antialiasTable_)
    for (auto& m : row) m = AntialiasMode{};
  for (const AntialiasMode& mode : antialiasModes_) placeMode(mode);
  if (!superSampleToCpuSamples_ || !framebufferBlit_) return;
  // The CPU samples a pixel (2^level)^2 times. Twice the size gives four
  // times the GL's samples, as many as the CPU's where the GL has a quarter
  // of them (4 of 16 here); where it has more, the GL's own are kept.
  for (auto& row : antialiasTable_)
    for (int32_t level = 2; level <= maxAntialiasLevel_ && level <= 3; ++level) {
      AntialiasMode& m = row[level];
      // Level 2 gives 1 << 4 = 16 and level 3 gives 1 << 6 = 64, so 16 samples are enough at level
      // 2 but not at level 3.
      const int32_t cpu = 1 << (2 * level), gl = std::max({m.samples, m.coverageSamples, 1});
      // Modes that placeMode has already super-sampled keep their setting.
      if (m.empty() || m.superSample != 0 || m.isCoverageSample || gl >= cpu) continue;
      m.superSample = 4;
    }
}

// Offers one mode to its level in both rows, off screen (0) and on screen (1), where it may
// replace the mode held there. Level 0 is never stored.
void GLPlatform::placeMode(const AntialiasMode& source) {
  AntialiasMode mode = source;
  int32_t s = mode.samples, c = mode.coverageSamples;
  int32_t level = levelOf(s, c);
  if (level == 0 || level > maxAntialiasLevel_) return;
  mode.level = level;
  for (int kind = 0; kind < 2; ++kind) {
    bool multisample = kind == 0 ? multisampleOffScreen_ : multisampleOnScreen_;
    bool coverage = kind == 0 ? coverageOffScreen_ : coverageOnScreen_;
    // A row refuses a mode that needs samples or coverage its kind of surface does not have.
    if ((s > 1 && !multisample) || (c > 1 && !coverage)) continue;
    AntialiasMode* row = antialiasTable_[kind];
    AntialiasMode& held = row[level];
    bool take;
    if (held.empty()) {
      take = true;
    } else {
      int32_t t = held.samples, d = held.coverageSamples;
      // Here t and d belong to the held mode, s and c to the new one. At equal samples more
      // coverage wins, and a mode with real samples beats one without. Then more coverage decides.
      // At equal coverage, fewer samples win if coverage is at least the sample count: with 16
      // coverage samples at level 3, 4 samples replace 8. Without coverage more samples win, so at
      // level 2, 4 replace 3.
      if (t == s) take = d < c;
      else if (t <= 1 && t < s) take = true;
      else if (s <= 1 && s < t) take = false;
      else if (d != c) take = d < c;
      else if (c >= s || level == 1) take = t > s;
      else take = t < s;
    }
    if (take) held = mode;
    // Empty higher levels borrow the one below (super-sampled when allowed).
    for (int l = 1; l <= 3; ++l) {
      if (!row[l].empty()) continue;
      // Going upwards lets one mode fill several gaps: level 2 copies level 1, and level 3 then
      // copies level 2. A plain copy keeps the level number of its source.
      AntialiasMode copy = row[l - 1];
      if (copy.empty()) continue;
      // Applied once along a chain: level 2 borrowed from level 1 gets superSample 4, and level 3
      // copies that unchanged.
      if (superSampleFallback_ && l <= maxAntialiasLevel_ && copy.superSample == 0) {
        copy.superSample = 4;
        copy.level += 1;
      }
      row[l] = copy;
    }
  }
}

#ifdef QZ_HAVE_GLES2

// Needs a current GL context. Null version and vendor strings are tolerated, but a null extension
// string ends the probe.
bool GLPlatform::probeCapabilities() {
  parseVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), majorVersion_, minorVersion_);
  apiFamily_ = 2;
  vendorClass_ = vendorClassOf(reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  GLint maxTexture = 0, maxRenderbuffer = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  // The smaller limit, so that a size within it suits a texture and a renderbuffer alike.
  maxRenderSize_ = maxTexture < maxRenderbuffer ? maxTexture : maxRenderbuffer;

  // A version-3 context lists its extensions one by one as well, but the
  // whole string is still answered and is what the suffix probe reads.
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!ext) return false;
  extensions_ = ext;
  bool es3 = majorVersion_ >= 3;
  unpackSubimage_ = probeExtension(ext, "unpack_subimage");
  framebufferObject_ = probeExtension(ext, "framebuffer_object");
  // Taken before the core fallback below, so framebuffer objects known only from the version do
  // not show here.
  framebufferObjectNonOES_ = framebufferObject_ == kOes ? 0 : framebufferObject_;
  if (framebufferObject_ == kAbsent) {
    // Version 2 has framebuffer objects in its core and need not list an extension; an older GL
    // without one cannot be used.
    if (majorVersion_ < 2) return false;
    framebufferObject_ = kCore;
  }
  // Either coherent form reads the destination in the shader; a suffix
  // match would also take the non-coherent one, which needs barriers.
  shaderFramebufferFetch_ = hasExtension(ext, "GL_NV_shader_framebuffer_fetch")    ? uint32_t(kNv)
                            : hasExtension(ext, "GL_EXT_shader_framebuffer_fetch") ? uint32_t(kExt)
                                                                                   : 0u;
  bgra_ = probeExtension(ext, "bgra");
  bgraUpload_ = bgra_ ? bgra_ : probeExtension(ext, "texture_format_BGRA8888");
  framebufferMultisample_ = es3 ? kCore : probeExtension(ext, "framebuffer_multisample");
  multisampleCoverage_ = probeExtension(ext, "framebuffer_multisample_coverage");
  glEntryRenderbufferStorageMultisample =
      reinterpret_cast<StorageMsFn>(lookupEntryPoint("glRenderbufferStorageMultisample", framebufferMultisample_));
  glEntryRenderbufferStorageMultisampleCoverage = reinterpret_cast<StorageCoverageFn>(
      lookupEntryPoint("glRenderbufferStorageMultisampleCoverage", multisampleCoverage_));
  coverageSample_ = probeExtension(ext, "coverage_sample");
  s3tcUpdate_ = probeExtension(ext, "texture_compression_s3tc_update");
  framebufferBlit_ = es3 ? kCore : probeExtension(ext, "framebuffer_blit");
  glEntryBlitFramebuffer = reinterpret_cast<BlitFn>(lookupEntryPoint("glBlitFramebuffer", framebufferBlit_));
  glEntryResolveMultisample = framebufferMultisample_ == kApple
                                  ? reinterpret_cast<ResolveFn>(entryPoint("glResolveMultisampleFramebufferAPPLE"))
                                  : nullptr;
  if (es3) {
    packedDepthStencil_ = true;
    discardFramebuffer_ = kCore;
  } else {
    packedDepthStencil_ = probeExtension(ext, "packed_depth_stencil") != kAbsent;
    discardFramebuffer_ = probeExtension(ext, "discard_framebuffer");
  }
  // The pointer is process-wide and may still hold an earlier probe's result. If the function is
  // not found, the capability is cleared too, so the two agree.
  glEntryDiscardFramebuffer = nullptr;
  if (discardFramebuffer_) {
    glEntryDiscardFramebuffer = reinterpret_cast<DiscardFn>(
        lookupEntryPoint(es3 ? "glInvalidateFramebuffer" : "glDiscardFramebuffer", discardFramebuffer_));
    if (!glEntryDiscardFramebuffer) discardFramebuffer_ = 0;
  }

  // The modes: none, the coverage modes, the sample counts the GL really
  // takes (found by trial), the coverage-sample mode.
  antialiasModes_.clear();
  antialiasModes_.push_back(AntialiasMode{});
  const GLenum kMaxCoverageModes = 0x8E11, kCoverageModes = 0x8E12;
  if (multisampleCoverage_) {
    GLint count = 0;
    glGetIntegerv(kMaxCoverageModes, &count);
    if (count > 0 && count < 64) {
      // Each mode is a pair, coverage samples first and then colour samples: 3 modes fill 6
      // integers.
      std::vector<GLint> pairs(size_t(count) * 2);
      glGetIntegerv(kCoverageModes, pairs.data());
      for (GLint i = 0; i < count; ++i) {
        AntialiasMode m;
        m.coverageSamples = pairs[size_t(i) * 2];
        m.samples = pairs[size_t(i) * 2 + 1];
        antialiasModes_.push_back(m);
      }
    }
  }
  if (framebufferMultisample_) {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Empties the error queue, so that an old error is not blamed on the first trial.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    GLuint trial = 0;
    glGenRenderbuffers(1, &trial);
    glBindRenderbuffer(GL_RENDERBUFFER, trial);
    // Each count is tried on a small 16x16 buffer, and one the GL refuses is skipped without
    // ending the search, since accepted counts may have gaps.
    for (GLint n = 2; n <= maxSamples && n <= 64; ++n) {
      renderbufferStorageAny(GL_RENDERBUFFER, 0, n, GL_RGBA8, 16, 16);
      if (glGetError() != GL_NO_ERROR) continue;
      AntialiasMode m;
      m.samples = n;
      antialiasModes_.push_back(m);
    }
    // Gives back the binding found before the trials, so the probe does not disturb the caller's
    // renderbuffer.
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    glDeleteRenderbuffers(1, &trial);
  }
  if (coverageSample_) {
    AntialiasMode m;
    // No sample count is set here; levelOf puts a coverage of 4 with at most 2 samples at level 1.
    m.coverageSamples = 4;
    m.isCoverageSample = true;
    antialiasModes_.push_back(m);
  }
  // Comes last, because it overrules both BGRA results found above.
  if (s3tcUpdate_) bgra_ = bgraUpload_ = 0;
  return true;
}

void GLPlatform::callBlitFramebuffer(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t dx0, int32_t dy0,
                                     int32_t dx1, int32_t dy1, uint32_t mask, uint32_t filter) {
  if (glEntryBlitFramebuffer) glEntryBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

// Picks coverage storage, then multisampled, then plain. A form is passed over when its count is 0
// or its entry point is null.
void GLPlatform::renderbufferStorageAny(uint32_t target, int32_t coverageSamples, int32_t samples,
                                        uint32_t internalFormat, int32_t width, int32_t height) {
  if (coverageSamples > 0 && glEntryRenderbufferStorageMultisampleCoverage)
    glEntryRenderbufferStorageMultisampleCoverage(target, coverageSamples, samples, internalFormat, width, height);
  else if (samples > 0 && glEntryRenderbufferStorageMultisample)
    glEntryRenderbufferStorageMultisample(target, samples, internalFormat, width, height);
  else
    glRenderbufferStorage(target, internalFormat, width, height);
}

void GLPlatform::callResolveMultisample() {
  if (glEntryResolveMultisample) glEntryResolveMultisample();
}

void GLPlatform::callDiscardFramebuffer(uint32_t target, int32_t count, const uint32_t* attachments) {
  if (glEntryDiscardFramebuffer) glEntryDiscardFramebuffer(target, count, attachments);
}

bool GLPlatform::hasRenderbufferStorageMultisample() { return glEntryRenderbufferStorageMultisample != nullptr; }

#else

// Makes initialize fail in a build without GLES2, so no platform comes up there.
bool GLPlatform::probeCapabilities() { return false; }
void GLPlatform::callBlitFramebuffer(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                     uint32_t) {}
void GLPlatform::renderbufferStorageAny(uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t) {}
void GLPlatform::callResolveMultisample() {}
void GLPlatform::callDiscardFramebuffer(uint32_t, int32_t, const uint32_t*) {}
bool GLPlatform::hasRenderbufferStorageMultisample() { return false; }

#endif

}  // namespace qz::gl
