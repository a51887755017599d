/*
 * Decides whether content may script its host page, send it commands or navigate to a URL.
 * mayScriptHost settles what it can from the content's sandbox kind and the embedding settings,
 * then asks hostPageSecurityContext for the page's context and compares the two sides. Its steps
 * run from the broadest rule to the narrowest, so a later step relies on the cases that earlier
 * ones have already returned for. mayNavigateTo stands apart and looks at no page, just at the
 * sandbox kind and the start of the URL.
 */
#include "security/HostAccess.h"

#include <cstring>
#include <initializer_list>

#include "memory/base/CStringUtil.h"
#include "memory/base/PryleString.h"
#include "security/NetworkRequest.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

// Rows: content localWithFile, localWithNetwork, remote; pairs: page
// localWithFile, localTrusted, remote; within a pair the letter of modes 0
// and 3, then of mode 1. Y allows; D refuses and reports; d reports with
// the roles swapped; N and X refuse silently.
constexpr char kDecisions[] = "DDNYDDNNNYNYNdNYXX";

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool hasSameDomainScheme(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "ftp://", "rtmp://"})
    if (startsWith(url, scheme)) return true;
  return false;
}

std::string domainText(const std::string& url) {
  // A std::string must not be built from a null pointer, so a URL without domain text gives "".
  const PryleString d = domainOfUrlText(url.c_str(), true);
  return d.text() ? d.text() : "";
}

}  // namespace

const char* allowScriptAccessName(int32_t mode) {
  static const char* const kNames[] = {"", "always", "never", "sameDomain"};
  return mode >= 0 && mode <= 3 ? kNames[mode] : "";
}

int32_t hostPageSecurityContext(SecurityContextRegistry& registry, const HostEmbedding& embedding,
                                bool scriptAccess, SecurityContext** out) {
  *out = nullptr;
  std::string url;
  const int32_t code = embedding.page ? embedding.page->hostPageUrl(scriptAccess, &url) : 1;
  if (code == 0) {
    // The context is looked up by the record's form of the URL; the raw text serves when the
    // record holds none.
    const UrlRecord record(url.c_str());
    *out = registry.hostPageContext(record.url.text() ? record.url.text() : url);
  }
  return code;
}

bool mayScriptHost(SecurityContextRegistry& registry, const HostEmbedding& embedding, SecurityContext* context,
                   bool scriptAccess) {
  // 1.-3.
  if (!context) return false;
  const int32_t kind = context->sandboxType();
  if (kind == kSandboxApplication) return true;
  // Standing after the application test and before the local-trusted one, this binds trusted local
  // content too: with allowNetworking 1 it is refused, while application content has already
  // passed.
  if (embedding.allowNetworking != 0 || embedding.allowScriptAccess == kScriptAccessNever) return false;
  if (kind == kSandboxLocalTrusted) return true;
  // 4.-6.
  SecurityContext* page = nullptr;
  const int32_t code = hostPageSecurityContext(registry, embedding, scriptAccess, &page);
  const std::string unknown = "<unknown>";
  if (code == 1) {
    // Without page information just one case is refused: localWithFile content that wants commands
    // or navigation rather than script access.
    if (scriptAccess || kind != kSandboxLocalWithFile) return true;
    registry.reportViolation(kViolationDenied, context->url(), &unknown);
    return false;
  }
  if (code != 0 || !page) return false;
  const std::string& mine = context->url();
  const std::string& theirs = page->url();
  const int32_t pageKind = page->sandboxType();
  // 7.
  if (mine == theirs) return scriptAccess || (kind != kSandboxLocalWithFile && kind != kSandboxLocalWithNetwork);
  // 8.
  if (kind == kSandboxRemote && pageKind == kSandboxRemote) {
    if (embedding.allowScriptAccess == kScriptAccessAlways) return true;
    if (!hasSameDomainScheme(mine) || !hasSameDomainScheme(theirs)) return false;
    // An https page does not accept content from elsewhere than https, even on the same domain,
    // unless the mode is "always", which returned above.
    if (startsWith(theirs, "https:") && !startsWith(mine, "https:")) return false;
    return isSameDomainUrl(mine.c_str(), theirs.c_str(), true);
  }
  // 9.
  const int32_t mode = embedding.allowScriptAccess;
  if (scriptAccess) {
    if (mode == kScriptAccessAlways) return true;
    if (mode != kScriptAccessUnset && mode != kScriptAccessSameDomain) return false;
    // Two remote sides were settled in step 8, so equal kinds here means that neither side is
    // remote.
    return kind == pageKind;
  }
  // 10. The table.
  const int32_t row = kind == kSandboxLocalWithFile ? 0 : kind == kSandboxLocalWithNetwork ? 1 : kind == kSandboxRemote ? 2 : -1;
  const int32_t pair = pageKind == kSandboxLocalWithFile ? 0 : pageKind == kSandboxLocalTrusted ? 1 : pageKind == kSandboxRemote ? 2 : -1;
  if (row < 0 || pair < 0 || (mode != 0 && mode != 1 && mode != 3)) return false;
  // Six letters a row, two a pair: localWithNetwork content (row 1) in a remote page (pair 2) with
  // mode 1 reads index 1 * 6 + 2 * 2 + 1 = 11, a 'Y'; with mode 3 it reads index 10, an 'N'.
  const char letter = kDecisions[row * 6 + pair * 2 + (mode == 1 ? 1 : 0)];
  if (letter == 'D') {
    const std::string accessed = pageKind == kSandboxRemote ? domainText(theirs) : theirs;
    registry.reportViolation(kViolationDenied, mine, &accessed);
  } else if (letter == 'd') {
    const std::string accessor = domainText(mine);
    registry.reportViolation(kViolationDenied, theirs, &accessor);
  }
  return letter == 'Y';
}

bool mayNavigateTo(const char* url, const SecurityContext* context, int32_t index) {
  if (!url || !context) return false;
  const int32_t kind = context->sandboxType();
  if (kind == kSandboxRuntime || kind == kSandboxApplication) return true;
  // The range test also guards the table below, which has four rows and is indexed by the sandbox
  // kind.
  if (index != 1 || kind < 0 || kind > 3) return false;
  static const std::initializer_list<const char*> kPrefixes[4] = {
      {"http:/", "https:/", "mailto:"},
      {"file:/", "mailto:"},
      {"http:/", "https:/", "file:", "mailto:"},
      {"http:/", "https:/", "file:/", "mailto:"},
  };
  for (const char* prefix : kPrefixes[kind])
    if (std::strncmp(url, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

}  // namespace qz
