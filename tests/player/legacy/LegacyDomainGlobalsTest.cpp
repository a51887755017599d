// Each security domain of a player has its own "_global" object and its own
// registered classes: content of one domain neither sees the variables the
// other left on its global nor the classes it registered, while two movies
// of one domain share both. The domain's record keeps them until the
// registry lets go of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyGlobals.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

using test::inPlayer;

class LegacyDomainGlobalsTest : public ::testing::Test {
 protected:
  Player& player() { return world_.player(); }
  SecurityContextRegistry& registry() { return player().securityRegistry(); }

  // A variable as code of `context` reads it: its scopes end at its domain's global.
  bool readVariable(LegacyRuntime& rt, SecurityContext* context, const char* name, LegacyValue* out) {
    LegacyRuntime::ContextScope scope(rt, context);
    return rt.getVariable(rt.newObject(), rt.name(name), out);
  }
  // Object.registerClass(name, cls) called by code of `context`.
  LegacyValue registerClass(LegacyRuntime& rt, SecurityContext* context, const char* name, LegacyValue cls) {
    LegacyRuntime::ContextScope scope(rt, context);
    LegacyValue object = kLegacyUndefined;
    EXPECT_TRUE(rt.getMemberByCString(rt.global(), "Object", &object));
    const LegacyValue args[2] = {rt.string(name), cls};
    return rt.callMethod(object, "registerClass", args, 2);
  }

  test::PlayerWorld world_;
};

TEST_F(LegacyDomainGlobalsTest, DomainsKeepTheirOwnGlobalAndItsClasses) {
  inPlayer(player(), [&] {
    SecurityContext* one = registry().contextForUrl("http://one.example/a.swf", 8, false);
    SecurityContext* oneAgain = registry().contextForUrl("http://one.example/games/b.swf", 8, false);
    SecurityContext* two = registry().contextForUrl("http://two.example/c.swf", 8, false);
    ASSERT_EQ(one->exactRecord(), oneAgain->exactRecord());
    LegacyRuntime& rt = *player().legacyRuntime();

    LegacyObject* global = rt.globalOf(one);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(one->legacyGlobalObject(), global);
    EXPECT_EQ(rt.globalOf(oneAgain), global) << "one domain, one global";
    LegacyObject* other = rt.globalOf(two);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, global);
    EXPECT_NE(other, rt.globalOf(nullptr)) << "content without a context has the layer's own";
    // The global's objects belong to a clone that stands for the content.
    ASSERT_NE(global->owningContext(), nullptr);
    EXPECT_TRUE(global->owningContext()->isClone);
    EXPECT_EQ(global->owningContext()->identity, one);
    EXPECT_EQ(global->owningContext()->exactRecord(), one->exactRecord());

    // A variable one domain left on its global.
    global->setNumberMember("score", 7);
    LegacyValue v = kLegacyUndefined;
    ASSERT_TRUE(readVariable(rt, oneAgain, "score", &v));
    EXPECT_EQ(rt.toNumber(v), 7);
    EXPECT_FALSE(readVariable(rt, two, "score", &v));

    // Objects join the classes of their own domain's global.
    auto arrayClassOf = [&](SecurityContext* context) {
      LegacyRuntime::ContextScope scope(rt, context);
      LegacyValue ctor = kLegacyUndefined;
      rt.getMemberByCString(rt.newArray(), "constructor", &ctor);
      return legacyObjectOf(ctor);
    };
    LegacyValue arrayOne = kLegacyUndefined, arrayTwo = kLegacyUndefined;
    rt.getMemberByCString(global, "Array", &arrayOne);
    rt.getMemberByCString(other, "Array", &arrayTwo);
    EXPECT_EQ(arrayClassOf(one), legacyObjectOf(arrayOne));
    EXPECT_EQ(arrayClassOf(two), legacyObjectOf(arrayTwo));
    EXPECT_NE(legacyObjectOf(arrayOne), legacyObjectOf(arrayTwo));

    // Registered classes.
    LegacyValue star = kLegacyUndefined;
    makeLegacyNativeFunction(rt, 2107, 0, true, &star);
    EXPECT_EQ(registerClass(rt, one, "Star", star), kLegacyTrue);
    ASSERT_NE(one->legacyClassRegistry(), nullptr);
    EXPECT_EQ(oneAgain->legacyClassRegistry()->find("Star"), legacyObjectOf(star));
    EXPECT_EQ(one->legacyClassRegistry()->nameOf(legacyObjectOf(star)), "Star");
    EXPECT_EQ(two->exactRecord()->legacyClassRegistry(false), nullptr) << "the other domain registered nothing";
    EXPECT_EQ(registerClass(rt, one, "", star), kLegacyFalse) << "no name";
    // Registering again replaces; null removes.
    LegacyValue moon = kLegacyUndefined;
    makeLegacyNativeFunction(rt, 2107, 0, true, &moon);
    EXPECT_EQ(registerClass(rt, one, "Star", moon), kLegacyTrue);
    EXPECT_EQ(one->legacyClassRegistry()->find("Star"), legacyObjectOf(moon));
    EXPECT_EQ(one->legacyClassRegistry()->nameOf(legacyObjectOf(star)), "");
    EXPECT_EQ(registerClass(rt, one, "Star", kLegacyNull), kLegacyTrue);
    EXPECT_EQ(one->legacyClassRegistry()->find("Star"), nullptr);
    EXPECT_EQ(one->legacyClassRegistry()->size(), 0u);
  });
}

// The records keep their globals (and what hangs off them) alive through
// the legacy layer's collections until the registry lets go of them.
TEST_F(LegacyDomainGlobalsTest, RecordsKeepTheirGlobalsUntilTheRegistryLetsGo) {
  inPlayer(player(), [&] {
    SecurityContext* one = registry().contextForUrl("http://one.example/a.swf", 8, false);
    SecurityContext* two = registry().contextForUrl("http://two.example/c.swf", 8, false);
    SecurityContext* settings = registry().settingsManagerContext();
    LegacyRuntime& rt = *player().legacyRuntime();
    LegacyObject* global = rt.globalOf(one);
    LegacyObject* held = rt.newObject();
    global->setMemberByCString("held", rt.fromObject(held));
    LegacyObject* otherGlobal = rt.globalOf(two);
    LegacyObject* settingsGlobal = rt.globalOf(settings);
    LegacyValue cls = kLegacyUndefined;
    makeLegacyNativeFunction(rt, 2107, 0, true, &cls);
    ASSERT_EQ(registerClass(rt, two, "Kept", cls), kLegacyTrue);
    rt.collect();
    EXPECT_TRUE(rt.owns(global));
    EXPECT_TRUE(rt.owns(held));
    EXPECT_TRUE(rt.owns(legacyObjectOf(cls))) << "a registered class lives while registered";

    std::vector<LegacyObject*> globals;
    registry().collectLegacyGlobals(&globals);
    ASSERT_EQ(globals.size(), 3u);
    EXPECT_EQ(std::count(globals.begin(), globals.end(), global), 1);
    EXPECT_EQ(std::count(globals.begin(), globals.end(), otherGlobal), 1);

    // Every record but the settings manager's lets go.
    registry().clearLegacyGlobals();
    EXPECT_EQ(one->legacyGlobalObject(), nullptr);
    EXPECT_EQ(settings->legacyGlobalObject(), settingsGlobal);
    rt.collect();
    EXPECT_FALSE(rt.owns(global));
    EXPECT_FALSE(rt.owns(held));
    EXPECT_TRUE(rt.owns(settingsGlobal));
    EXPECT_TRUE(rt.owns(legacyObjectOf(cls))) << "the classes stay registered";
    // The next use makes the domain a new global.
    LegacyValue v = kLegacyUndefined;
    EXPECT_FALSE(readVariable(rt, one, "held", &v));
    EXPECT_NE(one->legacyGlobalObject(), nullptr);

    // A content reset retires the records with all their legacy state.
    registry().reset();
    rt.collect();
    EXPECT_FALSE(rt.owns(legacyObjectOf(cls)));
    EXPECT_FALSE(rt.owns(settingsGlobal));
  });
}

// What another subsystem adds to the globals (a class) reaches every
// domain's global, made before or after it was added, once each.
void addMarker(LegacyRuntime& rt) {
  LegacyObject* global = rt.global();
  LegacySlot* s = global->findMemberByCString("Marker");
  global->setNumberMember("Marker", s ? rt.toNumber(s->value) + 1 : 1);
}

TEST_F(LegacyDomainGlobalsTest, InstallersReachEveryDomainsGlobalOnce) {
  inPlayer(player(), [&] {
    SecurityContext* before = registry().contextForUrl("http://one.example/a.swf", 8, false);
    SecurityContext* after = registry().contextForUrl("http://two.example/c.swf", 8, false);
    LegacyRuntime& rt = *player().legacyRuntime();
    LegacyObject* early = rt.globalOf(before);
    rt.addGlobalInstaller(&addMarker);
    rt.addGlobalInstaller(&addMarker);
    LegacyObject* late = rt.globalOf(after);
    for (LegacyObject* global : {early, late, rt.globalOf(nullptr)}) {
      LegacyValue v = kLegacyUndefined;
      ASSERT_TRUE(rt.getMemberByCString(global, "Marker", &v));
      EXPECT_EQ(rt.toNumber(v), 1);
    }
  });
}

}  // namespace
}  // namespace qz::legacy
