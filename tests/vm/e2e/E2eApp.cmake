# The end-to-end application block: declared in e2e/*.as (class-index order,
# the entry script last) over the builtin library's declarations, its bodies
# in e2e/*Bodies.cpp in the typed form, compiled into the test program as a
# content block. Without the builtin block in the build the test program only
# skips.
if(TARGET vm_E2eAppTest AND TARGET qz_abc_builtin_gen)
  file(GLOB_RECURSE e2eBuiltinDecls CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/vm/builtins/*.as)
  set(e2eBodies e2e/ShapeBodies.cpp e2e/RectBodies.cpp e2e/CircleBodies.cpp e2e/AppScriptBodies.cpp
    e2e/CounterBodies.cpp)
  qz_abc_block(NAME e2eapp TARGET vm_E2eAppTest CONTENT TYPED
    DECLS e2e/IShape.as e2e/ILabelled.as e2e/Shape.as e2e/Rect.as e2e/Circle.as e2e/Counter.as e2e/app.as
    REFS ${e2eBuiltinDecls}
    BODIES ${e2eBodies})
  target_sources(vm_E2eAppTest PRIVATE ${e2eBodies})
  # A second block whose typed bodies use the first one's classes through
  # their handles, loaded after it into the same domain.
  set(moreBodies e2e/more/SquareBodies.cpp e2e/more/UseScriptBodies.cpp)
  qz_abc_block(NAME e2emore TARGET vm_E2eAppTest CONTENT TYPED USES e2eapp
    DECLS e2e/more/Square.as e2e/more/use.as
    REFS ${e2eBuiltinDecls}
    BODIES ${moreBodies})
  target_sources(vm_E2eAppTest PRIVATE ${moreBodies})
  # Script headers name classes of their block and of the one it uses: each
  # compiles first in a file of its own.
  foreach(h e2eapp/app_script.h e2emore/use_script.h)
    string(MAKE_C_IDENTIFIER ${h} id)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/alone/${id}.cpp CONTENT "#include \"${h}\"\n")
    target_sources(vm_E2eAppTest PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/alone/${id}.cpp)
  endforeach()
endif()
