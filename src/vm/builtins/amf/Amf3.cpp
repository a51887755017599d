// What the AMF3 writer and reader share: the held-value list, the nesting
// guard and the Toplevel's serialisation entries.
#include "vm/builtins/amf/Amf3.h"

#include <cstdlib>
#include <cstring>

#include "memory/heap/FixedMalloc.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz {

// ---- AmfValueList ---------------------------------------------------------------------

AmfValueList::AmfValueList(Toplevel* toplevel) : root_(toplevel->core()->gc(), &size_) {}

AmfValueList::~AmfValueList() {
  root_.unregister();
  runtimeFree(values_);
}

void AmfValueList::grow() {
  const uint32_t capacity = capacity_ ? capacity_ * 2 : 64;
  if (capacity <= capacity_ || capacity > (uint32_t{1} << 28)) std::abort();
  auto* grown = static_cast<ScriptValue*>(runtimeAlloc(size_t{capacity} * sizeof(ScriptValue)));
  if (size_) std::memcpy(grown, values_, size_t{size_} * sizeof(ScriptValue));
  // NOTE: the new range is rooted before the old one goes; nothing between
  // allocates from the collector, so no mark or reap sees neither.
  root_.setRange(grown, size_t{capacity} * sizeof(ScriptValue));
  runtimeFree(values_);
  values_ = grown;
  capacity_ = capacity;
}

// ---- AmfPointerIndex ------------------------------------------------------------------

AmfPointerIndex::~AmfPointerIndex() { runtimeFree(keys_); }

int32_t AmfPointerIndex::find(const void* key) const {
  if (!keys_) return -1;
  for (uint32_t i = slotOf(key, shift_);; i = (i + 1) & mask_) {
    if (keys_[i] == key) return static_cast<int32_t>(indexes_[i]);
    if (!keys_[i]) return -1;
  }
}

void AmfPointerIndex::insert(const void* key, uint32_t index) {
  // At most three quarters full, so every probe ends at a free slot.
  if (count_ >= growAt_) grow(keys_ ? (mask_ + 1) * 2 : 64);
  uint32_t i = slotOf(key, shift_);
  while (keys_[i]) i = (i + 1) & mask_;
  keys_[i] = key;
  indexes_[i] = index;
  ++count_;
}

void AmfPointerIndex::reserve(uint32_t count) {
  if (count > (uint32_t{1} << 26)) return;
  uint32_t capacity = 64;
  while (uint64_t{count} * 4 > uint64_t{capacity} * 3) capacity *= 2;
  if (!keys_ || capacity > mask_ + 1) grow(capacity);
}

void AmfPointerIndex::grow(uint32_t capacity) {
  if (capacity == 0 || capacity > (uint32_t{1} << 28)) std::abort();
  const size_t keyBytes = size_t{capacity} * sizeof(void*);
  auto* block = static_cast<uint8_t*>(runtimeAlloc(keyBytes + size_t{capacity} * sizeof(uint32_t)));
  std::memset(block, 0, keyBytes);
  auto** keys = reinterpret_cast<const void**>(block);
  auto* indexes = reinterpret_cast<uint32_t*>(block + keyBytes);
  const uint32_t mask = capacity - 1;
  const uint32_t shift = 64 - static_cast<uint32_t>(__builtin_ctz(capacity));
  if (keys_) {
    for (uint32_t j = 0; j <= mask_; ++j) {
      if (!keys_[j]) continue;
      uint32_t i = slotOf(keys_[j], shift);
      while (keys[i]) i = (i + 1) & mask;
      keys[i] = keys_[j];
      indexes[i] = indexes_[j];
    }
    runtimeFree(keys_);
  }
  keys_ = keys;
  indexes_ = indexes;
  mask_ = mask;
  shift_ = shift;
  growAt_ = capacity / 4 * 3;
}

// ---- AmfDepthGuard --------------------------------------------------------------------

namespace {

// Room kept free below the deepest value: getters, setters and constructors
// run by the codec at that depth still need stack of their own.
constexpr uintptr_t kStackReserve = 256 * 1024;

uintptr_t threadStackFloor() {
  thread_local uintptr_t floor = 0;
  if (floor == 0) {
    uintptr_t low = 0;
    size_t size = 0;
    VmCore::threadStack(&low, &size);
    floor = low + kStackReserve;
    if (size <= kStackReserve * 2) floor = low + size / 2;
  }
  return floor;
}

}  // namespace

AmfDepthGuard::AmfDepthGuard(Toplevel* toplevel) {
  // NOTE: the frame address, not a local's: a sanitizer may move locals to
  // a heap-allocated fake stack, but never the frame itself.
  auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t limit = toplevel->core()->stackLimit();
  uintptr_t floor = threadStackFloor();
  if (at < floor || (limit && at < limit)) throwError(toplevel, ErrorId::StackOverflow);
}

// ---- Toplevel entries -------------------------------------------------------------------

ScriptValue amf3ReadObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataReader& source) {
  if (encoding < 3) throwError(toplevel, ErrorId::InvalidArgumentValue, "objectEncoding");
  Amf3Reader reader(toplevel, &source);
  return reader.readValue();
}

void amf3WriteObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataWriter& sink, ScriptValue value) {
  if (encoding < 3) throwError(toplevel, ErrorId::InvalidArgumentValue, "objectEncoding");
  Amf3Writer writer(toplevel, &sink);
  writer.writeValue(value);
}

void fillAmfDataIOServices(DataIOServices& services) {
  services.readObjectWithEncoding = &amf3ReadObjectWithEncoding;
  services.writeObjectWithEncoding = &amf3WriteObjectWithEncoding;
}

}  // namespace qz
