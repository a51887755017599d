# The handwriting boards, their stroke-area managers and the notepad. The shared headers are listed with the
# bodies: their literals enter the block's pool.
list(APPEND appDecls screens/handwriting/RAM.as screens/handwriting/Board.as screens/handwriting/FractionRAM.as
  screens/handwriting/FractionBoard.as screens/handwriting/Notepad.as)
list(APPEND appBodies screens/handwriting/HandwritingSupport.cpp screens/handwriting/BoardPaint.h
  screens/handwriting/RamAreas.h screens/handwriting/RAMBodies.cpp screens/handwriting/BoardBodies.cpp
  screens/handwriting/FractionRAMBodies.cpp screens/handwriting/FractionBoardBodies.cpp
  screens/handwriting/NotepadBodies.cpp)
