# Import libraries in the Microsoft linker's format, made from a .def file by
# llvm-dlltool: for the module (kavri_storage.lib, so that a host built with
# the Microsoft toolchain can link the exports directly), and for the system
# DLLs that the freestanding test host calls.

find_program(KAVRI_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool)

# kavri_import_library(<output .lib> <.def file>): a custom command that makes
# the library for the target's processor.
function(kavri_import_library output definition)
  if(NOT KAVRI_LLVM_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool is needed for ${output} (Debian: llvm-14)")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(machine i386)
  else()
    set(machine i386:x86-64)
  endif()
  add_custom_command(OUTPUT ${output}
    # -k: the .def names stdcall functions with their @n, which the DLL's
    # export table does not carry.
    COMMAND ${KAVRI_LLVM_DLLTOOL} -m ${machine} -k -d ${definition} -l ${output}
    DEPENDS ${definition}
    VERBATIM)
endfunction()
