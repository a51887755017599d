// A Toplevel bootstrapped from the real builtin library block: every builtin
// class at its index, natives bound, the global functions reachable, the
// error classes constructing errors with their numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "builtin_block.h"
#include "support/vm/TestCore.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinScript.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using namespace qz::abc_builtin;

// Gives each test a core that has the real library block installed but not yet loaded. A test
// either calls initBuiltinPool itself to look at the parsed pool, or calls boot, which loads the
// pool and then creates a Toplevel from it.
class BuiltinBootstrapTest : public test::TestCoreFixture {
 protected:
  // The base fixture comes first because core() is used below. The block has to be installed
  // before initBuiltinPool runs, and the factory before createToplevel, so both are done here
  // ahead of the test body.
  void SetUp() override {
    TestCoreFixture::SetUp();
    block_.record = &qz_aot_builtin_record;
    block_.nativeMethods = qz_aot_builtin_nativeMethods;
    block_.nativeClasses = qz_aot_builtin_nativeClasses;
    block_.packages = qz_aot_builtin_packages;
    block_.methodCount = static_cast<uint32_t>(kMethodCount);
    block_.classCount = static_cast<uint32_t>(kClassCount);
    VmCore::setBuiltinBlock(&block_);
    // The factory is handed the core and the loaded code and makes a plain Toplevel, with null for
    // the last two arguments of create.
    core()->setToplevelFactory(
        [](test::TestVmCore* c, LoadedAbc* abc) -> Toplevel* { return Toplevel::create(c, abc, nullptr, nullptr); });
  }
  // Undoes the set-up in reverse. The pool is taken off the global record while the core still
  // exists to name it, then the static pointer to block_ is cleared before the fixture that owns
  // block_ goes away, and the base fixture is torn down last.
  void TearDown() override {
    // A test that never loaded the pool has nothing to remove.
    if (AbcPool* pool = core()->builtinPool()) aotRemoveLoadedPool(&qz_aot_builtin_record, pool);
    VmCore::setBuiltinBlock(nullptr);
    TestCoreFixture::TearDown();
  }

  // Loads the pool, then creates the Toplevel under a guard, so that a script error during
  // start-up appears as the text of a failed expectation. The answer is null when there is no pool
  // or when creation threw, which is why callers assert on it before they use it.
  Toplevel* boot() {
    core()->initBuiltinPool(0);
    if (!core()->builtinPool()) return nullptr;
    Toplevel* top = nullptr;
    std::string error = errorOf([&] { top = core()->createToplevel(nullptr); });
    EXPECT_EQ(error, "");
    return top;
  }

  // A null string becomes the visible text <null>, so a missing name fails a comparison with a
  // readable message instead of crashing the test.
  std::string text(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>"); }
  std::string text(ScriptValue v) { return text(valueToString(core(), v)); }
  String* str(const char* t) { return core()->internLatin1Chars(t); }

  // Runs body inside a native try frame and answers the string form of the value it threw, or an
  // empty string when it threw nothing. Comparing with "" is thus the test for no error. What body
  // had assigned before the throw keeps its value.
  template <class Body>
  std::string errorOf(Body&& body) {
    std::string out;
    guardScript(
        core(), kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) { out = text(record->value()); });
    return out;
  }

  // VmCore is given the address of this member, so it has to live until TearDown has reset the
  // pointer.
  VmCore::BuiltinBlock block_;

  // Answers the global object of the library's entry script, or undefined when the script or its
  // global is not there. Callers check for an object before they read from it.
  ScriptValue entryGlobal(Toplevel* top) {
    ScriptEnv* entry = top->builtinClasses()->entryScript();
    return entry && entry->global() ? objectToValue(entry->global()) : kUndefinedValue;
  }
};

// Tests that bootstrap a Toplevel from the block.
class BuiltinToplevelTest : public BuiltinBootstrapTest {
 protected:
  void SetUp() override {
    BuiltinBootstrapTest::SetUp();
  }
};

// One expected class: the enum entry that gives its index, and the name and namespace URI its
// instance traits must show.
struct ClassRow {
  BuiltinClass index;
  const char* name;
  const char* uri;
};

// A sample and not the full list; the test that uses it checks the remaining indices for presence
// only. An empty URI means the class is in the unnamed package.
constexpr ClassRow kClasses[] = {
    {BuiltinClass::Object, "Object", ""},
    {BuiltinClass::Class, "Class", ""},
    {BuiltinClass::Function, "Function", ""},
    {BuiltinClass::Namespace, "Namespace", ""},
    {BuiltinClass::Boolean, "Boolean", ""},
    {BuiltinClass::Number, "Number", ""},
    {BuiltinClass::Int, "int", ""},
    {BuiltinClass::Uint, "uint", ""},
    {BuiltinClass::Float, "float", ""},
    {BuiltinClass::String, "String", ""},
    {BuiltinClass::Array, "Array", ""},
    {BuiltinClass::Vector, "Vector", "__AS3__.vec"},
    // The element classes carry the display names of their Vector types.
    {BuiltinClass::VectorObject, "Vector.<*>", "__AS3__.vec"},
    {BuiltinClass::VectorDouble, "Vector.<Number>", "__AS3__.vec"},
    {BuiltinClass::MethodClosure, "MethodClosure", ""},
    {BuiltinClass::Math, "Math", ""},
    {BuiltinClass::Error, "Error", ""},
    {BuiltinClass::DefinitionError, "DefinitionError", ""},
    {BuiltinClass::TypeError, "TypeError", ""},
    {BuiltinClass::URIError, "URIError", ""},
    {BuiltinClass::ArgumentError, "ArgumentError", ""},
    {BuiltinClass::IOError, "IOError", "pryle.errors"},
    {BuiltinClass::EOFError, "EOFError", "pryle.errors"},
    {BuiltinClass::TimeZone, "TimeZone", ""},
    {BuiltinClass::Date, "Date", ""},
    {BuiltinClass::RegExp, "RegExp", ""},
    {BuiltinClass::JSON, "JSON", ""},
    {BuiltinClass::XML, "XML", ""},
    {BuiltinClass::QName, "QName", ""},
    {BuiltinClass::IDataInput, "IDataInput", "pryle.utils"},
    {BuiltinClass::Proxy, "Proxy", "pryle.utils"},
    {BuiltinClass::Dictionary, "Dictionary", "pryle.utils"},
    {BuiltinClass::IExternalizable, "IExternalizable", "pryle.utils"},
    {BuiltinClass::ObjectEncoding, "ObjectEncoding", "pryle.net"},
    {BuiltinClass::ObjectInput, "ObjectInput", "pryle.utils"},
    {BuiltinClass::Mutex, "Mutex", "pryle.concurrent"},
    {BuiltinClass::ByteArray, "ByteArray", "pryle.utils"},
    {BuiltinClass::ObjectOutput, "ObjectOutput", "pryle.utils"},
    {BuiltinClass::DynamicPropertyOutput, "DynamicPropertyOutput", "pryle.net"},
};

// Needs only the parsed pool, so no Toplevel is made and no library script has to run. This looks
// at the binding from the side of the methods: one that is declared native but absent from the
// native table would show up here with a null entry.
TEST_F(BuiltinBootstrapTest, EveryNativeMethodOfThePoolIsBound) {
  EXPECT_EQ(errorOf([&] { core()->initBuiltinPool(0); }), "");
  AbcPool* pool = core()->builtinPool();
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->classCount(), static_cast<uint32_t>(kBuiltinClassCount));
  int32_t natives = 0;
  for (uint32_t i = 0; i < pool->methodCount(); ++i) {
    MethodInfo* m = pool->methodAt(i);
    ASSERT_NE(m, nullptr) << i;
    if (!m->isNative()) continue;
    ++natives;
    EXPECT_NE(m->nativeEntry().function, nullptr) << "native method " << i << " has no implementation";
  }
  // Without this the test would also pass if no method were marked native, since the loop would
  // then check nothing.
  EXPECT_GT(natives, 0);
}

// The base table is written down apart from the block, so it is compared class by class with the
// traits the pool built from the block's own declarations.
TEST_F(BuiltinBootstrapTest, TheDeclaredBasesAreTheInitialisersBases) {
  core()->initBuiltinPool(0);
  AbcPool* pool = core()->builtinPool();
  ASSERT_NE(pool, nullptr);
  for (int32_t i = 0; i < kBuiltinClassCount; ++i) {
    Traits* t = pool->instanceTraitsAt(static_cast<uint32_t>(i));
    ASSERT_NE(t, nullptr) << i;
    int32_t b = builtinBaseClassIndex(i);
    // A table answer of -1 turns into an expected null base, which covers Object and the
    // interfaces. Any other answer must lead to the same Traits object, as the comparison is by
    // pointer.
    Traits* expected = b >= 0 ? pool->instanceTraitsAt(static_cast<uint32_t>(b)) : nullptr;
    EXPECT_EQ(t->base(), expected) << "class " << i;
  }
}

TEST_F(BuiltinToplevelTest, EveryBuiltinClassSitsAtItsIndex) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  for (const ClassRow& row : kClasses) {
    SCOPED_TRACE(row.name);
    // An absent class fails the assertion and ends the test at this row; the trace above names the
    // row.
    ClassClosure* cls = top->builtinClassIfPresent(builtinClassIndex(row.index));
    ASSERT_NE(cls, nullptr);
    Traits* t = cls->instanceTraits();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(text(t->name()), row.name);
    EXPECT_EQ(text(t->ns()->uri()), row.uri);
  }
  // The rows name only some of the classes, so this loop makes sure that no index is left empty.
  for (int32_t i = 0; i < kBuiltinClassCount; ++i) EXPECT_NE(top->builtinClassIfPresent(i), nullptr) << i;
}

// These values exist only once the class initialisers have run during boot, so a wrong value
// points at start-up order or at slot writes, not only at the constant itself.
TEST_F(BuiltinToplevelTest, ClassConstantsAreSetByTheClassInitialisers) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  // Reads a static: the class closure is itself the object that holds the property.
  auto constant = [&](BuiltinClass c, const char* name) {
    return top->getPublicProperty(objectToValue(top->builtinClass(builtinClassIndex(c))), str(name));
  };
  // Exact comparison is sound here, since a double holds every 32-bit integer without rounding, up
  // to 4294967295.
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Int, "MAX_VALUE")), 2147483647.0);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Int, "MIN_VALUE")), -2147483648.0);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Uint, "MAX_VALUE")), 4294967295.0);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Number, "MAX_VALUE")), 1.7976931348623157e+308);
  // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
  EXPECT_TRUE(std::isnan(valueToNumber(constant(BuiltinClass::Number, "NaN"))));
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Number, "NEGATIVE_INFINITY")), -INFINITY);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Math, "PI")), 3.141592653589793);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Array, "NUMERIC")), 16.0);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Namespace, "length")), 2.0);
  EXPECT_EQ(valueToNumber(constant(BuiltinClass::Object, "length")), 1.0);
  EXPECT_EQ(text(constant(BuiltinClass::CompressionAlgorithm, "LZMA")), "lzma");
}

TEST_F(BuiltinToplevelTest, GlobalFunctionsAndConstantsAreReachable) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptValue global = entryGlobal(top);
  ASSERT_TRUE(isObjectValue(global));
  EXPECT_TRUE(std::isnan(valueToNumber(top->getPublicProperty(global, str("NaN")))));
  EXPECT_EQ(valueToNumber(top->getPublicProperty(global, str("Infinity"))), INFINITY);
  // Looks the function up on the global object and calls it with the global as receiver. The
  // receiver sits in argv[0] and is not counted, so the two values in argv go with an argument
  // count of 1. If the call throws, the result stays undefined and the error text is reported with
  // the function's name.
  auto call = [&](const char* name, ScriptValue arg) {
    ScriptValue f = top->getPublicProperty(global, str(name));
    EXPECT_TRUE(isObjectValue(f)) << name;
    ScriptValue argv[2] = {global, arg};
    ScriptValue result = kUndefinedValue;
    std::string error = errorOf([&] { result = valueObject(f)->call(1, argv); });
    EXPECT_EQ(error, "") << name;
    return result;
  };
  EXPECT_EQ(valueToNumber(call("parseInt", stringToValue(str("42")))), 42.0);
  // Parsing stops at the first character that cannot belong to the number, so the x is dropped and
  // 3.5 is left.
  EXPECT_EQ(valueToNumber(call("parseFloat", stringToValue(str("3.5x")))), 3.5);
  // The argument is converted to a number first; the string x converts to NaN, hence true.
  EXPECT_EQ(call("isNaN", stringToValue(str("x"))), kTrueValue);
  EXPECT_EQ(call("isFinite", intToValue(1)), kTrueValue);
  // Both characters are encoded: the space, code 0x20, gives %20 and the number sign, code 0x23,
  // gives %23.
  EXPECT_EQ(text(call("encodeURIComponent", stringToValue(str(" #")))), "%20%23");
  EXPECT_EQ(text(call("escape", stringToValue(str("a b")))), "a%20b");
}

// The entry script's global object is made before its script runs: it must
// already have the size of its resolved type, or the constants its
// initialiser writes land in the neighbouring memory of the heap.
TEST_F(BuiltinToplevelTest, TheEntryGlobalHoldsItsSlots) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptValue global = entryGlobal(top);
  ASSERT_TRUE(isObjectValue(global));
  ScriptObject* object = valueObject(global);
  Traits* traits = object->traits();
  ASSERT_TRUE(traits->isResolved());
  // The resolved type has to add room for slots beyond the native part, or the size check below
  // would prove nothing about them.
  EXPECT_GT(traits->instanceSize(), traits->nativePartSize());
  // The heap block may be larger than the object asked for, but it must not be smaller.
  EXPECT_GE(GC::sizeOf(object), traits->instanceSize());
  // The namespace constant is the one the library's bodies look up.
  ScriptValue as3 = top->getPublicProperty(global, str("AS3"));
  ASSERT_TRUE(isNamespaceValue(as3));
  EXPECT_EQ(text(valueNamespace(as3)->uri()), builtins::kAs3NamespaceUri);
  // Compared by pointer: the namespace held in the script's slot and the one native code gets must
  // be a single object, not two with the same URI.
  EXPECT_EQ(valueNamespace(as3), builtins::as3Namespace(core()));
}

TEST_F(BuiltinToplevelTest, ErrorClassesConstructErrorsWithTheirNumbers) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  struct Row {
    BuiltinClass cls;
    const char* name;  // the prototype's name the constructor copies
    const char* shown;
  };
  // The shown text is the name, a colon and the message, so the two pryle.errors rows read Error:
  // boom although their classes are IOError and EOFError.
  const Row rows[] = {
      {BuiltinClass::Error, "Error", "Error: boom"},
      {BuiltinClass::TypeError, "TypeError", "TypeError: boom"},
      {BuiltinClass::RangeError, "RangeError", "RangeError: boom"},
      {BuiltinClass::IOError, "Error", "Error: boom"},  // the pryle.errors classes keep Error's name
      {BuiltinClass::EOFError, "Error", "Error: boom"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    ClassClosure* cls = top->builtinClass(builtinClassIndex(row.cls));
    ASSERT_NE(cls, nullptr);
    // The first element is the receiver's place and is not counted, so an argument count of 2
    // covers the message and the number.
    ScriptValue argv[3] = {kUndefinedValue, stringToValue(str("boom")), intToValue(1234)};
    ScriptValue e = kUndefinedValue;
    // A throwing constructor would leave e undefined, which the assertion below catches before any
    // property is read.
    EXPECT_EQ(errorOf([&] { e = cls->construct(2, argv); }), "");
    ASSERT_TRUE(isObjectValue(e));
    EXPECT_EQ(text(top->getPublicProperty(e, str("message"))), "boom");
    EXPECT_EQ(text(top->getPublicProperty(e, str("name"))), row.name);
    EXPECT_EQ(valueToNumber(top->getPublicProperty(e, str("errorID"))), 1234.0);
    EXPECT_EQ(text(e), row.shown);
  }
}

// With no arguments the message defaults to an empty string and the number to 0. The text is then
// the bare name, without the colon that would otherwise come before a message.
TEST_F(BuiltinToplevelTest, ErrorsWithoutArgumentsHaveAnEmptyMessage) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::Error));
  // Even a call without arguments passes an array of one, because the first element is the
  // receiver's place.
  ScriptValue argv[1] = {kUndefinedValue};
  ScriptValue e = cls->construct(0, argv);
  EXPECT_EQ(text(top->getPublicProperty(e, str("message"))), "");
  EXPECT_EQ(valueToNumber(top->getPublicProperty(e, str("errorID"))), 0.0);
  EXPECT_EQ(text(e), "Error");
}

// Raises an error from native code and catches the thrown object itself, not just its text, so
// that its class and number can be checked as well.
TEST_F(BuiltinToplevelTest, VmErrorsAreThrownAsInstancesOfTheBuiltinClasses) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptValue thrown = kUndefinedValue;
  guardScript(
      core(), kTryFrameNative, [&] { throwError(top, ErrorId::NullObjectReference); },
      [&](ThrownValue* record) { thrown = record->value(); });
  ASSERT_TRUE(isObjectValue(thrown));
  // Equal traits mean that the object is exactly a TypeError; an instance of a subclass would not
  // pass.
  EXPECT_EQ(valueObject(thrown)->traits(), top->builtinClass(builtinClassIndex(BuiltinClass::TypeError))->instanceTraits());
  EXPECT_EQ(valueToNumber(top->getPublicProperty(thrown, str("errorID"))), 1009.0);
  EXPECT_EQ(text(top->getPublicProperty(thrown, str("message"))), "Error #1009");
}

// Calls a function that lives outside the unnamed package, so it is found by a qualified name:
// first the global object that defines it, then the property on that object.
TEST_F(BuiltinToplevelTest, UtilityPackageFunctionNamesTheBaseClass) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  // uniqueNamespace turns the freshly made namespace into the core's shared one for that URI, and
  // the multiname is then built on it.
  Namespace* ombrix =
      core()->uniqueNamespace(core()->makeNamespace(str("ombrix"), static_cast<uint32_t>(NamespaceKind::Public),
                                                    kApiMaxVersion));
  Multiname name(ombrix, str("getQualifiedSuperclassName"));
  ScriptObject* global = nullptr;
  // The lookup can throw when nothing defines the name, so it runs under the guard; a failure then
  // shows its error text and leaves global null for the assertion below.
  EXPECT_EQ(errorOf([&] { global = top->builtinClasses()->entryScript()->findDefiningGlobal(&name); }), "");
  ASSERT_NE(global, nullptr);
  ScriptValue f = top->getProperty(objectToValue(global), &name, global->dispatchTable());
  ASSERT_TRUE(isObjectValue(f));
  ScriptValue none[1] = {kUndefinedValue};
  ScriptValue error = top->builtinClass(builtinClassIndex(BuiltinClass::EOFError))->construct(0, none);
  ScriptValue argv[2] = {objectToValue(global), error};
  // The argument is an EOFError, whose direct base is IOError. The answer joins the package and
  // the class name with two colons.
  EXPECT_EQ(text(valueObject(f)->call(1, argv)), "pryle.errors::IOError");
}

TEST_F(BuiltinToplevelTest, UnknownNamesFromHostCodeRaiseReferenceErrorObjects) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  // No method frame is running: the error still comes from the library's class.
  Multiname name(core()->publicNamespaceForCurrentApi(), str("noSuchDefinition"));
  // The text starts with the class name, which shows that the thrown value is an error object of
  // the library and not a bare number or string.
  EXPECT_EQ(errorOf([&] { top->builtinClasses()->entryScript()->findDefiningGlobal(&name); }),
            "ReferenceError: Error #1065");
}

// ---- Error statics and the prototype's toString ----------------------------------------------

class BuiltinErrorStaticsTest : public BuiltinToplevelTest {
 protected:
  // Calls a static method by name, with the class as its receiver. The caller leaves argv[0] free,
  // as it is overwritten here, and argc counts only the arguments after it. When the property is
  // not an object the function returns early and *error is left as it was.
  ScriptValue callStatic(Toplevel* top, BuiltinClass c, const char* name, int32_t argc, ScriptValue* argv,
                         std::string* error) {
    ScriptValue cls = objectToValue(top->builtinClass(builtinClassIndex(c)));
    ScriptValue f = top->getPublicProperty(cls, str(name));
    EXPECT_TRUE(isObjectValue(f)) << name;
    if (!isObjectValue(f)) return kUndefinedValue;
    argv[0] = cls;
    ScriptValue result = kUndefinedValue;
    *error = errorOf([&] { result = valueObject(f)->call(argc, argv); });
    return result;
  }
};

// The message table's text is left out when no debugger is present, so error 1009 gives just the
// number.
TEST_F(BuiltinErrorStaticsTest, GetErrorMessageWithoutADebuggerIsTheNumberAlone) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptValue argv[2] = {kUndefinedValue, intToValue(1009)};
  std::string error;
  EXPECT_EQ(text(callStatic(top, BuiltinClass::Error, "getErrorMessage", 1, argv, &error)), "Error #1009");
  EXPECT_EQ(error, "");
}

TEST_F(BuiltinErrorStaticsTest, ThrowErrorConstructsTheGivenClassWithTheNumber) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptValue typeError = objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::TypeError)));
  // After the receiver's place come the class to construct, the number 1034 and two values meant
  // for the placeholders of the message, which makes an argument count of 4.
  ScriptValue argv[5] = {kUndefinedValue, typeError, intToValue(1034), stringToValue(str("a")),
                         stringToValue(str("b"))};
  ScriptValue thrown = kUndefinedValue;
  // guardScript is used directly because the checks below need the thrown object, while errorOf
  // keeps only its text.
  guardScript(
      core(), kTryFrameNative,
      [&] {
        ScriptValue cls = objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::Error)));
        ScriptValue f = top->getPublicProperty(cls, str("throwError"));
        argv[0] = cls;
        valueObject(f)->call(4, argv);
      },
      [&](ThrownValue* record) { thrown = record->value(); });
  ASSERT_TRUE(isObjectValue(thrown));
  // throwError is called on Error, yet the object must be of the class given as the first
  // argument.
  EXPECT_EQ(valueObject(thrown)->traits(), top->builtinClass(builtinClassIndex(BuiltinClass::TypeError))->instanceTraits());
  EXPECT_EQ(valueToNumber(top->getPublicProperty(thrown, str("errorID"))), 1034.0);
  // Without a debugger the text has no %1 or %2 to fill.
  EXPECT_EQ(text(top->getPublicProperty(thrown, str("message"))), "Error #1034");
}

// An empty message and a null one are different cases: the empty string drops the colon and leaves
// the name, while null is turned into the text null and shown after the colon.
TEST_F(BuiltinErrorStaticsTest, ToStringShowsTheNameAloneForAnEmptyMessageAndNullAsText) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::Error));
  ScriptValue argv[2] = {kUndefinedValue, stringToValue(str(""))};
  ScriptValue e = cls->construct(1, argv);
  EXPECT_EQ(text(e), "Error");
  top->setPublicProperty(e, str("message"), kNullObjectValue);
  EXPECT_EQ(text(e), "Error: null");
  // The prototype's toString is hidden from enumeration.
  ScriptObject* proto = cls->prototype();
  ASSERT_NE(proto, nullptr);
  // Otherwise a script's loop over the properties of an error could meet toString among them.
  EXPECT_FALSE(proto->isEnumerableByValue(stringToValue(str("toString"))));
}

TEST_F(BuiltinErrorStaticsTest, StackTraceTextStartsWithTheErrorText) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ScriptValue none[1] = {kUndefinedValue};
  ScriptValue e = top->builtinClass(builtinClassIndex(BuiltinClass::Error))->construct(0, none);
  ScriptValue f = top->getPublicProperty(e, str("getStackTrace"));
  ASSERT_TRUE(isObjectValue(f));
  ScriptValue argv[1] = {e};
  // The default behaviour flags of the builtin code context ask for traces.
  ASSERT_NE(core()->currentBehaviorFlags() & kBehaviorStackTraces, 0u);
  // The method is fetched from the error and called with that same error as its receiver, hence
  // the single element in argv and an argument count of 0.
  std::string trace = text(valueObject(f)->call(0, argv));
  // rfind with position 0 can match only at the start of the string, so this is a prefix test. The
  // line break after Error shows that the error's text is a line of its own, with more trace text
  // free to follow.
  EXPECT_EQ(trace.rfind("Error\n", 0), 0u) << trace;
}

// ---- Array and Function constructors ----------------------------------------------------------

struct ArrayRow {
  const char* label;
  // The number of entries of args that are passed; the ones after it are zero-filled by the
  // initialiser and are not counted as arguments.
  int32_t argc;
  ScriptValue args[3];
  const char* error;  // "" when none
  // The expected length, or -1 when the constructor throws and there is no array to measure.
  int32_t length;
};

// A single numeric argument is a length, and anything else is the list of elements. So the int 3
// gives three empty places, while the string 3 gives one element, and two numbers give two
// elements.
TEST_F(BuiltinToplevelTest, ArrayConstructorTakesALengthOrTheElements) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ClassClosure* array = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
  const ArrayRow rows[] = {
      {"no arguments", 0, {}, "", 0},
      {"one length", 1, {intToValue(3)}, "", 3},
      {"one string", 1, {stringToValue(str("3"))}, "", 1},
      {"two elements", 2, {intToValue(7), intToValue(8)}, "", 2},
      {"negative length", 1, {intToValue(-1)}, "RangeError: Error #1005", -1},
  };
  for (const ArrayRow& row : rows) {
    SCOPED_TRACE(row.label);
    ScriptValue argv[4] = {kUndefinedValue, row.args[0], row.args[1], row.args[2]};
    ScriptValue a = kUndefinedValue;
    EXPECT_EQ(errorOf([&] { a = array->construct(row.argc, argv); }), row.error);
    // A failed construct leaves a undefined, so its length must not be read.
    if (row.length < 0) continue;
    EXPECT_EQ(valueToNumber(top->getPublicProperty(a, str("length"))), row.length);
  }
  ScriptValue argv[3] = {kUndefinedValue, intToValue(7), intToValue(8)};
  ScriptValue a = array->construct(2, argv);
  // The length alone would not tell elements from empty places, so this reads one back: index 1
  // holds the second argument, 8.
  EXPECT_EQ(valueToNumber(valueObject(a)->getByIndex(1)), 8.0);
  // The length setter is declared void: its return type resolves by name.
  EXPECT_EQ(errorOf([&] { top->setPublicProperty(a, str("length"), intToValue(5)); }), "");
  // Setting a larger length grows the array from 2 to 5.
  EXPECT_EQ(valueToNumber(top->getPublicProperty(a, str("length"))), 5.0);
}

// Compiling a function from source text is refused with an EvalError, while calling the class
// without arguments gives a function that does nothing.
TEST_F(BuiltinToplevelTest, FunctionClassMakesEmptyFunctionsAndRefusesBodies) {
  Toplevel* top = boot();
  ASSERT_NE(top, nullptr);
  ClassClosure* function = top->builtinClass(builtinClassIndex(BuiltinClass::Function));
  ASSERT_NE(function->prototype(), nullptr);
  ClassClosure* object = top->builtinClass(builtinClassIndex(BuiltinClass::Object));
  // The prototype chain must run from Function.prototype to Object.prototype, and the check is by
  // pointer.
  EXPECT_EQ(function->prototype()->delegate(), object->prototype());
  EXPECT_NE(function->prototype()->asFunctionObject(), nullptr) << "Function.prototype is itself a function";
  ScriptValue argv[2] = {kUndefinedValue, stringToValue(str("return 1"))};
  EXPECT_EQ(errorOf([&] { function->construct(1, argv); }), "EvalError: Error #1066");
  ScriptValue f = kUndefinedValue;
  // The same argv is reused with a count of 0, so the body string left in it is not seen as an
  // argument.
  EXPECT_EQ(errorOf([&] { f = function->construct(0, argv); }), "");
  ASSERT_TRUE(isObjectValue(f));
  ScriptValue callArgv[1] = {kNullObjectValue};
  // An empty function answers undefined, also when its receiver is null.
  EXPECT_EQ(valueObject(f)->call(0, callArgv), kUndefinedValue);
}

}  // namespace
}  // namespace qz
