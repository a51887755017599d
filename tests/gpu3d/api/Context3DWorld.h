/*
 * Gives the 3D tests a fixture that goes from a script request to a real GL device. SetUp makes a
 * GL context current and puts a GlPlatform into the player; context() then asks the first Stage3D
 * layer for a context, runs the player so that the platform can make the device, and reads the
 * result back. Test bodies do their script work inside in(), build arguments with the small value
 * helpers, and turn a caught error into text with describe(). A CapturingSession can be handed to
 * the player to gather capture records. The order of the fixture's members is what keeps the GL
 * objects alive for long enough.
 */
#pragma once
// A test player whose platform makes OpenGL ES 3D devices over the test's
// own GL context, with the script calls the 3D class tests make: a context
// through Stage3D, vectors, byte arrays and programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "gpu3d/CaptureRecords.h"
#include "gpu3d/GlDevice3D.h"
#include "memory/platform/Telemetry.h"
#include "platform/eagl/EaglContext.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/player/PlayerVm.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {

// GL devices over the test's current context, of the profile asked for.
// The layers outlive the player, whose contexts own the devices.
struct GlPlatform final : HeadlessPlatform {
  explicit GlPlatform(std::vector<std::unique_ptr<gpu3d::OffscreenStage3DLayer>>& l) : layers(l) {}
  // Borrowed from the fixture, which must keep the vector alive for as long as the platform is in
  // use.
  std::vector<std::unique_ptr<gpu3d::OffscreenStage3DLayer>>& layers;
  Stage3DDevice* create3DDevice(DisplayContext*, int32_t, int32_t profile, bool*, int32_t) override {
    // One more layer for each device, kept until the fixture goes. The vector may move its
    // unique_ptrs as it grows, but the layers stay where they are, so the raw pointers given to
    // earlier devices remain good.
    layers.push_back(std::make_unique<gpu3d::OffscreenStage3DLayer>(3));
    return new gpu3d::GlDevice3D(layers.back().get(), profile, 0);
  }
};

// A session that records the 3D capture: the metrics in order.
class CapturingSession final : public TelemetrySession, public gpu3d::Capture3DSink {
 public:
  int64_t currentTime() override { return 0; }
  void sendSpan(const char*, int64_t, bool) override {}
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
  bool capturesStage3D() const override { return true; }
  // Checks that each record is complete, then keeps its name only, such as "Context3D_clear". The
  // recorded values are not compared.
  void sendCapture(const gpu3d::CaptureRecord3D& r) override {
    EXPECT_TRUE(r.complete()) << r.schema().className;
    metrics.push_back(r.schema().className);
  }
  std::vector<std::string> metrics;
};

class Context3DFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    gl = eagl::Context::create(3, nullptr);
    // A skip in SetUp also keeps the test body from running, so a machine without OpenGL ES 3
    // reports skipped tests and not failures.
    if (!gl || !gl->makeCurrent()) GTEST_SKIP() << "no OpenGL ES 3 context here";
    auto p = std::make_unique<GlPlatform>(layers);
    // Must be in place before a context is requested, as this platform is what makes the GL
    // devices.
    w.world.player().setPlatform(std::move(p));
    w.tick();
  }
  template <class F>
  void in(F&& f) {
    test::inPlayer(w.world.player(), f);
  }
  // A null pointer becomes a null script value, which is how context(nullptr) passes on no
  // profile.
  ScriptValue s(const char* t) { return t ? stringToValue(w.str(t)) : kNullObjectValue; }
  ScriptValue n(double v) { return doubleToValue(w.core(), v); }
  ScriptValue i(int32_t v) { return intToValue(v); }
  // A context of `profile` (null: the default), once the frame made it.
  ScriptValue context(const char* profile = "standardExtended") {
    in([&] {
      ScriptValue stage = w.object(w.stage->stageNode());
      // Kept in the rooted member and not a local, because the second block below and some tests
      // use the layer again.
      layer = w.top()->getPublicProperty(w.get(stage, "stage3Ds"), w.core()->internUintString(0));
      w.listen(layer, {"context3DCreate", "error"});
      w.call(layer, "requestContext3D", {s("auto"), s(profile)});
    });
    // The request is answered in a later frame, so the player has to be left and run before
    // context3D is read. The result may hold no object, hence the isObjectValue check at the start
    // of the tests.
    w.world.run(1, 100);
    ScriptValue c = kNullObjectValue;
    in([&] { c = w.get(layer, "context3D"); });
    return c;
  }
  ScriptValue numbers(std::vector<double> values) {
    ClassClosure* number = w.top()->builtinClass(builtinClassIndex(BuiltinClass::Number));
    // The cast rests on the element class: Number goes with DoubleVectorObject, and the two
    // helpers below pair Float and Uint with their own types. Change both together. The vector is
    // made at its full length, so put() only fills it.
    auto* v = static_cast<DoubleVectorObject*>(VectorClass::createVector(w.top(), number, uint32_t(values.size())));
    for (uint32_t k = 0; k < values.size(); ++k) v->put(k, values[k]);
    return objectToValue(v);
  }
  ScriptValue floats(std::vector<float> values) {
    ClassClosure* cls = w.top()->builtinClass(builtinClassIndex(BuiltinClass::Float));
    auto* v = static_cast<FloatVectorObject*>(VectorClass::createVector(w.top(), cls, uint32_t(values.size())));
    for (uint32_t k = 0; k < values.size(); ++k) v->put(k, values[k]);
    return objectToValue(v);
  }
  ScriptValue uints(std::vector<uint32_t> values) {
    ClassClosure* cls = w.top()->builtinClass(builtinClassIndex(BuiltinClass::Uint));
    auto* v = static_cast<UIntVectorObject*>(VectorClass::createVector(w.top(), cls, uint32_t(values.size())));
    for (uint32_t k = 0; k < values.size(); ++k) v->put(k, values[k]);
    return objectToValue(v);
  }
  ScriptValue bytes(const std::vector<uint8_t>& b, bool littleEndian = true) {
    ByteArrayObject* a = ByteArrayClass::newByteArray(w.top());
    for (uint8_t x : b) a->core().writeByte(x);
    // Writing moved the position to the end, so it goes back to the start for whoever reads next.
    a->core().setPosition(0);
    // Without this the array keeps ByteArray's big-endian default, which a program upload refuses.
    if (littleEndian) a->dataIO()->setEndian(kLittleEndian);
    return objectToValue(a);
  }
  ScriptValue program(ScriptValue c, const char* vertex, const char* fragment) {
    ScriptValue p = w.call(c, "createProgram");
    // An error from the upload isn't caught here, so tests of refused programs make the upload
    // call themselves.
    w.call(p, "upload", {bytes(gpu3d::test::assembleZekl(vertex)), bytes(gpu3d::test::assembleZekl(fragment))});
    return p;
  }
  // Gives "ok" when nothing was thrown, otherwise class and number, such as "RangeError 2006".
  std::string describe(const Thrown& t) { return t.thrown ? t.className + " " + std::to_string(t.id) : "ok"; }

  // The GL context and the layers go after the world and its devices.
  std::unique_ptr<eagl::Context> gl;
  std::vector<std::unique_ptr<gpu3d::OffscreenStage3DLayer>> layers;
  StageWorld w{stageLayerContent(30)};
  ScriptValue layer = kNullObjectValue;
  // Registers the address of layer with the collector, so the object it holds at the time stays
  // alive. It comes after w and layer, so it is destroyed before both.
  CollectorRoot hold{w.world.player().collector(), &layer, sizeof(ScriptValue)};
};

}  // namespace qz::test
