#include "vm/core/VmCore.h"

namespace qz {

VmCore::VmCore(GC* gc, int32_t /*apiSeries*/) : CollectorRoot(gc), gc_(gc) {}

VmCore::~VmCore() = default;

}  // namespace qz
