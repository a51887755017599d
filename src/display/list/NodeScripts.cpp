#include "display/list/NodeScripts.h"

#include <atomic>

#include "display/events/EventDispatcherObject.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {
NodeScriptHooks gDefaultHooks;

// The player core's queues hold counted objects; a node is not one, so each
// queue entry holds the node through one of these.
class NodeHold final : public RefCountedObject {
 public:
  explicit NodeHold(DisplayNode* node) { node_.set(node->gc(), this, node); }
  bool trace(GC* gc, size_t) override {
    gc->shadeObject(node_.get());
    return false;
  }

 private:
  BarrierPointer<DisplayNode> node_;
};
// Every isolate's DisplayObject class init installs the hooks again while other threads read them.
std::atomic<NodeScriptHooks*> gHooks{&gDefaultHooks};
}  // namespace

const char* listEventType(ListEvent event) {
  switch (event) {
    case ListEvent::Added:
      return "added";
    case ListEvent::AddedToStage:
      return "addedToStage";
    case ListEvent::Removed:
      return "removed";
    case ListEvent::RemovedFromStage:
      return "removedFromStage";
  }
  return "";
}

void NodeScriptHooks::sendListEvent(DisplayNode* node, ListEvent event) {
  // Peers are script objects; only dispatchers take events.
  auto* peer = dynamic_cast<events::EventDispatcherObject*>(static_cast<ScriptObject*>(node->scriptObject()));
  if (!peer) return;
  // "render" listeners added while the object was on no stage register now.
  if (event == ListEvent::AddedToStage) peer->flushPendingRender();
  bool bubbles = event == ListEvent::Added || event == ListEvent::Removed;
  peer->dispatchSimpleEvent(peer->core()->internLatin1Chars(listEventType(event)), bubbles, false);
}

NodeScriptHooks& NodeScriptHooks::current() { return *gHooks.load(std::memory_order_acquire); }
void NodeScriptHooks::install(NodeScriptHooks* hooks) {
  gHooks.store(hooks ? hooks : &gDefaultHooks, std::memory_order_release);
}

// ---- DisplayNode as a queued node -----------------------------------------------------------

void* DisplayNode::collectedObject() { return new (gc(), ExactTrace) NodeHold(this); }

bool DisplayNode::isTimelineRoot() {
  return kind_ == static_cast<int32_t>(CharacterKind::RootTimeline) ||
         kind_ == static_cast<int32_t>(CharacterKind::LoadedMovieRoot);
}

bool DisplayNode::hasFrameScripts() { return scriptObject() && NodeScriptHooks::current().hasFrameScripts(this); }
void DisplayNode::runFrameScripts() { NodeScriptHooks::current().runFrameScripts(this); }
bool DisplayNode::constructScriptObject() { return NodeScriptHooks::current().constructScriptObject(this); }
void DisplayNode::completeLoadedMovie() { NodeScriptHooks::current().completeLoadedMovie(this); }

void DisplayNode::setQueuedForConstruction(bool on) {
  if (on) {
    flags_ |= nodeflag::kKeepAlive;
  } else {
    flags_ &= ~nodeflag::kKeepAlive;
  }
}

}  // namespace qz
