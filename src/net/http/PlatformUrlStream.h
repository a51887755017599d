#pragma once
// The platform URL stream: every load the player makes over a URL ends in
// one. It takes one of two roads when it starts:
// - local: "file:", "app:/" and "app-storage:/" URLs are read from the file
//   system in 64 KiB pieces, on the player's thread, or for files over
//   64 KiB on a reader thread of the stream's own;
// - network: every other URL is one transfer of the process-wide HTTP
//   session (one thread driving all transfers). Redirects are decided here,
//   by the stream's rules, not by the transfer library.
// Workers never call the client: they post response, data, finish, failure
// and redirect messages to the player, whose thread runs them. A message for
// a cancelled stream is dropped. The stream stays registered (not idle)
// while a worker may still touch it, so the player reaps it only after.
//
// Certificates are always verified; an untrusted one fails the load.
// Credentials go only to the host they were set for and never over plain
// http.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "net/http/PlayerUrlStream.h"
#include "net/http/UrlStreamClient.h"

namespace qz {
class Player;
}

namespace qz::net {


/// The request as the loader configured it.
struct UrlStreamRequest {
  std::string url;                  ///< Absolute URL text.
  std::string method = "GET";
  std::vector<uint8_t> body;
  bool hasBody = false;             ///< An empty body counts.
  bool hasHeaderText = false;
  std::string headerText;           ///< Content type line, then "\r\n" header lines.
  std::string userAgent;            ///< Empty: the default user agent.
  bool manageCookies = true;
  bool followRedirects = true;
  bool useCache = true;
  bool cacheResponse = true;
  bool authenticate = true;
  bool explicitContentType = false;
  bool deliverErrorResponses = false;  ///< Someone listens for the response status.
  bool amfRequest = false;
  /// The requester may send its own headers across a redirect unchecked
  /// (application or trusted content).
  bool trustedRedirects = false;
  double idleTimeoutMs = 0;
  bool idleTimeoutSet = false;
  std::string user, password;       ///< HTTP credentials, for `credentialsHost` only.
  std::string credentialsHost;      ///< Empty: the requested URL's host.
  int32_t requesterSwfVersion = 10;
  int32_t contentSwfVersion = 10;
  /// Referer: see layoutRequestHeaders.
  bool hasRequesterContext = false;
  bool ownRefererAllowed = false;
  std::string requesterUrl;
  /// Bodies longer than this fail the load instead of growing memory.
  uint64_t maxBodyBytes = 0xFFFFFFFEull;
};

/// Where "app:/" and "app-storage:/" URLs live on this machine; the host
/// (or the security layer's resolver, once it is installed) sets it.
struct LocalUrlRoots {
  /// Maps an application or storage URL to a native path; false: no mapping.
  std::function<bool(const std::string& url, std::string* path)> resolve;
  static LocalUrlRoots& instance();
};

/// Process-wide settings of the network road.
struct HttpSessionSettings {
  /// A PEM file of certificates trusted instead of the system's (empty:
  /// the system's). Tests point it at their own authority.
  std::string caFile;
  /// The idle time-out of a request that names none (milliseconds): nothing
  /// sent or received for this long, the connect included, fails the load.
  /// Tests shorten it; any thread.
  static constexpr double kDefaultIdleTimeoutMs = 60000;
  std::atomic<double> defaultIdleTimeoutMs{kDefaultIdleTimeoutMs};
  static HttpSessionSettings& instance();
};

class PlatformUrlStream final : public PlayerUrlStream {
 public:
  PlatformUrlStream(Player* player, UrlStreamClient* client);
  ~PlatformUrlStream() override;

  /// The request as the loader configured it; its method and body follow
  /// the player's method rules (PlayerUrlStream::setRequestRecord).
  void setRequest(UrlStreamRequest request);
  const UrlStreamRequest& request() const { return request_; }

  /// The idle time-out a network load of `request` runs with (milliseconds):
  /// an hour for content of version 6 or 7; the request's own from version
  /// 8 on when it sets one; else the session's default.
  static double idleTimeoutMs(const UrlStreamRequest& request);

  /// Starts the load; false when it could not start (the client was told).
  /// Player's thread.
  bool start();
  /// Starts the load when the player next runs its messages, never inside
  /// the caller's own script call. Player's thread.
  void startLater();
  /// Puts the stream on the player's URL request list: its client opens it
  /// in the next frame's request step. Player's thread.
  void queue();
  /// The request step: the client's openStream.
  void openStream() override;
  /// Stops the transfer or read in progress; the client hears nothing more.
  void cancelPlatformRequest() override { dropTask(); }
  UrlStreamClient* client() const { return client_; }
  /// The stream owns its client from here on (destroyed with the stream).
  void adoptClient(std::unique_ptr<UrlStreamClient> client);

  /// Response state, written by the messages.
  int32_t status() const { return status_; }
  const std::string& finalUrl() const { return finalUrl_; }
  const std::string& responseHeaders() const { return responseHeaders_; }

  // ---- run by the posted messages, on the player's thread -------------------------------------
  void onHttpResponse(const std::string& url, int32_t status, int64_t expectedLength, const std::string& headers);
  void deliverData(const uint8_t* bytes, size_t length);
  void finish();
  void onError(int32_t code, bool certificate);
  void onRedirect(int32_t status, int64_t expectedLength, const std::string& location, const std::string& headers);
  /// The verdict on a redirect the client was asked about
  /// (UrlStreamClient::checkRedirectHeaders): allowed, the request goes on
  /// to the new URL; refused, the stream stops without a word. Player's thread.
  void resumeAfterRedirectCheck(bool allowed);
  void onLocalReadEnded(bool failed);

 protected:
  void onCancel() override;

 private:
  bool startLocal();
  bool startNetwork();
  bool openTransfer();
  void followRedirect(const std::string& method, const std::string& location);
  void dropTask();
  void readInBackground(int fd);

  UrlStreamRequest request_;
  std::unique_ptr<UrlStreamClient> ownedClient_;  ///< client_, when adopted.
  int32_t status_ = 0;
  std::string finalUrl_;
  std::string responseHeaders_;
  uint64_t transfer_ = 0;             ///< Id of the running transfer; 0 when none.
  bool localActive_ = false;          ///< A background read is going on.
  bool networkActive_ = false;        ///< A transfer (or a redirect's next one) is going on.
  int redirects_ = 0;
  /// A redirect waiting for the client's header check: its method and URL.
  bool redirectChecking_ = false;
  std::string checkedMethod_, checkedLocation_;
  std::thread reader_;               ///< The background reader of a large local file.
  std::atomic<bool> stopReading_{false};
};

}  // namespace qz::net
