# Headers nearly every test source parses; each test program parses them once,
# as a precompiled header. (ccache caches such builds only with
# CCACHE_SLOPPINESS=pch_defines,time_macros; cmake/flags.cmake sets it.)
set(CW_COMMON_HEADERS
  <algorithm> <cmath> <cstdint> <expected> <filesystem> <functional> <map> <memory> <optional>
  <span> <string> <string_view> <system_error> <utility> <variant> <vector> <fmt/format.h>)

# cw_library(<name> SOURCES ... DEPS ...): the target cw_<name> with alias cw::<name>.
function(cw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(cw_${name} STATIC ${ARG_SOURCES})
  add_library(cw::${name} ALIAS cw_${name})
  target_include_directories(cw_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(cw_${name} PUBLIC ${ARG_DEPS} PRIVATE cw_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# cw_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT seconds] [RESOURCE_LOCK name]
#         [RUN_SERIAL]): a GoogleTest program registered with ctest; TIMEOUT limits
# the wall time of each case; RESOURCE_LOCK keeps its cases from running beside
# other tests that take the same lock (tests that change the desktop, move the
# pointer...); RUN_SERIAL runs each case alone, for cases that measure when
# pictures and sound arrive and would be thrown off by a machine busy with
# other tests.
function(cw_test name)
  if(NOT CW_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # A test's own code gains nothing from optimisation but costs most of the
  # build's time (-Og compiles faster than both -O0 and -O1 here); the
  # libraries it tests keep the build type's flags.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -Og)
  endif()
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <fstream> ${CW_COMMON_HEADERS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock cw::testing cw_warnings)
  target_compile_definitions(${name} PRIVATE CW_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  set(serial)
  if(ARG_RUN_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" ${timeout} ${lock} ${serial} DISCOVERY_TIMEOUT 60)
endfunction()
