/*
 * Changes a movie's anti-aliasing settings and asks for its display to be drawn again. Both
 * setters first go from the given timeline to its movie, so the clips of one movie share its
 * tables and level. Registering also clears the matched font's resolved mark, through
 * findFontForCsm.
 */
#include "display/text/AntiAliasSettings.h"

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/FontViews.h"

namespace qz {

namespace {

constexpr uint8_t kSmallText = 0x40;

SwfContent* movieOf(SwfContent* timeline) {
  return timeline && timeline->movie() ? timeline->movie() : timeline;
}

CharacterRecord* asFont(CharacterRecord* r) { return r && r->kind == CharacterKind::Font ? r : nullptr; }

}  // namespace

CharacterRecord* findFontForCsm(SwfContent* movie, const std::string& name, int32_t styleType) {
  if (!movie) return nullptr;
  CharacterRecord* font = asFont(movie->findCharacterByName(name.c_str()));
  // A style outside 1 to 3 counts as regular: 5 gives 0, while 3 stays 3 and becomes 0x43 in the
  // small-text search.
  const uint8_t style = styleType >= 1 && styleType <= 3 ? uint8_t(styleType) : 0;
  if (!font) font = asFont(movie->findFontByName(name.c_str(), style, FontTable::Classic, true));
  if (!font) font = asFont(movie->findFontByName(name.c_str(), style | kSmallText, FontTable::Classic, true));
  if (FontView* view = fontView(font)) view->tableResolved = false;
  return font;
}

bool registerCsmTable(SwfContent* movie, const std::string& name, int32_t style, int32_t colorClass,
                      const std::vector<CsmSettingsValues>* values) {
  SwfContent* owner = movieOf(movie);
  if (!owner) return false;
  findFontForCsm(owner, name, style);
  // The font has been reset by now; without values the stored tables stay and no redraw is asked
  // for.
  if (!values) return true;
  replaceCsmTable(owner->csmSettings().tables, name, style, colorClass, *values);
  owner->invalidateDisplayRoot();
  return true;
}

int32_t csmMaxLevel(const SwfContent* movie) {
  // A movie without settings answers with the level of a fresh MovieCsmSettings.
  const MovieCsmSettings* s = movie ? movie->csmSettingsIfAny() : nullptr;
  return s ? s->maxLevel : MovieCsmSettings().maxLevel;
}

void setCsmMaxLevel(SwfContent* movie, int32_t level) {
  SwfContent* owner = movieOf(movie);
  if (owner && owner->csmSettings().setMaxLevel(level)) owner->invalidateDisplayRoot();
}

}  // namespace qz
