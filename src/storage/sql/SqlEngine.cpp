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

// The first `count` keywords of a statement text, upper-cased; comments and white space between them are
// skipped. Fewer when something else comes first.
std::vector<std::string> leadingKeywords(const char16_t* text, size_t count) {
  std::vector<std::string> words;
  const char16_t* p = text;
  while (words.size() < count) {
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
    std::string word;
    while (*p < 128 && std::isalpha(int(*p))) word.push_back(char(std::toupper(int(*p++))));
    if (word.empty()) break;
    words.push_back(std::move(word));
  }
  return words;
}

std::string firstKeyword(const char16_t* text) {
  std::vector<std::string> words = leadingKeywords(text, 1);
  return words.empty() ? std::string() : words[0];
}

// Whether `text` names `table` with `database` before it ("main.sqlite_master", quotes and case as
// written): the authorizer names the database whether or not the text did.
bool textNamesDatabase(const char16_t* text, const char* database, const char* table) {
  if (!text || !database || !table) return false;
  const size_t dbLength = std::strlen(database), tableLength = std::strlen(table);
  auto sameAt = [](const char16_t* at, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (at[i] >= 128 || std::tolower(int(at[i])) != std::tolower(uint8_t(word[i]))) return false;
    return true;
  };
  auto isQuote = [](char16_t c) { return c == '"' || c == '`' || c == '[' || c == ']' || c == '\''; };
  size_t length = 0;
  while (text[length]) ++length;
  for (size_t at = 0; at + tableLength <= length; ++at) {
    if (!sameAt(text + at, table, tableLength)) continue;
    // Back from the table's name: a quote, spaces, the dot, spaces, a quote, the database's name.
    size_t p = at;
    if (p > 0 && isQuote(text[p - 1])) --p;
    while (p > 0 && text[p - 1] == ' ') --p;
    if (p == 0 || text[p - 1] != '.') continue;
    --p;
    while (p > 0 && text[p - 1] == ' ') --p;
    if (p > 0 && isQuote(text[p - 1])) --p;
    if (p >= dbLength && sameAt(text + p - dbLength, database, dbLength)) return true;
  }
  return false;
}

int applicationAuthorizer(void* data, int action, const char* a1, const char* a2, const char* a3, const char*) {
  auto* state = static_cast<ApplicationAuthorizer*>(data);
  state->asked.fetch_add(1, std::memory_order_relaxed);
  if (!state->armedHere()) return SQLITE_OK;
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
        if (textNamesDatabase(state->text, a3, a1))
          return refuse(2013, std::string("no such table: '") + a3 + "." + a1 + "'", {a3, a1});
        return refuse(2013, std::string("no such table: '") + a1 + "'", {a1});
      }
      break;
    default: break;
  }
  (void)a2;
  // The statement's kind is its first action but for the parts of an expression: an UPDATE resolves what its
  // SET reads (columns, functions, subqueries) before it asks to write, so those name no statement, and a
  // select asked first is a subquery of the write that follows.
  const auto part = [](int a) { return a == SQLITE_READ || a == SQLITE_FUNCTION || a == SQLITE_RECURSIVE; };
  const bool write = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
  if (state->kind == -1 || (part(state->kind) && (write || action == SQLITE_SELECT)) ||
      (state->kind == SQLITE_SELECT && write))
    state->kind = action;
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


// Engine messages that are their detail's whole text.
struct ExactMessage {
  std::string_view text;
  int32_t id;
};
constexpr ExactMessage kExactMessages[] = {
    {"parser stack overflow", 2001},
    {"a NATURAL join may not have an ON or USING clause", 2009},
    {"no tables specified", 2014},
    {"too many columns in result set", 2015},
    {"too many terms in ORDER BY clause", 2017},
    // The engine now takes HAVING without GROUP BY in an aggregate query; the rest is this check.
    {"HAVING clause on a non-aggregate query", 2023},
    {"aggregate functions are not allowed in the GROUP BY clause", 2024},
    {"DISTINCT aggregates must have exactly one argument", 2025},
    {"too many terms in compound SELECT", 2026},
    {"temporary trigger may not have qualified name", 2028},
    {"cannot create triggers on virtual tables", 2029},
    {"cannot create trigger on system table", 2031},
    {"at most 64 tables in a join", 2044},
    {"Cannot add a PRIMARY KEY column", 2046},
    {"Cannot add a UNIQUE column", 2047},
    {"Cannot add a NOT NULL column with default value NULL", 2048},
    {"Cannot add a column with non-constant default", 2049},
    {"Cannot add a column to a view", 2050},
    {"temporary table name must be unqualified", 2060},
    {"AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", 2066},
    {"parameters are not allowed in views", 2068},
    {"number of columns in foreign key does not match the number of columns in the referenced table", 2074},
    {"views may not be indexed", 2077},
    {"virtual tables may not be indexed", 2078},
    {"conflicting ON CONFLICT clauses specified", 2080},
    {"index associated with UNIQUE or PRIMARY KEY constraint cannot be dropped", 2082},
    {"unable to identify the object to be reindexed", 2087},
    {"too many SQL variables", 2091},
    {"subqueries prohibited in CHECK constraints", 2096},
    {"parameters prohibited in CHECK constraints", 2097},
    {"RAISE() may only be used within a trigger-program", 2099},
    {"statement too long", 2102},
    {"attached databases must use the same text encoding as main database", 2108},
    {"cannot ATTACH database within transaction", 2105},
    {"out of memory", 2200},
    {"cannot DETACH database within transaction", 2202},
    {"unsupported file format", 2208},
    {"cannot commit transaction - SQL statements in progress", 2304},
    {"database table is locked", 2305},
    {"string or blob too big", 2307},
    {"virtual tables may not be altered", 2503},
    {"cannot start a transaction within a transaction", 2509},
    {"cannot rollback - no transaction is active", 2510},
    {"cannot commit - no transaction is active", 2511},
    {"qualified table names are not allowed on INSERT, UPDATE, and DELETE statements within triggers", 2512},
    {"the INDEXED BY clause is not allowed on UPDATE or DELETE statements within triggers", 2513},
    {"the NOT INDEXED clause is not allowed on UPDATE or DELETE statements within triggers", 2514},
};

// Engine messages that name one thing between a fixed start and end: the name is the detail's argument and
// stands between single quotes in its text.
struct OneNameMessage {
  std::string_view prefix, suffix;
  int32_t id;
  bool dropCallParentheses = false;  ///< a function named as "f()"
};
constexpr OneNameMessage kOneNameMessages[] = {
    {"near ", ": syntax error", 2003},
    {"too many arguments on function ", "", 2002},
    {"cannot join using column ", " - column not present in both tables", 2011},
    {"too many columns on ", "", 2015},
    {"too many columns in ", "", 2015},
    {"ORDER BY clause should come after ", " not before", 2020},
    {"LIMIT clause should come after ", " not before", 2021},
    {"SELECTs to the left and right of ", " do not have the same number of result columns", 2022},
    {"trigger ", " already exists", 2030},
    {"cannot create INSTEAD OF trigger on table: ", "", 2033},
    {"no such trigger: ", "", 2034},
    {"no such column: ", "", 2036},
    {"table ", " may not be altered", 2045},
    {"table ", " already exists", 2061},
    {"index ", " already exists", 2062},
    {"duplicate column name: ", "", 2064},
    {"table ", " has more than one primary key", 2065},
    {"no such collation sequence: ", "", 2067},
    {"view ", " is circularly defined", 2069},
    {"table ", " may not be dropped", 2070},
    {"use DROP VIEW to delete view ", "", 2071},
    {"use DROP TABLE to delete table ", "", 2072},
    {"unknown column ", " in foreign key definition", 2075},
    {"table ", " may not be indexed", 2076},
    {"no such index: ", "", 2081},
    {"table ", " may not be modified", 2088},
    {"cannot modify ", " because it is a view", 2089},
    {"misuse of aliased aggregate ", "", 2092},
    {"no such function: ", "", 2094},
    {"wrong number of arguments to function ", "", 2095, true},
    {"database ", " is already in use", 2106},
    {"no such view: ", "", 2058},
    {"cannot detach database ", "", 2203},
    {"database ", " is locked", 2204},
    {"unrecognized token: ", "", 2209},
    {"database table is locked: ", "", 2305},
    {"object name reserved for internal use: ", "", 2402},
    {"view ", " may not be altered", 2403},
    {"default value of column ", " is not constant", 2404},
    {"misuse of aggregate function ", "", 2406, true},
    {"misuse of aggregate: ", "", 2407, true},
    {"no such savepoint: ", "", 2508},
    {"a JOIN clause is required before ", "", 2515},
    {"no such module: ", "", 2501},
};

// The engine's own table a failed schema statement names in `message` ("table sqlite_master may not be
// dropped", for DROP VIEW too, or a trigger on one, whose name the statement text gives after ON), or empty.
std::string refusedEngineTable(std::string_view message, const char16_t* text) {
  for (std::string_view suffix : {" may not be dropped", " may not be altered", " may not be indexed",
                                  " may not be modified"}) {
    std::string_view name;
    if (between(message, "table ", suffix, &name) && hiddenName(std::string(name).c_str())) return std::string(name);
  }
  if (message != "cannot create trigger on system table") return {};
  // CREATE [TEMP] TRIGGER [IF NOT EXISTS] name [BEFORE|AFTER|INSTEAD OF] event [OF columns] ON [database.]table
  std::string name;
  bool sawOn = false;
  for (const char16_t* p = text; *p;) {
    if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
      continue;
    }
    if (p[0] == '/' && p[1] == '*') {
      for (p += 2; *p && !(p[0] == '*' && p[1] == '/');) ++p;
      if (*p) p += 2;
      continue;
    }
    if (*p == '"' || *p == '`' || *p == '[' || *p == '\'') {
      const char16_t close = *p == '[' ? u']' : *p;
      std::string word;
      for (++p; *p && !(*p == close && p[1] != close); ++p) {
        if (*p == close) ++p;
        word.push_back(char(*p < 128 ? *p : '?'));
      }
      if (*p) ++p;
      if (sawOn) name = word;
      if (sawOn && *p != '.') break;
      continue;
    }
    if (*p < 128 && (std::isalnum(int(*p)) || *p == '_')) {
      std::string word;
      while (*p < 128 && (std::isalnum(int(*p)) || *p == '_')) word.push_back(char(*p++));
      if (sawOn) {
        name = word;
        if (*p != '.') break;
      } else if (strcasecmp(word.c_str(), "on") == 0) {
        sawOn = true;
      }
      continue;
    }
    ++p;
  }
  return hiddenName(name.c_str()) ? name : std::string();
}
}  // namespace

constexpr std::string_view kOnlyOneColumn = " should reference only one column of table ";

SqlErrorDetail engineDetail(sqlite3* db) {
  SqlErrorDetail d;
  if (!db) {
    d.set(-1, "out of memory");
    return d;
  }
  // A call out of order leaves the handle's own failure in place; scripts see the old engine's words for it.
  if (sqlite3_errcode(db) == SQLITE_MISUSE) {
    d.set(-1, "library routine called out of sequence");
    return d;
  }
  const char* raw = sqlite3_errmsg(db);
  std::string_view m = raw ? raw : "";
  d.set(-1, std::string(m));
  // Constraint failures are told apart by the engine's extended code, their texts being alike.
  switch (sqlite3_extended_errcode(db)) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      if (startsWith(m, "UNIQUE constraint failed: ")) {
        d.set(2410, "PRIMARY KEY must be unique");
        return d;
      }
      break;
    case SQLITE_CONSTRAINT_TRIGGER: d.id = 2412; return d;
    default: break;
  }
  for (const ExactMessage& e : kExactMessages) {
    if (m == e.text) {
      d.id = e.id;
      return d;
    }
  }
  std::string_view x;
  // A column named with its table: the table column form, the table (with its database) and the column.
  if (between(m, "no such column: ", "", &x) && x.rfind('.') != std::string_view::npos && x.front() != '"') {
    const size_t dot = x.rfind('.');
    d.set(2036, "no such table column: " + quoted(x),
          {std::string(x.substr(0, dot)), std::string(x.substr(dot + 1))});
    return d;
  }
  for (const OneNameMessage& e : kOneNameMessages) {
    if (between(m, e.prefix, e.suffix, &x)) {
      // The engine puts some names between double quotes or brackets: the scripts' messages put each between single
    // quotes.
      if (x.size() >= 2 && ((x.front() == '"' && x.back() == '"') || (x.front() == '[' && x.back() == ']')))
        x = x.substr(1, x.size() - 2);
      if (e.dropCallParentheses && x.size() > 2 && x.substr(x.size() - 2) == "()") x.remove_suffix(2);
      d.set(e.id, std::string(e.prefix) + quoted(x) + std::string(e.suffix), {std::string(x)});
      return d;
    }
  }
  auto one = [&](int32_t id, std::string prefix, std::string_view name, std::string suffix = {}) {
    d.set(id, prefix + quoted(name) + suffix, {std::string(name)});
  };
  if (between(m, "no such table: ", "", &x)) {
    size_t dot = x.find('.');
    if (dot == std::string_view::npos) {
      one(2013, "no such table: ", x);
    } else {
      d.set(2013, "no such table: " + quoted(x), {std::string(x.substr(0, dot)), std::string(x.substr(dot + 1))});
    }
  } else if (between(m, "UNIQUE constraint failed: index ", "", &x)) {
    // A unique index on expressions names no columns.
    d.set(2413, "indexed columns are not unique");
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
  } else if (between(m, "no such database: ", "", &x) || between(m, "unknown database ", "", &x)) {
    one(2408, "no such database: ", x);
  } else if (m.find(" BY term out of range - should be between 1 and ") != std::string_view::npos) {
    d.id = 2016;
  } else if (m.find(" ORDER BY term does not match any column in the result set") != std::string_view::npos) {
    d.id = 2019;
  } else if (startsWith(m, "too many attached databases - max ")) {
    d.id = 2104;
  } else if (startsWith(m, "ambiguous column name")) {
    d.set(2093, "ambiguous column name");
  } else if (startsWith(m, "sub-select returns ")) {
    d.id = 2012;
  } else if (between(m, "too many terms in ", " BY clause", &x)) {
    one(2027, "too many terms in ", x, " BY clause");
  } else if (between(m, "variable number must be between ?1 and ?", "", &x)) {
    d.set(2090, std::string(m), {std::string(x)});
  } else if (between(m, "unknown join type: ", "", &x)) {
    // The join's keywords as written, each an argument.
    std::vector<std::string> words;
    for (std::string_view rest = x; !rest.empty();) {
      size_t space = rest.find(' ');
      if (space != 0) words.emplace_back(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
    d.set(2007, "unknown join type: " + quoted(x), words);
  } else if (between(m, "cannot create ", "", &x) && x.find(" trigger on view: ") != std::string_view::npos) {
    const size_t at = x.find(" trigger on view: ");
    std::string when(x.substr(0, at)), view(x.substr(at + 18));
    d.set(2032, "cannot create " + when + " trigger on view: " + quoted(view), {when, view});
  } else if (m.find(' ') < m.find(" cannot reference objects in database ") &&
             m.find(" cannot reference objects in database ") != std::string_view::npos) {
    // "view V cannot reference objects in database D": kind, object, database.
    const size_t space = m.find(' '), at = m.find(" cannot reference objects in database ");
    std::string kind(m.substr(0, space)), object(m.substr(space + 1, at - space - 1)), database(m.substr(at + 38));
    d.set(2054, kind + " " + quoted(object) + " cannot reference objects in database " + quoted(database),
          {kind, object, database});
  } else if (between(m, "foreign key on ", "", &x) && x.find(kOnlyOneColumn) != std::string_view::npos) {
    const size_t at = x.find(kOnlyOneColumn);
    std::string column(x.substr(0, at)), table(x.substr(at + kOnlyOneColumn.size()));
    d.set(2073, "foreign key on " + quoted(column) + " should reference only one column of table " + quoted(table),
          {column, table});
  } else if (startsWith(m, "malformed database schema (")) {
    // "malformed database schema (NAME)", the engine's reason after it.
    const size_t close = m.find(')');
    if (close != std::string_view::npos) d.set(2207, std::string(m), {std::string(m.substr(27, close - 27))});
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

void installApplicationAuthorizer(sqlite3* db, ApplicationAuthorizer* authorizer) {
  authorizer->disarm();
  sqlite3_set_authorizer(db, applicationAuthorizer, authorizer);
}

int32_t prepareApplicationSql(sqlite3* db, const char16_t* text, sqlite3_stmt** out, int32_t* kind,
                              SqlErrorDetail* refusal, ApplicationAuthorizer* installed) {
  *out = nullptr;
  // VACUUM reaches no authorizer: it is told by its keyword.
  const std::string keyword = firstKeyword(text);
  if (keyword == "VACUUM") {
    refusal->set(2037, "VACUUM is not allowed from SQL.");
    return SQLITE_ERROR;
  }
  ApplicationAuthorizer own;
  ApplicationAuthorizer& state = installed ? *installed : own;
  state.text = text;
  state.definesSchema = keyword == "CREATE" || keyword == "DROP" || keyword == "ALTER";
  state.kind = -1;
  state.refusal = SqlErrorDetail{};
  state.arm();
  if (!installed) sqlite3_set_authorizer(db, applicationAuthorizer, &state);
  int32_t rc = sqlite3_prepare16_v2(db, text, -1, out, nullptr);
  state.disarm();
  state.text = nullptr;
  if (!installed) sqlite3_set_authorizer(db, nullptr, nullptr);
  // A text longer than the engine takes: its only reason to answer a prepare "too big".
  if (rc == SQLITE_TOOBIG) {
    refusal->set(2102, "statement too long");
    return rc;
  }
  if (rc != SQLITE_OK && state.refusal.id != -1) {
    *refusal = state.refusal;
    return SQLITE_ERROR;
  }
  // The engine refuses to drop, alter, index or put a trigger on its own tables before any authorizer call: in
  // application SQL those tables do not exist.
  if (rc != SQLITE_OK) {
    std::string hidden = refusedEngineTable(sqlite3_errmsg(db), text);
    if (!hidden.empty()) {
      const std::vector<std::string> words = leadingKeywords(text, 4);
      const bool dropsView = words.size() >= 2 && words[0] == "DROP" && words[1] == "VIEW";
      if (words.size() == 4 && words[0] == "DROP" && (words[1] == "TABLE" || dropsView) && words[2] == "IF" &&
          words[3] == "EXISTS") {
        // Dropping, if it exists, a table that does not: nothing to do. The same drop of a name no table can
        // have stands for it (internal SQL; the names of the engine's tables are refused to scripts' CREATE).
        *kind = state.kind;
        return sqlite3_prepare_v2(db, "DROP TABLE IF EXISTS temp.\"sqlite_\"", -1, out, nullptr);
      }
      if (dropsView) refusal->set(2058, "no such view: " + quoted(hidden), {hidden});
      else refusal->set(2013, "no such table: " + quoted(hidden), {hidden});
      return SQLITE_ERROR;
    }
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
