// Byte code the verifier refuses, with the VerifyError each body raises at
// its first call, and bodies it accepts.

#include <gtest/gtest.h>

#include <string>

#include "support/vm/ByteCodeWorld.h"
#include "vm/object/MethodInfo.h"

namespace qz {
namespace {

using test::FunctionDecl;

// Checks which bodies the verifier turns away and with which error number. A table pairs short
// assembler texts with the expected number, and one parameterised test builds a block from each
// row, loads it and calls the method. Verification happens at the call, so the load itself has to
// succeed. The remaining tests cover bodies that must be accepted, opcodes that depend on the
// block's version, and the flags a method carries after verification.
struct Refusal {
  const char* name;
  const char* code;
  int32_t error;
  FunctionDecl decl = {};
};

// Rows without a FunctionDecl use the defaults; the others set just the limit or signature that
// the error depends on. StackOverflow, for example, pushes two values against a maxStack of 1. In
// UnbalancedStackAtAJoin the taken branch reaches join with an empty stack, while the fall-through
// path brings one value. Raw .byte operands spell out encodings such as a cut-off operand or a
// jump into an instruction.
const Refusal kRefusals[] = {
    {"StackUnderflow", "pop\nreturnvoid", 1024},
    {"StackOverflow", "pushbyte 1\npushbyte 2\npop\npop\nreturnvoid", 1023, {.maxStack = 1}},
    {"FallsOffTheEnd", "pushbyte 1\npop", 1020},
    {"EmptyCode", "", 1020},
    {"BranchOutsideTheCode", "jump far\nreturnvoid\n.byte 0 0 0\nfar:", 1021},
    {"BackwardBranchToAnInstructionWithoutLabel", "top: nop\njump top", 1021},
    // iftrue lands on the operand byte of pushbyte.
    {"BranchIntoTheMiddleOfAnInstruction", "pushtrue\niftrue mid\n.byte 0x24\nmid: .byte 0x26\npop\nreturnvoid", 1021},
    {"UnbalancedStackAtAJoin", "pushtrue\niftrue join\npushbyte 1\njoin: returnvoid", 1030},
    {"UnbalancedScopeAtAJoin", "pushtrue\niftrue join\ngetlocal0\npushscope\njoin: returnvoid", 1031},
    {"IllegalOpcode", ".byte 0xff\nreturnvoid", 1011},
    {"InternalOpcode", ".byte 0x5b 1\nreturnvoid", 1011},
    {"FloatOpcodeBelowTheFloatVersion", "pushbyte 1\nconvert_f\npop\nreturnvoid", 1011},
    {"TruncatedOperand", "pushtrue\npop\n.byte 0x2d", 1012},
    {"TruncatedBranch", "pushtrue\npop\n.byte 0x10 0", 1012},
    {"LookupswitchTableBeyondTheCode", "pushbyte 0\n.byte 0x1b 0 0 0 5 0 0 0", 1012},
    {"LookupswitchOfANonInt", "pushtrue\nlookupswitch d d\nd: returnvoid", 1058},
    {"InvalidRegister", "getlocal 50\npop\nreturnvoid", 1025},
    {"CpoolIndexOutOfRange", "pushint 99\npop\nreturnvoid", 1032},
    {"OperandOf2To30", "pushint 0x40000000\npop\nreturnvoid", 1107},
    {"ScopeUnderflow", "popscope\nreturnvoid", 1018},
    {"ScopeOverflow", "getlocal0\npushscope\ngetlocal0\npushscope\nreturnvoid", 1017, {.maxScope = 1}},
    {"ScopeObjectOutOfBounds", "getscopeobject 3\npop\nreturnvoid", 1019},
    {"NewActivationWithoutTheFlag", "newactivation\npop\nreturnvoid", 1113},
    {"NewCatchBeyondTheHandlers", "newcatch 0\npop\nreturnvoid", 1113},
    {"DxnsWithoutTheFlag", "pushstring 1\ndxnslate\nreturnvoid", 1015},
    {"CallmethodZero", "getlocal0\ncallmethod 0 0\nreturnvoid", 1072},
    {"Hasnext2WithOneRegister", "hasnext2 1 1\npop\nreturnvoid", 1124},
    {"NewFunctionBeyondTheMethods", "newfunction 500\npop\nreturnvoid", 1027},
    {"NewClassBeyondTheClasses", "getlocal0\nnewclass 7\npop\nreturnvoid", 1060},
    {"NextnameWithANonIntIndex", "getlocal0\npushtrue\nnextname\npop\nreturnvoid", 1058},
    {"ParametersWithoutRegisters", "returnvoid", 1107, {.params = {0}, .localCount = 1}},
    {"RestWithoutARegister", "returnvoid", 1025, {.params = {0}, .flags = abcgen::kNeedRest, .localCount = 2}},
    {"GetlexOfARunTimeName", "getlocal0\npushscope\ngetlex late\npop\nreturnvoid", 1078},
    {"CallOfAnAttributeName", "getlocal0\ncallproperty attr 0\npop\nreturnvoid", 1078},
    {"FindpropertyWithoutAnyScope", "findpropstrict x\npop\nreturnvoid", 1013},
    {"GetslotOnAnUntypedValue", "getlocal1\ngetslot 1\npop\nreturnvoid", 1051, {.params = {0}}},
    {"GetslotBeyondTheSlots", "getlocal0\ngetslot 99\npop\nreturnvoid", 1026},
    {"SetglobalslotWithoutAGlobalScope", "pushbyte 1\nsetglobalslot 1\nreturnvoid", 1114},
    {"CoerceToAnUnknownClass", "getlocal0\ncoerce Nope\npop\nreturnvoid", 1014},
    {"WithAndPlainScopeAtAJoin", R"(
        getlocal0
        pushtrue
        iftrue with
        pushscope
        jump join
      with:
        pushwith
      join:
        popscope
        returnvoid)", 1068},
    {"HandlerRangeReversed", "a: nop\nb: returnvoid\nc: returnvoid", 1054, {.handlers = {{"b", "a", "c"}}}},
    {"HandlerTargetBeforeItsRange", "a: nop\nb: returnvoid\nc: returnvoid", 1054, {.handlers = {{"b", "c", "a"}}}},
};

class VerifierRefusalTest : public test::ByteCodeWorld, public ::testing::WithParamInterface<Refusal> {};

TEST_P(VerifierRefusalTest, RaisesItsVerifyErrorAtEveryCall) {
  const Refusal& r = GetParam();
  // The symbols are defined for all rows, though a row uses few of them: x serves the
  // findpropstrict row, and Nope names a class that does not exist for the coerce row.
  stringSymbol("1", "x");
  qname("x");
  qname("Nope");
  // A multiname whose name part comes from the stack at run time, which getlex cannot accept.
  symbol("late", w.multinameL(w.nsSet({pubNs})));
  // The last argument makes this an attribute name, the case the callproperty row needs.
  symbol("attr", w.qname(pubNs, w.string("a"), true));
  function("f", r.decl, r.code);
  load();
  // The second call must fail like the first: a refused method may not become callable just
  // because verification was already tried.
  for (int call = 0; call < 2; ++call) {
    Thrown t = thrown([&] { callGlobal("f"); });
    EXPECT_EQ(t.className, "VerifyError") << t.valueText;
    EXPECT_EQ(t.id, r.error) << t.message;
  }
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Bodies, VerifierRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

class VerifierTest : public test::ByteCodeWorld {};

TEST_F(VerifierTest, Float4OpcodesAreRefusedAboveTheFloatVersion) {
  // Both methods live in the same block, so they are judged by the same version. Only f's raw
  // opcode may be refused; g shows that the version did admit convert_f.
  w.setVersion(abcgen::AbcWriter::kVersion47_16);
  function("f", {}, "pushbyte 1\n.byte 0x7b\npop\nreturnvoid");
  function("g", {}, "pushbyte 1\nconvert_f\npop\nreturnvoid");
  load();
  Thrown t = thrown([&] { callGlobal("f"); });
  EXPECT_EQ(t.id, 1011) << t.message;
  // Other float opcodes are admitted at this version.
  EXPECT_FALSE(thrown([&] { callGlobal("g"); }).thrown);
}

TEST_F(VerifierTest, ABackwardBranchToALabelLoops) {
  // The entry jump goes forward and needs no label, while the iflt goes backward and must land on
  // one. With 7 as argument, register 2 counts from 0 and the loop ends when 7 < 7 is false, so 7
  // is returned.
  function("count", {.params = {intType()}, .ret = intType()}, R"(
      pushbyte 0
      setlocal2
      jump test
    body:
      label
      inclocal_i 2
    test:
      getlocal2
      getlocal1
      iflt body
      getlocal2
      returnvalue)");
  load();
  EXPECT_EQ(number(callGlobal("count", {num(7)})), 7);
}

TEST_F(VerifierTest, PushshortTakesALargeOperand) {
  // 0x40000001 has the low half 0x0001, hence the result 1. The same size of operand is an error
  // for pushint, as the OperandOf2To30 row shows.
  function("f", {.ret = intType()}, "pushshort 0x40000001\nreturnvalue");
  load();
  // Only its low 16 bits count.
  EXPECT_EQ(number(callGlobal("f")), 1);
}

TEST_F(VerifierTest, AFailedVerificationMarksTheMethodAndASuccessfulOneItsEntry) {
  uint32_t bad = function("bad", {}, "pop\nreturnvoid");
  uint32_t good = function("good", {}, "returnvoid");
  load();
  // The error is caught here so that good can still be called; one method's failure must not
  // affect another in the block.
  EXPECT_TRUE(thrown([&] { callGlobal("bad"); }).thrown);
  callGlobal("good");
  // Success and failure set different bits, and each method must carry its own bit without the
  // other. Testing both bits on both methods catches a mix-up as well as a missing mark.
  EXPECT_FALSE(methodAt(good)->hasFlag(0x4000000u));
  EXPECT_TRUE(methodAt(good)->hasFlag(0x2000000u));
  EXPECT_TRUE(methodAt(bad)->hasFlag(0x4000000u));
  EXPECT_FALSE(methodAt(bad)->hasFlag(0x2000000u));
}

}  // namespace
}  // namespace qz
