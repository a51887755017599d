/*
 * Carries a connection's byte stream over HTTP POSTs and reads the server's bytes back from the
 * response bodies. open() ends an older session, may probe for a better address, and stores the
 * session that every later request path names. request() sends one POST on its own socket and
 * queues the exchange; receive() takes the exchanges from the front, so bytes come out in queue
 * order. requestLock_ guards the session, its address and the sequence number, queueLock_ the
 * queue, and errorLock_ the error text; close() takes queueLock_ inside requestLock_, so no code
 * may nest them the other way round. An abort is a flag that the waiting loops poll.
 */
#include "net/rtmp/RtmptTunnel.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/cfnetwork/CfStreamSocket.h"

namespace qz::net {
namespace {

// Steady time, so a change of the wall clock neither stretches nor cuts the deadlines and poll
// intervals measured with it.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void pause(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// `a` is a slice of the response with no terminator, so the lengths are compared first and the
// loop stays within n. The casts matter because tolower is undefined for negative char values.
bool equalsIgnoringCase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// True for a literal IPv4 or IPv6 address, with no name lookup. The buffer is 16 bytes because
// that is the size of the larger, IPv6 form.
bool isIpAddress(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

const char* rtmptHeadResultText(RtmptHeadResult r) {
  switch (r) {
    case RtmptHeadResult::kIncomplete: return "the response head is incomplete";
    case RtmptHeadResult::kDone: return "no error";
    case RtmptHeadResult::kBadStatusLine: return "the response has no HTTP status line";
    case RtmptHeadResult::kBadHeader: return "a response header is malformed";
    case RtmptHeadResult::kChunked: return "the response uses a transfer coding the tunnel does not read";
    case RtmptHeadResult::kTooLong: return "the response head is too long";
  }
  return "unknown";
}

int32_t rtmptPipelinedValue(const char* text, size_t count) {
  size_t i = 0;
  while (i < count && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The 64-bit value is checked after each digit, so it leaves the loop before it could overflow.
  // " 4\r" gives 4, "4;x" also gives 4 because reading stops at the first other character, and
  // "0", "x" and 2147483648 give -1.
  int64_t value = 0;
  bool digits = false;
  for (; i < count && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return -1;
  }
  return digits && value > 0 ? int32_t(value) : -1;
}

// Works in two passes: find the blank line that ends the head, then split the part before it into
// lines. It keeps no state between calls, so a caller that gets kIncomplete appends more bytes and
// calls again with everything from the start.
RtmptHeadResult parseRtmptResponseHead(const uint8_t* bytes, size_t count, RtmptResponseHead* out,
                                       size_t* headBytes) {
  const char* text = reinterpret_cast<const char*>(bytes);
  const size_t limit = std::min(count, RtmptTunnel::kMaxHeadBytes);
  size_t end = 0;
  // The head ends at two bare line feeds or at CR LF CR LF, and `end` lands just past them, on the
  // first body byte. For "HTTP/1.1 200 OK\r\n\r\n" the match is at 15 and `end` is 19.
  for (size_t i = 0; i + 1 < limit; ++i) {
    if (text[i] == '\n' && text[i + 1] == '\n') {
      end = i + 2;
      break;
    }
    if (i + 3 < limit && text[i] == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') {
      end = i + 4;
      break;
    }
  }
  // Zero can stand for "not found" because a match gives at least 2. Reaching the size limit turns
  // "incomplete" into an error, which stops a caller from buffering an endless head.
  if (end == 0) return count >= RtmptTunnel::kMaxHeadBytes ? RtmptHeadResult::kTooLong : RtmptHeadResult::kIncomplete;
  RtmptResponseHead head;
  size_t line = 0;
  bool first = true;
  while (line < end) {
    size_t stop = line;
    while (stop < end && text[stop] != '\n') ++stop;
    size_t length = stop - line;
    // Drops the CR so that lines ending in CR LF and in a bare line feed parse alike.
    if (length > 0 && text[line + length - 1] == '\r') --length;
    const char* p = text + line;
    line = stop + 1;
    if (first) {
      first = false;
      // The length test must come first: the tests after it read up to p[11]. Any minor version
      // passes, since p[7] is not looked at.
      if (length < 12 || std::memcmp(p, "HTTP/1.", 7) != 0 || p[8] != ' ') return RtmptHeadResult::kBadStatusLine;
      int32_t status = 0;
      for (size_t i = 9; i < 12; ++i) {
        if (p[i] < '0' || p[i] > '9') return RtmptHeadResult::kBadStatusLine;
        status = status * 10 + (p[i] - '0');
      }
      // A fourth digit or other text right after the code is refused, while a line that ends at
      // the code is accepted.
      if (length > 12 && p[12] != ' ') return RtmptHeadResult::kBadStatusLine;
      head.status = status;
      continue;
    }
    if (length == 0) break;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', length));
    if (!colon) return RtmptHeadResult::kBadHeader;
    const size_t nameLength = size_t(colon - p);
    const char* value = colon + 1;
    const size_t valueLength = length - nameLength - 1;
    // An unusable value here only leaves the field at -1, unlike a bad Content-Length, which fails
    // the whole head.
    if (equalsIgnoringCase(p, nameLength, "X-RTMPT-Max-Pipelined-Requests")) {
      head.maxPipelined = rtmptPipelinedValue(value, valueLength);
    } else if (equalsIgnoringCase(p, nameLength, "Content-Length")) {
      size_t i = 0;
      while (i < valueLength && (value[i] == ' ' || value[i] == '\t')) ++i;
      int64_t n = 0;
      bool digits = false;
      for (; i < valueLength && value[i] >= '0' && value[i] <= '9'; ++i) {
        digits = true;
        n = n * 10 + (value[i] - '0');
        // The cap of 2^40 is tested at every digit, so n cannot overflow however many digits are
        // sent.
        if (n > (int64_t(1) << 40)) return RtmptHeadResult::kBadHeader;
      }
      while (i < valueLength && (value[i] == ' ' || value[i] == '\t')) ++i;
      // Blanks may surround the number but nothing else may: "12 " is 12, while "12a" and an empty
      // value are errors. A misread length would put the end of the body in the wrong place.
      if (!digits || i != valueLength) return RtmptHeadResult::kBadHeader;
      head.contentLength = n;
    } else if (equalsIgnoringCase(p, nameLength, "Transfer-Encoding")) {
      // The value is not examined: the header's presence is enough, because body() would pass any
      // transfer framing on as RTMP bytes.
      return RtmptHeadResult::kChunked;
    }
  }
  // Written only on success, so a failed parse leaves the caller's structures untouched. Either
  // pointer may be null.
  if (out) *out = head;
  if (headBytes) *headBytes = end;
  return RtmptHeadResult::kDone;
}

// ---- One POST and its response ----------------------------------------------

class RtmptTunnel::Exchange {
 public:
  /// Connects and writes the whole request; false when it could not go out.
  bool post(const std::string& host, int32_t port, bool secure, const std::string& path, const std::string& type,
            const uint8_t* body, int32_t count, const std::atomic<bool>* aborted) {
    const bool started =
        secure ? socket_.connectSecure(host.c_str(), port) != 0 : socket_.connect(host.c_str(), port, false);
    if (!started) return false;
    // "Connection: close" is what lets a response without Content-Length be read to the end of the
    // stream.
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                       "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(count) +
                       "\r\nConnection: close\r\nCache-Control: no-cache\r\n\r\n";
    std::vector<uint8_t> all(head.begin(), head.end());
    all.insert(all.end(), body, body + count);
    size_t done = 0;
    // One deadline of 10 s covers the whole request, not each write.
    const int64_t deadline = nowMs() + kReadTimeoutMs;
    while (done < all.size()) {
      if (aborted && aborted->load(std::memory_order_acquire) && !ignoreAbort) return false;
      const int32_t n = socket_.write(all.data() + done, int32_t(all.size() - done));
      if (n < 0 || nowMs() > deadline) return false;
      // A write that took nothing is retried after 1 ms rather than in a busy loop; a partial
      // write just advances `done`.
      if (n == 0) pause(1);
      done += size_t(n);
    }
    return true;
  }

  /// Reads the head when not yet read: false (with `error_`) when it failed.
  bool head(const std::atomic<bool>* aborted) {
    while (!headDone_) {
      uint8_t piece[1024];
      const int32_t n = readSome(piece, sizeof piece, aborted);
      if (n <= 0) {
        // readSome() may already have stored a timeout text, which says more than this one and is
        // kept.
        if (error_.empty()) error_ = "the server closed the tunnel request without answering";
        return false;
      }
      pending_.insert(pending_.end(), piece, piece + n);
      size_t used = 0;
      const RtmptHeadResult r = parseRtmptResponseHead(pending_.data(), pending_.size(), &head_, &used);
      if (r == RtmptHeadResult::kIncomplete) continue;
      if (r != RtmptHeadResult::kDone) {
        error_ = rtmptHeadResultText(r);
        return false;
      }
      // Nothing but 200 is accepted, so redirects and other 2xx codes also fail the exchange.
      if (head_.status != 200) {
        error_ = "the server answered HTTP status " + std::to_string(head_.status);
        return false;
      }
      // What was read beyond the head is the start of the body. It stays in pending_, and body()
      // hands it out before it reads the socket again.
      pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used));
      headDone_ = true;
      left_ = head_.contentLength;
    }
    return true;
  }

  /// Body bytes: the count, 0 when none came within one step, -1 when the
  /// body is finished or the exchange failed.
  int32_t body(uint8_t* to, int32_t maximum, const std::atomic<bool>* aborted) {
    if (!head(aborted)) return -1;
    // left_ is 0 when the declared length is used up, and negative when no length was given and
    // only the end of the stream finishes the body.
    if (left_ == 0 || maximum <= 0) return left_ == 0 ? -1 : 0;
    // Never asks for more than the declared rest, so the subtraction below cannot take left_ under
    // 0 and turn it into "no length".
    if (left_ > 0) maximum = int32_t(std::min<int64_t>(maximum, left_));
    int32_t n = 0;
    if (!pending_.empty()) {
      n = int32_t(std::min<size_t>(size_t(maximum), pending_.size()));
      std::memcpy(to, pending_.data(), size_t(n));
      pending_.erase(pending_.begin(), pending_.begin() + n);
    } else {
      n = socket_.read(to, maximum);
      if (n < 0 || (n == 0 && socket_.peerClosed())) {
        // An early end is an error only when a length was promised. Without one, the empty error_
        // tells receive() that the body ended normally.
        if (left_ > 0) error_ = "the server ended a tunnel response before its length";
        return -1;
      }
      if (n == 0) {
        // Counts from the last body bytes, or from the construction of the exchange when none have
        // come yet.
        if (nowMs() - lastData_ > kReadTimeoutMs) {
          error_ = "the server sent nothing for 10 s";
          return -1;
        }
        return 0;
      }
    }
    lastData_ = nowMs();
    if (left_ > 0) left_ -= n;
    return n;
  }

  /// One body byte, waiting for it: the byte, or -1.
  int32_t byte(const std::atomic<bool>* aborted) {
    // Repeats while body() returns 0; the wait inside the socket read paces the loop.
    for (;;) {
      if (aborted && aborted->load(std::memory_order_acquire)) return -1;
      uint8_t b = 0;
      const int32_t n = body(&b, 1, aborted);
      if (n < 0) return -1;
      if (n == 1) return b;
    }
  }

  const RtmptResponseHead& responseHead() const { return head_; }
  const std::string& error() const { return error_; }
  void cancel() { socket_.close(); }
  bool ignoreAbort = false;

 private:
  int32_t readSome(uint8_t* to, int32_t maximum, const std::atomic<bool>* aborted) {
    const int64_t deadline = nowMs() + kReadTimeoutMs;
    for (;;) {
      if (aborted && aborted->load(std::memory_order_acquire) && !ignoreAbort) return -1;
      const int32_t n = socket_.read(to, maximum);
      // Returns 0 only when the peer has closed, which head() treats as a failure just like a
      // negative count.
      if (n != 0 || socket_.peerClosed()) return n;
      if (nowMs() > deadline) {
        error_ = "the server sent nothing for 10 s";
        return -1;
      }
    }
  }

  platform::CfStreamSocket socket_;
  bool headDone_ = false;
  RtmptResponseHead head_;
  std::vector<uint8_t> pending_;
  // Body bytes still to come; -1 while no length is known.
  int64_t left_ = -1;
  int64_t lastData_ = nowMs();
  std::string error_;
};

// ---- The tunnel ---------------------------------------------------------------

RtmptTunnel::RtmptTunnel(RtmpConnection* connection) : connection_(connection) {}

// Destroying a tunnel that still holds a session sends "/close" and waits for the answer, so it
// can block.
RtmptTunnel::~RtmptTunnel() { close(); }

void RtmptTunnel::fail(const std::string& why) {
  std::lock_guard<std::mutex> hold(errorLock_);
  // The first reason wins, since later failures tend to follow from it. open() clears the text
  // before a new try so that its own reason can be stored.
  if (error_.empty()) error_ = why;
}

std::string RtmptTunnel::lastError() {
  std::lock_guard<std::mutex> hold(errorLock_);
  return error_;
}

// Returns the first line of the answer without its line feed, or an empty string on any failure. A
// line of up to 39 characters fits. Failure stores no error, because open() simply goes on with
// the original host.
std::string RtmptTunnel::probe(const std::string& host, int32_t port) {
  Exchange e;
  const uint8_t zero = 0;
  if (!e.post(host, port, false, "/xkd/ident2", contentType_, &zero, 1, &aborted_)) return {};
  char field[40] = {};
  for (size_t i = 0; i < sizeof field; ++i) {
    const int32_t b = e.byte(&aborted_);
    if (b < 0) break;
    if (b == '\n') return std::string(field, i);
    field[i] = char(b);
  }
  return {};  // 40 bytes without a line feed, or nothing usable
}

bool RtmptTunnel::openAt(const std::string& host, int32_t port, bool secure, std::string* session) {
  Exchange e;
  const uint8_t zero = 0;
  if (!e.post(host, port, secure, "/open/1", contentType_, &zero, 1, &aborted_)) {
    fail("\"/open/1\" could not be sent to " + host);
    return false;
  }
  std::string id;
  for (;;) {
    // Checked before each byte, so closing the connection ends the wait for the id. No error is
    // stored in that case.
    if (connection_ && !connection_->isOpen()) return false;
    const int32_t b = e.byte(&aborted_);
    if (b < 0) {
      fail(e.error().empty() ? "\"/open/1\" gave no session id" : e.error());
      return false;
    }
    if (b == '\n') break;
    // The id goes into every request line: a byte that could change the
    // path or the line (a blank, a slash, CR, a query) is refused.
    if (b <= 0x20 || b >= 0x7F || b == '/' || b == '?' || b == '#' || b == '%') {
      fail("\"/open/1\" answered a session id holding a character no request path may carry");
      return false;
    }
    id.push_back(char(b));
    // Bounds the id while it is being read, so a server that sends no line feed cannot make it
    // grow without end.
    if (id.size() > 31) {
      fail("\"/open/1\" answered a session id longer than 31 characters");
      return false;
    }
  }
  if (id.empty()) {
    fail("\"/open/1\" answered an empty session id");
    return false;
  }
  // Without a usable header the limit stays as it was, which after the close() in open() is 1.
  if (e.responseHead().maxPipelined > 0) maxPipelined_ = e.responseHead().maxPipelined;
  *session = id;
  return true;
}

bool RtmptTunnel::open(const std::string& host, int32_t port, bool secure) {
  // Ends an older session first; it must come before the lines below, which reset the abort flag
  // and error text for the new one.
  close();
  aborted_ = false;
  {
    std::lock_guard<std::mutex> hold(errorLock_);
    error_.clear();
  }
  std::string chosen = host;
  if (!secure) {
    const std::string answer = probe(host, port);
    // Only a literal address replaces the host. An empty answer or a name is ignored.
    if (isIpAddress(answer)) chosen = answer;
  }
  if (aborted()) return false;
  std::string session;
  bool ok = openAt(chosen, port, secure, &session);
  if (!ok && aborted()) return false;
  // The probed address may not be reachable, so the original host gets a second try. The stored
  // error is cleared first, otherwise fail() would keep the reason of the first try.
  if (!ok && chosen != host) {
    chosen = host;
    {
      std::lock_guard<std::mutex> hold(errorLock_);
      error_.clear();
    }
    ok = openAt(chosen, port, secure, &session);
  }
  if (!ok || aborted()) return false;
  // The session is published in one step under the lock, so request() cannot pair the new id with
  // an old address or sequence number.
  std::lock_guard<std::recursive_mutex> hold(requestLock_);
  host_ = chosen;
  port_ = port;
  secure_ = secure;
  session_ = session;
  sequence_ = 0;
  lastPollMs_ = nowMs();
  return true;
}

// The response that receive() has moved to reading_ no longer counts here.
size_t RtmptTunnel::queued() {
  std::lock_guard<std::mutex> hold(queueLock_);
  return responses_.size();
}

int32_t RtmptTunnel::request(const char* prefix, const uint8_t* body, int32_t count) {
  // At most maximum + 1 requests outstanding.
  while (!aborted() && queued() > size_t(maxPipelined_)) pause(kStepMs);
  std::string path;
  std::string host;
  int32_t port = 0;
  bool secure = false;
  {
    // Held just long enough to take a number and copy the address, not during the network work.
    // The numbers run across all request kinds: after opening, "/send/ID/0" may be followed by
    // "/idle/ID/1".
    std::lock_guard<std::recursive_mutex> hold(requestLock_);
    if (session_.empty()) return -1;
    path = std::string(prefix) + "/" + session_ + "/" + std::to_string(sequence_++);
    host = host_;
    port = port_;
    secure = secure_;
  }
  auto e = std::make_unique<Exchange>();
  if (!e->post(host, port, secure, path, contentType_, body, count, &aborted_)) {
    fail(std::string("\"") + prefix + "\" could not be sent");
    return -1;
  }
  // Queued only once the whole request is written, so receive() does not wait on an exchange that
  // failed to go out.
  std::lock_guard<std::mutex> hold(queueLock_);
  responses_.push_back(std::move(e));
  return count;
}

int32_t RtmptTunnel::send(const uint8_t* bytes, int32_t count) {
  if (aborted()) return -1;
  return request("/send", bytes, count);
}

int32_t RtmptTunnel::idle() {
  // A queued response will already bring data and a fresh polling code, so no poll is sent and 0
  // is returned.
  if (queued() != 0) return 0;
  const uint8_t zero = 0;
  return request("/idle", &zero, 1);
}

// Only sets the flag, so it takes no lock and waits for nothing. The flag stays set until the next
// open().
void RtmptTunnel::abort() { aborted_.store(true, std::memory_order_release); }

// Blocks until body bytes arrive and returns their count, going from one response to the next by
// itself. It returns -1 on an abort or failure, and 0 when there is no session. reading_ and
// firstByte_ carry a half-read response over to the next call.
int32_t RtmptTunnel::receive(uint8_t* to, int32_t maximum) {
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> hold(requestLock_);
      if (session_.empty()) return aborted() ? -1 : 0;
    }
    if (aborted()) return -1;
    if (!reading_) {
      std::lock_guard<std::mutex> hold(queueLock_);
      if (!responses_.empty()) {
        reading_ = std::move(responses_.front());
        responses_.pop_front();
        firstByte_ = true;
      }
    }
    if (!reading_) {
      // With nothing to read, a poll is asked for once the interval has passed since the last
      // polling code or since open().
      if (connection_ && nowMs() - lastPollMs_ >= interval_) connection_->requestIdlePoll();
      pause(kStepMs);
      continue;
    }
    if (firstByte_) {
      const int32_t code = reading_->byte(&aborted_);
      // The first body byte is the polling code, not RTMP data, and must be odd.
      if (code < 0 || code % 2 == 0) {
        fail(code < 0 ? (reading_->error().empty() ? "a tunnel response had no polling code" : reading_->error())
                      : "a tunnel response carried the even polling code " + std::to_string(code));
        reading_.reset();
        return -1;
      }
      firstByte_ = false;
      // Integer division drops the odd bit: code 1 gives 0 ms, 3 gives 32 ms, and 255 gives 127 *
      // 32 = 4064 ms.
      interval_ = (code / 2) * 32;
      lastPollMs_ = nowMs();
      continue;
    }
    const int32_t n = reading_->body(to, maximum, &aborted_);
    if (n < 0) {
      // The error text separates the two meanings of -1: with one the stream is broken and
      // receive() fails, without one this body is finished and the next response follows.
      if (!reading_->error().empty()) {
        fail(reading_->error());
        reading_.reset();
        return -1;
      }
      reading_.reset();
      continue;
    }
    if (n == 0) continue;  // the read already waited its step
    std::this_thread::yield();
    return n;
  }
}

// Works in two parts: a held session is announced as closed to the server, then the state is reset
// whether or not there was one. A second call therefore sends nothing.
void RtmptTunnel::close() {
  bool hadSession = false;
  {
    std::lock_guard<std::recursive_mutex> hold(requestLock_);
    hadSession = !session_.empty();
  }
  if (hadSession) {
    {
      std::lock_guard<std::mutex> hold(queueLock_);
      responses_.clear();
    }
    reading_.reset();
    if (connection_) connection_->wake();
    std::string path, host;
    int32_t port = 0;
    bool secure = false;
    {
      std::lock_guard<std::recursive_mutex> hold(requestLock_);
      // The path and address are copied before the session is cleared, so the request below runs
      // without the lock, while other threads already find no session: request() gives -1 and
      // receive() returns.
      path = "/close/" + session_ + "/" + std::to_string(sequence_++);
      host = host_;
      port = port_;
      secure = secure_;
      session_.clear();
    }
    Exchange e;
    e.ignoreAbort = true;
    const uint8_t zero = 0;
    // The answer is read so that the server has seen the whole request.
    if (e.post(host, port, secure, path, contentType_, &zero, 1, nullptr)) {
      uint8_t sink[256];
      // Ends when the body finishes, fails, or stays silent for 10 s, so an unresponsive server
      // delays close() but does not hold it forever.
      while (e.body(sink, sizeof sink, nullptr) >= 0) {
      }
    }
  }
  std::lock_guard<std::recursive_mutex> hold(requestLock_);
  host_.clear();
  port_ = 0;
  secure_ = false;
  sequence_ = 0;
  session_.clear();
  {
    std::lock_guard<std::mutex> q(queueLock_);
    // Cleared again because a request() that took its path before the session was dropped may have
    // queued its exchange since.
    responses_.clear();
  }
  reading_.reset();
  // The limit belonged to the old session; the next "/open/1" answer may raise it again.
  maxPipelined_ = 1;
}

}  // namespace qz::net
