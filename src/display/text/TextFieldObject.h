#pragma once
// The class object of pryle.text:TextField. Its instances are display
// objects over edit-text nodes: a node the timeline placed, or one script
// made over the movie's synthetic edit-text character.

#include "display/api/DisplayObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class TextFieldClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TextFieldClass(DispatchTable* classTable);
};

}  // namespace qz
