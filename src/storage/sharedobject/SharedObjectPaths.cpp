// Deriving the registry key and file paths of local shared objects.
#include "storage/sharedobject/SharedObjectPaths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "storage/sharedobject/SharedObjectHashedFiles.h"
#include "storage/sharedobject/SharedObjectNames.h"
#include "net/rtmp/NetConnectionCore.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

// Turns a content URL, a name and an optional local path into a registry key and a set of file
// paths, keeping no state between calls. buildSharedObjectPaths grows two texts side by side, the
// key and a relative path, then puts each root before the escaped and split relative path and, for
// Create, looks on disk for a file to read. makeSharedObjectRoots supplies such a pair of roots,
// and sharedObjectWriteTarget chooses from the finished result.
bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Recurses on the text before the last '/' so that parents exist first: with only "/a" present,
// "/a/b/c" makes "/a/b" and then itself. A slash at index 0 ends the recursion. Something other
// than a folder at the path gives false.
bool makeFolder(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolder(folder.substr(0, slash))) return false;
  // EEXIST counts as success because the folder can appear between the stat above and this call.
  return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string textOf(const PryleString& s) { return s.text() ? std::string(s.text(), size_t(s.length())) : std::string(); }

std::string cutAtQuery(const std::string& url) {
  size_t q = url.find('?');
  return q == std::string::npos ? url : url.substr(0, q);
}

/// The content path of a file or app-storage URL: its path without up to
/// two leading '/' and without its first component.
std::string contentPathOf(const std::string& path) {
  // "/a/b.swf" gives "/b.swf" and "//a/b/c.swf" gives "/b/c.swf"; a path of one component gives an
  // empty text.
  size_t at = 0;
  while (at < 2 && at < path.size() && path[at] == '/') ++at;
  size_t slash = path.find('/', at);
  return slash == std::string::npos ? std::string() : path.substr(slash);
}

/// The path below the first two levels of a relative path ("/domain/").
std::string belowFirstTwoLevels(const std::string& relative) {
  // Starting at index 1 passes over the leading '/', so "/host/../x" gives "/../x". The climb
  // check then sees the ".." without the host level that would otherwise make up for it.
  size_t first = relative.find('/', 1);
  return first == std::string::npos ? std::string() : relative.substr(first);
}

}  // namespace

const char* sharedObjectExtension(SharedObjectSecurity security, bool remote) {
  if (remote) return security == SharedObjectSecurity::Secure ? ".ssr" : ".sor";
  return security == SharedObjectSecurity::Secure ? ".ssl" : ".sol";
}

const std::string& sharedObjectWriteTarget(const SharedObjectPaths& paths, bool applicationContent) {
  // longNameKey stays filled only after a Create whose writePath was over the length limit, so it
  // marks a hashed name here.
  if (!applicationContent || !paths.longNameKey.empty()) return paths.writePath;
  return paths.fallbackPath;
}

// A false from the remote URI leaves *out untouched; a later false leaves it partly filled, so its
// fields count only after true.
bool buildSharedObjectPaths(const SharedObjectOrigin& origin, const SharedObjectRoots* roots,
                            const std::string& name, const std::string* localPath, SharedObjectSecurity security,
                            SharedObjectUse use, SharedObjectPaths* out, const std::string* remoteUri) {
  // 1. The content's URL, up to its query.
  const std::string url = cutAtQuery(origin.contentUrl);
  const UrlRecord content(url.c_str());
  const UrlKind kind = content.urlKind();
  const std::string urlPath = textOf(content.path);
  // 2. A remote one's server: an RTMP URL whose path is a valid name.
  std::string remotePath;
  if (remoteUri) {
    std::string completed;
    if (!net::normalizeRtmpUrl(*remoteUri, url, &completed)) return false;
    const UrlRecord remote(cutAtQuery(completed).c_str());
    remotePath = textOf(remote.path);
    // A path of "/" alone holds no name, hence the minimum of two characters; "/app/room" is
    // checked as "app/room".
    if (remote.urlKind() != UrlKind::Rtmp || remotePath.size() < 2 || !isValidSharedObjectName(remotePath.substr(1))) {
      return false;
    }
  }
  // 3. Everything cleared; the key starts at the root.
  *out = SharedObjectPaths();
  out->secure = security == SharedObjectSecurity::Secure;
  out->registryKey = "/";
  std::string relative;
  // 6. The domain part.
  std::string domainPart;
  // The folder name goes into the file path and the prefix into the key, so the two texts differ
  // from here on.
  if (!origin.storageFolderName.empty()) {
    appendPathComponent(relative, origin.storageFolderName);
    appendPathComponent(out->registryKey,
                        origin.storageNamePrefix.empty() ? std::string("error") : origin.storageNamePrefix);
    domainPart = relative;
  } else {
    std::string domain;
    if (!origin.storageDomainName.empty()) {
      domain = origin.storageDomainName;
    } else if (kind == UrlKind::File) {
      domain = origin.localKind == 2 ? "#localWithNet" : "localhost";
    } else {
      domain = textOf(domainOfUrlText(url.c_str(), origin.exactDomain));
      // An IPv6 literal's ':' cannot stand in a path component. Hosts are
      // case-blind, and so is the device's file system: one folder per host.
      for (char& c : domain) {
        if (c == ':') c = '_';
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
      }
      // Plain "localhost" is the folder of file content, so a host of that name gets a '#' to keep
      // their objects apart. The lowering above must come first for "LOCALHOST" to match.
      if (domain == "localhost") domain = "#localhost";
    }
    appendPathComponent(relative, domain);
    appendPathComponent(out->registryKey, domain);
    domainPart = relative;
  }
  // 7. The name.
  if (!isValidSharedObjectName(name)) return false;
  const std::string normalized = normalizeSharedObjectName(name);
  // The key takes the name before the path part, while the file path takes it last. For host "h",
  // local path "/games" and name "save", the key is built from h, save, /games and the file path
  // from h, /games, save.
  appendPathComponent(out->registryKey, normalized);
  // 8. and 9. The path part.
  if (kind == UrlKind::File || kind == UrlKind::AppStorage) {
    const std::string contentPath = contentPathOf(urlPath);
    // A remote one is keyed by its server's path instead.
    if (localPath) {
      // A local path that leads the content path is used itself; one that leads the whole URL is
      // replaced by the content path.
      if (isPathPrefix(contentPath, *localPath)) {
        appendPathComponent(relative, *localPath);
        if (!remoteUri) appendPathComponent(out->registryKey, textOf(UrlRecord(localPath->c_str()).path));
      } else if (isPathPrefix(url, *localPath)) {
        appendPathComponent(relative, contentPath);
        if (!remoteUri) appendPathComponent(out->registryKey, contentPath);
      } else {
        return false;
      }
    } else {
      appendPathComponent(relative, contentPath);
      if (!remoteUri) appendPathComponent(out->registryKey, contentPath);
    }
    // The file path holds the content's part and the server's, the key only the server's: contents
    // of one domain at different paths get the same key for the same name and server path.
    if (remoteUri) {
      appendPathComponent(out->registryKey, remotePath);
      appendPathComponent(relative, remotePath);
    }
  } else {
    std::string pathPart = urlPath;
    if (localPath) {
      std::string local = textOf(UrlRecord(localPath->c_str()).path);
      if (local.empty()) local = *localPath;
      // A URL without a path counts as "/", so a local path of "/" is accepted for it.
      if (!isPathPrefix(urlPath.empty() ? std::string("/") : urlPath, local)) return false;
      pathPart = local;
    }
    appendPathComponent(relative, pathPart);
    if (remoteUri) {
      appendPathComponent(out->registryKey, remotePath);
      appendPathComponent(relative, remotePath);
    } else {
      appendPathComponent(out->registryKey, pathPart);
    }
  }
  // 10. The file name.
  const char* extension = sharedObjectExtension(security, remoteUri != nullptr);
  appendPathComponent(relative, normalized);
  relative += extension;
  // 11. No climbing above the domain's folder.
  if (pathClimbsAboveRoot(belowFirstTwoLevels(relative).c_str(), false)) return false;
  // 12. The unsafe forms kept for migration and long names.
  out->longNameKey = relative;
  // Only the key and the secure flag are left for the caller, yet every check above has still been
  // applied.
  if (!roots) {
    out->longNameKey.clear();
    return true;
  }
  out->legacyPath = roots->fallback + relative;
  // 13. High bytes escaped, long components split.
  const std::string domainOnDisk = splitLongComponents(escapeHighBytes(domainPart));
  const std::string relativeOnDisk = splitLongComponents(escapeHighBytes(relative));
  out->fallbackDomainFolder = roots->fallback + domainOnDisk;
  out->domainFolder = roots->primary + domainOnDisk;
  out->fallbackPath = roots->fallback + relativeOnDisk;
  out->writePath = roots->primary + relativeOnDisk;
  // A look-up ends before the disk is touched, and its writePath stays unhashed even when over the
  // limit.
  if (use == SharedObjectUse::LookUp) {
    out->longNameKey.clear();
    return true;
  }
  // 14. The existing file; over-long paths by their hashed name.
  if (out->writePath.size() <= kMaxSharedObjectPathLength) {
    out->longNameKey.clear();
    // The primary file wins; one found only under the fallback root is read from there, though
    // writePath still names the primary place.
    out->readPath = fileExists(out->writePath) ? out->writePath
                    : fileExists(out->fallbackPath) ? out->fallbackPath
                                                    : std::string();
    return true;
  }
  const std::string hash = longNameHash(out->longNameKey);
  uint32_t highest = 0;
  std::string found = findHashedSharedObjectFile(out->domainFolder + "/" + hash, out->longNameKey, extension, &highest);
  if (!found.empty()) {
    // Writing back to the file that was found keeps one long name from gaining a second numbered
    // file.
    out->writePath = out->readPath = found;
    return true;
  }
  // The fallback path can fit the limit when the primary does not, and is then looked up under its
  // ordinary name.
  if (out->fallbackPath.size() > kMaxSharedObjectPathLength) {
    found = findHashedSharedObjectFile(out->fallbackDomainFolder + "/" + hash, out->longNameKey, extension, &highest);
    if (!found.empty()) {
      out->fallbackPath = out->readPath = found;
    } else {
      out->fallbackPath.clear();
      out->readPath.clear();
    }
  } else {
    out->readPath = fileExists(out->fallbackPath) ? out->fallbackPath : std::string();
  }
  // The number is one above the highest reported: 4 gives 5, and 0 gives 1.
  out->writePath = out->domainFolder + "/" + hash + "/" + hashedSharedObjectFileName(highest + 1, extension);
  if (out->readPath.empty() && fileExists(out->writePath)) out->readPath = out->writePath;
  return true;
}

bool makeSharedObjectRoots(const std::string& storageBase, const std::function<void(uint8_t*, size_t)>& randomBytes,
                           SharedObjectRoots* out) {
  if (storageBase.empty()) return false;
  const std::string folder = storageBase + "/#SharedObjects";
  if (!makeFolder(folder)) return false;
  std::string id;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string entryName = entry->d_name;
      struct stat st;
      // The names are ASCII letters: 8 bytes are 8 UTF-16 units.
      if (entryName.size() == 8 && ::stat((folder + "/" + entryName).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        id = entryName;
        break;
      }
    }
    ::closedir(dir);
  }
  if (id.empty()) {
    static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    uint8_t bytes[8] = {};
    randomBytes(bytes, sizeof bytes);
    // The low five bits pick one of the 32 letters: byte 200 gives index 8, 'J'. As 256 is a
    // multiple of 32, evenly spread bytes give evenly spread letters.
    for (uint8_t b : bytes) id += kLetters[b & 31];
    if (!makeFolder(folder + "/" + id)) return false;
  }
  // Set only on success. Neither root gains a trailing '/', so the relative path must bring its
  // own.
  out->fallback = storageBase;
  out->primary = folder + "/" + id;
  return true;
}

}  // namespace qz
