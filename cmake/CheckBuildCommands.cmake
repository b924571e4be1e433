# Checks what building some targets takes, from the Ninja build graph, so a
# script that builds only those targets keeps getting what it needs and no
# more:
#
#   cmake -DNINJA=ninja -DBUILD_DIR=dir -DTARGETS=a,b [-DMUST=re,re] [-DMUST_NOT=re,re] -P CheckBuildCommands.cmake
#
# Every MUST pattern must match some command that building the targets from
# scratch runs (all the way down), no MUST_NOT pattern any. Patterns are CMake
# regular expressions without commas.
cmake_minimum_required(VERSION 3.20)
foreach(var NINJA BUILD_DIR TARGETS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" targets "${TARGETS}")
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t commands ${targets}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ninja -t commands ${TARGETS} failed (${rc}): ${err}")
endif()
string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" commands "${out}")
list(REMOVE_ITEM commands "")
list(LENGTH commands count)
if(count EQUAL 0)
  message(FATAL_ERROR "building ${TARGETS} runs nothing")
endif()
set(failed "")
if(DEFINED MUST)
  string(REPLACE "," ";" patterns "${MUST}")
  foreach(pattern IN LISTS patterns)
    set(matches ${commands})
    list(FILTER matches INCLUDE REGEX "${pattern}")
    if(NOT matches)
      string(APPEND failed "building ${TARGETS} runs nothing matching ${pattern}\n")
    endif()
  endforeach()
endif()
if(DEFINED MUST_NOT)
  string(REPLACE "," ";" patterns "${MUST_NOT}")
  foreach(pattern IN LISTS patterns)
    set(matches ${commands})
    list(FILTER matches INCLUDE REGEX "${pattern}")
    if(matches)
      list(GET matches 0 first)
      string(APPEND failed "building ${TARGETS} runs ${first} (matches ${pattern})\n")
    endif()
  endforeach()
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
message(STATUS "${TARGETS}: ${count} commands, as expected")
