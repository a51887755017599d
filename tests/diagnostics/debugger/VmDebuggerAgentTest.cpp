// The VM debugger's line tables and step decisions: the scan of method
// bodies for their files, lines, functions and register names, its stops
// at instructions it cannot measure, the line sets' growth, and the step
// state's halting table; the trace listener's calls by level.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/debugger/VmDebuggerAgent.h"
#include "support/vm/ByteCodeAssembler.h"
#include "support/vm/ByteCodeWorld.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/NativeCall.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

const std::vector<std::string> kStrings = {"", "A.as", "B.as", "count", "x"};

std::string stringAt(const void* context, uint32_t index) {
  return (*static_cast<const std::vector<std::string>*>(context))[index];
}

// A body record: the four header counts, the code length, the code.
std::vector<uint8_t> bodyOf(const std::string& code) {
  const test::Symbols symbols{{"a", 1}, {"b", 2}, {"count", 3}, {"x", 4}};
  const std::vector<uint8_t> bytes = test::assemble(code, symbols).code;
  std::vector<uint8_t> out = {2, 5, 0, 1};
  uint32_t n = static_cast<uint32_t>(bytes.size());
  do {
    out.push_back(static_cast<uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    n >>= 7;
  } while (n);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

AbcDebugInfo scan(const std::vector<std::vector<uint8_t>>& bodies, const std::vector<std::string>& names) {
  // One buffer, as a block's bodies lie in its bytes.
  std::vector<uint8_t> all;
  std::vector<size_t> at;
  for (const auto& b : bodies) {
    at.push_back(all.size());
    all.insert(all.end(), b.begin(), b.end());
  }
  static std::vector<uint8_t> keep;
  keep = all;
  AbcScanInput in;
  for (size_t p : at) in.bodies.push_back(keep.data() + p);
  in.methodNames = names;
  in.end = keep.data() + keep.size();
  in.stringCount = static_cast<uint32_t>(kStrings.size());
  in.stringAt = &stringAt;
  in.context = &kStrings;
  return scanAbcDebugInfo(in);
}

TEST(VmDebuggerAgentTest, ScanFindsFilesLinesFunctionsAndRegisterNames) {
  const AbcDebugInfo info = scan(
      {bodyOf(R"(
          debugfile a
          debug 1 count 1 0
          debug 1 x 2 0
          debugline 3
          getlocal1
          lookupswitch done done done
        done:
          debugline 5
          debugfile b
          debugline 7
          returnvoid)"),
       bodyOf(R"(
          debugfile a
          debugline 12
          debugline 10
          returnvoid)")},
      {"first", "second"});
  ASSERT_EQ(info.files.size(), 2u);
  EXPECT_EQ(info.files[0].name, "A.as");
  EXPECT_EQ(info.files[0].lines.members(), (std::vector<uint32_t>{3, 5, 10, 12}));
  EXPECT_EQ(info.files[1].lines.members(), (std::vector<uint32_t>{7}));
  ASSERT_EQ(info.files[0].functions.size(), 2u);
  EXPECT_EQ(info.files[0].functions[0].name, "first");
  EXPECT_EQ(info.files[0].functions[0].firstLine, 3u);
  EXPECT_EQ(info.files[0].functions[0].lastLine, 5u);
  EXPECT_EQ(info.files[0].functions[1].firstLine, 10u);
  EXPECT_EQ(info.files[0].functions[1].lastLine, 12u);
  ASSERT_EQ(info.registerNames.count(0), 1u);
  EXPECT_EQ(info.registerNames.at(0), (std::vector<std::string>{"", "count", "x"}));
}

TEST(VmDebuggerAgentTest, AnUnmeasurableInstructionEndsItsBodysScanOnly) {
  // 0x33 has no length in the opcode table; a string index past the table
  // names nothing; a lookupswitch whose cases run past the code stops too.
  const AbcDebugInfo info = scan(
      {bodyOf("debugfile a\ndebugline 4\n.byte 0x33\ndebugline 6\nreturnvoid"),
       bodyOf("debugfile b\ndebugline 8\ndebugfile 99\ndebugline 9\nreturnvoid"),
       bodyOf("debugfile a\ndebugline 20\n.byte 0x1b 0 0 0 5\ndebugline 21\nreturnvoid")},
      {"one", "two", "three"});
  ASSERT_EQ(info.files.size(), 2u);
  EXPECT_EQ(info.files[0].lines.members(), (std::vector<uint32_t>{4, 20}));
  // The bad file index leaves the current file as it was.
  EXPECT_EQ(info.files[1].lines.members(), (std::vector<uint32_t>{8, 9}));
}

TEST(VmDebuggerAgentTest, LineSetsGrowByDoublingAndAnswerFalseBeyondThem) {
  LineBitSet set;
  EXPECT_FALSE(set.test(5));
  set.set(5);
  EXPECT_EQ(set.wordCount(), 4u);
  set.set(1000);
  EXPECT_EQ(set.wordCount(), 16u);
  EXPECT_TRUE(set.test(1000));
  EXPECT_FALSE(set.test(999));
  EXPECT_FALSE(set.test(1u << 20));
  set.clear(5);
  EXPECT_EQ(set.members(), (std::vector<uint32_t>{1000}));
}

struct StepRow {
  const char* what;
  int command;  ///< 0 into, 1 over, 2 out
  int32_t at;   ///< depth of the command
  int32_t depth;
  bool returned;
  bool halts;
};

TEST(VmDebuggerAgentTest, TheStepStateHaltsWhereEachCommandMeans) {
  const StepRow rows[] = {
      {"into: a deeper line", 0, 3, 4, false, true},
      {"into: a line here", 0, 3, 3, false, true},
      {"into: a return here", 0, 3, 3, true, false},
      {"into: back in the caller", 0, 3, 2, true, true},
      {"over: a deeper line", 1, 3, 4, false, false},
      {"over: the next line here", 1, 3, 3, false, true},
      {"over: back in the caller", 1, 3, 2, true, true},
      {"out: the next line here", 2, 3, 3, false, false},
      {"out: a deeper line", 2, 3, 4, false, false},
      {"out: back in the caller", 2, 3, 2, true, true},
      {"out at depth 1: a line here", 2, 1, 1, false, false},
      {"out at depth 1: the return", 2, 1, 0, true, true},
  };
  for (const StepRow& r : rows) {
    VmStepState s;
    if (r.command == 0) s.into(r.at);
    else if (r.command == 1) s.over(r.at);
    else s.out(r.at);
    EXPECT_EQ(s.halts(r.depth, r.returned), r.halts) << r.what;
  }
  EXPECT_FALSE(VmStepState{}.halts(1, false));
  VmStepState out;
  out.out(1);
  EXPECT_EQ(out.target, 0);
}

// ---- the trace listener ----------------------------------------------------------------------------

class QuietOwner final : public VmDebuggerOwner {
 public:
  void onNewSourceFiles(AbcDebugInfo&, const std::vector<size_t>&) override {}
  uint32_t scriptIdOf(const std::string&) override { return 0; }
  bool isBreakpoint(uint32_t, uint32_t) override { return false; }
  void atLine() override {}
  void runHalt(int32_t) override {}
  bool attached() override { return true; }
};

std::vector<std::string>& heard() {
  static std::vector<std::string> calls;
  return calls;
}

std::string plain(String* s) { return s ? utf8String(s) : std::string("<null>"); }

void listen(ScriptObject*, String* file, int32_t line, String* method, String* args, MethodEnv*) {
  heard().push_back(plain(file) + ":" + std::to_string(line) + " " + plain(method) + "(" + plain(args) + ")");
}

void listenAndThrow(ScriptObject* self, String* file, int32_t line, String* method, String* args, MethodEnv* env) {
  listen(self, file, line, method, args, env);
  throwError(env, ErrorId::NullObjectReference);
}

class TraceListenerTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    heard().clear();
    const test::FunctionDecl decl{.params = {stringType(), intType(), stringType(), stringType()}};
    compiled("listener", decl, reinterpret_cast<void*>(&listen), &aotBridge<&listen>);
    compiled("thrower", decl, reinterpret_cast<void*>(&listenAndThrow), &aotBridge<&listenAndThrow>);
    stringSymbol("file", "T.as");
    qname("callee");
    // caller(n): line 5 calls callee(n), line 6 adds one; callee(n): line 9.
    function("caller", {.params = {intType()}, .ret = intType()}, R"(
        getlocal0
        pushscope
        debugfile file
        debugline 5
        findpropstrict callee
        getlocal1
        callproperty callee 1
        debugline 6
        increment_i
        returnvalue)");
    function("callee", {.params = {intType()}, .ret = intType()}, R"(
        getlocal0
        pushscope
        debugfile file
        debugline 9
        getlocal1
        returnvalue)");
    agent_ = std::make_unique<VmDebuggerAgent>(core(), owner_);
    core()->setDebugger(agent_.get());
    load();
  }
  void TearDown() override {
    core()->setDebugger(nullptr);
    agent_.reset();
    ByteCodeWorld::TearDown();
  }
  ScriptObject* closure(const char* name) { return valueObject(get(scriptGlobal(), name)); }

  QuietOwner owner_;
  std::unique_ptr<VmDebuggerAgent> agent_;
};

// Each listener level hears what it names: methods from 1, their arguments
// at 2 and 4, lines from 3; at 0, and with no listener, nothing.
TEST_F(TraceListenerTest, TheListenerHearsMethodsAndLinesByItsLevel) {
  struct Row {
    int32_t level;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {0, {}},
      {1, {":0 global/caller()", ":0 global/callee()"}},
      {2, {":0 global/caller(7)", ":0 global/callee(7)"}},
      {3,
       {":0 global/caller()", "T.as:5 global/caller()", ":0 global/callee()", "T.as:9 global/callee()",
        "T.as:6 global/caller()"}},
      {4,
       {":0 global/caller(7)", "T.as:5 global/caller()", ":0 global/callee(7)", "T.as:9 global/callee()",
        "T.as:6 global/caller()"}},
  };
  agent_->setTraceListener(closure("listener"));
  for (const Row& row : rows) {
    heard().clear();
    agent_->setTraceLevel(row.level, true);
    EXPECT_EQ(agent_->traceLevel(true), row.level);
    EXPECT_EQ(number(callGlobal("caller", {num(7)})), 8);
    EXPECT_EQ(heard(), row.calls) << "level " << row.level;
  }
  // The console level is the other target's and writes no listener call.
  EXPECT_EQ(agent_->traceLevel(false), 0);
  agent_->setTraceListener(nullptr);
  heard().clear();
  EXPECT_EQ(number(callGlobal("caller", {num(7)})), 8);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(agent_->traceListener(), nullptr);
}

// The console's method trace at level 2 shows an interpreted method's
// arguments (its registers are in its node before the entry is told).
TEST_F(TraceListenerTest, TheConsoleTraceAtLevelTwoShowsTheArguments) {
  agent_->setConsoleTraceLevel(2);
  EXPECT_EQ(number(callGlobal("caller", {num(7)})), 8);
  EXPECT_NE(consoleText().find(" AVMINF: MTHD global/caller (7)\n"), std::string::npos) << consoleText();
  EXPECT_NE(consoleText().find(" AVMINF: MTHD global/callee (7)\n"), std::string::npos) << consoleText();
}

// What the listener throws is dropped: the traced code runs on.
TEST_F(TraceListenerTest, AListenerThatThrowsLeavesTheTracedCodeRunning) {
  agent_->setTraceListener(closure("thrower"));
  agent_->setTraceLevel(1, true);
  EXPECT_EQ(number(callGlobal("caller", {num(2)})), 3);
  EXPECT_EQ(heard(), (std::vector<std::string>{":0 global/caller()", ":0 global/callee()"}));
}

// ---- evaluation of operators and calls ------------------------------------------------------------

std::function<void()>& probeHook() {
  static std::function<void()> hook;
  return hook;
}

// Runs the test's hook with this compiled frame innermost, as a halt does.
void probe(ScriptObject*, MethodEnv*) {
  if (probeHook()) probeHook()();
}

void boom(ScriptObject*, MethodEnv* env) { throwError(env, ErrorId::NullObjectReference); }

// One variable record as text: "parent name type flags value" (parent 0 or
// "p" for an object's id).
std::string readRecord(DebuggerMessageReader& in) {
  const uint64_t parent = in.u64();
  const std::string name = in.str();
  const uint16_t type = in.u16();
  const uint32_t flags = in.u32();
  std::string value;
  switch (type) {
    case 0: case 2: value = in.str(); break;
    case 1: value = in.u8() ? "true" : "false"; break;
    case 3: {
      (void)in.u64();
      (void)in.u32();
      (void)in.u16();
      (void)in.u16();
      value = "object " + in.str();
      break;
    }
    default: break;
  }
  char head[64];
  std::snprintf(head, sizeof head, "%s %s %u %x ", parent ? "p" : "0", name.c_str(), unsigned(type), unsigned(flags));
  return head + value;
}

class EvaluationTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    compiled("probe", {}, reinterpret_cast<void*>(&probe), &aotBridge<&probe>);
    compiled("boom", {}, reinterpret_cast<void*>(&boom), &aotBridge<&boom>);
    qname("probe");
    scriptTrait(abcgen::Trait::slot(qname("kid"), 0, qname("Array")));
    scriptTrait(abcgen::Trait::slot(qname("note"), 0, stringType()));
    function("twice", {.params = {intType()}, .ret = intType()}, "getlocal1\ngetlocal1\nadd\nreturnvalue");
    function("outer", {}, "getlocal0\npushscope\nfindpropstrict probe\ncallpropvoid probe 0\nreturnvoid");
    agent_ = std::make_unique<VmDebuggerAgent>(core(), owner_);
    core()->setDebugger(agent_.get());
    load();
  }
  void TearDown() override {
    probeHook() = nullptr;
    core()->setDebugger(nullptr);
    agent_.reset();
    ByteCodeWorld::TearDown();
  }
  static DebuggerTypedValue typed(const char* type, const std::string& value) {
    return parseDebuggerTypedValue(type, value, true);
  }
  DebuggerTypedValue object(ScriptValue v) {
    agent_->remember(v);
    return typed("object", std::to_string(static_cast<uint64_t>(v)));
  }
  std::string op(uint32_t code, const DebuggerTypedValue& a, const DebuggerTypedValue& b) {
    DebuggerMessageWriter w;
    w.begin(57);
    agent_->writeOperator(w, code, a, b);
    const std::vector<uint8_t>& bytes = w.finish();
    DebuggerMessageReader in(bytes.data() + 8, bytes.size() - 8);
    return readRecord(in);
  }
  std::string call(const DebuggerTypedValue& receiver, const char* name, const std::vector<DebuggerTypedValue>& args,
                   bool construct = false) {
    DebuggerMessageWriter w;
    w.begin(54);
    agent_->writeCall(w, 0, receiver, name, args, construct);
    const std::vector<uint8_t>& bytes = w.finish();
    DebuggerMessageReader in(bytes.data() + 8, bytes.size() - 8);
    return readRecord(in);
  }

  QuietOwner owner_;
  std::unique_ptr<VmDebuggerAgent> agent_;
};

// The four operators on values the halt reported, an operator that throws
// (its text, flagged 0x40000), an unknown operator, and an id the halt did
// not report (undefined).
TEST_F(EvaluationTest, OperatorsEvaluateIsInstanceofInAndAs) {
  std::vector<std::string> got;
  probeHook() = [&] {
    ScriptValue error = construct(BuiltinClass::Error, {s("made")});
    const DebuggerTypedValue err = object(error);
    const DebuggerTypedValue errorClass = object(classValue(BuiltinClass::Error));
    const DebuggerTypedValue numberClass = object(classValue(BuiltinClass::Number));
    got = {
        op(0, typed("number", "5"), numberClass),
        op(0, typed("string", "5"), numberClass),
        op(1, err, errorClass),
        op(1, err, numberClass),
        op(2, typed("string", "message"), err),
        op(2, typed("string", "nothing"), err),
        op(3, err, errorClass),
        op(3, err, numberClass),
        op(0, typed("number", "5"), typed("number", "1")),
        op(9, err, errorClass),
        op(0, typed("object", "123456"), errorClass),
    };
  };
  callGlobal("outer");
  const std::vector<std::string> expected = {
      "0  1 0 true",       "0  1 0 false",  "0  1 0 true",          "0  1 0 false",
      "0  1 0 true",       "0  1 0 false",  "0  3 0 object Error",  "0  5 0 ",
      "0  2 40000 TypeError: Error #1041: The right-hand side of operator must be a class.",
      "0  6 0 ",
      "0  1 0 false",
  };
  EXPECT_EQ(got, expected);
}

// A member read with getters (34's flag 1) runs the getter; without the
// flag an accessor is no slot to read, and nothing is written.
TEST_F(EvaluationTest, AMemberReadWithGettersRunsTheGetter) {
  std::vector<std::string> got;
  probeHook() = [&] {
    ScriptValue list = array({num(1), num(2), num(3)});
    agent_->remember(list);
    for (uint32_t flags : {1u, 0u}) {
      DebuggerMessageWriter w;
      w.begin(30);
      agent_->writeValue(w, static_cast<uint64_t>(list), "length", flags);
      const std::vector<uint8_t>& bytes = w.finish();
      DebuggerMessageReader in(bytes.data() + 8, bytes.size() - 8);
      got.push_back(in.remaining() ? readRecord(in) : "nothing");
    }
  };
  callGlobal("outer");
  EXPECT_EQ(got, (std::vector<std::string>{"p length 0 0 3", "nothing"}));
}

// A store the debugger asks for converts to the slot's type; one that does
// not fit is refused and leaves the slot as it was, and its error stays the
// debugger's (the halted code runs on).
TEST_F(EvaluationTest, AStoreThatDoesNotFitItsSlotIsRefused) {
  bool refused = false, stored = false;
  probeHook() = [&] {
    ScriptValue global = scriptGlobal();
    agent_->remember(global);
    refused = !agent_->setValue(static_cast<uint64_t>(global), "kid", typed("number", "5"));
    stored = agent_->setValue(static_cast<uint64_t>(global), "note", typed("number", "5"));
  };
  callGlobal("outer");
  EXPECT_TRUE(refused);
  EXPECT_TRUE(stored);
  EXPECT_TRUE(isNullValue(get(scriptGlobal(), "kid")));
  EXPECT_EQ(text(get(scriptGlobal(), "note")), "5");
}

// Calls by name: through the frame's scopes to the block's global when the
// receiver is no object, on a reported object, a construction, a callee
// that throws and a name that is no function (their texts, flagged).
TEST_F(EvaluationTest, CallsAndConstructionsRunForTheDebugger) {
  std::vector<std::string> got;
  probeHook() = [&] {
    ScriptValue error = construct(BuiltinClass::Error, {s("made")});
    got = {
        call(typed("undefined", ""), "twice", {typed("number", "21")}),
        call(object(error), "toString", {}),
        call(typed("undefined", ""), "Error", {typed("string", "new one")}, true),
        call(typed("undefined", ""), "boom", {}),
        call(typed("undefined", ""), "missing", {}),
    };
  };
  callGlobal("outer");
  const std::vector<std::string> expected = {
      "p twice 0 0 42",
      "p toString 2 0 Error: made",
      "p Error 3 0 object Error",
      "p boom 2 40000 TypeError: Error #1009: Cannot access a property or method of a null object reference.",
      "0 missing 2 40000 ReferenceError: Error #1065: Variable missing is not defined.",
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace qz
