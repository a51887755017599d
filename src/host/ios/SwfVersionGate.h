#pragma once
// The check of the root SWF's version against the application descriptor,
// and the API version the content then runs at.

#include <cstdint>
#include <string>

namespace qz::host {

/// The player's API version before any content is judged.
constexpr int32_t kInitialApiVersion = 82;
/// The newest SWF version the runtime accepts when the descriptor names none.
constexpr int32_t kDefaultMaxSwfMajorVersion = 51;

/// The API version content of SWF version `swfVersion` runs at.
int32_t apiVersionForSwfVersion(int32_t swfVersion);

/// The version byte of the SWF an "app:" URL names below `appRoot`; -1 for
/// any other URL, a file that cannot be read, fewer than 4 bytes or a header
/// that is not a SWF's. A path that would leave `appRoot` gives -1 too.
int32_t appSwfVersion(const std::string& url, const std::string& appRoot);

struct SwfVersionGate {
  int32_t maxSwfMajorVersion = kDefaultMaxSwfMajorVersion;
  /// The descriptor's namespace version, stored by check().
  int32_t namespaceVersion = 0;
  int32_t apiVersion = kInitialApiVersion;

  /// True when the root content may run; lowers apiVersion to what the
  /// SWF's version and the descriptor allow. False (error 3311 for the
  /// caller) for a SWF newer than the maximum.
  bool check(const std::string& rootUrl, int32_t descriptorNamespaceVersion, const std::string& appRoot);
};

}  // namespace qz::host
