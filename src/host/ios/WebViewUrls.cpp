/*
 * Sorts, checks and rewrites URL texts byte by byte, with no state shared between calls.
 * Classification looks only at the start of the text, while the well-formedness check reads all of
 * it and changes nothing. Escaping cuts the text into scheme, user, host, port and tail, rewrites
 * only host and tail, and joins the pieces again in order.
 */
#include "host/ios/WebViewUrls.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

#include "media/video/util/HostNameAscii.h"

namespace qz::host {

namespace {

struct WebScheme {
  const char* name;
  int32_t kind;
};
constexpr WebScheme kWebSchemes[] = {{"http", 0}, {"https", 1}, {"file", 2}, {"data", 3}, {"javascript", 4},
                               {"about", 5}, {"tel", 6},   {"sms", 7},  {"app", 8},  {"app-storage", 9}};
constexpr int32_t kOtherScheme = 1000;
bool schemeEqualsIgnoringCase(const std::string& a, const std::string& b) {
  // Sizes are compared first, so "app" cannot match as a prefix of "app-storage".
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int urlHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986's query characters: unreserved, sub-delims, ":", "@", "/" and "?".
bool urlQueryCharacter(unsigned char c) {
  // (strchr finds the terminator too: a NUL byte is no query character.)
  return std::isalnum(c) || (c != 0 && std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr);
}

std::u16string utf8ToUtf16Units(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    uint32_t cp = c;
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (extra) cp = c & (0x3f >> extra);
    ++i;
    // A sequence cut off by the end of the text stops here and yields the bits gathered so far.
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (uint8_t(utf8[i]) & 0x3f);
    // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xd800 + (cp >> 10));
      out += char16_t(0xdc00 + (cp & 0x3ff));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

// A file URL of an absolute path, its bytes outside the path characters escaped.
std::string fileUrlOfPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || (c != 0 && std::strchr("-._~!$&'()*+,;=:@/", c))) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}


int32_t classifyURL(const std::string& text) {
  if (text.empty()) return kOtherScheme;
  // An absolute path has no scheme but counts as a file.
  if (text[0] == '/') return 2;
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon >= 32) return kOtherScheme;
  const std::string scheme = text.substr(0, colon);
  for (const WebScheme& s : kWebSchemes)
    if (schemeEqualsIgnoringCase(scheme, s.name)) return s.kind;
  return kOtherScheme;
}

bool isWellFormedURL(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = text[i];
    // Digits, '+', '-' and '.' are accepted only after a leading letter.
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) return false;
  }
  int hashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    // The range test comes first because strchr would also match a NUL byte.
    if (c <= 0x20 || c >= 0x7f || std::strchr("<>\"{}|\\^`", c)) return false;
    if (c == '#' && ++hashes > 1) return false;
    // Two hex digits must follow within the text, so a trailing "%4" is refused.
    if (c == '%' && (i + 2 >= text.size() || urlHexDigit(text[i + 1]) < 0 || urlHexDigit(text[i + 2]) < 0)) return false;
  }
  return true;
}

std::string escapeURLString(const std::string& text, const std::string& keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string scheme, rest = text;
  if (size_t sep = text.find("://"); sep != std::string::npos) {
    scheme = text.substr(0, sep + 3);
    rest = text.substr(sep + 3);
  }
  size_t tailAt = rest.find_first_of("/?#");
  std::string authority = tailAt == std::string::npos ? rest : rest.substr(0, tailAt);
  std::string tail;
  if (tailAt != std::string::npos) {
    for (unsigned char c : rest.substr(tailAt)) {
      // '%' and '#' are not query characters: unless `keep` holds them, "/a%20" becomes "/a%2520".
      if (urlQueryCharacter(c) || keep.find(char(c)) != std::string::npos) {
        tail += char(c);
      } else {
        tail += '%';
        tail += kHex[c >> 4];
        tail += kHex[c & 15];
      }
    }
  }
  std::string user, port, host = authority;
  // The user part goes before the port is sought, as it may hold a colon itself: "u:p@h:80" splits
  // into "u:p@", "h" and ":80".
  if (size_t at = host.find('@'); at != std::string::npos) {
    user = host.substr(0, at + 1);
    host = host.substr(at + 1);
  }
  if (size_t colon = host.find(':'); colon != std::string::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!host.empty()) {
    // A host that has no ASCII form stays as it was.
    if (std::optional<std::string> ascii = media::hostNameToAscii(utf8ToUtf16Units(host))) host = *ascii;
  }
  return scheme + user + host + port + tail;
}

}  // namespace qz::host
