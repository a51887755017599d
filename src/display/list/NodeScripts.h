#pragma once
// What the display list asks of the script side of its nodes: the peer's
// construction and frame scripts (for the player core's execute-queued
// step) and the display-list events. The script classes install one
// implementation for the process; without one, nodes have no scripts and
// the events go straight to the peers' dispatchers.

#include <cstdint>

namespace qz {

class DisplayNode;

/// The display-list events of insertion and removal.
enum class ListEvent : uint8_t { Added, AddedToStage, Removed, RemovedFromStage };

/// The event type text of `event` ("added", "addedToStage", ...).
const char* listEventType(ListEvent event);

class NodeScriptHooks {
 public:
  virtual ~NodeScriptHooks() = default;
  /// The peer of `node` has scripts for its current frame.
  virtual bool hasFrameScripts(DisplayNode* node) {
    (void)node;
    return false;
  }
  /// Runs the scripts of the current frame. May run script code.
  virtual void runFrameScripts(DisplayNode* node) { (void)node; }
  /// Makes the node's script object; true when the node is the root of a
  /// loaded movie whose completion is then due. May run script code.
  virtual bool constructScriptObject(DisplayNode* node) {
    (void)node;
    return false;
  }
  virtual void completeLoadedMovie(DisplayNode* node) { (void)node; }
  /// The peer's mouse flags (hit testing's mouseflag bits): mouseEnabled,
  /// mouseChildren, buttonMode. Asked only of nodes with a peer.
  virtual uint8_t mouseFlags(DisplayNode* node) {
    (void)node;
    return 0x3;
  }
  /// The node that decides hits for the peer: a Sprite's hitArea, a
  /// SimpleButton's hitTestState; null for none.
  virtual DisplayNode* hitArea(DisplayNode* node) {
    (void)node;
    return nullptr;
  }
  /// Whether the peer is a script button (a SimpleButton), whose hit state
  /// lies in the button's own space wherever it is placed, if at all.
  virtual bool scriptButton(DisplayNode* node) {
    (void)node;
    return false;
  }
  /// Whether a button (or a sprite acting as one) is enabled.
  virtual bool buttonEnabled(DisplayNode* node) {
    (void)node;
    return true;
  }
  /// The nodes of a script button's up, over and down state objects (null
  /// where it has none).
  virtual void buttonStateNodes(DisplayNode* node, DisplayNode* out[3]) {
    (void)node;
    out[0] = out[1] = out[2] = nullptr;
  }
  /// A script button shows the state object of `state` (1 up, 2 over, 3 down, 4 out-down).
  virtual void showButtonState(DisplayNode* node, int32_t state) {
    (void)node;
    (void)state;
  }
  /// Button transition `t` fired on `node` (its actions and sound).
  virtual void buttonTransition(DisplayNode* node, int t) {
    (void)node;
    (void)t;
  }
  /// The node of a display object's script object (null for other objects).
  virtual DisplayNode* nodeOfScriptObject(void* object) {
    (void)object;
    return nullptr;
  }
  /// Whether a FrameLabel object's clip is alive and its label names the
  /// clip's current frame.
  /// Once a frame, for the stage under `stageNode`: the events its script
  /// object has due. May run script code.
  virtual void serviceStage(DisplayNode* stageNode) { (void)stageNode; }
  virtual bool frameLabelIsCurrent(void* frameLabel) {
    (void)frameLabel;
    return false;
  }
  /// Sends `event` to the node's peer: "added" and "removed" bubble, the
  /// stage events do not. The default dispatches through the peer's own
  /// dispatcher when the peer exists. May run script code.
  virtual void sendListEvent(DisplayNode* node, ListEvent event);

  /// The hooks of the process (a default one until the script side sets its own).
  static NodeScriptHooks& current();
  static void install(NodeScriptHooks* hooks);
};

}  // namespace qz
