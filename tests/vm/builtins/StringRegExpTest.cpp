// String methods, their prototype functions and RegExp, against results made
// by node (string_fixtures.inc from gen_string_fixtures.js), plus the rules
// of this system that have no outside reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/GcSchedule.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/array/ArrayObject.h"
#include "memory/heap/FixedMalloc.h"
#include "vm/builtins/regexp/PcreRegex.h"
#include "vm/builtins/regexp/RegExpClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::test {
namespace {

struct StringCase {
  const char* method;
  const char* subject;
  const char* a1;
  const char* a2;
  const char* a3;
  const char* expected;
};
struct ExecCase {
  const char* source;
  const char* flags;
  const char* subject;
  int32_t lastIndex;
  const char* expected;
};
#include "string_fixtures.inc"

class StringRegExpTest : public BuiltinWorld {
 protected:
  ScriptValue u8(const char* text) {
    return stringToValue(core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text), int32_t(strlen(text))));
  }
  ScriptValue regexp(const char* source, const char* flags) {
    return construct(BuiltinClass::RegExp, {u8(source), u8(flags)});
  }
  // An argument code of the fixture table (see the generator).
  ScriptValue decode(const char* code) {
    switch (code[0]) {
      case 'n': return num(std::strtod(code + 1, nullptr));
      case 's': return u8(code + 1);
      case 'u': return kUndefinedValue;
      case 'z': return kNullObjectValue;
      case 'F': return get(get(classValue(BuiltinClass::String), "prototype"), "concat");
      case 'r': {
        const char* slash = std::strchr(code, '/');
        std::string flags(code + 1, slash);
        return regexp(slash + 1, flags.c_str());
      }
    }
    ADD_FAILURE() << "bad code " << code;
    return kUndefinedValue;
  }

  static std::string quote(String* s) {
    std::string out = "\"";
    char buf[8];
    for (int32_t i = 0; i < s->length(); ++i) {
      const char16_t c = s->charCodeAt(i);
      if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c < 0x20 || c > 0x7e) {
        snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
        out += buf;
      } else {
        out += char(c);
      }
    }
    return out + "\"";
  }
  // The result text of the generator's describe().
  std::string describe(ScriptValue v) {
    if (isUndefinedValue(v)) return "undefined";
    if (isNullValue(v)) return "null";
    if (isStringValue(v)) return quote(valueString(v));
    if (isObjectValue(v)) {
      auto* a = dynamic_cast<ArrayObject*>(valueObject(v));
      if (!a) return "<object " + text(v) + ">";
      std::string out;
      ScriptValue index = get(v, "index");
      if (!isUndefinedValue(index)) out = "@" + text(index);
      out += "[";
      for (uint32_t i = 0; i < a->getLength(); ++i) out += (i ? "," : "") + describe(a->getByIndex(i));
      return out + "]";
    }
    return text(v);
  }

  ScriptValue callWith(bool as3, ScriptValue receiver, const StringCase& c) {
    const char* codes[3] = {c.a1, c.a2, c.a3};
    int n = 0;
    while (n < 3 && codes[n]) ++n;
    ScriptValue a[3] = {kUndefinedValue, kUndefinedValue, kUndefinedValue};
    for (int i = 0; i < n; ++i) a[i] = decode(codes[i]);
    auto run = [&](Args args) { return as3 ? callAs3(receiver, c.method, args) : call(receiver, c.method, args); };
    switch (n) {
      case 0: return run({});
      case 1: return run({a[0]});
      case 2: return run({a[0], a[1]});
      default: return run({a[0], a[1], a[2]});
    }
  }
};

TEST_F(StringRegExpTest, MethodsAgreeWithTheReferenceTable) {
  for (const StringCase& c : kStringCases) {
    std::string label = std::string(c.method) + " on " + c.subject + " " + (c.a1 ? c.a1 : "") + " " + (c.a2 ? c.a2 : "");
    EXPECT_EQ(describe(callWith(true, u8(c.subject), c)), c.expected) << "AS3 " << label;
    EXPECT_EQ(describe(callWith(false, u8(c.subject), c)), c.expected) << "prototype " << label;
  }
}

TEST_F(StringRegExpTest, ExecAgreesWithTheReferenceTable) {
  for (const ExecCase& c : kExecCases) {
    ScriptValue re = regexp(c.source, c.flags);
    set(re, "lastIndex", num(c.lastIndex));
    ScriptValue r = callAs3(re, "exec", {u8(c.subject)});
    EXPECT_EQ(describe(r) + " lastIndex=" + text(get(re, "lastIndex")), c.expected)
        << "/" << c.source << "/" << c.flags << " on " << c.subject << " from " << c.lastIndex;
  }
}

// ---- String natives: rules without an outside reference -------------------------------

TEST_F(StringRegExpTest, FromCharCodeAppendsUnitsAndPairs) {
  ScriptValue stringClass = classValue(BuiltinClass::String);
  String* s = valueString(callAs3(stringClass, "fromCharCode", {num(65), num(0x263A), num(0x1F600)}));
  ASSERT_EQ(s->length(), 4);
  EXPECT_EQ(s->charCodeAt(0), 65);
  EXPECT_EQ(s->charCodeAt(1), 0x263A);
  EXPECT_EQ(s->charCodeAt(2), 0xD83D);
  EXPECT_EQ(s->charCodeAt(3), 0xDE00);
  // A negative code keeps its low byte.
  String* ff = valueString(callAs3(stringClass, "fromCharCode", {num(-1)}));
  ASSERT_EQ(ff->length(), 1);
  EXPECT_EQ(ff->charCodeAt(0), 0xFF);
  // The class object's own public function.
  EXPECT_EQ(text(call(stringClass, "fromCharCode", {num(72), num(105)})), "Hi");
  EXPECT_EQ(text(call(stringClass, "fromCharCode", {num(72)})), "H");
}

TEST_F(StringRegExpTest, LocaleCompareWithNullDependsOnTheCallersFlags) {
  double empty = 0, a = 0;
  uint32_t flags = 0;
  inScript([&] {
    flags = core()->currentBehaviorFlags();
    empty = number(callAs3(s(""), "localeCompare", {kNullObjectValue}));
    a = number(callAs3(s("a"), "localeCompare", {kUndefinedValue}));
  });
  if (flags & 0x2000) {
    // Compared with the texts "null" and "undefined".
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(a, 'a' - 'u');
  } else {
    // 1 for an empty receiver, else 0.
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(a, 0);
  }
}

TEST_F(StringRegExpTest, PrototypeFunctionsConvertTheirReceiver) {
  ScriptValue proto = get(classValue(BuiltinClass::String), "prototype");
  EXPECT_EQ(text(callFunction(get(proto, "charAt"), num(12345), {num(1)})), "2");
  EXPECT_EQ(number(callFunction(get(proto, "indexOf"), s("xundefined"), {})), 1);
  EXPECT_EQ(text(callFunction(get(proto, "toUpperCase"), kTrueValue, {})), "TRUE");
  EXPECT_EQ(text(callFunction(get(proto, "concat"), s("a"), {kNullObjectValue, num(1)})), "anull1");
  EXPECT_EQ(get(proto, "toLowerCase"), get(proto, "toLocaleLowerCase"));
  EXPECT_EQ(get(proto, "toUpperCase"), get(proto, "toLocaleUpperCase"));
  // toString and valueOf check instead of converting.
  EXPECT_EQ(text(callFunction(get(proto, "toString"), proto, {})), "");
  EXPECT_EQ(text(callFunction(get(proto, "valueOf"), s("v"), {})), "v");
  Thrown t = thrown([&] { callFunction(get(proto, "toString"), num(5), {}); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1004);
  t = thrown([&] { callFunction(get(proto, "valueOf"), num(5), {}); });
  EXPECT_EQ(t.id, 1004);
}

TEST_F(StringRegExpTest, SubstringsShareTheirMaster) {
  ScriptValue abc = u8("abcdef");
  String* whole = valueString(callAs3(abc, "substring", {num(0), num(6)}));
  EXPECT_EQ(whole, valueString(abc));
  // One ASCII unit is the core's shared string.
  EXPECT_EQ(valueString(callAs3(abc, "charAt", {num(1)})), core()->charString('b'));
  String* mid = valueString(callAs3(abc, "slice", {num(1), num(5)}));
  EXPECT_TRUE(mid->isDependent());
}

// ---- RegExp -----------------------------------------------------------------------------

TEST_F(StringRegExpTest, ConstructionFromSourceFlagsAndOtherRegExps) {
  // Flags behind the second slash of the source; the whole source compiles.
  ScriptValue re = construct(BuiltinClass::RegExp, {s("/ab/g")});
  EXPECT_EQ(get(re, "global"), kTrueValue);
  EXPECT_EQ(text(get(re, "source")), "/ab/g");
  EXPECT_EQ(callAs3(re, "test", {s("x/ab/gx")}), kTrueValue);
  EXPECT_EQ(callAs3(re, "test", {s("ab")}), kFalseValue);
  // A RegExp with flags is refused; alone it is copied, and calling returns it.
  ScriptValue plain = regexp("a(b)", "i");
  Thrown t = thrown([&] { construct(BuiltinClass::RegExp, {plain, s("g")}); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1100);
  ScriptValue copy = construct(BuiltinClass::RegExp, {plain});
  EXPECT_NE(copy, plain);
  EXPECT_EQ(get(copy, "ignoreCase"), kTrueValue);
  EXPECT_EQ(callFunction(classValue(BuiltinClass::RegExp), kUndefinedValue, {plain}), plain);
  // No arguments: the empty pattern; the prototype is "(?:)".
  EXPECT_EQ(text(get(construct(BuiltinClass::RegExp, {}), "source")), "");
  ScriptValue proto = get(classValue(BuiltinClass::RegExp), "prototype");
  EXPECT_EQ(text(get(proto, "source")), "(?:)");
  EXPECT_EQ(number(get(classValue(BuiltinClass::RegExp), "length")), 1);
}

TEST_F(StringRegExpTest, FlagsGettersAndToString) {
  ScriptValue re = regexp("a/b", "xsmig?");
  EXPECT_EQ(text(call(re, "toString")), "/a/b/gimsx");
  EXPECT_EQ(get(re, "multiline"), kTrueValue);
  EXPECT_EQ(get(re, "dotall"), kTrueValue);
  EXPECT_EQ(get(re, "extended"), kTrueValue);
  EXPECT_EQ(text(call(regexp("x", ""), "toString")), "/x/");
  // lastIndex is stored as it is.
  set(re, "lastIndex", num(-7));
  EXPECT_EQ(number(get(re, "lastIndex")), -7);
  // The prototype functions coerce their receiver.
  ScriptValue proto = get(classValue(BuiltinClass::RegExp), "prototype");
  Thrown t = thrown([&] { callFunction(get(proto, "exec"), s("a"), {s("a")}); });
  EXPECT_EQ(t.id, 1034);
  EXPECT_EQ(callFunction(get(proto, "test"), regexp("b", ""), {s("abc")}), kTrueValue);
}

TEST_F(StringRegExpTest, GlobalExecWalksAndMatchHandlesEmptyMatches) {
  ScriptValue re = regexp("\\d", "g");
  EXPECT_EQ(describe(callAs3(re, "exec", {s("a1b2")})), "@1[\"1\"]");
  EXPECT_EQ(number(get(re, "lastIndex")), 2);
  EXPECT_EQ(describe(callAs3(re, "exec", {s("a1b2")})), "@3[\"2\"]");
  EXPECT_EQ(describe(callAs3(re, "exec", {s("a1b2")})), "null");
  EXPECT_EQ(number(get(re, "lastIndex")), 0);
  // test moves lastIndex like exec; a non-global pattern never does.
  EXPECT_EQ(callAs3(re, "test", {s("a1")}), kTrueValue);
  EXPECT_EQ(number(get(re, "lastIndex")), 2);
  ScriptValue once = regexp("\\d", "");
  set(once, "lastIndex", num(9));
  EXPECT_EQ(describe(callAs3(once, "exec", {s("a1")})), "@1[\"1\"]");
  EXPECT_EQ(number(get(once, "lastIndex")), 9);
  // Only empty matches: an empty Array, lastIndex moved from 0 to 1.
  ScriptValue empty = regexp("x*", "g");
  EXPECT_EQ(describe(callAs3(s("abc"), "match", {empty})), "[]");
  EXPECT_EQ(number(get(empty, "lastIndex")), 1);
  // search ignores lastIndex and global.
  set(re, "lastIndex", num(3));
  EXPECT_EQ(number(callAs3(s("a1b2"), "search", {re})), 1);
  EXPECT_EQ(number(get(re, "lastIndex")), 3);
  // exec of null matches "null".
  EXPECT_EQ(describe(callAs3(regexp("u", ""), "exec", {kNullObjectValue})), "@1[\"u\"]");
}

TEST_F(StringRegExpTest, GlobalExecWalksALongSubjectAndNoticesANewOne) {
  // 20000 matches in a non-ASCII subject of 200000 units: each step goes
  // on from the last position instead of copying the subject again.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  ScriptValue subject = u8(text.c_str());
  ScriptValue re = regexp("x", "g");
  int found = 0;
  double last = -1;
  inScript([&] {
    while (!isNullValue(callAs3(re, "exec", {subject}))) {
      ++found;
      last = number(get(re, "lastIndex"));
    }
  });
  EXPECT_EQ(found, 20000);
  EXPECT_EQ(last, 200000 - 5);
  EXPECT_EQ(number(get(re, "lastIndex")), 0);
  // Another subject of the same length is searched, not the remembered one.
  set(re, "lastIndex", num(0));
  EXPECT_EQ(describe(callAs3(re, "exec", {u8("\xC3\xA9x")})), "@1[\"x\"]");
  EXPECT_EQ(describe(callAs3(re, "exec", {u8("abcx")})), "@3[\"x\"]");
  EXPECT_EQ(number(get(re, "lastIndex")), 4);
}

TEST_F(StringRegExpTest, NamedGroupsBecomeResultProperties) {
  ScriptValue re = regexp("(?P<year>\\d{4})-(?P<month>\\d\\d)(?P<day>-\\d\\d)?", "");
  ScriptValue r = callAs3(re, "exec", {s("on 2024-05")});
  EXPECT_EQ(describe(r), "@3[\"2024-05\",\"2024\",\"05\",undefined]");
  EXPECT_EQ(text(get(r, "year")), "2024");
  EXPECT_EQ(text(get(r, "month")), "05");
  EXPECT_EQ(text(get(r, "day")), "");  // unset: the empty string
  EXPECT_EQ(text(get(r, "input")), "on 2024-05");
  // A named group numbered above 48 makes every match fail.
  std::string many;
  for (int i = 0; i < 48; ++i) many += "(a)";
  many += "(?P<last>a)";
  std::string subject(49, 'a');
  EXPECT_EQ(describe(callAs3(regexp(many.c_str(), ""), "exec", {s(subject.c_str())})), "null");
}

TEST_F(StringRegExpTest, BadAndHostilePatternsEndWithoutAMatch) {
  // A pattern that does not compile never matches and raises nothing.
  ScriptValue broken = regexp("(", "");
  EXPECT_EQ(callAs3(broken, "test", {s("(")}), kFalseValue);
  EXPECT_EQ(text(callAs3(s("a(b"), "replace", {broken, s("x")})), "a(b");
  // Deep nesting is refused by the library's nesting limit, not the stack.
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  EXPECT_EQ(callAs3(regexp(deep.c_str(), ""), "test", {s("")}), kFalseValue);
  // Catastrophic backtracking stops at the match limit.
  std::string subject(28, 'a');
  subject += "!";
  const auto start = std::chrono::steady_clock::now();
  ScriptValue evil = regexp("^(a|aa)+$", "");
  EXPECT_EQ(describe(callAs3(evil, "exec", {s(subject.c_str())})), "null");
  EXPECT_EQ(text(callAs3(s(subject.c_str()), "replace", {evil, s("x")})), subject);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(StringRegExpTest, AdapterReportsTheMatchLimit) {
  PcreRegex re;
  const char* pattern = "^(a|aa)+$";
  ASSERT_TRUE(re.compile(reinterpret_cast<const uint8_t*>(pattern), strlen(pattern), PcreRegex::kUtf));
  std::string subject(40, 'a');
  subject += "!";
  PcreMatch m;
  const int rc = re.exec(reinterpret_cast<const uint8_t*>(subject.data()), subject.size(), 0, 0, &m);
  EXPECT_TRUE(rc == PcreRegex::kErrorMatchLimit || rc == PcreRegex::kErrorDepthLimit) << rc;
  // A good match gives its pairs and copies of the groups.
  const char* ok = "x(b+)(c)?";
  ASSERT_TRUE(re.compile(reinterpret_cast<const uint8_t*>(ok), strlen(ok), PcreRegex::kUtf));
  const char* text = "axbbd";
  ASSERT_EQ(re.exec(reinterpret_cast<const uint8_t*>(text), 5, 0, PcreRegex::kNoUtfCheck, &m), 3);
  EXPECT_EQ(m.start(0), 1u);
  EXPECT_EQ(m.end(1), 4u);
  EXPECT_FALSE(m.isSet(2));
  uint8_t* copy = nullptr;
  size_t length = 0;
  ASSERT_EQ(re.copyGroup(1, &copy, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), length), "bb");
  runtimeFree(copy);
  EXPECT_EQ(re.copyGroup(7, &copy, &length), -1);
  EXPECT_FALSE(re.compile(reinterpret_cast<const uint8_t*>("("), 1, 0));
}

// Long subjects and often-used patterns match through the library's machine
// code; every start of every match, the groups, the limit errors included,
// must be the interpreter's. A subject known to be valid UTF-8 goes through
// the machine code's own entry, from character starts.
TEST_F(StringRegExpTest, MachineCodeMatchesAsTheInterpreterDoes) {
  const char* patterns[] = {"[0-9]+", "(\\w+)@(\\w+)\\.com", "(a|ab)(c|bcd)(d*)", "(?i)straße", "\\bfoo\\b",
                            "(?<=x)y+", "(a+)+b", "^(a|aa)+$", "(.)\\1", "[^\\x00-\\x7f]+", "\\p{Lu}\\p{Ll}*",
                            "x*", "(?m)^\\d+$", "(?s)<.*?>", "(?:(a)|b)+"};
  std::string subject;
  uint32_t x = 12345;
  const char* pieces[] = {"foo ", "bar@site.com ", "abcd", "STRASSE ", "Straße ", "xyyy", "aaaa!", "\n42\n",
                          "<a\nb>", "ÄÖü ", "aab", "1234567 ", "zz", "é€😀 "};
  while (subject.size() < 3 * PcreRegex::kJitSubjectBytes) {
    x = x * 1103515245u + 12345u;
    subject += pieces[(x >> 16) % (sizeof pieces / sizeof *pieces)];
  }
  subject += std::string(40, 'a') + "!";
  const auto* bytes = reinterpret_cast<const uint8_t*>(subject.data());
  for (const char* pattern : patterns) {
    PcreRegex fast, plain;
    plain.setJit(PcreRegex::Jit::Off);
    for (PcreRegex* re : {&fast, &plain}) {
      ASSERT_TRUE(re->compile(reinterpret_cast<const uint8_t*>(pattern), strlen(pattern), PcreRegex::kUtf)) << pattern;
    }
    // Every match of a global walk, and one attempt at a few hundred odd starts (inside characters too).
    std::vector<size_t> starts;
    for (size_t at = 0; at <= subject.size(); at += 37) starts.push_back(at);
    size_t walked = 0;
    for (size_t k = 0; k < starts.size() + 4000; ++k) {
      const size_t at = k < starts.size() ? starts[k] : walked;
      if (at > subject.size()) break;
      const bool characterStart = at == subject.size() || (bytes[at] & 0xC0) != 0x80;
      for (uint32_t options : {0u, PcreRegex::kNoUtfCheck}) {
        if (options && !characterStart) continue;
        PcreMatch a, b;
        const int ra = fast.exec(bytes, subject.size(), at, options, &a);
        const int rb = plain.exec(bytes, subject.size(), at, options, &b);
        ASSERT_EQ(ra, rb) << pattern << " from " << at << " options " << options;
        for (int g = 0; g < ra; ++g) {
          ASSERT_EQ(a.isSet(uint32_t(g)), b.isSet(uint32_t(g))) << pattern;
          if (a.isSet(uint32_t(g))) {
            ASSERT_EQ(a.start(uint32_t(g)), b.start(uint32_t(g))) << pattern << " group " << g << " from " << at;
            ASSERT_EQ(a.end(uint32_t(g)), b.end(uint32_t(g))) << pattern << " group " << g << " from " << at;
          }
        }
        if (k >= starts.size() && options == 0) walked = ra > 0 ? std::max(a.end(0), a.start(0) + 1) : 0;
      }
      if (k >= starts.size() && walked == 0) break;
    }
    EXPECT_TRUE(fast.hasMachineCode()) << pattern;
    EXPECT_FALSE(plain.hasMachineCode()) << pattern;
    // Past the end, and an empty subject given as no pointer: what the interpreter says.
    for (PcreRegex* re : {&fast, &plain}) {
      PcreMatch m;
      EXPECT_EQ(re->exec(bytes, 4, 5, PcreRegex::kNoUtfCheck, &m), PcreRegex::kErrorBadOffset) << pattern;
    }
    PcreMatch a, b;
    ASSERT_EQ(fast.exec(nullptr, 0, 0, PcreRegex::kNoUtfCheck, &a), plain.exec(nullptr, 0, 0, PcreRegex::kNoUtfCheck, &b))
        << pattern;
  }
}

// The Strings of a global match's result, also those shared between equal
// short pieces, read as their texts, whatever piece came before.
TEST_F(StringRegExpTest, GlobalMatchResultsKeepEveryPiece) {
  std::string subject;
  std::vector<std::string> want;
  uint32_t x = 99;
  for (int i = 0; i < 30000; ++i) {
    x = x * 1103515245u + 12345u;
    std::string piece = std::to_string((x >> 8) % (i % 3 == 0 ? 50 : 200000000));
    want.push_back(piece);
    subject += piece + (i % 7 ? "," : "abc,");
  }
  ScriptValue found = callAs3(s(subject.c_str()), "match", {regexp("[0-9]+", "g")});
  ASSERT_EQ(static_cast<ArrayObject*>(valueObject(found))->getLength(), want.size());
  gc()->collect();
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(text(static_cast<ArrayObject*>(valueObject(found))->getByIndex(uint32_t(i))), want[i]) << i;
  }
}

// The pieces of a global match and of a split wait on the stack, counted,
// before they join the result a run at a time: a whole collection at every
// allocation keeps every one of them, in every run, and a result let go
// gives them back.
class StringRegExpGreedyTest : public StringRegExpTest {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GCMode::Greedy;
    return c;
  }
};

TEST_F(StringRegExpGreedyTest, PiecesOfMatchesAndSplitsOutliveCollectionsOnTheirWayToTheResult) {
  // Everything inside the entry script's frame, as the array test under this collector has it.
  inScript([&] {
    std::string subject;
    std::vector<std::string> want;
    for (int i = 0; i < 600; ++i) {
      // Repeated short pieces (the shared table), distinct ones, and a few too long for the table.
      std::string piece = i % 5 == 0 ? std::to_string(i % 40) : std::to_string(100000 + 7 * i);
      if (i % 97 == 0) piece += "123456789";
      want.push_back(piece);
      subject += piece + (i % 3 ? ";" : "x;");
    }
    auto expectPieces = [&](ScriptValue found, const std::vector<std::string>& expected, const char* what) {
      auto* pieces = static_cast<ArrayObject*>(valueObject(found));
      ASSERT_EQ(pieces->getLength(), expected.size()) << what;
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(text(pieces->getByIndex(uint32_t(i))), expected[i]) << what << " " << i;
      }
    };
    for (int round = 0; round < 2; ++round) {
      expectPieces(callAs3(s(subject.c_str()), "match", {regexp("[0-9]+", "g")}), want, "match");
    }
    // Split by a unit, by a longer text, by a pattern with a group, and into units.
    std::vector<std::string> bySemicolon, byPattern, units;
    for (size_t i = 0; i < want.size(); ++i) {
      bySemicolon.push_back(want[i] + (i % 3 ? "" : "x"));
      byPattern.push_back(want[i]);
      byPattern.push_back(i % 3 ? ";" : "x;");
    }
    bySemicolon.push_back("");
    byPattern.push_back("");
    for (char ch : subject.substr(0, 700)) units.push_back(std::string(1, ch));
    expectPieces(callAs3(s(subject.c_str()), "split", {s(";")}), bySemicolon, "split by a unit");
    std::string doubled;
    for (const std::string& piece : bySemicolon) doubled += piece + "<>";
    doubled.resize(doubled.size() - 2);
    expectPieces(callAs3(s(doubled.c_str()), "split", {s("<>")}), bySemicolon, "split by a text");
    expectPieces(callAs3(s(subject.c_str()), "split", {regexp("(x?;)", "")}), byPattern, "split by a pattern");
    expectPieces(callAs3(s(subject.substr(0, 700).c_str()), "split", {s("")}), units, "split into units");
    gc()->collect();
  });
}

// An ASCII subject is searched in place: a substring (sharing its master's
// units) is searched up to its own end only, by a global match (the piece
// table in use), exec, replace and split alike.
TEST_F(StringRegExpTest, SearchesOfASubstringStopAtItsEnd) {
  std::string master;
  for (int i = 0; i < 40; ++i) master += std::to_string(i) + ",";
  master += "5678,9";
  const auto cut = static_cast<double>(master.size() - 4);  // ends inside "5678"
  ScriptValue sub = callAs3(s(master.c_str()), "substring", {num(0), num(cut)});
  ASSERT_TRUE(valueString(sub)->isDependent());
  ScriptValue found = callAs3(sub, "match", {regexp("[0-9]+", "g")});
  auto* pieces = static_cast<ArrayObject*>(valueObject(found));
  ASSERT_EQ(pieces->getLength(), 41u);
  EXPECT_EQ(text(pieces->getByIndex(39)), "39");
  EXPECT_EQ(text(pieces->getByIndex(40)), "56");
  const std::string replaced = text(callAs3(sub, "replace", {regexp("[0-9]+$", ""), s("x")}));
  EXPECT_EQ(replaced.substr(replaced.size() - 4), "39,x");
  EXPECT_EQ(text(get(callAs3(regexp("5[0-9]*", ""), "exec", {sub}), "0")), "5");
  ScriptValue parts = callAs3(sub, "split", {regexp(",", "")});
  EXPECT_EQ(text(static_cast<ArrayObject*>(valueObject(parts))->getByIndex(40)), "56");
}

TEST_F(StringRegExpTest, ReplacementFunctionsSeeUnitPositionsAndMayThrow) {
  // The position argument counts UTF-16 units (the pair before "b" is two).
  ScriptValue concat = get(get(classValue(BuiltinClass::String), "prototype"), "concat");
  EXPECT_EQ(describe(callAs3(u8("\xF0\x9F\x98\x80" "b"), "replace", {regexp("b", ""), concat})),
            "\"\\ud83d\\ude00[object global]b2\\ud83d\\ude00b\"");
  // An error in the function reaches the caller.
  ScriptValue proto = get(classValue(BuiltinClass::String), "prototype");
  Thrown t = thrown([&] { callAs3(s("abc"), "replace", {regexp("b", "g"), get(proto, "toString")}); });
  EXPECT_EQ(t.id, 1004);
}

TEST_F(StringRegExpTest, CompiledPatternsAreSharedThroughTheCache) {
  // The cache is emptied at every sweep.
  test::keepBudgetedCollections(gc());
  String* source = core()->internLatin1Chars("c+");
  String* flags = core()->internLatin1Chars("g");
  ScriptValue a = construct(BuiltinClass::RegExp, {stringToValue(source), stringToValue(flags)});
  ScriptValue b = construct(BuiltinClass::RegExp, {stringToValue(source), stringToValue(flags)});
  auto* ra = dynamic_cast<RegExpObject*>(valueObject(a));
  auto* rb = dynamic_cast<RegExpObject*>(valueObject(b));
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->regex(), rb->regex());
  EXPECT_TRUE(rb->global());
  ScriptValue c = construct(BuiltinClass::RegExp, {a});
  EXPECT_EQ(dynamic_cast<RegExpObject*>(valueObject(c))->regex(), ra->regex());
}

// The core's RegExp maker: an object of the class given, its pattern
// compiled through the core's cache, as new RegExp(pattern, flags) makes it.
TEST_F(StringRegExpTest, TheCoreMakesRegExpsOfTheClassGivenThroughItsCache) {
  // The cache is emptied at every sweep.
  test::keepBudgetedCollections(gc());
  String* source = core()->internLatin1Chars("b+");
  String* flags = core()->internLatin1Chars("gi");
  ClassClosure* regExpClass = cls(BuiltinClass::RegExp);
  RegExpObject* made = nullptr;
  RegExpObject* again = nullptr;
  RegExpObject* slashed = nullptr;
  inScript([&] {
    made = core()->newRegExp(regExpClass, source, flags);
    again = core()->newRegExp(regExpClass, source, flags);
    slashed = core()->newRegExp(regExpClass, core()->internLatin1Chars("/ab/m"), nullptr);
  });
  ASSERT_TRUE(made && again && slashed);
  ScriptValue re = objectToValue(made);
  EXPECT_EQ(made->traits(), regExpClass->instanceTraits());
  EXPECT_EQ(text(get(re, "source")), "b+");
  EXPECT_EQ(get(re, "global"), kTrueValue);
  EXPECT_EQ(get(re, "ignoreCase"), kTrueValue);
  EXPECT_EQ(text(callAs3(re, "exec", {s("aBbc")})), "Bb");
  EXPECT_EQ(number(get(re, "lastIndex")), 3);
  // The same two strings: one compiled pattern, the cache's, shared with new RegExp.
  EXPECT_TRUE(core()->isRegExpCached(source, flags));
  EXPECT_EQ(again->regex(), made->regex());
  EXPECT_NE(again, made);
  ScriptValue byConstructor = construct(BuiltinClass::RegExp, {stringToValue(source), stringToValue(flags)});
  EXPECT_EQ(dynamic_cast<RegExpObject*>(valueObject(byConstructor))->regex(), made->regex());
  // Null flags: those behind the second slash.
  EXPECT_EQ(get(objectToValue(slashed), "multiline"), kTrueValue);
  EXPECT_EQ(get(objectToValue(slashed), "global"), kFalseValue);
}

// More pieces than the collector's table of zero-count objects has entries:
// when the last round's pieces all reach zero at once, the reap that frees
// them is cut short on a full table, and what it puts back must fit, or
// pieces still in the new array were freed and their memory reused.
TEST_F(StringRegExpTest, SplitsOfMoreThanAMillionPiecesKeepEveryPiece) {
  // On the budgeted schedule: a collection, or a marking finished, at each of
  // the million allocations would mark the million pieces each time. The
  // hunt modes put splits to the test in the smaller cases above.
  test::keepBudgetedCollections(gc());
  const uint32_t n = 1200000;
  std::string text;
  for (uint32_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26), text += "z,";
  inScript([&] {
    String* whole = core()->makeStringFromLatin1(text.data(), static_cast<int32_t>(text.size()));
    whole->pin();
    for (int round = 0; round < 4; ++round) {
      auto* pieces = static_cast<ArrayObject*>(valueObject(callAs3(stringToValue(whole), "split", {s(",")})));
      ASSERT_EQ(pieces->getLength(), n + 1);
      for (uint32_t i = 0; i < n; ++i) {
        String* piece = valueString(pieces->getByIndex(i));
        ASSERT_EQ(piece->length(), 2) << "round " << round << ", piece " << i;
        ASSERT_EQ(piece->charCodeAt(0), static_cast<char16_t>('a' + i % 26)) << "round " << round << ", piece " << i;
      }
    }
  });
}

}  // namespace
}  // namespace qz::test
