/*
 * Registers the display classes' dispatchers behind one once_flag, so repeated calls, even from
 * several threads, run the list a single time.
 */
#include "display/legacy/LegacyDisplayNatives.h"
#include "display/legacy/LegacyNodeObjects.h"

#include <mutex>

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
    ensureLegacyNodeNatives();
  });
}

}  // namespace qz
