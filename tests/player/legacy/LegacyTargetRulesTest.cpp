// The version rules of targets and member reads on a clip tree without a
// display list: how a path is cut into segments and which names are
// special at which version, where a variable name splits, and where super
// objects start their lookup.

#include <gtest/gtest.h>

#include <string>

#include "player/legacy/LegacyRuntime.h"
#include "support/player/FakeClipHost.h"

namespace qz::legacy {
namespace {

struct Tree {
  explicit Tree(int32_t version) : host(version) {
    rt.setRootVersion(version);
    rt.setClipHost(&host);
    a = host.add("a", host.root());
    b = host.add("b", a);
  }
  ~Tree() { rt.setClipHost(nullptr); }
  LegacyObject* object(SwfContent* clip) { return rt.movieObject(clip); }
  LegacyObject* path(SwfContent* from, const std::string& text) { return rt.objectFromTargetPath(object(from), text); }
  // Code of `version` executes (pre-5 below 5).
  void executing(int32_t version) {
    rt.version().inActionContext = true;
    rt.version().executingVersion = version;
    rt.version().preFive = version < 5;
  }

  test::FakeClipHost host;
  LegacyRuntime rt;
  SwfContent* a = nullptr;
  SwfContent* b = nullptr;
};

TEST(LegacyTargetRulesTest, VariableNamesSplitAtTheLastSeparatorOfTheirVersion) {
  Tree t(6);
  struct Row {
    const char* name;
    int32_t split;     // from SWF 5 on
    int32_t preFive;   // in code older than SWF 5
  };
  const Row rows[] = {
      {"score", -1, -1},         {"a.b.score", 3, -1},       {"/a/b:score", 4, 4},      {"a:b.c", 3, 1},
      {"/a/b:f.scroll", 6, 6},   {"field.scroll", 5, 5},     {"field.MAXSCROLL", 5, 5}, {"x.y:z", 3, 3},
      {"", -1, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(t.rt.splitVariablePath(r.name), r.split) << r.name;
  t.executing(4);
  for (const Row& r : rows) EXPECT_EQ(t.rt.splitVariablePath(r.name), r.preFive) << r.name;
}

TEST(LegacyTargetRulesTest, KeywordsFollowTheCaseRuleAndTheExecutingVersion) {
  // Upper-case level names find the level in SWF 6 content; in SWF 7 they are child names.
  for (int32_t version : {6, 7}) {
    Tree t(version);
    SwfContent* named = t.host.add("_LEVEL0", t.host.root());
    EXPECT_EQ(t.path(t.host.root(), "_LEVEL0"), t.object(version >= 7 ? named : t.host.root())) << version;
    EXPECT_EQ(t.path(t.b, "_ROOT"), version >= 7 ? nullptr : t.object(t.host.root())) << version;
  }
  Tree t(6);
  // "_global" is the global object only for code of SWF 6 and later.
  EXPECT_EQ(t.path(t.a, "_global"), t.rt.global());
  t.executing(5);
  EXPECT_EQ(t.path(t.a, "_global"), nullptr);
  SwfContent* child = t.host.add("_global", t.a);
  EXPECT_EQ(t.path(t.a, "_global"), t.object(child));
}

TEST(LegacyTargetRulesTest, SegmentsLevelsAndTheColon) {
  Tree t(6);
  // A 200-character segment is a 127-character name followed by a 73-character one.
  const std::string longName(200, 'n');
  SwfContent* first = t.host.add(longName.substr(0, 127), t.host.root());
  SwfContent* second = t.host.add(longName.substr(127), first);
  EXPECT_EQ(t.path(t.host.root(), longName), t.object(second));
  // The player's own levels are out of reach of content.
  SwfContent* internal = t.host.addLevel(2130706429);
  EXPECT_EQ(t.path(t.a, "_level2130706429"), nullptr);
  t.rt.currentIsApplicationContent = [] { return true; };
  EXPECT_EQ(t.path(t.a, "_level2130706429"), t.object(internal));
  t.rt.currentIsApplicationContent = nullptr;
  // Loaded content of another domain may not name levels at all.
  t.rt.levelNamesBlocked = [] { return true; };
  EXPECT_EQ(t.path(t.a, "_level0/a"), nullptr);
  t.rt.levelNamesBlocked = nullptr;
  // ":" followed by a letter ends a segment: the member of level 0's clip.
  t.object(t.host.root())->setMemberByCString("member", t.rt.fromObject(t.rt.newObject()));
  LegacyValue member = kLegacyUndefined;
  ASSERT_TRUE(t.rt.getMemberByCString(t.object(t.host.root()), "member", &member));
  EXPECT_EQ(t.path(t.b, "_level0:member"), legacyObjectOf(member));
  // A ":" followed by "/" stays part of the name.
  SwfContent* odd = t.host.add("x:", t.host.root());
  EXPECT_EQ(t.path(t.host.root(), "x:/"), t.object(odd));
  // A parent step taken from a level root finds nothing; a clip without a name shows as "?".
  EXPECT_EQ(t.path(t.host.root(), "../a"), nullptr);
  SwfContent* unnamed = t.host.add("", t.a);
  EXPECT_EQ(t.rt.targetPathText(unnamed, '/'), "/a/?");
  EXPECT_EQ(t.rt.targetPathText(t.b, '.'), "_level0.a.b");
  // Another level's clips: by level name from any clip, and in their own paths.
  SwfContent* one = t.host.addLevel(1);
  SwfContent* c = t.host.add("c", one);
  LegacyValue level = kLegacyUndefined;
  ASSERT_TRUE(t.rt.getMemberByCString(t.object(t.b), "_level1", &level));
  EXPECT_EQ(t.rt.objectOfValue(level), t.object(one));
  EXPECT_EQ(t.path(t.a, "_level1/c"), t.object(c));
  EXPECT_EQ(t.rt.targetPathText(c, '/'), "_level1/c");
  EXPECT_EQ(t.rt.targetPathText(c, '.'), "_level1.c");
  EXPECT_EQ(t.path(c, "/"), t.object(one));  // its root is its level's
  // Level names: strict ones end at their number or a final "/".
  EXPECT_EQ(t.rt.levelNumberOfName("_level12", true), 12);
  EXPECT_EQ(t.rt.levelNumberOfName("_pryle3/", true), 3);
  EXPECT_EQ(t.rt.levelNumberOfName("_level3/a", true), -1);
  EXPECT_EQ(t.rt.levelNumberOfName("_level3/a", false), 3);
  EXPECT_EQ(t.rt.levelNumberOfName("_levels", true), -1);
  EXPECT_EQ(t.rt.levelNumberOfName("level1", false), -1);
}

TEST(LegacyTargetRulesTest, OldCodeReadsTheStartObjectAloneAndNoMovieNames) {
  Tree t(6);
  LegacyObject* b = t.object(t.b);
  LegacyObject* proto = t.rt.newObject();
  proto->setMemberByCString("inherited", legacyIntegerWord(1));
  b->setPrototypeMember(t.rt.fromObject(proto));
  LegacyValue v = kLegacyUndefined;
  EXPECT_TRUE(t.rt.getMemberByCString(b, "inherited", &v));
  EXPECT_TRUE(t.rt.getMemberByCString(b, "_parent", &v));
  EXPECT_EQ(t.rt.objectOfValue(v), t.object(t.a));
  t.executing(4);
  EXPECT_FALSE(t.rt.getMemberByCString(b, "inherited", &v));
  EXPECT_FALSE(t.rt.getMemberByCString(b, "_parent", &v));
  // Clip properties stay properties.
  t.host.of(t.b)->numbers[0] = 42;
  ASSERT_TRUE(t.rt.getMemberByCString(b, "_X", &v));
  EXPECT_EQ(v, legacyIntegerWord(42));
}

TEST(LegacyTargetRulesTest, TextFieldsAndButtonsHaveNoFramesToRead) {
  Tree t(6);
  LegacyObject* field = t.object(t.b);
  field->setKind(2);
  LegacyValue v = legacyIntegerWord(9);
  for (int32_t index : {4, 5, 12, 14}) {
    ASSERT_TRUE(t.rt.getClipProperty(t.b, index, &v)) << index;
    EXPECT_EQ(v, kLegacyUndefined) << index;
  }
  ASSERT_TRUE(t.rt.getClipProperty(t.a, 4, &v));
  EXPECT_EQ(v, legacyIntegerWord(1));
}

TEST(LegacyTargetRulesTest, ASuperObjectStartsItsLookupPastThePrototypesItWraps) {
  for (bool exact : {false, true}) {
    Tree t(exact ? 7 : 6);
    // T -> P1 -> P2 -> P3, each naming itself in "who".
    LegacyObject* chain[4];
    for (int i = 3; i >= 0; --i) {
      chain[i] = t.rt.newObject();
      chain[i]->setMemberByCString("who", legacyIntegerWord(i));
      if (i < 3) chain[i]->setPrototypeMember(t.rt.fromObject(chain[i + 1]));
    }
    LegacyObjectRef keep(chain[0]);
    LegacyObject* once = t.rt.newObject();
    once->setSuperLink(t.rt.fromObject(chain[0]));
    LegacyObject* twice = t.rt.newObject();
    twice->setSuperLink(t.rt.fromObject(once));
    LegacyValue v = kLegacyUndefined;
    ASSERT_TRUE(t.rt.getMemberByCString(once, "who", &v)) << exact;
    EXPECT_EQ(v, legacyIntegerWord(2)) << exact;
    ASSERT_TRUE(t.rt.getMemberByCString(twice, "who", &v)) << exact;
    EXPECT_EQ(v, legacyIntegerWord(3)) << exact;
    // Three levels deep runs out of prototypes.
    LegacyObject* thrice = t.rt.newObject();
    thrice->setSuperLink(t.rt.fromObject(twice));
    EXPECT_FALSE(t.rt.getMemberByCString(thrice, "who", &v)) << exact;
  }
}

}  // namespace
}  // namespace qz::legacy
