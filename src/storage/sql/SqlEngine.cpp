#include "storage/sql/SqlEngine.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace qz::storage::sql {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool hiddenName(const char* name) { return name && strncasecmp(name, "sqlite_", 7) == 0; }

// The first keyword of a statement text, upper-cased; comments and white
// space before it are skipped.
std::string firstKeyword(const char16_t* text) {
  const char16_t* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') ++p;
    if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
      continue;
    }
    if (p[0] == '/' && p[1] == '*') {
      p += 2;
      while (*p && !(p[0] == '*' && p[1] == '/')) ++p;
      if (*p) p += 2;
      continue;
    }
    break;
  }
  std::string word;
  while (*p < 128 && std::isalpha(int(*p))) word.push_back(char(std::toupper(int(*p++))));
  return word;
}

struct AuthorizerState {
  bool definesSchema = false;  ///< CREATE, DROP or ALTER: the engine writes its own tables
  int32_t kind = -1;
  SqlErrorDetail refusal;
};

int applicationAuthorizer(void* data, int action, const char* a1, const char* a2, const char* a3, const char*) {
  auto* state = static_cast<AuthorizerState*>(data);
  // The statement's own refusal wins over a hidden table it reads on the way (ANALYZE reads the schema).
  auto refuse = [&](int32_t id, std::string message, std::vector<std::string> args = {}) {
    if (state->refusal.id == -1 || (state->refusal.id == 2013 && id != 2013))
      state->refusal.set(id, std::move(message), std::move(args));
    return SQLITE_DENY;
  };
  switch (action) {
    case SQLITE_PRAGMA: return refuse(2005, "PRAGMA is not allowed in SQL.");
    case SQLITE_ANALYZE: return refuse(2051, "ANALYZE is not allowed in SQL.");
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return refuse(2053, "ATTACH is not allowed from SQL.");
    case SQLITE_CREATE_VTABLE: return refuse(2038, "CREATE VIRTUAL TABLE is not allowed in SQL.");
    case SQLITE_TRANSACTION:
      if (a1 && std::strcmp(a1, "BEGIN") == 0) return refuse(2083, "BEGIN is not allowed in SQL.");
      if (a1 && std::strcmp(a1, "COMMIT") == 0) return refuse(2084, "COMMIT is not allowed in SQL.");
      return refuse(2085, "ROLLBACK is not allowed in SQL.");
    case SQLITE_SAVEPOINT:
      if (a1 && std::strcmp(a1, "BEGIN") == 0) return refuse(2506, "SAVEPOINT is not allowed in SQL.", {"SAVEPOINT"});
      if (a1 && std::strcmp(a1, "RELEASE") == 0) return refuse(2507, "RELEASE is not allowed in SQL.", {"RELEASE"});
      return refuse(2085, "ROLLBACK is not allowed in SQL.", {"ROLLBACK"});
    case SQLITE_READ:
    case SQLITE_UPDATE:
    case SQLITE_INSERT:
    case SQLITE_DELETE:
      if (hiddenName(a1)) {
        // A schema statement reads and writes the engine's tables itself (a view or trigger that names
        // one is checked again where it is used).
        if (state->definesSchema) return SQLITE_OK;
        return refuse(2013, std::string("no such table: '") + a1 + "'", {a1});
      }
      break;
    default: break;
  }
  (void)a2;
  (void)a3;
  if (state->kind == -1) state->kind = action;
  return SQLITE_OK;
}

// The names listed after "constraint failed: " ("t.a, t.b"), without their tables.
std::vector<std::string> constraintColumns(std::string_view list, std::string* table) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t comma = list.find(", ");
    std::string_view one = list.substr(0, comma);
    size_t dot = one.find('.');
    if (table && dot != std::string_view::npos) *table = std::string(one.substr(0, dot));
    out.emplace_back(dot == std::string_view::npos ? one : one.substr(dot + 1));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 2);
  }
  return out;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Text between a prefix and a suffix of `m`, when `m` has both.
bool between(std::string_view m, std::string_view prefix, std::string_view suffix, std::string_view* out) {
  if (!startsWith(m, prefix) || m.size() < prefix.size() + suffix.size()) return false;
  if (m.substr(m.size() - suffix.size()) != suffix) return false;
  *out = m.substr(prefix.size(), m.size() - prefix.size() - suffix.size());
  return true;
}

}  // namespace

SqlErrorDetail engineDetail(sqlite3* db) {
  SqlErrorDetail d;
  if (!db) {
    d.set(-1, "out of memory");
    return d;
  }
  const char* raw = sqlite3_errmsg(db);
  std::string_view m = raw ? raw : "";
  d.set(-1, std::string(m));
  std::string_view x;
  // Names keep the engine's own quoting out; the scripts' messages put each between single quotes.
  auto one = [&](int32_t id, std::string prefix, std::string_view name, std::string suffix = {}) {
    d.set(id, prefix + quoted(name) + suffix, {std::string(name)});
  };
  if (between(m, "near \"", "\": syntax error", &x)) {
    one(2003, "near ", x, ": syntax error");
  } else if (between(m, "no such table: ", "", &x)) {
    size_t dot = x.find('.');
    if (dot == std::string_view::npos) {
      one(2013, "no such table: ", x);
    } else {
      d.set(2013, "no such table: " + quoted(x), {std::string(x.substr(0, dot)), std::string(x.substr(dot + 1))});
    }
  } else if (between(m, "no such column: ", "", &x)) {
    one(2036, "no such column: ", x);
  } else if (between(m, "table ", " already exists", &x)) {
    d.set(2061, "table " + quoted(x) + " already exists", {std::string(x)});
  } else if (between(m, "index ", " already exists", &x)) {
    d.set(2062, "index " + quoted(x) + " already exists", {std::string(x)});
  } else if (between(m, "UNIQUE constraint failed: ", "", &x)) {
    std::vector<std::string> cols = constraintColumns(x, nullptr);
    std::string text = cols.size() == 1 ? "column '" : "columns '";
    for (size_t i = 0; i < cols.size(); ++i) text += (i ? "', '" : "") + cols[i];
    text += cols.size() == 1 ? "' is not unique" : "' are not unique";
    d.set(2206, text, cols);
  } else if (between(m, "NOT NULL constraint failed: ", "", &x)) {
    std::string table;
    std::vector<std::string> cols = constraintColumns(x, &table);
    d.set(2411, "'" + table + "." + (cols.empty() ? std::string() : cols[0]) + "' may not be NULL",
          {table, cols.empty() ? std::string() : cols[0]});
  } else if (between(m, "no such savepoint: ", "", &x)) {
    one(2508, "no such savepoint: ", x);
  } else if (m == "cannot start a transaction within a transaction") {
    d.id = 2509;
  } else if (m == "cannot rollback - no transaction is active") {
    d.id = 2510;
  } else if (m == "cannot commit - no transaction is active") {
    d.id = 2511;
  } else if (between(m, "no such function: ", "", &x)) {
    one(2094, "no such function: ", x);
  } else if (between(m, "wrong number of arguments to function ", "()", &x)) {
    one(2095, "wrong number of arguments to function ", x);
  } else if (startsWith(m, "ambiguous column name")) {
    d.set(2093, "ambiguous column name");
  } else if (between(m, "no such index: ", "", &x)) {
    one(2081, "no such index: ", x);
  } else if (between(m, "no such view: ", "", &x)) {
    one(2058, "no such view: ", x);
  } else if (between(m, "unrecognized token: \"", "\"", &x)) {
    one(2209, "unrecognized token: ", x);
  } else if (between(m, "no such database: ", "", &x) || between(m, "unknown database ", "", &x)) {
    one(2408, "no such database: ", x);
  } else if (between(m, "database ", " is already in use", &x)) {
    d.set(2106, "database " + quoted(x) + " is already in use", {std::string(x)});
  } else if (m == "cannot ATTACH database within transaction") {
    d.id = 2105;
  } else if (m == "cannot DETACH database within transaction") {
    d.id = 2202;
  } else if (between(m, "trigger ", " already exists", &x)) {
    one(2030, "trigger ", x, " already exists");
  } else if (between(m, "no such trigger: ", "", &x)) {
    one(2034, "no such trigger: ", x);
  } else if (between(m, "table \"", "\" has more than one primary key", &x)) {
    one(2065, "table ", x, " has more than one primary key");
  } else if (m == "Cannot add a PRIMARY KEY column") {
    d.id = 2046;
  } else if (m == "Cannot add a UNIQUE column") {
    d.id = 2047;
  } else if (m == "Cannot add a column to a view") {
    d.id = 2050;
  } else if (between(m, "duplicate column name: ", "", &x)) {
    one(2064, "duplicate column name: ", x);
  } else if (m == "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY") {
    d.id = 2066;
  } else if (between(m, "use DROP VIEW to delete view ", "", &x)) {
    one(2071, "use DROP VIEW to delete view ", x);
  } else if (between(m, "use DROP TABLE to delete table ", "", &x)) {
    one(2072, "use DROP TABLE to delete table ", x);
  } else if (m == "views may not be indexed") {
    d.id = 2077;
  } else if (between(m, "cannot modify ", " because it is a view", &x)) {
    one(2089, "cannot modify ", x, " because it is a view");
  } else if (m == "RAISE() may only be used within a trigger-program") {
    d.id = 2099;
  } else if (m == "a NATURAL join may not have an ON or USING clause") {
    d.id = 2009;
  } else if (m == "aggregate functions are not allowed in the GROUP BY clause") {
    d.id = 2024;
  } else if (m.find(" BY term out of range - should be between 1 and ") != std::string_view::npos) {
    d.id = 2016;
  } else if (between(m, "ORDER BY clause should come after ", " not before", &x)) {
    one(2020, "ORDER BY clause should come after ", x, " not before");
  } else if (between(m, "SELECTs to the left and right of ", " do not have the same number of result columns", &x)) {
    one(2022, "SELECTs to the left and right of ", x, " do not have the same number of result columns");
  } else if (between(m, "no such collation sequence: ", "", &x)) {
    one(2067, "no such collation sequence: ", x);
  } else if (startsWith(m, "table ") && m.find(" has no column named ") != std::string_view::npos) {
    size_t at = m.find(" has no column named ");
    std::string table(m.substr(6, at - 6)), column(m.substr(at + 21));
    d.set(2409, "table " + quoted(table) + " has no column named " + quoted(column), {table, column});
  } else if (startsWith(m, "table ") && m.find(" columns but ") != std::string_view::npos) {
    // "table T has N columns but M values were supplied"
    std::string s(m);
    char table[256] = {0};
    int n = 0, v = 0;
    if (std::sscanf(s.c_str(), "table %255s has %d columns but %d values were supplied", table, &n, &v) == 3)
      d.set(2100, "table " + quoted(table) + " has " + std::to_string(n) + " columns but " + std::to_string(v) +
                      " values were supplied",
            {table, std::to_string(n), std::to_string(v)});
  } else if (m.find(" values for ") != std::string_view::npos && m.find(" columns") != std::string_view::npos) {
    int v = 0, n = 0;
    if (std::sscanf(std::string(m).c_str(), "%d values for %d columns", &v, &n) == 2)
      d.set(2100, std::string(m), {std::to_string(v), std::to_string(n)});
  } else if (startsWith(m, "unable to open database")) {
    // The engine names the file itself ("unable to open database: PATH"); the connection names it as scripts see it.
    d.set(2201, "unable to open database");
  }
  return d;
}

int32_t sqlErrorIdForResult(int32_t result) {
  static constexpr int32_t kIds[] = {-1,   3115, 3116, 3117, 3118, 3119, 3120, 3121, 3122, -1,   3128, 3123, -1, 3124,
                                     3125, 3126, 3127, 3129, 3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137, 3138};
  if (result == kResultNotEncrypted) return 3143;
  if (result < 0 || result >= int32_t(sizeof kIds / sizeof kIds[0])) return -1;
  return kIds[result];
}

char declaredTypeAffinity(const char* type) {
  char affinity = 'c';
  if (!type) return affinity;
  uint32_t h = 0;
  auto is = [&](const char* four) {
    return h == (uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
                 uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3])));
  };
  auto lastThree = [&](const char* three) {
    return (h & 0xFFFFFF) == (uint32_t(uint8_t(three[0])) << 16 | uint32_t(uint8_t(three[1])) << 8 |
                              uint32_t(uint8_t(three[2])));
  };
  for (const char* p = type; *p; ++p) {
    h = (h << 8) + uint32_t(uint8_t(std::tolower(uint8_t(*p))));
    if (is("char") || is("clob") || is("text")) {
      affinity = 'a';
    } else if (is("blob") && (affinity == 'c' || affinity == 'e')) {
      affinity = 'b';
    } else if ((is("real") || is("floa") || is("doub")) && affinity == 'c') {
      affinity = 'e';
    } else if (is("date") && affinity == 'c') {
      affinity = 'f';
    } else if (is("bool") && affinity == 'c') {
      affinity = 'g';
    } else if (lastThree("xml")) {
      affinity = 'A';
    } else if (is("byte")) {
      affinity = 'i';
    } else if (is("none")) {
      affinity = 'b';
    } else if (is("obje")) {
      affinity = 'h';
    } else if (is("stri")) {
      affinity = 'a';
    } else if (is("xmll")) {
      affinity = 'B';
    } else if (lastThree("int")) {
      return 'd';
    }
  }
  return affinity;
}

char columnAffinity(sqlite3* db, sqlite3_stmt* statement, int column) {
  const char* database = sqlite3_column_database_name(statement, column);
  const char* table = sqlite3_column_table_name(statement, column);
  const char* origin = sqlite3_column_origin_name(statement, column);
  if (!database || !table || !origin) return 'b';
  const char* type = nullptr;
  if (sqlite3_table_column_metadata(db, database, table, origin, &type, nullptr, nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return 'b';
  // A column declared without a type keeps the engine's NONE.
  if (!type || !*type) return 'b';
  return declaredTypeAffinity(type);
}

bool inTransaction(sqlite3* db) {
  // A deferred "begin" opens no b-tree transaction before the first read: it counts as open all the same.
  return db && (!sqlite3_get_autocommit(db) || sqlite3_txn_state(db, nullptr) > SQLITE_TXN_NONE);
}

int32_t prepareApplicationSql(sqlite3* db, const char16_t* text, sqlite3_stmt** out, int32_t* kind,
                              SqlErrorDetail* refusal) {
  *out = nullptr;
  // VACUUM reaches no authorizer: it is told by its keyword.
  const std::string keyword = firstKeyword(text);
  if (keyword == "VACUUM") {
    refusal->set(2037, "VACUUM is not allowed from SQL.");
    return SQLITE_ERROR;
  }
  AuthorizerState state;
  state.definesSchema = keyword == "CREATE" || keyword == "DROP" || keyword == "ALTER";
  sqlite3_set_authorizer(db, applicationAuthorizer, &state);
  int32_t rc = sqlite3_prepare16_v2(db, text, -1, out, nullptr);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (rc != SQLITE_OK && state.refusal.id != -1) {
    *refusal = state.refusal;
    return SQLITE_ERROR;
  }
  *kind = state.kind;
  return rc;
}

int64_t readPragma(sqlite3* db, const char* name, bool* ok) {
  if (ok) *ok = false;
  if (!db) return 0;
  sqlite3_stmt* st = nullptr;
  std::string text = std::string("PRAGMA ") + name;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
  int64_t value = 0;
  if (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    if (t) {
      bool negative = *t == '-';
      if (negative) ++t;
      while (*t >= '0' && *t <= '9') value = value * 10 + (*t++ - '0');
      if (negative) value = -value;
    }
    if (ok) *ok = true;
  }
  sqlite3_finalize(st);
  return value;
}

int32_t setPragma(sqlite3* db, const char* name, int64_t value) {
  std::string text = std::string("PRAGMA ") + name + " = " + std::to_string(value);
  return sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
}

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

double julianDay(int year, int month, int day, int hours, int minutes, int seconds, int millis) {
  // The engine's computeJD: whole days from the Gregorian calendar, then the time of day.
  int y = year, m = month;
  if (m <= 2) {
    y--;
    m += 12;
  }
  int a = y / 100;
  int b = 2 - a + (a / 4);
  int x1 = int(36525 * (y + 4716) / 100);
  int x2 = int(306001 * (m + 1) / 10000);
  int64_t iJD = int64_t((x1 + x2 + day + b - 1524.5) * 86400000);
  iJD += int64_t(hours) * 3600000 + int64_t(minutes) * 60000 + int64_t(seconds) * 1000 + millis;
  return double(iJD) / 86400000.0;
}

CalendarParts splitJulianDay(double jd) {
  // The engine's computeYMD and computeHMS on the day rounded to the millisecond.
  int64_t iJD = int64_t(jd * 86400000.0 + 0.5);
  CalendarParts p{};
  int Z = int((iJD + 43200000) / 86400000);
  int A = int((Z - 1867216.25) / 36524.25);
  A = Z + 1 + A - (A / 4);
  int B = A + 1524;
  int C = int((B - 122.1) / 365.25);
  int D = (36525 * (C & 32767)) / 100;
  int E = int((B - D) / 30.6001);
  int X1 = int(30.6001 * E);
  p.day = B - D - X1;
  p.month = E < 14 ? E - 1 : E - 13;
  p.year = p.month > 2 ? C - 4716 : C - 4715;
  int64_t dayMs = (iJD + 43200000) % 86400000;
  p.hours = int(dayMs / 3600000);
  p.minutes = int(dayMs / 60000 % 60);
  p.seconds = int(dayMs / 1000 % 60);
  p.millis = int(dayMs % 1000);
  return p;
}

}  // namespace qz::storage::sql
