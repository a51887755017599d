#pragma once
// The VM error table: numbers and texts from ErrorTable.def, sorted by
// number, one language.

#include <cstdint>

namespace qz {

struct ErrorTableRow {
  int32_t number;
  int32_t row;  ///< index into the texts of a language
};

/// Rows sorted by number, and the texts of each language by row index.
struct ErrorTable {
  const ErrorTableRow* rows;
  const char* const* const* languages;  ///< [language][row]
  int32_t count;
  int32_t languageCount;
};

/// The VM's own table (168 rows, one language).
const ErrorTable& vmErrorTable();

/// Binary search of `table` for `number`; the text in `language`, or null.
const char* lookupErrorTextIn(const ErrorTable& table, int32_t number, int32_t language);

/// Builtin class numbers of the error classes.
inline constexpr int32_t kErrorClassError = 19;
inline constexpr int32_t kErrorClassRangeError = 22;
inline constexpr int32_t kErrorClassReferenceError = 23;
inline constexpr int32_t kErrorClassTypeError = 26;
inline constexpr int32_t kErrorClassUriError = 27;
inline constexpr int32_t kErrorClassVerifyError = 28;
inline constexpr int32_t kErrorClassArgumentError = 30;

/// Error numbers the core itself raises.
inline constexpr int32_t kErrorOutOfMemory = 1000;
inline constexpr int32_t kErrorStackOverflow = 1023;
inline constexpr int32_t kErrorScriptTimeout = 1502;
inline constexpr int32_t kErrorScriptTerminated = 1503;

}  // namespace qz
