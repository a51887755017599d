#include "vm/text/StringBuilder.h"

#include "vm/core/VmCore.h"

namespace qz {

StringBuilder::StringBuilder(VmCore* core) : vmCore_(core), buffer_(core->gc()) {
  setCore(core);
  setPlainStream(&buffer_);
}

String* StringBuilder::toString() {
  return vmCore_->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(buffer_.text()), buffer_.length());
}

}  // namespace qz
