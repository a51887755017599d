#pragma once
// What every movie of one player shares for glyph drawing: the outline and
// image caches with their budgets, the built-in anti-aliasing tables, the
// display-mode and grid-fit defaults, and the frame's time stamp that ages
// cache entries. One per player (which owns it), made when text is first
// drawn or an anti-aliasing setting is first touched.

#include <cstdint>
#include <memory>
#include <mutex>

#include "player/PlayerHooks.h"
#include "text/fonts/CsmTables.h"
#include "text/fonts/GlyphCache.h"

namespace qz {

class FontManager final : public PlayerFontManager {
 public:
  static constexpr uint32_t kOutlineCacheLimit = 3145728;
  static constexpr uint32_t kImageCacheLimit = 10480000;
  static constexpr uint32_t kCacheEntryLimit = 13631488;
  static constexpr int kBucketBits = 13;
  /// Outline keys: the font key, the character code, the engine size (16.16; 0 for shapes).
  static constexpr uint32_t kOutlineKeyWords = 7;
  /// Image keys: the font key and eleven words of what else changes the pixels.
  static constexpr uint32_t kImageKeyWords = 16;
  /// Entries unused for this long are dropped at the start of a frame.
  static constexpr int32_t kMaxAgeMillis = 30000;

  explicit FontManager(int32_t swfVersion);
  ~FontManager() override;
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  /// The caches, made on first use. Callers hold cacheLock() around every use.
  GlyphCache& outlineCache();
  GlyphCache& imageCache();
  std::mutex& cacheLock() { return cacheLock_; }

  /// The built-in tables.
  const CsmTableList& globalTables() const { return globalTables_; }

  /// The frame loop's call at the start of each frame: stamps the frame and
  /// drops what was not used during the last 30 seconds.
  void startFrame(int32_t clockMillis) override;
  int32_t timeStamp() const { return timeStamp_; }
  /// Evicts, oldest first, the entries last used at or before `stamp`.
  void purgeCaches(int32_t stamp);

  int32_t swfVersion() const { return swfVersion_; }
  uint32_t displayMode = 0;       ///< 0 grey glyphs; 1 allows LCD glyphs.
  uint32_t defaultGridFit = 999;  ///< 999: not set (pixel fitting).
  bool automaticZones = false;

 private:
  int32_t swfVersion_;
  std::unique_ptr<GlyphCache> outlineCache_;
  std::unique_ptr<GlyphCache> imageCache_;
  CsmTableList globalTables_;
  int32_t timeStamp_ = 0;
  std::mutex cacheLock_;
};

}  // namespace qz
