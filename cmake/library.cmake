# nitwitzer_library(NAME [RECURSE]): a static library of every .cpp, .c and .S
# file in the calling folder (and below it with RECURSE), with the project
# root on the include path. A folder without sources yet gives an interface
# library, so a layer can land its headers before its code.
function(nitwitzer_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  set(${name}_SCOPE ${scope} PARENT_SCOPE)
endfunction()
