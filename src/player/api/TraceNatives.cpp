// The natives of pryle.trace:Trace. The levels and the listener belong to
// the VM debugger's trace record, which its method and line traces use;
// without a debugger they stay in the class's private statics, one set per
// toplevel, so a movie reads back what it set.
#include "apilib/Trace.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

constexpr int32_t kTargetFile = 1;
constexpr int32_t kTargetListener = 2;

VmDebugger* traceRecord(MethodEnv* env) { return env ? env->core()->debugger() : nullptr; }

}  // namespace

void Trace_static_setLevel(ClassClosure* self, int32_t l_, int32_t target_, MethodEnv* env) {
  if (VmDebugger* record = traceRecord(env)) {
    record->setTraceLevel(l_, target_ >= kTargetListener);
    return;
  }
  if (target_ == kTargetFile) Trace_::set_static__fileLevel(self, l_);
  if (target_ == kTargetListener) Trace_::set_static__listenerLevel(self, l_);
}

int32_t Trace_static_getLevel(ClassClosure* self, int32_t target_, MethodEnv* env) {
  if (VmDebugger* record = traceRecord(env)) return record->traceLevel(target_ >= kTargetListener);
  if (target_ == kTargetFile) return Trace_::get_static__fileLevel(self);
  if (target_ == kTargetListener) return Trace_::get_static__listenerLevel(self);
  return 0;
}

void Trace_static_setListener(ClassClosure* self, FunctionObject* f_, MethodEnv* env) {
  if (VmDebugger* record = traceRecord(env)) {
    record->setTraceListener(f_);
    return;
  }
  Trace_::set_static__listener(self, f_);
}

FunctionObject* Trace_static_getListener(ClassClosure* self, MethodEnv* env) {
  if (VmDebugger* record = traceRecord(env)) {
    ScriptObject* f = record->traceListener();
    return f ? f->asFunctionObject() : nullptr;
  }
  return Trace_::get_static__listener(self);
}

}  // namespace qz::abc_apilib
