#pragma once
// The player's collector listener: keeps the player's weak tables in step
// with the collector. Before each sweep it drops what died (integer names,
// weak callbacks); around the zero-count reap it pins what the legacy
// script layer still holds; when an object is about to be freed it runs
// the weak callbacks that name it.

#include <cstdint>
#include <vector>

#include "memory/gc/GC.h"

namespace qz {

class IntegerNameCache;

/// Pairs of collected objects (owner, target) with an operation to run
/// when either dies. Holds neither alive. Player's thread only.
class WeakCallbackList {
 public:
  using ReleaseFn = void (*)(void* owner, void* target, void* data);

  void add(void* owner, void* target, ReleaseFn release, void* data);
  /// Drops the entries of the pair without running them.
  void remove(void* owner, void* target);
  /// Runs and drops every entry whose target is null or unmarked, or whose
  /// owner is unmarked. Inside a presweep hook.
  void pruneUnmarked();
  /// Runs and drops every entry whose owner or target is `object`.
  void releaseFor(const void* object) {
    // Called for every object a reap frees, almost always naming none: the
    // pages of the entries' objects answer most calls without the list.
    if (pages_ & pageBit(object)) releaseNamed(object);
  }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    void* owner;
    void* target;
    ReleaseFn release;
    void* data;
  };
  /// Takes the matching entries out first: an operation may change the list.
  template <class Match>
  void runAndDrop(Match match);
  void releaseNamed(const void* object);
  /// One bit of 64 per page of an entry's owner or target (null included).
  static uint64_t pageBit(const void* p) { return uint64_t{1} << ((reinterpret_cast<uintptr_t>(p) >> 12) & 63); }
  void rebuildPages();

  std::vector<Entry> entries_;
  uint64_t pages_ = 0;
};

/// What the legacy script layer pins across a zero-count reap (its value
/// arrays and object table); it supplies this when it exists.
class PlayerReapPins {
 public:
  /// Sets (true) or clears the pin bit of every held object's count.
  virtual void pinHeldObjects(bool pinned) = 0;

 protected:
  ~PlayerReapPins() = default;
};

class PlayerGcListener final : public GCEventListener {
 public:
  /// Registers with `gc`; every pointer may be null and is not owned.
  PlayerGcListener(GC* gc, IntegerNameCache* integerNames, WeakCallbackList* weakCallbacks);
  ~PlayerGcListener() override;

  void setReapPins(PlayerReapPins* pins) { pins_ = pins; }

  /// Sweeps seen since construction.
  uint32_t sweepCount() const { return sweepCount_; }

  void presweep() override;
  void postsweep() override;
  void prereap() override;
  void postreap() override;
  void reapingObject(void* object) override;

 private:
  IntegerNameCache* integerNames_;   ///< Not owned.
  WeakCallbackList* weakCallbacks_;  ///< Not owned.
  PlayerReapPins* pins_ = nullptr;   ///< Not owned.
  uint32_t sweepCount_ = 0;
};

}  // namespace qz
