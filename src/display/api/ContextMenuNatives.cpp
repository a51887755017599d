// The context menu of pryle.display:InteractiveObject (display.as): the
// "contextMenu" listener every interactive object but a container gets at
// construction, the menu an editable text field gets when it has none, and
// the natives behind them. The text questions go to the installed
// TextEditQueries; the captions come from the runtime's caption table.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <string>

#include "apilib/InteractiveObject.h"
#include "apilib/NativeMenuItem.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/api/MenuObject.h"
#include "display/api/ContextMenus.h"
#include "display/api/TextEditQueries.h"
#include "display/api/TimelineObjects.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/text/EditStringTable.h"
#include "display/text/RuntimeResources.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {
TextEditQueries gNoTextFields;
TextEditQueries* gQueries = &gNoTextFields;
ClipboardTextProbe gClipboardProbe = nullptr;
}  // namespace

TextEditQueries& textEditQueries() { return *gQueries; }
void setTextEditQueries(TextEditQueries* queries) { gQueries = queries ? queries : &gNoTextFields; }
void setClipboardTextProbe(ClipboardTextProbe probe) { gClipboardProbe = probe; }
bool platformClipboardHasText() { return gClipboardProbe && gClipboardProbe(); }

}  // namespace qz

namespace qz::abc_apilib {

namespace {

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = topOf(env)->playerCore();
  return core ? core->player() : nullptr;
}

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

bool isA(MethodEnv* env, ScriptObject* o, int32_t classIndex) {
  Traits* want = apiBaseClass(env, classIndex)->instanceTraits();
  return o && want && o->traits() && o->traits()->isSubtypeOf(want);
}

ScriptValue getProp(MethodEnv* env, ScriptValue o, const char* name) {
  return topOf(env)->getPublicProperty(o, str(env, name));
}
void setProp(MethodEnv* env, ScriptValue o, const char* name, ScriptValue v) {
  topOf(env)->setPublicProperty(o, str(env, name), v);
}
// o.name(args...); may run script code.
ScriptValue callMethod(MethodEnv* env, ScriptValue o, const char* name, std::initializer_list<ScriptValue> args) {
  PlayerToplevel* top = topOf(env);
  Multiname m(env->core()->publicNamespaceForCurrentApi(), str(env, name));
  ScriptValue argv[8] = {o};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
}

// The weak listener at priority -1 that shows the menu: ordinary listeners run first and may prevent it.
void listenForContextMenu(DisplayObject* self, MethodEnv* env) {
  FunctionObject* handler = boundBlockMethod(self, kMethod_InteractiveObject_onContextMenuEvent, env);
  if (!handler) return;
  events::EventMethods<events::EventDispatcherObject>::addEventListener(self, str(env, "contextMenu"), handler, false,
                                                                        -1, true, env);
}

// The stage's text-edit focus of the stage `self` is on, or null.
DisplayNode* textEditFocus(DisplayObject* self, MethodEnv* env) {
  DisplayObject* stage = self->node() ? displaytree::stageOf(self->node()) : nullptr;
  if (!stage) return nullptr;
  MainStage* main = mainStageOf(playerOf(env), stage->node());
  return main ? main->focus() : stage->focusNode();
}

}  // namespace

void installContextMenuListener(DisplayObject* self, MethodEnv* env) {
  if (!isA(env, self, kClass_DisplayObjectContainer)) listenForContextMenu(self, env);
}

using events::EventDispatcherObject;

menus::MenuObject* InteractiveObject_get_contextMenu(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // 1. An editable text field without a menu gets one: a context menu filled with clipboard items when the
  //    class offers them, else the default edit menu.
  if (InteractiveObject__isRichTextEditor(self, env) && !InteractiveObject_::get_m_contextMenu(self)) {
    ClassClosure* cls = apiBaseClass(env, kClass_ContextMenu);
    ScriptValue argv[1] = {objectToValue(cls)};
    ScriptValue made = cls->construct(0, argv);
    auto* contextMenu = dynamic_cast<menus::MenuObject*>(EventDispatcherObject::ofValue(made));
    if (contextMenu && !isNullValue(getProp(env, made, "clipboardItems"))) {
      InteractiveObject_::set_m_contextMenu(self, contextMenu);
      setProp(env, made, "clipboardItems", objectToValue(InteractiveObject_get_clipboardItems(self, env)));
      setProp(env, made, "clipboardMenu", kTrueValue);
      InteractiveObject_configureClipboardItems(self, getProp(env, made, "clipboardItems"), env);
    } else {
      InteractiveObject_::set_m_contextMenu(self, InteractiveObject__defaultVQ9ContextMenu(self, env));
    }
  }
  // 2.
  return InteractiveObject_::get_m_contextMenu(self);
}

void InteractiveObject_set_contextMenu(DisplayObject* self, menus::MenuObject* menu_, MethodEnv* env) {
  AotFrame frame(env);
  // Containers listen only once a menu is given to them; a second add of the same listener changes nothing.
  listenForContextMenu(self, env);
  InteractiveObject_::set_m_contextMenu(self, menu_);
}

ScriptObject* InteractiveObject_get_clipboardItems(DisplayObject*, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = apiBaseClass(env, kClass_ContextMenuClipboardItems);
  ScriptValue argv[1] = {objectToValue(cls)};
  return valueObject(cls->construct(0, argv));
}

void InteractiveObject_configureClipboardItems(DisplayObject* self, ScriptValue items_, MethodEnv* env) {
  AotFrame frame(env);
  setProp(env, items_, "cut", booleanToValue(InteractiveObject__textCanCut(self, env)));
  setProp(env, items_, "copy", booleanToValue(InteractiveObject__textCanCopy(self, env)));
  setProp(env, items_, "paste", booleanToValue(InteractiveObject__textCanPaste(self, env)));
  setProp(env, items_, "clear", booleanToValue(InteractiveObject__textCanClear(self, env)));
  setProp(env, items_, "selectAll", kTrueValue);
}

void InteractiveObject_onContextMenuEvent(DisplayObject* self, events::EventObject* event_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue event = event_ ? objectToValue(event_) : kNullObjectValue;
  // 1.
  if (valueToBoolean(callMethod(env, event, "isDefaultPrevented", {}))) return;
  // 2.
  EventDispatcherObject* menu = InteractiveObject_get_contextMenu(self, env);
  if (!menu) return;
  // 3.
  InteractiveObject__setContextMenuOwner(self, env);
  // 4. The entries follow the text field's selection as it is now.
  if (InteractiveObject__isRichTextEditor(self, env)) {
    ScriptValue m = objectToValue(InteractiveObject_::get_m_contextMenu(self));
    if (isA(env, valueObject(m), kClass_ContextMenu)) {
      ScriptValue items = getProp(env, m, "clipboardItems");
      if (!isNullValue(items) && !isUndefinedValue(items)) InteractiveObject_configureClipboardItems(self, items, env);
      String* link = InteractiveObject__getTextLinkAtMouse(self, event_, env);
      ScriptValue request = kNullObjectValue;
      if (link && link->length() > 0) {
        ScriptValue argv[2] = {objectToValue(apiBaseClass(env, kClass_URLRequest)), stringToValue(link)};
        request = apiBaseClass(env, kClass_URLRequest)->construct(1, argv);
      }
      setProp(env, m, "link", request);
    } else if (EventDispatcherObject* cut = InteractiveObject_::get__cutItem(self)) {
      auto enable = [&](EventDispatcherObject* item, bool on) {
        setProp(env, item ? objectToValue(item) : kNullObjectValue, "enabled", booleanToValue(on));
      };
      enable(cut, InteractiveObject__textCanCut(self, env));
      enable(InteractiveObject_::get__copyItem(self), InteractiveObject__textCanCopy(self, env));
      enable(InteractiveObject_::get__pasteItem(self), InteractiveObject__textCanPaste(self, env));
      enable(InteractiveObject_::get__deleteItem(self), InteractiveObject__textCanClear(self, env));
      enable(InteractiveObject_::get__selectAllItem(self), true);
    }
  }
  // 5.
  ScriptValue menuValue = objectToValue(menu);
  callMethod(env, menuValue, "dispatchContextMenuSelect", {event});
  callMethod(env, menuValue, "display",
             {getProp(env, objectToValue(self), "stage"), getProp(env, event, "stageX"), getProp(env, event, "stageY")});
  callMethod(env, event, "stopPropagation", {});
}

namespace {

// One entry of the default edit menu: its caption key, its slot, its "select" handler (a method that runs
// _doCommand with the entry's command) and what enables it.
struct EditItemRow {
  const char* key;
  void (*store)(ScriptObject*, menus::MenuItemObject*);
  int32_t handler;
  bool (*enabled)(DisplayObject*, MethodEnv*);
};

bool alwaysEnabled(DisplayObject*, MethodEnv*) { return true; }

}  // namespace

menus::MenuObject* InteractiveObject__defaultVQ9ContextMenu(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  static const EditItemRow kRows[] = {
      {"EDIT__CUT", &InteractiveObject_::set__cutItem, kMethod_InteractiveObject__cutCommand,
       &InteractiveObject__textCanCut},
      {"EDIT__COPY", &InteractiveObject_::set__copyItem, kMethod_InteractiveObject__copyCommand,
       &InteractiveObject__textCanCopy},
      {"EDIT__PASTE", &InteractiveObject_::set__pasteItem, kMethod_InteractiveObject__pasteCommand,
       &InteractiveObject__textCanPaste},
      {"EDIT__DELETE", &InteractiveObject_::set__deleteItem, kMethod_InteractiveObject__clearCommand,
       &InteractiveObject__textCanClear},
      {"EDIT__SELECT_ALL", &InteractiveObject_::set__selectAllItem, kMethod_InteractiveObject__selectAllCommand,
       &alwaysEnabled},
  };
  // 1.
  ClassClosure* menuClass = apiBaseClass(env, kClass_NativeMenu);
  ScriptValue menuArgv[1] = {objectToValue(menuClass)};
  ScriptValue menu = menuClass->construct(0, menuArgv);
  // 2.
  ClassClosure* itemClass = apiBaseClass(env, kClass_NativeMenuItem);
  for (const EditItemRow& row : kRows) {
    ScriptValue argv[2] = {objectToValue(itemClass), stringToValue(InteractiveObject__getEditString(self, str(env, row.key), env))};
    ScriptValue item = itemClass->construct(1, argv);
    row.store(self, static_cast<menus::MenuItemObject*>(EventDispatcherObject::ofValue(item)));
    callMethod(env, menu, "addItem", {item});
    ScriptValue handler = objectToValue(boundBlockMethod(self, row.handler, env));
    callMethod(env, item, "addEventListener", {stringToValue(str(env, "select")), handler, kFalseValue, intToValue(0), kFalseValue});
    setProp(env, item, "enabled", booleanToValue(row.enabled(self, env)));
  }
  // 3.
  return dynamic_cast<menus::MenuObject*>(EventDispatcherObject::ofValue(menu));
}

void InteractiveObject__cutCommand(DisplayObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  InteractiveObject__doCommand(self, str(env, "cut"), env);
}
void InteractiveObject__copyCommand(DisplayObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  InteractiveObject__doCommand(self, str(env, "copy"), env);
}
void InteractiveObject__pasteCommand(DisplayObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  InteractiveObject__doCommand(self, str(env, "paste"), env);
}
void InteractiveObject__clearCommand(DisplayObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  InteractiveObject__doCommand(self, str(env, "clear"), env);
}
void InteractiveObject__selectAllCommand(DisplayObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  InteractiveObject__doCommand(self, str(env, "selectAll"), env);
}

// ---- natives ---------------------------------------------------------------------------------

void InteractiveObject__setContextMenuOwner(DisplayObject* self, MethodEnv* env) {
  if (Player* player = playerOf(env)) player->setContextMenuOwner(self);
}

bool InteractiveObject__isRichTextEditor(DisplayObject* self, MethodEnv*) {
  return self->node() && textEditQueries().isRichTextEditor(self->node());
}

bool InteractiveObject__textCanCut(DisplayObject* self, MethodEnv* env) {
  DisplayNode* focus = textEditFocus(self, env);
  return focus && textEditQueries().canCut(focus);
}
bool InteractiveObject__textCanCopy(DisplayObject* self, MethodEnv* env) {
  DisplayNode* focus = textEditFocus(self, env);
  return focus && textEditQueries().canCopy(focus);
}
bool InteractiveObject__textCanPaste(DisplayObject* self, MethodEnv* env) {
  DisplayNode* focus = textEditFocus(self, env);
  return focus && textEditQueries().canPaste(focus) && platformClipboardHasText();
}
bool InteractiveObject__textCanClear(DisplayObject* self, MethodEnv* env) {
  DisplayNode* focus = textEditFocus(self, env);
  return focus && textEditQueries().canClear(focus);
}

String* InteractiveObject__getTextLinkAtMouse(DisplayObject* self, events::EventObject* event_, MethodEnv* env) {
  DisplayNode* focus = textEditFocus(self, env);
  if (!focus || !event_) return nullptr;
  ScriptValue event = objectToValue(event_);
  double x = valueToNumber(getProp(env, event, "stageX")), y = valueToNumber(getProp(env, event, "stageY"));
  std::string link = textEditQueries().linkAt(focus, x, y);
  if (link.empty()) return nullptr;
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(link.data()), int32_t(link.size()));
}

String* InteractiveObject__getEditString(DisplayObject*, String* key_, MethodEnv* env) {
  if (!key_) return str(env, "");
  Utf8StringCopy key(key_);
  std::string text = EditStringTable::instance([] { return runtimeResourcePath("ContentUIText", "xml"); })
                         .lookup(std::string_view(key.c_str(), size_t(key.length())));
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

void InteractiveObject__doCommand(DisplayObject*, String* command_, MethodEnv* env) {
  if (!command_) return;
  static const char* const kCommands[] = {"cut", "copy", "paste", "clear", "selectAll"};
  for (const char* name : kCommands) {
    if (command_->equals(str(env, name))) {
      ClassClosure* appClass = apiBaseClass(env, kClass_NativeApplication);
      ScriptValue app = getProp(env, objectToValue(appClass), "nativeApplication");
      if (!isNullValue(app) && !isUndefinedValue(app)) callMethod(env, app, name, {});
      return;
    }
  }
}

}  // namespace qz::abc_apilib

#endif
