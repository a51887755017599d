// The player's script services of the legacy layer: the class names of the
// object kinds and the normalisation of load targets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "player/legacy/LegacyLoadTargets.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/FakeClipHost.h"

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

}  // namespace
}  // namespace qz::legacy::script_services_test
