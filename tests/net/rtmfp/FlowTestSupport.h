#pragma once
// Fakes of what the flows meet: a session manager with a hand-moved clock
// and a work queue, and a session that does what the flows ask of it (send
// flows by ID, receive flows by the peer's ID, a transmit queue, the
// in-flight list with loss by negative counting, the acknowledgement duty,
// out-of-band chunks) and the session's share of packets: it builds data
// packets from its flows' fragments, reads User Data into receive flows and
// acknowledgements into send flows, all through the wire layer's readers and
// writers.


#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp::flowtest {

using Bytes = std::vector<uint8_t>;

class ManualTimers : public TimerList {
 public:
  uint32_t now() override { return time; }
  uint32_t time = 1000;
};

/// One message as a sink saw it.
struct Delivered {
  Bytes data;
  uint64_t sequence;
  uint32_t fragments;
};

/// A sink that records everything and accepts offered flows.
class RecordingSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override {
    ++opened;
    if (acceptFlows) flow->accept(capacity, this, mode);
  }
  void onFlowMessage(RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t sequence,
                     uint32_t fragments) override {
    messages.push_back({Bytes(data, data + length), sequence, fragments});
  }
  void onFlowClosed(RecvFlow*, void*, bool sessionEnded) override { closed.push_back(sessionEnded); }
  bool onFlowWritable(SendFlow* flow, void*) override {
    ++writable;
    return writer ? writer(flow) : false;
  }
  void onFlowFailed(SendFlow*, void*, uint64_t reason) override { failed.push_back(reason); }

  bool acceptFlows = true;
  uint32_t capacity = 130048;
  int32_t mode = kReceiveInOrder;
  int opened = 0;
  int writable = 0;
  std::vector<Delivered> messages;
  std::vector<bool> closed;
  std::vector<uint64_t> failed;
  /// Answers onFlowWritable.
  std::function<bool(SendFlow*)> writer;
};

class FakeSession;

class FakeManager : public FlowManager {
 public:
  explicit FakeManager(uint32_t start = 1000) : timers_(new ManualTimers) { timers_->time = start; }
  ~FakeManager();

  uint32_t now() override { return timers_->time; }
  FlowEventSink* defaultEventSink() override { return sinkForNewFlows; }
  TimerScheduler& flowTimers() override { return *timers_; }
  bool postFlowWork(int32_t type, RefObject* item) override {
    if (refuseWork) return false;
    item->retain();
    work_.push_back({type, item});
    return true;
  }
  ByteBuffer& scratchBuffer() override { return scratch_; }
  FlowMetadataCodec* metadataCodec() override { return &codec; }
  FlowEventSink* overlayEventSink() override { return overlaySink; }
  void removeWaitingFlow(SendFlow*) override { ++waitingRemoved; }
  FlowSession* findSession(ByteSpan discriminator, const NetAddress* const* addresses, uint32_t count) override;
  FlowSession* openingSession(ByteSpan discriminator) override;
  FlowSession* findOpeningSessionTo(const NetAddress& address) override;
  FlowSession* openSession(ByteSpan discriminator) override;

  /// Sessions the manager knows (made by openSession or given by a test);
  /// retained.
  std::vector<FakeSession*> sessions;
  bool refuseOpen = false;

  /// Runs the queued work items (and those they queue).
  void runWork() { drainWork(true); }
  /// Moves the clock and fires what is due.
  void advance(uint32_t ms) {
    timers_->time += ms;
    timers_->runDue();
  }
  uint32_t time() const { return timers_->time; }
  size_t pendingWork() const { return work_.size(); }

  RecordingSink defaultSink;
  /// The sink new flows start with.
  FlowEventSink* sinkForNewFlows = &defaultSink;
  FlowMetadataCodec codec{true};
  /// Null: there is no overlay manager.
  FlowEventSink* overlaySink = nullptr;
  int waitingRemoved = 0;
  bool refuseWork = false;

 private:
  void drainWork(bool run) {
    while (!work_.empty()) {
      auto [type, item] = work_.front();
      work_.pop_front();
      if (run && type == kWorkSendFlowWritable) static_cast<SendFlow*>(item)->runWritableWork();
      if (run && type == kWorkRecvFlowDelivery) static_cast<RecvFlow*>(item)->runDeliveryWork();
      item->release();
    }
  }

  ManualTimers* timers_;
  ByteBuffer scratch_;
  std::deque<std::pair<int32_t, RefObject*>> work_;
};

inline int32_t inFlightEntrySize(RefObject* item) {
  auto* fragment = static_cast<SendMessage*>(item);
  return int32_t(std::max<uint32_t>(fragment->chunkLength(), 32) + 32);
}

/// A chunk the session sent alone (out of band).
struct SentChunk {
  uint8_t type;
  Bytes payload;
};

class FakeSession : public RefObject, public FlowSession {
 public:
  explicit FakeSession(FakeManager* manager)
      : manager_(manager),
        packet_(std::make_unique<PacketBuffer>()),
        sendFlows_(retainRef, releaseRef),
        inFlight_(inFlightEntrySize, retainRef, releaseRef) {}
  ~FakeSession() override { shutDown(); }

  /// Drops every flow reference the session holds (the flows hold the
  /// session back): the end of a test.
  void shutDown() {
    inFlight_.clear();
    queue_.clear();
    owing_.clear();
    sendFlows_.clear();
    for (auto& [id, flow] : recvFlows_) flow->release();
    recvFlows_.clear();
  }

  // --- FlowSession ---
  RefObject* sessionObject() override { return this; }
  bool isOpen() const override { return open; }
  int32_t state() const override { return open ? 3 : stateValue; }
  bool addCandidateAddress(const NetAddress& address, uint32_t delayMs) override {
    char text[64];
    address.toText(text);
    candidates.emplace_back(text, delayMs);
    return true;
  }
  bool peerCertificateMatches(ByteSpan discriminator) const override {
    return !certificateFor.empty() && Bytes(discriminator.data, discriminator.data + discriminator.length) == certificateFor;
  }
  bool hasCandidate(const NetAddress& address) const {
    char text[64];
    address.toText(text);
    for (const auto& [candidate, delay] : candidates)
      if (candidate == text) return true;
    return false;
  }
  void addUser() override { ++uses; }
  void releaseUser() override { --uses; }
  int32_t bindSendFlow(SendFlow* flow) override { return refuseFlowIds ? -1 : sendFlows_.append(flow); }
  void unbindSendFlow(SendFlow* flow, int32_t flowId) override {
    if (flowId > 0 && sendFlows_.itemAt(flowId) == flow) {
      std::erase(queue_, flow);
      sendFlows_.remove(flowId);
    }
  }
  void removeRecvFlow(RecvFlow* flow, uint64_t flowId) override {
    auto it = recvFlows_.find(flowId);
    if (it == recvFlows_.end() || it->second != flow) return;
    std::erase(owing_, flow);
    recvFlows_.erase(it);
    flow->release();
  }
  RecvFlow* findRecvFlow(uint64_t flowId) override { return recvFlow(flowId); }
  SendFlow* findSendFlow(uint64_t flowId) override { return sendFlow(flowId); }
  bool enterRecvFlow(RecvFlow* flow) override {
    if (refuseRecvFlows || recvFlows_.count(flow->flowId())) return false;
    flow->retain();
    recvFlows_[flow->flowId()] = flow;
    return true;
  }
  bool queueFlow(SendFlow* flow, int32_t) override {
    if (std::find(queue_.begin(), queue_.end(), flow) == queue_.end()) queue_.push_back(flow);
    return true;
  }
  PacketBuffer& packet() override { return *packet_; }
  uint64_t sendSerial() const override { return serial; }
  bool assignInFlight(SendMessage* fragment) override {
    if (fragment->inFlightHandle() > 0) return false;
    int32_t handle = inFlight_.append(fragment);
    fragment->setInFlightHandle(handle);
    return handle > 0;
  }
  void releaseInFlight(SendMessage* fragment) override {
    if (fragment->inFlightHandle() < 0) return;
    inFlight_.remove(fragment->inFlightHandle());
    fragment->setInFlightHandle(-1);
  }
  void noteTimeCriticalSend() override { ++timeCriticalSends; }
  bool sendChunk(uint8_t type, ByteSpan payload) override {
    sent.push_back({type, Bytes(payload.data, payload.data + payload.length)});
    return true;
  }
  void armRetransmitTimer() override { ++retransmitArms; }
  void setAckDue() override { ackDue = true; }
  void scheduleAck(RecvFlow* flow) override {
    if (flow && std::find(owing_.begin(), owing_.end(), flow) == owing_.end()) owing_.push_back(flow);
  }
  uint32_t smoothedRtt() const override { return srtt; }
  uint32_t rto() const override { return rtoValue; }
  uint32_t effectiveRto() const override { return effectiveRtoValue; }
  bool peerAddress(NetAddress* address) const override { return address && address->copyFrom(&peer); }
  void setPeerSilenceTimeout(uint32_t ms) override { peerSilence = ms; }
  void setKeepaliveInterval(uint32_t ms) override { keepalive = ms; }
  RefObject* peerIdentity() override { return nullptr; }
  uint32_t copyNonce(bool nearNonce, uint8_t* destination, uint32_t capacity) override {
    if (!destination) return 32;
    uint32_t n = std::min<uint32_t>(capacity, 32);
    std::memset(destination, nearNonce ? 0x4e : 0x46, n);
    return n;
  }

  // --- The session's share, for the tests ---

  SendFlow* sendFlow(uint64_t id) const {
    return id <= INT32_MAX ? static_cast<SendFlow*>(sendFlows_.itemAt(int32_t(id))) : nullptr;
  }
  RecvFlow* recvFlow(uint64_t id) const {
    auto it = recvFlows_.find(id);
    return it == recvFlows_.end() ? nullptr : it->second;
  }
  bool owesAck(const RecvFlow* flow) const { return std::find(owing_.begin(), owing_.end(), flow) != owing_.end(); }
  size_t owingCount() const { return owing_.size(); }
  int32_t inFlightCount() const { return inFlight_.count(); }
  const SizedList& inFlight() const { return inFlight_; }
  bool isQueued(const SendFlow* flow) const { return std::find(queue_.begin(), queue_.end(), flow) != queue_.end(); }

  /// Opens a packet for the flows to write into.
  void beginPacket() { packet_->beginPacket(kSessionChunkArea, false); }
  /// The chunk area of the open packet, closed.
  Bytes finishPacket() {
    uint32_t length = 0;
    uint8_t* plain = packet_->closePacket(manager_->now(), &length);
    PacketHeader header;
    if (!plain || !readPacketHeader(plain, length, &header)) return {};
    return Bytes(plain + header.length, plain + length);
  }

  /// One data packet of the first queued flow that has something to send,
  /// with the owed acknowledgements behind: its chunk bytes, empty when
  /// nothing was written.
  Bytes flushData() {
    beginPacket();
    bool wrote = false;
    while (!queue_.empty()) {
      SendFlow* flow = queue_.front();
      int result = flow->transmit(manager_->now());
      if (result == 0) {
        queue_.erase(queue_.begin());
        continue;
      }
      if (result == 2) {
        // Round robin between the flows of one queue.
        queue_.erase(queue_.begin());
        queue_.push_back(flow);
        ++serial;
        wrote = true;
      }
      break;
    }
    if (wrote) writeAcks();
    Bytes chunks = finishPacket();
    return wrote ? chunks : Bytes{};
  }

  /// A packet of the owed acknowledgements only (empty: none owed).
  Bytes flushAcks() {
    if (owing_.empty()) return {};
    beginPacket();
    writeAcks();
    return finishPacket();
  }

  /// Writes owed acknowledgements while they fit; whether any was owed.
  bool writeAcks() {
    bool any = !owing_.empty();
    while (!owing_.empty()) {
      RecvFlow* flow = owing_.front();
      if (!flow->writeAck()) break;
      owing_.erase(owing_.begin());
    }
    if (owing_.empty()) ackDue = false;
    return any;
  }

  /// Reads the chunks of a packet as an open session would (data, probes,
  /// acknowledgements, exception reports). False when a chunk was refused.
  bool receive(const Bytes& chunks) {
    ChunkReader reader(chunks.data(), uint32_t(chunks.size()));
    UserDataReader userData;
    uint32_t type = 0;
    uint32_t length = 0;
    uint64_t highest = 0;
    bool acked = false;
    bool ok = true;
    while (const uint8_t* payload = reader.next(&type, &length)) {
      if (type == kChunkUserData || type == kChunkNextUserData) {
        UserDataChunk chunk;
        if (!userData.read(type, payload, length, &chunk) ||
            !RecvFlow::deliverUserData(manager_, this, chunk, manager_->now())) {
          ok = false;
          break;
        }
      } else if (type == kChunkAckBitmap || type == kChunkAckRanges) {
        AckChunk ack;
        if (!parseAck(payload, length, &ack)) {
          ok = false;
          break;
        }
        acked = true;
        if (SendFlow* flow = sendFlow(ack.flowId)) {
          if (!flow->onAck(uint8_t(type), bufferBytesOfBlocks(ack.bufferBlocks), ack.cumulativeAck, ack.rest,
                           &highest)) {
            ok = false;
            break;
          }
        }
      } else if (type == kChunkFlowException) {
        FlowExceptionChunk report;
        if (!parseFlowException(payload, length, &report)) {
          ok = false;
          break;
        }
        if (SendFlow* flow = sendFlow(report.flowId)) flow->onException(report.code);
      } else if (type == kChunkBufferProbe) {
        uint64_t id = 0;
        if (!parseBufferProbe(payload, length, &id)) {
          ok = false;
          break;
        }
        if (RecvFlow* flow = recvFlow(id)) {
          scheduleAck(flow);
          setAckDue();
        }
      }
    }
    if (acked) detectLoss(highest);
    return ok;
  }

  /// Negative counting: fragments sent at or before the highest serial an
  /// acknowledgement covered count one; the third count is a loss.
  void detectLoss(uint64_t highest) {
    for (int32_t h = inFlight_.next(0), next; h > 0; h = next) {
      next = inFlight_.next(h);
      auto* fragment = static_cast<SendMessage*>(inFlight_.itemAt(h));
      if (fragment->sendSerial() > highest) break;
      if (fragment->addNack() >= 3) loseFragment(fragment);
    }
  }
  /// The retransmission time-out: everything in flight comes back.
  void timeOut() {
    while (inFlight_.count()) loseFragment(static_cast<SendMessage*>(inFlight_.first()));
  }

  /// The session closes: its flows fail or close.
  void close() {
    open = false;
    inFlight_.clear();
    std::vector<RefObject*> flows;
    for (int32_t h = sendFlows_.next(0); h > 0; h = sendFlows_.next(h)) flows.push_back(retainRef(sendFlows_.itemAt(h)));
    for (auto& [id, flow] : recvFlows_) flows.push_back(retainRef(flow));
    for (RefObject* object : flows) {
      if (auto* send = dynamic_cast<SendFlow*>(object)) send->onSessionClosed();
      if (auto* recv = dynamic_cast<RecvFlow*>(object)) recv->onSessionClosed();
      object->release();
    }
    queue_.clear();
    owing_.clear();
  }

  bool open = true;
  /// The state while not open.
  int32_t stateValue = 1;
  /// The discriminator it was opened towards, and the one its peer's
  /// certificate matches.
  Bytes towards;
  Bytes certificateFor;
  /// Addresses to try (as text) with their delays.
  std::vector<std::pair<std::string, uint32_t>> candidates;
  bool refuseFlowIds = false;
  bool refuseRecvFlows = false;
  bool ackDue = false;
  int32_t uses = 0;
  uint64_t serial = 1;
  int timeCriticalSends = 0;
  int retransmitArms = 0;
  uint32_t srtt = 200;
  uint32_t rtoValue = 1001;
  uint32_t effectiveRtoValue = 1001;
  uint32_t peerSilence = 0;
  uint32_t keepalive = 0;
  NetAddress peer;
  std::vector<SentChunk> sent;

 private:
  void loseFragment(SendMessage* fragment) {
    fragment->retain();
    releaseInFlight(fragment);
    fragment->flow()->onFragmentLost(fragment);
    fragment->release();
  }

  FakeManager* manager_;
  std::unique_ptr<PacketBuffer> packet_;
  ObjectList sendFlows_;
  std::map<uint64_t, RecvFlow*> recvFlows_;  ///< Retained.
  std::vector<SendFlow*> queue_;              ///< Held by sendFlows_.
  std::vector<RecvFlow*> owing_;              ///< Held by recvFlows_.
  SizedList inFlight_;
};

inline FakeManager::~FakeManager() {
  drainWork(false);
  for (FakeSession* session : sessions) {
    session->shutDown();
    session->release();
  }
  timers_->release();
}

inline FlowSession* FakeManager::findSession(ByteSpan discriminator, const NetAddress* const* addresses,
                                             uint32_t count) {
  for (FakeSession* session : sessions)
    if (session->open && discriminator.length && session->peerCertificateMatches(discriminator)) return session;
  for (uint32_t i = 0; i < count; ++i)
    for (FakeSession* session : sessions)
      if (session->open && addresses[i] && session->hasCandidate(*addresses[i])) return session;
  return nullptr;
}

inline FlowSession* FakeManager::openingSession(ByteSpan discriminator) {
  Bytes wanted(discriminator.data, discriminator.data + discriminator.length);
  for (FakeSession* session : sessions)
    if (!session->open && session->stateValue == 1 && !wanted.empty() && session->towards == wanted) return session;
  return nullptr;
}

inline FlowSession* FakeManager::findOpeningSessionTo(const NetAddress& address) {
  for (FakeSession* session : sessions)
    if (!session->open && session->stateValue == 1 && session->hasCandidate(address)) return session;
  return nullptr;
}

inline FlowSession* FakeManager::openSession(ByteSpan discriminator) {
  if (refuseOpen) return nullptr;
  auto* session = new FakeSession(this);
  session->open = false;
  session->stateValue = 1;
  session->towards.assign(discriminator.data, discriminator.data + discriminator.length);
  sessions.push_back(session);
  return session;
}

/// The signature bytes of a stream flow, for a flow's metadata option.
inline Bytes streamSignature(int32_t mode, uint64_t id) {
  FlowMetadataCodec codec(true);
  FlowMetadata metadata(mode, id);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  Bytes out;
  if (codec.encode(&metadata, &bytes, &length)) out.assign(bytes, bytes + length);
  baseFree(bytes);
  return out;
}

}  // namespace qz::net::rtmfp::flowtest
