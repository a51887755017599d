#include "net/rtmp/RtmpTransport.h"

#include <cstdio>
#include <cstring>

#include "net/NetworkInformation.h"
#include "platform/cfnetwork/CfStreamSocket.h"

namespace qz::net {

namespace {

bool sameIgnoringCase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Status texts of the secure attempts' codes; 0, 8 and others report nothing.
const char* secureStatus(int32_t code) {
  switch (code) {
    case 1:
      return "NetConnection.Connect.CertificateAPIError";
    case 2:
      return "NetConnection.Connect.CertificateExpired";
    case 3:
      return "NetConnection.Connect.CertificateInvalid";
    case 4:
      return "NetConnection.Connect.CertificatePrincipalMismatch";
    case 5:
      return "NetConnection.Connect.CertificateRevoked";
    case 6:
      return "NetConnection.Connect.CertificateUntrustedSigner";
    case 7:
      return "NetConnection.Connect.SSLHandshakeFailed";
    case 9:
      return "NetConnection.Connect.SSLNotAvailable";
    default:
      return nullptr;
  }
}

}  // namespace

RtmpProxyMode rtmpProxyModeOf(const char* proxyType) {
  if (sameIgnoringCase(proxyType, "HTTP")) return RtmpProxyMode::kHttp;
  if (sameIgnoringCase(proxyType, "CONNECT")) return RtmpProxyMode::kConnect;
  if (sameIgnoringCase(proxyType, "best")) return RtmpProxyMode::kBest;
  if (sameIgnoringCase(proxyType, "CONNECTOnly")) return RtmpProxyMode::kConnectOnly;
  return RtmpProxyMode::kNone;
}

int32_t rtmpDefaultPort(int32_t kind) {
  switch (kind) {
    case kRtmpKind:
    case kRtmfpKind:
      return 1935;
    case kRtmptKind:
      return 80;
    case kRtmpsKind:
      return 443;
    default:
      return -1;
  }
}

std::vector<RtmpAttempt> rtmpAttemptOrder(int32_t kind, int32_t port, RtmpProxyMode mode) {
  std::vector<RtmpAttempt> order;
  const bool portGiven = port != -1;
  const int32_t p = portGiven ? port : rtmpDefaultPort(kind);
  if (p < 0) return order;
  const bool proxied = mode == RtmpProxyMode::kConnect || mode == RtmpProxyMode::kBest;
  const bool tlsThroughProxy = kind == kRtmpsKind && (proxied || mode == RtmpProxyMode::kConnectOnly);
  // 1. rtmpt through a proxy first tries plain rtmp through its tunnel.
  if (kind == kRtmptKind && proxied) order.push_back({kRtmpKind, p, true, false});
  if (mode == RtmpProxyMode::kConnectOnly) {
    // 2. One attempt through the tunnel, nothing else.
    order.push_back({kind, p, true, tlsThroughProxy});
  } else {
    // 3. Direct; then through the tunnel; then RTMPT over HTTPS for rtmps.
    order.push_back({kind, p, false, tlsThroughProxy});
    if (kind != kRtmptKind && proxied) order.push_back({kind, p, true, tlsThroughProxy});
    if (tlsThroughProxy && mode != RtmpProxyMode::kConnect) order.push_back({kRtmpsKind, p, false, false});
    // 4. The ports a firewall leaves open.
    if (!portGiven && kind == kRtmpKind) {
      order.push_back({kRtmpKind, 443, false, false});
      order.push_back({kRtmpKind, 80, false, false});
    }
  }
  // The tunnel over HTTP, last of all.
  if (!portGiven && kind == kRtmpKind) order.push_back({kRtmptKind, 80, false, false});
  return order;
}

bool RtmpTransport::systemProxy(void*, const std::string& host, int32_t, bool tls, std::string* proxyHost,
                                int32_t* proxyPort) {
  return SystemProxySettings::process().proxyForHost(host, tls, proxyHost, proxyPort);
}

bool RtmpTransport::connect(const std::string& host, int32_t port, int32_t kind, const Settings& settings) {
  for (const RtmpAttempt& a : rtmpAttemptOrder(kind, port, settings.mode)) {
    if (attempt(host, a, settings)) return true;
    if (stopped_.load(std::memory_order_acquire)) return false;
  }
  return false;
}

bool RtmpTransport::opened() {
  // A read of nothing waits for the open (and the TLS handshake) to end.
  char none = 0;
  return socket_.read(&none, 0) == 0;
}

bool RtmpTransport::attempt(const std::string& host, const RtmpAttempt& a, const Settings& settings) {
  if (stopped_.load(std::memory_order_acquire)) return false;
  tried_.push_back(a);
  transport_ = kTransportTcp;
  secure_ = false;
  socket_.close();
  switch (a.kind) {
    case kRtmpKind:
      sendBufferLimit_ = 4096;
      if (a.throughConnect) return connectTunnel(host, a.port, false, settings);
      if (socket_.connect(host.c_str(), a.port, settings.combinePackets) && opened()) return true;
      socket_.close();
      return false;
    case kRtmpsKind:
      if (a.tlsThroughProxy) {
        sendBufferLimit_ = 4096;
        socket_.secureRequested = true;
        int32_t status = 0;
        if (a.throughConnect) {
          status = connectTunnel(host, a.port, true, settings) ? socket_.startTlsOnTunnel() : 8;
        } else {
          status = socket_.connectSecure(host.c_str(), a.port);
        }
        if ((status == 10 || status == 11) && opened()) {
          secure_ = true;
          return true;
        }
        socket_.close();
        if (const char* text = secureStatus(status)) statuses_.push_back(text);
        return false;
      }
      [[fallthrough]];
    case kRtmptKind:
      // The tunnel over HTTP or HTTPS is the connection's own (RtmptTunnel.h).
      sendBufferLimit_ = 8192;
      transport_ = kTransportTcp;
      return false;
    default:
      // Peer-to-peer connections go to their controller before any transport.
      return false;
  }
}

bool RtmpTransport::connectTunnel(const std::string& host, int32_t port, bool tls, const Settings& settings) {
  // 1. The proxy for the destination; none fails the attempt.
  std::string proxyHost;
  int32_t proxyPort = 0;
  if (!settings.lookup || !settings.lookup(settings.lookupContext, host, port, tls, &proxyHost, &proxyPort))
    return false;
  // 2. The socket to the proxy.
  if (!socket_.connect(proxyHost.c_str(), proxyPort, settings.combinePackets) || !opened()) {
    socket_.close();
    return false;
  }
  // 3. One request; content before version 17 has a space before the line end.
  char request[600];
  const int n = std::snprintf(request, sizeof request,
                              settings.swfVersion > 16 ? "CONNECT %s:%d HTTP/1.1\r\n\r\n" : "CONNECT %s:%d HTTP/1.1 \r\n\r\n",
                              host.c_str(), int(port));
  if (n <= 0 || size_t(n) >= sizeof request || socket_.write(request, n) != n) {
    socket_.close();
    return false;
  }
  // 4. One answer of up to 256 bytes: its status at offset 9.
  char answer[257] = {};
  int32_t got = 0;
  for (int tries = 0; tries < 750 && got == 0; ++tries) got = socket_.read(answer, 256);
  if (got >= 12 && std::memcmp(answer + 9, "200", 3) == 0) {
    transport_ = kTransportTunnel;
    return true;
  }
  if (got >= 12 && std::memcmp(answer + 9, "401", 3) == 0) statuses_.push_back("NetConnection.Connect.ProxyAuthFailed");
  socket_.close();
  return false;
}

}  // namespace qz::net
