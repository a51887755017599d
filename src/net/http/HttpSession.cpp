#include "net/http/internal/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "net/http/PlatformUrlStream.h"
#include "net/http/internal/UrlStreamMessages.h"
#include "player/Player.h"

namespace qz::net {
namespace {

// What the session keeps of one transfer; touched only by the session's thread.
struct Transfer {
  uint64_t id = 0;
  PlatformUrlStream* stream = nullptr;  ///< Busy (beginWork) until the transfer is gone.
  HttpTransferSpec spec;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  int32_t status = 0;
  std::string headerText;
  std::string location;
  bool responsePosted = false;
  bool redirect = false;
  bool overLimit = false;
  uint64_t bodyBytes = 0;
  /// When bytes last moved either way (the start counts); the idle limit runs from it.
  int64_t lastActivityMs = 0;
  curl_off_t downloaded = 0, uploaded = 0;
};

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Called while the transfer runs, also when nothing moves: only a change of
// the counts is activity.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (dlnow != t->downloaded || ulnow != t->uploaded) {
    t->downloaded = dlnow;
    t->uploaded = ulnow;
    t->lastActivityMs = steadyMs();
  }
  return 0;
}

bool isRedirectStatus(int32_t s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

void postResponse(Transfer* t) {
  if (t->responsePosted || t->redirect) return;
  t->responsePosted = true;
  auto* m = new UrlResponseMessage();
  char* effective = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
  m->url = effective ? effective : t->spec.url;
  m->status = t->status;
  curl_off_t length = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  m->expectedLength = length;
  m->headers = t->headerText;
  Player::postAsyncMessage(t->stream, m);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivityMs = steadyMs();
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response (after an interim one or an authentication round).
    t->headerText.clear();
    t->location.clear();
    t->redirect = false;
    size_t sp = line.find(' ');
    t->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
  } else if (line.empty()) {
    if (t->status >= 200 && t->spec.followRedirects && isRedirectStatus(t->status) && !t->location.empty())
      t->redirect = true;
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    std::string value = line.substr(v);
    t->headerText += name + ": " + value + "\r\n";
    if (curl_strnequal(name.c_str(), "Location", 9) && name.size() == 8) t->location = value;
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivityMs = steadyMs();
  if (t->redirect || n == 0) return n;
  t->bodyBytes += n;
  if (t->bodyBytes > t->spec.maxBodyBytes) {
    t->overLimit = true;
    return 0;  // ends the transfer with a write error
  }
  postResponse(t);
  auto* m = new UrlDataMessage();
  m->bytes.assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
  Player::postAsyncMessage(t->stream, m);
  return n;
}

bool isCertificateError(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
         code == CURLE_SSL_INVALIDCERTSTATUS;
}

// The cookie store is shared with the upload transports, which run on threads
// of their own: every kind of shared data the library locks has its mutex.
std::mutex gShareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { gShareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { gShareLocks[data].unlock(); }

class Session {
 public:
  Session() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    std::thread([this] { loop(); }).detach();
  }

  CURLSH* cookieStore() const { return share_; }

  uint64_t add(PlatformUrlStream* stream, HttpTransferSpec spec) {
    auto* t = new Transfer();
    t->stream = stream;
    t->spec = std::move(spec);
    stream->beginWork();
    uint64_t id;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      id = t->id = ++lastId_;
      adds_.push_back(t);
    }
    // From here the session thread owns the transfer and may already have ended it.
    curl_multi_wakeup(multi_);
    return id;
  }

  void cancel(uint64_t id) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void setUp(Transfer* t) {
    CURL* e = curl_easy_init();
    t->easy = e;
    const HttpTransferSpec& s = t->spec;
    curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string& ca = HttpSessionSettings::instance().caFile;
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    if (s.manageCookies) {
      curl_easy_setopt(e, CURLOPT_SHARE, share_);
      curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the in-memory cookie store, no file
    }
    if (!s.user.empty()) {
      curl_easy_setopt(e, CURLOPT_USERNAME, s.user.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, s.password.c_str());
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    // The idle limit is the loop's (expireIdle), to the millisecond; the
    // progress calls tell it when bytes move.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
    t->lastActivityMs = steadyMs();
    if (s.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (s.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else if (s.method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
    }
    if (s.hasBody && s.method != "GET" && s.method != "HEAD") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.empty() ? "" : reinterpret_cast<const char*>(s.body.data()));
    } else if (s.method == "POST") {
      // A POST without a body sends an empty one: left alone, the library
      // would read the body from the process's standard input.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
    for (const std::string& line : s.headerLines) t->headers = curl_slist_append(t->headers, line.c_str());
    // The library's own additions that the request does not ask for.
    t->headers = curl_slist_append(t->headers, "Expect:");
    if (!s.hasBody || s.method == "GET") t->headers = curl_slist_append(t->headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    curl_multi_add_handle(multi_, e);
    live_[t->id] = t;
  }

  void tearDown(Transfer* t) {
    live_.erase(t->id);
    curl_multi_remove_handle(multi_, t->easy);
    curl_easy_cleanup(t->easy);
    curl_slist_free_all(t->headers);
    PlatformUrlStream* stream = t->stream;
    delete t;
    stream->endWork();  // the session's last access
  }

  void done(Transfer* t, CURLcode code) {
    if (code == CURLE_OK && t->redirect) {
      auto* m = new UrlRedirectMessage();
      m->status = t->status;
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      m->expectedLength = length;
      char* next = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &next);
      m->location = next ? next : t->location;
      m->headers = t->headerText;
      Player::postAsyncMessage(t->stream, m);
    } else if (code == CURLE_OK) {
      postResponse(t);
      Player::postAsyncMessage(t->stream, new UrlFinishMessage());
    } else {
      int32_t c = t->overLimit ? kHttpErrorBodyTooLarge
                               : isCertificateError(code) ? kHttpErrorCertificate : -static_cast<int32_t>(code);
      Player::postAsyncMessage(t->stream, new UrlErrorMessage(c, c == kHttpErrorCertificate));
    }
    tearDown(t);
  }

  void loop() {
    for (;;) {
      std::vector<Transfer*> adds;
      std::vector<uint64_t> cancels;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        adds.swap(adds_);
        cancels.swap(cancels_);
      }
      for (Transfer* t : adds) setUp(t);
      for (uint64_t id : cancels) {
        auto it = live_.find(id);
        if (it != live_.end()) tearDown(it->second);
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t) done(t, msg->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, expireIdle(), nullptr);
    }
  }

  /// Ends every transfer idle for its limit as timed out; answers how long
  /// the loop may wait before the next limit can pass (1000 ms at most).
  int expireIdle() {
    const int64_t now = steadyMs();
    int64_t wait = 1000;
    std::vector<Transfer*> expired;
    for (auto& [id, t] : live_) {
      if (t->spec.idleTimeoutMs <= 0) continue;
      const int64_t left = t->lastActivityMs + t->spec.idleTimeoutMs - now;
      if (left <= 0) {
        expired.push_back(t);
      } else {
        wait = std::min(wait, left);
      }
    }
    for (Transfer* t : expired) done(t, CURLE_OPERATION_TIMEDOUT);
    return expired.empty() ? int(std::max<int64_t>(wait, 1)) : 0;
  }

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;  ///< The in-memory cookie store; locked through gShareLocks.
  std::mutex mutex_;
  std::vector<Transfer*> adds_;     ///< Guarded by mutex_.
  std::vector<uint64_t> cancels_;   ///< Guarded by mutex_.
  uint64_t lastId_ = 0;             ///< Guarded by mutex_.
  std::unordered_map<uint64_t, Transfer*> live_;  ///< The session thread's.
};

Session& session() {
  // Never destroyed: its thread runs for the life of the process.
  static Session* s = new Session();
  return *s;
}

}  // namespace

HttpSession& HttpSession::instance() {
  static HttpSession s;
  return s;
}

uint64_t HttpSession::add(PlatformUrlStream* stream, HttpTransferSpec spec) { return session().add(stream, std::move(spec)); }

void HttpSession::cancel(uint64_t id) { session().cancel(id); }

void* HttpSession::cookieStore() { return session().cookieStore(); }

}  // namespace qz::net
