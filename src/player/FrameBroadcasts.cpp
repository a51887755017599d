// The frame and stage broadcasts and the execute-queued step of the
// player's core. A broadcast never walks a listener list itself: it takes a
// snapshot first, so listeners added or removed while it runs count from
// the next broadcast on. What escapes one listener is reported and the
// broadcast goes on with the next.
#include "player/FrameBroadcasts.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "player/Player.h"
#include "player/PlayerConstantStrings.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/core/CallFrame.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

// ---- listener lists ---------------------------------------------------------------------------

void WeakListenerList::remove(ScriptObject* dispatcher) {
  if (!dispatcher) return;
  uint32_t i = list_.indexOf(dispatcher);
  if (i != 0xFFFFFFFFu) list_.removeAt(i);
}

void WeakListenerList::snapshot(RcPointerList& out) {
  list_.removeCollected();
  uint32_t n = list_.length();
  if (out.capacity() < out.length() + n) out.grow(out.length() + n);
  for (uint32_t i = 0; i < n; ++i) {
    if (void* p = list_.at(i)) out.add(p);
  }
}

bool BroadcastStage::mayAccessBothWays(void* a, void* b) { return qz::mayAccessBothWays(a, b); }

uint32_t RenderRegistrationList::find(ScriptObject* dispatcher, void* securityContext) const {
  for (uint32_t i = 0, n = dispatchers_.length(); i < n; ++i) {
    if (dispatchers_.at(i) == dispatcher && contexts_.at(i) == securityContext) return i;
  }
  return 0xFFFFFFFFu;
}

void RenderRegistrationList::removeAt(uint32_t i) {
  dispatchers_.removeAt(i);
  contexts_.removeAt(i);
  counts_.erase(counts_.begin() + i);
}

void RenderRegistrationList::add(ScriptObject* dispatcher, void* securityContext, int32_t swfVersion) {
  if (!dispatcher) return;
  uint32_t i = find(dispatcher, securityContext);
  if (i == 0xFFFFFFFFu) {
    dispatchers_.add(dispatcher);
    contexts_.add(securityContext);
    counts_.push_back(1);
  } else if (swfVersion >= 10) {
    ++counts_[i];
  }
}

void RenderRegistrationList::remove(ScriptObject* dispatcher, void* securityContext, int32_t swfVersion) {
  uint32_t i = find(dispatcher, securityContext);
  if (i == 0xFFFFFFFFu) return;
  if (swfVersion >= 10 && counts_[i] > 1) {
    --counts_[i];
    return;
  }
  removeAt(i);
}

void RenderRegistrationList::snapshot(std::vector<Entry>& out) {
  for (uint32_t i = 0; i < dispatchers_.length();) {
    auto* d = static_cast<ScriptObject*>(dispatchers_.at(i));
    if (!d) {
      removeAt(i);  // stay at the same index
      continue;
    }
    out.push_back({d, contexts_.at(i)});
    ++i;
  }
}

// ---- the core's broadcast state ---------------------------------------------------------------

// The player's lists and the queues, in memory the collector scans: the
// lists' blocks stay alive through this root, the queued nodes are counted.
struct PlayerVmCore::BroadcastState {
  explicit BroadcastState(GC* gc)
      : root(gc, this, sizeof *this),
        activate(gc),
        deactivate(gc),
        throttle(gc),
        allComplete(gc),
        constructHeld(gc, 0),
        frameScriptHeld(gc, 0) {}
  CollectorRoot root;  ///< First: what follows is scanned from its first allocation on.
  WeakListenerList activate;
  WeakListenerList deactivate;
  WeakListenerList throttle;
  WeakListenerList allComplete;
  // A queue: the nodes, and their objects held alive beside them.
  std::vector<QueuedNode*> constructQueue;
  RcPointerList constructHeld;
  std::vector<QueuedNode*> frameScriptQueue;
  RcPointerList frameScriptHeld;
  // The passes of the execute-queued step now running, innermost last:
  // a drop while they run blanks their entries.
  std::vector<std::vector<QueuedNode*>*> runningPasses;
  ScriptObject* currentEventTarget = nullptr;
  bool throttled = true;
  bool renderBroadcastActive = false;
};

PlayerVmCore::BroadcastState& PlayerVmCore::broadcastState() {
  if (!broadcasts_) broadcasts_.reset(new BroadcastState(gc()));
  return *broadcasts_;
}

void PlayerVmCore::BroadcastStateDeleter::operator()(BroadcastState* state) const { delete state; }

bool PlayerVmCore::allCompleteEnabled() const {
  if (debugger()) return true;
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(this));
  auto* flags = context ? static_cast<PlayerBehaviorFlags*>(context->behaviorFlags) : nullptr;
  return flags && (flags->playerBits >> 14 & 1) != 0;
}

WeakListenerList& PlayerVmCore::activateListeners(bool activate) {
  return activate ? broadcastState().activate : broadcastState().deactivate;
}
WeakListenerList& PlayerVmCore::throttleListeners() { return broadcastState().throttle; }
ScriptObject* PlayerVmCore::currentEventTarget() const {
  return broadcasts_ ? broadcasts_->currentEventTarget : nullptr;
}
bool PlayerVmCore::throttled() const { return broadcasts_ ? broadcasts_->throttled : true; }

namespace {

// The stage object as the current event target for one broadcast, the
// previous one back afterwards, also when the broadcast unwinds.
class EventTargetScope {
 public:
  EventTargetScope(ScriptObject*& slot, ScriptObject* target) : slot_(slot), saved_(slot) { slot_ = target; }
  ~EventTargetScope() { slot_ = saved_; }
  EventTargetScope(const EventTargetScope&) = delete;
  EventTargetScope& operator=(const EventTargetScope&) = delete;

 private:
  ScriptObject*& slot_;
  ScriptObject* saved_;
};

}  // namespace

template <class Dispatch>
void PlayerVmCore::dispatchGuarded(ScriptObject* target, Dispatch&& dispatch) {
  guardScript(
      this, kTryFrameNative,
      [&] {
        ScriptTimerScope timer(this);
        dispatch();
      },
      [&](ThrownValue* exception) { handleUncaughtException(exception, target, nullptr, nullptr); });
}

bool PlayerVmCore::mayBroadcast() const {
  return eventDispatch_ && !isClosing() && eventDispatch_->mayDispatchEvents();
}

void PlayerVmCore::broadcastPlain(WeakListenerList& list, size_t typeIndex) {
  if (!mayBroadcast()) return;
  RcPointerList listeners(gc(), 0);
  list.snapshot(listeners);
  String* type = constantString(typeIndex);
  for (uint32_t i = 0; i < listeners.length(); ++i) {
    auto* target = static_cast<ScriptObject*>(listeners.at(i));
    dispatchGuarded(target, [&] { eventDispatch_->dispatchPlainEvent(target, type); });
  }
}

namespace {
// The stage lists being sent on this thread. A goto runs the execute-queued
// step, which sends frameConstructed and exitFrame again: a listener that
// goes to a frame would hear its own event from inside its goto, without end.
thread_local std::vector<const WeakListenerList*> gListsBeingSent;
}  // namespace

void PlayerVmCore::broadcastStageList(BroadcastStage* stage, WeakListenerList& list, size_t typeIndex) {
  if (!stage) return;
  if (std::find(gListsBeingSent.begin(), gListsBeingSent.end(), &list) != gListsBeingSent.end()) return;
  gListsBeingSent.push_back(&list);
  struct Sent {
    ~Sent() { gListsBeingSent.pop_back(); }
  } sent;
  EventTargetScope scope(broadcastState().currentEventTarget, stage->stageObject());
  broadcastPlain(list, typeIndex);
}

void PlayerVmCore::broadcastEnterFrame(BroadcastStage* stage) {
  if (stage) broadcastStageList(stage, stage->enterFrame, kStrEnterFrame);
}

void PlayerVmCore::broadcastFrameConstructed(BroadcastStage* stage) {
  if (stage) broadcastStageList(stage, stage->frameConstructed, kStrFrameConstructed);
}

void PlayerVmCore::broadcastExitFrame(BroadcastStage* stage) {
  if (stage) broadcastStageList(stage, stage->exitFrame, kStrExitFrame);
}

void PlayerVmCore::broadcastFrameLabelEvent(BroadcastStage* stage) {
  if (!stage || !mayBroadcast()) return;
  EventTargetScope scope(broadcastState().currentEventTarget, stage->stageObject());
  RcPointerList labels(gc(), 0);
  stage->frameLabels.snapshot(labels);
  String* type = constantString(kStrFrameLabel);
  for (uint32_t i = 0; i < labels.length(); ++i) {
    auto* label = static_cast<ScriptObject*>(labels.at(i));
    if (!stage->frameLabelIsCurrent(label)) continue;
    dispatchGuarded(label, [&] { eventDispatch_->dispatchPlainEvent(label, type); });
  }
}

void PlayerVmCore::broadcastStageEvent(ScriptObject* object, String* type) {
  if (!object || !mayBroadcast()) return;
  dispatchGuarded(object, [&] { eventDispatch_->dispatchPlainEvent(object, type); });
}

void PlayerVmCore::broadcastResize(BroadcastStage* stage) {
  if (!stage) return;
  broadcastStageEvent(stage->stageObject(), constantString(kStrResize));
  if (player_->effectiveSwfVersion() > 11) broadcastRenderEvent(stage);
}

void PlayerVmCore::broadcastRenderEvent(BroadcastStage* stage) {
  BroadcastState& state = broadcastState();
  if (!stage || state.renderBroadcastActive) return;
  state.renderBroadcastActive = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{state.renderBroadcastActive};
  std::vector<RenderRegistrationList::Entry> entries;
  stage->renderListeners.snapshot(entries);
  // The snapshot's dispatchers stay alive through this list while scripts run.
  RcPointerList held(gc(), 0);
  for (const auto& e : entries) held.add(e.dispatcher);
  if (stage->invalidations.length() == 0) return;
  String* type = constantString(kStrRender);
  for (const auto& e : entries) {
    if (!mayBroadcast()) break;
    if (!stage->isOnStage(e.dispatcher)) continue;
    bool matched = false;
    for (uint32_t i = 0; i < stage->invalidations.length() && !matched; ++i) {
      matched = stage->mayAccessBothWays(stage->invalidations.at(i), e.securityContext);
    }
    if (matched) dispatchGuarded(e.dispatcher, [&] { eventDispatch_->dispatchPlainEvent(e.dispatcher, type); });
  }
  stage->invalidations.clear();
}

void PlayerVmCore::broadcastFullScreenEvent(ScriptObject* stageObject, bool fullScreen, bool interactive) {
  if (!stageObject || !mayBroadcast()) return;
  dispatchGuarded(stageObject,
                  [&] { eventDispatch_->dispatchFullScreenEvent(stageObject, fullScreen, interactive); });
}

void PlayerVmCore::broadcastActivateEvent(bool activate) {
  broadcastPlain(activateListeners(activate), activate ? kStrActivate : kStrDeactivate);
}

void PlayerVmCore::broadcastThrottleEvent(String* state, double frameRate) {
  BroadcastState& s = broadcastState();
  bool resume = state == constantString(kStrResume);
  if (!resume) {
    s.throttled = true;
  } else if (!s.throttled) {
    return;  // a repeated "resume" is not delivered
  }
  if (mayBroadcast()) {
    RcPointerList listeners(gc(), 0);
    s.throttle.snapshot(listeners);
    for (uint32_t i = 0; i < listeners.length(); ++i) {
      auto* target = static_cast<ScriptObject*>(listeners.at(i));
      dispatchGuarded(target, [&] { eventDispatch_->dispatchThrottleEvent(target, state, frameRate); });
    }
  }
  if (resume) s.throttled = false;
}

void PlayerVmCore::addAllCompleteListener(ScriptObject* object) {
  if (object && allCompleteEnabled()) broadcastState().allComplete.add(object);
}

void PlayerVmCore::broadcastAllComplete(ScriptObject* content) {
  if (!allCompleteEnabled() || !mayBroadcast()) return;
  RcPointerList listeners(gc(), 0);
  broadcastState().allComplete.snapshot(listeners);
  for (uint32_t i = 0; i < listeners.length(); ++i) {
    auto* target = static_cast<ScriptObject*>(listeners.at(i));
    dispatchGuarded(target, [&] { eventDispatch_->dispatchAllComplete(target, content); });
  }
}

// ---- the execute-queued step ------------------------------------------------------------------

void PlayerVmCore::enqueueConstruct(QueuedNode* node) {
  if (!node) return;
  BroadcastState& s = broadcastState();
  s.constructQueue.push_back(node);
  s.constructHeld.add(node->collectedObject());
  node->setQueuedForConstruction(true);
}

void PlayerVmCore::enqueueFrameScripts(QueuedNode* node) {
  if (!node) return;
  BroadcastState& s = broadcastState();
  s.frameScriptQueue.push_back(node);
  s.frameScriptHeld.add(node->collectedObject());
}

void PlayerVmCore::clearScriptQueues() {
  queuedHead_ = nullptr;
  queuedTail_ = nullptr;
  if (!broadcasts_) return;
  broadcasts_->constructQueue.clear();
  broadcasts_->constructHeld.clear();
  broadcasts_->frameScriptQueue.clear();
  broadcasts_->frameScriptHeld.clear();
}

namespace {

bool inSubtree(QueuedNode* node, QueuedNode* top) {
  for (QueuedNode* n = node; n; n = n->parentNode())
    if (n == top) return true;
  return false;
}

}  // namespace

void PlayerVmCore::dropQueuedWorkOf(QueuedNode* top, const std::vector<ScriptMovie*>& movies) {
  dropQueuedEntryScriptsOf(movies);
  if (!broadcasts_ || !top) return;
  BroadcastState& s = *broadcasts_;
  // The held lists keep the dropped nodes' objects only until the next pass.
  std::erase_if(s.constructQueue, [&](QueuedNode* n) {
    if (!inSubtree(n, top)) return false;
    n->setQueuedForConstruction(false);
    return true;
  });
  std::erase_if(s.frameScriptQueue, [&](QueuedNode* n) { return inSubtree(n, top); });
  for (std::vector<QueuedNode*>* pass : s.runningPasses)
    for (QueuedNode*& n : *pass)
      if (n && inSubtree(n, top)) n = nullptr;
}

size_t PlayerVmCore::queuedConstructions() const { return broadcasts_ ? broadcasts_->constructQueue.size() : 0; }
size_t PlayerVmCore::queuedFrameScripts() const { return broadcasts_ ? broadcasts_->frameScriptQueue.size() : 0; }

namespace {

// Puts the queue's nodes into display-tree order, each once: the subtree of
// each node's timeline root (or topmost node) is walked depth-first, a node
// before its children. `skip` leaves nodes out.
template <class Skip>
void sortQueue(std::vector<QueuedNode*>& queue, Skip skip) {
  std::unordered_set<QueuedNode*> inPass;
  std::vector<QueuedNode*> roots;
  std::unordered_set<QueuedNode*> rootSet;
  for (QueuedNode* node : queue) {
    if (!node || skip(node)) continue;
    inPass.insert(node);
    QueuedNode* top = node;
    while (!top->isTimelineRoot() && top->parentNode()) top = top->parentNode();
    if (rootSet.insert(top).second) roots.push_back(top);
  }
  queue.clear();
  std::vector<QueuedNode*> stack;
  for (QueuedNode* root : roots) {
    stack.push_back(root);
    while (!stack.empty()) {
      QueuedNode* n = stack.back();
      stack.pop_back();
      if (inPass.erase(n)) queue.push_back(n);
      // Children in sibling order: pushed last to first.
      size_t mark = stack.size();
      for (QueuedNode* c = n->firstChildNode(); c; c = c->nextSiblingNode()) stack.push_back(c);
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }
}

}  // namespace

void PlayerVmCore::constructQueuedNode(QueuedNode* node, std::vector<QueuedNode*>& completed,
                                       RcPointerList& completedHeld) {
  guardScript(
      this, kTryFrameNative,
      [&] {
        if (player_->isContentAborted() || node->hasScriptObject()) return;
        if (node->constructScriptObject()) {
          completed.push_back(node);
          completedHeld.add(node->collectedObject());
        }
      },
      [&](ThrownValue* exception) { handleUncaughtExceptionInContext(exception, nullptr, nullptr); });
}

namespace {

// Registers a pass of the execute-queued step while it runs.
struct RunningPass {
  RunningPass(auto& state, std::vector<QueuedNode*>& pass) : passes(state.runningPasses) { passes.push_back(&pass); }
  ~RunningPass() { passes.pop_back(); }
  std::vector<std::vector<QueuedNode*>*>& passes;
};

}  // namespace

void PlayerVmCore::runFrameScripts() {
  if (verifyErrorSeen_) return;  // after an uncaught VerifyError no script runs
  BroadcastState& s = broadcastState();
  std::vector<QueuedNode*> completed;
  RcPointerList completedHeld(gc(), 0);
  // The nodes of a pass stay alive through these while their scripts run.
  RcPointerList passHeld(gc(), 0);
  bool outerFrame = currentTryFrame() != nullptr;
  guardScript(
      this, kTryFrameNative,
      [&] {
        // Pass 0: constructors, in tree order.
        if (!s.constructQueue.empty()) {
          std::vector<QueuedNode*> pass;
          pass.swap(s.constructQueue);
          for (uint32_t i = 0; i < s.constructHeld.length(); ++i) passHeld.add(s.constructHeld.at(i));
          s.constructHeld.clear();
          sortQueue(pass, [](QueuedNode*) { return false; });
          RunningPass running(s, pass);
          for (size_t i = 0; i < pass.size(); ++i) {
            if (QueuedNode* node = pass[i]) {
              constructQueuedNode(node, completed, completedHeld);
              node->setQueuedForConstruction(false);
            }
          }
        }
        if (player_->isRootPlayer()) {
          for (PlayerStageHooks* stage : player_->stages()) {
            BroadcastStage* b = stage->broadcastStage();
            broadcastFrameConstructed(b);
            broadcastFrameLabelEvent(b);
          }
        }
        // Pass 1: frame scripts in tree order, each followed by the
        // constructions its scripts queued.
        if (!s.frameScriptQueue.empty()) {
          std::vector<QueuedNode*> pass;
          pass.swap(s.frameScriptQueue);
          for (uint32_t i = 0; i < s.frameScriptHeld.length(); ++i) passHeld.add(s.frameScriptHeld.at(i));
          s.frameScriptHeld.clear();
          sortQueue(pass, [](QueuedNode* n) { return !n->hasScriptObject() || !n->hasFrameScripts(); });
          RunningPass running(s, pass);
          for (size_t i = 0; i < pass.size(); ++i) {
            QueuedNode* node = pass[i];
            if (!node) continue;  // its content was unloaded by a script before it
            guardScript(
                this, kTryFrameNative,
                [&] {
                  ScriptTimerScope timer(this);
                  node->runFrameScripts();
                },
                [&](ThrownValue* exception) { handleUncaughtExceptionInContext(exception, nullptr, nullptr); });
            std::vector<QueuedNode*> queued;
            queued.swap(s.constructQueue);
            for (uint32_t i = 0; i < s.constructHeld.length(); ++i) passHeld.add(s.constructHeld.at(i));
            s.constructHeld.clear();
            for (QueuedNode* q : queued) {
              constructQueuedNode(q, completed, completedHeld);
              q->setQueuedForConstruction(false);
            }
          }
        }
        if (player_->isRootPlayer()) {
          for (PlayerStageHooks* stage : player_->stages()) broadcastExitFrame(stage->broadcastStage());
        }
        // The loaded movies whose roots were made: "init" and "complete".
        for (QueuedNode* node : completed) {
          guardScript(
              this, kTryFrameNative, [&] { node->completeLoadedMovie(); },
              [&](ThrownValue* exception) { handleUncaughtExceptionInContext(exception, nullptr, nullptr); });
        }
      },
      [&](ThrownValue* exception) {
        // Called from script (a clip's navigation): the caller's frame gets it.
        if (outerFrame) raiseException(exception);
      });
}

void PlayerVmCore::broadcastEnterFrame(Player& player) {
  for (PlayerStageHooks* stage : player.stages()) broadcastEnterFrame(stage->broadcastStage());
}

void PlayerVmCore::runFrameScripts(Player&) { runFrameScripts(); }

}  // namespace qz
