// The byte store of ByteArray: guarded buffer records, growth, borrowed
// bytes with copy-on-write, and the stream primitives.
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DomainMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "memory/gc/GC.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/platform/SamplerResize.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

struct Cookies {
  uint32_t c32;
  uint64_t c64;
  Cookies() {
    std::random_device rd;
    c32 = rd();
    c64 = (uint64_t{rd()} << 32) | rd();
    // A zero cookie would leave the guards equal to the values.
    if (c32 == 0) c32 = 0x9E3779B9u;
    if (c64 == 0) c64 = 0x9E3779B97F4A7C15ull;
  }
};

const Cookies& cookies() {
  static const Cookies c;
  return c;
}

inline uint32_t pointerGuard(const uint8_t* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32) ^ byteArrayCookie32();
}

uint8_t* allocateBlock(uint32_t size) {
  return static_cast<uint8_t*>(FixedMalloc::instance()->alloc(size, kAllocMayFail));
}

}  // namespace

uint32_t byteArrayCookie32() { return cookies().c32; }
uint64_t byteArrayCookie64() { return cookies().c64; }

void byteArrayIntegrityTrap() {
  // The record was overwritten: nothing it says can be trusted, so no unwinding.
  std::abort();
}

// ---- ByteArrayBuffer ----

ByteArrayBuffer* ByteArrayBuffer::create() {
  void* mem = FixedMalloc::instance()->alloc(sizeof(ByteArrayBuffer));
  return new (mem) ByteArrayBuffer();
}

ByteArrayBuffer::ByteArrayBuffer()
    : dataGuard_(pointerGuard(nullptr)),
      capacityGuard_(byteArrayCookie32()),
      lengthGuard_(byteArrayCookie32()),
      copyOnWriteGuard_(byteArrayCookie32()) {}

ByteArrayBuffer::~ByteArrayBuffer() {
  uint8_t* d = data();
  if (d && !isCopyOnWrite()) FixedMalloc::instance()->free(d);
}

void ByteArrayBuffer::addRef() { refCount_.fetch_add(1, std::memory_order_seq_cst); }

void ByteArrayBuffer::release() {
  if (refCount_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
    this->~ByteArrayBuffer();
    FixedMalloc::instance()->free(this);
  }
}

uint8_t* ByteArrayBuffer::data() const {
  if (pointerGuard(data_) != dataGuard_) byteArrayIntegrityTrap();
  return data_;
}

uint32_t ByteArrayBuffer::capacity() const {
  if ((capacity_ ^ byteArrayCookie32()) != capacityGuard_) byteArrayIntegrityTrap();
  return capacity_;
}

uint32_t ByteArrayBuffer::length() const {
  lock();
  uint32_t n = length_;
  bool ok = (n ^ byteArrayCookie32()) == lengthGuard_;
  unlock();
  if (!ok) byteArrayIntegrityTrap();
  return n;
}

bool ByteArrayBuffer::isCopyOnWrite() const {
  if ((copyOnWrite_ ^ byteArrayCookie32()) != copyOnWriteGuard_) byteArrayIntegrityTrap();
  return copyOnWrite_ != 0;
}

void ByteArrayBuffer::setData(uint8_t* data) {
  data_ = data;
  dataGuard_ = pointerGuard(data);
}

void ByteArrayBuffer::setCapacity(uint32_t capacity) {
  capacity_ = capacity;
  capacityGuard_ = capacity ^ byteArrayCookie32();
}

void ByteArrayBuffer::setLength(uint32_t length) {
  lock();
  length_ = length;
  lengthGuard_ = length ^ byteArrayCookie32();
  unlock();
}

void ByteArrayBuffer::setCopyOnWrite(bool flag) {
  copyOnWrite_ = flag ? 0xFFFFFFFFu : 0u;
  copyOnWriteGuard_ = copyOnWrite_ ^ byteArrayCookie32();
}

void ByteArrayBuffer::setAll(uint8_t* data, uint32_t capacity, uint32_t length, bool copyOnWrite) {
  setData(data);
  setCapacity(capacity);
  setLength(length);
  setCopyOnWrite(copyOnWrite);
}

void ByteArrayBuffer::lock() const {
  uint32_t expected = 0;
  while (!lock_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}

void ByteArrayBuffer::unlock() const { lock_.store(0, std::memory_order_release); }

// ---- ByteArrayBufferRef ----

ByteArrayBufferRef::ByteArrayBufferRef() : word_(byteArrayCookie64()) {}

ByteArrayBufferRef::ByteArrayBufferRef(ByteArrayBuffer* buffer) : word_(byteArrayCookie64()) { set(buffer); }

ByteArrayBufferRef::~ByteArrayBufferRef() { set(nullptr); }

void ByteArrayBufferRef::set(ByteArrayBuffer* buffer) {
  if (buffer) buffer->addRef();
  ByteArrayBuffer* old = get();
  word_ = reinterpret_cast<uintptr_t>(buffer) ^ byteArrayCookie64();
  if (old) old->release();
}

// ---- ByteArrayResize ----

/// One size change: remembers the block found at the start and frees it at
/// the end when it was replaced (and was ours), after every copy out of it
/// is done. A write whose source lies inside the array relies on this.
class ByteArrayResize {
 public:
  explicit ByteArrayResize(ByteArrayCore& core)
      : core_(core),
        oldData_(core.buffer_->data()),
        oldCapacity_(core.buffer_->capacity()),
        oldBorrowed_(core.buffer_->isCopyOnWrite()) {}
  ~ByteArrayResize() {
    if (!oldData_ || oldBorrowed_ || oldData_ == core_.buffer_->data()) return;
    core_.gc()->removeExternalMemory(oldCapacity_, 1);
    FixedMalloc::instance()->free(oldData_);
  }
  ByteArrayResize(const ByteArrayResize&) = delete;
  ByteArrayResize& operator=(const ByteArrayResize&) = delete;

 private:
  ByteArrayCore& core_;
  uint8_t* oldData_;
  uint32_t oldCapacity_;
  bool oldBorrowed_;
};

// ---- ByteArrayCore ----

ByteArrayCore::ByteArrayCore(Toplevel* toplevel, const void* container)
    : toplevel_(toplevel), gc_(toplevel->core()->gc()), container_(container), buffer_(ByteArrayBuffer::create()) {}

ByteArrayCore::ByteArrayCore(Toplevel* toplevel, const ByteArrayCore& other, const void* container)
    : toplevel_(toplevel), gc_(toplevel->core()->gc()), container_(container) {
  shareable_ = other.shareable_;
  if (other.isShareable()) {
    buffer_.set(other.buffer());
    return;
  }
  ByteArrayBuffer* fresh = ByteArrayBuffer::create();
  buffer_.set(fresh);
  uint32_t capacity = other.capacity();
  uint32_t length = other.length();
  if (capacity == 0) return;
  uint8_t* block = allocateBlock(capacity);
  if (!block) throwOutOfMemory();
  std::memcpy(block, other.bytes(), length);
  std::memset(block + length, 0, capacity - length);
  gc()->addExternalMemory(capacity, 1);
  fresh->setAll(block, capacity, length, false);
}

ByteArrayCore::ByteArrayCore(Toplevel* toplevel, ByteArrayBuffer* buffer, bool shareable, const void* container)
    : toplevel_(toplevel), gc_(toplevel->core()->gc()), container_(container), buffer_(buffer) {
  shareable_ = shareable ? 1 : 0;
  // Only the sole holder of private bytes accounts them.
  if (!shareable && buffer->refCount() == 1 && buffer->capacity() && !buffer->isCopyOnWrite()) {
    gc()->addExternalMemory(buffer->capacity(), 1);
  }
}

ByteArrayCore::~ByteArrayCore() {
  // The last holder gives the block back (and returns it to the collector's
  // count); other holders of a shared buffer keep it.
  if (buffer_->refCount() == 1) releaseBytes();
  setBorrowOwner(nullptr);
}

void ByteArrayCore::trace(GC* gc) const {
  if (borrowOwner_ >= 8) gc->shadeObject(reinterpret_cast<const void*>(borrowOwner_ & ~uintptr_t{7}));
  for (GCWeakRef* cell : subscribers_) gc->shadeObject(cell);
}

bool ByteArrayCore::hasSubscribers() const {
  if (!hasSubscribers_) return false;
  // A domain that was collected holds nothing any more.
  for (GCWeakRef* cell : subscribers_)
    if (cell->get()) return true;
  return false;
}

bool ByteArrayCore::addSubscriber(DomainEnvironment* domain) {
  if (length() < 1024) return false;
  removeSubscriber(domain);
  subscribers_.push_back(gc_->weakRefFor(domain));
  hasSubscribers_ = 1;
  // An array already traced in this cycle is traced again, the new cell with it.
  if (container_) GC::barrierAt(gc_, &subscriberBarrier_);
  return true;
}

void ByteArrayCore::removeSubscriber(DomainEnvironment* domain) {
  for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
    if ((*it)->get() == domain) {
      subscribers_.erase(it);
      break;
    }
  }
  // Collected domains leave the list too.
  std::erase_if(subscribers_, [](GCWeakRef* cell) { return cell->get() == nullptr; });
  hasSubscribers_ = subscribers_.empty() ? 0 : 1;
}

RefCountedObject* ByteArrayCore::borrowOwner() const {
  return reinterpret_cast<RefCountedObject*>(borrowOwner_ & ~uintptr_t{7});
}

void ByteArrayCore::setBorrowOwner(RefCountedObject* owner) {
  if (borrowOwner_ < 8 && !owner) return;
  if (container_) {
    GC::storeCountedPointer(gc(), container_, &borrowOwner_, owner);
  } else {
    GC::storeCountedPointerAt(&borrowOwner_, owner);
  }
}

uint32_t ByteArrayCore::available() {
  uint32_t length = this->length();
  return position_ >= length ? 0 : length - position_;
}

void ByteArrayCore::read(void* buffer, uint32_t count) {
  if (available() < count) throwEndOfFile();
  if (count) std::memmove(buffer, bytes() + position_, count);
  position_ += count;
}

void ByteArrayCore::write(const void* source, uint32_t count) {
  uint64_t end = uint64_t{position_} + count;
  if (end > 0xFFFFFFFFu) throwOutOfMemory();
  if (count == 0) return;
  if (capacity() < end || isBorrowed()) {
    // The source may lie inside the old block: copy before it is freed.
    struct Grow {
      ByteArrayCore* self;
      uint32_t end;
      const void* source;
      uint32_t count;
      static void run(void* p) {
        auto* g = static_cast<Grow*>(p);
        ByteArrayResize resize(*g->self);
        g->self->grow(g->end, Growth::Plain);
        std::memmove(g->self->buffer_->data() + g->self->position_, g->source, g->count);
      }
    } g{this, static_cast<uint32_t>(end), source, count};
    changeRecord(&Grow::run, &g);
  } else {
    std::memmove(buffer_->data() + position_, source, count);
  }
  position_ = static_cast<uint32_t>(end);
  if (length() < position_) {
    buffer_->setLength(position_);
    if (hasSubscribers_) reportDomainMemoryRange(toplevel_->core(), position_);
  }
}

void ByteArrayCore::setLength(uint32_t length) { changeLength(length, Growth::Plain); }

void ByteArrayCore::setLengthGrowing(uint32_t length) { changeLength(length, Growth::Large); }

uint32_t ByteArrayCore::compareAndSwapLength(uint32_t expected, uint32_t length) {
  struct Swap {
    ByteArrayCore* self;
    uint32_t expected;
    uint32_t length;
    uint32_t found = 0;
    static void run(void* p) {
      auto* s = static_cast<Swap*>(p);
      s->found = s->self->length();
      if (s->found == s->expected) s->self->changeLengthNow(s->length, Growth::Large);
    }
  } swap{this, expected, length};
  changeRecord(&Swap::run, &swap);
  return swap.found;
}

void ByteArrayCore::ensureLength(uint32_t position, uint32_t count) {
  uint64_t end = uint64_t{position} + count;
  if (end > 0xFFFFFFFFu) throwOutOfMemory();
  setLength(static_cast<uint32_t>(end));
}

uint32_t ByteArrayCore::ownedCapacity() const {
  return buffer_->data() && !buffer_->isCopyOnWrite() ? buffer_->capacity() : 0;
}

uint8_t* ByteArrayCore::contents() {
  completeCopyOnWrite();
  return buffer_->data();
}

uint8_t* ByteArrayCore::elementPointer(uint32_t index) {
  if (index == 0xFFFFFFFFu) throwOutOfMemory();
  if (index >= length()) setLength(index + 1);
  return contents() + index;
}

void ByteArrayCore::completeCopyOnWrite() {
  if (!isBorrowed()) return;
  changeRecord(
      [](void* p) {
        auto* self = static_cast<ByteArrayCore*>(p);
        ByteArrayResize resize(*self);
        self->reallocate(self->capacity(), self->capacity(), Growth::Plain);
      },
      this);
}

void ByteArrayCore::clear() {
  if (hasSubscribers()) throwError(toplevel_, ErrorId::InvalidRange);
  changeRecord([](void* p) { static_cast<ByteArrayCore*>(p)->releaseBytes(); }, this);
  notifySamplerResize(this, 0);
}

namespace {
SharedBufferChangeRunner gSharedRunner = nullptr;
}

void setSharedBufferChangeRunner(SharedBufferChangeRunner runner) { gSharedRunner = runner; }

void ByteArrayCore::changeRecord(void (*change)(void*), void* context) {
  // Other isolates read a shared record's bytes without a lock; its block
  // moves only while they stand still.
  if (gSharedRunner && isBufferShared()) {
    gSharedRunner(toplevel_, change, context);
  } else {
    change(context);
  }
}

void ByteArrayCore::borrow(RefCountedObject* owner, const uint8_t* data, uint32_t length) {
  clear();
  // Borrowed bytes are never written: the cast only lets the record hold them.
  buffer_->setAll(const_cast<uint8_t*>(data), length, length, true);
  setBorrowOwner(owner);
}

void ByteArrayCore::changeLength(uint32_t n, Growth growth) {
  // 1. Domain memory needs at least 1024 bytes.
  if (hasSubscribers() && n < 1024) throwError(toplevel_, ErrorId::InvalidRange);
  struct Change {
    ByteArrayCore* self;
    uint32_t n;
    Growth growth;
    static void run(void* p) {
      auto* c = static_cast<Change*>(p);
      c->self->changeLengthNow(c->n, c->growth);
    }
  } change{this, n, growth};
  changeRecord(&Change::run, &change);
}

void ByteArrayCore::changeLengthNow(uint32_t n, Growth growth) {
  ByteArrayResize resize(*this);
  uint32_t capacity = this->capacity();
  // 2. Large arrays move in 24 MiB steps and are trimmed to the step.
  if (growth == Growth::Large && (n >= kByteArrayLargeStep || length() >= kByteArrayLargeStep)) {
    uint64_t target = (uint64_t{n} + kByteArrayLargeStep - 1) / kByteArrayLargeStep * kByteArrayLargeStep;
    if (target > 0xFFFFDFFFu) target = n;
    if (target != capacity || isBorrowed()) reallocate(static_cast<uint32_t>(target), n, Growth::Plain);
  } else if (capacity < n) {
    grow(n, growth);
  }
  // 3. The new length; the position never stays beyond it.
  buffer_->setLength(n);
  if (position_ > n) position_ = n;
  if (hasSubscribers_) reportDomainMemoryRange(toplevel_->core(), n);
}

void ByteArrayCore::grow(uint32_t n, Growth growth) {
  uint32_t capacity = this->capacity();
  if (capacity >= n && !isBorrowed()) return;
  uint32_t m = capacity * 2u;  // 32-bit arithmetic, as the rule is stated
  if (m < n) m = n;
  uint32_t c =
      (growth == Growth::Large && capacity == 0) ? m : (m < kByteArrayMinimumBlock ? kByteArrayMinimumBlock : m);
  reallocate(c, n, growth);
}

void ByteArrayCore::reallocate(uint32_t c, uint32_t n, Growth growth) {
  // 1. Refuse sizes the allocator cannot serve.
  if (c >= kByteArrayCapacityLimit) throwOutOfMemory();
  uint32_t oldCapacity = capacity();
  bool borrowed = isBorrowed();
  // 2. Nothing to do.
  if (c == oldCapacity && !borrowed) return;
  // 3. At least the request, and at least one minimum block.
  if (c < n) c = n;
  if (!(growth == Growth::Large && oldCapacity == 0) && c < kByteArrayMinimumBlock) c = kByteArrayMinimumBlock;
  if (c >= kByteArrayCapacityLimit) throwOutOfMemory();
  // 4. Allocate; a failure leaves the old bytes as they were.
  uint8_t* block = allocateBlock(c);
  if (!block) throwOutOfMemory();
  gc()->addExternalMemory(c, 1);
  // 5. Copy what fits and zero the rest.
  uint8_t* old = buffer_->data();
  uint32_t oldLength = length();
  uint32_t keep = oldLength < c ? oldLength : c;
  if (old && keep) std::memcpy(block, old, keep);
  std::memset(block + keep, 0, c - keep);
  // 6. The new block is ours; a borrowed one is left to its owner. The
  // caller's ByteArrayResize frees the old block once it is done with it.
  buffer_->setData(block);
  buffer_->setCapacity(c);
  if (oldLength > c) buffer_->setLength(c);
  buffer_->setCopyOnWrite(false);
  if (borrowed) setBorrowOwner(nullptr);
  notifySamplerResize(this, c);
}

void ByteArrayCore::releaseBytes() {
  uint8_t* data = buffer_->data();
  if (data && !buffer_->isCopyOnWrite()) {
    gc()->removeExternalMemory(buffer_->capacity(), 1);
    FixedMalloc::instance()->free(data);
  }
  buffer_->setAll(nullptr, 0, 0, false);
  setBorrowOwner(nullptr);
}

}  // namespace qz
