// The reflection natives of the ombrix package: getQualifiedClassName and
// describeTypeJSON, the object-tree description of a value's type. The XML
// form (describeType) is built from this tree by library code that waits for
// the XML classes.
#include <cstring>
#include <vector>

#include "builtin/ombrix_script.h"
#include "builtin_block.h"
#include "vm/abc/AbcPool.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/AbcVarint.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/global/DescribeTypeClass.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/object/TraitsMetadata.h"

namespace qz {

namespace {

// One description call: the Toplevel and its property names, interned on
// first use.
class DescribeContext {
 public:
  explicit DescribeContext(Toplevel* toplevel) : toplevel_(toplevel), core_(toplevel->core()) {}

  ScriptValue describe(ScriptValue value, uint32_t flags);

 private:
  String* text(const char* s) { return core_->internLatin1Chars(s); }
  ScriptValue str(const char* s) { return stringToValue(text(s)); }
  // A missing type, or one without a name, is written as "*", the untyped mark, so callers may
  // pass null.
  ScriptValue typeName(Traits* t) {
    String* n = t ? t->nameString() : nullptr;
    return n ? stringToValue(n) : str("*");
  }
  ScriptValue newObject() {
    ScriptObject* o = ObjectClass::createPlainObjectOf(toplevel_);
    if (!o) throwError(core_, ErrorId::CorruptAbc);
    return objectToValue(o);
  }
  ScriptValue newArray() {
    ClassClosure* arrayClass = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Array));
    return objectToValue(ArrayClass::createArray(arrayClass, 0));
  }
  // Appends by writing at the current length; `array` must be a value made by newArray.
  void push(ScriptValue array, ScriptValue v) {
    ScriptObject* a = valueObject(array);
    a->setByIndex(a->readLength(), v);
  }
  void set(ScriptValue object, const char* name, ScriptValue v) {
    toplevel_->setPublicProperty(object, text(name), v);
  }
  // The array of parameter descriptions, or the null object when there is no signature or no
  // parameter.
  ScriptValue parameters(MethodSignature* sig);
  /// Appends the metadata entries of the list at `position` of `source` to
  /// `*list` (made on first use).
  void appendMetadata(ScriptValue* list, TraitsSource* source, const uint8_t* position);
  ScriptValue traitsObject(Traits* t, uint32_t flags);
  void addMembers(ScriptValue traits, Traits* t, uint32_t flags);

  Toplevel* toplevel_;
  VmCore* core_;
};

ScriptValue DescribeContext::parameters(MethodSignature* sig) {
  uint32_t count = sig ? sig->paramCount() : 0;
  if (count == 0) return kNullObjectValue;
  ScriptValue list = newArray();
  // Optional parameters come last. With count 3 and one optional, required is 2, so only i = 3 is
  // marked optional. Parameter types are numbered from 1, hence the loop's bounds.
  uint32_t required = count - sig->optionalCount();
  for (uint32_t i = 1; i <= count; ++i) {
    ScriptValue p = newObject();
    set(p, "type", typeName(sig->paramType(i)));
    set(p, "optional", i > required ? kTrueValue : kFalseValue);
    push(list, p);
  }
  return list;
}

// Walks a count followed by that many metadata indexes, each leading to an entry of name, item
// count, keys and values. A source that is not an AbcPool, or a null position, adds nothing.
// Entries already pushed stay in the list when a later one cannot be read.
void DescribeContext::appendMetadata(ScriptValue* list, TraitsSource* source, const uint8_t* position) {
  auto* pool = dynamic_cast<AbcPool*>(source);
  if (!pool || !position) return;
  // Entries read from the block are checked against its end and its tables:
  // a bad index ends the list instead of reading outside them.
  const uint8_t* end = pool->abcEnd();
  // Index 0 and indexes past the string table give the empty string, so one bad name or key does
  // not end the list.
  auto stringOf = [&](uint32_t i) {
    return (i != 0 && i < pool->stringCount()) ? pool->stringAt(i) : text("");
  };
  const uint8_t* p = position;
  uint32_t count = 0;
  if (!readAbcVarint(p, end, &count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    if (!readAbcVarint(p, end, &index) || index >= pool->metadataCount()) return;
    const uint8_t* entry = pool->metadataPosition(index);
    uint32_t nameIndex = 0, items = 0;
    if (!readAbcVarint(entry, end, &nameIndex) || !readAbcVarint(entry, end, &items)) return;
    String* name = stringOf(nameIndex);
    // The libraries' own bookkeeping tags are not the types' metadata.
    if (pool->isLibraryPool() && (name == text("Version") || name == text("native") || name == text("API"))) continue;
    // Keys first, then values: find where the values start.
    const uint8_t* keys = entry;
    // With two items the layout is k0 k1 v0 v1. The varints differ in length, so the start of the
    // values is found only by reading past both keys; the two cursors then advance together and
    // pair k0 with v0, k1 with v1.
    const uint8_t* values = entry;
    for (uint32_t k = 0; k < items; ++k) {
      uint32_t skip = 0;
      if (!readAbcVarint(values, end, &skip)) return;
    }
    ScriptValue pairs = newArray();
    for (uint32_t k = 0; k < items; ++k) {
      uint32_t key = 0, value = 0;
      if (!readAbcVarint(keys, end, &key) || !readAbcVarint(values, end, &value)) return;
      ScriptValue pair = newObject();
      set(pair, "key", stringToValue(stringOf(key)));
      set(pair, "value", stringToValue(stringOf(value)));
      push(pairs, pair);
    }
    ScriptValue m = newObject();
    set(m, "name", stringToValue(name));
    set(m, "value", pairs);
    // Made only when there is an entry to add, so a type or member without metadata keeps the null
    // object rather than an empty array.
    if (*list == kNullObjectValue) *list = newArray();
    push(*list, m);
  }
}

// Builds the "traits" part of a description. Each section starts as the null object and is
// replaced only when its flag asks for it, so the property names are present whatever the flags.
// Bases and interfaces become arrays even when empty, unlike the other sections.
ScriptValue DescribeContext::traitsObject(Traits* t, uint32_t flags) {
  ScriptValue o = newObject();
  // 1. Metadata of the type itself.
  ScriptValue metadata = kNullObjectValue;
  if (flags & DescribeTypeClass::kIncludeMetadata) {
    if (TraitsMetadata* md = t->getMetadata()) appendMetadata(&metadata, t->pool(), md->typeMetadata());
  }
  // 2. Bases, nearest first.
  ScriptValue bases = kNullObjectValue;
  if (flags & DescribeTypeClass::kIncludeBases) {
    bases = newArray();
    // Starts at the base, so the described type is not in its own list.
    for (Traits* b = t->base(); b; b = b->base()) push(bases, typeName(b));
  }
  // 3. Interfaces, in list order.
  ScriptValue interfaces = kNullObjectValue;
  if (flags & DescribeTypeClass::kIncludeInterfaces) {
    interfaces = newArray();
    if (Traits* const* list = t->interfaces()) {
      // The list ends with a null pointer. Entries that are not interfaces are passed over.
      for (; *list; ++list) {
        if ((*list)->isInterface()) push(interfaces, typeName(*list));
      }
    }
  }
  set(o, "bases", bases);
  set(o, "interfaces", interfaces);
  set(o, "metadata", metadata);
  set(o, "accessors", kNullObjectValue);
  set(o, "methods", kNullObjectValue);
  set(o, "variables", kNullObjectValue);
  // 4. Constructor parameters.
  ScriptValue ctor = kNullObjectValue;
  if ((flags & DescribeTypeClass::kIncludeConstructor) && t->initializer()) {
    MethodSignature* sig = t->initializer()->getSignature();
    // A constructor without parameters is reported as null, the same as no constructor at all.
    if (sig && sig->paramCount() > 0) ctor = parameters(sig);
  }
  set(o, "constructor", ctor);
  // 5-6. Members.
  if (flags & (DescribeTypeClass::kIncludeVariables | DescribeTypeClass::kIncludeAccessors |
               DescribeTypeClass::kIncludeMethods)) {
    // Must come after the three member lists were set to null above: addMembers overwrites them,
    // or returns early and leaves them so when the type has no bindings.
    addMembers(o, t, flags);
  }
  return o;
}

// One visible member after overrides are resolved; name and namespace together are its key.
struct MemberEntry {
  String* name;
  Namespace* ns;
  Binding binding;
};

// Works in two passes: first it merges the bindings of all levels into one table, then it turns
// the public ones into descriptions sorted into three lists. Filtering waits for the second pass
// so that an override has already replaced the inherited binding.
void DescribeContext::addMembers(ScriptValue traits, Traits* t, uint32_t flags) {
  TraitsBindings* tb = t->getBindings(toplevel_);
  if (!tb) return;
  // 1. Every level from the root down, nearer levels replacing farther ones.
  std::vector<TraitsBindings*> levels;
  // levels[0] is the described type and the last element is the root, so the loop below counts
  // down to visit the root first.
  for (TraitsBindings* l = tb; l; l = l->base()) levels.push_back(l);
  std::vector<MemberEntry> entries;
  // Namespaces with a non-empty URI that occur on base levels; kHideNsUriMethods hides members by
  // them.
  std::vector<Namespace*> baseUris;
  int32_t api = core_->currentApiVersion();
  // The callback below is a captureless lambda taking a context pointer, so what it needs travels
  // in this struct.
  struct Collect {
    std::vector<MemberEntry>* entries;
    std::vector<Namespace*>* baseUris;
    bool base;
    int32_t api;
  };
  for (size_t k = levels.size(); k-- > 0;) {
    // The root is Object's level, also when Object itself is described.
    bool root = k == levels.size() - 1;
    // Interfaces keep their root level even with kHideObject. A skipped level adds neither members
    // nor namespaces to baseUris.
    if (root && (flags & DescribeTypeClass::kHideObject) && !t->isInterface()) continue;
    // `base` is true for each level but the described type itself (k == 0), whose own namespaces
    // must not count as inherited.
    Collect c{&entries, &baseUris, k != 0, api};
    levels[k]->forEachOwnBinding(
        [](void* ctx, String* name, Namespace* ns, Binding b) {
          auto* c = static_cast<Collect*>(ctx);
          // Members of a namespace newer than the current API version are left out, and do not
          // replace an older entry.
          if (ns && ns->apiVersion() > c->api) return;
          if (c->base && ns && ns->uri() && ns->uri()->length() > 0) c->baseUris->push_back(ns);
          // Names and namespaces are compared by pointer, not by text. A redefinition changes the
          // binding in place, so a member keeps the position of its first, farthest declaration.
          // If a base declares a and b and the type redefines a and adds c, the order is a, b, c.
          for (MemberEntry& e : *c->entries) {
            if (e.name == name && e.ns == ns) {
              e.binding = b;
              return;
            }
          }
          c->entries->push_back({name, ns, b});
        },
        &c);
  }
  // 2. Public members, by kind.
  TraitsMetadata* md = (flags & DescribeTypeClass::kIncludeMetadata) ? t->getMetadata() : nullptr;
  // Adds the metadata of one slot or method. The lookup also reports the source holding the bytes,
  // since the indexes in the list are read against that pool's tables. Does nothing without
  // kIncludeMetadata.
  auto memberMetadata = [&](ScriptValue* list, bool slot, uint32_t id) {
    if (!md) return;
    TraitsSource* source = nullptr;
    const uint8_t* position = slot ? md->slotMetadata(id, &source) : md->methodMetadata(id, &source);
    appendMetadata(list, source, position);
  };
  // The order must match listNames and the values given to `list` below: 0, 1 and 2.
  ScriptValue lists[3] = {kNullObjectValue, kNullObjectValue, kNullObjectValue};  // accessors, methods, variables
  const char* listNames[3] = {"accessors", "methods", "variables"};
  for (const MemberEntry& e : entries) {
    // Public kind, whatever the URI: a user namespace's members are listed
    // with their uri; private, protected and internal ones never are.
    if (!e.ns || e.ns->kind() != NamespaceKind::Public) continue;
    if (flags & DescribeTypeClass::kHideNsUriMethods) {
      bool hidden = false;
      // Hides a member whose namespace also occurs on a base level, even if the described type
      // declares the member itself. A namespace with a URI first used by the described type stays
      // listed.
      for (Namespace* ns : baseUris) hidden = hidden || ns == e.ns;
      if (hidden && e.ns->uri() && e.ns->uri()->length() > 0) continue;
    }
    BindingKind kind = bindingKind(e.binding);
    ScriptValue m = kUndefinedValue;
    ScriptValue metadata = kNullObjectValue;
    // Stays -1 when the binding's kind was not asked for by the flags; such a member is dropped
    // below.
    int32_t list = -1;
    if ((kind == BindingKind::Getter || kind == BindingKind::Setter || kind == BindingKind::GetSet) &&
        (flags & DescribeTypeClass::kIncludeAccessors)) {
      // An accessor owns two neighbouring method ids, getter first: with id 6 the getter is method
      // 6 and the setter method 7. The pair keeps its place when only one half exists, so a lone
      // setter is still at id + 1.
      uint32_t id = bindingId(e.binding);
      bool hasGetter = kind != BindingKind::Setter;
      MethodInfo* getter = hasGetter ? tb->method(id) : nullptr;
      MethodInfo* setter = kind != BindingKind::Getter ? tb->method(id + 1) : nullptr;
      // The getter speaks for the pair, so when an accessor's halves come from different types,
      // declaredBy names the getter's.
      MethodInfo* shown = getter ? getter : setter;
      if (!shown) continue;
      m = newObject();
      set(m, "declaredBy", typeName(shown->declaringTraits()));
      set(m, "access", str(kind == BindingKind::Getter ? "readonly" : kind == BindingKind::Setter ? "writeonly"
                                                                                                  : "readwrite"));
      MethodSignature* gs = getter ? getter->getSignature() : nullptr;
      MethodSignature* ss = setter ? setter->getSignature() : nullptr;
      // The getter's return type, or for a lone setter the type of its first parameter. Null ends
      // up as "*".
      Traits* type = gs ? gs->returnType() : (ss && ss->paramCount() > 0 ? ss->paramType(1) : nullptr);
      set(m, "type", typeName(type));
      // Metadata of both halves goes into one list, the getter's first.
      if (getter) memberMetadata(&metadata, false, id);
      if (setter) memberMetadata(&metadata, false, id + 1);
      list = 0;
    } else if (kind == BindingKind::Method && (flags & DescribeTypeClass::kIncludeMethods)) {
      MethodInfo* method = tb->method(bindingId(e.binding));
      if (!method) continue;
      MethodSignature* sig = method->getSignature();
      m = newObject();
      set(m, "declaredBy", typeName(method->declaringTraits()));
      set(m, "returnType", sig && sig->returnType() ? typeName(sig->returnType()) : str("*"));
      set(m, "parameters", parameters(sig));
      // Looked up by the method's own id, which is the id of its binding.
      memberMetadata(&metadata, false, bindingId(e.binding));
      list = 1;
    } else if (isSlotBinding(e.binding) && (flags & DescribeTypeClass::kIncludeVariables)) {
      m = newObject();
      set(m, "access", str(kind == BindingKind::ConstSlot ? "readonly" : "readwrite"));
      set(m, "type", typeName(tb->slotType(bindingId(e.binding))));
      // Slots are numbered apart from methods, so the lookup is told that this id is a slot's.
      memberMetadata(&metadata, true, bindingId(e.binding));
      list = 2;
    }
    if (list < 0) continue;
    set(m, "name", stringToValue(e.name));
    String* uri = e.ns->uri();
    set(m, "uri", uri && uri->length() > 0 ? stringToValue(uri) : kNullObjectValue);
    set(m, "metadata", metadata);
    // A kind without members keeps the null object instead of an empty array.
    if (lists[list] == kNullObjectValue) lists[list] = newArray();
    push(lists[list], m);
  }
  // Replaces the nulls that traitsObject stored under the same names.
  for (int32_t i = 0; i < 3; ++i) set(traits, listNames[i], lists[i]);
}

// With kUseItraits a value that is not a class has no type here, and the whole description is
// null. Otherwise the outer object carries the type's name and modifiers, and the costlier
// "traits" part is built only on kIncludeTraits; without it the other include flags have no
// effect.
ScriptValue DescribeContext::describe(ScriptValue value, uint32_t flags) {
  Traits* t = DescribeTypeClass::typeOfValue(toplevel_, value, flags);
  if (!t) return kNullObjectValue;
  ScriptValue o = newObject();
  set(o, "name", typeName(t));
  set(o, "isDynamic", t->isDynamic() ? kTrueValue : kFalseValue);
  set(o, "isFinal", t->isFinal() ? kTrueValue : kFalseValue);
  set(o, "isStatic", t->instanceTraits() ? kTrueValue : kFalseValue);
  set(o, "traits", (flags & DescribeTypeClass::kIncludeTraits) ? traitsObject(t, flags) : kNullObjectValue);
  return o;
}

}  // namespace

// The context lives for this one call and holds no state between descriptions.
ScriptValue DescribeTypeClass::describeTypeJSON(Toplevel* toplevel, ScriptValue value, uint32_t flags) {
  DescribeContext context(toplevel);
  return context.describe(value, flags);
}

}  // namespace qz

namespace qz::abc_builtin {

// The receiver is unused; the Toplevel comes from the calling method's environment, and so do the
// builtin types the value is matched against.
String* ombrix_getQualifiedClassName(ScriptObject*, ScriptValue value, MethodEnv* env) {
  return DescribeTypeClass::getQualifiedClassName(env->toplevel(), value);
}

// The flags go through unchanged, so bits that no constant names are simply never tested.
ScriptValue ombrix_describeTypeJSON(ScriptObject*, ScriptValue o, uint32_t flags, MethodEnv* env) {
  return DescribeTypeClass::describeTypeJSON(env->toplevel(), o, flags);
}

}  // namespace qz::abc_builtin
