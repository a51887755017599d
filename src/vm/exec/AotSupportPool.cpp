// The support routines' default view of parsed pools and loaded blocks.

#include <typeinfo>

#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/internal/AotSupportInternal.h"
#include "vm/names/Multiname.h"
#include "vm/names/Toplevel.h"
#include "vm/object/BuiltinTraits.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz::aot_internal {

namespace {

String* stringConstant(AbcPool* pool, uint32_t index) {
  return index < pool->stringCount() ? pool->stringAt(index) : nullptr;
}

bool multiname(AbcPool* pool, uint32_t index, Multiname* out) {
  if (index == 0 || index >= pool->multinameCount()) return false;
  pool->prebuildMultinames();
  const Multiname* name = pool->precomputedMultiname(index);
  if (!name) return false;
  *out = *name;
  return true;
}

VmCore* coreOf(AbcPool* pool) { return pool->core(); }

AbcPool* poolOfEnv(MethodEnv* env) {
  if (LoadedAbc* abc = env->abc()) return abc->pool();
  return dynamic_cast<AbcPool*>(env->method()->pool());
}

// Cell i of a block's table stands for multiname i.
uint32_t definitionIndex(MethodEnv* env, ScriptObject* const* cell) {
  LoadedAbc* abc = env->abc();
  DefinitionCells* cells = abc ? abc->definitionCells() : nullptr;
  if (!cells) return 0;
  uint32_t index = cells->indexOfCell(cell);
  return index < cells->count() ? index : 0;
}

void storeDefinition(MethodEnv* env, ScriptObject** cell, ScriptObject* global) {
  LoadedAbc* abc = env->abc();
  DefinitionCells* cells = abc ? abc->definitionCells() : nullptr;
  if (cells) cells->setCell(cells->indexOfCell(cell), global);
}

AbcPool* findLoadedPool(AotAbcInfo* record, VmCore* core) { return aotFindLoadedPool(record, core); }

Traits* vectorTraitsFor(Traits* elementType, Toplevel* toplevel) {
  const BuiltinTraits* b = toplevel->builtinTraits();
  if (!b || !b->vector_itraits) return nullptr;
  AbcPool* pool = elementType ? dynamic_cast<AbcPool*>(elementType->pool()) : nullptr;
  if (!pool) pool = dynamic_cast<AbcPool*>(b->vector_itraits->pool());
  return pool ? pool->vectorTypeFor(toplevel, b->vector_itraits, elementType) : nullptr;
}

}  // namespace

AotPoolServices defaultAotPoolServices() {
  AotPoolServices s;
  s.stringConstant = &stringConstant;
  s.multiname = &multiname;
  s.coreOf = &coreOf;
  s.poolOfEnv = &poolOfEnv;
  s.definitionIndex = &definitionIndex;
  s.storeDefinition = &storeDefinition;
  s.findLoadedPool = &findLoadedPool;
  s.vectorTraitsFor = &vectorTraitsFor;
  return s;
}

}  // namespace qz::aot_internal
