// What a connection reports beyond its operations' events: row changes as
// SQLUpdateEvents while update listeners are registered, the column name
// styles of result rows, a synchronous cancel inside a transaction, and the
// properties read from the engine (page size, auto-compact, cache size,
// row ids and change counts). Update listeners do not keep a connection
// alive.
#include <dirent.h>
#include <limits.h>

#include "memory/gc/GC.h"
#include "storage/sql/SqlScriptFixture.h"
#include "support/DeadStack.h"

namespace qz {
namespace {

using test::SqlScriptTest;
using test::sqlShell;

// One listener is registered for all three update types and a second for inserts alone, so the
// expected list shows how reports to several listeners interleave and which ones a removal stops.
TEST_F(SqlScriptTest, UpdateListenersHearEachRowChangeWithItsTableAndRowId) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table pupils (name text)");
    std::vector<std::string> heard;
    ScriptValue first = listener([&](ScriptValue e) {
      // Each entry reads as type, table and row id, for example "insert pupils 1".
      heard.push_back(text(get(e, "type")) + " " + text(get(e, "table")) + " " + text(get(e, "rowID")));
    });
    ScriptValue second = listener([&](ScriptValue) { heard.push_back("second"); });
    for (const char* type : {"insert", "update", "delete"}) call(conn, "addEventListener", {s(type), first});
    call(conn, "addEventListener", {s("insert"), second});
    // One statement adds two rows, and reports go out row by row: both listeners hear row 1 before
    // either hears row 2. That gives the first four entries of the expected list.
    run(conn, "insert into pupils values ('a'), ('b')");
    call(conn, "removeEventListener", {s("insert"), second});
    run(conn, "update pupils set name = 'c' where rowid = 2");
    run(conn, "delete from pupils where rowid = 1");
    EXPECT_EQ(heard, (std::vector<std::string>{"insert pupils 1", "second", "insert pupils 2", "second",
                                               "update pupils 2", "delete pupils 1"}));
    for (const char* type : {"insert", "update", "delete"}) call(conn, "removeEventListener", {s(type), first});
    // With the last listener gone the row still goes in, but the list stays at the six entries
    // counted so far.
    run(conn, "insert into pupils values ('d')");
    EXPECT_EQ(heard.size(), 6u) << "no listener, no reports";
  });
}

/// How many of this process's open files are `path`.
int openDescriptorsOf(const std::string& path) {
  // Walks the process's descriptor directory and resolves each link. A directory that can't be
  // opened gives -1, which matches neither the 1 nor the 0 callers expect, so that failure can't
  // pass for "closed".
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* entry = readdir(d)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink writes no terminating zero, so the string is built from the returned length.
    // Entries that aren't links, such as "." and "..", return -1 and are skipped by the test for a
    // positive length. The comparison is exact, so `path` must be spelled as the kernel reports
    // it.
    ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, size_t(len)) == path) ++n;
  }
  closedir(d);
  return n;
}

TEST_F(SqlScriptTest, AConnectionOnlyItsUpdateListenersReferToIsCollectedAndClosesItsDatabase) {
  const std::string path = root_ + "/collected.db";
  inApplication([&] {
    GC* gc = core->gc();
    std::vector<std::string> heard;
    GCWeakRef* gone = nullptr;
    // The connection, its listener and the other script values live in a frame of their own that
    // is gone before the collections start. Inlined, they could stay in the test's own frame and
    // keep the connection reachable from the stack.
    [&]() __attribute__((noinline)) {
      ScriptValue conn = connection();
      call(conn, "open", {file(path)});
      run(conn, "create table t (a)");
      ScriptValue hear = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
      call(conn, "addEventListener", {s("insert"), hear});
      call(conn, "begin");
      run(conn, "insert into t values (1)");
      // The weak reference is all that leaves this block: it tells later whether the connection
      // still exists without keeping it alive. The transaction begun above is deliberately left
      // open.
      gone = gc->weakRefFor(valueObject(conn));
    }();
    test::clearDeadStack();
    // Shows that the file really is open before collecting; without this, the count of 0 further
    // down would prove nothing.
    ASSERT_EQ(openDescriptorsOf(path), 1);
    // Collects up to three times and stops once the connection is gone. The dead stack is cleared
    // before each round because the calls of the previous one may have left a pointer to it there.
    for (int i = 0; i < 3 && test::referentLives(gone); ++i) {
      test::clearDeadStack();
      gc->collect();
    }
    EXPECT_EQ(gone->get(), nullptr) << "collected with its listener still registered";
    EXPECT_EQ(heard, (std::vector<std::string>{"insert"}));
    EXPECT_EQ(openDescriptorsOf(path), 0) << "its database closed";
  });
  // The open transaction was committed as it closed.
  EXPECT_EQ(sqlShell("sqlite3 '" + path + "' 'select count(*) from t'"), "1");
}

TEST_F(SqlScriptTest, AnAsynchronousConnectionHeldOnlyByItsRunsHearsEveryRowChangeThenIsCollected) {
  inApplication([&] {
    GC* gc = core->gc();
    std::vector<std::string> heard;
    GCWeakRef* gone = nullptr;
    [&]() __attribute__((noinline)) {
      ScriptValue conn = connection();
      ScriptValue hear = listener([&](ScriptValue e) {
        // Row inserts are recorded with their row id, other events by type alone, so a lost,
        // repeated or reordered row report shows up in the final comparison.
        std::string line = text(get(e, "type"));
        if (line == "insert") line += " " + text(get(e, "rowID"));
        heard.push_back(line);
      });
      for (const char* type : {"open", "insert"}) call(conn, "addEventListener", {s(type), hear});
      call(conn, "openAsync", {file(root_ + "/async.db")});
      ASSERT_TRUE(settle(heard, 1));
      call(statement(conn, "create table t (a)"), "execute");
      ScriptValue insert = statement(conn, "insert into t values (1), (2), (3)");
      // The "result" event comes from the statement while "open" and "insert" come from the
      // connection; one listener hears them all, which puts them in a single order.
      call(insert, "addEventListener", {s("result"), hear});
      call(insert, "execute");
      gone = gc->weakRefFor(valueObject(conn));
    }();
    // Full collections between deliveries: only the queued runs hold the connection now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Five entries are due: "open", three inserts and "result". The deadline turns a lost event
    // into a failed comparison instead of an endless loop.
    while (heard.size() < 5 && std::chrono::steady_clock::now() < deadline) {
      gc->collect();
      // With nothing queued yet the worker is given time to run, and the loop collects again
      // before it looks once more.
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      // Delivers a single message per pass, so a full collection falls between one delivery and
      // the next.
      world.player().serviceAsyncMessages(1);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"open", "insert 1", "insert 2", "insert 3", "result"}));
    for (int i = 0; i < 3 && test::referentLives(gone); ++i) {
      test::clearDeadStack();
      gc->collect();
    }
    EXPECT_EQ(gone->get(), nullptr) << "nothing runs and nothing else holds it";
  });
}

// A statement and a responder that only their running asynchronous statements
// hold (the connection let go of as well) outlive a collection that skips the
// stack, hear their results, and are collected once the runs are over.
TEST_F(SqlScriptTest, AStatementAndAResponderHeldOnlyByTheirRunsSurviveACollectionAndHearTheirResults) {
  GC* gc = world.player().collector();
  GCWeakRef* target = nullptr;
  GCWeakRef* responder = nullptr;
  // These variables live on the stack, which the collections below skip. Registering them as roots
  // keeps what they point to visible to the collector, so both weak references can still be read
  // afterwards.
  CollectorRoot targetRoot(gc, &target, sizeof target);
  CollectorRoot responderRoot(gc, &responder, sizeof responder);
  std::vector<std::string> heard;
  inApplication([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue conn = connection();
      call(conn, "addEventListener", {s("open"), listener([&](ScriptValue) { heard.push_back("open"); })});
      call(conn, "openAsync", {file(root_ + "/held.db")});
      ASSERT_TRUE(settle(heard, 1));
      ScriptValue create = statement(conn, "create table t (a)");
      call(create, "addEventListener", {s("result"), listener([&](ScriptValue) { heard.push_back("target"); })});
      call(create, "execute");
      target = gc->weakRefFor(valueObject(create));
      ScriptValue answer = object();
      set(answer, "result",
          listener([&](ScriptValue r) { heard.push_back("responder " + text(get(r, "rowsAffected"))); }));
      // The responder is a plain object whose "result" property is the listener. Neither it nor
      // the insert statement is stored anywhere else in this test, and the two inserted rows make
      // its entry "responder 2".
      call(statement(conn, "insert into t values (1), (2)"), "execute", {intToValue(-1), answer});
      responder = gc->weakRefFor(valueObject(answer));
    }();
    // Passing false leaves the stack out, so stale values there can't be what keeps the statement
    // and the responder alive; the runs must be holding them.
    gc->collect(false);
    ASSERT_NE(target->get(), nullptr) << "a statement with a running run lives";
    ASSERT_NE(responder->get(), nullptr) << "a responder of a running run lives";
    ASSERT_TRUE(settle(heard, 3));
    EXPECT_EQ(heard, (std::vector<std::string>{"open", "target", "responder 2"}));
  });
  // A separate entry into the application, so these collections come after the one that delivered
  // the results has returned.
  inApplication([&] {
    gc->collect(false);
    gc->collect(false);
  });
  EXPECT_EQ(target->get(), nullptr) << "its run over, the statement is collected";
  EXPECT_EQ(responder->get(), nullptr) << "its run over, the responder is collected";
}

TEST_F(SqlScriptTest, AListenerRemovingTheLastUpdateListenerInsideItsReportHearsNoMore) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (a)");
    std::vector<std::string> heard;
    // Declared before the listener is made so that the lambda can capture it by reference; by the
    // time a row is reported it holds the listener itself, which the lambda then removes.
    ScriptValue self = kNullObjectValue;
    self = listener([&](ScriptValue e) {
      heard.push_back(text(get(e, "type")));
      call(conn, "removeEventListener", {s("insert"), self});  // clears the report being called
    });
    call(conn, "addEventListener", {s("insert"), self});
    // Both rows come from one statement. The report of the first removes the listener while the
    // statement is still running, so the second row adds no entry.
    run(conn, "insert into t values (1), (2)");
    EXPECT_EQ(heard, (std::vector<std::string>{"insert"}));
    EXPECT_EQ(call(conn, "hasEventListener", {s("insert")}), kFalseValue);
  });
}

TEST_F(SqlScriptTest, ColumnNameStylesNameTheRowsProperties) {
  inApplication([&] {
    ScriptValue conn = connection();
    EXPECT_EQ(text(get(conn, "columnNameStyle")), "default");
    call(conn, "open");
    run(conn, "create table t (a, b)");
    run(conn, "insert into t values (1, 2)");
    // One column is written with its table and one without, so the test shows that the style
    // decides the property names, not the way the query spells them.
    ScriptValue st = statement(conn, "select t.a, b from t");
    // Runs the same statement again and probes its first row for each candidate name. A name the
    // row lacks reads as undefined and is left out; the output follows the probing order, not the
    // order of the columns.
    auto names = [&] {
      call(st, "execute");
      ScriptValue row = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
      std::string out;
      for (const char* n : {"a", "t_a", "b", "t_b"})
        if (!isUndefinedValue(optional(row, n))) out += std::string(out.empty() ? "" : " ") + n;
      return out;
    };
    EXPECT_EQ(names(), "a b");
    set(conn, "columnNameStyle", s("long"));
    EXPECT_EQ(text(get(conn, "columnNameStyle")), "long");
    EXPECT_EQ(names(), "t_a t_b") << "the statement is prepared again with the new names";
    set(conn, "columnNameStyle", s("short"));
    EXPECT_EQ(names(), "a b");
    set(conn, "columnNameStyle", s("anything"));
    // Unknown text isn't refused: it replaces the "short" in force before with "default". Null, in
    // contrast, throws error 2007.
    EXPECT_EQ(text(get(conn, "columnNameStyle")), "default");
    EXPECT_EQ(sqlError([&] { set(conn, "columnNameStyle", kNullValue); }), "2007");
  });
}

// An open mode, a column-name style or an update type that a script builds (read from a file, joined) is the same
// text as the constant in another string: it is compared by its text.
TEST_F(SqlScriptTest, NamesBuiltAtRunTimeCountByTheirText) {
  inApplication([&] {
    auto built = [&](const char* t) {
      String* made = core->newStringFromCString(t);
      // Guards the test itself: if both were the same string object, a comparison by pointer would
      // pass too and the checks below would show nothing.
      EXPECT_NE(made, str(t)) << "a string of its own, not the interned one";
      return stringToValue(made);
    };
    ScriptValue conn = connection();
    EXPECT_EQ(sqlError([&] { call(conn, "open", {kNullValue, built("create")}); }), "");
    set(conn, "columnNameStyle", built("long"));
    EXPECT_EQ(text(get(conn, "columnNameStyle")), "long");
    set(conn, "columnNameStyle", built("short"));
    // Reading back "short" proves the text was recognised, since an unknown style would read back
    // as "default".
    EXPECT_EQ(text(get(conn, "columnNameStyle")), "short");
    call(conn, "begin", {built("exclusive")});
    EXPECT_EQ(get(conn, "inTransaction"), kTrueValue) << "a built lock type is one of the three";
    call(conn, "commit");
    run(conn, "create table t (a)");
    int heard = 0;
    ScriptValue counter = listener([&](ScriptValue) { ++heard; });
    call(conn, "addEventListener", {built("insert"), counter});
    run(conn, "insert into t values (1)");
    EXPECT_EQ(heard, 1) << "the update hook is armed";
    // Each call of `built` makes a new string, so this one differs from the string used to add the
    // listener, and the removal has to match it by text as well. The second insert then leaves the
    // count at 1.
    call(conn, "removeEventListener", {built("insert"), counter});
    run(conn, "insert into t values (2)");
    EXPECT_EQ(heard, 1);
  });
}

TEST_F(SqlScriptTest, ASynchronousCancelInATransactionRollsBack) {
  inApplication([&] {
    ScriptValue conn = connection();
    std::vector<std::string> heard;
    ScriptValue record = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
    // "cancel" is listened for as well, so the single "rollback" entry expected below also shows
    // that a synchronous cancel reports no event of its own.
    for (const char* type : {"rollback", "cancel"}) call(conn, "addEventListener", {s(type), record});
    call(conn, "open");
    run(conn, "create table t (a)");
    call(conn, "cancel");
    EXPECT_TRUE(heard.empty()) << "nothing to roll back, nothing reported";
    call(conn, "begin");
    run(conn, "insert into t values (1)");
    call(conn, "cancel");
    EXPECT_EQ(heard, (std::vector<std::string>{"rollback"}));
    EXPECT_EQ(get(conn, "inTransaction"), kFalseValue);
    // The table was created before the transaction began, so it survives the rollback and can be
    // queried; the row inserted inside is gone.
    EXPECT_EQ(text(get(valueObject(run(conn, "select count(*) as n from t"))->getByIndex(0), "n")), "0");
  });
}

TEST_F(SqlScriptTest, ANeverOpenedConnectionIsAsynchronousAndItsCloseStillReports) {
  inApplication([&] {
    ScriptValue conn = connection();
    std::vector<std::string> heard;
    call(conn, "addEventListener", {s("close"), listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); })});
    call(conn, "close");
    // The close event arrives through the message queue, so nothing has been heard when the call
    // returns; it comes while the queue is being served.
    EXPECT_TRUE(heard.empty()) << "queued on a worker made for it";
    ASSERT_TRUE(settle(heard, 1));
    EXPECT_EQ(heard[0], "close");
    EXPECT_EQ(get(conn, "connected"), kFalseValue);
  });
}

// An asynchronous failure nobody listens for is written to the console as one line naming the SQLErrorEvent,
// its error id, operation, message and details; a listener for "error" hears it instead.
TEST_F(SqlScriptTest, AnUnheardAsynchronousFailureWritesItsLineAndAHeardOneDoesNot) {
  inApplication([&] {
    // A reference to the player's own list, so clearing it between the cases below empties the
    // real one and each size check counts the lines of a single failure.
    auto& lines = world.player().traceLines;
    ScriptValue missing = file(root_ + "/no/such/folder/x.db");
    ScriptValue conn = connection();
    call(conn, "openAsync", {missing, s("update")});
    // Both waits for a console line share this deadline, so together they get at most about twenty
    // seconds before the size check fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines.empty() && std::chrono::steady_clock::now() < deadline) world.player().serviceAsyncMessages(1000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error #2044: Unhandled SQLErrorEvent:. errorID=3125, operation=open , message=Error #3125: Unable to open "
              "the database file. , details=Connection closed.");

    // A statement's failure names the execute operation and the engine's own detail.
    lines.clear();
    ScriptValue open = connection();
    std::vector<std::string> heard;
    call(open, "addEventListener", {s("open"), listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); })});
    call(open, "openAsync");
    ASSERT_TRUE(settle(heard, 1));
    call(statement(open, "select * from nowhere"), "execute");
    while (lines.empty() && std::chrono::steady_clock::now() < deadline) world.player().serviceAsyncMessages(1000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error #2044: Unhandled SQLErrorEvent:. errorID=3115, operation=execute , message=Error #3115: SQL Error. "
              ", details=no such table: 'nowhere'");

    lines.clear();
    ScriptValue st = statement(open, "select * from nowhere");
    call(st, "addEventListener", {s("error"), listener([&](ScriptValue e) {
           heard.push_back(text(get(get(e, "error"), "errorID")));
         })});
    call(st, "execute");
    // The list already holds "open" from this connection, so the error id is the second entry, at
    // index 1.
    ASSERT_TRUE(settle(heard, 2));
    EXPECT_EQ(heard[1], "3115");
    EXPECT_TRUE(lines.empty());
  });
}

TEST_F(SqlScriptTest, PropertiesAreReadFromTheEngine) {
  inApplication([&] {
    const std::string path = root_ + "/props.db";
    ScriptValue conn = connection();
    // Before the connection is opened these properties read as 0 instead of throwing.
    for (const char* p : {"pageSize", "cacheSize", "totalChanges", "lastInsertRowID"})
      EXPECT_EQ(text(get(conn, p)), "0") << p;
    EXPECT_EQ(get(conn, "autoCompact"), kFalseValue);
    // The arguments after the file are the open mode, auto-compact and the page size; the next two
    // checks read the last two back.
    call(conn, "open", {file(path), s("create"), kTrueValue, intToValue(4096)});
    EXPECT_EQ(text(get(conn, "pageSize")), "4096");
    EXPECT_EQ(get(conn, "autoCompact"), kTrueValue);
    set(conn, "cacheSize", intToValue(300));
    EXPECT_EQ(text(get(conn, "cacheSize")), "300");
    run(conn, "create table t (a)");
    run(conn, "insert into t values (1), (2), (3)");
    EXPECT_EQ(text(get(conn, "lastInsertRowID")), "3");
    EXPECT_EQ(text(get(conn, "totalChanges")), "3");
    call(conn, "compact");
    call(conn, "close");
    // Closing puts the last row id back from 3 to 0, the value it had before opening.
    EXPECT_EQ(text(get(conn, "lastInsertRowID")), "0");
    // A separate sqlite3 process reads the file, so the page size of 4096, full auto-vacuum (1)
    // and the three rows are shown to be stored in the database and not just remembered by the
    // connection.
    EXPECT_EQ(test::sqlShell("sqlite3 '" + path + "' 'pragma page_size; pragma auto_vacuum; select count(*) from t'"),
              "4096\n1\n3");
  });
}

TEST_F(SqlScriptTest, ASchemaLoadGivesTheTablesIndicesAndColumnsInOrder) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    // A database without any objects makes the load throw instead of giving an empty result. For
    // an SQL error the text compared holds the error id, the operation, the detail id and the
    // detail message.
    EXPECT_EQ(sqlError([&] { call(conn, "loadSchema"); }),
              "3115 schema 1010 No schema objects in database 'main' were found.");
    run(conn, "create table pupils (id integer primary key autoincrement, name text not null collate nocase)");
    run(conn, "create table marks (pupil integer, mark real)");
    run(conn, "create index marks_pupil on marks (pupil)");
    std::vector<std::string> heard;
    call(conn, "addEventListener", {s("schema"), listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); })});
    call(conn, "loadSchema");
    // The connection was opened synchronously, so the event has been heard by the time loadSchema
    // returns.
    EXPECT_EQ(heard, (std::vector<std::string>{"schema"}));
    ScriptValue result = call(conn, "getSchemaResult");
    ScriptValue tables = get(result, "tables");
    // SQLite keeps a table of its own for autoincrement columns; the count of 2 shows that it
    // isn't listed among the tables.
    ASSERT_EQ(text(get(tables, "length")), "2");
    ScriptValue pupils = valueObject(tables)->getByIndex(0);
    EXPECT_EQ(text(get(pupils, "name")), "pupils");
    EXPECT_EQ(text(get(pupils, "database")), "main");
    // Tables come in the order they were created: by name, "marks" would come before "pupils".
    EXPECT_EQ(text(get(valueObject(tables)->getByIndex(1), "name")), "marks");
    ScriptValue columns = get(pupils, "columns");
    ASSERT_EQ(text(get(columns, "length")), "2");
    ScriptValue id = valueObject(columns)->getByIndex(0);
    ScriptValue name = valueObject(columns)->getByIndex(1);
    EXPECT_EQ(text(get(id, "dataType")) + " " + text(get(id, "primaryKey")) + " " + text(get(id, "autoIncrement")),
              "INTEGER true true") << "the engine names a row id column's type itself";
    // The column was declared "not null collate nocase"; the schema turns that into allowNull
    // false and the script constant's spelling, "noCase".
    EXPECT_EQ(text(get(name, "allowNull")) + " " + text(get(name, "defaultCollationType")), "false noCase");
    ScriptValue indices = get(result, "indices");
    ASSERT_EQ(text(get(indices, "length")), "1");
    EXPECT_EQ(text(get(valueObject(indices)->getByIndex(0), "table")), "marks");
    // Two lengths joined as text: "00" means no views and no triggers, given as empty arrays and
    // not as null.
    EXPECT_EQ(text(get(get(result, "views"), "length")) + text(get(get(result, "triggers"), "length")), "00");
    EXPECT_EQ(call(conn, "getSchemaResult"), kNullObjectValue) << "handed out once";
    // One kind, one name.
    ScriptValue tableClass = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SQLTableSchema)));
    EXPECT_EQ(sqlError([&] { call(conn, "loadSchema", {tableClass, s("nothere")}); }),
              "3115 schema 1007 The schema object with name 'nothere' of type 'table' in database 'main' was not found.");
    // A class that isn't one of the schema kinds is refused with error 3111, before any name comes
    // into question.
    EXPECT_EQ(sqlError([&] { call(conn, "loadSchema", {objectToValue(top->apiClasses()->get(
                                                             uint32_t(abc_apilib::kClass_SQLResult)))}); }),
              "3111");
  });
}

}  // namespace
}  // namespace qz
