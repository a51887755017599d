// Object, Function and MethodClosure of the builtin library: the Object
// statics behind hasOwnProperty and friends, the prototype functions and
// their hiding from for-in, call/apply, and the describeType natives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtin/Object.h"
#include "builtin/ombrix_script.h"
#include "builtin_block.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/abc/ClassTable.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace qz::abc_builtin;

// Each test drives the builtins along two routes: script-style calls through the fixture's
// helpers, or direct calls of the natives wrapped in inScript. The direct route matters where a
// script call would change the value first, as with a null receiver.
class ObjectFunctionTest : public test::BuiltinWorld {
 protected:
  // The prototype objects are wrapped as script values so that get, set and call treat them like
  // ordinary receivers.
  ScriptValue objectProto() { return objectToValue(cls(BuiltinClass::Object)->prototype()); }
  ScriptValue functionProto() { return objectToValue(cls(BuiltinClass::Function)->prototype()); }
  ScriptValue newObject() { return construct(BuiltinClass::Object); }
  // The cast is unchecked. It exists because the Object statics take the class object as their
  // first argument.
  ObjectClass* objectClass() { return static_cast<ObjectClass*>(cls(BuiltinClass::Object)); }
  // Only the exact true word counts. Undefined, null or a truthy number reads as false here, so an
  // EXPECT_FALSE on this helper says "not true" rather than "the false value".
  bool boolean(ScriptValue v) { return v == kTrueValue; }

  // The names a for-in over `value` yields.
  std::vector<std::string> forIn(ScriptValue value) {
    std::vector<std::string> names;
    inScript([&] {
      // hasNext2 takes both cursor and index by address and may change them, so the loop works on
      // a copy of the value. nextName must be given the updated pair, because the name belongs to
      // wherever the cursor now stands.
      ScriptValue cursor = value;
      int32_t index = 0;
      while (env()->hasNext2(&cursor, &index)) names.push_back(text(env()->nextName(cursor, index)));
    });
    return names;
  }
};

// Object acts as a conversion both when called and when constructed: 5 comes back as 5 and "a" as
// "a", while null and undefined give a fresh object.
TEST_F(ObjectFunctionTest, ObjectCalledOrConstructedKeepsPrimitivesAndMakesEmptyObjects) {
  ScriptValue five = callFunction(classValue(BuiltinClass::Object), kUndefinedValue, {num(5)});
  EXPECT_EQ(number(five), 5.0);
  EXPECT_EQ(text(construct(BuiltinClass::Object, {s("a")})), "a");
  for (ScriptValue arg : {kNullObjectValue, kUndefinedValue}) {
    ScriptValue o = callFunction(classValue(BuiltinClass::Object), kUndefinedValue, {arg});
    // This has to be an ASSERT, since the next line unwraps the value as an object to reach its
    // delegate.
    ASSERT_TRUE(isObjectValue(o));
    EXPECT_EQ(valueObject(o)->delegate(), cls(BuiltinClass::Object)->prototype());
  }
  EXPECT_TRUE(isObjectValue(newObject()));
}

// One table serves both lookups: names declared by the value's type, and properties added at run
// time. The Error row shows that a declared name counts even though nothing was set on the
// instance.
TEST_F(ObjectFunctionTest, HasOwnPropertyAsksTheTypeThenTheDynamicProperties) {
  ScriptValue o = newObject();
  set(o, "x", num(1));
  ScriptValue error = construct(BuiltinClass::Error, {s("m")});
  struct Case {
    ScriptValue value;
    const char* name;
    bool expected;
  } cases[] = {
      {s("abc"), "length", true},   // a binding of the String type
      {num(5), "foo", false},       // undeclared on a number
      {o, "x", true},               // dynamic property
      {o, "y", false},
      {error, "message", true},     // declared by the class, no dynamic property
  };
  for (const Case& c : cases) {
    // callAs3 reaches the method declared on the type, and call below reaches the function found
    // through the prototype. Both must give the same answer for every row, primitives included.
    EXPECT_EQ(boolean(callAs3(c.value, "hasOwnProperty", {s(c.name)})), c.expected) << c.name;
    // The prototype function answers through the receiver's AS3 method.
    EXPECT_EQ(boolean(call(c.value, "hasOwnProperty", {s(c.name)})), c.expected) << c.name;
  }
  // Without an argument the name asked for is "null".
  EXPECT_FALSE(boolean(callAs3(o, "hasOwnProperty")));
  set(o, "null", num(2));
  // The answer flips from false to true merely because a property called "null" now exists, which
  // proves that the missing argument was turned into that name.
  EXPECT_TRUE(boolean(callAs3(o, "hasOwnProperty")));
}

TEST_F(ObjectFunctionTest, PropertyIsEnumerableAndItsSetter) {
  ScriptValue ns = kUndefinedValue;
  // The namespace value is made inside inScript and carried out through the captured variable.
  inScript([&] { ns = namespaceToValue(core()->publicNamespace()); });
  EXPECT_TRUE(boolean(callAs3(ns, "propertyIsEnumerable", {s("uri")})));
  EXPECT_TRUE(boolean(callAs3(ns, "propertyIsEnumerable", {s("prefix")})));
  // Being declared is not enough to be enumerable: hasOwnProperty answers true for a string's
  // length, yet this answers false.
  EXPECT_FALSE(boolean(callAs3(s("abc"), "propertyIsEnumerable", {s("length")})));
  ScriptValue o = newObject();
  set(o, "a", num(1));
  EXPECT_TRUE(boolean(call(o, "propertyIsEnumerable", {s("a")})));
  call(o, "setPropertyIsEnumerable", {s("a"), kFalseValue});
  EXPECT_FALSE(boolean(call(o, "propertyIsEnumerable", {s("a")})));
  // Clearing the flag hides the name from for-in but does not delete the property; the read on the
  // next line still yields 1.
  EXPECT_TRUE(forIn(o).empty());
  EXPECT_EQ(number(get(o, "a")), 1.0);
}

TEST_F(ObjectFunctionTest, SetPropertyIsEnumerableRefusesPrimitivesAndNullObjects) {
  // The static is called directly so that the null object word really arrives as its argument. A
  // call through the prototype function could not show this, because a null receiver is replaced
  // before the function runs.
  auto setEnum = [&](ScriptValue v) {
    Object_static__setPropertyIsEnumerable(objectClass(), v, str("a"), false, env());
  };
  Thrown primitive = thrown([&] { inScript([&] { setEnum(num(5)); }); });
  EXPECT_EQ(primitive.className, "ReferenceError");
  EXPECT_EQ(primitive.id, 1056);
  // A null object word is refused without being touched.
  Thrown null = thrown([&] { inScript([&] { setEnum(kNullObjectValue); }); });
  EXPECT_EQ(null.className, "TypeError");
  EXPECT_EQ(null.id, 1009);
  // The same refusal is seen from script: a string receiver gives error 1056 even though length is
  // a name that String declares.
  Thrown viaPrototype = thrown([&] { call(s("x"), "setPropertyIsEnumerable", {s("length"), kFalseValue}); });
  EXPECT_EQ(viaPrototype.id, 1056);
}

TEST_F(ObjectFunctionTest, IsPrototypeOfWalksFromTheArgumentsPrototype) {
  ScriptValue o = newObject();
  // A primitive argument has a prototype chain too. The walk for 5 starts at the prototype of its
  // type and ends at Object.prototype, so the answer is true.
  EXPECT_TRUE(boolean(call(objectProto(), "isPrototypeOf", {num(5)})));
  EXPECT_TRUE(boolean(call(objectProto(), "isPrototypeOf", {o})));
  // The walk starts at the argument's prototype and not at the argument itself, so an object is
  // never found in its own chain.
  EXPECT_FALSE(boolean(call(o, "isPrototypeOf", {o})));
  // Null has no chain to walk and gives false without throwing; leaving the argument out gives the
  // same answer.
  EXPECT_FALSE(boolean(call(objectProto(), "isPrototypeOf", {kNullObjectValue})));
  EXPECT_FALSE(boolean(call(objectProto(), "isPrototypeOf")));
}

TEST_F(ObjectFunctionTest, ToStringValueOfAndTheirSharedFunction) {
  ScriptValue toString = get(objectProto(), "toString");
  // This compares identity, not behaviour: one function object is stored under both names.
  EXPECT_EQ(toString, get(objectProto(), "toLocaleString"));
  EXPECT_EQ(text(callFunction(toString, num(5))), "[object Number]");
  EXPECT_EQ(text(callFunction(toString, s("a"))), "[object String]");
  EXPECT_EQ(text(call(newObject(), "toString")), "[object Object]");
  // A class value takes the "[class ...]" form with its own name, where instances take "[object
  // ...]".
  EXPECT_EQ(text(callFunction(toString, classValue(BuiltinClass::Object))), "[class Object]");
  // The static itself refuses null and undefined; a call with a null
  // receiver runs on the global object instead.
  auto staticToString = [&](ScriptValue v) {
    // Only the error id is kept, as it alone tells the two refusals apart: 1009 for null and 1010
    // for undefined.
    return thrown([&] { inScript([&] { Object_static__toString(objectClass(), v, env()); }); }).id;
  };
  EXPECT_EQ(staticToString(kNullObjectValue), 1009);
  EXPECT_EQ(staticToString(kUndefinedValue), 1010);
  // rfind with position 0 can match only at the start, so this is a prefix test. It leaves the
  // class name of the global object open.
  EXPECT_EQ(text(callFunction(toString, kNullObjectValue)).rfind("[object ", 0), 0u);
  EXPECT_EQ(number(callFunction(get(objectProto(), "valueOf"), num(5))), 5.0);
  EXPECT_EQ(get(functionProto(), "toString"), get(functionProto(), "toLocaleString"));
}

TEST_F(ObjectFunctionTest, PrototypeFunctionsAreHiddenFromForInButReplaceable) {
  // An empty result covers the whole delegate chain: a function on Object.prototype that was left
  // enumerable would show up in the for-in of every plain object.
  EXPECT_TRUE(forIn(newObject()).empty());
  EXPECT_TRUE(forIn(objectProto()).empty());
  EXPECT_TRUE(forIn(functionProto()).empty());
  // A replacement on Object.prototype serves every object without its own.
  ScriptValue valueOf = get(objectProto(), "valueOf");
  set(objectProto(), "toString", valueOf);
  ScriptValue o = newObject();
  // With valueOf stored under toString, the call returns its receiver, so the result must be the
  // very object o and not a string.
  EXPECT_EQ(call(o, "toString"), o);
}

TEST_F(ObjectFunctionTest, CallAndApplyPassReceiverAndArguments) {
  // valueOf returns its receiver unchanged, which makes it a probe for the receiver that call and
  // apply hand over.
  ScriptValue valueOf = get(objectProto(), "valueOf");
  // null and undefined receivers become the function's global object.
  ScriptValue viaCall = callAs3(valueOf, "call", {kNullObjectValue});
  ASSERT_TRUE(isObjectValue(viaCall));
  // The substituted receiver is the global object, not the function on which call was invoked.
  EXPECT_NE(viaCall, valueOf);
  // Apply with undefined must land on the same global as call with null, hence the comparison by
  // identity.
  EXPECT_EQ(callAs3(valueOf, "apply", {kUndefinedValue}), viaCall);
  EXPECT_EQ(number(callAs3(valueOf, "call", {num(7)})), 7.0);
  // apply spreads an Array, and refuses anything else.
  ScriptValue isPrototypeOf = get(objectProto(), "isPrototypeOf");
  EXPECT_TRUE(boolean(callAs3(isPrototypeOf, "apply", {objectProto(), array({num(3)})})));
  // A null argument list means no arguments. isPrototypeOf then runs without one and answers
  // false, instead of apply throwing.
  EXPECT_FALSE(boolean(callAs3(isPrototypeOf, "apply", {objectProto(), kNullObjectValue})));
  Thrown notArray = thrown([&] { callAs3(isPrototypeOf, "apply", {objectProto(), newObject()}); });
  EXPECT_EQ(notArray.className, "TypeError");
  EXPECT_EQ(notArray.id, 1116);
  // The prototype functions of Function go through the AS3 ones.
  EXPECT_TRUE(boolean(call(isPrototypeOf, "call", {objectProto(), num(1)})));
  EXPECT_TRUE(boolean(call(isPrototypeOf, "apply", {objectProto(), array({s("x")})})));
}

// apply and call answer what a direct call answers, for a native class
// method bound to its class, a prototype function whose receiver is the
// one given, and a method closure bound to a receiver of its own; with a
// receiver and without, and argument lists of none to many.
TEST_F(ObjectFunctionTest, ApplyAndCallAnswerWhatADirectCallAnswers) {
  // Three kinds of callable are compared: max is read from a class, join from a prototype and so
  // depends on the receiver given, and getErrorMessage is bound and ignores that receiver.
  ScriptValue max = get(classValue(BuiltinClass::Math), "max");
  ScriptValue join = get(objectToValue(cls(BuiltinClass::Array)->prototype()), "join");
  ScriptValue getMessage = get(classValue(BuiltinClass::Error), "getErrorMessage");
  // Eleven numbers, with the largest in second place and a negative one last, so the result of max
  // or join reveals a list that was cut short or reordered.
  ScriptValue many = array({num(4), num(9), num(2), num(7), num(1), num(8), num(3), num(6), num(5), num(0), num(-3)});
  ScriptValue letters = array({s("a"), s("b"), s("c")});
  // direct holds the expected text. Results are compared as strings so that numbers, -Infinity and
  // joined lists fit in one table.
  struct Row {
    const char* what;
    ScriptValue fn;
    ScriptValue receiver;
    std::vector<ScriptValue> args;
    std::string direct;
  } rows[] = {
      {"max, none", max, kNullObjectValue, {}, "-Infinity"},
      {"max, one", max, kUndefinedValue, {num(3)}, "3"},
      {"max, two, a receiver", max, newObject(), {num(1), num(5)}, "5"},
      {"max, many", max, kNullObjectValue, {num(4), num(9), num(2), num(7), num(1), num(8), num(3), num(6), num(5)}, "9"},
      {"join, its receiver, none", join, letters, {}, "a,b,c"},
      {"join, its receiver, one", join, letters, {s("-")}, "a-b-c"},
      {"bound method, another receiver", getMessage, newObject(), {num(1009)}, "Error #1009"},
      {"bound method, no receiver", getMessage, kNullObjectValue, {num(2007)}, "Error #2007"},
  };
  // Each row is run three ways: through the AS3 apply, through the prototype's apply, and through
  // call, itself invoked by apply.
  for (const Row& row : rows) {
    ScriptValue list = array({});
    for (size_t i = 0; i < row.args.size(); ++i) call(list, "push", {row.args[i]});
    // call's own argument list, receiver first, handed over by apply.
    ScriptValue callList = array({row.receiver});
    // The arguments follow the receiver already at index 0. For "join, its receiver, one" the list
    // becomes [letters, "-"].
    for (size_t i = 0; i < row.args.size(); ++i) call(callList, "push", {row.args[i]});
    EXPECT_EQ(text(callAs3(row.fn, "apply", {row.receiver, list})), row.direct) << row.what;
    EXPECT_EQ(text(call(row.fn, "apply", {row.receiver, list})), row.direct) << row.what << " (prototype apply)";
    // Two levels are at work: apply runs the function's call method with row.fn as its receiver
    // and callList as its arguments. For the one-argument join, call receives letters and "-", so
    // join runs on letters and gives "a-b-c".
    EXPECT_EQ(text(callAs3(get(row.fn, "call"), "apply", {row.fn, callList})), row.direct) << row.what << " (call)";
  }
  // No argument list at all is no arguments; an Array of many spreads whole.
  EXPECT_EQ(text(callAs3(max, "apply", {kNullObjectValue})), "-Infinity");
  EXPECT_EQ(text(callAs3(max, "apply", {kNullObjectValue, many})), "9");
  // Here many is the receiver, not the argument list. The undefined list means join gets no
  // separator and falls back to the comma.
  EXPECT_EQ(text(callAs3(join, "apply", {many, kUndefinedValue})), "4,9,2,7,1,8,3,6,5,0,-3");
}

TEST_F(ObjectFunctionTest, FunctionPrototypeFunctions) {
  ScriptValue valueOf = get(objectProto(), "valueOf");
  EXPECT_EQ(text(call(valueOf, "toString")), "function Function() {}");
  ScriptValue protoCall = get(functionProto(), "call");
  // The prototype's call needs a function as its receiver; a plain object is refused with a type
  // error before anything is invoked.
  Thrown bad = thrown([&] { callFunction(protoCall, newObject(), {num(1)}); });
  EXPECT_EQ(bad.className, "TypeError");
  EXPECT_EQ(bad.id, 1034);
}

// The newest API's Function.createEmptyFunction: a new Function each call,
// taking nothing and answering undefined, whatever it is given.
TEST_F(ObjectFunctionTest, CreateEmptyFunctionMakesANewFunctionEachCall) {
  // The name is qualified with the public namespace at the newest API version, so the lookup is
  // made by Multiname instead of through the plain-name helpers.
  Multiname name(core()->versionNamespace(core()->publicNamespace(), kApiMaxVersion), str("createEmptyFunction"));
  ScriptValue fnClass = classValue(BuiltinClass::Function);
  auto make = [&] {
    ScriptValue made = kUndefinedValue;
    inScript([&] {
      // Slot 0 holds the receiver and is not counted, which is why the call passes an argument
      // count of 0 with an array of one.
      ScriptValue argv[1] = {fnClass};
      made = top()->callProperty(fnClass, &name, 0, argv, top()->dispatchTableOf(fnClass));
    });
    return made;
  };
  ScriptValue a = make();
  ScriptValue b = make();
  // Both results must be objects before the later lines read properties from them and call them.
  ASSERT_TRUE(isObjectValue(a));
  ASSERT_TRUE(isObjectValue(b));
  EXPECT_NE(a, b);
  EXPECT_TRUE(valueIsType(a, cls(BuiltinClass::Function)->instanceTraits()));
  EXPECT_EQ(number(get(a, "length")), 0.0);
  EXPECT_EQ(callFunction(a, kNullObjectValue), kUndefinedValue);
  EXPECT_EQ(callFunction(b, newObject(), {num(1), s("x")}), kUndefinedValue);
  // Arguments handed over by apply are ignored as well: the result stays undefined although the
  // function's length is 0.
  EXPECT_EQ(callAs3(a, "apply", {kNullObjectValue, array({num(2)})}), kUndefinedValue);
}

TEST_F(ObjectFunctionTest, FunctionConstructionLengthAndDeclaration) {
  ScriptValue f = construct(BuiltinClass::Function);
  ASSERT_TRUE(isObjectValue(f));
  EXPECT_NE(f, construct(BuiltinClass::Function));
  EXPECT_EQ(callFunction(f, kNullObjectValue), kUndefinedValue);
  // Construction without arguments works, but passing source text throws EvalError 1066: functions
  // are not compiled from strings.
  Thrown source = thrown([&] { construct(BuiltinClass::Function, {s("return 1")}); });
  EXPECT_EQ(source.className, "EvalError");
  EXPECT_EQ(source.id, 1066);
  // A constructor that returns undefined gives its instance.
  EXPECT_TRUE(isObjectValue(construct(BuiltinClass::Function)));
  ScriptValue setEnum = get(objectProto(), "setPropertyIsEnumerable");
  // length counts the declared parameters, here the String and the Boolean that the declaration
  // text below also lists.
  EXPECT_EQ(number(get(setEnum, "length")), 2.0);
  // Two parameters and a rest list.
  ScriptValue throwError = get(classValue(BuiltinClass::Error), "throwError");
  // The rest list adds nothing to length, so two parameters plus a rest list still give 2.
  EXPECT_EQ(number(get(throwError, "length")), 2.0);
  std::string declaration = text(get(setEnum, "declaration"));
  // Only the signature part is searched for, so whatever surrounds it in the declaration may vary.
  // The full text is printed on failure.
  EXPECT_NE(declaration.find("(String, Boolean) : void"), std::string::npos) << declaration;
}

TEST_F(ObjectFunctionTest, MethodClosuresHaveNoPrototype) {
  ScriptValue closure = get(classValue(BuiltinClass::Error), "throwError");
  ASSERT_TRUE(isObjectValue(closure));
  // Reading prototype on a method closure quietly yields null, whereas writing it throws
  // ReferenceError 1074.
  EXPECT_TRUE(isNullValue(get(closure, "prototype")));
  Thrown t = thrown([&] { set(closure, "prototype", newObject()); });
  EXPECT_EQ(t.className, "ReferenceError");
  EXPECT_EQ(t.id, 1074);
  // call keeps the bound receiver.
  ScriptValue getMessage = get(classValue(BuiltinClass::Error), "getErrorMessage");
  // The new object passed as receiver has no effect, and 1009 still arrives as the first argument.
  EXPECT_EQ(text(callAs3(getMessage, "call", {newObject(), num(1009)})), "Error #1009");
}

// ---- describeType -------------------------------------------------------------------------

TEST_F(ObjectFunctionTest, QualifiedNamesOfValues) {
  // The natives return a String pointer, which is captured inside the script scope and turned into
  // text afterwards.
  auto className = [&](ScriptValue v) {
    String* n = nullptr;
    inScript([&] { n = ombrix_getQualifiedClassName(nullptr, v, env()); });
    return text(n);
  };
  auto superName = [&](ScriptValue v) {
    String* n = nullptr;
    inScript([&] { n = ombrix_getQualifiedSuperclassName(nullptr, v, env()); });
    return text(n);
  };
  EXPECT_EQ(className(num(5)), "int");
  // 268435456 is 2^28. It is a whole number and still reports Number, so int depends on the size
  // of the value as well as on its having no fraction.
  EXPECT_EQ(className(num(268435456)), "Number");
  EXPECT_EQ(className(num(1.5)), "Number");
  EXPECT_EQ(className(s("a")), "String");
  EXPECT_EQ(className(kNullObjectValue), "null");
  EXPECT_EQ(className(kUndefinedValue), "void");
  // A class value is named after the class it stands for, so it gives the same name as an instance
  // of that class would.
  EXPECT_EQ(className(classValue(BuiltinClass::Error)), "Error");
  EXPECT_EQ(className(construct(BuiltinClass::TypeError)), "TypeError");
  EXPECT_EQ(superName(construct(BuiltinClass::TypeError)), "Error");
  EXPECT_EQ(superName(classValue(BuiltinClass::TypeError)), "Error");
  // Object has no superclass, and that shows as "<null>", distinct from the "null" that className
  // gives for a null value.
  EXPECT_EQ(superName(newObject()), "<null>");
}

TEST_F(ObjectFunctionTest, DescribeTypeJsonOfAnInstanceAndAClass) {
  auto describe = [&](ScriptValue v, uint32_t flags) {
    ScriptValue d = kUndefinedValue;
    inScript([&] { d = ombrix_describeTypeJSON(nullptr, v, flags, env()); });
    return d;
  };
  // 1535 is 1024 + 511: every flag in the constants table further down except USE_ITRAITS (512),
  // which changes what is described and is added separately.
  constexpr uint32_t kAll = 1535;
  ScriptValue d = describe(construct(BuiltinClass::TypeError), kAll);
  ASSERT_TRUE(isObjectValue(d));
  EXPECT_EQ(text(get(d, "name")), "TypeError");
  EXPECT_EQ(get(d, "isDynamic"), kTrueValue);
  EXPECT_EQ(get(d, "isStatic"), kFalseValue);
  ScriptValue traits = get(d, "traits");
  ScriptValue bases = get(traits, "bases");
  EXPECT_EQ(number(get(bases, "length")), 2.0);
  // Bases run from the nearest outwards. Object is still listed although kAll contains HIDE_OBJECT
  // (1024), so that flag does not shorten this list.
  EXPECT_EQ(text(call(bases, "join", {s(",")})), "Error,Object");
  // message and name are variables; errorID an accessor declared by Error.
  ScriptValue variables = get(traits, "variables");
  ASSERT_TRUE(isObjectValue(variables));
  std::vector<std::string> names;
  // The length arrives as a script number and is converted for the unsigned index. Each element is
  // then read inside inScript, because the indexed read goes straight to the environment.
  for (uint32_t i = 0; i < static_cast<uint32_t>(number(get(variables, "length"))); ++i) {
    ScriptValue v = kUndefinedValue;
    inScript([&] { v = env()->getUintIndexedProperty(variables, i); });
    names.push_back(text(get(v, "name")));
    EXPECT_EQ(text(get(v, "access")), "readwrite");
    // These are public names without a namespace URI, which is reported as null.
    EXPECT_TRUE(isNullValue(get(v, "uri")));
  }
  // In the order of the binding table, which hashes the names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"message", "name"}));
  ScriptValue accessor = kUndefinedValue;
  inScript([&] { accessor = env()->getUintIndexedProperty(get(traits, "accessors"), 0); });
  EXPECT_EQ(text(get(accessor, "name")), "errorID");
  EXPECT_EQ(text(get(accessor, "access")), "readonly");
  // declaredBy names the class that introduced the accessor, so it says Error even though a
  // TypeError is being described.
  EXPECT_EQ(text(get(accessor, "declaredBy")), "Error");
  EXPECT_EQ(text(get(accessor, "type")), "int");
  // Constructor parameters: (message = "", id = 0), both optional.
  ScriptValue ctor = get(traits, "constructor");
  EXPECT_EQ(number(get(ctor, "length")), 2.0);
  // A class value: static, with the instance side under USE_ITRAITS.
  ScriptValue c = describe(classValue(BuiltinClass::TypeError), kAll);
  EXPECT_EQ(get(c, "isStatic"), kTrueValue);
  // kAll | 512 is 2047. With that bit the class value is described as its instances are, so
  // isStatic turns false while the name stays the same.
  ScriptValue i = describe(classValue(BuiltinClass::TypeError), kAll | 512);
  EXPECT_EQ(text(get(i, "name")), "TypeError");
  EXPECT_EQ(get(i, "isStatic"), kFalseValue);
  // USE_ITRAITS only makes sense for a class value; for an instance the whole description is null.
  EXPECT_TRUE(isNullValue(describe(construct(BuiltinClass::TypeError), kAll | 512)));
  // With no flags set, the traits part is null, but the name is still filled in, as the next line
  // checks.
  EXPECT_TRUE(isNullValue(get(describe(num(1), 0), "traits")));
  EXPECT_EQ(text(get(describe(num(1), 0), "name")), "int");
}

TEST_F(ObjectFunctionTest, UtilityPackageFlagConstants) {
  // Read as script reads them: the definition's global, then the property.
  Namespace* ombrix = core()->uniqueNamespace(
      core()->makeNamespace(str("ombrix"), static_cast<uint32_t>(NamespaceKind::Public), kApiMaxVersion));
  // An unknown name finds no global and leaves v undefined, so a missing constant fails the number
  // check in the loop below instead of dereferencing null.
  auto read = [&](const char* name) {
    Multiname mn(ombrix, str(name));
    ScriptValue v = kUndefinedValue;
    inScript([&] {
      ScriptObject* global = top()->builtinClasses()->entryScript()->findDefiningGlobal(&mn);
      if (global) v = top()->getProperty(objectToValue(global), &mn, global->dispatchTable());
    });
    return v;
  };
  // The single flags are distinct powers of two from 1 to 1024. The last row is a combination: the
  // sum of all of them, 2047, less 512, giving 1535.
  const struct {
    const char* name;
    uint32_t value;
  } rows[] = {{"HIDE_NSURI_METHODS", 1}, {"INCLUDE_BASES", 2},        {"INCLUDE_INTERFACES", 4},
              {"INCLUDE_VARIABLES", 8},  {"INCLUDE_ACCESSORS", 16},   {"INCLUDE_METHODS", 32},
              {"INCLUDE_METADATA", 64},  {"INCLUDE_CONSTRUCTOR", 128}, {"INCLUDE_TRAITS", 256},
              {"USE_ITRAITS", 512},      {"HIDE_OBJECT", 1024},       {"PRYLE10_FLAGS", 1535}};
  for (const auto& r : rows) {
    ScriptValue v = read(r.name);
    EXPECT_TRUE(isNumberValue(v)) << r.name;
    EXPECT_EQ(number(v), r.value) << r.name;
  }
  // Constants: a write is refused and the value stays.
  Multiname mn(ombrix, str("PRYLE10_FLAGS"));
  Thrown t = thrown([&] {
    inScript([&] {
      ScriptObject* global = top()->builtinClasses()->entryScript()->findDefiningGlobal(&mn);
      // The write goes through the same global and name as the reads, so the refusal concerns the
      // constant itself and not a failed lookup.
      top()->setProperty(objectToValue(global), &mn, intToValue(1), global->dispatchTable());
    });
  });
  EXPECT_EQ(t.className, "ReferenceError");
  // The value is read afresh after the throw, to show that the refused write of 1 left nothing
  // behind.
  EXPECT_EQ(number(read("PRYLE10_FLAGS")), 1535);
}

TEST_F(ObjectFunctionTest, DescribeTypeJsonHidesObjectAndLibraryMetadata) {
  auto describe = [&](ScriptValue v, uint32_t flags) {
    ScriptValue d = kUndefinedValue;
    inScript([&] { d = ombrix_describeTypeJSON(nullptr, v, flags, env()); });
    return d;
  };
  // This collects the method names of a description and, on the way, checks that no method carries
  // metadata.
  auto methodNames = [&](ScriptValue d) {
    std::vector<std::string> names;
    ScriptValue methods = get(get(d, "traits"), "methods");
    // A description may hold no method list at all. That counts as no names, so the emptiness
    // check at the end accepts a null list as well as an empty one.
    if (!isObjectValue(methods)) return names;
    for (uint32_t i = 0; i < static_cast<uint32_t>(number(get(methods, "length"))); ++i) {
      ScriptValue m = kUndefinedValue;
      inScript([&] { m = env()->getUintIndexedProperty(methods, i); });
      names.push_back(text(get(m, "name")));
      // The API marks of the library are not metadata of its members.
      EXPECT_TRUE(isNullValue(get(m, "metadata"))) << names.back();
    }
    return names;
  };
  // The Object class's statics (_init carries an API mark).
  std::vector<std::string> statics = methodNames(describe(classValue(BuiltinClass::Object), 32 | 64 | 256));
  // _init must be listed: it is the member with an API mark, so without it the metadata check
  // would have passed over nothing relevant.
  EXPECT_NE(std::find(statics.begin(), statics.end(), "_init"), statics.end());
  // HIDE_OBJECT drops what Object declares; the public members of a plain
  // object are all Object's.
  EXPECT_TRUE(methodNames(describe(newObject(), 32 | 256 | 1024)).empty());
}

}  // namespace
}  // namespace qz
