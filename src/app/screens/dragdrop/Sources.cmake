# The drag-and-drop exercise: its pieces, its engine and its screen.
list(APPEND appDecls screens/dragdrop/DigitSprite.as screens/dragdrop/DragAndDropOperand.as
  screens/dragdrop/DragAndDropBitmapSprite.as screens/dragdrop/DragAndDropGameEngine.as
  screens/dragdrop/DragAndDropTaskView.as)
list(APPEND appBodies screens/dragdrop/DragAndDropPiecesBodies.cpp screens/dragdrop/DragAndDropGameEngineBodies.cpp
  screens/dragdrop/DragAndDropTaskViewBodies.cpp)
