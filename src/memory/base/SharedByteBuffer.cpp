#include "memory/base/SharedByteBuffer.h"

#include <cstring>

#include "memory/base/internal/StreamRuntime.h"
#include "memory/gc/GC.h"

namespace qz {

namespace {
// The length 0x7FFFFFFF marks data of unknown size: it is accounted as 0.
constexpr int32_t kUnknownLength = 0x7FFFFFFF;
constexpr int kExternalKindBuffers = 1;

size_t accountedBytes(int32_t length) { return length == kUnknownLength ? 0 : size_t(length); }
}  // namespace

void SharedByteBuffer::release() {
  if (--refCount == 0) {
    reset();
    base_internal::rtFree(this);
  }
}

void SharedByteBuffer::reset() {
  if (ownsData) {
    if (releaseData)
      releaseData(data, length);
    else
      base_internal::rtFree(data);
    if (owner) owner->removeExternalMemory(accountedBytes(length), kExternalKindBuffers);
  }
  data = nullptr;
  length = 0;
  owner = nullptr;
  refCount = 0;
  ownsData = false;
  releaseData = nullptr;
}

void replaceBufferRecord(SharedByteBuffer** holder, uint8_t* data, int32_t length) {
  if (length < 0) return;
  auto* record = static_cast<SharedByteBuffer*>(base_internal::rtAlloc(sizeof(SharedByteBuffer), base_internal::kAllocZero));
  record->data = data;
  record->length = length;
  record->owner = nullptr;
  record->refCount = 1;
  record->ownsData = false;
  record->releaseData = nullptr;
  if (SharedByteBuffer* old = *holder) {
    record->owner = old->owner;
    old->release();
  }
  *holder = record;
}

void attachOwnedData(SharedByteBuffer** holder, uint8_t* data, int32_t length) {
  if (length < 0) return;
  replaceBufferRecord(holder, data, length);
  SharedByteBuffer* record = *holder;
  record->ownsData = true;
  if (record->owner) record->owner->addExternalMemory(accountedBytes(length), kExternalKindBuffers);
}

}  // namespace qz
