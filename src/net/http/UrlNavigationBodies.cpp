// The natives of url_navigation.as: navigateToURL and sendToURL read the
// script's URLRequest through the player's view of a request and go through
// its checks; the frame's URL step hands a page load to the host and a send
// to the URL streams.
#include <string>
#include <vector>

#include "apilib/URLRequest.h"
#include "apilib/url_navigation_script.h"
#include "net/http/ScriptRequest.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

bool isPost(URLRequest request) {
  const std::string method = utf8String(request._method());
  return method == "POST" || method == "post";
}

// A URLRequest as the checks read it. Its URL is taken resolved against the
// calling content, the data of a GET appended: a page the host opens needs
// a whole URL.
class ScriptRequestView final : public UrlRequestView {
 public:
  ScriptRequestView(PlayerToplevel* top, URLRequest request) : top_(top), request_(request) {}
  std::string effectiveUrl() override { return resolvedUrl(); }
  std::string resolvedUrl() override { return net::resolveRequestUrl(top_, request_, top_->callerSecurityContext()); }
  bool hasDigest() override { return request_._digest() != nullptr; }
  std::string headerText() override {
    return net::requestHeaderText(top_, request_, top_->callerSecurityContext(), false);
  }
  std::vector<uint8_t> postData() override {
    std::vector<uint8_t> body;
    if (!isPost(request_) || !net::requestBodyBytes(top_, request_, &body)) body.clear();
    return body;
  }
  bool needsPolicyCheck() override {
    Player* player = top_->playerCore() ? top_->playerCore()->player() : nullptr;
    return player && net::requestBodyKind(top_, player, request_) != 0;
  }

 private:
  PlayerToplevel* top_;
  URLRequest request_;
};

}  // namespace

void url_navigation_navigateToURL(ScriptObject*, ScriptObject* request_, String* window_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  if (!request_) return navigateToUrl(top, nullptr, window_);
  ScriptRequestView view(top, URLRequest(request_));
  navigateToUrl(top, &view, window_);
}

void url_navigation_sendToURL(ScriptObject*, ScriptObject* request_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  if (!request_) return sendToUrl(top, nullptr);
  ScriptRequestView view(top, URLRequest(request_));
  sendToUrl(top, &view);
}

}  // namespace qz::abc_apilib
