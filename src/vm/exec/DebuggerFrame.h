#pragma once
// A method's call-stack node while a debugger is attached, for frames that
// keep no node of their own (native methods, interpreted bodies): entered
// with the debugger's method-entry notification, which also counts the
// method's invocation, and left with its exit notification on a normal
// return. A frame that unwinds leaves its node without notifying: debugger
// hooks do not run while an exception is on its way.

#include "vm/core/VmFwd.h"
#include "vm/runtime/StackTrace.h"

namespace qz {

class DebuggerFrame {
 public:
  /// Enters the node and notifies the core's debugger (there must be one).
  DebuggerFrame(VmCore* core, MethodEnv* env, MethodInfo* method);
  ~DebuggerFrame() { node_.exit(); }
  DebuggerFrame(const DebuggerFrame&) = delete;
  DebuggerFrame& operator=(const DebuggerFrame&) = delete;

  /// The method returned: the exit notification.
  void returned();

 private:
  VmCore* core_;
  MethodEnv* env_;
  StackTraceNode node_;
};

}  // namespace qz
