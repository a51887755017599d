// Typed handles: learning slot offsets, the debug checks, the null receiver
// and the interface lookup.

#include "vm/exec/TypedHandle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

namespace {

std::string textOf(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("?"); }

std::string traitsText(Traits* t) {
  if (!t) return "<no traits>";
  std::string uri = t->ns() ? textOf(t->ns()->uri()) : std::string();
  return (uri.empty() ? "" : uri + ".") + textOf(t->name());
}

// A null name marks an activation. An empty or null package leaves out the dot, so a top-level
// class shows as its bare name.
std::string layoutText(const TypedLayout& layout) {
  if (!layout.name) return "an activation";
  return std::string(layout.package && *layout.package ? std::string(layout.package) + "." : "") + layout.name;
}

// Aborts instead of raising a script error, so no script handler can catch a mismatch and run on.
[[noreturn]] void typedFault(const std::string& text) {
  std::fprintf(stderr, "typed access: %s\n", text.c_str());
  std::abort();
}

// The builtin Vector element classes show as Vector.<int> and so on: their
// Traits are renamed after the library's definitions, Vector$int and so on,
// which their handles name.
bool definitionNameIs(Traits* t, const char* name) {
  const char* definition = nullptr;
  switch (t->builtinType()) {
    case BuiltinType::VectorDouble: definition = "Vector$double"; break;
    case BuiltinType::VectorFloat: definition = "Vector$float"; break;
    case BuiltinType::VectorInt: definition = "Vector$int"; break;
    case BuiltinType::VectorObject: definition = "Vector$object"; break;
    case BuiltinType::VectorUint: definition = "Vector$uint"; break;
    default: return false;
  }
  return std::strcmp(definition, name) == 0;
}

// The namespace URI of a library class carries an API version mark after
// the package: the package is a prefix followed by nothing or the mark.
// Compared unit by unit: the check runs at every typed slot access of the
// checked builds, where copying the texts cost more than the work checked.
bool isClassNamed(Traits* t, const TypedLayout& layout) {
  // Either name will do: a Traits shown as Vector.<int> still matches a handle that names
  // Vector$int.
  if (!t->name() || !(t->name()->equalsCString(layout.name) || definitionNameIs(t, layout.name))) return false;
  const String* uri = t->ns() ? t->ns()->uri() : nullptr;
  const char* package = layout.package ? layout.package : "";
  const int32_t n = static_cast<int32_t>(std::strlen(package));
  const int32_t length = uri ? uri->length() : 0;
  int32_t version = 0;
  // With package "flash.events" (n = 12), a URI of 12 units passes, as does one of 13 whose unit
  // 12 is a version mark; other lengths fail before any text is compared. The length test comes
  // first, so the mark is read only from a URI that has it.
  if (length != n && !(length == n + 1 && apiVersionMarker(uri->charCodeAt(n), &version))) return false;
  // Past this line the URI is non-null: a missing one has length 0, which passes the length test
  // only for an empty package.
  if (n == 0) return true;
  if (uri->is8Bit()) return std::memcmp(uri->units8(), package, static_cast<size_t>(n)) == 0;
  const char16_t* units = uri->units16();
  for (int32_t i = 0; i < n; ++i) {
    // The cast keeps package bytes above 127 positive; a signed char would be widened to a
    // negative number and never equal a unit.
    if (units[i] != static_cast<unsigned char>(package[i])) return false;
  }
  return true;
}

MethodEnv* runningMethodEnv(VmCore* core) {
  // Walks outwards past frames that are not method frames. A null core or a stack without a method
  // frame gives null, which the callers turn into a fault.
  for (CallFrame* f = core ? core->currentCallFrame() : nullptr; f; f = f->previous) {
    if (f->isMethod()) return f->methodEnv();
  }
  return nullptr;
}

}  // namespace

uintptr_t typedLearnSlotOffset(ScriptObject* object, const TypedLayout& layout, uint32_t own) {
  const uintptr_t offset = slotByteOffsetOf(object, layout.firstSlot + own);
  // Zero in the layout means "not learnt yet", so a slot really at 0 could never be cached. With
  // firstSlot 3 and own 2, slot 5 is looked up and its offset kept in offsets[2].
  if (offset == 0) typedFault("slot " + std::to_string(layout.firstSlot + own) + " of " + layoutText(layout) + " at 0");
  // Relaxed order is enough: threads that race here store the same offset, and no other data is
  // published through it.
  layout.offsets[own].store(offset, std::memory_order_relaxed);
  return offset;
}

void typedCheckClass(ScriptObject* object, const TypedLayout& layout) {
  if (!object || !layout.name) return;
  // Starts at the object's own Traits and climbs the bases, so an instance of a subclass passes.
  // Classes are matched by name and package, not by Traits identity.
  for (Traits* t = object->traits(); t; t = t->base()) {
    if (isClassNamed(t, layout)) return;
  }
  typedFault("an object of class " + traitsText(object->traits()) + " used as " + layoutText(layout));
}

void typedCheckClassObject(ScriptObject* object, const TypedLayout& layout) {
  if (!object || !layout.name) return;
  ClassClosure* cls = object->asClassClosure();
  Traits* instance = cls ? cls->instanceTraits() : nullptr;
  // Only the class itself is compared, with no climb through the bases.
  if (instance && isClassNamed(instance, layout)) return;
  typedFault((instance ? "the class object of " + traitsText(instance) : "an object of class " + traitsText(object->traits())) +
             " used as the class object of " + layoutText(layout));
}

void typedCheckInterface(ScriptObject* object, const TypedLayout& layout) {
  if (!object || !layout.name) return;
  for (Traits* t = object->traits(); t; t = t->base()) {
    // The list ends with a null entry and may itself be null. The lists of the bases are searched
    // too, so an interface declared on a superclass counts.
    for (Traits* const* i = t->interfaces(); i && *i; ++i) {
      if (isClassNamed(*i, layout)) return;
    }
  }
  typedFault("an object of class " + traitsText(object->traits()) + " used as " + layoutText(layout) +
             ", which it does not implement");
}

void typedCheckSlot(ScriptObject* object, const TypedLayout& layout, uint32_t own, uintptr_t offset) {
  typedCheckClass(object, layout);
  TraitsBindings* tb = object->traits()->getBindings(object->toplevel());
  uint32_t slot = layout.firstSlot + own;
  // Tested before the binding is read: with firstSlot 4 and own 1, slot 5 needs a slotCount of at
  // least 6.
  if (!tb || slot >= tb->slotCount())
    typedFault("slot " + std::to_string(slot) + " of " + layoutText(layout) + " is not a slot of " +
               traitsText(object->traits()));
  // Worked out afresh from this object's Traits, so an offset learnt from another object is
  // checked against the layout actually in use.
  uint32_t actual = slotByteOffset(tb->slotBinding(slot));
  if (actual != offset)
    typedFault("slot " + std::to_string(slot) + " of " + layoutText(layout) + " lies at " + std::to_string(actual) +
               " in " + traitsText(object->traits()) + ", not at " + std::to_string(offset));
}

void aotThrowNullReceiver() {
  // A null handle carries no environment, so the error is raised in that of the nearest method
  // frame; a body that links no frame reports through its caller's.
  MethodEnv* env = runningMethodEnv(VmCore::currentCore());
  if (!env) typedFault("a null handle used outside a compiled method's frame");
  aotThrowNullReference(env);
}

MethodEnv* typedInterfaceEnv(ScriptObject* object, AotAbcInfo* record, int32_t methodIndex) {
  VmCore* core = object->core();
  MethodEnv* caller = runningMethodEnv(core);
  if (!caller) typedFault("an interface call outside a compiled method's frame");
  // Interface calls do not pass through typedMethodEnv, so the stack is checked here, before the
  // lookup.
  core->checkStackLimit(caller);
  AbcPool* pool = caller->abc()->pool();
  // methodIndex counts within the record's block, which need not be the caller's. When they
  // differ, the record's own pool is looked up; otherwise the index would pick an unrelated
  // method.
  if (pool->aotInfo() != record) pool = aotLookupPool(pool, record);
  MethodInfo* iid = pool ? pool->methodAt(static_cast<uint32_t>(methodIndex)) : nullptr;
  if (!iid) typedFault("interface method " + std::to_string(methodIndex) + " of a block not loaded in this core");
  return aotFindInterfaceMethod(core->currentCallFrame(), iid, object);
}

ScriptObject* typedCapturedScope(MethodEnv* env) {
  ScopeChain* scope = env->scope();
  // The last entry is the innermost scope, where typedClosure puts the activation.
  ScriptValue v = scope && scope->size() ? scope->scope(scope->size() - 1) : kUndefinedValue;
#if QZ_TYPED_CHECKS
  if (!isObjectValue(v)) typedFault("the closure's innermost scope is not an object");
#endif
  return valueObject(v);
}

FunctionObject* typedClosure(MethodEnv* env, int32_t methodIndex, ScriptValue receiver, ScriptObject* activation) {
  ScriptValue scopes[2] = {receiver, activation ? objectToValue(activation) : kUndefinedValue};
  // The order matters: receiver outermost, activation last, so that typedCapturedScope finds the
  // activation. Without one the depth is 1 and the undefined second entry lies outside the scopes
  // counted.
  int32_t depth = activation ? 2 : 1;
  return aotNewFunction(env, methodIndex, scopes, 0, depth, scopes);
}

}  // namespace qz
