# The text engine's script classes, in a test player.
foreach(t TextEngineFormatsTest TextEngineContentTest TextLineCreationTest)
  if(TARGET display_${t} AND TARGET qz_player_testsupport)
    target_link_libraries(display_${t} PRIVATE qz_player_testsupport)
  endif()
endforeach()
# Lines of a TextBlock against Pango's layout of the same text (Debian's libpango1.0-dev).
if(TARGET display_TextLinePangoTest AND TARGET qz_player_testsupport)
  target_link_libraries(display_TextLinePangoTest PRIVATE qz_player_testsupport)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(QZ_TEXT_LINE_PANGO QUIET IMPORTED_TARGET pangoft2)
    if(QZ_TEXT_LINE_PANGO_FOUND)
      target_link_libraries(display_TextLinePangoTest PRIVATE PkgConfig::QZ_TEXT_LINE_PANGO)
      target_compile_definitions(display_TextLinePangoTest PRIVATE QZ_HAVE_PANGO=1)
    endif()
  endif()
endif()
# The font owners of a paragraph, in a stage world over a movie with a DefineFont4 font.
if(TARGET display_TextBlockFontOwnersTest AND TARGET qz_player_testsupport)
  target_compile_definitions(display_TextBlockFontOwnersTest PRIVATE
    QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  target_link_libraries(display_TextBlockFontOwnersTest PRIVATE qz_player_testsupport)
endif()
