// The Toplevel: error raisers, property access through bindings, coercion,
// in/instanceof, primitive prototypes, E4X names and the ABC checks.
#include <cstdint>
#include <functional>
#include <span>

#include "memory/gc/GC.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/containers/internal/TableLimits.h"
#include "vm/core/ThrowError.h"
#include "vm/names/NamespaceSet.h"
#include "vm/builtins/string/StringClass.h"
#include "support/GcSchedule.h"
#include "support/vm/ToplevelTestWorld.h"

namespace qz::test {
namespace {

// Runs the Toplevel's operations on a small world built by hand and checks their values and error
// texts. A test or its build() first writes class data and names, then calls loadWorld, then
// makeToplevel, and only after that makes types from the offsets it noted. Errors are caught by
// errorOf, which returns the text, while lastClass holds the number of the error class used. Later
// fixtures add a type with each kind of member, a String class with a prototype, and two types
// that place the same names differently. These serve to show that cached lookups give the same
// answers as the general ones.
class ToplevelTest : public ToplevelWorldFixture {};

// ---- error raisers ----------------------------------------------------------------

struct RaiserRow {
  const char* label;
  // A plain function pointer, so the lambdas in the table cannot capture. The Toplevel and a
  // sample string arrive as arguments instead.
  void (*raise)(Toplevel* t, String* s);
  // The number that lastClass must hold after the raise. It tells apart rows whose text is the
  // same, such as the two "Error #1000" rows with classes 19 and 32.
  int32_t classNumber;
  const char* message;
};

// Each builtin error class, through a row's own class or one the raiser names.
const RaiserRow kRaisers[] = {
    {"Error", [](Toplevel* t, String* s) { throwError(t, ErrorId::MethodNotImplemented, s); }, 19, "Error #1001"},
    {"Error named", [](Toplevel* t, String*) { throwError(t, BuiltinClass::Error, ErrorId::OutOfMemory); }, 19,
     "Error #1000"},
    {"TypeError", [](Toplevel* t, String*) { throwError(t, ErrorId::NullObjectReference); }, 26, "Error #1009"},
    {"TypeError two", [](Toplevel* t, String* s) { throwError(t, ErrorId::TypeCoercionFailed, s, s); }, 26,
     "Error #1034"},
    {"NullParameter", [](Toplevel* t, String*) { throwError(t, ErrorId::NullParameter, "p"); }, 26, "Error #2007"},
    {"ArgumentError", [](Toplevel* t, String*) { throwError(t, ErrorId::ArgumentCountMismatch); }, 30, "Error #1063"},
    {"ArgumentError C text", [](Toplevel* t, String*) { throwError(t, ErrorId::ClassCoercionArgumentCount, "2"); }, 30,
     "Error #1112"},
    {"RangeError", [](Toplevel* t, String*) { throwError(t, ErrorId::IndexOutOfRange); }, 22, "Error #1125"},
    {"RangeError three", [](Toplevel* t, String* s) { throwError(t, ErrorId::IndexOutOfRange, s, s, s); }, 22,
     "Error #1125"},
    {"ReferenceError public name",
     [](Toplevel* t, String* s) { throwError(t, ErrorId::UndefinedVariable, ErrorArg::publicName(s)); }, 23,
     "Error #1065"},
    {"SecurityError named",
     [](Toplevel* t, String*) { throwError(t, BuiltinClass::SecurityError, ErrorId::InvalidParameter); }, 24,
     "Error #2004"},
    {"SyntaxError", [](Toplevel* t, String*) { throwError(t, ErrorId::JsonInvalidInput); }, 25, "Error #1132"},
    {"URIError", [](Toplevel* t, String* s) { throwError(t, ErrorId::InvalidUri, s); }, 27, "Error #1052"},
    {"VerifyError", [](Toplevel* t, String*) { throwError(t, ErrorId::CorruptAbc); }, 28, "Error #1107"},
    {"IOError", [](Toplevel* t, String*) { throwError(t, ErrorId::DecompressionFailed); }, 31, "Error #2058"},
    {"MemoryError", [](Toplevel* t, String*) { throwError(t, ErrorId::OutOfMemory); }, 32, "Error #1000"},
    {"IllegalOperationError", [](Toplevel* t, String*) { throwError(t, ErrorId::ProxyGetPropertyMissing); }, 33,
     "Error #2088"},
    {"EOFError", [](Toplevel* t, String*) { throwError(t, ErrorId::EndOfFileEncountered); }, 34, "Error #2030"},
};

TEST_F(ToplevelTest, EachRaiserUsesItsErrorClass) {
  loadWorld();
  makeToplevel();
  for (const RaiserRow& row : kRaisers) {
    SCOPED_TRACE(row.label);
    // With no debugger set the text is the bare number, whatever arguments the raiser was given.
    EXPECT_EQ(errorOf([&] { row.raise(toplevel, src->str("x")); }), row.message);
    EXPECT_EQ(lastClass, row.classNumber);
  }
}

TEST_F(ToplevelTest, ArgumentsAreSubstitutedOnlyWithADebugger) {
  loadWorld();
  makeToplevel();
  EXPECT_EQ(errorOf([&] { throwError(toplevel, ErrorId::NullParameter, "listener"); }), "Error #2007");
  // From here on the same raise carries its full sentence. Tests that compare whole messages have
  // to set the debugger first.
  core()->setDebugger(&debugger);
  EXPECT_EQ(errorOf([&] { throwError(toplevel, ErrorId::NullParameter, "listener"); }),
            "Error #2007: Parameter listener must be non-null.");
  EXPECT_EQ(errorOf([&] { throwError(toplevel, ErrorId::NotAFunction, ErrorArg::publicName("go")); }),
            "Error #1006: go is not a function.");
  // The argument may be a Multiname or a type as well as text: the first prints as p, and the
  // second as its type's name.
  Multiname mn = publicName("p");
  EXPECT_EQ(errorOf([&] { throwError(toplevel, ErrorId::PropertyNotFound, &mn, stringT); }),
            "Error #1069: Property p not found on String and there is no default value.");
}

TEST_F(ToplevelTest, VerifyErrorExitsWhenTheCoreAsksForIt) {
  loadWorld();
  makeToplevel();
  core()->setExitOnVerifyFailure(true);
  // The statement runs in a child process, so the exit with code 1 does not end the test program.
  // The setting is still on in this process and is cleared next.
  EXPECT_EXIT(throwError(toplevel, ErrorId::CorruptAbc), ::testing::ExitedWithCode(1), "");
  core()->setExitOnVerifyFailure(false);
  EXPECT_EQ(errorOf([&] { throwError(toplevel, ErrorId::CorruptAbc); }), "Error #1107");
}

TEST_F(ToplevelTest, HashTableTooLargeRaisesError1000ThroughTheToplevel) {
  loadWorld();
  makeToplevel();
  // A limit of 8 words makes the table fail after a few of the 64 additions, without using up real
  // memory.
  setTableWordLimitForTesting(8);
  std::string text = errorOf([&] {
    ValueHashTable table;
    table.init(gc(), 2);
    // The Toplevel passed to add is what turns the failed growth into a script error.
    for (int32_t i = 0; i < 64; ++i) table.add(intToValue(i), intToValue(i), toplevel);
  });
  // The limit is not part of the fixture, so it is put back before the checks; otherwise it would
  // reach into later tests.
  setTableWordLimitForTesting(0);
  EXPECT_EQ(text, "Error #1000");
  // The class is Error (19), although OutOfMemory raised without a named class gives MemoryError
  // (32), as the table of raisers shows.
  EXPECT_EQ(lastClass, 19);
}

// ---- ABC checks -------------------------------------------------------------------------

TEST_F(ToplevelTest, ReadBoundedU30) {
  loadWorld();
  makeToplevel();
  // Each byte carries seven bits, lowest first. Four full bytes give 28 bits and the final 0x03
  // adds bits 28 and 29, which makes the largest value that fits in 30 bits.
  const uint8_t ok[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x03};  // 0x3FFFFFFF
  const uint8_t* p = ok;
  EXPECT_EQ(toplevel->readBoundedU30(p, ok + sizeof ok), 0x3FFFFFFFu);
  EXPECT_EQ(p, ok + 5);
  // Here the last byte sets bit 30, one past the limit, so the value is refused although its
  // encoding is complete.
  const uint8_t big[] = {0x80, 0x80, 0x80, 0x80, 0x04};  // 0x40000000
  p = big;
  EXPECT_EQ(errorOf([&] { toplevel->readBoundedU30(p, big + sizeof big); }), "Error #1107");
  EXPECT_EQ(lastClass, 28);
  // Both bytes have the top bit set, which promises another byte, but the data ends there. The
  // reader has to stop at the end pointer and raise.
  const uint8_t cut[] = {0x80, 0x80};
  p = cut;
  EXPECT_EQ(errorOf([&] { toplevel->readBoundedU30(p, cut + sizeof cut); }), "Error #1107");
  EXPECT_EQ(p, cut) << "a failed read does not move";
}

// ---- coercion --------------------------------------------------------------------------

TEST_F(ToplevelTest, CoerceToBuiltinTypes) {
  loadWorld();
  makeToplevel();
  Traits* uintT = makeRoot("uint", BuiltinType::Uint);
  Traits* voidT = makeRoot("void", BuiltinType::Void);
  // The fraction is cut off, so 3.7 becomes 3. On the next line -1 wraps to the largest uint.
  EXPECT_EQ(toplevel->coerce(newDoubleValue(core(), 3.7), intT), intToValue(3));
  EXPECT_EQ(toplevel->coerce(intToValue(-1), uintT), uintToValue(0xFFFFFFFFu));
  EXPECT_EQ(toplevel->coerce(intToValue(0), boolT), kFalseValue);
  // Undefined turns into the null of the target's own kind: the null string for String, the null
  // object for Object. Only void and the any type leave it undefined.
  EXPECT_EQ(toplevel->coerce(kUndefinedValue, stringT), kNullStringValue);
  EXPECT_EQ(utf8(valueString(toplevel->coerce(intToValue(12), stringT))), "12");
  EXPECT_EQ(toplevel->coerce(kUndefinedValue, object), kNullObjectValue);
  EXPECT_EQ(toplevel->coerce(kUndefinedValue, voidT), kUndefinedValue);
  EXPECT_EQ(toplevel->coerce(intToValue(5), nullptr), intToValue(5)) << "the any type";
  EXPECT_TRUE(isDoubleValue(toplevel->coerce(stringToValue(src->str("1.5")), numberT)));
}

TEST_F(ToplevelTest, CoerceToAClassKeepsSubtypesAndRejectsOthers) {
  // Keeps the offset of the class data just written. The type itself can be made only after
  // loadWorld, from this offset.
  size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
  w.traitCount(0);
  loadWorld();
  makeToplevel();
  Traits* point = make(at, object, TraitsKind::Instance, "Point");
  DispatchTable* dt = table(point);
  ScriptValue p = objectToValue(ScriptObject::create(dt, nullptr));
  // Coercion to an object type checks and does not convert: the same value comes back for the type
  // itself and for its base.
  EXPECT_EQ(toplevel->coerce(p, point), p);
  EXPECT_EQ(toplevel->coerce(p, object), p);
  // Null passes for any class type but comes back as the null object, the form that object-typed
  // values use.
  EXPECT_EQ(toplevel->coerce(kNullValue, point), kNullObjectValue);
  EXPECT_EQ(errorOf([&] { toplevel->coerce(stringToValue(src->str("s")), point); }), "Error #1034");
  EXPECT_EQ(lastClass, 26);
}

// ---- property access through bindings -------------------------------------------------

class ToplevelBindingTest : public ToplevelTest {
 protected:
  // Builds Point with one member of each kind. Names and methods must exist before the traits that
  // refer to them by index, and all class data must be written before loadWorld reads it.
  void build() {
    uint32_t x = src->addName("x", pub), c = src->addName("c", pub), g = src->addName("g", pub);
    uint32_t s = src->addName("s", pub), gs = src->addName("gs", pub), m = src->addName("m", pub);
    uint32_t gIx = method(), sIx = method(), gsGet = method(), gsSet = method(), mIx = method();
    size_t at = w.instanceHeader(1, 0, 0, 0, {}, 0);
    // Counts trait entries, not names. The six names take seven entries because gs has a getter
    // and a setter, and the number has to match the calls that follow.
    w.traitCount(7);
    w.slot(x, 1, 0);
    w.constant(c, 2, 0);
    w.getter(g, gIx);
    w.setter(s, sIx);
    w.getter(gs, gsGet);
    w.setter(gs, gsSet);
    w.method(m, mIx);
    loadWorld();
    // Gives every method a receiver type of Object. The loop ends at the first index for which
    // methodAt returns null.
    for (uint32_t i = 0; MethodInfo* mi = src->methodAt(i); ++i) TestMethod::of(mi)->receiver = object;
    makeToplevel();
    point = make(at, object, TraitsKind::Instance, "Point");
    dt = table(point);
    TraitsBindings* tb = point->getBindings();
    auto idOf = [&](const char* n) { return bindingId(tb->findBinding(src->str(n), pub)); };
    // Returns a new number on each call, so a test can tell a fresh getter call from a remembered
    // value: the first read gives 1, the second 2.
    dt->setMethodEnv(idOf("g"), env([this](int32_t, ScriptValue*) { return intToValue(++getterCalls); }));
    // A getter and setter of one name share a binding and take neighbouring ids, the getter at
    // pair and the setter at pair + 1.
    uint32_t pair = idOf("gs");
    dt->setMethodEnv(pair, env([](int32_t, ScriptValue*) { return intToValue(77); }));
    dt->setMethodEnv(pair + 1, env([this](int32_t argc, ScriptValue* argv) {
      setterArgc = argc;
      // argv[0] is the receiver and the arguments start at argv[1]. argc leaves the receiver out,
      // so a setter sees a count of 1.
      setterValue = argv[1];
      return kUndefinedValue;
    }));
    dt->setMethodEnv(idOf("m"), env([this](int32_t argc, ScriptValue* argv) {
      methodReceiver = argv[0];
      return intToValue(argc);
    }));
    // Kept by the source, so the object outlives the raw value stored in obj.
    obj = objectToValue(src->keep(ScriptObject::create(dt, nullptr)));
  }
  // Adds an empty method and returns its index, which is what the trait entries store. The
  // behaviour is attached later through the dispatch table.
  uint32_t method() { return src->addMethod(src->newMethod(nullptr)); }

  Traits* point = nullptr;
  DispatchTable* dt = nullptr;
  ScriptValue obj = 0;
  int32_t getterCalls = 0;
  // Starts at -1 so that a setter that never ran differs from one called with no arguments.
  int32_t setterArgc = -1;
  ScriptValue setterValue = 0;
  ScriptValue methodReceiver = 0;
};

TEST_F(ToplevelBindingTest, SlotsGettersSettersAndMethods) {
  build();
  Multiname x = publicName("x"), g = publicName("g"), gs = publicName("gs"), m = publicName("m");
  toplevel->setProperty(obj, &x, intToValue(5), dt);
  EXPECT_EQ(toplevel->getProperty(obj, &x, dt), intToValue(5));
  EXPECT_EQ(toplevel->getProperty(obj, &g, dt), intToValue(1));
  EXPECT_EQ(toplevel->getProperty(obj, &gs, dt), intToValue(77));
  toplevel->setProperty(obj, &gs, intToValue(9), dt);
  EXPECT_EQ(setterArgc, 1);
  EXPECT_EQ(setterValue, intToValue(9));
  // Element 0 is room for the receiver. callProperty fills it in, which methodReceiver then shows,
  // so callers must leave that place free.
  ScriptValue argv[3] = {kUndefinedValue, intToValue(1), intToValue(2)};
  // The method returns its argc, so the 2 shows that the receiver is not counted.
  EXPECT_EQ(toplevel->callProperty(obj, &m, 2, argv, dt), intToValue(2));
  EXPECT_EQ(methodReceiver, obj);
  EXPECT_TRUE(toplevel->hasPropertyByMultiname(obj, &g, dt));
}

// Once read, lookups of a resolved type's members by name and its slot
// access answer without the weakly held bindings: after the bindings have
// been collected, reads and writes neither need nor rebuild them.
TEST_F(ToplevelBindingTest, ByNameAndSlotAccessNeedNoBindingsOnceRead) {
  // One collection drops the cached bindings: none between the reads.
  test::keepBudgetedCollections(gc());
  build();
  Multiname x = publicName("x"), g = publicName("g");
  // These first accesses fill the caches that must answer by themselves once the bindings are
  // gone.
  toplevel->setProperty(obj, &x, intToValue(5), dt);
  EXPECT_EQ(toplevel->getProperty(obj, &x, dt), intToValue(5));
  EXPECT_EQ(toplevel->getProperty(obj, &g, dt), intToValue(1));
  // The collection scans no stack (which could hold the bindings): the
  // object is held by a root and a count of its own.
  valueObject(obj)->makeSticky();
  // Registers the variable obj as a root for the rest of the scope, so the collection below frees
  // the bindings and not the object under test.
  CollectorRoot root(gc(), &obj, sizeof obj);
  // This cache holds strong references, so the collection could not free the bindings while it
  // still listed them.
  core()->bindingsCache().clear();
  gc()->collect(false);
  // Stops the test here if the bindings survived, since the accesses below would then prove
  // nothing.
  ASSERT_EQ(point->cachedBindings(), nullptr);
  toplevel->setProperty(obj, &x, intToValue(6), dt);
  EXPECT_EQ(toplevel->getProperty(obj, &x, dt), intToValue(6));
  // The getter returns 2 because it really ran again. Only the binding is remembered, not the
  // property's value.
  EXPECT_EQ(toplevel->getProperty(obj, &g, dt), intToValue(2));
  EXPECT_EQ(valueObject(obj)->getSlotValue(bindingId(toplevel->getBinding(point, &x))), intToValue(6));
  // Must come before the lookup of the undeclared name, which brings the bindings back.
  EXPECT_EQ(point->cachedBindings(), nullptr);
  // A name not declared still goes to the bindings, which are rebuilt alike.
  Multiname other = publicName("nothing");
  EXPECT_EQ(toplevel->getBinding(point, &other), 0u);
  ASSERT_NE(point->cachedBindings(), nullptr);
  EXPECT_EQ(point->cachedBindings()->findBinding(x.name(), x.singleNamespace()), toplevel->getBinding(point, &x));
}

// The by-name lookups answer from the type's cache of recent names before any check of the name: a remembered
// binding must not answer a name that could not have looked it up (an attribute, a run-time part).
TEST_F(ToplevelBindingTest, ARememberedBindingAnswersOnlyPlainLookupNames) {
  build();
  Multiname x = publicName("x");
  const Binding bx = toplevel->getBinding(point, &x);
  ASSERT_NE(bx, 0u);
  // Makes sure that the cache holds the pair first. Without that entry the loop below could pass
  // without testing the cache.
  ASSERT_EQ(point->recentBinding(x.name(), x.singleNamespace()), bx) << "the name is remembered";
  for (int32_t flag : {Multiname::kAttribute, Multiname::kRuntimeName, Multiname::kRuntimeNamespace}) {
    // Uses the very name and namespace pointers of the cached entry and changes only the flag, so
    // a lookup keyed on those two alone would wrongly hit.
    Multiname odd(x.singleNamespace(), x.name(), flag);
    EXPECT_EQ(toplevel->getBinding(point, &odd), 0u) << "flag " << flag;
    EXPECT_EQ(toplevel->lookupBinding(dt, &odd), 0u) << "flag " << flag;
  }
  // The refused lookups must not have disturbed the entry for the plain name.
  EXPECT_EQ(toplevel->getBinding(point, &x), bx);
  EXPECT_EQ(toplevel->getBinding(nullptr, &x), 0u);
  EXPECT_EQ(toplevel->getBinding(point, nullptr), 0u);
}

struct AccessErrorRow {
  const char* name;
  bool write;
  const char* message;
};

TEST_F(ToplevelBindingTest, IllegalAccessesRaiseReferenceErrors) {
  build();
  // Needed for the full texts, which name both the property and the type.
  core()->setDebugger(&debugger);
  const AccessErrorRow rows[] = {
      {"c", true, "Error #1074: Illegal write to read-only property c on Point."},
      {"g", true, "Error #1074: Illegal write to read-only property g on Point."},
      {"s", false, "Error #1077: Illegal read of write-only property s on Point."},
      {"m", true, "Error #1037: Cannot assign to a method m on Point."},
  };
  for (const AccessErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    Multiname mn = publicName(row.name);
    std::string text = errorOf([&] {
      if (row.write) {
        toplevel->setProperty(obj, &mn, intToValue(1), dt);
      } else {
        toplevel->getProperty(obj, &mn, dt);
      }
    });
    EXPECT_EQ(text, row.message);
    // Even the assignment to a method, number 1037, is raised as a ReferenceError (23).
    EXPECT_EQ(lastClass, 23);
  }
  Multiname s = publicName("s");
  ScriptValue argv[1] = {kUndefinedValue};
  // Calling a property first reads the value to call, so a setter without a getter fails with the
  // read error and not with one about calling.
  EXPECT_NE(errorOf([&] { toplevel->callProperty(obj, &s, 0, argv, dt); }).find("#1077"), std::string::npos);
}

// ---- primitives, prototypes, in and instanceof --------------------------------------------

class ToplevelPrimitiveTest : public ToplevelTest {
 protected:
  // A creator gets only the class table and an index, so this one reaches the running fixture
  // through current(). stringCvt has to be set before the class is first asked for.
  static ClassClosure* makeString(ClassTable*, uint32_t) {
    return StringClass::create(static_cast<ToplevelPrimitiveTest*>(current())->stringCvt);
  }
  void build() {
    size_t classAt = w.initHeader(0);
    w.traitCount(0);
    loadWorld();
    // Only entry 9 has a creator. The rest stay null, so this world can make no other class, and a
    // few errors come out differently here than in ToplevelTest.
    creators[9] = &makeString;
    manifest.count = 64;
    manifest.creators = creators;
    ClassTable* classes = src->keep(ClassTable::create(gc(), 64, nullptr, &manifest));
    makeToplevel(classes);
    // Lets plain objects take names that their type does not declare. The prototype and most
    // objects of these tests depend on it.
    object->setFlag(kTraitsDynamic, true);
    objectDt = table(object);
    // Rounds the native size up to a multiple of 8: a size of 52 would become 59 and then, with
    // the low three bits cleared, 56.
    uint16_t native = static_cast<uint16_t>((sizeof(StringClass) + 7) & ~size_t{7});
    Traits* ctraits = src->keep(Traits::create(src.get(), nullptr, native, native, src->at(classAt), TraitsKind::Class));
    ctraits->setName(pub, src->str("String$"));
    ctraits->setInstanceTraits(stringT);
    stringCvt = table(ctraits);
    // Connects the class's table with that of its instances. Both this and stringCvt must be in
    // place before the next line, which runs makeString.
    stringCvt->setInstanceTable(table(stringT));
    stringClass = toplevel->builtinClass(9);
    proto = src->keep(ScriptObject::create(objectDt, nullptr));
    // Primitive strings find their properties through this object, so foo, set on it next, can be
    // read from any string.
    stringClass->setPrototype(proto);
    proto->setByValue(stringToValue(src->str("foo")), intToValue(7));
  }
  ScriptValue abc() { return stringToValue(src->str("abc")); }

  // The manifest holds a pointer to this array, so the array is a member and lives as long as the
  // fixture.
  ClassClosure* (*creators[64])(ClassTable*, uint32_t) = {};
  ClassManifest manifest;
  DispatchTable* objectDt = nullptr;
  DispatchTable* stringCvt = nullptr;
  ClassClosure* stringClass = nullptr;
  ScriptObject* proto = nullptr;
};

TEST_F(ToplevelPrimitiveTest, StringClassRegistersAndConverts) {
  build();
  ASSERT_NE(stringClass, nullptr);
  EXPECT_EQ(toplevel->stringClass(), stringClass);
  ScriptValue argv[3] = {kUndefinedValue, intToValue(42), intToValue(1)};
  // Only the first argument counts: the 1 after the 42 is ignored.
  EXPECT_EQ(utf8(valueString(stringClass->construct(2, argv))), "42");
  EXPECT_EQ(utf8(valueString(stringClass->call(1, argv))), "42");
  // The 42 is still in argv, but an argc of 0 means that it must not be read. The result is the
  // core's shared empty string, compared by pointer.
  EXPECT_EQ(valueString(stringClass->construct(0, argv)), core()->emptyString());
}

TEST_F(ToplevelPrimitiveTest, PrimitiveLookupsGoThroughTheClassPrototype) {
  build();
  core()->setDebugger(&debugger);
  DispatchTable* sdt = toplevel->dispatchTableOf(abc());
  ASSERT_NE(sdt, nullptr);
  Multiname foo = publicName("foo");
  EXPECT_EQ(toplevel->getProperty(abc(), &foo, sdt), intToValue(7));
  // The same text in a private namespace is another name. The prototype holds only the public foo,
  // so this lookup must fail.
  Namespace* priv = src->nsNamed("secret", static_cast<uint32_t>(NamespaceKind::Private));
  Multiname hidden(priv, src->str("foo"));
  EXPECT_EQ(errorOf([&] { toplevel->getProperty(abc(), &hidden, sdt); }),
            "Error #1069: Property secret::foo not found on String and there is no default value.");
  // A string has no place for new properties, so the store raises even though foo can be read. The
  // first 11 characters are exactly "Error #1056", without the sentence after it.
  EXPECT_EQ(errorOf([&] { toplevel->setProperty(abc(), &foo, intToValue(1), sdt); }).substr(0, 11), "Error #1056");
  EXPECT_TRUE(toplevel->hasPropertyByMultiname(abc(), &foo, sdt));
  EXPECT_FALSE(toplevel->hasPropertyByMultiname(abc(), &hidden, sdt));
}

TEST_F(ToplevelPrimitiveTest, InOperator) {
  build();
  EXPECT_EQ(toplevel->hasPropertyIn(stringToValue(src->str("foo")), abc()), kTrueValue);
  EXPECT_EQ(toplevel->hasPropertyIn(stringToValue(src->str("bar")), abc()), kFalseValue);
  // An index asks the prototype, not the string's characters.
  EXPECT_EQ(toplevel->hasPropertyIn(intToValue(0), abc()), kFalseValue);
  // The same question now succeeds because the prototype holds the index, which shows where the
  // lookup went.
  proto->setByIndex(0, intToValue(1));
  EXPECT_EQ(toplevel->hasPropertyIn(intToValue(0), abc()), kTrueValue);
  // The class table cannot make TypeError here: null and undefined are
  // taken as corrupt data.
  EXPECT_EQ(errorOf([&] { toplevel->hasPropertyIn(intToValue(0), kUndefinedValue); }), "Error #1107");
  EXPECT_EQ(lastClass, 28);
}

TEST_F(ToplevelPrimitiveTest, InstanceOf) {
  build();
  ScriptValue cls = objectToValue(stringClass);
  EXPECT_EQ(toplevel->instanceOf(abc(), cls), kTrueValue);
  // The prototype is not an instance of its own class: the search starts at the object's delegate,
  // and this one has none.
  EXPECT_EQ(toplevel->instanceOf(objectToValue(proto), cls), kFalseValue);
  EXPECT_EQ(toplevel->instanceOf(kNullObjectValue, cls), kFalseValue);
  // The null object simply gives false above, but undefined raises before the class is looked at.
  EXPECT_EQ(errorOf([&] { toplevel->instanceOf(kUndefinedValue, cls); }), "Error #1010");
  // The right-hand side has to be a class or function. The number 3 is neither and raises a
  // TypeError.
  EXPECT_EQ(errorOf([&] { toplevel->instanceOf(abc(), intToValue(3)); }), "Error #1040");
  EXPECT_EQ(lastClass, 26);
}

TEST_F(ToplevelPrimitiveTest, PrototypesAndTraitsOfValues) {
  build();
  EXPECT_EQ(toplevel->toPrototype(abc()), proto);
  EXPECT_EQ(toplevel->traitsOfValue(abc()), stringT);
  // Integers and doubles are both reported as Number, so their storage form does not show.
  EXPECT_EQ(toplevel->traitsOfValue(intToValue(1)), numberT);
  EXPECT_EQ(toplevel->traitsOfValue(newDoubleValue(core(), 0.5)), numberT);
  EXPECT_EQ(toplevel->traitsOfValue(kTrueValue), boolT);
  EXPECT_EQ(toplevel->traitsOfValue(kNullValue), nullptr);
  EXPECT_EQ(errorOf([&] { toplevel->traitsOfValue(kNullStringValue); }), "Error #1107");
  EXPECT_EQ(errorOf([&] { toplevel->toPrototype(kUndefinedValue); }), "Error #1010");
  EXPECT_EQ(toplevel->instanceTraitsOfClass(objectToValue(stringClass)), stringT);
  // The prototype is an ordinary object and not a class, so it has no instance type to give.
  EXPECT_EQ(errorOf([&] { toplevel->instanceTraitsOfClass(objectToValue(proto)); }), "Error #1041");
}

TEST_F(ToplevelPrimitiveTest, PublicPropertiesOfObjects) {
  build();
  ScriptObject* o = src->keep(ScriptObject::create(objectDt, nullptr));
  toplevel->setPublicProperty(o->toValue(), src->str("k"), intToValue(3));
  EXPECT_EQ(toplevel->getPublicProperty(o->toValue(), src->str("k")), intToValue(3));
}

// A C++ subclass that keeps the by-name operations of its own: the Toplevel's plain-object paths must leave it
// to them. No fields (the type lays its table out right after the native part): it counts in statics.
class OwnNamesObject : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  // Answers -1, which no test stores, so seeing it proves that the override was called and that no
  // table was read.
  ScriptValue getByMultiname(const Multiname*) override {
    ++reads;
    return intToValue(-1);
  }
  void setByMultiname(const Multiname*, ScriptValue value) override {
    ++stores;
    last = value;
  }
  // Shared by all instances and never reset, so the exact counts checked below hold for a single
  // run of the one test that uses them.
  static inline int32_t reads = 0, stores = 0;
  static inline ScriptValue last = 0;
};
static_assert(sizeof(OwnNamesObject) == sizeof(ScriptObject));

// Reads and stores of names the type does not declare take a plain object's table directly; every answer, and
// every error, is the one the general by-name path (getByMultiname, setByMultiname) gives.
TEST_F(ToplevelPrimitiveTest, PlainObjectsDynamicNamesAgreeWithTheGeneralPath) {
  // Written ahead of build(), which loads the world. Class data added after that would not be part
  // of it.
  const size_t sealedAt = emptyClass({}, 0x01);
  build();
  ScriptObject* o = src->keep(ScriptObject::create(objectDt, proto));
  ASSERT_TRUE(o->isPlainScriptObject());
  const ScriptValue ov = o->toValue();
  struct Row {
    const char* name;
    ScriptValue value;
  };
  // A name stored again, an index name (an integer key), a name only the delegate holds (read), a name nobody
  // holds (read).
  const Row stores[] = {{"k", intToValue(3)}, {"k", intToValue(4)}, {"7", intToValue(8)}, {"v", abc()}};
  for (const Row& row : stores) {
    Multiname mn = publicName(row.name);
    toplevel->setProperty(ov, &mn, row.value, objectDt);
    EXPECT_EQ(toplevel->getProperty(ov, &mn, objectDt), row.value) << row.name;
    EXPECT_EQ(o->getByMultiname(&mn), row.value) << row.name;
  }
  // Four stores make three pairs, because the second k replaces the first.
  EXPECT_EQ(o->dynamicTable()->count(), 3u);
  // The name "7" was stored under the integer key 7, so access by index finds it too.
  EXPECT_EQ(o->getByIndex(7), intToValue(8));
  EXPECT_TRUE(o->hasByValue(stringToValue(src->str("k"))));
  // The delegate holds foo and nobody holds nowhere. Both answers are compared with the general
  // path and not with fixed values.
  for (const char* name : {"foo", "nowhere"}) {
    Multiname mn = publicName(name);
    EXPECT_EQ(toplevel->getProperty(ov, &mn, objectDt), o->getByMultiname(&mn)) << name;
  }
  Multiname foo = publicName("foo");
  EXPECT_EQ(toplevel->getProperty(ov, &foo, objectDt), intToValue(7));
  // An object that holds no table yet reads its delegate's.
  ScriptObject* empty = src->keep(ScriptObject::create(objectDt, proto));
  EXPECT_EQ(toplevel->getProperty(empty->toValue(), &foo, objectDt), intToValue(7));

  // Names that are not public plain names: the general path's errors, nothing stored.
  Multiname hidden(src->nsNamed("hidden", static_cast<uint32_t>(NamespaceKind::Private)), src->str("k"));
  Multiname attribute(pub, src->str("k"), Multiname::kAttribute);
  for (const Multiname* mn : {&hidden, &attribute}) {
    // Takes the general path's error as the expected one. The check that it is not empty matters,
    // since two stores that both succeeded would also compare equal.
    std::string general = errorOf([&] { o->setByMultiname(mn, intToValue(1)); });
    ASSERT_FALSE(general.empty());
    EXPECT_EQ(errorOf([&] { toplevel->setProperty(ov, mn, intToValue(1), objectDt); }), general);
    std::string read = errorOf([&] { o->getByMultiname(mn); });
    EXPECT_EQ(errorOf([&] { toplevel->getProperty(ov, mn, objectDt); }), read);
  }
  Multiname k = publicName("k");
  // Still 4: the refused stores used the same text k and must not have reached the public pair.
  EXPECT_EQ(toplevel->getProperty(ov, &k, objectDt), intToValue(4));
  // A name the table marks not enumerable reads as before; a deleted one reads as the general path does.
  o->setEnumerableByValue(stringToValue(src->str("k")), false);
  EXPECT_EQ(toplevel->getProperty(ov, &k, objectDt), intToValue(4));
  Multiname v = publicName("v");
  ASSERT_TRUE(o->deleteByMultiname(&v));
  // With v deleted, the fast read has to go on to the delegate and then to the default, as the
  // general one does.
  EXPECT_EQ(toplevel->getProperty(ov, &v, objectDt), o->getByMultiname(&v));
  EXPECT_EQ(toplevel->getProperty(ov, &k, objectDt), intToValue(4));

  // A sealed plain object: the store raises 1056 and stores nothing.
  Traits* sealed = make(sealedAt, object, TraitsKind::Instance, "Sealed");
  // Clears the flag that would let the type take undeclared names, so a store of k has nowhere to
  // go.
  sealed->setFlag(kTraitsDynamic, false);
  ScriptObject* s = src->keep(ScriptObject::create(table(sealed), nullptr));
  ASSERT_TRUE(s->isPlainScriptObject());
  EXPECT_EQ(errorOf([&] { toplevel->setProperty(s->toValue(), &k, intToValue(1), table(sealed)); }).substr(0, 11),
            "Error #1056");
  // The table is made on demand, so its absence shows that the refused store stopped before making
  // one.
  EXPECT_EQ(s->tableIfPresent(), nullptr);

  // A subclass's own operations are called, with the value.
  auto* own = src->keep(new (gc(), ScriptObject::kAllocFlags, object->instanceSize() - sizeof(ScriptObject))
                            OwnNamesObject(objectDt, proto));
  // The fast paths depend on this answer: an object with its own by-name operations must not pass
  // for a plain one.
  EXPECT_FALSE(own->isPlainScriptObject());
  toplevel->setProperty(own->toValue(), &k, intToValue(5), objectDt);
  EXPECT_EQ(toplevel->getProperty(own->toValue(), &k, objectDt), intToValue(-1));
  EXPECT_EQ(OwnNamesObject::stores, 1);
  EXPECT_EQ(OwnNamesObject::last, intToValue(5));
  EXPECT_EQ(OwnNamesObject::reads, 1);
  // The value went to the override alone. A table here would mean that the Toplevel had stored the
  // pair itself as well.
  EXPECT_EQ(own->tableIfPresent(), nullptr);
}

// The binding cache remembers an undeclared name as its table's key only where that skips no check: every
// spelling of one property (one public namespace or a set holding it, an index name) reads and
// stores the same pair through the Toplevel, twice each so that the second goes through what was remembered,
// and what each spelling reads is what the general path reads.
TEST_F(ToplevelPrimitiveTest, EverySpellingOfADynamicNameReachesThePairTheGeneralPathDoes) {
  build();
  Namespace* other = src->nsNamed("other", static_cast<uint32_t>(NamespaceKind::Private));
  // The private namespace stands first and public second, so a lookup that tried only the first
  // member would miss.
  NamespaceSet* withPublic = src->keep(NamespaceSet::create(gc(), 2));
  withPublic->setNamespaceAt(0, other);
  withPublic->setNamespaceAt(1, pub);
  struct Spelling {
    const char* what;
    Multiname name;
    // Names whose table key is the name itself are remembered as public dynamic hits. Index names
    // such as "12" are stored under an integer, so they must stay plain misses.
    uint32_t remembered;  // what the cache holds after the first access
  };
  const Spelling spellings[] = {
      {"interned, public", Multiname(pub, src->str("width")), Traits::kPublicDynamicHit},
      {"set holding public", Multiname(withPublic, src->str("width")), Traits::kPublicDynamicHit},
  };
  const Spelling indexes[] = {
      {"index", Multiname(pub, src->str("12")), Traits::kNoBindingHit},
      {"index in a set", Multiname(withPublic, src->str("12")), Traits::kNoBindingHit},
  };
  Traits* t = objectDt->traits();
  // Every store writes a new number, starting at 101, so a read that returned an earlier value
  // would be caught.
  int32_t next = 100;
  for (std::span<const Spelling> group : {std::span<const Spelling>(spellings), std::span<const Spelling>(indexes)}) {
    // One object serves a whole group, so different spellings must land on one pair. The next
    // group names another property and gets a new object.
    ScriptObject* o = src->keep(ScriptObject::create(objectDt, proto));
    const ScriptValue ov = o->toValue();
    for (const Spelling& s : group) {
      for (int pass = 0; pass < 2; ++pass) {
        const ScriptValue value = intToValue(++next);
        toplevel->setProperty(ov, &s.name, value, objectDt);
        // The cache is keyed by the name and by the namespace or set pointer, so each spelling has
        // an entry of its own.
        const void* space = s.name.isNamespaceSet() ? static_cast<const void*>(s.name.namespaceSet())
                                                    : static_cast<const void*>(s.name.singleNamespace());
        EXPECT_EQ(t->recentBinding(s.name.name(), space), s.remembered) << s.what;
        for (const Spelling& r : group) {
          EXPECT_EQ(toplevel->getProperty(ov, &r.name, objectDt), value) << s.what << " stored, " << r.what << " read";
          EXPECT_EQ(o->getByMultiname(&r.name), value) << s.what << " stored, " << r.what << " read generally";
        }
        // Stays at 1 through all spellings and passes. A second pair would mean that one spelling
        // had used another key.
        EXPECT_EQ(o->dynamicTable()->count(), 1u) << s.what;
      }
    }
  }
  // The private spelling alone is another name: the general path's error, on read and on store.
  Multiname hidden(other, src->str("width"));
  ScriptObject* o = src->keep(ScriptObject::create(objectDt, proto));
  // The second pass shows that whatever the first failure left in the cache does not turn the
  // error into a hit.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(errorOf([&] { toplevel->getProperty(o->toValue(), &hidden, objectDt); }),
              errorOf([&] { o->getByMultiname(&hidden); }));
    EXPECT_EQ(errorOf([&] { toplevel->setProperty(o->toValue(), &hidden, intToValue(1), objectDt); }),
              errorOf([&] { o->setByMultiname(&hidden, intToValue(1)); }));
  }
  EXPECT_EQ(o->tableIfPresent(), nullptr);
}

// A value stored again by name takes the place of the one there as the table's own store would: the value read
// back, one pair, the references of both counted (the one replaced let go of, the new one held), a name the
// table marks not enumerable kept so.
TEST_F(ToplevelPrimitiveTest, AValueStoredAgainByNameReplacesTheOneThereAsTheTableWould) {
  build();
  ScriptObject* held = src->keep(ScriptObject::create(objectDt, proto));
  const ScriptValue heldValue = held->toValue();
  const ScriptValue text = stringToValue(src->str("text"));
  // Mixes values that carry a reference with ones that do not. The loops try all 64 ordered pairs,
  // including a value replaced by itself.
  const ScriptValue values[] = {intToValue(3), intToValue(-4), kTrueValue, kFalseValue, heldValue, text,
                                kNullObjectValue, kUndefinedValue};
  for (ScriptValue first : values) {
    for (ScriptValue second : values) {
      ScriptObject* o = src->keep(ScriptObject::create(objectDt, proto));
      const ScriptValue ov = o->toValue();
      Multiname k = publicName("k");
      // Read again for each pair, before the stores, because only the change in the count matters.
      const uint32_t before = held->refCount();
      toplevel->setProperty(ov, &k, first, objectDt);
      toplevel->setProperty(ov, &k, second, objectDt);
      EXPECT_EQ(toplevel->getProperty(ov, &k, objectDt), o->getByMultiname(&k));
      EXPECT_EQ(o->getByMultiname(&k), second);
      EXPECT_EQ(o->dynamicTable()->count(), 1u);
      // Holding the object twice in a row must add one reference, not two, and replacing it with a
      // number must give that one back.
      EXPECT_EQ(held->refCount(), before + (second == heldValue ? 1u : 0u)) << "the held object's count";
      // Not enumerable, then stored again: still not enumerable, the value replaced.
      const ScriptValue key = stringToValue(src->str("k"));
      o->setEnumerableByValue(key, false);
      // Stores over a pair that is marked not enumerable. The mark belongs to the pair, so a new
      // value must not clear it.
      toplevel->setProperty(ov, &k, first, objectDt);
      EXPECT_FALSE(o->isEnumerableByValue(key));
      EXPECT_EQ(o->getByMultiname(&k), first);
      EXPECT_EQ(held->refCount(), before + (first == heldValue ? 1u : 0u)) << "after the store again";
      o->deleteByValue(key);
      // Deleting the pair lets go of the last reference it held, so the next round starts from the
      // same count.
      EXPECT_EQ(held->refCount(), before);
    }
  }
}

// ---- the site's memo of the binding cache's answer ------------------------------------------------

// Two declared types that name x at different slots (B in a private namespace too) and m at different ids, over
// the plain-object world of ToplevelPrimitiveTest.
class ToplevelMemoTest : public ToplevelPrimitiveTest {
 protected:
  // Writes both types' data before build() loads the world, then makes the types and one object of
  // each.
  void buildTypes() {
    hidden = src->nsNamed("hidden", static_cast<uint32_t>(NamespaceKind::Private));
    const uint32_t x = src->addName("x", pub), y = src->addName("y", pub), hx = src->addName("x", hidden);
    const uint32_t m = src->addName("m", pub), n = src->addName("n", pub);
    const uint32_t mA = method(), nB = method(), mB = method();
    aAt = w.instanceHeader(1, 0, 0, 0, {}, 0);
    // A has x in slot 1 and m as its only method.
    w.traitCount(2);
    w.slot(x, 1, 0);
    w.method(m, mA);
    bAt = w.instanceHeader(1, 0, 0, 0, {}, 0);
    w.traitCount(5);
    // B puts y in slot 1 and x in slot 2. A slot number kept from A would therefore read or
    // overwrite y.
    w.slot(y, 1, 0);
    w.slot(x, 2, 0);
    w.slot(hx, 3, 0);
    // Declared before m only to push m to a different id than it has in A. It is never called, so
    // it gets no method environment.
    w.method(n, nB);
    w.method(m, mB);
    build();
    for (uint32_t i = 0; MethodInfo* mi = src->methodAt(i); ++i) TestMethod::of(mi)->receiver = object;
    a = make(aAt, object, TraitsKind::Instance, "A");
    aDt = table(a);
    b = make(bAt, object, TraitsKind::Instance, "B");
    bDt = table(b);
    // The two methods answer 1 and 2, so the result of a call tells whose m ran.
    aDt->setMethodEnv(idOf(a, pub, "m"), env([](int32_t, ScriptValue*) { return intToValue(1); }));
    bDt->setMethodEnv(idOf(b, pub, "m"), env([](int32_t, ScriptValue*) { return intToValue(2); }));
    ao = objectOf(aDt, {{pub, "x", 10}});
    // Every slot holds a different number, so a wrong slot shows up at once as 20, 30 or 40.
    bo = objectOf(bDt, {{pub, "y", 20}, {pub, "x", 30}, {hidden, "x", 40}});
  }
  uint32_t method() { return src->addMethod(src->newMethod(nullptr)); }
  uint32_t idOf(Traits* t, Namespace* ns, const char* name) {
    return bindingId(t->getBindings()->findBinding(src->str(name), ns));
  }
  struct SlotValue {
    Namespace* ns;
    const char* name;
    int32_t value;
  };
  // An object of `dt`'s type with its slots set directly (not through the Toplevel).
  ScriptValue objectOf(DispatchTable* dt, std::initializer_list<SlotValue> slots) {
    ScriptObject* o = src->keep(ScriptObject::create(dt, nullptr));
    // Writes the slots by id, which leaves the memos untouched before a test's own first access.
    for (const SlotValue& v : slots) o->setSlotValue(idOf(dt->traits(), v.ns, v.name), intToValue(v.value));
    return o->toValue();
  }
  // Asks for the table of the receiver itself, so one Multiname can be used on objects of
  // different types.
  int32_t read(ScriptValue o, const Multiname& mn) {
    return static_cast<int32_t>(valueIntPayload(toplevel->getProperty(o, &mn, toplevel->dispatchTableOf(o))));
  }

  Namespace* hidden = nullptr;
  size_t aAt = 0, bAt = 0;
  Traits* a = nullptr;
  Traits* b = nullptr;
  DispatchTable* aDt = nullptr;
  DispatchTable* bDt = nullptr;
  ScriptValue ao = 0, bo = 0;
};

// One record read on one receiver (twice: the second read takes the memo), then, after the change the row makes,
// on another: every case where the kept answer is not the one to give must miss it.
TEST_F(ToplevelMemoTest, AReadTakesTheMemoOnlyForTheTypeAndNameItWasKeptFor) {
  buildTypes();
  ScriptObject* plain = src->keep(ScriptObject::create(objectDt, proto));
  plain->setByValue(stringToValue(src->str("x")), intToValue(50));
  ScriptObject* bare = src->keep(ScriptObject::create(objectDt, proto));
  ScriptObject* shadowed = src->keep(ScriptObject::create(objectDt, proto));
  // Hides the 7 that the delegate holds for foo. Deleting this pair has to make the 7 visible
  // again.
  shadowed->setByValue(stringToValue(src->str("foo")), intToValue(9));
  const ScriptValue foo = stringToValue(src->str("foo"));
  struct Row {
    const char* what;
    const char* name;
    ScriptValue first;
    int32_t firstValue;
    // Runs between the two pairs of reads and may alter the record or an object. It is empty where
    // only the receiver changes.
    std::function<void(Multiname&)> change;
    ScriptValue second;
    int32_t secondValue;
  };
  const Row rows[] = {
      {"another type, the same name at another slot", "x", ao, 10, nullptr, bo, 30},
      {"and back", "x", bo, 30, nullptr, ao, 10},
      {"a declared name, then a dynamic object's own", "x", ao, 10, nullptr, plain->toValue(), 50},
      {"the record copied and given another name, as a run-time name is", "x", bo, 30,
       [&](Multiname& mn) {
         Multiname late = mn;
         late.setName(src->str("y"));
         mn = late;
       },
       bo, 20},
      {"the record given another namespace", "x", bo, 30, [&](Multiname& mn) { mn.setNamespace(hidden); }, bo, 40},
      {"an own property made over the delegate's", "foo", bare->toValue(), 7,
       [&](Multiname&) { bare->setByValue(foo, intToValue(8)); }, bare->toValue(), 8},
      {"the own property deleted again", "foo", shadowed->toValue(), 9,
       [&](Multiname&) { shadowed->deleteByValue(foo); }, shadowed->toValue(), 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new record for each row, so no row starts with an answer that an earlier one left behind.
    Multiname mn = publicName(row.name);
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(read(row.first, mn), row.firstValue) << pass;
    if (row.change) row.change(mn);
    // The first pass must refuse the kept answer, and the second must be right with the new one.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(read(row.second, mn), row.secondValue) << pass;
  }
}

// Stores and calls through one record, in turn on two types that put the name elsewhere.
TEST_F(ToplevelMemoTest, StoresAndCallsThroughOneRecordReachEachTypesOwnMember) {
  // Uses one record for x and one for m throughout, so each access meets the answer just kept for
  // the other type.
  buildTypes();
  Multiname x = publicName("x"), m = publicName("m");
  for (int32_t pass = 0; pass < 3; ++pass) {
    toplevel->setProperty(ao, &x, intToValue(100 + pass), aDt);
    toplevel->setProperty(bo, &x, intToValue(200 + pass), bDt);
    EXPECT_EQ(valueObject(ao)->getSlotValue(idOf(a, pub, "x")), intToValue(100 + pass));
    EXPECT_EQ(valueObject(bo)->getSlotValue(idOf(b, pub, "x")), intToValue(200 + pass));
    // A's x and B's y are both slot 1. A store to B that used A's slot would replace this 20 with
    // a number from 200 up.
    EXPECT_EQ(valueObject(bo)->getSlotValue(idOf(b, pub, "y")), intToValue(20)) << "B's slot at A's place";
    ScriptValue argv[1] = {kUndefinedValue};
    EXPECT_EQ(toplevel->callProperty(ao, &m, 0, argv, aDt), intToValue(1));
    EXPECT_EQ(toplevel->callProperty(bo, &m, 0, argv, bDt), intToValue(2));
  }
}

// A type made where a collected one lay takes its address but not its memo key: the record the first type's
// read left its answer in gives the second type's own.
TEST_F(ToplevelMemoTest, ATypeMadeWhereACollectedOneLayIsAnotherTypeToTheMemo) {
  buildTypes();
  Multiname x = publicName("x");
  // Makes a type without keeping it, so the caller decides whether it may be collected.
  auto makeType = [&](size_t at) {
    return Traits::create(src.get(), object, kScriptObjectNativeSize, 0, src->at(at), TraitsKind::Instance);
  };
  // Held complemented, so that no scan takes the word for a reference.
  uintptr_t goneAt = 0;
  GCWeakRef* gone = nullptr;
  // Run at once as a function of its own, so the raw pointers to the first type are gone before
  // the collections start.
  [&] {
    // Kept neighbours keep its block in use, so that the allocator gives the place out again at once.
    src->keep(makeType(aAt));
    Traits* first = makeType(aAt);
    src->keep(makeType(aAt));
    first->resolve(nullptr);
    DispatchTable* firstDt = DispatchTable::create(gc(), first, nullptr, toplevel, 8);
    ScriptObject* o = ScriptObject::create(firstDt, nullptr);
    o->setSlotValue(idOf(first, pub, "x"), intToValue(10));
    // The second read takes the memo, so x is known to carry the first type's answer when that
    // type goes away.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(read(o->toValue(), x), 10);
    goneAt = ~reinterpret_cast<uintptr_t>(first);
    // The weak reference does not hold the type. It only reports when the type has been collected,
    // and is itself kept so that it can be asked.
    gone = src->keep(gc()->weakRefFor(first));
  }();
  // The cache of recent bindings holds its types strongly.
  core()->bindingsCache().clear();
  // Tries up to four collections and stops as soon as the weak reference is cleared.
  for (int i = 0; i < 4 && gone->referent_; ++i) gc()->collect(false);
  ASSERT_EQ(gone->referent_, nullptr) << "the first type was collected";
  Traits* again = nullptr;
  for (int i = 0; i < 64 && !again; ++i) {
    Traits* t = makeType(bAt);
    // Complements the new address to compare it with the stored form. Types that land elsewhere
    // are not kept.
    if (~reinterpret_cast<uintptr_t>(t) == goneAt) again = src->keep(t);
  }
  ASSERT_NE(again, nullptr) << "the collector gave the address out again";
  const ScriptValue o = objectOf(table(again), {{pub, "y", 20}, {pub, "x", 30}});
  // The new type has B's layout. The old answer, slot 1, would read y and give 20, while its own x
  // in slot 2 gives 30.
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(read(o, x), 30) << pass;
}

// ---- vector call and E4X names -----------------------------------------------------------

TEST_F(ToplevelPrimitiveTest, VectorCallChecksItsArgumentCountAndType) {
  build();
  core()->setDebugger(&debugger);
  ScriptValue argv[3] = {kUndefinedValue, abc(), abc()};
  EXPECT_EQ(errorOf([&] { Toplevel::callVectorClass(stringClass, 2, argv, nullptr); }),
            "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
  EXPECT_EQ(lastClass, 30);
  // One argument is the right count, but a primitive string is not an object to convert. The error
  // comes first, so the null converter is not called.
  EXPECT_EQ(errorOf([&] { Toplevel::callVectorClass(stringClass, 1, argv, nullptr); }).substr(0, 11), "Error #1034");
  ScriptObject* o = src->keep(ScriptObject::create(objectDt, nullptr));
  argv[1] = o->toValue();
  // Static because the converter is passed as a plain function and cannot capture a local. The
  // assignment on the next line sets it anew on every run.
  static ScriptValue converted = kNullValue;
  converted = intToValue(99);
  auto convert = [](ClassClosure*, ScriptObject*) { return converted; };
  EXPECT_EQ(Toplevel::callVectorClass(stringClass, 1, argv, convert), intToValue(99));
}

TEST_F(ToplevelTest, XmlNamesFromText) {
  loadWorld();
  makeToplevel();
  Multiname out;
  toplevel->toXmlName(stringToValue(src->str("@*")), out);
  EXPECT_TRUE(out.isAttribute());
  // A star stands for any name, which is written as a null name. The attribute mark is kept apart
  // from it.
  EXPECT_EQ(out.name(), nullptr);
  toplevel->toXmlName(stringToValue(src->str("@id")), out);
  EXPECT_TRUE(out.isAttribute());
  EXPECT_EQ(out.name(), src->str("id"));
  toplevel->toXmlName(newFloatValue(gc(), 1.5f), out);
  // out still held the attribute from the line before, so toXmlName has to clear that flag as well
  // as set it.
  EXPECT_FALSE(out.isAttribute());
  EXPECT_EQ(utf8(out.name()), "1.5");
  EXPECT_EQ(out.singleNamespace(), core()->publicNamespaceForCurrentApi());
  EXPECT_EQ(errorOf([&] { toplevel->toXmlName(kUndefinedValue, out); }), "Error #1010");
  // A boolean is refused like undefined and is not turned into the name "true".
  EXPECT_EQ(errorOf([&] { toplevel->toAttributeName(kTrueValue); }), "Error #1010");
}

TEST_F(ToplevelTest, NullAndUndefinedHaveNoTraits) {
  loadWorld();
  makeToplevel();
  // Here the class table can make TypeError, so null and undefined give their own numbers, where
  // ToplevelPrimitiveTest gets 1107.
  EXPECT_EQ(errorOf([&] { toplevel->traitsOfValue(kNullStringValue); }), "Error #1009");
  EXPECT_EQ(errorOf([&] { toplevel->hasPropertyIn(intToValue(0), kUndefinedValue); }), "Error #1010");
  EXPECT_EQ(lastClass, 26);
}

TEST_F(ToplevelTest, E4XMultinameAddsTheDefaultNamespace) {
  loadWorld();
  makeToplevel();
  Namespace* other = src->nsNamed("urn:a");
  Multiname src1(other, src->str("@x"));
  // Only an unqualified name takes in the default namespace, so the flag has to be cleared for
  // this case.
  src1.setQualified(false);
  Multiname out;
  toplevel->toE4XMultiname(src1, out);
  EXPECT_TRUE(out.isAttribute());
  // The leading @ is read from the text: it becomes the attribute flag and is cut from the name.
  EXPECT_EQ(out.name(), src->str("x"));
  ASSERT_TRUE(out.isNamespaceSet());
  ASSERT_EQ(out.namespaceSet()->count(), 2u);
  // The name's own namespace comes first and the default one is added after it.
  EXPECT_EQ(out.namespaceSet()->namespaceAt(0), other);
  EXPECT_EQ(out.namespaceSet()->namespaceAt(1), toplevel->defaultXmlNamespace());
  // The default namespace already there: taken as it is.
  Multiname src2(toplevel->defaultXmlNamespace(), src->str("*"));
  src2.setQualified(false);
  toplevel->toE4XMultiname(src2, out);
  // Adding the default namespace again would only repeat it, so no set is made and the single
  // namespace stays.
  EXPECT_FALSE(out.isNamespaceSet());
  EXPECT_EQ(out.singleNamespace(), toplevel->defaultXmlNamespace());
  EXPECT_EQ(out.name(), nullptr);
}

}  // namespace
}  // namespace qz::test
