# The arithmetic tasks: the protocol and the shared bases, then the families (a base before its subclasses),
# and the registry that installs a family's manager and display.
list(APPEND appDecls tasks/ITaskManager.as tasks/ITaskRenderer.as tasks/Fraction.as tasks/TaskManagerBase.as
  tasks/SimpleTaskRendererBase.as tasks/ThreeOperandsManagerBase.as tasks/ThreeOperandsRendererBase.as
  tasks/BalanceEquationsManagerBase.as tasks/BalanceEquationsRendererBase.as
  tasks/FractionTaskManagerBase.as tasks/FractionTaskRendererBase.as
  tasks/thirdGrade/ThirdGradeFractionsManager.as tasks/thirdGrade/ThirdGradeFractionsRenderer.as
  tasks/thirdGrade/ThirdGradeSimpleFractionsManager.as tasks/thirdGrade/ThirdGradeSimpleFractionsRenderer.as
  tasks/generic/ThreeFractionsManager.as tasks/generic/ThreeFractionsRenderer.as
  tasks/generic/FractionsWholeNumbersManager.as tasks/generic/FractionsWholeNumbersRenderer.as
  tasks/generic/NumbersToFractionsManager.as tasks/generic/NumbersToFractionsRenderer.as
  tasks/generic/FractionsToNumbersManager.as tasks/generic/FractionsToNumbersRenderer.as
  tasks/generic/SimleMathTaskManager.as tasks/generic/SimpleMathTaskRenderer.as
  tasks/generic/ThreeNumbersManager.as tasks/generic/ThreeNumbersRenderer.as
  tasks/generic/NumNumManager.as tasks/generic/NumNumRenderer.as
  tasks/kindergarten/KindergartenManager.as tasks/kindergarten/KindergartenRenderer.as
  tasks/firstGrade/FirstGradeManager.as tasks/firstGrade/FirstGradeRenderer.as
  tasks/firstGrade/FirstGradeThreeOperandsManager.as tasks/firstGrade/FirstGradeThreeOperandsRenderer.as
  tasks/firstGrade/FirstGradeRelationManager.as tasks/firstGrade/FirstGradeRelationRenderer.as
  tasks/secondGrade/SecondGradeManager.as tasks/secondGrade/SecondGradeRenderer.as
  tasks/secondGrade/SecondGradeThreeOperandsManager.as tasks/secondGrade/SecondGradeThreeOperandsRenderer.as
  tasks/secondGrade/SecondGradeBalanceEquationsManager.as tasks/secondGrade/SecondGradeBalanceEquationsRenderer.as
  tasks/thirdGrade/ThirdGradeManager.as tasks/thirdGrade/ThirdGradeRenderer.as
  tasks/thirdGrade/ThirdGradeThreeOperandsManager.as tasks/thirdGrade/ThirdGradeThreeOperandsRenderer.as
  tasks/thirdGrade/ThirdGradeBalanceEquationsManager.as tasks/thirdGrade/ThirdGradeBalanceEquationsRenderer.as
  tasks/fourthGrade/FourthGradeManager.as tasks/fourthGrade/FourthGradeRenderer.as
  tasks/fourthGrade/FourthGradeThreeOperandsManager.as tasks/fourthGrade/FourthGradeThreeOperandsRenderer.as
  tasks/GameManagerLoader.as)
list(APPEND appBodies tasks/TaskManagerBaseBodies.cpp tasks/SimpleTaskRendererBaseBodies.cpp
  tasks/ThreeOperandsBodies.cpp tasks/BalanceEquationsBodies.cpp tasks/generic/SimpleMathBodies.cpp
  tasks/generic/ThreeNumbersBodies.cpp tasks/generic/NumNumBodies.cpp tasks/FractionBodies.cpp
  tasks/kindergarten/KindergartenBodies.cpp
  tasks/firstGrade/FirstGradeBodies.cpp tasks/firstGrade/FirstGradeRelationBodies.cpp
  tasks/secondGrade/SecondGradeBodies.cpp
  tasks/thirdGrade/ThirdGradeBodies.cpp tasks/fourthGrade/FourthGradeBodies.cpp
  tasks/FractionTaskBodies.cpp tasks/thirdGrade/ThirdGradeFractionsBodies.cpp
  tasks/generic/ThreeFractionsBodies.cpp tasks/generic/FractionConversionsBodies.cpp
  tasks/GameManagerLoaderBodies.cpp)
