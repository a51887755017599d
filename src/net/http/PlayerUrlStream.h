#pragma once
// The player's side of every URL stream: the request as the player records
// it (the requested and the final URL record, the method and body after the
// method rules, the content type, the player's own host) and the client
// that hears the transfer. The platform stream derives from it and does the
// transfer; the access checks (NetworkRequest) run on the URLs kept here.
// Player's thread only.
//
// Method rules (setRequestRecord): a GET sends no body; a missing method
// is POST with a body, else GET; a body-less POST from content before SWF 8
// becomes a GET; any other method keeps its body.

#include <cstdint>
#include <string>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "security/UrlRecord.h"

namespace qz {
class Player;
}

namespace qz::net {

class UrlStreamClient;

class PlayerUrlStream : public PlayerAsyncObject {
 public:
  /// State 2 from construction, 0 once the request state is released.
  static constexpr int32_t kConstructed = 2;
  static constexpr int32_t kReleased = 0;

  PlayerUrlStream(Player* player, UrlStreamClient* client);
  ~PlayerUrlStream() override;

  /// The URL text with leading and trailing white space cut and inner
  /// spaces written "%20".
  static std::string cleanUrlText(const std::string& text);

  /// Records the request: both URL records from `url`, the method and body
  /// by the method rules (`method` empty: none given), the content type.
  /// `contentSwfVersion` is the version of the player's content.
  void setRequestRecord(const std::string& url, const std::vector<uint8_t>& body, bool hasBody,
                        const std::string& contentType, const std::string& method, int32_t contentSwfVersion);
  /// Frees what the request state holds; the stream is done with it.
  void releaseRequest();

  const UrlRecord& requestedUrlRecord() const { return requestedUrl_; }
  /// The URL after redirects; the requested one until a response names another.
  const UrlRecord& finalUrlRecord() const { return finalUrl_; }
  void setFinalUrlRecord(const std::string& url);
  const std::string& recordedMethod() const { return method_; }
  const std::vector<uint8_t>& recordedBody() const { return body_; }
  bool recordedHasBody() const { return hasBody_; }
  const std::string& recordedContentType() const { return contentType_; }
  /// The host name of the player's own URL record (empty when it has none).
  const std::string& playerHostName() const { return playerHostName_; }
  int32_t requestState() const { return state_; }
  bool requestSet() const { return requestSet_; }
  /// The owner the stream reports (its loader; 0 none), for the registry's
  /// cancelling by owner.
  void setStreamOwner(uint64_t owner) { owner_ = owner; }
  bool hasUrlStream() const override { return true; }
  uint64_t urlStreamOwner() const override { return owner_; }

 protected:
  UrlStreamClient* client_;  ///< Not owned unless the derived stream adopts it.

 private:
  UrlRecord requestedUrl_;
  UrlRecord finalUrl_;
  std::vector<uint8_t> body_;
  bool hasBody_ = false;
  std::string contentType_;
  std::string method_ = "GET";
  std::string playerHostName_;
  int32_t state_ = kConstructed;
  bool requestSet_ = false;
  uint64_t owner_ = 0;
};

}  // namespace qz::net
