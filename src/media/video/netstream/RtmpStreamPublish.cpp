// Publishing and the send side of a NetStream: the stream source's publish
// (to a server, on direct connections, in a group); `sendStreamMessage`,
// through which every outgoing message goes (the publish queue, a send
// channel, or copies for direct subscribers); the publish queue's two
// feeders, which ride on the stream's send channels; the small messages a
// publisher writes itself (sample access, StreamBegin) and NetStream.send's
// data messages.

#include <cstring>
#include <string>
#include <vector>

#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/MulticastStreams.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreams.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/netstream/SendChannel.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::media {

namespace {

// AMF0, as much as the messages written here need.
void amfString(std::vector<uint8_t>& out, const char* text) {
  const size_t n = std::strlen(text);
  out.push_back(2);
  out.push_back(uint8_t(n >> 8));
  out.push_back(uint8_t(n));
  out.insert(out.end(), text, text + n);
}
void amfBoolean(std::vector<uint8_t>& out, bool value) {
  // One insert: gcc's overflow check misreads a push_back right after the
  // string's insert as writing past the vector's end.
  out.insert(out.end(), {uint8_t(1), uint8_t(value ? 1 : 0)});
}

/// A feeder of the publish queue: the stream's send channel of the same
/// index pulls from the queue whenever its own list is empty, each message
/// stamped with the queue's stream id. So the connection schedules the
/// queue's media with the channel's weight and needs nothing more.
class PublishChannel final : public PublishFeeder {
 public:
  PublishChannel(PublishMessageQueue& queue, SendChannel& channel, int32_t index)
      : queue_(queue), channel_(channel), index_(index) {
    channel_.setPullSource(&PublishChannel::pull, this);
  }
  /// No pull reaches the queue once this returns.
  ~PublishChannel() override { channel_.setPullSource(nullptr, nullptr); }

 private:
  static std::unique_ptr<RtmpMessage> pull(void* self) {
    auto* c = static_cast<PublishChannel*>(self);
    std::unique_ptr<RtmpMessage> m = c->queue_.pull(c->index_);
    if (m) m->setStreamId(c->queue_.streamId());
    return m;
  }

  PublishMessageQueue& queue_;
  SendChannel& channel_;
  int32_t index_;
};

/// A publish name's text in the descriptions: without its leading "/",
/// "NULL" when there is none.
std::string noticeName(const PryleString& name) {
  if (name.length() == 0) return "NULL";
  return name.text()[0] == '/' ? std::string(name.text() + 1) : std::string(name.text());
}

}  // namespace

// ---- publish ------------------------------------------------------------------------------------

bool RtmpStreamSource::publish(StreamRequest& request) {
  NetStreamCore& c = core_;
  // A subscriber of a peer's stream has nothing to publish.
  if (c.isPeerSubscriber()) {
    (void)c.raiseStatus("NetStream.Publish.Failed", "error");
    return true;
  }
  // 1.
  if (c.streamMode == 2) c.close(/*keepSource=*/false);
  // 2.
  const ScriptValue first = request.user(0);
  const bool publishing = !(isBooleanValue(first) && !valueToBoolean(first));
  c.streamMode = publishing ? 1 : 0;
  c.applyBufferTime(/*flush=*/true);
  // 3.
  {
    const int32_t clock = c.peerClockTime();
    ScopedCriticalSection hold(c.timeLock);
    c.timeBaseSeconds = double(clock) / 1000.0;
    c.timeSeconds = 0;
  }
  c.paused = false;
  // 4.
  if (c.directConnections) return publishDirect(request, publishing);
  if (c.isGroupStream()) {
    if (publishing) {
      std::string name;
      VmCore* vm = requestVm(c, owner_);
      if (isStringValue(first) && vm) name = utf8String(valueToString(vm, first));
      if (name.empty() || !groupPublish(c, name)) {
        (void)c.raiseStatus("NetStream.Publish.BadName", "error");
        return true;
      }
      c.publishName = ("/" + name).c_str();
      const std::string text = noticeName(c.publishName) + " is now published.";
      (void)c.raiseStatus("NetStream.Publish.Start", "status", text.c_str());
    } else {
      groupUnpublish(c);
      const std::string text = noticeName(c.publishName) + " is now unpublished.";
      c.publishName.clear();
      (void)c.raiseStatus("NetStream.Unpublish.Success", "status", text.c_str());
    }
    return true;
  }
  // The server answers with the publish status.
  return false;
}

bool RtmpStreamSource::publishDirect(StreamRequest& request, bool publishing) {
  NetStreamCore& c = core_;
  // The subscribers of a direct publisher are the peer layer's, which is not
  // built: the notices to them have no one to reach, the remote side's go
  // through sendRemoteStatus.
  if (!publishing) {
    const std::string text = noticeName(c.publishName) + " is now unpublished.";
    c.sendRemoteStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
    c.publishName.clear();
    (void)c.raiseStatus("NetStream.Unpublish.Success", "status", text.c_str());
    return true;
  }
  // 1. A non-empty text names the stream, always with one leading "/".
  const ScriptValue first = request.user(0);
  std::string name;
  VmCore* vm = requestVm(c, owner_);
  if (isStringValue(first) && vm) name = utf8String(valueToString(vm, first));
  if (name.empty()) {
    (void)c.raiseStatus("NetStream.Publish.BadName", "error");
    return true;
  }
  if (name[0] != '/') name.insert(name.begin(), '/');
  // 3. The old name's end goes to the remote side.
  if (c.publishName.length() != 0) {
    const std::string old = noticeName(c.publishName) + " is now unpublished.";
    c.sendRemoteStatus("status", "NetStream.Play.UnpublishNotify", old.c_str());
  }
  c.publishName = name.c_str();
  // 7.
  const std::string text = noticeName(c.publishName) + " is now published.";
  (void)c.raiseStatus("NetStream.Publish.Start", "status", text.c_str());
  return true;
}

// ---- close --------------------------------------------------------------------------------------

void NetStreamCore::unpublishForClose() {
  // 1. A publisher to peers or to a group tells its far side the name is gone.
  if ((directConnections || isGroupStream()) && publishName.length() != 0) {
    const std::string text = noticeName(publishName) + " is now unpublished.";
    sendRemoteStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
    (void)raiseStatus("NetStream.Unpublish.Success", "status", text.c_str());
    publishName.clear();
  }
  // Its subscribers wait among the connection's unconnected peer streams.
  if (directConnections) releaseSubscribers(*this);
  // 2.
  if (isPeerSubscriber()) (void)raiseStatus("NetStream.Play.Stop", "status");
}

// ---- The publish queue's feeders ----------------------------------------------------------------

std::unique_ptr<PublishFeeder> NetStreamCore::PublishLink::createFeeder(PublishMessageQueue& queue,
                                                                         int32_t channel) {
  if (channel != 0 && channel != 1) return nullptr;
  return std::make_unique<PublishChannel>(queue, core_.sendChannels[channel], channel);
}

// ---- Outgoing messages --------------------------------------------------------------------------

bool NetStreamCore::speaksAmf3() const {
  auto* owner = dynamic_cast<NetStreamObject*>(scriptOwner());
  return owner != nullptr && owner->connectionState().objectEncoding >= 3;
}

bool NetStreamCore::isGroupStream() const {
  const char* spec = peerSpec.text();
  return peerSpec.length() >= 2 && (spec[0] == 'G' || spec[0] == 'g') && spec[1] == ':';
}

bool NetStreamCore::isPeerSubscriber() const { return !peerSpecEmpty() && !isGroupStream(); }

std::unique_ptr<RtmpMessage> NetStreamCore::makeStreamMessage(uint8_t amf0Type, const uint8_t* body,
                                                              uint32_t length, uint32_t timestamp) {
  const bool amf3 = speaksAmf3();
  const uint8_t type = amf3 ? (amf0Type == 20 ? 17 : 15) : amf0Type;
  const uint32_t lead = amf3 ? 1 : 0;
  // A data size has 24 bits.
  if (uint64_t(length) + lead > 0xFFFFFFu) return nullptr;
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, length + lead, timestamp, streamId);
  if (!m) return nullptr;
  if (lead) m->payload()[0] = 0;
  if (length) std::memcpy(m->payload() + lead, body, length);
  return m;
}

void NetStreamCore::sendStreamMessage(std::unique_ptr<RtmpMessage> message, int32_t channel, bool viaPublishQueue) {
  if (!message) return;
  if (directConnections) {
    // A publisher to peers sends nothing itself: each subscriber a copy.
    sendToSubscribers(*this, *message, channel);
    return;
  }
  if (streamId != 0) message->setStreamId(streamId);
  const bool media = message->channel() == MessageChannel::kAudio || message->channel() == MessageChannel::kVideo;
  if (viaPublishQueue && media && publishQueue_->isActive()) {
    // Counted in the meters as it is sent, but for what the drop policy refuses.
    const uint32_t length = message->dataSize();
    const uint8_t type = message->type();
    if (publishQueue_->enqueue(std::move(message))) countMessage(length, type);
    return;
  }
  if (channel < 0 || channel > 3) return;
  countMessage(message->dataSize(), message->type());
  sendChannels[channel].push(std::move(message));
  if (connection) connection->wakeConnection();
}

void NetStreamCore::sendSampleAccess() {
  std::vector<uint8_t> body;
  amfString(body, "|RtmpSampleAccess");
  amfBoolean(body, publishAudioSampleAccess);
  amfBoolean(body, publishVideoSampleAccess);
  const int32_t t = peerClockTime();
  sendStreamMessage(makeStreamMessage(18, body.data(), uint32_t(body.size()), uint32_t(t)), 2, false);
}

void NetStreamCore::sendStreamBegin() {
  sendSampleAccess();
  const uint8_t event[6] = {0, 0, uint8_t(streamId >> 24), uint8_t(streamId >> 16), uint8_t(streamId >> 8),
                            uint8_t(streamId)};
  const uint32_t now = connection ? connection->clockMillis() : 0;
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(4, sizeof event, now, streamId);
  if (!m) return;
  std::memcpy(m->payload(), event, sizeof event);
  sendStreamMessage(std::move(m), 2, false);
}

void NetStreamCore::sendDataMessage(const uint8_t* body, uint32_t length) {
  if (streamMode != 1 && !isPeerSubscriber()) return;
  if (!connection || connection->isNullConnection()) {
    updatePublishTime();
    return;
  }
  sendStreamMessage(makeStreamMessage(18, body, length, uint32_t(peerClockTime())), 2, false);
  updatePublishTime();
}

void NetStreamCore::updatePublishTime() {
  if (streamMode != 1) return;
  // The clock the time base was taken from at publish.
  const double t = double(peerClockTime()) / 1000.0;
  ScopedCriticalSection hold(timeLock);
  timeSeconds = t - timeBaseSeconds;
}

}  // namespace qz::media
