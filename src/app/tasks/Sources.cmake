# The arithmetic tasks: the protocol and the shared bases, then the families (a base before its subclasses),
# and the registry that installs a family's manager and display.
list(APPEND appDecls tasks/ITaskManager.as tasks/ITaskRenderer.as tasks/TaskManagerBase.as
  tasks/SimpleTaskRendererBase.as tasks/ThreeOperandsManagerBase.as tasks/ThreeOperandsRendererBase.as
  tasks/generic/SimleMathTaskManager.as tasks/generic/SimpleMathTaskRenderer.as
  tasks/thirdGrade/ThirdGradeManager.as tasks/thirdGrade/ThirdGradeRenderer.as
  tasks/thirdGrade/ThirdGradeThreeOperandsManager.as tasks/thirdGrade/ThirdGradeThreeOperandsRenderer.as
  tasks/GameManagerLoader.as)
list(APPEND appBodies tasks/TaskManagerBaseBodies.cpp tasks/SimpleTaskRendererBaseBodies.cpp
  tasks/ThreeOperandsBodies.cpp tasks/generic/SimpleMathBodies.cpp tasks/thirdGrade/ThirdGradeBodies.cpp
  tasks/GameManagerLoaderBodies.cpp)
