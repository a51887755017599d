#include "display/swf/TimelineVideo.h"

#include <algorithm>
#include <atomic>

#include "display/swf/CharacterRecord.h"
#include "display/swf/VideoFrameTable.h"

namespace qz {

namespace {
std::atomic<const TimelineVideoHooks*> gHooks{nullptr};
}  // namespace

void setTimelineVideoHooks(const TimelineVideoHooks& hooks) {
  static TimelineVideoHooks installed;
  installed = hooks;
  gHooks.store(&installed);
}

bool isTimelineVideo(const CharacterRecord* c) {
  return c && c->kind == CharacterKind::Video && c->definition.videoCodec != 0 &&
         c->definition.videoFrameCount != 0 && c->definition.videoFrames;
}

TimelineVideoDecoder* timelineVideoDecoder(DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  if (!isTimelineVideo(c)) return nullptr;
  if (NodePlatformImage* image = node->platformImage()) return static_cast<TimelineVideoDecoder*>(image);
  const TimelineVideoHooks* hooks = gHooks.load();
  if (!hooks || !hooks->create) return nullptr;
  TimelineVideoDecoder* decoder = hooks->create(node, c);
  if (!decoder) return nullptr;
  node->setPlatformImage(decoder);
  decoder->release();  // the node's reference is the one left
  return decoder;
}

bool updateTimelineVideo(DisplayNode* node) {
  TimelineVideoDecoder* decoder = timelineVideoDecoder(node);
  if (!decoder) return false;
  const CharacterDefinition& d = node->character()->definition;
  const std::vector<VideoFrameSlot>& slots = d.videoFrames->slots();
  const uint16_t fixed = d.videoLastFrame;
  const uint32_t due = uint32_t(fixed != 0xFFFF ? fixed : node->instance().ratio) % d.videoFrameCount;
  // The frame due moves down to the nearest frame with data.
  const auto above = std::upper_bound(slots.begin(), slots.end(), due,
                                      [](uint32_t frame, const VideoFrameSlot& s) { return frame < s.frame; });
  if (above == slots.begin()) return false;
  const int32_t wanted = int32_t(above - slots.begin()) - 1;
  const uint32_t shown = node->videoFrameShown();
  if (slots[size_t(wanted)].frame == shown) return false;
  // Going forward from the frame shown needs no key frame: decoding goes on
  // from the frame after it.
  const bool forward = shown != 0xFFFF && shown < slots[size_t(wanted)].frame;
  int32_t start = -1;
  for (int32_t i = wanted; i >= 0; --i) {
    const VideoFrameSlot& s = slots[size_t(i)];
    if (decoder->isKeyFrame(node, s.data, s.length) ||
        (forward && s.frame > shown && (i == 0 || slots[size_t(i) - 1].frame <= shown))) {
      start = i;
      break;
    }
  }
  if (start < 0) return false;
  bool changed = false;
  for (int32_t i = start; i <= wanted; ++i) {
    const VideoFrameSlot& s = slots[size_t(i)];
    if (!decoder->decodeFrame(node, s.data, s.length)) continue;
    node->setVideoFrameShown(s.frame);
    changed = true;
  }
  if (changed) decoder->placed(node);
  return changed;
}

void setEmbeddedVideoPlaying(DisplayNode* node, bool play) {
  if (!node) return;
  auto tell = [play](DisplayNode* n) {
    if (!isTimelineVideo(n->character())) return;
    if (NodePlatformImage* image = n->platformImage()) static_cast<TimelineVideoDecoder*>(image)->setPlaying(play);
  };
  tell(node);
  for (DisplayNode* child = node->firstChild(); child; child = child->nextSibling()) tell(child);
}

}  // namespace qz
