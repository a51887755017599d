// Binding at parse: compiled methods get their code and bridge, natives
// their records, marks and activation types; native class shapes; names
// and definitions registered with the pool and its domain.
#include <gtest/gtest.h>

#include <string>

#include "support/vm/AbcBlockFixture.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qz::test {
namespace {

using namespace qz::abcgen;

// These functions and the bridges below serve as distinct addresses; the tests compare the
// pointers and do not call them.
void compiledInit() {}
void compiledClassInit() {}
void compiledMarked() {}
void nativeImpl() {}
ScriptValue bridgeOf0(MethodEnv*, int32_t, ScriptValue*) { return 0; }
ScriptValue bridgeOf1(MethodEnv*, int32_t, ScriptValue*) { return 1; }
ScriptValue bridgeOf4(MethodEnv*, int32_t, ScriptValue*) { return 4; }
ScriptValue nativeThunk(MethodEnv*, int32_t, ScriptValue*) { return 9; }

// The three tables are indexed by method number and go with a block of exactly five methods: 0 to
// 2 from basicBlock, then the plain and the marked one. A null function has a null bridge beside
// it. A method added to that test needs an entry in each table.
void* const kTable[] = {reinterpret_cast<void*>(&compiledInit), reinterpret_cast<void*>(&compiledClassInit), nullptr,
                        nullptr, reinterpret_cast<void*>(&compiledMarked)};
MethodInvoker const kBridges[] = {&bridgeOf0, &bridgeOf1, nullptr, nullptr, &bridgeOf4};
const int32_t kMarks[] = {0, 0, 0, 0, 1};

class AbcBindingTest : public AbcBlockFixture {};

TEST_F(AbcBindingTest, CompiledMethodsRunThroughTheirNativeForm) {
  AbcWriter w = basicBlock();            // methods 0 iinit, 1 cinit, 2 script init
  uint32_t plain = w.method({});         // 3: nothing compiled
  uint32_t marked = w.method({});        // 4: compiled and marked
  // A compiled method expects no body: two of them raise nothing.
  w.body({.method = 1, .code = {0x47}});
  // The second body for method 1 declares a slot. Its code is dropped like the first one's, but
  // its traits still become the activation type checked below.
  w.body({.method = 1, .code = {0x47}, .traits = {Trait::slot(objectName, 1, 0)}});
  w.body({.method = plain, .code = {0x47}});
  w.scriptAt(0).traits.push_back(Trait::method(w.qname(pubNs, w.string("m")), marked));
  w.scriptAt(0).traits.push_back(Trait::method(w.qname(pubNs, w.string("p")), plain));
  AotAbcInfo* record = makeRecord(w.finish(), w.methodCount());
  // The tables must be in the record before it is parsed, because binding happens during the
  // parse.
  record->compiledMethods = kTable;
  record->bridgeTable = kBridges;
  record->methodMarks = kMarks;
  AbcPool* pool = parseRecord(record);

  MethodInfo* init = pool->methodAt(0);
  // A compiled method counts as native although the block does not flag it so. The preset flag
  // tells it apart from a method bound through a native record, which lacks that flag.
  EXPECT_TRUE(init->isNative());
  EXPECT_FALSE(init->hasFlag(kMethodAbcNonNative));
  EXPECT_TRUE(init->hasExtraFlag(kMethodNativeFormPreset));
  EXPECT_EQ(init->nativeEntry().function, reinterpret_cast<void*>(&compiledInit));
  EXPECT_EQ(init->nativeEntry().adjustment, 0);
  EXPECT_EQ(init->genericEntry(), &bridgeOf0);
  EXPECT_FALSE(init->hasExtraFlag(kMethodAotMarked));

  MethodInfo* cinit = pool->methodAt(1);
  // The body is not kept, yet the activation type made from its traits is.
  EXPECT_EQ(cinit->abcBody(), nullptr);
  ASSERT_NE(cinit->frameObjectTraits(), nullptr);
  EXPECT_EQ(cinit->frameObjectTraits()->kind(), TraitsKind::Activation);

  MethodInfo* interpreted = pool->methodAt(plain);
  // With null in both tables the method stays interpreted: it keeps its body, and since that body
  // has no traits it gets no activation type.
  EXPECT_FALSE(interpreted->isNative());
  EXPECT_TRUE(interpreted->hasFlag(kMethodAbcNonNative));
  EXPECT_FALSE(interpreted->hasExtraFlag(kMethodNativeFormPreset));
  EXPECT_NE(interpreted->abcBody(), nullptr);
  EXPECT_EQ(interpreted->frameObjectTraits(), nullptr);

  MethodInfo* m = pool->methodAt(marked);
  EXPECT_TRUE(m->hasExtraFlag(kMethodAotMarked));
  EXPECT_EQ(m->genericEntry(), &bridgeOf4);
  // The trait added to script 0 is what ties the method to that script's traits.
  EXPECT_EQ(m->declaringTraits(), pool->scriptTraitsAt(0));
}

TEST_F(AbcBindingTest, NativeMethodsTakeTheirRecords) {
  AbcWriter w = basicBlock();
  uint32_t native = w.method({.flags = kNative});
  w.scriptAt(0).traits.push_back(Trait::method(w.qname(pubNs, w.string("n")), native));
  // The list is ended by an entry with method index -1. The first entry carries the index that the
  // writer returned, so the match does not depend on the order of the list.
  const NativeMethodInfo methods[] = {
      {{reinterpret_cast<void*>(&nativeImpl), 0}, &nativeThunk, static_cast<int32_t>(native), 0},
      {{nullptr, 0}, nullptr, -1, 0},
  };
  AbcPool* pool = parseRecord(makeRecord(w.finish()), methods);
  EXPECT_TRUE(pool->isLibraryPool());
  MethodInfo* m = pool->methodAt(native);
  EXPECT_TRUE(m->isNative());
  EXPECT_EQ(m->genericEntry(), &nativeThunk);
  EXPECT_EQ(m->nativeEntry().function, reinterpret_cast<void*>(&nativeImpl));
  EXPECT_TRUE(m->hasExtraFlag(kMethodNativeBound));
  // The preset flag is for code from the compiled table; code from a native record sets the bound
  // flag instead.
  EXPECT_FALSE(m->hasExtraFlag(kMethodNativeFormPreset));
}

TEST_F(AbcBindingTest, ANativeMethodListWithOnlyTheEndEntryBindsNothing) {
  AbcWriter w = basicBlock();
  w.method({.flags = kNative});
  // The list is present but holds nothing except its end entry, so the native method finds no
  // record and the parse fails with error 1079.
  const NativeMethodInfo none[] = {{{nullptr, 0}, nullptr, -1, 0}};
  EXPECT_EQ(errorOf([&] { parseRecord(makeRecord(w.finish()), none); }), 1079);
}

TEST_F(AbcBindingTest, NativeClassesGiveTheShapesAndFlags) {
  AbcWriter w = basicBlock();
  uint32_t derived = w.addClass({.name = w.qname(pubNs, w.string("Derived")), .base = objectName,
                                 .init = w.method({})},
                                {.init = w.method({})});
  // After the class index come the native size and slot start of the class object, 56 and 40, and
  // then those of an instance, 72 and 8. The flags that follow are checked on both traits below.
  const NativeClassInfo classes[] = {
      {nullptr, static_cast<int32_t>(objectClass), 56, 40, 72, 8, 0x05, 1, 1, 0},
      {nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  AbcPool* pool = parseRecord(makeRecord(w.finish()), nullptr, classes);
  Traits* object = pool->instanceTraitsAt(objectClass);
  EXPECT_EQ(object->nativePartSize(), 72);
  EXPECT_EQ(object->ownSlotsStart(), 8);
  EXPECT_TRUE(object->hasFlag(kTraitsNoForeignSubclass));
  EXPECT_TRUE(object->hasFlag(kTraitsNativeFlag8));
  Traits* objectClassTraits = pool->classTraitsAt(objectClass);
  EXPECT_EQ(objectClassTraits->nativePartSize(), 56);
  EXPECT_EQ(objectClassTraits->ownSlotsStart(), 40);
  EXPECT_TRUE(objectClassTraits->hasFlag(kTraitsNativeFlag5));
  EXPECT_TRUE(objectClassTraits->hasFlag(1u << 7));
  // A plain subclass takes the nearest native base's size, its own slots from 0.
  Traits* sub = pool->instanceTraitsAt(derived);
  // The subclass has no record. It needs at least the 72 bytes of its base, or the base's native
  // fields would not fit in its instances.
  EXPECT_EQ(sub->nativePartSize(), 72);
  EXPECT_EQ(sub->ownSlotsStart(), 0);
  // The class object does not take over the 56 from Object's record; without a record of its own
  // it gets 48.
  EXPECT_EQ(pool->classTraitsAt(derived)->nativePartSize(), 48);
}

TEST_F(AbcBindingTest, MethodNamesComeFromTheRecordOrTheTrait) {
  AbcWriter w = basicBlock();
  uint32_t getter = w.method({});
  uint32_t geom = w.ns(NsKind::Package, "pryle.geom");
  w.scriptAt(0).traits.push_back(Trait::getter(w.qname(geom, w.string("width")), getter));
  AbcPool* pool = parseRecord(w.finish());
  // The instance initialiser is named after its class, while the script initialiser has no name
  // and gives null. The getter takes its name from the trait, with the package in front.
  EXPECT_EQ(utf8(pool->methodName(0)), "Object");
  EXPECT_EQ(pool->methodName(scriptInit), nullptr);
  EXPECT_EQ(utf8(pool->methodName(getter)), "pryle.geom::width");
  // Binding the trait also marks the method itself as a getter and as final.
  EXPECT_TRUE(pool->methodAt(getter)->hasFlag(kMethodGetter));
  EXPECT_TRUE(pool->methodAt(getter)->hasFlag(kMethodIsFinal));
}

TEST_F(AbcBindingTest, DefinitionsGoToTheDomainAndTheFirstScriptKeepsAName) {
  DomainManager* domain = keep(DomainManager::create(core(), nullptr));
  AbcWriter w = basicBlock();
  uint32_t f = w.qname(pubNs, w.string("f"));
  uint32_t second = w.method({});
  w.scriptAt(0).traits.push_back(Trait::slot(f, 0, 0));
  // The second script defines the same public name f. That is no error: the lookup below still
  // returns the first script's initialiser.
  w.script({.init = second, .traits = {Trait::slot(f, 0, 0)}});
  AbcPool* pool = parseRecord(makeRecord(w.finish()), nullptr, nullptr, domain);
  EXPECT_EQ(pool->domain(), domain);
  Traits* object = pool->instanceTraitsAt(objectClass);
  EXPECT_EQ(DomainManager::findDomainTraits(domain, object->name(), object->ns(), false), object);
  Multiname fName(pool->namespaceAt(pubNs), core()->internLatin1Chars("f"));
  // A definition is looked up by name and namespace, and the answer is the initialiser of the
  // script that defines it.
  EXPECT_EQ(DomainManager::findDomainScriptByMultiname(domain, fName, nullptr), pool->methodAt(scriptInit));
  // The pool's types resolve through the domain.
  EXPECT_EQ(pool->resolveTypeName(objectName, nullptr), object);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

TEST_F(AbcBindingTest, OnlyALibraryPoolMayNameAClassThroughAOneNamespaceSet) {
  AbcWriter w = basicBlock();
  uint32_t native = w.method({.flags = kNative});
  // This name is a multiname with a set of a single namespace, so it is unambiguous although it is
  // not a QName.
  uint32_t setName = w.multiname(w.string("Thing"), w.nsSet({pubNs}));
  w.addClass({.name = setName, .base = objectName, .init = native}, {.init = w.method({})});
  std::vector<uint8_t> bytes = w.finish();
  // The native record for the class's initialiser is what makes this a library pool.
  const NativeMethodInfo methods[] = {
      {{reinterpret_cast<void*>(&nativeImpl), 0}, &nativeThunk, static_cast<int32_t>(native), 0},
      {{nullptr, 0}, nullptr, -1, 0},
  };
  AbcPool* pool = nullptr;
  // The pool is assigned inside the callback so that both the error code and the result can be
  // checked; 0 means that no error was raised.
  EXPECT_EQ(errorOf([&] { pool = parseRecord(makeRecord(bytes), methods); }), 0) << lastMessage();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(utf8(pool->instanceTraitsAt(1)->name()), "Thing");
  // In a block without natives the name must be a QName.
  AbcWriter c = basicBlock();
  c.addClass({.name = c.multiname(c.string("Thing"), c.nsSet({pubNs})), .base = objectName, .init = c.method({})},
             {.init = c.method({})});
  // The same class name without native methods is refused with error 1033.
  EXPECT_EQ(errorOf([&] { parseRecord(c.finish()); }), 1033);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// The service hook is a plain function pointer with nothing to carry state, so the test hands its
// table over through this variable.
BuiltinTraits* gVectorBuiltins = nullptr;
BuiltinTraits* vectorBuiltins(VmCore*) { return gVectorBuiltins; }

TEST_F(AbcBindingTest, AVectorTypeApplicationIsMadeOnceAndFoundAfter) {
  AbcWriter w = basicBlock();
  // Adds an empty class derived from Object and returns its name index. The order of the calls
  // fixes the class numbers used below: Object is 0, then Vector 1, Vector$object 2, Vector$int 3,
  // int 4, Point 5 and Hidden 6.
  auto cls = [&](const char* name) {
    uint32_t n = w.qname(pubNs, w.string(name));
    w.addClass({.name = n, .base = objectName, .init = w.method({})}, {.init = w.method({})});
    return n;
  };
  uint32_t vector = cls("Vector");
  uint32_t vectorObject = cls("Vector$object");
  uint32_t vectorInt = cls("Vector$int");
  uint32_t intName = cls("int");
  uint32_t point = cls("Point");
  // A private class: its Vector's name carries the namespace's pool index.
  uint32_t privateNs = w.uniqueNs(NsKind::Private, "app:Hidden");
  uint32_t hidden = w.qname(privateNs, w.string("Hidden"));
  w.addClass({.name = hidden, .base = objectName, .init = w.method({})}, {.init = w.method({})});
  uint32_t ofHidden = w.typeName(vector, hidden);
  (void)vectorObject;
  (void)vectorInt;
  uint32_t ofInt = w.typeName(vector, intName);
  uint32_t ofPoint = w.typeName(vector, point);
  // A parameter of 0 stands for any type, which shares the object vector's traits instead of
  // getting a type of its own.
  uint32_t ofAny = w.typeName(vector, 0);
  AbcPool* pool = parseRecord(w.finish());

  BuiltinTraits builtins;
  builtins.vector_itraits = pool->instanceTraitsAt(1);
  builtins.vectorobj_itraits = pool->instanceTraitsAt(2);
  builtins.vectorint_itraits = pool->instanceTraitsAt(3);
  // The class called int must be marked as the builtin type first, so that its vector resolves to
  // the special int version and not to a new application.
  pool->instanceTraitsAt(4)->setBuiltinType(BuiltinType::Int);
  gVectorBuiltins = &builtins;
  const AbcCoreServices* previous = abcCoreServices();
  // Starts from a copy of the current services, so that just the builtin traits hook differs while
  // the test runs.
  AbcCoreServices services = previous ? *previous : AbcCoreServices{};
  services.builtinTraits = &vectorBuiltins;
  setAbcCoreServices(&services);

  EXPECT_EQ(pool->resolveTypeName(ofInt, nullptr), builtins.vectorint_itraits);
  EXPECT_EQ(pool->resolveTypeName(ofAny, nullptr), builtins.vectorobj_itraits);
  // Point has no vector class of its own, so a new type is made on top of the object vector, with
  // Point as its parameter. Resolving the name again must return the same pointer, since types are
  // compared by identity here.
  Traits* applied = pool->resolveTypeName(ofPoint, nullptr);
  ASSERT_NE(applied, nullptr);
  keep(applied);
  EXPECT_EQ(utf8(applied->name()), "Vector.<Point>");
  EXPECT_EQ(applied->base(), builtins.vectorobj_itraits);
  EXPECT_EQ(applied->typeParameter(), pool->instanceTraitsAt(5));
  EXPECT_EQ(pool->resolveTypeName(ofPoint, nullptr), applied);

  Traits* ofPrivate = pool->resolveTypeName(ofHidden, nullptr);
  ASSERT_NE(ofPrivate, nullptr);
  keep(ofPrivate);
  // The namespace index in the name keeps vectors of equally named private classes apart.
  EXPECT_EQ(utf8(ofPrivate->name()),
            "Vector.<_PrivateNS_" + std::to_string(privateNs) + utf8(pool->instanceTraitsAt(6)->nameString()) + ">");
  EXPECT_EQ(ofPrivate->typeParameter(), pool->instanceTraitsAt(6));
  EXPECT_EQ(pool->resolveTypeName(ofHidden, nullptr), ofPrivate);
  // The Vector classes' own lookup meets the same type.
  EXPECT_EQ(VectorClass::vectorTraitsFor(&builtins, nullptr, pool->instanceTraitsAt(6)), ofPrivate);

  // The services and the builtin table are locals of this test, so the old pointers go back before
  // they leave scope.
  setAbcCoreServices(previous);
  gVectorBuiltins = nullptr;
}

}  // namespace
}  // namespace qz::test
