#include "display/swf/TimelineSounds.h"

#include <atomic>

#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfReader.h"
#include "display/swf/SwfRecords.h"

namespace qz {

namespace {
std::atomic<TimelineSoundHost*> gHost{nullptr};
}  // namespace

TimelineSoundHost* timelineSoundHost() { return gHost.load(std::memory_order_acquire); }

void setTimelineSoundHost(TimelineSoundHost* host) { gHost.store(host, std::memory_order_release); }

namespace {

// t x a, each division by 100 truncating toward zero.
SoundTransformRecord product(const SoundTransformRecord& t, const SoundTransformRecord& a) {
  return {t.volume * a.volume / 100, (t.leftToLeft * a.leftToLeft + t.rightToLeft * a.leftToRight) / 100,
          (t.leftToLeft * a.rightToLeft + t.rightToLeft * a.rightToRight) / 100,
          (t.leftToRight * a.leftToLeft + t.rightToRight * a.leftToRight) / 100,
          (t.leftToRight * a.rightToLeft + t.rightToRight * a.rightToRight) / 100};
}

}  // namespace

SoundTransformRecord nestedSoundTransform(const SwfContent& timeline) {
  SoundTransformRecord a;
  const auto* nodeTimeline = dynamic_cast<const NodeTimeline*>(&timeline);
  DisplayNode* node = nodeTimeline ? nodeTimeline->node() : nullptr;
  if (!node) {
    if (const SwfContent::SoundState* state = timeline.soundStateIfAny()) a = state->transform;
    return a;
  }
  for (DisplayNode* n = node; n; n = n->parent()) {
    SwfContent* t = n->timeline();
    if (t && t != &timeline && t == timeline.movie()) break;  // the movie's root
    if (const SwfContent::SoundState* state = t ? t->soundStateIfAny() : nullptr) a = product(state->transform, a);
  }
  return a;
}

int32_t buttonSoundSlot(int32_t t) {
  static constexpr int8_t kSlots[9] = {1, 0, 2, 3, -1, -1, 0, 1, 0};
  return t >= 0 && t < 9 ? kSlots[t] : -1;
}

bool readButtonSound(const uint8_t* body, int32_t length, int32_t slot, uint16_t& id, SoundInfo& info) {
  id = 0;
  info = SoundInfo{};
  if (!body || length <= 0 || slot < 0 || slot > 3) return false;
  SwfReader reader;
  reader.attach(body, 0, length);
  for (int32_t i = 0; i <= slot; ++i) {
    id = reader.readU16();
    if (reader.hasError()) return false;
    if (id != 0) reader.readSoundInfo(i == slot ? &info : nullptr);
    if (reader.hasError()) return false;
  }
  return true;
}

}  // namespace qz
