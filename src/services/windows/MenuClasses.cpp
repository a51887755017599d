// The menus of pryle.display and the context menus of pryle.ui
// (native_menus.as, context_menus.as): the class objects' creation guard,
// the compiled bodies over the items' Array, and the delivery of a chosen
// item's events.
#include "services/windows/MenuClasses.h"

#include "display/events/EventDispatcherObject.h"

#include <initializer_list>

#include "services/application/ApplicationClasses.h"
#include "apilib/ContextMenu.h"
#include "apilib/ContextMenuBuiltInItems.h"
#include "apilib/ContextMenuClipboardItems.h"
#include "apilib/ContextMenuItem.h"
#include "apilib/NativeMenu.h"
#include "apilib/NativeMenuItem.h"
#include "apilib/context_menus_script.h"
#include "apilib/native_menus_script.h"
#include "apilib_block.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"
#include "display/events/NativeClass.h"
#include "display/text/EditStringTable.h"
#include "display/text/RuntimeResources.h"
#include "player/Player.h"
#include "memory/heap/EnterFrame.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/names/Multiname.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::menus {

using events::EventDispatcherObject;
using namespace abc_apilib;

namespace {

constexpr int32_t kFeatureNotAvailable = 3731;

PlayerToplevel* topOf(const ScriptObject* o) { return static_cast<PlayerToplevel*>(o->toplevel()); }

Player* playerOfTop(PlayerToplevel* top) {
  PlayerVmCore* core = top ? top->playerCore() : nullptr;
  return core ? core->player() : nullptr;
}

ClassClosure* apiClassOf(const ScriptObject* o, int32_t index) {
  ClassTable* api = topOf(o)->apiClasses();
  return api ? api->get(static_cast<uint32_t>(index)) : nullptr;
}

bool isA(const ScriptObject* o, int32_t index) {
  ClassClosure* c = o ? apiClassOf(o, index) : nullptr;
  return c && c->isType(objectToValue(const_cast<ScriptObject*>(o)));
}

}  // namespace

ClassClosure* MenuClass::create(DispatchTable* classTable) { return allocate<MenuClass>(classTable); }

MenuClass::MenuClass(DispatchTable* classTable) : ClassClosure(classTable, &MenuClass::createInstance) {
  createPrototypeObject();
}

void MenuClass::checkInstantiation(ClassClosure* cls) {
  auto* top = static_cast<PlayerToplevel*>(cls->toplevel());
  Player* player = playerOfTop(top);
  if (player && player->isRootPlayer()) return;
  top->throwPlayerError(BuiltinClass::IllegalOperationError, kFeatureNotAvailable);
}

ScriptObject* MenuClass::createInstance(ClassClosure* cls) {
  checkInstantiation(cls);
  return events::createNativeInstance<MenuObject>(cls);
}

EventDispatcherObject* menuObjectForPlatformMenu(PlatformMenu* menu, ScriptObject* anyObject) {
  if (!menu) return nullptr;
  if (auto* bound = dynamic_cast<EventDispatcherObject*>(menu->scriptObject())) return bound;
  ClassClosure* cls = apiClassOf(anyObject, kClass_NativeMenu);
  if (!cls) return nullptr;
  ScriptValue none[1] = {objectToValue(cls)};
  auto* made = dynamic_cast<MenuObject*>(valueObject(cls->construct(0, none)));
  if (made) made->bindPlatformMenu(menu);
  return made;
}

ClassClosure* MenuItemClass::create(DispatchTable* classTable) { return allocate<MenuItemClass>(classTable); }

MenuItemClass::MenuItemClass(DispatchTable* classTable) : ClassClosure(classTable, &MenuItemClass::createInstance) {
  createPrototypeObject();
}

ScriptObject* MenuItemClass::createInstance(ClassClosure* cls) {
  ClassClosure* contextItem = apiClassOf(cls, kClass_ContextMenuItem);
  Traits* want = contextItem ? contextItem->instanceTraits() : nullptr;
  if (want && cls->instanceTraits() && cls->instanceTraits()->isSubtypeOf(want)) MenuClass::checkInstantiation(cls);
  return events::createNativeInstance<MenuItemObject>(cls);
}

// ---- The item's platform side ------------------------------------------------------------------

namespace {
constexpr uint32_t kExactTraceFlag = 16;
}

MenuItemListener* MenuItemListener::create(GC* gc, Player* player) {
  return new (gc, kExactTraceFlag) MenuItemListener(player);
}

MenuItemListener::~MenuItemListener() { item_.clear(); }

bool MenuItemListener::trace(GC* gc, size_t cursor) {
  if (cursor == 0) gc->shadeObject(item_.get());
  return false;
}

MenuItemObject* MenuItemListener::scriptItem() const { return static_cast<MenuItemObject*>(item_.get()); }

void MenuItemListener::setScriptItem(MenuItemObject* item) { item_.set(gc(), this, item); }

bool MenuItemListener::select(bool userInitiated) {
  (void)userInitiated;  // a choice is the user's either way: "select" carries nothing of it
  MenuItemObject* item = scriptItem();
  if (!item || !player_ || player_->isClosed() || player_->isContentAborted()) return false;
  if (player_->shouldShutDown()) {
    player_->shutDownInVm();
    return false;
  }
  // The host's entry: the heap's frame, then the player's collector; an
  // out-of-memory abort ends here, nothing chosen.
  bool chosen = false;
  runEntered([&] {
    PlayerScriptScope scope(player_);
    chosen = item->dispatchSelect();
  });
  return chosen;
}

PlatformMenuItem* PlatformMenuItem::create(GC* gc, MenuItemListener* listener, bool isSeparator) {
  return new (gc, kExactTraceFlag) PlatformMenuItem(listener, isSeparator);
}

PlatformMenuItem::PlatformMenuItem(MenuItemListener* listener, bool isSeparator) : separator_(isSeparator) {
  listener_.set(gc(), this, listener);
}

PlatformMenuItem::~PlatformMenuItem() { listener_.clear(); }

bool PlatformMenuItem::trace(GC* gc, size_t cursor) {
  if (cursor == 0) gc->shadeObject(listener_.get());
  return false;
}

MenuItemObject::MenuItemObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

MenuItemObject::~MenuItemObject() { platform_.clear(); }

bool MenuItemObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(platform_.get());
  return more;
}

PlatformMenuItem* MenuItemObject::platformItem() {
  if (!platform_) createPlatformItem();
  return platform_.get();
}

void MenuItemObject::createPlatformItem() {
  Player* player = playerOfTop(topOf(this));
  MenuItemListener* listener = player ? MenuItemListener::create(gc(), player) : nullptr;
  if (listener) listener->setScriptItem(this);
  bindPlatformItem(PlatformMenuItem::create(gc(), listener, NativeMenuItem_::get__isSeparator(this)));
  if (String* label = NativeMenuItem_::get__label(this)) platform_->setLabel(label);
}

bool MenuItemObject::dispatchSelect() { return selectMenuItem(this); }

bool MenuItemObject::dispatchEventOfType(String* type) {
  VmCore* vm = core();
  events::EventHost* host = events::EventHost::of(vm);
  Player* player = playerOfTop(topOf(this));
  if (!type || !player || player->isClosed() || player->isContentAborted() || (host && !host->canDispatch(vm))) {
    return false;
  }
  return dispatchSimpleEvent(type, false, false);
}

MenuItemObject* menuItemObjectForPlatformItem(PlatformMenuItem* item, ScriptObject* anyObject, bool* created) {
  *created = false;
  MenuItemListener* listener = item ? item->listener() : nullptr;
  if (listener && listener->asMenuItemListener() && listener->scriptItem()) return listener->scriptItem();
  *created = true;
  ClassClosure* cls = apiClassOf(anyObject, kClass_NativeMenuItem);
  if (!cls) return nullptr;
  ScriptValue argv[3] = {objectToValue(cls), kNullObjectValue, kFalseValue};
  auto* made = dynamic_cast<MenuItemObject*>(valueObject(cls->construct(2, argv)));
  if (!made) return nullptr;
  made->bindPlatformItem(item);
  if (listener && listener->asMenuItemListener()) listener->setScriptItem(made);
  return made;
}

uint32_t itemCount(ScriptObject* menu) {
  ArrayObject* list = menu ? NativeMenu_::get__items(menu) : nullptr;
  return list ? list->getLength() : 0;
}

EventDispatcherObject* itemAt(ScriptObject* menu, uint32_t index) {
  if (index >= itemCount(menu)) return nullptr;
  return EventDispatcherObject::ofValue(NativeMenu_::get__items(menu)->getByIndex(index));
}

ItemView viewOf(EventDispatcherObject* item) {
  ItemView view;
  if (!item) return view;
  String* label = NativeMenuItem_::get__label(item);
  view.label = label ? utf8String(label) : std::string();
  view.separator = NativeMenuItem_::get__isSeparator(item);
  view.checked = NativeMenuItem_::get__checked(item);
  view.enabled = NativeMenuItem_::get__enabled(item) && !view.separator;
  if (isA(item, kClass_ContextMenuItem) && !ContextMenuItem_::get__visible(item)) view.enabled = false;
  view.submenu = NativeMenuItem_::get__submenu(item);
  return view;
}

namespace {

// The menu whose item opens `menu`, or null.
EventDispatcherObject* parentMenu(ScriptObject* menu) {
  EventDispatcherObject* opener = NativeMenu_::get__opener(menu);
  return opener ? NativeMenuItem_::get__menu(opener) : nullptr;
}

ScriptObject* construct(ClassClosure* cls, std::initializer_list<ScriptValue> args) {
  ScriptValue argv[8] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return valueObject(cls->construct(argc, argv));
}

// 1. Delivers the event through the item's own phases (nobody listening: only its target is set).
// 2. Hands the same event to the listeners of the item's menu and of each menu above it, directly and
//    at target, until a listener stops its propagation.
void deliverSelect(EventDispatcherObject* item, events::EventObject* event) {
  events::PropagationChain chain(item->gc());
  if (item->willTriggerOnPath(event->type(), chain)) {
    item->dispatchEventObject(event, chain);
  } else {
    event->setTarget(item->eventTarget());
  }
  for (EventDispatcherObject* m = NativeMenuItem_::get__menu(item); m && !event->stopPropagation; m = parentMenu(m)) {
    if (!m->willTrigger(event->type())) continue;
    event->setCurrentTarget(m);
    event->eventPhase = events::kAtTarget;
    m->invokeListeners(event, false);
  }
}

// A ContextMenuEvent of `type` through the phases of `target`, naming the
// context gesture's object and the menu's owner.
void dispatchContextMenuEvent(EventDispatcherObject* target, const char* type) {
  VmCore* core = target->core();
  String* name = core->internLatin1Chars(type);
  events::PropagationChain chain(target->gc());
  if (!target->willTriggerOnPath(name, chain)) return;
  Player* player = playerOfTop(topOf(target));
  ScriptObject* mouseTarget = player ? player->contextMenuTarget() : nullptr;
  ScriptObject* owner = player ? player->contextMenuOwner() : nullptr;
  ClassClosure* cls = apiClassOf(target, kClass_ContextMenuEvent);
  if (!cls) return;
  auto* event = events::EventObject::ofValue(objectToValue(
      construct(cls, {stringToValue(name), kFalseValue, kFalseValue, mouseTarget ? objectToValue(mouseTarget) : kNullObjectValue,
                      owner ? objectToValue(owner) : kNullObjectValue})));
  if (event) target->dispatchEventObject(event, chain);
}

// An event of `type` on the menu, then on each of its items while no listener stopped the menu's event.
// Listeners' errors go to the caller (the script that shows the menu).
void broadcast(EventDispatcherObject* menu, const char* typeName) {
  String* type = menu->core()->internLatin1Chars(typeName);
  ClassClosure* eventClass = apiClassOf(menu, kClass_Event);
  auto make = [&] {
    return events::EventObject::ofValue(
        objectToValue(construct(eventClass, {stringToValue(type), kFalseValue, kFalseValue})));
  };
  events::PropagationChain chain(menu->gc());
  events::EventObject* event = nullptr;
  if (menu->willTriggerOnPath(type, chain) && (event = make())) menu->dispatchEventObject(event, chain);
  for (uint32_t i = 0; i < itemCount(menu) && !(event && event->stopPropagation); ++i) {
    EventDispatcherObject* item = itemAt(menu, i);
    events::PropagationChain itemChain(menu->gc());
    if (!item || !item->willTriggerOnPath(type, itemChain)) continue;
    if (events::EventObject* e = make()) item->dispatchEventObject(e, itemChain);
  }
}

}  // namespace

namespace {

struct ClipboardEntryRow {
  const char* key;
  const char* flag;
  const char* command;
};
constexpr ClipboardEntryRow kClipboardEntries[] = {{"EDIT__CUT", "cut", "cut"},
                                                   {"EDIT__COPY", "copy", "copy"},
                                                   {"EDIT__PASTE", "paste", "paste"},
                                                   {"EDIT__DELETE", "clear", "clear"},
                                                   {"EDIT__SELECT_ALL", "selectAll", "selectAll"}};

}  // namespace

std::vector<ItemView> clipboardEntries(EventDispatcherObject* menu) {
  std::vector<ItemView> out;
  if (!menu || !isA(menu, kClass_ContextMenu) || !ContextMenu_::get__clipboardMenu(menu)) return out;
  ScriptObject* flags = ContextMenu_::get__clipboardItems(menu);
  PlayerToplevel* top = topOf(menu);
  EditStringTable& captions = EditStringTable::instance([] { return runtimeResourcePath("ContentUIText", "xml"); });
  for (const ClipboardEntryRow& row : kClipboardEntries) {
    ItemView v;
    v.label = captions.lookup(row.key);
    // Reading a flag may run a getter of a subclass; a failure leaves the entry off.
    guardScript(
        menu->core(), kTryFrameNative,
        [&] {
          v.enabled = flags && valueToBoolean(top->getPublicProperty(objectToValue(flags),
                                                                      menu->core()->internLatin1Chars(row.flag)));
        },
        [&](ThrownValue*) { v.enabled = false; });
    out.push_back(std::move(v));
  }
  return out;
}

bool chooseClipboardEntry(EventDispatcherObject* menu, uint32_t index) {
  std::vector<ItemView> entries = clipboardEntries(menu);
  if (index >= entries.size() || !entries[index].enabled) return false;
  host::NativeApplicationObject* app = host::nativeApplication(menu->toplevel());
  if (!app) return false;
  VmCore* core = menu->core();
  events::EventHost* host = events::EventHost::of(core);
  bool done = true;
  guardScript(
      core, kTryFrameNative,
      [&] {
        PlayerToplevel* top = topOf(menu);
        Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(kClipboardEntries[index].command));
        ScriptValue argv[1] = {objectToValue(app)};
        top->callProperty(objectToValue(app), &m, 0, argv, top->dispatchTableOf(objectToValue(app)));
      },
      [&](ThrownValue* thrown) {
        done = false;
        if (host) host->listenerThrew(menu, thrown);
      });
  return done;
}

bool selectMenuItem(EventDispatcherObject* item) {
  if (!item || !isA(item, kClass_NativeMenuItem)) return false;
  VmCore* core = item->core();
  Player* player = playerOfTop(topOf(item));
  if (!player || player->isClosed() || player->isContentAborted()) return false;
  events::EventHost* host = events::EventHost::of(core);
  if (host && !host->canDispatch(core)) return false;
  if (!viewOf(item).enabled) return false;
  bool chosen = true;
  guardScript(
      core, kTryFrameNative,
      [&] {
        ClassClosure* eventClass = apiClassOf(item, kClass_Event);
        auto* event = events::EventObject::ofValue(objectToValue(
            construct(eventClass, {stringToValue(core->internLatin1Chars("select")), kFalseValue, kFalseValue})));
        if (event) deliverSelect(item, event);
        if (isA(item, kClass_ContextMenuItem)) dispatchContextMenuEvent(item, "menuItemSelect");
      },
      [&](ThrownValue* thrown) {
        chosen = false;
              if (host) host->listenerThrew(item, thrown);
      });
  return chosen;
}

}  // namespace qz::menus

namespace qz::abc_apilib {

using events::EventDispatcherObject;

namespace {

[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(cls, id, args);
}
// A number of the VM's table, by its name there.
[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, ErrorId id, std::initializer_list<String*> args = {}) {
  fail(env, cls, errorNumber(id), args);
}

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

void requireNonNull(MethodEnv* env, const void* value, const char* name) {
  if (!value) fail(env, BuiltinClass::TypeError, ErrorId::NullParameter, {str(env, name)});
}

ArrayObject* newArray(MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

ScriptObject* makeApi(MethodEnv* env, int32_t index, std::initializer_list<ScriptValue> args = {}) {
  ClassClosure* cls = apiBaseClass(env, index);
  ScriptValue argv[8] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return valueObject(cls->construct(argc, argv));
}

ArrayObject* list(EventDispatcherObject* menu) { return NativeMenu_::get__items(menu); }
uint32_t count(EventDispatcherObject* menu) { return list(menu)->getLength(); }

int32_t indexOf(EventDispatcherObject* menu, EventDispatcherObject* item) {
  if (!item) return -1;
  ArrayObject* items = list(menu);
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) {
    if (valueObject(items->getByIndex(i)) == item) return int32_t(i);
  }
  return -1;
}

void checkIndex(MethodEnv* env, int32_t index, uint32_t limit) {
  if (index < 0 || uint32_t(index) > limit) fail(env, BuiltinClass::RangeError, ErrorId::IndexOutOfBounds);
}

// Removes entry `i`, moving the later ones down.
void removeEntry(ArrayObject* items, uint32_t i) {
  uint32_t n = items->getLength();
  for (uint32_t k = i; k + 1 < n; ++k) items->setByIndex(k, items->getByIndex(k + 1));
  items->setLength(n - 1);
}

void insertEntry(ArrayObject* items, uint32_t i, ScriptValue v) {
  uint32_t n = items->getLength();
  items->setLength(n + 1);
  for (uint32_t k = n; k > i; --k) items->setByIndex(k, items->getByIndex(k - 1));
  items->setByIndex(i, v);
}

// True when `menu` is `candidate` or lies below it (a submenu of one of its items, at any depth).
bool isWithin(EventDispatcherObject* menu, EventDispatcherObject* candidate) {
  for (uint32_t depth = 0; menu && depth < 4096; ++depth) {
    if (menu == candidate) return true;
    EventDispatcherObject* opener = NativeMenu_::get__opener(menu);
    menu = opener ? NativeMenuItem_::get__menu(opener) : nullptr;
  }
  return false;
}

// A menu that opens itself, directly or through its submenus, would send a choice round for ever.
void refuseCycle(MethodEnv* env, EventDispatcherObject* menu, EventDispatcherObject* submenu) {
  if (menu && submenu && isWithin(menu, submenu)) fail(env, BuiltinClass::ArgumentError, 2150);
}

void detach(EventDispatcherObject* item) {
  EventDispatcherObject* menu = NativeMenuItem_::get__menu(item);
  if (!menu) return;
  int32_t at = indexOf(menu, item);
  if (at >= 0) removeEntry(list(menu), uint32_t(at));
  NativeMenuItem_::set__menu(item, nullptr);
}

// Every NativeMenuItem's native part is a MenuItemObject.
menus::MenuItemObject* asItemObject(EventDispatcherObject* item) { return static_cast<menus::MenuItemObject*>(item); }

EventDispatcherObject* insertItem(EventDispatcherObject* self, EventDispatcherObject* item, int32_t index,
                                  MethodEnv* env) {
  requireNonNull(env, item, "item");
  refuseCycle(env, self, NativeMenuItem_::get__submenu(item));
  // An item belongs to one menu: adding it elsewhere moves it, and within its menu re-adding moves it too.
  bool here = NativeMenuItem_::get__menu(item) == self;
  checkIndex(env, index, count(self) - (here ? 1 : 0));
  detach(item);
  insertEntry(list(self), uint32_t(index), objectToValue(item));
  NativeMenuItem_::set__menu(item, static_cast<menus::MenuObject*>(self));
  return item;
}

EventDispatcherObject* asItem(MethodEnv* env, ScriptValue v, const char* name) {
  ClassClosure* itemClass = apiBaseClass(env, kClass_NativeMenuItem);
  if (!itemClass->isType(v) || isNullValue(v)) {
    fail(env, BuiltinClass::ArgumentError, ErrorId::ParameterWrongType, {str(env, name), str(env, "NativeMenuItem")});
  }
  return EventDispatcherObject::ofValue(v);
}

ArrayObject* copyItems(EventDispatcherObject* menu, MethodEnv* env) {
  ArrayObject* out = newArray(env);
  ArrayObject* items = list(menu);
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) out->setByIndex(i, items->getByIndex(i));
  return out;
}

void replaceItems(EventDispatcherObject* self, ArrayObject* value, MethodEnv* env) {
  // Every element is checked before the menu changes.
  uint32_t n = value ? value->getLength() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    EventDispatcherObject* item = asItem(env, value->getByIndex(i), "items");
    refuseCycle(env, self, NativeMenuItem_::get__submenu(item));
  }
  NativeMenu_removeAllItems(static_cast<menus::MenuObject*>(self), env);
  for (uint32_t i = 0; i < n; ++i) {
    EventDispatcherObject* item = EventDispatcherObject::ofValue(value->getByIndex(i));
    insertItem(self, item, int32_t(count(self)) - (NativeMenuItem_::get__menu(item) == self ? 1 : 0), env);
  }
}

}  // namespace

namespace {

EventDispatcherObject* cloneItem(EventDispatcherObject* item, MethodEnv* env);

EventDispatcherObject* cloneMenu(EventDispatcherObject* menu, int32_t classIndex, MethodEnv* env) {
  auto* copy = static_cast<EventDispatcherObject*>(makeApi(env, classIndex));
  ArrayObject* items = list(menu);
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) {
    EventDispatcherObject* item = cloneItem(EventDispatcherObject::ofValue(items->getByIndex(i)), env);
    insertItem(copy, item, int32_t(count(copy)), env);
  }
  return copy;
}

ScriptObject* copyFlags(ScriptObject* from, int32_t classIndex, std::initializer_list<const char*> names,
                        MethodEnv* env) {
  ScriptObject* copy = makeApi(env, classIndex);
  if (!from) return copy;
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  for (const char* n : names) {
    String* name = str(env, n);
    top->setPublicProperty(objectToValue(copy), name, top->getPublicProperty(objectToValue(from), name));
  }
  return copy;
}

constexpr std::initializer_list<const char*> kBuiltInFlags = {"save", "zoom", "quality", "play", "loop",
                                                               "rewind", "forwardAndBack", "print"};
constexpr std::initializer_list<const char*> kClipboardFlags = {"cut", "copy", "paste", "clear", "selectAll"};

EventDispatcherObject* cloneItem(EventDispatcherObject* item, MethodEnv* env) {
  String* label = NativeMenuItem_::get__label(item);
  ScriptValue labelValue = label ? stringToValue(label) : kNullObjectValue;
  EventDispatcherObject* copy;
  if (menus::isA(item, kClass_ContextMenuItem)) {
    copy = static_cast<EventDispatcherObject*>(
        makeApi(env, kClass_ContextMenuItem,
                {labelValue, booleanToValue(ContextMenuItem_::get__separatorBefore(item)),
                 booleanToValue(NativeMenuItem_::get__enabled(item)),
                 booleanToValue(ContextMenuItem_::get__visible(item))}));
  } else {
    copy = static_cast<EventDispatcherObject*>(
        makeApi(env, kClass_NativeMenuItem, {labelValue, booleanToValue(NativeMenuItem_::get__isSeparator(item))}));
    NativeMenuItem_::set__enabled(copy, NativeMenuItem_::get__enabled(item));
  }
  NativeMenuItem_::set__name(copy, NativeMenuItem_::get__name(item));
  NativeMenuItem_::set__checked(copy, NativeMenuItem_::get__checked(item));
  NativeMenuItem_::set__data(copy, NativeMenuItem_::get__data(item));
  NativeMenuItem_::set__keyEquivalent(copy, NativeMenuItem_::get__keyEquivalent(item));
  NativeMenuItem_::set__keyEquivalentModifiers(copy, NativeMenuItem_::get__keyEquivalentModifiers(item));
  NativeMenuItem_::set__mnemonicIndex(copy, NativeMenuItem_::get__mnemonicIndex(item));
  if (EventDispatcherObject* sub = NativeMenuItem_::get__submenu(item)) {
    EventDispatcherObject* subCopy =
        cloneMenu(sub, menus::isA(sub, kClass_ContextMenu) ? kClass_ContextMenu : kClass_NativeMenu, env);
    NativeMenuItem_::set__submenu(copy, static_cast<menus::MenuObject*>(subCopy));
    NativeMenu_::set__opener(subCopy, asItemObject(copy));
  }
  return copy;
}

// The root player's menus, and whether its host shows them.
Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  return core ? core->player() : nullptr;
}

bool hostShowsMenus(MethodEnv* env) {
  Player* player = playerOf(env);
  return player && player->isRootPlayer() && player->menuPresenter();
}

}  // namespace

void native_menus_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* dispatcher = apiBaseClass(env, kClass_EventDispatcher);
  defineApiClass(self, env, kClass_NativeMenu, 0, {object, dispatcher});
  defineApiClass(self, env, kClass_NativeMenuItem, 1, {object, dispatcher});
}

void context_menus_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* dispatcher = apiBaseClass(env, kClass_EventDispatcher);
  defineApiClass(self, env, kClass_ContextMenuBuiltInItems, 0, {object});
  defineApiClass(self, env, kClass_ContextMenuClipboardItems, 1, {object});
  defineApiClass(self, env, kClass_ContextMenu, 2, {object, dispatcher, apiBaseClass(env, kClass_NativeMenu)});
  defineApiClass(self, env, kClass_ContextMenuItem, 3, {object, dispatcher, apiBaseClass(env, kClass_NativeMenuItem)});
}

// ---- NativeMenu ----------------------------------------------------------------------------

void NativeMenu_ctor(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  NativeMenu_::NativeMenu_initFields(self);
  events::EventMethods<EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  NativeMenu_::set__items(self, newArray(env));
}

bool NativeMenu_static_get_isSupported(menus::MenuClass*, MethodEnv* env) { return hostShowsMenus(env); }

menus::MenuObject* NativeMenu_get_parent(menus::MenuObject* self, MethodEnv*) {
  return static_cast<menus::MenuObject*>(menus::parentMenu(self));
}

ArrayObject* NativeMenu_get_items(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return copyItems(self, env);
}

void NativeMenu_set_items(menus::MenuObject* self, ArrayObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  replaceItems(self, value_, env);
}

int32_t NativeMenu_get_numItems(menus::MenuObject* self, MethodEnv*) { return int32_t(count(self)); }

menus::MenuItemObject* NativeMenu_addItem(menus::MenuObject* self, menus::MenuItemObject* item_, MethodEnv* env) {
  AotFrame frame(env);
  requireNonNull(env, item_, "item");
  bool here = NativeMenuItem_::get__menu(item_) == self;
  return asItemObject(insertItem(self, item_, int32_t(count(self)) - (here ? 1 : 0), env));
}

menus::MenuItemObject* NativeMenu_addItemAt(menus::MenuObject* self, menus::MenuItemObject* item_, int32_t index_,
                                           MethodEnv* env) {
  AotFrame frame(env);
  return asItemObject(insertItem(self, item_, index_, env));
}

namespace {
EventDispatcherObject* submenuItem(EventDispatcherObject* self, EventDispatcherObject* submenu, int32_t index,
                                   String* label, MethodEnv* env) {
  requireNonNull(env, submenu, "submenu");
  refuseCycle(env, self, submenu);
  checkIndex(env, index, count(self));
  auto* item = static_cast<EventDispatcherObject*>(
      makeApi(env, kClass_NativeMenuItem, {label ? stringToValue(label) : kNullObjectValue, kFalseValue}));
  NativeMenuItem_set_submenu(asItemObject(item), static_cast<menus::MenuObject*>(submenu), env);
  return insertItem(self, item, index, env);
}
}  // namespace

menus::MenuItemObject* NativeMenu_addSubmenu(menus::MenuObject* self, menus::MenuObject* submenu_,
                                            String* label_, MethodEnv* env) {
  AotFrame frame(env);
  return asItemObject(submenuItem(self, submenu_, int32_t(count(self)), label_, env));
}

menus::MenuItemObject* NativeMenu_addSubmenuAt(menus::MenuObject* self, menus::MenuObject* submenu_,
                                              int32_t index_, String* label_, MethodEnv* env) {
  AotFrame frame(env);
  return asItemObject(submenuItem(self, submenu_, index_, label_, env));
}

bool NativeMenu_containsItem(menus::MenuObject* self, menus::MenuItemObject* item_, MethodEnv*) {
  return indexOf(self, item_) >= 0;
}

menus::MenuItemObject* NativeMenu_getItemAt(menus::MenuObject* self, int32_t index_, MethodEnv* env) {
  AotFrame frame(env);
  if (index_ < 0 || uint32_t(index_) >= count(self)) fail(env, BuiltinClass::RangeError, ErrorId::IndexOutOfBounds);
  return asItemObject(EventDispatcherObject::ofValue(list(self)->getByIndex(uint32_t(index_))));
}

menus::MenuItemObject* NativeMenu_getItemByName(menus::MenuObject* self, String* name_, MethodEnv*) {
  ArrayObject* items = list(self);
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) {
    EventDispatcherObject* item = EventDispatcherObject::ofValue(items->getByIndex(i));
    String* name = item ? NativeMenuItem_::get__name(item) : nullptr;
    if (name && name_ && name->equals(name_)) return asItemObject(item);
  }
  return nullptr;
}

int32_t NativeMenu_getItemIndex(menus::MenuObject* self, menus::MenuItemObject* item_, MethodEnv*) {
  return indexOf(self, item_);
}

menus::MenuItemObject* NativeMenu_removeItem(menus::MenuObject* self, menus::MenuItemObject* item_,
                                            MethodEnv* env) {
  AotFrame frame(env);
  requireNonNull(env, item_, "item");
  if (indexOf(self, item_) < 0) fail(env, BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  detach(item_);
  return item_;
}

menus::MenuItemObject* NativeMenu_removeItemAt(menus::MenuObject* self, int32_t index_, MethodEnv* env) {
  AotFrame frame(env);
  if (index_ < 0 || uint32_t(index_) >= count(self)) fail(env, BuiltinClass::RangeError, ErrorId::IndexOutOfBounds);
  EventDispatcherObject* item = EventDispatcherObject::ofValue(list(self)->getByIndex(uint32_t(index_)));
  detach(item);
  return asItemObject(item);
}

void NativeMenu_removeAllItems(menus::MenuObject* self, MethodEnv*) {
  ArrayObject* items = list(self);
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) {
    if (EventDispatcherObject* item = EventDispatcherObject::ofValue(items->getByIndex(i))) {
      NativeMenuItem_::set__menu(item, nullptr);
    }
  }
  items->setLength(0);
}

void NativeMenu_setItemIndex(menus::MenuObject* self, menus::MenuItemObject* item_, int32_t index_,
                             MethodEnv* env) {
  AotFrame frame(env);
  requireNonNull(env, item_, "item");
  int32_t at = indexOf(self, item_);
  if (at < 0) fail(env, BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  if (index_ < 0 || uint32_t(index_) >= count(self)) fail(env, BuiltinClass::RangeError, ErrorId::IndexOutOfBounds);
  removeEntry(list(self), uint32_t(at));
  insertEntry(list(self), uint32_t(index_), objectToValue(item_));
}

void NativeMenu_display(menus::MenuObject* self, DisplayObject* stage_, double stageX_, double stageY_,
                        MethodEnv* env) {
  AotFrame frame(env);
  (void)stage_;
  Player* player = playerOf(env);
  if (!player || !player->isRootPlayer() || !player->menuPresenter()) return;
  // "preparing" lets listeners fill the menu; "displaying" announces it as it is shown.
  menus::broadcast(self, "preparing");
  menus::broadcast(self, "displaying");
  player->menuPresenter()->showMenu(self, stageX_, stageY_);
}

bool NativeMenu_willPerformKeyEquivalent(menus::MenuObject*, ScriptValue, MethodEnv*) { return false; }
bool NativeMenu_performKeyEquivalent(menus::MenuObject*, ScriptValue, MethodEnv*) { return false; }

menus::MenuObject* NativeMenu_clone(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return static_cast<menus::MenuObject*>(cloneMenu(self, kClass_NativeMenu, env));
}

// ---- NativeMenuItem ------------------------------------------------------------------------

void NativeMenuItem_ctor(menus::MenuItemObject* self, String* label_, bool isSeparator_, MethodEnv* env) {
  AotFrame frame(env);
  NativeMenuItem_::NativeMenuItem_initFields(self);
  events::EventMethods<EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  NativeMenuItem_::set__label(self, label_);
  NativeMenuItem_::set__isSeparator(self, isSeparator_);
  NativeMenuItem_::set__keyEquivalent(self, str(env, ""));
  NativeMenuItem_::set__keyEquivalentModifiers(self, newArray(env));
}

menus::MenuObject* NativeMenuItem_get_menu(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__menu(self);
}

menus::MenuObject* NativeMenuItem_get_submenu(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__submenu(self);
}

void NativeMenuItem_set_submenu(menus::MenuItemObject* self, menus::MenuObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  EventDispatcherObject* old = NativeMenuItem_::get__submenu(self);
  if (old == value_) return;
  refuseCycle(env, NativeMenuItem_::get__menu(self), value_);
  if (old) NativeMenu_::set__opener(old, nullptr);
  if (value_) {
    // A menu opens from one item: the item that opened it before lets it go.
    if (EventDispatcherObject* before = NativeMenu_::get__opener(value_)) NativeMenuItem_::set__submenu(before, nullptr);
    NativeMenu_::set__opener(value_, self);
  }
  NativeMenuItem_::set__submenu(self, value_);
}

String* NativeMenuItem_get_label(menus::MenuItemObject* self, MethodEnv*) { return NativeMenuItem_::get__label(self); }
void NativeMenuItem_set_label(menus::MenuItemObject* self, String* value_, MethodEnv*) {
  NativeMenuItem_::set__label(self, value_);
}
String* NativeMenuItem_get_name(menus::MenuItemObject* self, MethodEnv*) { return NativeMenuItem_::get__name(self); }
void NativeMenuItem_set_name(menus::MenuItemObject* self, String* value_, MethodEnv*) {
  NativeMenuItem_::set__name(self, value_);
}
bool NativeMenuItem_get_isSeparator(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__isSeparator(self);
}
bool NativeMenuItem_get_enabled(menus::MenuItemObject* self, MethodEnv*) { return NativeMenuItem_::get__enabled(self); }
void NativeMenuItem_set_enabled(menus::MenuItemObject* self, bool value_, MethodEnv*) {
  NativeMenuItem_::set__enabled(self, value_);
}
bool NativeMenuItem_get_checked(menus::MenuItemObject* self, MethodEnv*) { return NativeMenuItem_::get__checked(self); }
void NativeMenuItem_set_checked(menus::MenuItemObject* self, bool value_, MethodEnv*) {
  NativeMenuItem_::set__checked(self, value_);
}
ScriptValue NativeMenuItem_get_data(menus::MenuItemObject* self, MethodEnv*) { return NativeMenuItem_::get__data(self); }
void NativeMenuItem_set_data(menus::MenuItemObject* self, ScriptValue value_, MethodEnv*) {
  NativeMenuItem_::set__data(self, value_);
}
String* NativeMenuItem_get_keyEquivalent(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__keyEquivalent(self);
}
void NativeMenuItem_set_keyEquivalent(menus::MenuItemObject* self, String* value_, MethodEnv* env) {
  NativeMenuItem_::set__keyEquivalent(self, value_ ? value_ : str(env, ""));
}
ArrayObject* NativeMenuItem_get_keyEquivalentModifiers(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__keyEquivalentModifiers(self);
}
void NativeMenuItem_set_keyEquivalentModifiers(menus::MenuItemObject* self, ArrayObject* value_, MethodEnv* env) {
  NativeMenuItem_::set__keyEquivalentModifiers(self, value_ ? value_ : newArray(env));
}
int32_t NativeMenuItem_get_mnemonicIndex(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__mnemonicIndex(self);
}
void NativeMenuItem_set_mnemonicIndex(menus::MenuItemObject* self, int32_t value_, MethodEnv*) {
  NativeMenuItem_::set__mnemonicIndex(self, value_);
}
bool NativeMenuItem_willPerformKeyEquivalent(menus::MenuItemObject*, ScriptValue, MethodEnv*) { return false; }
bool NativeMenuItem_performKeyEquivalent(menus::MenuItemObject*, ScriptValue, MethodEnv*) { return false; }

menus::MenuItemObject* NativeMenuItem_clone(menus::MenuItemObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return asItemObject(cloneItem(self, env));
}

String* NativeMenuItem_toString(menus::MenuItemObject* self, MethodEnv* env) {
  AotFrame frame(env);
  String* label = NativeMenuItem_::get__label(self);
  String* key = NativeMenuItem_::get__keyEquivalent(self);
  ArrayObject* mods = NativeMenuItem_::get__keyEquivalentModifiers(self);
  std::string text = "[NativeMenuItem label=" + (label ? utf8String(label) : std::string("null"));
  text += " keyEquivalent=" + (key ? utf8String(key) : std::string("null"));
  text += " keyEquivalentChar=" + std::to_string(key && key->length() > 0 ? int32_t(key->charCodeAt(0)) : 0);
  text += " keyEquivalentModifiers=";
  if (!mods) {
    text += "null";
  } else {
    for (uint32_t i = 0, n = mods->getLength(); i < n; ++i) {
      if (i) text += ",";
      text += utf8String(valueToString(env->core(), mods->getByIndex(i)));
    }
  }
  text += "]";
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// ---- the item flags --------------------------------------------------------------------------

void ContextMenuBuiltInItems_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ContextMenuBuiltInItems_::ContextMenuBuiltInItems_initFields(self);
}
ScriptObject* ContextMenuBuiltInItems_clone(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return copyFlags(self, kClass_ContextMenuBuiltInItems, kBuiltInFlags, env);
}

void ContextMenuClipboardItems_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ContextMenuClipboardItems_::ContextMenuClipboardItems_initFields(self);
}
ScriptObject* ContextMenuClipboardItems_clone(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return copyFlags(self, kClass_ContextMenuClipboardItems, kClipboardFlags, env);
}

// ---- ContextMenu -----------------------------------------------------------------------------

void ContextMenu_ctor(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ContextMenu_::ContextMenu_initFields(self);
  NativeMenu_ctor(self, builtins::superConstructorEnv(env));
  ContextMenu_::set__builtInItems(self, makeApi(env, kClass_ContextMenuBuiltInItems));
  // Content before SWF 10 knows no clipboard items.
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* context = top->callerSecurityContext();
  Player* player = playerOf(env);
  int32_t version = context ? context->swfVersion() : player ? player->effectiveSwfVersion() : 10;
  if (version >= 10) ContextMenu_::set__clipboardItems(self, makeApi(env, kClass_ContextMenuClipboardItems));
}

bool ContextMenu_static_get_isSupported(ClassClosure*, MethodEnv* env) { return hostShowsMenus(env); }

ScriptObject* ContextMenu_get_builtInItems(menus::MenuObject* self, MethodEnv*) {
  return ContextMenu_::get__builtInItems(self);
}
void ContextMenu_set_builtInItems(menus::MenuObject* self, ScriptObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  ContextMenu_::set__builtInItems(self, value_ ? value_ : makeApi(env, kClass_ContextMenuBuiltInItems));
}
ArrayObject* ContextMenu_get_customItems(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return copyItems(self, env);
}
void ContextMenu_set_customItems(menus::MenuObject* self, ArrayObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  replaceItems(self, value_, env);
}
ScriptValue ContextMenu_get_link(menus::MenuObject* self, MethodEnv*) { return ContextMenu_::get__link(self); }
void ContextMenu_set_link(menus::MenuObject* self, ScriptValue value_, MethodEnv*) {
  ContextMenu_::set__link(self, value_);
}
bool ContextMenu_get_clipboardMenu(menus::MenuObject* self, MethodEnv*) {
  return ContextMenu_::get__clipboardMenu(self);
}
void ContextMenu_set_clipboardMenu(menus::MenuObject* self, bool value_, MethodEnv*) {
  ContextMenu_::set__clipboardMenu(self, value_);
}
ScriptObject* ContextMenu_get_clipboardItems(menus::MenuObject* self, MethodEnv*) {
  return ContextMenu_::get__clipboardItems(self);
}
void ContextMenu_set_clipboardItems(menus::MenuObject* self, ScriptObject* value_, MethodEnv*) {
  ContextMenu_::set__clipboardItems(self, value_);
}

void ContextMenu_hideBuiltInItems(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* flags = ContextMenu_::get__builtInItems(self);
  if (!flags) return;
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  for (const char* n : kBuiltInFlags) top->setPublicProperty(objectToValue(flags), str(env, n), kFalseValue);
}

void NativeMenu_dispatchContextMenuSelect(menus::MenuObject* self, ScriptValue event_, MethodEnv* env) {
  AotFrame frame(env);
  // The object the gesture was over is the interactive target of the mouse event that opened the menu.
  Player* player = playerOf(env);
  events::EventObject* mouse = events::EventObject::ofValue(event_);
  if (player) player->setContextMenuTarget(mouse ? mouse->target() : nullptr);
  menus::dispatchContextMenuEvent(self, "menuSelect");
}

menus::MenuObject* ContextMenu_clone(menus::MenuObject* self, MethodEnv* env) {
  AotFrame frame(env);
  EventDispatcherObject* copy = cloneMenu(self, kClass_ContextMenu, env);
  ContextMenu_::set__builtInItems(copy, copyFlags(ContextMenu_::get__builtInItems(self), kClass_ContextMenuBuiltInItems,
                                                  kBuiltInFlags, env));
  if (ScriptObject* clip = ContextMenu_::get__clipboardItems(self)) {
    ContextMenu_::set__clipboardItems(copy, copyFlags(clip, kClass_ContextMenuClipboardItems, kClipboardFlags, env));
  }
  ContextMenu_::set__clipboardMenu(copy, ContextMenu_::get__clipboardMenu(self));
  ContextMenu_::set__link(copy, ContextMenu_::get__link(self));
  return static_cast<menus::MenuObject*>(copy);
}

// ---- ContextMenuItem -------------------------------------------------------------------------

void ContextMenuItem_ctor(menus::MenuItemObject* self, String* caption_, bool separatorBefore_, bool enabled_,
                          bool visible_, MethodEnv* env) {
  AotFrame frame(env);
  ContextMenuItem_::ContextMenuItem_initFields(self);
  NativeMenuItem_ctor(self, caption_, false, builtins::superConstructorEnv(env));
  NativeMenuItem_::set__enabled(self, enabled_);
  ContextMenuItem_::set__separatorBefore(self, separatorBefore_);
  ContextMenuItem_::set__visible(self, visible_);
}

String* ContextMenuItem_get_caption(menus::MenuItemObject* self, MethodEnv*) {
  return NativeMenuItem_::get__label(self);
}
void ContextMenuItem_set_caption(menus::MenuItemObject* self, String* value_, MethodEnv*) {
  NativeMenuItem_::set__label(self, value_);
}
bool ContextMenuItem_get_separatorBefore(menus::MenuItemObject* self, MethodEnv*) {
  return ContextMenuItem_::get__separatorBefore(self);
}
void ContextMenuItem_set_separatorBefore(menus::MenuItemObject* self, bool value_, MethodEnv*) {
  ContextMenuItem_::set__separatorBefore(self, value_);
}
bool ContextMenuItem_get_visible(menus::MenuItemObject* self, MethodEnv*) { return ContextMenuItem_::get__visible(self); }
void ContextMenuItem_set_visible(menus::MenuItemObject* self, bool value_, MethodEnv*) {
  ContextMenuItem_::set__visible(self, value_);
}

menus::MenuItemObject* ContextMenuItem_clone(menus::MenuItemObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return asItemObject(cloneItem(self, env));
}

}  // namespace qz::abc_apilib
