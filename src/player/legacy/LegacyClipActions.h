#pragma once
// The clip actions of placed clips of legacy content: per clip the blocks
// of its PlaceObject clip actions, which queue the actions of the records
// an event matches; the event bits, their indices and handler names.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/legacy/LegacyRuntime.h"

namespace qz {
class SecurityContext;
class SwfContent;
struct TimelineHandle;
}

namespace qz::legacy {

/// Clip event bits (bit n: 2^n).
namespace ClipEvent {
constexpr uint32_t kLoad = 1u << 0, kEnterFrame = 1u << 1, kUnload = 1u << 2, kMouseMove = 1u << 3,
                   kMouseDown = 1u << 4, kMouseUp = 1u << 5, kKeyDown = 1u << 6, kKeyUp = 1u << 7,
                   kData = 1u << 8, kInitialize = 1u << 9, kPress = 1u << 10, kRelease = 1u << 11,
                   kReleaseOutside = 1u << 12, kRollOver = 1u << 13, kRollOut = 1u << 14, kDragOver = 1u << 15,
                   kDragOut = 1u << 16, kKeyPress = 1u << 17, kConstruct = 1u << 18;
}

/// The index of a single event bit 2^0 ... 2^21; -1 for anything else.
int32_t clipEventIndex(uint32_t bit);
/// The handler name of index 0 ... 25 ("onLoad" ... "onLoadInit"; empty at 17); null outside.
const char* clipEventHandlerName(int32_t index);
/// The index of a clip-event handler name (0 to 16 and 18), else -1.
int32_t clipEventIndexOfHandlerName(const char* name);

/// One-time events already seen, in a clip's mask.
struct ClipEventMask {
  /// For load, enter frame, unload, data, initialize and construct whether
  /// the bit is in the mask; false for input events and bits 19 to 21;
  /// true for any other value.
  static bool seen(uint32_t mask, uint32_t bit);
  static void add(uint32_t* mask, uint32_t bit) { *mask |= bit; }
};

/// The blocks of one clip, newest first. The bytes are the movie's and
/// live as long as the clip does.
class ClipActionList {
 public:
  ClipActionList(LegacyRuntime& runtime, SwfContent* clip, int32_t swfVersion, SecurityContext* context);
  ~ClipActionList();
  ClipActionList(const ClipActionList&) = delete;
  ClipActionList& operator=(const ClipActionList&) = delete;

  /// Adds the block of `data` (the clip-actions field of a PlaceObject, at
  /// absolute `offset`): its all-events flags, then its records. False when
  /// the flags do not fit.
  bool attach(const uint8_t* data, int32_t length, int32_t offset);
  /// Queues the actions of every record whose flags hold `bit` (a key-press
  /// record only for `keyCode`) on `queue`, or by the event: initialize on
  /// the init queue, others on the late queue with `late`, else the main
  /// one. Corrupt records abort the content (`contentAborted`) and end the
  /// walk of their block. True when some record matched.
  bool queueActions(uint32_t bit, uint8_t keyCode = 0, bool late = false, int queue = -1);
  /// Whether the actions at `start` are a load or unload record's (with a
  /// known `eventIndex`, whether it is 0 or 2).
  bool isLoadOrUnloadAction(const uint8_t* start, int32_t eventIndex) const;
  uint32_t allEvents() const;
  SwfContent* clip() const;
  int32_t swfVersion() const { return swfVersion_; }
  /// The block the clip was placed with (its oldest), which a duplicate of
  /// the clip is placed with too; false when it has none.
  bool placedBlock(const uint8_t** data, int32_t* length, int32_t* offset) const {
    if (blocks_.empty()) return false;
    *data = blocks_.back().data;
    *length = blocks_.back().length;
    *offset = blocks_.back().offset;
    return true;
  }
  /// Called when a record is corrupt (the player aborts its content).
  std::function<void()> contentAborted;

 private:
  struct Block {
    const uint8_t* data;
    int32_t length;
    int32_t offset;
    uint32_t allEvents;
    int32_t recordsAt;  ///< from `data`
  };
  // Walks the records of a block; `visit` gets (flags, actions, actions length, absolute offset).
  template <class F>
  bool walk(const Block& b, F visit) const;

  LegacyRuntime& runtime_;
  SwfContent* clip_;
  TimelineHandle* handle_ = nullptr;  ///< one reference: the clip may go first
  int32_t swfVersion_;
  SecurityContext* context_;
  std::vector<Block> blocks_;  ///< newest first
};

}  // namespace qz::legacy
