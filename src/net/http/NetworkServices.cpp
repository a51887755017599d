#include "net/http/NetworkServices.h"

#include <algorithm>

#include "security/NetworkRequest.h"
#include "security/SecurityContext.h"

namespace qz::net {

// ---- registry -----------------------------------------------------------------------------------

void NetworkServiceRegistry::add(NetworkService* service) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  services_.push_back(service);
}

size_t NetworkServiceRegistry::size() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return services_.size();
}

bool NetworkServiceRegistry::serviceAll() {
  bool worked = false;
  std::unique_lock<std::recursive_mutex> guard(lock_);
  // By index: a service may leave, or others join, while the lock is released.
  for (size_t i = 0; i < services_.size(); ++i) {
    NetworkService* service = services_[i];
    current_ = service;
    callingThread_ = std::this_thread::get_id();
    guard.unlock();
    worked |= service->service();
    guard.lock();
    current_ = nullptr;
    if (i < services_.size() && services_[i] != service) --i;  // it left: the next one moved down
  }
  return worked;
}

void NetworkServiceRegistry::pauseAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (NetworkService* s : services_) s->pause();
}

void NetworkServiceRegistry::resumeAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (NetworkService* s : services_) s->resume();
}

void NetworkServiceRegistry::remove(NetworkService* service) {
  std::unique_lock<std::recursive_mutex> guard(lock_);
  while (current_ == service && callingThread_ != std::this_thread::get_id()) {
    guard.unlock();
    std::this_thread::yield();
    guard.lock();
  }
  services_.erase(std::remove(services_.begin(), services_.end(), service), services_.end());
}

// ---- HTTP request service -----------------------------------------------------------------------

struct HttpRequestService::Check {
  uint64_t id;
  std::string url;
  std::shared_ptr<AccessHandler> handler;
};

namespace {
uint64_t gNextCheck = 0;  // player's thread only
}

HttpRequestService::HttpRequestService(RequestHost* host, SecurityContext* requester, PolicyDelivery delivery)
    : host_(host), requester_(requester), delivery_(std::move(delivery)) {}

HttpRequestService::~HttpRequestService() = default;

void HttpRequestService::checkAccess(const std::string& url, std::shared_ptr<AccessHandler> handler) {
  if (!handler) return;
  // 1. A player that quits or aborted its content refuses everything.
  if (host_ && (host_->isShutDown() || host_->isContentAborted())) {
    handler->verdict(false);
    return;
  }
  // 2. Checked at the next step; 3. otherwise allowed at once.
  bool dataWaiting = std::any_of(responses_.begin(), responses_.end(),
                                 [](const PolicyResponse& r) { return !r.data.empty(); });
  if (checksEnabled && !dataWaiting && requester_ && host_) {
    pending_.push_back(std::make_unique<Check>(Check{++gNextCheck, url, std::move(handler)}));
    return;
  }
  handler->verdict(true);
}

void HttpRequestService::forgetHandler(const AccessHandler* handler) {
  for (auto* list : {&waiting_, &pending_}) {
    auto it = std::find_if(list->begin(), list->end(), [&](const auto& c) { return c->handler.get() == handler; });
    if (it != list->end()) list->erase(it);
  }
}

void HttpRequestService::onAccessVerdict(Check* check, bool allowed) {
  verdictNow_ = true;
  std::shared_ptr<AccessHandler> handler = check->handler;
  handler->verdict(allowed);
  forgetHandler(handler.get());
}

bool HttpRequestService::step() {
  // 1. Every pending check, newest first; those not decided at once wait.
  while (!pending_.empty()) {
    std::unique_ptr<Check> check = std::move(pending_.back());
    pending_.pop_back();
    verdictNow_ = false;
    const uint64_t id = check->id;
    Check* raw = check.get();
    waiting_.push_back(std::move(check));
    auto* request = new NetworkRequest(
        host_, requester_,
        [this, id](NetworkRequest*, bool allowed) {
          auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& c) { return c->id == id; });
          if (it != waiting_.end()) onAccessVerdict(it->get(), allowed);
        },
        requester_->url().c_str(), raw->url.c_str(), requester_->url().c_str(), raw->url.c_str(),
        NetworkRequest::packFlags(domainMatchFor(requester_), true, false));
    NetworkRequest::checkUrlAccess(request);
  }
  // 2. At most one done policy response.
  auto done = std::find_if(responses_.begin(), responses_.end(), [](const PolicyResponse& r) { return r.done; });
  if (done != responses_.end()) {
    PolicyResponse r = std::move(*done);
    responses_.erase(done);
    if (delivery_) {
      // The last byte is the text's end. A response without data still
      // ends its policy file (as a failure): otherwise the file's record
      // and every request parked on it would wait for ever.
      std::string text = r.data.empty() ? std::string() : std::string(r.data.begin(), r.data.end() - 1);
      std::string headers = !r.headers.empty()        ? r.headers + "\r\n"
                            : r.contentType.empty() ? std::string()
                                                    : "Content-Type: " + r.contentType + "\r\n\r\n";
      const bool ok = !r.data.empty() && r.success && r.status >= 200 && r.status <= 399;
      delivery_(r.finalUrl, r.requestedUrl, ok, text, headers);
    }
  }
  return false;
}

}  // namespace qz::net
