#pragma once
// Device text measured: a run of UTF-16 code units laid out with the font
// engine's font of a device face at a pixel size, characters the face lacks
// taken from fallback fonts, spaces advanced to whole pixels, letter
// spacing added to every character. The layout's pieces (one per font) are
// what drawing places.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class EngineFont;
struct CTFont;
struct FallbackLocale;
struct FallbackRegistry;
struct FontCache;

/// Finds a font for a character the current font has no glyph for.
class DeviceFallbackSource {
 public:
  /// A font with a glyph for the code point, or null (always for a lone surrogate). Called under the engine lock.
  virtual EngineFont* fontFor(uint32_t codePoint) = 0;

 protected:
  ~DeviceFallbackSource() = default;
};

/// The device's fallback fonts: the installed font the platform names for a
/// character and the device's language, opened through `cache`.
class SystemDeviceFallback final : public DeviceFallbackSource {
 public:
  /// `language` as the device gives it ("en-US", "zh-Hans"); empty for the device's own.
  SystemDeviceFallback(FontCache* cache, std::string language = {});
  EngineFont* fontFor(uint32_t codePoint) override;
  /// The language the search uses: "zh-Hans" as "zh-CN", "zh-Hant" as "zh-TW".
  const std::string& language() const { return language_; }

 private:
  FontCache* cache_;
  std::string language_;
};

/// The device's first preferred language, read once per process; the script
/// forms of Chinese become their regions ("zh-Hans" "zh-CN", "zh-Hant" "zh-TW").
const std::string& deviceFallbackLanguage();
/// "zh-Hans" as "zh-CN" and "zh-Hant" as "zh-TW" (ASCII case ignored, the whole tag); others unchanged.
std::string fallbackLanguageFor(const std::string& language);

/// The fallback registry's script code of a code point: the scripts it lists
/// fonts for (Latin, Greek, Cyrillic, the Indic scripts, Thai, the East Asian
/// scripts, symbols and emoji); 0 for anything else.
uint32_t fallbackScriptCode(uint32_t codePoint);

/// The fallback search of device text: the registry's fonts for the
/// character's script and the language (the language's own fonts first, then its
/// parents' to the root), each opened through `cache`; the first that has a
/// glyph is used. The registry names the device's own fonts; where none of
/// them is installed the platform's font for the character ends the search.
class RegistryDeviceFallback final : public DeviceFallbackSource {
 public:
  /// `language` as the device gives it; empty for deviceFallbackLanguage().
  RegistryDeviceFallback(FontCache* cache, FallbackRegistry* registry, std::string language = {});
  EngineFont* fontFor(uint32_t codePoint) override;
  const std::string& language() const { return platform_.language(); }

 private:
  FontCache* cache_;
  FallbackRegistry* registry_;
  SystemDeviceFallback platform_;
};

/// The pieces of a measured run, each in one font.
struct DeviceRunPiece {
  EngineFont* font = nullptr;
  double origin = 0;              ///< Pixels from the run's start.
  /// One per code unit: the low half of a surrogate pair is kNoDeviceGlyph, at its pair's pen, with no advance.
  std::vector<uint16_t> glyphs;
  std::vector<double> pens;       ///< Each glyph's pen, pixels from the piece's origin.
};

constexpr uint16_t kNoDeviceGlyph = 0xFFFF;

struct DeviceRunLayout {
  int32_t width = 0;  ///< Whole pixels (truncated).
  std::vector<DeviceRunPiece> pieces;
};

/// Lays out `text` in `font` at `pixelSize`, a surrogate pair as one character. `letterSpacing` (pixels) counts
/// from SWF 8 on. Takes the engine lock. A null font measures 0.
DeviceRunLayout measureDeviceRun(EngineFont* font, double pixelSize, std::u16string_view text, double letterSpacing,
                                 int32_t swfVersion, DeviceFallbackSource* fallback);

/// A format's metrics in its platform font, whole pixels (truncated): the
/// font's ascender, descender and size. Zero without a font.
struct DeviceFormatMetrics {
  int32_t ascent = 0, descent = 0, tabUnit = 0;
};
DeviceFormatMetrics deviceFormatMetrics(CTFont* font);

/// The characters device text advances by whole pixels.
bool isDeviceWhiteSpace(char16_t unit);

}  // namespace qz
