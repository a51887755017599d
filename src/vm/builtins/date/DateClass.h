#pragma once
// The Date instance (DateObject) and class object (DateClass, builtin class
// 36). A date is one double, its time value: milliseconds since 1970-01-01
// 00:00:00 UTC, NaN when invalid. Calendar arithmetic and local time are in
// vm/builtins/date/DateTime.h; other subsystems (AMF, files, SQL) create dates
// with newDateObject and read them with DateObject::ofValue + timeValue.

#include <cstdint>

#include "vm/object/ClassClosure.h"

namespace qz {

class TimeZoneObject;

class DateObject : public ScriptObject {
 public:
  DateObject(DispatchTable* table, ScriptObject* delegate, double timeValue);

  /// The instance creator: an invalid date with the class's prototype as delegate.
  static ScriptObject* createInstance(ClassClosure* cls);
  /// The DateObject behind `value`, or null.
  static DateObject* ofValue(ScriptValue value);

  double timeValue() const { return timeValue_; }
  /// Stores `t` as it is (callers clip when they must).
  void setTimeValue(double t) { timeValue_ = t; }
  /// The time value in the local zone (override zone or the process's).
  double localTime() const;

  /// Component `index` 0..17 (UTC fields, local fields, zone offset, the
  /// time value); NaN for every index of an invalid date, 0 outside 0..17.
  double getComponent(int32_t index) const;
  /// Stores and returns dateTimeClip(t).
  double setTimeClipped(double t);
  /// The set methods: |index| 1..7 selects full year, month, date, hours,
  /// minutes, seconds or milliseconds (negative: the UTC variant). Converts
  /// the arguments with ToNumber, so it may run script.
  double setComponents(int32_t index, const ScriptValue* args, uint32_t argc);

  /// "<" + the toString text + ">@" + the tagged reference in hexadecimal.
  void debugPrint(TextWriter& writer) override;

 private:
  double setTimeFields(bool utc, double h, double m, double s, double ms);
  double setDateFields(bool utc, double y, double mo, double d);

  double timeValue_;
};

class DateClass : public ClassClosure {
 public:
  /// The builtin creator; the prototype is an invalid date.
  static ClassClosure* create(DispatchTable* classTable);
  explicit DateClass(DispatchTable* classTable);
  ~DateClass() override;

  bool trace(GC* gc, size_t cursor) override;
  /// Date(...) without new: the current time as toString text.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// new Date(...): by argument count (none: now; one: parse or ToNumber,
  /// clipped; more: local calendar fields, unclipped). May run script.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;

  /// The TimeZone last stored through Date.localTimeZone (null at start).
  TimeZoneObject* localTimeZone() const;
  /// Stores `zone` and installs its platform zone as the process-wide
  /// override (none when `zone` is null or has no platform zone).
  void setLocalTimeZone(TimeZoneObject* zone);

 private:
  CountedBarrierPointer<ScriptObject> localTimeZone_;
};

/// A new Date of `cls`'s instance type holding `timeValue` exactly as given.
DateObject* newDateObject(DateClass* cls, double timeValue);
/// The same through the Date class of `toplevel` (created on first use).
DateObject* newDateObject(Toplevel* toplevel, double timeValue);

}  // namespace qz
