#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

RefObject* RefObject::release() {
  // A count that was already 0 or below belongs to an object freed before or
  // built in place: only count down.
  if (--refCount_ != 0) return this;
  delete this;
  return nullptr;
}

RefObject* retainRef(RefObject* object) {
  if (object) object->retain();
  return object;
}

RefObject* releaseRefObject(RefObject* object) { return object ? object->release() : nullptr; }

void releaseRef(RefObject* object) {
  if (object) object->release();
}

}  // namespace qz::net::rtmfp
