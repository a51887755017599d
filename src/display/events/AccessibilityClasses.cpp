// The bodies of accessibility.as and automation.as. Neither service exists on
// this device: accessibility is never active and answers its defaults, and
// automation takes actions and capture requests without acting on them.
// Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/Accessibility.h"
#include "apilib/AccessibilityImplementation.h"
#include "apilib/AccessibilityProperties.h"
#include "apilib/ActionGenerator.h"
#include "apilib/AutomationAction.h"
#include "apilib/Configuration.h"
#include "apilib/KeyboardAutomationAction.h"
#include "apilib/MouseAutomationAction.h"
#include "apilib/StageCapture.h"
#include "apilib/StageCaptureEvent.h"
#include "apilib_block.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

}  // namespace

// ---- Accessibility -------------------------------------------------------------------------------

void Accessibility_ctor(Accessibility, MethodEnv*) {}

bool Accessibility_static_get_active(ClassClosure*, MethodEnv*) { return false; }

void Accessibility_static_sendEvent(ClassClosure*, qz::DisplayObject*, uint32_t, uint32_t, bool, MethodEnv* env) {
  playerToplevel(env)->throwPlayerError(ErrorId::FeatureNotAvailableNow);
}

// Only the root player has properties to update, and it cannot.
void Accessibility_static_updateProperties(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (player && player->isRootPlayer()) playerToplevel(env)->throwPlayerError(ErrorId::FeatureNotAvailableNow);
}

// ---- AccessibilityImplementation: the defaults every implementation overrides --------------------

void AccessibilityImplementation_ctor(AccessibilityImplementation, MethodEnv*) {}

uint32_t AccessibilityImplementation_method_get_accRole(AccessibilityImplementation, uint32_t, MethodEnv* env) {
  playerToplevel(env)->throwPlayerError(ErrorId::AccRoleNotOverridden);
}

String* AccessibilityImplementation_method_get_accName(AccessibilityImplementation, uint32_t, MethodEnv*) {
  return nullptr;
}
String* AccessibilityImplementation_method_get_accValue(AccessibilityImplementation, uint32_t, MethodEnv*) {
  return nullptr;
}

uint32_t AccessibilityImplementation_method_get_accState(AccessibilityImplementation, uint32_t, MethodEnv* env) {
  playerToplevel(env)->throwPlayerError(ErrorId::AccStateNotOverridden);
}

String* AccessibilityImplementation_method_get_accDefaultAction(AccessibilityImplementation, uint32_t, MethodEnv*) {
  return nullptr;
}
void AccessibilityImplementation_accDoDefaultAction(AccessibilityImplementation, uint32_t, MethodEnv*) {}
bool AccessibilityImplementation_isLabeledBy(AccessibilityImplementation, Rectangle, MethodEnv*) { return false; }
ArrayObject* AccessibilityImplementation_getChildIDArray(AccessibilityImplementation, MethodEnv*) { return nullptr; }
ScriptValue AccessibilityImplementation_accLocation(AccessibilityImplementation, uint32_t, MethodEnv*) {
  return kNullObjectValue;
}
ArrayObject* AccessibilityImplementation_method_get_accSelection(AccessibilityImplementation, MethodEnv*) {
  return nullptr;
}
uint32_t AccessibilityImplementation_method_get_accFocus(AccessibilityImplementation, MethodEnv*) { return 0; }
void AccessibilityImplementation_accSelect(AccessibilityImplementation, uint32_t, uint32_t, MethodEnv*) {}

// Looked up by name: a subclass with a text selection answers through its own getter.
// public function get_selectionAnchorIndex():* { return this["selectionAnchorIndex"]; }
ScriptValue AccessibilityImplementation_method_get_selectionAnchorIndex(AccessibilityImplementation self,
                                                                        MethodEnv* env) {
  AotBody cx(env);
  return cx.get(self, "selectionAnchorIndex"_name);
}

ScriptValue AccessibilityImplementation_method_get_selectionActiveIndex(AccessibilityImplementation self,
                                                                        MethodEnv* env) {
  AotBody cx(env);
  return cx.get(self, "selectionActiveIndex"_name);
}

void AccessibilityProperties_ctor(AccessibilityProperties, MethodEnv*) {}

// ---- automation actions --------------------------------------------------------------------------

void AutomationAction_ctor(AutomationAction, MethodEnv*) {}

String* AutomationAction_get_type(AutomationAction self, MethodEnv*) { return self._type(); }
void AutomationAction_set_type(AutomationAction self, String* value_, MethodEnv*) { self._type(value_); }

// public function MouseAutomationAction(type:String, stageX:Number = 0, stageY:Number = 0, delta:int = 0) {
//   super(); this.type = type; _stageX = stageX; _stageY = stageY; _delta = delta;
// }
void MouseAutomationAction_ctor(MouseAutomationAction self, String* type_, double stageX_, double stageY_,
                                int32_t delta_, MethodEnv* env) {
  AutomationAction::constructSuper(env, self);
  self.type(type_);
  self._stageX(stageX_);
  self._stageY(stageY_);
  self._delta(delta_);
}

double MouseAutomationAction_get_stageX(MouseAutomationAction self, MethodEnv*) { return self._stageX(); }
void MouseAutomationAction_set_stageX(MouseAutomationAction self, double value_, MethodEnv*) { self._stageX(value_); }
double MouseAutomationAction_get_stageY(MouseAutomationAction self, MethodEnv*) { return self._stageY(); }
void MouseAutomationAction_set_stageY(MouseAutomationAction self, double value_, MethodEnv*) { self._stageY(value_); }
int32_t MouseAutomationAction_get_delta(MouseAutomationAction self, MethodEnv*) { return self._delta(); }
void MouseAutomationAction_set_delta(MouseAutomationAction self, int32_t value_, MethodEnv*) { self._delta(value_); }

// public function KeyboardAutomationAction(type:String, keyCode:uint = 0) {
//   super(); this.type = type; _keyCode = keyCode;
// }
void KeyboardAutomationAction_ctor(KeyboardAutomationAction self, String* type_, uint32_t keyCode_, MethodEnv* env) {
  AutomationAction::constructSuper(env, self);
  self.type(type_);
  self._keyCode(keyCode_);
}

uint32_t KeyboardAutomationAction_get_keyCode(KeyboardAutomationAction self, MethodEnv*) { return self._keyCode(); }
void KeyboardAutomationAction_set_keyCode(KeyboardAutomationAction self, uint32_t value_, MethodEnv*) {
  self._keyCode(value_);
}

void ActionGenerator_ctor(ActionGenerator, MethodEnv*) {}
void ActionGenerator_generateActions(ScriptObject*, ArrayObject*, MethodEnv*) {}

// public function generateAction(action:AutomationAction):void { generateActions([action]); }
void ActionGenerator_generateAction(ActionGenerator self, AutomationAction action_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue list = cx.newArray();
  cx.setAt(list, 0, action_);
  self.generateActions(static_cast<ArrayObject*>(valueObject(list)));
}

// ---- Configuration and StageCapture --------------------------------------------------------------

void Configuration_ctor(Configuration, MethodEnv*) {}
// The process-wide settings' text, null when they hold none.
String* Configuration_static_get_testAutomationConfiguration(ClassClosure*, MethodEnv* env) {
  PlayerVmCore* core = playerToplevel(env)->playerCore();
  Player* player = core ? core->player() : nullptr;
  PlayerGlobals* globals = player ? player->globals() : nullptr;
  if (!globals || !globals->hasTestAutomationConfiguration) return nullptr;
  const std::string& text = globals->testAutomationConfiguration;
  return env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}
String* Configuration_static_get_deviceConfiguration(ClassClosure*, MethodEnv*) { return nullptr; }
void Configuration_static_set_deviceConfiguration(ClassClosure*, String*, MethodEnv*) {}

// public function StageCapture() { super(null); }
void StageCapture_ctor(StageCapture self, MethodEnv* env) {
  AotBody cx(env);
  EventDispatcher::constructSuper(env, self, nullptr);
}

void StageCapture_capture(events::EventDispatcherObject*, String*, MethodEnv*) {}
void StageCapture_cancel(events::EventDispatcherObject*, MethodEnv*) {}
BitmapDataObject* StageCapture_captureBitmapData(events::EventDispatcherObject*, MethodEnv*) { return nullptr; }
String* StageCapture_get_fileNameBase(events::EventDispatcherObject*, MethodEnv*) { return nullptr; }
void StageCapture_set_fileNameBase(events::EventDispatcherObject*, String*, MethodEnv*) {}
ScriptObject* StageCapture_get_clipRect(events::EventDispatcherObject*, MethodEnv*) { return nullptr; }
void StageCapture_set_clipRect(events::EventDispatcherObject*, ScriptObject*, MethodEnv*) {}
String* StageCapture_get_captureSource(events::EventDispatcherObject*, MethodEnv*) { return nullptr; }
void StageCapture_set_captureSource(events::EventDispatcherObject*, String*, MethodEnv*) {}
double StageCapture_get_capturePTS(events::EventDispatcherObject*, MethodEnv*) { return 0; }
void StageCapture_set_capturePTS(events::EventDispatcherObject*, double, MethodEnv*) {}

void StageCaptureEvent_ctor(StageCaptureEvent self, String* type_, bool bubbles_, bool cancelable_, String* url_,
                            uint32_t checksum_, double pts_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self.m_url(url_);
  self.m_checksum(checksum_);
  self.m_pts(pts_);
}

String* StageCaptureEvent_get_url(StageCaptureEvent self, MethodEnv*) { return self.m_url(); }
uint32_t StageCaptureEvent_get_checksum(StageCaptureEvent self, MethodEnv*) { return self.m_checksum(); }
double StageCaptureEvent_get_pts(StageCaptureEvent self, MethodEnv*) { return self.m_pts(); }

// The copy does not carry the time stamp.
// public override function clone():Event { return new StageCaptureEvent(type, bubbles, cancelable, url, checksum); }
Event StageCaptureEvent_clone(StageCaptureEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  String* url = self.url();
  uint32_t checksum = self.checksum();
  return StageCaptureEvent(valueObject(cx.construct(cx.lexClass<StageCaptureEvent>(), type, bubbles, cancelable, url,
                                                    checksum)));
}

// public override function toString():String {
//   return formatToString("StageCaptureEvent", "type", "bubbles", "cancelable", "eventPhase", "url", "checksum");
// }
String* StageCaptureEvent_toString(StageCaptureEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "StageCaptureEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "url"_str, "checksum"_str));
}

}  // namespace qz::abc_apilib

#endif
