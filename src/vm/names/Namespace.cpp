/*
 * Packs a namespace's URI pointer and kind into one counted word and manages that word and the
 * prefix value through construction, marking and destruction. Equality compares the packed words
 * directly, so it relies on URIs being interned. Enumeration is a cursor: start at 0, pass each
 * returned index to the name and value readers, and stop when 0 comes back.
 */
#include "vm/names/Namespace.h"

#include <cassert>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "vm/core/String.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"

namespace qz {

Namespace* Namespace::create(GC* gc, ScriptValue prefix, String* uri, NamespaceKind kind, int32_t apiVersion) {
  assert(uri && "a namespace needs a URI string");
  assert((isNullOrUndefined(prefix) || isStringValue(prefix)) && "a prefix is a string, undefined or null");
  return new (gc, ExactTrace) Namespace(prefix, uri, kind, apiVersion);
}

Namespace::Namespace(ScriptValue prefix, String* uri, NamespaceKind kind, int32_t apiVersion) {
  GC* g = GC::of(this);
  storeValueInit(g, this, &prefix_, prefix);
  apiVersion_ = apiVersion;
  // The kind takes the low 3 bits, which must be zero in the String's address; uri() and kind()
  // split the word again.
  auto word = reinterpret_cast<uintptr_t>(uri) | static_cast<uintptr_t>(kind);
  GC::storeCountedPointer(g, this, &uriAndKind_, reinterpret_cast<void*>(word));
}

Namespace::~Namespace() {
  clearCountedPointer(&uriAndKind_);
  apiVersion_ = 0;
  clearValueField(&prefix_);
}

bool Namespace::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeValue(prefix_);
  gc->shadeObject(uri());
  return false;
}

bool Namespace::hasUsablePrefix() const {
  if (!isStringValue(prefix_)) return false;
  const String* p = valueString(prefix_);
  return p->isInterned() && !p->isEmpty();
}

bool Namespace::equals(const Namespace* other) const {
  if (this == other) return true;
  // With a null prefix on either side only identity counts, so two such namespaces with the same
  // URI stay distinct.
  if (!other || isNullValue(prefix_) || isNullValue(other->prefix_)) return false;
  return uriAndKind_ == other->uriAndKind_ && apiVersion_ == other->apiVersion_;
}

int32_t Namespace::nextEnumerationIndex(int32_t index) {
  if (index == 0) return 1;
  if (index == 1) return 2;
  return 0;
}

String* Namespace::enumerationNameAt(VmCore* core, int32_t index) {
  if (index == 1) return core->uriStr;
  if (index == 2) return core->prefixStr;
  return nullptr;
}

ScriptValue Namespace::enumerationValueAt(int32_t index) const {
  if (index == 1) return stringToValue(uri());
  if (index == 2) return prefix_;
  return kUndefinedValue;
}

// A String shared by several namespaces is counted in full for each.
size_t Namespace::sampledSize() const {
  size_t size = memorySize();
  if (isStringValue(prefix_)) size += valueString(prefix_)->memorySize();
  if (const String* u = uri()) size += u->memorySize();
  return size;
}

}  // namespace qz
