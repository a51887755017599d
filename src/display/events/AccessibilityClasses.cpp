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
#include "apilib/accessibility_script.h"
#include "apilib/automation_script.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using events::EventObject;
using namespace events::bodies;

namespace {

constexpr int32_t kFeatureNotAvailable = 2014;
constexpr int32_t kAccRoleNotOverridden = 2143;
constexpr int32_t kAccStateNotOverridden = 2144;

PlayerToplevel* playerToplevel(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

}  // namespace

void accessibility_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_Accessibility, 0, {object});
  defineApiClass(self, env, kClass_AccessibilityImplementation, 1, {object});
  defineApiClass(self, env, kClass_AccessibilityProperties, 2, {object});
  defineApiClass(self, env, kClass_ISearchableText, 3, {});
  defineApiClass(self, env, kClass_ISimpleTextSelection, 4, {});
}

void automation_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* action = nullptr;
  defineApiClass(self, env, kClass_AutomationAction, 0, {object});
  action = apiBaseClass(env, kClass_AutomationAction);
  defineApiClass(self, env, kClass_MouseAutomationAction, 1, {object, action});
  defineApiClass(self, env, kClass_KeyboardAutomationAction, 2, {object, action});
  defineApiClass(self, env, kClass_ActionGenerator, 3, {object});
  defineApiClass(self, env, kClass_Configuration, 4, {object});
  defineApiClass(self, env, kClass_StageCapture, 5, {object, apiBaseClass(env, kClass_EventDispatcher)});
  defineApiClass(self, env, kClass_StageCaptureEvent, 6, {object, apiBaseClass(env, kClass_Event)});
}

// ---- Accessibility -------------------------------------------------------------------------------

void Accessibility_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

bool Accessibility_static_get_active(ClassClosure*, MethodEnv*) { return false; }

void Accessibility_static_sendEvent(ClassClosure*, DisplayObject*, uint32_t, uint32_t, bool, MethodEnv* env) {
  playerToplevel(env)->throwPlayerError(BuiltinClass::IllegalOperationError, kFeatureNotAvailable);
}

// Only the root player has properties to update, and it cannot.
void Accessibility_static_updateProperties(ClassClosure*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (player && player->isRootPlayer()) {
    playerToplevel(env)->throwPlayerError(BuiltinClass::IllegalOperationError, kFeatureNotAvailable);
  }
}

// ---- AccessibilityImplementation: the defaults every implementation overrides --------------------

void AccessibilityImplementation_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  AccessibilityImplementation_::AccessibilityImplementation_initFields(self);
}

uint32_t AccessibilityImplementation_method_get_accRole(ScriptObject*, uint32_t, MethodEnv* env) {
  playerToplevel(env)->throwPlayerError(BuiltinClass::Error, kAccRoleNotOverridden);
}

String* AccessibilityImplementation_method_get_accName(ScriptObject*, uint32_t, MethodEnv*) { return nullptr; }
String* AccessibilityImplementation_method_get_accValue(ScriptObject*, uint32_t, MethodEnv*) { return nullptr; }

uint32_t AccessibilityImplementation_method_get_accState(ScriptObject*, uint32_t, MethodEnv* env) {
  playerToplevel(env)->throwPlayerError(BuiltinClass::Error, kAccStateNotOverridden);
}

String* AccessibilityImplementation_method_get_accDefaultAction(ScriptObject*, uint32_t, MethodEnv*) { return nullptr; }
void AccessibilityImplementation_accDoDefaultAction(ScriptObject*, uint32_t, MethodEnv*) {}
bool AccessibilityImplementation_isLabeledBy(ScriptObject*, ScriptObject*, MethodEnv*) { return false; }
ArrayObject* AccessibilityImplementation_getChildIDArray(ScriptObject*, MethodEnv*) { return nullptr; }
ScriptValue AccessibilityImplementation_accLocation(ScriptObject*, uint32_t, MethodEnv*) { return kNullObjectValue; }
ArrayObject* AccessibilityImplementation_method_get_accSelection(ScriptObject*, MethodEnv*) { return nullptr; }
uint32_t AccessibilityImplementation_method_get_accFocus(ScriptObject*, MethodEnv*) { return 0; }
void AccessibilityImplementation_accSelect(ScriptObject*, uint32_t, uint32_t, MethodEnv*) {}

// Looked up by name: a subclass with a text selection answers through its own getter.
ScriptValue AccessibilityImplementation_method_get_selectionAnchorIndex(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return playerToplevel(env)->getPublicProperty(objectToValue(self),
                                                env->core()->internLatin1Chars("selectionAnchorIndex"));
}

ScriptValue AccessibilityImplementation_method_get_selectionActiveIndex(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return playerToplevel(env)->getPublicProperty(objectToValue(self),
                                                env->core()->internLatin1Chars("selectionActiveIndex"));
}

void AccessibilityProperties_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  AccessibilityProperties_::AccessibilityProperties_initFields(self);
}

// ---- automation actions --------------------------------------------------------------------------

void AutomationAction_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  AutomationAction_::AutomationAction_initFields(self);
}

String* AutomationAction_get_type(ScriptObject* self, MethodEnv*) { return AutomationAction_::get__type(self); }
void AutomationAction_set_type(ScriptObject* self, String* value, MethodEnv*) {
  AutomationAction_::set__type(self, value);
}

void MouseAutomationAction_ctor(ScriptObject* self, String* type, double stageX, double stageY, int32_t delta,
                                MethodEnv* env) {
  AotFrame frame(env);
  MouseAutomationAction_::MouseAutomationAction_initFields(self);
  AutomationAction_ctor(self, builtins::superConstructorEnv(env));
  AutomationAction_set_type(self, type, env);
  MouseAutomationAction_::set__stageX(self, stageX);
  MouseAutomationAction_::set__stageY(self, stageY);
  MouseAutomationAction_::set__delta(self, delta);
}

double MouseAutomationAction_get_stageX(ScriptObject* self, MethodEnv*) { return MouseAutomationAction_::get__stageX(self); }
void MouseAutomationAction_set_stageX(ScriptObject* self, double v, MethodEnv*) { MouseAutomationAction_::set__stageX(self, v); }
double MouseAutomationAction_get_stageY(ScriptObject* self, MethodEnv*) { return MouseAutomationAction_::get__stageY(self); }
void MouseAutomationAction_set_stageY(ScriptObject* self, double v, MethodEnv*) { MouseAutomationAction_::set__stageY(self, v); }
int32_t MouseAutomationAction_get_delta(ScriptObject* self, MethodEnv*) { return MouseAutomationAction_::get__delta(self); }
void MouseAutomationAction_set_delta(ScriptObject* self, int32_t v, MethodEnv*) { MouseAutomationAction_::set__delta(self, v); }

void KeyboardAutomationAction_ctor(ScriptObject* self, String* type, uint32_t keyCode, MethodEnv* env) {
  AotFrame frame(env);
  KeyboardAutomationAction_::KeyboardAutomationAction_initFields(self);
  AutomationAction_ctor(self, builtins::superConstructorEnv(env));
  AutomationAction_set_type(self, type, env);
  KeyboardAutomationAction_::set__keyCode(self, keyCode);
}

uint32_t KeyboardAutomationAction_get_keyCode(ScriptObject* self, MethodEnv*) {
  return KeyboardAutomationAction_::get__keyCode(self);
}
void KeyboardAutomationAction_set_keyCode(ScriptObject* self, uint32_t v, MethodEnv*) {
  KeyboardAutomationAction_::set__keyCode(self, v);
}

void ActionGenerator_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void ActionGenerator_generateActions(ScriptObject*, ArrayObject*, MethodEnv*) {}

// A one-element Array of the action, to generateActions.
void ActionGenerator_generateAction(ScriptObject* self, ScriptObject* action, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue item = action ? objectToValue(action) : kNullObjectValue;
  auto* list = static_cast<ArrayObject*>(aotNewArrayFromEnv(env, &item, 1));
  ActionGenerator_generateActions(self, list, env);
}

// ---- Configuration and StageCapture --------------------------------------------------------------

void Configuration_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
// The process-wide settings' text, null when they hold none.
String* Configuration_static_get_testAutomationConfiguration(ClassClosure*, MethodEnv* env) {
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  PlayerVmCore* core = top->playerCore();
  Player* player = core ? core->player() : nullptr;
  PlayerGlobals* globals = player ? player->globals() : nullptr;
  if (!globals || !globals->hasTestAutomationConfiguration) return nullptr;
  const std::string& text = globals->testAutomationConfiguration;
  return env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}
String* Configuration_static_get_deviceConfiguration(ClassClosure*, MethodEnv*) { return nullptr; }
void Configuration_static_set_deviceConfiguration(ClassClosure*, String*, MethodEnv*) {}

void StageCapture_ctor(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  events::EventMethods<events::EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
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

void StageCaptureEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, String* url,
                            uint32_t checksum, double pts, MethodEnv* env) {
  AotFrame frame(env);
  StageCaptureEvent_::StageCaptureEvent_initFields(self);
  eventBaseCtor(self, type, bubbles, cancelable, env);
  StageCaptureEvent_::set_m_url(self, url);
  StageCaptureEvent_::set_m_checksum(self, checksum);
  StageCaptureEvent_::set_m_pts(self, pts);
}

QZ_SLOT_GET(StageCaptureEvent, url, m_url, String*)
QZ_SLOT_GET(StageCaptureEvent, checksum, m_checksum, uint32_t)
QZ_SLOT_GET(StageCaptureEvent, pts, m_pts, double)
// The copy does not carry the time stamp.
QZ_EVENT_CLONE(StageCaptureEvent, "url", "checksum")
QZ_EVENT_TO_STRING(StageCaptureEvent, "StageCaptureEvent", "type", "bubbles", "cancelable", "eventPhase", "url",
                   "checksum")

}  // namespace qz::abc_apilib

#endif
