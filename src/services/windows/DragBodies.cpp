// The compiled bodies of drag.as: drag options and actions as value classes, a drag manager that answers what a
// device without native drag and drop answers, and native processes that never start.
#include "apilib/NativeDragActions.h"
#include "apilib/NativeDragManager.h"
#include "apilib/NativeDragOptions.h"
#include "apilib/NativeProcess.h"
#include "apilib/NativeProcessStartupInfo.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

[[noreturn]] void refuseNull(MethodEnv* env, const char* parameter) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(parameter)});
}

}  // namespace

// public function NativeDragOptions() {} (the three flags start true)
void NativeDragOptions_ctor(NativeDragOptions, MethodEnv*) {}

// public function toString():String {
//   return "[NativeDragOptions allowCopy=" + allowCopy + ",allowMove=" + allowMove + ",allowLink=" + allowLink + "]";
// }
String* NativeDragOptions_toString(NativeDragOptions self, MethodEnv* env) {
  AotBody cx(env);
  return cx.concat({"[NativeDragOptions allowCopy="_str, booleanToValue(self.allowCopy()), ",allowMove="_str,
                    booleanToValue(self.allowMove()), ",allowLink="_str, booleanToValue(self.allowLink()), "]"_str});
}

// public function NativeDragActions() {}
void NativeDragActions_ctor(NativeDragActions, MethodEnv*) {}
// public function NativeDragManager() {}
void NativeDragManager_ctor(NativeDragManager, MethodEnv*) {}

// The platform's drag manager holds no drop action and never drags.
bool NativeDragManager_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
String* NativeDragManager_static_get_dropAction(ClassClosure*, MethodEnv* env) {
  return env->core()->internLatin1Chars("none");
}
void NativeDragManager_static_set_dropAction(ClassClosure*, String*, MethodEnv*) {}
void NativeDragManager_static_acceptDragDrop(ClassClosure*, InteractiveObject target_, MethodEnv* env) {
  if (!target_.raw()) refuseNull(env, "target");
}
bool NativeDragManager_static_get_isDragging(ClassClosure*, MethodEnv*) { return false; }
InteractiveObject NativeDragManager_static_get_dragInitiator(ClassClosure*, MethodEnv*) { return nullptr; }
void NativeDragManager_static_doDrag(ClassClosure*, InteractiveObject, Clipboard clipboard_, BitmapData, Point,
                                     NativeDragOptions, MethodEnv* env) {
  if (!clipboard_.raw()) refuseNull(env, "clipboard");
}

// public function NativeProcessStartupInfo() {} and its properties, which keep nothing
void NativeProcessStartupInfo_ctor(NativeProcessStartupInfo, MethodEnv*) {}
File NativeProcessStartupInfo_get_executable(NativeProcessStartupInfo, MethodEnv*) { return nullptr; }
void NativeProcessStartupInfo_set_executable(NativeProcessStartupInfo, File, MethodEnv*) {}
File NativeProcessStartupInfo_get_workingDirectory(NativeProcessStartupInfo, MethodEnv*) { return nullptr; }
void NativeProcessStartupInfo_set_workingDirectory(NativeProcessStartupInfo, File, MethodEnv*) {}
ScriptObject* NativeProcessStartupInfo_get_arguments(NativeProcessStartupInfo, MethodEnv*) { return nullptr; }
void NativeProcessStartupInfo_set_arguments(NativeProcessStartupInfo, ScriptObject*, MethodEnv*) {}

// public function NativeProcess() { super(); }
void NativeProcess_ctor(NativeProcess self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }
// public static function get isSupported():Boolean { return false; }
bool NativeProcess_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
// public function start(info:NativeProcessStartupInfo):void {
//   Error.throwError(Error, 3219, "Not supported in current profile.");
// }
void NativeProcess_start(NativeProcess, NativeProcessStartupInfo, MethodEnv* env) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::Error, 3219,
                               {env->core()->internLatin1Chars("Not supported in current profile.")});
}
void NativeProcess_exit(NativeProcess, bool, MethodEnv*) {}
void NativeProcess_closeInput(NativeProcess, MethodEnv*) {}
bool NativeProcess_get_running(NativeProcess, MethodEnv*) { return false; }
ScriptObject* NativeProcess_get_standardInput(NativeProcess, MethodEnv*) { return nullptr; }
ScriptObject* NativeProcess_get_standardOutput(NativeProcess, MethodEnv*) { return nullptr; }
ScriptObject* NativeProcess_get_standardError(NativeProcess, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
