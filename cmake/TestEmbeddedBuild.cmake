# Configures a project that builds the library inside its own through
# add_subdirectory, and checks what it gets: the library and the tool, no
# tests or benchmarks, warnings that stay warnings, and the kavri:: targets
# that the installed package offers. Run by CTest (embedded_build) with
# BINARY_DIR, SOURCE_DIR, GENERATOR and CXX_COMPILER.
cmake_policy(VERSION 3.25)

set(work ${BINARY_DIR}/embedded-build-test)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/source/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(embedding_host LANGUAGES C CXX)
add_subdirectory(${SOURCE_DIR} kavri)
add_executable(loading_host ${SOURCE_DIR}/examples/loading_host.cc)
target_link_libraries(loading_host PRIVATE kavri::headers \${CMAKE_DL_LIBS})
add_executable(linked_host ${SOURCE_DIR}/examples/linked_host.cc)
target_link_libraries(linked_host PRIVATE kavri::storage)
")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${work}/source -B ${work}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the embedding project failed:\n${out}\n${err}")
endif()

file(STRINGS ${work}/build/CMakeCache.txt cache REGEX "^KAVRI_")
foreach(setting KAVRI_BUILD_TESTS KAVRI_BUILD_BENCHMARKS KAVRI_WARNINGS_AS_ERRORS)
  if(NOT cache MATCHES "${setting}:BOOL=OFF")
    message(FATAL_ERROR "embedded, ${setting} is not OFF:\n${cache}")
  endif()
endforeach()
if(EXISTS ${work}/build/kavri/tests OR EXISTS ${work}/build/kavri/bench)
  message(FATAL_ERROR "embedded, the tests or benchmarks were configured")
endif()
file(GLOB_RECURSE flagFiles ${work}/build/kavri/*/flags.make)
if(NOT flagFiles)
  message(FATAL_ERROR "no flags.make below ${work}/build/kavri")
endif()
foreach(flagFile ${flagFiles})
  file(READ ${flagFile} flags)
  if(flags MATCHES "-Werror")
    message(FATAL_ERROR "embedded, ${flagFile} has -Werror")
  endif()
  if(NOT flags MATCHES "-Wconversion")
    message(FATAL_ERROR "embedded, ${flagFile} lacks the project's warnings")
  endif()
endforeach()
message(STATUS "embedded in another project: the library and tool alone, warnings not errors")
