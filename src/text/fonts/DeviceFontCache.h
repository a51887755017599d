#pragma once
// Which platform font a device-text format draws with: the face list tried
// piece by piece (generic names mapped, bold and italic faces by the
// engine's style names), then a face by the field's language, then the
// system font; and the few fonts last resolved, kept by the platform player.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class EngineFont;
struct CTFont;

/// The platform player's device fonts: at most four, most recently used
/// first. Owns its fonts.
class DeviceFontCache {
 public:
  static constexpr size_t kEntries = 4;
  /// Style bits: 2 bold, 1 italic.
  static constexpr uint32_t kBold = 2, kItalic = 1;

  DeviceFontCache() = default;
  ~DeviceFontCache();
  DeviceFontCache(const DeviceFontCache&) = delete;
  DeviceFontCache& operator=(const DeviceFontCache&) = delete;

  /// The font of (name, compared as given; size; style); a hit moves to the front.
  CTFont* find(std::string_view name, float size, uint32_t style);
  /// Puts `font` in front (the cache owns it), dropping the oldest of four.
  void insert(std::string name, float size, uint32_t style, CTFont* font);
  /// The engine font recorded for the first entry of (font, size, style); null when none.
  EngineFont* engineFont(const CTFont* font, float size, uint32_t style) const;
  /// Records it on that entry (not owned); nothing when there is none.
  void setEngineFont(const CTFont* font, float size, uint32_t style, EngineFont* engine);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    CTFont* font;
    std::string name;
    float size;
    uint32_t style;
    EngineFont* engine;
  };
  std::vector<Entry> entries_;
};

/// What a format asks of the platform.
struct DeviceFaceRequest {
  std::string_view faceList;  ///< The format's face names for the content's version, comma-separated.
  double pixelSize = 12;
  bool bold = false, italic = false;
  bool doubleByte = false;     ///< The format's double-byte flag (content before SWF 6).
  int32_t swfVersion = 10;
  int32_t languageCode = 0;    ///< The field's: 2 Japanese, 3 Korean, 4 simplified and 5 traditional Chinese.
};

/// The platform font of a format, kept by `cache`; null only when the device has no font at all.
CTFont* resolvePlatformFont(DeviceFontCache& cache, const DeviceFaceRequest& request);

}  // namespace qz
