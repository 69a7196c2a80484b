# Checks that a Windows binary and the PDB beside it belong together, as a
# Microsoft debugger decides it: the binary's debug directory holds a
# CodeView record that names the PDB by its file name alone, with the GUID
# and age that the PDB carries. With EXPORTS, each export's address must
# also come back, through the PDB, as that function in a source file of the
# module (what a crash report of a user's machine needs).
#   cmake -DBINARY=... -DREADOBJ=... -DPDBUTIL=... [-DEXPORTS=ON -DOBJDUMP=...
#         -DSYMBOLIZER=...] -P CheckPdb.cmake
cmake_policy(VERSION 3.25)

function(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed: ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

get_filename_component(directory ${BINARY} DIRECTORY)
get_filename_component(stem ${BINARY} NAME_WLE)
set(pdb_name ${stem}.pdb)
set(pdb ${directory}/${pdb_name})
if(NOT EXISTS ${pdb})
  message(FATAL_ERROR "${BINARY}: no ${pdb_name} beside it")
endif()

run(record ${READOBJ} --coff-debug-directory ${BINARY})
set(guid_pattern "{([0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+-[0-9A-F]+)}")
if(NOT record MATCHES "PDBGUID: ${guid_pattern}")
  message(FATAL_ERROR "${BINARY}: no CodeView record in its debug directory:\n${record}")
endif()
set(record_guid ${CMAKE_MATCH_1})
string(REGEX MATCH "PDBAge: ([0-9]+)" _ "${record}")
set(record_age ${CMAKE_MATCH_1})
string(REGEX MATCH "PDBFileName: ([^\n]*)" _ "${record}")
set(record_name "${CMAKE_MATCH_1}")
if(NOT record_name STREQUAL pdb_name)
  message(FATAL_ERROR "${BINARY} names its PDB '${record_name}', expected '${pdb_name}' (no path)")
endif()

# Both tools show the GUID in its registry form, {8-4-4-4-12}.
run(summary ${PDBUTIL} dump --summary ${pdb})
if(NOT summary MATCHES "GUID: ${guid_pattern}")
  message(FATAL_ERROR "${pdb}: no GUID in:\n${summary}")
endif()
set(pdb_guid ${CMAKE_MATCH_1})
string(REGEX MATCH "Age: ([0-9]+)" _ "${summary}")
set(pdb_age ${CMAKE_MATCH_1})
if(NOT record_guid STREQUAL pdb_guid OR NOT record_age STREQUAL pdb_age)
  message(FATAL_ERROR "${BINARY} asks for the PDB ${record_guid} age ${record_age}; "
    "${pdb} is ${pdb_guid} age ${pdb_age}")
endif()

if(EXPORTS)
  run(dump ${OBJDUMP} -p ${BINARY})
  # "[   0] +base[   1] 2e70 Export RVA" by index into the address table,
  # then "[   0] CreateComponent" by the same index in the name table.
  string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-f]+ Export RVA" addresses
    "${dump}")
  foreach(entry ${addresses})
    string(REGEX MATCH "^\\[ *([0-9]+)\\].* ([0-9a-f]+) Export RVA" _ "${entry}")
    set(address_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" names "${names}")
  if(NOT names)
    message(FATAL_ERROR "${BINARY}: no exports")
  endif()
  foreach(entry ${names})
    string(REGEX MATCH "^\\[ *([0-9]+)\\] (.+)$" _ "${entry}")
    set(name ${CMAKE_MATCH_2})
    set(address ${address_${CMAKE_MATCH_1}})
    run(where ${SYMBOLIZER} --obj=${BINARY} --relative-address 0x${address})
    if(NOT where MATCHES "^${name}\n[^\n]*\\\\src\\\\[^\n]+\\.cc:[1-9]")
      message(FATAL_ERROR "${BINARY}: the export ${name} at 0x${address} reads through its "
        "PDB as:\n${where}")
    endif()
    string(REGEX REPLACE "\n+$" "" where "${where}")
    string(REPLACE "\n" " at " where "${where}")
    list(APPEND found "${where}")
  endforeach()
endif()
message(STATUS "${BINARY}: its PDB ${pdb_name} matches (${pdb_guid}, age ${pdb_age}) ${found}")
