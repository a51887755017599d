# The event tests' library block, which the tests' players take as their API block: the event model's declarations
# (src/display/events/*.as) with the tests' own classes and listeners; natives and bodies of the event classes forward
# to their families in src/display/events, the tests' own are in EventsTestBodies.cpp. A library of its own, which
# the event benchmarks share.
if(TARGET display_events_tests AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE eventsTestBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  add_library(qz_events_testblock STATIC ${CMAKE_CURRENT_LIST_DIR}/EventsTestBodies.cpp)
  qz_abc_block(NAME evtest TARGET qz_events_testblock
    DECLS ${PROJECT_SOURCE_DIR}/src/display/events/events.as ${PROJECT_SOURCE_DIR}/src/display/events/error_events.as
          ${PROJECT_SOURCE_DIR}/src/display/events/input_events.as
          ${CMAKE_CURRENT_LIST_DIR}/evtest.as
    REFS ${eventsTestBuiltinDecls}
    INCLUDES vm/builtins/BuiltinNativeTypes.h
    # The typed bodies the event classes share with the API block.
    BODIES ${PROJECT_SOURCE_DIR}/src/display/events/EventBodies.inc
           ${PROJECT_SOURCE_DIR}/src/display/events/ErrorEventBodies.inc
           ${PROJECT_SOURCE_DIR}/src/display/events/InputEventBodies.inc
    API 660)
  target_include_directories(qz_events_testblock PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
    ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(qz_events_testblock PUBLIC qz_display qz_player_testsupport qz_vm_testsupport)
  target_link_libraries(display_events_tests PRIVATE qz_events_testblock)
endif()
# Each test file of the folder sees the block's headers and the VM's test worlds.
file(GLOB eventsTestFiles CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
foreach(t IN LISTS eventsTestFiles)
  get_filename_component(base ${t} NAME_WE)
  if(TARGET display_${base} AND TARGET qz_abc_evtest_gen)
    target_link_libraries(display_${base} PRIVATE qz_events_testblock)
  endif()
endforeach()
foreach(t EventDispatchTest KeyCodesTest KeyDispatchTest PointerDispatchTest StageInputTest)
  if(TARGET display_${t})
    target_compile_definitions(display_${t} PRIVATE QZ_EVENTS_DATA="${CMAKE_CURRENT_LIST_DIR}")
  endif()
endforeach()
