// The shared value helpers of the AS2 class dispatchers.
#include "player/legacy/LegacyValueHelpers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/legacy/LegacyClips.h"

namespace qz::legacy {

namespace lvhelp {
namespace {

// A name's position is its blend mode index, read in both directions by legacyBlendModeName and
// legacyValueToBlendMode, so inserting or reordering entries changes what numbers and stored
// indexes mean.
const char* const kBlendNames[] = {"opaque",  "normal",     "layer",    "multiply", "screen",
                                   "lighten", "darken",     "difference", "add",    "subtract",
                                   "invert",  "alpha",      "erase",    "overlay",  "hardlight"};
constexpr int32_t kBlendNameCount = int32_t(sizeof kBlendNames / sizeof *kBlendNames);

// The order matters: rectOf needs "x" and "y" in hand before it can turn "width" and "height" into
// the right and bottom edges.
const char* const kRectNames[] = {"x", "y", "width", "height"};
const char* const kPointNames[] = {"x", "y"};
// The order is also the slot order of the six numbers that legacyMatrixFromObject fills: slot 0
// takes "a" and slot 5 takes "ty".
const char* const kMatrixNames[] = {"a", "b", "c", "d", "tx", "ty"};

// A member read by the layer's rules; false when nothing answered.
bool member(LegacyRuntime& rt, LegacyObject* o, const char* name, LegacyValue* out) {
  *out = kLegacyUndefined;
  // The out value is reset before the read, so callers that ignore the answer, or reuse one
  // variable for several members, do not carry over an earlier value.
  return rt.getMemberByCString(o, name, out);
}

// Reads the named members as integers in order; false at the first missing
// one, or, when `strict`, at the first that is an object.
bool readIntegers(LegacyRuntime& rt, LegacyValue value, const char* const* names, int32_t count, int32_t* out,
                  bool strict) {
  LegacyObject* o = rt.objectOfValue(value);
  if (!o) return false;
  for (int32_t i = 0; i < count; ++i) {
    LegacyValue v = kLegacyUndefined;
    if (!member(rt, o, names[i], &v)) return false;
    // This test comes before toNumber because converting an object can run script; the strict form
    // refuses the member instead of converting it.
    if (strict && legacyObjectOf(v)) {
      if (rt.warningSink) {
        rt.warningSink(std::string("SafeToRect(): '") + names[i] +
                       "' must be numeric. Object.valueOf() is not supported.\n");
      }
      return false;
    }
    out[i] = legacyNumberToInt(rt.toNumber(v));
  }
  return true;
}

// Each edge is written as soon as its members are known, so a failure keeps the earlier ones. With
// x 10, y 20, width 30 and no height, the result is xmin 10, ymin 20 and xmax 40, ymax stays as
// the caller left it, and the answer is false.
bool rectOf(LegacyRuntime& rt, LegacyValue value, SRECT* out, bool strict) {
  int32_t f[4] = {};
  LegacyObject* o = rt.objectOfValue(value);
  if (!o) return false;
  // Filled as far as the members go.
  for (int32_t i = 0; i < 4; ++i) {
    // Passing the name list from entry i with a count of 1 reads a single member into f[i]; f
    // keeps x and y for the sums with width and height.
    if (!readIntegers(rt, value, kRectNames + i, 1, f + i, strict)) return false;
    if (i == 0) out->xmin = f[0];
    if (i == 1) out->ymin = f[1];
    if (i == 2) out->xmax = f[0] + f[2];
    if (i == 3) out->ymax = f[1] + f[3];
  }
  return true;
}

// The source object of a copy, with a weak handle that tells whether it
// survived the conversions the copy runs.
struct Source {
  LegacyObject* object = nullptr;
  std::shared_ptr<LegacyTargetHandle> alive;
  LegacyObjectRef keep;
  // An empty Source, which has no handle, also counts as gone.
  bool gone() const { return !alive || !alive->resolve(); }
};

// When the value converts to no object the Source stays empty, so callers test `object` first and
// use gone() only after a conversion.
Source sourceOf(LegacyRuntime& rt, LegacyValue value) {
  Source s;
  s.object = rt.legacyToObject(value);
  if (s.object) {
    s.keep.reset(s.object);
    s.alive = s.object->weakHandle();
  }
  return s;
}

// An object without a "length" counts as empty. A negative length is passed on as it is;
// copyElements cuts it to 0, and the loop in legacyCopyFileFilters simply does not run.
int32_t lengthOf(LegacyRuntime& rt, LegacyObject* o) {
  LegacyValue v = kLegacyUndefined;
  return member(rt, o, "length", &v) ? rt.toInt(v) : 0;
}

// The copy is built in a separate array and `*value` is replaced only at the end, so the source
// value stays in place while elements are being converted.
int32_t copyElements(LegacyRuntime& rt, LegacyValue* value, int32_t count, bool zeroMeansAll) {
  Source src = sourceOf(rt, *value);
  if (!src.object) return -1;
  // For a source of length 5, -1 gives 5, and 0 gives 5 or 0 depending on zeroMeansAll. An
  // explicit count is not cut to the length: 8 makes three more reads past the end. Other negative
  // counts become 0 below.
  if (count == -1 || (zeroMeansAll && count == 0)) count = lengthOf(rt, src.object);
  if (count < 0) count = 0;
  LegacyObject* made = rt.newArray();
  LegacyObjectRef keepMade(made);
  for (int32_t i = 0; i < count; ++i) {
    LegacyValue e = kLegacyUndefined;
    // The answer is ignored on purpose of position: a missing element still takes its slot, so
    // later elements keep their indexes.
    member(rt, src.object, std::to_string(i).c_str(), &e);
    rt.objectToNumberInPlace(&e);
    // The conversion above may run script that destroys the source, so this has to be tested after
    // it and before the next element is read from `src.object`.
    if (src.gone()) {
      *value = kLegacyUndefined;
      return -1;
    }
    made->setElement(i, e);
  }
  *value = rt.fromObject(made);
  return count;
}

}  // namespace
}  // namespace lvhelp

const char* legacyBlendModeName(int32_t index) {
  return index >= 0 && index < lvhelp::kBlendNameCount ? lvhelp::kBlendNames[index] : nullptr;
}

bool legacyValueToBlendMode(LegacyRuntime& rt, LegacyValue value, int32_t* index) {
  const LegacyValue v = legacyHeld(value);
  const uint32_t kind = legacyWordKind(v);
  // Undefined (2) and null (10) lie below 32, so their five-bit kind equals the whole word and can
  // be compared with the constants directly.
  if (kind == kLegacyUndefined || kind == kLegacyNull) {
    *index = 1;
    return true;
  }
  if (legacyIsNumber(v)) {
    const double d = legacyNumberOf(v);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. 15.9 passes and becomes 15; 0.5 fails. Index 0 can therefore be reached only by its
    // name "opaque".
    if (!(d >= 1 && d < 16)) return false;
    *index = int32_t(d);
    return true;
  }
  if (LegacyString* s = legacyStringOf(v)) {
    for (int32_t i = 0; i < lvhelp::kBlendNameCount; ++i) {
      if (s->text == lvhelp::kBlendNames[i]) {
        *index = i;
        return true;
      }
    }
  }
  (void)rt;
  return false;
}

bool legacyRectFromObject(LegacyRuntime& rt, LegacyValue value, SRECT* out) { return lvhelp::rectOf(rt, value, out, false); }

bool SafeToRect(LegacyRuntime& rt, LegacyValue value, SRECT* out) { return lvhelp::rectOf(rt, value, out, true); }

// The two members are read one at a time so that `*x` is already stored when "y" is missing: an
// object with only x 3 sets `*x` to 3 and gives false.
bool legacyObjectToPoint(LegacyRuntime& rt, LegacyValue value, int32_t* x, int32_t* y) {
  int32_t f[2] = {};
  if (!lvhelp::readIntegers(rt, value, lvhelp::kPointNames, 1, f, false)) return false;
  *x = f[0];
  if (!lvhelp::readIntegers(rt, value, lvhelp::kPointNames + 1, 1, f + 1, false)) return false;
  *y = f[1];
  return true;
}

bool legacyMatrixFromObject(LegacyRuntime& rt, LegacyObject* o, double out[6]) {
  if (!o) return false;
  for (int32_t i = 0; i < 6; ++i) {
    LegacyValue v = kLegacyUndefined;
    if (!lvhelp::member(rt, o, lvhelp::kMatrixNames[i], &v)) return false;
    // Unlike the rectangle and point reads, the number is stored without truncation, so fractional
    // scales survive.
    out[i] = rt.toNumber(v);
  }
  return true;
}

int32_t legacyCopyElements(LegacyRuntime& rt, LegacyValue* value, int32_t count) {
  return lvhelp::copyElements(rt, value, count, false);
}

int32_t legacyCopyElementsZero(LegacyRuntime& rt, LegacyValue* value, int32_t count) {
  return lvhelp::copyElements(rt, value, count, true);
}

// Without a source object the value is left as it was; when the source dies during a conversion it
// becomes undefined. The caller's value is replaced by the new array only after the last name.
void legacySnapshotNumbers(LegacyRuntime& rt, LegacyValue* value, const char* const* names, int32_t count) {
  lvhelp::Source src = lvhelp::sourceOf(rt, *value);
  if (!src.object) return;
  LegacyObject* made = rt.newArray();
  LegacyObjectRef keepMade(made);
  for (int32_t i = 0; i < count; ++i) {
    LegacyValue v = kLegacyUndefined;
    // An absent member is left out rather than stored as 0, so a later legacyRectFromObject on the
    // snapshot can still find it missing and fail.
    if (!lvhelp::member(rt, src.object, names[i], &v)) continue;
    const double d = rt.toNumber(v);
    // toNumber may have run script, so the source is tested again before the next name is read
    // from it.
    if (src.gone()) {
      *value = kLegacyUndefined;
      return;
    }
    made->setNumberMember(names[i], d);
  }
  *value = rt.fromObject(made);
}

void legacySnapshotRect(LegacyRuntime& rt, LegacyValue* value) { legacySnapshotNumbers(rt, value, lvhelp::kRectNames, 4); }
void legacySnapshotPoint(LegacyRuntime& rt, LegacyValue* value) {
  legacySnapshotNumbers(rt, value, lvhelp::kPointNames, 2);
}
void legacySnapshotMatrix(LegacyRuntime& rt, LegacyValue* value) {
  legacySnapshotNumbers(rt, value, lvhelp::kMatrixNames, 6);
}

// The value is replaced in every case: one that is no object becomes a new object with no entries,
// unlike the number snapshots, which leave such a value alone.
void legacyCopyFileFilters(LegacyRuntime& rt, LegacyValue* value) {
  LegacyObject* made = rt.newObject();
  LegacyObjectRef keepMade(made);
  if (LegacyObject* src = rt.objectOfValue(*value)) {
    LegacyObjectRef keepSrc(src);
    const int32_t n = lvhelp::lengthOf(rt, src);
    for (int32_t i = 0; i < n; ++i) {
      LegacyValue e = kLegacyUndefined;
      lvhelp::member(rt, src, std::to_string(i).c_str(), &e);
      LegacyObject* entry = rt.objectOfValue(e);
      if (!entry) {
        made->appendElement(e);
        continue;
      }
      LegacyObject* filter = rt.newObject();
      LegacyObjectRef keepFilter(filter);
      LegacyValue v = kLegacyUndefined;
      // "extension" is looked up only when "description" exists. With a description but no
      // extension, the entry still gets an "extension" member, holding the text that undefined
      // converts to.
      if (lvhelp::member(rt, entry, "description", &v)) {
        filter->setStringMember("description", rt.toText(v).c_str());
        LegacyValue ext = kLegacyUndefined;
        lvhelp::member(rt, entry, "extension", &ext);
        filter->setStringMember("extension", rt.toText(ext).c_str());
      }
      if (lvhelp::member(rt, entry, "macType", &v)) filter->setStringMember("macType", rt.toText(v).c_str());
      made->appendElement(rt.fromObject(filter));
    }
  }
  *value = rt.fromObject(made);
}

void legacyValueToTarget(LegacyRuntime& rt, SwfContent* start, LegacyValue* value) {
  // The value is taken out of a bound cell first, so the tag tests below see the stored value and
  // not the cell.
  const LegacyValue v = legacyHeld(*value);
  if (legacyTagOf(v) == LegacyTag::kTarget) {
    *value = v;
    return;
  }
  std::string path;
  if (legacyIsNumber(v)) {
    // The number is cut to an integer before it enters the path, so 3.7 looks for "_level3".
    path = "_level" + std::to_string(legacyNumberToInt(legacyNumberOf(v)));
  } else if (LegacyString* s = legacyStringOf(v)) {
    path = s->text;
  } else {
    *value = kLegacyNull;
    return;
  }
  SwfContent* clip = rt.clipFromTargetPath(start, path);
  // The word is tested once more, so the caller receives either a target or null and no other
  // kind.
  const LegacyValue target = clip ? rt.targetValue(clip) : kLegacyUndefined;
  *value = legacyTagOf(target) == LegacyTag::kTarget ? target : kLegacyNull;
}

void legacyCoerceToObjectInPlace(LegacyRuntime& rt, LegacyValue* value) {
  const uint32_t kind = legacyValueKind(*value);
  if (kind == LegacyTag::kObject || kind == LegacyTag::kTarget || kind == kLegacyUndefined || kind == kLegacyNull) return;
  LegacyValue made = kLegacyUndefined;
  *value = rt.toObjectValue(*value, &made) ? made : kLegacyUndefined;
}

namespace lvhelp {
namespace {

// Classes group encodings that compare alike: integer words with boxed doubles, strings with
// names, and undefined with null.
enum class Class { kNumber, kText, kUndefinedOrNull, kBoolean, kTarget, kObject, kOther };

Class classOf(LegacyValue v) {
  switch (legacyWordKind(v)) {
    case LegacyTag::kInteger:
    case LegacyTag::kBoxedDouble: return Class::kNumber;
    case LegacyTag::kString:
    case LegacyTag::kName: return Class::kText;
    case kLegacyUndefined:
    case kLegacyNull: return Class::kUndefinedOrNull;
    // 18 is the kind of both booleans, since true is 50 and 50 & 31 is 18; bit 32 tells them
    // apart.
    case 18: return Class::kBoolean;
    case LegacyTag::kTarget: return Class::kTarget;
    case LegacyTag::kObject: return Class::kObject;
    default: return Class::kOther;
  }
}

// Operands of one class are compared directly; mixed ones are converted step by step and compared
// again. For true and "1", the boolean becomes the number 1, then the number and text rule
// compares 1 with 1 and gives true.
bool equal(LegacyRuntime& rt, LegacyValue a, LegacyValue b, int32_t depth) {
  a = legacyHeld(a);
  b = legacyHeld(b);
  if (a == b) return true;
  const Class ca = classOf(a), cb = classOf(b);
  if (ca == cb) {
    switch (ca) {
      case Class::kNumber: return legacyNumberOf(a) == legacyNumberOf(b);
      case Class::kUndefinedOrNull: return true;
      // Two different clip objects still count as equal when their dotted paths match. Both clips
      // must exist, otherwise two targets without clips would match through their empty paths.
      case Class::kTarget: {
        SwfContent* x = rt.clipOfValue(a);
        SwfContent* y = rt.clipOfValue(b);
        if (x && x == y) return true;
        const std::string px = x ? rt.targetPathText(x, '.') : std::string();
        const std::string py = y ? rt.targetPathText(y, '.') : std::string();
        return x && y && px == py;
      }
      case Class::kText: return legacyStringOf(a)->text == legacyStringOf(b)->text;
      case Class::kObject: return legacyObjectOf(a) == legacyObjectOf(b);
      case Class::kBoolean: return ((a & 32) != 0) == ((b & 32) != 0);
      default: return false;
    }
  }
  // This has to precede the conversions: undefined or null equals nothing outside its own class,
  // so undefined against 0 or false is false.
  if (ca == Class::kUndefinedOrNull || cb == Class::kUndefinedOrNull) return false;
  if ((ca == Class::kNumber && cb == Class::kText) || (ca == Class::kText && cb == Class::kNumber)) {
    return rt.toNumber(a) == rt.toNumber(b);
  }
  // Bounds the recursion when toPrimitive keeps handing back values that need another round; past
  // the limit the values count as unequal.
  if (depth > 8) return false;
  if (ca == Class::kBoolean) return equal(rt, rt.number((a & 32) ? 1 : 0), b, depth + 1);
  if (cb == Class::kBoolean) return equal(rt, a, rt.number((b & 32) ? 1 : 0), depth + 1);
  const bool objectA = ca == Class::kObject || ca == Class::kTarget;
  const bool objectB = cb == Class::kObject || cb == Class::kTarget;
  // Conversion to a primitive is tried only when at least one side is an object or a target.
  if (!objectA && !objectB) return false;
  LegacyValue pa = a, pb = b;
  if (!rt.toPrimitive(a, &pa, 1) || !rt.toPrimitive(b, &pb, 1)) return false;
  return equal(rt, pa, pb, depth + 1);
}

}  // namespace
}  // namespace lvhelp

bool legacyValuesEqual(LegacyRuntime& rt, LegacyValue a, LegacyValue b) { return lvhelp::equal(rt, a, b, 0); }

double legacyNumberOrZero(LegacyRuntime& rt, LegacyValue value) {
  const double d = rt.toNumber(value);
  return std::isfinite(d) ? d : 0;
}

int32_t legacyRoundedInt(LegacyRuntime& rt, LegacyValue value) {
  const double d = legacyNumberOrZero(rt, value);
  // The half is added away from zero because the integer conversion then truncates: 2.5 becomes
  // 3.0 and gives 3, -2.5 gives -3, and 0.4 becomes 0.9 and gives 0.
  return legacyNumberToInt(d < 0 ? d - 0.5 : d + 0.5);
}

LegacyValue makeLegacyNumberArray(LegacyRuntime& rt, const float* numbers, int32_t count) {
  LegacyObject* a = rt.newArray(uint32_t(count > 0 ? count : 0));
  LegacyObjectRef keep(a);
  for (int32_t i = 0; i < count; ++i) a->setElement(i, rt.number(double(numbers[i])));
  return rt.fromObject(a);
}

LegacyObject* legacyGlobalClass(LegacyRuntime& rt, std::initializer_list<const char*> names, LegacyValue* prototype) {
  LegacyObject* at = rt.global();
  for (const char* name : names) {
    LegacyValue v = kLegacyUndefined;
    // A step that finds no object leaves `at` null, which ends the walk here or at the check after
    // the loop. A return from this line leaves `*prototype` unwritten.
    if (!at || !rt.getMemberByCString(at, name, &v)) return nullptr;
    at = legacyObjectOf(v);
  }
  *prototype = kLegacyUndefined;
  if (!at || !rt.getMemberByCString(at, "prototype", prototype) || !legacyObjectOf(*prototype)) return nullptr;
  return at;
}

void legacyLinkToClass(LegacyObject* o, LegacyValue cls, LegacyValue prototype) {
  // Keeps the links out of script enumeration and protects them from deletion.
  constexpr uint32_t kHidden = LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete;
  o->setMemberByCString("constructor", cls, kHidden);
  if (legacyObjectOf(prototype)) o->setPrototypeMember(prototype, kHidden);
}

LegacyValue legacyConstructByPath(LegacyRuntime& rt, SwfContent* movie, const char* path,
                                  std::initializer_list<double> numbers) {
  // The search starts from the given movie, then the current root clip, and falls back to the
  // global object when neither gives a movie object.
  if (!movie) movie = rt.currentRootClip();
  LegacyObject* start = movie ? rt.movieObject(movie) : nullptr;
  if (!start) start = rt.global();
  if (!start) return kLegacyUndefined;
  LegacyValue cls = kLegacyUndefined;
  if (!rt.getVariable(start, rt.string(path), &cls)) return kLegacyUndefined;
  LegacyObject* c = legacyObjectOf(cls);
  if (!c) return kLegacyUndefined;
  // The class and the new object are both held because the constructor call below runs script that
  // could drop the other references to them.
  LegacyObjectRef keepClass(c);
  LegacyObject* made = rt.newObject();
  LegacyObjectRef keep(made);
  LegacyValue proto = kLegacyUndefined;
  lvhelp::member(rt, c, "prototype", &proto);
  // The links are set before the call so that the constructor already sees the members inherited
  // from the class's prototype.
  legacyLinkToClass(made, cls, proto);
  std::vector<LegacyValue> args;
  for (double d : numbers) args.push_back(rt.number(d));
  const LegacyValue r = rt.callFunction(cls, rt.fromObject(made), args.data(), int32_t(args.size()), true);
  rt.requestActionFlush();
  return legacyObjectOf(r) ? r : rt.fromObject(made);
}

// Takes a size, not edges: a box from xmin 10 to xmax 40 is passed as x 10 and width 30, the
// reverse of the sum rectOf makes.
LegacyValue makeLegacyRectangle(LegacyRuntime& rt, SwfContent* movie, double x, double y, double width, double height) {
  return legacyConstructByPath(rt, movie, "pryle.geom.Rectangle", {x, y, width, height});
}

LegacyValue makeLegacyPoint(LegacyRuntime& rt, SwfContent* movie, double x, double y) {
  return legacyConstructByPath(rt, movie, "pryle.geom.Point", {x, y});
}

}  // namespace qz::legacy
