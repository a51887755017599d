// WebSocket opening handshakes as a peer sends them, for any bytes: the
// server's answer as a client checks it, and a client's request as a server
// checks it; a request taken is answered with a text the client check takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket/WebSocketProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::net::ws;
  if (size < 1 || size > kMaxHandshakeBytes + 1) return -1;
  const uint8_t mode = data[0];
  const std::string_view head(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) {
    // As a client: against the accept key of a fixed nonce, with or without subprotocols.
    std::vector<std::string> requested;
    if (mode & 2) requested = {"chat", "superchat"};
    const ResponseCheck check = checkServerResponse(head, acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), requested);
    if (check.ok == !check.reason.empty()) std::abort();
    if (check.ok && !requested.empty() && check.protocol != "chat" && check.protocol != "superchat") std::abort();
    return 0;
  }
  const RequestCheck check = checkClientRequest(head);
  if (check.ok == !check.reason.empty()) std::abort();
  if (check.ok) {
    if (check.key.empty()) std::abort();
    if (check.httpVersion == "HTTP/1.1") {
      const std::string answer = serverResponse(check.httpVersion, check.key, (mode & 2) ? "chat" : "");
      if (!handshakeComplete(answer)) std::abort();
      std::vector<std::string> requested;
      if (mode & 2) requested = {"chat"};
      const ResponseCheck back = checkServerResponse(answer, acceptKey(check.key), requested);
      if (!back.ok) std::abort();
    }
  }
  return 0;
}
