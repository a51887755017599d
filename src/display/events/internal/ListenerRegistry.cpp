/*
 * Keeps event listeners in a two-level store: a registry holds buckets by priority, a bucket holds
 * one list per event type, and a list holds its records in insertion order. Records decide when
 * two functions count as the same listener, and the lists use that to find duplicates, by a linear
 * scan while short and through a hash index once long. The index is not traced, so it may only
 * name records that are still in the list.
 */
#include "display/events/internal/ListenerRegistry.h"

#include "vm/core/String.h"
#include "vm/object/MethodClosure.h"

namespace qz::events {

// ---- records ----------------------------------------------------------------------------------

bool ListenerRecord::trace(GC* gc, size_t) {
  gc->shadeObject(fn_.get());
  return false;
}

ListenerRecord::ListenerRecord(FunctionObject* fn, void* securityContext) : securityContext_(securityContext) {
  fn_.setAt(fn);
  auto* mc = dynamic_cast<MethodClosure*>(fn);
  weak_ = mc && mc->isWeak();
}

FunctionObject* ListenerRecord::liveFunction() const {
  FunctionObject* fn = fn_.get();
  // weak_ is set only where the cast to MethodClosure succeeded, so the static_cast is valid here.
  if (weak_ && !static_cast<MethodClosure*>(fn)->isUsable()) return nullptr;
  return fn;
}

bool ListenerRecord::matches(FunctionObject* fn) const {
  FunctionObject* mine = fn_.get();
  if (mine == fn) return true;
  MethodClosure* a = dynamic_cast<MethodClosure*>(mine);
  MethodClosure* b = dynamic_cast<MethodClosure*>(fn);
  return a && b && a->equals(b);
}

uint64_t ListenerRecord::hashOf(FunctionObject* fn) {
  // Two distinct closures can match, so they need a shared hash that their addresses cannot give.
  // Other functions match by pointer alone, and the address serves without its low three bits:
  // 0x1008 gives 0x201.
  if (MethodClosure* mc = dynamic_cast<MethodClosure*>(fn)) return mc->hashCode();
  return reinterpret_cast<uintptr_t>(fn) >> 3;
}

// ---- lists ------------------------------------------------------------------------------------

ListenerList::ListenerList(GC* gc, String* type) : records_(gc, 1) { type_.setAt(type); }

ListenerList::~ListenerList() {
  type_.clear();
  delete index_;
  index_ = nullptr;
}

bool ListenerList::trace(GC* gc, size_t) {
  records_.trace(gc);
  gc->shadeObject(type_.get());
  return false;
}

int32_t ListenerList::find(FunctionObject* fn) const {
  for (uint32_t i = 0, n = records_.length(); i < n; ++i) {
    if (at(i)->matches(fn)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ListenerList::contains(FunctionObject* fn) {
  // Once built, the index stays until the list is destroyed, even if removals bring the length
  // back under 50.
  if (!index_ && records_.length() >= kIndexThreshold) {
    index_ = new std::unordered_multimap<uint64_t, ListenerRecord*>();
    for (uint32_t i = 0, n = records_.length(); i < n; ++i) {
      if (at(i)->liveFunction()) indexAdd(at(i));
    }
  }
  if (!index_) return find(fn) >= 0;
  auto [first, last] = index_->equal_range(ListenerRecord::hashOf(fn));
  for (auto it = first; it != last; ++it) {
    if (it->second->matches(fn)) return true;
  }
  return false;
}

void ListenerList::append(ListenerRecord* r) {
  records_.add(r);
  if (index_) indexAdd(r);
}

void ListenerList::removeAt(uint32_t i) {
  ListenerRecord* r = at(i);
  // The index entry is an untraced raw pointer; it would dangle if the record left records_ and
  // were then collected.
  if (index_) indexRemove(r);
  records_.removeAt(i);
}

void ListenerList::purgeDead(uint64_t collections) {
  // epoch_ starts at 0, so nothing is scanned before the first completed collection.
  if (epoch_ == collections) return;
  epoch_ = collections;
  // Backwards, so that a removal shifts only positions already visited.
  for (uint32_t i = records_.length(); i-- > 0;) {
    if (!at(i)->liveFunction()) removeAt(i);
  }
}

void ListenerList::indexAdd(ListenerRecord* r) { index_->emplace(ListenerRecord::hashOf(r->function()), r); }

void ListenerList::indexRemove(ListenerRecord* r) {
  // A weak listener's hash changes once its receiver dies; look everywhere
  // rather than under a hash that may no longer be the one it went in with.
  for (auto it = index_->begin(); it != index_->end(); ++it) {
    if (it->second == r) {
      index_->erase(it);
      return;
    }
  }
}

// ---- buckets and the registry --------------------------------------------------------------------

bool ListenerBucket::trace(GC* gc, size_t) {
  lists_.trace(gc);
  return false;
}

ListenerList* ListenerBucket::listFor(String* type, bool create) {
  for (uint32_t i = 0, n = lists_.length(); i < n; ++i) {
    ListenerList* l = static_cast<ListenerList*>(lists_.at(i));
    // Types are interned, so comparing pointers is enough.
    if (l->type() == type) return l;
  }
  if (!create) return nullptr;
  ListenerList* l = new (GC::of(this), kExactTrace) ListenerList(GC::of(this), type);
  lists_.add(l);
  return l;
}

bool ListenerRegistry::trace(GC* gc, size_t) {
  capture.trace(gc);
  bubble.trace(gc);
  pendingRender.trace(gc);
  gc->shadeObject(log.get());
  return false;
}

}  // namespace qz::events
