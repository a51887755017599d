#pragma once
// The class object of pryle.text:StaticText. Its instances are display
// objects over the static-text nodes the timeline placed.

#include "display/api/DisplayObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class StaticTextClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit StaticTextClass(DispatchTable* classTable);
};

}  // namespace qz
