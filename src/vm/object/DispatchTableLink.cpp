// Linking of dispatch tables: their method environments and registration
// with the block environment.
#include <algorithm>

#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

// The address stands in for a type without a name, and an asterisk for a null type, so a warning
// can be written for either.
void writeTraits(TextWriter& w, const Traits* t) {
  if (t && t->name()) Multiname::printNamespaceAndName(w, t->ns(), t->name());
  else if (t) w.write("Traits@").writeHexLower(reinterpret_cast<uintptr_t>(t));
  else w.write("*");
}

}  // namespace

// The new environment is returned whether or not it gets registered. The first one registered for
// a method index stays; a later one serves only its caller and at most causes a verbose warning.
MethodEnv* DispatchTable::createMethodEnv(DispatchTable* /*table*/, MethodInfo* method, ScopeChain* scope) {
  MethodEnv* env = MethodEnv::create(scope->gc(), method, scope);
  const MethodEnvServices* services = method->core()->methodEnvServices();
  LoadedAbc* abc = scope->abc();
  // The test for -1 must come before the cast, which would turn it into index 4294967295.
  if (method->methodIndex() != -1 && abc && services && services->abcMethodEnv && services->setAbcMethodEnv) {
    auto index = static_cast<uint32_t>(method->methodIndex());
    if (!services->abcMethodEnv(abc, index)) {
      services->setAbcMethodEnv(abc, index, env);
    } else {
      VmCore* core = env->core();
      if (core && core->isVerbose(kVerboseTraits, method)) {
        StringBuilder sb(core);
        sb.write("WARNING: tried to re-register global MethodEnv for ");
        method->printName(sb);
        sb.write("\n");
        core->console(sb.text());
      }
    }
  }
  return env;
}

// The linked mark is set last, so if a step raises, the table stays unlinked and a later call runs
// the steps again, keeping an initialiser environment already made.
void DispatchTable::link(ScopeChain* scope) {
  // 1. Once only.
  if (isLinked()) return;
  Traits* t = traits();
  Toplevel* top = toplevel();
  // 2. Resolve the type on first use; its methods capture the scope's types.
  if (!t->isResolved()) {
    t->resolveBases(top);
    t->setScopeTypes(scope->scopeTypes());
  }
  // 3. The initialiser's environment.
  if (t->initializer() && !initEnv()) setInitEnv(createMethodEnv(this, t->initializer(), scope));
  // 4. One environment per dispatch id; inherited methods share the base's.
  TraitsBindings* tb = t->getBindings(top);
  TraitsBindings* baseTb = tb->base();
  DispatchTable* baseTable = base();
  // The two counts can differ: a type with no methods still has a table of one word, so count is 0
  // and that word is left alone.
  uint32_t count = std::min(tb->methodCount(), methodCount_);
  VmCore* core = t->core();
  for (uint32_t i = 0; i < count; ++i) {
    // If the base has methods A, B and this type has A, B2, C, id 0 shares the base's environment,
    // id 1 gets a new one because the methods differ, and id 2 because it lies past the base's
    // count. An inherited method also gets its own environment when the base table's slot is still
    // empty, so sharing depends on the base being filled first.
    MethodInfo* m = tb->method(i);
    if (baseTb && baseTable && i < baseTb->methodCount() && i < baseTable->methodCount() &&
        baseTb->method(i) == m && baseTable->methodEnv(i)) {
      setMethodEnv(i, baseTable->methodEnv(i));
    } else if (m) {
      setMethodEnv(i, createMethodEnv(this, m, scope));
    } else if (core && core->isVerbose(kVerboseTraits, t)) {
      StringBuilder sb(core);
      sb.write("WARNING: empty disp_id ").writeUint32(i).write(" on ");
      writeTraits(sb, t);
      sb.write("\n");
      core->console(sb.text());
    }
  }
  // 5. A base whose dynamic table is held by pointer makes ours so too.
  if (baseTable && baseTable->traits() && baseTable->traits()->hasFlag(kTraitsTableByPointer)) {
    t->setFlag(kTraitsTableByPointer, true);
  }
  // 6. The execution layer may now fill its interface slots.
  if (core && core->executionManager()) core->executionManager()->notifyDispatchTableFilled(this);
  // 7. Done.
  setLinked();
}

size_t DispatchTable::bytesUsed() {
  size_t size = 136 + 8 * static_cast<size_t>(methodCount_);
  // A class table adds its instance table's whole size, methods included; the recursion stops at a
  // table without an instance table.
  if (DispatchTable* it = instanceTable()) size += it->bytesUsed();
  Traits* t = traits();
  TraitsBindings* tb = t ? t->getBindings(toplevel()) : nullptr;
  if (!tb || !tb->hasArrays()) return size;
  TraitsBindings* baseTb = tb->base();
  for (uint32_t i = 0; i < tb->methodCount(); ++i) {
    MethodInfo* m = tb->method(i);
    if (!m) continue;
    // A method identical to the base's at the same id is left out, so an inherited method is not
    // counted again for each subclass.
    if (baseTb && baseTb->hasArrays() && i < baseTb->methodCount() && baseTb->method(i) == m) continue;
    size += m->memorySize();
  }
  return size;
}

}  // namespace qz
