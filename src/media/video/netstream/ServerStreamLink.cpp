// A NetStream's link to its connection's core on a media server.
#include "media/video/netstream/ServerStreamLink.h"

#include <cstring>

#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/SendChannel.h"

namespace qz::media {

namespace {

NetConnectionCoreFinder gFinder = nullptr;

}  // namespace

ServerStreamLink::ServerStreamLink(net::NetConnectionCore* connection, NetStreamObject& owner)
    : connection_(connection), owner_(owner) {}

ServerStreamLink::~ServerStreamLink() {
  if (connection_ && attached_) connection_->detachStream(this);
  for (auto& c : channels_) {
    if (!c) continue;
    std::lock_guard<std::mutex> hold(c->lock);
    if (c->chunkStream && connection_ && connection_->connection())
      connection_->connection()->writer().closeChunkStream(c->chunkStream);
    c->chunkStream = nullptr;
    c->channel = nullptr;
  }
}

void ServerStreamLink::attach(NetStreamCore& stream) {
  stream_ = &stream;
  if (connection_ && !attached_) {
    connection_->attachStream(this);
    attached_ = true;
  }
}

// ---- NetStreamConnection ------------------------------------------------------------------------

const char* ServerStreamLink::url() const { return connection_ ? connection_->uri().c_str() : "null"; }

bool ServerStreamLink::isConnected() const {
  if (!connection_ || connection_->localMode()) return false;
  // NOTE: the connect reply opens the command slot; from then on, while
  // the connection's threads run, the stream has a server.
  return connection_->connection() && connection_->connection()->isOpen() &&
         const_cast<net::NetConnectionCore*>(connection_)->connectSlotState() ==
             net::NetConnectionCore::SlotState::kOpen;
}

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
  if (!channels_[index]) channels_[index] = std::make_unique<ChannelStream>();
  ChannelStream& c = *channels_[index];
  std::lock_guard<std::mutex> hold(c.lock);
  c.link = this;
  c.channel = &channel;
  if (!c.chunkStream) {
    c.chunkStream = connection_->connection()->writer().addChunkStream(
        &ServerStreamLink::channelSource, &c, uint32_t(weight > 0 ? weight : 1), index);
  }
}

void ServerStreamLink::unscheduleChannel(SendChannel& channel) {
  for (auto& c : channels_) {
    if (!c) continue;
    std::lock_guard<std::mutex> hold(c->lock);
    if (c->channel != &channel) continue;
    if (c->chunkStream && connection_ && connection_->connection())
      connection_->connection()->writer().closeChunkStream(c->chunkStream);
    c->chunkStream = nullptr;
    c->channel = nullptr;
  }
}

std::unique_ptr<RtmpMessage> ServerStreamLink::channelSource(void* context, net::RtmpChunkStream*, int32_t) {
  auto* c = static_cast<ChannelStream*>(context);
  std::lock_guard<std::mutex> hold(c->lock);
  if (!c->channel || !c->link->stream_) return nullptr;
  // Messages wait until the server named the stream; they go with its id.
  const uint32_t id = c->link->stream_->streamId;
  if (id == 0) return nullptr;
  std::unique_ptr<RtmpMessage> m = c->channel->pop();
  if (m) m->setStreamId(id);
  return m;
}

bool ServerStreamLink::onStreamStatus(NetStreamCore&, const StatusEvent&) {
  // An ActionScript 3 connection has no fallback for a stream's errors.
  return false;
}

void ServerStreamLink::unlinkStream(NetStreamCore&) {
  if (connection_ && attached_) connection_->detachStream(this);
  attached_ = false;
}

uint32_t ServerStreamLink::clockMillis() { return connection_ ? connection_->connectionClockMillis() : 0; }

uint32_t ServerStreamLink::addResponder(ScriptObject* responder) {
  if (!connection_ || !responder) return 0;
  const uint32_t id = connection_->takeTransactionId();
  owner_.keepResponder(id, responder);
  return id;
}

ScriptObject* ServerStreamLink::findResponder(uint32_t transaction) { return owner_.responderFor(transaction); }

void ServerStreamLink::removeResponder(uint32_t transaction) { owner_.dropResponder(transaction); }

void ServerStreamLink::queueConnectionCommand(std::unique_ptr<RtmpMessage> message) {
  if (!message || !connection_ || !connection_->queue()) return;
  connection_->queue()->queueOutgoing(std::move(message));
  wakeConnection();
}

void ServerStreamLink::createStream(NetStreamCore& stream) {
  attach(stream);
  if (!connection_ || !connection_->queue()) return;
  createTransaction_ = connection_->takeTransactionId();
  // "createStream", the transaction, null: AMF0, behind a 0 byte on AMF3.
  std::vector<uint8_t> body;
  const bool amf3 = connection_->messageEncoding() >= 3;
  if (amf3) body.push_back(0);
  static const char kName[] = "createStream";
  body.push_back(0x02);
  body.push_back(0);
  body.push_back(uint8_t(sizeof kName - 1));
  body.insert(body.end(), kName, kName + sizeof kName - 1);
  const double t = createTransaction_;
  uint64_t bits;
  std::memcpy(&bits, &t, 8);
  body.push_back(0x00);
  for (int i = 7; i >= 0; --i) body.push_back(uint8_t(bits >> (8 * i)));
  body.push_back(0x05);
  std::unique_ptr<RtmpMessage> m =
      RtmpMessage::create(amf3 ? 17 : 20, uint32_t(body.size()), connection_->connectionClockMillis(), 0);
  if (!m || !m->setLength(uint32_t(body.size()))) return;
  std::memcpy(m->payload(), body.data(), body.size());
  queueConnectionCommand(std::move(m));
}

bool ServerStreamLink::takeCreateStreamAnswer(uint32_t transaction, bool isResult, double streamId) {
  if (transaction == 0 || transaction != createTransaction_ || !stream_) return false;
  createTransaction_ = 0;
  if (!isResult || !(streamId > 0) || streamId > 4294967295.0) return true;
  const uint32_t id = uint32_t(streamId);
  {
    // The receive thread finds the stream by its id from now on.
    if (connection_) connection_->lockStreams();
    stream_->streamId = id;
    if (connection_) connection_->unlockStreams();
  }
  bindServerStreamId(*stream_, id);
  // What the server sent before the answer was read waits as orphans.
  if (connection_ && connection_->connection()) {
    std::list<std::unique_ptr<RtmpMessage>> early;
    connection_->connection()->takeOrphans(id, early);
    for (auto& m : early) {
      if (m->type() == 20 || m->type() == 17) deliverOther(std::move(m));
      else if (bufferedDelivery()) deliverBuffered(std::move(m));
      else if (m->type() == 8) deliverAudio(std::move(m));
      else if (m->type() == 9) deliverVideo(std::move(m));
      else deliverData(std::move(m));
    }
  }
  return true;
}

size_t ServerStreamLink::pendingCommands() {
  std::lock_guard<std::mutex> hold(incomingLock_);
  return incoming_.size();
}

// ---- net::NetConnectionStream -------------------------------------------------------------------

uint32_t ServerStreamLink::streamId() const { return stream_ ? stream_->streamId : 0; }

ScriptObject* ServerStreamLink::scriptObject() const { return &owner_; }

void ServerStreamLink::processCommands(int32_t limit) {
  for (int32_t n = 0; n < limit && stream_; ++n) {
    std::unique_ptr<RtmpMessage> m;
    {
      std::lock_guard<std::mutex> hold(incomingLock_);
      if (incoming_.empty()) return;
      m = std::move(incoming_.front());
      incoming_.pop_front();
    }
    stream_->handleCommandMessage(*m);
  }
}

void ServerStreamLink::stop() {
  if (stream_) closeNetStream(*stream_);
}

void ServerStreamLink::release() {
  // The connection's core goes: its lists and writer go with it.
  for (auto& c : channels_) {
    if (!c) continue;
    std::lock_guard<std::mutex> hold(c->lock);
    c->chunkStream = nullptr;
    c->channel = nullptr;
  }
  attached_ = false;
  connection_ = nullptr;
}

// ---- net::RtmpStreamSink ------------------------------------------------------------------------

void ServerStreamLink::accountMessage(uint32_t length, uint8_t type) {
  // Media and data are counted as the stream's queues take them.
  const bool media = type == 8 || type == 9 || type == 15 || type == 18 || type == 40 || type == 41 || type == 50;
  if (!media && stream_) stream_->countMessage(length, type);
}

bool ServerStreamLink::bufferedDelivery() { return stream_ && stream_->playQueue().bufferTime() != 0; }

void ServerStreamLink::deliverBuffered(std::unique_ptr<RtmpMessage> message) {
  if (!stream_ || !message) return;
  stream_->queueMessage(std::move(message), true);
}

void ServerStreamLink::deliverData(std::unique_ptr<RtmpMessage> message) {
  if (stream_ && message) stream_->queueDirect(std::move(message));
}

void ServerStreamLink::deliverAudio(std::unique_ptr<RtmpMessage> message) {
  if (stream_ && message) stream_->deliverLiveAudio(std::move(message));
}

void ServerStreamLink::deliverVideo(std::unique_ptr<RtmpMessage> message) {
  if (stream_ && message) stream_->queueDirect(std::move(message));
}

void ServerStreamLink::deliverOther(std::unique_ptr<RtmpMessage> message) {
  if (!message || (message->type() != 20 && message->type() != 17)) return;
  std::lock_guard<std::mutex> hold(incomingLock_);
  incoming_.push_back(std::move(message));
}

void ServerStreamLink::streamBegin(bool fresh) {
  if (stream_) stream_->streamBegin(fresh);
}

void ServerStreamLink::markEndOfData() {
  if (!stream_) return;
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
    ScopedCriticalSection hold(stream_->playQueue().lock);
    stream_->playQueue().serverStream = 1;
  }
  // A recorded stream always plays from a buffer.
  if (stream_->bufferTimeMs == 0 || stream_->bufferTimeZero) stream_->setBufferTime(stream_->minProgressiveBufferMs);
}

// ---- Installation -------------------------------------------------------------------------------

void installServerStreamLinks(NetConnectionCoreFinder finder) {
  gFinder = finder;
  NetStreamObject::setServerLinkFactory(
      finder ? [](ScriptObject* connection, NetStreamObject& stream) -> std::unique_ptr<NetStreamConnection> {
        net::NetConnectionCore* core = gFinder ? gFinder(connection) : nullptr;
        if (!core) return nullptr;
        return std::make_unique<ServerStreamLink>(core, stream);
      }
             : nullptr);
}

}  // namespace qz::media
