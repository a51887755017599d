// Clip actions of placed clips: the records of their PlaceObject blocks and
// the queues their actions go to.
#include "player/legacy/LegacyClipActions.h"

#include <cstring>

#include "player/Player.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "security/SecurityContext.h"

namespace qz::legacy {

namespace {

// An entry's index is the bit number of its event, as clipEventIndex gives it, so the order can't
// change. Entry 17 is empty because that event has no handler name, and the entries after 21 lie
// beyond the bits clipEventIndex knows.
constexpr const char* kHandlerNames[26] = {
    "onLoad",      "onEnterFrame", "onUnload",  "onMouseMove",      "onMouseDown",   "onMouseUp",
    "onKeyDown",   "onKeyUp",      "onData",    "onInitialize",     "onPress",       "onRelease",
    "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver",    "onDragOut",     "",
    "onConstruct", "onChanged",    "onScroller", "onLoadStart",     "onLoadComplete", "onLoadError",
    "onLoadProgress", "onLoadInit"};

// Lowest byte first: the bytes 02 01 give 0x0102, or 258. The caller must have checked that `n`
// bytes are there, and `n` may be 4 at most. Widening before the shift keeps a high fourth byte
// out of the sign bit of an int.
uint32_t readLittle(const uint8_t* p, int32_t n) {
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

// Takes exactly one bit: 0x04 gives 2, while 0, a combination such as 0x06, or a bit above 21
// gives -1.
int32_t clipEventIndex(uint32_t bit) {
  for (int32_t i = 0; i <= 21; ++i) {
    if (bit == (1u << i)) return i;
  }
  return -1;
}

const char* clipEventHandlerName(int32_t index) { return index >= 0 && index < 26 ? kHandlerNames[index] : nullptr; }

// Narrower than clipEventHandlerName: the search ends at 18, so "onChanged" and the names after it
// give -1. The comparison is case-sensitive.
int32_t clipEventIndexOfHandlerName(const char* name) {
  if (!name || !*name) return -1;
  for (int32_t i = 0; i <= 18; ++i) {
    if (i != 17 && std::strcmp(kHandlerNames[i], name) == 0) return i;
  }
  return -1;
}

// Answers from the mask only for the events in the switch. The input and button events in the
// ranges below give false whatever the mask holds, and a bit without an index (-1) falls through
// to true.
bool ClipEventMask::seen(uint32_t mask, uint32_t bit) {
  using namespace ClipEvent;
  switch (bit) {
    case kLoad:
    case kEnterFrame:
    case kUnload:
    case kData:
    case kInitialize:
    case kConstruct:
      return (mask & bit) != 0;
    default:
      break;
  }
  const int32_t index = clipEventIndex(bit);
  if ((index >= 3 && index <= 7) || (index >= 10 && index <= 17) || (index >= 19 && index <= 21)) return false;
  return true;
}

ClipActionList::ClipActionList(LegacyRuntime& runtime, SwfContent* clip, int32_t swfVersion, SecurityContext* context)
    : runtime_(runtime), clip_(clip), swfVersion_(swfVersion), context_(context) {
  // The retained handle outlives the clip and tells clip() whether it is still there. Without a
  // clip host there is no handle, and the list counts as having no clip.
  if (clip && runtime.clipHost()) handle_ = runtime.clipHost()->handleOf(clip);
  if (handle_) handle_->retain();
  // Without a context given, the clip's object's.
  if (!context_ && clip) {
    if (LegacyObject* o = runtime.movieObject(clip)) context_ = o->owningContext();
  }
}

ClipActionList::~ClipActionList() { TimelineHandle::release(handle_); }

// The stored pointer is handed out only while the handle still names it, so a clip that went gives
// null instead of a stale pointer.
SwfContent* ClipActionList::clip() const { return handle_ && handle_->timeline == clip_ ? clip_ : nullptr; }

// Only the pointer is kept, so the bytes must outlive this list. `offset` is the place of `data`
// in the content and is added to each record's position when its actions are queued.
bool ClipActionList::attach(const uint8_t* data, int32_t length, int32_t offset) {
  const int32_t flagBytes = swfVersion_ < 6 ? 2 : 4;
  // The reserved word, then the all-events flags.
  if (!data || length < 2 + flagBytes) return false;
  Block b{data, length, offset, readLittle(data + 2, flagBytes), 2 + flagBytes};
  // The newest block goes first, so its actions are queued ahead of those attached earlier.
  blocks_.insert(blocks_.begin(), b);
  return true;
}

uint32_t ClipActionList::allEvents() const {
  uint32_t all = 0;
  for (const Block& b : blocks_) all |= b.allEvents;
  return all;
}

// Calls `visit` for each record until it returns false. The result is false only for a corrupt
// block; an early stop by the visitor counts as success. Records ahead of the corrupt one have
// been visited by then.
template <class F>
bool ClipActionList::walk(const Block& b, F visit) const {
  const int32_t flagBytes = swfVersion_ < 6 ? 2 : 4;
  int32_t at = b.recordsAt;
  while (true) {
    // 1. The flags; 0 (or the end) ends the block.
    if (at + flagBytes > b.length) return true;
    const uint32_t flags = readLittle(b.data + at, flagBytes);
    at += flagBytes;
    if (flags == 0) return true;
    // 2. The size must stay inside the block.
    if (at + 4 > b.length) return false;
    // The size is read as signed and added in 64 bits: 0xFFFFFFFF becomes -1 and is refused, and a
    // huge size can't wrap around past the length check.
    const int64_t size = int32_t(readLittle(b.data + at, 4));
    at += 4;
    if (size < 0 || at + size > b.length) return false;
    // Fixed before the key code is taken, so a key-press record of size 10 hands on 9 action bytes
    // and the walk still moves 10.
    const int32_t next = at + int32_t(size);
    // 3. A key-press record's key code counts within the size.
    int32_t key = -1;
    if (flags & ClipEvent::kKeyPress) {
      if (size < 1) return false;
      key = b.data[at];
      ++at;
    }
    if (!visit(flags, key, b.data + at, next - at, b.offset + at)) return true;
    at = next;
  }
}

// Queues the actions of each record that answers to `bit`, and returns whether there was one. A
// negative `queue` lets the event choose, where initialize goes before `late`.
bool ClipActionList::queueActions(uint32_t bit, uint8_t keyCode, bool late, int queue) {
  SwfContent* clip = this->clip();
  if (!clip) return false;
  if (queue < 0) {
    queue = bit == ClipEvent::kInitialize ? LegacyRuntime::kInitQueue
            : late                         ? LegacyRuntime::kLateQueue
                                           : LegacyRuntime::kMainQueue;
  }
  bool matched = false;
  for (const Block& b : blocks_) {
    // The block's own flags decide first: a record whose event they lack is not reached.
    if (!(b.allEvents & bit)) continue;
    const bool whole = walk(b, [&](uint32_t flags, int32_t key, const uint8_t*, int32_t length, int32_t offset) {
      if (!(flags & bit)) return true;
      // The key code matters for key-press records only; other events ignore `keyCode`.
      if (bit == ClipEvent::kKeyPress && key >= 0 && uint8_t(key) != keyCode) return true;
      (void)runtime_.queueTimelineAction(queue, clip, offset, length, -1, context_);
      matched = true;
      return true;
    });
    // Later blocks are left unread, but actions queued before the corrupt record stay queued and
    // still count in the result.
    if (!whole) {
      if (contentAborted) contentAborted();
      break;
    }
  }
  return matched;
}

// A known event index settles it alone. Otherwise the record is found by address, so `start` must
// point into the attached bytes, at the first action and past any key code.
bool ClipActionList::isLoadOrUnloadAction(const uint8_t* start, int32_t eventIndex) const {
  if (eventIndex >= 0) return eventIndex == 0 || eventIndex == 2;
  for (const Block& b : blocks_) {
    if (!(b.allEvents & (ClipEvent::kLoad | ClipEvent::kUnload))) continue;
    bool found = false;
    (void)walk(b, [&](uint32_t flags, int32_t, const uint8_t* actions, int32_t, int32_t) {
      if ((flags & (ClipEvent::kLoad | ClipEvent::kUnload)) && actions == start) found = true;
      return !found;
    });
    if (found) return true;
  }
  return false;
}

// --- The clips with clip actions ---------------------------------------------------------------

struct LegacyRuntime::ClipActionTable {
  /// In placement order; entries of clips that went are dropped on the next walk.
  std::vector<std::unique_ptr<ClipActionList>> lists;
};

void LegacyRuntime::ClipActionTableDeleter::operator()(ClipActionTable* t) const { delete t; }

// The table owns the lists, and each call destroys those whose clip went, so a returned pointer
// must not be kept beyond its clip. `swfVersion` counts only when a list is made; an existing one
// keeps its own.
ClipActionList* LegacyRuntime::clipActionsOf(SwfContent* clip, bool create, int32_t swfVersion) {
  if (!clip) return nullptr;
  if (!clipActions_) {
    if (!create) return nullptr;
    clipActions_.reset(new ClipActionTable());
  }
  auto& lists = clipActions_->lists;
  std::erase_if(lists, [](const std::unique_ptr<ClipActionList>& l) { return !l->clip(); });
  for (auto& l : lists) {
    if (l->clip() == clip) return l.get();
  }
  if (!create) return nullptr;
  lists.push_back(std::make_unique<ClipActionList>(*this, clip, swfVersion, nullptr));
  ClipActionList* made = lists.back().get();
  // A clip without a live handle can't be followed, so its list is dropped again and the caller
  // gets null.
  if (!made->clip()) {
    lists.pop_back();
    return nullptr;
  }
  // Corrupt clip actions stop the whole player's content.
  made->contentAborted = [this] {
    contentAborted_ = true;
    if (player_) player_->abortContent();
  };
  return made;
}

bool LegacyRuntime::deliverClipEvent(SwfContent* clip, uint32_t bit, uint8_t keyCode, bool late) {
  ClipActionList* list = clipActionsOf(clip);
  return list && list->queueActions(bit, keyCode, late);
}

bool LegacyRuntime::broadcastClipEvent(uint32_t bit, uint8_t keyCode) {
  if (!clipActions_) return false;
  // The clips are copied out first because each delivery goes through clipActionsOf, which may
  // erase entries from the very vector being walked.
  std::vector<SwfContent*> clips;
  for (auto& l : clipActions_->lists) {
    if (SwfContent* c = l->clip()) clips.push_back(c);
  }
  // Mouse move, down and up, key down and up.
  constexpr uint32_t kInputEvents = 0x08 | 0x10 | 0x20 | 0x40 | 0x80;
  const bool restricted = restrictedInputMode && (bit & kInputEvents);
  bool handled = false;
  for (SwfContent* c : clips) {
    if (restricted) {
      // Looks the object up without making one; in restricted mode a clip that has no object yet
      // gets no input event.
      auto found = movieObjects_.find(c);
      const LegacyObject* o = found != movieObjects_.end() ? found->second.object.get() : nullptr;
      SecurityContext* context = o ? o->securityContext() : nullptr;
      if (!o || !mayAccess(o) || !context || !context->isApplicationContent()) continue;
    }
    // The delivery stands before the `||`, as the other order would skip the remaining clips once
    // one had handled the event.
    handled = deliverClipEvent(c, bit, keyCode) || handled;
  }
  return handled;
}

}  // namespace qz::legacy
