#pragma once
// Property lists (a bundle's "Info.plist"), XML or binary, read through
// libplist into a plain value tree. The values answer the way the stored
// objects of the platform's property lists do when a reader asks them for
// a string, a truth or an integer: the descriptor converts values of the
// wrong kind that way instead of failing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz::platform {

class PlistValue {
 public:
  enum class Kind { String, Boolean, Integer, Real, Date, Data, Array, Dictionary };

  PlistValue() = default;
  static PlistValue string(std::string text);
  static PlistValue dictionary(std::vector<std::pair<std::string, PlistValue>> entries);

  Kind kind() const { return kind_; }
  /// Text of a string, bytes of a data value.
  const std::string& text() const { return text_; }
  /// An integer's or truth's value (0/1).
  int64_t integer() const { return integer_; }
  /// A real's value; a date's seconds since 2001-01-01 UTC.
  double real() const { return real_; }
  const std::vector<PlistValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, PlistValue>>& entries() const { return entries_; }
  /// The dictionary's value for `key`, or null (also when this is no dictionary).
  const PlistValue* find(const std::string& key) const;

  /// A string's truth (after blanks, a sign and leading zeros: Y, T, either
  /// case, or a digit 1-9); a number's is "not zero"; anything else false.
  bool boolValue() const;
  /// A string's leading decimal integer (0 when none), a number's value
  /// (a real truncated toward zero), clamped to 32 bits as the platform's
  /// integer reading of a string is; anything else 0.
  int32_t integerValue() const;
  /// The text of a string; a number, truth or date written as the platform
  /// describes it ("1"/"0" for truths); arrays and dictionaries give "".
  std::string stringValue() const;

 private:
  friend class PlistReader;
  Kind kind_ = Kind::String;
  std::string text_;
  int64_t integer_ = 0;   ///< Integer, Boolean (0/1)
  double real_ = 0;       ///< Real; Date: seconds since 2001-01-01 UTC
  std::vector<PlistValue> items_;
  std::vector<std::pair<std::string, PlistValue>> entries_;  ///< in the file's order
};

/// True when `data` starts like a property list (binary "bplist", or XML
/// naming a plist) rather than some other text.
bool looksLikePropertyList(const uint8_t* data, size_t size);
/// Reads an XML or binary property list whose top value is a dictionary.
/// False, with the reason in `error` and `out` left empty, for one that
/// does not parse or whose top value is not a dictionary.
[[nodiscard]] bool readPropertyList(const uint8_t* data, size_t size, PlistValue& out, std::string* error);

}  // namespace qz::platform
