#pragma once
// "app:" and "app-storage:" URLs on this machine: the first names a file of
// the application's bundle folder, the second one of its storage folder
// ("Local Store" under the data root). Content names files this way
// without knowing where the application is installed; the loaders, streams
// and players turn the URL into a local path here, and nowhere else.
//
// A path is taken apart after its escapes are decoded, so that an escaped
// ".." or "/" folds like a written one, and a URL whose path climbs
// above its folder maps to no file at all (it never reaches a sibling of
// the bundle or of the data root). Plain functions; any thread.

#include <string>

namespace qz {

class UrlRecord;

/// The folders behind the two schemes. An empty folder maps nothing.
struct AppUrlFolders {
  std::string bundle;   ///< The application's own folder ("app:").
  std::string storage;  ///< The application storage folder ("app-storage:").

  /// `bundle` and "<dataRoot>/Local Store" (no storage without a data root).
  static AppUrlFolders forDataRoot(std::string bundle, const std::string& dataRoot);
};

enum class AppScheme { None, App, AppStorage };

/// The scheme of `url` ("app:" or "app-storage:", any letter case, after
/// leading white space); None for other texts and null.
AppScheme appSchemeOf(const char* url);

/// The local path of an app or app-storage URL below its folder: escapes
/// decoded, "." and ".." folded, query and fragment dropped ("app:/" alone
/// is the folder itself). False for other URLs, an empty folder, a path
/// that climbs above the folder, or an escaped NUL.
bool appUrlToPath(const AppUrlFolders& folders, const char* url, std::string* path);

/// The canonical text of an app or app-storage URL: the scheme in lower
/// case, one '/' after it, the path folded and escaped the one way (what
/// needs it as %XX with upper-case digits, nothing else), query and
/// fragment kept. False as appUrlToPath is.
bool canonicalAppUrl(const char* url, std::string* out);

/// `rel` resolved against the app or app-storage URL `base`: only for a
/// relative text without ':'. A rel starting with '/' starts at the base's
/// scheme; otherwise, with `hasApplicationRoot` and an "app:" base, at the
/// base's first '/'; else beside the base's last segment. The result is
/// canonical, with rel's query kept. False when nothing is resolved.
bool resolveAppUrl(const char* rel, const char* base, bool hasApplicationRoot, std::string* out);

/// The "file://" record of the file an app or app-storage record names
/// (the loaders' mapping); false when it names none.
bool appUrlToFileRecord(const AppUrlFolders& folders, const UrlRecord& url, UrlRecord* out);

}  // namespace qz
