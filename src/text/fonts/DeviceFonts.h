#pragma once
// Device fonts: the generic names content may ask for, and the choice of
// an installed face from a comma-separated face list. Which faces are
// installed is the platform's to say, through DeviceFontCatalog.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

/// The platform's installed font families.
class DeviceFontCatalog {
 public:
  /// Whether a family of exactly this name (ASCII case-insensitively) is installed.
  virtual bool hasFamily(std::string_view name) const = 0;

 protected:
  ~DeviceFontCatalog() = default;
};

enum class GenericNames { TextFields, TextEngine };

/// "_sans", "_serif", "_typewriter" and the Japanese generic names (UTF-8 or
/// Shift-JIS) to the family they stand for; any other name unchanged.
std::string_view mapGenericFontName(std::string_view name, GenericNames use);

/// The first piece of a comma-separated face list (after the generic name
/// mapping of the whole list, each piece mapped too) that names an installed
/// family; none when no piece does (the caller then takes its fallback by
/// language). Pieces are not trimmed; each keeps at most 255 bytes.
std::optional<std::string> resolveDeviceFace(std::string_view faceList, const DeviceFontCatalog& catalog,
                                             GenericNames use);

/// Whether `text` is well-formed UTF-8 (names that are not are never looked up).
bool isValidUtf8(std::string_view text);

/// Which device fonts static text may draw with: only installed families.
class DeviceFontAvailability {
 public:
  /// Answers from `catalog`, which outlives this object.
  explicit DeviceFontAvailability(const DeviceFontCatalog& catalog) : catalog_(catalog) {}
  bool isAvailable(std::string_view name) const;

 private:
  const DeviceFontCatalog& catalog_;
};

/// The device's installed families, through the platform.
const DeviceFontCatalog& systemFontCatalog();

/// The device font families script may list: the platform's families but
/// those whose name begins with "." (hidden system faces) or runs past 256 bytes.
std::vector<std::string> deviceFontFamilies();

}  // namespace qz
