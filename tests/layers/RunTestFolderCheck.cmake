# Configures small projects whose folders under tests/ are listed or not, and
# checks that the configure takes a tree where the list and the folders
# agree, and refuses, naming the folder, one with a CMakeLists.txt that is not
# listed and one that is listed without.
#
#   cmake -DLUMO_CMAKE=<cmake/Lumo.cmake> -DWORK=<scratch folder> -DGENERATOR=<name>
#         -DMAKE_PROGRAM=<path> -P RunTestFolderCheck.cmake
cmake_policy(VERSION 3.20)

# Each case: the folders that hold a CMakeLists.txt | the folders listed |
# what the refusal says (empty: the configure passes).
set(cases
    "a,b|a,b|"
    "a,b|a|tests/b has a CMakeLists.txt but is not in the list"
    "a,deep/c|a|tests/deep/c has a CMakeLists.txt but is not in the list"
    "a|a,c|tests/c has no CMakeLists.txt")

set(faults "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 present)
  list(GET parts 1 listed)
  list(GET parts 2 refusal)
  string(REPLACE "," ";" present "${present}")
  string(REPLACE "," ";" listed "${listed}")
  list(TRANSFORM listed PREPEND "tests/")
  string(REPLACE ";" " " listed "${listed}")

  set(tree ${WORK}/${index})
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.20)\nproject(Folders LANGUAGES NONE)\n"
       "include(${LUMO_CMAKE})\nlumo_add_test_folders(${listed})\n")
  foreach(folder IN LISTS present)
    file(WRITE ${tree}/tests/${folder}/CMakeLists.txt "")
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    RESULT_VARIABLE rc
    OUTPUT_QUIET
    ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(refusal STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND faults "[${case}] refused: ${err}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND faults "[${case}] passed")
  else()
    string(FIND "${err}" "${refusal}" at)
    if(at EQUAL -1)
      list(APPEND faults "[${case}] refused without saying \"${refusal}\": ${err}")
    endif()
  endif()
endforeach()

if(faults)
  string(REPLACE ";" "\n" text "${faults}")
  message(FATAL_ERROR "${text}")
endif()
