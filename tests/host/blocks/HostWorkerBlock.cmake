# The host tests' worker content: a block declared in blocks/*.as over the builtin library's declarations, its
# bodies in blocks/HostWorkerBlockBodies.cpp; the worker SWF's DoABC placeholder names it.
if(TARGET host_WorkerContentTest AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE hostWorkerBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_abc_block(NAME hostworker TARGET host_WorkerContentTest CONTENT
    DECLS blocks/classes.as blocks/main.as
    REFS ${hostWorkerBuiltinDecls} ${PROJECT_SOURCE_DIR}/src/display/events/events.as ${PROJECT_SOURCE_DIR}/src/display/api/geom.as
    ${PROJECT_SOURCE_DIR}/src/display/api/display.as ${PROJECT_SOURCE_DIR}/src/display/api/transform.as)
  target_sources(host_WorkerContentTest PRIVATE blocks/HostWorkerBlockBodies.cpp)
endif()
# The Stage3D runs play the same block as their root SWF, with programs from the ZEKL assembler.
if(TARGET host_Stage3DRunTest AND TARGET host_WorkerContentTest AND TARGET qz_abc_builtin_gen)
  target_include_directories(host_Stage3DRunTest PRIVATE ${CMAKE_BINARY_DIR}/generated/abc/hostworker)
  add_dependencies(host_Stage3DRunTest qz_abc_hostworker_gen)
  target_link_libraries(host_Stage3DRunTest PRIVATE qz_gpu3d_testsupport)
endif()
# The progress runs play the same block as their root SWF and read its files with the python reader.
if(TARGET host_SharedObjectRunTest AND TARGET host_WorkerContentTest AND TARGET qz_abc_builtin_gen)
  target_include_directories(host_SharedObjectRunTest PRIVATE ${CMAKE_BINARY_DIR}/generated/abc/hostworker)
  add_dependencies(host_SharedObjectRunTest qz_abc_hostworker_gen)
  target_compile_definitions(host_SharedObjectRunTest PRIVATE
    QZ_SOL_TOOL="${PROJECT_SOURCE_DIR}/tests/storage/sharedobject/sol_tool.py")
endif()
# The extension tests load the same block from a package's library SWF.
if(TARGET host_ExtensionContextTest AND TARGET host_WorkerContentTest AND TARGET qz_abc_builtin_gen)
  target_include_directories(host_ExtensionContextTest PRIVATE ${CMAKE_BINARY_DIR}/generated/abc/hostworker)
  add_dependencies(host_ExtensionContextTest qz_abc_hostworker_gen)
  target_link_libraries(host_ExtensionContextTest PRIVATE qz_swfwriter)
endif()
