#pragma once
// The anti-aliasing settings content keeps per movie: the tables of cutoffs
// it registers for its fonts, its override of the version's default, and
// its maximal level. Script bindings (TextRenderer) call these.

#include <cstdint>
#include <string>
#include <vector>

#include "text/fonts/CsmTables.h"

namespace qz {

class SwfContent;
struct CharacterRecord;

/// The font a registration for `name` is meant for: the font exported under
/// that name; else the movie's font of the name in the style of `styleType`
/// (0 regular, 1 bold, 2 italic, 3 bold italic; other faces of the name
/// allowed), then in that style with the small-text bit. The font found
/// chooses its table again when it is next drawn. Null without one.
CharacterRecord* findFontForCsm(SwfContent* movie, const std::string& name, int32_t styleType);

/// Registers a table of `movie` for `name` and `style`: the font it names
/// forgets its table first; a null `values` (no table given) ends there.
/// Otherwise the movie's table of the name and style is replaced by one
/// entry of `colorClass` per value and the movie's display draws again.
/// False without a movie.
bool registerCsmTable(SwfContent* movie, const std::string& name, int32_t style, int32_t colorClass,
                      const std::vector<CsmSettingsValues>* values);

/// The movie's maximal anti-aliasing level (4 until set).
int32_t csmMaxLevel(const SwfContent* movie);
/// Stores 3, 4 or 7 and draws the movie's display again; other levels and
/// the level it has change nothing.
void setCsmMaxLevel(SwfContent* movie, int32_t level);

}  // namespace qz
