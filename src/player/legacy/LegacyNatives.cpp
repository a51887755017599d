// The native class table, native function objects and kind names.
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyPlayerNatives.h"

#include <cmath>
#include <deque>
#include <unordered_set>

namespace qz::legacy {

namespace {

// One row of the class table. A null dispatcher means that nobody serves the class yet; its
// functions then do nothing.
struct ClassRecord {
  int32_t id;
  LegacyNativeDispatcher dispatcher;
};

// In table order; the dispatchers are filled by the subsystems serving them.
ClassRecord gClassTable[kLegacyNativeClassCount] = {
    {101, nullptr},  {105, nullptr},  {667, nullptr},  {104, nullptr},  {113, nullptr},  {110, nullptr},
    {106, nullptr},  {107, nullptr},  {250, nullptr},  {251, nullptr},  {252, nullptr},  {253, nullptr},
    {1999, nullptr}, {2100, nullptr}, {2101, nullptr}, {2108, nullptr}, {2102, nullptr}, {2104, nullptr},
    {2106, nullptr}, {2107, &legacyEmptyDispatcher}, {2150, nullptr}, {2151, nullptr}, {2200, nullptr},
    {2204, nullptr}, {2205, nullptr}, {13, nullptr},   {12, nullptr},   {666, nullptr},  {901, nullptr},
    {1100, nullptr}, {1101, nullptr}, {1102, nullptr}, {1103, nullptr}, {1105, nullptr}, {1106, nullptr},
    {1107, nullptr}, {1108, nullptr}, {1109, nullptr}, {1110, nullptr}, {1111, nullptr}, {1112, nullptr},
    {2401, nullptr}, {2198, nullptr}, {100, nullptr},  {1021, nullptr}, {1066, nullptr}, {1067, nullptr},
    {103, nullptr},  {200, nullptr},  {102, nullptr},  {2, nullptr},    {3, nullptr},    {1, nullptr},
    {4, nullptr},    {9, nullptr},    {700, nullptr},  {800, nullptr},  {900, nullptr},  {5, nullptr},
    {11, nullptr},   {500, nullptr},  {300, nullptr},  {301, nullptr},  {400, nullptr},  {600, nullptr},
    {112, nullptr},  {14, nullptr},   {15, nullptr},
};

// Indexed by the object's kind, so the order must match the kind values. Entry 0 is null because
// legacyKindName works out plain objects itself.
const char* const kKindNames[] = {
    nullptr,          "XMLSocket",        "TextField",          "Button",
    "Number",         "Boolean",          "String",             "Array",
    "Date",           "Sound",            "XML",                "XMLNode",
    "Camera",         "Microphone",       "Communication",      "Connection",
    "Stream",         "Video",            "TextFormat",         "SharedObject",
    "SharedObjectData", "Object",         "MovieClipLoader",    "StyleSheet",
    "FapPacket",      "LoadVars",         "TextSnapshot",       "BitmapData",
    "DropShadowFilter", "BlurFilter",     "GlowFilter",         "BevelFilter",
    "GradientGlowFilter", "GradientBevelFilter", "ConvolutionFilter", "ColorMatrixFilter",
    "DisplacementMapFilter", "ColorTransform", "Transform",      "Object",
    "XMLSocket",      "NetGroup",         "Object",             "Object",
    "Object",         "FileReference",    "LocalConnection",
};

}  // namespace

// A position outside the table gives -1, the same mark legacyNativeClassTablePosition uses for an
// unknown id.
int32_t legacyNativeClassId(int32_t position) {
  return position >= 0 && position < kLegacyNativeClassCount ? gClassTable[position].id : -1;
}

int32_t legacyNativeClassTablePosition(int32_t classId) {
  for (int32_t i = 0; i < kLegacyNativeClassCount; ++i) {
    if (gClassTable[i].id == classId) return i;
  }
  return -1;
}

void registerLegacyNativeDispatcher(int32_t classId, LegacyNativeDispatcher dispatcher) {
  for (ClassRecord& r : gClassTable) {
    // An id that is not in the table is ignored. A later registration replaces an earlier one, but
    // functions made before it keep the dispatcher they were given.
    if (r.id == classId) r.dispatcher = dispatcher;
  }
}

LegacyNativeDispatcher legacyNativeDispatcher(int32_t classId) {
  // This must run before the table is read, so that the player's dispatchers are in place.
  ensureLegacyPlayerNatives();
  const int32_t at = legacyNativeClassTablePosition(classId);
  // Null means the id is unknown; an id in the table without a dispatcher gives the empty one, so
  // callers can tell the two apart.
  if (at < 0) return nullptr;
  return gClassTable[at].dispatcher ? gClassTable[at].dispatcher : &legacyEmptyDispatcher;
}

void legacyEmptyDispatcher(LegacyNativeCall*) {}

uint32_t legacyNativeNumberArgument(double d) {
  // Written as a negated test so that NaN gives 0 too, along with zero and negative numbers.
  if (!(d > 0)) return 0;
  // Converting a double of 2^32 or more to uint32_t is undefined, so such values are capped first.
  // Below that the fraction is dropped: 3.9 gives 3.
  if (d >= 4294967296.0) return 0xFFFFFFFFu;
  return uint32_t(d);
}

void makeLegacyNativeFunction(LegacyRuntime& runtime, int32_t classId, uint32_t index, bool withPrototype,
                              LegacyValue* out) {
  ensureLegacyPlayerNatives();
  const int32_t at = runtime.nativeClassPosition(classId);
  // For an unknown class `*out` is left untouched, so callers set it beforehand.
  if (at < 0) return;
  LegacyObject* f = runtime.newObject();
  *out = runtime.fromObject(f);
  // The function and its prototype object refer to each other, through "constructor" and
  // "prototype"; both members are hidden from enumeration and can't be deleted.
  if (withPrototype) {
    LegacyObject* p = runtime.newObject();
    runtime.linkToGlobalClass(p, "Object");
    p->setMemberByCString("constructor", *out, LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
    f->setMemberByCString("prototype", runtime.fromObject(p), LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
  }
  f->setNativeFunction(gClassTable[at].dispatcher ? gClassTable[at].dispatcher : &legacyEmptyDispatcher);
  // The pointer field carries the function's index as a plain number; it must not be dereferenced.
  f->setNativeData(reinterpret_cast<void*>(uintptr_t(index)));
  runtime.linkToGlobalClass(f, "Function", true);
}

LegacyObject* makeLegacyNativeClass(LegacyRuntime& runtime, const char* name, int32_t classId, uint32_t constructIndex,
                                    std::initializer_list<LegacyNativeMethod> methods, LegacyValue* cls) {
  LegacyObject* global = runtime.global();
  if (!global) return nullptr;
  // A callable member of that name means the class is already there, and the null result tells the
  // caller to add nothing. A member that can't be called doesn't stop the class from being made.
  if (LegacySlot* s = global->findMemberByCString(name)) {
    if (LegacyObject* c = legacyObjectOf(s->value); c && c->isCallable()) return nullptr;
  }
  *cls = kLegacyUndefined;
  makeLegacyNativeFunction(runtime, classId, constructIndex, true, cls);
  LegacyObject* c = legacyObjectOf(*cls);
  // The prototype is read back from the new function. When the class id is unknown there is no
  // function, and the result is null with `*cls` undefined.
  LegacySlot* p = c ? c->findMemberByCString("prototype") : nullptr;
  LegacyObject* proto = p ? legacyObjectOf(p->value) : nullptr;
  if (!proto) return nullptr;
  for (const LegacyNativeMethod& m : methods) {
    LegacyValue f = kLegacyUndefined;
    makeLegacyNativeFunction(runtime, classId, m.index, false, &f);
    proto->setMemberByCString(m.name, f, LegacyAttribute::kDontEnum);
  }
  // The class is only handed back through `cls`; it is not stored on the global object here.
  return proto;
}

void asNativeEntry(LegacyNativeCall* call) {
  // Any other number of arguments leaves the result as it was.
  if (call->argc != 2) return;
  LegacyRuntime& rt = *call->runtime;
  const uint32_t classId = legacyNativeNumberArgument(rt.toNumber(call->args[0]));
  const uint32_t index = legacyNativeNumberArgument(rt.toNumber(call->args[1]));
  // Index 1 makes a function with a prototype object, other indexes one without. A class number
  // past the range is capped to 0xFFFFFFFF, becomes -1 here and matches no table entry.
  makeLegacyNativeFunction(rt, int32_t(classId), index, call->index == 1, &call->result);
}

std::string legacyKindName(LegacyRuntime& runtime, LegacyObject* object) {
  if (!object) return "Object";
  const uint8_t kind = object->kind();
  // A kind past the end of the table, or one without a name, is reported as "Object".
  if (kind != 0) return kind < sizeof kKindNames / sizeof *kKindNames && kKindNames[kind] ? kKindNames[kind] : "Object";
  if (object->isCallable()) return "Function";
  // A constructor's instance: the path of that constructor in the global
  // object's tree, breadth first.
  LegacyObject* proto = object->prototypeLink();
  LegacyObject* global = runtime.global();
  if (!proto || !global) return "Object";
  std::deque<std::pair<LegacyObject*, std::string>> queue{{global, std::string()}};
  // Each object is visited once, under the first path that reaches it. This ends the search in a
  // tree with cycles, and a constructor reachable by several paths gets one of the shortest.
  std::unordered_set<LegacyObject*> seen{global};
  LegacyString* prototypeName = runtime.intern("prototype");
  while (!queue.empty()) {
    auto [holder, path] = queue.front();
    queue.pop_front();
    LegacyPropertyIterator it;
    it.init(holder);
    while (LegacySlot* s = it.next()) {
      LegacyObject* member = legacyObjectOf(s->value);
      if (!member || !seen.insert(member).second) continue;
      const std::string memberPath = path.empty() ? s->name->text : path + "." + s->name->text;
      LegacySlot* p = member->findMemberExact(prototypeName);
      // A constructor B stored on the global object gives "B"; one stored in a global object a
      // gives "a.B".
      if (p && legacyObjectOf(p->value) == proto) return memberPath;
      // Members hidden from enumeration are still tested as constructors, but the search doesn't
      // go into them.
      if (!(s->attributes & LegacyAttribute::kDontEnum)) queue.emplace_back(member, memberPath);
    }
  }
  return "Object";
}

}  // namespace qz::legacy
