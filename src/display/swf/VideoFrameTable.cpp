/*
 * Keeps one slot per frame number in a sorted vector, which put and find both search by halving.
 */
#include "display/swf/VideoFrameTable.h"

#include <algorithm>

namespace qz {

namespace {
bool before(const VideoFrameSlot& s, uint16_t frame) { return s.frame < frame; }
}  // namespace

// Only the pointer is stored, so the bytes must outlive the slot.
void VideoFrameTable::put(uint16_t frame, const uint8_t* data, int32_t length) {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), frame, before);
  if (it != slots_.end() && it->frame == frame)
    *it = VideoFrameSlot{frame, data, length};
  else
    slots_.insert(it, VideoFrameSlot{frame, data, length});
}

// The result holds until the next put, which can move or overwrite slots.
const VideoFrameSlot* VideoFrameTable::find(uint16_t frame) const {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), frame, before);
  return it != slots_.end() && it->frame == frame ? &*it : nullptr;
}

}  // namespace qz
