// Interned names of the legacy layer with their partners and integers, and
// the legacy blocks that live in the player's collector.
#include "player/legacy/LegacyHeap.h"

#include <cstdio>
#include <cstdlib>

#include "memory/gc/GC.h"
#include "memory/heap/PageHeap.h"

namespace qz::legacy {

namespace {

// A string value or an interned name; the sweep runs its destructor. Names
// are traced for their partner.
struct LegacyCollectedString final : FinalizableObject, LegacyString {
  bool trace(GC* gc, size_t) override {
    if (partner && partner != this) legacyShadeName(gc, partner);
    return false;
  }
};

// Holds no pointer: a leaf without a destructor.
struct LegacyCollectedDouble final : CollectedObject, LegacyBoxedDouble {};

// Traced for its name and held value.
struct LegacyCollectedCell final : FinalizableObject, LegacyBoundCell {
  bool trace(GC* gc, size_t) override {
    legacyShadeValue(gc, name);
    legacyShadeValue(gc, held);
    return false;
  }
};

const void* collectedObjectOf(LegacyString* s) {
  return s && s->collected ? static_cast<FinalizableObject*>(static_cast<LegacyCollectedString*>(s)) : nullptr;
}

std::string foldCase(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  return folded;
}

// A decimal integer written the one way its number prints.
bool canonicalInteger(const std::string& text, int32_t* out) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || (text[i] == '0' && text.size() > i + 1) || (i == 1 && text == "-0")) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

}  // namespace

// --- Blocks in the player's collector -------------------------------------------------

LegacyString* legacyNewCollectedString(GC* gc, bool interned) {
  // Only names hold a pointer (their partner): strings are leaves.
  LegacyString* s = interned ? new (gc, ExactTrace) LegacyCollectedString() : new (gc) LegacyCollectedString();
  s->collected = true;
  s->interned = interned;
  return s;
}

LegacyBoxedDouble* legacyNewCollectedDouble(GC* gc) {
  LegacyBoxedDouble* d = new (gc) LegacyCollectedDouble();
  d->collected = true;
  return d;
}

LegacyBoundCell* legacyNewCollectedCell(GC* gc) {
  LegacyBoundCell* c = new (gc, ExactTrace) LegacyCollectedCell();
  c->collected = true;
  return c;
}

const void* legacyCollectedObjectOf(LegacyValue v) {
  if (v < 8) return nullptr;
  void* p = legacyRawPointer(v);
  switch (legacyTagOf(v)) {
    case LegacyTag::kString:
    case LegacyTag::kName:
      return collectedObjectOf(static_cast<LegacyString*>(p));
    case LegacyTag::kBoxedDouble: {
      auto* d = static_cast<LegacyBoxedDouble*>(p);
      return d->collected ? static_cast<CollectedObject*>(static_cast<LegacyCollectedDouble*>(d)) : nullptr;
    }
    case LegacyTag::kBoundCell: {
      auto* c = static_cast<LegacyBoundCell*>(p);
      return c->collected ? static_cast<FinalizableObject*>(static_cast<LegacyCollectedCell*>(c)) : nullptr;
    }
    default:
      return nullptr;
  }
}

void legacyShadeName(GC* gc, LegacyString* name) {
  if (!name) return;
  if (name->collected) gc->shadeObject(collectedObjectOf(name));
  else if (name->partner && name->partner->collected) gc->shadeObject(collectedObjectOf(name->partner));
}

void legacyShadeValue(GC* gc, LegacyValue v) {
  if (v < 8) return;
  if (legacyTagOf(v) == LegacyTag::kName) {
    legacyShadeName(gc, static_cast<LegacyString*>(legacyRawPointer(v)));
  } else if (const void* o = legacyCollectedObjectOf(v)) {
    gc->shadeObject(o);
  }
}

void legacyCellStore(GC* gc, LegacyValue* field, LegacyValue v) {
  // A black cell is not traced again in this cycle: what it gains is shaded now.
  if (gc && gc->isMarking()) legacyShadeValue(gc, v);
  *field = v;
}

void legacyAbortTooLarge(const char* what, uint64_t count) {
  std::fprintf(stderr, "legacy %s: %llu elements is too large an allocation\n", what,
               static_cast<unsigned long long>(count));
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  std::abort();
}

// --- The name table -------------------------------------------------------------------

LegacyNames::~LegacyNames() {
  // Collected names may outlive the table; their partners may not.
  for (auto& [text, name] : names_) {
    if (name->collected) name->partner = nullptr;
  }
  for (auto& [text, name] : names_) {
    if (!name->collected) delete name;
  }
}

void LegacyNames::hold(LegacyString* name) {
  if (!name->collected || name->young) return;
  name->young = true;
  young_.push_back(name);
}

LegacyString* LegacyNames::intern(const std::string& text, bool eightBit) {
  if (auto found = names_.find(text); found != names_.end()) {
    hold(found->second);
    return found->second;
  }
  LegacyString* name =
      gc_ && GC::current() == gc_ ? legacyNewCollectedString(gc_, true) : new LegacyString();
  if (!name->collected) ++ownNames_;
  name->text = text;
  name->eightBit = eightBit;
  name->interned = true;
  name->hasInteger = canonicalInteger(text, &name->integer);
  // Young before the partner's allocation can collect.
  hold(name);
  names_.emplace(text, name);
  const std::string folded = foldCase(text);
  LegacyString* partner = folded == text ? name : intern(folded, eightBit);
  // The name may be black already: its partner is shaded rather than traced.
  if (name->collected && partner->collected && gc_->isMarking()) gc_->shadeObject(collectedObjectOf(partner));
  name->partner = partner;
  return name;
}

void LegacyNames::sweep() {
  // A partner stays while a name that points at it stays; a collected name
  // in the table is alive until the collector forgets it.
  for (auto& [text, name] : names_) {
    if ((name->marked || name->collected) && name->partner) name->partner->marked = true;
  }
  for (auto it = names_.begin(); it != names_.end();) {
    if (!it->second->marked && !it->second->collected) {
      delete it->second;
      it = names_.erase(it);
      --ownNames_;
    } else {
      it->second->marked = false;
      ++it;
    }
  }
}

void LegacyNames::trace(GC* gc) const {
  for (LegacyString* name : young_) legacyShadeName(gc, name);
  if (ownNames_ == 0) return;
  for (const auto& [text, name] : names_) {
    if (!name->collected && name->partner && name->partner->collected) legacyShadeName(gc, name);
  }
}

void LegacyNames::endYoung() {
  for (LegacyString* name : young_) name->young = false;
  young_.clear();
}

void LegacyNames::pruneUnmarked() {
  for (auto it = names_.begin(); it != names_.end();) {
    if (it->second->collected && !GC::isMarked(collectedObjectOf(it->second))) {
      it = names_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qz::legacy
