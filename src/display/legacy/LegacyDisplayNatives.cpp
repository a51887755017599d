#include "display/legacy/LegacyDisplayNatives.h"

#include <mutex>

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

uint64_t legacyGeomValue(legacy::LegacyRuntime& rt, const char* className,
                         std::initializer_list<std::pair<const char*, double>> members) {
  legacy::LegacyObject* o = rt.newObject();
  const legacy::LegacyValue out = rt.fromObject(o);
  for (const auto& [name, value] : members) o->setNumberMember(name, value);
  legacy::LegacyObject* at = rt.global();
  legacy::LegacyValue v = legacy::kLegacyUndefined;
  for (const char* step : {"pryle", "geom", className, "prototype"}) {
    if (!at || !rt.getMemberByCString(at, step, &v)) return out;
    at = legacy::legacyObjectOf(v);
  }
  if (at)
    o->setPrototypeMember(rt.fromObject(at),
                          legacy::LegacyAttribute::kDontEnum | legacy::LegacyAttribute::kDontDelete);
  return out;
}

}  // namespace qz
