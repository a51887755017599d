#pragma once
// The maker's settings-manager pages get one privileged context. Their URL
// prefix is compared byte by byte over its length, so it must be a text no
// content URL of this platform can begin with: an https URL under the
// reserved ".invalid" name, which never resolves, so nothing is ever loaded
// from it. Never empty (an empty prefix would match every URL).

namespace qz {

inline constexpr const char kSettingsManagerPrefix[] = "https://settings-manager.invalid/";

/// Whether `url` begins with the settings-manager prefix; false for null.
bool isSettingsManagerUrl(const char* url);

/// The maker's own domain, as the end of a remote origin ("https://" and a
/// host ending in it). Under the same reserved name, for the same reason:
/// no content from anywhere else can claim it.
inline constexpr const char kMakerDomainSuffix[] = ".qz.invalid";

}  // namespace qz
