#include "player/api/ApiClasses.h"

#include "player/PlayerVmCore.h"
#include "vm/abc/NumberedClass.h"

namespace qz {

// The numbers come with the declarations ([ApiClass(N)]), so a subsystem
// that declares a class gives its number there; the list is short and read
// once per number per toplevel.
int32_t apiClassBlockIndex(int32_t number) {
  if (number < 0 || number >= kApiClassCount) return -1;
  const PlayerVmCore::ApiBlock* block = PlayerVmCore::apiBlock();
  if (!block || !block->numberedClasses) return -1;
  for (const NumberedClass* c = block->numberedClasses; c->number >= 0; ++c) {
    if (c->number == number) return c->classIndex;
  }
  return -1;
}

}  // namespace qz
