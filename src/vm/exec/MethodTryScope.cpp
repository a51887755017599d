/*
 * Begins a try region for a method and lends its call-stack node a code position, withdrawing both
 * on exit.
 */
#include "vm/exec/AotFrame.h"
#include "vm/runtime/StackTrace.h"

namespace qz {

MethodTryScope::MethodTryScope(VmCore* core, MethodInfo* method) {
  try_.begin(core);
  StackTraceNode* node = core->currentStackNode();
  if (node && node->method() == method && !node->codePosition()) {
    node->setCodePosition(&position_);
    node_ = node;
  }
}

MethodTryScope::~MethodTryScope() {
  if (node_) node_->setCodePosition(nullptr);
  if (!armed_) return;
  if (std::uncaught_exceptions() > uncaught_) {
    try_.abandon();
  } else {
    try_.end();
  }
}

void MethodTryScope::passOnForeign(const ScriptThrow& thrown) {
  try_.abandon();
  // Cleared before the throw, so that the destructor, run by the unwinding, leaves the abandoned
  // region alone.
  armed_ = false;
  throw thrown;
}

}  // namespace qz
