// The text-field variable table and the changed variables: canonical
// variable paths, the fields registered under them, the binding of stored
// and read values to their paths, and the writes of changed values into
// the fields that show them.
#include <algorithm>
#include <strings.h>

#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyTextVariables.h"

namespace qz::legacy {

/// One path of the table with its fields (newest first), and one changed
/// variable: its bound name (a name value) and the cell last stored under it.
struct LegacyTextVariableTables {
  // An entry lives only while it has fields, which is why hasTextVariables need only look for an
  // empty list. The pointers are not owned.
  struct Fields {
    std::string path;
    std::vector<LegacyTextVariableField*> fields;
  };
  // Whoever takes an entry out must release its cell. The name carries no count and is kept alive
  // by markTextVariables and traceTextVariables.
  struct Changed {
    LegacyValue name = kLegacyUndefined;
    LegacyValue cell = kLegacyUndefined;  ///< counted
  };
  std::vector<Fields> paths;
  std::vector<Changed> changed;  ///< in the order of the changes
  // Set while updateBoundTextFields writes, so that a nested call returns at once.
  bool updating = false;

  ~LegacyTextVariableTables() {
    // The heap goes with its runtime: the fields only forget it.
    for (Fields& f : paths) {
      // Without this, a field that outlives the runtime would call textVariableRemove on a dead
      // table when it is registered elsewhere.
      for (LegacyTextVariableField* field : f.fields) field->variableTable = nullptr;
    }
  }
};

namespace {

// Bounds both the names in a path and the walk up the parents, which therefore ends even on a very
// long chain.
constexpr size_t kMaxPathNames = 256;
constexpr size_t kMaxSegment = 126;

bool samePath(const std::string& a, const std::string& b, bool exact) {
  return exact ? a == b : strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool sameWord(const std::string& a, const char* b, bool exact) {
  return exact ? a == b : strcasecmp(a.c_str(), b) == 0;
}

// Compares no characters: the names match when they are the same string object or, where case does
// not matter, share a partner. Values that are not strings match nothing.
bool sameName(LegacyValue a, LegacyValue b, bool exact) {
  LegacyString* x = legacyStringOf(a);
  LegacyString* y = legacyStringOf(b);
  if (!x || !y) return false;
  if (x == y) return true;
  return !exact && x->partner && x->partner == y->partner;
}

// Gives "_level0" for level 0 and "_global" for the special global level.
std::string levelPart(int32_t level) {
  return level == kLegacyGlobalLevel ? std::string("_global") : "_level" + std::to_string(level);
}

}  // namespace

// Defined here, where the table type is complete, so that delete runs its destructor.
void LegacyRuntime::TextVariablesDeleter::operator()(LegacyTextVariableTables* t) const { delete t; }

// Makes the table on first use. Functions that only look things up test textVariables_ instead, so
// a runtime without bound fields never allocates one.
LegacyTextVariableTables& LegacyRuntime::textVariables() {
  if (!textVariables_) textVariables_.reset(new LegacyTextVariableTables());
  return *textVariables_;
}

// --- Paths ---------------------------------------------------------------------------------

std::string LegacyRuntime::levelPathOf(SwfContent* clip, std::vector<std::string>* names, int32_t* level) {
  // Collected from the clip upward and reversed afterwards. The level clip ends the walk and adds
  // no name: clip b in a on level 0 gives "_level0/a/b". Without a clip host, or without a level
  // clip on the way, the level stays 0.
  std::vector<std::string> found;
  int32_t at = 0;
  for (SwfContent* c = clip; c && clipHost_ && found.size() <= kMaxPathNames; c = clipHost_->parentClip(c)) {
    const int32_t l = clipHost_->levelOf(c);
    if (l >= 0) {
      at = l;
      break;
    }
    std::string name;
    clipHost_->clipName(c, &name);
    found.push_back(std::move(name));
  }
  std::reverse(found.begin(), found.end());
  std::string prefix = levelPart(at);
  for (const std::string& n : found) prefix += "/" + n;
  if (names) *names = std::move(found);
  if (level) *level = at;
  return prefix;
}

// The variable score of clip a on level 0 becomes "_level0/a:score". An empty name gives an empty
// path, which callers take as no variable; a null movie means the current root clip.
std::string LegacyRuntime::variablePath(SwfContent* movie, const std::string& name) {
  if (name.empty()) return {};
  if (!movie) movie = currentRootClip();
  return levelPathOf(movie, nullptr, nullptr) + ":" + name;
}

std::string LegacyRuntime::canonicalPath(SwfContent* movie, const std::string& text) {
  if (text.empty()) return {};
  if (!movie) movie = currentRootClip();
  // 1. A path that names a clip (or none): that clip's path and the name.
  std::string name;
  if (SwfContent* clip = splitTargetAndName(text, movie, &name)) {
    return name.empty() ? std::string() : levelPathOf(clip, nullptr, nullptr) + ":" + name;
  }
  // 2. Built from the text alone, for a clip that is not there (yet).
  const bool preFive = version_.inActionContext && version_.preFive;
  const bool exact = caseSensitive();
  const bool absolute = text[0] == '/';
  // Dots separate names only from SWF 5 on and only in text without a slash: in "a/b.c" the last
  // name is "b.c".
  const bool dots = !preFive && !absolute && text.find('/') == std::string::npos;
  std::vector<std::string> names;
  int32_t level = 0;
  // A relative path starts from the movie's own names, an absolute one takes only its level.
  levelPathOf(movie, absolute ? nullptr : &names, &level);
  if (absolute) names.clear();
  std::vector<std::string> segments;
  std::string segment;
  auto endSegment = [&] {
    // Empty segments are dropped, so "a//b" equals "a/b". Longer segments are cut to 126 bytes.
    if (!segment.empty()) segments.push_back(segment.substr(0, kMaxSegment));
    segment.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || (c == '.' && dots) || (c == ':' && !(i + 1 < text.size() && text[i + 1] == '/'))) {
      endSegment();
      continue;
    }
    segment.push_back(c);
  }
  endSegment();
  const bool v6 = !version_.inActionContext || version_.executingVersion >= 6;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& s = segments[i];
    // The last segment is the variable's name, so "_root" or "_parent" there is kept as an
    // ordinary name and not followed.
    const bool last = i + 1 == segments.size();
    if (!last && i == 0 && !absolute) {
      const int32_t l = levelNumberOfName(s, false);
      if (l >= 0) {
        level = l;
        names.clear();
        continue;
      }
    }
    if (!last && !preFive && sameWord(s, "_root", exact)) {
      names.clear();
      continue;
    }
    if (!last && v6 && sameWord(s, "_global", exact)) {
      level = kLegacyGlobalLevel;
      names.clear();
      continue;
    }
    if (!last && ((!preFive && sameWord(s, "_parent", exact)) || s == "..")) {
      // A step above the level clip is ignored, and the path stays at the top of its level.
      if (!names.empty()) names.pop_back();
      continue;
    }
    if (names.size() < kMaxPathNames) names.push_back(s);
  }
  if (names.empty()) return {};
  std::string out = levelPart(level);
  // Slashes join the clips and a colon sets off the variable: a, b and score on level 0 give
  // "_level0/a/b:score".
  for (size_t i = 0; i < names.size(); ++i) out += (i + 1 == names.size() ? ":" : "/") + names[i];
  return out;
}

// --- The table of fields -------------------------------------------------------------------------

void LegacyRuntime::textVariableAdd(const std::string& path, LegacyTextVariableField* field) {
  if (path.empty() || !field) return;
  // A field is in one table at a time, perhaps another runtime's. Removing it clears its
  // variablePathKey, so path must not refer to that very string.
  if (field->variableTable) field->variableTable->textVariableRemove(field);
  LegacyTextVariableTables& t = textVariables();
  // Exact even where case does not matter: paths that differ in case get separate entries, and
  // textVariableFields joins them on lookup.
  auto at = std::find_if(t.paths.begin(), t.paths.end(), [&](const auto& f) { return f.path == path; });
  if (at == t.paths.end()) {
    t.paths.push_back({path, {}});
    at = t.paths.end() - 1;
  }
  // Newest first matters to the scroll functions, which use the front field.
  at->fields.insert(at->fields.begin(), field);
  field->variableTable = this;
  field->variablePathKey = path;
}

void LegacyRuntime::textVariableRemove(LegacyTextVariableField* field) {
  if (!field || field->variableTable != this || !textVariables_) return;
  auto& paths = textVariables_->paths;
  for (auto at = paths.begin(); at != paths.end(); ++at) {
    if (at->path != field->variablePathKey) continue;
    std::erase(at->fields, field);
    // Erasing the entry invalidates the iterator, so the loop has to end right after it.
    if (at->fields.empty()) paths.erase(at);
    break;
  }
  field->variableTable = nullptr;
  field->variablePathKey.clear();
}

// Returns a copy, so callers can walk it while the table itself changes. With case ignored,
// several entries may contribute.
std::vector<LegacyTextVariableField*> LegacyRuntime::textVariableFields(const std::string& path) const {
  std::vector<LegacyTextVariableField*> out;
  if (!textVariables_) return out;
  for (const auto& f : textVariables_->paths) {
    if (samePath(f.path, path, caseSensitive())) out.insert(out.end(), f.fields.begin(), f.fields.end());
  }
  return out;
}

bool LegacyRuntime::hasTextVariables() const { return textVariables_ && !textVariables_->paths.empty(); }

size_t LegacyRuntime::changedVariableCount() const { return textVariables_ ? textVariables_->changed.size() : 0; }

// --- Stores and reads of movie members ---------------------------------------------------------

void LegacyRuntime::noteVariableStore(LegacyObject* object, LegacyString* name) {
  if (!hasTextVariables() || !object || !name) return;
  // The name is first tried as a complete path, and only if no field has it as a variable of the
  // object's movie. The fields are just marked here; no text is written.
  std::vector<LegacyTextVariableField*> fields = textVariableFields(name->text);
  if (fields.empty() && object->movie() && object->prototypeLink()) {
    fields = textVariableFields(variablePath(object->movie(), name->text));
  }
  for (LegacyTextVariableField* f : fields) f->markVariableRefresh();
}

// Must run after the store, since it reads the value from the slot. It ties the value to its path
// and queues it for the next write to the fields.
void LegacyRuntime::bindStoredVariable(LegacyObject* object, LegacyString* name) {
  if (!hasTextVariables() || !object || !object->movie() || !name) return;
  LegacySlot* slot = caseSensitive() ? object->findMemberExact(name) : object->findMember(name);
  if (!slot) return;
  LegacyValue bound = legacyValueBoundName(slot->value);
  // A place that is already bound keeps its name, which saves building the path again. That is why
  // rebindRenamedClip has to unbind such places.
  if (bound == kLegacyUndefined) {
    const std::string path = variablePath(object->movie(), name->text);
    if (path.empty()) return;
    bound = this->name(path);
    bindPlace(&slot->value, bound);
  }
  LegacyTextVariableTables& t = textVariables();
  const bool exact = caseSensitive();
  // One entry per variable: storing again replaces the cell but keeps the place of the first
  // change in the order.
  auto at = std::find_if(t.changed.begin(), t.changed.end(), [&](const auto& c) { return sameName(c.name, bound, exact); });
  if (at == t.changed.end()) {
    t.changed.push_back({});
    at = t.changed.end() - 1;
    at->name = bound;
  }
  assign(&at->cell, slot->value);
}

// Binds a value that is read before any bound store. Nothing is queued, because a read changes no
// text.
void LegacyRuntime::bindReadVariable(LegacyObject* object, LegacySlot* slot) {
  if (!hasTextVariables() || !object || !object->movie() || !slot || !slot->name) return;
  if (legacyTagOf(slot->value) == LegacyTag::kBoundCell) return;
  const std::string path = variablePath(object->movie(), slot->name->text);
  if (!path.empty()) bindPlace(&slot->value, name(path));
}

// --- Writing changed values --------------------------------------------------------------------

namespace {

// The fields' text of a changed value, made once for all of them. The
// fields are looked up after it: its toString may run script that removes some.
void showValue(LegacyRuntime& rt, LegacyValue cell, const std::string& path) {
  // Checked before the conversion, so that a value no field shows does not have its toString run.
  if (rt.textVariableFields(path).empty()) return;
  const std::string text = rt.toText(legacyHeld(cell));
  for (LegacyTextVariableField* f : rt.textVariableFields(path)) {
    if (f->variableTimeline()) f->setTextFromVariable(text);
  }
}

}  // namespace

// Writes one waiting variable at once, ahead of the general update. One match is enough, as
// bindStoredVariable keeps a single entry per name.
void LegacyRuntime::flushBoundVariable(const std::string& name) {
  if (!textVariables_ || name.empty()) return;
  EntryScope entry(*this);
  auto& changed = textVariables_->changed;
  const bool exact = caseSensitive();
  for (size_t i = 0; i < changed.size(); ++i) {
    LegacyString* s = legacyStringOf(changed[i].name);
    if (!s || !samePath(s->text, name, exact)) continue;
    // Taken off first: writing may store into the same variable again.
    const std::string path = s->text;
    // Copied because the erase destroys the entry.
    LegacyTextVariableTables::Changed entryTaken = changed[i];
    changed.erase(changed.begin() + long(i));
    LegacyValue cell = entryTaken.cell;
    // Rooted before the entry's count is released; in the other order the value could go before
    // showValue reads it.
    addRoot(&cell);
    releaseValue(entryTaken.cell);
    showValue(*this, cell, path);
    removeRoot(&cell);
    return;
  }
}

void LegacyRuntime::updateBoundTextFields() {
  // Changes stored by script during an update stay queued for the next call, since a nested call
  // does nothing.
  if (!textVariables_ || textVariables_->updating || textVariables_->changed.empty()) return;
  EntryScope entry(*this);
  textVariables_->updating = true;
  std::vector<LegacyTextVariableTables::Changed> taken;
  // The swap leaves an empty list for new stores. The taken vector no longer grows, so the
  // addresses given to addRoot stay valid.
  taken.swap(textVariables_->changed);
  // Held as roots while the writes may run script (a value's toString).
  for (auto& c : taken) {
    addRoot(&c.name);
    addRoot(&c.cell);
  }
  for (auto& c : taken) {
    if (LegacyString* s = legacyStringOf(c.name); s && legacyValueIsName(c.name)) {
      showValue(*this, c.cell, s->text);
    }
  }
  // Roots go before the vector does, as they point into it. The release gives up the count each
  // cell brought from the changed list.
  for (auto& c : taken) {
    removeRoot(&c.name);
    removeRoot(&c.cell);
    releaseValue(c.cell);
  }
  textVariables_->updating = false;
}

// --- "scroll" and "maxscroll" of bound values -----------------------------------------------------

bool LegacyRuntime::readBoundScroll(LegacyObject* object, LegacyString* name, bool exact, bool accessible,
                                    LegacyValue* out, bool* answered) {
  *answered = false;
  // The two answers differ: answered says that the name was scroll or maxscroll of a bound value,
  // the return value whether a line was found. False with answered set means undefined.
  if (!object || !name) return false;
  LegacyString* bound = legacyStringOf(object->extension().boundName);
  if (!bound) return false;
  const bool scroll = sameWord(name->text, "scroll", exact);
  if (!scroll && !sameWord(name->text, "maxscroll", exact)) return false;
  *answered = true;
  if (!accessible) {
    *out = kLegacyUndefined;
    return false;
  }
  // Copied, since the flush may run script that changes the binding.
  const std::string path = bound->text;
  // Written first, so that the lines are those of the newest value and not of the text shown
  // before it.
  flushBoundVariable(path);
  const std::vector<LegacyTextVariableField*> fields = textVariableFields(path);
  if (fields.empty()) {
    *out = kLegacyUndefined;
    return false;
  }
  // The newest field answers for all that share the variable. Its lines count from 0 and the
  // script's from 1; the sum is made in 64 bits so that the largest line cannot overflow.
  LegacyTextVariableField* f = fields.front();
  *out = integer(int64_t(scroll ? f->variableScrollLine() : f->variableMaxScrollLine()) + 1);
  return true;
}

// Takes "scroll" only; for "maxscroll" it returns false and stores nothing.
bool LegacyRuntime::storeBoundScroll(LegacyObject* object, LegacyString* name, LegacyValue value) {
  LegacyString* bound = object ? legacyStringOf(object->extension().boundName) : nullptr;
  if (!bound || !name || !sameWord(name->text, "scroll", caseSensitive())) return false;
  const std::string path = bound->text;
  // The line before the value's (the least integer has none: the first line).
  const int32_t n = toInt(value);
  const int32_t line = n == INT32_MIN ? 0 : n - 1;
  flushBoundVariable(path);
  const std::vector<LegacyTextVariableField*> fields = textVariableFields(path);
  // True is returned even when no field shows the variable: the name was recognized.
  if (!fields.empty()) fields.front()->setVariableScrollLine(line);
  return true;
}

// --- Members that go, clips renamed ----------------------------------------------------------------

void LegacyRuntime::variableDeleted(LegacyObject* object, LegacyString* name, LegacyValue boundName) {
  if (!textVariables_ || !object || !object->movie()) return;
  // The waiting change goes first; otherwise the next update would write the deleted value back
  // into the fields emptied below.
  if (legacyValueIsName(boundName)) {
    auto& changed = textVariables_->changed;
    const bool exact = caseSensitive();
    for (auto at = changed.begin(); at != changed.end(); ++at) {
      if (!sameName(at->name, boundName, exact)) continue;
      releaseValue(at->cell);
      changed.erase(at);
      break;
    }
  }
  if (!name || !hasTextVariables()) return;
  for (LegacyTextVariableField* f : textVariableFields(variablePath(object->movie(), name->text))) {
    if (f->variableTimeline()) f->setTextFromVariable(std::string());
  }
}

// Paths contain clip names, so a rename makes those of the clip and everything below it stale.
// Values are unbound first, then the fields register under their new paths.
void LegacyRuntime::rebindRenamedClip(SwfContent* clip) {
  if (!hasTextVariables() || !clip || !clipHost_) return;
  // The fields whose timeline lies in the clip's subtree.
  auto inSubtree = [&](SwfContent* c) {
    // The count ends the walk even if the parents never do.
    for (int n = 0; c && n < 4096; c = clipHost_->parentClip(c), ++n) {
      if (c == clip) return true;
    }
    return false;
  };
  // The variables of the subtree's clips lose their paths: each store binds them anew.
  auto& changed = textVariables_->changed;
  for (auto& [c, entry] : movieObjects_) {
    LegacyObject* o = entry.object.get();
    // Entries of clips that went stay until the next lookup: their clips are not walked.
    if (!o || entry.handle->timeline != c || !inSubtree(entry.handle->timeline)) continue;
    for (uint32_t i = 0; i < o->slotCount(); ++i) {
      LegacyValue& place = o->slotAt(i)->value;
      const LegacyValue bound = legacyValueBoundName(place);
      if (bound == kLegacyUndefined) continue;
      // A change queued under the old path would no longer find the moved fields, so it is dropped
      // and its cell released.
      std::erase_if(changed, [&](const auto& ch) {
        if (!sameName(ch.name, bound, true)) return false;
        releaseValue(ch.cell);
        return true;
      });
      bindPlace(&place, kLegacyUndefined);
    }
  }
  // Collected before any is moved, because registering a field again changes the table being
  // walked.
  std::vector<LegacyTextVariableField*> moved;
  for (const auto& f : textVariables_->paths) {
    for (LegacyTextVariableField* field : f.fields) {
      if (inSubtree(field->variableTimeline())) moved.push_back(field);
    }
  }
  for (LegacyTextVariableField* field : moved) {
    // Copied, as the key changes when the field is registered again.
    const std::string old = field->variablePathKey;
    // Catches changes under the field's old path that the walk over the clips' own slots did not
    // meet.
    std::erase_if(changed, [&](const auto& c) {
      LegacyString* s = legacyStringOf(c.name);
      if (!s || !samePath(s->text, old, caseSensitive())) return false;
      releaseValue(c.cell);
      return true;
    });
    field->reregisterVariable();
  }
}

// --- The collector ---------------------------------------------------------------------------------

void LegacyRuntime::markTextVariables() {
  if (!textVariables_) return;
  for (auto& c : textVariables_->changed) {
    mark(c.name);
    mark(c.cell);
  }
}

// Visits the same values as markTextVariables; a value added to Changed has to be added to both.
void LegacyRuntime::traceTextVariables(GC* gc) {
  if (!textVariables_) return;
  for (auto& c : textVariables_->changed) {
    legacyShadeValue(gc, c.name);
    legacyShadeValue(gc, c.cell);
  }
}

}  // namespace qz::legacy
