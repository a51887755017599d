#pragma once
// What the level map shows of each level, read from a running application: one letter per level, L locked, 0 to 3
// the star row shown, S the star level open, C the star level's counter, - a level this mode has not.

#include <string>
#include <vector>

#include "app/MainView.h"
#include "app/StartGameButton.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz::levelmap {

inline ScriptValue valueOf(DisplayObject* o) {
  return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue;
}
inline bool shownFlag(AotBody& cx, ScriptValue o, const char* n) { return cx.toInt(getPublic(cx, o, n)) != 0; }

/// The level buttons by index (0 to 13 the levels, 14 the star level).
inline std::vector<abc_app::as::StartGameButton> levelsOf(abc_app::as::MainView map) {
  return {map.mBtn_1_Container(),  map.mBtn_2_Container(),  map.mBtn_3_Container(),  map.mBtn_4_Container(),
          map.mBtn_5_Container(),  map.mBtn_6_Container(),  map.mBtn_7_Container(),  map.mBtn_8_Container(),
          map.mBtn_9_Container(),  map.mBtn_10_Container(), map.mBtn_11_Container(), map.mBtn_12_Container(),
          map.mBtn_13_Container(), map.mBtn_14_Container(), map.mBtn_Star_1_Container()};
}

inline std::string mapState(AotBody& cx, abc_app::as::MainView map) {
  std::string s;
  for (abc_app::as::StartGameButton level : levelsOf(map)) {
    if (!level.raw()) {
      s += '-';
      continue;
    }
    bool open = shownFlag(cx, valueOf(level.mButton()), "visible");
    if (level.mButtonIndex() == 14) {
      s += open ? 'S' : shownFlag(cx, valueOf(level.mStarStats()), "visible") ? 'C' : 'L';
      continue;
    }
    char row = '.';
    DisplayObject* rows[] = {level.mStars_0(), level.mStars_1(), level.mStars_2(), level.mStars_3()};
    for (int k = 0; k < 4; ++k) {
      if (shownFlag(cx, valueOf(rows[k]), "visible")) row = char('0' + k);
    }
    s += open ? row : 'L';
  }
  return s;
}

}  // namespace qz::levelmap
