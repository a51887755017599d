// The rules that narrow per-method trace output: how rule texts parse, what
// the parse log says, and which methods each rule selects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vm/ByteCodeWorld.h"
#include "vm/abc/AbcPool.h"
#include "vm/core/VmCore.h"
#include "vm/interp/VerboseFilters.h"

namespace qz {
namespace {

// Checks the rules that limit tracing to chosen methods, and then the trace text that the
// interpreter and the verifier write to the console. The first fixture loads four empty methods
// and asks the core which of them a rule text selects. The trace tests load their functions,
// switch a verbose flag on, clear the console and then make the call, so the log holds just that
// call. Verification happens at a function's first call, so the verifier's flag has to be on
// before it.
class VerboseFiltersTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    installVerboseMethodFilters();
    // Methods 0..3 of the block: getName, getValue, setValue, other.
    for (const char* name : {"getName", "getValue", "setValue", "other"}) function(name, {}, "returnvoid");
    load();
    // A method counts as verbose only if the flag is on and the rules select it, so the flag stays
    // set for all the rule tests.
    core()->setVerboseFlags(kVerboseInterp);
  }
  /// Which of the four methods the rule text selects, as a string of 0/1.
  std::string selected(const char* rules) {
    // New rules replace the earlier ones, which lets one test try many rule texts in turn.
    core()->setVerboseOnlyRules(rules);
    std::string out;
    for (uint32_t i = 0; i < 4; ++i) out += core()->isVerbose(kVerboseInterp, methodAt(i)) ? '1' : '0';
    return out;
  }
};

TEST_F(VerboseFiltersTest, RulesSelectMethods) {
  // The numbering base is a member of the concrete pool class, hence the cast and the null check.
  auto* pool = dynamic_cast<AbcPool*>(methodAt(0)->pool());
  ASSERT_NE(pool, nullptr);
  // Ranges count global method numbers: the block's first is `base`.
  int32_t base = pool->methodNumberBase() > 0 ? pool->methodNumberBase() : 0;
  auto n = [&](int32_t i) { return std::to_string(base + i); };
  struct Case {
    std::string rules;
    const char* selected;
  };
  // A plain name has to match in full, so getValue without global/ selects nothing, while text
  // between percent signs is searched as a pattern. A number that ends the rule text is open
  // upwards: n(1) selects methods 1 to 3. Followed by another character it stands for itself
  // alone, so n(1),n(3) skips method 2 and n(2)x selects just method 2. A leading minus selects
  // everything up to the number.
  const Case cases[] = {
      {"global/getValue", "0100"},
      {"global/getValue,global/other", "0101"},
      {"getValue", "0000"},
      {"%/get%", "1100"},
      {"%Value$%", "0110"},
      {n(1), "0111"},
      {n(1) + "," + n(3), "0101"},
      {"-" + n(1), "1100"},
      {n(1) + "-" + n(2), "0110"},
      {n(2) + "x", "0010"},
      {"%(%", "0000"},
      {"\"global/other\"", "0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(selected(c.rules.c_str()), c.selected) << c.rules;
}

TEST_F(VerboseFiltersTest, TheParseLogDescribesEveryRule) {
  clearConsole();
  // The 7 appears twice on purpose: in the middle of the list it is the range 7-7, at the end it
  // is the open range 7-. The log is written when the rules are set, so the returned selection is
  // not needed.
  selected("5,7,-3,getName,%^get%,7");
  EXPECT_EQ(consoleText(),
            "verbose only for methods processed in the range 5-5\n"
            "verbose only for methods processed in the range 7-7\n"
            "verbose only for methods processed in the range -3\n"
            "verbose only for methods with a name that exactly matches 'getName'\n"
            "verbose only for methods with names matching '^get'\n"
            "verbose only for methods processed in the range 7-\n");
}

TEST_F(VerboseFiltersTest, AnInvalidPatternLogsTheCompilerMessageAndSelectsNothing) {
  clearConsole();
  EXPECT_EQ(selected("%a(b%"), "0000");
  const std::string& log = consoleText();
  // Only the start and the end of the message are compared, because the part between them is the
  // pattern compiler's own wording.
  EXPECT_EQ(log.rfind("verbose only for *** REGULAR EXPRESSION PARSE ERROR *** : ", 0), 0u) << log;
  EXPECT_NE(log.find(" in : a(b\n"), std::string::npos) << log;
}

TEST_F(VerboseFiltersTest, AQuoteStartsOnlyAnExactNameThatKeepsItsClosingQuote) {
  clearConsole();
  selected("\"getName\"");
  // The opening quote is dropped but the closing one stays part of the name, so a quoted name
  // matches no ordinary method.
  EXPECT_EQ(consoleText(), "verbose only for methods with a name that exactly matches 'getName\"'\n");
}

class TraceOutputTest : public test::ByteCodeWorld {
 protected:
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(TraceOutputTest, TheInterpreterTraceRunsNoScript) {
  installVerboseMethodFilters();
  qname("toString");
  stringSymbol("s", "s");
  qname("calls");
  // An object whose toString counts its calls in global.calls.
  function("counting", {}, R"(
      getlocal0
      pushscope
      findpropstrict calls
      getlex calls
      increment
      setproperty calls
      pushstring s
      returnvalue)");
  qname("counting");
  // The counter is a slot on the global object. It is set to 0 after loading, so that increment
  // has a number to start from.
  scriptTrait(abcgen::Trait::slot(qname("calls"), 0, 0));
  // Puts the object on the operand stack and drops it again, which makes the trace print a stack
  // that contains it.
  function("hold", {.params = {0}}, "getlocal1\npop\npushbyte 1\nreturnvalue");
  load();
  set(scriptGlobal(), "calls", num(0));
  ScriptValue o = 0;
  inScript([&] { o = construct(BuiltinClass::Object); });
  set(o, "toString", get(scriptGlobal(), "counting"));
  core()->setVerboseFlags(kVerboseInterp);
  clearConsole();
  callGlobal("hold", {o});
  core()->setVerboseFlags(0);
  // Printing the object through its toString would have run counting and raised this to 1 or more.
  // The next check shows that a trace was really printed, without which the zero would prove
  // nothing.
  EXPECT_EQ(number(get(scriptGlobal(), "calls")), 0) << consoleText();
  EXPECT_NE(consoleText().find(":getlocal1\n"), std::string::npos) << consoleText();
}

TEST_F(TraceOutputTest, TheInterpreterTracesOnlyTheMethodsTheRulesSelect) {
  installVerboseMethodFilters();
  function("traced", {}, "pushbyte 1\nreturnvalue");
  function("untraced", {}, "pushbyte 2\nreturnvalue");
  load();
  core()->setVerboseFlags(kVerboseInterp);
  // The slash in the pattern matters: global/untraced also ends in traced, but not in /traced.
  core()->setVerboseOnlyRules("%/traced$%");
  clearConsole();
  callGlobal("traced");
  callGlobal("untraced");
  core()->setVerboseFlags(0);
  const std::string& log = consoleText();
  EXPECT_EQ(count(log, "interp global/traced\n"), 1u) << log;
  EXPECT_EQ(count(log, "exit global/traced\n"), 1u) << log;
  EXPECT_NE(log.find("  0:pushbyte 1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("untraced"), std::string::npos) << log;
}

TEST_F(TraceOutputTest, WithADebuggerTheInterpreterTraceShowsTheSourcePosition) {
  stringSymbol("file", "a.as");
  function("f", {}, "debugfile file\ndebugline 5\npushbyte 1\nreturnvalue");
  load();
  core()->setVerboseFlags(kVerboseInterp);
  clearConsole();
  callGlobal("f");
  // Without a debugger the position is missing from the trace even though the code carries debug
  // records.
  EXPECT_EQ(consoleText().find("[a.as"), std::string::npos) << consoleText();
  showMessageTexts();
  clearConsole();
  callGlobal("f");
  core()->setVerboseFlags(0);
  const std::string& log = consoleText();
  // The two debug instructions take two bytes each, so pushbyte sits at offset 4.
  EXPECT_NE(log.find(")\n  [a.as:5] 4:pushbyte 1\n"), std::string::npos) << log;
}

TEST_F(TraceOutputTest, TheVerifierTraceShowsTheProvedTypes) {
  stringSymbol("s", "s");
  // String + anything is a String; int + int is a Number; a join widens
  // int and String to their common base.
  function("f", {.params = {intType()}}, R"(
      pushstring s
      getlocal1
      add
      pop
      pushbyte 1
      pushbyte 2
      add
      pop
      getlocal1
      iffalse other
      pushbyte 1
      jump join
    other:
      pushstring s
    join:
      nop
      returnvalue)");
  load();
  // Set after load and before the first call, since that call is what verifies f.
  core()->setVerboseFlags(kVerboseVerify);
  clearConsole();
  callGlobal("f", {num(1)});
  core()->setVerboseFlags(0);
  const std::string& log = consoleText();
  // pushstring takes two bytes and getlocal1 one, which puts the first add at offset 3.
  EXPECT_NE(log.find("  3:add\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] {} (String~)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] {} (Number)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] {} (Object~)\n"), std::string::npos) << log;
}

TEST_F(TraceOutputTest, AFailingVerificationPrintsItsTraceOnceWithTracingOff) {
  // The second pop finds an empty stack, so verification fails with a stack underflow.
  function("bad", {}, "pushbyte 1\npop\npop\nreturnvoid");
  load();
  clearConsole();
  EXPECT_EQ(thrown([&] { callGlobal("bad"); }).id, 1024);
  const std::string& log = consoleText();
  // No verbose flag was set here, so the trace comes from the failure alone, and it must not
  // appear a second time.
  EXPECT_EQ(count(log, "typecheck global/bad\n"), 1u) << log;
  EXPECT_NE(log.find("typecheck global/bad\n  outer-scope = "), std::string::npos) << log;
  EXPECT_NE(log.find("  2:pop\n"), std::string::npos) << log;
}

TEST_F(TraceOutputTest, TheVerifierTraceShowsMergesAndReQueuedBlocks) {
  // The block at `back` is reached last, by a backward branch; its forward
  // branch to `mid` splits the run of `start`, which was walked already.
  const char* code = R"(
      jump start
    back:
      label
      pushtrue
      iftrue mid
      returnvoid
    start:
      nop
    mid:
      nop
      pushfalse
      iftrue back
      returnvoid)";
  // Blocks are named by code offset in the log. The same text is assembled here to get the offsets
  // of the labels, so they need not be written by hand.
  test::Assembly a = test::assemble(code);
  const std::string start = std::to_string(a.at("start")), mid = std::to_string(a.at("mid"));
  function("f", {}, code);
  load();
  core()->setVerboseFlags(kVerboseVerify);
  clearConsole();
  callGlobal("f");
  core()->setVerboseFlags(0);
  const std::string& log = consoleText();
  const std::string rule = std::string(36, '-') + "\n";
  EXPECT_EQ(count(log, "RE-QUEUE B" + start + ":\n"), 1u) << log;
  EXPECT_NE(log.find("MERGE FIRST B" + mid + ":"), std::string::npos) << log;
  // The second walk of `start` reaches the new block and merges into it.
  size_t merge = log.find(rule + "MERGE CURRENT " + mid + ":");
  ASSERT_NE(merge, std::string::npos) << log;
  // Each search starts where the previous one ended, which checks the order as well as the
  // presence. If the target line is missing, the next search starts at npos and fails too, so one
  // check covers both.
  size_t target = log.find("\nMERGE TARGET B" + mid + ":", merge);
  size_t after = log.find("\nAFTER MERGE B" + mid + ":", target);
  EXPECT_NE(after, std::string::npos) << log;
  // The ruled line must follow directly: the right side is the position just after the line break
  // that ends the AFTER MERGE line.
  EXPECT_EQ(log.find(rule, after), log.find("\n", after + 1) + 1) << log;
  // The emit pass labels each block it loads.
  size_t emit = log.find("\nverify global/f\n");
  ASSERT_NE(emit, std::string::npos) << log;
  for (const std::string& b : {std::to_string(a.at("back")), start, mid}) {
    EXPECT_NE(log.find("\nB" + b + ":", emit), std::string::npos) << b << "\n" << log;
  }
  // Searching from the emit header onwards shows that merging is finished before the second pass
  // begins.
  EXPECT_EQ(log.find("MERGE", emit), std::string::npos) << log;
}

TEST_F(TraceOutputTest, TheVerifierTraceShowsTheScopesOfInnerFunctions) {
  uint32_t inner = method("inner", {}, "returnvoid");
  // newfunction takes a method index, so the name is bound to the index that method returned.
  symbol("inner", inner);
  function("outer", {}, "getlocal0\npushscope\nnewfunction inner\nreturnvalue");
  load();
  core()->setVerboseFlags(kVerboseVerify);
  clearConsole();
  callGlobal("outer");
  core()->setVerboseFlags(0);
  const std::string& log = consoleText();
  // Only the emit pass builds scope chains: the outer chain plus the frame's scope.
  EXPECT_EQ(count(log, "  function-scope = ["), 1u) << log;
  size_t line = log.find("  function-scope = [");
  // If the header were missing, its position would be npos, the largest value, and this comparison
  // would fail as well.
  EXPECT_GT(line, log.find("\nverify global/outer\n")) << log;
}

}  // namespace
}  // namespace qz
