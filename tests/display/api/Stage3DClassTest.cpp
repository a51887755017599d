// Stage.stage3Ds and Stage3D on a main stage in a test player: the request
// checks, and the frames at which a context arrives (or does not) from the
// platform's devices, on the player's virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "StageLayerContent.h"
#include "StageWorld.h"
#include "gpu3d/api/Stage3DObject.h"
#include "apilib_classes.h"
#include "display/list/MainStage.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/Stage3DDevice.h"
#include "support/player/PlayerVm.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {
namespace {

using stage3d::Stage3DObject;

struct Device final : Stage3DDevice {
  int32_t code;
  bool works;
  Device(int32_t profile, bool ok) : code(profile), works(ok) {}
  bool initialize() override { return works; }
  int32_t profile() const override { return code; }
  void setProfile(int32_t c) override { code = c; }
  std::string driverInfo() const override { return "Test rasteriser"; }
};

// Devices of one profile (or none), and what each request asked for.
struct Platform final : HeadlessPlatform {
  int32_t deviceProfile = -1;  ///< -1: the profile asked for
  bool makes = true;
  bool works = true;
  int32_t retries = 0;  ///< frames to ask for another attempt
  struct Asked {
    int32_t mode, profile, slot;
  };
  std::vector<Asked> asked;
  Stage3DDevice* create3DDevice(DisplayContext*, int32_t mode, int32_t profile, bool* retry, int32_t slot) override {
    asked.push_back({mode, profile, slot});
    if (retries > 0) {
      retries--;
      *retry = true;
      return nullptr;
    }
    if (!makes) return nullptr;
    return new Device(deviceProfile >= 0 ? deviceProfile : profile, works);
  }
};

struct Stage3DWorld {
  StageWorld w{stageLayerContent()};
  Platform* platform = nullptr;
  ScriptValue layer = kNullObjectValue, log = kNullObjectValue;
  CollectorRoot hold{w.world.player().collector(), &layer, 2 * sizeof(ScriptValue)};

  explicit Stage3DWorld(bool withPlatform = true) {
    if (withPlatform) {
      auto p = std::make_unique<Platform>();
      platform = p.get();
      w.world.player().setPlatform(std::move(p));
    }
    w.tick();
    in([&] {
      ScriptValue stage = w.object(w.stage->stageNode());
      layer = w.top()->getPublicProperty(w.get(stage, "stage3Ds"), w.core()->internUintString(0));
    });
  }
  template <class F>
  void in(F&& f) {
    test::inPlayer(w.world.player(), f);
  }
  Stage3DObject* object() { return dynamic_cast<Stage3DObject*>(valueObject(layer)); }
  ScriptValue s(const char* t) { return t ? stringToValue(w.str(t)) : kNullObjectValue; }
  void listen() { log = w.listen(layer, {"context3DCreate", "error"}); }
  Thrown request(const char* mode, const char* profile) {
    return w.thrown([&] { w.call(layer, "requestContext3D", {s(mode), s(profile)}); });
  }
  // A Vector.<String> of `names` (a null name: a null element); null for `none`.
  Thrown requestMatching(std::initializer_list<const char*> names, bool none = false) {
    return w.thrown([&] {
      ScriptValue v = kNullObjectValue;
      if (!none) {
        ClassClosure* element = w.top()->builtinClass(builtinClassIndex(BuiltinClass::String));
        v = objectToValue(VectorClass::createVector(w.top(), element, 0));
        uint32_t i = 0;
        for (const char* n : names) valueObject(v)->setByIndex(i++, s(n));
      }
      w.call(layer, "requestContext3DMatchingProfiles", {v});
    });
  }
  void frame() { w.world.run(1, 100); }
};

std::string describe(const Thrown& t) { return t.thrown ? t.className + " " + std::to_string(t.id) : "ok"; }

// What a request refuses at once, and what it leaves pending.
TEST(Stage3DClassTest, RequestsAreCheckedWhenMade) {
  struct Row {
    const char* what;
    int32_t apiVersion;
    bool listening;
    std::vector<std::pair<const char*, const char*>> requests;  // mode, profile; the last one's result counts
    const char* result;
    int32_t pendingProfile;  // -2: nothing pending
  } rows[] = {
      {"no listener", 82, false, {{"auto", "baseline"}}, "ArgumentError 3688", -2},
      {"null render mode", 82, true, {{nullptr, "baseline"}}, "TypeError 2007", -2},
      {"unknown render mode", 82, true, {{"vulkan", "baseline"}}, "ArgumentError 2008", -2},
      {"unknown profile", 82, true, {{"auto", "best"}}, "ArgumentError 2008", -2},
      {"null profile reads baseline", 82, true, {{"auto", nullptr}}, "ok", 1},
      {"enhanced before its version", 61, true, {{"auto", "enhanced"}}, "ArgumentError 2008", -2},
      {"enhanced from its version", 62, true, {{"auto", "enhanced"}}, "ok", 6},
      {"the same request again", 82, true, {{"software", "standard"}, {"software", "standard"}}, "ok", 4},
      {"another request meanwhile", 82, true, {{"auto", "standard"}, {"auto", "baseline"}}, "ArgumentError 3685", 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Stage3DWorld s;
    s.in([&] {
      s.w.core()->setApiVersion(r.apiVersion);
      if (r.listening) s.listen();
      Thrown t;
      for (auto [mode, profile] : r.requests) t = s.request(mode, profile);
      EXPECT_EQ(describe(t), r.result);
      EXPECT_EQ(s.object()->pending(), r.pendingProfile != -2);
      if (r.pendingProfile != -2) {
        EXPECT_EQ(s.object()->requestedProfile(), r.pendingProfile);
      }
    });
  }
}

TEST(Stage3DClassTest, MatchingRequestsKeepTheProfilesThisPlayerOffers) {
  struct Row {
    const char* what;
    int32_t apiVersion;
    std::initializer_list<const char*> profiles;
    bool none;
    const char* result;
    int32_t mask;
  } rows[] = {
      {"enhanced before its version", 61, {"enhanced"}, false, "ArgumentError 2008", 0},
      {"enhanced passed over", 61, {"enhanced", "baseline"}, false, "ok", 0x2},
      {"every profile", 82, {"baselineConstrained", "standard", "enhanced"}, false, "ok", 0x51},
      {"a null list", 82, {}, true, "ArgumentError 1508", 0},
      {"an empty list", 82, {}, false, "ArgumentError 2008", 0},
      {"a null name", 82, {"baseline", nullptr}, false, "TypeError 2007", 0},
      {"an unknown name", 82, {"baseline", "best"}, false, "ArgumentError 2008", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Stage3DWorld s;
    s.in([&] {
      s.w.core()->setApiVersion(r.apiVersion);
      s.listen();
      EXPECT_EQ(describe(s.requestMatching(r.profiles, r.none)), r.result);
      EXPECT_EQ(s.object()->pending(), r.mask != 0);
      if (r.mask) {
        EXPECT_EQ(s.object()->profileMask(), r.mask);
        EXPECT_EQ(s.object()->requestedProfile(), -1);
      }
    });
  }
}

// x and y stay within -8192 to 8191; visible is kept.
TEST(Stage3DClassTest, PositionsOutsideTheStageRangeAreRefused) {
  Stage3DWorld s;
  s.in([&] {
    struct Row {
      double value;
      const char* result;
    } rows[] = {{8191, "ok"}, {-8192, "ok"}, {8192, "ArgumentError 2006"}, {-8193, "ArgumentError 2006"},
                {NAN, "ArgumentError 2006"}};
    for (const char* axis : {"x", "y"}) {
      for (const Row& r : rows) {
        SCOPED_TRACE(std::string(axis) + " " + std::to_string(r.value));
        Thrown t = s.w.thrown([&] { s.w.set(s.layer, axis, doubleToValue(s.w.core(), r.value)); });
        EXPECT_EQ(describe(t), r.result);
      }
      EXPECT_EQ(valueToNumber(s.w.get(s.layer, axis)), -8192);
    }
    EXPECT_EQ(s.object()->area[0], -8192);
    s.w.set(s.layer, "visible", kFalseValue);
    EXPECT_FALSE(valueToBoolean(s.w.get(s.layer, "visible")));
  });
}

// This machine makes no device: the answer is an ErrorEvent 3702 at the
// next frame, never an exception, and the request is over.
TEST(Stage3DClassTest, WithoutADeviceTheNextFrameBringsError3702) {
  Stage3DWorld s(false);
  s.in([&] {
    s.listen();
    EXPECT_EQ(describe(s.request("auto", "baseline")), "ok");
    EXPECT_EQ(s.w.heard(s.log), "");
  });
  s.frame();
  s.in([&] {
    ASSERT_EQ(valueToInt32(s.w.get(s.log, "length")), 1);
    ScriptValue e = s.w.top()->getPublicProperty(s.log, s.w.core()->internUintString(0));
    EXPECT_EQ(s.w.className(e), "ErrorEvent");
    EXPECT_EQ(valueToInt32(s.w.get(e, "errorID")), 3702);
    EXPECT_EQ(s.w.heard(s.log), "error");
    EXPECT_FALSE(s.object()->pending());
    EXPECT_TRUE(isNullValue(s.w.get(s.layer, "context3D")));
  });
  s.frame();
  s.in([&] { EXPECT_EQ(s.w.heard(s.log), ""); });
}

// A device arrives as a Context3D with "context3DCreate" at the next frame
// (after the frames the platform asked to be asked again); the display's
// CPU mode makes the request a software one; a matching request gets the
// highest profile both sides accept; disposing with recreate asks again.
TEST(Stage3DClassTest, DevicesArriveAsContextsAtTheNextFrame) {
  Stage3DWorld s;
  s.platform->retries = 1;
  s.platform->deviceProfile = 4;  // "standard"
  s.in([&] {
    s.listen();
    EXPECT_EQ(describe(s.requestMatching({"baseline", "standard", "enhanced"})), "ok");
  });
  s.frame();
  s.in([&] {
    EXPECT_EQ(s.w.heard(s.log), "");
    EXPECT_EQ(s.object()->retries, 1);
  });
  s.frame();
  // Disposed, the context has no count left: a stack-like root keeps it from the zero-count reaps, so
  // that the new context cannot take its freed memory and compare equal to it.
  ScriptValue context = kNullObjectValue;
  CollectorRoot hold(s.w.world.player().collector(), &context, sizeof context, CollectorRoot::kStackLike);
  s.in([&] {
    EXPECT_EQ(s.w.heard(s.log), "context3DCreate");
    context = s.w.get(s.layer, "context3D");
    EXPECT_EQ(s.w.className(context), "Context3D");
    EXPECT_EQ(test::textOf(valueToString(s.w.core(), s.w.get(context, "profile"))), "standard");
    // The headless stage draws on the CPU: its devices are embedded ones.
    EXPECT_EQ(test::textOf(valueToString(s.w.core(), s.w.get(context, "driverInfo"))), "Test rasteriser (Embedded)");
    ASSERT_EQ(s.platform->asked.size(), 2u);
    EXPECT_EQ(s.platform->asked[1].mode, Stage3DObject::kRenderSoftware);
    EXPECT_EQ(s.platform->asked[1].profile, -1);
    EXPECT_EQ(s.platform->asked[1].slot, 0);
    EXPECT_EQ(s.object()->retries, 0);
    Thrown made = s.w.thrown([&] { s.w.make(abc_apilib::kClass_Context3D); });
    EXPECT_EQ(describe(made), "ArgumentError 2012");
    s.w.call(context, "dispose", {kTrueValue});
    EXPECT_TRUE(isNullValue(s.w.get(s.layer, "context3D")));
    EXPECT_EQ(test::textOf(valueToString(s.w.core(), s.w.get(context, "driverInfo"))), "Disposed");
    EXPECT_TRUE(s.object()->pending());
  });
  s.frame();
  s.in([&] {
    EXPECT_EQ(s.w.heard(s.log), "context3DCreate");
    ScriptValue again = s.w.get(s.layer, "context3D");
    EXPECT_NE(again, context);
    s.w.call(again, "dispose", {kFalseValue});
    EXPECT_FALSE(s.object()->pending());
  });
  s.frame();
  s.in([&] { EXPECT_EQ(s.w.heard(s.log), ""); });
}

// A device that fails to start, or whose profile accepts none of the mask,
// is an ErrorEvent 3702 like no device at all.
TEST(Stage3DClassTest, UnusableDevicesAreError3702) {
  struct Row {
    const char* what;
    bool works;
    int32_t deviceProfile;
  } rows[] = {{"fails to start", false, -1}, {"below the mask", true, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Stage3DWorld s;
    s.platform->works = r.works;
    s.platform->deviceProfile = r.deviceProfile;
    s.in([&] {
      s.listen();
      EXPECT_EQ(describe(s.requestMatching({"baseline", "standard"})), "ok");
    });
    s.frame();
    s.in([&] {
      EXPECT_EQ(s.w.heard(s.log), "error");
      EXPECT_TRUE(isNullValue(s.w.get(s.layer, "context3D")));
    });
  }
}

// A matching request refused while another waits leaves the waiting one as
// it was asked: the platform still hears its profile.
TEST(Stage3DClassTest, ARefusedMatchingRequestKeepsTheWaitingOne) {
  Stage3DWorld s;
  s.in([&] {
    s.listen();
    EXPECT_EQ(describe(s.request("auto", "standard")), "ok");
    EXPECT_EQ(describe(s.requestMatching({"baseline"})), "ArgumentError 3685");
  });
  s.frame();
  s.in([&] {
    EXPECT_EQ(s.w.heard(s.log), "context3DCreate");
    ASSERT_EQ(s.platform->asked.size(), 1u);
    EXPECT_EQ(s.platform->asked[0].profile, 4);
  });
}

}  // namespace
}  // namespace qz::test
