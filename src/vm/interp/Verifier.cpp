/*
 * Proves an ABC method body well typed by running it on abstract values: a type, a non-null mark
 * and a with mark for each local, scope entry and stack slot. A first pass walks the code from
 * block to block, merging the frames that meet at a branch target, until no entry frame changes. A
 * second pass walks each block once in code order and reports the typed instructions to the sinks,
 * through a ScopeSetupSink that gives new classes and functions their scope types. The current
 * frame cur_ links it all: rule changes it, checkTarget merges it into blocks_, and verify reloads
 * it from there. Once a body has passed, verifyAndSelectInterpreter answers the interpreter's
 * entry.
 */
#include "vm/interp/Verifier.h"

#include <map>
#include <set>
#include <string>

#include "vm/abc/AbcPool.h"
#include "vm/abc/Domain.h"
#include "vm/object/ExceptionTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/Opcodes.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/interp/Interpreter.h"
#include "vm/interp/OpcodeTable.h"
#include "vm/interp/internal/VerifierFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

// Upper bound for operands and frame sizes. Staying below 2^30 keeps sums such as argc + parts + 1
// from wrapping in 32 bits.
constexpr uint32_t kOperandLimit = 1u << 30;

// Instructions that only sinks receive.
constexpr uint8_t kOpLix8 = 0x33;
constexpr uint8_t kOpLix16 = 0x34;
// This code and the next go to the sinks when findStatically leaves a name to run time. Byte code
// cannot hold them itself, since opcodeFacts gives both an operand count of -1.
constexpr uint8_t kOpFindPropGlobalStrict = 0x5B;
constexpr uint8_t kOpFindPropGlobal = 0x5C;

// The three positions are offsets into the code. A handler covers from up to but not including to,
// so equal bounds cover nothing.
struct Handler {
  uint32_t from, to, target;
  Traits* type;        ///< null: every value
  Traits* catchScope;  ///< what newcatch makes for it
};

// Values of these types cannot be null, so push and coerceTop mark them non-null by themselves.
// Float is not in the set: a rule that knows a float to be non-null has to pass that on.
bool isValueType(Traits* t) {
  BuiltinType k = builtinTypeOf(t);
  return k == BuiltinType::Boolean || k == BuiltinType::Int || k == BuiltinType::Number || k == BuiltinType::Uint;
}

bool isNumericType(Traits* t) {
  BuiltinType k = builtinTypeOf(t);
  return k == BuiltinType::Int || k == BuiltinType::Uint || k == BuiltinType::Number || k == BuiltinType::Float;
}

// The early binding of properties and calls skips receivers of these types, and commonBase does
// not let the null type merge into them.
bool isMachineType(Traits* t) {
  BuiltinType k = builtinTypeOf(t);
  return k == BuiltinType::Boolean || k == BuiltinType::Float || k == BuiltinType::Int || k == BuiltinType::Number ||
         k == BuiltinType::Object || k == BuiltinType::Uint || k == BuiltinType::Void;
}

/// any, Object or a type defined by ABC code (not a builtin one).
bool isObjectLike(Traits* t) {
  BuiltinType k = builtinTypeOf(t);
  return k == BuiltinType::None || k == BuiltinType::Object || k == BuiltinType::Other;
}

}  // namespace

/// Extra sinks of the verifications running on this thread (verify-all
/// mode puts its watcher here).
thread_local InstructionSink* tExtraSink = nullptr;

// Each scope remembers the sink it replaced, so nested scopes must end in reverse order, and on
// the thread that made them, since tExtraSink is per thread.
ExtraSinkScope::ExtraSinkScope(InstructionSink* sink) : previous_(tExtraSink) { tExtraSink = sink; }
ExtraSinkScope::~ExtraSinkScope() { tExtraSink = previous_; }

namespace {

/// The frame's scope stack as scope-type entries.
std::vector<ScopeTypeEntry> scopeEntries(AbstractFrame* frame) {
  // The entries run from the outermost local scope to the innermost, the order in which the frame
  // holds them. The with mark goes along, because lookups stop at a with object.
  std::vector<ScopeTypeEntry> out;
  for (int32_t i = 0; i < frame->scopeDepth; ++i) {
    const AbstractValue& v = frame->scope(static_cast<uint32_t>(i));
    out.push_back(ScopeTypeEntry{v.traits, v.isWith});
  }
  return out;
}

/// "  label = [type type ...]" (or "null" for no chain) on the console.
void traceScopeChain(VmCore* core, const char* label, const ScopeTypeChain* chain) {
  StringBuilder sb(core);
  sb.write("  ").write(label).write(" = ");
  if (!chain) {
    sb.write("null\n");
  } else {
    sb.write("[");
    for (uint32_t i = 0; i < chain->size(); ++i) {
      if (i) sb.write(" ");
      Traits* t = chain->scopeTraitsAt(i);
      if (t) sb.write(t->name());
      else sb.write("*!");
    }
    sb.write("]\n");
  }
  core->console(sb.text());
}

/// At the head of the emit pass: gives the classes and inner functions a
/// method creates the scope types its scope stack proves. `traceTo` is the
/// core when the verifier traces, else null.
class ScopeSetupSink : public ForwardingSink {
 public:
  ScopeSetupSink(InstructionSink* next, MethodInfo* method, Toplevel* toplevel, ScopeTypeChain* outer,
                 VmCore* traceTo)
      : ForwardingSink(next), method_(method), top_(toplevel), outer_(outer), traceTo_(traceTo) {}

  // The activation type gets its scope types before the next sink sees the instruction, so a sink
  // down the chain can rely on them being set up.
  void plainOp(AbstractFrame* frame, const uint8_t* pc, uint8_t op, Traits* type) override {
    if (op == OP_newactivation && type && !type->scopeTypes()) {
      MethodInfo::ensureActivationScope(top_->core(), method_);
    }
    next_->plainOp(frame, pc, op, type);
  }

  // The rules for newclass and newfunction report before they change the frame, so the frame seen
  // here is the one the instruction starts from.
  void opWithOperand(AbstractFrame* frame, const uint8_t* pc, uint8_t op, uint32_t operand, Traits* type) override {
    if (op == OP_newclass) newClass(frame, type);
    if (op == OP_newfunction) newFunction(frame, operand, type);
    next_->opWithOperand(frame, pc, op, operand, type);
  }

 private:
  void newClass(AbstractFrame* frame, Traits* ctraits) {
    Traits* itraits = ctraits ? ctraits->instanceTraits() : nullptr;
    if (!itraits) throwError(top_, ErrorId::CorruptAbc);
    // The innermost scope must be the base class object.
    if (frame->scopeDepth < 1) throwError(top_, ErrorId::CorruptAbc);
    // For a class B that extends A, the innermost scope must be typed as A's class object: its
    // instance type is A, which is also the base of B's instance type. A type without a base skips
    // the comparison but still needs one scope entry.
    Traits* baseClass = frame->scope(static_cast<uint32_t>(frame->scopeDepth - 1)).traits;
    if (itraits->base() && (!baseClass || baseClass->instanceTraits() != itraits->base())) {
      throwError(top_, ErrorId::CorruptAbc);
    }
    GC* gc = top_->core()->gc();
    std::vector<ScopeTypeEntry> entries = scopeEntries(frame);
    ScopeFrameState state{static_cast<uint32_t>(entries.size()), 0, entries.data()};
    // The class chain is the method's outer chain plus the frame's scopes; the instance chain is
    // then built on top of the class chain, so it has to come second.
    ScopeTypeChain* cchain = ScopeTypeChain::createForFrame(gc, ctraits, outer_, state, nullptr, ctraits);
    ScopeTypeChain* ichain = ScopeTypeChain::create(gc, itraits, cchain, 0, nullptr, ctraits, itraits);
    // A class that already has scope types, for instance from an earlier verification of the same
    // body, must prove equal chains again. Only a class seen for the first time has its chains
    // stored.
    if (ctraits->scopeTypes() || itraits->scopeTypes()) {
      if (!ScopeTypeChain::equals(ctraits->scopeTypes(), cchain) ||
          !ScopeTypeChain::equals(itraits->scopeTypes(), ichain)) {
        throwError(top_, ErrorId::CorruptAbc);
      }
    } else {
      ctraits->resolveBases(top_);
      itraits->resolveBases(top_);
      ctraits->setScopeTypes(cchain);
      itraits->setScopeTypes(ichain);
      ctraits->ensureActivationScopes(top_);
      itraits->ensureActivationScopes(top_);
    }
    if (traceTo_) traceScopeChain(traceTo_, "class-scope", cchain);
  }

  void newFunction(AbstractFrame* frame, uint32_t index, Traits* type) {
    MethodInfo* fn = method_->pool()->methodAt(index);
    if (!fn) throwError(top_, ErrorId::CorruptAbc);
    std::vector<ScopeTypeEntry> entries = scopeEntries(frame);
    ScopeFrameState state{static_cast<uint32_t>(entries.size()), 0, entries.data()};
    ScopeTypeChain* chain = ScopeTypeChain::createForFrame(top_->core()->gc(), type, outer_, state, nullptr, nullptr);
    // A zero word means that nothing has claimed the function yet, so the chain proved here
    // becomes its scope. Otherwise the chain it already has is compared with the new one.
    if (!fn->declarerWord()) {
      fn->bindToScope(top_, chain);
    } else if (ScopeTypeChain* stored = fn->declaringScope(); !ScopeTypeChain::equals(stored, chain)) {
      // A function bound as a method has its declarer's chain.
      Traits* storedType = stored ? stored->traits() : fn->declaringTraits();
      // Different types are an error in every case. With equal types but different chains, only a
      // method that creates itself is let through.
      if (storedType != type) {
        StringBuilder sb(top_->core());
        sb.write("ERROR in ScopeChain::create, mismatched traits ");
        sb.write(static_cast<const Traits*>(type)).write(" ").write(static_cast<const Traits*>(storedType)).write("\n");
        top_->core()->console(sb.text());
        throwError(top_, ErrorId::CorruptAbc);
      }
      // A method may create itself with another chain (recursion).
      if (fn != method_) throwError(top_, ErrorId::CorruptAbc);
    }
    if (traceTo_) traceScopeChain(traceTo_, "function-scope", chain);
  }

  MethodInfo* method_;
  Toplevel* top_;
  ScopeTypeChain* outer_;
  VmCore* traceTo_;
};

}  // namespace

class Verifier {
 public:
  // `secondTry` marks the repeat run that fail starts: it traces from the beginning and must not
  // start a further one.
  Verifier(MethodInfo* method, Toplevel* toplevel, bool secondTry = false)
      : method_(method), top_(toplevel), core_(toplevel->core()), secondTry_(secondTry) {
    // The cast is unchecked; verifyMethodBody has tested the pool's class before it builds a
    // Verifier.
    pool_ = static_cast<AbcPool*>(method->pool());
    version_ = pool_->versionWord();
    pool_->prebuildMultinames();
    // While the core has no built-in types yet, types_ keeps its initial values. The non-null
    // tests in add and callEarly keep an untyped value from matching an entry that is null.
    BuiltinTraits* b = core_->builtinTraitsIfReady();
    if (b) types_ = *b;
    traceOn_ = secondTry || core_->isVerbose(kVerboseVerify, method);
  }

  // Runs both passes. `chain` receives only the second one and may be null, in which case the body
  // is checked and nothing is reported outside.
  void verify(InstructionSink* chain) {
    if (!method_->abcBody()) fail(ErrorId::MethodNotImplemented, methodName());
    // A method with neither a declaring scope nor a declaring type has not been bound by a class
    // or by newfunction, so its outer scopes are unknown.
    if (!method_->declaringScope() && !method_->declaringTraits()) fail(ErrorId::VerifyBeforeReferenced);
    if (!method_->isResolved()) method_->resolveSignature(top_);
    sig_ = method_->getSignature();
    // Typecheck pass: a fixpoint over the blocks.
    NullSink nullSink;
    // Types may still widen while blocks are merged, so this pass reports to a sink that ignores
    // everything; the real sink sees only final types.
    sink_ = &nullSink;
    trace("\ntypecheck ", true);
    readHeader();
    parseExceptions();
    entryFrame();
    if (traceOn_) {
      traceScopeChain(core_, "outer-scope", outerScope());
      traceFrame(nullptr, cur_);
    }
    sink_->prologue(&cur_, code_, this);
    if (codeLength_ == 0) {
      verifyBlock(0);
    } else if (code_[0] == OP_label) {
      // A label at offset 0 can be the target of a loop, so block 0 is entered through an edge
      // that starts before the code: from -1 to 0 counts as forward, stores the entry frame and
      // queues the block.
      checkTarget(-1, 0, false);
    } else {
      // Without a label at 0 no backward branch to it is accepted, so the first run needs no entry
      // in blocks_. An empty body also comes here in effect: verifyBlock refuses it for running
      // off the end.
      verifyBlock(0);
    }
    // Takes the lowest waiting offset first. The loop ends because a merge only moves a type
    // towards a base or to any, or clears a non-null mark, and a block is queued again only when
    // something changed.
    while (!work_.empty()) {
      uint32_t pc = *work_.begin();
      // Removed before the walk, so a branch back to this same block can queue it again.
      work_.erase(work_.begin());
      cur_ = blocks_.at(pc);
      verifyBlock(pc);
    }
    sink_->epilogue(&cur_);
    // Emit pass: each block once, in code order; runs may not overlap.
    InstructionSink* tail = chain ? chain : &nullSink;
    ScopeSetupSink scopeSink(tail, method_, top_, outerScope(), traceOn_ ? core_ : nullptr);
    sink_ = &scopeSink;
    trace("\nverify ", true);
    emitPass_ = true;
    // The first pass left cur_ at the end of some run, so the entry frame has to be built anew.
    entryFrame();
    sink_->prologue(&cur_, code_, this);
    uint32_t end = 0;
    // Block 0 exists only when the code starts with a label; otherwise the opening run is walked
    // here, before the recorded blocks.
    if (!blocks_.count(0)) end = verifyBlock(0);
    for (auto& [pc, frame] : blocks_) {
      // A block that starts before the previous run ended lies inside an instruction. With a
      // two-byte pushbyte at 10 and a branch target at 11, the run from 10 never stops at 11, so
      // 11 is below its end and the target is refused. Gaps between runs are unreachable bytes and
      // are passed over.
      if (pc < end) fail(ErrorId::InvalidBranchTarget);
      cur_ = frame;
      if (traceOn_) traceFrameAt("B", pc, cur_);
      // The sink gets the merged entry frame before the block's first instruction; cur_ is a copy,
      // so the walk leaves blocks_ unchanged.
      sink_->blockStart(&cur_);
      end = verifyBlock(pc);
    }
    cur_.pc = codeLength_;
    sink_->epilogue(&cur_);
  }

 private:
  // ---- errors -------------------------------------------------------------------------------
  static ErrorArg number(int64_t n) { return ErrorArg::decimal(static_cast<int32_t>(n)); }
  static ErrorArg typeName(Traits* t) { return ErrorArg(t); }
  static ErrorArg text(const char* s) { return ErrorArg(s); }
  ErrorArg methodName() { return ErrorArg(method_->cachedName()); }
  // Without tracing, the failure is reproduced first by a second Verifier that traces. That one
  // has no outer sink, its exception is swallowed by the guard, and its own call of fail skips
  // this step because tracing is on. Only then does the original error leave.
  [[noreturn]] void fail(ErrorId id, ErrorArg a = {}, ErrorArg b = {}, ErrorArg c = {}) {
    // The trace of a failing method always reaches the console, once.
    if (!traceOn_ && !secondTry_) {
      MethodInfo* method = method_;
      Toplevel* top = top_;
      guardScript(core_, kTryFrameNative, [&] { Verifier(method, top, true).verify(nullptr); }, [](ThrownValue*) {});
    }
    // Every verifier error is a VerifyError, whatever class its number has elsewhere.
    throwError(top_, BuiltinClass::VerifyError, id, a, b, c);
  }
  void trace(const char* what, bool withName) {
    if (!traceOn_) return;
    StringBuilder sb(core_);
    sb.write(what);
    if (withName) sb.write(method_->cachedName()).write("\n");
    core_->console(sb.text());
  }

  // An asterisk stands for any, and a tilde after the name marks a value known to be non-null. The
  // mark is left out for numbers, Booleans, null and undefined.
  void traceValue(StringBuilder& sb, const AbstractValue& v) {
    if (!v.traits) {
      sb.write("*");
    } else {
      sb.write(v.traits->name());
    }
    BuiltinType k = builtinTypeOf(v.traits);
    bool unmarked = isNumericType(v.traits) || k == BuiltinType::Boolean || k == BuiltinType::Null ||
                    k == BuiltinType::Void;
    if (v.notNull && !unmarked) sb.write("~");
  }
  /// One frame line: label column, locals, scope entries, stack.
  void traceFrame(const char* label, AbstractFrame& frame) {
    StringBuilder sb(core_);
    std::string column = label ? label : "";
    // Pads the label to 23 columns so the frames line up; a longer label is not cut.
    if (column.size() < 23) column.resize(23, ' ');
    sb.write(column.c_str()).write("[");
    for (uint32_t i = 0; i < localCount_; ++i) {
      if (i) sb.write(" ");
      traceValue(sb, frame.local(i));
    }
    sb.write("] {");
    for (int32_t i = 0; i < frame.scopeDepth; ++i) {
      if (i) sb.write(" ");
      traceValue(sb, frame.scope(static_cast<uint32_t>(i)));
    }
    sb.write("} (");
    // Only the 20 topmost stack entries are shown. With depth 25 and a stack base of 6, the first
    // one printed is entry 5, and the line says "...11: " before it.
    int32_t first = frame.stackDepth > 20 ? frame.stackDepth - 20 : 0;
    if (first) sb.write("...").writeInt32(static_cast<int32_t>(frame.stackBase) + first).write(": ");
    for (int32_t i = first; i < frame.stackDepth; ++i) {
      if (i != first) sb.write(" ");
      traceValue(sb, frame.stack(static_cast<uint32_t>(i)));
    }
    sb.write(")");
    if (frame.targetOfBackwardBranch) sb.write(" B");
    if (frame.targetOfExceptionEdge) sb.write(" E");
    sb.write("\n");
    core_->console(sb.text());
  }
  /// A frame under `prefix` followed by a code offset and ":".
  void traceFrameAt(const char* prefix, uint32_t offset, AbstractFrame& frame) {
    std::string label = prefix + std::to_string(offset) + ":";
    traceFrame(label.c_str(), frame);
  }
  void traceLine(const std::string& line) { core_->console((line + "\n").c_str()); }

  // ---- reading --------------------------------------------------------------------------------
  void readHeader() {
    const uint8_t* p = method_->abcBody();
    const uint8_t* end = pool_->abcEnd();
    // The four numbers ahead of the code length are read only to step over them; the limits come
    // from the signature, which must be resolved by then.
    for (int i = 0; i < 4; ++i) readVarUInt32(p, end);
    codeLength_ = readVarUInt32(p, end);
    code_ = p;
    // Compared in 64 bits against the bytes left, so a huge length cannot pass by wrapping round.
    if (codeLength_ > static_cast<uint64_t>(end - p)) fail(ErrorId::CorruptAbc);
    maxStack_ = sig_->maxStack();
    localCount_ = sig_->localCount();
    scopeSlots_ = sig_->scopeDepth();
    // The sum bounds the value array that entryFrame allocates. It is added in 64 bits, since
    // three numbers below 2^30 are close to the 32-bit limit.
    if (maxStack_ >= kOperandLimit || localCount_ >= kOperandLimit || scopeSlots_ >= kOperandLimit ||
        uint64_t{maxStack_} + localCount_ + scopeSlots_ >= 0x8000000u) {
      fail(ErrorId::CorruptAbc);
    }
  }

  void parseExceptions() {
    handlers_.clear();
    if (ExceptionTable* table = method_->exceptionTable()) {
      // Read by the first typecheck pass; later ones only need the range.
      for (uint32_t i = 0; i < table->count(); ++i) {
        const ExceptionHandler& h = table->handler(i);
        addHandler(Handler{static_cast<uint32_t>(h.start), static_cast<uint32_t>(h.end),
                           static_cast<uint32_t>(h.target), h.type, table->catchScope(i)});
      }
      return;
    }
    // The handler table follows directly after the last byte of code.
    const uint8_t* p = code_ + codeLength_;
    const uint8_t* end = pool_->abcEnd();
    uint32_t count = readVarUInt32(p, end);
    // Every entry takes four bytes at least: a count the body cannot hold is corrupt.
    if (count >= kOperandLimit || count > static_cast<uint64_t>(end - p) / 4) fail(ErrorId::CorruptAbc);
    // No table is stored for a count of zero, so each verification reads that zero again.
    if (count == 0) return;
    // Filled as it is read: it keeps the new catch-scope types alive.
    ExceptionTable* table = ExceptionTable::create(core_->gc(), count);
    for (uint32_t i = 0; i < count; ++i) {
      if (p >= end) fail(ErrorId::CorruptAbc);
      Handler h{};
      h.from = readVarUInt32(p, end);
      h.to = readVarUInt32(p, end);
      h.target = readVarUInt32(p, end);
      const uint8_t* typePosition = p;
      uint32_t typeIndex = readVarUInt32(p, end);
      // Bodies of ABC version 46.15 (0x2E000F) have no name field in their entries; reading one
      // would shift each field after it.
      uint32_t nameIndex = version_ == 0x2E000F ? 0 : readVarUInt32(p, end);
      // Type index 0 means the handler takes every value; h.type then stays null.
      if (typeIndex) {
        checkMultinameIndex(typeIndex);
        h.type = pool_->resolveTypeName(typeIndex, top_, false);
        if (!h.type) fail(ErrorId::ClassNotFound, ErrorArg(pool_->precomputedMultiname(typeIndex)));
      }
      const Multiname* name = nullptr;
      if (nameIndex) {
        name = checkedMultiname(nameIndex);
        // The catch variable needs a name that is complete at verify time: one namespace, a name,
        // no run-time parts and not an attribute.
        if (name->isAttribute() || name->isRuntimeName() || name->isRuntimeNamespace() || !name->isQualified() ||
            !name->name()) {
          fail(ErrorId::CorruptAbc);
        }
      }
      if (traceOn_) {
        StringBuilder sb(core_);
        sb.write("            exception[").writeUint32(i).write("] from=").writeUint32(h.from);
        sb.write(" to=").writeUint32(h.to).write(" target=").writeUint32(h.target);
        sb.write(" type=").write(static_cast<const Traits*>(h.type)).write(" name=");
        if (name) sb.write(*name);
        else sb.write("(none)");
        sb.write("\n");
        core_->console(sb.text());
      }
      // Because the target lies at or after the end of the range, the edge from a covered
      // instruction to its handler runs forward, so checkTarget does not ask for a label there.
      if (!(h.from <= h.to && h.to <= h.target && h.target < codeLength_)) fail(ErrorId::IllegalExceptionHandler);
      // A handler without a variable name gets a plain Object as its catch scope.
      h.catchScope = types_.object_itraits;
      if (name) {
        String* text = nullptr;
        Namespace* ns = nullptr;
        if (!pool_->traitName(nameIndex, &text, &ns)) fail(ErrorId::CorruptAbc);
        h.catchScope = Traits::makeCatchScopeTraits(top_, pool_, typePosition, text, ns);
      }
      table->set(i, static_cast<int32_t>(h.from), static_cast<int32_t>(h.to), static_cast<int32_t>(h.target), h.type,
                 h.catchScope);
      addHandler(h);
    }
    // Kept only once every entry is sound, so a failing method fails alike
    // at every verification.
    method_->setExceptionTable(table);
  }
  // Keeps the smallest range around all handlers for a quick test in verifyBlock. Handlers over 10
  // to 20 and 40 to 50 give 10 to 50; offset 30 passes that test, and exceptionEdges then finds no
  // handler for it.
  void addHandler(const Handler& h) {
    if (handlers_.empty() || h.from < tryFrom_) tryFrom_ = h.from;
    if (handlers_.empty() || h.to > tryTo_) tryTo_ = h.to;
    handlers_.push_back(h);
  }

  // Index 0 is refused too, so valid indexes run from 1 to the count less one.
  void checkMultinameIndex(uint32_t index) {
    if (index == 0 || index >= pool_->multinameCount()) fail(ErrorId::CpoolIndexOutOfRange, number(index), number(pool_->multinameCount()));
  }
  const Multiname* checkedMultiname(uint32_t index) {
    checkMultinameIndex(index);
    const Multiname* m = pool_->precomputedMultiname(index);
    if (!m) fail(ErrorId::CorruptAbc);
    return m;
  }
  void checkPoolIndex(uint32_t index, uint32_t count) {
    if (index == 0 || index >= count) fail(ErrorId::CpoolIndexOutOfRange, number(index), number(count));
  }

  // ---- frames ---------------------------------------------------------------------------------
  ScopeTypeChain* outerScope() {
    // The scope bound to the method itself goes before the one its declaring type carries. A null
    // result means that no outer scope is known, and outerSize then counts 0.
    if (ScopeTypeChain* s = method_->declaringScope()) return s;
    Traits* t = method_->declaringTraits();
    return t ? t->scopeTypes() : nullptr;
  }
  uint32_t outerSize() {
    ScopeTypeChain* s = outerScope();
    return s ? s->size() : 0;
  }

  // Builds the frame at offset 0: register 0 holds the receiver, the parameters follow, and the
  // remaining registers start as any.
  void entryFrame() {
    uint32_t params = sig_->paramCount();
    // Two parameters need three registers, one of them for the receiver, so equality is already
    // too many.
    if (params >= localCount_) fail(ErrorId::CorruptAbc);
    // An odd word means the method is bound to a scope chain and not to a type. A method bound to
    // a type waits until newclass has given that type its scopes; only the type's own initialiser
    // may go ahead without them.
    Traits* declarer = (method_->declarerWord() & 1) ? nullptr : method_->declaringTraits();
    if (declarer && !declarer->scopeTypes() && declarer->initializer() != method_) fail(ErrorId::VerifyWithUnknownScope, methodName());
    cur_ = AbstractFrame{};
    // One array holds locals, scope slots and stack in that order. With 3 locals, 2 scope slots
    // and a stack of 4 it has 9 entries, the scopes starting at 3 and the stack at 5.
    cur_.values.assign(size_t{localCount_} + scopeSlots_ + maxStack_, AbstractValue{});
    cur_.localCount = localCount_;
    cur_.scopeBase = localCount_;
    cur_.stackBase = localCount_ + scopeSlots_;
    for (uint32_t i = 0; i <= params; ++i) {
      cur_.local(i).traits = sig_->paramType(i);
      // Only the receiver is known to be non-null; an argument may be null.
      cur_.local(i).notNull = i == 0;
    }
    // The arguments or rest array takes the register right after the last parameter, which
    // therefore has to exist.
    if (method_->hasFlag(kMethodNeedArguments | kMethodNeedRest)) {
      if (params + 1 >= localCount_) fail(ErrorId::InvalidRegister, number(params + 1));
      cur_.local(params + 1) = AbstractValue{types_.array_itraits, true, false};
    }
  }

  // Checks a pop and push without doing them, so a rule can look at its operands before it changes
  // the frame. The underflow test must come first: it keeps the subtraction below from going
  // negative. Depth 3, pop 2 and push 1 leave 2.
  void checkStack(uint32_t pop, uint32_t push) {
    if (static_cast<uint32_t>(cur_.stackDepth) < pop) fail(ErrorId::StackUnderflow);
    if (static_cast<uint64_t>(cur_.stackDepth) - pop + push > maxStack_) fail(ErrorId::StackOverflow);
  }
  void push(Traits* t, bool notNull = false) {
    if (static_cast<uint32_t>(cur_.stackDepth) >= maxStack_) fail(ErrorId::StackOverflow);
    cur_.stack(static_cast<uint32_t>(cur_.stackDepth++)) = AbstractValue{t, notNull || isValueType(t), false};
  }
  // Copies the whole value but drops the with mark, which belongs to a scope entry: left on, it
  // would make merges of this stack slot or register fail.
  void pushValue(const AbstractValue& v) {
    if (static_cast<uint32_t>(cur_.stackDepth) >= maxStack_) fail(ErrorId::StackOverflow);
    AbstractValue copy = v;
    copy.isWith = false;
    cur_.stack(static_cast<uint32_t>(cur_.stackDepth++)) = copy;
  }
  void pop(uint32_t n = 1) {
    checkStack(n, 0);
    cur_.stackDepth -= static_cast<int32_t>(n);
  }
  /// Pops `pop` and pushes one value of `t`.
  void result(uint32_t popCount, Traits* t, bool notNull = false) {
    checkStack(popCount, 1);
    cur_.stackDepth -= static_cast<int32_t>(popCount);
    push(t, notNull);
  }
  // `n` counts from the top, with 0 for the top itself. The sink hears of the coercion before the
  // frame changes and so still sees the old type; when the type is already `t` it hears nothing.
  void coerceTop(uint32_t n, Traits* t) {
    AbstractValue& v = cur_.peek(n);
    if (v.traits != t) sink_->coerce(&cur_, cur_.topIndex(n), t);
    v.traits = t;
    if (isValueType(t)) v.notNull = true;
  }
  // Once checked, the value counts as non-null, so a second check of the same entry reports
  // nothing.
  void nullCheck(uint32_t n) {
    AbstractValue& v = cur_.peek(n);
    if (!v.notNull) {
      sink_->checkNull(&cur_, cur_.topIndex(n));
      v.notNull = true;
    }
  }
  void checkRegister(uint32_t r) {
    if (r >= localCount_) fail(ErrorId::InvalidRegister, number(r));
  }
  // Compares the types for identity and coerces nothing: neither any nor a subclass is accepted.
  void requireType(uint32_t n, Traits* expected) {
    Traits* t = cur_.peek(n).traits;
    if (t != expected) fail(ErrorId::IllegalOperandType, typeName(t), typeName(expected));
  }

  // Finds the type that covers both: any wins over everything, null gives way to a type that can
  // hold it, and otherwise the nearest shared base is taken. For B and C that both extend A the
  // answer is A; without a shared base it is any.
  Traits* commonBase(Traits* a, Traits* b) {
    if (a == b) return a;
    if (!a || !b) return nullptr;
    if (builtinTypeOf(a) == BuiltinType::Null && !isMachineType(b)) return b;
    if (builtinTypeOf(b) == BuiltinType::Null && !isMachineType(a)) return a;
    for (Traits* x = b; x; x = x->base()) {
      for (Traits* y = a; y; y = y->base()) {
        if (x == y) return x;
      }
    }
    return nullptr;
  }

  // Widens the target's entry frame so that it also covers cur_, and answers whether it changed;
  // cur_ itself stays as it is. Both frames must have equal stack and scope depths.
  bool mergeInto(AbstractFrame& target) {
    if (cur_.stackDepth != target.stackDepth) fail(ErrorId::StackDepthUnbalanced, number(cur_.stackDepth), number(target.stackDepth));
    if (cur_.scopeDepth != target.scopeDepth) fail(ErrorId::ScopeDepthUnbalanced, number(cur_.scopeDepth), number(target.scopeDepth));
    bool changed = false;
    auto mergeValue = [&](AbstractValue& to, const AbstractValue& from) {
      if (to.isWith != from.isWith) fail(ErrorId::CannotReconcile, typeName(to.traits), typeName(from.traits));
      Traits* t = commonBase(to.traits, from.traits);
      // A value is non-null at the block's start only if it is so on both edges that meet there.
      bool notNull = to.notNull && from.notNull;
      if (t != to.traits || notNull != to.notNull) changed = true;
      to.traits = t;
      to.notNull = notNull;
    };
    const std::string rule(36, '-');
    if (traceOn_) {
      traceLine(rule);
      traceFrameAt("MERGE CURRENT ", cur_.pc, cur_);
      traceFrameAt("MERGE TARGET B", target.pc, target);
    }
    // Only live entries are merged; slots above the current scope and stack depths hold leftovers.
    for (uint32_t i = 0; i < localCount_; ++i) mergeValue(target.local(i), cur_.local(i));
    for (int32_t i = 0; i < cur_.scopeDepth; ++i) mergeValue(target.scope(i), cur_.scope(i));
    for (int32_t i = 0; i < cur_.stackDepth; ++i) mergeValue(target.stack(i), cur_.stack(i));
    if (traceOn_) {
      traceFrameAt("AFTER MERGE B", target.pc, target);
      traceLine(rule);
    }
    return changed;
  }

  /// Records the edge from `from` to `to`.
  void checkTarget(int64_t from, int64_t to, bool exceptionEdge) {
    // By the second pass the blocks and their frames are final, so edges are neither merged nor
    // queued.
    if (emitPass_) return;
    if (to < 0 || to >= codeLength_) fail(ErrorId::InvalidBranchTarget);
    uint32_t t = static_cast<uint32_t>(to);
    // A branch to its own instruction counts as backward.
    bool backward = to <= from;
    auto it = blocks_.find(t);
    // A backward target that is not yet a block must be a label, since the walk may have passed
    // that place without starting a block there.
    if (backward && it == blocks_.end() && code_[t] != OP_label) fail(ErrorId::InvalidBranchTarget);
    bool changed;
    if (it != blocks_.end()) {
      changed = mergeInto(it->second);
    } else {
      if (!backward) {
        // A run that passes the new boundary must be walked again.
        auto below = blocks_.lower_bound(t);
        if (below != blocks_.begin()) {
          --below;
          // Say the branch at 10 makes 50 a new block after the run from 30 has already passed 50.
          // That run has to stop at 50 now and merge its frame there, so block 30 is queued again.
          // A run that starts at or before the branch needs no repeat on this account.
          if (below->first > from && !work_.count(below->first)) {
            if (traceOn_) traceLine("RE-QUEUE B" + std::to_string(below->first) + ":");
            work_.insert(below->first);
          }
        }
      }
      // The first edge to arrive supplies the entry frame as it stands. The two edge marks belong
      // to the block and not to the frame that came in, so they are cleared and set again below.
      it = blocks_.emplace(t, cur_).first;
      it->second.pc = t;
      it->second.targetOfBackwardBranch = false;
      it->second.targetOfExceptionEdge = false;
      if (traceOn_) traceFrameAt("MERGE FIRST B", t, it->second);
      changed = true;
    }
    AbstractFrame& frame = it->second;
    // A new mark counts as a change even if the types agree, because verifyBlock treats the first
    // instruction of a loop head differently.
    if (backward && !frame.targetOfBackwardBranch) {
      frame.targetOfBackwardBranch = true;
      changed = true;
    }
    if (exceptionEdge && !frame.targetOfExceptionEdge) {
      frame.targetOfExceptionEdge = true;
      changed = true;
    }
    if (changed) work_.insert(t);
  }

  void exceptionEdges(uint32_t offset) {
    // Merges the locals, as they are before the instruction at `offset`, into the handlers that
    // cover it. The frame is saved because each handler is entered with a changed copy of it.
    AbstractFrame saved = cur_;
    for (const Handler& h : handlers_) {
      if (offset < h.from || offset >= h.to) continue;
      // A handler starts with no scopes and with the caught value alone on the stack, so a method
      // with handlers needs a stack of at least one.
      cur_.scopeDepth = 0;
      cur_.withBase = -1;
      cur_.stackDepth = 0;
      for (uint32_t i = 0; i < scopeSlots_; ++i) cur_.scope(i) = AbstractValue{};
      push(h.type, isValueType(h.type));
      checkTarget(offset, h.target, true);
      cur_ = saved;
      handlerReachable_ = true;
    }
  }

  // ---- one run --------------------------------------------------------------------------------
  /// Verifies the run that starts at `start`; answers where it ended.
  uint32_t verifyBlock(uint32_t start) {
    // The mark is read from the stored block before it is cleared in cur_: the copies that cur_
    // leaves at later blocks must not carry it along.
    cur_.targetOfBackwardBranch = blocks_.count(start) ? blocks_.at(start).targetOfBackwardBranch : false;
    bool wasBackTarget = cur_.targetOfBackwardBranch;
    cur_.targetOfBackwardBranch = false;
    cur_.targetOfExceptionEdge = false;
    const uint8_t* end = code_ + codeLength_;
    const uint8_t* pc = code_ + start;
    bool first = true;
    for (;;) {
      if (pc >= end) fail(ErrorId::FellOffEndOfMethod);
      uint32_t offset = static_cast<uint32_t>(pc - code_);
      uint8_t op = *pc;
      // The sink hears of this instruction before the test for a block start, so one that opens
      // the next block is announced here and once more when that block is walked.
      sink_->instructionStart(&cur_, pc);
      const OpcodeFacts& facts = opcodeFacts(op, version_);
      if (facts.operandCount < 0 || isFloat4Opcode(op)) fail(ErrorId::IllegalOpcode, methodName(), number(op), number(offset));
      cur_.pc = offset;
      // A run ends where another block starts, and a label always starts one. Falling into it is
      // recorded as a forward edge from the offset before: at 12 the edge goes from 11 to 12.
      if (!first && (op == OP_label || blocks_.count(offset))) {
        checkTarget(int64_t{offset} - 1, offset, false);
        return offset;
      }
      bool canThrow = opcodeFacts(op, kFloatAbcVersion + 1).canThrow;
      // A loop head opens exception edges even when its first instruction, such as label, cannot
      // throw. They are opened before the rule runs, with the locals the instruction starts from.
      if (!handlers_.empty() && offset >= tryFrom_ && offset < tryTo_ && (canThrow || (first && wasBackTarget))) {
        exceptionEdges(offset);
      }
      first = false;
      const uint8_t* cursor = pc;
      InstructionOperands ops;
      bool complete = readInstruction(cursor, end, &ops);
      // The operand of pushshort is a number to push and not an index or a count, so it is exempt;
      // so is the second operand of debug.
      if (op != OP_pushshort && facts.operandCount > 0 &&
          (ops.operand1 >= kOperandLimit || (facts.operandCount > 1 && op != OP_debug && ops.operand2 >= kOperandLimit))) {
        fail(ErrorId::CorruptAbc);
      }
      if (!complete || cursor > end) fail(ErrorId::CodeSizeExceeded);
      if (traceOn_) {
        StringBuilder sb(core_);
        sb.write("  ").writeUint32(offset).write(":");
        printInstruction(sb, pc, end, op, offset, pool_->printView());
        sb.write("\n");
        core_->console(sb.text());
      }
      // A rule that talks to the sinks itself sets this flag. Without it, report sends the
      // instruction on afterwards, with the frame and top type the rule left behind.
      reported_ = false;
      bool endsRun = rule(op, pc, cursor, ops);
      if (!reported_) report(op, pc, facts.operandCount, ops);
      // Sent for each verified instruction, including those whose rule reported something else or
      // nothing.
      sink_->opVerified(&cur_, pc, op);
      if (traceOn_) traceFrame(nullptr, cur_);
      if (endsRun) {
        // The jump table of a lookupswitch follows its operands and is no code. With a case count
        // of 2 it has three entries of three bytes, so the run ends 9 bytes further on.
        return static_cast<uint32_t>(cursor - code_) + (op == OP_lookupswitch ? 3 * (ops.operand2 + 1) : 0);
      }
      pc = cursor;
      if (pc >= end) fail(ErrorId::FellOffEndOfMethod);
    }
  }

  // ---- the rules ------------------------------------------------------------------------------
  uint32_t nameParts(const Multiname* m) { return (m->isRuntimeName() ? 1u : 0u) + (m->isRuntimeNamespace() ? 1u : 0u); }

  /// Checks the run-time parts of `m` above `below` stack entries.
  void checkNameParts(const Multiname* m, uint32_t below) {
    uint32_t n = nameParts(m);
    checkStack(below + n, 0);
    if (m->isRuntimeName() && m->isQualified()) {
      // A qualified run-time name must be a String.
      Traits* t = cur_.peek(below).traits;
      if (t && t != types_.string_itraits) fail(ErrorId::IllegalOperandType, typeName(t), typeName(types_.string_itraits));
    }
    if (m->isRuntimeNamespace()) {
      Traits* t = cur_.peek(below + (m->isRuntimeName() ? 1 : 0)).traits;
      if (t && t != types_.namespace_itraits) fail(ErrorId::IllegalOperandType, typeName(t), typeName(types_.namespace_itraits));
    }
  }
  void noAttribute(uint8_t op, uint32_t /*index*/, const Multiname* m) {
    if (m->isAttribute()) fail(ErrorId::IllegalOpcodeMultiname, text(opcodeInfo(op).name), ErrorArg(m));
  }

  Traits* slotOwnerCheck(uint32_t n, uint32_t slot) { return slotType(cur_.peek(n).traits, slot); }
  /// The type of slot `slot` (one-based) of a value of type `t`, which the
  /// method's own pool must define (1051) and which must have that slot (1026).
  Traits* slotType(Traits* t, uint32_t slot) {
    if (!t || t->pool() != static_cast<TraitsSource*>(pool_)) fail(ErrorId::IllegalEarlyBinding, typeName(t));
    // The bases are checked as well: one that has slots must come from the method's own pool too.
    for (Traits* b = t->base(); b; b = b->base()) {
      TraitsBindings* bb = b->getBindings(top_);
      if (bb && bb->slotCount() && b->pool() != static_cast<TraitsSource*>(pool_)) fail(ErrorId::IllegalEarlyBinding, typeName(t));
    }
    t->resolve(top_);
    TraitsBindings* tb = t->getBindings(top_);
    uint32_t count = tb && tb->hasArrays() ? tb->slotCount() : 0;
    // Slot numbers start at 1 while the bindings count from 0, so the last of three slots is
    // number 3, read at index 2. A type without binding arrays counts as having no slots.
    if (slot == 0 || slot > count) fail(ErrorId::SlotExceedsCount, number(slot), number(count), typeName(t));
    return tb->slotType(slot - 1);
  }

  bool isFloatAbc() const { return version_ > kFloatAbcVersion; }

  bool hasBinding(Traits* t, const Multiname* m) {
    return t && !t->isInterface() && bindingKind(top_->getBinding(t, m)) != BindingKind::None;
  }

  /// The declared type of property `m` of a value of type `receiver`, when
  /// a slot or getter binds it; else any.
  Traits* propertyType(Traits* receiver, const Multiname* m) {
    // Null for a receiver whose members are not bound early; callers go on with the result as any.
    if (!receiver || receiver->isInterface() || isMachineType(receiver)) return nullptr;
    Binding b = top_->getBinding(receiver, m);
    return (isSlotBinding(b) || hasGetter(b)) ? receiver->bindingType(b, top_) : nullptr;
  }

  struct Found {
    AbstractValue value;
    uint8_t op;        ///< what the sinks receive
    uint32_t operand;  ///< scope index, or the name's index
  };

  /// Where a name without run-time parts is found, as far as the static
  /// types tell: a local scope, an outer scope, a script's global object;
  /// Object when it is left to run time.
  Found findStatically(const Multiname* m, uint8_t op) {
    Found unknown{{types_.object_itraits, true, false},
                  static_cast<uint8_t>(op == OP_findproperty ? kOpFindPropGlobal : kOpFindPropGlobalStrict), 0};
    // Without an outer chain, scope 0 of the frame is the global object. It is left out here and
    // found through the script lookup below, just as entry 0 of the outer chain is.
    int32_t lowest = outerSize() > 0 ? 0 : 1;
    for (int32_t i = cur_.scopeDepth - 1; i >= lowest; --i) {
      const AbstractValue& s = cur_.scope(static_cast<uint32_t>(i));
      if (hasBinding(s.traits, m)) return Found{{s.traits, true, false}, OP_getscopeobject, static_cast<uint32_t>(i)};
      // A with object may hold the name at run time without its type showing it, so nothing
      // further out may be chosen statically.
      if (s.isWith) return unknown;
    }
    ScopeTypeChain* outer = outerScope();
    for (int32_t i = static_cast<int32_t>(outerSize()) - 1; i >= 1; --i) {
      Traits* t = outer->scopeTraitsAt(static_cast<uint32_t>(i));
      if (hasBinding(t, m)) return Found{{t, true, false}, OP_getouterscope, static_cast<uint32_t>(i)};
      if (outer->isWithAt(static_cast<uint32_t>(i))) return unknown;
    }
    if (MethodInfo* script = DomainManager::findScriptByMultiname(pool_, *m)) {
      Traits* t = script->declaringTraits();
      if (!t) fail(ErrorId::CorruptAbc);
      // A script that has not run yet has no slot layout: without it the
      // classes it defines have no static type (a class made on one of them
      // as its base would fail the scope check).
      t->resolve(top_);
      if (script != method_) return Found{{t, true, false}, OP_finddef, 0};
      // A name the method's own script defines is on the global object already in scope: entry 0
      // of the outer chain, or the method's own scope 0 when there is no such chain.
      return Found{{t, true, false}, static_cast<uint8_t>(outerSize() ? OP_getouterscope : OP_getglobalscope), 0};
    }
    return unknown;
  }

  void reportPlain(const uint8_t* pc, uint8_t op, Traits* t) {
    reported_ = true;
    sink_->plainOp(&cur_, pc, op, t);
  }

  /// What an instruction without a rule of its own hands to the sinks.
  void report(uint8_t op, const uint8_t* pc, int32_t operandCount, const InstructionOperands& ops) {
    // Runs after the rule, so the type handed on is that of the result on top, or null when the
    // stack is empty.
    Traits* t = cur_.stackDepth > 0 ? cur_.peek().traits : nullptr;
    if (operandCount <= 0) {
      sink_->plainOp(&cur_, pc, op, t);
    } else if (operandCount == 1 || op == OP_debug) {
      // Branches pass their relative offset as unsigned bits; a sink has to turn it back into a
      // signed number.
      sink_->opWithOperand(&cur_, pc, op, isBranchOpcode(op) || op == OP_jump ? static_cast<uint32_t>(ops.branchOffset)
                                                                             : ops.operand1, t);
    } else {
      sink_->opWithTwoOperands(&cur_, pc, op, op == OP_lookupswitch ? static_cast<uint32_t>(ops.branchOffset)
                                                                    : ops.operand1, ops.operand2, t);
    }
  }

  /// Whether `argc` arguments suit a callee of signature `sig`.
  static bool argumentsFit(MethodSignature* sig, uint32_t argc) {
    return argc >= sig->requiredCount() && (argc <= sig->paramCount() || sig->acceptsExtraArguments());
  }
  /// Coerces the `argc` arguments on top to `sig`'s parameter types.
  void coerceArguments(MethodSignature* sig, uint32_t argc) {
    // The first argument lies deepest. Of three arguments, the first is at depth 2 and the third
    // on top. Arguments beyond the declared parameters keep their types.
    for (uint32_t i = 1; i <= argc && i <= sig->paramCount(); ++i) coerceTop(argc - i, sig->paramType(i));
  }
  /// The same when their count suits it; answers the callee's return type,
  /// or any when the count does not suit it.
  Traits* coerceArgumentsIfFit(MethodInfo* callee, uint32_t argc) {
    if (!callee->isResolved()) callee->resolveSignature(top_);
    MethodSignature* sig = callee->getSignature();
    // A count that does not suit the callee is no error here: the arguments stay uncoerced and the
    // result is typed as any.
    if (!argumentsFit(sig, argc)) return nullptr;
    coerceArguments(sig, argc);
    return sig->returnType();
  }

  /// The method at dispatch id `id` of `t`, with its signature resolved;
  /// null when `t` has none there.
  MethodInfo* boundMethod(Traits* t, uint32_t id) {
    t->resolve(top_);
    TraitsBindings* tb = t->getBindings(top_);
    if (!tb || !tb->hasArrays() || id >= tb->methodCount()) return nullptr;
    MethodInfo* m = tb->method(id);
    if (m && !m->isResolved()) m->resolveSignature(top_);
    return m;
  }

  /// The element type of a numeric vector indexed by a public run-time name
  /// typed as a number (the name `nameDepth` entries below the top); null
  /// for anything else.
  Traits* numericVectorElement(Traits* receiver, const Multiname* m, uint32_t nameDepth) {
    // Needs exactly one run-time part, the name, so the receiver lies directly under the index. A
    // name typed as any does not qualify, even if it holds a number at run time.
    if (!receiver || !m->isRuntimeName() || m->isRuntimeNamespace()) return nullptr;
    NamespaceSet* set = m->namespaceSet();
    Namespace* ns = m->singleNamespace();
    if (!(set ? set->containsPublic() : ns && ns->isPublic())) return nullptr;
    if (!isNumericType(cur_.peek(nameDepth).traits)) return nullptr;
    if (receiver == types_.vectorint_itraits) return types_.int_itraits;
    if (receiver == types_.vectoruint_itraits) return types_.uint_itraits;
    if (receiver == types_.vectordouble_itraits) return types_.number_itraits;
    if (receiver == types_.vectorfloat_itraits) return types_.float_itraits;
    return nullptr;
  }

  /// getproperty of a name without run-time parts on the top value: a slot
  /// becomes getslot, a getter's result takes its type.
  void getPropertyEarly(const uint8_t* pc, uint32_t index, const Multiname* m) {
    // The value on top is the receiver, and its type is read before result replaces it. getlex
    // uses this too, on the object it has just pushed.
    Traits* receiver = cur_.peek().traits;
    Binding b = 0;
    if (receiver && !receiver->isInterface() && !isMachineType(receiver)) b = top_->getBinding(receiver, m);
    Traits* t = (isSlotBinding(b) || hasGetter(b)) ? receiver->bindingType(b, top_) : nullptr;
    result(1, t, isValueType(t));
    reported_ = true;
    if (isSlotBinding(b)) {
      sink_->opWithOperand(&cur_, pc, OP_getslot, bindingId(b), t);
    } else {
      sink_->opWithOperand(&cur_, pc, OP_getproperty, index, t);
    }
  }

  /// setproperty or initproperty of a name without run-time parts into a
  /// slot the receiver's type binds: the value is coerced to the slot's
  /// type and the sinks receive setslot. A constant slot takes only the
  /// initial value, stored by its own type's initialiser.
  void setSlotEarly(uint8_t op, const uint8_t* pc) {
    // The value is on top and the receiver under it; popping both is left to the caller. On a
    // return without a report, the original instruction goes to the sinks.
    Traits* receiver = cur_.peek(1).traits;
    if (!receiver || receiver->isInterface() || isMachineType(receiver)) return;
    const Multiname* m = pool_->precomputedMultiname(readVarOperand(pc));
    Binding b = top_->getBinding(receiver, m);
    // The setter sits one dispatch id after the id in the binding.
    if (hasSetter(b)) {
      // The value is coerced to what the setter takes.
      if (MethodInfo* setter = boundMethod(receiver, bindingId(b) + 1)) coerceTop(0, setter->getSignature()->paramType(1));
      return;
    }
    bool writable = bindingKind(b) == BindingKind::VarSlot ||
                    (bindingKind(b) == BindingKind::ConstSlot && op == OP_initproperty &&
                     receiver->initializer() == method_);
    if (!writable) return;
    Traits* t = receiver->bindingType(b, top_);
    coerceTop(0, t);
    // Follows the coercion, and both come before setslot is sent, so the sinks get the three steps
    // in the order to carry them out.
    nullCheck(1);
    reported_ = true;
    sink_->opWithOperand(&cur_, pc, OP_setslot, bindingId(b), t);
  }
  uint32_t readVarOperand(const uint8_t* pc) {
    const uint8_t* p = pc + 1;
    return readVarUInt32(p, code_ + codeLength_);
  }

  /// Calls on Math and on Strings may go to the method bound to "_" and the
  /// name instead: Math's when it takes exactly the numeric arguments given,
  /// String's when the arguments fit it and have exactly its parameter
  /// types. Its dispatch id goes to `id`; null when none applies.
  MethodInfo* alternativeMethod(Traits* receiver, const Multiname* m, uint32_t argc, uint32_t* id) {
    // A call of abs looks for a method named _abs. On Math its parameter count must equal the
    // argument count and the arguments must be numeric; on a String the argument types must be
    // identical to the parameter types.
    bool math = receiver == types_.math_ctraits;
    if (!math && receiver != types_.string_itraits) return nullptr;
    if (!m->name()) return nullptr;
    std::string name = std::string("_") + Utf8StringCopy(m->name()).c_str();
    String* altName = core_->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()),
                                            static_cast<int32_t>(name.size()));
    receiver->resolve(top_);
    TraitsBindings* tb = receiver->getBindings(top_);
    Namespace* ns = nullptr;
    Binding b = tb ? tb->findByName(altName, &ns) : 0;
    if (bindingKind(b) != BindingKind::Method) return nullptr;
    MethodInfo* alt = boundMethod(receiver, bindingId(b));
    if (!alt) return nullptr;
    MethodSignature* sig = alt->getSignature();
    if (math ? sig->paramCount() != argc : !argumentsFit(sig, argc)) return nullptr;
    for (uint32_t i = 1; i <= argc; ++i) {
      Traits* t = cur_.peek(argc - i).traits;
      bool fits = math ? isNumericType(t) : i <= sig->paramCount() && t == sig->paramType(i);
      if (!fits) return nullptr;
    }
    *id = bindingId(b);
    return alt;
  }

  /// callproperty and its kin on a method the receiver's type binds, or on
  /// a slot holding a conversion class; false when neither applies.
  bool callEarly(uint8_t op, const uint8_t* pc, uint32_t argc, const Multiname* m) {
    // Construction is not a call of the bound method, so the caller types it from the class
    // instead.
    if (op == OP_constructprop) return false;
    Traits* receiver = cur_.peek(argc).traits;
    if (!receiver || isMachineType(receiver)) return false;
    Binding b = top_->getBinding(receiver, m);
    if (bindingKind(b) == BindingKind::Method) {
      uint32_t id = bindingId(b);
      MethodInfo* callee = alternativeMethod(receiver, m, argc, &id);
      // alternativeMethod changes `id` only when it finds a method, so here it is still the id of
      // the name as written.
      if (!callee) callee = boundMethod(receiver, id);
      if (!callee) return false;
      MethodSignature* s = callee->getSignature();
      // With an unsuitable argument count nothing has been reported yet, and the caller continues
      // with the untyped form of the call.
      if (!argumentsFit(s, argc)) return false;
      coerceArguments(s, argc);
      // A dispatch id is only passed on for a class receiver, as callmethod. Through an interface
      // the sinks receive the original opcode and id 0.
      bool viaInterface = receiver->isInterface();
      reported_ = true;
      sink_->callOp(&cur_, pc, viaInterface ? op : static_cast<uint8_t>(OP_callmethod), callee, viaInterface ? 0 : id,
                    argc, s->returnType());
      pop(argc + 1);
      if (op != OP_callpropvoid) {
        push(s->returnType());
      } else {
        // The sinks have just seen a call that yields a result, so they are told to discard it;
        // the frame here never held one.
        sink_->plainOp(&cur_, pc, OP_pop, nullptr);
      }
      return true;
    }
    if (argc == 1 && isSlotBinding(b)) {
      Traits* cls = receiver->bindingType(b, top_);
      uint8_t convert = 0;
      Traits* to = nullptr;
      if (cls && cls == types_.int_ctraits) convert = OP_convert_i, to = types_.int_itraits;
      else if (cls && cls == types_.uint_ctraits) convert = OP_convert_u, to = types_.uint_itraits;
      else if (cls && cls == types_.number_ctraits) convert = OP_convert_d, to = types_.number_itraits;
      else if (cls && cls == types_.float_ctraits) convert = OP_convert_f, to = types_.float_itraits;
      else if (cls && cls == types_.boolean_ctraits) convert = OP_convert_b, to = types_.boolean_itraits;
      else if (cls && cls == types_.string_ctraits) convert = OP_convert_s, to = types_.string_itraits;
      else if (cls && cls->base() == types_.class_itraits && !cls->classCreator() && cls->instanceTraits()) {
        // A class of ABC code called as a function: a coercion to its instances.
        convert = OP_coerce, to = cls->instanceTraits();
      }
      if (!convert) return false;
      // int(x): the conversion of the argument, the receiver dropped.
      reported_ = true;
      // The conversions to a basic type yield a value that is not null, while a plain coercion
      // lets null through and so keeps the argument's mark.
      bool notNull = convert != OP_coerce || cur_.peek().notNull;
      cur_.peek() = AbstractValue{to, notNull, false};
      sink_->plainOp(&cur_, pc, convert, to);
      if (op == OP_callpropvoid) {
        pop(2);
      } else {
        // The stack holds the receiver under the converted value. The sink is told to drop the
        // lower one, then the frame does the same by copying the value down and popping once.
        sink_->dropUnderTop(&cur_, pc, 1);
        cur_.peek(1) = cur_.peek(0);
        pop(1);
      }
      return true;
    }
    return false;
  }


  void numericUnary(bool floatAware) {
    // Leaves the value in place with the numeric type it gets. Above the float version a float
    // stays one, and an untyped or object value becomes Object, since its numeric type is known
    // only at run time. Otherwise the result is Number, for an int as well.
    AbstractValue& v = cur_.peek();
    if (floatAware && isFloatAbc()) {
      if (builtinTypeOf(v.traits) == BuiltinType::Float) {
        coerceTop(0, types_.float_itraits);
        return;
      }
      if (isObjectLike(v.traits)) {
        sink_->coerceToNumeric(&cur_, cur_.topIndex());
        v = AbstractValue{types_.object_itraits, true, false};
        return;
      }
    }
    coerceTop(0, types_.number_itraits);
  }

  void numericBinary() {
    Traits* a = cur_.peek(1).traits;
    Traits* b = cur_.peek(0).traits;
    // Below this version the operands become Numbers without exception. Above it, two floats stay
    // float and an object-like operand makes the result Object; a float with an int still gives a
    // Number.
    if (isFloatAbc()) {
      if (builtinTypeOf(a) == BuiltinType::Float && builtinTypeOf(b) == BuiltinType::Float) {
        result(2, types_.float_itraits, true);
        return;
      }
      if (isObjectLike(a) || isObjectLike(b)) {
        sink_->coerceToNumeric(&cur_, cur_.topIndex(1));
        sink_->coerceToNumeric(&cur_, cur_.topIndex(0));
        result(2, types_.object_itraits, true);
        return;
      }
    }
    coerceTop(1, types_.number_itraits);
    coerceTop(0, types_.number_itraits);
    result(2, types_.number_itraits);
  }

  // Both operands are coerced to int, and the rule chooses only the result type: uint for the
  // unsigned shift, int for the others.
  void intBinary(Traits* resultType) {
    checkStack(2, 1);
    coerceTop(1, types_.int_itraits);
    coerceTop(0, types_.int_itraits);
    result(2, resultType);
  }

  void callArgs(uint32_t argc, uint32_t extraBelow, const Multiname* m) {
    checkStack(argc + extraBelow + (m ? nameParts(m) : 0), 0);
  }

  /// Applies the rule of `op`; true when the instruction ends the run.
  bool rule(uint8_t op, const uint8_t* pc, const uint8_t* next, const InstructionOperands& ops) {
    uint32_t offset = static_cast<uint32_t>(pc - code_);
    uint32_t a = ops.operand1;
    // A branch offset counts from the end of the instruction: a jump at 10 is four bytes long, so
    // an offset of 6 leads to 20. lookupswitch counts from its own start instead.
    auto branchTarget = [&] { return int64_t{next - code_} + ops.branchOffset; };
    switch (op) {
      case OP_bkpt: case OP_nop: case OP_label: case OP_bkptline: case OP_timestamp: case OP_debugline:
        return false;
      case OP_debug:
        // The operand of debug is a string index only when its first byte is 1; in other cases it
        // goes unchecked.
        if (ops.byteAfterOpcode == 1) checkPoolIndex(a, pool_->stringCount());
        return false;
      case OP_debugfile:
        checkPoolIndex(a, pool_->stringCount());
        top_->core()->setContainsDebugInfo(true);
        return false;
      case OP_throw:
        // The run ends here, and the following bytes are walked only if some edge leads to them.
        pop();
        return true;
      case OP_jump:
        checkTarget(offset, branchTarget(), false);
        return true;
      case OP_iftrue: case OP_iffalse:
        checkStack(1, 0);
        coerceTop(0, types_.boolean_itraits);
        // The condition is gone before the edge is recorded, so the target's frame and the code
        // that follows both start without it.
        pop();
        checkTarget(offset, branchTarget(), false);
        return false;
      case OP_ifnlt: case OP_ifnle: case OP_ifngt: case OP_ifnge: case OP_ifeq: case OP_ifne: case OP_iflt:
      case OP_ifle: case OP_ifgt: case OP_ifge: case OP_ifstricteq: case OP_ifstrictne:
        pop(2);
        checkTarget(offset, branchTarget(), false);
        return false;
      case OP_lookupswitch: {
        checkStack(1, 0);
        requireType(0, types_.int_itraits);
        pop();
        uint32_t cases = ops.operand2;
        if (cases >= kOperandLimit) fail(ErrorId::CorruptAbc);
        // The table has one entry more than the case count. All of it must lie within the code
        // before the loop reads from it, and the sum is formed in 64 bits.
        uint64_t tableEnd = uint64_t(next - code_) + 3ull * (uint64_t{cases} + 1);
        if (tableEnd > codeLength_) fail(ErrorId::CodeSizeExceeded);
        checkTarget(offset, int64_t{offset} + ops.branchOffset, false);
        for (uint32_t i = 0; i <= cases; ++i) {
          checkTarget(offset, int64_t{offset} + readSigned24(next + 3 * i), false);
        }
        return true;
      }
      case OP_returnvoid:
        return true;
      case OP_returnvalue:
        checkStack(1, 0);
        // Done at verify time for the sinks' benefit: the value on top already has the declared
        // type when the return is reported.
        coerceTop(0, sig_->returnType());
        pop();
        return true;
      case OP_kill:
        checkRegister(a);
        // The register goes back to an untyped value that may be null, so later reads learn
        // nothing from what it held.
        cur_.local(a) = AbstractValue{};
        return false;
      case OP_getlocal: case OP_getlocal0: case OP_getlocal1: case OP_getlocal2: case OP_getlocal3: {
        // The short forms have consecutive opcodes, so the distance from getlocal0 is the register
        // number.
        uint32_t r = op == OP_getlocal ? a : uint32_t(op - OP_getlocal0);
        checkRegister(r);
        checkStack(0, 1);
        pushValue(cur_.local(r));
        return false;
      }
      case OP_setlocal: case OP_setlocal0: case OP_setlocal1: case OP_setlocal2: case OP_setlocal3: {
        uint32_t r = op == OP_setlocal ? a : uint32_t(op - OP_setlocal0);
        checkRegister(r);
        checkStack(1, 0);
        // A register has no fixed type: it takes over type and non-null mark of the stored value,
        // and differing types meet again in mergeInto.
        cur_.local(r) = cur_.peek();
        cur_.local(r).isWith = false;
        pop();
        return false;
      }
      case OP_inclocal: case OP_declocal: {
        checkRegister(a);
        AbstractValue& v = cur_.local(a);
        if (isFloatAbc() && builtinTypeOf(v.traits) == BuiltinType::Float) {
          v.notNull = true;
        } else if (isFloatAbc() && isObjectLike(v.traits)) {
          v = AbstractValue{types_.object_itraits, true, false};
        } else {
          // An int register becomes a Number too, since adding one may leave the int range.
          v = AbstractValue{types_.number_itraits, true, false};
        }
        return false;
      }
      case OP_inclocal_i: case OP_declocal_i:
        checkRegister(a);
        cur_.local(a).traits = types_.int_itraits;
        cur_.local(a).notNull = true;
        return false;
      case OP_pushnull:
        // The value stays unmarked, so using it as a receiver makes nullCheck report a check.
        push(types_.null_itraits);
        return false;
      case OP_pushundefined:
        push(types_.void_itraits);
        return false;
      case OP_pushbyte: case OP_pushshort:
        push(types_.int_itraits, true);
        return false;
      case OP_pushint:
        checkPoolIndex(a, pool_->intCount());
        push(types_.int_itraits, true);
        return false;
      case OP_pushuint:
        checkPoolIndex(a, pool_->uintCount());
        push(types_.uint_itraits, true);
        return false;
      case OP_pushdouble:
        checkPoolIndex(a, pool_->doubleCount());
        push(types_.number_itraits, true);
        return false;
      case OP_pushfloat:
        checkPoolIndex(a, pool_->floatCount());
        push(types_.float_itraits, true);
        return false;
      case OP_pushtrue: case OP_pushfalse:
        push(types_.boolean_itraits, true);
        return false;
      case OP_pushnan:
        push(types_.number_itraits, true);
        return false;
      case OP_pushstring:
        checkPoolIndex(a, pool_->stringCount());
        push(types_.string_itraits, true);
        return false;
      case OP_pushnamespace:
        checkPoolIndex(a, pool_->namespaceCount());
        push(types_.namespace_itraits, true);
        return false;
      case OP_pop:
        pop();
        return false;
      case OP_dup:
        // One value goes and two come, which tests for both a value to copy and one free slot.
        checkStack(1, 2);
        pushValue(cur_.peek());
        return false;
      case OP_swap: {
        checkStack(2, 2);
        std::swap(cur_.peek(0), cur_.peek(1));
        return false;
      }
      case OP_pushscope: case OP_pushwith: {
        checkStack(1, 0);
        if (static_cast<uint32_t>(cur_.scopeDepth) >= scopeSlots_) fail(ErrorId::ScopeStackOverflow);
        AbstractValue v = cur_.peek();
        ScopeTypeChain* outer = outerScope();
        // A chain whose full size exceeds its size records the type the method's first own scope
        // must have. A method that pushes something else first is refused.
        if (op == OP_pushscope && outer && outer->fullSize() > outer->size() &&
            static_cast<uint32_t>(cur_.scopeDepth) == 0) {
          Traits* expected = outer->scopeTraitsAt(outer->size());
          if (expected && (!v.traits || !v.traits->isSubtypeOf(expected))) {
            fail(ErrorId::IllegalOperandType, typeName(v.traits), typeName(expected));
          }
        }
        nullCheck(0);
        pop();
        AbstractValue& s = cur_.scope(static_cast<uint32_t>(cur_.scopeDepth));
        s = AbstractValue{v.traits, true, op == OP_pushwith};
        // withBase is the index of the outermost with scope. With objects at 1 and 2 it stays 1,
        // and popscope resets it to -1 only when the depth falls to 1.
        if (op == OP_pushwith && cur_.withBase < 0) cur_.withBase = cur_.scopeDepth;
        ++cur_.scopeDepth;
        return false;
      }
      case OP_popscope:
        if (cur_.scopeDepth <= 0) fail(ErrorId::ScopeStackUnderflow);
        --cur_.scopeDepth;
        if (cur_.withBase >= cur_.scopeDepth) cur_.withBase = -1;
        return false;
      case OP_getscopeobject:
        if (a >= static_cast<uint32_t>(cur_.scopeDepth)) fail(ErrorId::ScopeObjectOutOfBounds, number(a));
        // A with scope read back this way becomes an ordinary value.
        pushValue(cur_.scope(a));
        return false;
      case OP_getouterscope:
        if (a >= outerSize()) throwError(top_, BuiltinClass::VerifyError, ErrorId::ScopeObjectOutOfBounds, number(a));
        // Marked non-null because pushscope and pushwith check a value before it becomes a scope.
        push(outerScope()->scopeTraitsAt(a), true);
        return false;
      case OP_getglobalscope:
        // The global object is the outermost scope: entry 0 of the outer chain, or the method's
        // own scope 0 if there is no chain.
        if (outerSize() > 0) {
          push(outerScope()->scopeTraitsAt(0), true);
        } else {
          if (cur_.scopeDepth == 0) fail(ErrorId::ScopeObjectOutOfBounds, number(0));
          pushValue(cur_.scope(0));
        }
        return false;
      case OP_nextname: case OP_nextvalue:
        checkStack(2, 1);
        requireType(0, types_.int_itraits);
        result(2, nullptr);
        return false;
      case OP_hasnext:
        checkStack(2, 1);
        requireType(0, types_.int_itraits);
        result(2, types_.int_itraits);
        return false;
      case OP_hasnext2: {
        checkRegister(a);
        checkRegister(ops.operand2);
        // The instruction writes both registers, object and index, so they must differ. The index
        // must already be an int.
        if (a == ops.operand2) fail(ErrorId::HasNext2SameRegisters);
        Traits* indexType = cur_.local(ops.operand2).traits;
        if (indexType != types_.int_itraits) fail(ErrorId::IllegalOperandType, typeName(indexType), typeName(types_.int_itraits));
        // The iteration may move on to another object, so the type of the object register no
        // longer holds.
        cur_.local(a) = AbstractValue{};
        push(types_.boolean_itraits, true);
        return false;
      }
      case OP_li8: case OP_li16: case OP_li32: {
        checkStack(1, 1);
        coerceTop(0, types_.int_itraits);
        result(1, types_.int_itraits);
        // A load directly followed by its sign extension is one instruction.
        bool extended = next < code_ + codeLength_ &&
                        ((op == OP_li8 && *next == OP_sxi8) || (op == OP_li16 && *next == OP_sxi16));
        // The sinks get the sign-extending load in place of the plain one. The extension that
        // follows is still verified and reported as an instruction of its own.
        if (extended) reportPlain(pc, op == OP_li8 ? kOpLix8 : kOpLix16, types_.int_itraits);
        return false;
      }
      case OP_lf32: case OP_lf64:
        checkStack(1, 1);
        coerceTop(0, types_.int_itraits);
        result(1, types_.number_itraits);
        return false;
      case OP_si8: case OP_si16: case OP_si32:
        checkStack(2, 0);
        // The address is on top and the value under it, for the float stores below as well.
        coerceTop(1, types_.int_itraits);
        coerceTop(0, types_.int_itraits);
        pop(2);
        return false;
      case OP_sf32: case OP_sf64:
        checkStack(2, 0);
        coerceTop(1, types_.number_itraits);
        coerceTop(0, types_.int_itraits);
        pop(2);
        return false;
      case OP_sxi1: case OP_sxi8: case OP_sxi16: case OP_increment_i: case OP_decrement_i: case OP_negate_i:
      case OP_bitnot:
        checkStack(1, 1);
        coerceTop(0, types_.int_itraits);
        result(1, types_.int_itraits);
        return false;
      case OP_newfunction:
        if (a >= pool_->methodCount()) fail(ErrorId::MethodInfoExceedsCount, number(a), number(pool_->methodCount()));
        reported_ = true;
        // Sent before the push, so the sinks see the frame without the new function on the stack.
        sink_->opWithOperand(&cur_, pc, op, a, types_.function_itraits);
        push(types_.function_itraits, true);
        return false;
      case OP_newclass: {
        if (a >= pool_->classCount()) fail(ErrorId::ClassInfoExceedsCount, number(a), number(pool_->classCount()));
        checkStack(1, 1);
        coerceTop(0, types_.class_itraits);
        Traits* ctraits = pool_->classTraitsAt(a);
        reported_ = true;
        // The base class is still on the stack and its scope still innermost when the sinks hear
        // of this; ScopeSetupSink checks the new class against that scope. Only then does the
        // class object take the place of its base on the stack.
        sink_->opWithOperand(&cur_, pc, op, a, ctraits);
        cur_.peek() = AbstractValue{ctraits, true, false};
        return false;
      }
      case OP_newactivation:
        if (!method_->hasFlag(kMethodNeedActivation)) fail(ErrorId::NewActivationWithoutFlag);
        reported_ = true;
        sink_->plainOp(&cur_, pc, op, method_->frameObjectTraits());
        // The activation object has the method's own frame type, so the slots in it can be
        // accessed by number.
        push(method_->frameObjectTraits(), true);
        return false;
      case OP_newcatch:
        if (a >= handlers_.size()) fail(ErrorId::NewActivationWithoutFlag);
        // The operand is the handler's place in the table, and the scope type was fixed when the
        // table was read.
        push(handlers_[a].catchScope, true);
        return false;
      case OP_newobject: {
        // Each property takes two stack entries, so half the usual limit applies here, which keeps
        // 2 * a below 2^30.
        if (a >= kOperandLimit / 2) fail(ErrorId::CorruptAbc);
        checkStack(2 * a, 1);
        for (uint32_t i = 0; i < a; ++i) {
          // Each name lies under its value. With two properties the names are at depths 1 and 3;
          // they must be typed as String already, and the values may be anything.
          Traits* t = cur_.peek(2 * i + 1).traits;
          if (t != types_.string_itraits) fail(ErrorId::IllegalOperandType, typeName(t), typeName(types_.string_itraits));
        }
        result(2 * a, types_.object_itraits, true);
        return false;
      }
      case OP_newarray:
        result(a, types_.array_itraits, true);
        return false;
      case OP_applytype:
        result(a + 1, nullptr, true);
        return false;
      case OP_call:
        // Function and receiver lie under the arguments, which accounts for the two extra entries.
        // Nothing is known of the result.
        result(a + 2, nullptr);
        return false;
      case OP_construct: {
        checkStack(a + 1, 1);
        Traits* cls = cur_.peek(a).traits;
        // The class lies under its arguments. If its type is known, the new object gets the
        // class's instance type; otherwise it is untyped but still non-null.
        Traits* itraits = cls ? cls->instanceTraits() : nullptr;
        result(a + 1, itraits, true);
        return false;
      }
      case OP_callmethod:
        if (a == 0) fail(ErrorId::DispIdZero);
        checkStack(ops.operand2 + 1, 0);
        // This form is refused from byte code whatever the receiver: a typed one gives the binding
        // error, an untyped one the error below. The sinks still meet callmethod, sent by
        // callEarly in place of a named call.
        if (cur_.peek(ops.operand2).traits) fail(ErrorId::IllegalEarlyBinding, typeName(cur_.peek(ops.operand2).traits));
        fail(ErrorId::CorruptAbc);
      case OP_callstatic: {
        MethodInfo* callee = a < pool_->methodCount() ? pool_->methodAt(a) : nullptr;
        if (!callee) fail(ErrorId::CorruptAbc);
        uint32_t argc = ops.operand2;
        checkStack(argc + 1, 1);
        if (!callee->isResolved()) callee->resolveSignature(top_);
        MethodSignature* s = callee->getSignature();
        if (!s->receiverType() && !callee->declaringScope() && !callee->declaringTraits()) {
          fail(ErrorId::UnboundFunctionCall, ErrorArg(callee->cachedName()), methodName());
        }
        // Here a wrong argument count is an error at verify time, unlike in callproperty, where
        // the call merely stays untyped.
        if (!argumentsFit(s, argc)) {
          fail(ErrorId::ArgumentCountMismatch, ErrorArg(callee->cachedName()), number(s->paramCount()), number(argc));
        }
        nullCheck(argc);
        coerceArguments(s, argc);
        result(argc + 1, s->returnType());
        return false;
      }
      case OP_callsuper: case OP_callsupervoid: case OP_getsuper: case OP_setsuper: case OP_constructsuper: {
        Traits* declarer = method_->declaringTraits();
        // The super forms need a declaring type with a base; a method bound only to a scope, or a
        // type at the root, has none.
        if (!declarer || !declarer->base()) fail(ErrorId::IllegalSuperExpression, methodName());
        Traits* base = declarer->base();
        if (op == OP_constructsuper) {
          checkStack(a + 1, 0);
          coerceTop(a, base);
          nullCheck(a);
          // The argument coercions follow the base initialiser's signature, and are skipped when
          // there is no initialiser or the count does not suit it.
          if (MethodInfo* init = base->initializer()) coerceArgumentsIfFit(init, a);
          pop(a + 1);
          return false;
        }
        const Multiname* m = checkedMultiname(a);
        noAttribute(op, a, m);
        // Entries above the name parts: the arguments of a call, the value of setsuper, or nothing
        // for getsuper.
        uint32_t argc = (op == OP_callsuper || op == OP_callsupervoid) ? ops.operand2 : (op == OP_setsuper ? 1 : 0);
        checkNameParts(m, argc);
        uint32_t parts = nameParts(m);
        checkStack(argc + parts + 1, 0);
        // The receiver lies under arguments and name parts. It is coerced to the base type, so the
        // binding looked up below is valid for it.
        coerceTop(argc + parts, base);
        nullCheck(argc + parts);
        // Typed from what the base class binds the name to.
        Binding b = parts == 0 ? top_->getBinding(base, m) : 0;
        Traits* t = nullptr;
        if (op == OP_callsuper || op == OP_callsupervoid) {
          if (bindingKind(b) == BindingKind::Method) {
            if (MethodInfo* callee = boundMethod(base, bindingId(b))) t = coerceArgumentsIfFit(callee, argc);
          }
        } else if (op == OP_getsuper) {
          if (isSlotBinding(b) || hasGetter(b)) t = base->bindingType(b, top_);
        } else if (bindingKind(b) == BindingKind::VarSlot) {
          coerceTop(0, base->bindingType(b, top_));
        } else if (hasSetter(b)) {
          if (MethodInfo* setter = boundMethod(base, bindingId(b) + 1)) coerceTop(0, setter->getSignature()->paramType(1));
        }
        pop(argc + parts + 1);
        if (op == OP_callsuper || op == OP_getsuper) push(t);
        return false;
      }
      case OP_callproperty: case OP_callproplex: case OP_callpropvoid: case OP_constructprop: {
        const Multiname* m = checkedMultiname(a);
        noAttribute(op, a, m);
        uint32_t argc = ops.operand2;
        checkNameParts(m, argc);
        uint32_t parts = nameParts(m);
        checkStack(argc + parts + 1, 1);
        if (op != OP_constructprop) nullCheck(argc + parts);
        // callEarly leaves the frame finished when it succeeds. When it returns false it has
        // reported and popped nothing, so the general form can go on from the same stack.
        if (parts == 0 && callEarly(op, pc, argc, m)) return false;
        Traits* t = nullptr;
        if (op == OP_constructprop && parts == 0) {
          // The property is a slot or getter typed as a class object; constructing from it gives
          // that class's instance type. An unknown class gives an untyped result, which is marked
          // non-null all the same.
          Traits* cls = propertyType(cur_.peek(argc).traits, m);
          t = cls ? cls->instanceTraits() : nullptr;
        }
        pop(argc + parts + 1);
        if (op != OP_callpropvoid) push(t, op == OP_constructprop);
        return false;
      }
      case OP_getproperty: {
        const Multiname* m = checkedMultiname(a);
        checkNameParts(m, 0);
        uint32_t parts = nameParts(m);
        checkStack(parts + 1, 1);
        if (parts == 0) {
          getPropertyEarly(pc, a, m);
        } else {
          // The index is on top and the receiver `parts` entries down. Reading a numeric vector
          // gives its element type; other run-time names give any.
          Traits* element = numericVectorElement(cur_.peek(parts).traits, m, 0);
          result(parts + 1, element, element != nullptr);
        }
        return false;
      }
      case OP_setproperty: case OP_initproperty: {
        const Multiname* m = checkedMultiname(a);
        checkNameParts(m, 1);
        uint32_t parts = nameParts(m);
        checkStack(parts + 2, 0);
        if (parts == 0) {
          setSlotEarly(op, pc);
        } else if (Traits* element = numericVectorElement(cur_.peek(parts + 1).traits, m, 1)) {
          // The value on top is coerced to the vector's element type, so an int vector receives an
          // int.
          coerceTop(0, element);
        }
        pop(parts + 2);
        return false;
      }
      case OP_getlex: {
        if (cur_.scopeDepth == 0 && outerSize() == 0) fail(ErrorId::FindPropertyWithoutScope);
        const Multiname* m = checkedMultiname(a);
        if (nameParts(m)) fail(ErrorId::IllegalOpcodeMultiname, text(opcodeInfo(op).name), ErrorArg(m));
        checkStack(0, 1);
        Found found = findStatically(m, OP_findpropstrict);
        push(found.value.traits, true);
        reported_ = true;
        // getlex reaches the sinks as two instructions, one that finds the object and one that
        // reads the property from it. Between them the stack holds the object, which then gives
        // way to the property.
        sink_->opWithOperand(&cur_, pc, found.op, found.operand, found.value.traits);
        getPropertyEarly(pc, a, m);
        return false;
      }
      case OP_findpropstrict: case OP_findproperty: {
        if (cur_.scopeDepth == 0 && outerSize() == 0) fail(ErrorId::FindPropertyWithoutScope);
        const Multiname* m = checkedMultiname(a);
        checkNameParts(m, 0);
        if (nameParts(m)) {
          // A name completed at run time cannot be looked up here, so the object found is typed
          // only as Object.
          result(nameParts(m), types_.object_itraits, true);
        } else {
          checkStack(0, 1);
          Found found = findStatically(m, op);
          push(found.value.traits, true);
          reported_ = true;
          sink_->opWithOperand(&cur_, pc, found.op, found.operand, found.value.traits);
        }
        return false;
      }
      case OP_finddef: {
        const Multiname* m = checkedMultiname(a);
        if (nameParts(m) || m->isAttribute() || !m->isQualified()) fail(ErrorId::IllegalOpcodeMultiname, text(opcodeInfo(op).name), ErrorArg(m));
        // The defining script's global object, when the name has one yet.
        MethodInfo* script = DomainManager::findScriptByMultiname(pool_, *m);
        Traits* t = script ? script->declaringTraits() : nullptr;
        // The name may belong to no script known at this point; the result is then typed as Object
        // and not refused.
        push(t ? t : types_.object_itraits, true);
        return false;
      }
      case OP_deleteproperty: {
        const Multiname* m = checkedMultiname(a);
        checkNameParts(m, 0);
        uint32_t parts = nameParts(m);
        checkStack(parts + 1, 1);
        nullCheck(parts);
        result(parts + 1, types_.boolean_itraits);
        return false;
      }
      case OP_getdescendants: {
        const Multiname* m = checkedMultiname(a);
        checkNameParts(m, 0);
        uint32_t parts = nameParts(m);
        checkStack(parts + 1, 1);
        nullCheck(parts);
        result(parts + 1, nullptr);
        return false;
      }
      case OP_getslot: {
        checkStack(1, 1);
        // The slot's owner is checked before the null check, because slotOwnerCheck goes by the
        // static type alone.
        Traits* t = slotOwnerCheck(0, a);
        nullCheck(0);
        result(1, t);
        return false;
      }
      case OP_setslot: {
        checkStack(2, 0);
        Traits* t = slotOwnerCheck(1, a);
        nullCheck(1);
        coerceTop(0, t);
        pop(2);
        return false;
      }
      case OP_getglobalslot:
      case OP_setglobalslot: {
        Traits* global = nullptr;
        if (outerSize() > 0) global = outerScope()->scopeTraitsAt(0);
        else if (cur_.scopeDepth > 0) global = cur_.scope(0).traits;
        else fail(ErrorId::GlobalSlotWithoutGlobalScope);
        if (op == OP_getglobalslot) {
          // The global object is pushed for a moment so that the slot check can read it from the
          // stack, then the slot's value replaces it. The slot number goes to the sinks counted
          // from 0: slot 3 is sent as 2.
          push(global, true);
          Traits* t = slotOwnerCheck(0, a);
          result(1, t);
          reported_ = true;
          sink_->opWithOperand(&cur_, pc, op, a - 1, t);
        } else {
          checkStack(1, 0);
          coerceTop(0, slotType(global, a));
          pop();
        }
        return false;
      }
      case OP_convert_s: case OP_esc_xelem: case OP_esc_xattr: case OP_typeof:
        result(1, types_.string_itraits, true);
        return false;
      case OP_convert_i: case OP_coerce_i: coerceTop0(types_.int_itraits); return false;
      case OP_convert_u: case OP_coerce_u: coerceTop0(types_.uint_itraits); return false;
      case OP_convert_d: case OP_coerce_d: coerceTop0(types_.number_itraits); return false;
      case OP_convert_b: case OP_coerce_b: coerceTop0(types_.boolean_itraits); return false;
      case OP_coerce_s: coerceTop0(types_.string_itraits); return false;
      case OP_convert_f: coerceTop0(types_.float_itraits); return false;
      case OP_coerce_o: coerceTop0(types_.object_itraits); return false;
      case OP_coerce_a:
        checkStack(1, 1);
        // Only the static type is forgotten. The non-null mark stays, and no coercion is reported,
        // as any value is already valid as any.
        cur_.peek().traits = nullptr;
        return false;
      case OP_convert_o: case OP_checkfilter:
        checkStack(1, 1);
        nullCheck(0);
        return false;
      case OP_coerce: case OP_astype: case OP_istype: {
        checkedMultiname(a);
        Traits* t = pool_->resolveTypeName(a, top_, false);
        if (!t) fail(ErrorId::ClassNotFound, ErrorArg(pool_->precomputedMultiname(a)));
        checkStack(1, 1);
        if (op == OP_istype) {
          result(1, types_.boolean_itraits);
        } else if (op == OP_coerce) {
          coerceTop(0, t);
        } else {
          Traits* have = cur_.peek().traits;
          if (have && have->isSubtypeOf(t)) {
            reported_ = true;  // nothing to do: only opVerified sees it
          } else {
            // A failed astype yields null, which an int or Boolean cannot hold, so such targets
            // are typed as Object. The result stays unmarked for the same reason.
            result(1, isMachineType(t) ? types_.object_itraits : t);
          }
        }
        return false;
      }
      case OP_astypelate: {
        checkStack(2, 1);
        Traits* cls = cur_.peek().traits;
        Traits* itraits = cls ? cls->instanceTraits() : nullptr;
        if (itraits && isMachineType(itraits)) itraits = types_.object_itraits;
        result(2, itraits);
        return false;
      }
      case OP_istypelate: case OP_instanceof: case OP_equals: case OP_strictequals:
        result(2, types_.boolean_itraits);
        return false;
      case OP_in:
        checkStack(2, 1);
        nullCheck(0);
        result(2, types_.boolean_itraits);
        return false;
      case OP_lessthan: case OP_lessequals: case OP_greaterthan: case OP_greaterequals: {
        checkStack(2, 1);
        Traits* l = cur_.peek(1).traits;
        Traits* r = cur_.peek(0).traits;
        // Comparing a number with a non-number is numeric, so the other side is coerced to Number:
        // for an int on the left and a String on the right, the top is converted. Two Strings are
        // left alone, and so is an untyped operand.
        if (l && r && isNumericType(l) != isNumericType(r)) {
          coerceTop(isNumericType(l) ? 0 : 1, types_.number_itraits);
        }
        result(2, types_.boolean_itraits);
        return false;
      }
      case OP_not:
        checkStack(1, 1);
        coerceTop(0, types_.boolean_itraits);
        result(1, types_.boolean_itraits);
        return false;
      case OP_negate: case OP_increment: case OP_decrement:
        checkStack(1, 1);
        numericUnary(true);
        {
          Traits* t = cur_.peek().traits;
          // The type is read into a local first, because result pops the value it comes from.
          // Arithmetic does not yield null, hence the mark.
          result(1, t, true);
        }
        return false;
      case OP_unplus: {
        checkStack(1, 1);
        AbstractValue& v = cur_.peek();
        // Unlike negate, this does not ask for the ABC version: a float stays a float, and
        // object-like values become numeric at run time.
        if (isObjectLike(v.traits)) {
          sink_->coerceToNumeric(&cur_, cur_.topIndex());
          v = AbstractValue{types_.object_itraits, true, false};
        } else if (builtinTypeOf(v.traits) != BuiltinType::Float) {
          coerceTop(0, types_.number_itraits);
        }
        cur_.peek().notNull = true;
        return false;
      }
      case OP_add: {
        checkStack(2, 1);
        AbstractValue l = cur_.peek(1), r = cur_.peek(0);
        Traits* t = types_.object_itraits;
        // One operand known to be a non-null String makes the sum a String. A String that may be
        // null proves nothing, since null plus 5 is a numeric sum; the result is then typed as
        // Object.
        if ((l.traits && l.traits == types_.string_itraits && l.notNull) ||
            (r.traits && r.traits == types_.string_itraits && r.notNull)) {
          t = types_.string_itraits;
        } else if (isNumericType(l.traits) && isNumericType(r.traits)) {
          bool bothFloat = builtinTypeOf(l.traits) == BuiltinType::Float && builtinTypeOf(r.traits) == BuiltinType::Float;
          // Two ints add up to a Number, because their sum may not fit an int.
          t = bothFloat && isFloatAbc() ? types_.float_itraits : types_.number_itraits;
        }
        result(2, t, true);
        return false;
      }
      case OP_subtract: case OP_multiply: case OP_divide: case OP_modulo:
        checkStack(2, 1);
        numericBinary();
        return false;
      case OP_lshift: case OP_rshift: case OP_bitand: case OP_bitor: case OP_bitxor: case OP_add_i:
      case OP_subtract_i: case OP_multiply_i:
        intBinary(types_.int_itraits);
        return false;
      case OP_urshift:
        // An unsigned shift can give values above the int range, such as 4294967295 for -1 shifted
        // by 0.
        intBinary(types_.uint_itraits);
        return false;
      case OP_dxns: case OP_dxnslate:
        // The method must have declared in its flags that it sets the default XML namespace. The
        // late form takes the name from the stack, the other one from the string pool.
        if (!method_->hasFlag(kMethodSetsDxns)) fail(ErrorId::CannotSetDefaultXmlNamespace, methodName());
        if (op == OP_dxns) checkPoolIndex(a, pool_->stringCount());
        else pop();
        return false;
      default:
        // Opcodes without a rule (the float4 group) never get here.
        fail(ErrorId::IllegalOpcode, methodName(), number(op), number(offset));
    }
  }

  void coerceTop0(Traits* t) {
    checkStack(1, 1);
    // The mark is saved from before the coercion, so a conversion that allows null does not make a
    // value non-null, while one to a value type always does.
    bool notNull = cur_.peek().notNull;
    coerceTop(0, t);
    cur_.peek().notNull = notNull || isValueType(t);
  }

  MethodInfo* method_;
  Toplevel* top_;
  VmCore* core_;
  AbcPool* pool_;
  MethodSignature* sig_ = nullptr;
  uint32_t version_ = 0;
  BuiltinTraits types_{};
  InstructionSink* sink_ = nullptr;
  const uint8_t* code_ = nullptr;
  uint32_t codeLength_ = 0;
  uint32_t maxStack_ = 0, localCount_ = 0, scopeSlots_ = 0;
  std::vector<Handler> handlers_;
  uint32_t tryFrom_ = 0, tryTo_ = 0;
  // Entry frames by code offset, each the merge of the edges seen so far. The first pass fills the
  // map, and the second reads it in ascending order, which is code order.
  std::map<uint32_t, AbstractFrame> blocks_;
  // Offsets of blocks whose entry frame changed since they were last walked. Each is also a key of
  // blocks_, since checkTarget adds the block before queuing it.
  std::set<uint32_t> work_;
  // The frame at the instruction being verified. Rules change it in place, so code that needs the
  // old state, as exceptionEdges does, must copy it first.
  AbstractFrame cur_;
  bool emitPass_ = false;
  bool handlerReachable_ = false;
  bool traceOn_ = false;
  bool secondTry_ = false;
  bool reported_ = false;  ///< the current instruction's rule told the sinks itself
};

void verifyMethodBody(MethodInfo* method, Toplevel* toplevel, LoadedAbc* /*abc*/, InstructionSink* sink) {
  // Only bodies of parsed blocks can be verified.
  if (!toplevel || !dynamic_cast<AbcPool*>(method->pool())) {
    // Goes through the method's core, because the toplevel may be the very thing that is null.
    throwError(method->core(), ErrorId::CorruptAbc);
  }
  Verifier v(method, toplevel);
  try {
    v.verify(sink);
  } catch (...) {
    // A sink that has received part of a method must drop its work before the exception goes on to
    // the caller.
    if (sink) sink->cleanup();
    throw;
  }
}

MethodInvoker verifyAndSelectInterpreter(MethodInfo* method, Toplevel* toplevel, LoadedAbc* abc, bool isConstructor,
                                         bool typed) {
  // Must come before the entry is handed out: the interpreter makes no checks of its own, so a
  // body that fails leaves by exception here and gets no entry.
  verifyMethodBody(method, toplevel, abc, tExtraSink);
  return interpreterEntry(isConstructor, typed);
}

}  // namespace qz
