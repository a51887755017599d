# The reusable display classes of the screens, the task displays and the games.
list(APPEND appDecls screens/components/BitmapSprite.as screens/components/BitmapButton.as
  screens/components/ProgressBar.as screens/components/ButtonRenderer.as screens/components/Operand.as)
list(APPEND appBodies screens/components/ComponentsBodies.cpp screens/components/ButtonRendererBodies.cpp
  screens/components/OperandBodies.cpp)
