# One static library per subsystem folder: every .cpp below src/<name>/.
function(qz_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  qz_runtime_folder()
  if(srcs)
    add_library(qz_${name} STATIC ${srcs})
    target_include_directories(qz_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qz_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(qz_${name} INTERFACE)
    target_include_directories(qz_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qz_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The tests below tests/<name>/, labelled with the subsystem. Each *Test.cpp is an object library named
# <name>_<file> (folders' CMakeLists add sources, libraries and definitions to it); the files of one folder
# link into one program, <name>_<folder>_tests, which saves a link per file. Each file is still its own
# ctest test, run in its own process through --qz_file (tests/support/TestMain.cpp).
# Shared fixtures under tests/support/<name>/ are compiled once into qz_<name>_testsupport.
function(qz_subsystem_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/${name}/*.cpp)
  _qz_test_common()
  set(support_lib)
  if(support)
    set(support_lib qz_${name}_testsupport)
    add_library(${support_lib} STATIC ${support})
    target_include_directories(${support_lib} PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${support_lib} PUBLIC qz_${name} ${ARG_DEPS} GTest::gtest Threads::Threads)
    _qz_test_pch(${support_lib})
  endif()
  # Another build of the same tree runs these tests (the sanitizer build).
  if(name IN_LIST QZ_SKIP_TESTS)
    return()
  endif()
  foreach(t IN LISTS tests)
    get_filename_component(base ${t} NAME_WE)
    get_filename_component(dir ${t} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
    if(folder STREQUAL "")
      set(prog ${name}_tests)
    else()
      string(REPLACE "/" "_" folder ${folder})
      set(prog ${name}_${folder}_tests)
    endif()
    set(obj ${name}_${base})
    add_library(${obj} OBJECT ${t})
    target_include_directories(${obj} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${obj} PRIVATE ${support_lib} qz_${name} ${ARG_DEPS} GTest::gtest Threads::Threads)
    _qz_test_pch(${obj})
    if(NOT TARGET ${prog})
      add_executable(${prog})
      set_target_properties(${prog} PROPERTIES LINKER_LANGUAGE CXX)
      target_link_libraries(${prog} PRIVATE qz_test_main)
      if(NOT QZ_TEST_WHOLE_PROGRAMS)
        gtest_discover_tests(${prog} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${name}
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      endif()
    endif()
    target_link_libraries(${prog} PRIVATE ${obj})
    set_property(GLOBAL APPEND PROPERTY QZ_TEST_PROGRAMS ${prog})
    set_property(TARGET ${prog} APPEND PROPERTY QZ_TEST_OBJECTS ${obj})
    if(QZ_TEST_WHOLE_PROGRAMS)
      add_test(NAME ${obj} COMMAND ${prog} --qz_file=${base}.cpp WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${obj} PROPERTIES LABELS ${name})
    endif()
  endforeach()
endfunction()

# Unity builds of the test programs (QZ_TEST_UNITY): once every folder has configured its test files, the files of
# one program whose object libraries ended up alike (the same definitions, include folders, libraries, options and
# no sources but the test file) are compiled together in a few compile units, which saves parsing and instantiating
# the same headers once per file. A file's unit follows from a hash of its path and the power of two of units the
# group needs for QZ_TEST_UNITY_BATCH files a unit: a new file joins one unit, and a growing folder only splits
# units, so files that compiled together before never meet new neighbours but the new file.
# A test author keeps in mind: the files of one test folder share compile units, so a file's local names (anonymous
# namespaces, statics, using-declarations, macros) must not clash with another file's of the same folder; give local
# helpers names of the file's own (a clash is reported as a redefinition naming both files), or, until renamed, list
# the file in tests/CMakeLists.txt to compile alone. --qz_file still runs one file's tests (a test knows its file).
option(QZ_TEST_UNITY "Compile the test files of a folder together, a few to a compile unit" ON)
set(QZ_TEST_UNITY_BATCH 12 CACHE STRING "Test files per compile unit of a unity build, at most on average")
set(_qz_unity_alike COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES
  LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM
  CXX_COMPILER_LAUNCHER BUILD_RPATH)

function(_qz_test_unity)
  get_property(progs GLOBAL PROPERTY QZ_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES progs)
  get_property(aloneFiles GLOBAL PROPERTY QZ_TEST_UNITY_ALONE)
  list(TRANSFORM aloneFiles PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  foreach(prog IN LISTS progs)
    get_target_property(objs ${prog} QZ_TEST_OBJECTS)
    set(keys)
    foreach(obj IN LISTS objs)
      get_target_property(srcs ${obj} SOURCES)
      list(LENGTH srcs n)
      if(NOT n EQUAL 1 OR srcs IN_LIST aloneFiles)
        continue()
      endif()
      set(key)
      foreach(p IN LISTS _qz_unity_alike)
        get_target_property(v ${obj} ${p})
        string(APPEND key "${p}=${v};")
      endforeach()
      string(SHA1 key "${key}")
      list(APPEND keys ${key})
      set(group_${key} ${group_${key}} ${obj})
    endforeach()
    list(REMOVE_DUPLICATES keys)
    get_target_property(linked ${prog} LINK_LIBRARIES)
    foreach(key IN LISTS keys)
      list(LENGTH group_${key} n)
      if(n LESS 2)
        continue()
      endif()
      set(units 1)
      math(EXPR most "${units} * ${QZ_TEST_UNITY_BATCH}")
      while(most LESS n)
        math(EXPR units "${units} * 2")
        math(EXPR most "${units} * ${QZ_TEST_UNITY_BATCH}")
      endwhile()
      # The first file's object library compiles the group; the others are left out of the build.
      list(GET group_${key} 0 first)
      foreach(obj IN LISTS group_${key})
        get_target_property(src ${obj} SOURCES)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
        string(MD5 hash "${rel}")
        string(SUBSTRING "${hash}" 0 6 hash)
        math(EXPR unit "0x${hash} % ${units}")
        set_source_files_properties(${src} TARGET_DIRECTORY ${first} PROPERTIES UNITY_GROUP unit${unit})
        if(NOT obj STREQUAL first)
          target_sources(${first} PRIVATE ${src})
          set_target_properties(${obj} PROPERTIES EXCLUDE_FROM_ALL ON)
          list(REMOVE_ITEM linked ${obj})
        endif()
      endforeach()
      set_target_properties(${first} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endforeach()
    foreach(key IN LISTS keys)
      unset(group_${key})
    endforeach()
    set_property(TARGET ${prog} PROPERTY LINK_LIBRARIES ${linked})
  endforeach()
endfunction()
if(QZ_TEST_UNITY AND NOT _qz_test_unity_deferred)
  set(_qz_test_unity_deferred ON)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _qz_test_unity)
endif()

# What every test program shares: the entry point, and (QZ_TEST_PCH) a precompiled header with the test framework and the
# standard headers the tests use most (one compile, reused by every test file of the same flags).
function(_qz_test_common)
  if(TARGET qz_test_main)
    return()
  endif()
  add_library(qz_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(qz_test_main PUBLIC GTest::gtest Threads::Threads)
  # Declarations only (the collector's test seams, linked where a program has a collector).
  target_include_directories(qz_test_main PRIVATE ${PROJECT_SOURCE_DIR}/src)
  if(QZ_TEST_PCH)
    target_precompile_headers(qz_test_main PRIVATE <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cmath>
      <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <functional> <map> <memory> <mutex> <random> <set> <sstream>
      <string> <string_view> <thread> <utility> <vector>)
    qz_pch_checksum(qz_test_main)
  endif()
endfunction()

function(_qz_test_pch target)
  if(QZ_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM qz_test_main)
    qz_pch_use(${target} qz_test_main)
  endif()
endfunction()

# A precompiled header differs from one build folder to the next, and ccache refuses objects built over one unless
# told to accept them, so it is told to hash a checksum of the header instead (cmake/QzPchSum.cmake): the objects
# of one checkout are then reused by another, and the compiler cache keeps serving every file that uses a header.
# qz_pch_checksum(<target>) writes the checksum of <target>'s precompiled header; qz_pch_use(<target> <owner>) hands
# it to a target compiled over <owner>'s header (the owner itself included).
function(qz_pch_checksum owner)
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(ext gch)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ext pch)
  else()
    return()
  endif()
  get_target_property(bin ${owner} BINARY_DIR)
  set(pch ${bin}/CMakeFiles/${owner}.dir/cmake_pch.hxx)
  add_custom_command(OUTPUT ${pch}.${ext}.sum
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DHEADER=${pch} -DOUT=${pch}.${ext}.sum
            -DDEPFILE=${pch}.${ext}.sum.d -P ${PROJECT_SOURCE_DIR}/cmake/QzPchSum.cmake
    DEPENDS ${pch} ${PROJECT_SOURCE_DIR}/cmake/QzPchSum.cmake
    DEPFILE ${pch}.${ext}.sum.d
    COMMENT "Checksum of ${owner}'s precompiled header"
    VERBATIM)
  add_custom_target(${owner}_pch_sum DEPENDS ${pch}.${ext}.sum)
  qz_pch_use(${owner} ${owner})
endfunction()

function(qz_pch_use target owner)
  if(TARGET ${owner}_pch_sum)
    add_dependencies(${target} ${owner}_pch_sum)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;CCACHE_PCH_EXTSUM=1;${CCACHE_PROGRAM}")
  endif()
endfunction()
