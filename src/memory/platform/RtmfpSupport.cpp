/*
 * Implements the release of reference-counted objects, runtime-heap allocation for random sources,
 * the adapter that reduces a source's status code to a bool, and hexadecimal text.
 */
#include "memory/platform/RtmfpSupport.h"

#include "memory/base/PryleString.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

RtmfpObject::~RtmfpObject() = default;

void RtmfpObject::release() {
  // fetch_sub returns the old count, so 1 means this was the last reference; acquire-release
  // ordering makes other threads' writes before their releases visible to the destructor.
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

SecureRandomSource::~SecureRandomSource() = default;

void* SecureRandomSource::operator new(size_t size) { return runtimeAlloc(size); }

void SecureRandomSource::operator delete(void* p) { runtimeFree(p); }

RtmfpRandomAdapter::~RtmfpRandomAdapter() { delete source_; }

bool RtmfpRandomAdapter::fillRandom(void* buffer, size_t count) {
  return source_ && source_->fill(buffer, count) == SecureRandomSource::kOk;
}

PryleString bytesToHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  PryleString text("");
  if (!bytes) return text;
  for (size_t i = 0; i < length; ++i) {
    // 0x3C gives '3' from the shift, then 'c' from the mask.
    text.appendChar(kDigits[bytes[i] >> 4]);
    text.appendChar(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

}  // namespace qz
