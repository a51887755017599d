#include "net/rtmfp/group/OverlayManager.h"

#include <algorithm>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/MulticastStream.h"

namespace qz::net::rtmfp {

namespace {

constexpr int32_t kMaintenanceFirstMs = 1000;
constexpr int32_t kMaintenancePeriodMs = 10000;
constexpr uint32_t kJoinProofLength = 32;

/// Compares without stopping at the first difference.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint8_t diff = 0;
  for (uint32_t i = 0; i < n; ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

bool collectValue(RefObject* key, RefObject* value, void* user) {
  (void)key;
  static_cast<std::vector<RefObject*>*>(user)->push_back(value);
  value->retain();
  return true;
}

/// A snapshot of a map's values, each retained until `releaseAll`.
std::vector<RefObject*> snapshotValues(const SortedMap& map) {
  std::vector<RefObject*> values;
  map.forEach(collectValue, &values);
  return values;
}

void releaseAll(std::vector<RefObject*>& values) {
  for (RefObject* value : values) value->release();
  values.clear();
}

}  // namespace

uint64_t groupFlowKindForSignature(uint64_t signatureType) {
  switch (signatureType) {
    case kGroupSignatureControl: return kGroupFlowJoin;
    case kGroupSignatureRouting: return kGroupFlowRouting;
    case kGroupSignatureReplication: return kGroupFlowReplication;
    case kGroupSignatureMulticastControl: return kGroupFlowStreamAnnounce;
    case kGroupSignatureMulticastData: return kGroupFlowMulticastData;
    case kGroupSignaturePostingControl: return kGroupFlowPostingControl;
    case kGroupSignaturePostingData: return kGroupFlowPostingData;
    default: return 0;
  }
}

int32_t groupFlowPriority(uint64_t signatureType) {
  switch (signatureType) {
    case kGroupSignatureReplication: return 0;
    case kGroupSignatureRouting: return 2;
    case kGroupSignatureControl: return 3;
    default: return 1;
  }
}

OverlayManager::OverlayManager(SessionManager* manager)
    : manager_(manager), neighborsByFlow_(pointerLess, pointerEqual), overlays_(bufferHashLess, bufferEqual) {
  CryptoAdapter* crypto = manager_->cryptoAdapter();
  crypto->ownGroupAddress(&localRingAddress_);
  uint8_t seed[8] = {};
  crypto->randomBytes(seed, sizeof seed);
  uint64_t value = 0;
  for (uint8_t byte : seed) value = value << 8 | byte;
  random_.seed(value % MinStdRandom::maximum());
}

OverlayManager::~OverlayManager() {
  if (maintenanceTimer_) {
    maintenanceTimer_->cancel();
    maintenanceTimer_->release();
  }
}

bool OverlayManager::start() {
  if (maintenanceTimer_) return true;
  CallbackTimer* timer =
      manager_->addTimer(kMaintenanceFirstMs, kMaintenancePeriodMs, onMaintenanceTimer, this, true);
  if (!timer) return false;
  timer->retain();
  maintenanceTimer_ = timer;
  return true;
}

void OverlayManager::onMaintenanceTimer(CallbackTimer* timer, uint32_t now, RefObject* target) {
  (void)timer;
  (void)now;
  static_cast<OverlayManager*>(target)->runMaintenance();
}

GroupOverlay* OverlayManager::join(const ByteBuffer* groupId, const ByteBuffer* authorisation,
                                   OverlayDelegate* delegate, void* delegateContext) {
  if (!groupId || !delegate || overlays_.get(groupId)) return nullptr;
  auto* id = new ByteBuffer(groupId->data(), groupId->length());
  ByteBuffer* auth = authorisation ? new ByteBuffer(authorisation->data(), authorisation->length()) : nullptr;
  auto* overlay = new GroupOverlay(manager_, this, id, auth, delegate, delegateContext);
  id->release();
  if (auth) auth->release();
  if (!overlays_.set(overlay, overlay->groupId())) {
    overlay->release();
    return nullptr;
  }
  if (!overlay->start()) {
    overlay->release();
    return nullptr;
  }
  return overlay;
}

void OverlayManager::removeOverlay(GroupOverlay* overlay, const ByteBuffer* groupId) {
  if (groupId && overlays_.get(groupId) == overlay) overlays_.remove(groupId);
}

void OverlayManager::closeAll() {
  std::vector<RefObject*> overlays = snapshotValues(overlays_);
  for (RefObject* item : overlays) static_cast<GroupOverlay*>(item)->close(0, 0, 0, 0, 0);
  releaseAll(overlays);
  if (maintenanceTimer_) {
    maintenanceTimer_->cancel();
    maintenanceTimer_->release();
    maintenanceTimer_ = nullptr;
  }
}

GroupOverlay* OverlayManager::findOverlay(const uint8_t* groupId, uint32_t length) const {
  if (!groupId) return nullptr;
  ByteBuffer key(groupId, length, ByteBuffer::kSetUpWrap);
  return static_cast<GroupOverlay*>(overlays_.get(&key));
}

bool OverlayManager::registerNeighborFlow(GroupNeighbor* neighbor, SendFlow* controlFlow) {
  if (!neighbor || !controlFlow) return false;
  return neighborsByFlow_.set(neighbor, controlFlow);
}

void OverlayManager::unregisterNeighborFlow(SendFlow* controlFlow) {
  if (controlFlow) neighborsByFlow_.remove(controlFlow);
}

GroupNeighbor* OverlayManager::neighborForFlow(const SendFlow* controlFlow) const {
  if (!controlFlow) return nullptr;
  return static_cast<GroupNeighbor*>(neighborsByFlow_.get(controlFlow));
}

SendFlow* OverlayManager::openGroupFlow(uint64_t signatureType, Flow* existing, const uint8_t* discriminator,
                                        uint32_t length, int32_t capacity, int32_t priority, void* userContext) {
  FlowMetadataCodec* codec = manager_->metadataCodec();
  FlowMetadata* metadata = codec ? codec->makeReplicationMetadata(signatureType) : nullptr;
  if (!metadata) return nullptr;
  SendFlow* flow = existing ? manager_->openFlowOnSession(existing, metadata, capacity, priority, userContext)
                            : manager_->openFlowToDiscriminator(nullptr, 0, 0, discriminator, length, metadata,
                                                                capacity, priority, userContext);
  codec->releaseMetadata(metadata);
  return flow;
}

uint64_t OverlayManager::random() { return random_.next(); }

double OverlayManager::randomFraction() { return double(random_.next()) / double(MinStdRandom::maximum()); }

// --- Flow events ---

void OverlayManager::onFlowOpened(RecvFlow* flow, void* userContext) {
  (void)userContext;
  FlowMetadataCodec* codec = manager_->metadataCodec();
  uint64_t type = 0;
  if (!flow || !codec || !codec->replicationId(flow->metadata(), &type)) return;
  uint64_t kind = groupFlowKindForSignature(type);
  if (!kind) return;
  if (type == kGroupSignatureControl) {
    flow->setKind(kGroupFlowJoin);
    flow->accept(kJoinFlowReceiveCapacity, this, kReceiveInOrder);
    return;
  }
  flow->setKind(kind);
  SendFlow* associated = flow->associatedSendFlow();
  if (!associated) return;
  if (type == kGroupSignatureMulticastData) {
    // The multicast neighbour whose control flow this answers takes it as
    // its data flow.
    multicastDataFlowOpened(flow, this);
    return;
  }
  GroupNeighbor* neighbor = neighborForFlow(associated);
  if (!neighbor) return;
  switch (kind) {
    case kGroupFlowRouting: neighbor->acceptRoutingFlow(flow); break;
    case kGroupFlowReplication: neighbor->acceptReplicationFlow(flow); break;
    case kGroupFlowStreamAnnounce: neighbor->acceptStreamAnnouncementFlow(flow); break;
    case kGroupFlowPostingControl: neighbor->acceptPostingControlFlow(flow); break;
    case kGroupFlowPostingData: neighbor->acceptPostingDataFlow(flow); break;
    default: break;
  }
}

void OverlayManager::onFlowMessage(RecvFlow* flow, void* userContext, const uint8_t* data, uint32_t length,
                                   uint64_t sequence, uint32_t fragments) {
  (void)sequence;
  (void)fragments;
  if (!flow) return;
  uint64_t kind = flow->kind();
  if (kind == kGroupFlowJoin) {
    onJoinRequest(flow, data, length);
    return;
  }
  if (multicastFlowMessage(flow, userContext, data, length)) return;
  auto* neighbor = static_cast<GroupNeighbor*>(userContext);
  if (!neighbor) return;
  // The handler may close the neighbour and drop the last other reference.
  neighbor->retain();
  switch (kind) {
    case kGroupFlowControl: neighbor->onControlMessage(data, length); break;
    case kGroupFlowRouting: neighbor->onRoutingMessage(flow, data, length); break;
    case kGroupFlowReplication: neighbor->onReplicationMessage(data, length); break;
    case kGroupFlowStreamAnnounce: neighbor->onStreamAnnouncement(flow, data, length); break;
    case kGroupFlowPostingControl: neighbor->onPostingControlMessage(data, length); break;
    case kGroupFlowPostingData: neighbor->onPostingDataMessage(data, length); break;
    default: break;
  }
  neighbor->release();
}

void OverlayManager::onFlowClosed(RecvFlow* flow, void* userContext, bool sessionEnded) {
  (void)sessionEnded;
  if (multicastFlowEnded(flow, userContext)) return;
  auto* neighbor = static_cast<GroupNeighbor*>(userContext);
  if (!flow || !neighbor) return;
  uint64_t kind = flow->kind();
  neighbor->retain();
  switch (kind) {
    case kGroupFlowControl:
    case kGroupFlowPostingControl:
    case kGroupFlowPostingData: neighbor->close(); break;
    case kGroupFlowRouting: neighbor->forgetRoutingFlow(flow, false); break;
    case kGroupFlowReplication:
      neighbor->onReplicationFlowClosed(flow);
      neighbor->close();
      break;
    case kGroupFlowStreamAnnounce: neighbor->forgetStreamAnnouncementFlow(flow); break;
    default: break;
  }
  neighbor->release();
}

void OverlayManager::onFlowFailed(SendFlow* flow, void* userContext, uint64_t reason) {
  (void)reason;
  if (multicastFlowEnded(flow, userContext)) return;
  auto* neighbor = static_cast<GroupNeighbor*>(userContext);
  if (!flow || !neighbor) return;
  uint64_t kind = flow->kind();
  neighbor->retain();
  switch (kind) {
    case kGroupFlowControl:
    case kGroupFlowPostingControl:
    case kGroupFlowPostingData:
    case kGroupFlowReplication: neighbor->close(); break;
    case kGroupFlowRouting: neighbor->forgetRoutingFlow(flow, true); break;
    default: break;
  }
  neighbor->release();
}

bool OverlayManager::onFlowWritable(SendFlow* flow, void* userContext) {
  if (flow && (flow->kind() == kGroupFlowMulticastControl || flow->kind() == kGroupFlowMulticastData)) return false;
  auto* neighbor = static_cast<GroupNeighbor*>(userContext);
  if (!flow || !neighbor) return false;
  neighbor->retain();
  bool again = false;
  if (flow->kind() == kGroupFlowReplication) again = neighbor->nextRequest();
  else if (flow->kind() == kGroupFlowControl) again = neighbor->onControlWritable();
  neighbor->release();
  return again;
}

// --- Join requests ---

bool parseJoinRequest(const uint8_t* bytes, uint32_t length, JoinRequest* out) {
  if (!bytes || !out || length < 2 || bytes[0] != kGroupMessageJoin) return false;
  *out = JoinRequest{};
  const uint8_t* end = bytes + length;
  const uint8_t* p = bytes + 1;
  while (p < end) {
    uint32_t optionLength = 0;
    size_t n = readVluLength(p, &optionLength, end);
    if (!n) return false;
    p += n;
    if (optionLength == 0) break;
    if (optionLength > uint32_t(end - p)) return false;
    const uint8_t* optionEnd = p + optionLength;
    uint64_t type = 0;
    size_t t = readVlu(p, &type, optionEnd);
    if (!t) return false;
    ByteSpan value{p + t, uint32_t(optionEnd - (p + t))};
    if (type == kJoinOptionGroupId && !out->hasGroupId) {
      out->groupId = value;
      out->hasGroupId = true;
    } else if (type == kJoinOptionProof && !out->hasProof) {
      out->proof = value;
      out->hasProof = true;
    } else if (type == kJoinOptionTarget && !out->hasTarget) {
      out->target = value;
      out->hasTarget = true;
    }
    p = optionEnd;
  }
  // An option list cut short by an empty option must still end the message.
  return p == end && out->hasGroupId;
}

bool OverlayManager::onJoinRequest(RecvFlow* flow, const uint8_t* bytes, uint32_t length) {
  JoinRequest request;
  if (!parseJoinRequest(bytes, length, &request)) {
    flow->close();
    return false;
  }
  ByteSpan groupId = request.groupId, proof = request.proof, target = request.target;
  bool hasProof = request.hasProof, hasTarget = request.hasTarget;
  CryptoAdapter* crypto = manager_->cryptoAdapter();
  bool addressedHere = true;
  if (hasTarget) {
    Uint256 targetAddress;
    addressedHere = crypto->groupAddressOf(target.data ? target.data : bytes, target.length, &targetAddress) &&
                    Uint256::equals(targetAddress, localRingAddress_);
  }
  GroupOverlay* overlay = findOverlay(groupId.data, groupId.length);
  if (!overlay || overlay->isClosed()) {
    flow->close();
    return false;
  }
  if (ByteBuffer* auth = overlay->authorisation()) {
    uint8_t nonce[32];
    uint8_t expected[32];
    uint32_t nonceLength = flow->copyNearNonce(nonce, sizeof nonce);
    bool ok = hasProof && proof.length == kJoinProofLength && nonceLength == sizeof nonce &&
              crypto->hmacDigest(auth->data(), auth->length(), nonce, nonceLength, expected) &&
              sameBytes(expected, proof.data, kJoinProofLength);
    secureZero(nonce, sizeof nonce);
    secureZero(expected, sizeof expected);
    if (!ok) {
      flow->close();
      return false;
    }
  }
  RefObject* identity = flow->peerIdentity();
  uint8_t* keyBytes = nullptr;
  uint32_t keyLength = 0;
  bool haveKey = identity &&
                 crypto->peerIdOf(static_cast<const PeerCertificate*>(identity), &keyBytes, &keyLength) &&
                 keyBytes && keyLength;
  if (identity) crypto->releaseCertificate(static_cast<PeerCertificate*>(identity));
  if (!haveKey) {
    baseFree(keyBytes);
    flow->close();
    return false;
  }
  auto* key = new ByteBuffer(keyBytes, keyLength);
  baseFree(keyBytes);
  overlay->retain();
  GroupNeighbor* neighbor = overlay->findNeighbor(key);
  bool made = false;
  if (!neighbor) {
    Uint256 ring;
    if (crypto->groupAddressOf(key->data(), key->length(), &ring)) {
      neighbor = new GroupNeighbor(overlay, key, ring);
      made = overlay->enterNeighbor(neighbor);
      if (!made) {
        neighbor->release();
        neighbor = nullptr;
      }
    }
  } else {
    neighbor->retain();
  }
  bool ok = neighbor != nullptr;
  if (ok) {
    ok = addressedHere ? neighbor->attachIncomingControlFlow(flow) : neighbor->openControlFlow(flow);
    neighbor->release();
  }
  overlay->release();
  key->release();
  if (!ok) flow->close();
  return ok;
}

// --- Maintenance ---

void OverlayManager::runMaintenance() {
  bool wanting = false;
  std::vector<RefObject*> overlays = snapshotValues(overlays_);
  for (RefObject* item : overlays) {
    auto* overlay = static_cast<GroupOverlay*>(item);
    if (!overlay->wantObjects().isEmpty()) wanting = true;
  }
  releaseAll(overlays);

  std::vector<RefObject*> neighbors = snapshotValues(neighborsByFlow_);
  std::vector<GroupNeighbor*> candidates;
  for (RefObject* item : neighbors) {
    auto* neighbor = static_cast<GroupNeighbor*>(item);
    neighbor->setRandomRank(uint32_t(random_.next()));
    if (neighbor->wantsObjects()) candidates.push_back(neighbor);
  }
  auto rateOf = [wanting](GroupNeighbor* n) {
    Flow* flow = wanting ? static_cast<Flow*>(n->replicationRecvFlow()) : static_cast<Flow*>(n->replicationSendFlow());
    return flow ? flow->rate() : 0.0;
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](GroupNeighbor* a, GroupNeighbor* b) { return rateOf(a) < rateOf(b); });
  std::vector<GroupNeighbor*> favoured;
  size_t byRate = std::min(candidates.size(), size_t(std::max(favouredByRate_, 0)));
  favoured.assign(candidates.begin(), candidates.begin() + std::ptrdiff_t(byRate));
  std::vector<GroupNeighbor*> rest(candidates.begin() + std::ptrdiff_t(byRate), candidates.end());
  std::stable_sort(rest.begin(), rest.end(),
                   [](GroupNeighbor* a, GroupNeighbor* b) { return a->randomRank() < b->randomRank(); });
  size_t atRandom = std::min(rest.size(), size_t(std::max(favouredAtRandom_, 0)));
  favoured.insert(favoured.end(), rest.begin(), rest.begin() + std::ptrdiff_t(atRandom));
  for (RefObject* item : neighbors) {
    auto* neighbor = static_cast<GroupNeighbor*>(item);
    if (std::find(favoured.begin(), favoured.end(), neighbor) != favoured.end()) neighbor->startServing();
    else neighbor->stopServing();
  }
  favouredCount_ = int32_t(favoured.size());
  releaseAll(neighbors);
}

}  // namespace qz::net::rtmfp
