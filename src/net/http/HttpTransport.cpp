/*
 * Runs one HTTP exchange at a time on a private curl multi handle that moves only while a caller
 * is inside drive. startStreamed sets the exchange up for both roads: status then steps it without
 * waiting, while post and read loop over 20 ms steps. The callbacks in Exchange fill the response
 * strings or the unread buffer, and drive records the end or an idle timeout. Waiting calls hold
 * gate_ throughout, so close has to raise closing_ before it can get the lock.
 */
#include "net/http/HttpTransport.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>

#include "net/http/PlatformUrlStream.h"
#include "net/http/internal/HttpSession.h"
#include "net/http/RequestHeaders.h"

namespace qz::net {
namespace {

constexpr int64_t kReadIdleLimitMs = 10000;

int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// State of one exchange. curl keeps its address as the callbacks' user pointer, so it lives on the
// heap and must not move; its string pointers lead into the owning transport.
struct HttpTransport::Exchange {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  int32_t status = 0;
  bool headersIn = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  int64_t lastActivity = 0;  ///< On the transport's clock: when the byte counts last changed.
  curl_off_t moved = 0;      ///< Bytes sent and received so far, headers included.
  std::vector<uint8_t> unread;  ///< Synchronous road: received, not yet read.
  std::string* body = nullptr;  ///< Streamed road: where the body text goes.
  std::string* headerText = nullptr;
  std::string* location = nullptr;

  ~Exchange() {
    // The easy handle leaves the multi before either is cleaned up, and the header list goes after
    // the easy handle because curl uses the list without copying it.
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
    if (multi) curl_multi_cleanup(multi);
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Each status line starts the headers afresh, so those of an interim answer do not mix with
    // the final ones. "HTTP/1.1 404 Not Found" has its first space at index 8, and atoi reads 404
    // from index 9.
    if (line.compare(0, 5, "HTTP/") == 0) {
      size_t sp = line.find(' ');
      x->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
      x->headerText->clear();
      x->location->clear();
    } else if (line.empty()) {
      if (x->status >= 200) x->headersIn = true;  // an interim answer (100) is not the response
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      *x->headerText += name + ": " + line.substr(v) + "\r\n";
      // The comparison ignores case but covers 8 characters only; the size test keeps out longer
      // names that start the same way.
      if (name.size() == 8 && curl_strnequal(name.c_str(), "Location", 8)) *x->location = line.substr(v);
    }
    return n;
  }
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (x->body) {
      x->body->append(data, n);
    } else {
      x->unread.insert(x->unread.end(), data, data + n);
    }
    return n;
  }
};

HttpTransport::HttpTransport() : userAgent_(kDefaultUserAgent) { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpTransport::~HttpTransport() { close(); }

std::string HttpTransport::url(const std::string& path) const {
  return std::string(secure_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_) + path;
}

bool HttpTransport::setServer(const std::string& host, int32_t port, bool secure) {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  host_ = host;
  port_ = port ? port : 80;
  secure_ = secure;
  body_.clear();
  responseBody_.clear();
  return true;
}

bool HttpTransport::prepareRequest(const std::string& path, const std::string& headerText, uint64_t contentLength,
                                   const std::string& method) {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  CURLU* u = curl_url();
  // Parsed only to refuse an address curl cannot take, before the fields of the earlier request
  // are touched.
  bool ok = u && curl_url_set(u, CURLUPART_URL, url(path).c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(u);
  if (!ok) return false;
  path_ = path;
  method_ = method.empty() ? "POST" : method;
  contentLength_ = contentLength;
  body_.clear();
  body_.reserve(size_t(contentLength));
  headerLines_ = {"Connection: Close", "User-Agent: " + userAgent_, std::string(kVersionHeader) + ": " + kVersionValue,
                  "Accept-Types: text/*"};
  // The first line is the bare content type, the others are header lines: "text/plain\r\nX-A:1"
  // adds "Content-Type: text/plain" and "X-A: 1". An empty first line adds no content type, and a
  // later line without a colon is dropped.
  size_t pos = 0;
  bool first = true;
  while (pos <= headerText.size()) {
    size_t end = headerText.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = headerText.size();
    std::string line = headerText.substr(pos, end - pos);
    for (unsigned char c : line)
      if (c > 127) return false;  // headers travel as ASCII
    if (first) {
      if (!line.empty()) headerLines_.push_back("Content-Type: " + line);
      first = false;
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
      size_t v = colon + 1;
      if (v < line.size() && line[v] == ' ') ++v;
      headerLines_.push_back(line.substr(0, colon) + ": " + line.substr(v));
    }
    if (end == headerText.size()) break;
    pos = end;
    while (pos < headerText.size() && (headerText[pos] == '\r' || headerText[pos] == '\n')) ++pos;
  }
  // This is the announced length, while startStreamed sends body_.size() bytes: the pieces given
  // to appendBody must add up to it.
  headerLines_.push_back("Content-Length: " + std::to_string(contentLength));
  return true;
}

bool HttpTransport::appendBody(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  body_.insert(body_.end(), bytes, bytes + count);
  return true;
}

int HttpTransport::startStreamed() {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  closeLocked();
  auto* x = new Exchange();
  x->body = &responseBody_;
  x->headerText = &responseHeaders_;
  x->location = &location_;
  responseBody_.clear();
  x->multi = curl_multi_init();
  x->easy = curl_easy_init();
  if (!x->multi || !x->easy) {
    delete x;
    return 1;
  }
  CURL* e = x->easy;
  curl_easy_setopt(e, CURLOPT_URL, url(path_).c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string& ca = HttpSessionSettings::instance().caFile;
  if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
  // The URL streams' cookies go along, and what the answer sets joins them.
  if (useCookies_) {
    curl_easy_setopt(e, CURLOPT_SHARE, static_cast<CURLSH*>(HttpSession::instance().cookieStore()));
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  }
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
  // curl keeps the body pointer without copying the bytes, so body_ must not change until the
  // exchange is over. The size is given apart because a body may contain zero bytes.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.empty() ? "" : reinterpret_cast<const char*>(body_.data()));
  for (const std::string& line : headerLines_) x->headers = curl_slist_append(x->headers, line.c_str());
  // A name with nothing after the colon takes out the header curl would add itself; without
  // Expect, curl does not hold the body back for a 100 answer.
  x->headers = curl_slist_append(x->headers, "Expect:");
  x->headers = curl_slist_append(x->headers, "Accept:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, x->headers);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, x);
  curl_multi_add_handle(x->multi, e);
  // drive works on exchange_ and measures idleness from lastActivity, so both are set before the
  // first step.
  exchange_ = x;
  x->lastActivity = (clock ? clock : &steadyMillis)();
  drive(0);
  return 0;
}

// One step: moves what curl can move now, notes the end, then judges the idle limit. The caller
// holds gate_. With waitMs 0 it does not wait; otherwise it sleeps until a socket is ready or the
// time is up.
void HttpTransport::drive(int waitMs) {
  Exchange* x = exchange_;
  if (!x || x->done) return;
  int running = 0;
  curl_multi_perform(x->multi, &running);
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(x->multi, &left)) {
    if (m->msg == CURLMSG_DONE) {
      x->done = true;
      x->result = m->data.result;
    }
  }
  if (x->done) return;
  // A server that stops answering fails the exchange instead of holding it open.
  curl_off_t down = 0, up = 0;
  long head = 0;
  curl_easy_getinfo(x->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(x->easy, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(x->easy, CURLINFO_HEADER_SIZE, &head);
  // curl has already run by now, so bytes that arrived between two distant polls count as activity
  // first. With a limit of 60000 and the last change at 5000, a step at 65000 or later that finds
  // nothing new fails the exchange.
  const int64_t now = (clock ? clock : &steadyMillis)();
  if (down + up + head != x->moved) {
    x->moved = down + up + head;
    x->lastActivity = now;
  } else if (now - x->lastActivity >= idleLimitMs) {
    x->done = true;
    x->result = CURLE_OPERATION_TIMEDOUT;
    return;
  }
  if (waitMs > 0) curl_multi_poll(x->multi, nullptr, 0, waitMs, nullptr);
}

int32_t HttpTransport::status() {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  drive(0);
  Exchange* x = exchange_;
  if (!x) return 0;
  if (x->done && x->result != CURLE_OK) return -1;
  // The status counts once the response is whole (its body collected).
  return x->done ? x->status : 0;
}

// Does not step the exchange, so the count grows only through calls that drive it, such as status.
int64_t HttpTransport::bytesWritten() {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  if (!exchange_) return 0;
  curl_off_t sent = 0;
  curl_easy_getinfo(exchange_->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  return sent;
}

// Waits with gate_ held until the final headers are in, then leaves the exchange open for read.
// Any final HTTP status counts as success, 404 as well; false means the exchange did not start,
// failed, timed out or was closed.
bool HttpTransport::post(const std::string& host, const std::string& path, int32_t port, const uint8_t* body,
                         size_t length, bool secure, const char* contentType) {
  if (closing_.load()) return false;
  std::lock_guard<std::recursive_mutex> guard(gate_);
  responseHeaders_.clear();
  host_ = host;
  port_ = port;
  secure_ = secure;
  path_ = path;
  method_ = "POST";
  headerLines_.clear();
  if (contentType) headerLines_.push_back(std::string("Content-Type: ") + contentType);
  body_.assign(body, body + length);
  if (startStreamed() != 0) return false;
  exchange_->body = nullptr;  // the synchronous road reads the body itself
  while (!closing_.load() && !exchange_->headersIn && !exchange_->done) drive(20);
  bool ok = !closing_.load() && exchange_->headersIn && exchange_->result == CURLE_OK;
  if (!ok) closeLocked();
  return ok;
}

// Hands out unread bytes first, even when the transfer is over: with 5 waiting and a count of 3,
// the calls return 3, then 2, then -1 once it is done.
int32_t HttpTransport::read(uint8_t* buffer, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(gate_);
  int64_t (*now)() = clock ? clock : &steadyMillis;
  const int64_t start = now();
  while (exchange_ && !closing_.load()) {
    Exchange* x = exchange_;
    if (!x->unread.empty()) {
      int32_t n = int32_t(std::min<size_t>(size_t(count), x->unread.size()));
      std::memcpy(buffer, x->unread.data(), size_t(n));
      x->unread.erase(x->unread.begin(), x->unread.begin() + n);
      return n;
    }
    if (x->done) return -1;
    if (now() - start > kReadIdleLimitMs) {
      closeLocked();  // nothing for too long: the exchange is dropped
      return -1;
    }
    drive(20);
  }
  return -1;
}

void HttpTransport::closeLocked() {
  delete exchange_;
  exchange_ = nullptr;
}

void HttpTransport::close() {
  // Raised before taking gate_, which a waiting post or read holds, so that their loops stop after
  // the current step. It is lowered only after the lock was gained: they cannot miss it, and the
  // transport can be used again.
  closing_.store(true);
  {
    std::lock_guard<std::recursive_mutex> guard(gate_);
    // The exchange goes first, since curl may still point into body_.
    closeLocked();
    body_.clear();
  }
  closing_.store(false);
}

}  // namespace qz::net
