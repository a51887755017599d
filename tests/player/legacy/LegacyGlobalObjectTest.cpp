// The global object as the layer sets it up: nothing enumerable, no
// "_global" of its own, "NaN" and "Infinity", and the System object whose
// capabilities the query native fills from the player's (checked against
// the player's own capability answers) before it deletes the query, and
// whose "privateBytes" reads the process's resident memory (checked
// against what ps reports).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

LegacyObject* memberObject(LegacyRuntime& rt, LegacyObject* o, const char* name) {
  LegacyValue v = kLegacyUndefined;
  return o && rt.getMemberByCString(o, name, &v) ? rt.objectOfValue(v) : nullptr;
}

LegacyObject* capabilitiesOf(LegacyRuntime& rt) { return memberObject(rt, memberObject(rt, rt.global(), "System"), "capabilities"); }

TEST(LegacyGlobalObjectTest, TheGlobalHidesItsMembersAndHasNoGlobalOfItsOwn) {
  LegacyRuntime rt;
  LegacyObject* g = rt.global();
  LegacyPropertyIterator it;
  it.init(g);
  int enumerable = 0;
  while (LegacySlot* s = it.next()) enumerable += (s->attributes & LegacyAttribute::kDontEnum) ? 0 : 1;
  EXPECT_EQ(enumerable, 0);
  EXPECT_EQ(g->findMemberByCString("_global"), nullptr);
  LegacyValue v = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(g, "NaN", &v));
  EXPECT_TRUE(std::isnan(rt.toNumber(v)));
  ASSERT_TRUE(rt.getMemberByCString(g, "Infinity", &v));
  EXPECT_EQ(rt.toNumber(v), INFINITY);
  // Without a player the capabilities keep their first values.
  LegacyObject* caps = capabilitiesOf(rt);
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps->findMemberByCString("Query"), nullptr);
  struct Row {
    const char* name;
    const char* text;
  } rows[] = {{"hasAudio", "true"},       {"hasMP3", "true"},          {"hasTLS", "false"},
              {"screenResolutionX", "800"}, {"screenResolutionY", "600"}, {"screenDPI", "72"},
              {"screenColor", "color"},    {"pixelAspectRatio", "1"}};
  for (const Row& r : rows) {
    ASSERT_TRUE(rt.getMemberByCString(caps, r.name, &v)) << r.name;
    EXPECT_EQ(rt.toText(v), r.text) << r.name;
  }
}

// "Object" and "Function" are both the Object class's constructor (native
// class 101, index 9): called, each makes the object of its argument (a
// Number, String or Boolean object for a primitive, the object itself for
// an object) or, without one, a new plain object of the Object class.
TEST(LegacyGlobalObjectTest, ObjectAndFunctionAreTheObjectConstructor) {
  LegacyRuntime rt;
  LegacyValue objectClass = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(rt.global(), "Object", &objectClass));
  for (const char* name : {"Object", "Function"}) {
    LegacyValue cls = kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(rt.global(), name, &cls)) << name;
    struct Row {
      LegacyValue argument;
      uint8_t kind;
      const char* text;
    } rows[] = {{rt.number(5), LegacyKind::kNumber, "5"},
                {rt.string("t"), LegacyKind::kString, "t"},
                {kLegacyTrue, LegacyKind::kBoolean, "true"}};
    for (Row& row : rows) {
      LegacyObject* made = rt.objectOfValue(rt.callFunction(cls, kLegacyUndefined, &row.argument, 1, false));
      ASSERT_NE(made, nullptr) << name << " " << row.text;
      EXPECT_EQ(made->kind(), row.kind) << name << " " << row.text;
    }
    LegacyObject* plain = rt.objectOfValue(rt.callFunction(cls, kLegacyUndefined, nullptr, 0, false));
    ASSERT_NE(plain, nullptr) << name;
    EXPECT_EQ(plain->kind(), LegacyKind::kPlain);
    LegacyValue constructor = kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(plain, "constructor", &constructor));
    EXPECT_EQ(constructor, objectClass) << name;
    LegacyObjectRef own(rt.newObject());
    LegacyValue ownValue = rt.fromObject(own.get());
    EXPECT_EQ(rt.objectOfValue(rt.callFunction(cls, kLegacyUndefined, &ownValue, 1, false)), own.get()) << name;
  }
}

TEST(LegacyGlobalObjectTest, TheQueryFillsTheCapabilitiesFromThePlayers) {
  test::PlayerWorld world;
  Player& player = world.player();
  LegacyRuntime* rt = player.legacyRuntime();
  LegacyObject* caps = capabilitiesOf(*rt);
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps->findMemberByCString("Query"), nullptr);
  LegacyValue v = kLegacyUndefined;
  for (const char* name : {"serverString", "version", "playerType", "maxLevelIDC", "os", "manufacturer", "language"}) {
    ASSERT_TRUE(rt->getMemberByCString(caps, name, &v)) << name;
    EXPECT_EQ(rt->toText(v), capabilityValue(player, name).text) << name;
  }
  for (const char* name : {"hasTLS", "hasAccessibility", "isDebugger", "windowlessDisable", "hasIME"}) {
    ASSERT_TRUE(rt->getMemberByCString(caps, name, &v)) << name;
    EXPECT_EQ(v, capabilityValue(player, name).flag ? kLegacyTrue : kLegacyFalse) << name;
  }
  for (const char* name : {"screenDPI", "screenResolutionX", "cpuAddressSize"}) {
    ASSERT_TRUE(rt->getMemberByCString(caps, name, &v)) << name;
    EXPECT_EQ(rt->toNumber(v), capabilityValue(player, name).number) << name;
  }
  ASSERT_TRUE(rt->getMemberByCString(caps, "serverString", &v));
  EXPECT_EQ(rt->toText(v).rfind("A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=RID%2051%2C1%2C3%2C6&M=", 0), 0u);
  LegacyObject* languages = memberObject(*rt, caps, "languages");
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(size_t(languages->getLength()), capabilityValue(player, "languages").list.size());
  // Selector 1 answers the settings' value, 40 by default.
  LegacyValue query = kLegacyUndefined;
  makeLegacyNativeFunction(*rt, 11, 1, false, &query);
  EXPECT_EQ(rt->toNumber(rt->callFunction(query, rt->fromObject(caps), nullptr, 0)), 40);
  // Selector 0 on no object does nothing.
  makeLegacyNativeFunction(*rt, 11, 0, false, &query);
  EXPECT_EQ(rt->callFunction(query, legacyIntegerWord(3), nullptr, 0), kLegacyUndefined);
}

// "privateBytes" is the resident memory ps reports (in KiB), read-only.
TEST(LegacyGlobalObjectTest, PrivateBytesIsTheResidentMemory) {
  LegacyRuntime rt;
  LegacyObject* system = memberObject(rt, rt.global(), "System");
  ASSERT_NE(system, nullptr);
  LegacyValue v = kLegacyUndefined;
  ASSERT_TRUE(rt.getMemberByCString(system, "privateBytes", &v));
  const double ours = rt.toNumber(v);
  const std::string command = "ps -o rss= -p " + std::to_string(getpid());
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  long kib = 0;
  ASSERT_EQ(fscanf(p, "%ld", &kib), 1);
  pclose(p);
  const double theirs = double(kib) * 1024;
  EXPECT_GT(ours, 0);
  EXPECT_NEAR(ours, theirs, theirs * 0.2 + 16 * 1024 * 1024);
  system->setMemberByCString("privateBytes", legacyIntegerWord(1));
  ASSERT_TRUE(rt.getMemberByCString(system, "privateBytes", &v));
  EXPECT_GT(rt.toNumber(v), 1);
}

}  // namespace
}  // namespace qz::legacy
