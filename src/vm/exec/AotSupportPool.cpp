// The support routines' default view of parsed pools and loaded blocks.

#include <typeinfo>

#include "vm/builtins/vector/VectorClass.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/internal/AotSupportInternal.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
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

AbcPool* findLoadedPool(AotAbcInfo* record, AbcPool* from) {
  return aotFindVisiblePool(record, from->core(), from->domain());
}

// The Vector classes name and cache the types of Vector.<T> themselves, so
// compiled code and the class objects meet on the same Traits.
Traits* vectorTraitsFor(Traits* elementType, Toplevel* toplevel) {
  return VectorClass::vectorTraitsFor(toplevel, elementType);
}

// Skips one trait list (count, then records).
bool skipTraits(const uint8_t*& p, const uint8_t* end) {
  uint32_t count = 0, v = 0;
  if (!readAbcU30(p, end, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!readAbcU30(p, end, &v) || p >= end) return false;  // name
    uint8_t kind = *p++;
    switch (kind & 0x0f) {
      case 0:  // slot
      case 6:  // const: id, type, value index (and its kind when set)
        if (!readAbcU30(p, end, &v) || !readAbcU30(p, end, &v) || !readAbcU30(p, end, &v)) return false;
        if (v) {
          if (p >= end) return false;
          ++p;
        }
        break;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:  // methods, accessors, classes, functions: two indexes
        if (!readAbcU30(p, end, &v) || !readAbcU30(p, end, &v)) return false;
        break;
      default:
        return false;
    }
    if (kind & 0x40) {  // metadata
      uint32_t n = 0;
      if (!readAbcU30(p, end, &n)) return false;
      for (uint32_t k = 0; k < n; ++k) {
        if (!readAbcU30(p, end, &v)) return false;
      }
    }
  }
  return true;
}

// The body section follows the last script's traits; walks it to the body
// of `method`. Only catches with a variable come here, so the walk is rare.
const uint8_t* methodBody(MethodInfo* method) {
  auto* pool = dynamic_cast<AbcPool*>(method->pool());
  if (!pool || pool->scriptCount() == 0 || method->methodIndex() < 0) return nullptr;
  Traits* lastScript = pool->scriptTraitsAt(pool->scriptCount() - 1);
  const uint8_t* p = lastScript ? lastScript->traitsRecords() : nullptr;
  const uint8_t* end = pool->abcEnd();
  uint32_t bodies = 0, v = 0;
  if (!p || !skipTraits(p, end) || !readAbcU30(p, end, &bodies)) return nullptr;
  for (uint32_t b = 0; b < bodies; ++b) {
    uint32_t index = 0;
    if (!readAbcU30(p, end, &index)) return nullptr;
    const uint8_t* body = p;
    for (int i = 0; i < 4; ++i) {
      if (!readAbcU30(p, end, &v)) return nullptr;
    }
    uint32_t codeLength = 0, exceptions = 0;
    if (!readAbcU30(p, end, &codeLength) || codeLength > static_cast<size_t>(end - p)) return nullptr;
    p += codeLength;
    if (!readAbcU30(p, end, &exceptions)) return nullptr;
    for (uint64_t e = 0; e < uint64_t{exceptions} * 5; ++e) {
      if (!readAbcU30(p, end, &v)) return nullptr;
    }
    if (index == static_cast<uint32_t>(method->methodIndex())) return body;
    if (!skipTraits(p, end)) return nullptr;
  }
  return nullptr;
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
  s.methodBody = &methodBody;
  return s;
}

}  // namespace qz::aot_internal
