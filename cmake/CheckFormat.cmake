# Fails naming each C++ file that drifts from the layout in .clang-format.
#
#   cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<tree> -DSTYLE=<.clang-format> -P CheckFormat.cmake
#
# The files are the C++ sources and headers under src/, tests/, testing/,
# bench/ and fuzz/: those git tracks in a checkout, so files left in the
# tree by a build or an editor do not count, and all of them otherwise.

cmake_policy(VERSION 3.20)

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format was not found when the build was configured (scripts/setup installs it)")
endif()

set(folders src tests testing bench fuzz)
set(patterns)
foreach(folder IN LISTS folders)
  foreach(ext cpp h hpp c cc)
    list(APPEND patterns "${folder}/*.${ext}")
  endforeach()
endforeach()

set(files)
if(EXISTS ${SOURCE_DIR}/.git)
  execute_process(
    COMMAND git ls-files -- ${patterns}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}:\n${err}")
  endif()
  string(REPLACE "\n" ";" files "${listed}")
  list(FILTER files EXCLUDE REGEX "^$")
else()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false ${SOURCE_DIR}/src/* ${SOURCE_DIR}/tests/*
       ${SOURCE_DIR}/testing/* ${SOURCE_DIR}/bench/* ${SOURCE_DIR}/fuzz/*)
  list(FILTER files INCLUDE REGEX "\\.(cpp|h|hpp|c|cc)$")
endif()
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "No C++ files found under ${SOURCE_DIR}")
endif()

# One run for all files; each drifting line is an error naming its file.
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file:${STYLE} --dry-run --Werror --ferror-limit=1 ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REGEX MATCHALL "(^|\n)[^\n:]+:[0-9]+:[0-9]+: error:" errors "${err}")
set(drifted)
foreach(error IN LISTS errors)
  string(REGEX REPLACE "^\n?([^\n:]+):[0-9]+:[0-9]+: error:$" "\\1" file "${error}")
  list(APPEND drifted ${file})
endforeach()
list(REMOVE_DUPLICATES drifted)

if(drifted)
  list(LENGTH drifted count)
  string(REPLACE ";" "\n  " named "${drifted}")
  message(FATAL_ERROR "Files that drift from .clang-format (${count}; clang-format -i mends them):\n  ${named}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clang-format failed:\n${err}")
endif()
list(LENGTH files count)
message(STATUS "${count} files keep to .clang-format")
