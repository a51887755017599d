// Class closures: coercion on call, construction and first construction,
// prototypes, instance creators, Class itself, and the error choke point
// (errors raised by number become error objects built through their class).
#include "vm/object/ClassClosure.h"

#include <gtest/gtest.h>

#include "vm/builtins/primitives/BooleanClass.h"
#include "support/vm/ClassClosureTestWorld.h"
#include "vm/builtins/global/DescribeTypeClass.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/FunctionObject.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/text/StringBuilder.h"

namespace qz::test {
namespace {

class ClassClosureTest : public ClassWorldTest {
 protected:
  void SetUp() override {
    ClassWorldTest::SetUp();
    objectClass_ = makeObjectClass();
    makeErrorClasses();
    point_ = makeClass(kWPoint, &object_, BuiltinType::Other, sizeof(ClassClosure));
    resolve(point_, &object_);
    int_ = makeClass(kWInt, &object_, BuiltinType::Int, sizeof(ClassClosure));
    int_.itraits->setFlag(kTraitsFinal, true);
    resolve(int_, &object_);
  }
  // What createGeneric makes once the base class is in the initialiser's scope.
  ClassClosure* generic(WorldClass& c) {
    ClassClosure* cls = keepClass(ClassClosure::allocate<ClassClosure>(c.cvt, &ClassClosure::createPlainInstance));
    cls->createPrototypeObject();
    return cls;
  }
  ClassClosure* pointClass() { return generic(point_); }

  ObjectClass* objectClass_ = nullptr;
  WorldClass point_;
  WorldClass int_;
};

// ---- coercion ------------------------------------------------------------------

TEST_F(ClassClosureTest, CallWithoutOneArgumentRaises1112NamingTheCount) {
  attachDebugger();
  ClassClosure* cls = pointClass();
  for (int32_t argc : {0, 2}) {
    ScriptValue argv[3] = {kNullObjectValue, intToValue(1), intToValue(2)};
    ErrorSeen e = seen(thrown([&] { cls->call(argc, argv); }));
    EXPECT_EQ(e.type, "ArgumentError");
    EXPECT_EQ(e.id, 1112);
    EXPECT_EQ(e.message, "Error #1112: Argument count mismatch on class coercion.  Expected 1, got " +
                             std::to_string(argc) + ".");
  }
}

TEST_F(ClassClosureTest, CallingObjectWithAnObjectReturnsItUnchanged) {
  ScriptObject* o = objectClass_->createPlainObject();
  ScriptValue argv[2] = {kNullObjectValue, o->toValue()};
  EXPECT_EQ(objectClass_->ClassClosure::call(1, argv), o->toValue());
  EXPECT_TRUE(coercions.empty());
}

// Tags that satisfy a builtin type pass untouched; the rest go through the
// Toplevel's coercion.
TEST_F(ClassClosureTest, CoercionAsksTheToplevelOnlyWhenTheTagDoesNotFit) {
  ClassClosure* intClass = generic(int_);
  ClassClosure* objClass = objectClass_;
  ScriptValue dbl = doubleToValue(core(), 2.5);
  ScriptValue str = stringToValue(core()->internLatin1Chars("s"));
  struct Row {
    ClassClosure* cls;
    ScriptValue v;
    bool coerced;
  } rows[] = {
      {intClass, dbl, true},          {intClass, intToValue(3), true},  // int is not Number
      {intClass, kTrueValue, true},   {objClass, str, false},
      {objClass, kTrueValue, false},  {objClass, intToValue(3), false},
      {objClass, dbl, false},         {objClass, kUndefinedValue, true},
      {objClass, kNullObjectValue, true},
  };
  for (const Row& r : rows) {
    coercions.clear();
    ScriptValue argv[2] = {kNullObjectValue, r.v};
    ScriptValue out = r.cls->ClassClosure::call(1, argv);
    EXPECT_EQ(!coercions.empty(), r.coerced) << std::hex << r.v;
    if (!r.coerced) {
      EXPECT_EQ(out, r.v);
    }
  }
  coercions.clear();
  ScriptValue argv[2] = {kNullObjectValue, dbl};
  EXPECT_EQ(intClass->call(1, argv), intToValue(2));
  ASSERT_EQ(coercions.size(), 1u);
  EXPECT_EQ(coercions[0], int_.itraits);
}

// ---- construction ------------------------------------------------------------------

TEST_F(ClassClosureTest, ConstructCreatesAnInstanceAndRunsTheInitialiser) {
  ClassClosure* cls = pointClass();
  std::vector<ScriptValue> seenArgs;
  setInit(point_.ivt, [&](int32_t argc, ScriptValue* argv) {
    for (int32_t i = 0; i <= argc; ++i) seenArgs.push_back(argv[i]);
    return intToValue(99);  // ignored
  });
  ScriptValue argv[3] = {kNullObjectValue, intToValue(7), kTrueValue};
  ScriptValue v = cls->construct(2, argv);
  ASSERT_TRUE(isObjectValue(v));
  ScriptObject* o = valueObject(v);
  EXPECT_EQ(o->dispatchTable(), point_.ivt);
  EXPECT_EQ(o->delegate(), cls->prototype());
  ASSERT_EQ(seenArgs.size(), 3u);
  EXPECT_EQ(seenArgs[0], v);
  EXPECT_EQ(seenArgs[1], intToValue(7));
  EXPECT_EQ(seenArgs[2], kTrueValue);
  // The generic class's prototype is a plain object delegating to Object's.
  EXPECT_EQ(cls->prototype()->dispatchTable(), object_.ivt);
  EXPECT_EQ(cls->prototype()->delegate(), objectClass_->prototype());
  EXPECT_EQ(objectClass_->prototype()->delegate(), nullptr);
}

TEST_F(ClassClosureTest, FirstConstructionWithoutPrototypeTakesTheObjectPrototype) {
  ClassClosure* cls = keepClass(ClassClosure::allocate<ClassClosure>(point_.cvt));
  EXPECT_EQ(cls->prototype(), nullptr);
  EXPECT_EQ(point_.ivt->instanceCreator(), &ClassClosure::createInstanceFirstTime);
  ScriptValue argv[1] = {kNullObjectValue};
  ScriptObject* first = valueObject(cls->construct(0, argv));
  EXPECT_EQ(cls->prototype(), objectClass_->prototype());
  EXPECT_EQ(first->delegate(), objectClass_->prototype());
  EXPECT_EQ(point_.ivt->instanceCreator(), cls->instanceCreator());

  // Setting the prototype to null makes the next construction do it again.
  cls->setPrototype(nullptr);
  EXPECT_EQ(point_.ivt->instanceCreator(), &ClassClosure::createInstanceFirstTime);
  ScriptObject* second = valueObject(cls->construct(0, argv));
  EXPECT_EQ(second->delegate(), objectClass_->prototype());
}

TEST_F(ClassClosureTest, PrototypeValueRules) {
  attachDebugger();
  ClassClosure* cls = pointClass();
  ScriptObject* p = objectClass_->createPlainObject();
  cls->setPrototypeValue(p->toValue());
  EXPECT_EQ(cls->prototypeValue(), p->toValue());

  ErrorSeen e = seen(thrown([&] { cls->setPrototypeValue(kTrueValue); }));
  EXPECT_EQ(e.type, "TypeError");
  EXPECT_EQ(e.id, 1049);
  EXPECT_EQ(e.message, "Error #1049: Prototype objects must be vanilla Objects.");
  EXPECT_EQ(cls->prototype(), p);

  cls->setPrototypeValue(kUndefinedValue);
  EXPECT_EQ(cls->prototype(), nullptr);
  EXPECT_EQ(cls->prototypeValue(), kUndefinedValue);
  EXPECT_EQ(point_.ivt->instanceCreator(), &ClassClosure::createInstanceFirstTime);
}

TEST_F(ClassClosureTest, PrototypeHoldsOneCountedReference) {
  ClassClosure* cls = pointClass();
  ScriptObject* p = objectClass_->createPlainObject();
  uint32_t before = p->refCount();
  cls->setPrototype(p);
  EXPECT_EQ(p->refCount(), before + 1);
  cls->setPrototype(nullptr);
  EXPECT_EQ(p->refCount(), before);
}

TEST_F(ClassClosureTest, ForeignSubclassOfAFlaggedBaseCannotBeInstantiated) {
  attachDebugger();
  point_.itraits->setFlag(kTraitsNoForeignSubclass, true);
  // A subclass declared by another block.
  AbcTraitWriter w;
  size_t rec = w.instanceHeader(0, 0, 0, 0, {}, 0);
  w.traitCount(0);
  size_t cls = w.initHeader(0);
  w.traitCount(0);
  WorldSource other(gc(), core());
  other.load(w);
  Traits* sub = other.keep(Traits::create(&other, point_.itraits, kScriptObjectNativeSize + 8,
                                          kScriptObjectNativeSize + 8, other.at(rec), TraitsKind::Instance));
  sub->setName(core()->publicNamespace(), core()->internLatin1Chars("Sub"));
  Traits* subC = other.keep(Traits::create(&other, nullptr, 64, 64, other.at(cls), TraitsKind::Class));
  subC->setName(core()->publicNamespace(), core()->internLatin1Chars("Sub$"));
  sub->resolve(nullptr);
  subC->resolve(nullptr);
  Toplevel* tl = reinterpret_cast<Toplevel*>(toplevel_);
  DispatchTable* ivt = other.keep(DispatchTable::create(gc(), sub, point_.ivt, tl, 1));
  DispatchTable* cvt = other.keep(DispatchTable::create(gc(), subC, nullptr, tl, 1));
  cvt->setInstanceTable(ivt);
  ClassClosure* subClass = other.keep(ClassClosure::allocate<ClassClosure>(cvt));
  EXPECT_EQ(subClass->instanceCreator(), &ClassClosure::createCannotInstantiate);
  for (int i = 0; i < 2; ++i) {
    ScriptValue argv[1] = {kNullObjectValue};
    ErrorSeen e = seen(thrown([&] { subClass->construct(0, argv); }));
    EXPECT_EQ(e.type, "ArgumentError");
    EXPECT_EQ(e.id, 2012);
    // The class object's own Traits are named (this world's class Traits
    // have no Class base, so they print as their plain name).
    EXPECT_EQ(e.message, "Error #2012: Sub$ class cannot be instantiated.");
  }
  // The same block may subclass it.
  EXPECT_EQ(ClassClosure::chooseInstanceCreator(point_.ivt, &ClassClosure::createPlainInstance),
            &ClassClosure::createPlainInstance);
}

TEST_F(ClassClosureTest, InheritedCreatorComesFromTheBaseClassInScope) {
  ClassClosure* base = keepClass(ClassClosure::allocate<ClassClosure>(point_.cvt, &ErrorObject::create));
  WorldClass sub = makeClass(kWTypeError, &point_, BuiltinType::Other, sizeof(ClassClosure));
  resolve(sub, &point_);
  WorldEnv* cinit = newEnv([](int32_t, ScriptValue*) { return kUndefinedValue; });
  Traits* const list[] = {point_.ctraits, object_.itraits, nullptr};
  ScopeTypeChain* types = src_->keep(ScopeTypeChain::createFromList(gc(), sub.ctraits, list));
  ScopeChain* scope = src_->keep(ScopeChain::allocate(gc(), sub.cvt, nullptr, types, nullptr, nullptr));
  cinit->scope = scope;
  sub.cvt->setInitEnv(cinit->asEnv());

  // createGeneric over a class without base takes the plain creator.
  ClassClosure* root = keepClass(ClassClosure::createGeneric(object_.cvt));
  EXPECT_EQ(root->instanceCreator(), &ClassClosure::createPlainInstance);
  EXPECT_EQ(root->prototype()->delegate(), objectClass_->prototype());

  // No base class in scope yet: the block is corrupt.
  attachDebugger();
  ErrorSeen e = seen(thrown([&] { ClassClosure::inheritInstanceCreator(sub.cvt); }));
  EXPECT_EQ(e.type, "VerifyError");
  EXPECT_EQ(e.id, 1107);

  scope->setScope(0, base->toValue());
  EXPECT_EQ(ClassClosure::inheritInstanceCreator(sub.cvt), &ErrorObject::create);
  // Classes without a base instance table take the plain creator.
  EXPECT_EQ(ClassClosure::inheritInstanceCreator(object_.cvt), &ClassClosure::createPlainInstance);
}

TEST_F(ClassClosureTest, NewInstanceCheckedRefusesNonObjects) {
  attachDebugger();
  WorldClass b = makeClass(kWBoolean, &object_, BuiltinType::Boolean, sizeof(BooleanClass));
  resolve(b, &object_);
  ClassClosure* boolean = keepClass(BooleanClass::create(b.cvt));
  ErrorSeen e = seen(thrown([&] { boolean->newInstanceChecked(); }));
  EXPECT_EQ(e.type, "ArgumentError");
  EXPECT_EQ(e.id, 2012);
  ScriptObject* p = pointClass()->newInstanceChecked();
  EXPECT_EQ(p->dispatchTable(), point_.ivt);
}

// ---- Class ---------------------------------------------------------------------------

TEST_F(ClassClosureTest, ConstructingClassRaises1115NamingClassDollar) {
  attachDebugger();
  WorldClass c = makeClass(kWClass, &object_, BuiltinType::Class, sizeof(ClassClass));
  resolve(c, &object_);
  ClassClosure* cls = keepClass(ClassClass::create(c.cvt));
  EXPECT_EQ(registeredClassIn(reinterpret_cast<Toplevel*>(toplevel_), RegisteredClass::Class), cls);
  ASSERT_NE(cls->prototype(), nullptr);
  ScriptValue argv[1] = {kNullObjectValue};
  ErrorSeen e = seen(thrown([&] { cls->construct(0, argv); }));
  EXPECT_EQ(e.type, "TypeError");
  EXPECT_EQ(e.message, "Error #1115: Class$ is not a constructor.");
  // Its instances cannot be made either.
  e = seen(thrown([&] { cls->constructWithCreator(nullptr, 0, argv); }));
  EXPECT_EQ(e.type, "VerifyError");
  EXPECT_EQ(e.id, 1107);
}

// ---- text ----------------------------------------------------------------------------

TEST_F(ClassClosureTest, ToStringAndDebugPrint) {
  ClassClosure* cls = pointClass();
  EXPECT_EQ(utf8Of(cls->toString()), "[class Point]");
  StringBuilder sb(core());
  cls->debugPrint(sb);
  EXPECT_NE(std::string(sb.text()).find("Point$"), std::string::npos) << sb.text();

  point_.ctraits->setName(nullptr, nullptr);
  StringBuilder anon(core());
  cls->debugPrint(anon);
  EXPECT_EQ(std::string(anon.text()).rfind("CC{}@", 0), 0u) << anon.text();
}

// ---- errors ----------------------------------------------------------------------------

TEST_F(ClassClosureTest, ThrowErrorWithIdBuildsTheErrorThroughItsClass) {
  attachDebugger();
  ClassClosure* typeError =
      builtinClassOf(reinterpret_cast<Toplevel*>(toplevel_), builtinClassIndex(BuiltinClass::TypeError));
  int32_t before = errorInits;
  ScriptValue v = thrown([&] {
    ClassClosure::throwErrorWithId(typeError, 1034, core()->internLatin1Chars("x"), core()->internLatin1Chars("T"));
  });
  ErrorSeen e = seen(v);
  EXPECT_EQ(e.type, "TypeError");
  EXPECT_EQ(e.id, 1034);
  EXPECT_EQ(e.message, "Error #1034: Type Coercion failed: cannot convert x to T.");
  EXPECT_EQ(errorInits, before + 1);
  // Its delegate is the class's prototype.
  EXPECT_EQ(valueObject(v)->delegate(), typeError->prototype());
}

TEST_F(ClassClosureTest, CoreRaisesByClassNumberEndInTheClassClosures) {
  // Building a class installed class closures as the error maker.
  EXPECT_EQ(core()->errorMaker(), &ClassClosure::makeErrorValue);
  ErrorSeen e =
      seen(thrown([&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::ReferenceError), 1069); }));
  EXPECT_EQ(e.type, "ReferenceError");
  EXPECT_EQ(e.id, 1069);
  EXPECT_EQ(e.message, "Error #1069");
}

TEST_F(ClassClosureTest, WithoutAToplevelTheMessageItselfIsThrown) {
  hasToplevel = false;
  ErrorSeen e =
      seen(thrown([&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::TypeError), 1009); }));
  EXPECT_EQ(e.type, "<string>");
  EXPECT_EQ(e.message, "Error #1009");
  e = seen(thrown([&] { ClassClosure::throwErrorWithId(nullptr, 1010); }));
  EXPECT_EQ(e.type, "<string>");
  EXPECT_EQ(e.message, "Error #1010");
}

TEST_F(ClassClosureTest, ErrorPrototypeIsAnErrorObjectOnTheObjectPrototype) {
  ClassClosure* error = builtinClassOf(reinterpret_cast<Toplevel*>(toplevel_), builtinClassIndex(BuiltinClass::Error));
  ASSERT_NE(error->prototype(), nullptr);
  EXPECT_NE(ErrorObject::ofValue(error->prototype()->toValue()), nullptr);
  EXPECT_EQ(error->prototype()->delegate(), objectClass_->prototype());
  // Subclasses get plain prototypes.
  ClassClosure* typeError =
      builtinClassOf(reinterpret_cast<Toplevel*>(toplevel_), builtinClassIndex(BuiltinClass::TypeError));
  EXPECT_EQ(ErrorObject::ofValue(typeError->prototype()->toValue()), nullptr);
}

TEST_F(ClassClosureTest, ErrorsCaptureNoTraceWithoutFlagOrDebugger) {
  ScriptValue v = thrown([&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::TypeError), 1009); });
  ErrorObject* err = ErrorObject::ofValue(v);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->stackTrace(), nullptr);
  // message and name start as null before the initialiser sets message.
  EXPECT_EQ(err->getSlotValue(1), kNullObjectValue);
}

TEST_F(ClassClosureTest, AThrownErrorCarriesTheTraceTakenWhereItWasMade) {
  struct SilentDebugger : VmDebugger {
    bool onException(ThrownValue*, bool) override { return false; }
  } debugger;
  core()->setDebugger(&debugger);
  StackTraceNode frame;
  frame.enterName(core(), core()->internLatin1Chars("[test]"));
  ScriptValue value = 0;
  StackTrace* recordTrace = nullptr;
  guardScript(
      core(), kTryFrameNative,
      [&] { core()->throwErrorOfBuiltinClass(builtinClassIndex(BuiltinClass::TypeError), 1009); },
      [&](ThrownValue* record) {
        value = record->value();
        recordTrace = record->stackTrace();
      });
  frame.exit();
  core()->setDebugger(nullptr);
  ErrorObject* err = ErrorObject::ofValue(value);
  ASSERT_NE(err, nullptr);
  ASSERT_NE(err->stackTrace(), nullptr);
  EXPECT_EQ(recordTrace, err->stackTrace());
}

// ---- function objects ---------------------------------------------------------------

TEST_F(ClassClosureTest, FunctionObjectCallsConstructsAndPrints) {
  ScriptObject* global = objectClass_->createPlainObject();
  Traits* const list[] = {object_.itraits, object_.itraits, nullptr};
  ScopeTypeChain* types = src_->keep(ScopeTypeChain::createFromList(gc(), object_.itraits, list));
  ScopeChain* scope = src_->keep(ScopeChain::allocate(gc(), object_.ivt, nullptr, types, nullptr, nullptr));
  scope->setScope(0, global->toValue());
  ScriptValue result = kUndefinedValue;
  ScriptValue receiver = 0;
  WorldEnv* env = newEnv([&](int32_t, ScriptValue* argv) {
    receiver = argv[0];
    return result;
  });
  env->scope = scope;
  FunctionObject* f = src_->keep(FunctionObject::create(point_.cvt, env->asEnv()));
  f->setPrototype(objectClass_->createPlainObject());
  EXPECT_EQ(f->asFunctionObject(), f);
  EXPECT_EQ(f->functionMethodEnv(), env->asEnv());

  // A null receiver becomes the scope's global object.
  ScriptValue argv[2] = {kNullObjectValue, intToValue(1)};
  f->call(1, argv);
  EXPECT_EQ(receiver, global->toValue());

  // new: the instance unless the code returns an object or null.
  ScriptValue cargv[1] = {kNullObjectValue};
  ScriptValue made = f->construct(0, cargv);
  ASSERT_TRUE(isObjectValue(made));
  EXPECT_EQ(valueObject(made)->delegate(), f->prototype());
  result = intToValue(5);
  EXPECT_EQ(valueObject(f->construct(0, cargv))->delegate(), f->prototype());
  result = kNullObjectValue;
  EXPECT_EQ(f->construct(0, cargv), kNullObjectValue);
  result = global->toValue();
  EXPECT_EQ(f->construct(0, cargv), global->toValue());

  EXPECT_EQ(utf8Of(f->toString()), "[object Function--1]");
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

TEST_F(ClassClosureTest, ObjectCalledOrConstructedKeepsValuesAndMakesPlainObjects) {
  ScriptValue dbl = doubleToValue(core(), 1.5);
  for (bool construct : {false, true}) {
    auto run = [&](int32_t argc, ScriptValue v) {
      ScriptValue argv[2] = {kNullObjectValue, v};
      return construct ? objectClass_->construct(argc, argv) : objectClass_->call(argc, argv);
    };
    EXPECT_EQ(run(1, dbl), dbl);
    EXPECT_EQ(run(1, kTrueValue), kTrueValue);
    for (auto [argc, v] : {std::pair<int32_t, ScriptValue>{0, kUndefinedValue}, {1, kUndefinedValue},
                           {1, kNullObjectValue}}) {
      ScriptValue made = run(argc, v);
      ASSERT_TRUE(isObjectValue(made));
      EXPECT_EQ(valueObject(made)->dispatchTable(), object_.ivt);
      EXPECT_EQ(valueObject(made)->delegate(), objectClass_->prototype());
    }
  }
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

TEST_F(ClassClosureTest, PrototypeConstructorIsTheClassAndNotEnumerable) {
  ClassClosure* cls = pointClass();
  cls->setPrototypeConstructor();
  ScriptValue name = stringToValue(core()->constructorStr);
  EXPECT_EQ(cls->prototype()->getByValue(name), cls->toValue());
  EXPECT_FALSE(cls->prototype()->isEnumerableByValue(name));
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// No library makes a subclass of Class, so this world builds one: its
// qualified superclass name is null, not "Class".
TEST_F(ClassClosureTest, SuperclassNameOfASubclassOfClassIsNull) {
  BuiltinTraits builtins;
  builtins.object_itraits = object_.itraits;
  builtins.int_itraits = int_.itraits;
  // A Toplevel keeps the class services it finds installed: the world's
  // stand-ins must not be there, or they would outlive the world.
  setClassRuntimeServices(core(), nullptr);
  Toplevel* top = src_->keep(Toplevel::create(core(), nullptr, nullptr, &builtins));
  // The Toplevel installs its own services; the world keeps its stand-ins.
  setObjectRuntimeServices(&kObjectServices);
  setClassRuntimeServices(core(), &classServices_);
  WorldClass klass = makeClass(kWClass, &object_, BuiltinType::Class, sizeof(ClassClosure));
  resolve(klass, &object_);
  WorldClass sub = makeClass(kWFile, &klass, BuiltinType::Other, sizeof(ClassClosure));
  resolve(sub, &klass);
  ScriptObject* s = ScriptObject::create(sub.ivt, nullptr);
  EXPECT_EQ(DescribeTypeClass::getQualifiedSuperclassName(top, s->toValue()), nullptr);
  // Its base, a direct subclass of Object, names Object.
  ScriptObject* k = ScriptObject::create(klass.ivt, nullptr);
  EXPECT_EQ(utf8Of(DescribeTypeClass::getQualifiedSuperclassName(top, k->toValue())), "Object");
}

}  // namespace
}  // namespace qz::test
