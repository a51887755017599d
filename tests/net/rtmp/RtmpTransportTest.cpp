// The transports' attempt order for every protocol kind and proxy mode, and
// attempts over the loopback: a refused port, a listening one, and an HTTP
// CONNECT proxy of the test's own that answers 200 (the tunnel then carries
// the chunk stream's handshake), 401 (the proxy's refusal is reported) or 407
// (closed without a report), for content before and after version 17.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpSocketLink.h"
#include "net/rtmp/RtmpTransport.h"
#include "net/rtmp/RtmpWire.h"
#include "platform/cfnetwork/CfStreamSocket.h"
#include "support/LoopbackPort.h"

namespace qz::net {
namespace {

using A = RtmpAttempt;

TEST(RtmpTransportTest, ProxyTypesCompareIgnoringCase) {
  EXPECT_EQ(rtmpProxyModeOf("http"), RtmpProxyMode::kHttp);
  EXPECT_EQ(rtmpProxyModeOf("Connect"), RtmpProxyMode::kConnect);
  EXPECT_EQ(rtmpProxyModeOf("BEST"), RtmpProxyMode::kBest);
  EXPECT_EQ(rtmpProxyModeOf("connectonly"), RtmpProxyMode::kConnectOnly);
  EXPECT_EQ(rtmpProxyModeOf("socks"), RtmpProxyMode::kNone);
  EXPECT_EQ(rtmpProxyModeOf(nullptr), RtmpProxyMode::kNone);
  // Each kind that connects has its own default port; kind 2 has none, which -1 reports.
  EXPECT_EQ(rtmpDefaultPort(kRtmpKind), 1935);
  EXPECT_EQ(rtmpDefaultPort(kRtmptKind), 80);
  EXPECT_EQ(rtmpDefaultPort(kRtmpsKind), 443);
  EXPECT_EQ(rtmpDefaultPort(2), -1);
}

// Checks the planned order alone, without opening a socket. An attempt is written as kind, port,
// through a proxy tunnel, TLS.
TEST(RtmpTransportTest, TheAttemptOrderOfEachKindAndMode) {
  struct Row {
    const char* what;
    // Port -1 means that the address named none. For rtmp this brings in the fallbacks 1935, 443,
    // 80 and then RTMPT on 80; with a port such as 2000 that port alone is tried.
    int32_t kind, port;
    RtmpProxyMode mode;
    std::vector<A> order;
  };
  const std::vector<Row> rows = {
      {"rtmp, no port, no proxy", kRtmpKind, -1, RtmpProxyMode::kNone,
       {{kRtmpKind, 1935, false, false}, {kRtmpKind, 443, false, false}, {kRtmpKind, 80, false, false},
        {kRtmptKind, 80, false, false}}},
      {"rtmp, no port, HTTP changes nothing", kRtmpKind, -1, RtmpProxyMode::kHttp,
       {{kRtmpKind, 1935, false, false}, {kRtmpKind, 443, false, false}, {kRtmpKind, 80, false, false},
        {kRtmptKind, 80, false, false}}},
      {"rtmp, no port, CONNECT", kRtmpKind, -1, RtmpProxyMode::kConnect,
       {{kRtmpKind, 1935, false, false}, {kRtmpKind, 1935, true, false}, {kRtmpKind, 443, false, false},
        {kRtmpKind, 80, false, false}, {kRtmptKind, 80, false, false}}},
      {"rtmp, no port, CONNECTOnly", kRtmpKind, -1, RtmpProxyMode::kConnectOnly,
       {{kRtmpKind, 1935, true, false}, {kRtmptKind, 80, false, false}}},
      {"rtmp to a port", kRtmpKind, 2000, RtmpProxyMode::kNone, {{kRtmpKind, 2000, false, false}}},
      {"rtmps, best: TLS direct, TLS tunnelled, then RTMPT over HTTPS", kRtmpsKind, -1, RtmpProxyMode::kBest,
       {{kRtmpsKind, 443, false, true}, {kRtmpsKind, 443, true, true}, {kRtmpsKind, 443, false, false}}},
      {"rtmps, CONNECT: no RTMPT fallback", kRtmpsKind, -1, RtmpProxyMode::kConnect,
       {{kRtmpsKind, 443, false, true}, {kRtmpsKind, 443, true, true}}},
      {"rtmps without a proxy mode is RTMPT over HTTPS", kRtmpsKind, -1, RtmpProxyMode::kNone,
       {{kRtmpsKind, 443, false, false}}},
      {"rtmpt, best: rtmp through the tunnel first", kRtmptKind, 8080, RtmpProxyMode::kBest,
       {{kRtmpKind, 8080, true, false}, {kRtmptKind, 8080, false, false}}},
      {"a kind that never connects", 2, -1, RtmpProxyMode::kNone, {}},
  };
  // The comparison is an EXPECT, so one wrong row doesn't hide the others.
  for (const Row& row : rows) EXPECT_EQ(rtmpAttemptOrder(row.kind, row.port, row.mode), row.order) << row.what;
}

class ProxyListener {
 public:
  // Port 0 lets the kernel choose, and getsockname reads the choice back. The socket listens when
  // the constructor returns, so a connection made before accept waits in the queue.
  ProxyListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~ProxyListener() { ::close(fd_); }
  uint16_t port() const { return port_; }
  int accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Loops because recv may deliver less than asked; false means a close or an error before n bytes
// had come.
bool recvAll(int fd, uint8_t* to, size_t n) {
  for (size_t at = 0; at < n;) {
    const ssize_t got = ::recv(fd, to + at, n - at, 0);
    if (got <= 0) return false;
    at += size_t(got);
  }
  return true;
}

bool sendAll(int fd, const void* data, size_t n) {
  for (size_t at = 0; at < n;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a signal
    // that ends the process.
    const ssize_t got = ::send(fd, static_cast<const char*>(data) + at, n - at, MSG_NOSIGNAL);
    if (got <= 0) return false;
    at += size_t(got);
  }
  return true;
}

// The proxy lookup handed to the transport through a function pointer and a context. It notes each
// host and port asked for, then names the test's own listener as the proxy. `asked` points to the
// test's vector, which has to outlive the connect call.
struct ProxyAt {
  uint16_t port;
  std::vector<std::string>* asked;
  static bool lookup(void* self, const std::string& host, int32_t port, bool, std::string* proxyHost,
                     int32_t* proxyPort) {
    auto* p = static_cast<ProxyAt*>(self);
    p->asked->push_back(host + ":" + std::to_string(port));
    *proxyHost = "127.0.0.1";
    *proxyPort = p->port;
    return true;
  }
};

// The first connect goes to a port where nothing listens, the second to a live listener, both on
// one transport, so `tried` adds up over the calls.
TEST(RtmpTransportTest, AttemptsToARefusedPortFailAndToAListeningOneSucceed) {
  platform::CfStreamSocket socket;
  RtmpTransport transport(socket);
  RtmpTransport::Settings settings;
  EXPECT_FALSE(transport.connect("127.0.0.1", test::freeLoopbackPort(), kRtmpKind, settings));
  ProxyListener listener;
  std::thread peer([&] {
    const int fd = listener.accept();
    // Accepting and closing is enough, since a plain attempt succeeds on the TCP connection and
    // exchanges no handshake.
    if (fd >= 0) ::close(fd);
  });
  EXPECT_TRUE(transport.connect("127.0.0.1", listener.port(), kRtmpKind, settings));
  EXPECT_EQ(transport.transport(), kTransportTcp);
  EXPECT_EQ(transport.sendBufferLimit(), 4096);
  peer.join();
  // The listener is still open afterwards, so the failure that follows comes from the stop and not
  // from the port. `tried` stays at 2, the refused and the accepted attempt.
  transport.stop();
  EXPECT_FALSE(transport.attempt("127.0.0.1", {kRtmpKind, listener.port(), false, false}, settings))
      << "a stopped transport makes no attempt";
  EXPECT_EQ(transport.tried().size(), 2u);
}

// Each row runs a new proxy thread that gives one answer. The thread writes `request` and
// `handshakeSeen`, and the test reads them only after the join.
TEST(RtmpTransportTest, ACONNECTProxyTunnelsTheChunkStreamOrRefuses) {
  struct Row {
    const char* status;
    int32_t swfVersion;
    bool connects;
    std::vector<std::string> reported;
  };
  for (const Row& row : std::vector<Row>{{"200 Connection established", 17, true, {}},
                                         {"200 OK", 16, true, {}},
                                         {"401 Unauthorized", 17, false, {"NetConnection.Connect.ProxyAuthFailed"}},
                                         {"407 Proxy Authentication Required", 17, false, {}}}) {
    ProxyListener listener;
    std::string request;
    bool handshakeSeen = false;
    std::thread proxy([&] {
      const int fd = listener.accept();
      if (fd < 0) return;
      // The request is read a byte at a time so that nothing after its blank line is swallowed; in
      // a tunnel the bytes that follow belong to the handshake.
      char c;
      while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) request += c;
      const std::string answer = std::string("HTTP/1.1 ") + row.status + "\r\n\r\n";
      sendAll(fd, answer.data(), answer.size());
      if (row.connects) {
        // Past the tunnel: the server's side of the handshake.
        uint8_t c01[1537], c2[1536];
        if (recvAll(fd, c01, sizeof c01)) {
          const std::vector<uint8_t> s = test::rtmp::serverHandshake(c01 + 1);
          // The steps run left to right and stop at the first failure, so true means version 3
          // arrived, the answer went out and C2 came back through the tunnel.
          handshakeSeen = c01[0] == 3 && sendAll(fd, s.data(), s.size()) && recvAll(fd, c2, sizeof c2);
        }
      }
      ::close(fd);
    });
    platform::CfStreamSocket socket;
    RtmpTransport transport(socket);
    std::vector<std::string> asked;
    ProxyAt at{listener.port(), &asked};
    RtmpTransport::Settings settings;
    // In this mode the tunnel is the first attempt, so no direct connection to the named host is
    // tried; the name reaches the proxy as text.
    settings.mode = RtmpProxyMode::kConnectOnly;
    settings.swfVersion = row.swfVersion;
    settings.lookup = &ProxyAt::lookup;
    settings.lookupContext = &at;
    EXPECT_EQ(transport.connect("media.example", 1935, kRtmpKind, settings), row.connects) << row.status;
    // A 401 leaves one status behind while a 407 fails with none, although both refuse the tunnel.
    EXPECT_EQ(transport.statuses(), row.reported) << row.status;
    if (row.connects) {
      EXPECT_EQ(transport.transport(), kTransportTunnel);
      uint32_t now = 1;
      RtmpChunkReader reader(&test::rtmp::virtualClock, &now);
      RtmpChunkWriter writer(&test::rtmp::virtualClock, &now);
      RtmpSocketLink link;
      link.socket = &socket;
      reader.setReadFunction(&RtmpSocketLink::read, &link);
      writer.setWriteFunction(&RtmpSocketLink::write, &link);
      // The lambda captures nothing and so converts to a plain function pointer; the writer
      // arrives as the context. The reader's events have to reach it, since its handshake advances
      // on what the reader has received.
      reader.setEventCallback([](void* w, RtmpReaderEvent e, RtmpEventArgument& a) {
        return static_cast<RtmpChunkWriter*>(w)->handleReaderEvent(e, a);
      }, &writer);
      // Sends one chunk and reads once per round until both sides are through the handshake. The
      // count of 500 and the closed flag keep a failed tunnel from looping forever.
      for (int i = 0; i < 500 && (writer.handshakeState() < 3 || reader.inHandshake()) && !link.closed; ++i) {
        bool wrote = false;
        writer.nextChunk(&wrote);
        reader.readNext(nullptr);
      }
      EXPECT_EQ(writer.handshakeState(), 3);
    }
    proxy.join();
    // The request line ends differently by content version: up to 16 a space follows "HTTP/1.1",
    // from 17 on there is none. No header lines come after it.
    EXPECT_EQ(request, std::string("CONNECT media.example:1935 HTTP/1.1") + (row.swfVersion > 16 ? "" : " ") +
                           "\r\n\r\n");
    // The lookup is asked exactly once, with the target's host and port and not the proxy's.
    EXPECT_EQ(asked, std::vector<std::string>{"media.example:1935"});
    if (row.connects) {
      EXPECT_TRUE(handshakeSeen);
    }
    // CONNECTOnly with a given port: nothing after the one tunnel attempt.
    EXPECT_EQ(transport.tried().size(), 1u);
  }
}

}  // namespace
}  // namespace qz::net
