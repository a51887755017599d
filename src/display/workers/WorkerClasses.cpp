// Worker, WorkerDomain, WorkerState, MessageChannel and MessageChannelState:
// objects, natives, the notifications' delivery and the message-item hooks
// of workers and channels.
#include "display/workers/WorkerClasses.h"

#include "apilib/Worker.h"
#include "apilib/WorkerDomain.h"
#include "apilib/MessageChannel.h"
#include "apilib/MessageChannelState.h"
#include "apilib/WorkerState.h"
#include "apilib_classes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "memory/platform/DiagnosticLog.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "display/events/EventMethods.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "player/workers/WorkerIsolate.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/isolate/ConcurrentClasses.h"
#include "vm/isolate/MessageItem.h"
#include "vm/isolate/WorkerErrors.h"
#include "vm/object/DispatchTable.h"
#include "vm/runtime/Toplevel.h"

namespace qz::workers {

namespace {

// Each native class passes a create function built on this to ClassClosure, so that constructing
// the class yields T rather than a plain script object. T must be the native type that the class's
// instance table describes.
template <class T>
ScriptObject* createInstance(ClassClosure* cls) {
  return ClassClosure::allocate<T>(cls->instanceTable(), cls->prototype());
}

// Both sides are interned in the same core, so comparing pointers is enough. A null type matches
// nothing.
bool isType(VmCore* core, String* type, const char* name) {
  return type && core->internString(type) == core->internLatin1Chars(name);
}

// The class objects of each core's toplevels, so that a notification finds
// the objects of every toplevel of its isolate. Each core's entries are
// used on that core's thread only; the map itself is shared.
struct ClassRegistry {
  std::mutex lock;
  std::map<const VmCore*, std::vector<ClassClosure*>> classes;

  void add(ClassClosure* c) {
    std::lock_guard<std::mutex> g(lock);
    classes[c->core()].push_back(c);
  }
  // The core's entry goes with its last class. The map is keyed by address, so an entry left
  // behind could be taken for that of a later core at the same address. Removing a class that is
  // not listed does nothing.
  void remove(ClassClosure* c) {
    std::lock_guard<std::mutex> g(lock);
    auto it = classes.find(c->core());
    if (it == classes.end()) return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    if (v.empty()) classes.erase(it);
  }
  // Returns a copy, so the lock is free again before the caller dispatches events. A handler may
  // run script that leads back to add() or remove(), which would deadlock on this non-recursive
  // mutex if it were still held, and would upset a loop over the live vector.
  std::vector<ClassClosure*> of(const VmCore* core) {
    std::lock_guard<std::mutex> g(lock);
    auto it = classes.find(core);
    return it == classes.end() ? std::vector<ClassClosure*>{} : it->second;
  }
};

/// The player isolate that runs `core` (every player core has one).
PlayerIsolate* isolateOf(VmCore* core) { return dynamic_cast<PlayerIsolate*>(Isolate::ofCore(core)); }

// A static local is built on first use, so it does not depend on the order in which static objects
// of different translation units are set up.
ClassRegistry& workerClasses() {
  static ClassRegistry r;
  return r;
}
ClassRegistry& channelClasses() {
  static ClassRegistry r;
  return r;
}

}  // namespace

// ---- Worker ----------------------------------------------------------------------------------

ScriptObject* WorkerObject::create(ClassClosure* cls) { return createInstance<WorkerObject>(cls); }

WorkerObject::WorkerObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {
  diagnosticLog(kDiagnosticWorkers, "Worker\t%p\tCreated", static_cast<void*>(this));
}

WorkerObject::~WorkerObject() {
  diagnosticLog(kDiagnosticWorkers, "Worker\t%p\tDestroyed", static_cast<void*>(this));
  // Gives back the reference that setIsolate took.
  if (isolate_) isolate_->release();
  isolate_ = nullptr;
  bytes_.clear();
}

bool WorkerObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  // The base class may need several calls with a rising cursor. Shading the bytes on the first one
  // is enough, and the base's answer is passed on so that the rest of its work is not cut short.
  if (cursor == 0 && bytes_) gc->shadeObject(bytes_.get());
  return more;
}

// The new reference is taken before the old one is dropped, so setting the isolate it already has
// cannot free it in between. Null just lets go of the isolate.
void WorkerObject::setIsolate(Isolate* isolate) {
  if (isolate) isolate->addRef();
  if (isolate_) isolate_->release();
  isolate_ = isolate;
}

void WorkerObject::setBytes(ByteArrayObject* bytes) {
  bytes_.set(gc(), this, bytes);
}

namespace {
WorkerClass* workerClassOf(Toplevel* toplevel) {
  return static_cast<WorkerClass*>(
      static_cast<PlayerToplevel*>(toplevel)->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_Worker)));
}
}  // namespace

// Asks the watched worker to notify the listening isolate, which is passed by id. The object is
// remembered because workerStateChanged finds it through findSharedObject, and kept because script
// may drop its last reference while it still waits for the event. A target that is not a
// WorkerIsolate, or no longer exists, gets no registration.
void WorkerObject::listenerAdded(String* type) {
  if (!isType(core(), type, "workerState") || !isolate_) return;
  PlayerIsolate* me = isolateOf(core());
  Counted<Isolate> target = isolate_->aggregate()->isolateById(isolate_->id());
  auto* t = dynamic_cast<WorkerIsolate*>(target.get());
  if (!t || !me) return;
  rememberSharedObject(toplevel(), isolate_, this);
  workerClassOf(toplevel())->keep(this);
  t->addStateListener(me->id());
}

// Undoes one listenerAdded: one registration with the target and one entry of the kept list.
// Entries from other calls stay, so the object lives on while they remain.
void WorkerObject::listenerRemoved(String* type) {
  if (!isType(core(), type, "workerState") || !isolate_) return;
  PlayerIsolate* me = isolateOf(core());
  Counted<Isolate> target = isolate_->aggregate()->isolateById(isolate_->id());
  auto* t = dynamic_cast<WorkerIsolate*>(target.get());
  if (!t || !me) return;
  t->removeStateListener(me->id());
  workerClassOf(toplevel())->unkeep(this, false);
}

ClassClosure* WorkerClass::create(DispatchTable* classTable) { return allocate<WorkerClass>(classTable); }

WorkerClass::WorkerClass(DispatchTable* classTable) : ClassClosure(classTable, &WorkerObject::create) {
  createPrototypeObject();
  // From here on workerStateChanged reaches this toplevel's Worker objects. The destructor takes
  // the class out again before it releases anything.
  workerClasses().add(this);
}

WorkerClass::~WorkerClass() {
  workerClasses().remove(this);
  current_.clear();
  // The vector holds plain pointers, so the counts that keep() took have to be given back by hand.
  for (WorkerObject*& w : kept_) releaseCountedRef(&w);
}

bool WorkerClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(current_.get());
    // The collector learns of the kept workers only here, since nothing else needs to refer to
    // them.
    for (WorkerObject* w : kept_) gc->shadeObject(w);
  }
  return more;
}

void WorkerClass::setCurrent(WorkerObject* worker) {
  current_.set(gc(), this, worker);
}

// The same worker may be listed more than once, one entry for each call. The pointer is stored
// first because the count is taken through the vector's own slot.
void WorkerClass::keep(WorkerObject* worker) {
  kept_.push_back(worker);
  retainCountedRef(&kept_.back());
  // A list already traced in this cycle is traced again.
  GC::barrierAt(gc(), &barrierField_);
}

// Drops the first entry of the worker, or every one with `all`. With kept_ = {a, b, a}, unkeep(a,
// false) leaves {b, a} and unkeep(a, true) leaves {b}. The count is released through the slot
// before erase() removes it, and erase() gives the next position, so no entry is skipped.
void WorkerClass::unkeep(WorkerObject* worker, bool all) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (*it == worker) {
      releaseCountedRef(&*it);
      it = kept_.erase(it);
      if (!all) return;
    } else {
      ++it;
    }
  }
}

// ---- WorkerDomain ----------------------------------------------------------------------------

ClassClosure* WorkerDomainClass::create(DispatchTable* classTable) { return allocate<WorkerDomainClass>(classTable); }

WorkerDomainClass::WorkerDomainClass(DispatchTable* classTable) : ClassClosure(classTable) {
  createPrototypeObject();
}

WorkerDomainClass::~WorkerDomainClass() { current_.clear(); }

bool WorkerDomainClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(current_.get());
  return more;
}

void WorkerDomainClass::setCurrent(ScriptObject* domain) {
  current_.set(gc(), this, domain);
}

// ---- MessageChannel --------------------------------------------------------------------------

ChannelObjectLink::ChannelObjectLink(ChannelCore* core, PlayerIsolate* isolate, const void* object)
    : core_(core), isolate_(isolate), object_(object) {
  // The link holds its isolate so that there is still something to post to whenever the channel
  // reports. The object's address serves only for the log.
  if (isolate_) isolate_->addRef();
}

ChannelObjectLink::~ChannelObjectLink() {
  if (isolate_) isolate_->release();
}

// The change is posted to the isolate instead of being handled here, as the caller may be on
// another thread. The link's own address goes along, and ScriptHooks::find uses it to pick the
// object that owns this link. The last argument tells a state change (false) from a message
// (true).
void ChannelObjectLink::stateChanged(int32_t state) {
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tState change\t%d", object_, state);
  if (isolate_) postChannelNotification(isolate_, core_, this, false);
}

void ChannelObjectLink::messageArrived() {
  if (isolate_) postChannelNotification(isolate_, core_, this, true);
}

ScriptObject* MessageChannelObject::create(ClassClosure* cls) { return createInstance<MessageChannelObject>(cls); }

MessageChannelObject::MessageChannelObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tCreated", static_cast<void*>(this));
}

// The link leaves the channel before it is deleted, so the channel cannot call a dead link, and
// before close(), so this object posts no notice of its own closing. The reference goes last
// because the steps before it still use the channel. Destroying the object thus closes the channel
// for the other end too. An object that never got a channel has nothing to undo.
MessageChannelObject::~MessageChannelObject() {
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tDestroyed", static_cast<void*>(this));
  if (!core_) return;
  if (link_) core_->removeLink(link_);
  delete link_;
  link_ = nullptr;
  core_->close();
  core_->release();
  core_ = nullptr;
}

// Ties the object to a channel and works out which end the calling isolate is. For a channel from
// 1 to 2, isolate 1 gets isSender_ and isolate 2 gets isReceiver_; when both ends are the same
// isolate, both are set. As in Worker_createMessageChannel, 0 stands for no isolate. Only an
// object at one of the ends is remembered for its toplevel, and notifications find only remembered
// objects.
void MessageChannelObject::initLink(ChannelCore* core, Toplevel* toplevel) {
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tInitializing link\t%p", static_cast<void*>(this),
                static_cast<void*>(core));
  // Taken before the old reference is dropped, so that linking to the same channel again cannot
  // free it.
  core->addRef();
  if (core_) core_->release();
  core_ = core;
  PlayerIsolate* me = isolateOf(toplevel->core());
  const int32_t id = me ? me->id() : 0;
  isSender_ = id == core->senderId();
  isReceiver_ = id == core->receiverId();
  if (isSender_ || isReceiver_) rememberSharedObject(toplevel, core, this);
  link_ = new ChannelObjectLink(core, me, this);
  core->addLink(link_);
  // A receiver that gets the channel late still hears of what is queued.
  pending_ = static_cast<int32_t>(core->queueLength());
}

// With a listener, one event goes out at once. Without one the message is only counted, and
// listenerAdded makes up for it later. The message itself stays in the channel's queue until
// script receives it.
void MessageChannelObject::onMessageArrived() {
  if (listensMessages_) {
    pending_ = 0;
    dispatchSimpleEvent(core()->internLatin1Chars("channelMessage"), false, false);
  } else {
    ++pending_;
  }
}

// The state is read now, not carried by the notification, so quick changes can merge. If the
// channel goes from open through closing to closed before the first notice is handled, that notice
// dispatches one event for closed, and the second finds lastState_ equal and does nothing.
void MessageChannelObject::onStateChanged() {
  if (!core_ || !listensState_) return;
  int32_t s = core_->state();
  if (s == lastState_) return;
  lastState_ = s;
  dispatchSimpleEvent(core()->internLatin1Chars("channelState"), false, false);
}

void MessageChannelObject::listenerAdded(String* type) {
  if (isType(core(), type, "channelState")) listensState_ = true;
  if (isType(core(), type, "channelMessage")) {
    listensMessages_ = true;
    // One event for each message announced before anyone listened.
    while (pending_ > 0 && listensMessages_) {
      // Counted down before the dispatch, because the handler runs script: adding another listener
      // there enters this loop again and must not announce the same message twice. The handler may
      // also remove its listener, which ends the loop and leaves the rest pending.
      --pending_;
      dispatchSimpleEvent(core()->internLatin1Chars("channelMessage"), false, false);
    }
  }
}

void MessageChannelObject::listenerRemoved(String* type) {
  if (isType(core(), type, "channelState")) listensState_ = false;
  // From now on onMessageArrived counts messages in pending_ again, for the next listener to be
  // told of.
  if (isType(core(), type, "channelMessage")) listensMessages_ = false;
}

ClassClosure* MessageChannelClass::create(DispatchTable* classTable) {
  return allocate<MessageChannelClass>(classTable);
}

MessageChannelClass::MessageChannelClass(DispatchTable* classTable)
    : ClassClosure(classTable, &MessageChannelObject::create) {
  createPrototypeObject();
  channelClasses().add(this);
}

MessageChannelClass::~MessageChannelClass() { channelClasses().remove(this); }

}  // namespace qz::workers

// ---- the natives -----------------------------------------------------------------------------

namespace qz::workers {

namespace {

using namespace qz::abc_apilib;

ClassClosure* apiClass(Toplevel* toplevel, int32_t index) {
  return static_cast<PlayerToplevel*>(toplevel)->apiClasses()->get(static_cast<uint32_t>(index));
}

/// The calling isolate (the primordial one for the root player's core).
PlayerIsolate* callingIsolate(VmCore* core) { return isolateOf(core); }

// Does not return, so the natives put no return after it, unlike after throwClosed.
[[noreturn]] void throwPlayerError(MethodEnv* env, BuiltinClass cls, int32_t id) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  core->throwPlayerError(env->toplevel()->builtinClass(static_cast<int32_t>(cls)), id);
}

ScriptObject* constructApi(Toplevel* toplevel, int32_t index) {
  ClassClosure* cls = apiClass(toplevel, index);
  // The argument count is 0, but slot 0 must still hold the receiver, here the class itself.
  ScriptValue argv[1] = {objectToValue(cls)};
  return valueObject(cls->construct(0, argv));
}

/// The toplevel's Worker for `isolate`, found or made.
WorkerObject* workerFor(Toplevel* toplevel, Isolate* isolate) {
  // Reusing the known object gives script the same Worker for the same isolate within a toplevel,
  // so that comparing two of them works.
  if (ScriptObject* known = findSharedObject(toplevel, isolate)) return static_cast<WorkerObject*>(known);
  auto* w = static_cast<WorkerObject*>(constructApi(toplevel, kClass_Worker));
  w->setIsolate(isolate);
  return static_cast<WorkerObject*>(rememberSharedObject(toplevel, isolate, w));
}

/// The toplevel's MessageChannel for `channel`, found or made.
MessageChannelObject* channelFor(Toplevel* toplevel, ChannelCore* channel) {
  if (ScriptObject* known = findSharedObject(toplevel, channel)) return static_cast<MessageChannelObject*>(known);
  auto* c = static_cast<MessageChannelObject*>(constructApi(toplevel, kClass_MessageChannel));
  // initLink also remembers the object, which is why that step is not repeated here.
  c->initLink(channel, toplevel);
  return c;
}

// The receiving side of passing a Worker or a channel between isolates: the shared native core is
// wrapped in an object of the receiving toplevel. The kind decides the cast, so it must be the one
// coreOfObject reported for this core.
ScriptValue objectForCore(Toplevel* toplevel, MessageItem::Kind kind, AtomicRefCounted* core) {
  if (kind == MessageItem::Kind::Worker) return objectToValue(workerFor(toplevel, static_cast<Isolate*>(core)));
  if (kind == MessageItem::Kind::Channel) {
    return objectToValue(channelFor(toplevel, static_cast<ChannelCore*>(core)));
  }
  return kNullObjectValue;
}

// The sending side: finds the native core that a script object stands for. A null result means
// there is nothing to share, either because the object is of another type, in which case kind is
// left untouched, or because it has no isolate or channel yet.
AtomicRefCounted* coreOfObject(Toplevel*, ScriptValue value, MessageItem::Kind* kind) {
  ScriptObject* o = valueObject(value);
  if (auto* w = dynamic_cast<WorkerObject*>(o)) {
    *kind = MessageItem::Kind::Worker;
    return w->isolate();
  }
  if (auto* c = dynamic_cast<MessageChannelObject*>(o)) {
    *kind = MessageItem::Kind::Channel;
    return c->channel();
  }
  return nullptr;
}

/// Where the notifications of the player's isolates land.
class ScriptHooks final : public WorkerScriptHooks {
 public:
  void workerStateChanged(PlayerVmCore* core, Isolate* target) override {
    const IsolateState s = target->aggregate()->isolateState(target);
    const bool ended = s == IsolateState::Terminated || s == IsolateState::Aborted || s == IsolateState::Exception;
    // An isolate may hold several toplevels, each with its own Worker for the target. Toplevels
    // that never met this worker are skipped.
    for (ClassClosure* c : workerClasses().of(core)) {
      auto* cls = static_cast<WorkerClass*>(c);
      auto* w = static_cast<WorkerObject*>(findSharedObject(cls->toplevel(), target));
      if (!w) continue;
      w->dispatchSimpleEvent(core->internLatin1Chars("workerState"), false, false);
      // Only after the dispatch, so the Worker is still kept while its last event runs. All
      // entries go, as an ended worker sends no more changes.
      if (ended) cls->unkeep(w, true);
    }
  }
  void channelMessageArrived(PlayerVmCore* core, ChannelCore* channel, const void* link) override {
    if (MessageChannelObject* c = find(core, channel, link)) c->onMessageArrived();
  }
  void channelStateChanged(PlayerVmCore* core, ChannelCore* channel, const void* link) override {
    if (MessageChannelObject* c = find(core, channel, link)) c->onStateChanged();
  }

 private:
  static MessageChannelObject* find(PlayerVmCore* core, ChannelCore* channel, const void* link) {
    for (ClassClosure* cls : channelClasses().of(core)) {
      auto* c = static_cast<MessageChannelObject*>(findSharedObject(cls->toplevel(), channel));
      // Each toplevel's object has its own link, and each link posts its own notification.
      // Matching the link delivers each one to the object it was posted for, so two toplevels
      // sharing a channel do not both react to both notices. The link is only compared, never
      // followed.
      if (c && c->link() == link) return c;
    }
    return nullptr;
  }
};

ScriptHooks gScriptHooks;

// The initializer runs for its effect: it installs the hooks while static objects are set up. It
// stands after gScriptHooks because objects of one source file are initialized in the order they
// are written.
const bool gInstalled = [] {
  MessageItemHooks h;
  h.objectForCore = &objectForCore;
  h.coreOfObject = &coreOfObject;
  setMessageItemHooks(h);
  setWorkerScriptHooks(&gScriptHooks);
  return true;
}();

/// IOError 3738, unless the VM goes away or the caller is a worker that ends.
void throwClosed(MethodEnv* env, ChannelCore* channel) {
  // This can return without throwing, so callers must be ready to carry on and return a plain
  // result.
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  if (!core || core->isClosing()) return;
  PlayerIsolate* me = isolateOf(core);
  if (isDiagnosticCategoryEnabled(kDiagnosticChannelErrors)) {
    diagnosticLog(kDiagnosticChannelErrors, "Throwing ChannelClosed error: is primordial %d, state = %d",
                  !me || me->id() == me->aggregate()->primordialId() ? 1 : 0,
                  channel ? channel->state() : ChannelCore::kClosed);
  }
  // A worker that is being ended: its blocked calls just return.
  if (me && me->parentId() != 0 && (me->interrupted() || me->isTerminating())) return;
  throwPlayerError(env, BuiltinClass::IOError, 3738);
}

}  // namespace

}  // namespace qz::workers

namespace qz::abc_apilib {

using workers::MessageChannelObject;
using workers::WorkerClass;
using workers::WorkerDomainClass;
using workers::WorkerObject;

void WorkerState_ctor(as::WorkerState, MethodEnv*) {}
void MessageChannelState_ctor(as::MessageChannelState, MethodEnv*) {}

// ---- Worker ----

// public function Worker() { super(); }
void Worker_ctor(as::Worker self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

bool Worker_static_get_isSupported(WorkerClass*, MethodEnv* env) { return PlayerVmCore::of(env->core()) != nullptr; }

// The calling isolate's own Worker.
WorkerObject* Worker_static_get_current(WorkerClass* self, MethodEnv* env) {
  AotFrame frame(env);
  // Made on first use and then held by the class. Without an isolate the result is a bare Worker,
  // which reads as "aborted" and not primordial.
  if (!self->current()) {
    PlayerIsolate* me = workers::callingIsolate(env->core());
    WorkerObject* w = me ? workers::workerFor(env->toplevel(), me)
                         : static_cast<WorkerObject*>(workers::constructApi(env->toplevel(), kClass_Worker));
    self->setCurrent(w);
  }
  return self->current();
}

bool Worker_get_isPrimordial(WorkerObject* self, MethodEnv*) {
  Isolate* i = self->isolate();
  return i && i->id() == i->aggregate()->primordialId();
}

// "canstart" and "starting" read as "new", "finishing" as "running", the
// failed ones as "terminated"; a worker without an isolate is "aborted".
String* Worker_get_state(WorkerObject* self, MethodEnv* env) {
  Isolate* i = self->isolate();
  IsolateState s = i ? i->aggregate()->isolateState(i) : IsolateState::Aborted;
  switch (s) {
    case IsolateState::CanStart:
    case IsolateState::Starting:
      s = IsolateState::New;
      break;
    case IsolateState::Finishing:
      s = IsolateState::Running;
      break;
    case IsolateState::Failed:
    case IsolateState::Exception:
      s = IsolateState::Terminated;
      break;
    case IsolateState::Aborted:
      // Only a Worker that has an isolate changes here; one without keeps Aborted and so reads
      // "aborted".
      if (i) s = IsolateState::Terminated;
      break;
    default:
      break;
  }
  return env->core()->internLatin1Chars(isolateStateName(s));
}

void Worker_start(WorkerObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Isolate* i = self->isolate();
  if (!i) return;
  Aggregate* agg = i->aggregate();
  // Tested before the state, so that a failed worker reports the failed start and not that it was
  // already started.
  if (i->failed()) throwError(env, BuiltinClass::IllegalOperationError, ErrorId::WorkerFailedStart);
  // This tests the real state, not the one script reads. A worker in Starting still reads "new"
  // but cannot be started again.
  if (agg->isolateState(i) != IsolateState::New) {
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::WorkerAlreadyStarted);
  }
  PlayerIsolate* me = workers::callingIsolate(env->core());
  // Only the isolate that created the worker may start it. If isolate 1 made it, a call from
  // isolate 3 throws even though 3 can hold a Worker object for it.
  if (!me || i->parentId() != me->id()) {
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::WorkerStartNotParent);
  }
  // The code is read from the byte array now and not in createWorker, so changes script makes to
  // the array in between take effect. It must be handed over before startIsolate.
  if (ByteArrayObject* bytes = self->bytes()) {
    const ByteArrayCore& b = bytes->core();
    i->setCodeBytes(b.bytes(), b.length());
  }
  // The array is needed no longer, so the Worker stops holding it.
  self->setBytes(nullptr);
  agg->startIsolate(i);
}

bool Worker_terminate(WorkerObject* self, MethodEnv* env) {
  AotFrame frame(env);
  diagnosticLog(kDiagnosticWorkers, "Worker\t%p\tTermination", static_cast<void*>(self));
  Isolate* i = self->isolate();
  if (i && i->id() == i->aggregate()->primordialId()) {
    workers::throwPlayerError(env, BuiltinClass::IllegalOperationError, 3732);
  }
  if (!i) return false;
  switch (i->aggregate()->requestIsolateExit(i->id(), env->core())) {
    case ExitRequest::Started:
      return true;
    // A worker that ends itself: its script is unwound instead of getting a result.
    case ExitRequest::OwnExit:
      throwWorkerTerminated(env);
    case ExitRequest::Refused:
      break;
  }
  return false;
}

void Worker_setSharedProperty(WorkerObject* self, String* key, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  Isolate* i = self->isolate();
  if (!i) return;
  std::string k;
  if (key) {
    Utf8StringCopy text(key);
    // The length is passed explicitly, so a key containing a zero character is not cut short. A
    // null key shares the entry of the string "null", and Worker_getSharedProperty does the same
    // so that both find it.
    k.assign(text.c_str(), static_cast<size_t>(text.length()));
  } else {
    k = "null";
  }
  // Undefined makes no item: the property goes.
  i->setSharedProperty(k, i->makeMessageItem(env->toplevel(), value));
}

ScriptValue Worker_getSharedProperty(WorkerObject* self, String* key, MethodEnv* env) {
  AotFrame frame(env);
  Isolate* i = self->isolate();
  if (!i) return kUndefinedValue;
  std::string k;
  if (key) {
    Utf8StringCopy text(key);
    k.assign(text.c_str(), static_cast<size_t>(text.length()));
  } else {
    k = "null";
  }
  Toplevel* top = env->toplevel();
  // The value is made inside the callback, so the item is not used after withSharedProperty is
  // done with it. A missing property reads as undefined.
  return i->withSharedProperty(k, [&](MessageItem* item) { return item ? item->toValue(top) : kUndefinedValue; });
}

MessageChannelObject* Worker_createMessageChannel(WorkerObject* self, WorkerObject* receiver, MethodEnv* env) {
  AotFrame frame(env);
  if (!receiver) throwError(env, ErrorId::NullParameter, "receiver");
  auto* channel =
      static_cast<MessageChannelObject*>(workers::constructApi(env->toplevel(), kClass_MessageChannel));
  // The Worker the method is called on sends and the argument receives; the caller need not be the
  // sender. If isolate 1 calls this on worker 2 with its own Worker as receiver, the channel runs
  // from 2 to 1 and the object returned here is the receiving end.
  const int32_t sender = self->isolate() ? self->isolate()->id() : 0;
  const int32_t to = receiver->isolate() ? receiver->isolate()->id() : 0;
  Counted<ChannelCore> core(new ChannelCore(sender, to));
  diagnosticLog(kDiagnosticWorkers, "Worker\t%p\tCreated MessageChannel\t%p", static_cast<void*>(self),
                static_cast<void*>(channel));
  channel->initLink(core.get(), env->toplevel());
  return channel;
}

// ---- WorkerDomain ----

void WorkerDomain_ctor(as::WorkerDomain, MethodEnv*) {}

bool WorkerDomain_static_get_isSupported(WorkerDomainClass*, MethodEnv* env) {
  return PlayerVmCore::of(env->core()) != nullptr;
}

ScriptObject* WorkerDomain_static_get_current(WorkerDomainClass* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!self->current()) self->setCurrent(workers::constructApi(env->toplevel(), kClass_WorkerDomain));
  return self->current();
}

WorkerObject* WorkerDomain_createWorker(ScriptObject*, ByteArrayObject* swf, bool giveAppPrivileges, MethodEnv* env) {
  AotFrame frame(env);
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  if (!core) return nullptr;
  if (!swf) throwError(env, ErrorId::NullParameter, "swf");
  Toplevel* top = env->toplevel();
  auto* worker = static_cast<WorkerObject*>(workers::constructApi(top, kClass_Worker));
  // Only the reference is stored; Worker_start reads the contents.
  worker->setBytes(swf);
  PlayerIsolate* me = workers::callingIsolate(core);
  // While the application shuts down there is no isolate: the Worker stays without.
  Counted<Isolate> isolate = me ? me->aggregate()->newIsolate(me) : Counted<Isolate>();
  // Without an isolate the Worker is still returned, but start() does nothing on it and its state
  // is "aborted". With one, it is remembered at once, so that workerFor later returns this object
  // and makes no second one.
  if (auto* pi = dynamic_cast<WorkerIsolate*>(isolate.get())) {
    worker->setIsolate(pi);
    rememberSharedObject(top, pi, worker);
    pi->setSandboxLimit(giveAppPrivileges ? 5 : 2);
    pi->setCreatorSwfVersion(core->player()->effectiveSwfVersion());
  }
  return worker;
}

// The primordial worker and every running one, as this isolate's objects.
ScriptObject* WorkerDomain_listWorkers(ScriptObject*, MethodEnv* env) {
  AotFrame frame(env);
  Toplevel* top = env->toplevel();
  PlayerIsolate* me = workers::callingIsolate(env->core());
  std::vector<Counted<Isolate>> isolates;
  if (me) {
    Aggregate* agg = me->aggregate();
    for (int32_t id : agg->runningIsolates()) {
      // A worker may end between listing the ids and looking one up, and is then left out. The
      // counted references keep the others alive until their objects are made.
      if (Counted<Isolate> i = agg->isolateById(id)) isolates.push_back(i);
    }
  }
  ClassClosure* workerClass = workers::apiClass(top, kClass_Worker);
  VectorBaseObject* out = VectorClass::createVector(top, workerClass, static_cast<uint32_t>(isolates.size()));
  for (uint32_t n = 0; n < isolates.size(); ++n) {
    out->convertAndStore(n, objectToValue(workers::workerFor(top, isolates[n].get())));
  }
  return out;
}

// ---- MessageChannel ----

// public function MessageChannel() { super(); }
void MessageChannel_ctor(as::MessageChannel self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

void MessageChannel_send(MessageChannelObject* self, ScriptValue arg, int32_t queueLimit, MethodEnv* env) {
  AotFrame frame(env);
  ChannelCore* core = self->channel();
  // Checked before the state, so an isolate that is not the sender gets this error on a closed
  // channel as well.
  if (!self->isSender()) workers::throwPlayerError(env, BuiltinClass::ArgumentError, 3736);
  // Sending needs an open channel, while receiving goes on during closing so that the queue can be
  // emptied.
  if (!core || core->state() != ChannelCore::kOpen) {
    workers::throwClosed(env, core);
    return;
  }
  Isolate* me = Isolate::ofCore(env->core());
  Toplevel* top = env->toplevel();
  const bool sent = core->send(
      me,
      [&] { return me ? me->makeMessageItem(top, arg) : makeBaseMessageItem(top, arg); },
      queueLimit);
  if (!sent) {
    diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tLink send failure\t%p", static_cast<void*>(self),
                  static_cast<void*>(core));
    // A send that fails while the channel stays open is only logged, and script sees no error.
    if (core->state() != ChannelCore::kOpen) workers::throwClosed(env, core);
  }
}

ScriptValue MessageChannel_receive(MessageChannelObject* self, bool block, MethodEnv* env) {
  AotFrame frame(env);
  ChannelCore* core = self->channel();
  if (!self->isReceiver()) workers::throwPlayerError(env, BuiltinClass::ArgumentError, 3737);
  if (!core || core->state() == ChannelCore::kClosed) {
    workers::throwClosed(env, core);
    return kUndefinedValue;
  }
  ChannelCore::Received r = core->receive(Isolate::ofCore(env->core()), block);
  ScriptValue v = r.item ? r.item->toValue(env->toplevel()) : kUndefinedValue;
  // r.message tells a message that carried undefined, and so has no item, from no message at all.
  // Only a blocking call that ended empty because the channel closed throws; a call that does not
  // block just returns undefined.
  if (block && !r.message && core->state() == ChannelCore::kClosed) workers::throwClosed(env, core);
  return v;
}

bool MessageChannel_get_messageAvailable(MessageChannelObject* self, MethodEnv*) {
  return self->channel() && !self->channel()->isEmpty();
}

void MessageChannel_close(MessageChannelObject* self, MethodEnv*) {
  diagnosticLog(kDiagnosticWorkers, "MessageChannel\t%p\tClose request\t%p", static_cast<void*>(self),
                static_cast<void*>(self->channel()));
  // Either end may close the channel, as may any other holder of the object; there is no check as
  // in send and receive.
  if (self->channel()) self->channel()->close();
}

String* MessageChannel_get_state(MessageChannelObject* self, MethodEnv* env) {
  // An object that was never linked to a channel reads as "closed".
  switch (self->channel() ? self->channel()->state() : ChannelCore::kClosed) {
    case ChannelCore::kOpen:
      return env->core()->internLatin1Chars("open");
    case ChannelCore::kClosing:
      return env->core()->internLatin1Chars("closing");
    case ChannelCore::kClosed:
      return env->core()->internLatin1Chars("closed");
    default:
      return nullptr;
  }
}

}  // namespace qz::abc_apilib
