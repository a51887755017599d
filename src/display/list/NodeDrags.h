#pragma once
// The display side of drags: the player moves the dragged node (its
// PlayerDrag arithmetic) and asks this service, installed by the main stage,
// for the node's transforms, its drop target and the touch points' positions.
// Device points are the stage's sub-pixels (view pixels times the render
// scale). Player's thread only.

#include <cstdint>
#include <vector>

#include "player/PlayerDrag.h"

namespace qz {

class DisplayList;
class DisplayNode;
class PlayerStage;

class NodeDrags final : public DragNodeService {
 public:
  NodeDrags(DisplayList& list, PlayerStage& stage) : list_(list), stage_(stage) {}

  /// A touch point at `x`, `y` (view pixels); `ended` forgets it.
  void touchAt(int32_t id, double x, double y, bool ended);

  bool parentOnStage(void* node) override;
  bool uses3D(void* node) override;
  DragMatrix parentToDevice(void* node) override;
  DragPoint translation(void* node) override;
  void setTranslation(void* node, DragPoint t) override;
  DragPoint deviceToNode(void* node, DragPoint p) override;
  void setDragFlags(void* node, bool dragging, bool lockCenter) override;
  void updateDropTarget(void* node, DragPoint pointer) override;
  bool touchPosition(int32_t touchId, DragPoint* out) override;

 private:
  struct Touch {
    int32_t id;
    DragPoint device;
  };
  DisplayList& list_;
  PlayerStage& stage_;
  std::vector<Touch> touches_;
};

}  // namespace qz
