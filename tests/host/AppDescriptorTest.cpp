// The application descriptor: keys and their defaults, the render mode's
// device list, the namespaces' API versions, the launch image's choice, and
// reading a bundle's key file and packaged XML descriptor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "host/ios/AppDescriptor.h"

namespace qz::host {
namespace {

// Checks what an AppDescriptor answers once its keys have come from text through parse() or from a
// bundle directory through load(). The text cases share parsed(), which marks the test failed with
// the parser's message when a text is refused, yet still returns the descriptor so the test goes
// on. Facts about the machine and the files present are handed over afterwards with setDevice()
// and setFileExists(), and the queries weigh them together with the keys. The bundle test works on
// real files in a temporary directory instead.
AppDescriptor parsed(const std::string& text) {
  AppDescriptor d;
  std::string error;
  EXPECT_TRUE(d.parse(text, &error)) << error;
  return d;
}

// A descriptor that has parsed nothing can still be queried. Its default namespace yields API
// version 13, the value the namespace test pairs with 2.7.
TEST(AppDescriptorTest, WithoutKeysEveryAnswerIsTheDefaultsRecords) {
  AppDescriptor d;
  EXPECT_EQ(d.maxSWFMajorVersion(), 51);
  EXPECT_EQ(d.softKeyboardBehavior(), "pan");
  EXPECT_EQ(d.displayMode(), "standard");
  EXPECT_TRUE(d.wantsFullScreen());
  EXPECT_EQ(d.incomingDebugPort(), -1);
  EXPECT_EQ(d.renderMode(), "auto");
  EXPECT_EQ(d.initialWindowTitle(), "TestApp");
  EXPECT_EQ(d.version(), "1.0");
  EXPECT_EQ(d.orientationAnimation(), "standard");
  EXPECT_EQ(descriptorApiVersion(d.namespaceURI()), 13);
  EXPECT_FALSE(d.autoOrients() || d.wantsLandscape() || d.wantsPortrait() || d.hasDefaultOrientation());
  EXPECT_FALSE(d.debugMode() || d.exitsOnSuspend() || d.resolveURLAgainstRootSWF() || d.isPadDevice());
  EXPECT_TRUE(d.extensions().empty());
  EXPECT_EQ(d.launchImageFileBase(), "Default");
}

// A number is taken from its leading digits, so 44xyz gives 44, and a negative port passes through
// as it stands although -1 is also the default. The two spaces between one.ext and two.ext add no
// empty entry to the list.
TEST(AppDescriptorTest, KeysAreReadByTheirKind) {
  AppDescriptor d = parsed(
      "CTAspectRatio = landscape\nCTAutoOrients = YES\nUIInterfaceOrientation = UIInterfaceOrientationLandscapeLeft\n"
      "CTMaxSWFMajorVersion = 44xyz\nincomingDebugPort = -7\nUIStatusBarHidden = false\n"
      "Extensions = one.ext  two.ext\nCFBundleShortVersionString = 2.5.1\n");
  EXPECT_TRUE(d.wantsLandscape());
  EXPECT_FALSE(d.wantsPortrait());
  EXPECT_TRUE(d.autoOrients());
  EXPECT_TRUE(d.hasDefaultOrientation());
  EXPECT_EQ(d.maxSWFMajorVersion(), 44);
  EXPECT_EQ(d.incomingDebugPort(), -7);
  EXPECT_FALSE(d.wantsFullScreen());
  EXPECT_EQ(d.extensions(), (std::vector<std::string>{"one.ext", "two.ext"}));
  EXPECT_EQ(d.version(), "2.5.1");
  // Another aspect ratio is neither.
  AppDescriptor any = parsed("CTAspectRatio = any\n");
  EXPECT_FALSE(any.wantsLandscape() || any.wantsPortrait());
}

TEST(AppDescriptorTest, TheRenderModeTurnsToCpuOnListedMachines) {
  struct Case {
    const char* list;
    const char* machine;
    const char* mode;
  } cases[] = {
      {"iPhone7 iPad4,1", "iPhone7,2", "cpu"},  // a word without a comma begins the identifier
      {"iPhone7 iPad4,1", "iPad4,2", "gpu"},    // a word with a comma must equal it
      {"iPhone7 iPad4,1", "iPad4,1", "cpu"},
      {"   ", "iPhone7,2", "gpu"},
  };
  for (const Case& c : cases) {
    AppDescriptor d = parsed(std::string("renderMode = gpu\nCTForceRenderModeCPUDevices = ") + c.list + "\n");
    // The machine arrives after the keys were parsed, so the list cannot be settled during
    // parsing. The blank list holds no word and leaves gpu standing; an empty word taken as a
    // prefix would match every machine.
    d.setDevice({.machine = c.machine});
    EXPECT_EQ(d.renderMode(), c.mode) << c.list << " / " << c.machine;
  }
}

// Versions are not matched by range: 12.0 lies between the known 4.0 and 13.0 but gives 1, as do a
// trailing space, a bare prefix and a known version behind another prefix. Since 1.0 gives 1 as
// well, the result does not tell an unknown namespace from that one.
TEST(AppDescriptorTest, NamespacesGiveTheirApiVersions) {
  const std::string p = kDescriptorNamespacePrefix;
  struct Case {
    std::string uri;
    int32_t api;
  } cases[] = {
      {p + "1.0", 1},   {p + "1.5.1", 4}, {p + "2.7", 13},  {p + "3.0", 15},  {p + "3.9", 33},
      {p + "4.0", 35},  {p + "13.0", 37}, {p + "29.0", 69}, {p + "32.0", 75}, {p + "33.1", 77},
      {p + "50.1", 79}, {p + "50.2", 79}, {p + "51.0", 81}, {p + "51.1", 81}, {p + "12.0", 1},
      {p + "3.0 ", 1},  {p + "", 1},      {"http://elsewhere.invalid/zul/application/51.0", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(descriptorApiVersion(c.uri), c.api) << c.uri;
}

TEST(AppDescriptorTest, TheLaunchImageFollowsTheDeviceAndTheBundlesFiles) {
  std::set<std::string> files;
  auto with = [&](const std::string& keys, const AppDescriptor::Device& device) {
    AppDescriptor d = parsed(keys);
    d.setDevice(device);
    // The predicate holds files by reference, so assigning to files also changes what descriptors
    // built earlier will find, and files has to outlive them.
    d.setFileExists([&](const std::string& f) { return files.count(f) != 0; });
    return d;
  };
  // A phone at scale 3, 812 points, launched landscape without a landscape
  // image: the second look-up drops the landscape base.
  files = {"Default-812h@3x.png"};
  AppDescriptor phone = with("", {.model = "iPhone", .longSide = 812, .nativeScale = 3, .statusBarLandscape = true});
  // The name joins the base, the long side in points and the scale: Default, -812h, @3x. The
  // number beside it is a turn, with 0 for upright.
  EXPECT_EQ(phone.launchImage(), (LaunchImageChoice{"Default-812h@3x.png", 0}));
  EXPECT_TRUE(phone.landscapeImageAbsent());
  // Turned upside down it shows half turned; lying landscape a quarter turn.
  EXPECT_EQ(phone.imageForDeviceOrientation(2), (LaunchImageChoice{"Default-812h@3x.png", 1}));
  EXPECT_EQ(phone.imageForDeviceOrientation(3), (LaunchImageChoice{"Default-812h@3x.png", 2}));

  // The large pad by its orientation; face up has none.
  files = {"IpadPro12inchLandscape.png", "IpadPro12inchPortrait.png"};
  EXPECT_EQ(with("", {.model = "iPad", .longSide = 1366, .deviceOrientation = 4}).launchImageForIpadPro12inch().file,
            "IpadPro12inchLandscape.png");
  // Both images exist here, so the empty name comes from the orientation and not from a failed
  // look-up.
  EXPECT_EQ(with("", {.model = "iPad", .longSide = 1366, .deviceOrientation = 5}).launchImageForIpadPro12inch().file,
            "");

  // A pad with a descriptor orientation: its image, turned for landscape.
  files = {"Default-LandscapeLeft.png", "Default-Portrait.png"};
  // The device reports portrait and a portrait image exists, yet the descriptor's own orientation
  // decides.
  AppDescriptor pad = with("UIInterfaceOrientation = UIInterfaceOrientationLandscapeLeft\nCTAspectRatio = landscape\n",
                           {.model = "iPad", .longSide = 1024, .deviceOrientation = 1});
  EXPECT_EQ(pad.launchImage(), (LaunchImageChoice{"Default-LandscapeLeft.png", 3}));

  // This machine: the base name's image, or none; a device-specific key wins.
  files = {"Default.png", "Splash.png"};
  EXPECT_EQ(with("", {.longSide = 768}).currentLaunchImage(), "Default.png");
  // Default.png is present too, so the key really takes precedence; its value is a base name to
  // which .png is added.
  EXPECT_EQ(with("UILaunchImageFile~linux = Splash\n", {.longSide = 768}).currentLaunchImage(), "Splash.png");
  files.clear();
  EXPECT_EQ(with("", {.longSide = 768}).currentLaunchImage(), "");
  EXPECT_EQ(with("CTAspectRatio = landscape\n", {.longSide = 768}).defaultImageForDeviceOrientation(3), "");
}

TEST(AppDescriptorTest, ABundleGivesItsKeysAndItsPackagedDescriptor) {
  char pattern[] = "/tmp/qzdesc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string bundle = std::string(pattern) + "/Sample";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  AppDescriptor empty;
  // A directory without a key file or an XML descriptor still loads successfully, and a null error
  // pointer is accepted.
  ASSERT_TRUE(empty.load(bundle, nullptr));
  EXPECT_EQ(empty.initialWindowContent(), "Sample/main.swf");
  EXPECT_EQ(empty.applicationXml(), "");
  EXPECT_EQ(empty.currentLaunchImage(), "");

  mkdir((bundle + "/META-INF").c_str(), 0755);
  mkdir((bundle + "/META-INF/ZUL").c_str(), 0755);
  const std::string xml = "<application xmlns=\"http://ns.qz.invalid/zul/application/51.0\"><id>t</id></application>";
  // The unnamed stream is closed at the end of the statement, so the text is written out before
  // load() reads the file. A named stream could still hold it in its buffer.
  std::ofstream(bundle + "/META-INF/ZUL/application.xml") << xml;
  std::ofstream(bundle + "/Info.plist") << "CTAutoOrients = true\nCTInitialWindowContent = Sample/app.swf\n";
  std::ofstream(bundle + "/Default.png") << "png";
  AppDescriptor d;
  ASSERT_TRUE(d.load(bundle, nullptr));
  EXPECT_TRUE(d.autoOrients());
  EXPECT_EQ(d.initialWindowContent(), "Sample/app.swf");
  EXPECT_EQ(d.applicationXml(), xml);
  EXPECT_EQ(d.currentLaunchImage(), "Default.png");

  // Opening the file again truncates it, so these two lines are its whole content.
  std::ofstream(bundle + "/Info.plist") << "CTAutoOrients = true\nthis line has no value\n";
  AppDescriptor bad;
  std::string error;
  // A failed load is not rolled back: a caller that ignores the false result holds a descriptor
  // with part of its keys.
  EXPECT_FALSE(bad.load(bundle, &error));
  EXPECT_NE(error.find("application descriptor"), std::string::npos) << error;
  EXPECT_TRUE(bad.autoOrients()) << "the keys before the bad line are kept";
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

}  // namespace
}  // namespace qz::host
