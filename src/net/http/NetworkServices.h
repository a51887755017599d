#pragma once
// The network services a player serves every tick, and the HTTP request
// service among them: access checks whose verdicts go to handler objects,
// and completed policy-file responses handed to the policy layer one per
// tick.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qz {
class NetworkRequest;
class RequestHost;
class SecurityContext;
}  // namespace qz

namespace qz::net {

/// One service of the registry.
class NetworkService {
 public:
  virtual ~NetworkService() = default;
  /// True when it did work.
  virtual bool service() = 0;
  virtual void pause() {}
  virtual void resume() {}
};

/// The player's list of services. Services may join and leave from any
/// thread; serviceAll runs on the player's thread.
class NetworkServiceRegistry {
 public:
  void add(NetworkService* service);
  /// Calls every service in order, the lock released around each call;
  /// true when any did work.
  bool serviceAll();
  void pauseAll();
  void resumeAll();
  /// Removes every entry of `service`, first waiting while another thread
  /// is calling it.
  void remove(NetworkService* service);
  size_t size();

 private:
  std::recursive_mutex lock_;
  std::vector<NetworkService*> services_;   ///< Guarded by lock_.
  NetworkService* current_ = nullptr;       ///< Being called; guarded by lock_.
  std::thread::id callingThread_;           ///< Of current_; guarded by lock_.
};

/// Receives the verdict of one access check; shared by the service and
/// whoever asked, so that either may let go first.
class AccessHandler {
 public:
  virtual ~AccessHandler() = default;
  virtual void verdict(bool allowed) = 0;
};

/// A completed (or pending) policy-file response.
struct PolicyResponse {
  bool done = false;
  bool success = false;
  std::vector<uint8_t> data;  ///< Empty: no data.
  std::string finalUrl, requestedUrl;
  std::string contentType;    ///< Empty: none.
  int32_t status = 0;
  std::string headers;        ///< The whole response header block; empty: only `contentType` is known.
};

class HttpRequestService final : public NetworkService {
 public:
  /// What the service delivers a policy response to: the final and the
  /// requested URL, success, the text and the response header block.
  using PolicyDelivery = std::function<void(const std::string& finalUrl, const std::string& requestedUrl,
                                            bool success, const std::string& text, const std::string& headers)>;

  HttpRequestService(RequestHost* host, SecurityContext* requester, PolicyDelivery delivery);
  ~HttpRequestService() override;

  /// Refused at once when the player quits or aborted its content; allowed
  /// at once when checks are off, a response with data is waiting or there
  /// is no requester; otherwise checked at the next step.
  void checkAccess(const std::string& url, std::shared_ptr<AccessHandler> handler);
  /// Drops the first waiting and the first pending check of `handler`.
  void forgetHandler(const AccessHandler* handler);
  /// Queues a policy response for delivery.
  void addResponse(PolicyResponse response) { responses_.push_back(std::move(response)); }
  /// The pending checks run; the first done response is delivered. Always false.
  bool step();
  bool service() override { return step(); }

  bool checksEnabled = true;  ///< The player's switch; off, every check is allowed.
  size_t pendingCount() const { return pending_.size(); }
  size_t waitingCount() const { return waiting_.size(); }

 private:
  struct Check;
  void onAccessVerdict(Check* check, bool allowed);

  RequestHost* host_;
  SecurityContext* requester_;
  PolicyDelivery delivery_;
  std::vector<PolicyResponse> responses_;
  std::vector<std::unique_ptr<Check>> waiting_;
  std::vector<std::unique_ptr<Check>> pending_;
  bool verdictNow_ = false;
};

}  // namespace qz::net
