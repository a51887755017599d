// One player's legacy layer: heap and collection, conversions, calls,
// member reads with the prototype walk, and the global object.
#include "player/legacy/LegacyRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "memory/base/CodePages.h"
#include "memory/base/LegacyNumberText.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyGlobals.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "vm/core/ScriptValue.h"

namespace qz::legacy {

/// Keeps the ActionScript 3 values of kind-39 objects alive for the VM's collector.
class LegacyScriptValueRoot final : public CollectorRoot {
 public:
  LegacyScriptValueRoot(GC* gc, LegacyRuntime& runtime) : CollectorRoot(gc, Kind::Exact), runtime_(runtime) {}
  bool trace(GC* gc, size_t) override {
    // The runtime is asked for the values at each trace, so this root keeps no list that could go
    // stale.
    runtime_.forEachScriptValue([&](uint64_t v) { gc->shadeValue(v); });
    return false;
  }

 private:
  LegacyRuntime& runtime_;
};

/// Shades, for the player's collector, every collected block a legacy place holds.
class LegacyStringRoot final : public CollectorRoot {
 public:
  LegacyStringRoot(GC* gc, LegacyRuntime& runtime) : CollectorRoot(gc, Kind::Exact), runtime_(runtime) {}
  bool trace(GC* gc, size_t) override {
    runtime_.traceCollected(gc);
    return false;
  }

 private:
  LegacyRuntime& runtime_;
};

/// Before each sweep of the player's collector, the name table forgets the
/// names that died, so that interning never hands out a dying one.
class LegacyNamePruner final : public GCEventListener {
 public:
  LegacyNamePruner(GC* gc, LegacyNames& names) : GCEventListener(gc), names_(names) {}
  void presweep() override { names_.pruneUnmarked(); }

 private:
  LegacyNames& names_;
};

namespace {

// How many new objects, strings, doubles and cells together make a collection due; maybeCollect
// does nothing below it.
constexpr size_t kLegacyCollectEvery = 4096;

// `h` retained while its movie is there; null otherwise.
TimelineHandle* retainedIfLive(TimelineHandle* h) {
  if (!h || !h->timeline) return nullptr;
  h->retain();
  return h;
}

}  // namespace

// Retains the new object before releasing the old one, so that a reset to the same object cannot
// drop its count to zero in between. While it holds an object the reference is listed in the
// runtime's refs_, from which collect marks and which the destructor empties.
void LegacyObjectRef::reset(LegacyObject* o) {
  if (o) {
    o->retain();
    o->runtime().refs_.insert(this);
  }
  if (object_) {
    object_->release();
    // Within one runtime the entry has to stay: the insert above found it already there, and
    // erasing it would leave a live reference that collect does not mark from.
    if (!o || &o->runtime() != &object_->runtime()) object_->runtime().refs_.erase(this);
  }
  object_ = o;
}

LegacyRuntime::LegacyRuntime(GC* gc) : stack_(std::make_unique<LegacyValueStack>()) {
  // Undefined stands for a cached integer string that is not made yet; toStringValue sees that it
  // does not fit and makes it on first use.
  std::fill(std::begin(smallIntegers_), std::end(smallIntegers_), kLegacyUndefined);
  // Without a GC none of these exist, enteredCollector gives null, and the blocks come from plain
  // new and are freed by this heap's own sweep.
  if (gc) {
    scriptRoot_ = std::make_unique<LegacyScriptValueRoot>(gc, *this);
    stringRoot_ = std::make_unique<LegacyStringRoot>(gc, *this);
    namePruner_ = std::make_unique<LegacyNamePruner>(gc, names_);
    names_.setCollector(gc);
  }
  // The version comes before the first object because newString reads it for a string's eightBit
  // flag. global_ then takes hold of the object before buildGlobal fills it, since
  // linkToGlobalClass, used in there, looks classes up on the current global object.
  setRootVersion(10);
  global_.reset(newObject(16));
  buildGlobal(global_.get());
}

// Goes in order of dependence: holders of objects let go first, then all objects are finalised
// while their neighbours are still allocated, then the objects are deleted, and last the strings,
// doubles, cells and handles they may point to.
LegacyRuntime::~LegacyRuntime() {
  objectNotices = nullptr;  // the teardown's frees are nobody's news
  TimelineHandle::release(ruleMovie_);
  TimelineHandle::release(codeMovie_);
  externalCallbacks_.reset();
  textVariables_.reset();
  scriptRoot_.reset();
  global_.reset(nullptr);
  classes_.reset();
  // Emptied without a release, since the objects are deleted below whatever their count. A
  // reference that outlives the runtime then finds null in its own reset and touches neither the
  // object nor this set.
  for (LegacyObjectRef* ref : refs_) ref->object_ = nullptr;
  refs_.clear();
  for (auto& [clip, entry] : movieObjects_) TimelineHandle::release(entry.handle);
  movieObjects_.clear();
  for (LegacyObject* o : objects_) o->finalize();
  for (LegacyObject* o : objects_) delete o;
  // The collected blocks are the collector's and go at its next sweep; a
  // cell among them must not name what this heap frees now.
  for (LegacyBoundCell* c : collectedCells_) c->name = c->held = kLegacyUndefined;
  namePruner_.reset();
  stringRoot_.reset();
  for (LegacyString* s : strings_) delete s;
  for (LegacyBoxedDouble* d : doubles_) delete d;
  for (LegacyBoundCell* c : cells_) delete c;
  for (LegacyTargetHandle* h : targetHandles_) delete h;
  names_.setCollector(nullptr);
}

// A write barrier: a value stored while the collector is marking could be missed if the root was
// traced already. Outside marking nothing is needed, as the next trace finds the value through
// forEachScriptValue.
void LegacyRuntime::noteScriptValue(uint64_t value) {
  GC* gc = scriptRoot_ ? scriptRoot_->gc() : nullptr;
  if (gc && gc->isMarking()) gc->shadeValue(value);
}

// True means a count was taken and the caller owes one uncountScriptValue. Without a collector, or
// for a value that is not counted, nothing is taken and the result is false.
bool LegacyRuntime::countScriptValue(uint64_t value) {
  GC* gc = scriptRoot_ ? scriptRoot_->gc() : nullptr;
  if (!gc || !isCountedValue(value)) return false;
  uintptr_t word = static_cast<uintptr_t>(value & ~kTagMask);
  retainCountedRef(&word);
  return true;
}

void LegacyRuntime::uncountScriptValue(uint64_t value) {
  // Finalisers run in the middle of collect. A release asked for then waits in the list, and
  // collect performs it once its own lists are consistent again.
  if (collecting_) {
    uncountAfterCollect_.push_back(value);
    return;
  }
  // A collector detached or gone frees the object with its own sweep.
  GC* gc = scriptRoot_ ? scriptRoot_->gc() : nullptr;
  if (!gc) return;
  uintptr_t word = static_cast<uintptr_t>(value & ~kTagMask);
  releaseCountedRef(&word);
}

// From here on countScriptValue refuses and uncountScriptValue returns early, as both look for the
// collector through scriptRoot_. The string root stays, so the collected blocks of this heap are
// still shaded.
void LegacyRuntime::detachCollector() {
  scriptRoot_.reset();
  flushActionQueues();
}

// Puts the version state to what holds outside any action context. The closing applyScriptRule has
// the last word on case sensitivity: with a rule movie in force, that movie's version decides and
// not the new root version.
void LegacyRuntime::setRootVersion(int32_t swfVersion) {
  rootVersion_ = swfVersion;
  version_.executingVersion = swfVersion;
  version_.rootCaseSensitive = swfVersion >= 7;
  version_.inActionContext = false;
  version_.preFive = false;
  applyScriptRule();
}

SwfContent* LegacyRuntime::scriptRuleMovie() const { return ruleMovie_ ? ruleMovie_->timeline : nullptr; }
SwfContent* LegacyRuntime::runningCodeMovie() const { return codeMovie_ ? codeMovie_->timeline : nullptr; }

// A handle outlives its movie and then has a null timeline, so a rule movie that went away falls
// back to the root version without anyone clearing ruleMovie_.
int32_t LegacyRuntime::scriptRuleVersion() const {
  SwfContent* movie = scriptRuleMovie();
  return movie && clipHost_ ? clipHost_->swfVersion(movie) : rootVersion_;
}

void LegacyRuntime::applyScriptRule() { version_.rootCaseSensitive = scriptRuleVersion() >= 7; }

// Uses one movie for both roles, the one whose version sets the rules and the one whose code runs.
// A scope enters once; a second call, a null movie or one already gone changes nothing, and for a
// scope never entered exit has nothing to undo.
void LegacyRuntime::ScriptMovieScope::enter(LegacyRuntime& rt, SwfContent* movie) {
  if (rt_ || !movie || !rt.clipHost_) return;
  TimelineHandle* handle = rt.clipHost_->handleOf(movie);
  if (!handle || !handle->timeline) return;
  rt_ = &rt;
  savedRule_ = rt.ruleMovie_;
  savedCode_ = rt.codeMovie_;
  // Retained twice because exit releases ruleMovie_ and codeMovie_ separately. The previous
  // handles move into the saved fields together with the counts they carry.
  handle->retain();
  handle->retain();
  rt.ruleMovie_ = handle;
  rt.codeMovie_ = handle;
  rt.applyScriptRule();
}

// Asks the running movie first, then the clip named with the code, and last the host by address
// alone. Generated code and code without an address belong to no movie, and a closing player is
// not searched.
SwfContent* LegacyRuntime::movieForCode(const Code& code) const {
  if (!clipHost_ || code.generated || !code.address || (player_ && player_->isClosing())) return nullptr;
  if (SwfContent* running = runningCodeMovie(); running && clipHost_->movieHoldingCode(running, code.address))
    return running;
  if (SwfContent* own = code.clip ? clipHost_->movieHoldingCode(code.clip, code.address) : nullptr) return own;
  return clipHost_->movieHoldingCode(code.address);
}

void LegacyRuntime::ScriptMovieScope::enterForCode(LegacyRuntime& rt, SwfContent* ruleMovie, const Code& code) {
  if (rt_ || !rt.clipHost_) return;
  TimelineHandle* rule = ruleMovie ? rt.clipHost_->handleOf(ruleMovie) : nullptr;
  // Has to run before codeMovie_ is replaced below, since the search starts with the movie running
  // now.
  SwfContent* codeMovie = rt.movieForCode(code);
  TimelineHandle* running = codeMovie ? rt.clipHost_->handleOf(codeMovie) : nullptr;
  rt_ = &rt;
  savedRule_ = rt.ruleMovie_;
  savedCode_ = rt.codeMovie_;
  // Unlike enter, a missing movie still takes effect here: the field becomes null and the root
  // version applies, so the outer scope's movie does not set the rules for this code.
  rt.ruleMovie_ = retainedIfLive(rule);
  rt.codeMovie_ = retainedIfLive(running);
  rt.applyScriptRule();
}

void LegacyRuntime::ScriptMovieScope::exit() {
  if (!rt_) return;
  LegacyRuntime& rt = *rt_;
  // Cleared before the releases, so that a second exit returns at once. The releases drop this
  // scope's own counts; the saved handles return with theirs and need no retain.
  rt_ = nullptr;
  TimelineHandle::release(rt.ruleMovie_);
  TimelineHandle::release(rt.codeMovie_);
  // A saved movie that went meanwhile leaves the root's rules.
  rt.ruleMovie_ = savedRule_;
  rt.codeMovie_ = savedCode_;
  savedRule_ = savedCode_ = nullptr;
  rt.applyScriptRule();
}

// --- Heap ---------------------------------------------------------------------------------

void LegacyRuntime::adopt(LegacyObject* o) {
  // The index is the object's place in objects_, taken before the push so that the two agree.
  // collect rebuilds the whole map after it has dropped objects from the list.
  objectIndex_[o] = objects_.size();
  objects_.push_back(o);
  ++madeSinceCollect_;
}

// `o` serves as a key and is not dereferenced, so a pointer to an object that may be gone can be
// asked about. A newer object at the same address also answers true.
bool LegacyRuntime::owns(const LegacyObject* o) const { return objectIndex_.count(o) != 0; }

// Gives the collector while it is the current one. Otherwise the allocators below use plain new
// and list the block in this heap, which is why each kind of block has two homes.
GC* LegacyRuntime::enteredCollector() const {
  GC* gc = stringRoot_ ? stringRoot_->gc() : nullptr;
  return gc && GC::current() == gc ? gc : nullptr;
}

// A collection may run at each allocation below: what was made before is
// young or listed, so shaded.

LegacyBoxedDouble* LegacyRuntime::newDouble(double d) {
  LegacyBoxedDouble* b = nullptr;
  if (GC* gc = enteredCollector()) {
    b = legacyNewCollectedDouble(gc);
    // Nothing points at the new block yet; young_ keeps it shaded until the next collect, by which
    // time it has to be stored in a place that is traced.
    young_.push_back(legacyWordOf(b, LegacyTag::kBoxedDouble));
  } else {
    b = new LegacyBoxedDouble();
    doubles_.push_back(b);
  }
  b->value = d;
  ++madeSinceCollect_;
  return b;
}

LegacyString* LegacyRuntime::newString(const std::string& text) {
  LegacyString* s = nullptr;
  if (GC* gc = enteredCollector()) {
    s = legacyNewCollectedString(gc, false);
    young_.push_back(legacyWordOf(s, LegacyTag::kString));
  } else {
    s = new LegacyString();
    strings_.push_back(s);
  }
  s->text = text;
  // Records whether the string was made under rules below SWF 6. toStringValue compares the flag
  // and toCStringCopy picks the output encoding by it; the text itself is UTF-8 either way.
  s->eightBit = version_.executingVersion < 6;
  ++madeSinceCollect_;
  return s;
}

LegacyBoundCell* LegacyRuntime::newCell() {
  LegacyBoundCell* c = nullptr;
  // A cell lives until a collection point finds no place holding it.
  if (GC* gc = enteredCollector()) {
    c = legacyNewCollectedCell(gc);
    // This list is itself shaded by traceCollected, so a cell needs no entry in young_.
    collectedCells_.push_back(c);
  } else {
    c = new LegacyBoundCell();
    cells_.push_back(c);
  }
  ++madeSinceCollect_;
  return c;
}

// Removes the first entry with this address, so a place registered twice needs two removals. An
// unknown place is ignored.
void LegacyRuntime::removeRoot(LegacyValue* place) {
  for (size_t i = 0; i < roots_.size(); ++i) {
    if (roots_[i] == place) {
      roots_.erase(roots_.begin() + long(i));
      return;
    }
  }
}

// Objects and bound cells carry counts; strings, names and doubles live by marking and pass
// through without effect. A word below 8 has no pointer part above its tag and must not be
// dereferenced.
void LegacyRuntime::retainValue(LegacyValue v) {
  if (v < 8) return;
  if (legacyTagOf(v) == LegacyTag::kObject) static_cast<LegacyObject*>(legacyRawPointer(v))->retain();
  else if (legacyTagOf(v) == LegacyTag::kBoundCell) ++static_cast<LegacyBoundCell*>(legacyRawPointer(v))->count;
}

void LegacyRuntime::releaseValue(LegacyValue v) {
  if (v < 8) return;
  if (legacyTagOf(v) == LegacyTag::kObject) {
    static_cast<LegacyObject*>(legacyRawPointer(v))->release();
  } else if (legacyTagOf(v) == LegacyTag::kBoundCell) {
    auto* c = static_cast<LegacyBoundCell*>(legacyRawPointer(v));
    // Stops at zero instead of wrapping. Reaching zero frees nothing here: collect decides by the
    // mark whether a cell goes.
    if (c->count) --c->count;
  }
}

void LegacyRuntime::mark(LegacyValue v) {
  if (v < 8) return;
  switch (legacyTagOf(v)) {
    case LegacyTag::kBoxedDouble:
      static_cast<LegacyBoxedDouble*>(legacyRawPointer(v))->marked = true;
      break;
    case LegacyTag::kString:
    case LegacyTag::kName:
      static_cast<LegacyString*>(legacyRawPointer(v))->marked = true;
      break;
    case LegacyTag::kObject:
      markObject(static_cast<LegacyObject*>(legacyRawPointer(v)));
      break;
    case LegacyTag::kTarget:
      // Weak: the handle stays, not its object.
      static_cast<LegacyTargetHandle*>(legacyRawPointer(v))->marked_ = true;
      break;
    case LegacyTag::kBoundCell: {
      auto* c = static_cast<LegacyBoundCell*>(legacyRawPointer(v));
      // Also ends cycles, such as a cell that holds an object whose slot holds the same cell.
      if (c->marked) break;
      c->marked = true;
      mark(c->name);
      mark(c->held);
      break;
    }
    default:
      break;
  }
}

// Walks directly linked objects with a work list instead of recursion, so that a long chain of
// prototypes or members does not use up the native stack.
void LegacyRuntime::markObject(LegacyObject* root) {
  std::vector<LegacyObject*> work{root};
  while (!work.empty()) {
    LegacyObject* o = work.back();
    work.pop_back();
    // The mark is tested when an object is taken off the list, so one that was pushed several
    // times is scanned once and cycles come to an end. Null entries, as from an empty reference,
    // are dropped here too.
    if (!o || o->marked_) continue;
    o->marked_ = true;
    for (uint32_t i = 0; i < o->slotCount_; ++i) {
      if (o->slots_[i].name) o->slots_[i].name->marked = true;
    }
    if (o->prototype_) work.push_back(o->prototype_);
    if (const auto& e = o->extension_; e && e->accessors) {
      e->accessors->forEach([&](LegacyString* key, void*) { key->marked = true; });
    }
    if (const auto& e = o->extension_; e && e->targetHandle) e->targetHandle->marked_ = true;
    forEachValueOf(o, [&](LegacyValue v) {
      // Just words tagged as objects go on the work list. The others go through mark, which for a
      // bound cell marks the cell as well as its contents; an unmarked cell would be emptied by
      // collect although an object still holds it.
      if (LegacyObject* child = legacyObjectOf(v); child && legacyTagOf(v) == LegacyTag::kObject) {
        work.push_back(child);
      } else {
        mark(v);
      }
      if (legacyTagOf(v) == LegacyTag::kBoundCell) mark(v);
    });
  }
}

// Serves both this heap's marking and the shading for the player's collector, so a new value field
// of an object has to be visited here for either to see it. Slot names, accessor keys and the
// prototype pointer are not visited; callers handle those they need.
template <class F>
void LegacyRuntime::forEachValueOf(LegacyObject* o, F visit) {
  for (uint32_t i = 0; i < o->slotCount_; ++i) visit(o->slots_[i].value);
  visit(o->superLink_);
  if (const auto& e = o->extension_) {
    visit(e->boundName);
    if (e->nativeTrace) {
      // The hook takes a function and a context pointer, so the lambda captures nothing and casts
      // the context back to the visitor. `visit` is a local of this call, so the hook must not
      // keep the pointer.
      e->nativeTrace(o, e->nativeData, [](void* c, LegacyValue v) { (*static_cast<F*>(c))(v); }, &visit);
    }
    if (e->accessors) {
      e->accessors->forEach([&](LegacyString*, void* r) {
        auto* record = static_cast<LegacyAccessorRecord*>(r);
        visit(record->getter);
        visit(record->setter);
        visit(record->watchCallback);
        visit(record->watchUserData);
      });
    }
  }
}

// Must cover each place where this heap can hold a collected block. A new kind of place needs a
// line here, and one in collect if it is a root, or the block it holds is freed while still in
// use.
void LegacyRuntime::traceCollected(GC* gc) {
  auto shade = [gc](LegacyValue v) { legacyShadeValue(gc, v); };
  // Every live object, reached or not: only `collect` decides that an object is gone.
  for (LegacyObject* o : objects_) {
    forEachValueOf(o, shade);
    for (uint32_t i = 0; i < o->slotCount_; ++i) legacyShadeName(gc, o->slots_[i].name);
    if (const auto& e = o->extension_; e && e->accessors) {
      e->accessors->forEach([gc](LegacyString* key, void*) { legacyShadeName(gc, key); });
    }
  }
  // Plain cells are not the collector's blocks but can hold some, so their contents are shaded;
  // the collected cells below are shaded as blocks themselves.
  for (LegacyBoundCell* c : cells_) {
    shade(c->name);
    shade(c->held);
  }
  for (LegacyBoundCell* c : collectedCells_) shade(legacyWordOf(c, LegacyTag::kBoundCell));
  for (uint32_t i = 0; i < stack_->count(); ++i) shade(stack_->data()[i]);
  for (LegacyValue* place : roots_) shade(*place);
  for (LegacyValue v : smallIntegers_) shade(v);
  for (LegacyValue v : young_) shade(v);
  for (LegacyString* name : clipPropertyNames_) legacyShadeName(gc, name);
  for (LegacyString* name : scriptNames_) legacyShadeName(gc, name);
  traceTextVariables(gc);
  names_.trace(gc);
}

// Marks from the roots, empties unreached cells, finalises and deletes unreached objects, then
// sweeps the rest. It needs a moment when no native code holds an unrooted value, because young_
// is not marked from and is cleared at the end. A nested call, say from a finaliser, returns at
// once.
void LegacyRuntime::collect() {
  if (collecting_) return;
  collecting_ = true;
  madeSinceCollect_ = 0;
  pruneMovieObjects();
  // Counted references are the roots for objects held from native code. The count itself is not
  // consulted when the dead are chosen: an object retained without a LegacyObjectRef or another
  // root is still collected.
  for (LegacyObjectRef* ref : refs_) markObject(ref->object_);
  for (LegacyString* name : clipPropertyNames_) {
    if (name) name->marked = true;
  }
  for (LegacyString* name : scriptNames_) {
    if (name) name->marked = true;
  }
  for (uint32_t i = 0; i < stack_->count(); ++i) mark(stack_->data()[i]);
  for (LegacyValue* place : roots_) mark(*place);
  for (LegacyValue v : smallIntegers_) mark(v);
  markDeferredCalls();
  markTextVariables();
  // Unreached cells let go of what they hold while it is still there.
  GC* gc = stringRoot_ ? stringRoot_->gc() : nullptr;
  for (auto* list : {&cells_, &collectedCells_}) {
    for (LegacyBoundCell* c : *list) {
      if (c->marked) continue;
      // Done before objects are deleted, as the release may touch an object that dies in this same
      // collection. The cell is then emptied, because a collected cell's memory can outlast that
      // object until the player's collector sweeps.
      releaseValue(c->held);
      legacyCellStore(gc, &c->held, kLegacyUndefined);
      legacyCellStore(gc, &c->name, kLegacyUndefined);
    }
  }
  // Unreached objects: finalise all first, so none sees a freed neighbour.
  std::vector<LegacyObject*> kept, dead;
  // Splits by mark and keeps the order of the survivors. An object still alive here may be named
  // by a dead one, which is why finalising and deleting are two separate passes.
  for (LegacyObject* o : objects_) (o->marked_ ? kept : dead).push_back(o);
  for (LegacyObject* o : dead) o->finalize();
  // Off the list before they go, so that a trace for the player's collector never walks a freed one.
  objects_ = std::move(kept);
  for (LegacyObject* o : dead) delete o;
  sweepTargetHandles();
  objectIndex_.clear();
  for (size_t i = 0; i < objects_.size(); ++i) {
    // Marks are cleared on the survivors, since markObject skips a marked object and the next
    // collection would otherwise not scan its members.
    objects_[i]->marked_ = false;
    objectIndex_[objects_[i]] = i;
  }
  // Compacts in place: kept items move to the front in their old order with the mark cleared for
  // the next round, and the tail is cut off. With the first and third of four items marked, n ends
  // at 2.
  auto sweep = [](auto& list) {
    size_t n = 0;
    for (auto* item : list) {
      if (item->marked) {
        item->marked = false;
        list[n++] = item;
      } else {
        delete item;
      }
    }
    list.resize(n);
  };
  sweep(strings_);
  sweep(doubles_);
  sweep(cells_);
  // The player's collector frees the unreached cells once nothing shades them.
  std::erase_if(collectedCells_, [](LegacyBoundCell* c) {
    const bool dead = !c->marked;
    c->marked = false;
    return dead;
  });
  names_.sweep();
  // No uncounted temporary lives across a safe point: the young blocks are
  // held by the places above or free for the player's collector.
  young_.clear();
  names_.endYoung();
  collecting_ = false;
  // Worked off with collecting_ already false, so that each uncount is carried out and not queued
  // again. The swap to a local list keeps the loop intact should a release lead to another
  // collection.
  std::vector<uint64_t> due;
  due.swap(uncountAfterCollect_);
  for (uint64_t v : due) uncountScriptValue(v);
}

void LegacyRuntime::maybeCollect() {
  // Both depths must be zero, since a call in progress may hold values in native locals that
  // collect does not see. madeSinceCollect_ keeps counting meanwhile, so an overdue collection
  // runs at the first check made outside script.
  if (madeSinceCollect_ >= kLegacyCollectEvery && callDepth_ == 0 && entryDepth_ == 0) collect();
}

// --- Values -------------------------------------------------------------------------------

LegacyValue LegacyRuntime::string(const std::string& text) { return legacyWordOf(newString(text), LegacyTag::kString); }

LegacyValue LegacyRuntime::number(double d) {
  int32_t i = 0;
  // Whole numbers in the integer range are packed into the word and allocate nothing: 3.0 becomes
  // the integer 3, while 3.5 gets a boxed double.
  if (legacyDoubleAsInteger(d, &i)) return legacyIntegerWord(i);
  return legacyWordOf(newDouble(d), LegacyTag::kBoxedDouble);
}

LegacyValue LegacyRuntime::bind(LegacyValue value, LegacyValue name) {
  // Without a proper name the bare value comes back. legacyHeld takes off a cell that already
  // surrounds the value, here and below, so that cells do not nest.
  if (!legacyValueIsName(name)) return legacyHeld(value);
  LegacyBoundCell* c = newCell();
  // A collected cell is stored to with its collector, a plain one with null. The held value is
  // counted once it is in the cell, to match the releaseValue in collect.
  GC* gc = c->collected ? stringRoot_->gc() : nullptr;
  legacyCellStore(gc, &c->name, name);
  legacyCellStore(gc, &c->held, legacyHeld(value));
  retainValue(c->held);
  return legacyWordOf(c, LegacyTag::kBoundCell);
}

void LegacyRuntime::bindPlace(LegacyValue* place, LegacyValue name) {
  // A named place gets a fresh cell around its value. Without a name, a cell in the place is
  // replaced by what it holds, and a plain value is left alone.
  if (legacyValueIsName(name)) assign(place, bind(*place, name));
  else if (legacyTagOf(*place) == LegacyTag::kBoundCell) assign(place, legacyHeld(*place));
}

LegacyObject* LegacyRuntime::newArray(uint32_t capacity) {
  // Leaves room beside the elements for `length` and for the constructor and prototype that
  // linkToGlobalClass sets.
  LegacyObject* a = newObject(capacity + 3);
  a->setKind(LegacyKind::kArray);
  a->setMemberByCString("length", legacyIntegerWord(0), LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
  linkToGlobalClass(a, "Array");
  return a;
}

LegacyObject* LegacyRuntime::makeArgumentsObject(LegacyObject* callee, LegacyObject* caller, const LegacyValue* args,
                                                int32_t argc) {
  // The two extra places are for callee and caller. A negative argc counts as 0 here and skips the
  // loop below.
  LegacyObject* a = newArray(uint32_t(std::max(argc, 0)) + 2);
  const uint32_t hidden = LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete;
  a->setMemberByCString("callee", callee ? fromObject(callee) : kLegacyUndefined, hidden);
  a->setMemberByCString("caller", caller ? fromObject(caller) : kLegacyNull, hidden);
  for (int32_t i = 0; i < argc; ++i) a->appendElement(args[i]);
  return a;
}

// --- Conversions ----------------------------------------------------------------------------

double LegacyRuntime::toNumber(LegacyValue v, bool force) {
  v = legacyHeld(v);
  const double d = legacyDefaultNumber(version_, force);
  switch (legacyWordKind(v)) {
    case LegacyTag::kInteger:
    case LegacyTag::kBoxedDouble:
      return legacyNumberOf(v);
    case 2:   // undefined
    case 10:  // null
      return legacyUndefinedToNumber(version_, force);
    case 18:
      return (v & 32) ? 1.0 : 0.0;
    case LegacyTag::kString:
    case LegacyTag::kName: {
      const LegacyString* s = legacyStringOf(v);
      return legacyTextToNumber(s ? s->text.c_str() : "", version_, force);
    }
    case LegacyTag::kObject: {
      LegacyValue primitive = kLegacyUndefined;
      // An object is asked for its valueOf; if that gives another object, the default number is
      // the answer. The primitive is converted without force, so a valueOf that gives undefined
      // reads as 0 below SWF 7 rules even in a forced call.
      if (!toPrimitive(v, &primitive, 1)) return d;
      return toNumber(primitive, false);
    }
    default:
      return d;
  }
}

bool LegacyRuntime::toBoolean(LegacyValue v) {
  v = legacyHeld(v);
  switch (legacyWordKind(v)) {
    case LegacyTag::kTarget:
    case LegacyTag::kObject:
      // Objects are true without a call to valueOf, so a Boolean object that wraps false is true
      // as well. A word that is just the tag, with no pointer, is false.
      return v >= 8;
    case LegacyTag::kString:
    case LegacyTag::kName: {
      const LegacyString* s = legacyStringOf(v);
      return legacyTextToBoolean(s ? s->text.c_str() : "", version_);
    }
    case LegacyTag::kInteger:
    case LegacyTag::kBoxedDouble:
      return legacyNumberToBoolean(legacyNumberOf(v));
    case 18:
      return (v & 32) != 0;
    default:
      return false;
  }
}

std::string LegacyRuntime::toText(LegacyValue v) {
  v = legacyHeld(v);
  switch (legacyWordKind(v)) {
    case LegacyTag::kInteger:
      return std::to_string(legacyIntegerOf(v));
    case LegacyTag::kBoxedDouble: {
      char buffer[kLegacyNumberTextCapacity];
      formatLegacyNumber(legacyNumberOf(v), buffer);
      return buffer;
    }
    case 2:
      return legacyUndefinedText(version_);
    case 10:
      return "null";
    case 18:
      return legacyBooleanText((v & 32) != 0, version_);
    case LegacyTag::kTarget: {
      // The clip's dot path; a clip that is gone has none.
      LegacyObject* o = v >= 8 ? static_cast<LegacyTargetHandle*>(legacyRawPointer(v))->resolve(true) : nullptr;
      SwfContent* clip = o ? o->movie() : nullptr;
      return clip ? targetPathText(clip, '.') : std::string();
    }
    case LegacyTag::kString:
    case LegacyTag::kName: {
      const LegacyString* s = legacyStringOf(v);
      return s ? s->text : std::string();
    }
    case LegacyTag::kObject: {
      LegacyObject* o = legacyObjectOf(v);
      if (!o) return std::string();
      // A String object answers from its native text and runs no script. Other objects are asked
      // for toString, so this conversion can run script, and a result that is no string gives one
      // of the two fixed texts.
      if (o->kind() == LegacyKind::kString && o->hasOwnExtension() && o->extension().hasNativeText) {
        return o->extension().nativeText;
      }
      const LegacyValue r = callMethod(v, "toString", nullptr, 0);
      if (const LegacyString* s = legacyStringOf(r)) return s->text;
      return o->isCallable() ? "[type Function]" : "[type Object]";
    }
    default:
      return std::string();
  }
}

// False means the method gave another object, which is left in `out`. Hint 1 calls valueOf and 2
// toString; 0 picks toString for a Date and valueOf for the rest. A missing method gives
// undefined, which counts as a primitive.
bool LegacyRuntime::toPrimitive(LegacyValue v, LegacyValue* out, int32_t hint) {
  LegacyObject* o = legacyObjectOf(v);
  if (!o) {
    *out = v;
    return true;
  }
  if (hint == 0) hint = o->kind() == LegacyKind::kDate ? 2 : 1;
  *out = callMethod(v, hint == 2 ? "toString" : "valueOf", nullptr, 0);
  return !legacyObjectOf(*out);
}

LegacyValue LegacyRuntime::toStringValue(LegacyValue v) {
  const LegacyValue held = legacyHeld(v);
  const bool eightBit = version_.executingVersion < 6;
  // A string is reused when its eightBit flag matches the executing version. One made under the
  // other rule is copied, so that the result carries the flag toCStringCopy will go by.
  auto fits = [eightBit](LegacyValue s) {
    const LegacyString* t = legacyStringOf(s);
    return t && t->eightBit == eightBit;
  };
  const uint32_t tag = legacyTagOf(held);
  if ((tag == LegacyTag::kString || tag == LegacyTag::kName) && fits(held)) return held;
  if (tag == LegacyTag::kInteger) {
    const int32_t i = legacyIntegerOf(held);
    // Integers inside the table share one string each, which saves an allocation per conversion;
    // -1 and numbers past the table get a new string each time.
    if (i >= 0 && i < kSmallIntegerStrings) {
      // Replaced when the executing code page changed since it was made.
      if (!fits(smallIntegers_[i])) smallIntegers_[i] = string(std::to_string(i));
      return smallIntegers_[i];
    }
  }
  // NOTE: String objects keep their text as native text, not as a string value.
  return string(toText(v));
}

std::optional<std::string> LegacyRuntime::toUtf8Copy(LegacyValue v) const {
  const LegacyString* s = legacyStringOf(v);
  // A value that is no string gives empty text, while an empty string gives no text at all, so
  // callers have to test the optional before using it.
  if (!s) return std::string();
  if (s->text.empty()) return std::nullopt;
  return s->text;
}

std::optional<std::string> LegacyRuntime::toCStringCopy(LegacyValue v) const {
  std::optional<std::string> text = toUtf8Copy(v);
  const LegacyString* s = legacyStringOf(v);
  // Text from SWF 6 or later leaves as UTF-8. An eightBit string goes back to the system code
  // page, the reverse of the decoding in Player::setVariableFromCString; the encoder's copy is
  // freed here.
  if (!text || !s || !s->eightBit) return text;
  char* bytes = systemEncodingCopy(text->c_str(), NativeCodePage::WindowsLatin1);
  std::string out = bytes ? bytes : "";
  runtimeFree(bytes);
  return out;
}

// Calls no valueOf on an object: a Number object gives its stored double, and other objects give 0
// with a warning if a sink is set. The double's bytes sit in the native data pointer itself, as
// toObject writes them.
double LegacyRuntime::toNumberStrict(LegacyValue v) {
  LegacyObject* o = legacyObjectOf(v);
  if (!o) return toNumber(v);
  if (o->kind() == LegacyKind::kNumber) {
    double d = 0;
    std::memcpy(&d, &o->extension().nativeData, sizeof d);
    return d;
  }
  if (warningSink) warningSink("Parameters of type Object are no longer coerced into the required primitive type - number.\n");
  return 0;
}

// `cString` changes just the wording of the warning. String objects still convert, through their
// native text when they have one.
std::string LegacyRuntime::toTextStrict(LegacyValue v, bool cString) {
  LegacyObject* o = legacyObjectOf(v);
  if (!o || o->kind() == LegacyKind::kString) return toText(v);
  if (warningSink) {
    warningSink(cString ? "Parameters of type Object are no longer coerced into the required type - String.\n"
                        : "Parameters of type Object are no longer coerced into the required primitive type - string.\n");
  }
  return std::string();
}

void LegacyRuntime::objectToStringInPlace(LegacyValue* v) {
  // Replacing the word means the object's toString runs once: a later toText on the same place
  // finds a string and calls no script.
  if (legacyObjectOf(*v)) *v = string(toText(*v));
}

void LegacyRuntime::objectToNumberInPlace(LegacyValue* v) {
  if (legacyObjectOf(*v)) *v = number(toNumber(*v));
}

// --- Calls ----------------------------------------------------------------------------------

LegacyValueStack& LegacyRuntime::stack() { return *stack_; }

LegacyValue LegacyRuntime::callFunction(LegacyValue function, LegacyValue thisValue, const LegacyValue* args,
                                        int32_t argc, bool construct, void* scriptObject) {
  LegacyObject* f = legacyObjectOf(function);
  // The result is undefined for a value that is no object, for an object without a native
  // function, and for every call once scriptStop_ is set.
  if (!f || scriptStop_ || !f->nativeFunction()) return kLegacyUndefined;
  // The callee gets its own copy because natives convert arguments in place, as class 3 does, and
  // the caller's array is const. The copy also stays valid if the value stack grows and moves
  // during the call.
  std::vector<LegacyValue> copied(args, args + argc);
  return callNative(f, thisValue, copied.data(), argc, construct, scriptObject);
}

LegacyValue LegacyRuntime::callMethod(LegacyValue thisValue, const char* name, const LegacyValue* args, int32_t argc,
                                      bool construct) {
  // Without a name the value itself is the function and `this` is undefined. With one, the method
  // is looked up on the object and receives `thisValue` as it was given.
  if (!name || !*name) return callFunction(thisValue, kLegacyUndefined, args, argc, construct);
  LegacyObject* o = legacyObjectOf(thisValue);
  if (!o) return kLegacyUndefined;
  LegacyValue method = kLegacyUndefined;
  if (!getMember(o, intern(name), &method)) return kLegacyUndefined;
  const LegacyValue r = callFunction(method, thisValue, args, argc, construct);
  requestActionFlush();
  return r;
}

void LegacyRuntime::linkToGlobalClass(LegacyObject* object, const char* className, bool protoHidden) {
  if (!object) return;
  // The class of the object's own domain.
  ContextScope scope(*this, object->owningContext());
  LegacyObject* global = currentGlobalObject();
  LegacySlot* cls = global ? global->findMemberByCString(className) : nullptr;
  if (LegacyObject* c = cls ? legacyObjectOf(cls->value) : nullptr) {
    // Taken before the constructor is stored and asked again afterwards, so that the prototype is
    // not set on an object that went away during that store.
    const std::shared_ptr<LegacyTargetHandle> alive = object->weakHandle();
    object->setMemberByCString("constructor", fromObject(c), LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
    if (LegacySlot* p = c->findMemberByCString("prototype"); p && alive->resolve()) {
      object->setPrototypeMember(p->value, protoHidden ? LegacyAttribute::kVersion6 : 0);
    }
  }
}

// Wraps a number, string or boolean in an object of its class; an object comes back as itself.
// Undefined and null have no wrapper and give nullptr, which callers have to test.
LegacyObject* LegacyRuntime::toObject(LegacyValue v) {
  const LegacyValue held = legacyHeld(v);
  if (LegacyObject* o = legacyObjectOf(held)) return o;
  const uint32_t kind = legacyWordKind(held);
  LegacyObject* made = nullptr;
  if (kind == LegacyTag::kInteger || kind == LegacyTag::kBoxedDouble) {
    made = newObject();
    made->setKind(LegacyKind::kNumber);
    const double d = legacyNumberOf(held);
    void* bits = nullptr;
    // Copied bit for bit into the native data, so 2.5 keeps its fraction; a cast would not.
    // toNumberStrict reads the bytes back the same way.
    std::memcpy(&bits, &d, sizeof d);
    made->setNativeData(bits);
    linkToGlobalClass(made, "Number");
  } else if (kind == LegacyTag::kString || kind == LegacyTag::kName) {
    made = newObject();
    made->setKind(LegacyKind::kString);
    made->setNativeText(legacyStringOf(held)->text.c_str());
    linkToGlobalClass(made, "String");
  } else if (kind == 18) {
    made = newObject();
    made->setKind(LegacyKind::kBoolean);
    made->setNativeInt((held & 32) ? 1 : 0);
    linkToGlobalClass(made, "Boolean");
  }
  // Unwrapping the cell lost the name the value was read by, so it is carried over to the new
  // object.
  if (made && legacyTagOf(v) == LegacyTag::kBoundCell) made->setBoundName(legacyValueBoundName(v));
  return made;
}

void LegacyRuntime::buildGlobal(LegacyObject* g) {
  // The classes the layer links its own objects to: each a function whose
  // "prototype" is a plain object; Object's prototype ends every chain.
  LegacyObject* objectProto = newObject();
  LegacyObject* functionProto = newObject();
  functionProto->setPrototypeMember(fromObject(objectProto));
  const uint32_t hidden = LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete;
  // Object and Function are both the Object class's constructor (native
  // class 101, index 9): called, each makes an object of its argument.
  constexpr uint32_t kObjectConstructor = 9;
  const LegacyNativeDispatcher objectNatives = &legacyObjectNatives;
  for (const char* name :
       {"Object", "Function", "Array", "Number", "String", "Boolean", "Date", "XML", "SharedObject", "MovieClip"}) {
    LegacyObject* cls = newObject();
    const bool objectClass = std::strcmp(name, "Object") == 0 || std::strcmp(name, "Function") == 0;
    cls->setNativeFunction(objectClass ? objectNatives : &legacyEmptyDispatcher);
    if (objectClass) cls->setNativeData(reinterpret_cast<void*>(uintptr_t(kObjectConstructor)));
    // Object and Function use the prototypes made above, because the other classes already link to
    // them. The rest get a fresh one chained to Object's, so a lookup on an array goes through
    // Array.prototype and then Object.prototype.
    LegacyObject* proto = std::string(name) == "Object" ? objectProto
                          : std::string(name) == "Function" ? functionProto
                                                            : newObject();
    if (proto != objectProto && proto != functionProto) proto->setPrototypeMember(fromObject(objectProto));
    cls->setMemberByCString("prototype", fromObject(proto), hidden);
    proto->setMemberByCString("constructor", fromObject(cls), hidden);
    cls->setPrototypeMember(fromObject(functionProto), LegacyAttribute::kVersion6);
    g->setMemberByCString(name, fromObject(cls), LegacyAttribute::kDontEnum);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    // One native entry serves both names and tells them apart by its native data, 0 for ASnative
    // and 1 for ASconstructor. It is linked to Function, so this has to follow the loop that makes
    // the classes.
    LegacyObject* entry = newObject();
    entry->setNativeFunction(&asNativeEntry);
    entry->setNativeData(reinterpret_cast<void*>(uintptr_t(i)));
    linkToGlobalClass(entry, "Function", true);
    g->setMemberByCString(i ? "ASconstructor" : "ASnative", fromObject(entry), LegacyAttribute::kDontEnum);
  }
  // Object.registerClass, into the table of the calling content's domain.
  if (LegacySlot* object = g->findMemberByCString("Object")) {
    LegacyObject* registerClass = newObject();
    registerClass->setNativeFunction(&legacyRegisterClass);
    linkToGlobalClass(registerClass, "Function", true);
    legacyObjectOf(object->value)->setMemberByCString("registerClass", fromObject(registerClass), LegacyAttribute::kDontEnum);
  }
  installSystemObject(g);
  // Object.prototype has no prototype of its own: its chain ends every walk.
}

// --- Trace and action queues --------------------------------------------------------------------

void LegacyRuntime::trace(const std::string& text) {
  if (traceSink) traceSink(text);
}

void LegacyRuntime::queueAction(int queue, std::function<void()> action) {
  // Queues 0 to kLateQueue are accepted; an action for any other number is dropped without notice.
  if (queue >= 0 && queue <= kLateQueue) queues_[queue].push_back(std::move(action));
}

size_t LegacyRuntime::queuedActions() const {
  size_t n = 0;
  for (const auto& q : queues_) n += q.size();
  return n;
}

// Discards actions without running them. The swap then hands what the late queue still holds to
// the main queue.
void LegacyRuntime::flushActionQueues() {
  for (int q = 0; q < kActionQueues; ++q) queues_[q].clear();
  queues_[kMainQueue].swap(queues_[kLateQueue]);
}

int32_t LegacyRuntime::nativeClassPosition(int32_t classId) {
  // The first answer is kept for the runtime's lifetime, so a class has to be in the table before
  // its position is first asked for.
  if (auto found = classCache_.find(classId); found != classCache_.end()) return found->second;
  const int32_t position = legacyNativeClassTablePosition(classId);
  classCache_[classId] = position;
  return position;
}

// --- Value stack --------------------------------------------------------------------------------

void LegacyValueStack::reserve(uint32_t n) {
  // Summed in 64 bits so that a large `n` cannot wrap round and look as if it fitted.
  const uint64_t need = uint64_t(count_) + n;
  if (values_.size() >= need) return;
  uint64_t capacity;
  // Doubles when that is enough, otherwise takes 128 or the exact need. A first push gives 128
  // places and the 129th value 256, but 1000 more on a full 128 gives 1128. The resize can move
  // the storage, so pointers from data() do not survive a push.
  if (!values_.empty() && values_.size() * 2 >= need) capacity = values_.size() * 2;
  else if (need <= 128) capacity = 128;
  else capacity = need;
  if (capacity > kMaxCapacity) legacyAbortTooLarge("value stack", capacity);
  values_.resize(size_t(capacity), kLegacyUndefined);
}

void LegacyValueStack::push(LegacyValue v) {
  reserve(1);
  values_[count_++] = v;
}

LegacyValue LegacyValueStack::pop() {
  // An empty stack gives undefined and keeps its count at zero, so an extra pop does no harm to
  // later pushes.
  if (count_ == 0) return kLegacyUndefined;
  const LegacyValue v = values_[--count_];
  // Restores the rule that places at and above the count hold undefined, so no popped value
  // lingers there.
  values_[count_] = kLegacyUndefined;
  return v;
}

}  // namespace qz::legacy
