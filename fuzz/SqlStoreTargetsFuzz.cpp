// Statement texts of content as the strict conversions on store read them:
// a text the engine accepts is searched for the columns its parameters are
// stored into, and the text itself is read as a numeric text and checked
// for every affinity; an UPDATE's row query is run. Nothing may crash, and
// every target found must name a parameter the statement has.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/sql/StoreChecks.h"

using namespace qz::storage::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  static sqlite3* db = [] {
    sqlite3* made = nullptr;
    sqlite3_open(":memory:", &made);
    sqlite3_exec(made,
                 "create table t (i integer, n numeric, r real, d datetime, s text, b boolean, x);"
                 "create table \"q t\" (\"a b\" integer, [c] text); create table tt (q integer); create view v as select i from t;"
                 "create trigger vi instead of insert on v begin insert into t (s) values (new.i); end;"
                 "create trigger vu instead of update on v begin select 1; end;",
                 nullptr, nullptr, nullptr);
    return made;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), int(text.size()), &st, nullptr) == SQLITE_OK && st) {
    std::string rowQuery;
    for (const StoreTarget& target : storeTargets(db, st, &rowQuery))
      if (target.parameter < 1 || target.parameter > sqlite3_bind_parameter_count(st)) std::abort();
    // An UPDATE's row query is internal SQL run with the statement's values: it may fail, never crash.
    sqlite3_stmt* query = nullptr;
    if (!rowQuery.empty() && sqlite3_prepare_v2(db, rowQuery.c_str(), -1, &query, nullptr) == SQLITE_OK && query)
      (void)sqlite3_step(query);
    sqlite3_finalize(query);
  }
  sqlite3_finalize(st);
  double value = 0;
  bool integer = false;
  (void)numericText(text, &value, &integer);
  StoreValue v;
  v.kind = StoreValue::Text;
  v.text = text;
  for (char affinity : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'A', 'B'}) (void)storeConversionFailure(db, affinity, v);
  return 0;
}
