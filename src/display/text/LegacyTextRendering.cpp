/*
 * Answers script calls that read or change how text is anti-aliased. Both class ids lead to one
 * switch, so an index means the same under either. Tables and the maximal level go through the
 * level 0 movie, looked up afresh on each call, while the display mode is kept in the player's
 * font manager. Reading a registered array can run script, so registration keeps no table pointer
 * from one entry to the next.
 */
#include "display/text/LegacyTextRendering.h"

#include <mutex>
#include <string>

#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "display/text/AntiAliasSettings.h"
#include "display/text/StaticTextImages.h"
#include "player/Player.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "text/fonts/FontManager.h"

namespace qz {

namespace lg = legacy;

namespace {

constexpr int32_t kClass = 2150, kSameClass = 2151;

// The movie that owns the root clip's settings: the level 0 movie.
SwfContent* rootMovie(lg::LegacyRuntime& rt) {
  lg::LegacyClipHost* clips = rt.clipHost();
  SwfContent* root = clips ? clips->levelClip(0) : nullptr;
  // Null without a clip host or a level 0 clip; a clip that has no movie stands for itself.
  return root && root->movie() ? root->movie() : root;
}

// Looks at the tag and converts nothing, so the number 12 is not text here.
bool isText(lg::LegacyValue v) {
  const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(v));
  return tag == lg::LegacyTag::kString || tag == lg::LegacyTag::kName;
}

bool isNumber(lg::LegacyValue v) {
  const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(v));
  return tag == lg::LegacyTag::kInteger || tag == lg::LegacyTag::kBoxedDouble;
}

// A table of one colour class for a name and style: one entry per element
// of the array that is an object, its sizes and cutoffs where it has them.
void registerTable(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 4) return;
  const lg::LegacyValue* a = call->args;
  lg::LegacyObject* table = lg::legacyObjectOf(a[3]);
  if (!isText(a[0]) || !isText(a[1]) || !isText(a[2]) || !table) return;
  SwfContent* movie = rootMovie(rt);
  if (!movie) return;
  const std::string name = rt.toText(a[0]), styleName = rt.toText(a[1]);
  // Matching is exact: "Bold" falls to style 0, as does any unknown name, and any colour but
  // "light" gives class 0.
  const int32_t style = styleName == "bold" ? 1 : styleName == "italic" ? 2 : styleName == "bolditalic" ? 3 : 0;
  const int32_t colorClass = rt.toText(a[2]) == "light" ? 1 : 0;
  if (movie->swfVersion() > 8) findFontForCsm(movie, name, style);
  // The table is emptied before the array's length is read, so registering an array of length 0
  // clears what the name and style had.
  replaceCsmTable(movie->csmSettings().tables, name, style, colorClass, {});
  lg::LegacyValue length = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(table, "length", &length)) return;
  const int32_t count = rt.toInt(length);
  for (int32_t i = 0; i < count; ++i) {
    lg::LegacyValue element = lg::kLegacyUndefined;
    lg::LegacyObject* e =
        rt.getMemberByCString(table, std::to_string(i).c_str(), &element) ? lg::legacyObjectOf(element) : nullptr;
    // Elements that are not objects are skipped: of {…}, 5, {…} two entries are made.
    if (!e) continue;
    CsmSettingsValues entry;
    auto take = [&](const char* member, float* out) {
      lg::LegacyValue v = lg::kLegacyUndefined;
      // A member that is missing or not a number, the string "12" included, leaves the entry's
      // default in place.
      if (rt.getMemberByCString(e, member, &v) && isNumber(v)) *out = float(rt.toNumber(v));
    };
    take("fontSize", &entry.fontSize);
    take("insideCutoff", &entry.insideCutoff);
    take("outsideCutoff", &entry.outsideCutoff);
    // The getters above may have run script: the table is found again for each entry.
    CsmTableList& tables = movie->csmSettings().tables;
    CsmTable* t = tables.find(name, style);
    // A table gone since the last entry starts again empty, without the entries already pushed.
    if (!t) t = replaceCsmTable(tables, name, style, colorClass, {});
    t->entries.push_back(CsmTableEntry{entry.fontSize, colorClass, entry.insideCutoff, entry.outsideCutoff, 1.0f});
    movie->invalidateDisplayRoot();
  }
}

}  // namespace

void legacyTextRenderingNatives(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  SwfContent* root = rootMovie(rt);
  switch (call->index) {
    case 0:
      registerTable(call);
      call->result = lg::kLegacyUndefined;
      return;
    // Same work as index 0, but the call's result is left as it was.
    case 1:
      registerTable(call);
      return;
    case 2: {
      // 999 means no override, and a missing root reads the same way, as "default".
      const int32_t value = root ? root->antiAliasOverride() : 999;
      call->result = rt.string(value == 999 ? "default" : value == 1 ? "on" : "off");
      return;
    }
    case 3: {
      if (call->argc < 1 || !isText(call->args[0])) return;
      auto* caller = static_cast<SwfContent*>(call->callingMovie);
      // Written to the calling code's movie, with the root movie as the fallback; index 2 reads
      // the root movie.
      SwfContent* movie = caller ? (caller->movie() ? caller->movie() : caller) : root;
      const std::string value = rt.toText(call->args[0]);
      if (movie) movie->setAntiAliasOverride(value == "on" ? 1 : value == "default" ? 999 : 0);
      return;
    }
    case 4:
      call->result = rt.number(csmMaxLevel(root));
      return;
    case 5:
      if (call->argc < 1) return;
      setCsmMaxLevel(root, int32_t(lg::legacyNativeNumberArgument(rt.toNumber(call->args[0]))));
      return;
    case 10:
      call->result = rt.string("crt");
      return;
    case 11: {
      // Sub-pixel glyphs are never drawn for content: every mode asked for is grey.
      Player* player = rt.player();
      if (call->argc != 1 || !isText(call->args[0]) || !player) return;
      playerFontManager(player).displayMode = 0;
      // The mode is shared by the player's movies, so each main stage with a root timeline is
      // invalidated, not just the caller's.
      for (auto* movie : player->movies()) {
        if (auto* stage = dynamic_cast<MainStage*>(movie); stage && stage->rootTimeline())
          stage->rootTimeline()->invalidateDisplayRoot();
      }
      return;
    }
    default:
      return;
  }
}

void ensureLegacyTextRenderingNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    lg::registerLegacyNativeDispatcher(kClass, &legacyTextRenderingNatives);
    lg::registerLegacyNativeDispatcher(kSameClass, &legacyTextRenderingNatives);
  });
}

}  // namespace qz
