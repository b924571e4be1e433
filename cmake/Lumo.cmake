# Adds each listed folder. One without a CMakeLists.txt stops the configure:
# a misspelt or moved folder would otherwise drop its tests in silence.
function(lumo_add_folders)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "lumo_add_folders: ${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endforeach()
endfunction()

# lumo_add_test_folders(dir...)
# As lumo_add_folders, and a folder under tests/ whose CMakeLists.txt is not
# among those listed stops the configure too: its tests would never run. So
# does every test source the folders would not build: a test program is made
# of the *Test.cpp files directly in a listed folder (lumo_add_tests_in_folder),
# so a *Test.cpp elsewhere (a subfolder, a folder that is not listed or has no
# CMakeLists.txt), or a C++ file by another name that holds test cases (a
# *Tests.cpp), would pass the configure and never run.
function(lumo_add_test_folders)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/CMakeLists.txt)
  set(unlisted "")
  foreach(found IN LISTS lists)
    get_filename_component(dir ${found} DIRECTORY)
    if(NOT dir IN_LIST ARGN)
      list(APPEND unlisted ${dir})
    endif()
  endforeach()
  if(unlisted)
    string(REPLACE ";" ", " unlisted "${unlisted}")
    message(FATAL_ERROR "lumo_add_test_folders: ${unlisted} has a CMakeLists.txt but is not in the list of test "
                        "folders in the top-level CMakeLists.txt; add it there, or its tests never run")
  endif()
  lumo_refuse_unbuilt_tests(${ARGN})
  lumo_add_folders(${ARGN})
endfunction()

# Stops the configure on each C++ file under tests/ that holds or is named
# as test cases and that no listed folder's test program builds.
function(lumo_refuse_unbuilt_tests)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/*.cpp
       ${CMAKE_SOURCE_DIR}/tests/*.cc ${CMAKE_SOURCE_DIR}/tests/*.cxx)
  set(unbuilt "")
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(name ${source} NAME)
    if(dir IN_LIST ARGN AND name MATCHES "Test\\.cpp$")
      continue()
    endif()
    set(cases "")
    set(named OFF)
    if(name MATCHES "(Tests?|_tests?|^tests?)\\.(cpp|cc|cxx)$")
      set(named ON)
    else()
      file(STRINGS ${CMAKE_SOURCE_DIR}/${source} cases REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|GTEST_TEST)[ \t]*\\(")
    endif()
    if(named OR cases)
      list(APPEND unbuilt ${source})
    endif()
  endforeach()
  if(unbuilt)
    string(REPLACE ";" ", " unbuilt "${unbuilt}")
    message(FATAL_ERROR "lumo_add_test_folders: ${unbuilt} would never be built: a folder's test program is made "
                        "of the files named <Name>Test.cpp directly in a folder of the list of test folders in the "
                        "top-level CMakeLists.txt; rename or move the file there")
  endif()
endfunction()

# lumo_check_resource_list(QRC)
# rcc packs only the files its .qrc lists, and a form or description left out
# of the list gives an empty window without a word. The configure stops when
# the files beside QRC (its folder and below) and the list disagree, naming
# each file on one side only; it runs again when either changes.
function(lumo_check_resource_list qrc)
  get_filename_component(root ${qrc} DIRECTORY)
  get_filename_component(qrc_name ${qrc} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qrc})
  file(GLOB_RECURSE present CONFIGURE_DEPENDS RELATIVE ${root} ${root}/*)
  list(REMOVE_ITEM present ${qrc_name})
  file(READ ${qrc} text)
  string(REGEX MATCHALL "<file[^>]*>[^<]+</file>" entries "${text}")
  set(listed "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^<file[^>]*>([^<]+)</file>$" "\\1" path "${entry}")
    string(STRIP "${path}" path)
    list(APPEND listed ${path})
  endforeach()
  set(unlisted ${present})
  set(missing ${listed})
  if(listed)
    list(REMOVE_ITEM unlisted ${listed})
  endif()
  if(present)
    list(REMOVE_ITEM missing ${present})
  endif()
  set(faults "")
  if(unlisted)
    string(REPLACE ";" ", " unlisted "${unlisted}")
    string(APPEND faults " Not listed, so left out of the pack: ${unlisted}.")
  endif()
  if(missing)
    string(REPLACE ";" ", " missing "${missing}")
    string(APPEND faults " Listed but not there: ${missing}.")
  endif()
  if(faults)
    message(FATAL_ERROR "lumo_check_resource_list: ${qrc} and the files beside it disagree.${faults} "
                        "Each file of the folder needs its <file> line in the list.")
  endif()
endfunction()

# The standard library headers that nearly every file includes, plus any
# given, parsed once per target instead of once per compiler run: parsing
# them is about half of a file's compile time. Decided once the folder's
# CMakeLists is read (its lumo_compile_alone calls change the count): only a
# target of three or more compiler runs gets the header, since making it
# costs about one run and a batch parses its headers once anyway.
function(lumo_precompile_common target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL lumo_precompile_if_shared [[${target}]] ${ARGN})")
endfunction()

function(lumo_precompile_if_shared target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(batched ${target} UNITY_BUILD)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  set(in_batches 0)
  set(runs 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(batched AND NOT alone)
      math(EXPR in_batches "${in_batches} + 1")
    else()
      math(EXPR runs "${runs} + 1")
    endif()
  endforeach()
  if(in_batches GREATER 0)
    if(NOT batch_size)
      set(batch_size ${in_batches})
    endif()
    math(EXPR runs "${runs} + (${in_batches} + ${batch_size} - 1) / ${batch_size}")
  endif()
  if(runs GREATER_EQUAL 3)
    # C++ headers, for the C++ files alone (a library may hold a C file).
    set(headers <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
                <set> <sstream> <string> <thread> <unordered_map> <utility> <vector> ${ARGN})
    list(TRANSFORM headers REPLACE "^<(.+)>$" "<\\1$<ANGLE-R>")
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# lumo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT s] [SLOW regex] [ALONE regex]
#               [PRECOMPILE header...])
# One GoogleTest binary, whose cases ctest runs a suite to a process
# (cmake/GroupTestCases.cmake, at ctest time, when the case names are known).
# Every case runs with HOME pointed at a fresh folder under the system's
# temporary folder and the environment as it was before it
# (testing/support/TestMain.cpp). In a folder that placed the resource packs
# (lumo_place_resources) the binary depends on them. TIMEOUT: each case's
# limit in seconds (120). SLOW: a regex of the cases that take minutes on a
# small machine, each run alone, started before the others, counted as a
# core's worth of ctest's places and given three times the limit. ALONE: a regex
# of the cases that need a process of their own. Both regexes match
# "Suite.Case". PRECOMPILE: headers most files include, precompiled with the
# common ones and Google Test's.
function(lumo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;SLOW;ALONE" "SOURCES;LIBS;PRECOMPILE" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumo_testmain lumo_testsupport GTest::gtest GTest::gmock)
  if(LUMO_FOLDER_RESOURCES)
    add_dependencies(${name} ${LUMO_FOLDER_RESOURCES})
  endif()
  lumo_precompile_common(${name} <gtest/gtest.h> <gmock/gmock.h> ${T_PRECOMPILE})
  lumo_link_program_libraries(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  lumo_group_tests(${name} ${T_TIMEOUT} "${T_SLOW}" "${T_ALONE}")
endfunction()

# lumo_group_tests(TARGET CASE_TIMEOUT SLOW ALONE)
# Registers TARGET's cases in groups when ctest starts, listing them again
# whenever the program was built since. Before TARGET is built it lists one
# placeholder test, TARGET_NOT_BUILT, which fails saying what to build.
function(lumo_group_tests target timeout slow alone)
  lumo_not_built_test(placeholder ${target}_NOT_BUILT ${target})
  set(script ${CMAKE_SOURCE_DIR}/cmake/GroupTestCases.cmake)
  set(program "$<TARGET_FILE:${target}>")
  set(tests ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests_or_placeholder.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${tests}]==] OR NOT [==[${tests}]==] IS_NEWER_THAN [==[${program}]==] OR
     NOT [==[${tests}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE} OR
     NOT [==[${tests}]==] IS_NEWER_THAN [==[${script}]==])
    include([==[${script}]==])
    lumo_group_test_cases(PROGRAM [==[${program}]==] TARGET ${target} WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      CTEST_FILE [==[${tests}]==] CASE_TIMEOUT ${timeout} GROUP_SIZE 40 SLOW [==[${slow}]==] ALONE [==[${alone}]==]
      ENVIRONMENT [==[LUMO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}]==] [==[LUMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}]==])
  endif()
  include([==[${tests}]==])
else()
  ${placeholder}
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# lumo_add_program_test(NAME TARGET TIMEOUT)
# The test NAME runs the program TARGET, without arguments; until TARGET is
# built it fails saying so, and ctest -N lists it without a complaint.
function(lumo_add_program_test name target timeout)
  lumo_not_built_test(placeholder ${name} ${target})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_test.cmake)
  file(GENERATE OUTPUT ${file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  add_test([==[${name}]==] [==[$<TARGET_FILE:${target}>]==])
else()
  ${placeholder}
endif()
set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# The add_test line, for a ctest file, of a test NAME that stands for the
# program TARGET not built yet.
function(lumo_not_built_test out name target)
  set(${out} "add_test([==[${name}]==] [==[${CMAKE_COMMAND}]==] -DPROGRAM=${target} \
[==[-DBUILD_DIR=${CMAKE_BINARY_DIR}]==] -P [==[${CMAKE_SOURCE_DIR}/cmake/NotBuilt.cmake]==])" PARENT_SCOPE)
endfunction()

# lumo_add_bench(NAME SOURCES ... LIBS ...)
function(lumo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(LUMO_FOLDER_RESOURCES)
    add_dependencies(${name} ${LUMO_FOLDER_RESOURCES})
  endif()
  lumo_link_program_libraries(${name})
endfunction()

# lumo_link_program_libraries(TARGET)
# The client finds its program libraries beside itself
# (foundation/ProgramLibraries.h), and its picture decoder program there
# too, in any build type; a test or benchmark program finds them the same
# way, through links beside it to the ones built beside the client. The
# libraries are built by the libraries that load them; until then a link
# leads nowhere, as a missing file would.
function(lumo_link_program_libraries target)
  # One target a folder makes the links: the programs of one folder (the fuzz
  # targets, the benchmarks) would otherwise each replace the same links as
  # they finish, and two doing so at once fail on a link the other just made.
  file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "lumo_program_links_${folder}" links)
  if(NOT TARGET ${links})
    set(commands)
    get_property(libraries GLOBAL PROPERTY LUMO_PROGRAM_LIBRARIES)
    foreach(library IN LISTS libraries)
      set(file ${CMAKE_SHARED_LIBRARY_PREFIX}${library}${CMAKE_SHARED_LIBRARY_SUFFIX})
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_BINARY_DIR}/src/app/${file}
           ${CMAKE_CURRENT_BINARY_DIR}/${file})
    endforeach()
    # The picture decoder program, which the client starts from its own folder.
    if(TARGET picture-decoder)
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:picture-decoder>
           ${CMAKE_CURRENT_BINARY_DIR}/picture-decoder)
    endif()
    add_custom_target(${links} ${commands} VERBATIM)
  endif()
  add_dependencies(${target} ${links})
  if(TARGET picture-decoder)
    add_dependencies(${target} picture-decoder)
  endif()
endfunction()

# lumo_compile_alone(file...)
# A target's files compile in batches (CMAKE_UNITY_BUILD), so two files of one
# target that define the same name at file scope (in an unnamed namespace or
# static) cannot share a batch. The files named here compile on their own;
# the names stay private to each file as before.
function(lumo_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# lumo_add_library(NAME DEPS dep...)
# A static library of every .cpp in the current folder (an interface library
# while the folder holds only headers). Includes are rooted at src/; which of
# them a library may use is checked by lumo_check_layers (cmake/CheckLayers.cmake).
function(lumo_add_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/outside)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    lumo_precompile_common(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/outside)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
  add_dependencies(${name} lumo_check_layers)
  # A window library names the forms and descriptions it loads: building it
  # alone checks them against the pack as the whole build does.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/src/ui/[^/]+/widgets$")
    add_dependencies(${name} lumo_check_window_forms)
  endif()
  # And a library built alone is checked for pictures it decodes itself.
  add_dependencies(${name} lumo_check_picture_reads)
endfunction()

# lumo_add_program_library(NAME SOURCES source... LIBS lib...)
# A shared library that the client loads the first time a feature needs it
# (foundation/ProgramLibraries.h), so what it links stays out of the
# start-up. It is built beside the program and uses none of our static
# libraries: its own copies would hold other globals.
function(lumo_add_program_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/app
                                           CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(${name} lumo_check_layers)
  set_property(GLOBAL APPEND PROPERTY LUMO_PROGRAM_LIBRARIES ${name})
endfunction()

# lumo_add_tests_in_folder(PREFIX [FILE_BY_FILE] [TIMEOUT s] [SLOW regex] [ALONE regex] [PRECOMPILE header...]
#                          LIBS lib...)
# One test binary for all *Test.cpp in the current folder, named PREFIX_tests:
# linking is a large share of a cold build on a small machine. FILE_BY_FILE
# compiles the files one by one instead of in batches, for folders whose
# files each define the same names at file scope (the window tests each
# register the Qt application they need; ShellTestApp.h makes one of them).
# TIMEOUT, SLOW, ALONE and PRECOMPILE as for lumo_add_test.
function(lumo_add_tests_in_folder prefix)
  cmake_parse_arguments(F "FILE_BY_FILE" "TIMEOUT;SLOW;ALONE" "LIBS;PRECOMPILE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT tests)
    return()
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 120)
  endif()
  lumo_add_test(${prefix}_tests SOURCES ${tests} LIBS ${F_LIBS} TIMEOUT ${F_TIMEOUT} SLOW "${F_SLOW}"
                ALONE "${F_ALONE}" PRECOMPILE ${F_PRECOMPILE})
  if(F_FILE_BY_FILE)
    set_target_properties(${prefix}_tests PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

# lumo_add_benches_in_folder(PREFIX LIBS lib...)
# One benchmark binary per *Bench.cpp in the current folder.
function(lumo_add_benches_in_folder prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
  foreach(bench IN LISTS benches)
    get_filename_component(stem ${bench} NAME_WE)
    lumo_add_bench(${prefix}_${stem} SOURCES ${bench} LIBS ${F_LIBS})
  endforeach()
endfunction()
