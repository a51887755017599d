// Context3D's texture natives: creation by the texture-format table's rules,
// sampler bindings and render targets.
#include <algorithm>
#include <string>

#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/Stage3DObject.h"
#include "gpu3d/api/Texture3DObjects.h"
#include "gpu3d/api/VideoTextureObject.h"
#include "apilib/Context3D.h"
#include "apilib/CubeTexture.h"
#include "apilib/RectangleTexture.h"
#include "apilib/Texture.h"
#include "apilib/VideoTexture.h"
#include "apilib_classes.h"
#include "gpu3d/CaptureRecords.h"
#include "gpu3d/Device3D.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::stage3d {

namespace {


// Maps each format name a script may pass to the number used from then on: the three creation
// natives that take a format look names up here, then hand the number to textureFormatInfo, to the
// device and into the capture record. Renumbering an entry therefore changes all three uses at
// once. Named formats start at 1, which leaves 0 to the closing entry with the null name.
const PlayerToplevel::EnumName kTextureFormats[] = {{"bgra", 1},
                                                    {"rgbaHalfFloat", 2},
                                                    {"rgFloat", 3},
                                                    {"rgbaFloat", 4},
                                                    {"rFloat", 5},
                                                    {"compressed", 6},
                                                    {"rgHalfFloat", 7},
                                                    {"compressedAlpha", 8},
                                                    {"bgrPacked565", 9},
                                                    {"bgraPacked4444", 10},
                                                    {"bgraSRGB", 11},
                                                    {"compressedSRGB", 12},
                                                    {"compressedAlphaSRGB", 13},
                                                    {"compressedYCoCgAlpha", 14},
                                                    {"compressedYCoCgAlphaSRGB", 15},
                                                    {nullptr, 0}};


// Answers null when there is no player or no active sink, so callers build a record only inside
// the test of this result. With nothing capturing, the cost is one lookup per call.
gpu3d::Capture3DSink* capture(MethodEnv* env) {
  Player* p = PlayerVmCore::playerOf(env);
  return p ? gpu3d::activeCaptureSink(p->telemetry()) : nullptr;
}

// Turns a limit into a string for the argument list of an error message, as in the "too big"
// failures below.
String* number(MethodEnv* env, int64_t v) { return env->core()->internLatin1Chars(std::to_string(v).c_str()); }

// Takes the creation's count into the object; a device texture that is not
// valid or that the limits refuse gives its error.
TextureBaseObject* finish(Context3DObject* self, gpu3d::DeviceTextureBase* texture, int32_t classIndex,
                          MethodEnv* env) {
  // The local reference has to take hold before the release below. The release gives back the
  // count that came with creation, and held keeps the texture alive through the checks. On a
  // failure its destructor drops that count, so a refused texture doesn't leak.
  gpu3d::Ref3D<gpu3d::DeviceTextureBase> held;
  held.reset(texture);
  if (texture) texture->release();
  // Relies on fail not returning: the next line uses texture without another null test. Validity
  // comes before the reservation, so a failed creation reports kTextureCreationFailed and never
  // kResourceLimit.
  if (!texture || !texture->valid()) fail(env, BuiltinClass::Error, kTextureCreationFailed);
  if (!texture->reserveEstimate()) fail(env, BuiltinClass::Error, kResourceLimit);
  return makeTextureObject(env->toplevel(), classIndex, texture, self);
}

// The checks shared by 2D and cube textures. Answers the optimize flag that stays.
bool checkSquareTexture(gpu3d::Device3D* d, int32_t w, int32_t h, int32_t format, bool optimize, int32_t streaming,
                        MethodEnv* env) {
  // Must come before the unsigned casts below. The lowest int32_t, for example, casts to
  // 2147483648, which is a power of two and would pass the next test.
  if (w < 1 || h < 1) fail(env, BuiltinClass::ArgumentError, kTextureZeroSize);
  if (!gpu3d::isPowerOfTwo(uint32_t(w)) || !gpu3d::isPowerOfTwo(uint32_t(h)))
    fail(env, BuiltinClass::ArgumentError, kNotPowerOfTwo);
  // The request to optimize survives only for a renderable format without streaming levels;
  // otherwise it is dropped silently rather than refused. For example, optimize = true with
  // streaming = 2 answers false. The format > 0 test stands before the table lookup so that 0 is
  // never looked up here.
  return optimize && streaming == 0 && format > 0 && gpu3d::textureFormatInfo(format)->renderable && d;
}

// Kept apart from checkSquareTexture because the callers test their size limit between the two.
// That order decides which error a script sees when several arguments are wrong.
void checkProfileAndStreaming(gpu3d::Device3D* d, int32_t w, int32_t h, int32_t format, int32_t streaming,
                              MethodEnv* env) {
  // Profiles compare as ordered numbers: a format is accepted on its lowest profile and on every
  // higher one.
  if (d->profile() < gpu3d::textureFormatInfo(format)->lowestProfile)
    fail(env, BuiltinClass::ArgumentError, kNotInProfile);
  if (streaming < 0) fail(env, BuiltinClass::Error, kInvalidParameter);
  // At least one mip level must remain that isn't streamed. With 4 levels in the chain, streaming
  // = 3 passes and 4 is refused; 0 means no streaming.
  if (streaming >= gpu3d::mipLevelCount(uint32_t(w), uint32_t(h)))
    fail(env, BuiltinClass::ArgumentError, kStreamingLevels);
}

}  // namespace

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using namespace stage3d;
using stage3d::Context3DObject;

// Checks run in a fixed order: disposed context, format, zero size, power of two, device limit,
// profile, streaming levels. The device is asked for a texture only after all of them pass.
TextureObject* Context3D_createTexture(Context3DObject* self, int32_t width_, int32_t height_, String* format_,
                                       bool optimizeForRenderToTexture_, int32_t streamingLevels_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. A live context; the format first.
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
  gpu3d::Device3D* d = self->device3D();
  const int32_t format = playerTop(env)->checkEnumValue(stage3d::kTextureFormats, "textureFormat", format_);
  // 2. Sizes, the profile and the streaming levels.
  bool optimize = checkSquareTexture(d, width_, height_, format, optimizeForRenderToTexture_, streamingLevels_, env);
  // An edge equal to the limit is still accepted, and the limit itself goes into the error
  // message. A device set to ignore resource limits skips this test but none of the others.
  const int32_t max = d->maxTextureSize();
  if ((width_ > max || height_ > max) && !d->ignoreResourceLimits())
    fail(env, BuiltinClass::ArgumentError, kTextureTooBig, {number(env, max)});
  checkProfileAndStreaming(d, width_, height_, format, streamingLevels_, env);
  // 3. The device's texture.
  auto* t = static_cast<TextureObject*>(
      finish(self, d->createTexture(uint32_t(width_), uint32_t(height_), format, optimize, streamingLevels_),
             kClass_Texture, env));
  // Reached only once the texture object exists, since the record needs its id. It stores the
  // optimize flag that was left after the checks, not the script's argument, so it matches what
  // the device was given.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::CreateTexture);
    r.i(width_).i(height_).i(format).b(optimize).u(uint32_t(streamingLevels_)).id(t);
    sink->sendCapture(r);
  }
  return t;
}

// Follows the same path as a 2D texture, with the single edge length passed as both width and
// height to the shared checks.
CubeTextureObject* Context3D_createCubeTexture(Context3DObject* self, int32_t size_, String* format_,
                                               bool optimizeForRenderToTexture_, int32_t streamingLevels_,
                                               MethodEnv* env) {
  AotFrame frame(env);
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
  gpu3d::Device3D* d = self->device3D();
  const int32_t format = playerTop(env)->checkEnumValue(stage3d::kTextureFormats, "textureFormat", format_);
  bool optimize = checkSquareTexture(d, size_, size_, format, optimizeForRenderToTexture_, streamingLevels_, env);
  // Cubes have a fixed edge limit instead of the device's maximum. As the size is already known to
  // be a power of two, 1024 is the largest accepted and 2048 the first refused.
  if (size_ > 1024 && !d->ignoreResourceLimits()) fail(env, BuiltinClass::ArgumentError, kCubeTooBig);
  checkProfileAndStreaming(d, size_, size_, format, streamingLevels_, env);
  auto* t = static_cast<CubeTextureObject*>(
      finish(self, d->createCubeTexture(uint32_t(size_), format, optimize, streamingLevels_), kClass_CubeTexture, env));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::CreateCubeTexture);
    r.i(size_).i(format).b(optimize).u(uint32_t(streamingLevels_)).id(t);
    sink->sendCapture(r);
  }
  return t;
}

// Doesn't use the shared square checks: there is no power-of-two rule and no streaming argument,
// so 640 by 360 gets past the size tests if the device's limit allows it.
RectangleTextureObject* Context3D_createRectangleTexture(Context3DObject* self, int32_t width_, int32_t height_,
                                                         String* format_, bool optimizeForRenderToTexture_,
                                                         MethodEnv* env) {
  AotFrame frame(env);
  // 1. A live context, the format, a size.
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
  gpu3d::Device3D* d = self->device3D();
  const int32_t format = playerTop(env)->checkEnumValue(stage3d::kTextureFormats, "textureFormat", format_);
  if (width_ < 1 || height_ < 1) fail(env, BuiltinClass::ArgumentError, kTextureZeroSize);
  // 2. Not on the lowest profile; a renderable format of the profile.
  if (d->profile() == 0) {
    // The error number depends on the SWF version: below 30 gives kRectangleProfileOld, while 30
    // and above, or no player at all, gives kRectangleProfile.
    Player* p = PlayerVmCore::playerOf(env);
    fail(env, BuiltinClass::Error, p && p->effectiveSwfVersion() < 30 ? kRectangleProfileOld : kRectangleProfile);
  }
  const gpu3d::TextureFormatInfo* info = gpu3d::textureFormatInfo(format);
  if (d->profile() < info->lowestProfile) fail(env, BuiltinClass::ArgumentError, kNotInProfile);
  // A format that can't be rendered to is an error here, whereas the 2D and cube natives merely
  // drop the optimize flag. That is why the flag can go to the device unchanged below.
  if (!info->renderable) fail(env, BuiltinClass::ArgumentError, kNotForRectangles);
  const int32_t max = d->maxTextureSize();
  if ((width_ > max || height_ > max) && !d->ignoreResourceLimits())
    fail(env, BuiltinClass::ArgumentError, kRectangleTooBig, {number(env, max)});
  auto* t = static_cast<RectangleTextureObject*>(
      finish(self, d->createRectangleTexture(uint32_t(width_), uint32_t(height_), format, optimizeForRenderToTexture_),
             kClass_RectangleTexture, env));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::CreateRectangleTexture);
    r.i(width_).i(height_).i(format).b(optimizeForRenderToTexture_).id(t);
    sink->sendCapture(r);
  }
  return t;
}

// With no format, size or streaming argument, the disposed test is the only check before the
// device is asked.
VideoTextureObject* Context3D_createVideoTexture(Context3DObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (self->disposed()) fail(env, BuiltinClass::Error, kDisposed);
  // A device without video textures fails as a failed creation; no capture record.
  return static_cast<VideoTextureObject*>(
      finish(self, self->device3D()->createVideoTexture(), kClass_VideoTexture, env));
}

void Context3D_setTextureAt(Context3DObject* self, int32_t sampler_, ScriptValue texture__, MethodEnv* env) {
  AotFrame frame(env);
  // A value such as the number 5 also leaves texture_ null, so the next line tests for null and
  // undefined explicitly. Without that, a stray number would clear the sampler instead of being
  // ignored.
  ScriptObject* texture_ = isObjectValue(texture__) ? valueObject(texture__) : nullptr;
  if (!texture_ && !isNullValue(texture__) && !isUndefinedValue(texture__)) return;
  // Null clears the sampler; an object of no texture class changes nothing.
  auto* texture = dynamic_cast<TextureBaseObject*>(texture_);
  if (texture_ && (!texture || texture->kind() == TextureBaseObject::Kind::Base)) return;
  PlayerToplevel* top = playerTop(env);
  // Lets the device report a bad call without knowing the VM: it gives an error number and a range
  // flag, and this adapter picks RangeError or Error. The string argument is not used.
  struct Errors final : gpu3d::Device3DErrors {
    PlayerToplevel* top;
    void raise3DError(int n, bool range, const std::string*) override {
      top->throwPlayerError(range ? BuiltinClass::RangeError : BuiltinClass::Error, n);
    }
  } errors;
  errors.top = top;
  // The sampler index isn't checked in this native; it goes to the device together with the error
  // adapter. The adapter lives on this stack frame, so its pointer is good only during the call.
  self->device3D()->setTextureAt(sampler_, texture ? texture->resource.get() : nullptr, &errors);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetTextureAt);
    r.i(sampler_).id(texture);
    sink->sendCapture(r);
  }
}

// All argument checks come before the device call, so a refused call leaves the current render
// target as it was.
void Context3D_setRenderToTexture(Context3DObject* self, ScriptValue texture__, bool enableDepthAndStencil_,
                                  int32_t antiAlias_, int32_t surfaceSelector_, int32_t colorOutputIndex_,
                                  MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  // Kept separate from texture_ being null: null and undefined select the back buffer, while a
  // number or string has to reach the error below. setTextureAt ignores such values instead.
  const bool none = isNullValue(texture__) || isUndefinedValue(texture__);
  ScriptObject* texture_ = isObjectValue(texture__) ? valueObject(texture__) : nullptr;
  // 1. The target's class: anything but a texture is refused with the message.
  auto* texture = dynamic_cast<TextureBaseObject*>(texture_);
  if (!none && (!texture || texture->kind() == TextureBaseObject::Kind::Base)) {
    ClassClosure* error = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Error));
    // The first slot holds the class itself and isn't counted, hence construct(2, ...) with three
    // entries: the message and an id of 0 are the two real arguments.
    ScriptValue argv[3] = {objectToValue(error),
                           stringToValue(core->internLatin1Chars(
                               "texture argument not derived from TextureBase (can be Texture, CubeTexture, or if "
                               "supported, RectangleTexture)")),
                           intToValue(0)};
    core->throwValue(error->construct(2, argv));
  }
  // 2. The surface each kind of texture has.
  if (texture) {
    const auto kind = texture->kind();
    if (kind == TextureBaseObject::Kind::Plain && surfaceSelector_ != 0)
      fail(env, BuiltinClass::ArgumentError, kSurface2D);
    // For a cube the selector picks one of its six faces, 0 to 5; plain and rectangle textures
    // have just surface 0.
    if (kind == TextureBaseObject::Kind::Cube && (surfaceSelector_ < 0 || surfaceSelector_ > 5))
      fail(env, BuiltinClass::ArgumentError, kSurfaceCube);
    if (kind == TextureBaseObject::Kind::Rectangle && surfaceSelector_ != 0)
      fail(env, BuiltinClass::ArgumentError, kSurfaceRectangle);
  }
  // 3. Colour outputs past the first need the standard profile.
  gpu3d::Device3D* d = self->device3D();
  if (colorOutputIndex_ < 0 || colorOutputIndex_ > 3) fail(env, BuiltinClass::ArgumentError, kColorOutput);
  // Output 0 works on every profile. Output 2, for example, is refused on profile 3 and accepted
  // on profile 4.
  if (colorOutputIndex_ > 0 && d->profile() <= 3) {
    Player* p = PlayerVmCore::playerOf(env);
    fail(env, BuiltinClass::ArgumentError, p && p->effectiveSwfVersion() < 30 ? kStandardOld : kStandard);
  }
  PlayerVmCore* vm = PlayerVmCore::of(core);
  // Out-of-range values are adjusted, not refused: -1 becomes 0, 4 stays 4 and 16 becomes 8. Under
  // an API version below 36 the argument is ignored and 0 is used.
  const int32_t antiAlias = antiAlias_ < 0 || (vm && vm->apiVersion() < 36) ? 0 : std::min(antiAlias_, 8);
  // 4. A disposed texture renders to the back buffer.
  gpu3d::DeviceTextureBase* target = texture ? texture->resource.get() : nullptr;
  d->setRenderToTexture(colorOutputIndex_, target, enableDepthAndStencil_, antiAlias, surfaceSelector_);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::SetRenderToTexture);
    // The texture's id is recorded only if it still had a device resource, and the anti-alias
    // value is the adjusted one, so the record describes what the device received.
    r.id(target ? texture : nullptr).b(enableDepthAndStencil_).u(uint32_t(surfaceSelector_)).u(uint32_t(antiAlias));
    r.u(uint32_t(colorOutputIndex_));
    sink->sendCapture(r);
  }
}

}  // namespace qz::abc_apilib
