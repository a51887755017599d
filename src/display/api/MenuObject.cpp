/*
 * Makes a script menu's platform counterpart on first demand and binds the two to each other, with
 * both holders shading their pointer when the collector traces them. A listener change for
 * "select" goes through the same on-demand path, and the mark it leaves makes later ones return
 * early.
 */
#include "display/api/MenuObject.h"

#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz::menus {

namespace {
constexpr uint32_t kExactTraceFlag = 16;
}

PlatformMenu* PlatformMenu::create(GC* gc) { return new (gc, kExactTraceFlag) PlatformMenu(); }

PlatformMenu::~PlatformMenu() { script_.clear(); }

bool PlatformMenu::trace(GC* gc, size_t cursor) {
  if (cursor == 0) gc->shadeObject(script_.get());
  return false;
}

MenuObject::MenuObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

MenuObject::~MenuObject() { platform_.clear(); }

bool MenuObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(platform_.get());
  return more;
}

PlatformMenu* MenuObject::platformMenu() {
  // Binding comes before the return, so later calls find the pointer set and give back the bound
  // menu.
  if (!platform_) bindPlatformMenu(PlatformMenu::create(gc()));
  return platform_.get();
}

void MenuObject::bindPlatformMenu(PlatformMenu* menu) {
  platform_.set(gc(), this, menu);
  if (menu) menu->setScriptObject(this);
}

void MenuObject::noteListenerChange(String* type) {
  if (!type || selectMark_ || !type->equalsCString("select")) return;
  // This platform's menus hold no platform items, so no submenu needs a wrapper.
  PlatformMenu* menu = platformMenu();
  for (uint32_t i = 0, n = menu->numItems(); i < n; ++i) (void)menu->itemAt(i);
  selectMark_ = true;
}

}  // namespace qz::menus
