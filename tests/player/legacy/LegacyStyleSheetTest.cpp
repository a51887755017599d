// The AS1/AS2 style-sheet class (class 113) through its dispatcher: CSS
// text to selector objects by version, font-family lists and colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyStyleSheet.h"

namespace qz::legacy::style_sheet_test {
namespace {

// Calls the style-sheet natives through their dispatcher with hand-built call records, so no
// script has to run. A table row feeds text in and compares one result: css() flattens the object
// tree that index 101 returns into a single string, while 102 and 103 are checked on their values
// directly.
struct Rig {
  explicit Rig(int32_t swfVersion = 8) {
    rt.setRootVersion(swfVersion);
    ensureLegacyStyleSheetNatives();
  }
  LegacyValue call(uint32_t index, std::vector<LegacyValue> args, LegacyObject* self = nullptr, bool construct = false) {
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    // Points into the by-value vector, which outlives the dispatch.
    c.args = args.data();
    c.construct = construct;
    c.thisValue = self ? rt.fromObject(self) : kLegacyUndefined;
    c.index = index;
    legacyNativeDispatcher(kLegacyStyleSheetClassId)(&c);
    return c.result;
  }
  // The parse as "selector{name=value;...}" in slot order, or "null".
  std::string css(const std::string& text) {
    const LegacyValue v = call(101, {rt.string(text)});
    // A failed parse shows as "null" and an empty sheet as "", so the two outcomes stay distinct.
    if (v == kLegacyNull) return "null";
    std::string out;
    LegacyPropertyIterator it;
    it.init(legacyObjectOf(v));
    while (LegacySlot* s = it.next()) {
      out += s->name->text + "{";
      LegacyPropertyIterator members;
      members.init(legacyObjectOf(s->value));
      while (LegacySlot* m = members.next()) out += m->name->text + "=" + rt.toText(m->value) + ";";
      out += "}";
    }
    return out;
  }
  LegacyRuntime rt;
};

TEST(LegacyStyleSheetTest, CssRules) {
  Rig r;
  EXPECT_EQ(r.css("p { font-size: 12px; color: #FF0000 }"), "p{fontSize=12px;color=#FF0000;}");
  // Selectors sharing a block each get its declarations, and a hyphen capitalises the next letter:
  // margin-left becomes marginLeft.
  EXPECT_EQ(r.css("h1, .x{margin-left:3px;text-decoration : underline}"),
            "h1{marginLeft=3px;textDecoration=underline;}.x{marginLeft=3px;textDecoration=underline;}");
  // A line break ends a declaration just as a semicolon does.
  EXPECT_EQ(r.css("/* c */ a { /* in */ color: red; }\n\nb{x:1\ny:2}"), "a{color=red;}b{x=1;y=2;}");
  EXPECT_EQ(r.css("p {}"), "p{}");
  EXPECT_EQ(r.css(""), "");
  // In order: unclosed block, no colon, selector without a block, unclosed comment, surplus brace,
  // comment unclosed inside a block.
  for (const char* bad : {"p { color: red", "p { color red }", "p", "/* open", "p { a: b } }", "p { /* x"}) {
    EXPECT_EQ(r.css(bad), "null") << bad;
  }
}

TEST(LegacyStyleSheetTest, BelowSwf8CommentsInDeclarationsAndEmptyBlocksAreMalformed) {
  Rig seven(7);
  EXPECT_EQ(seven.css("/* c */ a { color: red; }"), "a{color=red;}");
  EXPECT_EQ(seven.css("a { /* in */ color: red; }"), "null");
  EXPECT_EQ(seven.css("p {}"), "null");
}

TEST(LegacyStyleSheetTest, FontFamiliesAndColours) {
  Rig r;
  // Generic names match whole and in either case; a quoted name keeps its comma.
  EXPECT_EQ(r.rt.toText(r.call(102, {r.rt.string("Arial, sans-serif, \"My, Font\" , Serif ,MONO")})),
            "Arial,_sans,My, Font,_serif,_typewriter");
  EXPECT_EQ(r.rt.toText(r.call(102, {r.rt.string("serifs")})), "serifs");
  // 0xFF00FF is 16711680 + 255.
  EXPECT_EQ(legacyNumberOf(r.call(103, {r.rt.string("#ff00FF")})), 16711935);
  // Only "#" with exactly six hex digits is a colour.
  for (const char* bad : {"#FFF", "ff00ff", "#ff00fg", "#ff00ff0", ""}) {
    EXPECT_EQ(r.call(103, {r.rt.string(bad)}), kLegacyNull) << bad;
  }
  // The constructor marks a bare object.
  LegacyObject* o = r.rt.newObject();
  LegacyObjectRef keep(o);
  r.call(0, {}, o, true);
  EXPECT_EQ(o->kind(), kLegacyStyleSheetKind);
}

}  // namespace
}  // namespace qz::legacy::style_sheet_test
