// Date instances and the Date class object.
#include "vm/builtins/date/DateClass.h"

#include <cmath>

#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/date/DateTime.h"
#include "vm/builtins/date/TimeZoneClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/text/TextWriter.h"

namespace qz {

namespace {

// Keeps a date as one UTC time value; a field setter splits it into UTC or local fields, fills in
// the given ones, rebuilds the value and clips it. Script enters through DateClass, whose
// construct works out the time first, makes an invalid instance and then stores the time in it.
// Local readings go through a zone override shared by the whole process, so a zone stored in one
// DateClass affects the dates of the others too.
double positiveMod(double a, double m) {
  double r = std::fmod(a, m);
  return r < 0 ? r + m : r;
}

// Gives null when the services, the lookup hook, the toplevel or Object's class is absent; the
// Date prototype then has no delegate.
ScriptObject* objectPrototypeOf(ClassClosure* cls) {
  const ClassRuntimeServices* s = cls->core()->classRuntimeServices();
  if (!s || !s->registeredClass || !cls->toplevel()) return nullptr;
  ClassClosure* objectClass = s->registeredClass(cls->toplevel(), RegisteredClass::Object);
  return objectClass ? objectClass->prototype() : nullptr;
}

}  // namespace

// ---- DateObject ----------------------------------------------------------------------

DateObject::DateObject(DispatchTable* table, ScriptObject* delegate, double timeValue)
    : ScriptObject(table, delegate), timeValue_(timeValue) {}

ScriptObject* DateObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  // Traits may ask for more bytes than the C++ object takes, and the surplus is requested as extra
  // space. The sizes are unsigned, so subtracting without the comparison would wrap for a smaller
  // instanceSize.
  size_t extra = size > sizeof(DateObject) ? size - sizeof(DateObject) : 0;
  return new (table->gc(), kAllocFlags, extra) DateObject(table, cls->prototype(), NAN);
}

DateObject* DateObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  return dynamic_cast<DateObject*>(valueObject(value));
}

double DateObject::localTime() const { return localTimeFromUtc(timeValue_); }

double DateObject::getComponent(int32_t index) const {
  if (index < 0 || index > 17) return 0;
  const double t = timeValue_;
  if (!std::isfinite(t)) return NAN;
  const double local = index >= 8 && index <= 15 ? localTimeFromUtc(t) : t;
  switch (index) {
    case 0:
    case 8:
      return yearFromTime(local);
    case 1:
    case 9:
      return monthFromTime(local);
    case 2:
    case 10:
      return dateFromTime(local);
    case 3:
    case 11:
      return weekDayFromTime(local);
    case 4:
    case 12:
      return hoursFromTime(local);
    case 5:
    case 13:
      return minutesFromTime(local);
    case 6:
    case 14:
      return secondsFromTime(local);
    case 7:
    case 15:
      return msFromTime(local);
    case 16:
      return localTimezoneOffsetMinutes(t);
    default:
      return t;
  }
}

double DateObject::setTimeClipped(double t) {
  timeValue_ = dateTimeClip(t);
  return timeValue_;
}

double DateObject::setComponents(int32_t index, const ScriptValue* args, uint32_t argc) {
  // year, month, date, hours, minutes, seconds, ms; NaN = not given
  double slots[7] = {NAN, NAN, NAN, NAN, NAN, NAN, NAN};
  // The sign picks the variant and the magnitude the first slot: -4 starts at slot 3, hours, in
  // UTC. Zero or a magnitude above 7 changes nothing.
  const int32_t k = index < 0 ? -index : index;
  if (k < 1 || k > 7) return timeValue_;
  // Every argument up to the ms slot is converted, even past the setter's
  // own fields: a NaN there still makes the date invalid.
  for (uint32_t i = 0; i < argc && k - 1 + int32_t(i) < 7; ++i) {
    double v = valueToNumber(args[i]);
    // Later arguments are not converted after a NaN. Stopping here also keeps NaN in a slot free
    // to mean a field that was not given.
    if (std::isnan(v)) {
      timeValue_ = NAN;
      return NAN;
    }
    slots[k - 1 + int32_t(i)] = v;
  }
  const bool utc = index < 0;
  // The stored time is read only after the conversions, so missing fields reflect any change that
  // script made during them.
  if (k >= 4) return setTimeFields(utc, slots[3], slots[4], slots[5], slots[6]);
  return setDateFields(utc, slots[0], slots[1], slots[2]);
}

double DateObject::setTimeFields(bool utc, double h, double m, double s, double ms) {
  // Missing fields come from the current time in the setter's own zone. At 10:20:30, setting only
  // the minutes to 90 gives 10:90:30, which makeTimeValue sums to 11:20:30. An invalid date stays
  // invalid, because its NaN day passes through makeDateValue.
  const double base = utc ? timeValue_ : localTimeFromUtc(timeValue_);
  if (std::isnan(h)) h = hoursFromTime(base);
  if (std::isnan(m)) m = minutesFromTime(base);
  if (std::isnan(s)) s = secondsFromTime(base);
  if (std::isnan(ms)) ms = msFromTime(base);
  double r = makeDateValue(std::floor(base / kMsPerDay), makeTimeValue(h, m, s, ms));
  if (!utc) r = utcFromLocalTime(r);
  timeValue_ = dateTimeClip(r);
  return timeValue_;
}

double DateObject::setDateFields(bool utc, double y, double mo, double d) {
  double base = utc ? timeValue_ : localTimeFromUtc(timeValue_);
  // Only a given year revives an invalid date. The rest then comes from time 0, so the year 2000
  // alone yields 1 January 2000 at midnight.
  if (std::isnan(timeValue_)) {
    if (std::isnan(y)) return NAN;
    base = 0;
  }
  if (std::isnan(y)) y = yearFromTime(base);
  if (std::isnan(mo)) mo = monthFromTime(base);
  if (std::isnan(d)) d = dateFromTime(base);
  // Carries the time of day over. Before 1970 a plain fmod would be negative: -1 ms must give
  // 86399999, the last ms of its day.
  double r = makeDateValue(makeDayNumber(y, mo, d), positiveMod(base, kMsPerDay));
  if (!utc) r = utcFromLocalTime(r);
  timeValue_ = dateTimeClip(r);
  return timeValue_;
}

void DateObject::debugPrint(TextWriter& writer) {
  char16_t units[kDateTextCapacity];
  int32_t n = formatDateUnits(timeValue_, kDateTextFull, units);
  char text[kDateTextCapacity];
  for (int32_t i = 0; i < n; ++i) text[i] = char(units[i]);  // the forms are ASCII
  writer.write("<");
  writer.write(text, size_t(n));
  writer.write(">@");
  writer.writeHexLower(toValue());
}

// ---- DateClass -----------------------------------------------------------------------

ClassClosure* DateClass::create(DispatchTable* classTable) { return allocate<DateClass>(classTable); }

DateClass::DateClass(DispatchTable* classTable) : ClassClosure(classTable, &DateObject::createInstance) {
  // The prototype is itself an invalid date, delegating to Object's prototype.
  DispatchTable* ivt = instanceTable();
  if (!ivt) return;
  Traits* t = ivt->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(DateObject) ? size - sizeof(DateObject) : 0;
  // createInstance cannot build this one: it would take the class's own prototype, not yet set, as
  // the delegate.
  setPrototype(new (ivt->gc(), kAllocFlags, extra) DateObject(ivt, objectPrototypeOf(this), NAN));
}

DateClass::~DateClass() { localTimeZone_.clear(); }

bool DateClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(localTimeZone_.get());
  return more;
}

ScriptValue DateClass::call(int32_t, ScriptValue*) {
  return stringToValue(formatDateText(core(), currentTimeValueJittered(core()), kDateTextFull));
}

ScriptValue DateClass::construct(int32_t argc, ScriptValue* argv) {
  double t;
  if (argc <= 0) {
    t = currentTimeValueJittered(core());
  } else if (argc == 1) {
    ScriptValue v = argv[1];
    // Only a value that is already a string is parsed; an object is converted to a number.
    // Unreadable text gives NaN and so an invalid date.
    t = dateTimeClip(isStringValue(v) ? parseDateString(valueString(v)) : valueToNumber(v));
  } else {
    // Later arguments are neither converted nor used.
    double f[7] = {0, 0, 1, 0, 0, 0, 0};
    // Omitted fields keep their defaults, with the day at 1: arguments 2020 and 5 give 1 June
    // 2020, 00:00 local time.
    for (int32_t i = 0; i < argc && i < 7; ++i) f[i] = valueToNumber(argv[i + 1]);
    t = composeDateValue(false, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
  }
  // Made only once t is known, since the conversions above may run script.
  ScriptValue result = constructWithCreator(&DateObject::createInstance, argc > 7 ? 7 : argc, argv);
  if (DateObject* date = DateObject::ofValue(result)) date->setTimeValue(t);
  return result;
}

TimeZoneObject* DateClass::localTimeZone() const { return static_cast<TimeZoneObject*>(localTimeZone_.get()); }

void DateClass::setLocalTimeZone(TimeZoneObject* zone) {
  // The class holds the script object, while the override takes its own count on the platform
  // zone. The last call from any DateClass decides the override.
  localTimeZone_.set(gc(), this, zone);
  setLocalTimeZoneOverride(zone ? zone->zone() : nullptr);
}

// ---- creation for other subsystems --------------------------------------------------------

DateObject* newDateObject(DateClass* cls, double timeValue) {
  auto* date = static_cast<DateObject*>(DateObject::createInstance(cls));
  date->setTimeValue(timeValue);
  return date;
}

DateObject* newDateObject(Toplevel* toplevel, double timeValue) {
  auto* cls = static_cast<DateClass*>(toplevel->builtinClass(builtinClassIndex(BuiltinClass::Date)));
  return newDateObject(cls, timeValue);
}

}  // namespace qz
