#include "memory/base/ScreenRecord.h"

#include <new>
#include <type_traits>

#include "memory/heap/FixedMalloc.h"

namespace qz {

static_assert(std::is_trivially_copyable_v<ScreenRecord> && std::is_standard_layout_v<ScreenRecord>,
              "readers copy screen records field by field and free them with runtimeFree");

ScreenRecord* ScreenRecord::create(const SRECT& bounds, const SRECT& visibleBounds,
                                   const SRECT& safeArea, int32_t colorDepth, int32_t modeWidth,
                                   int32_t modeHeight, int32_t refreshRate, int32_t screenId,
                                   float contentsScaleFactor) {
  void* memory = runtimeAlloc(sizeof(ScreenRecord));
  return new (memory) ScreenRecord{bounds,      visibleBounds, safeArea,   colorDepth,
                                   contentsScaleFactor, modeWidth, modeHeight, refreshRate,
                                   screenId};
}

}  // namespace qz
