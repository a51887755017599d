#pragma once
// A method's call-stack node while a debugger is attached, for frames that
// keep no node of their own (native methods, interpreted bodies): entered
// with the method's invocation count and, while the debugger wants calls
// told, its method-entry notification; left with the exit notification on a
// normal return. A frame that unwinds leaves its node without notifying:
// debugger hooks do not run while an exception is on its way.
//
// Every compiled call pays this while a debugger is attached (halts list
// every frame, exception traces read the nodes), so entry and exit are
// inline: the node's words, one count, one test.

#include "vm/abc/LoadedAbc.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"
#include "vm/core/VmFwd.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScopeChain.h"
#include "vm/runtime/StackTrace.h"

namespace qz {

class DebuggerFrame {
 public:
  /// Enters the node, counts the call and notifies the core's debugger
  /// (entries made while one was attached outlive its detach). A frame
  /// whose registers come later (`tellEntry` false) notifies once they are
  /// in its node, so that a method trace shows the arguments.
  DebuggerFrame(VmCore* core, MethodEnv* env, MethodInfo* method, bool tellEntry = true)
      : node_(core, env, method, core->currentStackNode()) {
    core->setCurrentStackNode(&node_);
    count(env, method);
    if (tellEntry && wantsCalls(core)) entered(core->debugger());
  }
  // The node keeps the core and environment: nothing else lives across the
  // call it frames.
  ~DebuggerFrame() {
    if (VmCore* core = node_.core_) {
      core->setCurrentStackNode(node_.previous_);
      node_.core_ = nullptr;
    }
  }
  DebuggerFrame(const DebuggerFrame&) = delete;
  DebuggerFrame& operator=(const DebuggerFrame&) = delete;

  /// The method returned: the exit notification.
  void returned() {
    if (VmCore* core = node_.core_; core && wantsCalls(core)) exited(core->debugger());
  }

  /// Whether the core's debugger wants method entries and exits told.
  static bool wantsCalls(VmCore* core) { return core->debuggerWantsCalls(); }

  /// One more call of `method` (its block reads the count when it was
  /// loaded while a debugger was attached).
  static void count(MethodEnv* env, MethodInfo* method) {
    (void)env;
    method->countInvocation();
  }

 private:
  void entered(VmDebugger* debugger);
  void exited(VmDebugger* debugger);

  StackTraceNode node_;
};

}  // namespace qz
