# The AMF tests' own classes: a content block declared in amf/*.as over the
# builtin library's declarations, its bodies in amf/AmfClassBodies.cpp in the
# typed form.
if(TARGET vm_AmfTest AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE amfBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_abc_block(NAME amftest TARGET vm_AmfTest CONTENT TYPED
    DECLS builtins/amf/amf_classes.as builtins/amf/amf_main.as
    REFS ${amfBuiltinDecls}
    BODIES builtins/amf/AmfClassBodies.cpp)
  target_sources(vm_AmfTest PRIVATE builtins/amf/AmfClassBodies.cpp)
endif()
