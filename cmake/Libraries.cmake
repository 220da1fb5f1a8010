# How the program's libraries are made, and the warnings every target of ours
# is built with.
#
# A library's headers keep their paths from the source root
# (#include "internal/domain/model/errors.h"), yet only the targets that link
# the library can include them: no target has the source root on its include
# path; each library has a folder of its own in the build tree, include/<name>/,
# holding links to its headers under those paths, and exposes that folder to
# the targets that link it. A library links what its sources include, PUBLIC
# when its headers include it too and PRIVATE otherwise, so an include that
# runs against the layers fails to compile.

# -Wall -Wextra on every target of ours, and under clang the thread-safety
# analysis (the GUARDED_BY and REQUIRES of tools/thread_annotations.h); with
# TARVEX_WERROR a warning fails the build. The variable of that name in the
# environment of a configuration sets it (the test command exports
# TARVEX_WERROR=ON); else it keeps its value.
option(TARVEX_WERROR "Treat compiler warnings as errors" OFF)
if(DEFINED ENV{TARVEX_WERROR})
  set(TARVEX_WERROR "$ENV{TARVEX_WERROR}" CACHE BOOL "Treat compiler warnings as errors" FORCE)
endif()
set(TARVEX_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND TARVEX_WARNINGS -Wthread-safety -Wthread-safety-beta)
endif()
list(APPEND TARVEX_WARNINGS $<$<BOOL:${TARVEX_WERROR}>:-Werror>)

function(tarvex_warnings target)
  target_compile_options(${target} PRIVATE ${TARVEX_WARNINGS})
endfunction()

# tarvex_library(<name>
#   [FILES <pattern>...]   sources (.cpp) and headers (.h) of its own, as paths
#                          or patterns from the source root, not recursive
#   [TREES <folder>...]    folders whose sources and headers, at any depth,
#                          are its own
#   [EXCLUDE <file>...]    files matched above that another library owns
#   [SOURCES <file>...]    further sources, such as generated ones
#   [PUBLIC <lib>...]      libraries its headers include (its users get them)
#   [PRIVATE <lib>...])    libraries only its sources include
# A library without sources is a header-only (INTERFACE) library.
function(tarvex_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;TREES;EXCLUDE;SOURCES;PUBLIC;PRIVATE")
  set(_files "")
  foreach(_pattern IN LISTS arg_FILES)
    file(GLOB _found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_pattern})
    list(APPEND _files ${_found})
  endforeach()
  foreach(_tree IN LISTS arg_TREES)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_tree}/*.h
         ${CMAKE_SOURCE_DIR}/${_tree}/*.cpp)
    list(APPEND _files ${_found})
  endforeach()
  foreach(_file IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM _files ${CMAKE_SOURCE_DIR}/${_file})
  endforeach()
  list(REMOVE_DUPLICATES _files)
  set(_sources ${_files})
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  set(_headers ${_files})
  list(FILTER _headers INCLUDE REGEX "\\.h$")
  if(NOT _headers AND NOT _sources)
    message(FATAL_ERROR "tarvex_library(${name}): no source or header found")
  endif()

  # The folder of links to its headers, made anew at each configuration so
  # that a header moved to another library leaves no link behind.
  set(_include ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${_include})
  foreach(_header IN LISTS _headers)
    file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR} ${_header})
    get_filename_component(_folder ${_include}/${_relative} DIRECTORY)
    file(MAKE_DIRECTORY ${_folder})
    file(CREATE_LINK ${_header} ${_include}/${_relative} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${_include})

  if(_sources OR arg_SOURCES)
    add_library(${name} STATIC ${_sources} ${arg_SOURCES} ${_headers})
    target_include_directories(${name} PUBLIC ${_include})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    tarvex_warnings(${name})
  else()
    if(arg_PRIVATE)
      message(FATAL_ERROR "tarvex_library(${name}): a header-only library has no PRIVATE links")
    endif()
    add_library(${name} INTERFACE ${_headers})
    target_include_directories(${name} INTERFACE ${_include})
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC})
  endif()
endfunction()
