// Symbol classes: per movie the bindings of its SymbolClass entries, and
// the toplevel's queries over the movies of its domain.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "apilib_classes.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"

namespace qz {

// ---- SymbolClassMap -------------------------------------------------------------------------

struct SymbolClassMap::Maps {
  // The two maps need not mirror each other, as each keeps its own first binding. After bind(A, X)
  // and bind(B, X), both characters lead to X, but the traits of X lead only to A.
  std::unordered_map<Traits*, ScriptCharacter*> classToCharacter;
  std::unordered_map<ScriptCharacter*, ClassClosure*> characterToClass;
};

// The maps live on the ordinary heap, outside the collector's view. That is why trace has to visit
// their entries by hand and the destructor has to delete them.
SymbolClassMap* SymbolClassMap::create(GC* gc, Toplevel* owner) {
  auto* map = new (gc, 16 /*ExactTrace*/ | 1 /*ZeroFill*/) SymbolClassMap(owner);
  map->maps_ = new Maps();
  return map;
}

SymbolClassMap::~SymbolClassMap() {
  delete maps_;
  maps_ = nullptr;
}

// Keeps the owner, the bound traits and the closures alive. Characters are not shaded, so an entry
// does not keep its character alive. All the work is done in one call, which is why the cursor is
// ignored.
bool SymbolClassMap::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(owner_);
  if (!maps_) return false;
  for (const auto& entry : maps_->classToCharacter) gc->shadeObject(entry.first);
  for (const auto& entry : maps_->characterToClass) gc->shadeObject(entry.second);
  return false;
}

void SymbolClassMap::bind(ScriptCharacter* character, ClassClosure* cls) {
  if (!character || !cls) return;
  // The first character bound to a class wins.
  maps_->classToCharacter.emplace(cls->instanceTraits(), character);
  // Runs even when the class already had a character, so a second character still finds its class.
  bindCharacterToClass(character, cls);
}

void SymbolClassMap::bindCharacterToClass(ScriptCharacter* character, ClassClosure* cls) {
  if (!character || !cls) return;
  // The first class bound to a character wins.
  if (maps_->characterToClass.emplace(character, cls).second) character->setHasClass(true);
}

// Clears the character's flag together with its entry, keeping hasClass in step with the map. An
// unknown character is left untouched.
void SymbolClassMap::unbind(ScriptCharacter* character) {
  auto it = maps_->characterToClass.find(character);
  if (it == maps_->characterToClass.end()) return;
  ClassClosure* cls = it->second;
  maps_->characterToClass.erase(it);
  character->setHasClass(false);
  auto back = maps_->classToCharacter.find(cls->instanceTraits());
  // The reverse entry goes only if it names this character. With A and B both bound to X,
  // unbinding B must leave X leading to A.
  if (back != maps_->classToCharacter.end() && back->second == character) maps_->classToCharacter.erase(back);
}

ClassClosure* SymbolClassMap::classFor(ScriptCharacter* character) const {
  auto it = maps_->characterToClass.find(character);
  return it == maps_->characterToClass.end() ? nullptr : it->second;
}

ScriptCharacter* SymbolClassMap::characterFor(Traits* instanceTraits) const {
  auto it = maps_->classToCharacter.find(instanceTraits);
  return it == maps_->classToCharacter.end() ? nullptr : it->second;
}

// ---- the toplevel's domain movies --------------------------------------------------------

struct PlayerToplevel::DomainMovies {
  std::vector<ScriptMovie*> movies;  ///< In registration order; not owned.
};

PlayerToplevel::~PlayerToplevel() {
  delete domainMovies_;
  domainMovies_ = nullptr;
}

// Returns true only when the movie was really added; null and a movie already listed give false.
// The list is made on first use.
bool PlayerToplevel::registerDomainMovie(ScriptMovie* movie) {
  if (!movie) return false;
  if (!domainMovies_) domainMovies_ = new DomainMovies();
  auto& list = domainMovies_->movies;
  if (std::find(list.begin(), list.end(), movie) != list.end()) return false;
  list.push_back(movie);
  return true;
}

// The list object stays once made, even when it becomes empty, so hasLiveDomainMovie has to test
// for emptiness as well as for null.
void PlayerToplevel::unregisterDomainMovie(ScriptMovie* movie) {
  if (!domainMovies_) return;
  auto& list = domainMovies_->movies;
  list.erase(std::remove(list.begin(), list.end(), movie), list.end());
}

bool PlayerToplevel::hasLiveDomainMovie() const { return domainMovies_ && !domainMovies_->movies.empty(); }

// Movies are asked in registration order, so the earliest one that binds the character decides.
ClassClosure* PlayerToplevel::classForCharacter(ScriptCharacter* character) {
  if (!domainMovies_) return nullptr;
  for (ScriptMovie* movie : domainMovies_->movies) {
    SymbolClassMap* map = movie->scriptState().symbolClasses();
    if (ClassClosure* cls = map ? map->classFor(character) : nullptr) return cls;
  }
  return nullptr;
}

// Looks for the character bound to a class or to its nearest bound base class. The base chain is
// walked in full for one movie before the next is asked, so a base class bound in an earlier movie
// beats an exact match in a later one. A kind of -1 accepts any character.
ScriptCharacter* PlayerToplevel::findSymbolCharacter(Traits* instanceTraits, int32_t kind) {
  if (!domainMovies_) return nullptr;
  for (ScriptMovie* movie : domainMovies_->movies) {
    SymbolClassMap* map = movie->scriptState().symbolClasses();
    if (!map) continue;
    for (Traits* t = instanceTraits; t; t = t->base()) {
      ScriptCharacter* character = map->characterFor(t);
      if (!character) continue;
      int32_t found = character->kind() == 97 ? 6 : character->kind();  // a movie root counts as a sprite
      if (kind == -1 || found == kind) return character;
      // A character of the wrong kind is an error rather than a miss. The abort flag is set before
      // the error is raised, so it stands even if control leaves the loop there.
      playerCore()->player()->setContentAborted(true);
      String* url = core()->newStringFromCString(movie->url());
      ClassTable* api = apiClasses();
      playerCore()->throwPlayerError(api ? api->get(abc_apilib::kClass_InvalidSWFError) : nullptr, 2136, &url, 1);
    }
  }
  return nullptr;
}

}  // namespace qz
