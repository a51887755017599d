# The screens: the exercise screen; the level map with its level buttons and option row, the info screen with its
# switches, the selection screen with its game-kind dialog and bundle strip.
list(APPEND appDecls screens/GameView.as)
list(APPEND appBodies screens/GameViewBodies.cpp screens/GameViewControlsBodies.cpp)
list(APPEND appDecls screens/StartGameButton.as screens/OptionButtonManager.as screens/LocalizationButton.as
  screens/InfoView.as screens/MainView.as screens/GameTypeSelectionDialog.as screens/SelectionView.as)
list(APPEND appBodies screens/StartGameButtonBodies.cpp screens/OptionButtonManagerBodies.cpp
  screens/LocalizationButtonBodies.cpp screens/InfoViewBodies.cpp screens/MainViewBodies.cpp
  screens/GameTypeSelectionDialogBodies.cpp screens/SelectionViewBodies.cpp screens/BundleStripBodies.cpp)
# The drag-and-drop exercise's screen, engine and pieces.
include(screens/dragdrop/Sources.cmake)
