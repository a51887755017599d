#pragma once
// The window classes of script (pryle.display:NativeWindowInitOptions and
// NativeWindow). The device has one window: the first NativeWindow of a
// player takes the main stage and the platform window the host made for
// it (through the player's platform factory); every later construction is
// refused. A NativeWindow hears its platform window's events ("activate",
// "deactivate", "closing", "close", "resize", "displayStateChanging",
// "displayStateChange") as the window's script object.
//
// Everything here runs on the player's thread.

#include <cstdint>
#include <string>

#include "display/events/EventDispatcherObject.h"
#include "host/ios/NativeWindow.h"
#include "vm/builtins/window/NativeWindowInitOptionsClass.h"

namespace qz {
class Toplevel;
class DisplayObject;
}

namespace qz::host {

/// The native side of NativeWindowInitOptions: the options record and the owner.
class WindowInitOptionsObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  WindowInitOptionsObject(DispatchTable* table, ScriptObject* delegate);
  ~WindowInitOptionsObject() override;
  bool trace(GC* gc, size_t cursor) override;

  WindowOptions record;
  ScriptObject* owner() const { return owner_.get(); }
  void setOwner(ScriptObject* owner) { owner_.set(gc(), this, owner); }

 private:
  CountedBarrierPointer<ScriptObject> owner_;
};

class WindowInitOptionsClass : public NativeWindowInitOptionsClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit WindowInitOptionsClass(DispatchTable* classTable);
};

class WindowObject : public events::EventDispatcherObject, public WindowScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  WindowObject(DispatchTable* table, ScriptObject* delegate);
  ~WindowObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The platform window (not owned: the host keeps it); null until _init
  /// found one, and after it was let go.
  PlatformWindow* platform() const { return platform_; }
  void attach(PlatformWindow* window);
  /// The platform window goes before this object does (the host ends).
  void detach();

  DisplayObject* stage() const;
  void setStage(ScriptObject* stage) { stage_.set(gc(), this, stage); }
  ScriptObject* owner() const { return owner_.get(); }
  void setOwner(ScriptObject* owner) { owner_.set(gc(), this, owner); }
  /// The owned windows, in the order they were added (an Array).
  ScriptObject* ownedWindows() const { return owned_.get(); }
  void setOwnedWindows(ScriptObject* list) { owned_.set(gc(), this, list); }
  ScriptObject* menu() const { return menu_.get(); }
  void setMenu(ScriptObject* menu) { menu_.set(gc(), this, menu); }

  // WindowScriptObject: events of the platform window. Run script.
  bool dispatchWindowEvent(const std::string& type, bool cancelable) override;
  bool dispatchBoundsEvent(const double before[4], const double after[4]) override;
  bool dispatchDisplayStateEvent(const std::string& type, bool cancelable, const char* before,
                                 const char* after) override;

 private:
  PlatformWindow* platform_ = nullptr;
  CountedBarrierPointer<ScriptObject> stage_;
  CountedBarrierPointer<ScriptObject> owner_;
  CountedBarrierPointer<ScriptObject> owned_;
  CountedBarrierPointer<ScriptObject> menu_;
};

class WindowClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit WindowClass(DispatchTable* classTable);
};

// ---- The host's operations (player's thread, inside the host entry) ----------------------------

/// The initial window of `toplevel`'s core, null while there is none.
WindowObject* initialWindow(Toplevel* toplevel);
/// The root content's window: a NativeWindow over the options (copied into
/// new NativeWindowInitOptions), titled `title`. Null, with the error
/// reported as uncaught, when the window could not be made. Runs script.
WindowObject* createRootWindow(Toplevel* toplevel, const WindowOptions& options, const std::string& title);
/// The window's activate(), as a script would call it. Runs script.
void activateWindow(WindowObject* window);

}  // namespace qz::host
