#pragma once
// Sound.load over a URL stream: the client of the platform stream that feeds
// one Sound. It appends each piece of the body to the Sound's data (which a
// channel may already be playing), counts what arrived and turns the
// stream's reports into the Sound's events: "open", "progress", "id3",
// "complete", "ioError" 2032 and "securityError" 2049 or 2170.
//
// Owned by its platform stream. While attached it roots and counts its
// Sound, so that a Sound nobody references finishes its load; close (or the
// stream going) detaches it, after which nothing reaches the Sound.
// Player's thread only.

#include <cstdint>
#include <string>

#include "memory/gc/GC.h"
#include "net/http/UrlStreamClient.h"

namespace qz {
class SecurityContext;
class ScriptObject;
class PlayerToplevel;
}  // namespace qz

namespace qz::media {

class SoundObject;

class SoundStreamLoader final : public net::UrlStreamClient {
 public:
  /// Sound.load's start, after the Sound's own checks: raises IOError 2042
  /// for a digest, the navigation SecurityError naming "Sound.load", the
  /// request's header errors, and IOError 2029 when no stream could be set
  /// up. The stream starts on a later frame.
  static void start(SoundObject* sound, ScriptObject* request, PlayerToplevel* toplevel);

  SoundStreamLoader(SoundObject* sound, GC* gc, SecurityContext* requester, std::string requestedUrl);
  ~SoundStreamLoader() override;

  /// Sound.close: stops the stream; nothing more is dispatched.
  void close();
  /// The Sound is being destroyed (the player goes): forget it unreleased.
  void soundDestroyed();
  net::PlatformUrlStream* stream() const { return stream_; }

  // net::UrlStreamClient (player's thread).
  bool opened() override;
  void responseReceived(int64_t expectedLength) override;
  bool redirected(const std::string& url) override;
  void dataReceived(const uint8_t* bytes, size_t length) override;
  void completed() override;
  void failed() override;

 private:
  /// The permission chain's last step: the stream goes on the player's
  /// request list.
  void queueStream();
  void refused(int32_t errorId);
  /// Lets go of the Sound and stops the stream.
  void detach();

  SoundObject* sound_;           ///< Counted while attached; null after.
  CollectorRoot root_;           ///< Over sound_.
  SecurityContext* requester_;   ///< Lives as long as the player.
  std::string requestedUrl_;
  net::PlatformUrlStream* stream_ = nullptr;  ///< Owns this client.
  bool opened_ = false;
};

}  // namespace qz::media
