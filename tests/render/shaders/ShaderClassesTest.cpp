// The shader classes as scripts see them: Shader with its data and
// precision, ShaderData's byte-code check, ShaderInput's input types, and
// ShaderFilter's shader, extensions and refusal to be used, since no shader
// yields a program here; and ShaderJob with a program source installed,
// running on the player's shader job threads and delivering each kind of
// target on the player's thread.

#include <bit>
#include <cstring>

#include "ShaderPrograms.h"
#include "display/api/PlayerShaderJobs.h"
#include "player/Player.h"
#include "render/bitmap/BitmapScript.h"
#include "render/filters/ShaderFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "render/shaders/ShaderInterpreter.h"
#include "render/shaders/ShaderJobs.h"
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

// The checks are EXPECTs, so a mismatch is recorded and the calling test goes on. A call that
// threw nothing fails the first check, and the id and class are still compared after it. The
// message is only printed on failure, never compared.
void expectError(const Thrown& t, int32_t id, const char* cls, const char* what) {
  EXPECT_TRUE(t.thrown) << what;
  EXPECT_EQ(t.id, id) << what << ": " << t.message;
  EXPECT_EQ(t.className, cls) << what;
}

// Twenty bytes set by length alone, enough for a Shader to count as having byte code. The tests
// that install a program source never look at the contents, since testProgram ignores what it is
// handed.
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
    // A refused hint must leave the old one in place, so the read after it expects "fast" again
    // and not the "full" a new Shader starts with.
    expectError(s.thrown([&] { s.set(empty, "precisionHint", s.str("medium")); }), 2004, "ArgumentError",
                "precision");
    EXPECT_EQ(s.text(s.get(empty, "precisionHint")), "fast");

    ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});
    ScriptValue data = s.get(shader, "data");
    EXPECT_FALSE(isNullValue(data));
    s.set(shader, "byteCode", someBytes(s));
    EXPECT_NE(s.get(shader, "data"), data);  // a new ShaderData each time
    // With no argument Shader simply has null data, but ShaderData itself refuses a null byte
    // array.
    expectError(s.thrown([&] { s.make(kClass_ShaderData, {kNullObjectValue}); }), 2007, "TypeError", "byteCode");
  });
}

TEST(ShaderClassesTest, ShaderInputTakesThreeKindsOfInput) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue in = s.make(kClass_ShaderInput, {});
    ClassClosure* number = s.top->builtinClass(builtinClassIndex(BuiltinClass::Number));
    // A Vector of Number is accepted as input while a plain Array, tried further down, is not,
    // although both hold script values in order.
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
    // The setter has to check the type before it stores anything: after the error the input is
    // still the byte array set just before.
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
    // The four extensions and _extendBy are two views of the same values. The rectangle holds
    // edges, so its width is right minus left: with left 2 and right 5 it reads x 2 and width 3.
    s.set(f, "leftExtension", s.num(2));
    s.set(f, "rightExtension", s.num(5));
    EXPECT_EQ(s.number(f, "leftExtension"), 2);
    EXPECT_EQ(s.number(f, "rightExtension"), 5);
    expectError(s.thrown([&] { s.set(f, "leftExtension", s.num(-1)); }), 2006, "RangeError", "negative");
    EXPECT_EQ(s.number(f, "leftExtension"), 2);
    ScriptValue r = s.get(f, "_extendBy");
    EXPECT_EQ(s.number(r, "x"), 2);
    EXPECT_EQ(s.number(r, "width"), 3);
    // The edges are rounded, not the width and height: left 1.5 gives 2, top 2.5 gives 2, right
    // 1.5 + 3 = 4.5 gives 4 and bottom 2.5 + 4 = 6.5 gives 6. Rounding halves up would give 3, 5
    // and 7 for the last three.
    s.set(f, "_extendBy", s.rect(1.5, 2.5, 3, 4));  // edges round to even
    EXPECT_EQ(s.number(f, "leftExtension"), 2);
    EXPECT_EQ(s.number(f, "topExtension"), 2);
    EXPECT_EQ(s.number(f, "rightExtension"), 4);
    EXPECT_EQ(s.number(f, "bottomExtension"), 6);
    // Null is not an error here; it sets the extensions back to zero.
    s.set(f, "_extendBy", kNullObjectValue);
    EXPECT_EQ(s.number(f, "bottomExtension"), 0);
    EXPECT_TRUE(isNullValue(s.call(f, "clone", {})));

    // The shader setter tells two failures apart: a Shader object without byte code is 2171, null
    // is 2007. Neither assignment takes effect, so the filter still has no shader when applyFilter
    // is first tried below.
    expectError(s.thrown([&] { s.set(f, "shader", s.make(kClass_Shader, {})); }), 2171, "ArgumentError",
                "shader without byte code");
    expectError(s.thrown([&] { s.set(f, "shader", kNullObjectValue); }), 2007, "TypeError", "null shader");
    ScriptValue dest = s.make(kClass_BitmapData, {s.num(4), s.num(4)});
    // The lambda captures by reference and is run twice, before and after the shader is set, so
    // the two calls differ in nothing but the filter's shader. The ids differ too: 2171 without a
    // shader, 2004 with one that yields no program.
    auto apply = [&] { s.call(dest, "applyFilter", {dest, s.rect(0, 0, 4, 4), s.point(0, 0), f}); };
    expectError(s.thrown(apply), 2171, "ArgumentError", "applyFilter without a shader");
    ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});
    s.set(f, "shader", shader);
    EXPECT_EQ(s.get(f, "shader"), shader);
    expectError(s.thrown(apply), 2004, "ArgumentError", "applyFilter with a shader but no program");
    // A new BitmapData is opaque white, so a white pixel shows that neither failed applyFilter
    // drew anything.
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
    // Each row spoils one argument, or none in the last two, where the arguments are good and only
    // the program is lacking. The job is built outside s.thrown, because the constructor accepts
    // the bad values and start is what reports them.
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
    // Without a width and height the job takes zero for both. Cancelling a job that was never
    // started does nothing: no error, progress 0, and a bitmap that is still white after all the
    // failed starts above.
    ScriptValue job = s.make(kClass_ShaderJob, {shader, bmp});
    EXPECT_EQ(s.get(job, "target"), bmp);
    EXPECT_EQ(s.number(job, "width"), 0);
    s.call(job, "cancel", {});
    EXPECT_EQ(s.number(job, "progress"), 0);
    EXPECT_EQ(s.pixel32(bmp, 0, 0), 0xFFFFFFFFu);
  });
}

// Each output pixel: (x, y) of its centre, 0.25, 1.
std::shared_ptr<const shaders::ShaderProgram> coordinateProgram() {
  using namespace shaders;
  // Fields in order: opcode, modifier, mask, slot, destination, two sources, extra. Constants
  // travel in extra as raw bits, hence the bit_cast of the floats.
  auto rec = [](uint8_t op, int32_t d, int32_t extra = 0) { return ShaderRecord{op, 0, 0xF, 0, d, 0, 0, extra}; };
  // The store names only r1 but takes four registers from there, so x, y, 0.25 and 1 must sit in
  // r1 to r4 as red, green, blue and alpha. The 8 is the register count, which has to cover r4.
  return shaders::test::program({rec(kOpCoordX, 1), rec(kOpCoordY, 2),
                                 rec(kOpConstant, 3, std::bit_cast<int32_t>(0.25f)),
                                 rec(kOpConstant, 4, std::bit_cast<int32_t>(1.0f)), rec(kOpStore, 1),
                                 rec(kOpEndGroup, 0)},
                                8);
}

// The program source is a plain function without state of its own, so the program it hands out
// lives here. A test must fill this before it installs testProgram, and clear both at its end.
std::shared_ptr<const shaders::ShaderProgram> gProgram;
std::shared_ptr<const shaders::ShaderProgram> testProgram(const void*) { return gProgram; }

// What a listener heard: a byte array's writeUTFBytes as the listener
// takes each event's text.
struct Heard {
  ScriptValue bytes;
  // The method read from the byte array stays bound to it, so it can serve directly as a listener
  // and appends the event's string form. If no event arrives the text stays empty, which is what
  // the tests for silence check.
  Heard(BitmapScript& s, ScriptValue job) : bytes(objectToValue(ByteArrayClass::newByteArray(s.top))) {
    s.call(job, "addEventListener", {s.str("complete"), s.get(bytes, "writeUTFBytes")});
  }
  std::string text(BitmapScript& s) { return s.text(s.call(bytes, "toString", {})); }
};

// With a program source installed (no shader byte code is compiled here),
// jobs run and shader filters draw.
TEST(ShaderClassesTest, JobsRunOnWorkersAndDeliverOnThePlayersTick) {
  gProgram = coordinateProgram();
  shaders::setShaderProgramSource(testProgram);
  inBitmapScript([](BitmapScript& s) {
    Player& player = *s.core->player();
    ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});

    // A bitmap: computed on the workers, delivered by the tick with its event.
    ScriptValue bmp = s.make(kClass_BitmapData, {s.num(7), s.num(3)});
    // The 1 by 1 size is deliberately wrong: a bitmap target uses its own 7 by 3, which the check
    // of pixel (6, 2) below relies on.
    ScriptValue job = s.make(kClass_ShaderJob, {shader, bmp, s.num(1), s.num(1)});
    Heard heard(s, job);
    s.call(job, "start", {});
    shaders::ShaderJobManager* manager = playerShaderJobs(player);
    ASSERT_NE(manager, nullptr);
    // Waiting here makes the next checks independent of thread timing. The computation is
    // finished, so progress is 1, yet the bitmap is still white because only the player's tick
    // copies results out.
    manager->waitForWorkers();
    EXPECT_EQ(s.number(job, "progress"), 1);
    EXPECT_EQ(s.pixel32(bmp, 0, 0), 0xFFFFFFFFu) << "nothing is delivered before the tick";
    EXPECT_EQ(heard.text(s), "");
    player.processNetworkAndTimers(0);
    // Centres lie at half coordinates, so pixel (0, 0) stores 0.5, 0.5, 0.25, which become 0x80,
    // 0x80, 0x40. Pixel (6, 2) stores 6.5 and 2.5, both cut to 0xFF.
    EXPECT_EQ(s.pixel32(bmp, 0, 0), 0xFF808040u);  // (0.5, 0.5, 0.25)
    EXPECT_EQ(s.pixel32(bmp, 6, 2), 0xFFFFFF40u);  // red and green clamped to 1
    EXPECT_NE(heard.text(s).find("[ShaderEvent type=\"complete\""), std::string::npos) << heard.text(s);
    EXPECT_NE(heard.text(s).find("bitmapData=[object BitmapData]"), std::string::npos) << heard.text(s);
    // A job runs once: even after delivery another start is refused, and the refusal leaves
    // progress at 1.
    expectError(s.thrown([&] { s.call(job, "start", {}); }), 2172, "ArgumentError", "second start");
    EXPECT_EQ(s.number(job, "progress"), 1);

    // A big-endian byte array, waited for: filled at once, no event.
    ScriptValue bytes = objectToValue(ByteArrayClass::newByteArray(s.top));
    ScriptValue waited = s.make(kClass_ShaderJob, {shader, bytes, s.num(3), s.num(2)});
    Heard none(s, waited);
    s.call(waited, "start", {booleanToValue(true)});
    // Three by two pixels of four channels, four bytes each, is 96 bytes. The position must be 0
    // after filling, or the readFloat calls below would not begin at the first pixel.
    EXPECT_EQ(s.number(bytes, "length"), 3 * 2 * 4 * 4);
    EXPECT_EQ(s.number(bytes, "position"), 0);
    // The first two pixels of the top row. Floats are not clamped as bitmap pixels are, so x = 1.5
    // comes back whole; all the values are exact in binary, so plain equality is enough.
    const float first[8] = {0.5f, 0.5f, 0.25f, 1, 1.5f, 0.5f, 0.25f, 1};
    for (float f : first) EXPECT_EQ(valueToNumber(s.call(bytes, "readFloat", {})), f);
    // A tick after the waited start shows that the event is not merely late.
    player.processNetworkAndTimers(0);
    EXPECT_EQ(none.text(s), "");

    // A vector of numbers, through the tick.
    ClassClosure* number = s.top->builtinClass(builtinClassIndex(BuiltinClass::Number));
    // The vector starts empty and delivery sizes it: 2 by 2 pixels of 4 channels is 16 numbers.
    // Pixel (1, 1) is the fourth, so its x is at index 3 * 4 = 12.
    ScriptValue numbers = objectToValue(VectorClass::createVector(s.top, number, 0));
    ScriptValue toVector = s.make(kClass_ShaderJob, {shader, numbers, s.num(2), s.num(2)});
    s.call(toVector, "start", {});
    manager->waitForWorkers();
    player.processNetworkAndTimers(0);
    EXPECT_EQ(s.number(numbers, "length"), 16);
    auto* v = static_cast<DoubleVectorObject*>(valueObject(numbers));
    EXPECT_EQ(v->at(12), 1.5);  // pixel (1, 1): x
    EXPECT_EQ(v->at(13), 1.5);

    // Cancelled: the workers finish, the result and the event are dropped.
    ScriptValue untouched = s.make(kClass_BitmapData, {s.num(4), s.num(4)});
    ScriptValue dropped = s.make(kClass_ShaderJob, {shader, untouched});
    Heard nothing(s, dropped);
    s.call(dropped, "start", {});
    // The cancel may reach the job before, during or after its computation. The wait and the tick
    // that follow give a result every chance to arrive, so the checks hold in each case.
    s.call(dropped, "cancel", {});
    manager->waitForWorkers();
    player.processNetworkAndTimers(0);
    EXPECT_EQ(s.pixel32(untouched, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(nothing.text(s), "");
    EXPECT_EQ(manager->queued(), 0u);

    // Sizes: zero for a byte array, 8192 or more for anything.
    struct Case {
      const char* what;
      int32_t w, h, id;
      const char* cls;
    } sizes[] = {{"zero width", 0, 4, 2004, "ArgumentError"}, {"too wide", 8192, 1, 1000, "MemoryError"}};
    for (const Case& c : sizes) {
      ScriptValue j = s.make(kClass_ShaderJob, {shader, objectToValue(ByteArrayClass::newByteArray(s.top)),
                                                s.num(c.w), s.num(c.h)});
      expectError(s.thrown([&] { s.call(j, "start", {}); }), c.id, c.cls, c.what);
    }
    // A shader filter takes the same program: applyFilter draws its output.
    ScriptValue filter = s.make(kClass_ShaderFilter, {shader});
    ScriptValue filtered = s.make(kClass_BitmapData, {s.num(4), s.num(4)});
    s.call(filtered, "applyFilter", {filtered, s.rect(0, 0, 4, 4), s.point(0, 0), filter});
    EXPECT_EQ(s.pixel32(filtered, 0, 0), 0xFF808040u);
    // The centre of pixel (3, 3) is 3.5, so red and green are clamped to 1 as they are for a job's
    // bitmap.
    EXPECT_EQ(s.pixel32(filtered, 3, 3), 0xFFFFFF40u);

    // A disposed bitmap has no pixels to compute into.
    ScriptValue gone = s.make(kClass_BitmapData, {s.num(2), s.num(2)});
    s.call(gone, "dispose", {});
    expectError(s.thrown([&] { s.call(s.make(kClass_ShaderJob, {shader, gone}), "start", {}); }), 2004,
                "ArgumentError", "disposed target");
  });
  // The source is global to the process, and the tests above that expect no program would fail if
  // it stayed installed. An ASSERT inside the lambda returns only from the lambda, so this runs
  // even then.
  shaders::setShaderProgramSource(nullptr);
  gProgram.reset();
}

// A started job that nothing else holds, on a target that nothing else
// holds, outlives a collection and delivers; once delivered it is collected.
TEST(ShaderClassesTest, AJobHeldOnlyByItsWorkSurvivesACollectionAndDelivers) {
  gProgram = coordinateProgram();
  shaders::setShaderProgramSource(testProgram);
  inBitmapScript([](BitmapScript& s) {
    Player& player = *s.core->player();
    GC* gc = player.collector();
    GCWeakRef* weak[2] = {};  // job, target
    // The root covers the array, so the weak reference objects themselves survive the collections.
    // It does not keep the job or the bitmap alive.
    CollectorRoot weakRoot(gc, weak, sizeof weak);
    // The strong values exist only in this call's frame. Kept out of line, that frame is gone
    // before the collection, which leaves the test body with weak references alone.
    [&]() __attribute__((noinline)) {
      ScriptValue shader = s.make(kClass_Shader, {someBytes(s)});
      ScriptValue bmp = s.make(kClass_BitmapData, {s.num(7), s.num(3)});
      ScriptValue job = s.make(kClass_ShaderJob, {shader, bmp, s.num(1), s.num(1)});
      s.call(job, "start", {});
      weak[0] = gc->weakRefFor(valueObject(job));
      weak[1] = gc->weakRefFor(valueObject(bmp));
    }();
    // No tick has run yet, so whatever the workers have done by now, the job is still undelivered
    // and has to be kept, along with its target.
    gc->collect(false);
    ASSERT_NE(weak[0]->get(), nullptr) << "a running job lives";
    ASSERT_NE(weak[1]->get(), nullptr) << "its target lives";
    playerShaderJobs(player)->waitForWorkers();
    player.processNetworkAndTimers(0);
    ASSERT_NE(weak[1]->get(), nullptr);
    // The bitmap is reached through its weak reference, since no strong one is left here. No
    // collection has run since delivery, so the pointer is still good.
    EXPECT_EQ(s.pixel32(objectToValue(static_cast<ScriptObject*>(weak[1]->get())), 0, 0), 0xFF808040u);
    gc->collect(false);
    EXPECT_EQ(weak[0]->get(), nullptr) << "a delivered job is collected";
  });
  shaders::setShaderProgramSource(nullptr);
  gProgram.reset();
}

}  // namespace
}  // namespace qz
