// The geometry objects the toplevel builds from engine values, and the text
// of a value that may be XML.
#include <gtest/gtest.h>

#include <string>

#include "display/events/ApiPlayerTest.h"
#include "player/PlayerToplevel.h"

namespace qz {
namespace {

class ToplevelBuildersTest : public test::ApiPlayerTest {
 protected:
  double n(ScriptObject* o, const char* name) { return valueToNumber(get(objectToValue(o), name)); }
};

TEST_F(ToplevelBuildersTest, GeometryFromEngineValues) {
  test::inPlayer(world.player(), [&] {
    ScriptObject* r = top->createRectangleFromBounds(10, 20, 15, 30);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(call(objectToValue(r), "toString")), "(x=10, y=20, w=5, h=10)");
    ScriptObject* whole = top->createRectangle(-3, 4, 100, 50);
    EXPECT_EQ(n(whole, "right"), 97);
    EXPECT_EQ(n(whole, "bottom"), 54);
    ScriptObject* p = top->createPoint(1.5, -2);
    EXPECT_EQ(text(call(objectToValue(p), "toString")), "(x=1.5, y=-2)");
    ScriptObject* m = top->createMatrix(2, 0, 0, 0.5, 200, -30);
    EXPECT_EQ(text(call(objectToValue(m), "toString")), "(a=2, b=0, c=0, d=0.5, tx=10, ty=-1.5)");
    // {multiplier, offset}: alpha, red, green, blue.
    const int16_t pairs[8] = {128, -10, 256, 5, 64, 0, 512, 255};
    ScriptObject* c = top->createColorTransform(pairs);
    EXPECT_EQ(text(call(objectToValue(c), "toString")),
              "(redMultiplier=1, greenMultiplier=0.25, blueMultiplier=2, alphaMultiplier=0.5, redOffset=5, "
              "greenOffset=0, blueOffset=255, alphaOffset=-10)");
  });
}

TEST_F(ToplevelBuildersTest, XmlValuesReadAsTheirXmlText) {
  test::inPlayer(world.player(), [&] {
    ScriptValue xmlClass = objectToValue(top->builtinClass(int32_t(BuiltinClass::XML)));
    ScriptValue argv[2] = {xmlClass, s("<task><a>3</a><b>4</b></task>")};
    ScriptValue xml = valueObject(xmlClass)->construct(1, argv);
    EXPECT_EQ(test::textOf(top->valueToStringOrXml(xml)), "<task>\n  <a>3</a>\n  <b>4</b>\n</task>");
    // A plain value keeps its string form; an XML text node would too.
    EXPECT_EQ(test::textOf(top->valueToStringOrXml(intToValue(7))), "7");
    ScriptValue leaf[2] = {xmlClass, s("<a>3</a>")};
    EXPECT_EQ(test::textOf(top->valueToStringOrXml(valueObject(xmlClass)->construct(1, leaf))), "<a>3</a>");
  });
}

}  // namespace
}  // namespace qz
