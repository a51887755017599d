/*
 * Keeps an object's event listeners and carries events to them. Listeners sit in a registry made
 * on first use, with separate tables for capture and bubble; a table holds buckets in ascending
 * priority, and a bucket holds lists by event type. Adding and removing also maintain per-object
 * counters, which decide when the object joins or leaves the host's broadcast lists. A dispatch
 * collects the parent path, checks whether anyone listens, then runs the capture, target and
 * bubble phases through invokeListeners. Listeners may change the registry while they run, so that
 * walk rechecks it as it goes.
 */
#include "display/events/EventDispatcherObject.h"

#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "display/events/EventSpans.h"
#include "display/events/internal/ListenerRegistry.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

bool EventDispatcherObject::isInteractiveObject() {
  return isDisplayObject() && isOfClass("pryle.display", "InteractiveObject");
}

namespace {

constexpr int32_t kClassError = 19;
constexpr int32_t kClassArgumentError = 30;
constexpr int32_t kClassTypeError = 26;
// What indexOf gives for an element that is not in the list; changeRenderRegistration tests for
// it.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// Compares without building a String. The text[i] == 0 test stops the loop at the literal's end
// when s is longer, and the final test rejects an s that is only a prefix: "touch" matches five
// characters of "touchTap", then fails because text[5] is 'T'. A null s matches nothing.
bool textIs(String* s, const char* text) {
  if (!s) return false;
  int32_t n = s->length();
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] == 0 || s->charCodeAt(i) != static_cast<unsigned char>(text[i])) return false;
  }
  return text[n] == 0;
}

// Touch types are only counted in the registry; unlike the types in changeBroadcast they join no
// broadcast list.
bool isTouchType(String* t) {
  static const char* const kTypes[] = {
      "touchBegin",     "touchEnd",     "touchMove",        "touchOver",         "touchOut",
      "touchRollOver",  "touchRollOut", "proximityBegin",   "proximityEnd",      "proximityMove",
      "proximityOver",  "proximityOut", "proximityRollOver", "proximityRollOut", "touchTap"};
  for (const char* k : kTypes) {
    if (textIs(t, k)) return true;
  }
  return false;
}

bool isGestureType(String* t) {
  static const char* const kTypes[] = {"gestureZoom",         "gesturePan",         "gestureRotate",
                                       "gestureTwoFingerTap", "gesturePressAndTap", "gestureSwipe"};
  for (const char* k : kTypes) {
    if (textIs(t, k)) return true;
  }
  return false;
}

int idx(ListenerCount c) { return static_cast<int>(c); }

}  // namespace

// The security context current at construction is remembered as the creator's.
EventDispatcherObject::EventDispatcherObject(DispatchTable* table, ScriptObject* delegate)
    : ScriptObject(table, delegate), creatorContext_(EventHost::of(core())->currentSecurityContext(core())) {}

EventDispatcherObject::~EventDispatcherObject() {
  dispatchDepth_ = 0;
  recursionErrorRaised_ = 0;
  registry_.set(gc(), this, nullptr);
  creationStack_.set(gc(), this, nullptr);
  creatorContext_ = nullptr;
  target_.clear();
}

bool EventDispatcherObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  // The object's own references are shaded on the first step only; later cursors continue the base
  // class's tracing.
  if (cursor == 0) {
    gc->shadeObject(target_.get());
    gc->shadeObject(registry_.get());
    gc->shadeObject(creationStack_.get());
  }
  return more;
}

EventDispatcherObject* EventDispatcherObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  return dynamic_cast<EventDispatcherObject*>(valueObject(value));
}

// ---- the registry --------------------------------------------------------------------------------

ListenerRegistry* EventDispatcherObject::ensureRegistry() {
  // An object that never gets a listener never has a registry, so the other methods must test
  // registry_ before using it.
  if (!registry_) registry_.set(gc(), this, new (gc(), kExactTrace) ListenerRegistry(gc()));
  return registry_.get();
}

int32_t EventDispatcherObject::count(ListenerCount c) const {
  return registry_ ? registry_->counts[idx(c)] : 0;
}

// Finds the list for a type, capture flag and priority. With create false it returns null when the
// registry, the bucket or the list is missing, and adds nothing; with create true it makes what is
// missing. Even a plain lookup purges dead weak listeners, so list lengths and indexes taken
// before a call may no longer hold after it.
ListenerList* EventDispatcherObject::listenerList(String* type, bool useCapture, int32_t priority, bool create) {
  ListenerRegistry* reg = create ? ensureRegistry() : registry_.get();
  if (!reg) return nullptr;
  GcPointerList& table = reg->table(useCapture);
  // 1. The bucket of the priority, or the place a new one goes (ascending order).
  uint32_t n = table.length();
  uint32_t at = 0;
  while (at < n && ListenerRegistry::bucketAt(table, at)->priority < priority) ++at;
  ListenerBucket* bucket = nullptr;
  if (at < n && ListenerRegistry::bucketAt(table, at)->priority == priority) {
    bucket = ListenerRegistry::bucketAt(table, at);
  } else {
    if (!create) return nullptr;
    bucket = new (gc(), kExactTrace) ListenerBucket(gc(), priority);
    // Inserting at the found place keeps the table sorted, which invokeListeners relies on for its
    // order. With buckets 0 and 10 and a priority of 5, the search stops at index 1 and the table
    // becomes 0, 5, 10.
    table.insertMany(at, bucket, 1);
  }
  // 2. The list of the type, purged of dead weak listeners (the log with it).
  ListenerList* list = bucket->listFor(type, create);
  if (list) {
    uint64_t collections = EventHost::of(core())->completedCollections(core());
    list->purgeDead(collections);
    if (ListenerList* log = reg->log.get()) log->purgeDead(collections);
  }
  return list;
}

void EventDispatcherObject::addEventListener(ScriptValue typeValue, ScriptValue listener, bool useCapture,
                                             int32_t priority, bool useWeakReference) {
  VmCore* vm = core();
  // 1.-2. Arguments.
  if (isNullOrUndefined(typeValue)) throwError(ErrorOrigin(this), ErrorId::NullParameter, "type");
  if (isNullOrUndefined(listener)) throwError(ErrorOrigin(this), ErrorId::NullParameter, "listener");
  // Only function objects can listen; any other value leaves fn null.
  FunctionObject* fn = isObjectValue(listener) ? valueObject(listener)->asFunctionObject() : nullptr;
  if (!fn) {
    EventHost::of(vm)->raiseError(vm, kClassArgumentError, errorNumber(ErrorId::ParameterWrongType), vm->internLatin1Chars("1"),
                                  vm->internLatin1Chars("Function"));
  }
  String* type = vm->internStringValue(typeValue);
  // 3. A listener keeps the first priority it was added with.
  if (registry_) {
    GcPointerList& table = registry_->table(useCapture);
    for (uint32_t i = 0; i < table.length(); ++i) {
      ListenerBucket* b = ListenerRegistry::bucketAt(table, i);
      // The requested priority is left to the contains test further down.
      if (b->priority == priority) continue;
      ListenerList* other = listenerList(type, useCapture, b->priority, false);
      if (other && other->find(fn) >= 0) return;
    }
  }
  // 5.-7. The record, unless the same listener is already there.
  ListenerList* list = listenerList(type, useCapture, priority, true);
  if (list->contains(fn)) return;
  FunctionObject* held = fn;
  // Only a method closure is swapped for its weak form; any other function goes into the record as
  // it is, even when a weak reference was asked for.
  if (useWeakReference) {
    if (MethodClosure* mc = dynamic_cast<MethodClosure*>(fn)) held = mc->makeWeak();
  }
  // The record remembers the security context that added it. hasListener and invokeListeners check
  // access against it, and removeListenersOfContext selects records by it.
  auto* record = new (gc(), kExactTrace) ListenerRecord(held, EventHost::of(vm)->currentSecurityContext(vm));
  list->append(record);
  // Duplicates have returned by now, so the host's tally rises once per stored record;
  // removeEventListener lowers it again.
  if (textIs(type, "uncaughtError")) EventHost::of(vm)->uncaughtErrorListenersChanged(vm, 1);
  // 8.-9. Counters and broadcast lists.
  if (isTouchType(type)) ++registry_->counts[idx(ListenerCount::Touch)];
  if (isGestureType(type)) ++registry_->counts[idx(ListenerCount::Gesture)];
  changeBroadcast(type, true);
  // 10. The log starts with the first listener added while the sampler samples.
  ListenerRegistry* reg = registry_.get();
  if (!reg->log && vm->sampler() && vm->isSampling()) {
    reg->log.set(gc(), reg, new (gc(), kExactTrace) ListenerList(gc(), nullptr));
  }
  // Once the log exists, later listeners are logged whether or not sampling is still on. The log
  // shares the record with the type's list.
  if (ListenerList* log = reg->log.get()) log->append(record);
  // 11.
  listenerAdded(type);
}

void EventDispatcherObject::removeEventListener(ScriptValue typeValue, ScriptValue listener, bool useCapture) {
  VmCore* vm = core();
  if (isNullOrUndefined(typeValue)) throwError(ErrorOrigin(this), ErrorId::NullParameter, "type");
  if (isNullOrUndefined(listener)) throwError(ErrorOrigin(this), ErrorId::NullParameter, "listener");
  FunctionObject* fn = isObjectValue(listener) ? valueObject(listener)->asFunctionObject() : nullptr;
  // Unlike adding, removing something that is not a function, or that was never added, is silently
  // ignored.
  if (!fn || !registry_) return;
  String* type = vm->internStringValue(typeValue);
  GcPointerList& table = registry_->table(useCapture);
  // The caller gives no priority, so each bucket is tried. Adding keeps a function in one bucket
  // per type and capture flag, so the first hit ends the search.
  for (uint32_t i = 0; i < table.length(); ++i) {
    ListenerList* list = listenerList(type, useCapture, ListenerRegistry::bucketAt(table, i)->priority, false);
    int32_t at = list ? list->find(fn) : -1;
    if (at < 0) continue;
    list->removeAt(static_cast<uint32_t>(at));
    if (textIs(type, "uncaughtError")) EventHost::of(vm)->uncaughtErrorListenersChanged(vm, -1);
    int32_t* counts = registry_->counts;
    // The tests against zero keep the counters from going negative.
    if (isTouchType(type) && counts[idx(ListenerCount::Touch)] > 0) --counts[idx(ListenerCount::Touch)];
    if (isGestureType(type) && counts[idx(ListenerCount::Gesture)] > 0) --counts[idx(ListenerCount::Gesture)];
    changeBroadcast(type, false);
    listenerRemoved(type);
    // The registry is tested again here because listenerRemoved has run since it was last used.
    if (ListenerList* log = registry_ ? registry_->log.get() : nullptr) {
      int32_t logged = log->find(fn);
      if (logged >= 0) log->removeAt(static_cast<uint32_t>(logged));
    }
    return;
  }
}

// Ties listener counts to the host's lists: the object joins when its counter goes from 0 to 1 and
// leaves when it returns to 0. With two enterFrame listeners, the first add joins, the second only
// counts 2, the first removal counts 1 and the second leaves. The counter branches use registry_
// untested, so callers must have one.
void EventDispatcherObject::changeBroadcast(String* type, bool adding) {
  struct Rule {
    const char* type;
    ListenerCount counter;
    Broadcast list;
    bool displayOnly;
  };
  static const Rule kRules[] = {
      {"enterFrame", ListenerCount::EnterFrame, Broadcast::EnterFrame, true},
      {"frameConstructed", ListenerCount::FrameConstructed, Broadcast::FrameConstructed, true},
      {"exitFrame", ListenerCount::ExitFrame, Broadcast::ExitFrame, true},
      {"activate", ListenerCount::Activate, Broadcast::Activate, false},
      {"deactivate", ListenerCount::Deactivate, Broadcast::Deactivate, false},
      {"throttle", ListenerCount::Throttle, Broadcast::Throttle, false},
  };
  EventHost* host = EventHost::of(core());
  // Render listeners are registered with the host by security context and have no counter here.
  if (textIs(type, "render")) {
    if (!isDisplayObject()) return;
    changeRenderRegistration(host->currentSecurityContext(core()), adding);
    return;
  }
  if (textIs(type, "frameLabel")) {
    if (!isOfClass("pryle.display", "FrameLabel")) {
      // The record stays; the counter, listenerAdded and the rest are skipped.
      if (adding) host->raiseError(core(), kClassTypeError, 3722);
      return;
    }
    int32_t& c = registry_->counts[idx(ListenerCount::FrameLabel)];
    if (adding) {
      if (c++ == 0) host->joinBroadcast(Broadcast::FrameLabel, this);
    } else if (c > 0) {
      if (--c == 0) host->leaveBroadcast(Broadcast::FrameLabel, this);
    }
    return;
  }
  if (textIs(type, "allComplete")) {
    // Joined for good: removing the listener does not undo it.
    if (adding) EventHost::of(core())->joinBroadcast(Broadcast::AllComplete, this);
    return;
  }
  for (const Rule& r : kRules) {
    if (!textIs(type, r.type)) continue;
    // An enterFrame, frameConstructed or exitFrame listener on an object that is not a display
    // object stays stored, but the object does not join the broadcast.
    if (r.displayOnly && !isDisplayObject()) return;
    // A window's activation is its own event, not the application's broadcast.
    if (!r.displayOnly && r.list != Broadcast::Throttle && isOfClass("pryle.display", "NativeWindow")) return;
    int32_t& c = registry_->counts[idx(r.counter)];
    if (adding) {
      if (c++ == 0) host->joinBroadcast(r.list, this);
    } else if (c > 0) {
      if (--c == 0) host->leaveBroadcast(r.list, this);
    }
    return;
  }
}

void EventDispatcherObject::changeRenderRegistration(void* context, bool adding) {
  // A true result means the host took the change; only a false one falls through to the pending
  // list, which needs a registry.
  if (EventHost::of(core())->changeRenderRegistration(this, context, adding)) return;
  // On no stage: the context waits (once) until the object is put on one.
  RcPointerList& pending = registry_->pendingRender;
  uint32_t at = pending.indexOf(context);
  if (adding && at == kNotFound) {
    pending.add(context);
  } else if (!adding && at != kNotFound) {
    pending.removeAt(at);
  }
}

// Hands the waiting render contexts to the host. If the first is refused, all of them stay pending
// for a later call; otherwise the rest follow and the list is emptied, so none is registered
// twice.
void EventDispatcherObject::flushPendingRender() {
  ListenerRegistry* reg = registry_.get();
  if (!reg || reg->pendingRender.length() == 0) return;
  EventHost* host = EventHost::of(core());
  // The first registration tells whether the object is on a stage yet.
  if (!host->changeRenderRegistration(this, reg->pendingRender.at(0), true)) return;
  for (uint32_t i = 1; i < reg->pendingRender.length(); ++i) {
    host->changeRenderRegistration(this, reg->pendingRender.at(i), true);
  }
  reg->pendingRender.clear();
}

// Walks the base classes, so instances of subclasses match too. Both the name and the namespace
// URI must agree; a class of the same name in another package does not count.
bool EventDispatcherObject::isOfClass(const char* uri, const char* className) {
  for (Traits* t = traits(); t; t = t->base()) {
    String* name = t->name();
    Namespace* ns = t->ns();
    if (name && ns && ns->uri() && name->equalsCString(className) && ns->uri()->equalsCString(uri)) return true;
  }
  return false;
}

bool EventDispatcherObject::hasListener(String* type, bool checkAccess) {
  ListenerRegistry* reg = registry_.get();
  if (!reg) return false;
  // A LoaderInfo's bubble listeners of content the caller cannot reach do not count.
  EventHost* host = EventHost::of(core());
  // Filtering applies to LoaderInfo objects alone, and only on request; elsewhere one stored
  // record is enough.
  bool filter = checkAccess && isOfClass("pryle.display", "LoaderInfo");
  void* caller = filter ? host->currentSecurityContext(core()) : nullptr;
  for (bool capture : {true, false}) {
    GcPointerList& table = reg->table(capture);
    for (uint32_t i = 0; i < table.length(); ++i) {
      ListenerList* list = listenerList(type, capture, ListenerRegistry::bucketAt(table, i)->priority, false);
      // A list can outlast its records, after removal or the purge in listenerList, so an empty
      // one does not count as listening.
      if (!list || list->length() == 0) continue;
      if (capture || !filter) return true;
      for (uint32_t r = 0; r < list->length(); ++r) {
        if (host->canAccessExact(caller, list->at(r)->securityContext())) return true;
      }
    }
  }
  return false;
}

void EventDispatcherObject::removeListenersOfContext(void* context) {
  ListenerRegistry* reg = registry_.get();
  if (!reg) return;
  uint64_t collections = EventHost::of(core())->completedCollections(core());
  for (bool capture : {true, false}) {
    GcPointerList& table = reg->table(capture);
    for (uint32_t b = 0; b < table.length(); ++b) {
      ListenerBucket* bucket = ListenerRegistry::bucketAt(table, b);
      for (uint32_t l = 0; l < bucket->listCount(); ++l) {
        ListenerList* list = bucket->listAt(l);
        list->purgeDead(collections);
        // Walking from the end means that removing a record shifts only those already visited.
        for (uint32_t r = list->length(); r-- > 0;) {
          if (list->at(r)->securityContext() == context) list->removeAt(r);
        }
      }
    }
  }
  // The log holds the same records on its own, so they must be taken out there as well.
  if (ListenerList* log = reg->log.get()) {
    log->purgeDead(collections);
    for (uint32_t r = log->length(); r-- > 0;) {
      if (log->at(r)->securityContext() == context) log->removeAt(r);
    }
  }
}

// Leaves the counted broadcasts and drops the whole registry, counters and log included. A
// dispatch running on this object ends after the current listener, because invokeListeners sees
// that registry_ has changed.
void EventDispatcherObject::removeAllListeners() {
  ListenerRegistry* reg = registry_.get();
  if (!reg) return;
  static const std::pair<ListenerCount, Broadcast> kLists[] = {
      {ListenerCount::EnterFrame, Broadcast::EnterFrame}, {ListenerCount::FrameConstructed, Broadcast::FrameConstructed},
      {ListenerCount::ExitFrame, Broadcast::ExitFrame},   {ListenerCount::Activate, Broadcast::Activate},
      {ListenerCount::Deactivate, Broadcast::Deactivate}, {ListenerCount::Throttle, Broadcast::Throttle}};
  EventHost* host = EventHost::of(core());
  for (const auto& [counter, list] : kLists) {
    if (reg->counts[idx(counter)] > 0) host->leaveBroadcast(list, this);
  }
  if (reg->counts[idx(ListenerCount::FrameLabel)] > 0) host->leaveBroadcast(Broadcast::FrameLabel, this);
  // This must come before the registry is dropped: for an object on no stage, the call edits
  // registry_->pendingRender.
  if (isDisplayObject()) changeRenderRegistration(host->currentSecurityContext(core()), false);
  registry_.set(gc(), this, nullptr);
  creationStack_.set(gc(), this, nullptr);
}

uint32_t EventDispatcherObject::loggedListenerCount() const {
  ListenerList* log = registry_ ? registry_->log.get() : nullptr;
  return log ? log->length() : 0;
}

FunctionObject* EventDispatcherObject::loggedListener(uint32_t i) const {
  ListenerList* log = registry_ ? registry_->log.get() : nullptr;
  // An index past the end gives null, as does an object without a log.
  return log && i < log->length() ? log->at(i)->liveFunction() : nullptr;
}

void EventDispatcherObject::captureCreationStack() {
  // Without a debugger attached no stack is captured, and creationStack_ stays as it was.
  if (!EventHost::of(core())->debuggerAttached(core())) return;
  creationStack_.set(gc(), this, core()->captureStackTrace());
}

// ---- the propagation path ------------------------------------------------------------------------

void EventDispatcherObject::buildPropagationChain(PropagationChain& chain) {
  // Events cross into an ancestor only where its content and the target's
  // may script each other.
  EventHost* host = EventHost::of(core());
  // The chain starts with this object at index 0 and runs outward. Access must hold in both
  // directions; the first ancestor that fails ends the chain, so nodes beyond it are left out even
  // if they would pass.
  void* mine = host->securityContextOfDispatcher(this);
  for (EventDispatcherObject* node = this; node; node = node->propagationParent()) {
    void* theirs = node == this ? mine : host->securityContextOfDispatcher(node);
    if (!host->canAccessExact(theirs, mine) || !host->canAccessExact(mine, theirs)) break;
    chain.add(node);
    // A stage or native view host is still part of the chain, as its last node.
    if (node->isStageObject() || node->isNativeViewHost()) break;
  }
}

// Answers whether anyone would hear the event and, for a display object, fills the chain that
// dispatchThroughPhases then walks. Other objects have no path: only their own listeners count and
// the chain stays empty.
bool EventDispatcherObject::willTriggerOnPath(String* type, PropagationChain& chain) {
  if (!isDisplayObject()) return hasListener(type);
  // The chain is built before the application object is asked, because a dispatch needs it even
  // when that object is the only one listening.
  buildPropagationChain(chain);
  EventDispatcherObject* app = EventHost::of(core())->nativeApplication(core());
  if (app && app->hasListener(type)) return true;
  for (uint32_t i = 0; i < chain.length(); ++i) {
    EventDispatcherObject* node = chain.at(i);
    if (node && node->hasListener(type)) return true;
  }
  return false;
}

bool EventDispatcherObject::willTrigger(String* type) {
  // The chain is needed only for the answer and is discarded.
  PropagationChain chain(gc());
  return willTriggerOnPath(type, chain);
}

// ---- dispatch ------------------------------------------------------------------------------------

bool EventDispatcherObject::dispatchEvent(ScriptValue value) {
  if (isNullOrUndefined(value)) throwError(ErrorOrigin(this), ErrorId::NullObjectReference);
  EventObject* event = EventObject::ofValue(value);
  // A set target marks an event as already dispatched. The clone comes from the script's public
  // clone method, so a class that overrides it decides what travels on. If the result is not an
  // event, event becomes null and dispatchEventFunction throws.
  if (event && event->target()) {
    // An event that has been dispatched travels again as its clone.
    ScriptValue copy = objectRuntimeServices()->callPublicMethod(event, core()->internLatin1Chars("clone"));
    event = EventObject::ofValue(copy);
  }
  return dispatchEventFunction(event);
}

bool EventDispatcherObject::dispatchEventFunction(EventObject* event) {
  if (!event) throwError(ErrorOrigin(this), ErrorId::NullParameter, "event");
  // Nothing is called for an event that already has a target or while the host does not allow
  // dispatching; the result is true, as for an event nobody cancelled.
  if (event->target() || !EventHost::of(core())->canDispatch(core())) return true;
  PropagationChain chain(gc());
  if (willTriggerOnPath(event->type(), chain)) {
    dispatchThroughPhases(event, chain);
    // False tells the caller that a listener prevented the default action.
    return !event->defaultPrevented;
  }
  reportUnheardDispatch(event);
  return true;
}

void EventDispatcherObject::dispatchThroughPhases(EventObject* event, PropagationChain& chain) {
  // 1.-2. Target only, for objects off the display list.
  event->setTarget(eventTarget());
  // These dispatches return before the depth check, so the recursion limit does not apply to them.
  if (!isDisplayObject()) {
    event->eventPhase = kAtTarget;
    event->setCurrentTarget(eventTarget());
    invokeListeners(event, false);
    return;
  }
  // 3.-4. An empty chain calls nobody; the depth is bounded per dispatcher.
  uint32_t n = chain.length();
  if (n == 0) return;
  EventHost* host = EventHost::of(core());
  // With a limit of 3, dispatches at depths 0, 1 and 2 proceed and the next nested one raises the
  // error. While recursionErrorRaised_ is set, further ones return quietly, so one runaway
  // recursion does not raise an error at every attempt.
  if (dispatchDepth_ >= host->recursionLimit(core())) {
    if (recursionErrorRaised_) return;
    recursionErrorRaised_ = 1;
    host->raiseError(core(), kClassError, 2094);
  }
  ++dispatchDepth_;
  // A destructor does the counting down because the stopped() tests below return from many places.
  // It also clears the error flag, so a later recursion can raise again.
  struct DepthScope {
    EventDispatcherObject* self;
    ~DepthScope() {
      --self->dispatchDepth_;
      self->recursionErrorRaised_ = 0;
    }
  } depthScope{this};
  // The phase must be set before any listeners are invoked, since invokeListeners picks the
  // capture or bubble table from it.
  event->eventPhase = kCapturingPhase;
  // 5.-6. Keyboard events reach the application object's capture listeners
  //       before any display object, unless they end at a native view.
  EventDispatcherObject* app = host->nativeApplication(core());
  if (app) {
    // The last chain entry is the outermost node. Setting app to null here also cancels the final
    // call at the end of the method.
    EventDispatcherObject* outermost = chain.at(n - 1);
    if ((outermost && outermost->isNativeViewHost()) || !isEventOfClass(event, EventClassId::KeyboardEvent)) {
      app = nullptr;
    }
  }
  if (app) {
    event->setCurrentTarget(app->eventTarget());
    app->invokeListeners(event, false);
    if (event->stopped()) return;
  }
  // 7. The stage dispatching to itself: its capture listeners first.
  if (n == 1 && isStageObject()) {
    event->setCurrentTarget(this);
    invokeListeners(event, true);
    if (event->stopped()) return;
  }
  // 8. Capture, outermost first.
  for (uint32_t i = n; i-- > 1;) {
    EventDispatcherObject* node = chain.at(i);
    if (!node) continue;
    event->setCurrentTarget(node);
    node->invokeListeners(event, node->isStageObject());
    if (event->stopped()) return;
  }
  // 9. Target.
  event->eventPhase = kAtTarget;
  event->setCurrentTarget(eventTarget());
  invokeListeners(event, isStageObject());
  if (event->stopped()) return;
  // 10. Bubble, innermost first.
  if (event->bubbles) {
    event->eventPhase = kBubblingPhase;
    for (uint32_t i = 1; i < n; ++i) {
      EventDispatcherObject* node = chain.at(i);
      if (!node) continue;
      event->setCurrentTarget(node);
      node->invokeListeners(event, node->isStageObject());
      if (event->stopped()) return;
    }
  }
  // 11. ... and its other listeners last, in the phase the dispatch ended
  //     in, unless a stop flag ended it early.
  if (app) {
    // The phase is no longer capturing, so this call reaches the application object's bubble
    // table, where the earlier one used its capture table.
    event->setCurrentTarget(app->eventTarget());
    app->invokeListeners(event, false);
  }
}

// Calls this object's listeners for the event's type, from the table that matches the current
// phase. Callers must have set eventPhase, target and currentTarget first.
void EventDispatcherObject::invokeListeners(EventObject* event, bool checkAccess) {
  String* type = event->type();
  ListenerRegistry* reg = registry_.get();
  if (!type || !reg) return;
  bool capture = event->eventPhase == kCapturingPhase;
  GcPointerList& table = reg->table(capture);
  uint32_t buckets = table.length();
  if (buckets == 0) return;
  // 3. The whole call is a span, with the type while telemetry records.
  EventSpan span(".as.event", type);
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // On the stage, listeners see events of deeper targets only of content they may reach.
  bool filter = checkAccess && event->target() != event->currentTarget();
  void* targetContext = filter ? host->securityContextOf(event->target()) : nullptr;
  // 5. One record; false ends the whole call.
  auto callRecord = [&](ListenerRecord* record) {
    // Returning true skips just this record and lets the walk go on.
    if (filter && !host->canAccessExact(record->securityContext(), targetContext)) return true;
    FunctionObject* fn = record->liveFunction();
    // The function is gone when a weak listener has died since the purge.
    if (!fn) return true;
    ScriptValue argv[2] = {kNullObjectValue, objectToValue(event)};
    // What a listener throws is caught here and passed to the host, so it does not unwind the
    // dispatch by itself.
    guardScript(
        vm, kTryFrameNative, [&] { fn->call(1, argv); },
        [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
    // The walk ends when the listener stopped the event at once, or when the registry it is
    // reading has been dropped or replaced.
    return !event->stopImmediatePropagation && registry_.get() == reg;
  };
  // 4. From the highest priority down; a bucket added meanwhile shifts the
  //    positions, so the walk finds its place again by priority (buckets
  //    are never removed).
  for (int64_t pos = static_cast<int64_t>(buckets) - 1; pos >= 0 && pos < int64_t(buckets); --pos) {
    ListenerBucket* bucket = ListenerRegistry::bucketAt(table, static_cast<uint32_t>(pos));
    int32_t priority = bucket->priority;
    ListenerList* list = bucket->listFor(type, false);
    uint32_t count = 0;
    if (list) {
      uint64_t collections = host->completedCollections(vm);
      // Purging comes before counting, so dead weak listeners do not decide which of the two ways
      // below is taken.
      list->purgeDead(collections);
      if (ListenerList* log = reg->log.get()) log->purgeDead(collections);
      count = list->length();
    }
    if (count >= 2) {
      // Two or more records are copied: the dispatch sees the list as it was.
      GcPointerList snapshot(gc(), count, reinterpret_cast<void* const*>(list->records_.elements()));
      for (uint32_t i = 0; i < count; ++i) {
        // A record removed by an earlier listener is still in the copy and is still called if its
        // function lives.
        if (!callRecord(static_cast<ListenerRecord*>(snapshot.at(i)))) return;
      }
    } else if (count == 1) {
      // A list of one is read as it goes: a listener added to it meanwhile runs too.
      for (uint32_t i = 0; i < list->length(); ++i) {
        if (!callRecord(list->at(i))) return;
      }
    }
    uint32_t now = table.length();
    // Say the buckets are 0 and 5 and the one at position 1 is running. If a listener adds
    // priority 3, the table is 0, 3, 5; the search moves pos to 2 and the next step runs 3. A new
    // priority of 7 lands above and is not visited in this call.
    if (now != buckets) {
      buckets = now;
      int64_t p = pos;
      while (p < now && ListenerRegistry::bucketAt(table, static_cast<uint32_t>(p))->priority != priority) ++p;
      pos = p;
    }
  }
}



}  // namespace qz::events
