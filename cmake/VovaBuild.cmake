# Shared compile settings and helpers for every target of the tree.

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

# vova_test(<name> SOURCES ... LIBS ... [PREFIX p]): one GoogleTest executable whose cases
# ctest lists one by one, each name starting with the optional prefix (so that one library's
# tests can be selected with ctest -R). Test executables link the scripted random source,
# never the system one.
function(vova_test name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vova::test_random GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 900)
endfunction()

include(GoogleTest)
