# Installs the build into a prefix of its own, builds the example hosts
# against it with find_package(kavri_storage CONFIG), runs them, and checks
# the pkg-config file and the installed tool. Run by CTest (installed_package)
# with BINARY_DIR, SOURCE_DIR, GENERATOR, CXX_COMPILER, BUILD_TYPE, SANITIZE
# and VERSION_EXPECTED.
cmake_policy(VERSION 3.25)

set(work ${BINARY_DIR}/installed-package-test)
set(prefix ${work}/prefix)
set(build ${work}/examples)
file(REMOVE_RECURSE ${work})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})

# A sanitized module can only be loaded into a sanitized program.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${build} -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags}
  -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${build})

run(${build}/loading_host)
if(NOT output MATCHES "account 20001 saved at [0-9]+\nlast account 20001\n")
  message(FATAL_ERROR "loading_host said:\n${output}")
endif()
if(NOT EXISTS ${build}/Config/Account.cfg)
  message(FATAL_ERROR "loading_host left no Config/Account.cfg beside itself")
endif()
run(${build}/linked_host)
if(NOT output MATCHES "^component 4, proxy type 1\n$")
  message(FATAL_ERROR "linked_host said:\n${output}")
endif()

# The pkg-config file finds the installation wherever it is.
file(GLOB_RECURSE pcFiles ${prefix}/*/kavri_storage.pc)
list(LENGTH pcFiles count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one kavri_storage.pc below ${prefix}, found '${pcFiles}'")
endif()
get_filename_component(pcDir ${pcFiles} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcDir})
run(pkg-config --modversion kavri_storage)
string(STRIP "${output}" version)
if(NOT version STREQUAL "${VERSION_EXPECTED}")
  message(FATAL_ERROR "pkg-config gives version ${version}, expected ${VERSION_EXPECTED}")
endif()
run(pkg-config --variable=includedir kavri_storage)
string(STRIP "${output}" includeDir)
if(NOT EXISTS ${includeDir}/kavri/client_storage.h)
  message(FATAL_ERROR "pkg-config's includedir ${includeDir} has no kavri/client_storage.h")
endif()
run(pkg-config --variable=libdir kavri_storage)
string(STRIP "${output}" libDir)
if(NOT EXISTS ${libDir}/libkavri_storage.so)
  message(FATAL_ERROR "pkg-config's libdir ${libDir} has no libkavri_storage.so")
endif()
run(pkg-config --libs kavri_storage)
if(NOT output MATCHES "-lkavri_storage")
  message(FATAL_ERROR "pkg-config --libs: ${output}")
endif()

# The tool is installed too, and runs from there.
run(${prefix}/bin/kavri-storage --version)
if(NOT output MATCHES "^kavri-storage ${VERSION_EXPECTED}\n")
  message(FATAL_ERROR "the installed tool's --version said:\n${output}")
endif()
message(STATUS
  "installed package at ${prefix}: find_package, the example hosts, pkg-config and the tool work")
