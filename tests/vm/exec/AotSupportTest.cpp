// The frame and exception protocol of compiled code, its error raisers,
// constants and definition cells, object creation, late names and calls,
// driven the way a compiled body drives them: through an AotFrame.

#include "vm/exec/AotSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "support/vm/MethodTestWorld.h"
#include "vm/object/ScriptObject.h"

namespace qz::test {
namespace {

class QuietDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

/// Records what the VM hands to an object's call and by-value operations.
struct Recorded {
  ScriptValue receiver = 0;
  // Starts at -1, a count that no call passes, so a call with no arguments (0) differs from no
  // call at all.
  int32_t argc = -1;
  ScriptValue key = 0;
  ScriptValue value = 0;
};
// Written by the recorder classes and by recordActivationInit, and reset in SetUp. A test that
// checks the same field twice must clear it in between.
Recorded gRecorded;

class CallRecorder : public ScriptObject {
 public:
  explicit CallRecorder(DispatchTable* table) : ScriptObject(table, nullptr) {}
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    gRecorded.receiver = argv[0];
    gRecorded.argc = argc;
    // The receiver in argv[0] is not counted, so three words on the caller's side, receiver
    // included, answer 2.
    return intToValue(argc);
  }
};

/// Stands for a Dictionary: keys arrive as they are.
class KeyRecorder : public ScriptObject {
 public:
  explicit KeyRecorder(DispatchTable* table) : ScriptObject(table, nullptr) {}
  ScriptValue getByValue(ScriptValue name) override {
    gRecorded.key = name;
    // Nothing is stored, so a read that answers 42 must have come through this override.
    return intToValue(42);
  }
  void setByValue(ScriptValue name, ScriptValue value) override {
    gRecorded.key = name;
    gRecorded.value = value;
  }
  bool deleteByValue(ScriptValue name) override {
    gRecorded.key = name;
    return true;
  }
};

// Creates a T with room for the instance size its traits ask for beyond the base object. If the
// traits ask for 16 bytes more than ScriptObject, extra is 16; if they ask for no more, it is 0
// and the unsigned subtraction is skipped.
template <class T> T* allocate(DispatchTable* table) {
  size_t size = table->traits()->instanceSize();
  size_t extra = size > sizeof(ScriptObject) ? size - sizeof(ScriptObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) T(table);
}

class AotSupportTest;
// A lambda that captures cannot become a plain function pointer, so the fixture publishes itself
// here. It is valid between SetUp and TearDown.
AotSupportTest* gTest = nullptr;

class AotSupportTest : public MethodWorldFixture {
 public:  // the services' plain function pointers reach the world through gTest
  void SetUp() override {
    MethodWorldFixture::SetUp();
    gTest = this;
    gRecorded = Recorded{};
    core()->setDebugger(&debugger);
    ns = core()->publicNamespace();
    // The traits must be resolved before the tables and instances below are built on them.
    ASSERT_EQ(errorOf([&] { objectT->resolve(nullptr); }), "");
    builtins.object_itraits = objectT;
    builtins.string_itraits = stringT;
    builtins.int_itraits = intT;
    toplevel = keep(Toplevel::create(core(), nullptr, nullptr, &builtins));
    objectTable = keep(DispatchTable::create(gc(), objectT, nullptr, toplevel, 1));
    objectProto = keep(ScriptObject::create(objectTable, nullptr));
    // The Toplevel installed its services; ours stand on them.
    previousEnvServices = methodEnvServices(core());
    // The installed table is copied first, so services that are not replaced below keep working.
    // Without one, envServices stays zero-initialised.
    if (previousEnvServices) envServices = *previousEnvServices;
    envServices.objectInstanceTable = [](Toplevel*) { return gTest->objectTable; };
    envServices.objectPrototype = [](Toplevel*) { return gTest->objectProto; };
    envServices.findScriptEnv = [](MethodEnv*, const Multiname* name, bool* ambiguous) -> ScriptEnv* {
      *ambiguous = false;
      // Counts unsuccessful lookups too, so an unchanged count shows that a definition cell
      // answered by itself.
      ++gTest->scriptLookups;
      return name->name() && utf8(name->name()) == "defined" ? gTest->script : nullptr;
    };
    // The core gets the address of this member, and some tests fill in further entries of the same
    // struct later without installing it again.
    setMethodEnvServices(core(), &envServices);
    poolServices.coreOf = [](AbcPool*) -> VmCore* { return gTest->core(); };
    poolServices.poolOfEnv = [](MethodEnv*) { return gTest->pool(); };
    poolServices.stringConstant = [](AbcPool*, uint32_t index) -> String* {
      // Index 0 gets null here, like an unknown index. The empty string that the tests expect for
      // 0 must therefore come from aotStringConstant itself.
      return index == 1 ? gTest->str("constant") : nullptr;
    };
    poolServices.multiname = [](AbcPool*, uint32_t index, Multiname* out) {
      // Names follow the cell numbers: definitionIndex turns &cells[2] into 2, which is "defined"
      // here, and &cells[3] into 3, which is "missing".
      if (index == 2) *out = gTest->pubName("defined");
      else if (index == 3) *out = gTest->pubName("missing");
      else return false;
      return true;
    };
    poolServices.definitionIndex = [](MethodEnv*, ScriptObject* const* cell) -> uint32_t {
      // The cell's distance from the start of the array is its index. Zero is the answer for "not
      // a cell", so cells[0] counts as outside, just like an address beyond cells[3].
      ptrdiff_t i = cell - gTest->cells;
      return i > 0 && i < 4 ? static_cast<uint32_t>(i) : 0;
    };
    poolServices.storeDefinition = [](MethodEnv*, ScriptObject** cell, ScriptObject* global) { *cell = global; };
    // The services are reached through a process-wide pointer to this fixture's member, so
    // TearDown has to withdraw it before the fixture dies.
    setAotPoolServices(&poolServices);

    MethodInfo* m = keep(MethodInfo::create(gc(), 0, src.get(), src->methodRecord({}, 0, 0), 0));
    src->methodNames[0] = str("f");
    m->bindToTraits(objectT);
    env = keep(MethodEnv::create(gc(), m, scopeFor(objectTable)));
  }
  void TearDown() override {
    // The hooks point into this fixture, so they are taken out while the core still exists and
    // before the base class tears the world down.
    setAotPoolServices(nullptr);
    setMethodEnvServices(core(), previousEnvServices);
    core()->setDebugger(nullptr);
    gTest = nullptr;
    MethodWorldFixture::TearDown();
  }

  // Makes a chain with no outer chain and no scopes of its own. A function created under it
  // therefore has a declaring scope as long as the scope stack passed in.
  ScopeChain* scopeFor(DispatchTable* table) {
    ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), table->traits(), nullptr, 0, nullptr, nullptr, nullptr));
    return keep(ScopeChain::allocate(gc(), table, nullptr, types, nullptr, nullptr));
  }
  // Only an address with a pool's type. It must not be dereferenced; the pool services installed
  // above ignore the argument, which is what makes this work.
  AbcPool* pool() { return reinterpret_cast<AbcPool*>(&poolStandIn); }
  ScriptObject* plain() { return keep(ScriptObject::create(objectTable, objectProto)); }
  ScriptValue s(const char* text) { return stringToValue(str(text)); }
  Multiname pubName(const char* text) { return Multiname(ns, str(text)); }
  DispatchTable* tableOf(Traits* t) {
    EXPECT_EQ(errorOf([&] { t->resolve(nullptr); }), "");
    return keep(DispatchTable::create(gc(), t, nullptr, toplevel, 1));
  }
  // "Error #" plus four digits is 11 characters, so this keeps the number and drops the message.
  std::string prefix(const std::string& text) { return text.substr(0, 11); }

  /// Runs a body, as compiled code with `handlers` would, that throws
  /// `value` at `position`. Gives the handler index that took it, or -2 when
  /// it left the method.
  int32_t throwAt(int32_t position, const AotHandlerRecord* handlers, int32_t count, Traits* const* types,
                  ScriptValue value, ScriptValue* caught = nullptr) {
    // -2 is neither a handler index (0 and up) nor the -1 that run() passes on the first entry. It
    // survives only if the body leaves by the exception, which errorOf then absorbs.
    int32_t result = -2;
    errorOf([&] {
      AotFrame frame(env);
      AotTryScope scope(frame, handlers, count, types);
      // run() enters the body first with -1, and again with the index of the accepting handler and
      // the thrown value. The second entry returns the index, which becomes the result.
      result = scope.run([&](int32_t handler, ScriptValue thrown) -> int32_t {
        if (handler >= 0) {
          if (caught) *caught = thrown;
          return handler;
        }
        // The position has to be recorded before the throw, since handlers are matched against the
        // last one recorded.
        scope.at(position);
        aotThrow(frame, value);
      });
    });
    return result;
  }

  QuietDebugger debugger;
  Namespace* ns = nullptr;
  BuiltinTraits builtins;
  Toplevel* toplevel = nullptr;
  DispatchTable* objectTable = nullptr;
  DispatchTable* functionTable = nullptr;
  ScriptObject* objectProto = nullptr;
  const MethodEnvServices* previousEnvServices = nullptr;
  MethodEnvServices envServices{};
  AotPoolServices poolServices{};
  MethodEnv* env = nullptr;
  ScriptEnv* script = nullptr;
  int32_t scriptLookups = 0;
  // Index 0 is never a valid cell; 2 and 3 stand for a name that resolves and one that does not.
  ScriptObject* cells[4] = {};
  char poolStandIn = 0;
};

// ---- frames and handlers ---------------------------------------------------------------

TEST_F(AotSupportTest, AHandlerCoversItsRangeExcludingTheEnd) {
  // The first two fields are the range. A position p is covered when 10 <= p < 18, so 17 is caught
  // and 18 leaves the method.
  const AotHandlerRecord handlers[] = {{10, 18, 0, 0, 0}};
  struct Row {
    int32_t position;
    int32_t expected;
  };
  const Row rows[] = {{-1, -2}, {9, -2}, {10, 0}, {17, 0}, {18, -2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    EXPECT_EQ(throwAt(row.position, handlers, 1, nullptr, intToValue(1)), row.expected);
    // Whatever happened, the chains are as before.
    EXPECT_EQ(core()->currentCallFrame(), nullptr);
    EXPECT_EQ(core()->currentTryFrame(), nullptr);
  }
}

TEST_F(AotSupportTest, TheFirstAcceptingHandlerInTableOrderWins) {
  // Position 13 lies in both ranges. Handler 0 takes the value although handler 1 has the narrower
  // range: table order decides, not nesting.
  const AotHandlerRecord handlers[] = {{10, 18, 0, 0, 0}, {12, 14, 0, 0, 0}};
  EXPECT_EQ(throwAt(13, handlers, 2, nullptr, intToValue(1)), 0);
  // A typed handler that does not accept the value is passed over.
  Traits* const types[] = {stringT, nullptr};
  // The integer is no String, so handler 0 declines; handler 1 has a null type, which accepts
  // anything.
  EXPECT_EQ(throwAt(13, handlers, 2, types, intToValue(1)), 1);
  ScriptValue caught = 0;
  EXPECT_EQ(throwAt(13, handlers, 2, types, s("text"), &caught), 0);
  EXPECT_EQ(caught, s("text"));
}

TEST_F(AotSupportTest, AnUntypedHandlerCatchesNull) {
  const AotHandlerRecord handlers[] = {{0, 5, 0, 0, 0}};
  // Starts as undefined, so the null checked below must have been delivered by the handler.
  ScriptValue caught = kUndefinedValue;
  EXPECT_EQ(throwAt(3, handlers, 1, nullptr, kNullObjectValue, &caught), 0);
  EXPECT_EQ(caught, kNullObjectValue);
}

TEST_F(AotSupportTest, AHandlerThatThrowsAgainIsMatchedByItsOwnPosition) {
  // The throws happen at 5, 25 and 40. 5 lies in [0, 10) and enters handler 0, 25 lies in [20, 30)
  // and enters handler 1, and 40 lies in neither range, so the exception leaves the method.
  const AotHandlerRecord handlers[] = {{0, 10, 0, 0, 0}, {20, 30, 0, 0, 0}};
  std::vector<int32_t> seen;
  std::string escaped = errorOf([&] {
    AotFrame frame(env);
    AotTryScope scope(frame, handlers, 2, nullptr);
    scope.run([&](int32_t handler, ScriptValue) -> int32_t {
      seen.push_back(handler);
      if (handler == -1) scope.at(5);
      if (handler == 0) scope.at(25);
      if (handler == 1) scope.at(40);
      aotThrowNullReference(env);
    });
  });
  // The first entry carries -1. Each handler is entered once: a throw from within handler 0 is
  // matched by position 25 and does not go back to handler 0.
  EXPECT_EQ(seen, (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(prefix(escaped), "Error #1009");
  EXPECT_EQ(core()->currentCallFrame(), nullptr);
}

TEST_F(AotSupportTest, AnExceptionNoHandlerTakesReachesTheCallerWithItsFrameCurrent) {
  const AotHandlerRecord callerHandlers[] = {{0, 100, 0, 0, 0}};
  // The callee throws at 3, outside [0, 1), so its own table lets the exception through to the
  // caller.
  const AotHandlerRecord calleeHandlers[] = {{0, 1, 0, 0, 0}};
  auto callee = [&] {
    AotFrame frame(env);
    AotTryScope scope(frame, calleeHandlers, 1, nullptr);
    scope.run([&](int32_t, ScriptValue) -> int32_t {
      scope.at(3);
      aotThrow(frame, intToValue(7));
    });
  };
  CallFrame* callerFrame = nullptr;
  CallFrame* currentInHandler = nullptr;
  ScriptValue caughtByCaller = 0;
  ASSERT_EQ(errorOf([&] {
              AotFrame frame(env);
              callerFrame = frame;
              AotTryScope scope(frame, callerHandlers, 1, nullptr);
              scope.run([&](int32_t handler, ScriptValue thrown) -> int32_t {
                if (handler >= 0) {
                  currentInHandler = core()->currentCallFrame();
                  caughtByCaller = thrown;
                  return 0;
                }
                // The caller's position stays at 50 during the call, and its handler is matched
                // against that, not against the callee's 3.
                scope.at(50);
                callee();
                return -1;
              });
              // The caller's AotFrame is still alive here, so it must still be the current one
              // after the exception has been handled.
              EXPECT_EQ(core()->currentCallFrame(), callerFrame);
            }),
            "");
  // The callee's frame must be unlinked before the caller's handler runs; otherwise the handler
  // would run with a dead frame as the current one.
  EXPECT_EQ(currentInHandler, callerFrame);
  EXPECT_EQ(caughtByCaller, intToValue(7));
  EXPECT_EQ(core()->currentCallFrame(), nullptr);
}

TEST_F(AotSupportTest, FramesLinkAndUnlinkInOrder) {
  {
    AotFrame outer(env);
    EXPECT_EQ(core()->currentCallFrame(), outer.frame());
    EXPECT_EQ(outer.frame()->methodEnv(), env);
    {
      AotFrame inner(env);
      // A new frame remembers the one that was current, and its destructor puts that one back.
      // Frames must therefore end in the reverse order of their creation.
      EXPECT_EQ(inner.frame()->previous, outer.frame());
    }
    EXPECT_EQ(core()->currentCallFrame(), outer.frame());
  }
  EXPECT_EQ(core()->currentCallFrame(), nullptr);
}

TEST_F(AotSupportTest, CatchScopesHoldTheCaughtValueInTheirOneSlot) {
  // A body whose exception table has one handler: from 0 to 4, target 5,
  // type multiname 3 (String), catch variable multiname 7 ("e").
  MethodInfo* m = env->method();
  const uint8_t* body = src->body(2, 1, 0, 1, 6);
  // The handler count comes before the fields, as the table is read in sequence from these bytes.
  src->u30(1);
  for (uint32_t field : {0u, 4u, 5u, 3u, 7u}) src->u30(field);
  m->setAbcBody(body);
  src->traitNames[7] = {str("e"), ns};

  AotFrame frame(env);
  // The third field is the catch variable's name and the fourth its type. The range is left at 0,
  // 0 although the body says 0 to 4, and the handler is still found, so the names are what
  // identify it.
  const AotHandlerRecord record{0, 0, 7, 3, 0};
  Traits* catchT = nullptr;
  ASSERT_EQ(errorOf([&] { catchT = aotCatchTraits(env, &record); }), "");
  EXPECT_EQ(catchT->kind(), TraitsKind::Catch);
  ScriptValue scope = aotNewCatchObject(frame, catchT);
  ASSERT_TRUE(isObjectValue(scope));
  valueObject(scope)->setSlotValue(0, s("caught"));
  EXPECT_EQ(valueObject(scope)->getSlotValue(0), s("caught"));
  Multiname e = pubName("e");
  // Reading by name reaches the same slot 0 that was just written by index.
  EXPECT_EQ(aotGetProperty(frame, scope, &e), s("caught"));

  // No catch variable: a plain Object.
  const AotHandlerRecord untyped{0, 0, 0, 0, 0};
  // A zero variable name skips the search in the body, so a record with no counterpart there is
  // accepted.
  EXPECT_EQ(aotCatchTraits(env, &untyped), objectT);
  ScriptValue plainScope = aotNewCatchObject(frame, objectT);
  EXPECT_EQ(valueObject(plainScope)->traits(), objectT);
  // A record the body does not have is corrupt code.
  const AotHandlerRecord stray{0, 0, 7, 2, 0};
  EXPECT_EQ(prefix(errorOf([&] { aotCatchTraits(env, &stray); })), "Error #1107");
}

// ---- raisers ----------------------------------------------------------------------------

TEST_F(AotSupportTest, RaisersUseTheirErrorNumbers) {
  struct Row {
    const char* what;
    // Each raise is wrapped so that it runs inside errorOf, after the table of rows has been
    // built.
    std::function<void()> raise;
    const char* message;
  };
  const Row rows[] = {
      {"null reference", [&] { aotThrowNullReference(env); },
       "Error #1009: Cannot access a property or method of a null object reference."},
      {"undefined", [&] { aotThrowNullOrUndefined(env, kUndefinedValue); },
       "Error #1010: A term is undefined and has no properties."},
      {"null", [&] { aotThrowNullOrUndefined(env, kNullObjectValue); },
       "Error #1009: Cannot access a property or method of a null object reference."},
      {"not a function", [&] { aotThrowNotAFunction(env); }, "Error #1006: value is not a function."},
      {"not a function, by Toplevel", [&] { aotThrowNotAFunctionIn(toplevel); },
       "Error #1006: value is not a function."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(errorOf(row.raise), row.message);
  }
  EXPECT_EQ(errorOf([&] {
              AotFrame frame(env);
              aotThrowNotAFunctionInFrame(frame);
            }),
            "Error #1006: value is not a function.");
}

// ---- constants and definitions -------------------------------------------------------------

TEST_F(AotSupportTest, StringConstantZeroIsTheEmptyString) {
  EXPECT_EQ(aotStringConstant(pool(), 0), core()->emptyString());
  EXPECT_EQ(aotStringConstant(pool(), 1), str("constant"));
  // The service knows no string 9 and answers null, which is reported as corrupt code; a negative
  // index ends in the same error.
  EXPECT_EQ(prefix(errorOf([&] { aotStringConstant(pool(), 9); })), "Error #1107");
  EXPECT_EQ(prefix(errorOf([&] { aotStringConstant(pool(), -1); })), "Error #1107");
}

TEST_F(AotSupportTest, ADefinitionCellIsLookedUpOnce) {
  Traits* scriptT = type("global", BuiltinType::Other, nullptr, TraitsKind::Script);
  DispatchTable* table = tableOf(scriptT);
  MethodInfo* entry = keep(MethodInfo::create(gc(), 1, src.get(), src->methodRecord({}, 0, 0), 0));
  entry->bindToTraits(scriptT);
  // From here on the findScriptEnv service answers "defined" with this script; until now it gave
  // null.
  script = keep(ScriptEnv::create(gc(), entry, scopeFor(table)));
  ScriptObject* global = plain();
  script->setGlobal(global);

  AotFrame frame(env);
  ScriptObject* first = nullptr;
  // The path is cell 2, multiname 2, "defined", then the script above, whose global is stored in
  // the cell.
  ASSERT_EQ(errorOf([&] { first = aotResolveDefinitionCached(&cells[2], frame); }), "");
  EXPECT_EQ(first, global);
  EXPECT_EQ(cells[2], global);
  EXPECT_EQ(scriptLookups, 1);
  EXPECT_EQ(aotResolveDefinitionCached(&cells[2], frame), global);
  EXPECT_EQ(scriptLookups, 1);  // the cell answered

  EXPECT_EQ(errorOf([&] { aotResolveDefinition(&cells[3], frame); }),
            "Error #1065: Variable missing is not defined.");
  // A failed lookup leaves the cell null, so a later attempt searches again instead of reading a
  // cached failure.
  EXPECT_EQ(cells[3], nullptr);
  EXPECT_EQ(prefix(errorOf([&] { aotResolveDefinition(&cells[0], frame); })), "Error #1107");
}

// ---- creation -----------------------------------------------------------------------------

TEST_F(AotSupportTest, NewObjectKeepsTheFirstOfRepeatedNames) {
  AotFrame frame(env);
  // Six words are three name and value pairs. "a" comes twice, with 1 and then 2, and must keep 1.
  ScriptValue values[] = {s("a"), intToValue(1), s("a"), intToValue(2), s("b"), intToValue(3)};
  ScriptObject* o = nullptr;
  ASSERT_EQ(errorOf([&] { o = aotNewObject(frame, 6, values); }), "");
  EXPECT_EQ(o->getByValue(s("a")), intToValue(1));
  EXPECT_EQ(o->getByValue(s("b")), intToValue(3));
  EXPECT_EQ(o->delegate(), objectProto);
  // With a count of zero the values pointer may be null.
  ScriptObject* empty = aotNewObject(frame, 0, nullptr);
  EXPECT_FALSE(empty->hasByValue(s("a")));
  ScriptValue badName[] = {intToValue(1), intToValue(2)};
  // Names must be strings: the integer in the name position raises 1009. The odd count of 3 below
  // cannot form pairs and is treated as corrupt code.
  EXPECT_EQ(prefix(errorOf([&] { aotNewObject(frame, 2, badName); })), "Error #1009");
  EXPECT_EQ(prefix(errorOf([&] { aotNewObject(frame, 3, values); })), "Error #1107");
}

TEST_F(AotSupportTest, ArgumentsAndArrays) {
  // Arrays stand in as plain objects with index properties.
  envServices.newArray = [](Toplevel*, int32_t count, const ScriptValue* values) {
    ScriptObject* a = ScriptObject::create(gTest->objectTable, gTest->objectProto);
    for (int32_t i = 0; i < count; ++i) a->setByIndex(static_cast<uint32_t>(i), values[i]);
    return a;
  };
  // Holds exactly as many values as the largest count tried. Each value equals its index, so a
  // shifted copy would show at once.
  ScriptValue extra[20];
  for (int32_t i = 0; i < 20; ++i) extra[i] = intToValue(i);
  for (uint32_t count : {0u, 2u, 20u}) {
    SCOPED_TRACE(count);
    ScriptObject* args = nullptr;
    // The receiver is passed apart from the values and must not become an element: index 0 holds
    // extra[0].
    ASSERT_EQ(errorOf([&] { args = aotNewArgumentsOf(env, objectToValue(plain()), extra, count); }), "");
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(args->getByIndex(i), intToValue(static_cast<int32_t>(i)));
    // Nothing may be stored at or past the count.
    EXPECT_FALSE(args->hasByIndex(count));
    EXPECT_TRUE(args->hasByValue(stringToValue(core()->calleeStr)));
  }
  EXPECT_EQ(prefix(errorOf([&] { aotNewArguments(env, extra, -1); })), "Error #1107");
}

TEST_F(AotSupportTest, TypeApplicationNeedsAnObject) {
  AotFrame frame(env);
  // The first word is what the type is applied to and the second the type argument. An integer, a
  // plain object and a count of zero all end in the same error.
  ScriptValue values[] = {intToValue(1), kNullObjectValue};
  EXPECT_EQ(prefix(errorOf([&] { aotApplyTypeArguments(frame, 2, values); })), "Error #1127");
  values[0] = objectToValue(plain());
  EXPECT_EQ(prefix(errorOf([&] { aotApplyTypeArguments(frame, 2, values); })), "Error #1127");
  EXPECT_EQ(prefix(errorOf([&] { aotApplyTypeArguments(frame, 0, values); })), "Error #1127");
  // NOTE: this world has no Vector class, so the call raises; over the builtin library it gives
  // the class of Vector.<T> (VectorTest).
  EXPECT_EQ(prefix(errorOf([&] { aotVectorTraitsFor(intT, toplevel); })), "Error #1009");
}

// Stands for a compiled activation initialiser. It leaves the activation object it was given in
// gRecorded, where the test compares it with the object returned.
ScriptValue recordActivationInit(MethodEnv*, int32_t argc, ScriptValue* argv) {
  gRecorded.receiver = argv[0];
  gRecorded.argc = argc;
  return kUndefinedValue;
}

TEST_F(AotSupportTest, NewFunctionBindsItsScopeAndTheActivationInitialiser) {
  // The instance size must be that of FunctionObject, not of a plain object, or the function's own
  // fields would lie outside its allocation.
  Traits* fnT = keep(Traits::create(src.get(), objectT, static_cast<uint16_t>(sizeof(FunctionObject)), 0, nullptr,
                                    TraitsKind::Instance));
  fnT->setName(ns, str("Function"));
  fnT->setBuiltinType(BuiltinType::Function);
  // Set together with the instance table and prototype below, since aotNewFunction needs a
  // Function class that the fixture does not provide.
  builtins.function_itraits = fnT;
  functionTable = tableOf(fnT);
  envServices.functionInstanceTable = [](Toplevel*) { return gTest->functionTable; };
  envServices.functionPrototype = [](Toplevel*) { return gTest->objectProto; };

  // Method 5 needs an activation whose initialiser is compiled code.
  Traits* act = type("act", BuiltinType::Other, nullptr, TraitsKind::Activation);
  ASSERT_EQ(errorOf([&] { act->resolve(nullptr); }), "");
  MethodInfo* fn = keep(MethodInfo::create(gc(), 5, src.get(), src->methodRecord({}, 0, 0), kMethodNeedActivation));
  fn->setActivationTraits(act);
  // The method index 5 ties three things together: the method itself, this entry, and the
  // activation initialiser registered for it below.
  src->methods[5] = fn;
  ActivationInitializerEntry init;
  init.genericEntry = &recordActivationInit;
  init.entry.function = reinterpret_cast<void*>(&recordActivationInit);
  // An index distinct from the function's own 5, so the check below shows that the initialiser's
  // method was made from this record.
  init.methodIndex = 9;
  src->activationInits[5] = init;

  ScriptObject* scopeObject = plain();
  ScriptValue scopes[1] = {objectToValue(scopeObject)};
  FunctionObject* f = nullptr;
  ASSERT_EQ(errorOf([&] { f = aotNewFunction(env, 5, scopes, 0, 1, scopes); }), "");
  // The declaring scope: the caller's chain plus the scope stack's types.
  ScopeTypeChain* declaring = fn->declaringScope();
  ASSERT_NE(declaring, nullptr);
  // The caller's chain is empty and one scope is on the stack: 0 + 1 = 1. Its type is Object
  // because scopeObject is a plain object.
  EXPECT_EQ(declaring->size(), 1u);
  EXPECT_EQ(declaring->scopeTraitsAt(0), objectT);
  MethodInfo* initializer = act->initializer();
  ASSERT_NE(initializer, nullptr);
  EXPECT_EQ(initializer->methodIndex(), 9);
  EXPECT_EQ(act->scopeTypes(), declaring);
  MethodEnv* fenv = f->functionMethodEnv();
  ASSERT_NE(fenv, nullptr);
  // The environment holds the scope object itself, whereas the declaring scope holds only its
  // type.
  EXPECT_EQ(fenv->scope()->scope(0), scopes[0]);

  // A second closure keeps both.
  ASSERT_EQ(errorOf([&] { aotNewFunction(env, 5, scopes, 0, 1, scopes); }), "");
  // The declaring scope and the initialiser belong to the method, not to the closure. They are
  // made on the first creation and must be reused, as earlier closures refer to them.
  EXPECT_EQ(fn->declaringScope(), declaring);
  EXPECT_EQ(act->initializer(), initializer);

  // The activation of the function's own environment runs the initialiser.
  ScriptObject* activation = nullptr;
  ASSERT_EQ(errorOf([&] { activation = aotNewActivation(fenv); }), "");
  EXPECT_EQ(activation->traits(), act);
  EXPECT_EQ(gRecorded.receiver, objectToValue(activation));
  EXPECT_EQ(gRecorded.argc, 0);

  // No method is registered under 6.
  EXPECT_EQ(prefix(errorOf([&] { aotNewFunction(env, 6, scopes, 0, 1, scopes); })), "Error #1107");
  // Here the fourth argument, 2, is larger than the fifth, 1, and the call is refused.
  EXPECT_EQ(prefix(errorOf([&] { aotNewFunction(env, 5, scopes, 2, 1, scopes); })), "Error #1107");
}

// ---- late names and calls --------------------------------------------------------------------

TEST_F(AotSupportTest, LateNamesUseTheKeyObjectOnlyOnADictionary) {
  AotFrame frame(env);
  // The name part is left null; the key passed with each late call takes its place.
  Multiname late(ns, nullptr, Multiname::kRuntimeName);
  ScriptObject* key = plain();

  Traits* dictT = type("Dictionary", BuiltinType::Other, objectT);
  dictT->setFlag(kTraitsDynamic, true);
  // With this flag on the traits, the object key must arrive as the same word and not as its text.
  dictT->setFlag(kTraitsTableByPointer, true);
  KeyRecorder* dict = keep(allocate<KeyRecorder>(tableOf(dictT)));
  ScriptValue d = objectToValue(dict);
  EXPECT_EQ(aotGetPropertyLate(frame, d, &late, objectToValue(key)), intToValue(42));
  EXPECT_EQ(gRecorded.key, objectToValue(key));
  aotSetPropertyLate(frame, d, &late, objectToValue(key), intToValue(5));
  EXPECT_EQ(gRecorded.key, objectToValue(key));
  EXPECT_EQ(gRecorded.value, intToValue(5));
  // The set above left the same key here, so without clearing it the check after the delete would
  // pass even if deleteByValue had not run.
  gRecorded.key = 0;
  EXPECT_EQ(aotDeletePropertyLate(frame, d, &late, objectToValue(key)), 1);
  EXPECT_EQ(gRecorded.key, objectToValue(key));

  // An ordinary object takes the name's text: 7 and "7" meet.
  ScriptObject* o = plain();
  o->setByValue(s("7"), s("seven"));
  ScriptValue v = 0;
  // The integer 7 becomes the name "7" and finds the value stored under that text.
  ASSERT_EQ(errorOf([&] { v = aotGetPropertyLate(frame, objectToValue(o), &late, intToValue(7)); }), "");
  EXPECT_EQ(v, s("seven"));
  aotSetPropertyLate(frame, objectToValue(o), &late, s("k"), intToValue(3));
  EXPECT_EQ(o->getByValue(s("k")), intToValue(3));
  EXPECT_EQ(aotDeletePropertyLate(frame, objectToValue(o), &late, s("k")), 1);
  EXPECT_FALSE(o->hasByValue(s("k")));
}

TEST_F(AotSupportTest, CallPropertyLexGivesDynamicFunctionsTheNullReceiver) {
  AotFrame frame(env);
  Traits* fnT = type("Recorder", BuiltinType::Other, objectT);
  CallRecorder* fn = keep(allocate<CallRecorder>(tableOf(fnT)));
  ScriptObject* o = plain();
  o->setByValue(s("f"), objectToValue(fn));
  Multiname f = pubName("f");

  // The count of 2 given to aotCallProperty includes the receiver, while the function's own argc
  // does not, hence the answer 1.
  ScriptValue argv[2] = {objectToValue(o), intToValue(9)};
  EXPECT_EQ(aotCallProperty(frame, &f, 2, argv), intToValue(1));
  EXPECT_EQ(gRecorded.receiver, objectToValue(o));
  EXPECT_EQ(gRecorded.argc, 1);

  // A fresh array, so nothing the first call may have done to argv can influence this one.
  ScriptValue lexArgv[2] = {objectToValue(o), intToValue(9)};
  EXPECT_EQ(aotCallPropertyLex(frame, &f, 2, lexArgv), intToValue(1));
  // The same function and object as above; only the lexical form replaces the receiver by null.
  EXPECT_EQ(gRecorded.receiver, kNullObjectValue);

  Multiname missing = pubName("missing");
  ScriptValue missingArgv[1] = {objectToValue(o)};
  // The object is dynamic, so the missing name does not fail as a lookup; calling what it gave
  // does.
  EXPECT_EQ(errorOf([&] { aotCallPropertyLex(frame, &missing, 1, missingArgv); }),
            "Error #1006: value is not a function.");
}

TEST_F(AotSupportTest, CallAndConstructOfNonObjects) {
  AotFrame frame(env);
  ScriptValue argv[1] = {kNullObjectValue};
  // The integer is refused as a callee before the null receiver matters.
  EXPECT_EQ(errorOf([&] { aotCallValue(frame, intToValue(1), 1, argv); }), "Error #1006: value is not a function.");
  EXPECT_EQ(prefix(errorOf([&] { aotConstructValue(frame, kUndefinedValue, 1, argv); })), "Error #1007");
  Traits* fnT = type("Recorder", BuiltinType::Other, objectT);
  CallRecorder* fn = keep(allocate<CallRecorder>(tableOf(fnT)));
  ScriptValue args[3] = {intToValue(0), intToValue(1), intToValue(2)};
  // Three words including the receiver leave two arguments.
  EXPECT_EQ(aotCallValue(frame, objectToValue(fn), 3, args), intToValue(2));
  EXPECT_EQ(gRecorded.receiver, intToValue(0));
}

TEST_F(AotSupportTest, PlusTakesDefaultValuesWhereTheInterpreterTakesStringForms) {
  // valueOf gives 42, toString gives "str".
  const ObjectRuntimeServices* previous = objectRuntimeServices();
  ObjectRuntimeServices services = previous ? *previous : ObjectRuntimeServices{};
  // Static so that the captureless lambda below can use it. It is assigned separately because each
  // run needs a string of its own core.
  static String* text = nullptr;
  text = str("str");
  services.callPublicMethod = [](ScriptObject*, String* name) -> ScriptValue {
    return utf8(name) == "valueOf" ? intToValue(42) : stringToValue(text);
  };
  // Points at a local, so the previous services must be put back before the test returns.
  setObjectRuntimeServices(&services);
  ScriptValue o = objectToValue(plain());
  // valueAdd asks the object for its default value, 42, even when the other side is a string;
  // interpValueAdd takes the string form there, "str".
  EXPECT_EQ(utf8(valueToString(core(), valueAdd(core(), o, s("!")))), "42!");
  EXPECT_EQ(utf8(valueToString(core(), interpValueAdd(core(), o, s("!")))), "str!");
  EXPECT_EQ(utf8(valueToString(core(), valueAdd(core(), s("!"), o))), "!str");
  EXPECT_EQ(valueAdd(core(), o, intToValue(1)), intToValue(43));
  // With a number on the other side the two agree: 42 + 1 = 43.
  EXPECT_EQ(interpValueAdd(core(), o, intToValue(1)), intToValue(43));
  EXPECT_EQ(valueNegate(core(), o), intToValue(-42));
  // A Date joins as text on either side, before any default value.
  Traits* dateT = type("Date", BuiltinType::Date, objectT);
  ScriptValue date = objectToValue(keep(ScriptObject::create(tableOf(dateT), nullptr)));
  // If the Date gave its valueOf result, 42, this would be 43; the text form wins even against a
  // number.
  EXPECT_EQ(utf8(valueToString(core(), valueAdd(core(), intToValue(1), date))), "1str");
  EXPECT_EQ(utf8(valueToString(core(), valueAdd(core(), date, intToValue(1)))), "str1");
  setObjectRuntimeServices(previous);
}

TEST_F(AotSupportTest, JitteredCallsStillCall) {
  // Set in place in the already installed services, so the calls below take the path with a delay
  // of 50 microseconds.
  poolServices.timingJitterMicros = [](VmCore*) -> uint32_t { return 50; };
  Traits* fnT = type("Recorder", BuiltinType::Other, objectT);
  CallRecorder* fn = keep(allocate<CallRecorder>(tableOf(fnT)));
  ScriptValue argv[2] = {intToValue(5), intToValue(6)};
  // The count excludes the receiver here, unlike in aotCallProperty: argv has two words and argc
  // is 1.
  EXPECT_EQ(callWithTimingJitter(fn, 1, argv), intToValue(1));
  EXPECT_EQ(gRecorded.receiver, intToValue(5));
  // Without arguments the receiver defaults to the null object.
  EXPECT_EQ(callWithTimingJitter(fn), intToValue(0));
  EXPECT_EQ(gRecorded.receiver, kNullObjectValue);
  // This form takes an arbitrary value and so has to check that it is callable, which is why it
  // needs the toplevel to raise from.
  EXPECT_EQ(callWithTimingJitter(toplevel, objectToValue(fn), 1, argv), intToValue(1));
  EXPECT_EQ(errorOf([&] { callWithTimingJitter(toplevel, intToValue(1), 1, argv); }),
            "Error #1006: value is not a function.");
}

TEST_F(AotSupportTest, NumberIndexesOutsideTheIndexRangeBecomeNames) {
  AotFrame frame(env);
  ScriptObject* o = plain();
  ScriptValue v = objectToValue(o);
  aotSetNumberIndexedValue(frame, v, 5.0, intToValue(1));
  // 4294967296 is 2^32, one more than a 32-bit unsigned index can hold, so it is stored under its
  // decimal text. 1.5 is no whole number and -1 is negative, and they become names as well.
  aotSetNumberIndexedValue(frame, v, 4294967296.0, intToValue(2));
  aotSetNumberIndexedValue(frame, v, 1.5, intToValue(3));
  aotSetIntIndexedValue(frame, v, -1, intToValue(4));
  aotSetUintIndexedValue(frame, v, 7, intToValue(5));
  EXPECT_EQ(o->getByValue(s("5")), intToValue(1));
  EXPECT_EQ(o->getByValue(s("4294967296")), intToValue(2));
  EXPECT_EQ(o->getByValue(s("1.5")), intToValue(3));
  EXPECT_EQ(o->getByValue(s("-1")), intToValue(4));
  // 2^31 is past the signed 32-bit range but fits the unsigned one; the numeric read below must
  // meet the value stored under its text.
  o->setByValue(s("2147483648"), intToValue(6));
  EXPECT_EQ(aotGetNumberIndexedValue(frame, v, 5.0), intToValue(1));
  EXPECT_EQ(aotGetNumberIndexedValue(frame, v, 2147483648.0), intToValue(6));
  EXPECT_EQ(aotGetNumberIndexedValue(frame, v, 1.5), intToValue(3));
  EXPECT_EQ(aotGetIntIndexedValue(frame, v, -1), intToValue(4));
  EXPECT_EQ(aotGetUintIndexedValue(frame, v, 7), intToValue(5));
  // These forms take an object pointer instead of a value and must find the same properties.
  EXPECT_EQ(aotGetIntProperty(frame, o, -1), intToValue(4));
  EXPECT_EQ(aotGetNumberProperty(frame, o, 4294967296.0), intToValue(2));
  aotSetIntProperty(frame, o, 9, intToValue(8));
  // Written through the signed form and read through the unsigned one: both must reach index 9.
  EXPECT_EQ(aotGetUintProperty(frame, o, 9), intToValue(8));
  // Primitives cannot take properties.
  EXPECT_EQ(prefix(errorOf([&] { aotSetUintIndexedValue(frame, intToValue(3), 0, intToValue(1)); })),
            "Error #1056");
  EXPECT_EQ(prefix(errorOf([&] { aotGetIntIndexedValue(frame, kUndefinedValue, 0); })), "Error #1010");
}

TEST_F(AotSupportTest, MethodEnvironmentsOfValuesNeedAValue) {
  AotFrame frame(env);
  // Null and undefined have no dispatch table, so they must be refused before the index is used.
  EXPECT_EQ(prefix(errorOf([&] { aotMethodEnvOfValue(frame, 0, kNullObjectValue); })), "Error #1009");
  EXPECT_EQ(prefix(errorOf([&] { aotMethodEnvOfValue(frame, 0, kUndefinedValue); })), "Error #1010");
  // A table without that environment is corrupt code.
  EXPECT_EQ(prefix(errorOf([&] { aotMethodEnvOfValue(frame, 5, objectToValue(plain())); })), "Error #1107");
  objectTable->setMethodEnv(0, env);
  // The same table gives environment 0 once it has been filled in.
  EXPECT_EQ(aotMethodEnvOfValue(frame, 0, objectToValue(plain())), env);
}

TEST_F(AotSupportTest, ATagFourWordOffTheFloatPagesHasNoDispatchTable) {
  // A page whose kind byte is not the float page's.
  alignas(4096) static uint8_t page[4096] = {};
  // The page is aligned to 4096 so that its start can be found from an address inside it, and an
  // offset of 64 leaves the low bits free for the tag.
  ScriptValue stray = reinterpret_cast<ScriptValue>(page + 64) | TAG_SPECIAL;
  // The test depends on this: the tag alone would suggest a float, and only the page's kind byte
  // rules it out.
  ASSERT_FALSE(isFloatValue(stray));
  EXPECT_EQ(prefix(errorOf([&] { toplevel->dispatchTableOf(stray); })), "Error #1009");
}

TEST_F(AotSupportTest, DeletingFromAnXmlListIsRefused) {
  AotFrame frame(env);
  Traits* listT = type("XMLList", BuiltinType::XMLList, objectT);
  ScriptObject* list = keep(ScriptObject::create(tableOf(listT), nullptr));
  EXPECT_EQ(prefix(errorOf([&] { aotCheckDeleteOperand(frame, objectToValue(list)); })), "Error #1119");
  Multiname late(ns, nullptr, Multiname::kRuntimeName);
  // The late delete makes the same check itself, so it fails before the name "a" is looked at.
  EXPECT_EQ(prefix(errorOf([&] { aotDeletePropertyLate(frame, objectToValue(list), &late, s("a")); })),
            "Error #1119");
  // Zero means that the operand may be deleted from.
  EXPECT_EQ(aotCheckDeleteOperand(frame, objectToValue(plain())), 0);
}

TEST_F(AotSupportTest, TypeTestsNeedAClass) {
  EXPECT_EQ(prefix(errorOf([&] { aotIsTypeLate(env, intToValue(1), kNullObjectValue); })), "Error #1009");
  EXPECT_EQ(prefix(errorOf([&] { aotIsTypeLate(env, intToValue(1), kUndefinedValue); })), "Error #1010");
  // An integer and a plain object are both values, but neither is a class, so they give 1041 and
  // not the null or undefined errors.
  EXPECT_EQ(prefix(errorOf([&] { aotAsTypeLate(env, intToValue(1), intToValue(3)); })), "Error #1041");
  EXPECT_EQ(prefix(errorOf([&] { aotAsTypeLate(env, intToValue(1), objectToValue(plain())); })), "Error #1041");
}

TEST_F(AotSupportTest, CoercionChecks) {
  ScriptObject* o = plain();
  EXPECT_EQ(errorOf([&] {
              aotCoerce(env, objectToValue(o), objectT);
              // Null and undefined pass a check against String, though neither is one.
              aotCoerce(env, kNullObjectValue, stringT);
              aotCoerce(env, kUndefinedValue, stringT);
            }),
            "");
  EXPECT_EQ(prefix(errorOf([&] { aotCoerce(env, objectToValue(o), stringT); })), "Error #1034");
  Namespace* n = core()->publicNamespace();
  EXPECT_EQ(aotCoerceNamespace(env, namespaceToValue(n)), n);
  EXPECT_EQ(aotCoerceNamespace(env, kNullNamespaceValue), nullptr);
  // Undefined and the null namespace both become a null pointer, while a string is refused rather
  // than turned into a namespace.
  EXPECT_EQ(aotCoerceNamespace(env, kUndefinedValue), nullptr);
  EXPECT_EQ(prefix(errorOf([&] { aotCoerceNamespace(env, s("ns")); })), "Error #1034");
  // Undefined becomes a null String and not the text "undefined".
  EXPECT_EQ(aotCoerceToString(env, kUndefinedValue), nullptr);
  EXPECT_EQ(utf8(aotCoerceToString(env, intToValue(12))), "12");
  // Concatenation, on the other hand, spells a null String out as "null".
  EXPECT_EQ(utf8(aotConcatStrings(env, str("a"), nullptr)), "anull");
}

TEST_F(AotSupportTest, FindPropertyStrictRaisesForUnknownNames) {
  AotFrame frame(env);
  ScriptValue scopes[1] = {objectToValue(plain())};
  Multiname missing = pubName("missing");
  // Neither the single scope object nor the findScriptEnv service knows "missing", so the search
  // ends in 1065.
  EXPECT_EQ(errorOf([&] { aotFindPropertyStrict(frame, &missing, scopes, 1, -1); }),
            "Error #1065: Variable missing is not defined.");
  // One scope is passed, so a last argument of 1 is out of range and counts as corrupt code, while
  // the -1 used above is accepted.
  EXPECT_EQ(prefix(errorOf([&] { aotFindPropertyStrict(frame, &missing, scopes, 1, 1); })), "Error #1107");
}

}  // namespace
}  // namespace qz::test
