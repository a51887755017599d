// Context3D's state and drawing natives: each checks its arguments, turns
// enumeration strings into device codes and vectors, matrices and byte
// arrays into constant registers, hands them to the device and sends its
// capture record while the telemetry session captures 3D calls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/Resource3DObjects.h"
#include "gpu3d/api/Stage3DObject.h"
#include "apilib/Context3D.h"
#include "apilib/IndexBuffer3D.h"
#include "apilib/Program3D.h"
#include "apilib/VertexBuffer3D.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/BitmapDataCore.h"
#include "apilib_classes.h"
#include "display/api/Matrix3DObject.h"
#include "gpu3d/CaptureRecords.h"
#include "gpu3d/Device3D.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "render/bitmap/BitmapOps.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::stage3d {

namespace {


using EnumName = PlayerToplevel::EnumName;

// These tables turn script strings into the small codes handed to the device. The entry with a
// null name closes a table, so a new name goes before it; nothing else carries the length. For
// this table the create functions only test for code 1, the dynamic case.
const EnumName kBufferUsages[] = {{"staticDraw", 0}, {"dynamicDraw", 1}, {nullptr, 0}};
// The float formats are 16 times their float count, so float3 is 48. The names rgba and bytes4
// share code 65: a script may use either one, and the device can't tell which was given.
const EnumName kVertexFormats[] = {{"float1", 16}, {"float2", 32}, {"float3", 48}, {"float4", 64},
                                   {"rgba", 65},   {"bytes4", 65}, {nullptr, 0}};
// The codes run opposite to the listing and neither is 0.
const EnumName kFillModes[] = {{"wireframe", 2}, {"solid", 1}, {nullptr, 0}};
const EnumName kProgramTypes[] = {{"vertex", 0}, {"fragment", 1}, {nullptr, 0}};
// The codes combine as bits: front is 1, back is 2, and frontAndBack is 1 | 2 = 3. The table
// serves both culling and the choice of face for stencil actions.
const EnumName kTriangleFaces[] = {{"none", 0}, {"front", 1}, {"back", 2}, {"frontAndBack", 3}, {nullptr, 0}};
// Depth tests and stencil actions share this table. The parsed code goes unchanged to the device
// and into the capture record, so renumbering an entry would change the meaning of both. Note that
// greaterEqual comes before greater.
const EnumName kCompareModes[] = {{"always", 0}, {"never", 1},        {"less", 2},    {"lessEqual", 3},
                                  {"equal", 4},  {"greaterEqual", 5}, {"greater", 6}, {"notEqual", 7},
                                  {nullptr, 0}};
// One table covers the three outcomes taken by setStencilActions, and each outcome is parsed on
// its own against it.
const EnumName kStencilActions[] = {{"keep", 0},   {"zero", 1},          {"incrementSaturate", 2},
                                    {"decrementSaturate", 3}, {"invert", 4}, {"incrementWrap", 5},
                                    {"decrementWrap", 6},     {"set", 7},    {nullptr, 0}};
// A single code covers both axes, so the two mixed cases need entries of their own.
const EnumName kWrapModes[] = {{"clamp", 0}, {"repeat", 1}, {"clamp_u_repeat_v", 2}, {"repeat_u_clamp_v", 3},
                               {nullptr, 0}};
// The mip choice is not part of these codes; setSamplerStateAt parses it separately and passes it
// as its own argument.
const EnumName kFilters[] = {{"nearest", 0},       {"linear", 1},        {"anisotropic2x", 2}, {"anisotropic4x", 3},
                             {"anisotropic8x", 4}, {"anisotropic16x", 5}, {nullptr, 0}};
const EnumName kMipFilters[] = {{"mipnone", 0}, {"mipnearest", 1}, {"miplinear", 2}, {nullptr, 0}};
// Source and destination factors are looked up in the same table, and the codes travel as they are
// to the device and to the capture record.
const EnumName kBlendFactors[] = {{"zero", 0},
                                  {"one", 1},
                                  {"sourceColor", 2},
                                  {"sourceAlpha", 3},
                                  {"oneMinusSourceAlpha", 4},
                                  {"oneMinusSourceColor", 5},
                                  {"destinationColor", 6},
                                  {"destinationAlpha", 7},
                                  {"oneMinusDestinationAlpha", 8},
                                  {"oneMinusDestinationColor", 9},
                                  {nullptr, 0}};


// Makes a VM string from UTF-8 bytes with an explicit length, so no terminator is needed. It
// mainly carries numbers and device texts into error messages.
String* text(MethodEnv* env, const std::string& s) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

// The device's errors, raised as the script's.
class ScriptErrors final : public gpu3d::Device3DErrors {
 public:
  // Keeps only the pointer to the environment, so an instance must not outlive the native call
  // that made it; the natives build one on the stack just before the device call.
  explicit ScriptErrors(MethodEnv* env) : env_(env) {}
  // Called by the device in the middle of an operation. The error leaves through fail, so device
  // code after the raise does not run, nor does the rest of the native that made the call.
  void raise3DError(int number, bool rangeError, const std::string args[4]) override {
    const BuiltinClass cls = rangeError ? BuiltinClass::RangeError : BuiltinClass::Error;
    // The arguments end at the first empty string: {"a", "", "c", ""} gives one argument, and "c"
    // is dropped. Four filled strings stop the count at 4 and take the default case.
    int n = 0;
    while (n < 4 && !args[n].empty()) n++;
    // The cases have no break because fail does not return; if it ever did, control would fall
    // through and raise again with more arguments.
    switch (n) {
      case 0:
        fail(env_, cls, number);
      case 1:
        fail(env_, cls, number, {text(env_, args[0])});
      case 2:
        fail(env_, cls, number, {text(env_, args[0]), text(env_, args[1])});
      case 3:
        fail(env_, cls, number, {text(env_, args[0]), text(env_, args[1]), text(env_, args[2])});
      default:
        fail(env_, cls, number, {text(env_, args[0]), text(env_, args[1]), text(env_, args[2]), text(env_, args[3])});
    }
  }

 private:
  MethodEnv* env_;
};

// The name is that of the script's parameter, passed on beside the value for the check. Callers
// parse all their names before the device call, so a refused name leaves the device state as it
// was.
int32_t parse(MethodEnv* env, const EnumName* table, const char* name, String* value) {
  return playerTop(env)->checkEnumValue(table, name, value);
}

// The capture sink when a record is wanted now.
gpu3d::Capture3DSink* capture(MethodEnv* env) {
  // Without a player there is no telemetry session to ask, so the answer is null and callers skip
  // building the record. The question is asked at the time of each native call rather than stored,
  // since capturing can start or stop between calls.
  Player* p = PlayerVmCore::playerOf(env);
  return p ? gpu3d::activeCaptureSink(p->telemetry()) : nullptr;
}

// Disposed drawing calls: an error only while errors are checked. True when the call goes on.
bool liveForDrawing(Context3DObject* self, MethodEnv* env) {
  // Drawing on a disposed context is silently dropped when enableErrorChecking is off, so callers
  // must return on false. The create functions use needLive instead, which raises in both cases
  // because they have an object to return.
  if (!self->disposed()) return true;
  if (self->enableErrorChecking) fail(env, BuiltinClass::Error, kDisposed);
  return false;
}

// Nearest integer, halves to even.
int32_t roundEven(double v) { return int32_t(std::nearbyint(v)); }

// The stage's content scale and zoom: its content is drawn at 1 on this platform.
constexpr double kStageContentScale = 1, kStageZoom = 1;

// The content scale and zoom of a back buffer asking for the best
// resolution: the stage's, held within `maxW` x `maxH` and, for the zoom,
// to at least 32 pixels a side. Each component changes only to a positive
// other value, and the product follows each change.
void bestResolution(float scale[3], int32_t width, int32_t height, int32_t maxW, int32_t maxH, bool best,
                    bool onZoom) {
  // The only place that writes the scale, which keeps scale[2] equal to scale[0] * scale[1]. NaN,
  // zero and negative values fail the first test and leave everything as it was. From {1, 1, 1},
  // change(1, 2) gives {1, 2, 2}. The comparison is made in float because that is what is stored.
  auto change = [scale](int i, double v) {
    if (!(v > 0) || float(v) == scale[i]) return;
    scale[i] = float(v);
    scale[2] = scale[0] * scale[1];
  };
  // With the stage's scale fixed at 1 and the caller starting from 1, this changes nothing here;
  // it takes effect only if the constant differs from 1.
  if (best) change(0, kStageContentScale);
  if (!onZoom) return;
  // Sizes are measured after the content scale but before the zoom, as scale[1] is still 1 here.
  // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double w = roundEven(width * double(scale[2])), h = roundEven(height * double(scale[2]));
  if (w > maxW || h > maxH) {
    // The ratio divides by the unscaled side because it replaces scale[0] instead of multiplying
    // it. The longer side decides: 3000 x 1000 held to 2048 x 2048 gives 2048 / 3000. The zoom is
    // then left at 1, as there is no room for it.
    change(0, w >= h ? double(maxW) / width : double(maxH) / height);
    return;
  }
  // From here on only the zoom part changes. The corrections below divide by w and h, which
  // already include the content scale; dividing by width and height would count that scale twice.
  change(1, kStageZoom);
  // Measured again with the zoom included. When a side falls under 32, the shorter one is raised
  // to 32 and the other grows with it: a request of 16 x 20 gives 32 / 16 = 2 and so 32 x 40, and
  // 100 x 20 gives 32 / 20 = 1.6 and so 160 x 32.
  const double w2 = roundEven(width * double(scale[2])), h2 = roundEven(height * double(scale[2]));
  if (w2 > maxW || h2 > maxH)
    change(1, w2 >= h2 ? double(maxW) / w : double(maxH) / h);
  else if (w2 < 32 || h2 < 32)
    change(1, w2 > h2 ? 32.0 / h : 32.0 / w);
}

// The shared last step for float registers, used by the float vector, matrix and byte array
// natives. The caller guarantees that values holds count * 4 floats.
void setConstants(Context3DObject* self, int32_t type, int32_t first, int32_t count, const float* values,
                  MethodEnv* env) {
  // The error receiver is passed whether or not enableErrorChecking is set, so a refused register
  // range reaches the script in both cases. Clear, present and draw pass it only while checking is
  // on.
  ScriptErrors errors(env);
  self->device3D()->setProgramConstants(type, first, count, values, &errors);
}

// The constants of a Number or float vector: whole registers of four
// values, fewer when `numRegisters` (not negative) asks for fewer; the
// program type is parsed after the size check. Fills `values`, answers the
// type.
template <class VectorObject, class Value>
int32_t vectorConstants(String* programType, ScriptObject* data, int32_t numRegisters, std::vector<Value>& values,
                        MethodEnv* env) {
  // Tested before the cast and the length read below, which need a real object.
  if (!data) fail(env, BuiltinClass::TypeError, kNullArgument, "data");
  auto* vector = static_cast<VectorObject*>(data);
  // A trailing part of a register is ignored: a vector of 10 values holds 10 / 4 = 2 whole
  // registers, and its last two values are not sent.
  const int32_t available = int32_t(vector->getLength() / 4);
  // Asking for 3 registers from those 10 values fails here, before the program type is looked at,
  // so a call wrong in both ways reports the size.
  if (numRegisters > available) fail(env, BuiltinClass::RangeError, kBadInputSize);
  // Any negative count means all whole registers present. Zero is a real request and yields an
  // empty upload.
  const int32_t count = numRegisters >= 0 ? numRegisters : available;
  const int32_t type = parse(env, kProgramTypes, "programType", programType);
  // The values are copied into the caller's own vector, sized to whole registers, so the device
  // and the capture record both read one contiguous block. The loop stays within the vector since
  // count never exceeds available.
  values.resize(size_t(count) * 4);
  for (size_t n = 0; n < values.size(); n++) values[n] = vector->at(uint32_t(n));
  return type;
}

}  // namespace

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using stage3d::Context3DObject;
using namespace stage3d;

// A constant answer that asks neither the player nor a device, so it is the same before any
// context exists.
bool Context3D_static_get_supportsVideoTexture(stage3d::Context3DClass*, MethodEnv*) { return true; }

// Converted to double because the script property is a Number.
double Context3D_get_totalGPUMemory(Context3DObject* self, MethodEnv*) {
  return double(self->device3D()->totalGPUMemory());
}

bool Context3D_get_ignoreResourceLimits(Context3DObject* self, MethodEnv*) {
  return self->device3D()->ignoreResourceLimits();
}

// The buffer create functions read this flag back from the device to decide whether their upper
// size limits apply; negative and zero sizes are refused either way.
void Context3D_set_ignoreResourceLimits(Context3DObject* self, bool value_, MethodEnv*) {
  // The device still holds its ceiling of host memory with limits ignored.
  self->device3D()->setIgnoreResourceLimits(value_);
}

// Records the request, works out the scale, configures the device, and raises size errors last. By
// the time a range error reaches the script, the request, the configured flag, the range flags and
// the stage layer's bounds have already been updated, so a script that catches it sees the new
// state.
void Context3D_configureBackBuffer(Context3DObject* self, int32_t width_, int32_t height_, int32_t antiAlias_,
                                   bool enableDepthAndStencil_, bool wantsBestResolution_,
                                   bool wantsBestResolutionOnBrowserZoom_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. Where the requesting code checks it, the descriptor's depthAndStencil decides.
  bool descriptorDepth = false;
  // This player supplies the platform's descriptor. Without one the depth check is skipped instead
  // of failing.
  Player* requester = PlayerVmCore::playerOf(env);
  // The mismatch is raised only if the behaviour flag is on, a player exists and the platform has
  // an answer. It comes before any member is written, so a refused call leaves the earlier
  // configuration in place.
  if (self->behaviorFlag(kBehaviorDescriptorDepthCheck) && requester &&
      requester->platform().descriptorDepthAndStencil(&descriptorDepth) && descriptorDepth != enableDepthAndStencil_)
    fail(env, BuiltinClass::Error, kDepthAndStencilMismatch);
  // 1. A disposed context takes no configuration.
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
  // 2. The request, antiAlias within 0..8.
  self->request = {width_, height_, std::clamp(antiAlias_, 0, 8), enableDepthAndStencil_, wantsBestResolution_,
                   wantsBestResolutionOnBrowserZoom_};
  // Set before the device has answered and not taken back on refusal; setConfigured below is what
  // tells whether the back buffer exists.
  self->requested = true;
  gpu3d::Device3D* d = self->device3D();
  // 3. Scale: the best resolutions the stage offers, within the device's maximum.
  self->contentScale[0] = self->contentScale[1] = self->contentScale[2] = 1;
  // A context whose layer is missing or not on a stage keeps a scale of 1, whatever the best
  // resolution arguments say. So does a request already larger than the device's maximum.
  Stage3DObject* layer = self->stage3D();
  if (width_ <= d->maxBackBufferWidth() && height_ <= d->maxBackBufferHeight() &&
      (wantsBestResolution_ || wantsBestResolutionOnBrowserZoom_) && layer && layer->stage())
    bestResolution(self->contentScale, width_, height_, d->maxBackBufferWidth(), d->maxBackBufferHeight(),
                   wantsBestResolution_, wantsBestResolutionOnBrowserZoom_);
  // 4. The device's size and answer.
  const int32_t w = roundEven(double(width_) * self->contentScale[2]);
  // Both sides use the product of the two scale parts, so the proportions are kept up to rounding.
  // These scaled sizes, not the script's, are what the device, the record and the range checks
  // see.
  const int32_t h = roundEven(double(height_) * self->contentScale[2]);
  // Antialiasing is passed from the stored request because that copy is clamped: 16 arrives as 8
  // and -1 as 0.
  const bool accepted = d->configureBackBuffer(w, h, self->request.antiAlias, enableDepthAndStencil_,
                                               self->contentScale);
  // A refusal also clears an earlier configured state, after which the back buffer getters answer
  // 0.
  self->setConfigured(accepted);
  // The record is sent for refused configurations too, and before any error is raised, because
  // fail would skip it.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::ConfigureBackBuffer);
    r.i(w).i(h).i(self->request.antiAlias).b(enableDepthAndStencil_);
    sink->sendCapture(r);
  }
  // Read after the device has been configured, and used both for the test and for the text of the
  // errors, so that the two agree.
  const int32_t maxW = d->maxBackBufferWidth(), maxH = d->maxBackBufferHeight();
  // The test is on the scaled size: 16 x 20 with the zoom option became 32 x 40 and passes, while
  // without that option it stays 16 x 20 and both flags are false.
  self->widthInRange = w >= 32 && w <= maxW;
  self->heightInRange = h >= 32 && h <= maxH;
  // The layer has to follow the new size before the errors below, which would otherwise leave its
  // bounds and its drawn area at the old size.
  if (Stage3DObject* owner = self->stage3D()) {
    owner->updateBounds();
    owner->checkConstrainedBounds(env);
    owner->invalidateArea();
  }
  // 5. Newer content hears which side was out of range.
  Player* player = PlayerVmCore::playerOf(env);
  // Content below version 30 skips the range errors and hears of a bad size only if the device
  // itself refuses it, through the last check.
  if (player && player->effectiveSwfVersion() >= 30) {
    VmCore* core = env->core();
    // Width is tested first, so when both sides are out of range only the width is reported.
    if (!self->widthInRange)
      fail(env, BuiltinClass::Error, kWidthRange, {core->internLatin1Chars("32"), text(env, std::to_string(maxW))});
    if (!self->heightInRange)
      fail(env, BuiltinClass::Error, kHeightRange, {core->internLatin1Chars("32"), text(env, std::to_string(maxH))});
  }
  // Covers what the range errors did not: a refusal for older content, or one by the device
  // although both sides were in range.
  if (!accepted) fail(env, BuiltinClass::Error, kBadInputSize);
}

// Reports the device's size, which includes the content scale and can therefore differ from what
// the script asked for. A context that is disposed or not yet configured answers 0.
int32_t Context3D_get_backBufferWidth(Context3DObject* self, MethodEnv*) {
  return self->configured() && !self->disposed() ? self->device3D()->state().backBuffer.width : 0;
}

int32_t Context3D_get_backBufferHeight(Context3DObject* self, MethodEnv*) {
  return self->configured() && !self->disposed() ? self->device3D()->state().backBuffer.height : 0;
}

// Unlike the current size, the maximum is answered without a configured back buffer, as a script
// needs it to choose a size.
int32_t Context3D_get_maxBackBufferWidth(Context3DObject* self, MethodEnv*) {
  return self->device3D()->maxBackBufferWidth();
}

int32_t Context3D_get_maxBackBufferHeight(Context3DObject* self, MethodEnv*) {
  return self->device3D()->maxBackBufferHeight();
}

namespace {
// A negative value counts as 0; a live configured context keeps room for its configured side.
int32_t maxSide(Context3DObject* self, int32_t value, int32_t configured) {
  // Raising the limit to the configured side keeps the current back buffer legal. With 1024
  // configured, setting 800 or -5 both give 1024; before configuration they give 800 and 0.
  value = std::max(value, 0);
  if (self->configured() && !self->disposed()) value = std::max(value, configured);
  return value;
}
}  // namespace

// The device takes both sides at once, so the height is read and passed back unchanged. The floor
// is the requested width in the script's units, not the scaled one.
void Context3D_set_maxBackBufferWidth(Context3DObject* self, int32_t width_, MethodEnv*) {
  gpu3d::Device3D* d = self->device3D();
  d->setMaxBackBufferSize(maxSide(self, width_, self->request.width), d->maxBackBufferHeight());
}

void Context3D_set_maxBackBufferHeight(Context3DObject* self, int32_t height_, MethodEnv*) {
  gpu3d::Device3D* d = self->device3D();
  d->setMaxBackBufferSize(d->maxBackBufferWidth(), maxSide(self, height_, self->request.height));
}

// Normalises the arguments first, then checks that the context is live, so the record and the
// device receive the same depth and stencil.
void Context3D_clear(Context3DObject* self, double red_, double green_, double blue_, double alpha_, double depth_,
                     uint32_t stencil_, uint32_t mask_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. Depth within 0..1 (NaN reads 1), stencil at most 255.
  const double depth = std::isnan(depth_) ? 1.0 : std::clamp(depth_, 0.0, 1.0);
  // Saturates before the cast to 8 bits: 300 becomes 255, where a bare cast would give 44.
  const uint32_t stencil = std::min(stencil_, 255u);
  if (!liveForDrawing(self, env)) return;
  // 2. The record goes before the clear, which may fail.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // The record holds the colours as the doubles given and the whole mask, while the device gets
    // floats and only the lowest three mask bits.
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::Clear);
    r.d(red_).d(green_).d(blue_).d(alpha_).d(depth).u(stencil).u(mask_);
    sink->sendCapture(r);
  }
  ScriptErrors errors(env);
  // With checking off the device gets no error receiver, so a failed clear ends quietly. With it
  // on, the device may raise by itself, and the check below handles a plain false answer.
  const bool done = self->device3D()->clear(float(red_), float(green_), float(blue_), float(alpha_), float(depth),
                                            uint8_t(stencil), uint8_t(mask_ & 7),
                                            self->enableErrorChecking ? &errors : nullptr);
  // 3. A failure the device did not explain.
  if (!done && self->enableErrorChecking) fail(env, BuiltinClass::Error, kOperationFailed);
}

void Context3D_present(Context3DObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!liveForDrawing(self, env)) return;
  ScriptErrors errors(env);
  // The first argument tells the device whether errors are being checked, and the second gives it
  // the means to raise them; both follow the same flag.
  self->device3D()->present(self->enableErrorChecking, self->enableErrorChecking ? &errors : nullptr);
  // Sent after the device call, unlike clear and draw, so a present that raised leaves no record.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::Present);
    sink->sendCapture(r);
  }
  // The layer is told last, when the device has finished the frame. A context without a layer
  // skips this.
  if (Stage3DObject* owner = self->stage3D()) owner->afterPresent();
}

void Context3D_setProgramConstantsFromVector(Context3DObject* self, String* programType_, int32_t firstRegister_,
                                             ScriptObject* data_, int32_t numRegisters_, MethodEnv* env) {
  AotFrame frame(env);
  std::vector<double> values;
  // All argument checks happen in here, so nothing has reached the device if one fails.
  const int32_t type = vectorConstants<DoubleVectorObject>(programType_, data_, numRegisters_, values, env);
  // Derived from the filled vector, not from numRegisters_, which may be -1: 8 values make 2
  // registers.
  const int32_t count = int32_t(values.size() / 4);
  ScriptErrors errors(env);
  // Hands the doubles over directly instead of through setConstants, which takes floats.
  self->device3D()->setProgramConstants(type, firstRegister_, count, values.data(), &errors);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // This record kind holds 8 bytes a value, hence its difference from the float kind used by the
    // matrix and byte array natives. The type, first register, data and count are written in that
    // order.
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetProgramConstantsDouble);
    r.i(type).u(uint32_t(firstRegister_)).bytes(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 8);
    r.u(uint32_t(count));
    sink->sendCapture(r);
  }
}

void Context3D_setProgramConstantsFromFloatVector(Context3DObject* self, String* programType_, int32_t firstRegister_,
                                                  ScriptObject* data_, int32_t numRegisters_, MethodEnv* env) {
  AotFrame frame(env);
  // As from a Number vector, the floats taken as they are; no record.
  std::vector<float> values;
  // Shares the checks of the Number vector, including the meaning of a negative count, but reads
  // single precision values.
  const int32_t type = vectorConstants<FloatVectorObject>(programType_, data_, numRegisters_, values, env);
  setConstants(self, type, firstRegister_, int32_t(values.size() / 4), values.data(), env);
}

void Context3D_setProgramConstantsFromMatrix(Context3DObject* self, String* programType_, int32_t firstRegister_,
                                             Matrix3DObject* matrix_, bool transposedMatrix_, MethodEnv* env) {
  AotFrame frame(env);
  // The matrix is tested before the program type, so a null matrix is reported even when the type
  // is wrong as well.
  if (!matrix_) fail(env, BuiltinClass::TypeError, kNullArgument, {env->core()->internLatin1Chars("matrix")});
  const int32_t type = parse(env, kProgramTypes, "programType", programType_);
  // Four registers, as stored or transposed (element 4r + c from stored 4c + r).
  float m[16];
  // The index swaps row and column: n = 1 reads stored element 4, n = 4 reads 1, and the diagonal
  // 0, 5, 10, 15 stays. Without the flag the sixteen elements go in stored order.
  for (int n = 0; n < 16; n++) m[n] = transposedMatrix_ ? matrix_->matrix.m[(n % 4) * 4 + n / 4] : matrix_->matrix.m[n];
  setConstants(self, type, firstRegister_, 4, m, env);
  // The record carries the registers as uploaded, after any transposition, so it needs no flag for
  // it.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetProgramConstants);
    r.i(type).u(uint32_t(firstRegister_)).bytes(reinterpret_cast<const uint8_t*>(m), sizeof m).u(4);
    sink->sendCapture(r);
  }
}

void Context3D_setProgramConstantsFromByteArray(Context3DObject* self, String* programType_, int32_t firstRegister_,
                                                int32_t numRegisters_, ByteArrayObject* data_,
                                                uint32_t byteArrayOffset_, MethodEnv* env) {
  AotFrame frame(env);
  // The order here is null data, then program type, then size; the vector natives check the size
  // before the type.
  if (!data_) fail(env, BuiltinClass::TypeError, kNullArgument, {env->core()->internLatin1Chars("data")});
  const int32_t type = parse(env, kProgramTypes, "programType", programType_);
  // An offset inside the array, and whole registers of four floats after it.
  const ByteArrayCore& core = data_->core();
  // The offset must lie strictly inside, so an empty array fails even for 0 registers. The bytes
  // left are compared in 64 bits, since 268435456 registers * 16 would wrap to 0 in 32. With 40
  // bytes and offset 8, 32 remain: 2 registers pass and 3 fail.
  const uint32_t length = core.length();
  if (byteArrayOffset_ >= length || numRegisters_ < 0 ||
      uint64_t(length - byteArrayOffset_) < uint64_t(numRegisters_) * 16)
    fail(env, BuiltinClass::RangeError, kBadInputSize);
  // The bytes are copied into real floats because the offset need not be a multiple of 4. They are
  // taken in the machine's own byte order; the array's endian setting is not consulted.
  std::vector<float> values(size_t(numRegisters_) * 4);
  if (!values.empty()) std::memcpy(values.data(), core.bytes() + byteArrayOffset_, values.size() * 4);
  setConstants(self, type, firstRegister_, numRegisters_, values.data(), env);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetProgramConstants);
    r.i(type).u(uint32_t(firstRegister_)).bytes(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 4);
    r.u(uint32_t(numRegisters_));
    sink->sendCapture(r);
  }
}

void Context3D_setBlendFactors(Context3DObject* self, String* sourceFactor_, String* destinationFactor_,
                               MethodEnv* env) {
  AotFrame frame(env);
  // Both factors are parsed before the device is touched, so an invalid destination does not leave
  // a new source factor behind.
  const int32_t source = parse(env, kBlendFactors, "sourceFactor", sourceFactor_);
  const int32_t destination = parse(env, kBlendFactors, "destinationFactor", destinationFactor_);
  self->device3D()->setBlendFactors(uint8_t(source), uint8_t(destination));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetBlendFactors);
    r.i(source).i(destination);
    sink->sendCapture(r);
  }
}

void Context3D_setColorMask(Context3DObject* self, bool red_, bool green_, bool blue_, bool alpha_, MethodEnv* env) {
  // There is nothing to parse or refuse here, so the four flags go straight to the device and then
  // to the record.
  self->device3D()->setColorMask(red_, green_, blue_, alpha_);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetColorMask);
    r.b(red_).b(green_).b(blue_).b(alpha_);
    sink->sendCapture(r);
  }
}

void Context3D_setDepthTest(Context3DObject* self, bool depthMask_, String* passCompareMode_, MethodEnv* env) {
  AotFrame frame(env);
  // The mode is needed even when depthMask_ is false: the mask and the comparison are passed as
  // two independent settings.
  const int32_t compare = parse(env, kCompareModes, "passCompareMode", passCompareMode_);
  self->device3D()->setDepthTest(depthMask_, uint8_t(compare));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetDepthTest);
    r.b(depthMask_).i(compare);
    sink->sendCapture(r);
  }
}

void Context3D_setCulling(Context3DObject* self, String* triangleFaceToCull_, MethodEnv* env) {
  AotFrame frame(env);
  // The face here selects what is culled, so "none" switches culling off.
  const int32_t face = parse(env, kTriangleFaces, "triangleFaceToCull", triangleFaceToCull_);
  self->device3D()->setCulling(uint8_t(face));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetCulling);
    r.u(uint32_t(face));
    sink->sendCapture(r);
  }
}

void Context3D_setStencilActions(Context3DObject* self, String* triangleFace_, String* compareMode_,
                                 String* actionOnBothPass_, String* actionOnDepthFail_,
                                 String* actionOnDepthPassStencilFail_, MethodEnv* env) {
  AotFrame frame(env);
  // Five names are parsed in parameter order, and the first bad one decides the error. The device
  // gets all five codes in one call, so no face is left with a half-changed setup.
  const int32_t face = parse(env, kTriangleFaces, "triangleFace", triangleFace_);
  const int32_t compare = parse(env, kCompareModes, "compareMode", compareMode_);
  const int32_t bothPass = parse(env, kStencilActions, "actionOnBothPass", actionOnBothPass_);
  const int32_t depthFail = parse(env, kStencilActions, "actionOnDepthFail", actionOnDepthFail_);
  const int32_t stencilFail = parse(env, kStencilActions, "actionOnDepthPassStencilFail",
                                    actionOnDepthPassStencilFail_);
  // The order matters: pass on both, then depth failure, then stencil failure. All three are plain
  // 8-bit codes, so swapping two would compile without complaint.
  self->device3D()->setStencilActions(uint8_t(face), uint8_t(compare), uint8_t(bothPass), uint8_t(depthFail),
                                      uint8_t(stencilFail));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetStencilActions);
    r.u(uint32_t(face)).u(uint32_t(compare)).u(uint32_t(bothPass)).u(uint32_t(depthFail)).u(uint32_t(stencilFail));
    sink->sendCapture(r);
  }
}

void Context3D_setStencilReferenceValue(Context3DObject* self, uint32_t referenceValue_, uint32_t readMask_,
                                        uint32_t writeMask_, MethodEnv* env) {
  // The device keeps the low 8 bits of each value: 256 becomes 0 and 255 stays. The record below
  // carries the full 32-bit values as the script gave them.
  self->device3D()->setStencilReferenceValue(uint8_t(referenceValue_), uint8_t(readMask_), uint8_t(writeMask_));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetStencilReferenceValue);
    r.u(referenceValue_).u(readMask_).u(writeMask_);
    sink->sendCapture(r);
  }
}

void Context3D_setScissorRectangle(Context3DObject* self, ScriptObject* rectangle_, MethodEnv* env) {
  AotFrame frame(env);
  // Integer bounds of the rectangle; null switches the scissor off.
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (rectangle_) {
    // The four properties are looked up by name on a general script object and converted to
    // numbers, in the order x, y, width, height.
    PlayerToplevel* top = playerTop(env);
    VmCore* core = env->core();
    const ScriptValue r = objectToValue(rectangle_);
    bitmap::ScriptRect rect;
    rect.x = valueToNumber(top->getPublicProperty(r, core->internLatin1Chars("x")));
    rect.y = valueToNumber(top->getPublicProperty(r, core->internLatin1Chars("y")));
    rect.width = valueToNumber(top->getPublicProperty(r, core->internLatin1Chars("width")));
    rect.height = valueToNumber(top->getPublicProperty(r, core->internLatin1Chars("height")));
    // The conversion answers edges, while the device wants an origin and a size, hence the
    // subtractions below.
    const SRECT bounds = bitmap::rectangleToSRECT(rect);
    x = bounds.xmin;
    y = bounds.ymin;
    w = bounds.xmax - bounds.xmin;
    h = bounds.ymax - bounds.ymin;
  }
  // A null rectangle arrives as four zeros. An empty rectangle at the origin looks the same to the
  // device.
  self->device3D()->setScissorRectangle(x, y, w, h);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetScissorRectangle);
    r.i(x).i(y).i(w).i(h);
    sink->sendCapture(r);
  }
}

void Context3D_setFillMode(Context3DObject* self, String* fillmode_, MethodEnv* env) {
  AotFrame frame(env);
  // Parsed and applied in one step; this state setter sends no capture record.
  self->device3D()->setFillMode(uint8_t(parse(env, kFillModes, "fillmode", fillmode_)));
}

void Context3D_setSamplerStateAt(Context3DObject* self, int32_t sampler_, String* wrap_, String* filter_,
                                 String* mipfilter_, MethodEnv* env) {
  AotFrame frame(env);
  // All three names are checked before the sampler index, which is left to the device to judge
  // through the error receiver.
  const int32_t wrap = parse(env, kWrapModes, "wrap", wrap_);
  const int32_t filter = parse(env, kFilters, "filter", filter_);
  const int32_t mip = parse(env, kMipFilters, "mipfilter", mipfilter_);
  ScriptErrors errors(env);
  // Errors are raised here regardless of enableErrorChecking, as for program constants and vertex
  // streams.
  self->device3D()->setSamplerStateAt(sampler_, uint8_t(wrap), uint8_t(filter), uint8_t(mip), &errors);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetSamplerStateAt);
    r.i(sampler_).i(wrap).i(filter).i(mip);
    sink->sendCapture(r);
  }
}

void Context3D_setRenderToBackBuffer(Context3DObject* self, MethodEnv* env) {
  // Fetched once and reused, so the four records of one call go to the same sink or none is sent.
  gpu3d::Capture3DSink* sink = capture(env);
  // A null texture detaches one slot, so all four must be visited; stopping after slot 0 would
  // leave further render targets attached.
  for (int32_t slot = 0; slot < 4; slot++) {
    self->device3D()->setRenderToTexture(slot, nullptr, false, 0, 0);
    if (sink) {
      // There is no record kind of its own for this call: it appears in a capture as four
      // setRenderToTexture records with a null id.
      gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetRenderToTexture);
      r.id(nullptr).b(false).u(0).u(0).u(uint32_t(slot));
      sink->sendCapture(r);
    }
  }
}

// ---- drawing ----

namespace {

// The common path of both draw natives. A disposed context is looked at before the buffer, so with
// checking off a disposed context ignores even a null index buffer.
void drawCall(Context3DObject* self, IndexBuffer3DObject* indexBuffer, int32_t instances, int32_t firstIndex,
              int32_t numTriangles, bool instanced, MethodEnv* env) {
  // 1. Only a live context with a buffer draws; the draw budget runs to the next present.
  if (!liveForDrawing(self, env)) return;
  if (!indexBuffer) fail(env, BuiltinClass::TypeError, kNullArgument, {env->core()->internLatin1Chars("indexBuffer")});
  gpu3d::Device3D* d = self->device3D();
  // The draw beyond the limit is dropped, and no record is sent for it. Only with error checking
  // on does the script hear of it.
  if (d->drawCalls() >= gpu3d::Device3D::kDrawLimit) {
    if (self->enableErrorChecking) fail(env, BuiltinClass::Error, kTooManyDraws);
    return;
  }
  // 2. The record, then the draw.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // The instance count is written only in the instanced kind, between the buffer and the first
    // index, so a reader must look at the kind before reading the fields.
    gpu3d::CaptureRecord3D r(instanced ? gpu3d::CaptureKind::DrawTrianglesInstanced : gpu3d::CaptureKind::DrawTriangles);
    r.id(indexBuffer);
    if (instanced) r.i(instances);
    r.i(firstIndex).i(numTriangles);
    sink->sendCapture(r);
  }
  ScriptErrors errors(env);
  // Both natives end in the same device call; the plain one is a draw of 1 instance. The device
  // answers false for a failure it did not raise itself.
  const bool done = d->drawTriangles(indexBuffer->resource.get(), uint32_t(firstIndex), numTriangles, instances,
                                     self->enableErrorChecking ? &errors : nullptr);
  if (!done && self->enableErrorChecking) fail(env, BuiltinClass::Error, kOperationFailed);
}

}  // namespace

void Context3D_drawTriangles(Context3DObject* self, IndexBuffer3DObject* indexBuffer_, int32_t firstIndex_,
                             int32_t numTriangles_, MethodEnv* env) {
  AotFrame frame(env);
  // The false flag selects the plain record kind. The instance count of 1 alone could not, since
  // an instanced draw may also ask for 1.
  drawCall(self, indexBuffer_, 1, firstIndex_, numTriangles_, false, env);
}

void Context3D_drawTrianglesInstanced(Context3DObject* self, IndexBuffer3DObject* indexBuffer_, int32_t numInstances_,
                                      int32_t firstIndex_, int32_t numTriangles_, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  // Tested before the profile and the disposed state, so a negative count is reported on any
  // context. Zero passes on to the device.
  if (numInstances_ < 0) {
    fail(env, BuiltinClass::RangeError, kNegative,
         {core->internLatin1Chars("numInstances"), text(env, std::to_string(numInstances_))});
  }
  // Refused on lower profiles whether or not errors are checked (the inert device has none).
  if (self->device3D()->profile() < 5) fail(env, BuiltinClass::Error, kNeedsStandardExtended);
  drawCall(self, indexBuffer_, numInstances_, firstIndex_, numTriangles_, true, env);
}

void Context3D_drawToBitmapData(Context3DObject* self, BitmapDataObject* destination_, ScriptObject* srcRect_,
                                ScriptObject* destPoint_, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  PlayerToplevel* top = playerTop(env);
  // 1. A live context and a destination.
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
  if (!destination_) fail(env, BuiltinClass::TypeError, kNullArgument, {core->internLatin1Chars("destination")});
  gpu3d::Device3D* d = self->device3D();
  // An unconfigured context counts as having a 0 x 0 back buffer. Valid arguments then lead to the
  // quiet return in step 3.
  const int32_t bw = self->configured() ? d->state().backBuffer.width : 0;
  const int32_t bh = self->configured() ? d->state().backBuffer.height : 0;
  bitmap::BitmapDataCore* target = destination_->core();
  // A bitmap without pixels counts as 0 x 0: the point 0, 0 then returns quietly in step 3, while
  // any point beyond it raises kOffsetOutside.
  const int32_t dw = target && target->hasPixels() ? target->width() : 0;
  const int32_t dh = target && target->hasPixels() ? target->height() : 0;
  // Reads one named property as a number; the result may be NaN, which the checks below look for.
  auto number = [&](ScriptObject* o, const char* name) {
    return valueToNumber(top->getPublicProperty(objectToValue(o), core->internLatin1Chars(name)));
  };
  // 2. Where the copy starts must lie inside both.
  double sx = 0, sy = 0, sw = bw, sh = bh, px = 0, py = 0;
  if (srcRect_) {
    // Only the start is refused when outside. A width reaching past the edge is clipped later, and
    // a negative or zero size means there is nothing to copy. A start exactly on the far edge is
    // allowed here and also copies nothing.
    sx = number(srcRect_, "x"), sy = number(srcRect_, "y");
    sw = number(srcRect_, "width"), sh = number(srcRect_, "height");
    if (std::isnan(sx) || std::isnan(sy) || std::isnan(sw) || std::isnan(sh) || sx > bw || sy > bh || sx < 0 ||
        sy < 0)
      fail(env, BuiltinClass::ArgumentError, kOffsetOutside);
  }
  if (destPoint_) {
    px = number(destPoint_, "x"), py = number(destPoint_, "y");
    // The comparisons alone would let NaN through, since they are false for it, so it is tested
    // separately.
    if (std::isnan(px) || std::isnan(py) || px > dw || py > dh || px < 0 || py < 0)
      fail(env, BuiltinClass::ArgumentError, kOffsetOutside);
  }
  // 3. Nothing to copy.
  if (sx == bw || sy == bh || sw <= 0 || sh <= 0 || px == dw || py == dh || bw == 0 || bh == 0) return;
  // 4. Pixels of the destination's own, and the device's read-back checks.
  if (!target || !target->hasPixels() || !target->ensureOwnPixels())
    fail(env, BuiltinClass::ArgumentError, kInvalidBitmap);
  ScriptErrors errors(env);
  // The device delivers the whole back buffer, not just the rectangle, with rows bw * 4 bytes
  // apart. The copy below picks its part out of this block.
  std::vector<uint32_t> frame32(size_t(bw) * size_t(bh));
  const bool read = d->drawToBitmapData(frame32.data(), bw, bh, bw * 4, &errors);
  // 5. The copy: the source rectangle from the back buffer to the point of
  // the destination, clipped to both.
  if (read) {
    // Fractions are cut off: a start of 10.7 reads from pixel 10. The earlier checks keep these
    // values between 0 and the buffer's or bitmap's size, so the casts fit.
    const int32_t x0 = int32_t(sx), y0 = int32_t(sy), tx = int32_t(px), ty = int32_t(py);
    // The size is limited to bw as a double before the cast, as it may be huge or infinite. Then
    // the room in both images applies: bw 800, start 700, width 200, dw 150, target 20 gives
    // min(200, 100, 130) = 100.
    const int32_t w = std::min({int32_t(std::min<double>(sw, bw)) , bw - x0, dw - tx});
    const int32_t h = std::min({int32_t(std::min<double>(sh, bh)), bh - y0, dh - ty});
    for (int32_t y = 0; y < h; y++) {
      uint32_t* row = target->row(ty + y) + tx;
      const uint32_t* src = frame32.data() + size_t(y0 + y) * size_t(bw) + size_t(x0);
      for (int32_t x = 0; x < w; x++) {
        // The alpha byte is raised to the largest colour byte, so that the
        // pixels stay valid premultiplied colours.
        uint32_t p = src[x];
        // For 0x40802010 the largest colour byte is 0x80, above the alpha of 0x40, so the pixel
        // becomes 0x80802010. A pixel whose alpha is already large enough is copied unchanged.
        const uint32_t m = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
        if ((p >> 24) < m) p = (p & 0x00FFFFFF) | (m << 24);
        row[x] = p;
      }
    }
    // The rectangle lists both x edges and then both y edges. It covers only the pixels written,
    // and is skipped when clipping or truncation left none, such as for a width of 0.5.
    if (w > 0 && h > 0) target->markDirty(SRECT{tx, tx + w, ty, ty + h});
  }
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::DrawToBitmapData);
    sink->sendCapture(r);
  }
}

// ---- resources ----

namespace {

void needLive(Context3DObject* self, MethodEnv* env) {
  // Independent of enableErrorChecking, unlike liveForDrawing.
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
}

template <class T>
T* made(MethodEnv* env, int32_t classIndex) {
  // The cast is not checked, so the class index must be the one for T. The object comes without
  // its device resource; the caller attaches it right afterwards.
  return static_cast<T*>(makeResourceObject(env->toplevel(), classIndex));
}

}  // namespace

IndexBuffer3DObject* Context3D_createIndexBuffer(Context3DObject* self, int32_t numIndices_, String* bufferUsage_,
                                                 MethodEnv* env) {
  AotFrame frame(env);
  // 1. Sizes.
  needLive(self, env);
  gpu3d::Device3D* d = self->device3D();
  // Negative and zero sizes raise different errors, so they are tested apart. The largest count
  // accepted under limits is 983039.
  if (numIndices_ < 0) fail(env, BuiltinClass::Error, kInvalidParameter);
  if (numIndices_ == 0) fail(env, BuiltinClass::ArgumentError, kBufferZeroSize);
  if (numIndices_ >= 983040 && !d->ignoreResourceLimits()) fail(env, BuiltinClass::ArgumentError, kBufferTooBig);
  const int32_t usage = parse(env, kBufferUsages, "bufferUsage", bufferUsage_);
  // 2. The device's buffer, counted against its limits.
  gpu3d::Ref3D<gpu3d::DeviceIndexBuffer> buffer;
  // The device call and all its checks come before the script object is made, so a failed creation
  // leaves no script object without a buffer.
  buffer.reset(d->createIndexBuffer(uint32_t(numIndices_), usage == 1));
  if (buffer) buffer->release();  // the Ref3D holds the creation's count now
  if (!buffer || !buffer->valid()) fail(env, BuiltinClass::ArgumentError, kBufferCreationFailed);
  // A valid buffer can still be refused because it does not fit the resource limits, which is
  // reported differently from a failed creation.
  if (!buffer->reserveEstimate()) fail(env, BuiltinClass::Error, kResourceLimit);
  auto* object = made<IndexBuffer3DObject>(env, abc_apilib::kClass_IndexBuffer3D);
  object->resource = buffer;
  // The new object's id goes into the record, so that later draw records naming the same object
  // can be matched to it.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::CreateIndexBuffer);
    r.i(numIndices_).id(object);
    sink->sendCapture(r);
  }
  return object;
}

namespace {

VertexBuffer3DObject* createVertexBuffer(Context3DObject* self, int32_t numVertices, int32_t data32PerVertex,
                                         int32_t instancesPerElement, String* bufferUsage, bool forInstances,
                                         MethodEnv* env) {
  gpu3d::Device3D* d = self->device3D();
  // 1. Sizes within the limits unless they are ignored.
  if (numVertices < 0 || data32PerVertex < 0) fail(env, BuiltinClass::Error, kInvalidParameter);
  // Applies only to the instanced kind; the plain native passes 0, which would fail here.
  if (forInstances && instancesPerElement <= 0) fail(env, BuiltinClass::Error, kInstancesPerElement);
  // Tested before the zero sizes: 0 vertices of 65 values reports a buffer too big, not an empty
  // one. Under limits, 65535 vertices of 64 values are the most accepted.
  if (!d->ignoreResourceLimits() && (numVertices >= 65536 || data32PerVertex > 64))
    fail(env, BuiltinClass::ArgumentError, kBufferTooBig);
  if (numVertices == 0 || data32PerVertex == 0) fail(env, BuiltinClass::ArgumentError, kBufferZeroSize);
  const int32_t usage = parse(env, kBufferUsages, "bufferUsage", bufferUsage);
  // 2. The device's buffer.
  gpu3d::Ref3D<gpu3d::DeviceVertexBuffer> buffer;
  // The last argument is 0 for a buffer that advances per vertex, so the device can tell the two
  // kinds apart by it.
  buffer.reset(d->createVertexBuffer(uint32_t(numVertices), uint32_t(data32PerVertex), usage == 1,
                                     forInstances ? uint32_t(instancesPerElement) : 0));
  // Drops the count that came with creation, as for index buffers; keeping it would leave the
  // device buffer alive after its last holder is gone.
  if (buffer) buffer->release();
  if (!buffer || !buffer->valid()) fail(env, BuiltinClass::ArgumentError, kBufferCreationFailed);
  if (!buffer->reserveEstimate()) fail(env, BuiltinClass::Error, kResourceLimit);
  auto* object = made<VertexBuffer3DObject>(env, abc_apilib::kClass_VertexBuffer3D);
  object->resource = buffer;
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(forInstances ? gpu3d::CaptureKind::CreateVertexBufferForInstances
                                          : gpu3d::CaptureKind::CreateVertexBuffer);
    r.i(numVertices).i(data32PerVertex);
    if (forInstances) r.i(instancesPerElement);
    r.id(object);
    sink->sendCapture(r);
  }
  return object;
}

}  // namespace

VertexBuffer3DObject* Context3D_createVertexBuffer(Context3DObject* self, int32_t numVertices_,
                                                   int32_t data32PerVertex_, String* bufferUsage_, MethodEnv* env) {
  AotFrame frame(env);
  // The helper does not check this itself, so each caller must do it first.
  needLive(self, env);
  return createVertexBuffer(self, numVertices_, data32PerVertex_, 0, bufferUsage_, false, env);
}

VertexBuffer3DObject* Context3D_createVertexBufferForInstances(Context3DObject* self, int32_t numVertices_,
                                                               int32_t data32PerVertex_, int32_t instancesPerElement_,
                                                               String* bufferUsage_, MethodEnv* env) {
  AotFrame frame(env);
  // The profile first: a disposed context's inert device has none.
  if (self->device3D()->profile() < 5) fail(env, BuiltinClass::Error, kNeedsStandardExtended);
  needLive(self, env);
  return createVertexBuffer(self, numVertices_, data32PerVertex_, instancesPerElement_, bufferUsage_, true, env);
}

Program3DObject* Context3D_createProgram(Context3DObject* self, MethodEnv* env) {
  AotFrame frame(env);
  needLive(self, env);
  gpu3d::Ref3D<gpu3d::DeviceProgram> program;
  program.reset(self->device3D()->createProgram());
  if (program) program->release();
  // A missing program and one that exceeds the limits give the same error. There are no sizes to
  // check and no validity test as for buffers, since the program is created without any code.
  if (!program || !program->reserveEstimate()) fail(env, BuiltinClass::Error, kResourceLimit);
  auto* object = made<Program3DObject>(env, abc_apilib::kClass_Program3D);
  object->resource = program;
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::CreateProgram);
    r.id(object);
    sink->sendCapture(r);
  }
  return object;
}

void Context3D_setProgram(Context3DObject* self, Program3DObject* program_, MethodEnv* env) {
  // A null program unbinds the current one. The native raises nothing itself and does not check
  // whether the context is disposed.
  self->device3D()->setProgram(program_ ? program_->resource.get() : nullptr);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetProgram);
    r.id(program_);
    sink->sendCapture(r);
  }
}

void Context3D_setVertexBufferAt(Context3DObject* self, int32_t index_, VertexBuffer3DObject* buffer_,
                                 int32_t bufferOffset_, String* format_, MethodEnv* env) {
  AotFrame frame(env);
  // A live buffer is bound with its format; none clears the stream, whatever the format says.
  gpu3d::DeviceVertexBuffer* buffer = buffer_ ? buffer_->resource.get() : nullptr;
  // These zeros are what the device and the record receive when the stream is cleared, even if the
  // script passed an offset.
  int32_t format = 0, offset = 0;
  if (buffer) {
    // Skipped without a buffer, so clearing a stream succeeds even with a format name that would
    // be refused otherwise.
    format = parse(env, kVertexFormats, "vertexStreamFormat", format_);
    offset = bufferOffset_;
  }
  ScriptErrors errors(env);
  // The stream index and the offset are not checked here; the device judges them and raises
  // through the receiver, whatever enableErrorChecking says.
  self->device3D()->setVertexBufferAt(index_, buffer, offset, uint8_t(format), &errors);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetVertexBufferAt);
    // The id follows the device resource, not the script object: a buffer object whose resource is
    // gone is recorded as null, matching what was bound.
    r.i(index_).id(buffer ? buffer_ : nullptr).i(offset).i(format);
    sink->sendCapture(r);
  }
}

}  // namespace qz::abc_apilib
