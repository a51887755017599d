// Member reads of the player with their version rules, the scope chain,
// variables by name or path, and the texts that name frames and variables.
#include <climits>
#include <cstring>
#include <strings.h>

#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyScope.h"

namespace qz::legacy {

namespace {

bool sameText(const std::string& a, const char* b, bool exact) { return exact ? a == b : strcasecmp(a.c_str(), b) == 0; }

// Accepts one to ten digits and nothing else, so no sign, space or point. Ten digits can't
// overflow the 64-bit sum but can exceed an int32_t, so callers that narrow the result must check
// its range.
bool isStrictDecimal(const std::string& text, int64_t* out) {
  if (text.empty() || text.size() > 10) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

}  // namespace

// --- Member reads ------------------------------------------------------------------------------

bool LegacyRuntime::getMember(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags,
                              LegacyObject** holder) {
  return caseSensitive() ? getMemberExact(object, name, out, flags, holder)
                         : getMemberCaseless(object, name, out, flags, holder);
}

bool LegacyRuntime::getMemberByCString(LegacyObject* object, const char* name, LegacyValue* out, uint32_t flags) {
  // A null name is read as the empty name.
  return getMember(object, intern(name ? name : ""), out, flags);
}

bool LegacyRuntime::getMemberCaseless(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags,
                                      LegacyObject** holder) {
  return readMember(object, name, out, flags, holder, false);
}

bool LegacyRuntime::getMemberExact(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags,
                                   LegacyObject** holder) {
  return readMember(object, name, out, flags, holder, true);
}

// The special names of a movie object S ("_global", "_parent", "_root",
// levels), then its child clips and clip properties. `*answered` says
// whether the name was one of them; the result is then the read's answer.
bool LegacyRuntime::readMovieName(LegacyObject* s, SwfContent* clip, LegacyString* name, bool exact, bool accessible,
                                  LegacyValue* out, bool* answered) {
  *answered = true;
  const std::string& text = name->text;
  const bool inContext = version_.inActionContext;
  // Reads made outside an action context follow the rules of version 6 and later.
  const bool v6 = !inContext || version_.executingVersion > 5;
  // A caseless read by content before version 5 skips these names altogether; the text can then
  // still match a child clip or a clip property further down.
  if (!text.empty() && text[0] == '_' && (exact || !(inContext && version_.preFive))) {
    if ((exact || v6) && sameText(text, "_global", exact)) {
      *out = valueOf(currentGlobalObject());
      return true;
    }
    if (sameText(text, "_parent", exact)) {
      // The current root clip has no parent to show: its "_parent" is undefined, yet the read
      // counts as answered and goes no further along the chain.
      SwfContent* parent = accessible && clip != currentRootClip() ? clipHost_->parentClip(clip) : nullptr;
      *out = parent ? targetValue(parent) : kLegacyUndefined;
      return accessible;
    }
    if (sameText(text, "_root", exact)) {
      *out = targetValue(rootClipOf(clip));
      return true;
    }
    const int32_t level = levelNumberOfName(text, true);
    if (level >= 0) {
      // From here on a level name stays answered even when it fails, so a refused or absent level
      // ends the read as a miss instead of going on to the prototypes.
      if (level > kLegacyHighestContentLevel && !(currentIsApplicationContent && currentIsApplicationContent())) {
        return false;
      }
      if (levelNamesBlocked && levelNamesBlocked()) return false;
      SwfContent* levelRoot = clipHost_->levelClip(level);
      if (!levelRoot) return false;
      *out = targetValue(levelRoot);
      return true;
    }
  }
  if (accessible) {
    SwfContent* child = nullptr;
    if (clipHost_->childByName(clip, text, exact, &child)) {
      // A child without a clip is still a match for the name, so a missing field object gives a
      // miss and not a search for other members.
      if (!child) {
        // A text field: the object the display side keeps for it.
        LegacyObject* field = clipHost_->childObject(clip, text, exact);
        if (field) *out = valueOf(field);
        return field != nullptr;
      }
      LegacyObject* o = movieObject(child);
      // An exact read gives the movie object of a version 8 or later child its class link here,
      // before the child is handed out without a prototype.
      if (exact && o && !o->prototypeLink() && clipHost_->swfVersion(child) >= 8) linkToGlobalClass(o, "MovieClip");
      *out = o && o->movie() ? targetValue(child) : kLegacyUndefined;
      return o && o->movie();
    }
  }
  if (const int32_t index = clipPropertyIndex(name); index >= 0) {
    // An exact read without access still gets the properties below index 20; from 20 on it ends as
    // an answered miss.
    if (exact && !accessible && index >= 20) {
      *out = kLegacyUndefined;
      return false;
    }
    (void)s;
    return getClipProperty(clip, index, out);
  }
  *answered = false;
  return false;
}

bool LegacyRuntime::readMember(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags,
                               LegacyObject** holder, bool exact) {
  *out = kLegacyUndefined;
  // 1. Version flags; a dead object answers nothing.
  if (!object || !name || object->isFinalized()) return false;
  EntryScope entry(*this);
  const bool inContext = version_.inActionContext;
  const bool v6 = !inContext || version_.executingVersion > 5;
  const bool preFive = !exact && inContext && version_.preFive;
  // 2. Super objects: the lookup starts k + 1 prototypes past the innermost object.
  LegacyObject* self = object;
  int superDepth = 0;
  // Each super link leads one object inwards. `self` ends as the innermost object and stays the
  // receiver for getters and "__resolve", whichever prototype holds the member. A nesting of 256
  // links, which a cycle would reach, fails the read.
  while (LegacyObject* inner = objectOfValue(self->superLink())) {
    self = inner;
    if (++superDepth >= 256) return false;
  }
  LegacyObject* start = self;
  if (superDepth) {
    // One super link takes two steps (k = 0 and 1), so the lookup begins at the prototype of the
    // object's prototype. A chain that ends before that is a miss.
    for (int k = 0; k <= superDepth && start; ++k) start = exact ? start->prototypeLink() : start->getPrototype();
    if (!start) return false;
  }
  // Getters and "__resolve" run script that can end the life of `self`. The handle lets the code
  // after such a call ask whether the object still exists without touching it.
  const std::shared_ptr<LegacyTargetHandle> alive = self->weakHandle();
  const bool startAccessible = mayAccess(start);
  LegacySlot* resolveSlot = nullptr;
  const bool holderFirst = holder && (exact || (!inContext || version_.executingVersion > 6));
  // 3. The prototype chain.
  int n = 0;
  for (LegacyObject* s = start; s; ++n) {
    // The limit also ends a chain that loops back on itself. It raises scriptStop_, but a
    // "__resolve" already found is still tried below.
    if (n >= 256) {
      scriptStop_ = true;
      break;
    }
    // An exact read checks access once, for the start object; a caseless read checks it for each
    // object of the chain.
    const bool accessible = exact ? startAccessible : mayAccess(s);
    // a./b. An own member, when visible.
    if (accessible) {
      LegacySlot* slot = exact ? s->findMemberExact(name) : s->findMember(name);
      // A member hidden by its version flags counts as absent: the walk goes on and may find a
      // visible one of the same name further along.
      const bool visible = slot && (exact ? legacyMemberVisibleExact(slot->attributes, version_)
                                          : legacyMemberVisible(slot->attributes, version_));
      if (visible) {
        if (holder && !exact && (flags & kWantHolder) && s != self) *holder = s;
        LegacyAccessorRecord* r = s->findAccessor(name);
        // An exact read also wants the accessor bit on the slot; a caseless read takes the
        // accessor record alone as enough.
        if (r && legacyObjectOf(r->getter) && (!exact || (slot->attributes & LegacyAttribute::kAccessor))) {
          const LegacyValue getter = r->getter;
          LegacyValue result = kLegacyUndefined;
          const bool called = exact ? withAccessorDepth(r, [&] { result = callFunction(getter, valueOf(self), nullptr, 0); })
                                    : withAccessorRecord(r, [&] { result = callFunction(getter, valueOf(self), nullptr, 0); });
          // When the getter was not run, control falls through to the value stored in the slot.
          if (called) {
            *out = result;
            // The getter's result is already in `*out`, but the read counts as found only if
            // `self` outlived the call.
            return alive->resolve() != nullptr;
          }
        }
        // A movie's variable read while fields show variables carries its path.
        if (s->movie()) bindReadVariable(s, slot);
        *out = slot->value;
        return true;
      }
      // Overwritten at each such object, so after a complete miss it names the last accessible
      // object that lacked the member.
      if (holderFirst) *holder = s;
    }
    // c./d. Movie names, child clips and clip properties.
    if (SwfContent* clip = s->movie(); clip && clipHost_) {
      bool answered = false;
      const bool found = readMovieName(s, clip, name, exact, accessible, out, &answered);
      // An answered name ends the read even when `found` is false.
      if (answered) return found;
    }
    // e. "scroll" and "maxscroll" of an object made from a bound value read its field.
    {
      bool answered = false;
      const bool found = readBoundScroll(s, name, exact, accessible, out, &answered);
      if (answered) return found;
    }
    // h. Old content looks at the start object alone; an object out of reach ends the walk.
    if (preFive) break;
    // This returns instead of breaking out, so a "__resolve" found on a nearer object is not asked
    // either.
    if (!accessible) {
      *out = kLegacyUndefined;
      return false;
    }
    // f. The first "__resolve" along the chain.
    if ((flags & kResolveMisses) && !resolveSlot && (s->flags() & LegacyObject::kHasResolve)) {
      resolveSlot = s->resolveHandler();
    }
    // g. The next object; a movie object first joins "MovieClip".
    LegacyObject* next = exact ? s->prototypeLink() : s->getPrototype();
    // A movie object without a prototype gets its class link only when a read reaches the end of
    // its chain. The own members of `s` were searched before the link existed, so "__proto__" has
    // to be answered here; the next pass would look at the class prototype instead.
    if (!next && s->movie() && !s->prototypeLink()) {
      linkToGlobalClass(s, "MovieClip");
      next = exact ? s->prototypeLink() : s->getPrototype();
      if (!exact && v6 && next && name->text == "__proto__") {
        *out = valueOf(next);
        return true;
      }
    }
    s = next;
  }
  // 4. "__resolve" answers a miss.
  if (resolveSlot && legacyObjectOf(resolveSlot->value)) {
    // The handler gets the missing name as its one argument.
    LegacyValue args[1] = {legacyWordOf(name, LegacyTag::kName)};
    *out = callFunction(resolveSlot->value, valueOf(self), args, 1);
    return alive->resolve() != nullptr;
  }
  return false;
}

// --- Scope chain -------------------------------------------------------------------------------

void LegacyRuntime::scopeChain(SwfContent* movie, std::vector<LegacyObject*>* out) {
  out->clear();
  if (!movie) movie = currentRootClip();
  LegacyObject* timeline = movieObject(movie);
  // 1./2. Without a scope list: the timeline, then the global object.
  if (!executingScope_) {
    if (timeline) out->push_back(timeline);
    if (!executingNoScopeChain_) out->push_back(currentGlobalObject());
    return;
  }
  // 3. The executing context's list, innermost last, at most 16 entries.
  std::vector<LegacyObject*> list;
  // The walk starts at the innermost node, so when the list is longer than kMaxDepth it is the
  // outermost scopes that are dropped.
  for (const LegacyScopeNode* node = executingScope_; node && list.size() < LegacyScopeNode::kMaxDepth;
       node = node->enclosing()) {
    LegacyObject* o = node->handle() ? node->handle()->resolve(false) : nullptr;
    // A scope whose object is gone keeps its place through the placeholder. The rules for the last
    // two entries, here and in setVariable, go by position and would hit the wrong scopes if the
    // list shrank.
    list.push_back(o ? o : scopePlaceholder());
  }
  // The chain reads from the innermost scope outwards.
  *out = std::move(list);
  // The entry before the last is taken as the timeline: in a list of three, index 1. If it belongs
  // to another movie than the one asked for, that movie's own timeline takes its place, except on
  // the global level.
  if (out->size() >= 3) {
    LegacyObject*& timelineScope = (*out)[out->size() - 2];
    const bool global = clipHost_ && clipHost_->levelOf(movie) == kLegacyGlobalLevel;
    if (timeline && timelineScope->movie() != movie && !global) timelineScope = timeline;
  }
}

LegacyObject* LegacyRuntime::scopePlaceholder() {
  // One shared object, made on first use. getVariable and setVariable recognise it by its address
  // and skip it, so nothing is read from it or stored in it there.
  if (!placeholder_) placeholder_.reset(newObject());
  return placeholder_.get();
}

// --- Variables ---------------------------------------------------------------------------------

int32_t LegacyRuntime::splitVariablePath(const std::string& name) const {
  // The result is the index of the separator, or -1 when the whole text is a name. Before version
  // 5 a dot belongs to the name, so "a:b.c" splits at 1, while "field.scroll" splits at 5 because
  // of its tail.
  if (version_.inActionContext && version_.preFive) {
    const bool exact = caseSensitive();
    for (const char* tail : {".scroll", ".maxscroll"}) {
      const size_t len = std::strlen(tail);
      // The text must be longer than the tail, so ".scroll" alone is not split here.
      if (name.size() > len && sameText(name.substr(name.size() - len), tail, exact)) return int32_t(name.size() - len);
    }
    const size_t at = name.rfind(':');
    return at == std::string::npos ? -1 : int32_t(at);
  }
  // The last separator of either sort counts: "/clip:x" splits at 5 and "a.b.c" at 3.
  const size_t at = name.find_last_of(".:");
  return at == std::string::npos ? -1 : int32_t(at);
}

bool LegacyRuntime::getVariable(LegacyObject* start, LegacyValue name, LegacyValue* out, LegacyValue* holder,
                                uint32_t flags) {
  *out = kLegacyUndefined;
  if (holder) *holder = kLegacyUndefined;
  if (!start || start->isFinalized()) return false;
  EntryScope entry(*this);
  const std::string text = toText(name);
  SwfContent* startClip = start->movie();
  // 1. A pure slash path names a clip.
  if (!(version_.inActionContext && version_.preFive) && text.find('/') != std::string::npos &&
      text.find_first_of(".:") == std::string::npos) {
    // A slash text that names no clip is not an error; it goes on as an ordinary variable name.
    if (SwfContent* clip = clipFromTargetPath(startClip, text)) {
      *out = targetValue(clip);
      return true;
    }
  }
  // 2. The scopes, and the path part of the name.
  std::vector<LegacyObject*> scopes;
  // A start object that is no movie has no scope chain of its own: only the object and the global
  // object are searched.
  if (startClip) scopeChain(startClip, &scopes);
  else scopes = {start, currentGlobalObject()};
  const int32_t split = splitVariablePath(text);
  const std::string path = split >= 0 ? text.substr(0, size_t(split)) : std::string();
  LegacyString* member = intern(split >= 0 ? text.substr(size_t(split) + 1) : text);
  // 3. The first scope that answers wins.
  for (LegacyObject* scope : scopes) {
    if (!scope || scope == placeholder_.get()) continue;
    if (split >= 0) {
      // The path is resolved anew from each scope, so "a.b" may fail in an inner scope and be
      // found from an outer one. An empty path, as in ":x", means the scope itself.
      scope = path.empty() ? scope : objectFromTargetPath(scope, path);
      if (!scope) continue;
    }
    // Set before the read, so after a miss in all scopes the holder names the last one tried.
    if (holder) *holder = valueOf(scope);
    LegacyObject* from = nullptr;
    if (getMember(scope, member, out, flags, &from)) {
      // The read names a holder when the member came from further along the chain; that object
      // then replaces the scope.
      if (holder && (flags & kWantHolder) && from) *holder = valueOf(from);
      return true;
    }
  }
  return false;
}

bool LegacyRuntime::setVariable(SwfContent* movie, LegacyValue name, LegacyValue value) {
  EntryScope entry(*this);
  const std::string text = toText(name);
  const int32_t split = splitVariablePath(text);
  const std::string path = split >= 0 ? text.substr(0, size_t(split)) : std::string();
  const LegacyValue member = this->name(split >= 0 ? text.substr(size_t(split) + 1) : text);
  std::vector<LegacyObject*> scopes;
  scopeChain(movie, &scopes);
  const bool preFive = version_.inActionContext && version_.preFive;
  for (size_t i = 0; i < scopes.size(); ++i) {
    LegacyObject* scope = scopes[i];
    if (!scope || scope == placeholder_.get()) continue;
    if (split >= 0 && !path.empty()) {
      scope = objectFromTargetPath(scope, path);
      if (!scope) continue;
    }
    // A scope out of reach is passed over, and the store is offered to the next one.
    if (!mayAccess(scope)) continue;
    LegacyString* memberName = legacyStringOf(member);
    // a. "scroll" of an object made from a bound value scrolls its field.
    if (storeBoundScroll(scope, memberName, value)) return true;
    // b. A clip property of a movie.
    if (!preFive && scope->movie()) {
      if (const int32_t index = clipPropertyIndex(memberName); index >= 0) {
        setClipProperty(scope, index, value);
        return true;
      }
    }
    // c. The last two scopes take new variables; others only their own.
    const bool outer = i + 2 >= scopes.size();
    if (outer || (caseSensitive() ? scope->findMemberExact(memberName) : scope->findMember(memberName))) {
      scope->setMember(member, value, 0);
      return true;
    }
    // d. An inherited getter's setter takes the store.
    int links = 0;
    // The chain is only searched for the accessor; the store itself goes to `scope`, not to the
    // prototype `p` that has it. The count ends a looping chain.
    for (LegacyObject* p = scope->getPrototype(); p && links < 256; p = p->getPrototype(), ++links) {
      LegacyAccessorRecord* r = p->findAccessor(memberName);
      if (r && r->getter != kLegacyUndefined) {
        scope->setMember(member, value, 0);
        return true;
      }
    }
  }
  // Reached when no scope was usable or willing to take the value; nothing was stored.
  return false;
}

// --- Texts that name frames and targets --------------------------------------------------------

SwfContent* LegacyRuntime::splitTargetAndName(const std::string& text, SwfContent* movie, std::string* name) {
  const int32_t split = splitVariablePath(text);
  if (split < 0) {
    *name = text;
    return movie ? movie : currentRootClip();
  }
  *name = text.substr(size_t(split) + 1);
  const std::string path = text.substr(0, size_t(split));
  // A text such as ":x" has a separator but no path and stays with the given clip.
  if (path.empty()) return movie ? movie : currentRootClip();
  return clipFromTargetPath(movie, path);
}

SwfContent* LegacyRuntime::frameFromText(const std::string& text, SwfContent* movie, int32_t* frame) {
  if (!clipHost_) return nullptr;
  if (!movie) movie = currentRootClip();
  int64_t number = 0;
  std::string rest = text;
  // An all-digit text is a frame number of the given clip. Otherwise the part after the last
  // separator is the frame: "a:5" means frame 5 of clip a, and "intro" is a label.
  if (!isStrictDecimal(text, &number)) {
    const size_t at = version_.inActionContext && version_.preFive ? text.rfind(':') : text.find_last_of(":.");
    if (at != std::string::npos) {
      const std::string path = text.substr(0, at);
      rest = text.substr(at + 1);
      // A path that leads to no clip makes `movie` null, and the check below then gives up rather
      // than use the starting clip.
      if (!path.empty()) movie = clipFromTargetPath(movie, path);
    }
  }
  if (!movie) return nullptr;
  LegacyObject* o = movieObject(movie);
  if (!o || !mayAccess(o)) return nullptr;
  int64_t f = -1;
  // Frame numbers in text count from 1 and indexes from 0: "5" gives 4, and "0" gives -1, which is
  // rejected below.
  if (isStrictDecimal(rest, &number)) f = number - 1;
  else f = clipHost_->frameOfLabel(movie, rest, caseSensitive());
  // A frame number past what a frame index holds names no frame either.
  if (f < 0 || f > INT32_MAX) return nullptr;
  *frame = int32_t(f);
  return movie;
}

// --- Objects of values ---------------------------------------------------------------------------

bool LegacyRuntime::toObjectValue(LegacyValue v, LegacyValue* out) {
  const LegacyValue held = legacyHeld(v);
  const uint32_t kind = legacyWordKind(held);
  if (kind == LegacyTag::kObject || kind == LegacyTag::kTarget) {
    *out = held;
    return true;
  }
  // Undefined and null have no object form; `*out` is left as it was.
  if (kind == kLegacyUndefined || kind == kLegacyNull) return false;
  LegacyObject* made = toObject(v);
  if (!made) return false;
  // The new object takes over the name the value was bound to. Without it, the link to the
  // variable would be lost in the conversion.
  const LegacyValue boundName = legacyValueBoundName(v);
  *out = legacyValueIsName(boundName) ? bind(valueOf(made), boundName) : valueOf(made);
  return true;
}

LegacyObject* LegacyRuntime::legacyToObject(LegacyValue v) {
  // Values that already refer to an object skip the conversion, so no new object is made for them.
  // The result is null for undefined and null.
  const uint32_t kind = legacyWordKind(legacyHeld(v));
  if (kind == LegacyTag::kObject || kind == LegacyTag::kTarget) return objectOfValue(v);
  LegacyValue made = kLegacyUndefined;
  return toObjectValue(v, &made) ? objectOfValue(made) : nullptr;
}

}  // namespace qz::legacy
