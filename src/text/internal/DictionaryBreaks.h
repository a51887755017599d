#pragma once
// Thai, Lao, Khmer and Myanmar write words without spaces: no pair of
// characters tells where a word ends, so inside a stretch of such letters
// (line class SA) ICU's dictionary-based line iterator gives the breaks.
// Shared by the text engine's break analysis and the classic field's.

#include <cstdint>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace qz::text_internal {

/// ICU's root line iterator of this thread (it is not shareable); null when ICU has no data.
icu::BreakIterator* dictionaryLineIterator();

bool isDictionaryLetterSlow(uint32_t codePoint);
/// Whether the character is a letter of a script written without spaces (line class SA).
inline bool isDictionaryLetter(uint32_t codePoint) {
  // The scripts begin with Thai: every Latin character is answered here.
  return codePoint >= 0x0E00 && isDictionaryLetterSlow(codePoint);
}

/// The line breaks of a stretch of UTF-16 units: `out[k]` (k in 1..length-1) is set to 1 where ICU's
/// line iterator breaks before unit k and to 2 where it does not. False when ICU has no iterator.
bool dictionaryBreaks(const char16_t* units, int32_t length, uint8_t* out);

/// The break opportunities inside the stretches of such letters of one text of UTF-16 units,
/// each stretch analysed when a junction inside it is first asked about.
class DictionaryJunctions {
 public:
  /// The text changed.
  void clear() { marks_.clear(); }
  /// -1 when the junction before unit k of the `size` units read by `unitAt` is not inside a
  /// stretch of such letters; else 1 when a line may break there, 0 when not.
  template <class UnitAt>
  int32_t before(int32_t k, int32_t size, UnitAt&& unitAt) {
    if (k <= 0 || k >= size || !isDictionaryLetter(unitAt(k)) || !isDictionaryLetter(unitAt(k - 1))) return -1;
    if (marks_.size() != size_t(size)) marks_.assign(size_t(size), 0);
    if (marks_[size_t(k)] == 0) {
      int32_t first = k - 1, end = k + 1;
      while (first > 0 && isDictionaryLetter(unitAt(first - 1))) --first;
      while (end < size && isDictionaryLetter(unitAt(end))) ++end;
      units_.clear();
      for (int32_t i = first; i < end; ++i) units_.push_back(char16_t(unitAt(i)));
      if (!dictionaryBreaks(units_.data(), end - first, marks_.data() + first)) return -1;
    }
    return marks_[size_t(k)] == 1 ? 1 : 0;
  }

 private:
  std::vector<uint8_t> marks_;  // per unit: 0 not yet asked, 1 a break before it, 2 none
  std::vector<char16_t> units_;
};

}  // namespace qz::text_internal
