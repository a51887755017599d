#pragma once
// How a connection gets its transport: the order of attempts over ports,
// HTTP CONNECT proxies and TLS for a protocol kind and proxy mode, and one
// attempt over the TCP stream socket. It runs on the connection's
// connect-and-send thread; once an attempt succeeds the chunk stream runs
// over the socket (RtmpSocketLink.h).
//
// RTMPT attempts are the connection's own (RtmpConnection over
// RtmptTunnel.h); here they fail. "rtmfp:" never comes here: the connect
// hands it to the peer-to-peer controller (NetConnectionCore::startRtmfp).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::platform {
class CfStreamSocket;
}

namespace qz::net {

/// Protocol kinds of a connect URL.
enum RtmpProtocolKind : int32_t { kRtmpKind = 1, kRtmptKind = 3, kRtmpsKind = 4, kRtmfpKind = 7 };
/// The transport an attempt opened.
enum RtmpTransportKind : int32_t { kTransportTcp = 0, kTransportHttp = 1, kTransportHttps = 2, kTransportTunnel = 3 };
/// The connection's "proxyType", compared ignoring case.
enum class RtmpProxyMode : int32_t { kNone = 0, kHttp = 1, kConnect = 2, kBest = 3, kConnectOnly = 4 };

/// "HTTP" 1, "CONNECT" 2, "best" 3, "CONNECTOnly" 4; anything else (null included) 0.
RtmpProxyMode rtmpProxyModeOf(const char* proxyType);
/// 1935 for rtmp and rtmfp, 80 for rtmpt, 443 for rtmps; -1 for kinds that never connect.
int32_t rtmpDefaultPort(int32_t kind);

/// One attempt of the order.
struct RtmpAttempt {
  int32_t kind = kRtmpKind;
  int32_t port = 0;
  bool throughConnect = false;
  bool tlsThroughProxy = false;
  bool operator==(const RtmpAttempt& o) const {
    return kind == o.kind && port == o.port && throughConnect == o.throughConnect &&
           tlsThroughProxy == o.tlsThroughProxy;
  }
};

/// Every attempt for `kind` to `port` (-1: none given) under `mode`, in the
/// order they are made until one succeeds.
std::vector<RtmpAttempt> rtmpAttemptOrder(int32_t kind, int32_t port, RtmpProxyMode mode);

class RtmpTransport {
 public:
  /// The proxy for `host`:`port` (with TLS or not); false when none.
  using ProxyLookup = bool (*)(void* context, const std::string& host, int32_t port, bool tls,
                               std::string* proxyHost, int32_t* proxyPort);
  /// The system's HTTP proxy settings.
  static bool systemProxy(void* context, const std::string& host, int32_t port, bool tls, std::string* proxyHost,
                          int32_t* proxyPort);

  struct Settings {
    RtmpProxyMode mode = RtmpProxyMode::kNone;
    bool combinePackets = false;
    /// The player's effective SWF version: above 16 the CONNECT line has no
    /// space before its end.
    int32_t swfVersion = 17;
    ProxyLookup lookup = &RtmpTransport::systemProxy;
    void* lookupContext = nullptr;
    /// Proxy auto-discovery: used when the zone is not -1 and the host is
    /// not a loopback name. Port, wait (ms), only-through-a-proxy, the URI
    /// the request names, and where the request goes (empty: not on that family).
    int32_t vqadZone = -1;
    int32_t vqadPort = 67;
    int32_t vqadWait = 100;
    bool vqadOnly = false;
    std::string vqadUri;
    std::string vqadIpv4 = "255.255.255.255";
    std::string vqadIpv6 = "ff02::1";
  };

  explicit RtmpTransport(platform::CfStreamSocket& socket) : socket_(socket) {}

  /// Runs the attempt order until one connects; false when all failed (or
  /// the transport was stopped). Blocks: the connect thread only.
  bool connect(const std::string& host, int32_t port, int32_t kind, const Settings& settings);
  /// One attempt; a stopped transport fails at once.
  bool attempt(const std::string& host, const RtmpAttempt& attempt, const Settings& settings);
  /// Makes every further attempt fail. Any thread.
  void stop() { stopped_.store(true, std::memory_order_release); }

  int32_t transport() const { return transport_; }
  bool secure() const { return secure_; }
  /// 4096 for TCP, 8192 for RTMPT.
  int32_t sendBufferLimit() const { return sendBufferLimit_; }
  /// The attempts made, in order.
  const std::vector<RtmpAttempt>& tried() const { return tried_; }
  /// Status codes for the connection to report ("NetConnection.Connect.ProxyAuthFailed", the TLS failures).
  const std::vector<std::string>& statuses() const { return statuses_; }

 private:
  /// Opens the socket to the proxy and asks it for a tunnel to host:port.
  bool connectTunnel(const std::string& host, int32_t port, bool tls, const Settings& settings);
  /// Waits for the socket's open (and TLS handshake) to finish: true when open.
  bool opened();

  platform::CfStreamSocket& socket_;
  std::atomic<bool> stopped_{false};
  int32_t transport_ = kTransportTcp;
  bool secure_ = false;
  int32_t sendBufferLimit_ = 4096;
  std::vector<RtmpAttempt> tried_;
  std::vector<std::string> statuses_;
};

}  // namespace qz::net
