#pragma once
// The player-side end of one URL stream: what the platform stream reports to
// it. Every operation runs on the player's thread, inside the run of a
// message the stream's worker posted (or inside the stream's start). The
// stream loaders implement it; so does the URL stream of the script classes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::net {

class PlatformUrlStream;

class UrlStreamClient {
 public:
  /// The player's request step reached the queued stream: the client asks
  /// whatever it must ask first, then starts it (the default starts at once).
  virtual void openStream(PlatformUrlStream& stream);
  /// The stream is open; false stops a local read (the load fails).
  virtual bool opened() = 0;
  /// The header lines of a response ("Name: value\r\n" each) and its status.
  virtual void setResponseHeaders(const std::string& headers, int32_t status) { (void)headers, (void)status; }
  /// A response, or a local file's size, is known; -1 when not announced.
  virtual void responseReceived(int64_t expectedLength) = 0;
  /// The URL that answered; false stops the load.
  virtual bool redirected(const std::string& url) { (void)url; return true; }
  /// A redirect would carry the request's own headers to `url`, of another
  /// domain: the client asks whether its requester may send them there and
  /// answers through `stream.resumeAfterRedirectCheck` (a refusal is the
  /// client's to report). False when it cannot ask: the load then fails.
  virtual bool checkRedirectHeaders(PlatformUrlStream& stream, const std::string& url) {
    (void)stream, (void)url;
    return false;
  }
  /// A piece of the body (a local read ends with a piece of 0 bytes).
  virtual void dataReceived(const uint8_t* bytes, size_t length) = 0;
  /// The body ended well.
  virtual void completed() = 0;
  /// The load failed.
  virtual void failed() = 0;
  /// A server certificate failed verification. Told only: the load fails
  /// whatever the answer, since nobody may accept an untrusted certificate.
  virtual int certificateInvalid(const std::string& message) { (void)message; return 0; }

  virtual ~UrlStreamClient() = default;
};

}  // namespace qz::net
