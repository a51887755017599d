#pragma once
// Plain HTTP requests outside the URL streams, for uploads and tunnels.
// Two roads:
// - streamed: setServer, prepareRequest, appendBody, startStreamed, then
//   status and bytesWritten polled every frame; each poll drives the
//   exchange a step (no thread of its own);
// - synchronous: post, then read in pieces until -1 (end, error, or 10 s
//   without data); close from any thread makes a waiting read give up.
// On both roads an exchange where nothing moves for idleLimitMs (the
// connect and the wait for the response included) fails: status -1, or
// post false.
// Certificates are verified as on every road of this layer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qz::net {

class HttpTransport {
 public:
  HttpTransport();
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // ---- streamed road ----
  bool setServer(const std::string& host, int32_t port, bool secure);
  /// Builds the request: "Connection: Close", the session's cookies (when
  /// used), the user agent, the version header, "Accept-Types: text/*",
  /// the header text's content type and lines, "Content-Length".
  bool prepareRequest(const std::string& path, const std::string& headerText, uint64_t contentLength,
                      const std::string& method);
  bool appendBody(const uint8_t* bytes, size_t count);
  /// 0 started, 1 failed (the object is closed).
  int startStreamed();
  /// HTTP status: 0 before a response, -1 after a transport error. Drives the exchange.
  int32_t status();
  /// Body bytes sent so far.
  int64_t bytesWritten();
  /// The response's body text, and its header lines ("Name: value\r\n").
  const std::string& responseBody() const { return responseBody_; }
  const std::string& responseHeaders() const { return responseHeaders_; }
  const std::string& location() const { return location_; }
  void setUseCookies(bool use) { useCookies_ = use; }
  void setUserAgent(const std::string& agent) { userAgent_ = agent; }

  // ---- synchronous road ----
  /// POSTs `body` and waits until the response is open; false on failure.
  bool post(const std::string& host, const std::string& path, int32_t port, const uint8_t* body, size_t length,
            bool secure, const char* contentType);
  /// Up to `count` bytes of the response; -1 at its end, on error, after
  /// 10 s without data (the exchange is dropped then) or once closing.
  int32_t read(uint8_t* buffer, int32_t count);
  /// Any thread.
  void close();

  /// Where the 10 s wait of read and the idle limit are measured
  /// (milliseconds); tests replace it.
  int64_t (*clock)() = nullptr;
  /// Nothing sent or received for this long fails the exchange.
  int64_t idleLimitMs = 60000;

 private:
  struct Exchange;
  void drive(int waitMs);
  void closeLocked();
  std::string url(const std::string& path) const;

  std::recursive_mutex gate_;   ///< One of post, read and close touches the exchange at a time.
  std::atomic<bool> closing_{false};
  Exchange* exchange_ = nullptr;  ///< Guarded by gate_.
  std::string host_;
  int32_t port_ = 80;
  bool secure_ = false;
  bool useCookies_ = true;
  std::string userAgent_;
  std::vector<uint8_t> body_;
  uint64_t contentLength_ = 0;
  std::vector<std::string> headerLines_;
  std::string method_ = "POST";
  std::string path_;
  std::string responseBody_, responseHeaders_, location_;
};

}  // namespace qz::net
