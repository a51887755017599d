/*
 * Parses the rules that select methods for trace output and tests methods against them.
 * parseVerboseMethodRule looks at the first character to choose between a number range, a pattern
 * and an exact name, and hands its caller a newly allocated rule. The rule's matches then turns an
 * untyped subject into a method and compares the display name or the global number.
 */
#include "vm/interp/VerboseFilters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vm/abc/AbcPool.h"
#include "vm/builtins/regexp/PcreRegex.h"
#include "vm/core/String.h"
#include "vm/object/MethodInfo.h"

namespace qz {

namespace {

/// The method a subject names, or null for other subjects (types).
MethodInfo* methodOf(const void* subject) {
  // The subject must have been a FinalizableObject pointer when it became a void pointer, because
  // the cast back is unchecked; only the dynamic cast after it tells methods from other objects.
  auto* object = static_cast<FinalizableObject*>(const_cast<void*>(subject));
  return subject ? dynamic_cast<MethodInfo*>(object) : nullptr;
}

std::string displayName(MethodInfo* m) {
  String* name = m->cachedName();
  return name ? std::string(Utf8StringCopy(name).c_str()) : std::string();
}

class ExactNameRule : public ExecPolicyRule {
 public:
  // text_ is built from name_ and not from the parameter, which is already moved from; this relies
  // on name_ being declared before text_.
  explicit ExactNameRule(std::string name)
      : name_(std::move(name)), text_("methods with a name that exactly matches '" + name_ + "'") {}
  bool matches(const void* subject) const override {
    MethodInfo* m = methodOf(subject);
    return m && displayName(m) == name_;
  }
  const char* text() const override { return text_.c_str(); }

 private:
  std::string name_;
  std::string text_;
};

class PatternRule : public ExecPolicyRule {
 public:
  explicit PatternRule(std::string pattern) : pattern_(std::move(pattern)) {
    valid_ = regex_.compile(reinterpret_cast<const uint8_t*>(pattern_.data()), pattern_.size(), PcreRegex::kUtf);
    if (valid_) {
      text_ = "methods with names matching '" + pattern_ + "'";
    } else {
      char message[256];
      regex_.errorMessage(message, sizeof message);
      text_ = std::string("*** REGULAR EXPRESSION PARSE ERROR *** : ") + message + " in : " + pattern_;
    }
  }
  bool matches(const void* subject) const override {
    MethodInfo* m = valid_ ? methodOf(subject) : nullptr;
    if (!m) return false;
    std::string name = displayName(m);
    PcreMatch match;
    return regex_.exec(reinterpret_cast<const uint8_t*>(name.data()), name.size(), 0, PcreRegex::kNoUtfCheck,
                       &match) >= 0;
  }
  const char* text() const override { return text_.c_str(); }

 private:
  std::string pattern_;
  std::string text_;
  mutable PcreRegex regex_;
  bool valid_ = false;
};

class RangeRule : public ExecPolicyRule {
 public:
  RangeRule(int64_t from, int64_t to) : from_(from), to_(to) {
    text_ = "methods processed in the range ";
    if (from_) text_ += std::to_string(from_);
    text_ += "-";
    if (to_) text_ += std::to_string(to_);
  }
  bool matches(const void* subject) const override {
    MethodInfo* m = methodOf(subject);
    if (!m) return false;
    auto* pool = dynamic_cast<AbcPool*>(m->pool());
    int64_t base = pool && pool->methodNumberBase() > 0 ? pool->methodNumberBase() : 0;
    // The global number is the pool's base plus the method's index: base 100 and index 5 give 105.
    // A base that is not positive counts as 0.
    int64_t n = base + m->methodIndex();
    // Zero marks an open end: 0 to 3 takes the numbers up to 3, and 7 to 0 takes 7 and above.
    if (from_ == 0) return n <= to_;
    return from_ <= n && (to_ == 0 || n <= to_);
  }
  const char* text() const override { return text_.c_str(); }

 private:
  int64_t from_;
  int64_t to_;
  std::string text_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int64_t readNumber(const char*& p) {
  int64_t v = std::atoi(p);
  while (isDigit(*p)) ++p;
  return v;
}

}  // namespace

ExecPolicyRule* parseVerboseMethodRule(const char** cursor) {
  const char* p = *cursor;
  ExecPolicyRule* rule;
  if (*p == '-') {
    ++p;
    rule = new RangeRule(0, readNumber(p));
  } else if (isDigit(*p)) {
    int64_t from = readNumber(p);
    if (*p == '-' && isDigit(p[1])) {
      ++p;
      rule = new RangeRule(from, readNumber(p));
    } else if (*p == '\0') {
      rule = new RangeRule(from, 0);
    } else {
      // A number followed by something else, such as the 5 in "5,9", selects that one method as
      // the range 5 to 5.
      rule = new RangeRule(from, from);
    }
  } else if (*p == '%') {
    const char* start = ++p;
    while (*p && *p != '%') ++p;
    rule = new PatternRule(std::string(start, p));
  } else {
    const char* start = p;
    while (*p && *p != ',') ++p;
    rule = new ExactNameRule(std::string(start, p));
  }
  // Step over what ended the rule: its separator or its closing '%'.
  if (*p) ++p;
  *cursor = p;
  return rule;
}

void installVerboseMethodFilters() { setExecPolicyRuleParser(&parseVerboseMethodRule); }

}  // namespace qz
