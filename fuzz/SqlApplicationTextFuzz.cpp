// Statement texts of content prepared as application SQL: the first keyword,
// the authorizer's refusals and the engine's own tables read from a refused
// schema statement's text. Nothing may crash; a refusal as a missing table
// names one of the engine's own tables, and every failure's detail is read.
#include <sqlite3.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/sql/SqlEngine.h"

using namespace qz::storage::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return -1;
  static sqlite3* db = [] {
    sqlite3* made = nullptr;
    sqlite3_open(":memory:", &made);
    sqlite3_exec(made,
                 "create table t (a integer primary key autoincrement, b text unique);"
                 "create view v as select a from t; create trigger tr after insert on t begin select 1; end;",
                 nullptr, nullptr, nullptr);
    return made;
  }();
  // Two bytes a unit, so any character (and a lone surrogate) can appear; ended by a NUL.
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  sqlite3_stmt* st = nullptr;
  int32_t kind = -1;
  SqlErrorDetail refusal;
  const int32_t rc = prepareApplicationSql(db, text.c_str(), &st, &kind, &refusal);
  if (refusal.id == 2013 &&
      (refusal.arguments.empty() || strncasecmp(refusal.arguments.back().c_str(), "sqlite_", 7) != 0) &&
      refusal.message.find("no such table") == std::string::npos)
    std::abort();
  if (rc != SQLITE_OK && refusal.id == -1) (void)engineDetail(db);
  sqlite3_finalize(st);
  return 0;
}
