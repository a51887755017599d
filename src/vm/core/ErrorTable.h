#pragma once
// The VM error table: numbers and texts from ErrorTable.def, sorted by
// number, one language.

#include <cstdint>

#include "vm/core/BuiltinClassIndex.h"

namespace qz {

/// The VM's errors by name; the value is the error number.
enum class ErrorId : int32_t {
#define QZ_VM_ERROR(number, name, cls, text) name = number,
#define QZ_VM_ERROR_NUMBER(number, name, cls) name = number,
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR_NUMBER
#undef QZ_VM_ERROR
};

constexpr int32_t errorNumber(ErrorId id) { return static_cast<int32_t>(id); }

/// The builtin class `id` is raised with unless its raiser names another.
constexpr BuiltinClass errorClassOf(ErrorId id) {
  switch (id) {
#define QZ_VM_ERROR(number, name, cls, text) \
  case ErrorId::name:                        \
    return BuiltinClass::cls;
#define QZ_VM_ERROR_NUMBER(number, name, cls) QZ_VM_ERROR(number, name, cls, "")
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR_NUMBER
#undef QZ_VM_ERROR
  }
  return BuiltinClass::Error;
}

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

/// The VM's own table (169 rows, one language).
const ErrorTable& vmErrorTable();

/// Binary search of `table` for `number`; the text in `language`, or null.
const char* lookupErrorTextIn(const ErrorTable& table, int32_t number, int32_t language);

}  // namespace qz
