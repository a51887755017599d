#include "storage/sql/Schema.h"

#include <sqlite3.h>

#include <strings.h>

namespace qz::storage::sql {

namespace schema_detail {

// The engine's own objects are left out by a LIKE pattern; as LIKE takes '_'
// for any one character, a name holding "sqlite" and any character after it
// is left out too.
constexpr const char* kOwnObjects = "'%sqlite_%'";

std::string text(sqlite3_stmt* st, int column) {
  const unsigned char* t = sqlite3_column_text(st, column);
  return t != nullptr ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, column)))
                      : std::string();
}

/// Switches the column-name pragmas to plain names while it lives, when the
/// long style is on, and back afterwards.
class PlainColumnNames {
 public:
  explicit PlainColumnNames(sqlite3* db) : db_(db) {
    bool ok = false;
    on_ = readPragma(db, "full_column_names", &ok) == 1 && ok;
    if (on_) sqlite3_exec(db, "PRAGMA short_column_names = 1; PRAGMA full_column_names = 0;", nullptr, nullptr, nullptr);
  }
  /// Restores the long style; safe to call twice.
  void restore() {
    if (on_) sqlite3_exec(db_, "PRAGMA short_column_names = 0; PRAGMA full_column_names = 1;", nullptr, nullptr, nullptr);
    on_ = false;
  }
  ~PlainColumnNames() { restore(); }

 private:
  sqlite3* db_;
  bool on_ = false;
};

}  // namespace schema_detail

size_t SqlSchemaRow::byteSize() const {
  size_t n = name.size() + sql.size() + tblName.size() + type.size() + database.size();
  if (columns) {
    for (const auto& c : *columns) n += c.name.size() + (c.dataType ? c.dataType->size() : 0) + c.collation.size() + 3;
  }
  return n;
}

SqlSchemaQuery buildSchemaQuery(const SqlSchemaRequest& request) {
  using schema_detail::kOwnObjects;
  SqlSchemaQuery q;
  q.text = "select name, sql, tbl_name, type from ";
  q.text += request.database == "temp" ? std::string("sqlite_temp_master")
                                       : quoteIdentifier(request.database) + ".sqlite_master";
  const std::string& db = request.database;
  if (request.type && request.name) {
    q.text += std::string(" where (name = ?1 or (tbl_name = ?1 and tbl_name not like ") + kOwnObjects + ")) and type = ?2";
    q.notFound.set(1007,
                   "The schema object with name '" + *request.name + "' of type '" + *request.type +
                       "' in database '" + db + "' was not found.",
                   {*request.name, *request.type, db});
  } else if (request.name) {
    q.text += std::string(" where (name = ?1 or tbl_name = ?1) and (tbl_name not like ") + kOwnObjects +
              ") and (name not like " + kOwnObjects + ")";
    q.notFound.set(1008, "The schema object with name '" + *request.name + "' in database '" + db + "' was not found.",
                   {*request.name, db});
  } else if (request.type) {
    q.text += std::string(" where type = ?2 and (tbl_name not like ") + kOwnObjects + ") and (name not like " +
              kOwnObjects + ")";
    q.notFound.set(1009, "No schema objects with type '" + *request.type + "' in database '" + db + "' were found.",
                   {*request.type, db});
  } else {
    q.text += std::string(" where (tbl_name not like ") + kOwnObjects + ") and (name not like " + kOwnObjects + ")";
    q.notFound.set(1010, "No schema objects in database '" + db + "' were found.", {db});
  }
  q.text += ";";
  return q;
}

int loadSchemaRows(sqlite3* db, const SqlSchemaRequest& request, SchemaDelivery delivery,
                   const std::atomic<bool>* cancel, SqlSchemaReceiver& receiver, SqlErrorDetail* detail) {
  SqlSchemaQuery query = buildSchemaQuery(request);
  if (detail != nullptr) *detail = query.notFound;
  // 1. Prepare as internal SQL; a failure keeps the "not found" report.
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, query.text.c_str(), static_cast<int>(query.text.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return rc;
  }
  if (request.name) sqlite3_bind_text(st, 1, request.name->c_str(), static_cast<int>(request.name->size()), SQLITE_STATIC);
  if (request.type) sqlite3_bind_text(st, 2, request.type->c_str(), static_cast<int>(request.type->size()), SQLITE_STATIC);

  // 2. Step while not cancelled, handing rows on one by one or in batches.
  std::vector<SqlSchemaRow> batch;
  size_t count = 0;
  auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
  while (!cancelled() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    SqlSchemaRow row;
    row.name = schema_detail::text(st, 0);
    row.sql = schema_detail::text(st, 1);
    row.tblName = schema_detail::text(st, 2);
    row.type = schema_detail::text(st, 3);
    row.includeColumns = request.includeColumns;
    row.database = request.database;
    if (request.includeColumns && (row.type == "table" || row.type == "view")) {
      row.columns = readColumnSchemas(db, request.database, row.tblName, row.type == "view");
    }
    if (delivery == SchemaDelivery::Direct) {
      batch.clear();
      batch.push_back(std::move(row));
      receiver.receiveSchemaRows(batch, false);
      count += 1;
      continue;
    }
    count += row.byteSize();
    batch.push_back(std::move(row));
    if (count >= kSchemaBatchBytes) {
      receiver.receiveSchemaRows(batch, false);
      batch.clear();
      count = 1;
    }
  }
  int result;
  if (cancelled()) {
    // 3. Cancelled: nothing more is handed on.
    result = SQLITE_ABORT;
  } else if (rc != SQLITE_DONE) {
    result = rc;
    if (detail != nullptr) *detail = engineDetail(db);
  } else if (count > 0) {
    // 4. Rows found: the "not found" report goes; the last batch is final.
    if (detail != nullptr) detail->clear();
    if (delivery == SchemaDelivery::Batched) {
      receiver.receiveSchemaRows(batch, true);
    }
    result = SQLITE_OK;
  } else {
    result = SQLITE_ERROR;
  }
  sqlite3_finalize(st);
  return result;
}

std::vector<SqlColumnSchemaRecord> readColumnSchemas(sqlite3* db, const std::string& database, const std::string& table,
                                                     bool isView) {
  std::vector<SqlColumnSchemaRecord> columns;
  // The name comes from the file's own schema: quoted, and qualified by its
  // database so a table of the same name elsewhere is not read instead.
  const std::string select = "select * from " + quoteIdentifier(database) + "." + quoteIdentifier(table) + ";";
  schema_detail::PlainColumnNames plain(db);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, select.c_str(), static_cast<int>(select.size()), &st, nullptr);
  plain.restore();
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return columns;
  }
  const int n = sqlite3_column_count(st);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(st, i);
    if (name == nullptr) continue;
    SqlColumnSchemaRecord c;
    c.name = name;
    c.collation = "binary";
    if (isView) {
      columns.push_back(std::move(c));
      continue;
    }
    const char* type = nullptr;
    const char* collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    if (sqlite3_table_column_metadata(db, database.c_str(), table.c_str(), name, &type, &collation, &notNull,
                                      &primaryKey, &autoIncrement) != SQLITE_OK) {
      continue;
    }
    if (type != nullptr) c.dataType = type;
    // Collation names are case-blind in the engine: "nocase" is NOCASE too.
    if (collation != nullptr && strcasecmp(collation, "NOCASE") == 0) c.collation = "noCase";
    c.primaryKey = primaryKey == 1;
    c.allowNull = notNull == 0;
    c.autoIncrement = autoIncrement == 1;
    columns.push_back(std::move(c));
  }
  sqlite3_finalize(st);
  return columns;
}

}  // namespace qz::storage::sql
