// A rendezvous server for the peer-to-peer tests, as its own process, with
// our own library as its engine. It listens on 127.0.0.1, accepts sessions
// and each client's connection flow, answers "connect" with
// "NetConnection.Connect.Success" and the keep-alive control message, answers
// the calls it knows, keeps the connected peers by peer ID with the
// addresses they came from and announced, and introduces peers: an IHello
// for a connected peer's ID gets a Redirect with that peer's addresses to
// the initiator and a Forwarded IHello to the peer. It runs on the real
// clock and ends on SIGTERM, SIGINT, stdin's end or "quit".
//
//   rendezvous_server [--port P] [--keepalive SERVER_MS,PEER_MS] [--host NAME]
//
// Lines on stdout (tests wait on them instead of on time):
//   port P                    listening
//   peer HEX                  the server's own peer ID
//   connected HEX ADDRESS     a client's connect was answered
//   peerinfo HEX ADDRESS...   what its "setPeerInfo" announced
//   introduced HEX ADDRESS    an IHello from ADDRESS for peer HEX was passed on
//   unknown HEX               an IHello for a peer ID nobody holds
//   closed HEX                a connected client's session ended
//   dropped HEX               "drop HEX" closed that client's session
//   bye                       the server has closed and exits
// Lines on stdin: "drop HEX" (close that client's session), "quit".
// Calls it answers: "echo" (its arguments back), "disconnect" (answers, then
// closes the caller's session); any other call with a transaction id gets
// "_error" with "NetConnection.Call.Failed".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Vlu.h"

using namespace qz::net::rtmfp;

namespace {

// Widens to 64 bits before multiplying, then keeps the low 32 bits: 5 s and 250000000 ns give
// 5250. The value wraps after about 49.7 days, so compare two readings by unsigned subtraction, as
// runUntilStopped does, not with "less than".
uint32_t monotonicMillis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000);
}

// Writes the high four bits first, in lower case: 0xa7 becomes "a7". drop() compares its argument
// with this text, so the case matters there.
std::string hexOf(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string addressText(const NetAddress& address) {
  char text[96] = {};
  address.toText(text);
  return text;
}

// ---- A small AMF0 reading and writing of the command layouts ---------------------------------------------------

struct Amf0Reader {
  // The cursor into the caller's buffer; nothing is copied or owned. string() and number() move it
  // only when they succeed, while a skip() that fails inside an object or array may leave it part
  // of the way through.
  const uint8_t* at;
  const uint8_t* end;

  // Expects marker 0x02, a two-byte big-endian length and the bytes: 02 00 04 65 63 68 6f reads as
  // "echo" and moves the cursor by 7. Any other marker returns false with the cursor in place,
  // which is how peerInfo finds the end of its list.
  bool string(std::string* out) {
    if (end - at < 3 || at[0] != 0x02) return false;
    size_t n = static_cast<size_t>(at[1]) << 8 | at[2];
    // Compares lengths instead of forming at + 3 + n, which could point beyond the buffer when the
    // length field claims more than has arrived.
    if (static_cast<size_t>(end - at - 3) < n) return false;
    out->assign(reinterpret_cast<const char*>(at + 3), n);
    at += 3 + n;
    return true;
  }
  // Gathers the eight big-endian bytes into an integer by shifting and then copies its bits into
  // the double, so the host's byte order doesn't matter: 3f f0 and six zero bytes give 1.0.
  bool number(double* out) {
    if (end - at < 9 || at[0] != 0x00) return false;
    uint64_t bits = 0;
    for (int i = 1; i <= 8; ++i) bits = bits << 8 | at[i];
    std::memcpy(out, &bits, sizeof bits);
    at += 9;
    return true;
  }
  /// Skips one value; with `key` and `found` set, the number under that key
  /// of a top-level object goes to `found`.
  bool skip(int depth = 0, const char* key = nullptr, double* found = nullptr) {
    // The depth limit bounds the recursion that nested containers in a received message can cause.
    // An empty rest also fails, so a missing value is an error and not an empty one.
    if (at >= end || depth > 32) return false;
    uint8_t marker = *at;
    switch (marker) {
      case 0x00:
        if (end - at < 9) return false;
        at += 9;
        return true;
      case 0x01:
        if (end - at < 2) return false;
        at += 2;
        return true;
      // Both markers are skipped by the same layout, a two-byte length and that many bytes.
      case 0x02:
      case 0x04: {
        if (end - at < 3) return false;
        size_t n = static_cast<size_t>(at[1]) << 8 | at[2];
        if (static_cast<size_t>(end - at - 3) < n) return false;
        at += 3 + n;
        return true;
      }
      case 0x05:
      case 0x06:
        ++at;
        return true;
      case 0x07:
        if (end - at < 3) return false;
        at += 3;
        return true;
      case 0x0b:
        if (end - at < 11) return false;
        at += 11;
        return true;
      // The long form of a string: its length takes four bytes, so the header is 5 bytes with the
      // marker.
      case 0x0c: {
        if (end - at < 5) return false;
        size_t n = static_cast<size_t>(at[1]) << 24 | static_cast<size_t>(at[2]) << 16 |
                   static_cast<size_t>(at[3]) << 8 | at[4];
        if (static_cast<size_t>(end - at - 5) < n) return false;
        at += 5 + n;
        return true;
      }
      case 0x0a: {
        if (end - at < 5) return false;
        uint32_t n = static_cast<uint32_t>(at[1]) << 24 | static_cast<uint32_t>(at[2]) << 16 |
                     static_cast<uint32_t>(at[3]) << 8 | at[4];
        at += 5;
        // The count needs no check of its own: each element uses up at least one byte, so a count
        // of 4 billion with three bytes left fails by the fourth element.
        for (uint32_t i = 0; i < n; ++i)
          if (!skip(depth + 1)) return false;
        return true;
      }
      case 0x03:
      case 0x08:
      case 0x10: {
        ++at;
        // This count is stepped over and not used; the entries run until the end mark, as in a
        // plain object.
        if (marker == 0x08) {
          if (end - at < 4) return false;
          at += 4;
        }
        // A typed object carries a class name before its entries; it is skipped, and the rest is
        // read like a plain object.
        if (marker == 0x10) {
          if (end - at < 2) return false;
          size_t n = static_cast<size_t>(at[0]) << 8 | at[1];
          if (static_cast<size_t>(end - at - 2) < n) return false;
          at += 2 + n;
        }
        for (;;) {
          if (end - at < 3) return false;
          size_t n = static_cast<size_t>(at[0]) << 8 | at[1];
          // An empty key ends the object only when 0x09 follows it. 00 00 09 is the end, whereas
          // 00 00 05 is an entry with an empty name and a null value.
          if (n == 0 && at[2] == 0x09) {
            at += 3;
            return true;
          }
          if (static_cast<size_t>(end - at - 2) < n) return false;
          std::string name(reinterpret_cast<const char*>(at + 2), n);
          at += 2 + n;
          // Only a number directly in the outermost object is captured. A value of another type
          // under the same key falls through to the plain skip, and `found` keeps what the caller
          // put there. If the key occurs twice, the later number wins.
          if (key && found && depth == 0 && name == key && at < end && *at == 0x00) {
            if (!number(found)) return false;
            continue;
          }
          if (!skip(depth + 1)) return false;
        }
      }
      // The length of an unknown value can't be told, so nothing after it could be read correctly
      // either.
      default:
        return false;
    }
  }
};

// Builds a message body by appending to `bytes`, in the layouts Amf0Reader reads. Nesting isn't
// tracked: each beginObject or statusObject needs its own endObject, and inside an object a key
// must come before each value.
struct Amf0Writer {
  std::vector<uint8_t> bytes;

  void string(const std::string& text) {
    bytes.push_back(0x02);
    bytes.push_back(static_cast<uint8_t>(text.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  // Sends the double's bits from the highest byte down, the reverse of Amf0Reader::number.
  void number(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bytes.push_back(0x00);
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  void null() { bytes.push_back(0x05); }
  void beginObject() { bytes.push_back(0x03); }
  // A key is a bare length and name. Unlike string() it has no marker byte, and a reader would
  // take one for part of the length.
  void key(const std::string& name) {
    bytes.push_back(static_cast<uint8_t>(name.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  // An empty key followed by 0x09, the sequence that ends the loop in Amf0Reader::skip.
  void endObject() {
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(0x09);
  }
  // Leaves the object open so that the caller can add properties, as connect() does with
  // objectEncoding. The caller must finish it with endObject().
  void statusObject(const char* level, const char* code, const char* description) {
    beginObject();
    key("level");
    string(level);
    key("code");
    string(code);
    key("description");
    string(description);
  }
};

// ---- The server ------------------------------------------------------------------------------------------------

constexpr uint8_t kTypeUserControl = 4;
// Commands of this type carry one zero byte before their AMF0 values: onFlowMessage strips it and
// send() puts it back.
constexpr uint8_t kTypeAmf3Command = 17;
constexpr uint8_t kTypeAmf0Command = 20;
constexpr uint32_t kConnectionFlowCapacity = 0x7fffffff;

// What the server holds for one session, from the opening of its connection flow until
// closeClientOf. The struct has no destructor that releases the references, so forget() must run
// before a Client is destroyed.
struct Client {
  Session* session = nullptr;  ///< Retained.
  RecvFlow* in = nullptr;      ///< Retained: the client's connection flow.
  SendFlow* out = nullptr;     ///< Retained: our flow answering it.
  // Stays empty when no ID can be derived from the peer's certificate; such a client can't match
  // the 32-byte key in onForeignIHello.
  std::string peerId;          ///< 32 bytes.
  // A copy of the session's peer address, taken when the connection flow opened and not updated
  // afterwards.
  NetAddress seen;
  std::vector<NetAddress*> announced;  ///< Retained copies.
  // Set by the first "connect". Before that the client's other calls are ignored, nobody is
  // introduced to it, and its end prints no "closed" line.
  bool connected = false;
};

// Serves the library both as its host (clock, socket, work queue) and as the receiver of its flow
// events. The host calls that ask for work only record it in work_ and writable_; settle() carries
// it out later, outside the library's own call. Everything runs on one thread, so there are no
// locks.
class RendezvousServer : public RtmfpHost, public FlowEventSink {
 public:
  // Port 0 lets the system choose, and getsockname then tells which port it was. If the socket
  // can't be had, the constructor returns early with manager_ still null, which usable() reports
  // and the destructor allows for.
  RendezvousServer(uint16_t port, const char* hostName, uint32_t serverKeepalive, uint32_t peerKeepalive)
      : serverKeepalive_(serverKeepalive), peerKeepalive_(peerKeepalive) {
    // Non-blocking, because receive() reads until the socket is empty and must not hang there.
    // sendDatagram does its own waiting with poll.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int size = 1 << 21;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Set before the manager exists, so the first now() the library asks for already returns a
    // real time.
    now_ = monotonicMillis();
    auto* random = new RandomSource();
    // Ephemeral keys: the certificate takes the URL a client names as
    // ancillary data.
    adapter_ = new CryptoAdapter(KeyMode::Ephemeral, hostName, random);
    random->release();
    codec_ = new FlowMetadataCodec(true);
    manager_ = new SessionManager(this, this, adapter_, codec_);
    interface_ = manager_->addInterface(kInterfaceIpv4);
  }

  // The order matters. Clients give up their flows and sessions while the manager still exists,
  // and dropWork comes after them so that it also releases any work that closing the flows has
  // posted. The socket is closed last.
  ~RendezvousServer() override {
    for (auto& entry : clients_) forget(entry.second.get());
    clients_.clear();
    dropWork();
    if (manager_) manager_->release();
    if (codec_) codec_->release();
    if (adapter_) adapter_->release();
    if (fd_ >= 0) close(fd_);
  }

  // manager_ is tested first: when the constructor returned early, adapter_ is null too.
  bool usable() const { return manager_ && adapter_->isUsable(); }
  uint16_t port() const { return port_; }
  const char* peerIdText() { return adapter_->ownPeerIdText(); }
  bool stopped() const { return stopped_; }

  /// One turn: what is ready, then the wait for the socket, stdin or a
  /// signal, at most until the next timer. False when stdin or a signal
  /// asks the server to end.
  bool turn(int signalFd, bool watchInput) {
    settle();
    // settle() gives up after a fixed number of rounds, so work may be left over. In that case
    // poll only looks, without waiting, and the next turn goes on with the work.
    const bool busy = !work_.empty() || writable_;
    // With a timer due in 40 ms this waits 40 ms; with one due in 5000 ms it wakes after 1000 ms
    // anyway.
    const uint32_t wait = busy ? 0 : std::min<uint32_t>(manager_->pollTimeout(true), 1000);
    // poll skips entries with a negative descriptor, which leaves stdin out when it isn't watched,
    // and the signal entry too if signalfd failed.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {signalFd, POLLIN, 0}, {watchInput ? 0 : -1, POLLIN, 0}};
    int n = poll(fds, 3, static_cast<int>(wait));
    now_ = monotonicMillis();
    // A timeout or an interrupted poll is no reason to end; the next turn starts with settle(),
    // which runs the timers now due.
    if (n <= 0) return true;
    if (fds[0].revents & POLLIN) receive();
    if (fds[1].revents & POLLIN) return false;
    // A closed pipe can report POLLHUP without POLLIN. readCommand then reads zero bytes and
    // returns false, which ends the server.
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) return readCommand();
    return true;
  }

  /// Closes every session in order and runs until the library is done, or
  /// for at most three seconds.
  void shutDown() {
    if (!manager_) return;
    // Clients that answer hear an orderly close; the rest are let go.
    manager_->close(kCloseOrderly);
    // Up to 300 ms for the orderly close, then up to 2000 ms more after the abort. stop() sets
    // stopped_ and cuts either wait short; "bye" is printed even when both limits run out.
    runUntilStopped(300);
    if (!stopped_) manager_->close(kCloseAbort);
    runUntilStopped(2000);
    std::printf("bye\n");
  }

  void runUntilStopped(uint32_t limitMs) {
    const uint32_t start = monotonicMillis();
    // Unsigned subtraction gives the elapsed time even across the clock's wrap: from 4294967290 to
    // 10 is 16 ms.
    while (!stopped_ && monotonicMillis() - start < limitMs) {
      settle();
      pollfd in = {fd_, POLLIN, 0};
      // Waits at most 20 ms, so settle() gets to look at the timers often although their due time
      // isn't asked for here; with work left it doesn't wait at all.
      if (poll(&in, 1, work_.empty() && !writable_ ? 20 : 0) > 0) receive();
      now_ = monotonicMillis();
    }
  }

  // --- RtmfpHost ---
  uint32_t now() override { return now_; }
  // The queue holds its own reference, so the item outlives this call until settle() has run it or
  // dropWork() discards it. A null item is queued as it is and reaches executeWork as null.
  void postSend(int32_t type, RefObject* item, int64_t) override {
    if (item) item->retain();
    work_.push_back({type, item});
  }
  void wantWritable(uint32_t) override { writable_ = true; }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t) override {
    // The socket is IPv4, so an address of another family, such as an announced IPv6 one, is
    // refused here.
    if (!to || to->sa_family != AF_INET) return false;
    // A full socket buffer is waited out: up to 100 attempts with at most 100 ms between them,
    // about 10 seconds at worst, during which the whole server stands still. A poll that merely
    // times out leads to another attempt; one that fails ends the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (sendto(fd_, data, length, 0, to, toLength) == static_cast<ssize_t>(length)) return true;
      pollfd out = {fd_, POLLOUT, 0};
      if (poll(&out, 1, 100) < 0) break;
    }
    return false;
  }
  void stop() override { stopped_ = true; }

  // --- FlowEventSink ---
  void onFlowOpened(RecvFlow* flow, void*) override {
    FlowMetadata* metadata = flow->metadata();
    uint64_t streamId = 0;
    // A flow whose metadata doesn't describe a stream isn't accepted.
    if (!metadata || metadata->kind() != FlowMetadata::kStream) return;
    metadata->id(&streamId);
    auto* session = static_cast<Session*>(static_cast<SessionBase*>(flow->session()->sessionObject()));
    if (!flow->accept(1 << 22, this, kReceiveInOrder)) return;
    // Streams towards the server are taken and left unanswered.
    if (streamId != 0) return;
    // The table is keyed by the session's address. The reference taken below keeps that address
    // from being reused while the entry exists.
    auto& slot = clients_[session];
    if (!slot) slot = std::make_unique<Client>();
    Client& client = *slot;
    // The first flow with stream ID 0 remains the connection flow. A second one on the same
    // session has been accepted above but changes nothing in the client.
    if (client.in) return;
    client.session = session;
    session->retain();
    client.in = flow;
    flow->retain();
    client.seen.copyFrom(&session->peerAddress());
    uint8_t* discriminator = nullptr;
    uint32_t length = 0;
    if (adapter_->peerIdOf(session->peerCertificate(), &discriminator, &length) && length >= 32) {
      // The ID is the last 32 bytes of the discriminator, behind its option header: with a length
      // of 34 the copy starts at offset 2.
      client.peerId.assign(reinterpret_cast<const char*>(discriminator + length - 32), 32);
    }
    // The buffer from peerIdOf belongs to this function. The ID has been copied out by now, so it
    // is freed whichever way the test above went.
    baseFree(discriminator);
    FlowMetadata answer(kReceiveInOrder, 0);
    client.out = manager_->openFlowOnSession(flow, &answer, kConnectionFlowCapacity, 7, nullptr);
    // Ties the answering flow to the client's flow as its return direction. Without an answering
    // flow the client stays in the table, and send() drops what is meant for it.
    if (client.out) client.out->setReturnAssociation(flow);
  }

  void onFlowMessage(RecvFlow* flow, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    Client* client = clientOf(flow);
    // A message starts with one type byte and four timestamp bytes, so anything shorter than 5 has
    // no payload to find. clientOf knows only connection flows, so messages on other streams end
    // here too.
    if (!client || length < 5) return;
    const uint8_t type = data[0];
    const uint8_t* payload = data + 5;
    const uint8_t* end = data + length;
    if (type == kTypeAmf3Command) {
      // The zero byte says that AMF0 values follow; any other value here is not read.
      if (payload >= end || *payload != 0) return;
      ++payload;
    } else if (type != kTypeAmf0Command) {
      return;
    }
    Amf0Reader reader{payload, end};
    std::string name;
    double transaction = 0;
    if (!reader.string(&name) || !reader.number(&transaction)) return;
    if (name == "connect") {
      double encoding = 0;
      // A missing objectEncoding leaves 0, which connect() then returns to the client. A command
      // object that can't be read gets no answer.
      if (!reader.skip(0, "objectEncoding", &encoding)) return;
      connect(client, transaction, encoding);
      return;
    }
    // skip() steps over the command object, the value between the transaction id and the
    // arguments, so that the calls below find the reader at their first argument.
    if (!client->connected || !reader.skip()) return;
    if (name == "setPeerInfo") {
      peerInfo(client, reader);
    } else if (name == "echo") {
      Amf0Writer w;
      w.string("_result");
      w.number(transaction);
      w.null();
      // The arguments are copied as raw bytes without being parsed, so values of types this reader
      // doesn't know come back unchanged too.
      w.bytes.insert(w.bytes.end(), reader.at, reader.end);
      send(client, type, w.bytes);
    } else if (name == "disconnect") {
      Amf0Writer w;
      w.string("_result");
      w.number(transaction);
      w.null();
      w.null();
      send(client, type, w.bytes);
      // Asked for after the answer has been written, so the answer is queued ahead of the close.
      client->session->close(kCloseOrderly);
    } else if (transaction != 0) {
      Amf0Writer w;
      w.string("_error");
      w.number(transaction);
      w.null();
      w.statusObject("error", "NetConnection.Call.Failed", ("Method not found (" + name + ").").c_str());
      w.endObject();
      send(client, type, w.bytes);
    }
  }

  // Called for other streams' flows as well; closeClientOf ignores a flow that isn't some client's
  // connection flow.
  void onFlowClosed(RecvFlow* flow, void*, bool) override { closeClientOf(flow); }
  void onFlowFailed(SendFlow* flow, void*, uint64_t) override {
    for (auto& entry : clients_) {
      if (entry.second->out == flow) {
        // closeClientOf erases the entry this loop stands on, so the loop must not go on after it.
        closeClientOf(entry.second->in);
        return;
      }
    }
  }

  void onForeignIHello(ByteSpan discriminator, ByteSpan tag, const NetAddress& source, int32_t interfaceId) override {
    EndpointDiscriminator wanted;
    if (!wanted.parse(discriminator.data, discriminator.length)) return;
    const ByteBuffer* id = wanted.peerId();
    if (!id || id->length() != 32) {
      // A server answers whatever endpoint a connect names.
      ByteBuffer own;
      // The library is handed the server's own discriminator in place of the one received, so it
      // answers as if it had been addressed itself. The tag and source stay the initiator's.
      if (adapter_->ownDiscriminator().encode(&own)) {
        manager_->onIHello(ByteSpan{own.data(), own.length()}, tag, source, interfaceId, false);
      }
      return;
    }
    const std::string key(reinterpret_cast<const char*>(id->data()), 32);
    Client* target = nullptr;
    for (auto& entry : clients_) {
      if (entry.second->connected && entry.second->peerId == key) target = entry.second.get();
    }
    // A client whose session has started to close is still in the table, but it is treated as
    // unknown because it can no longer be introduced.
    if (!target || target->session->state() != kSessionOpen) {
      std::printf("unknown %s\n", hexOf(id->data(), 32).c_str());
      return;
    }
    // The initiator hears where the target is: every address it was seen at
    // or announced, the seen one first.
    std::vector<uint8_t> redirect;
    // The initiator gets its own tag back, by which it can match the Redirect to the IHello it
    // sent.
    appendField(&redirect, tag.data, tag.length);
    appendAddress(&redirect, target->seen);
    for (NetAddress* address : target->announced)
      if (!address->equals(&target->seen)) appendAddress(&redirect, *address);
    // The Redirect goes through the startup session to the address the IHello came from, on the
    // same interface. The forwarded IHello below travels inside the target's own session instead.
    manager_->startupSession()->queueChunk(kChunkRedirect, redirect.data(), static_cast<uint32_t>(redirect.size()),
                                           nullptr, 0, interfaceId, source, 1);
    // The target hears who wants it, to answer the initiator directly.
    std::vector<uint8_t> forwarded;
    appendField(&forwarded, discriminator.data, discriminator.length);
    appendAddress(&forwarded, source);
    // The tag is last and has no length in front: it runs to the end of the chunk. Anything
    // appended after it would be read as part of the tag.
    forwarded.insert(forwarded.end(), tag.data, tag.data + tag.length);
    target->session->sendChunk(kChunkForwardedIHello, forwarded.data(), static_cast<uint32_t>(forwarded.size()));
    std::printf("introduced %s %s\n", hexOf(id->data(), 32).c_str(), addressText(source).c_str());
  }

 private:
  // Writes the length as a variable-length number, seven bits to a byte, and then the bytes: 34
  // takes the one byte 0x22, 300 takes 0x82 0x2c. An empty field is just the length 0, and `bytes`
  // isn't touched.
  static void appendField(std::vector<uint8_t>* out, const uint8_t* bytes, uint32_t n) {
    uint8_t vlu[kVluMaxBytes];
    int size = encodeVlu(n, vlu);
    out->insert(out->end(), vlu, vlu + size);
    if (n) out->insert(out->end(), bytes, bytes + n);
  }
  static void appendAddress(std::vector<uint8_t>* out, const NetAddress& address) {
    // Room for the longest form: one flag byte, 16 bytes of IPv6 address and two of port. An IPv4
    // address takes 7.
    uint8_t entry[19];
    size_t n = address.encode(entry);
    out->insert(out->end(), entry, entry + n);
  }

  // Compares with the receiving flow only, so the result is null for any flow that isn't a
  // client's connection flow.
  Client* clientOf(const RecvFlow* flow) {
    for (auto& entry : clients_)
      if (entry.second->in == flow) return entry.second.get();
    return nullptr;
  }

  void connect(Client* client, double transaction, double encoding) {
    // The keep-alive periods first, then the answer.
    std::vector<uint8_t> control = {0, 0x29};
    // Each period goes out as four big-endian bytes: 15000 becomes 00 00 3a 98 and 10000 becomes
    // 00 00 27 10.
    for (uint32_t period : {serverKeepalive_, peerKeepalive_})
      for (int shift = 24; shift >= 0; shift -= 8) control.push_back(static_cast<uint8_t>(period >> shift));
    send(client, kTypeUserControl, control);
    Amf0Writer w;
    w.string("_result");
    w.number(transaction);
    w.beginObject();
    w.key("fmsVer");
    w.string("rendezvous/1,0");
    w.key("capabilities");
    w.number(31);
    w.endObject();
    w.statusObject("status", "NetConnection.Connect.Success", "Connection succeeded.");
    // The status object is still open here, so the encoding the client asked for becomes one more
    // property of it.
    w.key("objectEncoding");
    w.number(encoding);
    w.endObject();
    // This answer goes out as an AMF0 command whichever type the request had; the other calls are
    // answered in the type they came in.
    send(client, kTypeAmf0Command, w.bytes);
    // A repeated "connect" is answered again but reported only once.
    if (!client->connected) {
      client->connected = true;
      std::printf("connected %s %s\n", hexOf(reinterpret_cast<const uint8_t*>(client->peerId.data()),
                                             client->peerId.size()).c_str(),
                  addressText(client->seen).c_str());
    }
  }

  void peerInfo(Client* client, Amf0Reader& reader) {
    // A new announcement replaces the earlier one entirely; an empty one leaves just the address
    // the client was seen at.
    for (NetAddress* address : client->announced) address->release();
    client->announced.clear();
    std::string line = "peerinfo " + hexOf(reinterpret_cast<const uint8_t*>(client->peerId.data()),
                                           client->peerId.size());
    std::string text;
    while (reader.string(&text)) {
      // The printed line has every text announced, including those that don't parse and so aren't
      // kept for introductions.
      line += " " + text;
      auto* address = new NetAddress;
      if (parseAddress(text, address)) {
        // The reference from `new` passes to the list and is released by the next peerInfo or by
        // forget().
        client->announced.push_back(address);
      } else {
        address->release();
      }
    }
    std::printf("%s\n", line.c_str());
  }

  /// "a.b.c.d:port" or "[v6]:port".
  static bool parseAddress(const std::string& text, NetAddress* address) {
    // The last colon separates the port, so the colons of an IPv6 host stay in the host:
    // "[::1]:1935" splits into "[::1]" and 1935.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    std::string host = text.substr(0, colon);
    const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    // strtol returns 0 when no digits follow the colon, so this test rejects that case as well.
    if (port <= 0 || port > 65535) return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
      sockaddr_in6 six{};
      six.sin6_family = AF_INET6;
      six.sin6_port = htons(static_cast<uint16_t>(port));
      if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &six.sin6_addr) != 1) return false;
      return address->setFromSockaddr(reinterpret_cast<sockaddr*>(&six));
    }
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &four.sin_addr) != 1) return false;
    return address->setFromSockaddr(reinterpret_cast<sockaddr*>(&four));
  }

  /// One flow message: type, a zero timestamp, the payload.
  void send(Client* client, uint8_t type, const std::vector<uint8_t>& payload) {
    if (!client->out) return;
    std::vector<uint8_t> message = {type, 0, 0, 0, 0};
    // An AMF3 command keeps its leading zero byte.
    if (type == kTypeAmf3Command) message.push_back(0);
    message.insert(message.end(), payload.begin(), payload.end());
    client->out->write(message.data(), static_cast<uint32_t>(message.size()), nullptr);
  }

  // Both a closed receiving flow and a failed sending flow lead here. Whichever comes second finds
  // no entry and does nothing, so a client is reported and released once.
  void closeClientOf(RecvFlow* flow) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (it->second->in != flow) continue;
      if (it->second->connected) {
        std::printf("closed %s\n", hexOf(reinterpret_cast<const uint8_t*>(it->second->peerId.data()),
                                         it->second->peerId.size()).c_str());
      }
      // Out of the table before its flows are closed, which may call back.
      std::unique_ptr<Client> gone = std::move(it->second);
      clients_.erase(it);
      forget(gone.get());
      return;
    }
  }

  // Gives back every reference the client holds. The pointers are cleared afterwards, so a second
  // call finds nothing left to release.
  static void forget(Client* client) {
    if (client->out) {
      client->out->close();
      client->out->release();
    }
    if (client->in) client->in->release();
    if (client->session) client->session->release();
    for (NetAddress* address : client->announced) address->release();
    client->out = nullptr;
    client->in = nullptr;
    client->session = nullptr;
    client->announced.clear();
  }

  bool readCommand() {
    char line[256];
    ssize_t n = read(0, line, sizeof line - 1);
    if (n <= 0) return false;
    // A read may end in the middle of a line, so the rest waits in input_. "dr" followed by "op
    // ab\nqu" runs "drop ab" and keeps "qu".
    input_.append(line, static_cast<size_t>(n));
    for (size_t at; (at = input_.find('\n')) != std::string::npos;) {
      std::string command = input_.substr(0, at);
      input_.erase(0, at + 1);
      if (command == "quit") return false;
      // rfind from position 0 tests only whether the line starts with "drop ". Lines that are
      // neither command are ignored.
      if (command.rfind("drop ", 0) == 0) drop(command.substr(5));
    }
    return true;
  }

  void drop(const std::string& hex) {
    for (auto& entry : clients_) {
      Client& client = *entry.second;
      if (hexOf(reinterpret_cast<const uint8_t*>(client.peerId.data()), client.peerId.size()) != hex) continue;
      std::printf("dropped %s\n", hex.c_str());
      // This only begins the close. The client stays in the table until its flow is reported
      // closed or failed, so a "closed" line can follow the "dropped" one.
      client.session->close(kCloseOrderly);
      return;
    }
  }

  void receive() {
    uint8_t buffer[9000];
    // At most 64 datagrams per call, so that steady traffic can't keep turn() from looking at
    // signals and stdin.
    for (int i = 0; i < 64; ++i) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // Normally the sign that the non-blocking socket is empty.
      if (n < 0) return;
      now_ = monotonicMillis();
      manager_->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interface_);
      // Work and timers are handled after each datagram, so answers don't wait until the whole
      // batch has been read.
      settle();
    }
  }

  void settle() {
    // Repeats until a round finds no queued work, no wish to write and no timer due, because each
    // of these can bring about the others. The limit returns control to the caller even if work
    // keeps arriving.
    for (int round = 0; round < 1000; ++round) {
      bool progress = false;
      while (!work_.empty()) {
        auto entry = work_.front();
        // Taken off the queue before it runs, since executeWork may post more work to the same
        // queue.
        work_.pop_front();
        manager_->executeWork(entry.first, entry.second);
        if (entry.second) entry.second->release();
        progress = true;
      }
      if (writable_) {
        // Cleared before the calls, so that a wantWritable() made during them is kept and leads to
        // another round.
        writable_ = false;
        for (int i = 0; i < 256 && manager_->onInterfaceWritable(interface_); ++i) {
        }
        progress = true;
      }
      now_ = monotonicMillis();
      if (manager_->pollTimeout(false) == 0) {
        manager_->runTimers();
        progress = true;
      }
      if (!progress) return;
    }
  }

  // Releases the references postSend took without running the work.
  void dropWork() {
    for (auto& entry : work_)
      if (entry.second) entry.second->release();
    work_.clear();
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  // The time the library sees. It stands still while a callback runs and is refreshed after each
  // wait, for each datagram and in each round of settle().
  uint32_t now_ = 0;
  uint32_t serverKeepalive_;
  uint32_t peerKeepalive_;
  CryptoAdapter* adapter_ = nullptr;
  FlowMetadataCodec* codec_ = nullptr;
  SessionManager* manager_ = nullptr;
  int32_t interface_ = -1;
  std::deque<std::pair<int32_t, RefObject*>> work_;
  bool writable_ = false;
  bool stopped_ = false;
  std::map<Session*, std::unique_ptr<Client>> clients_;
  std::string input_;
};

}  // namespace

int main(int argc, char** argv) {
  // Line buffering, because stdout to a pipe would otherwise be held back in blocks and a test
  // waiting for a line would not see it.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  uint16_t port = 0;
  const char* hostName = nullptr;
  uint32_t serverKeepalive = 15000;
  uint32_t peerKeepalive = 10000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--host") == 0 && i + 1 < argc) {
      hostName = argv[++i];
    } else if (std::strcmp(argv[i], "--keepalive") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%u,%u", &serverKeepalive, &peerKeepalive) == 2) {
      // Steps over the value only after both numbers have been read; an incomplete pair such as
      // "15000" ends in the usage message.
      ++i;
    } else {
      std::fprintf(stderr, "usage: rendezvous_server [--port P] [--keepalive SERVER_MS,PEER_MS] [--host NAME]\n");
      return 2;
    }
  }
  // The signals arrive as readable bytes, so the loop ends between turns.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  // The signals must be blocked for signalfd to receive them; otherwise their default action would
  // end the process before shutDown() could close the sessions.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  // If the reader of stdout has gone, printing would otherwise kill the process before the
  // sessions are closed.
  signal(SIGPIPE, SIG_IGN);
  const int signalFd = signalfd(-1, &mask, SFD_CLOEXEC);
  auto* server = new RendezvousServer(port, hostName, serverKeepalive, peerKeepalive);
  if (!server->usable()) {
    std::fprintf(stderr, "rendezvous_server: no socket or no identity\n");
    delete server;
    return 1;
  }
  std::printf("port %u\n", server->port());
  std::printf("peer %s\n", server->peerIdText());
  while (server->turn(signalFd, true)) {
  }
  server->shutDown();
  delete server;
  if (signalFd >= 0) close(signalFd);
  return 0;
}
