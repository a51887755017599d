# The physics games: the Box2D adapter and world records in plain C++, the games as compiled classes.
list(APPEND appDecls physics/Explosions.as physics/AI.as physics/Physx.as physics/PhysxGravity.as
  physics/PhysxTrickShot.as physics/AirShot.as physics/MathAttack.as physics/ResultPanels.as)
list(APPEND appBodies physics/PhysxBodies.cpp physics/AIBodies.cpp physics/ExplosionsBodies.cpp
  physics/GravityBodies.cpp physics/TrickShotBodies.cpp physics/AirShotBodies.cpp physics/MathAttackBodies.cpp
  physics/ResultPanelsBodies.cpp physics/PhysicsWorld.cpp
  # Templates of the bodies, scanned for their literals too.
  physics/ExplosionAnimation.h physics/SlingGames.h)
