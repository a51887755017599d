// The strict conversions on store for the values an INSERT stores from its
// bare parameters: which statements have known target columns (the shapes,
// names and parameter numbering the engine accepts), numeric texts as the
// engine's affinity reads them (checked against the engine itself), and the
// verdict for each affinity with the form a value is stored in.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/sql/StoreChecks.h"

namespace qz::storage::sql {
namespace {

class StoreChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    exec("CREATE TABLE t (i INTEGER, n NUMERIC, r REAL, d DATETIME, s TEXT, b BOOLEAN, x)");
    exec("CREATE TABLE \"odd name\" (\"a b\" INTEGER, [c] TEXT)");
    exec("CREATE TEMP TABLE tt (q INTEGER)");
    exec("CREATE VIEW v AS SELECT i FROM t");
    exec("CREATE TRIGGER vi INSTEAD OF INSERT ON v BEGIN INSERT INTO t (s) VALUES (new.i); END");
    exec("CREATE TRIGGER vu INSTEAD OF UPDATE ON v BEGIN SELECT 1; END");
    exec("CREATE UNIQUE INDEX ti ON t (s)");
  }
  void TearDown() override { sqlite3_close(db_); }
  void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  // "parameter:affinity" of each target, or "-" for none; "!" when the engine refuses the text.
  std::string targets(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return "!";
    std::string out;
    for (const StoreTarget& t : storeTargets(db_, st))
      out += (out.empty() ? "" : " ") + std::to_string(t.parameter) + ":" + t.affinity;
    sqlite3_finalize(st);
    return out.empty() ? "-" : out;
  }
  sqlite3* db_ = nullptr;
};

TEST_F(StoreChecksTest, TheBareParametersOfAnInsertOfValuesKnowTheirColumns) {
  struct Row {
    const char* sql;
    const char* targets;
  } rows[] = {
      {"INSERT INTO t (i, n, r, d) VALUES (?, ?, ?, ?)", "1:d 2:c 3:e 4:f"},
      {"insert into T (S, B, X) values (?, ?, ?)", "1:a 2:g 3:b"},
      {"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)", "1:d 2:c 3:e 4:f 5:a 6:g 7:b"},
      {"INSERT INTO main.t (i) VALUES (?)", "1:d"},
      {"INSERT INTO tt (q) VALUES (?)", "1:d"},
      {"INSERT INTO temp.tt VALUES (?)", "1:d"},
      {"INSERT OR REPLACE INTO t (n) VALUES (?);", "1:c"},
      {"REPLACE INTO t (i) VALUES (?)", "1:d"},
      {"INSERT INTO \"odd name\" (\"a b\", [c]) VALUES (?, ?)", "1:d 2:a"},
      {"INSERT INTO `odd name` VALUES (?, ?)", "1:d 2:a"},
      // Expressions are left to the engine, but their parameters still count in the numbering.
      {"INSERT INTO t (i, n) VALUES (? + 1, ?)", "2:c"},
      {"INSERT INTO t (i, n, r) VALUES (abs(?), 'a,b', ?)", "2:e"},
      {"INSERT INTO t (i, n) VALUES (?5, ?)", "5:d 6:c"},
      {"INSERT INTO t (i, n, r) VALUES (:a, @b, :a)", "1:d 2:c 1:e"},
      {"INSERT INTO t (i, n) VALUES ($x, ?)", "1:d 2:c"},
      {"INSERT INTO t (i, n) VALUES (?, ?), (?, ?)", "1:d 2:c 3:d 4:c"},
      {"/* note */ INSERT -- line\n INTO t (i) VALUES ( ? )", "1:d"},
      // Other shapes: no target.
      {"INSERT INTO t (i) SELECT ?", "-"},
      {"INSERT INTO t DEFAULT VALUES", "-"},
      {"INSERT INTO v (i) VALUES (?)", "-"},
      {"INSERT INTO t (s) VALUES (?) ON CONFLICT (s) DO UPDATE SET i = ?", "-"},
      {"INSERT INTO t (i) VALUES (?) RETURNING i", "-"},
      {"UPDATE t SET i = ?", "1:d"},
      {"update main.t set n = ?, s = ?, r = ? + 1, i = :i where s = ? and r > ?", "1:c 2:a 4:d"},
      {"UPDATE OR IGNORE tt SET q = ?2 WHERE q = ?1", "2:d"},
      {"UPDATE v SET i = ?", "-"},
      {"UPDATE t SET (i, n) = (?, ?)", "-"},
      {"UPDATE t SET i = ? WHERE s = ? RETURNING i", "-"},
      {"UPDATE t SET i = ? FROM tt WHERE q = i", "-"},
      {"SELECT ?", "-"},
      {"WITH c AS (SELECT 1) INSERT INTO t (i) VALUES (?)", "-"},
  };
  for (const Row& r : rows) EXPECT_EQ(targets(r.sql), r.targets) << r.sql;
}

// An UPDATE's row query: its own table and condition, the parameters written with the numbers they have in the
// statement, so the run's values bind to it unchanged.
TEST_F(StoreChecksTest, AnUpdatesRowQueryAsksItsConditionWithTheStatementsNumbers) {
  struct Row {
    const char* sql;
    const char* query;
  } rows[] = {
      {"UPDATE t SET i = ?", "SELECT 1 FROM \"t\" LIMIT 1"},
      {"update main.t set i = ?, n = ? where s = ? and r > :r;",
       "SELECT 1 FROM \"main\".\"t\" WHERE s = ?3 and r > ?4\n LIMIT 1"},
      {"UPDATE t SET i = @a WHERE s IN (SELECT q FROM tt WHERE q>=?) AND i <> @a -- note",
       "SELECT 1 FROM \"t\" WHERE s IN (SELECT q FROM tt WHERE q>=?2) AND i <> ?1\n LIMIT 1"},
      {"UPDATE t SET i = ? WHERE s || 'x' != 'yx'", "SELECT 1 FROM \"t\" WHERE s || 'x' != 'yx'\n LIMIT 1"},
      {"INSERT INTO t (i) VALUES (?)", ""},
      {"UPDATE v SET i = ?", ""},
  };
  for (const Row& r : rows) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, r.sql, -1, &st, nullptr), SQLITE_OK) << r.sql;
    std::string query = "unset";
    (void)storeTargets(db_, st, &query);
    EXPECT_EQ(query, r.query) << r.sql;
    sqlite3_finalize(st);
    if (*r.query) {
      sqlite3_stmt* check = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db_, query.c_str(), -1, &check, nullptr), SQLITE_OK) << query;
      sqlite3_finalize(check);
    }
  }
}

// Texts the engine's NUMERIC affinity turns into numbers, and those it keeps as text: our reading must agree.
TEST_F(StoreChecksTest, NumericTextsAreThoseTheEnginesAffinityConverts) {
  const char* texts[] = {"12",  " 12 ", "+5", "-5",  "2.5", ".5",   "5.",    "1e3", "1E-2", "1e+2", "",
                         " ",   "abc",  "1e", "1e+", "12a", "0x10", "1 2",   "-",   ".",    "e5",   "99999999999999999999",
                         "2.0", "-0",   "\t7\n"};
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* type = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO t (n) VALUES (?)", -1, &insert, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT typeof(n), n FROM t WHERE rowid = last_insert_rowid()", -1, &type, nullptr),
            SQLITE_OK);
  for (const char* text : texts) {
    sqlite3_bind_text(insert, 1, text, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
    ASSERT_EQ(sqlite3_step(type), SQLITE_ROW);
    const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(type, 0));
    const double engineValue = sqlite3_column_double(type, 1);
    sqlite3_reset(type);
    double value = 0;
    bool integer = false;
    const bool numeric = numericText(text, &value, &integer);
    EXPECT_EQ(numeric, stored != "text") << "'" << text << "' stored as " << stored;
    if (numeric && stored != "text") {
      EXPECT_DOUBLE_EQ(value, engineValue) << text;
    }
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(type);
}

TEST_F(StoreChecksTest, EachAffinityRefusesWhatItCannotStore) {
  auto number = [](double v) {
    StoreValue s;
    s.kind = StoreValue::Number;
    s.number = v;
    return s;
  };
  auto text = [](const char* t) {
    StoreValue s;
    s.kind = StoreValue::Text;
    s.text = t;
    return s;
  };
  StoreValue blob;
  blob.kind = StoreValue::Blob;
  const StoreValue null;
  struct Row {
    char affinity;
    StoreValue value;
    int32_t failure;
  } rows[] = {
      {'d', number(2), 0},         {'d', number(2.5), 2302},     {'d', text("2.0"), 0},
      {'d', text("2.5"), 2302},    {'d', text("x"), 2300},       {'d', blob, 2300},
      {'d', null, 0},              {'d', number(1e300), 2302},   {'c', number(2.5), 0},
      {'c', text("abc"), 2300},    {'c', text(" 3 "), 0},        {'c', text(""), 2300},
      {'e', text("2.5"), 0},       {'e', text("two"), 2300},     {'e', blob, 2300},
      {'f', text("2026-12-31 10:00:00"), 0}, {'f', text("2026-12-31"), 0}, {'f', text("not a date"), 2301},
      {'f', text("2026-13-45"), 2301},       {'f', number(2461405.5), 0},  {'f', null, 0},
      {'a', number(2.5), 0},       {'b', text("x"), 0},          {'g', text("x"), 0},
      {'h', number(1), 0},         {'i', text("x"), 0},          {'A', number(1), 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(storeConversionFailure(db_, r.affinity, r.value), r.failure)
        << r.affinity << " " << int(r.value.kind) << " " << r.value.number << " '" << r.value.text << "'";
  }
  // Accepted values a column stores in another form: a date text as its Julian day (the engine's own), a
  // boolean as 1 or 0. Numbers in a DATE column and 0 or 1 in a BOOLEAN one stay as they are.
  struct Stored {
    char affinity;
    StoreValue value;
    bool converted;
    double number;
  } stored[] = {
      {'f', text("2000-01-01 12:00:00"), true, 2451545.0}, {'f', number(2451545.0), false, 0},
      {'g', text("no"), true, 1},  {'g', text(""), true, 0},  {'g', number(5), true, 1},
      {'g', number(-0.5), true, 1}, {'g', number(0), false, 0}, {'g', number(1), false, 0},
      {'g', blob, false, 0},       {'g', null, false, 0},     {'d', text("7"), false, 0},
  };
  for (const Stored& r : stored) {
    double number = -1;
    bool converted = true;
    EXPECT_EQ(storeConversionFailure(db_, r.affinity, r.value, &number, &converted), 0);
    EXPECT_EQ(converted, r.converted) << r.affinity << " '" << r.value.text << "' " << r.value.number;
    if (r.converted) {
      EXPECT_DOUBLE_EQ(number, r.number) << r.affinity << " '" << r.value.text << "'";
    }
  }
  EXPECT_STREQ(storeConversionMessage(2300), "could not convert text value to numeric value.");
  EXPECT_STREQ(storeConversionMessage(2301), "could not convert string value to date");
  EXPECT_STREQ(storeConversionMessage(2302), "could not convert floating point value to integer without loss of data.");
}

// A ByteArray's header: the marker 12 and length × 2 + 1 in seven bits a byte (high bit on all but the last),
// a fourth byte holding eight; 2^28 bytes and more cannot be written.
TEST(StoreChecksByteArrayTest, TheHeaderWritesTheLengthAsAnAmf3Integer) {
  const struct {
    size_t length;
    std::string header;
  } rows[] = {
      {0, "\x0c\x01"},
      {1, "\x0c\x03"},
      {63, "\x0c\x7f"},
      {64, std::string("\x0c\x81\x01", 3)},
      {8191, std::string("\x0c\xff\x7f", 3)},
      {8192, std::string("\x0c\x81\x80\x01", 4)},
      {(size_t{1} << 20) - 1, std::string("\x0c\xff\xff\x7f", 4)},
      {size_t{1} << 20, std::string("\x0c\x80\xc0\x80\x01", 5)},
      {(size_t{1} << 28) - 1, std::string("\x0c\xff\xff\xff\xff", 5)},
      {size_t{1} << 28, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(byteArrayHeader(r.length), r.header) << r.length;
  EXPECT_STREQ(storeConversionMessage(2414), "could not convert blob value to ByteArray without loss of data.");
}

}  // namespace
}  // namespace qz::storage::sql
