#pragma once
// The native side of CameraRollBrowseOptions: the picker's popover size and
// the rectangle it points from, kept as whole numbers.

#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz::media {

class BrowseOptionsObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  BrowseOptionsObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  double width = 0;
  double height = 0;
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  /// Whether any option differs from "none given".
  bool customised() const { return width != 0 || height != 0 || xmin != xmax || ymin != ymax; }
};

class BrowseOptionsClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit BrowseOptionsClass(DispatchTable* classTable);
};

}  // namespace qz::media
