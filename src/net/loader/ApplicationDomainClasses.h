#pragma once
// The script face of an application domain: a lookup environment, the
// toplevel whose classes serve lookups in it, and the content that owns it.
// currentDomain makes a new object on every read; two objects stand for one
// domain when their origin, environment and toplevel are equal.

#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
class DomainEnvironment;
class PlayerDomainRecord;
class SecurityContext;
class Toplevel;
}  // namespace qz

namespace qz::loader {

class ApplicationDomainObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  ApplicationDomainObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  bool trace(GC* gc, size_t cursor) override;

  DomainEnvironment* domainEnvironment() const { return environment_; }
  Toplevel* domainToplevel() const { return toplevel_; }
  /// Null for a domain made by script until content is loaded into it.
  /// Contexts live as long as their player.
  SecurityContext* securityContext() const { return securityContext_; }
  /// The domain record of the content that made or owns the domain.
  PlayerDomainRecord* origin() const { return origin_; }

  void setDomainEnvironment(DomainEnvironment* environment);
  void setDomainToplevel(Toplevel* toplevel);
  void setSecurityContext(SecurityContext* context) { securityContext_ = context; }
  void setOrigin(PlayerDomainRecord* origin) { origin_ = origin; }

  /// Whether both stand for the same domain.
  bool sameDomainAs(const ApplicationDomainObject* other) const;

 private:
  DomainEnvironment* environment_ = nullptr;  ///< collected; written through the barrier
  Toplevel* toplevel_ = nullptr;              ///< collected; written through the barrier
  SecurityContext* securityContext_ = nullptr;
  PlayerDomainRecord* origin_ = nullptr;
};

class ApplicationDomainClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ApplicationDomainClass(DispatchTable* classTable);

  /// A new object for `environment` owned by `context` (the wrap of a
  /// domain the runtime already has).
  ApplicationDomainObject* wrap(SecurityContext* context, DomainEnvironment* environment);
};

}  // namespace qz::loader
