#pragma once
// ByteArrayCore: the growable byte store behind every ByteArray object, and a
// byte stream in its own right (network, security and telemetry code build
// one directly). It is both sides of the data I/O interface over one
// reference-counted ByteArrayBuffer.
//
// Invariants:
// - length <= capacity; the position may lie beyond the length.
// - Borrowed bytes (copy-on-write) are never written in place: every path
//   that changes bytes first makes a private copy.
// - Every field of the buffer record is stored beside a copy XOR-ed with a
//   process-wide random cookie; a mismatch on any read ends the process at
//   once (the record was overwritten, so nothing it says can be trusted).
// - Block memory is reported to the collector as external memory.
//
// Growth: doubling with a 4096-byte minimum below 24 MiB; from 24 MiB on
// the `length` setter moves the capacity in steps of 24 MiB and trims it to
// the step, so large arrays never keep more than one step of spare room.
//
// A core is used only by the thread of the isolate that owns it. Sharing a
// buffer between isolates and domain memory build on the hooks kept here
// (reference count, spin lock, shareable and subscriber flags).

#include <atomic>
#include <cstdint>
#include <vector>

#include "vm/builtins/bytearray/DataIO.h"

namespace qz {

class GC;
struct GCWeakRef;
class DomainEnvironment;
class RefCountedObject;

/// Stream formats of compress and uncompress (numbers from the names
/// "zlib", "deflate" and "lzma").
enum class ByteArrayCompression : uint32_t { Zlib = 0, Deflate = 1, Lzma = 2 };

/// Capacity step of large arrays (24 MiB).
inline constexpr uint32_t kByteArrayLargeStep = 0x1800000u;
/// Smallest block a reallocation makes.
inline constexpr uint32_t kByteArrayMinimumBlock = 4096u;
/// Capacities at or above this are refused with MemoryError 1000.
inline constexpr uint32_t kByteArrayCapacityLimit = 0xFFFFE000u;

/// Runs `change(context)` while every other isolate that may hold a shared
/// buffer stands at a safepoint (an error it raises is raised again after
/// they resume). Installed by the worker layer; unset, changes run at once.
using SharedBufferChangeRunner = void (*)(Toplevel* toplevel, void (*change)(void*), void* context);
void setSharedBufferChangeRunner(SharedBufferChangeRunner runner);

/// The process-wide integrity cookies (chosen once, at random).
uint32_t byteArrayCookie32();
uint64_t byteArrayCookie64();
/// Ends the process at once: a guarded field did not match its guard.
[[noreturn]] void byteArrayIntegrityTrap();

/// The buffer record: the bytes and their sizes, shared by every core that
/// holds a reference (several isolates for a shareable array). Allocated
/// from FixedMalloc; destroyed when the last reference goes, freeing the
/// block unless it is borrowed. Each getter checks its guard word.
class ByteArrayBuffer {
 public:
  /// A new empty record with a reference count of 0.
  static ByteArrayBuffer* create();
  ByteArrayBuffer();
  virtual ~ByteArrayBuffer();
  ByteArrayBuffer(const ByteArrayBuffer&) = delete;
  ByteArrayBuffer& operator=(const ByteArrayBuffer&) = delete;

  /// Atomic, full barrier.
  void addRef();
  /// Destroys the record when the count reaches 0.
  void release();
  int32_t refCount() const { return refCount_.load(std::memory_order_acquire); }

  uint8_t* data() const;
  uint32_t capacity() const;
  /// Read under the record's spin lock.
  uint32_t length() const;
  bool isCopyOnWrite() const;

  void setData(uint8_t* data);
  void setCapacity(uint32_t capacity);
  /// Written under the record's spin lock.
  void setLength(uint32_t length);
  void setCopyOnWrite(bool flag);
  /// All four fields in the documented order.
  void setAll(uint8_t* data, uint32_t capacity, uint32_t length, bool copyOnWrite);

 private:
  void lock() const;
  void unlock() const;

  std::atomic<int32_t> refCount_{0};
  uint8_t* data_ = nullptr;  ///< owned unless copy-on-write
  uint32_t dataGuard_;       ///< low half ^ high half of data_ ^ cookie
  uint32_t capacity_ = 0;
  uint32_t capacityGuard_;
  uint32_t length_ = 0;  ///< under lock_
  uint32_t lengthGuard_;
  uint32_t copyOnWrite_ = 0;  ///< 0 or all ones
  uint32_t copyOnWriteGuard_;
  mutable std::atomic<uint32_t> lock_{0};  ///< spin lock around the length; 0 free
};

/// Counted holder of one buffer record. The pointer is kept XOR-ed with the
/// 64-bit cookie, so a stray write cannot point it at forged bytes.
class ByteArrayBufferRef {
 public:
  ByteArrayBufferRef();
  explicit ByteArrayBufferRef(ByteArrayBuffer* buffer);
  virtual ~ByteArrayBufferRef();
  ByteArrayBufferRef(const ByteArrayBufferRef&) = delete;
  ByteArrayBufferRef& operator=(const ByteArrayBufferRef&) = delete;

  ByteArrayBuffer* get() const { return reinterpret_cast<ByteArrayBuffer*>(word_ ^ byteArrayCookie64()); }
  ByteArrayBuffer* operator->() const { return get(); }
  /// References the new buffer first, then releases the old one.
  void set(ByteArrayBuffer* buffer);

 private:
  uint64_t word_;
};

class ByteArrayCore : public DataReader, public DataWriter {
 public:
  /// An empty core: encoding 3, big-endian, position 0, a fresh empty
  /// buffer. `container` is the collected object that embeds this core
  /// (null for a core on the C++ heap or stack); it is the container of
  /// the borrow owner's write barrier.
  ByteArrayCore(Toplevel* toplevel, const void* container = nullptr);
  /// A copy of `other`: shares its buffer when `other` is shareable, else
  /// copies capacity, length and bytes (zero beyond the length).
  ByteArrayCore(Toplevel* toplevel, const ByteArrayCore& other, const void* container = nullptr);
  /// Over a buffer that arrived from elsewhere (another isolate).
  ByteArrayCore(Toplevel* toplevel, ByteArrayBuffer* buffer, bool shareable, const void* container = nullptr);
  ~ByteArrayCore() override;
  ByteArrayCore(const ByteArrayCore&) = delete;
  ByteArrayCore& operator=(const ByteArrayCore&) = delete;

  // ---- the data I/O primitives ----
  Toplevel* toplevel() const override { return toplevel_; }
  /// length - position, 0 when the position lies beyond the length.
  uint32_t available() override;
  /// EOFError 2030 when fewer than `count` bytes are available.
  void read(void* buffer, uint32_t count) override;
  /// Grows as needed (plain growth); MemoryError 1000 past 32 bits.
  /// The source may lie inside this array.
  void write(const void* buffer, uint32_t count) override;

  // ---- sizes and position ----
  uint32_t length() const { return buffer_->length(); }
  uint32_t capacity() const { return buffer_->capacity(); }
  uint32_t position() const { return position_; }
  /// Any value, also one beyond the length.
  void setPosition(uint32_t position) { position_ = position; }
  /// Length change with plain growth.
  void setLength(uint32_t length);
  /// Length change with the large-buffer rule (the `length` setter).
  void setLengthGrowing(uint32_t length);
  /// When the length is `expected`, changes it to `length` (large-buffer
  /// rule); answers the length found. Read and change are one step: for a
  /// shared buffer one safepoint task, so no other isolate's change falls
  /// between them.
  uint32_t compareAndSwapLength(uint32_t expected, uint32_t length);
  /// MemoryError 1000 when position + count passes 32 bits, else
  /// setLength(position + count).
  void ensureLength(uint32_t position, uint32_t count);
  /// Bytes used by this core's own block (0 when borrowed or empty).
  uint32_t ownedCapacity() const;

  // ---- byte access ----
  /// Read-only view of the bytes (may be borrowed); null when empty.
  const uint8_t* bytes() const { return buffer_->data(); }
  /// The writable bytes: completes a pending copy-on-write first.
  uint8_t* contents();
  /// Pointer to byte `index` for writing: grows to index + 1 when needed,
  /// completes a pending copy-on-write. MemoryError 1000 for 0xFFFFFFFF.
  uint8_t* elementPointer(uint32_t index);
  /// Makes a private copy of borrowed bytes (no-op otherwise).
  void completeCopyOnWrite();
  bool isBorrowed() const { return buffer_->isCopyOnWrite(); }

  /// Releases the bytes (the caller resets the position). RangeError 1506
  /// while domain-memory subscribers exist.
  void clear();
  /// Adopts `length` read-only bytes of `owner` (kept alive through the
  /// core's counted reference); the first change copies them.
  void borrow(RefCountedObject* owner, const uint8_t* data, uint32_t length);
  RefCountedObject* borrowOwner() const;

  // ---- compression (whole contents, in place) ----
  /// ArgumentError 3735 for shared buffers and domain memory; an empty
  /// array is left alone. On any failure the array is unchanged.
  void compress(ByteArrayCompression algorithm);
  /// IOError 2058 for corrupt or truncated input, the array unchanged.
  void uncompress(ByteArrayCompression algorithm);

  // ---- flags kept for sharing and domain memory ----
  bool isShareable() const { return shareable_ != 0; }
  /// false -> true only.
  void makeShareable() { shareable_ = 1; }
  bool inExclusiveUse() const { return exclusiveUse_ != 0; }
  void setExclusiveUse(bool on) { exclusiveUse_ = on ? 1 : 0; }
  /// Whether a live domain has this array as its memory.
  bool hasSubscribers() const;
  /// Domain memory: enters `domain` (held weakly) unless the array holds
  /// fewer than 1024 bytes, which answers false and changes nothing.
  bool addSubscriber(DomainEnvironment* domain);
  void removeSubscriber(DomainEnvironment* domain);
  /// A shareable core whose buffer has other holders.
  bool isBufferShared() const { return shareable_ && buffer_->refCount() > 1; }
  ByteArrayBuffer* buffer() const { return buffer_.get(); }

  /// The collector that accounts the block memory.
  GC* gc() const { return gc_; }
  /// Shades the collected references (the borrow owner). The embedding
  /// object's trace calls it.
  void trace(GC* gc) const;

 private:
  friend class ByteArrayResize;
  friend class CompressionFrame;

  enum class Growth { Plain = 0, Large = 1 };
  /// A change of the buffer record: at a safepoint when the buffer is shared.
  void changeRecord(void (*change)(void*), void* context);
  void changeLength(uint32_t length, Growth growth);
  void changeLengthNow(uint32_t length, Growth growth);
  void grow(uint32_t request, Growth growth);
  void reallocate(uint32_t capacity, uint32_t request, Growth growth);
  void releaseBytes();
  void setBorrowOwner(RefCountedObject* owner);

  Toplevel* toplevel_;         ///< not owned; outlives the core
  GC* gc_;                     ///< the Toplevel's collector, kept for destruction
  const void* container_;      ///< collected object embedding this core, or null
  uintptr_t borrowOwner_ = 0;  ///< counted reference; the owner of borrowed bytes
  uint32_t position_ = 0;
  ByteArrayBufferRef buffer_;
  uint8_t shareable_ = 0;
  uint8_t exclusiveUse_ = 0;
  uint8_t hasSubscribers_ = 0;
  std::vector<GCWeakRef*> subscribers_;  ///< the cells are traced
  void* subscriberBarrier_ = nullptr;    ///< where a new cell announces itself to the barrier
};

}  // namespace qz
