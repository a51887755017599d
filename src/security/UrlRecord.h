#pragma once
// The parsed form of a URL that the runtime passes around: every security
// context holds one for its content, every load the requested and the final
// one. Making a record classifies the URL by scheme into a UrlKind, splits
// out host, port and path, and applies the runtime's own normalisation (not
// a general URL standard: file paths are written colon-separated, relative
// resolution folds only leading "../"). Plain value; one thread at a time.

#include <cstdint>

#include "memory/base/PryleString.h"

namespace qz {

class SecurityContext;
class String;

enum class UrlKind : int32_t {
  Http = 0,         ///< http:, https: (and their escaped forms behind blob:)
  Ftp = 1,          ///< ftp:
  File = 2,         ///< file://, and every text no rule recognises
  Rtmp = 3,         ///< rtmp:, rtmpt:, rtmps:, rtmfp:
  NetworkPath = 4,  ///< //host/... naming a remote host
  App = 5,          ///< app:/
  AppStorage = 6,   ///< app-storage:/
  Ad = 7,           ///< ad://
  WebSocket = 8,    ///< ws://, wss://
};

class UrlRecord {
 public:
  enum class Resolve { No, Yes };

  UrlRecord() = default;
  /// `base` may be null; with Resolve::Yes the text is resolved against it.
  explicit UrlRecord(const char* text, const UrlRecord* base = nullptr, Resolve resolve = Resolve::No) {
    assign(text, base, resolve);
  }
  UrlRecord(const UrlRecord&) = default;
  UrlRecord& operator=(const UrlRecord&) = default;

  void clear();
  /// Clears, copies the base's kind, resolves, canonicalises an IP-literal
  /// host, then normalises.
  void assign(const char* text, const UrlRecord* base, Resolve resolve);
  void assignString(String* s, const UrlRecord* base, Resolve resolve);
  /// From a path or URL text (pathToUrlText), without host canonicalisation.
  void setFromPath(const char* path, int32_t multiByteMode, bool keepQuery);
  /// Re-derives every field but `url` from `url`.
  void normalize();
  /// The folding switch of resolveRelativeUrl.
  bool isHierarchical() const;
  /// `hostName` for the http and ftp kinds, else `hostPart` (may be null).
  const PryleString& hostNameOrPart() const;
  /// `explicitPort` for the http, ftp and ws kinds, else `port`.
  int32_t effectivePort() const;
  UrlKind urlKind() const { return static_cast<UrlKind>(kind); }
  /// The domain under which local data of this URL is filed: "local" for
  /// file URLs; else the domain of the URL (of its host for http and ftp),
  /// exact when `forceExact`, for settings-manager content, or by the
  /// context's exact-settings switch, which this read locks. A record
  /// without a URL leaves `out` as it is.
  void securityDomainName(PryleString* out, SecurityContext* context, bool forceExact) const;
  /// `url`, `hostPart` and `path` read as text of the platform's native
  /// code page and replaced by their UTF-8 (each where that gives a text);
  /// `converted` set when `mark`.
  void toUtf8FromCodePage(bool mark);
  /// The other way: the three texts in the native code page for system
  /// calls (ASCII texts stay as they are).
  void toSystemEncoding(bool mark);

  PryleString url;       ///< As stored: resolved, IP host canonical.
  PryleString hostPart;  ///< Straight from the authority; null for file, app and unrecognised URLs.
  PryleString hostName;  ///< After user information; http and ftp kinds only.
  PryleString path;      ///< After authority and port; a file URL's local path form.
  int32_t port = 80;          ///< After hostPart, else the scheme default.
  int32_t explicitPort = 80;  ///< Written after hostName (http, ftp), -1 when none.
  int32_t kind = static_cast<int32_t>(UrlKind::File);
  bool converted = false;
};

/// Relative resolution as the runtime does it (see the record's note).
PryleString resolveRelativeUrl(const char* base, const char* rel, bool hierarchical);
/// A path (POSIX, or colon-separated) to URL text; URLs of known schemes stay.
void pathToUrlText(const char* path, PryleString* out, int32_t multiByteMode, bool keepQuery);
/// The local path of a file URL (host dropped, escapes decoded when asked);
/// other texts stand for themselves. False for null or empty text.
bool fileUrlToPath(const char* url, PryleString* out, bool lowerCase, bool decode);
/// The domain under which content of a URL is compared and filed: the host,
/// or without `exact` the host less its first label when it has two or more
/// dots; IP addresses canonical; other URLs themselves.
PryleString domainOfUrlText(const char* text, bool exact);
bool isNetworkSchemeUrl(const char* text);
/// javascript:, vbscript:, data:, and the like.
bool isScriptSchemeUrl(const char* text);
/// "scheme://authority/" of an http record; false for others.
bool originUrl(const UrlRecord& record, UrlRecord* out);
void stripDefaultPort(const char* text, PryleString* out);
PryleString escapeSpacesInUrl(const char* text);
bool hasNonAsciiBeforeQuery(const char* text);
void decodeDotAndSlashEscapes(const char* text, PryleString* out);
/// Folds ".." segments (escaped ones too) of a URL; false when one climbs
/// above the authority, or for more than 98 segments.
bool canonicalizeUrlPath(const char* url, PryleString* out);
/// Whether a relative path climbs above its start (escaped dots and
/// separators counted); `strict` refuses any ".." and stops at '?'.
bool pathClimbsAboveRoot(const char* text, bool strict);
/// The comparison key of a local path or file URL.
bool localPathKey(const char* text, PryleString* out);

}  // namespace qz
