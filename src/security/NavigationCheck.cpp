/*
 * Decides whether content may contact a URL, through a chain of checks in which the first one with
 * an answer wins. checkNavigation judges the raw text first (scheme, script URLs), then resolves
 * it against the content and judges the target's port. After that the sandbox policy, if there is
 * one, may decide, and the rules built in for each sandbox kind settle what it leaves open. Most
 * refusals pass through one lambda that tells the host and hands back the result code. The small
 * URL predicates beside it keep no state and can be called on their own.
 */
#include "security/NavigationCheck.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "memory/base/CStringUtil.h"
#include "platform/files/MountedVolumes.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "security/SandboxKinds.h"
#include "security/SettingsManager.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

// Message numbers handed to sendNotice. The outbound one goes with kNavigationLocalToNetwork, the
// inbound one with kNavigationNetworkToLocal.
constexpr int32_t kConsoleLocalOutbound = 50;
constexpr int32_t kConsoleLocalInbound = 51;
constexpr int32_t kConsoleQuestionableScripting = 95;

// Sorted, for the binary search.
constexpr int32_t kBlockedPorts[] = {1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  22,  23,  25,  37,  42,
                                     43,  53,  77,  79,  87,  95,  101, 102, 103, 104, 109, 110, 111, 113, 115,
                                     117, 119, 123, 135, 139, 143, 179, 389, 465, 512, 513, 514, 515, 526, 530,
                                     531, 532, 540, 556, 563, 587, 601, 636, 993, 995, 2049, 4045, 6000};

bool isBlockedLocalScheme(const char* url) {
  for (const char* scheme : {"telnet:", "news:", "gopher:", "imap:", "nntp:", "snews:", "wais:", "pop3:", "rtsp:",
                             "rlogin:", "mms:", "view-source:"})
    if (matchPrefixIgnoreCaseAfterSpace(url, scheme)) return true;
  return false;
}

// 4. The scheme before the first ':' (none when a delimiter comes first).
bool schemeAcceptable(NavigationHost* host, const char* url) {
  // Both flags are judged at the first ':'. "1http:x" is refused because it starts with a digit;
  // "my_disk:x" has an odd '_' and passes only if the host knows a mounted volume of that name.
  bool letterFirst = false;
  bool odd = false;
  for (const char* p = url; *p; ++p) {
    const char c = *p;
    // One of these before a ':' means that the text has no scheme, as in "dir/a:b", so there is
    // nothing to refuse.
    if (c == ' ' || c == '#' || c == '/' || c == ';' || c == '=' || c == '?') return true;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (p == url) letterFirst = letter;
    if (c == ':') {
      if (!odd) return letterFirst;
      return host && host->beginsWithVolumeName(url);
    }
    if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-' && c != '[') odd = true;
  }
  return true;
}

// A path ending in ".url" (a shortcut file) before its end, '#' or '?'.
bool endsInShortcut(const PryleString& path) {
  const char* p = path.text() ? path.text() : "";
  size_t end = std::strcspn(p, "#?");
  // Keeps the subtraction below from wrapping. For "a.url?x" end is 5 and the tail starts at index
  // 1.
  if (end < 4) return false;
  const char* tail = p + end - 4;
  return tail[0] == '.' && asciiToLower(static_cast<uint8_t>(tail[1])) == 'u' &&
         asciiToLower(static_cast<uint8_t>(tail[2])) == 'r' && asciiToLower(static_cast<uint8_t>(tail[3])) == 'l';
}

}  // namespace

UrlRecord NavigationHost::resolveUrl(const char* url, SecurityContext* context) const {
  return resolveAgainstContent(url, context);
}

bool beginsWithVolumeName(const char* url, const char* folder) {
  return url && folder && platform::isPathOnMountedVolume(url, folder);
}

bool isPortAllowed(int32_t port, int32_t urlKind) {
  // Ports outside the 16-bit range, such as -1, are not looked up and pass.
  if (urlKind >= 2 || port < 0 || port > 65535) return true;
  if (!std::binary_search(std::begin(kBlockedPorts), std::end(kBlockedPorts), port)) return true;
  // ftp URLs keep their own ports.
  return urlKind == 1 && (port == 20 || port == 21);
}

bool isSameWindowTarget(const char* window) {
  if (!window) return false;
  const std::string_view w(window);
  // An empty name counts as the own window, but a null one was answered with false above.
  return w.empty() || w == "_self" || w == "_parent" || w == "_top";
}

bool isInternetShortcut(const char* url) {
  if (!url) return false;
  const std::string_view u(url);
  const std::string_view path = u.substr(0, u.find_first_of("?#"));
  if (path.size() < 4 || path[path.size() - 4] != '.') return false;
  const std::string_view tail = path.substr(path.size() - 3);
  // Setting bit 0x20 folds ASCII case: 'U' (0x55) becomes 'u' (0x75). No bytes but the two cases
  // of each letter give these values.
  return (tail[0] | 0x20) == 'u' && (tail[1] | 0x20) == 'r' && (tail[2] | 0x20) == 'l';
}

namespace {

// A URL as the comparison reads it: unescaped, one trailing '/' less,
// normalised.
std::string comparedUrl(const char* url) {
  std::string out;
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  // A single pass, so the output is not decoded again: "%2541" leaves the loop as "%41". Of a
  // malformed "%4g" just the "g" remains, and "%zz" becomes "zz".
  for (size_t i = 0, n = std::strlen(url); i < n; ++i) {
    const char c = url[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else if (i + 2 < n && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter 'A'.
      const char byte = char(hex(url[i + 1]) * 16 + hex(url[i + 2]));
      // A NUL stays escaped from SWF 9 on.
      if (byte == 0)
        out.append(url + i, 3);
      else
        out.push_back(byte);
      i += 2;
    } else {
      // A '%' short of two digits goes, with the digit it has.
      if (i + 1 < n && hex(url[i + 1]) >= 0) ++i;
    }
  }
  // This runs after the unescaping, so a final "%2F" is dropped like a plain '/', and "a//" keeps
  // one of its two.
  if (!out.empty() && out.back() == '/') out.pop_back();
  const UrlRecord record(out.c_str());
  return record.url.text() ? std::string(record.url.text()) : out;
}

}  // namespace

bool urlsDiffer(const char* a, const char* b) {
  // Null is read as the empty text, so null and "" do not differ.
  return comparedUrl(a ? a : "") != comparedUrl(b ? b : "");
}

// The order of the checks fixes which code the caller sees: content that lacks a needed user
// action gets kNavigationNeedsUserAction even when networking is off as well. Without a host a
// needed user action counts as missing, and refusals send no notice.
int32_t checkNavigation(NavigationHost* host, const char* url, SecurityContext* context, int32_t kind,
                        bool needsUserAction) {
  // 1.
  if (!url || !context || !context->domainRecord(0)) return kNavigationNoDecision;
  const char* contentUrl = context->url().c_str();
  auto notice = [&](int32_t message, int32_t result) {
    if (host) host->sendNotice(url, contentUrl, message);
    return result;
  };
  // 2.-3.
  if (needsUserAction && !(host && host->isUserActionTrusted(context)))
    return notice(0, kNavigationNeedsUserAction);
  // Settings manager content is exempt from the networking switch, but the checks that follow
  // still apply to it.
  if (!isSettingsManagerUrl(contentUrl) && host && host->allowNetworkingMode() == 2)
    return notice(0, kNavigationNetworkingOff);
  // 4.-6.
  if (!schemeAcceptable(host, url)) return notice(0, kNavigationBadScheme);
  const int32_t sandbox = context->sandboxType();
  if (sandbox == kSandboxLocalWithFile && isBlockedLocalScheme(url)) return notice(0, kNavigationLocalToNetwork);
  // Script URLs go on only for page navigation; data, content and sound operations are refused
  // here.
  if (kind != kNavigatePage && isScriptSchemeUrl(url)) return notice(kConsoleQuestionableScripting, kNavigationScriptUrl);
  // 7.-9.
  const UrlRecord target = host ? host->resolveUrl(url, context) : resolveAgainstContent(url, context);
  // A target that is not hierarchical is accepted at this point, so neither the port list nor the
  // sandbox policy sees it.
  if (!target.isHierarchical()) return kNavigationOk;
  if (sandbox != kSandboxLocalTrusted && sandbox != kSandboxApplication && !isPortAllowed(target.port, target.kind))
    return kNavigationBadPort;
  // 10. The sandbox's policy.
  const bool file = target.urlKind() == UrlKind::File;
  const char* hostName = target.hostNameOrPart().text() ? target.hostNameOrPart().text() : "";
  if (SandboxPolicy* policy = context->sandboxPolicy()) {
    // Answer 0 leaves the decision to the switch below and 1 ends it with consent. Another code is
    // returned unchanged; the two local/network codes get their own console message and the rest
    // get message 0.
    switch (const int32_t answer = policy->checkNavigation(target, context, host ? host->player() : nullptr, kind)) {
      case 0:
        break;
      case 1:
        return kNavigationOk;
      case kNavigationNetworkToLocal:
        return notice(kConsoleLocalInbound, kNavigationNetworkToLocal);
      case kNavigationLocalToNetwork:
        if (host) host->offerLocalTrust(context, hostName);
        return notice(kConsoleLocalOutbound, kNavigationLocalToNetwork);
      default:
        return notice(0, answer);
    }
  }
  // 11.-14.
  switch (sandbox) {
    case kSandboxLocalTrusted:
      return kNavigationOk;
    case kSandboxLocalWithFile:
      // A ".url" file is a local file that leads elsewhere, so it is refused as if it were a
      // network target, though without the offer of trust made for real ones.
      if (file && !endsInShortcut(target.path)) return kNavigationOk;
      if (!file && host) host->offerLocalTrust(context, hostName);
      return notice(kConsoleLocalOutbound, kNavigationLocalToNetwork);
    case kSandboxLocalWithNetwork:
      if (!file) return kNavigationOk;
      if (kind == kNavigateData || kind == kNavigatePage) return notice(0, kNavigationNetworkToLocal);
      // Local files may be loaded as content or sound by localWithNetwork content. An operation
      // kind not listed in the enum yields kNavigationNoDecision.
      return kind == kNavigateContent || kind == kNavigateSound ? kNavigationOk : kNavigationNoDecision;
    default:
      // The remaining sandbox kinds, remote among them, reach any target except local files,
      // unless the policy has already answered.
      if (!file) return kNavigationOk;
      return notice(kConsoleLocalInbound, kNavigationNetworkToLocal);
  }
}

}  // namespace qz
