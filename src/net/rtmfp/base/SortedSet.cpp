/*
 * Keeps items in key order on linked levels: level 0 holds every node, and the sparser levels
 * above let a search skip ahead. A search records the last node before the key on each level in
 * use, and insertion and removal relink exactly those predecessors. Maps reuse this by storing
 * entry objects, whose keys the comparator receives through `keyOf`. Items are released only once
 * the links are consistent again, since a release may run code that uses the set.
 */
#include "net/rtmfp/base/SortedSet.h"

#include <cstdlib>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"

namespace qz::net::rtmfp {

namespace {
// A new node stores the callback's result, so the default must hand its argument back.
RefObject* setRetainIdentity(RefObject* item) { return item; }
void setReleaseIdentity(RefObject*) {}
}  // namespace

// Compared as integers because C++ leaves `<` between pointers to unrelated objects unspecified.
bool pointerLess(const void* a, const void* b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}
bool pointerEqual(const void* a, const void* b) { return a == b; }

// Two different buffers that both hash to 7 are less in neither direction, and `bufferEqual`
// decides. A key's hash must not change while its item is in a set: nothing reorders the nodes.
bool bufferHashLess(const void* a, const void* b) {
  return static_cast<const ByteBuffer*>(a)->hash() < static_cast<const ByteBuffer*>(b)->hash();
}
bool bufferEqual(const void* a, const void* b) {
  return static_cast<const ByteBuffer*>(a)->equals(static_cast<const ByteBuffer*>(b));
}

bool addressHashLess(const void* a, const void* b) {
  return static_cast<const NetAddress*>(a)->hash() < static_cast<const NetAddress*>(b)->hash();
}
bool addressEqual(const void* a, const void* b) {
  return static_cast<const NetAddress*>(a)->equals(static_cast<const NetAddress*>(b));
}

bool uint64KeyLess(const void* a, const void* b) {
  return *static_cast<const uint64_t*>(a) < *static_cast<const uint64_t*>(b);
}
bool uint64KeyEqual(const void* a, const void* b) {
  return *static_cast<const uint64_t*>(a) == *static_cast<const uint64_t*>(b);
}

bool sameObject(const void*, const void* a, const void* b) { return a == b; }

// A subclass that overrides both comparisons still has to pass two functions.
Comparator::Comparator(KeyLessFn less, KeyEqualFn equal) : less_(less), equal_(equal) {
  if (!less || !equal) std::abort();
}

// NOTE: the forward pointers follow the node in the same block, sized to
// its level, rather than a trailing one-element array indexed past its end.
struct SortedSet::Node {
  RefObject* item;

  Node** forward() { return reinterpret_cast<Node**>(this + 1); }
  static Node* make(int level) {
    size_t bytes = sizeof(Node) + sizeof(Node*) * static_cast<size_t>(level + 1);
    return static_cast<Node*>(baseAlloc(bytes));
  }
};

// The new comparator counts 1, the delegated constructor makes it 2, and the release below leaves
// the 1 that the destructor gives up.
SortedSet::SortedSet(KeyLessFn less, KeyEqualFn equal, ItemRetainFn retain, ItemReleaseFn release)
    : SortedSet(new Comparator(less, equal), true, retain, release) {
  // The set made the comparator: its creator's reference goes.
  comparator_->release();
}

// Without `holdComparator` the comparator must outlive the set.
SortedSet::SortedSet(Comparator* comparator, bool holdComparator, ItemRetainFn retain, ItemReleaseFn release)
    : comparator_(comparator),
      holdsComparator_(holdComparator),
      retain_(retain ? retain : setRetainIdentity),
      release_(release ? release : setReleaseIdentity),
      head_(Node::make(kMaxLevels)) {
  if (!comparator_ || !head_) std::abort();
  if (holdsComparator_) comparator_->retain();
  levelGenerator_.seed(reinterpret_cast<uintptr_t>(&levelGenerator_));
}

// The head goes after `clear`, which starts from it and whose release callbacks may still query
// the set.
SortedSet::~SortedSet() {
  clear();
  baseFree(head_);
  if (holdsComparator_) comparator_->release();
}

// Writes `predecessors` only for levels 0 to `topLevel_`; higher slots stay unset. With
// `exactItem` the match is by pointer, which tells apart items with equal keys.
SortedSet::Node* SortedSet::search(const void* key, const RefObject* exactItem, Node** predecessors,
                                   bool* passedTie) const {
  Node* x = head_;
  for (int level = topLevel_; level >= 0; --level) {
    while (x->forward()[level] && comparator_->less(keyOf(x->forward()[level]->item), key)) x = x->forward()[level];
    predecessors[level] = x;
  }
  bool tie = false;
  // The walk above stopped before the first node not less than the key, so nodes here tie until
  // the key is less than one. With hashes 3, 7 (A), 7 (B), 9, a search for B stops at 3, passes A,
  // which becomes `predecessors[0]`, and returns B. Without a match, `predecessors[0]` is the last
  // tied node, where a new tie belongs.
  for (Node* n = x->forward()[0]; n && !comparator_->less(key, keyOf(n->item)); n = n->forward()[0]) {
    bool match = exactItem ? n->item == exactItem : comparator_->equal(keyOf(n->item), key);
    if (match) {
      if (passedTie) *passedTie = tie;
      return n;
    }
    tie = true;
    predecessors[0] = n;
  }
  if (passedTie) *passedTie = tie;
  return nullptr;
}

// Each further level is reached about one time in three, up to level 19.
int SortedSet::drawLevel() {
  int level = 0;
  while (levelGenerator_.next() < MinStdRandom::maximum() / 3 && level < kMaxLevels - 1) ++level;
  return level;
}

bool SortedSet::insert(RefObject* item) {
  Node* predecessors[kMaxLevels];
  const void* key = keyOf(item);
  bool passedTie = false;
  Node* match = search(key, nullptr, predecessors, &passedTie);
  if (match) {
    if (unique_) {
      // Retained before the old item is released: if both are the same object and the set holds
      // its last reference, the opposite order would free it.
      retain_(item);
      RefObject* old = match->item;
      match->item = item;
      release_(old);
      return true;
    }
    // A plain set keeps both, the newer after every tied item.
    predecessors[0] = match;
    for (Node* n = match->forward()[0]; n && !comparator_->less(key, keyOf(n->item)); n = n->forward()[0]) {
      predecessors[0] = n;
    }
    passedTie = true;
  }
  int level = passedTie ? 0 : drawLevel();
  int raisedFrom = topLevel_;
  // The height grows by one level at a time: with `topLevel_` 2 and a draw of 5, the node gets
  // level 3. The search did not fill that slot, and the head is its only possible predecessor.
  if (level > topLevel_) {
    level = topLevel_ + 1;
    predecessors[level] = head_;
  }
  // Allocated before any link or `topLevel_` changes, so a failure leaves the set as it was.
  Node* node = Node::make(level);
  if (!node) return false;
  if (level > raisedFrom) topLevel_ = level;
  node->item = retain_(item);
  for (int l = level; l >= 0; --l) {
    node->forward()[l] = predecessors[l]->forward()[l];
    predecessors[l]->forward()[l] = node;
  }
  ++count_;
  return true;
}

// `predecessors` must come from a search for this node, or be the head throughout for the first
// node.
void SortedSet::unlinkNode(Node* node, Node** predecessors) {
  for (int level = 0; level <= topLevel_; ++level) {
    // A node does not store its height. The first level whose predecessor points elsewhere is
    // above it, and reading its forward pointer there would run past its block.
    if (predecessors[level]->forward()[level] != node) break;
    predecessors[level]->forward()[level] = node->forward()[level];
  }
  RefObject* item = node->item;
  baseFree(node);
  --count_;
  while (topLevel_ > 0 && !head_->forward()[topLevel_]) --topLevel_;
  release_(item);
}

RefObject* SortedSet::find(const void* key) const {
  Node* predecessors[kMaxLevels];
  Node* node = search(key, nullptr, predecessors, nullptr);
  return node ? node->item : nullptr;
}

// Among several equal items in a plain set, only the first is removed.
bool SortedSet::removeKey(const void* key) {
  Node* predecessors[kMaxLevels];
  Node* node = search(key, nullptr, predecessors, nullptr);
  if (!node) return false;
  unlinkNode(node, predecessors);
  return true;
}

// The search starts from the item's present key, so that key must not have changed since
// insertion.
bool SortedSet::removeItem(RefObject* item) {
  if (!item) return false;
  Node* predecessors[kMaxLevels];
  Node* node = search(keyOf(item), item, predecessors, nullptr);
  if (!node) return false;
  unlinkNode(node, predecessors);
  return true;
}

RefObject* SortedSet::first() const { return head_->forward()[0] ? head_->forward()[0]->item : nullptr; }

// The first node has the head as predecessor on each of its levels, so no search is needed.
bool SortedSet::removeFirst() {
  Node* node = head_->forward()[0];
  if (!node) return false;
  Node* predecessors[kMaxLevels];
  for (Node*& p : predecessors) p = head_;
  unlinkNode(node, predecessors);
  return true;
}

void SortedSet::clear() {
  Node* node = head_->forward()[0];
  for (int level = 0; level < kMaxLevels; ++level) head_->forward()[level] = nullptr;
  count_ = 0;
  topLevel_ = 0;
  // Released after the set is empty: a release may run code that looks at it.
  while (node) {
    Node* next = node->forward()[0];
    RefObject* item = node->item;
    baseFree(node);
    release_(item);
    node = next;
  }
}

// The next pointer is read after the visit, from a node that a removal would have freed.
void SortedSet::forEach(SetVisitFn visit, void* user) const {
  for (Node* n = head_->forward()[0]; n; n = n->forward()[0]) {
    if (!visit(n->item, user)) return;
  }
}

// The copy is fixed before the first visit: items removed by an earlier visit are still visited,
// and items inserted meanwhile are not.
void SortedSet::forEachSafe(SetVisitFn visit, void* user, ItemRetainFn retain, ItemReleaseFn release) const {
  ObjectList copy(retain, release);
  for (Node* n = head_->forward()[0]; n; n = n->forward()[0]) {
    if (copy.append(n->item) < 0) break;
  }
  while (copy.count() > 0) {
    bool goOn = visit(copy.first(), user);
    copy.removeFirst();
    if (!goOn) break;
  }
}

// On failure the items already appended stay in the list.
bool SortedSet::toList(ObjectList* list) const {
  if (!list) return false;
  int32_t before = list->count();
  for (Node* n = head_->forward()[0]; n; n = n->forward()[0]) {
    if (list->append(n->item) < 0) break;
  }
  return list->count() - before == count_;
}

// Items inserted before a failure stay in the set.
bool SortedSet::insertAllFromList(const ObjectList* list) {
  if (!list) return false;
  for (int32_t h = list->next(0); h > 0; h = list->next(h)) {
    if (!insert(list->itemAt(h))) return false;
  }
  return true;
}

namespace {
struct InsertAllState {
  SortedSet* target;
  bool result;
};
bool insertIntoTarget(RefObject* item, void* user) {
  auto* state = static_cast<InsertAllState*>(user);
  state->result = state->target->insert(item);
  return state->result;
}
}  // namespace

// Inserting a plain set into itself would double its items, hence the early return. The walk holds
// its own references, whatever callbacks either set uses.
bool SortedSet::insertAllFromSet(const SortedSet* other) {
  if (!other) return false;
  if (other == this) return true;
  InsertAllState state{this, true};
  other->forEachSafe(insertIntoTarget, &state, retainRef, releaseRef);
  return state.result;
}

UniqueSortedSet::UniqueSortedSet(KeyLessFn less, KeyEqualFn equal, ItemRetainFn retain, ItemReleaseFn release)
    : SortedSet(less, equal, retain, release) {
  setUnique();
}

// Null is accepted for both; an `IntMapEntry` has no key object.
MapEntry::MapEntry(RefObject* key, RefObject* value) : key_(retained(key)), value_(retained(value)) {}

MapEntry::~MapEntry() {
  releaseAndClear(value_);
  releaseAndClear(key_);
}

SortedMap::SortedMap(KeyLessFn less, KeyEqualFn equal) : UniqueSortedSet(less, equal, retainRef, releaseRef) {}

MapEntry* SortedMap::makeEntry(const void* key, RefObject* value) {
  return new MapEntry(const_cast<RefObject*>(static_cast<const RefObject*>(key)), value);
}

// The entry counts 1 when made and 2 once inserted, so the release leaves the set as its owner. If
// the insert fails, the release frees the entry together with its references to key and value. An
// equal key has its whole entry replaced, key object included.
bool SortedMap::setEntry(RefObject* value, const void* key) {
  MapEntry* entry = makeEntry(key, value);
  if (!entry) return false;
  bool inserted = insert(entry);
  entry->release();
  return inserted;
}

bool SortedMap::set(RefObject* value, RefObject* key) { return setEntry(value, key); }

// A stored null value looks the same as an absent key; `contains` tells them apart.
RefObject* SortedMap::get(const void* key) const {
  auto* entry = static_cast<MapEntry*>(find(key));
  return entry ? entry->value() : nullptr;
}

namespace {
struct MapVisitState {
  MapVisitFn visit;
  IntMapVisitFn intVisit;
  void* user;
};
// Exactly one of the two callbacks is set. `intVisit` also vouches for the cast, as only `IntMap`
// sets it.
bool visitMapEntry(RefObject* item, void* user) {
  auto* state = static_cast<MapVisitState*>(user);
  auto* entry = static_cast<MapEntry*>(item);
  if (state->intVisit) return state->intVisit(static_cast<IntMapEntry*>(entry)->intKey(), entry->value(), state->user);
  return state->visit(entry->keyObject(), entry->value(), state->user);
}
}  // namespace

void SortedMap::forEach(MapVisitFn visit, void* user) const {
  MapVisitState state{visit, nullptr, user};
  SortedSet::forEach(visitMapEntry, &state);
}

// Retaining an entry keeps its key and value alive through the visit. If a visit replaces a later
// key's value, the walk still delivers the old one.
void SortedMap::forEachSafe(MapVisitFn visit, void* user) const {
  MapVisitState state{visit, nullptr, user};
  SortedSet::forEachSafe(visitMapEntry, &state, retainRef, releaseRef);
}

IntMap::IntMap() : SortedMap(uint64KeyLess, uint64KeyEqual) {}

MapEntry* IntMap::makeEntry(const void* key, RefObject* value) {
  return makeIntEntry(*static_cast<const uint64_t*>(key), value);
}

// An override must return an `IntMapEntry` or a subclass, because the integer walks cast to it.
MapEntry* IntMap::makeIntEntry(uint64_t key, RefObject* value) { return new IntMapEntry(key, value); }

void IntMap::forEach(IntMapVisitFn visit, void* user) const {
  MapVisitState state{nullptr, visit, user};
  SortedSet::forEach(visitMapEntry, &state);
}

void IntMap::forEachSafe(IntMapVisitFn visit, void* user) const {
  MapVisitState state{nullptr, visit, user};
  SortedSet::forEachSafe(visitMapEntry, &state, retainRef, releaseRef);
}

}  // namespace qz::net::rtmfp
