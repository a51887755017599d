# A tiny API-shaped block made the way src/api/CMakeLists.txt makes the real one: one ordered list of files from two
# folders, a class of the second extending one of the first, natives against the generated headers.
if(TARGET player_ApiBlockTest)
  file(GLOB_RECURSE exampleBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_api_block(NAME apiexample TARGET player_ApiBlockTest
    FILES
      ${CMAKE_CURRENT_SOURCE_DIR}/apiblock/lower/counter.as
      ${CMAKE_CURRENT_SOURCE_DIR}/apiblock/upper/doubler.as
      ${CMAKE_CURRENT_SOURCE_DIR}/apiblock/upper/gauge.as
    REFS ${exampleBuiltinDecls}
    INCLUDES vm/builtins/BuiltinNativeTypes.h
    API 660)
  target_sources(player_ApiBlockTest PRIVATE apiblock/ExampleBlockNatives.cpp)
endif()
