/*
 * Reads cross-domain policies and decides which requests they grant. setPolicyUrl settles whether
 * a policy is the master one and which URLs its scope covers; parse fills the access and header
 * lists through addAllowEntry, and grants searches them. A site-control element and the
 * meta-policy header both write the shared site_ record and note their source there, by which
 * later values are ranked. The socket, port and socketHost fields must be set before setPolicyUrl,
 * which builds on them, and master must be settled before parse, because applySiteControl reads
 * it.
 */
#include "security/CrossDomainPolicy.h"

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/XmlTagScanner.h"
#include "security/IpAddress.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

constexpr int32_t kWarning = 2;
constexpr int32_t kError = 3;
constexpr const char kRoot[] = "cross-domain-policy";
constexpr const char kAccess[] = "allow-access-from";
constexpr const char kHeaders[] = "allow-http-request-headers-from";

// Printable ASCII without the space, '*', ',' and ':'. In a pattern list '*' closes a pattern and
// ',' parts two of them, so neither may count as part of a name.
bool isHeaderNameChar(unsigned char c) {
  return (c >= 0x21 && c <= 0x29) || c == 0x2B || (c >= 0x2D && c <= 0x39) || (c >= 0x3B && c <= 0x7E);
}

// Decimal digits, saturating far above any port.
const char* readNumber(const char* p, int32_t* out) {
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    // Above 1000000 the value is pinned at 1000001, so a long run of digits cannot overflow. The
    // highest value reached, 1000000 * 10 + 9, still fits int32_t, and it fails the 65535 port
    // check like the pinned one.
    value = value > 1000000 ? 1000001 : value * 10 + (*p - '0');
    ++p;
  }
  *out = static_cast<int32_t>(value);
  // A result equal to the `p` passed in means that no digit was read; callers must test for it,
  // because *out is then 0.
  return p;
}

}  // namespace

const char* metaPolicyName(int32_t value) {
  static const char* const kNames[] = {"", "all", "by-content-type", "by-ftp-filename", "master-only", "none"};
  // A number outside 1 to 5 gives empty text, not null, so the result can go straight into a
  // message.
  return value >= 1 && value <= 5 ? kNames[value] : "";
}

const char* CrossDomainPolicy::url() const {
  // Once finalUrl is set, the transport tests and messages follow it, while scope and master are
  // still taken from policyUrl.
  if (finalUrl.length() > 0) return finalUrl.text();
  return policyUrl.text() ? policyUrl.text() : "";
}

CrossDomainPolicy::Transport CrossDomainPolicy::transportKind() const {
  // The socket flag outranks the URL's text. The colon in each prefix keeps "http:" from matching
  // an "https:" URL.
  if (socket) return kSocket;
  const char* u = url();
  if (matchPrefixIgnoreCaseAfterSpace(u, "http:")) return kHttp;
  if (matchPrefixIgnoreCaseAfterSpace(u, "https:")) return kHttps;
  if (matchPrefixIgnoreCaseAfterSpace(u, "ftp:")) return kFtp;
  return kOther;
}

bool isByteOrderMarkText(const XmlTag& tag) {
  if (tag.kind != kXmlText || !tag.text) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(tag.text);
  // Each byte is read only after the one before it has matched, so a short text is not read past
  // its NUL.
  if ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)) {
    p += 2;
  } else if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    p += 3;
  } else {
    return false;
  }
  for (; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  return true;
}

bool isLocalSocketAddress(const PolicyOwner* owner, const SocketAddress& address) {
  IpAddress ip;
  if (ip.fromSocketAddress(address) && (ip.isLoopback() || ip.isLinkLocal())) return true;
  // An address that is neither loopback nor link-local can still be one the owner knows as its
  // own; without an owner that question is left out.
  return owner && owner->isOwnAddress(address);
}

// Consumes tags up to the end tag that matches `open`, calling itself for nested elements. False
// means wrong nesting, an unexpected kind of tag or text that stopped early, and parse then
// rejects the whole policy.
bool CrossDomainPolicy::skipElement(XmlTagScanner& scanner, const XmlTag& open) {
  if (!open.text || open.text[0] == '/') return false;
  if (open.selfClosing) return true;
  for (;;) {
    XmlTag tag;
    if (scanner.nextTag(&tag) != kXmlOk) return false;
    switch (tag.kind) {
      case kXmlText:
      case kXmlCData:
        continue;
      case kXmlElement:
        // Inner elements take their own end tags in the recursive call, so an end tag seen here
        // must be the one for `open`: after "a", the tags "b", "/b", "/a" succeed, while "b",
        // "/b", "/c" fail.
        if (tag.text[0] == '/') return std::strcmp(tag.text + 1, open.text) == 0;
        if (!skipElement(scanner, tag)) return false;
        continue;
      default:
        return false;
    }
  }
}

// Walks the tags once. inRoot and rootClosed tell whether the walk is before, inside or after the
// root; openAccess and openHeaders mark an allow element still waiting for its end tag. Setting
// valid to false ends the loop, since `continue` also reaches the loop's test.
bool CrossDomainPolicy::parse(const char* text) {
  accessList.clear();
  headerList.clear();
  XmlTagScanner scanner;
  scanner.setText(text ? text : "", 6, false, XmlTagScanner::CopyText::No, true);
  bool inRoot = false;
  bool rootClosed = false;
  bool openAccess = false;
  bool openHeaders = false;
  bool siteControlSeen = false;
  bool first = true;
  bool valid = true;
  for (; valid; first = false) {
    XmlTag tag;
    const int result = scanner.nextTag(&tag);
    // The end of the text only stops the loop. Whether the root was closed is judged after it, so
    // text that stops inside the root fails there.
    if (result == kXmlEnd) break;
    if (result != kXmlOk) {
      valid = false;
      break;
    }
    if (tag.kind == kXmlText) {
      // Only a byte-order mark at the very start.
      valid = first && isByteOrderMarkText(tag);
      continue;
    }
    if (tag.kind == kXmlDeclaration || tag.kind == kXmlDoctype) {
      // A declaration or doctype may stand only before the root.
      valid = !inRoot && !rootClosed;
      continue;
    }
    if (tag.kind != kXmlElement || !tag.text) {
      valid = false;
      continue;
    }
    const char* name = tag.text;
    const bool end = name[0] == '/';
    if (!inRoot) {
      // The root, once.
      if (rootClosed || end || std::strcmp(name, kRoot) != 0) {
        valid = false;
      } else if (tag.selfClosing) {
        // A self-closing root is a complete policy without entries: valid, but granting nothing.
        rootClosed = true;
      } else {
        inRoot = true;
      }
      continue;
    }
    if (end) {
      const char* closed = name + 1;
      // The root cannot close while an allow element is open.
      if (std::strcmp(closed, kRoot) == 0 && !openAccess && !openHeaders) {
        inRoot = false;
        rootClosed = true;
      } else if (std::strcmp(closed, kAccess) == 0 && openAccess) {
        openAccess = false;
      } else if (std::strcmp(closed, kHeaders) == 0 && openHeaders) {
        openHeaders = false;
      } else {
        valid = false;
      }
      continue;
    }
    // Allow elements take no child elements, and the root does not nest.
    if (std::strcmp(name, kRoot) == 0 || openAccess || openHeaders) {
      valid = false;
      continue;
    }
    if (std::strcmp(name, "site-control") == 0) {
      if (!tag.selfClosing || siteControlSeen) {
        valid = false;
        continue;
      }
      siteControlSeen = true;
      applySiteControl(tag.getAttribute("permitted-cross-domain-policies"));
    } else if (std::strcmp(name, kAccess) == 0 || std::strcmp(name, kHeaders) == 0) {
      // Index 6 is the first letter after "allow-": 'a' in one name, 'h' in the other. Unless it
      // closes itself, the element stays open until its end tag.
      const bool access = name[6] == 'a';  // "allow-access-from"
      (access ? openAccess : openHeaders) = !tag.selfClosing;
      const char* domain = tag.getAttribute("domain");
      const bool added =
          access ? addAllowEntry(List::Access, domain, tag.getAttribute("secure"), nullptr, tag.getAttribute("to-ports"))
                 : addAllowEntry(List::Headers, domain, tag.getAttribute("secure"), tag.getAttribute("headers"),
                                 nullptr);
      // A refused entry costs a warning and its own grant; the policy stays valid and its other
      // entries count.
      if (!added) log(kWarning, 86, {access ? kAccess : kHeaders, domain ? domain : "", url()});
    } else if (std::strcmp(name, "tls-required") == 0) {
      const char* rest = socket ? matchPrefixIgnoreCaseAfterSpace(policyUrl.text(), "xml") : nullptr;
      if (rest && matchPrefixIgnoreCaseAfterSpace(policyUrl.text(), "xmlsocket://")) {
        PryleString tls("tls");
        tls.append(rest);
        if (owner_) owner_->queueTlsPolicy(*this, tls.text());
        valid = false;
        continue;
      }
      valid = skipElement(scanner, tag);
    } else {
      // Unknown elements are passed over with all they contain, provided that they are well
      // nested.
      valid = skipElement(scanner, tag);
    }
  }
  valid = valid && rootClosed && !inRoot;
  if (!valid) {
    // Entries were added as they were met, so a fault late in the text must take back the earlier
    // ones.
    accessList.clear();
    headerList.clear();
  }
  return valid;
}

// Judges by the first element and changes no member. Text that does not yet hold a complete tag
// gives true, so true can also mean "undecided".
bool CrossDomainPolicy::looksLikePolicy(const char* text) const {
  XmlTagScanner scanner;
  scanner.setText(text ? text : "", 6, false, XmlTagScanner::CopyText::No, true);
  for (bool first = true;; first = false) {
    XmlTag tag;
    if (scanner.nextTag(&tag) != kXmlOk) return true;  // nothing complete yet
    if (tag.kind == kXmlDeclaration || tag.kind == kXmlDoctype) continue;
    if (first && isByteOrderMarkText(tag)) continue;
    return tag.kind == kXmlElement && tag.text && std::strcmp(tag.text, kRoot) == 0;
  }
}

void CrossDomainPolicy::applySiteControl(const char* value) {
  // 1.-2.
  if (!master) {
    log(kWarning, 72, {url()});
    return;
  }
  // Tested after the master check, so a policy that is not the master gets its warning even when
  // the attribute is missing.
  if (!value) return;
  // 3.
  int32_t mapped;
  const Transport transport = transportKind();
  if (std::strcmp(value, "all") == 0) {
    mapped = kMetaAll;
  } else if (std::strcmp(value, "by-content-type") == 0) {
    // A value that does not suit the transport is reported and leaves the site's record untouched.
    if (transport != kHttp && transport != kHttps) return log(kError, 73, {url()});
    mapped = kMetaByContentType;
  } else if (std::strcmp(value, "by-ftp-filename") == 0) {
    if (transport != kFtp) return log(kError, 74, {url()});
    mapped = kMetaByFtpFilename;
  } else if (std::strcmp(value, "master-only") == 0) {
    mapped = kMetaMasterOnly;
  } else if (std::strcmp(value, "none") == 0) {
    mapped = kMetaNone;
  } else if (std::strcmp(value, "none-this-response") == 0) {
    return log(kError, 75, {url()});
  } else {
    return log(kError, 76, {url(), value});
  }
  // 4.
  if (!site_) return;
  MetaPolicy& pair = socket ? site_->socket : site_->http;
  // Only a record without a source is filled. Against a header's value this one loses, with an
  // error if the two differ; an earlier site-control value is kept silently.
  if (pair.source == kMetaSourceNotKnown) {
    pair.value = mapped;
    pair.source = kMetaSourceSiteControl;
  } else if (pair.source == kMetaSourceHeader && pair.value != mapped) {
    log(kError, 77, {value, url(), metaPolicyName(pair.value)});
  }
}

// Reduces a comma-separated list to one candidate and merges that into the site's http record.
// "none-this-response" is passed back through the flag alone and does not touch the record.
void CrossDomainPolicy::applyMetaPolicyHeader(const char* text, bool* noneThisResponse) {
  *noneThisResponse = false;
  if (!text) return;
  int32_t candidate = 0;
  bool conflict = false;
  for (const char* p = text; *p;) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) break;
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    PryleString token;
    token.assign(p, static_cast<int>(end - p));
    p = end;
    // Stays 0 for "none-this-response", "by-ftp-filename" and unknown words, which therefore
    // neither become the candidate nor count as a conflict.
    int32_t value = 0;
    if (equalsIgnoreCase(token.text(), "none-this-response")) {
      *noneThisResponse = true;
    } else if (equalsIgnoreCase(token.text(), "all")) {
      value = kMetaAll;
    } else if (equalsIgnoreCase(token.text(), "by-content-type")) {
      value = kMetaByContentType;
    } else if (equalsIgnoreCase(token.text(), "master-only")) {
      value = kMetaMasterOnly;
    } else if (equalsIgnoreCase(token.text(), "none")) {
      value = kMetaNone;
    } else if (equalsIgnoreCase(token.text(), "by-ftp-filename")) {
      log(kError, 68, {url()});
    } else {
      log(kError, 67, {url(), text});
    }
    if (value) {
      // The larger number wins. By metaPolicyName's numbering "all, master-only" holds 1 and 4, is
      // reported as a conflict and leaves 4.
      if (candidate && candidate != value) conflict = true;
      if (value > candidate) candidate = value;
    }
  }
  if (conflict) log(kError, 69, {url(), text});
  if (!candidate || !site_) return;
  MetaPolicy& pair = site_->http;
  // An equal value is taken over too, because that marks its source as the header, and later
  // headers are then ranked against it by number.
  if (pair.source == kMetaSourceNotKnown || pair.value == candidate) {
    pair.value = candidate;
    pair.source = kMetaSourceHeader;
  } else if (pair.source != kMetaSourceHeader || candidate >= pair.value) {
    // A header replaces a site-control value whatever the two are, but an earlier header's value
    // only by a larger number. The old value is saved before the overwrite because the message
    // names it.
    const int32_t previous = pair.value;
    pair.value = candidate;
    pair.source = kMetaSourceHeader;
    log(kError, 70, {text, url(), metaPolicyName(previous)});
  } else {
    // Here an earlier header's value is the larger and stays: after "master-only" (4), "all" (1)
    // changes nothing but is reported.
    log(kError, 70, {text, url(), metaPolicyName(pair.value)});
  }
}

// Builds the whole entry before adding it, so a refusal at any step leaves the list as it was.
bool CrossDomainPolicy::addAllowEntry(List list, const char* domain, const char* secure, const char* headers,
                                      const char* toPorts) {
  // 1.
  if (!domain) return false;
  const Transport transport = transportKind();
  // 2.-3.
  PolicyAllowEntry entry;
  // The attribute counts for sockets and https. Over another transport it is reported and then
  // treated as absent, so secure="true" in an http policy still ends with allowInsecure true.
  bool useSecure = secure != nullptr;
  if (secure) {
    if (socket) {
      // Only a warning: for a socket whose address is unknown or not local the attribute still
      // takes effect.
      if (!address.valid() || !isLocalSocketAddress(owner_, address)) log(kWarning, 92, {url(), socketHost.text()});
    } else if (transport != kHttps) {
      log(kWarning, 91, {url()});
      useSecure = false;
    }
  }
  if (useSecure && equalsIgnoreCase(secure, "true")) {
    entry.allowInsecure = false;
  } else if (useSecure && equalsIgnoreCase(secure, "false")) {
    entry.allowInsecure = true;
  } else if (!useSecure || equalsIgnoreCase(secure, "default")) {
    // By default an https policy shuts out insecure requesters and the others let them in.
    entry.allowInsecure = transport != kHttps;
  } else {
    // An unknown word such as "yes" refuses the entry; it does not fall back to the default.
    return false;
  }
  // 4.-5.
  if (list == List::Headers && !parseHeaderPatternList(headers, &entry.headers)) return false;
  // A socket entry must name its ports. A headers entry is given none by parse, so it is refused
  // in a socket policy.
  if (socket && !parsePortRanges(toPorts, &entry.ports)) return false;
  // 6.
  const bool wildcardName = domain[0] == '*' && domain[1] == '.' && isValidPolicyDomainName(domain + 2);
  if (std::strcmp(domain, "*") == 0 || wildcardName || isValidPolicyDomainName(domain)) {
    entry.domain = domain;
  } else {
    IpAddress ip;
    if (!ip.parse(domain, IpAddress::Brackets::Required) && !ip.parse(domain, IpAddress::Brackets::Forbidden))
      return false;
    entry.domain = ip.toString();
  }
  // 7.
  (list == List::Access ? accessList : headerList).push_back(std::move(entry));
  return true;
}

// Accepts "*" alone, or names parted by single commas with no spaces. One bad item empties the
// list and refuses it all.
bool parseHeaderPatternList(const char* text, std::vector<PryleString>* out) {
  out->clear();
  if (!text || !*text) return false;
  if (std::strcmp(text, "*") == 0) {
    out->emplace_back("*");
    return true;
  }
  for (const char* p = text;;) {
    const char* start = p;
    while (isHeaderNameChar(static_cast<unsigned char>(*p))) ++p;
    if (p == start) {
      out->clear();
      return false;
    }
    // One '*' may close a pattern: "X-*" passes, "X-*Y" fails at the comma test below, and "*X"
    // fails above because it starts with no name character.
    if (*p == '*') ++p;
    PryleString pattern;
    pattern.assign(start, static_cast<int>(p - start));
    out->push_back(pattern);
    if (*p == 0) return true;
    if (*p != ',') {
      out->clear();
      return false;
    }
    // After a closing comma the next round finds no name and refuses the list.
    ++p;
  }
}

// Malformed text refuses the whole list, while a well-formed range out of bounds is only dropped
// with a warning. False is also the answer when no range is left, which makes addAllowEntry refuse
// the entry.
bool CrossDomainPolicy::parsePortRanges(const char* text, std::vector<PortRange>* out) const {
  out->clear();
  if (!text || !*text) return false;
  if (std::strcmp(text, "*") == 0) {
    out->push_back({true, 0, 0});
    return true;
  }
  // With port 8080, "80-2000" is cut to 1024-2000 and "80" is dropped; with port 843 both are kept
  // as written.
  const bool high = socket && port >= 1024;  // served from an unprivileged port
  for (const char* p = text; *p;) {
    const char* start = p;
    int32_t low = 0;
    int32_t top = 0;
    const char* q = readNumber(p, &low);
    if (q == p) {
      out->clear();
      return false;
    }
    p = q;
    if (*p == '-') {
      ++p;
      q = readNumber(p, &top);
      if (q == p) {
        out->clear();
        return false;
      }
      p = q;
    } else {
      // A single number is a range of one port.
      top = low;
    }
    // 1. A server on an unprivileged port grants no privileged port.
    if (high && low >= 1 && low <= 1023 && top >= 1024) low = 1024;
    // 2.
    if (low < 1 || low > 65535 || (high && low < 1024) || top < 1 || top > 65535 || top < low ||
        (high && top < 1024)) {
      PryleString range;
      range.assign(start, static_cast<int>(p - start));
      log(kWarning, 85, {range.text(), url()});
    } else {
      out->push_back({false, low, top});
    }
    // 3.
    if (*p == ',') {
      // A closing comma is accepted here, unlike in a header list: the loop meets the NUL and
      // ends.
      ++p;
    } else if (*p) {
      out->clear();
      return false;
    }
  }
  return !out->empty();
}

PryleString policyUrlFor(const char* url, int32_t form) {
  if (!url) url = "";
  PryleString host;
  int32_t port = 0;
  bool tls = false;
  const bool socketUrl = parseSocketUrl(url, &host, &port, &tls);
  PryleString out;
  switch (form) {
    case 0: {
      const char* sep = std::strstr(url, "://");
      if (!sep) return PryleString(url);
      const char* slash = std::strchr(sep + 3, '/');
      out.assign(url, slash ? static_cast<int>(slash - url) : -1);
      out.append("/crossdomain.xml");
      return out;
    }
    case 1:
      // tls is set only when the whole URL parsed, so the prefix is tested again for a URL that
      // did not.
      out = tls || matchPrefixIgnoreCaseAfterSpace(url, "tlssocket://") ? "tlssocket://" : "xmlsocket://";
      out.append(socketUrl ? host.text() : "");
      out.append(":843");
      return out;
    case 3:
      out = "http://";
      out.append(socketUrl ? host.text() : "");
      out.append("/crossdomain.xml");
      return out;
    default:
      return PryleString(url);
  }
}

PryleString policyScope(const char* url) {
  PryleString stripped;
  stripDefaultPort(url ? url : "", &stripped);
  const char* text = stripped.text();
  const char* sep = std::strstr(text, "://");
  const char* from = sep ? sep + 3 : text;
  const char* end = from;
  while (*end && *end != '?' && *end != '#') ++end;
  const char* lastSlash = nullptr;
  for (const char* p = from; p != end; ++p)
    if (*p == '/') lastSlash = p;
  PryleString scope;
  if (lastSlash) {
    scope.assign(text, static_cast<int>(lastSlash + 1 - text));
  } else {
    scope.assign(text, static_cast<int>(end - text));
    scope.appendChar('/');
  }
  return scope;
}

void CrossDomainPolicy::setPolicyUrl(const char* url) {
  policyUrl = url ? url : "";
  if (socket) {
    // NOTE: the scope ends with the ':' before the port, so that a policy of
    // host h covers h's ports and never those of a host whose name merely
    // begins with h.
    master = port == 843;
    // One socket policy covers both socket schemes, hence the two scopes.
    scope = "xmlsocket://";
    scope.append(socketHost.text());
    scope.appendChar(':');
    secondScope = "tlssocket://";
    secondScope.append(socketHost.text());
    secondScope.appendChar(':');
    return;
  }
  const PryleString root = policyUrlFor(policyUrl.text(), 0);
  master = root == policyUrl;
  scope = policyScope(policyUrl.text());
  // coversUrl treats its target's host in the same way; the two texts are compared as prefixes, so
  // both need the same form.
  canonicalizeUrlHost(&scope);
  // Drops what an earlier socket URL may have left. An empty scope covers nothing.
  secondScope.clear();
}

bool CrossDomainPolicy::coversUrl(const char* target) const {
  PryleString decoded;
  // Escapes are decoded before the path is folded; in the other order an escaped ".." would pass
  // the folding unseen and the prefix test would compare the wrong folder.
  decodeDotAndSlashEscapes(target, &decoded);
  PryleString folded;
  if (!canonicalizeUrlPath(decoded.text(), &folded)) return false;
  PryleString url;
  stripDefaultPort(folded.text(), &url);
  url.appendChar('/');
  canonicalizeUrlHost(&url);
  auto under = [&](const PryleString& s) {
    return s.length() > 0 && compareIgnoreCaseN(url.text(), s.text(), static_cast<size_t>(s.length())) == 0;
  };
  return under(scope) || under(secondScope);
}

namespace {

bool headerMatches(const PryleString& pattern, const char* name) {
  const char* p = pattern.text();
  const int n = pattern.length();
  if (n == 1 && p[0] == '*') return true;
  // The closing '*' is left out of the comparison: "X-*" compares two characters and matches
  // "x-foo".
  if (n > 0 && p[n - 1] == '*') return compareIgnoreCaseN(name, p, static_cast<size_t>(n - 1)) == 0;
  return equalsIgnoreCase(name, p);
}

bool domainGranted(const char* entry, const char* domain) {
  if (std::strcmp(entry, "*") == 0) return true;
  // A requester given as "*" is granted by the entry "*" alone, not by one like "*.example.com".
  if (std::strcmp(domain, "*") == 0) return false;
  // "*.name" (any run of '*' and '.' before the name) grants the name and its subdomains.
  const char* name = entry;
  while (*name == '*' || *name == '.') ++name;
  if (name != entry && entry[0] == '*') {
    if (equalsIgnoreCase(domain, name)) return true;
    const size_t dl = std::strlen(domain);
    const size_t nl = std::strlen(name);
    return dl > nl && domain[dl - nl - 1] == '.' && equalsIgnoreCase(domain + dl - nl, name);
  }
  return equalsIgnoreCase(entry, domain);
}

}  // namespace

// One entry must pass all the tests by itself; ports, headers and domain are not put together from
// several entries. A null `headers` or a requestPort of 0 leaves that test out.
bool CrossDomainPolicy::grants(List list, const char* domain, bool insecure, const std::vector<PryleString>* headers,
                               int32_t requestPort) const {
  if (!domain) return false;
  // 1. Ports: socket policies only; an unprivileged server grants no privileged port.
  if (requestPort != 0 && (!socket || (port >= 1024 && requestPort < 1024))) return false;
  for (const PolicyAllowEntry& entry : list == List::Access ? accessList : headerList) {
    if (insecure && !entry.allowInsecure) continue;
    if (requestPort != 0) {
      bool inRange = false;
      for (const PortRange& r : entry.ports)
        if (r.any || (requestPort >= r.low && requestPort <= r.high)) inRange = true;
      if (!inRange) continue;
    }
    if (headers) {
      // Each requested header needs a matching pattern in this same entry; an empty request list
      // passes.
      bool all = true;
      for (const PryleString& name : *headers) {
        bool one = false;
        for (const PryleString& pattern : entry.headers)
          if (headerMatches(pattern, name.text() ? name.text() : "")) one = true;
        if (!one) all = false;
      }
      if (!all) continue;
    }
    if (domainGranted(entry.domain.text(), domain)) return true;
  }
  return false;
}

// At least one letter or '-' is needed, which sends numeric addresses on to the callers' address
// parsing, and a ':' rules out IPv6 text.
bool isValidPolicyDomainName(const char* text) {
  if (!text || !*text) return false;
  const size_t n = std::strlen(text);
  if (text[0] == '.' || text[n - 1] == '.' || text[0] == '[' || text[n - 1] == ']') return false;
  bool named = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == ':' || (c == '.' && i > 0 && text[i - 1] == '.')) return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') named = true;
  }
  return named;
}

// Writes its outputs only when the whole URL is good, and `tls` may be null. An address, with or
// without brackets, comes out in toString's form.
bool parseSocketUrl(const char* url, PryleString* host, int32_t* port, bool* tls) {
  if (!url) return false;
  const char* rest = matchPrefixIgnoreCaseAfterSpace(url, "xmlsocket://");
  bool secure = false;
  if (!rest && (rest = matchPrefixIgnoreCaseAfterSpace(url, "tlssocket://"))) secure = true;
  if (!rest) return false;
  PryleString name;
  // -1 lies outside the accepted range, so a port left unset fails the check below.
  int32_t number = -1;
  const char* end = splitHostPort(rest, &name, &number);
  if (!end || *end || number < 1 || number > 65535) return false;
  IpAddress address;
  if (address.parse(name.text(), IpAddress::Brackets::Required) ||
      address.parse(name.text(), IpAddress::Brackets::Forbidden)) {
    *host = address.toString();
  } else if (isValidPolicyDomainName(name.text())) {
    *host = name;
  } else {
    return false;
  }
  *port = number;
  if (tls) *tls = secure;
  return true;
}

}  // namespace qz
