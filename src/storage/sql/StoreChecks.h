#pragma once
// The strict conversions a value must pass when a row is stored, for the
// values the engine's public interface lets us see before they are stored:
// the bare parameters of an INSERT (or REPLACE) ... VALUES and of an UPDATE's
// SET whose table columns are known from the statement's text and the
// columns' declared types. A text that is no number for a NUMERIC, INTEGER or REAL column, a
// value with a fraction for an INTEGER column, and a text that is no date
// for a DATE column fail the statement before it stores anything; a date
// text for a DATE column is stored as its Julian day, a value for a
// BOOLEAN column as 1 or 0 and a blob for a BYTEARRAY column behind the
// header of an AMF3 ByteArray. Every other statement and value is left to the
// engine's own affinities.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qz::storage::sql {

/// A parameter of a statement and the affinity of the table column it is stored into.
struct StoreTarget {
  int32_t parameter = 0;  ///< the engine's 1-based index
  char affinity = 'b';
};

/// The targets of `statement`'s bare parameters when it is an INSERT or REPLACE of VALUES rows into a table
/// (not a view), or an UPDATE of a table whose SET values are bare parameters (without FROM, ORDER BY, LIMIT
/// or RETURNING); empty for any other shape. For an UPDATE `*rowQuery` is internal SQL that gives a row when
/// the UPDATE would store one (its WHERE, parameters written "?N" as numbered in the statement), else empty.
/// Reads the table's columns with internal SQL on `db`.
std::vector<StoreTarget> storeTargets(sqlite3* db, sqlite3_stmt* statement, std::string* rowQuery = nullptr);

/// What a value bound for a column of `affinity` is, for the check.
struct StoreValue {
  enum Kind : uint8_t { Null, Number, Text, Blob };
  Kind kind = Null;
  double number = 0;
  std::string text;  ///< UTF-8
};

/// 0 when `value` may be stored into a column of `affinity`, else the failure's detail id: 2300 (a text or
/// blob that is no number where a number is stored), 2301 (a text that is no date for a DATE column),
/// 2302 (a fraction for an INTEGER column). `db` parses date texts as the engine's date functions do. When
/// the column stores an accepted value as another one, `*stored` becomes that number and `*converted` true:
/// a date text's Julian day for DATE, 1 or 0 for BOOLEAN (a text by whether it is empty, a number by
/// whether it is 0).
int32_t storeConversionFailure(sqlite3* db, char affinity, const StoreValue& value, double* stored = nullptr,
                               bool* converted = nullptr);

/// The bytes put in front of a blob of `length` bytes stored into a BYTEARRAY column: the AMF3 ByteArray
/// marker (12) and length × 2 + 1 as an AMF3 variable-length integer, so the column reads as a ByteArray
/// object. Empty when the length cannot be written so (2^28 bytes or more: detail 2414).
std::string byteArrayHeader(size_t length);

/// The message of a failure id of storeConversionFailure (and 2414).
const char* storeConversionMessage(int32_t detailId);

/// Whether `text` reads as a number the way the engine's numeric affinity reads it (spaces around it, a sign,
/// digits with an optional point, an optional exponent); `*value` is the number.
bool numericText(const std::string& text, double* value, bool* isInteger);

}  // namespace qz::storage::sql
