// SQLConnection and SQLStatement as script calls them, on database files of
// a temporary root: synchronous and asynchronous connections, statements
// with parameters and pages of rows, transactions and savepoints, the
// errors with their numbers and details, and cancel. The sqlite3 tool and
// python read the files the runtime writes and write files it reads.
#include "storage/sql/SqlHeldStep.h"
#include "storage/sql/SqlScriptFixture.h"
#include "storage/sql/api/SqlObjects.h"
#include "support/memory/WorkerGateJobs.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using namespace abc_apilib;
class SqlClassesTest : public test::SqlScriptTest {
 protected:
  /// a.db and b.db of the root, each with a table t of five rows: 'a1' to 'a5', 'b1' to 'b5'.
  void letterFiles() {
    for (const char* name : {"a", "b"}) {
      ScriptValue setup = connection();
      call(setup, "open", {file(root_ + "/" + name + ".db")});
      run(setup, "create table t (v)");
      for (int i = 1; i <= 5; ++i)
        run(setup, ("insert into t values ('" + std::string(name) + std::to_string(i) + "')").c_str());
      call(setup, "close");
    }
  }
  /// A listener that records each event's type, an error's with its id ("error 3107").
  ScriptValue typesHeard(std::vector<std::string>& heard) {
    return listener([&heard, this](ScriptValue e) {
      std::string line = text(get(e, "type"));
      if (line == "error") line += " " + text(get(get(e, "error"), "errorID"));
      heard.push_back(line);
    });
  }
  /// The connection's worker held in a gate until `release`, what is queued after it waiting; false if the
  /// worker never reached the gate.
  bool holdWorker(ScriptValue conn, PlatformEvent& started, PlatformEvent& release) {
    static_cast<storage::sql::SQLConnectionObject*>(valueObject(conn))->engineIfAny()->worker()->enqueue(
        new test::GateJob(started, release));
    return !started.wait(20000);
  }
};
using test::sqlShell;

TEST_F(SqlClassesTest, ASynchronousConnectionStoresWhatTheCommandLineToolReads) {
  inApplication([&] {
    const std::string path = root_ + "/kids.db";
    ScriptValue conn = connection();
    std::vector<std::string> heard;
    ScriptValue record = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
    for (const char* type : {"open", "begin", "commit", "close"}) call(conn, "addEventListener", {s(type), record});
    call(conn, "open", {file(path)});
    EXPECT_EQ(get(conn, "connected"), kTrueValue);
    EXPECT_EQ(heard, (std::vector<std::string>{"open"})) << "a synchronous open reports inside the call";
    run(conn, "create table kids (name text, born date, likes boolean, stars integer, score real, toy object)");
    call(conn, "begin");
    EXPECT_EQ(get(conn, "inTransaction"), kTrueValue);
    ScriptValue insert = statement(conn, "insert into kids values (:name, :born, :likes, :stars, :score, :toy)");
    ScriptValue params = get(insert, "parameters");
    set(params, ":name", s("Mia"));
    ScriptValue dateClass = objectToValue(top->builtinClass(int32_t(BuiltinClass::Date)));
    ScriptValue args[] = {dateClass, intToValue(2019), intToValue(5), intToValue(1), intToValue(14), intToValue(30),
                          intToValue(0), intToValue(500)};
    set(params, ":born", valueObject(dateClass)->asClassClosure()->construct(7, args));
    set(params, ":likes", kTrueValue);
    set(params, ":stars", intToValue(7));
    set(params, ":score", doubleToValue(core, 2.5));
    ScriptValue toy = object();
    set(toy, "kind", s("ball"));
    set(params, ":toy", toy);
    call(insert, "execute");
    ScriptValue result = call(insert, "getResult");
    EXPECT_EQ(text(get(result, "rowsAffected")), "1");
    EXPECT_EQ(text(get(result, "lastInsertRowID")), "1");
    EXPECT_EQ(get(result, "data"), kNullObjectValue) << "no rows";
    call(conn, "commit");

    // The values read back as the types their columns declare.
    ScriptValue rows = run(conn, "select * from kids");
    ScriptValue row = valueObject(rows)->getByIndex(0);
    EXPECT_EQ(text(get(row, "name")), "Mia");
    ScriptValue born = get(row, "born");
    EXPECT_EQ(text(call(born, "getFullYear")) + "-" + text(call(born, "getMonth")) + "-" + text(call(born, "getDate")) +
                  " " + text(call(born, "getHours")) + ":" + text(call(born, "getMinutes")) + "." +
                  text(call(born, "getMilliseconds")),
              "2019-5-1 14:30.500");
    EXPECT_EQ(get(row, "likes"), kTrueValue);
    EXPECT_EQ(text(get(row, "stars")), "7");
    EXPECT_EQ(text(get(row, "score")), "2.5");
    EXPECT_EQ(text(get(get(row, "toy"), "kind")), "ball") << "an object comes back from its AMF3 blob";
    call(conn, "close");
    EXPECT_EQ(get(conn, "connected"), kFalseValue);
    EXPECT_EQ(heard, (std::vector<std::string>{"open", "begin", "commit", "close"}));

    EXPECT_EQ(sqlShell("sqlite3 '" + path + "' 'pragma user_version; pragma encoding;'"), "5100103\nUTF-16le");
    EXPECT_EQ(sqlShell("sqlite3 '" + path + "' \"select name, strftime('%Y-%m-%d %H:%M:%f', born), likes, stars, score, "
                    "hex(toy) from kids\""),
              "Mia|2019-06-01 14:30:00.500|1|7|2.5|0A0B01096B696E64060962616C6C01");
  });
}

TEST_F(SqlClassesTest, ChecksAndFailuresRaiseTheirNumbers) {
  inApplication(
      [&] {
        EXPECT_EQ(sqlError([&] { connection(); }), "3205");
        EXPECT_EQ(sqlError([&] { make(kClass_SQLStatement); }), "3205");
      },
      "http://a.test/x.swf");
  inApplication([&] {
    ScriptValue conn = connection();
    ScriptValue st = make(kClass_SQLStatement);
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "3108") << "no text comes first";
    set(st, "text", s("select 1"));
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "3109");
    set(st, "sqlConnection", conn);
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "3104");
    EXPECT_EQ(sqlError([&] { call(st, "next"); }), "3107");
    EXPECT_EQ(sqlError([&] { call(conn, "begin"); }), "3104");
    EXPECT_EQ(sqlError([&] { call(conn, "open", {kNullValue, s("Create")}); }), "3114") << "compared exactly";
    struct PageSize {
      const char* mode;
      int32_t size;
      const char* error;
    } sizes[] = {{"read", 4096, "3139"}, {"create", 1020, "3139"}, {"create", 65536, "3139"}, {"create", 256, "3139"}};
    for (const PageSize& p : sizes)
      EXPECT_EQ(sqlError([&] { call(conn, "open", {kNullValue, s(p.mode), kFalseValue, intToValue(p.size)}); }),
                p.error)
          << p.mode << " " << p.size;
    auto key = [&](uint32_t n) {
      ByteArrayObject* b = ByteArrayClass::newByteArray(top);
      b->core().setLength(n);
      return objectToValue(b);
    };
    EXPECT_EQ(sqlError([&] { call(conn, "open", {kNullValue, s("create"), kFalseValue, intToValue(1024), key(15)}); }),
              "3140");
    EXPECT_EQ(sqlError([&] { call(conn, "open", {kNullValue, s("create"), kFalseValue, intToValue(1024), key(16)}); }),
              "3141") << "an in-memory database cannot be encrypted";
    ScriptValue shared = key(16);
    set(shared, "shareable", kTrueValue);
    EXPECT_EQ(sqlError([&] { call(conn, "open", {object(), s("create"), kFalseValue, intToValue(1024), shared}); }),
              "3735") << "a shared key is refused before the reference is looked at";
    EXPECT_EQ(sqlError([&] { call(conn, "open", {object()}); }), "3113");

    call(conn, "open");
    EXPECT_EQ(sqlError([&] { call(conn, "open"); }), "3101");
    EXPECT_EQ(sqlError([&] { call(conn, "commit"); }), "3105");
    EXPECT_EQ(sqlError([&] { call(conn, "begin", {s("")}); }), "3112");
    EXPECT_EQ(sqlError([&] { call(conn, "setSavepoint", {s("")}); }), "3141");
    EXPECT_EQ(sqlError([&] { call(conn, "attach", {s("")}); }), "3102");
    run(conn, "create table t (a integer primary key, b text unique)");
    struct Failure {
      const char* sql;
      const char* error;
    } failures[] = {
        {"selec 1", "3115 execute 2003 near 'selec': syntax error"},
        {"BEGIN", "3115 execute 2083 BEGIN is not allowed in SQL."},
        {"pragma user_version", "3115 execute 2005 PRAGMA is not allowed in SQL."},
        {"select * from sqlite_master", "3115 execute 2013 no such table: 'sqlite_master'"},
        {"insert into t values (1, 'x'), (2, 'x')", "3131 execute 2206 column 'b' is not unique"},
    };
    for (const Failure& f : failures) EXPECT_EQ(sqlError([&] { run(conn, f.sql); }), f.error) << f.sql;
    // The statement stays usable after a failure.
    ScriptValue again = statement(conn, "selec 1");
    EXPECT_NE(sqlError([&] { call(again, "execute"); }), "");
    set(again, "text", s("select 2 as two"));
    call(again, "execute");
    EXPECT_EQ(text(get(valueObject(get(call(again, "getResult"), "data"))->getByIndex(0), "two")), "2");
    // A responder takes the failure: nothing is thrown.
    std::vector<std::string> heard;
    ScriptValue responder = object();
    set(responder, "status", listener([&](ScriptValue e) { heard.push_back(text(call(e, "toString"))); }));
    set(responder, "result", listener([&](ScriptValue) { heard.push_back("result"); }));
    EXPECT_EQ(sqlError([&] { call(conn, "rollbackToSavepoint", {s("nothere"), responder}); }), "3105");
    call(conn, "begin");
    EXPECT_EQ(sqlError([&] { call(conn, "rollbackToSavepoint", {s("nothere"), responder}); }), "");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0],
              "SQLError: 'Error #3115: SQL Error.', details:'no such savepoint: 'nothere'', operation:'rollbackToSavepoint'"
              ", detailID:'2508'");
    call(conn, "rollback", {responder});
    EXPECT_EQ(heard.back(), "result");
  });
}

TEST_F(SqlClassesTest, ResultsErrorsAndTheirEventHoldWhatTheyWereMadeWith) {
  inApplication([&] {
    ScriptValue empty = make(kClass_SQLResult);
    EXPECT_EQ(get(empty, "data"), kNullObjectValue);
    EXPECT_EQ(text(get(empty, "rowsAffected")), "0");
    EXPECT_EQ(get(empty, "complete"), kTrueValue);
    EXPECT_EQ(text(get(make(kClass_SQLResult, {kNullValue, doubleToValue(core, 4294967297.0)}), "rowsAffected")), "1");
    ScriptValue bare = make(kClass_SQLError, {s("execute")});
    EXPECT_EQ(text(get(bare, "detailID")), "-1");
    EXPECT_EQ(text(get(get(bare, "detailArguments"), "length")), "0");
    EXPECT_EQ(text(call(bare, "toString")), "SQLError: '', details:'', operation:'execute'");
    ScriptValue args = make(kClass_SQLError, {s("open"), s("d"), s("m"), intToValue(3125), intToValue(1004)});
    EXPECT_EQ(text(call(args, "toString")), "SQLError: 'm', details:'d', operation:'open', detailID:'1004'");
    ScriptValue event = make(kClass_SQLErrorEvent, {s("error"), kFalseValue, kFalseValue, args});
    EXPECT_EQ(text(get(event, "errorID")), "3125");
    EXPECT_EQ(text(get(event, "text")), "m");
    ScriptValue copy = call(event, "clone");
    EXPECT_EQ(get(copy, "error"), args);
    EXPECT_EQ(text(call(copy, "toString")),
              "[SQLErrorEvent type=\"error\" bubbles=false cancelable=false error=SQLError: 'm', details:'d', "
              "operation:'open', detailID:'1004']");
  });
}

TEST_F(SqlClassesTest, SavepointNamesAreQuotedIdentifiersAndGeneratedNamesStack) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (a)");
    call(conn, "begin");
    for (int i = 0; i < 3; ++i) call(conn, "setSavepoint");
    run(conn, "insert into t values (1)");
    call(conn, "rollbackToSavepoint");  // the newest, "$zul_sp$2"
    call(conn, "releaseSavepoint", {s("$zul_sp$1")});
    // A name that would end the text and add a statement stays one name.
    const char* hostile = "x\"; drop table t; --";
    call(conn, "setSavepoint", {s(hostile)});
    call(conn, "releaseSavepoint", {s(hostile)});
    call(conn, "commit");
    EXPECT_EQ(text(get(valueObject(run(conn, "select count(*) as n from t"))->getByIndex(0), "n")), "0");
    // The analyze of a table and a detach of a name that is no database: values, not SQL.
    call(conn, "analyze", {s("t")});
    EXPECT_EQ(sqlError([&] { call(conn, "analyze", {s("t; drop table t")}); }).substr(0, 4), "3115");
    EXPECT_EQ(sqlError([&] { call(conn, "detach", {s("x'; drop table t; --")}); }),
              "3115 detach 2408 no such database: 'x'; drop table t; --'");
    // An attached file by its path; a new one is stamped with the runtime's version.
    const std::string other = root_ + "/it's.db";
    call(conn, "attach", {s("o'ther"), file(other)});
    run(conn, "create table \"o'ther\".k (v)");
    call(conn, "detach", {s("o'ther")});
    EXPECT_EQ(sqlShell("sqlite3 \"" + other + "\" 'pragma user_version; select name from sqlite_master'"), "5100103\nk");
    EXPECT_EQ(text(get(valueObject(run(conn, "select count(*) as n from t"))->getByIndex(0), "n")), "0")
        << "t is still there";
  });
}

TEST_F(SqlClassesTest, PagesOfRowsAndFilesFromOtherTools) {
  inApplication([&] {
    const std::string path = root_ + "/other.db";
    sqlShell("/usr/bin/python3 -c \"import sqlite3; c = sqlite3.connect('" + path +
          "'); c.execute('create table t (n integer, d datetime, ok boolean, label text, num numeric, b blob)'); "
          "c.executemany('insert into t values (?,?,?,?,?,?)', [(i, '02/0%d/2020 10:00:00' % (1 + i % 9), i % 2, i, "
          "'x' if i == 3 else i, b'\\\\x0a\\\\x01') for i in range(250)]); c.commit()\"");
    ScriptValue conn = connection();
    call(conn, "open", {file(path), s("update")});
    ScriptValue st = statement(conn, "select * from t order by n");
    call(st, "execute", {intToValue(100)});
    ScriptValue first = call(st, "getResult");
    EXPECT_EQ(text(get(get(first, "data"), "length")), "100");
    EXPECT_EQ(get(first, "complete"), kFalseValue);
    EXPECT_EQ(get(st, "executing"), kTrueValue);
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "3110");
    call(st, "next", {intToValue(100)});
    call(st, "next", {intToValue(100)});
    ScriptValue last = call(st, "getResult");
    EXPECT_EQ(text(get(get(last, "data"), "length")), "50");
    EXPECT_EQ(get(last, "complete"), kTrueValue);
    EXPECT_EQ(text(get(get(call(st, "getResult"), "data"), "length")), "100") << "the newer result first";
    EXPECT_EQ(sqlError([&] { call(st, "next"); }), "3107");
    // Values python stored: a date text in a DATETIME column (read as Date reads a text), 0/1 in BOOLEAN, a number stored as text.
    ScriptValue row = valueObject(get(first, "data"))->getByIndex(3);
    EXPECT_EQ(text(call(get(row, "d"), "getDate")), "4");
    EXPECT_EQ(get(row, "ok"), kTrueValue);
    EXPECT_EQ(text(get(row, "label")), "3");
    EXPECT_EQ(text(get(row, "num")), "x") << "non-numeric text in a NUMERIC column stays text";
    // A blob of a database from elsewhere reads as its bytes, not as an object it might name.
    ScriptValue blob = get(row, "b");
    EXPECT_EQ(text(get(blob, "length")), "2");
  });
}

// Results nobody took wait for getResult, the newest first, however runs and takes interleave; with a
// "result" listener (heard inside each run) and without.
TEST_F(SqlClassesTest, ResultsNobodyTookComeBackNewestFirst) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    for (bool listened : {false, true}) {
      ScriptValue st = statement(conn, "select :n as n");
      int heard = 0;
      if (listened) call(st, "addEventListener", {s("result"), listener([&](ScriptValue) { ++heard; })});
      std::vector<int> model;
      std::string taken, expected;
      int next = 0;
      for (char op : std::string("rrrgrggrgggrrgg")) {
        if (op == 'r') {
          set(get(st, "parameters"), ":n", intToValue(next));
          call(st, "execute");
          model.push_back(next++);
          continue;
        }
        ScriptValue r = call(st, "getResult");
        taken += isNullValue(r) ? "-" : text(get(valueObject(get(r, "data"))->getByIndex(0), "n"));
        expected += model.empty() ? "-" : std::to_string(model.back());
        if (!model.empty()) model.pop_back();
      }
      EXPECT_EQ(taken, expected) << (listened ? "listened" : "not listened");
      EXPECT_EQ(heard, listened ? next : 0);
    }
  });
}

// A statement cancelled while its next page is read on the worker: the form goes with the run, on the worker,
// never from under its step; the run ends as cancelled and the statement is left unprepared.
TEST_F(SqlClassesTest, AStatementCancelledWhileItsNextPageIsReadEndsThatRun) {
  inApplication([&] {
    ScriptValue conn = connection();
    std::vector<std::string> heard;
    ScriptValue record = typesHeard(heard);
    call(conn, "addEventListener", {s("open"), record});
    call(conn, "openAsync", {file(root_ + "/paged.db")});
    ASSERT_TRUE(settle(heard, 1));
    ScriptValue st = statement(conn, "with recursive k(i) as (select 1 union all select i + 1 from k) select i from k");
    call(st, "addEventListener", {s("result"), record});
    call(st, "addEventListener", {s("error"), record});
    // A listener that has its rows cancels the rest: the statement is done at once, free to execute again.
    bool stopAtResult = false;
    call(st, "addEventListener", {s("result"), listener([&](ScriptValue) {
                                    if (stopAtResult) call(st, "cancel");
                                  })});
    for (bool stop : {true, false}) {
      stopAtResult = stop;
      call(st, "execute", {intToValue(1)});
      ASSERT_TRUE(settle(heard, 2));
      EXPECT_EQ(heard[1], "result");
      EXPECT_EQ(get(st, "executing"), stop ? kFalseValue : kTrueValue);
      if (stop) heard.pop_back();
    }
    // Far more rows than the cancel takes to arrive: the worker is stepping them when it does.
    call(st, "next", {intToValue(1 << 30)});
    call(st, "cancel");
    ASSERT_TRUE(settle(heard, 3));
    EXPECT_EQ(heard[2], "error 3118");
    EXPECT_EQ(get(st, "executing"), kFalseValue);
    // The statement runs again from the start.
    call(st, "execute", {intToValue(2)});
    ASSERT_TRUE(settle(heard, 4));
    EXPECT_EQ(heard[3], "result");
    EXPECT_EQ(text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(1), "i")), "2");
  });
}

// A statement cancelled once the worker read its page, before that page reached the player's thread: the run
// ends as cancelled, and the statement with it (done, its form gone), free to execute again from its first row.
TEST_F(SqlClassesTest, AStatementCancelledAfterItsPageWasReadEndsWithThatRun) {
  inApplication([&] {
    ScriptValue conn = connection();
    std::vector<std::string> heard;
    ScriptValue record = typesHeard(heard);
    call(conn, "addEventListener", {s("open"), record});
    call(conn, "openAsync", {file(root_ + "/late.db")});
    ASSERT_TRUE(settle(heard, 1));
    ScriptValue st =
        statement(conn, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 10) select i from k");
    call(st, "addEventListener", {s("result"), record});
    call(st, "addEventListener", {s("error"), record});
    call(st, "execute", {intToValue(2)});
    // The page's rows and the run's end wait in the player's queue: the worker is done with the form.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (world.player().queuedMessages() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(world.player().queuedMessages(), 2);
    call(st, "cancel");
    ASSERT_TRUE(settle(heard, 2));
    EXPECT_EQ(heard[1], "error 3118");
    EXPECT_EQ(get(st, "executing"), kFalseValue);
    EXPECT_EQ(sqlError([&] { call(st, "next"); }), "3107");
    call(st, "execute", {intToValue(2)});
    ASSERT_TRUE(settle(heard, 3));
    EXPECT_EQ(heard[2], "result");
    EXPECT_EQ(text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0), "i")), "1");
  });
}

TEST_F(SqlClassesTest, AnAsynchronousConnectionReportsInOrderAndACancelStopsALongQuery) {
  inApplication([&] {
    ScriptValue conn = connection();
    std::vector<std::string> heard;
    ScriptValue record = listener([&](ScriptValue e) {
      std::string line = text(get(e, "type"));
      if (line == "error") line += " " + text(get(get(e, "error"), "errorID")) + " " + text(get(get(e, "error"), "operation"));
      heard.push_back(line);
    });
    for (const char* type : {"open", "begin", "commit", "close", "error", "cancel", "result"})
      call(conn, "addEventListener", {s(type), record});
    call(conn, "openAsync", {file(root_ + "/async.db")});
    EXPECT_EQ(get(conn, "connected"), kFalseValue) << "until the open completes";
    ASSERT_TRUE(settle(heard, 1));
    EXPECT_EQ(heard[0], "open");
    call(conn, "begin");
    call(conn, "commit");  // accepted right behind the queued begin
    ScriptValue create = statement(conn, "create table t (n)");
    call(create, "addEventListener", {s("result"), record});
    call(create, "execute");
    ScriptValue bad = statement(conn, "selec 1");
    call(bad, "addEventListener", {s("error"), record});
    call(bad, "execute");
    ASSERT_TRUE(settle(heard, 5));
    EXPECT_EQ(heard, (std::vector<std::string>{"open", "begin", "commit", "result", "error 3115 execute"}));

    // A query that would run for minutes ends at the cancel (the engine's interrupt of a running step is the
    // engine side's test).
    ScriptValue slow = statement(conn, "with recursive k(i) as (select 1 union all select i + 1 from k) "
                                       "select count(*) from k");
    call(slow, "addEventListener", {s("error"), record});
    call(slow, "execute");
    call(conn, "cancel");
    ASSERT_TRUE(settle(heard, 7));
    EXPECT_EQ(heard[5], "error 3118 execute");
    EXPECT_EQ(heard[6], "cancel");
    call(conn, "close");
    EXPECT_EQ(get(conn, "connected"), kTrueValue) << "until the close completes";
    ASSERT_TRUE(settle(heard, 8));
    EXPECT_EQ(heard[7], "close");
    EXPECT_EQ(get(conn, "connected"), kFalseValue);
  });
}

// A statement run on one connection and then moved to another runs on the new connection's database: the form
// it prepared on the old handle goes with the move, so the old connection closes cleanly and the statement
// never reads the old file again.
TEST_F(SqlClassesTest, AStatementMovedToAnotherConnectionRunsOnThatConnectionsDatabase) {
  inApplication([&] {
    ScriptValue a = connection(), b = connection();
    call(a, "open", {file(root_ + "/a.db")});
    call(b, "open", {file(root_ + "/b.db")});
    for (ScriptValue c : {a, b}) run(c, "create table t (v)");
    run(a, "insert into t values ('in a')");
    run(b, "insert into t values ('in b')");
    ScriptValue st = statement(a, "select v from t");
    auto read = [&] {
      call(st, "execute");
      ScriptValue rows = get(call(st, "getResult"), "data");
      return text(get(valueObject(rows)->getByIndex(0), "v"));
    };
    auto prepared = [&] { return static_cast<storage::sql::SQLStatementObject*>(valueObject(st))->engine->prepared(); };
    EXPECT_EQ(read(), "in a");
    EXPECT_TRUE(prepared());
    set(st, "sqlConnection", b);
    EXPECT_FALSE(prepared()) << "the old handle's form went with the move";
    EXPECT_EQ(read(), "in b");
    EXPECT_EQ(sqlError([&] { call(a, "close"); }), "") << "no form of another statement holds the old handle";
    EXPECT_EQ(read(), "in b");
    // Unbound and bound again: the form made meanwhile goes each time.
    set(st, "sqlConnection", kNullValue);
    EXPECT_FALSE(prepared());
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "3109");
    set(st, "sqlConnection", b);
    EXPECT_EQ(read(), "in b");
    call(b, "close");
  });
}

// A statement moved to another connection while its paged run waits in the old connection's queue: the run
// still gives its page, and the rest of its rows go with the move, as they do for a statement moved between
// pages. Its next page is refused (its form is the old handle's, never stepped through the new connection), at
// once and once the page came; the old connection closes cleanly, and the statement runs on the new one's
// database. Moved to an asynchronous connection and to a synchronous one, next asked before and after the page.
TEST_F(SqlClassesTest, AStatementMovedWhileItsPagedRunWaitsGivesThatPageAndNoMore) {
  inApplication([&] {
    letterFiles();
    struct Case {
      bool asyncTarget;
      bool nextAtOnce;
    };
    for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
      SCOPED_TRACE(std::string(c.asyncTarget ? "to an asynchronous connection" : "to a synchronous connection") +
                   (c.nextAtOnce ? ", next at once" : ", next after the page"));
      std::vector<std::string> heard;
      ScriptValue record = typesHeard(heard);
      ScriptValue a = connection(), b = connection();
      for (const char* type : {"open", "close", "error"}) call(a, "addEventListener", {s(type), record});
      call(a, "openAsync", {file(root_ + "/a.db")});
      ASSERT_TRUE(settle(heard, 1));
      if (c.asyncTarget) {
        call(b, "addEventListener", {s("open"), record});
        call(b, "openAsync", {file(root_ + "/b.db")});
        ASSERT_TRUE(settle(heard, 2));
      } else {
        call(b, "open", {file(root_ + "/b.db")});
        heard.push_back("open");
      }
      ScriptValue st = statement(a, "select v from t order by v");
      call(st, "addEventListener", {s("result"), record});
      call(st, "addEventListener", {s("error"), record});
      call(st, "execute", {intToValue(2)});
      set(st, "sqlConnection", b);
      if (c.nextAtOnce) {
        EXPECT_EQ(sqlError([&] { call(st, "next", {intToValue(2)}); }), "3107");
      }
      ASSERT_TRUE(settle(heard, 3));
      EXPECT_EQ(heard[2], "result");
      ScriptValue page = call(st, "getResult");
      ScriptValue rows = get(page, "data");
      ASSERT_EQ(text(get(rows, "length")), "2");
      EXPECT_EQ(text(get(valueObject(rows)->getByIndex(1), "v")), "a2");
      EXPECT_EQ(get(page, "complete"), kFalseValue) << "rows were left when the page was read";
      EXPECT_EQ(get(st, "executing"), kFalseValue) << "the rest went with the move";
      EXPECT_EQ(sqlError([&] { call(st, "next", {intToValue(2)}); }), "3107");
      call(a, "close");
      ASSERT_TRUE(settle(heard, 4));
      EXPECT_EQ(heard[3], "close") << "no form of the moved statement holds the old handle";
      call(st, "execute");
      if (c.asyncTarget) {
        ASSERT_TRUE(settle(heard, 5));
      }
      ASSERT_EQ(heard.size(), 5u);
      EXPECT_EQ(heard[4], "result");
      rows = get(call(st, "getResult"), "data");
      ASSERT_EQ(text(get(rows, "length")), "5");
      EXPECT_EQ(text(get(valueObject(rows)->getByIndex(0), "v")), "b1") << "run on the new connection's database";
      EXPECT_EQ(text(get(st, "text")), "select v from t order by v") << "the move changes no text";
      if (c.asyncTarget) {
        call(b, "addEventListener", {s("close"), record});
        call(b, "close");
        ASSERT_TRUE(settle(heard, 6));
        EXPECT_EQ(heard[5], "close");
      } else {
        call(b, "close");
      }
    }
  });
}

// A statement moved to a synchronous connection while its run is inside the old connection's engine, then
// cancelled there or moved on: the form stays with the run that steps it, which ends as cancelled, or gives its
// page with the form going at its end. The statement is then done and the old connection closes cleanly.
TEST_F(SqlClassesTest, AStatementMovedOffItsRunningRunLeavesItsFormToThatRun) {
  inApplication([&] {
    for (bool cancel : {true, false}) {
      SCOPED_TRACE(cancel ? "cancelled" : "moved on");
      std::vector<std::string> heard;
      ScriptValue record = typesHeard(heard);
      ScriptValue a = connection(), b = connection();
      for (const char* type : {"open", "close", "error"}) call(a, "addEventListener", {s(type), record});
      call(a, "openAsync", {file(root_ + "/held.db")});
      ASSERT_TRUE(settle(heard, 1));
      call(b, "open");
      ScriptValue st = statement(a, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 3) "
                                    "select hold() as h, i from k");
      call(st, "addEventListener", {s("result"), record});
      call(st, "addEventListener", {s("error"), record});
      test::HeldStep held;
      auto* engine = static_cast<storage::sql::SQLConnectionObject*>(valueObject(a))->engineIfAny();
      ASSERT_TRUE(held.installOn(engine->handle()));
      call(st, "execute", {intToValue(1)});
      ASSERT_FALSE(held.started.wait(20000));
      set(st, "sqlConnection", b);
      if (cancel) call(st, "cancel");
      else set(st, "sqlConnection", kNullValue);
      EXPECT_TRUE(static_cast<storage::sql::SQLStatementObject*>(valueObject(st))->engine->prepared())
          << "the form the worker steps is left to its run";
      held.release.signal();
      ASSERT_TRUE(settle(heard, 2));
      EXPECT_EQ(heard[1], cancel ? "error 3118" : "result");
      EXPECT_EQ(get(st, "executing"), kFalseValue);
      EXPECT_FALSE(static_cast<storage::sql::SQLStatementObject*>(valueObject(st))->engine->prepared());
      call(a, "close");
      ASSERT_TRUE(settle(heard, 3));
      EXPECT_EQ(heard[2], "close");
      call(b, "close");
    }
  });
}

// A statement moved to another connection while the old one's close waits in its queue (a close takes the
// statements bound when it is asked for): the close lets go of nothing of the statement but a form on its own
// handle, so the statement's pages on the new connection go on, before and after the close ran.
TEST_F(SqlClassesTest, AStatementMovedBeforeItsOldConnectionsCloseRanKeepsItsPagesOnTheNewOne) {
  inApplication([&] {
    letterFiles();
    std::vector<std::string> heard;
    ScriptValue record = typesHeard(heard);
    ScriptValue a = connection(), b = connection();
    for (ScriptValue c : {a, b})
      for (const char* type : {"open", "close", "error"}) call(c, "addEventListener", {s(type), record});
    call(a, "openAsync", {file(root_ + "/a.db")});
    call(b, "openAsync", {file(root_ + "/b.db")});
    ASSERT_TRUE(settle(heard, 2));
    ScriptValue st = statement(a, "select v from t order by v");
    call(st, "addEventListener", {s("result"), record});
    call(st, "addEventListener", {s("error"), record});
    // The old connection's worker waits in a gate, its close queued behind it.
    PlatformEvent started, release;
    ASSERT_TRUE(holdWorker(a, started, release));
    call(a, "close");
    set(st, "sqlConnection", b);
    auto page = [&](const char* first) {
      ScriptValue rows = get(call(st, "getResult"), "data");
      ASSERT_EQ(text(get(rows, "length")), "2");
      EXPECT_EQ(text(get(valueObject(rows)->getByIndex(0), "v")), first);
    };
    call(st, "execute", {intToValue(2)});
    ASSERT_TRUE(settle(heard, 3));
    EXPECT_EQ(heard[2], "result");
    page("b1");
    release.signal();
    ASSERT_TRUE(settle(heard, 4));
    EXPECT_EQ(heard[3], "close");
    EXPECT_EQ(get(st, "executing"), kTrueValue) << "its page on the new connection is left as it was";
    call(st, "next", {intToValue(2)});
    ASSERT_TRUE(settle(heard, 5));
    EXPECT_EQ(heard[4], "result");
    page("b3");
    call(b, "close");
    ASSERT_TRUE(settle(heard, 6));
    EXPECT_EQ(heard[5], "close");
  });
}

// A statement moved to another connection while the old one's cancel waits for its queue: the cancel stays with
// the old connection, and the statement runs on the new one to its end.
TEST_F(SqlClassesTest, AStatementMovedWhileItsOldConnectionsCancelWaitsRunsOnTheNewOne) {
  inApplication([&] {
    std::vector<std::string> heard;
    ScriptValue record = typesHeard(heard);
    ScriptValue a = connection(), b = connection();
    for (const char* type : {"open", "cancel", "error"}) call(a, "addEventListener", {s(type), record});
    call(a, "openAsync", {file(root_ + "/a.db")});
    ASSERT_TRUE(settle(heard, 1));
    call(b, "open");
    ScriptValue st = statement(a, "select 1 as one");
    call(st, "addEventListener", {s("result"), record});
    call(st, "addEventListener", {s("error"), record});
    // The old connection's worker waits in a gate, the cancel's answer behind it.
    PlatformEvent started, release;
    ASSERT_TRUE(holdWorker(a, started, release));
    call(a, "cancel");
    set(st, "sqlConnection", b);
    call(st, "execute");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], "result");
    EXPECT_EQ(text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0), "one")), "1");
    release.signal();
    ASSERT_TRUE(settle(heard, 3));
    EXPECT_EQ(heard[2], "cancel");
    call(st, "execute");
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[3], "result");
    call(b, "close");
  });
}

// A statement moved off its connection and back while its paged run waits there pages on: its form never left
// the connection its runs are on.
TEST_F(SqlClassesTest, AStatementMovedAndBackWhileItsPagedRunWaitsPagesOn) {
  inApplication([&] {
    letterFiles();
    std::vector<std::string> heard;
    ScriptValue record = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
    ScriptValue a = connection(), b = connection();
    call(a, "addEventListener", {s("open"), record});
    call(a, "openAsync", {file(root_ + "/a.db")});
    ASSERT_TRUE(settle(heard, 1));
    call(b, "open", {file(root_ + "/b.db")});
    ScriptValue st = statement(a, "select v from t order by v");
    call(st, "addEventListener", {s("result"), record});
    call(st, "execute", {intToValue(2)});
    set(st, "sqlConnection", b);
    set(st, "sqlConnection", a);
    call(st, "next", {intToValue(2)});
    ASSERT_TRUE(settle(heard, 3));
    ScriptValue second = call(st, "getResult");
    EXPECT_EQ(text(get(valueObject(get(second, "data"))->getByIndex(0), "v")), "a3");
    EXPECT_EQ(get(st, "executing"), kTrueValue);
    call(st, "next");
    ASSERT_TRUE(settle(heard, 4));
    ScriptValue last = call(st, "getResult");
    EXPECT_EQ(text(get(valueObject(get(last, "data"))->getByIndex(0), "v")), "a5");
    EXPECT_EQ(get(last, "complete"), kTrueValue);
    call(b, "close");
  });
}

}  // namespace
}  // namespace qz
