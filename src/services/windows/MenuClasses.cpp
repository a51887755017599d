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
#include "vm/exec/AotBody.h"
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

// The cast is unchecked: the objects passed here must belong to a player's toplevel.
PlayerToplevel* topOf(const ScriptObject* o) { return static_cast<PlayerToplevel*>(o->toplevel()); }

// Null passes through at both steps, so callers test one result for a missing toplevel, core or
// player.
Player* playerOfTop(PlayerToplevel* top) {
  PlayerVmCore* core = top ? top->playerCore() : nullptr;
  return core ? core->player() : nullptr;
}

// The object serves only to reach its toplevel's class table. Without a table the answer is null,
// which callers test or hand on as "not of that class".
ClassClosure* apiClassOf(const ScriptObject* o, int32_t index) {
  ClassTable* api = topOf(o)->apiClasses();
  return api ? api->get(static_cast<uint32_t>(index)) : nullptr;
}

// A null object or an unavailable class answers false. The const_cast is there because script
// values hold non-const pointers; the object is only tested.
bool isA(const ScriptObject* o, int32_t index) {
  ClassClosure* c = o ? apiClassOf(o, index) : nullptr;
  return c && c->isType(objectToValue(const_cast<ScriptObject*>(o)));
}

}  // namespace

ClassClosure* MenuClass::create(DispatchTable* classTable) { return allocate<MenuClass>(classTable); }

// Handing createInstance to the base as the instance factory is what puts the creation check in
// the path of making a menu.
MenuClass::MenuClass(DispatchTable* classTable) : ClassClosure(classTable, &MenuClass::createInstance) {
  createPrototypeObject();
}

// Returns quietly only for a root player; with another player, or none at all, it throws.
// MenuItemClass shares this check for context menu items.
void MenuClass::checkInstantiation(ClassClosure* cls) {
  auto* top = static_cast<PlayerToplevel*>(cls->toplevel());
  Player* player = playerOfTop(top);
  if (player && player->isRootPlayer()) return;
  top->throwPlayerError(ErrorId::FeatureNotAvailableHere);
}

// The check comes before allocation, so a refused creation leaves no half-made menu behind.
ScriptObject* MenuClass::createInstance(ClassClosure* cls) {
  checkInstantiation(cls);
  return events::createNativeInstance<MenuObject>(cls);
}

// Finds or makes the script object for a platform menu. One already bound is returned as it is,
// which keeps its identity and listeners; otherwise a NativeMenu is constructed and bound.
// `anyObject` only leads to the class table. Null means there was no menu, no class, or no
// MenuObject from the construction.
EventDispatcherObject* menuObjectForPlatformMenu(PlatformMenu* menu, ScriptObject* anyObject) {
  if (!menu) return nullptr;
  if (auto* bound = dynamic_cast<EventDispatcherObject*>(menu->scriptObject())) return bound;
  ClassClosure* cls = apiClassOf(anyObject, kClass_NativeMenu);
  if (!cls) return nullptr;
  // Slot 0 of the argument array holds the receiver and the count leaves it out, so a call with no
  // arguments still needs one slot.
  ScriptValue none[1] = {objectToValue(cls)};
  auto* made = dynamic_cast<MenuObject*>(valueObject(cls->construct(0, none)));
  if (made) made->bindPlatformMenu(menu);
  return made;
}

ClassClosure* MenuItemClass::create(DispatchTable* classTable) { return allocate<MenuItemClass>(classTable); }

MenuItemClass::MenuItemClass(DispatchTable* classTable) : ClassClosure(classTable, &MenuItemClass::createInstance) {
  createPrototypeObject();
}

// A NativeMenuItem can be created in any player, but ContextMenuItem and its subclasses need the
// root player, as menus do. The test compares instance traits by subtype because `cls` may be a
// subclass declared by content.
ScriptObject* MenuItemClass::createInstance(ClassClosure* cls) {
  ClassClosure* contextItem = apiClassOf(cls, kClass_ContextMenuItem);
  Traits* want = contextItem ? contextItem->instanceTraits() : nullptr;
  if (want && cls->instanceTraits() && cls->instanceTraits()->isSubtypeOf(want)) MenuClass::checkInstantiation(cls);
  return events::createNativeInstance<MenuItemObject>(cls);
}

// ---- The item's platform side ------------------------------------------------------------------

namespace {
// Both platform-side classes below are allocated with this flag, and both override trace to report
// the one reference they hold. A reference added to either must be shaded there too.
constexpr uint32_t kExactTraceFlag = 16;
}

MenuItemListener* MenuItemListener::create(GC* gc, Player* player) {
  return new (gc, kExactTraceFlag) MenuItemListener(player);
}

MenuItemListener::~MenuItemListener() { item_.clear(); }

// The single reference is shaded on the first call, at cursor 0, and false reports that nothing
// remains to be traced.
bool MenuItemListener::trace(GC* gc, size_t cursor) {
  if (cursor == 0) gc->shadeObject(item_.get());
  return false;
}

// The downcast needs no check because setScriptItem accepts a MenuItemObject and is the setter for
// this reference.
MenuItemObject* MenuItemListener::scriptItem() const { return static_cast<MenuItemObject*>(item_.get()); }

void MenuItemListener::setScriptItem(MenuItemObject* item) { item_.set(gc(), this, item); }

// Entry point for a choice made in the host's menu. It returns true only if the item's "select"
// went out without an error; a missing item and a closed or aborted player give false before any
// script runs.
bool MenuItemListener::select(bool userInitiated) {
  (void)userInitiated;  // a choice is the user's either way: "select" carries nothing of it
  MenuItemObject* item = scriptItem();
  if (!item || !player_ || player_->isClosed() || player_->isContentAborted()) return false;
  // A pending shutdown is carried out here instead of delivering the choice, so no listener runs
  // in a player that is about to end.
  if (player_->shouldShutDown()) {
    player_->shutDownInVm();
    return false;
  }
  // The host's entry: the heap's frame, then the player's collector; an
  // out-of-memory abort ends here, nothing chosen.
  bool chosen = false;
  runEntered([&] {
    // The scope must surround the dispatch, since the listeners run script and this call comes
    // from outside it. `chosen` is set last, so it stays false if the entered block is abandoned.
    PlayerScriptScope scope(player_);
    chosen = item->dispatchSelect();
  });
  return chosen;
}

PlatformMenuItem* PlatformMenuItem::create(GC* gc, MenuItemListener* listener, bool isSeparator) {
  return new (gc, kExactTraceFlag) PlatformMenuItem(listener, isSeparator);
}

// The listener may be null: createPlatformItem passes none when it finds no player, and
// menuItemObjectForPlatformItem allows for that.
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

// The base class may need several calls to trace its own part, so its answer is the one returned.
// The platform reference is added once, at cursor 0.
bool MenuItemObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(platform_.get());
  return more;
}

// The platform side is made on first request, unless bindPlatformItem has supplied one already.
// Later calls return the same object.
PlatformMenuItem* MenuItemObject::platformItem() {
  if (!platform_) createPlatformItem();
  return platform_.get();
}

// Links script item, listener and platform item. The listener learns its script item before the
// platform item is bound, so a choice arriving through the platform item can find its way back.
// Without a player the item is built with no listener.
void MenuItemObject::createPlatformItem() {
  Player* player = playerOfTop(topOf(this));
  MenuItemListener* listener = player ? MenuItemListener::create(gc(), player) : nullptr;
  if (listener) listener->setScriptItem(this);
  bindPlatformItem(PlatformMenuItem::create(gc(), listener, NativeMenuItem_::get__isSeparator(this)));
  if (String* label = NativeMenuItem_::get__label(this)) platform_->setLabel(label);
}

bool MenuItemObject::dispatchSelect() { return selectMenuItem(this); }

// Sends a plain event that neither bubbles nor can be cancelled. False covers a null type, a
// missing, closed or aborted player, and a host that cannot dispatch now, as well as the
// dispatch's own false.
bool MenuItemObject::dispatchEventOfType(String* type) {
  VmCore* vm = core();
  events::EventHost* host = events::EventHost::of(vm);
  Player* player = playerOfTop(topOf(this));
  if (!type || !player || player->isClosed() || player->isContentAborted() || (host && !host->canDispatch(vm))) {
    return false;
  }
  return dispatchSimpleEvent(type, false, false);
}

// Finds or makes the script item for a platform item. `*created` becomes true as soon as no
// existing item is found, before construction is tried, so callers must also test the result for
// null.
MenuItemObject* menuItemObjectForPlatformItem(PlatformMenuItem* item, ScriptObject* anyObject, bool* created) {
  *created = false;
  MenuItemListener* listener = item ? item->listener() : nullptr;
  if (listener && listener->asMenuItemListener() && listener->scriptItem()) return listener->scriptItem();
  *created = true;
  ClassClosure* cls = apiClassOf(anyObject, kClass_NativeMenuItem);
  if (!cls) return nullptr;
  // Slot 0 is the receiver, then a null label and isSeparator false: two arguments, as the count
  // passed to construct says.
  ScriptValue argv[3] = {objectToValue(cls), kNullObjectValue, kFalseValue};
  auto* made = dynamic_cast<MenuItemObject*>(valueObject(cls->construct(2, argv)));
  if (!made) return nullptr;
  made->bindPlatformItem(item);
  // Linking back lets the next lookup return this same object instead of building a second one for
  // the same platform item.
  if (listener && listener->asMenuItemListener()) listener->setScriptItem(made);
  return made;
}

// A null menu and a menu without a list both count as 0, so loops over them simply do not run.
uint32_t itemCount(ScriptObject* menu) {
  ArrayObject* list = menu ? NativeMenu_::get__items(menu) : nullptr;
  return list ? list->getLength() : 0;
}

// The bounds test also covers a null menu, whose count is 0, so the list is dereferenced only when
// it exists. The result is null for an entry that is not an event dispatcher.
EventDispatcherObject* itemAt(ScriptObject* menu, uint32_t index) {
  if (index >= itemCount(menu)) return nullptr;
  return EventDispatcherObject::ofValue(NativeMenu_::get__items(menu)->getByIndex(index));
}

// Takes a snapshot of what a presenter shows. `enabled` combines several properties and is also
// what selectMenuItem goes by, so display and choice follow one rule.
ItemView viewOf(EventDispatcherObject* item) {
  ItemView view;
  if (!item) return view;
  String* label = NativeMenuItem_::get__label(item);
  view.label = label ? utf8String(label) : std::string();
  view.separator = NativeMenuItem_::get__isSeparator(item);
  view.checked = NativeMenuItem_::get__checked(item);
  // A separator can't be chosen even if its own enabled flag is true.
  view.enabled = NativeMenuItem_::get__enabled(item) && !view.separator;
  // A hidden context item is reported as disabled rather than left out: enabled=true with
  // visible=false gives false here.
  if (isA(item, kClass_ContextMenuItem) && !ContextMenuItem_::get__visible(item)) view.enabled = false;
  view.submenu = NativeMenuItem_::get__submenu(item);
  return view;
}

namespace {

// The menu whose item opens `menu`, or null.
EventDispatcherObject* parentMenu(ScriptObject* menu) {
  // Climbs one level in two hops, from the menu to the item that opens it and on to the menu
  // holding that item. Either may be missing, which ends the climb with null.
  EventDispatcherObject* opener = NativeMenu_::get__opener(menu);
  return opener ? NativeMenuItem_::get__menu(opener) : nullptr;
}

ScriptObject* construct(ClassClosure* cls, std::initializer_list<ScriptValue> args) {
  // Slot 0 carries the class, which leaves room for seven arguments; the calls here pass three or
  // five. The list's length is not tested, so a longer call needs a larger array.
  ScriptValue argv[8] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return valueObject(cls->construct(argc, argv));
}

// 1. Delivers the event through the item's own phases (nobody listening: only its target is set).
// 2. Hands the same event to the listeners of the item's menu and of each menu above it, directly and
//    at target, until a listener stops its propagation.
void deliverSelect(EventDispatcherObject* item, events::EventObject* event) {
  // willTriggerOnPath receives the chain and dispatchEventObject then uses it, so the two calls
  // must share one chain object.
  events::PropagationChain chain(item->gc());
  if (item->willTriggerOnPath(event->type(), chain)) {
    item->dispatchEventObject(event, chain);
  } else {
    // The menus' listeners below still need to see which item was chosen, even when nobody listens
    // on the item's own path.
    event->setTarget(item->eventTarget());
  }
  // For File > Recent > Notes, a choice of Notes reaches the Recent menu first, then the File
  // menu. Stopping is tested before each menu, so a listener on the item itself can keep the event
  // from all of them.
  for (EventDispatcherObject* m = NativeMenuItem_::get__menu(item); m && !event->stopPropagation; m = parentMenu(m)) {
    if (!m->willTrigger(event->type())) continue;
    // Only the current target changes from menu to menu; the target stays the chosen item.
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
  // Returning before construction means that no event object is made when nobody on the path
  // listens.
  if (!target->willTriggerOnPath(name, chain)) return;
  Player* player = playerOfTop(topOf(target));
  // Both are read from the player at dispatch time, so they must be set beforehand, as
  // NativeMenu_dispatchContextMenuSelect does with the target. A missing one reaches listeners as
  // null.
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
  // Each target gets an event of its own, built only once something on its path is known to
  // listen.
  auto make = [&] {
    return events::EventObject::ofValue(
        objectToValue(construct(eventClass, {stringToValue(type), kFalseValue, kFalseValue})));
  };
  events::PropagationChain chain(menu->gc());
  events::EventObject* event = nullptr;
  // `event` stays null when nobody listens on the menu's path. The loop below treats that as "not
  // stopped", so the items still get their events.
  if (menu->willTriggerOnPath(type, chain) && (event = make())) menu->dispatchEventObject(event, chain);
  // The count is read again on each turn because a listener may add or remove items while the loop
  // runs. Only the menu's own event is tested: an item's listener that stops its event does not
  // hold back later items.
  for (uint32_t i = 0; i < itemCount(menu) && !(event && event->stopPropagation); ++i) {
    EventDispatcherObject* item = itemAt(menu, i);
    events::PropagationChain itemChain(menu->gc());
    if (!item || !item->willTriggerOnPath(type, itemChain)) continue;
    if (events::EventObject* e = make()) item->dispatchEventObject(e, itemChain);
  }
}

}  // namespace

namespace {

// One clipboard entry: `key` looks up the caption, `flag` names the property read from the menu's
// clipboard items, and `command` names the method called on the application object.
struct ClipboardEntryRow {
  const char* key;
  const char* flag;
  const char* command;
};
// The row order is the display order, and the row number is the index a choice comes back with.
// Index 3, for example, shows the EDIT__DELETE caption, reads the "clear" flag and calls "clear".
constexpr ClipboardEntryRow kClipboardEntries[] = {{"EDIT__CUT", "cut", "cut"},
                                                   {"EDIT__COPY", "copy", "copy"},
                                                   {"EDIT__PASTE", "paste", "paste"},
                                                   {"EDIT__DELETE", "clear", "clear"},
                                                   {"EDIT__SELECT_ALL", "selectAll", "selectAll"}};

}  // namespace

// Empty unless the menu is a ContextMenu with its clipboard setting on. Otherwise there is one
// view for every table row, disabled ones included, because chooseClipboardEntry uses a position
// in this list as a row number.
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
          // With no flags object the entry is still listed, but disabled. The property is read by
          // name rather than from a slot, so a value supplied by a subclass counts.
          v.enabled = flags && valueToBoolean(top->getPublicProperty(objectToValue(flags),
                                                                      menu->core()->internLatin1Chars(row.flag)));
        },
        [&](ThrownValue*) { v.enabled = false; });
    out.push_back(std::move(v));
  }
  return out;
}

// Carries out entry `index` of the list above. True means the command ran without an error; a bad
// index, a disabled entry or a missing application object gives false.
bool chooseClipboardEntry(EventDispatcherObject* menu, uint32_t index) {
  // The list is built afresh, so a flag switched off since the menu was shown refuses the choice
  // now.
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
        // The application object is the receiver in slot 0 and the command takes no arguments,
        // hence the count of 0 below.
        ScriptValue argv[1] = {objectToValue(app)};
        top->callProperty(objectToValue(app), &m, 0, argv, top->dispatchTableOf(objectToValue(app)));
      },
      [&](ThrownValue* thrown) {
        done = false;
        // The error goes to the host as if a listener of the menu had thrown it, instead of
        // passing on to the caller.
        if (host) host->listenerThrew(menu, thrown);
      });
  return done;
}

// Delivers a choice: "select" to the item and the menus above it, then "menuItemSelect" for a
// context menu item. False means that nothing was sent or that an error cut the delivery short.
bool selectMenuItem(EventDispatcherObject* item) {
  if (!item || !isA(item, kClass_NativeMenuItem)) return false;
  VmCore* core = item->core();
  Player* player = playerOfTop(topOf(item));
  if (!player || player->isClosed() || player->isContentAborted()) return false;
  events::EventHost* host = events::EventHost::of(core);
  if (host && !host->canDispatch(core)) return false;
  // The item's state is checked at the moment of choice, so one disabled since the menu was drawn
  // is refused, as are separators and hidden context items.
  if (!viewOf(item).enabled) return false;
  bool chosen = true;
  guardScript(
      core, kTryFrameNative,
      [&] {
        ClassClosure* eventClass = apiClassOf(item, kClass_Event);
        auto* event = events::EventObject::ofValue(objectToValue(
            construct(eventClass, {stringToValue(core->internLatin1Chars("select")), kFalseValue, kFalseValue})));
        if (event) deliverSelect(item, event);
        // Both deliveries share one guard, so an error escaping from "select" also skips
        // "menuItemSelect".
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
using namespace as;

using events::EventDispatcherObject;

namespace {

String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// Raises the null-parameter error with the script-side parameter name. Callers run it before
// reading anything from the object.
void requireNonNull(MethodEnv* env, ScriptObject* value, const char* name) {
  if (!value) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {str(env, name)});
}

[[noreturn]] void outOfBounds(MethodEnv* env) { playerTop(env)->throwPlayerError(ErrorId::IndexOutOfBounds); }

ArrayObject* newArray(AotBody& cx) { return static_cast<ArrayObject*>(valueObject(cx.newArray())); }

// _items.length
uint32_t count(NativeMenu menu) { return menu._items()->getLength(); }

// _items.indexOf(item)
int32_t indexOf(NativeMenu menu, NativeMenuItem item) {
  // A null item is not searched for. Otherwise the comparison is by object identity, so two items
  // with equal labels remain distinct.
  if (!item.raw()) return -1;
  ArrayObject* items = menu._items();
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) {
    if (valueObject(items->getByIndex(i)) == item.raw()) return int32_t(i);
  }
  return -1;
}

// The item at `i` of the menu's own list (which holds items only).
NativeMenuItem entryAt(NativeMenu menu, uint32_t i) {
  // An entry that holds no object comes back as an empty wrapper; callers that may meet one test
  // raw().
  ScriptValue v = menu._items()->getByIndex(i);
  return isObjectValue(v) ? NativeMenuItem(valueObject(v)) : NativeMenuItem(nullptr);
}

// `limit` is itself allowed, because inserting at the end is valid: with limit 3, indices 0 to 3
// pass and 4 throws. The negative test comes first, since the cast would turn -1 into a huge
// number. Reading and removing need a stricter bound and test that themselves.
void checkIndex(MethodEnv* env, int32_t index, uint32_t limit) {
  if (index < 0 || uint32_t(index) > limit) outOfBounds(env);
}

// Removes entry `i`, moving the later ones down.
void removeEntry(ArrayObject* items, uint32_t i) {
  // `i` must be below the length; the callers establish that. With [a, b, c] and i = 1, c moves
  // down to slot 1 and the length becomes 2, giving [a, c].
  uint32_t n = items->getLength();
  for (uint32_t k = i; k + 1 < n; ++k) items->setByIndex(k, items->getByIndex(k + 1));
  items->setLength(n - 1);
}

// The list grows first and entries shift from the end, so none is overwritten before it has moved.
// With [a, b] and i = 0, b goes to slot 2, a to slot 1, and the new value to slot 0.
void insertEntry(ArrayObject* items, uint32_t i, ScriptValue v) {
  uint32_t n = items->getLength();
  items->setLength(n + 1);
  for (uint32_t k = n; k > i; --k) items->setByIndex(k, items->getByIndex(k - 1));
  items->setByIndex(i, v);
}

// True when `menu` is `candidate` or lies below it (a submenu of one of its items, at any depth).
bool isWithin(NativeMenu menu, NativeMenu candidate) {
  // Climbs from `menu` through the item that opens it to that item's menu, until it meets
  // `candidate` or runs out of openers. The depth bound ends the walk even if the links form a
  // loop.
  for (uint32_t depth = 0; menu.raw() && depth < 4096; ++depth) {
    if (menu.raw() == candidate.raw()) return true;
    NativeMenuItem opener = menu._opener();
    menu = opener.raw() ? opener._menu() : NativeMenu(nullptr);
  }
  return false;
}

// A menu that opens itself, directly or through its submenus, would send a choice round for ever.
void refuseCycle(MethodEnv* env, NativeMenu menu, NativeMenu submenu) {
  // If `submenu` is found at or above `menu`, attaching it would close a loop. When A has an item
  // opening B, giving B an item that opens A climbs from B to A and throws. With either menu
  // missing there is nothing to check.
  if (menu.raw() && submenu.raw() && isWithin(menu, submenu)) {
    playerTop(env)->throwPlayerError(ErrorId::ChildIsAncestor);
  }
}

// The item leaves its menu, if it has one.
void detach(NativeMenuItem item) {
  // Membership is recorded twice, in the menu's list and in the item's _menu, and both are undone
  // here. An item without a menu is left as it is.
  NativeMenu menu = item._menu();
  if (!menu.raw()) return;
  int32_t at = indexOf(menu, item);
  if (at >= 0) removeEntry(menu._items(), uint32_t(at));
  item._menu(nullptr);
}

// All insertions end here. The checks come first and may throw; only then does the item leave its
// old menu and enter the new one, so a refused call changes neither.
NativeMenuItem insertItem(MethodEnv* env, NativeMenu self, NativeMenuItem item, int32_t index) {
  requireNonNull(env, item, "item");
  refuseCycle(env, self, item._submenu());
  // An item belongs to one menu: adding it elsewhere moves it, and within its menu re-adding moves it too.
  bool here = item._menu().raw() == self.raw();
  // An item already in this menu is about to be taken out, so the highest valid index is one
  // lower. In a menu of three, re-adding one of its items allows 0 to 2; a new item allows 0 to 3.
  checkIndex(env, index, count(self) - (here ? 1 : 0));
  // This must come before the insertion: `index` refers to the list without the item, and removing
  // it afterwards could take out the new entry instead.
  detach(item);
  insertEntry(self._items(), uint32_t(index), item.value());
  item._menu(self);
  return item;
}

// An element of an item list: ArgumentError 2005 unless a NativeMenuItem.
NativeMenuItem asItem(AotBody& cx, ScriptValue v, const char* name) {
  MethodEnv* env = cx.env();
  // Null is tested separately so that it is refused whatever isType answers for it. Subclasses
  // such as ContextMenuItem pass.
  if (!NativeMenuItemClass::of(cx)->isType(v) || isNullValue(v)) {
    playerTop(env)->throwPlayerError(ErrorId::ParameterWrongType, {str(env, name), str(env, "NativeMenuItem")});
  }
  return NativeMenuItem(valueObject(v));
}

// _items.concat()
ArrayObject* copyItems(AotBody& cx, NativeMenu menu) {
  // The copy is shallow: a new Array with the same item objects. Script may change that Array
  // without touching the menu, whose back links would otherwise fall out of step.
  ArrayObject* out = newArray(cx);
  ArrayObject* items = menu._items();
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) out->setByIndex(i, items->getByIndex(i));
  return out;
}

// A null Array simply empties the menu.
void replaceItems(AotBody& cx, NativeMenu self, ArrayObject* value) {
  // Every element is checked before the menu changes.
  uint32_t n = value ? value->getLength() : 0;
  for (uint32_t i = 0; i < n; ++i) refuseCycle(cx.env(), self, asItem(cx, value->getByIndex(i), "items")._submenu());
  self.removeAllItems();
  for (uint32_t i = 0; i < n; ++i) {
    NativeMenuItem item(valueObject(value->getByIndex(i)));
    // The index means "append". An item listed twice is already in the menu at its second turn and
    // moves to the end: [a, b, a] builds [a], then [a, b], then takes a out and puts it back at 1,
    // giving [b, a].
    insertItem(cx.env(), self, item, int32_t(count(self)) - (item._menu().raw() == self.raw() ? 1 : 0));
  }
}

// The root player's menus, and whether its host shows them.
Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = playerTop(env)->playerCore();
  return core ? core->player() : nullptr;
}

// Both isSupported getters answer with this: it takes the root player and a presenter to draw the
// menu.
bool hostShowsMenus(MethodEnv* env) {
  Player* player = playerOf(env);
  return player && player->isRootPlayer() && player->menuPresenter();
}

// ---- copies --------------------------------------------------------------------------------------

ContextMenuBuiltInItems copyOf(AotBody& cx, ContextMenuBuiltInItems from) {
  // A null source still yields a new object, with the values its constructor sets. The flags are
  // copied one by one, so a flag added to the class has to be added here as well.
  ContextMenuBuiltInItems copy = ContextMenuBuiltInItems::make(cx);
  if (!from.raw()) return copy;
  copy.save(from.save());
  copy.zoom(from.zoom());
  copy.quality(from.quality());
  copy.play(from.play());
  copy.loop(from.loop());
  copy.rewind(from.rewind());
  copy.forwardAndBack(from.forwardAndBack());
  copy.print(from.print());
  return copy;
}

ContextMenuClipboardItems copyOf(AotBody& cx, ContextMenuClipboardItems from) {
  ContextMenuClipboardItems copy = ContextMenuClipboardItems::make(cx);
  if (!from.raw()) return copy;
  copy.cut(from.cut());
  copy.copy(from.copy());
  copy.paste(from.paste());
  copy.clear(from.clear());
  copy.selectAll(from.selectAll());
  return copy;
}

// Declared early because the two clone functions call each other: a menu copies its items, and an
// item copies its submenu.
NativeMenuItem cloneItem(AotBody& cx, NativeMenuItem item);

// A new menu of the same kind (a ContextMenu for one) holding copies of the items, in order.
NativeMenu cloneMenu(AotBody& cx, NativeMenu menu, bool contextMenu) {
  // Only the kind and the items are reproduced. What a ContextMenu holds beyond its items is added
  // by ContextMenu_clone.
  NativeMenu copy = contextMenu ? NativeMenu(ContextMenu::make(cx)) : NativeMenu::make(cx);
  ArrayObject* items = menu._items();
  for (uint32_t i = 0, n = items->getLength(); i < n; ++i) {
    NativeMenuItem item = cloneItem(cx, entryAt(menu, i));
    // Going through insertItem rather than filling the list directly also sets each copy's _menu.
    // A fresh copy belongs to no menu, so the current count is a valid index that appends it.
    insertItem(cx.env(), copy, item, int32_t(count(copy)));
  }
  return copy;
}

// The copy belongs to no menu until the caller inserts it. The submenu is copied to its full
// depth.
NativeMenuItem cloneItem(AotBody& cx, NativeMenuItem item) {
  NativeMenuItem copy;
  if (menus::isA(item, kClass_ContextMenuItem)) {
    ContextMenuItem from(item.raw());
    // The context-only properties go in through the constructor; the shared ones are assigned
    // below for both kinds.
    copy = ContextMenuItem::make(cx, from._label(), from._separatorBefore(), from._enabled(), from._visible());
  } else {
    copy = NativeMenuItem::make(cx, item._label(), item._isSeparator());
    copy._enabled(item._enabled());
  }
  copy._name(item._name());
  copy._checked(item._checked());
  // The data value and, next, the modifiers Array are handed over as they are, so original and
  // copy refer to the same objects.
  copy._data(item._data());
  copy._keyEquivalent(item._keyEquivalent());
  copy._keyEquivalentModifiers(item._keyEquivalentModifiers());
  copy._mnemonicIndex(item._mnemonicIndex());
  NativeMenu sub = item._submenu();
  if (sub.raw()) {
    NativeMenu subCopy = cloneMenu(cx, sub, menus::isA(sub, kClass_ContextMenu));
    // The two links are set directly on objects made just now: neither had an earlier partner to
    // release, and a new copy cannot form a loop.
    copy._submenu(subCopy);
    subCopy._opener(copy);
  }
  return copy;
}

}  // namespace

// ---- NativeMenu ----------------------------------------------------------------------------

// public function NativeMenu() { super(); _items = []; }
void NativeMenu_ctor(NativeMenu self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  // The list must exist before any other menu method runs, because count, indexOf and entryAt read
  // it without a null test.
  self._items(newArray(cx));
}

bool NativeMenu_static_get_isSupported(menus::MenuClass*, MethodEnv* env) { return hostShowsMenus(env); }

// public function get parent():NativeMenu { return _opener ? _opener._menu : null; }
NativeMenu NativeMenu_get_parent(NativeMenu self, MethodEnv*) {
  NativeMenuItem opener = self._opener();
  return opener.raw() ? opener._menu() : nullptr;
}

ArrayObject* NativeMenu_get_items(NativeMenu self, MethodEnv* env) {
  AotBody cx(env);
  return copyItems(cx, self);
}

void NativeMenu_set_items(NativeMenu self, ArrayObject* value_, MethodEnv* env) {
  AotBody cx(env);
  replaceItems(cx, self, value_);
}

int32_t NativeMenu_get_numItems(NativeMenu self, MethodEnv*) { return int32_t(count(self)); }

NativeMenuItem NativeMenu_addItem(NativeMenu self, NativeMenuItem item_, MethodEnv* env) {
  AotBody cx(env);
  // The null test has to precede the next line, which reads the item's menu.
  requireNonNull(env, item_, "item");
  bool here = item_._menu().raw() == self.raw();
  // For an item already here, the last position is counted without it: with [a, b], adding a again
  // uses index 1 and gives [b, a].
  return insertItem(env, self, item_, int32_t(count(self)) - (here ? 1 : 0));
}

// For an item of this menu, the index is its position once moved: with [a, b, c], placing a at 1
// first leaves [b, c] and then gives [b, a, c].
NativeMenuItem NativeMenu_addItemAt(NativeMenu self, NativeMenuItem item_, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  return insertItem(env, self, item_, index_);
}

namespace {
// A new item opening `submenu`, inserted at `index`.
NativeMenuItem submenuItem(AotBody& cx, NativeMenu self, NativeMenu submenu, int32_t index, String* label) {
  MethodEnv* env = cx.env();
  requireNonNull(env, submenu, "submenu");
  // insertItem would refuse a loop or a bad index too, but by then the setter below would have
  // taken the submenu away from the item that opened it before. Checking here keeps a failed call
  // without effect.
  refuseCycle(env, self, submenu);
  checkIndex(env, index, count(self));
  NativeMenuItem item = NativeMenuItem::make(cx, label, false);
  // Uses the property setter rather than the raw field, so an earlier opener lets the submenu go
  // and the back link is set.
  item.submenu(submenu);
  return insertItem(env, self, item, index);
}
}  // namespace

NativeMenuItem NativeMenu_addSubmenu(NativeMenu self, NativeMenu submenu_, String* label_, MethodEnv* env) {
  AotBody cx(env);
  return submenuItem(cx, self, submenu_, int32_t(count(self)), label_);
}

NativeMenuItem NativeMenu_addSubmenuAt(NativeMenu self, NativeMenu submenu_, int32_t index_, String* label_,
                                       MethodEnv* env) {
  AotBody cx(env);
  return submenuItem(cx, self, submenu_, index_, label_);
}

// Looks at the direct entries only, not into submenus. A null item answers false.
bool NativeMenu_containsItem(NativeMenu self, NativeMenuItem item_, MethodEnv*) { return indexOf(self, item_) >= 0; }

NativeMenuItem NativeMenu_getItemAt(NativeMenu self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  // The bound is strict: in a menu of two, index 2 throws, although addItemAt would accept it.
  if (index_ < 0 || uint32_t(index_) >= count(self)) outOfBounds(env);
  return entryAt(self, uint32_t(index_));
}

NativeMenuItem NativeMenu_getItemByName(NativeMenu self, String* name_, MethodEnv*) {
  for (uint32_t i = 0, n = count(self); i < n; ++i) {
    NativeMenuItem item = entryAt(self, i);
    String* name = item.raw() ? item._name() : nullptr;
    // The first match wins when names repeat. Unnamed items and a null search name match nothing.
    if (name && name_ && name->equals(name_)) return item;
  }
  return nullptr;
}

int32_t NativeMenu_getItemIndex(NativeMenu self, NativeMenuItem item_, MethodEnv*) { return indexOf(self, item_); }

NativeMenuItem NativeMenu_removeItem(NativeMenu self, NativeMenuItem item_, MethodEnv* env) {
  AotBody cx(env);
  requireNonNull(env, item_, "item");
  // Checking membership in this menu first matters because detach works on whichever menu the item
  // belongs to.
  if (indexOf(self, item_) < 0) playerTop(env)->throwPlayerError(ErrorId::InvalidParameter);
  detach(item_);
  return item_;
}

NativeMenuItem NativeMenu_removeItemAt(NativeMenu self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  if (index_ < 0 || uint32_t(index_) >= count(self)) outOfBounds(env);
  // The item is fetched before detaching, since its position no longer leads to it afterwards.
  NativeMenuItem item = entryAt(self, uint32_t(index_));
  detach(item);
  return item;
}

// public function removeAllItems():void {
//   for each (var item:NativeMenuItem in _items) item._menu = null;
//   _items.length = 0;
// }
void NativeMenu_removeAllItems(NativeMenu self, MethodEnv*) {
  // The back links are cleared while the list can still lead to the items; emptying it first would
  // leave them naming a menu that no longer holds them.
  for (uint32_t i = 0, n = count(self); i < n; ++i) {
    NativeMenuItem item = entryAt(self, i);
    if (item.raw()) item._menu(nullptr);
  }
  self._items()->setLength(0);
}

// Moves an item within its menu; `index_` is its final position. With [a, b, c], moving a to 2
// leaves [b, c] and then gives [b, c, a]. The back link needs no change because the item stays in
// the same menu.
void NativeMenu_setItemIndex(NativeMenu self, NativeMenuItem item_, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  requireNonNull(env, item_, "item");
  int32_t at = indexOf(self, item_);
  if (at < 0) playerTop(env)->throwPlayerError(ErrorId::InvalidParameter);
  // Checked before the removal, so a bad index throws with the item still in its old place.
  if (index_ < 0 || uint32_t(index_) >= count(self)) outOfBounds(env);
  removeEntry(self._items(), uint32_t(at));
  insertEntry(self._items(), uint32_t(index_), item_.value());
}

void NativeMenu_display(NativeMenu self, Stage stage_, double stageX_, double stageY_, MethodEnv* env) {
  AotBody cx(env);
  (void)stage_;
  Player* player = playerOf(env);
  // Where the menu cannot be shown, the call ends silently and neither event is sent.
  if (!player || !player->isRootPlayer() || !player->menuPresenter()) return;
  // "preparing" lets listeners fill the menu; "displaying" announces it as it is shown.
  menus::broadcast(self, "preparing");
  menus::broadcast(self, "displaying");
  // The presenter gets the menu after both broadcasts, with whatever items the listeners left in
  // it. An error thrown out of a broadcast means this line is not reached.
  player->menuPresenter()->showMenu(self, stageX_, stageY_);
}

// No key is matched against a menu or an item: these two and their counterparts on NativeMenuItem
// answer false for any event.
bool NativeMenu_willPerformKeyEquivalent(NativeMenu, ScriptValue, MethodEnv*) { return false; }
bool NativeMenu_performKeyEquivalent(NativeMenu, ScriptValue, MethodEnv*) { return false; }

NativeMenu NativeMenu_clone(NativeMenu self, MethodEnv* env) {
  AotBody cx(env);
  // Copies into a plain NativeMenu; ContextMenu has its own clone, which asks for the other kind.
  return cloneMenu(cx, self, false);
}

void NativeMenu_dispatchContextMenuSelect(NativeMenu self, ScriptValue event_, MethodEnv* env) {
  AotBody cx(env);
  // The object the gesture was over is the interactive target of the mouse event that opened the menu.
  Player* player = playerOf(env);
  events::EventObject* mouse = events::EventObject::ofValue(event_);
  // Stored before the dispatch, which reads it back from the player as the event's mouse target. A
  // value that is not an event clears the old target, so a previous gesture's object is not
  // reported.
  if (player) player->setContextMenuTarget(mouse ? mouse->target() : nullptr);
  menus::dispatchContextMenuEvent(self, "menuSelect");
}

// ---- NativeMenuItem ------------------------------------------------------------------------

// public function NativeMenuItem(label:String = "", isSeparator:Boolean = false) {
//   super();
//   _label = label; _isSeparator = isSeparator; _keyEquivalent = ""; _keyEquivalentModifiers = [];
// }
void NativeMenuItem_ctor(NativeMenuItem self, String* label_, bool isSeparator_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  self._label(label_);
  self._isSeparator(isSeparator_);
  // Key and modifiers start as an empty string and an empty Array rather than null, and their
  // setters replace null in the same way.
  self._keyEquivalent(cx.str(""_str));
  self._keyEquivalentModifiers(newArray(cx));
}

NativeMenu NativeMenuItem_get_menu(NativeMenuItem self, MethodEnv*) { return self._menu(); }
NativeMenu NativeMenuItem_get_submenu(NativeMenuItem self, MethodEnv*) { return self._submenu(); }

// A menu opens from one item: the item that opened it before lets it go.
void NativeMenuItem_set_submenu(NativeMenuItem self, NativeMenu value_, MethodEnv* env) {
  AotBody cx(env);
  NativeMenu old = self._submenu();
  if (old.raw() == value_.raw()) return;
  // Checked before any link changes. An item not yet in a menu passes here, and insertItem repeats
  // the check when it joins one.
  refuseCycle(env, self._menu(), value_);
  if (old.raw()) old._opener(nullptr);
  if (value_.raw()) {
    NativeMenuItem before = value_._opener();
    // The submenu's opener and the item's submenu are kept as a pair. If p opens S and S is given
    // to q, p's submenu becomes null, S's opener becomes q, and q's submenu becomes S.
    if (before.raw()) before._submenu(nullptr);
    value_._opener(self);
  }
  self._submenu(value_);
}

String* NativeMenuItem_get_label(NativeMenuItem self, MethodEnv*) { return self._label(); }
void NativeMenuItem_set_label(NativeMenuItem self, String* value_, MethodEnv*) { self._label(value_); }
String* NativeMenuItem_get_name(NativeMenuItem self, MethodEnv*) { return self._name(); }
void NativeMenuItem_set_name(NativeMenuItem self, String* value_, MethodEnv*) { self._name(value_); }
bool NativeMenuItem_get_isSeparator(NativeMenuItem self, MethodEnv*) { return self._isSeparator(); }
// This is the stored flag alone. What is shown and what can be chosen also depend on the separator
// and visibility settings, which viewOf combines.
bool NativeMenuItem_get_enabled(NativeMenuItem self, MethodEnv*) { return self._enabled(); }
void NativeMenuItem_set_enabled(NativeMenuItem self, bool value_, MethodEnv*) { self._enabled(value_); }
bool NativeMenuItem_get_checked(NativeMenuItem self, MethodEnv*) { return self._checked(); }
void NativeMenuItem_set_checked(NativeMenuItem self, bool value_, MethodEnv*) { self._checked(value_); }
ScriptValue NativeMenuItem_get_data(NativeMenuItem self, MethodEnv*) { return self._data(); }
void NativeMenuItem_set_data(NativeMenuItem self, ScriptValue value_, MethodEnv*) { self._data(value_); }
String* NativeMenuItem_get_keyEquivalent(NativeMenuItem self, MethodEnv*) { return self._keyEquivalent(); }
// public function set keyEquivalent(value:String):void { _keyEquivalent = value ? value : ""; }
void NativeMenuItem_set_keyEquivalent(NativeMenuItem self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._keyEquivalent(value_ ? value_ : cx.str(""_str));
}
// Returns the stored Array itself, not a copy as the menu's items getter does, so changes made to
// it by script affect the item.
ArrayObject* NativeMenuItem_get_keyEquivalentModifiers(NativeMenuItem self, MethodEnv*) {
  return self._keyEquivalentModifiers();
}
// public function set keyEquivalentModifiers(value:Array):void { _keyEquivalentModifiers = value ? value : []; }
void NativeMenuItem_set_keyEquivalentModifiers(NativeMenuItem self, ArrayObject* value_, MethodEnv* env) {
  AotBody cx(env);
  self._keyEquivalentModifiers(value_ ? value_ : newArray(cx));
}
int32_t NativeMenuItem_get_mnemonicIndex(NativeMenuItem self, MethodEnv*) { return self._mnemonicIndex(); }
void NativeMenuItem_set_mnemonicIndex(NativeMenuItem self, int32_t value_, MethodEnv*) { self._mnemonicIndex(value_); }
bool NativeMenuItem_willPerformKeyEquivalent(NativeMenuItem, ScriptValue, MethodEnv*) { return false; }
bool NativeMenuItem_performKeyEquivalent(NativeMenuItem, ScriptValue, MethodEnv*) { return false; }

NativeMenuItem NativeMenuItem_clone(NativeMenuItem self, MethodEnv* env) {
  AotBody cx(env);
  // The copy belongs to no menu, even if the original does.
  return cloneItem(cx, self);
}

// public override function toString():String {
//   return "[NativeMenuItem label=" + _label + " keyEquivalent=" + _keyEquivalent + " keyEquivalentChar=" +
//          (_keyEquivalent ? _keyEquivalent.charCodeAt(0) : 0) + " keyEquivalentModifiers=" + modifiers + "]";
// }
// (an empty key's char is 0; the modifiers are joined by "," with each one's own text, null as "null")
String* NativeMenuItem_toString(NativeMenuItem self, MethodEnv* env) {
  AotBody cx(env);
  String* label = self._label();
  String* key = self._keyEquivalent();
  ArrayObject* mods = self._keyEquivalentModifiers();
  // The length test guards the read of the first character: "s" gives 115, an empty or null key
  // gives 0.
  int32_t keyChar = key && key->length() > 0 ? int32_t(key->charCodeAt(0)) : 0;
  String* modifiers = mods ? cx.str(""_str) : cx.str("null"_str);
  for (uint32_t i = 0, n = mods ? mods->getLength() : 0; i < n; ++i) {
    // The first entry is concatenated alone, which turns it into text without a leading comma: [1,
    // 2] becomes "1" and then "1,2".
    modifiers = i ? cx.concat({modifiers, ","_str, mods->getByIndex(i)}) : cx.concat({mods->getByIndex(i)});
  }
  return cx.concat({"[NativeMenuItem label="_str, cx.box(label), " keyEquivalent="_str, cx.box(key),
                    " keyEquivalentChar="_str, keyChar, " keyEquivalentModifiers="_str, modifiers, "]"_str});
}

// ---- the item flags --------------------------------------------------------------------------

// public function ContextMenuBuiltInItems() {} (every entry starts shown)
void ContextMenuBuiltInItems_ctor(ContextMenuBuiltInItems, MethodEnv*) {}
ContextMenuBuiltInItems ContextMenuBuiltInItems_clone(ContextMenuBuiltInItems self, MethodEnv* env) {
  AotBody cx(env);
  return copyOf(cx, self);
}

// public function ContextMenuClipboardItems() {} (only selectAll starts offered)
void ContextMenuClipboardItems_ctor(ContextMenuClipboardItems, MethodEnv*) {}
ContextMenuClipboardItems ContextMenuClipboardItems_clone(ContextMenuClipboardItems self, MethodEnv* env) {
  AotBody cx(env);
  return copyOf(cx, self);
}

// ---- ContextMenu -----------------------------------------------------------------------------

// public function ContextMenu() {
//   super();
//   _builtInItems = new ContextMenuBuiltInItems();
//   if (callerSwfVersion >= 10) _clipboardItems = new ContextMenuClipboardItems();   // older content knows none
// }
void ContextMenu_ctor(ContextMenu self, MethodEnv* env) {
  AotBody cx(env);
  NativeMenu::constructSuper(env, self);
  self._builtInItems(ContextMenuBuiltInItems::make(cx));
  // The version comes from the calling content if known, then from the player, and is taken as 10
  // if neither exists. A caller at version 9 gets no clipboard object; with its clipboard setting
  // on, clipboardEntries would then list every entry as disabled.
  SecurityContext* context = playerTop(env)->callerSecurityContext();
  Player* player = playerOf(env);
  int32_t version = context ? context->swfVersion() : player ? player->effectiveSwfVersion() : 10;
  if (version >= 10) self._clipboardItems(ContextMenuClipboardItems::make(cx));
}

bool ContextMenu_static_get_isSupported(ClassClosure*, MethodEnv* env) { return hostShowsMenus(env); }

ContextMenuBuiltInItems ContextMenu_get_builtInItems(ContextMenu self, MethodEnv*) { return self._builtInItems(); }
// public function set builtInItems(value:ContextMenuBuiltInItems):void {
//   _builtInItems = value ? value : new ContextMenuBuiltInItems();
// }
void ContextMenu_set_builtInItems(ContextMenu self, ContextMenuBuiltInItems value_, MethodEnv* env) {
  AotBody cx(env);
  // Null gives a fresh set of defaults, so the getter does not return null after this call.
  self._builtInItems(value_.raw() ? value_ : ContextMenuBuiltInItems::make(cx));
}
ArrayObject* ContextMenu_get_customItems(ContextMenu self, MethodEnv* env) {
  AotBody cx(env);
  // The custom items are the menu's ordinary list under another name: this getter and setter work
  // on the same entries as `items`.
  return copyItems(cx, self);
}
void ContextMenu_set_customItems(ContextMenu self, ArrayObject* value_, MethodEnv* env) {
  AotBody cx(env);
  replaceItems(cx, self, value_);
}
ScriptValue ContextMenu_get_link(ContextMenu self, MethodEnv*) { return self._link(); }
void ContextMenu_set_link(ContextMenu self, ScriptValue value_, MethodEnv*) { self._link(value_); }
bool ContextMenu_get_clipboardMenu(ContextMenu self, MethodEnv*) { return self._clipboardMenu(); }
void ContextMenu_set_clipboardMenu(ContextMenu self, bool value_, MethodEnv*) { self._clipboardMenu(value_); }
ContextMenuClipboardItems ContextMenu_get_clipboardItems(ContextMenu self, MethodEnv*) {
  return self._clipboardItems();
}
void ContextMenu_set_clipboardItems(ContextMenu self, ContextMenuClipboardItems value_, MethodEnv*) {
  // Unlike builtInItems, null is stored as given. clipboardEntries accepts it and shows its
  // entries disabled.
  self._clipboardItems(value_);
}

// public function hideBuiltInItems():void { every flag of _builtInItems = false; }
void ContextMenu_hideBuiltInItems(ContextMenu self, MethodEnv*) {
  // The flags object is changed in place, so script that holds a reference to it sees the flags go
  // false too.
  ContextMenuBuiltInItems flags = self._builtInItems();
  if (!flags.raw()) return;
  flags.save(false);
  flags.zoom(false);
  flags.quality(false);
  flags.play(false);
  flags.loop(false);
  flags.rewind(false);
  flags.forwardAndBack(false);
  flags.print(false);
}

// A copy with copies of the items and of the item flags, the same link and clipboard setting.
NativeMenu ContextMenu_clone(ContextMenu self, MethodEnv* env) {
  AotBody cx(env);
  // The rewrap is valid because passing true made cloneMenu build a ContextMenu.
  ContextMenu copy(cloneMenu(cx, self, true).raw());
  copy._builtInItems(copyOf(cx, self._builtInItems()));
  ContextMenuClipboardItems clip = self._clipboardItems();
  // Copied only if the source has one: copyOf would turn null into a new object. Otherwise the
  // copy keeps whatever its constructor set.
  if (clip.raw()) copy._clipboardItems(copyOf(cx, clip));
  copy._clipboardMenu(self._clipboardMenu());
  copy._link(self._link());
  return copy;
}

// ---- ContextMenuItem -------------------------------------------------------------------------

// public function ContextMenuItem(caption:String, separatorBefore:Boolean = false, enabled:Boolean = true,
//                                 visible:Boolean = true) {
//   super(caption);
//   _enabled = enabled; _separatorBefore = separatorBefore; _visible = visible;
// }
void ContextMenuItem_ctor(ContextMenuItem self, String* caption_, bool separatorBefore_, bool enabled_, bool visible_,
                          MethodEnv* env) {
  AotBody cx(env);
  // The caption becomes the base class's label, and the item itself is not a separator.
  // separatorBefore is a property of its own.
  NativeMenuItem::constructSuper(env, self, caption_, false);
  self._enabled(enabled_);
  self._separatorBefore(separatorBefore_);
  self._visible(visible_);
}

// Caption and label share one field, so setting either changes both.
String* ContextMenuItem_get_caption(ContextMenuItem self, MethodEnv*) { return self._label(); }
void ContextMenuItem_set_caption(ContextMenuItem self, String* value_, MethodEnv*) { self._label(value_); }
bool ContextMenuItem_get_separatorBefore(ContextMenuItem self, MethodEnv*) { return self._separatorBefore(); }
void ContextMenuItem_set_separatorBefore(ContextMenuItem self, bool value_, MethodEnv*) {
  self._separatorBefore(value_);
}
bool ContextMenuItem_get_visible(ContextMenuItem self, MethodEnv*) { return self._visible(); }
void ContextMenuItem_set_visible(ContextMenuItem self, bool value_, MethodEnv*) { self._visible(value_); }

NativeMenuItem ContextMenuItem_clone(ContextMenuItem self, MethodEnv* env) {
  AotBody cx(env);
  // cloneItem recognises the class by itself and carries over separatorBefore and visible as well.
  return cloneItem(cx, self);
}

}  // namespace qz::abc_apilib
