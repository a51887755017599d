// The bodies of pointer_subclass_events.as: NativeDragEvent and
// ScreenMouseEvent over MouseEvent. Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/NativeDragEvent.h"
#include "apilib/ScreenMouseEvent.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/events/PointerEvents.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function NativeDragEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = true,
//                                 localX:Number = NaN, localY:Number = NaN, relatedObject:InteractiveObject = null,
//                                 clipboard:Clipboard = null, allowedActions:NativeDragOptions = null,
//                                 dropAction:String = null, controlKey:Boolean = false, altKey:Boolean = false,
//                                 shiftKey:Boolean = false, commandKey:Boolean = false) {
//   super(type, bubbles, cancelable, localX, localY, relatedObject, false, false, false, false, 0, false, false, 0);
//   buttonDown = type != NATIVE_DRAG_DROP && type != NATIVE_DRAG_COMPLETE;
//   this.clipboard = clipboard; this.allowedActions = allowedActions; this.dropAction = dropAction;
//   this.controlKey = controlKey; this.altKey = altKey; this.shiftKey = shiftKey; this.commandKey = commandKey;
// }
void NativeDragEvent_ctor(NativeDragEvent self, String* type_, bool bubbles_, bool cancelable_, double localX_,
                          double localY_, InteractiveObject relatedObject_, Clipboard clipboard_,
                          NativeDragOptions allowedActions_, String* dropAction_, bool controlKey_, bool altKey_,
                          bool shiftKey_, bool commandKey_, MethodEnv* env) {
  AotBody cx(env);
  MouseEvent::constructSuper(env, self, type_, bubbles_, cancelable_, localX_, localY_, cx.box(relatedObject_),
                             false, false, false, false, 0, false, false, 0);
  // The button is down while the drag goes on; a drop or the drag's end lets it go.
  bool ended = aotStringEquals(type_, cx.str("nativeDragDrop"_str)) ||
               aotStringEquals(type_, cx.str("nativeDragComplete"_str));
  self.buttonDown(!ended);
  self.clipboard(clipboard_);
  self.allowedActions(allowedActions_);
  self.dropAction(dropAction_);
  self.controlKey(controlKey_);
  self.altKey(altKey_);
  self.shiftKey(shiftKey_);
  self.commandKey(commandKey_);
}

// public override function clone():Event {
//   return new NativeDragEvent(type, bubbles, cancelable, localX, localY, relatedObject, clipboard, allowedActions,
//                              dropAction, controlKey, altKey, shiftKey, commandKey);
// }
Event NativeDragEvent_clone(NativeDragEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  ScriptValue localX = cx.get(self, "localX"_name);
  ScriptValue localY = cx.get(self, "localY"_name);
  ScriptValue relatedObject = cx.get(self, "relatedObject"_name);
  ScriptValue controlKey = cx.get(self, "controlKey"_name);
  ScriptValue altKey = cx.get(self, "altKey"_name);
  ScriptValue shiftKey = cx.get(self, "shiftKey"_name);
  ScriptValue commandKey = cx.get(self, "commandKey"_name);
  ScriptValue copy = cx.construct(cx.lex("pryle.events::NativeDragEvent"_name), type, bubbles, cancelable, localX,
                                  localY, relatedObject, self.clipboard(), self.allowedActions(), self.dropAction(),
                                  controlKey, altKey, shiftKey, commandKey);
  return Event(valueObject(copy));
}

// public override function toString():String {
//   return formatToString("NativeDragEvent", "type", "bubbles", "cancelable", "localX", "localY", "stageX",
//                         "stageY", "relatedObject", "clipboard", "allowedActions", "dropAction", "controlKey",
//                         "altKey", "shiftKey", "commandKey");
// }
String* NativeDragEvent_toString(NativeDragEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "NativeDragEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "localX"_str, "localY"_str, "stageX"_str, "stageY"_str,
                          "relatedObject"_str, "clipboard"_str, "allowedActions"_str, "dropAction"_str,
                          "controlKey"_str, "altKey"_str, "shiftKey"_str, "commandKey"_str));
}

// public function ScreenMouseEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
//                                  screenX:Number = NaN, screenY:Number = NaN, ctrlKey:Boolean = false,
//                                  altKey:Boolean = false, shiftKey:Boolean = false, buttonDown:Boolean = false,
//                                  commandKey:Boolean = false, controlKey:Boolean = false) {
//   super(type, bubbles, cancelable, 0, 0, null, ctrlKey, altKey, shiftKey, buttonDown, 0, commandKey, controlKey, 0);
//   m_screenX = screenX; m_screenY = screenY;
// }
void ScreenMouseEvent_ctor(ScreenMouseEvent self, String* type_, bool bubbles_, bool cancelable_, double screenX_,
                           double screenY_, bool ctrlKey_, bool altKey_, bool shiftKey_, bool buttonDown_,
                           bool commandKey_, bool controlKey_, MethodEnv* env) {
  AotBody cx(env);
  MouseEvent::constructSuper(env, self, type_, bubbles_, cancelable_, 0.0, 0.0, kNullObjectValue, ctrlKey_,
                             altKey_, shiftKey_, buttonDown_, 0, commandKey_, controlKey_, 0);
  self.m_screenX(screenX_);
  self.m_screenY(screenY_);
}

double ScreenMouseEvent_get_screenX(ScreenMouseEvent self, MethodEnv*) { return self.m_screenX(); }
double ScreenMouseEvent_get_screenY(ScreenMouseEvent self, MethodEnv*) { return self.m_screenY(); }

// public override function clone():Event {
//   return new ScreenMouseEvent(type, bubbles, cancelable, screenX, screenY, ctrlKey, altKey, shiftKey, buttonDown,
//                               commandKey, controlKey);
// }
Event ScreenMouseEvent_clone(ScreenMouseEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  ScriptValue ctrlKey = cx.get(self, "ctrlKey"_name);
  ScriptValue altKey = cx.get(self, "altKey"_name);
  ScriptValue shiftKey = cx.get(self, "shiftKey"_name);
  ScriptValue buttonDown = cx.get(self, "buttonDown"_name);
  ScriptValue commandKey = cx.get(self, "commandKey"_name);
  ScriptValue controlKey = cx.get(self, "controlKey"_name);
  ScriptValue copy = cx.construct(cx.lex("pryle.events::ScreenMouseEvent"_name), type, bubbles, cancelable,
                                  self.screenX(), self.screenY(), ctrlKey, altKey, shiftKey, buttonDown, commandKey,
                                  controlKey);
  return Event(valueObject(copy));
}

// public override function toString():String {
//   return formatToString("ScreenMouseEvent", "type", "bubbles", "cancelable", "screenX", "screenY", "ctrlKey",
//                         "altKey", "shiftKey", "buttonDown", "commandKey", "controlKey");
// }
String* ScreenMouseEvent_toString(ScreenMouseEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "ScreenMouseEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "screenX"_str, "screenY"_str, "ctrlKey"_str, "altKey"_str,
                          "shiftKey"_str, "buttonDown"_str, "commandKey"_str, "controlKey"_str));
}

}  // namespace qz::abc_apilib

#endif
