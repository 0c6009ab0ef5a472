# Headers nearly every test source parses, parsed once for every test program
# as one precompiled header (cw_test_pch in libs/testing). (ccache caches such
# builds only with CCACHE_SLOPPINESS=pch_defines,time_macros; cmake/flags.cmake
# sets it.)
set(CW_COMMON_HEADERS
  <algorithm> <cmath> <cstdint> <expected> <filesystem> <functional> <map> <memory> <optional>
  <span> <string> <string_view> <system_error> <utility> <variant> <vector> <fmt/format.h>)

# Unity builds: cw_unity(<target> [NO_UNITY sources...]) compiles the target's
# sources in batches of CW_UNITY_BATCH_SIZE, one compiler run per batch, so the
# headers and the inline and template code they share are parsed and generated
# once per batch instead of once per source. The sources of such a target must
# not define the same name in their anonymous namespaces (nor leave using
# declarations there that another source's names collide with); a source that
# does is listed under NO_UNITY and compiled on its own. Sources with their own
# compile options are compiled on their own anyway. -DCW_UNITY_BUILD=OFF
# compiles every source on its own.
option(CW_UNITY_BUILD "Compile the sources of the targets given to cw_unity in batches" ON)
set(CW_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build (0: the whole target)")

function(cw_unity target)
  cmake_parse_arguments(ARG "" "" "NO_UNITY" ${ARGN})
  if(NOT CW_UNITY_BUILD OR NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CW_UNITY_BATCH_SIZE})
  if(ARG_NO_UNITY)
    set_source_files_properties(${ARG_NO_UNITY} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # GCC sees the sources of a batch as included files and warns about a class
  # of one holding a type of its anonymous namespace, as it would in a header
  # included by several sources; each source is still compiled once.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A test's own code gains nothing from optimisation but costs most of the
# build's time (-Og compiles faster than both -O0 and -O1 here); the libraries
# it tests keep the build type's flags. The shared precompiled header is built
# with the same options and macros, as GCC requires: -pthread (every test
# program runs threads anyway) defines _REENTRANT as the compile flags of some
# of their pkg-config dependencies do.
set(CW_TEST_COMPILE_OPTIONS -pthread)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND CW_TEST_COMPILE_OPTIONS -Og)
endif()

# cw_library(<name> SOURCES ... DEPS ...): the target cw_<name> with alias cw::<name>.
function(cw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(cw_${name} STATIC ${ARG_SOURCES})
  add_library(cw::${name} ALIAS cw_${name})
  target_include_directories(cw_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(cw_${name} PUBLIC ${ARG_DEPS} PRIVATE cw_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# The tests share one sound server: the sound tests load and unload its
# sources, change its defaults and count the streams on them, so every program
# on it (labelled audio) runs apart from the others under the desktop lock.
macro(cw_desktop_lock lock_var labels)
  if(NOT ${lock_var} AND "audio" IN_LIST ${labels})
    set(${lock_var} x11_desktop)
  endif()
endmacro()

# cw_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT seconds] [RESOURCE_LOCK name]
#         [RUN_SERIAL]): a GoogleTest program registered with ctest; TIMEOUT limits
# the wall time of each case; RESOURCE_LOCK keeps its cases from running beside
# other tests that take the same lock (tests that change the desktop, move the
# pointer...); RUN_SERIAL runs each case alone, for cases that measure when
# pictures and sound arrive and would be thrown off by a machine busy with
# other tests. A program labelled audio takes the desktop lock unless it names
# another (cw_desktop_lock).
function(cw_test name)
  if(NOT CW_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  cw_desktop_lock(ARG_RESOURCE_LOCK ARG_LABELS)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CW_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM cw_test_pch)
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
  # The discovered tests' properties are written out as name-value words:
  # a second label would be read as a property name and shift the lock and
  # the time limit after it, so the discovered tests carry the first label.
  list(GET ARG_LABELS 0 labels)
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" ${timeout} ${lock} ${serial} DISCOVERY_TIMEOUT 60)
endfunction()

# cw_studio_test(<name> SOURCES ... [DEPS ...] [FIXTURES media|session] [LABELS ...]
#                [TIMEOUT seconds] [RESOURCE_LOCK name] [RUN_SERIAL] [PROGRAM] [TEST_WINDOW] [WHOLE]):
# a test program of apps/studio. It sees the program's headers and the
# shared test headers of tests/ (by their folder, "editor/editor_fixture.hpp",
# or by name); FIXTURES links the media tests' clips (media) or the session
# tests' packages on a GPU device (session, with the media ones). PROGRAM
# and TEST_WINDOW give it the built program (CW_PROGRAM) and the test window
# (CW_TEST_WINDOW). Without WHOLE each case is a ctest test as in cw_test();
# with WHOLE the program is one ctest test (<name> without "_tests") that
# carries every label, for programs whose cases share one desktop session.
function(cw_studio_test name)
  if(NOT CW_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RUN_SERIAL;PROGRAM;TEST_WINDOW;WHOLE" "TIMEOUT;RESOURCE_LOCK;FIXTURES"
                        "SOURCES;DEPS;LABELS" ${ARGN})
  set(deps ${ARG_DEPS})
  if(ARG_FIXTURES STREQUAL "media")
    list(APPEND deps cw::media_fixtures)
  elseif(ARG_FIXTURES STREQUAL "session")
    list(APPEND deps cw::session_fixtures)
  elseif(ARG_FIXTURES)
    message(FATAL_ERROR "cw_studio_test(${name}): FIXTURES is media or session, not ${ARG_FIXTURES}")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  cw_desktop_lock(ARG_RESOURCE_LOCK ARG_LABELS)
  if(ARG_WHOLE)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${CW_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${name} REUSE_FROM cw_test_pch)
    target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gtest_main GTest::gmock cw::testing
                                          cw_warnings)
    string(REGEX REPLACE "_tests$" "" test_name ${name})
    add_test(NAME ${test_name} COMMAND ${name})
    set_tests_properties(${test_name} PROPERTIES LABELS "${ARG_LABELS}")
    if(ARG_TIMEOUT)
      set_tests_properties(${test_name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_RUN_SERIAL)
      set_tests_properties(${test_name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  else()
    set(pass SOURCES ${ARG_SOURCES} DEPS ${deps} LABELS ${ARG_LABELS})
    if(ARG_TIMEOUT)
      list(APPEND pass TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_RESOURCE_LOCK)
      list(APPEND pass RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_RUN_SERIAL)
      list(APPEND pass RUN_SERIAL)
    endif()
    cw_test(${name} ${pass})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  foreach(folder audio editor shell sidebar start)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/${folder})
  endforeach()
  if(ARG_PROGRAM)
    target_compile_definitions(${name} PRIVATE CW_PROGRAM="$<TARGET_FILE:clipwright>")
    add_dependencies(${name} clipwright)
  endif()
  if(ARG_TEST_WINDOW)
    target_compile_definitions(${name} PRIVATE CW_TEST_WINDOW="$<TARGET_FILE:cw_test_window>")
    add_dependencies(${name} cw_test_window)
  endif()
endfunction()
