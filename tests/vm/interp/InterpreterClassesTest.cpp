// Interpreted classes, closures, enumeration and the unary operators.

#include <gtest/gtest.h>

#include <string>

#include "support/vm/ByteCodeWorld.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using abcgen::Trait;
using test::FunctionDecl;

// Fixture for tests that run whole classes and functions in the interpreter. Declarations only
// describe the block; nothing can be constructed or called until load() has run.
class InterpreterClassesTest : public test::ByteCodeWorld {
 protected:
  // Constructs from a class value, with the class itself as the receiver entry and no arguments.
  // It hides the base fixture's overload that takes a BuiltinClass, so tests here go through
  // classValue() for builtin classes.
  ScriptValue construct(ScriptValue cls) {
    ScriptValue made = 0;
    inScript([&] {
      ScriptValue argv[1] = {cls};
      made = valueObject(cls)->construct(0, argv);
    });
    return made;
  }
  /// Base with name() and Derived overriding it through super, created
  /// by the script initialiser.
  void declareBaseAndDerived() {
    // Must run before load(). The names and strings registered first are those that the assembly
    // text below refers to.
    uint32_t object = qname("Object");
    uint32_t base = qname("Base");
    uint32_t derived = qname("Derived");
    uint32_t name = qname("name");
    stringSymbol("base", "base");
    stringSymbol("plus", "derived+");
    uint32_t baseInit = method("Base", {}, "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
    uint32_t baseName = method("Base/name", {}, "getlocal0\npushscope\npushstring base\nreturnvalue");
    uint32_t derivedInit = method("Derived", {}, "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
    // "derived+" is pushed before the super call, so it is the left operand of add and the result
    // reads "derived+base". A callsuper that found the override again would recurse without end.
    uint32_t derivedName = method("Derived/name", {}, R"(
        getlocal0
        pushscope
        pushstring plus
        getlocal0
        callsuper name 0
        add
        returnvalue)");
    uint32_t cinit = method("cinit", {}, "getlocal0\npushscope\nreturnvoid");
    uint32_t cinit2 = method("cinit2", {}, "getlocal0\npushscope\nreturnvoid");
    // Added first and so class 0, with Derived as class 1. The class slots below use these numbers
    // as their last argument.
    symbol("BaseClass", w.addClass({.name = base, .base = object, .init = baseInit,
                                    .traits = {Trait::method(name, baseName)}},
                                   {.init = cinit}));
    // The override flag marks `name` as replacing the inherited method, so a call on a Derived
    // instance reaches this body.
    symbol("DerivedClass", w.addClass({.name = derived, .base = base, .init = derivedInit,
                                       .traits = {Trait::method(name, derivedName, abcgen::kOverride)}},
                                      {.init = cinit2}));
    scriptTrait(Trait::classSlot(base, 1, 0));
    scriptTrait(Trait::classSlot(derived, 2, 1));
    // Base is created first, since newclass for Derived takes the finished Base class from the
    // stack.
    scriptInit(classesScriptInit({{"Base", "Object", "BaseClass"}, {"Derived", "Base", "DerivedClass"}}));
  }
};

TEST_F(InterpreterClassesTest, ASubclassCallsItsBaseThroughSuper) {
  declareBaseAndDerived();
  load();
  ScriptValue d = construct(get(scriptGlobal(), "Derived"));
  EXPECT_EQ(text(call(d, "name")), "derived+base");
  // A plain Base must still answer with its own method, which shows that the override did not
  // alter the base's.
  ScriptValue b = construct(get(scriptGlobal(), "Base"));
  EXPECT_EQ(text(call(b, "name")), "base");
}

// The base class belongs to another script of the block, which has not run
// when the entry script is verified (as a library's classes have not when
// content extends them): the base's class slot still has its type, so the
// class made on it passes the scope check, and the base's script runs at
// the lookup.
TEST_F(InterpreterClassesTest, AClassExtendsAClassOfAScriptThatHasNotRunYet) {
  uint32_t object = qname("Object");
  uint32_t base = qname("Base");
  uint32_t derived = qname("Derived");
  uint32_t name = qname("name");
  stringSymbol("base", "base");
  uint32_t baseInit = method("Base", {}, "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
  uint32_t baseName = method("Base/name", {}, "getlocal0\npushscope\npushstring base\nreturnvalue");
  uint32_t derivedInit = method("Derived", {}, "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
  uint32_t cinit = method("cinit", {}, "getlocal0\npushscope\nreturnvoid");
  uint32_t cinit2 = method("cinit2", {}, "getlocal0\npushscope\nreturnvoid");
  symbol("BaseClass", w.addClass({.name = base, .base = object, .init = baseInit,
                                  .traits = {Trait::method(name, baseName)}},
                                 {.init = cinit}));
  symbol("DerivedClass", w.addClass({.name = derived, .base = base, .init = derivedInit}, {.init = cinit2}));
  // The first script defines Base; the entry script (the last) Derived.
  uint32_t baseScript = method("", {.localCount = 1}, classesScriptInit({{"Base", "Object", "BaseClass"}}));
  // Added before the entry script, which is the last one of the block and the one that runs on
  // loading. Base therefore has its slot here but no value until something looks it up.
  w.script({.init = baseScript, .traits = {Trait::classSlot(base, 1, 0)}});
  scriptTrait(Trait::classSlot(derived, 1, 1));
  // The global object fetched first waits at the bottom of the stack as the target of
  // initproperty. Object and Base are pushed as scopes because a class keeps the chain it is
  // created under; the last getlex Base supplies the base class for newclass. The two popscopes
  // undo exactly those two pushes.
  scriptInit("getlocal0\npushscope\ngetscopeobject 0\ngetlex Object\npushscope\ngetlex Base\npushscope\n"
             "getlex Base\nnewclass DerivedClass\npopscope\npopscope\ninitproperty Derived\nreturnvoid");
  load();
  ScriptValue d = construct(get(scriptGlobal(), "Derived"));
  // Derived declares no `name` here, so the answer has to come from the method inherited across
  // the two scripts.
  EXPECT_EQ(text(call(d, "name")), "base");
}

TEST_F(InterpreterClassesTest, TheVerifierTraceShowsTheScopesOfNewClasses) {
  declareBaseAndDerived();
  // Set only around load(), where the classes are created, so the log holds no trace of later
  // calls.
  core()->setVerboseFlags(kVerboseVerify);
  load();
  core()->setVerboseFlags(0);
  // Each class's chain: the initialiser's scope stack at its newclass.
  const std::string& log = consoleText();
  // The second search starts where the first one matched, so Derived's longer chain has to come
  // after Base's.
  size_t base = log.find("  class-scope = [global Object$]\n");
  EXPECT_NE(base, std::string::npos) << log;
  EXPECT_NE(log.find("  class-scope = [global Object$ Base$]\n", base), std::string::npos) << log;
}

TEST_F(InterpreterClassesTest, AClosureKeepsItsActivation) {
  uint32_t count = qname("count");
  FunctionDecl next{.ret = intType()};
  // `count` is no local of this function. Both the lookup and the store have to find it in the
  // scope chain captured when the closure was made.
  uint32_t nextFn = method("next", next, R"(
      getlocal0
      pushscope
      findpropstrict count
      getlex count
      increment_i
      setproperty count
      getlex count
      returnvalue)");
  symbol("next", nextFn);
  // Local 1 is the argument and local 2 the activation. The activation is pushed as a scope before
  // newfunction, because the closure captures the scopes as they stand at that moment. Slot 1 is
  // `count`, so counter(10) starts it at 10 and the first call returns 11.
  function("counter", {.params = {intType()}, .flags = abcgen::kNeedActivation,
                       .activation = {Trait::slot(count, 1, intType())}}, R"(
      getlocal0
      pushscope
      newactivation
      dup
      setlocal2
      pushscope
      getlocal2
      getlocal1
      setslot 1
      newfunction next
      returnvalue)");
  load();
  ScriptValue f = callGlobal("counter", {num(10)});
  ASSERT_TRUE(isObjectValue(f));
  EXPECT_EQ(number(callFunction(f, kNullObjectValue)), 11);
  EXPECT_EQ(number(callFunction(f, kNullObjectValue)), 12);
  // A second closure has an activation of its own.
  ScriptValue g = callGlobal("counter", {num(0)});
  EXPECT_EQ(number(callFunction(g, kNullObjectValue)), 1);
  // Called after `g` has counted to 1, `f` goes on from 12 to 13; a shared activation would give
  // another number.
  EXPECT_EQ(number(callFunction(f, kNullObjectValue)), 13);
}

TEST_F(InterpreterClassesTest, EnumerationVisitsEveryValue) {
  // var s = 0; for each (var v in o) s += v; return s
  function("sumValues", {.params = {0}, .ret = numberType()}, R"(
      pushbyte 0
      convert_d
      setlocal2
      pushbyte 0
      setlocal3
      getlocal1
      setlocal 4
      jump test
    body:
      label
      getlocal2
      getlocal 4
      getlocal3
      nextvalue
      add
      convert_d
      setlocal2
    test:
      hasnext2 4 3
      iftrue body
      getlocal2
      returnvalue)");
  load();
  ScriptValue o = 0;
  inScript([&] { o = construct(classValue(BuiltinClass::Object)); });
  set(o, "a", num(1));
  set(o, "b", num(2));
  set(o, "c", num(4.5));
  // 1 + 2 + 4.5. A sum doesn't depend on the order in which the properties are visited.
  EXPECT_EQ(number(callGlobal("sumValues", {o})), 7.5);
  EXPECT_EQ(number(callGlobal("sumValues", {array({num(3), num(4)})})), 7);
  // Enumerating null is no error: hasnext2 answers false at once and the initial 0 is returned.
  EXPECT_EQ(number(callGlobal("sumValues", {kNullObjectValue})), 0);
}

TEST_F(InterpreterClassesTest, UnaryOperatorsOverATableOfInputs) {
  const char* ops[] = {"negate", "increment", "decrement", "bitnot", "not", "typeof", "convert_i", "convert_u",
                       "sxi1", "sxi8", "sxi16", "increment_i", "negate_i", "convert_s", "convert_b", "unplus"};
  // Each function bears the name of its instruction, so the table can call it by `op`. The
  // parameter is untyped, so the input reaches the instruction uncoerced.
  for (const char* op : ops) function(op, {.params = {0}}, std::string("getlocal1\n") + op + "\nreturnvalue");
  function("coerce_s", {.params = {0}}, "getlocal1\ncoerce_s\nreturnvalue");
  w.setVersion(abcgen::AbcWriter::kVersion47_16);
  load();
  struct Case {
    const char* op;
    ScriptValue in;
    const char* out;
  };
  // Many rows sit at an edge. convert_i keeps the low 32 bits, so 4294967296 + 5 gives 5. The sxi
  // instructions extend the sign of the lowest 1, 8 or 16 bits: 255 as 8 bits is -1. increment_i
  // wraps from the largest int to the smallest, and negating the smallest gives it back.
  const Case cases[] = {
      {"negate", num(5), "-5"},       {"negate", s("3"), "-3"},         {"increment", s("1"), "2"},
      {"decrement", num(0.5), "-0.5"}, {"bitnot", num(0), "-1"},        {"not", num(0), "true"},
      {"not", s("x"), "false"},       {"typeof", num(1), "number"},     {"typeof", s(""), "string"},
      {"typeof", kUndefinedValue, "undefined"}, {"typeof", kTrueValue, "boolean"},
      {"convert_i", num(3.9), "3"},   {"convert_i", num(4294967296.0 + 5), "5"}, {"convert_u", num(-1), "4294967295"},
      {"sxi1", num(1), "-1"},         {"sxi8", num(255), "-1"},         {"sxi16", num(32768), "-32768"},
      {"increment_i", num(2147483647), "-2147483648"}, {"negate_i", num(-2147483648.0), "-2147483648"},
      {"convert_s", kNullObjectValue, "null"}, {"convert_b", s(""), "false"}, {"unplus", s("7"), "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(callGlobal(c.op, {c.in})), c.out) << c.op << " " << text(c.in);
  // coerce_s keeps null as null, where convert_s makes "null".
  EXPECT_TRUE(isNullValue(callGlobal("coerce_s", {kNullObjectValue})));
}

}  // namespace
}  // namespace qz
