# Adds each listed folder that has a CMakeLists.txt, so later layers can
# arrive one at a time.
function(lumo_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# The standard library headers that nearly every file includes, plus any
# given, parsed once per target instead of once per file: parsing them is
# about half of a file's compile time.
function(lumo_precompile_common target)
  target_precompile_headers(${target} PRIVATE
    <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <set> <sstream> <string> <thread> <unordered_map> <utility> <vector> ${ARGN})
endfunction()

# lumo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [SLOW regex])
# One GoogleTest binary; each test case becomes a ctest test. Every test runs
# with HOME pointed at a fresh folder under the build tree. In a folder that
# placed the resource packs (lumo_place_resources) the binary depends on them.
# SLOW: a regex of the cases that take minutes on a small machine, started
# before the others.
function(lumo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;SLOW" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumo_testmain lumo_testsupport GTest::gtest GTest::gmock)
  if(LUMO_FOLDER_RESOURCES)
    add_dependencies(${name} ${LUMO_FOLDER_RESOURCES})
  endif()
  # A header parsed once pays only where several files share it.
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER 1)
    lumo_precompile_common(${name} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "LUMO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR};LUMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_SLOW)
    lumo_start_first(${name} "${T_SLOW}")
  endif()
endfunction()

# lumo_start_first(TARGET REGEX)
# ctest starts the costliest tests first, but a fresh build folder has no
# record of what costs what, and a test of minutes that starts last keeps a
# small machine waiting on it alone. The cases of TARGET whose names match
# REGEX get a cost that puts them at the front. Runs after the program's
# discovery, at ctest time, when the case names are known.
function(lumo_start_first target regex)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_start_first.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  if(test MATCHES [=[${regex}]=])\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES COST 1000)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# lumo_add_bench(NAME SOURCES ... LIBS ...)
function(lumo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(LUMO_FOLDER_RESOURCES)
    add_dependencies(${name} ${LUMO_FOLDER_RESOURCES})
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
endfunction()

# lumo_add_tests_in_folder(PREFIX [PER_FILE] [SLOW regex] LIBS lib...)
# One test binary for all *Test.cpp in the current folder, named PREFIX_tests:
# linking is a large share of a cold build on a small machine. PER_FILE makes
# one binary per file instead, for folders whose files each set up their own
# Qt application. SLOW as for lumo_add_test. ctest runs every test case in a
# process of its own either way.
function(lumo_add_tests_in_folder prefix)
  cmake_parse_arguments(F "PER_FILE" "TIMEOUT;SLOW" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 120)
  endif()
  if(NOT F_PER_FILE)
    if(tests)
      lumo_add_test(${prefix}_tests SOURCES ${tests} LIBS ${F_LIBS} TIMEOUT ${F_TIMEOUT} SLOW "${F_SLOW}")
    endif()
    return()
  endif()
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    lumo_add_test(${prefix}_${stem} SOURCES ${test} LIBS ${F_LIBS} TIMEOUT ${F_TIMEOUT} SLOW "${F_SLOW}")
  endforeach()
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
