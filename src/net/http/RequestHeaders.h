#pragma once
// The header text of a request and the rules around it. A request carries
// its headers through the player as one text: the content type on the first
// line, then "\r\n", name, ": ", value for every header. Scripts give name
// and value pairs; the builder refuses names scripts may not set and bytes
// that cannot travel in a header. The URL stream turns the text into the
// lines it sends, adding the user agent, the Referer and the runtime's
// version header. Plain functions; any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qz::net {

inline constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";
inline constexpr const char* kAmfContentType = "application/x-amf";
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (iOS; U; en) AppleWebKit/533.19.4 (KHTML, like Gecko) TavoxZUL/51.1";
inline constexpr const char* kVersionHeader = "x-pryle-version";
inline constexpr const char* kVersionValue = "51,1,3,6";
inline constexpr const char* kAppIdHeader = "x-zul-appid";
/// Longest header text a script request may build.
inline constexpr size_t kMaxScriptHeaderText = 8191;

/// Names non-application content may not set (ASCII case ignored), and
/// every name that begins with "Sec-".
bool isReservedRequestHeader(const char* name, size_t length);

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;
/// True when the name must be filtered out; replaces the reserved table.
using HeaderFilter = std::function<bool(const std::string& name)>;

struct HeaderTextResult {
  std::string text;           ///< Content type, then the header lines.
  bool explicitContentType = false;
  bool failed = false;        ///< A bad pair or content type, when errors are reported.
  std::string offending;      ///< The name, value or content type that failed.
};

enum class HeaderErrors { Report, Drop };

/// Builds the header text from a content type (empty: the default) and the
/// pairs in the order given. With HeaderErrors::Report the first bad pair
/// ends the build (`failed`, `offending`); with Drop bad pairs are skipped.
HeaderTextResult buildRequestHeaderText(const std::string& contentType, const HeaderPairs& pairs,
                                        const HeaderFilter* filter, HeaderErrors errors);

/// The application id header's value: Base64 of the SHA-256 of the id's
/// UTF-8 bytes.
std::string applicationIdHeaderValue(const std::string& applicationId);

/// What the stream needs of a request to lay out its headers.
struct HeaderLayoutInput {
  const std::string* headerText = nullptr;  ///< Null: no header text.
  bool hasBody = false;                     ///< An empty body counts.
  bool explicitContentType = false;
  bool amfRequest = false;                  ///< Flag 0x200 of the request.
  bool useCache = true;
  std::string userAgent;                    ///< Empty: the default user agent.
  /// The Referer decision, made by the security layer: a script's own
  /// Referer is sent only when `ownRefererAllowed`; else the requester URL
  /// when shouldSendReferer holds. Empty requester URL: no context.
  bool hasRequesterContext = false;
  bool ownRefererAllowed = false;
  std::string requesterUrl;
  std::string requestUrl;
};

struct HeaderLayout {
  std::vector<std::string> lines;  ///< "Name: value", in sending order.
  bool useCache = true;            ///< False: reload, ignoring cached data.
};

/// The lines a request sends: the content type when there is a body (or it
/// was explicit), the script's lines (a Referer line set aside), the user
/// agent, the Referer, the version header. Conditional headers switch the
/// cache off.
HeaderLayout layoutRequestHeaders(const HeaderLayoutInput& input);

/// Whether a Referer from `refererUrl` may go with a request for `requestUrl`:
/// never from https to another scheme, never from file or other schemes.
bool shouldSendReferer(const char* requestUrl, const char* refererUrl);

/// HTTP status 0 (no response, local files) or 200-299.
inline bool statusIsSuccess(int32_t status) { return status == 0 || (status >= 200 && status <= 299); }

/// Whether a redirect answered with `status` may be followed, and with which
/// method: a POST becomes a GET unless the status is 307; GET and HEAD stay.
/// A followed redirect drops the body. False for every other method.
bool applyRedirectMethod(int32_t status, std::string* method);

/// The values of every header line named `name` (case ignored), joined with
/// ", "; empty when none.
std::string findHeaderValue(const std::string& text, const char* name);
/// The names of all lines; false (and no names) when a line has no ':'.
bool headerNames(const std::string& text, std::vector<std::string>* names);

}  // namespace qz::net
