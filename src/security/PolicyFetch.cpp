#include "security/PolicyFetch.h"

#include <cstring>

#include "security/CrossDomainPolicy.h"
#include "security/CrossDomainPolicyManager.h"

namespace qz {

namespace {
// The text's own zero byte is sent with it.
constexpr char kRequest[] = "<policy-file-request/>";
static_assert(sizeof kRequest == PolicyFetch::kRequestBytes, "22 characters and the zero byte sent");
}  // namespace

PolicyFetch::PolicyFetch(CrossDomainPolicyManager* manager, CrossDomainPolicy* policy)
    : manager_(manager), policy_(policy) {}

PolicyFetch::~PolicyFetch() {
  delete[] buffer_;
  buffer_ = nullptr;
  // Released by the socket layer mid-fetch: the policy must not wait for ever.
  if (!finished_ && policy_ && manager_ && manager_->isLoadingPolicy(policy_)) {
    finished_ = true;
    manager_->onSocketPolicyDone(policy_, false, nullptr);
  }
  detach();
}

void PolicyFetch::detach() {
  if (policy_ && manager_) manager_->forgetFetch(policy_, this);
  policy_ = nullptr;
}

void PolicyFetch::abandon() {
  detach();
  manager_ = nullptr;
  closeSocket();
  cancelSocket();
}

void PolicyFetch::onConnect(bool failed) {
  if (!policy_ || !manager_) return;
  PolicyFetchHost* host = manager_->host();
  // A player that must shut down does so at its next host entry, before
  // anything else runs; deleting it here would free the socket under the
  // poll that reported the connect.
  if (host && host->shouldShutDownPlayer()) return;
  struct Call {
    PolicyFetch* fetch;
    bool failed;
  } call{this, failed};
  auto work = [](void* data) {
    auto* c = static_cast<Call*>(data);
    c->fetch->connectEntered(c->failed);
  };
  if (host) host->runInHostEntry(work, &call);
  else work(&call);
}

void PolicyFetch::connectEntered(bool failed) {
  if (finished_ || !policy_) return;
  if (failed) {
    finished_ = true;
    report(false);
    detach();
    cancelSocket();
    return;
  }
  manager_->onSocketConnected(policy_);
  if (!policy_) return;
  sendRequest(reinterpret_cast<const uint8_t*>(kRequest), kRequestBytes);
}

bool PolicyFetch::makeRoom(int32_t more) {
  if (int64_t{length_} + more + 1 <= capacity_) return true;
  if (int64_t{more} + capacity_ > kMaxAnswerBytes) return false;
  // The smallest step of 1000 that holds the new bytes and a zero.
  const int64_t shortfall = int64_t{length_} + more - capacity_ + 1;
  const int64_t grown = capacity_ + (shortfall / kGrowthStep + 1) * kGrowthStep;
  auto* bigger = new uint8_t[size_t(grown)];
  if (length_ > 0) std::memcpy(bigger, buffer_, size_t(length_));
  delete[] buffer_;
  buffer_ = bigger;
  capacity_ = int32_t(grown);
  return true;
}

void PolicyFetch::onData(bool error, const uint8_t* bytes, uint32_t length) {
  if (finished_ || !policy_) return;
  if (error) {
    error_ = true;
  } else if (length > uint32_t(kMaxAnswerBytes) || !makeRoom(int32_t(length))) {
    error_ = true;
    policy_->failureReason = CrossDomainPolicyManager::kTooBig;
  }
  if (!error_) {
    if (length > 0) std::memcpy(buffer_ + length_, bytes, length);
    length_ += int32_t(length);
    // A zero byte ends the answer at once, whatever follows it.
    if (length > 0 && std::memchr(bytes, 0, length)) {
      zeroSeen_ = true;
      closeSocket();
      onClose();
      detach();
      cancelSocket();
      return;
    }
    if (!rootChecked_) {
      buffer_[length_] = 0;
      if (policy_->looksLikePolicy(reinterpret_cast<const char*>(buffer_))) {
        rootChecked_ = true;
      } else {
        error_ = true;
        policy_->failureReason = CrossDomainPolicyManager::kNotAPolicy;
      }
    }
    if (!error_) return;
  }
  fail();
}

void PolicyFetch::fail() {
  finished_ = true;
  report(false);
  closeSocket();
  detach();
  cancelSocket();
}

void PolicyFetch::onClose() {
  if (finished_ || !policy_) return;
  if (length_ == 0) {
    error_ = true;
  } else if (!zeroSeen_) {
    if (length_ + 1 > capacity_) {
      auto* bigger = new uint8_t[size_t(length_) + 1];
      std::memcpy(bigger, buffer_, size_t(length_));
      delete[] buffer_;
      buffer_ = bigger;
      capacity_ = length_ + 1;
    }
    buffer_[length_] = 0;
  }
  finished_ = true;
  report(!error_);
}

void PolicyFetch::report(bool ok) {
  if (!policy_ || !manager_) return;
  manager_->onSocketPolicyDone(policy_, ok, ok ? reinterpret_cast<const char*>(buffer_) : nullptr);
}

}  // namespace qz
