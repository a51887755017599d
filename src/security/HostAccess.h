#pragma once
// Whether content may talk to its host: script the embedding page (or send
// host commands and navigate windows), and navigate to a URL. The answers
// combine the embedding's allowScriptAccess and allowNetworking settings,
// the sandbox kinds of the content and of the host page, and the page's URL
// when the platform has one (this device has none). Refusals that matter
// are reported to the registry's violation hook. Player's thread only.

#include <cstdint>
#include <string>

namespace qz {

class SecurityContext;
class SecurityContextRegistry;

/// allowScriptAccess: 0 unset, 1 "always", 2 "never", 3 "sameDomain".
enum ScriptAccessMode : int32_t {
  kScriptAccessUnset = 0,
  kScriptAccessAlways = 1,
  kScriptAccessNever = 2,
  kScriptAccessSameDomain = 3,
};
/// "", "always", "never", "sameDomain"; "" for other values.
const char* allowScriptAccessName(int32_t mode);

/// The page that embeds the content, as the platform reports it.
class HostPageSource {
 public:
  virtual ~HostPageSource() = default;
  /// 0 with the page's URL, 1 when there is no host page information (this
  /// device), other values for a failure. `scriptAccess` picks the hook of
  /// script calls.
  virtual int32_t hostPageUrl(bool scriptAccess, std::string* url) {
    (void)scriptAccess, (void)url;
    return 1;
  }
};

/// What the checks read of the player.
struct HostEmbedding {
  int32_t allowScriptAccess = kScriptAccessUnset;
  int32_t allowNetworking = 0;  ///< 0 "all", 1 "internal", 2 "none".
  HostPageSource* page = nullptr;  ///< Null: no host page information.
};

/// The host page's context: the code of the page hook, and with code 0 the
/// context of its URL (found or made, a placeholder while no content of it
/// ran).
int32_t hostPageSecurityContext(SecurityContextRegistry& registry, const HostEmbedding& embedding,
                                bool scriptAccess, SecurityContext** out);
/// Whether `context` may script the host page (`scriptAccess`) or send it
/// commands and navigate its windows.
bool mayScriptHost(SecurityContextRegistry& registry, const HostEmbedding& embedding, SecurityContext* context,
                   bool scriptAccess);
/// Whether `context` may navigate to `url` (already resolved): the URL
/// begins with a prefix its sandbox kind allows at `index` (1 where direct
/// navigation is allowed).
bool mayNavigateTo(const char* url, const SecurityContext* context, int32_t index);

}  // namespace qz
