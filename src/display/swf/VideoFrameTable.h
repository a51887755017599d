#pragma once
// The frames of an embedded video stream that VideoFrame tags have given so
// far, by frame slot. Sparse: it grows with the tags present, never with
// the stream's declared frame count.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

struct VideoFrameSlot {
  uint16_t frame;
  const uint8_t* data;  ///< Inside the movie's image.
  int32_t length;
};

class VideoFrameTable {
 public:
  /// Stores the frame's bytes in its slot, replacing an earlier one.
  void put(uint16_t frame, const uint8_t* data, int32_t length);
  /// The slot of `frame`, or null when no VideoFrame gave it.
  const VideoFrameSlot* find(uint16_t frame) const;
  size_t size() const { return slots_.size(); }
  /// Every slot with data, by ascending frame.
  const std::vector<VideoFrameSlot>& slots() const { return slots_; }

 private:
  std::vector<VideoFrameSlot> slots_;  ///< Sorted by frame.
};

}  // namespace qz
