#pragma once
// The collected records of a dispatcher's listener registry (for
// src/display/events only). See EventDispatcherObject.h for the layout.

#include <cstdint>
#include <unordered_map>

#include "display/events/EventDispatcherObject.h"
#include "vm/containers/VmLists.h"

namespace qz::events {

/// Allocation flags of the registry's collected records: traced exactly.
inline constexpr uint32_t kExactTrace = 16;

/// One registration: the function (a weak listener holds the weak copy of
/// its method closure, which does not keep the receiver alive).
class ListenerRecord : public FinalizableObject {
 public:
  /// `securityContext`: of the code that added the listener (the player's
  /// registry owns it and outlives every record; null: none).
  ListenerRecord(FunctionObject* fn, void* securityContext);
  ~ListenerRecord() override { fn_.clear(); }
  bool trace(GC* gc, size_t cursor) override;
  FunctionObject* function() const { return fn_.get(); }
  /// The function, or null once a weak listener's receiver or method died.
  FunctionObject* liveFunction() const;
  /// Same callee and receiver as `fn` (a fresh closure of one method on one
  /// object matches; so does the strong closure a weak copy was made from).
  bool matches(FunctionObject* fn) const;
  /// Consistent with matches.
  static uint64_t hashOf(FunctionObject* fn);
  void* securityContext() const { return securityContext_; }

 private:
  void* securityContext_;
  CountedBarrierPointer<FunctionObject> fn_;  ///< counted: functions are reference-counted objects
  bool weak_;  ///< fn_ is a weak method closure (only those can die while held)
};

/// The records of one type, phase and priority, in insertion order. From 50
/// records on, the duplicate test goes through a hash index.
class ListenerList : public FinalizableObject {
 public:
  static constexpr uint32_t kIndexThreshold = 50;

  ListenerList(GC* gc, String* type);
  ~ListenerList() override;
  bool trace(GC* gc, size_t cursor) override;

  String* type() const { return type_.get(); }
  uint32_t length() const { return records_.length(); }
  ListenerRecord* at(uint32_t i) const { return static_cast<ListenerRecord*>(records_.at(i)); }
  /// Position of the first record matching `fn`, or -1.
  int32_t find(FunctionObject* fn) const;
  /// The duplicate test of an add (builds the index at the threshold).
  bool contains(FunctionObject* fn);
  void append(ListenerRecord* r);
  void removeAt(uint32_t i);
  /// Drops records whose listener died, once per completed collection.
  void purgeDead(uint64_t collections);
  /// The records as they are now, for one dispatch: the list itself when it
  /// holds fewer than two, else a copy into `snapshot`.
  bool hasIndex() const { return index_ != nullptr; }

  GcPointerList records_;

 private:
  void indexAdd(ListenerRecord* r);
  void indexRemove(ListenerRecord* r);

  CountedBarrierPointer<String> type_;
  uint64_t epoch_ = 0;
  /// Hash of the function -> records; not traced: every record in it is in
  /// records_. Owned (malloc), freed with the list.
  std::unordered_multimap<uint64_t, ListenerRecord*>* index_ = nullptr;
};

/// The lists of one priority, one per type.
class ListenerBucket : public FinalizableObject {
 public:
  ListenerBucket(GC* gc, int32_t priority) : priority(priority), lists_(gc, 1) {}
  bool trace(GC* gc, size_t cursor) override;
  /// The list of `type` (interned), or null; `create` makes it.
  ListenerList* listFor(String* type, bool create);
  uint32_t listCount() const { return lists_.length(); }
  ListenerList* listAt(uint32_t i) const { return static_cast<ListenerList*>(lists_.at(i)); }

  const int32_t priority;

 private:
  GcPointerList lists_;
};

class ListenerRegistry : public FinalizableObject {
 public:
  explicit ListenerRegistry(GC* gc) : capture(gc, 1), bubble(gc, 1), pendingRender(gc, 0) {}
  bool trace(GC* gc, size_t cursor) override;
  GcPointerList& table(bool useCapture) { return useCapture ? capture : bubble; }
  static ListenerBucket* bucketAt(const GcPointerList& t, uint32_t i) {
    return static_cast<ListenerBucket*>(t.at(i));
  }

  GcPointerList capture;  ///< buckets in ascending priority
  GcPointerList bubble;
  int32_t counts[static_cast<int>(ListenerCount::Count)] = {};
  /// The security contexts (counted) of "render" registrations made while
  /// the display object was on no stage, each once.
  RcPointerList pendingRender;
  /// Every record added while the core's sampler samples, for the memory
  /// profile; made by the first such add, then kept up to date.
  BarrierPointer<ListenerList> log;
};

}  // namespace qz::events
