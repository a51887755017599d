// The core's namespace intern table, the versioned-URI set, API versions and
// the public namespaces.

#include <cassert>
#include <new>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/names/ApiVersions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/core/XmlServices.h"

namespace qz {

namespace {

inline bool isMarkedForSweep(const void* obj) { return GC::isMarked(obj); }

constexpr uint32_t kInitialNamespaceCapacity = 1024;
constexpr uint32_t kMaxNamespaceCapacity = (1u << 29) - 1;

// The versioned-URI set: interned URI strings as keys, true as values.
ValueHashTableObject* uriSet(CollectedObject* o) {
  return static_cast<ValueHashTableObject*>(static_cast<FinalizableObject*>(o));
}

uintptr_t* allocNamespaceSlots(PageHeap* heap, uint32_t capacity) {
  if (capacity == 0 || capacity > kMaxNamespaceCapacity) heap->abortTooLargeAllocation();
  return static_cast<uintptr_t*>(runtimeAlloc(size_t{capacity} * sizeof(uintptr_t), kAllocZero));
}

inline Namespace* nsAt(const uintptr_t* table, uint32_t i) { return reinterpret_cast<Namespace*>(table[i]); }

// Probe for a namespace with this URI word and API version: its slot, or the
// first empty one on the path.
uint32_t findNamespaceSlot(const uintptr_t* table, uint32_t capacity, uintptr_t uriAndKind, int32_t apiVersion) {
  uint32_t mask = capacity - 1;
  uint32_t i = static_cast<uint32_t>(uriAndKind >> 3) & mask & 0x7FFFFFFF;
  uint32_t step = 7;
  while (table[i]) {
    const Namespace* ns = nsAt(table, i);
    if (ns->uriAndKind() == uriAndKind && ns->apiVersion() == apiVersion) break;
    i = (i + step) & mask;
    ++step;
  }
  return i;
}

// Enters every namespace of `from` into a fresh zeroed table; the counted
// references move with the words.
void rehashNamespaces(const uintptr_t* from, uint32_t fromCapacity, uintptr_t* to, uint32_t toCapacity) {
  for (uint32_t k = 0; k < fromCapacity; ++k) {
    if (!from[k]) continue;
    const Namespace* ns = nsAt(from, k);
    to[findNamespaceSlot(to, toCapacity, ns->uriAndKind(), ns->apiVersion())] = from[k];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

void VmCore::initNamespaces() {
  namespaceTableCapacity_ = kInitialNamespaceCapacity;
  namespaceTable_ = allocNamespaceSlots(gc_->heap(), namespaceTableCapacity_);
  namespaceCount_ = 0;
  // 1. The unversioned public namespace (the core holds a counted reference).
  Namespace* pub = Namespace::create(gc_, stringToValue(emptyStr), emptyStr, NamespaceKind::Public, 0);
  publicNamespace_ = uniqueNamespace(pub);
  retainCountedRef(&publicNamespace_);
  // 2. The versioned-URI set with the empty URI.
  versionedUris_ = ValueHashTableObject::create(gc_, 2);
  uriSet(versionedUris_)->add(stringToValue(emptyStr), kTrueValue, nullptr);
  // 3. One interned public namespace per API version index.
  publicNamespaces_ = NamespaceSet::create(gc_, kApiVersionCount);
  for (int32_t v = 0; v < kApiVersionCount; ++v) {
    Namespace* ns = uniqueNamespace(makeNamespace(emptyStr, static_cast<uint32_t>(NamespaceKind::Public), v));
    publicNamespaces_->setNamespaceAt(static_cast<uint32_t>(v), ns);
  }
}

void VmCore::destroyNamespaces() {
  // The set is collected; its entries go with it.
  publicNamespaces_ = nullptr;
  // The URI set is collected and releases its strings when finalized.
  versionedUris_ = nullptr;
  releaseCountedRef(&publicNamespace_);
  if (namespaceTable_) {
    for (uint32_t i = 0; i < namespaceTableCapacity_; ++i) {
      if (namespaceTable_[i]) releaseCountedRef(&namespaceTable_[i]);
    }
    runtimeFree(namespaceTable_);
  }
  namespaceTable_ = nullptr;
  namespaceCount_ = 0;
  namespaceTableCapacity_ = 0;
}

void VmCore::sweepNamespaces() {
  if (!namespaceTable_) return;
  bool removed = false;
  for (uint32_t i = 0; i < namespaceTableCapacity_; ++i) {
    if (!namespaceTable_[i] || isMarkedForSweep(nsAt(namespaceTable_, i))) continue;
    releaseCountedRef(&namespaceTable_[i]);
    --namespaceCount_;
    removed = true;
  }
  if (!removed) return;
  // No deleted markers: rebuild so every probe path is whole again.
  uintptr_t* fresh = allocNamespaceSlots(gc_->heap(), namespaceTableCapacity_);
  rehashNamespaces(namespaceTable_, namespaceTableCapacity_, fresh, namespaceTableCapacity_);
  runtimeFree(namespaceTable_);
  namespaceTable_ = fresh;
}

// ---------------------------------------------------------------------------
// Interning

Namespace* VmCore::uniqueNamespace(Namespace* ns) {
  // 1. Namespaces without a prefix word (private ones) stay unique.
  if (!ns || ns->hasNullPrefix()) return ns;
  // 2. Grow at a load of 0.8.
  if (uint64_t{namespaceCount_} * 5 >= uint64_t{namespaceTableCapacity_} * 4) {
    uint32_t capacity = namespaceTableCapacity_ * 2;
    if (namespaceTableCapacity_ > kMaxNamespaceCapacity / 2) gc_->heap()->abortTooLargeAllocation();
    uintptr_t* fresh = allocNamespaceSlots(gc_->heap(), capacity);
    rehashNamespaces(namespaceTable_, namespaceTableCapacity_, fresh, capacity);
    runtimeFree(namespaceTable_);
    namespaceTable_ = fresh;
    namespaceTableCapacity_ = capacity;
  }
  // 3-4. The entry with this URI, kind and version, or a new one.
  uint32_t i = findNamespaceSlot(namespaceTable_, namespaceTableCapacity_, ns->uriAndKind(), ns->apiVersion());
  if (namespaceTable_[i]) return nsAt(namespaceTable_, i);
  ++namespaceCount_;
  namespaceTable_[i] = reinterpret_cast<uintptr_t>(ns);
  retainCountedRef(&namespaceTable_[i]);
  return ns;
}

Namespace* VmCore::makeNamespace(String* uri, uint32_t kind, int32_t apiIndex) {
  assert(uri && "a namespace needs a URI");
  assert(kind <= static_cast<uint32_t>(NamespaceKind::StaticProtected) && "unknown namespace kind");
  uri = uniqueString(uri ? uri : emptyStr);
  ScriptValue prefix = uri->isEmpty() ? stringToValue(emptyStr) : kUndefinedValue;
  return Namespace::create(gc_, prefix, uri, static_cast<NamespaceKind>(kind & 7), apiVersionFor(apiIndex, apiSeries_));
}

Namespace* VmCore::versionNamespace(Namespace* ns, int32_t apiIndex) {
  if (!ns || ns->kind() != NamespaceKind::Public || !isVersionedUri(ns->uri())) return ns;
  // Look for the interned one first (without growing the table).
  int32_t version = apiVersionFor(apiIndex, apiSeries_);
  uint32_t i = findNamespaceSlot(namespaceTable_, namespaceTableCapacity_, ns->uriAndKind(), version);
  if (namespaceTable_[i]) return nsAt(namespaceTable_, i);
  return uniqueNamespace(makeNamespace(ns->uri(), static_cast<uint32_t>(ns->kind()), apiIndex));
}

bool VmCore::isVersionedUri(const String* uri) const {
  return uri && versionedUris_ && uriSet(versionedUris_)->contains(stringToValue(uri));
}

void VmCore::addVersionedUris(const char* const* uris) {
  if (!uris) return;
  for (; *uris; ++uris) uriSet(versionedUris_)->add(stringToValue(internStaticLatin1String(*uris)), kTrueValue, nullptr);
}

// ---------------------------------------------------------------------------
// Namespaces from script values

Namespace* VmCore::namespaceFromValue(ScriptValue value, uint32_t kind) {
  auto k = static_cast<NamespaceKind>(kind & 7);
  int32_t version = currentApiVersion();
  // 1. A namespace: its prefix and URI.
  if (isNamespaceValue(value)) {
    const Namespace* ns = valueNamespace(value);
    return Namespace::create(gc_, ns->prefix(), ns->uri(), k, version);
  }
  // 2. A QName with a URI.
  ScriptValue qnameUri = qnameUriOfValue(value);
  if (!isNullValue(qnameUri)) {
    String* uri = internValueString(qnameUri);
    return Namespace::create(gc_, kUndefinedValue, uri, k, version);
  }
  // 3. The text of anything else (null gives "null").
  String* uri = internValueString(value);
  ScriptValue prefix = uri->isEmpty() ? stringToValue(emptyStr) : kUndefinedValue;
  return Namespace::create(gc_, prefix, uri, k, version);
}

Namespace* VmCore::newNamespace(ScriptValue prefix, ScriptValue uriValue, uint32_t kind) {
  ScriptValue qnameUri = qnameUriOfValue(uriValue);
  String* uri = internValueString(isNullValue(qnameUri) ? uriValue : qnameUri);
  ScriptValue p;
  if (uri->isEmpty()) {
    // A prefix cannot name the empty URI; the caller raises the error.
    if (!isUndefinedValue(prefix) && !valueToString(this, prefix)->isEmpty()) return nullptr;
    p = stringToValue(emptyStr);
  } else if (isUndefinedValue(prefix)) {
    p = kUndefinedValue;
  } else if ((isStringValue(prefix) && valueString(prefix)->isEmpty()) || isXMLName(this, prefix)) {
    p = stringToValue(internValueString(prefix));
  } else {
    p = kUndefinedValue;
  }
  return Namespace::create(gc_, p, uri, static_cast<NamespaceKind>(kind & 7), currentApiVersion());
}

// ---------------------------------------------------------------------------
// API versions

int32_t VmCore::currentApiVersion() {
  bool found = false;
  int32_t version = frameApiVersion(this, &found);
  return found ? version : embeddingApiVersion();
}

Namespace* VmCore::publicNamespaceForCurrentApi() {
  int32_t v = currentApiVersion();
  if (v < 0 || v >= kApiVersionCount) v = kApiMaxVersion;
  return publicNamespaces_->namespaceAt(static_cast<uint32_t>(v));
}

bool VmCore::isNamespaceVisible(const Namespace* ns) { return ns && currentApiVersion() >= ns->apiVersion(); }

Namespace* VmCore::setMultinamePublicUri(Multiname& name, String* uri) {
  Namespace* ns = makeNamespace(uri ? uri : emptyStr, static_cast<uint32_t>(NamespaceKind::Public), currentApiVersion());
  name.setNamespace(ns);
  name.setQualified(true);
  return ns;
}

Namespace* VmCore::setMultinamePublicUri(Multiname& name, ScriptValue uri) {
  return setMultinamePublicUri(name, internValueString(uri));
}

bool VmCore::splitVersionedName(String** name, int32_t* apiIndex) {
  String* s = *name;
  if (!s || s->isEmpty()) return false;
  int32_t index = 0;
  if (!apiVersionMarker(s->charCodeAt(s->length() - 1), &index)) return false;
  *apiIndex = index;
  *name = s->length() == 1 ? emptyStr : internSubstring(s, 0, s->length() - 1);
  return true;
}

}  // namespace qz
