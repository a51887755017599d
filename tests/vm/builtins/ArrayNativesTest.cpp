// Array methods, prototype functions and natives on a Toplevel booted from
// the builtin library: tables of cases computed by node
// (gen_array_fixtures.js, gen_reverse_fixtures.js), then the rules of this system that node does not
// share (sort options and comparison rules, errors, array-like receivers).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builtin/Array.h"
#include "builtin_block.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/GcSchedule.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/FunctionObject.h"

namespace qz::test {
namespace {

struct ArrayCase {
  const char* op;
  const char* args;
  const char* input;
  const char* after;
  const char* result;
};

const ArrayCase kCases[] = {
#include "ArrayFixtures.inc"
};

// Array.prototype.reverse on array-likes and sparse arrays (gen_reverse_fixtures.js).
struct ReverseCase {
  const char* receiver;
  uint32_t length;
  const char* own;
  const char* proto;
  const char* after;
};

const ReverseCase kReverseCases[] = {
#include "ReverseFixtures.inc"
};

// A function value whose body is a C++ callable (one at a time).
std::function<ScriptValue(int32_t, ScriptValue*)>* gBody = nullptr;

class TestFunction : public FunctionObject {
 public:
  TestFunction(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  ScriptValue call(int32_t argc, ScriptValue* argv) override { return (*gBody)(argc, argv); }
};

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, sep)) out.push_back(item);
  if (text.back() == sep) out.push_back("");
  return out;
}

class ArrayNativesTest : public BuiltinWorld {
 protected:
  void SetUp() override {
    BuiltinWorld::SetUp();
    flags_ = core()->defaultBehaviorFlags();
    savedLow_ = flags_->low;
    savedHigh_ = flags_->high;
    setFlags(0x40 | 0x100);
  }
  void TearDown() override {
    flags_->low = savedLow_;
    flags_->high = savedHigh_;
    gBody = nullptr;
    BuiltinWorld::TearDown();
  }
  void setFlags(uint32_t bits) {
    flags_->low = static_cast<uint16_t>(bits & 0xFFFF);
    flags_->high = static_cast<uint8_t>(bits >> 16);
  }

  ArrayObject* arr(ScriptValue v) { return static_cast<ArrayObject*>(valueObject(v)); }

  // ---- tokens ----
  ScriptValue parse(const std::string& t) {
    if (t == "u") return kUndefinedValue;
    if (t == "l") return kNullObjectValue;
    if (t == "b:true") return kTrueValue;
    if (t == "b:false") return kFalseValue;
    if (t.rfind("n:", 0) == 0) return num(std::strtod(t.c_str() + 2, nullptr));
    if (t.rfind("s:", 0) == 0) return s(t.c_str() + 2);
    if (t.rfind("A:", 0) == 0) {
      ScriptValue a = array({});
      for (const std::string& e : split(t.substr(2), ',')) {
        ScriptValue v = parse(e);
        arr(a)->push(&v, 1);
      }
      return a;
    }
    if (t.rfind("o:", 0) == 0) {
      std::vector<std::string> parts = split(t.substr(2), ';');
      ScriptValue o = construct(BuiltinClass::Object);
      set(o, "id", num(std::strtod(parts[0].c_str(), nullptr)));
      for (size_t i = 1; i < parts.size(); ++i) {
        size_t eq = parts[i].find('=');
        set(o, parts[i].substr(0, eq).c_str(), parse(parts[i].substr(eq + 1)));
      }
      return o;
    }
    ADD_FAILURE() << "bad token " << t;
    return kUndefinedValue;
  }
  ScriptValue build(const std::string& tokens) {
    ScriptValue a = array({});
    std::vector<std::string> items = split(tokens, ' ');
    arr(a)->setLength(static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] != "h") arr(a)->setByIndex(static_cast<uint32_t>(i), parse(items[i]));
    return a;
  }
  std::string token(ScriptValue v) {
    if (v == kUndefinedValue) return "u";
    if (isNullValue(v)) return "l";
    if (isBooleanValue(v)) return v == kTrueValue ? "b:true" : "b:false";
    if (isNumberValue(v)) return "n:" + text(v);
    if (isStringValue(v)) return "s:" + text(v);
    if (isObjectValue(v)) return "o:" + text(get(v, "id"));
    return "?";
  }
  std::string render(ScriptValue a) {
    ScriptObject* o = valueObject(a);
    std::string out;
    uint32_t n = o->readLength();
    for (uint32_t i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += o->hasByIndex(i) ? token(o->getByIndex(i)) : "h";
    }
    return out;
  }

  ScriptValue makeFunction(std::function<ScriptValue(int32_t, ScriptValue*)>& body) {
    gBody = &body;
    ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
    FunctionObject* model = valueObject(get(proto, "join"))->asFunctionObject();
    return objectToValue(ClassClosure::allocate<TestFunction>(model->dispatchTable(), model->methodEnv()));
  }

  BehaviorFlags* flags_ = nullptr;
  uint16_t savedLow_ = 0;
  uint8_t savedHigh_ = 0;
};

// ---- the node table ----------------------------------------------------------------------------

TEST_F(ArrayNativesTest, CasesAgreeWithTheReference) {
  for (const ArrayCase& c : kCases) {
    // Each case runs through the AS3 method and through the prototype function.
    for (int path = 0; path < 2; ++path) {
      SCOPED_TRACE(std::string(c.op) + " [" + c.args + "] on [" + c.input + "] path " + std::to_string(path));
      ScriptValue a = build(c.input);
      std::vector<std::string> argTokens = split(c.args, ' ');
      ScriptValue argv[4] = {kUndefinedValue, kUndefinedValue, kUndefinedValue, kUndefinedValue};
      for (size_t i = 0; i < argTokens.size() && i < 4; ++i) argv[i] = parse(argTokens[i]);
      ScriptValue holder = array({});
      for (size_t i = 0; i < argTokens.size(); ++i) arr(holder)->push(&argv[i], 1);
      auto invoke = [&](const char* name, Args args) {
        return path == 0 ? callAs3(a, name, args) : call(a, name, args);
      };
      ScriptValue result;
      std::string op = c.op;
      size_t n = argTokens.size();
      if (n == 0) {
        result = invoke(c.op, {});
      } else if (n == 1) {
        result = invoke(c.op, {argv[0]});
      } else if (n == 2) {
        result = invoke(c.op, {argv[0], argv[1]});
      } else if (n == 3) {
        result = invoke(c.op, {argv[0], argv[1], argv[2]});
      } else {
        result = invoke(c.op, {argv[0], argv[1], argv[2], argv[3]});
      }
      EXPECT_EQ(render(a), c.after);
      std::string expected = c.result;
      if (expected == "same") {
        EXPECT_EQ(result, a);
      } else if (expected == "zero") {
        EXPECT_EQ(result, intToValue(0));
      } else if (op == "join" || op == "indexOf" || op == "lastIndexOf") {
        EXPECT_EQ(token(result), expected);
      } else {
        ASSERT_TRUE(isObjectValue(result));
        EXPECT_EQ(render(result), expected);
      }
    }
  }
}

// ---- constructor, join, length --------------------------------------------------------------------

TEST_F(ArrayNativesTest, ConstructorTakesALengthOrElements) {
  ScriptValue a = construct(BuiltinClass::Array, {num(3)});
  EXPECT_EQ(arr(a)->getLength(), 3u);
  EXPECT_FALSE(arr(a)->hasByIndex(0));
  ScriptValue b = construct(BuiltinClass::Array, {s("3")});
  EXPECT_EQ(render(b), "s:3");
  EXPECT_EQ(render(construct(BuiltinClass::Array, {num(1), num(2)})), "n:1 n:2");
  for (double bad : {3.5, -1.0}) {
    Thrown t = thrown([&] { construct(BuiltinClass::Array, {num(bad)}); });
    EXPECT_EQ(t.className, "RangeError");
    EXPECT_EQ(t.id, 1005);
  }
  // Calling the class constructs.
  ScriptValue called = callFunction(classValue(BuiltinClass::Array), kNullObjectValue, {num(2)});
  EXPECT_EQ(arr(called)->getLength(), 2u);
}

TEST_F(ArrayNativesTest, JoinWritesEmptyFieldsForNullAndUndefined) {
  ScriptValue a = array({num(1), kNullObjectValue, kUndefinedValue, num(2)});
  EXPECT_EQ(text(callAs3(a, "join")), "1,,,2");
  EXPECT_EQ(text(callAs3(a, "join", {kNullObjectValue})),
            "1null"
            "null"
            "null2");
  EXPECT_EQ(text(callAs3(a, "join", {kUndefinedValue})), "1,,,2");
  EXPECT_EQ(text(call(a, "toString")), "1,,,2");
  EXPECT_EQ(text(call(array({num(1), kNullObjectValue, num(2)}), "toLocaleString")), "1,,2");
  // Nested arrays join through their own toString.
  EXPECT_EQ(text(callAs3(array({array({num(1), num(2)}), num(3)}), "join", {s(";")})), "1,2;3");
  // On an array-like object through the prototype function.
  ScriptValue o = construct(BuiltinClass::Object);
  set(o, "length", num(2));
  set(o, "0", s("x"));
  EXPECT_EQ(text(callFunction(get(get(classValue(BuiltinClass::Array), "prototype"), "join"), o, {s("+")})), "x+");
}

TEST_F(ArrayNativesTest, JoinOfStringsKeepsWidthAndOrder) {
  // Strings only (made at their final size), with 16-bit pieces and empty fields.
  auto wide = [&](std::u16string units) {
    return stringToValue(String::fromUtf16(core(), units.data(), static_cast<int32_t>(units.size())));
  };
  ScriptValue a = array({s("ab"), kNullObjectValue, wide(u"\u20ac"), kUndefinedValue, s("caf\xe9"), s("")});
  EXPECT_EQ(text(callAs3(a, "join", {wide(u"\u2014")})),
            "ab\xe2\x80\x94\xe2\x80\x94\xe2\x82\xac\xe2\x80\x94\xe2\x80\x94"
            "caf\xc3\xa9\xe2\x80\x94");
  EXPECT_EQ(text(callAs3(array({s("x"), s("y")}), "join", {s("")})), "xy");
  EXPECT_EQ(text(callAs3(array({kNullObjectValue, kUndefinedValue}), "join")), ",");
  // A number among the strings takes the general way.
  EXPECT_EQ(text(callAs3(array({s("x"), num(2.5), s("\xe9")}), "join", {s("-")})), "x-2.5-\xc3\xa9");
}

TEST_F(ArrayNativesTest, ToStringNeedsAnArrayReceiver) {
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  for (const char* name : {"toString", "toLocaleString"}) {
    Thrown t = thrown([&] { callFunction(get(proto, name), construct(BuiltinClass::Object)); });
    EXPECT_EQ(t.id, 1034) << name;
  }
  Thrown t = thrown([&] { inScript([&] { arrayJoin(env(), kNullObjectValue, kUndefinedValue); }); });
  EXPECT_EQ(t.id, 1009);
  t = thrown([&] { inScript([&] { arrayJoin(env(), kUndefinedValue, kUndefinedValue); }); });
  EXPECT_EQ(t.id, 1010);
}

TEST_F(ArrayNativesTest, CheckedLengthAssignment) {
  ScriptValue a = array({num(1), num(2), num(3)});
  inScript([&] { arraySetLengthChecked(env(), arr(a), num(1), 1); });
  EXPECT_EQ(arr(a)->getLength(), 1u);
  inScript([&] { arraySetLengthChecked(env(), arr(a), num(2.5), 2); });
  EXPECT_EQ(arr(a)->getLength(), 2u);
  setFlags(0x40 | 0x100 | (1u << 17));
  Thrown t = thrown([&] { inScript([&] { arraySetLengthChecked(env(), arr(a), num(2.5), 2); }); });
  EXPECT_EQ(t.className, "RangeError");
  EXPECT_EQ(t.id, 2108);
  EXPECT_EQ(arr(a)->getLength(), 2u);
  // The private set_length method is the checked assignment, apart from the length setter.
  t = thrown([&] { inScript([&] { abc_builtin::Array_method_set_length(arr(a), num(-1), 0xFFFFFFFFu, env()); }); });
  EXPECT_EQ(t.id, 2108);
  inScript([&] { abc_builtin::Array_method_set_length(arr(a), num(1), 1, env()); });
  EXPECT_EQ(arr(a)->getLength(), 1u);
  const void* checked = nullptr;
  const void* setter = nullptr;
  for (const NativeMethodInfo* m = qz_aot_builtin_nativeMethods; m->methodIndex != -1; ++m) {
    if (m->methodIndex == abc_builtin::kMethod_Array_method_set_length) checked = m->implementation.function;
    if (m->methodIndex == abc_builtin::kMethod_Array_set_length) setter = m->implementation.function;
  }
  EXPECT_EQ(checked, reinterpret_cast<const void*>(&abc_builtin::Array_method_set_length));
  EXPECT_EQ(setter, reinterpret_cast<const void*>(&abc_builtin::Array_set_length));
}

// ---- prototype functions on array-like objects ----------------------------------------------------

TEST_F(ArrayNativesTest, PrototypeFunctionsAreHiddenFromEnumeration) {
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  ScriptObject* p = valueObject(proto);
  for (const char* name : {"join", "pop", "toString", "push", "sortOn", "some"}) {
    EXPECT_TRUE(isObjectValue(get(proto, name))) << name;
    EXPECT_FALSE(p->isEnumerableByValue(s(name))) << name;
  }
  EXPECT_EQ(p->nextNameIndex(0), 0);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Array), "NUMERIC")), 16);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Array), "RETURNINDEXEDARRAY")), 8);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Array), "length")), 1);
}

TEST_F(ArrayNativesTest, GenericPushAndUnshiftOnPlainObjects) {
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  ScriptValue o = construct(BuiltinClass::Object);
  set(o, "length", num(2));
  EXPECT_EQ(number(callFunction(get(proto, "push"), o, {s("a"), s("b")})), 4);
  EXPECT_EQ(text(get(o, "2")), "a");
  EXPECT_EQ(text(get(o, "3")), "b");
  EXPECT_EQ(number(get(o, "length")), 4);
  // No arguments still writes the length; a missing length becomes 0.
  ScriptValue bare = construct(BuiltinClass::Object);
  EXPECT_EQ(number(callFunction(get(proto, "push"), bare)), 0);
  EXPECT_EQ(number(get(bare, "length")), 0);
  // unshift moves elements up and deletes the targets of holes.
  ScriptValue like = construct(BuiltinClass::Object);
  set(like, "length", num(2));
  set(like, "1", s("y"));
  EXPECT_EQ(number(callFunction(get(proto, "unshift"), like, {s("a")})), 3);
  EXPECT_EQ(text(get(like, "0")), "a");
  EXPECT_FALSE(valueObject(like)->hasByValue(s("1")));
  EXPECT_EQ(text(get(like, "2")), "y");
}

TEST_F(ArrayNativesTest, UnshiftNativeOnAnArrayLikeReceiverMovesElements) {
  // The native itself, reached with a receiver that is not an Array.
  ScriptValue like = construct(BuiltinClass::Object);
  set(like, "length", num(2));
  set(like, "0", s("x"));
  set(like, "1", s("y"));
  ScriptValue args = array({s("a"), s("b")});
  uint32_t n = 0;
  inScript([&] {
    n = abc_builtin::Array_static__unshift(static_cast<ArrayClass*>(cls(BuiltinClass::Array)), like, arr(args), env());
  });
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(text(get(like, "0")), "a");
  EXPECT_EQ(text(get(like, "1")), "b");
  EXPECT_EQ(text(get(like, "2")), "x");
  EXPECT_EQ(text(get(like, "3")), "y");
  EXPECT_EQ(number(get(like, "length")), 4);
  // A primitive receiver changes nothing.
  inScript([&] { n = arrayUnshift(env(), num(5), arr(args)); });
  EXPECT_EQ(n, 0u);
}

// Arrays and an array-like object growing element by element past the
// large-object size while their allocations pay for marking in small slices:
// each storage move frees an old block whose trace in steps may still be on
// the mark stack. Marking resumes without it and loses no element.
TEST_F(ArrayNativesTest, ArraysGrowingPastTheLargeSizeWhileMarkingRuns) {
  constexpr uint32_t kElements = 30000;
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  ScriptValue dense = array({});
  ScriptValue sparse = array({});
  ScriptValue like = construct(BuiltinClass::Object);
  set(like, "length", num(kElements));
  gcSetSliceItemLimitForTesting(gc(), 3);
  inScript([&] {
    for (uint32_t i = 0; i < kElements; ++i) {
      valueObject(dense)->setByIndex(i, num(i + 0.5));
      valueObject(sparse)->setByIndex(i * 7 + 3, num(i + 0.25));
      if (i < kElements / 2) valueObject(like)->setByIndex(i, num(i + 0.75));
    }
  });
  ASSERT_TRUE(gc()->isMarking() || gc()->stats().cycles > 0);
  // Every element of the array-like object moves to the missing half and
  // leaves a hole: its table grows while marking runs too.
  callFunction(get(proto, "reverse"), like);
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(true, true);
  EXPECT_FALSE(arr(dense)->isSparse());
  EXPECT_TRUE(arr(sparse)->isSparse());
  for (uint32_t i = 0; i < kElements; ++i) {
    ASSERT_EQ(number(valueObject(dense)->getByIndex(i)), i + 0.5) << i;
    ASSERT_EQ(number(valueObject(sparse)->getByIndex(i * 7 + 3)), i + 0.25) << i;
    ASSERT_EQ(valueObject(sparse)->getByIndex(i * 7 + 4), kUndefinedValue) << i;
    if (i < kElements / 2) {
      ASSERT_EQ(number(valueObject(like)->getByIndex(kElements - 1 - i)), i + 0.75) << i;
    }
  }
}

// Pairs of holes stay holes, an element whose mirror is a hole leaves one
// behind, and an element a prototype holds counts as held: the receiver ends
// with the own elements node's reverse leaves it, nothing more (a great
// length with few elements takes no element per index).
TEST_F(ArrayNativesTest, ReverseOfArrayLikesAgreesWithTheReference) {
  ScriptValue reverse = get(get(classValue(BuiltinClass::Array), "prototype"), "reverse");
  auto elements = [&](const std::string& text) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const std::string& e : split(text, ' ')) {
      const size_t eq = e.find('=');
      out.emplace_back(static_cast<uint32_t>(std::stoul(e.substr(0, eq))), e.substr(eq + 1));
    }
    return out;
  };
  for (const ReverseCase& c : kReverseCases) {
    SCOPED_TRACE(std::string(c.receiver) + " of length " + std::to_string(c.length) + " [" + c.own + "] prototype [" +
                 c.proto + "]");
    const bool object = std::string(c.receiver) == "object";
    ScriptValue o = object ? construct(BuiltinClass::Object) : construct(BuiltinClass::Array, {num(c.length)});
    if (object) {
      set(o, "length", num(c.length));
      set(o, "x", s("x"));
    }
    ScriptValue holder = get(classValue(object ? BuiltinClass::Object : BuiltinClass::Array), "prototype");
    inScript([&] {
      for (const auto& [i, t] : elements(c.own)) valueObject(o)->setByIndex(i, parse(t));
      for (const auto& [i, t] : elements(c.proto)) valueObject(holder)->setByIndex(i, parse(t));
    });
    EXPECT_EQ(callFunction(reverse, o), o);
    inScript([&] {
      for (const auto& [i, t] : elements(c.proto)) valueObject(holder)->deleteByIndex(i);
    });
    // The own elements, by index.
    std::vector<std::pair<uint32_t, std::string>> after;
    ScriptObject* obj = valueObject(o);
    inScript([&] {
      for (int32_t i = obj->nextNameIndex(0); i != 0; i = obj->nextNameIndex(i)) {
        String* name = core()->internValueString(obj->nextName(i));
        uint32_t index;
        if (!name->toArrayIndex(&index)) continue;
        after.emplace_back(index, token(obj->getByIndex(index)));
      }
    });
    std::sort(after.begin(), after.end());
    std::string rendered;
    for (const auto& [i, t] : after) rendered += (rendered.empty() ? "" : " ") + std::to_string(i) + "=" + t;
    EXPECT_EQ(rendered, c.after);
    if (object) {
      EXPECT_EQ(number(get(o, "length")), c.length);
      EXPECT_EQ(text(get(o, "x")), "x");
    }
  }
}

TEST_F(ArrayNativesTest, GenericNativesOnArrayLikeReceivers) {
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  auto like = [&] {
    ScriptValue o = construct(BuiltinClass::Object);
    set(o, "length", num(3));
    set(o, "0", num(1));
    set(o, "1", num(2));
    set(o, "2", num(3));
    return o;
  };
  // concat of a non-Array receiver holds only the arguments.
  EXPECT_EQ(render(callFunction(get(proto, "concat"), like(), {array({num(7)}), num(8)})), "n:7 n:8");
  ScriptValue o = like();
  EXPECT_EQ(number(callFunction(get(proto, "pop"), o)), 3);
  EXPECT_EQ(number(get(o, "length")), 2);
  EXPECT_EQ(number(callFunction(get(proto, "shift"), o)), 1);
  EXPECT_EQ(number(get(o, "0")), 2);
  EXPECT_EQ(number(get(o, "length")), 1);
  o = like();
  callFunction(get(proto, "reverse"), o);
  EXPECT_EQ(number(get(o, "0")), 3);
  EXPECT_EQ(number(get(o, "2")), 1);
  o = like();
  EXPECT_EQ(render(callFunction(get(proto, "splice"), o, {num(1), num(1), s("a"), s("b")})), "n:2");
  EXPECT_EQ(number(get(o, "length")), 4);
  EXPECT_EQ(text(get(o, "2")), "b");
  EXPECT_EQ(number(get(o, "3")), 3);
  o = like();
  EXPECT_EQ(render(callFunction(get(proto, "slice"), o, {num(-2)})), "n:2 n:3");
  EXPECT_EQ(number(callFunction(get(proto, "indexOf"), o, {num(3)})), 2);
  callFunction(get(proto, "sort"), o, {num(16 | 2)});
  EXPECT_EQ(number(get(o, "0")), 3);
  // splice with no argument: undefined, nothing changed; the native answers null.
  ScriptValue a = array({num(1)});
  EXPECT_EQ(callAs3(a, "splice"), kUndefinedValue);
  EXPECT_EQ(call(a, "splice"), kUndefinedValue);
  ArrayObject* none = nullptr;
  ScriptValue noArgs = array({});
  inScript([&] { none = arraySplice(env(), a, arr(noArgs)); });
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(render(a), "n:1");
}

TEST_F(ArrayNativesTest, SearchesUseStrictEquality) {
  ScriptValue a = array({num(1), s("1"), num(std::nan("")), num(1)});
  EXPECT_EQ(number(callAs3(a, "indexOf", {s("1")})), 1);
  EXPECT_EQ(number(callAs3(a, "indexOf", {num(std::nan(""))})), -1);
  EXPECT_EQ(number(callAs3(a, "lastIndexOf", {num(1)})), 3);
  // includes and isEmpty belong to a later API version: called directly.
  bool found = false;
  inScript([&] { found = abc_builtin::Array_includes(arr(a), num(1), env()); });
  EXPECT_TRUE(found);
  inScript([&] { found = abc_builtin::Array_includes(arr(a), num(std::nan("")), env()); });
  EXPECT_FALSE(found);
  ScriptValue empty = array({});
  inScript([&] { found = abc_builtin::Array_isEmpty(arr(empty), env()); });
  EXPECT_TRUE(found);
  inScript([&] { found = abc_builtin::Array_isEmpty(arr(a), env()); });
  EXPECT_FALSE(found);
  // The native's own default examines index 0 only.
  int32_t r = 0;
  inScript([&] { r = arrayLastIndexOf(env(), a, num(1), 0); });
  EXPECT_EQ(r, 0);
  inScript([&] { r = arrayLastIndexOf(env(), a, s("1"), 0); });
  EXPECT_EQ(r, -1);
}

// ---- iteration -------------------------------------------------------------------------------------

TEST_F(ArrayNativesTest, IterationCallsWithElementIndexAndArray) {
  ScriptValue a = array({num(10), num(20), num(30)});
  std::string seen;
  std::function<ScriptValue(int32_t, ScriptValue*)> body = [&](int32_t argc, ScriptValue* argv) {
    EXPECT_EQ(argc, 3);
    EXPECT_EQ(argv[3], a);
    seen += text(argv[1]) + "@" + text(argv[2]) + " ";
    return num(valueToNumber(argv[1]) > 15 ? 1 : 0);
  };
  ScriptValue fn = makeFunction(body);
  callAs3(a, "forEach", {fn});
  EXPECT_EQ(seen, "10@0 20@1 30@2 ");
  // Only the boolean true counts: 1 is not enough.
  EXPECT_EQ(callAs3(a, "every", {fn}), kFalseValue);
  EXPECT_EQ(callAs3(a, "some", {fn}), kFalseValue);
  EXPECT_EQ(render(callAs3(a, "filter", {fn})), "");
  EXPECT_EQ(render(callAs3(a, "map", {fn})), "n:0 n:1 n:1");
  body = [&](int32_t, ScriptValue* argv) { return booleanToValue(valueToNumber(argv[1]) > 15); };
  EXPECT_EQ(callAs3(a, "every", {fn}), kFalseValue);
  EXPECT_EQ(callAs3(a, "some", {fn}), kTrueValue);
  EXPECT_EQ(render(callAs3(a, "filter", {fn})), "n:20 n:30");
  EXPECT_EQ(render(call(a, "filter", {fn})), "n:20 n:30");
  // A callback that is not a function fails when the argument is coerced.
  EXPECT_EQ(thrown([&] { callAs3(a, "map", {num(1)}); }).id, 1034);
  // No callback: the empty answers.
  bool every = false;
  inScript([&] { every = arrayEvery(env(), a, nullptr, kNullObjectValue); });
  EXPECT_TRUE(every);
}

TEST_F(ArrayNativesTest, MethodClosureWithAThisObjectIsRefusedExceptByMap) {
  ScriptValue a = array({num(1), num(2)});
  // sink.AS3::push, bound to sink: takes the three callback arguments.
  ScriptValue sink = array({});
  ScriptValue push = 0;
  inScript([&] {
    Multiname name(builtins::as3Namespace(core()), str("push"), Multiname::kQualified);
    push = top()->getProperty(sink, &name, valueObject(sink)->dispatchTable());
  });
  ASSERT_TRUE(isObjectValue(push));
  ScriptValue thisObject = construct(BuiltinClass::Object);
  for (const char* name : {"every", "filter", "forEach", "some"}) {
    Thrown t = thrown([&] { callAs3(a, name, {push, thisObject}); });
    EXPECT_EQ(t.className, "TypeError") << name;
    EXPECT_EQ(t.id, 1510) << name;
  }
  EXPECT_EQ(arr(sink)->getLength(), 0u);
  EXPECT_EQ(render(callAs3(a, "map", {push, thisObject})), "n:3 n:6");
  EXPECT_EQ(arr(sink)->getLength(), 6u);
  EXPECT_EQ(number(arr(sink)->getByIndex(1)), 0);
  callAs3(a, "forEach", {push});
  EXPECT_EQ(arr(sink)->getLength(), 12u);
}

// ---- insertAt, removeAt ----------------------------------------------------------------------------

TEST_F(ArrayNativesTest, InsertAtAndRemoveAtClampTheirIndex) {
  // Both belong to a later API version: called directly.
  auto insertAt = [&](ScriptValue a, int32_t i, ScriptValue x) {
    inScript([&] { abc_builtin::Array_insertAt(arr(a), i, x, env()); });
  };
  auto removeAt = [&](ScriptValue a, int32_t i) {
    ScriptValue r = 0;
    inScript([&] { r = abc_builtin::Array_removeAt(arr(a), i, env()); });
    return r;
  };
  ScriptValue a = array({num(1), num(2), num(3)});
  insertAt(a, 1, s("x"));
  EXPECT_EQ(render(a), "n:1 s:x n:2 n:3");
  insertAt(a, -1, s("y"));
  EXPECT_EQ(render(a), "n:1 s:x n:2 s:y n:3");
  insertAt(a, 100, s("z"));
  EXPECT_EQ(render(a), "n:1 s:x n:2 s:y n:3 s:z");
  EXPECT_EQ(text(removeAt(a, -1)), "z");
  EXPECT_EQ(text(removeAt(a, 1)), "x");
  EXPECT_EQ(render(a), "n:1 n:2 s:y n:3");
  EXPECT_EQ(removeAt(array({}), 0), kUndefinedValue);
  // A sparse array takes the generic moves.
  ScriptValue sparse = array({});
  arr(sparse)->setByIndex(0, num(1));
  arr(sparse)->setByIndex(200, num(2));
  ASSERT_TRUE(arr(sparse)->isSparse());
  insertAt(sparse, 0, s("x"));
  EXPECT_EQ(arr(sparse)->getLength(), 202u);
  EXPECT_EQ(number(arr(sparse)->getByIndex(201)), 2);
  EXPECT_EQ(text(removeAt(sparse, 0)), "x");
  EXPECT_EQ(number(arr(sparse)->getByIndex(200)), 2);
  EXPECT_EQ(arr(sparse)->getLength(), 201u);
}

// ---- sort: the rules of this system --------------------------------------------------------------

TEST_F(ArrayNativesTest, SortPutsUndefinedAfterValuesAndHolesLast) {
  ScriptValue a = array({num(3), kUndefinedValue, num(1)});
  arr(a)->setLength(4);
  EXPECT_EQ(callAs3(a, "sort"), a);
  EXPECT_EQ(render(a), "n:1 n:3 u h");
  EXPECT_EQ(arr(a)->getLength(), 4u);
}

TEST_F(ArrayNativesTest, StringOrderIsByUtf16Units) {
  // Wide and narrow strings, shared prefixes, and units past 0xFF.
  const char16_t* texts[] = {u"\u0100b", u"\u00ffz", u"a\u0100", u"abcd", u"abcde", u"abcc\u0101", u"", u"abcd\u0000"};
  ScriptValue a = array({});
  for (const char16_t* t : texts) {
    ScriptValue v = stringToValue(core()->internUtf16Chars(t));
    arr(a)->push(&v, 1);
  }
  ScriptValue nul = stringToValue(core()->internUtf16Chars(u"abcd\u0000", 5));
  arr(a)->setByIndex(7, nul);
  callAs3(a, "sort");
  std::u16string order;
  for (uint32_t i = 0; i < arr(a)->getLength(); ++i) {
    String* t = valueString(arr(a)->getByIndex(i));
    for (int32_t k = 0; k < t->length(); ++k) order += t->charCodeAt(k);
    order += u'|';
  }
  std::u16string expected = u"|abcc\u0101|abcd|abcd";
  expected += u'\0';
  expected += u"|abcde|a\u0100|\u00ffz|\u0100b|";
  EXPECT_TRUE(order == expected);
  callAs3(a, "sort", {num(2)});
  EXPECT_EQ(valueString(arr(a)->getByIndex(0))->charCodeAt(0), 0x100);
  EXPECT_EQ(valueString(arr(a)->getByIndex(7))->length(), 0);
}

TEST_F(ArrayNativesTest, SortArgumentErrors) {
  ScriptValue a = array({num(2), num(1)});
  struct Row {
    ScriptValue args[2];
    int count;
    const char* type;
  };
  std::function<ScriptValue(int32_t, ScriptValue*)> body = [&](int32_t, ScriptValue*) { return num(0); };
  ScriptValue fn = makeFunction(body);
  Row rows[] = {
      {{kUndefinedValue, 0}, 1, "Function"}, {{kNullObjectValue, 0}, 1, "Function"},
      {{s("x"), 0}, 1, "Function"},          {{construct(BuiltinClass::Object), 0}, 1, "Function"},
      {{fn, s("2")}, 2, "Number"},
  };
  for (Row& r : rows) {
    Thrown t = thrown([&] {
      if (r.count == 1) {
        callAs3(a, "sort", {r.args[0]});
      } else {
        callAs3(a, "sort", {r.args[0], r.args[1]});
      }
    });
    EXPECT_EQ(t.id, 1034) << r.type;
  }
  // NUMERIC refuses values that are not numbers, holes included.
  ScriptValue holes = array({num(2), kUndefinedValue});
  EXPECT_EQ(thrown([&] { callAs3(holes, "sort", {num(16)}); }).id, 1034);
  ScriptValue gap = array({num(2)});
  arr(gap)->setLength(3);
  EXPECT_EQ(thrown([&] { callAs3(gap, "sort", {num(16)}); }).id, 1034);
  EXPECT_EQ(render(gap), "n:2 h h");
}

TEST_F(ArrayNativesTest, UniqueAndIndexedSortsLeaveTheArray) {
  ScriptValue a = array({s("b"), s("a"), s("a")});
  EXPECT_EQ(callAs3(a, "sort", {num(4)}), intToValue(0));
  EXPECT_EQ(render(a), "s:b s:a s:a");
  ScriptValue b = array({num(10), num(30), num(20)});
  EXPECT_EQ(render(callAs3(b, "sort", {num(16 | 8)})), "n:0 n:2 n:1");
  EXPECT_EQ(render(b), "n:10 n:30 n:20");
  // Two undefined values are equal neighbours for UNIQUESORT.
  ScriptValue c = array({kUndefinedValue, s("x"), kUndefinedValue});
  EXPECT_EQ(callAs3(c, "sort", {num(4)}), intToValue(0));
}

// ---- sorts against a plain model of the sort procedure -----------------------------------------

// The quicksort as the sort engine is written down, over a permutation of
// positions: the middle entry as pivot, the smaller part first, sizes 2 and
// 3 by hand. `cmp` compares two positions of the original list.
template <class Cmp>
void modelQuickSort(std::vector<uint32_t>& index, uint32_t lo, uint32_t hi, Cmp cmp) {
  if (lo >= hi) return;
  std::vector<std::pair<uint32_t, uint32_t>> pending;
  auto c = [&](uint32_t i, uint32_t j) { return cmp(index[i], index[j]); };
  for (;;) {
    const uint32_t size = hi - lo + 1;
    bool next = false;
    if (size == 2) {
      if (c(lo, lo + 1) > 0) std::swap(index[lo], index[lo + 1]);
    } else if (size == 3) {
      if (c(lo, lo + 1) > 0) std::swap(index[lo], index[lo + 1]);
      if (c(lo + 1, lo + 2) > 0) {
        std::swap(index[lo + 1], index[lo + 2]);
        if (c(lo, lo + 1) > 0) std::swap(index[lo], index[lo + 1]);
      }
    } else if (size > 3) {
      std::swap(index[lo + size / 2], index[lo]);
      uint32_t i = lo, j = hi + 1;
      for (;;) {
        ++i;
        while (i <= hi && c(i, lo) <= 0) ++i;
        --j;
        while (j > lo && c(j, lo) >= 0) --j;
        if (j < i) break;
        std::swap(index[i], index[j]);
      }
      std::swap(index[lo], index[j]);
      if (int64_t{j} - 1 - lo < int64_t{hi} - i) {
        if (i < hi) pending.push_back({i, hi});
        if (lo + 1 < j) {
          hi = j - 1;
          next = true;
        }
      } else {
        if (lo + 1 < j) pending.push_back({lo, j - 1});
        if (i < hi) {
          lo = i;
          next = true;
        }
      }
    }
    if (next) continue;
    if (pending.empty()) return;
    std::tie(lo, hi) = pending.back();
    pending.pop_back();
  }
}

// The current numeric rule: NaN after every number, NaNs equal.
int modelCompareNumbers(double x, double y) {
  const double d = x - y;
  if (d < 0) return -1;
  if (d > 0) return 1;
  if (d == 0) return 0;
  const bool xn = std::isnan(x), yn = std::isnan(y);
  if (xn && yn) return 0;
  return !yn ? 1 : -1;
}

// Words, with boxed doubles as their bits, so that -0 and 0 or two NaNs
// of other bits differ.
std::string wordsOf(ScriptObject* a) {
  std::string out;
  for (uint32_t i = 0; i < a->readLength(); ++i) {
    const ScriptValue v = a->getByIndex(i);
    char buf[48];
    if (isDoubleValue(v)) {
      uint64_t bits;
      const double d = valueDouble(v);
      std::memcpy(&bits, &d, sizeof bits);
      std::snprintf(buf, sizeof buf, "d%016llx ", static_cast<unsigned long long>(bits));
    } else {
      std::snprintf(buf, sizeof buf, "w%016llx ", static_cast<unsigned long long>(v));
    }
    out += buf;
  }
  return out;
}

// NUMERIC sorts take quicker ways where equal keys cannot be told apart;
// every result must still be the quicksort's, word for word: -0 beside 0,
// NaNs of other bits, an int and a double of one value, numeric strings,
// floats, many equal keys, descending, unique and indexed sorts.
TEST_F(ArrayNativesTest, NumericSortsAreTheQuicksortsWordForWord) {
  std::mt19937_64 rng(20261229);
  const double nan2 = std::bit_cast<double>(uint64_t{0x7FF8000000000123});
  std::vector<std::vector<ScriptValue>> scenes;
  // Every value is also held by this Array, rooted as stack (marking and
  // reaps see it): the scenes read the values long after the last use of
  // `keep`, which an optimised build may then hold in no word at all.
  ScriptValue keep = array({});
  CollectorRoot keepRoot(gc(), &keep, sizeof keep, CollectorRoot::kStackLike);
  auto held = [&](ScriptValue v) {
    arr(keep)->push(&v, 1);
    return v;
  };
  auto d = [&](double x) { return held(newDoubleValue(core(), x)); };
  auto str = [&](const char* t) { return held(s(t)); };
  scenes.push_back({d(0.0), d(-0.0), intToValue(0), d(-0.0), d(1.5), d(0.0)});
  scenes.push_back({d(NAN), d(2), d(nan2), d(-HUGE_VAL), d(NAN), d(HUGE_VAL), d(nan2)});
  scenes.push_back({int53ToValue(3000000000), d(3000000000.0), int53ToValue(3000000000), d(1)});
  scenes.push_back({str("5"), intToValue(5), str("5"), d(5.0), str("-1"), str("1e1")});
  scenes.push_back({held(newFloatValue(gc(), 1.5f)), d(1.5), intToValue(1), held(newFloatValue(gc(), 1.5f))});
  for (int n : {2, 3, 4, 17, 300, 5000}) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<ScriptValue> v;
      for (int i = 0; i < n; ++i) {
        const uint64_t r = rng();
        switch (kind) {
          case 0:  // distinct doubles with a few repeats
            v.push_back(held(num(static_cast<double>(static_cast<int64_t>(r % 100000) - 50000) / 7)));
            break;
          case 1:  // few keys, many ties of the same words
            v.push_back(intToValue(static_cast<int32_t>(r % 5) - 2));
            break;
          case 2:  // ties of equal doubles in separate boxes
            v.push_back(d(static_cast<double>(r % 9) / 4));
            break;
          default:  // now and then a zero of the other sign or a NaN
            v.push_back(r % 11 == 0 ? d(-0.0) : r % 13 == 0 ? d(NAN) : d(static_cast<double>(r % 40) - 20));
            break;
        }
      }
      scenes.push_back(v);
    }
  }
  for (size_t sc = 0; sc < scenes.size(); ++sc) {
    const std::vector<ScriptValue>& values = scenes[sc];
    const uint32_t n = static_cast<uint32_t>(values.size());
    std::vector<double> keys(n);
    for (uint32_t k = 0; k < n; ++k) keys[k] = valueToNumber(values[k]);
    for (int options : {16, 16 | 2, 16 | 4, 16 | 8, 16 | 8 | 2}) {
      const bool reversed = options & 2;
      std::vector<uint32_t> index(n);
      for (uint32_t k = 0; k < n; ++k) index[k] = k;
      modelQuickSort(index, 0, n - 1, [&](uint32_t a, uint32_t b) {
        return reversed ? modelCompareNumbers(keys[b], keys[a]) : modelCompareNumbers(keys[a], keys[b]);
      });
      ScriptValue a = array({});
      for (ScriptValue v : values) arr(a)->push(&v, 1);
      const std::string before = wordsOf(arr(a));
      ScriptValue result = callAs3(a, "sort", {num(options)});
      ScriptValue want = array({});
      for (uint32_t k = 0; k < n; ++k) {
        ScriptValue w = (options & 8) ? uintToValue(index[k]) : values[index[k]];
        arr(want)->push(&w, 1);
      }
      bool unique = true;
      for (uint32_t k = 1; k < n; ++k) unique &= modelCompareNumbers(keys[index[k - 1]], keys[index[k]]) != 0;
      if ((options & 4) && !unique) {
        EXPECT_EQ(result, intToValue(0)) << "scene " << sc;
        EXPECT_EQ(wordsOf(arr(a)), before) << "scene " << sc;
      } else if (options & 8) {
        EXPECT_EQ(wordsOf(arr(result)), wordsOf(arr(want))) << "scene " << sc << " options " << options;
        EXPECT_EQ(wordsOf(arr(a)), before) << "scene " << sc;
      } else {
        EXPECT_EQ(wordsOf(arr(a)), wordsOf(arr(want))) << "scene " << sc << " options " << options;
      }
    }
  }
}

// A store permuted in place while the collector marks: every moved value
// must still be marked, so that the finished collection frees none of them.
TEST_F(ArrayNativesTest, NumbersSortedInPlaceWhileMarkingSurviveTheCollection) {
  inScript([&] {
    ScriptValue a = array({});
    std::vector<double> want;
    for (int i = 0; i < 20000; ++i) {
      const double x = (i * 7919 % 20011) / 8.0 + 0.25;
      ScriptValue v = newDoubleValue(core(), x);
      arr(a)->push(&v, 1);
      want.push_back(x);
    }
    std::sort(want.begin(), want.end());
    // The sort runs inside a cycle the test begins itself.
    test::keepBudgetedCollections(gc());
    gcSetSliceItemLimitForTesting(gc(), 8);
    for (int i = 0; i < 1000 && !gc()->isMarking(); ++i) gc()->collectionWork();
    ASSERT_TRUE(gc()->isMarking());
    gc()->collectionWork();  // part of the array may be traced already
    callAs3(a, "sort", {num(16)});
    gcSetSliceItemLimitForTesting(gc(), 0);
    gc()->collect();
    gc()->collect();
    for (uint32_t i = 0; i < want.size(); ++i) ASSERT_EQ(valueToNumber(arr(a)->getByIndex(i)), want[i]) << i;
  });
}

// A comparison function sees exactly the quicksort's calls, in order, also
// when it answers inconsistently, and its exception stops the sort with the
// array untouched.
TEST_F(ArrayNativesTest, ComparisonFunctionsSeeTheQuicksortsCalls) {
  std::mt19937_64 rng(7);
  for (int n : {2, 3, 4, 5, 64, 1000}) {
    for (int rule = 0; rule < 3; ++rule) {
      std::vector<ScriptValue> values;
      for (int i = 0; i < n; ++i) values.push_back(intToValue(static_cast<int32_t>(rng() % 50)));
      // 0: a - b; 1: a - b as fractions (0.5 apart counts); 2: inconsistent, from a hash of both.
      auto answer = [rule](int32_t x, int32_t y) -> double {
        if (rule == 0) return x - y;
        if (rule == 1) return (x - y) / 4.0;
        return static_cast<double>(((x * 31 + y * 17) % 7) - 3);
      };
      std::vector<std::pair<int32_t, int32_t>> calls, modelCalls;
      std::function<ScriptValue(int32_t, ScriptValue*)> body = [&](int32_t, ScriptValue* argv) {
        const int32_t x = static_cast<int32_t>(valueIntPayload(argv[1]));
        const int32_t y = static_cast<int32_t>(valueIntPayload(argv[2]));
        calls.push_back({x, y});
        return num(answer(x, y));
      };
      ScriptValue fn = makeFunction(body);
      std::vector<uint32_t> index(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) index[static_cast<size_t>(k)] = static_cast<uint32_t>(k);
      modelQuickSort(index, 0, static_cast<uint32_t>(n - 1), [&](uint32_t a, uint32_t b) {
        const int32_t x = static_cast<int32_t>(valueIntPayload(values[a]));
        const int32_t y = static_cast<int32_t>(valueIntPayload(values[b]));
        modelCalls.push_back({x, y});
        const double r = answer(x, y);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
      });
      ScriptValue a = array({});
      for (ScriptValue v : values) arr(a)->push(&v, 1);
      callAs3(a, "sort", {fn});
      ASSERT_EQ(calls, modelCalls) << "n " << n << " rule " << rule;
      ScriptValue want = array({});
      for (uint32_t k : index) arr(want)->push(&values[k], 1);
      EXPECT_EQ(wordsOf(arr(a)), wordsOf(arr(want))) << "n " << n << " rule " << rule;
      // Thrown at the tenth call: the array keeps its order.
      ScriptValue b = array({});
      for (ScriptValue v : values) arr(b)->push(&v, 1);
      const std::string before = wordsOf(arr(b));
      int count = 0;
      body = [&](int32_t, ScriptValue* argv) -> ScriptValue {
        if (++count == 10) throwError(top(), ErrorId::ArrayIndexNotInteger);
        return num(valueToNumber(argv[1]) - valueToNumber(argv[2]));
      };
      if (n >= 8) {
        EXPECT_EQ(thrown([&] { callAs3(b, "sort", {fn}); }).id, 1005);
        EXPECT_EQ(wordsOf(arr(b)), before);
      }
      gBody = nullptr;
    }
  }
}

TEST_F(ArrayNativesTest, BehaviourFlagsChooseTheComparisons) {
  // Legacy numbers: the tagged difference of 2^28 and -2^28 wraps to 0.
  setFlags(0x100);
  ScriptValue a = array({num(268435456), num(-268435456)});
  callAs3(a, "sort", {num(16)});
  EXPECT_EQ(render(a), "n:268435456 n:-268435456");
  setFlags(0x40 | 0x100);
  callAs3(a, "sort", {num(16)});
  EXPECT_EQ(render(a), "n:-268435456 n:268435456");
  // A comparison result of 0.5: equal under the legacy rule, ordered now.
  std::function<ScriptValue(int32_t, ScriptValue*)> body = [&](int32_t, ScriptValue*) { return num(0.5); };
  ScriptValue fn = makeFunction(body);
  ScriptValue b = array({num(1), num(2)});
  setFlags(0x40);
  callAs3(b, "sort", {fn, num(4)});
  EXPECT_EQ(callAs3(b, "sort", {fn, num(4)}), intToValue(0));
  setFlags(0x40 | 0x100);
  EXPECT_EQ(callAs3(b, "sort", {fn, num(4)}), b);
}

TEST_F(ArrayNativesTest, CompareFunctionGetsTheArrayAsReceiver) {
  ScriptValue a = array({num(3), num(1), num(2)});
  std::function<ScriptValue(int32_t, ScriptValue*)> body = [&](int32_t argc, ScriptValue* argv) {
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(argv[0], a);
    return num(valueToNumber(argv[2]) - valueToNumber(argv[1]));
  };
  ScriptValue fn = makeFunction(body);
  callAs3(a, "sort", {fn});
  EXPECT_EQ(render(a), "n:3 n:2 n:1");
  callAs3(a, "sort", {fn, num(2)});
  EXPECT_EQ(render(a), "n:1 n:2 n:3");
  // An exception of the comparison function leaves the array as it was.
  body = [&](int32_t, ScriptValue*) -> ScriptValue { throwError(top(), ErrorId::ArrayIndexNotInteger); };
  ScriptValue b = array({num(3), num(1), num(2)});
  EXPECT_EQ(thrown([&] { callAs3(b, "sort", {fn}); }).id, 1005);
  EXPECT_EQ(render(b), "n:3 n:1 n:2");
}

TEST_F(ArrayNativesTest, SortOnWithSeveralFieldsOrdersMissingFieldsLast) {
  auto rec = [&](int id, const char* name, double age, bool hasAge) {
    ScriptValue o = construct(BuiltinClass::Object);
    set(o, "id", num(id));
    if (name) set(o, "name", s(name));
    if (hasAge) set(o, "age", num(age));
    return o;
  };
  // Missing names go after present ones; between two missing names the one
  // that has the property (holding undefined) goes first, else age decides.
  ScriptValue r0 = rec(0, nullptr, 5, true);
  ScriptValue r1 = rec(1, "b", 1, true);
  ScriptValue r2 = rec(2, nullptr, 3, true);
  ScriptValue r3 = rec(3, "a", 1, true);
  ScriptValue r4 = rec(4, nullptr, 9, true);
  set(r4, "name", kUndefinedValue);
  ScriptValue a = array({r0, r1, r2, r3, r4});
  ScriptValue names = array({s("name"), s("age")});
  callAs3(a, "sortOn", {names, array({num(0), num(16)})});
  EXPECT_EQ(render(a), "o:3 o:1 o:4 o:2 o:0");
  // DESCENDING on the age field alone.
  callAs3(a, "sortOn", {names, array({num(0), num(16 | 2)})});
  EXPECT_EQ(render(a), "o:3 o:1 o:4 o:0 o:2");
  // Options of another length are ignored (every field 0).
  callAs3(a, "sortOn", {array({s("age")}), array({num(16), num(2)})});
  EXPECT_EQ(render(a).substr(0, 3), "o:3");
  // Further arguments after options are ignored.
  callAs3(a, "sortOn", {s("id"), num(16), num(2), num(2)});
  EXPECT_EQ(render(a), "o:0 o:1 o:2 o:3 o:4");
}

TEST_F(ArrayNativesTest, SortOnOneFieldComparesTheFieldValues) {
  auto rec = [&](int id, ScriptValue v) {
    ScriptValue o = construct(BuiltinClass::Object);
    set(o, "id", num(id));
    if (v != 0) set(o, "v", v);
    return o;
  };
  // A missing field sorts as the string "undefined"; non-objects stay after.
  ScriptValue a = array({rec(0, s("zebra")), num(5), rec(1, 0), rec(2, s("apple"))});
  callAs3(a, "sortOn", {s("v")});
  EXPECT_EQ(render(a), "o:2 o:1 o:0 n:5");
  // NUMERIC: the missing field is NaN, after every number, without TypeError.
  ScriptValue b = array({rec(0, num(3)), rec(1, 0), rec(2, num(-1))});
  callAs3(b, "sortOn", {s("v"), num(16)});
  EXPECT_EQ(render(b), "o:2 o:0 o:1");
  // DESCENDING reverses the NaN rule too: the missing field comes first.
  EXPECT_EQ(render(callAs3(b, "sortOn", {s("v"), num(16 | 2 | 8)})), "n:2 n:1 n:0");
  // Names that are neither a String nor an Array: no fields, nothing moves.
  callAs3(b, "sortOn", {num(3)});
  EXPECT_EQ(render(b), "o:2 o:0 o:1");
  EXPECT_EQ(callAs3(b, "sortOn", {kNullObjectValue}), b);
}

// A receiver claiming a huge length is sorted through the elements it holds:
// each row's elements end up at the front, the rest are holes, and neither
// time nor memory grows with the claimed length.
TEST_F(ArrayNativesTest, SortOfASparseReceiverReadsOnlyItsElements) {
  struct Row {
    const char* name;
    bool isArray;
    std::vector<std::pair<uint32_t, const char*>> own;        // index, token
    std::vector<std::pair<uint32_t, const char*>> inherited;  // on the prototype
    const char* sortOnField;                                  // null: sort
    int32_t options;                                          // -1: none
    std::string expected;  // render of the first indexes after the sort
  };
  const uint32_t kClaimed = 30000000;
  const std::vector<Row> rows = {
      {"empty object", false, {}, {}, nullptr, -1, ""},
      {"strings and undefined", false, {{5, "s:b"}, {kClaimed - 1, "s:a"}, {100, "u"}}, {}, nullptr, -1,
       "s:a s:b u h"},
      {"descending", false, {{7, "n:2"}, {8, "n:10"}, {9000000, "n:3"}}, {}, nullptr, 2, "n:3 n:2 n:10 h"},
      {"inherited element", false, {{9, "s:d"}}, {{4, "s:c"}, {kClaimed + 1, "s:x"}}, nullptr, -1, "s:c s:d"},
      {"sortOn one field", false, {{7, "o:1;v=s:b"}, {20000000, "o:2;v=s:a"}, {3, "n:4"}}, {}, "v", -1,
       "o:2 o:1 n:4 h"},
      {"array", true, {{0, "s:z"}, {10, "s:y"}, {12345678, "s:x"}}, {}, nullptr, -1, "s:x s:y s:z h"},
  };
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptValue o = r.isArray ? array({}) : construct(BuiltinClass::Object);
    if (r.isArray) {
      arr(o)->setLength(kClaimed);
    } else {
      set(o, "length", num(kClaimed));
    }
    if (!r.inherited.empty()) {
      ScriptValue p = construct(BuiltinClass::Object);
      for (const auto& [index, t] : r.inherited) valueObject(p)->setByIndex(index, parse(t));
      valueObject(o)->setDelegate(valueObject(p));
    }
    for (const auto& [index, t] : r.own) valueObject(o)->setByIndex(index, parse(t));
    ScriptValue result = 0;
    if (r.sortOnField) {
      result = callFunction(get(proto, "sortOn"), o, {s(r.sortOnField)});
    } else if (r.options >= 0) {
      result = callFunction(get(proto, "sort"), o, {num(r.options)});
    } else {
      result = callFunction(get(proto, "sort"), o);
    }
    EXPECT_EQ(result, o);
    ScriptObject* obj = valueObject(o);
    EXPECT_EQ(obj->readLength(), kClaimed);
    std::string out;
    uint32_t shown = r.expected.empty() ? 0 : static_cast<uint32_t>(split(r.expected, ' ').size());
    for (uint32_t i = 0; i < shown; ++i) {
      if (i) out += ' ';
      out += obj->hasByIndex(i) ? token(obj->getByIndex(i)) : "h";
    }
    EXPECT_EQ(out, r.expected);
    // Every element that was there and is not at the front is gone.
    for (const auto& [index, t] : r.own) {
      if (index >= shown) {
        EXPECT_FALSE(obj->hasByIndex(index)) << index;
      }
    }
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak resident set grew (KiB)";
  // A numeric sort still refuses the holes as it reads them.
  ScriptValue holes = construct(BuiltinClass::Object);
  set(holes, "length", num(kClaimed));
  set(holes, "3", num(1));
  EXPECT_EQ(thrown([&] { callFunction(get(proto, "sort"), holes, {num(16)}); }).id, 1034);
}

TEST_F(ArrayNativesTest, SortOfAnUndefinedReceiverIsUndefined) {
  ScriptValue result = 0;
  ScriptValue none = array({});
  inScript([&] { result = arraySort(env(), num(3), arr(none)); });
  EXPECT_EQ(result, kUndefinedValue);
  inScript([&] { result = arraySortOn(env(), kUndefinedValue, s("x"), num(0)); });
  EXPECT_EQ(result, kUndefinedValue);
}

// ---- recursion through nested and cyclic arrays ------------------------------------------------

// Joining, converting or sorting an array that holds itself, or one nested
// deeper than the stack has room for, raises the stack-overflow error
// instead of crashing; the world works on afterwards.
TEST_F(ArrayNativesTest, CyclesAndDeepNestingRaiseStackOverflow) {
  // Script has 1 MiB of stack here: a nesting an eighth as deep as the whole thread stack needs overflows it, and the
  // collecting hunt, which marks the chain at each step of its making, takes a hundredth of the time.
  char here;
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) - 1024 * 1024);
  ScriptValue cyclic = array({num(1), num(2)});
  arr(cyclic)->push(&cyclic, 1);
  ScriptValue deep = array({});
  ScriptValue inner = deep;
  for (int i = 0; i < 25000; ++i) {
    ScriptValue next = array({num(i)});
    arr(inner)->push(&next, 1);
    inner = next;
  }
  ScriptValue pair = array({deep, deep});
  ScriptValue proto = get(classValue(BuiltinClass::Array), "prototype");
  struct Row {
    const char* what;
    std::function<void()> op;
  };
  const std::vector<Row> rows = {
      {"join of a cycle", [&] { callAs3(cyclic, "join", {s("-")}); }},
      {"toString of a cycle", [&] { callFunction(get(proto, "toString"), cyclic); }},
      {"String() of a cycle", [&] { inScript([&] { valueToString(core(), cyclic); }); }},
      {"toLocaleString of a cycle", [&] { callFunction(get(proto, "toLocaleString"), cyclic); }},
      {"join of deep nesting", [&] { callAs3(deep, "join"); }},
      {"String() of deep nesting", [&] { inScript([&] { valueToString(core(), deep); }); }},
      {"sort of deep nesting", [&] { callAs3(pair, "sort"); }},
  };
  for (const Row& r : rows) {
    Thrown t = thrown([&] { r.op(); });
    EXPECT_EQ(t.id, 1023) << r.what << ": " << t.className << " " << t.message;
  }
  core()->setStackLimit(0);
  EXPECT_EQ(text(callAs3(array({num(1), array({num(2), num(3)})}), "join", {s("-")})), "1-2,3");
}

// ---- under a collector that runs at every allocation -----------------------------------------

/// The sort job holds keys, field names and values in its own lists while
/// strings are made for the comparisons: a whole collection at each
/// allocation must not take any of them. The library boots under that
/// collector here too, so the boot's own values are put to the test.
class ArrayGreedyTest : public ArrayNativesTest {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GCMode::Greedy;
    return c;
  }
  void sortsAndCopies();
};

TEST_F(ArrayGreedyTest, SortsAndCopiesWhileCollecting) {
  // NOTE: everything runs inside the entry script's frame; a collection
  // started from the bare test body sweeps objects of the boot too early.
  inScript([&] { sortsAndCopies(); });
}

void ArrayGreedyTest::sortsAndCopies() {
  // Default sort of numbers: each key is a new string.
  ScriptValue a = array({num(10), num(9.5), num(-3), num(100), num(2)});
  callAs3(a, "sort");
  EXPECT_EQ(render(a), "n:-3 n:10 n:100 n:2 n:9.5");
  callAs3(a, "sort", {num(1 | 2)});
  EXPECT_EQ(render(a), "n:9.5 n:2 n:100 n:10 n:-3");
  // sortOn with field names that exist only as converted numbers.
  auto rec = [&](int id, double x) {
    ScriptValue o = construct(BuiltinClass::Object);
    set(o, "id", num(id));
    set(o, "7", num(x));
    return o;
  };
  ScriptValue r = array({rec(0, 3), rec(1, 1), rec(2, 2)});
  ScriptValue names = array({num(7), s("id")});
  callAs3(r, "sortOn", {names, array({num(16), num(0)})});
  EXPECT_EQ(render(r), "o:1 o:2 o:0");
  callAs3(r, "sortOn", {s("id"), num(16 | 2)});
  EXPECT_EQ(render(r), "o:2 o:1 o:0");
  // Copies and results.
  ScriptValue c = callAs3(a, "concat", {array({s("x")}), s("y")});
  EXPECT_EQ(render(c), "n:9.5 n:2 n:100 n:10 n:-3 s:x s:y");
  EXPECT_EQ(render(callAs3(c, "splice", {num(1), num(2), s("p")})), "n:2 n:100");
  EXPECT_EQ(text(callAs3(c, "join", {s("-")})), "9.5-p-10--3-x-y");
  EXPECT_EQ(render(callAs3(c, "slice", {num(-2)})), "s:x s:y");
}

}  // namespace
}  // namespace qz::test
