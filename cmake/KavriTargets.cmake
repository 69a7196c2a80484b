# Compiler settings shared by every target of the project, and helpers that
# make the module's object libraries and the libraries linked from them.

include(CheckCXXCompilerFlag)
include(GNUInstallDirs)

# Warnings are errors in the presets and in CI; a project that builds the
# library inside its own leaves them warnings, so that a newer compiler's
# new warning does not stop its build.
option(KAVRI_WARNINGS_AS_ERRORS "Treat the compiler's warnings as errors" OFF)

# The public headers alone: all that a host, the tool among them, sees.
add_library(kavri_headers INTERFACE)
target_include_directories(kavri_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# How every target of the project is compiled and linked.
add_library(kavri_build_settings INTERFACE)
target_compile_options(kavri_build_settings INTERFACE -Wall -Wextra -Wshadow -Wconversion
  -Wsign-conversion $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> -Wpedantic
  $<$<BOOL:${KAVRI_WARNINGS_AS_ERRORS}>:-Werror>)

# The module's own code and what tests it from inside: the settings, the
# public headers and the private ones of src/.
add_library(kavri_settings INTERFACE)
target_link_libraries(kavri_settings INTERFACE kavri_build_settings kavri_headers)
target_include_directories(kavri_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(NOT WIN32)
  # dlclose must really unload the library so that its unload step runs:
  # STB_GNU_UNIQUE symbols would pin it in memory.
  check_cxx_compiler_flag(-fno-gnu-unique KAVRI_HAS_NO_GNU_UNIQUE)
  if(KAVRI_HAS_NO_GNU_UNIQUE)
    target_compile_options(kavri_build_settings INTERFACE -fno-gnu-unique)
  endif()
endif()

if(KAVRI_SANITIZE)
  target_compile_options(kavri_build_settings INTERFACE -fsanitize=${KAVRI_SANITIZE} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(kavri_build_settings INTERFACE -fsanitize=${KAVRI_SANITIZE})
endif()

if(WIN32)
  # Self-contained programs and DLLs: the GCC runtime and winpthread linked in,
  # so that they import system DLLs only.
  target_link_options(kavri_build_settings INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(WIN32)
  # Release binaries that rebuild bit for bit from the same commit anywhere,
  # each with a PDB beside it that its debug directory names by file name
  # alone. No link time in the PE header; no compiler command line in the
  # PDB; the compilation directory, the source and the build directory
  # written as "."; lld makes the relative paths absolute below
  # C:\kavri-storage, so that a checkout there gives a debugger the sources.
  # Frame pointers kept: a debugger walks the stack of a 32-bit crash dump
  # through the module's frames by them.
  target_compile_options(kavri_build_settings INTERFACE -g -gcodeview -gno-codeview-command-line
    -fdebug-compilation-dir=. -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=. -fno-omit-frame-pointer)
  target_link_options(kavri_build_settings INTERFACE -Wl,--no-insert-timestamp
    -Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% "-Wl,--Xlink=-pdbsourcepath:C:\\kavri-storage")
endif()

function(kavri_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC kavri_settings)
  # No C++ exception is raised in the module: allocations that may fail use
  # the non-throwing forms. Loaded into a 32-bit host that already has a
  # libgcc_s_dw2-1.dll, the module's unwind tables are registered with that
  # copy, which would not find them for an exception thrown inside.
  target_compile_options(${name} PRIVATE -fno-exceptions)
  # Each function and object in a section of its own, so that the Linux
  # library's --gc-sections leaves out what nothing calls.
  if(NOT WIN32)
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  target_compile_definitions(${name} PUBLIC KAVRI_BUILDING_MODULE)
  add_dependencies(${name} kavri_layers)
endfunction()

# A loadable module built from object libraries: libNAME.so or NAME.dll.
function(kavri_module name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE kavri_settings kavri_platform_libraries)
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    # The two exports and nothing else; the standard library's template
    # instantiations would otherwise be exported too.
    # Code and read-only data in one segment and unused sections left out:
    # fewer mappings and pages for the loader, which the host waits for.
    target_link_options(${name} PRIVATE -Wl,-z,noseparate-code -Wl,--gc-sections)
    target_link_options(${name} PRIVATE -Wl,--no-undefined
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.version)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.version)
    # The C++ runtime linked in, hidden behind the two exports like the rest:
    # a host without one of its own (written in C) would otherwise load
    # libstdc++, libm and libgcc_s with the module, most of the time of its
    # first load. The module's own runtime functions come first, so that the
    # archive gives only what allocates nothing (the list and tree helpers,
    # the type information classes), and not the exception machinery, whose
    # emergency pool would leak at every unload.
    # Not with the sanitizers, whose runtimes replace the shared runtime's
    # allocation functions.
    if(NOT KAVRI_SANITIZE)
      target_sources(${name} PRIVATE $<TARGET_OBJECTS:kavri_module_runtime>)
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
endfunction()

if(WIN32)
  # The tools that strip a binary and read it and its PDB (Debian: llvm-19).
  find_program(KAVRI_LLVM_STRIP NAMES llvm-strip-19 REQUIRED)
  find_program(KAVRI_LLVM_READOBJ NAMES llvm-readobj-19 REQUIRED)
  find_program(KAVRI_LLVM_PDBUTIL NAMES llvm-pdbutil-19 REQUIRED)
  find_program(KAVRI_LLVM_SYMBOLIZER NAMES llvm-symbolizer-19 REQUIRED)
endif()

# A binary that ships: on Windows it keeps its debug information in the PDB
# beside it alone, as Microsoft debuggers read it. The link leaves the DWARF
# sections of the GCC runtime's archives in it, and they are stripped right
# after the link, so that the binary the tests run is the one that ships.
function(kavri_shipped_binary target)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${KAVRI_LLVM_STRIP} --strip-all $<TARGET_FILE:${target}>)
  endif()
endfunction()
