/*
 * Carries byte arrays between isolates and keeps object identity while doing so. Sending wraps
 * either the array's own buffer or a private copy in an item, and records the sender's object for
 * it. Reading the item first looks for an object this isolate already has, by buffer when shared
 * and by sequence number when copied, and makes and records a new one otherwise. The code also
 * installs the runner that changes shared buffers at a safepoint, and offers an atomic word
 * exchange.
 */
#include "vm/isolate/SharedByteArray.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "memory/heap/FixedMalloc.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/VmCore.h"
#include "vm/isolate/Aggregate.h"
#include "vm/isolate/ConcurrentClasses.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {
std::atomic<uint64_t> gSequence{0};

uint64_t nextSequence() {
  constexpr uint64_t kWrap = uint64_t{1} << 52;
  uint64_t cur = gSequence.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    // Zero is never handed out: 2^52 - 2 is followed by 2^52 - 1, and that by 1. A failed exchange
    // reloads cur, so next is worked out afresh.
    next = cur + 1 >= kWrap ? 1 : cur + 1;
  } while (!gSequence.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return next;
}

ByteArrayBuffer* copyOf(ByteArrayBuffer* source) {
  ByteArrayBuffer* fresh = ByteArrayBuffer::create();
  const uint32_t capacity = source->capacity();
  if (capacity == 0) return fresh;
  auto* block = static_cast<uint8_t*>(FixedMalloc::instance()->alloc(capacity));
  const uint32_t length = source->length();
  std::memcpy(block, source->data(), length);
  // The spare room must not carry stale memory: with capacity 16 and length 10, 10 bytes are
  // copied and 6 zeroed.
  std::memset(block + length, 0, capacity - length);
  fresh->setAll(block, capacity, length, false);
  return fresh;
}
/// A change of a shared buffer record, run while every other isolate of the
/// caller's aggregate stands at a safepoint. A caller outside any isolate's
/// script (no safepoint record of its isolate) changes it at once.
void runSharedBufferChange(Toplevel* toplevel, void (*change)(void*), void* context) {
  Isolate* isolate = Isolate::ofCore(toplevel->core());
  SafepointRecord* record = currentSafepointRecord();
  // The safepoint route needs the calling thread's record to belong to this aggregate's own
  // manager; a record of another manager also takes the direct path.
  if (!isolate || !record || record->manager.load() != &isolate->aggregate()->safepointManager()) {
    change(context);
    return;
  }
  struct Task final : SafepointTask {
    void (*change)(void*);
    void* context;
    std::exception_ptr error;
    void run() override {
      try {
        change(context);
      } catch (...) {
        // An exception is kept here and rethrown below once the safepoint task is over, so it does
        // not unwind through the safepoint machinery.
        error = std::current_exception();
      }
    }
  } task;
  task.change = change;
  task.context = context;
  isolate->aggregate()->runSafepointTask(&task);
  if (task.error) std::rethrow_exception(task.error);
}

// The initialiser exists for its side effect: it installs the runner during static initialisation.
const bool gRunnerInstalled = [] {
  setSharedBufferChangeRunner(&runSharedBufferChange);
  return true;
}();

}  // namespace

ByteArrayItem::ByteArrayItem(ByteArrayBuffer* buffer, bool shared)
    : MessageItem(Kind::ByteArray), shared_(shared), sequence_(nextSequence()) {
  buffer_.set(shared ? buffer : copyOf(buffer));
}

ScriptValue ByteArrayItem::toValue(Toplevel* toplevel) {
  // A shared buffer that comes back gives the ByteArray this isolate has for
  // it; a copy read again (or read by its sender) the object made for it.
  ScriptObject* known = shared_ ? findSharedObject(toplevel, buffer_.get()) : findCopiedObject(toplevel, sequence_);
  if (known) return objectToValue(known);
  ByteArrayObject* object = ByteArrayClass::newByteArray(toplevel);
  ByteArrayCore carried(toplevel, buffer_.get(), shared_);
  object->adoptCopyOf(carried);
  // Recording the object makes a second read of the same item in this isolate return it instead of
  // another ByteArray.
  if (shared_) {
    rememberSharedObject(toplevel, buffer_.get(), object);
  } else {
    rememberCopiedObject(toplevel, sequence_, object);
  }
  return objectToValue(object);
}

std::unique_ptr<MessageItem> makeByteArrayItem(ByteArrayObject* array) {
  ByteArrayCore& core = array->core();
  if (core.isShareable()) {
    // Must come before the buffer is recorded and sent, so that both use the array's state after
    // the copy.
    core.completeCopyOnWrite();
    rememberSharedObject(core.toplevel(), core.buffer(), array);
    return std::make_unique<ByteArrayItem>(core.buffer(), true);
  }
  auto item = std::make_unique<ByteArrayItem>(core.buffer(), false);
  // The key is the item's own number, so the sender reading its item back gets the original array.
  rememberCopiedObject(core.toplevel(), item->sequence(), array);
  return item;
}

int32_t compareAndSwapWord(ByteArrayBuffer* buffer, uint32_t offset, int32_t expected, int32_t desired) {
  auto* word = reinterpret_cast<int32_t*>(buffer->data() + offset);
  // The exchange overwrites this only on failure. With expected 5 and desired 9, a word of 5
  // becomes 9 and 5 is returned; a word of 7 stays and 7 is returned. The caller sees success as a
  // result equal to expected.
  int32_t found = expected;
  __atomic_compare_exchange_n(word, &found, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return found;
}

}  // namespace qz
