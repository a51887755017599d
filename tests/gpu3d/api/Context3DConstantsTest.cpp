// The constant classes of pryle.display3D as a script reads them: every
// constant's value, in a test player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "support/player/PlayerVm.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {
namespace {

// The constants expected of one class. Strings and integers are kept apart because they are read
// back with different conversions; either list may be empty, and its loop in the test then does
// nothing.
struct ConstantClass {
  // Serves twice in the test: to look up the class in the player's table and to make an object of
  // it.
  int32_t classIndex;
  // Pairs of constant name and expected text. Both point to string literals, so nothing here owns
  // or frees them.
  std::vector<std::pair<const char*, const char*>> strings;
  std::vector<std::pair<const char*, int32_t>> ints;
};

// Builds the list anew on each call and returns it by value. The test loops straight over the
// returned temporary, which lives until the loop ends.
std::vector<ConstantClass> constantClasses() {
  using namespace abc_apilib;
  // Texts are written out, not derived from names, since the two do not follow one rule:
  // LESS_EQUAL is "lessEqual", but CLAMP_U_REPEAT_V keeps its underscores and BGR_PACKED ends in
  // 565. ALL in the clear mask is the other three bits together, 1 + 2 + 4 = 7.
  return {
      {kClass_Context3DBlendFactor,
       {{"ONE", "one"},
        {"ZERO", "zero"},
        {"SOURCE_ALPHA", "sourceAlpha"},
        {"SOURCE_COLOR", "sourceColor"},
        {"ONE_MINUS_SOURCE_ALPHA", "oneMinusSourceAlpha"},
        {"ONE_MINUS_SOURCE_COLOR", "oneMinusSourceColor"},
        {"DESTINATION_ALPHA", "destinationAlpha"},
        {"DESTINATION_COLOR", "destinationColor"},
        {"ONE_MINUS_DESTINATION_ALPHA", "oneMinusDestinationAlpha"},
        {"ONE_MINUS_DESTINATION_COLOR", "oneMinusDestinationColor"}},
       {}},
      {kClass_Context3DClearMask, {}, {{"COLOR", 1}, {"DEPTH", 2}, {"STENCIL", 4}, {"ALL", 7}}},
      {kClass_Context3DCompareMode,
       {{"ALWAYS", "always"},
        {"NEVER", "never"},
        {"LESS", "less"},
        {"LESS_EQUAL", "lessEqual"},
        {"EQUAL", "equal"},
        {"GREATER_EQUAL", "greaterEqual"},
        {"GREATER", "greater"},
        {"NOT_EQUAL", "notEqual"}},
       {}},
      {kClass_Context3DProfile,
       {{"BASELINE", "baseline"},
        {"BASELINE_CONSTRAINED", "baselineConstrained"},
        {"BASELINE_EXTENDED", "baselineExtended"},
        {"STANDARD", "standard"},
        {"STANDARD_CONSTRAINED", "standardConstrained"},
        {"STANDARD_EXTENDED", "standardExtended"},
        {"ENHANCED", "enhanced"}},
       {}},
      {kClass_Context3DProgramType, {{"VERTEX", "vertex"}, {"FRAGMENT", "fragment"}}, {}},
      {kClass_Context3DRenderMode, {{"AUTO", "auto"}, {"SOFTWARE", "software"}}, {}},
      {kClass_Context3DStencilAction,
       {{"KEEP", "keep"},
        {"ZERO", "zero"},
        {"INCREMENT_SATURATE", "incrementSaturate"},
        {"DECREMENT_SATURATE", "decrementSaturate"},
        {"INVERT", "invert"},
        {"INCREMENT_WRAP", "incrementWrap"},
        {"DECREMENT_WRAP", "decrementWrap"},
        {"SET", "set"}},
       {}},
      {kClass_Context3DTextureFormat,
       {{"BGRA", "bgra"},
        {"RGBA_HALF_FLOAT", "rgbaHalfFloat"},
        {"COMPRESSED", "compressed"},
        {"COMPRESSED_ALPHA", "compressedAlpha"},
        {"BGR_PACKED", "bgrPacked565"},
        {"BGRA_PACKED", "bgraPacked4444"}},
       {}},
      {kClass_Context3DTriangleFace,
       {{"NONE", "none"}, {"BACK", "back"}, {"FRONT", "front"}, {"FRONT_AND_BACK", "frontAndBack"}},
       {}},
      {kClass_Context3DVertexBufferFormat,
       {{"FLOAT_1", "float1"}, {"FLOAT_2", "float2"}, {"FLOAT_3", "float3"}, {"FLOAT_4", "float4"}, {"BYTES_4", "bytes4"}},
       {}},
      {kClass_Context3DWrapMode,
       {{"REPEAT", "repeat"},
        {"CLAMP", "clamp"},
        {"CLAMP_U_REPEAT_V", "clamp_u_repeat_v"},
        {"REPEAT_U_CLAMP_V", "repeat_u_clamp_v"}},
       {}},
      {kClass_Context3DTextureFilter,
       {{"NEAREST", "nearest"},
        {"LINEAR", "linear"},
        {"ANISOTROPIC2X", "anisotropic2x"},
        {"ANISOTROPIC4X", "anisotropic4x"},
        {"ANISOTROPIC8X", "anisotropic8x"},
        {"ANISOTROPIC16X", "anisotropic16x"}},
       {}},
      {kClass_Context3DMipFilter, {{"MIPNONE", "mipnone"}, {"MIPNEAREST", "mipnearest"}, {"MIPLINEAR", "miplinear"}},
       {}},
      {kClass_Context3DBufferUsage, {{"STATIC_DRAW", "staticDraw"}, {"DYNAMIC_DRAW", "dynamicDraw"}}, {}},
      {kClass_Context3DFillMode, {{"WIREFRAME", "wireframe"}, {"SOLID", "solid"}}, {}},
  };
}

// Reads each listed constant by name from the class object, then makes one object of the class. A
// constant that the class has beyond the list goes unnoticed, so a new one has to be added to the
// list to be tested.
TEST(Context3DConstantsTest, ScriptsReadEveryConstant) {
  StageWorld w(stageLayerContent());
  w.tick();
  // A failed ASSERT returns from this lambda, not from the test function, and the classes after it
  // go unchecked.
  test::inPlayer(w.world.player(), [&] {
    for (const ConstantClass& c : constantClasses()) {
      ClassClosure* cls = w.top()->apiClasses()->get(uint32_t(c.classIndex));
      ASSERT_NE(cls, nullptr);
      const ScriptValue v = objectToValue(cls);
      for (auto [name, text] : c.strings) {
        const ScriptValue got = w.get(v, name);
        // Checked before the next line, which takes the value for a string; a constant of another
        // type stops here with its name.
        ASSERT_TRUE(isStringValue(got)) << name;
        EXPECT_EQ(test::textOf(valueString(got)), text) << name;
      }
      // Unlike for the strings, the type is not checked: the value is converted to int32 and the
      // number compared.
      for (auto [name, number] : c.ints) EXPECT_EQ(valueToInt32(w.get(v, name)), number) << name;
      // The classes can be made; their objects hold nothing.
      EXPECT_TRUE(isObjectValue(w.make(c.classIndex)));
    }
  });
}

}  // namespace
}  // namespace qz::test
