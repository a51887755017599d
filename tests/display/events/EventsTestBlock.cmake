# The event tests' library block, which the tests' players take as their API block: the event model's declarations
# (src/display/events/events.as) with the tests' own classes and listeners; natives and bodies of the event classes
# forward to EventMethods, the tests' own are in EventsTestBodies.cpp.
if(TARGET display_events_tests AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE eventsTestBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  qz_abc_block(NAME evtest TARGET display_events_tests
    DECLS ${PROJECT_SOURCE_DIR}/src/display/events/events.as
          ${CMAKE_CURRENT_LIST_DIR}/evtest.as
    REFS ${eventsTestBuiltinDecls}
    INCLUDES vm/builtins/BuiltinNativeTypes.h
    API 660)
  target_sources(display_events_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EventsTestBodies.cpp)
  target_include_directories(display_events_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(display_events_tests PRIVATE qz_player_testsupport qz_vm_testsupport)
endif()
# Each test file of the folder sees the block's headers and the VM's test worlds.
file(GLOB eventsTestFiles CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
foreach(t IN LISTS eventsTestFiles)
  get_filename_component(base ${t} NAME_WE)
  if(TARGET display_${base} AND TARGET qz_abc_evtest_gen)
    target_link_libraries(display_${base} PRIVATE qz_player_testsupport qz_vm_testsupport)
    target_include_directories(display_${base} PRIVATE ${CMAKE_BINARY_DIR}/generated/abc/evtest)
    add_dependencies(display_${base} qz_abc_evtest_gen)
  endif()
endforeach()
if(TARGET display_EventDispatchTest)
  target_compile_definitions(display_EventDispatchTest PRIVATE QZ_EVENTS_DATA="${CMAKE_CURRENT_LIST_DIR}")
endif()
