/*
 * Runs a method's bytecode one instruction at a time. An entry point resolves the signature,
 * checks the argument count and, in its typed form, converts the arguments in place before
 * interpretMethod sets up the native frame and an Interpreter. The Interpreter carves locals,
 * scope stack and operand stack out of one block of words, then loops in run() until a return
 * opcode. When the method has exception handlers the loop runs inside a try scope, and a caught
 * throw starts run() again at the handler's target. That is why the program counter, stack pointer
 * and scope state are members and not locals of the loop: they must outlive one pass through it.
 */
#include "vm/interp/Interpreter.h"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/platform/Sampler.h"
#include "vm/abc/AbcPool.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ExceptionTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/object/ScopeChain.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/runtime/StackTrace.h"
#include "vm/core/Opcodes.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/core/ExecutionServices.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/DebuggerFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/internal/AotSupportInternal.h"
#include "vm/interp/OpcodeTable.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

// With 8-byte values this comes to 500 words, so a frame of 500 words stays inline and one of 501
// goes to the scratch stack.
constexpr uint32_t kInlineFrameWords = 4000 / sizeof(ScriptValue);
// Tested in backwardBranch(): a method carrying this flag loops on without handling interrupts.
constexpr uint32_t kMethodNonInterruptible = 0x800;

/// Frame words: on the machine stack up to 4000 bytes, else on the GC's
/// scratch stack (a root), released on every path.
class FrameWords {
 public:
  FrameWords(GC* gc, uint32_t count) {
    if (count <= kInlineFrameWords) {
      words_ = inline_;
    } else {
      words_ = static_cast<ScriptValue*>(gc->scratchAlloc(size_t{count} * sizeof(ScriptValue), &mark_));
    }
  }
  ~FrameWords() {
    // mark_.gc is set when the words came from scratchAlloc; the inline case leaves mark_ as
    // constructed, and then there is nothing to give back.
    if (mark_.gc) mark_.gc->scratchRelease(mark_.top);
  }
  // words_ may point into this object's own inline_ array, and a copy would also release the same
  // scratch mark a second time, so the object must stay where it was built.
  FrameWords(const FrameWords&) = delete;
  FrameWords& operator=(const FrameWords&) = delete;
  ScriptValue* words() const { return words_; }

 private:
  ScriptValue* words_;
  ScratchMark mark_;
  ScriptValue inline_[kInlineFrameWords];
};

/// 32-bit int arithmetic wraps.
int32_t wrappingAdd(int32_t a, int32_t b) {
  // Signed overflow is undefined in C++, so the sum is formed in unsigned: 2147483647 + 1 gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

/// A value whose tag already satisfies `type` is kept as it is.
bool tagSatisfies(ScriptValue v, Traits* type) {
  BuiltinType k = builtinTypeOf(type);
  // Nulls carry tags of their own (kNullObjectValue and kNullStringValue differ), so a matching
  // tag proves nothing for them and they take the full coercion.
  if (isNullValue(v)) return false;
  switch (valueTag(v)) {
    // The tag says only that this is some object. A more specific class needs the real check in
    // Toplevel::coerce.
    case TAG_OBJECT: return k == BuiltinType::Object;
    case TAG_STRING: return k == BuiltinType::Object || k == BuiltinType::String;
    case TAG_NAMESPACE: return k == BuiltinType::Object || k == BuiltinType::Namespace;
    case TAG_BOOLEAN: return k == BuiltinType::Object || k == BuiltinType::Boolean;
    // An int tag is enough for Number but not for the int or uint types, because its payload can
    // be wider than 32 bits and may still have to be cut down.
    case TAG_INT: case TAG_DOUBLE: return k == BuiltinType::Object || k == BuiltinType::Number;
    default: return false;
  }
}

// A null type means no conversion is wanted, so the value passes through unchanged, undefined
// included.
ScriptValue coerceTo(Toplevel* top, ScriptValue v, Traits* type) {
  if (!type || tagSatisfies(v, type)) return v;
  return top->coerce(v, type);
}

/// The try scope of an interpreted method with handlers: the handler search
/// reads the method's exception table.
class InterpreterTryScope final : public MethodTryScope {
 public:
  InterpreterTryScope(VmCore* core, MethodInfo* method) : MethodTryScope(core, method), core_(core), method_(method) {}

  // Turns a throw into a handler index plus the thrown value. The scope is disarmed before the
  // search and rearmed once a handler is found, so an exception raised in here goes outwards,
  // while one thrown later by the handler's own code can again be matched against this method's
  // table.
  int32_t handle(const ScriptThrow& thrown, ScriptValue* caught) override {
    // A throw is addressed to one particular try frame. One meant for another frame must not be
    // matched against this method's handlers.
    if (thrown.frame != &try_) passOnForeign(thrown);
    disarm();
    ThrownValue* record = tryFrameCaughtRecord(try_);
    if (!record) core_->throwValue(kUndefinedValue);
    // The core's search (it reports the handler it enters); none here
    // passes the exception outwards.
    ExceptionTable* table = method_->exceptionTable();
    std::string name;
    // The name is wanted only for verbose output, so the conversion is skipped otherwise. The
    // std::string keeps its own copy because the Utf8StringCopy temporary is gone at the end of
    // the statement.
    if (core_->verboseFlags() != 0) name = Utf8StringCopy(method_->cachedName()).c_str();
    int32_t index = -1;
    // position() is the bytecode offset last passed to at(). run() sets it before each instruction
    // and backwardBranch() moves it to the branch target, so the search uses the range that was
    // really executing.
    if (!core_->findExceptionHandlerIn(table->handlers(), static_cast<int32_t>(table->count()), name.c_str(),
                                       position(), record, &index)) {
      core_->raiseException(record);
    }
    rearm(core_);
    *caught = record->value();
    return index;
  }

 private:
  VmCore* core_;
  MethodInfo* method_;
};

// One activation of one method. The frame pointers set by call() refer to words owned by a local
// of call(), so they mean nothing once it has returned, and each nested script call needs an
// Interpreter of its own.
class Interpreter {
 public:
  Interpreter(MethodEnv* env, AotFrame& frame)
      : env_(env), frame_(frame), core_(env->core()), top_(env->toplevel()) {
    method_ = env->method();
    pool_ = static_cast<AbcPool*>(method_->pool());
    // Decided for the whole pool: only version words strictly above kFloatAbcVersion give float
    // values their own arithmetic in arithmetic(), step() and sameNumberTags().
    floatAware_ = pool_->versionWord() > kFloatAbcVersion;
  }

  // argv[0] is the receiver and argv[1] to argv[argc] are the arguments, so argc does not count
  // the receiver. The signature must be resolved already, since its sizes lay out the frame.
  ScriptValue call(int32_t argc, ScriptValue* argv) {
    MethodSignature* sig = method_->getSignature();
    const uint8_t* body = method_->abcBody();
    const uint8_t* end = pool_->abcEnd();
    // The body opens with four variable-length integers that are skipped here, because the frame
    // sizes come from the signature. The fifth is the code length, and the first instruction
    // follows it directly.
    for (int i = 0; i < 4; ++i) readVarUInt32(body, end);
    uint32_t codeLength = readVarUInt32(body, end);
    code_ = body;
    codeLength_ = codeLength;
    localCount_ = sig->localCount();
    scopeSlots_ = sig->scopeDepth();
    // One block holds three areas in a row. With 3 locals, 2 scope slots and a maximum stack of 4,
    // words 0 to 2 are locals, 3 and 4 are scopes, and 5 to 8 are operands. The block has to live
    // until run() is finished.
    FrameWords words(core_->gc(), localCount_ + scopeSlots_ + sig->maxStack());
    locals_ = words.words();
    scopes_ = locals_ + localCount_;
    stackBase_ = scopes_ + scopeSlots_;
    // 1. Receiver and parameters, defaults for missing optional ones.
    uint32_t params = sig->paramCount();
    // A negative count is treated as no arguments, which keeps the unsigned comparisons below
    // meaningful.
    uint32_t passed = argc < 0 ? 0 : static_cast<uint32_t>(argc);
    // Index 0 is the receiver. With 3 parameters, 1 of them required, and 1 argument passed,
    // locals 0 and 1 are copied, local 2 takes optionalDefault(0) and local 3 takes
    // optionalDefault(1). A required parameter that was not passed becomes undefined.
    for (uint32_t i = 0; i <= params && i < localCount_; ++i) {
      if (i <= passed) {
        locals_[i] = argv[i];
      } else if (i > sig->requiredCount()) {
        locals_[i] = sig->optionalDefault(i - sig->requiredCount() - 1);
      } else {
        locals_[i] = kUndefinedValue;
      }
    }
    for (uint32_t i = params + 1; i < localCount_; ++i) locals_[i] = kUndefinedValue;
    // The register right after the last parameter receives the rest array or the arguments object;
    // rest wins if both flags are set. This must follow the fill above, which would otherwise
    // overwrite it with undefined.
    if (params + 1 < localCount_) {
      if (method_->hasFlag(kMethodNeedRest)) {
        locals_[params + 1] = objectToValue(env_->createRestArray(argv, argc));
      } else if (method_->hasFlag(kMethodNeedArguments)) {
        locals_[params + 1] = objectToValue(env_->createArgumentsObject(argv, argc));
      }
    }
    resetScopes();
    // sp_ points at the top value and not past it, so an empty stack is one word below stackBase_.
    // A push increments first, a pop decrements afterwards.
    sp_ = stackBase_ - 1;
    pc_ = code_;
    // A debugger reads this frame's registers while it is halted, and is
    // told of the entry once they are there (its method trace shows them).
    if (VmDebugger* debugger = core_->debugger()) {
      StackTraceNode* node = core_->currentStackNode();
      if (node && node->method() == method_) {
        node->setFrameValues(locals_);
        if (debugger->wantsCallEvents()) debugger->onMethodEntry(env_);
      }
    }
    // 2. Run, under a try frame when the method has handlers.
    ExceptionTable* table = method_->exceptionTable();
    ScriptValue result;
    // Without handlers there is no try scope, and run() gets null, which spares it from recording
    // a position for every instruction.
    if (!table) {
      result = run(nullptr);
    } else {
      InterpreterTryScope scope(core_, method_);
      result = scope.run([&](int32_t handler, ScriptValue caught) {
        // A non-negative index means a handler was found. Scopes are emptied and the operand stack
        // is cut back to just the exception value, while the locals keep what they held at the
        // throw, so the handler sees earlier assignments. Otherwise run() starts from the pc_ set
        // above.
        if (handler >= 0) {
          resetScopes();
          sp_ = stackBase_;
          *sp_ = caught;
          pc_ = code_ + table->handler(static_cast<uint32_t>(handler)).target;
        }
        return run(&scope);
      });
    }
    // The try scope has already ended here, so a failing conversion of the result goes to the
    // caller and not into this method's own handlers. The undefined that returnvoid yields is
    // converted in the same way.
    return coerceTo(top_, result, sig->returnType());
  }

 private:
  // Brings the scope state back to that of method entry. It is used both at the start and when a
  // handler is entered, so a handler has to push again the scopes it needs.
  void resetScopes() {
    for (uint32_t i = 0; i < scopeSlots_; ++i) scopes_[i] = kNullObjectValue;
    scopeDepth_ = 0;
    withBase_ = -1;
    // The global object is the outermost entry of the chain saved with the method. If that chain
    // is empty it stays null until the first pushscope or pushwith supplies one.
    ScopeChain* outer = env_->scope();
    global_ = outer && outer->size() > 0 ? outer->scope(0) : kNullObjectValue;
  }

  // ---- names ----------------------------------------------------------------------------------
  /// Completes a name with run-time parts from the values at `parts` (the
  /// namespace first, then the name); the multiname itself otherwise.
  const Multiname* completeName(const Multiname* m, const ScriptValue* parts) {
    if (!m->isRuntimeName() && !m->isRuntimeNamespace()) return m;
    // The pool's multiname is shared by each execution of the instruction, so the run-time parts
    // go into a copy.
    Multiname base = *m;
    if (m->isRuntimeNamespace()) {
      base.setNamespace(aotCoerceNamespace(env_, *parts++));
      // The copy now has one concrete namespace, so it drops the run-time and namespace-set marks
      // and becomes a qualified name. Its other flags are kept.
      base.setFlags((m->flags() & ~(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet)) | Multiname::kQualified);
    }
    if (!m->isRuntimeName()) {
      // The result lives in scratch_ and holds only until the next completeName() call on this
      // Interpreter. Script called in between uses the scratch_ of its own Interpreter.
      scratch_ = base;
      return &scratch_;
    }
    // The name part: a QName supplies its whole name, anything else its string.
    aot_internal::completeRuntimeName(core_, &base, *parts, scratch_);
    return &scratch_;
  }
  // How many operand words the name takes from the stack: 0 for a fully static name, 1 or 2 with
  // run-time parts.
  uint32_t partsOf(const Multiname* m) {
    return (m->isRuntimeName() ? 1u : 0u) + (m->isRuntimeNamespace() ? 1u : 0u);
  }

  // ---- helpers --------------------------------------------------------------------------------
  void backwardBranch(InterpreterTryScope* scope, const uint8_t* target) {
    // The position moves to the target before the polls below, so an exception raised by the
    // interrupt handler is matched against handlers covering the loop head and not the branch
    // instruction.
    if (scope) scope->at(static_cast<int32_t>(target - code_));
    if (core_->isSampling()) {
      if (Sampler* sampler = core_->sampler()) sampler->takePendingSamples();
    }
    // A relaxed load is enough because the word is merely polled: a value seen late is picked up
    // at the next backward branch.
    if (core_->interruptWord()->load(std::memory_order_relaxed) != 0 && !method_->hasFlag(kMethodNonInterruptible)) {
      core_->handleInterrupt(env_, true);
    }
  }
  ScriptValue number(double d) { return doubleToValue(core_, d); }
  // valueLessThan returns a script value and not a bool. Only kTrueValue counts as less, so an
  // unordered comparison with NaN comes out false.
  bool lessThan(ScriptValue a, ScriptValue b) { return valueLessThan(a, b) == kTrueValue; }
  bool lessEqual(ScriptValue a, ScriptValue b) { return aotLessOrEqual(a, b) != 0; }
  bool greaterEqual(ScriptValue a, ScriptValue b) { return aotGreaterOrEqual(a, b) != 0; }

  /// Both operands' numbers when both carry the same number tag: two
  /// doubles, or two floats in float-aware code.
  bool sameNumberTags(ScriptValue a, ScriptValue b, double* x, double* y) {
    if (isDoubleValue(a) && isDoubleValue(b)) {
      *x = valueDouble(a);
      *y = valueDouble(b);
      return true;
    }
    // A float widens to double exactly, so comparing the doubles gives the same answer as
    // comparing the floats. A float paired with a double is reported as not matching, and then x
    // and y are left unset.
    if (floatAware_ && isFloatValue(a) && isFloatValue(b)) {
      *x = valueFloat(a);
      *y = valueFloat(b);
      return true;
    }
    return false;
  }

  /// The comparison of a conditional branch (also of equals, lessthan and
  /// their kin, as the branch that tests the same).
  bool compare(uint8_t op, ScriptValue a, ScriptValue b) {
    double x, y;
    bool numbers = sameNumberTags(a, b, &x, &y);
    // Ints get the same numeric path as doubles. Sharing it spares the general comparison, which
    // has to deal with strings and objects.
    if (isIntValue(a) && isIntValue(b)) {
      x = static_cast<double>(valueIntPayload(a));
      y = static_cast<double>(valueIntPayload(b));
      numbers = true;
    }
    if (numbers) {
      // The negated branches are not the opposite comparisons, because of NaN. For NaN and 1, iflt
      // is not taken, ifnlt is taken, and ifge is not taken either, so rewriting !(x < y) as x >=
      // y would change which way the code goes.
      switch (op) {
        case OP_ifeq: case OP_ifstricteq: return x == y;
        case OP_ifne: case OP_ifstrictne: return x != y;
        case OP_iflt: return x < y;
        case OP_ifnlt: return !(x < y);
        case OP_ifle: return x <= y;
        case OP_ifnle: return !(x <= y);
        case OP_ifgt: return x > y;
        case OP_ifngt: return !(x > y);
        case OP_ifge: return x >= y;
        default: return !(x >= y);
      }
    }
    switch (op) {
      case OP_ifeq: return valueEquals(core_, a, b) == kTrueValue;
      case OP_ifne: return valueEquals(core_, a, b) != kTrueValue;
      case OP_ifstricteq: return valueStrictEquals(a, b) == kTrueValue;
      case OP_ifstrictne: return valueStrictEquals(a, b) != kTrueValue;
      case OP_iflt: return lessThan(a, b);
      case OP_ifnlt: return !lessThan(a, b);
      case OP_ifle: return lessEqual(a, b);
      case OP_ifnle: return !lessEqual(a, b);
      // a > b is asked as b < a, so lessThan() serves both directions with its operands swapped.
      case OP_ifgt: return lessThan(b, a);
      case OP_ifngt: return !lessThan(b, a);
      case OP_ifge: return greaterEqual(a, b);
      default: return !greaterEqual(a, b);
    }
  }

  // Handles the five arithmetic opcodes, with modulo as the default. fmod keeps the sign of the
  // dividend, so -5 modulo 3 is -2, and division by zero gives an infinity or NaN instead of
  // failing.
  static double combine(uint8_t op, double x, double y) {
    switch (op) {
      case OP_add: return x + y;
      case OP_subtract: return x - y;
      case OP_multiply: return x * y;
      case OP_divide: return x / y;
      default: return std::fmod(x, y);
    }
  }
  ScriptValue newFloat(float f) { return newFloatValue(core_->gc(), f); }
  ScriptValue combineFloats(uint8_t op, float x, float y) {
    // The four basic operations are computed in double and then rounded to float. A double has
    // enough spare precision that this second rounding gives the same result as float arithmetic.
    return newFloat(op == OP_modulo ? std::fmod(x, y) : static_cast<float>(combine(op, x, y)));
  }

  ScriptValue arithmetic(uint8_t op, ScriptValue a, ScriptValue b) {
    // Small sums stay ints without going through a double. If the 64-bit result does not fit an
    // int value, control falls through to the general code. Multiplication is not included: 0 * -1
    // is -0, which an int cannot express.
    if (isIntValue(a) && isIntValue(b) && (op == OP_subtract || op == OP_add)) {
      int64_t r = op == OP_add ? valueIntPayload(a) + valueIntPayload(b) : valueIntPayload(a) - valueIntPayload(b);
      if (fitsIntValue(r)) return int53ToValue(r);
    }
    if (isDoubleValue(a) && isDoubleValue(b)) return number(combine(op, valueDouble(a), valueDouble(b)));
    if (floatAware_ && isFloatValue(a) && isFloatValue(b)) return combineFloats(op, valueFloat(a), valueFloat(b));
    // Addition has to leave before the numeric conversions below, because it may join strings: "1"
    // + 2 is "12", not 3.
    if (op == OP_add) return floatAware_ ? interpValueAddWithFloat(core_, a, b) : interpValueAdd(core_, a, b);
    if (floatAware_) {
      // Two floats stay a float; anything else is a Number.
      ScriptValue x = valueToNumeric(core_, a);
      ScriptValue y = valueToNumeric(core_, b);
      if (isFloatValue(x) && isFloatValue(y)) return combineFloats(op, valueFloat(x), valueFloat(y));
      return number(combine(op, valueToNumber(x), valueToNumber(y)));
    }
    // The left operand is converted in a statement of its own. Converting an object can run
    // script, and C++ does not fix the order in which call arguments are evaluated.
    double x = valueToNumber(a);
    return number(combine(op, x, valueToNumber(b)));
  }

  /// increment, decrement and their local forms: a float stays a float in
  /// float-aware code.
  ScriptValue step(ScriptValue v, int32_t by) {
    // The conversion comes before the float test, so a value that only turns into a float when
    // converted also stays a float.
    if (floatAware_) {
      v = valueToNumeric(core_, v);
      if (isFloatValue(v)) return newFloat(valueFloat(v) + static_cast<float>(by));
    }
    return numberValueAddInt(core_, valueToNumberValue(core_, v), by);
  }

  // Taken afresh for each memory opcode, so a domain memory replaced or resized by earlier
  // instructions is seen by the next access.
  DomainMemoryView domainMemory() {
    DomainEnvironment* d = env_->abc() ? env_->abc()->domainEnvironment() : nullptr;
    DomainMemoryView view;
    if (d) {
      view.base = d->domainMemoryBase();
      view.size = d->domainMemorySize();
    }
    return view;
  }

  Traits* typeNamed(uint32_t index) { return pool_->resolveTypeName(index, top_, false); }

  // ---- the loop -------------------------------------------------------------------------------
  ScriptValue run(InterpreterTryScope* scope) {
    VmCore* core = core_;
    // Read once per pass, so a change of the verbose setting takes effect at the next call or
    // after a caught exception, not in the middle of the loop.
    bool trace = core->isVerbose(kVerboseInterp, method_);
    // An alias of the member and not a copy: traceState() reads sp_, and call() sets it again
    // before it re-enters the loop at a handler.
    ScriptValue*& sp = sp_;
    for (;;) {
      // Keeps the start of the instruction, which lookupswitch offsets, handler positions and
      // trace lines are measured from. The other branches count from the following instruction.
      const uint8_t* at = pc_;
      uint8_t op = *at;
      if (scope) scope->at(static_cast<int32_t>(at - code_));
      if (trace) traceState(at);
      const uint8_t* next = at;
      InstructionOperands o;
      (void)readInstruction(next, code_ + (1u << 30), &o);
      uint32_t a = o.operand1;
      // pc_ moves past the instruction before it executes, so a case that does not branch simply
      // breaks, and a taken branch overwrites it.
      pc_ = next;
      switch (op) {
        case OP_nop: case OP_bkpt: case OP_label: case OP_timestamp: case OP_coerce_a: case OP_debug:
        case OP_bkptline:
          break;
        case OP_debugline: case OP_debugfile: {
          if (VmDebugger* debugger = core->debugger()) {
            if (op == OP_debugline) debugger->onLine(static_cast<int32_t>(a));
            else debugger->onFile(pool_->stringAt(a));
          }
          // Only this method's own node: a caller's keeps its own position.
          StackTraceNode* node = core->currentStackNode();
          if (!node || node->method() != method_) break;
          if (op == OP_debugline) node->setLine(static_cast<int32_t>(a));
          else node->setSourceFile(pool_->stringAt(a));
          break;
        }
        case OP_throw:
          // There is no break because aotThrow leaves by an exception, so control does not run on
          // into the jump case.
          aotThrow(frame_, *sp);
        case OP_jump:
          // The offset counts from the next instruction. Only a negative one calls
          // backwardBranch(): a loop must contain a backward branch, so each round of it still
          // polls for samples and interrupts.
          pc_ = next + o.branchOffset;
          if (o.branchOffset < 0) backwardBranch(scope, pc_);
          break;
        case OP_iftrue: case OP_iffalse: {
          bool v = valueToBoolean(*sp--);
          // One test serves both opcodes: iftrue branches when v is true, iffalse when it is
          // false.
          if (v == (op == OP_iftrue)) {
            pc_ = next + o.branchOffset;
            if (o.branchOffset < 0) backwardBranch(scope, pc_);
          }
          break;
        }
        case OP_ifnlt: case OP_ifnle: case OP_ifngt: case OP_ifnge: case OP_ifeq: case OP_ifne: case OP_iflt:
        case OP_ifle: case OP_ifgt: case OP_ifge: case OP_ifstricteq: case OP_ifstrictne: {
          // The right operand was pushed last and so comes off first.
          ScriptValue b = *sp--;
          ScriptValue x = *sp--;
          if (compare(op, x, b)) {
            pc_ = next + o.branchOffset;
            if (o.branchOffset < 0) backwardBranch(scope, pc_);
          }
          break;
        }
        case OP_lookupswitch: {
          ScriptValue v = *sp--;
          // An int index is compared in 64 bits, so 4294967296 picks the default and is not
          // truncated to case 0. Other values go through valueToInt32.
          int64_t index = isIntValue(v) ? valueIntPayload(v) : static_cast<int64_t>(valueToInt32(v));
          int32_t offset = o.branchOffset;
          // operand2 is the highest case index, and the table of 3-byte signed offsets starts at
          // next. With operand2 = 2, index 1 reads the bytes at next + 3, while -1 or 3 keeps the
          // default offset.
          if (index >= 0 && index <= static_cast<int64_t>(o.operand2)) offset = readSigned24(next + 3 * index);
          pc_ = at + offset;
          // Zero counts as backward here, unlike in the other branches: this offset is measured
          // from the instruction itself, so 0 means looping on the spot.
          if (offset <= 0) backwardBranch(scope, pc_);
          break;
        }
        case OP_pushwith: case OP_pushscope: {
          ScriptValue v = *sp--;
          if (isNullOrUndefined(v)) throwError(env_, missingReceiverError(v));
          // With no saved outer scope, the first object pushed acts as the global object.
          if (scopeDepth_ == 0 && isNullOrUndefined(global_)) global_ = v;
          // withBase_ stays at the lowest with scope while further scopes are pushed on top of it.
          if (op == OP_pushwith && withBase_ < 0) withBase_ = scopeDepth_;
          scopes_[scopeDepth_++] = v;
          break;
        }
        case OP_popscope:
          scopes_[--scopeDepth_] = kNullObjectValue;
          // After pushscope, pushwith, pushscope, withBase_ is 1 and the depth 3. The first pop
          // leaves depth 2 and keeps it; the second leaves depth 1, so the with scope is gone and
          // withBase_ returns to -1.
          if (withBase_ >= scopeDepth_) withBase_ = -1;
          // A global taken from this frame's first scope goes away with that scope; one from the
          // saved chain stays.
          if (scopeDepth_ == 0 && (!env_->scope() || env_->scope()->size() == 0)) global_ = kNullObjectValue;
          break;
        case OP_nextname: case OP_nextvalue: {
          ScriptValue index = *sp--;
          ScriptValue object = *sp;
          int32_t i = static_cast<int32_t>(valueToInt32(index));
          *sp = op == OP_nextname ? env_->nextName(object, i) : env_->nextValue(object, i);
          break;
        }
        case OP_hasnext: {
          ScriptValue index = *sp--;
          *sp = intToValue(env_->nextNameIndex(*sp, valueToInt32(index)));
          break;
        }
        case OP_hasnext2: {
          int32_t index = valueToInt32(locals_[o.operand2]);
          // The object register is passed by address, so the call may replace the object being
          // enumerated as well as advance the index. Both registers must be kept untouched by the
          // loop body for the enumeration to continue correctly.
          bool more = env_->hasNext2(&locals_[a], &index);
          locals_[o.operand2] = intToValue(index);
          *++sp = booleanToValue(more);
          break;
        }
        case OP_pushnull: *++sp = kNullObjectValue; break;
        case OP_pushundefined: *++sp = kUndefinedValue; break;
        // The operand is sign-extended from 8 bits: 0xFF pushes -1. pushshort does the same from
        // 16 bits.
        case OP_pushbyte: *++sp = intToValue(static_cast<int8_t>(a)); break;
        case OP_pushshort: *++sp = intToValue(static_cast<int16_t>(a)); break;
        case OP_pushtrue: *++sp = kTrueValue; break;
        case OP_pushfalse: *++sp = kFalseValue; break;
        case OP_pushnan: *++sp = number(std::nan("")); break;
        case OP_pushint: *++sp = intToValue(pool_->intAt(a)); break;
        case OP_pushuint: *++sp = uintToValue(pool_->uintAt(a)); break;
        case OP_pushdouble: *++sp = pool_->doubleValueAt(a); break;
        case OP_pushfloat: *++sp = pool_->floatValueAt(a); break;
        case OP_pushstring: *++sp = stringToValue(pool_->stringAt(a)); break;
        case OP_pushnamespace: *++sp = namespaceToValue(pool_->namespaceAt(a)); break;
        case OP_pop: --sp; break;
        case OP_dup: sp[1] = sp[0]; ++sp; break;
        case OP_swap: std::swap(sp[0], sp[-1]); break;
        case OP_getlocal: *++sp = locals_[a]; break;
        case OP_getlocal0: case OP_getlocal1: case OP_getlocal2: case OP_getlocal3:
          *++sp = locals_[op - OP_getlocal0];
          break;
        case OP_setlocal: locals_[a] = *sp--; break;
        case OP_setlocal0: case OP_setlocal1: case OP_setlocal2: case OP_setlocal3:
          locals_[op - OP_setlocal0] = *sp--;
          break;
        case OP_kill: locals_[a] = kUndefinedValue; break;
        case OP_inclocal: locals_[a] = step(locals_[a], 1); break;
        case OP_declocal: locals_[a] = step(locals_[a], -1); break;
        case OP_inclocal_i: locals_[a] = intToValue(wrappingAdd(valueToInt32(locals_[a]), 1)); break;
        case OP_declocal_i: locals_[a] = intToValue(wrappingAdd(valueToInt32(locals_[a]), -1)); break;
        // Counts from the bottom of this frame's own scope stack, whereas getouterscope indexes
        // the chain saved with the method.
        case OP_getscopeobject: *++sp = scopes_[a]; break;
        case OP_getouterscope: *++sp = env_->scope()->scope(a); break;
        case OP_getglobalscope: *++sp = global_; break;
        // Slot numbers in the bytecode start at 1 and in the object at 0, so slot 1 is read at
        // index 0. The other slot opcodes shift in the same way.
        case OP_getglobalslot: *++sp = valueObject(global_)->getSlotValue(a - 1); break;
        case OP_setglobalslot: valueObject(global_)->setSlotValue(a - 1, *sp--); break;
        case OP_getslot: {
          ScriptValue obj = *sp;
          if (!isObjectValue(obj)) throwError(env_, missingReceiverError(obj));
          *sp = valueObject(obj)->getSlotValue(a - 1);
          break;
        }
        case OP_setslot: {
          ScriptValue value = *sp--;
          ScriptValue obj = *sp--;
          if (!isObjectValue(obj)) throwError(env_, missingReceiverError(obj));
          valueObject(obj)->setSlotValue(a - 1, value);
          break;
        }
        case OP_findpropstrict: case OP_findproperty: case OP_getlex: {
          const Multiname* m = pool_->precomputedMultiname(a);
          uint32_t parts = partsOf(m);
          // Lowering sp pops the run-time name parts, but their words stay readable until the next
          // push. With two parts, sp[1] is then the namespace and sp[2] the name, the order
          // completeName() expects.
          sp -= parts;
          const Multiname* name = completeName(m, sp + 1);
          // The strict argument is true for findpropstrict and getlex, for which a missing name is
          // an error, and false for findproperty. withBase_ tells the search from which scope on
          // with semantics can apply.
          ScriptValue found = env_->findProperty(env_->scope(), scopes_, scopeDepth_, name, op != OP_findproperty,
                                                 withBase_);
          if (op == OP_getlex) found = aotGetProperty(frame_, found, name);
          *++sp = found;
          break;
        }
        case OP_finddef: {
          const Multiname* m = pool_->precomputedMultiname(a);
          *++sp = env_->findGlobalProperty(global_, m);
          break;
        }
        case OP_getproperty: {
          const Multiname* m = pool_->precomputedMultiname(a);
          // This is the obj[key] form. The key goes to the late helper as the value it is, so an
          // integer index need not first be turned into a name.
          if (m->isRuntimeName() && !m->isRuntimeNamespace()) {
            ScriptValue key = *sp--;
            *sp = aotGetPropertyLate(frame_, *sp, m, key);
            break;
          }
          uint32_t parts = partsOf(m);
          sp -= parts;
          *sp = aotGetProperty(frame_, *sp, completeName(m, sp + 1));
          break;
        }
        case OP_setproperty: case OP_initproperty: {
          const Multiname* m = pool_->precomputedMultiname(a);
          // From the top down the stack holds the value, the name parts and then the object.
          ScriptValue value = *sp--;
          if (m->isRuntimeName() && !m->isRuntimeNamespace()) {
            ScriptValue key = *sp--;
            ScriptValue obj = *sp--;
            if (op == OP_setproperty) aotSetPropertyLate(frame_, obj, m, key, value);
            else aotInitPropertyLate(frame_, obj, m, key, value);
            break;
          }
          uint32_t parts = partsOf(m);
          sp -= parts;
          const Multiname* name = completeName(m, sp + 1);
          ScriptValue obj = *sp--;
          if (op == OP_setproperty) aotSetProperty(frame_, obj, name, value);
          else aotInitProperty(frame_, obj, name, value);
          break;
        }
        case OP_deleteproperty: {
          const Multiname* m = pool_->precomputedMultiname(a);
          if (m->isRuntimeName() && !m->isRuntimeNamespace()) {
            ScriptValue key = *sp--;
            *sp = booleanToValue(aotDeletePropertyLate(frame_, *sp, m, key) != 0);
            break;
          }
          uint32_t parts = partsOf(m);
          sp -= parts;
          const Multiname* name = completeName(m, sp + 1);
          ScriptValue obj = *sp;
          if (isNullOrUndefined(obj)) throwError(env_, missingReceiverError(obj));
          // A base that passes these checks but is not an object gives false without a lookup.
          aotCheckDeleteOperand(frame_, obj);
          *sp = booleanToValue(isObjectValue(obj) && valueObject(obj)->deleteByMultiname(name));
          break;
        }
        case OP_getdescendants: {
          const Multiname* m = pool_->precomputedMultiname(a);
          uint32_t parts = partsOf(m);
          sp -= parts;
          *sp = aotGetDescendants(frame_, *sp, completeName(m, sp + 1));
          break;
        }
        case OP_getsuper: case OP_setsuper: {
          const Multiname* m = pool_->precomputedMultiname(a);
          // getsuper has no value operand, and its 0 is not used. The receiver stays on the stack
          // in both cases: getsuper overwrites it with the result, setsuper drops it at the end.
          ScriptValue value = op == OP_setsuper ? *sp-- : 0;
          uint32_t parts = partsOf(m);
          sp -= parts;
          const Multiname* name = completeName(m, sp + 1);
          ScriptValue receiver = *sp;
          if (isNullOrUndefined(receiver)) throwError(env_, missingReceiverError(receiver));
          if (op == OP_getsuper) {
            *sp = aotGetSuper(frame_, receiver, name);
          } else {
            aotSetSuper(frame_, receiver, name, value);
            --sp;
          }
          break;
        }
        case OP_callproperty: case OP_callproplex: case OP_callpropvoid: case OP_callsuper:
        case OP_callsupervoid: case OP_constructprop: {
          const Multiname* m = pool_->precomputedMultiname(a);
          int32_t argc = static_cast<int32_t>(o.operand2);
          // The stack holds receiver, name parts, then arguments. With one name part n and
          // arguments x and y, the words are r n x y: args points at x, the receiver is args - 2,
          // and argv is the slot of n.
          ScriptValue* args = sp - argc + 1;
          uint32_t parts = partsOf(m);
          const Multiname* name = completeName(m, args - parts);
          ScriptValue* receiver = args - parts - 1;
          // The callee wants the receiver directly before the arguments, so it is copied over the
          // last name part, turning r n x y into r r x y. The name must be completed before this,
          // because its part is overwritten. Without name parts the slot is the receiver's own.
          ScriptValue* argv = args - 1;
          *argv = *receiver;
          ScriptValue result;
          if (op == OP_constructprop) {
            // The constructor is read from the object and then takes the object's place at
            // argv[0], where aotConstructValue expects it.
            ScriptValue ctor = aotGetProperty(frame_, *argv, name);
            *argv = ctor;
            result = aotConstructValue(frame_, ctor, argc + 1, argv);
          } else if (op == OP_callsuper || op == OP_callsupervoid) {
            if (isNullOrUndefined(*argv)) throwError(env_, missingReceiverError(*argv));
            result = aotCallSuper(frame_, name, argc + 1, argv);
          } else {
            if (isNullOrUndefined(*argv)) throwError(env_, missingReceiverError(*argv));
            result = op == OP_callproplex ? aotCallPropertyLex(frame_, name, argc + 1, argv)
                                          : aotCallProperty(frame_, name, argc + 1, argv);
          }
          // Receiver, name parts and arguments are dropped in one go after the call, and the
          // result goes into the receiver's slot. The void forms give up that slot too.
          sp = receiver;
          if (op == OP_callpropvoid || op == OP_callsupervoid) --sp;
          else *sp = result;
          break;
        }
        case OP_call: {
          int32_t argc = static_cast<int32_t>(a);
          ScriptValue* argv = sp - argc;  // the receiver, then the arguments
          ScriptValue fn = argv[-1];
          // The aot call helpers count the receiver, hence argc + 1. MethodEnv::call, used for
          // constructsuper and callstatic, takes the count without it.
          ScriptValue result = aotCallValue(frame_, fn, argc + 1, argv);
          sp = argv - 1;
          *sp = result;
          break;
        }
        case OP_construct: {
          int32_t argc = static_cast<int32_t>(a);
          ScriptValue* argv = sp - argc;  // the constructor, then the arguments
          // sp drops to the constructor's slot, which later takes the result. The arguments above
          // it are still in place for the call.
          sp = argv;
          *sp = aotConstructValue(frame_, *argv, argc + 1, argv);
          break;
        }
        case OP_constructsuper: {
          int32_t argc = static_cast<int32_t>(a);
          ScriptValue* argv = sp - argc;
          if (isNullOrUndefined(*argv)) throwError(env_, missingReceiverError(*argv));
          DispatchTable* table = method_->declaringTraits() ? env_->dispatchTable() : nullptr;
          // Without a base initializer, as at the root of a class hierarchy, there is nothing to
          // run and the operands are simply popped.
          MethodEnv* baseInit = table && table->base() ? table->base()->initEnv() : nullptr;
          if (baseInit) baseInit->call(argc, argv);
          sp = argv - 1;
          break;
        }
        case OP_callstatic: {
          int32_t argc = static_cast<int32_t>(o.operand2);
          ScriptValue* argv = sp - argc;
          if (isNullOrUndefined(*argv)) throwError(env_, missingReceiverError(*argv));
          // The operand is a method index within this ABC, so the lookup does not depend on the
          // receiver's class.
          MethodEnv* callee = env_->abc()->methodEnv(a);
          if (!callee) throwError(top_, ErrorId::CorruptAbc);
          ScriptValue result = callee->call(argc, argv);
          sp = argv;
          *sp = result;
          break;
        }
        case OP_newfunction: {
          // The number of scopes from the first with scope upwards: at depth 3 with withBase_ 1,
          // that is 2.
          int32_t withCount = withBase_ < 0 ? 0 : scopeDepth_ - withBase_;
          *++sp = objectToValue(aotNewFunction(env_, static_cast<int32_t>(a), scopes_, withCount, scopeDepth_, scopes_));
          break;
        }
        case OP_newclass: {
          int32_t withCount = withBase_ < 0 ? 0 : scopeDepth_ - withBase_;
          ScriptValue base = *sp;
          // A base operand that is not an object, such as null, means the class has no base.
          ClassClosure* baseClass = isObjectValue(base) ? static_cast<ClassClosure*>(valueObject(base)) : nullptr;
          *sp = objectToValue(aotNewClass(env_, static_cast<int32_t>(a), scopes_, baseClass, withCount, scopeDepth_,
                                          scopes_));
          break;
        }
        case OP_newactivation: *++sp = objectToValue(aotNewActivation(env_)); break;
        case OP_newcatch:
          *++sp = aotNewCatchObject(frame_, method_->exceptionTable()->catchScope(a));
          break;
        case OP_newobject: {
          // Each property takes two words, a name and a value. For two properties sp ends at the
          // first of four words, which then takes the object. With none, the two steps together
          // amount to a plain push.
          sp -= 2 * a;
          ++sp;
          *sp = objectToValue(aotNewObject(frame_, static_cast<int32_t>(2 * a), sp));
          break;
        }
        case OP_newarray: {
          sp -= a;
          ++sp;
          *sp = objectToValue(aotNewArray(frame_, static_cast<int32_t>(a), sp));
          break;
        }
        case OP_applytype: {
          // sp ends on the value being parameterized, just below its a type arguments, so the
          // count passed on is a + 1.
          sp -= a;
          *sp = aotApplyTypeArguments(frame_, static_cast<int32_t>(a + 1), sp);
          break;
        }
        case OP_convert_s: *sp = stringToValue(valueToString(core, *sp)); break;
        case OP_coerce_s: {
          ScriptValue v = *sp;
          // Null and undefined become the null string here, while convert_s turns them into the
          // text "null" or "undefined".
          if (!isStringValue(v)) *sp = isNullOrUndefined(v) ? kNullStringValue : stringToValue(valueToString(core, v));
          break;
        }
        case OP_esc_xelem: *sp = stringToValue(aotEscapeXmlElement(frame_, *sp)); break;
        case OP_esc_xattr: *sp = stringToValue(escapeAttributeValue(core, *sp)); break;
        case OP_convert_i: case OP_coerce_i:
          // The range test matters even for int-tagged values, whose payload may exceed 32 bits:
          // 4294967297 becomes 1.
          if (!isIntValue(*sp) || !fitsInt32(*sp)) *sp = intToValue(valueToInt32(*sp));
          break;
        case OP_convert_u: case OP_coerce_u:
          *sp = uintToValue(doubleToUint32(valueToNumber(*sp)));
          break;
        case OP_convert_d: case OP_coerce_d:
          if (!isNumberValue(*sp)) *sp = valueToNumberValue(core, *sp);
          break;
        case OP_convert_f:
          if (!isFloatValue(*sp)) *sp = newFloatValue(core->gc(), valueToFloat(*sp));
          break;
        case OP_unplus:
          if (!isFloatValue(*sp)) *sp = valueToNumeric(core, *sp);
          break;
        case OP_convert_b: case OP_coerce_b: *sp = booleanValue(*sp); break;
        case OP_convert_o:
          if (isNullOrUndefined(*sp)) throwError(env_, missingReceiverError(*sp));
          break;
        case OP_coerce_o:
          if (isUndefinedValue(*sp)) *sp = kNullObjectValue;
          break;
        case OP_checkfilter:
          if (!asXMLObject(*sp) && !asXMLListObject(*sp)) {
            throwError(top_, ErrorId::FilterNotSupported, ErrorArg::valueOf(*sp));
          }
          break;
        case OP_coerce: *sp = coerceTo(top_, *sp, typeNamed(a)); break;
        case OP_astype: {
          Traits* t = typeNamed(a);
          // A value of the wrong type becomes null, whereas coerce above may convert it or raise
          // an error.
          if (!valueIsType(*sp, t)) *sp = kNullObjectValue;
          break;
        }
        case OP_istype: *sp = booleanToValue(valueIsType(*sp, typeNamed(a))); break;
        case OP_astypelate: {
          ScriptValue cls = *sp--;
          *sp = aotAsTypeLate(env_, *sp, cls);
          break;
        }
        case OP_istypelate: {
          ScriptValue cls = *sp--;
          *sp = booleanToValue(aotIsTypeLate(env_, *sp, cls) != 0);
          break;
        }
        case OP_instanceof: {
          ScriptValue cls = *sp--;
          *sp = booleanToValue(aotInstanceOf(env_, *sp, cls) != 0);
          break;
        }
        case OP_in: {
          ScriptValue obj = *sp--;
          *sp = booleanToValue(aotIn(frame_, *sp, obj) != 0);
          break;
        }
        case OP_typeof: *sp = stringToValue(aotTypeOf(env_, *sp)); break;
        case OP_not: *sp = booleanToValue(!valueToBoolean(*sp)); break;
        // Zero is kept off the int path because its negation is -0, which an int cannot hold.
        case OP_negate:
          *sp = isIntValue(*sp) && valueIntPayload(*sp) != 0 ? int53ToValue(-valueIntPayload(*sp))
                                                              : valueNegate(core, *sp);
          break;
        case OP_increment: *sp = step(*sp, 1); break;
        case OP_decrement: *sp = step(*sp, -1); break;
        case OP_increment_i: *sp = intToValue(wrappingAdd(valueToInt32(*sp), 1)); break;
        case OP_decrement_i: *sp = intToValue(wrappingAdd(valueToInt32(*sp), -1)); break;
        // Negating in unsigned avoids signed overflow: -2147483648 stays -2147483648.
        case OP_negate_i: *sp = intToValue(static_cast<int32_t>(0u - static_cast<uint32_t>(valueToInt32(*sp)))); break;
        case OP_bitnot: *sp = intToValue(~valueToInt32(*sp)); break;
        case OP_add: case OP_subtract: case OP_multiply: case OP_divide: case OP_modulo: {
          ScriptValue b = *sp--;
          *sp = arithmetic(op, *sp, b);
          break;
        }
        case OP_lshift: case OP_rshift: case OP_urshift: case OP_bitand: case OP_bitor: case OP_bitxor:
        case OP_add_i: case OP_subtract_i: case OP_multiply_i: {
          uint32_t y = static_cast<uint32_t>(valueToInt32(*sp--));
          uint32_t x = static_cast<uint32_t>(valueToInt32(*sp));
          // Both operands are held unsigned so that sums, products and left shifts wrap without
          // undefined behaviour. Shift counts use their low five bits, so 1 << 33 is 2. rshift
          // goes back to signed to copy the sign bit, while urshift yields an unsigned value: -1
          // >>> 0 is 4294967295.
          switch (op) {
            case OP_lshift: *sp = intToValue(static_cast<int32_t>(x << (y & 31))); break;
            case OP_rshift: *sp = intToValue(static_cast<int32_t>(x) >> (y & 31)); break;
            case OP_urshift: *sp = uintToValue(x >> (y & 31)); break;
            case OP_bitand: *sp = intToValue(static_cast<int32_t>(x & y)); break;
            case OP_bitor: *sp = intToValue(static_cast<int32_t>(x | y)); break;
            case OP_bitxor: *sp = intToValue(static_cast<int32_t>(x ^ y)); break;
            case OP_add_i: *sp = intToValue(static_cast<int32_t>(x + y)); break;
            case OP_subtract_i: *sp = intToValue(static_cast<int32_t>(x - y)); break;
            default: *sp = intToValue(static_cast<int32_t>(x * y)); break;
          }
          break;
        }
        case OP_equals: case OP_strictequals: case OP_lessthan: case OP_lessequals: case OP_greaterthan:
        case OP_greaterequals: {
          ScriptValue b = *sp--;
          *sp = booleanToValue(compare(branchTesting(op), *sp, b));
          break;
        }
        case OP_li8: case OP_li16: case OP_li32: case OP_lf32: case OP_lf64: {
          // The address is read as unsigned, so -1 becomes 4294967295. The view passed along
          // carries the memory's size for the load helper.
          uint32_t address = static_cast<uint32_t>(valueToInt32(*sp));
          DomainMemoryView view = domainMemory();
          switch (op) {
            case OP_li8: *sp = intToValue(domainLoadU8(top_, view, address)); break;
            case OP_li16: *sp = intToValue(domainLoadU16(top_, view, address)); break;
            case OP_li32: *sp = intToValue(domainLoad32(top_, view, address)); break;
            case OP_lf32: *sp = number(domainLoadFloat(top_, view, address)); break;
            default: *sp = number(domainLoadDouble(top_, view, address)); break;
          }
          break;
        }
        case OP_si8: case OP_si16: case OP_si32: case OP_sf32: case OP_sf64: {
          // The address lies on top and the value below it, and no result is pushed.
          uint32_t address = static_cast<uint32_t>(valueToInt32(*sp--));
          ScriptValue value = *sp--;
          DomainMemoryView view = domainMemory();
          switch (op) {
            case OP_si8: domainStore8(top_, view, address, valueToInt32(value)); break;
            case OP_si16: domainStore16(top_, view, address, valueToInt32(value)); break;
            case OP_si32: domainStore32(top_, view, address, valueToInt32(value)); break;
            case OP_sf32: domainStoreFloat(top_, view, address, valueToNumber(value)); break;
            default: domainStoreDouble(top_, view, address, valueToNumber(value)); break;
          }
          break;
        }
        // Spreads the lowest bit over the whole int: 5 gives -1 and 4 gives 0.
        case OP_sxi1: *sp = intToValue(-(valueToInt32(*sp) & 1)); break;
        case OP_sxi8: *sp = intToValue(static_cast<int8_t>(valueToInt32(*sp))); break;
        case OP_sxi16: *sp = intToValue(static_cast<int16_t>(valueToInt32(*sp))); break;
        case OP_dxns: case OP_dxnslate: {
          ScriptValue uri = op == OP_dxns ? stringToValue(pool_->stringAt(a)) : *sp--;
          Namespace* ns = core->newNamespace(kUndefinedValue, stringToValue(valueToString(core, uri)), 0);
          // The default namespace is stored in this call's frame, so it belongs to this activation
          // and not to the method.
          frame_.frame()->setDefaultXmlNamespace(ns);
          break;
        }
        case OP_returnvoid: return kUndefinedValue;
        case OP_returnvalue: return *sp;
        default:
          // Verification lets no other opcode through.
          throwError(top_, ErrorId::CorruptAbc);
      }
    }
  }

  /// The conditional branch that tests what a comparison operator computes.
  static uint8_t branchTesting(uint8_t op) {
    switch (op) {
      case OP_equals: return OP_ifeq;
      case OP_strictequals: return OP_ifstricteq;
      case OP_lessthan: return OP_iflt;
      case OP_lessequals: return OP_ifle;
      case OP_greaterthan: return OP_ifgt;
      default: return OP_ifge;
    }
  }

  static bool fitsInt32(ScriptValue v) {
    // The payload is meaningful only for int-tagged values, so a caller has to test isIntValue
    // first.
    int64_t p = valueIntPayload(v);
    return p >= INT32_MIN && p <= INT32_MAX;
  }

  /// One trace line. Values are described, never converted: tracing runs
  /// no script (no toString of the frame's objects).
  void traceState(const uint8_t* at) {
    StringBuilder sb(core_);
    auto values = [&](const ScriptValue* from, const ScriptValue* to) {
      for (const ScriptValue* v = from; v < to; ++v) {
        if (v != from) sb.write(" ");
        sb.write(ErrorArg::valueOf(*v).format(core_));
      }
    };
    sb.write("                          [");
    values(locals_, locals_ + localCount_);
    sb.write("] {");
    values(scopes_, scopes_ + scopeDepth_);
    sb.write("} (");
    const ScriptValue* first = stackBase_;
    // Long stacks are cut to their top 21 values. With 30 on the stack, first is base + 9 and the
    // line shows "...9: " before them.
    if (sp_ + 1 - stackBase_ > 21) {
      first = sp_ + 1 - 21;
      sb.write("...").writeInt32(static_cast<int32_t>(first - stackBase_)).write(": ");
    }
    values(first, sp_ + 1);
    uint32_t offset = static_cast<uint32_t>(at - code_);
    sb.write(")\n  ");
    // With a debugger, where the source says this frame is.
    StackTraceNode* node = core_->debugger() ? core_->currentStackNode() : nullptr;
    if (node && node->method() == method_ && node->sourceFile()) {
      sb.write("[").write(node->sourceFile()).write(":").writeInt32(node->line()).write("] ");
    }
    sb.writeUint32(offset).write(":");
    printInstruction(sb, at, code_ + codeLength_, *at, offset, pool_->printView());
    sb.write("\n");
    core_->console(sb.text());
  }

  MethodEnv* env_;
  AotFrame& frame_;
  VmCore* core_;
  Toplevel* top_;
  MethodInfo* method_;
  AbcPool* pool_;
  bool floatAware_;
  const uint8_t* code_ = nullptr;
  uint32_t codeLength_ = 0;
  const uint8_t* pc_ = nullptr;
  uint32_t localCount_ = 0, scopeSlots_ = 0;
  ScriptValue* locals_ = nullptr;
  ScriptValue* scopes_ = nullptr;
  ScriptValue* stackBase_ = nullptr;
  ScriptValue* sp_ = nullptr;
  int32_t scopeDepth_ = 0;
  // Index of the lowest with scope in scopes_, or -1 when there is none.
  int32_t withBase_ = -1;
  ScriptValue global_ = kNullObjectValue;
  Multiname scratch_;
};

// With 1 required and 3 declared parameters, 0 and 4 arguments are reported. Four pass if the
// signature accepts extras.
void checkCount(MethodEnv* env, MethodSignature* sig, int32_t argc) {
  if (argc < static_cast<int32_t>(sig->requiredCount()) ||
      (argc > static_cast<int32_t>(sig->paramCount()) && !sig->acceptsExtraArguments())) {
    env->argcError(argc);
  }
}

// Shared path of the four entry points. The signature is resolved on first use and must be before
// it is read. Typed entries convert the arguments in place in the caller's argv; this happens
// before the method's try scope exists, so a conversion error goes to the caller.
ScriptValue enter(MethodEnv* env, int32_t argc, ScriptValue* argv, bool typed) {
  MethodInfo* m = env->method();
  if (!m->isResolved()) m->resolveSignature(env->toplevel());
  MethodSignature* sig = m->getSignature();
  checkCount(env, sig, argc);
  if (typed) {
    Toplevel* top = env->toplevel();
    uint32_t n = sig->paramCount();
    // Starts at 1 to leave the receiver alone and stops at the declared parameters, so extra
    // arguments keep their values.
    for (int32_t i = 1; i <= argc && static_cast<uint32_t>(i) <= n; ++i) argv[i] = coerceTo(top, argv[i], sig->paramType(i));
  }
  return interpretMethod(env, argc, argv);
}

}  // namespace

// Runs the method on arguments taken as they are: it neither checks their count nor converts them,
// and it relies on the signature being resolved already. enter() does that work before calling it.
ScriptValue interpretMethod(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  VmCore* core = env->core();
  MethodInfo* m = env->method();
  bool trace = core->isVerbose(kVerboseInterp, m);
  if (trace) {
    StringBuilder sb(core);
    sb.write("interp ").write(m->cachedName()).write("\n");
    core->console(sb.text());
  }
  AotFrame frame(env, core);  // checks the stack first
  // With a debugger attached the frame has a call-stack node of its own,
  // which keeps its line and file.
  std::optional<DebuggerFrame> node;
  // The node is made before the Interpreter runs, so that call() finds it as the current one and
  // can attach the register values.
  if (core->debugger()) node.emplace(core, env, m, false);
  Interpreter interpreter(env, frame);
  ScriptValue result = interpreter.call(argc, argv);
  // Reached only on a normal return. An exception passing through skips both this call and the
  // exit trace below.
  if (node) node->returned();
  if (trace) {
    StringBuilder sb(core);
    sb.write("exit ").write(m->cachedName()).write("\n");
    core->console(sb.text());
  }
  return result;
}

ScriptValue interpretTyped(MethodEnv* env, int32_t argc, ScriptValue* argv) { return enter(env, argc, argv, true); }
ScriptValue interpretUntyped(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  return enter(env, argc, argv, false);
}
ScriptValue interpretConstructorTyped(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  return enter(env, argc, argv, true);
}
ScriptValue interpretConstructorUntyped(MethodEnv* env, int32_t argc, ScriptValue* argv) {
  return enter(env, argc, argv, false);
}

// Picks the function to install as a method's invoker. The constructor pair passes the same
// arguments to enter() as the plain pair, so only typed changes what happens to a call.
MethodInvoker interpreterEntry(bool isConstructor, bool typed) {
  if (isConstructor) return typed ? &interpretConstructorTyped : &interpretConstructorUntyped;
  return typed ? &interpretTyped : &interpretUntyped;
}

}  // namespace qz
