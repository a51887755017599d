#pragma once
// What the GL implementation can do, learnt once per display context: the
// version, vendor class, size limits, extensions with the suffix each is
// offered under, optional entry points, the anti-aliasing modes and the
// table that maps a level to one mode per target kind; and the host's
// display configuration with what changed in it.
//
// No GL header here: names and enums are plain integers.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::gl {

/// The drawable the host describes; compared byte for byte, so it is
/// zeroed (padding included) before it is filled.
struct DisplayConfiguration {
  uint64_t displayHandle;
  void* view;
  int32_t pixelWidth;
  int32_t pixelHeight;
  uint8_t enabled;
  uint8_t fullScreen;
  int32_t redBits;
  int32_t greenBits;
  int32_t blueBits;
  int32_t alphaBits;
  uint8_t wantsDepthStencil;
  uint8_t forceUpdate;
  uint8_t allowRetained;
  uint8_t hostModeFlag;
  uint8_t allowCoverage;
};
static_assert(sizeof(DisplayConfiguration) == 56, "the record is compared as 56 bytes");

/// Change bits of `updateConfiguration`.
enum ConfigChange : uint32_t {
  kChangeHandle = 1,
  kChangeView = 2,
  kChangeEnabled = 4,
  kChangeFormat = 8,
  kChangeFullScreen = 0x10,
  kChangeSize = 0x20,
  kNoConfiguration = 0x80,
};

struct FramebufferConfig {
  int32_t redBits, greenBits, blueBits, alphaBits;
  int32_t bitsPerPixel;
  int32_t depthBits, stencilBits;
  int32_t samples, coverageSamples;
  int32_t retained;
  int32_t id;
};

struct AntialiasMode {
  int32_t level = 0;  // 0: an empty entry
  int32_t samples = 0;
  int32_t coverageSamples = 0;
  int32_t superSample = 0;
  bool isCoverageSample = false;
  bool empty() const { return level == 0; }
};

/// How an extension is offered.
enum Suffix : uint32_t { kAbsent = 0, kCore = 1, kArb = 2, kOes = 3, kExt = 4, kNv = 5, kApple = 6 };

/// Vendor classes.
enum VendorClass : uint32_t { kVendorOther = 1, kVendorNvidia = 2, kVendorQualcomm = 3, kVendorTileBased = 4, kVendorArm = 5 };

/// Where the platform object gets its display configuration from (the
/// host's view of the player).
class DisplayConfigurationSource {
 public:
  virtual ~DisplayConfigurationSource() = default;
  /// Fills `out` (already zeroed); false when there is no configuration.
  virtual bool fillDisplayConfiguration(DisplayConfiguration& out) = 0;
};

class RenderTarget;

class GLPlatform {
 public:
  explicit GLPlatform(DisplayConfigurationSource* source);
  virtual ~GLPlatform();
  GLPlatform(const GLPlatform&) = delete;
  GLPlatform& operator=(const GLPlatform&) = delete;

  bool takeFatalFlag();
  void setFatalFlag() { fatalFlag_ = true; }
  /// Once after construction, with a current context: fills `out`,
  /// probes, applies the platform's rules and builds the table.
  bool initialize(DisplayConfiguration& out);
  virtual bool willDestroy() { return true; }
  uint32_t updateConfiguration(DisplayConfiguration& out);

  virtual const FramebufferConfig* framebufferConfigs(int kind, int& count) = 0;
  virtual bool setDrawableConfig(int index, int configId) = 0;
  virtual bool ensureBuffers() = 0;
  virtual void releaseBuffers() = 0;
  virtual bool makeCurrent() = 0;
  virtual bool providesScreenTarget() { return false; }
  virtual bool attachRenderTarget(RenderTarget*) { return false; }
  virtual void requestSamples(int) {}
  /// The sample count the drawable should have: at once while it has no
  /// buffers, else after the next present.
  virtual void applySamples(int) {}
  virtual bool present() = 0;
  /// The area (xmin, xmax, ymin, ymax: pixel edges, top row 0) the next
  /// present changes where the drawable keeps the rest of the last frame;
  /// false when the whole drawable is presented.
  virtual bool keptFrameChange(int32_t area[4]) const {
    (void)area;
    return false;
  }
  virtual bool drawableSize(int32_t& width, int32_t& height) = 0;
  void setUserValue(uint32_t v) { userValue_ = v; }
  uint32_t userValue() const { return userValue_; }

  // The probe's pieces, public for the tests that feed them strings.
  /// The first digit-dot-digit of GL_VERSION: the digits around it.
  static void parseVersion(const char* version, int32_t& major, int32_t& minor);
  static uint32_t vendorClassOf(const char* vendor);
  /// The suffix index under which "GL_<suffix>_<name>" occurs, 0 when none.
  static uint32_t probeExtension(const char* extensions, const char* name);
  /// Whether `name` is one whole entry of the space-separated list.
  static bool hasExtension(const char* extensions, const char* name);
  /// The level a mode of `samples` colour and `coverage` coverage samples
  /// gives (0: none).
  static int32_t levelOf(int32_t samples, int32_t coverage);
  /// Fills `antialiasTable` from `antialiasModes` and the gating flags.
  void buildAntialiasTable();

  void* lookupEntryPoint(const char* name, uint32_t suffix);

  // The process-wide optional entry points' wrappers.
  static void callBlitFramebuffer(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t dx0, int32_t dy0,
                                  int32_t dx1, int32_t dy1, uint32_t mask, uint32_t filter);
  /// Multisample storage where `samples` > 0 and an entry point exists,
  /// plain storage otherwise.
  static void renderbufferStorageAny(uint32_t target, int32_t coverageSamples, int32_t samples,
                                     uint32_t internalFormat, int32_t width, int32_t height);
  static void callResolveMultisample();
  static void callDiscardFramebuffer(uint32_t target, int32_t count, const uint32_t* attachments);
  static bool hasRenderbufferStorageMultisample();

  // Capabilities (read by the display contexts, targets and renderer).
  bool fatalFlag_ = false;
  DisplayConfigurationSource* source_;
  DisplayConfiguration configuration_{};
  uint32_t changeFlags_ = kNoConfiguration;
  uint32_t vendorClass_ = 0;
  uint32_t apiFamily_ = 0;
  int32_t majorVersion_ = 0, minorVersion_ = 0;
  int32_t maxAntialiasLevel_ = 0;
  bool requireExactColorBits_ = false, requireExactAlphaBits_ = false;
  bool multisampleOnScreen_ = false, coverageOnScreen_ = false;
  bool multisampleOffScreen_ = false, coverageOffScreen_ = false;
  bool superSampleFallback_ = false;
  /// Levels from 2 up whose modes sample a pixel fewer times than the CPU
  /// at that level's render scale (16 at 2) also draw at twice the size,
  /// resolved and box-filtered on the way out (needs the blit).
  bool superSampleToCpuSamples_ = false;
  bool preferSixteenBitColor_ = false;
  bool sixteenBitRenderTargets_ = false;
  bool renderToTexture_ = false;
  bool powerOfTwoTextures_ = false;
  bool resetStateBeforeDraw_ = false;
  bool packedDepthStencil_ = false;
  bool allowRetainedBacking_ = false;
  bool stencilClipping_ = false;
  bool eagerStencilClear_ = false;
  uint32_t defaultClearColor_ = 0;
  bool directBackBufferClear_ = false;
  bool preIOS6_ = false;
  uint32_t unpackSubimage_ = 0;
  uint32_t framebufferObject_ = 0, framebufferObjectNonOES_ = 0;
  uint32_t framebufferBlit_ = 0, framebufferMultisample_ = 0;
  uint32_t multisampleCoverage_ = 0, coverageSample_ = 0, s3tcUpdate_ = 0;
  uint32_t shaderFramebufferFetch_ = 0;
  uint32_t bgra_ = 0, bgraUpload_ = 0;
  uint32_t discardFramebuffer_ = 0;
  int32_t maxRenderSize_ = 0;
  std::vector<AntialiasMode> antialiasModes_;
  AntialiasMode antialiasTable_[2][4]{};  // [kind: 0 off-screen, 1 on-screen][level]
  uint32_t userValue_ = 0;
  /// The extension string the probe read (kept for the platform rules).
  std::string extensions_;

 protected:
  virtual bool attachLayer() = 0;
  virtual bool probeCapabilities();
  virtual bool applyPlatformRules() = 0;
  virtual void* entryPoint(const char* name) = 0;

 private:
  void placeMode(const AntialiasMode& mode);
};

}  // namespace qz::gl
