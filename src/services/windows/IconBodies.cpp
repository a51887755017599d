// The compiled bodies of icons.as. No icon here has a platform icon: the dock and tray icons keep no bitmaps and
// no menu and measure 0, a window icon keeps the Array it is given, and the abstract interactive icon refuses.
#include "apilib/DockIcon.h"
#include "apilib/Icon.h"
#include "apilib/InteractiveIcon.h"
#include "apilib/NativeWindowIcon.h"
#include "apilib/SystemTrayIcon.h"
#include "display/api/MenuObject.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

// Error.throwError(IllegalOperationError, 2071): the abstract icon implements none of its members.
[[noreturn]] void refuseAbstractIcon(MethodEnv* env) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::IllegalOperationError, 2071);
}

// new Array()
ArrayObject* newIconBitmapList(MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

}  // namespace

// public function Icon() { super(); }
void Icon_ctor(Icon self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }
// public function get bitmaps():Array { return _bitmaps; }
ArrayObject* Icon_get_bitmaps(Icon self, MethodEnv*) { return self._bitmaps(); }
// public function set bitmaps(value:Array):void { _bitmaps = value; }
void Icon_set_bitmaps(Icon self, ArrayObject* value_, MethodEnv*) { self._bitmaps(value_); }

// public function InteractiveIcon() { super(); }
void InteractiveIcon_ctor(InteractiveIcon self, MethodEnv* env) { Icon::constructSuper(env, self); }
ArrayObject* InteractiveIcon_get_bitmaps(InteractiveIcon, MethodEnv* env) { refuseAbstractIcon(env); }
void InteractiveIcon_set_bitmaps(InteractiveIcon, ArrayObject*, MethodEnv* env) { refuseAbstractIcon(env); }
int32_t InteractiveIcon_get_width(InteractiveIcon, MethodEnv* env) { refuseAbstractIcon(env); }
int32_t InteractiveIcon_get_height(InteractiveIcon, MethodEnv* env) { refuseAbstractIcon(env); }

// public function DockIcon() { super(); }
void DockIcon_ctor(DockIcon self, MethodEnv* env) { InteractiveIcon::constructSuper(env, self); }
// Without a platform icon: no bitmaps are kept, a fresh empty Array is read, and the icon measures 0.
ArrayObject* DockIcon_get_bitmaps(DockIcon, MethodEnv* env) { return newIconBitmapList(env); }
void DockIcon_set_bitmaps(DockIcon, ArrayObject*, MethodEnv*) {}
int32_t DockIcon_get_width(DockIcon, MethodEnv*) { return 0; }
int32_t DockIcon_get_height(DockIcon, MethodEnv*) { return 0; }
// public function get menu():NativeMenu { return _menu; }
NativeMenu DockIcon_get_menu(DockIcon self, MethodEnv*) { return self._menu(); }
// A menu is kept only for a platform icon to show.
void DockIcon_set_menu(DockIcon, NativeMenu, MethodEnv*) {}
void DockIcon_bounce(DockIcon, String*, MethodEnv*) {}

// public function SystemTrayIcon() { super(); }
void SystemTrayIcon_ctor(SystemTrayIcon self, MethodEnv* env) { InteractiveIcon::constructSuper(env, self); }
ArrayObject* SystemTrayIcon_get_bitmaps(SystemTrayIcon, MethodEnv* env) { return newIconBitmapList(env); }
void SystemTrayIcon_set_bitmaps(SystemTrayIcon, ArrayObject*, MethodEnv*) {}
int32_t SystemTrayIcon_get_width(SystemTrayIcon, MethodEnv*) { return 0; }
int32_t SystemTrayIcon_get_height(SystemTrayIcon, MethodEnv*) { return 0; }
// public function get tooltip():String { return _tooltip; }
String* SystemTrayIcon_get_tooltip(SystemTrayIcon self, MethodEnv*) { return self._tooltip(); }
// public function set tooltip(value:String):void { _tooltip = value; }
void SystemTrayIcon_set_tooltip(SystemTrayIcon self, String* value_, MethodEnv*) { self._tooltip(value_); }
NativeMenu SystemTrayIcon_get_menu(SystemTrayIcon self, MethodEnv*) { return self._menu(); }
void SystemTrayIcon_set_menu(SystemTrayIcon, NativeMenu, MethodEnv*) {}

// public function NativeWindowIcon() { super(); }
void NativeWindowIcon_ctor(NativeWindowIcon self, MethodEnv* env) { InteractiveIcon::constructSuper(env, self); }
// public function get bitmaps():Array { return _windowBitmaps; }
ArrayObject* NativeWindowIcon_get_bitmaps(NativeWindowIcon self, MethodEnv*) { return self._windowBitmaps(); }
// public function set bitmaps(value:Array):void { _windowBitmaps = value; }
void NativeWindowIcon_set_bitmaps(NativeWindowIcon self, ArrayObject* value_, MethodEnv*) {
  self._windowBitmaps(value_);
}
int32_t NativeWindowIcon_get_width(NativeWindowIcon, MethodEnv*) { return 0; }
int32_t NativeWindowIcon_get_height(NativeWindowIcon, MethodEnv*) { return 0; }

}  // namespace qz::abc_apilib
