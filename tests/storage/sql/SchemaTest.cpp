// Schema introspection over databases another program made (Debian's python
// and its sqlite3 module): names with quotes and semicolons, attached and
// temporary databases, the engine's own objects left out, the "not found"
// details, column metadata, the column-name pragmas, batches and cancel.

#include <gtest/gtest.h>

#include <map>

#include "storage/sql/Schema.h"
#include "storage/sql/SqlFileTestSupport.h"

namespace qz::storage::sql {
namespace {

using filetest::execSql;

// Quotes, a semicolon and a comment marker in the names: pasted into SQL they
// would end the statement or the string.
const std::string kOddTable = "it's; DROP TABLE pupils; --\"x";
const std::string kOddView = "view'; select 1";

// The script takes the database path as its first argument. Inside a quoted SQL name a doubled
// quote stands for one, so the second table's name comes out equal to kOddTable. AUTOINCREMENT
// makes SQLite add its own sqlite_sequence table, so sqlite_master ends up with four tables.
// sqliteXhidden lacks the underscore of the reserved "sqlite_" prefix, so it can be created, yet
// the tests expect it to be left out of the listing.
const char* kMakeOddSchema = R"PY(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript('''
CREATE TABLE pupils(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL COLLATE nocase, born DATE, note);
CREATE TABLE "it's; DROP TABLE pupils; --""x"(k INTEGER, "odd ""col""" VARCHAR(10) DEFAULT 'a', PRIMARY KEY(k));
CREATE INDEX "idx'1" ON "it's; DROP TABLE pupils; --""x"(k);
CREATE VIEW "view'; select 1" AS SELECT name, id + 1 AS next FROM pupils;
CREATE TRIGGER "trig;" AFTER INSERT ON pupils BEGIN SELECT 1; END;
CREATE TABLE sqliteXhidden(v);
''')
db.commit()
)PY";

// Keeps what a load delivers so that both the rows and the shape of the delivery can be checked:
// the size of each batch, how many were marked final, and whether the last one was.
struct CollectRows : SqlSchemaReceiver {
  std::vector<SqlSchemaRow> rows;
  std::vector<size_t> batchSizes;
  int finals = 0;
  bool finalLast = false;
  void receiveSchemaRows(std::vector<SqlSchemaRow>& batch, bool final) override {
    // The size is noted before the loop moves the rows out of the batch.
    batchSizes.push_back(batch.size());
    for (auto& r : batch) rows.push_back(std::move(r));
    if (final) ++finals;
    // Overwritten on each delivery, so a batch that arrives after the final one turns it back to
    // false.
    finalLast = final;
  }
  // Matches on the name alone and returns the first hit, or null if there is none. The pointer
  // goes into `rows`, so a later delivery that grows the vector can invalidate it.
  const SqlSchemaRow* find(const std::string& name) const {
    for (const auto& r : rows) {
      if (r.name == name) return &r;
    }
    return nullptr;
  }
};

class SchemaTest : public testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the folder name, so tests of this fixture don't share
    // database files.
    dir_ = filetest::freshFolder(std::string("schema-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    path_ = dir_ + "/odd.db";
    filetest::writeBytes(dir_ + "/make.py", std::vector<uint8_t>(kMakeOddSchema, kMakeOddSchema + strlen(kMakeOddSchema)));
    auto made = filetest::runCommand(std::string(QZ_DEBIAN_PYTHON) + " " + dir_ + "/make.py " + filetest::shellQuote(path_));
    // A fatal failure here skips the test body, but TearDown still runs. db_ is null then, and
    // sqlite3_close accepts null and does nothing.
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // Runs a load on the fixture's connection. Batched delivery without a cancel flag is the
  // default, and the result code is returned for the caller to check.
  int load(const SqlSchemaRequest& request, CollectRows& rows, SqlErrorDetail& detail,
           SchemaDelivery delivery = SchemaDelivery::Batched, const std::atomic<bool>* cancel = nullptr) {
    return loadSchemaRows(db_, request, delivery, cancel, rows, &detail);
  }

  std::string dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

TEST_F(SchemaTest, ListsEveryObjectWithOddNamesAndLeavesTheEngineOwnOut) {
  CollectRows rows;
  SqlErrorDetail detail;
  ASSERT_EQ(load({std::nullopt, std::nullopt, "main", true}, rows, detail), SQLITE_OK);
  EXPECT_FALSE(detail.hasMessage);
  std::map<std::string, std::string> types;
  // Keyed by name, so the comparison below doesn't depend on the order in which the rows arrived.
  for (const auto& r : rows.rows) types[r.name] = r.type;
  const std::map<std::string, std::string> expected = {
      {"pupils", "table"}, {kOddTable, "table"}, {"idx'1", "index"}, {kOddView, "view"}, {"trig;", "trigger"}};
  EXPECT_EQ(types, expected) << "sqlite_sequence, the automatic index and sqliteXhidden are left out";
  EXPECT_EQ(rows.finals, 1);
  EXPECT_TRUE(rows.finalLast);

  const SqlSchemaRow* odd = rows.find(kOddTable);
  ASSERT_NE(odd, nullptr);
  ASSERT_TRUE(odd->columns.has_value());
  ASSERT_EQ(odd->columns->size(), 2u);
  EXPECT_EQ((*odd->columns)[0].name, "k");
  // The key is declared as a separate PRIMARY KEY(k) clause, not on the column itself, and must
  // still be reported on the column.
  EXPECT_TRUE((*odd->columns)[0].primaryKey);
  EXPECT_EQ((*odd->columns)[1].name, "odd \"col\"");
  EXPECT_EQ((*odd->columns)[1].dataType, "VARCHAR(10)");
  // Columns were asked for, but an index has none to report: the field stays unset, which differs
  // from an empty list. Its tblName leads to the table it belongs to.
  EXPECT_EQ(rows.find("idx'1")->columns, std::nullopt);
  EXPECT_EQ(rows.find("idx'1")->tblName, kOddTable);

  const SqlSchemaRow* pupils = rows.find("pupils");
  ASSERT_TRUE(pupils->columns.has_value());
  // What each column of pupils must report. A primary key without NOT NULL still counts as
  // allowing null, as `id` shows, and the collation written as nocase in the SQL is reported as
  // "noCase".
  struct Expect {
    const char* name;
    std::optional<std::string> type;
    const char* collation;
    bool pk, allowNull, autoInc;
  } const columns[] = {{"id", "INTEGER", "binary", true, true, true},
                       {"name", "TEXT", "noCase", false, false, false},
                       {"born", "DATE", "binary", false, true, false},
                       {"note", std::nullopt, "binary", false, true, false}};
  ASSERT_EQ(pupils->columns->size(), std::size(columns));
  for (size_t i = 0; i < std::size(columns); ++i) {
    const auto& c = (*pupils->columns)[i];
    SCOPED_TRACE(columns[i].name);
    EXPECT_EQ(c.name, columns[i].name);
    // An unset type and an empty one compare equal here, so for `note` this accepts either.
    EXPECT_EQ(c.dataType.value_or(""), columns[i].type.value_or(""));
    EXPECT_EQ(c.collation, columns[i].collation);
    EXPECT_EQ(c.primaryKey, columns[i].pk);
    EXPECT_EQ(c.allowNull, columns[i].allowNull);
    EXPECT_EQ(c.autoIncrement, columns[i].autoInc);
  }
  const SqlSchemaRow* view = rows.find(kOddView);
  ASSERT_TRUE(view->columns.has_value());
  ASSERT_EQ(view->columns->size(), 2u);
  // The view's first column comes from pupils.name, which is TEXT NOT NULL COLLATE nocase, yet
  // none of that carries over: a view's columns have no type, binary collation and allow null.
  for (const auto& c : *view->columns) {
    EXPECT_FALSE(c.dataType.has_value());
    EXPECT_EQ(c.collation, "binary");
    EXPECT_TRUE(c.allowNull);
    EXPECT_FALSE(c.primaryKey);
  }
  EXPECT_EQ((*view->columns)[1].name, "next");
  // Nothing was run from the names: every table is still there.
  EXPECT_EQ(filetest::queryRows(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "4\n");
}

TEST_F(SchemaTest, NamesAndTypesAreMatchedAsValues) {
  // The detail number depends on which filters were given: 1007 for name and type, 1008 for a name
  // alone, 1009 for a type alone. The arguments list the filters given, name before type, and then
  // the database. -1 stands for no error detail.
  const struct {
    std::optional<std::string> type;
    std::optional<std::string> name;
    int result;
    int32_t detailId;
    std::vector<std::string> names;
    std::vector<std::string> arguments;
    const char* message;
  } rows[] = {
      {"table", kOddTable, SQLITE_OK, -1, {kOddTable}, {}, ""},
      // The table's index and the table itself, by the table's name.
      {std::nullopt, kOddTable, SQLITE_OK, -1, {kOddTable, "idx'1"}, {}, ""},
      {"view", kOddView, SQLITE_OK, -1, {kOddView}, {}, ""},
      {"trigger", std::nullopt, SQLITE_OK, -1, {"trig;"}, {}, ""},
      {"table", "x' or '1'='1", SQLITE_ERROR, 1007, {}, {"x' or '1'='1", "table", "main"},
       "The schema object with name 'x' or '1'='1' of type 'table' in database 'main' was not found."},
      {std::nullopt, "nosuch", SQLITE_ERROR, 1008, {}, {"nosuch", "main"},
       "The schema object with name 'nosuch' in database 'main' was not found."},
      {"view' or type = 'table", std::nullopt, SQLITE_ERROR, 1009, {}, {"view' or type = 'table", "main"},
       "No schema objects with type 'view' or type = 'table' in database 'main' were found."},
      {std::nullopt, "sqliteXhidden", SQLITE_ERROR, 1008, {}, {"sqliteXhidden", "main"},
       "The schema object with name 'sqliteXhidden' in database 'main' was not found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name.value_or("-") + " / " + row.type.value_or("-"));
    CollectRows got;
    // Made anew for each case, so a detail left by a failed case can't show up in the next one.
    SqlErrorDetail detail;
    EXPECT_EQ(load({row.type, row.name, "main", false}, got, detail), row.result);
    std::vector<std::string> names;
    for (const auto& r : got.rows) names.push_back(r.name);
    // Both lists are sorted because only the set of names matters: the table and its index may
    // arrive in either order.
    std::sort(names.begin(), names.end());
    auto expected = row.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(detail.id, row.detailId);
    if (row.detailId != -1) {
      EXPECT_EQ(detail.message, row.message);
      EXPECT_EQ(detail.arguments, row.arguments);
    }
  }
}

TEST_F(SchemaTest, EmptyAndUnknownDatabasesReportNothingFound) {
  sqlite3* empty = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ + "/empty.db").c_str(), &empty, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  CollectRows rows;
  SqlErrorDetail detail;
  // The default request names no database, and the error below shows that it is then read as
  // "main".
  EXPECT_EQ(loadSchemaRows(empty, {}, SchemaDelivery::Batched, nullptr, rows, &detail), SQLITE_ERROR);
  sqlite3_close(empty);
  EXPECT_EQ(detail.id, 1010);
  EXPECT_EQ(detail.message, "No schema objects in database 'main' were found.");
  EXPECT_EQ(detail.arguments, std::vector<std::string>{"main"});
  // A load that finds nothing fails without a final batch, so a receiver can't rely on one to
  // learn that the load ended.
  EXPECT_EQ(rows.finals, 0);

  CollectRows none;
  // An unknown database gives the same 1010 as an empty one. `detail` still holds the previous
  // failure, so it is the changed argument that shows it was filled again.
  EXPECT_EQ(load({std::nullopt, std::nullopt, "no\"such", false}, none, detail), SQLITE_ERROR);
  EXPECT_EQ(detail.id, 1010);
  EXPECT_EQ(detail.arguments, std::vector<std::string>{"no\"such"});
}

TEST_F(SchemaTest, AttachedAndTemporaryDatabasesReadTheirOwnTables) {
  const std::string attachName = "we\"ird'; x";
  sqlite3_stmt* attach = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "ATTACH ?1 AS ?2", -1, &attach, nullptr), SQLITE_OK);
  const std::string other = dir_ + "/other.db";
  // SQLITE_TRANSIENT makes SQLite take its own copy of the text. Binding also spares the name the
  // quoting that the CREATE TABLE below needs, where its quote is doubled.
  sqlite3_bind_text(attach, 1, other.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(attach, 2, attachName.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(attach), SQLITE_DONE);
  sqlite3_finalize(attach);
  // A table of the same name as one of main's: its own columns are read.
  ASSERT_EQ(execSql(db_, "CREATE TABLE \"we\"\"ird'; x\".pupils(score REAL NOT NULL);"
                         "CREATE TEMP TABLE scratch(a TEXT, b BLOB)"),
            SQLITE_OK);
  CollectRows rows;
  SqlErrorDetail detail;
  ASSERT_EQ(load({"table", std::nullopt, attachName, true}, rows, detail), SQLITE_OK);
  // Only the attached file's pupils may appear. Its single NOT NULL column `score` tells it apart
  // from main's table of the same name, which has four columns.
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0].database, attachName);
  ASSERT_TRUE(rows.rows[0].columns.has_value());
  ASSERT_EQ(rows.rows[0].columns->size(), 1u);
  EXPECT_EQ((*rows.rows[0].columns)[0].name, "score");
  EXPECT_FALSE((*rows.rows[0].columns)[0].allowNull);

  CollectRows temp;
  ASSERT_EQ(load({std::nullopt, std::nullopt, "temp", true}, temp, detail), SQLITE_OK);
  ASSERT_EQ(temp.rows.size(), 1u);
  EXPECT_EQ(temp.rows[0].name, "scratch");
  EXPECT_EQ(temp.rows[0].columns->size(), 2u);
}

TEST_F(SchemaTest, LongColumnNameStyleGivesPlainNamesAndStaysOn) {
  // With these settings SQLite names result columns with their table in front, such as pupils.id.
  // The names read must still be plain, and the connection's settings must be the same afterwards.
  ASSERT_EQ(execSql(db_, "PRAGMA short_column_names = 0; PRAGMA full_column_names = 1"), SQLITE_OK);
  auto columns = readColumnSchemas(db_, "main", "pupils", false);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].name, "id");
  EXPECT_EQ(filetest::queryRows(db_, "PRAGMA full_column_names"), "1\n");
  EXPECT_EQ(filetest::queryRows(db_, "PRAGMA short_column_names"), "0\n");
  // A table that doesn't exist gives an empty list.
  EXPECT_TRUE(readColumnSchemas(db_, "main", "nosuch", false).empty());
}

TEST_F(SchemaTest, ManyRowsArriveInBatchesTheLastOneFinal) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < 120; ++i) {
    sql += "CREATE TABLE t" + std::to_string(i) + "(a INTEGER, b TEXT, c REAL, padding_column_with_a_long_name);";
  }
  ASSERT_EQ(execSql(db_, sql + "COMMIT"), SQLITE_OK);
  CollectRows rows;
  SqlErrorDetail detail;
  ASSERT_EQ(load({"table", std::nullopt, "main", true}, rows, detail), SQLITE_OK);
  // The 120 tables made here plus pupils and kOddTable.
  EXPECT_EQ(rows.rows.size(), 122u);
  // At least three deliveries; the exact split is left open.
  EXPECT_GT(rows.batchSizes.size(), 2u);
  EXPECT_EQ(rows.finals, 1);
  EXPECT_TRUE(rows.finalLast);

  CollectRows direct;
  ASSERT_EQ(load({"table", std::nullopt, "main", false}, direct, detail, SchemaDelivery::Direct), SQLITE_OK);
  EXPECT_EQ(direct.rows.size(), 122u);
  // 122 deliveries of one row each. The parentheses matter: braces would make a list of the two
  // numbers 122 and 1. Direct delivery also marks no row as final.
  EXPECT_EQ(direct.batchSizes, std::vector<size_t>(122, 1));
  EXPECT_EQ(direct.finals, 0);

  // The flag is set before the load starts, so the load must end with SQLITE_ABORT, with no rows
  // and no final batch.
  std::atomic<bool> cancel{true};
  CollectRows cancelled;
  EXPECT_EQ(load({}, cancelled, detail, SchemaDelivery::Batched, &cancel), SQLITE_ABORT);
  EXPECT_TRUE(cancelled.rows.empty());
  EXPECT_EQ(cancelled.finals, 0);
}

}  // namespace
}  // namespace qz::storage::sql
