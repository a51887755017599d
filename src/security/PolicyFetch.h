#pragma once
// One socket policy fetch, whatever socket carries it: after the connect it
// sends "<policy-file-request/>" with its zero byte, collects the answer
// until a zero byte arrives or the peer closes (about 20 KB at most, and
// the first data must look like a policy document), and hands the text or
// the failure to the cross-domain policy manager once. The socket side is
// PolicySocketFetch (PolicySocketFetch.h). Player's thread only.

#include <cstdint>

#include "memory/base/SocketAddress.h"

namespace qz {

class CrossDomainPolicy;
class CrossDomainPolicyManager;

class PolicyFetch {
 public:
  /// An answer may not outgrow this; the buffer grows in steps of 1000.
  static constexpr int32_t kMaxAnswerBytes = 20480;
  static constexpr int32_t kGrowthStep = 1000;
  /// "<policy-file-request/>" and its terminating zero byte.
  static constexpr uint32_t kRequestBytes = 23;

  PolicyFetch(CrossDomainPolicyManager* manager, CrossDomainPolicy* policy);
  /// A fetch still attached to a loading policy reports failure first.
  virtual ~PolicyFetch();
  PolicyFetch(const PolicyFetch&) = delete;
  PolicyFetch& operator=(const PolicyFetch&) = delete;

  /// The connect result: failure ends the fetch; success tells the manager
  /// the peer's address and sends the request.
  void onConnect(bool failed);
  /// Received bytes, or a receive error (also the manager's time-out).
  void onData(bool error, const uint8_t* bytes, uint32_t length);
  /// The peer closed: what arrived is the answer.
  void onClose();
  /// Leaves the policy without a report (its record goes, or the fetch is
  /// over); the manager forgets the fetch.
  void detach();
  /// Detaches, closes and cancels: the socket layer then releases it.
  void abandon();

  /// Connects by host name, or to `address` when given (the policy's
  /// remote address, known from an earlier connection).
  virtual bool connectTo(const char* host, int32_t port, const SocketAddress* address) = 0;
  /// The peer's address with its port; invalid without a connection.
  virtual SocketAddress peerAddress() = 0;

  bool attached() const { return policy_ != nullptr; }
  bool finished() const { return finished_; }
  int32_t bufferedLength() const { return length_; }
  int32_t capacity() const { return capacity_; }

 protected:
  virtual void sendRequest(const uint8_t* bytes, uint32_t length) = 0;
  virtual void closeSocket() = 0;
  virtual void cancelSocket() = 0;

 private:
  void connectEntered(bool failed);
  // Errored: finished, failure reported, socket closed, detached, cancelled.
  void fail();
  void report(bool ok);
  // Room for `more` bytes and a terminating zero; false when over the limit.
  bool makeRoom(int32_t more);

  CrossDomainPolicyManager* manager_;
  CrossDomainPolicy* policy_;
  bool finished_ = false;
  bool error_ = false;
  bool rootChecked_ = false;
  bool zeroSeen_ = false;
  uint8_t* buffer_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace qz
