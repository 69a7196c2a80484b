# Holds the module's code to its layers (ARCHITECTURE.md), as part of the
# build: a file of src/ includes the binary contract (kavri/) and the
# module's headers of its own layer and the layers below it, never one
# above; and above src/platform/ no system header, only the C++ standard
# library's (which have no ".h"). The library entry points stand outside the
# order and call the runtime. Run as
#   cmake -DSOURCE_DIR=... -DSTAMP=... -P CheckLayers.cmake
# A file that breaks the order fails the build with its line.
cmake_minimum_required(VERSION 3.25)

# From the bottom up.
set(layers platform runtime component support storage)
# The outermost layer: they call the runtime's attach and detach steps.
set(entry_points platform/win32/dll_main.cc platform/posix/module_entry_posix.cc)

set(problems "")
set(level 0)
foreach(layer IN LISTS layers)
  math(EXPR allowed_end "${level} + 1")
  list(SUBLIST layers 0 ${allowed_end} allowed)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${layer}/*.h
    ${SOURCE_DIR}/src/${layer}/*.cc)
  foreach(file IN LISTS files)
    if(file IN_LIST entry_points)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/src/${file} includes REGEX "^#include ")
    foreach(include IN LISTS includes)
      if(include MATCHES "^#include \"([a-z_]+)/")
        set(included ${CMAKE_MATCH_1})
        if(NOT included STREQUAL "kavri" AND NOT included IN_LIST allowed)
          string(APPEND problems "  src/${file}: ${include}: the ${included} layer is above the ${layer} layer\n")
        endif()
      elseif(include MATCHES "^#include <([^>]+\\.h)>" AND NOT layer STREQUAL "platform")
        string(APPEND problems "  src/${file}: ${include}: a system header above src/platform/\n")
      endif()
    endforeach()
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

if(problems)
  message(FATAL_ERROR "The module's code breaks the order of its layers:\n${problems}")
endif()
file(TOUCH ${STAMP})
