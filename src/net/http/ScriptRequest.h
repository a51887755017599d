#pragma once
// A script's URLRequest read for a load: the one road by which URLStream
// (and URLLoader over it), Loader.load and Sound.load turn a request into
// what their platform stream sends. Each load first resolves the URL and
// asks the player whether the caller may go there; then it prepares the
// stream's request (header text, method, body, options, stored
// credentials). Player's thread only; the functions raise script errors.

#include <cstdint>
#include <string>
#include <vector>

#include "net/http/PlatformUrlStream.h"
#include "memory/base/PryleString.h"

namespace qz {
class Player;
class PlayerToplevel;
class ScriptObject;
class SecurityContext;
}  // namespace qz

namespace qz::net {

/// What a load's request becomes.
struct ScriptStreamRequest {
  UrlStreamRequest stream;  ///< For PlatformUrlStream::setRequest.
  /// The names of the script's header lines (after the content type): a
  /// request that sends them needs the target's permission first.
  std::vector<PryleString> customHeaderNames;
  /// The body is an upload the target must permit (requestBodyKind not 0).
  bool bodyNeedsPermission = false;
  bool applicationContent = false;  ///< The caller is application content.
};

/// The URL a load of `request` goes to: the redirected URL when an earlier
/// answer set one, else `url`; the data of a GET appended as its query;
/// resolved against `caller`'s URL. TypeError 2007 naming "url" without one.
std::string resolveRequestUrl(PlayerToplevel* top, ScriptObject* request, SecurityContext* caller);

/// The caller's right to go to `url`: any answer but allowed raises the
/// matching SecurityError naming `api` ("URLStream.load", ...). `kind` is
/// the player's request kind (1 data, 2 a loaded movie).
void checkRequestNavigation(PlayerToplevel* top, Player* player, const std::string& url, SecurityContext* caller,
                            int32_t kind, const char* api);

/// The body `request` sends: none without data, none for content other
/// than application content unless the method is POST; a ByteArray's bytes,
/// else the data's text as UTF-8. False when there is none.
bool requestBodyBytes(PlayerToplevel* top, ScriptObject* request, std::vector<uint8_t>* body);

/// 0 unless `request` is a POST with data and a content type; else the
/// player's multipart check of the body (1: the target must permit it).
int32_t requestBodyKind(PlayerToplevel* top, Player* player, ScriptObject* request);

/// Reads `request` for a load of `url` (from resolveRequestUrl): the header
/// text from its content type, its headers and the application id
/// (ArgumentError 2096 for a header or content type it may not send, 2145
/// past 8191 bytes), method, body, the options URLRequestDefaults set or
/// application content changed, and the login credentials stored for the
/// URL's host. `deliverErrorResponses` is left for the caller.
ScriptStreamRequest prepareStreamRequest(PlayerToplevel* top, Player* player, ScriptObject* request,
                                         const std::string& url, SecurityContext* caller);

/// The header text of `request`: its content type line, then its header
/// lines, and with `withApplicationId` the application id's (ArgumentError
/// 2096 for a header or content type the caller may not send, 2145 past
/// 8191 bytes).
std::string requestHeaderText(PlayerToplevel* top, ScriptObject* request, SecurityContext* caller,
                              bool withApplicationId, bool* explicitContentType = nullptr);

/// The names of the header lines after the content type line of a
/// request's header text.
std::vector<PryleString> customHeaderNames(const std::string& headerText);

}  // namespace qz::net
