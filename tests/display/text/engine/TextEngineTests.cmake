# The text engine's script classes, in a test player.
foreach(t TextEngineFormatsTest TextEngineContentTest TextLineCreationTest)
  if(TARGET display_${t} AND TARGET qz_player_testsupport)
    target_link_libraries(display_${t} PRIVATE qz_player_testsupport)
  endif()
endforeach()
