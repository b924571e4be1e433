# Fails naming each fuzz target that has no seed input: a fuzzing run would
# start from nothing, and its replay test would run nothing.
#
#   cmake -DSOURCE_DIR=<tree> -DOUT=<scratch folder> -DTARGETS=a,b,… -P CheckSeeds.cmake
cmake_policy(VERSION 3.20)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUT=${OUT} -P ${SOURCE_DIR}/fuzz/MakeSeeds.cmake
  RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz/MakeSeeds.cmake failed:\n${err}")
endif()
string(REPLACE "," ";" built "${TARGETS}")
set(faults "")
foreach(target IN LISTS built)
  file(GLOB seeds LIST_DIRECTORIES false ${OUT}/${target}/*)
  if(NOT seeds)
    string(APPEND faults "\n  ${target}: no seeds; put sample inputs in fuzz/seeds/${target} "
                         "(scripts/gen-fuzz-seeds writes them) or give it some in fuzz/MakeSeeds.cmake")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
if(faults)
  message(FATAL_ERROR "Fuzz targets without seed inputs:${faults}")
endif()
