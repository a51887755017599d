// Action entries of timelines: which frame actions and handler calls the
// player's queues take, and under which security context. Nothing runs
// them (there is no action interpreter): the frame's flush drops them.
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

bool LegacyRuntime::queueTimelineAction(int queue, SwfContent* timeline, int32_t offset, int32_t length,
                                        int32_t eventIndex, SecurityContext* context) {
  if (queue < 0 || queue > kLateQueue) return false;
  if (timeline) {
    if (!clipHost_) return false;
    // Handler calls are for SWF 6 and later timelines only.
    if (eventIndex != -1 && clipHost_->swfVersion(timeline) < 6) return false;
    if (!context) {
      LegacyObject* object = movieObject(timeline);
      context = object ? object->owningContext() : nullptr;
      if (!context) return false;
    }
  } else if (!context) {
    return false;
  }
  QueuedAction entry;
  entry.queue = queue;
  entry.timeline = timeline;
  entry.context = context;
  entry.offset = offset;
  entry.length = length;
  entry.eventIndex = eventIndex;
  queueAction(queue, [] {});
  if (actionQueued) actionQueued(entry);
  return true;
}

}  // namespace qz::legacy
