# Runs one build of the host in a directory of its own, beside a copy of the
# module, as an installation has them: cmake -DHOST=<exe> -DMODULE=<dll>
# -DDIRECTORY=<dir> -DEMULATOR=<wine-run.sh> -P run_host.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${DIRECTORY})
file(MAKE_DIRECTORY ${DIRECTORY})
file(COPY ${HOST} ${MODULE} DESTINATION ${DIRECTORY})
get_filename_component(host_name ${HOST} NAME)
execute_process(COMMAND ${EMULATOR} ${DIRECTORY}/${host_name}
  WORKING_DIRECTORY ${DIRECTORY}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${host_name} ended with ${rc}")
endif()
