#pragma once
// Schema introspection: the engine's schema table of one database read as
// rows (name, sql, tbl_name, type), each table's and view's columns with
// their declared type, collation and constraints, handed on in batches. The
// connection's schema loading runs this on its worker (or inline) and builds
// the script's schema objects from the rows on the player thread.
//
// Names and types asked for are bound as values and database and table
// names quoted as identifiers, never pasted into the SQL text: a schema
// whose own names hold quotes or semicolons reads like any other.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sql/SqlEngine.h"

struct sqlite3;

namespace qz::storage::sql {

/// One column of a table or view.
struct SqlColumnSchemaRecord {
  std::string name;
  std::optional<std::string> dataType;  ///< none for a view's columns or an untyped column
  std::string collation;                ///< "binary" or "noCase"
  bool primaryKey = false;
  bool allowNull = true;
  bool autoIncrement = false;
};

/// What to load: a type ("table", "view", "index", "trigger") or none, an
/// object name or none, the database ("main", "temp" or an attach name).
struct SqlSchemaRequest {
  std::optional<std::string> type;
  std::optional<std::string> name;
  std::string database = "main";
  bool includeColumns = false;
};

/// One object of the schema table; `columns` only for tables and views when
/// columns were asked for.
struct SqlSchemaRow {
  std::string name;
  std::string sql;      ///< empty for objects the engine made itself
  std::string tblName;
  std::string type;
  std::optional<std::vector<SqlColumnSchemaRecord>> columns;
  bool includeColumns = false;
  std::string database;
  /// The bytes this row adds to its batch.
  size_t byteSize() const;
};

/// Bytes of rows after which a batch is handed on.
inline constexpr size_t kSchemaBatchBytes = 5200;

/// The query of a request: SQL text with the name as ?1 and the type as ?2,
/// and the "not found" detail reported when it finds nothing (1007 to 1010).
struct SqlSchemaQuery {
  std::string text;
  SqlErrorDetail notFound;
};
SqlSchemaQuery buildSchemaQuery(const SqlSchemaRequest& request);

/// Receives the rows of a schema load on the thread that runs it.
class SqlSchemaReceiver {
 public:
  virtual ~SqlSchemaReceiver() = default;
  /// `batch` may be taken over; `final` is set on the last batch only.
  virtual void receiveSchemaRows(std::vector<SqlSchemaRow>& batch, bool final) = 0;
};

/// Direct: every row handed on alone as it is read (a synchronous
/// connection); Batched: rows gathered to about kSchemaBatchBytes, the last
/// batch flagged final, even when empty.
enum class SchemaDelivery { Direct, Batched };

/// Runs a schema load on `db`. Returns the engine's result: SQLITE_OK when
/// rows were found (detail cleared), SQLITE_ERROR (1) with the request's
/// "not found" detail when none were, SQLITE_ABORT (4) when `cancel` was set
/// (no final batch), or a failure of the engine (the "not found" detail when
/// the query cannot be prepared, as for an unknown database name).
int loadSchemaRows(sqlite3* db, const SqlSchemaRequest& request, SchemaDelivery delivery,
                   const std::atomic<bool>* cancel, SqlSchemaReceiver& receiver, SqlErrorDetail* detail);

/// The columns of table (or view) `table` (UTF-8) of database `database`, in order,
/// with plain column names whatever the handle's column-name pragmas (they
/// are the same again afterwards). Columns whose metadata the engine cannot
/// give are left out; a table that cannot be read gives an empty list.
std::vector<SqlColumnSchemaRecord> readColumnSchemas(sqlite3* db, const std::string& database,
                                                     const std::string& table, bool isView);

}  // namespace qz::storage::sql
