/*
 * Checks the platform layer without a GL: how it reads version, vendor and extension strings, how
 * it fills the anti-aliasing table and how it reports configuration changes. The string probes are
 * static and take literals. The rest runs on FakePlatform, which is both the platform under test
 * and the source of its configurations, so a test steers it by writing `next` and `available` and
 * then calling initialize or updateConfiguration. The fake's ensureBuffers zeroes the change bits,
 * so the configuration test calls it after a reported change to start the next comparison from
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/gl/GlPlatform.h"

namespace qz::gl {
namespace {

struct VersionCase {
  const char* text;
  int32_t major, minor;
};

// A version needs digits on both sides of one dot, so "3. and .5" gives 0, 0. Runs of digits are
// read whole, which "v12.345" shows, and text ahead of the number, as in "OpenGL ES-CM 1.1", is
// passed over.
TEST(GlPlatformProbe, VersionIsTheFirstDigitDotDigit) {
  const VersionCase cases[] = {
      {"OpenGL ES 3.0 Apple A7 GPU - 77.14", 3, 0},
      {"OpenGL ES 3.2 Mesa 24.2.8-1", 3, 2},
      {"OpenGL ES 2.0 IMGSGX543-124.1", 2, 0},
      {"OpenGL ES-CM 1.1", 1, 1},
      {"no numbers here", 0, 0},
      {"3. and .5", 0, 0},
      {"v12.345", 12, 345},
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const VersionCase& c : cases) {
    // Starting at -1 proves that parseVersion writes both outputs even for empty, null or unusable
    // text, where 0, 0 is expected.
    int32_t major = -1, minor = -1;
    GLPlatform::parseVersion(c.text, major, minor);
    EXPECT_EQ(major, c.major) << (c.text ? c.text : "(null)");
    EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "(null)");
  }
}

TEST(GlPlatformProbe, VendorClassBySubstringInOrder) {
  EXPECT_EQ(GLPlatform::vendorClassOf("NVIDIA Corporation"), kVendorNvidia);
  EXPECT_EQ(GLPlatform::vendorClassOf("Qualcomm"), kVendorQualcomm);
  EXPECT_EQ(GLPlatform::vendorClassOf("Imagination Technologies"), kVendorTileBased);
  EXPECT_EQ(GLPlatform::vendorClassOf("Apple Computer, Inc."), kVendorTileBased);
  EXPECT_EQ(GLPlatform::vendorClassOf("QNX Software Systems"), kVendorTileBased);
  EXPECT_EQ(GLPlatform::vendorClassOf("ARM"), kVendorArm);
  EXPECT_EQ(GLPlatform::vendorClassOf("Mesa"), kVendorOther);
  EXPECT_EQ(GLPlatform::vendorClassOf(nullptr), kVendorOther);
  // NVIDIA is checked before ARM.
  EXPECT_EQ(GLPlatform::vendorClassOf("NVIDIA on ARM"), kVendorNvidia);
}

// The name is asked without "GL_" and its suffix, and the answer says which suffix was found. The
// order of asking decides, not the order in the list: ARB wins below although EXT is listed first.
TEST(GlPlatformProbe, ExtensionSuffixesInOrder) {
  const char* oesOnly = "GL_OES_framebuffer_object GL_OES_rgb8_rgba8";
  EXPECT_EQ(GLPlatform::probeExtension(oesOnly, "framebuffer_object"), kOes);
  const char* apple = "GL_APPLE_framebuffer_multisample GL_EXT_discard_framebuffer";
  EXPECT_EQ(GLPlatform::probeExtension(apple, "framebuffer_multisample"), kApple);
  EXPECT_EQ(GLPlatform::probeExtension(apple, "discard_framebuffer"), kExt);
  // ARB is asked first, then OES, EXT, NV, APPLE.
  EXPECT_EQ(GLPlatform::probeExtension("GL_EXT_bgra GL_ARB_bgra", "bgra"), kArb);
  EXPECT_EQ(GLPlatform::probeExtension("GL_KHR_debug", "bgra"), kAbsent);
  EXPECT_EQ(GLPlatform::probeExtension(nullptr, "bgra"), kAbsent);
}

// A plain substring search would accept the first case, where the name is only the start of a
// longer one. The name may stand first or last in the list, and an empty name is not found.
TEST(GlPlatformProbe, WholeExtensionNamesOnly) {
  const char* list = "GL_EXT_shader_framebuffer_fetch_non_coherent GL_KHR_debug";
  EXPECT_FALSE(GLPlatform::hasExtension(list, "GL_EXT_shader_framebuffer_fetch"));
  EXPECT_TRUE(GLPlatform::hasExtension(list, "GL_KHR_debug"));
  EXPECT_TRUE(GLPlatform::hasExtension("GL_OES_x GL_EXT_shader_framebuffer_fetch", "GL_EXT_shader_framebuffer_fetch"));
  EXPECT_TRUE(GLPlatform::hasExtension("GL_EXT_shader_framebuffer_fetch GL_EXT_y", "GL_EXT_shader_framebuffer_fetch"));
  EXPECT_FALSE(GLPlatform::hasExtension("GL_XEXT_bgra", "GL_EXT_bgra"));
  EXPECT_FALSE(GLPlatform::hasExtension(nullptr, "GL_EXT_bgra"));
  EXPECT_FALSE(GLPlatform::hasExtension("GL_EXT_bgra", ""));
}

// A platform whose probe answers what the test says: the modes of a GL
// with GL_MAX_SAMPLES 4 where every trial succeeds, and a host that gives
// configurations from a record the test changes.
class FakePlatform : public GLPlatform, public DisplayConfigurationSource {
 public:
  // GLPlatform is constructed before the source base and the members here, so its constructor can
  // do no more than keep this pointer; calls through it have to wait until construction is over.
  FakePlatform() : GLPlatform(this) {}
  bool fillDisplayConfiguration(DisplayConfiguration& out) override {
    // On failure `out` keeps what it held.
    if (!available) return false;
    out = next;
    return true;
  }
  const FramebufferConfig* framebufferConfigs(int, int& count) override { return count = 0, nullptr; }
  bool setDrawableConfig(int, int) override { return true; }
  bool ensureBuffers() override { return changeFlags_ = 0, true; }
  void releaseBuffers() override { ++releases; }
  bool makeCurrent() override { return true; }
  bool present() override { return true; }
  bool drawableSize(int32_t&, int32_t&) override { return false; }

  bool available = true;
  DisplayConfiguration next{};
  int releases = 0;
  bool onScreenOnly = true;

 protected:
  bool attachLayer() override { return true; }
  bool probeCapabilities() override {
    // Entry 0 stays a default mode, meaning no anti-aliasing; entries 1 to 3 get 2, 3 and 4
    // samples.
    antialiasModes_.assign(4, AntialiasMode{});
    for (int i = 1; i < 4; ++i) antialiasModes_[size_t(i)].samples = i + 1;
    return true;
  }
  bool applyPlatformRules() override {
    maxAntialiasLevel_ = 2;
    multisampleOnScreen_ = true;
    multisampleOffScreen_ = coverageOffScreen_ = coverageOnScreen_ = !onScreenOnly;
    return true;
  }
  void* entryPoint(const char*) override { return nullptr; }
};

// Row 1 of the table is on-screen, row 0 off-screen. The modes of 3 and 4 samples both rate level
// 2, and the one with 4 ends up in the slot.
TEST(GlPlatformModes, FourSamplesWinLevelTwoOnScreenOnly) {
  FakePlatform p;
  p.next.enabled = 1;
  DisplayConfiguration out;
  ASSERT_TRUE(p.initialize(out));
  const AntialiasMode* on = p.antialiasTable_[1];
  EXPECT_TRUE(on[0].empty());
  EXPECT_EQ(on[1].level, 1);
  EXPECT_EQ(on[1].samples, 2);
  EXPECT_EQ(on[2].level, 2);
  EXPECT_EQ(on[2].samples, 4);
  // The copy made when the first mode was placed.
  EXPECT_EQ(on[3].level, 1);
  EXPECT_EQ(on[3].samples, 2);
  for (const AntialiasMode& m : p.antialiasTable_[0]) EXPECT_TRUE(m.empty());
}

TEST(GlPlatformModes, SuperSamplingFillsEmptyLevels) {
  FakePlatform p;
  DisplayConfiguration out;
  ASSERT_TRUE(p.initialize(out));
  // Replaces the probed modes after initialize, so the table has to be rebuilt by hand below. One
  // mode of 2 samples fills level 1 and leaves levels 2 and 3 to the fallback.
  p.antialiasModes_ = {AntialiasMode{}, AntialiasMode{0, 2, 0, 0, false}};
  p.superSampleFallback_ = true;
  p.maxAntialiasLevel_ = 3;
  p.buildAntialiasTable();
  const AntialiasMode* on = p.antialiasTable_[1];
  EXPECT_EQ(on[1].samples, 2);
  EXPECT_EQ(on[1].superSample, 0);
  EXPECT_EQ(on[2].samples, 2);
  EXPECT_EQ(on[2].superSample, 4);
  EXPECT_EQ(on[2].level, 2);
  // Already super-sampled: copied as it is.
  EXPECT_EQ(on[3].superSample, 4);
  EXPECT_EQ(on[3].level, 2);
}

TEST(GlPlatformModes, LevelsBySamplesAndCoverage) {
  struct Case {
    int32_t s, c, level;
  };
  // Samples alone give level 1 at 2, level 2 at 3 and 4, and level 3 from 5. Coverage can lift the
  // level: 2 samples with 16 coverage rate 3, while 4 with 8 stay at 2.
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 1, 2}, {5, 0, 3}, {0, 4, 1},
                        {4, 4, 2}, {8, 4, 3}, {4, 8, 2}, {8, 8, 3}, {2, 16, 3}};
  for (const Case& c : cases) EXPECT_EQ(GLPlatform::levelOf(c.s, c.c), c.level) << c.s << "/" << c.c;
}

TEST(GlPlatformConfiguration, ReportsWhatChanged) {
  FakePlatform p;
  p.next.enabled = 1;
  p.next.pixelWidth = 320;
  p.next.pixelHeight = 480;
  DisplayConfiguration out;
  ASSERT_TRUE(p.initialize(out));
  p.ensureBuffers();
  EXPECT_EQ(p.updateConfiguration(out), 0u);
  p.next.pixelWidth = 640;
  EXPECT_EQ(p.updateConfiguration(out), uint32_t(kChangeSize));
  p.ensureBuffers();
  p.next.forceUpdate = 1;
  EXPECT_EQ(p.updateConfiguration(out), uint32_t(kChangeView));
  p.ensureBuffers();
  p.next.forceUpdate = 0;
  p.next.alphaBits = 0;
  p.next.fullScreen = 1;
  // The record changed back from forceUpdate too: the view bit is not set
  // by a cleared flag.
  EXPECT_EQ(p.updateConfiguration(out), uint32_t(kChangeFullScreen));
  p.ensureBuffers();
  p.available = false;
  EXPECT_EQ(p.updateConfiguration(out), uint32_t(kNoConfiguration));
  // Losing the configuration let the buffers go, once.
  EXPECT_EQ(p.releases, 1);
  p.available = true;
  // Back with the same record: the failure bit goes, nothing else is new.
  EXPECT_EQ(p.updateConfiguration(out), 0u);
}

TEST(GlPlatformConfiguration, InitializeFailsWithoutAConfiguration) {
  FakePlatform p;
  p.available = false;
  DisplayConfiguration out;
  EXPECT_FALSE(p.initialize(out));
  // Failing to initialize does not raise the fatal flag by itself. Taking the flag also clears it,
  // so a second take answers false.
  EXPECT_FALSE(p.takeFatalFlag());
  p.setFatalFlag();
  EXPECT_TRUE(p.takeFatalFlag());
  EXPECT_FALSE(p.takeFatalFlag());
}

}  // namespace
}  // namespace qz::gl
