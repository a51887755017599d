// The Toplevel's share of compiled-code calls: construct through a binding
// and type application.

#include "vm/object/DispatchTable.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"

namespace qz {

namespace {
// Behaviour bit 1: any non-null slot value may be constructed.
constexpr uint32_t kBehaviorConstructAnySlotValue = 1u << 1;
}  // namespace

// Constructs through a property that compiled code has already bound, and applies type arguments
// to a value. The binding's kind decides how the constructor is found: slot read, getter call or
// lookup by name, while methods and setters raise an error. The paths that find a value meet at
// one object check before the object's own construct runs with the same argv. argv[0] must hold
// the receiver on entry.
ScriptValue Toplevel::constructPropertyWithBinding(const Multiname* name, int32_t argc, ScriptValue* argv,
                                                   DispatchTable* table) {
  ScriptValue receiver = argv[0];
  Binding binding = getBinding(tableTraits(table), name);
  // Stays undefined for an Unused binding, or when a primitive has no prototype, so the object
  // check at the end rejects both.
  ScriptValue target = kUndefinedValue;
  switch (bindingKind(binding)) {
    case BindingKind::Method: {
      MethodEnv* env = table ? table->methodEnv(bindingId(binding)) : nullptr;
      String* methodName = env ? env->method()->cachedName() : nullptr;
      throwError(this, ErrorId::MethodNotConstructor, methodName);
    }
    case BindingKind::VarSlot:
    case BindingKind::ConstSlot: {
      if (!isObjectValue(receiver)) throwError(this, ErrorId::PropertyNotFound, name, tableTraits(table));
      target = valueObject(receiver)->getSlotValue(bindingId(binding));
      // Classes and functions are constructors; anything else only under
      // the older content's rule.
      bool constructor = isObjectValue(target) && valueObject(target)->asClassClosure();
      if (!constructor) {
        // With the behaviour bit set, a slot holding a plain object goes on to construct, while
        // null or a number still fails below, under a different error. Without the bit all of them
        // fail here.
        if (!(core_->currentBehaviorFlags() & kBehaviorConstructAnySlotValue)) {
          throwError(this, ErrorId::NotAConstructor, formatMultiname(core_, name));
        }
        if (!isObjectValue(target)) throwError(this, ErrorId::InstantiateNonConstructor);
      }
      break;
    }
    case BindingKind::Getter:
    case BindingKind::GetSet:
      target = invokeGetter(receiver, table, bindingId(binding));
      break;
    case BindingKind::Setter:
      throwError(this, ErrorId::ReadOfWriteOnly, name, tableTraits(table));
    case BindingKind::Unused:
      break;
    case BindingKind::None: {
      ScriptObject* holder = nullptr;
      if (isObjectValue(receiver)) {
        holder = valueObject(receiver);
      } else {
        holder = toPrototype(receiver);
        // The prototype stands in for a primitive receiver in argv as well, because construct is
        // handed this same array.
        if (holder) argv[0] = objectToValue(holder);
      }
      if (holder) target = holder->getByMultiname(name);
      break;
    }
  }
  if (!isObjectValue(target)) throwError(this, ErrorId::InstantiateNonConstructor);
  return valueObject(target)->construct(argc, argv);
}

ScriptValue Toplevel::applyTypeArguments(ScriptValue value, int32_t argc, ScriptValue* argv) {
  if (!isObjectValue(value)) throwError(this, ErrorId::TypeApplicationOnNonGeneric);
  return valueObject(value)->applyTypeArgs(argc, argv);
}

}  // namespace qz
