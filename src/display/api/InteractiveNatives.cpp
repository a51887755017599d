// The natives of pryle.display:InteractiveObject and the input flags of
// Sprite (display.as): mouse and tab behaviour, the focus rectangle and the
// soft keyboard. The stage's pointer cache and the platform's keyboard are
// not there yet: what needs them answers as without a display context.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include "apilib/InteractiveObject.h"
#include "apilib/SimpleButton.h"
#include "apilib/Sprite.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/api/TimelineObjects.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "render/driver/DisplayContext.h"
#include "text/fields/TextFieldCore.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::abc_apilib {

namespace {

using Legacy = DisplayObject::LegacyFlag;

void setFlag(DisplayObject* self, uint32_t bit, bool on) {
  if (on) {
    self->flags |= bit;
  } else {
    self->flags &= ~bit;
  }
}

bool isA(MethodEnv* env, DisplayObject* o, int32_t classIndex) {
  Traits* want = apiBaseClass(env, classIndex)->instanceTraits();
  return want && o->traits() && o->traits()->isSubtypeOf(want);
}

void sendChange(DisplayObject* self, const char* type) {
  self->dispatchSimpleEvent(self->core()->internLatin1Chars(type), true, false);
}

}  // namespace

bool InteractiveObject_get_mouseEnabled(DisplayObject* self, MethodEnv*) {
  return (self->flags & DisplayObject::kMouseEnabled) != 0;
}
void InteractiveObject_set_mouseEnabled(DisplayObject* self, bool enabled, MethodEnv*) {
  setFlag(self, DisplayObject::kMouseEnabled, enabled);
}

bool InteractiveObject_get_doubleClickEnabled(DisplayObject* self, MethodEnv*) {
  return (self->flags & DisplayObject::kDoubleClickEnabled) != 0;
}
void InteractiveObject_set_doubleClickEnabled(DisplayObject* self, bool enabled, MethodEnv*) {
  setFlag(self, DisplayObject::kDoubleClickEnabled, enabled);
}

bool InteractiveObject_get_tabEnabled(DisplayObject* self, MethodEnv* env) {
  // A sprite follows buttonMode until the flag is set.
  if (isA(env, self, kClass_Sprite)) {
    return self->legacyFlag(Legacy::TabEnabled, (self->flags & DisplayObject::kButtonMode) != 0);
  }
  if (isA(env, self, kClass_SimpleButton)) return self->node() && self->legacyFlag(Legacy::TabEnabled, true);
  return self->legacyFlag(Legacy::TabEnabled, false);
}
void InteractiveObject_set_tabEnabled(DisplayObject* self, bool enabled, MethodEnv* env) {
  bool was = InteractiveObject_get_tabEnabled(self, env);
  self->setLegacyFlag(Legacy::TabEnabled, enabled);
  if (was != enabled) sendChange(self, "tabEnabledChange");
}

int32_t InteractiveObject_get_tabIndex(DisplayObject* self, MethodEnv*) {
  return self->node() ? self->node()->instance().tabIndex : -1;
}
void InteractiveObject_set_tabIndex(DisplayObject* self, int32_t index, MethodEnv* env) {
  if (index < -1) {
    auto* top = static_cast<PlayerToplevel*>(env->toplevel());
    top->throwPlayerError(BuiltinClass::RangeError, 2027,
                          {env->core()->internLatin1Chars("tabIndex"), String::fromInteger(env->core(), index, 10)});
  }
  DisplayNode* n = self->node();
  if (!n || n->instance().tabIndex == index) return;
  n->setTabIndex(index);
  sendChange(self, "tabIndexChange");
}

ScriptValue InteractiveObject_get_focusRect(DisplayObject* self, MethodEnv*) {
  int32_t v = self->node() ? self->node()->focusRect() : -1;
  if (v < 0) return kNullObjectValue;
  return v ? kTrueValue : kFalseValue;
}
void InteractiveObject_set_focusRect(DisplayObject* self, ScriptValue value, MethodEnv*) {
  DisplayNode* n = self->node();
  if (!n) return;
  // Only the Boolean true counts as true.
  if (isNullValue(value) || isUndefinedValue(value)) {
    n->setFocusRect(-1);
  } else {
    n->setFocusRect(value == kTrueValue ? 1 : 0);
  }
}

bool InteractiveObject_get_needsSoftKeyboard(DisplayObject* self, MethodEnv*) {
  return (self->flags & DisplayObject::kNeedsSoftKeyboard) != 0;
}
void InteractiveObject_set_needsSoftKeyboard(DisplayObject* self, bool value, MethodEnv*) {
  setFlag(self, DisplayObject::kNeedsSoftKeyboard, value);
}

ScriptObject* InteractiveObject_get_softKeyboardInputAreaOfInterest(DisplayObject* self, MethodEnv*) {
  return self->softKeyboardArea();
}
void InteractiveObject_set_softKeyboardInputAreaOfInterest(DisplayObject* self, ScriptObject* value, MethodEnv*) {
  self->setSoftKeyboardArea(value);
}

namespace {

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  return core ? core->player() : nullptr;
}

// The view of the display context of `stage`, or null.
StageView* viewOf(MainStage* stage) { return stage ? stage->displayContext().view() : nullptr; }

// The view of the player's main stage (its first), or null.
StageView* mainView(MethodEnv* env) {
  Player* player = playerOf(env);
  if (!player) return nullptr;
  for (PlayerStageHooks* hooks : player->stages())
    if (auto* stage = dynamic_cast<MainStage*>(hooks)) return viewOf(stage);
  return nullptr;
}

// The names of the keyboard layouts by stored type; 6 and 7 from API version 68.
constexpr const char* kKeyboardTypes[] = {"default", "punctuation", "url", "number", "contact", "email", "phone",
                                          "decimalpad"};

}  // namespace

bool InteractiveObject_requestSoftKeyboard(DisplayObject* self, MethodEnv* env) {
  // 1. Only an object that asks for a keyboard, on a stage whose view has one to show.
  if (!(self->flags & DisplayObject::kNeedsSoftKeyboard)) return false;
  DisplayObject* stageObject = self->node() ? displaytree::stageOf(self->node()) : nullptr;
  MainStage* stage = stageObject ? mainStageOf(playerOf(env), stageObject->node()) : nullptr;
  StageView* view = viewOf(stage);
  if (!view) return false;
  // 2. The focus moves to the object before the keyboard shows.
  stage->setFocus(self->node());
  // 3.
  const bool shown = view->softKeyboardAvailable() && view->showSoftKeyboard(true);
  // 4. Showing may have moved the focus: it goes back to the object.
  stage->setFocus(self->node());
  return shown;
}

// The keyboard type lives in a text field's core; other objects read "default".
String* InteractiveObject_get_softKeyboard(DisplayObject* self, MethodEnv* env) {
  StageView* view = mainView(env);
  if (!view) return nullptr;
  const TextFieldCore* field = self->node() ? self->node()->textField() : nullptr;
  const int32_t type = view->softKeyboardAvailable() && field ? field->softKeyboardType : 0;
  return env->core()->internLatin1Chars(kKeyboardTypes[type >= 0 && type < 8 ? type : 0]);
}

void InteractiveObject_set_softKeyboard(DisplayObject* self, String* value, MethodEnv* env) {
  StageView* view = mainView(env);
  if (!view || !view->softKeyboardAvailable()) return;
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  const int32_t known = core && core->apiVersion() >= 68 ? 8 : 6;
  for (int32_t type = 0; value && type < known; type++) {
    if (!value->equalsCString(kKeyboardTypes[type])) continue;
    if (TextFieldCore* field = self->node() ? self->node()->textField() : nullptr) {
      field->softKeyboardType = type;
      view->setSoftKeyboardType(type);
    }
    return;
  }
  static_cast<PlayerToplevel*>(env->toplevel())
      ->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars("softKeyboardType")});
}

ScriptValue InteractiveObject_get_accessibilityImplementation(DisplayObject* self, MethodEnv*) {
  ScriptObject* o = self->accessibilityImplementation();
  return o ? objectToValue(o) : kNullObjectValue;
}
void InteractiveObject_set_accessibilityImplementation(DisplayObject* self, ScriptValue value, MethodEnv*) {
  self->setAccessibilityImplementation(isObjectValue(value) && !isNullValue(value) ? valueObject(value) : nullptr);
}

bool Sprite_get_useHandCursor(DisplayObject* self, MethodEnv*) {
  return self->legacyFlag(Legacy::UseHandCursor, true);
}
void Sprite_set_useHandCursor(DisplayObject* self, bool value, MethodEnv*) {
  self->setLegacyFlag(Legacy::UseHandCursor, value);
}

}  // namespace qz::abc_apilib

#endif
