#pragma once
// The native part of a script menu (NativeMenu, and so ContextMenu) and the
// platform's side of it: the PlatformMenu a window or the native application
// hands to the platform, bound both ways to its MenuObject (the binding, once
// made, is kept). This platform's menus are inert: no parent, no items; the
// host shows script menus through the player's MenuPresenter instead
// (services/windows/MenuClasses.h). Collected on the player's collector;
// player's thread only.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "memory/gc/GC.h"

namespace qz {
class ScriptObject;
class String;
}  // namespace qz

namespace qz::menus {

class PlatformMenuItem;

class PlatformMenu : public RefCountedObject {
 public:
  /// A new platform menu on `gc` (entered), bound to no script menu.
  static PlatformMenu* create(GC* gc);
  ~PlatformMenu() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The NativeMenu bound to this menu, or null.
  ScriptObject* scriptObject() const { return script_.get(); }
  void setScriptObject(ScriptObject* menu) { script_.set(gc(), this, menu); }
  /// The menu holding this one as a submenu: none here.
  virtual PlatformMenu* parentMenu() const { return nullptr; }
  /// Its items: none here.
  virtual uint32_t numItems() const { return 0; }
  virtual PlatformMenuItem* itemAt(uint32_t) const { return nullptr; }

 private:
  CountedBarrierPointer<ScriptObject> script_;
};

/// A NativeMenu's native part: its items stay in script slots; what it adds
/// is its platform menu, made on first need.
class MenuObject : public events::EventDispatcherObject {
 public:
  MenuObject(DispatchTable* table, ScriptObject* delegate);
  ~MenuObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The menu's platform menu, bound to it both ways; made on the first call.
  PlatformMenu* platformMenu();
  /// The platform menu once made, else null.
  PlatformMenu* existingPlatformMenu() const { return platform_.get(); }
  /// Binds `menu` to this script menu (a wrapper's binding).
  void bindPlatformMenu(PlatformMenu* menu);
  /// Set by the first "select" listener added or removed; never cleared.
  bool selectMarked() const { return selectMark_; }

  void listenerAdded(String* type) override { noteListenerChange(type); }
  void listenerRemoved(String* type) override { noteListenerChange(type); }

 private:
  // A "select" listener: every submenu below gets its wrapper, so that a
  // choice reaches this menu through them; done once.
  void noteListenerChange(String* type);

  CountedBarrierPointer<PlatformMenu> platform_;
  bool selectMark_ = false;
};

}  // namespace qz::menus
