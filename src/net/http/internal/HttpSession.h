#pragma once
// The process-wide HTTP session: one thread drives every network transfer
// of the process through the transfer library's multi interface and posts
// what happens as messages to the transfers' players. For src/net/ only.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::net {

class PlatformUrlStream;

/// One request on the wire. Made by the stream on the player's thread,
/// owned by the session from `add` on; the stream keeps only its id.
struct HttpTransferSpec {
  std::string url;
  std::string method;
  std::vector<uint8_t> body;
  bool hasBody = false;
  std::vector<std::string> headerLines;
  bool manageCookies = true;
  bool followRedirects = true;  ///< Redirect answers become redirect messages.
  std::string user, password;   ///< Empty: no credentials for this transfer.
  /// Nothing sent or received for this long (the connect included) ends
  /// the transfer with a time-out failure; 0: no limit.
  int64_t idleTimeoutMs = 0;
  uint64_t maxBodyBytes = 0;
};

/// Error codes of the failure message besides the library's own.
enum : int32_t { kHttpErrorBodyTooLarge = -2000, kHttpErrorCertificate = -2001 };

class HttpSession {
 public:
  static HttpSession& instance();
  /// Queues the transfer; the stream is counted as busy until the session
  /// has posted its last message. Returns the transfer's id. Any thread.
  uint64_t add(PlatformUrlStream* stream, HttpTransferSpec spec);
  /// Stops the transfer (nothing more is posted for it); unknown ids are
  /// ignored. Any thread.
  void cancel(uint64_t id);
  /// The in-memory cookie store of every transfer (the transfer library's
  /// share handle), for other requests of the process to join. Any thread.
  void* cookieStore();
};

}  // namespace qz::net
