// The context menu of pryle.display:InteractiveObject (display.as): the
// "contextMenu" listener every interactive object but a container gets at
// construction, the menu an editable text field gets when it has none, and
// the natives behind them. The text questions go to the installed
// TextEditQueries; the captions come from the runtime's caption table.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <string>

#include "apilib/InteractiveObject.h"
#include "apilib/ContextMenu.h"
#include "apilib/ContextMenuClipboardItems.h"
#include "apilib/Event.h"
#include "apilib/NativeMenu.h"
#include "apilib/NativeMenuItem.h"
#include "apilib/Stage.h"
#include "apilib/URLRequest.h"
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
#include "vm/exec/AotBody.h"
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

// public function get contextMenu():NativeMenu
as::NativeMenu InteractiveObject_get_contextMenu(as::InteractiveObject self, MethodEnv* env) {
  AotBody cx(env);
  // 1. An editable text field without a menu gets one: a context menu filled with clipboard items when the
  //    class offers them, else the default edit menu.
  if (self._isRichTextEditor() && !self.m_contextMenu().raw()) {
    as::ContextMenu contextMenu = as::ContextMenu::make(cx);
    if (contextMenu.clipboardItems().raw()) {
      self.m_contextMenu(contextMenu);
      contextMenu.clipboardItems(self.clipboardItems());
      contextMenu.clipboardMenu(true);
      self.configureClipboardItems(contextMenu.clipboardItems().value());
    } else {
      self.m_contextMenu(self._defaultVQ9ContextMenu());
    }
  }
  // 2.
  return self.m_contextMenu();
}

void InteractiveObject_set_contextMenu(as::InteractiveObject self, as::NativeMenu menu_, MethodEnv* env) {
  AotBody cx(env);
  // Containers listen only once a menu is given to them; a second add of the same listener changes nothing.
  listenForContextMenu(self, env);
  self.m_contextMenu(menu_);
}

// public function get clipboardItems():ContextMenuClipboardItems { return new ContextMenuClipboardItems(); }
as::ContextMenuClipboardItems InteractiveObject_get_clipboardItems(as::InteractiveObject, MethodEnv* env) {
  AotBody cx(env);
  return as::ContextMenuClipboardItems::make(cx);
}

void InteractiveObject_configureClipboardItems(as::InteractiveObject self, ScriptValue items_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(items_, "cut"_name, self._textCanCut());
  cx.set(items_, "copy"_name, self._textCanCopy());
  cx.set(items_, "paste"_name, self._textCanPaste());
  cx.set(items_, "clear"_name, self._textCanClear());
  cx.set(items_, "selectAll"_name, true);
}

void InteractiveObject_onContextMenuEvent(as::InteractiveObject self, as::Event event_, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  if (event_.isDefaultPrevented()) return;
  // 2.
  as::NativeMenu menu = self.contextMenu();
  if (!menu.raw()) return;
  // 3.
  self._setContextMenuOwner();
  // 4. The entries follow the text field's selection as it is now.
  if (self._isRichTextEditor()) {
    as::NativeMenu m = self.m_contextMenu();
    if (isA(env, m.raw(), kClass_ContextMenu)) {
      as::ContextMenu contextMenu(m.raw());
      as::ContextMenuClipboardItems items = contextMenu.clipboardItems();
      if (items.raw()) self.configureClipboardItems(items.value());
      String* link = self._getTextLinkAtMouse(event_);
      as::URLRequest request = nullptr;
      if (link && link->length() > 0) request = as::URLRequest::make(cx, link);
      contextMenu.link(request.value());
    } else if (as::NativeMenuItem cut = self._cutItem(); cut.raw()) {
      cut.enabled(self._textCanCut());
      self._copyItem().enabled(self._textCanCopy());
      self._pasteItem().enabled(self._textCanPaste());
      self._deleteItem().enabled(self._textCanClear());
      self._selectAllItem().enabled(true);
    }
  }
  // 5.
  menu.dispatchContextMenuSelect(cx.box(event_));
  as::Stage stage(self.stage());
  double stageX = cx.toNumber(cx.get(event_, "stageX"_name));
  double stageY = cx.toNumber(cx.get(event_, "stageY"_name));
  menu.display(stage, stageX, stageY);
  event_.stopPropagation();
}

namespace {

// One entry of the default edit menu: its caption key, its field, its "select" handler (a method that runs
// _doCommand with the entry's command) and what enables it.
struct EditItemRow {
  PoolString key;
  void (*store)(as::InteractiveObject, as::NativeMenuItem);
  int32_t handler;
  bool (*enabled)(as::InteractiveObject);
};

}  // namespace

as::NativeMenu InteractiveObject__defaultVQ9ContextMenu(as::InteractiveObject self, MethodEnv* env) {
  AotBody cx(env);
  static const EditItemRow kRows[] = {
      {"EDIT__CUT"_str, [](as::InteractiveObject o, as::NativeMenuItem i) { o._cutItem(i); },
       kMethod_InteractiveObject__cutCommand, [](as::InteractiveObject o) { return o._textCanCut(); }},
      {"EDIT__COPY"_str, [](as::InteractiveObject o, as::NativeMenuItem i) { o._copyItem(i); },
       kMethod_InteractiveObject__copyCommand, [](as::InteractiveObject o) { return o._textCanCopy(); }},
      {"EDIT__PASTE"_str, [](as::InteractiveObject o, as::NativeMenuItem i) { o._pasteItem(i); },
       kMethod_InteractiveObject__pasteCommand, [](as::InteractiveObject o) { return o._textCanPaste(); }},
      {"EDIT__DELETE"_str, [](as::InteractiveObject o, as::NativeMenuItem i) { o._deleteItem(i); },
       kMethod_InteractiveObject__clearCommand, [](as::InteractiveObject o) { return o._textCanClear(); }},
      {"EDIT__SELECT_ALL"_str, [](as::InteractiveObject o, as::NativeMenuItem i) { o._selectAllItem(i); },
       kMethod_InteractiveObject__selectAllCommand, [](as::InteractiveObject) { return true; }},
  };
  // 1.
  as::NativeMenu menu = as::NativeMenu::make(cx);
  // 2.
  for (const EditItemRow& row : kRows) {
    as::NativeMenuItem item = as::NativeMenuItem::make(cx, self._getEditString(cx.str(row.key)));
    row.store(self, item);
    menu.addItem(item);
    FunctionObject* handler = boundBlockMethod(self, row.handler, env);
    cx.call(item, "addEventListener"_name, "select"_str, handler, false, 0, false);
    item.enabled(row.enabled(self));
  }
  // 3.
  return menu;
}

void InteractiveObject__cutCommand(as::InteractiveObject self, as::Event, MethodEnv* env) {
  AotBody cx(env);
  self._doCommand(cx.str("cut"_str));
}
void InteractiveObject__copyCommand(as::InteractiveObject self, as::Event, MethodEnv* env) {
  AotBody cx(env);
  self._doCommand(cx.str("copy"_str));
}
void InteractiveObject__pasteCommand(as::InteractiveObject self, as::Event, MethodEnv* env) {
  AotBody cx(env);
  self._doCommand(cx.str("paste"_str));
}
void InteractiveObject__clearCommand(as::InteractiveObject self, as::Event, MethodEnv* env) {
  AotBody cx(env);
  self._doCommand(cx.str("clear"_str));
}
void InteractiveObject__selectAllCommand(as::InteractiveObject self, as::Event, MethodEnv* env) {
  AotBody cx(env);
  self._doCommand(cx.str("selectAll"_str));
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
