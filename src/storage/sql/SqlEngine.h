#pragma once
// The system's layer over the SQL engine's public interface: the checks on
// application SQL (statements scripts may not run, the engine's own tables
// hidden), the declared-type affinities with the extra column types, the
// error details (a numbered detail with its arguments for an engine
// failure), the transaction test and the Julian day numbers of dates.
// Everything here is called with the engine handle of one connection, from
// whichever thread runs that connection's operations.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qz::storage::sql {

/// user_version the runtime stamps into every database file it creates.
inline constexpr int32_t kCreatedFileVersion = 5100103;

/// The system's result code of a re-encryption the engine refuses because the
/// database is not encrypted (the engine's codes end at 101).
inline constexpr int32_t kResultNotEncrypted = 102;

/// A numbered failure detail: the detail id (-1 none), the message shown to
/// scripts as the error's details, and the names the message mentions.
struct SqlErrorDetail {
  int32_t id = -1;
  std::string message;
  bool hasMessage = false;
  std::vector<std::string> arguments;

  void set(int32_t detailId, std::string text, std::vector<std::string> args = {}) {
    id = detailId;
    message = std::move(text);
    hasMessage = true;
    arguments = std::move(args);
  }
  void clear() {
    // Cleared before every run: an empty detail (the common case) is left as it is.
    if (id != -1 || hasMessage || !arguments.empty() || !message.empty()) *this = SqlErrorDetail{};
  }
};

/// The detail of the handle's last failure, read from the engine's message:
/// known engine messages get their detail id, the message in the quoting the
/// scripts see ("no such table: 't'") and its names as arguments; others
/// keep the engine's message with id -1. No handle: id -1, "out of memory".
SqlErrorDetail engineDetail(sqlite3* db);

/// The script error id of an engine result code (3115 for 1 ... 3143 for the
/// re-encryption refusal), -1 for a code without one.
int32_t sqlErrorIdForResult(int32_t result);

/// The affinity character of a declared column type: the engine's five
/// ('a' TEXT, 'b' NONE, 'c' NUMERIC, 'd' INTEGER, 'e' REAL) and the system's
/// 'f' DATE, 'g' BOOLEAN, 'h' OBJECT, 'i' BYTEARRAY, 'A' XML, 'B' XMLLIST.
/// Null or empty gives 'c'.
char declaredTypeAffinity(const char* type);

/// The affinity of the table column result column `column` comes from, 'b'
/// when it is no plain table column.
char columnAffinity(sqlite3* db, sqlite3_stmt* statement, int column);

/// Whether any database of the handle (main, temp, attached) has a read or
/// write transaction open.
bool inTransaction(sqlite3* db);

/// The refusals of application SQL on one handle, installed there once (installApplicationAuthorizer): the
/// engine asks them at every prepare, and its own prepare again of a statement inside a step after a schema
/// change (a view or trigger made anew) too. They refuse only while armed: for an application statement's
/// prepare (prepareApplicationSql) and its steps; internal SQL runs disarmed.
struct ApplicationAuthorizer {
  const char16_t* text = nullptr;  ///< the statement's text while it is prepared; null in a step
  bool definesSchema = false;      ///< CREATE, DROP or ALTER: the engine writes its own tables
  int32_t kind = -1;
  SqlErrorDetail refusal;
  /// Armed on one thread: another thread's prepares on the same handle (the player's thread reading a pragma
  /// while the connection's worker steps) stay internal SQL.
  std::atomic<bool> armed{false};
  std::atomic<std::thread::id> armedOn{};
  /// The engine's questions on the handle, armed or not: each prepare asks at least once (its statement's kind),
  /// and so does the engine's prepare again of a statement inside its step. While it stays, no statement of the
  /// handle was prepared again.
  std::atomic<uint32_t> asked{0};

  [[gnu::always_inline]] void arm() {
    armedOn.store(std::this_thread::get_id(), std::memory_order_relaxed);
    armed.store(true, std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void disarm() { armed.store(false, std::memory_order_relaxed); }
  /// Arms the refusals for an application statement's step; what they refused there is in `refusal`.
  [[gnu::always_inline]] void armForStep() {
    text = nullptr;
    definesSchema = false;
    refusal.id = -1;
    arm();
  }
  /// Whether the engine asks on the thread that armed it.
  bool armedHere() const {
    return armed.load(std::memory_order_relaxed) &&
           armedOn.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
};
/// Installs `authorizer` on `db` for as long as the handle lives (`authorizer` outlives it).
void installApplicationAuthorizer(sqlite3* db, ApplicationAuthorizer* authorizer);

/// Prepares `text` (UTF-16, NUL-ended) as application SQL: the statements
/// scripts may not run fail with result 1 and their detail; a table whose
/// name begins with "sqlite_" reads as missing (2013). On success `*out` is
/// the statement and `*kind` the action code naming it (18 insert, 9 delete,
/// 23 update, 21 select, ...). A text too long keeps the engine's result 18
/// with the detail 2102 in `*refusal`. Other failures keep the engine's
/// result and leave the detail for engineDetail. With `installed`, the
/// handle's own authorizer (installApplicationAuthorizer) is armed for the
/// prepare; without, one is installed for it alone.
int32_t prepareApplicationSql(sqlite3* db, const char16_t* text, sqlite3_stmt** out, int32_t* kind,
                              SqlErrorDetail* refusal, ApplicationAuthorizer* installed = nullptr);

/// A pragma's value as the first column of its first row, read as a decimal
/// integer; `ok` false when the pragma failed. Internal SQL.
int64_t readPragma(sqlite3* db, const char* name, bool* ok = nullptr);
/// Sets the pragma `name` to `value`; the engine's result code.
int32_t setPragma(sqlite3* db, const char* name, int64_t value);

/// `name` as an identifier between double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

/// Julian day number of a moment given by its (local) calendar components,
/// month 1 to 12, as the engine's date functions compute it.
double julianDay(int year, int month, int day, int hours, int minutes, int seconds, int millis);
struct CalendarParts {
  int year, month, day, hours, minutes, seconds, millis;
};
/// The components of a Julian day number, rounded to the millisecond first.
CalendarParts splitJulianDay(double julianDayNumber);

}  // namespace qz::storage::sql
