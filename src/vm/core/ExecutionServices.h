#pragma once
// What the VM core needs of the layers that run code and watch it run: the
// per-core execution manager, the execution-policy rules behind verbose-only
// output, and the debugger's exception hook. The execution, sampler and
// debugger subsystems derive from these; the core only calls through them.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class ThrownValue;
class TextWriter;

/// The per-core execution manager, made by VmCore::createExecutionManager
/// and deleted by the core's teardown.
class ExecutionManager {
 public:
  virtual ~ExecutionManager() = default;
  /// The scripts of `abc` have their environments.
  virtual void notifyAbcPrepared(Toplevel* toplevel, LoadedAbc* abc) = 0;
  /// `table` has been filled.
  virtual void notifyDispatchTableFilled(DispatchTable* /*table*/) {}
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
};

}  // namespace qz
