#pragma once
// The menus of script: NativeMenu and NativeMenuItem (pryle.display),
// ContextMenu and ContextMenuItem (pryle.ui). A menu keeps its items in an
// Array slot, in order; an item knows the menu that holds it and the
// submenu it opens, so a choice travels from the item up through every
// menu above it. Menus and context-menu objects are made in the root player
// only (IllegalOperationError 3731 elsewhere, before anything is allocated).
//
// The host shows menus through the player's MenuPresenter
// (Player::setMenuPresenter) and reports the chosen item with
// selectMenuItem. An item's side of the platform layer, its PlatformMenuItem
// and the MenuItemListener through which the platform would report a
// choice, is inert here: this platform's menus hold no items. Player's
// thread only; everything that dispatches runs listeners.

#include <cstdint>
#include <string>
#include <vector>

#include "display/api/MenuObject.h"
#include "memory/gc/GC.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Player;
namespace events {
class EventDispatcherObject;
}
}  // namespace qz

namespace qz::menus {

class MenuItemObject;

/// What a platform item reports to script: a small collected object of the
/// player's collector holding the player and the script item it stands for.
class MenuItemListener : public RefCountedObject {
 public:
  static MenuItemListener* create(GC* gc, Player* player);
  ~MenuItemListener() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The platform's report that the user chose the item (`userInitiated`:
  /// by hand): the script item's dispatchSelect. Entered from the host: it
  /// enters the player itself. False when nothing was chosen (no item, a
  /// player closing, aborted or shutting down).
  bool select(bool userInitiated);
  MenuItemListener* asMenuItemListener() { return this; }
  MenuItemObject* scriptItem() const;
  void setScriptItem(MenuItemObject* item);

 private:
  explicit MenuItemListener(Player* player) : player_(player) {}
  Player* player_;
  CountedBarrierPointer<ScriptObject> item_;
};

/// The platform's side of a script menu item, holding its listener and
/// whether it is a separator. This platform's items are inert: they belong
/// to no menu, open no submenu, ignore their label and never report a choice.
class PlatformMenuItem : public RefCountedObject {
 public:
  static PlatformMenuItem* create(GC* gc, MenuItemListener* listener, bool isSeparator);
  ~PlatformMenuItem() override;
  bool trace(GC* gc, size_t cursor) override;

  virtual PlatformMenu* menu() const { return nullptr; }
  virtual void setLabel(String* label) { (void)label; }
  virtual PlatformMenu* submenu() const { return nullptr; }
  MenuItemListener* listener() const { return listener_.get(); }
  bool isSeparator() const { return separator_; }

 protected:
  PlatformMenuItem(MenuItemListener* listener, bool isSeparator);

 private:
  CountedBarrierPointer<MenuItemListener> listener_;
  bool separator_;
};

/// A NativeMenuItem's native part: its label, flags, menu and submenu stay
/// in script slots; what it adds is its platform item, made on first need.
class MenuItemObject : public events::EventDispatcherObject {
 public:
  MenuItemObject(DispatchTable* table, ScriptObject* delegate);
  ~MenuItemObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The item's platform item, made on the first call (createPlatformItem).
  PlatformMenuItem* platformItem();
  PlatformMenuItem* existingPlatformItem() const { return platform_.get(); }
  /// Binds `item` to this script item (a wrapper's binding).
  void bindPlatformItem(PlatformMenuItem* item) { platform_.set(gc(), this, item); }
  /// A listener bound to this item and a new platform item made with it
  /// and the separator flag; the label, when there is one, goes to it.
  void createPlatformItem();
  /// The user chose the item: "select" on it and its menus (selectMenuItem).
  bool dispatchSelect();
  /// A plain event of `type` through the item's phases when anybody
  /// listens; its default-prevented flag.
  bool dispatchEventOfType(String* type);

 private:
  CountedBarrierPointer<PlatformMenuItem> platform_;
};

/// The script item of a platform item: the one its listener names; else a
/// new NativeMenuItem (null label, not a separator) of `anyObject`'s
/// toplevel bound to it, `created` set, and named by its listener. A
/// platform item without a listener gets a new wrapper each time.
MenuItemObject* menuItemObjectForPlatformItem(PlatformMenuItem* item, ScriptObject* anyObject, bool* created);

/// The script menu of a platform menu: null for null; the NativeMenu bound to
/// it; else a new NativeMenu of `anyObject`'s toplevel, bound to it. Runs the
/// NativeMenu constructor (IllegalOperationError 3731 in a worker's player).
events::EventDispatcherObject* menuObjectForPlatformMenu(PlatformMenu* menu, ScriptObject* anyObject);

/// What the host offers to show a menu. The menu stays shown until the
/// host reports a choice (selectMenuItem) or drops it.
class MenuPresenter {
 public:
  /// Shows `menu` (a NativeMenu or ContextMenu) at a stage point, pixels,
  /// after its "preparing" and "displaying" events. Called from script
  /// (NativeMenu.display); must not run script itself.
  virtual void showMenu(events::EventDispatcherObject* menu, double stageX, double stageY) = 0;

 protected:
  ~MenuPresenter() = default;
};

/// The class object of NativeMenu (and so of ContextMenu): its instances
/// are event dispatchers made in the root player only.
class MenuClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit MenuClass(DispatchTable* classTable);

  /// Returns in the root player; elsewhere raises IllegalOperationError 3731.
  static void checkInstantiation(ClassClosure* cls);
  static ScriptObject* createInstance(ClassClosure* cls);
};

/// The class object of NativeMenuItem: items are made anywhere, but a
/// ContextMenuItem (a subclass) only in the root player.
class MenuItemClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit MenuItemClass(DispatchTable* classTable);
  static ScriptObject* createInstance(ClassClosure* cls);
};

/// The items of `menu` in order (the menu's own Array; null for no menu).
uint32_t itemCount(ScriptObject* menu);
events::EventDispatcherObject* itemAt(ScriptObject* menu, uint32_t index);
/// What the host shows of an item: its label (UTF-8), whether it can be
/// chosen, whether it is a separator, and the submenu it opens (or null).
struct ItemView {
  std::string label;
  bool enabled = false;
  bool separator = false;
  bool checked = false;
  events::EventDispatcherObject* submenu = nullptr;
};
ItemView viewOf(events::EventDispatcherObject* item);

/// The edit entries a clipboard context menu (clipboardMenu set) shows
/// after its items: cut, copy, paste, delete and select all, captioned from
/// the runtime's caption table and enabled by the menu's clipboard items.
/// Empty for any other menu.
std::vector<ItemView> clipboardEntries(events::EventDispatcherObject* menu);
/// The host's report that the user chose clipboard entry `index`: the
/// native application's edit command of that entry (the focused object
/// hears its event). False for a disabled or missing entry. Runs listeners;
/// call inside the player.
bool chooseClipboardEntry(events::EventDispatcherObject* menu, uint32_t index);

/// The host's report that the user chose `item`: "select" on the item,
/// then with the same event on its menu and each menu above it until a
/// listener stops its propagation; a context-menu item then dispatches
/// "menuItemSelect". A disabled item or a separator is not chosen. A
/// listener's error is reported as uncaught and ends the delivery. True
/// when the item was chosen. Runs listeners; call inside the player.
bool selectMenuItem(events::EventDispatcherObject* item);

}  // namespace qz::menus
