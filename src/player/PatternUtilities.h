#pragma once
// Small pattern helpers over PcreRegex for byte strings with explicit
// lengths: match a pattern written as a format with arguments, copy a
// capture group, split, replace, and escape text for use inside a pattern.
// The multipart body check of outgoing POSTs is written with them.
//
// Flag letters: 'i' caseless, 'm' multiline (empty classes allowed), 's'
// dot matches all, 'x' extended. Any other letter makes the operation fail.
// A format's "%s" takes the next argument, "%%" is a percent sign.
//
// Results follow one rule: a negative number is a failure (a missing
// argument, an empty pattern, a bad flag letter, a pattern that does not
// compile, an error of the engine).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "vm/builtins/regexp/PcreRegex.h"

namespace qz::patterns {

/// An owned byte string.
struct ByteSlice {
  std::vector<uint8_t> bytes;
  void clear() { bytes.clear(); }
  size_t length() const { return bytes.size(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

using SliceList = std::vector<ByteSlice>;
using FormatArgs = std::initializer_list<std::string_view>;

/// The last match of a holder and its capture count.
struct PatternMatch {
  PcreMatch match;
  int count = 0;
};

/// Compiles the expanded pattern into `holder`; false for a bad flag letter,
/// an empty pattern or a compile failure.
bool regexCompileFormatted(const char* format, PcreRegex& holder, const char* flags, FormatArgs args = {});

/// 0 for an empty subject; -1 without a subject or pattern; otherwise the
/// capture count of the first match from offset 0 (0 when none).
int regexMatch(const uint8_t* subject, size_t length, const char* format, const char* flags, PcreRegex& holder,
               PatternMatch& out, FormatArgs args = {});

/// Copies group `group` of `match` (made by `holder` on `subject`) into
/// `out`; its length, or -1 without a match.
int regexGroup(const uint8_t* subject, const PatternMatch& match, int group, ByteSlice& out, PcreRegex& holder);

/// Appends the pieces of `subject` between matches to `out`; the list's
/// count, or -1. An empty subject gives one empty piece.
int regexSplit(const uint8_t* subject, size_t length, const char* format, const char* flags, SliceList& out,
               FormatArgs args = {});

/// `out` = the pieces of the split joined with `replacement`; the number of
/// replacements, or -1.
int regexReplace(const uint8_t* subject, size_t length, const char* format, const char* flags,
                 const uint8_t* replacement, size_t replacementLength, ByteSlice& out, FormatArgs args = {});

/// `out` = `text` escaped for a pattern: letters, digits and '_' as they
/// are, other printable bytes after a backslash, the rest as "\xHH". 1, or
/// -1 without a text.
int regexEscape(const uint8_t* text, size_t length, ByteSlice& out);

}  // namespace qz::patterns
