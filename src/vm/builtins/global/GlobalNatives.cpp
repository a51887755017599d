// Natives of the builtin library's package-level functions: the global
// functions (their work is done by GlobalFunctions) and those of the VM's
// utility package.
#include "builtin/builtin_script.h"
#include "builtin/ombrix_script.h"
#include "vm/builtins/global/GlobalFunctions.h"
#include "vm/builtins/global/DescribeTypeClass.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

// The receiver is ignored; the MethodEnv supplies the Toplevel, which is also where a URIError is
// raised. The prefix on these natives lets the plain name inside resolve to the function in the
// enclosing namespace.
String* builtin_decodeURI(ScriptObject*, String* uri, MethodEnv* env) { return decodeURI(env->toplevel(), uri); }

String* builtin_decodeURIComponent(ScriptObject*, String* uri, MethodEnv* env) {
  return decodeURIComponent(env->toplevel(), uri);
}

String* builtin_encodeURI(ScriptObject*, String* uri, MethodEnv* env) { return encodeURI(env->toplevel(), uri); }

String* builtin_encodeURIComponent(ScriptObject*, String* uri, MethodEnv* env) {
  return encodeURIComponent(env->toplevel(), uri);
}

String* builtin_escape(ScriptObject*, String* s, MethodEnv* env) { return escape(env->toplevel(), s); }

String* builtin_unescape(ScriptObject*, String* s, MethodEnv* env) { return unescape(env->toplevel(), s); }

// The value arrives unconverted, so its text is made inside the call, where script may run.
bool builtin_isXMLName(ScriptObject*, ScriptValue str, MethodEnv* env) { return isXMLName(env->toplevel(), str); }

// The radix is passed on as given, with 0 and out-of-range values left to the parse.
double builtin_parseInt(ScriptObject*, String* s, int32_t radix, MethodEnv* env) {
  return parseInt(env->toplevel(), s, radix);
}

double builtin_parseFloat(ScriptObject*, String* str, MethodEnv* env) { return parseFloat(env->toplevel(), str); }

bool builtin_isNaN(ScriptObject*, double n, MethodEnv* env) { return isNaN(env->toplevel(), n); }

bool builtin_isFinite(ScriptObject*, double n, MethodEnv* env) { return isFinite(env->toplevel(), n); }

}  // namespace qz::abc_builtin

namespace qz::abc_builtin {

// Unlike the natives above, this one is answered by DescribeTypeClass and takes any value, not
// just a class.
String* ombrix_getQualifiedSuperclassName(ScriptObject*, ScriptValue value, MethodEnv* env) {
  return DescribeTypeClass::getQualifiedSuperclassName(env->toplevel(), value);
}

}  // namespace qz::abc_builtin
