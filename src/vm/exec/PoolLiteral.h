#pragma once
// Pool strings and names written as literals in typed compiled bodies:
// ":"_str and "label"_name. The generator collects the literals from the
// block's body files, enters them into the block's pool and writes a sorted
// table of them into the block header, with the two literal operators; the
// operators find a literal's pool index at compile time.

#include <cstddef>
#include <cstdint>

namespace qz {

/// A string constant of the body's block (its pool index).
struct PoolString {
  int32_t index;
};
/// A multiname of the body's block (its pool index; 0: the any type).
struct PoolName {
  uint32_t index;
};

/// The text of a `_str` or `_name` literal, as a template argument.
template <size_t N>
struct PoolText {
  char text[N];
  constexpr PoolText(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  static constexpr size_t kLength = N - 1;
};

/// One literal the generator collected: its bytes and pool index. Tables
/// are sorted by bytes (as unsigned chars, then length).
struct PoolTextEntry {
  const char* text;
  uint32_t length;
  uint32_t index;
};

/// Not constant: a literal missing from the table stops compilation here.
uint32_t poolLiteralNotCollectedByTheGenerator();

/// The index of `text` in `table` (binary search at compile time).
template <size_t Count, size_t N>
consteval uint32_t findPoolText(const PoolTextEntry (&table)[Count], const PoolText<N>& text) {
  size_t lo = 0;
  size_t hi = Count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const PoolTextEntry& e = table[mid];
    int order = 0;
    size_t common = e.length < N - 1 ? e.length : N - 1;
    for (size_t i = 0; i < common && order == 0; ++i) {
      unsigned char a = static_cast<unsigned char>(e.text[i]);
      unsigned char b = static_cast<unsigned char>(text.text[i]);
      order = a < b ? -1 : a > b ? 1 : 0;
    }
    if (order == 0) order = e.length < N - 1 ? -1 : e.length > N - 1 ? 1 : 0;
    if (order == 0) return e.index;
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return poolLiteralNotCollectedByTheGenerator();
}

}  // namespace qz
