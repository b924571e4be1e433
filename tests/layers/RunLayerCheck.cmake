# Runs the layer check on one tree and compares what it reports with the
# tree's expected.txt: one fault a line, empty when the tree must pass.
#
#   cmake -DCHECK=<CheckLayers.cmake> -DTREE=<folder holding src/> -DEXPECTED=<file> -P RunLayerCheck.cmake
cmake_policy(VERSION 3.20)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

set(expected "")
if(EXPECTED)
  file(STRINGS "${EXPECTED}" expected)
endif()
string(REGEX MATCHALL "\n +src/[^\n]*" reported "${err}")
list(TRANSFORM reported REPLACE "^\n +" "")

if(NOT expected)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The check refused a tree that keeps to the layers:\n${err}")
  endif()
  return()
endif()

if(rc EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with upward includes")
endif()
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n" want "${expected}")
  string(REPLACE ";" "\n" got "${reported}")
  message(FATAL_ERROR "The check reported other faults than expected.\nExpected:\n${want}\nReported:\n${got}\nFull output:\n${err}")
endif()
