// Stand-ins for the members of NetStreamCore that the feeder side writes in
// files of its own (the feeder thread and sample handover, the audio output
// and clock, frame presentation, stepping and the appendBytes pump). Each
// stand-in does the least that keeps the core's state machine running; the
// feeder side removes a stand-in from this file when its real body lands,
// and the file with the last one.

#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamVideoOutput.h"

namespace qz::media {

// ---- Presentation -------------------------------------------------------------------------------

void NetStreamCore::reportPresentation(bool presented) { (void)presented; }

bool NetStreamCore::isVideoReady() const {
  return (outputInfo_.flags & 2) == 0 || reports.firstFrameReported.load() != 0;
}

DisplayNode* NetStreamCore::currentVideoDisplay() const {
  return videoDisplays.empty() ? nullptr : videoDisplays.front();
}

// ---- Stepping and appendBytes -------------------------------------------------------------------

void NetStreamCore::appendFeed(const uint8_t* bytes, uint32_t length) { appendInput.feed(bytes, length); }
void NetStreamCore::appendReset(bool begin) { appendInput.reset(begin); }
void NetStreamCore::appendEndSequence() { appendInput.endSequence(); }

// ---- Feeder thread and sample handover ----------------------------------------------------------

RtmpMessage* NetStreamCore::peekChannel(int32_t channel) {
  if (directMode()) return directHead(MessageChannel(channel));
  ScopedCriticalSection hold(playQueue_->lock);
  return playQueue_->head(MessageChannel(channel));
}
std::unique_ptr<RtmpMessage> NetStreamCore::popChannel(int32_t channel) {
  if (directMode()) return directPop(MessageChannel(channel));
  return playQueue_->popFront(MessageChannel(channel));
}

}  // namespace qz::media
