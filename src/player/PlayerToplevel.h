#pragma once
// The player's Toplevel (one per security domain of loaded content), the
// code context of player content, and what the VM core needs of a movie and
// of a security domain to give content its toplevel. The display list and
// the security subsystem complete ScriptMovie and ScriptDomainRecord.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "memory/gc/GC.h"
#include "player/api/ApiClasses.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace bitmap {
class BitmapSurface;
}  // namespace bitmap

class ArrayObject;
class PlatformFactory;
class Player;
class PlayerVmCore;
class ScriptMovie;
class SecurityContext;

class PlayerToplevel;
class SymbolClassMap;

/// The code context of player content: the domain environment its blocks
/// run in and its behaviour flags, and the movie they came with (null for
/// the context of a toplevel's builtin block). A script running under it
/// runs as player content. Collected; the movie is not owned. The blocks
/// loaded under it keep it, and it keeps its movie's symbol classes, so a
/// movie's bindings live as long as any of its code can make its symbols.
class MovieScriptContext : public FinalizableObject, public CodeContext {
 public:
  static MovieScriptContext* create(PlayerVmCore* core, ScriptMovie* movie, DomainEnvironment* env,
                                    BehaviorFlags* flags);
  bool trace(GC* gc, size_t cursor) override;
  int32_t apiVersion() const override;
  const void* collectedObject() const override { return static_cast<const FinalizableObject*>(this); }

  DomainEnvironment* domainEnvironment() const { return env_; }
  ScriptMovie* movie() const { return movie_; }
  /// The movie went: code of this context runs on without one.
  void forgetMovie() { movie_ = nullptr; }
  /// Keeps the movie's symbol classes alive with the context.
  void keepSymbolClasses(SymbolClassMap* map);

 private:
  MovieScriptContext(PlayerVmCore* core, ScriptMovie* movie, DomainEnvironment* env, BehaviorFlags* flags);
  PlayerVmCore* core_;
  ScriptMovie* movie_;       ///< Not owned.
  DomainEnvironment* env_;   ///< Traced.
  SymbolClassMap* symbols_ = nullptr;  ///< Traced.
};

/// The script state of one security domain: its toplevel and the domain
/// environment content of that domain loads into. Held by the domain's
/// record, which keeps both alive (it is a collector root); the core only
/// fills it.
class ScriptDomainRecord {
 public:
  explicit ScriptDomainRecord(GC* gc) : root_(gc, &fields_, sizeof(fields_)) {}
  Toplevel* toplevel() const { return fields_.toplevel; }
  DomainEnvironment* environment() const { return fields_.environment; }
  void set(Toplevel* toplevel, DomainEnvironment* environment) {
    fields_.toplevel = toplevel;
    fields_.environment = environment;
  }
  /// A secondary domain never makes the main Stage object.
  bool secondary = false;

 private:
  struct Fields {
    Toplevel* toplevel = nullptr;
    DomainEnvironment* environment = nullptr;
  } fields_;
  CollectorRoot root_;
};

/// A character of a movie's dictionary as the VM core sees it (the display
/// list completes it).
class ScriptCharacter {
 public:
  /// The character's kind (0 shape ... 13; 97 and 98 movie roots).
  virtual int32_t kind() const = 0;
  /// The has-class flag, set while a class is bound to the character.
  virtual bool hasClass() const = 0;
  virtual void setHasClass(bool on) = 0;
  /// The bytes of a binary-data character (kind 13), which live as long as
  /// its movie; false for every other character.
  virtual bool binaryData(const uint8_t*& data, uint32_t& length) const {
    (void)data;
    (void)length;
    return false;
  }

 protected:
  ~ScriptCharacter() = default;
};

/// The script state a movie keeps for the VM core: the domain environment
/// its blocks load into, its code context and its symbol classes. A
/// collector root, so all three live as long as the movie, until the movie
/// holds them weakly (its loader let go of it): then each lives only while
/// something else reaches it (the movie's code, its nodes, a domain), and
/// reads null once collected.
class MovieScriptState {
 public:
  explicit MovieScriptState(GC* gc) : root_(gc, &fields_, sizeof(fields_)) {}
  DomainEnvironment* domainEnvironment() const;
  void setDomainEnvironment(DomainEnvironment* env);
  MovieScriptContext* context() const;
  void setContext(MovieScriptContext* context);
  SymbolClassMap* symbolClasses() const;
  void setSymbolClasses(SymbolClassMap* map);
  /// The toplevel whose classes the movie's symbols are registered with
  /// (registerDomainMovie), held weakly; null when none or collected.
  PlayerToplevel* symbolToplevel() const;
  void setSymbolToplevel(PlayerToplevel* toplevel);

  /// From now on the three are held weakly. Call inside the collector.
  void holdWeakly();
  bool heldWeakly() const { return weak_; }
  /// Whether code may still reach the movie: its context or its symbol
  /// classes live.
  bool reachedByCode() const { return context() || symbolClasses(); }
  /// Marks what the state holds (for a node that shows the movie).
  void shade(GC* gc) const;

 private:
  static void* read(void* strong, GCWeakRef* cell) { return strong ? strong : cell ? cell->get() : nullptr; }
  void store(void*& strong, GCWeakRef*& cell, const void* value);

  struct Fields {
    // Each the collected object's address (its FinalizableObject part).
    void* env = nullptr;
    void* context = nullptr;
    void* symbols = nullptr;
    // While held weakly: the cells (rooted; they mark no referent).
    GCWeakRef* envCell = nullptr;
    GCWeakRef* contextCell = nullptr;
    GCWeakRef* symbolsCell = nullptr;
    GCWeakRef* toplevelCell = nullptr;
  } fields_;
  bool weak_ = false;
  CollectorRoot root_;
};

/// A loaded movie as the VM core sees it (the display list completes it).
class ScriptMovie {
 public:
  /// The movie root of the movie's loaded content, or null when missing.
  virtual ScriptMovie* rootMovie() = 0;
  /// The player the movie plays in, or null.
  virtual Player* player() = 0;
  /// The exact-domain record of the movie's loader's security context;
  /// null without a loader record, security context or record.
  virtual ScriptDomainRecord* exactDomainRecord() = 0;
  /// What the core keeps for the movie.
  virtual MovieScriptState& scriptState() = 0;
  /// The SWF version of the movie.
  virtual int32_t swfVersion() const = 0;
  /// The movie's URL (UTF-8), for messages.
  virtual const char* url() const = 0;
  /// The character of the movie's root timeline, or null.
  virtual ScriptCharacter* rootCharacter() = 0;

 protected:
  ~ScriptMovie() = default;
};

/// Per movie, the bindings of its SymbolClass entries both ways: the
/// first character bound to a class, and the first class bound to a
/// character. Collected; made by the core when the movie binds its first
/// class. Characters are not owned.
class SymbolClassMap : public FinalizableObject {
 public:
  static SymbolClassMap* create(GC* gc, Toplevel* owner);
  ~SymbolClassMap() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Both ways, each keeping its first binding.
  void bind(ScriptCharacter* character, ClassClosure* cls);
  /// Character to class only (the document class).
  void bindCharacterToClass(ScriptCharacter* character, ClassClosure* cls);
  void unbind(ScriptCharacter* character);
  ClassClosure* classFor(ScriptCharacter* character) const;
  /// The character bound to a class of instance type `instanceTraits`, or null.
  ScriptCharacter* characterFor(Traits* instanceTraits) const;
  Toplevel* owner() const { return owner_; }

 private:
  explicit SymbolClassMap(Toplevel* owner) : owner_(owner) {}
  struct Maps;
  Toplevel* owner_;     ///< Traced.
  Maps* maps_ = nullptr;  ///< Owned.
};

/// The Toplevel of one security domain of player content.
class PlayerToplevel : public Toplevel {
 public:
  static PlayerToplevel* create(PlayerVmCore* core, LoadedAbc* builtinAbc);
  ~PlayerToplevel() override;
  bool trace(GC* gc, size_t cursor) override;

  PlayerVmCore* playerCore() const;

  /// The factory given at creation, else the player's.
  PlatformFactory& platformFactory() const;
  /// The toplevel's own factory (not owned; null: the player's).
  void setPlatformFactory(PlatformFactory* factory) { platformFactory_ = factory; }
  AbcPool* apiPool() const { return apiPool_; }
  void setApiPool(AbcPool* pool);
  /// The class table over the API pool (by the block's class index).
  ClassTable* apiClasses() const { return apiClasses_; }
  void setApiClasses(ClassTable* table);
  /// The class object of numbered API class `number`, made on first use and
  /// cached; null when the block has no such class. May run script code.
  ClassClosure* apiClass(int32_t number);
  ClassClosure* apiClass(ApiClass c) { return apiClass(static_cast<int32_t>(c)); }
  MovieScriptContext* scriptContext() const { return scriptContext_; }
  void setScriptContext(MovieScriptContext* context);
  /// Wall-clock milliseconds at construction.
  double creationTime() const { return creationTime_; }

  // ---- symbol classes ----
  /// Adds a movie whose SymbolClass entries bind classes of this domain;
  /// true when it was not there yet. The movie leaves with unregister.
  bool registerDomainMovie(ScriptMovie* movie);
  void unregisterDomainMovie(ScriptMovie* movie);
  bool hasLiveDomainMovie() const;
  /// The content the player runs code for now is localTrusted, runtime or
  /// application content.
  bool isTrustedContext() const;
  /// The class the first registered movie binds to `character`, or null.
  ClassClosure* classForCharacter(ScriptCharacter* character);
  /// The character bound to the class of `instanceTraits` or to the
  /// nearest base class that has one; null when none. `kind` -1 takes any
  /// kind; another kind that does not match aborts the content and raises
  /// InvalidSWFError 2136.
  ScriptCharacter* findSymbolCharacter(Traits* instanceTraits, int32_t kind);

  // ---- the calling script's context ----
  // Each reads the innermost player code context on the call stack and
  // raises SecurityError 2000 when no player code is running.
  MovieScriptContext* currentScriptContext();
  /// The calling code's movie (null for a toplevel's own code).
  ScriptMovie* currentMovie();
  DomainEnvironment* currentDomainEnvironment();
  /// The security context of the calling content: of the innermost movie
  /// code on the call stack. SecurityError 2000 also when that code is a
  /// toplevel's own or its movie has no context.
  SecurityContext* currentSecurityContext();
  /// The context the player made current, else the calling content's;
  /// null when neither exists (never raises).
  SecurityContext* callerSecurityContext() const;

  // ---- argument checks of natives ----
  // Each returns normally when the check passes and raises the player's
  // numbered error otherwise. `name` is the parameter's name in the message.
  /// {name, value} pairs ended by a null name.
  struct EnumName {
    const char* name;
    int32_t value;
  };
  /// {constant-string index, value} pairs ended by index 0.
  struct EnumConstant {
    int32_t index;
    int32_t value;
  };
  /// TypeError 2007 for null.
  void checkNullArgument(ScriptValue value, const char* name);
  /// RangeError 2027 below 0.
  void checkNonNegative(int32_t value, const char* name);
  /// ArgumentError 2001 when `got` is below `expected`.
  void checkArgumentCount(int32_t got, int32_t expected);
  /// The value of the name equal to `value`; TypeError 2007 for null,
  /// ArgumentError 2008 for any other text.
  int32_t checkEnumValue(const EnumName* table, const char* name, String* value);
  /// The same over constant strings: `value` is interned and compared by
  /// identity.
  int32_t checkEnumConstant(const EnumConstant* table, const char* name, String* value);
  /// The name of the first pair with `value`; ArgumentError 2008 when none.
  String* enumNameOf(const EnumName* table, const char* name, int32_t value);
  /// 0 to 15: the blend mode's place among "opaque" ... "shader";
  /// ArgumentError 2008 naming "blendMode" otherwise.
  int32_t blendModeIndex(String* value);
  /// The Array object, or null for any other value.
  ArrayObject* asArray(ScriptValue value);
  /// `count` Numbers from an Array (0 past its length); ArgumentError 2005
  /// when the value is no Array. May run script code (conversions).
  void arrayToFloats(ScriptValue value, float* out, uint32_t count);
  /// The surface of a BitmapData whose pixels are valid (a Bitmap stands
  /// for its bitmapData); ArgumentError 2005 with "0" and "BitmapData" for
  /// anything else.
  bitmap::BitmapSurface* bitmapSurfaceOf(ScriptValue value);
  /// Raises builtin error class `errorClass` with the player's message of
  /// `errorId` and its arguments.
  [[noreturn]] void throwPlayerError(BuiltinClass errorClass, int32_t errorId,
                                     std::initializer_list<String*> args = {});
  /// The same, by the error's name in the VM's table (vm/core/ErrorTable.def):
  /// raised under `errorClass`, or under the row's own class.
  [[noreturn]] void throwPlayerError(BuiltinClass errorClass, ErrorId id, std::initializer_list<String*> args = {}) {
    throwPlayerError(errorClass, errorNumber(id), args);
  }
  [[noreturn]] void throwPlayerError(ErrorId id, std::initializer_list<String*> args = {}) {
    throwPlayerError(errorClassOf(id), errorNumber(id), args);
  }

  // ---- geometry objects from engine values ----
  /// new Rectangle(x, y, width, height).
  ScriptObject* createRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
  /// new Rectangle(left, top, right - left, bottom - top).
  ScriptObject* createRectangleFromBounds(double left, double top, double right, double bottom);
  ScriptObject* createPoint(double x, double y);
  /// From {multiplier (8.8), offset} pairs in the order alpha, red, green, blue.
  ScriptObject* createColorTransform(const int16_t (&pairs)[8]);
  /// The translation in twips (a Matrix's is in pixels).
  ScriptObject* createMatrix(double a, double b, double c, double d, int32_t txTwips, int32_t tyTwips);
  /// XML and XMLList objects as their XML text, any other value as its
  /// string. May run script code (toString).
  String* valueToStringOrXml(ScriptValue value);

  /// SecurityError 2047: code of `caller` may not reach `operation` of
  /// `owner`'s content.
  [[noreturn]] void throwSandboxViolation(const char* operation, const SecurityContext* caller,
                                          const SecurityContext* owner);

 private:
  PlayerToplevel(PlayerVmCore* core, LoadedAbc* builtinAbc);

  PlatformFactory* platformFactory_ = nullptr;  ///< Not owned.
  AbcPool* apiPool_ = nullptr;                 ///< Traced.
  ClassTable* apiClasses_ = nullptr;           ///< Traced.
  MovieScriptContext* scriptContext_ = nullptr;  ///< Traced.
  double creationTime_ = 0;
  ClassClosure* apiClassCache_[kApiClassCount] = {};  ///< Traced; filled by number on first use.
  struct DomainMovies;
  DomainMovies* domainMovies_ = nullptr;  ///< Owned; movies not owned.
};

/// What PlayerToplevel::callerSecurityContext answers, for code that has a
/// core and its player but no toplevel at hand.
SecurityContext* callerSecurityContext(VmCore* core, Player* player);

/// The player's toplevel of a native's environment (every API native runs in one).
PlayerToplevel* playerTop(MethodEnv* env);

/// The bitmap classes sit above the player: the layer that defines them
/// tells `PlayerToplevel::bitmapSurfaceOf` what a value's surface is (null
/// for a value that is no BitmapData or Bitmap, or whose pixels are gone).
using BitmapSurfaceLookup = bitmap::BitmapSurface* (*)(PlayerToplevel* toplevel, ScriptValue value);
void setBitmapSurfaceLookup(BitmapSurfaceLookup lookup);

}  // namespace qz
