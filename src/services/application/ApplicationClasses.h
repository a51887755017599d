#pragma once
// The application object of script (pryle.desktop:NativeApplication): one
// per VM core, made by the host when it starts the root content or by the
// first script that asks for it. The host publishes the descriptor and the
// application's identity to it and raises its events (invoke, suspend,
// exiting, network changes); what only the device knows (the last user
// input, the exit) it answers through ApplicationServices.
//
// Everything here runs on the player's thread.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Toplevel;
}

namespace qz::host {

/// What the application object asks of the device. Set by the host; the
/// defaults answer for a device nobody touches and that never exits.
class ApplicationServices {
 public:
  virtual ~ApplicationServices() = default;
  /// Whole seconds since the last user input.
  virtual uint32_t secondsSinceLastUserInput() { return 0; }
  /// The application asks to end with `code`.
  virtual void requestExit(int32_t code) { (void)code; }
  /// The idle mode changed ("normal" or "keepAwake").
  virtual void applySystemIdleMode(const std::string& mode) { (void)mode; }
  /// The folder of the application's bundle.
  virtual std::string applicationPath() { return {}; }
};

/// What the host publishes (before content reads it).
struct ApplicationIdentity {
  std::string applicationId;
  std::string publisherId;
  std::string runtimeVersion = "51.1.3.6";
  uint32_t runtimePatchLevel = 6;
  /// The packaged descriptor's text; empty when there is none.
  std::string descriptorXml;
  std::string version;
};

class NativeApplicationObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  NativeApplicationObject(DispatchTable* table, ScriptObject* delegate);
  ~NativeApplicationObject() override;
  bool trace(GC* gc, size_t cursor) override;

  const ApplicationIdentity& identity() const { return identity_; }
  /// Also tells the core and its application security object, which answer
  /// the identity questions of the rest of the runtime.
  void setIdentity(ApplicationIdentity identity);
  /// The name application content's local data (local-connection names)
  /// goes by: the application identifier; empty before the identity is
  /// published. The core keeps a copy for the sandbox policy.
  const std::string& storageName() const { return storageName_; }
  ApplicationServices* services() const { return services_; }
  /// Not owned; outlives the object or is cleared first.
  void setServices(ApplicationServices* services) { services_ = services; }

  bool autoExit() const { return autoExit_; }
  void setAutoExit(bool value) { autoExit_ = value; }
  const std::string& systemIdleMode() const { return idleMode_; }
  void setSystemIdleMode(std::string mode) { idleMode_ = std::move(mode); }
  bool executeInBackground() const { return executeInBackground_; }
  void setExecuteInBackground(bool value) { executeInBackground_ = value; }
  /// When the last mouse, touch, gesture or key event was dispatched, in
  /// seconds since 1970 (0: none yet); the event dispatch writes it.
  double lastUserInputTime() const { return lastUserInputTime_; }
  void setLastUserInputTime(double seconds) { lastUserInputTime_ = seconds; }
  /// The method the runtime calls when the network configuration changes.
  FunctionObject* networkChangeClosure() const { return onNetworkChange_.get(); }
  void setNetworkChangeClosure(FunctionObject* closure);

 private:
  ApplicationIdentity identity_;
  std::string storageName_;
  ApplicationServices* services_ = nullptr;  ///< not owned
  /// Counted: the closure made for it is held by nothing else once the runtime's closures of the last frames let
  /// go of it, and the reap frees an object of no count whatever traces it.
  CountedBarrierPointer<FunctionObject> onNetworkChange_;
  std::string idleMode_ = "normal";
  double lastUserInputTime_ = 0;
  bool autoExit_ = true;
  bool executeInBackground_ = false;
};

/// The class object: makes NativeApplicationObject instances.
class NativeApplicationClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit NativeApplicationClass(DispatchTable* classTable);
};

// ---- The host's operations (player's thread, inside the host entry) ----------------------------

/// The application object of `toplevel`'s core, made (and its invoke
/// events queued from then on) when none exists yet. Runs script (the
/// class initialiser and constructor).
NativeApplicationObject* nativeApplication(Toplevel* toplevel);
/// The object when one exists, else null; makes nothing.
NativeApplicationObject* existingNativeApplication(Toplevel* toplevel);

/// An invoke event's arguments: texts, or null where an argument is absent.
using InvokeArguments = std::vector<std::optional<std::string>>;
/// An InvokeEvent "invoke" (neither bubbling nor cancelable) with the
/// arguments and the reason (null when empty), dispatched through the
/// object's dispatchEvent; true when a listener prevented its default. A
/// listener's error is reported as uncaught and counts as not prevented.
/// The event's current directory is a File for `currentDirectory`.
bool dispatchInvoke(NativeApplicationObject* app, const InvokeArguments& arguments, const std::string& reason,
                    const std::string& currentDirectory = "/");
/// The same with one argument: a plain object whose properties are
/// `entries` (a remote notification's keys and their values' texts).
bool dispatchInvokeWithObject(NativeApplicationObject* app,
                              const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& reason, const std::string& currentDirectory = "/");
/// The plain events "suspend", "exiting", "activate", "deactivate" and the
/// like (neither bubbling nor cancelable). Runs script.
void dispatchPlainEvent(NativeApplicationObject* app, const char* type);
/// The same event cancelable; true when a listener prevented its default.
bool dispatchCancelableEvent(NativeApplicationObject* app, const char* type);
/// The text of the packaged descriptor's element at `path` (each a child in
/// the descriptor's own namespace), "" when absent or when the descriptor
/// does not parse.
std::string descriptorText(NativeApplicationObject* app, std::initializer_list<const char*> path);
/// The network configuration changed: the registered method runs. Runs script.
void notifyNetworkChange(NativeApplicationObject* app);

}  // namespace qz::host
