#pragma once
// The sandbox kind a new origin gets from its URL record. Kinds are the
// integers scripts see by name everywhere: 0 "remote", 1 "localWithFile",
// 2 "localWithNetwork", 3 "localTrusted", 4 "runtime", 5 "application".

#include <cstdint>

namespace qz {

class UrlRecord;

enum SandboxKindValue : int32_t {
  kSandboxRemote = 0,
  kSandboxLocalWithFile = 1,
  kSandboxLocalWithNetwork = 2,
  kSandboxLocalTrusted = 3,
  kSandboxRuntime = 4,
  kSandboxApplication = 5,
};

/// What the player's settings say about local content when a kind is chosen.
struct LocalSandboxSettings {
  int32_t localSecurity = 1;     ///< 1 enforced (the default), 0 every local file trusted.
  bool trustedLocation = false;  ///< The URL lies in a trusted location.
  int32_t legacyLocalTrust = 0;  ///< 3 trusts local content of SWF 7 and below.
};

/// App URLs the application, file and app-storage URLs a local kind (with
/// network when requested, trusted when the settings say so), everything
/// else remote.
int32_t sandboxKindForUrl(const UrlRecord& url, int32_t swfVersion, int32_t requestedKind,
                          const LocalSandboxSettings& settings);

}  // namespace qz
