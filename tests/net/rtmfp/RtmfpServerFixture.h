#pragma once
// Test support: an RTMFP server made of our own session manager on its own
// thread and a UDP socket on 127.0.0.1. It accepts the NetConnection's flow
// (stream signature, stream id 0), answers on a flow associated with it,
// and speaks the few AMF0 commands the tests need: "connect" answered with
// a "_result" of "NetConnection.Connect.Success" (after the keep-alive
// control message when one is set), "echo" answered with its first
// argument. It can refuse the flow, stay silent, and close the session on
// the test's word. The test reaches the server's objects only through
// `run`, which runs a function on the server's thread and waits for it.
// Its clock is the steady clock: the controller it talks to uses that one.

#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ManagerHostTestSupport.h"
#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionManager.h"

namespace qz::net::rtmfp::test_server {

// ---- The AMF0 the fixture speaks -------------------------------------------------------------------------------

inline void amfString(std::vector<uint8_t>* out, const std::string& text) {
  out->push_back(2);
  out->push_back(uint8_t(text.size() >> 8));
  out->push_back(uint8_t(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}
inline void amfNumber(std::vector<uint8_t>* out, double value) {
  out->push_back(0);
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (int i = 7; i >= 0; --i) out->push_back(uint8_t(bits >> (8 * i)));
}
inline void amfNull(std::vector<uint8_t>* out) { out->push_back(5); }
inline void amfKey(std::vector<uint8_t>* out, const std::string& key) {
  out->push_back(uint8_t(key.size() >> 8));
  out->push_back(uint8_t(key.size()));
  out->insert(out->end(), key.begin(), key.end());
}
inline void amfObjectEnd(std::vector<uint8_t>* out) { out->insert(out->end(), {0, 0, 9}); }

/// The end of the AMF0 value at `at` (the few types the client sends), or 0.
inline size_t amfSkip(const std::vector<uint8_t>& b, size_t at, int depth = 0) {
  if (at >= b.size() || depth > 16) return 0;
  auto need = [&](size_t n) { return at + 1 + n <= b.size() ? at + 1 + n : 0; };
  auto u16 = [&](size_t p) { return p + 2 <= b.size() ? size_t(b[p]) << 8 | b[p + 1] : size_t(-1); };
  auto properties = [&](size_t p) -> size_t {
    for (;;) {
      size_t n = u16(p);
      if (n == size_t(-1)) return 0;
      if (n == 0) return p + 3 <= b.size() && b[p + 2] == 9 ? p + 3 : 0;
      p = amfSkip(b, p + 2 + n, depth + 1);
      if (!p) return 0;
    }
  };
  switch (b[at]) {
    case 0: return need(8);
    case 1: return need(1);
    case 2: {
      size_t n = u16(at + 1);
      return n == size_t(-1) ? 0 : need(2 + n);
    }
    case 3: return properties(at + 1);
    case 5:
    case 6: return at + 1;
    case 8: return at + 5 <= b.size() ? properties(at + 5) : 0;
    default: return 0;
  }
}
inline bool amfReadString(const std::vector<uint8_t>& b, size_t* at, std::string* out) {
  size_t end = amfSkip(b, *at);
  if (!end || b[*at] != 2) return false;
  out->assign(b.begin() + long(*at) + 3, b.begin() + long(end));
  *at = end;
  return true;
}
inline bool amfReadNumber(const std::vector<uint8_t>& b, size_t* at, double* out) {
  if (*at + 9 > b.size() || b[*at] != 0) return false;
  uint64_t bits = 0;
  for (int i = 1; i <= 8; ++i) bits = bits << 8 | b[*at + i];
  std::memcpy(out, &bits, 8);
  *at += 9;
  return true;
}

inline std::string hexOf(const uint8_t* bytes, uint32_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// ---- The server ----------------------------------------------------------------------------------------------------

class RtmfpTestServer : public RtmfpHost, public FlowEventSink {
 public:
  enum class Mode { kAnswer, kRefuseFlow, kSilent };

  explicit RtmfpTestServer(Mode mode = Mode::kAnswer) : mode_(mode) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                     ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
    port_ = ntohs(address.sin_port);
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    adapter_ = new CryptoAdapter(KeyMode::Ephemeral, nullptr, nullptr);
    codec_ = new FlowMetadataCodec(false);
    manager_ = new SessionManager(this, this, adapter_, codec_);
    interfaceId_ = manager_->addInterface(kInterfaceIpv4);
    thread_ = std::thread([this] { loop(); });
  }
  ~RtmfpTestServer() override {
    run([this] {
      for (RecvFlow* flow : received_) flow->release();
      received_.clear();
      for (SendFlow* flow : replies_) flow->release();
      replies_.clear();
      done_ = true;
    });
    thread_.join();
    work_.drop();
    manager_->release();
    codec_->release();
    adapter_->release();
    if (fd_ >= 0) ::close(fd_);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }

  bool ok() const { return fd_ >= 0 && wake_[0] >= 0 && adapter_->isUsable(); }
  uint16_t port() const { return port_; }
  std::string url(const std::string& app = "app") const {
    return "rtmfp://127.0.0.1:" + std::to_string(port_) + "/" + app;
  }
  /// The keep-alive control message sent before the connect's answer.
  void setKeepalive(uint32_t serverMs, uint32_t peerMs) {
    run([&] {
      keepalive_ = true;
      keepaliveServer_ = serverMs;
      keepalivePeer_ = peerMs;
    });
  }

  /// Runs `fn` on the server's thread and waits for it.
  void run(const std::function<void()>& fn) {
    std::unique_lock<std::mutex> hold(lock_);
    bool ran = false;
    calls_.push_back([&] {
      fn();
      std::lock_guard<std::mutex> done(lock_);
      ran = true;
      ranSignal_.notify_all();
    });
    const uint8_t byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    ranSignal_.wait(hold, [&] { return ran; });
  }
  /// Waits until `what` holds on the server's thread: checked again after
  /// every turn of the server's loop, up to a generous deadline.
  bool waitFor(const std::function<bool()>& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      uint64_t seen;
      {
        std::lock_guard<std::mutex> hold(lock_);
        seen = turns_;
      }
      bool yes = false;
      run([&] { yes = what(); });
      if (yes) return true;
      std::unique_lock<std::mutex> hold(lock_);
      if (!changed_.wait_until(hold, deadline, [&] { return turns_ > seen + 1; })) return false;
    }
  }

  // Read on the server's thread (through run).
  const std::vector<std::string>& commands() const { return commands_; }
  /// The string arguments after each command's object (or null), in the
  /// order of `commands`.
  const std::vector<std::vector<std::string>>& commandStrings() const { return commandStrings_; }
  /// The client's peer ID as this server's library computed it from its certificate.
  std::string clientPeerId() {
    if (received_.empty()) return "";
    RefObject* identity = received_.front()->peerIdentity();
    if (!identity) return "";
    EndpointDiscriminator d;
    std::string id;
    if (d.fromCertificate(static_cast<PeerCertificate*>(identity)) && d.peerIdHex()) id = d.peerIdHex();
    identity->release();
    return id;
  }
  std::string ownPeerId() { return adapter_->ownPeerIdText() ? adapter_->ownPeerIdText() : ""; }
  /// The client flows accepted and not yet closed.
  size_t openClientFlows() const { return received_.size(); }
  std::string nonce(bool nearNonce) {
    if (received_.empty()) return "";
    Flow* flow = received_.front();
    uint32_t n = nearNonce ? flow->copyNearNonce(nullptr, 0) : flow->copyFarNonce(nullptr, 0);
    std::vector<uint8_t> bytes(n);
    n = nearNonce ? flow->copyNearNonce(bytes.data(), n) : flow->copyFarNonce(bytes.data(), n);
    return hexOf(bytes.data(), n);
  }
  /// Calls the client's method `name` with one text argument and a
  /// transaction id; its answer lands in answers().
  void callClient(const std::string& name, const std::string& argument, double id) {
    std::vector<uint8_t> command;
    amfString(&command, name);
    amfNumber(&command, id);
    amfNull(&command);
    amfString(&command, argument);
    send(20, command);
  }
  /// The client's answers, "name id text" (text empty when the value is no string).
  const std::vector<std::string>& answers() const { return answers_; }
  /// Closes the client's session in order.
  void closeSession() {
    if (received_.empty() || !received_.front()->session()) return;
    static_cast<Session*>(received_.front()->session()->sessionObject())->close(kCloseOrderly);
  }
  SessionManager* manager() const { return manager_; }
  /// An "onStatus" of the connection with `code` (level "status").
  void sendConnectionStatus(const std::string& code) {
    std::vector<uint8_t> status;
    amfString(&status, "onStatus");
    amfNumber(&status, 0);
    amfNull(&status);
    status.push_back(3);
    amfKey(&status, "level");
    amfString(&status, "status");
    amfKey(&status, "code");
    amfString(&status, code);
    amfObjectEnd(&status);
    send(20, status);
  }
  /// The pings of the client's session this server answered.
  uint64_t clientPingsAnswered() const {
    if (received_.empty() || !received_.front()->session()) return 0;
    return static_cast<Session*>(received_.front()->session()->sessionObject())->pingsAnswered();
  }

  // --- RtmfpHost ---
  uint32_t now() override {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t) override {
    return ::sendto(fd_, data, length, 0, to, toLength) == ssize_t(length);
  }
  void stop() override {}

  // --- FlowEventSink ---
  void onFlowOpened(RecvFlow* flow, void*) override {
    const FlowMetadata* metadata = flow->metadata();
    if (mode_ == Mode::kRefuseFlow || !metadata || metadata->kind() != FlowMetadata::kStream) return;
    if (!flow->accept(1 << 20, this, kReceiveInOrder)) return;
    flow->retain();
    received_.push_back(flow);
    const FlowMetadata answer(kReceiveInOrder, 0);
    if (SendFlow* reply = manager_->openFlowOnSession(flow, &answer, INT32_MAX, 7, nullptr)) {
      reply->setReturnAssociation(flow);
      reply->markHandedOut();
      replies_.push_back(reply);
    }
  }
  void onFlowMessage(RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    if (length < 5 || data[0] != 20) return;
    std::vector<uint8_t> b(data + 5, data + length);
    size_t at = 0;
    std::string name;
    double id = 0;
    if (!amfReadString(b, &at, &name) || !amfReadNumber(b, &at, &id)) return;
    commands_.push_back(name);
    std::vector<std::string> strings;
    for (size_t p = amfSkip(b, at); p;) {
      std::string one;
      if (!amfReadString(b, &p, &one)) break;
      strings.push_back(one);
    }
    commandStrings_.push_back(strings);
    if (mode_ == Mode::kSilent) return;
    std::vector<uint8_t> answer;
    if (name == "connect") {
      if (keepalive_) {
        std::vector<uint8_t> control = {0, 0x29};
        for (uint32_t v : {keepaliveServer_, keepalivePeer_})
          for (int i = 3; i >= 0; --i) control.push_back(uint8_t(v >> (8 * i)));
        send(4, control);
      }
      amfString(&answer, "_result");
      amfNumber(&answer, id);
      answer.push_back(3);
      amfKey(&answer, "fmsVer");
      amfString(&answer, "test server");
      amfObjectEnd(&answer);
      answer.push_back(3);
      amfKey(&answer, "level");
      amfString(&answer, "status");
      amfKey(&answer, "code");
      amfString(&answer, "NetConnection.Connect.Success");
      amfKey(&answer, "description");
      amfString(&answer, "Connection succeeded.");
      amfKey(&answer, "objectEncoding");
      amfNumber(&answer, 0);
      amfObjectEnd(&answer);
    } else if (name == "echo" && id > 0) {
      // The first argument after the command object, as it came.
      size_t object = amfSkip(b, at);
      size_t argument = object ? amfSkip(b, object) : 0;
      amfString(&answer, "_result");
      amfNumber(&answer, id);
      amfNull(&answer);
      if (argument) {
        answer.insert(answer.end(), b.begin() + long(object), b.begin() + long(argument));
      } else {
        amfNull(&answer);
      }
    } else if (name == "_result" || name == "_error") {
      // The client's answer to a call of ours: its value when it is a text.
      size_t value = amfSkip(b, at);
      std::string textValue;
      if (value) amfReadString(b, &value, &textValue);
      answers_.push_back(name + " " + std::to_string(int64_t(id)) + " " + textValue);
      return;
    } else {
      return;
    }
    send(20, answer);
  }
  void onFlowClosed(RecvFlow* flow, void*, bool) override {
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      if (*it != flow) continue;
      received_.erase(it);
      flow->release();
      break;
    }
  }
  void onFlowFailed(SendFlow* flow, void*, uint64_t) override {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
      if (*it != flow) continue;
      replies_.erase(it);
      flow->release();
      break;
    }
  }

 private:
  void send(uint8_t type, const std::vector<uint8_t>& payload) {
    if (replies_.empty()) return;
    std::vector<uint8_t> message = {type, 0, 0, 0, 0};
    message.insert(message.end(), payload.begin(), payload.end());
    replies_.front()->write(message.data(), uint32_t(message.size()), nullptr);
  }

  void loop() {
    while (!done_) {
      uint32_t wait = manager_->pollTimeout(true);
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(fds, 2, int(std::min<uint32_t>(wait, 1000)));
      uint8_t byte;
      while (::read(wake_[0], &byte, 1) == 1) {
      }
      std::deque<std::function<void()>> calls;
      {
        std::lock_guard<std::mutex> hold(lock_);
        calls.swap(calls_);
      }
      for (auto& call : calls) call();
      uint8_t buffer[9000];
      for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) break;
        manager_->receiveDatagram(buffer, uint32_t(n), reinterpret_cast<sockaddr*>(&from), interfaceId_);
      }
      while (work_.run(manager_, interfaceId_)) {
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++turns_;
      }
      changed_.notify_all();
    }
  }

  Mode mode_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  CryptoAdapter* adapter_ = nullptr;
  FlowMetadataCodec* codec_ = nullptr;
  SessionManager* manager_ = nullptr;
  int32_t interfaceId_ = -1;
  ManagerWorkQueue work_;
  std::thread thread_;
  bool done_ = false;  // server thread only
  std::mutex lock_;
  std::condition_variable ranSignal_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;
  uint64_t turns_ = 0;  // under lock_
  std::vector<RecvFlow*> received_;
  std::vector<SendFlow*> replies_;
  std::vector<std::string> commands_;
  std::vector<std::vector<std::string>> commandStrings_;
  bool keepalive_ = false;
  uint32_t keepaliveServer_ = 0;
  uint32_t keepalivePeer_ = 0;
  std::vector<std::string> answers_;
};

}  // namespace qz::net::rtmfp::test_server
