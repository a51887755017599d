#pragma once
// A counted handle of a movie's timeline, shared by what must outlive the
// movie (its loader, its security context): the pointer is cleared when
// the timeline goes. Player's thread.

#include <cstdint>

namespace qz {

class SwfContent;

/// Code that may run script takes a reference first and stops when the
/// pointer is null afterwards.
struct TimelineHandle {
  SwfContent* timeline = nullptr;
  int32_t refs = 1;
  /// Display nodes showing a character of the timeline's movie; each also
  /// holds a reference. The movie must not go while there are any.
  int32_t nodes = 0;
  void retain() { ++refs; }
  /// Drops one reference; the handle goes with its last one. Null is ignored.
  static void release(TimelineHandle* handle) {
    if (handle && --handle->refs <= 0) delete handle;
  }
};

}  // namespace qz
