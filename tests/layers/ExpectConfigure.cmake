# Shared by the configure checks: a fresh made-up tree, ${WORK}/<index>,
# whose top CMakeLists.txt includes cmake/Lumo.cmake and then makes `call`;
# its folder goes to out_var.
function(lumo_new_tree out_var index project call)
  set(tree ${WORK}/${index})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.20)\nproject(${project} LANGUAGES NONE)\n"
       "include(${LUMO_CMAKE})\n${call}\n")
  set(${out_var} ${tree} PARENT_SCOPE)
endfunction()

# Configures the made-up tree and adds a fault to the list named by
# faults_var unless the configure did what the case expects (refusal "" for a
# tree that passes, else a text the refusal must say).
function(lumo_expect_configure case tree refusal faults_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    RESULT_VARIABLE rc
    OUTPUT_QUIET
    ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  set(faults ${${faults_var}})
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
  set(${faults_var} ${faults} PARENT_SCOPE)
endfunction()

function(lumo_report_faults faults)
  if(faults)
    string(REPLACE ";" "\n" text "${faults}")
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
