// JSON.parse and JSON.stringify through the real builtin library, against
// node's tables in json_fixtures.inc, plus the reviver, replacers, toJSON,
// cycles, class instances and the error cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory/gc/internal/GCTestHooks.h"
#include "support/GcSchedule.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/json/JsonSupport.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using test::BuiltinWorld;

struct ParseRow {
  const char16_t* text;
  const char16_t* canonical;  // null: SyntaxError 1132
};

const ParseRow kParseRows[] = {
#define QZ_JSON_PARSE_ROWS
#include "json_fixtures.inc"
#undef QZ_JSON_PARSE_ROWS
};

struct StringifyRow {
  const char16_t* value;
  const char16_t* replacer;
  const char16_t* space;
  const char16_t* output;
};

const StringifyRow kStringifyRows[] = {
#define QZ_JSON_STRINGIFY_ROWS
#include "json_fixtures.inc"
#undef QZ_JSON_STRINGIFY_ROWS
};

std::u16string units(String* s) {
  std::u16string out;
  for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charCodeAt(i));
  return out;
}

std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%04x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

class JsonTest : public BuiltinWorld {
 protected:
  ScriptValue jsonClass() { return classValue(BuiltinClass::JSON); }
  ScriptValue u(const char16_t* text) {
    std::u16string t(text);
    return stringToValue(String::fromUtf16(core(), t.data(), static_cast<int32_t>(t.size())));
  }
  ScriptValue parse(ScriptValue text) { return call(jsonClass(), "parse", {text}); }
  ScriptValue parse(const char* text) { return parse(s(text)); }
  ScriptValue stringify(Args args) { return call(jsonClass(), "stringify", args); }
  std::string stringifyText(Args args) { return text(stringify(args)); }

  // The test's own printer: object keys sorted, strings quoted as node does.
  void quote(String* s, std::u16string* out) {
    out->push_back(u'"');
    int32_t n = s->length();
    for (int32_t i = 0; i < n; ++i) {
      char16_t c = s->charCodeAt(i);
      auto hex = [&](char16_t v) {
        static const char16_t kHex[] = u"0123456789abcdef";
        *out += u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(v >> shift) & 15]);
      };
      bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
      if (c == u'"') {
        *out += u"\\\"";
      } else if (c == u'\\') {
        *out += u"\\\\";
      } else if (c == u'\n') {
        *out += u"\\n";
      } else if (c == u'\r') {
        *out += u"\\r";
      } else if (c == u'\t') {
        *out += u"\\t";
      } else if (c == u'\b') {
        *out += u"\\b";
      } else if (c == u'\f') {
        *out += u"\\f";
      } else if (c < 0x20) {
        hex(c);
      } else if (high && i + 1 < n && s->charCodeAt(i + 1) >= 0xDC00 && s->charCodeAt(i + 1) <= 0xDFFF) {
        out->push_back(c);
        out->push_back(s->charCodeAt(++i));
      } else if (high || low) {
        hex(c);
      } else {
        out->push_back(c);
      }
    }
    out->push_back(u'"');
  }

  void canonical(ScriptValue v, std::u16string* out) {
    if (isNullValue(v)) {
      *out += u"null";
    } else if (isStringValue(v)) {
      quote(valueString(v), out);
    } else if (isObjectValue(v)) {
      ScriptObject* o = valueObject(v);
      if (ArrayObject* a = static_cast<ArrayObject*>(o->asArrayObject())) {
        out->push_back(u'[');
        for (uint32_t i = 0; i < a->getLength(); ++i) {
          if (i) out->push_back(u',');
          canonical(a->getByIndex(i), out);
        }
        out->push_back(u']');
        return;
      }
      // The members' values are read from the heap vector while the
      // strings below allocate: `v` holds them, rooted, as an optimised
      // build may keep it in no word once `o` is read.
      CollectorRoot holdObject(gc(), &v, sizeof v, CollectorRoot::kStackLike);
      std::vector<std::pair<std::u16string, ScriptValue>> members;
      for (int32_t i = 0; (i = o->nextNameIndex(i)) != 0;) {
        members.push_back({units(valueToString(core(), o->nextName(i))), o->nextValue(i)});
      }
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out->push_back(u'{');
      bool first = true;
      for (auto& [k, value] : members) {
        if (!first) out->push_back(u',');
        first = false;
        quote(String::fromUtf16(core(), k.data(), static_cast<int32_t>(k.size())), out);
        out->push_back(u':');
        canonical(value, out);
      }
      out->push_back(u'}');
    } else if (isNumberValue(v) && !std::isfinite(valueToNumber(v))) {
      *out += u"null";
    } else {
      *out += units(valueToString(core(), v));
    }
  }
};

// ---- against node --------------------------------------------------------------------------------

TEST_F(JsonTest, ParseMatchesReferenceTable) {
  int failures = 0;
  for (const ParseRow& row : kParseRows) {
    ScriptValue textValue = u(row.text);
    if (!row.canonical) {
      Thrown t = thrown([&] { parse(textValue); });
      if ((t.className != "SyntaxError" || t.id != 1132) && ++failures <= 20)
        ADD_FAILURE() << "parse of " << utf8(row.text) << " should fail, got " << t.className << " " << t.id;
      continue;
    }
    std::u16string got;
    Thrown t = thrown([&] { canonical(parse(textValue), &got); });
    if (t.thrown) {
      if (++failures <= 20) ADD_FAILURE() << "parse of " << utf8(row.text) << " threw " << t.valueText;
      continue;
    }
    if (got != row.canonical && ++failures <= 20)
      ADD_FAILURE() << "parse of " << utf8(row.text) << ": got " << utf8(got) << ", want " << utf8(row.canonical);
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(JsonTest, StringifyMatchesReferenceTable) {
  int failures = 0;
  for (const StringifyRow& row : kStringifyRows) {
    std::u16string got;
    Thrown t = thrown([&] {
      ScriptValue value = parse(u(row.value));
      ScriptValue replacer = std::u16string(row.replacer).empty() ? kNullObjectValue : parse(u(row.replacer));
      ScriptValue space = parse(u(row.space));
      got = units(valueToString(core(), stringify({value, replacer, space})));
    });
    if (t.thrown) {
      if (++failures <= 20) ADD_FAILURE() << "stringify of " << utf8(row.value) << " threw " << t.valueText;
      continue;
    }
    if (got != row.output && ++failures <= 20) {
      ADD_FAILURE() << "stringify of " << utf8(row.value) << " replacer " << utf8(row.replacer) << " space "
                    << utf8(row.space) << ":\n got  " << utf8(got) << "\n want " << utf8(row.output);
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---- parse ---------------------------------------------------------------------------------------

TEST_F(JsonTest, ParseKeysAndValues) {
  ScriptValue o = parse("{\"5\": \"five\", \"x\": [1, 2.5, -0, true, null]}");
  // A canonical index key is stored by index.
  EXPECT_EQ(text(valueObject(o)->getByIndex(5)), "five");
  ScriptValue x = get(o, "x");
  EXPECT_EQ(valueObject(x)->readLength(), 5u);
  EXPECT_TRUE(isIntValue(valueObject(x)->getByIndex(0)));
  // Null and undefined texts are SyntaxErrors.
  EXPECT_EQ(thrown([&] { parse(kNullStringValue); }).id, 1132);
  EXPECT_EQ(thrown([&] { call(jsonClass(), "parse", {kUndefinedValue}); }).id, 1132);
}

// The end of a string's plain run is found a block of units at a time: a
// quotation mark, an escape or a control at any position of the first
// blocks ends the run where it stands, in 8-bit and in 16-bit text, and a
// string without its closing mark is a SyntaxError whatever its length.
TEST_F(JsonTest, StringsEndWhereverTheirSpecialUnitStands) {
  struct Special {
    const char16_t* text;
    const char16_t* value;  ///< null: the text is a SyntaxError
  };
  const Special specials[] = {{u"\\\"", u"\""},  {u"\\\\", u"\\"}, {u"\\n", u"\n"}, {u"\\u0041", u"A"},
                              {u"\x01", nullptr}, {u"\x1f", nullptr}, {u" ", u" "},     {u"\x7f", u"\x7f"}};
  for (char16_t first : {u'a', u'\x20ac'}) {  // an 8-bit text, a 16-bit one
    for (int run = 0; run <= 33; ++run) {
      const std::u16string plain = std::u16string(1, first) + std::u16string(static_cast<size_t>(run), u'x');
      EXPECT_EQ(units(valueString(parse(u((u"\"" + plain + u"\"").c_str())))), plain) << run;
      EXPECT_EQ(thrown([&] { parse(u((u"\"" + plain).c_str())); }).id, 1132) << run;
      for (const Special& special : specials) {
        const std::u16string text = u"\"" + plain + special.text + u"yz\"";
        if (!special.value) {
          EXPECT_EQ(thrown([&] { parse(u(text.c_str())); }).id, 1132) << run << " " << utf8(text);
          continue;
        }
        EXPECT_EQ(units(valueString(parse(u(text.c_str())))), plain + special.value + u"yz") << run << " " << utf8(text);
      }
    }
  }
}

// Deep nesting runs out of stack with the VM's error, not a crash, both ways.
TEST_F(JsonTest, DeepNestingHitsTheStackLimit) {
  char here;
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) - 512 * 1024);
  std::string deep(200000, '[');
  Thrown t = thrown([&] { parse(deep.c_str()); });
  EXPECT_TRUE(t.thrown);
  EXPECT_NE(t.id, 1132);
  // A deep structure built by hand.
  ScriptValue outer = array({});
  ScriptValue inner = outer;
  for (int i = 0; i < 100000; ++i) {
    ScriptValue next = array({});
    valueObject(inner)->setByIndex(0, next);
    inner = next;
  }
  Thrown t2 = thrown([&] { stringify({outer}); });
  EXPECT_TRUE(t2.thrown);
  EXPECT_NE(t2.id, 1129);
  core()->setStackLimit(0);
}

// Prototype functions stand in for script functions here: they show the
// receiver and the arguments they are called with.
TEST_F(JsonTest, ReviverWalksAndDeletes) {
  // A reviver returning undefined deletes every member, and its undefined
  // for the root is the answer, not null.
  ScriptValue dropAll = construct(BuiltinClass::Function);
  EXPECT_EQ(call(jsonClass(), "parse", {s("{\"a\": 1, \"b\": [1, 2]}"), dropAll}), kUndefinedValue);
  EXPECT_EQ(call(jsonClass(), "parse", {s("7"), dropAll}), kUndefinedValue);
  // String.prototype.concat shows the receiver, the name and the value:
  // String(holder) + name + String(value), children first.
  ScriptValue concat = get(objectToValue(cls(BuiltinClass::String)->prototype()), "concat");
  EXPECT_EQ(text(call(jsonClass(), "parse", {s("[1]"), concat})), "[object Object]101");
  EXPECT_EQ(text(call(jsonClass(), "parse", {s("{\"a\": [2]}"), concat})), "[object Object][object Object]");
  // A reviver that is not a Function is a TypeError.
  EXPECT_EQ(thrown([&] { call(jsonClass(), "parse", {s("1"), s("f")}); }).id, 1034);
}

TEST_F(JsonTest, ToJsonAndReplacerFunctions) {
  ScriptValue objectProto = objectToValue(cls(BuiltinClass::Object)->prototype());
  ScriptValue toStringFn = get(objectProto, "toString");
  ScriptValue ownFn = get(objectProto, "hasOwnProperty");
  ScriptValue concat = get(objectToValue(cls(BuiltinClass::String)->prototype()), "concat");
  // toJSON replaces the value by its result.
  ScriptValue o = parse("{\"inner\": {\"v\": 1}}");
  set(get(o, "inner"), "toJSON", toStringFn);
  EXPECT_EQ(stringifyText({o}), "{\"inner\":\"[object Object]\"}");
  // toJSON gets the key as a String: element 1 has an own property "1".
  ScriptValue element = parse("{\"1\": 0}");
  set(element, "toJSON", ownFn);
  EXPECT_EQ(stringifyText({array({num(1), element})}), "[1,true]");
  ScriptValue other = parse("{\"2\": 0}");
  set(other, "toJSON", ownFn);
  EXPECT_EQ(stringifyText({array({num(1), other})}), "[1,false]");
  // Primitives find toJSON on their class's prototype: concat gives
  // String(receiver) + key.
  ScriptValue numberProto = objectToValue(cls(BuiltinClass::Number)->prototype());
  set(numberProto, "toJSON", concat);
  EXPECT_EQ(stringifyText({array({num(5), num(6.5)})}), "[\"50\",\"6.51\"]");
  valueObject(numberProto)->deleteByValue(s("toJSON"));
  EXPECT_EQ(stringifyText({array({num(5), num(6.5)})}), "[5,6.5]");
  // Among plain objects, one with its own toJSON and one whose delegate has
  // one are found after plain ones without.
  ScriptValue list = parse("[{\"a\":1},{\"a\":2},{\"a\":3}]");
  set(get(list, "1"), "toJSON", toStringFn);
  EXPECT_EQ(stringifyText({list}), "[{\"a\":1},\"[object Object]\",{\"a\":3}]");
  ScriptValue proto = construct(BuiltinClass::Object);
  set(proto, "toJSON", toStringFn);
  ScriptObject* child = ScriptObject::create(cls(BuiltinClass::Object)->instanceTable(), valueObject(proto));
  ScriptValue mixed = parse("[{\"a\":1},{\"a\":2}]");
  valueObject(mixed)->setByIndex(2, objectToValue(child));
  EXPECT_EQ(stringifyText({mixed}), "[{\"a\":1},{\"a\":2},\"[object Object]\"]");
  // So is an array with its own toJSON after arrays without.
  ScriptValue lists = parse("[[1],[2],[[3]]]");
  set(get(lists, "1"), "toJSON", toStringFn);
  set(get(get(lists, "2"), "0"), "toJSON", toStringFn);
  EXPECT_EQ(stringifyText({lists}), "[[1],\"[object Array]\",[\"[object Array]\"]]");
  // A toJSON that is not a function is ignored; a class is not a function.
  EXPECT_EQ(stringifyText({parse("{\"toJSON\": 5}")}), "{\"toJSON\":5}");
  // The replacer runs on the holder with the key and value, the root first.
  EXPECT_EQ(stringifyText({parse("[1]"), concat}), "\"[object Object]1\"");
  ScriptValue keep = get(objectProto, "valueOf");  // returns the holder itself: a cycle
  EXPECT_EQ(thrown([&] { stringify({parse("[1]"), keep}); }).id, 1129);
  // An exception of toJSON passes through unchanged.
  ScriptValue bad = construct(BuiltinClass::Object);
  set(bad, "toJSON", get(objectToValue(cls(BuiltinClass::Number)->prototype()), "toString"));
  Thrown t = thrown([&] { stringify({bad}); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1004);
}

TEST_F(JsonTest, ClassInstancesWriteDeclaredPropertiesFirst) {
  // An Error has the declared variables message and name and the getter errorID.
  ScriptValue e = construct(BuiltinClass::Error, {s("boom"), intToValue(7)});
  set(e, "extra", kTrueValue);
  EXPECT_EQ(stringifyText({e}), "{\"message\":\"boom\",\"name\":\"Error\",\"errorID\":7,\"extra\":true}");
}

// ---- stringify -----------------------------------------------------------------------------------

TEST_F(JsonTest, StringifyEdgeCases) {
  EXPECT_TRUE(isNullValue(stringify({kUndefinedValue})) || isUndefinedValue(stringify({kUndefinedValue})));
  EXPECT_EQ(stringifyText({num(NAN)}), "null");
  EXPECT_EQ(stringifyText({num(INFINITY)}), "null");
  EXPECT_EQ(stringifyText({s("a\x1f/b")}), "\"a\\u001f/b\"");
  // Functions: left out of objects, null in arrays.
  ScriptValue fn = construct(BuiltinClass::Function);
  ScriptValue o = construct(BuiltinClass::Object);
  set(o, "f", fn);
  EXPECT_EQ(stringifyText({o}), "{}");
  EXPECT_EQ(stringifyText({array({fn, num(1)})}), "[null,1]");
  // Space: a number gives that many spaces (at most 10), a string its first 10 units.
  ScriptValue nested = parse("[[1]]");
  EXPECT_EQ(stringifyText({nested, kNullObjectValue, num(2)}), "[\n  [\n    1\n  ]\n]");
  std::string twenty(20, ' ');
  std::string ten(10, ' ');
  EXPECT_EQ(stringifyText({parse("[1]"), kNullObjectValue, num(20)}), "[\n" + ten + "1\n]");
  EXPECT_EQ(stringifyText({parse("[1]"), kNullObjectValue, s("abcdefghijklmnopqrst")}), "[\nabcdefghij1\n]");
  EXPECT_EQ(stringifyText({parse("{\"a\":1}"), kNullObjectValue, num(0)}), "{\"a\":1}");
  // A bad replacer.
  Thrown t = thrown([&] { stringify({num(1), s("x")}); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1131);
  // A replacer array: duplicates once, non-names ignored, numbers as names.
  ScriptValue obj = parse("{\"a\":1,\"b\":2,\"1\":3}");
  EXPECT_EQ(stringifyText({obj, array({s("b"), s("a"), s("b"), kTrueValue, num(1)})}), "{\"b\":2,\"a\":1,\"1\":3}");
}

// Keys are quoted as string values are: short plain keys take a path of
// their own, every other key (escapes, Latin-1, 16-bit units, longer than
// the short ones) the general one, with and without a gap.
TEST_F(JsonTest, KeysAreQuotedAsTheirValuesAre) {
  const std::u16string keys[] = {u"",
                                 u"id",
                                 u"a\"b",
                                 u"back\\slash",
                                 u"line\nbreak\x1f",
                                 u"caf\x00e9",
                                 u"\x20ac" u"42",
                                 u"\xd800lone",
                                 std::u16string(48, u'k'),
                                 std::u16string(49, u'k'),
                                 std::u16string(47, u'k') + u"\"",
                                 u"0x1"};
  for (const std::u16string& k : keys) {
    ScriptValue key = stringToValue(String::fromUtf16(core(), k.data(), static_cast<int32_t>(k.size())));
    ScriptValue o = construct(BuiltinClass::Object);
    valueObject(o)->setByValue(key, num(1));
    const std::string quoted = stringifyText({key});
    EXPECT_EQ(stringifyText({o}), "{" + quoted + ":1}") << quoted;
    EXPECT_EQ(stringifyText({o, kNullObjectValue, num(1)}), "{\n " + quoted + ": 1\n}") << quoted;
  }
}

TEST_F(JsonTest, VectorsAreArrays) {
  ScriptValue v = construct(BuiltinClass::VectorInt, {intToValue(2)});
  valueObject(v)->setByIndex(1, intToValue(-7));
  EXPECT_EQ(stringifyText({v}), "[0,-7]");
  EXPECT_EQ(stringifyText({construct(BuiltinClass::VectorDouble)}), "[]");
}

TEST_F(JsonTest, CyclesAndSharing) {
  ScriptValue a = construct(BuiltinClass::Object);
  set(a, "self", a);
  Thrown t = thrown([&] { stringify({a}); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1129);
  // The same object twice (not on one path) is written twice.
  ScriptValue leaf = parse("{\"x\":1}");
  EXPECT_EQ(stringifyText({array({leaf, leaf})}), "[{\"x\":1},{\"x\":1}]");
  // The path is left intact after an error: a later call works.
  EXPECT_EQ(stringifyText({leaf}), "{\"x\":1}");
}

TEST_F(JsonTest, UnpairedSurrogatesSurviveARoundTrip) {
  char16_t lone[] = {u'a', 0xD800, u'b'};
  ScriptValue v = stringToValue(String::fromUtf16(core(), lone, 3));
  ScriptValue json = stringify({v});
  EXPECT_EQ(text(json), "\"a\\ud800b\"");
  ScriptValue back = parse(json);
  ASSERT_TRUE(isStringValue(back));
  EXPECT_EQ(units(valueString(back)), std::u16string(lone, 3));
}

TEST_F(JsonTest, LongOutputTurnsWideAfterManyPages) {
  // Latin-1 text across several output pages, then a unit above 0xFF: the
  // pages written so far are widened and the text stays in order.
  std::u16string expected = u"[";
  ScriptValue items = construct(BuiltinClass::Array);
  for (uint32_t i = 0; i < 3000; ++i) {
    valueObject(items)->setByIndex(i, s(i % 2 ? "ab" : "caf\xe9"));
    expected += i % 2 ? u"\"ab\"," : u"\"caf\u00e9\",";
  }
  char16_t euro[] = {0x20AC, 0xD83D, 0xDE00};
  valueObject(items)->setByIndex(3000, stringToValue(String::fromUtf16(core(), euro, 3)));
  expected += u"\"" + std::u16string(euro, 3) + u"\"]";
  ScriptValue json = stringify({items});
  ASSERT_TRUE(isStringValue(json));
  EXPECT_TRUE(valueString(json)->is16Bit());
  EXPECT_EQ(units(valueString(json)), expected);
  // A gap outside Latin-1 widens a short text as well.
  char16_t gap[] = {0x2014};
  ScriptValue indented = stringify({parse("[1]"), kNullObjectValue, stringToValue(String::fromUtf16(core(), gap, 1))});
  EXPECT_EQ(units(valueString(indented)), std::u16string(u"[\n\u20141\n]"));
  // Long ASCII output stays 8-bit.
  ScriptValue numbers = construct(BuiltinClass::Array);
  for (uint32_t i = 0; i < 5000; ++i) valueObject(numbers)->setByIndex(i, num(12345.5));
  ScriptValue plain = stringify({numbers});
  EXPECT_FALSE(valueString(plain)->is16Bit());
  EXPECT_EQ(valueString(plain)->length(), 5000 * 8 + 1);
}

// Numbers are written straight into the text (integers, and decimals of a
// few places by a way of their own): each must read as the general number
// conversion gives it, for the edge cases and for seeded random decimals.
TEST_F(JsonTest, NumbersAreWrittenAsTheGeneralConversionGivesThem) {
  std::vector<double> values = {0.5, -0.25, 0.1, 0.000001, 0.0000015, 0.0000001, 1e-7, 0.1 + 0.2,
                                12345.678, -1234.25, 999999.999999, 123456.1234567, 1073741823.5,
                                1073741824.5, -1073741823.75, 4503599627370495.5, 1e21 + 0.5, 5e-324,
                                0.3, 2.675, 1.005, 1e15 / 3, 9007199254740993.0, 2147483647.5,
                                -2147483648.0, 2147483648.0, -0.0, 0, 7, -7, 1e21, 123e-20};
  std::mt19937_64 rng(20261219);
  for (int i = 0; i < 3000; ++i) {
    // m / 10^k for k of 1 to 7 places, up to and past 2^30.
    const int k = 1 + static_cast<int>(rng() % 7);
    const double scale = std::pow(10.0, k);
    const double m = static_cast<double>(rng() % (uint64_t{1} << (20 + rng() % 21)));
    values.push_back((rng() & 1 ? -1 : 1) * m / scale);
  }
  for (double d : values) {
    ScriptValue v = num(d);
    const std::string general = text(stringToValue(valueToString(core(), v)));
    ASSERT_EQ(stringifyText({array({v})}), "[" + general + "]") << general;
  }
  // Integers of every length and sign, through the integer tag.
  const int32_t ints[] = {0, 1, -1, 9, 10, -10, 99, 100, 999, 1000, 99999, 100000, 1234567, -7654321,
                          999999999, 1000000000, 2147483647, -2147483647 - 1};
  for (int32_t i : ints) {
    ASSERT_EQ(stringifyText({array({intToValue(i)})}), "[" + std::to_string(i) + "]");
  }
}

// Strings are copied into the text whole and searched there for the units
// that need escapes: a special unit at every place of strings around the
// width of the search, and units above 0xFF anywhere in a long text, come
// out as the test's own quoting gives them.
TEST_F(JsonTest, StringsAreQuotedWhereverTheirSpecialUnitsStand) {
  const char16_t specials[] = {u'"', u'\\', u'\n', 0x1F, 0x7F, 0xE9, 0x20AC, 0xD800};
  for (int32_t length = 1; length <= 40; ++length) {
    for (char16_t special : specials) {
      for (int32_t at = 0; at < length; ++at) {
        std::u16string chars(static_cast<size_t>(length), u'a');
        chars[static_cast<size_t>(at)] = special;
        String* str = String::fromUtf16(core(), chars.data(), length);
        std::u16string want;
        quote(str, &want);
        ScriptValue json = stringify({stringToValue(str)});
        ASSERT_EQ(units(valueString(json)), want) << "length " << length << " unit " << int(special) << " at " << at;
        EXPECT_EQ(valueString(json)->is16Bit(), special > 0xFF && special < 0xD800);
      }
    }
  }
  // A long text of many pages with wide units and escapes spread over it.
  std::mt19937 rng(7);
  ScriptValue items = construct(BuiltinClass::Array);
  std::u16string want = u"[";
  for (uint32_t i = 0; i < 40000; ++i) {
    std::u16string item;
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) {
      const uint32_t r = rng() % 64;
      if (r == 3) {
        item += u"\U0001F600";  // a pair
      } else if (r == 4) {
        item.push_back(char16_t(0xD800 + rng() % 0x800));  // most often unpaired, either half
      } else if (r == 5) {
        item.push_back(char16_t(rng() % 0x20));
      } else if (r == 6) {
        item.push_back(u'\\');
      } else {
        item.push_back(r == 0 ? char16_t(0x4E00 + rng() % 100) : r == 1 ? u'"' : r == 2 ? 0xFC : char16_t(u'a' + r % 26));
      }
    }
    String* str = String::fromUtf16(core(), item.data(), static_cast<int32_t>(item.size()));
    valueObject(items)->setByIndex(i, stringToValue(str));
    if (i) want += u",";
    quote(str, &want);
  }
  want += u"]";
  ScriptValue json = stringify({items});
  EXPECT_EQ(units(valueString(json)), want);
  EXPECT_TRUE(valueString(json)->is16Bit());
  // A text of nothing but units above 0xFF, over several pages.
  std::u16string dense;
  for (uint32_t i = 0; i < 3000000; ++i) dense.push_back(char16_t(0x3041 + i % 80));
  ScriptValue denseJson = stringify({stringToValue(String::fromUtf16(core(), dense.data(), int32_t(dense.size())))});
  EXPECT_EQ(units(valueString(denseJson)), u"\"" + dense + u"\"");
  // Zero units reach the text only through a gap, with or without units
  // above 0xFF beside them.
  const char16_t zeroGap[] = {0, 0x20AC, 0};
  ScriptValue nested = parse("[1,[2]]");
  EXPECT_EQ(units(valueString(stringify({nested, kNullObjectValue, stringToValue(String::fromUtf16(core(), zeroGap, 3))}))),
            std::u16string(u"[\n\0\u20ac\0" u"1,\n\0\u20ac\0[\n\0\u20ac\0\0\u20ac\0" u"2\n\0\u20ac\0]\n]", 27));
  ScriptValue zeroOnly = stringify({nested, kNullObjectValue, stringToValue(String::fromUtf16(core(), zeroGap, 1))});
  EXPECT_FALSE(valueString(zeroOnly)->is16Bit());
  EXPECT_EQ(units(valueString(zeroOnly)), std::u16string(u"[\n\0" u"1,\n\0[\n\0\0" u"2\n\0]\n]", 17));
}

// Asking the Arrays of a document for an own toJSON (once the first of
// their kind has been looked up in full) makes them no table.
TEST_F(JsonTest, WritingMakesNoTables) {
  ScriptValue list = parse("[[1,2],{\"a\":[3]},[]]");
  ScriptObject* inner[] = {valueObject(valueObject(list)->getByIndex(0)),
                           valueObject(get(valueObject(list)->getByIndex(1), "a")),
                           valueObject(valueObject(list)->getByIndex(2))};
  for (ScriptObject* a : inner) ASSERT_EQ(a->tableIfPresent(), nullptr);
  EXPECT_EQ(stringifyText({list}), "[[1,2],{\"a\":[3]},[]]");
  for (ScriptObject* a : inner) EXPECT_EQ(a->tableIfPresent(), nullptr);
}

TEST_F(JsonTest, ParsedDecimalsEqualTheGeneralConversion) {
  // Numbers take quicker ways than the general text-to-number conversion
  // (short decimals with exact powers of ten, the library's reader for the
  // rest): every digit count, fraction length, exponent and sign must give
  // the same double, bit for bit, and the C library's reader agrees.
  std::mt19937_64 rng(20261219);
  std::vector<std::string> texts = {"0.0", "-0.0", "-0.5", "0.1", "0.3", "123456789012345", "-999999999999999",
                                    "1234567890123456", "0.000000000000001", "9007199254740993", "4.35",
                                    "2.675", "1.0000000000000002", "100000000000000.5", "-0e5", "0E-400",
                                    "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324", "2.4703282292062327e-324",
                                    "2.4703282292062328e-324", "2.2250738585072011e-308", "1.7976931348623157e308",
                                    "1.7976931348623159e308", "9007199254740993e0", "123456789012345e22",
                                    "123456789012345e23", "1e-22", "1e22", "1e23", "007e2", "1E+2", "1e+0022",
                                    "12345678901234567890123456789e-10", "1e99999999999", "1e-99999999999"};
  for (int i = 0; i < 6000; ++i) {
    int digits = 1 + static_cast<int>(rng() % (i % 3 == 2 ? 40 : 17));
    std::string d;
    for (int k = 0; k < digits; ++k) d.push_back(static_cast<char>('0' + rng() % 10));
    int point = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
    std::string text = (rng() & 1) ? "-" : "";
    text += point == 0 ? "0" : d.substr(0, static_cast<size_t>(point));
    if (point < digits) text += "." + d.substr(static_cast<size_t>(point));
    if (i % 2) text += ((rng() & 1) ? "e" : "E") + std::to_string(static_cast<int>(rng() % 700) - 350);
    texts.push_back(text);
  }
  int failures = 0;
  for (const std::string& text : texts) {
    double fromJson = number(parse(text.c_str()));
    double general = number(s(text.c_str()));
    double reference = std::strtod(text.c_str(), nullptr);
    if ((std::memcmp(&fromJson, &general, sizeof(double)) != 0 ||
         std::memcmp(&fromJson, &reference, sizeof(double)) != 0) &&
        ++failures <= 10) {
      ADD_FAILURE() << text << ": parse gives " << fromJson << ", the conversion " << general << ", strtod "
                    << reference;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Values with escapes longer than the shared ones get the width and the
// ASCII mark their units call for, whichever part (a run or an escape)
// brings the widest unit.
TEST_F(JsonTest, EscapedValuesTakeTheWidthOfTheirWidestUnit) {
  struct Row {
    const char16_t* text;  ///< the JSON text of one string
    const char16_t* value;
    bool wide;
  };
  const Row rows[] = {
      {u"\"plain text, then \\n and more\"", u"plain text, then \n and more", false},
      {u"\"latin text \\u00e9 in an escape..\"", u"latin text \u00e9 in an escape..", false},
      {u"\"latin text \u00e9 in the run \\t....\"", u"latin text \u00e9 in the run \t....", false},
      {u"\"wide \\u20ac in an escape, nothing else\"", u"wide \u20ac in an escape, nothing else", true},
      {u"\"wide \u20ac in the run \\\" and an escape\"", u"wide \u20ac in the run \" and an escape", true},
      {u"\"a pair \\ud83d\\ude00 of escapes here\"", u"a pair \U0001F600 of escapes here", true},
  };
  for (const Row& row : rows) {
    ScriptValue v = parse(u(row.text));
    ASSERT_TRUE(isStringValue(v)) << utf8(row.text);
    String* str = valueString(v);
    EXPECT_EQ(units(str), std::u16string(row.value)) << utf8(row.text);
    EXPECT_EQ(str->is16Bit(), row.wide) << utf8(row.text);
    bool ascii = true;
    for (const char16_t* c = row.value; *c; ++c) ascii &= *c < 0x80;
    // The ASCII mark, where the string keeps one, matches its units.
    if (str->isKnownAscii()) {
      EXPECT_TRUE(ascii) << utf8(row.text);
    }
    // So does the mark of the text the value is written back as.
    String* written = valueString(stringify({v}));
    EXPECT_EQ(written->is16Bit(), row.wide) << utf8(row.text);
    if (written->isKnownAscii()) {
      EXPECT_TRUE(ascii) << utf8(row.text);
    }
  }
}

TEST_F(JsonTest, ObjectsFilledToTheirRoomStillGrow) {
  // Objects made at the room of the previous one at their depth hold that
  // many members without growing; adding members later grows them as usual.
  std::string text = "[";
  for (int n = 0; n <= 20; ++n) {
    for (int copy = 0; copy < 2; ++copy) {
      text += n || copy ? ",{" : "{";
      for (int k = 0; k < n; ++k) text += (k ? ",\"m" : "\"m") + std::to_string(k) + "\":" + std::to_string(k);
      text += "}";
    }
  }
  text += "]";
  ScriptValue list = parse(text.c_str());
  for (uint32_t i = 0; i < 42; ++i) {
    ScriptValue o = valueObject(list)->getByIndex(i);
    int n = static_cast<int>(i / 2);
    for (int k = 0; k < n + 30; ++k) {
      std::string name = "m" + std::to_string(k);
      if (k >= n) set(o, name.c_str(), num(k));
    }
    int members = 0;
    for (int32_t e = 0; (e = valueObject(o)->nextNameIndex(e)) != 0;) ++members;
    EXPECT_EQ(members, n + 30) << "object " << i;
    for (int k = 0; k < n + 30; ++k) {
      std::string name = "m" + std::to_string(k);
      ASSERT_EQ(number(get(o, name.c_str())), k) << "object " << i << " member " << name;
    }
  }
}

TEST_F(JsonTest, ShortStringValuesAreShared) {
  // Equal short values, with and without escapes, read the same; a long
  // value and one past the shared length are kept whole.
  std::string longText(100, 'z');
  ScriptValue v = parse(("[\"ab\",\"a\\u0062\",\"\",\"" + longText + "\",\"0123456789abcdefg\",\"ab\"]").c_str());
  EXPECT_EQ(text(get(v, "0")), "ab");
  EXPECT_EQ(text(get(v, "1")), "ab");
  EXPECT_EQ(text(get(v, "2")), "");
  EXPECT_EQ(text(get(v, "3")), longText);
  EXPECT_EQ(text(get(v, "4")), "0123456789abcdefg");
  EXPECT_EQ(valueString(get(v, "0")), valueString(get(v, "5")));
}

// What a toJSON of the test below does to the object being written, as
// script could: two members removed (one already written), `adds` members
// "n0", "n1", ... added (ten make the table grow).
struct HolderChange {
  ScriptObject* holder = nullptr;
  ScriptValue written = 0;
  int adds = 0;
  void apply() const {
    VmCore* core = holder->core();
    holder->deleteByValue(written);
    holder->deleteByValue(stringToValue(core->internLatin1Chars("c")));
    for (int k = 0; k < adds; ++k) {
      holder->setByValue(stringToValue(core->internLatin1Chars(("n" + std::to_string(k)).c_str())), intToValue(k));
    }
  }
};
HolderChange gHolderChange;

// A function that applies gHolderChange and answers 1. No fields of its
// own: the object's slots and table lie where they would.
class ChangingFunction : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  ScriptValue call(int32_t, ScriptValue*) override {
    gHolderChange.apply();
    return intToValue(1);
  }
};

TEST_F(JsonTest, MembersChangedDuringTheWalkAreMetAsByIndex) {
  // Plain objects are written from their table's words; once script has
  // run during a member (here a toJSON of the second member's value that
  // changes the object), the rest must come as the enumeration by index
  // gives it, which a walk by index over an object of the same making shows.
  DispatchTable* table = cls(BuiltinClass::Object)->instanceTable();
  ScriptObject* proto = cls(BuiltinClass::Object)->prototype();
  auto make = [&] {
    ScriptObject* o = ScriptObject::create(table, proto);
    for (const char* k : {"a", "b", "c", "d", "e", "f"}) o->setByValue(s(k), num(1));
    return o;
  };
  std::vector<ScriptValue> order;
  ScriptObject* first = make();
  // Its table holds the names `order` keeps; an optimised build may keep
  // `first` in no word after the loop below.
  CollectorRoot holdFirst(gc(), &first, sizeof first, CollectorRoot::kStackLike);
  for (int32_t i = 0; (i = first->nextNameIndex(i)) != 0;) order.push_back(first->nextName(i));
  for (int adds : {3, 10}) {
    ScriptObject* reference = make();
    // Also its added names: interned anew at other addresses, they could
    // order the second table otherwise.
    CollectorRoot holdReference(gc(), &reference, sizeof reference, CollectorRoot::kStackLike);
    std::vector<std::string> expected;
    for (int32_t i = 0; (i = reference->nextNameIndex(i)) != 0;) {
      ScriptValue name = reference->nextName(i);
      if (isStringValue(name) && !reference->isEnumerableByValue(name)) continue;
      expected.push_back(text(name));
      if (name == order[1]) HolderChange{reference, order[0], adds}.apply();
    }
    ScriptObject* o = make();
    DispatchTable* functions = cls(BuiltinClass::Function)->instanceTable();
    size_t extra = functions->traits()->instanceSize() - sizeof(ScriptObject);
    auto* toJson = new (core()->gc(), ScriptObject::kAllocFlags, extra) ChangingFunction(functions, nullptr);
    ScriptValue changer = construct(BuiltinClass::Object);
    set(changer, "toJSON", objectToValue(toJson));
    o->setByValue(order[1], changer);
    gHolderChange = {o, order[0], adds};
    std::string out = stringifyText({objectToValue(o)});
    gHolderChange = {};
    std::vector<std::string> written;
    for (size_t at = 0; (at = out.find('"', at)) != std::string::npos;) {
      size_t end = out.find('"', at + 1);
      written.push_back(out.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    EXPECT_EQ(written, expected) << adds << " added: " << out;
  }
  // Without changes the members come in enumeration order.
  ScriptObject* plain = make();
  std::string joined;
  for (int32_t i = 0; (i = plain->nextNameIndex(i)) != 0;) {
    joined += (joined.empty() ? "\"" : ",\"") + text(plain->nextName(i)) + "\":1";
  }
  EXPECT_EQ(stringifyText({objectToValue(plain)}), "{" + joined + "}");
}

// A function that rewrites elements 2 and 3 of gChangedList, as script
// could, and answers 1.
ScriptObject* gChangedList = nullptr;
class ListChangingFunction : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  ScriptValue call(int32_t, ScriptValue*) override {
    VmCore* core = gChangedList->core();
    gChangedList->setByIndex(2, stringToValue(core->internLatin1Chars("x")));
    gChangedList->setByIndex(3, stringToValue(core->internLatin1Chars("y")));
    return intToValue(1);
  }
};

TEST_F(JsonTest, ElementsChangedByAnEarlierToJsonAreWrittenChanged) {
  // A list reads its next elements ahead; a toJSON that changes them must
  // still see them written as they are after it ran.
  DispatchTable* functions = cls(BuiltinClass::Function)->instanceTable();
  size_t extra = functions->traits()->instanceSize() - sizeof(ScriptObject);
  auto* toJson = new (core()->gc(), ScriptObject::kAllocFlags, extra) ListChangingFunction(functions, nullptr);
  ScriptValue changer = construct(BuiltinClass::Object);
  set(changer, "toJSON", objectToValue(toJson));
  ScriptValue list = parse("[0,null,{\"a\":2},[3],4]");
  valueObject(list)->setByIndex(1, changer);
  gChangedList = valueObject(list);
  std::string out = stringifyText({list});
  gChangedList = nullptr;
  EXPECT_EQ(out, "[0,1,\"x\",\"y\",4]");
}

TEST_F(JsonTest, ObjectsOfRepeatedShapesKeepTheirMembers) {
  // Objects at one depth are made with room for the previous one's members;
  // fewer, more and none must all come out right.
  ScriptValue v = parse("[{\"a\":1,\"b\":2,\"c\":3},{\"a\":4},{},{\"a\":5,\"b\":6,\"c\":7,\"d\":8,\"e\":9},"
                        "{\"x\":{\"y\":{\"z\":1}},\"w\":[{\"k\":2,\"l\":3}]}]");
  ScriptValue back = parse(stringify({v}));
  EXPECT_EQ(text(get(back, "3")), "[object Object]");
  EXPECT_EQ(text(get(get(back, "3"), "e")), "9");
  EXPECT_EQ(text(get(get(back, "1"), "a")), "4");
  EXPECT_EQ(text(get(get(get(get(back, "4"), "x"), "y"), "z")), "1");
  EXPECT_EQ(text(get(get(get(back, "4"), "w"), "0")), "[object Object]");
  EXPECT_EQ(text(get(get(get(get(back, "4"), "w"), "0"), "l")), "3");
  EXPECT_EQ(stringifyText({get(back, "2")}), "{}");
}


// Arrays and objects are made when their closing bracket is read, from
// values that wait on the parse's own stack meanwhile: a document large
// enough for the collector to mark and sweep while it is parsed keeps every
// value (wide objects, repeated keys, index keys, long and short strings,
// boxed numbers), and a parse that fails near the end leaves the world
// working.
TEST_F(JsonTest, DocumentsParsedWhileTheCollectorRunsKeepEveryValue) {
  using Members = std::vector<std::pair<std::string, std::string>>;
  // A member list as text in its own order, and canonically: sorted, the
  // last of a repeated key standing.
  auto object = [](const Members& members, std::string* text, std::string* canon) {
    *text += "{";
    for (size_t i = 0; i < members.size(); ++i) *text += (i ? ",\"" : "\"") + members[i].first + "\":" + members[i].second;
    *text += "}";
    Members sorted;
    for (const auto& m : members) {
      auto at = std::find_if(sorted.begin(), sorted.end(), [&](const auto& s) { return s.first == m.first; });
      if (at != sorted.end()) sorted.erase(at);
      sorted.push_back(m);
    }
    std::sort(sorted.begin(), sorted.end());
    *canon += "{";
    for (size_t i = 0; i < sorted.size(); ++i) *canon += (i ? ",\"" : "\"") + sorted[i].first + "\":" + sorted[i].second;
    *canon += "}";
  };
  std::string text = "[", canon = "[";
  const int kRecords = 6000;
  for (int i = 0; i < kRecords; ++i) {
    if (i) {
      text += ",";
      canon += ",";
    }
    const std::string n = std::to_string(i);
    std::string pos, posCanon, wide, wideCanon;
    object({{"x", n}, {"y", "-" + n + ".5"}}, &pos, &posCanon);
    Members record = {{"id", n},
                      {"name", "\"a name long enough to be kept whole " + n + "\""},
                      {"tags", "[\"a\",\"b\"," + n + ",null,true,[]]"},
                      {"dup", "0"},
                      {"7", "\"seven\""},
                      {"dup", n}};
    Members recordCanon = record;
    recordCanon[1].second = "\"a name long enough to be kept whole " + n + "\"";
    recordCanon[2].second = "[\"a\",\"b\"," + n + ",null,true,[]]";
    record.push_back({"pos", pos});
    recordCanon.push_back({"pos", posCanon});
    if (i % 100 == 0 || i == 1) {
      // One object wider than the runs that wait on the stack, with index
      // keys and a repeated key among its members.
      Members many;
      const int width = i == 1 ? 2500 : 40;
      for (int k = 0; k < width; ++k) {
        many.push_back({(k % 7 == 3 ? "" : "m") + std::to_string(k), std::to_string(k * i)});
      }
      many.push_back({"m0", "\"again\""});
      object(many, &wide, &wideCanon);
      record.push_back({"wide", wide});
      recordCanon.push_back({"wide", wideCanon});
    }
    std::string unused;
    object(record, &text, &unused);
    object(recordCanon, &unused, &canon);
  }
  text += "]";
  canon += "]";
  // Full collections every 256 KB of allocation, which a parse does not hold back.
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Collection, 256 * 1024);
  const uint64_t slices = gc()->stats().slices, cycles = gc()->stats().cycles;
  ScriptValue v = parse(text.c_str());
  EXPECT_GT(gc()->stats().slices + gc()->stats().cycles, slices + cycles) << "no collection work ran during the parse";
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  gc()->collect();
  std::u16string got;
  canonical(v, &got);
  ASSERT_EQ(utf8(got), canon);
  // The same document broken in its last record.
  std::string broken = text.substr(0, text.size() - 3) + ",]}]";
  EXPECT_EQ(thrown([&] { parse(broken.c_str()); }).id, 1132);
  gc()->collect();
  EXPECT_EQ(stringifyText({parse("[{\"a\":[1,{\"b\":2}]}]")}), "[{\"a\":[1,{\"b\":2}]}]");
}

// On the budgeted schedule a parse marks nothing while it builds its tree,
// held by its own stack until it returns: a cycle under way when it starts
// waits for it with what it had marked, instead of marking the growing tree
// slice after slice, and goes on after it with the whole tree to find.
TEST_F(JsonTest, ACycleUnderWayWaitsForTheParseAndKeepsItsTree) {
  test::keepBudgetedCollections(gc());
  constexpr int kRecords = 20000;
  std::string doc = "[";
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    doc += (i ? ",{\"id\":" : "{\"id\":") + n + ",\"name\":\"record " + n + "\",\"x\":" + n + ".25,\"tags\":[" + n +
            ",\"t\"]}";
  }
  doc += "]";
  ScriptValue source = s(doc.c_str());
  for (int i = 0; i < 100000 && !(gc()->isMarking() && !gc()->isSweeping()); ++i) gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking() && !gc()->isSweeping());
  const uint64_t slices = gc()->stats().slices, cycles = gc()->stats().cycles;
  ScriptValue v = parse(source);
  EXPECT_EQ(gc()->stats().slices, slices) << "the parse paid for marking";
  EXPECT_TRUE(gc()->isMarking());
  // The cycle ends in the steps allocation pays for, and the tree is whole.
  for (int i = 0; i < 2000000 && gc()->stats().cycles == cycles; ++i) gc()->collectionWork();
  ASSERT_GT(gc()->stats().cycles, cycles);
  gc()->collect();
  ASSERT_EQ(number(get(v, "length")), kRecords);
  for (int i = 0; i < kRecords; ++i) {
    ScriptValue record = get(v, std::to_string(i).c_str());
    ASSERT_EQ(number(get(record, "id")), i);
    ASSERT_EQ(text(get(record, "name")), "record " + std::to_string(i));
    ASSERT_EQ(number(get(record, "x")), i + 0.25);
    ScriptValue tags = get(record, "tags");
    ASSERT_EQ(number(get(tags, "0")), i);
    ASSERT_EQ(text(get(tags, "1")), "t");
  }
}

// A key is first matched against the text of the key at the same place in
// the last object at its depth; escapes, quotes inside keys, white space
// and keys that are prefixes of one another must still give the key the
// text spells.
TEST_F(JsonTest, KeysRepeatedAtTheirDepthReadAsTheTextSpellsThem) {
  struct Row {
    const char* first;   ///< the first object's key, as text
    const char* second;  ///< the second object's key, as text
    const char* canon;   ///< the second object, canonically
  };
  const Row rows[] = {
      {"\"ab\"", "\"a\\u0062\"", "{\"ab\":2}"},
      {"\"a\\u0062\"", "\"ab\"", "{\"ab\":2}"},
      {"\"a\\\"b\"", "\"a\\\"b\"", "{\"a\\\"b\":2}"},
      {"\"a\"", "\"ab\"", "{\"ab\":2}"},
      {"\"ab\"", "\"a\"", "{\"a\":2}"},
      {"\"ab\"", " \"ab\" ", "{\"ab\":2}"},
      {"\"7\"", "\"7\"", "{\"7\":2}"},
      {"\"x\"", "\"x\\n\"", "{\"x\\n\":2}"},
  };
  for (const Row& row : rows) {
    const std::string text = std::string("[{") + row.first + ":1},{" + row.second + ":2}]";
    ScriptValue v = parse(text.c_str());
    std::u16string got;
    canonical(valueObject(v)->getByIndex(1), &got);
    EXPECT_EQ(utf8(got), row.canon) << text;
  }
}

// Wide arrays of numbers, booleans, nulls, strings, small objects and holes,
// drawn from the LCG of gen_json_wide_figures.js: the text node writes for
// the same arrays has the length and FNV-1a hash of each row.
TEST_F(JsonTest, WideArraysAreWrittenAsNodeWritesThem) {
  struct Figures {
    int32_t length;
    uint32_t hash;
  };
  // node tests/vm/builtins/gen_json_wide_figures.js
  const Figures kNode[] = {
      {46195, 0x67aaeeccu},
      {59649, 0x560f0ceeu},
      {27782, 0xbffca2c0u},
  };
  const std::vector<std::vector<std::string>> kRows = {
      {"int", "negative", "int53", "boolean", "null"},
      {"int", "double", "string", "boolean"},
      {"int", "object", "hole", "list", "null", "string"},
  };
  const char16_t* const kPieces[] = {u"w", u"\n", u"\"", u"\\", u"\u00e9", u"\u20ac", u"\u0001", u"plain text",
                                     u"\U0001F600", u"/"};
  uint32_t x = 20270102;
  auto next = [&] {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return x;
  };
  constexpr uint32_t kCount = 6000;
  for (size_t row = 0; row < kRows.size(); ++row) {
    const std::vector<std::string>& kinds = kRows[row];
    ScriptValue list = construct(BuiltinClass::Array);
    CollectorRoot holdList(gc(), &list, sizeof list, CollectorRoot::kStackLike);
    for (uint32_t i = 0; i < kCount; ++i) {
      const uint32_t a = next(), b = next();
      const std::string& kind = kinds[a % kinds.size()];
      ScriptValue v = kUndefinedValue;
      if (kind == "int") {
        v = intToValue(static_cast<int32_t>(a % 1000));
      } else if (kind == "negative") {
        v = intToValue(-static_cast<int32_t>(b % 100000));
      } else if (kind == "int53") {
        v = int53ToValue(int64_t{a} * 2097152 + b % 2097152);
      } else if (kind == "boolean") {
        v = (b & 1) ? kTrueValue : kFalseValue;
      } else if (kind == "null") {
        v = kNullObjectValue;
      } else if (kind == "double") {
        v = num(static_cast<double>(b % 1000000) / 1024.0);
      } else if (kind == "string") {
        std::u16string t;
        for (uint32_t k = 0; k < 1 + b % 4; ++k) t += kPieces[next() % 10];
        v = stringToValue(String::fromUtf16(core(), t.data(), static_cast<int32_t>(t.size())));
      } else if (kind == "object") {
        v = construct(BuiltinClass::Object);
        set(v, "k", intToValue(static_cast<int32_t>(b % 100)));
      } else if (kind == "list") {
        v = array({intToValue(static_cast<int32_t>(b % 10)), kNullObjectValue});
      } else {
        continue;  // a hole
      }
      valueObject(list)->setByIndex(i, v);
    }
    set(list, "length", intToValue(kCount));
    ScriptValue out = stringify({list});
    ASSERT_TRUE(isStringValue(out)) << "row " << row;
    String* t = valueString(out);
    uint32_t h = 0x811C9DC5u;
    for (int32_t i = 0; i < t->length(); ++i) h = (h ^ t->charCodeAt(i)) * 16777619u;
    EXPECT_EQ(t->length(), kNode[row].length) << "row " << row;
    EXPECT_EQ(h, kNode[row].hash) << "row " << row;
  }
}

// A function that gives Number.prototype the toJSON gNumberToJson, as
// script could, and answers 0.
ScriptObject* gNumberProto = nullptr;
ScriptValue gNumberToJson = 0;
class ProtoChangingFunction : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  ScriptValue call(int32_t, ScriptValue*) override {
    gNumberProto->setByValue(stringToValue(gNumberProto->core()->internLatin1Chars("toJSON")), gNumberToJson);
    return intToValue(0);
  }
};

// A hole of a dense Array is read through the prototype chain, and a toJSON
// that gives the numbers' class a toJSON halfway through a list is met by
// the elements after it.
TEST_F(JsonTest, HolesAndToJsonBetweenRunsOfElements) {
  ScriptValue arrayProto = objectToValue(cls(BuiltinClass::Array)->prototype());
  ScriptValue list = parse("[1,2,3,4,5]");
  valueObject(list)->deleteByIndex(2);
  EXPECT_EQ(stringifyText({list}), "[1,2,null,4,5]");
  valueObject(arrayProto)->setByIndex(2, intToValue(7));
  EXPECT_EQ(stringifyText({list}), "[1,2,7,4,5]");
  valueObject(arrayProto)->deleteByIndex(2);
  // concat gives String(receiver) + key.
  gNumberProto = cls(BuiltinClass::Number)->prototype();
  gNumberToJson = get(objectToValue(cls(BuiltinClass::String)->prototype()), "concat");
  DispatchTable* functions = cls(BuiltinClass::Function)->instanceTable();
  size_t extra = functions->traits()->instanceSize() - sizeof(ScriptObject);
  auto* toJson = new (core()->gc(), ScriptObject::kAllocFlags, extra) ProtoChangingFunction(functions, nullptr);
  ScriptValue changer = construct(BuiltinClass::Object);
  set(changer, "toJSON", objectToValue(toJson));
  ScriptValue numbers = parse("[1,2,null,3,4]");
  valueObject(numbers)->setByIndex(2, changer);
  EXPECT_EQ(stringifyText({numbers}), "[1,2,0,\"33\",\"44\"]");
  gNumberProto->deleteByValue(s("toJSON"));
  gNumberProto = nullptr;
  gNumberToJson = 0;
}
}  // namespace
}  // namespace qz
