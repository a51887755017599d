# The Proxy tests' own class: a content block declared in proxy/*.as over the
# builtin library's declarations, its bodies in proxy/ProxyClassBodies.cpp.
if(TARGET vm_DictionaryProxyTest AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE proxyBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_abc_block(NAME proxytest TARGET vm_DictionaryProxyTest CONTENT
    DECLS builtins/proxy/proxy_classes.as builtins/proxy/proxy_main.as
    REFS ${proxyBuiltinDecls})
  target_sources(vm_DictionaryProxyTest PRIVATE builtins/proxy/ProxyClassBodies.cpp)
endif()
