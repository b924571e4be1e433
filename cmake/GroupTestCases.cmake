# Run by ctest, before the tests, for each test program built since its last
# run (lumo_add_test): lists the program's cases and writes CTEST_FILE, which
# registers them in groups, each group one process.
#
# A group is a suite's cases (entry "Suite.*"); a suite of more than
# GROUP_SIZE cases is cut into groups of about equal size ("Suite.*-1/3": no
# space, which ctest's file of kept times would read as the name's end, and
# the group would lose its time and start last).
# A case gets an entry of its own ("Suite.Case") where its name matches
# ALONE (it needs a process of its own) or SLOW (it takes minutes on a small
# machine: alone, it runs beside the others, and is started first: ctest
# keeps its cost of 1000 averaged with its times). A disabled case gets a
# disabled entry of its own, as ctest lists it.
#
# A SLOW entry keeps a core busy by itself (a sanitized client and the
# servers it talks to): it counts for three of ctest's places (PROCESSORS),
# a core's worth where ctest runs three entries a core, so that two cores
# run two of them at once, not six, and other entries fill in beside one.
# Its case limit is three times CASE_TIMEOUT: the limit only catches a hang,
# and such a case takes minutes on a busy two-core share.
#
# Starting a sanitizer-built program costs far more than most cases: a
# process a case would spend most of the suite's time starting programs.
# Each case still gets its own HOME and environment, and its own time limit
# CASE_TIMEOUT, from the test entry point (testing/support/TestMain.cpp),
# which names the case that ran past it. A group's limit is the sum of its
# cases' limits: cases that each keep theirs on a busy two-core share add up
# to more than any few of them.

function(lumo_group_test_cases)
  cmake_parse_arguments(G "" "PROGRAM;TARGET;WORKING_DIR;CTEST_FILE;CASE_TIMEOUT;GROUP_SIZE;SLOW;ALONE"
                        "ENVIRONMENT" ${ARGN})
  set(program "[==[${G_PROGRAM}]==]")
  execute_process(COMMAND "${G_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${G_WORKING_DIR}" TIMEOUT 60
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # One failing entry that lists again, so ctest shows why.
    file(WRITE "${G_CTEST_FILE}"
      "add_test([==[${G_TARGET}_NOT_LISTED]==] ${program} --gtest_list_tests)\n"
      "set_tests_properties([==[${G_TARGET}_NOT_LISTED]==] PROPERTIES WORKING_DIRECTORY [==[${G_WORKING_DIR}]==])\n")
    return()
  endif()

  # The comments after a parameterised name may hold any character; the names
  # themselves are C++ names, digits and '/'.
  string(REGEX REPLACE "[][;\\\\]" "_" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)$")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  set(entries)
  foreach(suite IN LISTS suites)
    set(grouped)
    foreach(case IN LISTS cases_${suite})
      set(name "${suite}.${case}")
      if(suite MATCHES "(^|/)DISABLED_" OR case MATCHES "^DISABLED_")
        string(REGEX REPLACE "(^|/)DISABLED_" "\\1" shown "${name}")
        string(REPLACE "DISABLED_" "" shown "${shown}")
        string(APPEND script "add_test([==[${shown}]==] ${program} [==[--gtest_filter=${name}]==] "
                             "--gtest_also_run_disabled_tests)\n"
                             "set_tests_properties([==[${shown}]==] PROPERTIES DISABLED TRUE)\n")
      elseif((G_ALONE AND name MATCHES "${G_ALONE}") OR (G_SLOW AND name MATCHES "${G_SLOW}"))
        if(G_SLOW AND name MATCHES "${G_SLOW}")
          math(EXPR case_timeout "3 * ${G_CASE_TIMEOUT}")
          _lumo_test_entry("${name}" "${name}" 1)
          string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES COST 1000 PROCESSORS 3)\n")
        else()
          set(case_timeout ${G_CASE_TIMEOUT})
          _lumo_test_entry("${name}" "${name}" 1)
        endif()
      else()
        list(APPEND grouped "${name}")
      endif()
    endforeach()

    set(case_timeout ${G_CASE_TIMEOUT})
    list(LENGTH grouped count)
    list(LENGTH cases_${suite} all)
    if(count EQUAL 0)
      continue()
    elseif(count EQUAL all AND count LESS_EQUAL G_GROUP_SIZE)
      _lumo_test_entry("${suite}.*" "${suite}.*" ${count})
    elseif(count LESS_EQUAL G_GROUP_SIZE)
      list(JOIN grouped ":" filter)
      _lumo_test_entry("${suite}.*" "${filter}" ${count})
    else()
      math(EXPR parts "(${count} + ${G_GROUP_SIZE} - 1) / ${G_GROUP_SIZE}")
      set(first 0)
      foreach(part RANGE 1 ${parts})
        # Cases spread evenly: the first groups take one more when they do not divide.
        math(EXPR size "${count} / ${parts}")
        math(EXPR rest "${count} % ${parts}")
        if(part LESS_EQUAL rest)
          math(EXPR size "${size} + 1")
        endif()
        list(SUBLIST grouped ${first} ${size} members)
        math(EXPR first "${first} + ${size}")
        list(JOIN members ":" filter)
        _lumo_test_entry("${suite}.*-${part}/${parts}" "${filter}" ${size})
      endforeach()
    endif()
  endforeach()
  string(APPEND script "set(${G_TARGET}_TESTS [==[${entries}]==])\n")
  file(WRITE "${G_CTEST_FILE}" "${script}")
endfunction()

# Appends to `script` the entry NAME running the cases FILTER picks, COUNT of
# them, each with the limit `case_timeout`.
macro(_lumo_test_entry entry_name entry_filter entry_count)
  math(EXPR timeout "${entry_count} * ${case_timeout} + 30")
  # One argument, the variables a list: set_tests_properties reads what
  # follows a value as the next property's name.
  set(environment "LUMO_TEST_CASE_TIMEOUT=${case_timeout}")
  foreach(variable IN LISTS G_ENVIRONMENT)
    string(APPEND environment ";${variable}")
  endforeach()
  string(APPEND script "add_test([==[${entry_name}]==] ${program} [==[--gtest_filter=${entry_filter}]==])\n"
                       "set_tests_properties([==[${entry_name}]==] PROPERTIES WORKING_DIRECTORY [==[${G_WORKING_DIR}]==] "
                       "TIMEOUT ${timeout} ENVIRONMENT [==[${environment}]==])\n")
  if(${entry_count} EQUAL 1)
    # A group's skipped case must not hide the others' results; a case alone may say it skipped.
    string(APPEND script "set_tests_properties([==[${entry_name}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endif()
  list(APPEND entries "${entry_name}")
endmacro()
