// The numbered details of the engine's failures. Each row's statement fails
// in the engine's command-line shell with the message the row names (the
// same library, so the same words), and through the runtime's layer with
// the detail id, the scripts' form of the message and its arguments. The
// database each row runs on is made by the shell from the row's setup.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/sql/SqlEngine.h"
#include "storage/sql/SqlOperations.h"
#include "support/memory/TestHeap.h"
#include "support/storage/ScriptRootTest.h"

namespace qz::storage::sql {
namespace {

// The separator goes before each part except the first, so ("1", 3, ",") gives "1,1,1" with
// nothing trailing, and a count of 0 gives an empty string. The rows use it to build lists that
// are just longer than a limit of the engine.
std::string detailRepeat(const std::string& part, int times, const std::string& separator) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? separator : "") + part;
  return out;
}

// `part` numbered from 0, `count` times: "t t0, t t1, ...".
std::string detailNumbered(const std::string& part, int count, const std::string& separator) {
  // The numbers keep the names distinct, which matters as much as the count: a table with columns
  // c0 to c2000 has to be refused for having too many columns, not for a duplicate column name,
  // and 65 uses of the same table need 65 different aliases.
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? separator : "") + part + std::to_string(i);
  return out;
}

// Puts the row's folder in place of each "$D", so the tables of rows can name database files
// before the folder exists. The text is taken by value and the changed copy is returned; text
// without "$D" comes back as it was.
std::string detailReplaceFolder(std::string text, const std::string& folder) {
  // The search starts again from the front after each replacement, so `folder` must not itself
  // contain "$D": the loop would then find its own insertion and never end.
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, folder);
  return text;
}

// The shell's message for the first failing statement of its input: its "Parse error near line N: " or
// "Runtime error near line N: " line without that start and without the result code it ends with.
std::string shellFailure(const std::string& output) {
  // Stays empty when no line of the output reports an error. Rows whose `engine` is "" rely on
  // that: for them the shell is expected to accept the statement.
  std::string line;
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find('\n', at);
    // The last line may have no newline after it. Its end is then the end of the output, and the
    // step past it sets `at` beyond the size, which ends the loop.
    if (end == std::string::npos) end = output.size();
    std::string one = output.substr(at, end - at);
    at = end + 1;
    const size_t near = one.find("error near line ");
    if (near == std::string::npos) continue;
    line = one.substr(one.find(": ", near) + 2);
    break;
  }
  // " (19)": the result code.
  const size_t open = line.rfind(" (");
  // Only a bracket holding nothing but digits at the very end is cut. In "malformed database
  // schema (a) - incomplete input (11)" the last " (" opens "(11)", which goes, while "(a)" stays.
  // A message that ends in "sum()" has no space before its bracket and is kept whole.
  if (open != std::string::npos && line.back() == ')' &&
      line.find_first_not_of("0123456789", open + 2) == line.size() - 1)
    line.erase(open);
  return line;
}

// Rows a run gives, only counted.
struct DetailRowCount final : SqlRowSink {
  // The rows' values do not matter here; the tests judge a run by its result and its error detail,
  // and read stored values back through the shell.
  void receiveRows(SqlRowBatch& batch) override { rows += batch.size(); }
  size_t rows = 0;
};

// Each test works in a folder of its own, with a subfolder per row. A subfolder holds two equal
// databases: the shell runs the statement on "shell.db" and the layer runs it on "ours.db", so
// whatever the first run changes cannot influence the second.
class EngineDetailTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    TestHeapFixture::SetUp();
    // The process id and the test's name together keep test processes running at the same time,
    // and the tests within one process, out of each other's folders.
    root_ = testing::TempDir() + "enginedetail_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    // A process id can come round again, so a folder left by an earlier run is removed first.
    // Otherwise the setup would run on an existing "ours.db" and fail on tables that are already
    // there.
    std::system(("rm -rf '" + root_ + "' && mkdir -p '" + root_ + "'").c_str());
  }
  void TearDown() override {
    // The connections are locals of the test bodies, so they have gone out of scope by the time
    // the files are deleted here.
    std::system(("rm -rf '" + root_ + "'").c_str());
    TestHeapFixture::TearDown();
  }

  // The stream is a temporary, closed at the end of this statement, so the text is complete on
  // disk before a shell command started afterwards reads it. Binary mode writes the bytes
  // unchanged.
  void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // A fresh folder with the file "ours.db" the shell made from `setup` and its copy "shell.db"; the folder.
  std::string makeDatabases(int row, const std::string& setup) {
    const std::string folder = root_ + "/" + std::to_string(row);
    std::system(("mkdir -p '" + folder + "'").c_str());
    // The setup may attach further files through "$D", so it gets the folder's path before it is
    // written.
    writeFile(folder + "/setup.sql", detailReplaceFolder(setup, folder));
    // "-bail" stops the shell at the first error and "2>&1" brings its error text into the
    // compared output, so a broken setup shows up here with its reason. A setup must therefore
    // print nothing, which rules out a plain select in it.
    EXPECT_EQ(test::shellText("cd '" + folder + "' && sqlite3 -bail ours.db < setup.sql 2>&1"), "") << setup;
    // Copied only after the shell has ended and closed the file, so both databases hold the same
    // finished setup.
    std::system(("cp '" + folder + "/ours.db' '" + folder + "/shell.db'").c_str());
    return folder;
  }

  // The shell's failure message for `sql` run on the folder's "shell.db".
  std::string shellMessage(const std::string& folder, const std::string& sql, int sqlLengthLimit = 0) {
    // A limit belongs to one connection, so it has to be set inside the same shell run, ahead of
    // the statement. Zero means the engine's own limit stays. Anything the command prints is
    // passed over by shellFailure, which looks only for the error line.
    const std::string limit = sqlLengthLimit ? ".limit sql_length " + std::to_string(sqlLengthLimit) + "\n" : "";
    // The rows' texts have no final semicolon; it is added here because the shell runs a statement
    // when it sees its end. A row may hold several statements, as in "begin; begin", where the
    // last is the one meant to fail.
    writeFile(folder + "/run.sql", limit + sql + ";\n");
    return shellFailure(test::shellText("cd '" + folder + "' && sqlite3 -bail shell.db < run.sql 2>&1"));
  }

  // Opens a database that is expected to open, and reports a failure without ending the test. A
  // test that wants the open to fail makes the connection itself and uses runOperation, since the
  // error detail is not returned from here.
  std::shared_ptr<SqlConnectionCore> open(const std::string& path) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    // The callers read the result straight after run(), so the operation has to be complete by the
    // time run() returns.
    c->setSynchronous(true);
    SqlOpenRequest request;
    request.path = path;
    request.existed = true;
    request.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // Minus one is no success code, so the check below also fails if the completion callback is
    // never called.
    int32_t result = -1;
    auto op = std::make_unique<SqlOpenOperation>(c, request);
    // The callback writes to a local by reference. That holds only because the operation completes
    // within run(), before this method returns.
    op->onComplete = [&](SqlOperation& o) { result = o.result(); };
    c->run(std::move(op));
    EXPECT_EQ(result, 0) << path;
    return c;
  }

  // What an operation left when it completed. The result starts at -1, so a run whose callback
  // never came is told apart from a 0 and from a finished statement's 101.
  struct Outcome {
    int32_t result = -1;
    SqlErrorDetail detail;
  };

  // `sql` run as a script's statement; with a `prefetch` the run stops after that many rows, its statement
  // kept (`*kept`) in the middle of its run.
  Outcome execute(const std::shared_ptr<SqlConnectionCore>& c, const std::string& sql, int32_t prefetch = -1,
                  std::shared_ptr<SqlStatementCore>* kept = nullptr, std::vector<SqlParameter> parameters = {}) {
    // Filled by the completion callback during run(), so it is ready when it is returned. The
    // result is the engine's code: 101 for a statement that ran to its end, SQLITE_ROW (100) for
    // one stopped by `prefetch` with rows still to come.
    Outcome out;
    auto statement = std::make_shared<SqlStatementCore>();
    // The caller gets its share of the statement before the run. Without it the statement would go
    // away when this method and the operation let go of it, and there would be nothing left to
    // hold a table or a transaction in the tests of runs in progress.
    if (kept) *kept = statement;
    // Each char becomes one UTF-16 unit by plain widening, which is right only for ASCII text. A
    // row with other characters would need a real conversion from UTF-8 here.
    auto op = std::make_unique<SqlStatementOperation>(c, statement, std::u16string(sql.begin(), sql.end()), true,
                                                      std::move(parameters), false, prefetch,
                                                      std::make_shared<DetailRowCount>());
    op->onComplete = [&](SqlOperation& o) {
      out.result = o.result();
      out.detail = o.detail();
    };
    c->run(std::move(op));
    return out;
  }

  // An operation of the connection's own (its fixed or bound text, internal SQL).
  Outcome runOperation(const std::shared_ptr<SqlConnectionCore>& c, std::unique_ptr<SqlOperation> op) {
    // Same contract as in execute: the callback fills this local by reference, so the connection
    // must be synchronous. A connection from open() is; one made by hand must have been set so
    // first.
    Outcome out;
    op->onComplete = [&](SqlOperation& o) {
      out.result = o.result();
      out.detail = o.detail();
    };
    c->run(std::move(op));
    return out;
  }

  // Has no slash at its end; makeDatabases adds one and the row's number.
  std::string root_;
};

// One failing statement with the error seen from both sides. `engine` and `message` differ mostly
// in quoting: the shell's "no such table: nodb.t" is "no such table: 'nodb.t'" for scripts. An
// empty `engine` means the shell runs the statement without complaint and only the layer refuses
// it.
struct DetailRow {
  std::string setup;    ///< shell input that makes the database
  std::string sql;      ///< the failing statement, as a script runs it
  std::string engine;   ///< the engine's message, as the shell prints it
  int32_t id;           ///< the detail id
  std::string message;  ///< the message scripts see
  // In the order the layer gives them, and not always the quoted parts of the message: 'nodb.t' is
  // quoted as one name but comes as "nodb" and "t", and a count such as the 3 in "has 3 columns"
  // is an argument without quotes.
  std::vector<std::string> arguments;
  int sqlLengthLimit = 0;  ///< when set, the longest statement text both sides take
};

// Many rows lean on these definitions. The unique `b` makes the engine create the index
// sqlite_autoindex_t_1 that one row tries to drop; `a` is the integer primary key, so a repeated
// `a` gives 2410 while a repeated `b` gives 2206; the view `pv` and the trigger `tr` are there to
// be misused or named twice. A change here can alter the messages of rows that do not mention it.
const char kTables[] =
    "create table t(a integer primary key, b text unique, c not null default 1);"
    "create view pv as select a from t;"
    "create trigger tr after insert on t begin select 1; end;";

// Each row goes through the shell first and then, on the untouched copy, through a script's
// statement. The shell's half proves that the row still provokes the intended error in the
// library; the other half checks how the layer turns that error into an id, a message and
// arguments.
TEST_F(EngineDetailTest, ScriptStatementsCarryTheDetailOfTheEnginesMessage) {
  const std::string t = kTables;
  // A virtual table, for the statements the engine refuses on such tables alone. It needs a
  // library and a shell with FTS5 built in.
  const std::string fts = t + "create virtual table v using fts5(x);";
  // Two rows that both have c = 1. A unique index on c or on c + 1 therefore fails while it is
  // being built, and the added columns with a NULL or a random default meet rows that would have
  // to be given a value.
  const std::string row1 = t + "insert into t(b, c) values ('x', 1), ('y', 1);";
  // Rows about limits go just past them: 65 tables where 64 may be joined, 250001 variables where
  // the highest number is 250000. They depend on how the library is built, and shell and runtime
  // must share the same limits. Several rows may share an id where one failure has several
  // wordings: 2015 covers a result set, a table and an index with too many columns, and 2036 a
  // bare column as well as "t.zz" and "main.t.zz", whose last part becomes an argument of its own.
  const std::vector<DetailRow> rows = {
      {t, "select " + detailRepeat("(", 1000, "") + "1" + detailRepeat(")", 1000, ""), "parser stack overflow",
       2001, "parser stack overflow", {}},
      {t, "select char(" + detailRepeat("1", 1001, ",") + ")", "too many arguments on function char", 2002,
       "too many arguments on function 'char'", {"char"}},
      {t, "selec 1", "near \"selec\": syntax error", 2003, "near 'selec': syntax error", {"selec"}},
      {t, "select * from t natural foo join t u", "unknown join type: natural foo", 2007,
       "unknown join type: 'natural foo'", {"natural", "foo"}},
      {t, "select * from t natural join t u on 1", "a NATURAL join may not have an ON or USING clause", 2009,
       "a NATURAL join may not have an ON or USING clause", {}},
      {t, "select * from t join t u using (zz)", "cannot join using column zz - column not present in both tables",
       2011, "cannot join using column 'zz' - column not present in both tables", {"zz"}},
      {t, "select 1 where 1 in (select 1, 2)", "sub-select returns 2 columns - expected 1", 2012,
       "sub-select returns 2 columns - expected 1", {}},
      {t, "select *", "no tables specified", 2014, "no tables specified", {}},
      {t, "select " + detailRepeat("1", 2001, ","), "too many columns in result set", 2015,
       "too many columns in result set", {}},
      {t, "create table f(" + detailNumbered("c", 2001, ",") + ")", "too many columns on f", 2015,
       "too many columns on 'f'", {"f"}},
      {t, "create index wide on t(" + detailRepeat("a", 2001, ",") + ")", "too many columns in index", 2015,
       "too many columns in 'index'", {"index"}},
      {t, "select 1 order by 2", "1st ORDER BY term out of range - should be between 1 and 1", 2016,
       "1st ORDER BY term out of range - should be between 1 and 1", {}},
      {t, "select a from t order by " + detailRepeat("a", 2001, ","), "too many terms in ORDER BY clause", 2017,
       "too many terms in ORDER BY clause", {}},
      {t, "select a from t union select a from t order by b",
       "1st ORDER BY term does not match any column in the result set", 2019,
       "1st ORDER BY term does not match any column in the result set", {}},
      {t, "select a from t order by a union select a from t", "ORDER BY clause should come after UNION not before",
       2020, "ORDER BY clause should come after 'UNION' not before", {"UNION"}},
      {t, "select 1 limit 1 union select 1", "LIMIT clause should come after UNION not before", 2021,
       "LIMIT clause should come after 'UNION' not before", {"UNION"}},
      {t, "select 1 union select 1, 2", "SELECTs to the left and right of UNION do not have the same number of "
       "result columns", 2022, "SELECTs to the left and right of 'UNION' do not have the same number of result "
       "columns", {"UNION"}},
      {t, "select a from t having a > 1", "HAVING clause on a non-aggregate query", 2023,
       "HAVING clause on a non-aggregate query", {}},
      {t, "select a from t group by count(*)", "aggregate functions are not allowed in the GROUP BY clause", 2024,
       "aggregate functions are not allowed in the GROUP BY clause", {}},
      {t, "select group_concat(distinct a, ',') from t", "DISTINCT aggregates must have exactly one argument", 2025,
       "DISTINCT aggregates must have exactly one argument", {}},
      {t, detailRepeat("select 1", 501, " union all "), "too many terms in compound SELECT", 2026,
       "too many terms in compound SELECT", {}},
      {t, "select a from t group by " + detailRepeat("a", 2001, ","), "too many terms in GROUP BY clause", 2027,
       "too many terms in 'GROUP' BY clause", {"GROUP"}},
      {t, "create temp trigger main.x after insert on t begin select 1; end",
       "temporary trigger may not have qualified name", 2028, "temporary trigger may not have qualified name", {}},
      {fts, "create trigger x after insert on v begin select 1; end", "cannot create triggers on virtual tables",
       2029, "cannot create triggers on virtual tables", {}},
      {t, "create trigger tr after insert on t begin select 1; end", "trigger tr already exists", 2030,
       "trigger 'tr' already exists", {"tr"}},
      {t, "create trigger x before insert on pv begin select 1; end", "cannot create BEFORE trigger on view: pv",
       2032, "cannot create BEFORE trigger on view: 'pv'", {"BEFORE", "pv"}},
      {t, "create trigger x instead of insert on t begin select 1; end",
       "cannot create INSTEAD OF trigger on table: t", 2033, "cannot create INSTEAD OF trigger on table: 't'", {"t"}},
      {t, "drop trigger nosuch", "no such trigger: nosuch", 2034, "no such trigger: 'nosuch'", {"nosuch"}},
      {t, "select nosuch from t", "no such column: nosuch", 2036, "no such column: 'nosuch'", {"nosuch"}},
      {t, "select t.zz from t", "no such column: t.zz", 2036, "no such table column: 't.zz'", {"t", "zz"}},
      {t, "select main.t.zz from t", "no such column: main.t.zz", 2036, "no such table column: 'main.t.zz'",
       {"main.t", "zz"}},
      {t, "select * from " + detailNumbered("t t", 65, ", "), "at most 64 tables in a join", 2044,
       "at most 64 tables in a join", {}},
      {t, "alter table t add column p primary key", "Cannot add a PRIMARY KEY column", 2046,
       "Cannot add a PRIMARY KEY column", {}},
      {t, "alter table t add column q unique", "Cannot add a UNIQUE column", 2047, "Cannot add a UNIQUE column", {}},
      {row1, "alter table t add column z not null default null",
       "Cannot add a NOT NULL column with default value NULL", 2048,
       "Cannot add a NOT NULL column with default value NULL", {}},
      {row1, "alter table t add column z default (random())", "Cannot add a column with non-constant default", 2049,
       "Cannot add a column with non-constant default", {}},
      {t, "alter table pv add column q", "Cannot add a column to a view", 2050, "Cannot add a column to a view", {}},
      {t + "create temp table tt(x);", "create view v2 as select * from temp.tt",
       "view v2 cannot reference objects in database temp", 2054,
       "view 'v2' cannot reference objects in database 'temp'", {"view", "v2", "temp"}},
      {t, "drop view nosuch", "no such view: nosuch", 2058, "no such view: 'nosuch'", {"nosuch"}},
      {t, "create temp table main.x(a)", "temporary table name must be unqualified", 2060,
       "temporary table name must be unqualified", {}},
      {t, "create table t(x)", "table t already exists", 2061, "table 't' already exists", {"t"}},
      {t + "create index i on t(a);", "create index i on t(b)", "index i already exists", 2062,
       "index 'i' already exists", {"i"}},
      {t, "create table e(x, x)", "duplicate column name: x", 2064, "duplicate column name: 'x'", {"x"}},
      {t, "create table u(x primary key, y primary key)", "table \"u\" has more than one primary key", 2065,
       "table 'u' has more than one primary key", {"u"}},
      {t, "create table w(x text primary key autoincrement)",
       "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", 2066,
       "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", {}},
      {t, "select a from t order by a collate nosuch", "no such collation sequence: nosuch", 2067,
       "no such collation sequence: 'nosuch'", {"nosuch"}},
      {t, "create view v3 as select ?", "parameters are not allowed in views", 2068,
       "parameters are not allowed in views", {}},
      {t + "create view v1 as select * from v1;", "select * from v1", "view v1 is circularly defined", 2069,
       "view 'v1' is circularly defined", {"v1"}},
      {t, "drop table pv", "use DROP VIEW to delete view pv", 2071, "use DROP VIEW to delete view 'pv'", {"pv"}},
      {t, "drop view t", "use DROP TABLE to delete table t", 2072, "use DROP TABLE to delete table 't'", {"t"}},
      {t, "create table f(x references t(a, b))", "foreign key on x should reference only one column of table t",
       2073, "foreign key on 'x' should reference only one column of table 't'", {"x", "t"}},
      {t, "create table f(x, y, foreign key(x, y) references t(a))",
       "number of columns in foreign key does not match the number of columns in the referenced table", 2074,
       "number of columns in foreign key does not match the number of columns in the referenced table", {}},
      {t, "create table f(x, foreign key(z) references t(a))", "unknown column \"z\" in foreign key definition", 2075,
       "unknown column 'z' in foreign key definition", {"z"}},
      {t, "create index iv on pv(a)", "views may not be indexed", 2077, "views may not be indexed", {}},
      {fts, "create index iv on v(x)", "virtual tables may not be indexed", 2078, "virtual tables may not be indexed",
       {}},
      {t, "create table f(a unique on conflict ignore, unique(a) on conflict replace)",
       "conflicting ON CONFLICT clauses specified", 2080, "conflicting ON CONFLICT clauses specified", {}},
      {t, "drop index nosuch", "no such index: nosuch", 2081, "no such index: 'nosuch'", {"nosuch"}},
      {t, "drop index sqlite_autoindex_t_1",
       "index associated with UNIQUE or PRIMARY KEY constraint cannot be dropped", 2082,
       "index associated with UNIQUE or PRIMARY KEY constraint cannot be dropped", {}},
      {t, "reindex nosuch", "unable to identify the object to be reindexed", 2087,
       "unable to identify the object to be reindexed", {}},
      {t, "insert into pv values (1)", "cannot modify pv because it is a view", 2089,
       "cannot modify 'pv' because it is a view", {"pv"}},
      {t, "select ?0", "variable number must be between ?1 and ?250000", 2090,
       "variable number must be between ?1 and ?250000", {"250000"}},
      {t, "select 1 where 1 in (" + detailRepeat("?", 250001, ",") + ")", "too many SQL variables", 2091,
       "too many SQL variables", {}},
      {t, "select sum(a) as s from t group by a having s > 1 order by sum(s)", "misuse of aliased aggregate s", 2092,
       "misuse of aliased aggregate 's'", {"s"}},
      {t, "select a from t, t as u", "ambiguous column name: a", 2093, "ambiguous column name", {}},
      {t, "select nofunction(1)", "no such function: nofunction", 2094, "no such function: 'nofunction'",
       {"nofunction"}},
      {t, "select abs(1, 2)", "wrong number of arguments to function abs()", 2095,
       "wrong number of arguments to function 'abs'", {"abs"}},
      {t, "create table f(x check (x in (select 1)))", "subqueries prohibited in CHECK constraints", 2096,
       "subqueries prohibited in CHECK constraints", {}},
      {t, "create table f(x check (x > ?))", "parameters prohibited in CHECK constraints", 2097,
       "parameters prohibited in CHECK constraints", {}},
      {t, "select raise(ignore)", "RAISE() may only be used within a trigger-program", 2099,
       "RAISE() may only be used within a trigger-program", {}},
      {t, "insert into t values (1, 2)", "table t has 3 columns but 2 values were supplied", 2100,
       "table 't' has 3 columns but 2 values were supplied", {"t", "3", "2"}},
      {t, "insert into t(a, b) values (1)", "1 values for 2 columns", 2100, "1 values for 2 columns", {"1", "2"}},
      {t, "select 1 x'zz'", "unrecognized token: \"x'zz'\"", 2209, "unrecognized token: 'x'zz''", {"x'zz'"}},
      {t, "insert into t(b) values ('x'), ('x')", "UNIQUE constraint failed: t.b", 2206, "column 'b' is not unique",
       {"b"}},
      {row1, "create unique index iu on t(c)", "UNIQUE constraint failed: t.c", 2206, "column 'c' is not unique",
       {"c"}},
      {t + "create table m(p, q, unique(p, q)); insert into m values (1, 2);", "insert into m values (1, 2)",
       "UNIQUE constraint failed: m.p, m.q", 2206, "columns 'p', 'q' are not unique", {"p", "q"}},
      {t, "select zeroblob(2000000000)", "string or blob too big", 2307, "string or blob too big", {}},
      {t, "create table sqlite_x(a)", "object name reserved for internal use: sqlite_x", 2402,
       "object name reserved for internal use: 'sqlite_x'", {"sqlite_x"}},
      {t, "alter table pv rename to pv2", "view pv may not be altered", 2403, "view 'pv' may not be altered", {"pv"}},
      {t, "create table f(x default (a))", "default value of column [x] is not constant", 2404,
       "default value of column 'x' is not constant", {"x"}},
      {t, "select a from t where max(a) > 1", "misuse of aggregate function max()", 2406,
       "misuse of aggregate function 'max'", {"max"}},
      {t, "select sum(a) as s from t where s > 1", "misuse of aggregate: sum()", 2407, "misuse of aggregate: 'sum'",
       {"sum"}},
      {t, "create table nodb.x(a)", "unknown database nodb", 2408, "no such database: 'nodb'", {"nodb"}},
      {t, "select * from nodb.t", "no such table: nodb.t", 2013, "no such table: 'nodb.t'", {"nodb", "t"}},
      {t, "insert into t(nosuch) values (1)", "table t has no column named nosuch", 2409,
       "table 't' has no column named 'nosuch'", {"t", "nosuch"}},
      {t + "insert into t(a, b) values (1, 'x');", "insert into t(a, b) values (1, 'y')",
       "UNIQUE constraint failed: t.a", 2410, "PRIMARY KEY must be unique", {}},
      {t, "insert into t(a, b, c) values (3, 'y', null)", "NOT NULL constraint failed: t.c", 2411,
       "'t.c' may not be NULL", {"t", "c"}},
      {t + "create trigger r before insert on t begin select raise(abort, 'no more rows'); end;",
       "insert into t(b) values ('z')", "no more rows", 2412, "no more rows", {}},
      {row1, "create unique index iu on t(c + 1)", "UNIQUE constraint failed: index 'iu'", 2413,
       "indexed columns are not unique", {}},
      {fts, "alter table v add column y", "virtual tables may not be altered", 2503,
       "virtual tables may not be altered", {}},
      {t, "create trigger x after insert on t begin insert into main.t values (1); end",
       "qualified table names are not allowed on INSERT, UPDATE, and DELETE statements within triggers", 2512,
       "qualified table names are not allowed on INSERT, UPDATE, and DELETE statements within triggers", {}},
      {t + "create index i on t(b);", "create trigger x after insert on t begin update t indexed by i set a = 1; end",
       "the INDEXED BY clause is not allowed on UPDATE or DELETE statements within triggers", 2513,
       "the INDEXED BY clause is not allowed on UPDATE or DELETE statements within triggers", {}},
      {t, "create trigger x after insert on t begin delete from t not indexed; end",
       "the NOT INDEXED clause is not allowed on UPDATE or DELETE statements within triggers", 2514,
       "the NOT INDEXED clause is not allowed on UPDATE or DELETE statements within triggers", {}},
      {t, "select * from t on 1", "a JOIN clause is required before ON", 2515, "a JOIN clause is required before 'ON'",
       {"ON"}},
      {t, "select * from t using (a)", "a JOIN clause is required before USING", 2515,
       "a JOIN clause is required before 'USING'", {"USING"}},
      // The engine answers a text over its limit as too big (result 18); a prepare fails so for nothing else.
      {t, "select 1 where 1 = 1" + std::string(200, ' '), "string or blob too big", 2102, "statement too long", {},
       100},
      {t + "pragma writable_schema = on; insert into sqlite_master values ('table', 'w', 'w', 0, "
           "'CREATE VIRTUAL TABLE w USING nosuchmodule(x)');",
       "select * from w", "no such module: nosuchmodule", 2501, "no such module: 'nosuchmodule'", {"nosuchmodule"}},
      // The engine's own tables do not exist for scripts, even where the engine refuses them before any
      // authorizer hears of the statement.
      {t + "create table s(id integer primary key autoincrement);", "drop table sqlite_sequence",
       "table sqlite_sequence may not be dropped", 2013, "no such table: 'sqlite_sequence'", {"sqlite_sequence"}},
      {t + "create table s(id integer primary key autoincrement);", "alter table sqlite_sequence add column x",
       "table sqlite_sequence may not be altered", 2013, "no such table: 'sqlite_sequence'", {"sqlite_sequence"}},
      {t, "alter table sqlite_master rename to m", "table sqlite_master may not be altered", 2013,
       "no such table: 'sqlite_master'", {"sqlite_master"}},
      {t, "create index i on sqlite_master(name)", "table sqlite_master may not be indexed", 2013,
       "no such table: 'sqlite_master'", {"sqlite_master"}},
      {t, "create trigger x after insert on main.sqlite_master begin select 1; end",
       "cannot create trigger on system table", 2013, "no such table: 'sqlite_master'", {"sqlite_master"}},
      {t + "create table s(id integer primary key autoincrement);",
       "create temp trigger \"on\" /* on sqlite_x */ after delete on \"sqlite_sequence\" begin select 1; end",
       "cannot create trigger on system table", 2013, "no such table: 'sqlite_sequence'", {"sqlite_sequence"}},
      {t, "drop view sqlite_master", "table sqlite_master may not be dropped", 2058,
       "no such view: 'sqlite_master'", {"sqlite_master"}},
      // The shell reads and writes them (no message); a database named in the text is named in the detail.
      {t, "select name from \"main\" . SQLITE_MASTER", "", 2013, "no such table: 'main.sqlite_master'",
       {"main", "sqlite_master"}},
      {t + "create table s(id integer primary key autoincrement);", "delete from main.sqlite_sequence", "", 2013,
       "no such table: 'main.sqlite_sequence'", {"main", "sqlite_sequence"}},
      // The newer alias of the schema table, named as the script wrote it.
      {t, "select * from t where exists (select 1 from sqlite_schema)", "", 2013, "no such table: 'sqlite_schema'",
       {"sqlite_schema"}},
      {t, "create table sqlite_y(a)", "object name reserved for internal use: sqlite_y", 2402,
       "object name reserved for internal use: 'sqlite_y'", {"sqlite_y"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const DetailRow& r = rows[i];
    // The generated statements can be huge, the one with 250001 parameters about half a million
    // characters, so a failure prints only the first 80.
    const std::string label = r.sql.substr(0, 80);
    // The row's position names its folder, so a failed row's files do not disturb the next row,
    // and inserting a row only renumbers the folders.
    const std::string folder = makeDatabases(int(i), r.setup);
    // Checked before the layer is asked: if the library's own words have changed, this line fails
    // and shows why the checks below may fail as well.
    EXPECT_EQ(shellMessage(folder, r.sql, r.sqlLengthLimit), r.engine) << label;
    auto c = open(folder + "/ours.db");
    // Set after the open, because the limit is a property of the open connection. The row that
    // uses it has a statement of 20 characters followed by 200 spaces, 220 in all against a limit
    // of 100, and the spaces count although they mean nothing.
    if (r.sqlLengthLimit) sqlite3_limit(c->handle(), SQLITE_LIMIT_SQL_LENGTH, r.sqlLengthLimit);
    Outcome o = execute(c, r.sql);
    EXPECT_NE(o.result, 0) << label;
    // 101 is SQLITE_DONE, the result of a statement that ran to its end. It is not 0, so the check
    // above would let it pass as a failure.
    EXPECT_NE(o.result, 101) << label;
    EXPECT_EQ(o.detail.id, r.id) << label;
    EXPECT_EQ(o.detail.message, r.message) << label;
    EXPECT_EQ(o.detail.arguments, r.arguments) << label;
  }
}

// Internal SQL sees the engine's own tables: the engine's checks on them keep their details.
TEST_F(EngineDetailTest, InternalSqlMeetsTheEnginesChecksOnItsOwnTables) {
  // The autoincrement column makes the engine create its table sqlite_sequence, which several rows
  // name. Without such a column the engine would report a missing table instead of the check that
  // is wanted.
  const std::string t = std::string(kTables) + "create table s(id integer primary key autoincrement);";
  const std::vector<DetailRow> rows = {
      {t, "create trigger x after insert on sqlite_master begin select 1; end",
       "cannot create trigger on system table", 2031, "cannot create trigger on system table", {}},
      {t, "alter table sqlite_sequence add column x", "table sqlite_sequence may not be altered", 2045,
       "table 'sqlite_sequence' may not be altered", {"sqlite_sequence"}},
      {t, "drop table sqlite_master", "table sqlite_master may not be dropped", 2070,
       "table 'sqlite_master' may not be dropped", {"sqlite_master"}},
      {t, "create index i on sqlite_sequence(name)", "table sqlite_sequence may not be indexed", 2076,
       "table 'sqlite_sequence' may not be indexed", {"sqlite_sequence"}},
      {t, "insert into sqlite_master values (1, 2, 3, 4, 5)", "table sqlite_master may not be modified", 2088,
       "table 'sqlite_master' may not be modified", {"sqlite_master"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const DetailRow& r = rows[i];
    const std::string folder = makeDatabases(int(i), r.setup);
    // The shell's messages are the same as for a script's statement; what differs is the detail.
    // "alter table sqlite_sequence add column x" is 2013, no such table, for a script and 2045,
    // may not be altered, here.
    EXPECT_EQ(shellMessage(folder, r.sql), r.engine) << r.sql;
    auto c = open(folder + "/ours.db");
    // Goes to the engine directly through the connection's handle and not through a statement
    // operation, so the rule that hides the engine's tables from scripts does not apply.
    EXPECT_EQ(sqlite3_exec(c->handle(), r.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_ERROR) << r.sql;
    // Reads the error the connection holds now, so it has to follow the failing call at once:
    // another call on the same handle could replace the error.
    SqlErrorDetail d = engineDetail(c->handle());
    EXPECT_EQ(d.id, r.id) << r.sql;
    EXPECT_EQ(d.message, r.message) << r.sql;
    EXPECT_EQ(d.arguments, r.arguments) << r.sql;
  }
}

// The connection's own operations (begin, commit, rollback, savepoints, attach, detach) run internal SQL; its
// failures carry their details. Each row's shell input is the same SQL.
TEST_F(EngineDetailTest, TheConnectionsOperationsCarryTheDetailOfTheEnginesMessage) {
  // A row describes the same failure twice: `before`, `name`, `text` and `values` for the
  // connection's operations, and `shell` as one input. The shell starts with a fresh connection,
  // so `shell` has to repeat whatever `before` did.
  struct OperationRow {
    std::string setup;
    std::string before;  ///< a fixed text the connection runs first ("" none)
    const char* name;    ///< the operation
    std::string text;    ///< its text, with `values` bound in order
    // Empty means the text runs as it stands, otherwise it is bound. "$D" is replaced in these
    // values but not in `text`, so a path has to be given as a value.
    std::vector<std::string> values;
    std::string shell;   ///< the same, as shell input
    std::string engine;
    int32_t id;
    std::string message;
    std::vector<std::string> arguments;
  };
  const std::string t = kTables;
  // Ten attaches, "attach '$D/a0.db' as a0;" up to a9, which fill the engine's allowance of 10
  // exactly, so that the next attach is the one refused.
  const std::string ten = [] {
    std::string out;
    for (int i = 0; i < 10; ++i) out += "attach '$D/a" + std::to_string(i) + ".db' as a" + std::to_string(i) + ";";
    return out;
  }();
  const std::vector<OperationRow> rows = {
      {t, "begin;", "BEGIN", "begin;", {}, "begin; begin", "cannot start a transaction within a transaction", 2509,
       "cannot start a transaction within a transaction", {}},
      {t, "", "ROLLBACK", "rollback;", {}, "rollback", "cannot rollback - no transaction is active", 2510,
       "cannot rollback - no transaction is active", {}},
      {t, "", "COMMIT", "commit;", {}, "commit", "cannot commit - no transaction is active", 2511,
       "cannot commit - no transaction is active", {}},
      {t, "begin; savepoint a;", "ROLLBACK_TO_SAVEPOINT", "rollback to \"b\";", {}, "begin; savepoint a; rollback to b",
       "no such savepoint: b", 2508, "no such savepoint: 'b'", {"b"}},
      {t, "begin;", "RELEASE_SAVEPOINT", "release savepoint \"b\";", {}, "begin; release savepoint b",
       "no such savepoint: b", 2508, "no such savepoint: 'b'", {"b"}},
      {t, "", "ATTACH", "attach ? as ?", {"$D/a.db", "x"}, "attach '$D/a.db' as x; attach '$D/b.db' as x",
       "database x is already in use", 2106, "database 'x' is already in use", {"x"}},
      {t, ten, "ATTACH", "attach ? as ?", {"$D/b.db", "b"}, ten + "attach '$D/b.db' as b",
       "too many attached databases - max 10", 2104, "too many attached databases - max 10", {}},
      {"pragma encoding = 'UTF-16le';" + t, "", "ATTACH", "attach ? as ?", {"$D/utf8.db", "u"},
       "attach '$D/utf8.db' as u", "attached databases must use the same text encoding as main database", 2108,
       "attached databases must use the same text encoding as main database", {}},
      {t, "", "DETACH", "detach ?", {"main"}, "detach main", "cannot detach database main", 2203,
       "cannot detach database 'main'", {"main"}},
      {t, "", "DETACH", "detach ?", {"nosuch"}, "detach nosuch", "no such database: nosuch", 2408,
       "no such database: 'nosuch'", {"nosuch"}},
      {t + "attach '$D/a.db' as x; create table x.q(a);", "attach '$D/a.db' as x; begin; select * from x.q;",
       "DETACH", "detach ?", {"x"}, "attach '$D/a.db' as x; begin; select * from x.q; detach x",
       "database x is locked", 2204, "database 'x' is locked", {"x"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const OperationRow& r = rows[i];
    const std::string folder = makeDatabases(int(i), r.setup);
    // The UTF-8 file to attach to a UTF-16 one.
    EXPECT_EQ(test::shellText("sqlite3 '" + folder + "/utf8.db' 'create table z(a)' 2>&1"), "");
    // Files other than "shell.db", such as the "a.db" of the last row, are shared by both sides.
    // The shell has ended before the connection below opens, so the two never hold them at the
    // same time.
    EXPECT_EQ(shellMessage(folder, detailReplaceFolder(r.shell, folder)), r.engine) << r.shell;
    auto c = open(folder + "/ours.db");
    if (!r.before.empty()) {
      // The whole of `before` goes through one operation, even when it holds ten statements, and
      // its name is "BEGIN" whatever the text does.
      Outcome first =
          runOperation(c, std::make_unique<SqlExecOperation>(c, "BEGIN", detailReplaceFolder(r.before, folder)));
      // Ends the test rather than going on: without the transaction, the savepoint or the attached
      // files the operation under test would fail for another reason, or not at all.
      ASSERT_EQ(first.result, 0) << r.before << " " << first.detail.message;
    }
    std::vector<std::string> values;
    // Values without "$D", such as the name "x", pass through unchanged, while "$D/a.db" becomes a
    // path in this row's folder.
    for (const std::string& v : r.values) values.push_back(detailReplaceFolder(v, folder));
    std::unique_ptr<SqlOperation> op;
    // The two kinds of operation differ in how the text gets its values, and the rows reach both:
    // begin, commit and the savepoints have fixed texts, attach and detach take file and name as
    // bound values.
    if (values.empty()) op = std::make_unique<SqlExecOperation>(c, r.name, r.text);
    else op = std::make_unique<SqlBoundExecOperation>(c, r.name, r.text, values);
    Outcome o = runOperation(c, std::move(op));
    // An attach of a name in use fails only the second time.
    if (r.id == 2106) {
      // The first attach, of "a.db" as x, is meant to succeed. Its outcome is then replaced by
      // that of a second attach, and the checks below look at the second.
      EXPECT_EQ(o.result, 0);
      // A different file under the same name, so the clash can only be about the name x and not
      // about the file.
      o = runOperation(c, std::make_unique<SqlBoundExecOperation>(
                              c, r.name, r.text, std::vector<std::string>{folder + "/b.db", "x"}));
    }
    EXPECT_NE(o.result, 0) << r.shell;
    EXPECT_EQ(o.detail.id, r.id) << r.shell;
    EXPECT_EQ(o.detail.message, r.message) << r.shell;
    EXPECT_EQ(o.detail.arguments, r.arguments) << r.shell;
  }
}

// A file whose schema the engine cannot read fails the open with the detail of the engine's reason.
TEST_F(EngineDetailTest, AFileWithABadSchemaFailsItsOpenWithTheDetail) {
  // A database that is damaged after a valid setup, either by the setup's own last statement or by
  // one byte written into the file.
  struct OpenRow {
    std::string setup;
    int patchOffset;  ///< a byte of the file written after the setup (-1 none)
    // Ignored when `patchOffset` is -1.
    uint8_t patch;
    std::string engine;
    int32_t id;
    std::string message;
    std::vector<std::string> arguments;
  };
  // The first setup can damage its own schema because writable_schema lets it overwrite the stored
  // text; the shell that does so has already read the schema, and the next one to open the file
  // trips over it. In the second, the format number is four bytes from offset 44 with the highest
  // byte first, so offset 47 holds the lowest, and 5 is one more than the highest format the
  // engine knows.
  const std::vector<OpenRow> rows = {
      {"create table a(x); pragma writable_schema = on; update sqlite_master set sql = 'create table a(' where "
       "name = 'a';",
       -1, 0, "malformed database schema (a) - incomplete input", 2207,
       "malformed database schema (a) - incomplete input", {"a"}},
      // The schema format number (the header's last byte of offset 44) from a later engine.
      {"create table a(x);", 47, 5, "unsupported file format", 2208, "unsupported file format", {}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const OpenRow& r = rows[i];
    const std::string folder = makeDatabases(int(i), r.setup);
    // The copy was made before this point, so both files need the same byte written for the two
    // sides to see the same damage.
    for (const char* name : {"/ours.db", "/shell.db"}) {
      if (r.patchOffset < 0) continue;
      // Opening for input and output together keeps the file's contents; output alone would empty
      // it. The stream closes at the end of each pass, so the byte is on disk before the shell
      // reads the file.
      std::fstream f(folder + name, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(r.patchOffset);
      f.put(char(r.patch));
    }
    // The engine reads the schema only when a statement first needs it, so the shell has to run
    // one to meet the error. The layer is expected to find it during the open itself.
    EXPECT_EQ(shellMessage(folder, "select * from sqlite_master"), r.engine) << r.engine;
    // Built by hand because open() expects success and does not hand out the detail.
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    SqlOpenRequest request;
    request.path = folder + "/ours.db";
    request.existed = true;
    request.flags = SQLITE_OPEN_READWRITE;
    Outcome o = runOperation(c, std::make_unique<SqlOpenOperation>(c, request));
    EXPECT_NE(o.result, 0) << r.engine;
    // The file can be opened as such and only its schema is unreadable. A connection left marked
    // as connected here would let scripts use a database that cannot be read.
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(o.detail.id, r.id) << r.engine;
    EXPECT_EQ(o.detail.message, r.message) << r.engine;
    EXPECT_EQ(o.detail.arguments, r.arguments) << r.engine;
  }
}

// Dropping one of the engine's tables if it exists does nothing, as for a table that does not exist; the
// engine (the shell) refuses the same statement, and the table stays.
TEST_F(EngineDetailTest, DroppingAnEngineTableIfItExistsDoesNothing) {
  const std::string folder =
      makeDatabases(0, std::string(kTables) + "create table s(id integer primary key autoincrement, v);"
                                              "insert into s(v) values (1);");
  // The second spelling has capitals, a comment between the words and a database name, so it takes
  // more than a comparison with the plain text to recognise it. The third asks for a view, and the
  // engine still answers about a table.
  const struct {
    const char* sql;
    const char* engine;
  } rows[] = {{"drop table if exists sqlite_sequence", "table sqlite_sequence may not be dropped"},
              {"DROP /* c */ TABLE IF EXISTS main.sqlite_master", "table sqlite_master may not be dropped"},
              {"drop view if exists sqlite_master", "table sqlite_master may not be dropped"}};
  // One connection serves all the rows, which is possible because none of the statements may
  // change anything.
  auto c = open(folder + "/ours.db");
  for (const auto& r : rows) {
    EXPECT_EQ(shellMessage(folder, r.sql), r.engine) << r.sql;
    Outcome o = execute(c, r.sql);
    // 101 is SQLITE_DONE: the script sees a statement that ran to its end, just as it would for a
    // missing table.
    EXPECT_EQ(o.result, 101) << r.sql << " " << o.detail.message;
    // Minus one means that no detail is set; a refusal swallowed on the way must not leave its id
    // behind.
    EXPECT_EQ(o.detail.id, -1) << r.sql;
  }
  // The insert in the setup gave s its first id, so the sequence stands at 1, and one schema entry
  // is named s: hence "1" twice. "s" is in double quotes because the command line already uses
  // single ones, and the engine reads it as a string as there is no such column.
  EXPECT_EQ(test::shellText("sqlite3 '" + folder + "/ours.db' 'select seq from sqlite_sequence; "
                            "select count(*) from sqlite_master where name = \"s\"'"),
            "1\n1");
}

// A blob stored from a parameter into a BYTEARRAY column gets a ByteArray's header in front (a second one
// for an object's AMF3 bytes), read back by the engine's shell; an OBJECT column keeps the bytes as they are.
TEST_F(EngineDetailTest, ABlobForAByteArrayColumnIsStoredBehindAByteArraysHeader) {
  const std::string folder = makeDatabases(0, "create table k(id integer primary key, b bytearray, o object);");
  auto c = open(folder + "/ours.db");
  // The lengths sit at the edges of the header's size. After the ByteArray marker 0C comes length
  // * 2 + 1 in groups of seven bits, with the high bit set on each byte that has another after it.
  // 5 gives 11, or 0B; 63 gives 127, or 7F, the last to fit one byte; 64 gives 129, or 81 01; 8192
  // gives 16385, or 81 80 01.
  const struct {
    size_t length;
    std::string header;  ///< hex
  } rows[] = {{0, "0C01"}, {5, "0C0B"}, {63, "0C7F"}, {64, "0C8101"}, {8192, "0C818001"}};
  for (const auto& r : rows) {
    SqlParameter blob;
    blob.named = true;
    blob.name = u":b";
    blob.type = SqlParameter::Object;
    blob.blob = std::string(r.length, '\x5a');
    // The same bytes go to both columns, so any difference in what is stored comes from the
    // column's declared type.
    SqlParameter same = blob;
    same.name = u":o";
    SqlParameter id;
    id.named = true;
    id.name = u":id";
    id.type = SqlParameter::Integer;
    // Gives ids 10, 15, 73, 74 and 8202, a different one for each length, so the rows can share
    // one table and be read back singly.
    id.integer = int32_t(r.length) + 10;
    ASSERT_EQ(execute(c, "insert into k(id, b, o) values (:id, :b, :o)", -1, nullptr, {id, blob, same}).result, 101)
        << r.length;
    // An UPDATE stores its parameter the same way.
    ASSERT_EQ(execute(c, "update k set b = :b where id = :id", -1, nullptr, {blob, id}).result, 101) << r.length;
    // Two hex digits for each byte 0x5A, and an empty string for length 0, where column b holds
    // its header alone and column o nothing.
    const std::string bytes = detailRepeat("5A", int(r.length), "");
    // Read after the update, so the value must have one header again: the update stores the
    // parameter's bare bytes anew and does not add to what the insert stored. The shell puts "|"
    // between the two columns.
    EXPECT_EQ(test::shellText("sqlite3 '" + folder + "/ours.db' 'select hex(b), hex(o) from k where id = " +
                              std::to_string(r.length + 10) + "'"),
              r.header + bytes + "|" + bytes)
        << r.length;
  }
}

// A script's parameter index beyond the statement's: result 25 and 2090 in the scripts' numbering (from 0),
// the statement's count as the argument.
TEST_F(EngineDetailTest, AParameterIndexBeyondTheStatementsIsOutOfRange) {
  const std::string folder = makeDatabases(0, kTables);
  auto c = open(folder + "/ours.db");
  // As many parameters as the statement has places, so it is the index of the second that is wrong
  // and not their number.
  std::vector<SqlParameter> parameters(2);
  for (size_t i = 0; i < parameters.size(); ++i) {
    parameters[i].type = SqlParameter::Integer;
    parameters[i].integer = 7;
  }
  // The first place in the scripts' numbering, and a valid one. With two places only 0 and 1
  // exist, so the 5 below is out of range.
  parameters[0].index = 0;
  parameters[1].index = 5;
  Outcome o = execute(c, "select ?, ?", -1, nullptr, parameters);
  EXPECT_EQ(o.result, SQLITE_RANGE);
  EXPECT_EQ(o.detail.id, 2090);
  // The wording follows the scripts' numbering with ?0 as its start, unlike the engine's "between
  // ?1 and ?250000" for a number written in the statement's text. The upper figure is this
  // statement's count of 2, not the library's limit.
  EXPECT_EQ(o.detail.message, "variable number must be between ?0 and ?2");
  EXPECT_EQ(o.detail.arguments, std::vector<std::string>{"2"});
}

// Failures the shell cannot stage (a statement held in the middle of its run, an allocation refused, a call
// out of order): the library's own message and its detail through the runtime.
TEST_F(EngineDetailTest, FailuresOfARunInProgressCarryTheirDetail) {
  // Two rows, so that a select stopped after one of them still has work left and keeps its hold on
  // the table.
  const std::string folder = makeDatabases(0, std::string(kTables) + "insert into t(b) values ('x'), ('y');");
  auto c = open(folder + "/ours.db");
  // A paged select holds its table: it cannot be dropped under it.
  std::shared_ptr<SqlStatementCore> reading;
  // SQLITE_ROW confirms that the statement really stopped in the middle. Had it run to its end,
  // the drop below would succeed.
  ASSERT_EQ(execute(c, "select * from t", 1, &reading).result, SQLITE_ROW);
  // The same connection both reads and drops. The engine answers such a conflict with LOCKED at
  // once, since waiting could not resolve it.
  Outcome o = execute(c, "drop table t");
  EXPECT_EQ(o.result, SQLITE_LOCKED);
  EXPECT_EQ(o.detail.id, 2305);
  EXPECT_EQ(o.detail.message, "database table is locked");
  // Ends the select, so that in the next step the insert is the only statement still in progress.
  reading->dropPrepared();
  // A paged write cannot be committed under it.
  ASSERT_EQ(runOperation(c, std::make_unique<SqlExecOperation>(c, "BEGIN", "begin;")).result, 0);
  std::shared_ptr<SqlStatementCore> writing;
  // "returning" makes the insert give rows, which lets it be stopped after the first of two like a
  // select, with its write not yet finished.
  ASSERT_EQ(execute(c, "insert into t(b) values ('p'), ('q') returning b", 1, &writing).result, SQLITE_ROW);
  o = runOperation(c, std::make_unique<SqlExecOperation>(c, "COMMIT", "commit;"));
  EXPECT_EQ(o.result, SQLITE_BUSY);
  EXPECT_EQ(o.detail.id, 2304);
  EXPECT_EQ(o.detail.message, "cannot commit transaction - SQL statements in progress");
  // The refused commit leaves the transaction open. The insert is ended first, and then the
  // rollback can close the transaction, so the steps below start outside of one.
  writing->dropPrepared();
  ASSERT_EQ(runOperation(c, std::make_unique<SqlExecOperation>(c, "ROLLBACK", "rollback;")).result, 0);
  // An allocation the engine cannot make.
  const sqlite3_int64 before = sqlite3_hard_heap_limit64(-1);
  const sqlite3_int64 softBefore = sqlite3_soft_heap_limit64(-1);
  // The heap limits work only while the library keeps count of its memory. With the counting off
  // this would be 0, and the allocation below would simply succeed.
  ASSERT_GT(sqlite3_memory_used(), 0) << "the engine counts its memory";
  // One MiB above what is in use: room enough to prepare and start a statement, but not for a blob
  // of 8,000,000 bytes.
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + (1 << 20));
  o = execute(c, "select randomblob(8000000)");
  // Restored before anything is checked, as the limit holds for the whole process and the checks
  // need memory too. The hard limit goes first because the soft one cannot be raised above a hard
  // limit still in force.
  sqlite3_hard_heap_limit64(before);
  // The hard limit pulled the soft one down with it: the later tests of the process get theirs back.
  sqlite3_soft_heap_limit64(softBefore);
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), softBefore);
  EXPECT_EQ(o.result, SQLITE_NOMEM);
  EXPECT_EQ(o.detail.id, 2200);
  EXPECT_EQ(o.detail.message, "out of memory");
  // A call out of order: a bind while the statement runs.
  sqlite3_stmt* st = nullptr;
  // Prepared on the handle directly, since the layer's own operations would not bind at such a
  // moment. The union gives two rows, so after one step the statement is still running.
  ASSERT_EQ(sqlite3_prepare_v2(c->handle(), "select ?1 union all select 2", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // A statement that has been stepped has to be reset before it is bound again; until then the
  // engine refuses the bind.
  EXPECT_EQ(sqlite3_bind_int(st, 1, 1), SQLITE_MISUSE);
  // Taken before the statement is finalized, because finalizing can replace the error the
  // connection holds.
  SqlErrorDetail d = engineDetail(c->handle());
  sqlite3_finalize(st);
  // Not each message has a number. One without keeps the id -1, and its text still reaches the
  // caller.
  EXPECT_EQ(d.id, -1);
  EXPECT_EQ(d.message, "library routine called out of sequence");
}

}  // namespace
}  // namespace qz::storage::sql
