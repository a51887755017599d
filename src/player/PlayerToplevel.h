#pragma once
// The player's Toplevel (one per security domain of loaded content), the
// code context of player content, and what the VM core needs of a movie and
// of a security domain to give content its toplevel. The display list and
// the security subsystem complete ScriptMovie and ScriptDomainRecord.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "player/api/ApiClasses.h"
#include "vm/core/CallFrame.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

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
