#pragma once
// Holds a byte array for a native that hands its bytes to other code (an
// encoder, a loader, an upload): a shareable array is refused when a
// Toplevel is given (ArgumentError 3735), and while the scope lasts the
// array cannot be made shareable, so no other isolate gets the bytes in
// the middle of the call.

#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/ThrowError.h"

namespace qz {

class ExclusiveByteArrayScope {
 public:
  ExclusiveByteArrayScope(ByteArrayCore& array, Toplevel* toplevel) : array_(array) {
    if (toplevel && array.isShareable()) throwError(toplevel, ErrorId::SharedByteArrayRefused);
    wasExclusive_ = array.inExclusiveUse();
    array.setExclusiveUse(true);
  }
  /// An inner scope over an array already held leaves it held.
  ~ExclusiveByteArrayScope() { array_.setExclusiveUse(wasExclusive_); }
  ExclusiveByteArrayScope(const ExclusiveByteArrayScope&) = delete;
  ExclusiveByteArrayScope& operator=(const ExclusiveByteArrayScope&) = delete;

 private:
  ByteArrayCore& array_;
  bool wasExclusive_ = false;
};

}  // namespace qz
