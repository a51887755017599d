# qz_abc_block(NAME <name> TARGET <target> DECLS <files...> [REFS <files...>] [INCLUDES <headers...>] [API <number>]
#              [CONTENT] [TYPED] [LEAN_HEADERS] [BODIES <files...>] [USES <blocks...>])
#
# Generates an ABC block and its compiled-code record from declaration files at build time (see
# tools/abcgen/README.md) into ${CMAKE_BINARY_DIR}/generated/abc/<name>/ and compiles the result into <target>.
# API <number>: the version number unmarked public names of the block get (library blocks).
# TYPED: also write the typed handles. BODIES: the block's C++ body files; their "..."_str and "..."_name literals
# enter the block's pool (the block is regenerated when one changes; unchanged headers keep their time stamps).
# USES: typed blocks defined before this one whose classes this block's typed bodies use through their handles (their
# declarations are resolved, not emitted; the target sees their generated headers).
# LEAN_HEADERS: the class headers include <name>_handles.h, not the block header; a file that uses the block's
# literals or method constants includes <name>_block.h itself.
# The block is regenerated when a declaration file or the generator changes.
# Defines the target qz_abc_<name>_gen and appends <name> to the global property QZ_ABC_BLOCKS.
# Absolute paths of `files` into <outFiles>, each after <flag> into <outArgs>.
function(_qz_abc_files outFiles outArgs flag)
  set(files)
  set(args)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
    list(APPEND args ${flag} ${abs})
  endforeach()
  set(${outFiles} ${files} PARENT_SCOPE)
  set(${outArgs} ${args} PARENT_SCOPE)
endfunction()

function(qz_abc_block)
  cmake_parse_arguments(ARG "CONTENT;TYPED;LEAN_HEADERS" "NAME;TARGET;API" "DECLS;REFS;INCLUDES;BODIES;USES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_TARGET OR NOT ARG_DECLS)
    message(FATAL_ERROR "qz_abc_block: NAME, TARGET and DECLS are required")
  endif()
  if(NOT TARGET qz_abcgen)
    message(FATAL_ERROR "qz_abc_block: the generator is not defined (add_subdirectory(tools) comes first)")
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/abc/${ARG_NAME})
  set(decls)
  foreach(f IN LISTS ARG_DECLS)
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND decls ${abs})
  endforeach()
  _qz_abc_files(refs refArgs --ref ${ARG_REFS})
  _qz_abc_files(bodies bodyArgs --body ${ARG_BODIES})
  set(useArgs)
  set(useFiles)
  foreach(u IN LISTS ARG_USES)
    get_property(uDecls GLOBAL PROPERTY QZ_ABC_${u}_TYPED_DECLS)
    if(NOT uDecls)
      message(FATAL_ERROR "qz_abc_block(${ARG_NAME}): USES ${u} names no typed block defined before it")
    endif()
    foreach(f IN LISTS uDecls)
      list(APPEND useArgs --use ${u}=${f})
      list(APPEND useFiles ${f})
    endforeach()
  endforeach()
  set(typedArg)
  if(ARG_TYPED)
    set(typedArg --typed)
  endif()
  if(ARG_LEAN_HEADERS)
    list(APPEND typedArg --lean-headers)
  endif()
  set(incArgs)
  foreach(h IN LISTS ARG_INCLUDES)
    list(APPEND incArgs --include ${h})
  endforeach()
  set(contentArg)
  set(apiArg)
  if(ARG_API)
    set(apiArg --api ${ARG_API})
  endif()
  set(outputs ${out}/${ARG_NAME}_block.cpp ${out}/${ARG_NAME}_block.h ${out}/${ARG_NAME}_classes.h
              ${out}/${ARG_NAME}_handles.h)
  if(ARG_CONTENT)
    set(contentArg --content)
    list(APPEND outputs ${out}/${ARG_NAME}.stub)
  endif()
  # The stamp carries the dependency; headers are rewritten only when their text changes.
  add_custom_command(
    OUTPUT ${outputs} ${out}/${ARG_NAME}.stamp
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:qz_abcgen> --name ${ARG_NAME} --out ${out} --stamp ${out}/${ARG_NAME}.stamp
            ${contentArg} ${apiArg} ${typedArg} ${refArgs} ${useArgs} ${incArgs} ${bodyArgs} ${decls}
    DEPENDS qz_abcgen ${decls} ${refs} ${useFiles} ${bodies}
    COMMENT "Generating ABC block ${ARG_NAME}"
    VERBATIM)
  add_custom_target(qz_abc_${ARG_NAME}_gen DEPENDS ${outputs})
  target_sources(${ARG_TARGET} PRIVATE ${out}/${ARG_NAME}_block.cpp)
  # Compiled ActionScript stands for the application's code: in a test folder whose own code is compiled at a lower
  # level (QZ_TEST_OPTIMIZE, tests/CMakeLists.txt) the block and its bodies keep the build's own level, without the
  # test framework's precompiled header: gcc takes a header precompiled at another level and its IPA passes then crash.
  if(QZ_TEST_OPTIMIZE AND CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    string(REGEX MATCH "-O[0-3sg]" level "${CMAKE_CXX_FLAGS_${config}}")
    if(level)
      set_source_files_properties(${out}/${ARG_NAME}_block.cpp ${bodies} TARGET_DIRECTORY ${ARG_TARGET}
        PROPERTIES COMPILE_OPTIONS ${level} SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
  target_include_directories(${ARG_TARGET} PUBLIC ${out})
  add_dependencies(${ARG_TARGET} qz_abc_${ARG_NAME}_gen)
  foreach(u IN LISTS ARG_USES)
    target_include_directories(${ARG_TARGET} PUBLIC ${CMAKE_BINARY_DIR}/generated/abc/${u})
    add_dependencies(${ARG_TARGET} qz_abc_${u}_gen)
  endforeach()
  if(ARG_TYPED)
    set_property(GLOBAL PROPERTY QZ_ABC_${ARG_NAME}_TYPED_DECLS ${decls})
  endif()
  set_property(GLOBAL APPEND PROPERTY QZ_ABC_BLOCKS ${ARG_NAME})
endfunction()

# qz_api_block(NAME <name> TARGET <library> FILES <declaration files...> [BODIES <body files...>] [REFS <files...>]
#              [INCLUDES <headers...>] [API <number>])
#
# A library block whose classes live with the subsystems that implement them. FILES is the block's one ordered list:
# paths below src/ (or absolute paths, for tests), a new file going at the end so that no class changes index.
# Each file belongs to the subsystem of its first folder (display/events/x.as: display): a file of a subsystem this
# build leaves out (QZ_SUBSYSTEMS) is skipped. Every contributing subsystem library (qz_<sub>) holds the file's natives
# and script initialiser, sees the generated headers and is built after them; <library> gets the block's tables and
# links those libraries. A file of api/, services/ or host/ sits above every subsystem: <library> itself holds its bodies.
# Absolute paths contribute nothing but their declarations.
# A declaration file with a line `//@typed` has typed handles (tools/abcgen/README.md, "Typed bodies"); BODIES lists
# the C++ files of such typed bodies (paths below src/, or absolute), whose literals enter the block's pool. A body
# file of a subsystem the build leaves out is skipped as its declarations are; each stays a source of the library
# that holds its subsystem's bodies.
function(qz_api_block)
  cmake_parse_arguments(ARG "" "NAME;TARGET;API" "FILES;BODIES;REFS;INCLUDES" ${ARGN})
  qz_runtime_folder()
  set(decls)
  set(subs)
  set(bodies)
  foreach(f IN LISTS ARG_BODIES)
    if(IS_ABSOLUTE ${f})
      list(APPEND bodies ${f})
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" sub ${f})
    if(sub STREQUAL "api" OR sub STREQUAL "services" OR sub STREQUAL "host" OR sub IN_LIST QZ_SUBSYSTEMS)
      list(APPEND bodies ${PROJECT_SOURCE_DIR}/src/${f})
    endif()
  endforeach()
  foreach(f IN LISTS ARG_FILES)
    if(IS_ABSOLUTE ${f})
      list(APPEND decls ${f})
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" sub ${f})
    if(sub STREQUAL "api" OR sub STREQUAL "services" OR sub STREQUAL "host")
      # Above every subsystem: the block's own library holds its bodies.
      list(APPEND decls ${PROJECT_SOURCE_DIR}/src/${f})
      continue()
    endif()
    if(NOT sub IN_LIST QZ_SUBSYSTEMS)
      continue()
    endif()
    list(APPEND decls ${PROJECT_SOURCE_DIR}/src/${f})
    list(APPEND subs ${sub})
  endforeach()
  list(REMOVE_DUPLICATES subs)
  set(apiArg)
  if(ARG_API)
    set(apiArg API ${ARG_API})
  endif()
  # Most users of the API classes call them from C++ and need nothing else of the block.
  qz_abc_block(NAME ${ARG_NAME} TARGET ${ARG_TARGET} DECLS ${decls} REFS ${ARG_REFS} INCLUDES ${ARG_INCLUDES} ${apiArg}
               BODIES ${bodies} LEAN_HEADERS)
  foreach(sub IN LISTS subs)
    target_include_directories(qz_${sub} PUBLIC ${CMAKE_BINARY_DIR}/generated/abc/${ARG_NAME})
    add_dependencies(qz_${sub} qz_abc_${ARG_NAME}_gen)
    target_link_libraries(${ARG_TARGET} PUBLIC qz_${sub})
  endforeach()
endfunction()
