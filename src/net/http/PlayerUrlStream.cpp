/*
 * Keeps what the player knows of one URL stream request, apart from the transfer itself. The
 * constructor takes the player's own host from the root security context; setRequestRecord then
 * fills both URL records, the method, the body and the content type in one go. A redirect changes
 * the final record alone, and releaseRequest empties the request state but leaves both URL records
 * readable.
 */
#include "net/http/PlayerUrlStream.h"

#include <cctype>

#include "player/Player.h"
#include "security/SecurityContext.h"

namespace qz::net {
namespace {

bool equalsIgnoreCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

PlayerUrlStream::PlayerUrlStream(Player* player, UrlStreamClient* client) : PlayerAsyncObject(player), client_(client) {
  // Without a player or a root security context the host name stays empty.
  if (SecurityContext* root = player ? player->rootSecurityContext() : nullptr) {
    const UrlRecord own(root->url().c_str());
    if (const char* host = own.hostName.text()) playerHostName_ = host;
  }
}

PlayerUrlStream::~PlayerUrlStream() { state_ = kReleased; }

std::string PlayerUrlStream::cleanUrlText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string out;
  out.reserve(end - begin);
  // Only the space character is rewritten here, so " a b " becomes "a%20b" while an inner tab
  // passes unchanged.
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == ' ') {
      out += "%20";
    } else {
      out += text[i];
    }
  }
  return out;
}

void PlayerUrlStream::setRequestRecord(const std::string& url, const std::vector<uint8_t>& body, bool hasBody,
                                       const std::string& contentType, const std::string& method,
                                       int32_t contentSwfVersion) {
  // 1. Both records from the requested URL.
  requestedUrl_.assign(url.c_str(), nullptr, UrlRecord::Resolve::No);
  finalUrl_ = requestedUrl_;
  // 2. Method and body.
  if (equalsIgnoreCase(method, "GET")) {
    body_.clear();
    hasBody_ = false;
    method_ = "GET";
  } else {
    body_ = body;
    hasBody_ = hasBody;
    if (method.empty()) {
      method_ = hasBody_ ? "POST" : "GET";
    } else if (method == "POST" && !hasBody_ && contentSwfVersion < 8) {
      method_ = "GET";
    } else {
      method_ = method;
    }
  }
  contentType_ = contentType;
  // 3.
  requestSet_ = true;
}

void PlayerUrlStream::setFinalUrlRecord(const std::string& url) {
  finalUrl_.assign(url.c_str(), nullptr, UrlRecord::Resolve::No);
}

void PlayerUrlStream::releaseRequest() {
  body_.clear();
  hasBody_ = false;
  contentType_.clear();
  method_.clear();
  requestSet_ = false;
  state_ = kReleased;
}

}  // namespace qz::net
