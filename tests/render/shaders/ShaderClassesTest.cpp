// The shader classes as scripts see them: Shader with its data and
// precision, ShaderData's byte-code check, ShaderInput's input types, and
// ShaderFilter's shader, extensions and refusal to be used, since no shader
// yields a program here.

#include "render/bitmap/BitmapScript.h"
#include "render/filters/ShaderFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/vector/VectorClass.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::BitmapScript;
using test::inBitmapScript;
using test::Thrown;

void expectError(const Thrown& t, int32_t id, const char* cls, const char* what) {
  EXPECT_TRUE(t.thrown) << what;
  EXPECT_EQ(t.id, id) << what << ": " << t.message;
  EXPECT_EQ(t.className, cls) << what;
}

ScriptValue someBytes(BitmapScript& s) {
  ByteArrayObject* b = ByteArrayClass::newByteArray(s.top);
  b->core().setLength(20);
  return objectToValue(b);
}

TEST(ShaderClassesTest, ShaderDataAndPrecision) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue empty = s.make(kClass_Shader, {});
    EXPECT_TRUE(isNullValue(s.get(empty, "data")));
    EXPECT_EQ(s.text(s.get(empty, "precisionHint")), "full");
    s.set(empty, "precisionHint", s.str("fast"));
    EXPECT_EQ(s.text(s.get(empty, "precisionHint")), "fast");
    expectError(s.thrown([&] { s.set(empty, "precisionHint", s.str("medium")); }), 2004, "ArgumentError",
                "precision");
    EXPECT_EQ(s.text(s.get(empty, "precisionHint")), "fast");

    ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});
    ScriptValue data = s.get(shader, "data");
    EXPECT_FALSE(isNullValue(data));
    s.set(shader, "byteCode", someBytes(s));
    EXPECT_NE(s.get(shader, "data"), data);  // a new ShaderData each time
    expectError(s.thrown([&] { s.make(kClass_ShaderData, {kNullObjectValue}); }), 2007, "TypeError", "byteCode");
  });
}

TEST(ShaderClassesTest, ShaderInputTakesThreeKindsOfInput) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue in = s.make(kClass_ShaderInput, {});
    ClassClosure* number = s.top->builtinClass(builtinClassIndex(BuiltinClass::Number));
    ScriptValue numbers = objectToValue(VectorClass::createVector(s.top, number, 4));
    s.set(in, "input", numbers);
    EXPECT_EQ(s.get(in, "input"), numbers);
    ScriptValue bmp = s.make(kClass_BitmapData, {s.num(2), s.num(2)});
    s.set(in, "input", bmp);
    EXPECT_EQ(s.get(in, "input"), bmp);
    ScriptValue bytes = someBytes(s);
    s.set(in, "input", bytes);
    ClassClosure* arrayClass = s.top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue array = objectToValue(ArrayClass::createArrayFromValues(arrayClass, nullptr, 0));
    expectError(s.thrown([&] { s.set(in, "input", array); }), 2004, "ArgumentError", "Array input");
    EXPECT_EQ(s.get(in, "input"), bytes);
    s.set(in, "width", s.num(7));
    EXPECT_EQ(s.number(in, "width"), 7);
    EXPECT_EQ(s.number(in, "channels"), 0);
    EXPECT_EQ(s.number(s.make(kClass_ShaderParameter, {}), "index"), 0);
  });
}

TEST(ShaderClassesTest, ShaderFilterExtensionsAndUse) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue f = s.make(kClass_ShaderFilter, {});
    EXPECT_TRUE(isNullValue(s.get(f, "shader")));
    s.set(f, "leftExtension", s.num(2));
    s.set(f, "rightExtension", s.num(5));
    EXPECT_EQ(s.number(f, "leftExtension"), 2);
    EXPECT_EQ(s.number(f, "rightExtension"), 5);
    expectError(s.thrown([&] { s.set(f, "leftExtension", s.num(-1)); }), 2006, "RangeError", "negative");
    EXPECT_EQ(s.number(f, "leftExtension"), 2);
    ScriptValue r = s.get(f, "_extendBy");
    EXPECT_EQ(s.number(r, "x"), 2);
    EXPECT_EQ(s.number(r, "width"), 3);
    s.set(f, "_extendBy", s.rect(1.5, 2.5, 3, 4));  // edges round to even
    EXPECT_EQ(s.number(f, "leftExtension"), 2);
    EXPECT_EQ(s.number(f, "topExtension"), 2);
    EXPECT_EQ(s.number(f, "rightExtension"), 4);
    EXPECT_EQ(s.number(f, "bottomExtension"), 6);
    s.set(f, "_extendBy", kNullObjectValue);
    EXPECT_EQ(s.number(f, "bottomExtension"), 0);
    EXPECT_TRUE(isNullValue(s.call(f, "clone", {})));

    expectError(s.thrown([&] { s.set(f, "shader", s.make(kClass_Shader, {})); }), 2171, "ArgumentError",
                "shader without byte code");
    expectError(s.thrown([&] { s.set(f, "shader", kNullObjectValue); }), 2007, "TypeError", "null shader");
    ScriptValue dest = s.make(kClass_BitmapData, {s.num(4), s.num(4)});
    auto apply = [&] { s.call(dest, "applyFilter", {dest, s.rect(0, 0, 4, 4), s.point(0, 0), f}); };
    expectError(s.thrown(apply), 2171, "ArgumentError", "applyFilter without a shader");
    ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});
    s.set(f, "shader", shader);
    EXPECT_EQ(s.get(f, "shader"), shader);
    expectError(s.thrown(apply), 2004, "ArgumentError", "applyFilter with a shader but no program");
    EXPECT_EQ(s.pixel32(dest, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(BitmapFilterObject::ofValue(f)->filterKind(), filters::kShader);
  });
}

TEST(ShaderClassesTest, ShaderJobChecksItsArgumentsAndFindsNoProgram) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});
    ScriptValue bmp = s.make(kClass_BitmapData, {s.num(4), s.num(4)});
    ClassClosure* arrayClass = s.top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue array = objectToValue(ArrayClass::createArrayFromValues(arrayClass, nullptr, 0));
    struct Case {
      const char* what;
      ScriptValue shader, target;
      int32_t id;
      const char* cls;
    };
    const Case cases[] = {
        {"no shader", kNullObjectValue, bmp, 2007, "TypeError"},
        {"shader without byte code", s.make(kClass_Shader, {}), bmp, 2171, "ArgumentError"},
        {"no target", shader, kNullObjectValue, 2007, "TypeError"},
        {"Array target", shader, array, 2004, "ArgumentError"},
        {"no program", shader, bmp, 2171, "ArgumentError"},
        {"no program for bytes", shader, someBytes(s), 2171, "ArgumentError"},
    };
    for (const Case& c : cases) {
      ScriptValue job = s.make(kClass_ShaderJob, {c.shader, c.target, s.num(4), s.num(4)});
      expectError(s.thrown([&] { s.call(job, "start", {}); }), c.id, c.cls, c.what);
    }
    ScriptValue job = s.make(kClass_ShaderJob, {shader, bmp});
    EXPECT_EQ(s.get(job, "target"), bmp);
    EXPECT_EQ(s.number(job, "width"), 0);
    s.call(job, "cancel", {});
    EXPECT_EQ(s.number(job, "progress"), 0);
    EXPECT_EQ(s.pixel32(bmp, 0, 0), 0xFFFFFFFFu);
  });
}

}  // namespace
}  // namespace qz
