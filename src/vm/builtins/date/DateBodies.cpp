// Compiled bodies and natives of TimeZone and Date.
#include <cmath>

#include "builtin/Date.h"
#include "builtin/TimeZone.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/date/DateTime.h"
#include "vm/builtins/date/TimeZonePlatform.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

using namespace as;

namespace {

// Setter index of each set method: 1 full year .. 7 milliseconds; negative for UTC.
double setVia(DateObject* self, int32_t index, const ScriptValue* args, uint32_t argc, MethodEnv* env) {
  // The frame is opened before setComponents gets the script values, which are still unconverted
  // at this point. argc is the only word on how many of them were given, so args must not be read
  // past it.
  AotFrame frame(env);
  return self->setComponents(index, args, argc);
}

}  // namespace

// ---- TimeZone ------------------------------------------------------------------------

// public function TimeZone() (the entry has made the implicit super())
void TimeZone_ctor(TimeZone, MethodEnv*) {}

// The list comes back as a plain script object. The method environment goes along to
// availableNames, which the lookup by name below does without.
ScriptObject* TimeZone_static_get_availableTimeZoneNames(qz::TimeZoneClass* self, MethodEnv* env) {
  return self->availableNames(env);
}

// The name is passed on as it came, null included, so the answer to a null or unknown name is
// settled in the class's getTimeZone and not here.
TimeZoneObject* TimeZone_static_getTimeZone(qz::TimeZoneClass* self, String* name, MethodEnv*) {
  return self->getTimeZone(name);
}

// Asked of the object itself and not of its zone, which is why the zone check of the functions
// below is absent.
String* TimeZone_get_displayName(TimeZoneObject* self, MethodEnv*) { return self->displayName(); }

// A TimeZoneObject may have no zone. It then answers false here and 0 for its offsets, and no
// error is raised.
bool TimeZone_get_usesDaylightSavings(TimeZoneObject* self, MethodEnv*) {
  return self->zone() && self->zone()->usesDaylightSavings();
}

// Takes no date, so the result is the same whatever moment the script has in mind; getOffset is
// the one that depends on a moment.
int32_t TimeZone_get_rawOffset(TimeZoneObject* self, MethodEnv*) {
  return self->zone() ? self->zone()->rawOffset() : 0;
}

// This too is asked without a date, so a nonzero result does not tell whether daylight saving is
// in force at some given time.
int32_t TimeZone_get_daylightSavingsOffset(TimeZoneObject* self, MethodEnv*) {
  return self->zone() ? self->zone()->daylightSavingsOffset() : 0;
}

int32_t TimeZone_getOffset(TimeZoneObject* self, DateObject* date, MethodEnv* env) {
  // The check comes before the zone is looked at, so a null date raises ArgumentError even on an
  // object without a zone, where the result would otherwise be 0. It also protects the timeValue()
  // call below.
  if (!date) throwError(env, BuiltinClass::ArgumentError, ErrorId::NullParameter, "date");
  return self->zone() ? self->zone()->offsetAt(date->timeValue()) : 0;
}

// ---- Date: class ------------------------------------------------------------------------

// The time is set by the class's construct; the entry has made the implicit super().
void Date_ctor(Date, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
               MethodEnv*) {}

// Sets up the Date class once its class object exists: slot defaults first, then the prototype
// functions, then their enumeration flags. Each line pairs a method id with the name scripts look
// up, so a wrong pairing compiles and shows itself only when the script calls the function.
void Date_cinit(qz::DateClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  // These functions are the Date_closure_ ones at the end of the file. They take any script value
  // as receiver and cast it, whereas the methods of the class get a Date directly.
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
  // The getters are added with the UTC set first and the local set after it, the same order as the
  // component indices 0 to 15 further down.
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
  // For the setters the local set comes first and the UTC set second, as with the setter indices 1
  // to 7 and -1 to -7.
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
  // Runs last so that the functions added above are already on the prototype when it is marked;
  // one added after this call would miss the marking and could turn up in a for-in loop over a
  // date.
  builtins::dontEnumPrototype(env, self->prototype());
}

double Date_static_parse(qz::DateClass*, ScriptValue s, MethodEnv* env) {
  AotFrame frame(env);
  // The argument may be of any type and is turned into a string first, so the parser sees nothing
  // but text. For an object that conversion can run script code, which is why the frame is opened
  // before it.
  return parseDateString(valueToString(env->core(), s));
}

double Date_static_UTC(qz::DateClass*, double year, double month, double date, double hours, double minutes,
                       double seconds, double ms, const ScriptValue*, uint32_t, MethodEnv*) {
  // The leading true asks for the fields to be read as UTC instead of local time. Months count
  // from 0, so Date.UTC(2000, 0, 1) means 1 January 2000 and gives 946684800000. Arguments beyond
  // the seventh arrive in the unnamed pointer and count and are ignored.
  return composeDateValue(true, year, month, date, hours, minutes, seconds, ms);
}

// The local time zone is kept by the class object, so it is one setting for the class and not one
// for each date.
TimeZoneObject* Date_static_get_localTimeZone(qz::DateClass* self, MethodEnv*) { return self->localTimeZone(); }

// The value goes on to the class unchecked, null included; what null means is decided in
// setLocalTimeZone.
void Date_static_set_localTimeZone(qz::DateClass* self, TimeZoneObject* value, MethodEnv*) {
  self->setLocalTimeZone(value);
}

// ---- Date: natives -----------------------------------------------------------------------

double Date_valueOf(DateObject* self, MethodEnv*) { return self->timeValue(); }
// The index picks one of eighteen values: 0 to 7 are the UTC fields, 8 to 15 the same fields in
// local time, 16 the time zone offset and 17 the time. The named getters below use fixed indices
// from this table.
double Date__get(DateObject* self, int32_t index, MethodEnv*) { return self->getComponent(index); }
// The result is what setTimeClipped gives back, not the argument, so a caller that needs the
// stored time should use the return value.
double Date__setTime(DateObject* self, double value, MethodEnv*) { return self->setTimeClipped(value); }
// The kind chooses the text form, 0 to 6 in the order of the compiled toString methods below. The
// current time value is read here and passed by value, so formatting does not touch the date.
String* Date__toString(DateObject* self, int32_t kind, MethodEnv* env) {
  return formatDateText(env->core(), self->timeValue(), kind);
}

// The array holds the whole argument list, its first entry being the year. setFullYear(2024, 1,
// 29) arrives as three values with a count of 3 and goes on with index 1.
double Date__setFullYear(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 1, extra, extraCount, env);
}
// The index names the field the first argument belongs to, and later arguments belong to the
// fields after it: for setMonth(1, 29) index 2 makes 1 the month and 29 the date.
double Date__setMonth(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 2, extra, extraCount, env);
}
// The weekday has no setter index, so 3 for the date is followed directly by 4 for the hours.
double Date__setDate(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 3, extra, extraCount, env);
}
// Takes up to four values: hour, minute, second and millisecond. setHours(9, 30) passes a count of
// 2, with index 4 for the hour and the 30 meant for the minute at index 5.
double Date__setHours(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 4, extra, extraCount, env);
}
double Date__setMinutes(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 5, extra, extraCount, env);
}
double Date__setSeconds(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 6, extra, extraCount, env);
}
// The last field, so one value is all that its script signature has room for.
double Date__setMilliseconds(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, 7, extra, extraCount, env);
}
// The sign carries the choice of UTC, so both families share setVia. This is also why the setter
// indices begin at 1: a field numbered 0 would have no negative twin.
double Date__setUTCFullYear(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -1, extra, extraCount, env);
}
double Date__setUTCMonth(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -2, extra, extraCount, env);
}
double Date__setUTCDate(DateObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  return setVia(self, -3, extra, extraCount, env);
}
// Same field as setHours, since the size of the index is 4 in both; the minus sign is the whole
// difference between the two.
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

// From here on the getter indices run year, month, date, weekday, hours, minutes, seconds,
// milliseconds. They do not match the setter indices by a fixed step: the month is 1 here but 2
// for setting, while the hours are 4 in both.
double Date_getUTCFullYear(DateObject* self, MethodEnv*) { return self->getComponent(0); }
double Date_getUTCMonth(DateObject* self, MethodEnv*) { return self->getComponent(1); }
double Date_getUTCDate(DateObject* self, MethodEnv*) { return self->getComponent(2); }
// The weekday takes index 3, between date and hours, which moves the later getters up by one
// against a numbering without it.
double Date_getUTCDay(DateObject* self, MethodEnv*) { return self->getComponent(3); }
double Date_getUTCHours(DateObject* self, MethodEnv*) { return self->getComponent(4); }
double Date_getUTCMinutes(DateObject* self, MethodEnv*) { return self->getComponent(5); }
double Date_getUTCSeconds(DateObject* self, MethodEnv*) { return self->getComponent(6); }
double Date_getUTCMilliseconds(DateObject* self, MethodEnv*) { return self->getComponent(7); }
// A local getter is its UTC partner plus 8: the hours are 4 in UTC and 12 here.
double Date_getFullYear(DateObject* self, MethodEnv*) { return self->getComponent(8); }
double Date_getMonth(DateObject* self, MethodEnv*) { return self->getComponent(9); }
double Date_getDate(DateObject* self, MethodEnv*) { return self->getComponent(10); }
double Date_getDay(DateObject* self, MethodEnv*) { return self->getComponent(11); }
double Date_getHours(DateObject* self, MethodEnv*) { return self->getComponent(12); }
double Date_getMinutes(DateObject* self, MethodEnv*) { return self->getComponent(13); }
double Date_getSeconds(DateObject* self, MethodEnv*) { return self->getComponent(14); }
double Date_getMilliseconds(DateObject* self, MethodEnv*) { return self->getComponent(15); }
// The last two indices fall outside the pairs: neither the offset nor the time has a UTC and a
// local form.
double Date_getTimezoneOffset(DateObject* self, MethodEnv*) { return self->getComponent(16); }
// Goes through the component lookup, while valueOf reads the time value directly.
double Date_getTime(DateObject* self, MethodEnv*) { return self->getComponent(17); }

// ---- Date: compiled methods ------------------------------------------------------------------

// AS3 function setTime(t:* = undefined):Number { return _setTime(t); }
double Date_setTime(Date self, ScriptValue t_, MethodEnv* env) {
  AotBody cx(env);
  // Undefined converts to NaN, so setTime() without an argument passes NaN on. The conversion is
  // finished before _setTime is entered, so an error thrown by an object's valueOf leaves the date
  // as it was.
  return self._setTime(cx.toNumber(t_));
}

// AS3 function toString():String { return _toString(0); }
String* Date_toString(Date self, MethodEnv* env) {
  AotBody cx(env);
  // The kinds 0 to 6 used in this group are repeated in the prototype functions below. Changing a
  // number in one place alone would make a direct call and a call through the prototype give
  // different texts.
  return self._toString(0);
}
// AS3 function toDateString():String { return _toString(1); }
String* Date_toDateString(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self._toString(1);
}
// AS3 function toTimeString():String { return _toString(2); }
String* Date_toTimeString(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self._toString(2);
}
// AS3 function toLocaleString():String { return _toString(3); }
String* Date_toLocaleString(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self._toString(3);
}
// AS3 function toLocaleDateString():String { return _toString(4); }
String* Date_toLocaleDateString(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self._toString(4);
}
// AS3 function toLocaleTimeString():String { return _toString(5); }
String* Date_toLocaleTimeString(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self._toString(5);
}
// AS3 function toUTCString():String { return _toString(6); }
String* Date_toUTCString(Date self, MethodEnv* env) {
  AotBody cx(env);
  // The UTC form is simply one more kind; the choice of time zone is left to the formatter, and
  // the date passes the same time value as for the local forms.
  return self._toString(6);
}

// AS3 function setFullYear(year, month, date):Number { return _setFullYear.apply(this, arguments); }
double Date_setFullYear(Date self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                        MethodEnv* env) {
  AotBody cx(env);
  // The declared parameters are left unnamed and unread, because they cannot tell an omitted
  // argument from an undefined one. The count can: setFullYear(2024) passes 1, setFullYear(2024,
  // undefined) passes 2.
  return self._setFullYear(extra, extraCount);
}
// AS3 function setUTCFullYear(year, month, date):Number { return _setUTCFullYear.apply(this, arguments); }
double Date_setUTCFullYear(Date self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                           uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // Takes the same argument list as the local method. The choice of UTC is made further down, by
  // the negative index in Date__setUTCFullYear.
  return self._setUTCFullYear(extra, extraCount);
}
// AS3 function setMonth(month, date):Number { return _setMonth.apply(this, arguments); }
double Date_setMonth(Date self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                     MethodEnv* env) {
  AotBody cx(env);
  // The values are forwarded as script values and not turned into numbers here, so setComponents
  // receives just what the script passed.
  return self._setMonth(extra, extraCount);
}
// AS3 function setUTCMonth(month, date):Number { return _setUTCMonth.apply(this, arguments); }
double Date_setUTCMonth(Date self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                        MethodEnv* env) {
  AotBody cx(env);
  return self._setUTCMonth(extra, extraCount);
}
// AS3 function setDate(date):Number { return _setDate.apply(this, arguments); }
double Date_setDate(Date self, ScriptValue, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // Even with a single declared parameter the list is forwarded whole, so setDate() without
  // arguments reaches the native with a count of 0 instead of one undefined value.
  return self._setDate(extra, extraCount);
}
// AS3 function setUTCDate(date):Number { return _setUTCDate.apply(this, arguments); }
double Date_setUTCDate(Date self, ScriptValue, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return self._setUTCDate(extra, extraCount);
}
// AS3 function setHours(hour, min, sec, ms):Number { return _setHours.apply(this, arguments); }
double Date_setHours(Date self, ScriptValue, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                     uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // For setHours(10, 0) the count is 2. Passing the four declared parameters instead would make it
  // 4 and put values the script never gave in the places of second and millisecond.
  return self._setHours(extra, extraCount);
}
// AS3 function setUTCHours(hour, min, sec, ms):Number { return _setUTCHours.apply(this, arguments); }
double Date_setUTCHours(Date self, ScriptValue, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                        uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return self._setUTCHours(extra, extraCount);
}
// AS3 function setMinutes(min, sec, ms):Number { return _setMinutes.apply(this, arguments); }
double Date_setMinutes(Date self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                       MethodEnv* env) {
  AotBody cx(env);
  // The list starts at the minute, so its third value is the millisecond; in setHours the third
  // value is the second.
  return self._setMinutes(extra, extraCount);
}
// AS3 function setUTCMinutes(min, sec, ms):Number { return _setUTCMinutes.apply(this, arguments); }
double Date_setUTCMinutes(Date self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                          uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return self._setUTCMinutes(extra, extraCount);
}
// AS3 function setSeconds(sec, ms):Number { return _setSeconds.apply(this, arguments); }
double Date_setSeconds(Date self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                       MethodEnv* env) {
  AotBody cx(env);
  return self._setSeconds(extra, extraCount);
}
// AS3 function setUTCSeconds(sec, ms):Number { return _setUTCSeconds.apply(this, arguments); }
double Date_setUTCSeconds(Date self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                          MethodEnv* env) {
  AotBody cx(env);
  return self._setUTCSeconds(extra, extraCount);
}
// AS3 function setMilliseconds(ms):Number { return _setMilliseconds.apply(this, arguments); }
double Date_setMilliseconds(Date self, ScriptValue, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return self._setMilliseconds(extra, extraCount);
}
// AS3 function setUTCMilliseconds(ms):Number { return _setUTCMilliseconds.apply(this, arguments); }
double Date_setUTCMilliseconds(Date self, ScriptValue, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // The return value of the native is handed back to the script, unlike in the property setters
  // below, which drop it.
  return self._setUTCMilliseconds(extra, extraCount);
}

// Property accessors: the get methods, and the set methods with one argument.
double Date_get_fullYear(Date self, MethodEnv* env) {
  AotBody cx(env);
  // Reads through the public getter, so the property and getFullYear() cannot disagree.
  return self.getFullYear();
}
void Date_set_fullYear(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  // The native takes an array of script values, so the number is boxed into a local variable and
  // its address is passed as an array of one. The local has to outlive the call, and the count
  // must stay 1 because nothing valid follows it in memory.
  ScriptValue value = cx.box(value_);
  self._setFullYear(&value, 1);
}
double Date_get_month(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getMonth();
}
void Date_set_month(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // A count of 1 means that the month alone is given: date.month = 1 has the effect of
  // setMonth(1), with no date argument.
  self._setMonth(&value, 1);
}
double Date_get_date(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getDate();
}
void Date_set_date(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // Sets the day of the month; the weekday has its own read accessor further down.
  self._setDate(&value, 1);
}
double Date_get_hours(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getHours();
}
void Date_set_hours(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // Assigning date.hours = 9 hands over the hour and no minute, second or millisecond.
  self._setHours(&value, 1);
}
double Date_get_minutes(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getMinutes();
}
void Date_set_minutes(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  self._setMinutes(&value, 1);
}
double Date_get_seconds(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getSeconds();
}
void Date_set_seconds(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  self._setSeconds(&value, 1);
}
double Date_get_milliseconds(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getMilliseconds();
}
void Date_set_milliseconds(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // The parameter is a double, so the value is already a number when it is boxed; the set methods,
  // in contrast, forward values of any type.
  self._setMilliseconds(&value, 1);
}
double Date_get_fullYearUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCFullYear();
}
void Date_set_fullYearUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // The UTC properties differ from the local ones in nothing but the native they call:
  // date.fullYearUTC = 2024 ends in setVia with index -1, date.fullYear = 2024 with index 1.
  self._setUTCFullYear(&value, 1);
}
double Date_get_monthUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCMonth();
}
void Date_set_monthUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  self._setUTCMonth(&value, 1);
}
double Date_get_dateUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCDate();
}
void Date_set_dateUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // Boxed as for the local date, then passed with a count of 1 to the setter that uses index -3.
  self._setUTCDate(&value, 1);
}
double Date_get_hoursUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCHours();
}
void Date_set_hoursUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  self._setUTCHours(&value, 1);
}
double Date_get_minutesUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCMinutes();
}
void Date_set_minutesUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  self._setUTCMinutes(&value, 1);
}
double Date_get_secondsUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCSeconds();
}
void Date_set_secondsUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  self._setUTCSeconds(&value, 1);
}
double Date_get_millisecondsUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getUTCMilliseconds();
}
void Date_set_millisecondsUTC(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue value = cx.box(value_);
  // Reaches setVia with index -7 and a single value.
  self._setUTCMilliseconds(&value, 1);
}
double Date_get_time(Date self, MethodEnv* env) {
  AotBody cx(env);
  return self.getTime();
}
void Date_set_time(Date self, double value_, MethodEnv* env) {
  AotBody cx(env);
  // No boxing is needed here, since _setTime takes a plain number and not an argument list. The
  // toNumber call of the setTime method is absent for the same reason: the value arrives as a
  // double.
  self._setTime(value_);
}
double Date_get_timezoneOffset(Date self, MethodEnv* env) {
  AotBody cx(env);
  // This property has a getter and no setter: the offset is worked out for the date and is not a
  // field that setVia has an index for.
  return self.getTimezoneOffset();
}
double Date_get_day(Date self, MethodEnv* env) {
  AotBody cx(env);
  // Read-only as well, since the weekday follows from year, month and date. To move to another
  // weekday a script has to change the date.
  return self.getDay();
}
double Date_get_dayUTC(Date self, MethodEnv* env) {
  AotBody cx(env);
  // Component 3, against 11 for the local weekday; near midnight the two can name different days.
  return self.getUTCDay();
}

// ---- Date: prototype functions (TypeError 1034 for a receiver that is no Date) -----------------

double Date_closure_setTime(ScriptValue self, ScriptValue t_, MethodEnv* env) {
  AotBody cx(env);
  // The receiver is cast before the argument is converted, so a wrong receiver raises its
  // TypeError before any valueOf of the argument can run. Joining the two lines into one call
  // would have to keep that order.
  Date date = Date::cast(cx, self);
  return date._setTime(cx.toNumber(t_));
}

double Date_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // Goes to the native valueOf, which returns the time value without the component lookup that
  // getTime uses.
  return Date::cast(cx, self).valueOf();
}

String* Date_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // The cast stands in for the typed receiver of the method; after it both forms call the same
  // native with the same kind.
  return Date::cast(cx, self)._toString(0);
}
String* Date_closure_toDateString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._toString(1);
}
String* Date_closure_toTimeString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._toString(2);
}
String* Date_closure_toLocaleString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._toString(3);
}
String* Date_closure_toLocaleDateString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._toString(4);
}
String* Date_closure_toLocaleTimeString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._toString(5);
}
String* Date_closure_toUTCString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // Kind 6, as in Date_toUTCString; the seven text functions here have to stay in step with the
  // seven methods.
  return Date::cast(cx, self)._toString(6);
}

ScriptValue Date_closure_toJSON(ScriptValue self, String*, MethodEnv* env) {
  AotBody cx(env);
  // The unnamed String parameter is the key that a JSON serializer passes to toJSON, and it has no
  // influence on the text. The result is boxed because this function returns a script value, where
  // the other text functions return a String.
  return cx.box(Date::cast(cx, self)._toString(kDateTextFull));
}

double Date_closure_getUTCFullYear(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // The getters in this group differ from the methods of the class in the receiver alone: a script
  // can call them on any value, and the cast lets nothing but a Date through to the component
  // lookup.
  return Date::cast(cx, self).getUTCFullYear();
}
double Date_closure_getUTCMonth(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getUTCMonth();
}
double Date_closure_getUTCDate(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getUTCDate();
}
double Date_closure_getUTCDay(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // UTC weekday, counted from 0 for Sunday as in ECMAScript, so a Wednesday gives 3.
  return Date::cast(cx, self).getUTCDay();
}
double Date_closure_getUTCHours(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getUTCHours();
}
double Date_closure_getUTCMinutes(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getUTCMinutes();
}
double Date_closure_getUTCSeconds(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getUTCSeconds();
}
double Date_closure_getUTCMilliseconds(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getUTCMilliseconds();
}
double Date_closure_getFullYear(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getFullYear();
}
double Date_closure_getMonth(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // Months count from 0 here too: a date in December gives 11.
  return Date::cast(cx, self).getMonth();
}
double Date_closure_getDate(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getDate();
}
double Date_closure_getDay(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getDay();
}
double Date_closure_getHours(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getHours();
}
double Date_closure_getMinutes(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getMinutes();
}
double Date_closure_getSeconds(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getSeconds();
}
double Date_closure_getMilliseconds(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getMilliseconds();
}
double Date_closure_getTimezoneOffset(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // In ECMAScript the offset is in minutes and positive west of UTC, so a local time two hours
  // ahead of UTC gives -120.
  return Date::cast(cx, self).getTimezoneOffset();
}
double Date_closure_getTime(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self).getTime();
}

double Date_closure_setFullYear(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                                uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // The receiver comes as its own parameter and is not part of the list, so the first entry of
  // extra is still the year and the count matches what the script passed after the receiver.
  return Date::cast(cx, self)._setFullYear(extra, extraCount);
}
double Date_closure_setUTCFullYear(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                                   uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setUTCFullYear(extra, extraCount);
}
double Date_closure_setMonth(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                             MethodEnv* env) {
  AotBody cx(env);
  // A prototype call setMonth(1) passes a count of 1, just as the method does, so an omitted date
  // stays distinct from an undefined one.
  return Date::cast(cx, self)._setMonth(extra, extraCount);
}
double Date_closure_setUTCMonth(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra,
                                uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setUTCMonth(extra, extraCount);
}
double Date_closure_setDate(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                            MethodEnv* env) {
  AotBody cx(env);
  // The cast is evaluated before the setter is entered, so with a wrong receiver none of the
  // arguments is converted.
  return Date::cast(cx, self)._setDate(extra, extraCount);
}
double Date_closure_setUTCDate(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                               MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setUTCDate(extra, extraCount);
}
double Date_closure_setHours(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
                             const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // Ends in setVia with index 4, the same path as the method and the hours property; a change to
  // how hours are set belongs there and not in one of the three callers.
  return Date::cast(cx, self)._setHours(extra, extraCount);
}
double Date_closure_setUTCHours(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, ScriptValue,
                                const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  // The UTC twin ends in the same setVia with index -4.
  return Date::cast(cx, self)._setUTCHours(extra, extraCount);
}
double Date_closure_setMinutes(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                               uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setMinutes(extra, extraCount);
}
double Date_closure_setUTCMinutes(ScriptValue self, ScriptValue, ScriptValue, ScriptValue, const ScriptValue* extra,
                                  uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setUTCMinutes(extra, extraCount);
}
double Date_closure_setSeconds(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra,
                               uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setSeconds(extra, extraCount);
}
double Date_closure_setUTCSeconds(ScriptValue self, ScriptValue, ScriptValue, const ScriptValue* extra,
                                  uint32_t extraCount, MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setUTCSeconds(extra, extraCount);
}
double Date_closure_setMilliseconds(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                                    MethodEnv* env) {
  AotBody cx(env);
  return Date::cast(cx, self)._setMilliseconds(extra, extraCount);
}
double Date_closure_setUTCMilliseconds(ScriptValue self, ScriptValue, const ScriptValue* extra, uint32_t extraCount,
                                       MethodEnv* env) {
  AotBody cx(env);
  // Returns the native's number to the script, as do the other prototype setters.
  return Date::cast(cx, self)._setUTCMilliseconds(extra, extraCount);
}

}  // namespace qz::abc_builtin
