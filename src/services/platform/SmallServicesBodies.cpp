// The compiled bodies of tavox_utils.as, installer.as and updater.as: services this platform does not offer,
// each answering a fixed value or raising its fixed error. A null argument is refused first, naming it.
#include "apilib/ApplicationInstaller.h"
#include "apilib/ApplicationInstallerMode.h"
#include "apilib/CustomActions.h"
#include "apilib/ProductManager.h"
#include "apilib/Updater.h"
#include "apilib/XMLUI.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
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

namespace {

PlayerToplevel* servicesTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

void refuseNullArgument(MethodEnv* env, const String* value, const char* parameter) {
  if (!value) servicesTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(parameter)});
}

// Error.throwError(IllegalOperationError, 2013): the feature belongs to the authoring tool.
[[noreturn]] void refuseOutsideAuthoring(MethodEnv* env) {
  servicesTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 2013);
}

// throw new <cls>(message) with error id 0
[[noreturn]] void raiseErrorWithText(AotBody& cx, BuiltinClass cls, String* message) {
  ClassClosure* c = cx.env()->toplevel()->builtinClass(builtinClassIndex(cls));
  cx.raise(cx.construct(c, message, 0));
}

constexpr char kProductNameAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_";

}  // namespace

// public function XMLUI() {}
void XMLUI_ctor(XMLUI, MethodEnv*) {}
String* XMLUI_static_getProperty(ClassClosure*, String* name_, MethodEnv* env) {
  refuseNullArgument(env, name_, "name");
  refuseOutsideAuthoring(env);
}
void XMLUI_static_setProperty(ClassClosure*, String* name_, String* value_, MethodEnv* env) {
  refuseNullArgument(env, name_, "name");
  refuseNullArgument(env, value_, "value");
  refuseOutsideAuthoring(env);
}
void XMLUI_static_accept(ClassClosure*, MethodEnv* env) { refuseOutsideAuthoring(env); }
void XMLUI_static_cancel(ClassClosure*, MethodEnv* env) { refuseOutsideAuthoring(env); }

// public function CustomActions() { Error.throwError(ArgumentError, 2012, "CustomActions"); }
void CustomActions_ctor(CustomActions, MethodEnv* env) {
  servicesTop(env)->throwPlayerError(ErrorId::CannotInstantiateClass, {env->core()->internLatin1Chars("CustomActions")});
}
void CustomActions_static_installActions(ClassClosure*, String* name_, String* data_, MethodEnv* env) {
  refuseNullArgument(env, name_, "name");
  refuseNullArgument(env, data_, "data");
  refuseOutsideAuthoring(env);
}
void CustomActions_static_uninstallActions(ClassClosure*, String* name_, MethodEnv* env) {
  refuseNullArgument(env, name_, "name");
  refuseOutsideAuthoring(env);
}
String* CustomActions_static_getActions(ClassClosure*, String* name_, MethodEnv* env) {
  refuseNullArgument(env, name_, "name");
  refuseOutsideAuthoring(env);
}
ArrayObject* CustomActions_static_get_actionsList(ClassClosure*, MethodEnv* env) { refuseOutsideAuthoring(env); }

// public function ProductManager(name:String = null, shared:Boolean = false) { super(); _flag = shared; }
void ProductManager_ctor(ProductManager self, String*, bool shared_, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
  self._flag(shared_);
}
// Nothing blocks the product manager here; every operation of it answers false or null.
bool ProductManager_static_get_isAllowed(ClassClosure*, MethodEnv*) { return true; }
bool ProductManager_get_running(ProductManager, MethodEnv*) { return false; }
bool ProductManager_get_installed(ProductManager, MethodEnv*) { return false; }
String* ProductManager_get_installedVersion(ProductManager, MethodEnv*) { return nullptr; }
bool ProductManager_launch(ProductManager, String*, MethodEnv*) { return false; }
bool ProductManager_doSelfUpgrade(ProductManager, String*, MethodEnv*) { return false; }
bool ProductManager_doDownload(ProductManager, String*, String*, MethodEnv*) { return false; }

// public function download(caption:String = null, fileName:String = null, pathElements:Array = null):Boolean {
//   var path:String = null;
//   if (fileName != null) {
//     path = "";
//     for (var i:int = 0; pathElements != null && i < pathElements.length; i++) path += validate(String(pathElements[i])) + "/";
//     path += validate(fileName);
//   }
//   return doDownload(caption, path);
// }
bool ProductManager_download(ProductManager self, String* caption_, String* fileName_, ArrayObject* pathElements_,
                             MethodEnv* env) {
  AotBody cx(env);
  String* path = nullptr;
  if (fileName_) {
    path = cx.str(""_str);
    for (uint32_t i = 0; pathElements_ && i < pathElements_->getLength(); ++i) {
      String* part = self.validate(valueToString(env->core(), pathElements_->getByIndex(i)));
      path = cx.concat({path, part, "/"_str});
    }
    path = cx.concat({path, self.validate(fileName_)});
  }
  return self.doDownload(caption_, path);
}

// public function validate(s:String):String {
//   for (var i:int = 0; i < s.length; i++) if (ALPHABET.indexOf(s.charAt(i)) < 0) throw new ArgumentError("", 0);
//   return s;
// }
String* ProductManager_validate(ProductManager, String* s_, MethodEnv* env) {
  AotBody cx(env);
  if (!s_) servicesTop(env)->throwPlayerError(ErrorId::NullObjectReference);
  for (int32_t i = 0; i < s_->length(); ++i) {
    char16_t c = char16_t(s_->charCodeAt(i));
    bool allowed = false;
    for (const char* a = kProductNameAlphabet; *a; ++a) allowed = allowed || c == char16_t(*a);
    if (!allowed) raiseErrorWithText(cx, BuiltinClass::ArgumentError, cx.str(""_str));
  }
  return s_;
}

// public function ApplicationInstallerMode() {}
void ApplicationInstallerMode_ctor(ApplicationInstallerMode, MethodEnv*) {}
// public function ApplicationInstaller() { super(); }
void ApplicationInstaller_ctor(ApplicationInstaller self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }
void ApplicationInstaller_install(ApplicationInstaller, String*, MethodEnv*) {}
bool ApplicationInstaller_get_isInstalled(ApplicationInstaller, MethodEnv*) { return false; }
String* ApplicationInstaller_static_stringsDigest(ClassClosure*, XMLObject*, MethodEnv*) { return nullptr; }
String* ApplicationInstaller_static_iconDigest(ClassClosure*, ByteArrayObject*, MethodEnv*) { return nullptr; }

// public function Updater() {}
void Updater_ctor(Updater, MethodEnv*) {}
bool Updater_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
// public function update(file:File, version:String):void {
//   throw new IllegalOperationError("This method is not supported in this profile.", 0);
// }
void Updater_update(Updater, File, String*, MethodEnv* env) {
  AotBody cx(env);
  raiseErrorWithText(cx, BuiltinClass::IllegalOperationError, cx.str("This method is not supported in this profile."_str));
}

}  // namespace qz::abc_apilib
