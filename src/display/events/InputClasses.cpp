// Keyboard, Mouse, MouseCursorData and Multitouch (input_classes.as): the
// player's input settings, kept by its main stage's input sink, and the
// device's answers.

#include "display/events/InputSettings.h"

#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "player/Player.h"

namespace qz::events {

// Walks the player's stages and returns the settings inside the input sink of the first one that
// is a MainStage. The pointer is borrowed from that stage, so callers look it up again for each
// access and do not keep it. A null player and a player without a main stage both give null, which
// every caller has to handle.
InputSettings* InputSettings::ofPlayer(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    // The list holds stages by their hook interface, so the cast is what picks out a main stage;
    // other kinds give null and are passed over.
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
#include "apilib/Point.h"
#include "apilib/input_classes_script.h"
#include "apilib_classes.h"
#include "display/events/EventHost.h"
#include "player/PlayerToplevel.h"
#include "player/platform/CursorService.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;

using events::EventHost;
using events::InputSettings;
using events::MultitouchMode;

namespace {

// May be null. Setters then drop the value, while getters answer with a default.
InputSettings* settingsOf(MethodEnv* env) { return InputSettings::ofPlayer(PlayerVmCore::playerOf(env)); }

// The device's answers where the player has no main stage.
const events::InputDevice& deviceOf(MethodEnv* env) {
  // Static because the function returns a reference: the fallback has to outlive the call. It
  // carries InputDevice's defaults, so without a main stage maxTouchPoints, for example, reads 5.
  static const events::InputDevice kDevice;
  InputSettings* s = settingsOf(env);
  return s ? s->device : kDevice;
}

// Throws a script error of class `cls` whose message argument is `name`, the parameter at fault.
// Being noreturn, it lets callers use a value right after its check without an else branch.
[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, ErrorId id, const char* name) {
  VmCore* vm = env->core();
  EventHost::of(vm)->raiseError(vm, static_cast<int32_t>(cls), errorNumber(id), vm->internLatin1Chars(name));
  std::abort();  // raiseError throws; a host that returned would be broken
}

String* intern(MethodEnv* env, const char* s) { return env->core()->internLatin1Chars(s); }

}  // namespace

// Defines the four classes first, then fills Keyboard.CharCodeStrings, which needs the Keyboard
// class and its constants to be there.
void input_classes_init(input_classes_script self, MethodEnv* env) {
  AotBody cx(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  // The order fixes the slots: Keyboard takes 0, Mouse 1, MouseCursorData 2 and Multitouch 3.
  // Reordering this list moves the classes to other slots.
  const int32_t classes[] = {kClass_Keyboard, kClass_Mouse, kClass_MouseCursorData, kClass_Multitouch};
  uint32_t slot = 0;
  for (int32_t c : classes) defineApiClass(self.raw(), env, c, slot++, {object});
  // Keyboard.CharCodeStrings = [KEYNAME_UPARROW, ..., KEYNAME_PLAYPAUSE], in their declared order.
  KeyboardClass keyboard = KeyboardClass::of(cx);
  // Each entry is read from Keyboard's own constant instead of being spelled out again, so the
  // array cannot drift from the constants. Position matters: script sees the names at the indexes
  // they have here.
  String* const keyNames[] = {
      keyboard.KEYNAME_UPARROW(), keyboard.KEYNAME_DOWNARROW(), keyboard.KEYNAME_LEFTARROW(),
      keyboard.KEYNAME_RIGHTARROW(), keyboard.KEYNAME_F1(), keyboard.KEYNAME_F2(), keyboard.KEYNAME_F3(),
      keyboard.KEYNAME_F4(), keyboard.KEYNAME_F5(), keyboard.KEYNAME_F6(), keyboard.KEYNAME_F7(),
      keyboard.KEYNAME_F8(), keyboard.KEYNAME_F9(), keyboard.KEYNAME_F10(), keyboard.KEYNAME_F11(),
      keyboard.KEYNAME_F12(), keyboard.KEYNAME_F13(), keyboard.KEYNAME_F14(), keyboard.KEYNAME_F15(),
      keyboard.KEYNAME_F16(), keyboard.KEYNAME_F17(), keyboard.KEYNAME_F18(), keyboard.KEYNAME_F19(),
      keyboard.KEYNAME_F20(), keyboard.KEYNAME_F21(), keyboard.KEYNAME_F22(), keyboard.KEYNAME_F23(),
      keyboard.KEYNAME_F24(), keyboard.KEYNAME_F25(), keyboard.KEYNAME_F26(), keyboard.KEYNAME_F27(),
      keyboard.KEYNAME_F28(), keyboard.KEYNAME_F29(), keyboard.KEYNAME_F30(), keyboard.KEYNAME_F31(),
      keyboard.KEYNAME_F32(), keyboard.KEYNAME_F33(), keyboard.KEYNAME_F34(), keyboard.KEYNAME_F35(),
      keyboard.KEYNAME_INSERT(), keyboard.KEYNAME_DELETE(), keyboard.KEYNAME_HOME(), keyboard.KEYNAME_BEGIN(),
      keyboard.KEYNAME_END(), keyboard.KEYNAME_PAGEUP(), keyboard.KEYNAME_PAGEDOWN(), keyboard.KEYNAME_PRINTSCREEN(),
      keyboard.KEYNAME_SCROLLLOCK(), keyboard.KEYNAME_PAUSE(), keyboard.KEYNAME_SYSREQ(), keyboard.KEYNAME_BREAK(),
      keyboard.KEYNAME_RESET(), keyboard.KEYNAME_STOP(), keyboard.KEYNAME_MENU(), keyboard.KEYNAME_USER(),
      keyboard.KEYNAME_SYSTEM(), keyboard.KEYNAME_PRINT(), keyboard.KEYNAME_CLEARLINE(),
      keyboard.KEYNAME_CLEARDISPLAY(), keyboard.KEYNAME_INSERTLINE(), keyboard.KEYNAME_DELETELINE(),
      keyboard.KEYNAME_INSERTCHAR(), keyboard.KEYNAME_DELETECHAR(), keyboard.KEYNAME_PREV(), keyboard.KEYNAME_NEXT(),
      keyboard.KEYNAME_SELECT(), keyboard.KEYNAME_EXECUTE(), keyboard.KEYNAME_UNDO(), keyboard.KEYNAME_REDO(),
      keyboard.KEYNAME_FIND(), keyboard.KEYNAME_HELP(), keyboard.KEYNAME_MODESWITCH(), keyboard.KEYNAME_PLAYPAUSE()};
  ScriptValue list = cx.newArray();
  uint32_t i = 0;
  for (String* name : keyNames) cx.setAt(list, i++, name);
  // With an argument the accessor writes the static. It is set only after the loop, so the array
  // is complete when it is stored.
  keyboard.CharCodeStrings(static_cast<ArrayObject*>(valueObject(list)));
}

// The entries call Object's constructor; these classes add nothing to it.
void Keyboard_ctor(Keyboard, MethodEnv*) {}
void Mouse_ctor(Mouse, MethodEnv*) {}
void Multitouch_ctor(Multitouch, MethodEnv*) {}

// ---- Keyboard ----

bool Keyboard_static_get_capsLock(ClassClosure*, MethodEnv* env) { return deviceOf(env).capsLock; }
bool Keyboard_static_get_numLock(ClassClosure*, MethodEnv* env) { return deviceOf(env).numLock; }
bool Keyboard_static_get_hasVirtualKeyboard(ClassClosure*, MethodEnv* env) { return deviceOf(env).virtualKeyboard; }

// Bit 0 is tested first and wins: flags 1 and 3 both read "alphanumeric", 2 reads "keypad" and the
// default 0 reads "none".
String* Keyboard_static_get_physicalKeyboardType(ClassClosure*, MethodEnv* env) {
  uint32_t flags = deviceOf(env).keyboardFlags;
  return intern(env, (flags & 1) ? "alphanumeric" : (flags & 2) ? "keypad" : "none");
}

// Tells whether the calling content may learn about the current key. The caller's context is
// fetched before the key is looked at, so a call with no content behind it fails even when no key
// carries a context.
bool Keyboard_static_isAccessible(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  // SecurityError 2000 when no content's code is calling.
  SecurityContext* caller = static_cast<PlayerToplevel*>(env->toplevel())->currentSecurityContext();
  // A key carries a context only while a text field of some content had the edit focus.
  void* keyContext = nullptr;
  if (Player* player = PlayerVmCore::playerOf(env)) {
    for (PlayerStageHooks* s : player->stages()) {
      if (auto* stage = dynamic_cast<MainStage*>(s)) {
        // The record keeps the context as an untyped pointer; it is cast back to SecurityContext
        // below, only when not null. The search ends at the first main stage, the same one whose
        // settings ofPlayer returns.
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
  // Hiding touches three places: the flag in the settings, the platform's cursor and the player's
  // own visibility state. show() undoes the same three, so a change to one function belongs in the
  // other as well. The flag needs a main stage, the other two only a player.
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
  // A platform whose cursor cannot be shaped reads as null, which script can tell apart from the
  // name "auto".
  if (!player || !player->cursorService().supportsCursor()) return nullptr;
  const int32_t n = player->currentCursor();
  // The player's number is checked at both ends before it indexes the table: -1, or a number equal
  // to the table's size, falls back to entry 0.
  return intern(env, kCursorNames[n >= 0 && n < int32_t(std::size(kCursorNames)) ? n : 0]);
}

void Mouse_static_set_cursor(ClassClosure*, String* value, MethodEnv* env) {
  AotFrame frame(env);
  // The value goes to the cursor service as script gave it, null included, with `env` for the
  // service's use. Without a player the assignment has no effect.
  if (Player* player = PlayerVmCore::playerOf(env)) player->cursorService().setCursor(env, value);
}

void Mouse_static_registerCursor(ClassClosure*, String*, ScriptObject*, MethodEnv*) {}
void Mouse_static_unregisterCursor(ClassClosure*, String*, MethodEnv*) {}

// ---- MouseCursorData: plain storage ----

void MouseCursorData_ctor(MouseCursorData, MethodEnv*) {}

ScriptObject* MouseCursorData_get_data(ScriptObject* self, MethodEnv*) { return MouseCursorData(self)._data(); }
void MouseCursorData_set_data(ScriptObject* self, ScriptObject* value, MethodEnv*) { MouseCursorData(self)._data(value); }

// return new Point(_hotX, _hotY);
ScriptObject* MouseCursorData_get_hotSpot(ScriptObject* self, MethodEnv* env) {
  AotBody cx(env);
  MouseCursorData data(self);
  // Each read builds a new Point, so `data.hotSpot.x = 5` changes only that temporary; script has
  // to assign a whole Point to move the hot spot.
  return Point::make(cx, data._hotX(), data._hotY()).raw();
}

void MouseCursorData_set_hotSpot(ScriptObject* self, ScriptObject* value, MethodEnv* env) {
  AotBody cx(env);
  // Has to come before the Point wrapper below, whose x and y would otherwise be read from null.
  if (!value) raise(env, BuiltinClass::TypeError, ErrorId::NullParameter, "hotSpot");
  MouseCursorData data(self);
  Point hotSpot(value);
  // The coordinates are taken over as two numbers and the Point is not kept, so changing it after
  // the assignment leaves the hot spot as it was.
  data._hotX(hotSpot.x());
  data._hotY(hotSpot.y());
}

double MouseCursorData_get_frameRate(ScriptObject* self, MethodEnv*) { return MouseCursorData(self)._frameRate(); }
void MouseCursorData_set_frameRate(ScriptObject* self, double value, MethodEnv*) {
  // Negative rates are stored as 0: -5 becomes 0 and 24 stays 24. NaN is not below 0 and is stored
  // unchanged.
  MouseCursorData(self)._frameRate(value < 0 ? 0 : value);
}

// ---- Multitouch ----

String* Multitouch_static_get_inputMode(ClassClosure*, MethodEnv* env) {
  InputSettings* s = settingsOf(env);
  MultitouchMode mode = s ? s->inputMode : MultitouchMode::None;
  return intern(env, mode == MultitouchMode::TouchPoint ? "touchPoint"
                     : mode == MultitouchMode::Gesture  ? "gesture"
                                                        : "none");
}

// The value is checked before the settings are looked up, so null or an unknown name throws even
// for a player without a main stage.
void Multitouch_static_set_inputMode(ClassClosure*, String* value, MethodEnv* env) {
  AotFrame frame(env);
  if (!value) raise(env, BuiltinClass::TypeError, ErrorId::NullParameter, "inputMode");
  // Left unset on purpose: each branch below assigns it or ends in raise, which does not return.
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
  // Assigning the mode already in force stops here, so the device is not switched to none and
  // back.
  if (!s || s->inputMode == mode) return;
  // The device is told none first, so a mode it refuses leaves none.
  s->applyInputMode(MultitouchMode::None);
  // The result is not needed, because the step above has already settled the refused case. With
  // supportedModes 1 and mode "touchPoint", assigning "gesture" tests 2 & 1 = 0 and is refused,
  // and inputMode then reads "none" instead of the old "touchPoint".
  s->applyInputMode(mode);
}

bool Multitouch_static_get_supportsTouchEvents(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // Bit 0 is MultitouchMode::TouchPoint; the default 3 has it set. A player that is not the root
  // answers false whatever the device offers.
  return player && player->isRootPlayer() && (deviceOf(env).supportedModes & 1);
}

bool Multitouch_static_get_supportsGestureEvents(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  // The same test on bit 1, MultitouchMode::Gesture, so a device with supportedModes 1 has touch
  // events but no gesture events.
  return player && player->isRootPlayer() && (deviceOf(env).supportedModes & 2);
}

ScriptObject* Multitouch_static_get_supportedGestures(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  // Null, not an empty vector, tells script that the device takes no gestures.
  if (!(deviceOf(env).supportedModes & 2)) return nullptr;
  Toplevel* top = env->toplevel();
  // Starts at length 0 and grows as each name is written at the index just past the end, so `i`
  // has to rise by one without gaps. Script gets a new vector on each read and may change it
  // freely.
  ScriptObject* list =
      VectorClass::createVector(top, top->builtinClass(builtinClassIndex(BuiltinClass::String)), 0);
  uint32_t i = 0;
  for (const char* g : events::kDeviceGestures) list->setByIndex(i++, stringToValue(intern(env, g)));
  return list;
}

int32_t Multitouch_static_get_maxTouchPoints(ClassClosure*, MethodEnv* env) { return deviceOf(env).maxTouchPoints; }

bool Multitouch_static_get_mapTouchToMouse(ClassClosure*, MethodEnv* env) {
  InputSettings* s = settingsOf(env);
  // Without a main stage this reads true, the same as the default in InputSettings.
  return !s || s->mapTouchToMouse;
}

void Multitouch_static_set_mapTouchToMouse(ClassClosure*, bool value, MethodEnv* env) {
  // Without a main stage the value is dropped, and the getter goes on answering true.
  if (InputSettings* s = settingsOf(env)) s->mapTouchToMouse = value;
}

}  // namespace qz::abc_apilib

#endif
