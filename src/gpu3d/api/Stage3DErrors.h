#pragma once
// The numbered errors the 3D classes throw (texts in the player's error
// table) and the one way their natives throw them. Player thread only.

#include <cstdint>
#include <initializer_list>

#include "player/PlayerToplevel.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"

namespace qz::stage3d {

constexpr int32_t kVmInvalidArgument = 1508;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kOutOfBounds = 2006;
constexpr int32_t kNullArgument = 2007;
constexpr int32_t kNotAccepted = 2008;
constexpr int32_t kInvalidBitmap = 2015;
constexpr int32_t kNegative = 2027;
constexpr int32_t kNotLittleEndian = 3612;
constexpr int32_t kProgramTooShort = 3615;
constexpr int32_t kBadInputSize = 3669;
constexpr int32_t kBufferTooBig = 3670;
constexpr int32_t kBufferZeroSize = 3671;
constexpr int32_t kBufferCreationFailed = 3672;
constexpr int32_t kCubeSide = 3673;
constexpr int32_t kMipTooLarge = 3674;
constexpr int32_t kFormatMismatch = 3675;
constexpr int32_t kTextureZeroSize = 3681;
constexpr int32_t kNotPowerOfTwo = 3682;
constexpr int32_t kTextureTooBig = 3683;
constexpr int32_t kTextureCreationFailed = 3684;
constexpr int32_t kCouldNotCreate = 3685;
constexpr int32_t kListenerFirst = 3688;
constexpr int32_t kTooManyDraws = 3690;
constexpr int32_t kResourceLimit = 3691;
constexpr int32_t kDisposed = 3694;
constexpr int32_t kNotAvailable = 3702;
constexpr int32_t kCubeTooBig = 3705;
constexpr int32_t kDepthAndStencilMismatch = 3709;
constexpr int32_t kOperationFailed = 3710;
constexpr int32_t kStreamingLevels = 3711;
constexpr int32_t kBadBounds = 3723;
constexpr int32_t kStandardOld = 3724;
constexpr int32_t kNotInProfile = 3759;
constexpr int32_t kNotForRectangles = 3762;
constexpr int32_t kRectangleProfileOld = 3765;
constexpr int32_t kRectangleTooBig = 3766;
constexpr int32_t kColorOutput = 3770;
constexpr int32_t kSurface2D = 3771;
constexpr int32_t kSurfaceCube = 3772;
constexpr int32_t kSurfaceRectangle = 3773;
constexpr int32_t kStandard = 3779;
constexpr int32_t kWidthRange = 3780;
constexpr int32_t kHeightRange = 3781;
constexpr int32_t kRectangleProfile = 3782;
constexpr int32_t kInstancesPerElement = 3784;
constexpr int32_t kNeedsStandardExtended = 3787;
constexpr int32_t kUploadFailed = 3790;
constexpr int32_t kAsyncMipLevel = 3791;
constexpr int32_t kOffsetOutside = 3802;

/// Throws error `id` of class `cls` with the message's arguments.
[[noreturn]] inline void fail(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, id, args);
}
/// The same, naming the parameter `name` (%1) when there is one.
[[noreturn]] inline void fail(MethodEnv* env, BuiltinClass cls, int32_t id, const char* name) {
  if (!name) playerTop(env)->throwPlayerError(cls, id);
  playerTop(env)->throwPlayerError(cls, id, {env->core()->internLatin1Chars(name)});
}
/// A number of the VM's table, by its name there.
[[noreturn]] inline void fail(MethodEnv* env, BuiltinClass cls, ErrorId id, const char* name = nullptr) {
  if (name) fail(env, cls, errorNumber(id), name);
  fail(env, cls, errorNumber(id));
}

}  // namespace qz::stage3d
