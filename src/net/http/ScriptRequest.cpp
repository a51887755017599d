/*
 * Turns a script's URLRequest object into what the URL stream needs, under the rights of the
 * calling security context. resolveRequestUrl yields the absolute URL, which
 * checkRequestNavigation can test and prepareStreamRequest takes ready made. prepareStreamRequest
 * then gathers header text, body, options, stored credentials and requester details into one
 * ScriptStreamRequest. Application content gets looser header, Referer and redirect rules than
 * other callers. Several steps read script values or raise player errors, so the result is
 * complete only when the call returns.
 */
#include "net/http/ScriptRequest.h"

#include <cstdlib>

#include "apilib/URLRequest.h"
#include "apilib/URLRequestDefaults.h"
#include "apilib/URLRequestHeader.h"
#include "apilib_classes.h"
#include "net/http/RequestHeaders.h"
#include "net/loader/RelativeUrl.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/RequestHeaderBlock.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::net {
namespace {

String* requestString(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Only the all-upper and all-lower spellings count; "Post" matches neither.
bool isRequestMethod(const std::string& m, const char* upper, const char* lower) { return m == upper || m == lower; }

// The login credentials URLRequestDefaults stored for the URL's host: under
// "host:port", else under the host alone for the ports 80 and 443.
bool storedHostCredentials(PlayerToplevel* top, const std::string& url, std::string* user, std::string* password,
                       std::string* host) {
  ClassClosure* defaults = top->apiClasses()->get(uint32_t(abc_apilib::kClass_URLRequestDefaults));
  ScriptValue all = defaults ? abc_apilib::URLRequestDefaults_::get_static__loginCredentials(defaults) : kNullObjectValue;
  if (!isObjectValue(all) || isNullValue(all)) return false;
  size_t start = url.find("://");
  if (start == std::string::npos) return false;
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Login data before the last "@" is cut off, so it never becomes part of the lookup key.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  size_t colon = authority.rfind(':');
  *host = colon == std::string::npos ? authority : authority.substr(0, colon);
  int port = colon == std::string::npos ? (url.compare(0, 6, "https:") == 0 ? 443 : 80)
                                        : std::atoi(authority.c_str() + colon + 1);
  VmCore* vm = top->core();
  auto lookup = [&](const std::string& key) { return top->getPublicProperty(all, requestString(vm, key)); };
  ScriptValue entry = lookup(*host + ":" + std::to_string(port));
  // The bare host is tried only for ports 80 and 443; for 8080 the entry has to be stored as
  // "host:8080".
  if ((!isObjectValue(entry) || isNullValue(entry)) && (port == 80 || port == 443)) entry = lookup(*host);
  if (!isObjectValue(entry) || isNullValue(entry)) return false;
  *user = utf8String(valueToString(vm, top->getPublicProperty(entry, vm->internLatin1Chars("user"))));
  *password = utf8String(valueToString(vm, top->getPublicProperty(entry, vm->internLatin1Chars("pw"))));
  // An entry with an empty user counts as none. The output strings may already be written by then,
  // so they are meaningful only when the result is true.
  return !user->empty();
}

bool isPostWithData(ScriptObject* request) {
  return !isNullOrUndefined(abc_apilib::URLRequest_::get__data(request)) &&
         isRequestMethod(utf8String(abc_apilib::URLRequest_::get__method(request)), "POST", "post");
}

}  // namespace

std::string resolveRequestUrl(PlayerToplevel* top, ScriptObject* request, SecurityContext* caller) {
  VmCore* vm = top->core();
  String* urlText = abc_apilib::URLRequest_::get__url(request);
  if (!urlText) top->throwPlayerError(ErrorId::NullParameter, {vm->internLatin1Chars("url")});
  // A non-empty redirected URL replaces the script's, but the null check above is still made on
  // the script's own url.
  if (String* redirected = abc_apilib::URLRequest_::get__redirectedUrl(request); redirected && redirected->length() > 0)
    urlText = redirected;
  std::string url = utf8String(urlText);
  ScriptValue data = abc_apilib::URLRequest_::get__data(request);
  if (!isNullOrUndefined(data) && isRequestMethod(utf8String(abc_apilib::URLRequest_::get__method(request)), "GET", "get")) {
    // No "&": a query already there is followed by the data text as it stands.
    if (url.find('?') == std::string::npos) url += '?';
    url += utf8String(valueToString(vm, data));
  }
  return resolveRelativeUrl(url, caller ? caller->url() : std::string());
}

void checkRequestNavigation(PlayerToplevel* top, Player* player, const std::string& url, SecurityContext* caller,
                            int32_t kind, const char* api) {
  const int32_t verdict = player->checkNavigation(url, caller, kind, false);
  // Without a caller the violation is reported with an empty requester URL.
  if (verdict != kNavigationAllowed) raiseSecurityViolation(top, verdict, api, caller ? caller->url() : "", url);
}

// True means the request has a body, which may still be empty, as with an empty string for data.
// False always leaves the vector empty.
bool requestBodyBytes(PlayerToplevel* top, ScriptObject* request, std::vector<uint8_t>* body) {
  body->clear();
  ScriptValue data = abc_apilib::URLRequest_::get__data(request);
  if (isNullOrUndefined(data)) return false;
  // Requests with application features may carry data under any method; others only under POST. A
  // GET that gets through here still loses its body to the method rules of
  // PlayerUrlStream::setRequestRecord.
  if (!abc_apilib::URLRequest_::get__applicationFeaturesAllowed(request) &&
      !isRequestMethod(utf8String(abc_apilib::URLRequest_::get__method(request)), "POST", "post"))
    return false;
  // A byte array is copied from its first byte over its whole length, whatever its read position.
  // Any other value is sent as the UTF-8 bytes of its string form.
  if (ByteArrayObject* bytes = ByteArrayObject::ofValue(data)) {
    body->assign(bytes->core().bytes(), bytes->core().bytes() + bytes->core().length());
  } else {
    std::string text = utf8String(valueToString(top->core(), data));
    body->assign(text.begin(), text.end());
  }
  return true;
}

// Zero means the body needs no special permission: not a POST with data, no content type, or an
// empty body. Otherwise the player's multipart check decides.
int32_t requestBodyKind(PlayerToplevel* top, Player* player, ScriptObject* request) {
  String* contentType = abc_apilib::URLRequest_::get__contentType(request);
  if (!isPostWithData(request) || !contentType) return 0;
  std::vector<uint8_t> body;
  if (!requestBodyBytes(top, request, &body) || body.empty()) return 0;
  return player->checkMultipartBody(utf8String(contentType).c_str(), body.data(), body.size());
}

std::string requestHeaderText(PlayerToplevel* top, ScriptObject* request, SecurityContext* caller,
                              bool withApplicationId, bool* explicitContentType) {
  VmCore* vm = top->core();
  const bool application = caller && caller->isApplicationContent();
  // The script's pairs (an empty value travels as two quotes), then the application id.
  HeaderPairs pairs;
  if (ArrayObject* headers = abc_apilib::URLRequest_::get__requestHeaders(request)) {
    ClassClosure* headerClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_URLRequestHeader));
    for (uint32_t i = 0, n = headers->getLength(); i < n; ++i) {
      ScriptValue h = headers->getByIndex(i);
      // Null entries and objects that are not URLRequestHeader are skipped without an error; the
      // type test has to come before the value is read as a header object.
      if (!headerClass || !headerClass->isType(h) || isNullValue(h)) continue;
      std::string value = utf8String(abc_apilib::URLRequestHeader_::get_value(valueObject(h)));
      // The builder skips pairs with an empty value, so without the two quotes such a header would
      // vanish from the request.
      pairs.emplace_back(utf8String(abc_apilib::URLRequestHeader_::get_name(valueObject(h))), value.empty() ? "\"\"" : value);
    }
  }
  // Added last on purpose of order: the builder lets the newest value win, so a script's header of
  // the same name cannot override the real id.
  if (withApplicationId) {
    if (String* id = dataIOServices().applicationId ? dataIOServices().applicationId(top) : nullptr)
      pairs.emplace_back(kAppIdHeader, applicationIdHeaderValue(utf8String(id)));
  }
  // For application content this filter refuses nothing and so switches the reserved table off.
  // Bad bytes in names and values are still reported.
  HeaderFilter none = [](const std::string&) { return false; };
  HeaderTextResult headerText = buildRequestHeaderText(utf8String(abc_apilib::URLRequest_::get__contentType(request)),
                                                       pairs, application ? &none : nullptr, HeaderErrors::Report);
  if (headerText.failed) top->throwPlayerError(ErrorId::HttpHeaderRefused, {requestString(vm, headerText.offending)});
  // The limit covers the whole text, content type included: 8191 bytes pass, 8192 raise the error.
  if (headerText.text.size() > kMaxScriptHeaderText) top->throwPlayerError(ErrorId::HttpHeadersTooLong);
  if (explicitContentType) *explicitContentType = headerText.explicitContentType;
  return headerText.text;
}

ScriptStreamRequest prepareStreamRequest(PlayerToplevel* top, Player* player, ScriptObject* request,
                                         const std::string& url, SecurityContext* caller) {
  ScriptStreamRequest out;
  UrlStreamRequest& r = out.stream;
  const bool application = caller && caller->isApplicationContent();
  out.applicationContent = application;
  // 1. The header text, then the names of its script lines.
  r.hasHeaderText = true;
  r.headerText = requestHeaderText(top, request, caller, true, &r.explicitContentType);
  // For other content the flag is cleared, so layoutRequestHeaders sends the content type only
  // along with a body.
  r.explicitContentType = application && r.explicitContentType;
  out.customHeaderNames = customHeaderNames(r.headerText);
  // 2. Method and body (the stream's method rules decide what is sent).
  r.url = url;
  r.method = utf8String(abc_apilib::URLRequest_::get__method(request));
  r.hasBody = requestBodyBytes(top, request, &r.body);
  // Any nonzero kind asks for permission. The check reads the data again by itself and does not
  // use the body stored above.
  out.bodyNeedsPermission = requestBodyKind(top, player, request) != 0;
  // 3. The request's options (URLRequestDefaults' unless application content changed them).
  r.followRedirects = abc_apilib::URLRequest_::get__followRedirects(request);
  r.manageCookies = abc_apilib::URLRequest_::get__manageCookies(request);
  r.useCache = abc_apilib::URLRequest_::get__useCache(request);
  r.cacheResponse = abc_apilib::URLRequest_::get__cacheResponse(request);
  r.authenticate = abc_apilib::URLRequest_::get__authenticate(request);
  r.userAgent = utf8String(abc_apilib::URLRequest_::get__userAgent(request));
  r.idleTimeoutMs = abc_apilib::URLRequest_::get__idleTimeout(request);
  // Zero or a negative timeout counts as not set.
  r.idleTimeoutSet = r.idleTimeoutMs > 0;
  // 4. Stored credentials go to their own host only, and only over TLS (the platform stream's rule).
  if (std::string user, password, host; storedHostCredentials(top, url, &user, &password, &host)) {
    r.user = user;
    r.password = password;
    r.credentialsHost = host;
  }
  // 5. Who asks: the Referer, the redirect rules and the method rules by version.
  r.requesterSwfVersion = caller ? caller->swfVersion() : player->effectiveSwfVersion();
  r.contentSwfVersion = player->effectiveSwfVersion();
  r.trustedRedirects = application;
  // With no caller this is false, and layoutRequestHeaders then sends no Referer at all.
  r.hasRequesterContext = caller != nullptr;
  r.ownRefererAllowed = application;
  r.requesterUrl = caller ? caller->url() : std::string();
  return out;
}

// Lists the header names in text order, repeats included; empty when the block holds no text.
std::vector<PryleString> customHeaderNames(const std::string& headerText) {
  std::vector<PryleString> names;
  RequestHeaderBlock block(headerText.c_str(), RequestHeaderBlock::kAfterFirstLine);
  if (!block.hasText()) return names;
  const std::string& text = block.text();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    size_t colon = text.find(':', at);
    // The colon must lie inside this line and not at its start, so a line without a name or a
    // colon is skipped. In "X-A: 1\r\nX-B: 2" the first line ends at 6 and the next begins at 8.
    if (colon != std::string::npos && colon < end && colon > at) names.emplace_back(text.substr(at, colon - at).c_str());
    at = end + 2;
  }
  return names;
}

}  // namespace qz::net
