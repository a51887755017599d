#pragma once
// Entry frames: every thread that calls into the runtime does so inside an
// EnterFrame. The thread's outermost frame registers with the page heap and
// is the target of the out-of-memory abort: the abort runs the unwind hooks
// of every AbortUnwindObject registered with the frame (locks, collector
// entry scopes, call-state guards) and then throws AbortUnwind, which the
// entry pattern (`runEntered`) catches at that outermost frame.

#include <new>
#include <utility>

#include "memory/heap/MemProtect.h"

namespace qz {

class PageHeap;
class GC;
class EnterFrame;
class SpinLock;

/// The exception that carries the out-of-memory abort to the thread's
/// outermost EnterFrame. Only the entry pattern catches it; code that
/// catches everything must rethrow it.
struct AbortUnwind {};

/// Base of everything an abort must release on its way out. Registered
/// with at most one frame at a time; the frame unwinds its objects newest
/// first, each exactly once.
class AbortUnwindObject {
 public:
  AbortUnwindObject() = default;
  AbortUnwindObject(const AbortUnwindObject&) = delete;
  AbortUnwindObject& operator=(const AbortUnwindObject&) = delete;
  /// Unregisters the object if it is still registered.
  virtual ~AbortUnwindObject();

  /// Releases what the object holds. Called by EnterFrame::runUnwinds on
  /// the aborting thread before AbortUnwind is thrown; may unregister the
  /// object itself.
  virtual void unwind() = 0;

  /// The frame the object is registered with, or null.
  EnterFrame* registeredFrame() const noexcept { return frame_; }

 private:
  friend class EnterFrame;
  AbortUnwindObject* next_ = nullptr;  ///< Older object of the same frame.
  AbortUnwindObject* prev_ = nullptr;  ///< Newer object of the same frame.
  EnterFrame* frame_ = nullptr;        ///< Frame it is registered with.
};

/// A thread's record of being inside the runtime. Lives on the stack for
/// exactly the scope of one entry point. Only the thread's outermost frame
/// registers with the heap; nested frames stay unregistered and do nothing
/// when they end. Touched only by its own thread (the heap reads it through
/// the thread's key while that thread runs inside the heap).
class EnterFrame {
 public:
  /// The caller holds memorySystemSpinLock() and has checked
  /// isHeapUnavailable() (HeapEntry does both).
  EnterFrame();
  /// A registered frame clears its objects and leaves the heap
  /// (PageHeap::leaveFrame), which may tear an aborted heap down.
  ~EnterFrame();
  EnterFrame(const EnterFrame&) = delete;
  EnterFrame& operator=(const EnterFrame&) = delete;

  /// Pushes the object at the head of the list; ignores null and objects
  /// already registered with any frame.
  void registerObject(AbortUnwindObject* object);
  /// Unlinks the object; ignores null and objects of other frames.
  void unregisterObject(AbortUnwindObject* object);
  /// Unwinds every registered object, newest first, each exactly once.
  void runUnwinds();

  /// True when this frame registered with the heap (the thread's outermost).
  bool isRegistered() const noexcept { return registered_; }
  /// The heap the frame registered with; null for nested frames and after
  /// the heap was torn down underneath it.
  PageHeap* heap() const noexcept { return heap_; }
  EnterFrame* previous() const noexcept { return previous_; }
  /// The collector last entered on this thread (set by the collector's
  /// entry scope, read to find the thread's VM core).
  GC* gc() const noexcept { return gc_; }
  void setGC(GC* gc) noexcept { gc_ = gc; }
  /// Newest registered object, or null.
  AbortUnwindObject* firstObject() const noexcept { return objects_; }

  /// The calling thread's registered frame, or null (also when no heap).
  static EnterFrame* current();

 private:
  friend class PageHeap;
  PageHeap* heap_ = nullptr;              ///< Set only for the registered frame.
  GC* gc_ = nullptr;                      ///< Not owned.
  AbortUnwindObject* objects_ = nullptr;  ///< Newest first; not owned.
  EnterFrame* previous_ = nullptr;        ///< The thread's earlier frame.
  bool registered_ = false;               ///< Target of this thread's abort.
};

/// The process-wide memory-system spin lock: guards the entry check and a
/// thread's first frame, the leaving of registered frames, and heap
/// creation and destruction.
SpinLock& memorySystemSpinLock();

/// True when there is no page heap, or when it has aborted and the calling
/// thread has no frame. Entry points return at once when it is true.
bool isHeapUnavailable();

/// Steps 1 and 2 of the entry pattern: under the memory-system spin lock,
/// checks the heap and builds the frame. `entered()` tells whether the work
/// may run. The frame ends with this object.
class HeapEntry {
 public:
  /// What an aborted heap lets in: ordinary entries are refused on a thread
  /// without a frame; a shut-down entry still gets one (the player's
  /// shut-down after an abort runs inside a frame of its own).
  enum class Mode { Normal, ShutDown };
  explicit HeapEntry(Mode mode = Mode::Normal);
  ~HeapEntry();
  HeapEntry(const HeapEntry&) = delete;
  HeapEntry& operator=(const HeapEntry&) = delete;

  bool entered() const noexcept { return entered_; }
  /// The frame; only valid when entered().
  EnterFrame& frame() noexcept { return *std::launder(reinterpret_cast<EnterFrame*>(storage_)); }

 private:
  alignas(EnterFrame) unsigned char storage_[sizeof(EnterFrame)];
  bool entered_ = false;
};

/// The whole entry pattern around `work`: refuses when the heap is
/// unavailable, runs the work inside the thread's frame and a
/// MemProtectScope based at this call's stack frame, and stops an
/// out-of-memory abort at the thread's outermost frame. Returns false when
/// the work did not run or was aborted. Nested calls let the abort pass on
/// to the outermost frame.
template <class F>
bool runEntered(F&& work, HeapEntry::Mode mode = HeapEntry::Mode::Normal) {
  HeapEntry entry(mode);
  if (!entry.entered()) return false;
  try {
    // Frees during the work are deferred while this frame's stack may
    // still point at them.
    MemProtectScope protect(__builtin_frame_address(0));
    std::forward<F>(work)();
  } catch (const AbortUnwind&) {
    if (!entry.frame().isRegistered()) throw;
    return false;
  }
  return true;
}

}  // namespace qz
