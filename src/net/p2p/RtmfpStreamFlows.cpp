// The controller's share of NetStreams on an RTMFP connection: each stream's
// messages go on flows of their own, one per message class, opened on the
// session of the peer flow that plays the stream, towards the far peer the
// stream plays from (the server introducing it), or on the session of the
// flow that answers the server's. A stream with more than one open flow
// tells its peer, by the flow-sync control message, how many flows meet at
// each synchronisation point; the receiving end holds its flows back until
// all have arrived. Flows a peer opens that answer none of ours wait in the
// pending list until the connection takes them for a stream or refuses them.
// Network thread, except the synchronous doors at the end.

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "net/p2p/RtmfpController.h"
#include "net/p2p/RtmfpFlowMessage.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"

namespace qz::net {

namespace {

constexpr int32_t kStreamClassAudio = 0;
constexpr int32_t kStreamClassVideo = 1;
constexpr int32_t kStreamClassData = 2;
constexpr int32_t kStreamClassCount = 4;
constexpr uint32_t kStreamRecvBuffer = 0xfffc00;
constexpr int32_t kStreamReliable = -2;

int32_t streamClassOf(uint8_t type) {
  if (type == 8 || type == 40) return kStreamClassAudio;
  if (type == 9 || type == 41) return kStreamClassVideo;
  if (type == 23) return 3;
  return kStreamClassData;
}

/// Priority and buffer capacity of a stream's flow of each class.
int32_t streamPriorityOf(int32_t messageClass) {
  static const int32_t kPriorities[kStreamClassCount] = {6, 4, 5, 3};
  return kPriorities[messageClass];
}
int32_t streamCapacityOf(int32_t messageClass) { return messageClass == kStreamClassData ? INT32_MAX : 131072; }

std::string streamHexOf(const uint8_t* bytes, uint32_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint32_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string streamNonceText(const rtmfp::Flow* flow, bool nearNonce) {
  uint8_t nonce[64];
  const uint32_t n = nearNonce ? flow->copyNearNonce(nonce, sizeof nonce) : flow->copyFarNonce(nonce, sizeof nonce);
  return streamHexOf(nonce, std::min<uint32_t>(n, sizeof nonce));
}

}  // namespace

/// A flow slot: its stream's record and its class; a stream flow's user
/// context is its slot.
struct RtmfpStreamFlowSlot {
  RtmfpController::PeerStream* owner = nullptr;
  int32_t messageClass = 0;
  rtmfp::SendFlow* flow = nullptr;  ///< Borrowed: `flows_` holds it.
};

struct RtmfpController::PeerStream {
  NetConnectionStream* stream = nullptr;
  uint32_t streamId = 0;
  RtmfpStreamFlowSlot slots[kStreamClassCount];
  /// The context of the flows that answer ours and of the incoming peer flow.
  RtmfpStreamFlowSlot incomingSlot;
  /// Receive flows of the stream (retained), the one a playing peer opened.
  std::vector<rtmfp::RecvFlow*> receiveFlows;
  rtmfp::RecvFlow* peerFlow = nullptr;
  /// The far peer the stream plays from (32 bytes), empty for none.
  std::string farPeerId;
  bool peerRefused = false;
  bool peerClosed = false;
  bool counted = false;
  std::string farId, nearNonce, farNonce;
  rtmfp::FlowSyncTable* syncTable = nullptr;  ///< Retained, made on first use.
  uint32_t lastSyncId = 0;
  uint32_t lastSyncCount = 0;
  /// The count of each sync point heard, in order (one entry per id).
  std::vector<uint32_t> syncCounts;
  int32_t reliableAudio = 1;
  bool audioSwitch = false;
  bool reliableVideo = false;
  bool reliableData = false;
  /// 1 after a data message, 2 after any other, 0 before the first.
  uint8_t lastMessageClass = 0;

  PeerStream() {
    for (int32_t i = 0; i < kStreamClassCount; ++i) {
      slots[i].owner = this;
      slots[i].messageClass = i;
    }
    incomingSlot.owner = this;
    incomingSlot.messageClass = -1;
  }
  int32_t openFlows() const {
    int32_t n = 0;
    for (const RtmfpStreamFlowSlot& slot : slots) n += slot.flow && slot.flow->isOpen();
    return n;
  }
  bool anySendFlow() const {
    for (const RtmfpStreamFlowSlot& slot : slots)
      if (slot.flow) return true;
    return false;
  }
};

uint32_t RtmfpController::streamIdOf(const PeerStream* peer) { return peer ? peer->streamId : 0; }

// ---- Finding ---------------------------------------------------------------------------------------------------

RtmfpController::PeerStream* RtmfpController::peerStreamOf(const NetConnectionStream* stream) const {
  for (PeerStream* peer : peerStreams_)
    if (peer->stream == stream) return peer;
  return nullptr;
}

RtmfpController::PeerStream* RtmfpController::peerStreamById(uint32_t streamId) const {
  if (streamId == 0) return nullptr;
  for (PeerStream* peer : peerStreams_)
    if (peer->streamId == streamId) return peer;
  return nullptr;
}

RtmfpController::PeerStream* RtmfpController::peerStreamOfFlow(const rtmfp::Flow* flow) const {
  for (PeerStream* peer : peerStreams_) {
    for (const RtmfpStreamFlowSlot& slot : peer->slots)
      if (slot.flow == flow) return peer;
    for (const rtmfp::RecvFlow* r : peer->receiveFlows)
      if (r == flow) return peer;
  }
  return nullptr;
}

// ---- Opening and sending ---------------------------------------------------------------------------------------

int32_t RtmfpController::openPeerStreamFlow(uint32_t streamId, int32_t messageClass, PeerStream* peer,
                                            rtmfp::SendFlow** out) {
  if (out) *out = nullptr;
  if (!peer || messageClass < 0 || messageClass >= kStreamClassCount) return 1;
  RtmfpStreamFlowSlot& slot = peer->slots[messageClass];
  if (slot.flow) {
    if (out) *out = slot.flow;
    return 0;
  }
  const rtmfp::FlowMetadata metadata(rtmfp::kReceiveInOrder, streamId);
  const int32_t priority = streamPriorityOf(messageClass);
  const int32_t capacity = streamCapacityOf(messageClass);
  rtmfp::SendFlow* flow = nullptr;
  const rtmfp::RecvFlow* associateWith = nullptr;
  if (peer->peerFlow) {
    // A peer plays the stream: its flows go back on that peer's session.
    flow = instance_->openFlowOnSession(peer->peerFlow, &metadata, capacity, priority, &slot);
    associateWith = peer->peerFlow;
  } else if (!peer->farPeerId.empty()) {
    // The stream plays from a far peer, whom the server introduces.
    if (peer->peerRefused) return 1;
    rtmfp::NetAddress server;
    std::vector<const rtmfp::NetAddress*> candidates;
    sockaddr_storage address{};
    uint32_t length = sizeof address;
    if (serverFlow_ && serverFlow_->peerAddress(reinterpret_cast<sockaddr*>(&address), &length) &&
        server.setFromSockaddr(reinterpret_cast<sockaddr*>(&address))) {
      candidates.push_back(&server);
    }
    flow = instance_->openFlowToPeer(candidates.data(), uint32_t(candidates.size()), 0,
                                     reinterpret_cast<const uint8_t*>(peer->farPeerId.data()),
                                     uint32_t(peer->farPeerId.size()), &metadata, capacity, priority, &slot);
  } else if (defaultPeerFlow_) {
    flow = instance_->openFlowOnSession(defaultPeerFlow_, &metadata, capacity, priority, &slot);
    associateWith = defaultPeerFlow_;
  }
  if (!flow) return 1;
  if (associateWith) flow->setReturnAssociation(associateWith);
  flow->markHandedOut();
  flow->requestWritable();
  slot.flow = flow;
  flows_.push_back(flow);
  if (out) *out = flow;
  if (peer->openFlows() > 1) writeFlowSync(peer);
  return 0;
}

void RtmfpController::writeFlowSync(PeerStream* peer) {
  const uint32_t count = uint32_t(peer->openFlows());
  if (count == 0) return;
  // One sync point: the same id on every open flow of the stream.
  const uint32_t id = ++flowSyncId_;
  const std::vector<uint8_t> message = writeRtmfpControl(RtmfpControlKind::kFlowSync, id, count);
  for (RtmfpStreamFlowSlot& slot : peer->slots)
    if (slot.flow && slot.flow->isOpen()) slot.flow->write(message.data(), uint32_t(message.size()), nullptr);
}

int32_t RtmfpController::sendStreamMessage(const RtmpMessage& message, PeerStream* peer) {
  const uint8_t type = message.type();
  const int32_t messageClass = streamClassOf(type);
  const uint8_t group = messageClass == kStreamClassData ? 1 : 2;
  // Data after media or media after data: the flows meet first.
  if (peer->lastMessageClass != 0 && peer->lastMessageClass != group && peer->openFlows() > 0) writeFlowSync(peer);
  peer->lastMessageClass = group;
  rtmfp::SendFlow* flow = nullptr;
  if (openPeerStreamFlow(peer->streamId, messageClass, peer, &flow) != 0 || !flow) return 0;
  const uint32_t size = message.dataSize();
  const std::vector<uint8_t> bytes = writeRtmfpFlowMessage(type, message.timestamp(), message.payload(), size);
  const bool partial = streamMessageIsPartial(type, size ? message.payload()[0] : 0, peer->reliableAudio,
                                              peer->audioSwitch, peer->reliableVideo, peer->reliableData);
  const int32_t limit = int32_t(std::max<uint32_t>(1000, flow->sessionRto()));
  const int32_t deadline[2] = {limit, limit};
  const int32_t reliable[2] = {kStreamReliable, kStreamReliable};
  flow->write(bytes.data(), uint32_t(bytes.size()), partial ? deadline : reliable);
  return 1;
}

bool RtmfpController::streamMessageIsPartial(uint8_t type, uint8_t firstByte, int32_t reliableAudio, bool audioSwitch,
                                             bool reliableVideo, bool reliableData) {
  const int32_t messageClass = streamClassOf(type);
  if (messageClass == kStreamClassAudio) {
    const uint8_t format = firstByte >> 4;
    const bool speech = format == 4 || format == 5 || format == 6 || format == 7 || format == 8 || format == 11;
    return speech && (reliableAudio == 0 || (reliableAudio != 1 && !audioSwitch));
  }
  if (messageClass == kStreamClassVideo) {
    const uint8_t codec = firstByte & 0x0f;
    return (codec == 7 || codec == 2) && !reliableVideo;
  }
  return !reliableData;
}

void RtmfpController::pumpStream(NetConnectionStream* stream) {
  // A group's stream has no flows: its messages go into the group.
  if (MulticastStreamState* multicast = multicastOf(stream)) {
    pumpMulticastStream(stream, multicast);
    return;
  }
  // Data and commands first: a player's "play" opens its data flow.
  static const int32_t kOrder[] = {2, 3, 0, 1};
  for (const int32_t channel : kOrder) {
    const int32_t messageClass = channel < 2 ? channel : kStreamClassData;
    for (;;) {
      // The record is looked up again after every write: a write may end it.
      PeerStream* peer = peerStreamOf(stream);
      if (!peer || !stream->hasOutgoing(channel)) break;
      rtmfp::SendFlow* flow = nullptr;
      if (openPeerStreamFlow(peer->streamId, messageClass, peer, &flow) != 0 || !flow) break;
      if (!flow->isWritable()) {
        flow->requestWritable();
        break;
      }
      std::unique_ptr<RtmpMessage> message = stream->takeOutgoing(channel);
      if (!message) break;
      message->setStreamId(peer->streamId);
      sendStreamMessage(*message, peer);
    }
  }
}

void RtmfpController::requestStreamPump(NetConnectionStream* stream) {
  if (state() != kRunning) return;
  postTask([this, stream] { pumpStream(stream); });
}

// ---- Flow events -----------------------------------------------------------------------------------------------

bool RtmfpController::streamFlowOpened(rtmfp::RecvFlow* flow) {
  const rtmfp::FlowMetadata* metadata = flow->metadata();
  if (!metadata || metadata->kind() != rtmfp::FlowMetadata::kStream) return false;
  rtmfp::SendFlow* answered = flow->associatedSendFlow();
  if (answered) {
    PeerStream* peer = peerStreamOfFlow(answered);
    if (!peer) return false;
    if (!flow->accept(kStreamRecvBuffer, this, metadata->receiveMode())) return true;
    flow->setUserContext(&peer->incomingSlot);
    flow->retain();
    peer->receiveFlows.push_back(flow);
    return true;
  }
  // A peer wants to play one of our streams: held until it is taken.
  if (!flow->accept(kStreamRecvBuffer, this, rtmfp::kReceiveHold)) return true;
  uint64_t streamId = 0;
  metadata->id(&streamId);
  flow->retain();
  std::lock_guard<std::mutex> hold(pendingLock_);
  pendingPeerFlows_.push_back({streamId, flow, false});
  return true;
}

bool RtmfpController::streamFlowSync(rtmfp::RecvFlow* flow, uint32_t id, uint32_t count) {
  PeerStream* peer = peerStreamOfFlow(flow);
  if (!peer) return false;
  // Ids only grow, and each reaches every flow of its point.
  if (peer->syncCounts.empty() || id > peer->lastSyncId) {
    peer->syncCounts.push_back(count);
    peer->lastSyncId = id;
    peer->lastSyncCount = count;
  }
  if (!peer->syncTable) peer->syncTable = new rtmfp::FlowSyncTable();
  peer->syncTable->sync(flow, id, int32_t(std::min<uint32_t>(count, INT32_MAX)));
  return true;
}

void RtmfpController::streamFlowWritable(rtmfp::SendFlow* flow) {
  PeerStream* peer = peerStreamOfFlow(flow);
  if (!peer) return;
  pumpStream(peer->stream);
  if (!peer->nearNonce.empty()) return;
  peer->nearNonce = streamNonceText(flow, true);
  peer->farNonce = streamNonceText(flow, false);
}

void RtmfpController::markPeerGone(PeerStream* peer) {
  if (peer->peerClosed) return;
  peer->peerClosed = true;
  if (peer->counted) {
    peer->counted = false;
    peerStreamCount_.fetch_sub(1, std::memory_order_acq_rel);
    // The subscriber this end accepted went away.
    if (netConnection_) netConnection_->queueEvent("NetStream.Connect.Closed", "status", peer->stream->serial());
  } else if (!peer->farPeerId.empty() && !peer->nearNonce.empty() && netConnection_) {
    // The peer a stream played from, whose session had opened, went away.
    netConnection_->queueEvent("NetStream.Connect.Closed", "status", peer->stream->serial());
  }
}

void RtmfpController::streamFlowClosed(rtmfp::RecvFlow* flow) {
  {
    std::lock_guard<std::mutex> hold(pendingLock_);
    for (PendingPeerFlow& entry : pendingPeerFlows_) {
      if (entry.flow != flow) continue;
      entry.taken = true;
      entry.flow = nullptr;
      flow->release();
    }
  }
  PeerStream* peer = peerStreamOfFlow(flow);
  if (!peer) return;
  peer->receiveFlows.erase(std::find(peer->receiveFlows.begin(), peer->receiveFlows.end(), flow));
  if (flow == peer->peerFlow) {
    peer->peerFlow = nullptr;
    // The peer that played closed its flow: it has gone, whether or not the
    // refusal of our flows back to it reaches us.
    for (int32_t c = 0; c < kStreamClassCount; ++c) closeSlot(peer, c);
    markPeerGone(peer);
  }
  flow->release();
}

void RtmfpController::closeSlot(PeerStream* peer, int32_t messageClass) {
  RtmfpStreamFlowSlot& slot = peer->slots[messageClass];
  rtmfp::SendFlow* flow = slot.flow;
  if (!flow) return;
  slot.flow = nullptr;
  auto held = std::find(flows_.begin(), flows_.end(), flow);
  flow->close();
  if (held != flows_.end()) {
    flows_.erase(held);
    flow->release();
  }
}

void RtmfpController::streamFlowFailed(rtmfp::SendFlow* flow) {
  PeerStream* peer = peerStreamOfFlow(flow);
  if (!peer) return;
  int32_t failedClass = -1;
  for (RtmfpStreamFlowSlot& slot : peer->slots)
    if (slot.flow == flow) failedClass = slot.messageClass;
  // The caller releases the failed flow itself; its slot only empties.
  peer->slots[failedClass].flow = nullptr;
  if (failedClass == kStreamClassData) {
    // Without its data flow a stream's other flows mean nothing.
    for (int32_t c = 0; c < kStreamClassCount; ++c)
      if (c != kStreamClassData) closeSlot(peer, c);
    if (!peer->farPeerId.empty() && peer->nearNonce.empty()) peer->peerRefused = true;
  }
  // A peer may refuse the flow before it was ever writable here: it answered
  // over a session all the same, whose nonces say so, and the stream's end is
  // reported as for any peer that went.
  if (peer->nearNonce.empty()) {
    peer->nearNonce = streamNonceText(flow, true);
    peer->farNonce = streamNonceText(flow, false);
  }
  if (!peer->anySendFlow()) markPeerGone(peer);
}

void RtmfpController::releasePeerStreams() {
  std::vector<PeerStream*> records;
  records.swap(peerStreams_);
  for (PeerStream* peer : records) {
    for (rtmfp::RecvFlow* flow : peer->receiveFlows) {
      flow->close();
      flow->release();
    }
    if (peer->syncTable) peer->syncTable->release();
    delete peer;
  }
  std::lock_guard<std::mutex> hold(pendingLock_);
  for (PendingPeerFlow& entry : pendingPeerFlows_) {
    if (!entry.flow) continue;
    entry.flow->close();
    entry.flow->release();
  }
  pendingPeerFlows_.clear();
}

// ---- The main thread's doors -----------------------------------------------------------------------------------

bool RtmfpController::attachPeerStream(NetConnectionStream* stream, uint32_t streamId,
                                       const std::string& farPeerIdHex) {
  if (!stream) return false;
  rtmfp::EndpointDiscriminator far;
  if (!farPeerIdHex.empty() && (!far.setPeerIdHex(farPeerIdHex.c_str()) || far.peerId()->length() != 32))
    return false;
  bool done = false;
  runOnNetworkThread([&] {
    if (peerStreamOf(stream)) return;
    auto* peer = new PeerStream();
    peer->stream = stream;
    peer->streamId = streamId;
    if (!farPeerIdHex.empty()) {
      peer->farPeerId.assign(reinterpret_cast<const char*>(far.peerId()->data()), 32);
      peer->farId = farPeerIdHex;
    }
    peerStreams_.push_back(peer);
    done = true;
  });
  return done;
}

void RtmfpController::setStreamReliability(NetConnectionStream* stream, int32_t reliableAudio, bool audioSwitch,
                                           bool reliableVideo, bool reliableData) {
  runOnNetworkThread([&] {
    if (PeerStream* peer = peerStreamOf(stream)) {
      peer->reliableAudio = reliableAudio;
      peer->audioSwitch = audioSwitch;
      peer->reliableVideo = reliableVideo;
      peer->reliableData = reliableData;
    }
  });
}

bool RtmfpController::acceptPeerStream(NetConnectionStream* stream, rtmfp::RecvFlow* pendingFlow,
                                       uint32_t* streamId) {
  bool accepted = false;
  uint32_t id = 0;
  runOnNetworkThread([&] {
    PendingPeerFlow entry;
    {
      std::lock_guard<std::mutex> hold(pendingLock_);
      auto it = std::find_if(pendingPeerFlows_.begin(), pendingPeerFlows_.end(),
                             [&](const PendingPeerFlow& e) { return e.flow == pendingFlow && !e.taken; });
      if (it == pendingPeerFlows_.end()) return;
      entry = *it;
      pendingPeerFlows_.erase(it);
    }
    rtmfp::RecvFlow* flow = entry.flow;
    if (!stream) {
      flow->close();
      flow->release();
      return;
    }
    PeerStream* peer = peerStreamOf(stream);
    if (!peer) {
      peer = new PeerStream();
      peer->stream = stream;
      peerStreams_.push_back(peer);
    }
    peer->streamId = uint32_t(entry.streamId);
    id = peer->streamId;
    if (!flow->isOpen()) {
      flow->release();
      return;
    }
    peer->counted = true;
    peer->peerClosed = false;
    peerStreamCount_.fetch_add(1, std::memory_order_acq_rel);
    // The pending entry's reference goes to the receive list.
    peer->receiveFlows.push_back(flow);
    peer->peerFlow = flow;
    flow->setUserContext(&peer->incomingSlot);
    if (rtmfp::RefObject* identity = flow->peerIdentity()) {
      rtmfp::EndpointDiscriminator far;
      if (far.fromCertificate(static_cast<rtmfp::PeerCertificate*>(identity)))
        if (const char* hex = far.peerIdHex()) peer->farId = hex;
      identity->release();
    }
    peer->nearNonce = streamNonceText(flow, true);
    peer->farNonce = streamNonceText(flow, false);
    const rtmfp::FlowMetadata* metadata = flow->metadata();
    flow->setReceiveMode(metadata ? metadata->receiveMode() : rtmfp::kReceiveInOrder);
    accepted = true;
  });
  if (streamId) *streamId = id;
  if (accepted && netConnection_) netConnection_->queueEvent("NetStream.Connect.Success", "status", stream->serial());
  return accepted;
}

bool RtmfpController::prepareStreamFlow(NetConnectionStream* stream) {
  bool found = false;
  auto prepare = [&] {
    rtmfp::SendFlow* flow = nullptr;
    PeerStream* peer = peerStreamOf(stream);
    found = peer && openPeerStreamFlow(peer->streamId, kStreamClassData, peer, &flow) == 0 && flow;
  };
  if (std::this_thread::get_id() == thread_.get_id()) {
    prepare();
  } else {
    runOnNetworkThread(prepare);
  }
  return found;
}

void RtmfpController::releaseStreamFlows(NetConnectionStream* stream) {
  if (state() != kRunning) return;
  if (connected()) flushPipe_.signal();
  runOnNetworkThread([&] {
    auto it = std::find_if(peerStreams_.begin(), peerStreams_.end(),
                           [&](PeerStream* p) { return p->stream == stream; });
    if (it == peerStreams_.end()) return;
    PeerStream* peer = *it;
    peerStreams_.erase(it);
    for (int32_t c = 0; c < kStreamClassCount; ++c) closeSlot(peer, c);
    // The peer hears its flows refused, which ends its side of the stream.
    for (rtmfp::RecvFlow* flow : peer->receiveFlows) {
      flow->close();
      flow->release();
    }
    if (peer->counted) peerStreamCount_.fetch_sub(1, std::memory_order_acq_rel);
    if (peer->syncTable) peer->syncTable->release();
    delete peer;
  });
}

void RtmfpController::releaseStreamFlow(NetConnectionStream* stream, int32_t messageClass) {
  if (state() != kRunning || messageClass < 0 || messageClass >= kStreamClassCount) return;
  if (connected()) flushPipe_.signal();
  runOnNetworkThread([&] {
    if (PeerStream* peer = peerStreamOf(stream)) closeSlot(peer, messageClass);
  });
}

std::vector<RtmfpController::PendingPeerFlow> RtmfpController::pendingPeerFlows() {
  std::vector<PendingPeerFlow> copy;
  std::lock_guard<std::mutex> hold(pendingLock_);
  for (const PendingPeerFlow& entry : pendingPeerFlows_)
    if (!entry.taken && entry.flow) copy.push_back(entry);
  return copy;
}

bool RtmfpController::peerStreamInfo(NetConnectionStream* stream, PeerStreamInfo* out) {
  bool found = false;
  runOnNetworkThread([&] {
    PeerStream* peer = peerStreamOf(stream);
    if (!peer || !out) return;
    out->streamId = peer->streamId;
    out->openFlows = peer->openFlows();
    for (const RtmfpStreamFlowSlot& slot : peer->slots) out->writableFlows += slot.flow && slot.flow->isWritable();
    out->receiveFlows = int32_t(peer->receiveFlows.size());
    out->hasIncomingPeerFlow = peer->peerFlow != nullptr;
    out->peerClosed = peer->peerClosed;
    out->lastSyncId = peer->lastSyncId;
    out->lastSyncCount = peer->lastSyncCount;
    out->syncCounts = peer->syncCounts;
    out->farId = peer->farId;
    out->nearNonce = peer->nearNonce;
    out->farNonce = peer->farNonce;
    found = true;
  });
  return found;
}

}  // namespace qz::net
