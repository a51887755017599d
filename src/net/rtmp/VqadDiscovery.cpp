/*
 * Builds a request datagram, sends it on up to two UDP sockets and gathers the accepted answers,
 * with one receive thread for each socket that sent. The path runs from send through receiveLoop
 * and vqadAnswer into answers_, from which best picks one. The threads share answers_ under lock_
 * and closing_ under waitLock_; where both locks are held, waitLock_ is taken first. Nothing sets
 * closing_ back to false, so one object serves one discovery run.
 */
#include "net/rtmp/VqadDiscovery.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "memory/base/NumericHelpers.h"
#include "memory/base/SocketAddress.h"
#include "platform/sockets/UdpSocket.h"

namespace qz::net {
namespace {

constexpr uint8_t kMagicCookie[4] = {99, 130, 83, 99};
// Bounds how long a receive thread sleeps before it looks at closing_ again, and so how long
// closeSockets waits in join.
constexpr int32_t kReceiveStepMs = 20;

// The 32-bit value wraps after about 49.7 days; it only feeds integerNoise, so a wrap does no
// harm.
uint32_t clockMillis() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

/// "affinity" and the like: an optional "-", then digits up to the first non-digit.
int32_t leadingInteger(const std::string& text) {
  // "-12ab" gives -12; an empty text or one that starts with another character gives 0.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication inside 64 bits. "99999999999" gives
    // 2147483647, and with a leading "-" it gives -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return int32_t(negative ? -value : value);
}

/// "host:port", "[v6]:port", "host/..." into host and port (-1 without one).
void splitProxyInfo(const std::string& text, std::string* host, int32_t* port) {
  // The bracketed part is skipped first, so the colons of an IPv6 address are not taken for the
  // port's. "[v6]:1935/app" gives "[v6]" and 1935, "name/app" gives "name" and -1, and an unclosed
  // bracket makes the whole text the host.
  size_t end = 0;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    end = close == std::string::npos ? text.size() : close + 1;
  }
  while (end < text.size() && text[end] != ':' && text[end] != '/') ++end;
  *host = text.substr(0, end);
  *port = -1;
  if (end < text.size() && text[end] == ':') {
    int64_t value = 0;
    size_t i = end + 1;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits = true;
      value = value * 10 + (text[i] - '0');
      // "name:70000" keeps the host and leaves the port at -1, as if none had been given.
      if (value > 65535) return;  // no port of this world
    }
    if (digits) *port = int32_t(value);
  }
}

// The option must be a prefix of the text, not the reverse: a shortened vendor class matches, a
// longer one does not. An empty option would match too, but parse refuses zero lengths.
bool prefixOf(const VqadMessage::Option& option, const char* text) {
  const size_t n = option.data.size();
  return n <= std::strlen(text) && std::memcmp(option.data.data(), text, n) == 0;
}

}  // namespace

VqadMessage::VqadMessage() { std::memcpy(header_ + 236, kMagicCookie, 4); }

VqadMessage VqadMessage::request(uint32_t xid, uint32_t timestampMs, int32_t zone, const std::string& uri) {
  VqadMessage m;
  m.header_[0] = 1;
  std::memcpy(m.header_ + 4, &xid, 4);  // the machine's byte order
  char text[1024];
  // The timestamp prints as signed, so 0xFFFFFFFF reads -1, and the zone is cut to 16 bits, so -1
  // reads 65535. The uri stands last, so only its end is lost when the text is too long.
  const int n = std::snprintf(text, sizeof text, "tag=%s;timestamp=%d;zone=%d;uri=%s", "vqadreq",
                              int32_t(timestampMs), int32_t(uint16_t(zone)), uri.c_str());
  // snprintf returns the length the full text would need, which can exceed the buffer: 1500
  // becomes 255, the most a one-byte option length can hold. An encoding error gives 0.
  const size_t length = std::min<size_t>(n < 0 ? 0 : size_t(n), std::min<size_t>(255, sizeof text - 1));
  m.addOption(43, reinterpret_cast<const uint8_t*>(text), length);
  const uint8_t type = 8, list = 43;
  m.addOption(53, &type, 1);
  m.addOption(55, &list, 1);
  m.addOption(60, reinterpret_cast<const uint8_t*>(kVendorClass), std::strlen(kVendorClass));
  m.addOption(255, nullptr, 0);
  return m;
}

void VqadMessage::addOption(uint8_t code, const uint8_t* data, size_t count) {
  Option o;
  o.code = code;
  // Codes 0 and 255 are single bytes without length or data, so nothing is stored for them.
  if (code != 0 && code != 255) o.data.assign(data, data + std::min<size_t>(count, 255));
  auto at = options_.end();
  // Pads go to the end; other codes go before the first pad and after their equals, so find
  // returns the one added first. With 43, 53 and 0 present, a new 53 lands third and the pad moves
  // to fourth.
  if (code != 0) {
    at = options_.begin();
    while (at != options_.end() && at->code != 0 && at->code <= code) ++at;
  }
  options_.insert(at, std::move(o));
}

const VqadMessage::Option* VqadMessage::find(uint8_t code) const {
  for (const Option& o : options_)
    if (o.code == code) return &o;
  return nullptr;
}

std::vector<uint8_t> VqadMessage::serialise() const {
  std::vector<uint8_t> out(header_, header_ + kHeaderBytes);
  for (const Option& o : options_) {
    out.push_back(o.code);
    if (o.code == 0 || o.code == 255) continue;
    out.push_back(uint8_t(o.data.size()));
    out.insert(out.end(), o.data.begin(), o.data.end());
  }
  return out;
}

bool VqadMessage::parse(const uint8_t* bytes, size_t count, VqadMessage* out) {
  // The size test must come first, as it makes the four cookie bytes at 236 readable.
  if (count < kHeaderBytes || std::memcmp(bytes + 236, kMagicCookie, 4) != 0) return false;
  // Parsing fills a local message, so a refused datagram leaves *out untouched.
  VqadMessage m;
  std::memcpy(m.header_, bytes, kHeaderBytes);
  size_t at = kHeaderBytes;
  while (at < count) {
    const uint8_t code = bytes[at++];
    if (code == 0 || code == 255) {
      m.addOption(code, nullptr, 0);
      continue;
    }
    if (at >= count) return false;
    const size_t length = bytes[at++];
    // at is at most count here, so the subtraction cannot wrap. A length of 5 with 3 bytes left
    // refuses the whole datagram.
    if (length == 0 || length > count - at) return false;
    m.addOption(code, bytes + at, length);
    at += length;
  }
  *out = std::move(m);
  return true;
}

std::optional<VqadProxy> vqadAnswer(const uint8_t* bytes, size_t count) {
  VqadMessage m;
  // Op 2 marks a reply in the DHCP layout; a request, such as our own broadcast heard again,
  // carries 1 and is dropped.
  if (!VqadMessage::parse(bytes, count, &m) || m.op() != 2) return std::nullopt;
  const VqadMessage::Option* vendor = m.find(60);
  if (!vendor || !(prefixOf(*vendor, VqadMessage::kVendorClass) || prefixOf(*vendor, VqadMessage::kOtherVendorClass)))
    return std::nullopt;
  const VqadMessage::Option* type = m.find(53);
  if (!type || type->data.size() != 1 || type->data[0] != 5) return std::nullopt;
  const VqadMessage::Option* info = m.find(43);
  if (!info || info->data.empty()) return std::nullopt;
  const std::string text(info->data.begin(), info->data.end());
  VqadProxy proxy;
  size_t at = 0;
  bool first = true;
  // "tag=vqadresp;proxyinfo=name:1935;affinity=3" gives host "name", port 1935 and affinity 3. The
  // tag must be the first pair; after it the order is free, unknown keys are skipped and a
  // repeated key overwrites the earlier value.
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    at = end + 1;
    const size_t equals = pair.find('=');
    const std::string key = pair.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
    if (first) {
      if (key != "tag" || value != "vqadresp") return std::nullopt;
      first = false;
    } else if (key == "proxyinfo") {
      splitProxyInfo(value, &proxy.host, &proxy.port);
    } else if (key == "affinity") {
      proxy.affinity = leadingInteger(value);
    }
    if (end == text.size()) break;
  }
  // A port of -1, meaning none was named, passes; only an explicit 0 is refused.
  if (proxy.host.empty() || proxy.port == 0) return std::nullopt;
  return proxy;
}

// ---- One discovery run -------------------------------------------------------

VqadDiscovery::VqadDiscovery() = default;

// The threads use this object's members, so they must be joined before those members are
// destroyed.
VqadDiscovery::~VqadDiscovery() { closeSockets(); }

void VqadDiscovery::setTargets(const std::string& ipv4, const std::string& ipv6) {
  ipv4_ = ipv4;
  ipv6_ = ipv6;
}

int32_t VqadDiscovery::send(int32_t port, const std::string& uri, int32_t zone, uint32_t clockMs) {
  if (port <= 0) port = kDefaultPort;
  const uint32_t xid = uint32_t(integerNoise(int32_t(clockMillis())));
  const std::vector<uint8_t> datagram = VqadMessage::request(xid, clockMs, zone, uri).serialise();
  int32_t started = 0;
  for (int family = 0; family < 2; ++family) {
    const std::string& target = family == 0 ? ipv4_ : ipv6_;
    if (target.empty()) continue;
    auto socket = std::make_unique<platform::UdpSocket>();
    int sent = 0;
    if (family == 0) {
      sent = socket->broadcast(datagram.data(), uint32_t(datagram.size()), target.c_str(), port, AF_INET);
    } else if (target == "ff02::1") {
      sent = socket->broadcast(datagram.data(), uint32_t(datagram.size()), nullptr, port, AF_INET6);
    } else if (socket->open(AF_INET6)) {
      sent = socket->sendTo(datagram.data(), uint32_t(datagram.size()),
                            SocketAddress::fromNumeric(target.c_str(), uint16_t(port)));
    }
    // A family that fails is dropped with its socket, and the other one still counts.
    if (sent != int(datagram.size())) continue;
    sockets_[family] = std::move(socket);
    // The thread borrows the socket that sockets_ owns, so the socket must outlive it. Assigning
    // over a thread that is still joinable terminates the program, so send must not be called
    // again while a run is open.
    threads_[family] = std::thread(&VqadDiscovery::receiveLoop, this, sockets_[family].get());
    ++started;
  }
  return started;
}

void VqadDiscovery::run(int32_t port, const std::string& uri, int32_t zone, int32_t waitMs, uint32_t clockMs) {
  if (send(port, uri, zone, clockMs) > 0 && waitMs > 0) {
    std::unique_lock<std::mutex> hold(waitLock_);
    // Answers do not end this wait early; only closing_ does, so slower proxies get the full time.
    waitSignal_.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return closing_; });
  }
  closeSockets();
}

bool VqadDiscovery::waitForAnswers(size_t count, int32_t waitMs) {
  std::unique_lock<std::mutex> hold(waitLock_);
  return waitSignal_.wait_for(hold, std::chrono::milliseconds(waitMs), [&] {
    std::lock_guard<std::recursive_mutex> answers(lock_);
    // closing_ also ends the wait, but the result is then false even when enough answers are in.
    return answers_.size() >= count || closing_;
  }) && !closing_;
}

void VqadDiscovery::receiveLoop(platform::UdpSocket* socket) {
  pthread_setname_np(pthread_self(), "VQAD");
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(waitLock_);
      if (closing_) return;
    }
    pollfd p{socket->descriptor(), POLLIN, 0};
    const int ready = ::poll(&p, 1, kReceiveStepMs);
    if (ready < 0) return;
    if (ready == 0) continue;
    uint8_t datagram[1024];
    SocketAddress from;
    const int n = socket->receiveFrom(datagram, sizeof datagram, from);
    if (n < 1) {
      if (n == 0) continue;  // an empty datagram says nothing
      return;
    }
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      const uint8_t zero = 0;
      // The one-byte reply goes out before the datagram is judged, so it does not mean the answer
      // was accepted.
      if (from.valid()) (void)socket->sendTo(&zero, 1, from);
      if (std::optional<VqadProxy> proxy = vqadAnswer(datagram, size_t(n))) answers_.push_back(*proxy);
    }
    { std::lock_guard<std::mutex> hold(waitLock_); }
    // Passing through waitLock_ first means that a waiter which has just found too few answers is
    // already asleep and gets this signal. lock_ is released by then, which keeps the lock order.
    waitSignal_.notify_all();
  }
}

// Calling this again is harmless, as joined threads are no longer joinable. It must not run on a
// receive thread, which would then join itself.
void VqadDiscovery::closeSockets() {
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    closing_ = true;
  }
  waitSignal_.notify_all();
  // The threads end at their next receive step; the sockets close after them.
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& s : sockets_)
    if (s) s->close();
}

std::optional<VqadProxy> VqadDiscovery::best() {
  // Joining the threads first makes the list of answers final before the choice.
  closeSockets();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::optional<VqadProxy> chosen;
  for (const VqadProxy& p : answers_) {
    // With affinities 5, 3 and 3, the first 3 replaces the 5 and the coin decides whether the
    // second 3 replaces the first. No answers give an empty result.
    if (!chosen || p.affinity < chosen->affinity) {
      chosen = p;
    } else if (p.affinity == chosen->affinity && (integerNoise(int32_t(clockMillis())) & 1)) {
      chosen = p;
    }
  }
  return chosen;
}

std::vector<VqadProxy> VqadDiscovery::answers() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return answers_;
}

}  // namespace qz::net
