/*
 * Keeps an endpoint's sessions, lookup tables, send queues, timers and deferred work, and moves
 * datagrams between the host and the sessions. A received datagram names its session by ID, is
 * decrypted into one shared packet buffer and handed on, with ID 0 going to the startup session.
 * Work is posted to the host and run by executeWork, while pendingWork_ keeps its items alive. For
 * sending, items queue on an interface, which drains them by priority. The session list owns the
 * sessions; the tables hold plain pointers, so an entry must go before its session does.
 */
#include "net/rtmfp/SessionManager.h"

#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/group/OverlayManager.h"

namespace qz::net::rtmfp {

// The encoded record serves as a binary key. It may contain zero bytes, which is why the length is
// passed along.
std::string addressKey(const NetAddress& address) {
  uint8_t record[kAddressRecordMax];
  size_t n = address.encode(record);
  return std::string(reinterpret_cast<const char*>(record), n);
}

namespace {

// The buffer's bytes unchanged, zeros included, so two keys are equal only if the buffers are.
std::string tableKey(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

}  // namespace

// --- NetInterface ---

NetInterface::NetInterface(SessionManager* manager, uint32_t kind) : manager_(manager), kind_(kind) {}

// Each queue entry holds one reference, taken in requestSend.
NetInterface::~NetInterface() {
  for (auto& queue : queues_) {
    for (SessionBase* item : queue) item->release();
    queue.clear();
  }
}

bool NetInterface::isQueued(const SessionBase* item, int32_t priority) const {
  if (priority < 0 || priority > 7) return false;
  for (const SessionBase* queued : queues_[priority]) {
    if (queued == item) return true;
  }
  return false;
}

// An item stands at most once in a queue but may wait in several priorities at the same time. The
// host is asked for a writable call even when the item was already queued.
bool NetInterface::requestSend(SessionBase* item, int32_t priority) {
  if (!item || priority < 0 || priority > 7) return false;
  if (!isQueued(item, priority)) {
    item->retain();
    queues_[priority].push_back(item);
  }
  manager_->host()->wantWritable(kind_);
  return true;
}

// Serves the queues from priority 7 down to 0. Returns 0 when all are drained, 1 when an item
// ended the pass and nothing is left, and 2 when there is more to send.
int NetInterface::flush(int32_t interfaceId) {
  bool stop = false;
  bool remaining = false;
  for (int p = 7; p >= 0; --p) {
    std::vector<SessionBase*>& queue = queues_[p];
    if (queue.empty()) continue;
    // After a stop the loop only looks on, to learn whether a lower priority still waits and the
    // answer must be 2.
    if (stop) {
      remaining = true;
      continue;
    }
    while (!queue.empty()) {
      SessionBase* item = queue.front();
      // The item may leave the queue or the manager while it sends.
      item->retain();
      int result = item->flushPackets(interfaceId, kind_, p);
      if (result == 2) {
        // An item with more to send moves to the back, so equals take turns: with A and B queued,
        // A sends, the queue becomes B, A, and the next call starts with B. The front is compared
        // first because the item may have left the queue while sending.
        if (!queue.empty() && queue.front() == item) {
          queue.erase(queue.begin());
          queue.push_back(item);
        }
        item->release();
        return 2;
      }
      if (!queue.empty() && queue.front() == item) {
        queue.erase(queue.begin());
        // This is the queue's reference; the release below gives back the one taken for the call.
        item->release();
      }
      item->release();
      if (result == 1) {
        stop = true;
        if (!queue.empty()) remaining = true;
        break;
      }
    }
  }
  if (remaining) return 2;
  return stop ? 1 : 0;
}

// --- Timers ---

uint32_t SessionManagerTimers::now() { return manager_->now(); }

void SessionManagerTimers::timersChanged() { manager_->timerHint(); }

// --- SessionManager ---

SessionManager::SessionManager(RtmfpHost* host, FlowEventSink* defaultEventSink, CryptoAdapter* cryptoAdapter,
                               FlowMetadataCodec* metadataCodec)
    : host_(host),
      defaultEventSink_(defaultEventSink),
      crypto_(cryptoAdapter),
      codec_(metadataCodec),
      interfaces_(retainRef, releaseRef),
      sessions_(retainRef, releaseRef),
      timers_(this),
      pendingWork_(retainRef, releaseRef) {
  startup_ = new StartupSession(this);
  if (crypto_) {
    // Drawn anew for each manager, so cookies handed out by another one fail both the digest and
    // the tag comparison.
    crypto_->randomBytes(secret_, sizeof secret_);
    crypto_->randomBytes(cookieTag_, sizeof cookieTag_);
  }
  lastSendProgress_ = now() - 1;
  // The manager is not retained as the timer's target: its own timers would otherwise keep it
  // alive for good.
  secondsTimer_ = addTimer(1000, 1000, onSecondTimer, this, false);
  // addTimer returns a pointer that only the timer list holds, so keeping it in a member takes a
  // reference.
  if (secondsTimer_) secondsTimer_->retain();
  idlePingTimer_ = addTimer(static_cast<int32_t>(idlePingAfter_), 5000, onIdlePingTimer, this, false);
  if (idlePingTimer_) idlePingTimer_->retain();
}

// The order matters: sessions and timers call back into the manager, so both must be gone while
// its tables still exist. Overlays and flows go first, then the timers whose records hold
// sessions, then the sessions, and the startup session after them.
SessionManager::~SessionManager() {
  close(kCloseAbort);
  if (overlayManager_) {
    overlayManager_->release();
    overlayManager_ = nullptr;
  }
  for (CallbackTimer** slot : {&secondsTimer_, &idlePingTimer_}) {
    if (*slot) {
      (*slot)->cancel();
      (*slot)->release();
      *slot = nullptr;
    }
  }
  for (SendFlow* flow : pendingFlows_) flow->release();
  pendingFlows_.clear();
  pendingWork_.clear();
  // Retry records hold their sessions: they go while the manager still
  // stands.
  while (Timer* timer = timers_.first()) timer->cancel();
  // Sessions still listed (closing orderly) go now.
  while (!sessions_.isEmpty()) {
    auto* session = static_cast<Session*>(sessions_.first());
    // Retained because close may take the session off the list. If it is still first afterwards it
    // is removed by hand; otherwise this loop would not end.
    session->retain();
    session->close(kCloseAbort);
    if (sessions_.first() == session) sessions_.removeFirst();
    session->release();
  }
  if (startup_) startup_->release();
  startup_ = nullptr;
  while (Timer* timer = timers_.first()) timer->cancel();
  interfaces_.clear();
  // The timer list goes with the manager and releases what is still scheduled.
}

uint32_t SessionManager::now() { return host_->now(); }

SessionCrypto* SessionManager::defaultCrypto() { return crypto_ ? crypto_->defaultSessionCrypto() : nullptr; }

// Sets closing_ first, so that no new session, overlay or flow starts while the old ones are
// closing. Sessions that close in an orderly way may stay listed; removeSession then looks again
// whether all is done.
void SessionManager::close(int32_t reason) {
  closing_ = true;
  if (overlayManager_) overlayManager_->closeAll();
  // Closing can remove sessions from the list, so the walk is finished and each session retained
  // before the first one closes.
  std::vector<Session*> copy;
  for (int32_t h = sessions_.next(0); h > 0; h = sessions_.next(h)) {
    auto* session = static_cast<Session*>(sessions_.itemAt(h));
    session->retain();
    copy.push_back(session);
  }
  for (Session* session : copy) {
    session->close(reason);
    session->release();
  }
  checkClosed();
}

// --- Groups ---

FlowEventSink* SessionManager::overlayEventSink() { return overlayManager_; }

// Made on first use. A failed start leaves nothing behind, so a later call tries again.
OverlayManager* SessionManager::ensureOverlayManager() {
  if (overlayManager_) return overlayManager_;
  if (closing_ || !crypto_) return nullptr;
  auto* made = new OverlayManager(this);
  if (!made->start()) {
    made->release();
    return nullptr;
  }
  overlayManager_ = made;
  return overlayManager_;
}

GroupOverlay* SessionManager::joinOverlay(const char* groupId, const char* authorisation, OverlayDelegate* delegate,
                                          void* delegateContext) {
  if (closing_ || !groupId || !delegate) return nullptr;
  OverlayManager* overlays = ensureOverlayManager();
  if (!overlays) return nullptr;
  ByteBuffer id;
  ByteBuffer auth;
  // Only the authorisation may be missing. It is then passed on as null, which keeps it apart from
  // an empty one.
  if (!id.append(groupId, uint32_t(std::strlen(groupId))) ||
      (authorisation && !auth.append(authorisation, uint32_t(std::strlen(authorisation)))))
    return nullptr;
  return overlays->join(&id, authorisation ? &auth : nullptr, delegate, delegateContext);
}

// Reports the end once, when closing has begun, no session is listed and the startup session has
// nothing left to send. The stop is posted, not called, so that whoever removed the last session
// can finish first.
void SessionManager::checkClosed() {
  if (!closing_ || closedReported_ || !sessions_.isEmpty() || !startup_ || !startup_->isIdle()) return;
  closedReported_ = true;
  postWork(kWorkStop, nullptr, false);
}

// Called as a session leaves the list. Each removal may be the last one that a closing manager
// waits for.
void SessionManager::removeSession(uint32_t sessionId) {
  if (sessionId && sessions_.isValidHandle(static_cast<int32_t>(sessionId))) {
    sessions_.remove(static_cast<int32_t>(sessionId));
  }
  checkClosed();
}

Session* SessionManager::createSession() {
  if (closing_) return nullptr;
  auto* session = new Session(this);
  int32_t handle = sessions_.append(session);
  // The list holds the session from here on. If the append failed, this release destroys it, so it
  // must not be touched before the handle is checked.
  session->release();
  if (handle <= 0) return nullptr;
  // The list handle doubles as the local session ID, so the ID in a received datagram leads
  // straight to its session.
  session->setLocalId(static_cast<uint32_t>(handle));
  std::memcpy(session->timeouts_, sessionTimeouts_, sizeof sessionTimeouts_);
  return session;
}

Session* SessionManager::sessionById(uint32_t sessionId) const {
  // IDs are unsigned and handles are positive signed numbers: 0 belongs to the startup session,
  // and a value above 0x7fffffff would turn negative.
  if (!sessionId || sessionId > 0x7fffffffu) return nullptr;
  return static_cast<Session*>(sessions_.itemAt(static_cast<int32_t>(sessionId)));
}

bool SessionManager::newInitiatorTag(Session* session, ByteBuffer* tag) {
  uint8_t bytes[16];
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!crypto_->randomBytes(bytes, sizeof bytes)) return false;
    std::string key(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // A tag in use is skipped, as storing it again would send the other session's RHello to this
    // one. After 64 attempts the call gives up.
    if (sessionsByTag_.count(key)) continue;
    if (!tag->setLength(0) || !tag->append(bytes, sizeof bytes)) return false;
    sessionsByTag_[key] = session;
    return true;
  }
  return false;
}

Session* SessionManager::sessionForTag(const uint8_t* tag, uint32_t length) const {
  if (!tag) return nullptr;
  auto it = sessionsByTag_.find(std::string(reinterpret_cast<const char*>(tag), length));
  return it == sessionsByTag_.end() ? nullptr : it->second;
}

// Only sessions that are still opening as initiator have a tag, so a search of the tag table finds
// exactly the candidates. It is linear, since a session may have several candidate addresses.
Session* SessionManager::openingSessionAt(const NetAddress& address) const {
  for (const auto& entry : sessionsByTag_) {
    if (entry.second->matchesAddress(address)) return entry.second;
  }
  return nullptr;
}

void SessionManager::removeTag(Session* session, const ByteBuffer& tag) {
  auto it = sessionsByTag_.find(tableKey(tag));
  // A null session removes the tag whoever holds it; otherwise only the holder can.
  if (it != sessionsByTag_.end() && (!session || it->second == session)) sessionsByTag_.erase(it);
}

bool SessionManager::addSessionAddress(Session* session, const NetAddress& address) {
  // The latest session at an address replaces the earlier entry.
  sessionsByAddress_[addressKey(address)] = session;
  return true;
}

void SessionManager::removeSessionAddress(Session* session, const NetAddress& address) {
  auto it = sessionsByAddress_.find(addressKey(address));
  // The owner is compared because a newer session may have taken over the address; the old one
  // must not delete the newer entry when it closes.
  if (it != sessionsByAddress_.end() && it->second == session) sessionsByAddress_.erase(it);
}

Session* SessionManager::sessionAtAddress(const NetAddress& address) const {
  auto it = sessionsByAddress_.find(addressKey(address));
  return it == sessionsByAddress_.end() ? nullptr : it->second;
}

// A peer may have several sessions, kept in the order they were added. Adding one twice changes
// nothing.
bool SessionManager::addSessionPeerId(Session* session, const ByteBuffer& peerId) {
  std::vector<Session*>& set = sessionsByPeerId_[tableKey(peerId)];
  for (Session* s : set) {
    if (s == session) return true;
  }
  set.push_back(session);
  return true;
}

void SessionManager::removeSessionPeerId(Session* session, const ByteBuffer& peerId) {
  auto it = sessionsByPeerId_.find(tableKey(peerId));
  if (it == sessionsByPeerId_.end()) return;
  std::vector<Session*>& set = it->second;
  for (size_t i = 0; i < set.size(); ++i) {
    if (set[i] == session) {
      set.erase(set.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // An emptied set is erased along with its key, so the table does not grow with every peer ever
  // seen.
  if (set.empty()) sessionsByPeerId_.erase(it);
}

bool SessionManager::setOpeningSession(Session* session, const ByteBuffer& discriminator) {
  sessionsByDiscriminator_[tableKey(discriminator)] = session;
  return true;
}

Session* SessionManager::openingSession(const ByteBuffer& discriminator) const {
  auto it = sessionsByDiscriminator_.find(tableKey(discriminator));
  return it == sessionsByDiscriminator_.end() ? nullptr : it->second;
}

// Only the session that is entered can clear the entry. One that found an alternative, and so was
// never entered, leaves the other's in place.
void SessionManager::clearOpeningSession(Session* session, const ByteBuffer& discriminator) {
  auto it = sessionsByDiscriminator_.find(tableKey(discriminator));
  if (it != sessionsByDiscriminator_.end() && it->second == session) sessionsByDiscriminator_.erase(it);
}

Session* SessionManager::findSession(const ByteBuffer* peerId, const NetAddress* const* addresses,
                                     int32_t count) const {
  // A peer ID decides alone: if it has no session, the addresses are not tried.
  if (peerId) return sessionForPeerId(*peerId);
  for (int32_t i = 0; addresses && i < count; ++i) {
    if (!addresses[i]) continue;
    if (Session* s = sessionAtAddress(*addresses[i])) return s;
  }
  return nullptr;
}

Session* SessionManager::sessionForPeerId(const ByteBuffer& peerId) const {
  auto it = sessionsByPeerId_.find(tableKey(peerId));
  // The first of a peer's sessions is the one that has been listed longest.
  return it == sessionsByPeerId_.end() || it->second.empty() ? nullptr : it->second.front();
}

// Gathers the open sessions before the first keepalive, so that sending does not happen in the
// middle of the list walk.
void SessionManager::pingOpenSessions() {
  std::vector<Session*> open;
  for (int32_t h = sessions_.next(0); h > 0; h = sessions_.next(h)) {
    auto* s = static_cast<Session*>(sessions_.itemAt(h));
    if (s->state() == kSessionOpen) open.push_back(s);
  }
  for (Session* s : open) s->sendKeepalive();
}

bool SessionManager::anySessionSentTimeCritical() const {
  for (int32_t h = sessions_.next(0); h > 0; h = sessions_.next(h)) {
    if (static_cast<Session*>(sessions_.itemAt(h))->sentTimeCriticalRecently()) return true;
  }
  return false;
}

uint32_t SessionManager::sessionsReceivingTimeCritical() const {
  uint32_t count = 0;
  for (int32_t h = sessions_.next(0); h > 0; h = sessions_.next(h)) {
    count += static_cast<Session*>(sessions_.itemAt(h))->receivedTimeCriticalRecently() ? 1 : 0;
  }
  return count;
}

bool SessionManager::postFlowWork(int32_t type, RefObject* item) {
  if (!item) return false;
  postWork(type, item, true);
  return true;
}

void SessionManager::offerSessionToPendingFlows(Session* session, Session* alternative) {
  // Works on a retained snapshot, because a flow that accepts the session leaves pendingFlows_
  // during the callback, and its reference there goes with it.
  std::vector<SendFlow*> snapshot = pendingFlows_;
  for (SendFlow* flow : snapshot) flow->retain();
  ByteSpan discriminator{session->discriminator().data(), session->discriminator().length()};
  for (SendFlow* flow : snapshot) {
    flow->onSessionOffered(session, alternative, discriminator, &session->peerAddress());
    flow->release();
  }
}

// Uses the same retained snapshot as the offer, since a flow may give up and leave the list when
// it hears that its session ended.
void SessionManager::notifyPendingFlows(Session* session) {
  std::vector<SendFlow*> snapshot = pendingFlows_;
  for (SendFlow* flow : snapshot) flow->retain();
  for (SendFlow* flow : snapshot) {
    flow->onSessionEnded(session);
    flow->release();
  }
}

void SessionManager::removeWaitingFlow(SendFlow* flow) {
  for (size_t i = 0; i < pendingFlows_.size(); ++i) {
    if (pendingFlows_[i] == flow) {
      // The entry goes before the release, which may destroy the flow.
      pendingFlows_.erase(pendingFlows_.begin() + static_cast<std::ptrdiff_t>(i));
      flow->release();
      return;
    }
  }
}

// Tries the peer ID table, then the certificates of open sessions, then the addresses. The first
// two can only find the endpoint that was named; an address says nothing about who is there.
FlowSession* SessionManager::findSession(ByteSpan discriminator, const NetAddress* const* addresses,
                                         uint32_t count) {
  if (discriminator.data && discriminator.length) {
    // A discriminator names a peer by its ID; others match certificates.
    ByteBuffer key(discriminator.data, discriminator.length);
    if (Session* s = sessionForPeerId(key)) return s;
    for (int32_t h = sessions_.next(0); h > 0; h = sessions_.next(h)) {
      auto* s = static_cast<Session*>(sessions_.itemAt(h));
      if (s->state() == kSessionOpen && s->peerCertificateMatches(discriminator)) return s;
    }
    // A peer ID names one endpoint: the session at a candidate address may
    // be another's (the server that introduces the peer).
    EndpointDiscriminator named;
    if (named.parse(discriminator.data, discriminator.length) && named.peerId() && !named.peerId()->isEmpty())
      return nullptr;
  }
  return findSession(nullptr, addresses, static_cast<int32_t>(count));
}

FlowSession* SessionManager::openingSession(ByteSpan discriminator) {
  if (!discriminator.data || !discriminator.length) return nullptr;
  ByteBuffer key(discriminator.data, discriminator.length);
  return openingSession(key);
}

FlowSession* SessionManager::findOpeningSessionTo(const NetAddress& address) { return openingSessionAt(address); }

// A discriminator may be absent, and the session is then opened by address alone. The returned
// pointer carries no reference for the caller; the session list owns the session.
FlowSession* SessionManager::openSession(ByteSpan discriminator) {
  Session* session = createSession();
  if (!session) return nullptr;
  ByteBuffer bytes;
  if (discriminator.data && discriminator.length) bytes.append(discriminator.data, discriminator.length);
  if (!session->openAsInitiator(&bytes)) {
    session->close(kCloseAbort);
    return nullptr;
  }
  return session;
}

bool SessionManager::attachMetadata(const FlowMetadata* metadata, SendFlow* flow) {
  // Having no metadata is fine, but metadata without a codec fails the flow instead of being
  // dropped silently.
  if (!metadata) return true;
  if (!codec_ || !flow) return false;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!codec_->encode(metadata, &bytes, &length)) return false;
  // An encoding of zero length adds no option and still succeeds; one longer than kMaxFlowMetadata
  // is refused.
  bool ok = length == 0 || (length <= kMaxFlowMetadata && flow->addOption(kOptionFlowMetadata, bytes, length));
  baseFree(bytes);
  return ok;
}

SendFlow* SessionManager::openFlowToDiscriminator(const NetAddress* const* addresses, uint32_t count,
                                                  uint32_t staggerMs, const uint8_t* discriminator,
                                                  uint32_t length, const FlowMetadata* metadata, int32_t capacity,
                                                  int32_t priority, void* userContext) {
  // A null address array is allowed only with a count of 0.
  if (closing_ || (!addresses && count)) return nullptr;
  auto* flow = new SendFlow(this, defaultEventSink_, ByteSpan{discriminator, discriminator ? length : 0}, capacity,
                            priority);
  flow->setUserContext(userContext);
  if (!attachMetadata(metadata, flow)) {
    flow->fail();
    flow->release();
    return nullptr;
  }
  // Two references from here: this one for pendingFlows_ and the one from `new` for the caller.
  // The failure path below gives both back, the first through removeWaitingFlow.
  flow->retain();
  pendingFlows_.push_back(flow);
  if (!flow->startOpening(addresses, count, 0, staggerMs)) {
    removeWaitingFlow(flow);
    flow->fail();
    flow->release();
    return nullptr;
  }
  // Handed out: the user hears when the flow fails with its session.
  flow->markHandedOut();
  return flow;
}

SendFlow* SessionManager::openFlowToPeer(const NetAddress* const* addresses, uint32_t count, uint32_t staggerMs,
                                         const uint8_t* peerId, uint32_t peerIdLength, const FlowMetadata* metadata,
                                         int32_t capacity, int32_t priority, void* userContext) {
  EndpointDiscriminator wanted;
  ByteBuffer encoded;
  // Without a peer ID the encoded discriminator stays empty, and the flow is opened by its
  // addresses alone.
  if (peerId && (!wanted.setPeerId(peerId, peerIdLength) || !wanted.encode(&encoded))) return nullptr;
  return openFlowToDiscriminator(addresses, count, staggerMs, encoded.data(), encoded.length(), metadata, capacity,
                                 priority, userContext);
}

// Reuses the session of an existing flow, so the new one never waits in pendingFlows_. The session
// must be open and belong to this manager.
SendFlow* SessionManager::openFlowOnSession(Flow* existing, const FlowMetadata* metadata, int32_t capacity,
                                            int32_t priority, void* userContext) {
  if (closing_ || !existing || existing->manager() != this || !existing->session() ||
      !existing->session()->isOpen()) {
    return nullptr;
  }
  auto* flow = new SendFlow(this, defaultEventSink_, ByteSpan{}, capacity, priority);
  flow->setUserContext(userContext);
  if (!attachMetadata(metadata, flow) || !flow->bindSession(existing->session())) {
    flow->fail();
    flow->release();
    return nullptr;
  }
  flow->markHandedOut();
  return flow;
}

// --- Work items ---

void SessionManager::postWork(int32_t type, RefObject* item, bool keep, int64_t extra) {
  // With `keep`, the pending list holds the item until kWorkDone. It is listed once however many
  // steps it goes through, because kWorkDone removes a single entry.
  if (item && keep && pendingWork_.find(item) < 0) pendingWork_.append(item);
  host_->postSend(type, item, extra);
}

void SessionManager::executeWork(int32_t type, RefObject* item) {
  switch (type) {
    case kWorkDone: {
      // Removing the entry drops the list's reference, which may destroy the item.
      int32_t h = item ? pendingWork_.find(item) : -1;
      if (h > 0) pendingWork_.remove(h);
      break;
    }
    case kWorkBuildIIKeying:
    case kWorkSendIIKeying:
    case kWorkCheckRIKeying:
    case kWorkInitiatorOpen:
    case kWorkRebuildIIKeying:
    case kWorkSendRebuiltIIKeying:
    case kWorkResponderKeying:
    case kWorkResponderSession:
    case kWorkBuildRIKeying:
    case kWorkSendRIKeying:
      if (item) runHandshakeWork(type, item);
      break;
    case kWorkSendFlowWritable:
      if (item) {
        // The item leaves the pending list before it runs, so work it posts for itself meanwhile
        // gets a fresh entry. Clearing the entry afterwards would remove that new one. The extra
        // reference bridges the gap.
        item->retain();
        executeWork(kWorkDone, item);
        static_cast<SendFlow*>(item)->runWritableWork();
        item->release();
      }
      break;
    case kWorkRecvFlowDelivery:
      if (item) {
        item->retain();
        executeWork(kWorkDone, item);
        static_cast<RecvFlow*>(item)->runDeliveryWork();
        item->release();
      }
      break;
    case kWorkStop:
      host_->stop();
      break;
    case kWorkSessionAddressChanged:
      if (item) {
        item->retain();
        executeWork(kWorkDone, item);
        static_cast<Session*>(static_cast<SessionBase*>(item))->notifyAddressChanged();
        item->release();
      }
      break;
    default:
      break;
  }
}

// --- Interfaces ---

int32_t SessionManager::addInterface(uint32_t kind) {
  auto* net = new NetInterface(this, kind);
  int32_t handle = interfaces_.append(net);
  net->release();
  // A failed append becomes -1, so callers see either a positive handle or -1.
  return handle > 0 ? handle : -1;
}

bool SessionManager::isInterface(int32_t id) const { return interfaceById(id) != nullptr; }

NetInterface* SessionManager::interfaceById(int32_t id) const {
  if (id <= 0) return nullptr;
  return static_cast<NetInterface*>(interfaces_.itemAt(id));
}

std::vector<int32_t> SessionManager::interfaceIds() const {
  std::vector<int32_t> ids;
  for (int32_t h = interfaces_.next(0); h > 0; h = interfaces_.next(h)) ids.push_back(h);
  return ids;
}

bool SessionManager::requestSend(SessionBase* item, int32_t priority, int32_t interfaceId) {
  NetInterface* net = interfaceById(interfaceId);
  return net && net->requestSend(item, priority);
}

bool SessionManager::onInterfaceWritable(int32_t interfaceId) {
  NetInterface* net = interfaceById(interfaceId);
  if (!net) return false;
  // Held because items may remove the interface while they send.
  net->retain();
  int result = net->flush(interfaceId);
  net->release();
  // Any result other than 0 counts as sending and so postpones the idle ping.
  if (result != 0) lastSendProgress_ = now();
  return result == 2;
}

// --- Timers ---

CallbackTimer* SessionManager::addTimer(int32_t firstDelay, int32_t period, CallbackTimer::Function callback,
                                        RefObject* context, bool retainContext) {
  if (!callback) return nullptr;
  auto* timer = new CallbackTimer(callback, context, retainContext);
  // A period of 0 or less makes a one-shot timer; its callback may still set it again, as the
  // handshake retries do.
  bool ok = period > 0 ? timers_.scheduleRepeating(timer, firstDelay, period) : timers_.schedule(timer, firstDelay);
  // The list holds its own reference once scheduled.
  timer->release();
  // The list owns the timer, so a caller that keeps the pointer must retain it.
  return ok ? timer : nullptr;
}

uint32_t SessionManager::pollTimeout(bool hostWaiting) {
  hostWaiting_ = hostWaiting;
  uint32_t due = 0;
  if (hostWaiting && !timers_.nextDue(&due)) reportedTimerDue_ = now() + 5000;
  return timers_.timeUntilNext(5000);
}

void SessionManager::runTimers() {
  // While callbacks run, the host is not waiting, so timers they add give it no hint.
  hostWaiting_ = false;
  // A callback may drop the last outside reference to the manager.
  retain();
  timers_.runDue();
  release();
}

void SessionManager::timerHint() {
  uint32_t due = 0;
  if (!hostWaiting_ || !timers_.nextDue(&due)) return;
  // The host hears only of a timer that is due before the time it already expects; a later one
  // would not change its wait.
  if (timeIsBefore(due, reportedTimerDue_)) {
    reportedTimerDue_ = due;
    host_->timerHint(due);
  }
}

void SessionManager::onSecondTimer(CallbackTimer*, uint32_t, RefObject* target) {
  // This counter is the clock of the cookies: makeCookie divides it by 75 to get the period.
  ++static_cast<SessionManager*>(target)->secondsCounter_;
}

void SessionManager::onIdlePingTimer(CallbackTimer* timer, uint32_t now, RefObject* target) {
  auto* self = static_cast<SessionManager*>(target);
  uint32_t t = self->lastSendProgress_ + self->idlePingAfter_;
  if (timeIsBefore(now, t)) {
    // There was progress since the timer was set, so it moves to the moment the silence would be
    // long enough. If the last progress was at 10000 and idlePingAfter_ were 15000, a call at
    // 20000 sets it to 25000.
    timer->setDue(t);
    return;
  }
  Session* earliest = nullptr;
  for (const auto& entry : self->sessionsByAddress_) {
    Session* s = entry.second;
    // A session that still waits for an acknowledgement is passed over. Of the rest, the one that
    // has been silent longest gets the ping, one session per turn.
    if (s->hasFlag(kSessionAwaitingAck)) continue;
    if (!earliest || timeIsBefore(s->lastSendTime_, earliest->lastSendTime_)) earliest = s;
  }
  if (earliest) earliest->sendKeepalive();
}

// --- Packets ---

bool SessionManager::finishPacket(SessionCrypto* crypto, uint32_t farSessionId) {
  uint32_t plainLength = 0;
  // Closing the packet comes before encryption and sealing after it, since the header written by
  // sealDatagram needs the encrypted length and the far ID. The result stays in packet_ for
  // sendFinished, so nothing else may use the buffer in between.
  uint8_t* plain = packet_.closePacket(now(), &plainLength);
  if (!plain) return false;
  uint32_t bodyLength = 0;
  if (!crypto_->encryptPacket(crypto, plain, plainLength, packet_.protectedBody(), &bodyLength)) return false;
  return packet_.sealDatagram(bodyLength, farSessionId);
}

bool SessionManager::sendFinished(const NetAddress& address, int32_t interfaceId) {
  NetInterface* net = interfaceById(interfaceId);
  if (!net || address.isEmpty()) return false;
  return host_->sendDatagram(packet_.datagram(), packet_.datagramLength(), address.sockaddrPointer(),
                             address.sockaddrLength(), net->kind());
}

void SessionManager::receiveDatagram(const uint8_t* bytes, uint32_t n, const sockaddr* source, int32_t interfaceId) {
  NetAddress address;
  if (!source || !address.setFromSockaddr(source)) return;
  receiveDatagram(bytes, n, address, interfaceId);
}

void SessionManager::receiveDatagram(const uint8_t* bytes, uint32_t n, const NetAddress& source,
                                     int32_t interfaceId) {
  uint32_t sessionId = 0;
  if (!bytes || n > kMaxDatagram || !readDatagramSessionId(bytes, n, &sessionId)) return;
  SessionBase* target = sessionId == 0 ? static_cast<SessionBase*>(startup_) : sessionById(sessionId);
  if (!target) return;
  // Handling the packet may close the session and take it off the list.
  target->retain();
  uint32_t plainLength = 0;
  // The first four bytes are the session ID field and are not encrypted with the session's keys,
  // so decryption starts behind them.
  if (!crypto_->decryptPacket(target->packetCrypto(), bytes + 4, n - 4, packet_.plainInput(), &plainLength)) {
    // The target gets the whole datagram, so that a session whose keys are not ready can keep it
    // for later.
    target->onUndecryptable(source, interfaceId, bytes, n);
  } else if (packet_.readPacket(plainLength)) {
    target->onPacket(source, sessionId, interfaceId);
  }
  target->release();
}

// --- Cookies ---

bool SessionManager::makeCookie(const NetAddress& address, uint32_t periodsBack, uint8_t out[64]) {
  uint64_t period = secondsCounter_ / 75;
  // In the first 75 seconds there is no previous period, and the call fails instead of wrapping
  // below zero. At second 160 the period is 2, and one period back is 1.
  if (period < periodsBack) return false;
  period -= periodsBack;
  // Room for the period, the longest address, the port and the secret. An IPv4 address uses 4 of
  // the 16 address bytes, and `n` counts what is really filled.
  uint8_t data[8 + 16 + 4 + 64];
  uint32_t n = 0;
  for (int i = 0; i < 8; ++i) data[n++] = static_cast<uint8_t>(period >> (8 * i));
  uint32_t addressLength = address.addressLength();
  if (addressLength != 4 && addressLength != 16) return false;
  std::memcpy(data + n, address.addressBytes(), addressLength);
  n += addressLength;
  uint32_t port = address.port();
  for (int i = 0; i < 4; ++i) data[n++] = static_cast<uint8_t>(port >> (8 * i));
  // The secret makes the digest impossible to compute outside this manager, while the manager can
  // recompute it from the sender's address and needs no stored state.
  std::memcpy(data + n, secret_, sizeof secret_);
  n += sizeof secret_;
  bool ok = crypto_->digestLength() == 32 && crypto_->digest(data, n, out);
  std::memset(data, 0, sizeof data);
  if (!ok) return false;
  // The digest must be 32 bytes long because the tag follows at offset 32 and fills the cookie up
  // to 64.
  std::memcpy(out + 32, cookieTag_, sizeof cookieTag_);
  return true;
}

bool SessionManager::isOwnCookie(const uint8_t* cookie, uint32_t length) const {
  // Compares the tag alone, neither address nor period, so a match shows that the cookie has this
  // manager's form, not that it is valid. The length is tested first, which keeps the pointer
  // arithmetic inside the cookie.
  return cookie && length == crypto_->digestLength() + 32 &&
         std::memcmp(cookie + length - 32, cookieTag_, sizeof cookieTag_) == 0;
}

}  // namespace qz::net::rtmfp
