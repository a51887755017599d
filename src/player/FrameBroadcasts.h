#pragma once
// What the frame and stage broadcasts and the execute-queued step of the
// player's core need from the subsystems above it. The events code builds
// and dispatches the event objects (PlayerEventDispatch); the display list
// gives each stage's listener lists (BroadcastStage) and its queued nodes
// (QueuedNode). The core only snapshots the lists, orders the queues and
// reports what escapes a listener.

#include <cstdint>
#include <vector>

#include "vm/containers/VmLists.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Weak references to the dispatchers that listen for one broadcast event.
/// Lives in memory the collector scans (a root, the stack, or a collected
/// object whose exact trace calls `trace`).
class WeakListenerList {
 public:
  explicit WeakListenerList(GC* gc) : list_(gc, 0) {}
  void add(ScriptObject* dispatcher) { list_.add(dispatcher); }
  /// Removes the first entry that is `dispatcher`.
  void remove(ScriptObject* dispatcher);
  /// Drops the entries whose dispatcher was collected, then appends every
  /// live dispatcher to `out`, in list order (counted: they stay alive
  /// while the broadcast runs scripts).
  void snapshot(RcPointerList& out);
  uint32_t size() const { return list_.length(); }
  void trace(GC* gc) const { list_.trace(gc); }

 private:
  WeakPointerList list_;
};

/// The "render" registrations of a stage: a dispatcher (held weakly) with
/// the security context of the code that registered it, and a count.
class RenderRegistrationList {
 public:
  explicit RenderRegistrationList(GC* gc) : dispatchers_(gc, 0), contexts_(gc, 0) {}
  /// A new registration with count 1; an existing one counts one more for
  /// content of SWF version 10 and later, and stays as it is before.
  void add(ScriptObject* dispatcher, void* securityContext, int32_t swfVersion);
  /// One less for SWF 10 and later (removed when the count was 1); removed
  /// at once before.
  void remove(ScriptObject* dispatcher, void* securityContext, int32_t swfVersion);
  struct Entry {
    ScriptObject* dispatcher;
    void* securityContext;
  };
  /// Drops the registrations whose dispatcher died and gives the others,
  /// in order. The caller holds the dispatchers (counted) while it uses them.
  void snapshot(std::vector<Entry>& out);
  uint32_t size() const { return dispatchers_.length(); }
  int32_t countAt(uint32_t i) const { return counts_[i]; }
  void trace(GC* gc) const {
    dispatchers_.trace(gc);
    contexts_.trace(gc);
  }

 private:
  uint32_t find(ScriptObject* dispatcher, void* securityContext) const;
  void removeAt(uint32_t i);

  WeakPointerList dispatchers_;
  RcPointerList contexts_;       ///< Collected security contexts, counted.
  std::vector<int32_t> counts_;  ///< One per registration.
};

/// A stage's broadcast lists and what the broadcasts ask of the stage. The
/// display list's stage derives from it.
class BroadcastStage {
  /// Over this object, so the lists' blocks live wherever the stage is:
  /// declared first, it is in place before the first list makes its block
  /// and goes after the last one is destroyed.
  CollectorRoot listsRoot_;

 public:
  explicit BroadcastStage(GC* gc)
      : listsRoot_(gc, this, sizeof(BroadcastStage)),
        enterFrame(gc),
        exitFrame(gc),
        frameConstructed(gc),
        frameLabels(gc),
        renderListeners(gc),
        invalidations(gc, 0) {}
  WeakListenerList enterFrame;
  WeakListenerList exitFrame;
  WeakListenerList frameConstructed;
  WeakListenerList frameLabels;  ///< FrameLabel objects
  RenderRegistrationList renderListeners;
  /// The security contexts of the code that called the stage's invalidate
  /// since the last render.
  RcPointerList invalidations;

  /// The stage's script object (null before it has one).
  virtual ScriptObject* stageObject() = 0;
  /// Whether `dispatcher` is a display object on this stage.
  virtual bool isOnStage(ScriptObject* dispatcher) = 0;
  /// Whether code of each context (SecurityContext*) may access the other.
  virtual bool mayAccessBothWays(void* a, void* b);
  /// Whether the FrameLabel object's clip is alive and the label names the
  /// clip's current frame.
  virtual bool frameLabelIsCurrent(ScriptObject* frameLabel) = 0;

 protected:
  ~BroadcastStage() = default;
};

/// The events code's part of a broadcast: making the event object and
/// dispatching it. Each call may run script code and throw; the core
/// reports what escapes and goes on with the next listener.
class PlayerEventDispatch {
 public:
  /// Whether the player may dispatch events at all now.
  virtual bool mayDispatchEvents() { return true; }
  /// A plain event of `type` (not bubbling, not cancelable) to `target`,
  /// when something on the target's propagation path listens for it.
  virtual void dispatchPlainEvent(ScriptObject* target, String* type) = 0;
  /// "allComplete" to `listener` with `content` as the event's target.
  virtual void dispatchAllComplete(ScriptObject* listener, ScriptObject* content) = 0;
  /// A ThrottleEvent "throttle" with (state, frameRate).
  virtual void dispatchThrottleEvent(ScriptObject* target, String* state, double frameRate) = 0;
  /// A FullScreenEvent "fullScreen" with the two flags.
  virtual void dispatchFullScreenEvent(ScriptObject* target, bool fullScreen, bool interactive) = 0;

 protected:
  ~PlayerEventDispatch() = default;
};

/// A display node as the execute-queued step sees it (the display list
/// implements it). The node is a collected object: `collectedObject` is its
/// start, which the queues hold so that a queued node stays alive.
class QueuedNode {
 public:
  virtual void* collectedObject() = 0;
  virtual QueuedNode* parentNode() = 0;
  virtual QueuedNode* firstChildNode() = 0;
  virtual QueuedNode* nextSiblingNode() = 0;
  /// A node at which the upward walk of a pass stops.
  virtual bool isTimelineRoot() = 0;
  virtual bool hasScriptObject() = 0;
  /// The node's script peer exists and has frame scripts.
  virtual bool hasFrameScripts() = 0;
  /// Runs the scripts of the current frame. May run script code.
  virtual void runFrameScripts() = 0;
  /// Makes the node's script object (and its property on the parent's
  /// object); answers true when the node is the root of a loaded movie
  /// whose completion ("init", "complete") is then due. May run script code.
  virtual bool constructScriptObject() = 0;
  /// The completion of a loaded movie whose root this node is. May run
  /// script code.
  virtual void completeLoadedMovie() = 0;
  virtual void setQueuedForConstruction(bool on) = 0;

 protected:
  ~QueuedNode() = default;
};

}  // namespace qz
