#include "net/rtmfp/TurnClient.h"

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp {

namespace {

uint32_t turnAddressLength(const sockaddr* address) {
  if (!address) return 0;
  if (address->sa_family == AF_INET) return sizeof(sockaddr_in);
  if (address->sa_family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

/// The peer's address with its port cleared: what a permission is for.
sockaddr_in6 turnPermissionAddress(const sockaddr* peer) {
  sockaddr_in6 out{};
  std::memcpy(&out, peer, turnAddressLength(peer));
  if (peer->sa_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&out)->sin_port = 0;
  } else {
    out.sin6_port = 0;
    out.sin6_flowinfo = 0;
    out.sin6_scope_id = 0;
  }
  return out;
}

bool turnSameAddress(const sockaddr_in6& a, const sockaddr_in6& b) {
  if (a.sin6_family != b.sin6_family) return false;
  if (a.sin6_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  return std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

void turnClearBuffer(ByteBuffer& buffer) {
  if (buffer.data() && buffer.length()) secureZero(buffer.data(), buffer.length());
  buffer.setLength(0);
}

bool turnSetBuffer(ByteBuffer& buffer, const void* bytes, uint32_t length) {
  turnClearBuffer(buffer);
  return buffer.append(bytes, length);
}

}  // namespace

TurnClient::TurnClient(TimerScheduler* timers, RandomSource* random, TurnListener* listener, void* context)
    : timers_(timers), listener_(listener), context_(context) {
  if (!timers || !random || !listener) std::abort();
  uint8_t seed[8] = {};
  seedCounter(random->fill(seed, sizeof seed), seed);
}

TurnClient::TurnClient(SessionManager* manager, TurnListener* listener, void* context)
    : timers_(manager ? &manager->timers() : nullptr), listener_(listener), context_(context) {
  if (!manager || !listener || !manager->cryptoAdapter()) std::abort();
  uint8_t seed[8] = {};
  seedCounter(manager->cryptoAdapter()->randomBytes(seed, sizeof seed), seed);
}

void TurnClient::seedCounter(bool seeded, const uint8_t seed[8]) {
  transactionCounter_ = 0;
  if (seeded) {
    for (int i = 0; i < 8; ++i) transactionCounter_ = (transactionCounter_ << 8) | seed[i];
  } else {
    transactionCounter_ = timers_->now();
  }
}

TurnClient::~TurnClient() {
  dropTimers();
  clearCredentialState();
  turnClearBuffer(username_);
  turnClearBuffer(password_);
  releaseAndClear(server_);
  releaseAndClear(relayed_);
}

bool TurnClient::start(const sockaddr* server, int family) {
  if (closed_ || (family != kFamilyIpv4 && family != kFamilyIpv6)) return false;
  stop();
  if (!server) return true;
  auto* parsed = new NetAddress();
  if (!parsed->setFromSockaddr(server)) {
    parsed->release();
    return false;
  }
  releaseAndClear(server_);
  server_ = parsed;
  family_ = family;
  auto* timer = new CallbackTimer(&TurnClient::onRefreshTimer, this, false);
  if (!timers_->scheduleRepeating(timer, 0, kAllocateIntervalMs)) {
    timer->release();
    return false;
  }
  refreshTimer_ = timer;
  return true;
}

bool TurnClient::setSoftware(const char* text) {
  turnClearBuffer(software_);
  hasSoftware_ = false;
  if (!text) return true;
  const size_t length = std::strlen(text);
  if (length > kMaxSoftwareLength) return false;
  hasSoftware_ = software_.append(text, uint32_t(length));
  return hasSoftware_;
}

bool TurnClient::setCredentials(const char* username, const char* password) {
  turnClearBuffer(username_);
  turnClearBuffer(password_);
  clearCredentialState();
  if (!username || !*username) return true;
  const size_t userLength = std::strlen(username);
  const size_t passwordLength = password ? std::strlen(password) : 0;
  if (userLength > 513 || passwordLength > 0xFFFF) return false;
  if (!username_.append(username, uint32_t(userLength)) ||
      !password_.append(password, uint32_t(passwordLength))) {
    turnClearBuffer(username_);
    turnClearBuffer(password_);
    return false;
  }
  return true;
}

void TurnClient::clearCredentialState() {
  turnClearBuffer(realm_);
  turnClearBuffer(nonce_);
  secureZero(key_, sizeof key_);
  hasKey_ = false;
}

bool TurnClient::computeKey() {
  secureZero(key_, sizeof key_);
  hasKey_ = false;
  if (username_.isEmpty() || realm_.isEmpty()) return false;
  stunLongTermKey(username_.data(), username_.length(), realm_.data(), realm_.length(), password_.data(),
                  password_.length(), key_);
  hasKey_ = true;
  return true;
}

void TurnClient::dropTimers() {
  for (CallbackTimer** slot : {&refreshTimer_, &failureTimer_, &permissionTimer_}) {
    if (*slot) (*slot)->cancel();
    releaseAndClear(*slot);
  }
}

void TurnClient::stop() {
  dropTimers();
  permissions_.clear();
  releaseAndClear(relayed_);
  if (allocated_) {
    allocated_ = false;
    sendRequest(Request::Release, nullptr);
  }
}

void TurnClient::close() {
  stop();
  closed_ = true;
}

uint32_t TurnClient::refreshDelayMs(bool hasLifetime, uint32_t lifetimeSeconds) {
  if (!hasLifetime) return 1000;
  if (lifetimeSeconds > 3600) return 3151000;
  return (7 * lifetimeSeconds / 8) * 1000 + 1000;
}

void TurnClient::nextTransactionId(uint8_t id[kStunTransactionIdLength]) {
  const uint64_t value = transactionCounter_++;
  const uint32_t high = uint32_t(value >> 32);
  for (int i = 0; i < 4; ++i) id[i] = uint8_t(high >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i) id[4 + i] = uint8_t(value >> (56 - 8 * i));
}

bool TurnClient::sendRequest(Request kind, const sockaddr_in6* peer) {
  if (!server_) return false;
  uint8_t id[kStunTransactionIdLength];
  nextTransactionId(id);
  uint16_t type = kStunRefreshRequest;
  if (kind == Request::Allocate) type = kStunAllocateRequest;
  if (kind == Request::Permission) type = kStunCreatePermissionRequest;
  ByteBuffer message;
  StunWriter writer(&message, type, id);
  if (kind == Request::Allocate) {
    const uint8_t udp[4] = {17, 0, 0, 0};
    writer.addAttribute(kStunAttrRequestedTransport, udp, 4);
    if (family_ == kFamilyIpv6) {
      const uint8_t ipv6[4] = {2, 0, 0, 0};
      writer.addAttribute(kStunAttrRequestedAddressFamily, ipv6, 4);
    }
    if (hasSoftware_) writer.addAttribute(kStunAttrSoftware, software_.data(), software_.length());
  } else if (kind == Request::Release) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    writer.addAttribute(kStunAttrLifetime, zero, 4);
  } else if (kind == Request::Permission) {
    writer.addXorAddress(kStunAttrXorPeerAddress, reinterpret_cast<const sockaddr*>(peer));
  }
  const bool authenticated = hasKey_ && !nonce_.isEmpty();
  if (authenticated) {
    writer.addAttribute(kStunAttrUsername, username_.data(), username_.length());
    writer.addAttribute(kStunAttrRealm, realm_.data(), realm_.length());
    writer.addAttribute(kStunAttrNonce, nonce_.data(), nonce_.length());
    writer.addIntegrity(key_, sizeof key_);
  }
  if (!writer.finish()) return false;
  Outstanding& slot = outstanding_[outstandingNext_];
  outstandingNext_ = (outstandingNext_ + 1) % kOutstandingKept;
  std::memcpy(slot.id, id, sizeof id);
  slot.kind = kind;
  slot.authenticated = authenticated;
  slot.live = true;
  slot.peer = peer ? *peer : sockaddr_in6{};
  toServer(message);
  return true;
}

void TurnClient::toServer(const ByteBuffer& message) {
  listener_->sendToServer(this, context_, message.data(), message.length(), server_->sockaddrPointer(),
                          server_->sockaddrLength());
}

void TurnClient::onRefreshTimer(CallbackTimer*, uint32_t, RefObject* target) {
  auto* self = static_cast<TurnClient*>(target);
  // 1. The failure clock runs from the first unanswered request.
  if (!self->failureTimer_) {
    auto* timer = new CallbackTimer(&TurnClient::onFailureTimer, self, false);
    if (self->timers_->schedule(timer, kFailureDelayMs)) {
      self->failureTimer_ = timer;
    } else {
      timer->release();
    }
  }
  // 2-4. A Refresh while allocated, else an Allocate.
  self->sendRequest(self->allocated_ ? Request::Refresh : Request::Allocate, nullptr);
}

void TurnClient::onFailureTimer(CallbackTimer*, uint32_t, RefObject* target) {
  auto* self = static_cast<TurnClient*>(target);
  if (self->failureTimer_) self->failureTimer_->cancel();
  releaseAndClear(self->failureTimer_);
  self->allocated_ = false;
  self->stop();
  self->listener_->onAllocationFailed(self, self->context_);
}

void TurnClient::startPermissionTimer() {
  if (permissionTimer_) return;
  auto* timer = new CallbackTimer(&TurnClient::onPermissionTimer, this, false);
  if (timers_->scheduleRepeating(timer, kAllocateIntervalMs, kAllocateIntervalMs)) {
    permissionTimer_ = timer;
  } else {
    timer->release();
  }
}

void TurnClient::onPermissionTimer(CallbackTimer*, uint32_t now, RefObject* target) {
  auto* self = static_cast<TurnClient*>(target);
  for (size_t i = 0; i < self->permissions_.size();) {
    Permission& permission = self->permissions_[i];
    const uint32_t age = now - permission.since;
    if (!permission.granted && age >= uint32_t(kFailureDelayMs)) {
      // Never granted: its held datagrams are lost as unanswered UDP is.
      self->permissions_.erase(self->permissions_.begin() + long(i));
      continue;
    }
    if (permission.granted && age >= uint32_t(kPermissionRefreshMs)) {
      if (!permission.used) {
        // Left to expire on the server.
        self->permissions_.erase(self->permissions_.begin() + long(i));
        continue;
      }
      permission.used = false;
      permission.since = now;
      self->sendRequest(Request::Permission, &permission.address);
    } else if (!permission.granted) {
      self->sendRequest(Request::Permission, &permission.address);
    }
    ++i;
  }
  if (self->permissions_.empty() && self->permissionTimer_) {
    self->permissionTimer_->cancel();
    releaseAndClear(self->permissionTimer_);
  }
}

TurnClient::Permission* TurnClient::findPermission(const sockaddr* peer) {
  const sockaddr_in6 address = turnPermissionAddress(peer);
  for (Permission& permission : permissions_)
    if (turnSameAddress(permission.address, address)) return &permission;
  return nullptr;
}

bool TurnClient::sendTo(const uint8_t* data, uint32_t length, const sockaddr* peer) {
  if (!allocated_ || length > kMaxSendLength || (length && !data) || !turnAddressLength(peer)) return false;
  // The indication's attributes (the peer's XOR address, then DATA padded
  // to 4) must fit its length field, or the datagram could not go out at
  // all and success would be a lie.
  const uint32_t peerAttribute = peer->sa_family == AF_INET ? 12 : 24;
  if (peerAttribute + 4 + ((length + 3) & ~3u) > kStunMaxAttributesLength) return false;
  Permission* permission = findPermission(peer);
  if (permission && permission->granted) {
    permission->used = true;
    sendIndication(data, length, peer);
    return true;
  }
  if (!permission) {
    permissions_.push_back(Permission{});
    permission = &permissions_.back();
    permission->address = turnPermissionAddress(peer);
    permission->since = timers_->now();
    sendRequest(Request::Permission, &permission->address);
    startPermissionTimer();
  }
  if (permission->held.size() >= kMaxHeldDatagrams) return false;
  Held held;
  std::memcpy(&held.peer, peer, turnAddressLength(peer));
  held.bytes.assign(data, data + length);
  permission->held.push_back(std::move(held));
  return true;
}

void TurnClient::sendIndication(const uint8_t* data, uint32_t length, const sockaddr* peer) {
  uint8_t id[kStunTransactionIdLength];
  nextTransactionId(id);
  ByteBuffer message;
  StunWriter writer(&message, kStunSendIndication, id);
  writer.addXorAddress(kStunAttrXorPeerAddress, peer);
  writer.addAttribute(kStunAttrData, data, length);
  if (writer.finish()) toServer(message);
}

void TurnClient::sendHeld(Permission& permission) {
  std::vector<Held> held;
  held.swap(permission.held);
  permission.used = !held.empty();
  for (const Held& datagram : held)
    sendIndication(datagram.bytes.data(), uint32_t(datagram.bytes.size()),
                   reinterpret_cast<const sockaddr*>(&datagram.peer));
}

bool TurnClient::relayedAddress(sockaddr* out, uint32_t* length) const {
  return relayed_ && relayed_->getSockaddr(out, length);
}

void TurnClient::receive(const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t sourceLength,
                         uint32_t receiveInfo) {
  // 1. Not STUN: the library's own datagram.
  if (!isStunMessage(data, length)) {
    listener_->onDatagram(this, context_, data, length, source, sourceLength, receiveInfo);
    return;
  }
  // 2. STUN is only the client's while it is started.
  if (closed_ || !server_) return;
  handleMessage(data, length, receiveInfo);
}

const TurnClient::Outstanding* TurnClient::findOutstanding(const uint8_t* id) const {
  for (const Outstanding& slot : outstanding_)
    if (slot.live && std::memcmp(slot.id, id, kStunTransactionIdLength) == 0) return &slot;
  return nullptr;
}

void TurnClient::handleMessage(const uint8_t* data, uint32_t length, uint32_t receiveInfo) {
  StunMessage message;
  if (!readStunMessage(data, length, &message)) return;
  // Data indications come unasked, like any datagram from a peer.
  if (message.type == kStunDataIndication) {
    if (message.errorCode == 0 && message.hasPeer && message.data) {
      listener_->onDatagram(this, context_, message.data, message.dataLength,
                            reinterpret_cast<const sockaddr*>(&message.peer),
                            turnAddressLength(reinterpret_cast<const sockaddr*>(&message.peer)), receiveInfo);
    }
    return;
  }
  // An answer is taken only for a request of ours, and, when that request
  // carried the credential, only with the server's integrity under the key.
  auto* request = const_cast<Outstanding*>(findOutstanding(message.transactionId));
  if (!request) return;
  if (message.errorCode != 0) {
    if (stunClass(message.type) == 3) handleAuthError(message, *request);
    return;
  }
  if (stunClass(message.type) != 2) return;
  if (request->authenticated && (!hasKey_ || !checkStunIntegrity(data, message, key_, sizeof key_))) return;
  const Outstanding answered = *request;
  request->live = false;
  const uint32_t delay = refreshDelayMs(message.hasLifetime, message.lifetime);
  switch (message.type) {
    case kStunAllocateSuccess:
    case kStunRefreshSuccess: {
      if (answered.kind == Request::Release) return;
      bool announce = false;
      if (message.type == kStunAllocateSuccess && !allocated_) {
        allocated_ = true;
        releaseAndClear(relayed_);
        if (message.hasRelayed) {
          relayed_ = new NetAddress();
          if (!relayed_->setFromSockaddr(reinterpret_cast<const sockaddr*>(&message.relayed)))
            releaseAndClear(relayed_);
        }
        announce = true;
      }
      if (!allocated_) return;
      if (refreshTimer_) refreshTimer_->rescheduleIn(int32_t(delay));
      if (failureTimer_) failureTimer_->cancel();
      releaseAndClear(failureTimer_);
      if (announce) listener_->onAllocated(this, context_);
      return;
    }
    case kStunCreatePermissionSuccess: {
      if (answered.kind != Request::Permission || !allocated_) return;
      for (Permission& permission : permissions_) {
        if (!turnSameAddress(permission.address, answered.peer)) continue;
        permission.granted = true;
        permission.since = timers_->now();
        sendHeld(permission);
        break;
      }
      return;
    }
    default:
      return;
  }
}

void TurnClient::handleAuthError(const StunMessage& message, const Outstanding& request) {
  if (username_.isEmpty() || request.kind == Request::Release) return;
  if (message.errorCode == 401) {
    if (!message.realm || !message.nonce) return;
    // A 401 to the credential under the same realm is a refusal: asking
    // again at once would only repeat it (a server may hand out a new nonce
    // with each refusal). The next request takes that nonce.
    const bool refused = request.authenticated && realm_.equalsBytes(message.realm, message.realmLength);
    if (!turnSetBuffer(nonce_, message.nonce, message.nonceLength)) return;
    if (refused) return;
    if (!turnSetBuffer(realm_, message.realm, message.realmLength) || !computeKey()) return;
  } else if (message.errorCode == 438) {
    if (!message.nonce || !hasKey_ || nonce_.equalsBytes(message.nonce, message.nonceLength)) return;
    if (message.realm && !realm_.equalsBytes(message.realm, message.realmLength)) {
      if (!turnSetBuffer(realm_, message.realm, message.realmLength) || !computeKey()) return;
    }
    if (!turnSetBuffer(nonce_, message.nonce, message.nonceLength)) return;
  } else {
    return;
  }
  const Outstanding retried = request;
  for (Outstanding& slot : outstanding_)
    if (std::memcmp(slot.id, retried.id, kStunTransactionIdLength) == 0) slot.live = false;
  switch (retried.kind) {
    case Request::Allocate:
      if (!allocated_) sendRequest(Request::Allocate, nullptr);
      break;
    case Request::Refresh:
      if (allocated_) sendRequest(Request::Refresh, nullptr);
      break;
    case Request::Permission:
      if (allocated_) sendRequest(Request::Permission, &retried.peer);
      break;
    case Request::Release:
      break;
  }
}

}  // namespace qz::net::rtmfp
