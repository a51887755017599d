#pragma once
// The debugger inside the VM: the source files and lines of each ABC block
// (from its debugfile and debugline instructions), the step state, the
// decision at every new line whether to halt (breakpoint, step, watch), and
// the frames, variables and watches read while halted. The VM calls it only
// while it is the core's debugger; without one the VM pays a null check.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "diagnostics/debugger/DebuggerConnection.h"
#include "diagnostics/debugger/DebuggerWire.h"
#include "memory/gc/Rooted.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/ScriptValue.h"

namespace qz {

class AbcPool;
class StackTraceNode;
class MethodInfo;
class VmCore;
class Toplevel;
class ThrownValue;

/// Bits by line number; grows by doubling its word count.
class LineBitSet {
 public:
  void set(uint32_t n);
  void clear(uint32_t n);
  bool test(uint32_t n) const { return n / 64 < words_.size() && (words_[n / 64] >> (n % 64) & 1) != 0; }
  size_t wordCount() const { return words_.size(); }
  /// The set bits, ascending.
  std::vector<uint32_t> members() const;

 private:
  std::vector<uint64_t> words_;
};

/// One source file of a scanned block: its lines with code and the
/// functions that have lines in it.
struct SourceFileInfo {
  struct Function {
    std::string name;
    uint32_t firstLine = 0, lastLine = 0, lowestOffset = 0;
  };
  std::string name;
  LineBitSet lines;
  std::vector<Function> functions;
};

/// What the scan of one block found. Register names are per method index.
struct AbcDebugInfo {
  std::vector<SourceFileInfo> files;
  std::map<uint32_t, std::vector<std::string>> registerNames;
  SourceFileInfo* file(const std::string& name);
};

/// Scans the method bodies of a block (`bodies` gives each method's body
/// header, null for none; `strings` its string table by index). A body
/// ends its scan at an instruction of unknown length or one that would run
/// past the code; the lines before it stay recorded.
struct AbcScanInput {
  std::vector<const uint8_t*> bodies;
  std::vector<std::string> methodNames;
  const uint8_t* end = nullptr;
  uint32_t stringCount = 0;
  std::string (*stringAt)(const void* context, uint32_t index) = nullptr;
  const void* context = nullptr;
};
AbcDebugInfo scanAbcDebugInfo(const AbcScanInput& in);

/// The step state: stepping, target depth T (-1: any) and start depth S
/// (-1: none), and the decision at a new line.
struct VmStepState {
  bool stepping = false;
  int32_t target = -1;
  int32_t start = -1;
  void into(int32_t depth) { *this = {true, -1, depth}; }
  void over(int32_t depth) { *this = {true, depth, depth}; }
  void out(int32_t depth) { *this = {true, depth - 1, depth}; }
  /// Whether a line at `depth` halts by stepping; `returned`: the first line
  /// after a return into this frame.
  bool halts(int32_t depth, bool returned) const;
};

/// What the agent asks of the session that owns it.
class VmDebuggerOwner {
 public:
  virtual ~VmDebuggerOwner() = default;
  /// New source files of a scanned block (indexes into `info.files`).
  virtual void onNewSourceFiles(AbcDebugInfo& info, const std::vector<size_t>& fresh) = 0;
  /// The script id of a source file, 0 when unknown.
  virtual uint32_t scriptIdOf(const std::string& file) = 0;
  /// Whether the location (script id, line) carries a breakpoint (asked
  /// only while the agent is told some breakpoint is set).
  virtual bool isBreakpoint(uint32_t scriptId, uint32_t line) = 0;
  /// A method was entered (only while a step needs calls told).
  virtual void atMethodEntry() {}
  /// A new line runs and the debugger sent something meanwhile.
  virtual void atLine() = 0;
  /// Reports the halt and serves the debugger until it resumes.
  virtual void runHalt(int32_t reason) = 0;
  /// A script exception on its way; true when the debugger was told.
  virtual bool onScriptException(ThrownValue* record, bool willBeCaught) {
    (void)record, (void)willBeCaught;
    return false;
  }
  virtual bool attached() = 0;
  /// Script the debugger asks for runs between these two, with `limitMs`
  /// as its time limit (0: the player's own): the halt is lifted for it
  /// and its faults do not halt. They nest; the end puts back what the
  /// matching begin found.
  virtual void beginEvaluation(int32_t limitMs) { (void)limitMs; }
  virtual void endEvaluation() {}
};

class VmDebuggerAgent final : public VmDebugger {
 public:
  /// The time limits of a getter run to read a member and of a member
  /// store (calls and operators run under the player's own limit).
  static constexpr int32_t kGetterTimeLimitMs = 1500;
  static constexpr int32_t kSetterTimeLimitMs = 5000;

  VmDebuggerAgent(VmCore* core, VmDebuggerOwner& owner);
  ~VmDebuggerAgent() override;

  // The VM's hooks.
  bool onException(ThrownValue* record, bool willBeCaught) override;
  void onMethodEntry(MethodEnv* env) override;
  void onMethodExit(MethodEnv* env) override;
  void onLine(int32_t line) override;
  void onFile(String* file) override;

  // Stepping commands, at the innermost frame's depth.
  void stepInto();
  void stepOver();
  void stepOut();
  /// The step state that was active at the last halt.
  void stepContinue();
  void stopStepping() { setStep({}); }
  const VmStepState& stepState() const { return step_; }

  /// Halts at the next line or method entry with `reason`.
  void requestHalt(int32_t reason) { haltReason_ = reason; }
  int32_t pendingHalt() const { return haltReason_; }
  bool inHalt() const { return inHalt_; }
  /// Halts now (the owner's halt loop runs inside). Nothing when already halted.
  void halt(int32_t reason);

  // Frames and variables, valid while halted.
  int32_t frameCount();
  StackTraceNode* frameAt(int32_t depth);
  /// Location of a frame: script id and line.
  void frameLocation(StackTraceNode* node, uint32_t& scriptId, uint32_t& line);
  std::string frameFunctionText(StackTraceNode* node);
  ScriptValue frameThis(StackTraceNode* node);
  /// Message 31's records (after depth and 0) for frame `depth`; false when
  /// there is no such frame.
  bool writeFrame(DebuggerMessageWriter& w, int32_t depth);
  /// Message 30's records for (parent id, name, flags).
  void writeValue(DebuggerMessageWriter& w, uint64_t parentId, const std::string& name, uint32_t flags);
  /// Message 11: sets a local of the current frame (id 0) or a member of
  /// a reported object (a slot, or through its setter).
  bool setValue(uint64_t objectId, const std::string& name, const DebuggerTypedValue& value);
  /// A typed value text as the debugger sends it: "object" names a value
  /// reported in this halt by its id (any other id is undefined).
  ScriptValue valueOf(const DebuggerTypedValue& value);
  /// Message 52's answer (after the request id): `left` `op` `right` with 0
  /// is, 1 instanceof, 2 in, 3 as; anything else undefined. A record with an
  /// empty name and parent 0; what the operator throws is its text, flagged.
  void writeOperator(DebuggerMessageWriter& w, uint32_t op, const DebuggerTypedValue& left,
                     const DebuggerTypedValue& right);
  /// Message 54's record: calls (or constructs) `name` on `receiver` with
  /// `args`; a receiver that is no object has the name looked up from frame
  /// `depth`'s receiver out through its scopes. The record's parent is the
  /// receiver's id, its name the function's; a throw gives its text, flagged.
  /// `declaredCount` is the count the request gave: -1 means no arguments,
  /// one below that is refused with the VM's out-of-memory error.
  void writeCall(DebuggerMessageWriter& w, int32_t depth, const DebuggerTypedValue& receiver,
                 const std::string& name, const std::vector<DebuggerTypedValue>& args, bool construct,
                 int32_t declaredCount = 0);
  /// The watch pair of a slot member of a live object (made on first
  /// use); null for anything else.
  uint16_t* watchPair(uint64_t objectId, const std::string& name);
  /// Whether a watched slot changed since the last halt.
  bool watchesChanged();
  /// A value the debugger may name by id: reported in this halt.
  bool isKnownValue(uint64_t id) const { return knownIds_.count(id) != 0; }
  /// Forgets the ids of the ended halt and takes the watched slots' values.
  void afterHalt();
  /// Lets the debugger name `v` by its id until the halt ends.
  void remember(ScriptValue v);
  /// The value of a slot member named `name` (plain or qualified); false
  /// when `o` has none.
  bool readSlot(ScriptObject* o, const std::string& name, ScriptValue& out);
  /// Writes a variable record and remembers an object's id.
  void writeRecord(DebuggerMessageWriter& w, uint64_t parent, const std::string& name, uint32_t flags,
                   ScriptValue v);

  /// What each line reads without a call: whether the debugger's queue
  /// holds messages and whether any breakpoint is set.
  void setMessageQueue(const DebuggerMessageQueue* queue) { queue_ = queue; }
  void setBreakpointsArmed(bool on) { breakpointsArmed_ = on; }

  /// The console trace level: above 0 methods are traced (2 and 4 with
  /// their arguments), above 2 lines too.
  void setConsoleTraceLevel(int32_t level);
  int32_t consoleTraceLevel() const { return consoleLevel_; }
  /// The trace record of pryle.trace.Trace: the console level (FILE), the
  /// listener level (above 0 the listener hears methods, above 2 lines) and
  /// the listener, called with (file, line, method, arguments).
  void setTraceLevel(int32_t level, bool listener) override;
  int32_t traceLevel(bool listener) const override { return listener ? listenerLevel_ : consoleLevel_; }
  void setTraceListener(ScriptObject* function) override;
  ScriptObject* traceListener() const override { return listener_.get(); }

  VmCore* core() const { return core_; }
  size_t scannedBlockCount() const { return infos_.size(); }

 private:
  struct Watch {
    uint16_t pair[2] = {0, 0};
    uint32_t slot = 0;
    std::string name;
  };
  void scanPool(const void* key, AbcPool* pool);
  void setStep(const VmStepState& state);
  Toplevel* currentToplevel();
  AbcDebugInfo* infoOf(MethodInfo* method);
  void writeMembers(DebuggerMessageWriter& w, ScriptValue v);
  /// Runs `body` for the debugger under `limitMs` (0: the player's own
  /// limit); false with `thrownText` when it threw.
  template <class Body>
  bool evaluate(Body&& body, std::string& thrownText, int32_t limitMs = 0);
  /// The first member of `o` named `name` whose binding `wanted` accepts,
  /// walking the bindings from the object's class up; false when none.
  bool findBinding(ScriptObject* o, const std::string& name, bool (*wanted)(uint32_t), uint32_t& found,
                   String*& member, Namespace*& ns);
  bool findSlot(ScriptObject* o, const std::string& name, uint32_t& slot);
  /// The name of an accessor member of `o` with a setter; false when none.
  bool findSetter(ScriptObject* o, const std::string& name, String*& member, Namespace*& ns);
  std::string localName(StackTraceNode* node, uint32_t reg);

  VmCore* core_;
  VmDebuggerOwner& owner_;
  void traceMethod(MethodEnv* env);
  void traceLine(StackTraceNode* node, int32_t line);
  bool listens(int32_t above) const { return listenerLevel_ > above && listener_.get() != nullptr; }
  void callListener(const std::string& file, int32_t line, const std::string& method, const std::string& args);
  void updateCallEvents();
  const DebuggerMessageQueue* queue_ = nullptr;
  int32_t consoleLevel_ = 0;
  int32_t listenerLevel_ = 0;
  Rooted<ScriptObject*> listener_;
  bool tracing_ = false;  ///< A trace line is being written.
  int64_t startMs_ = 0;
  bool breakpointsArmed_ = false;
  VmStepState step_;
  VmStepState saved_;
  int32_t haltReason_ = 0;
  bool inHalt_ = false;
  StackTraceNode* returnTo_ = nullptr;  // the frame a method returned into
  // Pools by their address as methods name them, with their scan; a pool
  // is scanned once.
  std::map<const void*, AbcDebugInfo> infos_;
  const void* lastPool_ = nullptr;
  AbcDebugInfo* lastInfo_ = nullptr;
  // Values reported during the current halt (ids are their words).
  RootedList<ScriptValue> known_;
  std::unordered_set<uint64_t> knownIds_;
  // Watched objects and their slots' last values, parallel to watches_.
  RootedList<ScriptValue> watchObjects_;
  RootedList<ScriptValue> watchLast_;
  std::vector<std::unique_ptr<Watch>> watches_;  // the pairs' addresses are handed out
};

}  // namespace qz
