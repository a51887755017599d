// Keyboard, Mouse, MouseCursorData and Multitouch (input_classes.as): the
// player's input settings, kept by its main stage's input sink, and the
// device's answers.

#include "display/events/InputSettings.h"

#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "player/Player.h"

namespace qz::events {

InputSettings* InputSettings::ofPlayer(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    if (auto* stage = dynamic_cast<MainStage*>(s)) return &stage->input().settings();
  }
  return nullptr;
}

}  // namespace qz::events

#if __has_include("apilib_block.h")

#include <cstdlib>

#include <cmath>

#include "apilib/Keyboard.h"
#include "apilib/Mouse.h"
#include "apilib/MouseCursorData.h"
#include "apilib/Multitouch.h"
#include "apilib/input_classes_script.h"
#include "apilib_block.h"
#include "display/api/ApiObjects.h"
#include "display/events/EventHost.h"
#include "player/PlayerToplevel.h"
#include "player/platform/CursorService.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

using events::EventHost;
using events::InputSettings;
using events::MultitouchMode;

namespace {

constexpr uint32_t kKeyNames = 73;

InputSettings* settingsOf(MethodEnv* env) { return InputSettings::ofPlayer(PlayerVmCore::playerOf(env)); }

// The device's answers where the player has no main stage.
const events::InputDevice& deviceOf(MethodEnv* env) {
  static const events::InputDevice kDevice;
  InputSettings* s = settingsOf(env);
  return s ? s->device : kDevice;
}

[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, ErrorId id, const char* name) {
  VmCore* vm = env->core();
  EventHost::of(vm)->raiseError(vm, static_cast<int32_t>(cls), errorNumber(id), vm->internLatin1Chars(name));
  std::abort();  // raiseError throws; a host that returned would be broken
}

String* intern(MethodEnv* env, const char* s) { return env->core()->internLatin1Chars(s); }

}  // namespace

void input_classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  const int32_t classes[] = {kClass_Keyboard, kClass_Mouse, kClass_MouseCursorData, kClass_Multitouch};
  uint32_t slot = 0;
  for (int32_t c : classes) defineApiClass(self, env, c, slot++, {object});
  // CharCodeStrings: the key names in their declared order (the first static slots).
  ClassClosure* keyboard = apiBaseClass(env, kClass_Keyboard);
  ScriptValue names[kKeyNames];
  for (uint32_t i = 0; i < kKeyNames; ++i) names[i] = stringToValue(slotGet<String*>(keyboard, i));
  Toplevel* top = env->toplevel();
  Keyboard_::set_static_CharCodeStrings(
      keyboard, ArrayClass::createArrayFromValues(top->builtinClass(builtinClassIndex(BuiltinClass::Array)), names,
                                                  kKeyNames));
}

// What the Object constructor does: nothing.
void Keyboard_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void Mouse_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void Multitouch_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

// ---- Keyboard ----

bool Keyboard_static_get_capsLock(ClassClosure*, MethodEnv* env) { return deviceOf(env).capsLock; }
bool Keyboard_static_get_numLock(ClassClosure*, MethodEnv* env) { return deviceOf(env).numLock; }
bool Keyboard_static_get_hasVirtualKeyboard(ClassClosure*, MethodEnv* env) { return deviceOf(env).virtualKeyboard; }

String* Keyboard_static_get_physicalKeyboardType(ClassClosure*, MethodEnv* env) {
  uint32_t flags = deviceOf(env).keyboardFlags;
  return intern(env, (flags & 1) ? "alphanumeric" : (flags & 2) ? "keypad" : "none");
}

bool Keyboard_static_isAccessible(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  // SecurityError 2000 when no content's code is calling.
  SecurityContext* caller = static_cast<PlayerToplevel*>(env->toplevel())->currentSecurityContext();
  // A key carries a context only while a text field of some content had the edit focus.
  void* keyContext = nullptr;
  if (Player* player = PlayerVmCore::playerOf(env)) {
    for (PlayerStageHooks* s : player->stages()) {
      if (auto* stage = dynamic_cast<MainStage*>(s)) {
        keyContext = stage->input().keys().currentKeyEvent().securityContext;
        break;
      }
    }
  }
  return !keyContext || caller->canAccess(static_cast<SecurityContext*>(keyContext));
}

// ---- Mouse ----

// The pointer is the player's window's, whichever content asks.
void Mouse_static_hide(ClassClosure*, MethodEnv* env) {
  if (InputSettings* s = settingsOf(env)) s->cursorHidden = true;
  if (Player* player = PlayerVmCore::playerOf(env)) {
    player->cursorService().hide();
    player->setMouseVisible(false);
  }
}
void Mouse_static_show(ClassClosure*, MethodEnv* env) {
  if (InputSettings* s = settingsOf(env)) s->cursorHidden = false;
  if (Player* player = PlayerVmCore::playerOf(env)) {
    player->cursorService().show();
    player->setMouseVisible(true);
  }
}
bool Mouse_static_get_supportsCursor(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->cursorService().supportsCursor();
}
bool Mouse_static_get_supportsNativeCursor(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->cursorService().supportsNativeCursor();
}

// The player's number of the shape; one it does not name reads "auto".
String* Mouse_static_get_cursor(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->cursorService().supportsCursor()) return nullptr;
  const int32_t n = player->currentCursor();
  return intern(env, kCursorNames[n >= 0 && n < int32_t(std::size(kCursorNames)) ? n : 0]);
}

void Mouse_static_set_cursor(ClassClosure*, String* value, MethodEnv* env) {
  AotFrame frame(env);
  if (Player* player = PlayerVmCore::playerOf(env)) player->cursorService().setCursor(env, value);
}

void Mouse_static_registerCursor(ClassClosure*, String*, ScriptObject*, MethodEnv*) {}
void Mouse_static_unregisterCursor(ClassClosure*, String*, MethodEnv*) {}

// ---- MouseCursorData: plain storage ----

void MouseCursorData_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  MouseCursorData_::MouseCursorData_initFields(self);
}
ScriptObject* MouseCursorData_get_data(ScriptObject* self, MethodEnv*) { return MouseCursorData_::get__data(self); }
void MouseCursorData_set_data(ScriptObject* self, ScriptObject* value, MethodEnv*) {
  MouseCursorData_::set__data(self, value);
}
ScriptObject* MouseCursorData_get_hotSpot(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return newApiObject(env, kClass_Point, {MouseCursorData_::get__hotX(self), MouseCursorData_::get__hotY(self)});
}
void MouseCursorData_set_hotSpot(ScriptObject* self, ScriptObject* value, MethodEnv* env) {
  AotFrame frame(env);
  if (!value) raise(env, BuiltinClass::TypeError, ErrorId::NullParameter, "hotSpot");
  Toplevel* top = env->toplevel();
  MouseCursorData_::set__hotX(self, valueToNumber(top->getPublicProperty(objectToValue(value), intern(env, "x"))));
  MouseCursorData_::set__hotY(self, valueToNumber(top->getPublicProperty(objectToValue(value), intern(env, "y"))));
}
double MouseCursorData_get_frameRate(ScriptObject* self, MethodEnv*) { return MouseCursorData_::get__frameRate(self); }
void MouseCursorData_set_frameRate(ScriptObject* self, double value, MethodEnv*) {
  MouseCursorData_::set__frameRate(self, value < 0 ? 0 : value);
}

// ---- Multitouch ----

String* Multitouch_static_get_inputMode(ClassClosure*, MethodEnv* env) {
  InputSettings* s = settingsOf(env);
  MultitouchMode mode = s ? s->inputMode : MultitouchMode::None;
  return intern(env, mode == MultitouchMode::TouchPoint ? "touchPoint"
                     : mode == MultitouchMode::Gesture  ? "gesture"
                                                        : "none");
}

void Multitouch_static_set_inputMode(ClassClosure*, String* value, MethodEnv* env) {
  AotFrame frame(env);
  if (!value) raise(env, BuiltinClass::TypeError, ErrorId::NullParameter, "inputMode");
  MultitouchMode mode;
  if (value->equalsCString("none")) {
    mode = MultitouchMode::None;
  } else if (value->equalsCString("touchPoint")) {
    mode = MultitouchMode::TouchPoint;
  } else if (value->equalsCString("gesture")) {
    mode = MultitouchMode::Gesture;
  } else {
    raise(env, BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted, "inputMode");
  }
  InputSettings* s = settingsOf(env);
  if (!s || s->inputMode == mode) return;
  // The device is told none first, so a mode it refuses leaves none.
  s->applyInputMode(MultitouchMode::None);
  s->applyInputMode(mode);
}

bool Multitouch_static_get_supportsTouchEvents(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->isRootPlayer() && (deviceOf(env).supportedModes & 1);
}

bool Multitouch_static_get_supportsGestureEvents(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->isRootPlayer() && (deviceOf(env).supportedModes & 2);
}

ScriptObject* Multitouch_static_get_supportedGestures(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  if (!(deviceOf(env).supportedModes & 2)) return nullptr;
  Toplevel* top = env->toplevel();
  ScriptObject* list =
      VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::String)), 0);
  uint32_t i = 0;
  for (const char* g : events::kDeviceGestures) list->setByIndex(i++, stringToValue(intern(env, g)));
  return list;
}

int32_t Multitouch_static_get_maxTouchPoints(ClassClosure*, MethodEnv* env) { return deviceOf(env).maxTouchPoints; }

bool Multitouch_static_get_mapTouchToMouse(ClassClosure*, MethodEnv* env) {
  InputSettings* s = settingsOf(env);
  return !s || s->mapTouchToMouse;
}

void Multitouch_static_set_mapTouchToMouse(ClassClosure*, bool value, MethodEnv* env) {
  if (InputSettings* s = settingsOf(env)) s->mapTouchToMouse = value;
}

}  // namespace qz::abc_apilib

#endif
