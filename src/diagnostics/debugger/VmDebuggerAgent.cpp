/*
 * Follows running script for a remote debugger: the VM's file, line, entry, exit and exception
 * events come in, and halts, traces and value records go out. The first event for a method scans
 * its bytecode block for source files, lines and register names, which later turn registers into
 * named variables. On a new line, onLine weighs halt requests, steps, breakpoints and watches, and
 * halt hands control to the owner's runHalt. The write functions describe frames, members and
 * results of evaluated script. Object ids sent out are value words, accepted back only until
 * afterHalt forgets them.
 */
#include "diagnostics/debugger/VmDebuggerAgent.h"

#include <chrono>
#include <cstdio>

#include "vm/abc/AbcPool.h"
#include "vm/core/Opcodes.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/ThrowError.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/ScopeChain.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

// ---- line sets and the scan ----------------------------------------------------------------------

void LineBitSet::set(uint32_t n) {
  size_t count = words_.empty() ? 4 : words_.size();
  while (n / 64 >= count) count *= 2;
  if (count != words_.size()) words_.resize(count, 0);
  words_[n / 64] |= uint64_t{1} << (n % 64);
}

void LineBitSet::clear(uint32_t n) {
  // A number beyond the stored words is not a member, so clearing it needs no growth.
  if (n / 64 < words_.size()) words_[n / 64] &= ~(uint64_t{1} << (n % 64));
}

// Words and bits are walked upwards, so the numbers come out in ascending order, each once.
std::vector<uint32_t> LineBitSet::members() const {
  std::vector<uint32_t> out;
  for (size_t w = 0; w < words_.size(); ++w) {
    for (uint32_t b = 0; b < 64; ++b) {
      if (words_[w] >> b & 1) out.push_back(static_cast<uint32_t>(w * 64 + b));
    }
  }
  return out;
}

// The pointer leads into files and lasts only until an entry is added there. Null means no entry
// has exactly this name.
SourceFileInfo* AbcDebugInfo::file(const std::string& name) {
  for (SourceFileInfo& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

namespace {

// The body header's four counts, then the code length.
bool bodyCode(const uint8_t* body, const uint8_t* end, const uint8_t*& code, uint32_t& length) {
  if (!body || body >= end) return false;
  // The four counts have variable length, so they must be read to find where the code length
  // stands; each read moves body forward.
  for (int i = 0; i < 4; ++i) (void)readVarUInt32(body, end);
  length = readVarUInt32(body, end);
  // The length is compared with the bytes that remain instead of being added to body, so a huge
  // length cannot run the pointer past its range.
  if (length == 0 || body > end || static_cast<size_t>(end - body) < length) return false;
  code = body;
  return true;
}

}  // namespace

// Walks each body once in address order, without following jumps, and keeps the file named by the
// latest debugfile as the current one. The loop index m is the method's index in the block, which
// is how localName finds the register names again. A body that cannot be decoded further is left
// at that point; what it gave so far stays.
AbcDebugInfo scanAbcDebugInfo(const AbcScanInput& in) {
  AbcDebugInfo info;
  for (uint32_t m = 0; m < in.bodies.size(); ++m) {
    const uint8_t* code = nullptr;
    uint32_t length = 0;
    if (!bodyCode(in.bodies[m], in.end, code, length)) continue;
    const uint8_t* const codeEnd = code + length;
    const uint8_t* p = code;
    int32_t current = -1;  // index into info.files
    std::vector<std::string>* names = nullptr;
    std::vector<int32_t> seenIn;  // files this method was added to
    const std::string methodName = m < in.methodNames.size() ? in.methodNames[m] : std::string();
    while (p < codeEnd) {
      const uint8_t op = *p;
      const uint32_t offset = static_cast<uint32_t>(p - code);
      // Without an instruction's length the next one cannot be found, and operand bytes would be
      // taken for opcodes. lookupswitch is let through because its case table is measured below.
      if (op != OP_lookupswitch && opcodeInfo(op).operandCount < 0) break;  // unknown length
      const uint8_t* next = p;
      if (op == OP_debug) {
        // kind byte, name index, register byte, extra.
        ++next;
        // The kind and register bytes are read directly, so each needs its own check against
        // codeEnd first.
        if (next >= codeEnd) break;
        const uint8_t kind = *next++;
        const uint32_t nameIndex = readVarUInt32(next, codeEnd);
        if (next >= codeEnd) break;
        const uint8_t reg = *next++;
        (void)readVarUInt32(next, codeEnd);
        if (next > codeEnd) break;
        // Kind 1 names a register. The list grows to the highest register named: register 3 makes
        // four entries, and gaps stay empty, which localName treats as unnamed. A later name for
        // the same register replaces the earlier one.
        if (kind == 1 && nameIndex < in.stringCount && in.stringAt) {
          if (!names) names = &info.registerNames[m];
          if (names->size() <= reg) names->resize(reg + 1u);
          (*names)[reg] = in.stringAt(in.context, nameIndex);
        }
        p = next;
        continue;
      }
      InstructionOperands o;
      if (!readInstruction(next, codeEnd, &o)) break;
      if (op == OP_lookupswitch) {
        // The table holds one more 3-byte offset than the count says: a count of 2 takes 3 * 3 = 9
        // bytes. Counts from 2^30 up are refused, and the 64-bit size is compared with the bytes
        // left before next moves, so the walk cannot leave the code.
        if (o.operand2 & 0xC0000000u) break;
        const uint64_t cases = 3ull * (uint64_t{o.operand2} + 1);
        if (cases > static_cast<uint64_t>(codeEnd - next)) break;
        next += cases;
      }
      if (op == OP_debugfile && o.operand1 < in.stringCount && in.stringAt) {
        const std::string name = in.stringAt(in.context, o.operand1);
        current = -1;
        // Methods that name the same file share one entry. An index is kept instead of a pointer
        // because push_back may move the entries.
        for (size_t i = 0; i < info.files.size(); ++i) {
          if (info.files[i].name == name) current = static_cast<int32_t>(i);
        }
        if (current < 0) {
          info.files.push_back(SourceFileInfo{name, {}, {}});
          current = static_cast<int32_t>(info.files.size() - 1);
        }
      } else if (op == OP_debugline && current >= 0) {
        // Lines that come before the method's first debugfile belong to no known file and never
        // get here.
        SourceFileInfo& f = info.files[static_cast<size_t>(current)];
        const uint32_t line = o.operand1;
        bool seen = false;
        for (int32_t s : seenIn) seen = seen || s == current;
        // A method's first line in a file opens its entry there, with that line as both ends. A
        // method whose code names two files gets an entry in each.
        if (!seen) {
          seenIn.push_back(current);
          f.functions.push_back({methodName, line, line, offset});
        }
        SourceFileInfo::Function* fn = nullptr;
        for (SourceFileInfo::Function& g : f.functions) {
          // The search does not stop at the first match, so the last entry of this name wins.
          // Methods are scanned one after another, so that is the current method's own; the first
          // could be an earlier method with the same, perhaps empty, name.
          if (g.name == methodName) fn = &g;
        }
        if (fn) {
          // Line numbers need not rise along the code: 12, 9, 15 give a first line of 9 and a last
          // line of 15.
          if (line < fn->firstLine) fn->firstLine = line;
          if (line > fn->lastLine) fn->lastLine = line;
          if (offset < fn->lowestOffset) fn->lowestOffset = offset;
        }
        f.lines.set(line);
      }
      p = next;
    }
  }
  return info;
}

// A start or target of -1 means no such limit. With start 3 and target 3, a line at depth 4 is
// passed over, a newly reached line at depth 3 halts, and a line at depth 2 halts by the start
// test, whatever returned says.
bool VmStepState::halts(int32_t depth, bool returned) const {
  if (!stepping) return false;
  if (start != -1 && depth < start) return true;
  if (returned) return false;
  if (start == -1 || depth >= start) return target == -1 || depth <= target;
  return false;
}

// ---- the agent ---------------------------------------------------------------------------------------

namespace {
// A record's value is the text of what the debugger's own script threw.
constexpr uint32_t kThrownFlag = 0x40000;
}  // namespace

VmDebuggerAgent::VmDebuggerAgent(VmCore* core, VmDebuggerOwner& owner)
    : core_(core), owner_(owner), listener_(core->gc()) {
  setWantsCallEvents(false);
}

VmDebuggerAgent::~VmDebuggerAgent() = default;

bool VmDebuggerAgent::onException(ThrownValue* record, bool willBeCaught) {
  // Errors that end a script by force and quiet ones are not the debugger's.
  if (!record || record->hasFlag(ThrownValue::kUncatchable) || record->hasFlag(ThrownValue::kNoTelemetry)) return false;
  // With no method on the stack there is no frame to show, so the owner is not asked.
  if (!frameAt(0)) return false;
  return owner_.onScriptException(record, willBeCaught);
}

// When this returns false, out keeps its old value.
bool VmDebuggerAgent::readSlot(ScriptObject* o, const std::string& name, ScriptValue& out) {
  uint32_t slot = 0;
  if (!o || !findSlot(o, name, slot)) return false;
  out = o->getSlotValue(slot);
  return true;
}

// Taken from the innermost frame that has a method. It is null when there is none, and then
// writeMembers and findBinding see no declared members.
Toplevel* VmDebuggerAgent::currentToplevel() {
  StackTraceNode* node = frameAt(0);
  return node && node->env() ? node->env()->toplevel() : nullptr;
}

namespace {

// Fits the scan's plain callback type, which carries the pool as a const void pointer. A null pool
// string becomes empty text.
std::string poolString(const void* context, uint32_t index) {
  String* s = static_cast<AbcPool*>(const_cast<void*>(context))->stringAt(index);
  return s ? utf8String(s) : std::string();
}

std::string textOf(String* s) { return s ? utf8String(s) : std::string(); }

}  // namespace

// The arrays keep a place for each method index, also for methods without bytecode, whose null
// body the scan skips. Closing those gaps would tie register names to the wrong methods. The
// result is stored under the key before the owner hears of it, and a pool without source files is
// not announced.
void VmDebuggerAgent::scanPool(const void* key, AbcPool* pool) {
  AbcScanInput in;
  in.end = pool->abcEnd();
  in.stringCount = pool->stringCount();
  in.stringAt = &poolString;
  in.context = pool;
  const uint32_t n = pool->methodCount();
  in.bodies.resize(n, nullptr);
  in.methodNames.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    MethodInfo* m = pool->methodAt(i);
    if (!m || !m->abcBody()) continue;
    in.bodies[i] = m->abcBody();
    in.methodNames[i] = textOf(m->cachedName());
  }
  AbcDebugInfo& info = infos_[key] = scanAbcDebugInfo(in);
  std::vector<size_t> fresh;
  for (size_t i = 0; i < info.files.size(); ++i) fresh.push_back(i);
  if (!fresh.empty()) owner_.onNewSourceFiles(info, fresh);
}

// Scans a block the first time one of its methods is asked about, so the owner's onNewSourceFiles
// can run from inside this call. A block without debug information is stored too and is not
// scanned again. lastPool_ answers repeated questions about one pool without a map lookup,
// including the null answer for a pool that is not an AbcPool.
AbcDebugInfo* VmDebuggerAgent::infoOf(MethodInfo* method) {
  const void* source = method->pool();
  if (source == lastPool_) return lastInfo_;
  auto it = infos_.find(source);
  AbcDebugInfo* info = nullptr;
  if (it != infos_.end()) {
    info = &it->second;
  } else if (auto* pool = dynamic_cast<AbcPool*>(method->pool())) {
    scanPool(source, pool);
    info = &infos_[source];
  }
  lastPool_ = source;
  lastInfo_ = info;
  return info;
}

void VmDebuggerAgent::onMethodEntry(MethodEnv* env) {
  // Called for its scan alone: the owner learns of the block's files before atMethodEntry and
  // before the method reaches a line.
  if (MethodInfo* m = env ? env->method() : nullptr) (void)infoOf(m);
  if (consoleLevel_ > 0 || listens(0)) traceMethod(env);
  owner_.atMethodEntry();
}

namespace {
int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void VmDebuggerAgent::setConsoleTraceLevel(int32_t level) {
  consoleLevel_ = level;
  // Trace times count from the first call that sets a level. Later changes keep that origin, so
  // the times in one output stay comparable.
  if (startMs_ == 0) startMs_ = wallMs();
  updateCallEvents();
}

// The console and the listener function have separate levels; changing one leaves the other as it
// was.
void VmDebuggerAgent::setTraceLevel(int32_t level, bool listener) {
  if (!listener) {
    setConsoleTraceLevel(level);
    return;
  }
  listenerLevel_ = level;
  updateCallEvents();
}

void VmDebuggerAgent::setTraceListener(ScriptObject* function) {
  listener_ = function;
  updateCallEvents();
}

// Has to run after a change to step_, to either trace level or to the listener, which is why their
// setters end with it. Otherwise the wish for call events would still match the old settings, and
// a new step or trace could miss entries and returns.
void VmDebuggerAgent::updateCallEvents() {
  // Calls are told only while a step must see the returns or methods are traced.
  setWantsCallEvents(step_.stepping || consoleLevel_ > 0 || listens(0));
  if (core_->debugger() == this) core_->debuggerCallEventsChanged();
}

void VmDebuggerAgent::callListener(const std::string& file, int32_t line, const std::string& method,
                                   const std::string& args) {
  // The listener's own calls are not traced (nor is its return taken for
  // one into the traced frame), and what it throws is dropped.
  ScriptObject* f = listener_.get();
  StackTraceNode* const returnTo = returnTo_;
  auto text = [&](const std::string& t) { return stringToValue(core_->newStringFromCString(t.c_str())); };
  guardScript(
      core_, kTryFrameNative,
      [&] {
        // The first value is the receiver, here null, and the count given to call leaves it out:
        // five values go with a count of 4.
        ScriptValue argv[5] = {kNullObjectValue, text(file), intToValue(line), text(method), text(args)};
        f->call(4, argv);
      },
      [](ThrownValue*) {});
  returnTo_ = returnTo;
}

// tracing_ keeps this from entering itself, since making argument text or calling the listener can
// enter methods whose events lead back here. On the console, a level above 0 tells of methods,
// levels 2 and 4 add the arguments, and levels above 2 add the lines through traceLine.
void VmDebuggerAgent::traceMethod(MethodEnv* env) {
  MethodInfo* m = env ? env->method() : nullptr;
  if (tracing_ || !m) return;
  tracing_ = true;
  String* name = m->cachedName();
  // The arguments as the frame holds them; a native frame has none to show.
  auto arguments = [&] {
    std::string out;
    StackTraceNode* node = core_->currentStackNode();
    // The current node may belong to another method when this one has no frame of its own; its
    // registers must not be shown as this method's arguments.
    ScriptValue* regs = node && node->method() == m ? node->frameValues() : nullptr;
    MethodSignature* sig = m->getSignature();
    const uint32_t params = sig ? sig->paramCount() : 0;
    // Register 0 holds the receiver, so the arguments are registers 1 to params. Null regs end the
    // loop before its first turn.
    for (uint32_t r = 1; regs && r <= params; ++r) {
      if (r > 1) out += ",";
      const ScriptValue v = regs[r];
      // An object is shown by its class name, because turning it into text could run its toString.
      // Arguments 5 and a Sprite read as "5,Sprite".
      if (isObjectValue(v)) out += valueObject(v)->traits() ? textOf(valueObject(v)->traits()->name()) : "[object]";
      else out += textOf(valueToString(core_, v));
    }
    return out;
  };
  if (consoleLevel_ > 0) {
    // With arguments the finished line reads like "120 AVMINF: MTHD run (5,Sprite)", where 120 is
    // milliseconds since tracing was first set up.
    std::string line = std::to_string(wallMs() - startMs_) + " AVMINF: MTHD ";
    line += name ? textOf(name) : "<unknown>";
    line += " (";
    if (consoleLevel_ == 2 || consoleLevel_ == 4) line += arguments();
    line += ")\n";
    core_->console(line.c_str());
  }
  if (listens(0)) {
    StackTraceNode* node = core_->currentStackNode();
    const std::string file = node ? textOf(node->sourceFile()) : std::string();
    const bool withArgs = listenerLevel_ == 2 || listenerLevel_ == 4;
    callListener(file, 0, textOf(name), withArgs ? arguments() : std::string());
  }
  tracing_ = false;
}

void VmDebuggerAgent::traceLine(StackTraceNode* node, int32_t line) {
  // The flag is shared with traceMethod, so lines run by a traced listener call are not traced
  // either.
  if (tracing_) return;
  tracing_ = true;
  if (consoleLevel_ > 2) {
    std::string text = std::to_string(wallMs() - startMs_) + " AVMINF: LINE    " + std::to_string(line);
    text += node->sourceFile() ? "\t\t " + textOf(node->sourceFile()) + "\n" : std::string("\t\t ??? \n");
    core_->console(text.c_str());
  }
  if (listens(2)) {
    MethodInfo* m = node->method();
    callListener(textOf(node->sourceFile()), line, m ? textOf(m->cachedName()) : std::string(), std::string());
  }
  tracing_ = false;
}

// Step changes go through here because stepping also decides whether call events are wanted.
void VmDebuggerAgent::setStep(const VmStepState& state) {
  step_ = state;
  updateCallEvents();
}

void VmDebuggerAgent::onMethodExit(MethodEnv*) {
  // The caller's next line is its first after the return.
  StackTraceNode* node = core_->currentStackNode();
  // During the exit event the returning frame is still the current node, so the caller is the one
  // before it.
  returnTo_ = node ? node->previous() : nullptr;
}

void VmDebuggerAgent::onFile(String* file) {
  StackTraceNode* node = core_->currentStackNode();
  if (!node) return;
  node->setSourceFile(file);
  // A block's files are read when the first of its methods names one.
  if (MethodInfo* m = node->method()) (void)infoOf(m);
}

void VmDebuggerAgent::onLine(int32_t line) {
  StackTraceNode* node = core_->currentStackNode();
  if (!node) return;
  const int32_t previous = node->line();
  // The line is stored before the queue is served, so a request handled in atLine finds the frame
  // at its present line.
  node->setLine(line);
  if (queue_ && queue_->mayHaveMessages()) owner_.atLine();
  const bool returned = returnTo_ == node;
  returnTo_ = nullptr;
  // A line instruction that repeats the current line ends here, so a breakpoint on that line does
  // not halt again for each of them. A pending halt request still gets through.
  if (previous == line && !returned && haltReason_ == 0) return;
  // The first line after a return is traced when it is a new one.
  if ((consoleLevel_ > 2 || listens(2)) && (!returned || previous != line)) traceLine(node, line);
  // The first reason that holds wins, in this order: a requested halt, a finished step (5), a
  // breakpoint (1), a changed watch (2). The cheap tests come first, and the script id lookup is
  // made only while breakpoints are armed.
  int32_t reason = 0;
  if (haltReason_ != 0) {
    reason = haltReason_;
  } else if (step_.halts(node->depth(), returned)) {
    reason = 5;
  } else if (!returned && breakpointsArmed_ &&
             owner_.isBreakpoint(owner_.scriptIdOf(textOf(node->sourceFile())), static_cast<uint32_t>(line))) {
    reason = 1;
  } else if (!returned && !watches_.empty() && watchesChanged()) {
    reason = 2;
  }
  if (reason != 0) halt(reason);
}

void VmDebuggerAgent::halt(int32_t reason) {
  // Script that runs for the debugger during a halt raises line events too; these must not open a
  // second halt inside the first.
  if (inHalt_) return;
  // Cleared before the attached test, so a request made with no debugger present is dropped and
  // does not linger for a later session.
  haltReason_ = 0;
  if (!owner_.attached()) return;
  // The step in progress moves to saved_ and stepping is off during the halt. While runHalt works,
  // stepInto, stepOver and stepOut install a new step, and stepContinue puts the interrupted one
  // back. If none of them is called, script goes on without stepping.
  const VmStepState kept = saved_;
  saved_ = step_;
  setStep({});
  inHalt_ = true;
  owner_.runHalt(reason);
  inHalt_ = false;
  saved_ = kept;
  afterHalt();
}

namespace {
int32_t innermostDepth(VmCore* core) {
  // Nodes without a method are skipped, so a step is measured from the same frame that frameAt(0)
  // returns. With no method running the depth is 0.
  for (StackTraceNode* n = core->currentStackNode(); n; n = n->previous()) {
    if (n->method()) return n->depth();
  }
  return 0;
}
}  // namespace

void VmDebuggerAgent::stepInto() {
  VmStepState s;
  s.into(innermostDepth(core_));
  setStep(s);
}
void VmDebuggerAgent::stepOver() {
  VmStepState s;
  s.over(innermostDepth(core_));
  setStep(s);
}
void VmDebuggerAgent::stepOut() {
  VmStepState s;
  s.out(innermostDepth(core_));
  setStep(s);
}
void VmDebuggerAgent::stepContinue() { setStep(saved_); }

// Counts the frames frameAt can number, those with a method, and stops at 500 so that deep
// recursion gives a bounded answer.
int32_t VmDebuggerAgent::frameCount() {
  int32_t n = 0;
  for (StackTraceNode* node = core_->currentStackNode(); node && n < 500; node = node->previous()) {
    if (node->method()) ++n;
  }
  return n;
}

StackTraceNode* VmDebuggerAgent::frameAt(int32_t depth) {
  if (depth < 0) return nullptr;
  for (StackTraceNode* node = core_->currentStackNode(); node; node = node->previous()) {
    if (!node->method()) continue;
    // Counts down over method frames only: depth 0 takes the innermost, depth 1 the nearest caller
    // that has a method.
    if (depth-- == 0) return node;
  }
  return nullptr;
}

void VmDebuggerAgent::frameLocation(StackTraceNode* node, uint32_t& scriptId, uint32_t& line) {
  scriptId = node ? owner_.scriptIdOf(textOf(node->sourceFile())) : 0;
  line = node && node->line() > 0 ? static_cast<uint32_t>(node->line()) : 0;
}

std::string VmDebuggerAgent::frameFunctionText(StackTraceNode* node) {
  if (!node || !node->method()) return {};
  return textOf(node->method()->cachedName());
}

// Register 0 is the receiver. A frame without registers gives undefined, on which writeFrame
// leaves out its "this" record.
ScriptValue VmDebuggerAgent::frameThis(StackTraceNode* node) {
  return node && node->frameValues() ? node->frameValues()[0] : kUndefinedValue;
}

// Only objects and namespaces get ids that the debugger may send back. The set tells whether an id
// was reported, and a value seen again adds no second entry to the list.
void VmDebuggerAgent::remember(ScriptValue v) {
  if (!isObjectValue(v) && !isNamespaceValue(v)) return;
  if (knownIds_.insert(static_cast<uint64_t>(v)).second) known_.push_back(v);
}

void VmDebuggerAgent::afterHalt() {
  known_.clear();
  knownIds_.clear();
  // Removed watches let go of their objects (the debugger has its answer).
  size_t kept = 0;
  // The three watch lists are parallel, so an entry moves in all of them at once. With three
  // watches and the second removed (pair[0] is 0), the third moves to index 1 and each list is cut
  // to two.
  for (size_t i = 0; i < watches_.size(); ++i) {
    if (watches_[i]->pair[0] == 0) continue;
    watches_[kept] = std::move(watches_[i]);
    watchObjects_[kept] = watchObjects_[i];
    watchLast_[kept] = watchLast_[i];
    ++kept;
  }
  watches_.resize(kept);
  while (watchObjects_.size() > kept) watchObjects_.pop_back();
  while (watchLast_.size() > kept) watchLast_.pop_back();
  // The remembered values are read afresh, so neither the change that caused this halt nor a store
  // made during it halts again at the next line.
  for (size_t i = 0; i < watches_.size(); ++i) {
    ScriptValue o = watchObjects_[i];
    if (isObjectValue(o)) watchLast_[i] = valueObject(o)->getSlotValue(watches_[i]->slot);
  }
}

// The id of an object or namespace is its value word. The call to remember is what lets a later
// request name it: writeValue, setValue, valueOf and watchPair refuse unknown ids.
void VmDebuggerAgent::writeRecord(DebuggerMessageWriter& w, uint64_t parent, const std::string& name,
                                  uint32_t flags, ScriptValue v) {
  using T = DebuggerVariableValue::Type;
  DebuggerVariableValue out;
  if (isIntValue(v) || isDoubleValue(v)) {
    out.type = T::kNumber;
    out.text = textOf(valueToString(core_, v));
  } else if (isBooleanValue(v)) {
    out.type = T::kBoolean;
    out.boolean = valueBooleanPayload(v);
  } else if (isStringValue(v)) {
    out.type = T::kString;
    out.text = textOf(valueString(v));
  } else if (isObjectValue(v)) {
    ScriptObject* o = valueObject(v);
    out.type = T::kObject;
    out.id = static_cast<uint64_t>(v);
    out.kindCode = o->asClassClosure() ? 1 : 0;
    Traits* t = o->traits();
    out.text = t ? textOf(t->name()) : std::string();
    remember(v);
  } else if (isNamespaceValue(v)) {
    out.type = T::kNamespace;
    out.id = static_cast<uint64_t>(v);
    out.text = "Namespace@" + std::to_string(out.id);
    remember(v);
  } else if (isUndefinedValue(v)) {
    out.type = T::kUndefined;
  } else {
    // Reached by whatever matched none of the tests above, so null values need no test of their
    // own.
    out.type = T::kNull;
  }
  writeDebuggerVariable(w, parent, name, flags, out);
}

namespace {

// A member's name as the debugger reads it: plain in the public namespace,
// else qualified by the namespace's URI and word.
std::string memberName(String* name, Namespace* ns) {
  std::string text = textOf(name);
  if (!ns || ns->isPublic()) return text;
  char word[32];
  std::snprintf(word, sizeof word, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ns)));
  // A member count in a namespace with URI "app" at address 0x1a2b reads "app@1a2b::count". The
  // address keeps apart namespaces that have the same URI, and findBinding accepts this text back
  // as a name.
  return textOf(ns->uri()) + "@" + word + "::" + text;
}

// The results are 0 to 4 times 0x800000, one number held in three bits and not separate flags:
// 0x1800000 is 3 times that unit, though it has the bits of both private and protected. Compare
// the whole field, never a single bit.
uint32_t scopeFlags(Namespace* ns) {
  if (!ns || ns->isPublic()) return 0;
  switch (ns->kind()) {
    case NamespaceKind::Private: return 0x800000;
    case NamespaceKind::Protected:
    case NamespaceKind::StaticProtected: return 0x1000000;
    case NamespaceKind::PackageInternal: return 0x1800000;
    default: return 0x2000000;
  }
}

}  // namespace

// Lists the declared slots, from the object's own class up through its bases, then the dynamic
// properties. Values are read directly, so no script runs. Values that are not objects have no
// members and write nothing.
void VmDebuggerAgent::writeMembers(DebuggerMessageWriter& w, ScriptValue v) {
  if (!isObjectValue(v)) return;
  ScriptObject* o = valueObject(v);
  const uint64_t parent = static_cast<uint64_t>(v);
  Traits* traits = o->traits();
  Toplevel* top = currentToplevel();
  TraitsBindings* bindings = traits && top ? traits->getTraitsBindings(top) : nullptr;
  for (TraitsBindings* b = bindings; b; b = b->base()) {
    MultinameHashtable* map = b->map();
    if (!map) continue;
    // nextIndex counts from 1 and uses 0 both to begin and to end, so the entry itself stands at i
    // - 1.
    for (int32_t i = map->nextIndex(0); i != 0; i = map->nextIndex(i)) {
      String* name = map->nameAt(i - 1);
      Namespace* ns = map->namespaceAt(i - 1);
      const Binding binding = static_cast<Binding>(map->valueAt(i - 1));
      // Methods and accessors are passed over; reading an accessor would mean running its getter.
      if (!name || !isSlotBinding(binding)) continue;
      uint32_t flags = scopeFlags(ns);
      // Added to the scope flags: a private constant carries 0x800000 | 0x400004 = 0xC00004.
      if (bindingKind(binding) == BindingKind::ConstSlot) flags |= 0x400004;
      writeRecord(w, parent, memberName(name, ns), flags, o->getSlotValue(bindingId(binding)));
    }
  }
  // Only a walk of the object's own table runs no script; a halted player
  // runs none for the debugger's reading.
  if (!o->enumeratesOwnTable()) return;
  for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) {
    ScriptValue key = o->nextName(i);
    // String and number keys become names. A key of another type, such as an object, has no name
    // to send and is skipped.
    const std::string name = isStringValue(key) ? textOf(valueString(key))
                             : isNumberValue(key) ? textOf(valueToString(core_, key))
                                                  : std::string();
    if (name.empty()) continue;
    writeRecord(w, parent, name, 0x20000, o->nextValue(i));
  }
}

// Searches from the object's own class towards its bases, so the most derived match wins. The
// filter is applied before the name, which lets a caller pass over bindings of the wrong sort. The
// outputs are set only on success.
bool VmDebuggerAgent::findBinding(ScriptObject* o, const std::string& name, bool (*wanted)(Binding),
                                  Binding& found, String*& member, Namespace*& ns) {
  Traits* traits = o->traits();
  Toplevel* top = currentToplevel();
  TraitsBindings* bindings = traits && top ? traits->getTraitsBindings(top) : nullptr;
  for (TraitsBindings* b = bindings; b; b = b->base()) {
    MultinameHashtable* map = b->map();
    if (!map) continue;
    for (int32_t i = map->nextIndex(0); i != 0; i = map->nextIndex(i)) {
      String* n = map->nameAt(i - 1);
      const Binding binding = static_cast<Binding>(map->valueAt(i - 1));
      if (!n || !wanted(binding)) continue;
      // The debugger may send the plain name or the qualified one that writeMembers reported. A
      // plain name takes the first match in whatever namespace it is; the qualified form picks out
      // one.
      if (textOf(n) == name || memberName(n, map->namespaceAt(i - 1)) == name) {
        found = binding;
        member = n;
        ns = map->namespaceAt(i - 1);
        return true;
      }
    }
  }
  return false;
}

bool VmDebuggerAgent::findSlot(ScriptObject* o, const std::string& name, uint32_t& slot) {
  Binding binding = 0;
  String* member = nullptr;
  Namespace* ns = nullptr;
  if (!findBinding(o, name, &isSlotBinding, binding, member, ns)) return false;
  slot = bindingId(binding);
  return true;
}

// Register names are stored by method index, the index scanAbcDebugInfo counted the bodies by.
// Empty text means the register has no name; callers choose what to show then.
std::string VmDebuggerAgent::localName(StackTraceNode* node, uint32_t reg) {
  AbcDebugInfo* info = node->method() ? infoOf(node->method()) : nullptr;
  if (info) {
    auto it = info->registerNames.find(static_cast<uint32_t>(node->method()->methodIndex()));
    if (it != info->registerNames.end() && reg < it->second.size() && !it->second[reg].empty()) return it->second[reg];
  }
  return {};
}

bool VmDebuggerAgent::writeFrame(DebuggerMessageWriter& w, int32_t depth) {
  StackTraceNode* node = frameAt(depth);
  if (!node) return false;
  // The records' parent is the interned decimal text of the depth.
  String* depthText = core_->internString(core_->newStringFromCString(std::to_string(depth).c_str()));
  const ScriptValue frameValue = stringToValue(depthText);
  const uint64_t parent = static_cast<uint64_t>(frameValue);
  // The frame record comes first and carries the depth text as its value, the same word the later
  // records name as their parent. Interning gives equal depths the same string.
  writeRecord(w, parent, "frame", 0, frameValue);
  ScriptValue* regs = node->frameValues();
  const ScriptValue self = frameThis(node);
  if (!isUndefinedValue(self)) writeRecord(w, parent, "this", 0, self);
  MethodSignature* sig = node->method()->getSignature();
  const uint32_t params = sig ? sig->paramCount() : 0;
  const uint32_t locals = sig ? sig->localCount() : 0;
  if (regs) {
    // Registers hold the receiver at 0, then the arguments, then the locals. With 2 parameters and
    // a local count of 5, registers 3 and 4 are written here as locals, and 1 and 2 after
    // "$arguments" below.
    for (uint32_t r = params + 1; r < locals; ++r) {
      std::string name = localName(node, r);
      if (name.empty()) name = std::to_string(r) + " (unnamed local variable)";
      writeRecord(w, parent, name, 0, regs[r]);
    }
  }
  writeRecord(w, parent, "$arguments", 0, intToValue(static_cast<int32_t>(params)));
  if (regs) {
    for (uint32_t r = 1; r <= params && r < locals; ++r) {
      std::string name = localName(node, r);
      if (name.empty()) name = "arg" + std::to_string(r);
      writeRecord(w, parent, name, 0, regs[r]);
    }
  }
  // The scopes the frame's code closed over, by position; a class carries 0x4000000.
  writeRecord(w, parent, "$scopechain", 0, intToValue(0));
  ScopeChain* scopes = node->env() ? node->env()->scope() : nullptr;
  for (uint32_t i = 0; scopes && i < scopes->size(); ++i) {
    const ScriptValue v = scopes->scope(i);
    // A skipped scope still uses up its number, so the names stay true positions in the chain and
    // may have gaps.
    if (isNullValue(v) || isUndefinedValue(v)) continue;
    const bool isClass = isObjectValue(v) && valueObject(v)->asClassClosure() != nullptr;
    writeRecord(w, parent, std::to_string(i), isClass ? 0x4000000 : 0, v);
  }
  return true;
}

// Parent 0 means the innermost frame's variables; another parent must be a value already reported.
// Flag bit 1 allows getters to run and bit 2 adds the value's members after it. When nothing is
// found, nothing is written.
void VmDebuggerAgent::writeValue(DebuggerMessageWriter& w, uint64_t parentId, const std::string& name,
                                 uint32_t flags) {
  ScriptValue subject = kUndefinedValue;
  bool found = false;
  if (parentId == 0) {
    StackTraceNode* node = frameAt(0);
    if (!node) return;
    if (name == "this") {
      subject = frameThis(node);
      found = true;
    } else if (ScriptValue* regs = node->frameValues()) {
      MethodSignature* sig = node->method()->getSignature();
      const uint32_t locals = sig ? sig->localCount() : 0;
      for (uint32_t r = 1; r < locals && !found; ++r) {
        if (localName(node, r) == name) {
          subject = regs[r];
          found = true;
        }
      }
    }
  } else if (isKnownValue(parentId)) {
    const ScriptValue parent = static_cast<ScriptValue>(parentId);
    if (isNamespaceValue(parent)) {
      Namespace* ns = valueNamespace(parent);
      // A namespace offers its URI under "uri" and itself under the empty name; other names find
      // nothing.
      if (name == "uri") subject = stringToValue(ns->uri()), found = ns->uri() != nullptr;
      else if (name.empty()) subject = parent, found = true;
    } else if (isObjectValue(parent)) {
      uint32_t slot = 0;
      Toplevel* top = currentToplevel();
      if (name.empty()) {
        subject = parent;
        found = true;
      } else if (findSlot(valueObject(parent), name, slot)) {
        subject = valueObject(parent)->getSlotValue(slot);
        found = true;
      } else if ((flags & 1) && top) {
        // Asked with getters (34): the member is read as script reads it;
        // what its getter throws is its text, flagged.
        Multiname mn(core_->publicNamespaceForCurrentApi(),
                     core_->internString(core_->newStringFromCString(name.c_str())));
        std::string thrownText;
        if (!evaluate([&] { subject = top->getProperty(parent, &mn, top->dispatchTableOf(parent)); }, thrownText,
                      kGetterTimeLimitMs)) {
          writeRecord(w, parentId, name, kThrownFlag, stringToValue(core_->newStringFromCString(thrownText.c_str())));
          return;
        }
        found = true;
      }
    }
  }
  if (!found) return;
  writeRecord(w, parentId, name, 0, subject);
  if (flags & 2) writeMembers(w, subject);
}

ScriptValue VmDebuggerAgent::valueOf(const DebuggerTypedValue& value) {
  switch (value.kind) {
    case DebuggerTypedValue::Kind::kNull: return kNullObjectValue;
    case DebuggerTypedValue::Kind::kBoolean: return value.boolean ? kTrueValue : kFalseValue;
    // Numbers are passed on as doubles, also whole ones.
    case DebuggerTypedValue::Kind::kNumber: return doubleToValue(core_, value.number);
    case DebuggerTypedValue::Kind::kString: return stringToValue(core_->newStringFromCString(value.text.c_str()));
    case DebuggerTypedValue::Kind::kObject:
      // Only a value this halt reported: any other word may be no object.
      return isKnownValue(value.objectId) ? static_cast<ScriptValue>(value.objectId) : kUndefinedValue;
    default: return kUndefinedValue;
  }
}

// Runs the body as the debugger's own script and returns false with the thrown value's text when
// it throws. On success thrownText is untouched. During a halt inHalt_ stays set, so breakpoints
// met by this script do not halt again.
template <class Body>
bool VmDebuggerAgent::evaluate(Body&& body, std::string& thrownText, int32_t limitMs) {
  // The owner lifts the halt and times the script; the end puts both back
  // however the body leaves.
  struct Scope {
    VmDebuggerOwner& owner;
    Scope(VmDebuggerOwner& o, int32_t limit) : owner(o) { owner.beginEvaluation(limit); }
    ~Scope() { owner.endEvaluation(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  } scope(owner_, limitMs);
  bool threw = false;
  ScriptValue thrown = kUndefinedValue;
  guardScript(core_, kTryFrameNative, body, [&](ThrownValue* record) {
    threw = true;
    thrown = record->value();
  });
  if (!threw) return true;
  // The thrown value's text; a toString that throws again leaves its class.
  thrownText.clear();
  // Still inside the scope above, so a slow or faulty toString falls under the same time limit and
  // guard as the body.
  guardScript(
      core_, kTryFrameNative, [&] { thrownText = textOf(valueToString(core_, thrown)); },
      [&](ThrownValue*) {
        Traits* t = isObjectValue(thrown) ? valueObject(thrown)->traits() : nullptr;
        thrownText = t ? textOf(t->name()) : std::string();
      });
  return false;
}


// The operators are 0 for is, 1 for instanceof, 2 for in and 3 for as. They can run script and
// throw, hence evaluate. The answer is a record with parent 0 and an empty name; an unknown
// operator, or no running method, gives undefined.
void VmDebuggerAgent::writeOperator(DebuggerMessageWriter& w, uint32_t op, const DebuggerTypedValue& left,
                                    const DebuggerTypedValue& right) {
  StackTraceNode* node = frameAt(0);
  MethodEnv* env = node ? node->env() : nullptr;
  const ScriptValue a = valueOf(left);
  const ScriptValue b = valueOf(right);
  ScriptValue result = kUndefinedValue;
  std::string thrownText;
  const bool ok = !env || evaluate(
                              [&] {
                                switch (op) {
                                  case 0: result = booleanToValue(aotIsTypeLate(env, a, b) != 0); break;
                                  case 1: result = booleanToValue(aotInstanceOf(env, a, b) != 0); break;
                                  case 2: result = env->toplevel()->hasPropertyIn(a, b); break;
                                  case 3: result = aotAsTypeLate(env, a, b); break;
                                  default: break;
                                }
                              },
                              thrownText);
  if (ok) {
    writeRecord(w, 0, std::string(), 0, result);
    return;
  }
  writeRecord(w, 0, std::string(), kThrownFlag, stringToValue(core_->newStringFromCString(thrownText.c_str())));
}

void VmDebuggerAgent::writeCall(DebuggerMessageWriter& w, int32_t depth, const DebuggerTypedValue& receiver,
                                const std::string& name, const std::vector<DebuggerTypedValue>& args,
                                bool construct, int32_t declaredCount) {
  // A negative depth stands for the innermost frame.
  StackTraceNode* node = frameAt(depth < 0 ? 0 : depth);
  MethodEnv* env = node ? node->env() : nullptr;
  ScriptValue self = valueOf(receiver);
  ScriptValue result = kUndefinedValue;
  std::string thrownText;
  bool ok = true;
  if (env) {
    Toplevel* top = env->toplevel();
    Multiname mn(core_->publicNamespaceForCurrentApi(), core_->internString(core_->newStringFromCString(name.c_str())));
    // The receiver's place, then the arguments, where the collector sees them.
    RootedList<ScriptValue> argv(core_->gc());
    argv.push_back(kUndefinedValue);
    for (const DebuggerTypedValue& a : args) argv.push_back(valueOf(a));
    ok = evaluate(
        [&] {
          // No argument array is made for a count below -1.
          if (declaredCount < -1) throwError(env, ErrorId::OutOfMemory);
          // A receiver that is not an object means the name is looked up as the halted code would
          // see it. self is captured by reference, so the object found here also becomes the
          // parent of the record below.
          if (!isObjectValue(self)) {
            // The frame's own receiver, then its scopes out to the domain.
            ScriptValue frameSelf = frameThis(node);
            const int32_t local = isUndefinedValue(frameSelf) ? 0 : 1;
            self = env->findProperty(env->scope(), &frameSelf, local, &mn, true, -1);
          }
          argv[0] = self;
          // The count leaves out the receiver's place: two arguments make an argv of three values
          // and an argc of 2.
          const int32_t argc = static_cast<int32_t>(args.size());
          if (!construct) {
            result = top->callProperty(self, &mn, argc, argv.data(), top->dispatchTableOf(self));
            return;
          }
          // Construction reads the member first and then calls what it holds. A value that is no
          // object throws here, inside evaluate, so it reaches the debugger as a flagged text.
          ScriptValue cls = top->getProperty(self, &mn, top->dispatchTableOf(self));
          if (!isObjectValue(cls)) throwError(env, ErrorId::NotAConstructor, ErrorArg(&mn));
          argv[0] = cls;
          result = valueObject(cls)->construct(argc, argv.data());
        },
        thrownText);
  }
  const uint64_t parent = isObjectValue(self) ? static_cast<uint64_t>(self) : 0;
  if (ok) {
    writeRecord(w, parent, name, 0, result);
    return;
  }
  writeRecord(w, parent, name, kThrownFlag, stringToValue(core_->newStringFromCString(thrownText.c_str())));
}

bool VmDebuggerAgent::setValue(uint64_t objectId, const std::string& name, const DebuggerTypedValue& value) {
  ScriptValue v = valueOf(value);
  if (value.kind == DebuggerTypedValue::Kind::kObject) v = kUndefinedValue;  // a store takes no object id
  // Object 0 means the innermost frame's variables. Arguments can be set as well as locals, since
  // both are named registers from 1 on; the receiver in register 0 cannot. The register takes the
  // value without conversion to a declared type.
  if (objectId == 0) {
    StackTraceNode* node = frameAt(0);
    ScriptValue* regs = node ? node->frameValues() : nullptr;
    if (!regs) return false;
    MethodSignature* sig = node->method()->getSignature();
    const uint32_t locals = sig ? sig->localCount() : 0;
    for (uint32_t r = 1; r < locals; ++r) {
      if (localName(node, r) == name) {
        regs[r] = v;
        return true;
      }
    }
    return false;
  }
  if (!isKnownValue(objectId) || !isObjectValue(static_cast<ScriptValue>(objectId))) return false;
  ScriptObject* o = valueObject(static_cast<ScriptValue>(objectId));
  uint32_t slot = 0;
  std::string thrownText;
  if (findSlot(o, name, slot)) {
    // The store converts to the slot's type and may throw (a value that
    // does not fit): that stays the debugger's, not the halted script's.
    return evaluate([&] { o->setSlotValue(slot, v); }, thrownText, kSetterTimeLimitMs);
  }
  String* member = nullptr;
  Namespace* ns = nullptr;
  Toplevel* top = currentToplevel();
  if (!top || !findSetter(o, name, member, ns)) return false;
  // The setter runs as script assigns the member, under the store's limit.
  Multiname mn(ns, member);
  const ScriptValue self = static_cast<ScriptValue>(objectId);
  return evaluate([&] { top->setProperty(self, &mn, v, top->dispatchTableOf(self)); }, thrownText,
                  kSetterTimeLimitMs);
}

bool VmDebuggerAgent::findSetter(ScriptObject* o, const std::string& name, String*& member, Namespace*& ns) {
  Binding binding = 0;
  return findBinding(o, name, &hasSetter, binding, member, ns);
}

// A watch is known by its object and slot, so asking twice gives the same pair. Watches live on
// the heap, so the pointer survives growth of the list, until afterHalt drops the watch. An entry
// counts only while pair[0] is not 0; the caller must set it before the halt ends.
uint16_t* VmDebuggerAgent::watchPair(uint64_t objectId, const std::string& name) {
  const ScriptValue v = static_cast<ScriptValue>(objectId);
  if (!isKnownValue(objectId) || !isObjectValue(v)) return nullptr;
  uint32_t slot = 0;
  if (!findSlot(valueObject(v), name, slot)) return nullptr;
  for (size_t i = 0; i < watches_.size(); ++i) {
    if (watchObjects_[i] == v && watches_[i]->slot == slot) return watches_[i]->pair;
  }
  auto watch = std::make_unique<Watch>();
  watch->slot = slot;
  watch->name = name;
  watches_.push_back(std::move(watch));
  watchObjects_.push_back(v);
  // The present value is the baseline; only later changes count.
  watchLast_.push_back(valueObject(v)->getSlotValue(slot));
  return watches_.back()->pair;
}

// Reads slots only, so it runs no script at a line. Value words are compared: a slot given another
// object is a change, while a change inside the object it refers to is not seen.
bool VmDebuggerAgent::watchesChanged() {
  bool changed = false;
  for (size_t i = 0; i < watches_.size(); ++i) {
    if (watches_[i]->pair[0] == 0) continue;  // removed
    ScriptValue o = watchObjects_[i];
    if (isObjectValue(o) && valueObject(o)->getSlotValue(watches_[i]->slot) != watchLast_[i]) changed = true;
  }
  return changed;
}

}  // namespace qz
