#pragma once
// Small records the display list, the vector code and the stage keep here:
// the focused text field's editing state across a frame step, a static text
// node's per-character selection, the vector code's growable array, the
// working state of a path export and a container's children in index order.
// Their users fill them; these are only their set-up and tear-down.

#include <cstdint>

#include "image/TextFocusSnapshot.h"
#include "memory/gc/GC.h"
#include "vm/containers/FixedLists.h"

namespace qz {

/// Selection state of one static text node: one byte per character.
class StaticTextSelection {
 public:
  static constexpr uint32_t kDefaultSelectColor = 0xFFFFFF00u;  ///< Opaque yellow.

  /// Zeroed states for `count` characters; 0xFFFFFFFF takes the too-large
  /// abort before allocating.
  StaticTextSelection(uint32_t selectColor, uint32_t count);
  ~StaticTextSelection();
  StaticTextSelection(const StaticTextSelection&) = delete;
  StaticTextSelection& operator=(const StaticTextSelection&) = delete;

  uint32_t selectColor;  ///< 0xAARRGGBB.
  uint32_t count;
  uint8_t* states = nullptr;  ///< Owned (runtimeAlloc); non-zero = selected.
  int32_t selectedCount = 0;
};

namespace vectors {

/// The vector code's {elements, capacity, count} array (the storage of the
/// graphics-data converter's fill-style heap).
struct GrowableArray {
  void* elements = nullptr;  ///< Owned (runtimeAlloc), or null.
  uint64_t capacity = 0;
  uint64_t count = 0;
  /// Frees the elements and zeroes the three fields.
  void reset();
};

}  // namespace vectors

/// Working state of one export of drawing commands into a path object; it
/// lives on the exporting call's stack. Styles are numbered from 1 in the
/// order they were added.
struct PathExportState {
  explicit PathExportState(GC* gc) : fillStyles(gc, 128), lineStyles(gc, 128) {}
  PathExportState(const PathExportState&) = delete;
  PathExportState& operator=(const PathExportState&) = delete;

  HeapPointerList fillStyles;
  HeapPointerList lineStyles;
  void* pathData = nullptr;
  const void* currentFill = nullptr;
  const void* currentLineStyle = nullptr;
  const void* lineStyleFill = nullptr;
  int32_t state = 0;
  uint8_t pending = 0;
  int32_t startX = 0, startY = 0;
  int32_t currentX = 0, currentY = 0;
  uint8_t fillFlag = 1;
};

/// A container node's children in index order, as the container API counts
/// them. Collected (finalised by its GC), or deleted through `delete`,
/// which gives the memory back to the allocator of its page.
class ChildIndexCache : public FinalizableObject {
 public:
  /// In `gc` (the player's collector), which the list is charged to.
  static ChildIndexCache* make(GC* gc);
  ~ChildIndexCache() override;
  HeapPointerList children;

 private:
  explicit ChildIndexCache(GC* gc) : children(gc, 2) {}
};

}  // namespace qz
