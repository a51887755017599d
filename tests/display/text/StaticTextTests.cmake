# Static text: nodes on a test collector, fonts made from a free font, pictures against the reference library.
if(TARGET display_StaticTextTest)
  target_compile_definitions(display_StaticTextTest PRIVATE QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  if(TARGET qz_memory_testsupport AND TARGET qz_render_testsupport)
    target_link_libraries(display_StaticTextTest PRIVATE qz_memory_testsupport qz_render_testsupport)
  endif()
  find_package(Freetype QUIET)
  if(FREETYPE_FOUND)
    target_link_libraries(display_StaticTextTest PRIVATE Freetype::Freetype)
    target_compile_definitions(display_StaticTextTest PRIVATE QZ_HAVE_FREETYPE=1)
  endif()
endif()
# The Font class in a test player, over a movie of fonts made from the free-font sources.
if(TARGET display_FontClassTest AND TARGET qz_player_testsupport)
  target_compile_definitions(display_FontClassTest PRIVATE QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  target_link_libraries(display_FontClassTest PRIVATE qz_player_testsupport)
endif()
# Text snapshots: static-text nodes of a timeline on a test collector.
if(TARGET display_TextSnapshotTest)
  target_compile_definitions(display_TextSnapshotTest PRIVATE QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  if(TARGET qz_memory_testsupport)
    target_link_libraries(display_TextSnapshotTest PRIVATE qz_memory_testsupport)
  endif()
endif()
# DefineFont4 characters against the reference library reading the same font file.
if(TARGET display_EngineFontCharactersTest)
  target_compile_definitions(display_EngineFontCharactersTest PRIVATE
    QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  if(TARGET qz_memory_testsupport AND TARGET qz_render_testsupport)
    target_link_libraries(display_EngineFontCharactersTest PRIVATE qz_memory_testsupport qz_render_testsupport)
  endif()
  find_package(Freetype QUIET)
  if(FREETYPE_FOUND)
    target_link_libraries(display_EngineFontCharactersTest PRIVATE Freetype::Freetype)
    target_compile_definitions(display_EngineFontCharactersTest PRIVATE QZ_HAVE_FREETYPE=1)
  endif()
endif()
# TextSnapshot as script sees it, over a movie of static texts in a test player.
if(TARGET display_TextSnapshotClassTest AND TARGET qz_player_testsupport)
  target_compile_definitions(display_TextSnapshotClassTest PRIVATE
    QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  target_link_libraries(display_TextSnapshotClassTest PRIVATE qz_player_testsupport)
endif()
# Static text through device fonts, against the platform's own drawing; pictures under the render test output.
if(TARGET display_StaticDeviceTextTest AND TARGET qz_memory_testsupport AND TARGET qz_render_testsupport)
  target_link_libraries(display_StaticDeviceTextTest PRIVATE qz_memory_testsupport qz_render_testsupport)
endif()
# Device-font static text in frames of a test player.
if(TARGET display_DeviceTextFrameTest AND TARGET qz_player_testsupport)
  target_link_libraries(display_DeviceTextFrameTest PRIVATE qz_player_testsupport)
endif()
# StaticText as script sees it, over a movie of static texts in a test player.
if(TARGET display_StaticTextClassTest AND TARGET qz_player_testsupport)
  target_compile_definitions(display_StaticTextClassTest PRIVATE
    QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  target_link_libraries(display_StaticTextClassTest PRIVATE qz_player_testsupport)
endif()
# A movie's anti-aliasing settings over a timeline of fonts on a test collector.
if(TARGET display_AntiAliasSettingsTest)
  target_compile_definitions(display_AntiAliasSettingsTest PRIVATE
    QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
  if(TARGET qz_memory_testsupport)
    target_link_libraries(display_AntiAliasSettingsTest PRIVATE qz_memory_testsupport)
  endif()
endif()
# TextRenderer and CSMSettings as script sees them, in a test player.
if(TARGET display_TextRendererClassTest AND TARGET qz_player_testsupport)
  target_link_libraries(display_TextRendererClassTest PRIVATE qz_player_testsupport)
endif()
