// The natives of pryle.trace:Trace. FIXME: the sampler and trace machinery
// takes the levels and the listener over when it exists; until then they
// live in the class's private statics, one set per toplevel.
#include "apilib/Trace.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

constexpr int32_t kTargetFile = 1;
constexpr int32_t kTargetListener = 2;

}  // namespace

void Trace_static_setLevel(ClassClosure* self, int32_t l_, int32_t target_, MethodEnv*) {
  if (target_ == kTargetFile) Trace_::set_static__fileLevel(self, l_);
  if (target_ == kTargetListener) Trace_::set_static__listenerLevel(self, l_);
}

int32_t Trace_static_getLevel(ClassClosure* self, int32_t target_, MethodEnv*) {
  if (target_ == kTargetFile) return Trace_::get_static__fileLevel(self);
  if (target_ == kTargetListener) return Trace_::get_static__listenerLevel(self);
  return 0;
}

void Trace_static_setListener(ClassClosure* self, FunctionObject* f_, MethodEnv*) {
  Trace_::set_static__listener(self, f_);
}

FunctionObject* Trace_static_getListener(ClassClosure* self, MethodEnv*) { return Trace_::get_static__listener(self); }

}  // namespace qz::abc_apilib
