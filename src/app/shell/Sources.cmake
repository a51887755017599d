# The shell's classes; Main is added last by the folder above.
list(APPEND appDecls shell/IAppConfig.as shell/RangeAndTypeButtonRenderer.as shell/AppSettings.as shell/LocalStore.as
  shell/GameEngine.as shell/SoundManager.as shell/StatsOverlay.as ${appGen}/AssetFactory.as shell/AppConfig.as
  shell/AppConfigDragAndDrop.as)
list(APPEND appBodies shell/AppSettingsBodies.cpp shell/AppSettingsDrawingBodies.cpp shell/AppConfigBodies.cpp
  shell/AppConfigDragAndDropBodies.cpp shell/RangeAndTypeButtonRendererBodies.cpp shell/MainBodies.cpp shell/GameEngineBodies.cpp
  shell/SoundManagerBodies.cpp shell/MyStatsBodies.cpp)
