#pragma once
// Where a shared object kept on the device lives, and its identity among the
// open ones: both derived from the content's URL and sandbox, the name, the
// optional local path and the secure flag. Application content keeps its
// files under its storage folder ("#SharedObjects" in the application's
// "Local Store"); other content under the storage base, in the folder of an
// 8-letter id made once per machine.

#include <cstdint>
#include <functional>
#include <string>

namespace qz {

/// What the derivation needs of the content asking.
struct SharedObjectOrigin {
  std::string contentUrl;          ///< the content's own URL
  bool applicationContent = false;
  /// What the content's sandbox policy files its shared objects under,
  /// empty where it gives nothing: the root of both roots (application
  /// content: its storage folder), the folder below it in place of the
  /// content's domain ("#SharedObjects") and the text its keys begin with
  /// ("#appid/" and the application id), and a domain name in place of the
  /// URL's (runtime content).
  std::string storageRoot;
  std::string storageFolderName;
  std::string storageNamePrefix;
  std::string storageDomainName;
  /// Local content: 1 local-with-file, 2 local-with-network, 0 neither.
  int localKind = 0;
  bool exactDomain = true;  ///< the content's exact-domain rule (SWF 7 on)
};

/// The two roots a file path begins with.
struct SharedObjectRoots {
  std::string primary;
  std::string fallback;
};

/// The outcome of a derivation (empty texts where the step gave none).
struct SharedObjectPaths {
  std::string registryKey;           ///< identity of an open shared object, compared ignoring ASCII case
  std::string writePath;             ///< primary root + escaped, split relative path
  std::string fallbackPath;          ///< fallback root + the same
  std::string readPath;              ///< the existing file to load; empty when none
  std::string domainFolder;          ///< primary root + escaped, split domain part
  std::string fallbackDomainFolder;  ///< fallback root + the same
  std::string legacyPath;            ///< fallback root + relative path, neither escaped nor split
  std::string longNameKey;           ///< the relative path when the file name is hashed
  bool secure = false;               ///< a secure one: another shared object than the plain one of its key
};

enum class SharedObjectSecurity { Plain, Secure };
/// Whether the caller creates (looks for the existing file, names hashed
/// files) or only looks up an open shared object.
enum class SharedObjectUse { LookUp, Create };

/// Derives the paths of a shared object. `roots` is null for a look-up
/// without files (the key alone). `localPath` is null when none was given;
/// `remoteUri` is null for a local shared object, else the trimmed URI of
/// its server, which must complete against the content's URL to an RTMP
/// URL whose path is a valid name. False for an invalid name or remote URI,
/// a local path that does not lead the content's path, or a path that
/// climbs above its start.
bool buildSharedObjectPaths(const SharedObjectOrigin& origin, const SharedObjectRoots* roots,
                            const std::string& name, const std::string* localPath, SharedObjectSecurity security,
                            SharedObjectUse use, SharedObjectPaths* out, const std::string* remoteUri = nullptr);

/// The roots of content other than application content below `storageBase`:
/// the fallback is the base, the primary the first 8-letter folder of its
/// "#SharedObjects" folder, made from `randomBytes` (8 bytes onto the 32
/// letters "ABCDEFGHJKLMNPQRSTUVWXYZ23456789") when there is none. False
/// when a folder cannot be made.
bool makeSharedObjectRoots(const std::string& storageBase, const std::function<void(uint8_t*, size_t)>& randomBytes,
                           SharedObjectRoots* out);

/// The file a write goes to: `fallbackPath` for application content,
/// `writePath` otherwise, and `writePath` whenever the name is hashed (the
/// long fallback path is no usable file name then).
const std::string& sharedObjectWriteTarget(const SharedObjectPaths& paths, bool applicationContent);

/// The extension of a shared object's file: ".sol" and ".ssl" for local
/// ones, ".sor" and ".ssr" for remote ones.
const char* sharedObjectExtension(SharedObjectSecurity security, bool remote = false);

}  // namespace qz
