// CameraRoll, CameraRollBrowseOptions and CameraUI as this device answers them: it has neither a photo library nor a
// camera, so nothing is supported, the statuses are the platform's, and an operation that gets past its permission
// check ends as one that no library or camera takes.
#include "media/camera/CameraClasses.h"

// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")

#include <cmath>

#include "apilib/CameraRoll.h"
#include "apilib/CameraRollBrowseOptions.h"
#include "apilib/CameraUI.h"
#include "apilib/MediaType.h"
#include "apilib/Rectangle.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/ThrowError.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::media {

namespace {

// Permission kinds, and the statuses as constant-string numbers.
constexpr int32_t kPhotoLibrary = 22, kCameraUi = 50;
constexpr int32_t kUnknown = 561, kGranted = 562, kOnlyWhenInUse = 563;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kInvalidBitmapData = 2015;
constexpr int32_t kIncorrectSequence = 2037;
constexpr int32_t kApplicationSandboxOnly = 3205;
constexpr int32_t kNotInThisContext = 3731;
constexpr int32_t kPermissionRequired = 3800;
constexpr int32_t kClampLimit = 1073741823;


String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

bool inRootPlayer(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  return player && player->isRootPlayer();
}

/// The status text of permission `kind`: the platform's in the root
/// player, always "denied" elsewhere.
String* statusOf(MethodEnv* env, int32_t kind) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  switch (player && player->isRootPlayer() ? player->platform().permissionStatus(kind) : 0) {
    case kUnknown: return str(env, "unknown");
    case kGranted: return str(env, "granted");
    case kOnlyWhenInUse: return str(env, "onlyWhenInUse");
    default: return str(env, "denied");
  }
}

/// PermissionError 3800 naming `feature` unless permission `kind` is granted.
void requireGranted(MethodEnv* env, int32_t kind, const char* feature) {
  if (statusOf(env, kind) == str(env, "granted")) return;
  String* args[1] = {str(env, feature)};
  PlayerVmCore::of(env->core())->throwPlayerError(
      playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_PermissionError)), kPermissionRequired, args, 1);
}

/// The construction checks: the root player's alone, and only for
/// application or runtime content.
void checkConstruction(MethodEnv* env) {
  if (!inRootPlayer(env)) playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, kNotInThisContext);
  SecurityContext* caller = playerTop(env)->callerSecurityContext();
  String* sandbox = caller && caller->sandboxTypeName() ? str(env, caller->sandboxTypeName()) : nullptr;
  if (sandbox != str(env, "application") && sandbox != str(env, "runtime"))
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, kApplicationSandboxOnly);
}

void requireValid(MethodEnv* env, double value) {
  if (std::isnan(value) || value < 0) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, kInvalidParameter);
}

int32_t clampedWhole(double v) {
  double r = std::nearbyint(v);
  if (r > kClampLimit) return kClampLimit;
  if (r < -kClampLimit) return -kClampLimit;
  return int32_t(r);
}

/// What the photo library operations come to here: no library takes the
/// work, so each ends with error 2037 heard as an "error" event.
void endWithoutLibrary(events::EventDispatcherObject* self, MethodEnv* env) {
  self->dispatchErrorEventForId(str(env, "error"), false, false, kIncorrectSequence);
}

}  // namespace

ScriptObject* BrowseOptionsObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<BrowseOptionsObject>(cls->instanceTable(), cls->prototype());
}

ClassClosure* BrowseOptionsClass::create(DispatchTable* classTable) { return allocate<BrowseOptionsClass>(classTable); }

BrowseOptionsClass::BrowseOptionsClass(DispatchTable* classTable)
    : ClassClosure(classTable, &BrowseOptionsObject::create) {
  createPrototypeObject();
}

}  // namespace qz::media

namespace qz::abc_apilib {

using media::BrowseOptionsObject;

using namespace as;

// ---- CameraRoll ----

// public function CameraRoll() { super(); ctor(); }
void CameraRoll_ctor(CameraRoll self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.ctor();
}

void CameraRoll_method_ctor(events::EventDispatcherObject*, MethodEnv* env) { media::checkConstruction(env); }

bool CameraRoll_static_get_supportsAddBitmapData(ClassClosure*, MethodEnv*) { return false; }

bool CameraRoll_static_get_supportsBrowseForImage(ClassClosure*, MethodEnv*) { return false; }

String* CameraRoll_static_get_permissionStatus(ClassClosure*, MethodEnv* env) {
  return media::statusOf(env, media::kPhotoLibrary);
}

// The status is already known here (no prompt can be shown): it is answered at once.
void CameraRoll_requestPermission(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  self->dispatchPermissionEvent(media::str(env, "permissionStatus"), false, false,
                                media::statusOf(env, media::kPhotoLibrary));
}

void CameraRoll_addBitmapData(events::EventDispatcherObject* self, BitmapDataObject* bitmapData_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireGranted(env, media::kPhotoLibrary, "CameraRoll");
  PlayerToplevel* top = playerTop(env);
  if (!bitmapData_) top->throwPlayerError(BuiltinClass::TypeError, media::kNullParameter, {media::str(env, "bitmapData")});
  if (!bitmapData_->core() || !bitmapData_->core()->hasPixels())
    top->throwPlayerError(BuiltinClass::ArgumentError, media::kInvalidBitmapData);
  media::endWithoutLibrary(self, env);
}

void CameraRoll_browseForImage(events::EventDispatcherObject* self, BrowseOptionsObject*, MethodEnv* env) {
  AotFrame frame(env);
  media::requireGranted(env, media::kPhotoLibrary, "CameraRoll");
  media::endWithoutLibrary(self, env);
}

// ---- CameraRollBrowseOptions ----

// public function CameraRollBrowseOptions() { ctor(); }
void CameraRollBrowseOptions_ctor(CameraRollBrowseOptions self, MethodEnv* env) {
  AotBody cx(env);
  self.ctor();
}

void CameraRollBrowseOptions_method_ctor(BrowseOptionsObject*, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = playerTop(env)->callerSecurityContext();
  String* sandbox = caller && caller->sandboxTypeName() ? media::str(env, caller->sandboxTypeName()) : nullptr;
  if (sandbox != media::str(env, "application") && sandbox != media::str(env, "runtime"))
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, media::kApplicationSandboxOnly);
}

double CameraRollBrowseOptions_get_width(BrowseOptionsObject* self, MethodEnv*) { return self->width; }

void CameraRollBrowseOptions_set_width(BrowseOptionsObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireValid(env, value_);
  self->width = value_;
}

double CameraRollBrowseOptions_get_height(BrowseOptionsObject* self, MethodEnv*) { return self->height; }

void CameraRollBrowseOptions_set_height(BrowseOptionsObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireValid(env, value_);
  self->height = value_;
}

ScriptObject* CameraRollBrowseOptions_get_origin(BrowseOptionsObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* rect = apiBaseClass(env, kClass_Rectangle);
  ScriptValue argv[5] = {objectToValue(rect), doubleToValue(env->core(), self->xmin),
                         doubleToValue(env->core(), self->ymin), doubleToValue(env->core(), double(self->xmax) - self->xmin),
                         doubleToValue(env->core(), double(self->ymax) - self->ymin)};
  return valueObject(rect->construct(4, argv));
}

void CameraRollBrowseOptions_set_origin(BrowseOptionsObject* self, ScriptObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  Toplevel* top = env->toplevel();
  if (!value_) playerTop(env)->throwPlayerError(BuiltinClass::TypeError, media::kNullParameter,
                                                       {media::str(env, "origin")});
  auto read = [&](const char* name) { return valueToNumber(top->getPublicProperty(objectToValue(value_), media::str(env, name))); };
  double x = read("x"), y = read("y"), w = read("width"), h = read("height");
  if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h) || w < 0 || h < 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, media::kInvalidParameter);
  self->xmin = media::clampedWhole(x);
  self->xmax = media::clampedWhole(x + w);
  self->ymin = media::clampedWhole(y);
  self->ymax = media::clampedWhole(y + h);
}

// ---- CameraUI ----

// public function CameraUI() { super(); ctor(); }
void CameraUI_ctor(CameraUI self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.ctor();
}

void CameraUI_method_ctor(events::EventDispatcherObject*, MethodEnv* env) { media::checkConstruction(env); }

// No camera on this device.
bool CameraUI_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }

String* CameraUI_static_get_permissionStatus(ClassClosure*, MethodEnv* env) {
  return media::statusOf(env, media::kCameraUi);
}

// public function launch(requestedMediaType:String):void {
//   if (requestedMediaType != MediaType.IMAGE && requestedMediaType != MediaType.VIDEO)
//     Error.throwError(ArgumentError, kInvalidParamError);
//   internalLaunch(requestedMediaType);
// }
void CameraUI_launch(CameraUI self, String* requestedMediaType_, MethodEnv* env) {
  AotBody cx(env);
  // The comparison is exact: "IMAGE" is no media type.
  if (!String::equalsAllowingNull(requestedMediaType_, cx.str("image"_str)) &&
      !String::equalsAllowingNull(requestedMediaType_, cx.str("video"_str)))
    throwError(env, ErrorId::InvalidParameter);
  self.internalLaunch(requestedMediaType_);
}

void CameraUI_requestPermission(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!media::inRootPlayer(env))
    playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, media::kNotInThisContext);
  self->dispatchPermissionEvent(media::str(env, "permissionStatus"), false, false,
                                media::statusOf(env, media::kCameraUi));
}

// The permission first; then no camera source is there to open: the
// "unavailable" error (2014) is heard.
void CameraUI_internalLaunch(events::EventDispatcherObject* self, String*, MethodEnv* env) {
  AotFrame frame(env);
  media::requireGranted(env, media::kCameraUi, "CameraUI");
  self->dispatchErrorEvent(media::str(env, "error"), false, false, media::str(env, "unavailable"), 2014);
}

}  // namespace qz::abc_apilib
#endif  // the API block
