#pragma once
// A direct row's column, read in line from the engine statement the row rests on: a synchronous run's row
// conversion reads every column of every row through it.

#include <sqlite3.h>

#include "storage/sql/SqlOperations.h"

namespace qz::storage::sql {

/// The column's value once, then its parts from it: each column call takes and leaves the handle's lock and
/// checks the column again. Only the player's thread steps a direct row's statement.
inline SqlCellView directCell(sqlite3_stmt* st, size_t column) {
  SqlCellView v;
  sqlite3_value* value = sqlite3_column_value(st, int(column));
  v.type = sqlite3_value_type(value);
  switch (v.type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: v.number = sqlite3_value_double(value); break;
    case SQLITE_TEXT:
      // The text first, then its length: the length of the converted form.
      v.text = static_cast<const char16_t*>(sqlite3_value_text16(value));
      v.textLength = size_t(sqlite3_value_bytes16(value)) / 2;
      if (!v.text) v.textLength = 0;
      break;
    case SQLITE_BLOB:
      v.blob = static_cast<const char*>(sqlite3_value_blob(value));
      v.blobLength = size_t(sqlite3_value_bytes(value));
      if (!v.blob) v.blobLength = 0;
      break;
    default: v.type = 5; break;
  }
  return v;
}

}  // namespace qz::storage::sql
