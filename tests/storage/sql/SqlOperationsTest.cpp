// The engine side of the SQL classes: the checks on application SQL, the
// column affinities, the error details, Julian days, open and close of
// database files, statement runs with their parameters and rows, and the
// connection worker's order and cancel. Files the runtime makes are read by
// the sqlite3 command-line tool and python; files they make are read here.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory/base/BackgroundWorker.h"
#include "memory/base/PlayerAsync.h"
#include "memory/heap/PlatformEvent.h"
#include "storage/sql/SqlEngine.h"
#include "storage/sql/SqlKeys.h"
#include "storage/sql/SqlOperations.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"
#include "support/memory/TestHeap.h"
#include "support/memory/WorkerGateJobs.h"
#include "support/storage/OpenDescriptors.h"
#include "support/storage/ScriptRootTest.h"

namespace qz::storage::sql {
namespace {

using test::shellText;

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The player's side: its message list, pumped by the test thread.
class SqlTestPlayer final : public PlayerAsyncHost, public BackgroundWorkerHost {
 public:
  ~SqlTestPlayer() { drop(); }
  bool isClosing() const override { return closing; }
  /// A closing player runs its connections' operations inline.
  bool closing = false;
  bool isContentAborted() const override { return false; }
  int32_t modalPauseDepth() const override { return 0; }
  int32_t frameHoldCount() const override { return 0; }
  int32_t effectiveSwfVersion() const override { return 10; }
  PlayerAsyncHost* asyncHost() override { return this; }
  BackgroundWorker* backgroundWorkerLink() override { return nullptr; }
  void setBackgroundWorkerLink(BackgroundWorker*) override {}
  void postMessage(BackgroundWorker* sender, BackgroundMessage* message) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken at entry: a post already under way when the hold was armed is not the one held.
    const bool hold = holdArmed_;
    holdArmed_ = false;
    messages_.emplace_back(sender, message);
    posted_.notify_all();
    // The poster stays inside its post until the test thread lets it go (a safety limit of 20 s).
    if (hold) posted_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
  }
  /// The next post to start holds its thread until releasePost.
  void holdNextPost() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdArmed_ = true;
  }
  void releasePost() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    posted_.notify_all();
  }
  storage::FileSystem* createFileSystem() override { return nullptr; }
  void destroyFileSystem(storage::FileSystem*) override {}

  // Delivers messages until `until` holds (a safety limit of 20 s, never a fixed wait).
  bool pumpUntil(const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!until()) {
      std::pair<BackgroundWorker*, BackgroundMessage*> next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return !messages_.empty(); })) return false;
        next = messages_.front();
        messages_.pop_front();
      }
      if (!next.first->isCancelled()) next.second->deliver();
      delete next.second;
    }
    return true;
  }
  // Waits until a message is in the list, delivering none (a safety limit of 20 s).
  bool waitForPost() {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(20), [&] { return !messages_.empty(); });
  }
  void drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& m : messages_) delete m.second;
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::pair<BackgroundWorker*, BackgroundMessage*>> messages_;
  bool holdArmed_ = false;
  bool released_ = false;
};

struct CollectOperationRows final : SqlRowSink {
  void receiveRows(SqlRowBatch& batch) override {
    ++batches;
    for (SqlRow& r : batch) rows.push_back(std::move(r));
  }
  std::vector<SqlRow> rows;
  int batches = 0;
};

// Holds an operation inside the engine at the first call of its handle's progress handler (a run sets a handler
// of its own: there at its first call of the SQL function hold()) until the test lets it go; a safety limit of
// 60 s, longer than a test's watch over a wait for it.
struct EngineHold {
  PlatformEvent inside, release;
  std::atomic<bool> held{false};
  static int onProgress(void* self) {
    auto* h = static_cast<EngineHold*>(self);
    if (!h->held.exchange(true)) {
      h->inside.signal();
      (void)h->release.wait(60000);
    }
    return 0;
  }
  static void call(sqlite3_context* cx, int, sqlite3_value**) {
    onProgress(sqlite3_user_data(cx));
    sqlite3_result_int(cx, 1);
  }
};

using test::descriptorsOpenOn;
using test::GateJob;

// Worker threads run only while a heap exists.
class SqlOperationsTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    TestHeapFixture::SetUp();
    root_ = testing::TempDir() + "sqlops_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + root_ + "' && mkdir -p '" + root_ + "'").c_str());
  }
  void TearDown() override {
    std::system(("rm -rf '" + root_ + "'").c_str());
    TestHeapFixture::TearDown();
  }

  // The connection's worker, made by a first operation (refused: nothing is open), then held by a gate until
  // `release` is signalled; null when either step failed.
  static SqlConnectionWorker* heldWorker(SqlTestPlayer& player, const std::shared_ptr<SqlConnectionCore>& c,
                                         PlatformEvent& started, PlatformEvent& release) {
    bool refused = false;
    auto first = std::make_unique<SqlExecOperation>(c, "EXECUTE", "select 1;");
    first->onComplete = [&](SqlOperation&) { refused = true; };
    c->run(std::move(first));
    SqlConnectionWorker* w = player.pumpUntil([&] { return refused; }) ? c->worker() : nullptr;
    if (!w) return nullptr;
    w->enqueue(new GateJob(started, release));
    return started.wait(20000) ? nullptr : w;
  }

  // A connection to a memory database opened on its worker, once the open's completion reached the player; null
  // when it never did.
  static std::shared_ptr<SqlConnectionCore> openInMemoryOnWorker(SqlTestPlayer& player) {
    auto c = std::make_shared<SqlConnectionCore>(&player);
    int opened = 0;
    auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{":memory:", false, 6, 1024, false, {}});
    open->onComplete = [&](SqlOperation&) { ++opened; };
    c->run(std::move(open));
    if (!player.pumpUntil([&] { return opened == 1; })) return nullptr;
    return c;
  }
  // Stops the connection's worker, then lets the player and the finished operations go.
  static void endOnWorker(SqlTestPlayer& player, SqlConnectionCore& c) {
    if (SqlConnectionWorker* w = c.worker()) {
      w->cancelAndShutdown();
      w->join();
    }
    player.drop();
    PlayerAsyncRegistry::instance().destroyDone();
  }

  std::shared_ptr<SqlConnectionCore> openSync(const std::string& path, bool existed = false, int32_t flags = 6) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    SqlOpenRequest request;
    request.path = path;
    request.existed = existed;
    request.flags = flags;
    int32_t result = -1;
    auto op = std::make_unique<SqlOpenOperation>(c, request);
    op->onComplete = [&](SqlOperation& o) { result = o.result(); };
    c->run(std::move(op));
    EXPECT_EQ(result, 0) << path;
    return c;
  }

  struct Outcome {
    int32_t result = -1;
    SqlErrorDetail detail;
    int32_t rowsAffected = 0;
    int64_t lastId = 0;
    std::vector<SqlRow> rows;
  };

  Outcome execute(const std::shared_ptr<SqlConnectionCore>& c, const std::string& sql,
                  std::vector<SqlParameter> params = {}, std::shared_ptr<SqlStatementCore> statement = nullptr,
                  int32_t prefetch = -1, bool next = false) {
    if (!statement) statement = std::make_shared<SqlStatementCore>();
    auto rows = std::make_shared<CollectOperationRows>();
    Outcome out;
    auto op = std::make_unique<SqlStatementOperation>(c, statement, u16(sql), !next, std::move(params), false,
                                                      prefetch, rows);
    op->onComplete = [&](SqlOperation& o) {
      auto& s = static_cast<SqlStatementOperation&>(o);
      out.result = s.result();
      out.detail = s.detail();
      out.rowsAffected = s.rowsAffected();
      out.lastId = s.lastInsertRowId();
    };
    c->run(std::move(op));
    out.rows = std::move(rows->rows);
    return out;
  }

  std::string root_;
};

SqlParameter named(const char* name, const std::u16string& text) {
  SqlParameter p;
  p.named = true;
  p.name = u16(name);
  p.type = SqlParameter::Text;
  p.text = text;
  return p;
}
SqlParameter indexed(int32_t index, int32_t value) {
  SqlParameter p;
  p.index = index;
  p.type = SqlParameter::Integer;
  p.integer = value;
  return p;
}

TEST(SqlEngineTest, DeclaredTypesGiveTheSystemsAffinities) {
  struct Row {
    const char* type;
    char affinity;
  } rows[] = {
      {"INTEGER", 'd'},  {"POINT", 'd'},      {"TEXT", 'a'},    {"VARCHAR(20)", 'a'}, {"STRING", 'a'},
      {"CLOB", 'a'},     {"BLOB", 'b'},       {"NONE", 'b'},    {"REAL", 'e'},        {"DOUBLE", 'e'},
      {"FLOAT", 'e'},    {"NUMERIC", 'c'},    {"", 'c'},        {"DATE", 'f'},        {"DATETIME", 'f'},
      {"BOOLEAN", 'g'},  {"OBJECT", 'h'},     {"BYTEARRAY", 'i'}, {"XML", 'A'},       {"XMLLIST", 'B'},
      {"CHARINT", 'd'},  {"BLOBDATE", 'b'},
  };
  for (const Row& r : rows) EXPECT_EQ(declaredTypeAffinity(r.type), r.affinity) << r.type;
  EXPECT_EQ(declaredTypeAffinity(nullptr), 'c');
}

TEST(SqlEngineTest, JulianDaysAgreeWithTheEnginesDateFunctions) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  struct Row {
    int y, mo, d, h, mi, s, ms;
  } rows[] = {{2000, 1, 1, 0, 0, 0, 0},     {1970, 1, 1, 12, 0, 0, 0},   {2026, 12, 29, 9, 45, 35, 123},
              {1900, 2, 28, 23, 59, 59, 999}, {2024, 2, 29, 6, 7, 8, 9}, {1582, 10, 15, 0, 0, 0, 1}};
  for (const Row& r : rows) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select julianday(?)", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, text, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const double engine = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    const double ours = julianDay(r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms);
    EXPECT_NEAR(ours, engine, 1e-9) << text;
    CalendarParts p = splitJulianDay(ours);
    EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hours, p.minutes, p.seconds, p.millis}),
              (std::vector<int>{r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms}))
        << text;
  }
  sqlite3_close(db);
}

TEST(SqlEngineTest, ResultCodesHaveTheirErrorIds) {
  const std::pair<int32_t, int32_t> rows[] = {{1, 3115}, {4, 3118}, {5, 3119}, {8, 3122}, {9, -1},  {10, 3128},
                                              {11, 3123}, {12, -1},  {14, 3125}, {19, 3131}, {20, 3132}, {26, 3138},
                                              {27, -1},  {102, 3143}, {0, -1}};
  for (auto [code, id] : rows) EXPECT_EQ(sqlErrorIdForResult(code), id) << code;
}

TEST(SqlEngineTest, QuotedIdentifiersCannotLeaveTheirQuotes) {
  EXPECT_EQ(quoteIdentifier("a"), "\"a\"");
  EXPECT_EQ(quoteIdentifier("x\"; drop table t; --"), "\"x\"\"; drop table t; --\"");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table t(a); begin;", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string name = "x\"; drop table t; --";
  EXPECT_EQ(sqlite3_exec(db, ("savepoint " + quoteIdentifier(name) + ";").c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, ("release savepoint " + quoteIdentifier(name) + ";").c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "commit; select * from t;", nullptr, nullptr, nullptr), SQLITE_OK) << "t is still there";
  sqlite3_close(db);
}

TEST_F(SqlOperationsTest, ApplicationSqlIsRefusedWhereScriptsMayNotGoAndInternalSqlIsNot) {
  auto c = openSync(":memory:");
  ASSERT_EQ(execute(c, "create table t(a integer primary key, b text unique, c not null default 1)").result, 101);
  ASSERT_EQ(execute(c, "create view pv as select a from t").result, 101);
  ASSERT_EQ(execute(c, "create trigger tr after insert on t begin select 1; end").result, 101);
  struct Row {
    const char* sql;
    int32_t detail;
    const char* message;
  } rows[] = {
      {"PRAGMA user_version", 2005, "PRAGMA is not allowed in SQL."},
      {"pragma table_info(t)", 2005, "PRAGMA is not allowed in SQL."},
      {"ANALYZE", 2051, "ANALYZE is not allowed in SQL."},
      {"attach 'x.db' as x", 2053, "ATTACH is not allowed from SQL."},
      {"detach x", 2053, "ATTACH is not allowed from SQL."},
      {"  -- note\n vacuum", 2037, "VACUUM is not allowed from SQL."},
      {"BEGIN", 2083, "BEGIN is not allowed in SQL."},
      {"begin exclusive transaction", 2083, "BEGIN is not allowed in SQL."},
      {"COMMIT", 2084, "COMMIT is not allowed in SQL."},
      {"end", 2084, "COMMIT is not allowed in SQL."},
      {"rollback", 2085, "ROLLBACK is not allowed in SQL."},
      {"savepoint a", 2506, "SAVEPOINT is not allowed in SQL."},
      {"release a", 2507, "RELEASE is not allowed in SQL."},
      {"rollback to a", 2085, "ROLLBACK is not allowed in SQL."},
      {"create virtual table v using fts5(x)", 2038, "CREATE VIRTUAL TABLE is not allowed in SQL."},
      {"select * from sqlite_master", 2013, "no such table: 'sqlite_master'"},
      {"select name from SQLITE_MASTER where type = 'table'", 2013, "no such table: 'sqlite_master'"},
      {"delete from sqlite_sequence", 2013, "no such table: 'sqlite_sequence'"},
      {"select * from missing", 2013, "no such table: 'missing'"},
      {"select nosuch from t", 2036, "no such column: 'nosuch'"},
      {"selec 1", 2003, "near 'selec': syntax error"},
      {"create table t(x)", 2061, "table 't' already exists"},
      {"insert into t(a, b) values (1, 'x'), (2, 'x')", 2206, "column 'b' is not unique"},
      {"insert into t(a, b, c) values (3, 'y', null)", 2411, "'t.c' may not be NULL"},
      {"insert into t values (1, 2)", 2100, "table 't' has 3 columns but 2 values were supplied"},
      {"select nofunction(1)", 2094, "no such function: 'nofunction'"},
      {"select * from t natural join t u on 1", 2009, "a NATURAL join may not have an ON or USING clause"},
      {"select a from t group by count(*)", 2024, "aggregate functions are not allowed in the GROUP BY clause"},
      {"select 1 order by 2", 2016, "1st ORDER BY term out of range - should be between 1 and 1"},
      {"select a from t order by a union select a from t", 2020, "ORDER BY clause should come after 'UNION' not before"},
      {"create trigger tr after insert on t begin select 1; end", 2030, "trigger 'tr' already exists"},
      {"drop trigger nosuch", 2034, "no such trigger: 'nosuch'"},
      {"alter table t add column p primary key", 2046, "Cannot add a PRIMARY KEY column"},
      {"alter table t add column q unique", 2047, "Cannot add a UNIQUE column"},
      {"alter table pv add column q", 2050, "Cannot add a column to a view"},
      {"create table e(x, x)", 2064, "duplicate column name: 'x'"},
      {"create table u(x primary key, y primary key)", 2065, "table 'u' has more than one primary key"},
      {"create table w(x text primary key autoincrement)", 2066,
       "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY"},
      {"drop table pv", 2071, "use DROP VIEW to delete view 'pv'"},
      {"drop view t", 2072, "use DROP TABLE to delete table 't'"},
      {"create index iv on pv(a)", 2077, "views may not be indexed"},
      {"insert into pv values (1)", 2089, "cannot modify 'pv' because it is a view"},
      {"select raise(ignore)", 2099, "RAISE() may only be used within a trigger-program"},
      {"select 1 union select 1, 2", 2022,
       "SELECTs to the left and right of 'UNION' do not have the same number of result columns"},
  };
  for (const Row& r : rows) {
    Outcome o = execute(c, r.sql);
    EXPECT_NE(o.result, 101) << r.sql;
    EXPECT_EQ(o.detail.id, r.detail) << r.sql;
    EXPECT_EQ(o.detail.message, r.message) << r.sql;
  }
  // Refused statements give result 1; the same texts run as internal SQL.
  EXPECT_EQ(execute(c, "BEGIN").result, 1);
  auto op = std::make_unique<SqlExecOperation>(c, "BEGIN", "begin;");
  int32_t result = -1;
  op->onComplete = [&](SqlOperation& o) { result = o.result(); };
  c->run(std::move(op));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(inTransaction(c->handle()));
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(c->handle(), "select * from sqlite_master", -1, &st, nullptr), SQLITE_OK);
  sqlite3_finalize(st);
  // Schema statements still write the engine's own tables.
  EXPECT_EQ(execute(c, "create table s(id integer primary key autoincrement, v)").result, 101);
  EXPECT_EQ(execute(c, "create index si on s(v)").result, 101);
  EXPECT_EQ(execute(c, "insert into s(v) values (1)").result, 101);
  EXPECT_EQ(execute(c, "drop table s").result, 101);
}

// A fixed text's failure carries the engine's detail, except compact's, which reports its result code alone.
TEST_F(SqlOperationsTest, AFailedFixedTextCarriesTheEnginesDetailExceptCompact) {
  std::shared_ptr<SqlConnectionCore> c = openSync(":memory:");
  auto begin = std::make_unique<SqlExecOperation>(c, "BEGIN", "begin;");
  c->run(std::move(begin));
  ASSERT_TRUE(inTransaction(c->handle()));
  struct Case {
    const char* name;
    bool capture;
    bool hasMessage;
  } cases[] = {{"COMPACT", false, false}, {"ANALYZE", true, true}};
  for (const Case& k : cases) {
    // Vacuum cannot run inside a transaction: the engine fails it with a message of its own.
    auto op = std::make_unique<SqlExecOperation>(c, k.name, "vacuum;");
    op->captureEngineDetail = k.capture;
    int32_t result = -1;
    SqlErrorDetail detail;
    op->onComplete = [&](SqlOperation& o) {
      result = o.result();
      detail = o.detail();
    };
    c->run(std::move(op));
    EXPECT_EQ(result, SQLITE_ERROR) << k.name;
    EXPECT_EQ(detail.hasMessage, k.hasMessage) << k.name << " " << detail.message;
    if (!k.hasMessage) {
      EXPECT_EQ(detail.id, -1) << k.name;
    }
  }
}

TEST_F(SqlOperationsTest, ANewFileIsUtf16WithTheRuntimesVersionAndOtherToolsReadIt) {
  const std::string path = root_ + "/made.db";
  auto c = openSync(path);
  EXPECT_EQ(c->compatibilityLevel, kCreatedFileVersion);
  ASSERT_EQ(execute(c, "create table kids(name text, born date, likes boolean, stars integer, score real)").result,
            101);
  std::vector<SqlParameter> params = {named(":name", u"Лена"), named(":likes", u""), named(":stars", u"")};
  params[1].type = SqlParameter::Boolean;
  params[1].integer = 1;
  params[2].type = SqlParameter::Integer;
  params[2].integer = 7;
  SqlParameter born;
  born.named = true;
  born.name = u16(":born");
  born.type = SqlParameter::Date;
  born.date = {2019, 6, 1, 14, 30, 0, 500};
  params.push_back(born);
  SqlParameter score;
  score.named = true;
  score.name = u16("@score");
  score.type = SqlParameter::Number;
  score.number = 2.5;
  params.push_back(score);
  Outcome o = execute(c, "insert into kids values (:name, :born, :likes, :stars, @score)", params);
  EXPECT_EQ(o.result, 101);
  EXPECT_EQ(o.rowsAffected, 1);
  EXPECT_EQ(o.lastId, 1);
  auto close = std::make_unique<SqlCloseOperation>(c, 10);
  c->run(std::move(close));
  EXPECT_FALSE(c->connected());

  EXPECT_EQ(shellText("sqlite3 '" + path + "' 'pragma user_version; pragma encoding;'"), "5100103\nUTF-16le");
  EXPECT_EQ(shellText("sqlite3 '" + path + "' \"select name, likes, stars, score, typeof(born), "
                      "strftime('%Y-%m-%d %H:%M:%f', born) from kids\""),
            "Лена|1|7|2.5|real|2019-06-01 14:30:00.500");
  EXPECT_EQ(shellText("/usr/bin/python3 -c \"import sqlite3; c = sqlite3.connect('" + path +
                      "'); print(c.execute('select sql from sqlite_master').fetchone()[0])\""),
            "CREATE TABLE kids(name text, born date, likes boolean, stars integer, score real)");
}

TEST_F(SqlOperationsTest, AFileOtherToolsMadeReadsBackWithItsLevelAndAffinities) {
  const std::string path = root_ + "/other.db";
  shellText("/usr/bin/python3 -c \"import sqlite3; c = sqlite3.connect('" + path +
            "'); c.execute('create table t(id integer primary key, label text, n numeric, d datetime, ok boolean, b "
            "blob)'); c.executemany('insert into t values (?,?,?,?,?,?)', [(1, 42, 'abc', 2458000.5, 1, "
            "b'\\\\x01\\\\x02'), (2, 'x', 7, None, 0, None)]); c.commit()\"");
  auto c = openSync(path, true);
  EXPECT_EQ(c->compatibilityLevel, 0) << "user_version 0: the relaxed level";
  Outcome o = execute(c, "select id, label, n, d, ok, b, id + 1 as sum from t order by id");
  ASSERT_EQ(o.result, 101);
  ASSERT_EQ(o.rows.size(), 2u);
  const SqlColumnInfo& info = *o.rows[0].info;
  EXPECT_EQ(info.names, (std::vector<std::string>{"id", "label", "n", "d", "ok", "b", "sum"}));
  EXPECT_EQ(std::string(info.affinities.begin(), info.affinities.end()), "dacfgbb");
  const SqlRow& r = o.rows[0];
  EXPECT_EQ(r.cells[1].type, SQLITE_TEXT) << "python stored 42 as text in a TEXT column";
  EXPECT_EQ(narrow(r.cells[1].text), "42");
  EXPECT_EQ(r.cells[2].type, SQLITE_TEXT);
  EXPECT_EQ(r.cells[3].number, 2458000.5);
  EXPECT_EQ(r.cells[5].blob, std::string("\x01\x02", 2));
  EXPECT_EQ(r.cells[6].number, 2);
  EXPECT_EQ(o.rows[1].cells[3].type, 5);
  EXPECT_EQ(shellText("sqlite3 '" + path + "' 'pragma user_version'"), "0") << "an existing file is not restamped";
}

TEST_F(SqlOperationsTest, ParametersAreCheckedByNameAndCount) {
  auto c = openSync(":memory:");
  ASSERT_EQ(execute(c, "create table t(a, b)").result, 101);
  // One named parameter in the SQL, two given: the count mismatch names the expected one.
  Outcome o = execute(c, "insert into t(a) values (:a)", {named(":a", u"1"), named(":b", u"2")});
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.detail.id, 1004);
  EXPECT_EQ(o.detail.message,
            "Mismatch in parameter count. Found 1 in SQL specified and 2 value(s) set in parameters property.\n"
            "Expecting values for ':a'");
  EXPECT_EQ(o.detail.arguments, (std::vector<std::string>{"1", "2", ":a"}));
  o = execute(c, "insert into t values (:a, :b)", {});
  EXPECT_EQ(o.detail.message,
            "Mismatch in parameter count. Found 2 in SQL specified and 0 value(s) set in parameters property.\n"
            "Expecting values for ':a' and ':b'");
  // The right count, an unknown name.
  o = execute(c, "insert into t(a) values (:a)", {named(":x", u"1")});
  EXPECT_EQ(o.detail.id, 1003);
  EXPECT_EQ(o.detail.message, "':x' parameter name(s) found in parameters property but not in the SQL specified.");
  EXPECT_EQ(o.detail.arguments, (std::vector<std::string>{":x"}));
  // Index 0 is the first positional parameter.
  o = execute(c, "insert into t values (?, ?)", {indexed(0, 10), indexed(1, 20)});
  EXPECT_EQ(o.result, 101);
  o = execute(c, "select a, b from t");
  ASSERT_EQ(o.rows.size(), 1u);
  EXPECT_EQ(o.rows[0].cells[0].number, 10);
  EXPECT_EQ(o.rows[0].cells[1].number, 20);
}

TEST_F(SqlOperationsTest, PagesOfRowsContinueTheSameStatement) {
  auto c = openSync(":memory:");
  ASSERT_EQ(execute(c, "create table t(n)").result, 101);
  ASSERT_EQ(execute(c, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 250) "
                       "insert into t select i from k")
                .result,
            101);
  auto statement = std::make_shared<SqlStatementCore>();
  Outcome first = execute(c, "select n from t order by n", {}, statement, 100);
  EXPECT_EQ(first.result, 100);
  EXPECT_EQ(first.rows.size(), 100u);
  EXPECT_FALSE(statement->complete_);
  Outcome second = execute(c, "", {}, statement, 100, true);
  EXPECT_EQ(second.rows.size(), 100u);
  EXPECT_EQ(second.rows[0].cells[0].number, 101);
  Outcome third = execute(c, "", {}, statement, 100, true);
  EXPECT_EQ(third.result, 101);
  EXPECT_EQ(third.rows.size(), 50u);
  EXPECT_TRUE(statement->complete_);
  EXPECT_TRUE(statement->prepared()) << "a select keeps its prepared form";
  // A finished select runs again from the start.
  EXPECT_EQ(execute(c, "select n from t order by n", {}, statement).rows.size(), 250u);
  // A schema statement run to completion leaves nothing prepared.
  auto create = std::make_shared<SqlStatementCore>();
  EXPECT_EQ(execute(c, "create table u(x)", {}, create).result, 101);
  EXPECT_FALSE(create->prepared());
}

// A run that binds its texts in place leaves them to its statement while the form is paged: whatever its own
// parameters become (its next capture writes there), the next pages read the values the form was bound
// with. A finished form has its bindings cleared, so it reads none of them.
TEST_F(SqlOperationsTest, TextsBoundInPlaceOutliveTheirRunsParametersWhilePaged) {
  auto c = openSync(":memory:");
  ASSERT_EQ(execute(c, "create table w(n integer, t text)").result, 101);
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(execute(c, "insert into w values (" + std::to_string(i) + ", '" + std::string(40, char('a' + i)) + "')")
                  .result,
              101);
  auto statement = std::make_shared<SqlStatementCore>();
  auto rows = std::make_shared<CollectOperationRows>();
  SqlStatementOperation run(c, statement, u16("select n from w where t >= :from order by n"), true,
                            {named(":from", std::u16string(40, u'c'))}, false, 2, rows);
  run.bindInPlace();
  c->runInline(run);
  ASSERT_EQ(run.result(), 100);
  for (SqlParameter& p : run.parameters()) std::fill(p.text.begin(), p.text.end(), u'z');
  std::string seen;
  Outcome next = execute(c, "", {}, statement, 2, true);
  for (const std::vector<SqlRow>* page : {&rows->rows, &next.rows})
    for (const SqlRow& r : *page) seen += std::to_string(int(r.cells[0].number));
  EXPECT_EQ(seen, "2345");
  EXPECT_EQ(execute(c, "", {}, statement, 2, true).result, 101);
  char* expanded = sqlite3_expanded_sql(statement->statement_);
  EXPECT_STREQ(expanded, "select n from w where t >= NULL order by n");
  sqlite3_free(expanded);
  EXPECT_TRUE(statement->heldBindings_.empty());
}

// A sink that takes direct rows reads each from the engine while the statement rests on it; one whose script
// drops the prepared form (a cancel, a close) ends the run as aborted instead of stepping what was finalized.
TEST_F(SqlOperationsTest, DirectRowsAreReadInPlaceAndARunWhoseStatementWentEndsAborted) {
  struct DirectSink final : SqlRowSink {
    bool takesDirectRows() const override { return true; }
    void receiveRows(SqlRowBatch& batch) override {
      for (SqlRow& r : batch) {
        ASSERT_NE(r.direct, nullptr);
        ASSERT_EQ(r.columns(), 2u);
        const SqlCellView n = r.cell(0), t = r.cell(1);
        seen.push_back(std::to_string(int(n.number)) + ":" + narrow(std::u16string(t.text, t.textLength)));
        if (dropAfter && seen.size() == dropAfter) statement->dropPrepared();
      }
    }
    std::vector<std::string> seen;
    size_t dropAfter = 0;
    SqlStatementCore* statement = nullptr;
  };
  auto c = openSync(":memory:");
  ASSERT_EQ(execute(c, "create table t(n, s text)").result, 101);
  ASSERT_EQ(execute(c, "insert into t values (1, 'eins'), (2, 'zwei'), (3, 'drei')").result, 101);
  for (size_t drop : {size_t(0), size_t(2)}) {
    auto statement = std::make_shared<SqlStatementCore>();
    auto sink = std::make_shared<DirectSink>();
    sink->dropAfter = drop;
    sink->statement = statement.get();
    int32_t result = -1;
    auto op = std::make_unique<SqlStatementOperation>(c, statement, u16("select n, s from t order by n"), true,
                                                      std::vector<SqlParameter>{}, false, -1, sink);
    op->onComplete = [&](SqlOperation& o) { result = o.result(); };
    c->run(std::move(op));
    if (drop == 0) {
      EXPECT_EQ(sink->seen, (std::vector<std::string>{"1:eins", "2:zwei", "3:drei"}));
      EXPECT_EQ(result, 101);
    } else {
      EXPECT_EQ(sink->seen, (std::vector<std::string>{"1:eins", "2:zwei"}));
      EXPECT_EQ(result, 4) << "aborted";
      EXPECT_FALSE(statement->prepared());
    }
  }
}

TEST_F(SqlOperationsTest, AsynchronousOperationsRunOnTheWorkerInQueueOrderAndBatchTheirRows) {
  SqlTestPlayer player;
  auto c = std::make_shared<SqlConnectionCore>(&player);
  std::vector<std::string> heard;
  auto note = [&](SqlOperation& o) { heard.push_back(std::string(o.name()) + " " + std::to_string(o.result())); };
  auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{root_ + "/async.db", false, 6, 1024, false, {}});
  open->onComplete = note;
  c->run(std::move(open));
  auto begin = std::make_unique<SqlExecOperation>(c, "BEGIN", "begin;");
  begin->onComplete = note;
  c->run(std::move(begin));
  auto statement = std::make_shared<SqlStatementCore>();
  auto create = std::make_unique<SqlStatementOperation>(c, statement, u"create table t(s text)", true,
                                                        std::vector<SqlParameter>{}, false, -1, nullptr);
  create->onComplete = note;
  c->run(std::move(create));
  auto fill = std::make_unique<SqlStatementOperation>(
      c, std::make_shared<SqlStatementCore>(),
      u"with recursive k(i) as (select 1 union all select i + 1 from k where i < 120) "
      u"insert into t select printf('%0512d', i) from k",
      true, std::vector<SqlParameter>{}, false, -1, nullptr);
  fill->onComplete = note;
  c->run(std::move(fill));
  auto rows = std::make_shared<CollectOperationRows>();
  auto select = std::make_unique<SqlStatementOperation>(c, std::make_shared<SqlStatementCore>(), u"select s from t",
                                                        true, std::vector<SqlParameter>{}, false, -1, rows);
  select->onComplete = [&](SqlOperation& o) {
    note(o);
    heard.push_back("rows " + std::to_string(rows->rows.size()));
  };
  c->run(std::move(select));
  auto commit = std::make_unique<SqlExecOperation>(c, "COMMIT", "commit;");
  commit->onComplete = note;
  c->run(std::move(commit));
  ASSERT_TRUE(player.pumpUntil([&] { return heard.size() == 7; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"OPEN 0", "BEGIN 0", "EXECUTE 101", "EXECUTE 101", "EXECUTE 101",
                                             "rows 120", "COMMIT 0"}));
  // 120 rows of 1 KB of UTF-16 text: a batch whenever about 51200 bytes were gathered.
  EXPECT_EQ(rows->batches, 3);
  EXPECT_TRUE(c->connected());
  EXPECT_NE(c->worker(), nullptr);
  // The worker and the player's thread both call on the handle: it keeps the engine's lock, which a
  // synchronous connection's handle (the player's thread only) goes without.
  EXPECT_NE(sqlite3_db_mutex(c->handle()), nullptr);
  EXPECT_EQ(sqlite3_db_mutex(openSync(":memory:")->handle()), nullptr);

  // A commit queued behind a close finds no database.
  auto close = std::make_unique<SqlCloseOperation>(c, 10);
  close->onComplete = note;
  c->run(std::move(close));
  EXPECT_TRUE(c->connected()) << "connected until the close completes";
  auto late = std::make_unique<SqlExecOperation>(c, "COMMIT", "commit;");
  late->onComplete = [&](SqlOperation& o) {
    note(o);
    heard.back() += " " + std::to_string(o.detail().id);
  };
  c->run(std::move(late));
  ASSERT_TRUE(player.pumpUntil([&] { return heard.size() == 9; }));
  EXPECT_EQ(heard[7], "CLOSE 0");
  EXPECT_EQ(heard[8], "COMMIT 1 1002");
  EXPECT_FALSE(c->connected());
  EXPECT_EQ(shellText("sqlite3 '" + root_ + "/async.db' 'select count(*) from t'"), "120");
  endOnWorker(player, *c);
}

TEST_F(SqlOperationsTest, ACancelWaitsForTheQueueThenResetsAndRollsBack) {
  SqlTestPlayer player;
  std::shared_ptr<SqlConnectionCore> c = openInMemoryOnWorker(player);
  ASSERT_TRUE(c) << "the open completes";
  auto statement = std::make_shared<SqlStatementCore>();
  c->statements.push_back(statement);
  std::vector<std::string> heard;
  // The worker stays in the first completion's post until everything, the cancel included, is asked.
  player.holdNextPost();
  for (const char* text : {"create table t(a);", "begin;", "insert into t values (1);"}) {
    auto op = std::make_unique<SqlExecOperation>(c, "BEGIN", text);
    op->onComplete = [&](SqlOperation& o) { heard.push_back("exec " + std::to_string(o.result())); };
    c->run(std::move(op));
  }
  auto select = std::make_unique<SqlStatementOperation>(c, statement, u"select a from t", true,
                                                        std::vector<SqlParameter>{}, false, 0, nullptr);
  select->onComplete = [&](SqlOperation& o) { heard.push_back("select " + std::to_string(o.result())); };
  c->run(std::move(select));
  c->requestCancel([&] { heard.push_back("cancel"); });
  c->requestCancel([&] { heard.push_back("second cancel"); });
  player.releasePost();
  ASSERT_TRUE(player.pumpUntil([&] { return heard.size() == 5; }));
  // The fixed texts run; the statement queued before the cancel is aborted by it (result 4).
  EXPECT_EQ(heard, (std::vector<std::string>{"exec 0", "exec 0", "exec 0", "select 4", "cancel"}));
  EXPECT_FALSE(statement->prepared()) << "the cancel dropped the prepared form";
  EXPECT_FALSE(inTransaction(c->handle())) << "and rolled the transaction back";
  endOnWorker(player, *c);
}

// A cancel asked after the worker handed the last one's answer over, but before the player heard it, is a
// request of its own: it gets its own answer instead of being folded into the one already sent.
TEST_F(SqlOperationsTest, ACancelAskedWhileTheLastOnesAnswerIsOnItsWayGetsItsOwn) {
  SqlTestPlayer player;
  std::shared_ptr<SqlConnectionCore> c = openInMemoryOnWorker(player);
  ASSERT_TRUE(c) << "the open completes";
  std::vector<std::string> heard;
  c->requestCancel([&] { heard.push_back("cancel"); });
  ASSERT_TRUE(player.waitForPost()) << "the worker sends the first answer";
  c->requestCancel([&] { heard.push_back("second cancel"); });
  EXPECT_TRUE(player.pumpUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"cancel", "second cancel"}));
  endOnWorker(player, *c);
}

// What a cancel's callback holds (in the API a pin whose counts only the player's thread may give back) goes
// with its message on the player's thread, even when the worker is still inside its post after the delivery.
TEST_F(SqlOperationsTest, ACancelsCallbackIsLetGoOnThePlayersThread) {
  SqlTestPlayer player;
  auto c = std::make_shared<SqlConnectionCore>(&player);
  c->workerIdleMillis = 3600 * 1000;  // no idle message may take the held post
  int opened = 0;
  auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{":memory:", false, 6, 1024, false, {}});
  open->onComplete = [&](SqlOperation&) { ++opened; };
  c->run(std::move(open));
  ASSERT_TRUE(player.pumpUntil([&] { return opened == 1; }));
  struct Release {
    std::mutex mutex;
    std::condition_variable done;
    bool gone = false;
    std::thread::id on;
  } release;
  struct Held {
    explicit Held(Release& r) : release(r) {}
    ~Held() {
      std::lock_guard<std::mutex> lock(release.mutex);
      release.on = std::this_thread::get_id();
      release.gone = true;
      release.done.notify_all();
    }
    Release& release;
  };
  auto held = std::make_shared<Held>(release);
  bool heard = false;
  player.holdNextPost();
  c->requestCancel([held, &heard] { heard = true; });
  held.reset();
  ASSERT_TRUE(player.pumpUntil([&] { return heard; }));
  // Delivered and destroyed; only now does the worker leave its post.
  player.releasePost();
  {
    std::unique_lock<std::mutex> lock(release.mutex);
    ASSERT_TRUE(release.done.wait_for(lock, std::chrono::seconds(20), [&] { return release.gone; }));
  }
  EXPECT_EQ(release.on, std::this_thread::get_id());
  endOnWorker(player, *c);
}

// A statement's own cancel on the player's thread drops its form while the connection's cancel drops the same
// form on the worker: it is finalized once (a race detector sees the two drops meet without the statement's lock).
TEST_F(SqlOperationsTest, AStatementDroppedBesideTheConnectionsCancelIsFinalizedOnce) {
  SqlTestPlayer player;
  std::shared_ptr<SqlConnectionCore> c = openInMemoryOnWorker(player);
  ASSERT_TRUE(c) << "the open completes";
  auto statement = std::make_shared<SqlStatementCore>();
  c->statements.push_back(statement);
  int32_t result = -1;
  auto page = std::make_unique<SqlStatementOperation>(c, statement, u"select 1 union all select 2", true,
                                                      std::vector<SqlParameter>{}, false, 1, nullptr);
  page->onComplete = [&](SqlOperation& o) { result = o.result(); };
  c->run(std::move(page));
  ASSERT_TRUE(player.pumpUntil([&] { return result != -1; }));
  ASSERT_EQ(result, SQLITE_ROW) << "a first page, the form left prepared";
  bool heard = false;
  c->requestCancel([&] { heard = true; });
  statement->dropPrepared();
  ASSERT_TRUE(player.pumpUntil([&] { return heard; }));
  EXPECT_FALSE(statement->prepared());
  endOnWorker(player, *c);
}

TEST_F(SqlOperationsTest, ACancelFromThePlayersThreadStopsAStatementInItsStep) {
  SqlTestPlayer player;
  std::shared_ptr<SqlConnectionCore> c = openInMemoryOnWorker(player);
  ASSERT_TRUE(c) << "the open completes";
  auto statement = std::make_shared<SqlStatementCore>();
  int32_t result = -1;
  auto slow = std::make_unique<SqlStatementOperation>(
      c, statement, u"with recursive k(i) as (select 1 union all select i + 1 from k) select count(*) from k", true,
      std::vector<SqlParameter>{}, false, -1, nullptr);
  slow->onComplete = [&](SqlOperation& o) { result = o.result(); };
  statement->executing_ = true;
  c->run(std::move(slow));
  // Prepared on the worker: the one step of the count runs until it is stopped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (statement->complete_ && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(statement->complete_);
  statement->cancel_ = true;
  sqlite3_interrupt(c->handle());
  ASSERT_TRUE(player.pumpUntil([&] { return result != -1; }));
  EXPECT_EQ(result, SQLITE_ABORT);
  EXPECT_FALSE(statement->prepared()) << "a cancelled run resets its statement";
  endOnWorker(player, *c);
}

TEST_F(SqlOperationsTest, AnIdleWorkerEndsAndTheNextOperationFindsTheDatabaseOpen) {
  SqlTestPlayer player;
  auto c = std::make_shared<SqlConnectionCore>(&player);
  c->workerIdleMillis = 20;
  std::vector<std::string> heard;
  auto note = [&](SqlOperation& o) { heard.push_back(std::string(o.name()) + " " + std::to_string(o.result())); };
  auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{root_ + "/idle.db", false, 6, 1024, false, {}});
  open->onComplete = note;
  c->run(std::move(open));
  ASSERT_TRUE(player.pumpUntil([&] { return heard.size() == 1; }));
  const uint32_t first = c->worker() ? c->worker()->sequence() : 0;
  ASSERT_NE(first, 0u);
  // The worker offers to end once its wait ran out with nothing to do; the idle message ends it.
  ASSERT_TRUE(player.pumpUntil([&] { return c->worker() == nullptr; }));
  EXPECT_TRUE(c->connected()) << "the database stays open without a worker";
  auto exec = std::make_unique<SqlExecOperation>(c, "BEGIN", "create table t(a);");
  exec->onComplete = note;
  c->run(std::move(exec));
  ASSERT_NE(c->worker(), nullptr);
  EXPECT_NE(c->worker()->sequence(), first) << "a new worker";
  ASSERT_TRUE(player.pumpUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"OPEN 0", "BEGIN 0"}));
  endOnWorker(player, *c);
}

TEST_F(SqlOperationsTest, OpenFailuresReportTheirDetails) {
  auto c = std::make_shared<SqlConnectionCore>(nullptr);
  c->setSynchronous(true);
  struct Row {
    SqlOpenRequest request;
    int32_t result;
    int32_t detail;
  } rows[] = {
      {{root_ + "/none/missing.db", false, 6, 1024, false, {}}, 14, 1001},
      {{root_ + "/missing.db", false, 2, 1024, false, {}}, 14, 1001},
  };
  for (const Row& r : rows) {
    auto op = std::make_unique<SqlOpenOperation>(c, r.request);
    int32_t result = -1, detail = -2;
    op->onComplete = [&](SqlOperation& o) {
      result = o.result();
      detail = o.detail().id;
    };
    c->run(std::move(op));
    EXPECT_EQ(result, r.result) << r.request.path;
    EXPECT_EQ(detail, r.detail) << r.request.path;
    EXPECT_FALSE(c->connected());
  }
  // An existing plain file with a key.
  shellText("sqlite3 '" + root_ + "/plain.db' 'create table t(a)'");
  auto op = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{root_ + "/plain.db", true, 6, 1024, false,
                                                                 std::string(16, 'k')});
  int32_t detail = 0;
  op->onComplete = [&](SqlOperation& o) { detail = o.detail().id; };
  c->run(std::move(op));
  EXPECT_EQ(detail, 1011);
  // A file that is no database fails at the schema read with the engine's result.
  shellText("printf 'not a database at all, not at all, no.' > '" + root_ + "/text.db'");
  op = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{root_ + "/text.db", true, 6, 1024, false, {}});
  int32_t result = 0;
  op->onComplete = [&](SqlOperation& o) { result = o.result(); };
  c->run(std::move(op));
  EXPECT_EQ(result, SQLITE_NOTADB);
}

TEST_F(SqlOperationsTest, AKeyedFileIsUnreadableWithoutItsKeyAndReadsAgainWithIt) {
  const std::string path = root_ + "/keyed.db";
  const std::string key(16, 'k');
  auto open = [&](const std::string& k, bool existed) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    int32_t result = -1;
    auto op = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{path, existed, 6, 1024, false, k});
    op->onComplete = [&](SqlOperation& o) { result = o.result(); };
    c->run(std::move(op));
    return std::make_pair(c, result);
  };
  {
    auto [c, result] = open(key, false);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(execute(c, "create table secret(v text)").result, 101);
    ASSERT_EQ(execute(c, "insert into secret values ('kept')").result, 101);
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
  }
  EXPECT_TRUE(databaseIsEncrypted(path));
  EXPECT_NE(shellText("sqlite3 '" + path + "' 'select * from secret' 2>&1").find("not a database"), std::string::npos)
      << "the command-line tool sees no database";
  EXPECT_EQ(open(std::string(16, 'x'), true).second, SQLITE_NOTADB) << "a wrong key fails at the schema read";
  EXPECT_EQ(open({}, true).second, SQLITE_NOTADB) << "no key reads no schema either";
  auto [c, result] = open(key, true);
  ASSERT_EQ(result, 0);
  Outcome o = execute(c, "select v from secret");
  ASSERT_EQ(o.rows.size(), 1u);
  EXPECT_EQ(narrow(o.rows[0].cells[0].text), "kept");
  // A new key keeps the data; the old one no longer opens the file.
  auto rekey = std::make_unique<SqlReencryptOperation>(c, std::string(16, 'n'));
  int32_t rekeyed = -1;
  rekey->onComplete = [&](SqlOperation& op) { rekeyed = op.result(); };
  c->run(std::move(rekey));
  EXPECT_EQ(rekeyed, 0);
  c->run(std::make_unique<SqlCloseOperation>(c, 10));
  EXPECT_EQ(open(key, true).second, SQLITE_NOTADB);
  auto [again, reopened] = open(std::string(16, 'n'), true);
  ASSERT_EQ(reopened, 0);
  EXPECT_EQ(execute(again, "select v from secret").rows.size(), 1u);
  // A plain database refuses re-encryption.
  auto plain = openSync(root_ + "/plain.db");
  auto refused = std::make_unique<SqlReencryptOperation>(plain, std::string(16, 'n'));
  int32_t refusal = -1;
  refused->onComplete = [&](SqlOperation& op) { refusal = op.result(); };
  plain->run(std::move(refused));
  EXPECT_EQ(refusal, kResultNotEncrypted);
}


// Whatever takes a connection's handle away lets go of the keys it registered, wiping them from the page
// layer's registry, as a close does; a key another open connection uses stays until that one goes too.
TEST_F(SqlOperationsTest, EveryWayAConnectionsHandleGoesLetsGoOfItsKeys) {
  const std::string key(16, 'k'), wrong(16, 'x'), later(16, 'n');
  auto result = [](const std::shared_ptr<SqlConnectionCore>& c, std::unique_ptr<SqlOperation> op) {
    int32_t r = -1;
    op->onComplete = [&](SqlOperation& o) { r = o.result(); };
    c->run(std::move(op));
    return r;
  };
  auto open = [&](const std::string& path, const std::string& k, bool existed = true) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    const int32_t r = result(c, std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{path, existed, 6, 1024, false, k}));
    return std::make_pair(c, r);
  };
  auto close = [&](const std::shared_ptr<SqlConnectionCore>& c) {
    return result(c, std::make_unique<SqlCloseOperation>(c, 10));
  };
  auto attach = [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string& path, const std::string& k) {
    auto op = std::make_unique<SqlBoundExecOperation>(c, "ATTACH", "attach ? as ?",
                                                      std::vector<std::string>{path, "other"});
    op->key = k;
    op->keyPath = path;
    return result(c, std::move(op));
  };
  SqlTestPlayer player;
  struct Row {
    const char* name;
    std::string file;
    std::function<void(const std::string& file)> go;
    std::string right = std::string(16, 'k');
    std::string wrong = std::string(16, 'x');
  } rows[] = {
      {"closed", "closed.db",
       [&](const std::string& file) {
         auto [c, r] = open(file, key);
         ASSERT_EQ(r, 0);
         EXPECT_TRUE(crypt::hasDatabaseKey(file)) << "held while open";
         EXPECT_EQ(close(c), 0);
       }},
      {"collected without a close", "collected.db",
       [&](const std::string& file) {
         auto [c, r] = open(file, key);
         ASSERT_EQ(r, 0);
       }},
      {"its open failing in the engine", "none/engine.db",
       [&](const std::string& file) { EXPECT_EQ(open(file, key, false).second, SQLITE_CANTOPEN); }},
      {"its open failing at the schema read", "schema.db",
       [&](const std::string& file) { EXPECT_EQ(open(file, wrong).second, SQLITE_NOTADB); }},
      {"a re-key refused inside a transaction, then closed", "refused.db",
       [&](const std::string& file) {
         auto [c, r] = open(file, key);
         ASSERT_EQ(r, 0);
         ASSERT_EQ(sqlite3_exec(c->handle(), "begin; insert into t values ('no');", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         EXPECT_EQ(result(c, std::make_unique<SqlReencryptOperation>(c, later)), SQLITE_BUSY);
         EXPECT_EQ(close(c), 0);
       }},
      {"re-keyed, then collected", "rekeyed.db",
       [&](const std::string& file) {
         auto [c, r] = open(file, key);
         ASSERT_EQ(r, 0);
         EXPECT_EQ(result(c, std::make_unique<SqlReencryptOperation>(c, later)), 0);
       },
       later, key},
      {"a file opened without a key re-keyed, then closed", "laidout.db",
       [&](const std::string& file) {
         // A re-key to no key leaves a plain file laid out for keys, which opens without one.
         {
           auto [c, r] = open(file, key);
           ASSERT_EQ(r, 0);
           ASSERT_EQ(crypt::rekeyDatabase(c->handle(), nullptr, 0), 0);
           EXPECT_EQ(close(c), 0);
         }
         ASSERT_FALSE(crypt::hasDatabaseKey(file));
         auto [c, r] = open(file, {});
         ASSERT_EQ(r, 0);
         EXPECT_EQ(result(c, std::make_unique<SqlReencryptOperation>(c, later)), 0);
         EXPECT_EQ(close(c), 0);
       },
       later, key},
      {"attached, then closed", "attached.db",
       [&](const std::string& file) {
         auto c = openSync(file + "-main");
         EXPECT_EQ(attach(c, file, key), 0);
         EXPECT_EQ(close(c), 0);
       }},
      {"attached, then collected", "attachedcollected.db",
       [&](const std::string& file) { EXPECT_EQ(attach(openSync(file + "-main"), file, key), 0); }},
      {"an attach refused with a wrong key", "attachrefused.db",
       [&](const std::string& file) {
         auto c = openSync(file + "-main");
         EXPECT_NE(attach(c, file, wrong), 0);
         EXPECT_EQ(close(c), 0);
       }},
      {"a second connection to the file closed or collected before the first", "shared.db",
       [&](const std::string& file) {
         auto [first, r] = open(file, key);
         ASSERT_EQ(r, 0);
         (void)open(file, key);
         EXPECT_EQ(close(open(file, key).first), 0);
         EXPECT_TRUE(crypt::hasDatabaseKey(file)) << "the first connection still uses the key";
         EXPECT_EQ(close(first), 0);
       }},
      {"its close dropped by the worker's shut-down", "dropped.db",
       [&](const std::string& file) {
         auto c = std::make_shared<SqlConnectionCore>(&player);
         bool opened = false;
         int32_t r = -1;
         auto op = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, true, 6, 1024, false, key});
         op->onComplete = [&](SqlOperation& o) {
           opened = true;
           r = o.result();
         };
         c->run(std::move(op));
         ASSERT_TRUE(player.pumpUntil([&] { return opened; }));
         ASSERT_EQ(r, 0);
         SqlConnectionWorker* w = c->worker();
         ASSERT_NE(w, nullptr);
         PlatformEvent started, release;
         w->enqueue(new GateJob(started, release));
         ASSERT_FALSE(started.wait(20000));
         c->run(std::make_unique<SqlCloseOperation>(c, 10));  // queued behind the gate
         w->cancelAndShutdown();
         EXPECT_FALSE(crypt::hasDatabaseKey(file)) << "the dropped close let go while the connection lives";
         release.signal();
         w->join();
         player.drop();
         PlayerAsyncRegistry::instance().destroyDone();
       }},
  };
  auto makeKeyed = [&](const std::string& file, const std::string& k) {
    auto [c, r] = open(file, k, false);
    ASSERT_EQ(r, 0) << file;
    ASSERT_EQ(execute(c, "create table t(v text)").result, 101);
    ASSERT_EQ(execute(c, "insert into t values ('kept')").result, 101);
    EXPECT_EQ(close(c), 0);
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = root_ + "/" + row.file;
    if (row.file.find('/') == std::string::npos) makeKeyed(file, key);
    EXPECT_FALSE(crypt::hasDatabaseKey(file)) << "none before";
    row.go(file);
    EXPECT_FALSE(crypt::hasDatabaseKey(file)) << "the registry holds no key for the file afterwards";
    // The file is as it was: its key opens it, another fails at the schema read, and neither leaves a key.
    if (row.file.find('/') != std::string::npos) {
      std::system(("mkdir -p '" + root_ + "/none'").c_str());
      makeKeyed(file, key);
    }
    {
      auto [c, r] = open(file, row.right);
      ASSERT_EQ(r, 0);
      EXPECT_EQ(execute(c, "select v from t").rows.size(), 1u);
      EXPECT_EQ(close(c), 0);
    }
    EXPECT_EQ(open(file, row.wrong).second, SQLITE_NOTADB);
    EXPECT_FALSE(crypt::hasDatabaseKey(file));
  }
}

// A re-key keeps the registry's count of its file's key as it was when the connection opened the file with a
// key (that use follows the new key), and adds the one use a file opened without a key now needs; the close
// lets go of every use, and the file opens under its new key only.
TEST_F(SqlOperationsTest, AReKeyLeavesOneUseOfTheFilesKeyForEachConnection) {
  const std::string key(16, 'k'), later(16, 'n'), third(16, 't');
  auto result = [](const std::shared_ptr<SqlConnectionCore>& c, std::unique_ptr<SqlOperation> op) {
    int32_t r = -1;
    op->onComplete = [&](SqlOperation& o) { r = o.result(); };
    c->run(std::move(op));
    return r;
  };
  auto open = [&](const std::string& path, const SqlKey& k, bool existed = true) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    EXPECT_EQ(result(c, std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{path, existed, 6, 1024, false, k})), 0)
        << path;
    return c;
  };
  auto rekey = [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string& k) {
    return result(c, std::make_unique<SqlReencryptOperation>(c, k));
  };
  struct Row {
    const char* name;
    std::string openWith;  // empty: a file laid out for keys opened without one
    std::vector<std::string> rekeys;
    int others;  // more connections open on the file with its key
    std::string finalKey;
  } rows[] = {
      {"opened with its key, re-keyed", key, {later}, 0, later},
      {"opened with its key, re-keyed twice", key, {later, third}, 0, third},
      {"opened without a key, re-keyed", "", {later}, 0, later},
      {"opened without a key, re-keyed twice", "", {later, third}, 0, third},
      {"opened with its key beside another connection, re-keyed", key, {later}, 1, later},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = root_ + "/" + std::to_string(&row - rows) + ".db";
    {
      auto c = open(file, key, false);
      ASSERT_EQ(execute(c, "create table t(v text)").result, 101);
      ASSERT_EQ(execute(c, "insert into t values ('kept')").result, 101);
      // A re-key to no key leaves a plain file laid out for keys.
      if (row.openWith.empty()) {
        ASSERT_EQ(crypt::rekeyDatabase(c->handle(), nullptr, 0), 0);
      }
      c->run(std::make_unique<SqlCloseOperation>(c, 10));
    }
    ASSERT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
    auto c = open(file, row.openWith);
    std::vector<std::shared_ptr<SqlConnectionCore>> others;
    for (int i = 0; i < row.others; ++i) others.push_back(open(file, key));
    const int uses = (row.openWith.empty() ? 0 : 1) + row.others;
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), uses) << "opened";
    for (const std::string& k : row.rekeys) {
      ASSERT_EQ(rekey(c, k), 0);
      EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), row.others + 1) << "re-keyed: one use for this connection";
    }
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), row.others) << "closed";
    for (auto& other : others) other->run(std::make_unique<SqlCloseOperation>(other, 10));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
    EXPECT_FALSE(crypt::hasDatabaseKey(file));
    auto again = open(file, row.finalKey);
    Outcome o = execute(again, "select v from t");
    ASSERT_EQ(o.rows.size(), 1u);
    EXPECT_EQ(narrow(o.rows[0].cells[0].text), "kept");
    again->run(std::make_unique<SqlCloseOperation>(again, 10));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
  }
}

// A detached file's key goes from the registry with the detach, not with the connection's close; a detach that
// fails, or of another name, leaves it.
TEST_F(SqlOperationsTest, ADetachLetsGoOfTheDetachedFilesKey) {
  const std::string key(16, 'k');
  auto result = [](const std::shared_ptr<SqlConnectionCore>& c, std::unique_ptr<SqlOperation> op) {
    int32_t r = -1;
    op->onComplete = [&](SqlOperation& o) { r = o.result(); };
    c->run(std::move(op));
    return r;
  };
  auto attach = [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string& path, const std::string& name,
                    const std::string& k) {
    auto op = std::make_unique<SqlBoundExecOperation>(c, "ATTACH", "attach ? as ?",
                                                      std::vector<std::string>{path, name});
    op->key = k;
    op->keyPath = path;
    return result(c, std::move(op));
  };
  auto detach = [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string& name) {
    auto op = std::make_unique<SqlBoundExecOperation>(c, "DETACH", "detach ?", std::vector<std::string>{name});
    op->detachName = name;
    return result(c, std::move(op));
  };
  const std::string file = root_ + "/keyed.db";
  {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    ASSERT_EQ(result(c, std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, false, 6, 1024, false, key})), 0);
    ASSERT_EQ(execute(c, "create table t(v text)").result, 101);
    ASSERT_EQ(execute(c, "insert into t values ('kept')").result, 101);
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
  }
  struct Step {
    enum { Attach, Detach } what;
    const char* name;
    bool succeeds;
    int usesAfter;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  } rows[] = {
      {"attached, detached", {{Step::Attach, "other", true, 1}, {Step::Detach, "other", true, 0}}},
      {"detached by its name in other letters", {{Step::Attach, "Other", true, 1}, {Step::Detach, "oTHER", true, 0}}},
      {"a detach of an unknown name fails and leaves the key",
       {{Step::Attach, "other", true, 1}, {Step::Detach, "none", false, 1}}},
      {"attached under two names, detached one at a time",
       {{Step::Attach, "one", true, 1},
        {Step::Attach, "two", true, 2},
        {Step::Detach, "one", true, 1},
        {Step::Detach, "two", true, 0}}},
      {"detached, attached again", {{Step::Attach, "other", true, 1}, {Step::Detach, "other", true, 0},
                                    {Step::Attach, "other", true, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = openSync(root_ + "/main.db");
    for (const Step& step : row.steps) {
      SCOPED_TRACE(step.name);
      const int32_t r = step.what == Step::Attach ? attach(c, file, step.name, key) : detach(c, step.name);
      EXPECT_EQ(r == 0, step.succeeds) << r;
      EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), step.usesAfter);
      EXPECT_EQ(crypt::hasDatabaseKey(file), step.usesAfter > 0);
      if (step.what == Step::Attach && step.succeeds) {
        Outcome o = execute(c, std::string("select v from ") + quoteIdentifier(step.name) + ".t");
        EXPECT_EQ(o.rows.size(), 1u) << "read through its key";
      }
    }
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
    EXPECT_FALSE(crypt::hasDatabaseKey(file));
  }
}

// A key held on its way to the registry keeps at most 16 bytes inside itself; a move leaves the source wiped,
// a copy is its own, and wipe() leaves every byte zero.
TEST(SqlKeyTest, AKeyIsHeldInPlaceAndWipedWhenMovedFromOrDone) {
  const std::string sixteen = "0123456789abcdef";
  struct Row {
    const char* name;
    std::string given;
    std::string held;
  } rows[] = {
      {"none", "", ""},
      {"16 bytes", sixteen, sixteen},
      {"longer: the first 16 count", sixteen + "tail", sixteen},
      {"shorter", "abc", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SqlKey key(row.given);
    EXPECT_EQ(std::string(key.data(), key.size()), row.held);
    SqlKey copy(key);
    SqlKey assigned;
    assigned = key;
    SqlKey moved(std::move(key));
    EXPECT_TRUE(key.wiped()) << "moved from";
    EXPECT_EQ(std::string(moved.data(), moved.size()), row.held);
    SqlKey moveAssigned("zzzzzzzzzzzzzzzzzzzz");
    moveAssigned = std::move(moved);
    EXPECT_TRUE(moved.wiped()) << "move-assigned from";
    EXPECT_EQ(std::string(moveAssigned.data(), moveAssigned.size()), row.held) << "nothing of the old key left";
    copy.wipe();
    EXPECT_TRUE(copy.wiped());
    EXPECT_EQ(std::string(assigned.data(), assigned.size()), row.held) << "a copy is its own";
  }
}

// Every operation given a key wipes its own copy once its work ends, whether the key was taken or refused:
// the registry and the page layer hold theirs, for as long as the file needs it.
TEST_F(SqlOperationsTest, EveryOperationWipesItsCopyOfTheKeyWhenItsWorkEnds) {
  const std::string key(16, 'k'), wrong(16, 'x');
  const std::string file = root_ + "/keyed.db", plain = root_ + "/plain.db";
  auto sync = [] {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    return c;
  };
  {
    auto c = sync();
    SqlOpenOperation open(c, SqlOpenRequest{file, false, 6, 1024, false, key});
    c->runInline(open);
    ASSERT_EQ(open.result(), 0);
    ASSERT_EQ(execute(c, "create table t(v text)").result, 101);
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
    auto p = openSync(plain);
    ASSERT_EQ(execute(p, "create table t(v text)").result, 101);
    p->run(std::make_unique<SqlCloseOperation>(p, 10));
  }
  struct Row {
    const char* name;
    std::function<std::pair<int32_t, bool>(const std::shared_ptr<SqlConnectionCore>&)> go;  // result, wiped
    int32_t result;
  } rows[] = {
      {"an open with its key",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlOpenOperation op(c, SqlOpenRequest{file, true, 6, 1024, false, key});
         c->runInline(op);
         return std::make_pair(op.result(), op.request().key.wiped());
       },
       0},
      {"an open with a wrong key",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlOpenOperation op(c, SqlOpenRequest{file, true, 6, 1024, false, wrong});
         c->runInline(op);
         return std::make_pair(op.result(), op.request().key.wiped());
       },
       SQLITE_NOTADB},
      {"an open failing in the engine",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlOpenOperation op(c, SqlOpenRequest{root_ + "/none/new.db", false, 6, 1024, false, key});
         c->runInline(op);
         return std::make_pair(op.result(), op.request().key.wiped());
       },
       SQLITE_CANTOPEN},
      {"an open with a key of a plain file",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlOpenOperation op(c, SqlOpenRequest{plain, true, 6, 1024, false, key});
         c->runInline(op);
         return std::make_pair(op.result(), op.request().key.wiped());
       },
       SQLITE_CANTOPEN},
      {"an attach with its key",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlBoundExecOperation op(c, "ATTACH", "attach ? as ?", {file, "other"});
         op.key = key;
         op.keyPath = file;
         c->runInline(op);
         return std::make_pair(op.result(), op.key.wiped());
       },
       0},
      {"an attach with a wrong key",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlBoundExecOperation op(c, "ATTACH", "attach ? as ?", {file, "other"});
         op.key = wrong;
         op.keyPath = file;
         c->runInline(op);
         return std::make_pair(op.result(), op.key.wiped());
       },
       SQLITE_NOTADB},
      {"an attach on a closed connection",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         c->run(std::make_unique<SqlCloseOperation>(c, 10));
         SqlBoundExecOperation op(c, "ATTACH", "attach ? as ?", {file, "other"});
         op.key = key;
         op.keyPath = file;
         c->runInline(op);
         return std::make_pair(op.result(), op.key.wiped());
       },
       SQLITE_ERROR},
      {"a re-key",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         c->run(std::make_unique<SqlCloseOperation>(c, 10));
         SqlOpenOperation open(c, SqlOpenRequest{file, true, 6, 1024, false, key});
         c->runInline(open);
         SqlReencryptOperation op(c, std::string(16, 'n'));
         c->runInline(op);
         SqlReencryptOperation back(c, key);
         c->runInline(back);
         return std::make_pair(op.result() | back.result() | open.result(), op.key().wiped() && back.key().wiped());
       },
       0},
      {"a re-key refused (a plain file)",
       [&](const std::shared_ptr<SqlConnectionCore>& c) {
         SqlReencryptOperation op(c, std::string(16, 'n'));
         c->runInline(op);
         return std::make_pair(op.result(), op.key().wiped());
       },
       kResultNotEncrypted},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = std::string(row.name).rfind("an open", 0) == 0 ? sync() : openSync(plain, true);
    auto [result, wiped] = row.go(c);
    EXPECT_EQ(result, row.result);
    EXPECT_TRUE(wiped) << "the operation's copy of the key";
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
    EXPECT_FALSE(crypt::hasDatabaseKey(file));
  }
}

// The player's shut-down drops a connection's close while the worker runs an operation of that connection
// inside the engine (held by a progress handler on a latch): the shut-down does not wait for the engine (nor for
// the statements the close took), and as soon as the operation ends its handle is closed and every key use it
// kept is let go, the registry's count back to none and the operation's own copy of the key wiped.
TEST_F(SqlOperationsTest, AnOperationRunningWhenItsCloseIsDroppedLetsGoOfTheHandleAndKeysWhenItEnds) {
  const std::string key(16, 'k');
  auto makeKeyed = [&](const std::string& file) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    int32_t r = -1;
    auto op = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, false, 6, 1024, false, key});
    op->onComplete = [&](SqlOperation& o) { r = o.result(); };
    c->run(std::move(op));
    ASSERT_EQ(r, 0) << file;
    ASSERT_EQ(execute(c, "create table t(v text)").result, 101);
    ASSERT_EQ(execute(c, "insert into t values ('kept')").result, 101);
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
  };
  EngineHold* hold = nullptr;
  struct Row {
    const char* name;
    bool mainKeyed;  // the main file opened with the key
    std::function<std::unique_ptr<SqlOperation>(const std::shared_ptr<SqlConnectionCore>&, const std::string&)>
        make;
    std::function<const SqlKey*(SqlOperation&)> key;  // the operation's copy, once it ended
  } rows[] = {
      {"an attach with a key", false,
       [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string& file) -> std::unique_ptr<SqlOperation> {
         auto op = std::make_unique<SqlBoundExecOperation>(c, "ATTACH", "attach ? as ?",
                                                           std::vector<std::string>{file, "other"});
         op->key = key;
         op->keyPath = file;
         return op;
       },
       [](SqlOperation& o) { return &static_cast<SqlBoundExecOperation&>(o).key; }},
      {"a re-key", true,
       [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string&) -> std::unique_ptr<SqlOperation> {
         return std::make_unique<SqlReencryptOperation>(c, std::string(16, 'n'));
       },
       [](SqlOperation& o) { return &static_cast<SqlReencryptOperation&>(o).key(); }},
      {"a statement", true,
       [&](const std::shared_ptr<SqlConnectionCore>& c, const std::string&) -> std::unique_ptr<SqlOperation> {
         EXPECT_EQ(sqlite3_create_function_v2(c->handle(), "hold", 0, SQLITE_UTF8, hold, &EngineHold::call,
                                              nullptr, nullptr, nullptr),
                   SQLITE_OK);
         return std::make_unique<SqlStatementOperation>(c, std::make_shared<SqlStatementCore>(),
                                                        u16("select hold() from t"), true,
                                                        std::vector<SqlParameter>{}, false, -1, nullptr);
       },
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string mainFile = root_ + "/" + row.name + "-main.db", file = root_ + "/" + row.name + ".db";
    makeKeyed(file);
    if (row.mainKeyed) makeKeyed(mainFile);
    SqlTestPlayer player;
    auto c = std::make_shared<SqlConnectionCore>(&player);
    bool opened = false;
    auto open = std::make_unique<SqlOpenOperation>(
        c, SqlOpenRequest{mainFile, row.mainKeyed, 6, 1024, false, row.mainKeyed ? SqlKey(key) : SqlKey()});
    open->onComplete = [&](SqlOperation&) { opened = true; };
    c->run(std::move(open));
    ASSERT_TRUE(player.pumpUntil([&] { return opened; }));
    ASSERT_NE(c->handle(), nullptr);
    const std::string& keyed = row.mainKeyed ? mainFile : file;
    // A statement of the connection with a prepared form, whose last owner is the connection's list: the close
    // takes it, and finalizing it takes the handle's lock.
    {
      auto idle = std::make_shared<SqlStatementCore>();
      ASSERT_EQ(sqlite3_prepare_v2(c->handle(), "select 1", -1, &idle->statement_, nullptr), SQLITE_OK);
      c->statements.push_back(std::move(idle));
    }
    // The operation stops inside the engine at the handler's first call.
    EngineHold held;
    hold = &held;
    sqlite3_progress_handler(c->handle(), 1, &EngineHold::onProgress, hold);
    std::unique_ptr<SqlOperation> made = row.make(c, file);
    SqlOperation* running = made.get();
    bool delivered = false;
    made->onComplete = [&](SqlOperation&) { delivered = true; };
    c->run(std::move(made));
    ASSERT_FALSE(held.inside.wait(20000));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(keyed), 1);
    SqlConnectionWorker* w = c->worker();
    ASSERT_NE(w, nullptr);
    c->run(std::make_unique<SqlCloseOperation>(c, 10));  // queued behind the held operation
    // Should the shut-down wait for the engine, a watch lets the operation go after a safety limit of 20 s.
    PlatformEvent shutDown;
    std::atomic<bool> stalled{false};
    std::thread watch([&] {
      if (shutDown.wait(20000)) {
        stalled = true;
        held.release.signal();
      }
    });
    w->cancelAndShutdown();  // the player's shut-down: the close is dropped
    shutDown.signal();
    watch.join();
    EXPECT_FALSE(stalled) << "the shut-down waited for the operation inside the engine";
    held.release.signal();
    w->join();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(c->handle(), nullptr);
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(keyed), 0) << "no use of the key is left";
    EXPECT_FALSE(crypt::hasDatabaseKey(keyed)) << "the registry's key went with its last use";
    if (row.key) {
      EXPECT_TRUE(row.key(*running)->wiped()) << "the operation's copy of the key";
    }
    // The operation goes with its worker (a handle left open would be LeakSanitizer's report).
    player.drop();
    PlayerAsyncRegistry::instance().destroyDone();
  }
}

// A closing player runs a script's close inline, while the connection's worker may still run an operation inside
// the engine on the handle (held by a progress handler on a latch): the close waits for nothing, reports its
// success, and the handle and the keys go once that operation ends.
TEST_F(SqlOperationsTest, ACloseRunInlineByAClosingPlayerLeavesTheHandleToTheRunningOperation) {
  const std::string key(16, 'k'), file = root_ + "/attached.db", mainFile = root_ + "/main.db";
  {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    SqlOpenOperation open(c, SqlOpenRequest{file, false, 6, 1024, false, key});
    c->runInline(open);
    ASSERT_EQ(open.result(), 0);
    ASSERT_EQ(execute(c, "create table t(v text)").result, 101);
    c->run(std::make_unique<SqlCloseOperation>(c, 10));
  }
  EngineHold hold;
  SqlTestPlayer player;
  auto c = std::make_shared<SqlConnectionCore>(&player);
  bool opened = false;
  auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{mainFile, false, 6, 1024, false, {}});
  open->onComplete = [&](SqlOperation&) { opened = true; };
  c->run(std::move(open));
  ASSERT_TRUE(player.pumpUntil([&] { return opened; }));
  sqlite3_progress_handler(c->handle(), 1, &EngineHold::onProgress, &hold);
  auto attach = std::make_unique<SqlBoundExecOperation>(c, "ATTACH", "attach ? as ?",
                                                        std::vector<std::string>{file, "other"});
  attach->key = key;
  attach->keyPath = file;
  bool attached = false;
  attach->onComplete = [&](SqlOperation&) { attached = true; };
  c->run(std::move(attach));
  ASSERT_FALSE(hold.inside.wait(20000));
  // Should the close wait for the engine, a watch lets the attach go after a safety limit of 20 s.
  PlatformEvent returned;
  std::atomic<bool> stalled{false};
  std::thread watch([&] {
    if (returned.wait(20000)) {
      stalled = true;
      hold.release.signal();
    }
  });
  player.closing = true;
  int32_t closed = -1;
  auto close = std::make_unique<SqlCloseOperation>(c, 10);
  close->onComplete = [&](SqlOperation& o) { closed = o.result(); };
  c->run(std::move(close));  // inline
  returned.signal();
  watch.join();
  EXPECT_FALSE(stalled) << "the close waited for the operation inside the engine";
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(c->connected());
  hold.release.signal();
  ASSERT_TRUE(player.pumpUntil([&] { return attached; }));
  EXPECT_EQ(c->handle(), nullptr);
  EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0) << "the attach's key use went with the handle";
  EXPECT_FALSE(crypt::hasDatabaseKey(file));
  endOnWorker(player, *c);
}

// A close the shut-down drops ends an open transaction as the close itself would have: committed for content
// older than version 10, rolled back for newer; behind a gate job, or behind an operation held inside the engine.
TEST_F(SqlOperationsTest, ADroppedCloseEndsAnOpenTransactionAsTheCloseWould) {
  struct Row {
    int32_t version;
    bool insideEngine;
    const char* rows;
  } rows[] = {{9, false, "1"}, {10, false, "0"}, {9, true, "1"}, {10, true, "0"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.version) + (row.insideEngine ? " inside the engine" : " behind a gate"));
    const std::string file = root_ + "/v" + std::to_string(row.version) + (row.insideEngine ? "e" : "g") + ".db";
    SqlTestPlayer player;
    auto c = std::make_shared<SqlConnectionCore>(&player);
    bool opened = false;
    auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, false, 6, 1024, false, {}});
    open->onComplete = [&](SqlOperation&) { opened = true; };
    c->run(std::move(open));
    ASSERT_TRUE(player.pumpUntil([&] { return opened; }));
    ASSERT_NE(c->handle(), nullptr);
    ASSERT_EQ(sqlite3_exec(c->handle(), "create table t(a); begin; insert into t values (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    SqlConnectionWorker* w = c->worker();
    ASSERT_NE(w, nullptr);
    EngineHold hold;
    PlatformEvent started;
    if (row.insideEngine) {
      sqlite3_progress_handler(c->handle(), 1, &EngineHold::onProgress, &hold);
      c->run(std::make_unique<SqlExecOperation>(c, "EXECUTE", "select count(*) from t;"));
      ASSERT_FALSE(hold.inside.wait(20000));
    } else {
      w->enqueue(new GateJob(started, hold.release));
      ASSERT_FALSE(started.wait(20000));
    }
    c->run(std::make_unique<SqlCloseOperation>(c, row.version));
    w->cancelAndShutdown();  // the close is dropped
    hold.release.signal();
    w->join();
    player.drop();
    PlayerAsyncRegistry::instance().destroyDone();
    EXPECT_EQ(c->handle(), nullptr);
    EXPECT_EQ(shellText("sqlite3 '" + file + "' 'select count(*) from t'"), row.rows);
  }
}

// An operation the worker starts after its connection's close was dropped (the shut-down's stop came too late
// for it) does no work: an open would make a handle, and keep a key, that nothing closes any more.
TEST_F(SqlOperationsTest, AnOperationStartedAfterItsCloseWasDroppedDoesNoWork) {
  const std::string file = root_ + "/keyed.db";
  SqlTestPlayer player;
  auto c = std::make_shared<SqlConnectionCore>(&player);
  PlatformEvent started, release;
  SqlConnectionWorker* w = heldWorker(player, c, started, release);
  ASSERT_NE(w, nullptr);
  bool opened = false;
  auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, false, 6, 1024, false, std::string(16, 'k')});
  open->onComplete = [&](SqlOperation&) { opened = true; };
  c->run(std::move(open));
  // A close dropped before it ran (as the shut-down drops it), the open still queued and not told.
  std::make_unique<SqlCloseOperation>(c, 10).reset();
  bool marked = false;
  w->enqueue(new test::MarkJob(marked));
  release.signal();
  ASSERT_TRUE(player.pumpUntil([&] { return marked; }));
  EXPECT_FALSE(opened) << "nor anything told";
  EXPECT_EQ(c->handle(), nullptr) << "no handle made";
  EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
  EXPECT_FALSE(crypt::hasDatabaseKey(file));
  endOnWorker(player, *c);
}

// A connection collected while a statement it does not list (one moved to another connection) still holds a
// prepared form on its handle: the handle, and the file it holds open, go with that form.
TEST_F(SqlOperationsTest, ACollectedConnectionsHandleClosesWithTheLastFormPreparedOnIt) {
  const std::string file = root_ + "/kept.db";
  auto openFiles = [&] { return descriptorsOpenOn(file); };
  auto c = openSync(file);
  ASSERT_EQ(execute(c, "create table t(a)").result, 101);
  ASSERT_EQ(execute(c, "insert into t values (1), (2)").result, 101);
  auto statement = std::make_shared<SqlStatementCore>();
  Outcome o = execute(c, "select a from t", {}, statement, 1);  // a page of one row: the form stays
  ASSERT_EQ(o.rows.size(), 1u);
  ASSERT_TRUE(statement->prepared());
  ASSERT_EQ(openFiles(), 1);
  c.reset();  // collected, the statement not in its list
  statement.reset();
  EXPECT_EQ(openFiles(), 0) << "the handle closed with the last form";
}

// A statement lets go of its prepared form on the player's thread (its last owner, the script object, is
// collected, or its cancel drops it) while the connection's worker runs another statement inside the engine on
// the same handle (held by an SQL function on a latch): the player's thread does not wait for the engine, and
// the form is finalized at that run's end, before a close the shut-down dropped closes the handle.
TEST_F(SqlOperationsTest, AFormLetGoWhileAnotherRunIsInsideTheEngineGoesAtThatRunsEnd) {
  struct Row {
    const char* name;
    bool cancel;       // the statement's cancel drops the form (else its last owner goes)
    int closeDropped;  // 0: no close; 1: dropped before the form is let go (the shut-down's order); 2: after
  } rows[] = {
      {"the last owner goes", false, 0},
      {"the cancel drops it", true, 0},
      {"the last owner goes after the close was dropped", false, 1},
      {"the last owner goes before the close is dropped", false, 2},
      {"the cancel drops it after the close was dropped", true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = root_ + "/" + row.name + ".db";
    SqlTestPlayer player;
    auto c = std::make_shared<SqlConnectionCore>(&player);
    std::vector<int32_t> results;
    auto note = [&](SqlOperation& o) { results.push_back(o.result()); };
    auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, false, 6, 1024, false, {}});
    open->onComplete = note;
    c->run(std::move(open));
    auto statement = std::make_shared<SqlStatementCore>();
    for (auto [core, text] : {std::pair{std::make_shared<SqlStatementCore>(), u"create table t(a)"},
                              std::pair{std::make_shared<SqlStatementCore>(), u"insert into t values (1), (2)"},
                              std::pair{statement, u"select a from t"}}) {
      // A page of one row: the select's form stays prepared.
      auto op = std::make_unique<SqlStatementOperation>(c, core, text, true, std::vector<SqlParameter>{}, false,
                                                        core == statement ? 1 : -1, nullptr);
      op->onComplete = note;
      c->run(std::move(op));
    }
    ASSERT_TRUE(player.pumpUntil([&] { return results.size() == 4; }));
    ASSERT_EQ(results, (std::vector<int32_t>{0, 101, 101, 100})) << "the select stops after its page";
    ASSERT_TRUE(statement->prepared());
    ASSERT_EQ(statement.use_count(), 1) << "the test holds the statement's engine side alone";
    auto formsOnHandle = [&](sqlite3* db) {
      int n = 0;
      for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (std::string(sqlite3_sql(s)) == "select a from t") ++n;
      return n;
    };
    sqlite3* db = c->handle();
    ASSERT_EQ(formsOnHandle(db), 1);

    // Another run stops inside the engine, in hold().
    EngineHold held;
    ASSERT_EQ(sqlite3_create_function_v2(db, "hold", 0, SQLITE_UTF8, &held, &EngineHold::call, nullptr, nullptr,
                                         nullptr),
              SQLITE_OK);
    auto holding = std::make_unique<SqlStatementOperation>(c, std::make_shared<SqlStatementCore>(),
                                                           u"select hold() from t", true,
                                                           std::vector<SqlParameter>{}, false, -1, nullptr);
    bool heldRunDone = false;
    holding->onComplete = [&](SqlOperation&) { heldRunDone = true; };
    c->run(std::move(holding));
    ASSERT_FALSE(held.inside.wait(20000));
    SqlConnectionWorker* w = c->worker();
    ASSERT_NE(w, nullptr);
    auto dropClose = [&] {
      c->run(std::make_unique<SqlCloseOperation>(c, 10));  // queued behind the held run
      w->cancelAndShutdown();                              // the player's shut-down: the close is dropped
    };
    if (row.closeDropped == 1) dropClose();

    // Should the player's thread wait for the engine, a watch lets the held run go after a safety limit of 20 s.
    PlatformEvent returned;
    std::atomic<bool> stalled{false};
    std::thread watch([&] {
      if (returned.wait(20000)) {
        stalled = true;
        held.release.signal();
      }
    });
    if (row.cancel) statement->dropPrepared();
    else statement.reset();
    returned.signal();
    watch.join();
    EXPECT_FALSE(stalled) << "the player's thread waited for the run inside the engine";
    if (row.cancel) {
      EXPECT_FALSE(statement->prepared());
    }
    if (row.closeDropped == 2) dropClose();

    if (row.closeDropped == 0) {
      held.release.signal();
      ASSERT_TRUE(player.pumpUntil([&] { return heldRunDone; }));
      EXPECT_EQ(formsOnHandle(db), 0) << "finalized at the held run's end";
      EXPECT_EQ(c->handle(), db) << "the handle stays open";
      endOnWorker(player, *c);
    } else {
      held.release.signal();
      w->join();
      EXPECT_FALSE(heldRunDone) << "the shut-down delivers nothing";
      EXPECT_EQ(c->handle(), nullptr);
      // A form left on it would keep the handle (and LeakSanitizer would report the engine's connection).
      EXPECT_EQ(descriptorsOpenOn(file), 0) << "the handle closed with its last form";
      player.drop();
      PlayerAsyncRegistry::instance().destroyDone();
    }
  }
}

// A close asked for while the connection's open is still queued (a script's openAsync, then close) closes the
// handle that open makes, and lets go of its key.
TEST_F(SqlOperationsTest, ACloseQueuedBehindItsOpenClosesTheHandleTheOpenMakes) {
  const std::string file = root_ + "/keyed.db";
  SqlTestPlayer player;
  auto c = std::make_shared<SqlConnectionCore>(&player);
  PlatformEvent started, release;
  SqlConnectionWorker* w = heldWorker(player, c, started, release);
  ASSERT_NE(w, nullptr);
  int32_t opened = -1, closed = -1;
  auto open = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{file, false, 6, 1024, false, std::string(16, 'k')});
  open->onComplete = [&](SqlOperation& o) { opened = o.result(); };
  c->run(std::move(open));
  auto close = std::make_unique<SqlCloseOperation>(c, 10);
  close->onComplete = [&](SqlOperation& o) { closed = o.result(); };
  c->run(std::move(close));
  EXPECT_TRUE(c->connected()) << "closing";
  release.signal();
  ASSERT_TRUE(player.pumpUntil([&] { return closed != -1; }));
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(c->handle(), nullptr) << "the open's handle is closed";
  EXPECT_FALSE(c->connected());
  EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
  EXPECT_FALSE(crypt::hasDatabaseKey(file));
  endOnWorker(player, *c);
}

// The registry holds a file's key while a connection that opened it with the key is open; another connection
// given no key opens or attaches the file as if no key were registered, and reads no schema.
TEST_F(SqlOperationsTest, AFileGivenNoKeyIsNotReadThroughAnotherConnectionsKey) {
  const std::string path = root_ + "/keyed.db";
  auto keyed = std::make_shared<SqlConnectionCore>(nullptr);
  keyed->setSynchronous(true);
  int32_t opened = -1;
  auto open = std::make_unique<SqlOpenOperation>(keyed, SqlOpenRequest{path, false, 6, 1024, false,
                                                                      std::string(16, 'k')});
  open->onComplete = [&](SqlOperation& o) { opened = o.result(); };
  keyed->run(std::move(open));
  ASSERT_EQ(opened, 0);
  ASSERT_EQ(execute(keyed, "create table t(v text)").result, 101);
  ASSERT_EQ(execute(keyed, "insert into t values ('kept')").result, 101);
  ASSERT_TRUE(crypt::hasDatabaseKey(path));
  struct Row {
    const char* name;
    std::function<int32_t()> go;
  } rows[] = {
      {"an open",
       [&] {
         auto c = std::make_shared<SqlConnectionCore>(nullptr);
         c->setSynchronous(true);
         int32_t r = -1;
         auto op = std::make_unique<SqlOpenOperation>(c, SqlOpenRequest{path, true, 6, 1024, false, {}});
         op->onComplete = [&](SqlOperation& o) { r = o.result(); };
         c->run(std::move(op));
         return r;
       }},
      {"an attach",
       [&] {
         auto c = openSync(root_ + "/plain.db");
         int32_t r = -1;
         auto op = std::make_unique<SqlBoundExecOperation>(c, "ATTACH", "attach ? as ?",
                                                           std::vector<std::string>{path, "other"});
         op->onComplete = [&](SqlOperation& o) { r = o.result(); };
         c->run(std::move(op));
         return r;
       }},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.go(), SQLITE_NOTADB) << row.name;
    EXPECT_TRUE(crypt::hasDatabaseKey(path)) << row.name << ": the keyed connection's key stays";
    Outcome o = execute(keyed, "select v from t");
    ASSERT_EQ(o.rows.size(), 1u) << row.name;
    EXPECT_EQ(narrow(o.rows[0].cells[0].text), "kept");
  }
  keyed->run(std::make_unique<SqlCloseOperation>(keyed, 10));
  EXPECT_FALSE(crypt::hasDatabaseKey(path));
}

TEST_F(SqlOperationsTest, CloseCommitsForOldContentAndRollsBackForNew) {
  for (int32_t version : {9, 10}) {
    const std::string path = root_ + "/close" + std::to_string(version) + ".db";
    auto c = openSync(path);
    ASSERT_EQ(execute(c, "create table t(a)").result, 101);
    ASSERT_EQ(sqlite3_exec(c->handle(), "begin; insert into t values (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    c->run(std::make_unique<SqlCloseOperation>(c, version));
    EXPECT_EQ(shellText("sqlite3 '" + path + "' 'select count(*) from t'"), version < 10 ? "1" : "0") << version;
  }
}

TEST_F(SqlOperationsTest, AttachAndDetachBindThePathAndName) {
  auto c = openSync(":memory:");
  const std::string path = root_ + "/it's \"odd\".db";
  const std::string name = "x'; drop table t; --";
  auto attach = std::make_unique<SqlBoundExecOperation>(c, "ATTACH", "attach ? as ?", std::vector{path, name});
  attach->stampName = name;
  int32_t result = -1;
  attach->onComplete = [&](SqlOperation& o) { result = o.result(); };
  c->run(std::move(attach));
  ASSERT_EQ(result, 0);
  ASSERT_EQ(sqlite3_exec(c->handle(), ("create table " + quoteIdentifier(name) + ".k(v)").c_str(), nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  auto detach = std::make_unique<SqlBoundExecOperation>(c, "DETACH", "detach ?", std::vector{name});
  detach->onComplete = [&](SqlOperation& o) { result = o.result(); };
  c->run(std::move(detach));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(shellText("sqlite3 \"" + root_ +
                      "/it's \\\"odd\\\".db\" 'pragma user_version; select name from sqlite_master'"),
            "5100103\nk");
  detach = std::make_unique<SqlBoundExecOperation>(c, "DETACH", "detach ?", std::vector<std::string>{"nothere"});
  SqlErrorDetail detail;
  detach->onComplete = [&](SqlOperation& o) { detail = o.detail(); };
  c->run(std::move(detach));
  EXPECT_EQ(detail.id, 2408);
  EXPECT_EQ(detail.message, "no such database: 'nothere'");
}


// One connection re-keys a file another connection has open under the old key, which that one's page layer
// keeps. Its reads and writes afterwards fail with the engine's "not a database" (the pages fail their
// authentication under the old key): no rows, no success, nothing written; the file reads back whole under the
// new key alone.
TEST_F(SqlOperationsTest, AConnectionLeftWithTheOldKeyOfAReKeyedFileFailsAndWritesNothing) {
  const std::string key(16, 'k'), later(16, 'n');
  auto open = [&](const std::string& path, const SqlKey& k, bool existed) {
    auto c = std::make_shared<SqlConnectionCore>(nullptr);
    c->setSynchronous(true);
    SqlOpenOperation op(c, SqlOpenRequest{path, existed, 6, 1024, false, k});
    c->runInline(op);
    EXPECT_EQ(op.result(), 0) << path;
    return c;
  };
  const std::string file = root_ + "/shared.db";
  auto a = open(file, key, false);
  ASSERT_EQ(execute(a, "create table t(v text)").result, 101);
  ASSERT_EQ(execute(a, "insert into t values ('kept')").result, 101);
  auto b = open(file, key, true);
  ASSERT_EQ(execute(b, "select v from t").rows.size(), 1u) << "both read the file";
  SqlReencryptOperation rekey(a, later);
  a->runInline(rekey);
  ASSERT_EQ(rekey.result(), 0);
  for (const char* text : {"select v from t", "insert into t values ('from b')", "select count(*) from t"}) {
    SCOPED_TRACE(text);
    Outcome o = execute(b, text);
    EXPECT_EQ(o.result, SQLITE_NOTADB);
    EXPECT_EQ(o.detail.message, "file is not a database");
    EXPECT_TRUE(o.rows.empty());
    EXPECT_EQ(o.rowsAffected, 0);
  }
  Outcome mine = execute(a, "select v from t");
  ASSERT_EQ(mine.rows.size(), 1u) << "the re-keying connection reads on";
  EXPECT_EQ(narrow(mine.rows[0].cells[0].text), "kept");
  b->run(std::make_unique<SqlCloseOperation>(b, 10));
  a->run(std::make_unique<SqlCloseOperation>(a, 10));
  EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);

  auto again = open(file, later, true);
  Outcome o = execute(again, "select v from t");
  ASSERT_EQ(o.rows.size(), 1u) << "nothing of the other connection's write landed";
  EXPECT_EQ(narrow(o.rows[0].cells[0].text), "kept");
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(again->handle(), "pragma integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  again->run(std::make_unique<SqlCloseOperation>(again, 10));
  // The old key opens nothing any more.
  auto c = std::make_shared<SqlConnectionCore>(nullptr);
  c->setSynchronous(true);
  SqlOpenOperation stale(c, SqlOpenRequest{file, true, 6, 1024, false, key});
  c->runInline(stale);
  EXPECT_NE(stale.result(), 0);
  EXPECT_EQ(crypt::databaseKeyUsesForTesting(file), 0);
}

}  // namespace
}  // namespace qz::storage::sql
