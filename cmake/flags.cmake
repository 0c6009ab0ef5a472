# Compiler flags shared by every target of the project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers are cached only with this sloppiness.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# GCC 12 only gives std::expected with -std=c++2b.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(CMAKE_CXX_STANDARD 23)
endif()

add_library(cw_warnings INTERFACE)
target_compile_options(cw_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
# GCC 12 reports std::string copies at -O3 as overlapping (a known false positive).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(cw_warnings INTERFACE -Wno-restrict)
endif()
if(CW_WERROR)
  target_compile_options(cw_warnings INTERFACE -Werror)
endif()

# A build for running the tests under sanitizers: CW_SANITIZE=address,
# undefined or address,undefined. Every target of the project is built with
# them, and undefined behaviour stops the program instead of going on.
set(CW_SANITIZE "" CACHE STRING "Sanitizers to build with: address, undefined or address,undefined")
if(CW_SANITIZE)
  string(REPLACE "," ";" cw_sanitizers "${CW_SANITIZE}")
  foreach(s IN LISTS cw_sanitizers)
    if(NOT s MATCHES "^(address|undefined)$")
      message(FATAL_ERROR "CW_SANITIZE: unknown sanitizer '${s}' (address, undefined)")
    endif()
  endforeach()
  add_compile_options(-fsanitize=${CW_SANITIZE} -fno-omit-frame-pointer)
  # The sanitizers' checks make GCC see uninitialised reads that cannot happen.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=${CW_SANITIZE})
  if("undefined" IN_LIST cw_sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
