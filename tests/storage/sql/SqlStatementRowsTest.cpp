// The rows of a statement as script objects: the item class (a sealed one
// keeps the columns it has), column names beyond ASCII, text with carriage
// returns, the text rule while a run is paged, and a failed attach naming
// its file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/GcSchedule.h"
#include "memory/gc/Rooted.h"
#include "storage/sql/SqlScriptFixture.h"
#include "storage/sql/api/SqlObjects.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz {
namespace {

using test::SqlScriptTest;
using test::sqlShell;

TEST_F(SqlScriptTest, RowsBecomeObjectsOfTheItemClassWithTheColumnsAsProperties) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    auto utf8 = [&](const char* t) {
      return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t), int32_t(std::strlen(t)));
    };
    ScriptValue st = make(abc_apilib::kClass_SQLStatement);
    set(st, "sqlConnection", conn);
    set(st, "text", stringToValue(utf8("select 1 as x, 2.5 as y, 3 as z, 'Müller' as \"größe\"")));
    call(st, "execute");
    ScriptValue row = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
    String* name = core->internString(utf8("größe"));
    EXPECT_EQ(text(top->getPublicProperty(row, name)), "Müller") << "a non-ASCII column name is the same property name";
    // A sealed item class without a "z" and "größe": the columns it has are still set.
    ScriptValue point = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Point)));
    set(st, "itemClass", point);
    EXPECT_EQ(get(st, "itemClass"), point);
    call(st, "execute");
    row = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
    EXPECT_EQ(text(get(row, "x")) + " " + text(get(row, "y")), "1 2.5");
    EXPECT_TRUE(isUndefinedValue(optional(row, "z")));
    set(st, "itemClass", kNullValue);
    EXPECT_EQ(get(st, "itemClass"), objectToValue(top->builtinClass(int32_t(BuiltinClass::Object))));
    // Every row of a run is of the class set then, the rows after the first too, whichever class the rows of
    // earlier runs were of.
    ScriptValue many = statement(conn, "select 1 as x, 2 as y union all select 3, 4 union all select 5, 6");
    DispatchTable* plain = top->builtinClass(int32_t(BuiltinClass::Object))->instanceTable();
    DispatchTable* points = valueObject(point)->asClassClosure()->instanceTable();
    const ScriptValue classes[] = {kNullValue, point, point, kNullValue, kNullValue, point};
    for (size_t run = 0; run < std::size(classes); ++run) {
      set(many, "itemClass", classes[run]);
      call(many, "execute");
      ScriptObject* rows = valueObject(get(call(many, "getResult"), "data"));
      ASSERT_EQ(text(get(objectToValue(rows), "length")), "3");
      for (uint32_t k = 0; k < 3; ++k) {
        ScriptValue r = rows->getByIndex(k);
        EXPECT_EQ(valueObject(r)->dispatchTable(), isNullValue(classes[run]) ? plain : points) << run << " " << k;
        EXPECT_EQ(text(get(r, "x")) + " " + text(get(r, "y")), std::to_string(2 * k + 1) + " " + std::to_string(2 * k + 2))
            << run << " " << k;
      }
    }
  });
}

TEST_F(SqlScriptTest, PlainRowsHoldEveryColumnAndARepeatedNameKeepsItsLastColumn) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    auto columns = [&](const char* sql) {
      ScriptValue st = statement(conn, sql);
      call(st, "execute");
      ScriptObject* row = valueObject(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0));
      // Sorted: a plain object's enumeration follows its table, not the columns.
      std::vector<std::string> entries;
      for (int32_t i = row->nextNameIndex(0); i > 0; i = row->nextNameIndex(i))
        entries.push_back(text(row->nextName(i)) + "=" + text(row->nextValue(i)));
      std::sort(entries.begin(), entries.end());
      std::string out;
      for (const std::string& e : entries) out += (out.empty() ? "" : ",") + e;
      return out;
    };
    EXPECT_EQ(columns("select 1 as z, 'b' as y, null as x, 2.5 as w"), "w=2.5,x=null,y=b,z=1");
    EXPECT_EQ(columns("select 1 as a, 2 as b, 3 as a"), "a=3,b=2");
    EXPECT_EQ(columns("select 7 as only"), "only=7");
  });
}

// Each object a select makes is counted once, by the object that holds it: the rows by the result's data, each
// row by that list, each text by its row, none of them waiting in the zero-count table; the result, handed to
// the caller, is counted by nobody. Run after run (the first lays the rows' table out, the later rows are made
// from that layout), for texts of one byte a unit, of two, short, long, empty and of one unit.
TEST_F(SqlScriptTest, EachObjectASelectMakesIsCountedOnceByItsHolder) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    auto utf8 = [&](const char* t) {
      return stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t), int32_t(std::strlen(t))));
    };
    run(conn, "create table t (k integer, v text, w text)");
    const std::string longText(3000, 'k');
    const ScriptValue texts[][2] = {{s("plain text"), s("b")},
                                    {utf8("M\u00FCller"), s("")},
                                    {utf8("\u4E2D\u6587"), s("xy")},
                                    {s(longText.c_str()), kNullValue}};
    ScriptValue insert = statement(conn, "insert into t values (:k, :v, :w)");
    for (int32_t k = 0; k < 4; ++k) {
      ScriptValue params = get(insert, "parameters");
      set(params, ":k", intToValue(k));
      set(params, ":v", texts[k][0]);
      set(params, ":w", texts[k][1]);
      call(insert, "execute");
    }
    ScriptValue st = statement(conn, "select v, w from t order by k");
    for (int pass = 0; pass < 3; ++pass) {
      call(st, "execute");
      ScriptValue result = call(st, "getResult");
      EXPECT_EQ(valueObject(result)->refCount(), 0u) << pass;
      ScriptObject* rows = valueObject(get(result, "data"));
      EXPECT_EQ(rows->refCount(), 1u) << pass;
      EXPECT_FALSE(rows->inZeroCountTable()) << pass;
      ASSERT_EQ(text(get(objectToValue(rows), "length")), "4");
      for (uint32_t k = 0; k < 4; ++k) {
        ScriptObject* row = valueObject(rows->getByIndex(k));
        const std::string where = std::to_string(pass) + ", row " + std::to_string(k);
        EXPECT_EQ(row->refCount(), 1u) << where;
        EXPECT_FALSE(row->inZeroCountTable()) << where;
        const char* columns[] = {"v", "w"};
        for (int c = 0; c < 2; ++c) {
          ScriptValue value = get(objectToValue(row), columns[c]);
          EXPECT_EQ(text(value), text(texts[k][c])) << where << " " << columns[c];
          if (!isStringValue(value) || valueString(value)->isSticky()) continue;  // a shared string
          EXPECT_EQ(valueString(value)->refCount(), 1u) << where << " " << columns[c];
          EXPECT_FALSE(valueString(value)->inZeroCountTable()) << where << " " << columns[c];
        }
      }
    }
  });
}

// Every row holds one count of each of its names and of each counted value: the first row of a statement's
// columns, laid out by the adds, and the later ones, made from that layout, both where every column converts
// without script (numbers, texts, flags, null) and where some take their class (a date, a blob). A second
// statement of the same text, whose rows take the same names, adds one count for its list of names and one for
// each of its three rows. Each pass names its columns afresh.
TEST_F(SqlScriptTest, EachRowCountsItsNamesAndValuesOnce) {
  inApplication([&] {
    // Counts of the shared one-unit text move whenever an earlier pass's rows are collected: the stepping modes'
    // collections would land between the two runs whose counts are compared.
    test::keepBudgetedCollections(GC::current());
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (k integer, d date, v text, r real, b boolean, x blob, n text, u text)");
    for (int k = 0; k < 3; ++k)
      run(conn, "insert into t values (1, 2458849.5, 'text', 2.5, 1, X'0102', null, 'u')");
    const std::vector<std::vector<const char*>> tables = {{"k", "v", "r", "b", "n", "u"},
                                                          {"k", "d", "v", "r", "b", "x", "n", "u"}};
    int pass = 0;
    for (const auto& kinds : tables) {
      for (int run = 0; run < 3; ++run, ++pass) {
        std::string sql = "select";
        for (const char* kind : kinds)
          sql += std::string(kind == kinds[0] ? " " : ", ") + kind + " as " + kind + "_" + std::to_string(pass);
        sql += " from t";
        // The rows of one run of a statement of `sql`, checked: each value counted once, every row under the
        // same names. Gives the names and their counts.
        auto select = [&](RootedList<ScriptValue>* keep) {
          ScriptValue st = statement(conn, sql.c_str());
          // The statement holds its list of names: kept, so that a collection between the two runs frees none.
          keep->push_back(st);
          call(st, "execute");
          ScriptValue result = call(st, "getResult");
          keep->push_back(result);
          ScriptObject* rows = valueObject(get(result, "data"));
          std::vector<std::pair<String*, uint32_t>> names;
          EXPECT_EQ(text(get(objectToValue(rows), "length")), "3");
          for (uint32_t r = 0; r < 3; ++r) {
            ScriptObject* row = valueObject(rows->getByIndex(r));
            size_t at = 0;
            for (int32_t i = row->nextNameIndex(0); i > 0; i = row->nextNameIndex(i), ++at) {
              String* name = valueString(row->nextName(i));
              const std::string where =
                  "pass " + std::to_string(pass) + ", row " + std::to_string(r) + ", " + text(row->nextName(i));
              if (r == 0) names.emplace_back(name, name->refCount());
              else EXPECT_TRUE(std::find_if(names.begin(), names.end(), [&](auto& e) { return e.first == name; }) !=
                               names.end()) << where;
              ScriptValue value = row->nextValue(i);
              // A text of one unit is the core's shared one: counted by each row as a name is.
              const bool shared = isStringValue(value) && valueString(value)->length() == 1;
              if (shared && r == 0) names.emplace_back(valueString(value), valueString(value)->refCount());
              if (isStringValue(value) && !shared && !valueString(value)->isSticky()) {
                EXPECT_EQ(valueString(value)->refCount(), 1u) << where;
              }
              if (isObjectValue(value)) {
                EXPECT_EQ(valueObject(value)->refCount(), 1u) << where;
              }
            }
            EXPECT_EQ(at, kinds.size()) << pass;
            if (r == 0) {
              EXPECT_EQ(names.size(), kinds.size() + 1) << "the names and the shared text";
            }
          }
          return names;
        };
        RootedList<ScriptValue> keep;
        const auto first = select(&keep);
        const auto second = select(&keep);
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i) {
          EXPECT_EQ(second[i].first, first[i].first);
          // A name: the second list of names and three rows; the shared text: three rows.
          const uint32_t added = first[i].first->length() == 1 ? 3 : 4;
          EXPECT_EQ(second[i].second, first[i].second + added)
              << "pass " << pass << ", " << text(stringToValue(first[i].first));
        }
        EXPECT_EQ(keep.size(), 4u);
      }
    }
  });
}

// Every row of a statement holds its own values under the first row's names, in the first row's order, run
// after run; a row missing a column that cannot be read holds the others (and the run raises once complete),
// and after the text changes the rows hold only the new columns.
TEST_F(SqlScriptTest, EveryRowOfAStatementHoldsItsOwnValuesInTheFirstRowsOrder) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (a integer, o object, c text, d integer)");
    run(conn, "insert into t values (1, null, 'one', 10)");
    // 0x0A opens an AMF3 object whose traits the blob then lacks.
    run(conn, "insert into t values (2, X'0A', 'two', 20)");
    run(conn, "insert into t values (3, null, 'three', 30)");
    auto entries = [&](ScriptValue row, bool sorted) {
      ScriptObject* o = valueObject(row);
      std::vector<std::string> all;
      for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i))
        all.push_back(text(o->nextName(i)) + "=" + text(o->nextValue(i)));
      if (sorted) std::sort(all.begin(), all.end());
      std::string out;
      for (const std::string& e : all) out += (out.empty() ? "" : ",") + e;
      return out;
    };
    auto order = [&](ScriptValue row) {
      ScriptObject* o = valueObject(row);
      std::string out;
      for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) out += text(o->nextName(i)) + " ";
      return out;
    };
    ScriptValue st = statement(conn, "select * from t order by a");
    for (int pass = 0; pass < 2; ++pass) {
      // The unreadable column raises once the run is complete; its result holds every row.
      EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "2030") << pass;
      ScriptObject* rows = valueObject(get(call(st, "getResult"), "data"));
      ASSERT_EQ(text(get(objectToValue(rows), "length")), "3");
      EXPECT_EQ(entries(rows->getByIndex(0), true), "a=1,c=one,d=10,o=null") << pass;
      EXPECT_EQ(entries(rows->getByIndex(1), true), "a=2,c=two,d=20") << pass;
      EXPECT_EQ(entries(rows->getByIndex(2), true), "a=3,c=three,d=30,o=null") << pass;
      EXPECT_EQ(order(rows->getByIndex(2)), order(rows->getByIndex(0))) << pass;
      EXPECT_NE(rows->getByIndex(0), rows->getByIndex(2));
    }
    set(st, "text", s("select c, a from t where a > 1 order by a"));
    call(st, "execute");
    ScriptObject* rows = valueObject(get(call(st, "getResult"), "data"));
    ASSERT_EQ(text(get(objectToValue(rows), "length")), "2");
    EXPECT_EQ(entries(rows->getByIndex(0), true), "a=2,c=two");
    EXPECT_EQ(entries(rows->getByIndex(1), true), "a=3,c=three");
  });
}

// A statement's later rows are made in the layout of its first: each of them holds what the same row holds as
// the first row of a statement of its own, for values of every kind in columns of every affinity (numbers
// within and beyond int, fractions, negative zero, texts, empty texts, null, flags, numeric texts, dates,
// XML and AMF3 objects, made through their classes), whichever kind the row before held there.
TEST_F(SqlScriptTest, LaterRowsHoldWhatEachRowHoldsAsAFirstRow) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table v (k integer, n none, t text, b boolean, m numeric, d date, x xml)");
    const char* rows[] = {
        "1, 7, 'seven', 1, 12, 2451545.0, '<a/>'",
        "2, 3000000000, '', 0, 'abc', null, null",
        "3, 2.5, null, 2, 0.5, '2000-01-02', null",
        "4, -0.0, 'x', null, -3, null, '<b>t</b>'",
        "5, 'word', 'Gr\u00FC\u00DFe', 'yes', null, null, null",
        "6, null, '7', '', 2147483648, null, null",
        "7, X'0405', 'last', 1, 1e300, null, null",
        "8, -2147483648, 'again', 0, 12, null, null",
    };
    for (const char* r : rows) run(conn, ("insert into v values (" + std::string(r) + ")").c_str());
    auto kind = [&](ScriptValue v) -> std::string {
      if (isIntValue(v)) return "int:";
      if (isNumberValue(v)) return std::signbit(valueToNumber(v)) && valueToNumber(v) == 0 ? "number:-0 " : "number:";
      if (isBooleanValue(v)) return "flag:";
      if (isStringValue(v)) return "text:";
      if (isNullValue(v)) return "null:";
      return "object:";
    };
    auto entries = [&](ScriptValue row) {
      ScriptObject* o = valueObject(row);
      std::vector<std::string> all;
      for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i))
        all.push_back(text(o->nextName(i)) + "=" + kind(o->nextValue(i)) + text(o->nextValue(i)));
      std::sort(all.begin(), all.end());
      std::string out;
      for (const std::string& e : all) out += (out.empty() ? "" : ",") + e;
      return out;
    };
    std::vector<std::string> alone;
    for (size_t k = 1; k <= std::size(rows); ++k) {
      ScriptValue st = statement(conn, ("select * from v where k = " + std::to_string(k)).c_str());
      call(st, "execute");
      alone.push_back(entries(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0)));
    }
    EXPECT_EQ(alone[0], "b=flag:true,d=object:" + text(get(valueObject(run(conn, "select d from v where k = 1"))
                                                                ->getByIndex(0), "d")) +
                            ",k=int:1,m=int:12,n=int:7,t=text:seven,x=object:");
    EXPECT_EQ(alone[1], "b=flag:false,d=null:null,k=int:2,m=text:abc,n=number:3000000000,t=text:,x=null:null");
    EXPECT_EQ(alone[6], "b=flag:true,d=null:null,k=int:7,m=number:1e+300,n=int:5,t=text:last,x=null:null");
    ScriptValue all = statement(conn, "select * from v order by k");
    for (int pass = 0; pass < 2; ++pass) {
      call(all, "execute");
      ScriptObject* list = valueObject(get(call(all, "getResult"), "data"));
      ASSERT_EQ(text(get(objectToValue(list), "length")), std::to_string(std::size(rows)));
      for (uint32_t k = 0; k < std::size(rows); ++k)
        EXPECT_EQ(entries(list->getByIndex(k)), alone[k]) << "pass " << pass << ", row " << k + 1;
    }
  });
}

// A statement's kept run lets go of a text or an AMF3 blob larger than it keeps once the run is over (the engine
// has its own copy of what it stored), and keeps the room of smaller ones for its next run.
TEST_F(SqlScriptTest, AKeptRunLetsGoOfItsLargeValuesAndKeepsTheRoomOfSmallOnes) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (k integer, a, b)");
    ScriptValue st = statement(conn, "insert into t values (:k, :a, :b)");
    const std::string large(100000, 'w');
    ClassClosure* arrayClass = top->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(arrayClass)};
    ScriptValue numbers = arrayClass->construct(0, argv);
    for (int i = 0; i < 30000; ++i) {
      ScriptValue n = intToValue(1000000 + i);
      static_cast<ArrayObject*>(valueObject(numbers))->push(&n, 1);
    }
    struct Case {
      ScriptValue a, b;
      bool aLarge, bLarge;
    } cases[] = {{s(large.c_str()), s("ten units!"), true, false},
                 {s("x"), s(large.c_str()), false, true},
                 {numbers, s("small"), true, false},
                 {s("short again"), intToValue(3), false, false}};
    for (int32_t k = 0; k < int32_t(std::size(cases)); ++k) {
      const Case& c = cases[k];
      ScriptValue params = get(st, "parameters");
      set(params, ":k", intToValue(k));
      set(params, ":a", c.a);
      set(params, ":b", c.b);
      call(st, "execute");
      auto* native = static_cast<storage::sql::SQLStatementObject*>(valueObject(st));
      ASSERT_TRUE(native->syncRun) << k;
      for (const storage::sql::SqlParameter& p : native->syncRun->parameters()) {
        const size_t held = std::max(p.text.capacity() * 2, p.blob.capacity());
        const bool large = p.name == u":a" ? c.aLarge : p.name == u":b" ? c.bLarge : false;
        if (large) {
          EXPECT_LE(held, 65536u) << k;
        } else if (p.type == storage::sql::SqlParameter::Text) {
          EXPECT_FALSE(p.text.empty()) << k;  // still held
        }
      }
    }
    ScriptObject* rows = valueObject(run(conn, "select length(a) > 65536 as la, length(b) > 65536 as lb from t order by k"));
    std::string out;
    for (uint32_t k = 0; k < std::size(cases); ++k)
      out += text(get(rows->getByIndex(k), "la")) + text(get(rows->getByIndex(k), "lb")) + " ";
    EXPECT_EQ(out, "10 01 10 00 ");
  });
}

// Columns whose conversion makes an object through its class (an AMF3 blob, a Date) are converted under a
// guard: one that fails is reported and left out, and the row still has every other column, the plain
// numbers, texts and nulls made directly among them.
// An object column whose blob is no AMF3 value raises readObject's error from a synchronous execute (never a
// null or undefined value with no error), once the run is complete: the statement runs again, and its result
// keeps the row's other columns. Blobs written by the engine's shell into a file the runtime made, for plain
// rows and rows of an item class.
TEST_F(SqlScriptTest, AnObjectColumnWhoseBlobIsNoAmf3ValueRaisesFromExecute) {
  const std::string path = root_ + "/objects.db";
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open", {file(path)});
    run(conn, "create table t (n integer, o object, s text, d date, z text)");
    call(conn, "close");
  });
  struct Row {
    const char* blob;
    const char* value;  // the value read, or null where readObject raises
    int errorId;
  };
  const Row rows[] = {
      {"X'0401'", "1", 0},              // the integer 1
      {"X'0607616263'", "abc", 0},      // the string "abc"
      {"X'0A'", nullptr, 2030},         // an object whose traits the blob then lacks: the end of the data
      {"X'06'", nullptr, 2030},         // a string without its length
      {"X''", nullptr, 2030},           // nothing at all
      {"X'FF'", nullptr, 2006},         // no such marker
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.blob);
    ASSERT_EQ(sqlShell("sqlite3 '" + path + "' \"delete from t; insert into t values (1, " + r.blob +
                       ", 'kept', 2458850.0, null); select count(*) from t\""),
              "1");
    inApplication([&] {
      ScriptValue conn = connection();
      call(conn, "open", {file(path)});
      for (const bool itemClass : {false, true}) {
        SCOPED_TRACE(itemClass ? "item class" : "plain rows");
        ScriptValue st = statement(conn, "select * from t");
        if (itemClass) set(st, "itemClass", objectToValue(top->builtinClass(int32_t(BuiltinClass::Object))));
        int raised = 0;
        guardScript(core, kTryFrameNative, [&] { call(st, "execute"); },
                    [&](ThrownValue* t) { raised = int(valueToNumber(get(t->value(), "errorID"))); });
        EXPECT_EQ(raised, r.errorId);
        ScriptValue row = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
        if (r.value) {
          EXPECT_EQ(text(get(row, "o")), r.value);
        } else {
          EXPECT_TRUE(isUndefinedValue(optional(row, "o")));
        }
        EXPECT_EQ(text(get(row, "n")), "1");
        EXPECT_EQ(text(get(row, "s")), "kept");
        EXPECT_EQ(text(call(get(row, "d"), "getFullYear")), "2020");
        EXPECT_EQ(get(row, "z"), kNullObjectValue);
        EXPECT_EQ(get(st, "executing"), kFalseValue);
        // The statement is free to run again.
        EXPECT_EQ(sqlError([&] {
                    set(st, "text", s("select n from t"));
                    call(st, "execute");
                  }),
                  "");
      }
      call(conn, "close");
    });
  }
}

// A statement's synchronous runs share one run record: each binds exactly the parameters it was given (a
// value of the last run never stays bound where this one binds nothing), a renamed parameter is looked up
// again, and a listener that executes the statement again inside its "result" gets a run of its own.
TEST_F(SqlScriptTest, RepeatedRunsBindOnlyTheirOwnParametersAndMayRunAgainFromTheirListeners) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    ScriptValue st = statement(conn, "select :a as a, :b as b, :c as c");
    auto row = [&] {
      call(st, "execute");
      ScriptValue r = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
      return text(get(r, "a")) + " " + text(get(r, "b")) + " " + text(get(r, "c"));
    };
    ScriptValue params = get(st, "parameters");
    set(params, ":a", intToValue(1));
    set(params, ":b", s("two"));
    set(params, ":c", doubleToValue(core, 3.5));
    EXPECT_EQ(row(), "1 two 3.5");
    set(params, ":b", intToValue(7));
    EXPECT_EQ(row(), "1 7 3.5");
    // Three values again, but the index 0 and ":a" both name the first slot: the third slot is bound by none.
    call(st, "clearParameters");
    params = get(st, "parameters");
    set(params, ":a", intToValue(4));
    set(params, ":b", intToValue(5));
    top->setPublicProperty(params, core->internLatin1Chars("0"), intToValue(6));
    const std::string mixed = row();
    EXPECT_EQ(mixed.substr(mixed.find(' ')), " 5 null") << mixed;
    // Another name in the same place is looked up in the prepared statement again.
    call(st, "clearParameters");
    params = get(st, "parameters");
    set(params, ":a", intToValue(8));
    set(params, ":b", intToValue(9));
    set(params, ":nope", intToValue(0));
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "3115 execute 1003 ':nope' parameter name(s) found in "
                                                     "parameters property but not in the SQL specified.");
    call(params, "setPropertyIsEnumerable", {s(":nope"), kFalseValue});
    set(params, ":c", intToValue(10));
    EXPECT_EQ(row(), "8 9 10") << "prepared again after the failure";

    ScriptValue again = statement(conn, "select :n as n");
    std::vector<std::string> heard;
    call(again, "addEventListener", {s("result"), listener([&](ScriptValue) {
           ScriptValue r = valueObject(get(call(again, "getResult"), "data"))->getByIndex(0);
           heard.push_back(text(get(r, "n")));
           if (heard.size() == 1) {
             set(get(again, "parameters"), ":n", intToValue(2));
             call(again, "execute");
           }
         })});
    set(get(again, "parameters"), ":n", intToValue(1));
    call(again, "execute");
    EXPECT_EQ(heard, (std::vector<std::string>{"1", "2"}));
    set(get(again, "parameters"), ":n", intToValue(3));
    call(again, "execute");
    EXPECT_EQ(heard.back(), "3");
  });
}

// A statement run again compares each parameter's name with the one its place held in the last run, unit by
// unit: another name of the same length, and names of 16-bit units swapped in place, are looked up again.
TEST_F(SqlScriptTest, ParameterNamesOfTheSameLengthInAPlaceAreToldApart) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    auto utf8 = [&](const char* t) {
      return stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t), int32_t(std::strlen(t))));
    };
    auto first = [&](ScriptValue st, const char* column) {
      call(st, "execute");
      return text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0), column));
    };
    ScriptValue st = statement(conn, "select :ab as v");
    set(get(st, "parameters"), ":ab", intToValue(1));
    EXPECT_EQ(first(st, "v"), "1");
    call(st, "clearParameters");
    set(get(st, "parameters"), ":ac", intToValue(2));
    EXPECT_EQ(sqlError([&] { call(st, "execute"); }),
              "3115 execute 1003 ':ac' parameter name(s) found in parameters property but not in the SQL specified.");
    ScriptValue two = statement(conn, "select :p as p, :q as q");
    set(get(two, "parameters"), ":p", intToValue(3));
    set(get(two, "parameters"), ":q", intToValue(4));
    EXPECT_EQ(first(two, "q"), "4");
    call(two, "clearParameters");
    set(get(two, "parameters"), ":x", intToValue(5));
    set(get(two, "parameters"), ":y", intToValue(6));
    // The names come in the parameters object's enumeration order, which follows where the collector put
    // the interned names: either order is right.
    const std::string both = sqlError([&] { call(two, "execute"); });
    const std::string tail = " parameter name(s) found in parameters property but not in the SQL specified.";
    EXPECT_TRUE(both == "3115 execute 1003 ':x' and ':y'" + tail || both == "3115 execute 1003 ':y' and ':x'" + tail)
        << both;

    // Names beyond Latin-1, each in the other's place on the second run.
    ScriptValue wide = make(abc_apilib::kClass_SQLStatement);
    set(wide, "sqlConnection", conn);
    set(wide, "text", utf8("select :\u0436a || '-' || :\u0436b as v"));
    top->setPublicProperty(get(wide, "parameters"), core->internString(valueString(utf8(":\u0436a"))), s("x"));
    top->setPublicProperty(get(wide, "parameters"), core->internString(valueString(utf8(":\u0436b"))), s("y"));
    EXPECT_EQ(first(wide, "v"), "x-y");
    call(wide, "clearParameters");
    top->setPublicProperty(get(wide, "parameters"), core->internString(valueString(utf8(":\u0436b"))), s("p"));
    top->setPublicProperty(get(wide, "parameters"), core->internString(valueString(utf8(":\u0436a"))), s("q"));
    EXPECT_EQ(first(wide, "v"), "q-p");
  });
}

// A statement run again on the same parameters object binds what the object holds at that run: a value changed
// in place, a name removed and another added, a name made not enumerable and back, an extra name, index keys,
// and a table grown past its first room.
TEST_F(SqlScriptTest, TheSameParametersObjectChangedBetweenRunsIsCapturedAsItNowIs) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    ScriptValue st = statement(conn, "select :a || '-' || :b as v");
    ScriptValue params = get(st, "parameters");
    ScriptObject* object = valueObject(params);
    auto key = [&](const char* name) { return stringToValue(core->internLatin1Chars(name)); };
    auto run = [&] {
      std::string out;
      std::string error = sqlError([&] {
        call(st, "execute");
        out = text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0), "v"));
      });
      return error.empty() ? out : error;
    };
    const std::string countMismatch = "3115 execute 1004";
    struct Step {
      std::function<void()> change;
      std::string expected;  // the row, or the start of the error
      const char* what;
    } steps[] = {
        {[&] { set(params, ":a", s("1")); set(params, ":b", s("2")); }, "1-2", "the first run"},
        {[&] {}, "1-2", "nothing changed"},
        {[&] { set(params, ":a", s("3")); }, "3-2", "a value changed in place"},
        {[&] { set(params, ":b", intToValue(4)); }, "3-4", "a value of another kind"},
        {[&] { object->deleteByValue(key(":a")); set(params, ":c", s("5")); },
         "3115 execute 1003 ':c' parameter name(s) found in parameters property but not in the SQL specified.",
         "a name removed and another added"},
        {[&] { object->deleteByValue(key(":c")); set(params, ":a", s("6")); }, "6-4", "the first name back"},
        {[&] { object->setEnumerableByValue(key(":a"), false); }, countMismatch, "a name not enumerable"},
        {[&] { object->setEnumerableByValue(key(":a"), true); }, "6-4", "enumerable again"},
        {[&] { set(params, ":z", s("7")); }, countMismatch, "an extra name"},
        {[&] { object->deleteByValue(key(":z")); }, "6-4", "the extra name removed"},
        {[&] {
           for (int i = 0; i < 40; ++i) set(params, (":g" + std::to_string(i)).c_str(), intToValue(i));
           for (int i = 0; i < 40; ++i) object->deleteByValue(key((":g" + std::to_string(i)).c_str()));
           set(params, ":a", s("8"));
         },
         "8-4", "the table grown and emptied again"},
        {[&] { set(params, ":b", s("9")); }, "8-9", "a value changed after the growth"},
    };
    for (const Step& step : steps) {
      step.change();
      const std::string got = run();
      EXPECT_EQ(got.substr(0, step.expected.size()), step.expected) << step.what << ": " << got;
    }
    // One name, then a second beside it in the room the table has.
    ScriptValue one = statement(conn, "select :a as v");
    ScriptValue oneParams = get(one, "parameters");
    auto runOne = [&] {
      std::string out;
      std::string error = sqlError([&] {
        call(one, "execute");
        out = text(get(valueObject(get(call(one, "getResult"), "data"))->getByIndex(0), "v"));
      });
      return error.empty() ? out : error.substr(0, countMismatch.size());
    };
    set(oneParams, ":a", s("1"));
    EXPECT_EQ(runOne(), "1");
    set(oneParams, ":a", s("2"));
    EXPECT_EQ(runOne(), "2");
    set(oneParams, ":b", s("3"));
    EXPECT_EQ(runOne(), countMismatch) << "a second name beside the first";
    valueObject(oneParams)->deleteByValue(key(":b"));
    EXPECT_EQ(runOne(), "2") << "the second removed";
    // Index keys on another statement, changed between runs the same ways.
    ScriptValue indexed = statement(conn, "select ?1 || '-' || ?2 as v");
    ScriptValue byIndex = get(indexed, "parameters");
    auto runIndexed = [&] {
      call(indexed, "execute");
      return text(get(valueObject(get(call(indexed, "getResult"), "data"))->getByIndex(0), "v"));
    };
    top->setPublicProperty(byIndex, core->internLatin1Chars("1"), s("y"));
    top->setPublicProperty(byIndex, core->internLatin1Chars("0"), s("x"));
    EXPECT_EQ(runIndexed(), "x-y");
    top->setPublicProperty(byIndex, core->internLatin1Chars("0"), s("p"));
    EXPECT_EQ(runIndexed(), "p-y");
    valueObject(byIndex)->deleteByValue(key("1"));
    top->setPublicProperty(byIndex, core->internLatin1Chars("1"), s("q"));
    EXPECT_EQ(runIndexed(), "p-q");
  });
}

// Index keys bind at their place whatever order they were set in, for a few parameters and for more than
// the parameters object's pairs read in one walk of its table.
TEST_F(SqlScriptTest, IndexParametersBindAtTheirPlaceWhateverOrderTheyWereSetIn) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    for (int count : {3, 24}) {
      std::string sql = "select ";
      std::string expected;
      for (int i = 1; i <= count; ++i) {
        sql += (i > 1 ? " || '-' || ?" : "?") + std::to_string(i);
        expected += (i > 1 ? "-" : "") + std::to_string(i - 1);
      }
      ScriptValue st = statement(conn, (sql + " as joined").c_str());
      ScriptValue params = get(st, "parameters");
      for (int i = count - 1; i >= 0; --i)
        top->setPublicProperty(params, core->internLatin1Chars(std::to_string(i).c_str()), s(std::to_string(i).c_str()));
      for (int run = 0; run < 2; ++run) {
        call(st, "execute");
        ScriptValue row = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
        EXPECT_EQ(text(get(row, "joined")), expected) << count << " parameters, run " << run;
      }
    }
  });
}

// A statement run again binds its texts where its parameters hold them: every row keeps its own text, short
// or long, and a paged form still reads the values of the run that bound it after its parameters changed.
TEST_F(SqlScriptTest, TextsBoundByRepeatedRunsStayTheirRunsOwn) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table words (n integer, w text)");
    ScriptValue insert = statement(conn, "insert into words values (:n, :w)");
    ScriptValue params = get(insert, "parameters");
    auto word = [](int n) { return std::string(size_t(n % 2 ? 3 : 40), char('a' + n)); };
    for (int n = 0; n < 8; ++n) {
      set(params, ":n", intToValue(n));
      set(params, ":w", s(word(n).c_str()));
      call(insert, "execute");
    }
    ScriptValue rows = run(conn, "select n, w from words order by n");
    for (int n = 0; n < 8; ++n) EXPECT_EQ(text(get(valueObject(rows)->getByIndex(uint32_t(n)), "w")), word(n));

    ScriptValue page = statement(conn, "select n from words where w >= :from order by n");
    set(get(page, "parameters"), ":from", s(word(2).c_str()));  // rows 2 to 7
    call(page, "execute", {intToValue(2)});
    // The form goes on reading its first value whatever becomes of the parameters object and its texts.
    set(get(page, "parameters"), ":from", s(std::string(60, 'z').c_str()));
    call(page, "clearParameters");
    std::string seen;
    for (int p = 0; p < 3; ++p) {
      if (p) call(page, "next", {intToValue(2)});
      ScriptValue r = call(page, "getResult");
      for (uint32_t i = 0; i < 2; ++i) seen += text(get(valueObject(get(r, "data"))->getByIndex(i), "n"));
    }
    EXPECT_EQ(seen, "234567");
    call(page, "next");
    EXPECT_EQ(get(call(page, "getResult"), "complete"), kTrueValue);
    // Run again, with a new value: bound afresh.
    set(get(page, "parameters"), ":from", s(word(6).c_str()));
    call(page, "execute");
    ScriptValue last = get(call(page, "getResult"), "data");
    EXPECT_EQ(text(get(valueObject(last)->getByIndex(0), "n")), "6");
  });
}

// A finished statement leaves its kept run's texts bound, unread, until it runs again: after a long text the
// run let go of once it finished, and after a run with a responder (a run of its own, whose values the
// engine copies), the statement is bound afresh.
TEST_F(SqlScriptTest, AFinishedStatementIsBoundAfreshWhateverBecameOfItsLastTexts) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table words (n integer, w text, x text)");
    ScriptValue insert = statement(conn, "insert into words values (:n, :w, :x)");
    ScriptValue params = get(insert, "parameters");
    std::vector<std::string> heard;
    ScriptValue responder = object();
    set(responder, "result", listener([&](ScriptValue) { heard.push_back("result"); }));
    const std::string longText(40000, 'q');  // past what a kept run holds on to between runs
    struct Run {
      std::string w, x;
      bool withResponder;
    };
    // Latin-1 units above 0x7F widen as they are, sixteen at a time and one by one.
    const std::string latin(21, '\xE9');
    const Run runs[] = {{longText, "a", false}, {"b", "c", false},          {"d", longText, true},
                        {"e", "f", false},      {longText, longText, false}, {latin, "h", false}};
    int n = 0;
    for (const Run& r : runs) {
      set(params, ":n", intToValue(n++));
      set(params, ":w", s(r.w.c_str()));
      set(params, ":x", s(r.x.c_str()));
      if (r.withResponder) call(insert, "execute", {intToValue(-1), responder});
      else call(insert, "execute");
    }
    EXPECT_EQ(heard.size(), 1u);
    ScriptValue rows = run(conn, "select w, x from words order by n");
    for (uint32_t i = 0; i < 6; ++i) {
      ScriptValue row = valueObject(rows)->getByIndex(i);
      std::string w = runs[i].w;
      if (w == latin) {
        w.clear();
        for (int k = 0; k < 21; ++k) w += "\xC3\xA9";  // read back as UTF-8
      }
      EXPECT_EQ(text(get(row, "w")) + "|" + text(get(row, "x")), w + "|" + runs[i].x) << i;
    }
  });
}

// What a prepared statement keeps from run to run (its columns' names and kinds, its parameters' places)
// follows the engine when the schema under it changes, and is made again for a new text.
TEST_F(SqlScriptTest, AStatementRunAgainFollowsSchemaChangesAndANewText) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (a integer)");
    run(conn, "insert into t values (1)");
    ScriptValue st = statement(conn, "select * from t");
    auto rowText = [&] {
      call(st, "execute");
      ScriptObject* row = valueObject(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0));
      std::vector<std::string> entries;
      for (int32_t i = row->nextNameIndex(0); i > 0; i = row->nextNameIndex(i))
        entries.push_back(text(row->nextName(i)) + "=" + text(row->nextValue(i)));
      std::sort(entries.begin(), entries.end());
      std::string out;
      for (const std::string& e : entries) out += (out.empty() ? "" : ",") + e;
      return out;
    };
    EXPECT_EQ(rowText(), "a=1");
    run(conn, "alter table t add column b text default 'x'");
    EXPECT_EQ(rowText(), "a=1,b=x") << "a column added under the prepared statement";
    run(conn, "drop table t");
    run(conn, "create table t (c text, d integer)");
    run(conn, "insert into t values (5, '6')");
    EXPECT_EQ(rowText(), "c=5,d=6") << "the table made again with other columns and kinds";
    ScriptValue point = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Point)));
    set(st, "itemClass", point);
    set(st, "text", s("select d as x, d + 1 as y from t"));
    call(st, "execute");
    ScriptValue p = valueObject(get(call(st, "getResult"), "data"))->getByIndex(0);
    EXPECT_EQ(text(get(p, "x")) + " " + text(get(p, "y")), "6 7");
    set(st, "itemClass", kNullValue);
    set(st, "text", s("select c || 'z' as c from t"));
    EXPECT_EQ(rowText(), "c=5z");
  });
}

TEST_F(SqlScriptTest, TextKeepsItsLineEndsAsLineFeedsAndCannotChangeWhilePaged) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    ScriptValue st = statement(conn, "select 1 as n\r\nunion all select 2");
    EXPECT_EQ(text(get(st, "text")), "select 1 as n\n\nunion all select 2");
    call(st, "execute", {intToValue(1)});
    EXPECT_EQ(get(st, "executing"), kTrueValue);
    EXPECT_EQ(sqlError([&] { set(st, "text", get(st, "text")); }), "") << "the same text changes nothing";
    EXPECT_EQ(sqlError([&] { set(st, "text", s("select 3")); }), "3106");
    call(st, "next");
    EXPECT_EQ(get(st, "executing"), kFalseValue);
    EXPECT_EQ(sqlError([&] { call(st, "cancel"); }), "") << "cancel of a statement not executing does nothing";
  });
}

TEST_F(SqlScriptTest, AFailedAttachNamesItsFile) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    const std::string missing = root_ + "/no/such/folder/x.db";
    // A debugger is attached in these tests: the detail names the whole path.
    EXPECT_EQ(sqlError([&] { call(conn, "attach", {s("x"), file(missing)}); }),
              "3125 attach 2201 unable to open database: '" + missing + "'");
  });
}

// Values an INSERT stores from its parameters pass the strict conversions of their columns: a failing one fails
// the run with result 20 (error 3132) and its detail, and stores nothing; the statement runs again at once. Date
// texts and booleans are stored in their columns' forms.
TEST_F(SqlScriptTest, AnInsertRefusesParameterValuesItsColumnsCannotHold) {
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "open");
    run(conn, "create table t (i INTEGER, n NUMERIC, d DATETIME, s TEXT)");
    ScriptValue st = statement(conn, "insert into t (i, n, d, s) values (:i, :n, :d, :s)");
    auto insert = [&](ScriptValue i, ScriptValue n, ScriptValue d) {
      ScriptValue params = get(st, "parameters");
      set(params, ":i", i);
      set(params, ":n", n);
      set(params, ":d", d);
      set(params, ":s", s("kept"));
      return sqlError([&] { call(st, "execute"); });
    };
    auto rows = [&] {
      ScriptValue data = run(conn, "select typeof(i) || ' ' || typeof(n) || ' ' || typeof(d) as k from t order by rowid");
      std::string out;
      for (uint32_t r = 0; !isNullValue(data) && r < uint32_t(valueToNumber(get(data, "length"))); ++r)
        out += (out.empty() ? "" : ", ") + text(get(valueObject(data)->getByIndex(r), "k"));
      return out;
    };
    EXPECT_EQ(insert(doubleToValue(core, 2.0), s(" 3.5 "), s("2026-12-31 23:59:59")), "");
    EXPECT_EQ(rows(), "integer real real") << "numeric text a number, the date text its Julian day";
    EXPECT_EQ(insert(doubleToValue(core, 2.5), intToValue(1), kNullValue),
              "3132 execute 2302 could not convert floating point value to integer without loss of data.");
    EXPECT_EQ(insert(intToValue(1), s("many"), kNullValue),
              "3132 execute 2300 could not convert text value to numeric value.");
    EXPECT_EQ(insert(s("4.25"), intToValue(1), kNullValue),
              "3132 execute 2302 could not convert floating point value to integer without loss of data.");
    EXPECT_EQ(insert(intToValue(1), intToValue(1), s("the day after")),
              "3132 execute 2301 could not convert string value to date");
    EXPECT_EQ(rows(), "integer real real") << "nothing stored by the refused runs";
    EXPECT_EQ(insert(s("7"), kNullValue, kNullValue), "") << "the statement runs again";
    EXPECT_EQ(rows(), "integer real real, integer null null");
    const std::string day = text(get(valueObject(run(conn, "select d from t where rowid = 1"))->getByIndex(0), "d"));
    EXPECT_EQ(day.substr(0, 19), "Thu Dec 31 23:59:59") << day << ": read back as the date the text gave";
    EXPECT_EQ(day.substr(day.size() - 4), "2026") << day;

    // A BOOLEAN column stores 1 or 0 whatever it is given.
    run(conn, "create table f (b BOOLEAN)");
    ScriptValue flag = statement(conn, "insert into f values (?)");
    for (ScriptValue v : {s("yes"), s(""), intToValue(5), doubleToValue(core, 0.25), intToValue(0), kTrueValue}) {
      set(get(flag, "parameters"), "0", v);
      EXPECT_EQ(sqlError([&] { call(flag, "execute"); }), "");
    }
    ScriptValue stored = run(conn, "select group_concat(typeof(b) || ':' || b, ' ') as all_ from f");
    EXPECT_EQ(text(get(valueObject(stored)->getByIndex(0), "all_")),
              "integer:1 integer:0 integer:1 integer:1 integer:0 integer:1");

    // An UPDATE refuses the same values, but only where its condition holds for a row: otherwise it stores
    // nothing and nothing fails.
    ScriptValue change = statement(conn, "update t set i = ?, n = ? where s = ?");
    auto update = [&](ScriptValue i, const char* where) {
      ScriptValue params = get(change, "parameters");
      set(params, "0", i);
      set(params, "1", intToValue(3));
      set(params, "2", s(where));
      return sqlError([&] { call(change, "execute"); });
    };
    EXPECT_EQ(update(doubleToValue(core, 1.5), "kept"),
              "3132 execute 2302 could not convert floating point value to integer without loss of data.");
    EXPECT_EQ(update(doubleToValue(core, 1.5), "no such row"), "");
    EXPECT_EQ(update(s("ten"), "no such row"), "");
    EXPECT_EQ(update(s("ten"), "kept"), "3132 execute 2300 could not convert text value to numeric value.");
    EXPECT_EQ(text(get(valueObject(run(conn, "select count(*) as c from t where n = 3"))->getByIndex(0), "c")), "0")
        << "nothing updated by the refused runs";
    EXPECT_EQ(update(intToValue(9), "kept"), "");
    EXPECT_EQ(text(get(valueObject(run(conn, "select count(*) as c from t where i = 9 and n = 3"))->getByIndex(0), "c")),
              "2");

    // In a file, the engine's shell reads what was stored: the Julian day its own julianday gives the text.
    const std::string path = root_ + "/stored.db";
    ScriptValue onFile = connection();
    call(onFile, "open", {file(path)});
    run(onFile, "create table e (d DATE, b BOOLEAN)");
    ScriptValue both = statement(onFile, "insert into e (d, b) values (?, ?)");
    set(get(both, "parameters"), "0", s("2026-12-31 12:30:00"));
    set(get(both, "parameters"), "1", s("true"));
    EXPECT_EQ(sqlError([&] { call(both, "execute"); }), "");
    call(onFile, "close");
    EXPECT_EQ(sqlShell("sqlite3 '" + path + "' \"select typeof(d), d = julianday('2026-12-31 12:30:00'), typeof(b), b "
                       "from e\""),
              "real|1|integer|1");
  });
}


// A statement prepared on one connection and given another runs its text on that one: each connection's rows,
// run once and again, heard by nobody and by a listener.
TEST_F(SqlScriptTest, AStatementGivenAnotherConnectionRunsOnIt) {
  inApplication([&] {
    ScriptValue a = connection();
    ScriptValue b = connection();
    call(a, "open");
    call(b, "open");
    for (ScriptValue conn : {a, b}) run(conn, "create table m (n integer)");
    run(a, "insert into m values (1)");
    run(b, "insert into m values (2)");
    ScriptValue st = statement(a, "select sum(n) as s from m");
    auto sum = [&] {
      call(st, "execute");
      return text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0), "s"));
    };
    for (int listened = 0; listened < 2; ++listened) {
      if (listened) call(st, "addEventListener", {s("result"), listener([](ScriptValue) {})});
      for (ScriptValue conn : {a, b, a}) {
        set(st, "sqlConnection", conn);
        const std::string want = conn == a ? "1" : "2";
        EXPECT_EQ(sum(), want) << "listened " << listened;
        EXPECT_EQ(sum(), want) << "run again, listened " << listened;
      }
    }
    call(a, "close");
    call(b, "close");
  });
}

// A synchronous statement run again with nobody to hear its result takes a shorter way than one whose result a
// listener hears. Each case runs its steps twice, on a database of its own each time: heard by nobody, and with a
// "result" listener. After every step both give the same result (rows with their values' kinds, complete,
// changes, row id) or the same error, and the same statement state; the listener hears every result.
TEST_F(SqlScriptTest, ARunAgainHeardByNobodyGivesWhatAHeardRunGives) {
  enum Kind { Set, Exec, Sql, Text, Clear, Hide, Item, Move };
  struct Step {
    Kind kind;
    const char* name = nullptr;                  ///< the parameter (Set, Hide), the SQL text (Sql, Text, Move)
    std::function<ScriptValue()> value = {};     ///< Set's, Item's class
  };
  struct Case {
    const char* name;
    std::vector<const char*> schema;
    const char* sql;
    std::vector<Step> steps;
  };
  const std::string big(70000, 'x');
  auto v = [&](int32_t n) { return [n] { return intToValue(n); }; };
  auto t = [&](const char* u) { return [this, u] { return s(u); }; };
  auto d = [&](double n) { return [this, n] { return doubleToValue(core, n); }; };
  auto flag = [](bool b) { return [b] { return b ? kTrueValue : kFalseValue; }; };
  auto none = [] { return kNullValue; };
  auto point = [this] { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Point))); };
  const Case cases[] = {
      {"an index select of one row, of none and of two",
       {"create table t (id integer primary key, k integer, v text)", "create index tk on t(k)",
        "insert into t (k, v) values (1, 'a')", "insert into t (k, v) values (2, 'b')",
        "insert into t (k, v) values (2, 'bb')"},
       "select v, k from t where k = :k order by id",
       {{Set, ":k", v(1)}, {Exec}, {Exec}, {Set, ":k", v(3)}, {Exec}, {Set, ":k", v(2)}, {Exec}, {Exec},
        {Set, ":k", d(1.5)}, {Exec}, {Set, ":k", flag(true)}, {Exec}, {Set, ":k", none}, {Exec},
        {Set, ":k", t("2")}, {Exec}, {Set, ":k", v(1)}, {Exec}}},
      {"texts bound where the kept run holds them",
       {},
       "select :a || :b as c, length(:a) as n",
       {{Set, ":a", t("x")}, {Set, ":b", t("y")}, {Exec}, {Set, ":a", t("a longer text")}, {Set, ":b", t("")},
        {Exec}, {Set, ":a", [&] { return s(big.c_str()); }}, {Exec}, {Set, ":a", v(1)}, {Set, ":b", t("q")},
        {Exec}, {Exec}}},
      {"the schema changed under the prepared form",
       {"create table t (a integer)", "insert into t values (1)"},
       "select * from t where a > :m",
       {{Set, ":m", v(0)}, {Exec}, {Sql, "alter table t add column b text default 'x'"}, {Exec}, {Exec},
        {Sql, "drop table t"}, {Exec}, {Sql, "create table t (c text, a integer)"},
        {Sql, "insert into t values ('5', 6)"}, {Exec}, {Exec}}},
      {"the engine's prepare again in a run without rows, other statements between runs, a form made anew",
       {"create table t (a integer)", "insert into t values (1)"},
       "select * from t where a > :m",
       {{Set, ":m", v(0)}, {Exec}, {Exec}, {Sql, "alter table t add column b text default 'x'"},
        {Set, ":m", v(5)}, {Exec}, {Set, ":m", v(0)}, {Exec}, {Exec}, {Sql, "insert into t (a) values (2)"},
        {Exec}, {Sql, "alter table t add column c integer default 7"}, {Exec}, {Exec},
        {Text, "select a as z, c from t where a > :m"}, {Exec}, {Exec}, {Sql, "alter table t add column d"},
        {Exec}}},
      {"inserts, refused and failing ones among them",
       {"create table u (id integer primary key, n integer unique, f boolean)"},
       "insert into u (n, f) values (:n, :f)",
       {{Set, ":n", v(1)}, {Set, ":f", flag(true)}, {Exec}, {Set, ":n", v(2)}, {Set, ":f", flag(false)}, {Exec},
        {Exec}, {Set, ":n", v(3)}, {Set, ":f", v(5)}, {Exec}, {Set, ":n", t("many")}, {Exec}, {Set, ":n", v(4)},
        {Exec}, {Text, "select n, f from u order by id"}, {Exec}, {Clear}, {Exec}, {Exec}}},
      {"updates and deletes",
       {"create table u (n integer)", "insert into u values (1)", "insert into u values (2)",
        "insert into u values (3)"},
       "update u set n = n + :d where n >= :m",
       {{Set, ":d", v(10)}, {Set, ":m", v(2)}, {Exec}, {Exec}, {Set, ":m", v(100)}, {Exec},
        {Text, "delete from u where n > :m"}, {Clear}, {Set, ":m", v(20)}, {Exec}, {Exec}, {Set, ":m", v(0)},
        {Exec}}},
      {"the parameters object changed between runs",
       {},
       "select :a as a, :b as b",
       {{Set, ":a", v(1)}, {Set, ":b", v(2)}, {Exec}, {Set, ":c", v(3)}, {Exec}, {Hide, ":c"}, {Exec},
        {Set, ":a", [this] { return object(); }}, {Exec}, {Exec}, {Set, ":a", v(4)}, {Exec}, {Clear},
        {Set, ":b", v(5)}, {Exec}, {Set, ":a", v(6)}, {Exec}, {Exec}, {Clear}, {Set, ":a", v(7)},
        {Set, "0", v(8)}, {Exec}, {Exec}}},
      {"names the text does not have, as many as it has; the same names in a new parameters object",
       {},
       "select :a as a, :b as b",
       {{Set, ":a", v(1)}, {Set, ":b", v(2)}, {Exec}, {Exec}, {Clear}, {Set, ":a", v(3)}, {Set, ":c", v(4)},
        {Exec}, {Exec}, {Hide, ":c"}, {Set, ":b", v(5)}, {Exec}, {Clear}, {Set, ":a", v(6)}, {Set, ":b", v(7)},
        {Exec}, {Exec}, {Clear}, {Set, ":a", t("x")}, {Set, ":b", t("y")}, {Exec}, {Exec}}},
      {"rows whose values are made through their classes",
       {"create table w (day date, n integer, x xml)",
        "insert into w values (julianday('2026-12-31 23:59:59'), 1, '<a>b</a>')"},
       "select day, n, x from w where n = :n",
       {{Set, ":n", v(1)}, {Exec}, {Exec}, {Set, ":n", v(2)}, {Exec}, {Set, ":n", v(1)}, {Exec}}},
      {"a statement without parameters, and one given a parameter it does not have",
       {"create table c (n integer)"},
       "select count(*) as k, sum(n) as s from c",
       {{Exec}, {Exec}, {Sql, "insert into c values (4)"}, {Exec}, {Exec}, {Set, ":x", v(1)}, {Exec},
        {Hide, ":x"}, {Exec}, {Clear}, {Exec}, {Exec}}},
      {"columns of one name, then of distinct names, then one name again",
       {"create table q (k integer, v text)", "insert into q values (1, 'a')", "insert into q values (2, 'b')"},
       "select k as a, v as a from q where k >= :k order by k",
       {{Set, ":k", v(1)}, {Exec}, {Exec}, {Text, "select k as a, v as b from q where k >= :k order by k"}, {Exec},
        {Exec}, {Set, ":k", v(2)}, {Exec}, {Text, "select v as b, k as b from q where k >= :k order by k"}, {Exec},
        {Exec}, {Text, "select k as a, v as b from q where k >= :k order by k"}, {Exec}, {Exec}}},
      {"the statement moved to another connection between runs, and back",
       {"create table m (n integer)", "insert into m values (1)"},
       "select n from m where n >= :n order by n",
       {{Set, ":n", v(0)}, {Exec}, {Exec}, {Move, "insert into m values (2)"}, {Exec}, {Exec},
        {Move, "insert into m values (3)"}, {Exec}, {Exec}}},
      {"rows of an item class set and unset between runs",
       {"create table p (x integer, y integer)", "insert into p values (1, 2)", "insert into p values (3, 4)"},
       "select x, y from p where x >= :x order by x",
       {{Set, ":x", v(0)}, {Exec}, {Item, nullptr, point}, {Exec}, {Exec}, {Set, ":x", v(2)}, {Exec},
        {Item, nullptr, none}, {Exec}, {Exec}, {Item, nullptr, point}, {Set, ":x", v(9)}, {Exec}}},
  };
  auto kindOf = [](ScriptValue x) -> std::string {
    if (isNullValue(x)) return "null";
    if (isBooleanValue(x)) return "flag";
    if (isStringValue(x)) return "text";
    if (isNumberValue(x)) return "number";
    return "object";
  };
  for (const Case& c : cases) {
    std::vector<std::string> logs[2];
    int heard = 0;
    int results = 0;
    for (int listened = 0; listened < 2; ++listened) {
      inApplication([&] {
        ScriptValue conn = connection();
        call(conn, "open");
        for (const char* sql : c.schema) run(conn, sql);
        ScriptValue st = statement(conn, c.sql);
        if (listened) call(st, "addEventListener", {s("result"), listener([&](ScriptValue) { ++heard; })});
        std::vector<std::string>& log = logs[listened];
        RootedList<ScriptValue> others;  // the collector sees no std::vector: the moved-to connections died
        for (const Step& step : c.steps) {
          switch (step.kind) {
            case Set: set(get(st, "parameters"), step.name, step.value()); continue;
            case Sql: run(conn, step.name); continue;
            case Text: set(st, "text", s(step.name)); continue;
            case Clear: call(st, "clearParameters"); continue;
            case Hide: call(get(st, "parameters"), "setPropertyIsEnumerable", {s(step.name), kFalseValue}); continue;
            case Item: set(st, "itemClass", step.value()); continue;
            case Move: {
              // A connection of its own with the case's schema and this step's SQL, kept open to the end.
              ScriptValue other = connection();
              call(other, "open");
              for (const char* sql : c.schema) run(other, sql);
              run(other, step.name);
              others.push_back(other);
              set(st, "sqlConnection", other);
              continue;
            }
            case Exec: break;
          }
          std::string out = sqlError([&] { call(st, "execute"); });
          if (!out.empty()) {
            out = "error " + out;
          } else {
            results += listened;
            ScriptValue r = call(st, "getResult");
            ScriptValue data = get(r, "data");
            for (uint32_t i = 0; !isNullValue(data) && i < uint32_t(valueToNumber(get(data, "length"))); ++i) {
              ScriptValue item = valueObject(data)->getByIndex(i);
              ScriptObject* row = valueObject(item);
              std::vector<std::string> entries = {"class=" + text(call(item, "toString"))};
              for (int32_t k = row->nextNameIndex(0); k > 0; k = row->nextNameIndex(k))
                entries.push_back(text(row->nextName(k)) + "=" + kindOf(row->nextValue(k)) + ":" +
                                  text(row->nextValue(k)));
              std::sort(entries.begin(), entries.end());
              out += "[";
              for (const std::string& e : entries) out += e + ";";
              out += "]";
            }
            if (isNullValue(data)) out += "no rows";
            out += " complete=" + text(get(r, "complete")) + " changes=" + text(get(r, "rowsAffected")) +
                   " id=" + text(get(r, "lastInsertRowID")) + " more=" + text(call(st, "getResult"));
          }
          log.push_back(out + " executing=" + text(get(st, "executing")) + " prepared=" +
                        (static_cast<storage::sql::SQLStatementObject*>(valueObject(st))->engine->prepared() ? "yes"
                                                                                                             : "no"));
        }
        for (ScriptValue other : others) call(other, "close");
        call(conn, "close");
      });
    }
    EXPECT_EQ(logs[0], logs[1]) << c.name;
    EXPECT_EQ(heard, results) << c.name;
  }
}

// A write's result counts the rows it changed, as the engine's own shell counts them for the same statement on
// the same rows, whatever its text reads first (a column in its SET, a function, a subquery); run again, it is
// still the prepared statement it was, as a read is.
TEST_F(SqlScriptTest, EveryWriteCountsTheRowsItChangedAsTheEngineDoes) {
  const char* const schema = "create table u (n integer); insert into u values (1); insert into u values (2); "
                             "insert into u values (3);";
  const char* const writes[] = {
      "update u set n = n + 10 where n >= 2",
      "update u set n = 5",
      "update u set n = (select max(n) from u) + 1 where n = 1",
      "update u set n = n where n < 0",
      "delete from u where n > 1",
      "delete from u where n in (select n from u where n < 3)",
      "insert into u select n + 100 from u",
      "insert into u values (7)",
      "insert into u select max(n) from u",
      "select n from u where n > abs(-1)",
      "select (select max(n) from u) as m",
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3) select x from c",
  };
  for (const char* write : writes) {
    const bool read = std::strncmp(write, "select", 6) == 0 || std::strncmp(write, "with", 4) == 0;
    const std::string expected =
        read ? "0" : sqlShell(std::string("sqlite3 :memory: '") + schema + " " + write + "; select changes();'");
    inApplication([&] {
      ScriptValue conn = connection();
      call(conn, "open");
      for (const char* sql : {"create table u (n integer)", "insert into u values (1)", "insert into u values (2)",
                              "insert into u values (3)"})
        run(conn, sql);
      ScriptValue st = statement(conn, write);
      call(st, "execute");
      EXPECT_EQ(text(get(call(st, "getResult"), "rowsAffected")), expected) << write;
      auto* native = static_cast<storage::sql::SQLStatementObject*>(valueObject(st));
      EXPECT_TRUE(native->engine->prepared()) << write << ": kept for its next run";
      call(conn, "close");
    });
  }
}

// The engine prepares a statement again inside its step when the schema under it changed: that prepare is
// refused what a prepare of the same text is refused, so a view or trigger made anew to read the engine's own
// tables reads nothing through a statement prepared before, and a write it would have run stores nothing.
// Each case runs on a statement heard by nobody and on one with a result listener.
TEST_F(SqlScriptTest, AStatementTheEnginePreparesAgainIsRefusedWhatItsPrepareIsRefused) {
  struct Case {
    const char* name;
    const char* statement;
    std::vector<const char*> change;  ///< run between the statement's two runs
    const char* count;                ///< rows of w after both runs
  };
  const Case cases[] = {
      {"a view made anew over the engine's table", "select a from v",
       {"drop view v", "create view v as select name as a from sqlite_master"}, "0"},
      {"a trigger that copies the engine's table on every insert", "insert into t values ('y')",
       {"create trigger g after insert on t begin insert into w select name from sqlite_master; end"}, "0"},
      {"a view made anew over another table", "select a from v",
       {"drop view v", "create view v as select a || a as a from t"}, "0"},
  };
  for (const Case& c : cases) {
    for (int listened = 0; listened < 2; ++listened) {
      inApplication([&] {
        ScriptValue conn = connection();
        call(conn, "open");
        for (const char* sql : {"create table t (a text)", "insert into t values ('x')", "create table w (a text)",
                                "create view v as select a from t"})
          run(conn, sql);
        ScriptValue st = statement(conn, c.statement);
        int heard = 0;
        if (listened) call(st, "addEventListener", {s("result"), listener([&](ScriptValue) { ++heard; })});
        EXPECT_EQ(sqlError([&] { call(st, "execute"); }), "") << c.name;
        (void)call(st, "getResult");
        for (const char* sql : c.change) run(conn, sql);
        ScriptValue fresh = statement(conn, c.statement);
        const std::string refused = sqlError([&] { call(fresh, "execute"); });
        EXPECT_EQ(sqlError([&] { call(st, "execute"); }), refused) << c.name << (listened ? ", heard" : "");
        if (refused.empty()) {
          ScriptValue data = get(call(st, "getResult"), "data");
          EXPECT_EQ(text(get(valueObject(data)->getByIndex(0), "a")), "xx") << c.name;
        }
        EXPECT_EQ(text(get(valueObject(run(conn, "select count(*) as n from w"))->getByIndex(0), "n")), c.count)
            << c.name;
        EXPECT_EQ(heard, listened ? (refused.empty() ? 2 : 1) : 0) << c.name;
        call(conn, "close");
      });
    }
  }
}
// A parameter whose capture throws (an object nested too deep for its AMF3 writing) fails that execute with the
// error and starts no run: the statement is not left executing, and runs again with other values. On a synchronous
// connection with nobody to hear (the statement's kept run) and with a responder, and on an asynchronous one.
TEST_F(SqlScriptTest, AParameterWhoseCaptureThrowsLeavesTheStatementFreeToRunAgain) {
  inApplication([&] {
    struct Case {
      const char* name;
      bool async;
      bool withResponder;
    };
    for (Case c : {Case{"kept run", false, false}, Case{"responder", false, true}, Case{"asynchronous", true, false}}) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> heard;
      ScriptValue record = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
      ScriptValue conn = connection();
      if (c.async) {
        call(conn, "addEventListener", {s("open"), record});
        call(conn, "openAsync");
        ASSERT_TRUE(settle(heard, 1));
      } else {
        call(conn, "open");
        heard.push_back("open");
      }
      ScriptValue st = statement(conn, "select :o as o");
      call(st, "addEventListener", {s("result"), record});
      ScriptValue responder = object();
      set(responder, "result", listener([&](ScriptValue) { heard.push_back("result"); }));
      auto execute = [&] {
        if (c.withResponder) call(st, "execute", {intToValue(-1), responder});
        else call(st, "execute");
      };
      // First a value that binds, so a kept run exists for the throwing capture to reuse.
      set(get(st, "parameters"), ":o", intToValue(1));
      execute();
      ASSERT_TRUE(settle(heard, 2));
      ScriptValue deep = object();
      set(get(st, "parameters"), ":o", deep);
      for (int i = 0; i < 100000; ++i) {
        ScriptValue inner = object();
        set(deep, "n", inner);
        deep = inner;
      }
      EXPECT_EQ(sqlError(execute), "1023");
      EXPECT_EQ(get(st, "executing"), kFalseValue);
      set(get(st, "parameters"), ":o", intToValue(7));
      execute();
      ASSERT_TRUE(settle(heard, 3));
      EXPECT_EQ(heard[2], "result");
      if (!c.withResponder) {
        EXPECT_EQ(text(get(valueObject(get(call(st, "getResult"), "data"))->getByIndex(0), "o")), "7");
      }
      call(conn, "close");
    }
  });
}

}  // namespace
}  // namespace qz
