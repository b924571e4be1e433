# Writes a small tree outside git, one file that keeps to the layout and one
# that does not, and runs the format check on it: it must fail naming only
# the second.
#
#   cmake -DCHECK=<CheckFormat.cmake> -DCLANG_FORMAT=<program> -DSTYLE=<.clang-format> -DTREE=<folder> -P RunFormatCheck.cmake
cmake_policy(VERSION 3.20)

file(REMOVE_RECURSE ${TREE})
file(WRITE ${TREE}/src/kept/Kept.cpp "int kept(int a)\n{\n    return a + 1;\n}\n")
file(WRITE ${TREE}/tests/kept/Drifted.h "inline int drifted(int a) {\n  return a+1;\n}\n")
file(WRITE ${TREE}/docs/Elsewhere.cpp "int  elsewhere( ) {return 0;}\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT} -DSOURCE_DIR=${TREE} -DSTYLE=${STYLE} -P ${CHECK}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

if(rc EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with a drifted file:\n${out}${err}")
endif()
# The message lists one file a line, indented.
string(REGEX MATCHALL "\n    [^ \n][^\n]*" named "${err}")
list(TRANSFORM named REPLACE "^\n +" "")
if(NOT named STREQUAL "tests/kept/Drifted.h")
  message(FATAL_ERROR "The check named other files than tests/kept/Drifted.h:\n${err}")
endif()
