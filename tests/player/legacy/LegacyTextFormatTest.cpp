// The AS1/AS2 TextFormat class (class 110) through its dispatcher and its
// native properties: constructor arguments, each setter's rule by SWF
// version, flags cleared by undefined and null, and the getters' nulls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyTextFormat.h"

namespace qz::legacy::text_format_test {
namespace {

// Builds format objects as a constructor call would, then reads and writes them by member name so
// that the native getters and setters do the work. make() links a new object to the global class
// and dispatches the constructor on it, and show() turns whatever a getter returns into text for
// comparison. The SWF version given to the rig selects between the two sets of number rules.
struct Rig {
  explicit Rig(int32_t swfVersion = 8) {
    rt.setRootVersion(swfVersion);
    // Comes after the version is set, because the installed prototype depends on it: at 7 it lacks
    // kerning.
    installLegacyTextFormatClass(rt);
  }
  LegacyObject* make(std::vector<LegacyValue> args = {}) {
    LegacyObject* o = rt.newObject();
    // The rig holds each object it makes, so tests can use the raw pointer for the rig's whole
    // life.
    keep.emplace_back(o);
    // Linked before the constructor runs; the property names and getTextExtent are found through
    // the class's prototype.
    rt.linkToGlobalClass(o, "TextFormat");
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.construct = true;
    c.thisValue = rt.fromObject(o);
    legacyNativeDispatcher(kLegacyTextFormatClassId)(&c);
    return o;
  }
  // A failed lookup leaves undefined in place, which tells a property that does not exist from an
  // unset one, whose getter gives null.
  LegacyValue get(LegacyObject* o, const char* name) {
    LegacyValue v = kLegacyUndefined;
    rt.getMemberByCString(o, name, &v);
    return legacyHeld(v);
  }
  std::string show(LegacyObject* o, const char* name) {
    const LegacyValue v = get(o, name);
    if (v == kLegacyNull) return "null";
    // An object is taken to be an array and listed by element, as in "[11,-4]"; an empty one gives
    // "[]", not "null".
    if (LegacyObject* a = legacyObjectOf(v)) {
      std::string out = "[";
      for (int32_t i = 0; i < a->getLength(); ++i) {
        LegacyValue e = kLegacyUndefined;
        a->getElement(i, &e);
        out += (i ? "," : "") + rt.toText(e);
      }
      return out + "]";
    }
    return rt.toText(v);
  }
  LegacyRuntime rt;
  // Declared after rt, so these references are released while the runtime still exists.
  std::vector<LegacyObjectRef> keep;
};

TEST(LegacyTextFormatTest, ConstructorArguments) {
  Rig r;
  // The fifteen arguments are positional, from font to kerning. At SWF 8 sizes and margins round
  // to whole numbers (12.6 to 13, 4.5 to 5) and a negative margin becomes 0, while indent may stay
  // negative and letterSpacing keeps its fraction. No argument reaches blockIndent, tabStops or
  // bullet, so they read null.
  LegacyObject* f = r.make({r.rt.string("Arial"), r.rt.number(12.6), r.rt.number(0xFF0000), kLegacyTrue, kLegacyFalse,
                            kLegacyTrue, r.rt.string("http://a/"), r.rt.string("_blank"), r.rt.string("CENTER"),
                            r.rt.number(-3), r.rt.number(4.5), r.rt.number(-2), r.rt.number(1), r.rt.number(1.5),
                            kLegacyTrue});
  EXPECT_EQ(f->kind(), kLegacyTextFormatKind);
  const std::pair<const char*, const char*> rows[] = {
      {"font", "Arial"},     {"size", "13"},        {"color", "16711680"}, {"bold", "true"},   {"italic", "false"},
      {"underline", "true"}, {"url", "http://a/"},  {"target", "_blank"},  {"align", "center"}, {"leftMargin", "0"},
      {"rightMargin", "5"},  {"indent", "-2"},      {"leading", "1"},      {"letterSpacing", "1.5"}, {"kerning", "true"},
      {"blockIndent", "null"}, {"tabStops", "null"}, {"bullet", "null"},   {"display", "block"},
  };
  for (const auto& [name, want] : rows) EXPECT_EQ(r.show(f, name), want) << name;
  EXPECT_TRUE(legacyObjectOf(r.get(f, "getTextExtent")));
  // A null size leaves size unset.
  LegacyObject* g = r.make({r.rt.string("Arial"), kLegacyNull});
  EXPECT_EQ(r.show(g, "size"), "null");
  EXPECT_EQ(r.show(g, "font"), "Arial");
}

TEST(LegacyTextFormatTest, SetterRules) {
  Rig r;
  LegacyObject* f = r.make();
  auto set = [&](const char* name, LegacyValue v) { f->setMemberByCString(name, v); };
  set("align", r.rt.string("JUSTIFY"));
  EXPECT_EQ(r.show(f, "align"), "justify");
  set("align", r.rt.string("middle"));
  // An unknown alignment is ignored and the earlier value stays, unlike an unknown display below,
  // which falls back to "block".
  EXPECT_EQ(r.show(f, "align"), "justify");
  set("font", r.rt.string("Times\"<b>"));
  // The name is cut at the first double quote.
  EXPECT_EQ(r.show(f, "font"), "Times");
  set("font", r.rt.string(std::string(80, 'x')));
  // Names longer than 64 characters are cut to 64.
  EXPECT_EQ(r.show(f, "font"), std::string(64, 'x'));
  set("display", r.rt.string("inline"));
  EXPECT_EQ(r.show(f, "display"), "inline");
  set("display", r.rt.string("weird"));
  EXPECT_EQ(r.show(f, "display"), "block");
  LegacyObject* stops = r.rt.newArray();
  LegacyObjectRef keepStops(stops);
  stops->appendElement(r.rt.number(10.5));
  stops->appendElement(r.rt.number(-4));
  set("tabStops", r.rt.fromObject(stops));
  // Stops round like sizes, 10.5 to 11, and may be negative.
  EXPECT_EQ(r.show(f, "tabStops"), "[11,-4]");
  // An empty list removes the stops, the flag stays.
  set("tabStops", r.rt.fromObject(r.rt.newArray()));
  EXPECT_EQ(r.show(f, "tabStops"), "[]");
  // Undefined and null clear a property.
  set("tabStops", kLegacyNull);
  EXPECT_EQ(r.show(f, "tabStops"), "null");
  set("bold", kLegacyTrue);
  set("bold", kLegacyUndefined);
  EXPECT_EQ(r.show(f, "bold"), "null");
  set("leftMargin", r.rt.number(-7.5));
  EXPECT_EQ(r.show(f, "leftMargin"), "0");
  set("indent", r.rt.number(-7.4));
  // Rounds to the nearest whole number and keeps its sign, where leftMargin is raised to 0.
  EXPECT_EQ(r.show(f, "indent"), "-7");
}

TEST(LegacyTextFormatTest, Below8NumbersTruncateAndNegativesGo) {
  Rig r(7);
  LegacyObject* f = r.make();
  f->setMemberByCString("size", r.rt.number(12.9));
  // Cut to 12, where SWF 8 rounding would give 13.
  EXPECT_EQ(r.show(f, "size"), "12");
  f->setMemberByCString("indent", r.rt.number(-3));
  // Below 8 even indent loses its negative values.
  EXPECT_EQ(r.show(f, "indent"), "0");
  LegacyObject* stops = r.rt.newArray();
  LegacyObjectRef keepStops(stops);
  stops->appendElement(r.rt.number(10.9));
  f->setMemberByCString("tabStops", r.rt.fromObject(stops));
  EXPECT_EQ(r.show(f, "tabStops"), "[10]");
  // Below SWF 8 the prototype has no kerning or letterSpacing property.
  EXPECT_EQ(r.get(f, "kerning"), kLegacyUndefined);
}

// The call record never sets construct, so index 0 must leave the object as it was.
TEST(LegacyTextFormatTest, OtherKindsAndMissingConstructFlag) {
  Rig r;
  LegacyObject* plain = r.rt.newObject();
  LegacyObjectRef keep(plain);
  LegacyNativeCall c;
  c.runtime = &r.rt;
  c.thisValue = r.rt.fromObject(plain);
  // Any index but the constructor's needs an object that already is a format; on a plain one the
  // result is undefined.
  c.index = 1;
  legacyNativeDispatcher(kLegacyTextFormatClassId)(&c);
  EXPECT_EQ(c.result, kLegacyUndefined);
  // The same record is reused, so only the index differs from the call before.
  c.index = 0;
  legacyNativeDispatcher(kLegacyTextFormatClassId)(&c);
  EXPECT_EQ(plain->kind(), LegacyKind::kPlain);
  EXPECT_EQ(legacyTextFormatOf(plain), nullptr);
}

}  // namespace
}  // namespace qz::legacy::text_format_test
