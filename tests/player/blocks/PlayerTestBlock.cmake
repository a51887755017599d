# The player tests' content block: declared in blocks/*.as over the builtin library's declarations, its
# bodies in blocks/PlayerTestBlockBodies.cpp; DoABC placeholders name it.
if(TARGET player_PlayerAbcBlocksTest AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE playerTestBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_abc_block(NAME playertest TARGET player_PlayerAbcBlocksTest CONTENT
    DECLS blocks/classes.as blocks/tick.as blocks/main.as
    REFS ${playerTestBuiltinDecls} ${PROJECT_SOURCE_DIR}/src/display/events/events.as ${PROJECT_SOURCE_DIR}/src/display/api/geom.as
    ${PROJECT_SOURCE_DIR}/src/display/api/display.as ${PROJECT_SOURCE_DIR}/src/display/api/transform.as)
  target_sources(player_PlayerAbcBlocksTest PRIVATE blocks/PlayerTestBlockBodies.cpp)
endif()
# Other tests that load the block into a movie see its headers (the block itself is linked once, above).
foreach(user player_PackageFunctionsTest player_IntervalsTest player_PlayerNavigationTest player_ApplicationDomainTest)
  if(TARGET ${user} AND TARGET qz_abc_playertest_gen)
    target_include_directories(${user} PRIVATE ${CMAKE_BINARY_DIR}/generated/abc/playertest)
    add_dependencies(${user} qz_abc_playertest_gen)
  endif()
endforeach()
