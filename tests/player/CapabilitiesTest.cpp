// The Capabilities class and the server string over the player's record,
// the settings and a platform with known device values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/PlayerToplevel.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/CapabilitiesServices.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"

namespace qz {
namespace {

class KnownDevice : public HeadlessPlatform {
 public:
  PlatformCapabilities caps;
  int32_t touch = 1;
  PlatformCapabilities deviceCapabilities(int32_t) override { return caps; }
  int32_t touchscreenType() override { return touch; }
};

class CapabilitiesTest : public test::ApiPlayerTest {
 protected:
  void SetUp() override {
    test::ApiPlayerTest::SetUp();
    auto made = std::make_unique<KnownDevice>();
    device = made.get();
    device->caps.manufacturer = "Tavox Linux, desk";
    device->caps.screenResolutionX = 1024;
    device->caps.screenResolutionY = 768;
    device->caps.os = "Linux 6.1 x86_64";
    device->caps.cpuArchitecture = "x86";
    device->caps.language = "de";
    device->caps.screenDpi = 96;
    device->caps.preferredLanguages = "de-DE;;en";
    world.player().setPlatform(std::move(made));
  }
  ScriptValue cls() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Capabilities))); }

  KnownDevice* device = nullptr;
};

TEST_F(CapabilitiesTest, ServerStringFlattensTheRecordAndTheDevice) {
  EXPECT_EQ(buildServerString(world.player()),
            "A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=RID%2051%2C1%2C3%2C6"
            "&M=Tavox%20Linux,%20desk&R=1024x768&COL=color&AR=1&OS=Linux%206.1%20x86_64&ARCH=x86&L=de"
            "&IME=false&PR32=true&PR64=true&CAS=64&LS=de-DE;;en"
            "&PT=Desktop&AVD=f&LFD=f&WD=t&TLS=t&ML=5.1&DP=96");
  // The settings enter the record; the debugger flag is the host's.
  world.player().globals()->config.avHardwareDisable = true;
  world.player().globals()->isDebugger = true;
  const std::string s = buildServerString(world.player());
  world.player().globals()->config.avHardwareDisable = false;
  world.player().globals()->isDebugger = false;
  EXPECT_NE(s.find("&DEB=t&"), std::string::npos) << s;
  EXPECT_NE(s.find("&AVD=t&LFD=f&"), std::string::npos) << s;
}

TEST_F(CapabilitiesTest, GettersConvertByTheirKind) {
  struct Row {
    const char* name;
    const char* text;  // the getter's value as text
  };
  const Row rows[] = {
      {"hasAudio", "true"},          {"hasPrinting", "false"},      {"hasIME", "false"},
      {"isDebugger", "false"},       {"supports64BitProcesses", "true"},
      {"version", "RID 51,1,3,6"},   {"playerType", "Desktop"},     {"maxLevelIDC", "5.1"},
      {"manufacturer", "Tavox Linux, desk"},                        {"os", "Linux 6.1 x86_64"},
      {"language", "de"},            {"screenColor", "color"},      {"cpuArchitecture", "x86"},
      {"screenDPI", "96"},           {"screenResolutionX", "1024"}, {"screenResolutionY", "768"},
      {"pixelAspectRatio", "1"},     {"cpuAddressSize", "64"},      {"_internal", "0"},
      {"touchscreenType", "finger"}, {"languages", "de-DE,en"},
  };
  test::inPlayer(world.player(), [&] {
    for (const Row& r : rows) EXPECT_EQ(text(get(cls(), r.name)), r.text) << r.name;
    EXPECT_EQ(text(get(cls(), "serverString")), buildServerString(world.player()));
    EXPECT_FALSE(valueToBoolean(call(cls(), "hasMultiChannelAudio", {s("DolbyDigital")})));
    device->touch = 2;
    EXPECT_EQ(text(get(cls(), "touchscreenType")), "stylus");
    device->touch = 0;
    EXPECT_EQ(text(get(cls(), "touchscreenType")), "none");
    ScriptValue kinds = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_TouchscreenType)));
    EXPECT_EQ(text(get(kinds, "FINGER")) + text(get(kinds, "STYLUS")) + text(get(kinds, "NONE")),
              "fingerstylusnone");
  });
}

// The getters read the older layer's capabilities object of the calling
// code's context: what content stored there is what they see, taken by
// kind, and a member of another kind reads as false, null or 0.
TEST_F(CapabilitiesTest, GettersReadTheOlderLayersCapabilitiesObjectByKind) {
  test::inPlayer(world.player(), [&] {
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    legacy::LegacyRuntime::EntryScope entry(rt);  // the values below are held by nothing else yet
    SecurityContext* context = static_cast<PlayerToplevel*>(top)->callerSecurityContext();
    legacy::LegacyObject* global = rt.globalOf(context);
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(global, "System", &v));
    legacy::LegacyObject* system = rt.objectOfValue(v);
    ASSERT_TRUE(system && rt.getMemberByCString(system, "capabilities", &v));
    legacy::LegacyObject* caps = rt.objectOfValue(v);
    ASSERT_NE(caps, nullptr);
    // Filled from the player's capabilities when the global object was made.
    EXPECT_EQ(text(get(cls(), "manufacturer")), "Tavox Linux, desk");
    legacy::LegacyObject* languages = rt.newArray();
    for (legacy::LegacyValue e : {rt.string("fr"), legacy::legacyIntegerWord(5), rt.string("it")})
      languages->appendElement(e);
    struct Row {
      const char* name;
      legacy::LegacyValue stored;
      const char* text;
    } rows[] = {
        {"hasAudio", legacy::legacyIntegerWord(1), "false"},  // only the true value counts
        {"hasMP3", rt.string("true"), "false"},
        {"hasPrinting", legacy::kLegacyTrue, "false"},  // the platform services' answer, not the member
        {"hasAccessibility", legacy::kLegacyTrue, "true"},
        {"os", legacy::kLegacyUndefined, "null"},
        {"language", rt.string("pt-BR"), "pt-BR"},
        {"manufacturer", legacy::legacyIntegerWord(3), "null"},
        {"screenDPI", rt.string("96"), "0"},
        {"screenResolutionX", rt.number(1280.5), "1280.5"},
        {"languages", rt.fromObject(languages), "fr,it"},
    };
    for (const Row& r : rows) caps->setMemberByCString(r.name, r.stored);
    for (const Row& r : rows) EXPECT_EQ(text(get(cls(), r.name)), r.text) << r.name;
    // A member the object lacks reads as its kind's default.
    EXPECT_EQ(text(get(cls(), "cpuArchitecture")), "x86");
    caps->setMemberByCString("cpuArchitecture", rt.fromObject(rt.newObject()));
    EXPECT_EQ(text(get(cls(), "cpuArchitecture")), "null");
    // A System member that is not an object ends every lookup.
    global->setMemberByCString("System", legacy::legacyIntegerWord(4));
    EXPECT_EQ(text(get(cls(), "hasAccessibility")), "false");
    EXPECT_EQ(text(get(cls(), "language")), "null");
    EXPECT_EQ(text(get(cls(), "screenResolutionX")), "0");
    global->setMemberByCString("System", rt.fromObject(system));
    EXPECT_EQ(text(get(cls(), "language")), "pt-BR");
  });
}

// A platform's own services answer printing and the touch screen for the
// Capabilities class objects made over its factory: a toplevel's own
// factory, else the player's. Each class object keeps the services it was
// made with.
class PrintingServices : public CapabilitiesServices {
 public:
  bool hasPrinting(MethodEnv*) override { return true; }
  const char* touchscreenType(MethodEnv*) override { return "stylus"; }
};

class PrintingFactory : public PlatformFactory {
 public:
  CapabilitiesServices* printingProvider() override {
    ++made;
    return new PrintingServices();
  }
  int32_t made = 0;
};

TEST_F(CapabilitiesTest, PrintingAndTheTouchScreenAreThePlatformServicesAnswers) {
  PrintingFactory own;
  // The test's toplevels: the collector does not scan the test's frame.
  Toplevel* made[2] = {};
  CollectorRoot keep(world.player().collector(), made, sizeof made);
  Toplevel*& second = made[0];
  Toplevel*& third = made[1];
  test::inPlayer(world.player(), [&] {
    auto read = [&](Toplevel* in) {
      ScriptValue c = objectToValue(static_cast<PlayerToplevel*>(in)->apiClasses()->get(
          uint32_t(abc_apilib::kClass_Capabilities)));
      return text(in->getPublicProperty(c, str("hasPrinting"))) + " " +
             text(in->getPublicProperty(c, str("touchscreenType")));
    };
    EXPECT_EQ(read(top), "false finger") << "the player's own answers";
    second = core->makeToplevelForDomain(&own);
    EXPECT_EQ(read(second), "true stylus");
    EXPECT_EQ(own.made, 1);
    auto player = std::make_unique<PrintingFactory>();
    PrintingFactory* players = player.get();
    world.player().setPlatformFactory(std::move(player));
    third = core->makeToplevelForDomain(nullptr);
    EXPECT_EQ(read(third), "true stylus");
    EXPECT_EQ(players->made, 1);
    EXPECT_EQ(read(top), "false finger") << "made before the factory changed";
    EXPECT_EQ(read(second), "true stylus");
    EXPECT_EQ(own.made + players->made, 2) << "one services object per class object";
  });
}

TEST_F(CapabilitiesTest, UserAgentNamesTheFirstPreferredLanguage) {
  EXPECT_EQ(defaultUserAgent(world.player()),
            "Mozilla/5.0 (iOS; U; de-DE) AppleWebKit/533.19.4 (KHTML, like Gecko) TavoxZUL/51.1");
  device->caps.preferredLanguages = "";
  EXPECT_EQ(defaultUserAgent(world.player()),
            "Mozilla/5.0 (iOS; U; ) AppleWebKit/533.19.4 (KHTML, like Gecko) TavoxZUL/51.1");
  test::inPlayer(world.player(), [&] { EXPECT_EQ(text(get(cls(), "languages")), ""); });
}

}  // namespace
}  // namespace qz
