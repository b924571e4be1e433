# Runs a check of the sources (the layers', the picture reads') on one tree
# and compares what it reports with the tree's expected.txt: one fault a
# line, empty when the tree must pass. ALLOWED is handed to the check.
#
#   cmake -DCHECK=<Check….cmake> -DTREE=<folder holding src/> [-DEXPECTED=<file>] [-DALLOWED=<file>]
#         [-DOBJECTS=<file naming the objects a check of compiled calls reads>] -P RunLayerCheck.cmake
cmake_policy(VERSION 3.20)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -DALLOWED=${ALLOWED} -DOBJECTS=${OBJECTS} -P ${CHECK}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

# Compared as text, one fault a line: a reported line may hold semicolons.
set(expected "")
if(EXPECTED)
  file(READ "${EXPECTED}" expected)
  string(STRIP "${expected}" expected)
endif()
set(reported "")
string(REPLACE ";" "<semicolon>" escaped "${err}")
string(REGEX MATCHALL "\n +src/[^\n]*" lines "${escaped}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n +" "" line "${line}")
  string(APPEND reported "${line}\n")
endforeach()
string(REPLACE "<semicolon>" ";" reported "${reported}")
string(STRIP "${reported}" reported)

if(NOT expected)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The check refused a tree it must pass:\n${err}")
  endif()
  return()
endif()

if(rc EQUAL 0)
  message(FATAL_ERROR "The check passed a tree it must refuse")
endif()
if(NOT reported STREQUAL expected)
  message(
    FATAL_ERROR "The check reported other faults than expected.\nExpected:\n${expected}\nReported:\n${reported}\nFull output:\n${err}")
endif()
