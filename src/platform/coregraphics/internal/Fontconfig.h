#pragma once
// For the font stand-ins only: fontconfig's library state is process-wide,
// and every query of the stand-ins goes through this one lock.

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>
#include <string_view>

namespace qz {

std::mutex& fontconfigMutex();
/// The pattern's first string of `object`, empty when it has none.
std::string fcPatternString(FcPattern* pattern, const char* object);
/// Whether two font names are equal, ASCII case ignored (as the device compares them).
bool sameFontName(std::string_view a, std::string_view b);

}  // namespace qz
