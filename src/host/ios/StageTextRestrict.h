#pragma once
// What a StageText's native control lets the user type: the character set
// of its `restrict` string (one bit per UTF-16 unit) and the typing filter
// that applies that set and the maximum length to each edit.

#include <cstdint>
#include <memory>
#include <string_view>

namespace qz::host {

/// The restrict set. Disabled, every unit is available; enabled with no
/// map (an empty restrict string), none is.
class RestrictMap {
 public:
  static constexpr uint32_t kMapSize = 8192;  ///< Bytes: one bit per UTF-16 unit.

  RestrictMap() = default;
  /// Builds the set of a restrict string; `enabled` NO makes every unit
  /// available whatever the string says.
  RestrictMap(std::u16string_view source, bool enabled);

  bool enabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  bool hasMap() const { return map_ != nullptr; }

  /// Whether `code` may be typed; with `ignoreCase` an ASCII letter the set
  /// lacks is tried once more in the other case.
  bool isCharAvailable(char16_t code, bool ignoreCase) const;
  /// Sets or clears one unit (makes the map when there is none).
  void setCode(char16_t code, bool on);
  /// Fills the whole map with ones or zeros.
  void setAll(bool on);

 private:
  void ensureMap();
  std::unique_ptr<uint8_t[]> map_;
  bool enabled_ = false;
};

/// One edit the control is asked to accept: `replacedLength` units of a
/// text of `currentLength` units become `replacement`.
struct StageTextEdit {
  int64_t currentLength = 0;
  int64_t replacedLength = 0;
  std::u16string_view replacement;
};

/// Whether the control accepts the edit. `maxChars` 0 or less is no limit;
/// with `strictLength` (the content's strict-length behaviour) an edit that
/// does not lengthen an over-long text is refused too; `restrictSet` null
/// accepts every unit.
bool stageTextShouldChange(const StageTextEdit& edit, int32_t maxChars, bool strictLength,
                           const RestrictMap* restrictSet);

}  // namespace qz::host
