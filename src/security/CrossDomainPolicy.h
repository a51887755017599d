#pragma once
// One cross-domain policy file of a site: the XML document a site serves
// (over HTTP, HTTPS, FTP or a socket) to say which other origins may read
// from it (allow-access-from), which request headers they may send
// (allow-http-request-headers-from), and which other policy files of the
// site count (site-control, and the meta-policy response header). The
// parser turns a received document into the two ordered allow lists; an
// invalid document leaves both empty. Player's thread only.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "memory/base/PryleString.h"
#include "memory/base/SocketAddress.h"

namespace qz {

class XmlTagScanner;
struct XmlTag;

/// Meta-policy values, as named in documents and headers.
enum MetaPolicyValue : int32_t {
  kMetaUnknown = 0,
  kMetaAll = 1,
  kMetaByContentType = 2,
  kMetaByFtpFilename = 3,
  kMetaMasterOnly = 4,
  kMetaNone = 5,
};
/// Where a site's meta-policy value came from.
enum MetaPolicySource : int32_t {
  kMetaSourceNotKnown = 0,
  kMetaSourceAssumed = 1,
  kMetaSourceDefault = 2,
  kMetaSourceContentType = 3,
  kMetaSourceHeader = 4,
  kMetaSourceSiteControl = 5,
};
/// "all", "by-content-type", ...; "" for values outside 1-5.
const char* metaPolicyName(int32_t value);

struct MetaPolicy {
  int32_t value = kMetaUnknown;
  int32_t source = kMetaSourceNotKnown;
};

/// The meta-policies of one site, shared by its policy files.
struct PolicySite {
  MetaPolicy http;    ///< For HTTP, HTTPS and FTP policy files.
  MetaPolicy socket;  ///< For socket policy files.
};

struct PortRange {
  bool any = false;  ///< "*": every port.
  int32_t low = 0;   ///< Inclusive bounds when not `any`.
  int32_t high = 0;
};

struct PolicyAllowEntry {
  PryleString domain;  ///< "*", "*." + name, a name, or a canonical address text.
  bool allowInsecure = true;
  std::vector<PryleString> headers;  ///< Header entries: patterns ("*", "X-*", names).
  std::vector<PortRange> ports;      ///< Socket policies: allowed ports.
};

/// What a policy needs of the manager that owns it.
class PolicyOwner {
 public:
  virtual ~PolicyOwner() = default;
  /// A numbered console message: level 0 information, 2 warning, 3 error.
  virtual void log(int32_t level, int32_t number, std::initializer_list<const char*> args) = 0;
  /// A tls-required element in a plain socket policy: fetch `url` (the
  /// "tlssocket://" form) for the same site, host, address and port.
  virtual void queueTlsPolicy(const class CrossDomainPolicy& plain, const char* url) = 0;
  /// One of the device's own addresses (beyond loopback and link-local).
  virtual bool isOwnAddress(const SocketAddress&) const { return false; }
};

class CrossDomainPolicy {
 public:
  enum class List : int32_t { Access = 0, Headers = 1 };
  /// Transport kinds: 1 http, 2 https, 3 ftp, 4 socket, 0 other.
  enum Transport : int32_t { kOther = 0, kHttp = 1, kHttps = 2, kFtp = 3, kSocket = 4 };

  CrossDomainPolicy(PolicyOwner* owner, PolicySite* site) : owner_(owner), site_(site) {}

  /// Walks the document; false (both lists emptied) for an invalid one.
  bool parse(const char* text);
  /// Whether the text received so far can still be a policy document.
  bool looksLikePolicy(const char* text) const;
  /// Skips an element with all its content; false at an end tag, a
  /// mismatched end, a declaration or the end of text.
  static bool skipElement(XmlTagScanner& scanner, const XmlTag& open);
  bool addAllowEntry(List list, const char* domain, const char* secure, const char* headers, const char* toPorts);
  void applySiteControl(const char* value);
  /// The meta-policy response header; sets `noneThisResponse` when it says so.
  void applyMetaPolicyHeader(const char* text, bool* noneThisResponse);
  Transport transportKind() const;
  /// Stores the URL asked for and recomputes the master flag and the scope
  /// (the file's directory; for sockets the host's socket URLs).
  void setPolicyUrl(const char* url);
  /// Whether `target` lies under the scope (escaped dots and slashes
  /// decoded, ".." folded: a target climbing out is never covered).
  bool coversUrl(const char* target) const;
  /// Whether an entry of the list admits `domain` (the requester's, "*" for
  /// localWithNetwork content), with every header name of `headers` when
  /// given, and `port` when not 0 (socket policies only).
  bool grants(List list, const char* domain, bool insecure, const std::vector<PryleString>* headers,
              int32_t port) const;
  /// The final URL when known, else the policy URL.
  const char* url() const;

  bool socket = false;
  bool master = false;
  bool explicitLocation = false;
  PryleString policyUrl;
  PryleString finalUrl;
  PryleString socketHost;
  PryleString scope;
  PryleString secondScope;  ///< Sockets: the TLS form of the scope.
  SocketAddress address;  ///< Valid when the remote address is known.
  int32_t port = 0;
  /// Sockets: why the last fetch failed (0 none, 1 too big, 2 not a policy).
  int32_t failureReason = 0;
  std::vector<PolicyAllowEntry> accessList;
  std::vector<PolicyAllowEntry> headerList;

  PolicyOwner* owner() const { return owner_; }
  PolicySite* site() const { return site_; }

 private:
  void log(int32_t level, int32_t number, std::initializer_list<const char*> args) const {
    if (owner_) owner_->log(level, number, args);
  }
  bool parsePortRanges(const char* text, std::vector<PortRange>* out) const;

  PolicyOwner* owner_;
  PolicySite* site_;
};

/// The policy URL of a form: 0 the site's master file of an HTTP URL, 1 the
/// socket master (port 843), 2 the URL itself, 3 "http://" + host's master.
PryleString policyUrlFor(const char* url, int32_t form);
/// The directory a policy file at `url` covers.
PryleString policyScope(const char* url);
/// "xmlsocket://host:port" or "tlssocket://host:port": the host canonical
/// when it is an address, else a valid policy domain name; the port 1-65535
/// ending the text. `tls` (may be null) tells which scheme it was.
bool parseSocketUrl(const char* url, PryleString* host, int32_t* port, bool* tls = nullptr);
/// No empty labels, no ':', not bracketed, and at least one letter or '-'.
bool isValidPolicyDomainName(const char* text);
/// Header-name patterns: "*", or names (each may end in '*') joined by ','.
bool parseHeaderPatternList(const char* text, std::vector<PryleString>* out);
/// A text run of a byte-order mark followed only by white space.
bool isByteOrderMarkText(const XmlTag& tag);
/// Loopback or link-local (or, asked of `owner`, one of the device's own).
bool isLocalSocketAddress(const PolicyOwner* owner, const SocketAddress& address);

}  // namespace qz
