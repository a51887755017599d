#pragma once
// What event dispatch needs from the player that runs it: the gate, the
// recursion limit, the place a listener's error goes, the broadcast lists a
// dispatcher joins while it has enterFrame-like listeners, the count of
// completed collections, and the player's numbered errors. The player
// installs one host per VM core; a core without one dispatches with the
// defaults below (tests install their own).
//
// Everything runs on the thread that owns the core.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {
class ScriptObject;
class ThrownValue;
}

namespace qz::events {

class EventDispatcherObject;
class EventObject;
class StageInput;

/// The event classes the player constructs natively (and URLRequestHeader,
/// which the HTTP status event lists).
enum class EventClassId : uint8_t {
  Event, ErrorEvent, IOErrorEvent, SecurityErrorEvent, AsyncErrorEvent, UncaughtErrorEvent, StatusEvent,
  NetStatusEvent, TimerEvent, ThrottleEvent, FullScreenEvent, KeyboardEvent, MouseEvent, TouchEvent, GestureEvent,
  PressAndTapGestureEvent, TransformGestureEvent, TextEvent, FocusEvent, SoftKeyboardEvent, ProgressEvent,
  OutputProgressEvent, HTTPStatusEvent, URLRequestHeader, DataEvent, ActivityEvent, PermissionEvent, GameInputEvent,
  StageOrientationEvent, SampleDataEvent, SyncEvent, NetDataEvent, LocationChangeEvent,
  VsyncStateChangeAvailabilityEvent, AccelerometerEvent, GeolocationEvent, DeviceRotationEvent, IMEEvent,
  StageVideoEvent, StageVideoAvailabilityEvent, VideoEvent, VideoTextureEvent, DatagramSocketDataEvent,
  ServerSocketConnectEvent, NetMonitorEvent, ShaderEvent, NativeWindowBoundsEvent, MediaEvent,
  NativeWindowDisplayStateEvent, WebViewDrawEvent, Count
};

/// Lists of the stage and the player that hold dispatchers weakly while they
/// have listeners of the matching type.
enum class Broadcast : uint8_t {
  EnterFrame, FrameConstructed, ExitFrame, Activate, Deactivate, Throttle, AllComplete, FrameLabel
};

/// One step of the chain of loaders an uncaught error travels, innermost
/// content first: a LoaderInfo and the Loader that loaded its content, each
/// with its uncaughtErrorEvents dispatcher. Any of them may be null (left out
/// for security, or absent); the first entry's LoaderInfo is the target.
struct LoaderChainEntry {
  ScriptObject* loaderInfo;
  EventDispatcherObject* loaderInfoEvents;
  ScriptObject* loader;
  EventDispatcherObject* loaderEvents;
};
inline constexpr uint32_t kMaxLoaderChain = 32;

class EventHost {
 public:
  virtual ~EventHost() = default;

  /// False while the player is closing, aborted, not current or in the
  /// collector's pre-sweep hooks: dispatch then does nothing. The default
  /// answers the last only (what dies in this sweep must not run script).
  virtual bool canDispatch(VmCore* core);
  /// Nesting limit of display-list dispatches on one dispatcher.
  virtual uint32_t recursionLimit(VmCore*) { return 256; }
  /// A listener of `dispatcher` threw `thrown` and nothing caught it. May run
  /// script (uncaughtError listeners).
  virtual void listenerThrew(EventDispatcherObject* dispatcher, ThrownValue* thrown);
  /// `dispatcher` joins / leaves a broadcast list (first listener added, last
  /// one removed).
  virtual void joinBroadcast(Broadcast, EventDispatcherObject*) {}
  virtual void leaveBroadcast(Broadcast, EventDispatcherObject*) {}
  /// One "render" registration more (`adding`) or less of the display object
  /// `dispatcher` under `securityContext` with the stage it is on; false
  /// when it is on no stage (the registration then waits with the
  /// dispatcher until it is put on one).
  virtual bool changeRenderRegistration(EventDispatcherObject*, void* /*securityContext*/, bool /*adding*/) {
    return false;
  }
  /// The SWF version of the player's root content (0: none).
  virtual int32_t rootSwfVersion(VmCore*) { return 0; }
  /// The security context of the code running now (null: none).
  virtual void* currentSecurityContext(VmCore*) { return nullptr; }
  /// The security context of the content `object` belongs to (null: none,
  /// which every content may reach).
  virtual void* securityContextOf(ScriptObject*) { return nullptr; }
  /// The same for a dispatcher: dispatch asks it of every node on the
  /// propagation path, so a host that can answer without a type test of the
  /// object overrides it. By default securityContextOf.
  virtual void* securityContextOfDispatcher(EventDispatcherObject* dispatcher);
  /// Whether code of `from` may script content of `to`, compared exactly
  /// (null on either side: yes).
  virtual bool canAccessExact(void* /*from*/, void* /*to*/) { return true; }
  /// Whether the stage `dispatcher` is on (else the main stage) has a display
  /// context: input-method composition needs one.
  virtual bool hasDisplayContext(EventDispatcherObject*) { return false; }
  /// The display context's composition-starting state, and the input-method
  /// client a listener chose (held by the display context's input sink).
  virtual void setImeCompositionStarting(EventDispatcherObject*, bool) {}
  virtual void setImeClient(EventDispatcherObject*, ScriptValue) {}
  /// The input sink of the display context of the stage `dispatcher` is on,
  /// which keeps the composition's state; null when it is on no stage or
  /// that stage has no display context.
  virtual StageInput* compositionInput(EventDispatcherObject*) { return nullptr; }
  /// Whether a mouse button of the player `dispatcher` belongs to is held (MouseEvent.buttonDown of events the
  /// player makes up); false without a stage that takes input.
  virtual bool mouseButtonDown(EventDispatcherObject*) { return false; }
  /// Completed collections of the core's collector; dead weak listeners are
  /// purged at most once per collection.
  virtual uint64_t completedCollections(VmCore* core);
  /// Raises error `number` of the player's table (2005, 2094, 3722, ...) as
  /// an instance of builtin class `classNumber` (19 Error, 26 TypeError, 30
  /// ArgumentError). The default raises it through the core's own table.
  [[noreturn]] virtual void raiseError(VmCore* core, int32_t classNumber, int32_t number, String* a1 = nullptr,
                                       String* a2 = nullptr);

  /// The class object of `id` in `toplevel`'s API classes, or null.
  virtual ClassClosure* eventClass(Toplevel*, EventClassId) { return nullptr; }
  /// The text of the player's error `number`: "Error #" and the number, and
  /// with a debugger attached ": " and the message with its arguments.
  virtual String* errorMessage(VmCore* core, int32_t number, String* a1 = nullptr, String* a2 = nullptr,
                               String* a3 = nullptr);
  virtual bool debuggerAttached(VmCore*) { return false; }
  /// A line for the console and the debugger output.
  virtual void traceLine(VmCore*, String*) {}
  /// Ends the content: no more frames, scripts or events.
  virtual void abortContent(VmCore*) {}
  /// Offers an error-like event nobody heard to the uncaughtError listeners
  /// along the loader chain; true when none of them prevented it (the caller
  /// then writes its line). May run script.
  virtual bool reportUnhandledErrorEvent(EventDispatcherObject* dispatcher, EventObject* event);
  /// The loader chain from the content of `origin` outward, into `out`
  /// (at most `capacity` entries); the number of entries. None by default.
  virtual uint32_t loaderChain(ScriptObject*, LoaderChainEntry*, uint32_t) { return 0; }
  /// "uncaughtError" registrations in the core: no UncaughtErrorEvent is made while there are none.
  virtual void uncaughtErrorListenersChanged(VmCore*, int32_t delta) { uncaughtErrorListeners_ += delta; }
  virtual int32_t uncaughtErrorListenerCount(VmCore*) { return uncaughtErrorListeners_; }
  /// Whether code of the content of each object may access the other's (the
  /// related object of an input event is withheld otherwise).
  virtual bool mayAccessBothWays(ScriptObject*, ScriptObject*) { return true; }
  /// The updateAfterEvent natives ask for a screen update once the event is
  /// handled; input and timer dispatch clear the request after their event.
  virtual void setUpdateAfterEvent(VmCore*, bool on) { updateAfterEvent_ = on; }
  virtual bool updateAfterEventRequested(VmCore*) { return updateAfterEvent_; }
  /// TouchEvent.timestamp of a touch sample taken at `ms` on the host's clock.
  virtual double inputTimestamp(VmCore*, uint64_t ms) { return static_cast<double>(ms); }
  /// The core's application object (null: none). It hears keyboard events
  /// before every display object and after them, and its listeners count
  /// for every display object's willTrigger.
  virtual EventDispatcherObject* nativeApplication(VmCore*) { return nullptr; }
  /// A mouse, touch, gesture or key event is about to be dispatched: the
  /// application object, when there is one, keeps the time of the last user
  /// input, in seconds since 1970.
  virtual void recordUserInput(VmCore*) {}

  /// The host of `core`: the installed one, else the default.
  static EventHost* of(VmCore* core);
  /// Replaces the default host (the player's sets itself at start-up).
  static void setDefault(EventHost* host);
  /// Installs `host` for `core` (null removes it). The caller keeps it alive
  /// until removed.
  static void install(VmCore* core, EventHost* host);

 private:
  int32_t uncaughtErrorListeners_ = 0;
  bool updateAfterEvent_ = false;
};

/// What the player's event host needs of the subsystems above the display, filled in by the one that has it as
/// its code starts (null until then: no loader chain, no input time noted).
struct PlayerEventHooks {
  /// The loaders an uncaught error travels from the content of `origin` outward (the loader classes).
  uint32_t (*loaderChain)(ScriptObject* origin, LoaderChainEntry* out, uint32_t capacity) = nullptr;
  /// Notes user input at `seconds` on the core's native application object (the application services).
  void (*userInput)(EventDispatcherObject* nativeApplication, double seconds) = nullptr;
};
PlayerEventHooks& playerEventHooks();

}  // namespace qz::events
