# Shared compile settings and helpers for every target of the tree.

# Compiles go through ccache when it is installed, so that a fresh clone in another folder
# reuses what this machine compiled before: paths under the clone are hashed relative to
# it, and the cache stays in the user's cache folder (ccache's default), bounded in size.
option(VOVA_CCACHE "Compile through ccache when it is installed" ON)
find_program(VOVA_CCACHE_PROGRAM ccache)
if(VOVA_CCACHE AND VOVA_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=8G CCACHE_SLOPPINESS=pch_defines,time_macros
      ${VOVA_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
endif()

# Each target compiles its sources in batches (one translation unit per batch), which
# parses the shared headers once a batch instead of once a file. Targets set their own
# batch size where the default does not suit them.
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
# A batch includes its sources by absolute path: __FILE__ names them relative to the clone,
# so that the compiled batch (and its ccache entry) is the same in every clone.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

add_compile_options(-Wall -Wextra -Wshadow -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports impossible overlaps and overflows inside libstdc++'s own string
  # and vector code (its bugs 105329 and 105651); the reports point at no fault of ours.
  add_compile_options(-Wno-restrict -Wno-stringop-overflow)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_compile_options(-O3)
endif()

if(VOVA_SANITIZE)
  add_compile_options(-fsanitize=${VOVA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VOVA_SANITIZE})
endif()

# vova_build_paths(<target> kName=path ...): folders and programs of this machine that a
# test or benchmark program opens at run time, declared in vova/testing/build_paths.h. They
# are defined in a generated source of their own rather than as compile definitions, so
# that a clone in another folder recompiles that one small file and nothing else.
function(vova_build_paths target)
  set(definitions "")
  foreach(entry ${ARGN})
    if(NOT entry MATCHES "^(k[A-Za-z0-9]+)=(.+)$")
      message(FATAL_ERROR "vova_build_paths(${target}): '${entry}' is not kName=path")
    endif()
    string(APPEND definitions "extern const char ${CMAKE_MATCH_1}[] = \"${CMAKE_MATCH_2}\";\n")
  endforeach()
  set(paths_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cc)
  file(GENERATE OUTPUT ${paths_source} CONTENT
       "#include \"vova/testing/build_paths.h\"\nnamespace vova::testing {\n${definitions}}\n")
  target_sources(${target} PRIVATE ${paths_source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/libs/vova-crypto/testing)
  # Its own unit: it is the one source that differs between clones.
  set_source_files_properties(${paths_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# vova_test(<name> SOURCES ... LIBS ... [SHARDS n] [PATHS kName=path ...]): one GoogleTest
# executable, which ctest runs as n shards (GoogleTest's own sharding: test i of the
# program runs in shard i mod n). Each shard is one process for many tests: a process per
# test spent more time starting, building its fixtures' keys and, under the sanitizers,
# checking for leaks at exit than most tests spend testing, and the shards still let a
# parallel run spread a program over the cores. One test runs alone with the program's
# --gtest_filter. Test executables link the scripted random source, never the system one.
# PATHS: see vova_build_paths.
function(vova_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS;PATHS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_PATHS)
    vova_build_paths(${name} ${ARG_PATHS})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vova::test_random GTest::gtest GTest::gtest_main)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(shard ${name}_${number}_of_${ARG_SHARDS})
    add_test(NAME ${shard} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${shard} PROPERTIES TIMEOUT 1500
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
