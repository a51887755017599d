#pragma once
// EventDispatcherObject: the native base of every script object that
// dispatches events, with its listener registry and the dispatch through the
// capture, target and bubble phases.
//
// Registry layout: two tables (capture, and target-or-bubble), each a list of
// priority buckets in ascending priority, a bucket holding one listener list
// per interned type, a list holding records in insertion order. Buckets and
// lists, once made, stay; dispatch walks the buckets from the highest
// priority and takes each list afresh, so listeners added at a lower priority
// during a dispatch run in it, and a list of two or more is snapshotted so
// that changes to it wait for the next dispatch.
//
// Display objects take part through three virtuals (isDisplayObject,
// propagationParent, isStageObject): the propagation chain is the target and
// its parents outward.
//
// Everything runs on the thread that has entered the object's GC; calls that
// run listeners say so.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "display/events/EventHost.h"

#include "vm/containers/VmLists.h"
#include "display/events/NativeClass.h"
#include "vm/object/ScriptObject.h"

namespace qz::events {

class EventObject;
class EventDispatcherObject;
class ListenerRegistry;
class ListenerList;

/// Registration counters of a registry, in their fixed order.
enum class ListenerCount : uint8_t {
  Touch, Gesture, EnterFrame, FrameConstructed, ExitFrame, Activate, Deactivate, Throttle, FrameLabel, Count
};

/// The propagation chain of one dispatch: element 0 the target, then its
/// parents outward. Held weakly, on the caller's stack.
class PropagationChain {
 public:
  explicit PropagationChain(GC* gc) : nodes_(gc, 8) {}
  uint32_t length() const { return nodes_.length(); }
  /// The object at `i`, null once collected.
  EventDispatcherObject* at(uint32_t i) const { return static_cast<EventDispatcherObject*>(nodes_.at(i)); }
  void add(EventDispatcherObject* o) { nodes_.add(o); }
  void clear() { nodes_.clear(); }

 private:
  WeakPointerList nodes_;
};

/// The most constructor arguments of an event the player builds.
inline constexpr uint32_t kMaxEventArgs = 20;

struct KeyModifiers;
struct TouchEventData;
struct GestureRecord;

/// What a MediaPromise holds (null where absent).
struct MediaPromiseFields {
  String* relativePath;
  String* mediaType;
  String* uri;
  ScriptObject* mediaStream;
};
/// Makes a MediaPromise of `toplevel` through its class's creation function
/// alone (no constructor runs), holding `fields`; null when it cannot.
using MediaPromiseMaker = ScriptObject* (*)(Toplevel* toplevel, const MediaPromiseFields& fields);
/// Installed by the media classes (null: none, and no media event is dispatched).
void setMediaPromiseMaker(MediaPromiseMaker maker);

class EventDispatcherObject : public ScriptObject {
 public:
  EventDispatcherObject(DispatchTable* table, ScriptObject* delegate);
  ~EventDispatcherObject() override;
  bool trace(GC* gc, size_t cursor) override;

  static EventDispatcherObject* ofValue(ScriptValue value);

  // ---- the display list's part ----
  /// True for display objects: they dispatch through the chain of parents.
  virtual bool isDisplayObject() { return false; }
  /// The display parent whose listeners see this object's events, or null.
  virtual EventDispatcherObject* propagationParent() { return nullptr; }
  /// True for InteractiveObjects: only they receive input events. By
  /// default: a display object whose class is pryle.display:InteractiveObject
  /// or one of its subclasses.
  virtual bool isInteractiveObject();
  /// A stage point in twips in this display object's space (still twips);
  /// false when it cannot be mapped (then the point is taken as it is).
  virtual bool stageToLocal(double, double, double*, double*) { return false; }
  /// A local point in pixels on the stage, in pixels; false for objects
  /// that are not on a display list.
  virtual bool localToStage(double, double, double*, double*) { return false; }
  /// The security context of the content a display object belongs to (the
  /// content that made it); null for every other dispatcher. What the
  /// player's host answers for dispatch cuts, without a type test.
  virtual void* contentSecurityContext() { return nullptr; }
  /// True for the stage: its listeners are called with the access test.
  virtual bool isStageObject() { return false; }
  /// True for a display object that stands for a native text or web view:
  /// events do not travel past it, and the application object does not see
  /// keyboard events that end at it.
  virtual bool isNativeViewHost() { return false; }
  /// Called after every successful add / remove (services start and stop here).
  virtual void listenerAdded(String*) {}
  virtual void listenerRemoved(String*) {}

  // ---- the registry ----
  /// The object events of this dispatcher name as target: the aggregation
  /// target when one was given, else the dispatcher itself.
  ScriptObject* eventTarget() { return target_ ? target_.get() : this; }
  void setAggregationTarget(ScriptObject* t) { target_.set(gc(), this, t); }

  /// Adds a listener. Raises 2007 for a null type or listener, 2005 for a
  /// listener that is no function. A listener already present for the type
  /// and phase (at any priority) is left as it is.
  void addEventListener(ScriptValue type, ScriptValue listener, bool useCapture, int32_t priority,
                        bool useWeakReference);
  /// Removes the listener's record of that type and phase, if any. 2007 for nulls.
  void removeEventListener(ScriptValue type, ScriptValue listener, bool useCapture);
  /// Some live listener for `type` (interned) in either table. With
  /// `checkAccess`, on a LoaderInfo only capture listeners and listeners of
  /// content the calling code may reach count. Virtual: a dispatcher may
  /// answer for listeners elsewhere that hear its events.
  virtual bool hasListener(String* type, bool checkAccess = false);
  /// Some object on the propagation path listens for `type` (interned);
  /// fills `chain` for display objects.
  bool willTriggerOnPath(String* type, PropagationChain& chain);
  bool willTrigger(String* type);
  /// Drops the registry and every broadcast registration it made.
  void removeAllListeners();
  /// Removes every listener that code of `securityContext` added (content
  /// unloaded); counters and broadcast registrations stay.
  void removeListenersOfContext(void* securityContext);
  int32_t count(ListenerCount c) const;
  /// The "render" registrations made while this display object was on no
  /// stage go to the stage it is on now. The display list calls it for each
  /// object of a subtree put on a stage.
  void flushPendingRender();
  /// Whether the object's class, or a base of it, is `className` of the package `uri`.
  bool isOfClass(const char* uri, const char* className);
  /// The listeners added while the core's sampler sampled, oldest first (the
  /// memory profile lists them); dead weak ones drop out as in the registry.
  uint32_t loggedListenerCount() const;
  FunctionObject* loggedListener(uint32_t i) const;

  /// The security context of the content whose code made the object (null:
  /// none); the player's registry keeps contexts as long as the player.
  void* creatorSecurityContext() const { return creatorContext_; }

  /// With a debugger attached, keeps the call stack that made the object
  /// (the network, loader and media classes call it as they are built):
  /// error reports nobody hears then end with it.
  void captureCreationStack();
  StackTrace* creationStack() const { return creationStack_.get(); }

  // ---- dispatch (runs listeners) ----
  /// The script's dispatchEvent: an event already dispatched is cloned
  /// first; the result is false only when a listener prevented the default.
  bool dispatchEvent(ScriptValue event);
  /// Dispatches `event` (whose target is unset) when anybody listens.
  bool dispatchEventFunction(EventObject* event);
  /// The three phases over `chain` (built by willTriggerOnPath).
  void dispatchThroughPhases(EventObject* event, PropagationChain& chain);
  /// Calls this object's listeners of the event's phase. With `checkAccess`
  /// a listener sees events of deeper targets only when its content may
  /// access the target's. Virtual: a dispatcher may pass the event on to
  /// others after its own listeners.
  virtual void invokeListeners(EventObject* event, bool checkAccess);

  /// Runs the phases over `chain`; the event's defaultPrevented flag after.
  bool dispatchEventObject(EventObject* event, PropagationChain& chain);

  // ---- events raised by the player (run listeners) ----
  // Nothing is built unless somebody on the path listens, and nothing thrown
  // leaves: a listener's error goes to the host.
  /// A plain Event through the three phases; its defaultPrevented flag after.
  bool dispatchSimpleEvent(String* type, bool bubbles, bool cancelable);
  /// The same with an event of class `id`, constructed with (type, bubbles,
  /// cancelable) followed by `rest` (at most kMaxEventArgs in all).
  bool dispatchClassEvent(EventClassId id, String* type, bool bubbles, bool cancelable,
                          std::initializer_list<ScriptValue> rest);
  /// A TimerEvent (neither bubbling nor cancelable); clears the update-after-event request.
  bool dispatchTimerEvent(String* type);

  // The typed events of the other subsystems, each like dispatchClassEvent
  // with the class's own values after (type, bubbles, cancelable).
  /// A ProgressEvent, or an OutputProgressEvent for "outputProgress"; counts
  /// above 2^53 arrive as the nearest Number.
  bool dispatchProgressEvent(String* type, bool bubbles, bool cancelable, uint64_t bytesLoaded, uint64_t bytesTotal);
  bool dispatchDataEvent(String* type, bool bubbles, bool cancelable, String* data);
  bool dispatchActivityEvent(String* type, bool bubbles, bool cancelable, bool activating);
  bool dispatchPermissionEvent(String* type, bool bubbles, bool cancelable, String* status);
  bool dispatchGameInputEvent(String* type, bool bubbles, bool cancelable, ScriptObject* device);
  bool dispatchStageOrientationEvent(String* type, bool bubbles, bool cancelable, String* before, String* after);
  bool dispatchSampleDataEvent(String* type, bool bubbles, bool cancelable, double position, ScriptObject* data);
  bool dispatchSyncEvent(String* type, bool bubbles, bool cancelable, ScriptObject* changeList);
  bool dispatchNetDataEvent(String* type, bool bubbles, bool cancelable, double timestamp, ScriptObject* info);
  bool dispatchLocationChangeEvent(String* type, bool bubbles, bool cancelable, String* location);
  bool dispatchVsyncStateChangeAvailabilityEvent(String* type, bool bubbles, bool cancelable, bool available);
  /// The sensor's values as it reads them; the event takes the time stamp first.
  bool dispatchAccelerometerEvent(String* type, bool bubbles, bool cancelable, double x, double y, double z,
                                  double timestamp);
  bool dispatchGeolocationEvent(String* type, bool bubbles, bool cancelable, const double (&values)[8]);
  bool dispatchDeviceRotationEvent(String* type, bool bubbles, bool cancelable, ScriptObject* quaternion,
                                   double roll, double pitch, double yaw, double timestamp);
  bool dispatchDatagramSocketDataEvent(String* type, bool bubbles, bool cancelable, String* srcAddress,
                                       int32_t srcPort, String* dstAddress, int32_t dstPort, ScriptObject* data);
  bool dispatchServerSocketConnectEvent(String* type, bool bubbles, bool cancelable, ScriptObject* socket);
  bool dispatchNetMonitorEvent(String* type, bool bubbles, bool cancelable, ScriptObject* netStream);
  bool dispatchShaderEvent(String* type, bool bubbles, bool cancelable, ScriptObject* bitmapData,
                           ScriptObject* byteArray, ScriptObject* vector);
  bool dispatchNativeWindowBoundsEvent(String* type, bool bubbles, bool cancelable, ScriptObject* beforeBounds,
                                       ScriptObject* afterBounds);
  // The video events: the details go in only for content new enough to see
  // them (reason from SWF 20, driver above 25, a stage video's or video's
  // codec above 12; a video texture's always).
  bool dispatchStageVideoAvailabilityEvent(String* type, bool bubbles, bool cancelable, String* availability,
                                           String* reason, String* driver);
  bool dispatchStageVideoEvent(String* type, bool bubbles, bool cancelable, String* status, String* colorSpace,
                               String* codec);
  bool dispatchVideoTextureEvent(String* type, bool bubbles, bool cancelable, String* status, String* colorSpace,
                                 String* codec);
  bool dispatchVideoEvent(String* type, bool bubbles, bool cancelable, String* status, String* codec);
  /// A MediaEvent whose data is a new MediaPromise: of a file (its URI,
  /// media type and relative path) or of a stream (the media stream object
  /// and its media type). Nothing is dispatched while no promise can be
  /// made (see setMediaPromiseMaker).
  bool dispatchMediaEvent(String* type, bool bubbles, bool cancelable, String* uri, String* mediaType,
                          String* relativePath);
  bool dispatchMediaEvent(String* type, bool bubbles, bool cancelable, ScriptObject* mediaStream, String* mediaType);
  bool dispatchMediaEvent(String* type, bool bubbles, bool cancelable, const MediaPromiseFields& promise);
  /// dispatchClassEvent with `finish` run on the event once it is built.
  bool dispatchClassEventFinished(EventClassId id, String* type, bool bubbles, bool cancelable,
                                  std::initializer_list<ScriptValue> rest, void (*finish)(EventObject*, void*),
                                  void* context);

  // ---- HTTP status (run listeners) ----
  /// An HTTPStatusEvent of `status`, redirected when the two URLs differ
  /// before their queries.
  bool dispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, int32_t status, String* requestUrl,
                               String* responseUrl);
  /// The "httpResponseStatus" event with the response's URL and headers
  /// (`headers`: "name: value" lines). Nothing thrown leaves it; without a
  /// header block nothing is dispatched.
  void dispatchHttpResponseStatus(uint32_t status, String* requestUrl, String* responseUrl, String* headers);
  /// The script side of the above, once redirected is known: builds the
  /// event, lists the headers and dispatches it. Runs listeners; throws.
  void sendHttpResponseStatus(uint32_t status, bool redirected, String* responseUrl, String* headers);

  // ---- input events (run listeners) ----
  /// A KeyboardEvent when this is an InteractiveObject and something on its
  /// path listens; ctrlKey is control or command. Sets `*dispatched`, clears
  /// the update-after-event request; answers defaultPrevented.
  bool dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, uint32_t charCode, uint32_t keyCode,
                             uint32_t keyLocation, const KeyModifiers& modifiers, bool* dispatched);
  /// A MouseEvent at a stage point (twips) when this is an InteractiveObject
  /// and something on its path listens: the local point in pixels, the
  /// related object withheld (isRelatedObjectInaccessible) unless each
  /// content may access the other's; with `movement` the stage point also
  /// goes into movementX/Y. Sets `*dispatched`, clears the update-after-event
  /// request; answers defaultPrevented.
  bool dispatchMouseEvent(String* type, bool bubbles, bool cancelable, ScriptObject* related, int32_t delta,
                          int32_t clickCount, double stageX, double stageY, bool buttonDown, bool movement,
                          bool* dispatched);
  /// A TouchEvent of one touch record at a stage point (twips), like
  /// dispatchMouseEvent; the first event built takes `*samples` (stage
  /// pixels, three floats each), leaving it empty.
  bool dispatchTouchEvent(String* type, bool bubbles, bool cancelable, const TouchEventData& record, double stageX,
                          double stageY, ScriptObject* related, std::vector<float>* samples, bool* dispatched);
  /// One gesture event per phase of the record (begin, update, end, or
  /// all): a PressAndTapGestureEvent for "gesturePressAndTap", a
  /// TransformGestureEvent for a transform record, else a GestureEvent.
  bool dispatchGestureEvent(String* type, bool bubbles, bool cancelable, const GestureRecord& record,
                            bool* dispatched);
  /// A FocusEvent to an InteractiveObject; a related object this content
  /// may not see is withheld (isRelatedObjectInaccessible). Null direction: "none".
  bool dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* related, bool shiftKey,
                          uint32_t keyCode, String* direction);
  /// A FocusEvent without a related object, which always reports it inaccessible.
  bool dispatchFocusChangeEvent(String* type, bool bubbles, bool cancelable, String* direction);
  bool dispatchSoftKeyboardEvent(String* type, bool bubbles, bool cancelable, ScriptObject* related,
                                 String* triggerType);
  /// "imeStartComposition" (an IMEEvent) through the phases, when the stage
  /// has a display context and somebody listens; the client a listener set
  /// goes to the display context. Not re-entered from its own listeners.
  bool dispatchImeStartComposition();
  /// A TextEvent (textInput, link) with `text` and, when given, a copy of
  /// the text field's input record (TextEventObject::kNativeDataSize bytes);
  /// sets `*dispatched`.
  bool dispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text, bool* dispatched,
                         const uint8_t* nativeData = nullptr);
  /// A plain Event, neither bubbling nor cancelable, to this object's own
  /// listeners only (the enterFrame-like broadcasts). The target is
  /// `targetOverride` when given.
  void dispatchAtTarget(String* type, ScriptObject* targetOverride = nullptr);

  // ---- error and status events raised by the player (run listeners) ----
  // Each answers the event's defaultPrevented flag when it was dispatched,
  // else false. Nobody listening: an error-like event is offered to the
  // uncaughtError listeners and, unless one prevents it, reported as a line
  // of error 2044 on the console. Nothing thrown leaves these.
  bool dispatchErrorEvent(String* type, bool bubbles, bool cancelable, String* text, int32_t errorID);
  /// An ErrorEvent whose text is the player's message of `errorID`.
  bool dispatchErrorEventForId(String* type, bool bubbles, bool cancelable, int32_t errorID);
  /// The text is the player's message of `errorID`; with a debugger the URL follows it.
  bool dispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorID, String* url);
  /// The same for a file: " file: " and the path instead of the URL.
  bool dispatchFileIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorID, String* path);
  /// Always "securityError", neither bubbling nor cancelable.
  bool dispatchSecurityErrorEvent(int32_t errorID, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr);
  /// `error` 0: none given. An error that is no object ends the content.
  bool dispatchAsyncErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorID, String* argument,
                               ScriptValue error);
  /// Unheard: reported only for the level "error".
  bool dispatchStatusEvent(String* type, bool bubbles, bool cancelable, String* code, String* level);
  /// Unheard: reported only when info.level is "error".
  bool dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* info);

  /// This uncaughtErrorEvents dispatcher's "uncaughtError" listeners of the
  /// event's phase; their errors are swallowed. Runs listeners.
  void invokeUncaughtErrorListeners(EventObject* event);

  uint16_t dispatchDepth() const { return dispatchDepth_; }

  /// The list of `type` in the table of the phase at `priority`; with
  /// `create` made when missing. Internal; used by dispatch and tests.
  ListenerList* listenerList(String* type, bool useCapture, int32_t priority, bool create);
  ListenerRegistry* registry() const { return registry_.get(); }

 protected:
  EventObject* constructEventArgs(EventClassId id, const ScriptValue* args, uint32_t count);
  bool isEventOfClass(EventObject* event, EventClassId id);

 private:
  void buildPropagationChain(PropagationChain& chain);
  EventObject* constructEvent(EventClassId id, std::initializer_list<ScriptValue> args);
  String* unhandledLine(EventClassId id, String* detail);
  void reportUnheard(String* line, EventObject* event);
  bool dispatchIOErrorWith(String* type, bool bubbles, bool cancelable, int32_t errorID, String* where,
                           const char* label);
  /// dispatchEvent of an error-like event that nobody heard.
  void reportUnheardDispatch(EventObject* event);
  template <class Heard, class Unheard>
  bool raiseOrReport(String* type, Heard&& heard, Unheard&& unheard);
  /// The frame of every input event the player raises: when somebody on the
  /// path listens (and, with kInteractiveOnly, this is an InteractiveObject)
  /// runs `build(vm, host, send)` under the script guard; each event the build
  /// hands to `send` goes through the phases and sets `*dispatched`. A
  /// listener's error goes to the host; kEndsUpdate clears the
  /// update-after-event request; kUserInput tells the host of the input
  /// first, whether or not anybody listens; the label rules name a pseudo
  /// frame of the call stack around the dispatch while the core has a
  /// sampler. Answers the last event's defaultPrevented.
  enum DispatchRule : unsigned {
    kAnyTarget = 0, kInteractiveOnly = 1, kEndsUpdate = 2, kUserInput = 4,
    kFocusLabel = 8, kKeyboardLabel = 16, kSoftKeyboardLabel = 32, kTextLabel = 64
  };
  template <class Build>
  bool dispatchBuilt(String* type, unsigned rules, bool* dispatched, Build&& build);
  void changeBroadcast(String* type, bool adding);
  void changeRenderRegistration(void* securityContext, bool adding);
  ListenerRegistry* ensureRegistry();

  CountedBarrierPointer<ScriptObject> target_;
  BarrierPointer<ListenerRegistry> registry_;
  BarrierPointer<StackTrace> creationStack_;
  void* creatorContext_ = nullptr;
  uint16_t dispatchDepth_ = 0;
  uint8_t recursionErrorRaised_ = 0;
};

/// The three phases of an UncaughtErrorEvent over the loader chain: capture
/// from the outermost entry in, the first entry's LoaderInfo as target, then
/// bubbling out again (whether or not the event bubbles); within an entry the
/// LoaderInfo before the Loader. Runs listeners.
void dispatchUncaughtErrorThroughLoaders(EventObject* event, const LoaderChainEntry* chain, uint32_t length);
/// Builds an UncaughtErrorEvent for `error` (a thrown value or an unheard
/// event) and sends it along the loader chain of `origin`, when the core has
/// uncaughtError listeners at all; true when a listener prevented it. Runs
/// listeners.
bool offerUncaughtError(ScriptObject* origin, Toplevel* toplevel, ScriptValue error);

using EventDispatcherClass = NativeClass<EventDispatcherObject>;

}  // namespace qz::events
