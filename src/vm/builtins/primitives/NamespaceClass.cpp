/*
 * Turns script arguments into public namespace values, for Namespace(...) and new Namespace(...)
 * alike. A call first tries to hand back a lone namespace argument and otherwise takes the path of
 * construct. The class object also holds one counted value, length_, which is stored through the
 * write barrier, shaded on trace and cleared on destruction.
 */
#include "vm/builtins/primitives/NamespaceClass.h"

#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"

namespace qz {

namespace {
constexpr uint32_t kPublic = static_cast<uint32_t>(NamespaceKind::Public);
}  // namespace

ClassClosure* NamespaceClass::create(DispatchTable* classTable) { return allocate<NamespaceClass>(classTable); }

NamespaceClass::NamespaceClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Namespace);
  createPrototypeObject();
}

NamespaceClass::~NamespaceClass() { clearValueField(&length_); }

bool NamespaceClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  // The slot is shaded on each step, whatever the cursor; the cursor and the result belong to the
  // base class.
  gc->shadeValue(length_);
  return more;
}

void NamespaceClass::setLength(ScriptValue v) { storeValueWithBarrier(gc(), this, &length_, v); }

ScriptValue NamespaceClass::construct(int32_t argc, ScriptValue* argv) {
  VmCore* c = core();
  // 1-2. The namespace of the empty URI, or of the one argument.
  if (argc < 2) {
    ScriptValue v = argc == 0 ? stringToValue(c->emptyStr) : argv[1];
    return c->namespaceFromValue(v, kPublic)->toValue();
  }
  // 3. Prefix and URI, both as text.
  ScriptValue prefix = stringToValue(valueToString(c, argv[1]));
  // Converted after the prefix, so script run by the conversions runs in argument order.
  ScriptValue uri = stringToValue(valueToString(c, argv[2]));
  Namespace* ns = c->newNamespace(prefix, uri, kPublic);
  if (!ns) throwError(c, ErrorId::IllegalPrefixForNoNamespace, valueString(prefix));
  return ns->toValue();
}

ScriptValue NamespaceClass::call(int32_t argc, ScriptValue* argv) {
  if (argc == 1 && isNamespaceValue(argv[1])) return argv[1];
  return construct(argc, argv);
}

}  // namespace qz
