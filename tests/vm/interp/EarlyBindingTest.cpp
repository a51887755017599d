// What the verifier hands to its sinks where static types prove more than
// the byte code says: slots, methods, scopes, conversions, fused loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/vm/ByteCodeWorld.h"
#include "vm/core/Opcodes.h"
#include "vm/core/String.h"
#include "vm/object/Traits.h"
#include "vm/interp/Verifier.h"

namespace qz {
namespace {

using abcgen::Trait;

/// Records the instructions a verification hands to the sinks, as text.
class RecordingSink : public NullSink {
 public:
  // Instructions without an operand are recorded as the bare name, so a test asks for "convert_i"
  // rather than "convert_i 0".
  void plainOp(AbstractFrame*, const uint8_t*, uint8_t op, Traits*) override { ops.push_back(name(op)); }
  void opWithOperand(AbstractFrame*, const uint8_t*, uint8_t op, uint32_t operand, Traits*) override {
    ops.push_back(name(op) + " " + std::to_string(operand));
  }
  // Records the argument count, not the method. The callee's name goes to a second list that grows
  // by one entry per call. A call without a known method, or with an unnamed one, adds an empty
  // string, so the list stays in step with the calls.
  void callOp(AbstractFrame*, const uint8_t*, uint8_t op, MethodInfo* m, uint32_t, uint32_t argc, Traits*) override {
    ops.push_back(name(op) + " argc " + std::to_string(argc));
    callees.push_back(m && m->cachedName() ? Utf8StringCopy(m->cachedName()).c_str() : "");
  }
  // A null type is the untyped "*". Others are written by name, so a coercion to int reads "coerce
  // int".
  void coerce(AbstractFrame*, uint32_t, Traits* t) override {
    ops.push_back("coerce " + (t ? std::string(Utf8StringCopy(t->name()).c_str()) : std::string("*")));
  }
  void dropUnderTop(AbstractFrame*, const uint8_t*, uint32_t n) override { ops.push_back("dropUnderTop " + std::to_string(n)); }
  // Compares whole entries: "li8" does not match "lix8", and an instruction with an operand is
  // found only when the operand is part of the text, as in "getscopeobject 1". Tests that can't
  // know the operand search `ops` by prefix instead.
  bool has(const std::string& op) const { return std::find(ops.begin(), ops.end(), op) != ops.end(); }
  std::string all() const {
    std::string out;
    for (const std::string& s : ops) out += s + "; ";
    return out;
  }
  std::vector<std::string> ops;
  std::vector<std::string> callees;  ///< of the calls, in order

 private:
  // Gives these four codes their text here and takes the rest from the opcode table. The fused
  // "lix8" must read differently from "li8", or the first test could not tell the two loads apart.
  static std::string name(uint8_t op) {
    switch (op) {
      case 0x33: return "lix8";
      case 0x34: return "lix16";
      case 0x5B: return "findpropglobalstrict";
      case 0x5C: return "findpropglobal";
      default: return opcodeInfo(op).name;
    }
  }
};

// Fixture for tests that verify a method without calling it. A test declares its methods, calls
// load(), then passes a method index to run() and examines what the sink recorded. Names used in
// assembly text must be registered first, through qname() or symbol().
class EarlyBindingTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    qname("helper");
    // An int function and an int slot on the script's global object. They are the bindings the
    // tests expect the verifier to find when getlocal0, the global, is the receiver or a scope.
    function("helper", {.ret = intType()}, "pushbyte 1\nreturnvalue");
    scriptTrait(Trait::slot(qname("counter"), 0, intType()));
    qname("int");
    stringSymbol("k", "k");
  }
  // Verifies one method of the loaded block with a fresh sink, so recordings of different methods
  // never mix. A verification error fails the test, but what was recorded up to then is still
  // returned and shows how far the verifier came.
  RecordingSink run(uint32_t m) {
    RecordingSink sink;
    Thrown t = thrown([&] { verifyMethodBody(methodAt(m), top(), nullptr, &sink); });
    EXPECT_FALSE(t.thrown) << t.valueText;
    return sink;
  }
};

TEST_F(EarlyBindingTest, SinksReceiveWhatTheTypesProve) {
  test::FunctionDecl oneInt{.params = {intType()}};
  // The two differ only in the sxi8 after the load. With it the load must arrive as lix8 while
  // sxi8 is still reported; without it li8 must stay as it is.
  uint32_t fused = function("fused", {}, "pushbyte 0\nli8\nsxi8\npop\nreturnvoid");
  uint32_t plain = function("plain", {}, "pushbyte 0\nli8\npop\nreturnvoid");
  // The global object is pushed twice, giving scopes 0 and 1. Both could supply `helper`; the
  // inner one wins, hence the expected "getscopeobject 1".
  uint32_t scope = function("scope", {}, "getlocal0\npushscope\ngetlocal0\npushscope\nfindpropstrict helper\npop\nreturnvoid");
  // Pushes the global twice as before, then a with-scope over the object {k: 1}. A plain object
  // may hold any name at run time, so the verifier can't settle on one of the outer scopes and a
  // lookup instruction must remain.
  uint32_t with = function("with", {}, R"(
      getlocal0
      pushscope
      getlocal0
      pushscope
      pushstring k
      pushbyte 1
      newobject 1
      pushwith
      findpropstrict helper
      pop
      returnvoid)");
  // Calling `int` as a function with one argument. Only the argument matters to the result, so the
  // class object found as receiver has to be taken from under the converted value.
  uint32_t convert = function("convert", oneInt, R"(
      getlocal0
      pushscope
      findpropstrict int
      getlocal1
      callproperty int 1
      returnvalue)");
  // Local 1 is declared int, so this astype can't change the value. The String one below asks for
  // another type and has to stay.
  uint32_t same = function("same", oneInt, "getlocal1\nastype int\npop\nreturnvoid");
  qname("String");
  uint32_t other = function("other", oneInt, "getlocal1\nastype String\npop\nreturnvoid");
  uint32_t method = function("method", {}, "getlocal0\ncallproperty helper 0\npop\nreturnvoid");
  uint32_t slot = function("slot", {}, "getlocal0\ngetproperty counter\npop\nreturnvoid");
  uint32_t store = function("store", {}, "getlocal0\npushstring k\nsetproperty counter\nreturnvoid");
  // The only thing declared under this name is the function above, neither a slot nor a setter.
  // The store therefore stays a setproperty whose operand is the index of the name.
  qname("other");
  uint32_t dynamicStore = function("dynamicStore", {}, "getlocal0\npushbyte 1\nsetproperty other\nreturnvoid");
  // Methods are looked up by index in the loaded block, so all of them must be declared before
  // this call and none can be verified before it.
  load();

  RecordingSink s = run(fused);
  EXPECT_TRUE(s.has("lix8") && !s.has("li8") && s.has("sxi8")) << s.all();
  s = run(plain);
  EXPECT_TRUE(s.has("li8") && !s.has("lix8")) << s.all();
  // The innermost scope binds the name; a with-scope in between stops the search.
  s = run(scope);
  EXPECT_TRUE(s.has("getscopeobject 1")) << s.all();
  s = run(with);
  EXPECT_TRUE(s.has("findpropglobalstrict 0")) << s.all();
  // int(x) through the class slot: a conversion, the receiver dropped.
  s = run(convert);
  EXPECT_TRUE(s.has("finddef 0")) << s.all();
  EXPECT_TRUE(s.has("convert_i") && s.has("dropUnderTop 1") && !s.has("callproperty 0")) << s.all();
  // astype to the type the value has: only opVerified sees it.
  s = run(same);
  EXPECT_FALSE(s.has("astype " + std::to_string(intType()))) << s.all();
  s = run(other);
  EXPECT_TRUE(s.has("astype " + std::to_string(qname("String")))) << s.all();
  // A method the receiver's type binds, and a slot.
  s = run(method);
  EXPECT_TRUE(s.has("callmethod argc 0")) << s.all();
  s = run(slot);
  // The slot's final index is not this test's concern, so only the instruction's name is matched,
  // with the space that separates it from its operand.
  EXPECT_TRUE(std::any_of(s.ops.begin(), s.ops.end(), [](const std::string& op) { return op.rfind("getslot ", 0) == 0; }))
      << s.all();
  // A store into the slot: the value coerced to int, then setslot.
  s = run(store);
  EXPECT_TRUE(s.has("coerce int")) << s.all();
  EXPECT_TRUE(std::any_of(s.ops.begin(), s.ops.end(), [](const std::string& op) { return op.rfind("setslot ", 0) == 0; }))
      << s.all();
  s = run(dynamicStore);
  EXPECT_TRUE(s.has("setproperty " + std::to_string(qname("other")))) << s.all();
}

// Counts entries instead of asking has(), so a creation that is reported twice fails just like one
// that is lost.
TEST_F(EarlyBindingTest, CreationsReachTheSinksOnce) {
  uint32_t inner = method("inner", {}, "returnvoid");
  // Lets the assembly text name the method. The operand of newfunction is the method's index, the
  // same number the last check builds its text from.
  symbol("inner", inner);
  // newactivation is legal only in a method that carries the activation flag; without it
  // verification would fail before reaching newfunction.
  uint32_t f = function("f", {.flags = abcgen::kNeedActivation}, R"(
      getlocal0
      pushscope
      newactivation
      pop
      newfunction inner
      pop
      returnvoid)");
  load();
  RecordingSink s = run(f);
  EXPECT_EQ(std::count(s.ops.begin(), s.ops.end(), "newactivation"), 1) << s.all();
  EXPECT_EQ(std::count(s.ops.begin(), s.ops.end(), "newfunction " + std::to_string(inner)), 1) << s.all();
}

TEST_F(EarlyBindingTest, StoresAreCoercedToWhatTheBindingTakes) {
  // A setter of the script taking an int.
  uint32_t setterMethod = method("set level", {.params = {intType()}}, "returnvoid");
  // The accessor's parameter type is the only place where int is mentioned for `level`; a store to
  // it has to take its type from there.
  scriptTrait(Trait::setter(qname("level"), setterMethod));
  uint32_t vecName = w.qname(abcgen::NsKind::Package, "__AS3__.vec", "Vector");
  uint32_t vecOfInt = w.typeName(vecName, intType());
  // A name whose last part comes from the stack at run time. In `v[i]` the index pushed before the
  // access is that part, so one symbol serves int and String indexes alike.
  symbol("late", w.multinameL(w.nsSet({pubNs})));
  uint32_t setter = function("setter", {}, "getlocal0\npushstring k\nsetproperty level\nreturnvoid");
  // v[i] = "k" on a Vector.<int> with an int index; the same with a String index.
  test::FunctionDecl vec{.params = {vecOfInt, intType()}};
  // With an int index the access can only reach an element, so the String value needs a coercion
  // to int. With a String index the property isn't known until run time, and no element type may
  // be assumed.
  uint32_t store = function("store", vec, "getlocal1\ngetlocal2\npushstring k\nsetproperty late\nreturnvoid");
  uint32_t named = function("named", vec, "getlocal1\npushstring k\npushstring k\nsetproperty late\nreturnvoid");
  // return v[i] in a method returning int: the element type needs no coercion.
  uint32_t read = function("read", {.params = {vecOfInt, intType()}, .ret = intType()},
                           "getlocal1\ngetlocal2\ngetproperty late\nreturnvalue");
  load();

  RecordingSink s = run(setter);
  EXPECT_TRUE(s.has("coerce int")) << s.all();
  s = run(store);
  EXPECT_TRUE(s.has("coerce int")) << s.all();
  s = run(named);
  EXPECT_FALSE(s.has("coerce int")) << s.all();
  s = run(read);
  EXPECT_FALSE(s.has("coerce int")) << s.all();
}

TEST_F(EarlyBindingTest, ScriptDefinitionsAndGlobalSlotsAreTyped) {
  // finddef gives the defining script's type: its slot is then early bound.
  uint32_t finddef = function("byDef", {}, "finddef counter\ngetproperty counter\npop\nreturnvoid");
  // Slot operands count from 1 in byte code but from 0 at the sink: the 1 written here is expected
  // back as "getglobalslot 0".
  uint32_t global = function("global", {}, "getlocal0\npushscope\ngetglobalslot 1\npop\nreturnvoid");
  // setglobalslot needs no stack room of its own.
  uint32_t store = function("store", {.maxStack = 1},
                            "getlocal0\npushscope\npushstring k\nsetglobalslot 1\nreturnvoid");
  load();
  RecordingSink s = run(finddef);
  EXPECT_TRUE(std::any_of(s.ops.begin(), s.ops.end(), [](const std::string& op) { return op.rfind("getslot ", 0) == 0; }))
      << s.all();
  s = run(global);
  EXPECT_TRUE(s.has("getglobalslot 0")) << s.all();
  // The value is a String constant and the slot is declared int, so the type has to reach the
  // store even though byte code names the slot by number alone.
  s = run(store);
  EXPECT_TRUE(s.has("coerce int")) << s.all();
}

TEST_F(EarlyBindingTest, MathAndStringCallsMayTakeTheirAlternatives) {
  qname("Math");
  qname("min");
  // The String methods live in the builtin library's AS3 namespace.
  uint32_t as3 = w.ns(abcgen::NsKind::Namespace, "urn:ombrix:AS3");
  // Searches the public namespace and the AS3 one together, so that `indexOf` on a String resolves
  // to the builtin method.
  symbol("indexOf", w.multiname(w.string("indexOf"), w.nsSet({pubNs, as3})));
  // Number and int are both numeric, so min(local1, local2) fits an alternative taking numbers.
  // The second method swaps the int for a String, which must keep the general call.
  test::FunctionDecl numbers{.params = {numberType(), intType()}};
  uint32_t mathNumbers = function("mathNumbers", numbers, R"(
      getlocal0
      pushscope
      getlex Math
      getlocal1
      getlocal2
      callproperty min 2
      returnvalue)");
  uint32_t mathString = function("mathString", numbers, R"(
      getlocal0
      pushscope
      getlex Math
      getlocal1
      pushstring k
      callproperty min 2
      returnvalue)");
  test::FunctionDecl text{.params = {stringType()}};
  uint32_t stringString = function("stringString", text, "getlocal1\npushstring k\ncallproperty indexOf 1\nreturnvalue");
  uint32_t stringInt = function("stringInt", text, "getlocal1\npushbyte 1\ncallproperty indexOf 1\nreturnvalue");
  load();
  // Gives the name of the last call's method. If no call was recorded it gives the whole recording
  // instead, so that a failure message shows what came out in its place.
  auto callee = [&](uint32_t m) {
    RecordingSink s = run(m);
    return s.callees.empty() ? std::string("(none) ") + s.all() : s.callees.back();
  };
  // The alternatives are recognised by an underscore before the plain name, as in "_min"; the
  // method content normally calls has no such part in its name.
  EXPECT_NE(callee(mathNumbers).find("_min"), std::string::npos) << callee(mathNumbers);
  EXPECT_EQ(callee(mathString).find("_min"), std::string::npos) << callee(mathString);
  EXPECT_NE(callee(stringString).find("_indexOf"), std::string::npos) << callee(stringString);
  EXPECT_EQ(callee(stringInt).find("_indexOf"), std::string::npos) << callee(stringInt);
}

TEST_F(EarlyBindingTest, SuperOperationsAreTypedFromTheBaseClass) {
  uint32_t object = qname("Object");
  uint32_t base = qname("Base");
  uint32_t derived = qname("Derived");
  uint32_t name = qname("name");
  // The int parameter here and the String result below are the types that constructsuper and
  // callsuper in the subclass must pick up.
  uint32_t init = method("Base", {.params = {intType()}}, "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
  uint32_t baseName = method("Base/name", {.ret = stringType()}, "pushstring k\nreturnvalue");
  // super(1.5) and super.name() in a method returning String.
  symbol("half", w.doubleConst(1.5));
  // Passes the Number 1.5 to a base constructor that takes an int, so a coercion must appear
  // before the call.
  uint32_t derivedInit = method("Derived", {}, R"(
      getlocal0
      pushscope
      getlocal0
      pushdouble half
      constructsuper 1
      returnvoid)");
  // Declared to return String, as the base method is. If callsuper left its result untyped,
  // returnvalue would need a "coerce String".
  uint32_t derivedName = method("Derived/name", {.ret = stringType()}, R"(
      getlocal0
      pushscope
      getlocal0
      callsuper name 0
      returnvalue)");
  uint32_t cinit = method("cinit", {}, "getlocal0\npushscope\nreturnvoid");
  uint32_t cinit2 = method("cinit2", {}, "getlocal0\npushscope\nreturnvoid");
  // Classes are numbered in the order they are added: Base is 0 and Derived 1. The last argument
  // of each classSlot below refers to that number, so the order must not change.
  symbol("BaseClass", w.addClass({.name = base, .base = object, .init = init, .traits = {Trait::method(name, baseName)}},
                                 {.init = cinit}));
  symbol("DerivedClass", w.addClass({.name = derived, .base = base, .init = derivedInit,
                                     .traits = {Trait::method(name, derivedName, abcgen::kOverride)}},
                                    {.init = cinit2}));
  scriptTrait(Trait::classSlot(base, 0, 0));
  scriptTrait(Trait::classSlot(derived, 0, 1));
  // Lists Base first because Derived's creation needs the Base class to exist already.
  scriptInit(classesScriptInit({{"Base", "Object", "BaseClass"}, {"Derived", "Base", "DerivedClass"}}));
  load();
  // The argument goes to the base constructor's int; the call's result is
  // already a String.
  RecordingSink s = run(derivedInit);
  EXPECT_TRUE(s.has("coerce int")) << s.all();
  s = run(derivedName);
  EXPECT_FALSE(s.has("coerce String")) << s.all();
}

}  // namespace
}  // namespace qz
