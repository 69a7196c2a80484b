# Checks a Windows build of the module: the two exports stand undecorated in
# its export table, it imports system DLLs only, and it raises no C++
# exception.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

# The name table: "[Ordinal/Name Pointer] Table", then one "\t[   n] Name"
# line per export, then a blank line.
string(REPLACE "\n" ";" lines "${dump}")
set(exported "")
set(inside FALSE)
foreach(line ${lines})
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inside TRUE)
  elseif(inside AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(inside)
    break()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "CreateComponent;SetDLLRegistry")
  message(FATAL_ERROR "exports of ${MODULE}: '${exported}', expected CreateComponent;SetDLLRegistry")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed kernel32.dll msvcrt.dll advapi32.dll crypt32.dll user32.dll)
foreach(entry ${imports})
  string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
  string(TOLOWER "${dll}" dll)
  string(STRIP "${dll}" dll)
  if(NOT dll IN_LIST allowed AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
# No C++ exception can be raised inside the module: nothing in it throws one
# (see module_allocation_win32.cc), so the runtime's throwing machinery is
# not even linked in. The DLL is stripped: its symbols are in the PDB beside
# it.
get_filename_component(directory ${MODULE} DIRECTORY)
get_filename_component(stem ${MODULE} NAME_WLE)
execute_process(COMMAND ${PDBUTIL} dump --publics ${directory}/${stem}.pdb
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "CreateComponent")
  message(FATAL_ERROR "${PDBUTIL} dump --publics found no symbols in ${directory}/${stem}.pdb")
endif()
if(symbols MATCHES "__cxa_throw|_Unwind_RaiseException")
  message(FATAL_ERROR "${MODULE} links the machinery that raises C++ exceptions")
endif()
message(STATUS "${MODULE}: exports ${exported}; imports ${imports}; raises no C++ exception")
