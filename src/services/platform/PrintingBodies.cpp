// The compiled bodies of pryle.printing (printing.as). There is no printer here: a print job refuses to start, to
// send and to add pages with the player's numbered IOErrors, and its page geometry is all zeroes.
#include "apilib/PaperSize.h"
#include "apilib/PrintJob.h"
#include "apilib/PrintJobOptions.h"
#include "apilib/PrintJobOrientation.h"
#include "apilib/PrintMethod.h"
#include "apilib/PrintUIOptions.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

// Error.throwError(errorClass, number): the message from the player's table.
[[noreturn]] void refuse(MethodEnv* env, BuiltinClass errorClass, int32_t number) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(errorClass, number);
}

}  // namespace

// public function PaperSize() {}
void PaperSize_ctor(PaperSize, MethodEnv*) {}
// public function PrintMethod() {}
void PrintMethod_ctor(PrintMethod, MethodEnv*) {}
// public function PrintJobOrientation() {}
void PrintJobOrientation_ctor(PrintJobOrientation, MethodEnv*) {}

// public function PrintJobOptions(printAsBitmap:Boolean = false) { this.printAsBitmap = printAsBitmap; }
void PrintJobOptions_ctor(PrintJobOptions self, bool printAsBitmap_, MethodEnv*) { self.printAsBitmap(printAsBitmap_); }

// public function get printMethod():String { return _printMethod; }
String* PrintJobOptions_get_printMethod(PrintJobOptions self, MethodEnv*) { return self._printMethod(); }

// public function set printMethod(value:String):void {
//   _printMethod = value;
//   if (value != PrintMethod.AUTO && value != PrintMethod.VECTOR && value != PrintMethod.BITMAP)
//     Error.throwError(ArgumentError, 2008, "printMethod");
// }
void PrintJobOptions_set_printMethod(PrintJobOptions self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._printMethod(value_);
  PrintMethodClass method = PrintMethodClass::of(cx);
  if (String::equalsAllowingNull(value_, method.AUTO()) || String::equalsAllowingNull(value_, method.VECTOR()) ||
      String::equalsAllowingNull(value_, method.BITMAP())) {
    return;
  }
  static_cast<PlayerToplevel*>(env->toplevel())
      ->throwPlayerError(ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars("printMethod")});
}

// public function PrintUIOptions() {}
void PrintUIOptions_ctor(PrintUIOptions, MethodEnv*) {}

// public function PrintJob() {
//   super();
//   stubProperties = {orientation: null, printer: null, jobName: null};
// }
void PrintJob_ctor(PrintJob self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  ScriptValue stub = cx.newObject();
  cx.set(stub, "orientation"_name, kNullObjectValue);
  cx.set(stub, "printer"_name, kNullObjectValue);
  cx.set(stub, "jobName"_name, kNullObjectValue);
  self.stubProperties(stub);
}

// public static function get isSupported():Boolean { return false; }
bool PrintJob_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
// public static function get active():Boolean { return false; }
bool PrintJob_static_get_active(ClassClosure*, MethodEnv*) { return false; }
// public static function get supportsPageSetupDialog():Boolean { return false; }
bool PrintJob_static_get_supportsPageSetupDialog(ClassClosure*, MethodEnv*) { return false; }
// public static function get printers():Vector.<String> { return null; }
ScriptObject* PrintJob_static_get_printers(ClassClosure*, MethodEnv*) { return nullptr; }

// public function get orientation():String { return stubProperties.orientation; }
String* PrintJob_get_orientation(PrintJob self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.get(self.stubProperties(), "orientation"_name));
}
// public function set orientation(value:String):void { stubProperties.orientation = value; }
void PrintJob_set_orientation(PrintJob self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self.stubProperties(), "orientation"_name, value_);
}
// public function get printer():String { return stubProperties.printer; }
String* PrintJob_get_printer(PrintJob self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.get(self.stubProperties(), "printer"_name));
}
// public function set printer(value:String):void { stubProperties.printer = value; }
void PrintJob_set_printer(PrintJob self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self.stubProperties(), "printer"_name, value_);
}
// public function get jobName():String { return stubProperties.jobName; }
String* PrintJob_get_jobName(PrintJob self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.get(self.stubProperties(), "jobName"_name));
}
// public function set jobName(value:String):void { stubProperties.jobName = value; }
void PrintJob_set_jobName(PrintJob self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self.stubProperties(), "jobName"_name, value_);
}

// public function start():Boolean { Error.throwError(IOError, 2055); }
bool PrintJob_start(PrintJob, MethodEnv* env) { refuse(env, BuiltinClass::IOError, 2055); }
// public function start2(uiOptions:PrintUIOptions = null, showPrintDialog:Boolean = true):Boolean {
//   Error.throwError(IOError, 2055);
// }
bool PrintJob_start2(PrintJob, PrintUIOptions, bool, MethodEnv* env) { refuse(env, BuiltinClass::IOError, 2055); }
// public function send():void { Error.throwError(IOError, 2056); }
void PrintJob_send(PrintJob, MethodEnv* env) { refuse(env, BuiltinClass::IOError, 2056); }
// public function addPage(sprite:Sprite, printArea:Rectangle = null, options:PrintJobOptions = null,
//                         frameNum:int = 0):void { Error.throwError(IOError, 2057); }
void PrintJob_addPage(PrintJob, Sprite, Rectangle, PrintJobOptions, int32_t, MethodEnv* env) {
  refuse(env, BuiltinClass::IOError, 2057);
}
// public function showPageSetupDialog():Boolean { Error.throwError(IllegalOperationError, 2037); }
bool PrintJob_showPageSetupDialog(PrintJob, MethodEnv* env) { refuse(env, BuiltinClass::IllegalOperationError, 2037); }
// public function terminate():void {}
void PrintJob_terminate(PrintJob, MethodEnv*) {}
// public function selectPaperSize(paperSize:String):void {}
void PrintJob_selectPaperSize(PrintJob, String*, MethodEnv*) {}

// public function get copies():int { return 0; } and the other page measures likewise
int32_t PrintJob_get_copies(PrintJob, MethodEnv*) { return 0; }
// public function set copies(value:int):void {}
void PrintJob_set_copies(PrintJob, int32_t, MethodEnv*) {}
int32_t PrintJob_get_firstPage(PrintJob, MethodEnv*) { return 0; }
int32_t PrintJob_get_lastPage(PrintJob, MethodEnv*) { return 0; }
int32_t PrintJob_get_pageWidth(PrintJob, MethodEnv*) { return 0; }
int32_t PrintJob_get_pageHeight(PrintJob, MethodEnv*) { return 0; }
int32_t PrintJob_get_paperWidth(PrintJob, MethodEnv*) { return 0; }
int32_t PrintJob_get_paperHeight(PrintJob, MethodEnv*) { return 0; }
// public function get maxPixelsPerInch():Number { return 0; }
double PrintJob_get_maxPixelsPerInch(PrintJob, MethodEnv*) { return 0; }
// public function get isColor():Boolean { return false; }
bool PrintJob_get_isColor(PrintJob, MethodEnv*) { return false; }
// public function get paperArea():Rectangle { return null; }
Rectangle PrintJob_get_paperArea(PrintJob, MethodEnv*) { return nullptr; }
// public function get printableArea():Rectangle { return null; }
Rectangle PrintJob_get_printableArea(PrintJob, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
