#include "display/legacy/LegacyDisplayNatives.h"

#include <mutex>
#include <vector>

#include "player/legacy/LegacyRuntime.h"

namespace qz {

void ensureLegacyDisplayNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerLegacyColorNatives();
    registerLegacyFilterNatives();
    registerLegacyDrawingNatives();
    registerLegacyBitmapNatives();
    registerLegacyMovieClipNatives();
    registerLegacyTransformNatives();
  });
}

uint64_t legacyConstructByPath(legacy::LegacyRuntime& rt, SwfContent* movie, const char* path,
                               std::initializer_list<double> args) {
  if (!movie) movie = rt.currentRootClip();
  legacy::LegacyObject* start = movie ? rt.movieObject(movie) : nullptr;
  if (!start) start = rt.global();
  legacy::LegacyValue cls = legacy::kLegacyUndefined;
  if (!start || !rt.getVariable(start, rt.string(path), &cls)) return legacy::kLegacyUndefined;
  legacy::LegacyObject* c = legacy::legacyObjectOf(cls);
  if (!c) return legacy::kLegacyUndefined;
  legacy::LegacyObjectRef keepClass(c);
  legacy::LegacyObject* made = rt.newObject();
  legacy::LegacyObjectRef keep(made);
  constexpr uint32_t kHidden = legacy::LegacyAttribute::kDontEnum | legacy::LegacyAttribute::kDontDelete;
  made->setMemberByCString("constructor", cls, kHidden);
  legacy::LegacyValue proto = legacy::kLegacyUndefined;
  if (rt.getMemberByCString(c, "prototype", &proto) && legacy::legacyObjectOf(proto))
    made->setPrototypeMember(proto, kHidden);
  std::vector<legacy::LegacyValue> values;
  for (double d : args) values.push_back(rt.number(d));
  const legacy::LegacyValue r = rt.callFunction(cls, rt.fromObject(made), values.data(), int32_t(values.size()), true);
  rt.requestActionFlush();
  return legacy::legacyObjectOf(r) ? r : rt.fromObject(made);
}

}  // namespace qz
