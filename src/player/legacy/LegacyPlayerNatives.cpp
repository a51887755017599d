// Registers the native classes that the player's own layer serves.
#include "player/legacy/LegacyPlayerNatives.h"

#include <mutex>

#include "player/legacy/LegacyNatives.h"

namespace qz::legacy {

// Fills the class table, on the first call, with the dispatcher of each native class listed here,
// keyed by its number; later calls return without registering again.
void ensureLegacyPlayerNatives() {
  static std::once_flag once;
  // call_once also covers callers on several threads: one that arrives during the first
  // registration waits until the table is filled, so no caller returns to a half-filled table.
  std::call_once(once, [] {
    static const struct {
      int32_t id;
      LegacyNativeDispatcher dispatcher;
    } kClasses[] = {
        {101, &legacyObjectNatives},       {1, &legacyPropertyFlagNatives},    {4, &legacyNativeMemberNatives},
        {2, &legacyConstructorFrameNatives}, {106, &legacyNumberNatives},      {107, &legacyBooleanNatives},
        {3, &legacyPrimitiveNatives},      {102, &legacyStringCaseNatives},    {100, &legacyStringFunctionNatives},
        {200, &legacyMathNatives},         {5, &legacyMouseNatives},           {1021, &legacyRedrawRegionNatives},
        {2198, &legacyHostPageNatives},    {13, &legacyImeNatives},            {2401, &legacyCrossDomainCacheNatives},
        {15, &legacyUrlResolveNatives},    {1066, &legacyTextCommandNatives},
    };
    for (const auto& c : kClasses) registerLegacyNativeDispatcher(c.id, c.dispatcher);
  });
}

}  // namespace qz::legacy
