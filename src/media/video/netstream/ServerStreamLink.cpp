// A NetStream's link to its connection's core on a media server.
#include "media/video/netstream/ServerStreamLink.h"

#include <atomic>
#include <cstring>

#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/SendChannel.h"
#include "net/rtmp/NetConnectionService.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyBridge.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz::media {

namespace {

// The counter is shared by all links of the process. It is atomic, so links made on different
// threads still get different serials; the first one is 1.
std::atomic<uint64_t>& nextSerial() {
  static std::atomic<uint64_t> serial{0};
  return serial;
}

/// The ActionScript 3 NetStream's part: its responders, netStatus events
/// and client.
class ScriptStreamOwner final : public StreamLinkOwner {
 public:
  // The owner is not null here, because the link's constructor makes this adapter just for a real
  // stream object.
  explicit ScriptStreamOwner(NetStreamObject* owner) : owner_(owner) {}
  ScriptObject* scriptObject() const override { return owner_; }
  bool keepResponder(uint32_t transaction, ScriptObject* responder) override {
    owner_->keepResponder(transaction, responder);
    // A script stream accepts every responder, so addResponder hands out the number it took.
    return true;
  }
  ScriptObject* responderFor(uint32_t transaction) override { return owner_->responderFor(transaction); }
  void dropResponder(uint32_t transaction) override { owner_->dropResponder(transaction); }
  void queuedStatus(NetStreamCore*, const char* code, const char* level, const char* extraName,
                    double extraValue) override {
    StatusEvent event;
    event.code = code;
    event.level = level;
    (void)owner_->dispatchNetStatus(event, extraName, extraValue);
  }
  bool callScript(const char* name, const legacy::LegacyValue* args, int32_t count,
                  legacy::LegacyValue* result) override {
    Toplevel* top = owner_->toplevel();
    if (!top || !name || count < 0) return false;
    // Converting an argument may collect: the ones before wait where the
    // collector scans as it scans a stack.
    std::vector<ScriptValue> argv(size_t(count) + 1, kUndefinedValue);
    // The root records the vector's address and size, so argv must not grow from here on. It
    // starts out filled with undefined, which lets a collection in the middle of the loop scan the
    // slots not yet converted. The extra slot keeps the buffer non-empty for a call without
    // arguments.
    CollectorRoot root(top->core()->gc(), argv.data(), argv.size() * sizeof(ScriptValue), CollectorRoot::kStackLike);
    for (int32_t i = 0; i < count; ++i) argv[size_t(i)] = legacy::legacyValueToScriptValue(top, args[i]);
    ScriptValue returned = kUndefinedValue;
    const bool called = owner_->callClient(name, argv.data(), uint32_t(count), &returned);
    PlayerVmCore* pc = PlayerVmCore::of(owner_->core());
    legacy::LegacyRuntime* rt = pc && pc->player() ? pc->player()->legacyRuntime() : nullptr;
    // The caller's result is left untouched when the handler was not called or the player has no
    // legacy runtime.
    if (called && result && rt) *result = legacy::scriptValueToLegacyValue(top, *rt, returned, nullptr);
    return called;
  }
  // A handler run by the pass must not free the stream another part of the
  // pass still serves.
  void pin(net::NetConnectionPins& pins) override { pins.pin(static_cast<ScriptObject*>(owner_)); }

 private:
  NetStreamObject* owner_;
};

}  // namespace

// A null owner stays null instead of being wrapped, which is why the methods below test owner_
// before they use it.
ServerStreamLink::ServerStreamLink(net::NetConnectionCore* connection, NetStreamObject* owner)
    : ServerStreamLink(connection, owner ? std::make_unique<ScriptStreamOwner>(owner) : nullptr) {}

ServerStreamLink::ServerStreamLink(net::NetConnectionCore* connection, std::unique_ptr<StreamLinkOwner> owner)
    : connection_(connection), serial_(double(nextSerial().fetch_add(1) + 1)), owner_(std::move(owner)) {}

// The link leaves the connection's list first, then closes its chunk streams. The writer holds the
// address of each ChannelStream as its callback context, so they must be closed before the members
// are destroyed.
ServerStreamLink::~ServerStreamLink() {
  if (connection_ && attached_) connection_->detachStream(this);
  for (auto& c : channels_) {
    if (c) closeChannelStream(*c);
  }
}

// Both pointers are taken out under the lock, so a second call finds no chunk stream to close
// again, and a channelSource call that gets the lock afterwards finds no channel and sends
// nothing.
void ServerStreamLink::closeChannelStream(ChannelStream& c) {
  net::RtmpChunkStream* stream;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    stream = c.chunkStream;
    c.chunkStream = nullptr;
    c.channel = nullptr;
  }
  // Outside the channel's lock: the writer holds its own lock while it asks
  // the channel for a message, so closing under the channel's would deadlock.
  if (stream && connection_ && connection_->connection()) connection_->connection()->writer().closeChunkStream(stream);
}

void ServerStreamLink::attachStream(NetStreamCore& stream) {
  // The stream is set before the connection learns of the link, so calls that arrive through the
  // connection find it. A later call may change the stream but does not attach twice.
  stream_ = &stream;
  if (connection_ && !attached_) {
    connection_->attachStream(this);
    attached_ = true;
  }
}

// ---- NetStreamConnection ------------------------------------------------------------------------

const char* ServerStreamLink::url() const { return connection_ ? connection_->uri().c_str() : "null"; }

bool ServerStreamLink::isConnected() const {
  // A connection in local mode has no server, so it counts as not connected however far it has
  // got.
  if (!connection_ || connection_->localMode()) return false;
  // NOTE: the connect reply opens the command slot; from then on, while
  // the connection's threads run, the stream has a server.
  return connection_->connection() && connection_->connection()->isOpen() &&
         const_cast<net::NetConnectionCore*>(connection_)->connectSlotState() ==
             net::NetConnectionCore::SlotState::kOpen;
}

// This is not the opposite of isConnected: while a server connection is still waiting for its
// connect reply, both return false.
bool ServerStreamLink::isNullConnection() const { return !connection_ || connection_->localMode(); }

uint32_t ServerStreamLink::serverCapabilities() const {
  return connection_ ? uint32_t(connection_->capabilities()) : 0;
}

void ServerStreamLink::queueControlMessage(const uint8_t* bytes, uint32_t length) {
  if (connection_ && connection_->connection()) connection_->connection()->writer().queueUserControl(bytes, length);
}

void ServerStreamLink::wakeConnection() {
  if (connection_ && connection_->connection()) connection_->connection()->wake();
}

void ServerStreamLink::scheduleChannel(SendChannel& channel, int32_t index, int32_t weight) {
  if (index < 0 || index > 3 || !connection_ || !connection_->connection()) return;
  // The entry is made once and kept after unscheduling, because the writer is given its address.
  if (!channels_[index]) channels_[index] = std::make_unique<ChannelStream>();
  ChannelStream& c = *channels_[index];
  std::lock_guard<std::mutex> hold(c.lock);
  c.link = this;
  c.channel = &channel;
  // Scheduling an index again just exchanges the channel behind the existing chunk stream; the new
  // weight is not applied then. A weight of 0 or less is raised to 1.
  if (!c.chunkStream) {
    c.chunkStream = connection_->connection()->writer().addChunkStream(
        &ServerStreamLink::channelSource, &c, uint32_t(weight > 0 ? weight : 1), index);
  }
}

void ServerStreamLink::unscheduleChannel(SendChannel& channel) {
  for (auto& c : channels_) {
    if (!c) continue;
    bool mine;
    {
      // The lock is held just for the comparison. closeChannelStream takes the same mutex, which
      // is not recursive, so calling it inside this block would hang.
      std::lock_guard<std::mutex> hold(c->lock);
      mine = c->channel == &channel;
    }
    if (mine) closeChannelStream(*c);
  }
}

// The connection's writer calls this when it wants the next message for a chunk stream; null means
// there is nothing to send now. The entry's lock is taken before the channel's own lock in pop,
// and other code must keep that order.
std::unique_ptr<RtmpMessage> ServerStreamLink::channelSource(void* context, net::RtmpChunkStream*, int32_t) {
  auto* c = static_cast<ChannelStream*>(context);
  std::lock_guard<std::mutex> hold(c->lock);
  if (!c->channel || !c->link->stream_) return nullptr;
  // Messages wait until the server named the stream; they go with its id.
  const uint32_t id = c->link->stream_->streamId;
  // The test comes before pop, since a message popped without a stream id would already be off the
  // queue and would be lost.
  if (id == 0) return nullptr;
  std::unique_ptr<RtmpMessage> m = c->channel->pop();
  if (m) m->setStreamId(id);
  return m;
}

bool ServerStreamLink::onStreamStatus(NetStreamCore& stream, const StatusEvent& event) {
  // An ActionScript 3 connection has no fallback for a stream's errors.
  return owner_ && owner_->onStreamStatus(stream, event);
}

void ServerStreamLink::unlinkStream(NetStreamCore&) {
  if (connection_ && attached_) connection_->detachStream(this);
  // Clearing the flag keeps the destructor from detaching a second time.
  attached_ = false;
}

uint32_t ServerStreamLink::clockMillis() { return connection_ ? connection_->connectionClockMillis() : 0; }

uint32_t ServerStreamLink::addResponder(ScriptObject* responder) {
  if (!connection_ || !responder || !owner_) return 0;
  // The number is taken before the owner is asked, so a refusal leaves a gap in the connection's
  // numbering. The caller sees 0, which stands for no responder.
  const uint32_t id = connection_->takeTransactionId();
  return owner_->keepResponder(id, responder) ? id : 0;
}

ScriptObject* ServerStreamLink::findResponder(uint32_t transaction) {
  return owner_ ? owner_->responderFor(transaction) : nullptr;
}

void ServerStreamLink::removeResponder(uint32_t transaction) {
  if (owner_) owner_->dropResponder(transaction);
}

void ServerStreamLink::queueConnectionCommand(std::unique_ptr<RtmpMessage> message) {
  if (!message || !connection_ || !connection_->queue()) return;
  // The message is queued before the wake-up, so the woken connection finds it.
  connection_->queue()->queueOutgoing(std::move(message));
  wakeConnection();
}

// Once the server has named the stream, the messages that came too early are replayed in arrival
// order. Commands go to the incoming list whatever the buffer time is. The rest goes to the
// playback queue when there is a buffer time, and otherwise by type, so with a buffer time of 0 a
// type 18 message ends in deliverData.
void ServerStreamLink::streamIdBound(NetStreamCore& stream) {
  if (&stream != stream_ || !connection_ || !connection_->connection()) return;
  // What the server sent before the answer was read waits as orphans.
  std::list<std::unique_ptr<RtmpMessage>> early;
  connection_->connection()->takeOrphans(stream.streamId, early);
  connection_->lockStreams();
  for (auto& m : early) {
    if (m->type() == 20 || m->type() == 17) deliverOther(std::move(m));
    else if (bufferedDelivery()) deliverBuffered(std::move(m));
    else if (m->type() == 8) deliverAudio(std::move(m));
    else if (m->type() == 9) deliverVideo(std::move(m));
    else deliverData(std::move(m));
  }
  connection_->unlockStreams();
}

size_t ServerStreamLink::pendingCommands() {
  std::lock_guard<std::mutex> hold(incomingLock_);
  return incoming_.size();
}

// ---- net::NetConnectionStream -------------------------------------------------------------------

uint32_t ServerStreamLink::streamId() const { return stream_ ? stream_->streamId : 0; }

ScriptObject* ServerStreamLink::scriptObject() const { return owner_ ? owner_->scriptObject() : nullptr; }

// Handles at most limit commands, oldest first, and leaves the rest for the next call: with 8
// waiting and a limit of 5, 3 remain.
void ServerStreamLink::processCommands(int32_t limit) {
  for (int32_t n = 0; n < limit && stream_; ++n) {
    std::unique_ptr<RtmpMessage> m;
    {
      std::lock_guard<std::mutex> hold(incomingLock_);
      if (incoming_.empty()) return;
      m = std::move(incoming_.front());
      incoming_.pop_front();
    }
    // The lock is already released here, so deliverOther can append new commands while this one is
    // being handled.
    stream_->handleCommandMessage(*m);
  }
}

void ServerStreamLink::stop() {
  if (stream_) closeNetStream(*stream_);
}

void ServerStreamLink::queuedStatus(const char* code, const char* level, const char* extraName, double extraValue) {
  if (owner_) owner_->queuedStatus(stream_, code, level, extraName, extraValue);
}

bool ServerStreamLink::callScript(const char* name, const legacy::LegacyValue* args, int32_t count,
                                  legacy::LegacyValue* result) {
  return owner_ && owner_->callScript(name, args, count, result);
}

void ServerStreamLink::release() {
  // The connection's core goes: its lists and writer go with it.
  for (auto& c : channels_) {
    if (!c) continue;
    std::lock_guard<std::mutex> hold(c->lock);
    // The chunk stream is forgotten rather than closed, because the writer that owns it is going
    // away as well.
    c->chunkStream = nullptr;
    c->channel = nullptr;
  }
  // With both members cleared, the destructor makes no more calls on the connection, and the
  // methods that need one return early or report none.
  attached_ = false;
  connection_ = nullptr;
}

void ServerStreamLink::pin(net::NetConnectionPins& pins) {
  if (owner_) owner_->pin(pins);
}

// ---- net::RtmpStreamSink ------------------------------------------------------------------------

void ServerStreamLink::accountMessage(uint32_t length, uint8_t type) {
  // Media and data are counted as the stream's queues take them.
  const bool media = type == 8 || type == 9 || type == 15 || type == 18 || type == 40 || type == 41 || type == 50;
  // A type 20 command is counted here, for example, while a type 8 message is left to the queues
  // and so is not counted twice.
  if (!media && stream_) stream_->countMessage(length, type);
}

// Any buffer time other than 0 sends media through the playback queue; 0 means live delivery,
// where the three methods for data, audio and video are used.
bool ServerStreamLink::bufferedDelivery() { return stream_ && stream_->playQueue().bufferTime() != 0; }

void ServerStreamLink::deliverBuffered(std::unique_ptr<RtmpMessage> message) {
  if (!stream_ || !message) return;
  stream_->queueMessage(std::move(message), true);
}

void ServerStreamLink::deliverData(std::unique_ptr<RtmpMessage> message) {
  if (stream_ && message) stream_->queueDirect(std::move(message));
}

void ServerStreamLink::deliverAudio(std::unique_ptr<RtmpMessage> message) {
  // Live audio has its own path into the stream, while live video and data share queueDirect.
  if (stream_ && message) stream_->deliverLiveAudio(std::move(message));
}

void ServerStreamLink::deliverVideo(std::unique_ptr<RtmpMessage> message) {
  if (stream_ && message) stream_->queueDirect(std::move(message));
}

void ServerStreamLink::deliverOther(std::unique_ptr<RtmpMessage> message) {
  // Just the two command types are kept; a message of another type is destroyed here. Kept
  // commands wait for processCommands, so no script runs during delivery.
  if (!message || (message->type() != 20 && message->type() != 17)) return;
  std::lock_guard<std::mutex> hold(incomingLock_);
  incoming_.push_back(std::move(message));
}

void ServerStreamLink::streamBegin(bool fresh) {
  if (stream_) stream_->streamBegin(fresh);
}

void ServerStreamLink::markEndOfData() {
  if (!stream_) return;
  // The end is noted twice, on the stream and in its playback queue.
  stream_->serverInputEnded = true;
  stream_->playQueue().markEnded();
}

void ServerStreamLink::bufferEvent(int32_t type) {
  if (stream_) stream_->addBufferMarker(uint16_t(type));
}

void ServerStreamLink::positionReport(uint32_t position, bool seek) {
  (void)seek;
  if (stream_) stream_->truncateForServer(position, false);
}

void ServerStreamLink::recorded() {
  if (!stream_) return;
  {
    // The flag is written under the queue's lock, and the block ends that lock before the buffer
    // time is set below.
    ScopedCriticalSection hold(stream_->playQueue().lock);
    stream_->playQueue().serverStream = 1;
  }
  // A recorded stream always plays from a buffer.
  if (stream_->bufferTimeMs == 0 || stream_->bufferTimeZero) stream_->setBufferTime(stream_->minProgressiveBufferMs);
}

}  // namespace qz::media
