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
  DebuggerFrame(VmCore* core, MethodEnv* env, MethodInfo* method, bool tellEntry = true) : core_(core), env_(env) {
    StackTraceNode& n = node_;
    n.env_ = env;
    n.method_ = method;
    n.core_ = core;
    n.previous_ = core->currentStackNode();
    n.depth_ = n.previous_ ? n.previous_->depth_ + 1 : 1;
    core->setCurrentStackNode(&n);
    count(env, method);
    VmDebugger* debugger = core->debugger();
    if (tellEntry && debugger && debugger->wantsCallEvents()) entered(debugger);
  }
  ~DebuggerFrame() {
    if (node_.core_) {
      core_->setCurrentStackNode(node_.previous_);
      node_.core_ = nullptr;
    }
  }
  DebuggerFrame(const DebuggerFrame&) = delete;
  DebuggerFrame& operator=(const DebuggerFrame&) = delete;

  /// The method returned: the exit notification.
  void returned() {
    VmDebugger* debugger = core_->debugger();
    if (debugger && debugger->wantsCallEvents()) exited(debugger);
  }

  /// One more call of `method` in its block's counter (methods with an
  /// index in a block loaded while a debugger was attached).
  static void count(MethodEnv* env, MethodInfo* method) {
    const int32_t index = method->methodIndex();
    ScopeChain* scope = env->scope();
    LoadedAbc* abc = scope ? scope->abc() : nullptr;
    if (index < 0 || !abc) return;
    if (uint64_t* counter = abc->invocationCounter(static_cast<uint32_t>(index))) ++*counter;
  }

 private:
  void entered(VmDebugger* debugger);
  void exited(VmDebugger* debugger);

  VmCore* core_;
  MethodEnv* env_;
  StackTraceNode node_;
};

}  // namespace qz
