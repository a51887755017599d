# The application's content, made at build time from the sources in content/app/ into
# ${CMAKE_BINARY_DIR}/content/app (target qz_app_content_files):
# - pictures/<stem>.png: every picture of pictures.txt, its SVG rendered at the sheet's size;
# - contact_sheet.png: all pictures on one sheet, to look at;
# - sounds/{de,en,fx}/*.mp3 with sounds/sounds.txt (length and peak of each);
# - fonts/main.glyphs and fonts/main_ru.glyphs: the embedded fonts' glyph sources.
# Each step reruns only when its own sources change.
find_program(QZ_RSVG rsvg-convert)
find_program(QZ_CONTENT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QZ_ESPEAK espeak-ng)
find_program(QZ_SOX sox)
find_program(QZ_LAME lame)
# The font the embedded fonts are made from; the tests measure text against it.
set(QZ_APP_FONT_FILE /usr/share/fonts/truetype/andika/Andika-Bold.ttf CACHE INTERNAL "")
if(NOT QZ_RSVG OR NOT QZ_CONTENT_PYTHON OR NOT QZ_ESPEAK OR NOT QZ_SOX OR NOT QZ_LAME OR NOT EXISTS ${QZ_APP_FONT_FILE})
  message(STATUS "Application content: rsvg-convert, python3, espeak-ng, sox, lame or the Andika font missing "
                 "(scripts/setup.sh installs them); the application's content is not built")
  return()
endif()

set(QZ_APP_CONTENT_DIR ${CMAKE_BINARY_DIR}/content/app)
set(appSrc ${CMAKE_CURRENT_SOURCE_DIR}/app)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${appSrc}/pictures.txt)

# Pictures, one rule each.
file(STRINGS ${appSrc}/pictures.txt appPictureLines REGEX "^[^#]")
set(appPictures)
foreach(line IN LISTS appPictureLines)
  string(REGEX MATCH "^([^ ]+) ([0-9]+) ([0-9]+)" _ "${line}")
  set(stem ${CMAKE_MATCH_1})
  set(png ${QZ_APP_CONTENT_DIR}/pictures/${stem}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${QZ_RSVG} -w ${CMAKE_MATCH_2} -h ${CMAKE_MATCH_3} -o ${png} ${appSrc}/pictures/${stem}.svg
    DEPENDS ${appSrc}/pictures/${stem}.svg
    VERBATIM)
  list(APPEND appPictures ${png})
endforeach()
file(MAKE_DIRECTORY ${QZ_APP_CONTENT_DIR}/pictures ${QZ_APP_CONTENT_DIR}/sounds ${QZ_APP_CONTENT_DIR}/fonts)

add_custom_command(OUTPUT ${QZ_APP_CONTENT_DIR}/contact_sheet.png
  COMMAND ${QZ_CONTENT_PYTHON} ${appSrc}/contact_sheet.py ${appSrc}/pictures.txt ${QZ_APP_CONTENT_DIR}/pictures
          ${QZ_APP_CONTENT_DIR}/contact_sheet.png
  DEPENDS ${appSrc}/contact_sheet.py ${appSrc}/pictures.txt ${appPictures}
  COMMENT "Application content: contact sheet of the pictures"
  VERBATIM)

add_custom_command(OUTPUT ${QZ_APP_CONTENT_DIR}/sounds/sounds.txt
  COMMAND sh ${appSrc}/make_sounds.sh ${QZ_APP_CONTENT_DIR}/sounds
  DEPENDS ${appSrc}/make_sounds.sh
  COMMENT "Application content: spoken words and effects"
  VERBATIM)

# Both embedded fonts carry Latin and Cyrillic; they differ in the name they are registered under.
set(appFontChars " -~ -ÿŒœŠšŽžŸЀ-ӿ–—‘’‚“”„…€")
foreach(font main main_ru)
  add_custom_command(OUTPUT ${QZ_APP_CONTENT_DIR}/fonts/${font}.glyphs
    COMMAND ${QZ_CONTENT_PYTHON} ${PROJECT_SOURCE_DIR}/tools/swf/make_font_source.py ${QZ_APP_FONT_FILE}
            "${appFontChars}" ${QZ_APP_CONTENT_DIR}/fonts/${font}.glyphs
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/swf/make_font_source.py
    VERBATIM)
endforeach()

add_custom_target(qz_app_content_files DEPENDS ${QZ_APP_CONTENT_DIR}/contact_sheet.png
  ${QZ_APP_CONTENT_DIR}/sounds/sounds.txt ${QZ_APP_CONTENT_DIR}/fonts/main.glyphs ${QZ_APP_CONTENT_DIR}/fonts/main_ru.glyphs)
