#pragma once
// For the font stand-ins only: fontconfig's library state is process-wide,
// and every query of the stand-ins goes through this one lock.

#include <mutex>

namespace qz {

std::mutex& fontconfigMutex();

}  // namespace qz
