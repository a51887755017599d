#include "storage/sql/StoreChecks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "storage/sql/SqlEngine.h"

namespace qz::storage::sql {

namespace {

// Just enough of the engine's tokens to tell the shape of an INSERT; the engine has already accepted the text.
struct Token {
  enum Kind : uint8_t { End, Word, Name, String, Number, Parameter, Punct, Bad };
  Kind kind = End;
  std::string text;  ///< as written; a quoted name or string without its quotes
  const char* start = nullptr;  ///< where it is in the text
  const char* end = nullptr;
};

class Tokens {
 public:
  explicit Tokens(const char* sql) : p_(sql ? sql : "") {}

  Token next() {
    skipSpace();
    const char* start = p_;
    Token t = read();
    t.start = start;
    t.end = p_;
    return t;
  }

 private:
  Token read() {
    Token t;
    const char c = *p_;
    if (!c) return t;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::string text;
      for (++p_;; ++p_) {
        if (!*p_) return bad();
        if (*p_ == close) {
          if (close != ']' && p_[1] == close) {
            text.push_back(close);
            ++p_;
            continue;
          }
          ++p_;
          break;
        }
        text.push_back(*p_);
      }
      t.kind = c == '\'' ? Token::String : Token::Name;
      t.text = std::move(text);
      return t;
    }
    if (isWordStart(c)) {
      while (isWordPart(*p_)) t.text.push_back(*p_++);
      t.kind = Token::Word;
      return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(p_[1])))) {
      while (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '.' ||
             ((*p_ == '+' || *p_ == '-') && (p_[-1] == 'e' || p_[-1] == 'E')))
        t.text.push_back(*p_++);
      t.kind = Token::Number;
      return t;
    }
    if (c == '?') {
      t.text.push_back(*p_++);
      while (std::isdigit(static_cast<unsigned char>(*p_))) t.text.push_back(*p_++);
      t.kind = Token::Parameter;
      return t;
    }
    if (c == ':' || c == '@' || c == '$') {
      t.text.push_back(*p_++);
      while (isWordPart(*p_)) t.text.push_back(*p_++);
      // The engine's other forms of a name ("$a::b", "$a(x)") are not followed here.
      if (t.text.size() == 1 || *p_ == ':' || *p_ == '(') return bad();
      t.kind = Token::Parameter;
      return t;
    }
    t.kind = Token::Punct;
    t.text.push_back(*p_++);
    // Two-character operators do not matter to the shape; they pass as two punctuation tokens.
    return t;
  }

  static bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
  static bool isWordPart(char c) { return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }
  void skipSpace() {
    for (;;) {
      while (*p_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
      if (p_[0] == '-' && p_[1] == '-') {
        while (*p_ && *p_ != '\n') ++p_;
      } else if (p_[0] == '/' && p_[1] == '*') {
        p_ += 2;
        while (*p_ && !(p_[0] == '*' && p_[1] == '/')) ++p_;
        if (*p_) p_ += 2;
      } else {
        return;
      }
    }
  }
  Token bad() {
    Token t;
    t.kind = Token::Bad;
    p_ += std::char_traits<char>::length(p_);
    return t;
  }
  const char* p_;
};

bool isWord(const Token& t, const char* word) {
  return t.kind == Token::Word && sqlite3_stricmp(t.text.c_str(), word) == 0;
}
bool isPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text.size() == 1 && t.text[0] == c; }
bool isName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Name || t.kind == Token::String; }

// [database.]table from `t` on; `t` becomes the token after it. False when no name stands there.
bool readTableName(Tokens& in, Token& t, std::string* database, std::string* table) {
  if (!isName(t)) return false;
  *table = t.text;
  t = in.next();
  if (isPunct(t, '.')) {
    t = in.next();
    if (!isName(t)) return false;
    *database = std::move(*table);
    *table = t.text;
    t = in.next();
  }
  return true;
}

// The columns of `table` in their order, through a query of all of them (internal SQL).
bool tableColumns(sqlite3* db, const std::string& database, const std::string& table, std::vector<std::string>* out) {
  std::string sql = "SELECT * FROM ";
  if (!database.empty()) sql += quoteIdentifier(database) + ".";
  sql += quoteIdentifier(table);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK || !st) {
    sqlite3_finalize(st);
    return false;
  }
  for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
    const char* name = sqlite3_column_name(st, i);
    out->emplace_back(name ? name : "");
  }
  sqlite3_finalize(st);
  return true;
}

}  // namespace

namespace {

// The affinity of each of `columns`; false when one is not a column of a table (a view's, or none).
bool columnAffinities(sqlite3* db, const std::string& database, const std::string& table,
                      const std::vector<std::string>& columns, std::vector<char>* out) {
  for (const std::string& column : columns) {
    const char* type = nullptr;
    if (sqlite3_table_column_metadata(db, database.empty() ? nullptr : database.c_str(), table.c_str(), column.c_str(),
                                      &type, nullptr, nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
    out->push_back(!type || !*type ? 'b' : declaredTypeAffinity(type));
  }
  return true;
}

// Parameters numbered as the engine numbers them: "?" one above the highest so far, "?N" N, a name where the
// engine put it.
class ParameterNumbers {
 public:
  explicit ParameterNumbers(sqlite3_stmt* statement) : statement_(statement) {}
  int32_t of(const Token& p) {
    int32_t index = 0;
    if (p.text == "?") index = highest_ + 1;
    else if (p.text[0] == '?') index = int32_t(std::strtol(p.text.c_str() + 1, nullptr, 10));
    else index = sqlite3_bind_parameter_index(statement_, p.text.c_str());
    highest_ = std::max(highest_, index);
    return index;
  }

 private:
  sqlite3_stmt* statement_;
  int32_t highest_ = 0;
};

// UPDATE [OR action] [database.]table SET column = value, ... [WHERE condition]: the bare parameters of the
// values, and a query that gives a row when the condition holds for one (parameters as "?N" of the statement).
std::vector<StoreTarget> updateTargets(sqlite3* db, sqlite3_stmt* statement, Tokens& in, std::string* rowQuery) {
  std::vector<StoreTarget> none;
  Token t = in.next();
  if (isWord(t, "OR")) {
    (void)in.next();
    t = in.next();
  }
  std::string database, table;
  if (!readTableName(in, t, &database, &table)) return none;
  if (!isWord(t, "SET")) return none;
  ParameterNumbers numbers(statement);
  std::vector<std::string> columns;
  std::vector<int32_t> parameters;  // 0: the value is no bare parameter
  for (;;) {
    t = in.next();
    if (!isName(t)) return none;
    columns.push_back(t.text);
    if (!isPunct(in.next(), '=')) return none;
    int depth = 0, tokens = 0;
    int32_t sole = 0;
    for (;;) {
      t = in.next();
      if (t.kind == Token::Bad) return none;
      if (depth == 0 && (t.kind == Token::End || isPunct(t, ',') || isPunct(t, ';') || isWord(t, "WHERE"))) break;
      if (depth == 0 && (isWord(t, "FROM") || isWord(t, "ORDER") || isWord(t, "LIMIT") || isWord(t, "RETURNING")))
        return none;
      if (isPunct(t, '(')) ++depth;
      if (isPunct(t, ')')) --depth;
      ++tokens;
      if (t.kind == Token::Parameter) {
        const int32_t index = numbers.of(t);
        if (index <= 0) return none;
        sole = tokens == 1 ? index : 0;
      }
    }
    parameters.push_back(tokens == 1 ? sole : 0);
    if (!isPunct(t, ',')) break;
  }
  // The condition as written, from its first token to its last, each parameter written with its number.
  std::string condition;
  if (isWord(t, "WHERE")) {
    const char* copied = nullptr;
    const char* last = nullptr;
    for (;;) {
      t = in.next();
      if (t.kind == Token::Bad) return none;
      if (t.kind == Token::End || isPunct(t, ';')) break;
      if (isWord(t, "ORDER") || isWord(t, "LIMIT") || isWord(t, "RETURNING")) return none;
      if (!copied) copied = t.start;
      if (t.kind == Token::Parameter) {
        const int32_t index = numbers.of(t);
        if (index <= 0) return none;
        condition.append(copied, t.start);
        condition += "?" + std::to_string(index);
        copied = t.end;
      }
      last = t.end;
    }
    if (!last) return none;
    if (last > copied) condition.append(copied, last);
  }
  if (isPunct(t, ';')) t = in.next();
  if (t.kind != Token::End) return none;
  std::vector<char> affinities;
  if (!columnAffinities(db, database, table, columns, &affinities)) return none;
  std::vector<StoreTarget> targets;
  for (size_t i = 0; i < columns.size(); ++i)
    if (parameters[i] > 0) targets.push_back({parameters[i], affinities[i]});
  if (rowQuery) {
    // The limit on a line of its own: a line comment inside the condition ends before it.
    *rowQuery = "SELECT 1 FROM " + (database.empty() ? std::string() : quoteIdentifier(database) + ".") +
                quoteIdentifier(table) + (condition.empty() ? std::string(" LIMIT 1") : " WHERE " + condition + "\n LIMIT 1");
  }
  return targets;
}

}  // namespace

std::vector<StoreTarget> storeTargets(sqlite3* db, sqlite3_stmt* statement, std::string* rowQuery) {
  std::vector<StoreTarget> none;
  if (rowQuery) rowQuery->clear();
  if (!db || !statement) return none;
  Tokens in(sqlite3_sql(statement));
  Token t = in.next();
  if (isWord(t, "UPDATE")) return updateTargets(db, statement, in, rowQuery);
  // INSERT [OR action] INTO, or REPLACE INTO.
  if (isWord(t, "INSERT")) {
    t = in.next();
    if (isWord(t, "OR")) {
      (void)in.next();
      t = in.next();
    }
  } else if (isWord(t, "REPLACE")) {
    t = in.next();
  } else {
    return none;
  }
  if (!isWord(t, "INTO")) return none;
  // [database.]table
  t = in.next();
  std::string database, table;
  if (!readTableName(in, t, &database, &table)) return none;
  // [(column, ...)]
  std::vector<std::string> columns;
  if (isPunct(t, '(')) {
    for (;;) {
      t = in.next();
      if (!isName(t)) return none;
      columns.push_back(t.text);
      t = in.next();
      if (isPunct(t, ')')) break;
      if (!isPunct(t, ',')) return none;
    }
    t = in.next();
  }
  if (!isWord(t, "VALUES")) return none;
  if (columns.empty() && !tableColumns(db, database, table, &columns)) return none;
  // Each column's affinity; a view (no table columns) is no target of a store.
  std::vector<char> affinities;
  if (!columnAffinities(db, database, table, columns, &affinities)) return none;
  // (value, ...) [, (value, ...)] ...: a value that is a parameter alone is a target.
  std::vector<StoreTarget> targets;
  ParameterNumbers numbers(statement);
  for (;;) {
    t = in.next();
    if (!isPunct(t, '(')) return none;
    size_t column = 0;
    for (;;) {
      // One value: its tokens up to the ',' or ')' at this level.
      int depth = 0;
      int tokens = 0;
      int32_t sole = 0;
      for (;;) {
        t = in.next();
        if (t.kind == Token::End || t.kind == Token::Bad) return none;
        if (depth == 0 && (isPunct(t, ',') || isPunct(t, ')'))) break;
        if (isPunct(t, '(')) ++depth;
        if (isPunct(t, ')')) --depth;
        ++tokens;
        if (t.kind == Token::Parameter) {
          const int32_t index = numbers.of(t);
          if (index <= 0) return none;
          sole = tokens == 1 ? index : 0;
        }
      }
      if (column >= affinities.size()) return none;
      if (tokens == 1 && sole > 0) targets.push_back({sole, affinities[column]});
      ++column;
      if (isPunct(t, ')')) break;
    }
    if (column != affinities.size()) return none;
    t = in.next();
    if (isPunct(t, ',')) continue;
    // Nothing may follow but the end: an upsert or RETURNING clause makes the store another question.
    if (isPunct(t, ';')) t = in.next();
    if (t.kind != Token::End) return none;
    return targets;
  }
}

bool numericText(const std::string& text, double* value, bool* isInteger) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int digits = 0;
  bool integer = true;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  if (p < end && *p == '.') {
    integer = false;
    ++p;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    integer = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int exponent = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p, ++exponent;
    if (exponent == 0) return false;
  }
  const char* last = p;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (p != end) return false;
  const std::string number(start, last);
  *value = std::strtod(number.c_str(), nullptr);
  // An integer literal too large for 64 bits is a REAL to the engine.
  *isInteger = integer && std::fabs(*value) < 9.2e18;
  return true;
}

int32_t storeConversionFailure(sqlite3* db, char affinity, const StoreValue& value, double* stored,
                               bool* converted) {
  if (converted) *converted = false;
  auto store = [&](double number) {
    if (stored) *stored = number;
    if (converted) *converted = true;
  };
  if (value.kind == StoreValue::Null) return 0;
  auto fraction = [](double v) { return !(std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18); };
  switch (affinity) {
    case 'c':
    case 'd':
    case 'e': {
      double number = value.number;
      bool integer = !fraction(number);
      if (value.kind == StoreValue::Blob) return 2300;
      if (value.kind == StoreValue::Text && !numericText(value.text, &number, &integer)) return 2300;
      if (affinity == 'd' && fraction(number)) return 2302;
      return 0;
    }
    case 'f': {
      if (value.kind != StoreValue::Text) return 0;
      // The engine's own date parser, as its julianday function reads a text.
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT julianday(?1)", -1, &st, nullptr) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return 0;
      }
      sqlite3_bind_text(st, 1, value.text.data(), int(value.text.size()), SQLITE_STATIC);
      const bool date = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL &&
                        sqlite3_column_double(st, 0) != 0;
      const double day = date ? sqlite3_column_double(st, 0) : 0;
      sqlite3_finalize(st);
      if (!date) return 2301;
      store(day);
      return 0;
    }
    case 'g':
      if (value.kind == StoreValue::Text) store(value.text.empty() ? 0 : 1);
      else if (value.kind == StoreValue::Number && value.number != 0 && value.number != 1) store(1);
      return 0;
    default: return 0;
  }
}

std::string byteArrayHeader(size_t length) {
  if (length >= (size_t{1} << 28)) return {};
  const uint32_t v = uint32_t(length) * 2 + 1;
  std::string out(1, char(12));
  // Seven bits a byte, high bit set on all but the last; a fourth byte carries eight.
  if (v < 0x80) {
    out.push_back(char(v));
  } else if (v < 0x4000) {
    out += {char(0x80 | v >> 7), char(v & 0x7F)};
  } else if (v < 0x200000) {
    out += {char(0x80 | v >> 14), char(0x80 | (v >> 7 & 0x7F)), char(v & 0x7F)};
  } else {
    out += {char(0x80 | v >> 22), char(0x80 | (v >> 15 & 0x7F)), char(0x80 | (v >> 8 & 0x7F)), char(v & 0xFF)};
  }
  return out;
}

const char* storeConversionMessage(int32_t detailId) {
  switch (detailId) {
    case 2414: return "could not convert blob value to ByteArray without loss of data.";
    case 2300: return "could not convert text value to numeric value.";
    case 2301: return "could not convert string value to date";
    case 2302: return "could not convert floating point value to integer without loss of data.";
    default: return "";
  }
}

}  // namespace qz::storage::sql
