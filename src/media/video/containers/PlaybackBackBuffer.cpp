// The back buffer of the playback queue: copies of what was played, kept for
// the back buffer time so that a seek or a step near the play position is
// served from memory; and the truncation at a server's switch point.

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/video/containers/PlaybackMessageQueue.h"

namespace qz::media {

namespace {

uint8_t backPayloadByte(const RtmpMessage& m, uint32_t i) {
  return i < std::min(m.dataSize(), m.capacity()) ? m.payload()[i] : 0;
}

/// A video info frame whose command byte (the second) is `command`.
bool isVideoInfoCommand(const RtmpMessage* m, uint8_t command) {
  return m && m->isVideoInfoFrame() && backPayloadByte(*m, 1) == command;
}

bool isAacAudio(const RtmpMessage& m) { return m.type() == uint8_t(TagType::kAudio) && (backPayloadByte(m, 0) >> 4) == 10; }

/// Neither a picture nor a sound: configuration and end markers the steps pass over.
bool isStepMarker(const RtmpMessage& m) { return m.isAvcSequenceHeader() || m.isAvcEndOfSequence() || m.isVideoInfoFrame(); }

void setCompositionTime(RtmpMessage& m, int32_t t) {
  if (!m.isAvc() || std::min(m.dataSize(), m.capacity()) < 5) return;
  m.payload()[2] = uint8_t(t >> 16);
  m.payload()[3] = uint8_t(t >> 8);
  m.payload()[4] = uint8_t(t);
}

/// A clone restampedClone at `t` that remembers where it came from.
std::unique_ptr<RtmpMessage> restampedClone(const RtmpMessage& m, uint32_t t) {
  std::unique_ptr<RtmpMessage> c = m.clone();
  if (!c) return nullptr;
  c->overrideTimestamp = int32_t(m.timestamp());
  c->setTimestamp(t);
  return c;
}

}  // namespace

std::unique_ptr<RtmpMessage> PlaybackMessageQueue::backCopy(const RtmpMessage& m) {
  std::unique_ptr<RtmpMessage> c = m.clone();
  if (!c) return nullptr;
  // The copy is what the decoder saw: the time and composition offset the
  // message was played with, not the ones it arrived with.
  if (m.overrideTimestamp != -1) c->setTimestamp(uint32_t(m.overrideTimestamp));
  if (m.isAvc() && m.overrideCompositionTime != -1) setCompositionTime(*c, m.overrideCompositionTime);
  c->overrideTimestamp = -1;
  c->overrideCompositionTime = -1;
  return c;
}

bool PlaybackMessageQueue::sameAs(const RtmpMessage& a, const RtmpMessage& b) {
  if (a.timestamp() != b.timestamp() || a.dataSize() != b.dataSize()) return false;
  const uint32_t n = a.dataSize();
  const uint32_t held = std::min(n, a.capacity());
  if (held != std::min(n, b.capacity())) return false;
  return held == 0 || std::memcmp(a.payload(), b.payload(), held) == 0;
}

bool PlaybackMessageQueue::isMetadataMessage(const RtmpMessage& m) {
  // Only the first AMF0 value matters: a string (short or long form).
  const uint32_t n = std::min(m.dataSize(), m.capacity());
  const uint8_t* p = m.payload();
  uint32_t length, at;
  if (n >= 3 && p[0] == 0x02) {
    length = uint32_t(p[1]) << 8 | p[2];
    at = 3;
  } else if (n >= 5 && p[0] == 0x0C) {
    length = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
    at = 5;
  } else {
    return false;
  }
  static constexpr char kName[] = "onmetadata";
  if (length != sizeof kName - 1 || n - at < length) return false;
  for (uint32_t i = 0; i < length; i++) {
    const uint8_t c = p[at + i];
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != uint8_t(kName[i])) return false;
  }
  return true;
}

// ---- Keeping what was played ------------------------------------------------------------

void PlaybackMessageQueue::keepPlayed(const RtmpMessage& m) {
  ScopedCriticalSection guard(lock);
  const MessageChannel channel = m.channel();
  MessageList& list = back_[int(channel)];
  const uint32_t ts = m.timestamp();
  const bool restampedByOverride = m.overrideTimestamp != -1 && uint32_t(m.overrideTimestamp) != ts;
  // 1. What is not worth keeping: markers of the server's play, restampedClone
  // configuration and data, repeats, and the frame at a switch point.
  if (isVideoInfoCommand(&m, 2) || isVideoInfoCommand(&m, 3)) return;
  if (m.isAvcSequenceHeader() && restampedByOverride) return;
  if (list.tail && (list.tail->timestamp() > ts || sameAs(*list.tail, m))) return;
  if (channel == MessageChannel::kData && restampedByOverride) return;
  if (channel == MessageChannel::kAudio && m.dataSize() == 0 && m.overrideTimestamp != -1) return;
  if (transitionPoint != 0 && ts == transitionPoint && host_->steppingPending()) {
    const RtmpMessage* next = m.next ? m.next : forward_[int(MessageChannel::kVideo)].head;
    if (!isVideoInfoCommand(&m, 1) && !isVideoInfoCommand(next, 1)) return;
  }
  // 2.
  std::unique_ptr<RtmpMessage> copy = backCopy(m);
  if (!copy) return;
  if (list.tail && (list.tail->timestamp() > copy->timestamp() || sameAs(*list.tail, *copy))) return;
  list.append(std::move(copy));
  pruneBackBuffer(m);
}

void PlaybackMessageQueue::pruneBackBuffer(const RtmpMessage& m) {
  const int64_t limit = host_->backBufferTime();
  const MessageChannel channel = m.channel();
  const int64_t ts = m.timestamp();
  // 3. The pruning point: the message's time, or the play position when earlier.
  int64_t point = ts;
  const uint32_t current = currentStreamTime();
  if (current != kNoTime) point = std::min<int64_t>(point, current);
  MessageList& video = back_[int(MessageChannel::kVideo)];

  // 4. Sound or data far past the last picture: the pictures are of no use.
  if ((channel == MessageChannel::kAudio || channel == MessageChannel::kData) && video.tail &&
      ts - int64_t(video.tail->timestamp()) > limit)
    dropVideoBefore(nullptr);

  // 5. A keyframe lets the video back buffer start at the last keyframe
  // that is more than the back buffer time behind.
  RtmpMessage* cut = nullptr;
  if (channel == MessageChannel::kVideo && m.isKeyframe()) {
    for (RtmpMessage* n = video.head; n && point - int64_t(n->timestamp()) > limit; n = n->next)
      if (n->isKeyframe()) cut = n;
    if (cut == video.head) cut = nullptr;
  }
  // 6.
  if (cut) dropVideoBefore(cut);
  const bool cutMade = cut != nullptr;
  const int64_t cutTime = cutMade ? int64_t(cut->timestamp()) : 0;

  // 7. Sound: older than the cut, or (with no pictures) beyond the time.
  MessageList& audio = back_[int(MessageChannel::kAudio)];
  std::unique_ptr<RtmpMessage> aacConfig;
  auto dropAudioHead = [&] {
    std::unique_ptr<RtmpMessage> d = audio.popFront();
    if (d->isAacSequenceHeader()) aacConfig = std::move(d);
  };
  if (cutMade)
    while (audio.head && int64_t(audio.head->timestamp()) < cutTime) dropAudioHead();
  if (channel == MessageChannel::kAudio && video.empty())
    while (audio.head && audio.head->next && point - int64_t(audio.head->next->timestamp()) > limit) dropAudioHead();
  if (aacConfig && audio.head && isAacAudio(*audio.head)) {
    // The decoder of what is left needs its configuration first.
    aacConfig->setTimestamp(audio.head->timestamp());
    audio.prepend(std::move(aacConfig));
  }

  // 8. Data: the same, measured from the message's own time; the last
  // onMetaData cut off is kept aside for a seek to send again.
  MessageList& data = back_[int(MessageChannel::kData)];
  auto dropDataHead = [&] {
    std::unique_ptr<RtmpMessage> d = data.popFront();
    if (d->containsName("onMetaData")) savedMetadata_ = std::move(d);
  };
  if (cutMade)
    while (data.head && int64_t(data.head->timestamp()) < cutTime) dropDataHead();
  if (channel == MessageChannel::kData && video.empty())
    while (data.head && data.head->next && ts - int64_t(data.head->next->timestamp()) > limit) dropDataHead();
}

void PlaybackMessageQueue::dropVideoBefore(RtmpMessage* cut) {
  MessageList& video = back_[int(MessageChannel::kVideo)];
  std::unique_ptr<RtmpMessage> config;
  while (video.head && video.head != cut) {
    std::unique_ptr<RtmpMessage> d = video.popFront();
    if (d->isAvcSequenceHeader()) config = std::move(d);
  }
  if (config && !(savedVideoConfig_ && sameAs(*savedVideoConfig_, *config))) savedVideoConfig_ = std::move(config);
}

// ---- Seeking inside the buffer ---------------------------------------------------------------

bool PlaybackMessageQueue::seekInBuffer(uint32_t t) {
  ScopedCriticalSection guard(lock);
  // 1. The time must lie in the video or the audio range.
  bool inside = false;
  for (MessageChannel c : {MessageChannel::kVideo, MessageChannel::kAudio}) {
    const MessageList& back = back_[int(c)];
    const MessageList& fwd = forward_[int(c)];
    const RtmpMessage* first = back.head ? back.head : fwd.head;
    const RtmpMessage* last = fwd.tail ? fwd.tail : back.tail;
    if (first && last && first->timestamp() <= t && t <= last->timestamp()) inside = true;
  }
  if (!inside) return false;
  // 2-3.
  seekVideo(t);
  // 4.
  host_->setStreamTimeSeconds(t / 1000.0);
  // 5-6.
  seekAudio(t);
  // 7.
  seekData(t);
  return true;
}

bool PlaybackMessageQueue::seekVideo(uint32_t t) {
  MessageList& fwd = forward_[int(MessageChannel::kVideo)];
  MessageList& back = back_[int(MessageChannel::kVideo)];
  fwd.spliceFront(back);
  RtmpMessage* header = nullptr;
  RtmpMessage* key = nullptr;
  RtmpMessage* n = fwd.head;
  while (n && n->presentationTime() <= int64_t(t)) {
    RtmpMessage* next = n->next;
    if (n->isVideoInfoFrame()) {
      (void)fwd.unlink(n);
    } else if (n->isAvcSequenceHeader()) {
      header = n;
    } else if (n->isKeyframe() && !n->isAvcEndOfSequence()) {
      key = n;
    }
    n = next;
  }
  RtmpMessage* start = key ? key : n;
  if (!start) {
    // No keyframe to start from: everything stays behind.
    back.spliceFront(fwd);
    return false;
  }
  // 3. The decoder needs the configuration right before the start.
  if (header && header->next == start) {
    start = header;
  } else if (header || savedVideoConfig_) {
    std::unique_ptr<RtmpMessage> c = restampedClone(header ? *header : *savedVideoConfig_, start->timestamp());
    if (c) {
      setCompositionTime(*c, 0);
      RtmpMessage* clone = c.get();
      fwd.insertBefore(start, std::move(c));
      start = clone;
    }
  }
  fwd.moveFrontTo(start, back);
  return true;
}

void PlaybackMessageQueue::seekAudio(uint32_t t) {
  MessageList& fwd = forward_[int(MessageChannel::kAudio)];
  MessageList& back = back_[int(MessageChannel::kAudio)];
  fwd.spliceFront(back);
  RtmpMessage* config = nullptr;
  RtmpMessage* n = fwd.head;
  for (; n && n->timestamp() < t; n = n->next)
    if (n->isAacSequenceHeader()) config = n;
  if (n) {
    RtmpMessage* start = n;
    if (config) {
      if (std::unique_ptr<RtmpMessage> c = restampedClone(*config, t)) {
        start = c.get();
        fwd.insertBefore(n, std::move(c));
      }
    }
    fwd.moveFrontTo(start, back);
  } else {
    fwd.moveFrontTo(nullptr, back);
  }
  // 6. An empty message at the target starts the sound's clock there.
  if (host_->audioCodecId() != kNoCodec) {
    const uint32_t streamId = fwd.head ? fwd.head->streamId() : 0;
    if (std::unique_ptr<RtmpMessage> marker = RtmpMessage::create(uint8_t(TagType::kAudio), 0, t, streamId)) {
      marker->overrideTimestamp = 0;
      fwd.prepend(std::move(marker));
    }
  }
}

void PlaybackMessageQueue::seekData(uint32_t t) {
  MessageList& fwd = forward_[int(MessageChannel::kData)];
  MessageList& back = back_[int(MessageChannel::kData)];
  fwd.spliceFront(back);
  const RtmpMessage* metadata = savedMetadata_.get();
  RtmpMessage* n = fwd.head;
  for (; n && n->timestamp() < t; n = n->next)
    if (isMetadataMessage(*n)) metadata = n;
  RtmpMessage* start = n;
  if (metadata) {
    if (std::unique_ptr<RtmpMessage> c = restampedClone(*metadata, t)) {
      start = c.get();
      fwd.insertBefore(n, std::move(c));
    }
  }
  fwd.moveFrontTo(start, back);
}

// ---- Truncation at a switch point -------------------------------------------------------------

void PlaybackMessageQueue::truncateAt(uint32_t t, bool endSequence) {
  ScopedCriticalSection guard(lock);
  dropEarlyAudio = 1;
  for (MessageList& list : forward_) {
    RtmpMessage* n = list.head;
    while (n && n->timestamp() < t) n = n->next;
    while (n) {
      RtmpMessage* next = n->next;
      (void)list.unlink(n);
      n = next;
    }
  }
  MessageList& video = forward_[int(MessageChannel::kVideo)];
  if (endSequence && video.tail && video.tail->isAvc()) {
    if (std::unique_ptr<RtmpMessage> eos = RtmpMessage::create(uint8_t(TagType::kVideo), 6, t, video.tail->streamId())) {
      eos->payload()[0] = 0x17;
      eos->payload()[1] = 0x02;
      eos->flags |= 0x02;
      video.append(std::move(eos));
    }
    lastVideoTimestamp = -1;
  }
}

// ---- Measures of the back buffer and steps ------------------------------------------------------

uint32_t PlaybackMessageQueue::backBufferLength() const {
  ScopedCriticalSection guard(lock);
  uint32_t first = kNoTime, last = 0;
  bool any = false;
  for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo}) {
    const MessageList& list = back_[int(c)];
    if (!list.head) continue;
    any = true;
    first = std::min(first, list.head->timestamp());
    last = std::max(last, list.tail->timestamp());
  }
  if (!any) return 0;
  uint32_t current = currentStreamTime();
  if (current == kNoTime || current < first) current = last;
  return current == first ? 1 : current - first;
}

const RtmpMessage* PlaybackMessageQueue::firstBackBufferMessage() const {
  ScopedCriticalSection guard(lock);
  if (!host_->inBufferSeekEnabled()) return nullptr;
  const RtmpMessage* video = back_[int(MessageChannel::kVideo)].head;
  return video ? video : back_[int(MessageChannel::kAudio)].head;
}

uint32_t PlaybackMessageQueue::backBufferMaxCount() const {
  ScopedCriticalSection guard(lock);
  uint32_t most = 0;
  for (const MessageList& list : back_) most = std::max(most, list.count());
  return most;
}

int64_t PlaybackMessageQueue::stepTarget(int32_t frames) const {
  ScopedCriticalSection guard(lock);
  if (frames == 0) return -1;
  const MessageChannel c = host_->videoCodecId() != kNoCodec ? MessageChannel::kVideo : MessageChannel::kAudio;
  const MessageList& back = back_[int(c)];
  const MessageList& fwd = forward_[int(c)];
  // The back buffer and the forward list as one sequence.
  auto after = [&](const RtmpMessage* m) -> const RtmpMessage* { return m->next ? m->next : m == back.tail ? fwd.head : nullptr; };
  auto before = [&](const RtmpMessage* m) -> const RtmpMessage* { return m->previous ? m->previous : m == fwd.head ? back.tail : nullptr; };
  const int32_t direction = frames > 0 ? 1 : -1;
  auto step = [&](const RtmpMessage* m, int32_t d) { return d > 0 ? after(m) : before(m); };

  // 1.
  const int32_t shown = host_->lastPresentedFrameTime();
  const int64_t current = shown != -1 ? int64_t(shown) : int64_t(host_->streamTimeSeconds() * 1000.0);
  auto farSide = [&](const RtmpMessage* m) { return (m->presentationTime() - current) * direction > 0; };
  // 2.
  const RtmpMessage* m = back.tail;
  while (m && m->presentationTime() > current) m = m->previous;
  if (!m) return -1;
  // 3. Pictures presented after this one may have been sent before it.
  for (int i = 0; i < 5; i++) {
    const RtmpMessage* b = step(m, -direction);
    if (!b) break;
    m = b;
  }
  // 4. Far steps walk most of the way counting frames.
  int64_t remaining = frames > 0 ? int64_t(frames) : -int64_t(frames);
  while (remaining > 5 && m) {
    if (!isStepMarker(*m) && farSide(m)) remaining--;
    m = step(m, direction);
  }
  // 5. The rest by sorting the next presentation times.
  std::vector<int64_t> times;
  for (; m && times.size() < 10; m = step(m, direction))
    if (!isStepMarker(*m) && farSide(m)) times.push_back(m->presentationTime());
  if (direction > 0) std::sort(times.begin(), times.end());
  else std::sort(times.begin(), times.end(), std::greater<int64_t>());
  if (int64_t(times.size()) < remaining) return -1;
  return times[size_t(remaining - 1)];
}

}  // namespace qz::media
