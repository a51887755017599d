# The physics games, as far as the exercise screen reaches them.
list(APPEND appDecls physics/AI.as physics/Physx.as physics/PhysxAirShot.as physics/PhysxMathAttack.as
  physics/ResultPanels.as)
list(APPEND appBodies physics/PhysicsGamesBodies.cpp physics/ResultPanelsBodies.cpp)
