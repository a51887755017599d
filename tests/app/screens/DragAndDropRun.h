#pragma once
// A run of this build switched to a drag-and-drop build, as Main switches one at its start: the drag-and-drop
// screen made and added last, the sound player made again with its word list; the child is on the level map.

#include "app/AppSettings.h"
#include "app/DragAndDropTaskView.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "support/app/AppRun.h"

namespace qz {

inline bool installDragAndDrop(AppRun& run, int32_t mode) {
  using namespace abc_app;
  return run.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    settings.ENABLE_DRAG_N_DROP_MODE(true);
    settings.enableDragAndDrop();
    settings.GAME_MODE(mode);
    main.mSoundManager(as::SoundManager::make(cx));
    as::DragAndDropTaskView view = as::DragAndDropTaskView::make(cx, main);
    callPublic(cx, main.value(), "addChild", {view.value()});
    main.mDragAndDropView(view);
    view.updateOffset();
    setPublic(cx, main.mSelectionView().value(), "visible", kFalseValue);
    main.mMainView().activate();
  });
}

}  // namespace qz
