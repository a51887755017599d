#pragma once
// The TimeZone instance (TimeZoneObject) and class object (TimeZoneClass,
// builtin class 35): named zones of the system zone database, and what
// Date.localTimeZone installs as the process-wide local zone.

#include <cstdint>

#include "vm/object/ClassClosure.h"

namespace qz {

class PlatformTimeZone;
class PlatformTimeZoneService;

class TimeZoneObject : public ScriptObject {
 public:
  TimeZoneObject(DispatchTable* table, ScriptObject* delegate);
  /// Drops the platform zone's count.
  ~TimeZoneObject() override;
  static ScriptObject* createInstance(ClassClosure* cls);
  /// The TimeZoneObject behind `value`, or null.
  static TimeZoneObject* ofValue(ScriptValue value);

  bool trace(GC* gc, size_t cursor) override;

  /// The platform zone (may be null); the object holds one count of it.
  PlatformTimeZone* zone() const { return zone_; }
  /// Takes over one count of `zone`, with the name the script asked for
  /// (null: the zone's own name).
  void adoptZone(PlatformTimeZone* zone, String* name);
  /// The name given to getTimeZone, or the system zone's; null without a zone.
  String* displayName();

 private:
  PlatformTimeZone* zone_ = nullptr;
  CountedBarrierPointer<String> name_;
};

class TimeZoneClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TimeZoneClass(DispatchTable* classTable);
  /// Frees the service and releases the name list.
  ~TimeZoneClass() override;

  bool trace(GC* gc, size_t cursor) override;

  /// The service, created on first use (null when it cannot be had).
  PlatformTimeZoneService* service();
  /// The cached, case-insensitively sorted Vector.<String> of zone names.
  ScriptObject* availableNames(MethodEnv* env);
  /// A new TimeZone for `name` (null: the system zone), or null when the
  /// name is unknown.
  TimeZoneObject* getTimeZone(String* name);

 private:
  PlatformTimeZoneService* service_ = nullptr;
  CountedBarrierPointer<ScriptObject> names_;
};

}  // namespace qz
