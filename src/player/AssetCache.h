#pragma once
// The asset cache: digest-named content files on disk, so that a load whose
// expected digest is known can be served from disk instead of the network.
// One folder with an 8-character name below "AssetCache" in the cache base
// folder; per entry a content file "<40 hex digits>.swz" and a record file
// "<40 hex digits>.heu" (changed flag, last use, use counter, digest
// digits, URL hash: NUL-terminated fields); "cacheSize.txt" keeps the size.
// Least recently used entries go when the size passes the limit.
// Player's thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz {

class Player;

class AssetCache {
 public:
  static constexpr int64_t kBlockBytes = 4096;
  static constexpr int64_t kDefaultLimitBytes = 20971520;

  /// Finds or makes the cache folder below `baseFolder`/"AssetCache"; no
  /// folder (lookups miss) when it cannot be made. `player` gives the
  /// settings and the clock of the record files.
  AssetCache(Player* player, const std::string& baseFolder);

  /// The cache folder, empty when there is none.
  const std::string& folder() const { return folder_; }
  /// Bytes the cache may hold: 0 while local file reading is disabled; the
  /// AssetCacheSize setting in MB; else the settings store's
  /// "secureCrossDomainCacheSize" in KB (-1: 20 MB).
  int64_t limit();
  /// The content file of the entry with `digest`, after its record was
  /// rewritten for this use; none when the limit is 0 or the file is missing.
  std::optional<std::string> lookup(const uint8_t (&digest)[20], const std::string& url);
  /// Evicts the least recently used entries while the size passes the limit.
  void enforceLimit();
  /// The size in bytes ("cacheSize.txt", recomputed by a scan when missing).
  int64_t currentSize();
  /// Adds `bytes` to the kept size.
  void addToSize(int64_t bytes);

  struct Entry {
    double key = 0;       ///< Last use, ms since 1970.
    bool changed = false;
    std::string digits;   ///< The 40 digest digits.
  };
  /// The entries with a record file; `withChanged` false leaves out the
  /// entries whose changed flag is set.
  std::vector<Entry> listEntries(bool withChanged);

  /// The 40 lower-case hexadecimal digits of a digest.
  static std::string digestDigits(const uint8_t (&digest)[20]);
  /// The 64 digits of the SHA-256 of `text`.
  static std::string sha256Digits(const std::string& text);

 private:
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  void evict(int mode, int64_t size, int64_t limit);
  int64_t scanSize();

  Player* player_;
  std::string folder_;
  std::string sizeFile_;
};

}  // namespace qz
