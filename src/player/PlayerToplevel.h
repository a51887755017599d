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
#include "vm/runtime/Toplevel.h"

namespace qz {

class ArrayObject;
class Player;
class PlayerVmCore;
class ScriptMovie;

/// The code context of player content: the domain environment its blocks
/// run in and its behaviour flags, and the movie they came with (null for
/// the context of a toplevel's builtin block). A script running under it
/// runs as player content. Collected; the movie is not owned.
class MovieScriptContext : public FinalizableObject, public CodeContext {
 public:
  static MovieScriptContext* create(PlayerVmCore* core, ScriptMovie* movie, DomainEnvironment* env,
                                    BehaviorFlags* flags);
  bool trace(GC* gc, size_t cursor) override;
  int32_t apiVersion() const override;

  DomainEnvironment* domainEnvironment() const { return env_; }
  ScriptMovie* movie() const { return movie_; }

 private:
  MovieScriptContext(PlayerVmCore* core, ScriptMovie* movie, DomainEnvironment* env, BehaviorFlags* flags);
  PlayerVmCore* core_;
  ScriptMovie* movie_;       ///< Not owned.
  DomainEnvironment* env_;   ///< Traced.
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

/// A loaded movie as the VM core sees it.
class ScriptMovie {
 public:
  /// The movie root of the movie's loaded content, or null when missing.
  virtual ScriptMovie* rootMovie() = 0;
  /// The player the movie plays in, or null.
  virtual Player* player() = 0;
  /// The exact-domain record of the movie's loader's security context;
  /// null without a loader record, security context or record.
  virtual ScriptDomainRecord* exactDomainRecord() = 0;
  /// The domain environment the movie's blocks load into (null until set).
  /// The movie keeps it alive.
  virtual DomainEnvironment* domainEnvironment() = 0;
  virtual void setDomainEnvironment(DomainEnvironment* env) = 0;

 protected:
  ~ScriptMovie() = default;
};

/// The Toplevel of one security domain of player content.
class PlayerToplevel : public Toplevel {
 public:
  static PlayerToplevel* create(PlayerVmCore* core, LoadedAbc* builtinAbc);
  bool trace(GC* gc, size_t cursor) override;

  PlayerVmCore* playerCore() const;

  /// The platform factory given at creation; null: the player's own.
  void* platformFactory() const { return platformFactory_; }
  void setPlatformFactory(void* factory) { platformFactory_ = factory; }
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

  // ---- the calling script's context ----
  // Each reads the innermost player code context on the call stack and
  // raises SecurityError 2000 when no player code is running.
  MovieScriptContext* currentScriptContext();
  /// The calling code's movie (null for a toplevel's own code).
  ScriptMovie* currentMovie();
  DomainEnvironment* currentDomainEnvironment();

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
  /// Raises builtin error class `errorClass` with the player's message of
  /// `errorId` and its arguments.
  [[noreturn]] void throwPlayerError(BuiltinClass errorClass, int32_t errorId,
                                     std::initializer_list<String*> args = {});

 private:
  PlayerToplevel(PlayerVmCore* core, LoadedAbc* builtinAbc);

  void* platformFactory_ = nullptr;            ///< Not owned.
  AbcPool* apiPool_ = nullptr;                 ///< Traced.
  ClassTable* apiClasses_ = nullptr;           ///< Traced.
  MovieScriptContext* scriptContext_ = nullptr;  ///< Traced.
  double creationTime_ = 0;
  ClassClosure* apiClassCache_[kApiClassCount] = {};  ///< Traced; filled by number on first use.
};

}  // namespace qz
