// The player's script services of the legacy layer: the class names of the
// object kinds, the normalisation of load targets, the scope of the movie
// whose rules govern running script, and the settings interface's fixed
// answers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/PlayerSettingsUi.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyLoadTargets.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/FakeClipHost.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy::script_services_test {
namespace {

TEST(LegacyScriptServicesTest, KindNames) {
  LegacyRuntime rt;
  rt.setRootVersion(8);
  std::vector<LegacyObjectRef> keep;
  auto made = [&](uint8_t kind) {
    LegacyObject* o = rt.newObject();
    keep.emplace_back(o);
    o->setKind(kind);
    return o;
  };
  struct Row {
    uint8_t kind;
    const char* name;
  };
  const std::vector<Row> rows = {
      {1, "XMLSocket"}, {40, "XMLSocket"}, {21, "Object"}, {39, "Object"}, {42, "Object"}, {43, "Object"},
      {44, "Object"},   {47, "Object"},    {200, "Object"}, {4, "Number"}, {27, "BitmapData"}, {41, "NetGroup"},
      {45, "FileReference"}, {46, "LocalConnection"}, {24, "FapPacket"}, {37, "ColorTransform"},
  };
  for (const Row& r : rows) EXPECT_EQ(legacyKindName(rt, made(r.kind)), r.name) << int(r.kind);
  // A plain object gives Object, a function Function, an instance the
  // dotted path of its constructor in the global object's tree.
  LegacyObject* plain = made(0);
  rt.linkToGlobalClass(plain, "Object");
  EXPECT_EQ(legacyKindName(rt, plain), "Object");
  LegacyValue f = kLegacyUndefined;
  makeLegacyNativeFunction(rt, 101, 4, false, &f);
  keep.emplace_back(legacyObjectOf(f));
  EXPECT_EQ(legacyKindName(rt, legacyObjectOf(f)), "Function");
  LegacyObject* pkg = made(0);
  LegacyObject* sub = made(0);
  LegacyValue cls = kLegacyUndefined;
  makeLegacyNativeFunction(rt, 101, 9, true, &cls);
  keep.emplace_back(legacyObjectOf(cls));
  sub->setMemberByCString("Cls", cls);
  pkg->setMemberByCString("sub", rt.fromObject(sub));
  rt.global()->setMemberByCString("pkg", rt.fromObject(pkg));
  LegacyObject* instance = made(0);
  instance->setPrototypeMember(legacyObjectOf(cls)->findMemberByCString("prototype")->value);
  EXPECT_EQ(legacyKindName(rt, instance), "pkg.sub.Cls");
}

struct LoadRig {
  LoadRig() : host(8) {
    rt.setRootVersion(8);
    rt.setClipHost(&host);
    a = host.add("a", host.root());
    b = host.add("b", a);
  }
  std::optional<std::string> normalize(std::optional<std::string> target, SwfContent* from, uint32_t* flags) {
    return normalizeLoadTarget(rt, std::move(target), from, flags);
  }
  test::FakeClipHost host;
  LegacyRuntime rt;
  SwfContent* a = nullptr;
  SwfContent* b = nullptr;
};

TEST(LegacyScriptServicesTest, LoadTargets) {
  LoadRig rig;
  struct Row {
    const char* what;
    std::optional<std::string> target;
    bool fromB;
    std::optional<std::string> result;
    bool intoClip;
  };
  const std::vector<Row> rows = {
      {"slash from a clip of level 0", "/", true, "_level0", false},
      {"a level path", "_level2", true, "_level2", false},
      {"an empty target is the calling clip", "", true, "/a/b", true},
      {"no target is the calling clip", std::nullopt, true, "/a/b", true},
      {"a relative path", "_parent", true, "/a", true},
      {"a dotted path", "_root.a", true, "/a", true},
      {"a clip that does not exist", "nothing", true, std::nullopt, true},
      {"the root clip by name", "_root", true, "_level0", false},
      {"no target and no clip", std::nullopt, false, std::nullopt, true},
  };
  for (const Row& r : rows) {
    uint32_t flags = kLegacyLoadIntoClip | 1;
    EXPECT_EQ(rig.normalize(r.target, r.fromB ? rig.b : nullptr, &flags), r.result) << r.what;
    EXPECT_EQ((flags & kLegacyLoadIntoClip) != 0, r.intoClip) << r.what;
    EXPECT_EQ(flags & 1, 1u) << r.what;
  }
  // Without a flags word the target is handed back as it came.
  EXPECT_EQ(rig.normalize("whatever", rig.b, nullptr), std::optional<std::string>("whatever"));
  // A lock root that counts keeps "/" a clip path.
  rig.host.of(rig.a)->lockRoot = true;
  uint32_t flags = kLegacyLoadIntoClip;
  EXPECT_EQ(rig.normalize("/", rig.a, &flags), std::optional<std::string>("/a"));
  EXPECT_EQ(flags, kLegacyLoadIntoClip);
}

// A scope makes a clip's movie the script-rule and running-code movie: its
// SWF 8 makes names case-sensitive under a SWF 6 root; scopes nest and each
// exit restores what its entry replaced; a saved movie that went meanwhile
// leaves the root's rules; a scope on a clip that is gone does nothing.
TEST(LegacyScriptServicesTest, ScriptMovieScopeSetsTheRulesMovieAndRestoresIt) {
  LegacyRuntime rt;
  test::FakeClipHost host(8);
  rt.setClipHost(&host);
  rt.setRootVersion(6);
  SwfContent* a = host.add("a", host.root());
  SwfContent* b = host.add("b", host.root());
  auto lookup = [&](const char* name) {
    LegacyObjectRef o(rt.newObject());
    o->setMemberByCString("Name", legacyIntegerWord(1));
    LegacyValue v = kLegacyUndefined;
    return rt.getMemberByCString(o.get(), name, &v);
  };
  EXPECT_EQ(rt.scriptRuleMovie(), nullptr);
  EXPECT_EQ(rt.scriptRuleVersion(), 6);
  EXPECT_FALSE(rt.caseSensitive());
  EXPECT_TRUE(lookup("name"));
  {
    LegacyRuntime::ScriptMovieScope outer(rt, a);
    EXPECT_TRUE(outer.active());
    EXPECT_EQ(rt.scriptRuleMovie(), a);
    EXPECT_EQ(rt.runningCodeMovie(), a);
    EXPECT_EQ(rt.scriptRuleVersion(), 8);
    EXPECT_TRUE(rt.caseSensitive());
    EXPECT_FALSE(lookup("name"));
    EXPECT_TRUE(lookup("Name"));
    {
      LegacyRuntime::ScriptMovieScope inner(rt, b);
      EXPECT_EQ(rt.scriptRuleMovie(), b);
      inner.enter(rt, a);  // active already: nothing
      EXPECT_EQ(rt.scriptRuleMovie(), b);
    }
    EXPECT_EQ(rt.scriptRuleMovie(), a);
    EXPECT_EQ(rt.runningCodeMovie(), a);
    // The movie the outer scope saved is the root's rules: none named.
    LegacyRuntime::ScriptMovieScope inner(rt, b);
    host.remove(a);
    inner.exit();
    EXPECT_EQ(rt.scriptRuleMovie(), nullptr) << "a went";
    EXPECT_EQ(rt.scriptRuleVersion(), 6);
    EXPECT_FALSE(rt.caseSensitive());
  }
  EXPECT_EQ(rt.scriptRuleMovie(), nullptr);
  EXPECT_EQ(rt.runningCodeMovie(), nullptr);
  EXPECT_FALSE(rt.caseSensitive());
  LegacyRuntime::ScriptMovieScope gone(rt, a);
  EXPECT_FALSE(gone.active());
  EXPECT_EQ(rt.scriptRuleMovie(), nullptr);
  // The root's version still sets the rule outside every scope.
  rt.setRootVersion(7);
  EXPECT_TRUE(rt.caseSensitive());
}

// No settings prompt is ever shown here: each question has its fixed
// answer, and a prompt handed over is released at the player's teardown.
TEST(LegacyScriptServicesTest, PlayerSettingsUiAnswersAreFixed) {
  PlayerSettingsUi ui;
  struct Held final : PlayerSettingsUi::Prompt {
    explicit Held(bool* gone) : gone_(gone) {}
    ~Held() override { *gone_ = true; }
    bool* gone_;
  };
  bool gone = false;
  ui.holdPrompt(std::make_unique<Held>(&gone));
  EXPECT_TRUE(ui.hasPendingPrompt());
  ui.serviceFrame();
  ui.urlAccessNotice();
  ui.stageResized(320, 480);
  EXPECT_EQ(ui.reservedStageChildren(), 0);
  EXPECT_FALSE(ui.promptHoldsPointer());
  EXPECT_FALSE(ui.deviceMutedByUser());
  EXPECT_EQ(ui.localStorageLimit("example.test"), -2);
  EXPECT_EQ(ui.localTrustSetting(), 0);
  EXPECT_EQ(ui.localTrustPathSetting("/home/kid"), 0);
  EXPECT_FALSE(ui.peerAssistedNetworkingDenied());
  EXPECT_FALSE(gone);
  ui.releasePendingPrompt();
  EXPECT_TRUE(gone);
  EXPECT_FALSE(ui.hasPendingPrompt());
  ui.releasePendingPrompt();  // nothing held: nothing happens
}

// Each player owns its settings interface; the prompt it holds goes when
// the player closes.
TEST(LegacyScriptServicesTest, ThePlayerReleasesItsSettingsPromptAtTheClose) {
  struct Held final : PlayerSettingsUi::Prompt {
    explicit Held(bool* gone) : gone_(gone) {}
    ~Held() override { *gone_ = true; }
    bool* gone_;
  };
  test::PlayerWorld world;
  PlayerSettingsUi& ui = world.player().settingsUi();
  EXPECT_EQ(&ui, &world.player().settingsUi());
  EXPECT_EQ(ui.localStorageLimit("example.test"), -2);
  bool gone = false;
  ui.holdPrompt(std::make_unique<Held>(&gone));
  EXPECT_FALSE(gone);
  world.player().close();
  EXPECT_TRUE(gone);
  EXPECT_FALSE(world.player().settingsUi().hasPendingPrompt());
}

}  // namespace
}  // namespace qz::legacy::script_services_test
