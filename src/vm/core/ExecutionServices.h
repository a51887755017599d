#pragma once
// What the VM core needs of the layers that run code and watch it run: the
// per-core execution manager, the execution-policy rules behind verbose-only
// output, and the debugger's exception hook. The execution, sampler and
// debugger subsystems derive from these; the core only calls through them.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ThrownValue;
class TextWriter;

struct NativeMethodInfo;

/// The per-core execution manager, made by VmCore::createExecutionManager
/// and deleted by the core's teardown. The rest of the VM reaches method
/// binding, entry installation and the general call operations through it;
/// the execution subsystem's AotExecutionManager is the implementation.
/// Every operation runs on the core's thread.
class ExecutionManager {
 public:
  virtual ~ExecutionManager() = default;
  /// The scripts of `abc` have their environments.
  virtual void notifyAbcPrepared(Toplevel* toplevel, LoadedAbc* abc) = 0;
  /// `table` has been filled (the dispatch-table link step calls this).
  virtual void notifyDispatchTableFilled(DispatchTable* table) { onDispatchTableResolved(table); }

  /// A new method, once its flags hold the ABC flags: installs its first
  /// entries. `record` is its native-method record, or null.
  virtual void bindMethod(MethodInfo* /*method*/, const NativeMethodInfo* /*record*/) {}
  /// A new environment: installs its first-call entry.
  virtual void onEnvironmentCreated(MethodEnv* /*env*/) {}
  /// The signature of `method` has been resolved.
  virtual void onSignatureResolved(MethodInfo* /*method*/, MethodSignature* /*signature*/) {}
  /// `table` is complete: installs its interface dispatch entries.
  virtual void onDispatchTableResolved(DispatchTable* /*table*/) {}
  /// The core has prepared the scripts of `abc` (verify-all mode only).
  virtual void verifyAll(Toplevel* /*toplevel*/, LoadedAbc* /*abc*/) {}
  /// Calls `env`'s method with `receiver` and the elements of `array` as
  /// arguments. Runs script; may raise.
  virtual ScriptValue invokeWithArray(MethodEnv* env, ScriptValue receiver, ScriptObject* array);
  /// Calls `env`'s method with `receiver` and `argc` arguments. Runs
  /// script; may raise.
  virtual ScriptValue invokeWithArgs(MethodEnv* env, ScriptValue receiver, int32_t argc, const ScriptValue* argv);
};

/// One parsed execution-policy rule: names the methods or traits a verbose
/// restriction applies to.
class ExecPolicyRule {
 public:
  virtual ~ExecPolicyRule() = default;
  /// True when the rule names `subject` (a MethodInfo or a Traits).
  virtual bool matches(const void* subject) const = 0;
  /// The rule's text form (for the console).
  virtual const char* text() const = 0;
};

/// Parses one rule from `*cursor` (comma-separated text), advancing the
/// cursor to the comma or the end. Returns a rule (the caller deletes it)
/// or null when the text does not parse.
using ExecPolicyRuleParser = ExecPolicyRule* (*)(const char** cursor);

/// Installs the parser the execution subsystem provides (null: none, so no
/// rule ever parses). Process-wide; set once at start.
void setExecPolicyRuleParser(ExecPolicyRuleParser parser);
ExecPolicyRuleParser execPolicyRuleParser();

/// The VM debugger as the core sees it.
class VmDebugger {
 public:
  virtual ~VmDebugger() = default;
  /// An exception is on its way (`willBeCaught`: a handler will take it).
  /// True: the debugger has taken it (it is not reported again).
  virtual bool onException(ThrownValue* record, bool willBeCaught) = 0;
  /// A method's frame began (its call-stack node is the current one) and,
  /// on a normal return, ended. Never called while an exception unwinds,
  /// nor while the debugger does not want them (its frames are still kept).
  virtual void onMethodEntry(MethodEnv* env) { (void)env; }
  virtual void onMethodExit(MethodEnv* env) { (void)env; }
  bool wantsCallEvents() const { return callEvents_; }
  /// The running method's source position: a line, a source file.
  virtual void onLine(int32_t line) { (void)line; }
  virtual void onFile(String* file) { (void)file; }
  /// The method-trace record (pryle.trace.Trace): the console level
  /// (target FILE), the listener level and the listener function (a script
  /// Function object or null), which the debugger's traces use.
  virtual void setTraceLevel(int32_t level, bool listener) { (void)level, (void)listener; }
  virtual int32_t traceLevel(bool listener) const {
    (void)listener;
    return 0;
  }
  virtual void setTraceListener(ScriptObject* function) { (void)function; }
  virtual ScriptObject* traceListener() const { return nullptr; }

 protected:
  /// A debugger that needs no word of each call clears it: a call then
  /// costs its frame's node and one test.
  void setWantsCallEvents(bool on) { callEvents_ = on; }

 private:
  bool callEvents_ = true;
};

}  // namespace qz
