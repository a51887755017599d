/*
 * Turns JSON text into area lists and an answer back into text. Reading takes two passes: Parser
 * first builds a tree of Value nodes from the whole text, then area() checks the shape of each
 * entry and copies its numbers out. Syntax errors therefore name a byte offset, while shape errors
 * name the index of the message. Failure travels up as false through each level, and the caller's
 * list grows by one complete message at a time.
 */
#include "MessageJson.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace qz::recogniser {

namespace {

// The JSON values the messages use: numbers and arrays; anything else is
// read (so a file with a stray null still parses) and refused where it stands.
struct Value {
  enum class Kind { Number, Array, Other } kind = Kind::Other;
  double number = 0;
  std::vector<Value> items;
};

// Bounds the recursion of value(). The messages need five levels (list, message, area, strokes,
// stroke); sixteen nested arrays still parse, and a seventeenth is refused.
constexpr int kMaxDepth = 16;

class Parser {
 public:
  explicit Parser(const std::string& t) : text_(t) {}

  bool value(Value& out, int depth) {
    space();
    if (at_ >= text_.size()) return fail("unexpected end");
    char c = text_[at_];
    if (c == '[') {
      if (depth >= kMaxDepth) return fail("arrays nested too deep");
      ++at_;
      out.kind = Value::Kind::Array;
      space();
      if (peek(']')) {
        ++at_;
        return true;
      }
      for (;;) {
        // The element is added before it is parsed, so after a comma a value must follow: "[1,]"
        // fails on the bracket.
        out.items.emplace_back();
        if (!value(out.items.back(), depth + 1)) return false;
        space();
        if (peek(',')) {
          ++at_;
          continue;
        }
        if (peek(']')) {
          ++at_;
          return true;
        }
        return fail("expected , or ]");
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* start = text_.c_str() + at_;
      char* end = nullptr;
      out.number = std::strtod(start, &end);
      if (end == start) return fail("bad number");
      at_ += size_t(end - start);
      out.kind = Value::Kind::Number;
      return true;
    }
    // These words leave `kind` at Other, so they parse here but are refused by area() or
    // readMessages().
    for (const char* word : {"null", "true", "false"}) {
      size_t n = std::char_traits<char>::length(word);
      if (text_.compare(at_, n, word) == 0) {
        at_ += n;
        return true;
      }
    }
    if (c == '"') {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      // That skip can carry `at_` past the end, hence the >= below.
      for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_)
        if (text_[at_] == '\\') ++at_;
      if (at_ >= text_.size()) return fail("unterminated string");
      ++at_;
      return true;
    }
    return fail("unexpected character");
  }

  bool finish() {
    space();
    return at_ == text_.size() || fail("text after the array");
  }

  std::string error;

 private:
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) ++at_;
  }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool fail(const char* why) {
    // Only the first failure is kept, with the offset where parsing stopped.
    if (error.empty()) error = std::string(why) + " at byte " + std::to_string(at_);
    return false;
  }

  // Held by reference: the text must outlive the parser.
  const std::string& text_;
  size_t at_ = 0;
};

bool number(const Value& v, double& out) {
  if (v.kind != Value::Kind::Number) return false;
  out = v.number;
  return true;
}

bool area(const Value& v, Area& out) {
  if (v.kind != Value::Kind::Array || v.items.size() != 6 || v.items[0].kind != Value::Kind::Array) return false;
  for (const Value& s : v.items[0].items) {
    if (s.kind != Value::Kind::Array) return false;
    std::vector<double> xy;
    xy.reserve(s.items.size());
    for (const Value& n : s.items) {
      double d;
      if (!number(n, d)) return false;
      xy.push_back(d);
    }
    out.strokes.push_back(std::move(xy));
  }
  double sprite = 0;
  if (!number(v.items[1], out.left) || !number(v.items[2], out.top) || !number(v.items[3], out.right) ||
      !number(v.items[4], out.bottom) || !number(v.items[5], sprite))
    return false;
  // The range is tested before the cast, as converting a double that does not fit is undefined.
  // 3.7 becomes 3; a negative number, NaN or 4294967296 becomes 999.
  out.spriteIndex = sprite >= 0 && sprite < 4294967296.0 ? uint32_t(sprite) : 999;
  return true;
}

}  // namespace

bool readMessages(const std::string& text, std::vector<std::vector<Area>>& messages, std::string* error) {
  Parser p(text);
  Value root;
  if (!p.value(root, 0) || !p.finish()) {
    if (error) *error = p.error;
    return false;
  }
  if (root.kind != Value::Kind::Array) {
    if (error) *error = "the file is not an array of messages";
    return false;
  }
  for (size_t i = 0; i < root.items.size(); ++i) {
    const Value& m = root.items[i];
    std::vector<Area> areas;
    bool ok = m.kind == Value::Kind::Array;
    for (size_t k = 0; ok && k < m.items.size(); ++k) {
      areas.emplace_back();
      ok = area(m.items[k], areas.back());
    }
    if (!ok) {
      if (error) *error = "message " + std::to_string(i) + " is not an area list";
      return false;
    }
    // Reached only when every area was good, so a message that fails halfway adds nothing.
    messages.push_back(std::move(areas));
  }
  return true;
}

std::string answerJson(const Answer& answer) {
  std::string s = "[";
  for (size_t i = 0; i < answer.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(answer[i]);
  }
  return s + "]";
}

}  // namespace qz::recogniser
