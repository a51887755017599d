#pragma once
// One player's legacy (AS1/AS2) layer: the heap of its values and objects,
// the interned names, the version inputs of its rules, the value stack, the
// global object with its few classes, the native class table's cache, the
// action queues (discarded: this system runs no AS1/AS2 actions) and the
// hooks through which higher subsystems take part (shared-object change
// tracking, the ActionScript 3 values that kind-39 objects hold, the access
// check, trace output).
//
// Collection: `collect` frees every object, string, number and cell that
// the roots do not reach. Roots are the pinned objects (LegacyObjectRef),
// the value stack, the global object and what `addRoot` registered. It runs
// only at safe points (`maybeCollect` from the entry of bridge calls), so
// uncounted temporaries are safe between two such points.
//
// With the player's collector entered, strings, interned names, boxed
// doubles and bound cells are made as its objects. An exact root of that
// collector shades every such block that a live legacy object (its values,
// member names and accessor names), a cell, the stack or a registered root
// holds, every cell that `collect` has not found unreached, and every block
// made or interned since the last safe point (the uncounted temporaries).
// So the player's collector frees a block only once `collect` has dropped
// what held it. The name table holds its collected names weakly: a name
// nothing holds is forgotten before the collector's sweep frees it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/PlayerScriptStrings.h"
#include "player/legacy/LegacyObject.h"

namespace qz {
class GC;
class Player;
class SwfContent;
struct TimelineHandle;
}

namespace qz::legacy {
class LegacyClipHost;
class LegacyScopeNode;
}

namespace qz::legacy {

class LegacyValueStack;
class ClipActionList;
class LegacyClassRegistry;
class LegacyTextVariableField;
struct LegacyTextVariableTables;
class LegacyScriptValueRoot;
class LegacyStringRoot;
class LegacyNamePruner;
class LegacyExternalCallbacks;

/// What a dispatcher receives.
struct LegacyNativeCall {
  LegacyRuntime* runtime = nullptr;
  void* callingMovie = nullptr;
  int32_t argc = 0;
  LegacyValue* args = nullptr;
  bool construct = false;
  LegacyValue result = kLegacyUndefined;
  LegacyValue thisValue = kLegacyUndefined;
  uint64_t index = 0;
  uint64_t reserved = 0;
  LegacyObject* function = nullptr;
  /// The ActionScript 3 object a bridge call runs for (null otherwise).
  void* scriptObject = nullptr;
};

/// Change tracking of shared-object data, completed by the shared-object layer.
class LegacySharedObjectSink {
 public:
  /// A member of the data (reached through `dataMember`) changed.
  virtual void sharedObjectDataChanged(LegacyString* dataMember) = 0;
  /// A delete of a data member stores undefined instead, so that the
  /// removal can be sent (a remote shared object's data).
  virtual bool keepsDeletedMembers() const { return false; }

 protected:
  ~LegacySharedObjectSink() = default;
};

/// A counted, pinned reference from C++ to an object: a root of the heap.
class LegacyObjectRef {
 public:
  LegacyObjectRef() = default;
  explicit LegacyObjectRef(LegacyObject* o) { reset(o); }
  LegacyObjectRef(const LegacyObjectRef& o) { reset(o.object_); }
  LegacyObjectRef& operator=(const LegacyObjectRef& o) {
    if (this != &o) reset(o.object_);
    return *this;
  }
  ~LegacyObjectRef() { reset(nullptr); }
  void reset(LegacyObject* o);
  LegacyObject* get() const { return object_; }
  LegacyObject* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  friend class LegacyRuntime;
  LegacyObject* object_ = nullptr;
};

class LegacyRuntime {
 public:
  /// `gc` is the collector of the ActionScript 3 values that kind-39
  /// objects hold (null: none are traced).
  explicit LegacyRuntime(GC* gc = nullptr);
  ~LegacyRuntime();
  LegacyRuntime(const LegacyRuntime&) = delete;
  LegacyRuntime& operator=(const LegacyRuntime&) = delete;

  /// The player whose layer this is (null in tests without one).
  Player* player() const { return player_; }
  void setPlayer(Player* player) { player_ = player; }
  /// Fills the layer's own global's System.capabilities from the player's
  /// capabilities (the global was built before the layer had a player).
  void queryCapabilities();

  // --- Version inputs --------------------------------------------------------
  LegacyVersionState& version() { return version_; }
  const LegacyVersionState& version() const { return version_; }
  /// The root case flag: names compare case-sensitively.
  bool caseSensitive() const { return version_.rootCaseSensitive; }
  /// Sets the root movie's SWF version (outside any action context).
  void setRootVersion(int32_t swfVersion);

  /// Makes a movie the one whose rules govern running script (its SWF
  /// version sets the case rule: SWF 7 and later compare names exactly)
  /// and the one whose code runs, until the scope ends; the movies it
  /// replaced are then restored (the root's rules when there were none, or
  /// when the saved movie went meanwhile). Scopes nest.
  /// Action code about to run: where its bytes lie, the clip whose code it
  /// is, and whether the player made it (then no loaded bytes hold it).
  struct Code {
    const void* address = nullptr;
    SwfContent* clip = nullptr;
    bool generated = false;
  };
  class ScriptMovieScope {
   public:
    ScriptMovieScope() = default;
    ScriptMovieScope(LegacyRuntime& rt, SwfContent* movie) { enter(rt, movie); }
    ~ScriptMovieScope() { exit(); }
    ScriptMovieScope(const ScriptMovieScope&) = delete;
    ScriptMovieScope& operator=(const ScriptMovieScope&) = delete;
    /// Nothing when the scope is active already or the movie has no handle.
    void enter(LegacyRuntime& rt, SwfContent* movie);
    /// `ruleMovie`'s rules govern, and the code runs as the code of the
    /// movie whose loaded bytes hold it (movieForCode; none found: no
    /// movie is named). Nothing when the scope is active already.
    void enterForCode(LegacyRuntime& rt, SwfContent* ruleMovie, const Code& code);
    void exit();
    bool active() const { return rt_ != nullptr; }

   private:
    LegacyRuntime* rt_ = nullptr;
    TimelineHandle* savedRule_ = nullptr;
    TimelineHandle* savedCode_ = nullptr;
  };
  /// The movie whose rules govern running script (null: the root's) and
  /// the movie whose code runs (null: none named).
  SwfContent* scriptRuleMovie() const;
  SwfContent* runningCodeMovie() const;
  /// The movie whose loaded bytes hold `code`: the running-code movie when
  /// they lie strictly inside its bytes, else the movie of the code's clip
  /// when its bytes hold it, else the first such movie of the player's
  /// list. None while the player closes, for generated code, or for code
  /// without an address.
  SwfContent* movieForCode(const Code& code) const;
  /// The SWF version of the script-rule movie (the root's without one).
  int32_t scriptRuleVersion() const;

  // --- Values ----------------------------------------------------------------
  LegacyNames& names() { return names_; }
  LegacyString* intern(const std::string& text) { return names_.intern(text, version_.executingVersion < 6); }
  LegacyValue name(const std::string& text) { return legacyWordOf(intern(text), LegacyTag::kName); }
  /// The player's pre-made name `id` ("$version", "prototype", ...): made
  /// on first use and held for the runtime's life. May allocate.
  LegacyString* scriptName(ScriptStringId id);
  /// A new string value in the executing version's encoding.
  LegacyValue string(const std::string& text);
  LegacyValue number(double d);
  LegacyValue integer(int64_t i) { return legacyIntegerFits(i) ? legacyIntegerWord(int32_t(i)) : number(double(i)); }
  /// A value bound to `name` (a name value), or unbound for any other name.
  LegacyValue bind(LegacyValue value, LegacyValue name);
  /// Binds the value of a counted place: with a name value the place then
  /// holds a new cell of that name and its value; with any other name a
  /// cell in the place gives way to its held value.
  void bindPlace(LegacyValue* place, LegacyValue name);
  /// The value of an object: undefined for null and for an object the
  /// current security context may not use.
  LegacyValue fromObject(LegacyObject* o) const {
    return o && mayAccess(o) ? legacyWordOf(o, LegacyTag::kObject) : kLegacyUndefined;
  }
  LegacyObject* newObject(uint32_t capacity = 0) { return LegacyObject::create(*this, capacity); }
  /// A new array of kind 7 with "length" 0, linked to the global "Array".
  LegacyObject* newArray(uint32_t capacity = 0);

  /// Counted places: release the old, retain the new.
  static void retainValue(LegacyValue v);
  static void releaseValue(LegacyValue v);
  static void assign(LegacyValue* place, LegacyValue v) {
    if (*place == v) return;
    retainValue(v);
    releaseValue(*place);
    *place = v;
  }
  /// A traced place (a value field of a record): nothing is stored when the
  /// held values are the same, looking through bound cells on both sides;
  /// otherwise as `assign`, a bound cell staying a cell.
  static void assignTraced(LegacyValue* place, LegacyValue v) {
    if (legacyHeld(*place) == legacyHeld(v)) return;
    assign(place, v);
  }

  // --- Conversions -----------------------------------------------------------
  double toNumber(LegacyValue v, bool force = false);
  int32_t toInt(LegacyValue v) { return legacyTagOf(legacyHeld(v)) == LegacyTag::kInteger ? legacyIntegerOf(legacyHeld(v)) : legacyNumberToInt(toNumber(v)); }
  bool toBoolean(LegacyValue v);
  std::string toText(LegacyValue v);
  /// The primitive of an object (hint 1 valueOf, 2 toString, 0 by kind);
  /// answers whether the result is not an object.
  bool toPrimitive(LegacyValue v, LegacyValue* out, int32_t hint);
  /// A string value by the string rule, reusing what exists: a string or a
  /// name as it is, the decimal strings of 0 to 99 from a cache; each only
  /// when its origin matches the executing version's code page (8-bit
  /// below SWF 6). Anything else becomes a new string. May run script.
  LegacyValue toStringValue(LegacyValue v);
  static constexpr int32_t kSmallIntegerStrings = 100;
  /// A string or name's text as C-string bytes: Latin-1 for strings of
  /// 8-bit origin (characters outside it as '?'), UTF-8 otherwise; none for
  /// the empty text, and an empty text for every other kind.
  std::optional<std::string> toCStringCopy(LegacyValue v) const;
  /// The same, always UTF-8.
  std::optional<std::string> toUtf8Copy(LegacyValue v) const;
  double toNumberStrict(LegacyValue v);
  int32_t toIntStrict(LegacyValue v) { return legacyNumberToInt(toNumberStrict(v)); }
  std::string toTextStrict(LegacyValue v, bool cString = false);
  void objectToStringInPlace(LegacyValue* v);
  void objectToNumberInPlace(LegacyValue* v);

  // --- Calls -----------------------------------------------------------------
  LegacyValueStack& stack();
  /// Calls a function object (only native functions run: there is no
  /// action interpreter); answers its result.
  LegacyValue callFunction(LegacyValue function, LegacyValue thisValue, const LegacyValue* args, int32_t argc,
                           bool construct = false, void* scriptObject = nullptr);
  /// Calls the member `name` of `thisValue` (the empty name: `thisValue` itself).
  LegacyValue callMethod(LegacyValue thisValue, const char* name, const LegacyValue* args, int32_t argc,
                         bool construct = false);
  static constexpr int32_t kCallDepthLimit = 256;
  /// The recursion limit of native calls (the player's: 256 for a root
  /// player, 175 for a worker's).
  void setRecursionLimit(int32_t limit) { recursionLimit_ = limit > 0 ? limit : kCallDepthLimit; }
  int32_t recursionLimit() const { return recursionLimit_; }
  int32_t nativeCallDepth() const { return callDepth_; }
  /// Told once each time a call meets the recursion limit (the debugger's notice).
  std::function<void()> recursionReported;
  /// The remote debugger's object notices: an object made, one finalized,
  /// a member deleted. Null when no debugger listens (one test then).
  class ObjectNotices {
   public:
    virtual ~ObjectNotices() = default;
    virtual void objectCreated(LegacyObject* o) = 0;
    virtual void objectDestroyed(LegacyObject* o) = 0;
    virtual void memberDeleted(LegacyObject* o, LegacyString* name) = 0;
  };
  ObjectNotices* objectNotices = nullptr;

  /// The arguments array of a call: `args` in order, "callee" the called
  /// function and "caller" the calling activation's function (null when
  /// none), both DontEnum and DontDelete.
  LegacyObject* makeArgumentsObject(LegacyObject* callee, LegacyObject* caller, const LegacyValue* args, int32_t argc);

  // --- Calls by name on the value stack (LegacyCalls.cpp) ---------------------
  /// Calls the function `name` names on `thisObject` (a member read by the
  /// root case rule), or `function` when given, or the variable of that
  /// name in `targetClip`'s scope without a this object; the empty name
  /// calls `thisObject` itself. The arguments are the top `argc` values of
  /// the stack (the first on top) and the result is pushed in their place;
  /// a refused or deferred call pushes undefined. False always: there is no
  /// action interpreter, so a function without a native entry runs nothing
  /// (`new` still pushes the new object). Nothing is popped or pushed once
  /// script is stopped. May run script.
  bool callMethodByName(LegacyObject* thisObject, SwfContent* targetClip, LegacyValue name, int32_t argc,
                        bool construct = false, LegacyObject* function = nullptr, uint32_t lookupFlags = 0);
  /// While this answers true (a debugger halt), calls are kept to be made
  /// after it, at most kMaxDeferredCalls.
  std::function<bool()> haltedByDebugger;
  static constexpr size_t kMaxDeferredCalls = 2048;
  size_t deferredCallCount() const;
  /// The halt ended: each kept call is made (`run`) or dropped, in order; a
  /// call whose this object or function went is dropped. May run script.
  void runDeferredCalls(bool run);
  bool scriptStopped() const { return scriptStop_; }
  void setScriptStopped(bool on) { scriptStop_ = on; }
  bool contentAborted() const { return contentAborted_; }
  void setContentAborted() { contentAborted_ = true; }

  // --- Members of the player (LegacyMembers.cpp) ------------------------------
  /// Member read flags: "__resolve" answers misses; the holder is asked for.
  static constexpr uint32_t kResolveMisses = 1;
  static constexpr uint32_t kWantHolder = 2;
  /// A member read by the root case rule (getMemberExact when names are
  /// case-sensitive, else getMemberCaseless); answers whether something
  /// answered. May run script (getters, "__resolve").
  bool getMember(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags = 0,
                 LegacyObject** holder = nullptr);
  bool getMemberByCString(LegacyObject* object, const char* name, LegacyValue* out, uint32_t flags = 0);
  /// The caseless read: the prototype walk with visibility, getters, super
  /// objects, the special names of movie objects ("_global", "_parent",
  /// "_root", levels), child clips, clip properties, "scroll" and
  /// "maxscroll" of bound values and, with kResolveMisses, "__resolve".
  /// `holder` receives, with kWantHolder, the object that answered (when
  /// not the start), and from SWF 7 on first the last object missed.
  bool getMemberCaseless(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags = 0,
                         LegacyObject** holder = nullptr);
  /// The case-exact read of roots of SWF 7 and later.
  bool getMemberExact(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags = 0,
                      LegacyObject** holder = nullptr);

  // --- Scopes and variables (LegacyMembers.cpp) -------------------------------
  /// The scope chain of a lookup from `movie` (null: the root clip),
  /// innermost first: without an executing scope list the movie's object
  /// and the global object; else the list (at most 16), scopes gone or
  /// out of reach as the placeholder, the timeline scope (second to last)
  /// being `movie`'s object.
  void scopeChain(SwfContent* movie, std::vector<LegacyObject*>* out);
  /// The object that stands for an empty scope; lookups skip it.
  LegacyObject* scopePlaceholder();
  /// The scope list of the executing code (null: none); not owned.
  void setExecutingScope(const LegacyScopeNode* scope, bool noScopeChain = false) {
    executingScope_ = scope;
    executingNoScopeChain_ = noScopeChain;
  }
  /// The position of the separator between the path and the variable of
  /// `name`: the last "." or ":" (pre-5 code: the last ":", or the dot of
  /// a final ".scroll"/".maxscroll"); -1 for a plain variable.
  int32_t splitVariablePath(const std::string& name) const;
  /// A variable by name or path from the scopes of `start` (a clip's
  /// object, or another object with the global object after it); `holder`
  /// gets the scope that answered. May run script.
  bool getVariable(LegacyObject* start, LegacyValue name, LegacyValue* out, LegacyValue* holder = nullptr,
                   uint32_t flags = 0);
  /// Stores a variable: into the first scope holding it, a clip property
  /// of a movie, an inherited setter's, else the timeline scope. May run script.
  bool setVariable(SwfContent* movie, LegacyValue name, LegacyValue value);
  /// Splits `text` at its variable separator: the clip its path names from
  /// `movie` (null: the root clip; `movie` itself without a path, null when
  /// the path names nothing), the rest through `name`.
  SwfContent* splitTargetAndName(const std::string& text, SwfContent* movie, std::string* name);
  /// The clip and zero-based frame a frame text names: a frame number, or
  /// a target path, ":" or ".", and a label or number. Null for none.
  SwfContent* frameFromText(const std::string& text, SwfContent* movie, int32_t* frame);
  /// Numbers, strings and booleans as new objects, objects and targets as
  /// they are (a bound value's object bound to its name); false for
  /// undefined and null.
  bool toObjectValue(LegacyValue v, LegacyValue* out);
  /// The object of a value: its own, a target's movie object, or one made
  /// by toObjectValue; null when there is none.
  LegacyObject* legacyToObject(LegacyValue v);
  /// The object an argument that must be one names: a boolean, number or
  /// string is not taken (a console warning says so, null), every other
  /// value goes through legacyToObject.
  LegacyObject* toObjectArgument(LegacyValue v);

  // --- Text-field variables (LegacyTextVariables.cpp) ------------------------
  /// The canonical path of a member of `movie`: its level ("_level0", or
  /// "_global" for the global pseudo-level), "/" before each clip name down
  /// to the movie, ":" and the name. Empty for an empty name.
  std::string variablePath(SwfContent* movie, const std::string& name);
  /// The same for a text that may carry a target path: the clip it names
  /// (the movie without a path), else the path the text builds from the
  /// movie's own ("_parent" and ".." drop a name, "_root" and levels start over).
  std::string canonicalPath(SwfContent* movie, const std::string& text);
  /// Registers a field under `path` (in front of those registered there) and unregisters it.
  void textVariableAdd(const std::string& path, LegacyTextVariableField* field);
  void textVariableRemove(LegacyTextVariableField* field);
  /// The fields registered under `path` (root case rule), newest first.
  std::vector<LegacyTextVariableField*> textVariableFields(const std::string& path) const;
  bool hasTextVariables() const;
  /// Writes the changed variable `name` (a canonical path) into the fields
  /// that show it and forgets the change. May run script (toString).
  void flushBoundVariable(const std::string& name);
  /// Writes every changed variable into the fields that show it, in the
  /// order of the changes; the frame's step after the queued URL actions.
  /// May run script (toString).
  void updateBoundTextFields();
  /// Changed variables not yet written to their fields.
  size_t changedVariableCount() const;
  /// The store steps of a movie object's member: the fields registered
  /// under the plain name or under the member's path take the value at
  /// their next refresh (before the store) ...
  void noteVariableStore(LegacyObject* object, LegacyString* name);
  /// ... and the stored value is bound to its path and entered among the
  /// changed variables (after it).
  void bindStoredVariable(LegacyObject* object, LegacyString* name);
  /// A read of a movie object's member binds the value to its path, not
  /// entering it among the changed variables.
  void bindReadVariable(LegacyObject* object, LegacySlot* slot);
  /// "scroll" and "maxscroll" of an object made from a bound value: the
  /// variable is flushed first, then the field's line + 1. `*answered`
  /// tells whether the name was one of the two.
  bool readBoundScroll(LegacyObject* object, LegacyString* name, bool exact, bool accessible, LegacyValue* out,
                       bool* answered);
  /// A store of "scroll" into such an object scrolls the field; false for other stores.
  bool storeBoundScroll(LegacyObject* object, LegacyString* name, LegacyValue value);
  /// A movie object's member went: its change is forgotten and the fields
  /// showing it are emptied.
  void variableDeleted(LegacyObject* object, LegacyString* name, LegacyValue boundName);
  /// A clip was renamed: the variables of its subtree's fields leave the
  /// changed variables and the fields register under their new paths.
  void rebindRenamedClip(SwfContent* clip);

  // --- Clips: movie objects, targets and clip properties (LegacyTargets.cpp) --
  /// What answers for the display list's clips (null: no clip is known).
  void setClipHost(LegacyClipHost* host) { clipHost_ = host; }
  LegacyClipHost* clipHost() const { return clipHost_; }
  /// The movie object of a live clip, made on first use; null without a
  /// host. It lives while its clip does and keeps its members.
  LegacyObject* movieObject(SwfContent* clip);
  /// The value of an object: undefined as `fromObject` says, a target
  /// value (tag 3 on its target handle) for a movie object, else tag 6.
  LegacyValue valueOf(LegacyObject* o);
  /// The target value of a clip (its movie object made on demand).
  LegacyValue targetValue(SwfContent* clip);
  /// The object of an object value or of a target value (resolved with
  /// the access check); null for every other value.
  LegacyObject* objectOfValue(LegacyValue v);
  /// The clip a value stands for (a target, or a movie object's value).
  SwfContent* clipOfValue(LegacyValue v);
  /// A target handle of `o`, owned here (LegacyObject::targetHandle).
  LegacyTargetHandle* newTargetHandle(LegacyObject* o);
  /// Whether the current security context may use `o`.
  bool canAccessLegacyObject(const LegacyObject* o) const { return mayAccess(o); }
  /// The clip "_root" names from `clip`: up to the current root clip, or
  /// to a locked root of SWF 7 and later unless lock roots are ignored.
  SwfContent* rootClipOf(SwfContent* clip);
  /// The root clip of the calling context: level 0's.
  SwfContent* currentRootClip();
  bool ignoreLockRoot = false;
  /// The object a target path names from `start` (slash and dot syntax,
  /// "_root", "_parent", "..", "_global", level names; flag 1: ":" is an
  /// ordinary character; flag 2: clips only); null when it names none or
  /// the current context may not use it. May run script (member reads).
  LegacyObject* objectFromTargetPath(LegacyObject* start, const std::string& path, uint32_t flags = 0);
  static constexpr uint32_t kPathColonIsText = 1;
  static constexpr uint32_t kPathClipsOnly = 2;
  static constexpr uint32_t kPathNoAccessCheck = 4;  ///< what a target handle's path finds
  /// The clip a path names from `start` (null: the current root clip), or null.
  SwfContent* clipFromTargetPath(SwfContent* start, const std::string& path);
  /// A clip's target path with `separator` '/' or '.'; with `lockRoot`
  /// the walk also stops at a locked root. A clip of no display node is
  /// its level ("/" for level 0 in slash form).
  std::string targetPathText(SwfContent* clip, char separator, bool lockRoot = false);
  /// The level number of "_levelN" or "_pryleN" (case by the root case
  /// rule); `strict` allows digits, one "." and a final "/" only. -1 for
  /// other texts.
  int32_t levelNumberOfName(const std::string& text, bool strict) const;
  /// The "_global" object of the current context's domain (the context
  /// the layer runs for, else the player's current one), made on first
  /// use; the layer's own global without a context.
  LegacyObject* currentGlobalObject();
  /// The "_global" object of `context`'s domain, made on first use and kept
  /// by the domain's record (null context: the layer's own global).
  LegacyObject* globalOf(SecurityContext* context);
  /// The classes registered for library symbols in the current context's
  /// domain (null when none were and `create` is clear).
  LegacyClassRegistry* registeredClassTable(bool create = true);
  /// Registers `cls` under `name` in that table (null: removes the name);
  /// false for an empty name.
  bool registerClass(const std::string& name, LegacyObject* cls);
  /// What another subsystem adds to the global objects (a class): run now
  /// for the current global and every domain's global made so far, and for
  /// each one made later, each time under that global's own context (so
  /// `global()` is that global). Added once.
  using GlobalInstaller = void (*)(LegacyRuntime&);
  void addGlobalInstaller(GlobalInstaller install);
  /// The application content may name the player's own levels.
  std::function<bool()> currentIsApplicationContent;
  /// The calling context's flag that blocks level names (loaded content of another domain).
  std::function<bool()> levelNamesBlocked;

  /// The index of a clip property name ("_x" 0 ... "_ymouse" 21), its case
  /// ignored at every version; -1 for other names.
  int32_t clipPropertyIndex(const LegacyString* name);
  int32_t clipPropertyIndex(const char* name);
  static constexpr int32_t kClipProperties = 22;
  /// Reads clip property `index` of `clip` into `out`: false without a
  /// clip, undefined and false above 21.
  bool getClipProperty(SwfContent* clip, int32_t index, LegacyValue* out);
  /// Writes one (11, 14 and 15 are read-only); the clip must be alive and
  /// not application content seen from another context. May run script
  /// (conversions of object values).
  void setClipProperty(LegacyObject* clip, int32_t index, LegacyValue value);
  /// What the player keeps of the quality: level, automatic, best, linear.
  struct QualityState {
    int32_t level = 2;
    bool automatic = false;
    bool best = false;
    bool linear = false;
    uint32_t code() const { return uint32_t(level) | (automatic ? 8u : 0u) | (best ? 16u : 0u) | (linear ? 32u : 0u); }
  };
  /// The quality a name sets ("LOW" ... "16X16LINEAR", case ignored); false for other names.
  static bool qualityOfName(const char* name, QualityState* out);
  /// Sets the quality a name names; an unknown name changes nothing (false).
  bool setQualityByName(const char* name);
  /// Reads and writes the player's quality (the player installs them).
  std::function<QualityState()> quality;
  std::function<void(const QualityState&)> setQuality;
  /// The player's sound buffer time.
  std::function<double()> soundBufferTime;
  std::function<void(double)> setSoundBufferTime;
  /// Whether a context is the application's own content (whose clips only its code sets).
  std::function<bool(SecurityContext*)> isApplicationContext;
  /// Links an object to the global class `className`: its "constructor"
  /// and "__proto__" (0x80 added when `protoHidden`). Runs no script.
  void linkToGlobalClass(LegacyObject* object, const char* className, bool protoHidden = false);
  /// The current "_global" object (currentGlobalObject).
  LegacyObject* global() { return currentGlobalObject(); }
  /// The object of an object value; numbers, strings and booleans become
  /// new Number, String and Boolean objects. Null for undefined and null.
  LegacyObject* toObject(LegacyValue v);

  // --- Access, events, trace -------------------------------------------------
  /// Whether the current security context may use the object (all, by default).
  std::function<bool(const LegacyObject*)> canAccess;
  bool mayAccess(const LegacyObject* o) const { return !canAccess || canAccess(o); }
  SecurityContext* currentContext() const { return currentContext_; }
  SecurityContext* callingContext() const { return callingContext_; }
  void setCurrentContext(SecurityContext* c) { currentContext_ = c; }
  /// Makes a context current for its lifetime.
  class ContextScope {
   public:
    ContextScope(LegacyRuntime& rt, SecurityContext* c) : rt_(rt), saved_(rt.currentContext_) { rt.currentContext_ = c; }
    ~ContextScope() { rt_.currentContext_ = saved_; }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

   private:
    LegacyRuntime& rt_;
    SecurityContext* saved_;
  };
  void setCallingContext(SecurityContext* c) { callingContext_ = c; }
  bool hasHandlers() const { return hasHandlers_; }
  void setHasHandlers() { hasHandlers_ = true; }
  /// Where trace lines go (none by default).
  std::function<void(const std::string&)> traceSink;
  void trace(const std::string& text);
  /// Console warnings of the strict conversions.
  std::function<void(const std::string&)> warningSink;

  /// The callbacks this layer's content registered for the host page, made
  /// on first use (LegacyExternalInterface.cpp); released before the heap goes.
  LegacyExternalCallbacks& externalCallbacks();

  // --- Action queues ---------------------------------------------------------
  static constexpr int kActionQueues = 4;
  /// The queues: main (frame actions, button and clip-event handlers),
  /// init (DoInitAction), construct and early.
  static constexpr int kMainQueue = 0, kInitQueue = 1, kConstructQueue = 2, kEarlyQueue = 3;
  /// Clip events delivered late: moved onto the main queue at the next flush.
  static constexpr int kLateQueue = 4;
  void queueAction(int queue, std::function<void()> action);
  /// What an action entry names (LegacyActions.cpp).
  struct QueuedAction {
    int queue = kMainQueue;
    SwfContent* timeline = nullptr;
    SecurityContext* context = nullptr;
    int32_t offset = 0;       ///< absolute file offset of the action bytes
    int32_t length = 0;       ///< 0x7fffffff for a handler call
    int32_t eventIndex = -1;  ///< -1 for an action block, else the clip event's index
  };
  /// Queues an action block or a handler call for `timeline` (null: for
  /// `context` alone): a handler call of a timeline older than SWF 6 is
  /// not queued; without `context` the timeline's object must have one.
  /// False when nothing was queued.
  bool queueTimelineAction(int queue, SwfContent* timeline, int32_t offset, int32_t length, int32_t eventIndex = -1,
                           SecurityContext* context = nullptr);
  /// Told of every entry queued (tests and the debugger's view).
  std::function<void(const QueuedAction&)> actionQueued;
  /// The clip actions of a placed clip (LegacyClipActions.cpp): made with
  /// `create` for a clip placed by a movie of `swfVersion`; null otherwise.
  ClipActionList* clipActionsOf(SwfContent* clip, bool create = false, int32_t swfVersion = 0);
  /// An event to one clip's clip actions; true when a record matched.
  bool deliverClipEvent(SwfContent* clip, uint32_t bit, uint8_t keyCode = 0, bool late = false);
  /// An event to every live clip with clip actions; true when one matched.
  /// In the restricted input mode the pointer and key events (mouse move,
  /// down and up, key down and up) reach only clips whose object exists,
  /// passes the access check and is of application content.
  bool broadcastClipEvent(uint32_t bit, uint8_t keyCode = 0);
  /// The player's restricted input mode (off until the player enters it).
  bool restrictedInputMode = false;
  /// Builds the object of a clip a legacy movie placed (LegacyActions.cpp):
  /// a sprite (kind 6 or 97) exported as `exportName` whose name has a
  /// registered class gets that class's prototype and constructor and the
  /// class runs as its constructor; any other sprite becomes a MovieClip
  /// and runs none; a button, text field or video (kinds 2, 9, 10) runs the
  /// global "Button", "TextField" or "Video". True when a constructor ran;
  /// the caller delivers the construct clip event otherwise. May run script.
  bool constructClipObject(SwfContent* clip, int32_t kind, const char* exportName);
  /// Runs the constructor of the global class `className` of `object`'s
  /// domain on the new object of a placed node (a button, text field or
  /// video), as a placed object is built; false when that class is no function.
  bool constructPlacedObject(LegacyObject* object, const char* className);
  size_t queuedActions() const;
  /// Empties the four queues: queued actions are dropped, never run; the
  /// late entries move onto the main queue.
  void flushActionQueues();
  void requestActionFlush(bool flag = false) {
    (void)flag;
    flushActionQueues();
  }

  // --- Native classes --------------------------------------------------------
  /// The class table's position of an id, cached; -1 for an unknown id.
  int32_t nativeClassPosition(int32_t classId);
  size_t nativeClassCacheSize() const { return classCache_.size(); }

  // --- Heap ------------------------------------------------------------------
  LegacyBoxedDouble* newDouble(double d);
  LegacyString* newString(const std::string& text);
  LegacyBoundCell* newCell();
  void addRoot(LegacyValue* place) { roots_.push_back(place); }
  void removeRoot(LegacyValue* place);
  /// Frees what the roots do not reach. Only at safe points.
  void collect();
  /// Collects once enough was made since the last collection, unless a
  /// call or an entry (EntryScope) is under way.
  void maybeCollect();
  /// Marks C++ code that holds uncounted values across calls that may re-enter.
  class EntryScope {
   public:
    explicit EntryScope(LegacyRuntime& rt) : rt_(rt) { ++rt.entryDepth_; }
    ~EntryScope() { --rt_.entryDepth_; }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

   private:
    LegacyRuntime& rt_;
  };
  size_t liveObjects() const { return objects_.size(); }
  /// Strings of the heap's own store (those of the player's collector not counted).
  size_t liveStrings() const { return strings_.size(); }
  /// Boxed doubles and cells of the heap's own store.
  size_t liveDoubles() const { return doubles_.size(); }
  size_t liveCells() const { return cells_.size(); }
  /// Cells in the player's collector that `collect` has not found unreached.
  size_t liveCollectedCells() const { return collectedCells_.size(); }
  /// Shades, for the player's collector, every collected block a legacy place holds.
  void traceCollected(GC* gc);
  /// Calls `visit` with every kind-39 value (for the ActionScript 3 collector).
  template <class F>
  void forEachScriptValue(F visit) const {
    for (LegacyObject* o : objects_) {
      if (o->kind_ == LegacyKind::kScriptValue && o->extension_ && o->extension_->scriptValue) visit(o->extension_->scriptValue);
    }
  }
  /// The barrier of a kind-39 store: shades the value while the VM's collector marks.
  void noteScriptValue(uint64_t value);
  /// Counts a kind-39 value while its holder keeps it: the root only shades
  /// it, and the zero-count reap frees what nothing counts. False when no
  /// collector is attached (nothing is to be given back then).
  bool countScriptValue(uint64_t value);
  /// Gives back a count countScriptValue took; during a collection of this
  /// heap, once it ends, so that no reap frees script objects meanwhile.
  void uncountScriptValue(uint64_t value);
  /// Stops tracing kind-39 values for the ActionScript 3 collector (its player closes).
  void detachCollector();
  /// Whether this object is still alive in this heap (tests, weak checks).
  bool owns(const LegacyObject* o) const;

  /// Runs an accessor call with its record marked: busy below SWF 7, the
  /// depth counter from SWF 7 on. False when the record may not be entered.
  /// The case-exact reader's form: only the depth counter is raised.
  template <class F>
  bool withAccessorDepth(LegacyAccessorRecord* record, F call) {
    if (record->busy || record->depth > 64) return false;
    struct Depth {
      LegacyAccessorRecord* r;
      explicit Depth(LegacyAccessorRecord* r) : r(r) { ++r->depth; }
      ~Depth() { --r->depth; }
    } depth(record);
    call();
    return true;
  }
  template <class F>
  bool withAccessorRecord(LegacyAccessorRecord* record, F call) {
    const bool seven = !version_.inActionContext || version_.executingVersion >= 7;
    if (record->busy || record->depth > 64) return false;
    // Script errors unwind through here: the mark is undone either way.
    struct Mark {
      LegacyAccessorRecord* r;
      bool seven;
      Mark(LegacyAccessorRecord* r, bool seven) : r(r), seven(seven) {
        if (seven) ++r->depth;
        else r->busy = true;
      }
      ~Mark() {
        if (seven) --r->depth;
        else r->busy = false;
      }
    } mark(record, seven);
    call();
    return true;
  }

 private:
  friend class LegacyObject;
  friend class LegacyObjectRef;
  void adopt(LegacyObject* o);
  void mark(LegacyValue v);
  void markObject(LegacyObject* o);
  /// Calls `visit` with every value `o` holds (slots, links, bound name, accessors).
  template <class F>
  static void forEachValueOf(LegacyObject* o, F visit);
  void freeObject(LegacyObject* o);
  /// Fills a new global object with the layer's classes and natives.
  void buildGlobal(LegacyObject* global);
  /// "NaN", "Infinity" and the System object with its capabilities (LegacyCapabilities.cpp).
  void installSystemObject(LegacyObject* global);
  /// The context whose domain's global and classes the layer uses now.
  SecurityContext* globalsContext() const;
  /// The player's collector when this thread has entered it, else null.
  GC* enteredCollector() const;

  struct MovieEntry {
    TimelineHandle* handle = nullptr;  ///< one reference
    LegacyObjectRef object;
  };
  /// The movie objects of live clips, by clip; entries of gone clips are
  /// dropped at the next lookup or collection.
  std::unordered_map<const SwfContent*, MovieEntry> movieObjects_;
  void dropMovieEntry(std::unordered_map<const SwfContent*, MovieEntry>::iterator at);
  void pruneMovieObjects();
  std::vector<LegacyTargetHandle*> targetHandles_;  ///< owned; swept by `collect`
  /// A clip was renamed: the handles' paths are made again.
  void refreshTargetPaths();
  void sweepTargetHandles();
  LegacyString* clipPropertyNames_[kClipProperties] = {};  ///< interned on first use; held by `collect`
  LegacyString* scriptNames_[kScriptStringCount] = {};     ///< interned on first use; held by `collect`
  LegacyClipHost* clipHost_ = nullptr;
  bool readMember(LegacyObject* object, LegacyString* name, LegacyValue* out, uint32_t flags, LegacyObject** holder,
                  bool exact);
  const LegacyScopeNode* executingScope_ = nullptr;
  bool executingNoScopeChain_ = false;
  LegacyObjectRef placeholder_;
  bool readMovieName(LegacyObject* s, SwfContent* clip, LegacyString* name, bool exact, bool accessible,
                     LegacyValue* out, bool* answered);

  Player* player_ = nullptr;
  LegacyVersionState version_;
  int32_t rootVersion_ = 0;
  TimelineHandle* ruleMovie_ = nullptr;  ///< Counted; null: the root's rules.
  TimelineHandle* codeMovie_ = nullptr;  ///< Counted.
  /// The case rule of the script-rule movie.
  void applyScriptRule();
  LegacyNames names_;
  std::vector<LegacyObject*> objects_;
  std::unordered_map<const LegacyObject*, size_t> objectIndex_;
  std::vector<LegacyString*> strings_;
  /// Collected strings and doubles made since the last `collect`: shaded until then.
  std::vector<LegacyValue> young_;
  std::vector<LegacyBoxedDouble*> doubles_;
  std::vector<LegacyBoundCell*> cells_;
  /// Collected cells not yet found unreached by `collect`: shaded.
  std::vector<LegacyBoundCell*> collectedCells_;
  std::vector<LegacyValue*> roots_;
  /// The decimal strings of small integers, made on first use: roots.
  LegacyValue smallIntegers_[kSmallIntegerStrings];
  std::unordered_set<LegacyObjectRef*> refs_;  ///< the pinned objects; cleared when the heap goes
  std::unique_ptr<LegacyValueStack> stack_;
  LegacyObjectRef global_;  ///< The layer's own, for code without a context.
  std::unique_ptr<LegacyClassRegistry> classes_;  ///< Registered without a context.
  std::vector<GlobalInstaller> installers_;
  size_t madeSinceCollect_ = 0;
  bool collecting_ = false;
  bool scriptStop_ = false;
  bool contentAborted_ = false;
  bool hasHandlers_ = false;
  int32_t callDepth_ = 0;
  int32_t recursionLimit_ = kCallDepthLimit;
  int32_t entryDepth_ = 0;
  /// The calls kept during a debugger halt (LegacyCalls.cpp); marked by `collect`.
  struct DeferredCalls;
  struct DeferredCallsDeleter {
    void operator()(DeferredCalls* d) const;
  };
  std::unique_ptr<DeferredCalls, DeferredCallsDeleter> deferred_;
  struct ClipActionTable;
  struct ClipActionTableDeleter {
    void operator()(ClipActionTable* t) const;
  };
  std::unique_ptr<ClipActionTable, ClipActionTableDeleter> clipActions_;
  void markDeferredCalls();
  /// The native call of `callFunction` and `callMethodByName` under the recursion limit.
  LegacyValue callNative(LegacyObject* f, LegacyValue thisValue, LegacyValue* args, int32_t argc, bool construct,
                         void* scriptObject);
  SecurityContext* currentContext_ = nullptr;
  SecurityContext* callingContext_ = nullptr;
  std::vector<std::function<void()>> queues_[kActionQueues + 1];  ///< the four, then the late one
  std::unordered_map<int32_t, int32_t> classCache_;
  std::unique_ptr<LegacyScriptValueRoot> scriptRoot_;
  std::vector<uint64_t> uncountAfterCollect_;  ///< kind-39 counts freed holders give back
  /// Outlives `detachCollector`: the blocks stay readable until this heap goes.
  std::unique_ptr<LegacyStringRoot> stringRoot_;
  std::unique_ptr<LegacyNamePruner> namePruner_;
  /// The text-field variable table and the changed variables (LegacyTextVariables.cpp).
  struct TextVariablesDeleter {
    void operator()(LegacyTextVariableTables* t) const;
  };
  std::unique_ptr<LegacyTextVariableTables, TextVariablesDeleter> textVariables_;
  struct ExternalCallbacksDeleter {
    void operator()(LegacyExternalCallbacks* c) const;
  };
  std::unique_ptr<LegacyExternalCallbacks, ExternalCallbacksDeleter> externalCallbacks_;
  LegacyTextVariableTables& textVariables();
  std::string levelPathOf(SwfContent* clip, std::vector<std::string>* names, int32_t* level);
  void markTextVariables();
  void traceTextVariables(GC* gc);
};

/// The growable value array that is the player's script value stack:
/// arguments are pushed before a call, the callee leaves its result on top.
class LegacyValueStack {
 public:
  static constexpr uint32_t kMaxCapacity = 0x1fffffff;
  void push(LegacyValue v);
  /// The top value, leaving undefined in its place; undefined when empty.
  LegacyValue pop();
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return uint32_t(values_.size()); }
  /// Makes room for n more (twice the capacity, else 128, else exactly).
  void reserve(uint32_t n);
  const LegacyValue* data() const { return values_.data(); }

 private:
  std::vector<LegacyValue> values_;
  uint32_t count_ = 0;
};

}  // namespace qz::legacy
