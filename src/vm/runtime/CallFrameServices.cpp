// The call-frame services that the object model answers by itself.
#include <string>

#include "vm/core/CallFrame.h"
#include "vm/object/ExceptionTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"

namespace qz {

// Builds the table through which frame code asks about methods without knowing the object model.
// The lambdas capture nothing, so the table holds no state of its own.
MethodFrameServices objectModelFrameServices() {
  MethodFrameServices s;
  s.methodOf = [](MethodEnv* env) { return env->method(); };
  s.coreOf = [](MethodEnv* env) { return env->core(); };
  s.methodFlags = [](MethodInfo* m) { return m->flags(); };
  s.defaultXmlNamespaceOf = [](MethodEnv* env) -> Namespace* {
    ScopeChain* scope = env->scope();
    return scope ? scope->defaultXmlNamespace() : nullptr;
  };
  s.methodName = [](MethodInfo* m) -> const char* {
    // Valid until the next call on this thread.
    thread_local std::string name;
    String* text = m->cachedName();
    // The temporary copy lives until the end of this statement, so its bytes are in `name` before
    // it is destroyed. Without a cached name the result is "" and not null.
    name = text ? Utf8StringCopy(text).c_str() : "";
    return name.c_str();
  };
  s.exceptionTable = [](MethodInfo* m, int32_t* count) -> const ExceptionHandler* {
    ExceptionTable* table = m->exceptionTable();
    *count = table ? static_cast<int32_t>(table->count()) : 0;
    return table ? table->handlers() : nullptr;
  };
  return s;
}

}  // namespace qz
