# The compiled-code guards block: declared in guards/guards.as over the
# builtin library's declarations, its bodies in guards/GuardBodies.cpp in the
# typed form, compiled into its test program as a content block.
if(TARGET vm_CompiledGuardsTest AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE guardsBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_abc_block(NAME guards TARGET vm_CompiledGuardsTest CONTENT TYPED
    DECLS exec/guards/guards.as
    REFS ${guardsBuiltinDecls}
    BODIES exec/guards/GuardBodies.cpp)
  target_sources(vm_CompiledGuardsTest PRIVATE exec/guards/GuardBodies.cpp)
endif()
