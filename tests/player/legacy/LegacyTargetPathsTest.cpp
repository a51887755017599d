// Target paths as a table: slash and dot forms, parent steps, "_root",
// levels and "_global" from several clips, the texts a clip's path is
// written as, the locked root of SWF 7 content, and the walk's depth bound.

#include <gtest/gtest.h>

#include <string>

#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "support/player/FakeClipHost.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

// level 0: a (b), c; level 1: d. The global object holds "obj".
struct PathWorld {
  explicit PathWorld(int32_t version) : host(version) {
    rt.setRootVersion(version);
    rt.setClipHost(&host);
    a = host.add("a", host.root());
    b = host.add("b", a);
    c = host.add("c", host.root());
    one = host.addLevel(1);
    d = host.add("d", one);
    obj = rt.newObject();
    rt.global()->setMemberByCString("obj", rt.fromObject(obj));
  }
  ~PathWorld() { rt.setClipHost(nullptr); }
  SwfContent* clip(const char* name) {
    const std::string n = name;
    if (n == "root") return host.root();
    if (n == "a") return a;
    if (n == "b") return b;
    if (n == "c") return c;
    if (n == "one") return one;
    if (n == "d") return d;
    return nullptr;
  }
  test::FakeClipHost host;
  LegacyRuntime rt;
  SwfContent *a, *b, *c, *one, *d;
  LegacyObject* obj;
};

TEST(LegacyTargetPathsTest, PathsFromClips) {
  PathWorld w(6);
  struct Row {
    const char* from;
    const char* path;
    const char* names;  // a clip's name, "global", "obj" or "" for none
  };
  const Row rows[] = {
      {"b", "", ""},
      {"b", "/", "root"},
      {"d", "/", "one"},
      {"b", "/a", "a"},
      {"c", "/a/b", "b"},
      {"b", "..", "a"},
      {"b", "../..", "root"},
      {"b", "../../..", ""},
      {"b", "../../c", "c"},
      {"b", "_parent", "a"},
      {"b", "_parent._parent.c", "c"},
      {"b", "_parent/b", "b"},
      {"b", "_root", "root"},
      {"b", "_root.c", "c"},
      {"b", "_root/c", "c"},
      {"d", "_root", "one"},
      {"root", "a.b", "b"},
      {"root", "a:b", "b"},
      {"b", "_level0.a.b", "b"},
      {"b", "_level0/a/b", "b"},
      {"a", "_level1.d", "d"},
      {"a", "_level1", "one"},
      {"a", "_level2", ""},
      {"b", "c", ""},
      {"root", "nothing.a", ""},
      {"b", "_global", "global"},
      {"b", "_global.obj", "obj"},
      {"b", "_root.obj", ""},
  };
  for (const Row& r : rows) {
    LegacyObject* found = w.rt.objectFromTargetPath(w.rt.movieObject(w.clip(r.from)), r.path);
    const std::string want = r.names;
    LegacyObject* expected = want.empty()         ? nullptr
                             : want == "global" ? w.rt.global()
                             : want == "obj"    ? w.obj
                                                : w.rt.movieObject(w.clip(r.names));
    EXPECT_EQ(found, expected) << r.from << " " << r.path;
  }
  // The clip forms: no start is the current root clip.
  EXPECT_EQ(w.rt.clipFromTargetPath(nullptr, "a/b"), w.b);
  EXPECT_EQ(w.rt.clipFromTargetPath(nullptr, ""), nullptr);
  EXPECT_EQ(w.rt.clipFromTargetPath(w.d, "/"), w.one);
}

TEST(LegacyTargetPathsTest, PathTextsOfClips) {
  PathWorld w(6);
  struct Row {
    const char* clip;
    const char* slash;
    const char* dot;
  };
  const Row rows[] = {
      {"root", "/", "_level0"},
      {"a", "/a", "_level0.a"},
      {"b", "/a/b", "_level0.a.b"},
      {"one", "_level1", "_level1"},
      {"d", "_level1/d", "_level1.d"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(w.rt.targetPathText(w.clip(r.clip), '/'), r.slash) << r.clip;
    EXPECT_EQ(w.rt.targetPathText(w.clip(r.clip), '.'), r.dot) << r.clip;
    // Each text names the clip again.
    EXPECT_EQ(w.rt.clipFromTargetPath(w.c, r.dot), w.clip(r.clip)) << r.clip;
  }
  EXPECT_EQ(w.rt.targetPathText(nullptr, '.'), "");
}

// In SWF 7 content "_root" stops at a clip whose root is locked; the path
// text stops there too when asked to.
TEST(LegacyTargetPathsTest, ALockedRootIsTheRootOfWhatItHolds) {
  for (int32_t version : {6, 7}) {
    PathWorld w(version);
    w.host.of(w.a)->lockRoot = true;
    LegacyObject* root = w.rt.objectFromTargetPath(w.rt.movieObject(w.b), "_root");
    EXPECT_EQ(root, w.rt.movieObject(version >= 7 ? w.a : w.host.root())) << version;
    w.rt.ignoreLockRoot = true;
    EXPECT_EQ(w.rt.objectFromTargetPath(w.rt.movieObject(w.b), "_root"), w.rt.movieObject(w.host.root()));
    w.rt.ignoreLockRoot = false;
    EXPECT_EQ(w.rt.targetPathText(w.b, '.', true), "_root.b") << version;
    EXPECT_EQ(w.rt.targetPathText(w.b, '/', true), "/b") << version;
    EXPECT_EQ(w.rt.targetPathText(w.b, '.'), "_level0.a.b") << version;
  }
}

// At most 256 clips appear in a path text: the outer ancestors are left out.
TEST(LegacyTargetPathsTest, AtMost256ClipsAppearInAPathText) {
  PathWorld w(6);
  SwfContent* at = w.host.root();
  for (int i = 0; i < 300; ++i) at = w.host.add("n" + std::to_string(i), at);
  const std::string text = w.rt.targetPathText(at, '.');
  EXPECT_EQ(text.rfind("_root.n44.", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(text.substr(text.size() - 5), ".n299");
  size_t dots = 0;
  for (char ch : text) dots += ch == '.';
  EXPECT_EQ(dots, 256u);
}

// Content whose security context has a root clip of its own (a movie
// loaded into newer content) finds that clip as "_root" and "/", and its
// paths start there while it runs; without one the ordinary rule holds.
TEST(LegacyTargetPathsTest, AContextsRootClipIsItsRoot) {
  test::PlayerWorld world;
  test::inPlayer(world.player(), [&] {
    test::FakeClipHost host(6);
    LegacyRuntime rt;
    rt.setRootVersion(6);
    rt.setClipHost(&host);
    SecurityContext* loaded = world.player().securityRegistry().contextForUrl("http://b.example/old.swf", 6, false);
    SwfContent* holder = host.add("holder", host.root());
    SwfContent* a = host.add("a", holder);
    SwfContent* b = host.add("b", a);
    loaded->setRootClip(host.handleOf(a));
    EXPECT_EQ(loaded->rootClip(), a);
    // a is the root of a movie of the loaded content.
    host.of(a)->context = loaded;
    SwfContent* other = host.add("other", host.root());
    {
      LegacyRuntime::ContextScope scope(rt, loaded);
      EXPECT_EQ(rt.objectFromTargetPath(rt.movieObject(b), "_root"), rt.movieObject(a));
      EXPECT_EQ(rt.objectFromTargetPath(rt.movieObject(b), "/"), rt.movieObject(a));
      EXPECT_EQ(rt.targetPathText(b, '.'), "_root.b");
    }
    // The root content's clips keep the ordinary rule.
    EXPECT_EQ(rt.objectFromTargetPath(rt.movieObject(other), "_root"), rt.movieObject(host.root()));
    EXPECT_EQ(rt.targetPathText(b, '.'), "_level0.holder.a.b");
    // A root clip that went reads as none.
    host.remove(a);
    EXPECT_EQ(loaded->rootClip(), nullptr);
    loaded->setRootClip(nullptr);
    rt.setClipHost(nullptr);
  });
}

// A member a path steps through must be an object: a number, string or
// boolean there ends the walk with the console's warning.
TEST(LegacyTargetPathsTest, APrimitiveMemberEndsThePathWithAWarning) {
  PathWorld w(6);
  std::vector<std::string> warnings;
  w.rt.warningSink = [&](const std::string& line) { warnings.push_back(line); };
  w.obj->setMemberByCString("n", legacyIntegerWord(5));
  w.obj->setMemberByCString("s", w.rt.string("text"));
  w.obj->setMemberByCString("t", kLegacyTrue);
  w.obj->setMemberByCString("u", kLegacyUndefined);
  LegacyObject* from = w.rt.movieObject(w.b);
  for (const char* path : {"_global.obj.n", "_global.obj.s", "_global.obj.t"}) {
    warnings.clear();
    EXPECT_EQ(w.rt.objectFromTargetPath(from, path), nullptr) << path;
    ASSERT_EQ(warnings.size(), 1u) << path;
    EXPECT_EQ(warnings[0], "Parameters of primitive types are no longer coerced into the required type - Object.\n");
  }
  warnings.clear();
  EXPECT_EQ(w.rt.objectFromTargetPath(from, "_global.obj.u"), nullptr);
  EXPECT_EQ(w.rt.objectFromTargetPath(from, "_global.obj"), w.obj);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace qz::legacy
