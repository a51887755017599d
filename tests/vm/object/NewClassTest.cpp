#include <gtest/gtest.h>

#include <vector>

#include "support/vm/MethodTestWorld.h"
#include "vm/abc/ClassTable.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ValueConversions.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/ScriptObject.h"

namespace qz::test {
namespace {

/// Turns every message into its full text.
class NewClassQuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

/// Receivers and argument counts the class initialisers saw.
struct InitCalls {
  std::vector<ScriptValue> receivers;
  std::vector<int32_t> argcs;
};
InitCalls* gCalls = nullptr;

ScriptValue recordInit(MethodEnv*, int32_t argc, ScriptValue* argv) {
  gCalls->receivers.push_back(argv[0]);
  gCalls->argcs.push_back(argc);
  return kUndefinedValue;
}

/// An error class whose "instances" are the message itself, so the test
/// sees which class was raised and with what text.
class MessageErrorClass : public ClassClosure {
 public:
  MessageErrorClass(DispatchTable* table, int32_t number) : ClassClosure(table), number_(number) {}
  ScriptValue construct(int32_t, ScriptValue* argv) override {
    raisedClass() = number_;
    return argv[1];
  }
  static int32_t& raisedClass() {
    static int32_t n = -1;
    return n;
  }

 private:
  int32_t number_;
};

class NewClassTest : public MethodWorldFixture {
 protected:
  void SetUp() override {
    MethodWorldFixture::SetUp();
    // This world's class table has no blocks behind it: a resolver a loaded
    // library block left installed for the process could not fill it.
    ClassTable::setResolver(nullptr);
    gCalls = &calls;
    debugger = new NewClassQuietDebugger;
    core()->setDebugger(debugger);
    ns = core()->publicNamespace();
    classes = keep(ClassTable::create(gc(), 64, nullptr));
    top = keep(Toplevel::create(core(), nullptr, classes, nullptr));
    ASSERT_EQ(errorOf([&] { objectT->resolve(nullptr); }), "");

    // Object and Class, as the builtin library makes them.
    objectCT = classTraits("Object$", objectT);
    objectIvt = keep(DispatchTable::create(gc(), objectT, nullptr, top, 1));
    objectCvt = keep(DispatchTable::create(gc(), objectCT, nullptr, top, 1));
    objectCvt->setInstanceTable(objectIvt);
    objectClass = keep(ObjectClass::create(objectCvt));
    classT = type("Class", BuiltinType::Class, objectT);
    classCT = classTraits("Class$", classT);
    ASSERT_EQ(errorOf([&] { classT->resolve(nullptr); }), "");
    classIvt = keep(DispatchTable::create(gc(), classT, objectIvt, top, 1));
    classCvt = keep(DispatchTable::create(gc(), classCT, nullptr, top, 1));
    classCvt->setInstanceTable(classIvt);
    classClass = keep(ClassClass::create(classCvt));
    ASSERT_EQ(top->registeredClass(static_cast<int32_t>(RegisteredClass::Class)), classClass);

    // The running method: declared by Object, one global scope.
    global = keep(ScriptObject::create(objectIvt, objectClass->prototype()));
    ScopeTypeEntry g{objectT, false};
    outerTypes = keep(ScopeTypeChain::create(gc(), objectT, nullptr, 1, &g, nullptr, nullptr));
    ScopeChain* outer = keep(ScopeChain::allocate(gc(), objectIvt, nullptr, outerTypes, nullptr, nullptr));
    outer->setScope(0, objectToValue(global));
    MethodInfo* m = keep(MethodInfo::create(gc(), 0, src.get(), src->methodRecord({}, 0, 0), 0));
    m->bindToTraits(objectT);
    env = keep(MethodEnv::create(gc(), m, outer));
  }
  void TearDown() override {
    core()->setDebugger(nullptr);
    delete debugger;
    setClassRuntimeServices(core(), nullptr);
    setObjectRuntimeServices(nullptr);
    setMethodEnvServices(core(), nullptr);
    gCalls = nullptr;
    MethodWorldFixture::TearDown();
  }

  Traits* classTraits(const char* name, Traits* itraits) {
    Traits* t = type(name, BuiltinType::Other, nullptr, TraitsKind::Class);
    t->setInstanceTraits(itraits);
    return t;
  }

  /// A script class `name` extending `base`, with a recording class
  /// initialiser and an instance initialiser; its scope types are those the
  /// verifier gives a class made with the base class on the scope stack.
  Traits* scriptClass(const char* name, Traits* base) {
    Traits* it = type(name, BuiltinType::Other, base);
    Traits* ct = classTraits((std::string(name) + "$").c_str(), it);
    MethodInfo* cinit = keep(MethodInfo::create(gc(), -1, src.get(), src->methodRecord({}, 0, 0), 0));
    cinit->bindToTraits(ct);
    cinit->setInvoker(recordInit);
    ct->setInitializer(cinit);
    MethodInfo* iinit = keep(MethodInfo::create(gc(), -1, src.get(), src->methodRecord({}, 0, 0), 0));
    iinit->bindToTraits(it);
    iinit->setInvoker([](MethodEnv*, int32_t, ScriptValue*) { return kUndefinedValue; });
    it->setInitializer(iinit);
    ScopeTypeEntry baseEntry{objectCT, false};
    ScopeTypeChain* ctypes = keep(ScopeTypeChain::create(gc(), ct, outerTypes, 1, &baseEntry, nullptr, nullptr));
    ct->setScopeTypes(ctypes);
    it->setScopeTypes(keep(ScopeTypeChain::create(gc(), it, ctypes, 0, nullptr, ct, nullptr)));
    return ct;
  }

  /// VerifyError and TypeError exist (their messages come back as strings).
  void makeErrorClasses() {
    for (int32_t number : {builtinClassIndex(BuiltinClass::VerifyError), builtinClassIndex(BuiltinClass::TypeError)}) {
      Traits* it = type(number == builtinClassIndex(BuiltinClass::VerifyError) ? "VerifyError" : "TypeError",
                        BuiltinType::Other, objectT);
      Traits* ct = classTraits("Error$", it);
      ASSERT_EQ(errorOf([&] { it->resolve(nullptr); }), "");
      DispatchTable* ivt = keep(DispatchTable::create(gc(), it, objectIvt, top, 1));
      DispatchTable* cvt = keep(DispatchTable::create(gc(), ct, nullptr, top, 1));
      cvt->setInstanceTable(ivt);
      classes->setIfEmpty(static_cast<uint32_t>(number),
                          keep(ClassClosure::allocate<MessageErrorClass>(cvt, number)));
    }
  }

  ClassClosure* newClass(Traits* ct, ClassClosure* base) {
    ScriptValue stack[1] = {base ? base->toValue() : kNullObjectValue};
    ClassClosure* cls = nullptr;
    std::string error = errorOf([&] { cls = env->newClass(ct, base, env->scope(), stack, 1); });
    lastError = error;
    return cls ? keep(cls) : nullptr;
  }

  InitCalls calls;
  NewClassQuietDebugger* debugger = nullptr;
  Namespace* ns = nullptr;
  ClassTable* classes = nullptr;
  Toplevel* top = nullptr;
  Traits* objectCT = nullptr;
  Traits* classT = nullptr;
  Traits* classCT = nullptr;
  DispatchTable* objectIvt = nullptr;
  DispatchTable* objectCvt = nullptr;
  DispatchTable* classIvt = nullptr;
  DispatchTable* classCvt = nullptr;
  ClassClosure* objectClass = nullptr;
  ClassClosure* classClass = nullptr;
  ScriptObject* global = nullptr;
  ScopeTypeChain* outerTypes = nullptr;
  MethodEnv* env = nullptr;
  std::string lastError;
};

TEST_F(NewClassTest, LinksTablesPrototypeScopeAndRunsTheInitialiserOnce) {
  Traits* ct = scriptClass("Point", objectT);
  ClassClosure* cls = newClass(ct, objectClass);
  ASSERT_EQ(lastError, "");
  ASSERT_NE(cls, nullptr);

  // Both tables are linked; the instance table sits under Object's, the
  // class table under Class's instance table.
  DispatchTable* cvt = cls->dispatchTable();
  DispatchTable* ivt = cls->instanceTable();
  ASSERT_NE(ivt, nullptr);
  EXPECT_EQ(cvt->traits(), ct);
  EXPECT_EQ(ivt->traits(), ct->instanceTraits());
  EXPECT_TRUE(cvt->isLinked());
  EXPECT_TRUE(ivt->isLinked());
  EXPECT_EQ(ivt->base(), objectIvt);
  EXPECT_EQ(cvt->base(), classIvt);

  // Instances delegate to the base's prototype; prototype.constructor is
  // the class and does not enumerate; the class delegates to Class's prototype.
  ScriptObject* proto = cls->prototype();
  ASSERT_NE(proto, nullptr);
  EXPECT_EQ(proto->delegate(), objectClass->prototype());
  ScriptValue ctor = stringToValue(core()->constructorStr);
  EXPECT_EQ(proto->getByValue(ctor), cls->toValue());
  EXPECT_FALSE(proto->isEnumerableByValue(ctor));
  EXPECT_EQ(cls->delegate(), classClass->prototype());

  // The class initialiser ran once, on the class object, without arguments.
  ASSERT_EQ(calls.receivers.size(), 1u);
  EXPECT_EQ(calls.receivers[0], cls->toValue());
  EXPECT_EQ(calls.argcs[0], 0);

  // The class scope is the outer scope plus the stack; the instances' scope
  // adds the class object in its last slot.
  ScopeChain* cscope = cvt->initEnv()->scope();
  ASSERT_EQ(cscope->size(), 2u);
  EXPECT_EQ(cscope->scope(0), objectToValue(global));
  EXPECT_EQ(cscope->scope(1), objectClass->toValue());
  ASSERT_NE(ivt->initEnv(), nullptr);
  ScopeChain* iscope = ivt->initEnv()->scope();
  ASSERT_EQ(iscope->size(), 3u);
  EXPECT_EQ(iscope->scope(0), objectToValue(global));
  EXPECT_EQ(iscope->scope(2), cls->toValue());

  // A constructed instance inherits through the new prototype.
  ScriptValue argv[1] = {kUndefinedValue};
  ScriptValue made = cls->construct(0, argv);
  ASSERT_TRUE(isObjectValue(made));
  EXPECT_EQ(valueObject(made)->delegate(), proto);
}

TEST_F(NewClassTest, SubclassPrototypeDelegatesToTheBaseClassPrototype) {
  ClassClosure* a = newClass(scriptClass("A", objectT), objectClass);
  ASSERT_EQ(lastError, "");
  ScopeTypeEntry baseEntry{a->dispatchTable()->traits(), false};
  Traits* ct = scriptClass("B", a->instanceTraits());
  ct->setScopeTypes(keep(ScopeTypeChain::create(gc(), ct, outerTypes, 1, &baseEntry, nullptr, nullptr)));
  ClassClosure* b = newClass(ct, a);
  ASSERT_EQ(lastError, "");
  EXPECT_EQ(b->instanceTable()->base(), a->instanceTable());
  EXPECT_EQ(b->prototype()->delegate(), a->prototype());
  EXPECT_EQ(calls.receivers.size(), 2u);
}

TEST_F(NewClassTest, ObjectAndClassAreTheToplevelsOwn) {
  EXPECT_EQ(newClass(classTraits("Object$", objectT), nullptr), objectClass);
  EXPECT_EQ(newClass(classTraits("Class$", classT), objectClass), classClass);
  EXPECT_TRUE(calls.receivers.empty());
}

TEST_F(NewClassTest, AWrongBaseIsAVerifyError) {
  makeErrorClasses();
  Traits* other = type("Other", BuiltinType::Other, objectT);
  ClassClosure* a = newClass(scriptClass("A", objectT), objectClass);
  ASSERT_EQ(lastError, "");
  // C declares Other as its base, but A is given.
  Traits* ct = scriptClass("C", other);
  EXPECT_EQ(newClass(ct, a), nullptr);
  EXPECT_EQ(lastError, "Error #1108: The OP_newclass opcode was used with the incorrect base class.");
  EXPECT_EQ(MessageErrorClass::raisedClass(), builtinClassIndex(BuiltinClass::VerifyError));
  EXPECT_EQ(calls.receivers.size(), 1u);  // only A's initialiser ran
}

TEST_F(NewClassTest, AMissingBaseIsATypeErrorAndWithoutErrorClassesA1107) {
  Traits* ct = scriptClass("D", objectT);
  // No error classes yet: TypeError 1107 through the core.
  EXPECT_EQ(newClass(ct, nullptr), nullptr);
  EXPECT_EQ(lastError.substr(0, 11), "Error #1107");
  makeErrorClasses();
  MessageErrorClass::raisedClass() = -1;
  EXPECT_EQ(newClass(ct, nullptr), nullptr);
  EXPECT_EQ(lastError.substr(0, 11), "Error #1009");
  EXPECT_EQ(MessageErrorClass::raisedClass(), builtinClassIndex(BuiltinClass::TypeError));
  EXPECT_TRUE(calls.receivers.empty());
}

}  // namespace
}  // namespace qz::test
