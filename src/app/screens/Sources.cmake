# The screens.
list(APPEND appDecls screens/GameView.as)
list(APPEND appBodies screens/GameViewBodies.cpp screens/GameViewControlsBodies.cpp)
