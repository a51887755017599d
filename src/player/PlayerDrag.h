#pragma once
// What a drag asks of the display list. The player keeps the drag state
// (the dragged node, the last pointer position, the constraint rectangle,
// and one such record per touch point) and does the arithmetic; the display
// side answers for the nodes through DragNodeService, which it installs on
// the player. Nodes are collected objects handed over as void*.
// Coordinates are twips.

#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

struct DragPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const DragPoint&) const = default;
};

/// An affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct DragMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

/// The constraint of a drag, in the parent's coordinates. xmin = kNoBounds
/// means none.
struct DragBounds {
  static constexpr int32_t kNoBounds = 0x7FFFFFF;
  int32_t xmin = kNoBounds, xmax = kNoBounds, ymin = kNoBounds, ymax = kNoBounds;
  bool isSet() const { return xmin != kNoBounds; }
  /// From script's edges in pixels, either order per axis; unbounded when
  /// `bounded` is false.
  static DragBounds fromPixels(bool bounded, double left, double top, double right, double bottom);
};

/// One drag: the mouse's (the player's) or a touch point's.
struct DragRecord {
  void* node = nullptr;  ///< the dragged display node (a collected object), null when none
  DragPoint last;        ///< the pointer at the last move
  DragBounds bounds;
  bool lockCenter = false;
};

/// A touch point's drag; its record is a root, so the node it drags stays
/// alive while the drag runs.
struct TouchDragRecord {
  TouchDragRecord(GC* gc, int32_t id) : touchId(id), root(gc, &drag, sizeof drag) {}
  DragRecord drag;
  int32_t touchId;
  DragPoint position;  ///< the touch's last position
  bool dragging = false;
  CollectorRoot root;
};

class DragNodeService {
 public:
  /// Whether the node's parent is still on a stage.
  virtual bool parentOnStage(void* node) = 0;
  /// Whether the node, or an ancestor below its stage's root, has a 3D transform.
  virtual bool uses3D(void* node) = 0;
  /// The product of the matrices of the node's ancestors (its parent up to,
  /// not including, the stage's root) and the stage's device matrix.
  virtual DragMatrix parentToDevice(void* node) = 0;
  /// The node's translation (2D: its matrix's; 3D: the x and y of its 3D
  /// transform).
  virtual DragPoint translation(void* node) = 0;
  /// Stores the translation and invalidates the node.
  virtual void setTranslation(void* node, DragPoint t) = 0;
  /// A device point mapped into the node's own coordinates, the stage matrix
  /// included (for 3D drags).
  virtual DragPoint deviceToNode(void* node, DragPoint p) = 0;
  /// Sets or clears the node's being-dragged state and its lock-centre flag
  /// (setting also marks it changed by script).
  virtual void setDragFlags(void* node, bool dragging, bool lockCenter) = 0;
  /// The node hidden, the object under `pointer` on the node's stage becomes
  /// its drop target (script peer and slash-path text), the node shown again.
  virtual void updateDropTarget(void* node, DragPoint pointer) = 0;
  /// The current position of touch point `touchId`; false when the touch
  /// point is not known.
  virtual bool touchPosition(int32_t touchId, DragPoint* out) = 0;

 protected:
  ~DragNodeService() = default;
};

}  // namespace qz
