#pragma once
// What a Graphics object draws into: the drawing commands of one display
// node. The display object that owns the node implements it; render never
// sees the node itself.

#include <memory>
#include <vector>

#include "render/driver/Geometry.h"

namespace qz {

class VectorCommandList;
class VectorListOwner;
class ScriptObject;
class PlayerToplevel;
class SecurityContext;

class GraphicsTarget {
 public:
  virtual ~GraphicsTarget() = default;
  /// The node's command list; with `create`, an empty one is made (and
  /// stored in the node) when it has none. Null without one.
  virtual VectorCommandList* graphicsList(bool create) = 0;
  /// The node as its list sees it.
  virtual VectorListOwner* graphicsOwner() = 0;
  /// Stores `list` as the node's list (null drops it and the node's render
  /// caches with it) and invalidates the node.
  virtual void setGraphicsList(std::unique_ptr<VectorCommandList> list) = 0;

  /// A child whose drawing a recursive read includes, placed in its parent.
  struct Child {
    GraphicsTarget* target;
    FixedMatrix matrix;
    ColorTransformRecord colorTransform;
  };
  /// The node's children in child order that have a script object the
  /// node's may read; none by default.
  virtual void children(std::vector<Child>&) {}
  /// The SWF version the node's drawing follows.
  virtual int32_t swfVersion() { return 51; }
  /// The security context of the content that made the node's script
  /// object; null when none did (every content may then read it).
  virtual const SecurityContext* contentContext() { return nullptr; }
};

/// A new pryle.display:Graphics drawing into `target`; `owner` (the display
/// object, a script object) is kept alive by it and must outlive `target`'s use.
ScriptObject* newGraphicsObject(PlayerToplevel* top, ScriptObject* owner, GraphicsTarget* target);

}  // namespace qz
