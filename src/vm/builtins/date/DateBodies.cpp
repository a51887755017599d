// Compiled bodies and natives of TimeZone and Date.
#include <cmath>

#include "builtin/Date.h"
#include "builtin/Object.h"
#include "builtin/TimeZone.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/date/DateTime.h"
#include "vm/builtins/date/TimeZonePlatform.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

namespace {

// The prototype functions' receiver check: TypeError 1034 for anything but a Date.
DateObject* dateReceiver(MethodEnv* env, ScriptValue self) {
  return DateObject::ofValue(builtins::coerceReceiver(env, self, BuiltinClass::Date));
}

// Setter index of each set method: 1 full year .. 7 milliseconds; negative for UTC.
double setVia(DateObject* self, int32_t index, const ScriptValue* args, uint32_t argc, MethodEnv* env) {
  AotFrame frame(env);
  return self->setComponents(index, args, argc);
}

}  // namespace

// ---- TimeZone ------------------------------------------------------------------------

void TimeZone_ctor(TimeZoneObject* self, MethodEnv* env) { Object_ctor(self, builtins::superConstructorEnv(env)); }

ScriptObject* TimeZone_static_get_availableTimeZoneNames(TimeZoneClass* self, MethodEnv* env) {
  return self->availableNames(env);
}

TimeZoneObject* TimeZone_static_getTimeZone(TimeZoneClass* self, String* name, MethodEnv*) {
  return self->getTimeZone(name);
}

String* TimeZone_get_displayName(TimeZoneObject* self, MethodEnv*) { return self->displayName(); }

bool TimeZone_get_usesDaylightSavings(TimeZoneObject* self, MethodEnv*) {
  return self->zone() && self->zone()->usesDaylightSavings();
}

int32_t TimeZone_get_rawOffset(TimeZoneObject* self, MethodEnv*) {
  return self->zone() ? self->zone()->rawOffset() : 0;
}

int32_t TimeZone_get_daylightSavingsOffset(TimeZoneObject* self, MethodEnv*) {
  return self->zone() ? self->zone()->daylightSavingsOffset() : 0;
}

int32_t TimeZone_getOffset(TimeZoneObject* self, DateObject* date, MethodEnv* env) {
  if (!date) throwError(env, BuiltinClass::ArgumentError, ErrorId::NullParameter, "date");
  return self->zone() ? self->zone()->offsetAt(date->timeValue()) : 0;
}

// ---- Date: class ------------------------------------------------------------------------

void Date_ctor(DateObject* self, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
               ScriptValue, MethodEnv* env) {
  Object_ctor(self, builtins::superConstructorEnv(env));
}

void Date_cinit(DateClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setTime, "setTime");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_valueOf, "valueOf");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toString, "toString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toDateString, "toDateString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toTimeString, "toTimeString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toLocaleString, "toLocaleString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toLocaleDateString, "toLocaleDateString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toLocaleTimeString, "toLocaleTimeString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toUTCString, "toUTCString");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_toJSON, "toJSON");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCFullYear, "getUTCFullYear");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCMonth, "getUTCMonth");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCDate, "getUTCDate");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCDay, "getUTCDay");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCHours, "getUTCHours");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCMinutes, "getUTCMinutes");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCSeconds, "getUTCSeconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getUTCMilliseconds, "getUTCMilliseconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getFullYear, "getFullYear");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getMonth, "getMonth");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getDate, "getDate");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getDay, "getDay");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getHours, "getHours");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getMinutes, "getMinutes");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getSeconds, "getSeconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getMilliseconds, "getMilliseconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getTimezoneOffset, "getTimezoneOffset");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_getTime, "getTime");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setFullYear, "setFullYear");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setMonth, "setMonth");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setDate, "setDate");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setHours, "setHours");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setMinutes, "setMinutes");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setSeconds, "setSeconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setMilliseconds, "setMilliseconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCFullYear, "setUTCFullYear");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCMonth, "setUTCMonth");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCDate, "setUTCDate");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCHours, "setUTCHours");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCMinutes, "setUTCMinutes");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCSeconds, "setUTCSeconds");
  builtins::addPrototypeFunction(env, self, kMethod_Date_closure_setUTCMilliseconds, "setUTCMilliseconds");
  builtins::dontEnumPrototype(env, self->prototype());
}

double Date_static_parse(DateClass*, ScriptValue s, MethodEnv* env) {
  AotFrame frame(env);
  return parseDateString(valueToString(env->core(), s));
}

double Date_static_UTC(DateClass*, double year, double month, double date, double hours, double minutes, double seconds,
                       double ms, const ScriptValue*, uint32_t, MethodEnv*) {
  return composeDateValue(true, year, month, date, hours, minutes, seconds, ms);
}

TimeZoneObject* Date_static_get_localTimeZone(DateClass* self, MethodEnv*) { return self->localTimeZone(); }

void Date_static_set_localTimeZone(DateClass* self, TimeZoneObject* value, MethodEnv*) {
  self->setLocalTimeZone(value);
}

// ---- Date: natives -----------------------------------------------------------------------

double Date_valueOf(DateObject* self, MethodEnv*) { return self->timeValue(); }
double Date__get(DateObject* self, int32_t index, MethodEnv*) { return self->getComponent(index); }
double Date__setTime(DateObject* self, double value, MethodEnv*) { return self->setTimeClipped(value); }
String* Date__toString(DateObject* self, int32_t kind, MethodEnv* env) {
  return formatDateText(env->core(), self->timeValue(), kind);
}

double Date__setFullYear(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 1, extra, extraCount, env);
}
double Date__setMonth(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 2, extra, extraCount, env);
}
double Date__setDate(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 3, extra, extraCount, env);
}
double Date__setHours(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 4, extra, extraCount, env);
}
double Date__setMinutes(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 5, extra, extraCount, env);
}
double Date__setSeconds(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 6, extra, extraCount, env);
}
double Date__setMilliseconds(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 7, extra, extraCount, env);
}
double Date__setUTCFullYear(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -1, extra, extraCount, env);
}
double Date__setUTCMonth(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -2, extra, extraCount, env);
}
double Date__setUTCDate(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -3, extra, extraCount, env);
}
double Date__setUTCHours(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -4, extra, extraCount, env);
}
double Date__setUTCMinutes(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -5, extra, extraCount, env);
}
double Date__setUTCSeconds(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -6, extra, extraCount, env);
}
double Date__setUTCMilliseconds(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -7, extra, extraCount, env);
}

double Date_getUTCFullYear(DateObject* self, MethodEnv*) { return self->getComponent(0); }
double Date_getUTCMonth(DateObject* self, MethodEnv*) { return self->getComponent(1); }
double Date_getUTCDate(DateObject* self, MethodEnv*) { return self->getComponent(2); }
double Date_getUTCDay(DateObject* self, MethodEnv*) { return self->getComponent(3); }
double Date_getUTCHours(DateObject* self, MethodEnv*) { return self->getComponent(4); }
double Date_getUTCMinutes(DateObject* self, MethodEnv*) { return self->getComponent(5); }
double Date_getUTCSeconds(DateObject* self, MethodEnv*) { return self->getComponent(6); }
double Date_getUTCMilliseconds(DateObject* self, MethodEnv*) { return self->getComponent(7); }
double Date_getFullYear(DateObject* self, MethodEnv*) { return self->getComponent(8); }
double Date_getMonth(DateObject* self, MethodEnv*) { return self->getComponent(9); }
double Date_getDate(DateObject* self, MethodEnv*) { return self->getComponent(10); }
double Date_getDay(DateObject* self, MethodEnv*) { return self->getComponent(11); }
double Date_getHours(DateObject* self, MethodEnv*) { return self->getComponent(12); }
double Date_getMinutes(DateObject* self, MethodEnv*) { return self->getComponent(13); }
double Date_getSeconds(DateObject* self, MethodEnv*) { return self->getComponent(14); }
double Date_getMilliseconds(DateObject* self, MethodEnv*) { return self->getComponent(15); }
double Date_getTimezoneOffset(DateObject* self, MethodEnv*) { return self->getComponent(16); }
double Date_getTime(DateObject* self, MethodEnv*) { return self->getComponent(17); }

// ---- Date: compiled methods ------------------------------------------------------------------

double Date_setTime(DateObject* self, ScriptValue t, MethodEnv* env) {
  AotFrame frame(env);
  return Date__setTime(self, valueToNumber(t), env);
}

String* Date_toString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 0, env);
}
String* Date_toDateString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 1, env);
}
String* Date_toTimeString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 2, env);
}
String* Date_toLocaleString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 3, env);
}
String* Date_toLocaleDateString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 4, env);
}
String* Date_toLocaleTimeString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 5, env);
}
String* Date_toUTCString(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(self, 6, env);
}

double Date_setFullYear(DateObject* self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                        uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 1, extra, extraCount, env);
}
double Date_setUTCFullYear(DateObject* self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                           uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -1, extra, extraCount, env);
}
double Date_setMonth(DateObject* self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                     MethodEnv* env) {
  return setVia(self, 2, extra, extraCount, env);
}
double Date_setUTCMonth(DateObject* self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                        MethodEnv* env) {
  return setVia(self, -2, extra, extraCount, env);
}
double Date_setDate(DateObject* self, ScriptValue, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 3, extra, extraCount, env);
}
double Date_setUTCDate(DateObject* self, ScriptValue, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -3, extra, extraCount, env);
}
double Date_setHours(DateObject* self, ScriptValue, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                     uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 4, extra, extraCount, env);
}
double Date_setUTCHours(DateObject* self, ScriptValue, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                        uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -4, extra, extraCount, env);
}
double Date_setMinutes(DateObject* self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                       uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 5, extra, extraCount, env);
}
double Date_setUTCMinutes(DateObject* self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                          uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -5, extra, extraCount, env);
}
double Date_setSeconds(DateObject* self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                       MethodEnv* env) {
  return setVia(self, 6, extra, extraCount, env);
}
double Date_setUTCSeconds(DateObject* self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                          MethodEnv* env) {
  return setVia(self, -6, extra, extraCount, env);
}
double Date_setMilliseconds(DateObject* self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                            MethodEnv* env) {
  return setVia(self, 7, extra, extraCount, env);
}
double Date_setUTCMilliseconds(DateObject* self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                               MethodEnv* env) {
  return setVia(self, -7, extra, extraCount, env);
}

// Property accessors: the get methods, and the set methods with one argument.
double Date_get_fullYear(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getFullYear(self, env);
}
void Date_set_fullYear(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 1, &arg, 1, env);
}
double Date_get_month(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getMonth(self, env);
}
void Date_set_month(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 2, &arg, 1, env);
}
double Date_get_date(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getDate(self, env);
}
void Date_set_date(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 3, &arg, 1, env);
}
double Date_get_hours(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getHours(self, env);
}
void Date_set_hours(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 4, &arg, 1, env);
}
double Date_get_minutes(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getMinutes(self, env);
}
void Date_set_minutes(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 5, &arg, 1, env);
}
double Date_get_seconds(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getSeconds(self, env);
}
void Date_set_seconds(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 6, &arg, 1, env);
}
double Date_get_milliseconds(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getMilliseconds(self, env);
}
void Date_set_milliseconds(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, 7, &arg, 1, env);
}
double Date_get_fullYearUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCFullYear(self, env);
}
void Date_set_fullYearUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -1, &arg, 1, env);
}
double Date_get_monthUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCMonth(self, env);
}
void Date_set_monthUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -2, &arg, 1, env);
}
double Date_get_dateUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCDate(self, env);
}
void Date_set_dateUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -3, &arg, 1, env);
}
double Date_get_hoursUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCHours(self, env);
}
void Date_set_hoursUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -4, &arg, 1, env);
}
double Date_get_minutesUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCMinutes(self, env);
}
void Date_set_minutesUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -5, &arg, 1, env);
}
double Date_get_secondsUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCSeconds(self, env);
}
void Date_set_secondsUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -6, &arg, 1, env);
}
double Date_get_millisecondsUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCMilliseconds(self, env);
}
void Date_set_millisecondsUTC(DateObject* self, double value, MethodEnv* env) {
  ScriptValue arg = doubleToValue(env->core(), value);
  setVia(self, -7, &arg, 1, env);
}
double Date_get_time(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getTime(self, env);
}
void Date_set_time(DateObject* self, double value, MethodEnv* env) {
  AotFrame frame(env);
  Date__setTime(self, value, env);
}
double Date_get_timezoneOffset(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getTimezoneOffset(self, env);
}
double Date_get_day(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getDay(self, env);
}
double Date_get_dayUTC(DateObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_getUTCDay(self, env);
}

// ---- Date: prototype functions ------------------------------------------------------------------

double Date_closure_setTime(ScriptValue self, ScriptValue t, MethodEnv* env) {
  AotFrame frame(env);
  return Date__setTime(dateReceiver(env, self), valueToNumber(t), env);
}

double Date_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date_valueOf(dateReceiver(env, self), env);
}

String* Date_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 0, env);
}
String* Date_closure_toDateString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 1, env);
}
String* Date_closure_toTimeString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 2, env);
}
String* Date_closure_toLocaleString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 3, env);
}
String* Date_closure_toLocaleDateString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 4, env);
}
String* Date_closure_toLocaleTimeString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 5, env);
}
String* Date_closure_toUTCString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return Date__toString(dateReceiver(env, self), 6, env);
}

ScriptValue Date_closure_toJSON(ScriptValue self, String*, MethodEnv* env) {
  AotFrame frame(env);
  return stringToValue(Date__toString(dateReceiver(env, self), kDateTextFull, env));
}

double Date_closure_getUTCFullYear(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(0);
}
double Date_closure_getUTCMonth(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(1);
}
double Date_closure_getUTCDate(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(2);
}
double Date_closure_getUTCDay(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(3);
}
double Date_closure_getUTCHours(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(4);
}
double Date_closure_getUTCMinutes(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(5);
}
double Date_closure_getUTCSeconds(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(6);
}
double Date_closure_getUTCMilliseconds(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(7);
}
double Date_closure_getFullYear(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(8);
}
double Date_closure_getMonth(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(9);
}
double Date_closure_getDate(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(10);
}
double Date_closure_getDay(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(11);
}
double Date_closure_getHours(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(12);
}
double Date_closure_getMinutes(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(13);
}
double Date_closure_getSeconds(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(14);
}
double Date_closure_getMilliseconds(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(15);
}
double Date_closure_getTimezoneOffset(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(16);
}
double Date_closure_getTime(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return dateReceiver(env, self)->getComponent(17);
}

double Date_closure_setFullYear(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                                uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 1, extra, extraCount, env);
}
double Date_closure_setUTCFullYear(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                                   uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -1, extra, extraCount, env);
}
double Date_closure_setMonth(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                             MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 2, extra, extraCount, env);
}
double Date_closure_setUTCMonth(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra,
                                uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -2, extra, extraCount, env);
}
double Date_closure_setDate(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                            MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 3, extra, extraCount, env);
}
double Date_closure_setUTCDate(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                               MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -3, extra, extraCount, env);
}
double Date_closure_setHours(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
                             const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 4, extra, extraCount, env);
}
double Date_closure_setUTCHours(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
                                const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -4, extra, extraCount, env);
}
double Date_closure_setMinutes(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                               uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 5, extra, extraCount, env);
}
double Date_closure_setUTCMinutes(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                                  uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -5, extra, extraCount, env);
}
double Date_closure_setSeconds(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra,
                               uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 6, extra, extraCount, env);
}
double Date_closure_setUTCSeconds(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra,
                                  uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -6, extra, extraCount, env);
}
double Date_closure_setMilliseconds(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                                    MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), 7, extra, extraCount, env);
}
double Date_closure_setUTCMilliseconds(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                                       MethodEnv* env) {
  AotFrame frame(env);
  return setVia(dateReceiver(env, self), -7, extra, extraCount, env);
}

}  // namespace qz::abc_builtin
