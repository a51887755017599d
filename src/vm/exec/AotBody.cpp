// The helpers of typed compiled bodies: each is a support routine of
// compiled code, or a few of them.

#include "vm/exec/AotBody.h"

#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/ThrowError.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

uint32_t poolLiteralNotCollectedByTheGenerator() { return 0; }

// The index counts in the pool of the running body, so a PoolString from another pool would select
// an unrelated string.
String* AotBody::str(PoolString s) { return aotStringConstant(env()->abc()->pool(), s.index); }

const Multiname* AotBody::name(PoolName n) { return env()->abc()->pool()->precomputedMultiname(n.index); }

// Converts and joins strictly from left to right, which matters because converting a Value part
// may run script. The first string is taken as it is: parts "a", 1, "b" give "a", then "a1", then
// "a1b". An empty list gives pool string 0.
String* AotBody::concat(std::initializer_list<Part> parts) {
  String* out = nullptr;
  for (const Part& p : parts) {
    String* s = nullptr;
    switch (p.kind) {
      case Part::Kind::String: s = p.string; break;
      case Part::Kind::Pool: s = str(p.pool); break;
      case Part::Kind::Number: s = aotValueToString(env(), aotDoubleToValue(env(), p.number)); break;
      case Part::Kind::Int: s = aotValueToString(env(), intToValue(p.integer)); break;
      case Part::Kind::Value: s = aotValueToString(env(), p.value); break;
    }
    out = out ? aotConcatStrings(env(), out, s) : s;
  }
  return out ? out : str(PoolString{0});
}

// Only the variable and type indexes of the temporary record are filled in, as they describe the
// scope object. The caught value is stored under the variable's name once that object exists.
ScriptObject* AotBody::catchScope(PoolName var, PoolName type, ScriptValue caught) {
  AotHandlerRecord record{0, 0, static_cast<int32_t>(var.index), static_cast<int32_t>(type.index), 0};
  ScriptValue scope = aotNewCatchObject(*this, aotCatchTraits(env(), &record));
  aotSetProperty(*this, scope, name(var), caught);
  return valueObject(scope);
}

// The cell address is chosen by name index, so repeated lookups of one name share a cache cell.
ScriptObject* AotBody::definingGlobal(PoolName n) {
  return aotResolveDefinitionCached(env()->abc()->cellAddress(n.index), *this);
}

ScriptValue AotBody::lex(PoolName n) { return aotGetProperty(*this, objectToValue(definingGlobal(n)), name(n)); }

namespace {

// The pool `record` was parsed into in this core: the running block's, or
// one it was compiled against (loaded before it, in its domain or a base).
AbcPool* poolOfRecord(MethodEnv* env, AotAbcInfo* record) {
  // A null record stands for the running body's own pool. A record whose pool cannot be found
  // raises CorruptAbc.
  AbcPool* own = env->abc()->pool();
  if (!record || own->aotInfo() == record) return own;
  AbcPool* pool = aotLookupPool(own, record);
  if (!pool) throwError(env, ErrorId::CorruptAbc);
  return pool;
}

}  // namespace

ScriptObject* AotBody::definingGlobalIn(AotAbcInfo* record, PoolName n) {
  AbcPool* pool = poolOfRecord(env(), record);
  if (pool == env()->abc()->pool()) return definingGlobal(n);
  // Found from the running block's domain, which sees the other block's definitions.
  pool->prebuildMultinames();
  // The index counts in the other pool's name table, so the name must be taken from there and not
  // through name().
  return env()->findDefiningGlobal(pool->precomputedMultiname(n.index));
}

ScriptValue AotBody::lexIn(AotAbcInfo* record, PoolName n) {
  AbcPool* pool = poolOfRecord(env(), record);
  if (pool == env()->abc()->pool()) return lex(n);
  // Has to precede the read below: this call also prebuilds the other pool's multinames, from
  // which the property name is then taken.
  ScriptObject* global = definingGlobalIn(record, n);
  return aotGetProperty(*this, objectToValue(global), pool->precomputedMultiname(n.index));
}

ScriptValue AotBody::coerce(ScriptValue v, PoolName type, AotAbcInfo* record) {
  AbcPool* pool = poolOfRecord(env(), record);
  // Type index 0 means no type and passes null; other indexes are resolved in the record's pool.
  aotCoerce(env(), v, type.index ? pool->resolveTypeName(type.index, env()->toplevel(), false) : nullptr);
  return aotUndefinedToNull(v);
}

Traits* AotBody::catchType(PoolName type) {
  if (type.index == 0) return nullptr;
  return env()->abc()->pool()->resolveTypeName(type.index, env()->toplevel(), false);
}

bool AotBody::deleteByName(ScriptValue object, PoolName n) {
  const Multiname* m = name(n);
  return aotDeletePropertyLate(*this, object, m, stringToValue(m->name())) != 0;
}

// Only the local name takes part in the test; the multiname's namespaces are not passed on.
bool AotBody::inByName(PoolName n, ScriptValue object) {
  return aotIn(*this, stringToValue(name(n)->name()), object) != 0;
}

// Starts from the dispatch table's base, so that table must have one, and calls the base
// initializer directly. Its result is dropped.
void AotBody::constructSuperBoxed(int32_t argc, ScriptValue* argv) {
  MethodEnv* base = env()->dispatchTable()->base()->initEnv();
  base->call(argc, argv);
}

// Builds the scope stack with the global first and then the bases in the order given; the last
// base becomes the superclass. For bases A and B the scopes are global, A, B, depth is 3 and B is
// the superclass; without bases the superclass is null.
ClassClosure* AotBody::defineClass(ScriptObject* global, int32_t classIndex, PoolName className,
                                   std::initializer_list<PoolName> bases) {
  constexpr size_t kMaxDepth = 16;
  ScriptValue scopes[kMaxDepth + 1];
  int32_t depth = 0;
  scopes[depth++] = objectToValue(global);
  for (PoolName base : bases) {
    if (depth > static_cast<int32_t>(kMaxDepth)) break;
    scopes[depth++] = lex(base);
  }
  ClassClosure* base = depth > 1 ? static_cast<ClassClosure*>(valueObject(scopes[depth - 1])) : nullptr;
  ClassClosure* cls = aotNewClass(env(), classIndex, scopes, base, 0, depth, scopes);
  // The class becomes visible on the global only after its creation has succeeded.
  aotInitProperty(*this, objectToValue(global), name(className), objectToValue(cls));
  return cls;
}


}  // namespace qz
