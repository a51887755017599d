/*
 * Breaks URL text into kind, host, port and path, and holds the text operations that work on URLs
 * before or after that split. A record is filled by assign or setFromPath, which clear it, store
 * the text and then run normalize; the other fields are derived from that text, so they are valid
 * only after normalize. Relative references are resolved first, against the base's text. The free
 * functions compare and rewrite URLs for domain, origin and path checks, and several of them build
 * a temporary record to get at the host. The domain functions at the end reduce a host to the name
 * that settings and security decisions use.
 */
#include "security/UrlRecord.h"

#include <cstring>
#include <string>
#include <vector>

#include "memory/base/CStringUtil.h"
#include "memory/base/CodePages.h"
#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/base/PryleString.h"
#include "security/IpAddress.h"
#include "security/SecurityContext.h"

namespace qz {

namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }
bool isUrlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The position after `prefix` at the very start of `text` (ASCII case-insensitive), or null.
const char* startsWith(const char* text, const char* prefix) { return matchPrefixIgnoreCase(text, prefix); }

const char* skipTwoSlashes(const char* p) {
  for (int i = 0; i < 2 && *p == '/'; ++i) ++p;
  return p;
}

// File URL path text: '|' (the first) and every '/' become ':', %XX decoded;
// an escape without two hex digits ends the path.
void appendFilePath(const char* p, PryleString* out) {
  // Example: "C|/a%20b" gives "C::a b". Only the first '|' is a drive mark; later ones are copied.
  bool sawBar = false;
  *out = "";
  for (; *p; ++p) {
    const char c = *p;
    if (c == '|' && !sawBar) {
      sawBar = true;
      out->appendChar(':');
    } else if (c == '/') {
      out->appendChar(':');
    } else if (c == '%') {
      const int hi = hexDigitValue(static_cast<unsigned char>(p[1]));
      // The second digit is read only when the first is a hex digit, so a '%' at the end never
      // leads past the terminator.
      const int lo = hi < 0 ? -1 : hexDigitValue(static_cast<unsigned char>(p[2]));
      if (hi < 0 || lo < 0) return;
      out->appendChar(static_cast<char>(hi * 16 + lo));
      p += 2;
    } else {
      out->appendChar(c);
    }
  }
}

}  // namespace

void UrlRecord::clear() {
  url.clear();
  hostPart.clear();
  hostName.clear();
  path.clear();
  port = 80;
  explicitPort = 80;
  // File is the default kind. normalize does not reset it, so text without a known scheme keeps
  // whatever kind is set before that call.
  kind = static_cast<int32_t>(UrlKind::File);
  converted = false;
}

void UrlRecord::assign(const char* text, const UrlRecord* base, Resolve resolve) {
  // 1. Clear; 2. the base's kind, and resolution against it.
  clear();
  if (base) {
    // Set before normalize, which replaces it only for a scheme it knows: "img/a.png" with an http
    // base stays kind 0.
    kind = base->kind;
    if (resolve == Resolve::Yes) {
      url = resolveRelativeUrl(base->url.text(), text, base->isHierarchical());
    } else {
      url = text;
    }
  } else {
    url = text;
  }
  // 3. An IP-literal host in canonical form; 4. the other fields.
  canonicalizeUrlHost(&url);
  // Must follow the host rewrite, because hostPart, hostName and path are cut from the rewritten
  // text.
  normalize();
}

void UrlRecord::assignString(String* s, const UrlRecord* base, Resolve resolve) {
  // The local copy owns the characters that assign reads, so it has to live until the call
  // returns.
  const PryleString text(s);
  assign(text.text(), base, resolve);
}

void UrlRecord::setFromPath(const char* pathText, int32_t multiByteMode, bool keepQuery) {
  clear();
  pathToUrlText(pathText, &url, multiByteMode, keepQuery);
  normalize();
}

void UrlRecord::normalize() {
  // 1.
  hostPart.clear();
  hostName.clear();
  path.clear();
  port = 80;
  explicitPort = 80;
  if (!url.text()) url = "";
  const char* t = url.text();
  // 2. Wrapping prefixes, blob: among them.
  bool blob = false;
  for (;;) {
    const char* next = nullptr;
    for (const char* prefix : {"pcast:", "feed:", "jar:", "mhtml:"})
      if ((next = matchPrefixIgnoreCaseAfterSpace(t, prefix))) break;
    if (next) {
      t = next;
      continue;
    }
    if ((next = matchPrefixIgnoreCaseAfterSpace(t, "blob:"))) {
      blob = true;
      t = next;
      continue;
    }
    break;
  }
  // 3. File URLs: the path in local form.
  if (const char* s = matchPrefixIgnoreCaseAfterSpace(t, "file://")) {
    kind = static_cast<int32_t>(UrlKind::File);
    const char* p = s;
    bool noHost = false;
    while (*p && *p != '/') {
      if (*p == ':' || *p == '|' || *p == '\\') {
        // Colons inside a bracketed IPv6 host do not mean a drive.
        if (*s == '[' && *p == ':') {
          ++p;
          continue;
        }
        noHost = true;
        break;
      }
      ++p;
    }
    // An opening bracket counts as a host only if the closing one stands right before the slash.
    if (!noHost && *s == '[' && (p == s || p[-1] != ']')) noHost = true;
    // Without any '/' there is nothing after a host, so all of the text is taken as the path.
    if (*p == 0) noHost = true;
    const char* start = noHost ? s : p;
    if (*start == '/' && start[1] != '/') ++start;
    appendFilePath(start, &path);
  } else {
    // 4. The scheme.
    const char* u = t;
    while (isUrlSpace(*u)) ++u;
    const char* h = nullptr;
    bool extractName = false;
    bool slashes = true;
    bool app = false;
    if ((h = startsWith(u, "http:"))) {
      kind = 0;
      extractName = true;
    } else if (blob && (h = startsWith(u, "http%3a"))) {
      kind = 0;
      extractName = true;
    } else if ((h = startsWith(u, "https:")) || (blob && (h = startsWith(u, "https%3a")))) {
      kind = 0;
      // Both ports get the https default before the host is split; a port written in the URL
      // replaces them later.
      port = explicitPort = 443;
      extractName = true;
    } else if ((h = startsWith(u, "rtmp:")) || (h = startsWith(u, "rtmpt:")) || (h = startsWith(u, "rtmps:")) ||
               (h = startsWith(u, "rtmfp:"))) {
      kind = static_cast<int32_t>(UrlKind::Rtmp);
      port = explicitPort = -1;
    } else if ((h = startsWith(u, "app:/")) || (h = startsWith(u, "app-storage:/"))) {
      // The matched prefix already includes one slash, so `slashes` is off and the second slash,
      // if there is one, is handled below.
      kind = static_cast<int32_t>(startsWith(u, "app:/") ? UrlKind::App : UrlKind::AppStorage);
      port = -1;
      slashes = false;
      app = true;
    } else if ((h = startsWith(u, "ad://"))) {
      kind = static_cast<int32_t>(UrlKind::Ad);
      port = -1;
      slashes = false;
    } else if ((h = startsWith(u, "ftp:"))) {
      kind = static_cast<int32_t>(UrlKind::Ftp);
      extractName = true;
    } else if ((h = startsWith(u, "ws://"))) {
      kind = static_cast<int32_t>(UrlKind::WebSocket);
    } else if ((h = startsWith(u, "wss://"))) {
      kind = static_cast<int32_t>(UrlKind::WebSocket);
      port = explicitPort = 443;
    }
    if (!h) {
      // No known scheme: the kind stays as it was on entry, and the text after any wrappers is the
      // path.
      path = t;
    } else {
      if (slashes) h = skipTwoSlashes(h);
      bool done = false;
      if (app) {
        if (*h != '/') {
          path = h;
          done = true;
        } else {
          ++h;
        }
      }
      if (!done) {
        // 5. The host name after any user information.
        if (extractName) {
          const char* start = h;
          if (const char* at = std::strchr(h, '@'); at && at[1]) {
            const size_t before = static_cast<size_t>(at - h);
            if (!std::memchr(h, '/', before) && !std::memchr(h, '#', before) && !std::memchr(h, '?', before))
              start = at + 1;
          }
          int32_t named = -1;
          if (!splitHostPort(start, &hostName, &named)) hostName.clear();
          // No port written: -1, except that https keeps its default 443.
          explicitPort = named >= 0 ? named : explicitPort == 443 ? 443 : -1;
        }
        // 6. The host part and its port.
        int32_t written = -1;
        const char* p = splitHostPort(h, &hostPart, &written);
        if (!p) hostPart.clear();
        if (written >= 0) port = written;
        // 7. app: and app-storage: keep no host; "localhost" is dropped.
        if (app) {
          if (p && *p == '/') ++p;
          if (hostPart.length() > 0 && !(hostPart == "localhost")) p = h;
          hostPart.clear();
        }
        // When the host cannot be split, the path is everything after the scheme and its slashes.
        path = p ? p : h;
      }
    }
  }
  // 8. A path naming a remote host is a network path.
  const char* pt = path.text();
  // Applies to kinds other than 0, for instance plain "//example.com/x", which becomes a network
  // path with host "example.com" and path "/x". Only two leading slashes of either direction
  // qualify.
  if (pt && isSlash(pt[0]) && isSlash(pt[1]) && kind != 0) {
    const char* seg = pt;
    while (isSlash(*seg)) ++seg;
    const char* end = seg;
    while (*end && !isSlash(*end)) ++end;
    bool other = false;
    bool dot = false;
    bool digits = true;
    for (const char* c = seg; c != end; ++c) {
      if (*c == '.') {
        dot = true;
      } else {
        other = true;
        if (*c < '0' || *c > '9') digits = false;
      }
    }
    // A name counts as remote if it has a dot or is all digits, as in an address written as one
    // number. "//server/x" has neither and keeps its kind, and a segment made of dots alone is
    // never a host.
    if (other && (dot || digits)) {
      PryleString segment;
      segment.assign(seg, static_cast<int>(end - seg));
      IpAddress address;
      const bool isAddress = address.parse(segment.text(), segment.text()[0] == '['
                                                               ? IpAddress::Brackets::Required
                                                               : IpAddress::Brackets::Forbidden);
      // An address that is private or local keeps its kind, host and path; names that are no
      // address always pass.
      if (!isAddress || !address.isPrivateOrLocal()) {
        kind = static_cast<int32_t>(UrlKind::NetworkPath);
        // `end` points into path's own buffer, so the remainder is copied before path is assigned.
        PryleString rest(end);
        hostPart = segment;
        path = rest;
      }
    }
  }
}

bool UrlRecord::isHierarchical() const {
  if (kind != static_cast<int32_t>(UrlKind::File)) return hostPart.hasBuffer();
  const char* u = url.text();
  if (!u) return false;
  if (matchPrefixIgnoreCaseAfterSpace(u, "file://")) return true;
  if (u[0] == '\\' && u[1] == '\\') return true;
  const bool letter = (u[0] >= 'a' && u[0] <= 'z') || (u[0] >= 'A' && u[0] <= 'Z');
  return letter && (u[1] == ':' || u[1] == '|');
}

// normalize fills hostName, the host without user information, only for http, https and ftp; for
// other schemes hostPart is all there is.
const PryleString& UrlRecord::hostNameOrPart() const { return kind == 0 || kind == 1 ? hostName : hostPart; }

// For kind 0 the result is -1 when an http URL writes no port, and 443 for such an https URL.
int32_t UrlRecord::effectivePort() const { return kind == 0 || kind == 1 || kind == 8 ? explicitPort : port; }

PryleString resolveRelativeUrl(const char* base, const char* rel, bool hierarchical) {
  if (!rel) rel = "";
  // 1. A network-path reference takes the base's scheme.
  if (isSlash(rel[0]) && isSlash(rel[1]) && base && *base && !matchPrefixIgnoreCaseAfterSpace(base, "file:")) {
    const char* p = base;
    while (isAsciiAlnum(*p) || *p == '+' || *p == '-' || *p == '.') ++p;
    if (*p == ':' && p != base) {
      PryleString out;
      out.assign(base, static_cast<int>(p - base) + 1);
      out.append(rel);
      return out;
    }
  }
  // 2. Absolute references stand alone.
  if (rel[0] == '\\' && rel[1] == '\\') return PryleString(rel);
  // A colon before the first '/' or '?' marks a scheme or a drive. "a/b:c" and "?t=1:2" therefore
  // remain relative.
  for (const char* p = rel; *p && *p != '/' && *p != '?'; ++p)
    if (*p == ':') return PryleString(rel);
  // 3. The root: after the first '/' past "//".
  std::string copy = base ? base : "";
  size_t root = 0;
  if (const size_t ss = copy.find("//"); ss != std::string::npos) {
    const size_t slash = copy.find('/', ss + 2);
    if (slash == std::string::npos) {
      copy += '/';
      root = copy.size();
    } else {
      root = slash + 1;
    }
  }
  if (rel[0] == '/') {
    // 4.
    copy.resize(root);
    // With a root, copy already ends in '/', so the reference's own slash is skipped. With root 0
    // copy is empty and the slash is kept.
    if (root != 0) ++rel;
  } else {
    // 5.
    if (const size_t q = copy.find('?'); q != std::string::npos) copy.resize(q);
    if (root > copy.size()) root = copy.size();
    if (hierarchical) {
      const size_t last = copy.rfind('/');
      size_t cut = last == std::string::npos ? 0 : last + 1;
      if (cut < root) cut = root;
      copy.resize(cut);
      while (std::strncmp(rel, "../", 3) == 0) {
        // Each "../" is consumed even when copy is already at the root, so surplus ones cannot
        // climb above it or remain in the result.
        rel += 3;
        if (copy.size() > root && copy.back() == '/') {
          copy.pop_back();
          const size_t prev = copy.rfind('/');
          size_t keep = prev == std::string::npos ? 0 : prev + 1;
          if (keep < root) keep = root;
          copy.resize(keep);
        }
      }
    }
  }
  // 6.
  const size_t relLen = std::strlen(rel);
  // A base that is not hierarchical is used as a directory: "dir" and "a.swf" give "dir/a.swf". No
  // slash is added when either text ends in one.
  if (!hierarchical && !copy.empty() && relLen > 0 && copy.back() != '/' && rel[relLen - 1] != '/') copy += '/';
  copy += rel;
  PryleString out;
  out.assign(copy.c_str(), static_cast<int>(copy.size()));
  return out;
}

void pathToUrlText(const char* pathText, PryleString* out, int32_t multiByteMode, bool keepQuery) {
  static const char* const kKept[] = {"app:/",   "http://", "https://", "ftp://",         "file://",
                                      "mk:@MSITStore:", "Ms-its:", "mhtml:", "wmhtml:", "vnd.ms.wmhtml:",
                                      "etc:",    "ms-help:", "hcp:",   "msencdata:"};
  if (!pathText) pathText = "";
  // 1.
  for (const char* prefix : kKept)
    if (matchPrefixIgnoreCaseAfterSpace(pathText, prefix)) {
      *out = pathText;
      return;
    }
  // 2. A POSIX path.
  if (!std::strchr(pathText, ':') && pathText[0] != '\\') {
    *out = "file://";
    out->append(pathText);
    return;
  }
  // 3. A colon-separated path, or a server share.
  *out = "file:///";
  const char* p = pathText;
  if (p[0] == '\\' && p[1] == '\\') {
    const char* name = p + 2;
    const char* end = name;
    while (*end && !isSlash(*end)) ++end;
    PryleString server;
    server.assign(name, static_cast<int>(end - name));
    IpAddress address;
    // An IPv6 server name is copied as it is, because the loop below would turn its colons into
    // slashes.
    if (end > name && address.parse(server.text(), IpAddress::Brackets::Forbidden) &&
        address.family() == IpAddress::kIpv6) {
      out->append(server.text());
      p = end;
    } else {
      // Skips one backslash of the pair; the loop percent-escapes the other.
      p = p + 1;
    }
  }
  // 4.
  for (; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (multiByteMode == 1 && c >= 0xC0) {
      // The lead byte gives the sequence length, for example 0xC3 two bytes and 0xE2 three.
      // Testing p[i] stops a truncated sequence at the terminator, and advancing by i - 1 allows
      // for the loop's own increment.
      const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      int i = 0;
      for (; i < n && p[i]; ++i) out->appendChar(p[i]);
      p += i - 1;
    } else if (c == ':') {
      out->appendChar('/');
    } else if (isAsciiAlnum(static_cast<char>(c)) || c == '.' || c >= 0x80 ||
               (keepQuery && (c == '&' || c == '=' || c == '?'))) {
      out->appendChar(static_cast<char>(c));
    } else {
      out->appendChar('%');
      appendHexByte(*out, c);
    }
  }
}

bool fileUrlToPath(const char* url, PryleString* out, bool lowerCase, bool decode) {
  if (!out) return false;
  out->clear();
  if (!url || !*url) return false;
  PryleString copy(url);
  // Lower-casing comes before decoding, so a letter written as an escape keeps its case: "%41"
  // still gives 'A'.
  if (lowerCase) copy.toLowerCase();
  PryleString result;
  if (const char* after = matchPrefixIgnoreCaseAfterSpace(copy.text(), "file://")) {
    const char* p = std::strchr(after, '/');
    result = "";
    for (p = p ? p : ""; *p; ++p) {
      const int hi = decode && *p == '%' ? hexDigitValue(static_cast<unsigned char>(p[1])) : -1;
      const int lo = hi < 0 ? -1 : hexDigitValue(static_cast<unsigned char>(p[2]));
      if (hi >= 0 && lo >= 0) {
        result.appendChar(static_cast<char>(hi * 16 + lo));
        p += 2;
      } else {
        result.appendChar(*p);
      }
    }
  } else {
    // NOTE: no platform file layer resolves other texts here; they stand for themselves.
    result = copy;
  }
  if (result.length() > 0 && result.text()[result.length() - 1] == '/') result.truncate(result.length() - 1);
  *out = result;
  return true;
}

namespace {

PryleString domainOfHost(const PryleString& hostText, bool exact) {
  const char* host = hostText.text() ? hostText.text() : "";
  IpAddress address;
  if (address.parse(host, IpAddress::Brackets::Required) || address.parse(host, IpAddress::Brackets::Forbidden))
    return address.toString();
  const size_t n = std::strlen(host);
  size_t trailing = 0;
  while (trailing < n && host[n - 1 - trailing] == '.') ++trailing;
  if (!exact) {
    size_t dots = 0;
    const char* leftmost = nullptr;
    for (size_t i = n; i-- > 0;) {
      // A host with a percent sign anywhere is returned whole, even when `exact` is off.
      if (host[i] == '%') return PryleString(host);
      if (host[i] == '.') {
        ++dots;
        leftmost = host + i;
      }
    }
    if (dots >= trailing + 2 && leftmost) {
      // One leading label removed.
      const char* first = std::strchr(host, '.');
      return PryleString(first + 1);
    }
  }
  return PryleString(host);
}

}  // namespace

PryleString domainOfUrlText(const char* text, bool exact) {
  if (!text) return PryleString("");
  for (int depth = 0; depth < 2; ++depth) {
    if (isNetworkSchemeUrl(text)) {
      const UrlRecord record(text);
      return domainOfHost(record.hostNameOrPart(), exact);
    }
    if (const char* rest = matchPrefixIgnoreCaseAfterSpace(text, "xmlsocket://")) {
      PryleString http;
      http.format("http://%s/", rest);
      return domainOfUrlText(http.text(), exact);
    }
    const UrlRecord record(text);
    if (record.urlKind() == UrlKind::NetworkPath) {
      PryleString http;
      http.format("http://%s/", record.hostPart.text() ? record.hostPart.text() : "");
      return domainOfUrlText(http.text(), exact);
    }
    break;
  }
  // Text without a recognised host is its own domain.
  return PryleString(text);
}

bool isNetworkSchemeUrl(const char* text) {
  if (!text) return false;
  for (const char* scheme : {"http://", "https://", "ftp://", "rtmp://"})
    if (matchPrefixIgnoreCaseAfterSpace(text, scheme)) return true;
  return false;
}

bool isScriptSchemeUrl(const char* text) {
  if (!text) return false;
  // Repeats until a full pass finds no wrapper, since removing one may uncover another that stands
  // earlier in the list.
  for (bool again = true; again;) {
    again = false;
    for (const char* prefix : {"pcast:", "feed:", "jar:", "mhtml:", "blob:"})
      if (const char* next = matchPrefixIgnoreCaseAfterSpace(text, prefix)) {
        text = next;
        again = true;
      }
  }
  const char* colon = std::strchr(text, ':');
  if (!colon) return false;
  std::string scheme;
  // Characters other than ASCII letters and digits are left out before the comparison, so "java
  // script:" is still seen as "javascript".
  for (const char* p = text; p != colon; ++p)
    if (isAsciiAlnum(*p)) scheme += static_cast<char>(asciiToLower(static_cast<uint8_t>(*p)));
  // "script" alone is no script scheme: something must come before it.
  if (scheme.size() > 6 && scheme.compare(scheme.size() - 6, 6, "script") == 0) return true;
  return scheme.rfind("data", 0) == 0 || scheme.rfind("kjcommand", 0) == 0;
}

bool originUrl(const UrlRecord& record, UrlRecord* out) {
  if (record.kind != 0 || !record.url.text()) return false;
  // ^[A-Za-z0-9]+://[^/?#]+
  const char* u = record.url.text();
  const char* p = u;
  while (isAsciiAlnum(*p)) ++p;
  if (p == u || std::strncmp(p, "://", 3) != 0) return false;
  p += 3;
  const char* host = p;
  while (*p && *p != '/' && *p != '?' && *p != '#') ++p;
  if (p == host) return false;
  PryleString cut;
  cut.assign(u, static_cast<int>(p - u));
  cut.appendChar('/');
  out->assign(cut.text(), nullptr, UrlRecord::Resolve::No);
  return true;
}

void stripDefaultPort(const char* text, PryleString* out) {
  const UrlRecord record(text);
  // The record reports 80 even when no port is written, hence the search for ":80" in the text.
  // That search alone would also match ":8080", which the port test rules out.
  const bool http = matchPrefixIgnoreCaseAfterSpace(text, "http:") && record.port == 80 && std::strstr(text, ":80");
  const bool https =
      matchPrefixIgnoreCaseAfterSpace(text, "https:") && record.port == 443 && std::strstr(text, ":443");
  if (http || https) {
    *out = http ? "http://" : "https://";
    out->append(record.hostPart.text());
    out->append(record.path.text());
  } else {
    *out = text;
  }
}

PryleString escapeSpacesInUrl(const char* text) {
  PryleString out("");
  if (!text) return out;
  const char* b = text;
  const char* e = text + std::strlen(text);
  while (b < e && isUrlSpace(*b)) ++b;
  while (e > b && isUrlSpace(e[-1])) --e;
  for (; b < e; ++b) {
    if (*b == ' ') {
      out.append("%20");
    } else {
      out.appendChar(*b);
    }
  }
  return out;
}

bool hasNonAsciiBeforeQuery(const char* text) {
  for (const char* p = text; p && *p && *p != '?'; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

void decodeDotAndSlashEscapes(const char* text, PryleString* out) {
  *out = "";
  // One pass only, and decoded output is not scanned again: "%252E" stays as it is.
  for (const char* p = text; p && *p; ++p) {
    if (p[0] == '%' && p[1] == '2' && (p[2] == 'E' || p[2] == 'e' || p[2] == 'F' || p[2] == 'f')) {
      out->appendChar(p[2] == 'E' || p[2] == 'e' ? '.' : '/');
      p += 2;
    } else {
      out->appendChar(*p);
    }
  }
}

bool canonicalizeUrlPath(const char* url, PryleString* out) {
  // Cleared first, so a false return leaves `out` empty.
  out->clear();
  const char* sep = url ? std::strstr(url, "://") : nullptr;
  if (!sep) return false;
  const char* start = sep + 3;
  const char* end = start;
  while (*end && *end != '?') ++end;
  struct Segment {
    const char* begin;
    const char* end;
  };
  std::vector<Segment> stack;
  int separators = 0;
  const char* p = start;
  const char* lastBegin = start;
  for (;;) {
    const char* q = p;
    while (q != end && *q != '/') ++q;
    // Exactly two dots, each '.' or %2E.
    auto dot = [](const char*& c, const char* limit) {
      if (c < limit && *c == '.') return ++c, true;
      if (limit - c >= 3 && c[0] == '%' && c[1] == '2' && (c[2] == 'E' || c[2] == 'e')) return c += 3, true;
      return false;
    };
    const char* c = p;
    // The segment must end right after the second dot, so "..." is an ordinary name. Single dots
    // and empty segments are kept too.
    const bool dots = dot(c, q) && dot(c, q) && c == q;
    lastBegin = p;
    if (dots) {
      if (stack.size() < 2) return false;
      stack.pop_back();
    } else {
      stack.push_back({p, q});
    }
    if (q == end) break;
    // At most 98 slashes are accepted after "://"; the next one makes the call fail.
    if (++separators > 98) return false;
    p = q + 1;
  }
  PryleString result;
  result.assign(url, static_cast<int>(start - url));
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i) result.appendChar('/');
    // Each segment begins at a different position in `url`, so comparing pointers identifies the
    // last one. Appending it without a length runs on to the terminator.
    if (stack[i].begin == lastBegin) {
      result.append(stack[i].begin);  // the last segment carries the query
    } else {
      result.append(stack[i].begin, static_cast<int>(stack[i].end - stack[i].begin));
    }
  }
  *out = result;
  return true;
}

// Walks the segments while counting depth. Strict mode reports any ".." before the query.
// Otherwise a ".." must have at least two names above it: "h/a/../b" passes, "h/../b" is reported.
bool pathClimbsAboveRoot(const char* text, bool strict) {
  if (!text) return false;
  int depth = 0;
  int dots = 0;
  bool name = false;
  for (const char* p = text;;) {
    const char c = *p;
    if (strict && c == '?') return false;
    size_t sepLen = 0;
    // The terminator acts as a separator, so a final ".." is judged before the walk ends.
    if (c == 0) {
      sepLen = 1;
    } else if (c == '/' || c == '\\') {
      sepLen = 1;
    } else if (c == '%' && ((p[1] == '2' && (p[2] == 'F' || p[2] == 'f')) || (p[1] == '5' && (p[2] == 'C' || p[2] == 'c')))) {
      sepLen = 3;
    }
    if (sepLen) {
      if (dots == 2 && !name) {
        if (strict || depth < 2) return true;
        --depth;
      } else if (name || dots >= 3) {
        // Three or more dots count as a name; an empty segment or a single dot leaves the depth
        // unchanged.
        ++depth;
      }
      if (c == 0) return false;
      dots = 0;
      name = false;
      p += sepLen;
      continue;
    }
    // Plain dots, %2E, %u002E and %C0%AE each add one, so "%2e." is recognised as two dots.
    if (c == '.') {
      ++dots;
      ++p;
    } else if (c == '%' && p[1] == '2' && (p[2] == 'E' || p[2] == 'e')) {
      ++dots;
      p += 3;
    } else if (c == '%' && (p[1] == 'u' || p[1] == 'U') && std::strncmp(p + 2, "002", 3) == 0 &&
               (p[5] == 'E' || p[5] == 'e')) {
      ++dots;
      p += 6;
    } else if (c == '%' && compareIgnoreCaseN(p, "%C0%AE", 6) == 0) {
      ++dots;
      p += 6;
    } else {
      name = true;
      ++p;
    }
  }
}

bool localPathKey(const char* text, PryleString* out) {
  *out = "";
  if (!text) return false;
  std::string copy = text;
  if (const size_t q = copy.find('?'); q != std::string::npos) copy.resize(q);
  if (const size_t h = copy.find('#'); h != std::string::npos) copy.resize(h);
  size_t prefixLen = 0;
  const bool drive = copy.size() >= 2 && ((copy[0] >= 'a' && copy[0] <= 'z') || (copy[0] >= 'A' && copy[0] <= 'Z')) &&
                     (copy[1] == ':' || copy[1] == '|');
  // Drive and share paths keep their backslashes; in other texts they become '/', so that the
  // prefixes below can match.
  if (!drive) {
    if (copy.size() >= 2 && copy[0] == '\\' && copy[1] == '\\') {
      prefixLen = 2;
    } else {
      for (char& c : copy)
        if (c == '\\') c = '/';
      for (const char* prefix : {"file:////", "file:///", "file://"})
        if (matchPrefixIgnoreCase(copy.c_str(), prefix)) {
          prefixLen = std::strlen(prefix);
          break;
        }
      if (!prefixLen)
        if (const size_t s = copy.find("://"); s != std::string::npos) prefixLen = s + 3;
    }
  }
  std::string key;
  for (size_t i = 0; i < prefixLen; ++i) key += static_cast<char>(asciiToLower(static_cast<uint8_t>(copy[i])));
  bool lastSep = false;
  for (size_t i = prefixLen; i < copy.size();) {
    char c = copy[i];
    size_t len = 1;
    if (c == '%' && i + 2 < copy.size() + 0 && copy[i + 1] == '2' && (copy[i + 2] == 'F' || copy[i + 2] == 'f')) {
      c = '/';
      len = 3;
    } else if (c == '%' && i + 2 < copy.size() && copy[i + 1] == '5' && (copy[i + 2] == 'C' || copy[i + 2] == 'c')) {
      c = '\\';
      len = 3;
    }
    const bool sep = c == '/' || c == '\\';
    // A run of separators, plain or escaped, shrinks to its first one: "a%5C/b" gives "a\b".
    if (!(sep && lastSep)) key += c;
    lastSep = sep;
    i += len;
  }
  out->assign(key.c_str(), static_cast<int>(key.size()));
  if (key.empty()) *out = "";
  return true;
}

void UrlRecord::securityDomainName(PryleString* out, SecurityContext* context, bool forceExact) const {
  if (kind == static_cast<int32_t>(UrlKind::File)) {
    *out = "local";
    return;
  }
  // A record without text leaves `out` as it was.
  if (!url.text()) return;
  bool exact = forceExact;
  if (!exact && context) {
    // Settings-manager content is always exact, and its switch is neither read nor locked. With
    // forceExact or a null context the switch is not touched either.
    exact = context->isSettingsManagerContent() || context->exactSettings();
    // Once read, the switch may not change any more.
    if (!context->isSettingsManagerContent()) context->lockExactSettings();
  }
  // Depends on the numeric order of UrlKind: kinds above File are reduced from their full URL,
  // those below from hostName, which holds no user information.
  if (kind > static_cast<int32_t>(UrlKind::File)) {
    *out = domainOfUrlText(url.text(), exact);
    return;
  }
  PryleString host(hostName.text() ? hostName.text() : "");
  hostToHttpUrl(&host);
  *out = domainOfUrlText(host.text(), exact);
}

namespace {

// Replaces each of the record's texts by `convert`'s copy when it gives one.
template <class Convert>
void convertTexts(UrlRecord& record, Convert convert) {
  for (PryleString* text : {&record.url, &record.hostPart, &record.path}) {
    if (!text->text()) continue;
    char* copy = convert(text->text());
    // A null or empty conversion keeps the old text. The copy belongs to this loop and is freed
    // only after the assignment has read it.
    if (copy && *copy) *text = copy;
    if (copy) runtimeFree(copy);
  }
}

}  // namespace

void UrlRecord::toUtf8FromCodePage(bool mark) {
  convertTexts(*this, [](const char* t) { return convertToUtf8(t, kEncodingSystemNative, NativeCodePage::MacRoman); });
  // Set whenever the caller asks, even if no text changed; it stays set until clear, which assign
  // and setFromPath call.
  if (mark) converted = true;
}

void UrlRecord::toSystemEncoding(bool mark) {
  convertTexts(*this, [](const char* t) { return systemEncodingCopy(t, NativeCodePage::MacRoman); });
  if (mark) converted = true;
}

}  // namespace qz
