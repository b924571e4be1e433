# Fails naming each fuzz target the build makes that scripts/fuzz would leave
# out of its build and its runs, and each it names that the build does not make.
#
#   cmake -DSCRIPT=<scripts/fuzz> -DTARGETS=a,b,… -P CheckScriptTargets.cmake
cmake_policy(VERSION 3.20)

execute_process(
  COMMAND bash ${SCRIPT} list
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} list failed:\n${err}")
endif()
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "^$")
string(REPLACE "," ";" built "${TARGETS}")

set(faults "")
foreach(target IN LISTS built)
  if(NOT target IN_LIST listed)
    string(APPEND faults "\n  ${target}: built by fuzz/CMakeLists.txt, left out by scripts/fuzz")
  endif()
endforeach()
foreach(target IN LISTS listed)
  if(NOT target IN_LIST built)
    string(APPEND faults "\n  ${target}: named by scripts/fuzz, not built by fuzz/CMakeLists.txt")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "The fuzz targets the build makes and those scripts/fuzz runs differ:${faults}")
endif()
