#pragma once
// The script faces of workers in one isolate: a Worker object stands for one
// isolate, a MessageChannel object for one channel core. Each isolate has at
// most one of each per core (the toplevel's table of shared objects), so a
// worker or channel that comes back to an isolate is the object it has.
//
// Objects live on their isolate's thread; only the channel link is called
// from other threads, and it only posts notifications to that isolate.

#include <cstdint>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "vm/isolate/ChannelCore.h"
#include "vm/isolate/Isolate.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class ByteArrayObject;
class PlayerIsolate;
}

namespace qz::workers {

class WorkerObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  WorkerObject(DispatchTable* table, ScriptObject* delegate);
  ~WorkerObject() override;
  bool trace(GC* gc, size_t cursor) override;

  Isolate* isolate() const { return isolate_; }
  /// Holds `isolate` (counted).
  void setIsolate(Isolate* isolate);
  /// The SWF bytes given to createWorker, until start copies them.
  ByteArrayObject* bytes() const { return bytes_.get(); }
  void setBytes(ByteArrayObject* bytes);

  void listenerAdded(String* type) override;
  void listenerRemoved(String* type) override;

 private:
  Isolate* isolate_ = nullptr;        ///< counted
  // Script objects are freed when their count is zero and no stack holds
  // them, whatever marking finds: fields holding them are counted.
  CountedBarrierPointer<ByteArrayObject> bytes_;
};

/// Keeps the class's `current` object and the workers that listen for
/// "workerState" (they live while they listen).
class WorkerClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit WorkerClass(DispatchTable* classTable);
  ~WorkerClass() override;
  bool trace(GC* gc, size_t cursor) override;

  WorkerObject* current() const { return current_.get(); }
  void setCurrent(WorkerObject* worker);
  void keep(WorkerObject* worker);
  /// Drops one entry of `worker` (every entry when `all`).
  void unkeep(WorkerObject* worker, bool all);
  size_t keptCount() const { return kept_.size(); }

 private:
  CountedBarrierPointer<WorkerObject> current_;
  std::vector<WorkerObject*> kept_;  ///< traced and counted
  void* barrierField_ = nullptr;
};

class WorkerDomainClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit WorkerDomainClass(DispatchTable* classTable);
  ~WorkerDomainClass() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptObject* current() const { return current_.get(); }
  void setCurrent(ScriptObject* domain);

 private:
  CountedBarrierPointer<ScriptObject> current_;
};

class MessageChannelObject;

/// The channel's view of one object: posts to the object's isolate.
class ChannelObjectLink final : public ChannelLink {
 public:
  /// `object` only names the channel object in log lines.
  ChannelObjectLink(ChannelCore* core, PlayerIsolate* isolate, const void* object);
  ~ChannelObjectLink();
  void stateChanged(int32_t state) override;
  void messageArrived() override;

 private:
  ChannelCore* core_;       ///< not counted: the object holds it
  PlayerIsolate* isolate_;  ///< counted; null for a core without isolate
  const void* object_;
};

class MessageChannelObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  MessageChannelObject(DispatchTable* table, ScriptObject* delegate);
  /// Leaves the channel and closes it: the last object of a channel in any
  /// isolate going closes it for every side.
  ~MessageChannelObject() override;

  /// Joins `core` as seen from the calling isolate (sender, receiver or
  /// neither); a receiver that joins late hears of the messages queued.
  void initLink(ChannelCore* core, Toplevel* toplevel);
  ChannelCore* channel() const { return core_; }
  bool isSender() const { return isSender_; }
  bool isReceiver() const { return isReceiver_; }
  const ChannelObjectLink* link() const { return link_; }
  int32_t pendingMessages() const { return pending_; }

  /// The notifications, on this object's thread. May run script.
  void onMessageArrived();
  void onStateChanged();

  void listenerAdded(String* type) override;
  void listenerRemoved(String* type) override;

 private:
  ChannelCore* core_ = nullptr;  ///< counted
  ChannelObjectLink* link_ = nullptr;
  int32_t lastState_ = ChannelCore::kOpen;
  int32_t pending_ = 0;
  bool isSender_ = false;
  bool isReceiver_ = false;
  bool listensState_ = false;
  bool listensMessages_ = false;
};

class MessageChannelClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit MessageChannelClass(DispatchTable* classTable);
  ~MessageChannelClass() override;
};

}  // namespace qz::workers
