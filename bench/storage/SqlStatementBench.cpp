// Scene: a table of 100,000 rows (id, an indexed key, a 16-character text)
// filled by 100,000 inserts in one transaction, then read by 100,000
// selects on the index, each giving one row. Through SQLStatement as a
// script drives it on a synchronous connection (parameters set on its
// parameters object, execute, getResult), and through the engine called
// directly from C (prepare once, bind, step, reset; the handle without
// the engine's lock, as the runtime opens a synchronous connection's, so
// both sides do the same engine work). Both sides use the same keys from
// one seeded generator and an in-memory database in the
// runtime's UTF-16 encoding; the rows and texts they read are checked
// equal before timing (their units counted and digested). Each side takes its texts ready made in the
// database's encoding, as it finds them: the engine's from a vector of
// UTF-16 strings (so it converts nothing the script side does not), the
// script's from an Array of its own strings, made before the clock starts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace {

using namespace qz;

constexpr int kRows = 100000;

struct Scene {
  std::vector<int32_t> keys;  // a permutation of 0..kRows-1
  std::vector<std::string> texts;
  std::vector<std::u16string> texts16;  // the same, as the engine's side binds them
  Scene() {
    std::mt19937 random(57);
    for (int i = 0; i < kRows; ++i) keys.push_back(i);
    std::shuffle(keys.begin(), keys.end(), random);
    for (int i = 0; i < kRows; ++i) {
      std::string t;
      for (int k = 0; k < 16; ++k) t.push_back(char('a' + random() % 26));
      texts16.emplace_back(t.begin(), t.end());
      texts.push_back(std::move(t));
    }
  }
};
const Scene& scene() {
  static Scene s;
  return s;
}

// ---- the engine from C ----

sqlite3* directFilled() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The database the runtime makes: text is UTF-16 in it.
  sqlite3_exec(db, "PRAGMA encoding = 'UTF-16'", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "create table t (id integer primary key, k integer, v text); create index tk on t(k);", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db, "begin;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "insert into t (k, v) values (:k, :v)", -1, &st, nullptr);
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int(st, 1, scene().keys[size_t(i)]);
    sqlite3_bind_text16(st, 2, scene().texts16[size_t(i)].data(), 32, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
  return db;
}

// FNV-1a over a row's text units, each row ended by a mark: what the check compares of the rows read.
void digestUnits(uint32_t* digest, const char16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) *digest = (*digest ^ uint32_t(units[i])) * 16777619u;
  *digest = (*digest ^ 0x10000u) * 16777619u;
}

// With `digest` (untimed), the texts read are digested too.
size_t directSelects(sqlite3* db, uint32_t* digest = nullptr) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select v from t where k = :k", -1, &st, nullptr);
  size_t bytes = 0;
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int(st, 1, i);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const void* text = sqlite3_column_text16(st, 0);
      benchmark::DoNotOptimize(text);
      bytes += size_t(sqlite3_column_bytes16(st, 0)) / 2 + 1;
      if (digest)
        digestUnits(digest, static_cast<const char16_t*>(text), size_t(sqlite3_column_bytes16(st, 0)) / 2);
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return bytes;
}

// ---- through SQLStatement ----

class ScriptSide : public test::ApiCalls {
 public:
  ScriptSide() {
    test::inPlayer(world.player(), [&] {
      core = test::vmCoreOf(world.player());
      top = core->makeToplevelForDomain(nullptr);
    });
    // Reaps end by count, not by the clock. A plain run's reaps all finish long before their millisecond is up;
    // under an instruction counter, whose clock runs some fifty times slower, each one was cut short, and the
    // objects it left waited for later reaps and sweeps that a plain run never makes.
    world.player().collector()->zct()->setReapLimitForTesting(1u << 30);
  }
  // An open synchronous in-memory connection with the empty table.
  ScriptValue open() {
    ScriptValue conn = make(abc_apilib::kClass_SQLConnection);
    call(conn, "open");
    run(conn, "create table t (id integer primary key, k integer, v text)");
    run(conn, "create index tk on t(k)");
    return conn;
  }
  void run(ScriptValue conn, const char* sql) {
    ScriptValue st = make(abc_apilib::kClass_SQLStatement);
    set(st, "sqlConnection", conn);
    set(st, "text", s(sql));
    call(st, "execute");
  }
  // The scene's texts as the script's strings, in an Array its caller keeps on its frame.
  ScriptValue texts() {
    ClassClosure* arrayClass = top->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(arrayClass)};
    ScriptValue list = arrayClass->construct(0, argv);
    auto* array = static_cast<ArrayObject*>(valueObject(list));
    for (int i = 0; i < kRows; ++i) {
      ScriptValue t = stringToValue(core->makeStringFromLatin1(scene().texts[size_t(i)].c_str(), 16));
      array->push(&t, 1);
    }
    return list;
  }
  void fill(ScriptValue conn, ScriptValue texts) {
    ScriptObject* list = valueObject(texts);
    call(conn, "begin");
    ScriptValue st = make(abc_apilib::kClass_SQLStatement);
    set(st, "sqlConnection", conn);
    set(st, "text", s("insert into t (k, v) values (:k, :v)"));
    ScriptValue params = get(st, "parameters");
    const Names n = names();
    for (int i = 0; i < kRows; ++i) {
      store(params, n.k, intToValue(scene().keys[size_t(i)]));
      store(params, n.v, list->getByIndex(uint32_t(i)));
      invoke(st, n.execute);
      (void)invoke(st, n.getResult);
    }
    call(conn, "commit");
  }
  // What a compiled script's loop does: its names are made once, as its constant pool's are, and its
  // property reads, stores and calls go through the toplevel with them.
  struct Names {
    Multiname k, v, column, data, length, execute, getResult;
  };
  Names names() {
    Namespace* ns = core->publicNamespaceForCurrentApi();
    return {Multiname(ns, str(":k")),   Multiname(ns, str(":v")),     Multiname(ns, str("v")),
            Multiname(ns, str("data")), Multiname(ns, str("length")), Multiname(ns, str("execute")),
            Multiname(ns, str("getResult"))};
  }
  ScriptValue invoke(ScriptValue o, const Multiname& m) {
    ScriptValue argv[1] = {o};
    return top->callProperty(o, &m, 0, argv, top->dispatchTableOf(o));
  }
  void store(ScriptValue o, const Multiname& m, ScriptValue value) { top->setProperty(o, &m, value, top->dispatchTableOf(o)); }
  ScriptValue read(ScriptValue o, const Multiname& m) { return top->getProperty(o, &m, top->dispatchTableOf(o)); }
  size_t selects(ScriptValue conn, uint32_t* digest = nullptr) {
    ScriptValue st = make(abc_apilib::kClass_SQLStatement);
    set(st, "sqlConnection", conn);
    set(st, "text", s("select v from t where k = :k"));
    ScriptValue params = get(st, "parameters");
    const Names n = names();
    size_t bytes = 0;
    for (int i = 0; i < kRows; ++i) {
      store(params, n.k, intToValue(i));
      invoke(st, n.execute);
      ScriptValue rows = read(invoke(st, n.getResult), n.data);
      ScriptObject* list = valueObject(rows);
      for (uint32_t r = 0, count = uint32_t(valueToNumber(read(rows, n.length))); r < count; ++r) {
        String* text = valueString(read(list->getByIndex(r), n.column));
        bytes += size_t(text->length()) + 1;
        if (digest) {
          std::u16string units;
          for (int32_t k = 0; k < text->length(); ++k) units.push_back(char16_t(text->charCodeAt(k)));
          digestUnits(digest, units.data(), units.size());
        }
      }
    }
    return bytes;
  }
  // A whole collection before a timing starts, so that no cycle the set-up's live data began runs into the
  // timed loop: both sides then start from the same idle state, and instruction counts repeat.
  void settle() { world.player().collector()->collect(true, true); }
  // Runs `body` as the application's own content: the SQL classes are the application sandbox's.
  template <class Body>
  void inApp(Body&& body) {
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  test::PlayerWorld world;
};

ScriptSide& side() {
  static ScriptSide s;
  return s;
}

void checkSame() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  sqlite3* db = directFilled();
  uint32_t directDigest = 2166136261u, scriptDigest = 2166136261u;
  const size_t direct = directSelects(db, &directDigest);
  sqlite3_close(db);
  size_t script = 0;
  side().inApp([&] {
    ScriptValue texts = side().texts();
    ScriptValue conn = side().open();
    side().fill(conn, texts);
    side().settle();
    script = side().selects(conn, &scriptDigest);
    side().call(conn, "close");
    benchmark::DoNotOptimize(texts);
  });
  if (direct != script || direct != size_t(kRows) * 17 || directDigest != scriptDigest) {
    std::fprintf(stderr, "the two sides read different rows: %zu units (digest %08x) against %zu (digest %08x)\n",
                 script, scriptDigest, direct, directDigest);
    std::abort();
  }
}

void BM_InsertsDirect(benchmark::State& state) {
  checkSame();
  for (auto _ : state) {
    sqlite3* db = directFilled();
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
    sqlite3_close(db);
  }
}

void BM_InsertsThroughSQLStatement(benchmark::State& state) {
  checkSame();
  side().inApp([&] {
    // Held on this frame, where the collector sees it, for as long as the timing lasts.
    ScriptValue texts = side().texts();
    side().settle();
    for (auto _ : state) {
      ScriptValue conn = side().open();
      side().fill(conn, texts);
      benchmark::DoNotOptimize(side().get(conn, "lastInsertRowID"));
      side().call(conn, "close");
    }
    benchmark::DoNotOptimize(texts);
  });
}

void BM_IndexedSelectsDirect(benchmark::State& state) {
  checkSame();
  sqlite3* db = directFilled();
  for (auto _ : state) benchmark::DoNotOptimize(directSelects(db));
  sqlite3_close(db);
}

void BM_IndexedSelectsThroughSQLStatement(benchmark::State& state) {
  checkSame();
  side().inApp([&] {
    ScriptValue texts = side().texts();
    ScriptValue conn = side().open();
    side().fill(conn, texts);
    side().settle();
    for (auto _ : state) benchmark::DoNotOptimize(side().selects(conn));
    side().call(conn, "close");
    benchmark::DoNotOptimize(texts);
  });
}

// The first iteration of each is untimed warm-up (the engine's caches, the player's heap).
BENCHMARK(BM_InsertsDirect)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_InsertsThroughSQLStatement)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_IndexedSelectsDirect)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_IndexedSelectsThroughSQLStatement)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

}  // namespace

BENCHMARK_MAIN();
