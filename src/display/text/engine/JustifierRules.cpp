/*
 * Turns a justifier's settings into the font engine's rule objects: the locale's rules are created
 * first, then the fields that the settings name are overwritten. A failed create returns null
 * before a field is touched.
 */
#include "display/text/engine/JustifierRules.h"

#include "text/fonts/engine/Justification.h"

namespace qz::textengine::api {

// Truncates after adding a half: 0.5 gives 1024, and 0.3, which is 614.4 units, gives 614.
int32_t spacingUnits(double fraction) { return int32_t(fraction * 2048 + 0.5); }

SpaceRules* makeSpaceRules(EngineAllocator* allocator, EngineStatus* status, const JustifierSettings& settings) {
  // 1. The locale's rules.
  SpaceRules* rules = SpaceRules::create(allocator, status, settings.locale.c_str());
  if (!rules) return nullptr;
  // 2. The space group from the justifier's spacings.
  rules->setSpacingGroup(1, spacingUnits(settings.minimumSpacing), spacingUnits(settings.optimumSpacing),
                         spacingUnits(settings.maximumSpacing));
  // 3. Letters may spread by up to one unit.
  if (settings.letterSpacing) rules->setLetterSpacing(0, 0, 2048);
  // 4. Which lines are justified.
  rules->lineJustification = settings.lineJustification;
  return rules;
}

EastAsianRules* makeEastAsianRules(EngineAllocator* allocator, EngineStatus* status,
                                   const JustifierSettings& settings) {
  EastAsianRules* rules = EastAsianRules::create(allocator, status, settings.locale.c_str());
  if (!rules) return nullptr;
  rules->justificationStyle = uint8_t(settings.justificationStyle);
  // The engine's flag runs opposite to the setting: composing trailing spaces stores 0, leaving
  // them out stores 1.
  rules->trailingSpaceFlag = settings.composeTrailingIdeographicSpaces ? 0 : 1;
  rules->lineJustification = settings.lineJustification;
  return rules;
}

}  // namespace qz::textengine::api
