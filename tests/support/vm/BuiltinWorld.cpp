/*
 * Boots the real builtin library in a test core and lets tests work on its objects from C++. SetUp
 * installs the library's block, builds its pool and creates the toplevel; TearDown undoes this,
 * partly before and partly after the core goes. Property access, calls and construction pass
 * through runOp, which supplies a frame on the entry script's environment and turns an uncaught
 * script error into a test failure. Catching itself is done by guard, which booting and
 * describeThrow use as well.
 */
#include "support/vm/BuiltinWorld.h"

#include <vector>

#include "builtin_block.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz::test {

// Lives on the heap because setBuiltinBlock is given its address; TearDown deletes it only after
// the base fixture has finished.
struct BuiltinWorld::Block {
  VmCore::BuiltinBlock block;
};

void BuiltinWorld::SetUp() {
  TestCoreFixture::SetUp();
  block_ = new Block();
  block_->block.record = &qz_aot_builtin_record;
  block_->block.nativeMethods = qz_aot_builtin_nativeMethods;
  block_->block.nativeClasses = qz_aot_builtin_nativeClasses;
  block_->block.packages = qz_aot_builtin_packages;
  block_->block.methodCount = static_cast<uint32_t>(abc_builtin::kMethodCount);
  block_->block.classCount = static_cast<uint32_t>(abc_builtin::kClassCount);
  // Must come before initBuiltinPool, which builds the pool from the installed block.
  VmCore::setBuiltinBlock(&block_->block);
  // Every name of the library is visible to the tests.
  core()->setApiVersion(kApiMaxVersion);
  core()->setToplevelFactory(
      [](TestVmCore* c, LoadedAbc* abc) -> Toplevel* { return Toplevel::create(c, abc, nullptr, nullptr); });
  core()->initBuiltinPool(0);
  ASSERT_NE(core()->builtinPool(), nullptr);
  ScriptValue error = 0;
  // guard takes a plain function pointer, so the lambda captures nothing and gets the fixture
  // through the void pointer.
  bool failed = guard([](void* self) {
    auto* w = static_cast<BuiltinWorld*>(self);
    w->toplevel_ = w->core()->createToplevel(nullptr);
  }, this, &error);
  ASSERT_FALSE(failed) << "booting the builtin library threw " << describeThrow(error).valueText;
  ASSERT_NE(toplevel_, nullptr);
  // The root covers the toplevel_ member itself, one word long, so it follows whatever the member
  // holds at the time.
  root_ = new CollectorRoot(gc(), &toplevel_, sizeof(toplevel_));
}

namespace {

class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

}  // namespace

void BuiltinWorld::showMessageTexts() {
  // Repeated calls reuse the same debugger.
  if (!debugger_) debugger_ = new QuietDebugger();
  core()->setDebugger(debugger_);
}

// Drops the fixture's hold on the toplevel before the test ends. Helpers that go through
// toplevel_, such as env, cls and get, must not be used afterwards; TearDown still works, since
// deleting a null root does nothing.
void BuiltinWorld::releaseWorld() {
  delete root_;
  root_ = nullptr;
  toplevel_ = nullptr;
}

void BuiltinWorld::TearDown() {
  if (debugger_) {
    // Detached before it is deleted, so the core is not left with a pointer to a dead debugger.
    core()->setDebugger(nullptr);
    delete debugger_;
    debugger_ = nullptr;
  }
  delete root_;
  root_ = nullptr;
  toplevel_ = nullptr;
  // The record is a global that outlives the test, so this test's pool is taken off it while the
  // core can still name that pool.
  if (AbcPool* pool = core()->builtinPool()) aotRemoveLoadedPool(&qz_aot_builtin_record, pool);
  VmCore::setBuiltinBlock(nullptr);
  TestCoreFixture::TearDown();
  delete block_;
  block_ = nullptr;
}

ScriptValue BuiltinWorld::global() const {
  MethodEnv* e = env();
  ScriptEnv* entry = static_cast<ScriptEnv*>(e);
  // Gives undefined when there is no entry script or it has no global object yet; nothing is
  // created here.
  return entry && entry->global() ? objectToValue(entry->global()) : kUndefinedValue;
}

MethodEnv* BuiltinWorld::env() const { return toplevel_->builtinClasses()->entryScript(); }

ClassClosure* BuiltinWorld::cls(BuiltinClass c) const { return toplevel_->builtinClass(builtinClassIndex(c)); }

ScriptValue BuiltinWorld::classValue(BuiltinClass c) const { return objectToValue(cls(c)); }

String* BuiltinWorld::str(const char* t) const { return core()->internLatin1Chars(t); }

ScriptValue BuiltinWorld::s(const char* t) const { return stringToValue(str(t)); }

ScriptValue BuiltinWorld::num(double d) const { return doubleToValue(core(), d); }

// The temporary UTF-8 copy lives until the end of the expression, long enough for std::string to
// copy its characters.
std::string BuiltinWorld::text(String* v) const { return v ? std::string(Utf8StringCopy(v).c_str()) : "<null>"; }

std::string BuiltinWorld::text(ScriptValue v) const { return text(valueToString(core(), v)); }

double BuiltinWorld::number(ScriptValue v) const { return valueToNumber(v); }

namespace {

struct CallArgs {
  std::vector<ScriptValue> argv;  // argv[0] is the receiver's place
  explicit CallArgs(std::initializer_list<ScriptValue> args, ScriptValue receiver = kUndefinedValue) {
    argv.reserve(args.size() + 1);
    argv.push_back(receiver);
    argv.insert(argv.end(), args.begin(), args.end());
  }
  // The receiver is not counted: two arguments make three words in argv and an argc of 2.
  int32_t argc() const { return static_cast<int32_t>(argv.size()) - 1; }
};

DispatchTable* tableOf(Toplevel* top, ScriptValue object) {
  // A primitive value has no object to ask, so the toplevel supplies the table for it.
  return isObjectValue(object) ? valueObject(object)->dispatchTable() : top->dispatchTableOf(object);
}

}  // namespace

uint32_t BuiltinWorld::changeBehaviorFlags(uint32_t set, uint32_t clear) {
  BehaviorFlags* flags = core()->defaultBehaviorFlags();
  uint32_t word = (uint32_t{flags->high} << 16) | flags->low;
  // Bits are set first and cleared second, so a bit in both masks ends up cleared. The old word is
  // returned for restoreBehaviorFlags.
  restoreBehaviorFlags((word | set) & ~clear);
  return word;
}

void BuiltinWorld::restoreBehaviorFlags(uint32_t word) {
  BehaviorFlags* flags = core()->defaultBehaviorFlags();
  // Bits 0 to 15 go to low and bits 16 to 23 to high; anything above is dropped. The word 0x10002
  // gives low 2 and high 1.
  flags->low = static_cast<uint16_t>(word & 0xFFFF);
  flags->high = static_cast<uint8_t>(word >> 16);
}

void BuiltinWorld::runOp(void (*fn)(void*), void* ctx) {
  // With nested_ above zero only the frame is added: a throw leaves this call instead of being
  // reported here.
  if (nested_ > 0) {
    AotFrame frame(env());
    fn(ctx);
    return;
  }
  ScriptValue error = 0;
  struct Ctx {
    BuiltinWorld* world;
    void (*fn)(void*);
    void* ctx;
  } c{this, fn, ctx};
  bool threw = guard([](void* p) {
    auto* k = static_cast<Ctx*>(p);
    // Opened inside the guarded function, so the frame covers the operation but not the error
    // report below.
    AotFrame frame(k->world->env());
    k->fn(k->ctx);
  }, &c, &error);
  if (threw) {
    Thrown t = describeThrow(error);
    // ADD_FAILURE marks the test as failed without leaving it, so the caller carries on after this
    // operation.
    ADD_FAILURE() << "uncaught script error: " << t.className << " " << t.id << " " << t.valueText;
  }
}

ScriptValue BuiltinWorld::get(ScriptValue object, const char* name) {
  return op([&] { return toplevel_->getPublicProperty(object, str(name)); });
}

void BuiltinWorld::set(ScriptValue object, const char* name, ScriptValue value) {
  op([&] {
    toplevel_->setPublicProperty(object, str(name), value);
    return kUndefinedValue;
  });
}

ScriptValue BuiltinWorld::call(ScriptValue object, const char* name, Args args) {
  return op([&] {
    // The qualified name is looked up in the public namespace only; callAs3 differs just in using
    // the AS3 namespace, so the same name can reach another method there.
    Multiname mn(core()->publicNamespaceForCurrentApi(), str(name), Multiname::kQualified);
    CallArgs a(args, object);
    return toplevel_->callProperty(object, &mn, a.argc(), a.argv.data(), tableOf(toplevel_, object));
  });
}

ScriptValue BuiltinWorld::callAs3(ScriptValue object, const char* name, Args args) {
  return op([&] {
    Multiname mn(builtins::as3Namespace(core()), str(name), Multiname::kQualified);
    CallArgs a(args, object);
    return toplevel_->callProperty(object, &mn, a.argc(), a.argv.data(), tableOf(toplevel_, object));
  });
}

ScriptValue BuiltinWorld::callFunction(ScriptValue fn, ScriptValue thisArg, Args args) {
  return op([&] {
    CallArgs a(args, thisArg);
    // Raised inside op, so calling a primitive is reported like any other script error.
    if (!isObjectValue(fn)) throwError(toplevel_, ErrorId::NotAFunction);
    return valueObject(fn)->call(a.argc(), a.argv.data());
  });
}

ScriptValue BuiltinWorld::construct(BuiltinClass c, Args args) {
  return op([&] {
    // For construction the class itself takes the receiver's place in argv[0].
    CallArgs a(args, classValue(c));
    return cls(c)->construct(a.argc(), a.argv.data());
  });
}

ScriptValue BuiltinWorld::array(Args values) {
  // Runs without op, so neither a frame nor a guard is added here.
  return objectToValue(ArrayClass::createArrayFromValues(cls(BuiltinClass::Array), values.begin(),
                                                         static_cast<uint32_t>(values.size())));
}

// thrownValue is written only when something was thrown, so callers set it beforehand and check
// the result first.
bool BuiltinWorld::guard(void (*fn)(void*), void* ctx, ScriptValue* thrownValue) {
  bool threw = false;
  guardScript(
      core(), kTryFrameNative, [&] { fn(ctx); },
      [&](ThrownValue* record) {
        threw = true;
        *thrownValue = record->value();
      });
  return threw;
}

BuiltinWorld::Thrown BuiltinWorld::describeThrow(ScriptValue value) {
  Thrown t;
  t.thrown = true;
  struct Ctx {
    BuiltinWorld* world;
    ScriptValue value;
    Thrown* out;
  } ctx{this, value, &t};
  ScriptValue ignored = 0;
  // Converting the value or reading its properties can run script code and throw again. That
  // second error is dropped, and the fields filled before it are kept.
  guard([](void* c) {
    auto* p = static_cast<Ctx*>(c);
    BuiltinWorld* w = p->world;
    ScriptValue v = p->value;
    Thrown* out = p->out;
    // Comes first so that every kind of value gets a text: a thrown number 5 yields "5" and leaves
    // the error fields at their defaults.
    out->valueText = w->text(v);
    if (!isObjectValue(v)) return;
    ClassClosure* error = w->cls(BuiltinClass::Error);
    if (!valueIsType(v, error->instanceTraits())) return;
    // Taken from the object's own type, so a subclass of Error reports its own name.
    Traits* traits = valueObject(v)->traits();
    out->className = w->text(traits->name());
    out->id = static_cast<int32_t>(valueToNumber(w->get(v, "errorID")));
    out->message = w->text(w->get(v, "message"));
  }, &ctx, &ignored);
  return t;
}

ScriptObject* BuiltinWorld::loadContentBlock(const uint8_t* stub, DomainEnvironment** domainEnv) {
  ScriptObject* global = nullptr;
  inScript([&] {
    // Content gets a new domain over the builtin one, with an environment created from the builtin
    // environment. The caller's pointer is set before loading starts.
    DomainEnvironment* builtinEnv = top()->builtinAbc()->domainEnvironment();
    *domainEnv = DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()), builtinEnv);
    ScriptEnv* entry = core()->loadAbc(stub, kAotStubLength, top(), *domainEnv, nullptr, core()->embeddingApiVersion());
    // ensureGlobal is the last step, so global stays null until the block has loaded.
    global = entry->ensureGlobal();
  });
  return global;
}

}  // namespace qz::test
